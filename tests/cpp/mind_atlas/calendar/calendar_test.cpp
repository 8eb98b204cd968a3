// The calendar over a real vault: every source of dated items, open tasks, the reminders note
// read and rewritten (line ends, odd bytes, files that aren't notes), daily notes, quick
// capture, the cache of note facts, and the routes of a live viewer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <optional>

#include "calendar/reminders.hpp"
#include "server_fixture.hpp"
#include "text.hpp"

using namespace lf;
using namespace lf::atlas;
using namespace lf::atlas::calendar;
using test::drain;
using test::node_of;

namespace {

// Gives seconds since the epoch for a UTC wall time, noon by default, by counting whole days and
// adding the hours and minutes. For example, 2026-03-10 is day 20522, so the result is 20522 ×
// 86400 + 12 × 3600 = 1,773,144,000.
std::time_t utc_noon(int y, unsigned m, unsigned d, int h = 12, int min = 0) {
    auto days = std::chrono::sys_days(
        std::chrono::year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)});
    // The day count is cast to time_t before it is multiplied, so the multiplication by 86400 is
    // done in time_t width and not in the duration's own count type.
    return static_cast<std::time_t>(days.time_since_epoch().count()) * 86400 + h * 3600 + min * 60;
}

// A save the way editors make it: the new text in a temporary file beside the note, renamed
// over it.
void save_like_an_editor(const fs::path& p, const std::string& text) {
    // The temporary file sits in the same folder, so the rename swaps a different file in under
    // the note's name. Watchers then see a replace rather than an in-place write. The leading dot
    // keeps the temporary name hidden.
    fs::path tmp = p.parent_path() / ("." + p.filename().string() + ".tmp");
    test::write_file(tmp, text);
    fs::rename(tmp, p);
}

// Returns the message of a Refusal thrown by fn, or an empty string when fn returns. Any other
// exception is not caught and fails the test.
std::string refusal(const std::function<void()>& fn) {
    try {
        fn();
        return "";
    } catch (const Refusal& r) {
        return r.what();
    }
}

// Each test gets its own home, TZ forced to UTC and an empty vault. It writes its notes first and
// only then calls scan(), so the first scan sees all of them.
class CalendarVault : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScopedEnv tz{"TZ", std::string("UTC")};
    test::VaultDir v;
    std::unique_ptr<Brain> brain;
    std::unique_ptr<Model> model;

    // Members are built before SetUp runs, so TZ is already UTC when tzset makes the C library
    // read it again.
    void SetUp() override { ::tzset(); }
    void TearDown() override { ::tzset(); }
    // The Model is built over the Brain it is given, so the Brain is scanned first. The clock is
    // pinned to noon UTC on 2026-03-10, which makes "today" and every relative date in these tests
    // fixed.
    void scan() {
        brain = std::make_unique<Brain>(v.root());
        brain->full_scan();
        model = std::make_unique<Model>(*brain);
        model->clock = [] { return utc_noon(2026, 3, 10); };
    }
    std::string file(const std::string& rel) const { return test::read_file(v.root() / rel); }
    // Returns the first item whose title matches, or a null json. Tests use is_null to check that
    // an item is absent.
    json find(const json& items, const std::string& title) const {
        for (const auto& it : items)
            if (it["t"] == title) return it;
        return nullptr;
    }
};

}  // namespace

