// Every JSON the launcher reads, nested 100,000 deep: each reader takes it as one it cannot
// understand, none crashes, and an install still finishes whole.
#include "bridge_protocol.hpp"
#include "engine_control.hpp"
#include "fake_update_service.hpp"
#include "launcher_support.hpp"
#include "plugin.hpp"
#include "update_check.hpp"
#include "update_client.hpp"

namespace lf::test {
namespace {

// Each bracket opens one nesting level, so deep_array is 200,000 characters: 100,000 '[' followed
// by 100,000 ']'.
constexpr int kDepth = 100000;
const std::string deep_array = std::string(kDepth, '[') + std::string(kDepth, ']');
// The deep array is the value of a "vaults" member, so the text starts as an ordinary-looking
// object and only its nesting is unusual.
const std::string deep_object = R"({"vaults": )" + deep_array + "}";

class DeepJsonTest : public LauncherHome {
protected:
    fs::path plugin_dir(const fs::path& vault) const { return vault / ".obsidian/plugins/lumenfold"; }
    // Runs install_plugin through the command table, then checks that the last progress event
    // reached 100 and that all three plugin files exist. Each test can then assert that the
    // install finished whole, whatever deep files surrounded it.
    json install(const fs::path& vault) {
        json r = ok("install_plugin", {{"vaultPath", vault.string()}});
        EXPECT_EQ(sink.events.back().payload["percent"], 100);
        for (const char* name : {"main.js", "manifest.json", "styles.css"})
            EXPECT_TRUE(fs::is_regular_file(plugin_dir(vault) / name)) << name;
        return r;
    }
};

// A deep community-plugins.json is left alone with the odd-file warning, while a deep data.json is
// replaced by settings holding only apiBase.
TEST_F(DeepJsonTest, VaultFilesAreLeftAloneOrStartedAfreshAndTheInstallFinishes) {
    fs::path vault = make_vault("V");
    const fs::path community = vault / ".obsidian/community-plugins.json";
    write_file(community, deep_array);
    write_file(plugin_dir(vault) / "data.json", deep_object);
    json r = install(vault);
    EXPECT_EQ(r["warning"], launcher::kOddCommunityPluginsWarning);
    // The file is compared byte for byte, so any rewrite of it would show here.
    EXPECT_EQ(read_file(community), deep_array);
    EXPECT_EQ(read_file(plugin_dir(vault) / "data.json"), "{\n  \"apiBase\": \"https://api.lumenfold.app\"\n}");
}

// Every launcher-owned file is read as if absent: no registered vaults, no remembered vault, the
// built-in plugin and unconfigured Canvas with the default term folder.
TEST_F(DeepJsonTest, LauncherFilesCountAsEmpty) {
    fs::path vault = make_vault("V");
    fs::create_directories(home.data_folder() / "engine-data");
    write_file(registry_file(), deep_object);
    write_file(home.data_folder() / "config.json", deep_object);
    write_file(home.data_folder() / "engine-data/canvas_config.json", deep_object);
    // The cached main.js and styles.css exist and are non-empty, so only the manifest's nesting
    // decides whether the cache is used.
    for (const char* name : {"main.js", "styles.css"}) write_file(home.data_folder() / "plugin-cache" / name, "x");
    write_file(home.data_folder() / "plugin-cache/manifest.json",
               R"({"id": "lumenfold", "version": "9.0.0", "x": )" + deep_array + "}");

    EXPECT_EQ(ok("list_vaults"), json::array());
    EXPECT_EQ(ok("inspect_folder", {{"path", vault.string()}})["registered"], false);
    json state = ok("get_state");
    EXPECT_EQ(state["vaultPath"], nullptr);
    // "1.0.0" is the built-in version, so the cached manifest claiming 9.0.0 was not accepted.
    EXPECT_EQ(state["pluginVersion"], "1.0.0");
    json status = ok("canvas_status");
    EXPECT_EQ(status["configured"], false);
    EXPECT_EQ(status["termFolder"], "School");

    install(vault);
    ok("save_canvas", {{"canvasUrl", "https://canvas.school.test"}, {"token", "tok-1234"}, {"termFolder", "School"}});
    // Saving over the deep file leaves one that parses, holding the new token and the vault path
    // the install just remembered.
    json saved = json::parse(read_file(home.data_folder() / "engine-data/canvas_config.json"));
    EXPECT_EQ(saved["token"], "tok-1234");
    EXPECT_EQ(saved["vault"], vault.string());
}

TEST_F(DeepJsonTest, EngineSettingsBesideTheEngineAreRewritten) {
    fs::create_directories(home.data_folder() / "engine");
    const fs::path config = home.data_folder() / "engine/lumenfold.config.json";
    write_file(config, deep_object);
    const std::string payload = "#!/bin/sh\n";
    // deploy_engine replaces a deep lumenfold.config.json beside the engine with one holding only
    // apiBase.
    ASSERT_TRUE(launcher::deploy_engine(home.data_folder(), payload, "digest", "https://api.example.test").ok());
    EXPECT_EQ(read_file(config), "{\n  \"apiBase\": \"https://api.example.test\"\n}");
}

// parse_release gives no value when the deep part is the whole object or only the "notes" member.
TEST_F(DeepJsonTest, AnUpdateAnswerIsOneThatCannotBeRead) {
    EXPECT_FALSE(launcher::parse_release(deep_object).has_value());
    EXPECT_FALSE(
        launcher::parse_release(R"({"version": "2.0.0", "files": {}, "notes": )" + deep_array + "}").has_value());
    TempDir files;
    FakeUpdateService service{files.path()};
    // The fake service answers with status 200, so the failure can only come from reading the
    // body.
    service.set_release(200, R"({"version": "2.0.0", "files": )" + deep_array + "}");
    auto r = launcher::check_updates(service.base());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), launcher::kCouldntRead);
    // No plugin-cache folder means nothing was downloaded after the unreadable answer.
    EXPECT_FALSE(fs::exists(home.data_folder() / "plugin-cache"));
}

TEST_F(DeepJsonTest, BridgeMessagesAndToolArgumentsAreRefused) {
    auto m =
        desktop::parse_page_message(R"({"kind": "invoke", "id": 1, "name": "get_state", "args": )" + deep_array + "}");
    // A page message whose args are nested too deep is classed as malformed rather than as an
    // invoke.
    EXPECT_EQ(m.kind, desktop::PageMessage::Kind::malformed);
    // A single argument may hold at most 128 KiB, so the tool gets the brackets unclosed.
    ToolRun run = run_call_tool({"get_state", std::string(kDepth, '[')}, {});
    // run.out is streamed on failure to show what the tool printed.
    EXPECT_EQ(run.status, 2) << run.out;
}

}  // namespace
}  // namespace lf::test
