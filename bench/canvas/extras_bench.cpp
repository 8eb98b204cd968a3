// What the after-sync extras cost an unchanged sync. A generated school year (8 courses x 150
// items by default) is synced once by `LumenfoldEngine canvas` against the fake Canvas site
// into a vault that also holds the student's own notes (2,000 by default: study-guide unit
// notes, concept notes, lecture notes, daily notes). Then unchanged runs alternate with the
// extras off and on (concept links, unit matching with its TF-IDF guesses, tasks note, daily
// note, weekly review); each run's wall time is taken, and the median of each kind reported
// with the extras' share. An unchanged run must write no file. In the same process the
// extras are then timed alone over the whole vault (`link_concepts` over every Canvas note, as
// --link-existing does, and `match_units`).
//   extras_bench [courses] [items per course] [student notes] [runs of each kind]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config.hpp"
#include "extras.hpp"
#include "fake_canvas.hpp"
#include "process.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Each unit of a course has its own words, so pages about it can be guessed.
const std::vector<std::vector<std::string>> kUnitWords = {
    {"membrane", "osmosis", "diffusion", "transport", "tonicity"},
    {"glycolysis", "respiration", "mitochondria", "fermentation", "energy"},
    {"mitosis", "cytokinesis", "chromosome", "checkpoint", "spindle"},
    {"enzyme", "substrate", "catalyst", "activation", "inhibitor"},
    {"homeostasis", "feedback", "thermoregulation", "insulin", "glucose"},
    {"ecosystem", "predator", "producer", "consumer", "biomass"},
    {"genetics", "allele", "dominant", "recessive", "punnett"},
    {"evolution", "selection", "adaptation", "species", "fossil"},
};

