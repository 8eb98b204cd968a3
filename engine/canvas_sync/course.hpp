#pragma once
// Course content: what a full sync writes for each course, the order of a run, and the scan.
// Every Canvas call goes through Sync::cv and every note through Sync's note writing.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "html_to_md.hpp"
#include "sync.hpp"

namespace lf::canvas {

// Where Google's public export is reached. Tests point both at a local server through
// LUMENFOLD_GOOGLE_BASE and LUMENFOLD_GOOGLE_SIGNIN.
struct GoogleExport {
    std::string base = "https://docs.google.com";
    // An answer that ends up here means the document is not public.
    std::string signin = "https://accounts.google.com";
};
GoogleExport google_export();

struct CourseModule {
    json module;
    json items;  // array
};

std::vector<CourseModule> module_items(Sync& s, const json& c);
// page slug -> note name
std::map<std::string, std::string> sync_pages(Sync& s, const json& c, const fs::path& cdir, const std::string& tag,
                                              const json& items);
void sync_syllabus(Sync& s, const json& c, const fs::path& cdir, const std::string& tag);
// file id -> file-note name
std::map<std::string, std::string> sync_files(Sync& s, const json& c, const fs::path& cdir, const std::string& tag,
                                              const json& items);
void sync_modules(Sync& s, const json& c, const fs::path& cdir, const std::string& tag,
                  const std::vector<CourseModule>& modules, const std::map<std::string, std::string>& page_names,
                  const std::map<std::string, std::string>& file_names);
void sync_calendar(Sync& s, const json& c, const fs::path& cdir, const std::string& tag);
void sync_assignments(Sync& s, const json& c, const fs::path& cdir, const std::string& tag);
void sync_announcements(Sync& s, const json& c, const fs::path& cdir, const std::string& tag);
void fetch_google(Sync& s, const std::vector<Link>& links, const fs::path& cdir, const std::string& tag,
                  const std::string& course_name);

// Runs one after-sync extra; an error becomes "  (<label> skipped: <text>)" and the run goes on.
void safe(Sync& s, const std::string& label, const std::function<void()>& operation);

// The after-sync extras, run in this order by Sync::run when set and switched on in the
// configuration. Empty ones are not part of this build.
struct AfterSyncExtras {
    std::function<void(Sync&)> concept_links;  // auto_link_concepts
    std::function<void(Sync&)> unit_matching;  // match_study_units
    std::function<void(Sync&)> tasks_note;     // tasks_note
    std::function<void(Sync&)> daily_note;     // daily_note
    std::function<void(Sync&)> weekly_review;  // weekly_review
    std::function<void(Sync&)> alerts;         // always
    std::function<void(Sync&)> summarize;      // summarize, after the state is saved
};
AfterSyncExtras& after_sync_extras();
// The slots filled with this build's extras (what after_sync_extras starts with).
AfterSyncExtras default_extras();

// The extras in their order, each through `safe` (Sync::run calls this after the course loop),
// and the summaries (after the state file is written).
void run_after_sync_extras(Sync& s);
void run_summaries(Sync& s);

}  // namespace lf::canvas
