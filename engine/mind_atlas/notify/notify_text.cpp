/*
 * Builds every text the notifier shows or sends, plus the argument lists and environment for each
 * platform's desktop command, as plain functions of their inputs with no shared state. Reminder
 * bodies go through clock12 to turn a 24-hour time into 12-hour form. The digest, token, Canvas,
 * assistant and streak builders each return a Notice, a title and a body; the optional ones return
 * none when there is nothing to report. push_message shapes the JSON for the push service. The
 * Windows builders keep the texts in environment variables, apart from the script.
 */
#include "notify_text.hpp"

#include <cstdio>

#include "brain.hpp"
#include "text.hpp"

namespace lf::atlas::notify {

// Prints the value with "%llx", so 255 gives "ff"; the 24-byte buffer holds the widest value, 16
// hex digits.
std::string hex_id(uint64_t ns) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(ns));
    return buf;
}

// Accepts only one or two hour digits, a colon, then exactly two minute digits: "9:05" gives "9:05
// AM", "12:30" gives "12:30 PM" (h % 12 == 0 maps to 12), and "24:00" or "7:5" give "".
std::string clock12(const std::string& t) {
    auto colon = t.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || t.size() != colon + 3) return "";
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i != colon && (t[i] < '0' || t[i] > '9')) return "";
    // std::stoi cannot throw here, since every character except the colon was checked to be a
    // digit.
    int h = std::stoi(t.substr(0, colon)), m = std::stoi(t.substr(colon + 1));
    if (h > 23 || m > 59) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d %s", h % 12 == 0 ? 12 : h % 12, m, h < 12 ? "AM" : "PM");
    return buf;
}

std::string reminder_body(const std::string& hhmm, const std::string& note_name) {
    std::string when = hhmm.empty() ? "today" : clock12(hhmm);
    // A time that clock12 rejects also falls back to "today".
    if (when.empty()) when = "today";
    // For example "16:00" and "Essay" give "4:00 PM · Essay", and "16:00" with no note gives
    // "Reminder for 4:00 PM".
    return note_name.empty() ? "Reminder for " + when : when + " \u00b7 " + note_name;
}

namespace {

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// Keeps what follows the last '/' and drops a ".md" ending: "Courses/Bio/Lab 3.md" gives "Lab 3";
// only '/' is treated as a separator.
std::string base_name(const std::string& path) {
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (ends_with(name, ".md")) name.resize(name.size() - 3);
    return name;
}

}  // namespace

std::optional<Notice> digest_notice(const std::vector<std::string>& today, const std::vector<std::string>& tomorrow,
                                    const std::vector<std::string>& overdue) {
    std::vector<std::string> parts;
    if (!today.empty()) parts.push_back(std::to_string(today.size()) + " due today");
    if (!tomorrow.empty()) parts.push_back(std::to_string(tomorrow.size()) + " due tomorrow");
    if (!overdue.empty()) parts.push_back(std::to_string(overdue.size()) + " overdue");
    if (parts.empty()) return std::nullopt;
    std::vector<std::string> first;
    // The body takes at most four titles in all, in the order today, tomorrow, overdue: with three
    // due today and two overdue, the title is "Today: 3 due today, 2 overdue" and the body holds
    // the three today titles and the first overdue one.
    for (const auto* list : {&today, &tomorrow, &overdue})
        for (const auto& t : *list)
            if (first.size() < 4) first.push_back(t);
    return Notice{"Today: " + join(parts, ", "), join(first, " \u00b7 ")};
}

Notice token_notice(long days) {
    // A negative count reads as expired, 1 gives "1 day", and 0 gives "expires in 0 days".
    std::string title = days < 0 ? "Canvas token expired"
                                 : "Canvas token expires in " + std::to_string(days) + (days == 1 ? " day" : " days");
    return Notice{title, "Make a new token in Canvas and update canvas_config.json."};
}

Notice canvas_notice(const std::vector<std::string>& paths) {
    if (paths.size() == 1) {
        // The kind is chosen by searching the whole lower-cased path, folder names included, for
        // "announcement"; anything else is called an assignment.
        bool ann = lower_key(paths[0]).find("announcement") != std::string::npos;
        return Notice{std::string("New ") + (ann ? "announcement" : "assignment"), base_name(paths[0])};
    }
    std::vector<std::string> names;
    // With six paths the title is "Canvas sync added 6 items" and the body lists four names
    // followed by " …".
    for (std::size_t k = 0; k < paths.size() && k < 4; ++k) names.push_back(base_name(paths[k]));
    return Notice{"Canvas sync added " + std::to_string(paths.size()) + " items",
                  join(names, " \u00b7 ") + (paths.size() > 4 ? " \u2026" : "")};
}