// Adds the given days and hours to the current clock and formats the result as a UTC ISO 8601
// timestamp ending in Z. Negative days give past times, so iso_days(-3) is three days before the
// run. The fixture's dates therefore move with the day the bench runs. They always sit at the same
// distance from "now".
std::string iso_days(int days, int hours = 0) {
    std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400 + hours * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Builds 12 space-separated words by cycling through the unit's five words, starting at index
// salt. The unit wraps at eight, so unit 9 uses unit 1's list. Unit 1 with salt 3 starts
// "fermentation energy glycolysis …". The text always ends with a trailing space.
std::string words_of(int unit, int salt) {
    const auto& w = kUnitWords[static_cast<std::size_t>(unit) % kUnitWords.size()];
    std::string out;
    for (int k = 0; k < 12; ++k) out += w[static_cast<std::size_t>(k + salt) % w.size()] + " ";
    return out;
}

// The same name is used for the site's course list and for the student's note folders, so both
// refer to a course alike.
std::string course_name(int c) { return "Course " + std::to_string(c) + " - Period " + std::to_string(c); }

// Per course: 40% pages (a third of them in modules named by unit), 20% files, 20%
// assignments, 10% announcements, 10% calendar events.
void generate_site(const fs::path& dir, int courses, int items) {
    // Collects every route of the fake site. Each route has a path, a single response body and,
    // when given, a query to match. All routes are written at the end as routes.json.
    json routes = json::array();
    // A null query leaves the "query" key out of the route entirely.
    auto route = [&](const std::string& path, json body, json query = nullptr) {
        json r = {{"path", path}, {"responses", json::array({{{"body", std::move(body)}}})}};
        if (!query.is_null()) r["query"] = query;
        routes.push_back(std::move(r));
    };
    json course_list = json::array();
    for (int c = 1; c <= courses; ++c) {
        const std::string cp = "/api/v1/courses/" + std::to_string(c);
        course_list.push_back({{"id", c}, {"name", course_name(c)}});
        // The events count takes the remainder, so the five counts always add up to items even
        // when the tenths truncate. For 150 items the split is 60/30/30/15/15. For 7 items it is
        // 2/1/1/0/3.
        const int pages = items * 4 / 10, files = items * 2 / 10, assignments = items * 2 / 10, topics = items / 10,
                  events = items - pages - files - assignments - topics;
        // Pages go into one of the first two lists by p % 2. Only two modules are built below.
        json page_list = json::array(), module_items[3] = {json::array(), json::array(), json::array()};
        for (int p = 0; p < pages; ++p) {
            const std::string slug = "page-" + std::to_string(p);
            // Pages cycle through the eight word sets, so page 9 shares unit 1's words with page
            // 1.
            const int unit = p % 8;
            std::string body;
            // Each page body is six paragraphs, each with a different salt, so the paragraphs
            // differ while staying on one unit's words.
            for (int k = 0; k < 6; ++k)
                body += "<p>Reading " + std::to_string(p) + ": " + words_of(unit, k) +
                        (p % 5 == 0 ? " osmosis and enzyme activity" : "") + "</p>";
            page_list.push_back({{"url", slug}, {"title", "Page " + std::to_string(p)}});
            route(cp + "/pages/" + slug, {{"url", slug},
                                          {"title", "Page " + std::to_string(p)},
                                          {"body", body},
                                          {"html_url", "{base}/courses/" + std::to_string(c) + "/pages/" + slug},
                                          {"updated_at", iso_days(-(p % 90))}});
            // Only every third page (p = 0, 3, 6, …) is placed in a module, alternating by parity.
            // Page 0 goes to module 0, page 3 to module 1 and page 6 to module 0. Module item ids
            // are c * 10000 + p.
            if (p % 3 == 0)
                module_items[p % 2].push_back({{"id", c * 10000 + p},
                                               {"type", "Page"},
                                               {"title", "Page " + std::to_string(p)},
                                               {"page_url", slug},
                                               {"indent", 0}});
        }
        // The page list is served only for a request that asks for sorting by title.
        route(cp + "/pages", page_list, {{"sort", "title"}});
        route(cp + "/front_page", {{"url", "page-0"}, {"title", "Page 0"}});
        route(cp, {{"id", c}, {"syllabus_body", "<h2>Syllabus</h2><p>Grading.</p>"}}, {{"include[]", "syllabus_body"}});
        route(cp + "/folders", json::array({{{"id", c * 100}, {"full_name", "course files"}}}));
        json course_files = json::array();
        for (int f = 0; f < files; ++f) {
            // File ids are c * 100000 + f. They stay distinct across courses while a course has
            // fewer than 100,000 files.
            const int id = c * 100000 + f;
            course_files.push_back({{"id", id},
                                    {"folder_id", c * 100},
                                    {"display_name", "Handout " + std::to_string(f) + ".pdf"},
                                    {"size", 64},
                                    {"content-type", "application/pdf"},
                                    {"updated_at", iso_days(-(f % 30))},
                                    {"url", "{base}/files/" + std::to_string(id) + "/download"},
                                    {"locked_for_user", false},
                                    {"hidden", false}});
            // Every file gets its own download route. Its short PDF-like body includes the id, so
            // no two files have the same bytes.
            routes.push_back({{"path", "/files/" + std::to_string(id) + "/download"},
                              {"responses", json::array({{{"body", "%PDF-1.4 " + std::to_string(id) + "\n"},
                                                          {"content_type", "application/pdf"}}})}});
        }
        route(cp + "/files", course_files);
        // The same file list is also served under the course's single folder (id c * 100).
        route("/api/v1/folders/" + std::to_string(c * 100) + "/files", course_files);
        json modules = json::array();
        for (int m = 0; m < 2; ++m)
            modules.push_back({{"id", c * 10 + m},
                               {"name", "Unit " + std::to_string(m + 1) + ": Readings"},
                               {"position", m + 1},
                               {"items", module_items[m]}});
        route(cp + "/modules", modules, {{"include[]", "items"}});
        json list = json::array();
        // Due dates run from assignments / 2 days before now to just under that many days after,
        // always plus 12 hours. With 30 assignments, a = 0 is due 15 days ago and a = 29 in 14
        // days. Every third assignment (a % 3 == 0) is marked submitted.
        for (int a = 0; a < assignments; ++a)
            list.push_back({{"id", c * 1000 + a},
                            {"name", "Assignment " + std::to_string(a)},
                            {"due_at", iso_days(a - assignments / 2, 12)},
                            {"html_url", "{base}/a/" + std::to_string(a)},
                            {"description", "<p>" + words_of(a % 8, a) + "</p>"},
                            {"points_possible", 10},
                            {"submission", {{"workflow_state", a % 3 ? "unsubmitted" : "submitted"}}}});
        route(cp + "/assignments", list, {{"include[]", "submission"}});
        // The list is reused for the next item kind, so it must be emptied first.
        list = json::array();
        for (int t = 0; t < topics; ++t)
            list.push_back({{"id", c * 1000 + t},
                            {"title", "News " + std::to_string(t)},
                            {"posted_at", iso_days(-t)},
                            {"html_url", "{base}/t/" + std::to_string(t)},
                            {"message", "<p>Reminder about " + words_of(t % 8, t) + "</p>"}});
        route(cp + "/discussion_topics", list, {{"only_announcements", "true"}});
        list = json::array();
        // Events start 20 days before now and are spaced three days apart.
        for (int e = 0; e < events; ++e)
            list.push_back({{"title", "Event " + std::to_string(e)},
                            {"start_at", iso_days(e * 3 - 20)},
                            {"html_url", "{base}/e/" + std::to_string(e)},
                            {"description", "<p>Room 12</p>"}});
        // All courses share the calendar path. Each route is told apart only by its context_codes
        // query, course_<c>.
        route("/api/v1/calendar_events", list, {{"context_codes[]", "course_" + std::to_string(c)}, {"type", "event"}});
    }
    route("/api/v1/courses", course_list, {{"enrollment_state", "active"}});
    // The whole fixture is written once here. The fake site is started from this folder
    // afterwards.
    std::ofstream(dir / "routes.json") << json{{"routes", routes}}.dump();
}

// Creates any missing parent folders, then writes the note, replacing an existing file of the same
// path.
void note(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// The student's notes: 8 unit notes per course, the concept notes, then lecture notes in the
// course folders and daily notes until `total`.
void student_notes(const fs::path& vault, int courses, int total) {
    // The unit notes are written no matter what total is. With 8 courses there are always 64 of
    // them, even if total is smaller. Only the later kinds stop at total.
    int made = 0;
    for (int c = 1; c <= courses; ++c)
        for (int u = 0; u < 8; ++u, ++made)
            note(vault / "School" / course_name(c) / "Units" /
                     ("C" + std::to_string(c) + " U" + std::to_string(u + 1) + " Study guide.md"),
                 "# Unit " + std::to_string(u + 1) + "\n\n" + words_of(u, 0) + "\n" + words_of(u, 3) +
                     "\n\n## Related ideas\n- [[ ]]\n");
    for (const auto& idea : lf::canvas::concept_table())
        if (made < total) note(vault / "05 Life/School Ideas" / (std::string(idea.name) + ".md"), "# idea\n"), ++made;
    for (int i = 0; made < total; ++i, ++made) {
        // Every tenth filler note (i % 10 == 9) is a daily note, and the rest are lecture notes.
        // The month is 1 + i / 280 % 12, so i = 9 falls in month 1 and i = 289 in month 2. File
        // names include i, so they never collide.
        if (i % 10 == 9) {
            note(vault / "01 Daily" / ("2023-" + std::to_string(1 + i / 280 % 12) + "-" + std::to_string(i) + ".md"),
                 "## Top 3 today\n- [ ] read\n## Diary\n[[Homeostasis]] today\n");
        } else {
            // Lecture notes are spread round-robin over the course folders.
            const int c = 1 + i % courses;
            note(vault / "School" / course_name(c) / "Lecture notes" / ("Lecture " + std::to_string(i) + ".md"),
                 "---\ntype: lecture\n---\n# Lecture " + std::to_string(i) + "\n\n" + words_of(i % 8, i) + "\n");
        }
    }
}

// Maps every regular file under root to its last write time. Comparing two snapshots shows which
// files a run created or touched.
std::map<std::string, fs::file_time_type> snapshot(const fs::path& root) {
    std::map<std::string, fs::file_time_type> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[e.path().string()] = e.last_write_time();
    return out;
}

// Takes the vector by value so it can sort it. For an even count it returns the upper middle
// value, so {1, 2, 3, 4} gives 3. An empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments that are not numbers parse as 0 through atoi. The run count is raised to at least
    // 1.
    const int courses = argc > 1 ? std::atoi(argv[1]) : 8, items = argc > 2 ? std::atoi(argv[2]) : 150,
              own = argc > 3 ? std::atoi(argv[3]) : 2000, reps = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    // The process id keeps concurrent benches from sharing a folder.
    const fs::path root = fs::temp_directory_path() / ("lf-extras-bench-" + std::to_string(::getpid()));
    const fs::path site = root / "site", vault = root / "Vault", home = root / "home",
                   data = home / "lumenfold/engine-data";
    fs::create_directories(site);
    fs::create_directories(data);
    generate_site(site, courses, items);
    student_notes(vault, courses, own);
    // Serves the routes written above. Its base() address goes into the engine's config.
    lf::test::FakeCanvas canvas(site);

    // Rewrites the config before each run. All five extras are switched on or off together, and no
    // unit patterns are given.
    auto configure = [&](bool extras) {
        json cfg = {{"canvas_url", canvas.base()},    {"token", "bench-token"},       {"vault", vault.string()},
                    {"max_files_per_run", 100000},    {"daily_note", extras},         {"weekly_review", extras},
                    {"tasks_note", extras},           {"auto_link_concepts", extras}, {"match_study_units", extras},
                    {"unit_patterns", json::object()}};
        std::ofstream(data / "canvas_config.json") << cfg.dump(2);
    };
    lf::RunOptions options;
    // HOME, LUMENFOLD_HOME and XDG_CONFIG_HOME all point into the temporary tree, and TZ is fixed
    // to UTC for the child engine.
    options.env = lf::Environment{{"HOME", home.string()},
                                  {"LUMENFOLD_HOME", (home / "lumenfold").string()},
                                  {"XDG_CONFIG_HOME", (home / ".config").string()},
                                  {"TZ", "UTC"},
                                  {"PATH", "/usr/bin:/bin"}};
    options.timeout = std::chrono::minutes(15);
    // Times the whole child process, start-up included. Any failure ends the bench at once with
    // exit status 1 and prints the child's output.
    auto run = [&](bool extras) -> double {
        configure(extras);
        auto t0 = std::chrono::steady_clock::now();
        auto r = lf::run_process({LF_ENGINE_PATH, "canvas"}, options);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r || r->exit_code != 0) {
            std::fprintf(stderr, "run failed: %s\n", r ? (r->out + r->err).c_str() : r.error().c_str());
            std::exit(1);
        }
        return secs;
    };

    std::printf("fixture: %d courses x %d items, %d of the student's own notes\n", courses, items, own);
    // The first run fills the vault from the site. It is reported but kept out of both medians, so
    // the later runs find nothing new.
    std::printf("first run (extras on): %.2f s\n", run(true));
    int status = 0;
    std::vector<double> off, on;
    long written = 0;
    // Off and on runs alternate within each repetition, so drift in the machine affects both kinds
    // alike. Only the on run is bracketed by snapshots.
    for (int i = 0; i < reps; ++i) {
        off.push_back(run(false));
        auto before = snapshot(vault);
        on.push_back(run(true));
        auto after = snapshot(vault);
        for (auto& [p, t] : after)
            if (!before.count(p) || before[p] != t) {
                ++written;
                std::printf("  written by an unchanged run: %s\n", p.c_str());
            }
    }
    // The extras' share is the on median's excess over the off median. For example, 2.0 s off and
    // 2.5 s on gives +25 %. The share is 0 if the off median is 0.
    const double m_off = median(off), m_on = median(on), share = m_off > 0 ? (m_on - m_off) / m_off * 100 : 0;
    std::printf("unchanged run, extras off: median %.3f s of %d\n", m_off, reps);
    std::printf("unchanged run, extras on:  median %.3f s of %d (+%.1f %%; goal under 30 %%)\n", m_on, reps, share);
    std::printf("files written by the unchanged runs with extras: %ld (goal 0)\n", written);
    // The exit status is 1 if any file was written or the extras add 30 % or more.
    if (written || share >= 30) status = 1;

    // The extras alone, in this process, over the whole vault.
    setenv("TZ", "UTC", 1);
    // Reads back the config last written by configure, which has the extras on.
    lf::canvas::Settings cfg = lf::canvas::load_config(data);
    lf::canvas::Sync s(cfg, data);
    // Discards the sync's progress output, so printing does not count in the timings.
    s.out = [](const std::string&) {};
    auto t0 = std::chrono::steady_clock::now();
    const auto notes = lf::canvas::term_notes(s);
    auto t1 = std::chrono::steady_clock::now();
    // Links concepts over every listed note rather than only the changed ones. The returned count
    // is printed as "linked now".
    const int linked = lf::canvas::link_concepts(s, notes);
    auto t2 = std::chrono::steady_clock::now();
    lf::canvas::match_units(s);
    auto t3 = std::chrono::steady_clock::now();
    // Gives the time between two steady_clock points in milliseconds as a double.
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf(
        "in process: %zu notes under the term folder listed in %.1f ms; concept links over all of them %.1f ms "
        "(%d linked now); unit matching with guesses %.1f ms\n",
        notes.size(), ms(t0, t1), ms(t1, t2), linked, ms(t2, t3));

    // The error_code overload keeps a failed cleanup from throwing; the status stays as computed.
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
