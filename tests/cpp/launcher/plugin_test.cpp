/*
 * Tests the Lumenfold plugin bundle and its installation into a vault. It checks the built-in
 * files, the version order, and when a newer cached bundle is chosen over the built-in one. It
 * also checks progress events, community-plugins.json handling, odd files, NUL paths, concurrent
 * installs, settings merging and failures that stop at their step. CacheTest writes the three
 * files into plugin-cache under the data folder, and load_plugin_bundle then picks between that
 * copy and the built-in. InstallTest drives install_plugin through the command table and reads the
 * vault afterwards. Some tests instead call install_bundle directly with their own bundle and
 * progress callback.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "launcher_support.hpp"
#include "plugin.hpp"
#include "state.hpp"
#include "text.hpp"
#include "vaults.hpp"

namespace lf::test {
namespace {

using launcher::builtin_bundle;
using launcher::load_plugin_bundle;
using launcher::manifest_version;
using launcher::version_is_newer;

TEST(PluginBundle, BuiltInManifestIsExactlyTheCarriedBytes) {
    // The manifest is compared byte for byte, so its CRLF line ends and final CRLF must survive
    // exactly.
    const std::string expected =
        "{\r\n"
        "  \"id\": \"lumenfold\",\r\n"
        "  \"name\": \"Lumenfold\",\r\n"
        "  \"version\": \"1.0.0\",\r\n"
        "  \"minAppVersion\": \"1.4.0\",\r\n"
        "  \"description\": \"Summaries, flashcards, quizzes and a 3D graph made from your own notes with "
        "Claude.\",\r\n"
        "  \"author\": \"Lumenfold\",\r\n"
        "  \"isDesktopOnly\": true\r\n"
        "}\r\n";
    auto b = builtin_bundle();
    EXPECT_EQ(b.manifest_json, expected);
    EXPECT_EQ(b.version, "1.0.0");
    // main.js and styles.css must equal the files the build placed in plugin/bundle.
    EXPECT_EQ(b.main_js, read_file(fs::path(LF_TEST_BUILD_DIR) / "plugin/bundle/main.js"));
    EXPECT_EQ(b.styles_css, read_file(fs::path(LF_TEST_BUILD_DIR) / "plugin/bundle/styles.css"));
}

TEST(PluginBundle, VersionOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    for (const Case& c : std::vector<Case>{{"1.10.0", "1.9.0", true},
                                           {"1.0.0.7", "1.0.0", false},
                                           {"1.0.0", "1.0.0.7", false},
                                           {" 1.1 ", "1.1.0", false},
                                           {"1.1.0", " 1.1 ", false},
                                           {"2", "1.9.9", true},
                                           {"v2.0.0", "1.0.0", false},  // "v2" counts as 0
                                           {"1.0.1", "v9", true},
                                           {"1.2.x", "1.2.0", false},
                                           {"", "0.0.0", false},
                                           {"99999999999999999999.0.0", "1.0.0", false}})  // too big: 0
        EXPECT_EQ(version_is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    // A version is returned only for valid JSON whose "version" member is a string.
    EXPECT_EQ(manifest_version(R"({"version": "1.2.0"})"), "1.2.0");
    EXPECT_EQ(manifest_version(R"({"version": 1.2})"), std::nullopt);
    EXPECT_EQ(manifest_version("not json"), std::nullopt);
}

class CacheTest : public LauncherHome {
protected:
    fs::path cache() const { return home.data_folder() / "plugin-cache"; }
    // Writes all three cache files, with non-empty defaults for the style sheet and script.
    void put(const std::string& manifest, const std::string& styles = "css", const std::string& main = "js") {
        write_file(cache() / "manifest.json", manifest);
        write_file(cache() / "styles.css", styles);
        write_file(cache() / "main.js", main);
    }
};

TEST_F(CacheTest, ChoosesOnlyACompleteNewerCopyOfThisPlugin) {
    struct Case {
        const char* name;
        std::string manifest, styles;
        std::string expected_version;
    };
    // The cache wins only when it is valid JSON with the string id "lumenfold", a string version
    // strictly newer than 1.0.0 and non-empty styles. An equal version keeps the built-in copy.
    const std::vector<Case> cases = {
        {"equal version", R"({"id": "lumenfold", "version": "1.0.0"})", "css", "1.0.0"},
        {"newer", R"({"id": "lumenfold", "version": "1.2.0"})", "css", "1.2.0"},
        {"newer but empty styles", R"({"id": "lumenfold", "version": "1.2.0"})", "", "1.0.0"},
        {"newer but another id", R"({"id": "other", "version": "1.2.0"})", "css", "1.0.0"},
        {"id not a string", R"({"id": ["lumenfold"], "version": "1.2.0"})", "css", "1.0.0"},
        {"not json", "garbage", "css", "1.0.0"},
        {"version a number", R"({"id": "lumenfold", "version": 2})", "css", "1.0.0"},
        {"older", R"({"id": "lumenfold", "version": "0.9.0"})", "css", "1.0.0"},
    };
    fs::create_directories(home.data_folder());
    // With no cache folder at all, the built-in bundle is used.
    EXPECT_EQ(load_plugin_bundle(home.data_folder()).version, "1.0.0");  // no cache folder
    for (const auto& c : cases) {
        put(c.manifest, c.styles);
        auto b = load_plugin_bundle(home.data_folder());
        EXPECT_EQ(b.version, c.expected_version) << c.name;
        // get_state reports the same version as load_plugin_bundle.
        EXPECT_EQ(ok("get_state")["pluginVersion"], c.expected_version) << c.name;
        // The manifest shows which copy was taken, which the version alone can't do when both are
        // 1.0.0.
        if (c.expected_version == "1.2.0") EXPECT_EQ(b.manifest_json, c.manifest);
        else EXPECT_EQ(b.manifest_json, builtin_bundle().manifest_json);
    }
    put(R"({"id": "lumenfold", "version": "1.2.0"})");
    // A cache missing main.js is incomplete, so the built-in bundle is used.
    fs::remove(cache() / "main.js");
    EXPECT_EQ(load_plugin_bundle(home.data_folder()).version, "1.0.0");
}

class InstallTest : public LauncherHome {
protected:
    fs::path plugin_dir(const fs::path& vault) const { return vault / ".obsidian/plugins/lumenfold"; }
    fs::path community(const fs::path& vault) const { return vault / ".obsidian/community-plugins.json"; }
};

TEST_F(InstallTest, InstallsIntoAFreshFolderWithEightStepsInOrder) {
    // This vault has no .obsidian folder yet; the install creates it.
    fs::path vault = home.path() / "Fresh Vault";
    fs::create_directories(vault);
    auto start = std::chrono::steady_clock::now();
    // The path arrives with surrounding spaces, and both the answer and the remembered state use
    // the trimmed path.
    json r = ok("install_plugin", {{"vaultPath", "  " + vault.string() + " "}});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r, (json{{"vaultName", "Fresh Vault"},
                       {"pluginDir", plugin_dir(vault).string()},
                       {"version", "1.0.0"},
                       {"registered", false},
                       {"warning", nullptr}}));
    json steps = json::array();
    for (const auto& e : sink.events) {
        EXPECT_EQ(e.name, "install-progress");
        steps.push_back(e.payload);
    }
    EXPECT_EQ(steps, json::parse(R"([
        {"percent": 5, "label": "Checking the vault folder"},
        {"percent": 15, "label": "Creating the plugin folder"},
        {"percent": 30, "label": "Writing main.js"},
        {"percent": 45, "label": "Writing manifest.json"},
        {"percent": 60, "label": "Writing styles.css"},
        {"percent": 75, "label": "Saving the plugin settings"},
        {"percent": 90, "label": "Switching the plugin on"},
        {"percent": 100, "label": "Done"}])"));
    // The payload's members keep their order, with percent before label.
    EXPECT_EQ(sink.events[0].payload.begin().key(), "percent");
    // Eight steps at least 140 ms each give at least 1,120 ms in all, and every gap between
    // consecutive events must be at least 140 ms.
    EXPECT_GE(took, std::chrono::milliseconds(8 * 140));
    for (std::size_t i = 1; i < sink.events.size(); ++i)
        EXPECT_GE(sink.events[i].at - sink.events[i - 1].at, std::chrono::milliseconds(140));

    auto b = builtin_bundle();
    // tree lists folders with a trailing slash, so this is every entry the install made.
    EXPECT_EQ(tree(vault), (std::vector<std::string>{
                               ".obsidian/", ".obsidian/community-plugins.json", ".obsidian/plugins/",
                               ".obsidian/plugins/lumenfold/", ".obsidian/plugins/lumenfold/data.json",
                               ".obsidian/plugins/lumenfold/main.js", ".obsidian/plugins/lumenfold/manifest.json",
                               ".obsidian/plugins/lumenfold/styles.css"}));
    EXPECT_EQ(read_file(plugin_dir(vault) / "main.js"), b.main_js);
    EXPECT_EQ(read_file(plugin_dir(vault) / "manifest.json"), b.manifest_json);
    EXPECT_EQ(read_file(plugin_dir(vault) / "styles.css"), b.styles_css);
    EXPECT_EQ(read_file(plugin_dir(vault) / "data.json"), "{\n  \"apiBase\": \"https://api.lumenfold.app\"\n}");
    // A missing community-plugins.json becomes a two-space-indented list holding only lumenfold.
    EXPECT_EQ(read_file(community(vault)), "[\n  \"lumenfold\"\n]");
    // Remembered, trimmed.
    EXPECT_EQ(read_file(home.data_folder() / "config.json"),
              "{\n  \"vaultPath\": \"" + vault.string() + "\",\n  \"vaultName\": \"Fresh Vault\"\n}");
    json st = ok("get_state");
    EXPECT_EQ(st["vaultPath"], vault.string());
}

TEST_F(InstallTest, CommunityPluginsFileCases) {
    const std::string odd =
        "community-plugins.json in this vault looks unusual, so it was left alone. In Obsidian open "
        "Settings, then Community plugins, and switch Lumenfold on yourself.";
    struct Case {
        const char* name;
        std::string before;
        std::optional<std::string> after;  // nullopt: byte-for-byte unchanged
        std::optional<std::string> warning;
    };
    // The id is appended at the end and the list is written with two-space indents. An
    // already-listed id leaves the bytes untouched. An object or broken text is left alone with
    // the warning. Empty or blank text becomes a fresh list. A BOM is dropped and other values are
    // kept, and "Lumenfold" differs in case, so "lumenfold" is still added.
    const std::vector<Case> cases = {
        {"two other ids", R"(["calendar","dataview"])", "[\n  \"calendar\",\n  \"dataview\",\n  \"lumenfold\"\n]",
         std::nullopt},
        {"already listed", "[ \"x\", \"lumenfold\" ]  ", std::nullopt, std::nullopt},
        {"an object", R"({"lumenfold": true})", std::nullopt, odd},
        {"broken text", "[\"a\",", std::nullopt, odd},
        {"empty", "", "[\n  \"lumenfold\"\n]", std::nullopt},
        {"only white space", " \n\t ", "[\n  \"lumenfold\"\n]", std::nullopt},
        {"bom and other types kept in place", "\xEF\xBB\xBF[1, null, \"Lumenfold\"]",
         "[\n  1,\n  null,\n  \"Lumenfold\",\n  \"lumenfold\"\n]", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case gets its own vault, so no case sees another's file.
        fs::path vault = make_vault(std::string("V ") + c.name);
        write_file(community(vault), c.before);
        json r = ok("install_plugin", {{"vaultPath", vault.string()}});
        EXPECT_EQ(read_file(community(vault)), c.after.value_or(c.before)) << c.name;
        EXPECT_EQ(r["warning"], c.warning ? json(*c.warning) : json(nullptr)) << c.name;
        EXPECT_EQ(sink.events.back().payload["percent"], 100) << c.name;
    }
}

TEST_F(InstallTest, CommunityPluginsThatIsNotAPlainSmallFile) {
    // The list is kMaxCommunityPluginsBytes plus four bytes, counting two quotes and two brackets,
    // so it is just over the limit.
    const std::string big_list = "[\"" + std::string(launcher::kMaxCommunityPluginsBytes, 'x') + "\"]";
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> plant;
        std::optional<std::string> error;    // the install fails at 90 % with this
        std::optional<std::string> warning;  // or finishes with this
        std::optional<std::string> after;    // the file's bytes afterwards (nullopt: no regular file)
    };
    const std::vector<Case> cases = {
        {"a link to nothing starts a new list",
         [](const fs::path& f) { fs::create_symlink(f.parent_path() / "gone.json", f); }, std::nullopt, std::nullopt,
         "[\n  \"lumenfold\"\n]"},
        {"a FIFO is refused without waiting", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); },
         "Couldn't read {file}: it isn't a regular file", std::nullopt, std::nullopt},
        {"a list over the size limit is left alone", [&](const fs::path& f) { write_file(f, big_list); }, std::nullopt,
         launcher::kOddCommunityPluginsWarning, big_list},
    };
    for (const Case& c : cases) {
        fs::path vault = make_vault(c.name);
        const fs::path file = community(vault);
        c.plant(file);
        // The install runs on another thread so that a read blocked on the FIFO shows up as a
        // 60-second timeout instead of hanging the test.
        auto r = std::async(std::launch::async, [&] {
            return call("install_plugin", {{"vaultPath", vault.string()}});
        });
        if (r.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the install waits";
            ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));  // lets the waiting read end
            r.wait();
            continue;
        }
        auto answer = r.get();
        if (c.error) {
            ASSERT_FALSE(answer.ok()) << c.name;
            // The expected message has {file} replaced by the community file's path.
            EXPECT_EQ(answer.error(), replace_all(*c.error, "{file}", file.string())) << c.name;
            // The failure is reported at 90 %, the "Switching the plugin on" step.
            EXPECT_EQ(sink.events.back().payload["percent"], 90) << c.name;
        } else {
            ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
            EXPECT_EQ((*answer)["warning"], c.warning ? json(*c.warning) : json(nullptr)) << c.name;
        }
        if (c.after) {
            // symlink_status looks at the entry itself, so a dangling link must have been replaced
            // by a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << c.name;
            EXPECT_EQ(read_file(file), *c.after) << c.name;
        }
        // Writing the new list must not follow the dangling link and create its target.
        EXPECT_FALSE(fs::exists(vault / ".obsidian/gone.json")) << c.name;
    }
}

TEST_F(InstallTest, AVaultPathWithANulCharacterIsRefused) {
    // Read up to the NUL, the path would name the vault "V".
    fs::path vault = make_vault("V");
    // std::string("\0/elsewhere", 11) keeps the NUL and the ten characters after it.
    const std::string path = vault.string() + std::string("\0/elsewhere", 11);
    EXPECT_EQ(err("install_plugin", {{"vaultPath", path}}), launcher::kNulInPath);
    EXPECT_EQ(err("inspect_folder", {{"path", path}}), launcher::kNulInPath);
    // The refusal comes before any plugin file is written or any vault is remembered.
    EXPECT_FALSE(fs::exists(plugin_dir(vault)));
    EXPECT_FALSE(fs::exists(home.data_folder() / "config.json"));
}

TEST_F(InstallTest, TwoInstallsIntoOneVaultAtOnceLeaveOneVersionWhole) {
    fs::path vault = make_vault("V");
    // Each bundle has a 300,000-byte main.js and carries its version in all three files, so mixed
    // files can be told apart.
    auto bundle = [](const std::string& version) {
        launcher::PluginBundle b;
        b.version = version;
        b.main_js = "// main " + version + "\n" + std::string(300000, 'm');
        b.manifest_json = R"({"id": "lumenfold", "version": ")" + version + "\"}";
        b.styles_css = "/* " + version + " */";
        return b;
    };
    const auto a = bundle("1.1.0"), b = bundle("1.2.0");
    // The first install is slow; the second starts between its main.js and its manifest.json.
    auto slow = [](int, const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    // The second install reports progress without pausing.
    auto quick = [](int, const std::string&) {};
    for (int round = 0; round < 5; ++round) {
        auto first =
            std::async(std::launch::async, [&] { return launcher::install_bundle(vault, a, "https://x", slow); });
        auto second = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(70));
            return launcher::install_bundle(vault, b, "https://x", quick);
        });
        // Both installs must succeed whichever way they interleave.
        auto ra = first.get(), rb = second.get();
        ASSERT_TRUE(ra.ok()) << ra.error();
        ASSERT_TRUE(rb.ok()) << rb.error();
        const std::string main_js = read_file(plugin_dir(vault) / "main.js");
        // Whichever main.js ended up in the folder decides which bundle the manifest and style
        // sheet must match.
        const auto& whole = main_js == a.main_js ? a : b;
        EXPECT_EQ(main_js, whole.main_js) << "round " << round;
        EXPECT_EQ(read_file(plugin_dir(vault) / "manifest.json"), whole.manifest_json) << "round " << round;
        EXPECT_EQ(read_file(plugin_dir(vault) / "styles.css"), whole.styles_css) << "round " << round;
    }
    // No install left a temporary ".lf-tmp" file behind.
    for (const auto& e : fs::directory_iterator(plugin_dir(vault)))
        EXPECT_FALSE(e.path().extension() == ".lf-tmp") << e.path();
}

