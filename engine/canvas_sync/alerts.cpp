// The sync's phone alerts: new Canvas items, and work due tomorrow (once per assignment and day).
#include <algorithm>

#include "extras.hpp"
#include "files.hpp"
#include "text.hpp"

namespace lf::canvas {

// Nothing goes out without a topic; the new-items alert comes first, then the due-tomorrow alert,
// which alone updates state.
void send_alerts(Sync& s, Notifier& notifier) {
    if (s.cfg.ntfy_topic.empty()) return;
    if (!s.new_names.empty() && s.cfg.notify_new_items) {
        const std::string count = std::to_string(s.new_names.size());
        if (s.first_run) {
            notifier.send("Canvas sync set up", "First sync done: " + count + " notes added to Obsidian.");
        } else {
            // Both sides are normalized so lexically_relative compares like with like.
            const fs::path term = (s.vault / path_from_utf8(s.cfg.term_folder)).lexically_normal();
            std::vector<std::pair<std::string, int>> per_course;
            for (const auto& p : s.new_paths) {
                const fs::path rel = p.lexically_normal().lexically_relative(term);
                std::string folder = "Other";
                // Only a path under the term folder with at least one folder below it counts for a
                // course: term/Math/Week 1.md counts as "Math", a file directly in the term folder
                // or outside it as "Other".
                if (!rel.empty() && *rel.begin() != ".." && std::distance(rel.begin(), rel.end()) > 1)
                    folder = path_text(*rel.begin());
                auto it =
                    std::find_if(per_course.begin(), per_course.end(), [&](auto& e) { return e.first == folder; });
                if (it == per_course.end()) per_course.push_back({folder, 1});
                else ++it->second;
            }
            std::string message;
            for (std::size_t i = 0; i < per_course.size(); ++i)
                message += (i ? ", " : "") + per_course[i].first + ": " + std::to_string(per_course[i].second);
            // At most five names are listed, skipping "Resource - " notes, though the title's
            // count includes every new name.
            int listed = 0;
            for (const auto& n : s.new_names) {
                if (listed == 5) break;
                if (starts_with(n, "Resource - ")) continue;
                message += "\n- " + n;
                ++listed;
            }
            notifier.send(count + " new in Canvas", message);
        }
    }
    if (!s.cfg.notify_due_tomorrow) return;
    const Day tomorrow = local_day(s.now) + std::chrono::days(1);
    const std::string date = day_text(tomorrow);
    json& sent = s.state["notified_due"];
    if (!sent.is_array()) sent = json::array();
    std::set<std::string> already;
    for (const auto& e : sent)
        if (e.is_string()) already.insert(e.get<std::string>());
    std::vector<std::string> keys, lines;
    for (const DueRow& d : due_rows(s)) {
        if (d.submitted || d.day != tomorrow) continue;
        const json& id = (*d.row)["id"];
        // Keys look like "<id>:<date>"; a non-string id is written as its JSON text.
        const std::string key = (id.is_string() ? id.get<std::string>() : id.dump()) + ":" + date;
        // Skips keys recorded by earlier syncs and duplicates within this run.
        if (already.count(key) || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        // Only eight lines are shown, but every key is recorded.
        if (lines.size() < 8)
            lines.push_back("- " + d.row->value("name", std::string()) + " (" + d.row->value("cls", std::string()) +
                            ")");
    }
    // Nothing due means no alert and no change to the stored keys.
    if (keys.empty()) return;
    std::string message;
    for (std::size_t i = 0; i < lines.size(); ++i) message += (i ? "\n" : "") + lines[i];
    notifier.send("Due tomorrow", message, 4);
    // Recorded whether or not it went out: the hourly syncs must not repeat it.
    std::vector<std::string> all(already.begin(), already.end());
    all.insert(all.end(), keys.begin(), keys.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (all.size() > 200) {
        // The oldest due dates go: cut in text order, a longer id ("100000" before "99999")
        // could drop tomorrow's keys and repeat the alert on the next hourly sync.
        auto date_of = [](const std::string& k) { return k.substr(k.rfind(':') + 1); };
        // stable_sort keeps text order within one date, so only the oldest dates beyond the last
        // 200 keys are cut.
        std::stable_sort(all.begin(), all.end(),
                         [&](const std::string& a, const std::string& b) { return date_of(a) < date_of(b); });
        all.erase(all.begin(), all.end() - 200);
        // Back to text order for storage.
        std::sort(all.begin(), all.end());
    }
    sent = json(all);
}

}  // namespace lf::canvas
