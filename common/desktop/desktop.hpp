#pragma once
// Desktop windows with an embedded web view: pages carried in the program or the program's own
// loopback server, a script bridge from each window's page to a table of named native commands,
// events from native code to the pages, a folder picker, and window operations (close, minimize,
// zoom, drag, a second window). Linux uses GTK 3 + WebKitGTK; another platform fills the same
// interface.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Answers one call from the page. Called at most once, on the window thread.
using Reply = std::function<void(Result<json>)>;

class App;

// Runs one named command. Called on the window thread; may keep `reply` and call it later (also
// on the window thread) when the work is done elsewhere.
using CommandHandler = std::function<void(App& app, const json& args, Reply reply)>;

struct BridgeCommand {
    std::string name;
    CommandHandler run;
    // Names under which the positional arguments of the script method go into `args` (see
    // WindowSettings::script_object); calls through the host's invoke pass `args` whole.
    std::vector<std::string> params;
};

// The commands one window's page may call, by exact, case-sensitive name.
class CommandSet {
public:
    // Refuses an empty name, a name already in the set and a command without a body.
    Status add(BridgeCommand command);
    const BridgeCommand* find(std::string_view name) const;
    const std::vector<BridgeCommand>& commands() const { return commands_; }
    // Runs the command; an unknown name is answered with "unknown command `{name}`".
    void call(App& app, const std::string& name, const json& args, Reply reply) const;

private:
    std::vector<BridgeCommand> commands_;
};

// Where a press of the left button starts moving a frameless window.
enum class DragArea {
    none,
    marked,   // elements marked data-window-drag, outside controls and [data-no-drag]
    surface,  // anywhere outside controls
};

struct WindowSettings {
    std::string label = "main";
    std::string title;
    int width = 800;  // inner size in logical pixels
    int height = 600;
    int min_width = 0;  // resizable windows only; 0 for no minimum
    int min_height = 0;
    bool centered = true;
    bool resizable = true;
    bool maximizable = true;
    bool frameless = false;  // no native frame: the page draws its own title bar
    bool always_on_top = false;
    bool dark = false;           // ask for a dark title bar
    bool text_selection = true;  // false: only in text fields
    bool folder_picker = false;  // the page may open the native folder picker
    bool autoplay = false;       // media may play without a click
    bool accelerated = false;    // the web view may draw with the graphics card
    DragArea drag = DragArea::none;
    std::string_view icon_png;  // PNG bytes; empty for none
    // The page: a file served from memory (AppSettings::pages), or, when `address` is set, a page
    // of this program's own server on the loopback address ("http://127.0.0.1:<port>/...").
    std::string start_page = "index.html";
    std::string address;
    std::string background = "#ffffff";  // painted before the page draws
    // When set, every command is also a method of window.<script_object>, taking its `params`
    // positionally and giving a promise of the answer.
    std::string script_object;
    CommandSet commands;
    // A navigation away from the page is refused; its address is handed here (may be empty).
    std::function<void(const std::string& url)> on_leave;
};

struct AppSettings {
    std::string name;        // product name shown by the system
    std::string identifier;  // reverse-domain application id
    std::string version;
    WindowSettings window;  // the main window; closing it ends run()
    PageSource pages;
    std::string content_policy;  // sent with every page file as Content-Security-Policy
    // Where pages keep their storage (local storage, cache); empty: nothing is written to disk.
    std::filesystem::path data_folder;
    bool trace = false;  // print bridge traffic and page life to standard error
};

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
    // Builds the application and its main window, or gives the toolkit's error text.
    static Result<std::unique_ptr<App>> create(AppSettings settings);
    // Shows the main window and runs the event loop until it closes.
    virtual int run() = 0;
    // Closes every window, which ends run(). Window thread only.
    virtual void quit() = 0;

    // Window operations, window thread only. `label` names a window; false when none is open
    // under it.
    // Opens a further window beside the main one; refused while its label is in use.
    virtual Status open_window(WindowSettings settings) = 0;
    virtual bool close_window(std::string_view label) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual bool minimize_window(std::string_view label) = 0;
    // Maximizes and restores in turn; a window that can't be maximized goes full screen and back.
    virtual bool zoom_window(std::string_view label) = 0;
    // Starts moving the window with the pointer (the left button is down).
    virtual bool drag_window(std::string_view label) = 0;
};

}  // namespace lf::desktop
