#pragma once
// What a sync does after its course loop: the tasks note, today's daily note, the weekly
// review, phone alerts, concept links, study-unit matching and AI summaries. Every day and
// hour here comes from Sync::now in the local time zone, so a test fixes both.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "sync.hpp"

namespace lf::canvas {

namespace fs = std::filesystem;

// --- local days ---
using Day = std::chrono::sys_days;
Day local_day(std::time_t t);
std::string day_text(Day d);  // %Y-%m-%d
// English names, whatever the process's locale: "Mon", "Monday", "Mar".
std::string weekday_short(Day d);
std::string weekday_long(Day d);
std::string month_short(Day d);
// "Mon Mar 04"
std::string day_label(Day d);
// "Mon Mar 04, 9:00 AM" in local time.
std::string due_label(std::time_t t);

// A note's text for an extra: only a regular file, only UTF-8 (LF line ends inside).
// nullopt with the reason otherwise.
std::optional<NoteText> read_note(const fs::path& path, std::string* error);
// Rewrites a note read by read_note with its line ends and byte-order mark; throws
// WriteFailure when it cannot, or when the note is a link (never replaced by a copy).
void rewrite_note(const fs::path& path, const NoteText& original, std::string_view text);

// Assignment rows that have a due time, sorted by it (equal times keep their order).
struct DueRow {
    const json* row;
    std::time_t due;
    Day day;
    bool submitted;
};
std::vector<DueRow> due_rows(const Sync& s);

// --- phone alerts ---
// Sends ntfy messages for the sync; separate from the viewer's notifications.
class Notifier {
public:
    using Clock = std::function<std::time_t()>;
    explicit Notifier(const Settings& cfg, Clock clock = {});
    // True when the server took the message; false with no topic, a failed call or a refusal.
    bool send(const std::string& title, const std::string& message, int priority = 3);
    // The priority sent at this local hour: below 4 it drops to 1 inside the quiet hours.
    static int effective_priority(const json& quiet_hours, int hour, int priority);
    // The JSON body of one message (the text cut to 3500 characters).
    static json message_body(const std::string& topic, const std::string& title, const std::string& message,
                             int priority);

private:
    std::string topic_, url_;
    json quiet_;
    Clock clock_;
};

// --- after-sync notes ---
// "[[stem|name]]" for an assignment with a note, else "[name](url)".
std::string assignment_link(const json& row);
// The tasks note's text; `ticked` holds the ids the student ticked in the earlier note.
std::string tasks_note_text(const Sync& s, const std::set<std::string>& ticked);
std::set<std::string> ticked_ids(std::string_view note_text);
// The rebuilt tasks note with what the student wrote in the old one kept: words after a task's
// marker stay on its line; other lines of their own go under "## My notes" (kept whole).
std::string keep_students_text(std::string_view old_text, const std::string& rebuilt);
void write_tasks_note(Sync& s);

std::string auto_block(const Sync& s);
// The open items of that day's daily note to carry into today's.
std::vector<std::string> carry_over(const Sync& s, Day day);
std::vector<std::string> carry_items(std::string_view note_text);
// The daily note's text with the Canvas block put in; nullopt when it is left alone.
std::optional<std::string> daily_with_block(std::string_view text, std::string_view block);
void update_daily(Sync& s);

// New note names of `today` and the `days_back` days before it, newest first, without
// duplicates or Resource notes; the first `limit`.
std::vector<std::string> week_new_names(const Sync& s, Day today, int days_back, std::size_t limit);
void weekly_review(Sync& s);
// Link targets of a note ("[[x|y]]" gives x), without empty ones and dated ones.
std::set<std::string> link_targets(std::string_view text);

void send_alerts(Sync& s, Notifier& notifier);

// --- concept links and study units ---
// Lower-cased runs of 4+ letters a-z, stop words dropped, a plural "s" cut.
std::vector<std::string> tokens(std::string_view text);

struct Concept {
    const char* name;
    const char* pattern;
};
const std::vector<Concept>& concept_table();
std::vector<std::string> concept_names(const Sync& s);
// A note's Canvas material: its body up to "## Key ideas", "## My notes", "## Notes" or "## Summary".
std::string material_part(std::string_view body);
// The note types that get concept links and summaries.
bool summary_type(const std::optional<std::string>& type);
// Adds "## Related ideas" to the notes that mention concepts; the number of notes linked.
int link_concepts(Sync& s, const std::vector<fs::path>& paths);

// Weighted, length-one token vectors over one course's unit notes.
class TfIdf {
public:
    using Counts = std::map<std::string, int>;
    using Vector = std::map<std::string, double>;
    explicit TfIdf(const std::vector<Counts>& documents);
    Vector vector(const Counts& counts) const;
    static double similarity(const Vector& a, const Vector& b);

private:
    std::size_t n_;
    std::map<std::string, int> df_;
};
void add_tokens(TfIdf::Counts& counts, std::string_view text, int times = 1);

// Links Canvas notes to study-guide unit notes across the term folder. Throws (failing the
// step for this run) on a bad or runaway pattern in the unit settings.
void match_units(Sync& s);
// Every note under the term folder but those in "Units" and "Study Guides", in name order.
std::vector<fs::path> term_notes(const Sync& s);

// --- AI summaries ---
// LUMENFOLD_API, else "apiBase" of lumenfold.config.json beside `program` or in its parent
// folder; trailing slashes removed; "" when none.
std::string ai_base_address(const fs::path& program);
struct AskOutcome {
    std::optional<std::string> text;
    std::string error;  // a code ("offline", "http_500", the service's own) when no text
};
// One canvas_summary request; `base` empty means offline.
AskOutcome ask_claude_at(const std::string& base, const std::string& install_id, const std::string& title,
                         const std::string& material, const std::vector<std::string>& concepts);
// The request through the sync, with its counters and stops; the summary or nothing.
std::optional<std::string> ask_claude(Sync& s, const std::string& title, const std::string& material,
                                      const std::vector<std::string>& concepts);
void summarize_paths(Sync& s, const std::vector<fs::path>& paths);

// The real extras in their slots.
// (the slots are filled by default_extras in course.hpp)

}  // namespace lf::canvas
