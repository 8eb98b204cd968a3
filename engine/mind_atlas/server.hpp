#pragma once
// The viewer's local server: HTTP on 127.0.0.1, the access rule, body checks before any body
// is read, and a registry through which each part of the viewer adds its own routes and its
// start-up work without a central switch.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "brain.hpp"
#include "event_hub.hpp"
#include "json.hpp"
#include "settings_store.hpp"
#include "watcher.hpp"

namespace lf::atlas {

class Viewer;

// A refused request: status and the sentence for the JSON "error" member.
struct Refusal : std::runtime_error {
    int status;
    Refusal(int s, const std::string& msg) : std::runtime_error(msg), status(s) {}
};

// One request as a route sees it.
struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    Viewer& viewer;
    bool phone = false;                            // arrived through the phone link
    json body;                                     // JSON routes: the parsed object
    const httplib::ContentReader* reader = nullptr;  // raw routes: reads the body in blocks

    // First value of a query parameter, or "", cut to `max_chars` characters (0: no cut).
    std::string query(const std::string& key, std::size_t max_chars = 0) const;
    void send_json(const json& value, int status = 200, const char* content_type = "application/json; charset=utf-8");
    void send_text(const std::string& text, const char* content_type, int status = 200);
    void send_error(int status, const std::string& message);
    void no_content();
};

using RouteHandler = std::function<void(Call&)>;

class RouteTable {
public:
    void get(const std::string& path, RouteHandler h);
    void get_prefix(const std::string& prefix, RouteHandler h);
    // A JSON-object body of at most `limit` bytes.
    void post_json(const std::string& path, std::size_t limit, RouteHandler h);
    // A raw body of the given media type, of at most `limit` bytes, read by the handler.
    void post_raw(const std::string& path, const std::string& media_type, std::size_t limit, RouteHandler h);

    struct Post {
        bool raw = false;
        std::string media_type;
        std::size_t limit = 0;
        RouteHandler handler;
    };
    const RouteHandler* find_get(const std::string& path) const;
    const Post* find_post(const std::string& path) const;

private:
    std::map<std::string, RouteHandler> get_;
    std::vector<std::pair<std::string, RouteHandler>> get_prefix_;
    std::map<std::string, Post> post_;
};

// Registry entries, defined as static objects in the file that owns the routes or hooks:
//   static const RouteModule routes("calendar", [](RouteTable& t) { ... });
//   static const ViewerExtension ext("history", [](Viewer& v) { ... });
struct RouteModule {
    RouteModule(const char* name, std::function<void(RouteTable&)> install);
};
struct ViewerExtension {
    // Runs once the model is scanned, before the server threads start.
    ViewerExtension(const char* name, std::function<void(Viewer&)> on_start);
};

struct ServerOptions {
    int port = 8765;
    int tries = 10;
    bool start_watcher = true;
    bool run_extensions = true;
    // Called instead of ending the process after /quit (tests).
    std::function<void()> on_quit;
};

class Viewer {
public:
    Viewer(Brain& brain, ServerOptions options);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    Brain& brain;
    Hub hub;
    SettingsStore settings;
    WatcherHooks watcher_hooks;
    std::mutex timer_mu;
    json last_timer = json::object();
    RouteTable routes;
    // How long an idle event stream waits before it writes ": ping".
    std::chrono::milliseconds ping_every{15000};

    // Binds the first free port of port..port+tries-1 and starts the threads. False when no
    // port could be bound (already logged).
    bool start();
    // Stops the server, the watcher and every stream; waits for request threads.
    void stop();
    int port() const { return bound_port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(bound_port_) + "/"; }
    // After /quit: 0.3 s later, the shutdown hooks run and the process ends with 0.
    void quit_soon();
    // The access rule and the cross-site refusal; gives the refusal status or 0.
    int access_status(const httplib::Request& req) const;

    struct ThreadCount;

private:
    void install_server();
    httplib::Server::HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res);
    void dispatch_get(const httplib::Request& req, httplib::Response& res);
    void dispatch_post(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

    ServerOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::shared_ptr<ThreadCount> threads_;
    std::thread loop_;
    std::unique_ptr<Watcher> watcher_;
    int bound_port_ = 0;
    std::atomic<bool> stopped_{false};
};

// Socket options of the viewer's listening port: exclusive, never shared.
void exclusive_port(int sock);

// Work run on every way out of the viewer (window closed, /quit, parent gone, Ctrl+C).
void add_shutdown_hook(std::function<void()> hook);
// Runs the hooks once; later calls do nothing.
void run_shutdown_hooks();
// Runs the hooks, flushes output and ends the process.
[[noreturn]] void quit_process(int status);

}  // namespace lf::atlas
