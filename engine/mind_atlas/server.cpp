// The HTTP server: binding, the access rule, body checks, dispatch to registered routes.
#include "server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "atlas_log.hpp"
#include "text.hpp"

namespace lf::atlas {

namespace {

std::vector<std::pair<std::string, std::function<void(RouteTable&)>>>& route_modules() {
    static std::vector<std::pair<std::string, std::function<void(RouteTable&)>>> list;
    return list;
}
std::vector<std::pair<std::string, std::function<void(Viewer&)>>>& extensions() {
    static std::vector<std::pair<std::string, std::function<void(Viewer&)>>> list;
    return list;
}

std::mutex& hooks_mu() {
    static std::mutex mu;
    return mu;
}
std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> list;
    return list;
}

// The host part of a Host header: port and IPv6 brackets removed, lower-cased.
std::string host_part(std::string h) {
    h = std::string(trim_ascii(h));
    if (!h.empty() && h[0] == '[') {
        auto close = h.find(']');
        return ascii_lower(close == std::string::npos ? h.substr(1) : h.substr(1, close - 1));
    }
    if (std::count(h.begin(), h.end(), ':') == 1) h = h.substr(0, h.find(':'));
    return ascii_lower(h);
}

std::string media_type(const std::string& content_type) {
    return ascii_lower(trim_ascii(std::string_view(content_type).substr(0, content_type.find(';'))));
}

}  // namespace

// A port belongs to one viewer at a time. Never SO_REUSEPORT (two servers would share it).
// On Windows SO_EXCLUSIVEADDRUSE keeps others off. Here SO_REUSEADDR only lets a new viewer
// bind over connections of an ended copy still in TIME_WAIT (an open page's stream is cut by
// the old side); a port that another socket is still listening on stays refused.
void exclusive_port(int sock) {
#ifdef _WIN32
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

RouteModule::RouteModule(const char* name, std::function<void(RouteTable&)> install) {
    route_modules().emplace_back(name, std::move(install));
}
ViewerExtension::ViewerExtension(const char* name, std::function<void(Viewer&)> on_start) {
    extensions().emplace_back(name, std::move(on_start));
}

void add_shutdown_hook(std::function<void()> hook) {
    std::lock_guard<std::mutex> g(hooks_mu());
    hooks().push_back(std::move(hook));
}

void run_shutdown_hooks() {
    std::vector<std::function<void()>> list;
    {
        std::lock_guard<std::mutex> g(hooks_mu());
        list.swap(hooks());
    }
    for (auto& h : list) {
        try {
            h();
        } catch (const std::exception& e) {
            log_line(std::string("(shutdown error: ") + e.what() + ")");
        } catch (...) {
        }
    }
}

void quit_process(int status) {
    static std::mutex once;
    once.lock();  // a second caller waits for the first, which never returns
    run_shutdown_hooks();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

// ---- Call ----

std::string Call::query(const std::string& key, std::size_t max_chars) const {
    std::string v = req.has_param(key) ? req.get_param_value(key) : "";
    return max_chars ? cut_chars(v, max_chars) : v;
}

void Call::send_json(const json& value, int status, const char* content_type) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace), content_type);
}

void Call::send_text(const std::string& text, const char* content_type, int status) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, content_type);
}

void Call::send_error(int status, const std::string& message) { send_json(json{{"error", message}}, status); }

void Call::no_content() {
    res.status = 204;
    res.set_header("Cache-Control", "no-store");
    res.body.clear();
}

// ---- RouteTable ----

void RouteTable::get(const std::string& path, RouteHandler h) { get_[path] = std::move(h); }
void RouteTable::get_prefix(const std::string& prefix, RouteHandler h) { get_prefix_.emplace_back(prefix, std::move(h)); }
void RouteTable::post_json(const std::string& path, std::size_t limit, RouteHandler h) {
    post_[path] = Post{false, "application/json", limit, std::move(h)};
}
void RouteTable::post_raw(const std::string& path, const std::string& type, std::size_t limit, RouteHandler h) {
    post_[path] = Post{true, type, limit, std::move(h)};
}
const RouteHandler* RouteTable::find_get(const std::string& path) const {
    if (auto it = get_.find(path); it != get_.end()) return &it->second;
    for (auto& [prefix, h] : get_prefix_)
        if (starts_with(path, prefix)) return &h;
    return nullptr;
}
const RouteTable::Post* RouteTable::find_post(const std::string& path) const {
    auto it = post_.find(path);
    return it == post_.end() ? nullptr : &it->second;
}

// ---- Viewer ----

struct Viewer::ThreadCount {
    std::mutex mu;
    std::condition_variable cv;
    int active = 0;
};

namespace {

// One thread per connection: event streams stay open for as long as a page does, so a fixed
// pool would run dry.
class ThreadPerTask : public httplib::TaskQueue {
public:
    explicit ThreadPerTask(std::shared_ptr<Viewer::ThreadCount> count) : count_(std::move(count)) {}
    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> g(count_->mu);
            ++count_->active;
        }
        auto count = count_;
        std::thread([count, fn = std::move(fn)] {
            try {
                fn();
            } catch (...) {
            }
            {
                std::lock_guard<std::mutex> g(count->mu);
                --count->active;
            }
            count->cv.notify_all();
        }).detach();
    }
    void shutdown() override {
        std::unique_lock<std::mutex> lk(count_->mu);
        count_->cv.wait_for(lk, std::chrono::seconds(5), [&] { return count_->active == 0; });
    }

private:
    std::shared_ptr<Viewer::ThreadCount> count_;
};

}  // namespace

