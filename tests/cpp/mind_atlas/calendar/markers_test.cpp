// The calendar's pure parts: repetitions, reminder lines, title cleaning, merging, the reminder
// operations on a note's lines, and the iCalendar feed's text.
#include <gtest/gtest.h>

#include <ctime>

#include "calendar/reminders.hpp"
#include "server.hpp"
#include "test_support.hpp"
#include "text.hpp"

using namespace lf;
using namespace lf::atlas::calendar;

namespace {

// Dereferences without checking, so it is only called with valid literal dates.
Day day(const char* iso) { return *parse_day(iso); }

// A local moment as seconds since the epoch (the tests run in UTC).
std::time_t at(const char* iso, int h = 12, int m = 0) {
    // mktime reads the fields as local time. With TZ set to UTC by the fixture, the result equals
    // the UTC moment.
    std::tm tm{};
    Day d = day(iso);
    std::chrono::year_month_day ymd(d);
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    // std::tm counts months from 0, while year_month_day counts from 1.
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    tm.tm_hour = h;
    tm.tm_min = m;
    // A value of -1 lets mktime decide whether daylight saving applies, instead of the test
    // claiming either way.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class Utc : public ::testing::Test {
protected:
    test::ScopedEnv tz{"TZ", std::string("UTC")};
    void SetUp() override { ::tzset(); }
    void TearDown() override { ::tzset(); }
};

// Runs an operation and gives the refusal's sentence, or "" when it went through.
std::string run_op(std::vector<std::string>& lines, const json& op, std::time_t now = 0,
                   std::function<std::optional<std::string>(std::string_view)> names = {}) {
    // The context carries the time the operation treats as now and an optional resolver from note
    // path to link name. With the default empty resolver, a "note" field can't be turned into a
    // link.
    OpContext ctx;
    ctx.now = now;
    ctx.note_name = std::move(names);
    try {
        apply_op(lines, op, ctx);
        return "";
    } catch (const lf::atlas::Refusal& r) {
        // Every refusal raised by apply_op is expected to carry status 400.
        EXPECT_EQ(r.status, 400);
        return r.what();
    }
}

}  // namespace

