// "Canvas Tasks.md": every assignment due from two weeks ago to three months ahead, the
// student's ticks kept through the id markers.
#include <algorithm>

#include "extras.hpp"
#include "files.hpp"
#include "regex.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

// Yields the decoded note, or nothing on failure; in that case a message goes into *error only
// when error is non-null. A failed status call, a missing path and a directory all give the same
// "not a regular file" message.
std::optional<NoteText> read_note(const fs::path& path, std::string* error) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (ec || !fs::is_regular_file(st)) {
        if (error) *error = "Couldn't read " + path_text(path) + ": not a regular file";
        return std::nullopt;
    }
    auto bytes = read_file(path);
    if (!bytes) {
        if (error) *error = "Couldn't read " + path_text(path) + ": " + bytes.error();
        return std::nullopt;
    }
    // An empty result from decode_note is reported as text that isn't UTF-8, and that empty
    // optional is returned unchanged.
    auto note = decode_note(*bytes);
    if (!note && error) *error = "Couldn't read " + path_text(path) + ": not UTF-8 text";
    return note;
}

// Throws WriteFailure instead of returning a status, so a failed write stops the caller. The new
// text is encoded together with `original`, the note as it was read.
void rewrite_note(const fs::path& path, const NoteText& original, std::string_view text) {
    // A rename over a link would put a copy in its place and cut the student's link.
    std::error_code ec;
    // If symlink_status itself fails, the status is not a link, so the write is still attempted.
    if (fs::is_symlink(fs::symlink_status(path, ec)))
        throw WriteFailure("Couldn't write " + path_text(path) + ": it is a link, so it is left as it is");
    std::string error;
    if (!replace_note(path, encode_note(original, text), &error))
        throw WriteFailure("Couldn't write " + path_text(path) + ": " + error);
}

// Keeps only object rows whose "due" is a string that parse_iso accepts; all other rows are
// skipped silently. A missing "submitted" counts as false. Each DueRow points into s.rows, so the
// result must not outlive s.rows or a change to it.
std::vector<DueRow> due_rows(const Sync& s) {
    std::vector<DueRow> out;
    for (const auto& row : s.rows) {
        if (!row.is_object() || !row.contains("due") || !row["due"].is_string()) continue;
        auto t = parse_iso(row["due"].get<std::string>());
        if (!t) continue;
        out.push_back({&row, *t, local_day(*t), row.value("submitted", false)});
    }
    // stable_sort keeps Canvas order among rows that share the same due time.
    std::stable_sort(out.begin(), out.end(), [](const DueRow& a, const DueRow& b) { return a.due < b.due; });
    return out;
}

