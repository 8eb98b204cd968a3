// The HTTP server: binding, the access rule, body checks, dispatch to registered routes.
#include "server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "atlas_log.hpp"
#include "hash.hpp"
#include "text.hpp"

namespace lf::atlas {

namespace {

// The registries are function-local statics, so static RouteModule and ViewerExtension objects in
// other files can add to them during static initialization in any order. These two lists take no
// lock, unlike the hook list.
std::vector<std::pair<std::string, std::function<void(RouteTable&)>>>& route_modules() {
    static std::vector<std::pair<std::string, std::function<void(RouteTable&)>>> list;
    return list;
}
std::vector<std::pair<std::string, std::function<void(Viewer&)>>>& extensions() {
    static std::vector<std::pair<std::string, std::function<void(Viewer&)>>> list;
    return list;
}

// Guards the shutdown hook list, which both add_shutdown_hook and run_shutdown_hooks lock before
// touching it.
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
    // A bracketed IPv6 host keeps only what lies between the brackets, so "[::1]:8765" gives
    // "::1". If the "]" is missing, everything after "[" is kept.
    if (!h.empty() && h[0] == '[') {
        auto close = h.find(']');
        return ascii_lower(close == std::string::npos ? h.substr(1) : h.substr(1, close - 1));
    }
    // Only a single colon is read as a port separator. "LocalHost:8765" gives "localhost", while
    // an unbracketed IPv6 address such as "::1" has several colons and is kept whole.
    if (std::count(h.begin(), h.end(), ':') == 1) h = h.substr(0, h.find(':'));
    return ascii_lower(h);
}

// Strips the parameters so the value can be compared with a route's media type: "Application/JSON;
// charset=utf-8" gives "application/json". With no ";" the whole trimmed value is used.
std::string media_type(const std::string& content_type) {
    return ascii_lower(trim_ascii(std::string_view(content_type).substr(0, content_type.find(';'))));
}

}  // namespace

namespace {

// Standard base64 with "=" padding. Each full group of three bytes becomes four characters. A tail
// of one or two bytes becomes two or three characters, padded to four.
std::string base64(std::string_view bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    // With four input bytes the loop leaves i at 3, so i + 1 == size and the last byte yields two
    // characters followed by "==".
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

// Reads two hex digits per byte, so "ab01" gives the bytes 0xab and 0x01. A trailing odd digit is
// ignored.
std::string hex_to_bytes(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The text of every inline script element that runs (no src, no data type).
std::vector<std::string_view> inline_scripts(std::string_view page) {
    std::vector<std::string_view> out;
    // Tags are matched in a lower-cased copy so "<SCRIPT" and " Type=" are found too. The offsets
    // found there are then used to slice the original page, so the returned text keeps its case.
    std::string lower = ascii_lower(page);
    std::size_t at = 0;
    while ((at = lower.find("<script", at)) != std::string::npos) {
        std::size_t tag_end = lower.find('>', at);
        if (tag_end == std::string::npos) break;
        std::string_view tag = std::string_view(lower).substr(at, tag_end - at);
        std::size_t close = lower.find("</script", tag_end);
        if (close == std::string::npos) break;
        // A script runs unless its tag has a src attribute. If it has a type attribute, only types
        // starting with text/javascript or module count, so <script type="application/json"> is
        // not hashed.
        bool runs = tag.find(" src=") == std::string_view::npos;
        if (auto t = tag.find(" type="); t != std::string_view::npos) {
            std::string_view type = tag.substr(t + 6);
            if (!type.empty() && (type[0] == '"' || type[0] == '\'')) type.remove_prefix(1);
            runs = runs && (starts_with(type, "text/javascript") || starts_with(type, "module"));
        }
        // The text between the tag's ">" and "</script" is taken from the original page, so these
        // are the exact characters a sha256 source has to match.
        if (runs) out.push_back(page.substr(tag_end + 1, close - tag_end - 1));
        // Searching resumes at the closing tag, so "<script" text inside a script body is never
        // taken as a new element.
        at = close;
    }
    return out;
}

}  // namespace

std::string page_policy(std::string_view page) {
    std::string scripts = "'self' 'wasm-unsafe-eval'";
    // Each running inline script adds a 'sha256-…' source. The digest's hex text is turned back
    // into raw bytes and base64-encoded, which is the form such a source takes. 'wasm-unsafe-eval'
    // permits WebAssembly compilation without allowing JavaScript eval.
    for (auto script : inline_scripts(page)) scripts += " 'sha256-" + base64(hex_to_bytes(sha256_hex(script))) + "'";
    return "default-src 'self'; script-src " + scripts +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
           "connect-src 'self'; worker-src 'self' blob:; media-src 'self' data: blob:; object-src 'none'; "
           "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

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
    // The list is swapped out under the lock and the hooks run after it is released. A hook that
    // calls add_shutdown_hook therefore doesn't deadlock, and a second call finds the list empty.
    std::vector<std::function<void()>> list;
    {
        std::lock_guard<std::mutex> g(hooks_mu());
        list.swap(hooks());
    }
    // Every hook runs even if an earlier one throws. A std::exception is logged; anything else
    // thrown is dropped.
    for (auto& h : list) {
        try {
            h();
        } catch (const std::exception& e) {
            log_line(std::string("(shutdown error: ") + e.what() + ")");
        } catch (...) {}
    }
}

void quit_process(int status) {
    static std::mutex once;
    once.lock();  // a second caller waits for the first, which never returns
    // Hooks run before the flushes, so whatever they print is flushed as well.
    run_shutdown_hooks();
    // Flushing here is needed because _exit ends the process without flushing stdio buffers or
    // running static destructors and atexit handlers.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

// ---- Call ----

std::string Call::query(const std::string& key, std::size_t max_chars) const {
    // A missing parameter gives "", the same as an empty one. max_chars 0 returns the value uncut.
    std::string v = req.has_param(key) ? req.get_param_value(key) : "";
    return max_chars ? cut_chars(v, max_chars) : v;
}

void Call::send_json(const json& value, int status, const char* content_type) {
    res.status = status;
    // Every answer built through Call is marked no-store, so the browser keeps no copy of it.
    res.set_header("Cache-Control", "no-store");
    // dump(-1) gives compact JSON with non-ASCII text left as UTF-8. The replace handler
    // substitutes invalid UTF-8 instead of throwing from dump.
    res.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace), content_type);
}

void Call::send_text(const std::string& text, const char* content_type, int status) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, content_type);
}

