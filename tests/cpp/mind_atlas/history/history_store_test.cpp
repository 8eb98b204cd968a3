// The note-history store on its own: folding, the version cap, moves, the index on disk and
// its damaged forms, objects and their clean-up, the start-up baseline.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <functional>
#include <thread>

#include "atlas_test_support.hpp"
#include "hash.hpp"
#include "history/history_store.hpp"

using namespace lf;
using namespace lf::atlas;

namespace {

// A store in a temporary folder with a clock the test moves.
struct Store {
    // Each Store gets its own temporary folder, and the History lives in its `store` subfolder, so
    // no two cases share an index or objects.
    test::TempDir dir;
    // A fixed starting second that tests push forward to place edits inside or outside a fold
    // window, a move window or a collection age; History reads it only through `now`.
    int64_t clock = 1700000000;
    std::unique_ptr<History> h;
    Store() { open(); }
    // Resetting before constructing means the old History is destroyed before a new one opens the
    // same folder, so whatever it writes on closing, such as queued copies, is on disk when the
    // new one reads it.
    void open() {
        h.reset();
        h = std::make_unique<History>(dir.path() / "store");
        // Every new History gets the test clock again; the lambda captures `this`, so the Store
        // must stay where it is while its History lives.
        h->now = [this] { return clock; };
    }
    fs::path folder() const { return dir.path() / "store"; }
    // The `by` mark of each version, oldest first, which the cases compare with their expected
    // lists.
    std::vector<std::string> marks(const std::string& rel) const {
        std::vector<std::string> out;
        for (const Version& v : h->versions(rel)) out.push_back(v.by);
        return out;
    }
    std::vector<std::string> texts(const std::string& rel) const {
        std::vector<std::string> out;
        for (const Version& v : h->versions(rel)) out.push_back(h->text(v.h).value_or("<none>"));
        return out;
    }
};

// Objects are named by the first 20 hex characters of the SHA-1 of the normalised text, so tests
// can predict names and index entries from the text alone.
std::string hash_of(const std::string& text) { return sha1_hex(text).substr(0, 20); }

// Pushes a file's modification time into the past, so a collect treats it as old; 86400 + 60 is
// one day and one minute.
void age(const fs::path& p, int seconds) {
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::seconds(seconds));
}

}  // namespace

// In the first case the edits from 30 to 300 fold into one version opened at 30; the edit at 1200
// is more than ten minutes after 30, so it opens a third version: start, "", "". In the last case
// the window opens at 10; 400 is inside it, but 700 is 690 seconds after 10, so a new version
// starts.
TEST(HistoryStore, FoldingKeepsOneVersionPerTenMinutesOfOneAuthor) {
    struct Step {
        int64_t at;  // seconds after the first copy
        const char* by;
        // Whether the put may fold into the previous version of the same author.
        bool fold;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> want;  // the marks afterwards
    };
    const Case cases[] = {
        {"ten edits in five minutes, then one fifteen minutes later",
         {{0, "start", false},
          {30, "", true},
          {60, "", true},
          {90, "", true},
          {120, "", true},
          {150, "", true},
          {180, "", true},
          {210, "", true},
          {240, "", true},
          {270, "", true},
          {300, "", true},
          {1200, "", true}},
         {"start", "", ""}},
        {"the first copy is never folded away", {{0, "", true}, {10, "", true}}, {"", ""}},
        {"the assistant's edits fold too",
         {{0, "start", false}, {5, "claude", true}, {9, "claude", true}},
         {"start", "claude"}},
        {"another author starts a new version",
         {{0, "start", false}, {5, "", true}, {9, "claude", true}},
         {"start", "", "claude"}},
        {"saves from the editor never fold",
         {{0, "start", false}, {5, "mind atlas", true}, {9, "mind atlas", true}},
         {"start", "mind atlas", "mind atlas"}},
        {"no folding when asked not to", {{0, "start", false}, {5, "", false}, {9, "", false}}, {"start", "", ""}},
        {"the window counts from its start, not the last edit",
         {{0, "start", false}, {10, "", true}, {400, "", true}, {700, "", true}},
         {"start", "", ""}},
    };
    // A fresh Store per case, so clocks and versions never carry over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        int64_t t0 = s.clock;
        int n = 0;
        for (const Step& st : c.steps) {
            s.clock = t0 + st.at;
            // The text differs at every step, so no put is rejected as unchanged, and put returns
            // true even when it folds.
            EXPECT_TRUE(s.h->put("n.md", "text " + std::to_string(n++), st.by, st.fold));
        }
        EXPECT_EQ(s.marks("n.md"), c.want);
        // The newest text is always the last version's.
        EXPECT_EQ(s.texts("n.md").back(), "text " + std::to_string(n - 1));
    }
}

