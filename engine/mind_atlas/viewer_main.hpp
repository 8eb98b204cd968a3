#pragma once
// The `brain` command: options, the vault, then a saved page or the live server and window.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

namespace lf::atlas {

struct ViewerOptions {
    std::optional<std::string> vault;
    bool browser = false;
    bool static_page = false;
    bool bare = false;
    bool demo = false;
    bool hide_diary = false;
    bool no_open = false;
    std::optional<std::string> out;
    int port = 8765;
    std::optional<std::string> port_text;  // as given, when it wasn't a whole number
    std::optional<long> parent_pid;
};

// `args` are the arguments after the program path.
ViewerOptions parse_viewer_options(const std::vector<std::string>& args);

// The command's main operation; argv[0] is the program path.
int viewer_main(int argc, char** argv);

// ---- start-up helpers (viewer_start.cpp) ----

// Asks viewers on port..port+9 to quit; logs what it finds.
void stop_other_copies(int port);
// Ends the viewer (status 0) once the process `pid` has ended; checks every 2 seconds.
void close_with(long pid);
bool pid_alive(long pid);
// Opens an address with the system opener, falling back to the default browser.
void open_url(const std::string& url);
// A Chromium-family browser for the app-mode window, if one is installed.
std::optional<std::filesystem::path> find_app_browser(const Environment& env);
// The arguments that start `browser` as an app window on `address`.
std::vector<std::string> app_browser_argv(const std::string& browser, const std::string& address,
                                          const std::string& profile);
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS with the autoplay policy added unless one is there.
std::string with_autoplay_argument(const std::string& existing);
// A file's address for the browser.
std::string file_url(const std::filesystem::path& path);

// The window, else a Chromium-family browser in app mode, else the default browser; returns
// when the user is done.
void open_window(const std::string& address, const std::string& title);

// Ctrl+C and the terminal's end: the main thread waits here until one comes (or stop is asked).
void install_interrupt_handler();
void wait_until_interrupted();
void request_stop();

}  // namespace lf::atlas
