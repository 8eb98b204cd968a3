#pragma once
// The watcher thread: polls the vault every second and broadcasts what changed.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "json.hpp"

namespace lf::atlas {

class Brain;
class Hub;

// Work that other parts of the viewer attach to the watcher.
struct WatcherHooks {
    std::function<void(const json& event)> notify;          // the notifier sees every event
    std::function<void()> notifier_tick;                     // every 15 seconds
    std::function<bool(const std::string& rel)> is_reminders_note;
};

class Watcher {
public:
    Watcher(Brain& brain, Hub& hub, const WatcherHooks& hooks);
    ~Watcher();
    void start();
    void stop();
    // One pass: poll, broadcast and log, then the history flush and the notifier tick when due.
    void pass();

private:
    Brain& brain_;
    Hub& hub_;
    const WatcherHooks& hooks_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::chrono::steady_clock::time_point last_flush_;
    std::chrono::steady_clock::time_point last_tick_;
    bool ticked_ = false;
};

}  // namespace lf::atlas
