#pragma once
// Calls launcher commands through the same table the window uses, in a private home.
#include <chrono>
#include <mutex>

#include "command_table.hpp"
#include "test_support.hpp"

namespace lf::test {

struct RecordedEvent {
    std::string name;
    json payload;
    std::chrono::steady_clock::time_point at;
};

class RecordingSink final : public launcher::EventSink {
public:
    bool emit(std::string_view event, const json& payload) override {
        std::lock_guard lock(mu);
        events.push_back({std::string(event), payload, std::chrono::steady_clock::now()});
        return true;
    }
    std::mutex mu;
    std::vector<RecordedEvent> events;
};

// A private home with Obsidian's registry and the launcher's data folder inside it.
class LauncherHome : public ::testing::Test {
protected:
    TempHome home;
    RecordingSink sink;

    Result<json> call(const std::string& name, const json& args = json::object()) {
        return launcher::launcher_commands().call(name, args, sink);
    }
    json ok(const std::string& name, const json& args = json::object()) {
        auto r = call(name, args);
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : json();
    }
    std::string err(const std::string& name, const json& args = json::object()) {
        auto r = call(name, args);
        EXPECT_FALSE(r.ok()) << name << " unexpectedly answered " << (r.ok() ? r->dump() : "");
        return r.ok() ? "" : r.error();
    }
    fs::path registry_file() const { return home.config() / "obsidian" / "obsidian.json"; }
    void write_registry(const std::string& text) { write_file(registry_file(), text); }
    fs::path make_vault(const std::string& name) {
        fs::path p = home.path() / name;
        fs::create_directories(p / ".obsidian");
        return p;
    }
};

// Runs the lumenfold-call tool with extra environment, for what only a fresh process shows.
struct ToolRun {
    int status;
    std::string out;
};
ToolRun run_call_tool(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace lf::test
