// What one note gives the calendar (daily note, front-matter dates, task lines, calendar-note
// lines) and its open tasks; and the iCalendar feed.
#include <algorithm>
#include <set>

#include "brain.hpp"
#include "calendar_text.hpp"
#include "hash.hpp"
#include "text.hpp"

namespace lf::atlas::calendar {

namespace chr = std::chrono;

namespace {

// Matches a name that is exactly four digits, two, two joined by dashes; only the shape is
// checked, so "2024-13-40" passes here.
const Regex& daily_re() {
    static const Regex r("^[0-9]{4}-[0-9]{2}-[0-9]{2}$");
    return r;
}
// Multiline and case-insensitive: each front-matter line starting with one of these keys yields
// the key (group 1), the date (group 2) and an optional "HH:MM" after a "T" or a space (group 3);
// one opening quote may precede the date.
const Regex& fm_date_re() {
    static const Regex r(
        R"(^(due|due_at|due_date|deadline|date|start|posted)\s*:\s*['"]?([0-9]{4}-[0-9]{2}-[0-9]{2})(?:[T ]([0-9]{2}:[0-9]{2}))?)",
        Regex::multiline | Regex::icase);
    return r;
}
// Case-sensitive, unlike the date keys: "Type: announcement" does not count.
const Regex& announcement_re() {
    static const Regex r(R"(^type:\s*announcement)", Regex::multiline);
    return r;
}
// A bullet, a date (optionally in bold), an optional clock time with AM/PM, an optional "· due ·"
// or "· event ·" marker, any run of separator characters, and the title as group 4.
const Regex& cal_line_re() {
    static const Regex r(
        R"(^\s*[-*]\s+(?:\*\*)?([0-9]{4}-[0-9]{2}-[0-9]{2})(?:\*\*)?(?:\s+([0-9]{1,2}:[0-9]{2}(?:\s*[AaPp][Mm])?))?\s*(?:·\s*(due|event)\s*·)?\s*[-–—:|]*\s*(.+)$)");
    return r;
}
// Only an unticked box "[ ]" matches; group 1 is the task text.
const Regex& open_task_re() {
    static const Regex r(R"(^\s*[-*+]\s+\[ \]\s+(.+))");
    return r;
}
// Dot-all so a comment may span lines; the lazy match keeps two comments on one line from
// swallowing the text between them.
const Regex& comment_re() {
    static const Regex r("<!--.*?-->", Regex::dotall);
    return r;
}

// Calls `fn` with each line, without its line end.
template <class F>
void each_line(std::string_view text, F&& fn) {
    // A trailing newline ends the loop without an extra empty line, and a CR before the newline is
    // dropped: "a\r\nb\n" yields "a" then "b". The callback returns false to stop early.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!fn(line)) return;
        at = end + 1;
    }
}

// A line that could be a list item: blanks, then "-", "*" or "+".
bool list_line(std::string_view line) {
    // A cheap filter before any regex runs; a first byte of 0x80 or above also passes, so lines
    // opening with a non-ASCII character still reach the regexes.
    std::size_t k = line.find_first_not_of(" \t\v\f");
    return k != std::string_view::npos &&
           (line[k] == '-' || line[k] == '*' || line[k] == '+' || static_cast<unsigned char>(line[k]) >= 0x80);
}

// Compares the last eight bytes case-insensitively, so "Exam Calendar" and "calendar" both
// qualify.
bool ends_with_calendar(const std::string& name) {
    return name.size() >= 8 && ascii_lower(std::string_view(name).substr(name.size() - 8)) == "calendar";
}

}  // namespace

