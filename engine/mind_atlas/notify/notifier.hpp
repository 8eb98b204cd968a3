#pragma once
// The notifier: records notifications, keeps them (and what already fired) in its state file,
// delivers them to the pages, the desktop and the phone, and raises them on its own from the
// watcher's 15-second tick.
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"

namespace lf::atlas {
class Brain;
class Hub;
class SettingsStore;
namespace calendar {
class Model;
}
}  // namespace lf::atlas

namespace lf::atlas::notify {

// The push-service keys of the Canvas configuration, re-read only when the file changes.
struct PhoneConfig {
    std::string topic, url = "https://ntfy.sh";
    std::optional<long> token_left;  // whole days from today, when computable
};

// Where the notifier finds the calendar's model (its one reader of reminders and dated items);
// looked up when used, since the calendar may start after the notifier.
using CalendarSource = std::function<calendar::Model&()>;

class Notifier {
public:
    Notifier(Brain& brain, Hub& hub, SettingsStore& settings, CalendarSource calendar,
             std::filesystem::path state_file);

    // Wall clock in seconds; replaceable in tests.
    std::function<std::time_t()> now = [] { return std::time(nullptr); };
    // Done and Snooze buttons for a reminder's push (empty while the phone link is off).
    std::function<json(const std::string& raw)> reminder_actions;

    json push(const std::string& kind, const std::string& title, const std::string& body = "",
              std::optional<int> node = std::nullopt, const std::string& key = "", bool to_phone = false);
    // Shows a desktop notification unless the page's preferences say otherwise.
    void desktop(const std::string& title, const std::string& body);
    // Queues a push to the phone; false when no topic is set (nothing is sent).
    bool phone(const std::string& title, const std::string& body, std::size_t limit = 1000,
               const json& actions = json::array(), const std::string& click = "");
    json state();
    // POST /notifications; throws Refusal(400, "unknown op").
    void op(const json& body);
    std::optional<long> token_left();
    PhoneConfig phone_config();
    void seen(const json& event);
    void tick();

private:
    void save_locked();
    void load();
    std::string local_date(std::time_t t, int day_offset = 0) const;
    json preferences();

    Brain& brain_;
    Hub& hub_;
    SettingsStore& settings_;
    CalendarSource calendar_;
    std::filesystem::path state_file_;

    std::mutex mu_;
    json items_ = json::array();
    json fired_ = json::object();
    std::string digest_, token_, streak_day_;
    uint64_t last_id_ = 0;

    // The assistant's activity and the Canvas notes waiting for the sync to settle (tick only
    // and seen, both on the watcher's thread).
    long reads_ = 0, edits_ = 0, creates_ = 0;
    std::time_t last_activity_ = 0;
    std::vector<std::pair<std::string, std::optional<int>>> canvas_queue_;
    std::time_t canvas_at_ = 0;

    std::mutex cfg_mu_;
    int64_t cfg_mtime_ = -2;
    PhoneConfig cfg_;
    std::string cfg_created_;
    long cfg_days_ = 30;
};

}  // namespace lf::atlas::notify
