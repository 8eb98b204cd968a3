// The study timer between the main page and the mini timer window: the page publishes its
// timer, the mini window reads it and sends its buttons back as events.
#include <memory>
#include <mutex>

#include "server.hpp"
#include "viewer_page.hpp"

namespace lf::atlas {

namespace {

constexpr std::size_t kTimerBody = 200000;

// The last record a page published, replaced whole by one request at a time.
struct StudyTimer {
    std::mutex mu;
    json last = json::object();
};

void timer_get(Call& c) {
    StudyTimer& timer = c.viewer.features.get<StudyTimer>();
    json t;
    {
        std::lock_guard<std::mutex> g(timer.mu);
        t = timer.last;
    }
    c.send_json(t, 200, "application/json");
}

void timer_post(Call& c) {
    StudyTimer& timer = c.viewer.features.get<StudyTimer>();
    json record = json::object();
    for (const char* k : {"left", "mode", "running", "note", "focus", "brk"})
        record[k] = c.body.contains(k) ? c.body[k] : json(nullptr);
    json ev = json{{"kind", "timer"}};
    for (auto& [k, v] : record.items()) ev[k] = v;
    {
        std::lock_guard<std::mutex> g(timer.mu);
        timer.last = std::move(record);
    }
    c.viewer.hub.send(ev);
    c.send_json(json{{"ok", true}}, 200, "application/json");
}

void timer_cmd(Call& c) {
    auto it = c.body.find("cmd");
    if (it != c.body.end() && it->is_string()) {
        std::string cmd = it->get<std::string>();
        if (cmd == "toggle" || cmd == "reset" || cmd == "hello")
            c.viewer.hub.send(json{{"kind", "timercmd"}, {"cmd", cmd}});
    }
    c.send_json(json{{"ok", true}}, 200, "application/json");
}

void mini(Call& c) {
    static const std::string policy = page_policy(page::mini_timer_page());
    c.send_page(std::string(page::mini_timer_page()), policy);
}

const ViewerExtension timer_state("timer", [](Viewer& v) { v.features.attach(std::make_shared<StudyTimer>()); });

const RouteModule timer_routes("timer", [](RouteTable& t) {
    t.get("/timerstate", timer_get);
    t.get("/mini", mini);
    t.post_json("/timerstate", kTimerBody, timer_post);
    t.post_json("/timercmd", kTimerBody, timer_cmd);
});

}  // namespace

}  // namespace lf::atlas
