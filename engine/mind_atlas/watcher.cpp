/*
 * Runs a background thread that turns vault changes into events. When a change source starts, it
 * supplies change notifications; otherwise, or when the source reports it is incomplete, the whole
 * vault is also read every poll period. Each event goes to the hub, to the log and to the
 * registered hooks. Hooks are added to WatcherHooks before start(), and the same loop runs the
 * history flush and every periodic timer. stop() sets a flag under the mutex, wakes the source and
 * the condition variable, then joins the thread; the destructor calls it too.
 */
#include "watcher.hpp"

#include <algorithm>
#include <ctime>

#include "atlas_log.hpp"
#include "brain.hpp"
#include "event_hub.hpp"
#include "paths.hpp"

namespace lf::atlas {

namespace {

// Formats local time as HH:MM:SS, which fits the 16-byte buffer; localtime_r avoids the shared
// buffer that localtime uses.
std::string clock_text() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

template <typename F>
void guarded(const std::string& name, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log_line("(" + name + " error: " + e.what() + ")");
    } catch (...) {
        log_line("(" + name + " error: unknown)");
    }
}

}  // namespace

void WatcherHooks::on_event(std::string name, std::function<void(const json&)> run) {
    events.push_back({std::move(name), std::move(run)});
}

void WatcherHooks::reminders_note(std::string name, std::function<bool(const std::string&)> test) {
    reminders_notes.push_back({std::move(name), std::move(test)});
}

// With at_start the first run comes at the first timer round; otherwise it comes one period later.
void WatcherHooks::every(std::string name, Clock::duration period, std::function<void()> run, bool at_start) {
    timers.push_back({std::move(name), period, at_start, std::move(run)});
}

WatcherOptions WatcherOptions::from_environment() {
    WatcherOptions o;
    // A value of "poll" turns notifications off. A limit that doesn't parse, such as "abc", leaves
    // the default in place.
    if (auto v = env_var("MIND_ATLAS_WATCH"); v && *v == "poll") o.use_source = false;
    if (auto v = env_var("MIND_ATLAS_WATCH_LIMIT"); v && !v->empty()) {
        try {
            o.max_watches = static_cast<std::size_t>(std::stoul(*v));
        } catch (...) {}
    }
    return o;
}

Watcher::Watcher(Brain& brain, Hub& hub, const WatcherHooks& hooks, WatcherOptions options)
    : brain_(brain), hub_(hub), hooks_(hooks), options_(options) {
    // The first history flush is one period after construction.
    flush_due_ = Clock::now() + options_.flush_every;
}

Watcher::~Watcher() { stop(); }

void Watcher::start() {
    if (options_.use_source) {
        ChangeSourceOptions so;
        so.hide_diary = brain_.hide_diary;
        so.max_watches = options_.max_watches;
        source_ = make_change_source(brain_.vault, so);
        std::string why;
        // There are three outcomes. With no source on this platform, or when start fails (the
        // source is then dropped), only polling is used. With a source that starts but is
        // incomplete, why holds the reason and polling continues alongside it.
        if (!source_) {
            log_line("Live updates: no change notifications on this system; the vault is read every second.");
        } else if (!source_->start(why)) {
            log_line("Live updates: change notifications failed (" + why + "); the vault is read every second.");
            source_.reset();
        } else if (!source_->complete()) {
            say_once("Live updates: " + why + "; the vault is also read every second.");
        }
    }
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

// Calling it again, as the destructor does after an explicit stop, is harmless because the thread
// is no longer joinable.
void Watcher::stop() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    // wake unblocks a pending source wait, so the thread sees the flag without waiting out its
    // timeout.
    if (source_) source_->wake();
    if (thread_.joinable()) thread_.join();
}

void Watcher::say_once(const std::string& line) {
    // Each distinct line is logged once per watcher.
    if (said_.insert(line).second) log_line(line);
}

// Returns the earliest of the flush time and every timer's due time. If some timers have no due
// time yet, it returns now, so run_timers can assign them one.
Watcher::Clock::time_point Watcher::next_timer() const {
    Clock::time_point next = flush_due_;
    for (auto d : due_) next = std::min(next, d);
    if (due_.size() < hooks_.timers.size()) next = Clock::now();
    return next;
}