TEST_F(CalendarVault, EverySourceOfDatedItems) {
    // The daily note is expected to give a "Daily note" item dated by its file name, besides the
    // task inside it.
    v.put("01 Daily/2026-03-09.md", "- [ ] Ask about lab 📅 2026-03-11\n");
    v.put("02 School/English/Essay 2.md", "---\ntype: assignment\ndue_at: 2026-03-12T23:59:00Z\n---\nWrite it.\n");
    v.put("02 School/English/Unit.md",
          "- [ ] Draft [[Essay 2|the essay]] 📅 2026-03-12\n"
          "- [x] Outline ⏰ 9:00 📅 2026-03-08\n"
          "- [ ] No date here\n");
    v.put("02 School/English/English Calendar.md",
          "- **2026-03-12** 11:59 PM · due · Essay 2\n"
          "- 2026-03-20 · event · Field trip\n"
          "- [ ] 2026-03-21 not a calendar line\n");
    v.put("02 School/English/Announcements/Snow day.md", "---\ntype: announcement\nposted: 2026-03-05\n---\n");
    v.put("02 School/English/Club.md", "---\nstart: '2026-03-15 16:30'\ndate: 2026-03-01\n---\n");
    // This front matter never gets its closing line, so its due date must not become an item.
    v.put("02 School/English/Open.md", "---\ndue: 2026-03-30\nno closing line\n");
    v.put("00 Inbox/Reminders.md", "# Reminders\n- [ ] Quiz 📅 2026-03-13 ⏰ 08:00\n");
    scan();
    json items = model->calendar_json();
    // This is the node index of the assignment note, used to check that the task item points at
    // the note its link names.
    const int essay = node_of(*brain, "02 School/English/Essay 2");

    // The task, the assignment's due date and the calendar line are one item: the task.
    json e = find(items, "Draft the essay");
    ASSERT_FALSE(e.is_null()) << items.dump(1);
    EXPECT_EQ(e["k"], "task");
    EXPECT_EQ(e["i"], essay);  // the linked note
    EXPECT_EQ(e["done"], false);
    EXPECT_EQ(e["rem"], false);
    // The front-matter date of the assignment has its own key: it is not merged with the task.
    json due = find(items, "Essay 2");
    ASSERT_FALSE(due.is_null());
    EXPECT_EQ(due["k"], "due");
    EXPECT_EQ(due["d"], "2026-03-12");

    json done = find(items, "Outline");
    EXPECT_EQ(done["done"], true);
    EXPECT_EQ(done["tm"], "9:00");
    // The daily note's item takes its date from the file name 2026-03-09.
    EXPECT_EQ(find(items, "Daily note")["d"], "2026-03-09");
    EXPECT_EQ(find(items, "Ask about lab")["k"], "task");
    EXPECT_EQ(find(items, "Field trip")["k"], "event");
    EXPECT_EQ(find(items, "Snow day")["k"], "news");
    EXPECT_EQ(find(items, "Club")["k"], "event");
    EXPECT_EQ(find(items, "Club")["tm"], "16:30");
    EXPECT_EQ(find(items, "Quiz")["rem"], true);
    // The unclosed front matter, the task without a date and the checkbox line inside the calendar
    // note must all stay out.
    for (const char* absent : {"Open", "No date here", "not a calendar line"})
        EXPECT_TRUE(find(items, absent).is_null()) << absent;
    // Sorted by date, time, title.
    for (std::size_t k = 1; k < items.size(); ++k) {
        // Tuples compare field by field. An item without a time has "" there, and "" sorts before
        // any time on the same date.
        auto key = [](const json& it) {
            return std::make_tuple(it["d"].get<std::string>(), it["tm"].get<std::string>(), it["t"].get<std::string>());
        };
        EXPECT_LE(key(items[k - 1]), key(items[k])) << items[k].dump();
    }
}

// The calendar line's title carries a course prefix and a remark in parentheses. It must still
// match the plain task title, leaving one item, and that item is the task.
TEST_F(CalendarVault, TaskAndCalendarLineOfTheSameAssignmentMerge) {
    v.put("School/Bio/Bio Calendar.md", "- 2026-03-12 · due · Bio - Essay on cells (online)\n");
    v.put("School/Bio/Plan.md", "- [ ] Essay on cells 📅 2026-03-12\n");
    scan();
    json items = model->calendar_json();
    ASSERT_EQ(items.size(), 1u) << items.dump();
    EXPECT_EQ(items[0]["k"], "task");
    EXPECT_EQ(items[0]["t"], "Essay on cells");
}

// The test expects these to be left out of the open tasks: a note in the daily folder, the
// reminders note, a note named Canvas Tasks, and a note whose name ends in "calendar" in any case.
TEST_F(CalendarVault, OpenTasksSkipDiaryRemindersAndCalendars) {
    v.put("01 Daily/2026-03-09.md", "- [ ] diary task\n");
    v.put("00 Inbox/Reminders.md", "- [ ] reminder\n");
    v.put("Canvas Tasks.md", "- [ ] canvas\n");
    v.put("Bio CALENDAR.md", "- [ ] calendar\n");
    // The "+" bullet is indented and has extra blanks, yet it gives "second". The ticked line and
    // both lines inside the HTML comment are skipped, and "*" bullets count as tasks.
    v.put("a.md",
          "- [ ] first\n  + [ ]   second  \n- [x] ticked\n<!-- - [ ] hidden\n- [ ] also hidden -->\n* [ ] third\n");
    std::string many;
    // This note alone holds 10000 open tasks, well past the default cap of 400 checked below.
    for (int k = 0; k < 10000; ++k) many += "- [ ] task " + std::to_string(k) + "\n";
    v.put("b.md", many);
    scan();
    json tasks = model->tasks();
    ASSERT_EQ(tasks.size(), 400u);
    const int a = node_of(*brain, "a");
    // An entry holds exactly the note index and the task text, and the tasks of a.md come before
    // those of b.md.
    EXPECT_EQ(tasks[0], json({{"i", a}, {"t", "first"}}));
    EXPECT_EQ(tasks[1]["t"], "second");
    EXPECT_EQ(tasks[2]["t"], "third");
    EXPECT_EQ(tasks[3]["t"], "task 0");
    for (const auto& t : tasks)
        for (const char* absent : {"diary task", "reminder", "canvas", "calendar", "hidden", "ticked"})
            EXPECT_NE(t["t"], absent);
    // An explicit limit overrides the default cap.
    EXPECT_EQ(model->tasks(2).size(), 2u);
}

