#pragma once
// The calendar of dated items, open tasks and the student's reminders (plain task lines in
// Reminders.md). The notifier and the phone link read and change reminders through this
// header's model; the page reaches the same model through the calendar routes.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace lf::atlas {

class Brain;
class Viewer;

namespace calendar {

namespace fs = std::filesystem;

using Day = std::chrono::sys_days;

// "YYYY-MM-DD" of a real calendar day, else nothing.
std::optional<Day> parse_day(std::string_view iso);
std::string day_text(Day d);
// "H:MM" / "HH:MM" with a real hour and minute, as minutes since midnight.
std::optional<int> parse_clock(std::string_view hm);

// The local date and time of a moment (the TZ rules of this computer).
struct LocalTime {
    Day day;
    int hour = 0, minute = 0, second = 0;
};
LocalTime local_time(std::time_t t);

// A reminder's stable id: the first 10 hex digits of the SHA-1 of its line.
std::string rem_id(std::string_view raw);

inline constexpr std::string_view REPEATS[] = {"day", "weekday", "week", "2 weeks", "month"};

// The first repetition after `from` that falls on `today` or later (at least one step).
Day next_repeat(Day from, std::string_view repeat, Day today);

struct Reminder {
    std::string raw;   // the whole line, trimmed: the reminder's identity
    std::string text;  // without markers; "Reminder" when nothing is left
    std::string d;     // date or ""
    std::string tm;    // "HH:MM" or ""
    bool done = false;
    std::optional<int> i;  // node of the linked note
    std::string rep;       // repetition, lower case, or ""
    std::string link;      // the linked note's target as written ("" without a link)
};
json reminder_json(const Reminder& r);

// A line of the reminders note as a reminder; nothing when it isn't a task line. `resolve`
// maps a wiki-link target to a node (may be empty: no nodes).
std::optional<Reminder> parse_reminder(std::string_view line,
                                       const std::function<std::optional<int>(std::string_view)>& resolve = {});

// A dated item of the calendar.
struct Item {
    std::string d, tm, k, t;
    int i = -1;
    bool task = false, done = false, rem = false;
};
json item_json(const Item& it);

// The title cleaning used for every item.
std::string clean_title(std::string_view text);
// The key under which items of the same thing merge.
std::string merge_key(const Item& it);
// Merges duplicates (the higher kind wins, keeping a time) and sorts by date, time, title.
std::vector<Item> merge_items(const std::vector<Item>& items);

// One reminder operation on the lines of the reminders note (pure: the caller reads and
// writes the file). Throws Refusal(400, ...) with "empty reminder", "reminder not found",
// "bad date" or "unknown op". `note_name` gives the name of a live note for a path.
struct OpContext {
    std::time_t now = 0;
    std::function<std::optional<std::string>(std::string_view path)> note_name;
};
void apply_op(std::vector<std::string>& lines, const json& op, const OpContext& ctx);

// The iCalendar feed of reminders and calendar items.
std::string ics_text(const std::vector<Reminder>& reminders, const std::vector<Item>& items, std::time_t now);

// The calendar feature for one vault: the model's notes read through a cache keyed by path,
// modification time and size, and the reminders note read and written under the model's lock.
class Model {
public:
    explicit Model(Brain& brain);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Seconds since the epoch; replaceable in tests.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

    // Every dated item, merged and sorted.
    std::vector<Item> calendar();
    json calendar_json();
    // The answer of GET /calendar as JSON text: {"items": ..., "today": ...}. Kept until a note
    // changes, comes or goes, the reminders note moves or the day turns.
    std::string calendar_answer();
    // Open tasks of the vault, at most `limit`: objects with `i` and `t`.
    json tasks(std::size_t limit = 400);
    // The reminders note's lines as reminders. The parsed lines are kept while the file's
    // identity (inode, size, modification time) stays, so an idle caller costs two `stat`s;
    // links are resolved against the live notes on every call.
    std::vector<Reminder> reminders();
    json reminders_json();
    // Applies one operation and writes the note back; throws Refusal on a refused operation
    // or a failed write.
    void reminder_op(const json& op);
    // A phone's push button: "done" ticks off, "snooze" moves by 60 minutes the first open
    // reminder whose id (`rem_id`) is `id`. Its text, or nothing when there is no such
    // reminder or the operation is another.
    std::optional<std::string> act(const std::string& op, const std::string& id);
    // Path of the daily note of that date (made from a template when missing), or nothing.
    std::optional<std::string> create_daily(const std::string& date);
    // Files a quick note in the inbox; its path without ".md".
    std::string capture(const json& body);
    std::string ics();

    // The inbox folder ("" for the vault root) and the reminders note, vault-relative. The
    // root folder is listed again only when it changed.
    std::string inbox_folder() const;
    std::string reminders_rel() const;  // with ".md"

    // Notes bigger than this are read as empty (said once in the log).
    std::size_t max_note_bytes = std::size_t(16) << 20;
    // Learn from the file system's change notifications which notes changed, instead of a
    // `stat` of every note per request. Off (MIND_ATLAS_WATCH=poll, or set before the first
    // request): every note's file is looked at each time. Also looked at each time when the
    // system has no notifications or can't watch every folder.
    bool watch_changes = true;

private:
    struct Note;
    // Takes the brain's list of live notes when it changed. Holds the cache's lock.
    void take_nodes();
    // The notes to look at again when the file system said exactly which; nothing: all.
    std::optional<std::vector<int>> told_changes();
    // Brings the facts of every live note up to date (reading only notes whose file changed).
    void refresh();
    // The merged items after refresh(), made again only when something changed.
    const std::vector<Item>& merged(const std::string& reminders_rel);
    // Hands every live note's facts to `use` in node order, after refresh().
    template <class Use>
    void with_facts(Use&& use);

    Brain& brain_;
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

// The model of a running viewer (503 when the calendar hasn't started).
Model& model_of(Viewer& viewer);

}  // namespace calendar
}  // namespace lf::atlas