void Watcher::run() {
    auto last_poll = Clock::now();
    if (source_) {
        // Whatever changed between the scan and the watches being set is found by one full read.
        pass();
        last_poll = Clock::now();
    }
    Changes changes;
    while (!stopping()) {
        bool polling = !source_ || !source_->complete();
        auto now = Clock::now();
        auto deadline = next_timer();
        if (polling) deadline = std::min(deadline, last_poll + options_.poll_every);
        // Waits until the deadline, so a deadline 300 ms away waits at most 300 ms; a deadline
        // already past becomes a zero wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        if (source_) {
            changes.clear();
            if (source_->wait(left, changes) && !stopping()) {
                // Let the burst settle: more changes to the same notes become one event.
                auto first = Clock::now();
                // Keeps collecting until one settle interval passes with no change, or settle_max
                // has passed since the first change.
                while (Clock::now() - first < options_.settle_max && !stopping())
                    if (!source_->wait(options_.settle, changes)) break;
                if (stopping()) return;
                std::vector<json> events;
                try {
                    // On overflow the notification list can't be trusted, so the whole vault is
                    // read and the poll clock restarts.
                    if (changes.overflow) {
                        say_once("Live updates missed changes (" + changes.why + "); the vault was read in full.");
                        events = brain_.poll();
                        last_poll = Clock::now();
                    } else {
                        events = brain_.poll_paths(changes.paths);
                    }
                } catch (const std::exception& e) {
                    log_line(std::string("(watch error: ") + e.what() + ")");
                }
                broadcast(events);
            }
        } else {
            std::unique_lock<std::mutex> lk(mu_);
            cv_.wait_for(lk, left, [&] { return stopping(); });
        }
        if (stopping()) return;
        now = Clock::now();
        // A due poll takes precedence: pass() runs the timers itself, and otherwise the timers run
        // alone.
        if ((!source_ || !source_->complete()) && now >= last_poll + options_.poll_every) {
            last_poll = now;
            pass();
        } else {
            run_timers(now);
        }
    }
}

void Watcher::pass() {
    std::vector<json> events;
    try {
        events = brain_.poll();
    } catch (const std::exception& e) {
        log_line(std::string("(watch error: ") + e.what() + ")");
    }
    broadcast(events);
    run_timers(Clock::now());
}

void Watcher::broadcast(const std::vector<json>& events) {
    for (const json& ev : events) {
        hub_.send(ev);
        log_line(clock_text() + "  " + describe(brain_, ev));
        for (const auto& h : hooks_.events)
            if (h.run) guarded(h.name, [&] { h.run(ev); });
        // Skips the reminder check unless reminder tests exist and the event carries an integer
        // "i".
        if (hooks_.reminders_notes.empty() || !ev.contains("i") || !ev["i"].is_number_integer()) continue;
        std::string rel;
        {
            // The brain lock is held only while the note's path is read.
            std::lock_guard<std::recursive_mutex> g(brain_.lock);
            int i = ev["i"].get<int>();
            if (i >= 0 && i < static_cast<int>(brain_.relof.size())) rel = brain_.relof[i];
        }
        if (rel.empty()) continue;
        bool yes = false;
        for (const auto& t : hooks_.reminders_notes)
            if (!yes && t.test) guarded(t.name, [&] { yes = t.test(rel); });
        if (yes) hub_.send(json{{"kind", "reminders"}});
    }
}

void Watcher::run_timers(Clock::time_point now) {
    // Each timer keeps its own period from its last due time, however the rounds fall.
    auto next_due = [&](Clock::time_point due, Clock::duration every) {
        due += every;
        return due <= now ? now + every : due;
    };
    if (now >= flush_due_) {
        flush_due_ = next_due(flush_due_, options_.flush_every);
        if (brain_.history) guarded("history", [&] { brain_.history->flush(); });
    }
    // Timers added after the watcher was made start counting at their first look.
    while (due_.size() < hooks_.timers.size()) {
        // Timers are matched to due_ by index, so hooks_.timers may only grow by appending.
        const auto& t = hooks_.timers[due_.size()];
        due_.push_back(t.at_start ? now : now + t.every);
    }
    for (std::size_t k = 0; k < hooks_.timers.size(); ++k) {
        if (now < due_[k]) continue;
        const auto& t = hooks_.timers[k];
        due_[k] = next_due(due_[k], t.every);
        if (t.run) guarded(t.name, t.run);
    }
}

#if !defined(__linux__) && !defined(__APPLE__) && !defined(_WIN32)
// Without a native source, start() logs the fact and falls back to polling.
std::unique_ptr<ChangeSource> make_change_source(const std::filesystem::path&, const ChangeSourceOptions&) {
    return nullptr;
}
#endif

}  // namespace lf::atlas