TEST_F(CalendarVault, UnchangedNotesAreNotReadAgain) {
    v.put("a.md", "- [ ] Old title 📅 2026-03-12\n");
    scan();
    EXPECT_FALSE(find(model->calendar_json(), "Old title").is_null());
    // Same size and time: the cached facts stand.
    auto when = fs::last_write_time(v.root() / "a.md");
    v.put("a.md", "- [ ] New title 📅 2026-03-12\n");
    fs::last_write_time(v.root() / "a.md", when);
    EXPECT_FALSE(find(model->calendar_json(), "Old title").is_null());
    // A new time (or size) is read.
    fs::last_write_time(v.root() / "a.md", when + std::chrono::seconds(3));
    EXPECT_FALSE(find(model->calendar_json(), "New title").is_null());
    // The time is the same as at the last read but the size differs, and that alone must force a
    // fresh read.
    v.put("a.md", "- [ ] Longer new title 📅 2026-03-12\n");
    fs::last_write_time(v.root() / "a.md", when + std::chrono::seconds(3));
    EXPECT_FALSE(find(model->calendar_json(), "Longer new title").is_null());
}

// Whether the file system tells which notes changed or every note is looked at, the very next
// answer after a change on disk shows it, and an unchanged vault gives the same answer.
TEST_F(CalendarVault, AChangeOnDiskIsInTheNextAnswer) {
    // The whole scenario runs once with change notifications and once with every note looked at.
    // The removals at the top clear what the previous pass left behind, so each pass starts from
    // the same vault.
    for (bool watch : {true, false}) {
        SCOPED_TRACE(watch ? "told by change notifications" : "every note looked at");
        fs::remove_all(v.root() / "class");
        fs::remove_all(v.root() / "new");
        fs::remove(v.root() / "link.md");
        v.put("class/essay.md", "- [ ] Essay draft 📅 2026-03-12\n");
        v.put("class/quiz.md", "- [ ] Quiz one 📅 2026-03-13\n- [ ] study for it\n");
        // A note that is a link to a file outside the vault: no vault folder hears of its edits.
        test::write_file(v.base() / "outside.md", "- [ ] Linked one 📅 2026-03-14\n");
        // The link's target lies in base(), outside the vault root, so only a check of the file
        // itself can notice edits to it.
        fs::create_symlink(v.base() / "outside.md", v.root() / "link.md");
        scan();
        model->watch_changes = watch;
        auto answer = [&] { return json::parse(model->calendar_answer()); };
        json first = answer();
        EXPECT_EQ(first["today"], "2026-03-10");
        for (const char* t : {"Essay draft", "Quiz one", "Linked one"})
            EXPECT_FALSE(find(first["items"], t).is_null()) << t;
        // With nothing changed on disk, the second answer must be the same string, byte for byte.
        EXPECT_EQ(model->calendar_answer(), first.dump());

        save_like_an_editor(v.root() / "class/essay.md", "- [ ] Essay final 📅 2026-03-12\n");
        json items = answer()["items"];
        EXPECT_TRUE(find(items, "Essay draft").is_null());
        EXPECT_EQ(find(items, "Essay final")["d"], "2026-03-12");

        v.remove("class/quiz.md");
        EXPECT_TRUE(find(answer()["items"], "Quiz one").is_null());
        auto task_texts = [&] {
            std::vector<std::string> out;
            for (const auto& t : model->tasks()) out.push_back(t["t"]);
            std::sort(out.begin(), out.end());
            return out;
        };
        // Task texts keep their markers, unlike calendar titles. The untimed task of the deleted
        // quiz note is gone along with it.
        EXPECT_EQ(task_texts(), (std::vector<std::string>{"Essay final 📅 2026-03-12", "Linked one 📅 2026-03-14"}));

        // The target outside the vault is edited, not the link inside it, and the next answer must
        // still show the new text.
        save_like_an_editor(v.base() / "outside.md", "- [ ] Linked two 📅 2026-03-14\n- [ ] read it\n");
        items = answer()["items"];
        EXPECT_TRUE(find(items, "Linked one").is_null());
        EXPECT_FALSE(find(items, "Linked two").is_null());
        EXPECT_EQ(task_texts(), (std::vector<std::string>{"Essay final 📅 2026-03-12", "Linked two 📅 2026-03-14",
                                                          "read it"}));

        // A note in a folder made after the first answer, once the viewer knows the note.
        v.put("new/deep/late.md", "- [ ] Late one 📅 2026-03-15\n");
        // Only after poll does the Brain know the note in the new folder. The calendar answer
        // right after must then include it.
        brain->poll();
        EXPECT_EQ(find(answer()["items"], "Late one")["d"], "2026-03-15");

        // The kept answer is for its day only.
        model->clock = [] { return utc_noon(2026, 3, 11); };
        EXPECT_EQ(answer()["today"], "2026-03-11");
    }
}