// Each case steps from "from" by "rep" until it reaches a day not before "today". For "2 weeks"
// from 2026-03-02 with today 2026-03-20, the steps are 03-16 and then 03-30, and 03-30 is the
// first on or after the 20th.
TEST(NextRepeat, StepsUntilTodayOrLater) {
    struct Case {
        const char* from;
        const char* rep;
        const char* today;
        const char* want;
    } cases[] = {
        {"2026-03-10", "day", "2026-03-10", "2026-03-11"},      // always at least one step
        {"2026-03-01", "day", "2026-03-10", "2026-03-10"},      // a late one lands on today
        {"2026-03-13", "weekday", "2026-03-13", "2026-03-16"},  // Friday -> Monday
        {"2026-03-14", "weekday", "2026-03-01", "2026-03-16"},  // Saturday -> Monday
        {"2026-03-02", "week", "2026-03-20", "2026-03-23"},
        {"2026-03-02", "2 weeks", "2026-03-20", "2026-03-30"},
        {"2026-03-02", "Week", "2026-03-02", "2026-03-09"},
        {"2026-01-31", "month", "2026-02-10", "2026-02-28"},  // clamped to the month's end
        {"2028-01-31", "month", "2028-02-10", "2028-02-29"},  // leap year
        {"2026-01-31", "month", "2026-03-05", "2026-03-31"},  // back to the 31st after
        {"2026-01-31", "month", "2026-04-01", "2026-04-30"},
        {"2026-05-15", "month", "2026-05-01", "2026-06-15"},  // a future date still steps once
        {"1990-01-01", "day", "2026-03-10", "2026-03-10"},    // decades back, no long walk
        {"1990-01-31", "month", "2026-03-10", "2026-03-31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(day_text(next_repeat(day(c.from), c.rep, day(c.today))), c.want)
            << c.from << " " << c.rep << " " << c.today;
}

// Days need four-digit years, two-digit months and days, ASCII digits and nothing after them.
// Clock times take a one-digit hour but need two-digit minutes, end right after them and stay
// below 24:00.
TEST(DayParsing, OnlyRealDaysAndTimes) {
    for (const char* bad : {"2026-02-30", "2026-13-01", "2026-1-01", "26-01-01", "2026-01-01x", "２０２６-01-01", ""})
        EXPECT_FALSE(parse_day(bad)) << bad;
    EXPECT_TRUE(parse_day("2028-02-29"));
    EXPECT_EQ(parse_clock("9:05"), 9 * 60 + 5);
    EXPECT_EQ(parse_clock("23:59"), 23 * 60 + 59);
    for (const char* bad : {"24:00", "9:60", "905", "9:5", "123:00", ":30", "9:05 "})
        EXPECT_FALSE(parse_clock(bad)) << bad;
}

TEST(ReminderLine, RecordsOfTaskLines) {
    // This resolver stands in for the vault's link lookup and maps two link targets to fixed node
    // indexes.
    auto resolve = [](std::string_view t) -> std::optional<int> {
        if (t == "Cells") return 4;
        if (t == "Quiz") return 7;
        return std::nullopt;
    };
    struct Case {
        std::string line;
        json want;  // without raw
    } cases[] = {
        {"  - [ ] Study [[Quiz|the quiz]] 📅 2026-11-10 ⏰ 9:05 🔁 Every Week [[Cells]]  ",
         {{"text", "Study the quiz"},
          {"d", "2026-11-10"},
          {"tm", "09:05"},
          {"done", false},
          {"i", 4},
          {"rep", "week"}}},
        {"* [x] Read [[Biology/Quiz#Part 2]] first",
         {{"text", "Read Quiz first"}, {"d", ""}, {"tm", ""}, {"done", true}, {"i", nullptr}, {"rep", ""}}},
        {"- [X] 📅 2026-01-01",
         {{"text", "Reminder"}, {"d", "2026-01-01"}, {"tm", ""}, {"done", true}, {"i", nullptr}, {"rep", ""}}},
        {"- [ ]   lots   of\tblanks  [[Quiz]]",
         {{"text", "lots of blanks"}, {"d", ""}, {"tm", ""}, {"done", false}, {"i", 7}, {"rep", ""}}},
    };
    for (const auto& c : cases) {
        auto r = parse_reminder(c.line, resolve);
        ASSERT_TRUE(r) << c.line;
        json got = reminder_json(*r);
        // raw is the line trimmed at both ends, and the test checks it apart from the other
        // fields.
        EXPECT_EQ(got["raw"], trim(c.line));
        got.erase("raw");
        EXPECT_EQ(got, c.want) << c.line;
    }
    // A task line needs a "-" or "*" bullet at its start, a blank after it, "[ ]" or "[x]"/"[X]",
    // and text after the box.
    for (const char* not_task : {"- [] x", "-[ ] x", "- [ ]", "1. [ ] x", "text - [ ] x", "- [y] x"})
        EXPECT_FALSE(parse_reminder(not_task)) << not_task;
    // Invalid UTF-8 gives a record that can be sent as JSON.
    auto bad = parse_reminder("- [ ] caf\xE9 \xFF time");
    ASSERT_TRUE(bad);
    EXPECT_TRUE(is_valid_utf8(bad->raw));
    // Each invalid byte becomes U+FFFD, so the record can be sent as JSON.
    EXPECT_EQ(bad->text, "caf\uFFFD \uFFFD time");
}

TEST(CleanTitle, MarkersLinksAndEdges) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"Essay 2 📅 2026-11-10 ⏰ 16:00 🔁 every week", "Essay 2"},
        {"Read [[Cells|cell notes]] and [[Energy#ATP]]", "Read cell notes and Energy"},
        {"See [the rubric](http://x/y) <!-- hidden -->now", "See the rubric now"},
        {"2026-11-10 - Quiz · ", "Quiz"},
        {"  -- ·  Lab   report  - ", "Lab report"},
        {"", ""},
    };
    // Clean titles drop date, time and repeat markers, turn links into their alias or page name,
    // drop HTML comments and leading dates, and trim dashes, middle dots and blanks.
    for (const auto& c : cases) EXPECT_EQ(clean_title(c.in), c.want) << c.in;
}

