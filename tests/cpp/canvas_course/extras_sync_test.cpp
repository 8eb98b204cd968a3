// Whole syncs against the fake Canvas site, the stand-in AI service and a stand-in push
// server, with the clock fixed in New York across the spring daylight-saving change: the
// after-sync notes, links and summaries land on disk, the due-tomorrow alert goes once, and an
// unchanged sync rewrites nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <memory>

#include "config.hpp"
#include "extras.hpp"
#include "fake_ai.hpp"
#include "fake_canvas.hpp"
#include "test_support.hpp"
#include "text.hpp"

namespace lf::canvas {
namespace {

// Local New York times. The clocks go forward at 2:00 on Sunday 2024-03-10.
constexpr std::time_t kSat2100 = 1710036000;  // Sat 2024-03-09 21:00 EST (02:00Z Sunday)
// 5400 seconds after kSat2100, so the same local evening. The first test's second sync runs at
// this time and must change nothing.
constexpr std::time_t kSat2230 = 1710041400;  // Sat 2024-03-09 22:30 EST
// 79200 seconds (22 hours) after kSat2100. Because the clocks go forward overnight, local time
// moves from Saturday 21:00 to Sunday 20:00, which is 23 wall-clock hours.
constexpr std::time_t kSun2000 = 1710115200;  // Sun 2024-03-10 20:00 EDT (00:00Z Monday)

// The only page body long enough to be summarised. The mito page holds one sentence, and the first
// test expects exactly one summary request, titled for this page.
const std::string kLongText =
    "Osmosis is the movement of water across a semipermeable membrane. Cells gain or lose water "
    "depending on the tonicity of the solution around them. In a hypotonic solution water moves "
    "in and an animal cell may burst; in a hypertonic solution water leaves the cell. Diffusion "
    "moves solutes from high to low concentration without energy from the cell.";

// Builds one assignment as the course's assignment list returns it. The expected tasks note shows
// the "{base}" in html_url as canvas->base(). A state other than "unsubmitted" puts the assignment
// under "Done recently" instead of "Open".
json assignment(int id, const std::string& name, const std::string& due, const std::string& state = "unsubmitted") {
    return {{"id", id},
            {"name", name},
            {"due_at", due},
            {"html_url", "{base}/courses/1/assignments/" + std::to_string(id)},
            {"description", "<p>See the handout.</p>"},
            {"points_possible", 10},
            {"submission", {{"workflow_state", state}}}};
}

// One course: two pages (one listed in the module "Unit 1: Cells"), five assignments around
// the change of clocks, nothing else.
json site_routes() {
    // Each route gives a single 200 answer. The "query" key is added only when a query object is
    // passed, so routes built without one carry no query at all.
    auto route = [](const std::string& path, json body, json query = nullptr) {
        json r = {{"path", path}, {"responses", json::array({{{"status", 200}, {"body", std::move(body)}}})}};
        if (!query.is_null()) r["query"] = std::move(query);
        return r;
    };
    // Every page shares one updated_at value, so neither page differs in age from the other.
    auto page = [](const std::string& slug, const std::string& title, const std::string& html) {
        return json{{"url", slug},
                    {"title", title},
                    {"body", html},
                    {"html_url", "{base}/courses/1/pages/" + slug},
                    {"updated_at", "2024-03-01T12:00:00Z"}};
    };
    // The routes are collected in an array and wrapped as {"routes": [...]} on return, which is
    // the shape written to routes.json.
    json routes = json::array();
    routes.push_back(
        route("/api/v1/courses", json::array({{{"id", 1}, {"name", "AP Biology"}}}), {{"enrollment_state", "active"}}));
    routes.push_back(route("/api/v1/courses/1/pages",
                           json::array({{{"url", "osmosis"}, {"title", "Cells and Osmosis"}},
                                        {{"url", "mito"}, {"title", "Mitochondria reading"}}}),
                           {{"sort", "title"}}));
    routes.push_back(
        route("/api/v1/courses/1/pages/osmosis", page("osmosis", "Cells and Osmosis", "<p>" + kLongText + "</p>")));
    routes.push_back(route("/api/v1/courses/1/pages/mito",
                           page("mito", "Mitochondria reading",
                                "<p>Glycolysis, respiration and mitochondria: where ATP comes from.</p>")));
    // Only the osmosis page is a module item. That page is expected to get a plain unit link to
    // Bio U1 Cells, while mito gets a "best guess" link.
    routes.push_back(route("/api/v1/courses/1/modules",
                           json::array({{{"id", 11},
                                         {"name", "Unit 1: Cells"},
                                         {"position", 1},
                                         {"items", json::array({{{"id", 1101},
                                                                 {"type", "Page"},
                                                                 {"title", "Cells and Osmosis"},
                                                                 {"page_url", "osmosis"},
                                                                 {"indent", 0}}})}}}),
                           {{"include[]", "items"}}));
    // The course record carries an empty syllabus body. The first-run alert counts 7 notes: two
    // pages, the module, and four assignments. Essay gets no note because it is already past.
    routes.push_back(route("/api/v1/courses/1", {{"id", 1}, {"name", "AP Biology"}, {"syllabus_body", ""}},
                           {{"include[]", "syllabus_body"}}));
    // The folder, file, calendar and announcement lists all answer with empty arrays, so those
    // parts of the sync find nothing to write.
    routes.push_back(route("/api/v1/courses/1/folders", json::array()));
    routes.push_back(route("/api/v1/courses/1/files", json::array()));
    routes.push_back(route("/api/v1/calendar_events", json::array()));
    routes.push_back(route("/api/v1/courses/1/discussion_topics", json::array(), {{"only_announcements", "true"}}));
    // The list is deliberately not in due order. Every output is expected sorted by due time: 103,
    // 104/101 by day, 105, then 102.
    routes.push_back(route("/api/v1/courses/1/assignments",
                           json::array({
                               // Thu Mar 7 23:59 EST: past on the first run, so no note.
                               assignment(103, "Essay", "2024-03-08T04:59:00Z"),
                               // Sun Mar 10 23:30 EDT, already Monday in UTC.
                               assignment(101, "Lab report", "2024-03-11T03:30:00Z"),
                               // Sun Mar 10 10:00 EDT, handed in.
                               assignment(104, "Worksheet", "2024-03-10T14:00:00Z", "submitted"),
                               // Mon Mar 11 23:00 EDT.
                               assignment(105, "Reading quiz", "2024-03-12T03:00:00Z"),
                               // Tue Mar 12 9:00 EDT.
                               assignment(102, "Quiz prep", "2024-03-12T13:00:00Z"),
                           }),
                           {{"include[]", "submission"}}));
    return json{{"routes", routes}};
}

// Each test gets its own temporary directory holding the vault, the sync's data directory and the
// site's route file. Each test also runs with the New York zone in force.
class ExtrasSync : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path vault = dir / "vault";
    fs::path data = dir / "data";
    fs::path course = vault / "School" / "AP Biology";
    // Held by pointer so TearDown can end the override before calling tzset again.
    std::unique_ptr<test::ScopedEnv> tz;
    // Held by pointer so a test can replace it with a site built from different routes.
    std::unique_ptr<test::FakeCanvas> canvas;
    // The single canned answer. The Canvas Summaries digest is expected to keep only the Overview
    // sentence, without its "**Overview:**" label.
    test::FakeService ai{
        {test::FakeService::summary("**Overview:** Water crosses membranes by osmosis.\n\n"
                                    "Cells swell or shrink with tonicity.")}};
    test::FakeService push;
    // Every line the sync prints, in order. lines.back() is the closing "Done." line.
    std::vector<std::string> lines;