// The byte order mark is stripped and CR LF becomes LF, so the second text normalises to "a\nb\n",
// has the same hash, and put returns false even though folding is allowed.
TEST(HistoryStore, SameTextAfterNormalisingIsNoNewVersion) {
    Store s;
    EXPECT_TRUE(s.h->put("n.md", "a\nb\n", "start", false));
    EXPECT_FALSE(s.h->put("n.md",
                          "\xEF\xBB\xBF"
                          "a\r\nb\r\n",
                          "", true));
    auto v = s.h->versions("n.md");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].h, hash_of("a\nb\n"));
    // `s` is the normalised size: a, LF, b, LF is 4 bytes.
    EXPECT_EQ(v[0].s, 4);
    // A lone CR is text, not a line end.
    EXPECT_TRUE(s.h->put("n.md", "a\rb\n", "", true));
}

// "mind atlas" never folds and the clock moves each time, so 201 puts give 201 versions; the cap
// of 200 drops v1, the second-oldest, and keeps v0 and v2 to v200.
TEST(HistoryStore, TheCapKeepsTheFirstAndTheNewest) {
    Store s;
    for (int k = 0; k < 201; ++k) {
        ++s.clock;
        ASSERT_TRUE(s.h->put("n.md", "v" + std::to_string(k), "mind atlas", false));
    }
    auto t = s.texts("n.md");
    ASSERT_EQ(t.size(), 200u);
    EXPECT_EQ(t.front(), "v0");
    EXPECT_EQ(t[1], "v2");  // the second-oldest went
    EXPECT_EQ(t.back(), "v200");
}

// The limit is 3,000,000 bytes: one byte more is refused and leaves no version. The CR LF text is
// 3,000,001 bytes raw but 2,000,001 once normalised, so it is accepted.
TEST(HistoryStore, SizeLimitCountsNormalisedBytes) {
    Store s;
    EXPECT_FALSE(s.h->put("big.md", std::string(3000001, 'x'), "start", false));
    EXPECT_TRUE(s.h->versions("big.md").empty());
    EXPECT_TRUE(s.h->put("big.md", std::string(3000000, 'x'), "start", false));
    // CR LF pairs count as one byte each once normalised.
    std::string crlf;
    for (int k = 0; k < 1000000; ++k) crlf += "a\r\n";
    EXPECT_TRUE(s.h->put("crlf.md", crlf + "b", "start", false));
}

