/*
 * Reads the reminders note in the vault's inbox folder and parses each task line into a reminder:
 * its done flag, due date, time, display text and linked note. The result is exposed through an
 * Agenda of closures that all share one ReminderFile, whose cache is keyed by path, modification
 * time and size, so a repeated call re-parses only after the file changes. The act closure finds
 * one open reminder by its id. It either ticks it or moves its date and time an hour ahead, then
 * durably replaces the whole file. Ids hash the trimmed line, so any edit to a line gives it a new
 * id.
 */
#include "agenda.hpp"

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <mutex>

#include "brain.hpp"
#include "files.hpp"
#include "hash.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::atlas::notify {

// act compares this against ids made from parse_reminder's trimmed raw line, so both sides must
// hash the same trimmed text.
std::string rem_id(const std::string& raw) { return sha1_hex(raw).substr(0, 10); }

namespace {

const Regex& task_re() {
    // A "-" or "*" item, possibly indented, with a box holding a space, x or X; group 1 is the
    // box, group 2 the rest of the line.
    static const Regex re(R"(^\s*[-*]\s+\[( |x|X)\]\s+(.*)$)");
    return re;
}
const Regex& due_re() {
    // The due marker followed by a date of shape NNNN-NN-NN in group 1; only the shape is checked
    // here, not whether it is a real day.
    static const Regex re("\xF0\x9F\x93\x85\\s*(\\d{4}-\\d{2}-\\d{2})");
    return re;
}
const Regex& remind_re() {
    // The time marker with H:MM or HH:MM; parse_reminder pads a one-digit hour.
    static const Regex re("\xE2\x8F\xB0\\s*(\\d{1,2}:\\d{2})");
    return re;
}
const Regex& repeat_re() {
    // Takes the blanks before the repeat marker too, so removing it leaves no gap; only these five
    // intervals match, in any case.
    static const Regex re("\\s*\xF0\x9F\x94\x81\\s*every\\s+(day|weekday|week|2 weeks|month)\\b", Regex::icase);
    return re;
}
const Regex& link_re() {
    // A wiki link: group 1 is the target without its "#section", group 2 the alias when there is
    // one.
    static const Regex re(R"(\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|([^\]]+))?\]\])");
    return re;
}

// A run of blanks becomes one space only when something was written before it and a character
// follows, so leading and trailing runs vanish: "  a \t b  " gives "a b".
std::string collapse(std::string_view s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The inbox: the first top-level folder (by name) whose name without leading digits and
// blanks is "inbox"; else the vault root.
fs::path inbox(const fs::path& vault) {
    // Names are compared bytewise, so "01 Inbox" wins over "Inbox"; a name made only of digits and
    // blanks is skipped, and an iteration error ends the scan with what was found so far.
    std::string best;
    std::error_code ec;
    for (auto it = fs::directory_iterator(vault, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec)) continue;
        std::string name = it->path().filename().string();
        std::size_t k = name.find_first_not_of("0123456789 ");
        if (k == std::string::npos || lower_key(name.substr(k)) != "inbox") continue;
        if (best.empty() || name < best) best = name;
    }
    return best.empty() ? vault : vault / best;
}

// path, mtime and size tell which file state the list was parsed from; -1 means nothing has been
// read yet. mu guards all of them.
struct ReminderFile {
    Brain& brain;
    std::mutex mu;
    fs::path path;
    int64_t mtime = -1, size = -1;
    std::vector<DueReminder> list;

    explicit ReminderFile(Brain& b) : brain(b) {}

    fs::path locate() { return inbox(brain.vault) / "Reminders.md"; }

    // Returns a copy of the cached list; a missing file clears the cache, so a file recreated
    // later is always parsed again.
    std::vector<DueReminder> read() {
        std::lock_guard<std::mutex> g(mu);
        fs::path p = locate();
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) {
            list.clear();
            mtime = size = -1;
            return list;
        }
        int64_t t = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (p == path && t == mtime && st.st_size == size) return list;
        std::string text;
        if (!read_regular_file(p, text)) text.clear();
        list.clear();
        for (auto& line : split(text, '\n')) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (auto r = parse_reminder(line)) list.push_back(std::move(*r));
        }
        {
            // Taken while mu is held, because resolving link targets needs the brain's index.
            std::lock_guard<std::recursive_mutex> bl(brain.lock);
            for (auto& r : list) {
                std::vector<std::string> targets;
                // Every link's target is gathered; the comment below picks which one becomes the
                // reminder's node.
                for (auto& m : link_re().find_all(r.raw)) targets.push_back(std::string(trim(m.str(1))));
                if (!targets.empty()) {
                    // The trailing link when the line ends with one, else the first.
                    std::string t = ends_with(r.raw, "]]") ? targets.back() : targets.front();
                    r.node = brain.resolve(t);
                }
            }
        }
        path = p;
        mtime = t;
        size = st.st_size;
        return list;
    }
};

std::string iso_date(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

}  // namespace