    void SetUp() override {
        // tzset must follow so the C library's local-time conversions pick up New York.
        tz = std::make_unique<test::ScopedEnv>("TZ", "America/New_York");
        ::tzset();
        fs::create_directories(dir / "site");
        // routes.json has to exist before FakeCanvas is built on that directory.
        test::write_file(dir / "site" / "routes.json", site_routes().dump());
        canvas = std::make_unique<test::FakeCanvas>(dir / "site");
        fs::create_directories(data);
        // The student's own notes: concept notes, study-guide units, yesterday's daily note.
        test::write_file(vault / "05 Life/School Ideas/Cell Membrane and Transport.md", "# Cell Membrane\n");
        // The unit notes share words with the pages. Glycolysis, respiration and mitochondria
        // appear in both U2 and the mito page, which is where its best-guess link points.
        test::write_file(course / "Units/Bio U1 Cells.md",
                         "# Cells\nCell membrane, osmosis, diffusion and transport of water.\n");
        test::write_file(course / "Units/Bio U2 Energy.md",
                         "# Energy\nGlycolysis, cellular respiration, mitochondria and ATP.\n");
        // Friday's note has an open item, a ticked item and an empty box. Only "- [ ] Read ch. 4"
        // is expected to carry into Saturday's Top 3.
        test::write_file(vault / "01 Daily/2024-03-08.md",
                         "## Top 3 today\n- [ ] Read ch. 4\n- [x] Lab report\n- [ ] \n\n"
                         "## Diary\nThinking about [[Cell Membrane and Transport]].\n");
    }
    void TearDown() override {
        // Restoring TZ before tzset keeps later tests from running in New York time.
        tz.reset();
        ::tzset();
    }

