#pragma once
// The texts course content is made of: note templates, module lines, the calendar, Google
// document links and the scan report's lists. Plain functions of their inputs.
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace lf::canvas {

// A Canvas id as it appears in keys and paths: a number in plain digits, a string as it is.
std::string id_text(const json& id);
// "/courses/<id>" for the course record.
std::string course_path(const json& course);
// Configuration values of the expected type, else the default.
bool bool_of(const json& obj, const char* key, bool fallback);
double number_of(const json& obj, const char* key, double fallback);
// Lines joined with "\n".
std::string join_lines(const std::vector<std::string>& lines);

// ---- module notes ----
// One item's line; `page_names` is slug -> note name, `file_names` file id -> note name.
std::string module_item_line(const json& item, const std::map<std::string, std::string>& page_names,
                             const std::map<std::string, std::string>& file_names);
// The module's version: its item ids as a JSON array, ", " between them.
std::string module_version(const json& items);

// ---- files ----
// The Canvas folder path as vault sub-folders: no leading "course files", no first
// "resources", every part made file-name safe.
std::vector<std::string> resource_subfolders(std::string_view full_name);
// "<stem> (<id>)<ext>" for a name taken by another file.
std::string with_id_suffix(const std::string& file_name, const std::string& id);
// The link inside a file note: an embed for a PDF, a link for anything else.
std::string file_embed(const std::string& saved_name);

// ---- calendar ----
struct CalendarEntry {
    std::string date;  // %Y-%m-%d, or "undated"
    std::string title;
    std::string type;  // "event" or "assignment"
    std::string url;
    std::string description;  // Markdown
};
// The month sections, entries sorted, "undated" last. Empty for no entries.
std::vector<std::string> calendar_sections(std::vector<CalendarEntry> entries);

// ---- Google documents ----
struct GoogleDoc {
    std::string kind;  // "document", "presentation" or "spreadsheets"
    std::string id;
};
// A link to a Google Docs, Slides or Sheets document, if the target is one.
std::optional<GoogleDoc> google_doc(std::string_view target);
// The export path on the Google Docs host ("/document/d/<id>/export?format=txt" ...).
std::string google_export_path(const GoogleDoc& doc);
// The link's text, or kind + the id's first 8 characters for a missing or generic text.
std::string google_label(std::string_view link_text, const GoogleDoc& doc);

// ---- scan report ----
// ['a', 'b']
std::string quoted_list(const std::vector<std::string>& items);
// {'Page': 3, 'File': 2}, in the order the types were first met.
std::string type_counts(const std::vector<std::pair<std::string, int>>& counts);

// %Y-%m-%d of the instant in UTC.
std::string utc_date(std::time_t t);

// Number of Unicode characters in UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace lf::canvas
