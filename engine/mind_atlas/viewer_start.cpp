// Start-up helpers: older copies, the parent process, opening addresses, the browser
// fallbacks and waiting for Ctrl+C.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "atlas_log.hpp"
#include "brain.hpp"
#include "engine_env.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "regex.hpp"
#include "server.hpp"
#include "text.hpp"
#include "viewer_main.hpp"
#include "viewer_window.hpp"

namespace lf::atlas {

namespace fs = std::filesystem;

void stop_other_copies(int port) {
    for (int p = port; p <= port + 9; ++p) {
        std::string base = "http://127.0.0.1:" + std::to_string(p);
        HttpResponse res;
        {
            // A client of its own per request, closed at once: this side then closes first, so
            // the old copy's port isn't left waiting in TIME_WAIT.
            HttpClient client;
            HttpRequest req;
            req.url = base + "/version";
            req.timeout = std::chrono::seconds(1);
            req.follow_redirects = false;
            // The body is only trimmed and put in the log line, so 4096 bytes is plenty.
            req.max_body = 4096;
            auto r = client.send(req);
            // With no answer at all, such as a refused connection or a timeout, nothing listens on
            // that port, so it is skipped.
            if (!std::holds_alternative<HttpResponse>(r)) continue;
            res = std::get<HttpResponse>(r);
        }
        // Something answers but refuses /version, so it can't be asked to quit; the message tells
        // the user this run moves to another port.
        if (res.status >= 400) {
            log_line("An old copy of Mind Atlas is still running on port " + std::to_string(p) +
                     ". Close its window, or end its process in Task Manager. This one will use a different port.");
            continue;
        }
        if (res.status < 200 || res.status >= 300) continue;
        log_line("Closing an older Mind Atlas (v" + std::string(trim_ascii(res.body)) +
                 ") that was still running on port " + std::to_string(p) + "...");
        {
            HttpClient client;
            HttpRequest req;
            req.url = base + "/quit";
            req.timeout = std::chrono::seconds(2);
            req.follow_redirects = false;
            // The quit request carries this header, and its reply is ignored.
            req.headers.push_back({"X-Mind-Atlas", "quit"});
            (void)client.send(req);
        }
        // Gives the old copy a second to let go of its port before the next port is probed.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// Signal 0 only checks that the process exists. EPERM means it exists but can't be signalled by
// this user, so it still counts as alive. Zero and negative ids are refused first, because kill
// treats them as process groups.
bool pid_alive(long pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

// Starts a detached thread that checks the process every 2 seconds and ends this whole process
// with status 0 once it is gone; nothing else stops the thread.
void close_with(long pid) {
    std::thread([pid] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            if (!pid_alive(pid)) {
                log_line("Obsidian closed, so Mind Atlas is closing too.");
                quit_process(0);
            }
        }
    }).detach();
}

std::string file_url(const fs::path& path) {
    std::string out = "file://";
    for (const std::string& seg : split(path.generic_string(), '/')) {
        if (seg.empty()) continue;
        out += "/" + percent_encode(seg);
    }
    return out;
}

void open_url(const std::string& url) {
    Environment env = engine::system_env();
#ifdef __APPLE__
    const std::vector<std::vector<std::string>> openers = {{"open", url}};
#else
    const std::vector<std::vector<std::string>> openers = {
        {"xdg-open", url}, {"sensible-browser", url}, {"x-www-browser", url}};
#endif
    // Each opener must be found on PATH and spawn successfully; the first that does wins. If none
    // does, the address is only logged, for the user to open by hand.
    for (const auto& argv : openers) {
        auto found = find_on_path(argv[0], env);
        if (!found) continue;
        std::vector<std::string> cmd = argv;
        // Runs the resolved full path rather than the bare name.
        cmd[0] = found->string();
        if (spawn_detached(cmd, env)) return;
    }
    log_line("Open " + url + " in your browser.");
}

std::optional<fs::path> find_app_browser(const Environment& env) {
    for (const char* name : {"msedge", "chrome", "chromium", "brave", "google-chrome", "google-chrome-stable",
                             "chromium-browser", "microsoft-edge", "microsoft-edge-stable", "brave-browser"})
        if (auto p = find_on_path(name, env)) return p;
#ifdef __APPLE__
    std::vector<fs::path> roots = {"/Applications"};
    if (auto h = home_folder()) roots.push_back(*h / "Applications");
    for (const char* app : {"Google Chrome", "Microsoft Edge", "Brave Browser", "Chromium"})
        for (const auto& root : roots) {
            fs::path exe = root / (std::string(app) + ".app") / "Contents" / "MacOS" / app;
            if (is_file(exe)) return exe;
        }
#endif
#ifdef _WIN32
    for (const char* rel : {"Microsoft\\Edge\\Application\\msedge.exe", "Google\\Chrome\\Application\\chrome.exe",
                            "BraveSoftware\\Brave-Browser\\Application\\brave.exe"})
        for (const char* var : {"PROGRAMFILES(X86)", "PROGRAMFILES", "LOCALAPPDATA"}) {
            auto it = env.find(var);
            if (it == env.end() || it->second.empty()) continue;
            fs::path exe = fs::path(it->second) / rel;
            if (is_file(exe)) return exe;
        }
#endif
    return std::nullopt;
}

std::vector<std::string> app_browser_argv(const std::string& browser, const std::string& address,
                                          const std::string& profile) {
    // The --user-data-dir profile keeps this window apart from the user's normal browser session;
    // the query tags the address, as ?app=webview does for the desktop window.
    return {browser,
            "--app=" + address + "?app=edge",
            "--window-size=1280,820",
            "--autoplay-policy=no-user-gesture-required",
            "--user-data-dir=" + profile,
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-features=Translate"};
}

// If any --autoplay-policy is already present, the string comes back unchanged. An empty string
// yields the switch alone; anything else gets it appended after a space.
std::string with_autoplay_argument(const std::string& existing) {
    if (existing.find("--autoplay-policy") != std::string::npos) return existing;
    std::string arg = "--autoplay-policy=no-user-gesture-required";
    return existing.empty() ? arg : existing + " " + arg;
}

ExternalKind classify_external(const std::string& url) {
    // Built once, and accepts only http or https addresses with no whitespace, quotes or angle
    // brackets after the scheme.
    static const Regex web("^https?://[^\\s\"'<>]+$");
    // The app-scheme prefix is checked first, and the rest of such an address is not examined.
    if (starts_with(url, "obsidian://")) return ExternalKind::obsidian;
    if (web.full_match(url)) return ExternalKind::web;
    return ExternalKind::ignore;
}

// ---- interrupts ----

namespace {

// A self-pipe: the signal handler only writes one byte to g_pipe[1], and a thread blocked on
// g_pipe[0] does the real work, because locking a mutex or notifying is not allowed inside a
// signal handler.
int g_pipe[2] = {-1, -1};
std::mutex g_stop_mu;
std::condition_variable g_stop_cv;
bool g_stop = false;

void on_signal(int) {
    char c = 1;
    ssize_t ignored = ::write(g_pipe[1], &c, 1);
    (void)ignored;
}

}  // namespace

// The flag is set under the lock before notifying, so a waiter can't miss it. The desktop window
// is then asked to close as well.
void request_stop() {
    {
        std::lock_guard<std::mutex> g(g_stop_mu);
        g_stop = true;
    }
    g_stop_cv.notify_all();
    close_main_window_async();
}

void install_interrupt_handler() {
    // Runs once: a second call returns as soon as the pipe exists, and if pipe() fails no handler
    // is installed.
    if (g_pipe[0] >= 0 || ::pipe(g_pipe) != 0) return;
    // A handler rather than a blocked mask: programs started from here get the default again.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls cut short by these signals resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    std::thread([] {
        char c;
        // Retries only reads interrupted by a signal. The first byte, end of file or any other
        // error all fall through to request_stop, and the thread then ends.
        while (::read(g_pipe[0], &c, 1) < 0 && errno == EINTR) {}
        request_stop();
    }).detach();
}

void wait_until_interrupted() {
    std::unique_lock<std::mutex> lk(g_stop_mu);
    // The predicate guards against spurious wakeups and returns at once if a stop was already
    // requested.
    g_stop_cv.wait(lk, [] { return g_stop; });
}

// ---- showing the page ----

void open_window(const std::string& address, const std::string& title) {
    // Falls back in order: the desktop window, then an app-mode browser with a throwaway profile,
    // then the system's default opener.
    if (desktop_window_available()) {
        Status st = run_main_window(address, title);
        if (st) return;
        log_line("(Mac-style window didn't start: " + st.error() + ". Using an app window instead.)");
    }
    Environment env = engine::system_env();
    if (auto browser = find_app_browser(env)) {
        // mkdtemp fills in the trailing XXXXXX in place, so it needs a writable, NUL-terminated
        // buffer rather than the string itself.
        std::string tmpl = (fs::temp_directory_path() / "mind-atlas-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data())) {
            fs::path profile(buf.data());
            RunOptions ro;
            ro.env = env;
            ro.capture_output = false;
            auto started = std::chrono::steady_clock::now();
            auto run = run_process(app_browser_argv(browser->string(), address, profile.string()), ro);
            if (run) {
                // If run_process returned within 5 seconds, this waits for Ctrl+C before removing
                // the profile. If it took longer, the profile is removed and the function returns
                // at once.
                if (std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
                    log_line("The window opened in your browser. Press Ctrl+C here when you're done.");
                    wait_until_interrupted();
                }
                std::error_code ec;
                // The error_code overload keeps a failed delete from throwing.
                fs::remove_all(profile, ec);
                return;
            }
            std::error_code ec;
            fs::remove_all(profile, ec);
        }
    }
    open_url(address);
    log_line("Opened in your browser. Press Ctrl+C here when you're done.");
    wait_until_interrupted();
}

}  // namespace lf::atlas