namespace {

// A missing or null key gives an empty string. A non-string value comes back as its JSON text, so
// a numeric id 123 becomes "123" and the marker <!--a123-->.
std::string row_str(const json& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

// With a stem this gives a wiki link such as [[stem|name]]. Without one it gives a markdown link,
// whose target is empty when the row has no url.
std::string assignment_link(const json& row) {
    const std::string stem = row_str(row, "stem"), name = row_str(row, "name");
    if (!stem.empty()) return "[[" + stem + "|" + name + "]]";
    return "[" + name + "](" + row_str(row, "url") + ")";
}

// Only lines that start "- [x]" or "- [X]" count. The lazy .*? takes the first marker on the line.
// Only all-digit ids match, so a task whose id has other characters can never be kept ticked.
std::set<std::string> ticked_ids(std::string_view text) {
    static const Regex line(R"(^- \[[xX]\].*?<!--a(\d+)-->)", Regex::multiline);
    std::set<std::string> ids;
    for (const auto& m : line.find_all(text)) ids.insert(std::string(m.str(1)));
    return ids;
}

// Builds the whole note from Canvas rows. Items go under Open or Done in due order, and the
// student's earlier ticks are passed in as `ticked`.
std::string tasks_note_text(const Sync& s, const std::set<std::string>& ticked) {
    const Day today = local_day(s.now);
    std::vector<std::string> open, done;
    for (const DueRow& d : due_rows(s)) {
        // The window is inclusive: a row due 14 days ago stays and one due 15 days ago drops.
        // Ahead, 90 days stays and 91 drops.
        if (d.day < today - std::chrono::days(14) || d.day > today + std::chrono::days(90)) continue;
        const json& row = *d.row;
        const std::string id = row_str(row, "id");
        std::string line = assignment_link(row) + " (" + row_str(row, "cls") + ") \U0001F4C5 " + day_text(d.day) +
                           " <!--a" + id + "-->";
        // A tick survives a rebuild only through the id in the marker. An item submitted in Canvas
        // is done even if the student never ticked it.
        if (d.submitted || ticked.count(id)) done.push_back("- [x] " + line);
        else open.push_back("- [ ] " + line);
    }
    // These header lines must match template_line's set exactly. Otherwise keep_students_text
    // takes them for the student's own text and moves them under "## My notes" on every sync.
    std::vector<std::string> lines = {"---",
                                      "type: canvas-tasks",
                                      "auto_generated: true",
                                      "---",
                                      "# Canvas Tasks",
                                      "",
                                      "_Rebuilt every sync from Canvas. Tick a box to mark it done; your ticks are "
                                      "kept. Anything submitted in Canvas is ticked for you._",
                                      "",
                                      "## Open"};
    if (open.empty()) lines.push_back("Nothing open. \U0001F389");
    lines.insert(lines.end(), open.begin(), open.end());
    lines.push_back("");
    lines.push_back("## Done recently");
    if (done.empty()) lines.push_back("(none yet)");
    lines.insert(lines.end(), done.begin(), done.end());
    lines.push_back("");
    std::string out;
    // The final empty entry makes the joined text end with exactly one newline.
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

namespace {

// Everything below this heading in the old note is copied through untouched.
constexpr std::string_view kMyNotes = "## My notes";

// The match is exact, so a template line changed even by one trailing space counts as the
// student's text. Blank lines count as template and are dropped.
bool template_line(std::string_view line) {
    static const std::set<std::string_view> lines = {
        "",
        "---",
        "type: canvas-tasks",
        "auto_generated: true",
        "# Canvas Tasks",
        "_Rebuilt every sync from Canvas. Tick a box to mark it done; your ticks are kept. Anything submitted in "
        "Canvas is ticked for you._",
        "## Open",
        "## Done recently",
        "Nothing open. \U0001F389",
        "(none yet)"};
    return lines.count(line) > 0;
}

}  // namespace

// Merges the student's text from the old note into the rebuilt one. Old lines before "## My notes"
// are sorted into template lines (dropped), task lines (only text after the marker is saved, by
// id) and anything else (moved). The heading and all lines after it are kept verbatim as
// own_section.
std::string keep_students_text(std::string_view old_text, const std::string& rebuilt) {
    // Anchored to the whole line. Group 1 is the id and group 2 is everything after the marker,
    // including leading spaces.
    static const Regex task(R"(\A- \[[ xX]\] .*?<!--a(\d+)-->(.*)\z)");
    std::vector<std::string> lines = split(old_text, '\n');
    std::map<std::string, std::string> after_marker;  // id -> the student's words after it
    std::vector<std::string> moved;
    std::string own_section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Trailing whitespace is ignored here, so "## My notes  " still starts the student's
        // section.
        if (trim_right(line) == kMyNotes) {
            for (std::size_t j = i + 1; j < lines.size(); ++j) own_section += (j > i + 1 ? "\n" : "") + lines[j];
            break;
        }
        if (template_line(line)) continue;
        if (auto m = task.search(line)) {
            // Blank trailing text is not saved. With duplicate ids, emplace keeps the first line's
            // words.
            if (!trim(m->str(2)).empty()) after_marker.emplace(std::string(m->str(1)), std::string(m->str(2)));
            continue;
        }
        moved.push_back(line);
    }
    // Words written after a task's marker stay on that task's line; a task no longer listed
    // takes its whole line into the student's section.
    std::string out;
    std::vector<std::string> built = split(rebuilt, '\n');
    for (std::size_t i = 0; i < built.size(); ++i) {
        std::string line = built[i];
        if (auto m = task.search(line)) {
            if (auto it = after_marker.find(std::string(m->str(1))); it != after_marker.end()) {
                line += it->second;
                // Erasing here leaves in after_marker only ids that the rebuilt note no longer
                // lists. The loop below moves those old lines. A duplicate id in the rebuilt note
                // gets the words only once.
                after_marker.erase(it);
            }
        }
        out += (i ? "\n" : "") + line;
    }
    for (const auto& line : lines) {
        auto m = task.search(line);
        if (m && after_marker.count(std::string(m->str(1)))) moved.push_back(line);
    }
    // If there is nothing to move, no own section and no heading anywhere in the old text, the
    // rebuilt note is used as is. A heading with nothing under it is still kept.
    if (moved.empty() && own_section.empty() && old_text.find(kMyNotes) == std::string_view::npos) return out;
    // Example: rebuilt text, one blank line, "## My notes", each moved line with its newline, then
    // the old section verbatim.
    out = trim_right(out) + "\n\n" + std::string(kMyNotes) + "\n";
    for (const auto& line : moved) out += line + "\n";
    return out + own_section;
}

// A note that doesn't exist yet is written with no ticks. An existing one is read, its ticks and
// the student's text are carried over, and it is written back only when the result differs. A read
// failure is raised as runtime_error with read_note's message.
void write_tasks_note(Sync& s) {
    const fs::path path = s.vault / path_from_utf8(s.cfg.term_folder) / "Canvas Tasks.md";
    if (!exists_no_follow(path)) {
        s.write(path, tasks_note_text(s, {}));
        return;
    }
    std::string error;
    auto old = read_note(path, &error);
    if (!old) throw std::runtime_error(error);
    // The student's own lines in the note are kept: rebuilt from Canvas, never thrown away.
    const std::string text = keep_students_text(old->text, tasks_note_text(s, ticked_ids(old->text)));
    // An unchanged note is not rewritten at all, so the file stays as it is.
    if (old->text == text) return;
    rewrite_note(path, *old, text);
}

}  // namespace lf::canvas
