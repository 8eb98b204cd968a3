// Today's daily note: the Canvas block (what is due, what is new), created with yesterday's
// open items carried over when the note does not exist yet.
#include <algorithm>

#include "extras.hpp"
#include "files.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

// daily_with_block replaces everything from this marker through the end marker, markers included,
// with the new block.
constexpr std::string_view kStart = "<!-- canvas-auto:start -->";
constexpr std::string_view kEnd = "<!-- canvas-auto:end -->";

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    // Puts a newline between lines and none after the last.
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// The names of new notes of these days, in order, without duplicates or Resource notes.
std::vector<std::string> new_names_of(const Sync& s, const std::vector<Day>& days) {
    std::vector<std::string> out;
    // The state key "new_by_date" maps a day's text to an array of note names; a missing key,
    // wrong types and non-string names are skipped without error.
    auto all = s.state.find("new_by_date");
    if (all == s.state.end() || !all->is_object()) return out;
    for (Day d : days) {
        auto list = all->find(day_text(d));
        if (list == all->end() || !list->is_array()) continue;
        for (const auto& n : *list) {
            if (!n.is_string()) continue;
            const std::string name = n.get<std::string>();
            if (starts_with(name, "Resource - ")) continue;
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
    }
    return out;
}

// The note of a day is "<day>.md" in the configured daily folder under the vault.
fs::path daily_path(const Sync& s, Day d) {
    return s.vault / path_from_utf8(s.cfg.daily_folder) / path_from_utf8(day_text(d) + ".md");
}

}  // namespace

std::vector<std::string> week_new_names(const Sync& s, Day today, int days_back, std::size_t limit) {
    std::vector<Day> days;
    // Counts back from today inclusive, newest day first, so days_back 6 covers seven days.
    for (int i = 0; i <= days_back; ++i) days.push_back(today - std::chrono::days(i));
    auto names = new_names_of(s, days);
    // Cutting after deduplication keeps the newest days' names.
    if (names.size() > limit) names.resize(limit);
    return names;
}

std::string auto_block(const Sync& s) {
    const Day today = local_day(s.now);
    using std::chrono::days;
    const char* const names[] = {"Overdue or missing", "Due today", "Due tomorrow", "Due later this week"};
    std::vector<std::string> groups[4];
    for (const DueRow& d : due_rows(s)) {
        // Submitted work is never listed, whatever its due day.
        if (d.submitted) continue;
        int g = -1;
        // Overdue means due within the 7 days before today; work due 8 or more days ago, or more
        // than 7 days ahead, lands in no group and is left out.
        if (d.day >= today - days(7) && d.day < today) g = 0;
        else if (d.day == today) g = 1;
        else if (d.day == today + days(1)) g = 2;
        else if (d.day >= today + days(2) && d.day <= today + days(7)) g = 3;
        if (g < 0) continue;
        groups[g].push_back("- " + assignment_link(*d.row) + " · " + d.row->value("cls", std::string()) + " · " +
                            due_label(d.due));
    }
    // Groups appear in the fixed order of names, and empty ones are omitted together with their
    // headings.
    std::vector<std::string> lines = {"**Canvas (auto-updated)**"};
    for (int g = 0; g < 4; ++g) {
        if (groups[g].empty()) continue;
        lines.push_back("");
        lines.push_back(std::string("*") + names[g] + "*");
        lines.insert(lines.end(), groups[g].begin(), groups[g].end());
    }
    // Notes new today or yesterday, deduplicated, with at most 12 listed.
    auto fresh = new_names_of(s, {today, today - days(1)});
    if (!fresh.empty()) {
        lines.push_back("");
        lines.push_back("*New in Canvas*");
        for (std::size_t i = 0; i < fresh.size() && i < 12; ++i) lines.push_back("- [[" + fresh[i] + "]]");
    }
    // With only the heading left, nothing was due and nothing was new.
    if (lines.size() == 1) lines.push_back("Nothing due and nothing new.");
    return joined(lines);
}

