#pragma once
// Carries page calls to the command table: quick commands run at once on the window thread,
// long ones on the task pool with their answers handed back to the window thread.
#include <memory>
#include <string>

#include "command_table.hpp"
#include "desktop.hpp"
#include "task_pool.hpp"

namespace lf::launcher {

// Events from commands go to every page of the window layer.
class HostEventSink final : public EventSink {
public:
    explicit HostEventSink(desktop::Host& host) : host_(host) {}
    bool emit(std::string_view event, const json& payload) override { return host_.emit(event, payload); }

private:
    desktop::Host& host_;
};

// Shown when a command fails with something that is not a message of ours.
inline constexpr const char* kUnexpectedFailure = "Something went wrong. Try again.";

class CommandRouter {
public:
    CommandRouter(const CommandTable& table, EventSink& events, desktop::TaskPool& pool)
        : table_(table), events_(events), pool_(pool) {}

    // Called on the window thread for every call from the page; `reply` is called once, on the
    // window thread.
    void handle(const std::string& name, const json& args, desktop::Reply reply);

private:
    Result<json> run(const std::string& name, const json& args) const;

    const CommandTable& table_;
    EventSink& events_;
    desktop::TaskPool& pool_;
};

// The table's commands as the window's bridge commands, each carried by `router` (made once the
// window exists, so it is reached through the pointer). Fails when two commands share a name.
Result<desktop::CommandSet> bridge_commands(const CommandTable& table, const std::unique_ptr<CommandRouter>& router);

}  // namespace lf::launcher
