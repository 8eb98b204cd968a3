// The note routes against a live viewer: reading, saving with conflicts and the file's own
// conventions, the history and its stored versions, restoring over a note and as a copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <thread>

#include "hash.hpp"
#include "history/history_store.hpp"
#include "server_fixture.hpp"

using namespace lf;
using namespace lf::atlas;

namespace {

// The exact message every refusal for a missing note or version carries; it is compared by string
// equality with 404 answers from /note, /noteraw, /savenote, /history and /restore.
const char* kGone = "That note or version isn't there anymore.";
// The 403 message for saving or restoring over a note the server treats as synced; the tests reach
// it through "Canvas Tasks" and through "school calendar" written in lower case.
const char* kSynced = "This note is synced from Canvas or a calendar, so edits here would be undone by the next sync.";

// Builds today's local date as year-month-day, ten characters plus the terminator, so the 16-byte
// buffer has room; RestoreAsCopyNeverOverwrites builds the expected copy name from it.
std::string today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// Six notes, among them one with a byte-order mark and CRLF line ends and two with names the
// server treats as synced, give the routes each kind of file they handle differently.
class NoteRoutes : public test::LiveServer {
protected:
    void SetUp() override {
        v.put("a.md", "[[b]]");
        v.put("b.md", "");
        v.put("Bio/Cells.md", "Cells are small.\n");
        v.put("Win.md", "\xEF\xBB\xBFline one\r\nline two\r\n");
        v.put("Canvas Tasks.md", "- [ ] task\n");
        v.put("School Calendar.md", "dates\n");
        // After start the loop polls up to 400 times at 25 ms, ten seconds in all; if the baseline
        // is late the tests still run and fail on their own assertions. "b" is polled because it
        // is an empty note.
        start();
        // The start-up baseline has met every note.
        for (int k = 0; k < 400 && history("b").empty(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The path goes into the query unencoded, so callers pass names without spaces; any failure or
    // non-200 answer gives an empty array, so size checks fail instead of throwing.
    json history(const std::string& p = "Win") {
        auto r = client().Get(("/history?p=" + p).c_str());
        return r && r->status == 200 ? json::parse(r->body)["items"] : json::array();
    }
    // Records a failure when there is no answer or the status differs, but still parses the body,
    // so every route answer, 404s included, must be JSON.
    json get(const std::string& path, int want_status = 200) {
        auto r = client().Get(path.c_str());
        EXPECT_TRUE(r) << path;
        if (!r) return json();
        EXPECT_EQ(r->status, want_status) << path << " " << r->body;
        return json::parse(r->body);
    }
    // Status 0 stands for no answer at all; an empty body gives a null JSON value, so a lookup
    // such as b["error"] compares against null rather than throwing.
    std::pair<int, json> post(const std::string& path, const json& body) {
        auto r = post_json(path, body);
        if (!r) return {0, json()};
        return {r->status, r->body.empty() ? json() : json::parse(r->body)};
    }
    // The note's modification time as a decimal string of nanoseconds, which the save and restore
    // routes take as "base" to detect a change made elsewhere.
    std::string mt(const std::string& p) { return get("/noteraw?p=" + p)["mt"]; }
    // A save answers once the note is written; its copy in the store follows.
    void settle() {
        // The ASSERT inside a void helper returns only from settle, not from the test that called
        // it.
        auto* store = dynamic_cast<History*>(brain->history.get());
        ASSERT_NE(store, nullptr);
        store->settle();
    }
};

}  // namespace

TEST_F(NoteRoutes, ReadingNotes) {
    // Lookup ignores the case of the path.
    EXPECT_EQ(get("/note?p=bio/cells")["text"], "Cells are small.\n");        // any case
    // %20 decodes to spaces on both ends, which the route trims away.
    EXPECT_EQ(get("/note?p=%20Bio/Cells%20")["text"], "Cells are small.\n");  // trimmed
    json raw = get("/noteraw?p=Win");
    // The raw text comes back with the byte-order mark dropped and CRLF turned into LF.
    EXPECT_EQ(raw["text"], "line one\nline two\n");
    EXPECT_EQ(raw["ro"], "");
    struct stat st {};
    ASSERT_EQ(::stat((v.root() / "Win.md").c_str(), &st), 0);
    // Seconds times a billion plus nanoseconds, e.g. 1 s and 5 ns gives "1000000005".
    EXPECT_EQ(raw["mt"], std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec));
    EXPECT_EQ(get("/noteraw?p=Canvas%20Tasks")["ro"], "synced");
    EXPECT_EQ(get("/noteraw?p=school%20calendar")["ro"], "synced");
    // A missing note, an empty path, a path climbing out with .. and a folder name all get the
    // same 404.
    for (const char* path : {"/note?p=Nope", "/noteraw?p=Nope", "/note?p=", "/note?p=../a", "/noteraw?p=Bio"})
        EXPECT_EQ(get(path, 404)["error"], kGone);
}

TEST_F(NoteRoutes, NotesOutsideTheVaultAreNeverReadOrWritten) {
    // A note that is a link to a file outside the vault.
    test::write_file(v.base() / "outside.md", "private");
    // The link points out of the vault; poll lets the watcher see it before the routes are asked.
    fs::create_symlink(v.base() / "outside.md", v.root() / "Link.md");
    brain->poll();
    EXPECT_EQ(get("/note?p=Link", 404)["error"], kGone);
    EXPECT_EQ(get("/noteraw?p=Link", 404)["error"], kGone);
    auto [status, body] = post("/savenote", {{"p", "Link"}, {"text", "overwritten"}});
    EXPECT_EQ(status, 404);
    // The refused save left the target outside the vault as it was.
    EXPECT_EQ(test::read_file(v.base() / "outside.md"), "private");
}

TEST_F(NoteRoutes, SavingKeepsTheOldTextAndTheFilesConventions) {
    ::chmod((v.root() / "Win.md").c_str(), 0640);
    auto [status, body] = post("/savenote", {{"p", "Win"}, {"text", "new one\nnew two\n"}, {"base", mt("Win")}});
    ASSERT_EQ(status, 200) << body;
    // The page sent LF text; the file gets back its byte-order mark and CRLF line ends.
    EXPECT_EQ(test::read_file(v.root() / "Win.md"), "\xEF\xBB\xBFnew one\r\nnew two\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((v.root() / "Win.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The answer's mt is the time of the file just written, ready as the next base.
    EXPECT_EQ(body["mt"], std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec));
    EXPECT_FALSE(fs::exists(v.root() / "Win.md.lf-tmp"));
    // The copy in the store is written after the save answers, so the history is read only once it
    // settles.
    settle();
    json items = history();
    ASSERT_EQ(items.size(), 2u) << items;
    EXPECT_EQ(items[0]["by"], "start");
    EXPECT_EQ(items[1]["by"], "mind atlas");
    EXPECT_EQ(get("/history?h=" + items[0]["h"].get<std::string>())["text"], "line one\nline two\n");
    EXPECT_EQ(get("/history?h=" + items[1]["h"].get<std::string>())["text"], "new one\nnew two\n");
    // A plain note stays plain.
    ASSERT_EQ(post("/savenote", {{"p", "Bio/Cells"}, {"text", "x\r\ny\n"}}).first, 200);
    // A note without CRLF stays LF: the CRLF the page sent is turned into LF.
    EXPECT_EQ(test::read_file(v.root() / "Bio" / "Cells.md"), "x\ny\n");
}

TEST_F(NoteRoutes, SaveConflictsAndRefusals) {
    std::string base = mt("Bio/Cells");
    // Editing after taking the base makes that base stale.
    v.edit("Bio/Cells.md", "Changed in another app.\n");
    // A stale base with another text on disk: nothing is written, the page gets what is there.
    auto [status, body] = post("/savenote", {{"p", "Bio/Cells"}, {"text", "mine"}, {"base", base}});
    EXPECT_EQ(status, 409);
    EXPECT_EQ(body["conflict"], true);
    EXPECT_EQ(body["text"], "Changed in another app.\n");
    // The 409 answer carries the current mt, so the page can retry from what is on disk.
    EXPECT_EQ(body["mt"], mt("Bio/Cells"));
    EXPECT_EQ(test::read_file(v.root() / "Bio" / "Cells.md"), "Changed in another app.\n");
    // A stale base whose file already holds the new text is no conflict.
    EXPECT_EQ(post("/savenote", {{"p", "Bio/Cells"}, {"text", "Changed in another app.\r\n"}, {"base", base}}).first,
              200);
    // An empty base saves over whatever is there.
    EXPECT_EQ(post("/savenote", {{"p", "Bio/Cells"}, {"text", "mine"}, {"base", ""}}).first, 200);
    EXPECT_EQ(test::read_file(v.root() / "Bio" / "Cells.md"), "mine");

    struct Case {
        const char* name;
        json body;
        int status;
        std::string error;
    };
    // With one more "x" the text is 2,000,001 bytes, enough for the "too long" refusal.
    std::string two_million(2000000, 'x');
    const Case cases[] = {
        {"a synced note", {{"p", "Canvas Tasks"}, {"text", "x"}}, 403, kSynced},
        {"a calendar note", {{"p", "school calendar"}, {"text", "x"}}, 403, kSynced},
        {"no such note", {{"p", "Nope"}, {"text", "x"}}, 404, kGone},
        {"too long", {{"p", "b"}, {"text", two_million + "x"}}, 400, "too long"},
        {"text not text", {{"p", "b"}, {"text", 5}}, 400, "\"text\" must be text."},
        {"no path", {{"text", "x"}}, 400, "\"p\" is missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [s, b] = post("/savenote", c.body);
        EXPECT_EQ(s, c.status);
        EXPECT_EQ(b["error"], c.error);
    }
    // None of the refused requests touched the files they named.
    EXPECT_EQ(test::read_file(v.root() / "Canvas Tasks.md"), "- [ ] task\n");
    EXPECT_EQ(test::read_file(v.root() / "b.md"), "");
}

TEST_F(NoteRoutes, LongTextIsSavedButNotKeptInHistory) {
    // 1,000,001 characters of two bytes each: under the save limit, over the history's.
    std::string text;
    // 1,500,001 copies of a two-byte sequence, 3,000,002 bytes, which the save still accepts.
    for (int k = 0; k < 1500001; ++k) text += "\xC3\xA9";
    auto [status, body] = post("/savenote", {{"p", "b"}, {"text", text}});
    ASSERT_EQ(status, 200);
    EXPECT_EQ(test::read_file(v.root() / "b.md"), text);
    settle();
    json items = history("b");
    ASSERT_EQ(items.size(), 1u);  // only the old, empty text
    // The one version is the baseline copy of the empty file, size 0.
    EXPECT_EQ(items[0]["s"], 0);
}

TEST_F(NoteRoutes, HistoryRouteChecksTheHash) {
    json items = history();
    ASSERT_FALSE(items.empty());
    std::string good = items[0]["h"];
    // A real file in the history folder, so a hash that reached it by climbing out of the object
    // folders would find something to read.
    test::write_file(history_folder(v.root()) / "index.z", "x");
    for (const std::string& h : {std::string("..%2Findex"), std::string("../index"), good.substr(0, 19), good + "a",
                                 std::string(20, 'F'), std::string("%2E%2E%2Findex.json")}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(get("/history?h=" + h, 404)["error"], kGone);
    }
    EXPECT_EQ(get("/history?h=" + good)["text"], "line one\nline two\n");
    // A well-formed hash the store doesn't hold is a 404 as well.
    EXPECT_EQ(get("/history?h=" + std::string(20, '0'), 404)["error"], kGone);
    // A note with no versions at all, and whether a note lives.
    json none = get("/history?p=Nope");
    // A note without versions is no error: empty items and live false.
    EXPECT_EQ(none, json({{"items", json::array()}, {"live", false}}));
    EXPECT_EQ(get("/history?p=win")["live"], true);
}

TEST_F(NoteRoutes, RestoreOverTheNote) {
    // The version the start-up baseline took.
    std::string first = history()[0]["h"];
    ASSERT_EQ(post("/savenote", {{"p", "Win"}, {"text", "edited\n"}}).first, 200);
    auto [status, body] = post("/restore", {{"p", "Win"}, {"h", first}, {"mode", "replace"}, {"base", mt("Win")}});
    ASSERT_EQ(status, 200) << body;
    // The restored text is written with the file's byte-order mark and CRLF ends again.
    EXPECT_EQ(test::read_file(v.root() / "Win.md"), "\xEF\xBB\xBFline one\r\nline two\r\n");
    settle();
    json items = history();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2]["by"], "restored");
    // Restoring the same text again lists the same hash, so a version's hash follows its text.
    EXPECT_EQ(items[2]["h"], first);
    // Stale base and a changed file: a conflict, as for a save.
    std::string base = mt("Win");
    v.edit("Win.md", "elsewhere\n");
    // Restore with a stale base and changed file answers like a save: 409 with the text on disk.
    auto conflict = post("/restore", {{"p", "Win"}, {"h", items[1]["h"]}, {"mode", "replace"}, {"base", base}});
    EXPECT_EQ(conflict.first, 409);
    EXPECT_EQ(conflict.second["text"], "elsewhere\n");
    // Protection holds for restoring too.
    auto synced = post("/restore", {{"p", "Canvas Tasks"}, {"h", first}, {"mode", "replace"}});
    EXPECT_EQ(synced.first, 403);
    EXPECT_EQ(synced.second["error"], kSynced);
}

TEST_F(NoteRoutes, RestoreAsCopyNeverOverwrites) {
    std::string h = history("Bio/Cells")[0]["h"];
    // The copy name a plain restore picks first; the test takes it up beforehand.
    std::string copy = "Bio/Cells (restored " + today() + ")";
    v.put(copy + ".md", "someone else's");
    // The backslash is read as a folder separator; since the first copy name is taken, " 2" is
    // added.
    auto [status, body] = post("/restore", {{"p", "Bio\\Cells"}, {"h", h}});
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(body["p"], copy + " 2");
    EXPECT_EQ(test::read_file(v.root() / (copy + " 2.md")), "Cells are small.\n");
    EXPECT_EQ(test::read_file(v.root() / "Bio" / "Cells.md"), "Cells are small.\n");
    EXPECT_EQ(test::read_file(v.root() / (copy + ".md")), "someone else's");
    // A free name is used as it is, folders made as needed.
    auto fresh = post("/restore", {{"p", "New/Deep/Cells"}, {"h", h}, {"mode", "copy"}});
    EXPECT_EQ(fresh.first, 200);
    EXPECT_EQ(fresh.second["p"], "New/Deep/Cells");
    EXPECT_EQ(test::read_file(v.root() / "New" / "Deep" / "Cells.md"), "Cells are small.\n");
}

TEST_F(NoteRoutes, RestoreRefusals) {
    std::string h = history("Bio/Cells")[0]["h"];
    fs::create_directories(v.base() / "elsewhere");
    // A folder link leading out of the vault, for the "outside the vault" case.
    fs::create_directory_symlink(v.base() / "elsewhere", v.root() / "Out");
    struct Case {
        const char* name;
        json body;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"empty path", {{"p", "  "}, {"h", h}}, 400, "bad path"},
        {"a .. segment", {{"p", "Bio/../../x"}, {"h", h}}, 400, "bad path"},
        {"a hidden segment", {{"p", ".obsidian/x"}, {"h", h}}, 400, "bad path"},
        {"a blank segment", {{"p", "Bio/ /x"}, {"h", h}}, 400, "bad path"},
        {"an empty segment", {{"p", "Bio//x"}, {"h", h}}, 400, "bad path"},
        {"a drive colon", {{"p", "C:/x"}, {"h", h}}, 400, "bad path"},
        {"through a link out of the vault", {{"p", "Out/x"}, {"h", h}}, 400, "outside the vault"},
        {"a malformed hash", {{"p", "x"}, {"h", "../../index"}}, 404, kGone},
        {"an unknown hash", {{"p", "x"}, {"h", std::string(20, '0')}}, 404, kGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [s, b] = post("/restore", c.body);
        EXPECT_EQ(s, c.status);
        EXPECT_EQ(b["error"], c.error);
    }
    // No refused restore wrote anything through the link.
    EXPECT_TRUE(fs::is_empty(v.base() / "elsewhere"));
}

TEST_F(NoteRoutes, DeletedNoteComesBack) {
    v.remove("Bio/Cells.md");
    // poll lets the watcher notice the deletion before the deleted list is read.
    brain->poll();
    json del = get("/history?deleted=1")["items"];
    ASSERT_EQ(del.size(), 1u) << del;
    EXPECT_EQ(del[0]["p"], "Bio/Cells");
    EXPECT_EQ(del[0]["n"], 1);
    json gone = get("/history?p=Bio/Cells");
    EXPECT_EQ(gone["live"], false);
    ASSERT_EQ(gone["items"].size(), 1u);
    auto [status, body] = post("/restore", {{"p", del[0]["p"]}, {"h", del[0]["h"]}});
    ASSERT_EQ(status, 200);
    EXPECT_EQ(body["p"], "Bio/Cells");
    EXPECT_EQ(test::read_file(v.root() / "Bio" / "Cells.md"), "Cells are small.\n");
    // Once the note is back and seen by poll it leaves the deleted list.
    brain->poll();
    EXPECT_TRUE(get("/history?deleted=1")["items"].empty());
}

TEST_F(NoteRoutes, IndexIsWrittenSoonAfterASave) {
    ASSERT_EQ(post("/savenote", {{"p", "b"}, {"text", "saved"}}).first, 200);
    fs::path index = history_folder(v.root()) / "index.json";
    bool found = false;
    // Waits up to ten seconds, checking every 25 ms, for the index to name the save's author.
    for (int k = 0; k < 400 && !found; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (fs::exists(index)) found = test::read_file(index).find("\"mind atlas\"") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

TEST_F(NoteRoutes, ACopyThatCantBeWrittenKeepsTheSaveAndSaysSo) {
    // The store names an object by the first 20 hex digits of the SHA-1 of its text and files it
    // under a folder named by the first two; a plain file in that folder's place makes writing the
    // new text's copy fail.
    std::string h = sha1_hex(std::string("saved while the store is blocked\n")).substr(0, 20);
    // A file where the copy's folder should be.
    fs::path shard = history_folder(v.root()) / "objects" / h.substr(0, 2);
    fs::remove_all(shard);
    test::write_file(shard, "in the way");
    // The failure is reported on stdout, which is captured to find the log line.
    testing::internal::CaptureStdout();
    auto [status, body] = post("/savenote", {{"p", "Bio/Cells"}, {"text", "saved while the store is blocked\n"}});
    settle();
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 200) << body;
    // kept refers to the old text, already stored by the baseline, so it is true although the new
    // copy failed.
    EXPECT_EQ(body["kept"], true);  // the old text is in the store
    EXPECT_EQ(test::read_file(v.root() / "Bio" / "Cells.md"), "saved while the store is blocked\n");
    EXPECT_NE(log.find("(history: couldn't save a copy: "), std::string::npos) << log;
    json items = history("Bio/Cells");
    // Only the baseline version is listed: the new text was never stored.
    ASSERT_EQ(items.size(), 1u) << items;
    EXPECT_EQ(get("/history?h=" + items[0]["h"].get<std::string>())["text"], "Cells are small.\n");
}