Viewer::Viewer(Brain& b, ServerOptions options)
    : brain(b), options_(std::move(options)), threads_(std::make_shared<ThreadCount>()) {
    for (auto& [name, install] : route_modules()) install(routes);
}

Viewer::~Viewer() { stop(); }

int Viewer::access_status(const httplib::Request& req) const {
    std::string host = host_part(req.get_header_value("Host"));
    if (host != "127.0.0.1" && host != "localhost" && host != "::1") return 403;
    if (req.has_header("Origin")) {
        std::string origin = ascii_lower(req.get_header_value("Origin"));
        std::string p = std::to_string(bound_port_);
        if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p && origin != "http://[::1]:" + p)
            return 403;
    }
    if (ascii_lower(req.get_header_value("Sec-Fetch-Site")) == "cross-site") return 403;
    return 0;
}

httplib::Server::HandlerResponse Viewer::pre_route(const httplib::Request& req, httplib::Response& res) {
    using HR = httplib::Server::HandlerResponse;
    auto refuse = [&](int status, const std::string& msg) {
        res.status = status;
        res.set_header("Cache-Control", "no-store");
        // The body stays unread, so the connection can't carry another request.
        res.set_header("Connection", "close");
        res.set_content(json{{"error", msg}}.dump(), "application/json; charset=utf-8");
        return HR::Handled;
    };
    if (access_status(req) != 0) return refuse(403, "Mind Atlas only answers its own pages on this computer.");
    if (req.method == "GET" || req.method == "HEAD") {
        if (!routes.find_get(req.path)) return refuse(404, "Not found.");
        return HR::Unhandled;
    }
    if (req.method != "POST") return refuse(404, "Not found.");
    const RouteTable::Post* post = routes.find_post(req.path);
    if (!post) return refuse(404, "Not found.");
    if (media_type(req.get_header_value("Content-Type")) != post->media_type)
        return refuse(415, "Expected " + post->media_type + ".");
    std::string len = req.get_header_value("Content-Length");
    char* end = nullptr;
    unsigned long long n = len.empty() ? 0 : std::strtoull(len.c_str(), &end, 10);
    if (len.empty() || (end && *end) || n == 0 || n > post->limit)
        return refuse(413, "The request body is empty or too large.");
    return HR::Unhandled;
}

void Viewer::dispatch_get(const httplib::Request& req, httplib::Response& res) {
    const RouteHandler* h = routes.find_get(req.path);
    Call call{req, res, *this};
    if (!h) return call.send_error(404, "Not found.");
    try {
        (*h)(call);
    } catch (const Refusal& r) {
        call.send_error(r.status, r.what());
    } catch (const std::exception& e) {
        call.send_error(500, e.what());
    }
}

void Viewer::dispatch_post(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    const RouteTable::Post* post = routes.find_post(req.path);
    Call call{req, res, *this};
    if (!post) return call.send_error(404, "Not found.");
    try {
        if (post->raw) {
            call.reader = &reader;
        } else {
            std::string body;
            reader([&](const char* data, std::size_t n) {
                if (body.size() + n > post->limit) return false;
                body.append(data, n);
                return true;
            });
            auto parsed = parse_json(body);
            if (!parsed || !parsed->is_object()) throw Refusal(400, "The request body isn't a JSON object.");
            call.body = std::move(*parsed);
        }
        post->handler(call);
    } catch (const Refusal& r) {
        call.send_error(r.status, r.what());
    } catch (const std::exception& e) {
        call.send_error(400, e.what());
    }
}

void Viewer::install_server() {
    server_ = std::make_unique<httplib::Server>();
    auto count = threads_;
    server_->new_task_queue = [count] { return new ThreadPerTask(count); };
    server_->set_socket_options(exclusive_port);
    server_->set_keep_alive_timeout(2);
    server_->set_read_timeout(10);
    server_->set_write_timeout(10);
    server_->set_payload_max_length(400000000);
    // The accept loop waits in short polls that re-read the listening socket, so stop() is never
    // left behind an accept() on a closed (or reused) descriptor.
    server_->set_idle_interval(0, 200000);
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return pre_route(req, res);
    });
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { dispatch_get(req, res); });
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& r) {
        dispatch_post(req, res, r);
    });
}

bool Viewer::start() {
    install_server();
    int first = options_.port;
    for (int p = first; p < first + options_.tries; ++p) {
        if (server_->bind_to_port("127.0.0.1", p)) {
            bound_port_ = p;
            break;
        }
    }
    if (!bound_port_) {
        log_line("Ports " + std::to_string(first) + "-" + std::to_string(first + options_.tries - 1) +
                 " are busy. Close the other program using them, or start Mind Atlas with --port 9000.");
        return false;
    }
    if (options_.run_extensions)
        for (auto& [name, on_start] : extensions()) on_start(*this);
    if (options_.start_watcher) {
        watcher_ = std::make_unique<Watcher>(brain, hub, watcher_hooks);
        watcher_->start();
    }
    loop_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() can only end a loop that has started; don't hand out a server before that.
    for (int k = 0; k < 2000 && !server_->is_running(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void Viewer::stop() {
    if (stopped_.exchange(true)) return;
    if (watcher_) watcher_->stop();
    hub.close_all();
    if (server_) server_->stop();
    if (loop_.joinable()) loop_.join();
}

void Viewer::quit_soon() {
    log_line("Mind Atlas was asked to close.");
    auto on_quit = options_.on_quit;
    std::thread([on_quit] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (on_quit) on_quit();
        else quit_process(0);
    }).detach();
}

}  // namespace lf::atlas
