#pragma once
// The launcher's commands: plain functions from a JSON argument object to a JSON value or one
// message, behind one table. The window layer only carries calls and events.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "result.hpp"

namespace lf::launcher {

// Where native code sends events for the page. emit gives false when the event could not be
// delivered.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual bool emit(std::string_view event, const json& payload) = 0;
};

// Discards every event.
class NullEventSink final : public EventSink {
public:
    bool emit(std::string_view, const json&) override { return false; }
};

enum class RunsOn { window_thread, background };

struct CommandContext {
    EventSink& events;
};

using CommandBody = std::function<Result<json>(const json& args, CommandContext& ctx)>;

struct Command {
    std::string name;
    RunsOn runs_on;
    CommandBody body;
};

class CommandTable {
public:
    // Exact, case-sensitive lookup; nullptr for an unknown name.
    const Command* find(std::string_view name) const;
    const std::vector<Command>& commands() const { return commands_; }
    void add(Command command);

    // Finds and runs a command. An unknown name gives "unknown command `{name}`".
    Result<json> call(std::string_view name, const json& args, EventSink& events) const;

private:
    std::vector<Command> commands_;
};

// The table with every command the launcher answers.
const CommandTable& launcher_commands();

}  // namespace lf::launcher
