// Whole runs of `LumenfoldEngine canvas` against the fake Canvas site: the vault a first run
// writes, a run with nothing new, an update in place, files spread over runs, and the scan.
#include <gtest/gtest.h>

#include <functional>

#include "course_run_support.hpp"
#include "files.hpp"
#include "text.hpp"

namespace lf::test {
namespace {

// The settings most two_courses runs share: the course_map entry is what puts "AP Biology - Period
// 3" under School/Bio in the first test, and skip_courses keeps the skipped course's modules from
// ever being requested.
const json kTwoCourses = {{"course_map", {{"biology", "Bio"}}}, {"skip_courses", {"homeroom"}}};

// Splits on '\n' with getline, so a trailing newline adds no empty last element: "a\nb\n" gives
// {"a", "b"}, which is why out.back() is the closing "Done." line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Keys each entry under root by its relative path with '/' separators and maps it to its last
// write time; directories are included too. Comparing two such maps catches a file rewritten with
// identical bytes, which a content comparison would miss.
std::map<std::string, fs::file_time_type> mtimes(const fs::path& root) {
    std::map<std::string, fs::file_time_type> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        out[fs::relative(e.path(), root).generic_string()] = e.last_write_time();
    return out;
}

TEST_F(CanvasRun, FirstRunWritesEveryCourseItemAsExpected) {
    start("two_courses", kTwoCourses);
    Outcome r = sync();
    // The run's output is streamed on failure so a broken run shows what it printed.
    ASSERT_EQ(r.status, 0) << r.out;
    const auto out = lines_of(r.out);
    // At least the two course lines and the closing line must be there before indexing out[0],
    // out[1] and out.back().
    ASSERT_GE(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0], "- AP Biology - Period 3  ->  " + (vault / "School" / "Bio").string());
    EXPECT_EQ(out[1], "- World History  ->  " + (vault / "School" / "World History").string());
    EXPECT_EQ(out.back(), "Done. 20 new item(s), 0 updated.") << r.out;
    // Compares the whole vault, file by file, with the stored expected tree for this fixture.
    expect_same_tree(vault_files(), expected_files("two_courses", "expected"));

    // The skipped course is never asked for, and the file host never sees the token.
    EXPECT_TRUE(canvas->requests_to("/api/v1/courses/303/modules").empty());
    // The file served from the /cdn/ path is fetched exactly once, and that request carries no
    // authorization header.
    auto cdn = canvas->requests_to("/cdn/9006/lab.docx");
    ASSERT_EQ(cdn.size(), 1u);
    EXPECT_FALSE(cdn[0].has_authorization);
    // Each Google export is requested once, and none of them carries the Canvas token.
    for (const char* google : {"/document/d/DOC1reading/export", "/spreadsheets/d/SHEET1data/export"}) {
        auto reqs = canvas->requests_to(google);
        ASSERT_EQ(reqs.size(), 1u) << google;
        EXPECT_FALSE(reqs[0].has_authorization) << google;
    }
    // Too large for max_file_mb, and a locked file: never downloaded.
    EXPECT_TRUE(canvas->requests_to("/files/9008/download").empty());
    EXPECT_TRUE(canvas->requests_to("/files/9004/download").empty());

