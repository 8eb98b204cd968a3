#include "fake_canvas.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace lf::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("fake Canvas: cannot read " + p.string());
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string expand(std::string s, const std::string& base, const std::string& other) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{base}", base}, {"{other}", other}}) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    }
    return s;
}

struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type = "application/json";
    int delay_ms = 0;
};

// A request matches only if its path is equal and every listed query parameter is present with the
// same value; served counts the answers this route has given.
struct Route {
    std::string path;
    std::map<std::string, std::string> query;
    std::vector<Answer> answers;
    std::size_t served = 0;
};

}  // namespace

struct FakeCanvas::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mu;
    std::vector<Route> routes;
    std::vector<FakeRequest> log;
    std::ofstream log_file;
    std::chrono::milliseconds latency{0};
    std::optional<RateLimit> limit;
    double level = 0;  // what is left in the bucket
    // When the bucket was last refilled; take() refills for the time since then.
    std::chrono::steady_clock::time_point filled;
    long throttled = 0;
    // at_once counts requests inside the handler right now; most_at_once is the highest value
    // at_once has reached.
    int at_once = 0, most_at_once = 0;

    // Under mu: refills the bucket for the time passed and takes one request's cost from it;
    // false when too little was left. `left` is the level to report.
    bool take(double& left) {
        auto now = std::chrono::steady_clock::now();
        // Example with capacity 700, cost 50 and refill 100 per second: a full bucket lets 14
        // requests through at once. The 15th finds 0 and is refused. Half a second later the level
        // is back to 50, so one more request passes. The level never rises above capacity.
        level = std::min(limit->capacity,
                         level + limit->refill_per_second * std::chrono::duration<double>(now - filled).count());
        filled = now;
        // A refused request takes nothing from the bucket; only time refills it.
        if (level < limit->cost) {
            left = level;
            return false;
        }
        level -= limit->cost;
        left = level;
        return true;
    }
};

