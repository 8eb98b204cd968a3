#include "command_router.hpp"

namespace lf::launcher {

Result<json> CommandRouter::run(const std::string& name, const json& args) const {
    try {
        return table_.call(name, args, events_);
    } catch (...) {
        // The table turns standard exceptions into messages; anything else still must not end
        // the process or leave the page waiting.
        return fail(kUnexpectedFailure);
    }
}

void CommandRouter::handle(const std::string& name, const json& args, desktop::Reply reply) {
    const Command* command = table_.find(name);
    if (!command || command->runs_on == RunsOn::window_thread) {
        // Unknown names get the table's own message.
        reply(run(name, args));
        return;
    }
    pool_.submit<Result<json>>([this, name, args] { return run(name, args); }, std::move(reply));
}

Result<desktop::CommandSet> bridge_commands(const CommandTable& table, const std::unique_ptr<CommandRouter>& router) {
    desktop::CommandSet set;
    for (const Command& c : table.commands()) {
        const std::string name = c.name;
        Status added = set.add({name, [&router, name](desktop::App&, const json& args, desktop::Reply reply) {
                                    router->handle(name, args, std::move(reply));
                                }});
        if (!added) return fail(added.error());
    }
    return set;
}

}  // namespace lf::launcher