void Call::send_page(const std::string& html, const std::string& policy) {
    // The policy header is set first; send_text then sets status 200, the content type and the
    // body.
    res.set_header("Content-Security-Policy", policy);
    send_text(html, "text/html; charset=utf-8");
}

void Call::send_error(int status, const std::string& message) { send_json(json{{"error", message}}, status); }

// A 204 answer carries no body, so any content a handler set earlier is cleared.
void Call::no_content() {
    res.status = 204;
    res.set_header("Cache-Control", "no-store");
    res.body.clear();
}

// ---- RouteTable ----

void RouteTable::install(const std::string& module, const std::function<void(RouteTable&)>& fn) {
    // The enclosing module name is saved and restored. An install function that itself calls
    // install gets its remaining routes attributed to itself once the inner call returns.
    std::string outer = std::exchange(module_, module);
    fn(*this);
    module_ = outer;
}

void RouteTable::claim(const std::string& key) {
    // owner_ maps each key to the first module that claimed it. emplace leaves an existing entry
    // untouched, so the error names that first owner and the current module.
    auto [it, fresh] = owner_.emplace(key, module_);
    if (!fresh)
        throw std::logic_error("The route " + key + " is registered by both \"" + it->second + "\" and \"" + module_ +
                               "\".");
}

void RouteTable::get(const std::string& path, RouteHandler h) {
    // Keys carry the method, so "GET /notes" and "POST /notes" can coexist. A prefix key gets a
    // trailing "*", so get_prefix("/files/") and get("/files/") don't clash.
    claim("GET " + path);
    get_[path] = std::move(h);
}
void RouteTable::get_prefix(const std::string& prefix, RouteHandler h) {
    claim("GET " + prefix + "*");
    get_prefix_.emplace_back(prefix, std::move(h));
}
void RouteTable::post_json(const std::string& path, std::size_t limit, RouteHandler h) {
    // JSON and raw POSTs share the "POST path" key, so one path can't be registered as both kinds.
    claim("POST " + path);
    post_[path] = Post{false, "application/json", limit, std::move(h)};
}
void RouteTable::post_raw(const std::string& path, const std::string& type, std::size_t limit, RouteHandler h) {
    claim("POST " + path);
    post_[path] = Post{true, type, limit, std::move(h)};
}
const RouteHandler* RouteTable::find_get(const std::string& path) const {
    // An exact path wins. Otherwise prefixes are tried in registration order and the first match
    // is used: with "/a/" and "/a/b/" registered in that order, "/a/b/c" goes to "/a/".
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

namespace {

// Set while a response is written when it closes its connection.
thread_local bool tl_response_closes = false;

}  // namespace

// cpp-httplib's request parser and router, driven one request at a time by our front.
class Viewer::Parser : public httplib::Server {
public:
    // Marks the server as running: cpp-httplib stops writing a streamed answer once it
    // believes its own listening socket is gone, and that socket is ours here.
    void set_running(bool on) { svr_sock_ = on ? 0 : INVALID_SOCKET; }
    // The thread_local flag is cleared before each request because one thread serves many requests
    // over time. The logger sets it after any answer that carries Connection: close.
    bool serve(Connection& conn, bool last, std::chrono::milliseconds io_timeout) {
        ConnectionStream strm(conn, io_timeout);
        bool closed = false;
        tl_response_closes = false;
        bool ok = process_request(strm, last, closed, nullptr);
        // True only when the connection may carry another request: the parse succeeded,
        // cpp-httplib didn't close it, and the answer didn't announce Connection: close.
        return ok && !closed && !tl_response_closes;
    }
};

Viewer::Viewer(Brain& b, ServerOptions options) : brain(b), options_(std::move(options)) {
    // Every registered module's routes are installed now, so a path claimed twice throws
    // logic_error out of this constructor. Extensions only have their names checked here; they run
    // later, in start.
    for (auto& [name, install] : route_modules()) routes.install(name, install);
    std::set<std::string> names;
    for (auto& [name, on_start] : extensions())
        if (!names.insert(name).second) throw std::logic_error("Two viewer extensions are named \"" + name + "\".");
}

Viewer::~Viewer() { stop(); }

int Viewer::access_status(const httplib::Request& req) const {
    std::string host = host_part(req.get_header_value("Host"));
    // Host must be a loopback name or address, whatever port it carries. "localhost:8765" passes,
    // but any other name fails even if it resolves to 127.0.0.1.
    if (host != "127.0.0.1" && host != "localhost" && host != "::1") return 403;
    if (req.has_header("Origin")) {
        std::string origin = ascii_lower(req.get_header_value("Origin"));
        std::string p = std::to_string(bound_port_);
        if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p && origin != "http://[::1]:" + p)
            return 403;
    }
    // A missing Sec-Fetch-Site header compares as empty and passes; only "cross-site" is refused.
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
        // Handled tells cpp-httplib the answer is complete, so no route handler runs.
        return HR::Handled;
    };
    if (access_status(req) != 0) return refuse(403, "Mind Atlas only answers its own pages on this computer.");
    // GET and HEAD pass only for paths the table knows; dispatch_get looks the handler up again.
    if (req.method == "GET" || req.method == "HEAD") {
        if (!routes.find_get(req.path)) return refuse(404, "Not found.");
        return HR::Unhandled;
    }
    // Any other method is answered 404, not 405.
    if (req.method != "POST") return refuse(404, "Not found.");
    const RouteTable::Post* post = routes.find_post(req.path);
    if (!post) return refuse(404, "Not found.");
    if (media_type(req.get_header_value("Content-Type")) != post->media_type)
        return refuse(415, "Expected " + post->media_type + ".");
    // Content-Length must be a plain decimal count from 1 to the route's limit. A missing header
    // (as with a chunked body), "12abc", "0" or, for a limit of 1000, "1001" all get 413 before
    // the body is read.
    std::string len = req.get_header_value("Content-Length");
    char* end = nullptr;
    unsigned long long n = len.empty() ? 0 : std::strtoull(len.c_str(), &end, 10);
    if (len.empty() || (end && *end) || n == 0 || n > post->limit)
        return refuse(413, "The request body is empty or too large.");
    return HR::Unhandled;
}

