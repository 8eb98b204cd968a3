// Whole runs of `LumenfoldEngine canvas` against the fake Canvas site: the vault a first run
// writes, a run with nothing new, an update in place, files spread over runs, and the scan.
#include <gtest/gtest.h>

#include "course_run_support.hpp"

namespace lf::test {
namespace {

const json kTwoCourses = {{"course_map", {{"biology", "Bio"}}}, {"skip_courses", {"homeroom"}}};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::map<std::string, fs::file_time_type> mtimes(const fs::path& root) {
    std::map<std::string, fs::file_time_type> out;
    for (auto& e : fs::recursive_directory_iterator(root)) out[fs::relative(e.path(), root).generic_string()] = e.last_write_time();
    return out;
}

TEST_F(CanvasRun, FirstRunWritesEveryCourseItemAsExpected) {
    start("two_courses", kTwoCourses);
    Outcome r = sync();
    ASSERT_EQ(r.status, 0) << r.out;
    const auto out = lines_of(r.out);
    ASSERT_GE(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0], "- AP Biology - Period 3  ->  " + (vault / "School" / "Bio").string());
    EXPECT_EQ(out[1], "- World History  ->  " + (vault / "School" / "World History").string());
    EXPECT_EQ(out.back(), "Done. 20 new item(s), 0 updated.") << r.out;
    expect_same_tree(vault_files(), expected_files("two_courses", "expected"));

    // The skipped course is never asked for, and the file host never sees the token.
    EXPECT_TRUE(canvas->requests_to("/api/v1/courses/303/modules").empty());
    auto cdn = canvas->requests_to("/cdn/9006/lab.docx");
    ASSERT_EQ(cdn.size(), 1u);
    EXPECT_FALSE(cdn[0].has_authorization);
    for (const char* google : {"/document/d/DOC1reading/export", "/spreadsheets/d/SHEET1data/export"}) {
        auto reqs = canvas->requests_to(google);
        ASSERT_EQ(reqs.size(), 1u) << google;
        EXPECT_FALSE(reqs[0].has_authorization) << google;
    }
    // Too large for max_file_mb, and a locked file: never downloaded.
    EXPECT_TRUE(canvas->requests_to("/files/9008/download").empty());
    EXPECT_TRUE(canvas->requests_to("/files/9004/download").empty());

    json state = json::parse(read_file(data / "canvas_state.json"));
    EXPECT_EQ(state["first_run_done"], true);
    EXPECT_EQ(state["seen"]["assignment:101:502"], "1") << "a past assignment is only marked seen";
    EXPECT_EQ(state["seen"]["announcement:101:602"], "1");
    EXPECT_FALSE(state["seen"].contains("gdoc:PRIVATEdeck")) << "a private document is tried again";
    EXPECT_FALSE(state["seen"].contains("gdoc:HTMLdoc"));
    EXPECT_EQ(state["paths"]["file:101:9002"], "School/Bio/Resources/Unit 1/Notes (9002).pdf");
}

TEST_F(CanvasRun, NothingNewWritesNothingAndAChangedPageKeepsTheStudentsText) {
    start("two_courses", kTwoCourses);
    ASSERT_EQ(sync().status, 0);
    const auto files_before = vault_files();
    const auto times_before = mtimes(vault);
    const std::size_t downloads_before = canvas->requests().size();

    Outcome second = sync();
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(second.out, "- AP Biology - Period 3  ->  " + (vault / "School/Bio").string() + "\n" +
                              "- World History  ->  " + (vault / "School/World History").string() + "\n" +
                              "Done. 0 new item(s), 0 updated.\n");
    EXPECT_EQ(vault_files(), files_before);
    EXPECT_EQ(mtimes(vault), times_before) << "an unchanged run rewrites nothing";
    const auto requests = canvas->requests();
    for (std::size_t i = downloads_before; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].path.rfind("/files/", 0), 0u) << "downloaded again: " << requests[i].path;
        EXPECT_NE(requests[i].path.rfind("/cdn/", 0), 0u) << "downloaded again: " << requests[i].path;
    }

    // The student writes in the page note; then the page changes on Canvas.
    const fs::path cells = vault / "School/Bio/Canvas Pages/Bio - Cells.md";
    const std::string before = read_file(cells);
    std::string edited = before;
    const std::string marker = "## My notes\n";
    ASSERT_NE(edited.find(marker), std::string::npos);
    edited.insert(edited.find(marker) + marker.size(), "Mine: ribosomes are tiny.\n");
    edited.replace(edited.find("# Cells\n"), 8, "# Cells\nHub: [[Biology hub]]\n");
    write_file(cells, edited);

    Outcome third = sync();
    ASSERT_EQ(third.status, 0) << third.out;
    const auto out = lines_of(third.out);
    ASSERT_GE(out.size(), 2u);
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
    std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
    EXPECT_EQ(read_file(data / "history" / today / "Bio - Cells.md"), edited) << "the old text is kept";
    const std::string log = read_file(vault / "00 Inbox/Canvas Sync Log.md");
    EXPECT_NE(log.find("\n- [[Bio - Cells]] (updated)\n"), std::string::npos) << log;

    // Notes.pdf got a new version on Canvas: it replaces the old one in place, beside the
    // other file of the same name, and its note stays as it was.
    const fs::path unit1 = vault / "School/Bio/Resources/Unit 1";
    EXPECT_EQ(read_file(unit1 / "Notes.pdf"), read_file(site / "files/notes-a2.pdf"));
    EXPECT_EQ(read_file(unit1 / "Notes (9002).pdf"), read_file(site / "files/notes-b.pdf"));
    EXPECT_FALSE(fs::exists(unit1 / "Notes (9001).pdf"));
    EXPECT_EQ(read_file(vault / "School/Bio/Resources/Resource - Notes.md"),
              files_before.at("School/Bio/Resources/Resource - Notes.md"));
}

