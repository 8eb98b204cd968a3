// The watcher's thread against a vault changing on disk, with the change source, without it,
// and with the source's folder limit set too low: the same events every time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "atlas_test_support.hpp"
#include "brain.hpp"
#include "event_hub.hpp"
#include "server_fixture.hpp"
#include "watcher.hpp"

using namespace lf;
using namespace lf::atlas;

namespace {

struct Mode {
    const char* name;
    bool source;
    std::size_t limit;
};

std::string mode_name(const ::testing::TestParamInfo<Mode>& info) { return info.param.name; }

const Mode kModes[] = {{"Source", true, 0}, {"Poll", false, 0}, {"SourceOverLimit", true, 1}};

// One step done to the vault and the events it must give, as readable lines.
struct Step {
    const char* what;
    std::function<void(const test::VaultDir&)> act;
    std::vector<std::string> want;  // besides the reference poll's events; empty: just those
    bool any_order = false;         // for steps that aren't one change on disk (a folder removed file by file)
    bool silent = false;            // no events at all
};

// Writes a note the way editors do: a temporary file renamed over it.
void save(const test::VaultDir& v, const std::string& rel, const std::string& text) {
    fs::path tmp = v.root() / (rel + ".tmp~");
    test::write_file(tmp, text);
    fs::rename(tmp, v.root() / rel);
}

// Makes a folder with notes outside the vault, then moves it in at once.
void move_in(const test::VaultDir& v, const std::string& folder,
             const std::vector<std::pair<std::string, std::string>>& notes) {
    fs::path stage = v.base() / "stage" / folder;
    for (const auto& [name, text] : notes) test::write_file(stage / name, text);
    fs::create_directories((v.root() / folder).parent_path());
    fs::rename(stage, v.root() / folder);
}

class Watching : public ::testing::TestWithParam<Mode> {
protected:
    test::VaultDir v;
    std::unique_ptr<Brain> brain;
    // Polls the same vault once after each step, in one round: the events the watcher must give.
    std::unique_ptr<Brain> ref;
    Hub hub;
    std::shared_ptr<Hub::Client> client = hub.add();
    WatcherHooks hooks;
    std::unique_ptr<Watcher> watcher;
    int marks = 0;

    void begin(bool hide_diary = false) {
        brain = std::make_unique<Brain>(v.root(), hide_diary);
        brain->full_scan();
        ref = std::make_unique<Brain>(v.root(), hide_diary);
        ref->full_scan();
        WatcherOptions o;
        o.use_source = GetParam().source;
        o.max_watches = GetParam().limit;
        watcher = std::make_unique<Watcher>(*brain, hub, hooks, o);
        watcher->start();
        EXPECT_EQ(watcher->using_source(), GetParam().source);
        EXPECT_EQ(watcher->source_complete(), GetParam().source && GetParam().limit == 0);
    }
    void TearDown() override {
        if (watcher) watcher->stop();
    }

    static std::string path_of(const Brain& b, const json& i) { return b.nodes.at(i.get<std::size_t>()).p; }
    static std::string edges(const Brain& b, const json& list) {
        std::string out;
        for (const auto& e : list) out += " " + path_of(b, e[0]) + "~" + path_of(b, e[1]);
        return out;
    }
    // An event as one line: kind, note, author, added and removed edges, a new group.
    static std::string line(const Brain& b, const json& ev) {
        std::lock_guard<std::recursive_mutex> g(b.lock);
        std::string s = ev.value("kind", "?");
        if (ev.contains("i")) s += " " + path_of(b, ev["i"]);
        if (ev.contains("name")) s += " name=" + ev["name"].get<std::string>();
        if (ev.contains("by") && ev["by"].is_string()) s += " by " + ev["by"].get<std::string>();
        if (ev.contains("add") && !ev["add"].empty()) s += " +" + edges(b, ev["add"]);
        if (ev.contains("rem") && !ev["rem"].empty()) s += " -" + edges(b, ev["rem"]);
        if (ev.contains("group")) s += " group " + ev["group"]["name"].get<std::string>();
        return s;
    }

