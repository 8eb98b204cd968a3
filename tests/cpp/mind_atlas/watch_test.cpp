// Live updates: polling for new, edited and deleted notes, and the assistant's activity log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "atlas_test_support.hpp"
#include "brain.hpp"
#include "event_hub.hpp"
#include "watcher.hpp"

using namespace lf;
using namespace lf::atlas;
using lf::test::node_of;

namespace {

class Live : public ::testing::Test {
protected:
    test::VaultDir v;
    std::unique_ptr<Brain> b;
    // A fake clock handed to the Brain, so a test moves time by adding seconds to it.
    double clock = 1000.0;

    void scan() {
        b = std::make_unique<Brain>(v.root());
        // now is set before full_scan, so the scan already reads the fake clock.
        b->now = [this] { return clock; };
        b->full_scan();
    }
    std::vector<json> poll() { return b->poll(); }
    void log(const std::string& lines) {
        // Appends in binary mode, adding to what the log holds.
        std::ofstream f(v.root() / ".cowork-activity.log", std::ios::app | std::ios::binary);
        f << lines;
    }
};

// Records what the model tells the note history.
struct RecordingHistory : NoteHistory {
    std::vector<std::string> seen;
    void record(const std::string& rel, const std::string& text, const std::optional<std::string>& by) override {
        // A record without an author shows "-".
        seen.push_back("record " + rel + " " + text + " " + by.value_or("-"));
    }
    void deleted(const std::string& rel) override { seen.push_back("deleted " + rel); }
    void flush() override { seen.push_back("flush"); }
};

// Runs `f` on a thread of its own. Should it still hang in an open() of one of the FIFOs after a
// generous wait, a writer is opened on each so it can end, and the hang is reported.
template <typename F>
bool finishes(F f, const std::vector<fs::path>& fifos) {
    auto done = std::async(std::launch::async, std::move(f));
    // A call that ends normally returns true after 30 seconds at most; get() rethrows whatever it
    // threw.
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        for (const auto& p : fifos) {
            // A nonblocking write-only open of a FIFO succeeds only while a reader is waiting on
            // it; opening and closing a writer lets the stuck open() return so the thread can end.
            int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    return false;
}

}  // namespace

// A FIFO, a link to one, or a folder where the activity log or a note is expected: nothing
// opens it in a way that blocks, and later changes are still seen.
TEST_F(Live, FifosLinksAndFoldersInPlaceOfFilesNeverBlock) {
    struct Case {
        const char* what;
        const char* where;
        enum { fifo, link_to_fifo, folder } kind;
    };
    const Case cases[] = {
        {"FIFO as the activity log", ".cowork-activity.log", Case::fifo},
        {"link to a FIFO as the activity log", ".cowork-activity.log", Case::link_to_fifo},
        {"folder as the activity log", ".cowork-activity.log", Case::folder},
        {"FIFO as a note", "Pipe.md", Case::fifo},
        {"link to a FIFO as a note", "Pipe.md", Case::link_to_fifo},
        {"folder named like a note", "Pipe.md", Case::folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::VaultDir fresh;
        fresh.put("a.md", "");
        fresh.put("b.md", "");
        Brain brain(fresh.root());
        brain.full_scan();
        fs::path at = fresh.root() / c.where;
        // For a link, the FIFO sits outside the vault and the path in the vault is a symlink to
        // it; otherwise the FIFO is made at the path itself.
        fs::path fifo = c.kind == Case::link_to_fifo ? fresh.base() / "elsewhere.fifo" : at;
        if (c.kind == Case::folder) fs::create_directories(at);
        else ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        if (c.kind == Case::link_to_fifo) fs::create_symlink(fifo, at);
        std::vector<json> first, second;
        // A full poll must neither hang on the FIFO nor report any event for it.
        EXPECT_TRUE(finishes([&] { first = brain.poll(); }, {fifo}));
        EXPECT_TRUE(first.empty()) << json(first).dump();
        EXPECT_TRUE(finishes([&] { second = brain.poll_paths({".cowork-activity.log", "Pipe.md", ""}); }, {fifo}));
        EXPECT_TRUE(second.empty()) << json(second).dump();
        // read_text gives an empty string for any of the three kinds instead of blocking.
        EXPECT_TRUE(finishes([&] { EXPECT_EQ(read_text(at), ""); }, {fifo}));
        // The watcher goes on: an edit after it is seen.
        fresh.edit("a.md", "[[b]]");
        auto ev = brain.poll();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0]["kind"], "edit");
        EXPECT_EQ(ev[0]["add"], json::parse("[[0,1]]"));
    }
}

