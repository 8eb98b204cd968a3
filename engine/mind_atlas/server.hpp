#pragma once
// The viewer's local server: HTTP on 127.0.0.1, the access rule, body checks before any body
// is read, and a registry through which each part of the viewer adds its own routes and its
// start-up work without a central switch. Connections are handled by the front (server_front).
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
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <httplib.h>

#include "brain.hpp"
#include "event_hub.hpp"
#include "json.hpp"
#include "server_front.hpp"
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
    bool phone = false;                              // arrived through the phone link
    json body;                                       // JSON routes: the parsed object
    const httplib::ContentReader* reader = nullptr;  // raw routes: reads the body in blocks

    // First value of a query parameter, or "", cut to `max_chars` characters (0: no cut).
    std::string query(const std::string& key, std::size_t max_chars = 0) const;
    void send_json(const json& value, int status = 200, const char* content_type = "application/json; charset=utf-8");
    void send_text(const std::string& text, const char* content_type, int status = 200);
    void send_error(int status, const std::string& message);
    // An HTML page of ours, with the Content-Security-Policy made for it (page_policy).
    void send_page(const std::string& html, const std::string& policy);
    void no_content();
};

using RouteHandler = std::function<void(Call&)>;

// Every route of the viewer, each owned by one module. A path registered twice fails loudly,
// naming both modules, instead of one module silently taking the other's route.
class RouteTable {
public:
    // Runs one module's install function; the routes it adds are recorded as that module's.
    void install(const std::string& module, const std::function<void(RouteTable&)>& fn);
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
    void claim(const std::string& key);
    std::string module_ = "(none)";
    std::map<std::string, std::string> owner_;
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

// State that a feature keeps for one viewer: attached by its ViewerExtension when the viewer
// starts, found by the feature's routes by its type.
class FeatureStates {
public:
    template <class T>
    T& attach(std::shared_ptr<T> state) {
        std::lock_guard<std::mutex> g(mu_);
        T& ref = *state;
        if (!states_.emplace(std::type_index(typeid(T)), std::move(state)).second)
            throw std::logic_error(std::string("A viewer feature's state was attached twice: ") + typeid(T).name());
        return ref;
    }
    // Refuses the request (503) when the feature hasn't started.
    template <class T>
    T& get() const {
        std::lock_guard<std::mutex> g(mu_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) throw Refusal(503, "That part of Mind Atlas hasn't started.");
        return *static_cast<T*>(it->second.get());
    }

private:
    mutable std::mutex mu_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

struct ServerOptions {
    int port = 8765;
    ServerLimits limits;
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
    FeatureStates features;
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
    // Reads a POST's body as its route asks (JSON object within the limit, or raw) and runs the
    // route, answering refusals; shared by the local server and the phone link.
    void serve_post(Call& call, const RouteTable::Post& post, const httplib::ContentReader& reader);
    // The access rule and the cross-site refusal; gives the refusal status or 0.
    int access_status(const httplib::Request& req) const;

    // Connections now waiting, queued, served and streaming.
    FrontCounts connection_counts() const;

private:
    class Parser;
    void install_server();
    httplib::Server::HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res);
    void dispatch_get(const httplib::Request& req, httplib::Response& res);
    void dispatch_post(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

    ServerOptions options_;
    std::unique_ptr<Parser> server_;
    std::unique_ptr<Front> front_;
    std::unique_ptr<Watcher> watcher_;
    int bound_port_ = 0;
    std::atomic<bool> stopped_{false};
};

// The Content-Security-Policy of one of our pages: its own origin only; its inline scripts by
// their SHA-256 (nothing injected into the page can run), inline styles, data: fonts and
// images, blob: workers and WebAssembly compilation; no plug-ins, no framing by other pages.
// `page` is the page's template: the inline scripts don't change when a page is built from it.
std::string page_policy(std::string_view page);

// Socket options of the viewer's listening port: exclusive, never shared.
void exclusive_port(int sock);

// Work run on every way out of the viewer (window closed, /quit, parent gone, Ctrl+C).
void add_shutdown_hook(std::function<void()> hook);
// Runs the hooks once; later calls do nothing.
void run_shutdown_hooks();
// Runs the hooks, flushes output and ends the process.
[[noreturn]] void quit_process(int status);

}  // namespace lf::atlas
