// Application folder, engine data folder, child environment and the message box.
#include "engine_env.hpp"

#include <cstdio>
#include <stdexcept>
#include <fcntl.h>

#include "files.hpp"
#include "paths.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace lf::engine {

namespace fs = std::filesystem;

// A non-empty LUMENFOLD_HOME always wins. On Windows, with neither APPDATA nor a home folder, base
// stays empty and the result is the relative path kAppId. Elsewhere a failed roaming_folder
// throws.
fs::path home() {
    if (auto v = env_var("LUMENFOLD_HOME"); v && !v->empty()) return fs::path(*v);
#ifdef _WIN32
    fs::path base;
    if (auto a = env_var("APPDATA"); a && !a->empty()) base = fs::path(*a);
    else if (auto h = home_folder()) base = *h / "AppData" / "Roaming";
    return base / kAppId;
#else
    // roaming_folder(): ~/Library/Application Support on macOS, XDG_CONFIG_HOME or ~/.config here.
    auto root = roaming_folder();
    if (!root) throw std::runtime_error("Couldn't find the home folder: " + root.error());
    return *root / kAppId;
#endif
}

// Creates the folder on every call; a failure throws with create_folders' message.
fs::path data_dir() {
    fs::path dir = home() / "engine-data";
    Status st = create_folders(dir);
    if (!st) throw std::runtime_error(st.error());
    return dir;
}

// On Linux the current environment goes through child_environment; on other platforms it is
// returned unchanged.
Environment system_env() {
#ifdef __linux__
    return child_environment(current_environment());
#else
    return current_environment();
#endif
}

namespace {

// Writes to stderr if descriptor 2 is open, else to stdout if descriptor 1 is, else nowhere.
void fallback_line(const std::string& title, const std::string& text) {
    std::string line = title + ": " + text + "\n";
    if (::fcntl(2, F_GETFD) != -1) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } else if (::fcntl(1, F_GETFD) != -1) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace

// Tries to show a message box. Any exception is swallowed, and if no box was shown the message is
// written as one line to stderr or stdout.
void alert(const std::string& title, const std::string& text) {
    try {
#ifdef _WIN32
        std::wstring wt = fs::path(path_from_utf8(title)).wstring();
        std::wstring wx = fs::path(path_from_utf8(text)).wstring();
        if (MessageBoxW(nullptr, wx.c_str(), wt.c_str(), MB_OK | MB_ICONINFORMATION) != 0) return;
#else
        Environment env = system_env();
        RunOptions opts;
        opts.env = env;
        opts.capture_output = false;
        opts.timeout = std::chrono::seconds(600);
#ifdef __APPLE__
        if (run_process(osascript_alert_argv(title, text), opts)) return;
#else
        // Candidates are tried in the order unix_alert_commands gives; any not found on PATH are
        // skipped.
        for (const auto& argv : unix_alert_commands(title, text)) {
            auto found = find_on_path(argv[0], env);
            if (!found) continue;
            std::vector<std::string> cmd = argv;
            cmd[0] = found->string();
            if (run_process(cmd, opts)) return;  // a tool that can't start: try the next
        }
#endif
#endif
    } catch (...) {}
    fallback_line(title, text);
}

}  // namespace lf::engine