    // One full sync, as the canvas command runs it, at a fixed time.
    void sync_at(std::time_t now) {
        // The course is mapped to the pattern "Unit ([0-9]+)". The module is named "Unit 1:
        // Cells", and the expected link for its page is Bio U1 Cells.
        Settings cfg = read_settings({{"ntfy_topic", "lf-e2e"},
                                      {"ntfy_url", push.base()},
                                      {"summarize", true},
                                      {"download_files", false},
                                      {"unit_patterns", {{"AP Biology", "Unit ([0-9]+)"}}}});
        cfg.canvas_url = canvas->base();
        cfg.token = "e2e-token";
        cfg.vault = vault.string();
        // A new Settings and Sync are built on every call, so only the vault and data directory
        // carry anything from one sync to the next.
        Sync s(cfg, data);
        // Fixes the clock the sync treats as the present, instead of the real time.
        s.now = now;
        s.ai_base = ai.base();
        s.out = [this](const std::string& l) { lines.push_back(l); };
        s.run();
    }

    std::string read(const fs::path& p) { return test::read_file(p); }

    // Keeps both the write time and the bytes, so a rewrite with identical content still shows up
    // as a changed time.
    struct Seen {
        fs::file_time_type time;
        std::string bytes;
    };
    // Keyed by path relative to the vault. Only regular files are included, so directories are
    // ignored.
    std::map<std::string, Seen> snapshot() {
        std::map<std::string, Seen> out;
        for (auto& e : fs::recursive_directory_iterator(vault))
            if (e.is_regular_file())
                out[fs::relative(e.path(), vault).string()] = {e.last_write_time(), read(e.path())};
        return out;
    }
    // As sent (keys compared as a set, whatever their order).
    std::vector<nlohmann::json> pushes() {
        // Each post body is parsed as JSON, so comparisons ignore the order of keys.
        std::vector<nlohmann::json> out;
        for (const auto& p : push.posts()) out.push_back(p.json());
        return out;
    }
};

TEST_F(ExtrasSync, FirstSyncWritesEveryAfterSyncNoteThenTheSameEveningChangesNothing) {
    sync_at(kSat2100);
    const fs::path osmosis = course / "Canvas Pages" / "AP Biology - Cells and Osmosis.md";
    const fs::path mito = course / "Canvas Pages" / "AP Biology - Mitochondria reading.md";
    // Stops the test early if the page note is missing, printing the sync's output to show why.
    ASSERT_TRUE(fs::exists(osmosis)) << testing::PrintToString(lines);

    // Tasks note: the past essay open, the handed-in worksheet done, dates in New York time.
    EXPECT_EQ(read(vault / "School" / "Canvas Tasks.md"),
              "---\ntype: canvas-tasks\nauto_generated: true\n---\n# Canvas Tasks\n\n"
              "_Rebuilt every sync from Canvas. Tick a box to mark it done; your ticks are kept. Anything submitted "
              "in Canvas is ticked for you._\n\n## Open\n"
              "- [ ] [Essay](" +
                  canvas->base() +
                  "/courses/1/assignments/103) (AP Biology) \U0001F4C5 2024-03-07 <!--a103-->\n"
                  "- [ ] [[AP Biology - Lab report|Lab report]] (AP Biology) \U0001F4C5 2024-03-10 <!--a101-->\n"
                  "- [ ] [[AP Biology - Reading quiz|Reading quiz]] (AP Biology) \U0001F4C5 2024-03-11 <!--a105-->\n"
                  "- [ ] [[AP Biology - Quiz prep|Quiz prep]] (AP Biology) \U0001F4C5 2024-03-12 <!--a102-->\n\n"
                  "## Done recently\n"
                  "- [x] [[AP Biology - Worksheet|Worksheet]] (AP Biology) \U0001F4C5 2024-03-10 <!--a104-->\n");

    // Today's daily note, with Friday's open item carried and the Canvas block.
    const std::string daily = read(vault / "01 Daily" / "2024-03-09.md");
    // Only the text before "## Diary" is compared. Lab report is due Monday 03:30 UTC but lands
    // under "Due tomorrow" for Saturday because 23:30 EDT is still Sunday. Essay is overdue.
    // Worksheet, which was submitted, appears nowhere.
    EXPECT_EQ(
        daily.substr(0, daily.find("## Diary")),
        "---\ntype: diary\nmood: \nhobbies: []\nideas: []\n---\n# 2024-03-09 Saturday\n\n## Top 3 today\n"
        "- [ ] Read ch. 4\n\n## School\n<!-- canvas-auto:start -->\n**Canvas (auto-updated)**\n\n"
        "*Overdue or missing*\n- [Essay](" +
            canvas->base() +
            "/courses/1/assignments/103) · AP Biology · Thu Mar 07, 11:59 PM\n\n"
            "*Due tomorrow*\n- [[AP Biology - Lab report|Lab report]] · AP Biology · Sun Mar 10, 11:30 PM\n\n"
            "*Due later this week*\n- [[AP Biology - Reading quiz|Reading quiz]] · AP Biology · Mon Mar 11, 11:00 PM\n"
            "- [[AP Biology - Quiz prep|Quiz prep]] · AP Biology · Tue Mar 12, 9:00 AM\n\n"
            "*New in Canvas*\n- [[AP Biology - Cells and Osmosis]]\n- [[AP Biology - Mitochondria reading]]\n"
            "- [[AP Biology - Module - Unit 1 Cells]]\n- [[AP Biology - Lab report]]\n- [[AP Biology - Worksheet]]\n- "
            "[[AP Biology - Reading quiz]]\n"
            "- [[AP Biology - Quiz prep]]\n<!-- canvas-auto:end -->\n\n")
        << daily;

    // The week began on Sunday March 3.
    const std::string review = read(vault / "01 Daily/Weekly Reviews/Week of 2024-03-03.md");
    // March 9 falls in the week that starts Sunday March 3. No idea repeated, so the list holds an
    // empty link, and Friday's single mention goes under "Also this week".
    EXPECT_NE(review.find("## Ideas that kept coming back\n- [[ ]]\n\nAlso this week:\n- [[Cell Membrane and "
                          "Transport]]\n\n## New from Canvas this week\n- [[AP Biology - Cells and Osmosis]]\n"),
              std::string::npos)
        << review;

    // Concept link, unit links (module, best guess, none for an assignment about nothing).
    const std::string page = read(osmosis);
    EXPECT_NE(page.find("# Cells and Osmosis\n\n<!-- unit-link:start -->\n**Study guide unit:** [[Bio U1 Cells]]\n"
                        "<!-- unit-link:end -->\n"),
              std::string::npos)
        << page;
    // The page's text matches the concept note "Cell Membrane and Transport", so it is listed as a
    // related idea.
    EXPECT_NE(page.find("\n## Related ideas\n- [[Cell Membrane and Transport]]\n"), std::string::npos) << page;
    EXPECT_NE(read(mito).find("**Study guide unit:** [[Bio U2 Energy]] _(best guess)_"), std::string::npos)
        << read(mito);
    EXPECT_EQ(read(mito).find("## Related ideas"), std::string::npos) << "no note for that concept";
    // The unit note gets a marked block linking back to the Canvas page that belongs to it.
    EXPECT_NE(read(course / "Units/Bio U1 Cells.md")
                  .find("<!-- canvas-links:start -->\n## Teacher's Canvas notes\n- [[AP Biology - Cells and Osmosis]]\n"
                        "<!-- canvas-links:end -->"),
              std::string::npos)
        << read(course / "Units/Bio U1 Cells.md");

    // One summary: the only note with enough material.
    ASSERT_EQ(ai.posts().size(), 1u);
    const json asked = ai.posts()[0].json();
    EXPECT_EQ(asked["title"], "AP Biology - Cells and Osmosis");
    // The request sent for the summary carries the matched concept note names after the page text.
    EXPECT_NE(asked["content"].get<std::string>().find("\n\nConcept notes: Cell Membrane and Transport"),
              std::string::npos);
    EXPECT_NE(page.find("## Summary\n_Written by Claude from this note. Check it against the original._\n\n"
                        "**Overview:** Water crosses membranes by osmosis.\n\nCells swell or shrink with tonicity.\n"),
              std::string::npos)
        << page;
    // The digest heading uses the local sync time, 21:00, and not 02:00 UTC.
    EXPECT_EQ(read(vault / "00 Inbox/Canvas Summaries.md"),
              "# Canvas Summaries\n\n## 2024-03-09 21:00\n### [[AP Biology - Cells and Osmosis]]\n"
              "Water crosses membranes by osmosis.\n\n");

    // Alerts: the first-run note, then what is due on Sunday.
    EXPECT_EQ(
        pushes(),
        (std::vector<nlohmann::json>{
            {{"topic", "lf-e2e"},
             {"title", "Canvas sync set up"},
             {"message", "First sync done: 7 notes added to Obsidian."},
             {"priority", 3}},
            {{"topic", "lf-e2e"}, {"title", "Due tomorrow"}, {"message", "- Lab report (AP Biology)"}, {"priority", 4}},
        }));

    // An hour and a half later (quiet hours): nothing new, nothing due that wasn't sent, and
    // not one file of the vault written again.
    const auto before = snapshot();
    // Clearing the output means lines.back() below comes from the second sync.
    lines.clear();
    sync_at(kSat2230);
    // Still two pushes. The Lab report alert was already sent, and the 22:30 sync adds nothing.
    EXPECT_EQ(pushes().size(), 2u) << pushes().back().dump();
    EXPECT_EQ(ai.posts().size(), 1u);
    const auto after = snapshot();
    // Same file count, same bytes and same write times: the second sync touched no file in the
    // vault.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [path, seen] : before) {
        EXPECT_EQ(after.at(path).bytes, seen.bytes) << path;
        EXPECT_TRUE(after.at(path).time == seen.time) << "rewritten: " << path;
    }
    EXPECT_EQ(lines.back(), "Done. 0 new item(s), 0 updated.");
}

