#pragma once
// The watcher thread: learns what changed in the vault from the change source (or, without a
// working one, from a poll every second), updates the model and broadcasts what happened. Timers
// that other parts of the viewer hook to it keep their periods either way.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "change_source.hpp"
#include "json.hpp"

namespace lf::atlas {

class Brain;
class Hub;

// Work that the viewer's features attach to the watcher. Each feature adds its own entries;
// all of them run, in the order they were added. A failing entry is logged as
// "(<name> error: <what>)" and the others still run.
struct WatcherHooks {
    using Clock = std::chrono::steady_clock;

    struct EventHook {
        std::string name;
        std::function<void(const json& event)> run;
    };
    struct NoteTest {
        std::string name;
        std::function<bool(const std::string& rel)> test;
    };
    struct Timer {
        std::string name;
        Clock::duration every;
        bool at_start = false;  // also on the watcher's first round
        std::function<void()> run;
    };

    // Sees every event, in order (the notifier, for one).
    void on_event(std::string name, std::function<void(const json& event)> run);
    // A changed note that any of these says yes to also sends a `reminders` event (once).
    void reminders_note(std::string name, std::function<bool(const std::string& rel)> test);
    // Runs every `every` on the watcher's thread.
    void every(std::string name, Clock::duration every, std::function<void()> run, bool at_start = false);

    std::vector<EventHook> events;
    std::vector<NoteTest> reminders_notes;
    std::vector<Timer> timers;
};

struct WatcherOptions {
    // False: no change source, a poll every second. MIND_ATLAS_WATCH=poll sets it (tests).
    bool use_source = true;
    // The most folders the source watches; 0: the system's limit. MIND_ATLAS_WATCH_LIMIT (tests).
    std::size_t max_watches = 0;
    std::chrono::milliseconds poll_every{1000};
    // A burst of changes is taken as one once nothing more came for `settle`, or after
    // `settle_max` at the latest (an editor that truncates and then writes, or writes a
    // temporary file and renames it over the note, gives one event).
    std::chrono::milliseconds settle{40};
    std::chrono::milliseconds settle_max{400};
    // Flushing the note history.
    std::chrono::milliseconds flush_every{5000};

    static WatcherOptions from_environment();
};

class Watcher {
public:
    Watcher(Brain& brain, Hub& hub, const WatcherHooks& hooks,
            WatcherOptions options = WatcherOptions::from_environment());
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Sets up the change source (on this thread, so nothing is missed once it returns) and
    // starts the watcher's thread.
    void start();
    void stop();
    // One polling round: poll, broadcast and log, then the timers that are due.
    void pass();
    // After start(): whether changes come from the change source (else from polling).
    bool using_source() const { return source_ != nullptr; }
    // Whether the source covers every folder (else the vault is polled as well).
    bool source_complete() const { return source_ && source_->complete(); }

private:
    using Clock = std::chrono::steady_clock;
    void run();
    void broadcast(const std::vector<json>& events);
    void run_timers(Clock::time_point now);
    Clock::time_point next_timer() const;
    void say_once(const std::string& line);
    bool stopping() const { return stop_.load(); }

    Brain& brain_;
    Hub& hub_;
    const WatcherHooks& hooks_;
    WatcherOptions options_;
    std::unique_ptr<ChangeSource> source_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::atomic<bool> stop_{false};
    bool started_ = false;
    // Due times of the hooks' timers (same order) and of the history flush.
    std::vector<Clock::time_point> due_;
    Clock::time_point flush_due_;
    std::set<std::string> said_;
};

}  // namespace lf::atlas
