#include "watcher.hpp"

#include <ctime>

#include "atlas_log.hpp"
#include "brain.hpp"
#include "event_hub.hpp"

namespace lf::atlas {

namespace {

std::string clock_text() {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

}  // namespace

Watcher::Watcher(Brain& brain, Hub& hub, const WatcherHooks& hooks) : brain_(brain), hub_(hub), hooks_(hooks) {
    last_flush_ = std::chrono::steady_clock::now();
}

Watcher::~Watcher() { stop(); }

void Watcher::start() {
    thread_ = std::thread([this] {
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(mu_);
                if (cv_.wait_for(lk, std::chrono::seconds(1), [&] { return stop_; })) return;
            }
            pass();
        }
    });
}

void Watcher::stop() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Watcher::pass() {
    std::vector<json> events;
    try {
        events = brain_.poll();
    } catch (const std::exception& e) {
        log_line(std::string("(watch error: ") + e.what() + ")");
        return;
    }
    for (const json& ev : events) {
        hub_.send(ev);
        log_line(clock_text() + "  " + describe(brain_, ev));
        if (hooks_.notify) {
            try {
                hooks_.notify(ev);
            } catch (const std::exception& e) {
                log_line(std::string("(notification error: ") + e.what() + ")");
            }
        }
        if (hooks_.is_reminders_note && ev.contains("i") && ev["i"].is_number_integer()) {
            std::string rel;
            {
                std::lock_guard<std::recursive_mutex> g(brain_.lock);
                int i = ev["i"].get<int>();
                if (i >= 0 && i < static_cast<int>(brain_.relof.size())) rel = brain_.relof[i];
            }
            if (!rel.empty() && hooks_.is_reminders_note(rel)) hub_.send(json{{"kind", "reminders"}});
        }
    }
    auto now = std::chrono::steady_clock::now();
    if (now - last_flush_ > std::chrono::seconds(5)) {
        last_flush_ = now;
        if (brain_.history) {
            try {
                brain_.history->flush();
            } catch (const std::exception& e) {
                log_line(std::string("(history error: ") + e.what() + ")");
            }
        }
    }
    if (!ticked_ || now - last_tick_ > std::chrono::seconds(15)) {
        ticked_ = true;
        last_tick_ = now;
        if (hooks_.notifier_tick) {
            try {
                hooks_.notifier_tick();
            } catch (const std::exception& e) {
                log_line(std::string("(notification error: ") + e.what() + ")");
            }
        }
    }
}

}  // namespace lf::atlas
