// The notifier over a real vault read through the calendar's model: when reminders fire, what
// survives a restart, the morning summary, and delivery to the pages, the desktop (a stand-in
// notify-send on a private search path) and the phone (a local stand-in push server).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <thread>

#include "../atlas_test_support.hpp"
#include "../server_fixture.hpp"
#include "calendar/reminders.hpp"
#include "event_hub.hpp"
#include "notify/notifier.hpp"
#include "settings_store.hpp"

namespace lf::atlas::notify {
namespace {

using namespace lf::test;

// Turns local wall-clock fields into a time_t. tm_isdst = -1 lets mktime work out daylight saving,
// so 09:00 means 09:00 on the local clock.
std::time_t local(int y, int mo, int d, int h, int mi) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Polls every 20 ms until ok() holds or the limit passes, then checks once more so a condition met
// right at the deadline still counts. Deliveries made on other threads or processes are awaited
// this way.
template <class F>
bool wait_for(F ok, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ok();
}

// In every task line below, kDue comes before the date and kAt before the time.
const std::string kDue = "\xF0\x9F\x93\x85", kAt = "\xE2\x8F\xB0";

// The notifier runs against a real vault read by Brain and calendar::Model, with time taken from
// the clock field so each test sets the hour. TempHome keeps config files in a private data
// folder. dir holds the settings file and the notifier's state file; that file outlives a
// Notifier, so making a new one acts as a restart.
class NotifierTest : public ::testing::Test {
protected:
    TempHome home;
    VaultDir v;
    TempDir dir;
    std::unique_ptr<Brain> brain;
    std::unique_ptr<calendar::Model> cal;
    Hub hub;
    std::unique_ptr<SettingsStore> settings;
    std::time_t clock = 0;

    // Bio.md gives reminders a note to link to, and the Inbox folder is where the reminders note
    // is written.
    void SetUp() override {
        v.put("Bio.md", "");
        fs::create_directories(v.root() / "00 Inbox");
        scan();
        settings = std::make_unique<SettingsStore>(dir / "settings.json");
        // No desktop notifications unless a test wants them.
        ASSERT_TRUE(settings->replace(json{{"nc", {{"desktop", false}}}}));
    }
    // The vault as the viewer sees it after the notes a test wrote.
    void scan() {
        // The calendar model is built over the Brain, so it is dropped before that Brain is
        // replaced, then rebuilt over the new one. Its clock reads the same field as the
        // notifier's.
        cal.reset();
        brain = std::make_unique<Brain>(v.root());
        brain->full_scan();
        cal = std::make_unique<calendar::Model>(*brain);
        cal->clock = [this] { return clock; };
    }
    // Rewrites the reminders note under a heading, one line per entry, without rescanning, so the
    // notifier must pick it up through the calendar.
    void reminders(const std::vector<std::string>& lines) {
        std::string text = "# Reminders\n\n";
        for (const auto& l : lines) text += l + "\n";
        v.put("00 Inbox/Reminders.md", text);
    }
    // The calendar is handed over as a getter that dereferences cal on each call, so after scan()
    // the notifier sees the new model. Every notifier a test makes shares the same state file
    // path.
    std::unique_ptr<Notifier> make() {
        auto n = std::make_unique<Notifier>(
            *brain, hub, *settings, [this]() -> calendar::Model& { return *cal; }, dir / "state.json");
        n->now = [this] { return clock; };
        return n;
    }
    // Lists each item as "kind:title" in stored order.
    static std::vector<std::string> kinds(const json& state) {
        std::vector<std::string> out;
        for (auto& i : state["items"]) out.push_back(i["k"].get<std::string>() + ":" + i["t"].get<std::string>());
        return out;
    }
};

// Due at 09:00, the reminder fires from 09:00 up to 20:59 and not from 21:00, a window of under
// twelve hours. The state file is deleted before each case so no earlier firing hides this one.
TEST_F(NotifierTest, ReminderFiresWithinTwelveHoursOnce) {
    // Less than 12 hours late still fires; a reminder missed by more (a day's 09:00 seen first
    // in the evening at 21:00 or later, or the next morning) stays quiet.
    struct Case {
        const char* name;
        std::time_t now;
        bool fires;
    } cases[] = {
        {"before it is due", local(2026, 3, 10, 8, 59), false},
        {"right when due", local(2026, 3, 10, 9, 0), true},
        {"seen first at 20:59 the same day", local(2026, 3, 10, 20, 59), true},
        {"seen first 12 hours late", local(2026, 3, 10, 21, 0), false},
        {"seen first at 21:30 the same day", local(2026, 3, 10, 21, 30), false},
        {"seen first the next morning", local(2026, 3, 11, 9, 30), false},
    };
    const std::string raw = "- [ ] Lab report " + kDue + " 2026-03-10 " + kAt + " 9:00 [[Bio]]";
    reminders({raw});
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "state.json");
        clock = c.now;
        auto n = make();
        n->tick();
        auto items = n->state()["items"];
        auto remind = std::count_if(items.begin(), items.end(), [](const json& i) { return i["k"] == "remind"; });
        EXPECT_EQ(remind, c.fires ? 1 : 0) << c.name;
        auto it = std::find_if(items.begin(), items.end(), [](const json& i) { return i["k"] == "remind"; });
        if (c.fires && it != items.end()) {
            EXPECT_EQ((*it)["t"], "Lab report");
            // The title loses the markers, date, time and link. The body gives the time in 12-hour
            // form and the linked note, the "i" field is Bio's node index, and key is the whole
            // raw line.
            EXPECT_EQ((*it)["b"], "9:00 AM \u00b7 Bio");
            EXPECT_EQ((*it)["i"], node_of(*brain, "Bio"));
            EXPECT_EQ((*it)["key"], raw);
            EXPECT_EQ((*it)["read"], false);
        }
    }
}

