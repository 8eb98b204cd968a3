// The GTK window layer for real, under a private Xvfb: a page served from memory runs checks
// against the bridge, the content policy and the window's limits, and reports back through the
// bridge itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <httplib.h>

#include "desktop.hpp"
#include "page_files.hpp"
#include "task_pool.hpp"

namespace lf::desktop {
namespace {

// Policy given to the window. connect-src 'none' is why the probe's fetch to the loopback server
// must come back "blocked". script-src 'self' with no 'unsafe-inline' is why the inserted inline
// script must not run.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'";

// Start page. It loads probe.js from its own origin, which the policy allows, so the probe runs
// while inline scripts stay blocked.
constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title><script src="probe.js"></script></head>
<body><p id="p">probe</p></body></html>)HTML";

// Runs every check in turn. settle turns each promise into {ok} or {error, type}, so one rejection
// does not stop the rest. The test server's port comes from the URL hash. Ticks are collected by
// the listener and copied only after the slow call resolves. The whole result goes back through
// the 'report' command.
constexpr std::string_view kProbe = R"JS(
(async () => {
  const host = window.__lumenfoldHost;
  const r = {};
  const events = [];
  host.listen('tick', (p) => events.push(p.n));
  const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e, type: typeof e }));
  r.echo = await settle(host.invoke('echo', { text: 'é "quoted" <b>' }));
  r.failure = await settle(host.invoke('fail', {}));
  r.unknown = await settle(host.invoke('Echo', {}));
  r.slow = await settle(host.invoke('slow', {}));
  r.events = events.slice();
  r.messageDialog = await settle(host.dialog({ type: 'message', directory: true, title: 'x' }));
  r.fileDialog = await settle(host.dialog({ type: 'open', directory: false }));
  r.fetchNetwork = await fetch('http://127.0.0.1:' + location.hash.slice(1) + '/').then((x) => x.text(), () => 'blocked');
  const s = document.createElement('script');
  s.textContent = 'window.inlineRan = true;';
  document.head.append(s);
  r.inlineRan = window.inlineRan === true;
  r.popup = window.open('lumenfold://app/index.html') === null ? 'refused' : 'opened';
  r.missingFile = await new Promise((resolve) => {
    const t = document.createElement('script');
    t.src = 'lumenfold://app/../../etc/passwd';
    t.onload = () => resolve('loaded');
    t.onerror = () => resolve('refused');
    document.head.append(t);
  });
  host.invoke('report', r);
})();
)JS";

// Starts a private X server in a child process and learns its display number from a pipe. If pipe,
// fork or exec fails, display_ stays empty, and every test checks for that before it makes a
// window.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        // On pipe failure pid_ stays -1, so the destructor kills nothing and the display stays
        // empty.
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // In the child, the pipe's write end becomes descriptor 3, the number handed to
            // -displayfd.
            dup2(fds[1], 3);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            // Reached only if exec fails. _exit skips the forked copy's atexit handlers and static
            // destructors, and its exit closes the child's write end.
            _exit(127);
        }
        // The parent drops its own write end so that the read loop sees end of file if the child
        // dies without writing; otherwise the loop would block forever.
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // For example "99\n" read from the pipe gives ":99"; no digits leaves the display empty.
        if (!number.empty()) display_ = ":" + number;
    }
    // SIGTERM, then waitpid, so the server is gone and reaped before the process ends.
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// One Xvfb for the whole process: the toolkit opens its display once.
const std::string& shared_display() {
    // A function-local static is built once, so every test shares one server, and it is stopped
    // during static destruction at exit.
    static Xvfb xvfb;
    // Sets the environment once. WAYLAND_DISPLAY is removed so the toolkit uses the Xvfb display.
    // If the server did not start, nothing is changed.
    static const bool set = [] {
        if (!xvfb.display().empty()) {
            setenv("DISPLAY", xvfb.display().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
        }
        return true;
    }();
    (void)set;
    return xvfb.display();
}

// Runs `app` until it closes, checking `done` on the window thread; a page that never gets
// there must not hang the test.
void run_until(App& app, const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    // Set only after run returns; it ends the watchdog's loop early.
    std::atomic<bool> over{false};
    std::thread watchdog([&] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!over && std::chrono::steady_clock::now() < end) {
            // The check is posted rather than called, so done() runs on the window thread next to
            // the command handlers and reads their state without a lock. A false return means the
            // app takes no more work, so the watchdog stops.
            if (!app.post([&] {
                    if (done()) app.quit();
                }))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Reached when the limit passes or the app has stopped; it asks the window thread to quit.
        app.post([&] { app.quit(); });
    });
    app.run();
    // join must come after run returns: the watchdog holds references to app, done and over.
    over = true;
    watchdog.join();
}

