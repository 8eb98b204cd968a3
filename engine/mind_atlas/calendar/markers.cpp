// The markers of task lines (due date, reminder time, repetition, links), title cleaning,
// merging of calendar items and the reminder operations on the lines of the reminders note.
#include <algorithm>
#include <cmath>

#include "brain.hpp"
#include "calendar_text.hpp"
#include "hash.hpp"
#include "regex.hpp"
#include "reminders.hpp"
#include "server.hpp"
#include "text.hpp"

namespace lf::atlas::calendar {

namespace chr = std::chrono;

// ---- patterns ----

const Regex& task_re() {
    // An optional indent, '-' or '*', then a box with a blank, x or X; group 1 is the box
    // character and group 2 the rest of the line.
    static const Regex r(R"(^\s*[-*]\s+\[( |x|X)\]\s+(.*)$)");
    return r;
}
const Regex& due_re() {
    // Group 1 is only the date's text; whether it is a real day is checked by parse_day.
    static const Regex r("📅\\s*([0-9]{4}-[0-9]{2}-[0-9]{2})");
    return r;
}
const Regex& remind_re() {
    // One or two hour digits, e.g. "⏰ 9:05" gives "9:05", which is padded later.
    static const Regex r("⏰\\s*([0-9]{1,2}:[0-9]{2})");
    return r;
}
const Regex& repeat_re() {
    // Matched case-insensitively, with leading blanks, so replacing it also removes the gap before
    // it; group 1 is one of five kinds.
    static const Regex r("\\s*🔁\\s*every\\s+(day|weekday|week|2 weeks|month)\\b", Regex::icase);
    return r;
}
const Regex& link_alias_re() {
    // Group 1 is the target before any '#' or '|', and group 2 the alias. For example,
    // "[[Folder/Note#Part|Shown]]" gives "Folder/Note" and "Shown".
    static const Regex r(R"(\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|([^\]]+))?\]\])");
    return r;
}
namespace {
const Regex& trailing_link_re() {
    static const Regex r(R"(\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|([^\]]+))?\]\]\s*$)");
    return r;
}
const Regex& comment_re() {
    // dotall removes comments that span lines; the lazy match keeps the text between two comments.
    static const Regex r("<!--.*?-->", Regex::dotall);
    return r;
}
const Regex& md_link_re() {
    static const Regex r(R"(\[([^\]]*)\]\([^)]*\))");
    return r;
}
const Regex& leading_date_re() {
    static const Regex r(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}\s*)");
    return r;
}
const Regex& blanks_re() {
    static const Regex r(R"(\s+)");
    return r;
}
const Regex& trailing_paren_re() {
    static const Regex r(R"(\s*\([^)]*\)\s*$)");
    return r;
}
const Regex& not_alnum_re() {
    // A run of characters that are neither letters nor numbers, in any script.
    static const Regex r(R"([^\p{L}\p{N}]+)");
    return r;
}
const Regex& due_marker_re() {
    static const Regex r("\\s*📅\\s*[0-9]{4}-[0-9]{2}-[0-9]{2}");
    return r;
}
}  // namespace

// ---- days and times ----

std::optional<Day> parse_day(std::string_view s) {
    // Only exact "YYYY-MM-DD" passes; ok() rejects month 13 or a day past the month's end.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    for (std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t k = 0; k < n; ++k) v = v * 10 + (s[at + k] - '0');
        return v;
    };
    chr::year_month_day ymd{chr::year(num(0, 4)), chr::month(static_cast<unsigned>(num(5, 2))),
                            chr::day(static_cast<unsigned>(num(8, 2)))};
    if (!ymd.ok()) return std::nullopt;
    return Day(ymd);
}

