// The calendar's routes: dated items, the iCalendar feed, open tasks, reminders and their
// operations, daily notes and quick capture.
#include <condition_variable>
#include <thread>

#include "brain.hpp"
#include "reminders.hpp"
#include "server.hpp"

namespace lf::atlas::calendar {

namespace {

// Registers the calendar on each viewer and wires its HTTP routes. A Feature holding a shared
// Model and a LateEvents notifier is attached per viewer, and every handler reaches it through
// model(c). GET routes send the model's output directly. POST routes hand the JSON body to the
// model, and a reminder operation also schedules a delayed `reminders` hub event. The extension
// also gives the brain a callback for calendar items and tells the watcher hooks which note is the
// reminders note; kSmallBody is the size passed to every JSON post route.
constexpr std::size_t kSmallBody = 200000;

// Sends a `reminders` event a moment after a reminder operation; operations close together
// share one event.
class LateEvents {
public:
    explicit LateEvents(Hub& hub) : hub_(hub) {}
    // stop_ is set under the mutex and the thread is joined, so run never touches hub_ after this
    // object is gone.
    ~LateEvents() {
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void reminders_soon() {
        std::lock_guard<std::mutex> g(mu_);
        // Only the first call in a window sets the time, so operations within 200 ms of it share
        // one event; later calls never push it back.
        if (!due_) due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // The thread starts on the first call and then lives until destruction.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        cv_.notify_all();
    }

private:
    void run() {
        std::unique_lock<std::mutex> g(mu_);
        while (!stop_) {
            if (!due_) {
                cv_.wait(g);
                continue;
            }
            // The time check also covers wakeups from notify_all or spurious ones. The mutex is
            // released while sending, so reminders_soon is not blocked by the hub.
            if (cv_.wait_until(g, *due_) == std::cv_status::timeout || std::chrono::steady_clock::now() >= *due_) {
                due_.reset();
                g.unlock();
                hub_.send(json{{"kind", "reminders"}});
                g.lock();
            }
        }
    }
    Hub& hub_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    bool stop_ = false;
    std::thread thread_;
};

struct Feature {
    std::shared_ptr<Model> model;
    LateEvents late;
    explicit Feature(Viewer& v) : model(std::make_shared<Model>(v.brain)), late(v.hub) {}
};

Model& model(Call& c) { return *c.viewer.features.get<Feature>().model; }

void get_calendar(Call& c) { c.send_text(model(c).calendar_answer(), "application/json; charset=utf-8"); }

void get_ics(Call& c) { c.send_text(model(c).ics(), "text/calendar; charset=utf-8"); }

void get_tasks(Call& c) { c.send_json(json{{"items", model(c).tasks()}}); }

void get_reminders(Call& c) { c.send_json(json{{"items", model(c).reminders_json()}}); }

void post_reminders(Call& c) {
    model(c).reminder_op(c.body);
    c.viewer.features.get<Feature>().late.reminders_soon();
    c.send_json(json{{"ok", true}}, 200, "application/json");
}

void post_daily(Call& c) {
    auto it = c.body.find("date");
    std::string date = it != c.body.end() && it->is_string() ? it->get<std::string>() : "";
    auto p = model(c).create_daily(date);
    // A missing or non-string date reaches the model as "", and no path back means a 400.
    if (!p) throw Refusal(400, "bad date");
    c.send_json(json{{"p", *p}}, 200, "application/json");
}

void post_capture(Call& c) {
    std::string p = model(c).capture(c.body);
    c.send_json(json{{"ok", true}, {"p", p}}, 200, "application/json");
}

const ViewerExtension start("calendar", [](Viewer& v) {
    Feature& f = v.features.attach(std::make_shared<Feature>(v));
    std::shared_ptr<Model> m = f.model;
    // The preview document carries the calendar too.
    v.brain.calendar_items = [m] { return m->calendar_json(); };
    v.watcher_hooks.reminders_note("calendar", [m](const std::string& rel) { return rel == m->reminders_rel(); });
});

const RouteModule routes("calendar", [](RouteTable& t) {
    t.get("/calendar", get_calendar);
    t.get("/calendar.ics", get_ics);
    t.get("/tasks", get_tasks);
    t.get("/reminders", get_reminders);
    t.post_json("/reminders", kSmallBody, post_reminders);
    t.post_json("/daily", kSmallBody, post_daily);
    t.post_json("/capture", kSmallBody, post_capture);
});

}  // namespace

Model& model_of(Viewer& viewer) { return *viewer.features.get<Feature>().model; }

}  // namespace lf::atlas::calendar
