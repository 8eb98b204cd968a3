// Edge cases of the after-sync notes and links, as tables with a fixed clock in a zone with
// daylight-saving time: local days and labels across the clock changes, the ranges of the
// tasks note and the Canvas block, the week's start, the name rules of unit matching, the
// summary's length limit in characters, and a student's messy vault (FIFOs, links, their own
// lines in the tasks note).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "config.hpp"
#include "extras.hpp"
#include "fake_ai.hpp"
#include "notes.hpp"
#include "sync_error.hpp"
#include "test_support.hpp"
#include "text.hpp"

namespace lf::canvas {
namespace {

// Sun 2024-03-10 20:00 EDT, the evening after the clocks went forward.
constexpr std::time_t kSunEvening = 1710115200;

// Each test gets a temporary directory with a vault inside it, the Sync output lines captured in
// `lines`, and a TZ override that defaults to New York.
class ExtrasEdges : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path vault = dir / "vault";
    std::vector<std::string> lines;
    // tzset() follows every TZ change because the C library's local-time functions reread TZ only
    // then; TearDown resets again so later tests get the original zone back.
    std::unique_ptr<test::ScopedEnv> tz;

    void SetUp() override { zone("America/New_York"); }
    void TearDown() override {
        tz.reset();
        ::tzset();
    }
    void zone(const char* name) {
        // The old override is dropped before the new one is made, so only one is in effect at a
        // time.
        tz.reset();
        tz = std::make_unique<test::ScopedEnv>("TZ", std::string(name));
        ::tzset();
    }
    // Builds a Sync from the given settings plus a fixed URL, token and vault path, captures its
    // output lines and freezes its clock. Passing `in` gives a case its own vault, so the cases of
    // a table do not see each other's files.
    std::unique_ptr<Sync> make(json settings = json::object(), std::time_t now = kSunEvening, const fs::path& in = {}) {
        Settings cfg = read_settings(settings);
        cfg.canvas_url = "http://127.0.0.1:9";
        cfg.token = "t0ken-value";
        cfg.vault = (in.empty() ? vault : in).string();
        fs::create_directories(cfg.vault);
        auto s = std::make_unique<Sync>(cfg, dir.path());
        s->now = now;
        s->out = [this](const std::string& l) { lines.push_back(l); };
        return s;
    }
    // An assignment row due at `due`, written as a UTC ISO time ending in "Z"; the default name
    // "Task <id>" is what the range test parses back out of the block.
    static json row(int id, std::time_t due, const std::string& name = "") {
        std::tm tm{};
        gmtime_r(&due, &tm);
        char iso[32];
        std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return {{"id", id},
                {"cls", "Bio"},
                {"name", name.empty() ? "Task " + std::to_string(id) : name},
                {"url", "https://c/a/" + std::to_string(id)},
                {"due", iso},
                {"submitted", false},
                {"stem", nullptr}};
    }
    std::string read(const fs::path& p) { return test::read_file(p); }
};

TEST_F(ExtrasEdges, LocalDaysAndLabelsAcrossTheClockChanges) {
    struct Case {
        const char* zone;
        std::time_t t;
        const char* day;
        const char* label;
    } cases[] = {
        {"America/New_York", 1710046800, "2024-03-10", "Sun Mar 10, 12:00 AM"},
        {"America/New_York", 1710053940, "2024-03-10", "Sun Mar 10, 1:59 AM"},
        {"America/New_York", 1710054000, "2024-03-10", "Sun Mar 10, 3:00 AM"},  // the next minute
        {"America/New_York", 1710086400, "2024-03-10", "Sun Mar 10, 12:00 PM"},
        {"America/New_York", 1710127800, "2024-03-10", "Sun Mar 10, 11:30 PM"},  // Monday in UTC
        {"America/New_York", 1730611800, "2024-11-03", "Sun Nov 03, 1:30 AM"},   // the first 1:30
        {"America/New_York", 1730615400, "2024-11-03", "Sun Nov 03, 1:30 AM"},   // and the second
        {"America/New_York", 1730694600, "2024-11-03", "Sun Nov 03, 11:30 PM"},
        {"Europe/Berlin", 1711837800, "2024-03-30", "Sat Mar 30, 11:30 PM"},
        {"Europe/Berlin", 1711841400, "2024-03-31", "Sun Mar 31, 12:30 AM"},
    };
    for (const auto& c : cases) {
        zone(c.zone);
        EXPECT_EQ(day_text(local_day(c.t)), c.day) << c.zone << " " << c.t;
        EXPECT_EQ(due_label(c.t), c.label) << c.zone << " " << c.t;
    }
}

TEST_F(ExtrasEdges, WeekStartsOnTheSundayOnOrBefore) {
    struct Case {
        const char* zone;
        std::time_t now;
        const char* week;
    } cases[] = {
        {"America/New_York", 1710046740, "2024-03-03"},  // Sat 23:59, before the change
        {"America/New_York", 1710046800, "2024-03-10"},  // Sun 0:00
        {"America/New_York", 1710732600, "2024-03-17"},  // the next Sunday, 23:30
        {"Europe/Berlin", 1711837800, "2024-03-24"},     // Sat 23:30, before the change
        {"Europe/Berlin", 1711841400, "2024-03-31"},     // Sun 0:30
        {"Europe/Berlin", 1712439000, "2024-03-31"},     // Sat 23:30, after it
    };
    int n = 0;
    for (const auto& c : cases) {
        zone(c.zone);
        // Each case writes into its own vault v<n>, so the existence check sees only this case's
        // note.
        const fs::path v = dir / ("v" + std::to_string(n++));
        weekly_review(*make({}, c.now, v));
        EXPECT_TRUE(fs::exists(v / "01 Daily/Weekly Reviews" / (std::string("Week of ") + c.week + ".md")))
            << c.zone << " " << c.now;
    }
}

// Which block group each row lands in, and whether the tasks note lists it; due times at the
// edges of local days, so a day taken in UTC lands on the wrong side.
TEST_F(ExtrasEdges, TasksNoteAndCanvasBlockRanges) {
    struct Case {
        std::time_t due;
        const char* group;  // "" = not in the block
        bool in_tasks;
    } cases[] = {
        {1708835400, "", false},                    // Sat Feb 24 23:30: 15 days before
        {1708921800, "", true},                     // Sun Feb 25 23:30: 14 days before
        {1709440200, "", true},                     // Sat Mar 2 23:30: 8 days before
        {1709526600, "Overdue or missing", true},   // Sun Mar 3 23:30: 7 days before
        {1710046740, "Overdue or missing", true},   // Sat Mar 9 23:59
        {1710046800, "Due today", true},            // Sun Mar 10 0:00
        {1710129600, "Due tomorrow", true},         // Mon Mar 11 0:00
        {1710732600, "Due later this week", true},  // Sun Mar 17 23:30
        {1710736200, "", true},                     // Mon Mar 18 0:30
        {1717903800, "", true},                     // Sat Jun 8 23:30: 90 days after
        {1717990200, "", false},                    // Sun Jun 9 23:30: 91 days after
    };
    auto s = make();
    // Row i gets id i, so "Task i" and the marker "<!--ai-->" both point back to cases[i].
    for (std::size_t i = 0; i < std::size(cases); ++i) s->rows.push_back(row(static_cast<int>(i), cases[i].due));
    std::map<std::string, std::string> group_of;  // link -> group
    std::string group;
    // Group headings start with "*" and have one wrapper character at each end, which substr(1,
    // size - 2) strips: "*Due today*" gives "Due today". For "- [Task 3](...)", substr(2,
    // find(']') - 1) gives "[Task 3]", closing bracket included.
    for (const auto& line : split(auto_block(*s), '\n')) {
        if (starts_with(line, "*")) group = trim(line.substr(1, line.size() - 2));
        else if (starts_with(line, "- [Task ")) group_of[line.substr(2, line.find(']') - 1)] = group;
    }
    const std::string tasks = tasks_note_text(*s, {});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string link = "[Task " + std::to_string(i) + "]";
        EXPECT_EQ(group_of.count(link) ? group_of[link] : "", cases[i].group) << i;
        // The tasks note tags each row with "<!--a<id>-->", so finding the tag means the row is
        // listed.
        EXPECT_EQ(tasks.find("<!--a" + std::to_string(i) + "-->") != std::string::npos, cases[i].in_tasks) << i;
    }
}