TEST(MergeItems, HigherKindWinsAndKeepsTheTime) {
    // The first three items share a date and a normalised title. Of these the task is kept, and it
    // inherits the due line's 23:59 because it has no time of its own.
    std::vector<Item> items = {
        {"2026-11-10", "23:59", "due", "English - Essay 2 (due)", 3},
        {"2026-11-10", "", "task", "Essay 2", 5, true},
        {"2026-11-10", "", "news", "essay-2", 6},  // same key, lower kind: dropped
        {"2026-11-09", "10:00", "event", "Field trip", 2},
        {"2026-11-09", "", "daily", "Daily note", 1},
        {"2026-11-09", "", "daily", "Daily note", 8},  // one daily item per date
        {"2026-11-09", "", "event", "Assembly", 2},
    };
    auto merged = merge_items(items);
    // Four items are left: the merged task, one daily item, Field trip and Assembly.
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].t, "Assembly");  // no time sorts first, then by title
    EXPECT_EQ(merged[1].t, "Daily note");
    // Of two daily items on one date, the one that comes first is kept.
    EXPECT_EQ(merged[1].i, 1);
    EXPECT_EQ(merged[2].t, "Field trip");
    EXPECT_EQ(merged[3].k, "task");
    EXPECT_EQ(merged[3].t, "Essay 2");
    EXPECT_EQ(merged[3].i, 5);
    EXPECT_EQ(merged[3].tm, "23:59");  // inherited from the due line it replaced
}

using ReminderOps = Utc;

TEST_F(ReminderOps, AddBuildsTheLineAndTheHeader) {
    std::vector<std::string> lines;
    auto names = [](std::string_view p) -> std::optional<std::string> {
        if (p == "School/Bio/Cells") return "Cells";
        return std::nullopt;
    };
    EXPECT_EQ(run_op(lines,
                     {{"op", "add"},
                      {"text", "  Study\n for   quiz "},
                      {"date", "2026-11-10"},
                      {"time", "9:05"},
                      {"repeat", "week"},
                      {"note", "School/Bio/Cells"}},
                     0, names),
              "");
    // Adding to an empty note first writes a header block, so the new line lands at index 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# Reminders");
    EXPECT_EQ(lines[4], "- [ ] Study for quiz 📅 2026-11-10 ⏰ 09:05 🔁 every week [[Cells]]");
    // Unreadable parts are left out; the line still goes in, after the others.
    EXPECT_EQ(run_op(lines,
                     {{"op", "add"},
                      {"text", "Call"},
                      {"date", "2026-02-30"},
                      {"time", "25:00"},
                      {"repeat", "yearly"},
                      {"note", "Nowhere"}},
                     0, names),
              "");
    // The impossible date, the impossible time, the unknown repeat and the unknown note are each
    // dropped without a refusal.
    EXPECT_EQ(lines.back(), "- [ ] Call");
    EXPECT_EQ(lines.size(), 6u);
    EXPECT_EQ(run_op(lines, {{"op", "add"}, {"text", " \t\n "}}), "empty reminder");
    std::vector<std::string> one;
    EXPECT_EQ(run_op(one, {{"op", "add"}, {"text", std::string(300, 'a')}}), "");
    // A 300-character text is cut to 200 characters.
    EXPECT_EQ(one.back(), "- [ ] " + std::string(200, 'a'));
}