TEST_F(ExtrasSync, NextDayAcrossTheClockChangeCarriesOverAndStartsANewWeek) {
    sync_at(kSat2100);
    // The student ticks the lab report in the tasks note and writes in Saturday's note.
    const fs::path tasks = vault / "School" / "Canvas Tasks.md";
    // The student ticks Lab report by hand, although Canvas still reports it unsubmitted.
    test::write_file(tasks,
                     replace_all(read(tasks), "- [ ] [[AP Biology - Lab report", "- [x] [[AP Biology - Lab report"));
    const fs::path saturday = vault / "01 Daily" / "2024-03-09.md";
    // A second mention of the concept in Saturday's diary. The new week's review is expected to
    // count it as coming back on 2 days.
    test::write_file(saturday,
                     replace_all(read(saturday), "## Diary\n", "## Diary\nMore [[Cell Membrane and Transport]].\n"));

    // 22 hours after the first sync and across the clock change, so the sync's local date is
    // Sunday March 10.
    sync_at(kSun2000);
    const std::string daily = read(vault / "01 Daily" / "2024-03-10.md");
    // "Read ch. 4" is carried again, this time from Saturday's note.
    EXPECT_NE(daily.find("# 2024-03-10 Sunday\n\n## Top 3 today\n- [ ] Read ch. 4\n\n## School\n"), std::string::npos)
        << daily;
    // Lab report moves from "Due tomorrow" to "Due today", and Reading quiz, Monday 23:00 EDT,
    // becomes due tomorrow.
    EXPECT_NE(daily.find("*Due today*\n- [[AP Biology - Lab report|Lab report]] · AP Biology · Sun Mar 10, 11:30 PM\n\n"
                         "*Due tomorrow*\n- [[AP Biology - Reading quiz|Reading quiz]] · AP Biology · Mon Mar 11, "
                         "11:00 PM\n\n*Due later this week*\n- [[AP Biology - Quiz prep|Quiz prep]]"),
              std::string::npos)
        << daily;
    // Yesterday's new notes are still listed today.
    EXPECT_NE(daily.find("*New in Canvas*\n- [[AP Biology - Cells and Osmosis]]"), std::string::npos) << daily;

    EXPECT_NE(read(tasks).find("- [x] [[AP Biology - Lab report|Lab report]]"), std::string::npos)
        << "the tick is kept though Canvas shows it unsubmitted";

    // Sunday March 10 begins a new week, so the sync writes a new review file.
    const std::string review = read(vault / "01 Daily/Weekly Reviews/Week of 2024-03-10.md");
    EXPECT_NE(review.find("## Ideas that kept coming back\n- [[Cell Membrane and Transport]] (2 days)\n"),
              std::string::npos)
        << review;
    // The ticked Lab report is still listed as due. The submitted Worksheet is not.
    EXPECT_NE(review.find("## Due next week\n"
                          "- [[AP Biology - Lab report|Lab report]] · AP Biology · Sun Mar 10\n"
                          "- [[AP Biology - Reading quiz|Reading quiz]] · AP Biology · Mon Mar 11\n"
                          "- [[AP Biology - Quiz prep|Quiz prep]] · AP Biology · Tue Mar 12\n"),
              std::string::npos)
        << review;

    auto all = pushes();
    ASSERT_EQ(all.size(), 3u);
    // Only Reading quiz is pushed. Lab report was alerted on Saturday and is not sent again.
    EXPECT_EQ(all[2], (nlohmann::json{{"topic", "lf-e2e"},
                                      {"title", "Due tomorrow"},
                                      {"message", "- Reading quiz (AP Biology)"},
                                      {"priority", 4}}));
    const std::string state = read(data / "canvas_state.json");
    // Each alert is recorded as id:local due date. 101 is stored with 2024-03-10, the New York
    // date, although its UTC date is March 11.
    EXPECT_NE(state.find(R"("notified_due":["101:2024-03-10","105:2024-03-11"])"), std::string::npos) << state;
}