TEST_F(NotifierTest, RestartDoesNotFireTwiceAndSkipsBadDates) {
    // Only the first line is an open reminder with a valid date. The others have an impossible day
    // of the month, an hour of 27, a ticked box, no date, or no task box.
    reminders({"- [ ] Without time " + kDue + " 2026-03-10", "- [ ] Bad date " + kDue + " 2026-02-30",
               "- [ ] Bad time " + kDue + " 2026-03-10 " + kAt + " 27:00", "- [x] Done already " + kDue + " 2026-03-10",
               "- [ ] No date at all " + kAt + " 07:00", "Not a task " + kDue + " 2026-03-10"});
    // At 08:01 the untimed reminder is one minute past its 08:00.
    clock = local(2026, 3, 10, 8, 1);  // a reminder without a time is due at 08:00
    // The hub client is added before the ticks so it receives every event they send.
    auto hub_client = hub.add();
    {
        auto n = make();
        n->tick();
        // A second tick in the same run must not send the reminder again.
        n->tick();
    }
    auto events = drain(*hub_client);
    ASSERT_EQ(events.size(), 1u);
    // The new notifier reads the state file the first one left, so the reminder is already known
    // and nothing is sent.
    auto n = make();  // a restart reads the state file
    n->tick();
    EXPECT_TRUE(drain(*hub_client).empty());
    auto items = n->state()["items"];
    ASSERT_EQ(items.size(), 1u);
    // An untimed reminder with no linked note gets the generic body.
    EXPECT_EQ(items[0]["b"], "Reminder for today");
    EXPECT_EQ(events[0]["kind"], "notify");
    EXPECT_EQ(events[0]["item"]["t"], "Without time");
}