TEST_F(CalendarVault, HostileNotesGiveClearResults) {
    // The note is under max_note_bytes when scanned but over the 2048 set just below, so the
    // calendar must skip it.
    v.put("big.md", "- [ ] Hidden 📅 2026-03-12\n" + std::string(4096, 'x'));
    // This note has a truncated UTF-8 sequence, a lone 0xFF byte and a date that can't exist. The
    // test expects the bad bytes gone from the title, with the blanks around them collapsed.
    v.put("odd.md", "- [ ] Caf\xC3 bad \xFF bytes 📅 2026-03-12\n- [ ] 📅 2026-99-99 bad date\n---\n");
    // Here 20000 unclosed brackets surround a task. The note only has to be scanned without
    // failing; nothing about its item is checked.
    v.put("deep.md", std::string(20000, '[') + "- [ ] x 📅 2026-03-12 " + std::string(20000, ']'));
    scan();
    model->max_note_bytes = 2048;
    json items = model->calendar_json();
    EXPECT_TRUE(find(items, "Hidden").is_null());
    // With the strict error handler, dump throws on any string that isn't valid UTF-8, so a dump
    // that returns at all is the real check.
    EXPECT_EQ(items.dump(-1, ' ', false, json::error_handler_t::strict).size() > 0, true);  // valid UTF-8 throughout
    EXPECT_FALSE(find(items, "Caf bad bytes").is_null()) << items.dump();
    json bad = find(items, "bad date");
    ASSERT_FALSE(bad.is_null());
    // In the JSON list the impossible date stays as it was written, but the iCalendar feed below
    // leaves that item out.
    EXPECT_EQ(bad["d"], "2026-99-99");
    // A feed skips what it can't read instead of failing.
    std::string ics = model->ics();
    EXPECT_EQ(ics.find("bad date"), std::string::npos);
    EXPECT_NE(ics.find("Caf bad bytes"), std::string::npos);
}

// Of the three inbox-like folders, the test expects "00 INBOX" to be chosen.
TEST_F(CalendarVault, RemindersNoteIsFoundInTheInbox) {
    fs::create_directories(v.root() / "5 inbox");
    fs::create_directories(v.root() / "00 INBOX");
    fs::create_directories(v.root() / "Inboxes");
    scan();
    EXPECT_EQ(model->inbox_folder(), "00 INBOX");
    EXPECT_EQ(model->reminders_rel(), "00 INBOX/Reminders.md");
    // A vault with no inbox folder keeps its reminders note at the root.
    test::VaultDir bare;
    Brain b(bare.root());
    b.full_scan();
    EXPECT_EQ(Model(b).reminders_rel(), "Reminders.md");
}

TEST_F(CalendarVault, ReminderOperationsRewriteTheNote) {
    scan();
    EXPECT_TRUE(model->reminders().empty());
    // The first add into a missing note creates it, header and explanation line included. A
    // one-digit hour is written as 07:30.
    model->reminder_op({{"op", "add"}, {"text", "Study"}, {"date", "2026-03-12"}, {"time", "7:30"}});
    EXPECT_EQ(file("Reminders.md"),
              "# Reminders\n\nMade by Mind Atlas. Add your own lines like `- [ ] Study for the quiz 📅 2026-11-10 ⏰ "
              "16:00`.\n\n"
              "- [ ] Study 📅 2026-03-12 ⏰ 07:30\n");
    // The student's own edit between two operations is kept.
    v.edit("Reminders.md", file("Reminders.md") + "- [ ] Mine 🔁 every day\n");
    // Marking a repeating reminder without a date as done ticks it and adds an open copy dated
    // from the clock's today: 2026-03-10 plus one day gives 2026-03-11. That is why three
    // reminders follow.
    model->reminder_op({{"op", "done"}, {"raw", "- [ ] Mine 🔁 every day"}});
    auto rems = model->reminders();
    ASSERT_EQ(rems.size(), 3u);
    EXPECT_EQ(rems[0].text, "Study");
    EXPECT_TRUE(rems[1].done);
    EXPECT_EQ(rems[2].raw, "- [ ] Mine 📅 2026-03-11 🔁 every day");
    EXPECT_EQ(refusal([&] { model->reminder_op({{"op", "delete"}, {"raw", "- [ ] Gone"}}); }), "reminder not found");
    // No temporary file is left beside it.
    for (auto& e : fs::directory_iterator(v.root()))
        EXPECT_FALSE(starts_with(e.path().filename().string(), ".lf-cal")) << e.path();
}

