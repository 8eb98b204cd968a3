// A full run's frame in-process: the course list, the state file, the sync log note and the
// closing lines.
#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "fake_canvas.hpp"
#include "sync.hpp"
#include "sync_error.hpp"

namespace lf::canvas {
namespace {

namespace fs = std::filesystem;
using lf::test::FakeCanvas;
using lf::test::read_file;

// Each test builds a Sync over temp folders and a fake Canvas server that serves the courses
// fixture. Output lines and heartbeats are captured in members instead of being printed.
class SyncRun : public ::testing::Test {
protected:
    SyncFolders f;
    LocalZone zone{"UTC"};
    FakeCanvas server{fixtures_dir() / "canvas" / "courses"};
    std::vector<std::string> lines;
    int beats = 0;
    // The expected lines in the tests below depend on these two settings: a course skipped by name
    // and a course mapped to a folder name.
    std::unique_ptr<Sync> make(const std::string& url) {
        auto s = std::make_unique<Sync>(
            f.config({{"skip_courses", json::array({"homeroom"})}, {"course_map", {{"bio", "Biology"}}}}, url), f.data);
        // A no-op sleep means retries and pacing cost no time in tests.
        s->cv.sleep = [](std::chrono::milliseconds) {};
        s->out = [this](const std::string& l) { lines.push_back(l); };
        s->heartbeat = [this] { ++beats; };
        // A fixed clock makes the note names, log headings and state keys below predictable.
        s->now = 1700000000;  // 2023-11-14 22:13 UTC
        return s;
    }
};

TEST_F(SyncRun, WalksTheActiveCoursesAndSavesTheState) {
    auto s = make(server.base());
    s->run();
    const std::vector<std::string> expected = {
        "- Biology 101  ->  " + (f.vault / "School" / "Biology").string(),
        "- Chemistry \xc3\xa9t\xc3\xa9  ->  " + (f.vault / "School" / "Chemistry \xc3\xa9t\xc3\xa9").string(),
        // The after-sync notes run before the closing line, on the run's own day.
        "  created today's daily note (2023-11-14.md)", "  created weekly review (Week of 2023-11-12.md)",
        "Done. 0 new item(s), 0 updated."};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(beats, 3);  // once per course and once at the end
    json state = json::parse(read_file(f.data / "canvas_state.json"));
    EXPECT_EQ(state["first_run_done"], true);
    EXPECT_EQ(state["new_by_date"], json::parse(R"({"2023-11-14": []})"));
    // A run with no new items creates neither the inbox folder nor the sync log.
    EXPECT_FALSE(fs::exists(f.vault / "00 Inbox"));
    // The first course request asks only for active enrollments, with a page size of 100.
    EXPECT_EQ(server.requests_to("/api/v1/courses").at(0).target,
              "/api/v1/courses?enrollment_state=active&per_page=100");
}

// Starting a FakeCanvas in an inner scope and letting it close leaves a port that was in use a
// moment ago but now has nothing listening.
TEST_F(SyncRun, UnreachableCanvasIsAProblemAndTheStateStays) {
    int port;
    {
        FakeCanvas gone(fixtures_dir() / "canvas" / "courses");
        port = gone.port();
    }
    auto s = make("http://127.0.0.1:" + std::to_string(port));
    try {
        s->run();
        FAIL() << "no problem reported";
    } catch (const SyncError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Canvas couldn't be reached. Check your internet connection; the next sync will try again.");
    }
    // A failed run writes no state file, so the next run still counts as the first.
    EXPECT_FALSE(fs::exists(f.data / "canvas_state.json"));
}

// new_names and updated are filled in directly, as if a course pass had produced them, so the log
// can be tested without course changes.
TEST_F(SyncRun, NewNotesGoToTheSyncLogNote) {
    // The older section must stay in place, with the new section appended after it.
    lf::test::write_file(f.vault / "00 Inbox" / "Canvas Sync Log.md",
                         "# Canvas Sync Log\n\n## 2023-11-01 10:00\n- [[Old]]\n");
    auto s = make(server.base());
    s->new_names = {"Biology - Cells", "Biology - Tissues"};
    s->updated = {"Biology - Tissues"};
    s->run();
    EXPECT_EQ(read_file(f.vault / "00 Inbox" / "Canvas Sync Log.md"),
              "# Canvas Sync Log\n\n## 2023-11-01 10:00\n- [[Old]]\n"
              "\n## 2023-11-14 22:13\n- [[Biology - Cells]]\n- [[Biology - Tissues]] (updated)\n");
    // This guard prevents the index lines.size() - 2 below from underflowing when fewer than two
    // lines were written.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Updated 1 note(s) in place: Biology - Tissues");
    EXPECT_EQ(lines.back(), "Done. 1 new item(s), 1 updated.");
    json state = json::parse(read_file(f.data / "canvas_state.json"));
    // A name that is also in updated is still listed among the day's new names.
    EXPECT_EQ(state["new_by_date"]["2023-11-14"], json::parse(R"(["Biology - Cells", "Biology - Tissues"])"));
}

}  // namespace
}  // namespace lf::canvas
