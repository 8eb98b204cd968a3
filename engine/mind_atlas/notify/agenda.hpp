#pragma once
// What the notifier and the phone link need of the reminders and the calendar, as a small
// interface. `reminders_file_agenda` reads the reminders note itself (re-parsed only when its
// modification time changes); the calendar feature can hand in its own model instead.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lf::atlas {
class Brain;
}

namespace lf::atlas::notify {

struct DueReminder {
    std::string raw, text, d, tm;  // tm padded to HH:MM, or empty
    bool done = false;
    std::optional<int> node;  // the linked note
};

struct DatedItem {
    std::string d, k, t;  // date, kind ("due", "task", ...), title
    bool done = false;
};

struct Agenda {
    std::function<std::vector<DueReminder>()> reminders;
    std::function<std::vector<DatedItem>()> dated;
    // The reminders note, vault-relative without ".md".
    std::function<std::string()> reminders_note;
    // "done" ticks off, "snooze" moves by 60 minutes the first open reminder with this id;
    // gives its text, or none when there is no such reminder.
    std::function<std::optional<std::string>(const std::string& op, const std::string& id)> act;
};

// A reminder's stable id: the first 10 hex digits of the SHA-1 of its line.
std::string rem_id(const std::string& raw);

// One reminder line parsed; none when it isn't a task line.
std::optional<DueReminder> parse_reminder(const std::string& line);

Agenda reminders_file_agenda(Brain& brain);

}  // namespace lf::atlas::notify