// A student's messy vault: two courses of the same name share one folder, an assignment title
// of 250 bytes, today's daily note a FIFO, and a line of their own in the tasks note.
TEST_F(ExtrasSync, MessyVaultSyncsAndKeepsTheStudentsText) {
    // A copy of the base routes, edited for this test only.
    json routes = site_routes();
    const std::string long_name = [] {
        std::string n;
        // 125 two-byte sequences give the 250 bytes.
        for (int i = 0; i < 125; ++i) n += "\xC3\x9C";  // 250 bytes
        return n;
    }();
    // Both courses share the name "AP Biology", so their notes share one course folder.
    for (auto& r : routes["routes"])
        if (r["path"] == "/api/v1/courses")
            r["responses"][0]["body"] =
                json::array({{{"id", 1}, {"name", "AP Biology"}}, {{"id", 2}, {"name", "AP Biology"}}});
    // Due at 16:00 UTC, which is Sunday noon EDT (16 − 4). That is before Lab report's 23:30, so
    // its alert line comes first.
    routes["routes"].push_back(
        {{"path", "/api/v1/courses/2/assignments"},
         {"responses", json::array({{{"status", 200},
                                     {"body", json::array({assignment(201, long_name, "2024-03-10T16:00:00Z")})}}})}});
    fs::create_directories(dir / "site2");
    test::write_file(dir / "site2" / "routes.json", routes.dump());
    // Replaces the site made in SetUp with one that serves the edited routes.
    canvas = std::make_unique<test::FakeCanvas>(dir / "site2");
    fs::create_directories(vault / "01 Daily");
    // A FIFO stands at the path of today's daily note. mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo((vault / "01 Daily" / "2024-03-09.md").c_str(), 0600), 0);
    // A tasks note without the generated header, holding one line the student wrote.
    test::write_file(vault / "School" / "Canvas Tasks.md", "# Canvas Tasks\nAsk about the lab\n");

    sync_at(kSat2100);
    // The 7 notes of the single-course run plus the long-titled assignment give 8.
    EXPECT_EQ(lines.back(), "Done. 8 new item(s), 0 updated.") << testing::PrintToString(lines);
    bool skipped = false;
    for (const auto& l : lines)
        skipped = skipped || (starts_with(l, "  (daily note skipped: Couldn't read ") &&
                              l.find("not a regular file") != std::string::npos);
    EXPECT_TRUE(skipped) << testing::PrintToString(lines);
    // symlink_status checks the path itself: the FIFO is left in place and not replaced by a file.
    EXPECT_EQ(fs::symlink_status(vault / "01 Daily" / "2024-03-09.md").type(), fs::file_type::fifo);

    const std::string tasks = read(vault / "School" / "Canvas Tasks.md");
    // The last 31 characters are "\n## My notes\nAsk about the lab\n". The student's line is kept
    // under its own heading at the end of the note.
    EXPECT_EQ(tasks.substr(tasks.size() - 31), "\n## My notes\nAsk about the lab\n") << tasks;
    // The long title's link names the note the sync wrote.
    const std::size_t at = tasks.find("|" + long_name + "]] (AP Biology)");
    ASSERT_NE(at, std::string::npos) << tasks;
    // The link's target runs from the "[[" before the display title up to the "|", and that target
    // may differ from the full title.
    const std::size_t open = tasks.rfind("[[", at);
    const std::string stem = tasks.substr(open + 2, at - open - 2);
    EXPECT_TRUE(fs::is_regular_file(course / "Assignments" / (stem + ".md"))) << stem;
    // The file name must fit 255 bytes, the usual limit for one path component, so the 250-byte
    // title is expected to be shortened.
    EXPECT_LE((stem + ".md").size(), 255u);

    auto all = pushes();
    // The setup message and one "Due tomorrow" push. On Saturday evening both Sunday assignments
    // count as due tomorrow, so they share one message.
    ASSERT_EQ(all.size(), 2u);
    // In order of due time: Sunday noon, then Sunday night.
    EXPECT_EQ(all[1]["message"], "- " + long_name + " (AP Biology)\n- Lab report (AP Biology)");
}

}  // namespace
}  // namespace lf::canvas
