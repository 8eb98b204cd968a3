#pragma once
// The notifier's texts and message bodies, kept as plain functions of their inputs so every
// rule (and every platform's command text) is tested on any machine.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json.hpp"
#include "process.hpp"

namespace lf::atlas::notify {

// A notification's id: nanoseconds in lower-case hexadecimal.
std::string hex_id(uint64_t ns);
// "16:00" -> "4:00 PM", "00:05" -> "12:05 AM"; empty when it isn't H:MM or HH:MM.
std::string clock12(const std::string& hhmm);
// The body of a reminder: its time ("today" without one), then " · " and the note, or
// "Reminder for " and the time when there is no note.
std::string reminder_body(const std::string& hhmm, const std::string& note_name);

struct Notice {
    std::string title, body;
};

// The morning summary from the titles due today, tomorrow and overdue; none when all are empty.
std::optional<Notice> digest_notice(const std::vector<std::string>& today, const std::vector<std::string>& tomorrow,
                                    const std::vector<std::string>& overdue);
Notice token_notice(long days_left);
// New Canvas notes, by vault-relative path: one names its kind, several are counted.
Notice canvas_notice(const std::vector<std::string>& paths);
// The assistant's counts; none when all are zero.
std::optional<Notice> cowork_notice(long reads, long edits, long creates);
// The evening streak nudge from the page's settings (`log`, `srs`) and today's day number
// (days since the epoch); none when there is no streak to keep or today is already active.
std::optional<Notice> streak_notice(const json& settings, long today_day, const std::string& today_iso,
                                    const std::vector<std::string>& back_isos);

// The JSON published to the push service.
json push_message(const std::string& topic, const std::string& title, const std::string& body, std::size_t limit,
                  const json& actions, const std::string& click);

// Desktop notifications, one builder per platform.
std::vector<std::string> linux_notify_argv(const std::string& title, const std::string& body);
std::vector<std::string> mac_notify_argv(const std::string& title, const std::string& body);
// The PowerShell script; the texts travel in MA_T and MA_B, never in the script.
std::string windows_toast_script();
std::vector<std::string> windows_toast_argv();
Environment windows_toast_env(const std::string& title, const std::string& body);

}  // namespace lf::atlas::notify
