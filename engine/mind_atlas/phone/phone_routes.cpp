// The phone link in the running viewer: GET and POST /phonelink on the local server.
#include <memory>
#include <thread>

#include "engine_env.hpp"
#include "notify/notifier.hpp"
#include "phone_link.hpp"
#include "server.hpp"

namespace lf::atlas::phone {

namespace {

// Sends PhoneLink::state(): the on flag, the calendar and app URLs, and the last error.
void get_state(Call& c) { c.send_json(c.viewer.features.get<PhoneLink>().state(), 200, "application/json"); }

void post_link(Call& c) {
    PhoneLink& link = c.viewer.features.get<PhoneLink>();
    // send: true pushes a fresh pairing address to the phone and leaves on and off alone.
    if (auto send = c.body.find("send"); send != c.body.end() && send->is_boolean() && send->get<bool>()) {
        auto& n = c.viewer.features.get<notify::Notifier>();
        // A one-time pairing address, never the lasting secret, goes through the push service.
        std::string pair = link.pairing_address();
        // An empty address means the link isn't running, and an empty topic means no phone push is
        // set up. Either one gives 400.
        if (pair.empty() || n.phone_config().topic.empty()) throw Refusal(400, "phone link off or no phone set up");
        n.phone("Open Mind Atlas on this phone", "Tap to open it, then Share > Add to Home Screen.", 1000,
                json::array(), pair);
        return c.send_json(link.state(), 200, "application/json");
    }
    auto on = c.body.find("on");
    // Anything other than a boolean true for on turns the link off.
    c.send_json(link.set(on != c.body.end() && on->is_boolean() && on->get<bool>()), 200, "application/json");
}

// Each viewer gets a PhoneLink that reads its config from the engine's data folder. It is started
// at once if the config says on.
const ViewerExtension start("phone", [](Viewer& v) {
    auto link = std::make_shared<PhoneLink>(v, engine::data_dir() / "mind_atlas_phone.json");
    PhoneLink& ref = v.features.attach(link);
    std::weak_ptr<PhoneLink> weak = link;
    if (ref.state().value("on", false)) ref.start();
    // The hook holds only a weak pointer, so it doesn't keep the link alive and does nothing once
    // the link is gone.
    add_shutdown_hook([weak] {
        if (auto l = weak.lock()) l->stop();
    });
});

const RouteModule routes("phone", [](RouteTable& t) {
    t.get("/phonelink", get_state);
    t.post_json("/phonelink", 200000, post_link);
});

}  // namespace

}  // namespace lf::atlas::phone
