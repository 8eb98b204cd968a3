// The sync's memory and note writing: state, finding notes again, names that are taken,
// the student's own notes, JUNK, backups and the day lists.
#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "sync.hpp"
#include "sync_error.hpp"

namespace lf::canvas {
namespace {

namespace fs = std::filesystem;
using lf::test::read_file;
using lf::test::tree;
using lf::test::write_file;

// Builds a complete page note: front matter with type, class, canvas_url and updated, then the
// title heading, the Canvas link, the text, and empty "Key ideas" and "My notes" sections.
std::string page_body(const std::string& title, const std::string& url, const std::string& text) {
    return fm({{"type", "canvas-page"}, {"class", "Biology"}, {"canvas_url", url}, {"updated", "2024-01-01"}}) +
           "\n# " + title + "\n\n[Open in Canvas](" + url + ")\n\n" + text +
           "\n\n## Key ideas\n- [[ ]]\n\n## My notes\n";
}

// make builds a new Sync each time, from the folders' config plus any extra keys. Each Sync reads
// canvas_state.json from disk when it is built.
class SyncNotes : public ::testing::Test {
protected:
    SyncFolders f;
    fs::path pages() const { return f.vault / "School" / "Bio" / "Canvas Pages"; }
    Sync make(const json& extra = json::object()) { return Sync(f.config(extra), f.data); }
};

// changed returns {is_new, is_changed} and stores the version in state["seen"] straight away.
// Trace for page:1:b: "" is new and is stored as "1". Then "1" matches, so nothing has changed.
// Then "2" differs, so it counts as changed.
TEST_F(SyncNotes, ChangedRecordsTheVersionAtOnce) {
    Sync s = make();
    struct Step {
        std::string key, version;
        bool is_new, is_changed;
    };
    const std::vector<Step> steps = {
        {"page:1:a", "2024-01-01", true, false}, {"page:1:a", "2024-01-01", false, false},
        {"page:1:a", "2024-02-01", false, true}, {"page:1:b", "", true, false},
        {"page:1:b", "1", false, false},         {"page:1:b", "2", false, true},
    };
    for (const auto& st : steps) {
        EXPECT_EQ(s.changed(st.key, st.version), std::make_pair(st.is_new, st.is_changed))
            << st.key << " " << st.version;
        EXPECT_EQ(s.state["seen"][st.key], st.version.empty() ? "1" : st.version);
    }
}

// course_map keys are tried in order, matched without regard to case, as part of the course name.
// "BIO" matches first, so "bio 101" is never used. With no match, the safe_name form of the course
// name is the tag: ":" and "/" are dropped, giving "World History Part 12". Either way the folder
// sits under term_folder in the vault.
TEST_F(SyncNotes, FolderForUsesCourseMapInOrderThenTheName) {
    Sync s =
        make({{"term_folder", "School/2024 Fall"},
              {"course_map", json::object({{"BIO", "Biology"}, {"bio 101", "Never reached"}, {"chem", "Chemistry"}})}});
    auto [dir, tag] = s.folder_for("Intro to Bio 101 - Section 4");
    EXPECT_EQ(tag, "Biology");
    EXPECT_EQ(dir, f.vault / "School/2024 Fall" / "Biology");
    auto [dir2, tag2] = s.folder_for("World History: Part 1/2");
    EXPECT_EQ(tag2, "World History Part 12");
    EXPECT_EQ(dir2, f.vault / "School/2024 Fall" / "World History Part 12");
}

TEST_F(SyncNotes, StateIsReadAndWrittenAsCompactAscii) {
    {
        Sync s = make();
        EXPECT_TRUE(s.first_run);
        s.changed("page:1:caf\xc3\xa9", "v1");
        s.state["first_run_done"] = true;
        s.save_state();
    }
    std::string text = read_file(f.data / "canvas_state.json");
    EXPECT_EQ(text, R"({"seen":{"page:1:caf\u00e9":"v1"},"paths":{},"first_run_done":true})");
    Sync again = make();
    EXPECT_FALSE(again.first_run);
    EXPECT_EQ(again.changed("page:1:caf\xc3\xa9", "v1"), std::make_pair(false, false));
}

// Text that is not JSON, a top level that is not an object, and a "seen" that is not an object all
// make the constructor throw BrokenFile. The file is left as it was.
TEST_F(SyncNotes, BrokenStateStopsBeforeAnything) {
    for (std::string bad : {"{not json", "[1,2]", R"({"seen": []})"}) {
        write_file(f.data / "canvas_state.json", bad);
        EXPECT_THROW(make(), BrokenFile) << bad;
        EXPECT_EQ(read_file(f.data / "canvas_state.json"), bad);
    }
}

// save_note returns the name it wrote, or nullopt when nothing was written. It adds canvas_key as
// the front matter's last line and stores the path relative to the vault. It also appends to
// new_names and new_paths.
TEST_F(SyncNotes, NewNoteGetsItsKeyAndIsRememberedOnce) {
    Sync s = make();
    std::string body = page_body("Bio - Cells", "https://c/p/cells", "Text");
    auto name = s.save_note(pages(), "Bio - Cells", body, "page:7:cells", "2024-01-01");
    ASSERT_EQ(name, "Bio - Cells");
    fs::path p = pages() / "Bio - Cells.md";
    std::string written = read_file(p);
    EXPECT_NE(written.find("updated: \"2024-01-01\"\ncanvas_key: \"page:7:cells\"\n---\n# Bio - Cells"),
              std::string::npos);
    EXPECT_EQ(s.state["paths"]["page:7:cells"], "School/Bio/Canvas Pages/Bio - Cells.md");
    EXPECT_EQ(s.new_names, std::vector<std::string>{"Bio - Cells"});
    EXPECT_EQ(s.new_paths, std::vector<fs::path>{p});
    // The same version again costs nothing.
    EXPECT_EQ(s.save_note(pages(), "Bio - Cells", body, "page:7:cells", "2024-01-01"), std::nullopt);
    EXPECT_EQ(s.new_names.size(), 1u);
    // log = false: written but not listed as new.
    EXPECT_EQ(s.save_note(pages(), "Quiet", body, "page:7:quiet", "1", false), "Quiet");
    EXPECT_EQ(s.new_names.size(), 1u);
}

// Each different key that arrives under a name already in use gets " (2)", " (3)" and so on.
TEST_F(SyncNotes, SameNamedItemsGetNotesOfTheirOwn) {
    Sync s = make();
    auto first =
        s.save_note(pages(), "Bio - Notes", page_body("Bio - Notes", "https://c/p/1", "one"), "page:7:notes-1", "1");
    auto second =
        s.save_note(pages(), "Bio - Notes", page_body("Bio - Notes", "https://c/p/2", "two"), "page:7:notes-2", "1");
    auto third =
        s.save_note(pages(), "Bio - Notes", page_body("Bio - Notes", "https://c/p/3", "three"), "page:7:notes-3", "1");
    EXPECT_EQ(first, "Bio - Notes");
    EXPECT_EQ(second, "Bio - Notes (2)");
    EXPECT_EQ(third, "Bio - Notes (3)");
    EXPECT_NE(read_file(pages() / "Bio - Notes.md").find("one"), std::string::npos);
    EXPECT_NE(read_file(pages() / "Bio - Notes (2).md").find("two"), std::string::npos);

    std::string long_name(130, 'x');
    s.save_note(pages(), long_name, "---\na: 1\n---\n# x\n", "page:7:long-1", "1");
    auto cut = s.save_note(pages(), long_name, "---\na: 1\n---\n# x\n", "page:7:long-2", "1");
    // For a 130-character name, the second copy is expected as 110 characters followed by " (2)".
    EXPECT_EQ(cut, std::string(110, 'x') + " (2)");
}

// The student's note has the same name but no canvas_key. It is adopted, meaning its path is
// remembered, yet save_note returns nullopt and its text never changes, even when a later version
// arrives. No history backup is made either.
TEST_F(SyncNotes, StudentsOwnSameNamedNoteIsAdoptedButNeverRewritten) {
    const std::string mine = "# Bio - Cells\n\nMy own notes about cells.\n";
    write_file(pages() / "Bio - Cells.md", mine);
    {
        Sync s = make();
        // A NoteMatch holds the Canvas URL, an optional (class, module title) pair and the updated
        // date, which are the other ways find_existing can recognise a note.
        NoteMatch m{"https://c/p/cells", std::nullopt, "2024-01-01"};
        EXPECT_EQ(s.save_note(pages(), "Bio - Cells", page_body("Bio - Cells", m.url, "v1"), "page:7:cells", "v1", true,
                              std::string("v1"), m),
                  std::nullopt);
        EXPECT_EQ(s.state["paths"]["page:7:cells"], "School/Bio/Canvas Pages/Bio - Cells.md");
        s.save_state();
    }
    Sync later = make();
    NoteMatch m{"https://c/p/cells", std::nullopt, "2024-02-01"};
    EXPECT_EQ(later.save_note(pages(), "Bio - Cells", page_body("Bio - Cells", m.url, "v2"), "page:7:cells", "v2", true,
                              std::string("v2 text"), m),
              std::nullopt);
    EXPECT_EQ(read_file(pages() / "Bio - Cells.md"), mine);
    EXPECT_EQ(tree(f.vault), (std::vector<std::string>{"School/", "School/Bio/", "School/Bio/Canvas Pages/",
                                                       "School/Bio/Canvas Pages/Bio - Cells.md"}));
    EXPECT_FALSE(fs::exists(f.data / "history"));
}

// The state file is gone and the note has been renamed and moved, yet save_note finds it through
// its canvas_key. It replaces the Canvas text inside that file, takes the new updated date,
// reports the note's current name in updated, and remembers the new path. The "unused" body is not
// written; the seventh argument supplies the text.
TEST_F(SyncNotes, ChangedItemUpdatesItsOwnNoteEvenAfterARename) {
    {
        Sync s = make();
        s.save_note(pages(), "Bio - Cells", page_body("Bio - Cells", "https://c/p/cells", "old text"), "page:7:cells",
                    "v1", true, std::string("old text"), {"https://c/p/cells", std::nullopt, "2024-01-01"});
    }
    // The student renamed and moved it; the state file was lost too.
    fs::create_directories(f.vault / "School" / "Bio" / "Mine");
    fs::rename(pages() / "Bio - Cells.md", f.vault / "School" / "Bio" / "Mine" / "Cell notes.md");
    Sync s = make();
    // This records v1 under the fresh state, so v2 below counts as a change rather than a new
    // item.
    s.changed("page:7:cells", "v1");
    auto name = s.save_note(pages(), "Bio - Cells", "unused", "page:7:cells", "v2", true, std::string("new text"),
                            {"https://c/p/cells", std::nullopt, "2024-02-01"});
    EXPECT_EQ(name, "Cell notes");
    std::string text = read_file(f.vault / "School" / "Bio" / "Mine" / "Cell notes.md");
    EXPECT_NE(text.find("new text"), std::string::npos);
    EXPECT_EQ(text.find("old text"), std::string::npos);
    EXPECT_NE(text.find("updated: \"2024-02-01\""), std::string::npos);
    EXPECT_FALSE(fs::exists(pages() / "Bio - Cells.md"));
    EXPECT_EQ(s.updated, std::vector<std::string>{"Cell notes"});
    EXPECT_EQ(s.state["paths"]["page:7:cells"], "School/Bio/Mine/Cell notes.md");
}

// The note moved into JUNK is found by its key even with the state removed. save_note returns
// nullopt, does not recreate the note in pages(), and leaves the JUNK copy byte for byte. It also
// remembers the JUNK path.
TEST_F(SyncNotes, NoteMovedToJunkIsNeverRecreatedOrChanged) {
    {
        Sync s = make();
        s.save_note(pages(), "Bio - Old", page_body("Bio - Old", "https://c/p/old", "x"), "page:7:old", "v1");
        s.save_state();
    }
    fs::create_directories(f.vault / "JUNK");
    fs::rename(pages() / "Bio - Old.md", f.vault / "JUNK" / "Bio - Old.md");
    const std::string junk = read_file(f.vault / "JUNK" / "Bio - Old.md");
    fs::remove(f.data / "canvas_state.json");  // even a fresh memory finds it by its key
    Sync s = make();
    EXPECT_EQ(s.save_note(pages(), "Bio - Old", "---\na: 1\n---\n# new\n", "page:7:old", "v2", true,
                          std::string("changed"), {"https://c/p/old", std::nullopt, ""}),
              std::nullopt);
    EXPECT_FALSE(fs::exists(pages() / "Bio - Old.md"));
    EXPECT_EQ(read_file(f.vault / "JUNK" / "Bio - Old.md"), junk);
    EXPECT_EQ(s.state["paths"]["page:7:old"], "JUNK/Bio - Old.md");
}

// find_existing searches only the term folder and JUNK. Between the two notes carrying key
// page:1:k, the one outside JUNK is expected, even though its path is longer. A URL match is used
// when no key matches. A module is matched by class and heading, and the heading's trailing blanks
// are ignored.
TEST_F(SyncNotes, FindExistingOrderOfRules) {
    Sync s = make();
    write_file(f.vault / "School/Bio/deep/er/by-url.md", "---\ncanvas_url: \"https://c/u\"\n---\n# A\n");
    write_file(f.vault / "School/Bio/by-url.md", "---\ncanvas_url: \"https://c/u\"\n---\n# A\n");
    write_file(f.vault / "JUNK/by-key.md", "---\ncanvas_key: \"page:1:k\"\n---\n# K\n");
    write_file(f.vault / "School/Bio/x/a-longer-name-by-key.md", "---\ncanvas_key: \"page:1:k\"\n---\n# K\n");
    write_file(f.vault / "School/Bio/mod.md", "---\ntype: \"canvas-module\"\nclass: \"Biology 1\"\n---\n# Unit 1  \n");
    write_file(f.vault / "Elsewhere/outside.md", "---\ncanvas_key: \"page:1:elsewhere\"\n---\n");

    EXPECT_EQ(s.find_existing("page:1:k", pages(), "nothing"), f.vault / "School/Bio/x/a-longer-name-by-key.md");
    EXPECT_EQ(s.find_existing("page:1:none", pages(), "nothing", {"https://c/u", std::nullopt, ""}),
              f.vault / "School/Bio/by-url.md");
    EXPECT_EQ(s.find_existing("module:1:9", pages(), "nothing", {"", std::make_pair("Biology 1", "Unit 1"), ""}),
              f.vault / "School/Bio/mod.md");
    EXPECT_EQ(s.find_existing("page:1:elsewhere", pages(), "nothing"), std::nullopt);  // only the term folder and JUNK
    // The remembered path wins over everything while the file exists.
    s.state["paths"]["page:1:k"] = "School/Bio/by-url.md";
    EXPECT_EQ(s.find_existing("page:1:k", pages(), "nothing"), f.vault / "School/Bio/by-url.md");
    fs::remove(f.vault / "School/Bio/by-url.md");
    EXPECT_EQ(s.find_existing("page:1:k", pages(), "nothing"), f.vault / "School/Bio/x/a-longer-name-by-key.md");
}

// remember stores a path only when it lies inside the vault, relative to the vault. A path outside
// the vault, or one that climbs out through "..", is not stored.
TEST_F(SyncNotes, RememberKeepsOnlyPathsInsideTheVault) {
    Sync s = make();
    s.remember("a", f.vault / "School" / "x.md");
    s.remember("b", f.root / "outside.md");
    s.remember("c", f.vault / "School" / ".." / ".." / "escape.md");
    EXPECT_EQ(s.state["paths"], json::parse(R"({"a":"School/x.md"})"));
}

// Backups go to data/history/<local date>/ under the note's file name. Later backups on the same
// day get " (2)" and " (3)". The contents are kept byte for byte, CR LF included.
TEST_F(SyncNotes, BackupsNeverOverwriteEachOther) {
    LocalZone zone("UTC");
    Sync s = make();
    s.now = 1700000000;  // 2023-11-14
    fs::path note = f.vault / "n.md";
    ASSERT_TRUE(s.backup(note, "first\r\n"));
    ASSERT_TRUE(s.backup(note, "second"));
    ASSERT_TRUE(s.backup(note, "third"));
    fs::path day = f.data / "history" / "2023-11-14";
    EXPECT_EQ(read_file(day / "n.md"), "first\r\n");
    EXPECT_EQ(read_file(day / "n (2).md"), "second");
    EXPECT_EQ(read_file(day / "n (3).md"), "third");

    // With keep_history false, backup still reports success but writes no file.
    Sync off = make({{"keep_history", false}});
    EXPECT_TRUE(off.backup(f.vault / "other.md", "x"));
    EXPECT_FALSE(fs::exists(f.data / "history" / off.today() / "other.md"));
}

// record_new merges new_names into today's list without duplicates, keeping first-seen order:
// ["a","b","a"] plus ["b","c","c"] gives ["a","b","c"]. 2023-10-15, 30 days back, is kept;
// 2023-10-14, 31 days back, is dropped.
TEST_F(SyncNotes, RecordNewMergesTodayAndForgetsOldDays) {
    LocalZone zone("UTC");
    Sync s = make();
    s.now = 1700000000;  // 2023-11-14
    s.state["new_by_date"] = json::parse(R"({"2023-10-15":["keep"],"2023-10-14":["drop"],"2023-11-14":["a","b","a"]})");
    s.new_names = {"b", "c", "c"};
    s.record_new();
    EXPECT_EQ(s.state["new_by_date"], json::parse(R"({"2023-10-15":["keep"],"2023-11-14":["a","b","c"]})"));
}

// The far key sits after 5000 filler characters, so it lies beyond the part of the note that
// build_index reads. CR LF front matter is indexed. A key holding a byte that is not valid UTF-8
// is still indexed, in the form checked below.
TEST_F(SyncNotes, IndexReadsOnlyTheStartOfEachNote) {
    Sync s = make();
    // A key past the first 4000 characters is not seen; one near the start is, CR LF or not.
    write_file(f.vault / "School/far.md",
               "---\ntitle: x\n" + std::string(5000, 'y') + "\ncanvas_key: \"page:1:far\"\n---\n");
    write_file(f.vault / "School/near.md", "---\r\ncanvas_key: \"page:1:near\"\r\n---\r\n# N\r\n");
    write_file(f.vault / "School/bad.md", "---\ncanvas_key: \"page:1:bad\xff\"\n---\n");
    s.build_index();
    EXPECT_EQ(s.index->key.count("page:1:far"), 0u);
    EXPECT_EQ(s.index->key.at("page:1:near"), std::vector<fs::path>{f.vault / "School/near.md"});
    EXPECT_EQ(s.index->key.count("page:1:bad\xef\xbf\xbd"), 1u);
}

// The backup that comes before an update fails because "history" is a file. The note keeps its old
// text, seen stays at v1 and unwritten counts 1. One line goes through out, and updated stays
// empty.
TEST_F(SyncNotes, AChangeIsRecordedOnlyOnceItsNoteIsWritten) {
    {
        Sync s = make();
        s.save_note(pages(), "Bio - Cells", page_body("Bio - Cells", "https://c/p/cells", "old text"), "page:7:cells",
                    "v1", true, std::string("old text"));
        s.save_state();
    }
    const fs::path note = pages() / "Bio - Cells.md";
    const std::string before = read_file(note);
    // The backup cannot be written: the note stays, the item is reported, v2 is not recorded.
    write_file(f.data / "history", "a file where the folder goes");
    Sync s = make();
    std::vector<std::string> lines;
    s.out = [&](const std::string& l) { lines.push_back(l); };
    EXPECT_EQ(s.save_note(pages(), "Bio - Cells", "unused", "page:7:cells", "v2", true, std::string("new text")),
              std::nullopt);
    EXPECT_EQ(read_file(note), before);
    EXPECT_EQ(s.state["seen"]["page:7:cells"], "v1");
    EXPECT_EQ(s.unwritten, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("  (Couldn't back up " + note.string(), 0), 0u) << lines[0];
    EXPECT_TRUE(s.updated.empty());

    // Next time the backup can be written, the same change arrives.
    fs::remove(f.data / "history");
    EXPECT_EQ(s.save_note(pages(), "Bio - Cells", "unused", "page:7:cells", "v2", true, std::string("new text")),
              "Bio - Cells");
    EXPECT_NE(read_file(note).find("\n\nnew text\n\n## Key ideas"), std::string::npos) << read_file(note);
    EXPECT_EQ(s.state["seen"]["page:7:cells"], "v2");
}

// The course folder's path is taken by a file, so the note cannot be created. Neither seen nor
// paths gets the key, new_names stays empty, and one "Couldn't create" line is printed.
TEST_F(SyncNotes, ANewNoteThatCannotBeWrittenIsReportedAndNotRecorded) {
    write_file(f.vault / "School" / "Bio", "a file where the course folder goes");
    Sync s = make();
    std::vector<std::string> lines;
    s.out = [&](const std::string& l) { lines.push_back(l); };
    EXPECT_EQ(s.save_note(pages(), "Bio - Cells", page_body("Bio - Cells", "u", "t"), "page:7:cells", "v1"),
              std::nullopt);
    EXPECT_FALSE(s.state["seen"].contains("page:7:cells"));
    EXPECT_FALSE(s.state["paths"].contains("page:7:cells"));
    EXPECT_TRUE(s.new_names.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("  (Couldn't create ", 0), 0u) << lines[0];
}

// The Canvas text, including its own "## Summary" and "## Key ideas", is replaced as a whole
// between the link and the note's own Key ideas section. The student's text under "## My notes" is
// kept. Their later "## Summary" gets a callout dated today saying the page changed.
TEST_F(SyncNotes, APagesOwnSummaryHeadingStaysInsideTheCanvasText) {
    // The page's own first heading is "Summary" (h1 becomes "## Summary"); the student's
    // "## Summary" and notes come after the Canvas text.
    const std::string v1 = "## Summary\n\nOld point one.\n\n## Key ideas\n\nOld canvas key ideas.";
    const std::string v2 = "## Summary\n\nNew point.\n\n## Key ideas\n\nNew canvas key ideas.";
    struct Case {
        const char* name;
        bool state_kept;  // false: the note was written before the heading count was kept
    };
    // Both ways of telling the Canvas headings from the student's are tried: with the heading
    // count in state, and without it.
    for (const Case& c : {Case{"recorded", true}, Case{"guessed from the new text", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(f.vault / "School");
        fs::remove_all(f.data);
        fs::create_directories(f.data);
        {
            Sync s = make();
            s.save_note(pages(), "Bio - Cells", page_body("Bio - Cells", "https://c/p/cells", v1), "page:7:cells", "v1",
                        true, v1);
            // Removing canvas_headings gives a state that has no heading count for this note.
            if (!c.state_kept) s.state.erase("canvas_headings");
            s.save_state();
        }
        const fs::path note = pages() / "Bio - Cells.md";
        std::string text = read_file(note);
        // The student's own text is appended after "## My notes", including their own "## Summary"
        // heading.
        text += "Mine: mitochondria.\n\n## Summary\nMy own summary.\n";
        write_file(note, text);

        Sync s = make();
        ASSERT_EQ(s.save_note(pages(), "Bio - Cells", "unused", "page:7:cells", "v2", true, v2), "Bio - Cells");
        const std::string after = read_file(note);
        EXPECT_EQ(after.find("Old"), std::string::npos) << after;
        EXPECT_NE(after.find("[Open in Canvas](https://c/p/cells)\n\n" + v2 +
                             "\n\n## Key ideas\n- [[ ]]\n\n## My notes\nMine: mitochondria.\n\n## Summary\n"
                             "> [!note] Changed on Canvas " +
                             s.today() +
                             ". This summary may be out of date.\n"
                             "My own summary.\n"),
                  std::string::npos)
            << after;
    }
}

}  // namespace
}  // namespace lf::canvas
