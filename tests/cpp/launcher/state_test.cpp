/*
 * Checks how the launcher loads its saved state, reports it through the get_state call and saves
 * it back, and how an API base is read from a settings text. Each fixture test starts from a fresh
 * LauncherHome whose data folder holds config.json. Tests write that file directly and then call
 * get_state through ok() or err(). Any malformed or wrongly typed file reads as both values null
 * rather than as an error, and save_state keeps only vaultPath and vaultName, in that order.
 */
#include "launcher_support.hpp"
#include "state.hpp"

namespace lf::test {
namespace {

using launcher::api_base_from_settings;
using launcher::parse_state;

class StateTest : public LauncherHome {
protected:
    // In a fresh home the data folder is absent until the first get_state creates it, so this
    // file's parent may not exist yet.
    fs::path config_file() const { return home.data_folder() / "config.json"; }
};

TEST_F(StateTest, FirstStartCreatesOnlyTheDataFolder) {
    ASSERT_FALSE(fs::exists(home.data_folder()));
    json s = ok("get_state");
    EXPECT_EQ(s, json::parse(R"({"vaultPath": null, "vaultName": null, "pluginVersion": "1.0.0",
                                 "apiBase": "https://api.lumenfold.app"})"));
    // The answer must list vaultPath first, not merely contain it.
    EXPECT_EQ(s.begin().key(), "vaultPath");
    EXPECT_TRUE(fs::is_directory(home.data_folder()));
    EXPECT_FALSE(fs::exists(config_file()));  // loading never writes
}

TEST_F(StateTest, StateFileVariants) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> path, vault_name;
    };
    // Both members must be strings in one well-formed object, or both read as null together. For
    // example, a numeric vaultPath also nulls a valid vaultName, and a duplicated member rejects
    // the whole file. Spaces around a path are kept as they are.
    const std::vector<Case> cases = {
        {"both strings and an extra member", R"({"vaultPath": "/v", "vaultName": "V", "theme": 1})", "/v", "V"},
        {"path is a number", R"({"vaultPath": 5, "vaultName": "V"})", std::nullopt, std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{\"vaultPath\": \"/v\", \"vaultName\": \"V\"}", "/v", "V"},
        {"null path, no name", R"({"vaultPath": null})", std::nullopt, std::nullopt},
        {"empty object", "{}", std::nullopt, std::nullopt},
        {"member twice", R"({"vaultPath": "/a", "vaultPath": "/b", "vaultName": "V"})", std::nullopt, std::nullopt},
        {"array", R"(["/v"])", std::nullopt, std::nullopt},
        {"not json", "vaultPath=/v", std::nullopt, std::nullopt},
        {"untrimmed text kept", R"({"vaultPath": " /v ", "vaultName": "V"})", " /v ", "V"},
        {"not utf-8", "{\"vaultPath\": \"/v\xFF\", \"vaultName\": \"V\"}", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Overwritten for each case, so each get_state sees only that row's text.
        write_file(config_file(), c.text);
        json s = ok("get_state");
        EXPECT_EQ(s["vaultPath"], c.path ? json(*c.path) : json(nullptr)) << c.name;
        EXPECT_EQ(s["vaultName"], c.vault_name ? json(*c.vault_name) : json(nullptr)) << c.name;
    }
}

TEST_F(StateTest, SaveWritesOnlyTheTwoMembersInOrder) {
    // The file has its members in another order plus an extra theme member, so the exact-text
    // check below shows save_state rewrites the file from the two fields rather than patching it.
    write_file(config_file(), R"({"theme": "dark", "vaultName": "Old", "vaultPath": "/old"})");
    auto loaded = launcher::load_state();
    ASSERT_TRUE(loaded.ok());
    loaded->vault_name.reset();
    ASSERT_TRUE(launcher::save_state(*loaded).ok());
    // Exact bytes: two-space indentation, no trailing newline, and a reset name written as null
    // rather than dropped.
    EXPECT_EQ(read_file(config_file()), "{\n  \"vaultPath\": \"/old\",\n  \"vaultName\": null\n}");
    // The written text must parse back as state.
    EXPECT_TRUE(parse_state(read_file(config_file())).has_value());
}

TEST_F(StateTest, SettingsFolderThatCannotBeCreatedIsReported) {
    // A plain file where the data folder belongs makes creating the folder fail. Only the start of
    // the message is checked: the folder path followed by a colon and a space.
    write_file(home.data_folder(), "a file where the folder belongs");
    std::string e = err("get_state");
    EXPECT_EQ(e.rfind("Couldn't create " + home.data_folder().string() + ": ", 0), 0u) << e;
}

TEST(ApiBase, TrimsWhiteSpaceAndTrailingSlashes) {
    struct Case {
        const char* settings;
        const char* base;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"apiBase": "  https://api.example.test//  "})", "https://api.example.test"},
             {R"({"apiBase": "https://api.example.test/v1/"})", "https://api.example.test/v1"},
             {R"({"apiBase": 7})", ""},
             {R"({"other": "https://x"})", ""},
             {"not json", ""},
             {R"({"apiBase": "///"})", ""},
         })
        EXPECT_EQ(api_base_from_settings(c.settings), c.base) << c.settings;
}

}  // namespace
}  // namespace lf::test