TEST_F(Live, NewNoteIsAppendedWithItsEdgesAndGroup) {
    v.put("a.md", "[[b]]");
    scan();
    EXPECT_TRUE(poll().empty());
    v.put("Physics/b.md", "");
    auto ev = poll();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["kind"], "create");
    // The new note takes the next free index, 1.
    EXPECT_EQ(ev[0]["i"], 1);
    EXPECT_EQ(ev[0]["node"]["p"], "Physics/b");
    EXPECT_EQ(ev[0]["by"], nullptr);
    // a linked to b before b existed: the waiting link now makes an edge.
    EXPECT_EQ(ev[0]["add"], json::parse("[[0,1]]"));
    // The group and its index gi come only with the first note seen in a folder.
    EXPECT_EQ(ev[0]["group"], json({{"name", "Physics"}, {"color", "#5ee0ff"}}));
    EXPECT_EQ(ev[0]["gi"], 1);
    // Resolving the waiting link takes "b" off the unresolved list.
    EXPECT_FALSE(b->unresolved.count("b"));

    v.put("Physics/c.md", "");
    auto again = poll();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(again[0].contains("group"));  // the group is known by now
}

TEST_F(Live, EditedNoteReportsAddedAndRemovedEdges) {
    v.put("a.md", "[[b]]");
    v.put("b.md", "");
    v.put("c.md", "");
    scan();
    v.edit("a.md", "[[c]]");
    auto ev = poll();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["kind"], "edit");
    EXPECT_EQ(ev[0]["i"], 0);
    EXPECT_EQ(ev[0]["add"], json::parse("[[0,2]]"));
    EXPECT_EQ(ev[0]["rem"], json::parse("[[0,1]]"));
    // The event carries the node's new modification time.
    EXPECT_EQ(ev[0]["m"], b->nodes[0].m);
    EXPECT_EQ(b->edges(), (EdgeList{{0, 2}}));
    // An edit that doesn't touch the time is not seen; one that does but changes nothing is.
    EXPECT_TRUE(poll().empty());
    // The text is rewritten unchanged but the file's time moves, so an edit is reported with empty
    // add and rem.
    v.edit("a.md", "[[c]]");
    auto same = poll();
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0]["add"], json::array());
    EXPECT_EQ(same[0]["rem"], json::array());
}

TEST_F(Live, DeletedNoteBecomesATombstoneWithoutEdges) {
    v.put("a.md", "[[b]]");
    v.put("b.md", "[[c]]");
    v.put("c.md", "");
    scan();
    v.remove("b.md");
    auto ev = poll();
    ASSERT_EQ(ev.size(), 1u);
    // rem lists every edge touching the deleted note, the incoming 0→1 and the outgoing 1→2.
    EXPECT_EQ(ev[0], json({{"kind", "delete"}, {"i", 1}, {"rem", json::parse("[[0,1],[1,2]]")}}));
    EXPECT_TRUE(b->edges().empty());
    EXPECT_FALSE(b->resolve("b"));
    json doc = b->data();
    // The deleted note stays in nodes as a tombstone marked with "x", so the indices of the others
    // don't move.
    ASSERT_EQ(doc["nodes"].size(), 3u);
    EXPECT_EQ(doc["nodes"][1]["x"], 1);
    EXPECT_FALSE(doc["nodes"][0].contains("x"));
    EXPECT_EQ(doc["links"], json::array());
}

TEST_F(Live, ARecreatedNoteGetsItsIncomingLinksBack) {
    v.put("a.md", "[[b]]");
    v.put("b.md", "");
    scan();
    v.remove("b.md");
    poll();
    v.put("b.md", "");
    auto ev = poll();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["i"], 2);  // a new index; the tombstone keeps 1
    EXPECT_EQ(ev[0]["add"], json::parse("[[0,2]]"));
    EXPECT_EQ(b->edges(), (EdgeList{{0, 2}}));
}

TEST_F(Live, RenameIsADeleteAndACreate) {
    v.put("a.md", "[[Old]]");
    v.put("Old.md", "");
    scan();
    fs::rename(v.root() / "Old.md", v.root() / "New.md");
    auto ev = poll();
    // In a single poll the create of the new name comes before the delete of the old one.
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0]["kind"], "create");
    EXPECT_EQ(ev[1]["kind"], "delete");
    EXPECT_EQ(ev[1]["rem"], json::parse("[[0,1]]"));
    EXPECT_TRUE(b->edges().empty());
}

TEST_F(Live, CaseOnlyRenameRemovesTheOldNodeNotTheNewOne) {
    v.put("Note.md", "");
    scan();
    fs::rename(v.root() / "Note.md", v.root() / "note.md");
    auto ev = poll();
    ASSERT_EQ(ev.size(), 2u);
    // A case-only rename still gives two events: the new name is node 1 and the delete is of node
    // 0, not of the new node.
    EXPECT_EQ(ev[1], json({{"kind", "delete"}, {"i", 0}, {"rem", json::array()}}));
    // Names resolve without regard to case, so "NOTE" finds the new node.
    EXPECT_EQ(*b->resolve("NOTE"), 1);
}

