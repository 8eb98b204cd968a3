// The notifier's texts and message bodies.
#include <gtest/gtest.h>

#include "notify/notify_text.hpp"

namespace lf::atlas::notify {
namespace {

// Times are shown in 12-hour form: 00:30 becomes 12:30 AM and 12:00 becomes 12:00 PM. With a note
// the body is "time · note", or "today · note" without a time. Without a note it is "Reminder for
// …", and an hour of 25 reads as no time.
TEST(NotifyText, ClockAndReminderBody) {
    struct Case {
        const char* tm;
        const char* note;
        const char* body;
    } cases[] = {
        {"16:00", "Biology U3", "4:00 PM \u00b7 Biology U3"},
        {"09:05", "", "Reminder for 9:05 AM"},
        {"00:30", "", "Reminder for 12:30 AM"},
        {"12:00", "", "Reminder for 12:00 PM"},
        {"", "Essay", "today \u00b7 Essay"},
        {"", "", "Reminder for today"},
        {"25:00", "", "Reminder for today"},  // unreadable time reads as no time
    };
    for (const auto& c : cases) EXPECT_EQ(reminder_body(c.tm, c.note), c.body) << c.tm << " / " << c.note;
}

// With nothing dated there is no notice. Zero counts are left out of the title, as the
// overdue-only case shows. The body takes titles in the order today, tomorrow, overdue and stops
// at four, so E is dropped.
TEST(NotifyText, DigestCountsAndFirstFourTitles) {
    EXPECT_FALSE(digest_notice({}, {}, {}));
    auto n = digest_notice({"A", "B"}, {"C"}, {"D", "E"});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "Today: 2 due today, 1 due tomorrow, 2 overdue");
    EXPECT_EQ(n->body, "A \u00b7 B \u00b7 C \u00b7 D");
    auto only_overdue = digest_notice({}, {}, {"Lab"});
    EXPECT_EQ(only_overdue->title, "Today: 1 overdue");
}

// Below zero the token has expired. Only a count of exactly one takes the singular "day", so zero
// reads "0 days".
TEST(NotifyText, TokenWarnings) {
    struct Case {
        long days;
        const char* title;
    } cases[] = {{-1, "Canvas token expired"},
                 {0, "Canvas token expires in 0 days"},
                 {1, "Canvas token expires in 1 day"},
                 {5, "Canvas token expires in 5 days"}};
    for (const auto& c : cases) EXPECT_EQ(token_notice(c.days).title, c.title);
    EXPECT_EQ(token_notice(3).body, "Make a new token in Canvas and update canvas_config.json.");
}

// A single item is titled by its folder kind, Announcements or Assignments, with the note name as
// body. Six items give a count in the title and the first four names followed by an ellipsis. With
// exactly four there is no ellipsis.
TEST(NotifyText, NewCanvasItems) {
    auto one = canvas_notice({"School/Bio/Announcements/Quiz moved"});
    EXPECT_EQ(one.title, "New announcement");
    EXPECT_EQ(one.body, "Quiz moved");
    EXPECT_EQ(canvas_notice({"School/Bio/Assignments/Lab 2"}).title, "New assignment");
    std::vector<std::string> six;
    for (int i = 1; i <= 6; ++i) six.push_back("C/Assignments/A" + std::to_string(i));
    auto many = canvas_notice(six);
    EXPECT_EQ(many.title, "Canvas sync added 6 items");
    EXPECT_EQ(many.body, "A1 \u00b7 A2 \u00b7 A3 \u00b7 A4 \u2026");
    std::vector<std::string> four(six.begin(), six.begin() + 4);
    EXPECT_EQ(canvas_notice(four).body, "A1 \u00b7 A2 \u00b7 A3 \u00b7 A4");
}

// The first count is shown as "read" and the third as "created". Zero counts are left out of the
// body, and all zeros give no notice.
TEST(NotifyText, AssistantFinished) {
    EXPECT_FALSE(cowork_notice(0, 0, 0));
    EXPECT_EQ(cowork_notice(3, 0, 1)->body, "3 read, 1 created");
    EXPECT_EQ(cowork_notice(0, 2, 0)->title, "Claude finished working");
}

// back lists earlier days newest first, and the streak runs over consecutive active days from the
// front. A "c" of 5 or an "f" of 1 makes a day active, but the "c" of 4 on the oldest logged day
// does not, ending the run at two. Cards are due when their first number is at most the second
// argument: "a" and "b" are due, "c" is not, and the string "d" is skipped.
TEST(NotifyText, StreakNudge) {
    std::vector<std::string> back = {"2026-03-09", "2026-03-08", "2026-03-07", "2026-03-06"};
    json s = json::parse(R"({"log": {"2026-03-09": {"c": 5}, "2026-03-08": {"f": 1}, "2026-03-07": {"c": 4}},
                            "srs": {"a": [20520, 1], "b": [20521], "c": [20530], "d": "x"}})");
    auto n = streak_notice(s, 20521, "2026-03-10", back);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "Keep your 2-day streak going");  // 4 cards on the 7th don't count
    EXPECT_EQ(n->body, "2 flashcards are due. Five flashcards or one focus session keeps it alive.");

    // Any activity logged for today, here "qd", means no nudge.
    json active_today = s;
    active_today["log"]["2026-03-10"] = json{{"qd", 1}};
    EXPECT_FALSE(streak_notice(active_today, 20521, "2026-03-10", back));
    // A one-day run gives no nudge. A "q" entry counts as activity, as the next case's two-day run
    // shows.
    json one_day = json::parse(R"({"log": {"2026-03-09": {"q": 1}}})");
    EXPECT_FALSE(streak_notice(one_day, 20521, "2026-03-10", back));
    // When "srs" is not an object, the due-card sentence is left out.
    json no_cards = json::parse(R"({"log": {"2026-03-09": {"q": 1}, "2026-03-08": {"q": 2}}, "srs": []})");
    EXPECT_EQ(streak_notice(no_cards, 20521, "2026-03-10", back)->body,
              "Five flashcards or one focus session keeps it alive.");
}

