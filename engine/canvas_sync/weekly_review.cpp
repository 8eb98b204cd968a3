// One review note per week (weeks start on Sunday), written by the week's first sync.
#include <algorithm>

#include "extras.hpp"
#include "files.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::canvas {

// Collects what follows "[[" up to "]", "|", "#" or a newline, trimmed. Empty targets and targets
// starting with a YYYY-MM-DD form are left out. A set means each target counts once per note.
std::set<std::string> link_targets(std::string_view text) {
    static const Regex link(R"(\[\[([^\]|#\n]*))");
    static const Regex dated(R"(\A\d{4}-\d{2}-\d{2})");
    std::set<std::string> out;
    for (const auto& m : link.find_all(text)) {
        std::string target = trim(m.str(1));
        if (target.empty() || dated.contains(target)) continue;
        out.insert(std::move(target));
    }
    return out;
}

void weekly_review(Sync& s) {
    using std::chrono::days;
    const Day today = local_day(s.now);
    // c_encoding is 0 for Sunday, so a Wednesday (3) goes back three days.
    const Day start = today - days(std::chrono::weekday(today).c_encoding());  // the Sunday on or before
    const std::string name = "Week of " + day_text(start) + ".md";
    const fs::path path = s.vault / path_from_utf8(s.cfg.weekly_folder) / name;
    // Once the note exists nothing is rewritten, so the student's edits later in the week stay.
    if (exists_no_follow(path)) return;

    std::map<std::string, int> seen_on;
    // The seven days before today; today's daily note is not counted.
    for (int i = 1; i <= 7; ++i) {
        const fs::path daily = s.vault / path_from_utf8(s.cfg.daily_folder) / (day_text(today - days(i)) + ".md");
        if (!exists_no_follow(daily)) continue;
        auto note = read_note(daily, nullptr);
        if (!note) continue;
        for (const auto& t : link_targets(note->text)) ++seen_on[t];
    }
    std::vector<std::pair<std::string, int>> counted(seen_on.begin(), seen_on.end());
    // Sorts by number of days, highest first. Ties keep the map's alphabetical order.
    std::stable_sort(counted.begin(), counted.end(), [](auto& a, auto& b) { return a.second > b.second; });
    std::vector<std::string> repeated, once;
    for (const auto& [target, n] : counted) {
        // At most ten entries in each list.
        if (n >= 2 && repeated.size() < 10) repeated.push_back("- [[" + target + "]] (" + std::to_string(n) + " days)");
        if (n == 1 && once.size() < 10) once.push_back("- [[" + target + "]]");
    }

    std::vector<std::string> due;
    for (const DueRow& d : due_rows(s)) {
        // Unsubmitted items due from today through seven days ahead, inclusive.
        if (d.submitted || d.day < today || d.day > today + days(7)) continue;
        due.push_back("- " + assignment_link(*d.row) + " · " + d.row->value("cls", std::string()) + " · " +
                      day_label(d.day));
    }

    std::vector<std::string> lines = {
        "---", "type: weekly-review", "---", "# Week of " + day_text(start),  "", "## Wins",
        "",    "## What went wrong",  "",    "## Ideas that kept coming back"};
    if (repeated.empty()) lines.push_back("- [[ ]]");
    lines.insert(lines.end(), repeated.begin(), repeated.end());
    if (!once.empty()) {
        lines.push_back("");
        lines.push_back("Also this week:");
        lines.insert(lines.end(), once.begin(), once.end());
    }
    lines.push_back("");
    lines.push_back("## New from Canvas this week");
    auto fresh = week_new_names(s, today, 6, 25);
    if (fresh.empty()) lines.push_back("- (nothing new)");
    for (const auto& n : fresh) lines.push_back("- [[" + n + "]]");
    lines.push_back("");
    lines.push_back("## Due next week");
    if (due.empty()) lines.push_back("- (nothing due)");
    lines.insert(lines.end(), due.begin(), due.end());
    for (const char* l : {"", "## Inbox emptied?", "- [ ] ", "", "## Next week's focus", ""}) lines.push_back(l);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    s.write(path, text);
    s.out("  created weekly review (" + name + ")");
}

}  // namespace lf::canvas