TEST_F(Live, HistoryHearsOfEveryChange) {
    v.put("a.md", "one");
    scan();
    auto h = std::make_shared<RecordingHistory>();
    // The history is attached after the scan, so only changes from later polls reach it.
    b->history = h;
    v.edit("a.md", "two");
    v.put("b.md", "new");
    poll();
    v.remove("a.md");
    poll();
    // Within one poll the new b.md is recorded before the edited a.md; none has an author, hence
    // "-".
    EXPECT_EQ(h->seen, (std::vector<std::string>{"record b.md new -", "record a.md two -", "deleted a.md"}));
}

TEST_F(Live, ActivityLogLinesBecomeAssistantEvents) {
    v.put("School/Biology/Cells.md", "");
    scan();
    std::string vault = v.root().generic_string();
    // The verbs are read in any case, the path may be relative, "./"-prefixed or absolute inside
    // the vault, and LINK takes either arrow.
    log("READ School/Biology/Cells.md\n"
        "edit: `" +
        vault +
        "/School/Biology/Cells.md`\n"
        "  Create | ./School/Biology/Cells.md\n"
        "READ School/Unknown.md\n"
        "CREATE Not/Yet.md\n"
        "LINK School/Biology/Cells.md -> Elsewhere.md\n"
        "LINK Ghost.md → School/Biology/Cells.md\n"
        "STEP  " +
        std::string(200, 's') +
        "\n"
        "STEP\n"
        "something else\n"
        "READING is not a verb\n");
    auto ev = poll();
    // A known path gives i, an unknown one its name; CREATE of a path not yet there gives no
    // event; a LINK reports its first path as an edit; a STEP's 200 characters are cut to 160; a
    // bare STEP and other lines give nothing.
    std::vector<json> want = {
        {{"kind", "read"}, {"i", 0}, {"by", "claude"}},
        {{"kind", "edit"}, {"i", 0}, {"by", "claude"}},
        {{"kind", "create"}, {"i", 0}, {"by", "claude"}},
        {{"kind", "read"}, {"name", "Unknown"}, {"by", "claude"}},
        {{"kind", "edit"}, {"i", 0}, {"by", "claude"}},
        {{"kind", "edit"}, {"name", "Ghost"}, {"by", "claude"}},
        {{"kind", "step"}, {"text", std::string(160, 's')}, {"by", "claude"}},
    };
    ASSERT_EQ(ev.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(ev[k], want[k]) << k;
    // The unborn note is remembered as seen by the assistant, under its lowercased name.
    EXPECT_TRUE(b->claude_seen.count("yet"));
    EXPECT_TRUE(poll().empty());  // nothing is replayed
}

TEST_F(Live, ACutShortLogIsReadAgainFromTheStart) {
    v.put("a.md", "");
    scan();
    log("READ a.md\nREAD a.md\nREAD a.md\n");
    EXPECT_EQ(poll().size(), 3u);
    // The log is rewritten shorter than what was already read, so it is read again from the start
    // and its one line yields one event.
    test::write_file(v.root() / ".cowork-activity.log", "EDIT a.md\n");
    auto ev = poll();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["kind"], "edit");
}

TEST_F(Live, AuthorMarkLastsFortyFiveSeconds) {
    v.put("a.md", "");
    v.put("b.md", "");
    scan();
    log("READ a.md\n");
    poll();
    // The clock now reads 1044, 44 seconds after the log named a.md at 1000.
    clock += 44;
    v.edit("a.md", "x");
    auto ev = poll();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["by"], "claude");
    clock += 2;  // 46 seconds after the log named it
    v.edit("a.md", "y");
    ev = poll();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["by"], nullptr);
    // The log names c.md before the file exists; when the file appears in the same poll, its
    // create takes the assistant as author.
    log("CREATE c.md\n");
    v.put("c.md", "");
    ev = poll();
    ASSERT_EQ(ev.size(), 1u);  // the log line names no known note and says create: only the file counts
    EXPECT_EQ(ev[0]["kind"], "create");
    EXPECT_EQ(ev[0]["by"], "claude");
}

TEST(Describe, LogLinesForEvents) {
    test::VaultDir v;
    v.put("Cells.md", "");
    Brain b(v.root());
    b.full_scan();
    struct Case {
        json ev;
        const char* line;
    };
    const Case cases[] = {
        {{{"kind", "step"}, {"text", "Reading notes"}, {"by", "claude"}}, "Claude step: Reading notes"},
        {{{"kind", "edit"}, {"i", 0}, {"by", nullptr}, {"add", json::parse("[[0,1],[0,2]]")}},
         "edited: Cells (+2 links)"},
        {{{"kind", "create"}, {"i", 0}, {"by", "claude"}, {"add", json::array()}}, "Claude created: Cells"},
        {{{"kind", "read"}, {"name", "Ghost"}, {"by", "claude"}}, "Claude read: Ghost"},
        {{{"kind", "delete"}, {"i", 0}, {"rem", json::array()}}, "removed: Cells"},
        {{{"kind", "read"}}, "read: ?"},
    };
    // describe puts "Claude" in front only when by is "claude", counts the added edges ("+2
    // links") and writes "?" for a missing name.
    for (const auto& c : cases) EXPECT_EQ(describe(b, c.ev), c.line);
}