std::vector<std::string> carry_items(std::string_view text) {
    // Matches a plain bullet or an unchecked box, capturing the text from its first non-space
    // character.
    static const Regex item(R"(^- (?:\[ \] )?(\S.*)$)");
    std::vector<std::string> lines = split(text, '\n'), out;
    // "Top 3 today" is read before "Tomorrow", so its items come first, and an item found in both
    // is kept once.
    for (const char* heading : {"## Top 3 today", "## Tomorrow"}) {
        bool inside = false;
        for (const auto& raw : lines) {
            if (starts_with(raw, "## ")) {
                // A heading ends the section; the wanted one (trailing blanks allowed) opens it.
                inside = trim(raw) == heading;
                continue;
            }
            if (!inside) continue;
            const std::string line = trim(raw);
            // Checked items are finished and are not carried over.
            if (starts_with(line, "- [x]") || starts_with(line, "- [X]")) continue;
            auto m = item.search(line);
            if (!m) continue;
            const std::string body = trim(m->str(1));
            // Template placeholders such as "[[ ]]" and empty boxes are not real items.
            if (body == "[[ ]]" || body == "[ ]" || body.empty()) continue;
            const std::string entry = "- [ ] " + body;
            if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(entry);
        }
    }
    // At most five items are carried into the new note.
    if (out.size() > 5) out.resize(5);
    return out;
}

std::vector<std::string> carry_over(const Sync& s, Day day) {
    const fs::path path = daily_path(s, day);
    // No note for that day, or one read_note cannot read, gives nothing to carry.
    if (!exists_no_follow(path)) return {};
    auto note = read_note(path, nullptr);
    return note ? carry_items(note->text) : std::vector<std::string>{};
}

std::optional<std::string> daily_with_block(std::string_view text, std::string_view block) {
    std::string out;
    // Every start marker followed by an end marker is replaced, and the text between pairs is
    // kept; a start with no end after it stops the loop and leaves the rest unchanged.
    if (text.find(kStart) != std::string_view::npos) {
        std::size_t pos = 0;
        while (true) {
            std::size_t a = text.find(kStart, pos);
            std::size_t b = a == std::string_view::npos ? a : text.find(kEnd, a + kStart.size());
            if (b == std::string_view::npos) break;
            out.append(text.substr(pos, a - pos));
            out.append(block);
            pos = b + kEnd.size();
        }
        out.append(text.substr(pos));
    } else {
        // With no markers, the block goes right after a "## School" heading line; trailing spaces
        // or tabs on that line are allowed.
        static const Regex school(R"(^## School[ \t]*$)", Regex::multiline);
        auto m = school.search(text);
        // A note with neither markers nor a School heading is left alone.
        if (!m) return std::nullopt;
        std::size_t at = m->end();
        out = std::string(text.substr(0, at)) + "\n" + std::string(block) + "\n";
        if (at < text.size()) out += std::string(text.substr(at));  // starts with the line's newline
        else out += "\n";
    }
    // An unchanged text gives no result, so the caller does not rewrite the note.
    if (out == text) return std::nullopt;
    return out;
}

void update_daily(Sync& s) {
    const Day today = local_day(s.now);
    const std::string block = std::string(kStart) + "\n" + auto_block(s) + "\n" + std::string(kEnd);
    const fs::path path = daily_path(s, today);
    // For an existing note, a read failure throws with read_note's error text; otherwise the note
    // is rewritten only when daily_with_block changed it.
    if (exists_no_follow(path)) {
        std::string error;
        auto note = read_note(path, &error);
        if (!note) throw std::runtime_error(error);
        if (auto text = daily_with_block(note->text, block)) rewrite_note(path, *note, *text);
        return;
    }
    // A new note carries yesterday's open items; with none, a single empty checkbox keeps the
    // section usable.
    auto carried = carry_over(s, today - std::chrono::days(1));
    if (carried.empty()) carried.push_back("- [ ] ");
    std::vector<std::string> lines = {"---",
                                      "type: diary",
                                      "mood: ",
                                      "hobbies: []",
                                      "ideas: []",
                                      "---",
                                      "# " + day_text(today) + " " + weekday_long(today),
                                      "",
                                      "## Top 3 today"};
    lines.insert(lines.end(), carried.begin(), carried.end());
    for (const char* l : {"", "## School"}) lines.push_back(l);
    lines.push_back(block);
    // These sections follow the School block, and "## Tomorrow" is what carry_items reads back the
    // next day.
    for (const char* l : {"", "## Diary", "", "## Key ideas", "- [[ ]]", "", "## Hobbies touched today", "- [[ ]]", "",
                          "## Related past entries", "- [[ ]]", "", "## Tomorrow", ""})
        lines.push_back(l);
    s.write(path, joined(lines));
    s.out("  created today's daily note (" + path_text(path.filename()) + ")");
}

}  // namespace lf::canvas
