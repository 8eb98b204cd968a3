/*
 * Looks up commands by name in the order they were added, and runs one. An unknown name or a
 * thrown exception is turned into a failure message, so neither escapes the call.
 */
#include "command_table.hpp"

namespace lf::launcher {

// Linear scan; when two commands share a name, the first one added wins.
const Command* CommandTable::find(std::string_view name) const {
    for (const Command& c : commands_)
        if (c.name == name) return &c;
    return nullptr;
}

void CommandTable::add(Command command) { commands_.push_back(std::move(command)); }

Result<json> CommandTable::call(std::string_view name, const json& args, EventSink& events) const {
    const Command* c = find(name);
    if (!c) return fail("unknown command `" + std::string(name) + "`");
    CommandContext ctx{events};
    try {
        return c->body(args, ctx);
    } catch (const std::exception& e) {
        // A command never takes the process down; the page shows the text.
        return fail(std::string("Something went wrong: ") + e.what());
    }
}

}  // namespace lf::launcher