    // The state file lives in the data directory, not the vault.
    json state = json::parse(read_file(data / "canvas_state.json"));
    EXPECT_EQ(state["first_run_done"], true);
    EXPECT_EQ(state["seen"]["assignment:101:502"], "1") << "a past assignment is only marked seen";
    EXPECT_EQ(state["seen"]["announcement:101:602"], "1");
    // A document that could not be fetched stays out of "seen", so the next run asks for it again.
    EXPECT_FALSE(state["seen"].contains("gdoc:PRIVATEdeck")) << "a private document is tried again";
    EXPECT_FALSE(state["seen"].contains("gdoc:HTMLdoc"));
    // "paths" records where each file landed; the "(9002)" suffix is there because another
    // Notes.pdf is in the same folder, as the update test shows.
    EXPECT_EQ(state["paths"]["file:101:9002"], "School/Bio/Resources/Unit 1/Notes (9002).pdf");
}

TEST_F(CanvasRun, NothingNewWritesNothingAndAChangedPageKeepsTheStudentsText) {
    start("two_courses", kTwoCourses);
    ASSERT_EQ(sync().status, 0);
    const auto files_before = vault_files();
    // Snapshot of names, contents and write times before the second run, so any rewrite is visible
    // afterwards.
    const auto times_before = mtimes(vault);
    // Only the requests made after this point are checked below.
    const std::size_t downloads_before = canvas->requests().size();

    Outcome second = sync();
    ASSERT_EQ(second.status, 0) << second.out;
    // The whole output must match exactly: the two course lines and the summary, with nothing else
    // printed.
    EXPECT_EQ(second.out, "- AP Biology - Period 3  ->  " + (vault / "School/Bio").string() + "\n" +
                              "- World History  ->  " + (vault / "School/World History").string() + "\n" +
                              "Done. 0 new item(s), 0 updated.\n");
    EXPECT_EQ(vault_files(), files_before);
    EXPECT_EQ(mtimes(vault), times_before) << "an unchanged run rewrites nothing";
    const auto requests = canvas->requests();
    for (std::size_t i = downloads_before; i < requests.size(); ++i) {
        // rfind(prefix, 0) returns 0 only when the path starts with prefix, so NE 0 means no
        // request of this run began with /files/ or /cdn/.
        EXPECT_NE(requests[i].path.rfind("/files/", 0), 0u) << "downloaded again: " << requests[i].path;
        EXPECT_NE(requests[i].path.rfind("/cdn/", 0), 0u) << "downloaded again: " << requests[i].path;
    }

    // The student writes in the page note; then the page changes on Canvas.
    const fs::path cells = vault / "School/Bio/Canvas Pages/Bio - Cells.md";
    const std::string before = read_file(cells);
    std::string edited = before;
    const std::string marker = "## My notes\n";
    // The insert below depends on the note already having the "## My notes" heading.
    ASSERT_NE(edited.find(marker), std::string::npos);
    edited.insert(edited.find(marker) + marker.size(), "Mine: ribosomes are tiny.\n");
    // 8 is the length of "# Cells\n"; the heading is replaced by itself plus a Hub line, so the
    // student's text sits just under the Canvas heading.
    edited.replace(edited.find("# Cells\n"), 8, "# Cells\nHub: [[Biology hub]]\n");
    write_file(cells, edited);

    Outcome third = sync();
    ASSERT_EQ(third.status, 0) << third.out;
    const auto out = lines_of(third.out);
    ASSERT_GE(out.size(), 2u);
    // The line before "Done." names each note that was updated in place.
    EXPECT_EQ(out[out.size() - 2], "Updated 1 note(s) in place: Bio - Cells");
    EXPECT_EQ(out.back(), "Done. 0 new item(s), 1 updated.");
    const std::string after = read_file(cells);
    EXPECT_NE(after.find("Hub: [[Biology hub]]\n"), std::string::npos) << after;
    EXPECT_NE(after.find("Mitochondria make ATP."), std::string::npos) << after;
    EXPECT_NE(after.find("## My notes\nMine: ribosomes are tiny.\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("Mitochondria"), after.rfind("Mitochondria")) << "the Canvas text appears once";

    char today[16];
    std::tm tm{};
    gmtime_r(&now, &tm);
    // The day is taken in UTC from the fixture's clock and formatted as YYYY-MM-DD, which needs 11
    // of the 16 bytes.
    std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
    // The history copy is the student's edited text, the version that was about to be replaced.
    EXPECT_EQ(read_file(data / "history" / today / "Bio - Cells.md"), edited) << "the old text is kept";
    // The sync log in the inbox marks the note as "(updated)".
    const std::string log = read_file(vault / "00 Inbox/Canvas Sync Log.md");
    EXPECT_NE(log.find("\n- [[Bio - Cells]] (updated)\n"), std::string::npos) << log;

    // Notes.pdf got a new version on Canvas: it replaces the old one in place, beside the
    // other file of the same name, and its note stays as it was.
    const fs::path unit1 = vault / "School/Bio/Resources/Unit 1";
    // Notes.pdf now holds the second version's bytes, while the same-named file beside it keeps
    // its own.
    EXPECT_EQ(read_file(unit1 / "Notes.pdf"), read_file(site / "files/notes-a2.pdf"));
    EXPECT_EQ(read_file(unit1 / "Notes (9002).pdf"), read_file(site / "files/notes-b.pdf"));
    // No id-suffixed copy is made for the new version.
    EXPECT_FALSE(fs::exists(unit1 / "Notes (9001).pdf"));
    // The resource note is byte-for-byte the one the first run wrote.
    EXPECT_EQ(read_file(vault / "School/Bio/Resources/Resource - Notes.md"),
              files_before.at("School/Bio/Resources/Resource - Notes.md"));
}

TEST_F(CanvasRun, FilesOverTheRunLimitWaitAndModulesFollowThem) {
    start("two_courses",
          {{"course_map", {{"biology", "Bio"}}}, {"skip_courses", {"homeroom"}}, {"max_files_per_run", 2}});
    // Lists downloaded files (anything but .md notes) in both courses' Resources folders, sorted
    // so the comparison does not depend on directory order. Missing folders are skipped because
    // recursive_directory_iterator throws on a path that does not exist.
    auto downloaded = [&] {
        std::vector<std::string> found;
        for (const char* course : {"School/Bio/Resources", "School/World History/Resources"})
            if (fs::exists(vault / course))
                for (auto& e : fs::recursive_directory_iterator(vault / course))
                    if (e.is_regular_file() && e.path().extension() != ".md")
                        found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    Outcome first = sync();
    ASSERT_EQ(first.status, 0) << first.out;
    // Five files in all with a limit of 2: the first run takes 2 and leaves 3, the second takes 2
    // more and leaves 1, and the third takes the last.
    EXPECT_EQ(lines_of(first.out).back(),
              "3 more file(s) are waiting; they download on the next run (limit 2 per run).");
    EXPECT_EQ(downloaded(), (std::vector<std::string>{"Notes (9002).pdf", "Notes.pdf"}));
    // While their files are still waiting, neither course gets its module notes.
    EXPECT_FALSE(fs::exists(vault / "School/Bio/Canvas Modules"));
    EXPECT_FALSE(fs::exists(vault / "School/World History/Canvas Modules"));

    Outcome second = sync();
    EXPECT_EQ(lines_of(second.out).back(),
              "1 more file(s) are waiting; they download on the next run (limit 2 per run).");
    EXPECT_EQ(downloaded().size(), 4u);
    // After the second run the Bio module note is written, but World History's module is still
    // held back by its waiting file.
    EXPECT_TRUE(fs::exists(vault / "School/Bio/Canvas Modules/Bio - Module - Unit 2.md")) << second.out;
    EXPECT_FALSE(fs::exists(vault / "School/World History/Canvas Modules"));

    Outcome third = sync();
    // A closing line starting with "Done. " means no "waiting" message, so nothing is left.
    EXPECT_EQ(lines_of(third.out).back().rfind("Done. ", 0), 0u) << third.out;
    EXPECT_EQ(downloaded().size(), 5u);
    // The module note written late is the same as the one a single full run produces.
    EXPECT_EQ(read_file(vault / "School/World History/Canvas Modules/World History - Module - Week 1.md"),
              expected_files("two_courses", "expected")
                  .at("School/World History/Canvas Modules/World History - Module - Week 1.md"));
}

TEST_F(CanvasRun, ScanReportsEachCourseAndWritesNothing) {
    start("two_courses", kTwoCourses);
    // A lock file is put in place beforehand, and its content is checked unchanged after the scan.
    write_file(data / "canvas_sync.lock", "999999");
    Outcome r = sync({"--scan"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The scan's output must match the stored scan.txt byte for byte.
    EXPECT_EQ(r.out, read_file(fixtures() / "two_courses" / "scan.txt"));
    // The scan writes no vault file and no state file.
    EXPECT_TRUE(fs::is_empty(vault));
    EXPECT_FALSE(fs::exists(data / "canvas_state.json"));
    EXPECT_EQ(read_file(data / "canvas_sync.lock"), "999999");
}

TEST_F(CanvasRun, AConnectionProblemInOneCourseLeavesTheOthers) {
    start("broken_course");
    Outcome r = sync();
    ASSERT_EQ(r.status, 0) << r.out;
    // A failing course gets an indented line under its own course line, the next course still
    // syncs, and the exit status stays 0.
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "- Broken  ->  " + (vault / "School/Broken").string(),
                  "  (connection problem in this course, the rest is picked up next sync: HTTP 400)",
                  "- Fine  ->  " + (vault / "School/Fine").string(), "Done. 1 new item(s), 0 updated."}));
    EXPECT_TRUE(fs::exists(vault / "School/Fine/Canvas Pages/Fine - Only page.md"));
    // The failed course's folder is not created at all.
    EXPECT_FALSE(fs::exists(vault / "School/Broken"));
}

TEST_F(CanvasRun, OnlyTheFirstRunPassesOverThePast) {
    start("two_courses", kTwoCourses);
    // With first_run_done already true, the run treats past assignments and announcements as new
    // and writes them.
    write_file(data / "canvas_state.json", R"({"first_run_done":true})");
    ASSERT_EQ(sync().status, 0);
    EXPECT_TRUE(fs::exists(vault / "School/Bio/Assignments/Bio - Old quiz.md"));
    EXPECT_TRUE(
        fs::exists(vault / ("School/Bio/Announcements/" + expand_dates("{date:-60}", now) + " Bio - Old news.md")));
    const std::string quiz = read_file(vault / "School/Bio/Assignments/Bio - Old quiz.md");
    // The due date is followed by two spaces and then the points, with the fraction kept as 5.5.
    EXPECT_NE(quiz.find("**Due:** " + expand_dates("{date:-20}", now) + "  **Points:** 5.5\n"), std::string::npos)
        << quiz;
}

TEST_F(CanvasRun, SwitchedOffFilesAndGoogleDocumentsAreLeftOnCanvas) {
    json settings = kTwoCourses;
    // With both switches off, no file download and no Google export may happen.
    settings["download_files"] = false;
    settings["fetch_google_docs"] = false;
    start("two_courses", settings);
    Outcome r = sync();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(vault / "School/Bio/Resources"));
    EXPECT_FALSE(fs::exists(vault / "School/Bio/Canvas Pages/Linked"));
    // No request path may contain "/export" or "/folders".
    for (const auto& req : canvas->requests()) {
        EXPECT_EQ(req.path.find("/export"), std::string::npos) << req.path;
        EXPECT_EQ(req.path.find("/folders"), std::string::npos) << req.path;
    }
    // Without file notes the module lists its files by title.
    const std::string unit2 = read_file(vault / "School/Bio/Canvas Modules/Bio - Module - Unit 2.md");
    // The module falls back to "title (File)" lines with their indentation kept, instead of links
    // to file notes.
    EXPECT_NE(unit2.find("\n- Notes.pdf (unit 2) (File)\n- Lab handout (File)\n  - Worksheet (File)\n"),
              std::string::npos)
        << unit2;
}

// Every name the sync made leaves room for a temporary sibling's suffix and is cut between
// characters, never inside one.
void expect_names_fit(const fs::path& root) {
    for (auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        // Directories are checked as well as files, since the iterator yields every entry under
        // root.
        EXPECT_LE(name.size() + max_temp_suffix_bytes, max_name_bytes) << name;
        EXPECT_TRUE(is_valid_utf8(name)) << name;
    }
}

TEST_F(CanvasRun, HostileNamesAndAnItemThatCannotBeWrittenLeaveTheRestSynced) {
    start("hostile_names");
    // "Assignments" is taken by a file: the one assignment cannot be written.
    const fs::path course = vault / "School/Hard names";
    // A regular file named "Assignments" blocks the folder the one assignment needs.
    write_file(course / "Assignments", "not a folder");
    Outcome first = sync();
    ASSERT_EQ(first.status, 0) << first.out;
    const auto out = lines_of(first.out);
    ASSERT_GE(out.size(), 2u) << first.out;
    // The closing line gives the count of unwritten items instead of the "Done." line.
    EXPECT_EQ(out.back(), "1 item(s) couldn't be written; they are tried again on the next sync.") << first.out;
    // The failure is reported indented, with the full path it could not create.
    EXPECT_NE(first.out.find("  (Couldn't create " + (course / "Assignments").string()), std::string::npos)
        << first.out;
    expect_names_fit(vault);

    // A 79-character Japanese title and an emoji title: notes under names cut in bytes.
    const std::string jp =
        "Hard names - " +
        std::string("細胞の構造と機能について学ぶ細胞の構造と機能について学ぶ細胞の構造と機能について学ぶ");
    std::vector<std::string> pages;
    // The names are sorted by bytes, compared as unsigned char, so the ASCII "Lone" page comes
    // before both names that have multibyte characters after "Hard names - ".
    for (auto& e : fs::directory_iterator(course / "Canvas Pages")) pages.push_back(e.path().filename().string());
    std::sort(pages.begin(), pages.end());
    ASSERT_EQ(pages.size(), 3u) << first.out;
    EXPECT_EQ(pages[0], "Hard names - Lone.md");
    // This is only a prefix check: the full title must open the name, and any cut lies after it.
    EXPECT_EQ(pages[1].rfind(jp, 0), 0u) << pages[1];
    EXPECT_EQ(pages[2].rfind("Hard names - \xF0\x9F\xA7\xAC", 0), 0u) << pages[2];
    const std::string jp_note = read_file(course / "Canvas Pages" / pages[1]);
    // The note keeps the whole title in its heading, whatever the file name was cut to.
    EXPECT_NE(jp_note.find("# 細胞の構造と機能について学ぶ"), std::string::npos);
    EXPECT_NE(jp_note.find("本文です。"), std::string::npos);

    // A lone surrogate escape reads as U+FFFD (a valid pair stays), a NUL byte is dropped.
    const std::string lone = read_file(course / "Canvas Pages/Hard names - Lone.md");
    // "a", then the U+FFFD bytes, then " bc" straight after, so the NUL between b and c is gone,
    // then the four-byte character made from the valid pair.
    EXPECT_NE(lone.find("\na\xEF\xBF\xBD bc \xF0\x9F\xA7\xAC\n"), std::string::npos) << lone;

    // Leading dots go from course and folder names; the long file name is cut, extension kept.
    EXPECT_TRUE(fs::exists(vault / "School/Secret club/Canvas Pages/Secret club - .Rules.md"));
    EXPECT_FALSE(fs::exists(vault / "School/.Secret club"));
    std::vector<fs::path> downloads;
    for (auto& e : fs::directory_iterator(course / "Resources/private notes")) downloads.push_back(e.path());
    ASSERT_EQ(downloads.size(), 1u);
    // The cut name keeps ".pdf", and the content is the downloaded bytes.
    EXPECT_EQ(downloads[0].extension(), ".pdf");
    EXPECT_EQ(read_file(downloads[0]), "%PDF-");

    // The state is saved without the unwritten item, which the next run writes.
    json state = json::parse(read_file(data / "canvas_state.json"));
    EXPECT_TRUE(state["seen"].contains("page:1:jp"));
    // The unwritten assignment is not marked seen, so the next run tries it again.
    EXPECT_FALSE(state["seen"].contains("assignment:1:77"));
    // With the blocking file gone, the second run writes exactly that one item into a new
    // Assignments folder.
    fs::remove(course / "Assignments");
    Outcome second = sync();
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(lines_of(second.out).back(), "Done. 1 new item(s), 0 updated.") << second.out;
    ASSERT_TRUE(fs::exists(course / "Assignments"));
    EXPECT_EQ(std::distance(fs::directory_iterator(course / "Assignments"), fs::directory_iterator()), 1);
    expect_names_fit(vault);
}

TEST_F(CanvasRun, SameNamedFilesInTwoFoldersKeepTheirOwnNotesAndAreNeverFetchedTwice) {
    start("same_names");
    ASSERT_EQ(sync().status, 0);
    const fs::path res = vault / "School/Art/Resources";
    const fs::path module = vault / "School/Art/Canvas Modules/Art - Module - Both units.md";
    // Both same-named files get their own note, and the second one is told apart by its id in
    // parentheses.
    const std::string links = "\n- [[Resource - Notes]]\n- [[Resource - Notes (502)]]\n";
    EXPECT_NE(read_file(module).find(links), std::string::npos) << read_file(module);
    EXPECT_NE(read_file(res / "Resource - Notes.md").find("![[Notes.pdf]]"), std::string::npos);
    // The folder front-matter line is what separates the Unit 1 note from the Unit 2 note.
    EXPECT_NE(read_file(res / "Resource - Notes.md").find("folder: \"Unit 1\"\n"), std::string::npos);
    EXPECT_NE(read_file(res / "Resource - Notes (502).md").find("folder: \"Unit 2\"\n"), std::string::npos);
    const auto files_after_first = vault_files();
    // Counts download requests for both files across all runs so far; it must stay at 2 from here
    // on.
    auto downloads = [&] {
        return canvas->requests_to("/files/501/download").size() + canvas->requests_to("/files/502/download").size();
    };
    ASSERT_EQ(downloads(), 2u);

    // A later run that writes the module note again (its files already seen) links the same notes.
    json state = json::parse(read_file(data / "canvas_state.json"));
    // Dropping the module's seen key and deleting its note makes the next run write the module
    // again while its files stay seen.
    state["seen"].erase("module:1:5");
    write_file(data / "canvas_state.json", state.dump());
    fs::remove(module);
    ASSERT_EQ(sync().status, 0);
    EXPECT_NE(read_file(module).find(links), std::string::npos) << read_file(module);

    // After a lost state file (or a run that never saved it) the files in place are adopted:
    // by their notes' keys, by notes written before notes had keys, and with no note at all by
    // the size Canvas gives.
    struct Case {
        // The name is used only in failure messages; prepare changes the vault before a run that
        // has no state file.
        const char* name;
        std::function<void()> prepare;
    };
    // Erases each "canvas_key: " line through its newline: with the key at 40 and the newline at
    // 60, erase(40, 21) removes characters 40 to 60.
    auto strip_keys = [&] {
        for (const char* n : {"Resource - Notes.md", "Resource - Notes (502).md"}) {
            std::string text = read_file(res / n);
            text.erase(text.find("canvas_key: "),
                       text.find('\n', text.find("canvas_key: ")) + 1 - text.find("canvas_key: "));
            write_file(res / n, text);
        }
    };
    // With the notes gone, only the two PDFs are left to match.
    auto drop_notes = [&] {
        fs::remove(res / "Resource - Notes.md");
        fs::remove(res / "Resource - Notes (502).md");
    };
    // The cases share one vault and run in this order, so each one starts from what the previous
    // run left behind.
    const std::vector<Case> cases = {
        {"notes with keys", [] {}}, {"notes without keys", strip_keys}, {"no notes", drop_notes}};
    for (const auto& c : cases) {
        fs::remove(data / "canvas_state.json");
        c.prepare();
        Outcome r = sync();
        ASSERT_EQ(r.status, 0) << c.name << r.out;
        // downloads() is cumulative, so 2 means no case fetched a file again.
        EXPECT_EQ(downloads(), 2u) << c.name << ": downloaded again";
        std::vector<std::string> names;
        for (auto& e : fs::recursive_directory_iterator(res))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), res).generic_string());
        std::sort(names.begin(), names.end());
        // Exactly the two notes and two PDFs, with no id-suffixed duplicates from adoption.
        EXPECT_EQ(names, (std::vector<std::string>{"Resource - Notes (502).md", "Resource - Notes.md",
                                                   "Unit 1/Notes.pdf", "Unit 2/Notes.pdf"}))
            << c.name;
        EXPECT_NE(read_file(module).find(links), std::string::npos) << c.name;
    }
    // After the no-notes case, the note written from scratch matches the first run's note byte for
    // byte.
    EXPECT_EQ(vault_files().at("School/Art/Resources/Resource - Notes (502).md"),
              files_after_first.at("School/Art/Resources/Resource - Notes (502).md"))
        << "a note written again is the same note";
}

}  // namespace
}  // namespace lf::test