// At 10:00 the 11:00 reminder is not yet due. The rewrite keeps the same length and its old
// modification time is put back, so size and time alone would call the note unchanged. The next
// tick must still see the 09:00 line.
TEST_F(NotifierTest, EditedAndNewRemindersAreSeenByTheNextTick) {
    // The reminders note is read through the calendar's cache: a save by the student (same
    // size, same second) and a reminder written meanwhile both reach the next tick.
    clock = local(2026, 3, 10, 10, 0);
    reminders({"- [ ] Call Ann " + kDue + " 2026-03-10 " + kAt + " 11:00"});
    auto n = make();
    n->tick();
    EXPECT_TRUE(n->state()["items"].empty());
    auto when = fs::last_write_time(v.root() / "00 Inbox/Reminders.md");
    reminders({"- [ ] Call Bob " + kDue + " 2026-03-10 " + kAt + " 09:00"});
    fs::last_write_time(v.root() / "00 Inbox/Reminders.md", when);
    n->tick();
    EXPECT_EQ(kinds(n->state()), (std::vector<std::string>{"remind:Call Bob"}));
    // A reminder added through the calendar's own operation is also seen by the next tick, listed
    // after the one already stored. remFile is the reminders note's path without ".md".
    json op = {{"op", "add"}, {"text", "Stretch"}, {"date", "2026-03-10"}, {"time", "09:30"}};
    cal->reminder_op(op);
    n->tick();
    EXPECT_EQ(kinds(n->state()), (std::vector<std::string>{"remind:Call Bob", "remind:Stretch"}));
    EXPECT_EQ(n->state()["remFile"], "00 Inbox/Reminders");
}

// At 06:00 the digest counts Essay (from front matter) and "Read ch. 4" as due today, and Quiz
// from the calendar note plus the 23:00 reminder as due tomorrow. It also counts one overdue item.
// The ticked task and Club's start date are not among today's two. The body lists the first four
// titles, today's first.
TEST_F(NotifierTest, MorningSummaryOnceFromSix) {
    // Dated items from every source the calendar reads: front matter, task lines, a calendar
    // note and the reminders note.
    v.put("Essay.md", "---\ndue: 2026-03-10\n---\n");
    v.put("Bio Calendar.md", "- **2026-03-11** \u00b7 due \u00b7 Quiz\n");
    v.put("Lab.md", "- [ ] Read ch. 4 " + kDue + " 2026-03-10\n- [ ] Old lab " + kDue + " 2026-03-01\n- [ ] Too old " +
                        kDue + " 2026-01-01\n- [x] Ticked " + kDue + " 2026-03-10\n");
    v.put("Past.md", "---\ndue: 2026-03-01\n---\n");
    v.put("Club.md", "---\nstart: 2026-03-10\n---\n");
    reminders({"- [ ] Bring goggles " + kDue + " 2026-03-11 " + kAt + " 23:00"});
    // The new notes need a rescan before the notifier can see them.
    scan();
    clock = local(2026, 3, 10, 5, 59);
    auto n = make();
    // At 05:59 there is no digest yet.
    n->tick();
    EXPECT_TRUE(n->state()["items"].empty());
    clock = local(2026, 3, 10, 6, 0);
    n->tick();
    // The tick 15 seconds later must not send a second digest.
    clock += 15;
    n->tick();
    auto items = n->state()["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["k"], "digest");
    EXPECT_EQ(items[0]["t"], "Today: 2 due today, 2 due tomorrow, 1 overdue");
    EXPECT_EQ(items[0]["b"], "Essay \u00b7 Read ch. 4 \u00b7 Quiz \u00b7 Bring goggles");
}

// The token lasts 30 days from its creation day, and the clock's day is two days before it lapses,
// so two days are left. At 05:00 no digest gets in the way.
TEST_F(NotifierTest, TokenCanvasItemsAndAssistant) {
    clock = local(2026, 3, 10, 5, 0);
    fs::create_directories(home.data_folder() / "engine-data");
    std::ofstream(home.data_folder().string() + "/engine-data/canvas_config.json")
        << R"({"token_created": "2026-02-10", "token_days": 30})";
    auto n = make();
    EXPECT_EQ(n->token_left(), 2);
    // Announcements and assignments made by the sync, not by the assistant.
    n->seen(json{{"kind", "create"}, {"i", 0}, {"node", {{"p", "School/Bio/Announcements/Quiz moved"}}}});
    n->seen(json{{"kind", "create"}, {"i", 1}, {"node", {{"p", "Notes/Mine"}}}});
    n->seen(json{{"kind", "read"}, {"i", 0}, {"by", "claude"}});
    n->seen(json{{"kind", "edit"}, {"i", 0}, {"by", "claude"}});
    n->seen(json{{"kind", "edit"}, {"i", 0}, {"by", "claude"}});
    // The first tick, in the same second, shows only the token warning: the sync item and the
    // assistant's summary both wait.
    n->tick();
    EXPECT_EQ(kinds(n->state()), (std::vector<std::string>{"token:Canvas token expires in 2 days"}));
    // Seven seconds on, the sync notice is out. 121 seconds after that the assistant's summary
    // follows, and the extra tick adds nothing.
    clock += 7;
    n->tick();
    clock += 121;
    n->tick();
    n->tick();
    EXPECT_EQ(kinds(n->state()),
              (std::vector<std::string>{"token:Canvas token expires in 2 days", "canvas:New announcement",
                                        "cowork:Claude finished working"}));
    EXPECT_EQ(n->state()["items"][2]["b"], "1 read, 2 edited");
    // The state also reports the days left on the token.
    EXPECT_EQ(n->state()["token"], 2);
}

// The calendar getter throws, as it would before the calendar is up. The sync notice still goes
// out, and remFile is empty because no reminders note is known.
TEST_F(NotifierTest, WithoutTheCalendarTheOtherStepsStillRun) {
    reminders({"- [ ] Due now " + kDue + " 2026-03-10 " + kAt + " 09:00"});
    scan();
    clock = local(2026, 3, 10, 9, 30);
    Notifier n(
        *brain, hub, *settings, []() -> calendar::Model& { throw Refusal(503, "not started"); }, dir / "state.json");
    n.now = [this] { return clock; };
    n.seen(json{{"kind", "create"}, {"i", 0}, {"node", {{"p", "School/Bio/Assignments/Lab 3"}}}});
    clock += 7;
    n.tick();
    EXPECT_EQ(kinds(n.state()), (std::vector<std::string>{"canvas:New assignment"}));
    EXPECT_EQ(n.state()["remFile"], "");
    // The morning summary isn't spent while the calendar is missing: it comes once it is there.
    auto later = make();
    later->tick();
    auto items = later->state()["items"];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1]["t"], "Due now");
    EXPECT_EQ(items[2]["k"], "digest");
}