// A deletion and the same text at a new path within two minutes of each other, in either order,
// count as a move; at 121 seconds, just past two minutes, the paths stay separate and the old one
// stays deleted.
TEST(HistoryStore, MovesTakeTheirHistoryAlong) {
    struct Case {
        const char* name;
        bool delete_first;  // the deletion is seen before the new path
        int gap;            // seconds between the two
        bool moved;
    };
    const Case cases[] = {
        {"deleted, then seen at the new path", true, 60, true},
        {"seen at the new path, then deleted", false, 60, true},
        {"deleted, seen again after two minutes", true, 121, false},
        {"new path first, deletion after two minutes", false, 121, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        s.h->put("old/n.md", "one", "start", false);
        // 1000 seconds is past any ten-minute window, so the old path holds two versions for the
        // move to carry along.
        s.clock += 1000;
        s.h->put("old/n.md", "two", "", true);
        if (c.delete_first) {
            s.h->mark_deleted("old/n.md");
            s.clock += c.gap;
            // The new path gets "two", the old path's latest text, which is what ties the two
            // together.
            s.h->put("new/n.md", "two", "", true);
        } else {
            s.h->put("new/n.md", "two", "", true);
            s.clock += c.gap;
            s.h->mark_deleted("old/n.md");
        }
        json del = s.h->deleted_list();
        if (c.moved) {
            EXPECT_EQ(s.texts("new/n.md"), (std::vector<std::string>{"one", "two"}));
            EXPECT_TRUE(s.h->versions("old/n.md").empty());
            EXPECT_TRUE(del.empty()) << del.dump();
        } else {
            EXPECT_EQ(s.texts("new/n.md"), std::vector<std::string>{"two"});
            EXPECT_EQ(s.texts("old/n.md"), (std::vector<std::string>{"one", "two"}));
            ASSERT_EQ(del.size(), 1u);
            // The deleted entry names the note without its ".md".
            EXPECT_EQ(del[0]["p"], "old/n");
        }
    }
}

// 305 notes are each written and deleted a second later. The list keeps the newest 300, from d/304
// down to d/5, so d/0 to d/4 are dropped. A deletion of a path with no versions is never listed.
TEST(HistoryStore, DeletedListNewestFirstOnlyWithVersions) {
    Store s;
    for (int k = 0; k < 305; ++k) {
        s.h->put("d/" + std::to_string(k) + ".md", "text " + std::to_string(k), "start", false);
        ++s.clock;
        s.h->mark_deleted("d/" + std::to_string(k) + ".md");
    }
    s.h->mark_deleted("never-seen.md");
    json del = s.h->deleted_list();
    ASSERT_EQ(del.size(), 300u);
    // `t` is the time of the deletion, `n` the number of versions and `h` the hash of the last
    // one.
    EXPECT_EQ(del[0], json({{"p", "d/304"}, {"t", s.clock}, {"n", 1}, {"h", hash_of("text 304")}}));
    EXPECT_EQ(del[299]["p"], "d/5");
    // Seen again: no longer deleted.
    s.h->put("d/304.md", "text 304", "", true);
    // Putting text at a deleted path takes it off the list, so d/303 becomes the newest.
    EXPECT_EQ(s.h->deleted_list()[0]["p"], "d/303");
}

TEST(HistoryStore, IndexSurvivesReopening) {
    Store s;
    s.h->put("a.md", "alpha", "start", false);
    // A quote, a backslash and a control byte in the name check that the index escapes path names
    // and reads them back unchanged.
    s.h->put("b \"q\"\\\x01.md", "beta", "start", false);
    s.h->put("b \"q\"\\\x01.md", "beta 2", "mind atlas", false);
    s.h->mark_deleted("a.md");
    s.h->flush();
    std::string index = test::read_file(s.folder() / "index.json");
    EXPECT_EQ(index.find(' '), index.find(" \\\"q"));  // compact: the only blank is the name's
    auto before = s.h->versions("b \"q\"\\\x01.md");
    s.open();
    auto after = s.h->versions("b \"q\"\\\x01.md");
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(after[k].h, before[k].h);
        EXPECT_EQ(after[k].by, before[k].by);
        EXPECT_EQ(after[k].t, before[k].t);
    }
    EXPECT_EQ(s.h->deleted_list().size(), 1u);
    // A good index read from disk allows collection.
    EXPECT_TRUE(s.h->may_collect());
    // Nothing changed: nothing written.
    auto t = fs::last_write_time(s.folder() / "index.json");
    // With nothing changed, a flush must not rewrite the file, so the modification time set back
    // by 100 seconds stays exactly as set.
    age(s.folder() / "index.json", 100);
    s.h->flush();
    EXPECT_EQ(fs::last_write_time(s.folder() / "index.json"), t - std::chrono::seconds(100));
}

