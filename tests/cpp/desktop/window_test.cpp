// The GTK window layer for real, under a private Xvfb: a page served from memory runs checks
// against the bridge, the content policy and the window's limits, and reports back through the
// bridge itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <httplib.h>

#include "desktop.hpp"
#include "page_files.hpp"
#include "task_pool.hpp"

namespace lf::desktop {
namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'";

constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title><script src="probe.js"></script></head>
<body><p id="p">probe</p></body></html>)HTML";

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

class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 3);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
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

TEST(DesktopWindow, BridgePolicyAndLimitsHoldInTheRealWebView) {
    // A server the page could reach if the policy let it.
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content("reached", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    AppSettings settings;
    settings.name = "Probe";
    settings.identifier = "app.lumenfold.probe";
    settings.window.title = "Probe";
    settings.window.width = 300;
    settings.window.height = 200;
    settings.window.resizable = false;
    settings.content_policy = kPolicy;
    settings.window.start_page = "index.html#" + std::to_string(port);
    settings.pages = [](std::string_view file) -> std::optional<PageFile> {
        if (file == "index.html") return PageFile{kIndex, content_type_for(file)};
        if (file == "probe.js") return PageFile{kProbe, content_type_for(file)};
        return std::nullopt;
    };

    App* app_ptr = nullptr;
    std::unique_ptr<TaskPool> pool;
    std::optional<json> report;
    auto app = App::create(settings, [&](const std::string& name, const json& args, Reply reply) {
        if (name == "echo") return reply(args);
        if (name == "fail") return reply(fail("Couldn't write /v/main.js: No space left on device"));
        if (name == "slow") {
            pool->submit<Result<json>>(
                [&]() -> Result<json> {
                    for (int n = 1; n <= 3; ++n) app_ptr->emit("tick", json{{"n", n}});
                    return json("slow done");
                },
                std::move(reply));
            return;
        }
        if (name == "report") {
            report = args;
            reply(json(nullptr));
            app_ptr->quit();
            return;
        }
        reply(fail("unknown command `" + name + "`"));
    });
    ASSERT_TRUE(app) << app.error();
    app_ptr = app->get();
    pool = std::make_unique<TaskPool>(2, [&](std::function<void()> t) { return app_ptr->post(std::move(t)); });
    // A page that never reports must not hang the test.
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && app_ptr->post([] {}); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        app_ptr->post([&] { app_ptr->quit(); });
    });
    (*app)->run();
    watchdog.join();
    server.stop();
    serving.join();
    EXPECT_FALSE((*app)->post([] {})) << "a closed window takes no more work";

    ASSERT_TRUE(report.has_value()) << "the page never reported";
    const json& r = *report;
    EXPECT_EQ(r["echo"], json::parse(R"({"ok":{"text":"é \"quoted\" <b>"}})"));
    EXPECT_EQ(r["failure"], json::parse(R"({"error":"Couldn't write /v/main.js: No space left on device","type":"string"})"));
    EXPECT_EQ(r["unknown"]["error"], "unknown command `Echo`");
    EXPECT_EQ(r["slow"], json::parse(R"({"ok":"slow done"})"));
    EXPECT_EQ(r["events"], json::parse("[1,2,3]")) << "events from a pool thread arrive in order, before the answer";
    EXPECT_EQ(r["messageDialog"]["error"], "This window may only open the folder picker.");
    EXPECT_EQ(r["fileDialog"]["error"], "This window may only open the folder picker.");
    EXPECT_EQ(r["fetchNetwork"], "blocked");
    EXPECT_EQ(r["inlineRan"], false);
    EXPECT_EQ(r["popup"], "refused");
    EXPECT_EQ(r["missingFile"], "refused");
}

}  // namespace
}  // namespace lf::desktop
