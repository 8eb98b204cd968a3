// Whole runs of `LumenfoldEngine canvas` in their own processes, against the fake Canvas site
// running as a program of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "json.hpp"
#include "process.hpp"
#include "test_support.hpp"

namespace lf {
namespace {

namespace fs = std::filesystem;
using lf::test::read_file;
using lf::test::TempHome;
using lf::test::write_file;

// The build folder is LF_BUILD_DIR when that is set and not empty, and the compiled-in
// LF_CANVAS_BUILD_DIR otherwise. The engine and the fake_canvas program are both looked up under
// it.
fs::path build_dir() {
    const char* env = std::getenv("LF_BUILD_DIR");
    return env && *env ? fs::path(env) : fs::path(LF_CANVAS_BUILD_DIR);
}
fs::path engine() { return build_dir() / "LumenfoldEngine"; }
// The fixture root is chosen the same way from LF_FIXTURES, and "canvas" is appended to it.
fs::path fixtures() {
    const char* env = std::getenv("LF_FIXTURES");
    return (env && *env ? fs::path(env) : fs::path(LF_CANVAS_FIXTURES)) / "canvas";
}

// The lines of a text; a final line end does not start another line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // Examples: "a\nb\n" gives {"a","b"}, and "a\n\nb" gives {"a","","b"}. An empty text gives no
    // lines at all, so callers that take back() need output first.
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        out.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return out;
}

// The search resumes one byte past each hit, so overlapping hits count: "aaa" holds "aa" twice.
int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The fake Canvas site as a separate process.
class FakeSite {
public:
    // Starts fake_canvas with the fixture folder, a port file and a request log. It throws if the
    // process cannot be spawned.
    explicit FakeSite(const std::string& fixture, const fs::path& dir) {
        fs::path port_file = dir / "port";
        request_log_ = dir / "requests.jsonl";
        auto pid = spawn_detached({(build_dir() / "fake_canvas" / "fake_canvas").string(),
                                   (fixtures() / fixture).string(), port_file.string(), request_log_.string()});
        if (!pid) throw std::runtime_error(pid.error());
        pid_ = *pid;
        // Waits for the site to be listening (its port file), however busy the machine is; only a
        // site that died, or one silent for a minute, ends the wait.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!fs::exists(port_file)) {
            int status = 0;
            // With WNOHANG, waitpid returns the child's id only once the child has exited. This
            // catches a site that died while starting, without blocking on one that is still
            // running.
            const bool died = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == static_cast<pid_t>(pid_);
            if (died || std::chrono::steady_clock::now() > give_up)
                throw std::runtime_error("the fake Canvas site did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The port file's text is the listening port. It is read only after the file exists.
        port_ = std::stoi(read_file(port_file));
    }
    // The site is sent SIGTERM. It is not waited for here.
    ~FakeSite() { ::kill(static_cast<pid_t>(pid_), SIGTERM); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Counts log entries whose "path" field equals path exactly. The closing quote in the pattern
    // keeps "/api/v1/courses/1/modules" from counting as "/api/v1/courses". No log file means no
    // requests.
    int requests_to(const std::string& path) const {
        if (!fs::exists(request_log_)) return 0;
        return count_of(read_file(request_log_), "\"path\":\"" + path + "\"");
    }

private:
    long pid_ = 0;
    int port_ = 0;
    fs::path request_log_;
};

// Each test gets its own temporary home, holding an engine data folder and a vault. Tests are
// skipped when the engine has not been built.
class CanvasRun : public ::testing::Test {
protected:
    // home must stay declared before data and vault, because both of them are initialised from it.
    TempHome home;
    fs::path data = home.data_folder() / "engine-data";
    fs::path vault = home.path() / "Vault";
    void SetUp() override {
        if (!fs::exists(engine())) GTEST_SKIP() << "LumenfoldEngine is not built";
        fs::create_directories(vault);
        fs::create_directories(data);
    }
    // Writes canvas_config.json with daily_note and weekly_review switched off. The token defaults
    // to a marker string that tests search the log for.
    void configure(const std::string& url, const std::string& token = "tok-e2e-SECRET") {
        json c = {{"canvas_url", url},
                  {"token", token},
                  {"vault", vault.string()},
                  {"daily_note", false},
                  {"weekly_review", false}};
        write_file(data / "canvas_config.json", c.dump(2));
    }
    // Runs "LumenfoldEngine canvas" plus args as its own process, with a 120-second limit. It
    // throws only when the process could not be run. A non-zero exit is returned for the test to
    // check.
    RunOutcome canvas(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {engine().string(), "canvas"});
        auto r = run_process(args, RunOptions{.timeout = std::chrono::seconds(120)});
        if (!r) throw std::runtime_error(r.error());
        return *r;
    }
    // Gives the sync log's text, or an empty string when no log exists yet.
    std::string log() const { return fs::exists(data / "canvas_sync.log") ? read_file(data / "canvas_sync.log") : ""; }
};

// With the data folder removed, the engine writes a default config and exits 1. Its last output
// line is the setup problem, and it leaves no lock behind.
TEST_F(CanvasRun, FirstStartLeavesDefaultsAndSaysNotSetUp) {
    fs::remove_all(data);
    auto r = canvas();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out).back(),
              "PROBLEM: Canvas isn't set up yet. Open the Lumenfold app, choose Canvas sync, and fill in your school's "
              "Canvas address and token.");
    EXPECT_TRUE(fs::exists(data / "canvas_config.json"));
    EXPECT_FALSE(fs::exists(data / "canvas_sync.lock"));
}

