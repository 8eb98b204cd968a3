// The notifier in the running viewer: its routes, and its place on the watcher's thread.
#include <memory>

#include "atlas_log.hpp"
#include "calendar/reminders.hpp"
#include "engine_env.hpp"
#include "notifier.hpp"
#include "phone/phone_link.hpp"
#include "server.hpp"
#include "text.hpp"

namespace lf::atlas::notify {

namespace {

// The body size limit passed to both POST routes.
constexpr std::size_t kBody = 200000;

void get_state(Call& c) { c.send_json(c.viewer.features.get<Notifier>().state()); }

void post_op(Call& c) {
    // op throws Refusal for an unknown op, so the ok reply is sent only when the op succeeded.
    c.viewer.features.get<Notifier>().op(c.body);
    c.send_json(json{{"ok", true}}, 200, "application/json");
}

// Turns each run of whitespace into one space and drops leading and trailing runs: " a \n\t b "
// gives "a b".
std::string one_line(const std::string& s) {
    std::string out;
    bool blank = false;
    for (char ch : s) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += ch;
    }
    return out;
}

void post_push(Call& c) {
    Notifier& n = c.viewer.features.get<Notifier>();
    auto str = [&](const char* k) {
        auto it = c.body.find(k);
        return it != c.body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // The title is flattened to one line before it is cut to 200 characters.
    std::string title = cut_chars(one_line(str("title")), 200);
    // An empty title and a missing phone topic both give the same 400; the body may be up to 3500
    // characters instead of phone's default 1000.
    if (title.empty() || !n.phone(title, str("body"), 3500)) throw Refusal(400, "no phone set up");
    c.send_json(json{{"ok", true}}, 200, "application/json");
}

const ViewerExtension start("notify", [](Viewer& v) {
    Viewer* viewer = &v;
    auto n = std::make_shared<Notifier>(
        v.brain, v.hub, v.settings, [viewer]() -> calendar::Model& { return calendar::model_of(*viewer); },
        engine::data_dir() / "mind_atlas_notifications.json");
    // The phone link is another feature: found when a reminder is pushed, not at start.
    n->reminder_actions = [viewer](const std::string& raw) {
        try {
            // A Refusal from finding the phone link or from its actions leaves the push with no
            // buttons.
            return viewer->features.get<phone::PhoneLink>().actions(raw);
        } catch (const Refusal&) {
            return json::array();
        }
    };
    // The hooks keep a reference to the attached Notifier, so they depend on the features list
    // keeping it alive.
    Notifier& ref = v.features.attach(n);
    v.watcher_hooks.on_event("notification", [&ref](const json& ev) { ref.seen(ev); });
    v.watcher_hooks.every(
        "notification", std::chrono::seconds(15), [&ref] { ref.tick(); }, true);
});

const RouteModule routes("notify", [](RouteTable& t) {
    t.get("/notifications", get_state);
    t.post_json("/notifications", kBody, post_op);
    t.post_json("/push", kBody, post_push);
});

}  // namespace

}  // namespace lf::atlas::notify
