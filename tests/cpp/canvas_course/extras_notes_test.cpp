// The after-sync notes and alerts with a fixed clock (TZ=UTC): tasks note ticks and ranges,
// the daily note's Canvas block and carry-over, the weekly review, alerts and quiet hours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "config.hpp"
#include "extras.hpp"
#include "fake_ai.hpp"
#include "notes.hpp"
#include "test_support.hpp"
#include "text.hpp"

namespace lf::canvas {
namespace {

// 2024-03-06 (a Wednesday) 18:00 UTC.
constexpr std::time_t kWed = 1709748000;
// Seconds per day, used with kWed to place due dates whole days apart at the same hour.
constexpr std::time_t kDay = 86400;

// Formats a time as UTC ISO-8601 with a Z suffix for row due fields; gmtime_r keeps it independent
// of TZ.
std::string iso(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

class ExtrasNotes : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path vault = dir / "vault";
    std::vector<std::string> lines;
    std::unique_ptr<test::ScopedEnv> tz;

    // TZ is set before tzset so the code under test formats local times such as 9:05 AM and 18:00
    // as UTC, matching the expected text.
    void SetUp() override {
        tz = std::make_unique<test::ScopedEnv>("TZ", "UTC");
        ::tzset();
        fs::create_directories(vault);
    }
    // The ScopedEnv is released first, restoring TZ, and only then is tzset called so the C
    // library rereads the restored value.
    void TearDown() override {
        tz.reset();
        ::tzset();
    }
    // Like the link fixture's maker, but with the clock as a parameter defaulting to Wednesday
    // 18:00.
    std::unique_ptr<Sync> make(json settings = json::object(), std::time_t now = kWed) {
        Settings cfg = read_settings(settings);
        cfg.canvas_url = "http://127.0.0.1:9";
        cfg.token = "t0ken-value";
        cfg.vault = vault.string();
        auto s = std::make_unique<Sync>(cfg, dir.path());
        s->now = now;
        s->out = [this](const std::string& l) { lines.push_back(l); };
        return s;
    }
    // A null stem gives a task without a note of its own, shown as a plain link to its url; a stem
    // gives a wiki link aliased to the task name.
    static json row(int id, std::time_t due, bool submitted = false, const char* stem = nullptr) {
        return {{"id", id},
                {"cls", "Bio"},
                {"name", "Task " + std::to_string(id)},
                {"url", "https://c/a/" + std::to_string(id)},
                {"due", iso(due)},
                {"submitted", submitted},
                {"stem", stem ? json(stem) : json()}};
    }
    std::string read(const fs::path& p) { return test::read_file(p); }
};

TEST_F(ExtrasNotes, TasksNoteKeepsTicksAndItsDateRange) {
    auto s = make();
    // Due 15 and 6 days back, then 1, 2, 3 and 91 days ahead; task 4 is submitted.
    s->rows =
        json::array({row(1, kWed - 15 * kDay), row(2, kWed - 6 * kDay), row(3, kWed + 2 * kDay, false, "Bio - Task 3"),
                     row(4, kWed + kDay, true), row(5, kWed + 91 * kDay), row(6, kWed + 3 * kDay)});
    write_tasks_note(*s);
    const fs::path note = vault / "School" / "Canvas Tasks.md";
    std::string text = read(note);
    EXPECT_EQ(text.find("<!--a1-->"), std::string::npos) << "15 days ago is out of range";
    EXPECT_EQ(text.find("<!--a5-->"), std::string::npos) << "91 days ahead is out of range";
    // Task 2 lands on 2024-02-29, six days back across the leap day, and stays in range as an open
    // item.
    EXPECT_NE(text.find("- [ ] [Task 2](https://c/a/2) (Bio) \U0001F4C5 2024-02-29 <!--a2-->"), std::string::npos);
    EXPECT_NE(text.find("- [ ] [[Bio - Task 3|Task 3]] (Bio) \U0001F4C5 2024-03-08 <!--a3-->"), std::string::npos);
    EXPECT_NE(text.find("## Done recently\n- [x] [Task 4]"), std::string::npos) << text;

    // The student ticks task 6; the next sync keeps it done though Canvas says unsubmitted.
    test::write_file(note, replace_all(text, "- [ ] [Task 6]", "- [x] [Task 6]"));
    write_tasks_note(*s);
    text = read(note);
    EXPECT_NE(text.find("- [x] [Task 6](https://c/a/6)"), std::string::npos) << text;
    EXPECT_LT(text.find("## Done recently"), text.find("<!--a6-->"));

    // Nothing changed: the file is not written again.
    auto before = fs::last_write_time(note);
    test::write_file(dir / "probe", "x");
    write_tasks_note(*s);
    EXPECT_EQ(fs::last_write_time(note), before);

    auto empty = make();
    EXPECT_NE(tasks_note_text(*empty, {}).find("## Open\nNothing open. \U0001F389\n\n## Done recently\n(none yet)\n"),
              std::string::npos);
}

TEST_F(ExtrasNotes, CanvasBlockGroupsByDueDay) {
    auto s = make();
    // 9:05 on each day (UTC).
    const std::time_t morning = kWed - 18 * 3600 + 9 * 3600 + 300;
    s->rows =
        json::array({row(1, morning - 15 * kDay), row(2, morning - 6 * kDay), row(3, morning), row(4, morning + kDay),
                     row(5, morning + kDay, true), row(6, morning + 7 * kDay), row(7, morning + 8 * kDay)});
    s->state["new_by_date"] = {{"2024-03-06", {"Bio - Cells", "Resource - slides"}},
                               {"2024-03-05", {"Bio - Cells", "Bio - Lab"}}};
    // The 15-day, submitted and 8-day rows are left out while 7 days ahead still counts as this
    // week; New in Canvas takes today's and yesterday's names once each, without the Resource
    // entry.
    EXPECT_EQ(
        auto_block(*s),
        "**Canvas (auto-updated)**\n\n*Overdue or missing*\n- [Task 2](https://c/a/2) · Bio · Thu Feb 29, 9:05 AM\n\n"
        "*Due today*\n- [Task 3](https://c/a/3) · Bio · Wed Mar 06, 9:05 AM\n\n"
        "*Due tomorrow*\n- [Task 4](https://c/a/4) · Bio · Thu Mar 07, 9:05 AM\n\n"
        "*Due later this week*\n- [Task 6](https://c/a/6) · Bio · Wed Mar 13, 9:05 AM\n\n"
        "*New in Canvas*\n- [[Bio - Cells]]\n- [[Bio - Lab]]");
    EXPECT_EQ(auto_block(*make()), "**Canvas (auto-updated)**\nNothing due and nothing new.");
}

// Only items under Top 3 today and Tomorrow carry: ticked items (x or X), empty checkboxes and
// empty links drop out, plain bullets become checkboxes, indents and trailing spaces go, a
// repeated item appears once and at most five are kept.
TEST_F(ExtrasNotes, CarryOverTakesOpenItemsOnly) {
    struct Case {
        const char* note;
        std::vector<std::string> items;
    } cases[] = {
        {"## Top 3 today\n- [ ] Read ch. 4\n- [x] Lab report\n- [ ] \n## School\n- [ ] not here\n",
         {"- [ ] Read ch. 4"}},
        {"## Tomorrow\n- plain item\n  - [ ] indented  \n- [[ ]]\n- [X] done\n",
         {"- [ ] plain item", "- [ ] indented"}},
        {"## Top 3 today  \n- [ ] a\n## Tomorrow\n- [ ] a\n- b\n- c\n- d\n- e\n- f\n",
         {"- [ ] a", "- [ ] b", "- [ ] c", "- [ ] d", "- [ ] e"}},
        {"## Diary\n- [ ] not carried\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(carry_items(c.note), c.items) << c.note;
}

TEST_F(ExtrasNotes, DailyNoteCreatedWithCarryOverThenOnlyItsBlockChanges) {
    auto s = make();
    test::write_file(vault / "01 Daily" / "2024-03-05.md",
                     "## Top 3 today\n- [ ] Read ch. 4\n- [x] Lab report\n- [ ] \n");
    update_daily(*s);
    const fs::path today = vault / "01 Daily" / "2024-03-06.md";
    std::string text = read(today);
    // A new note gets diary front matter, a heading with the weekday and yesterday's one open
    // item.
    EXPECT_EQ(text.substr(0, text.find("## School")),
              "---\ntype: diary\nmood: \nhobbies: []\nideas: []\n---\n# 2024-03-06 Wednesday\n\n## Top 3 today\n"
              "- [ ] Read ch. 4\n\n");
    EXPECT_NE(
        text.find("## School\n<!-- canvas-auto:start -->\n**Canvas (auto-updated)**\nNothing due and nothing new.\n"
                  "<!-- canvas-auto:end -->\n\n## Diary"),
        std::string::npos);
    EXPECT_EQ(lines, std::vector<std::string>{"  created today's daily note (2024-03-06.md)"});

    // The student writes in it (CRLF editor); a sync with a new row changes only the block.
    test::write_file(today, replace_all(replace_all(text, "## Diary\n", "## Diary\nA good day.\n"), "\n", "\r\n"));
    s->rows = json::array({row(9, kWed + kDay)});
    update_daily(*s);
    text = read(today);
    // The student's line survives and the rewritten block takes CRLF endings too, keeping one
    // line-ending style in the file.
    EXPECT_NE(text.find("A good day.\r\n"), std::string::npos);
    EXPECT_NE(text.find("*Due tomorrow*\r\n- [Task 9]"), std::string::npos);
    EXPECT_EQ(text.find("Nothing due"), std::string::npos);
}

TEST_F(ExtrasNotes, DailyBlockPlacement) {
    const std::string block = "<!-- canvas-auto:start -->\nB\n<!-- canvas-auto:end -->";
    // The block goes on the line after "## School" despite trailing spaces and a tab, then a blank
    // line before the existing text.
    EXPECT_EQ(daily_with_block("# d\n## School \t\nmine\n", block),
              "# d\n## School \t\n<!-- canvas-auto:start -->\nB\n<!-- canvas-auto:end -->\n\nmine\n");
    // Every existing block is replaced, not only the first.
    EXPECT_EQ(daily_with_block("x\n<!-- canvas-auto:start -->\nold\n<!-- canvas-auto:end -->\ny\n"
                               "<!-- canvas-auto:start -->\nold2\n<!-- canvas-auto:end -->",
                               block),
              "x\n" + block + "\ny\n" + block);
    // The result is empty when there is nowhere to put the block (Schoolwork is not School) or the
    // text would not change, so the caller can skip the write.
    EXPECT_FALSE(daily_with_block("# d\n## Schoolwork\n", block)) << "no School line and no block: left alone";
    EXPECT_FALSE(daily_with_block("x\n" + block + "\n", block)) << "unchanged: not rewritten";
}

TEST_F(ExtrasNotes, WeeklyReviewOncePerSundayWeek) {
    // 2024-03-03 is the Sunday before kWed, and the review is named after it.
    const std::time_t sunday = kWed - 3 * kDay;  // 2024-03-03
    test::write_file(vault / "01 Daily" / "2024-03-01.md", "[[Osmosis]] [[Cells|c]] [[2024-02-29]] [[ ]]");
    test::write_file(vault / "01 Daily" / "2024-03-02.md", "[[Osmosis#part]] and [[Enzymes]]");
    auto s = make({}, sunday);
    s->rows = json::array({row(1, sunday + 2 * kDay, false, "Bio - Task 1"), row(2, sunday + 9 * kDay)});
    s->state["new_by_date"] = {{"2024-03-03", {"Bio - New"}}, {"2024-02-20", {"Too old"}}};
    weekly_review(*s);
    const fs::path note = vault / "01 Daily" / "Weekly Reviews" / "Week of 2024-03-03.md";
    // Osmosis appears on two days once #part is stripped; Cells and Enzymes on one each; date and
    // empty links are dropped; 2024-02-20 is too old; task 2, nine days out, is beyond next week.
    EXPECT_EQ(
        read(note),
        "---\ntype: weekly-review\n---\n# Week of 2024-03-03\n\n## Wins\n\n## What went wrong\n\n"
        "## Ideas that kept coming back\n- [[Osmosis]] (2 days)\n\nAlso this week:\n- [[Cells]]\n- [[Enzymes]]\n\n"
        "## New from Canvas this week\n- [[Bio - New]]\n\n## Due next week\n- [[Bio - Task 1|Task 1]] · Bio · Tue Mar "
        "05\n\n"
        "## Inbox emptied?\n- [ ] \n\n## Next week's focus\n");
    EXPECT_EQ(lines, std::vector<std::string>{"  created weekly review (Week of 2024-03-03.md)"});

    test::write_file(note, "mine");
    auto saturday = make({}, sunday + 6 * kDay);
    weekly_review(*saturday);
    EXPECT_EQ(read(note), "mine") << "the Saturday after finds the week's review and writes nothing";
}

TEST(QuietHours, PriorityTable) {
    struct Case {
        json hours;
        int hour, priority, sent;
    } cases[] = {
        {{22, 7}, 23, 3, 1}, {{22, 7}, 23, 4, 4}, {{22, 7}, 6, 2, 1}, {{22, 7}, 7, 3, 3}, {{22, 7}, 21, 3, 3},
        {{9, 17}, 10, 3, 1}, {{9, 17}, 17, 3, 3}, {{9, 17}, 8, 3, 3}, {{9, 17}, 9, 5, 5}, {"bad", 23, 3, 1},
    };
    // Inside the window priorities below 4 drop to 1; the start hour is inside, the end hour
    // outside; 22 to 7 wraps past midnight; a malformed setting still lowers priority 3 at 23:00.
    for (const auto& c : cases)
        EXPECT_EQ(Notifier::effective_priority(c.hours, c.hour, c.priority), c.sent) << c.hours.dump() << " " << c.hour;
    // The message is cut to 3500 code points, counted after UTF-8 decoding, from a 4000-character
    // body.
    EXPECT_EQ(
        utf8_to_u32(Notifier::message_body("t", "x", std::string(4000, 'a'), 3)["message"].get<std::string>()).size(),
        3500u);
}

TEST_F(ExtrasNotes, AlertsThroughThePushServer) {
    test::FakeService push;
    // The clock is 23:00, and the URL's trailing slashes collapse so posts go to "/".
    auto s = make({{"ntfy_topic", "lf-test"}, {"ntfy_url", push.base() + "//"}}, kWed + 5 * 3600);  // 23:00
    s->first_run = false;
    s->rows = json::array({row(1, kWed + kDay), row(2, kWed + kDay, true), row(3, kWed + 2 * kDay)});
    s->new_names = {"Bio - Cells", "Resource - x", "Chem - Atoms"};
    s->new_paths = {vault / "School" / "Bio" / "Canvas Pages" / "Bio - Cells.md",
                    vault / "School" / "Bio" / "Files" / "Resource - x.md",
                    vault / "School" / "Chem" / "Chem - Atoms.md"};
    Notifier n(s->cfg, [&] { return s->now; });
    send_alerts(*s, n);
    auto posts = push.posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].path, "/");
    // The count and per-course tally include the Resource file, but the listed names leave it out.
    EXPECT_EQ(posts[0].json(), (json{{"topic", "lf-test"},
                                     {"title", "3 new in Canvas"},
                                     {"message", "Bio: 2, Chem: 1\n- Bio - Cells\n- Chem - Atoms"},
                                     {"priority", 1}}));
    // Only task 1 is due tomorrow and unsubmitted; its alert goes at priority 4.
    EXPECT_EQ(posts[1].json(),
              (json{{"topic", "lf-test"}, {"title", "Due tomorrow"}, {"message", "- Task 1 (Bio)"}, {"priority", 4}}));
    // Each due alert is remembered as id:date, which stops the repeat below.
    EXPECT_EQ(s->state["notified_due"], json::array({"1:2024-03-07"}));

    // The next hourly sync the same evening sends nothing new.
    s->new_names.clear();
    send_alerts(*s, n);
    EXPECT_EQ(push.posts().size(), 2u);

    // An empty topic turns alerts off: nothing is posted and send returns false.
    auto off = make({{"ntfy_topic", ""}, {"ntfy_url", push.base()}});
    off->rows = s->rows;
    Notifier none(off->cfg);
    send_alerts(*off, none);
    EXPECT_FALSE(none.send("x", "y"));
    EXPECT_EQ(push.posts().size(), 2u) << "no topic, no alerts";
}

// A refusal status and an unreachable address both give false rather than an exception.
TEST_F(ExtrasNotes, RefusedOrUnreachablePushIsFalse) {
    test::FakeService refusing({test::FakeService::error(403, "forbidden")});
    Settings cfg;
    cfg.ntfy_topic = "t";
    cfg.ntfy_url = refusing.base();
    EXPECT_FALSE(Notifier(cfg).send("a", "b"));
    cfg.ntfy_url = "http://127.0.0.1:9";
    EXPECT_FALSE(Notifier(cfg).send("a", "b"));
}

}  // namespace
}  // namespace lf::canvas