void Viewer::dispatch_get(const httplib::Request& req, httplib::Response& res) {
    // pre_route only checked that a handler exists, so it is looked up again here.
    const RouteHandler* h = routes.find_get(req.path);
    Call call{req, res, *this};
    if (!h) return call.send_error(404, "Not found.");
    // Query values name notes and files: a NUL would cut such a name short.
    for (const auto& [key, value] : req.params)
        if (value.find('\0') != std::string::npos || key.find('\0') != std::string::npos)
            return call.send_error(400, "A name in this request has a NUL character in it.");
    // Refusal is caught before std::exception because it derives from it. In the other order every
    // deliberate status would become 500.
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
    serve_post(call, *post, reader);
}

void Viewer::serve_post(Call& call, const RouteTable::Post& post, const httplib::ContentReader& reader) {
    try {
        if (post.raw) {
            // Raw routes get the reader itself and read the body in blocks from their handler;
            // nothing is read here.
            call.reader = &reader;
        } else {
            std::string body;
            // The callback returns false once the next block would pass the limit, which stops the
            // read. body therefore never exceeds post.limit bytes.
            reader([&](const char* data, std::size_t n) {
                if (body.size() + n > post.limit) return false;
                body.append(data, n);
                return true;
            });
            auto parsed = parse_json(body);
            // Arrays, scalars and unparseable text are all refused; only a JSON object reaches the
            // handler.
            if (!parsed || !parsed->is_object()) throw Refusal(400, "The request body isn't a JSON object.");
            call.body = std::move(*parsed);
        }
        post.handler(call);
    } catch (const Refusal& r) {
        call.send_error(r.status, r.what());
    } catch (const std::exception& e) {
        // Other errors while reading or handling a POST answer 400, whereas GET routes answer 500.
        call.send_error(400, e.what());
    }
}