TEST(DesktopWindow, BridgePolicyAndLimitsHoldInTheRealWebView) {
    // A server the page could reach if the policy let it.
    httplib::Server server;
    // The CORS header would let the page read "reached" if the fetch got through, so a "blocked"
    // result can only come from the content policy.
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content("reached", "text/plain");
    });
    // The server binds any free loopback port; the number reaches the page through start_page's
    // hash.
    const int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks this thread until server.stop().
    std::thread serving([&] { server.listen_after_bind(); });

    // Called before App::create so that DISPLAY is set when the toolkit opens it.
    ASSERT_FALSE(shared_display().empty()) << "Xvfb did not start";

    AppSettings settings;
    settings.name = "Probe";
    settings.identifier = "app.lumenfold.probe";
    settings.window.title = "Probe";
    settings.window.width = 300;
    settings.window.height = 200;
    settings.window.resizable = false;
    // With the folder picker enabled, any other dialog, even a 'message' type with directory set,
    // is refused with the message checked below.
    settings.window.folder_picker = true;
    settings.content_policy = kPolicy;
    // For example, port 40123 gives "index.html#40123", and the probe's location.hash.slice(1)
    // yields "40123".
    settings.window.start_page = "index.html#" + std::to_string(port);
    // Only these two files exist. Any other name gives nullopt, and the probe's ../../etc/passwd
    // script is expected to fail to load.
    settings.pages = [](std::string_view file) -> std::optional<PageFile> {
        if (file == "index.html") return PageFile{kIndex, content_type_for(file)};
        if (file == "probe.js") return PageFile{kProbe, content_type_for(file)};
        return std::nullopt;
    };

    // The command handlers are added before the App exists, so they capture this pointer by
    // reference and it is filled in after create.
    App* app_ptr = nullptr;
    // Made after the App because its poster posts onto that App's window thread.
    std::unique_ptr<TaskPool> pool;
    std::optional<json> report;
    CommandSet& commands = settings.window.commands;
    // echo replies with its arguments unchanged, testing that non-ASCII text, quotes and angle
    // brackets survive the trip.
    ASSERT_TRUE(commands.add({"echo", [](App&, const json& args, Reply reply) { reply(args); }}));
    ASSERT_TRUE(commands.add({"fail", [](App&, const json&, Reply reply) {
                                  // A failure reply reaches the page as a rejected promise whose
                                  // reason is a plain string.
                                  reply(fail("Couldn't write /v/main.js: No space left on device"));
                              }}));
    // The handler returns at once and hands reply to the pool. The pool thread emits three ticks,
    // and the pool later posts the reply back to the window thread. The page must see ticks 1, 2,
    // 3 before "slow done".
    ASSERT_TRUE(commands.add({"slow", [&](App&, const json&, Reply reply) {
                                  pool->submit<Result<json>>(
                                      [&]() -> Result<json> {
                                          for (int n = 1; n <= 3; ++n) app_ptr->emit("tick", json{{"n", n}});
                                          return json("slow done");
                                      },
                                      std::move(reply));
                              }}));
    // Storing the report and quitting ends run; the watchdog then sees post fail and stops.
    ASSERT_TRUE(commands.add({"report", [&](App& app, const json& args, Reply reply) {
                                  report = args;
                                  reply(json(nullptr));
                                  app.quit();
                              }}));
    auto app = App::create(settings);
    ASSERT_TRUE(app) << app.error();
    app_ptr = app->get();
    // The poster returns post's result, so the pool can tell when the window no longer takes work.
    pool = std::make_unique<TaskPool>(2, [&](std::function<void()> t) { return app_ptr->post(std::move(t)); });
    // A page that never reports must not hang the test.
    std::thread watchdog([&] {
        // Posts an empty task every 100 ms, up to 600 times (about 60 s). It stops early once post
        // returns false, then asks for a quit in case the page never reported.
        for (int i = 0; i < 600 && app_ptr->post([] {}); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        app_ptr->post([&] { app_ptr->quit(); });
    });
    (*app)->run();
    // Joined before the server stops so the watchdog never outlives app_ptr.
    watchdog.join();
    server.stop();
    serving.join();
    EXPECT_FALSE((*app)->post([] {})) << "a closed window takes no more work";

    ASSERT_TRUE(report.has_value()) << "the page never reported";
    const json& r = *report;
    EXPECT_EQ(r["echo"], json::parse(R"({"ok":{"text":"é \"quoted\" <b>"}})"));
    EXPECT_EQ(r["failure"],
              json::parse(R"({"error":"Couldn't write /v/main.js: No space left on device","type":"string"})"));
    // Command names are exact: 'Echo' differs from 'echo' only by case and is unknown.
    EXPECT_EQ(r["unknown"]["error"], "unknown command `Echo`");
    EXPECT_EQ(r["slow"], json::parse(R"({"ok":"slow done"})"));
    // Events emitted from the pool thread are posted ahead of the reply, which keeps both their
    // order and their place before the answer.
    EXPECT_EQ(r["events"], json::parse("[1,2,3]")) << "events from a pool thread arrive in order, before the answer";
    EXPECT_EQ(r["messageDialog"]["error"], "This window may only open the folder picker.");
    EXPECT_EQ(r["fileDialog"]["error"], "This window may only open the folder picker.");
    EXPECT_EQ(r["fetchNetwork"], "blocked");
    // The inline script was inserted but must not have run under the policy.
    EXPECT_EQ(r["inlineRan"], false);
    EXPECT_EQ(r["popup"], "refused");
    EXPECT_EQ(r["missingFile"], "refused");
}

// Process ids of this process's descendants whose short name is `name`.
std::vector<pid_t> descendants_named(const std::string& name) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> names;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            // Entries such as "self" parse to 0 and are skipped.
            const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
            if (pid <= 0) continue;
            std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
            std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The name sits between the first '(' and the last ')'; rfind copes with a name that
            // itself holds ')'.
            const auto open = stat.find('('), close = stat.rfind(')');
            // A process that ended between readdir and the read gives an empty stat and is
            // skipped. The size check keeps close + 4 inside the string.
            if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
            names[pid] = stat.substr(open + 1, close - open - 1);
            // For example, in "1234 (name) S 1200 ...", close + 2 is the state letter and close +
            // 4 starts "1200", the parent id.
            parent[pid] = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
        }
        closedir(proc);
    }
    std::vector<pid_t> found;
    std::set<pid_t> ours{getpid()};
    // Repeats full passes until one adds nothing, since the map is ordered by pid and a child can
    // come before its parent has joined the set.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent)
            if (ours.count(ppid) && ours.insert(pid).second) grew = true;
    }
    for (pid_t pid : ours)
        if (names[pid] == name) found.push_back(pid);
    return found;
}