TEST(Watcher, PassBroadcastsLogsAndTicks) {
    test::VaultDir v;
    v.put("Inbox/Reminders.md", "");
    Brain b(v.root());
    b.full_scan();
    auto history = std::make_shared<RecordingHistory>();
    b.history = history;
    Hub hub;
    auto client = hub.add();
    int ticks = 0;
    std::vector<std::string> notified;
    WatcherHooks hooks;
    hooks.on_event("notification", [&](const json& ev) { notified.push_back(ev["kind"]); });
    hooks.every(
        "notification", std::chrono::seconds(15), [&] { ++ticks; }, true);
    // Edits to a note this predicate accepts also send a bare reminders event.
    hooks.reminders_note("reminders", [](const std::string& rel) { return rel == "Inbox/Reminders.md"; });
    WatcherOptions o;
    o.use_source = false;
    Watcher w(b, hub, hooks, o);
    w.pass();
    EXPECT_EQ(ticks, 1);  // the first pass always ticks
    v.edit("Inbox/Reminders.md", "- [ ] x");
    w.pass();
    // The second pass comes long before 15 seconds, so it doesn't tick.
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(notified, (std::vector<std::string>{"edit"}));
    std::string msg;
    // The hub gets the edit first and the reminders event after it.
    ASSERT_EQ(Hub::next(*client, std::chrono::milliseconds(10), msg), Hub::Wait::message);
    EXPECT_EQ(json::parse(msg)["kind"], "edit");
    ASSERT_EQ(Hub::next(*client, std::chrono::milliseconds(10), msg), Hub::Wait::message);
    EXPECT_EQ(json::parse(msg), json({{"kind", "reminders"}}));
}

// Each feature adds its own hooks; a second feature must not replace the first, and one that
// fails must not keep the others from running.
TEST(Watcher, EveryFeaturesHooksRun) {
    test::VaultDir v;
    v.put("Inbox/Reminders.md", "");
    v.put("Plans.md", "");
    Brain b(v.root());
    b.full_scan();
    Hub hub;
    auto client = hub.add();
    std::vector<std::string> ran;
    WatcherHooks hooks;
    hooks.on_event("first", [&](const json& ev) { ran.push_back("first saw " + ev["kind"].get<std::string>()); });
    // This hook throws on every event; the hook registered after it still runs, as the expected
    // list below shows.
    hooks.on_event("broken", [&](const json&) { throw std::runtime_error("boom"); });
    hooks.on_event("second", [&](const json& ev) { ran.push_back("second saw " + ev["kind"].get<std::string>()); });
    hooks.every(
        "tick a", std::chrono::hours(1), [&] { ran.push_back("tick a"); }, true);
    hooks.every(
        "tick b", std::chrono::hours(1), [&] { ran.push_back("tick b"); }, true);
    // Without the true flag this tick waits a full period, so it is absent from the first pass.
    hooks.every("later", std::chrono::hours(1), [&] { ran.push_back("later"); });
    hooks.reminders_note("calendar", [](const std::string& rel) { return rel == "Inbox/Reminders.md"; });
    hooks.reminders_note("planner", [](const std::string& rel) { return rel == "Plans.md"; });
    WatcherOptions o;
    o.use_source = false;
    Watcher w(b, hub, hooks, o);
    w.pass();
    // Both first-pass ticks run, in the order they were added.
    EXPECT_EQ(ran, (std::vector<std::string>{"tick a", "tick b"}));
    ran.clear();
    v.edit("Plans.md", "x");
    w.pass();
    EXPECT_EQ(ran, (std::vector<std::string>{"first saw edit", "second saw edit"}));
    std::string msg;
    ASSERT_EQ(Hub::next(*client, std::chrono::milliseconds(10), msg), Hub::Wait::message);
    EXPECT_EQ(json::parse(msg)["kind"], "edit");
    // The second feature's note counts as a reminders note too.
    ASSERT_EQ(Hub::next(*client, std::chrono::milliseconds(10), msg), Hub::Wait::message);
    EXPECT_EQ(json::parse(msg), json({{"kind", "reminders"}}));
    // One edit gives one reminders event, even with two features' predicates registered.
    EXPECT_EQ(Hub::next(*client, std::chrono::milliseconds(1), msg), Hub::Wait::timeout);
}