TEST_F(ReminderOps, DoneAndUndoOfRepeatingLines) {
    struct Case {
        const char* line;
        const char* today;
        const char* copy;  // the unchecked copy inserted after it
    } cases[] = {
        {"- [ ] Pay rent 📅 2026-01-31 🔁 every month", "2026-02-10", "- [ ] Pay rent 📅 2026-02-28 🔁 every month"},
        {"- [ ] Stretch ⏰ 07:00 🔁 every day", "2026-03-10", "- [ ] Stretch ⏰ 07:00 📅 2026-03-11 🔁 every day"},
        {"  - [ ] Plan 📅 2026-13-99 🔁 every week [[Planner]]", "2026-03-10",
         "  - [ ] Plan 📅 2026-03-17 🔁 every week [[Planner]]"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = {"# Reminders", c.line, "- [ ] other"};
        std::string raw = trim(c.line);
        ASSERT_EQ(run_op(lines, {{"op", "done"}, {"raw", raw}}, at(c.today)), "");
        ASSERT_EQ(lines.size(), 4u) << c.line;
        EXPECT_EQ(lines[1], replace_all(c.line, "[ ]", "[x]"));
        EXPECT_EQ(lines[2], c.copy);
        EXPECT_EQ(lines[3], "- [ ] other");
        // Done again on the ticked line makes no second copy.
        ASSERT_EQ(run_op(lines, {{"op", "done"}, {"raw", trim(lines[1])}}, at(c.today)), "");
        EXPECT_EQ(lines.size(), 4u);
        // Undo takes the copy away again.
        ASSERT_EQ(run_op(lines, {{"op", "undo"}, {"raw", trim(lines[1])}}, at(c.today)), "");
        EXPECT_EQ(lines, (std::vector<std::string>{"# Reminders", c.line, "- [ ] other"}));
    }
    // Undo leaves a following line that is another reminder.
    std::vector<std::string> lines = {"- [x] Walk 🔁 every day", "- [ ] Walk more 📅 2026-01-01 🔁 every day"};
    ASSERT_EQ(run_op(lines, {{"op", "undo"}, {"raw", "- [x] Walk 🔁 every day"}}), "");
    EXPECT_EQ(lines, (std::vector<std::string>{"- [ ] Walk 🔁 every day", "- [ ] Walk more 📅 2026-01-01 🔁 every day"}));
}

TEST_F(ReminderOps, MoveDeleteAndTheFirstOfEqualLines) {
    struct Case {
        const char* line;
        const char* moved;
    } cases[] = {
        {"- [ ] A 📅 2026-01-01 ⏰ 10:00", "- [ ] A 📅 2026-02-02 ⏰ 10:00"},
        {"- [ ] B ⏰ 10:00 🔁 every day", "- [ ] B 📅 2026-02-02 ⏰ 10:00 🔁 every day"},
        {"- [ ] C 🔁 every day", "- [ ] C 📅 2026-02-02 🔁 every day"},
        {"- [ ] D see [[X]] then [[Y]]", "- [ ] D see [[X]] then 📅 2026-02-02 [[Y]]"},
        {"- [ ] E   ", "- [ ] E 📅 2026-02-02"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = {c.line};
        ASSERT_EQ(run_op(lines, {{"op", "move"}, {"raw", trim(c.line)}, {"date", "2026-02-02"}}), "");
        EXPECT_EQ(lines[0], c.moved);
    }
    // The third line matches "- [ ] Same" once trimmed. Done touches only the first open match,
    // and the later delete finds the indented one.
    std::vector<std::string> lines = {"- [ ] Same", "text", "  - [ ] Same  "};
    // A refused move must leave every line unchanged.
    EXPECT_EQ(run_op(lines, {{"op", "move"}, {"raw", "- [ ] Same"}, {"date", "soon"}}), "bad date");
    EXPECT_EQ(run_op(lines, {{"op", "done"}, {"raw", "- [ ] Same"}}), "");
    EXPECT_EQ(lines, (std::vector<std::string>{"- [x] Same", "text", "  - [ ] Same  "}));
    EXPECT_EQ(run_op(lines, {{"op", "delete"}, {"raw", "- [ ] Same"}}), "");
    EXPECT_EQ(lines, (std::vector<std::string>{"- [x] Same", "text"}));
    EXPECT_EQ(run_op(lines, {{"op", "delete"}, {"raw", "- [ ] Same"}}), "reminder not found");
    EXPECT_EQ(run_op(lines, {{"op", "done"}}), "reminder not found");
    EXPECT_EQ(run_op(lines, {{"op", "explode"}, {"raw", "text"}}), "unknown op");
    // A missing "op" is refused the same way as an unknown one.
    EXPECT_EQ(run_op(lines, {{"raw", "text"}}), "unknown op");
    EXPECT_EQ(lines, (std::vector<std::string>{"- [x] Same", "text"}));
}

TEST_F(ReminderOps, SnoozeRebuildsTheLine) {
    // With no amount, snooze moves a reminder ten minutes past now: 09:30 becomes 09:40 today. It
    // also unticks the line, collapses double blanks and keeps the repeat and the link.
    const std::time_t now = at("2026-03-10", 9, 30);
    struct Case {
        json extra;
        const char* line;
        const char* want;
    } cases[] = {
        {json::object(), "- [x] Quiz  prep 📅 2026-03-01 ⏰ 8:00 🔁 every week  [[Chem|c]]",
         "- [ ] Quiz prep 📅 2026-03-10 ⏰ 09:40 🔁 every week [[Chem|c]]"},
        {{{"minutes", 30000}}, "- [ ] Long", "- [ ] Long 📅 2026-03-24 ⏰ 09:30"},  // 20,160 minutes at most
        {{{"minutes", 0}}, "- [ ] Short", "- [ ] Short 📅 2026-03-10 ⏰ 09:31"},
        {{{"minutes", 900}}, "  - [ ] Late", "  - [ ] Late 📅 2026-03-11 ⏰ 00:30"},
        {{{"until", "2026-04-01 16:05"}}, "- [ ] Until", "- [ ] Until 📅 2026-04-01 ⏰ 16:05"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = {c.line};
        json op = {{"op", "snooze"}, {"raw", trim(c.line)}};
        op.update(c.extra);
        ASSERT_EQ(run_op(lines, op, now), "") << c.line;
        EXPECT_EQ(lines[0], c.want);
    }
    std::vector<std::string> lines = {"- [ ] x"};
    // An "until" that isn't a date and time is refused and leaves the line as it was.
    EXPECT_EQ(run_op(lines, {{"op", "snooze"}, {"raw", "- [ ] x"}, {"until", "tomorrow"}}, now), "bad date");
    EXPECT_EQ(lines[0], "- [ ] x");
}

TEST_F(ReminderOps, IdsAreStable) {
    EXPECT_EQ(rem_id("- [ ] Study"), rem_id("- [ ] Study"));
    // An id is 10 characters and depends on the whole raw line, checkbox included.
    EXPECT_EQ(rem_id("- [ ] Study").size(), 10u);
    EXPECT_NE(rem_id("- [ ] Study"), rem_id("- [x] Study"));
    EXPECT_EQ(rem_id("abc"), "a9993e3647");  // SHA-1 of "abc"
}

using Feed = Utc;

TEST_F(Feed, StructureWindowEscapingAndFolding) {
    const std::time_t now = at("2026-03-10", 12);
    std::vector<Reminder> rems(4);
    rems[0].raw = "- [ ] Quiz";
    rems[0].text = "Quiz; bring pens, paper\\ and notes";
    rems[0].d = "2026-03-12";
    rems[0].tm = "23:50";
    rems[1].raw = "- [x] Done one";
    rems[1].text = "Done one";
    rems[1].d = "2026-03-12";
    rems[1].done = true;
    rems[2].raw = "- [ ] Old";
    rems[2].text = "Old";
    // Reminders are kept from 14 days before now onward, while items run up to today + 150 days.
    rems[2].d = "2026-02-24";  // 14 days back: still in
    rems[3].raw = "- [ ] Older";
    rems[3].text = "Older";
    rems[3].d = "2026-02-23";  // 15 days back: out
    std::vector<Item> items = {
        {"2026-03-11", "3:00 PM", "due", "Lab report", 1},
        {"2026-03-11", "", "task", "Ticked", 1, true, true},
        {"2026-03-11", "", "task", "From reminders", 1, true, false, true},
        {"2026-03-11", "", "news", "Announcement", 1},
        {"2026-08-07", "", "event", "Last day in", 1},  // today + 150
        {"2026-08-08", "", "event", "First day out", 1},
        {"2026-03-11", "25:00", "event", "Bad time", 1},
        {"2026-03-11", "", "event", std::string(70, 'x') + "é" + std::string(60, 'y'), 1},
    };
    std::string ics = ics_text(rems, items, now);
    EXPECT_TRUE(starts_with(ics, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Mind Atlas//EN\r\n"));
    EXPECT_TRUE(ends_with(ics, "END:VEVENT\r\nEND:VCALENDAR\r\n"));
    // The first line feed must directly follow the first carriage return, and the loop below
    // checks every other line feed too.
    EXPECT_EQ(ics.find("\n", 0), ics.find("\r\n") + 1);
    for (std::size_t k = 0; k < ics.size(); ++k)
        if (ics[k] == '\n') {
            ASSERT_EQ(ics[k - 1], '\r') << "bare LF at " << k;
        }
    // Reminder events get a "r" prefix on their rem_id and a fixed domain as their UID.
    EXPECT_NE(ics.find("UID:r" + rem_id("- [ ] Quiz") + "@mindatlas\r\n"), std::string::npos);
    EXPECT_NE(ics.find("DTSTAMP:20260310T120000Z\r\n"), std::string::npos);
    // 23:50 plus 15 minutes ends the next day.
    EXPECT_NE(ics.find("DTSTART:20260312T235000\r\nDTEND:20260313T000500\r\n"), std::string::npos);
    EXPECT_NE(ics.find("SUMMARY:⏰ Quiz\\; bring pens\\, paper\\\\ and notes\r\n"), std::string::npos);
    EXPECT_NE(ics.find("DTSTART:20260311T150000\r\nDTEND:20260311T151500\r\nSUMMARY:Due: Lab report\r\n"),
              std::string::npos);
    // A reminder without a time becomes an all-day event, and its DTEND is the next date.
    EXPECT_NE(ics.find("DTSTART;VALUE=DATE:20260224\r\nDTEND;VALUE=DATE:20260225\r\n"), std::string::npos);
    EXPECT_NE(ics.find("SUMMARY:Last day in"), std::string::npos);
    // Left out of the feed: done reminders, reminders older than 14 days, ticked tasks, tasks from
    // the reminders note, news, items past the window and items with an unreadable time.
    for (const char* absent :
         {"Done one", "Older", "Ticked", "From reminders", "Announcement", "First day out", "Bad time"})
        EXPECT_EQ(ics.find(absent), std::string::npos) << absent;
    // SUMMARY: + 130 characters: 60, then continuation lines of 60 and the rest.
    std::string summary = "SUMMARY:" + std::string(70, 'x') + "é" + std::string(60, 'y');
    // Folding counts characters, not bytes. The second line holds 60 characters, but with the
    // two-byte é that is 61 bytes, and the é is never split.
    std::string folded = summary.substr(0, 60) + "\r\n " + std::string(18, 'x') + "é" + std::string(41, 'y') + "\r\n " +
                         std::string(19, 'y') + "\r\n";
    EXPECT_NE(ics.find(folded), std::string::npos);
    std::size_t events = 0;
    for (std::size_t k = ics.find("BEGIN:VEVENT"); k != std::string::npos; k = ics.find("BEGIN:VEVENT", k + 1))
        ++events;
    // The five events are the Quiz and Old reminders, Lab report, Last day in and the long title.
    EXPECT_EQ(events, 5u) << ics;
}
