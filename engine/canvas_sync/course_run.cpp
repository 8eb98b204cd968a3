// One course's content in order, the after-sync extras, and the read-only scan.
#include <ctime>
#include <set>

#include "course.hpp"
#include "course_reads.hpp"
#include "course_text.hpp"
#include "files.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

// Sends the line to the output callback only when one is set; with no callback, the scan report
// and the skip messages are silently dropped.
void print(Sync& s, const std::string& line) {
    if (s.out) s.out(line);
}

}  // namespace

// A function-local static built from default_extras() on the first call; every later call returns
// that same object, so changes made through the returned reference last for all later runs.
AfterSyncExtras& after_sync_extras() {
    static AfterSyncExtras extras = default_extras();
    return extras;
}

// Any std::exception from the operation becomes one printed "(label skipped: ...)" line, so a
// failing extra does not stop the ones after it; other thrown types still propagate.
void safe(Sync& s, const std::string& label, const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& e) {
        print(s, "  (" + label + " skipped: " + e.what() + ")");
    }
}

void run_after_sync_extras(Sync& s) {
    const AfterSyncExtras& extras = after_sync_extras();
    // Runs a step only when its function is set and its configuration switch is on.
    auto extra = [&](const char* label, const std::function<void(Sync&)>& fn, bool on) {
        if (fn && on) safe(s, label, [&] { fn(s); });
    };
    // These rebuild from every course's assignments: with a course left out they would drop
    // its work, so they wait for a sync that reached every course.
    const bool every_course = s.throttled_courses == 0 && s.failed_courses == 0;
    // Same checks as extra, plus every_course; when a course was throttled or failed, the reason
    // for skipping is printed in place of running the step.
    auto whole_run_extra = [&](const char* label, const std::function<void(Sync&)>& fn, bool on) {
        if (!fn || !on) return;
        if (every_course) safe(s, label, [&] { fn(s); });
        else
            print(s, std::string("  (") + label +
                         " skipped: a course was left out of this sync; it is rebuilt on the next one)");
    };
    // Order matters only as far as later steps read what earlier ones wrote; alerts run last and
    // have no configuration switch, only the need for a function.
    extra("concept links", extras.concept_links, s.cfg.auto_link_concepts);
    extra("unit matching", extras.unit_matching, s.cfg.match_study_units);
    whole_run_extra("tasks note", extras.tasks_note, s.cfg.tasks_note);
    whole_run_extra("daily note", extras.daily_note, s.cfg.daily_note);
    whole_run_extra("weekly review", extras.weekly_review, s.cfg.weekly_review);
    extra("alerts", extras.alerts, true);
}

// Runs only with the summarize option on and a function set; there is no safe wrapper here, so its
// exceptions reach the caller.
void run_summaries(Sync& s) {
    const AfterSyncExtras& extras = after_sync_extras();
    if (s.cfg.summarize && extras.summarize) extras.summarize(s);
}

void Sync::course_content(const json& c, const fs::path& cdir, const std::string& tag) {
    // Everything is read first, several requests at once; a course Canvas keeps refusing
    // (throttled, or broken) leaves no note written from half of its content.
    struct Forget {
        // The destructor drops the prefetched responses whether course_content returns or throws,
        // so one course's cached reads never answer another course's requests.
        Canvas& cv;
        ~Forget() { cv.drop_prefetched(); }
    } forget{cv};
    // Must come first: it throws before any note is written, and the sync steps below are answered
    // from what it fetched.
    read_course(*this, c);
    auto modules = module_items(*this, c);
    // All modules' items are flattened into one array in module order, which the pages and files
    // steps search for the items they handle.
    json items = json::array();
    for (const auto& m : modules)
        for (const auto& it : m.items) items.push_back(it);
    // The page note names are needed by the module lines, so pages are synced before modules.
    auto page_names = sync_pages(*this, c, cdir, tag, items);
    sync_syllabus(*this, c, cdir, tag);
    // deferred is a running count on the sync; comparing it after sync_files with this snapshot
    // shows whether this course's files deferred anything.
    const int deferred_before = deferred;
    auto file_names = sync_files(*this, c, cdir, tag, items);
    // A module note links its files; it waits until all of them are in place.
    if (deferred == deferred_before) sync_modules(*this, c, cdir, tag, modules, page_names, file_names);
    sync_calendar(*this, c, cdir, tag);
    sync_assignments(*this, c, cdir, tag);
    sync_announcements(*this, c, cdir, tag);
}