constexpr std::string_view kCrashPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><script src="crash.js"></script></head><body>crash</body></html>)HTML";

// Calls 'loaded' for this page's load count, then 'wait', then reports both values.
constexpr std::string_view kCrashScript = R"JS(
(async () => {
  const host = window.__lumenfoldHost;
  const load = await host.invoke('loaded', {});
  const waited = await host.invoke('wait', {});
  host.invoke('report', { load, waited });
})();
)JS";

TEST(DesktopWindow, AnEndedWebProcessIsReloadedAndItsOldCallsAreNotAnsweredIntoTheNewPage) {
    ASSERT_FALSE(shared_display().empty()) << "Xvfb did not start";
    AppSettings settings;
    settings.name = "Crash";
    settings.identifier = "app.lumenfold.crash";
    settings.window.title = "Crash";
    settings.window.width = 260;
    settings.window.height = 118;
    settings.window.resizable = false;
    settings.window.start_page = "crash.html";
    settings.pages = [](std::string_view file) -> std::optional<PageFile> {
        if (file == "crash.html") return PageFile{kCrashPage, content_type_for(file)};
        if (file == "crash.js") return PageFile{kCrashScript, content_type_for(file)};
        return std::nullopt;
    };
    // Counts page loads through 'loaded': the first page gets 1, the reloaded one 2.
    int loads = 0;
    std::size_t killed = 0;
    // Keeps the first page's reply open across its process's death.
    Reply held;
    std::optional<json> report;
    CommandSet& commands = settings.window.commands;
    ASSERT_TRUE(commands.add({"loaded", [&](App&, const json&, Reply reply) { reply(json(++loads)); }}));
    ASSERT_TRUE(commands.add({"wait", [&](App&, const json&, Reply reply) {
                                  // On the first load, the reply is held and every descendant with
                                  // that short name is killed, forcing a reload.
                                  if (loads == 1) {
                                      // The first page's call stays open while its process is ended.
                                      held = std::move(reply);
                                      for (pid_t pid : descendants_named("WebKitWebProces")) {
                                          if (kill(pid, SIGKILL) == 0) ++killed;
                                      }
                                      return;
                                  }
                                  // The old answer comes late, just as the new page waits on the
                                  // same call number.
                                  if (held) held(json("stale"));
                                  reply(json("fresh"));
                              }}));
    ASSERT_TRUE(commands.add({"report", [&](App&, const json& args, Reply reply) {
                                  report = args;
                                  reply(json(nullptr));
                              }}));
    auto app = App::create(settings);
    ASSERT_TRUE(app) << app.error();
    // Stops as soon as the report has arrived, or after the default 60 s limit.
    run_until(**app, [&] { return report.has_value(); });

    ASSERT_GE(killed, 1u) << "no web process was found to end";
    ASSERT_TRUE(report.has_value()) << "the page did not come back after its process ended";
    // load 2 proves the page was reloaded; "fresh" proves the stale answer was dropped.
    EXPECT_EQ(*report, json::parse(R"({"load":2,"waited":"fresh"})"));
}

