// Whole runs of `LumenfoldEngine brain` following a vault that changes on disk, with change
// notifications and with them switched off (MIND_ATLAS_WATCH=poll): the same events on the
// event stream, a FIFO as the activity log changing nothing.
#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "free_ports.hpp"
#include "json.hpp"
#include "process.hpp"
#include "test_support.hpp"

using namespace lf;
namespace fs = std::filesystem;

namespace {

// The event stream on a thread of its own: each event as it came, without its time stamps.
class Stream {
public:
    explicit Stream(int port) : client_("127.0.0.1", port) {
        // If the server sends nothing for 20 seconds the read fails, the Get returns and the
        // thread ends, after which count() stops growing.
        client_.set_read_timeout(20, 0);
        thread_ = std::thread([this] {
            // Each chunk is appended to buf_ and cut into blocks at blank lines; a chunk may end
            // inside a block, which then waits in buf_ for the next chunk.
            client_.Get("/events", [this](const char* d, size_t n) {
                std::lock_guard<std::mutex> g(mu_);
                buf_.append(d, n);
                std::size_t end;
                while ((end = buf_.find("\n\n")) != std::string::npos) {
                    std::string block = buf_.substr(0, end);
                    buf_.erase(0, end + 2);
                    // The ": connected" comment block only marks the stream as open; it and every
                    // other block not starting "data: " yield no event.
                    if (block == ": connected") connected_ = true;
                    if (block.rfind("data: ", 0) != 0) continue;
                    // substr(6) skips the "data: " prefix.
                    json ev = json::parse(block.substr(6));
                    // The time stamps "m" and the node's "m" and "c" are removed so that events
                    // from two runs at different moments compare equal as strings.
                    ev.erase("m");
                    if (ev.contains("node")) {
                        ev["node"].erase("m");
                        ev["node"].erase("c");
                    }
                    events_.push_back(ev.dump());
                }
                // Returning false makes httplib stop reading once the destructor has set stop_.
                return !stop_;
            });
        });
    }
    ~Stream() {
        // stop_ is set first so the receiver ends at its next chunk, and client_.stop() breaks a
        // read that is waiting for one; only then can join return.
        stop_ = true;
        client_.stop();
        thread_.join();
    }
    bool connected() {
        std::lock_guard<std::mutex> g(mu_);
        return connected_;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> g(mu_);
        return events_.size();
    }
    std::vector<std::string> events() {
        // Returns a copy taken under the lock, so the caller can read it while the stream thread
        // keeps appending.
        std::lock_guard<std::mutex> g(mu_);
        return events_;
    }

private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mu_;
    std::string buf_;
    std::vector<std::string> events_;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
};

bool wait_for(const std::function<bool()>& ok, int seconds = 60) {
    // Tries every 50 ms, seconds * 20 times, so the default of 60 seconds is 1200 tries.
    for (int k = 0; k < seconds * 20; ++k) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string version(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(1, 0);
    auto r = c.Get("/version");
    // An empty string when the server doesn't answer yet, so wait_for simply tries again while the
    // engine starts.
    return r && r->status == 200 ? r->body : "";
}

void save(const fs::path& p, const std::string& text) {
    fs::path tmp = p;
    tmp += ".saving";
    // The text goes to a sibling ".saving" file first and is renamed over the note, as an editor
    // saves.
    test::write_file(tmp, text);
    fs::rename(tmp, p);
}

// One whole run: the steps, each waited for by the number of events it gives.
std::vector<std::string> follow(const std::string& watch) {
    test::TempDir dir;
    fs::path vault = dir / "vault";
    fs::path home = dir / "home";
    fs::copy(fs::path(LF_FIXTURES_PATH) / "vaults" / "school", vault, fs::copy_options::recursive);
    fs::create_directories(home);
    // PATH points at this empty folder and the display variables are removed, so the engine finds
    // no programs by name and has no display.
    fs::create_directories(dir / "nopath");
    // The activity log is a FIFO from the start, before the engine runs.
    EXPECT_EQ(::mkfifo((vault / ".cowork-activity.log").c_str(), 0600), 0);
    Environment env = current_environment();
    env["HOME"] = home.string();
    env["XDG_CONFIG_HOME"] = (home / ".config").string();
    env["LUMENFOLD_HOME"] = (home / "lf").string();
    env["PATH"] = (dir / "nopath").string();
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    // An empty watch leaves the variable unset, so the engine uses change notifications; "poll"
    // switches them off.
    if (watch.empty()) env.erase("MIND_ATLAS_WATCH");
    else env["MIND_ATLAS_WATCH"] = watch;
    int port = test::free_port();
    auto pid = spawn_detached({LF_ENGINE_PATH, "brain", vault.string(), "--no-open", "--port", std::to_string(port),
                               "--parent-pid", std::to_string(::getpid())},
                              env, dir / "out");
    EXPECT_TRUE(pid);
    if (!pid) return {};
    std::vector<std::string> got;
    // The steps run only once /version answers "23"; if it never does, got stays empty and the
    // comparison in the test fails.
    if (wait_for([&] { return version(port) == "23"; })) {
        Stream s(port);
        // Waiting for the connected comment ensures the stream is open before the first change, so
        // no event is missed.
        EXPECT_TRUE(wait_for([&] { return s.connected(); }));
        fs::path bio = vault / "02 School" / "Grade 10" / "Fall" / "Biology";
        struct Step {
            const char* what;
            std::function<void()> act;
            std::size_t events;
        };
        const Step steps[] = {
            {"a new note", [&] { save(vault / "Inbox" / "Enzymes.md", "[[Cells]] and [[Loose]]"); }, 1},
            {"an editor's save", [&] { save(vault / "Inbox" / "Enzymes.md", "[[Cells]] and [[Photosynthesis]]"); }, 1},
            {"a folder moved in",
             [&] {
                 test::write_file(dir / "stage" / "Chemistry" / "Acids.md", "[[Enzymes]]");
                 test::write_file(dir / "stage" / "Chemistry" / "Bases.md", "[[Acids]]");
                 fs::rename(dir / "stage" / "Chemistry", bio.parent_path() / "Chemistry");
             },
             2},
            {"a note moved between folders",
             [&] { fs::rename(bio / "Units" / "Cells.md", bio.parent_path() / "Chemistry" / "Cells.md"); }, 2},
            {"a folder renamed", [&] { fs::rename(bio.parent_path() / "Chemistry", bio.parent_path() / "Chem"); }, 6},
            {"something written to the FIFO log, then a note deleted",
             [&] {
                 int fd = ::open((vault / ".cowork-activity.log").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                 EXPECT_GE(fd, 0);
                 EXPECT_EQ(::write(fd, "EDIT Loose.md\n", 14), 14);
                 fs::remove(vault / "Inbox" / "Enzymes.md");
                 ::close(fd);
             },
             1},
        };
        // want is the running total of expected events: 1, 2, 4, 6, 12 and 13 after the last step,
        // the 13 checked by the test.
        std::size_t want = 0;
        for (const Step& st : steps) {
            SCOPED_TRACE(st.what);
            st.act();
            want += st.events;
            // Waits for at least the running total, so an extra event from one step is absorbed by
            // the next step's wait and shows only in the final comparison.
            EXPECT_TRUE(wait_for([&] { return s.count() >= want; })) << s.count() << " of " << want;
            // The version answer stays the same after every step, the FIFO write included.
            EXPECT_EQ(version(port), "23");
        }
        got = s.events();
    }
    httplib::Client c("127.0.0.1", port);
    c.Get("/quit", httplib::Headers{{"X-Mind-Atlas", "quit"}});
    // The engine gets 10 seconds to quit after /quit before it is killed.
    if (!wait_for([&] { return !process_alive(*pid); }, 10)) ::kill(static_cast<pid_t>(*pid), SIGKILL);
    return got;
}

}  // namespace

TEST(WatchRun, NotificationsAndThePollGiveTheSameEvents) {
    // Each call copies the vault afresh and runs its own engine, notifications first, then the
    // poll.
    auto notified = follow("");
    auto polled = follow("poll");
    ASSERT_EQ(polled.size(), 13u) << json(polled).dump(1);
    EXPECT_EQ(notified, polled);
    // A few in full: the editor's save is one edit; a note moved between folders is a create and
    // a delete; the FIFO log gives nothing, the deleted note its edges.
    auto at = [&](std::size_t k) { return json::parse(polled.at(k)); };
    // Event 1 is the editor's save: a single edit event, not a delete and a create.
    EXPECT_EQ(at(1), json::parse(R"({"kind":"edit","i":6,"by":null,"add":[[3,6]],"rem":[[5,6]]})"));
    EXPECT_EQ(at(4)["node"]["p"], "02 School/Grade 10/Fall/Chemistry/Cells");
    // Event 5 is the delete half of the note moved between folders, taking five edges with it.
    EXPECT_EQ(at(5), json::parse(R"({"kind":"delete","i":2,"rem":[[0,2],[1,2],[2,3],[2,4],[2,6]]})"));
    EXPECT_EQ(at(12), json::parse(R"({"kind":"delete","i":6,"rem":[[3,6],[6,10]]})"));
}