TEST_F(CanvasRun, FilesOverTheRunLimitWaitAndModulesFollowThem) {
    start("two_courses", {{"course_map", {{"biology", "Bio"}}}, {"skip_courses", {"homeroom"}}, {"max_files_per_run", 2}});
    auto downloaded = [&] {
        std::vector<std::string> found;
        for (const char* course : {"School/Bio/Resources", "School/World History/Resources"})
            if (fs::exists(vault / course))
                for (auto& e : fs::recursive_directory_iterator(vault / course))
                    if (e.is_regular_file() && e.path().extension() != ".md") found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    Outcome first = sync();
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(lines_of(first.out).back(), "3 more file(s) are waiting; they download on the next run (limit 2 per run).");
    EXPECT_EQ(downloaded(), (std::vector<std::string>{"Notes (9002).pdf", "Notes.pdf"}));
    EXPECT_FALSE(fs::exists(vault / "School/Bio/Canvas Modules"));
    EXPECT_FALSE(fs::exists(vault / "School/World History/Canvas Modules"));

    Outcome second = sync();
    EXPECT_EQ(lines_of(second.out).back(), "1 more file(s) are waiting; they download on the next run (limit 2 per run).");
    EXPECT_EQ(downloaded().size(), 4u);
    EXPECT_TRUE(fs::exists(vault / "School/Bio/Canvas Modules/Bio - Module - Unit 2.md")) << second.out;
    EXPECT_FALSE(fs::exists(vault / "School/World History/Canvas Modules"));

    Outcome third = sync();
    EXPECT_EQ(lines_of(third.out).back().rfind("Done. ", 0), 0u) << third.out;
    EXPECT_EQ(downloaded().size(), 5u);
    EXPECT_EQ(read_file(vault / "School/World History/Canvas Modules/World History - Module - Week 1.md"),
              expected_files("two_courses", "expected").at("School/World History/Canvas Modules/World History - Module - Week 1.md"));
}

TEST_F(CanvasRun, ScanReportsEachCourseAndWritesNothing) {
    start("two_courses", kTwoCourses);
    write_file(data / "canvas_sync.lock", "999999");
    Outcome r = sync({"--scan"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, read_file(fixtures() / "two_courses" / "scan.txt"));
    EXPECT_TRUE(fs::is_empty(vault));
    EXPECT_FALSE(fs::exists(data / "canvas_state.json"));
    EXPECT_EQ(read_file(data / "canvas_sync.lock"), "999999");
}

TEST_F(CanvasRun, AConnectionProblemInOneCourseLeavesTheOthers) {
    start("broken_course");
    Outcome r = sync();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
        "- Broken  ->  " + (vault / "School/Broken").string(),
        "  (connection problem in this course, the rest is picked up next sync: HTTP 400)",
        "- Fine  ->  " + (vault / "School/Fine").string(),
        "Done. 1 new item(s), 0 updated."}));
    EXPECT_TRUE(fs::exists(vault / "School/Fine/Canvas Pages/Fine - Only page.md"));
    EXPECT_FALSE(fs::exists(vault / "School/Broken"));
}


TEST_F(CanvasRun, OnlyTheFirstRunPassesOverThePast) {
    start("two_courses", kTwoCourses);
    write_file(data / "canvas_state.json", R"({"first_run_done":true})");
    ASSERT_EQ(sync().status, 0);
    EXPECT_TRUE(fs::exists(vault / "School/Bio/Assignments/Bio - Old quiz.md"));
    EXPECT_TRUE(fs::exists(vault / ("School/Bio/Announcements/" + expand_dates("{date:-60}", now) + " Bio - Old news.md")));
    const std::string quiz = read_file(vault / "School/Bio/Assignments/Bio - Old quiz.md");
    EXPECT_NE(quiz.find("**Due:** " + expand_dates("{date:-20}", now) + "  **Points:** 5.5\n"), std::string::npos) << quiz;
}

TEST_F(CanvasRun, SwitchedOffFilesAndGoogleDocumentsAreLeftOnCanvas) {
    json settings = kTwoCourses;
    settings["download_files"] = false;
    settings["fetch_google_docs"] = false;
    start("two_courses", settings);
    Outcome r = sync();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(vault / "School/Bio/Resources"));
    EXPECT_FALSE(fs::exists(vault / "School/Bio/Canvas Pages/Linked"));
    for (const auto& req : canvas->requests()) {
        EXPECT_EQ(req.path.find("/export"), std::string::npos) << req.path;
        EXPECT_EQ(req.path.find("/folders"), std::string::npos) << req.path;
    }
    // Without file notes the module lists its files by title.
    const std::string unit2 = read_file(vault / "School/Bio/Canvas Modules/Bio - Module - Unit 2.md");
    EXPECT_NE(unit2.find("\n- Notes.pdf (unit 2) (File)\n- Lab handout (File)\n  - Worksheet (File)\n"), std::string::npos) << unit2;
}

}  // namespace
}  // namespace lf::test
