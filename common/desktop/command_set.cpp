/*
 * Keeps one window's bridge commands in the order they were added and hands a page call to the
 * command whose name matches exactly. Lookups scan the list, and add uses find to refuse a
 * duplicate name.
 */
#include "desktop.hpp"

namespace lf::desktop {

Status CommandSet::add(BridgeCommand command) {
    if (command.name.empty()) return fail("A bridge command needs a name.");
    if (!command.run) return fail("The bridge command `" + command.name + "` has no body.");
    // A second entry under one name would silently hide the first.
    if (find(command.name)) return fail("The bridge command `" + command.name + "` is already registered.");
    commands_.push_back(std::move(command));
    return {};
}

const BridgeCommand* CommandSet::find(std::string_view name) const {
    for (const BridgeCommand& c : commands_)
        if (c.name == name) return &c;
    return nullptr;
}

void CommandSet::call(App& app, const std::string& name, const json& args, Reply reply) const {
    const BridgeCommand* c = find(name);
    // An unknown name is still answered at once through reply, so the page's waiting promise
    // settles instead of hanging.
    if (!c) return reply(fail("unknown command `" + name + "`"));
    c->run(app, args, std::move(reply));
}

}  // namespace lf::desktop