TEST_F(CalendarVault, RemindersFollowTheNoteItsLinksAndItsFolder) {
    // What is kept between reads never hides a change: an edit of the same size within the
    // same second, a linked note made later, an inbox folder made later.
    v.put("Reminders.md", "- [ ] Ring Ann [[Bio]]\n");
    scan();
    auto rems = model->reminders();
    ASSERT_EQ(rems.size(), 1u);
    // Bio.md does not exist yet, so the link resolves to no node.
    EXPECT_FALSE(rems[0].i);
    auto when = fs::last_write_time(v.root() / "Reminders.md");
    // "Ann" and "Bob" have the same length and the old time is put back, so only a read of the
    // content can tell the edit apart.
    v.put("Reminders.md", "- [ ] Ring Bob [[Bio]]\n");
    fs::last_write_time(v.root() / "Reminders.md", when);
    v.put("Bio.md", "");
    brain->poll();
    rems = model->reminders();
    ASSERT_EQ(rems.size(), 1u);
    EXPECT_EQ(rems[0].text, "Ring Bob");
    EXPECT_EQ(rems[0].i, node_of(*brain, "Bio"));
    // An inbox folder made after the first read takes over as the home of the reminders note, with
    // no new scan.
    fs::create_directories(v.root() / "00 Inbox");
    v.put("00 Inbox/Reminders.md", "- [ ] In the inbox\n");
    rems = model->reminders();
    ASSERT_EQ(rems.size(), 1u);
    EXPECT_EQ(rems[0].text, "In the inbox");
    EXPECT_EQ(model->reminders_rel(), "00 Inbox/Reminders.md");
}

TEST_F(CalendarVault, PushButtonsActOnTheFirstOpenReminderOfAnId) {
    // The buttons send rem_id of a line, not the line itself. Two equal Study lines check that
    // only the first open one is touched.
    const std::string study = "- [ ] Study 📅 2026-03-10 ⏰ 09:00", gym = "- [ ] Gym 📅 2026-03-09 🔁 every day";
    struct Case {
        const char* name;
        std::string op, raw;
        std::optional<std::string> text;
        std::string after;
    } cases[] = {
        {"done ticks the first of two equal lines", "done", study, "Study",
         "- [x] Study 📅 2026-03-10 ⏰ 09:00\n- [ ] Study 📅 2026-03-10 ⏰ 09:00\n- [x] Read\n"},
        {"snooze moves it an hour on", "snooze", study, "Study",
         "- [ ] Study 📅 2026-03-10 ⏰ 13:00\n- [ ] Study 📅 2026-03-10 ⏰ 09:00\n- [x] Read\n"},
        {"a done line is no open reminder", "done", "- [x] Read", std::nullopt, ""},
        {"an id of no line", "done", "- [ ] Nothing", std::nullopt, ""},
        {"another operation", "delete", study, std::nullopt, ""},
    };
    scan();
    for (const auto& c : cases) {
        const std::string before = study + "\n" + study + "\n- [x] Read\n";
        v.put("Reminders.md", before);
        EXPECT_EQ(model->act(c.op, rem_id(c.raw)), c.text) << c.name;
        // When act answers with no text, the note must be left byte for byte as it was.
        EXPECT_EQ(file("Reminders.md"), c.text ? c.after : before) << c.name;
    }
    // Done on a repeating reminder brings its next time, as in the page.
    v.put("Reminders.md", gym + "\n");
    // The repeat steps from 2026-03-09 to the first day not before today, 2026-03-10, and that day
    // goes on the new open copy.
    EXPECT_EQ(model->act("done", rem_id(gym)), "Gym");
    EXPECT_EQ(file("Reminders.md"), "- [x] Gym 📅 2026-03-09 🔁 every day\n- [ ] Gym 📅 2026-03-10 🔁 every day\n");
}

