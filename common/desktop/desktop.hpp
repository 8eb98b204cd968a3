#pragma once
// A desktop window that shows page files carried in the program, with a script bridge from the
// page to native code, events from native code to the page, a folder picker and a background
// task pool. Linux uses GTK 3 + WebKitGTK; another platform fills the same interface.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json.hpp"
#include "result.hpp"

namespace lf::desktop {

// One page file served from memory.
struct PageFile {
    std::string_view bytes;
    std::string content_type;
};

// Gives the file for a path inside the page ("index.html", "app.js"), or nothing.
using PageSource = std::function<std::optional<PageFile>(std::string_view path)>;

struct WindowSettings {
    std::string label = "main";
    std::string title;
    int width = 800;   // inner size in logical pixels
    int height = 600;
    bool centered = true;
    bool resizable = true;
    bool maximizable = true;
    bool dark = false;              // ask for a dark title bar
    std::string_view icon_png;      // PNG bytes; empty for none
    std::string start_page = "index.html";
    std::string background = "#ffffff";  // painted before the page draws
};

struct AppSettings {
    std::string name;        // product name shown by the system
    std::string identifier;  // reverse-domain application id
    std::string version;
    WindowSettings window;
    PageSource pages;
    std::string content_policy;  // sent with every page file as Content-Security-Policy
    bool trace = false;          // print bridge traffic to standard error
};

// Answers one call from the page. Called exactly once, on the window thread.
using Reply = std::function<void(Result<json>)>;

// Handles a named command from the page. Runs on the window thread; may keep `reply` and call it
// later (also on the window thread) when the work is done elsewhere.
using CallHandler = std::function<void(const std::string& name, const json& args, Reply reply)>;

// The running application as native code sees it.
class Host {
public:
    virtual ~Host() = default;
    // Sends an event to every page that listens. Safe from any thread; false when the
    // application is no longer running.
    virtual bool emit(std::string_view event, const json& payload) = 0;
    // Runs `task` on the window thread. Safe from any thread; false when no longer running.
    virtual bool post(std::function<void()> task) = 0;
};

class App : public Host {
public:
    // Builds the application and its window, or gives the toolkit's error text.
    static Result<std::unique_ptr<App>> create(AppSettings settings, CallHandler handler);
    // Shows the window and runs the event loop until the window closes.
    virtual int run() = 0;
    // Closes the window, which ends run(). Window thread only.
    virtual void quit() = 0;
};

}  // namespace lf::desktop