TEST(DesktopWindow, LoopbackPagesGetTheirBridgeObjectAndASecondWindow) {
    ASSERT_FALSE(shared_display().empty()) << "Xvfb did not start";
    httplib::Server server;
    server.Get("/main", [](const httplib::Request&, httplib::Response& res) {
        // The main page lists the probe's methods, tries a dialog and opens the mini window twice.
        // It then reports and navigates off loopback, which must reach on_leave.
        res.set_content(R"HTML(<!doctype html><meta charset="utf-8"><body>main<script>
(async () => {
  const probe = window.probe;
  const r = { methods: Object.keys(probe).sort() };
  r.dialog = await window.__lumenfoldHost.dialog({ type: 'open', directory: true }).then(() => 'opened', (e) => e);
  r.first = await probe.open_mini().then((v) => v, (e) => 'error: ' + e);
  r.second = await probe.open_mini().then((v) => v, (e) => 'error: ' + e);
  await probe.report(r);
  location.href = 'http://192.0.2.7/elsewhere';
})();
</script></body>)HTML",
                        "text/html");
    });
    // The mini page calls its own ready with its href and the type of open_mini. "undefined" shows
    // its probe object carries only that window's commands.
    server.Get("/mini", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"HTML(<!doctype html><meta charset="utf-8"><body>mini<script>
window.probe.ready(location.href, typeof window.probe.open_mini);
</script></body>)HTML",
                        "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::optional<json> report, mini;
    std::vector<std::string> left;
    AppSettings settings;
    settings.name = "Loop";
    settings.identifier = "app.lumenfold.loop";
    settings.window.title = "Loop";
    settings.window.frameless = true;
    settings.window.address = base + "/main";
    // Exposes the window's commands as methods of window.probe; the main page expects exactly
    // open_mini and report.
    settings.window.script_object = "probe";
    // Records each address the page leaves to; only the off-loopback navigation is expected.
    settings.window.on_leave = [&](const std::string& url) { left.push_back(url); };
    // Builds fresh settings on each call. ready declares argument names, so the mini page's
    // positional call ready(href, kind) arrives as {"href": ..., "kind": ...}.
    auto mini_settings = [&] {
        WindowSettings w;
        w.label = "mini";
        w.title = "Loop mini";
        w.width = 260;
        w.height = 118;
        w.resizable = false;
        w.always_on_top = true;
        w.address = base + "/mini";
        w.script_object = "probe";
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void and this lambda returns a value.
        EXPECT_TRUE(w.commands.add({"ready",
                                    [&](App&, const json& args, Reply reply) {
                                        mini = args;
                                        reply(json(true));
                                    },
                                    {"href", "kind"}}));
        return w;
    };
    CommandSet& commands = settings.window.commands;
    ASSERT_TRUE(commands.add({"open_mini", [&](App& app, const json&, Reply reply) {
                                  // The second call is refused because a window labelled "mini" is
                                  // already open; the error text is passed to the page.
                                  Status s = app.open_window(mini_settings());
                                  reply(s ? Result<json>(json(true)) : Result<json>(fail(s.error())));
                              }}));
    ASSERT_TRUE(commands.add({"report",
                              [&](App&, const json& args, Reply reply) {
                                  // report declares one parameter, so probe.report(r) arrives as
                                  // {"result": r}; a missing key gives null.
                                  report = args.value("result", json());
                                  reply(json(nullptr));
                              },
                              {"result"}}));
    auto app = App::create(settings);
    ASSERT_TRUE(app) << app.error();

    // Only this computer's own server: any other address is refused before a window is made.
    for (const char* address : {"http://example.com/", "https://127.0.0.1:8765/", "http://127.0.0.1.evil.test/",
                                "http://127.0.0.1:99999/", "file:///etc/passwd"}) {
        WindowSettings other;
        other.label = "other";
        other.address = address;
        Status s = (*app)->open_window(other);
        ASSERT_FALSE(s) << address;
        EXPECT_EQ(s.error(),
                  "A window only shows pages of this computer's own server, not " + std::string(address) + ".");
    }
    EXPECT_FALSE((*app)->has_window("other"));

    bool closed = false;
    bool gone = false;
    // Waits for the report, the mini page's ready call and the leave record. Then, on the window
    // thread, it closes "mini" and checks that "main" is still open.
    run_until(**app, [&] {
        if (!report || !mini || left.empty()) return false;
        closed = (*app)->close_window("mini");
        gone = !(*app)->has_window("mini") && (*app)->has_window("main");
        return true;
    });
    server.stop();
    serving.join();

    ASSERT_TRUE(report.has_value()) << "the main page never reported";
    EXPECT_EQ((*report)["methods"], json::parse(R"(["open_mini","report"])"));
    EXPECT_EQ((*report)["dialog"], "This window may not open dialogs.");
    EXPECT_EQ((*report)["first"], true);
    EXPECT_EQ((*report)["second"], "error: A window labelled \"mini\" is already open.");
    ASSERT_TRUE(mini.has_value()) << "the second window's page never called its own table";
    EXPECT_EQ(*mini, json({{"href", base + "/mini"}, {"kind", "undefined"}})) << "each window has its own commands";
    EXPECT_EQ(left, std::vector<std::string>{"http://192.0.2.7/elsewhere"});
    EXPECT_TRUE(closed);
    EXPECT_TRUE(gone) << "closing the second window leaves the main one";
}

}  // namespace
}  // namespace lf::desktop