std::string day_text(Day d) {
    chr::year_month_day ymd(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

std::optional<int> parse_clock(std::string_view s) {
    std::size_t colon = s.find(':');
    // Accepts "H:MM" or "HH:MM"; e.g. "9:05" gives 545 minutes after midnight, and "24:00" is
    // rejected.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || s.size() != colon + 3) return std::nullopt;
    int h = 0, m = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (k == colon) continue;
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
        (k < colon ? h : m) = (k < colon ? h : m) * 10 + (s[k] - '0');
    }
    if (h > 23 || m > 59) return std::nullopt;
    return h * 60 + m;
}

// Uses the process's local time zone through localtime_r.
LocalTime local_time(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    LocalTime out;
    out.day = Day(chr::year_month_day{chr::year(tm.tm_year + 1900), chr::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                      chr::day(static_cast<unsigned>(tm.tm_mday))});
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    return out;
}

// The first 10 hex digits of the raw line's SHA-1, so the same line always gets the same id.
std::string rem_id(std::string_view raw) { return sha1_hex(raw).substr(0, 10); }

namespace {

// The month is moved and the day clamped to the target month's length, e.g. day 31 moved into a
// 30-day month becomes day 30. Each call starts from the original day, so the anchor is never
// lost.
Day add_months(Day from, int months) {
    chr::year_month_day ymd(from);
    unsigned anchor = static_cast<unsigned>(ymd.day());
    chr::year_month ym = chr::year_month(ymd.year(), ymd.month()) + chr::months(months);
    chr::day last = chr::year_month_day_last(ym.year(), chr::month_day_last(ym.month())).day();
    return Day(chr::year_month_day(ym.year(), ym.month(), std::min(chr::day(anchor), last)));
}

bool weekend(Day d) {
    chr::weekday w(d);
    return w == chr::Saturday || w == chr::Sunday;
}

}  // namespace

// The result is always after from and never before today.
Day next_repeat(Day from, std::string_view repeat, Day today) {
    // Stepping one at a time from a date decades back would take long; each kind jumps to the
    // first step that reaches today instead, with the same result.
    std::string rep = ascii_lower(repeat);
    if (rep == "weekday") {
        // The later of the day after from and today, then moved past Saturday and Sunday.
        Day d = std::max(from + chr::days(1), today);
        while (weekend(d)) d += chr::days(1);
        return d;
    }
    if (rep == "month") {
        chr::year_month_day a(from), b(today);
        int gap =
            (static_cast<int>(b.year()) - static_cast<int>(a.year())) * 12 +
            (static_cast<int>(static_cast<unsigned>(b.month())) - static_cast<int>(static_cast<unsigned>(a.month())));
        // For example, a gap of 3 months starts at k = 2 and steps up until the result is on or
        // after today.
        int k = std::max(1, gap - 1);
        while (add_months(from, k) < today) ++k;
        return add_months(from, k);
    }
    // Any other text steps one day, like "day".
    int step = rep == "week" ? 7 : rep == "2 weeks" ? 14 : 1;
    long behind = (today - from).count();
    // A rounded-up division. For a week, from 10 days before today gives k = 2, which is today
    // plus 4; from 14 days before gives k = 2, which lands on today itself.
    long k = behind <= 0 ? 1 : std::max(1L, (behind + step - 1) / step);
    return from + chr::days(k * step);
}

// ---- records ----

namespace {

// Blank runs become one space and the ends are trimmed.
std::string collapse(std::string_view s) { return trim(blanks_re().replace(s, " ")); }

std::string valid(std::string_view s) { return is_valid_utf8(s) ? std::string(s) : to_valid_utf8(s); }

std::string last_segment(std::string_view target) {
    std::string t = trim(target);
    std::size_t slash = t.rfind('/');
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

}  // namespace

json reminder_json(const Reminder& r) {
    return json{{"raw", r.raw}, {"text", r.text}, {"d", r.d},
                {"tm", r.tm},   {"done", r.done}, {"i", r.i ? json(*r.i) : json(nullptr)},
                {"rep", r.rep}};
}

// Returns nothing for a line that is not a task. raw is the trimmed line, which find_line later
// uses to locate it again.
std::optional<Reminder> parse_reminder(std::string_view line_in,
                                       const std::function<std::optional<int>(std::string_view)>& resolve) {
    std::string line = valid(line_in);
    auto m = task_re().search(line);
    if (!m) return std::nullopt;
    Reminder r;
    r.raw = trim(line);
    r.done = m->str(1) != " ";
    std::string body(m->str(2));
    // A trailing link is taken and cut from the text; failing that, the first link anywhere is
    // taken but stays in the text.
    if (auto tl = trailing_link_re().search(body)) {
        r.link = trim(tl->str(1));
        body.erase(tl->begin());
    } else if (auto fl = link_alias_re().search(body)) {
        r.link = trim(fl->str(1));
    }
    if (auto d = due_re().search(body)) r.d = std::string(d->str(1));
    if (auto t = remind_re().search(body)) {
        std::string tm(t->str(1));
        // "9:05" becomes "09:05", so times compare correctly as text.
        r.tm = tm.size() < 5 ? "0" + tm : tm;
    }
    if (auto p = repeat_re().search(body)) r.rep = ascii_lower(p->str(1));
    std::string text = due_re().replace(body, "");
    text = remind_re().replace(text, "");
    text = repeat_re().replace(text, "");
    // Remaining links show their alias, or else the last path segment of the target.
    text = link_alias_re().replace(
        text, [](const RegexMatch& k) { return k.has(2) ? std::string(k.str(2)) : last_segment(k.str(1)); });
    r.text = collapse(text);
    if (r.text.empty()) r.text = "Reminder";
    // i is looked up only when there is both a link and a resolver.
    if (!r.link.empty() && resolve) r.i = resolve(r.link);
    return r;
}

json item_json(const Item& it) {
    json j{{"d", it.d}, {"tm", it.tm}, {"k", it.k}, {"t", it.t}, {"i", it.i}};
    // done and rem are sent only for task items.
    if (it.task) {
        j["done"] = it.done;
        j["rem"] = it.rem;
    }
    return j;
}

std::string clean_title(std::string_view text) {
    // Comments go first, so markers inside them go too. Here links keep their alias or their whole
    // target, unlike parse_reminder.
    std::string s = comment_re().replace(valid(text), "");
    s = due_re().replace(s, "");
    s = remind_re().replace(s, "");
    s = repeat_re().replace(s, "");
    s = link_alias_re().replace(s, [](const RegexMatch& k) { return std::string(k.has(2) ? k.str(2) : k.str(1)); });
    s = md_link_re().replace(s, "$1");
    s = trim(s);
    s = leading_date_re().replace(s, "");
    s = blanks_re().replace(s, " ");
    // Blanks, dashes and middle dots off both ends.
    auto edge = [](std::string_view v, std::size_t at, std::size_t& len) {
        if (v.substr(at, 1) == " " || v.substr(at, 1) == "-") return len = 1, true;
        if (v.substr(at, 2) == "·") return len = 2, true;
        return false;
    };
    // For example, "- · Title -" becomes "Title"; the middle dot is two bytes in UTF-8.
    std::size_t b = 0, len = 0;
    while (b < s.size() && edge(s, b, len)) b += len;
    std::size_t e = s.size();
    while (e > b) {
        if (s[e - 1] == ' ' || s[e - 1] == '-') --e;
        else if (e - b >= 2 && std::string_view(s).substr(e - 2, 2) == "·") e -= 2;
        else break;
    }
    return s.substr(b, e - b);
}

// Daily items are keyed by day alone; others by day and a reduced title. For example, "Course -
// Quiz 2 (room 4)" loses the trailing parentheses, keeps only what follows the last " - " and
// drops non-alphanumerics, giving "quiz2", cut to 40 characters.
std::string merge_key(const Item& it) {
    if (it.k == "daily") return "daily|" + it.d;
    std::string t = trailing_paren_re().replace(lower_key(it.t), "");
    std::size_t dash = t.rfind(" - ");
    if (dash != std::string::npos) t = t.substr(dash + 3);
    t = not_alnum_re().replace(t, "");
    return it.d + "|" + cut_chars(t, 40);
}

namespace {
// Decides which of two items with the same key survives: task over due over event or news over the
// rest.
int rank(const std::string& k) {
    if (k == "task") return 3;
    if (k == "due") return 2;
    if (k == "event" || k == "news") return 1;
    return 0;
}
}  // namespace

std::vector<Item> merge_items(const std::vector<Item>& items) {
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const Item& it : items) keys.push_back(merge_key(it));
    return merge_items(items, keys);
}

std::vector<Item> merge_items(const std::vector<Item>& items, const std::vector<std::string>& keys) {
    std::vector<Item> out;
    out.reserve(items.size());
    // The keys are views into keys, which must outlive this call; each maps to its item's index in
    // out.
    std::unordered_map<std::string_view, std::size_t> seen;
    seen.reserve(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Item& it = items[k];
        auto [pos, fresh] = seen.emplace(keys[k], out.size());
        if (fresh) {
            out.push_back(it);
            continue;
        }
        Item& old = out[pos->second];
        // A higher rank replaces the kept item but keeps its time when the new one has none; on
        // equal rank the first item stays.
        if (rank(it.k) > rank(old.k)) {
            std::string tm = old.tm;
            old = it;
            if (old.tm.empty()) old.tm = tm;
        }
    }
    // The sort is by day, then time, then title; an empty time sorts before any time.
    std::stable_sort(out.begin(), out.end(), [](const Item& a, const Item& b) {
        if (a.d != b.d) return a.d < b.d;
        if (a.tm != b.tm) return a.tm < b.tm;
        return a.t < b.t;
    });
    return out;
}

// ---- reminder operations ----

namespace {

// Missing or null gives "", a number gives its JSON text (e.g. 5 gives "5"), and any other type is
// refused.
std::string str_member(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    throw Refusal(400, std::string("\"") + key + "\" must be text.");
}

// The line is compared as parse_reminder made raw; with duplicate lines the first one wins.
std::size_t find_line(const std::vector<std::string>& lines, const std::string& raw) {
    if (raw.empty()) throw Refusal(400, "reminder not found");
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (trim(valid(lines[k])) == raw) return k;
    throw Refusal(400, "reminder not found");
}

// The line with its first check box set or cleared.
std::string with_box(const std::string& line, bool checked) {
    auto m = task_re().search(line);
    if (!m) return line;
    std::string out = line;
    // Only the box character changes, so the line's length stays the same.
    out[m->begin(1)] = checked ? 'x' : ' ';
    return out;
}

// Backs up over the blanks before `at`, so an inserted marker keeps one blank on each side.
std::size_t before_blanks(const std::string& s, std::size_t at) {
    while (at > 0 && (s[at - 1] == ' ' || s[at - 1] == '\t')) --at;
    return at;
}

std::string rstrip_blanks(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string without_dates(const std::string& line) { return trim(due_marker_re().replace(line, "")); }

std::string pad_time(const std::string& t) { return t.size() < 5 ? "0" + t : t; }

// The text is collapsed and cut to 200 characters. An invalid date or time, an unknown repeat, or
// a note name that does not resolve is silently left out.
void op_add(std::vector<std::string>& lines, const json& body, const OpContext& ctx) {
    std::string text = cut_chars(collapse(valid(str_member(body, "text"))), 200);
    if (text.empty()) throw Refusal(400, "empty reminder");
    std::string line = "- [ ] " + text;
    std::string date = str_member(body, "date");
    if (parse_day(date)) line += " 📅 " + date;
    std::string time = str_member(body, "time");
    if (parse_clock(time)) line += " ⏰ " + pad_time(time);
    std::string rep = str_member(body, "repeat");
    if (std::find(std::begin(REPEATS), std::end(REPEATS), rep) != std::end(REPEATS)) line += " 🔁 every " + rep;
    std::string note = str_member(body, "note");
    if (!note.empty() && ctx.note_name)
        if (auto name = ctx.note_name(note)) line += " [[" + *name + "]]";
    // An empty reminders note gets its heading lines before the first reminder.
    if (lines.empty())
        lines = {"# Reminders", "",
                 "Made by Mind Atlas. Add your own lines like `- [ ] Study for the quiz 📅 2026-11-10 ⏰ 16:00`.", ""};
    lines.push_back(line);
}

void op_done(std::vector<std::string>& lines, const json& body, const OpContext& ctx, bool done) {
    std::size_t k = find_line(lines, str_member(body, "raw"));
    std::string line = valid(lines[k]);
    auto box = task_re().search(line);
    bool was_done = box && box->str(1) != " ";
    lines[k] = with_box(line, done);
    auto rep = repeat_re().search(line);
    // A line that is not a task, or has no repeat marker, only has its box changed.
    if (!rep || !box) return;
    std::string unchecked = with_box(line, false);
    if (done) {
        // A line already ticked has had its next copy made.
        if (was_done) return;
        Day today = local_time(ctx.now).day;
        auto due = due_re().search(unchecked);
        std::optional<Day> from = due ? parse_day(due->str(1)) : std::nullopt;
        // The next day counts from the line's due date, or from today when it has none.
        std::string next = day_text(next_repeat(from.value_or(today), ascii_lower(rep->str(1)), today));
        std::string copy = unchecked;
        if (due) {
            copy.replace(due->begin(1), due->groups[1].second, next);
        } else {
            auto r = repeat_re().search(copy);
            // With no due date, the date goes before the repeat marker, e.g. "- [ ] Run 🔁 every
            // day" becomes "- [ ] Run 📅 <next> 🔁 every day".
            std::size_t at = before_blanks(copy, r->begin());
            copy.insert(at, " 📅 " + next);
        }
        // The unchecked copy goes right after the ticked line, which undo relies on.
        lines.insert(lines.begin() + static_cast<long>(k) + 1, copy);
    } else if (k + 1 < lines.size()) {
        std::string after = valid(lines[k + 1]);
        auto m = task_re().search(after);
        if (m && m->str(1) == " " && without_dates(after) == without_dates(unchecked))
            lines.erase(lines.begin() + static_cast<long>(k) + 1);
    }
}

void op_move(std::vector<std::string>& lines, const json& body) {
    std::string date = str_member(body, "date");
    if (!parse_day(date)) throw Refusal(400, "bad date");
    std::size_t k = find_line(lines, str_member(body, "raw"));
    std::string line = rstrip_blanks(valid(lines[k]));
    if (auto d = due_re().search(line)) {
        line.replace(d->begin(1), d->groups[1].second, date);
    } else {
        // Without a due marker, the date goes before the earliest of the time, the repeat and the
        // trailing link, or else at the end.
        std::size_t at = line.size();
        if (auto t = remind_re().search(line)) at = std::min(at, t->begin());
        if (auto r = repeat_re().search(line)) at = std::min(at, r->begin());
        if (auto l = trailing_link_re().search(line)) at = std::min(at, l->begin());
        at = before_blanks(line, at);
        line.insert(at, " 📅 " + date);
    }
    lines[k] = line;
}

LocalTime parse_until(const std::string& s) {
    // "YYYY-MM-DD HH:MM" (a "T" between them is taken too).
    if (s.size() < 15 || (s[10] != ' ' && s[10] != 'T')) throw Refusal(400, "bad date");
    auto day = parse_day(std::string_view(s).substr(0, 10));
    auto clock = parse_clock(std::string_view(s).substr(11));
    if (!day || !clock) throw Refusal(400, "bad date");
    LocalTime t;
    t.day = *day;
    t.hour = *clock / 60;
    t.minute = *clock % 60;
    return t;
}

void op_snooze(std::vector<std::string>& lines, const json& body, const OpContext& ctx) {
    std::string until = str_member(body, "until");
    LocalTime when;
    if (!until.empty()) {
        when = parse_until(until);
    } else {
        // The default is 10; a non-number or non-finite value also gives 10. The value is floored
        // and held to 1 to 20160 minutes (14 days), e.g. 2.7 gives 2 and 0 gives 1.
        double minutes = 10;
        auto it = body.find("minutes");
        if (it != body.end() && it->is_number()) minutes = it->get<double>();
        if (!std::isfinite(minutes)) minutes = 10;
        minutes = std::clamp(std::floor(minutes), 1.0, 20160.0);
        when = local_time(ctx.now + static_cast<std::time_t>(minutes) * 60);
    }
    std::size_t k = find_line(lines, str_member(body, "raw"));
    std::string line = rstrip_blanks(valid(lines[k]));
    std::string link;
    // The trailing link is set aside and put back at the end.
    if (auto l = trailing_link_re().search(line)) {
        link = trim(l->str(0));
        line.erase(l->begin());
    }
    std::string rep;
    if (auto r = repeat_re().search(line)) rep = ascii_lower(r->str(1));
    // All markers are removed and then written back in a fixed order: date, time, repeat, link.
    line = due_re().replace(line, "");
    line = remind_re().replace(line, "");
    line = repeat_re().replace(line, "");
    // Inner runs of blanks made single; the indentation stays.
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    static const Regex inner("[ \\t]+");
    line = line.substr(0, lead) + inner.replace(std::string_view(line).substr(lead), " ");
    // A snoozed line is always unchecked.
    line = with_box(rstrip_blanks(line), false);
    char hm[8];
    std::snprintf(hm, sizeof hm, "%02d:%02d", when.hour, when.minute);
    line += " 📅 " + day_text(when.day) + " ⏰ " + hm;
    if (!rep.empty()) line += " 🔁 every " + rep;
    if (!link.empty()) line += " " + link;
    lines[k] = line;
}

}  // namespace

// A missing or unknown op is refused with 400; delete removes the line that matches raw.
void apply_op(std::vector<std::string>& lines, const json& body, const OpContext& ctx) {
    auto it = body.find("op");
    std::string op = it != body.end() && it->is_string() ? it->get<std::string>() : "";
    if (op == "add") op_add(lines, body, ctx);
    else if (op == "done") op_done(lines, body, ctx, true);
    else if (op == "undo") op_done(lines, body, ctx, false);
    else if (op == "delete") lines.erase(lines.begin() + static_cast<long>(find_line(lines, str_member(body, "raw"))));
    else if (op == "move") op_move(lines, body);
    else if (op == "snooze") op_snooze(lines, body, ctx);
    else throw Refusal(400, "unknown op");
}

}  // namespace lf::atlas::calendar