TEST(HistoryStore, DamagedIndexIsKeptAsideAndNothingIsCollected) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t kept;  // notes still known
    };
    const Case cases[] = {
        {"not JSON", "{\"v\":1,\"notes\":{\"a.md\":[[1,", 0},
        {"cut to nothing", "", 0},
        {"not an object", "[1,2]", 0},
        {"one bad version among good ones",
         R"({"v":1,"notes":{"a.md":[[1,"0123456789abcdef0123",5,"start",1],[2,"../../../etc/passwd",1,"",2]],"b.md":"x"},"deleted":{}})",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path folder = dir / "store";
        test::write_file(folder / "index.json", c.bytes);
        // An old unused object that a good index would let go.
        test::write_file(folder / "objects" / "ff" / "ffffffffffffffffffff.z", "x");
        age(folder / "objects" / "ff" / "ffffffffffffffffffff.z", 2 * 86400);
        {
            History h(folder);
            EXPECT_FALSE(h.may_collect());
            EXPECT_EQ(h.note_count(), c.kept);
            EXPECT_EQ(h.collect(), 0u);
        }
        EXPECT_TRUE(fs::exists(folder / "objects" / "ff" / "ffffffffffffffffffff.z"));
        int aside = 0;
        for (auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("index.json.damaged-", 0) == 0) {
                ++aside;
                EXPECT_EQ(test::read_file(e.path()), c.bytes);
            }
        EXPECT_EQ(aside, 1);
        // What could be read was written back whole.
        History again(folder);
        EXPECT_TRUE(again.may_collect());
        EXPECT_EQ(again.note_count(), c.kept);
    }
}

// Only objects both older than a day and absent from the index go, plus old temporary copies; the
// used object is old but named, and the young one is too new, so collect reports 2.
TEST(HistoryStore, CollectRemovesOnlyOldUnusedObjects) {
    Store s;
    s.h->put("a.md", "kept", "start", false);
    s.h->flush();
    fs::path used = s.h->object_path(hash_of("kept"));
    fs::path old_unused = s.h->object_path(std::string(20, 'a'));
    fs::path young_unused = s.h->object_path(std::string(20, 'b'));
    fs::path old_tmp = old_unused;
    // A temporary name built on the object's own name, ending in ".tmp".
    old_tmp += ".123-4.tmp";
    for (const fs::path& p : {old_unused, young_unused, old_tmp}) test::write_file(p, "x");
    for (const fs::path& p : {used, old_unused, old_tmp}) age(p, 86400 + 60);
    // Reopening makes collect work from the index as read from disk.
    s.open();  // a fresh run: the index read from disk
    EXPECT_EQ(s.h->collect(), 2u);
    EXPECT_TRUE(fs::exists(used));
    EXPECT_TRUE(fs::exists(young_unused));
    EXPECT_FALSE(fs::exists(old_unused));
    EXPECT_FALSE(fs::exists(old_tmp));
    EXPECT_EQ(s.h->text(hash_of("kept")), "kept");
}

TEST(HistoryStore, ObjectStoredAheadOfItsPut) {
    Store s;
    // With the byte order mark and CR LF, the object is named by the hash of the normalised text.
    std::string text = "\xEF\xBB\xBFline one\r\nline two\r\n";
    ASSERT_TRUE(s.h->store_object(text));
    fs::path obj = s.h->object_path(hash_of("line one\nline two\n"));
    ASSERT_TRUE(fs::exists(obj));
    // The put that follows finds it and records the version; a reopened store reads it.
    EXPECT_TRUE(s.h->put("a.md", text, "mind atlas", false));
    s.h->flush();
    s.open();
    EXPECT_EQ(s.texts("a.md"), std::vector<std::string>{"line one\nline two\n"});

    // Stored ahead for a save that then failed: unused, so a clean-up may take it; a later put
    // of the same text writes it again rather than naming a missing object.
    ASSERT_TRUE(s.h->store_object("orphan"));
    // Stored but never named by a version, and aged past a day, so the next collect takes it.
    age(s.h->object_path(hash_of("orphan")), 86400 + 60);
    EXPECT_EQ(s.h->collect(), 1u);
    EXPECT_FALSE(fs::exists(s.h->object_path(hash_of("orphan"))));
    // A put must not rely on an object it may once have written: it writes the text again.
    EXPECT_TRUE(s.h->put("b.md", "orphan", "mind atlas", false));
    EXPECT_EQ(s.texts("b.md"), std::vector<std::string>{"orphan"});
    // store_object refuses text over MAX_BYTES.
    EXPECT_FALSE(s.h->store_object(std::string(History::MAX_BYTES + 1, 'x')));
}