void Viewer::install_server() {
    server_ = std::make_unique<Parser>();
    // Converts the idle timeout from milliseconds to whole seconds, at least 1: 500 ms gives 0,
    // which becomes 1; 30000 ms gives 30.
    server_->set_keep_alive_timeout(std::max<time_t>(1, options_.limits.idle_timeout.count() / 1000));
    server_->set_keep_alive_max_count(static_cast<std::size_t>(options_.limits.keep_alive_max));
    // Each route's own byte limit is enforced separately in pre_route, from Content-Length.
    server_->set_payload_max_length(400000000);
    // The logger runs after each answer on the thread that wrote it, so the thread_local flag
    // reaches Parser::serve for that same request.
    server_->set_logger([](const httplib::Request&, const httplib::Response& res) {
        if (res.get_header_value("Connection") == "close") tl_response_closes = true;
    });
    server_->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return pre_route(req, res); });
    // Both patterns match every path; the real lookup happens in the route table.
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { dispatch_get(req, res); });
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& r) {
        dispatch_post(req, res, r);
    });
    auto io = options_.limits.io_timeout;
    // The front calls this for each request it gives to a worker or stream thread, with io as the
    // read and write timeout.
    front_ = std::make_unique<Front>(
        options_.limits, [this, io](Connection& conn, bool last) { return server_->serve(conn, last, io); });
}

bool Viewer::start() {
    install_server();
    // With port 8765 and tries 10, ports 8765 to 8774 are tried in order and the first that binds
    // is kept.
    int first = options_.port;
    for (int p = first; p < first + options_.tries; ++p) {
        if (front_->bind(p, exclusive_port)) {
            bound_port_ = p;
            break;
        }
    }
    // bound_port_ stays 0 when every bind failed.
    if (!bound_port_) {
        log_line("Ports " + std::to_string(first) + "-" + std::to_string(first + options_.tries - 1) +
                 " are busy. Close the other program using them, or start Mind Atlas with --port 9000.");
        return false;
    }
    // Extensions run on this thread before the watcher and front threads exist, so no request can
    // arrive while they attach their state.
    if (options_.run_extensions)
        for (auto& [name, on_start] : extensions()) on_start(*this);
    if (options_.start_watcher) {
        watcher_ = std::make_unique<Watcher>(brain, hub, watcher_hooks);
        watcher_->start();
    }
    // Set before front_->start, so a streamed answer isn't stopped at its first write.
    server_->set_running(true);
    front_->start();
    return true;
}

void Viewer::stop() {
    // Only the first call does the work. The destructor's call, after an explicit stop, returns at
    // once.
    if (stopped_.exchange(true)) return;
    if (watcher_) watcher_->stop();
    hub.close_all();
    // With running off, cpp-httplib stops writing streamed answers. front_->stop then cuts the
    // active connections and waits for their threads.
    if (server_) server_->set_running(false);
    if (front_) front_->stop();
}

// Before install_server has run there is no front, and a default FrontCounts is returned.
FrontCounts Viewer::connection_counts() const { return front_ ? front_->counts() : FrontCounts{}; }

void Viewer::quit_soon() {
    log_line("Mind Atlas was asked to close.");
    // on_quit is copied into the detached thread, so the thread never reads options_ of a Viewer
    // that may be gone by then. Running the wait off the request thread lets the /quit request
    // return first.
    auto on_quit = options_.on_quit;
    std::thread([on_quit] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (on_quit) on_quit();
        else quit_process(0);
    }).detach();
}

}  // namespace lf::atlas
