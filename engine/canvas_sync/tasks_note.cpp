// "Canvas Tasks.md": every assignment due from two weeks ago to three months ahead, the
// student's ticks kept through the id markers.
#include <algorithm>

#include "extras.hpp"
#include "files.hpp"
#include "regex.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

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
    auto note = decode_note(*bytes);
    if (!note && error) *error = "Couldn't read " + path_text(path) + ": not UTF-8 text";
    return note;
}

void rewrite_note(const fs::path& path, const NoteText& original, std::string_view text) {
    std::string error;
    if (!replace_note(path, encode_note(original, text), &error))
        throw WriteFailure("Couldn't write " + path_text(path) + ": " + error);
}

std::vector<DueRow> due_rows(const Sync& s) {
    std::vector<DueRow> out;
    for (const auto& row : s.rows) {
        if (!row.is_object() || !row.contains("due") || !row["due"].is_string()) continue;
        auto t = parse_iso(row["due"].get<std::string>());
        if (!t) continue;
        out.push_back({&row, *t, local_day(*t), row.value("submitted", false)});
    }
    std::stable_sort(out.begin(), out.end(), [](const DueRow& a, const DueRow& b) { return a.due < b.due; });
    return out;
}

namespace {

std::string row_str(const json& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::string assignment_link(const json& row) {
    const std::string stem = row_str(row, "stem"), name = row_str(row, "name");
    if (!stem.empty()) return "[[" + stem + "|" + name + "]]";
    return "[" + name + "](" + row_str(row, "url") + ")";
}

std::set<std::string> ticked_ids(std::string_view text) {
    static const Regex line(R"(^- \[[xX]\].*?<!--a(\d+)-->)", Regex::multiline);
    std::set<std::string> ids;
    for (const auto& m : line.find_all(text)) ids.insert(std::string(m.str(1)));
    return ids;
}

std::string tasks_note_text(const Sync& s, const std::set<std::string>& ticked) {
    const Day today = local_day(s.now);
    std::vector<std::string> open, done;
    for (const DueRow& d : due_rows(s)) {
        if (d.day < today - std::chrono::days(14) || d.day > today + std::chrono::days(90)) continue;
        const json& row = *d.row;
        const std::string id = row_str(row, "id");
        std::string line = assignment_link(row) + " (" + row_str(row, "cls") + ") \U0001F4C5 " + day_text(d.day) +
                           " <!--a" + id + "-->";
        if (d.submitted || ticked.count(id)) done.push_back("- [x] " + line);
        else open.push_back("- [ ] " + line);
    }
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
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

void write_tasks_note(Sync& s) {
    const fs::path path = s.vault / path_from_utf8(s.cfg.term_folder) / "Canvas Tasks.md";
    std::optional<NoteText> old;
    if (exists_no_follow(path)) {
        std::string error;
        old = read_note(path, &error);
        if (!old) throw std::runtime_error(error);
    }
    const std::string text = tasks_note_text(s, old ? ticked_ids(old->text) : std::set<std::string>{});
    if (old && old->text == text) return;
    s.write(path, text);
}

}  // namespace lf::canvas