// Reads through the client directly, with no read_course prefetch, and prints counts and a few
// names per course without writing anything.
void Sync::scan() {
    print(*this, "Scanning your courses (nothing is written)...");
    print(*this, "");
    // Folder tags named as string values in course_map; non-string values are ignored. A course is
    // shown as mapped when its tag is among them.
    std::set<std::string> mapped;
    for (const auto& [k, v] : cfg.course_map.items())
        if (v.is_string()) mapped.insert(v.get<std::string>());
    // The event window runs from 30 days before now to 200 days after it, at 86400 seconds a day.
    const std::time_t back = now - 30 * 86400, ahead = now + 200 * 86400;
    for (const auto& c : courses()) {
        const std::string name = string_member(c, "name"), cp = course_path(c);
        auto [cdir, tag] = folder_for(name);
        print(*this, "=== " + name + "  [" +
                         (mapped.count(tag) ? "mapped" : "not in course_map, uses the course name") + ": " + tag + "]");
        std::vector<std::string> titles;
        json pages = cv.all(cp + "/pages", {{"sort", "title"}});
        // Every page is counted, but only the first six titles are listed, in the title order
        // requested from the list.
        for (const auto& p : pages)
            if (titles.size() < 6) titles.push_back(string_member(p, "title"));
        print(*this, "  Pages: " + std::to_string(pages.size()) + " " + quoted_list(titles));
        print(*this, std::string("  Front page: ") + (cv.one(cp + "/front_page") ? "yes" : "no"));
        auto course = cv.one(cp, {{"include[]", "syllabus_body"}});
        // A missing course record gives an empty syllabus; a non-empty one is measured in
        // characters, not bytes.
        const std::string syllabus = course ? string_member(*course, "syllabus_body") : "";
        print(*this, "  Syllabus: " + (trim(syllabus).empty() ? std::string("empty")
                                                              : std::to_string(char_count(syllabus)) + " chars"));
        auto modules = module_items(*this, c);
        std::vector<std::pair<std::string, int>> counts;
        std::vector<std::string> module_names;
        for (const auto& m : modules) {
            // Only the first four module names are listed, while the items of every module are
            // counted.
            if (module_names.size() < 4) module_names.push_back(string_member(m.module, "name"));
            for (const auto& it : m.items) {
                const std::string type = string_member(it, "type");
                // A linear search keeps the types in the order they were first met, which is the
                // order type_counts prints.
                auto found = std::find_if(counts.begin(), counts.end(), [&](auto& p) { return p.first == type; });
                if (found == counts.end()) counts.push_back({type, 1});
                else ++found->second;
            }
        }
        print(*this, "  Modules: " + std::to_string(modules.size()) + " " + type_counts(counts) + " " +
                         quoted_list(module_names));
        json files = cv.all(cp + "/files");
        std::vector<std::string> folder_names;
        for (const auto& f : cv.all(cp + "/folders"))
            if (folder_names.size() < 6) folder_names.push_back(string_member(f, "full_name"));
        print(*this, "  Files: " + std::to_string(files.size()) + " in folders " + quoted_list(folder_names));
        // Events are asked for by the context code "course_<id>", limited to plain events inside
        // the window, with its ends given as UTC dates.
        json events = cv.all("/calendar_events", {{"context_codes[]", "course_" + id_text(c.value("id", json()))},
                                                  {"type", "event"},
                                                  {"start_date", utc_date(back)},
                                                  {"end_date", utc_date(ahead)}});
        print(*this, "  Calendar events: " + std::to_string(events.size()));
        json topics = cv.all(cp + "/discussion_topics", {{"only_announcements", "true"}});
        print(*this, "  Announcements: " + std::to_string(topics.size()));
        print(*this, "");
    }
}

}  // namespace lf::canvas
