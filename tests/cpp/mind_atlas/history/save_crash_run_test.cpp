// The real viewer killed (SIGKILL) in the middle of a long run of saves: afterwards every note
// holds one of the texts it was given, whole, and the next run reads its history again.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "free_ports.hpp"
#include "json.hpp"
#include "process.hpp"
#include "test_support.hpp"

using namespace lf;
namespace fs = std::filesystem;

namespace {

bool wait_for(const std::function<bool()>& ok, int seconds = 60) {
    for (int k = 0; k < seconds * 20; ++k) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool answers(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(1, 0);
    auto r = c.Get("/version");
    return r && r->status == 200;
}

// About 300 KB, naming its note and round at both ends, so a cut or mixed text shows.
std::string text_for(int note, int round) {
    std::string head = "note " + std::to_string(note) + " round " + std::to_string(round) + "\n";
    std::string body;
    body.reserve(300000);
    while (body.size() < 300000) body += head;
    return head + body + "end of " + head;
}

struct Engine {
    Environment env;
    fs::path vault, out;
    int port = 0;
    std::optional<int64_t> pid;

    void start() {
        port = test::free_port();
        auto started = spawn_detached({LF_ENGINE_PATH, "brain", vault.string(), "--no-open", "--port",
                                       std::to_string(port), "--parent-pid", std::to_string(::getpid())},
                                      env, out);
        ASSERT_TRUE(started);
        pid = *started;
        ASSERT_TRUE(wait_for([&] { return answers(port); }));
    }
    void kill_now() {
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
        ASSERT_TRUE(wait_for([&] { return !process_alive(*pid); }, 20));
    }
};

}  // namespace

TEST(SaveCrash, EveryNoteHoldsAWholeTextAfterAKill) {
    test::TempDir dir;
    Engine e;
    e.vault = dir / "vault";
    e.out = dir / "out";
    fs::path home = dir / "home";
    fs::create_directories(e.vault / ".obsidian");
    fs::create_directories(home);
    constexpr int kNotes = 4;
    std::vector<std::set<std::string>> allowed(kNotes);
    for (int n = 0; n < kNotes; ++n) {
        std::string t = text_for(n, -1);
        test::write_file(e.vault / ("Note " + std::to_string(n) + ".md"), t);
        allowed[n].insert(t);
    }
    e.env = current_environment();
    e.env["HOME"] = home.string();
    e.env["XDG_CONFIG_HOME"] = (home / ".config").string();
    e.env["LUMENFOLD_HOME"] = (home / "lf").string();
    e.env.erase("DISPLAY");
    e.env.erase("WAYLAND_DISPLAY");

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        e.start();
        std::mutex mu;
        std::atomic<int> saved{0};
        std::atomic<bool> done{false};
        std::thread saver([&] {
            httplib::Client c("127.0.0.1", e.port);
            c.set_read_timeout(10, 0);
            for (int round = run * 100000;; ++round) {
                int n = round % kNotes;
                std::string t = text_for(n, round);
                {
                    std::lock_guard<std::mutex> g(mu);
                    allowed[n].insert(t);  // may be on disk once the request is sent
                }
                json body = {{"p", "Note " + std::to_string(n)}, {"text", t}};
                auto r = c.Post("/savenote", body.dump(), "application/json");
                if (!r) break;
                EXPECT_EQ(r->status, 200) << r->body;
                ++saved;
            }
            done = true;
        });
        // Killed at a moment of its own choosing, well into the run.
        ASSERT_TRUE(wait_for([&] { return saved >= 20 + 7 * run; }));
        e.kill_now();
        saver.join();
        EXPECT_TRUE(done);
        for (int n = 0; n < kNotes; ++n) {
            std::string now = test::read_file(e.vault / ("Note " + std::to_string(n) + ".md"));
            EXPECT_TRUE(allowed[n].count(now))
                << "note " << n << " holds " << now.size() << " bytes starting " << now.substr(0, 40);
        }
    }

    // The next run reads the history the killed ones left: every version's text is there.
    e.start();
    httplib::Client c("127.0.0.1", e.port);
    auto r = c.Get("/history?p=Note%200");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    json items = json::parse(r->body)["items"];
    EXPECT_FALSE(items.empty());
    for (const json& v : items) {
        auto t = c.Get(("/history?h=" + v["h"].get<std::string>()).c_str());
        ASSERT_TRUE(t);
        EXPECT_EQ(t->status, 200) << v.dump();
    }
    c.Get("/quit", httplib::Headers{{"X-Mind-Atlas", "quit"}});
    if (!wait_for([&] { return !process_alive(*e.pid); }, 10)) e.kill_now();
}