std::optional<Notice> cowork_notice(long reads, long edits, long creates) {
    std::vector<std::string> parts;
    // Zero counts are left out: 3, 0, 1 gives "3 read, 1 created".
    if (reads) parts.push_back(std::to_string(reads) + " read");
    if (edits) parts.push_back(std::to_string(edits) + " edited");
    if (creates) parts.push_back(std::to_string(creates) + " created");
    if (parts.empty()) return std::nullopt;
    return Notice{"Claude finished working", join(parts, ", ")};
}

namespace {

// A missing key or a non-number value counts as 0.
double number_at(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : 0;
}

bool active_day(const json& log, const std::string& iso) {
    auto it = log.find(iso);
    if (it == log.end() || !it->is_object()) return false;
    // A day counts when any one threshold is met: f at least 1, c at least 5, q at least 1, or qd
    // at least 1.
    return number_at(*it, "f") >= 1 || number_at(*it, "c") >= 5 || number_at(*it, "q") >= 1 ||
           number_at(*it, "qd") >= 1;
}

}  // namespace

std::optional<Notice> streak_notice(const json& settings, long today_day, const std::string& today_iso,
                                    const std::vector<std::string>& back_isos) {
    static const json empty = json::object();
    auto lit = settings.find("log");
    const json& log = lit != settings.end() && lit->is_object() ? *lit : empty;
    long streak = 0;
    // Counts active days in the order given and stops at the first inactive one, so a gap ends the
    // streak.
    for (const auto& iso : back_isos) {
        if (!active_day(log, iso)) break;
        ++streak;
    }
    // No nudge for a streak under two days, or once today already counts as active.
    if (streak < 2 || active_day(log, today_iso)) return std::nullopt;
    long due = 0;
    if (auto s = settings.find("srs"); s != settings.end() && (s->is_object() || s->is_array()))
        for (const auto& card : *s)
            if (card.is_array() && !card.empty() && card[0].is_number() && card[0].get<double>() <= today_day) ++due;
    // With no cards due the body is only the closing sentence.
    std::string body = due ? std::to_string(due) + " flashcards are due. " : "";
    body += "Five flashcards or one focus session keeps it alive.";
    return Notice{"Keep your " + std::to_string(streak) + "-day streak going", body};
}

json push_message(const std::string& topic, const std::string& title, const std::string& body, std::size_t limit,
                  const json& actions, const std::string& click) {
    json m = json::object();
    m["topic"] = topic;
    m["title"] = cut_chars(title, 200);
    // An empty body repeats the title as the message; otherwise the body is cut to the caller's
    // limit, while the title is always cut to 200.
    m["message"] = body.empty() ? title : cut_chars(body, limit);
    m["tags"] = json::array({"brain"});
    m["priority"] = 4;
    // Actions are added only as a non-empty array, and click only when set, so the message carries
    // neither key otherwise.
    if (actions.is_array() && !actions.empty()) m["actions"] = actions;
    if (!click.empty()) m["click"] = click;
    return m;
}

std::vector<std::string> linux_notify_argv(const std::string& title, const std::string& body) {
    // "--" ends the options: a title that starts with "-" stays a title.
    return {"notify-send", "--app-name=Mind Atlas", "--", title, body};
}

namespace {
std::string apple_quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Backslashes and double quotes get a backslash so the text stays inside the AppleScript
        // string literal; other characters, newlines included, pass through unchanged.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

std::vector<std::string> mac_notify_argv(const std::string& title, const std::string& body) {
    // AppleScript puts the body first: display notification "body" with title "title".
    return {"osascript", "-e", "display notification " + apple_quote(body) + " with title " + apple_quote(title)};
}

std::string windows_toast_script() {
    // The template has two text elements; the first takes $env:MA_T and the second $env:MA_B, read
    // when the script runs.
    return "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
           "WindowsRuntime] | Out-Null; "
           "$t = "
           "[Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent([Windows.UI.Notifications."
           "ToastTemplateType]::ToastText02); "
           "$n = $t.GetElementsByTagName('text'); "
           "$n.Item(0).AppendChild($t.CreateTextNode($env:MA_T)) | Out-Null; "
           "$n.Item(1).AppendChild($t.CreateTextNode($env:MA_B)) | Out-Null; "
           "$toast = [Windows.UI.Notifications.ToastNotification]::new($t); "
           "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier("
           "'{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe').Show($toast)";
}

std::vector<std::string> windows_toast_argv() {
    return {"powershell.exe", "-NoProfile", "-NonInteractive", "-Command", windows_toast_script()};
}

Environment windows_toast_env(const std::string& title, const std::string& body) {
    // Starts from the current environment so the child keeps it, then adds the two texts.
    Environment env = current_environment();
    env["MA_T"] = "Mind Atlas: " + cut_chars(title, 150);
    std::string b = cut_chars(body, 300);
    // An empty body is replaced by one space.
    env["MA_B"] = b.empty() ? " " : b;
    return env;
}

}  // namespace lf::atlas::notify