// Items are appended in a fixed order: the daily item, then front-matter dates, then dated lines;
// open tasks are gathered only when max_tasks is above zero.
NoteFacts read_note(std::string_view text, const std::string& name, bool diary, std::size_t max_tasks) {
    NoteFacts f;
    const bool name_is_date = daily_re().full_match(name);
    // The daily item takes its date from the name and has no time.
    if (name_is_date && diary) f.items.push_back({Item{name, "", "daily", "Daily note"}, ""});

    // Front matter is read only for notes whose name is not a date; without a closing "\n---" the
    // whole block is ignored, and fm keeps the opening "---".
    if (starts_with(text, "---") && !name_is_date) {
        std::size_t close = text.find("\n---", 3);
        if (close != std::string_view::npos) {
            std::string_view fm = text.substr(0, close);
            bool announcement = announcement_re().contains(fm);
            std::string title;
            // due, due_at, due_date and deadline give "due"; start gives "event"; posted gives
            // "news"; date gives "news" only in an announcement and is skipped otherwise. The
            // title comes from the note name, cleaned once on first use.
            for (const auto& m : fm_date_re().find_all(fm)) {
                std::string key = ascii_lower(m.str(1));
                const char* kind = nullptr;
                if (starts_with(key, "due") || starts_with(key, "deadline")) kind = "due";
                else if (key == "start") kind = "event";
                else if (key == "posted" || announcement) kind = "news";
                if (!kind) continue;
                if (title.empty()) title = clean_title(name);
                f.items.push_back({Item{std::string(m.str(2)), std::string(m.str(3)), kind, title}, ""});
            }
        }
    }

    // The 📅 check gates the task scan, and the name check gates calendar-note lines, so most notes
    // skip the per-line work.
    const bool dated = text.find("📅") != std::string_view::npos;
    const bool cal_note = ends_with_calendar(name);
    if (dated || cal_note) {
        // A task line with a due date becomes a task and returns at once, so it is never also read
        // as a calendar-note line; a task without a due date still falls through to that check.
        each_line(text, [&](std::string_view line) {
            if (!list_line(line)) return true;
            if (dated) {
                if (auto m = task_re().search(line)) {
                    std::string_view body = m->str(2);
                    if (auto due = due_re().search(body)) {
                        NoteItem ni;
                        ni.item.d = std::string(due->str(1));
                        if (auto t = remind_re().search(body)) ni.item.tm = std::string(t->str(1));
                        ni.item.k = "task";
                        ni.item.t = cut_chars(clean_title(body), 160);
                        ni.item.task = true;
                        // Any box character other than a blank counts as done.
                        ni.item.done = m->str(1) != " ";
                        if (auto l = link_alias_re().search(body)) ni.link = trim(l->str(1));
                        f.items.push_back(std::move(ni));
                        return true;
                    }
                }
            }
            if (cal_note) {
                if (auto m = cal_line_re().search(line)) {
                    // Only the "· due ·" marker gives "due"; no marker, or "· event ·", gives
                    // "event".
                    const char* kind = m->str(3) == "due" ? "due" : "event";
                    f.items.push_back({Item{std::string(m->str(1)), std::string(m->str(2)), kind,
                                            cut_chars(clean_title(m->str(4)), 160)},
                                       ""});
                }
            }
            return true;
        });
    }

    // The quick "[ ]" search avoids copying notes that have no open box.
    if (max_tasks > 0 && text.find("[ ]") != std::string_view::npos) {
        // Comments are blanked, not removed, so the lines around them stay lines.
        std::string plain(text);
        // Tasks inside comments are not counted; keeping the newlines means a multi-line comment
        // becomes blank lines, which list_line rejects.
        if (plain.find("<!--") != std::string::npos) {
            plain = comment_re().replace(plain, [](const RegexMatch& m) {
                std::string s(m.str(0));
                for (char& c : s)
                    if (c != '\n') c = ' ';
                return s;
            });
        }
        each_line(plain, [&](std::string_view line) {
            if (!list_line(line)) return true;
            if (auto m = open_task_re().search(line)) {
                f.open_tasks.push_back(cut_chars(trim(m->str(1)), 300));
                // Returning false ends each_line, so at most max_tasks entries are kept.
                if (f.open_tasks.size() >= max_tasks) return false;
            }
            return true;
        });
    }
    return f;
}

// ---- the feed ----

namespace {

// "H:MM", "HH:MM", with an optional AM/PM as calendar notes write it; minutes since midnight.
std::optional<int> item_clock(std::string_view tm) {
    // With AM/PM the hour must be 1–12: "12:30 am" gives 30, "3:05 pm" gives 905. Without it,
    // hours 0–23 pass and "24:00" is refused.
    static const Regex r(R"(^([0-9]{1,2}):([0-9]{2})(?:\s*([AaPp])[Mm])?$)");
    auto m = r.search(tm);
    if (!m) return std::nullopt;
    int h = std::stoi(std::string(m->str(1))), mi = std::stoi(std::string(m->str(2)));
    if (mi > 59) return std::nullopt;
    if (m->has(3)) {
        if (h < 1 || h > 12) return std::nullopt;
        bool pm = m->str(3) == "p" || m->str(3) == "P";
        h = h % 12 + (pm ? 12 : 0);
    }
    if (h > 23) return std::nullopt;
    return h * 60 + mi;
}

// Backslash, semicolon and comma get a backslash; CR LF, a lone CR or a lone LF each become one
// literal "\n"; tabs and other control bytes are dropped. "a;b" becomes "a\;b".
std::string escape_text(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t k = 0; k < s.size(); ++k) {
        char c = s[k];
        if (c == '\\' || c == ';' || c == ',') {
            out += '\\';
            out += c;
        } else if (c == '\r' || c == '\n') {
            out += "\\n";
            if (c == '\r' && k + 1 < s.size() && s[k + 1] == '\n') ++k;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            // Control characters have no place in a content line.
        } else {
            out += c;
        }
    }
    return out;
}

