/*
 * Tests the launcher's command bridge through the LauncherHome fixture, calling commands by name
 * with JSON arguments. A bad argument is refused with a message naming the key and the command,
 * and it leaves no event and no config file behind. Names must match exactly, and each command in
 * the table has a fixed thread to run on. A background install leaves quick commands answerable,
 * and the command-line tool prints events first, then the answer.
 */
#include <future>
#include <thread>

#include "text.hpp"

#include "launcher_support.hpp"

namespace lf::test {
namespace {

class BridgeTest : public LauncherHome {};

// Besides the message, a refused call must emit no event and write no config.json.
TEST_F(BridgeTest, ArgumentErrorsNameTheKeyAndTheCommand) {
    struct Case {
        const char* command;
        json args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"install_plugin", json::object(),
         "invalid args `vaultPath` for command `install_plugin`: missing field `vaultPath`"},
        {"install_plugin",
         {{"vaultPath", 5}},
         "invalid args `vaultPath` for command `install_plugin`: invalid type: integer `5`, expected a string"},
        {"install_plugin",
         {{"vaultPath", nullptr}},
         "invalid args `vaultPath` for command `install_plugin`: invalid type: null, expected a string"},
        {"inspect_folder", {{"folder", "/"}}, "invalid args `path` for command `inspect_folder`: missing field `path`"},
        {"inspect_folder", json::array(),
         "invalid args `path` for command `inspect_folder`: invalid type: sequence, expected a map"},
    };
    for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.message) << c.args.dump();
    EXPECT_TRUE(sink.events.empty());
    EXPECT_FALSE(fs::exists(home.data_folder() / "config.json"));
}

TEST_F(BridgeTest, NamesAreExactAndUnusedKeysIgnored) {
    // Any change of case, a dash, a leading space or an empty name counts as unknown.
    for (const char* name : {"Get_State", "get-state", "GET_STATE", " get_state", ""})
        EXPECT_EQ(err(name), std::string("unknown command `") + name + "`");
    // Keys a command does not read are ignored, and a null argument value is accepted.
    EXPECT_TRUE(call("get_state", {{"unused", 1}}).ok());
    EXPECT_TRUE(call("list_vaults", nullptr).ok());
}

// Every command in the table must appear in the map, so a new command fails here until its thread
// is listed.
TEST_F(BridgeTest, EveryCommandRunsWhereTheTableSays) {
    const auto& table = launcher::launcher_commands();
    std::map<std::string, launcher::RunsOn> expected = {
        {"get_state", launcher::RunsOn::window_thread},      {"list_vaults", launcher::RunsOn::window_thread},
        {"inspect_folder", launcher::RunsOn::window_thread}, {"create_sample_vault", launcher::RunsOn::window_thread},
        {"install_plugin", launcher::RunsOn::background},    {"launch_obsidian", launcher::RunsOn::window_thread},
        {"open_brain", launcher::RunsOn::background},        {"canvas_status", launcher::RunsOn::window_thread},
        {"save_canvas", launcher::RunsOn::window_thread},    {"sync_canvas", launcher::RunsOn::background},
        {"schedule_canvas", launcher::RunsOn::background},   {"check_updates", launcher::RunsOn::background},
    };
    for (const auto& cmd : table.commands()) {
        ASSERT_TRUE(expected.count(cmd.name)) << cmd.name;
        EXPECT_EQ(cmd.runs_on, expected[cmd.name]) << cmd.name;
    }
}

// The install runs on another thread. The loop waits, under sink.mu, for its first event, then
// times list_vaults, which must answer within the limit while the install is still paused.
TEST_F(BridgeTest, QuickCommandsAnswerWhileAnInstallRuns) {
    fs::path vault = make_vault("V");
    auto install = std::async(std::launch::async, [&] {
        return call("install_plugin", {{"vaultPath", vault.string()}});
    });
    // The install pauses after each event; quick commands are not held up by it.
    for (;;) {
        {
            std::lock_guard lock(sink.mu);
            if (!sink.events.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(call("list_vaults").ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(8 * 140));
    EXPECT_TRUE(install.get().ok());
}

// The tool prints one "event <name> <json>" line per event and then the answer's JSON as the last
// line. A bad argument makes it print the error and exit with status 1.
TEST_F(BridgeTest, ToolPrintsEventsThenTheAnswer) {
    fs::path vault = make_vault("V");
    ToolRun r = run_call_tool({"install_plugin", json{{"vaultPath", vault.string()}}.dump()},
                              {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", home.config().string()}});
    EXPECT_EQ(r.status, 0);
    auto lines = lf::split(r.out, '\n');
    // The output ends in a newline, so the split leaves one empty last element, which is dropped
    // here.
    ASSERT_EQ(lines.back(), "");
    lines.pop_back();
    // Eight event lines and the answer; lines[8] is the answer.
    ASSERT_EQ(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[0], R"(event install-progress {"percent":5,"label":"Checking the vault folder"})");
    EXPECT_EQ(json::parse(lines[8])["vaultName"], "V");
    r = run_call_tool({"inspect_folder", "{}"}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "invalid args `path` for command `inspect_folder`: missing field `path`\n");
}

}  // namespace
}  // namespace lf::test