TEST_F(ExtrasEdges, DueTomorrowListsEightAndRemembersTheLast200) {
    test::FakeService push;
    auto s = make({{"ntfy_topic", "t"}, {"ntfy_url", push.base()}});
    // Ten rows due at 0:00 + i minutes on Mon Mar 11 local time, which is the day after the fixed
    // Sunday clock.
    for (int i = 0; i < 10; ++i) s->rows.push_back(row(100 + i, 1710129600 + i * 60));  // Mon Mar 11
    json old = json::array();
    for (int i = 0; i < 205; ++i) old.push_back(std::to_string(i) + ":2024-01-01");
    // 205 old entries plus 10 new ones make 215, so trimming to 200 must drop 15, and none of the
    // new ones may be among them.
    s->state["notified_due"] = old;
    // The notifier reads its time through the lambda, so it follows the Sync's frozen clock.
    Notifier n(s->cfg, [&] { return s->now; });
    send_alerts(*s, n);
    ASSERT_EQ(push.posts().size(), 1u);
    const std::string message = push.posts()[0].json()["message"];
    // Of the ten due, eight lines are listed, starting with the earliest.
    EXPECT_EQ(split(message, '\n').size(), 8u) << message;
    EXPECT_EQ(split(message, '\n').front(), "- Task 100 (Bio)");
    const json& kept = s->state["notified_due"];
    ASSERT_EQ(kept.size(), 200u);
    std::vector<std::string> all;
    for (const auto& e : kept) all.push_back(e.get<std::string>());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(std::find(all.begin(), all.end(), std::to_string(100 + i) + ":2024-03-11"), all.end())
            << "every one due tomorrow is remembered, listed or not";
}

