#include "config.hpp"

#include <sys/stat.h>

#include "files.hpp"
#include "http_client.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

const char* const kNotSetUp =
    "Canvas isn't set up yet. Open the Lumenfold app, choose Canvas sync, and fill in your school's Canvas address and token.";

json default_config() {
    json c = json::object();
    c["canvas_url"] = "";
    c["token"] = "";
    c["vault"] = "";
    c["term_folder"] = "School";
    c["download_files"] = true;
    c["max_file_mb"] = 50;
    c["fetch_google_docs"] = true;
    c["calendar_days_back"] = 30;
    c["calendar_days_ahead"] = 200;
    c["daily_note"] = true;
    c["daily_folder"] = "01 Daily";
    c["weekly_review"] = true;
    c["weekly_folder"] = "01 Daily/Weekly Reviews";
    c["tasks_note"] = true;
    c["auto_link_concepts"] = true;
    c["match_study_units"] = true;
    c["ideas_folder"] = "05 Life/School Ideas";
    c["keep_history"] = true;
    c["unit_match_threshold"] = 0.25;
    c["unit_patterns"] = json::object();
    c["teacher_units"] = json::object();
    c["unit_rules"] = json::object();
    c["unit_skip"] =
        "Assessment Plan|Syllabus|\\bHome\\b|Front Page|Procedures|Calendar|List of Units|Unit List|"
        "Teacher Information|Registration|Scope & Sequence";
    c["ntfy_topic"] = "";
    c["ntfy_url"] = "https://ntfy.sh";
    c["notify_new_items"] = true;
    c["notify_due_tomorrow"] = true;
    c["quiet_hours"] = json::array({22, 7});
    c["max_files_per_run"] = 40;
    c["summarize"] = false;
    c["max_summaries_per_run"] = 30;
    c["skip_images"] = true;
    c["skip_folders"] = json::array({"course_image", "icon maker", "canvas page graphics"});
    c["skip_courses"] = json::array();
    c["course_map"] = json::object();
    return c;
}

json effective_config(const json& file) {
    json cfg = default_config();
    for (auto it = file.begin(); it != file.end(); ++it) {
        const std::string& key = it.key();
        const json& value = it.value();
        bool is_map = key == "course_map" || key == "unit_patterns" || key == "teacher_units" || key == "unit_rules";
        bool is_list = key == "skip_courses" || key == "skip_folders";
        if (is_map && value.is_object()) {
            for (auto e = value.begin(); e != value.end(); ++e) cfg[key][e.key()] = e.value();
        } else if (is_list && value.is_array()) {
            json merged = cfg[key];
            for (const auto& v : value)
                if (std::find(merged.begin(), merged.end(), v) == merged.end()) merged.push_back(v);
            cfg[key] = merged;
        } else {
            cfg[key] = value;
        }
    }
    return cfg;
}

bool usable_canvas_url(const std::string& url) {
    if (!starts_with(url, "http")) return false;
    std::string scheme = url_scheme(url);
    if (scheme == "https") return true;
    // Plain http would send the token unencrypted: only this computer may be reached so.
    if (scheme == "http") return url_is_loopback(url);
    return false;
}

json load_config(const std::filesystem::path& data_dir) {
    const fs::path path = data_dir / "canvas_config.json";
    if (!exists_no_follow(path)) {
        // The token will be written into this file by the launcher: owner-only from the start.
#ifdef _WIN32
        const char* newline = "\r\n";
#else
        const char* newline = "\n";
#endif
        Status st = safe_write(path, dump_pretty(default_config(), newline) + newline, true);
        (void)st;  // the not-set-up message is the useful one either way
        throw SyncError(kNotSetUp);
    }
    auto bytes = read_file(path);
    if (!bytes) throw BrokenFile("Couldn't read " + path_text(path) + ": " + bytes.error());
    // A token in a file others can read is a leak waiting to happen.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
    std::string reason;
    auto parsed = parse_json(*bytes, false, &reason);
    if (!parsed) throw BrokenFile(path_text(path) + " is not valid JSON: " + reason);
    if (!parsed->is_object()) throw BrokenFile(path_text(path) + " does not hold a JSON object.");
    json cfg = effective_config(*parsed);
    auto text = [&](const char* k) { return cfg[k].is_string() ? cfg[k].get<std::string>() : std::string(); };
    if (text("token").empty() || !usable_canvas_url(text("canvas_url")) || text("vault").empty()) throw SyncError(kNotSetUp);
    if (!is_dir(path_from_utf8(text("vault"))))
        throw SyncError("The vault folder " + text("vault") + " doesn't exist any more. Pick your vault again in the Lumenfold app.");
    return cfg;
}

}  // namespace lf::canvas