TEST_F(CalendarVault, RemindersNoteKeepsLineEndsMarkAndOddBytes) {
    struct Case {
        std::string before, after;
    } cases[] = {
        {"# R\r\n- [ ] A\r\n\r\nnote \xFF\xFE kept\r\n", "# R\r\n- [x] A\r\n\r\nnote \xFF\xFE kept\r\n"},
        {"\xEF\xBB\xBF- [ ] A\nlast line without end", "\xEF\xBB\xBF- [x] A\nlast line without end\n"},
        {"- [ ] A", "- [x] A\n"},
    };
    scan();
    for (const auto& c : cases) {
        v.put("Reminders.md", c.before);
        model->reminder_op({{"op", "done"}, {"raw", "- [ ] A"}});
        EXPECT_EQ(file("Reminders.md"), c.after);
    }
    // A line with odd bytes is found by the text the page was given.
    v.put("Reminders.md", "- [ ] B\xFF\n");
    auto rems = model->reminders();
    ASSERT_EQ(rems.size(), 1u);
    model->reminder_op({{"op", "done"}, {"raw", rems[0].raw}});
    EXPECT_EQ(file("Reminders.md"), "- [x] B\uFFFD\n");
}

TEST_F(CalendarVault, RemindersNoteThatIsNoNoteIsRefused) {
    scan();
    // The limit is set after the scan, so the next read of the reminders note finds it too big.
    model->max_note_bytes = 1024;
    std::string big = "- [ ] A\n" + std::string(2000, 'x');
    v.put("Reminders.md", big);
    EXPECT_TRUE(model->reminders().empty());
    EXPECT_NE(refusal([&] {
                  model->reminder_op({{"op", "done"}, {"raw", "- [ ] A"}});
              }).find("bigger than"),
              std::string::npos);
    // A refused operation must leave the oversized note untouched.
    EXPECT_EQ(file("Reminders.md"), big);
    v.remove("Reminders.md");
    // Opening a FIFO for reading would block until a writer appears, so the reminders note must be
    // checked as a regular file before it is read.
    ASSERT_EQ(::mkfifo((v.root() / "Reminders.md").c_str(), 0600), 0);
    EXPECT_TRUE(model->reminders().empty());  // no hang on a FIFO
    EXPECT_NE(refusal([&] {
                  model->reminder_op({{"op", "add"}, {"text", "x"}});
              }).find("isn't a regular file"),
              std::string::npos);
    fs::remove(v.root() / "Reminders.md");
    fs::create_directories(v.root() / "Reminders.md");
    // A folder at the note's path must be refused and left as a folder.
    EXPECT_NE(refusal([&] { model->reminder_op({{"op", "add"}, {"text", "x"}}); }), "");
    EXPECT_TRUE(fs::is_directory(v.root() / "Reminders.md"));
}

TEST_F(CalendarVault, DailyNotesFromTemplates) {
    // The test expects {{date}}, {{ title }} and {{date:YYYY-MM-DD}} filled with the day. {{ Date
    // }} with a capital and {{time}} stay as written.
    v.put("07 Templates/Daily.md", "# {{date}}\n{{ title }} / {{date:YYYY-MM-DD}} / {{ Date }} / {{time}}\n");
    fs::create_directories(v.root() / "3 Daily");
    scan();
    EXPECT_EQ(model->create_daily("2026-03-10"), "3 Daily/2026-03-10");
    EXPECT_EQ(file("3 Daily/2026-03-10.md"), "# 2026-03-10\n2026-03-10 / 2026-03-10 / {{ Date }} / {{time}}\n");
    // An existing note is left as it is.
    v.put("3 Daily/2026-03-11.md", "mine");
    // A note that already exists is not overwritten, and its path is still returned.
    EXPECT_EQ(model->create_daily("2026-03-11"), "3 Daily/2026-03-11");
    EXPECT_EQ(file("3 Daily/2026-03-11.md"), "mine");
    // A one-digit month, an impossible date, a path that climbs out of the vault and an empty
    // string all give no note.
    for (const char* bad : {"2026-3-10", "2026-02-30", "../2026-03-10", ""})
        EXPECT_FALSE(model->create_daily(bad)) << bad;
}

TEST_F(CalendarVault, DailyNoteWithoutTemplateOrFolder) {
    scan();
    // With no daily folder and no template, the note goes to "01 Daily" with a built-in body.
    EXPECT_EQ(model->create_daily("2026-03-10"), "01 Daily/2026-03-10");
    EXPECT_EQ(file("01 Daily/2026-03-10.md"), "# 2026-03-10\n\n## Notes\n\n## Key ideas\n- [[ ]]\n");
}

