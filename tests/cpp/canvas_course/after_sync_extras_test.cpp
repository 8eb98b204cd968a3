// The after-sync extras: their order, their switches, and an error in one never stopping the
// others.
#include <gtest/gtest.h>

#include <memory>

#include "config.hpp"
#include "course.hpp"
#include "test_support.hpp"

namespace lf::canvas {
namespace {

// Replaces the global after-sync hooks with recorders. TearDown puts the defaults back so later
// tests see the real hooks.
class Extras : public ::testing::Test {
protected:
    test::TempDir dir;
    std::vector<std::string> calls, lines;
    void TearDown() override { after_sync_extras() = default_extras(); }

    // The settings go through read_settings, so the switches under test are parsed the way the
    // engine parses them. URL, token and vault are filled in only so that a Sync can be built.
    std::unique_ptr<Sync> make(json settings) {
        Settings cfg = read_settings(settings);
        cfg.canvas_url = "http://127.0.0.1:9";
        cfg.token = "t0ken-value";
        cfg.vault = dir.path().string();
        auto s = std::make_unique<Sync>(cfg, dir.path());
        s->out = [this](const std::string& l) { lines.push_back(l); };
        return s;
    }
    // Returns a hook that appends its own name, so the order of calls can be checked.
    std::function<void(Sync&)> record(const std::string& name) {
        return [this, name](Sync&) { calls.push_back(name); };
    }
};

// The unit hook throws, yet the tasks, weekly and alerts hooks still run after it. The error turns
// into one indented output line.
TEST_F(Extras, RunInOrderEachSwitchHonouredAndFailuresBecomeLines) {
    AfterSyncExtras& e = after_sync_extras();
    e.concept_links = record("concepts");
    e.unit_matching = [this](Sync&) {
        calls.push_back("units");
        throw std::runtime_error("unit_patterns for Bio is not a valid pattern");
    };
    e.tasks_note = record("tasks");
    e.daily_note = record("daily");
    e.weekly_review = record("weekly");
    e.alerts = record("alerts");
    e.summarize = record("summaries");

    // The daily note is off and the weekly review is on. summarize is not one of the extras run
    // here.
    auto s = make({{"daily_note", false}, {"weekly_review", true}});
    run_after_sync_extras(*s);
    EXPECT_EQ(calls, (std::vector<std::string>{"concepts", "units", "tasks", "weekly", "alerts"}));
    EXPECT_EQ(lines,
              std::vector<std::string>{"  (unit matching skipped: unit_patterns for Bio is not a valid pattern)"});

    calls.clear();
    // Summaries have their own entry point and stay off unless the summarize setting is true.
    run_summaries(*s);
    EXPECT_TRUE(calls.empty()) << "summaries are off unless asked for";
    auto asked = make({{"summarize", true}});
    run_summaries(*asked);
    EXPECT_EQ(calls, std::vector<std::string>{"summaries"});
}

// Alerts have no switch among these: with every other extra turned off they still run, and tasks
// does not.
TEST_F(Extras, AlertsRunEvenWithEverySwitchOff) {
    after_sync_extras().alerts = record("alerts");
    after_sync_extras().tasks_note = record("tasks");
    auto s = make({{"auto_link_concepts", false},
                   {"match_study_units", false},
                   {"tasks_note", false},
                   {"daily_note", false},
                   {"weekly_review", false}});
    run_after_sync_extras(*s);
    EXPECT_EQ(calls, std::vector<std::string>{"alerts"});
}

}  // namespace
}  // namespace lf::canvas
