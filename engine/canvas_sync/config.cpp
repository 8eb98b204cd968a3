/*
 * Turns canvas_config.json into Settings and back. Both directions walk the setting_fields table
 * of member pointers. Reader lays a file value over a member only when its JSON type matches, and
 * Writer turns each member back into JSON. load_config works in a fixed order: it creates a
 * missing file with the defaults, reads the bytes, hides the token from later messages, strips
 * group and other permissions, and then parses the file and checks that a sync can start.
 */
#include "config.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "files.hpp"
#include "http_client.hpp"
#include "run_control.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

const char* const kNotSetUp =
    "Canvas isn't set up yet. Open the Lumenfold app, choose Canvas sync, and fill in your school's Canvas address and "
    "token.";

// Reading and writing both go through this table, so a setting missing here is neither read from
// the file nor written to it. Its order is the key order settings_json writes.
const std::vector<SettingField>& setting_fields() {
    using S = Settings;
    static const std::vector<SettingField> fields = {
        {"canvas_url", &S::canvas_url},
        {"token", &S::token},
        {"vault", &S::vault},
        {"term_folder", &S::term_folder},
        {"download_files", &S::download_files},
        {"max_file_mb", &S::max_file_mb},
        {"fetch_google_docs", &S::fetch_google_docs},
        {"calendar_days_back", &S::calendar_days_back},
        {"calendar_days_ahead", &S::calendar_days_ahead},
        {"daily_note", &S::daily_note},
        {"daily_folder", &S::daily_folder},
        {"weekly_review", &S::weekly_review},
        {"weekly_folder", &S::weekly_folder},
        {"tasks_note", &S::tasks_note},
        {"auto_link_concepts", &S::auto_link_concepts},
        {"match_study_units", &S::match_study_units},
        {"ideas_folder", &S::ideas_folder},
        {"keep_history", &S::keep_history},
        {"unit_match_threshold", &S::unit_match_threshold},
        {"unit_patterns", &S::unit_patterns},
        {"teacher_units", &S::teacher_units},
        {"unit_rules", &S::unit_rules},
        {"unit_skip", &S::unit_skip},
        {"ntfy_topic", &S::ntfy_topic},
        {"ntfy_url", &S::ntfy_url},
        {"notify_new_items", &S::notify_new_items},
        {"notify_due_tomorrow", &S::notify_due_tomorrow},
        {"quiet_hours", &S::quiet_hours},
        {"max_files_per_run", &S::max_files_per_run},
        {"summarize", &S::summarize},
        {"max_summaries_per_run", &S::max_summaries_per_run},
        {"skip_images", &S::skip_images},
        {"skip_folders", &S::skip_folders},
        {"skip_courses", &S::skip_courses},
        {"course_map", &S::course_map},
    };
    return fields;
}

namespace {

// Whole values become integers, so 40.0 is written as 40 while 2.5 stays fractional. The ±9e15
// bounds keep the cast to long long in range, and NaN fails the equality and stays a double.
json number_json(double v) {
    if (v == static_cast<double>(static_cast<long long>(v)) && v > -9e15 && v < 9e15) return static_cast<long long>(v);
    return v;
}

// One file value into its member; a value of another type leaves the default.
struct Reader {
    const json& value;
    Settings& s;
    void operator()(std::string Settings::*m) const {
        if (value.is_string()) s.*m = value.get<std::string>();
    }
    void operator()(bool Settings::*m) const {
        if (value.is_boolean()) s.*m = value.get<bool>();
    }
    void operator()(double Settings::*m) const {
        if (value.is_number()) s.*m = value.get<double>();
    }
    void operator()(json Settings::*m) const {
        json& target = s.*m;
        // The file's keys override, and the defaults' other keys stay. An array such as
        // quiet_hours is replaced whole. A value of the wrong shape leaves the member as it was.
        if (target.is_object() && value.is_object()) {
            for (auto e = value.begin(); e != value.end(); ++e) target[e.key()] = e.value();  // maps merge
        } else if (target.is_array() && value.is_array()) {
            target = value;
        }
    }
    void operator()(std::vector<std::string> Settings::*m) const {
        if (!value.is_array()) return;
        // The file cannot remove a default. With the three default skip_folders and a file list of
        // ["icon maker", "x", 5], the result holds four entries: the duplicate and the non-string
        // are dropped.
        auto& list = s.*m;  // the defaults first, then the file's entries, each once
        for (const auto& v : value)
            if (v.is_string() && std::find(list.begin(), list.end(), v.get<std::string>()) == list.end())
                list.push_back(v.get<std::string>());
    }
};

struct Writer {
    const Settings& s;
    json operator()(std::string Settings::*m) const { return s.*m; }
    json operator()(bool Settings::*m) const { return s.*m; }
    json operator()(double Settings::*m) const { return number_json(s.*m); }
    json operator()(json Settings::*m) const { return s.*m; }
    json operator()(std::vector<std::string> Settings::*m) const { return s.*m; }
};

}  // namespace