TEST_F(CalendarVault, QuickCapture) {
    fs::create_directories(v.root() / "Inbox");
    v.put("School/Cells.md", "");
    scan();
    model->clock = [] { return utc_noon(2026, 3, 10, 14, 5); };
    // The title loses dots and blanks at both ends and its control byte. Each run of path and
    // reserved characters becomes one blank, giving "a b c d". The note "school/cells" matches
    // School/Cells, which adds the Related link.
    EXPECT_EQ(
        model->capture({{"title", " ..a/b:c*?\"<>|#^[]\x01 d.. "}, {"text", "  body  "}, {"note", "school/cells"}}),
        "Inbox/a b c d");
    EXPECT_EQ(file("Inbox/a b c d.md"), "---\ncreated: 2026-03-10\n---\n# a b c d\n\nbody\n\nRelated: [[Cells]]\n");
    // Without a title, in a minute whose quick note exists: " 2".
    EXPECT_EQ(model->capture(json::object()), "Inbox/Quick note 2026-03-10 14.05");
    // "..." is empty once cleaned, so the clock name is used again. An unknown note adds no
    // Related line, and the missing text leaves an empty body.
    EXPECT_EQ(model->capture({{"title", "..."}, {"note", "nowhere"}}), "Inbox/Quick note 2026-03-10 14.05 2");
    EXPECT_EQ(file("Inbox/Quick note 2026-03-10 14.05 2.md"),
              "---\ncreated: 2026-03-10\n---\n# Quick note 2026-03-10 14.05 2\n\n\n");
    // A title long in bytes still makes a file name the file system takes.
    std::string euros;
    // 110 euro signs take 330 bytes, which with the ten x's is far past the common 255-byte limit
    // on a file name. The file must still be made under the returned path.
    for (int k = 0; k < 110; ++k) euros += "€";
    std::string p = model->capture({{"title", "xxxxxxxxxx" + euros}});
    EXPECT_TRUE(fs::exists(v.root() / (p + ".md"))) << p;
    // A title that isn't a string is refused with this sentence, not converted.
    EXPECT_EQ(refusal([&] { model->capture({{"title", 5}}); }), "\"title\" must be text.");
}

// ---- routes ----

namespace {

// The notes are written before start(), so the viewer's first scan includes them.
class CalendarRoutes : public test::LiveServer {
protected:
    void SetUp() override {
        v.put("00 Inbox/Reminders.md", "- [ ] Quiz 📅 2026-03-12\n");
        v.put("a.md", "- [ ] Essay 📅 2026-03-12\n- [ ] plain task\n");
        start();
    }
};

}  // namespace

TEST_F(CalendarRoutes, GetRoutesAnswerTheirShapes) {
    auto cal = client().Get("/calendar");
    ASSERT_TRUE(cal);
    EXPECT_EQ(cal->status, 200);
    json c = json::parse(cal->body);
    EXPECT_EQ(c["today"].get<std::string>().size(), 10u);
    // The two items are the Quiz reminder and the Essay task. "plain task" has no date.
    ASSERT_EQ(c["items"].size(), 2u);
    // /tasks lists the two open tasks of a.md. The reminders note is not a source of tasks.
    EXPECT_EQ(json::parse(client().Get("/tasks")->body)["items"].size(), 2u);
    json rems = json::parse(client().Get("/reminders")->body)["items"];
    ASSERT_EQ(rems.size(), 1u);
    EXPECT_EQ(rems[0]["raw"], "- [ ] Quiz 📅 2026-03-12");
    auto ics = client().Get("/calendar.ics");
    EXPECT_EQ(ics->get_header_value("Content-Type"), "text/calendar; charset=utf-8");
    EXPECT_EQ(ics->get_header_value("Cache-Control"), "no-store");
    EXPECT_TRUE(starts_with(ics->body, "BEGIN:VCALENDAR\r\n"));
}