// [[pattern, [unit]], ...] as the settings file holds unit rules.
json rules(const std::vector<std::pair<std::string, int>>& list) {
    json out = json::array();
    for (const auto& [pattern, unit] : list) out.push_back(json::array({pattern, json::array({unit})}));
    return out;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

// Unit matching's answers by the student's rules, first rule that answers winning.
TEST_F(ExtrasEdges, UnitNameRulesTable) {
    // file is the note name without ".md", title goes in its "# " heading, and front holds extra
    // front-matter lines put before the closing "---".
    struct Case {
        const char* name;
        json settings;
        std::string file, title, front;
        const char* link;  // the unit-link line, "" for none
    } cases[] = {
        {"pattern, known unit",
         {{"unit_patterns", {{"Bio", "Ch([0-9]+)"}}}},
         "Bio - Ch5 reading",
         "Ch5 reading",
         "",
         "**Study guide unit:** [[Bio U5 Cells]]"},
        {"pattern, unknown unit", {{"unit_patterns", {{"Bio", "Ch([0-9]+)"}}}}, "Bio - Ch9", "Ch9", "", ""},
        {"pattern is case-sensitive", {{"unit_patterns", {{"Bio", "Ch([0-9]+)"}}}}, "Bio - ch5", "ch5", "", ""},
        {"teacher's unit to two",
         {{"teacher_units", {{"Bio", {{"4", {5, 6}}}}}}},
         "Bio - Unit 4 Notes",
         "Unit 4 Notes",
         "",
         "**Study guide units:** [[Bio U5 Cells]] · [[Bio U6 Energy]]"},
        {"rules before the teacher's numbering on a title",
         {{"teacher_units", {{"Bio", {{"4", {5}}}}}}, {"unit_rules", {{"Bio", rules({{"notes", 2}})}}}},
         "Bio - Unit 4 Notes",
         "Unit 4 Notes",
         "",
         "**Study guide unit:** [[Bio U2 Ecology]]"},
        {"first rule wins, any case",
         {{"unit_rules", {{"Bio", rules({{"lab", 1}, {"safety", 2}})}}}},
         "Bio - Safety",
         "LAB SAFETY",
         "",
         "**Study guide unit:** [[Bio U1 Basics]]"},
        {"'unit' inside a word is no unit",
         {{"teacher_units", {{"Bio", {{"4", {5}}}}}}},
         "Bio - Subunit 4 review",
         "Subunit 4 review",
         "",
         ""},
        {"the file name after the dash",
         {{"teacher_units", {{"Bio", {{"4", {5}}}}}}},
         "Bio - Unit 4 handout",
         "Handout",
         "",
         "**Study guide unit:** [[Bio U5 Cells]]"},
        {"skipped titles get none",
         {{"unit_rules", {{"Bio", rules({{"syllabus", 1}})}}}},
         "Bio - Syllabus",
         "Syllabus",
         "",
         ""},
        {"override wins over rules",
         {{"unit_rules", {{"Bio", rules({{"lab", 1}})}}}},
         "Bio - Lab",
         "Lab",
         "study_unit: \"Unit 2 and 6\"\n",
         "**Study guide units:** [[Bio U2 Ecology]] · [[Bio U6 Energy]]"},
        {"override dash means none",
         {{"unit_rules", {{"Bio", rules({{"lab", 1}})}}}},
         "Bio - Lab",
         "Lab",
         "study_unit: -\n",
         ""},
        {"override to a unit without a note", {}, "Bio - Lab", "Lab", "study_unit: 9\n", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a fresh vault with notes for units 1, 2, 5 and 6 only, so a rule that
        // points at unit 9 has no note to link.
        const fs::path v = dir / ("u" + std::to_string(n++));
        const fs::path bio = v / "School" / "Bio";
        test::write_file(bio / "Units/Bio U1 Basics.md", "# Basics\n");
        test::write_file(bio / "Units/Bio U2 Ecology.md", "# Ecology\n");
        test::write_file(bio / "Units/Bio U5 Cells.md", "# Cells\n");
        test::write_file(bio / "Units/Bio U6 Energy.md", "# Energy\n");
        const fs::path page = bio / "Canvas Pages" / (c.file + ".md");
        // A minimal canvas-page note: front matter, the title heading, and a one-dash body.
        test::write_file(page, "---\ntype: canvas-page\n" + c.front + "---\n# " + c.title + "\n\n-\n");
        match_units(*make(c.settings, kSunEvening, v));
        const std::string text = read(page);
        if (*c.link)
            EXPECT_NE(text.find(std::string("\n") + c.link + "\n"), std::string::npos) << c.name << "\n" << text;
        else EXPECT_EQ(text.find("unit-link"), std::string::npos) << c.name << "\n" << text;
        // None of these cases may be decided by the word-guessing path.
        EXPECT_EQ(text.find("best guess"), std::string::npos) << c.name;
    }
}

TEST_F(ExtrasEdges, GuessNeedsTheMarginOverTheSecondUnit) {
    const fs::path bio = vault / "School" / "Bio";
    // Two units with the same words: the best is not 1.3 times the second.
    test::write_file(bio / "Units/Bio U1 Cells.md", "# Cells\nmembrane organelle nucleus\n");
    test::write_file(bio / "Units/Bio U2 Cells again.md", "# Cells\nmembrane organelle nucleus\n");
    test::write_file(bio / "Units/Bio U3 Energy.md", "# Energy\nglycolysis respiration\n");
    const fs::path tied = bio / "Canvas Pages/Bio - Tied.md";
    const fs::path clear = bio / "Canvas Pages/Bio - Clear.md";
    test::write_file(tied, "---\ntype: canvas-page\n---\n# Parts\n\nThe membrane and the nucleus.\n");
    test::write_file(clear, "---\ntype: canvas-page\n---\n# Energy\n\nGlycolysis then respiration.\n");
    match_units(*make());
    // The tied page shares its words with both U1 and U2, so no unit wins by the margin and no
    // link is written.
    EXPECT_EQ(read(tied).find("unit-link"), std::string::npos) << read(tied);
    // The clear page's words match only U3, which wins and is marked as a guess.
    EXPECT_NE(read(clear).find("[[Bio U3 Energy]] _(best guess)_"), std::string::npos) << read(clear);
}

// 300 characters of material are enough, 299 are not: counted in characters, not bytes, with
// the Canvas link left out.
TEST_F(ExtrasEdges, SummaryNeedsThreeHundredCharacters) {
    // The fake AI service answers every request with the same summary.
    test::FakeService ai({test::FakeService::summary("**Overview:** ok")});
    struct Case {
        std::string material;
        bool sent;
    } cases[] = {
        {std::string(299, 'a'), false},
        {std::string(300, 'a'), true},
        {repeat("\xC3\xA9", 299), false},  // 598 bytes
        {repeat("\xC3\xA9", 300), true},
    };
    // Posts are counted cumulatively across cases: after the four cases expected goes 0, 1, 1, 2.
    std::size_t expected = 0;
    int n = 0;
    for (const auto& c : cases) {
        const fs::path note = vault / "School/Bio/Canvas Pages" / ("Bio - " + std::to_string(n++) + ".md");
        test::write_file(
            note, "---\ntype: canvas-page\n---\n[Open in Canvas](https://c/p)\n\n" + c.material + "\n\n## Key ideas\n");
        auto s = make();
        s->ai_base = ai.base();
        // A new Sync for each note, all pointed at the same fake service.
        summarize_paths(*s, {note});
        expected += c.sent;
        EXPECT_EQ(ai.posts().size(), expected) << n;
        EXPECT_EQ(read(note).find("## Summary") != std::string::npos, c.sent) << n;
    }
}

// What the student wrote in the tasks note survives its rebuild.
TEST_F(ExtrasEdges, TasksNoteKeepsTheStudentsLines) {
    // The tasks note as a rebuild writes it; each task line ends with its "<!--a<id>-->" marker,
    // which is what ties a student's words to a task.
    const std::string rebuilt =
        "---\ntype: canvas-tasks\nauto_generated: true\n---\n# Canvas Tasks\n\n_Rebuilt every sync from Canvas. Tick a "
        "box to mark it done; your ticks are kept. Anything submitted in Canvas is ticked for you._\n\n## Open\n"
        "- [ ] [A](u) (Bio) \U0001F4C5 2024-03-11 <!--a1-->\n\n## Done recently\n(none yet)\n";
    struct Case {
        const char* name;
        std::string old_text, expected;
    } cases[] = {
        {"nothing of theirs", rebuilt, rebuilt},
        {"words after a marker stay on the task", replace_all(rebuilt, "<!--a1-->", "<!--a1--> started, ask Ms. K"),
         replace_all(rebuilt, "<!--a1-->", "<!--a1--> started, ask Ms. K")},
        {"a line of their own moves under My notes", replace_all(rebuilt, "## Open\n", "## Open\nBring calculator\n"),
         rebuilt + "\n## My notes\nBring calculator\n"},
        {"a task gone from Canvas keeps its line when it has their words",
         replace_all(rebuilt, "## Done recently\n",
                     "## Done recently\n- [x] [B](v) (Bio) \U0001F4C5 2024-01-01 "
                     "<!--a2--> got a 95\n- [x] [C](w) (Bio) \U0001F4C5 2024-01-01 "
                     "<!--a3-->\n"),
         rebuilt + "\n## My notes\n- [x] [B](v) (Bio) \U0001F4C5 2024-01-01 <!--a2--> got a 95\n"},
        {"their own section is kept whole", rebuilt + "\n## My notes\n\nline one\n\n  indented\n",
         rebuilt + "\n## My notes\n\nline one\n\n  indented\n"},
    };
    for (const auto& c : cases) {
        const std::string once = keep_students_text(c.old_text, rebuilt);
        EXPECT_EQ(once, c.expected) << c.name;
        // A second merge of the result must change nothing, so repeated syncs do not keep moving
        // or duplicating lines.
        EXPECT_EQ(keep_students_text(once, rebuilt), once) << c.name << ": a second rebuild changes nothing";
    }
}

TEST_F(ExtrasEdges, MessyVaultLeavesFifosAndLinksAlone) {
    auto s = make();
    const fs::path daily = vault / "01 Daily";
    fs::create_directories(daily);
    // Yesterday's note is a FIFO: nothing carried, nothing waited on.
    ASSERT_EQ(::mkfifo((daily / "2024-03-09.md").c_str(), 0600), 0);
    update_daily(*s);
    // With nothing carried over from yesterday, today's note starts with one empty Top 3 box.
    EXPECT_NE(read(daily / "2024-03-10.md").find("## Top 3 today\n- [ ] \n"), std::string::npos);

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make_it;
        std::function<void(Sync&)> extra;
        // says is text the thrown error's message must contain.
        const char* says;
    } cases[] = {
        {"daily note is a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](Sync& s) { update_daily(s); }, "not a regular file"},
        {"daily note is a link",
         [&](const fs::path& p) {
             test::write_file(dir / "elsewhere.md", "## School\nmine\n");
             fs::create_symlink(dir / "elsewhere.md", p);
         },
         [](Sync& s) { update_daily(s); }, "it is a link"},
        {"tasks note is a link",
         [&](const fs::path& p) {
             test::write_file(dir / "tasks-elsewhere.md", "mine\n");
             fs::create_symlink(dir / "tasks-elsewhere.md", p);
         },
         [](Sync& s) { write_tasks_note(s); }, "it is a link"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty vault so only its own target is odd.
        fs::remove_all(vault);
        auto fresh = make();
        // Cases whose name starts with "tasks" target the tasks note; the others target today's
        // daily note.
        const fs::path target = std::string(c.name).find("tasks") == 0 ? vault / "School" / "Canvas Tasks.md"
                                                                       : vault / "01 Daily" / "2024-03-10.md";
        fs::create_directories(target.parent_path());
        c.make_it(target);
        // symlink_status does not follow links, so a link replaced by a regular file would show up
        // as a type change.
        const auto kind = fs::symlink_status(target).type();
        try {
            c.extra(*fresh);
            // Reaching this line means the operation went ahead instead of throwing.
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_EQ(fs::symlink_status(target).type(), kind) << c.name;
    }
    // The files the links pointed to, outside the vault, still hold exactly what was written.
    EXPECT_EQ(read(dir / "elsewhere.md"), "## School\nmine\n");
    EXPECT_EQ(read(dir / "tasks-elsewhere.md"), "mine\n");
}

TEST_F(ExtrasEdges, LinkedUnitAndPageNotesAreNotReplaced) {
    const fs::path bio = vault / "School" / "Bio";
    test::write_file(dir / "shared unit.md", "# Cells\nmembrane organelle\n");
    fs::create_directories(bio / "Units");
    // Unit 1's note is a symlink to a file outside the vault.
    fs::create_symlink(dir / "shared unit.md", bio / "Units/Bio U1 Cells.md");
    test::write_file(bio / "Units/Bio U2 Cells.md", "# Cells\nmembrane organelle\n");
    const fs::path page = bio / "Canvas Pages/Bio - Unit 1.md";
    test::write_file(page, "---\ntype: canvas-page\n---\n# Unit 1\n\nmembrane\n");
    // Teacher's unit 1 maps to units 1 and 2, but only U2 ends up linked: the singular "unit" line
    // with U2 alone, while the link and its target are left as they were.
    auto s = make({{"teacher_units", {{"Bio", {{"1", {1, 2}}}}}}});
    match_units(*s);
    EXPECT_TRUE(fs::is_symlink(bio / "Units/Bio U1 Cells.md"));
    EXPECT_EQ(read(dir / "shared unit.md"), "# Cells\nmembrane organelle\n");
    EXPECT_NE(read(page).find("**Study guide unit:** [[Bio U2 Cells]]\n"), std::string::npos) << read(page);
}

}  // namespace
}  // namespace lf::canvas
