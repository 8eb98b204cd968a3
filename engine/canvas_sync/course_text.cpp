// Text builders of course content.
#include "course_text.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <tuple>

#include "files.hpp"
#include "notes.hpp"
#include "text.hpp"

namespace lf::canvas {

// Whole-valued floats go through long long, so 42.0 gives "42" rather than dump's "42.0";
// fractional floats are dumped, and null or other types give an empty string.
std::string id_text(const json& id) {
    if (id.is_number_integer() || id.is_number_unsigned()) return id.dump();
    if (id.is_number_float()) {
        double d = id.get<double>();
        if (d == static_cast<double>(static_cast<long long>(d))) return std::to_string(static_cast<long long>(d));
        return id.dump();
    }
    if (id.is_string()) return id.get<std::string>();
    return "";
}

// The id text is percent-encoded before it is joined into the path.
std::string course_path(const json& course) {
    return "/courses/" + percent_encode(id_text(course.value("id", json())));
}

// Falls back for a non-object, a missing key or a non-boolean value, so a string "true" yields the
// fallback.
bool bool_of(const json& obj, const char* key, bool fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Any JSON number, integer or float, is read as a double; other types give the fallback.
double number_of(const json& obj, const char* key, double fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}

// Puts a newline between lines and none at the end; an empty vector gives "".
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string module_item_line(const json& item, const std::map<std::string, std::string>& page_names,
                             const std::map<std::string, std::string>& file_names) {
    const std::string type = string_member(item, "type"), title = string_member(item, "title");
    int indent = 0;
    // A negative indent is clamped to 0, and each level is two spaces, so indent 3 gives six
    // spaces.
    if (auto it = item.find("indent"); it != item.end() && it->is_number()) indent = std::max(0, it->get<int>());
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    // A sub-header is never indented; its leading newline leaves a blank line before the heading.
    if (type == "SubHeader") return "\n### " + title;
    // Pages and files link to their synced note only when the map has them; otherwise they fall
    // through to the generic line below.
    if (type == "Page") {
        auto it = page_names.find(string_member(item, "page_url"));
        if (it != page_names.end()) return pad + "- [[" + it->second + "]]";
    }
    if (type == "File" && item.contains("content_id")) {
        auto it = file_names.find(id_text(item["content_id"]));
        if (it != file_names.end()) return pad + "- [[" + it->second + "]]";
    }
    if (type == "ExternalUrl") return pad + "- [" + title + "](" + string_member(item, "external_url") + ")";
    // The generic form, e.g. "  - Quiz 1 (Quiz) [open](url)"; the open link is added only when
    // html_url is non-empty.
    std::string line = pad + "- " + title + " (" + type + ")";
    if (std::string url = string_member(item, "html_url"); !url.empty()) line += " [open](" + url + ")";
    return line;
}

// Items without an "id" contribute null, ids are dumped so string ids keep their quotes, and
// reordering the items changes the version.
std::string module_version(const json& items) {
    std::string out = "[";
    bool first = true;
    for (const auto& it : items) {
        if (!first) out += ", ";
        first = false;
        out += it.contains("id") ? it["id"].dump() : "null";
    }
    return out + "]";
}

std::vector<std::string> resource_subfolders(std::string_view full_name) {
    std::string path(full_name);
    const std::string lower = ascii_lower(path);
    // The prefix match ignores case and substr(12) drops its 12 characters; e.g. "course
    // files/Resources/Week 1" becomes "Resources/Week 1", splits into two parts, and loses
    // "Resources", leaving ["Week 1"].
    if (starts_with(lower, "course files")) {
        path = path.substr(12);
        if (starts_with(path, "/")) path = path.substr(1);
    }
    std::vector<std::string> parts;
    for (const auto& p : split(path, '/')) {
        // Empty segments from doubled or trailing slashes are skipped.
        if (p.empty()) continue;
        parts.push_back(fit_name(safe_name(p)));
    }
    // The check is made on the name after safe_name and fit_name, and ignores case.
    if (!parts.empty() && ascii_lower(parts.front()) == "resources") parts.erase(parts.begin());
    return parts;
}

// The extension is only the part after the last dot: "notes.pdf" with id 12 gives "notes
// (12).pdf", and "a.tar.gz" gives "a.tar (12).gz".
std::string with_id_suffix(const std::string& file_name, const std::string& id) {
    std::filesystem::path p = path_from_utf8(file_name);
    std::string stem = path_text(p.stem()), ext = path_text(p.extension());
    return stem + " (" + id + ")" + ext;
}

// The extension is compared in lower case, so ".PDF" files are embedded too.
std::string file_embed(const std::string& saved_name) {
    std::string ext = ascii_lower(path_text(path_from_utf8(saved_name).extension()));
    return (ext == ".pdf" ? "![[" : "[[") + saved_name + "]]";
}

std::vector<std::string> calendar_sections(std::vector<CalendarEntry> entries) {
    // Ties on the date are broken by title, type, url and description; as %Y-%m-%d strings, dates
    // sort in time order.
    auto order = [](const CalendarEntry& e) {
        // "undated" goes after every date, whatever the dates look like.
        return std::make_tuple(e.date == "undated", std::cref(e.date), std::cref(e.title), std::cref(e.type),
                               std::cref(e.url), std::cref(e.description));
    };
    // A stable sort keeps fully equal entries in their input order.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const CalendarEntry& a, const CalendarEntry& b) { return order(a) < order(b); });
    std::vector<std::string> lines;
    std::string month;
    bool started = false;
    for (const auto& e : entries) {
        // The year-month prefix; for "undated", which is exactly seven characters, the prefix is
        // the whole word, so undated entries get their own section.
        std::string m = e.date.substr(0, 7);
        // Sorting groups each month together, so each gets one heading; every section starts with
        // an empty line, so a non-empty result begins with "".
        if (!started || m != month) {
            lines.push_back("");
            lines.push_back("## " + m);
            month = m;
            started = true;
        }
        // Any type other than "assignment" is labelled as an event.
        const std::string kind = e.type == "assignment" ? "due" : "event";
        const std::string what = e.url.empty() ? e.title : "[" + e.title + "](" + e.url + ")";
        lines.push_back("- " + e.date + " \u00b7 " + kind + " \u00b7 " + what);
        // At most six non-blank description lines are kept, each indented two spaces so it stays
        // inside the list item.
        int shown = 0;
        for (const auto& l : split(trim(e.description), '\n')) {
            if (shown == 6) break;
            if (trim(l).empty()) continue;  // a blank line would end the list item
            lines.push_back("  " + l);
            ++shown;
        }
    }
    return lines;
}

std::optional<GoogleDoc> google_doc(std::string_view target) {
    std::string t(target);
    for (const char* prefix : {"https://docs.google.com/", "http://docs.google.com/"}) {
        // Only the scheme and host are compared without case; the kind and "/d/" after them must
        // match exactly.
        if (!starts_with(ascii_lower(t.substr(0, std::string_view(prefix).size())), prefix)) continue;
        std::string rest = t.substr(std::string_view(prefix).size());
        for (const char* kind : {"document", "presentation", "spreadsheets"}) {
            const std::string lead = std::string(kind) + "/d/";
            if (!starts_with(rest, lead)) continue;
            std::string id;
            // The id is the run of letters, digits, '_' and '-' after "/d/", ending at the first
            // other character, so ".../document/d/abc_1/edit" gives {"document", "abc_1"}.
            for (char c : rest.substr(lead.size())) {
                if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') id += c;
                else break;
            }
            // An empty id ends the search with no result; the other kinds are not tried.
            if (id.empty()) return std::nullopt;
            return GoogleDoc{kind, id};
        }
    }
    return std::nullopt;
}

std::string google_export_path(const GoogleDoc& doc) {
    if (doc.kind == "document") return "/document/d/" + doc.id + "/export?format=txt";
    if (doc.kind == "presentation") return "/presentation/d/" + doc.id + "/export/txt";
    // Any kind other than document or presentation is exported as CSV.
    return "/spreadsheets/d/" + doc.id + "/export?format=csv";
}

std::string google_label(std::string_view link_text, const GoogleDoc& doc) {
    // One line: the label is a heading and a file name.
    std::string text;
    // Carriage returns and newlines become spaces, and runs of spaces collapse to one.
    for (const auto& word : split(replace_all(replace_all(std::string(link_text), "\r", " "), "\n", " "), ' '))
        if (!word.empty()) text += (text.empty() ? "" : " ") + word;
    text = trim(text);
    // "Embedded content" in any letter case counts as a generic text and gives the fallback label.
    if (!text.empty() && to_lower(text) != "embedded content") return text;
    // An id shorter than 8 characters is used whole, because substr stops at the string's end.
    return doc.kind + " " + doc.id.substr(0, 8);
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        // Backslashes are escaped before quotes, so the backslashes added for quotes are not
        // doubled: it's becomes 'it\'s'.
        out += "'" + replace_all(replace_all(items[i], "\\", "\\\\"), "'", "\\'") + "'";
    }
    return out + "]";
}

std::string type_counts(const std::vector<std::pair<std::string, int>>& counts) {
    std::string out = "{";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i) out += ", ";
        // Type names are written without escaping, unlike the entries of quoted_list.
        out += "'" + counts[i].first + "': " + std::to_string(counts[i].second);
    }
    return out + "}";
}

std::string utc_date(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    // The reentrant UTC conversion of each platform fills a local tm instead of shared static
    // storage.
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    // 16 bytes hold the ten-character date and its terminator for four-digit years.
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace lf::canvas