FakeCanvas::FakeCanvas(const fs::path& folder) : impl_(std::make_unique<Impl>()) {
    // A missing or malformed routes.json, or a missing "routes" member, throws here before any
    // server starts.
    json spec = json::parse(read_all(folder / "routes.json"));
    if (spec.contains("latency_ms")) impl_->latency = std::chrono::milliseconds(spec["latency_ms"].get<long>());
    if (spec.contains("rate_limit")) {
        const json& r = spec["rate_limit"];
        RateLimit l;
        // Members that are absent keep the RateLimit defaults.
        l.capacity = r.value("capacity", l.capacity);
        l.cost = r.value("cost", l.cost);
        l.refill_per_second = r.value("refill_per_second", l.refill_per_second);
        // This fills the bucket and stamps the refill time, so serving starts with the full
        // capacity.
        set_rate_limit(l);
    }
    for (const auto& r : spec.at("routes")) {
        Route route;
        route.path = r.at("path").get<std::string>();
        if (r.contains("query"))
            for (auto& [k, v] : r["query"].items()) route.query[k] = v.get<std::string>();
        // Responses keep their order in the file, which is the order they are served in.
        for (const auto& a : r.at("responses")) {
            Answer ans;
            ans.status = a.value("status", 200);
            ans.delay_ms = a.value("delay_ms", 0);
            if (a.contains("headers"))
                for (auto& [k, v] : a["headers"].items()) ans.headers.emplace_back(k, v.get<std::string>());
            // body_file wins over body. A file whose name does not end in .json is sent as
            // application/octet-stream.
            if (a.contains("body_file")) {
                ans.body = read_all(folder / a["body_file"].get<std::string>());
                if (fs::path(a["body_file"].get<std::string>()).extension() != ".json")
                    ans.content_type = "application/octet-stream";
            } else if (a.contains("body")) {
                // A string body is sent as it is, as text/plain. Any other JSON value is dumped
                // and keeps application/json.
                ans.body = a["body"].is_string() ? a["body"].get<std::string>() : a["body"].dump();
                if (a["body"].is_string()) ans.content_type = "text/plain";
            }
            // An explicit content_type overrides both defaults above.
            if (a.contains("content_type")) ans.content_type = a["content_type"].get<std::string>();
            route.answers.push_back(std::move(ans));
        }
        // The handler indexes answers.size() - 1, so a route with no responses is refused here.
        if (route.answers.empty()) throw std::runtime_error("fake Canvas: a route without responses: " + route.path);
        impl_->routes.push_back(std::move(route));
    }

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        // Starts as a Canvas-style 404, which is what goes out when no route matches.
        Answer answer;
        answer.status = 404;
        answer.body = R"({"errors":[{"message":"The specified resource does not exist."}]})";
        std::chrono::milliseconds latency;
        std::optional<std::string> remaining;
        {
            std::lock_guard<std::mutex> lock(impl_->mu);
            latency = impl_->latency;
            // at_once goes up here and down only after the sleep, so most_at_once counts requests
            // that overlap during their delays.
            impl_->most_at_once = std::max(impl_->most_at_once, ++impl_->at_once);
            // has_authorization tells an absent header from an empty one, since both give "" for
            // the value.
            FakeRequest fr{req.method,
                           req.path,
                           req.target,
                           req.get_header_value("Host"),
                           req.get_header_value("Authorization"),
                           req.has_header("Authorization")};
            impl_->log.push_back(fr);
            if (impl_->log_file.is_open()) {
                // The log line carries only whether Authorization was present, never its value.
                impl_->log_file << json{{"method", fr.method},
                                        {"path", fr.path},
                                        {"target", fr.target},
                                        {"host", fr.host},
                                        {"authorization", fr.has_authorization}}
                                       .dump()
                                << "\n";
                // Flushing each line lets another process read the log while the server is still
                // running.
                impl_->log_file.flush();
            }
            double left = 0;
            // rfind(prefix, 0) == 0 is a prefix test, so only paths starting with /api/ are
            // charged.
            const bool limited = impl_->limit && req.path.rfind("/api/", 0) == 0;
            const bool refused = limited && !impl_->take(left);
            // The header goes on every charged request, refused or not, as the level printed with
            // three decimals, such as "650.000".
            if (limited) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.3f", left);
                remaining = buf;
            }
            if (refused) {
                ++impl_->throttled;
                answer.status = 403;
                answer.body = "403 Forbidden (Rate Limit Exceeded)\n";
                answer.content_type = "text/plain";
            }
            // Routes are tried in file order, and the first match wins; request parameters that
            // the route does not list are ignored.
            for (auto& route : impl_->routes) {
                if (refused) break;
                if (route.path != req.path) continue;
                bool ok = true;
                for (auto& [k, v] : route.query) {
                    auto it = req.params.find(k);
                    if (it == req.params.end() || it->second != v) ok = false;
                }
                if (!ok) continue;
                // Each route has its own counter, so the last answer of a route repeats once its
                // list is used up.
                answer = route.answers[std::min(route.served, route.answers.size() - 1)];
                ++route.served;
                break;
            }
        }
        // Sleeping outside the lock lets other requests proceed meanwhile. This is also the only
        // way at_once can rise above one.
        auto wait = latency + std::chrono::milliseconds(answer.delay_ms);
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        {
            std::lock_guard<std::mutex> lock(impl_->mu);
            --impl_->at_once;
        }
        res.status = answer.status;
        if (remaining) res.set_header("X-Rate-Limit-Remaining", *remaining);
        // Header values and the body both get {base} and {other} filled in, so fixtures can link
        // back to this server under either name.
        for (auto& [k, v] : answer.headers) res.set_header(k.c_str(), expand(v, base(), other()));
        res.set_content(expand(answer.body, base(), other()), answer.content_type.c_str());
    };
    // Only GET is registered, so only GET requests reach the handler and the log.
    impl_->server.Get(R"(.*)", handler);
    // Headers and body leave in separate writes; without this every kept-alive request
    // waits out the client's delayed acknowledgement.
    impl_->server.set_tcp_nodelay(true);
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake Canvas: cannot listen on 127.0.0.1");
    // The constructor then polls every 2 ms until the server runs, so a caller's first request
    // finds it listening.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeCanvas::~FakeCanvas() {
    // Stopping first makes listen_after_bind return, so the join can finish.
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeCanvas::base() const { return "http://127.0.0.1:" + std::to_string(port_); }
// Same port under another host name, so a client sees two different hosts.
std::string FakeCanvas::other() const { return "http://localhost:" + std::to_string(port_); }

std::vector<FakeRequest> FakeCanvas::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->log;
}

// Takes a copy of the whole log under the lock through requests(), then compares path alone; the
// query string is not considered.
std::vector<FakeRequest> FakeCanvas::requests_to(const std::string& path) const {
    std::vector<FakeRequest> out;
    for (auto& r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

void FakeCanvas::set_latency(std::chrono::milliseconds latency) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->latency = latency;
}

void FakeCanvas::set_rate_limit(std::optional<RateLimit> limit) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->limit = limit;
    // A new limit starts with a full bucket; nullopt turns limiting off and leaves the level as it
    // was.
    if (limit) impl_->level = limit->capacity;
    // Resetting the time keeps the period before this call from adding a refill.
    impl_->filled = std::chrono::steady_clock::now();
}

long FakeCanvas::throttled() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->throttled;
}

int FakeCanvas::most_at_once() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->most_at_once;
}

void FakeCanvas::log_to(const fs::path& file) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Opens in append mode; only requests that arrive after this call are written.
    impl_->log_file.open(file, std::ios::app);
}

}  // namespace lf::test
