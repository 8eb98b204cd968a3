// Whole runs of `LumenfoldEngine brain`: the live server against a vault changing on disk,
// a second viewer taking over, the parent process, and the saved page.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "json.hpp"
#include "process.hpp"
#include "free_ports.hpp"
#include "test_support.hpp"

using namespace lf;
namespace fs = std::filesystem;

namespace {

// Both paths come from the build as compile-time definitions.
fs::path engine() { return LF_ENGINE_PATH; }
fs::path fixtures() { return LF_FIXTURES_PATH; }

using test::free_port;

// Each test gets a copy of the school vault, its own home folder, and an empty folder to use as
// PATH. Every pid it starts is killed in TearDown if it is still alive.
class Run : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path vault = dir / "vault";
    fs::path home = dir / "home";
    std::vector<long> pids;

    void SetUp() override {
        fs::copy(fixtures() / "vaults" / "school", vault, fs::copy_options::recursive);
        fs::create_directories(home);
        fs::create_directories(dir / "nopath");
    }
    void TearDown() override {
        for (long pid : pids)
            if (process_alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // The app name picks the data folder, so two viewers in one test keep apart their data and
    // logs. With PATH pointing at an empty folder and both display variables removed, no helper
    // program or window can start.
    Environment env(const std::string& app = "lf") const {
        Environment e = current_environment();
        e["HOME"] = home.string();
        e["XDG_CONFIG_HOME"] = (home / ".config").string();
        e["LUMENFOLD_HOME"] = (home / app).string();
        e["PATH"] = (dir / "nopath").string();  // no dialog tools, no browser
        e.erase("DISPLAY");
        e.erase("WAYLAND_DISPLAY");
        return e;
    }
    // Without a terminal the viewer writes its log into its own data folder.
    fs::path log_file(const std::string& app = "lf") const { return home / app / "engine-data" / "mind_atlas.log"; }
    // Empty until the viewer has written its log file.
    std::string log(const std::string& app = "lf") const {
        return fs::exists(log_file(app)) ? test::read_file(log_file(app)) : "";
    }
    long start(std::vector<std::string> args, const std::string& app = "lf") {
        // The engine path and the word brain go in front of the test's arguments. The test's own
        // pid is added as --parent-pid unless the caller gave one.
        args.insert(args.begin(), {engine().string(), "brain"});
        // A test that dies half-way takes its viewers with it.
        if (std::find(args.begin(), args.end(), "--parent-pid") == args.end())
            args.insert(args.end(), {"--parent-pid", std::to_string(::getpid())});
        // Output goes to <app>.out. The pid is recorded so TearDown can kill it.
        auto pid = spawn_detached(args, env(app), dir / (app + ".out"));
        EXPECT_TRUE(pid) << (pid ? "" : pid.error());
        pids.push_back(*pid);
        return *pid;
    }
    // A 1-second connect timeout. Any failure or non-200 answer gives an empty string.
    static std::string version(int port) {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(1, 0);
        auto r = c.Get("/version");
        return r && r->status == 200 ? r->body : "";
    }
    // Checks every 50 ms: 20 s is 400 checks. Returns false when time runs out.
    static bool wait_for(const std::function<bool()>& ok, int seconds = 20) {
        for (int k = 0; k < seconds * 20; ++k) {
            if (ok()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// Reads the event stream on a thread of its own and collects the data lines.
class Stream {
public:
    // The event stream is read on a thread of its own. Each chunk is added to text_ under mu_, and
    // returning false from the receiver ends the request once stop_ is set.
    explicit Stream(int port) : client_("127.0.0.1", port) {
        client_.set_read_timeout(20, 0);  // longer than the 15-second ping
        thread_ = std::thread([this] {
            client_.Get("/events", [this](const char* d, size_t n) {
                std::lock_guard<std::mutex> g(mu_);
                text_.append(d, n);
                return !stop_;
            });
        });
    }
    // stop_ ends the request at the next chunk. client_.stop() breaks a read that is waiting for
    // data, so the join can't hang.
    ~Stream() {
        stop_ = true;
        client_.stop();
        thread_.join();
    }
    // The server opens every stream with ": connected" and a blank line.
    bool connected() {
        std::lock_guard<std::mutex> g(mu_);
        return text_.rfind(": connected\n\n", 0) == 0;
    }
    // The next event of this kind not yet taken.
    std::optional<json> take(const std::string& kind) {
        // Walks the complete "data: …" events in order and returns the first of this kind that
        // starts at or after taken_. An event cut off at the end waits for the next call.
        std::lock_guard<std::mutex> g(mu_);
        std::size_t pos = 0;
        while ((pos = text_.find("data: ", pos)) != std::string::npos) {
            std::size_t end = text_.find("\n\n", pos);
            if (end == std::string::npos) break;
            json ev = json::parse(text_.substr(pos + 6, end - pos - 6));
            // Moving taken_ to this event's end means it is never returned twice. An event of
            // another kind that lies before it is never returned either.
            if (ev["kind"] == kind && pos >= taken_) {
                taken_ = end;
                return ev;
            }
            pos = end;
        }
        return std::nullopt;
    }

private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mu_;
    std::string text_;
    // Offset in text_ just past the last event returned.
    std::size_t taken_ = 0;
    std::atomic<bool> stop_{false};
};

std::string raw(int port, const std::string& request) {
    httplib::Client c("127.0.0.1", port);
    (void)c;
    // Raw bytes go straight to loopback, so headers such as a false Host or Content-Length are
    // sent as written.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "";
    timeval tv{2, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[512];
    // One read of up to 512 bytes, enough for the status line.
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    ::close(s);
    // "HTTP/1.1 " is 9 characters, so characters 9 to 11 hold the status code. A failed connect or
    // a reply of 12 bytes or fewer gives "".
    return n > 12 ? std::string(buf, static_cast<std::size_t>(n)).substr(9, 3) : "";
}

}  // namespace

TEST_F(Run, LiveViewerFollowsTheVault) {
    int port = free_port();
    long pid = start({vault.string(), "--no-open", "--port", std::to_string(port)});
    ASSERT_TRUE(wait_for([&] { return version(port) == "23"; })) << log();

    Stream events(port);
    ASSERT_TRUE(wait_for([&] { return events.connected(); }));

    // A new note linking to two known ones.
    test::write_file(vault / "Inbox" / "Enzymes.md", "[[Cells]] and [[Loose]]");
    // The vault holds indices 0 to 5, so the new note is 6. Each edge is listed as a pair of
    // indices.
    std::optional<json> created;
    ASSERT_TRUE(wait_for([&] { return (created = events.take("create")).has_value(); }));
    EXPECT_EQ((*created)["i"], 6);
    EXPECT_EQ((*created)["node"]["p"], "Inbox/Enzymes");
    EXPECT_EQ((*created)["add"], json::parse("[[2,6],[5,6]]"));
    EXPECT_EQ((*created)["group"], json({{"name", "Inbox"}, {"color", "#8b93a7"}}));

    // Edited: one link dropped, one added.
    auto t = fs::last_write_time(vault / "Inbox" / "Enzymes.md");
    test::write_file(vault / "Inbox" / "Enzymes.md", "[[Cells]] and [[Photosynthesis]]");
    // Moves the file's time 3 seconds ahead, so the edit shows as a newer file than the one first
    // seen.
    fs::last_write_time(vault / "Inbox" / "Enzymes.md", t + std::chrono::seconds(3));
    std::optional<json> edited;
    ASSERT_TRUE(wait_for([&] { return (edited = events.take("edit")).has_value(); }));
    EXPECT_EQ((*edited)["i"], 6);
    EXPECT_EQ((*edited)["add"], json::parse("[[3,6]]"));
    EXPECT_EQ((*edited)["rem"], json::parse("[[5,6]]"));

    // Deleted: its edges go with it.
    fs::remove(vault / "Inbox" / "Enzymes.md");
    // The edges removed are the ones the note had after the edit.
    std::optional<json> deleted;
    ASSERT_TRUE(wait_for([&] { return (deleted = events.take("delete")).has_value(); }));
    EXPECT_EQ(*deleted, json({{"kind", "delete"}, {"i", 6}, {"rem", json::parse("[[2,6],[3,6]]")}}));

    // The access rule and the body checks hold on the real program too.
    EXPECT_EQ(raw(port, "GET /version HTTP/1.1\r\nHost: attacker.example\r\n\r\n"), "403");
    // The body limit is checked from the header, before any body arrives (413). A content type
    // other than JSON is refused (415). A Host other than the local address gets 403.
    EXPECT_EQ(raw(port,
                  "POST /create HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: 999999999\r\n\r\n"),
              "413");
    EXPECT_EQ(raw(port,
                  "POST /create HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/html\r\n"
                  "Content-Length: 5\r\n\r\n"),
              "415");

    httplib::Client c("127.0.0.1", port);
    // /quit acts only with the X-Mind-Atlas header, and it answers with the version.
    auto quit = c.Get("/quit", httplib::Headers{{"X-Mind-Atlas", "quit"}});
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->body, "23");
    EXPECT_TRUE(wait_for([&] { return !process_alive(pid); }, 10));
    std::string text = log();
    EXPECT_NE(text.find("Live brain: http://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos);
    EXPECT_NE(text.find("6 notes, 5 links, 4 regions"), std::string::npos) << text;
    EXPECT_NE(text.find("  created: Enzymes (+2 links)"), std::string::npos) << text;
    EXPECT_NE(text.find("Mind Atlas was asked to close."), std::string::npos);
}

// Two app names keep the two viewers' logs apart. The second starts on the port the first holds.
TEST_F(Run, ASecondViewerAsksTheFirstToQuitAndTakesItsPort) {
    int port = free_port();
    long first = start({vault.string(), "--no-open", "--port", std::to_string(port)}, "first");
    ASSERT_TRUE(wait_for([&] { return version(port) == "23"; }));
    // An open page: its stream is cut by the old copy's side, as when a window is still open.
    Stream page(port);
    ASSERT_TRUE(wait_for([&] { return page.connected(); }));
    long second = start({vault.string(), "--no-open", "--port", std::to_string(port)}, "second");
    ASSERT_TRUE(wait_for([&] { return log("second").find("Live brain:") != std::string::npos; })) << log("second");
    // The first viewer must be gone within 5 s of the second taking over.
    EXPECT_TRUE(wait_for([&] { return !process_alive(first); }, 5));
    std::string text = log("second");
    EXPECT_NE(text.find("Closing an older Mind Atlas (v23) that was still running on port " + std::to_string(port)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Live brain: http://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos) << text;
    EXPECT_TRUE(process_alive(second));
    EXPECT_EQ(version(port), "23");
}

TEST_F(Run, ViewerEndsWhenItsParentHasEnded) {
    // The result is checked but used no further.
    auto gone = run_process({"/bin/true"});
    ASSERT_TRUE(gone);
    // A pid that surely ran and ended: a child we started and reaped.
    pid_t child = ::fork();
    // The child is reaped before its pid is used, so the viewer is watching a process that has
    // already ended.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    int port = free_port();
    long pid = start(
        {vault.string(), "--no-open", "--port", std::to_string(port), "--parent-pid", std::to_string(child)}, "lf");
    // The viewer notices within 15 s and says why it closed.
    EXPECT_TRUE(wait_for([&] { return !process_alive(pid); }, 15));
    EXPECT_NE(log().find("Obsidian closed, so Mind Atlas is closing too."), std::string::npos);
}

TEST_F(Run, InterruptStopsTheServerAndSaysClosed) {
    int port = free_port();
    long pid = start({vault.string(), "--no-open", "--port", std::to_string(port)});
    ASSERT_TRUE(wait_for([&] { return version(port) == "23"; }));
    ::kill(static_cast<pid_t>(pid), SIGINT);
    // SIGINT must end the process and leave "Closed." in the log.
    EXPECT_TRUE(wait_for([&] { return !process_alive(pid); }, 15));
    std::string text = log();
    EXPECT_NE(text.find("Closed."), std::string::npos) << text;
}

// A vault path that doesn't exist and no vault at all each end with status 1 and their own
// message.
TEST_F(Run, MissingVaultIsReportedAndEndsWithStatus1) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{(dir / "nowhere").string()},
         "Can't find the vault at " + (dir / "nowhere").string() + ". Open the Lumenfold app and pick it again."},
        {{}, "No vault is chosen yet. Open the Lumenfold app and pick your vault."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {engine().string(), "brain"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions o;
        o.env = env();
        o.cwd = dir.path();
        o.timeout = std::chrono::seconds(30);
        auto r = run_process(argv, o);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->exit_code, 1);
        // No terminal and no dialog tool: the message lands in the log as "title: text".
        EXPECT_NE(test::read_file(log_file()).find("Lumenfold: " + c.message), std::string::npos);
    }
}

// --static with --out writes the page only to the given path, and marks it as not live. The
// default saved page must not appear.
TEST_F(Run, StaticPageGoesWhereOutSays) {
    RunOptions o;
    o.env = env();
    o.timeout = std::chrono::seconds(30);
    auto r = run_process(
        {engine().string(), "brain", vault.string(), "--out", (dir / "page.html").string(), "--static", "--no-open"},
        o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 0);
    std::string page = test::read_file(dir / "page.html");
    EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(page.find("\"live\":false"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "lf" / "engine-data" / "Mind Atlas.html"));

    // --bare leaves out the doctype. --demo and the texts object show up in the embedded data.
    auto bare = run_process({engine().string(), "brain", "--bare", "--demo", vault.string()}, o);
    ASSERT_TRUE(bare);
    std::string body = test::read_file(home / "lf" / "engine-data" / "Mind Atlas.html");
    EXPECT_EQ(body.find("<!doctype"), std::string::npos);
    EXPECT_NE(body.find("\"demo\":true"), std::string::npos);
    EXPECT_NE(body.find("\"texts\":{"), std::string::npos);
    // The log holds only the latest run.
    std::string log = test::read_file(log_file());
    // The second run rewrote the log, so the first run's "Saved:" line is gone.
    EXPECT_EQ(log.find("Saved: " + (dir / "page.html").string()), std::string::npos);
    EXPECT_NE(log.find("Saved: " + (home / "lf" / "engine-data" / "Mind Atlas.html").string()), std::string::npos);
}

TEST_F(Run, OnlyExactCommandWordsRun) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Only the exact lowercase word brain runs. Each case here exits with 64, prints nothing, and
    // creates no data folder.
    const Case cases[] = {
        {{"Brain"}, 64}, {{"BRAIN"}, 64}, {{vault.string()}, 64}, {{"--static"}, 64}, {{"sync"}, 64}, {{""}, 64},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {engine().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions o;
        o.env = env();
        o.timeout = std::chrono::seconds(30);
        auto r = run_process(argv, o);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->exit_code, c.status) << c.args[0];
        EXPECT_EQ(r->out, "");
        EXPECT_EQ(r->err, "");
    }
    EXPECT_FALSE(fs::exists(home / "lf"));  // nothing was set up for a non-command
}

namespace {

// The engine process whose command line names this folder (started under xvfb-run).
long engine_pid_for(const fs::path& marker) {
    // Only the numeric entries of /proc are processes.
    for (auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "cmdline", std::ios::binary);
        // cmdline holds the arguments separated by NULs. The first argument must be the engine,
        // and the vault path must appear somewhere after it. Returns 0 when no such process
        // exists.
        std::string cmd((std::istreambuf_iterator<char>(f)), {});
        if (cmd.rfind(engine().string(), 0) == 0 && cmd.find(marker.string()) != std::string::npos)
            return std::stol(name);
    }
    return 0;
}

}  // namespace

TEST_F(Run, DesktopWindowOpensUnderXvfbAndClosesOnInterrupt) {
    auto xvfb = find_on_path("xvfb-run");
    ASSERT_TRUE(xvfb) << "xvfb-run is part of the build machine's packages";
    int port = free_port();
    Environment e = env();
    // xvfb-run and the window need the usual system folders on PATH.
    e["PATH"] = "/usr/bin:/bin";
    // -a picks a free display number. The screen is 1400 × 900 at 24 bits. The pid returned is
    // xvfb-run's, not the engine's.
    auto pid =
        spawn_detached({xvfb->string(), "-a", "-s", "-screen 0 1400x900x24", engine().string(), "brain", vault.string(),
                        "--port", std::to_string(port), "--parent-pid", std::to_string(::getpid())},
                       e, dir / "xvfb.out");
    ASSERT_TRUE(pid);
    pids.push_back(*pid);
    ASSERT_TRUE(wait_for([&] { return version(port) == "23"; }, 30)) << log();
    long viewer = 0;
    // The engine's own pid is found through /proc, so the interrupt reaches it directly.
    ASSERT_TRUE(wait_for([&] { return (viewer = engine_pid_for(vault)) != 0; }));
    pids.push_back(viewer);
    // Give the window time to load its page before asking it to close.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The log must show the window opening, with no report of it failing to start.
    std::string text = log();
    EXPECT_NE(text.find("Opening the window. Close it to stop."), std::string::npos) << text;
    EXPECT_EQ(text.find("didn't start"), std::string::npos) << text;
    ::kill(static_cast<pid_t>(viewer), SIGINT);
    EXPECT_TRUE(wait_for([&] { return !process_alive(viewer); }, 20));
    // After the engine closes, xvfb-run itself must end within 20 s, which takes its X server down
    // with it.
    EXPECT_NE(log().find("Closed."), std::string::npos) << log();
    // xvfb-run ends its X server once the engine is gone; killed before that, it would leave
    // the server behind.
    EXPECT_TRUE(wait_for([&] { return !process_alive(*pid); }, 20));
}