Settings read_settings(const json& file) {
    Settings s;
    // Anything but an object yields the defaults. Keys not in setting_fields are never looked up,
    // so they are ignored.
    if (!file.is_object()) return s;
    for (const auto& f : setting_fields()) {
        auto it = file.find(f.key);
        if (it != file.end()) std::visit(Reader{*it, s}, f.member);
    }
    return s;
}

json settings_json(const Settings& s) {
    json out = json::object();
    for (const auto& f : setting_fields()) out[f.key] = std::visit(Writer{s}, f.member);
    return out;
}

json default_config() { return settings_json(Settings{}); }

json effective_config(const json& file) { return settings_json(read_settings(file)); }

std::string number_text(double value) { return number_json(value).dump(); }

// Finds each "token" key followed, across whitespace, by a colon and an opening quote, and
// collects the value up to the next quote or line end. A backslash takes the next character
// literally, so abc\"d" gives abc"d. An occurrence without the colon is passed over and the search
// goes on; if none is found, the result is an empty string.
std::string token_in_text(std::string_view text) {
    std::size_t at = text.find("\"token\"");
    while (at != std::string_view::npos) {
        std::size_t i = at + 7;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        if (i < text.size() && text[i] == ':') {
            ++i;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
            if (i < text.size() && text[i] == '"') {
                std::string value;
                for (++i; i < text.size() && text[i] != '"' && text[i] != '\n' && text[i] != '\r'; ++i) {
                    if (text[i] == '\\' && i + 1 < text.size()) ++i;  // an escaped character is part of it
                    value.push_back(text[i]);
                }
                return std::string(trim_ascii(value));
            }
        }
        at = text.find("\"token\"", at + 1);
    }
    return {};
}

bool usable_canvas_url(const std::string& url) {
    if (!starts_with(url, "http")) return false;
    std::string scheme = url_scheme(url);
    if (scheme == "https") return true;
    // Plain http would send the token unencrypted: only this computer may be reached so.
    if (scheme == "http") return url_is_loopback(url);
    return false;
}

Settings load_config(const std::filesystem::path& data_dir) {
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
    // Whatever is said about this file from here on, the token is never part of it.
    hide_secret(token_in_text(*bytes));
    // A token in a file others can read is a leak waiting to happen.
    struct stat st {};
    // A mode of 0644 becomes 0600. A mode with no group or other bits is left untouched, and a
    // failing stat or chmod does not stop the load.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
    std::string reason;
    auto parsed = parse_json(*bytes, false, &reason);
    if (!parsed) throw BrokenFile(path_text(path) + " is not valid JSON: " + reason);
    if (!parsed->is_object()) throw BrokenFile(path_text(path) + " does not hold a JSON object.");
    Settings cfg = read_settings(*parsed);
    // These checks come only after parsing. An empty token or vault, or an address
    // usable_canvas_url refuses, all give the same not-set-up message; a vault that is set but is
    // no longer a directory gets its own message.
    if (cfg.token.empty() || !usable_canvas_url(cfg.canvas_url) || cfg.vault.empty()) throw SyncError(kNotSetUp);
    if (!is_dir(path_from_utf8(cfg.vault)))
        throw SyncError("The vault folder " + cfg.vault +
                        " doesn't exist any more. Pick your vault again in the Lumenfold app.");
    return cfg;
}

}  // namespace lf::canvas
