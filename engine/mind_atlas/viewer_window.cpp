// The viewer's frameless window and the always-on-top mini timer, on the shared web-view window
// layer. The page's title bar reaches native code through window.mindAtlasBridge, whose methods
// are the entries of the command tables below.
#include "viewer_window.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "atlas_log.hpp"
#include "brain.hpp"
#include "desktop.hpp"
#include "engine_env.hpp"
#include "viewer_main.hpp"

namespace lf::atlas {

namespace {

constexpr const char* kMainLabel = "main";
constexpr const char* kMiniLabel = "mini";
constexpr const char* kBridgeObject = "mindAtlasBridge";

// The open application, for closing it from another thread (Ctrl+C).
std::mutex g_app_mu;
desktop::App* g_app = nullptr;

// The page's own address without its trailing "/", so "/mini" can follow it.
std::string base_of(std::string address) {
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

// Hands an outside address to the system when the rules allow it; anything else is ignored.
bool open_outside(const std::string& url) {
    if (classify_external(url) == ExternalKind::ignore) return false;
    open_url(url);
    return true;
}

// A command that does one thing to a window and answers true, as the page expects.
desktop::BridgeCommand window_command(std::string name, bool (desktop::App::*op)(std::string_view), const char* label) {
    return {std::move(name), [op, label](desktop::App& app, const json&, desktop::Reply reply) {
                reply(json(true));
                (app.*op)(label);
            }};
}

void add_or_throw(desktop::CommandSet& set, desktop::BridgeCommand command) {
    if (Status s = set.add(std::move(command)); !s) throw std::logic_error(s.error());
}

}  // namespace

desktop::WindowSettings mini_window_settings(const std::string& address) {
    desktop::WindowSettings w;
    w.label = kMiniLabel;
    w.title = "Mind Atlas timer";
    w.width = 260;
    w.height = 118;
    w.centered = false;
    w.resizable = false;
    w.maximizable = false;
    w.frameless = true;
    w.always_on_top = true;
    w.text_selection = false;
    w.drag = desktop::DragArea::surface;
    w.address = base_of(address) + "/mini";
    w.background = "#0b0f1c";
    w.script_object = kBridgeObject;
    add_or_throw(w.commands, window_command("close", &desktop::App::close_window, kMiniLabel));
    w.on_leave = [](const std::string& url) { open_outside(url); };
    return w;
}

desktop::WindowSettings main_window_settings(const std::string& address, const std::string& title) {
    desktop::WindowSettings w;
    w.label = kMainLabel;
    w.title = title;
    w.width = 1280;
    w.height = 820;
    w.min_width = 760;
    w.min_height = 520;
    w.centered = true;
    w.frameless = true;
    w.text_selection = false;
    w.autoplay = true;  // sounds play without a click
    w.accelerated = true;
    w.drag = desktop::DragArea::marked;  // the page's title bar
    w.address = address + "?app=webview";
    w.background = "#05070e";
    w.script_object = kBridgeObject;
    w.on_leave = [](const std::string& url) { open_outside(url); };

    desktop::CommandSet& c = w.commands;
    add_or_throw(c, window_command("close_window", &desktop::App::close_window, kMainLabel));
    add_or_throw(c, window_command("minimize_window", &desktop::App::minimize_window, kMainLabel));
    add_or_throw(c, window_command("zoom_window", &desktop::App::zoom_window, kMainLabel));
    add_or_throw(c, window_command("drag_window", &desktop::App::drag_window, kMainLabel));
    add_or_throw(c, {"mini_timer", [address](desktop::App& app, const json&, desktop::Reply reply) {
                         if (app.has_window(kMiniLabel)) {
                             app.close_window(kMiniLabel);
                             return reply(json(true));
                         }
                         if (Status s = app.open_window(mini_window_settings(address)); !s) {
                             log_line("The mini timer window didn't open: " + s.error());
                             return reply(fail(s.error()));
                         }
                         reply(json(true));
                     }});
    add_or_throw(c, {"open_external",
                     [](desktop::App&, const json& args, desktop::Reply reply) {
                         auto url = args.find("url");
                         if (url != args.end() && url->is_string()) open_outside(url->get<std::string>());
                         reply(json(true));
                     },
                     {"url"}});
    return w;
}

bool desktop_window_available() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

Status run_main_window(const std::string& address, const std::string& title) {
    desktop::AppSettings settings;
    settings.name = "Mind Atlas";
    settings.identifier = "app.lumenfold.mindatlas";
    settings.version = VERSION;
    settings.window = main_window_settings(address, title);
    // The page keeps its own device's settings in local storage between runs.
    settings.data_folder = engine::data_dir() / "webview";
    const char* trace = std::getenv("LUMENFOLD_TRACE_BRIDGE");
    settings.trace = trace && std::strcmp(trace, "1") == 0;
    auto app = desktop::App::create(std::move(settings));
    if (!app) return fail(app.error());
    {
        std::lock_guard lock(g_app_mu);
        g_app = app->get();
    }
    (*app)->run();
    {
        std::lock_guard lock(g_app_mu);
        g_app = nullptr;
    }
    return {};
}

void close_main_window_async() {
    std::lock_guard lock(g_app_mu);
    if (g_app) g_app->post([app = g_app] { app->quit(); });
}

}  // namespace lf::atlas