TEST_F(CalendarRoutes, ReminderOperationsAnswerAndAnnounce) {
    // The subscription is taken before the request, so the announcement can't arrive before there
    // is a listener.
    auto events = viewer->hub.add();
    auto r = post_json("/reminders", {{"op", "done"}, {"raw", "- [ ] Quiz 📅 2026-03-12"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body), json({{"ok", true}}));
    EXPECT_EQ(test::read_file(v.root() / "00 Inbox/Reminders.md"), "- [x] Quiz 📅 2026-03-12\n");
    std::string msg;
    ASSERT_EQ(Hub::next(*events, std::chrono::seconds(10), msg), Hub::Wait::message);
    EXPECT_EQ(json::parse(msg), json({{"kind", "reminders"}}));
    struct Case {
        json body;
        const char* error;
    } cases[] = {
        {{{"op", "add"}, {"text", " "}}, "empty reminder"},
        {{{"op", "done"}, {"raw", "- [ ] nope"}}, "reminder not found"},
        {{{"op", "move"}, {"raw", "- [x] Quiz 📅 2026-03-12"}, {"date", "x"}}, "bad date"},
        {{{"op", "fly"}}, "unknown op"},
    };
    for (const auto& c : cases) {
        auto bad = post_json("/reminders", c.body);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400);
        EXPECT_EQ(json::parse(bad->body)["error"], c.error);
    }
}

TEST_F(CalendarRoutes, DailyAndCapture) {
    auto d = post_json("/daily", {{"date", "2026-03-10"}});
    ASSERT_TRUE(d);
    // The routes' vault has no daily folder or template, so the built-in "01 Daily" is used.
    EXPECT_EQ(json::parse(d->body), json({{"p", "01 Daily/2026-03-10"}}));
    auto bad = post_json("/daily", {{"date", "March"}});
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(json::parse(bad->body)["error"], "bad date");
    auto c = post_json("/capture", {{"title", "Idea"}, {"text", "x"}});
    ASSERT_TRUE(c);
    // The capture goes to the "00 Inbox" folder the fixture made for the reminders note.
    EXPECT_EQ(json::parse(c->body), json({{"ok", true}, {"p", "00 Inbox/Idea"}}));
    EXPECT_TRUE(fs::exists(v.root() / "00 Inbox/Idea.md"));
}

TEST_F(CalendarRoutes, AnEditOfTheRemindersNoteOnDiskIsAnnounced) {
    viewer->stop();
    // The viewer is restarted with the watcher on, so edits on disk are announced without any
    // request.
    start(true);
    auto events = viewer->hub.add();
    v.edit("00 Inbox/Reminders.md", "- [ ] Quiz 📅 2026-03-12\n- [ ] New one\n");
    v.edit("a.md", "- [ ] Essay 📅 2026-03-13\n");
    bool reminders = false;
    std::string msg;
    // Both edits arrive; the reminders note's brings a reminders event of its own.
    int edits = 0;
    // The loop ends after two edit events, or when 20 seconds pass with no message. A reminders
    // event may come before or between the edits.
    while (edits < 2 && Hub::next(*events, std::chrono::seconds(20), msg) == Hub::Wait::message) {
        json ev = json::parse(msg);
        if (ev["kind"] == "reminders") reminders = true;
        if (ev["kind"] == "edit") ++edits;
    }
    EXPECT_EQ(edits, 2);
    EXPECT_TRUE(reminders);
    EXPECT_EQ(json::parse(client().Get("/reminders")->body)["items"].size(), 2u);
}

// An editor's save is in the very next /calendar and /tasks: with the watcher on, off, and
// with change notifications turned off for the whole viewer.
TEST_F(CalendarRoutes, AnEditorsSaveIsInTheNextAnswer) {
    struct Case {
        const char* name;
        bool watcher;
        bool poll;
    } cases[] = {{"watcher on", true, false}, {"watcher off", false, false}, {"polling only", true, true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment override lives in the loop body, so it is undone at the end of each pass
        // and does not reach the next case.
        std::optional<test::ScopedEnv> env;
        if (c.poll) env.emplace("MIND_ATLAS_WATCH", std::string("poll"));
        viewer->stop();
        start(c.watcher);
        auto items = [&](const char* path) { return json::parse(client().Get(path)->body)["items"]; };
        json before = items("/calendar");
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(items("/calendar"), before);
        // Each pass writes a title it has never used, so an answer kept from an earlier pass can't
        // match by accident.
        std::string title = "Essay round " + std::to_string(++round);
        save_like_an_editor(v.root() / "a.md", "- [ ] " + title + " 📅 2026-03-14\n- [ ] task " + title + "\n");
        json after = items("/calendar");
        bool found = false;
        for (const auto& it : after)
            if (it["t"] == title) found = it["d"] == "2026-03-14";
        EXPECT_TRUE(found) << after.dump();
        json tasks = items("/tasks");
        ASSERT_EQ(tasks.size(), 2u) << tasks.dump();
        // The reminders note gives no tasks, so a.md's second line is the second of exactly two.
        EXPECT_EQ(tasks[1]["t"], "task " + title);
    }
}