TEST_F(NotifierTest, Operations) {
    clock = local(2026, 3, 10, 5, 0);
    auto n = make();
    // push returns the stored item, and its id is what dismiss takes.
    auto a = n->push("info", "One");
    n->push("info", "Two");
    n->op(json{{"op", "read_all"}});
    for (auto& i : n->state()["items"]) EXPECT_EQ(i["read"], true);
    n->op(json{{"op", "dismiss"}, {"id", a["id"]}});
    EXPECT_EQ(kinds(n->state()), (std::vector<std::string>{"info:Two"}));
    // An unknown operation throws Refusal instead of being ignored.
    EXPECT_THROW(n->op(json{{"op", "explode"}}), Refusal);
    // After 161 items only the newest 150 remain, with the last one pushed at the end.
    for (int i = 0; i < 160; ++i) n->push("info", "n" + std::to_string(i));
    auto items = n->state()["items"];
    EXPECT_EQ(items.size(), 150u);
    EXPECT_EQ(items.back()["t"], "n159");
    n->op(json{{"op", "clear"}});
    // clear reaches the state file, since a fresh notifier finds nothing.
    EXPECT_TRUE(make()->state()["items"].empty());
}

// A stand-in push server on the loopback address.
struct PushServer {
    httplib::Server server;
    std::thread thread;
    std::mutex mu;
    std::vector<json> got;
    int port = 0;
    // Records each JSON body posted to "/" under the mutex and answers with an empty object. It
    // binds to a free loopback port first, so the port is known before listening starts on its own
    // thread. The destructor stops the server and joins that thread.
    PushServer() {
        server.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> g(mu);
            got.push_back(json::parse(req.body));
            res.set_content("{}", "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~PushServer() {
        server.stop();
        thread.join();
    }
    // Returns a copy taken under the lock, so polling from the test thread doesn't race the
    // handler.
    std::vector<json> messages() {
        std::lock_guard<std::mutex> g(mu);
        return got;
    }
};

// With no topic configured, phone() sends nothing and returns false, and the state shows the phone
// off. The config is written after the notifier was made, yet the state then shows the phone on,
// so the config is read again rather than kept from construction.
TEST_F(NotifierTest, PhonePushesOnlyWithATopic) {
    clock = local(2026, 3, 10, 10, 0);
    auto n = make();
    EXPECT_FALSE(n->phone("Hello", "there"));
    EXPECT_EQ(n->state()["phone"], false);

    PushServer push;
    fs::create_directories(home.data_folder() / "engine-data");
    std::ofstream(home.data_folder().string() + "/engine-data/canvas_config.json")
        << R"({"ntfy_topic": "my-topic", "ntfy_url": "http://127.0.0.1:)" << push.port << R"(/"})";
    // The hook turns a reminder's raw line into the action list sent with it.
    n->reminder_actions = [](const std::string& raw) { return json::array({json{{"label", "Done"}, {"url", raw}}}); };
    EXPECT_EQ(n->state()["phone"], true);
    // The last argument asks for the phone; the info push lacks it and is not sent, so exactly one
    // message arrives. That message carries priority 4 and the action built from the raw line.
    n->push("remind", "Lab report", "9:00 AM", std::nullopt, "the raw line", true);
    n->push("info", "Not for the phone");
    ASSERT_TRUE(wait_for([&] { return push.messages().size() == 1; }));
    json m = push.messages()[0];
    EXPECT_EQ(m["topic"], "my-topic");
    EXPECT_EQ(m["title"], "Lab report");
    EXPECT_EQ(m["priority"], 4);
    EXPECT_EQ(m["actions"][0]["url"], "the raw line");

    // Do not disturb keeps it off the phone.
    ASSERT_TRUE(settings->replace(json{{"nc", {{"desktop", false}, {"dnd", true}}}}));
    n->push("info", "Quiet", "", std::nullopt, "", true);
    n->phone("Direct", std::string(5000, 'x'), 3500);
    ASSERT_TRUE(wait_for([&] { return push.messages().size() == 2; }));
    EXPECT_EQ(push.messages()[1]["title"], "Direct");
    EXPECT_EQ(push.messages()[1]["message"].get<std::string>().size(), 3500u);
}

// A shell script named notify-send, placed first on PATH, writes each argument on its own line to
// a temporary file and renames it into place. The file therefore appears only when complete, and
// wait_for never reads half of it.
TEST_F(NotifierTest, DesktopNotificationThroughNotifySend) {
    TempDir bin;
    fs::path record = bin / "record.txt";
    {
        std::ofstream s(bin / "notify-send");
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << record.string() << ".tmp\"\nmv \""
          << record.string() << ".tmp\" \"" << record.string() << "\"\n";
    }
    fs::permissions(bin / "notify-send", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    // An empty "nc" object leaves desktop notifications on.
    ASSERT_TRUE(settings->replace(json{{"nc", json::object()}}));
    clock = local(2026, 3, 10, 10, 0);
    auto n = make();
    // An info push doesn't reach the desktop; the reminder does, with its title and body after
    // "--".
    n->push("info", "No desktop for info");
    n->push("remind", "Lab report", "9:00 AM \u00b7 Bio");
    ASSERT_TRUE(wait_for([&] { return fs::exists(record); }));
    std::ifstream in(record);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "--app-name=Mind Atlas\n--\nLab report\n9:00 AM \u00b7 Bio\n");
}

}  // namespace
}  // namespace lf::atlas::notify