TEST_F(InstallTest, PluginSettingsKeepOtherMembers) {
    fs::path vault = make_vault("V");
    // Existing members keep their places, and only apiBase is set to the service address.
    write_file(plugin_dir(vault) / "data.json", R"({"model": "m", "apiBase": "http://old", "cards": [1]})");
    ok("install_plugin", {{"vaultPath", vault.string()}});
    EXPECT_EQ(read_file(plugin_dir(vault) / "data.json"),
              "{\n  \"model\": \"m\",\n  \"apiBase\": \"https://api.lumenfold.app\",\n  \"cards\": [\n    1\n  ]\n}");
    // Installing twice changes nothing but rewrites the same bytes.
    std::string community_before = read_file(community(vault));
    ok("install_plugin", {{"vaultPath", vault.string()}});
    EXPECT_EQ(read_file(community(vault)), community_before);
}

// A file instead of a folder fails at 5 %. A file where the plugins folder belongs fails at 15 %.
// A folder named styles.css fails at 60 %. A community file that isn't UTF-8 is refused unchanged.
TEST_F(InstallTest, FailuresStopAtTheirStep) {
    write_file(home.path() / "a-file", "x");
    std::string e = err("install_plugin", {{"vaultPath", (home.path() / "a-file").string()}});
    EXPECT_EQ(e, (home.path() / "a-file").string() + " isn't a folder that exists on this computer.");
    // Only the checking step ran before the refusal.
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].payload["percent"], 5);
    EXPECT_FALSE(fs::exists(home.data_folder() / "config.json"));

    sink.events.clear();
    fs::path vault = make_vault("Blocked");
    write_file(vault / ".obsidian/plugins", "a file where the folder belongs");
    e = err("install_plugin", {{"vaultPath", vault.string()}});
    EXPECT_EQ(e.rfind("Couldn't create " + plugin_dir(vault).string() + ": ", 0), 0u) << e;
    EXPECT_EQ(sink.events.back().payload["percent"], 15);

    sink.events.clear();
    fs::path v2 = make_vault("StylesBlocked");
    // styles.css is a non-empty folder, so writing the style sheet there fails.
    fs::create_directories(plugin_dir(v2) / "styles.css" / "x");
    e = err("install_plugin", {{"vaultPath", v2.string()}});
    EXPECT_EQ(e.rfind("Couldn't write " + (plugin_dir(v2) / "styles.css").string() + ": ", 0), 0u) << e;
    EXPECT_EQ(sink.events.back().payload["percent"], 60);
    EXPECT_TRUE(fs::exists(plugin_dir(v2) / "main.js"));  // earlier steps are not rolled back
    for (const auto& e : fs::directory_iterator(plugin_dir(v2)))
        EXPECT_FALSE(e.path().extension() == ".lf-tmp") << e.path();

    fs::path v3 = make_vault("NotUtf8");
    // \xE9 on its own is not valid UTF-8, so the file can't be read as text.
    write_file(community(v3), "[\"caf\xE9\"]");
    e = err("install_plugin", {{"vaultPath", v3.string()}});
    EXPECT_EQ(e.rfind("Couldn't read " + community(v3).string() + ": ", 0), 0u) << e;
    EXPECT_EQ(read_file(community(v3)), "[\"caf\xE9\"]");
}

// An empty main.js is refused after the first progress report and before anything is created under
// plugins. An empty style sheet is still accepted.
TEST_F(InstallTest, DamagedBundleIsRefusedBeforeAnythingIsWritten) {
    fs::path vault = make_vault("V");
    launcher::PluginBundle b = builtin_bundle();
    b.main_js.clear();
    int steps = 0;
    auto r = launcher::install_bundle(vault, b, "https://x", [&](int, const std::string&) { ++steps; });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "This copy of Lumenfold is damaged. Download it again.");
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(fs::exists(vault / ".obsidian/plugins"));
    b = builtin_bundle();
    b.styles_css.clear();  // an empty style sheet is allowed
    EXPECT_TRUE(launcher::install_bundle(vault, b, "https://x", [](int, const std::string&) {}).ok());
    EXPECT_EQ(read_file(plugin_dir(vault) / "styles.css"), "");
}

}  // namespace
}  // namespace lf::test
