// Syncs a generated school year (8 courses x 150 items) with `LumenfoldEngine canvas` against
// the fake Canvas site, twice per latency: the first run writes everything, the second must
// find nothing new. The site answers each request after the given latency (the school's
// distance). Reports each run's wall time, its API requests and downloads, and what the
// second run downloaded or wrote (it must be nothing).
//   canvas_sync_bench [courses] [items per course] [latencies in ms, comma-separated: 0,150]
// LF_BENCH_ENGINE=<path> runs another engine build (an older one, to compare) instead.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fake_canvas.hpp"
#include "process.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An ISO-8601 UTC timestamp offset from now, e.g. days = 2, hours = 12 gives 60 hours ahead; days
// is widened to time_t before scaling.
std::string iso_days(int days, int hours = 0) {
    std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400 + hours * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

struct Generated {
    // Starts at 1 for the course list request; generate adds each course's share.
    long minimum_requests = 1;  // the course list
    long files = 0;
};

// Per course: 40% pages, 20% files (in 4 folders), 20% assignments, 10% announcements, 10%
// calendar events; three modules list the pages and files.
Generated generate(const fs::path& dir, int courses, int items) {
    Generated g;
    json routes = json::array();
    // Each route is a path with a single canned response body and, when given, a query it must
    // match.
    auto route = [&](const std::string& path, json body, json query = nullptr) {
        json r = {{"path", path}, {"responses", json::array({{{"body", std::move(body)}}})}};
        if (!query.is_null()) r["query"] = query;
        routes.push_back(std::move(r));
    };
    const std::string paragraph =
        "<p>Cells are the basic unit of life. <strong>Organelles</strong> carry out <em>specific</em> jobs, "
        "see <a href=\"/courses/1/pages/intro\">the intro</a>.</p><ul><li>Nucleus</li><li>Ribosome</li></ul>";
    json course_list = json::array();
    for (int c = 1; c <= courses; ++c) {
        const std::string cp = "/api/v1/courses/" + std::to_string(c);
        course_list.push_back({{"id", c}, {"name", "Course " + std::to_string(c) + " - Period " + std::to_string(c)}});
        // Events take whatever rounding leaves: 150 items give 60 pages, 30 files, 30 assignments,
        // 15 topics and 15 events; 7 items give 2, 1, 1, 0 and 3.
        const int pages = items * 4 / 10, files = items * 2 / 10, assignments = items * 2 / 10, topics = items / 10,
                  events = items - pages - files - assignments - topics;
        json page_list = json::array(), module_items[3] = {json::array(), json::array(), json::array()};
        for (int p = 0; p < pages; ++p) {
            const std::string slug = "page-" + std::to_string(p);
            page_list.push_back(
                {{"url", slug}, {"title", "Page " + std::to_string(p)}, {"updated_at", iso_days(-p % 90)}});
            std::string body;
            for (int k = 0; k < 6; ++k) body += paragraph;
            route(cp + "/pages/" + slug, {{"url", slug},
                                          {"title", "Page " + std::to_string(p)},
                                          {"body", body},
                                          {"html_url", "{base}/courses/" + std::to_string(c) + "/pages/" + slug},
                                          {"updated_at", iso_days(-p % 90)}});
            // Page module items use ids c*10000 + p and file items c*10000 + 5000 + f, which stay
            // apart while a course has fewer than 5000 pages.
            module_items[p % 3].push_back({{"id", c * 10000 + p},
                                           {"type", "Page"},
                                           {"title", "Page " + std::to_string(p)},
                                           {"page_url", slug},
                                           {"indent", p % 2}});
        }
        route(cp + "/pages", page_list, {{"sort", "title"}});
        route(cp + "/front_page", {{"url", "page-0"}, {"title", "Page 0"}});
        route(cp, {{"id", c}, {"syllabus_body", "<h2>Syllabus</h2>" + paragraph}}, {{"include[]", "syllabus_body"}});
        json folders = json::array();
        for (int f = 0; f < 4; ++f)
            folders.push_back({{"id", c * 100 + f},
                               {"full_name", f == 0 ? "course files" : "course files/Unit " + std::to_string(f)}});
        route(cp + "/folders", folders);
        json by_folder[4] = {json::array(), json::array(), json::array(), json::array()};
        json course_files = json::array();
        for (int f = 0; f < files; ++f) {
            // File ids are c*100000 + f and files go round the four folders by f % 4.
            const int id = c * 100000 + f, folder = f % 4;
            json rec = {{"id", id},
                        {"folder_id", c * 100 + folder},
                        {"display_name", "Handout " + std::to_string(f) + ".pdf"},
                        {"size", 2048},
                        {"content-type", "application/pdf"},
                        {"updated_at", iso_days(-f % 30)},
                        {"url", "{base}/files/" + std::to_string(id) + "/download"},
                        {"locked_for_user", false},
                        {"hidden", false}};
            by_folder[folder].push_back(rec);
            // Only even-numbered files are in the course file list, while every file is in its
            // folder's list.
            if (f % 2 == 0) course_files.push_back(rec);
            // Download routes sit under /files/ rather than /api/v1, the prefix main uses to count
            // downloads apart from API requests.
            routes.push_back({{"path", "/files/" + std::to_string(id) + "/download"},
                              {"responses", json::array({{{"body", "%PDF-1.4 handout " + std::to_string(id) + "\n"},
                                                          {"content_type", "application/pdf"}}})}});
            module_items[f % 3].push_back({{"id", c * 10000 + 5000 + f},
                                           {"type", "File"},
                                           {"title", "Handout"},
                                           {"content_id", id},
                                           {"indent", 1}});
        }
        route(cp + "/files", course_files);
        for (int f = 0; f < 4; ++f) route("/api/v1/folders/" + std::to_string(c * 100 + f) + "/files", by_folder[f]);
        json modules = json::array();
        for (int m = 0; m < 3; ++m)
            modules.push_back({{"id", c * 10 + m},
                               {"name", "Unit " + std::to_string(m + 1)},
                               {"position", m + 1},
                               {"items", module_items[m]}});
        route(cp + "/modules", modules, {{"include[]", "items"}});
        // Due dates half a day off the hour the site is made, so no run meets one exactly.
        json list = json::array();
        // a - assignments/2 puts half the due dates before today and half after; with 30
        // assignments they run from 15 days ago to 14 days ahead.
        for (int a = 0; a < assignments; ++a)
            list.push_back({{"id", c * 1000 + a},
                            {"name", "Assignment " + std::to_string(a)},
                            {"due_at", iso_days(a - assignments / 2, 12)},
                            {"html_url", "{base}/a/" + std::to_string(a)},
                            {"description", paragraph},
                            {"points_possible", 10},
                            {"submission", {{"workflow_state", "unsubmitted"}}}});
        route(cp + "/assignments", list, {{"include[]", "submission"}});
        list = json::array();
        for (int t = 0; t < topics; ++t)
            list.push_back({{"id", c * 1000 + t},
                            {"title", "News " + std::to_string(t)},
                            {"posted_at", iso_days(-t)},
                            {"html_url", "{base}/t/" + std::to_string(t)},
                            {"message", paragraph}});
        route(cp + "/discussion_topics", list, {{"only_announcements", "true"}});
        list = json::array();
        for (int e = 0; e < events; ++e)
            list.push_back({{"title", "Event " + std::to_string(e)},
                            {"start_at", iso_days(e * 3 - 20)},
                            {"html_url", "{base}/e/" + std::to_string(e)},
                            {"description", "<p>Room 12</p>"}});
        // Every course shares this path; the context_codes[] query is what tells the courses'
        // routes apart.
        route("/api/v1/calendar_events", list, {{"context_codes[]", "course_" + std::to_string(c)}, {"type", "event"}});
        // module list, page list, each page, front page, syllabus, folders, course files, each
        // folder's files, two calendar lists, assignments, announcements
        g.minimum_requests += 1 + 1 + pages + 1 + 1 + 1 + 1 + 4 + 2 + 1 + 1;
        g.files += files;
    }
    route("/api/v1/courses", course_list, {{"enrollment_state", "active"}});
    std::ofstream(dir / "routes.json") << json{{"routes", routes}}.dump();
    return g;
}

// Maps each regular file's path to its modification time; comparing two snapshots shows files
// created or rewritten in between.
std::map<std::string, fs::file_time_type> snapshot(const fs::path& root) {
    std::map<std::string, fs::file_time_type> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[e.path().string()] = e.last_write_time();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int courses = argc > 1 ? std::atoi(argv[1]) : 8, items = argc > 2 ? std::atoi(argv[2]) : 150;
    std::vector<int> latencies;
    {
        std::string list = argc > 3 ? argv[3] : "0,150";
        // Going up to list.size() takes the last piece after the final comma, and empty pieces are
        // skipped: "0,,150" gives 0 and 150.
        for (std::size_t at = 0; at <= list.size();) {
            std::size_t comma = list.find(',', at);
            if (comma == std::string::npos) comma = list.size();
            if (comma > at) latencies.push_back(std::atoi(list.substr(at, comma - at).c_str()));
            at = comma + 1;
        }
    }
    // LF_BENCH_ENGINE names another engine build to measure against the same site.
    const char* other = std::getenv("LF_BENCH_ENGINE");
    // An empty LF_BENCH_ENGINE falls back to the built engine just as an unset one does.
    const std::string engine = other && *other ? other : LF_ENGINE_PATH;
    const fs::path root = fs::temp_directory_path() / ("lf-canvas-bench-" + std::to_string(::getpid()));
    const fs::path site = root / "site";
    fs::create_directories(site);
    Generated g = generate(site, courses, items);
    std::printf("fixture: %d courses x %d items (%ld files); fewest API requests of a full fetch %ld\n", courses, items,
                g.files, g.minimum_requests);
    int status = 0;
    for (int latency : latencies) {
        // Each latency gets its own vault and home, so its first run starts with nothing written.
        const fs::path run_root = root / ("at-" + std::to_string(latency));
        const fs::path vault = run_root / "Vault", home = run_root / "home", data = home / "lumenfold/engine-data";
        fs::create_directories(vault);
        fs::create_directories(data);
        lf::test::FakeCanvas canvas(site);
        canvas.set_latency(std::chrono::milliseconds(latency));
        // max_files_per_run is set far above any generated file count, and the daily, weekly and
        // task notes are off, so the vault holds only course content.
        std::ofstream(data / "canvas_config.json") << json{
            {"canvas_url", canvas.base()}, {"token", "bench-token"}, {"vault", vault.string()},
            {"max_files_per_run", 100000}, {"daily_note", false},    {"weekly_review", false},
            {"tasks_note", false}}.dump(2);
        lf::RunOptions options;
        // The environment is replaced outright: TZ is UTC like the generated timestamps, and PATH
        // holds only the system directories.
        options.env = lf::Environment{{"HOME", home.string()},
                                      {"LUMENFOLD_HOME", (home / "lumenfold").string()},
                                      {"XDG_CONFIG_HOME", (home / ".config").string()},
                                      {"TZ", "UTC"},
                                      {"PATH", "/usr/bin:/bin"}};
        options.timeout = std::chrono::minutes(15);
        std::map<std::string, fs::file_time_type> before;
        for (int run = 1; run <= 2; ++run) {
            // Only requests logged after this point are counted for the run.
            const std::size_t requests_before = canvas.requests().size();
            // Taken just before the second run, so anything that run writes shows up as a changed
            // time or a new path.
            if (run == 2) before = snapshot(vault);
            auto t0 = std::chrono::steady_clock::now();
            auto r = lf::run_process({engine, "canvas"}, options);
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!r || r->exit_code != 0) {
                std::fprintf(stderr, "run %d failed: %s\n", run, r ? (r->out + r->err).c_str() : r.error().c_str());
                return 1;
            }
            long api = 0, downloads = 0;
            auto reqs = canvas.requests();
            for (std::size_t i = requests_before; i < reqs.size(); ++i)
                (reqs[i].path.rfind("/files/", 0) == 0 ? downloads : api)++;
            // Searching from size() - 2 skips the output's closing newline, so this is its last
            // line with that newline kept, which ends the printf line.
            std::string last = r->out.substr(r->out.rfind('\n', r->out.size() - 2) + 1);
            std::printf("latency %d ms, %s run: %.2f s, %ld API requests, %ld downloads, at most %d at once; %s",
                        latency, run == 1 ? "first" : "unchanged", secs, api, downloads, canvas.most_at_once(),
                        last.c_str());
            if (run == 2) {
                long written = 0;
                auto after = snapshot(vault);
                for (auto& [p, t] : after)
                    if (!before.count(p) || before[p] != t) ++written;
                std::printf("latency %d ms, unchanged run wrote %ld files and downloaded %ld\n", latency, written,
                            downloads);
                // Any write or download in the unchanged run makes the exit status 1, while the
                // remaining latencies still run.
                if (written || downloads) status = 1;
            }
        }
    }
    std::error_code ec;
    // Removal errors are ignored; a failed run returns before this and leaves the directory
    // behind.
    fs::remove_all(root, ec);
    return status;
}