    // Does the step, lets the reference poll it in one round, then takes as many events from
    // the watcher. An event too many shows up in the next step's (the last step is a plain one).
    std::vector<std::string> run(const Step& step, std::vector<std::string>& polled) {
        step.act(v);
        for (const json& ev : ref->poll()) polled.push_back(line(*ref, ev));
        std::vector<std::string> got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string msg;
        while (got.size() < polled.size() && std::chrono::steady_clock::now() < until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (Hub::next(*client, left, msg) == Hub::Wait::message) got.push_back(line(*brain, json::parse(msg)));
        }
        return got;
    }
    void check(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            std::vector<std::string> polled;
            auto got = run(s, polled);
            if (s.any_order) {
                std::sort(got.begin(), got.end());
                std::sort(polled.begin(), polled.end());
            }
            EXPECT_EQ(got, polled);
            if (s.silent) {
                EXPECT_EQ(got, std::vector<std::string>{});
            }
            if (!s.want.empty()) {
                auto want = s.want;
                if (s.any_order) std::sort(want.begin(), want.end());
                EXPECT_EQ(got, want);
            }
        }
    }
};

}  // namespace

TEST_P(Watching, NotesFoldersAndMovesGiveThePollsEvents) {
    v.put("a.md", "[[b]]");
    v.put("b.md", "");
    v.put("School/Bio/cells.md", "[[a]]");
    v.put("School/Chem/acid.md", "");
    v.put("Old/x.md", "[[a]]");
    v.put("Old/y.md", "[[b]]");
    begin();
    check({
        {"an editor's save: temporary file renamed over the note",
         [](const test::VaultDir& v) { save(v, "b.md", "[[acid]] and [[cells]]"); },
         {"edit b + School/Bio/cells~b School/Chem/acid~b"}},
        {"a note in a watched folder",
         [](const test::VaultDir& v) { save(v, "School/Bio/dna.md", "[[cells]]"); },
         {"create School/Bio/dna + School/Bio/cells~School/Bio/dna"}},
        {"a folder made with notes inside",
         [](const test::VaultDir& v) {
             move_in(v, "Physics/Waves", {{"waves.md", "[[a]]"}, {"light.md", "[[waves]]"}});
         },
         {"create Physics/Waves/light group Physics",
          "create Physics/Waves/waves + a~Physics/Waves/waves Physics/Waves/light~Physics/Waves/waves"}},
        {"a note in that new folder, written after it came",
         [](const test::VaultDir& v) { save(v, "Physics/Waves/sound.md", "[[light]]"); },
         {"create Physics/Waves/sound + Physics/Waves/light~Physics/Waves/sound"}},
        {"a folder renamed",
         [](const test::VaultDir& v) { fs::rename(v.root() / "Physics", v.root() / "Science"); },
         {}},
        {"a note moved between folders",
         [](const test::VaultDir& v) { fs::rename(v.root() / "School/Chem/acid.md", v.root() / "School/Bio/acid.md"); },
         {"create School/Bio/acid", "delete School/Chem/acid - School/Chem/acid~b"}},
        {"a note edited in the renamed folder",
         [](const test::VaultDir& v) { save(v, "Science/Waves/sound.md", "[[waves]]"); },
         {}},
        {"a folder deleted",
         [](const test::VaultDir& v) { fs::remove_all(v.root() / "Old"); },
         {"delete Old/x - Old/x~a", "delete Old/y - Old/y~b"},
         true},
        {"a line in the activity log",
         [](const test::VaultDir& v) {
             std::ofstream(v.root() / ".cowork-activity.log", std::ios::app) << "EDIT a.md\n";
         },
         {"edit a by claude"}},
        {"notes in folders the walk skips",
         [](const test::VaultDir& v) {
             save(v, "Templates/t.md", "[[a]]");
             move_in(v, ".hidden", {{"h.md", "[[a]]"}});
             test::write_file(v.root() / "School/picture.png", "png");
         },
         {},
         false,
         true},
        {"a folder renamed into a skipped name",
         [](const test::VaultDir& v) { fs::rename(v.root() / "Science", v.root() / ".Science"); },
         {}},
        {"a last note", [](const test::VaultDir& v) { save(v, "last.md", "[[b]]"); }, {"create last + b~last"}},
    });
}