// For an open line holding a link whose alias is "bills", after the date and time markers, the
// text is the rest with both markers removed and the link shown as "bills"; a line left with no
// text becomes "Reminder". Only the first date and first time are taken.
std::optional<DueReminder> parse_reminder(const std::string& line) {
    auto m = task_re().search(line);
    if (!m) return std::nullopt;
    DueReminder r;
    r.raw = std::string(trim(line));
    r.done = m->str(1) != " ";
    std::string body = std::string(m->str(2));
    if (auto d = due_re().search(body)) r.d = std::string(d->str(1));
    if (auto t = remind_re().search(body)) {
        r.tm = std::string(t->str(1));
        // "9:05" has four characters and becomes "09:05".
        if (r.tm.size() == 4) r.tm = "0" + r.tm;
    }
    std::string text = due_re().replace(body, "");
    text = remind_re().replace(text, "");
    text = repeat_re().replace(text, "");
    text = link_re().replace(
        text, [](const RegexMatch& lm) { return std::string(lm.str(2).empty() ? lm.str(1) : lm.str(2)); });
    text = collapse(trim(text));
    r.text = text.empty() ? "Reminder" : text;
    return r;
}

// The ReminderFile is held by a shared pointer, so copies of the Agenda share one cache; it keeps
// a reference to brain, which must outlive them.
Agenda reminders_file_agenda(Brain& brain) {
    auto file = std::make_shared<ReminderFile>(brain);
    Agenda a;
    a.reminders = [file] { return file->read(); };
    a.dated = [file] {
        std::vector<DatedItem> out;
        for (auto& r : file->read())
            if (!r.d.empty()) out.push_back(DatedItem{r.d, "task", r.text, r.done});
        return out;
    };
    a.reminders_note = [file] {
        fs::path p = file->locate();
        // Cuts the last three characters, ".md"; with no inbox folder this gives "Reminders".
        std::string rel = fs::relative(p, file->brain.vault).generic_string();
        return rel.substr(0, rel.size() - 3);
    };
    a.act = [file](const std::string& op, const std::string& id) -> std::optional<std::string> {
        // The brain lock is held for the whole read-modify-write. The cache isn't touched: the
        // next read sees the new modification time and parses again.
        std::lock_guard<std::recursive_mutex> bl(file->brain.lock);
        fs::path p = file->locate();
        std::string text;
        if (!read_regular_file(p, text)) return std::nullopt;
        // One CR LF anywhere makes every rewritten line end in CR LF; dropping the empty element
        // after a final newline keeps the rewrite from adding a blank line.
        bool crlf = text.find("\r\n") != std::string::npos;
        auto lines = split(text, '\n');
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        for (auto& line : lines) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
        }
        for (auto& line : lines) {
            auto r = parse_reminder(line);
            // Only open reminders match, and the first line with this id wins; identical lines
            // share an id, so only the first of them is acted on.
            if (!r || r->done || rem_id(r->raw) != id) continue;
            if (op == "done") {
                // Only blanks and the list mark come before the box, so the first "[ ]" is the
                // checkbox.
                auto at = line.find("[ ]");
                line.replace(at, 3, "[x]");
            } else {
                // Snooze sets both date and time to an hour from now, so a reminder snoozed at
                // 23:30 moves to 00:30 of the next day.
                std::time_t when = std::time(nullptr) + 3600;
                std::tm tm{};
                localtime_r(&when, &tm);
                char hm[8];
                std::strftime(hm, sizeof hm, "%H:%M", &tm);
                std::string rest = due_re().replace(line, "");
                rest = remind_re().replace(rest, "");
                std::string rep;
                if (auto m = repeat_re().search(rest)) rep = std::string(m->str(1));
                rest = repeat_re().replace(rest, "");
                // A trailing link is cut off and re-appended last, so read's rule of preferring
                // the final link still picks the same note.
                std::string link;
                std::string t = std::string(trim_right(rest));
                if (ends_with(t, "]]")) {
                    auto open = t.rfind("[[");
                    link = t.substr(open);
                    t = std::string(trim_right(t.substr(0, open)));
                }
                t = replace_all(t, "[x]", "[ ]");
                // The original indent, which collapse would otherwise strip.
                std::string lead = t.substr(0, t.find_first_not_of(" \t"));
                line = lead + collapse(t) + " \xF0\x9F\x93\x85 " + iso_date(when) + " \xE2\x8F\xB0 " + hm;
                if (!rep.empty()) line += " \xF0\x9F\x94\x81 every " + ascii_lower(rep);
                if (!link.empty()) line += " " + link;
            }
            // The rest of the file is written back unchanged. The answer is the reminder's text as
            // it was parsed; a failed write answers none, as if no reminder matched.
            std::string out;
            for (auto& l : lines) out += l + (crlf ? "\r\n" : "\n");
            if (!durable_replace(p, out)) return std::nullopt;
            return r->text;
        }
        return std::nullopt;
    };
    return a;
}

}  // namespace lf::atlas::notify