// Long lines go on as continuation lines: CR LF and one blank, 60 characters at a time.
std::string fold(const std::string& line) {
    // Counts characters, not bytes, reading each UTF-8 sequence's length from its lead byte, so a
    // multi-byte character is never split. A 130-character line becomes 60, 60 and 10, each
    // continuation led by CR LF and a space; exactly 60 stays whole.
    std::string out;
    std::size_t at = 0, count = 0, start = 0;
    bool first = true;
    while (at < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[at]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (count == 60) {
            if (!first) out += "\r\n ";
            out.append(line, start, at - start);
            first = false;
            start = at;
            count = 0;
        }
        at += len;
        ++count;
    }
    if (!first) out += "\r\n ";
    out.append(line, start, std::string::npos);
    return out;
}

// Floating local time with no "Z" or TZID; minutes must lie in 0–1439.
std::string stamp(Day d, int minutes) {
    chr::year_month_day ymd(d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02u%02uT%02d%02d00", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), minutes / 60, minutes % 60);
    return buf;
}

// Drops the dashes from day_text's form for VALUE=DATE.
std::string date_only(Day d) {
    std::string s = day_text(d);
    s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
    return s;
}

}  // namespace

// The window runs from 14 days before to 150 days after today's local date; DTSTAMP is the same
// moment in UTC. Reminders are written before items, so when two share a UID the reminder wins.
std::string ics_text(const std::vector<Reminder>& reminders, const std::vector<Item>& items, std::time_t now) {
    const Day today = local_time(now).day;
    const Day first = today - chr::days(14), last = today + chr::days(150);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char dtstamp[32];
    std::strftime(dtstamp, sizeof dtstamp, "%Y%m%dT%H%M%SZ", &utc);

    std::string out =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Mind Atlas//EN\r\nCALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\n"
        "X-WR-CALNAME:Mind Atlas\r\nX-PUBLISHED-TTL:PT1H\r\nREFRESH-INTERVAL;VALUE=DURATION:PT1H\r\n";
    // Items with the same date and title hash to the same UID; only the first of them is written.
    std::set<std::string> uids;
    auto event = [&](const std::string& uid, const std::string& d, const std::string& tm, bool clock_12h,
                     const std::string& summary) {
        auto day = parse_day(d);
        // An unparseable date or one outside the window drops the event.
        if (!day || *day < first || *day > last) return;
        std::optional<int> minutes;
        if (!tm.empty()) {
            // Reminder times are read as 24-hour clocks; item times may carry AM/PM from calendar
            // notes. A time that fails to parse drops the event instead of making it all-day.
            minutes = clock_12h ? item_clock(tm) : parse_clock(tm);
            if (!minutes) return;
        }
        if (!uids.insert(uid).second) return;
        out += "BEGIN:VEVENT\r\nUID:" + uid + "@mindatlas\r\nDTSTAMP:" + dtstamp + "\r\n";
        if (minutes) {
            // Timed events last 15 minutes and may cross midnight: 23:50 gives end 1445, so DTEND
            // is 00:05 on the next day.
            int end = *minutes + 15;
            Day end_day = *day + chr::days(end / 1440);
            out += "DTSTART:" + stamp(*day, *minutes) + "\r\nDTEND:" + stamp(end_day, end % 1440) + "\r\n";
        } else {
            // DTEND is exclusive, so a single all-day event ends on the following date.
            out += "DTSTART;VALUE=DATE:" + date_only(*day) + "\r\nDTEND;VALUE=DATE:" + date_only(*day + chr::days(1)) +
                   "\r\n";
        }
        out += fold("SUMMARY:" + escape_text(summary)) + "\r\nEND:VEVENT\r\n";
    };
    // Only open reminders that carry a date are written.
    for (const Reminder& r : reminders)
        if (!r.done && !r.d.empty()) event("r" + rem_id(r.raw), r.d, r.tm, false, "⏰ " + r.text);
    for (const Item& it : items) {
        // Items from reminders are skipped because the reminders are written above; news and daily
        // items never reach the feed.
        if (it.rem || it.done || (it.k != "due" && it.k != "task" && it.k != "event")) continue;
        // The UID depends only on date and title, so it stays the same from one feed to the next
        // until either changes.
        event("c" + sha1_hex(it.d + it.t).substr(0, 12), it.d, it.tm, true, (it.k == "due" ? "Due: " : "") + it.t);
    }
    out += "END:VCALENDAR\r\n";
    return out;
}

}  // namespace lf::atlas::calendar
