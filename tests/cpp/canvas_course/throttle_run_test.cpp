// Whole runs against a Canvas site whose rate-limit bucket drains: either the same vault as
// without the limit, or a reported problem with whole courses or nothing of them, and no
// first-run mark.
#include <gtest/gtest.h>

#include "config.hpp"
#include "course.hpp"
#include "course_run_support.hpp"
#include "sync.hpp"
#include "sync_error.hpp"

namespace lf::test {
namespace {

const json kTwoCourses = {{"course_map", {{"biology", "Bio"}}}, {"skip_courses", {"homeroom"}}};

TEST_F(CanvasRun, ADrainingBucketGivesTheSameVaultAsNoLimit) {
    start("two_courses", kTwoCourses);
    // Four requests' worth, refilled at six a second: the first requests of a course drain it.
    canvas->set_rate_limit(RateLimit{40, 10, 60});
    Outcome r = sync();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("rate limit"), std::string::npos) << r.out;
    expect_same_tree(vault_files(), expected_files("two_courses", "expected"));
    EXPECT_GT(canvas->throttled(), 0) << "the bucket never ran dry: the run was not tested against it";
    EXPECT_EQ(json::parse(read_file(data / "canvas_state.json"))["first_run_done"], true);
}

// The files of one course folder ("School/<course>/..."), keyed by path.
std::map<std::string, std::string> course_part(const std::map<std::string, std::string>& tree,
                                               const std::string& course) {
    std::map<std::string, std::string> out;
    const std::string prefix = "School/" + course + "/";
    for (const auto& [path, bytes] : tree)
        if (path.rfind(prefix, 0) == 0) out[path] = bytes;
    return out;
}

TEST_F(CanvasRun, ABucketThatStaysEmptyLeavesWholeCoursesOrNoneAndReportsIt) {
    start("two_courses", kTwoCourses);
    // In this process, so the throttle's pauses cost nothing; the bucket never refills, and
    // runs out at a different point of the run in each case.
    ScopedEnv zone("TZ", "UTC");
    ::tzset();
    json file = json::parse(read_file(data / "canvas_config.json"));
    file["tasks_note"] = true;
    // The tasks note is rebuilt from every course's assignments: it must wait for a run that
    // reached them all.
    auto& extras = canvas::after_sync_extras();
    const auto kept_tasks_note = extras.tasks_note;
    int tasks_notes = 0;
    extras.tasks_note = [&](canvas::Sync&) { ++tasks_notes; };
    struct Restore {
        std::function<void(canvas::Sync&)>& slot;
        std::function<void(canvas::Sync&)> old;
        ~Restore() { slot = old; }
    } restore{extras.tasks_note, kept_tasks_note};
    int whole_runs = 0, cut_runs = 0, one_course_kept = 0;
    for (int requests : {1, 5, 12, 20, 28, 36, 60}) {
        SCOPED_TRACE("bucket of " + std::to_string(requests) + " requests");
        fs::remove_all(vault);
        fs::remove_all(data);
        fs::create_directories(vault);
        fs::create_directories(data);
        // A site of its own each time: the fixture's later answers are for later runs.
        canvas = std::make_unique<FakeCanvas>(site);
        file["canvas_url"] = canvas->base();
        ScopedEnv google("LUMENFOLD_GOOGLE_BASE", canvas->base());
        ScopedEnv signin("LUMENFOLD_GOOGLE_SIGNIN", canvas->base() + "/signin");
        const auto expected = expected_files("two_courses", "expected");
        canvas->set_rate_limit(RateLimit{10.0 * requests, 10, 0});
        canvas::Sync s(canvas::read_settings(file), data);
        s.cv.sleep = [](std::chrono::milliseconds) {};
        std::vector<std::string> lines;
        s.out = [&](const std::string& l) { lines.push_back(l); };
        s.now = now;
        std::string problem;
        const int tasks_notes_before = tasks_notes;
        try {
            s.run();
        } catch (const canvas::SyncError& e) {
            problem = e.what();
        }
        const auto vault_now = vault_files();
        int courses_left = 0;
        for (const char* course : {"Bio", "World History"}) {
            const auto got = course_part(vault_now, course);
            if (got.empty() && !course_part(expected, course).empty()) ++courses_left;
            else expect_same_tree(got, course_part(expected, course));
        }
        const json state = json::parse(read_file(data / "canvas_state.json"));
        if (courses_left == 0) {
            ++whole_runs;
            EXPECT_EQ(problem, "");
            EXPECT_EQ(state["first_run_done"], true);
            EXPECT_EQ(tasks_notes, tasks_notes_before + 1);
            continue;
        }
        ++cut_runs;
        one_course_kept += courses_left == 1;
        EXPECT_EQ(problem, "Canvas is limiting how fast it answers (rate limit exceeded), so " +
                               std::to_string(courses_left) +
                               " course(s) weren't synced this time. The next sync will try them again.");
        EXPECT_FALSE(state.contains("first_run_done")) << state.dump();
        int course_lines = 0;
        for (const auto& l : lines)
            course_lines += l ==
                            "  (Canvas kept refusing requests as over its rate limit; nothing of this course was "
                            "written, the next sync tries it again)";
        EXPECT_EQ(course_lines, courses_left);
        EXPECT_EQ(tasks_notes, tasks_notes_before);
        EXPECT_NE(
            std::find(lines.begin(), lines.end(),
                      "  (tasks note skipped: a course was left out of this sync; it is rebuilt on the next one)"),
            lines.end());
    }
    EXPECT_GT(cut_runs, 0);
    EXPECT_GT(one_course_kept, 0) << "no bucket ran out between the courses";
    EXPECT_GT(whole_runs, 0);
}

TEST_F(CanvasRun, AThrottledCourseListIsAProblemAndNothingIsWritten) {
    start("two_courses", kTwoCourses);
    canvas->set_rate_limit(RateLimit{0, 10, 0});
    ScopedEnv zone("TZ", "UTC");
    ::tzset();
    canvas::Sync s(canvas::read_settings(json::parse(read_file(data / "canvas_config.json"))), data);
    int waits = 0;
    s.cv.sleep = [&](std::chrono::milliseconds) { ++waits; };
    s.out = [](const std::string&) {};
    try {
        s.run();
        ADD_FAILURE() << "no problem reported";
    } catch (const canvas::SyncError& e) {
        EXPECT_STREQ(e.what(),
                     "Canvas is limiting how fast it answers (rate limit exceeded). The next sync will try again.");
    }
    EXPECT_EQ(waits, s.cv.throttle_retries);
    EXPECT_FALSE(fs::exists(data / "canvas_state.json"));
    EXPECT_TRUE(fs::is_empty(vault));
}

}  // namespace
}  // namespace lf::test
