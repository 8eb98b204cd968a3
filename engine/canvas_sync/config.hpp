#pragma once
// canvas_config.json: the built-in defaults, the merge with the file, and the checks that
// decide whether a sync can start.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json.hpp"

namespace lf::canvas {

extern const char* const kNotSetUp;

// Every setting the sync reads, with its default: the one place a default is written. A key
// missing from the file, or holding a value of another type, keeps the default.
struct Settings {
    std::string canvas_url;
    std::string token;
    std::string vault;
    std::string term_folder = "School";
    bool download_files = true;
    double max_file_mb = 50;
    bool fetch_google_docs = true;
    double calendar_days_back = 30;
    double calendar_days_ahead = 200;
    bool daily_note = true;
    std::string daily_folder = "01 Daily";
    bool weekly_review = true;
    std::string weekly_folder = "01 Daily/Weekly Reviews";
    bool tasks_note = true;
    bool auto_link_concepts = true;
    bool match_study_units = true;
    std::string ideas_folder = "05 Life/School Ideas";
    bool keep_history = true;
    double unit_match_threshold = 0.25;
    json unit_patterns = json::object();  // course folder -> pattern
    json teacher_units = json::object();  // course folder -> {teacher unit: [study units]}
    json unit_rules = json::object();     // course folder -> [[pattern, [units]], ...]
    std::string unit_skip =
        "Assessment Plan|Syllabus|\\bHome\\b|Front Page|Procedures|Calendar|List of Units|Unit List|"
        "Teacher Information|Registration|Scope & Sequence";
    std::string ntfy_topic;
    std::string ntfy_url = "https://ntfy.sh";
    bool notify_new_items = true;
    bool notify_due_tomorrow = true;
    json quiet_hours = json::array({22, 7});
    double max_files_per_run = 40;
    bool summarize = false;
    double max_summaries_per_run = 30;
    bool skip_images = true;
    std::vector<std::string> skip_folders = {"course_image", "icon maker", "canvas page graphics"};
    std::vector<std::string> skip_courses;
    json course_map = json::object();  // course name fragment -> folder name, in the file's order
};

// One key of the file and the member it fills, in the file's documented order.
struct SettingField {
    const char* key;
    std::variant<std::string Settings::*, bool Settings::*, double Settings::*, json Settings::*,
                 std::vector<std::string> Settings::*>
        member;
};
const std::vector<SettingField>& setting_fields();

// The defaults overlaid with the file's values: maps merge entry by entry, the skip lists
// are the defaults followed by the file's entries without duplicates; other keys are ignored.
Settings read_settings(const json& file);
// The settings as the file writes them, every key in the documented order.
json settings_json(const Settings& settings);

// Every key the sync reads, with its default, in the file's documented order.
json default_config();
// settings_json(read_settings(file)).
json effective_config(const json& file);

// A setting's number as text: whole numbers without a fraction ("40", "2.5").
std::string number_text(double value);

// Reads <data_dir>/canvas_config.json. A missing file is written with the defaults (readable
// by its owner only) and gives the not-set-up SyncError; so do a missing token, vault or
// usable address. Throws BrokenFile when the file is not a JSON object.
Settings load_config(const std::filesystem::path& data_dir);

// The token's text as far as it can be found in the file's bytes, even when they are not valid
// JSON (a string without its closing quote runs to the end of its line): so that it can be
// hidden from every message before anything about the file is said.
std::string token_in_text(std::string_view text);

// Whether the address may carry the token: https, or plain http to this computer only.
bool usable_canvas_url(const std::string& url);

}  // namespace lf::canvas