// Each of these names fails: path steps, 19 and 21 characters, upper case, a letter past f, a
// slash, and the empty string. text must return nothing for each, never a file reached through the
// name.
TEST(HistoryStore, OnlyWellFormedHashesNameObjects) {
    Store s;
    s.h->put("a.md", "secret", "start", false);
    std::string good = hash_of("secret");
    // A file outside the objects that a crafted name could reach.
    test::write_file(s.folder() / "index.z", "x");
    for (std::string bad :
         {std::string("../index"), std::string("../../index"), good.substr(0, 19), good + "0", std::string(20, 'A'),
          std::string(20, 'g'), std::string("0123456789abcdef012/"), std::string()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(valid_hash(bad));
        EXPECT_FALSE(s.h->text(bad));
    }
    EXPECT_EQ(s.h->text(good), "secret");
    // A damaged or oversized object reads as no text.
    test::write_file(s.h->object_path(std::string(20, 'c')), "not zlib");
    EXPECT_FALSE(s.h->text(std::string(20, 'c')));
}

// Against the vault as scanned: unchanged same.md gains nothing, changed.md gains a version marked
// "outside", fresh.md gets a first version marked "start", and gone.md, known but absent, is
// marked deleted.
TEST(HistoryStore, BaselineRecordsTheVaultAsFound) {
    test::TempHome home;
    test::VaultDir v;
    v.put("same.md", "unchanged");
    v.put("changed.md", "new text");
    v.put("fresh.md", "first time");
    test::TempDir dir;
    fs::path folder = dir / "store";
    {
        History h(folder);
        h.put("same.md", "unchanged", "start", false);
        h.put("changed.md", "old text", "start", false);
        h.put("gone.md", "bye", "start", false);
        h.flush();
    }
    Brain brain(v.root());
    brain.full_scan();
    History h(folder);
    // Left false, so the baseline runs to its end.
    std::atomic<bool> stop{false};
    h.baseline(brain, stop);
    auto marks = [&](const std::string& rel) {
        std::vector<std::string> out;
        for (const Version& x : h.versions(rel)) out.push_back(x.by);
        return out;
    };
    EXPECT_EQ(marks("same.md"), std::vector<std::string>{"start"});
    EXPECT_EQ(marks("changed.md"), (std::vector<std::string>{"start", "outside"}));
    EXPECT_EQ(marks("fresh.md"), std::vector<std::string>{"start"});
    json del = h.deleted_list();
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(del[0]["p"], "gone");
    // Flushed: a new run reads the same.
    History again(folder);
    EXPECT_EQ(again.versions("changed.md").size(), 2u);
    EXPECT_EQ(again.deleted_list().size(), 1u);
}

// Runs of characters other than letters, digits, '_' and '-' become one '_', so "My Notes: 2024!"
// gives "My_Notes_2024_"; non-ASCII letters stay. A '-' and eight more characters follow, and they
// differ for two folders of the same name in different places.
TEST(HistoryStore, TagNamesTheVaultAndItsPath) {
    test::TempDir dir;
    fs::create_directories(dir / "My Notes: 2024!");
    fs::create_directories(dir / "Ünïcode_ok-1");
    std::string a = history_tag(dir / "My Notes: 2024!");
    EXPECT_EQ(a.substr(0, a.size() - 9), "My_Notes_2024_");
    EXPECT_EQ(a.size() - a.rfind('-'), 9u);
    std::string b = history_tag(dir / "Ünïcode_ok-1");
    EXPECT_EQ(b.substr(0, b.size() - 9), "Ünïcode_ok-1");
    // Two vaults of the same name in different places get different folders.
    fs::create_directories(dir / "x" / "Vault");
    fs::create_directories(dir / "y" / "Vault");
    EXPECT_NE(history_tag(dir / "x" / "Vault"), history_tag(dir / "y" / "Vault"));
    // A long name is cut to 40 characters.
    std::string long_name(60, 'n');
    fs::create_directories(dir / long_name);
    // The name part is cut to 40 characters, then 9 follow.
    EXPECT_EQ(history_tag(dir / long_name).size(), 40u + 9u);
}

namespace {

// About `bytes` of text that deflate can't shrink much, so its copy takes a while to write.
std::string slow_text(int seed, std::size_t bytes) {
    // The seed in the first line gives every copy its own text and hash.
    std::string out = "copy " + std::to_string(seed) + "\n";
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    while (out.size() < bytes) {
        // Xorshift steps, so the letters vary and deflate can't shrink them much.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.push_back(static_cast<char>('a' + x % 26));
        if (x % 11 == 0) out.push_back(' ');
    }
    return out;
}

}  // namespace

// The reader thread opens every listed version while twelve 300 KB copies are queued; unreadable
// stays 0 only if a version is listed after its object is written. looks > 0 shows the reader
// really ran.
TEST(HistoryStore, QueuedCopiesAreListedOnlyOnceReadable) {
    Store s;
    s.h->put("n.md", "first", "start", false);
    std::atomic<bool> done{false};
    std::atomic<int> unreadable{0}, looks{0};
    // Whatever the list shows at any moment can be opened.
    std::thread reader([&] {
        while (!done) {
            for (const Version& v : s.h->versions("n.md"))
                if (!s.h->text(v.h)) ++unreadable;
            ++looks;
        }
    });
    std::vector<std::string> want{"first"};
    for (int k = 0; k < 12; ++k) {
        want.push_back(slow_text(k, 300000));
        s.h->put_after("n.md", want.back(), "mind atlas");
    }
    // After settle every queued copy is listed, each as its own "mind atlas" version, in the order
    // of the saves.
    s.h->settle();
    done = true;
    reader.join();
    EXPECT_EQ(unreadable, 0);
    EXPECT_GT(looks, 0);
    EXPECT_EQ(s.texts("n.md"), want);
    std::vector<std::string> marks(12, "mind atlas");
    marks.insert(marks.begin(), "start");
    EXPECT_EQ(s.marks("n.md"), marks);
    // Flushed by the store's thread: a new run reads them all.
    s.open();
    EXPECT_EQ(s.texts("n.md"), want);
}

// Whatever follows a queued save waits for it: the watcher's record of the same text with no mark
// keeps "mind atlas", a deletion still leaves both versions, and a later edit comes after the
// saved one.
TEST(HistoryStore, RecordsOfANoteWaitForItsQueuedCopy) {
    struct Case {
        const char* name;
        std::function<void(History&, const std::string& saved)> then;
        std::vector<std::string> marks;
        bool deleted;
    };
    const Case cases[] = {
        // The watcher sees the saved file at once: the save's own mark stays.
        {"the watcher records the saved text",
         [](History& h, const std::string& saved) { h.record("n.md", saved, std::nullopt); },
         {"start", "mind atlas"},
         false},
        {"the note is deleted",
         [](History& h, const std::string&) { h.mark_deleted("n.md"); },
         {"start", "mind atlas"},
         true},
        {"another edit follows",
         [](History& h, const std::string&) { h.put("n.md", "later", "", true); },
         {"start", "mind atlas", ""},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        s.h->put("n.md", "first", "start", false);
        // A megabyte copy, so it is likely still queued when the next step runs.
        std::string saved = slow_text(7, 1000000);
        s.h->put_after("n.md", saved, "mind atlas");
        c.then(*s.h, saved);
        s.h->settle();
        EXPECT_EQ(s.marks("n.md"), c.marks);
        EXPECT_EQ(s.h->deleted_list().size(), c.deleted ? 1u : 0u);
    }
}

TEST(HistoryStore, ABurstPastTheQueuesBoundIsWrittenByTheSaversInOrder) {
    // With bound 0 every put_after writes its own copy before returning; with 2, saves past the
    // bound do the same. Either way the order of the saves is kept.
    for (std::size_t bound : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(bound);
        Store s;
        s.h->max_queued = bound;
        s.h->put("n.md", "first", "start", false);
        std::vector<std::string> want{"first"};
        for (int k = 0; k < 8; ++k) {
            want.push_back(slow_text(k, 200000));
            s.h->put_after("n.md", want.back(), "mind atlas");
            // With no room at all each save's copy is listed when it returns.
            if (bound == 0) {
                EXPECT_EQ(s.texts("n.md"), want);
            }
        }
        s.h->settle();
        EXPECT_EQ(s.texts("n.md"), want);
        s.open();  // flushed: a new run reads them all
        EXPECT_EQ(s.texts("n.md"), want);
    }
}

TEST(HistoryStore, ACopyThatCantBeWrittenIsLoggedAndNeverListed) {
    Store s;
    s.h->put("n.md", "first", "start", false);
    std::string h = hash_of("second");
    // A file where the copy's folder should be.
    fs::path shard = s.folder() / "objects" / h.substr(0, 2);
    test::write_file(shard, "in the way");
    testing::internal::CaptureStdout();
    s.h->put_after("n.md", "second", "mind atlas");
    s.h->settle();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("(history: couldn't save a copy: "), std::string::npos) << log;
    // The failed copy is logged to stdout and never listed.
    EXPECT_EQ(s.texts("n.md"), std::vector<std::string>{"first"});
    // Nothing is stuck: once the way is clear the text is recorded.
    fs::remove(shard);
    // With the way clear a put writes the object and records the version.
    EXPECT_TRUE(s.h->put("n.md", "second", "", true));
    EXPECT_EQ(s.texts("n.md"), (std::vector<std::string>{"first", "second"}));
}

TEST(HistoryStore, QueuedCopiesAreWrittenWhenTheStoreCloses) {
    Store s;
    s.h->put("n.md", "first", "start", false);
    std::string saved = slow_text(3, 500000);
    s.h->put_after("n.md", saved, "mind atlas");
    // Closing writes the queued copy, so the new run lists both texts.
    s.open();  // closed at once, then read again
    EXPECT_EQ(s.texts("n.md"), (std::vector<std::string>{"first", saved}));
}

TEST(HistoryStore, ObjectsOfEveryFormReadBack) {
    Store s;
    const std::string note = "# Cells\n\n- [[Mitosis]]\n- [ ] review for the exam\n\nThe cell is the unit of life.\n";
    auto plain = [](const std::string& t) {
        // compress2 at level 6 into a buffer sized by compressBound, then trimmed to the length
        // written.
        uLongf cap = compressBound(static_cast<uLong>(t.size()));
        std::string out(cap, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(t.data()),
                  static_cast<uLong>(t.size()), 6);
        out.resize(cap);
        return out;
    };
    // A stream that names a preset dictionary (any): not what this store writes.
    std::string with_dictionary = plain(note);
    // In the zlib header the second byte now has the preset dictionary flag set, and four bytes of
    // dictionary id follow it; reading such a stream must give no text.
    with_dictionary[1] = static_cast<char>(0xbb);
    with_dictionary.insert(2, std::string("\x40\xf1\xa6\x74", 4));
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"plain zlib", plain(note), note},
        {"a stream that wants a preset dictionary", with_dictionary, std::nullopt},
        {"cut short", plain(note).substr(0, 20), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string h = hash_of(c.name);
        test::write_file(s.h->object_path(h), c.bytes);
        EXPECT_EQ(s.h->text(h), c.want);
    }
    // What the store writes is plain zlib at level 6, byte for byte.
    ASSERT_TRUE(s.h->put("n.md", note, "start", false));
    EXPECT_EQ(s.h->text(hash_of(note)), note);
    // The stored object matches compress2 at level 6 byte for byte.
    EXPECT_EQ(test::read_file(s.h->object_path(hash_of(note))), plain(note));
}