// With --quiet, stdout stays empty and the log gets three lines: a blank one, a header and the
// problem.
TEST_F(CanvasRun, QuietWritesTheLogWithAHeader) {
    configure("http://school.example.edu");  // plain http to another computer: refused
    auto r = canvas({"--quiet"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 3u) << log();
    EXPECT_EQ(lines[0], "");
    // The header is 27 characters, starting "=== " and ending " ===" at offset 23. The 19
    // characters in between are not checked.
    EXPECT_TRUE(lines[1].size() == 27 && lines[1].rfind("=== ", 0) == 0 && lines[1].substr(23) == " ===") << lines[1];
    EXPECT_EQ(lines[2].rfind("PROBLEM: Canvas isn't set up yet.", 0), 0u);
    EXPECT_EQ(log().back(), '\n');
}

// The size limit falls between 500000 and 500001 bytes. At exactly 500000 bytes the old text stays
// in front of the new entry. One byte more and the log is emptied first, so it starts with the
// blank line and header.
TEST_F(CanvasRun, LogIsEmptiedOnlyWhenLargerThanTheLimit) {
    configure("school.example.edu");
    for (std::size_t size : {500000u, 500001u}) {
        write_file(data / "canvas_sync.log", std::string(size, 'x'));
        canvas({"--quiet"});
        std::string text = log();
        if (size == 500000u) EXPECT_EQ(text.substr(0, 500000), std::string(500000, 'x'));
        else EXPECT_EQ(text.substr(0, 5), "\n=== ");
    }
}

// Configuration that is not valid JSON exits with a code that is neither 0 nor 1. It writes no
// PROBLEM line, names the file in the log, and leaves the config and the lock folder as they were.
TEST_F(CanvasRun, BrokenConfigurationEndsWithoutAProblemLineAndTouchesNothing) {
    write_file(data / "canvas_config.json", "{\"token\": \"abc\",");
    auto r = canvas({"--quiet"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.exit_code, 1);
    EXPECT_EQ(log().find("PROBLEM"), std::string::npos);
    EXPECT_NE(log().find("canvas_config.json is not valid JSON"), std::string::npos) << log();
    EXPECT_EQ(read_file(data / "canvas_config.json"), "{\"token\": \"abc\",");
    EXPECT_FALSE(fs::exists(data / "canvas_sync.lock"));
}

// Two engine processes start together against one site. Both exit 0 and exactly one prints the
// skip line. The course list is fetched once, the lock is gone afterwards, and the state records
// the first run.
TEST_F(CanvasRun, TwoRunsAtTheSameMomentOnlyOneSyncs) {
    FakeSite site("run", home.path());
    configure(site.base());
    RunOutcome a, b;
    std::thread ta([&] { a = canvas(); });
    std::thread tb([&] { b = canvas(); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.exit_code, 0);
    EXPECT_EQ(b.exit_code, 0);
    const std::string skip = "Another sync is already running; skipping this one.";
    EXPECT_EQ(count_of(a.out + b.out, skip), 1) << a.out << "\n---\n" << b.out;
    // The run that synced is the one whose output lacks the skip line.
    const RunOutcome& synced = a.out.find(skip) == std::string::npos ? a : b;
    auto lines = lines_of(synced.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "- Biology 101  ->  " + (vault / "School" / "Biology 101").string());
    EXPECT_EQ(lines[1], "- World History  ->  " + (vault / "School" / "World History").string());
    EXPECT_EQ(lines[2], "Done. 0 new item(s), 0 updated.");
    EXPECT_EQ(site.requests_to("/api/v1/courses"), 1);
    EXPECT_FALSE(fs::exists(data / "canvas_sync.lock"));
    json state = json::parse(read_file(data / "canvas_state.json"));
    EXPECT_EQ(state["first_run_done"], true);
}

// The lock file holds a process id. A lock owned by this live test process is respected at 19
// minutes old and taken over at 21 minutes, so the stale limit lies in between. A lock whose
// process no longer runs is taken over even at age 0.
TEST_F(CanvasRun, LockIsTakenOverWhenStaleOrWhenItsRunIsGone) {
    FakeSite site("run", home.path());
    configure(site.base());
    // A run killed by a signal: its process id is on no running process any more.
    auto killed = run_process({"/bin/sh", "-c", "echo $$; kill -9 $$"});
    ASSERT_TRUE(static_cast<bool>(killed));
    // The shell prints its own id before SIGKILL ends it, so the first output line is an id with
    // no running process.
    const std::string gone = killed->out.substr(0, killed->out.find('\n'));
    // The test process stays alive for the whole test, so this id always names a running process.
    const std::string running = std::to_string(::getpid());
    struct Case {
        std::string pid;
        int minutes;
        bool taken;
    };
    for (const Case& c : {Case{running, 19, false}, Case{running, 21, true}, Case{gone, 0, true}}) {
        write_file(data / "canvas_sync.lock", c.pid);
        // Backdating the modification time gives the lock the age the case needs.
        fs::last_write_time(data / "canvas_sync.lock",
                            fs::file_time_type::clock::now() - std::chrono::minutes(c.minutes));
        auto r = canvas();
        EXPECT_EQ(r.exit_code, 0);
        if (!c.taken) {
            EXPECT_EQ(r.out, "Another sync is already running; skipping this one.\n");
            EXPECT_EQ(read_file(data / "canvas_sync.lock"), c.pid);
        } else {
            EXPECT_NE(r.out.find("Done. 0 new item(s), 0 updated."), std::string::npos) << c.pid << " " << r.out;
            EXPECT_FALSE(fs::exists(data / "canvas_sync.lock"));
        }
    }
}

// A --scan run logs each course's folder mapping. It leaves a lock owned by another id unchanged,
// both its text and its time, and it writes no state file.
TEST_F(CanvasRun, ScanWithQuietLeavesARunningSyncsLockAlone) {
    FakeSite site("run", home.path());
    configure(site.base());
    write_file(data / "canvas_sync.lock", "4321");
    auto before = fs::last_write_time(data / "canvas_sync.lock");
    auto r = canvas({"--scan", "--quiet"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(log().find("=== Biology 101  [not in course_map, uses the course name: Biology 101]"), std::string::npos)
        << log();
    EXPECT_EQ(read_file(data / "canvas_sync.lock"), "4321");
    EXPECT_EQ(fs::last_write_time(data / "canvas_sync.lock"), before);
    EXPECT_FALSE(fs::exists(data / "canvas_state.json"));
}

// With the expired-token fixture, the run exits 1 and its last log line is the 401 problem. The
// configured token appears nowhere in the log. The test expects exactly two requests for the
// course list, and neither a lock nor a state file is left.
TEST_F(CanvasRun, ExpiredTokenIsAProblemAndTheTokenNeverShows) {
    FakeSite site("expired", home.path());
    configure(site.base(), "tok-e2e-SECRET");
    auto r = canvas({"--quiet"});
    EXPECT_EQ(r.exit_code, 1);
    auto lines = lines_of(log());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(),
              "PROBLEM: Canvas rejected your token (401). It has probably expired. Make a new one and update "
              "canvas_config.json.");
    EXPECT_EQ(log().find("tok-e2e-SECRET"), std::string::npos);
    EXPECT_EQ(site.requests_to("/api/v1/courses"), 2);
    EXPECT_FALSE(fs::exists(data / "canvas_sync.lock"));
    EXPECT_FALSE(fs::exists(data / "canvas_state.json"));
}

// The config breaks off inside the token string, so a parse message that quoted its input would
// show the token. The log, stdout and stderr are all checked for it.
TEST_F(CanvasRun, BrokenConfigurationNeverShowsTheToken) {
    write_file(data / "canvas_config.json",
               "{\"canvas_url\": \"https://s.example\", \"vault\": \"/v\", \"token\": \"tok-LEAK-9b81c7");
    auto r = canvas({"--quiet"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(log().find("canvas_config.json is not valid JSON"), std::string::npos) << log();
    EXPECT_EQ(log().find("tok-LEAK"), std::string::npos) << log();
    EXPECT_EQ((r.out + r.err).find("tok-LEAK"), std::string::npos);
}

// Canvas answers nested 100,000 deep, made at run time: an answer that cannot be read.
TEST_F(CanvasRun, DeeplyNestedAnswersAreUnreadableAnswersNeverACrash) {
    // 100,000 opening brackets and then 100,000 closing ones, built at run time rather than stored
    // as a fixture.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Writes a routes.json holding the given routes into a folder of its own, and returns that
    // folder.
    auto site_with = [&](const std::string& name, const json& routes) {
        fs::path dir = home.path() / name;
        fs::create_directories(dir);
        write_file(dir / "routes.json", json{{"routes", routes}}.dump());
        return dir;
    };
    auto answer = [](const std::string& path, const std::string& body) {
        return json{{"path", path}, {"responses", {{{"body", body}}}}};
    };
    {
        // The course list itself: the run stops with its problem line, its lock removed.
        fs::path dir = site_with(
            "deep_courses", json::array({answer("/api/v1/courses", R"([{"id": 1, "name": "A", "x": )" + deep + "}]")}));
        // dir is absolute, so in FakeSite fixtures() / dir yields dir itself, and the generated
        // routes are served.
        FakeSite site(dir.string(), dir);
        configure(site.base());
        auto r = canvas({"--quiet"});
        // A course list that cannot be read ends the run with exit 1 and the connection problem.
        EXPECT_EQ(r.exit_code, 1);
        auto lines = lines_of(log());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(),
                  "PROBLEM: Canvas couldn't be reached. Check your internet connection; the next sync will try again.");
        EXPECT_FALSE(fs::exists(data / "canvas_sync.lock"));
    }
    {
        // One course's modules: that course waits for the next sync, the other is synced.
        fs::path dir = site_with(
            "deep_course",
            json::array({answer("/api/v1/courses", R"([{"id": 1, "name": "Deep"}, {"id": 2, "name": "Fine"}])"),
                         answer("/api/v1/courses/1/modules", deep),
                         answer("/api/v1/courses/2/pages", R"([{"url": "p", "title": "P"}])"),
                         answer("/api/v1/courses/2/pages/p", R"({"title": "P", "body": "<p>ok</p>"})")}));
        FakeSite site(dir.string(), dir);
        configure(site.base());
        // Here only course 1's modules are unreadable. The run still exits 0: course 1 gets a note
        // in the output and course 2's page is written.
        auto r = canvas();
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(
            r.out.find("- Deep  ->  " + (vault / "School" / "Deep").string() +
                       "\n  (connection problem in this course, the rest is picked up next sync: an answer that is "
                       "not JSON)\n- Fine"),
            std::string::npos)
            << r.out;
        EXPECT_TRUE(fs::exists(vault / "School/Fine/Canvas Pages/Fine - P.md"));
        EXPECT_FALSE(fs::exists(data / "canvas_sync.lock"));
    }
}

}  // namespace
}  // namespace lf