// The title is cut to 200 characters and the body to the limit given. Tags and priority are fixed,
// and empty actions or click are left out of the message. An empty body is replaced by the title.
// The last case cuts "aaaéé" to four characters, keeping one whole "é".
TEST(NotifyText, PushMessage) {
    std::string long_body(1200, 'x'), long_title(250, 't');
    json m = push_message("topic1", long_title, long_body, 1000, json::array(), "");
    EXPECT_EQ(m["topic"], "topic1");
    EXPECT_EQ(m["title"].get<std::string>().size(), 200u);
    EXPECT_EQ(m["message"].get<std::string>().size(), 1000u);
    EXPECT_EQ(m["tags"], json::array({"brain"}));
    EXPECT_EQ(m["priority"], 4);
    EXPECT_FALSE(m.contains("actions"));
    EXPECT_FALSE(m.contains("click"));
    json wide =
        push_message("t", "Title", std::string(4000, 'y'), 3500, json::array({json{{"action", "http"}}}), "http://x/");
    EXPECT_EQ(wide["message"].get<std::string>().size(), 3500u);
    EXPECT_EQ(wide["click"], "http://x/");
    EXPECT_EQ(wide["actions"].size(), 1u);
    EXPECT_EQ(push_message("t", "Only a title", "", 1000, json::array(), "")["message"], "Only a title");
    // Cut by characters, never inside one.
    EXPECT_EQ(push_message("t", "T", std::string(3, 'a') + "\u00e9\u00e9", 4, json::array(), "")["message"],
              "aaa\u00e9");
}

// The "--" before the title keeps a title starting with "-" from being read as an option. The
// macOS script escapes backslashes and double quotes inside its quoted strings. Windows text goes
// through environment variables: the title gains a "Mind Atlas: " prefix and is cut to 150
// characters, an empty body becomes one space, and the body is cut to 300.
TEST(NotifyText, DesktopCommands) {
    auto linux_argv = linux_notify_argv("-rf title", "body");
    EXPECT_EQ(linux_argv,
              (std::vector<std::string>{"notify-send", "--app-name=Mind Atlas", "--", "-rf title", "body"}));
    auto mac = mac_notify_argv("Say \"hi\"", "a\\b");
    ASSERT_EQ(mac.size(), 3u);
    EXPECT_EQ(mac[2], "display notification \"a\\\\b\" with title \"Say \\\"hi\\\"\"");
    auto env = windows_toast_env(std::string(200, 'T'), "");
    EXPECT_EQ(env["MA_T"], "Mind Atlas: " + std::string(150, 'T'));
    EXPECT_EQ(env["MA_B"], " ");
    EXPECT_EQ(windows_toast_env("t", std::string(400, 'b'))["MA_B"].size(), 300u);
    std::string script = windows_toast_script();
    EXPECT_NE(script.find("ToastText02"), std::string::npos);
    EXPECT_NE(script.find("$env:MA_T"), std::string::npos);
    EXPECT_NE(script.find("{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe"),
              std::string::npos);
    EXPECT_EQ(windows_toast_argv()[1], "-NoProfile");
}

}  // namespace
}  // namespace lf::atlas::notify