TEST_P(Watching, HiddenDiaryStaysHidden) {
    v.put("a.md", "");
    v.put("Life/b.md", "");
    begin(true);
    check({
        {"a diary note",
         [](const test::VaultDir& v) {
             move_in(v, "01 Daily", {{"2024-01-01.md", "[[a]]"}});
         },
         {},
         false,
         true},
        {"a diary folder deeper down counts",
         [](const test::VaultDir& v) {
             move_in(v, "Life/Daily", {{"d.md", "[[a]]"}});
         },
         {"create Life/Daily/d + a~Life/Daily/d"}},
    });
}

TEST_P(Watching, TimersKeepTheirPeriods) {
    v.put("a.md", "");
    v.put("Life/b.md", "");
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::chrono::steady_clock::time_point> ticks;
    hooks.every("probe", std::chrono::milliseconds(300), [&] {
        std::lock_guard<std::mutex> g(mu);
        ticks.push_back(std::chrono::steady_clock::now());
        cv.notify_all();
    });
    auto t0 = std::chrono::steady_clock::now();
    begin();
    std::unique_lock<std::mutex> lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return ticks.size() >= 4; }));
    // Never before its time: the k-th tick comes k periods after the start at the earliest.
    for (std::size_t k = 0; k < ticks.size(); ++k)
        EXPECT_GE(ticks[k] - t0, std::chrono::milliseconds(300) * static_cast<int>(k + 1)) << k;
}

INSTANTIATE_TEST_SUITE_P(Modes, Watching, ::testing::ValuesIn(kModes), mode_name);

// The viewer keeps answering with a FIFO as its activity log, whether the source or the poll
// finds changes.
class FifoLog : public test::LiveServer, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {}
};

TEST_P(FifoLog, VersionAndEventsKeepComing) {
    test::ScopedEnv watch("MIND_ATLAS_WATCH", GetParam().source ? std::nullopt : std::optional<std::string>("poll"));
    test::ScopedEnv limit("MIND_ATLAS_WATCH_LIMIT", GetParam().limit
                                                        ? std::optional<std::string>(std::to_string(GetParam().limit))
                                                        : std::nullopt);
    v.put("a.md", "");
    ASSERT_EQ(::mkfifo((v.root() / ".cowork-activity.log").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((v.root() / "Pipe.md").c_str(), 0600), 0);
    start(true);
    auto c = viewer->hub.add();
    save(v, "b.md", "[[a]]");
    std::string msg;
    ASSERT_EQ(Hub::next(*c, std::chrono::seconds(60), msg), Hub::Wait::message);
    EXPECT_EQ(json::parse(msg)["kind"], "create");
    auto r = client().Get("/version");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "23");
    // Something writing to the FIFO log changes nothing either.
    int fd = ::open((v.root() / ".cowork-activity.log").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "EDIT a.md\n", 10), 10);
    save(v, "a.md", "[[b]]");
    ASSERT_EQ(Hub::next(*c, std::chrono::seconds(60), msg), Hub::Wait::message);
    EXPECT_EQ(json::parse(msg)["kind"], "edit");
    EXPECT_EQ(json::parse(msg)["by"], nullptr);
    ::close(fd);
    r = client().Get("/version");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "23");
}

INSTANTIATE_TEST_SUITE_P(Modes, FifoLog, ::testing::ValuesIn(kModes), mode_name);
