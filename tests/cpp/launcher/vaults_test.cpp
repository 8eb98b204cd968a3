/*
 * Checks the launcher's vault calls: list_vaults and inspect_folder reading a registry written
 * with write_registry, create_sample_vault, and launch_obsidian. Small helpers respell paths so a
 * registry entry can name a folder differently from the way the folder is given. The sample-vault
 * tests work in a Documents folder under the test home unless a user-dirs.dirs file points
 * elsewhere. LaunchTest registers a shell script as the handler for obsidian: links through
 * desktop and mimeapps files. It then runs the tool with HOME and the XDG variables aimed at the
 * test home and reads back the link the script recorded.
 */
#include <sys/stat.h>

#include <thread>

#include "launcher_support.hpp"
#include "text.hpp"
#include "state.hpp"
#include "vaults.hpp"

namespace lf::test {
namespace {

using launcher::vault_path_key;

class VaultsTest : public LauncherHome {};

// Changes only the ASCII letters a to z, leaving every other byte, including those of multi-byte
// UTF-8 characters, as it was.
std::string to_upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Turns every forward slash into a backslash.
std::string replace_slashes(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// Collects each entry's name, keeping the list's order.
json names_of(const json& list) {
    json out = json::array();
    for (const auto& v : list) out.push_back(v["name"]);
    return out;
}

TEST_F(VaultsTest, ListOrdersOpenFirstThenNewestAndDropsMissingFolders) {
    for (const char* n : {"A", "B", "C", "D", "E", "F"}) make_vault(n);
    write_file(home.path() / "NotAFolder", "x");
    auto p = [&](const char* n) { return (home.path() / n).string(); };
    json reg = {{"vaults", json::object()}};
    auto& v = reg["vaults"];
    v["1"] = {{"path", p("A")}, {"ts", 10}, {"open", false}};
    v["2"] = {{"path", p("B")}, {"ts", 30}, {"open", true}};
    v["3"] = {{"path", p("C")}, {"ts", 50}};
    v["4"] = {{"path", p("D")}, {"ts", 20}, {"open", true}};
    v["5"] = {{"path", p("E")}, {"open", "true"}};  // a string is not open; no ts sorts as 0
    v["6"] = {{"path", p("Gone")}, {"ts", 99}, {"open", true}};
    v["7"] = {{"path", p("NotAFolder")}, {"ts", 98}};
    v["8"] = {{"ts", 97}};                    // no path: skipped
    v["9"] = {{"path", p("F")}, {"ts", -5}};  // negative counts as 0, file order kept
    v["10"] = "not an object";
    // The registry starts with a byte-order mark, which the reader must skip.
    write_registry("\xEF\xBB\xBF" + reg.dump());
    json list = ok("list_vaults");
    // Open vaults come first, by ts descending: B (30), then D (20). The rest follow by ts
    // descending: C (50), then A (10). E and F both count as 0 and keep their file order. Gone,
    // NotAFolder, the entry with no path and the non-object entry are dropped.
    EXPECT_EQ(names_of(list), json::parse(R"(["B", "D", "C", "A", "E", "F"])"));
    EXPECT_EQ(
        list[0],
        (json{{"name", "B"}, {"path", p("B")}, {"open", true}, {"registered", true}, {"pluginInstalled", false}}));
    // Each entry has exactly these members, with name first.
    EXPECT_EQ(list[0].begin().key(), "name");
}

TEST_F(VaultsTest, BrokenRegistriesGiveAnEmptyList) {
    make_vault("A");
    const std::string a = (home.path() / "A").string();
    // Text that isn't JSON, an array at the top, vaults given as an array, and a path ending in a
    // 0xFF byte (never valid in UTF-8) each give an empty list rather than an error. In the last
    // case the whole registry is discarded even though folder A exists.
    for (const std::string& text : {std::string("{"), std::string("[]"), std::string(R"({"vaults": []})"),
                                    std::string("{\"vaults\": {\"1\": {\"path\": \"") + a + "\xFF\"}}}"}) {
        write_registry(text);
        EXPECT_EQ(ok("list_vaults"), json::array()) << text;
    }
    fs::remove(registry_file());
    // A missing registry file also gives an empty list.
    EXPECT_EQ(ok("list_vaults"), json::array());
}

TEST_F(VaultsTest, InspectFindsTheRegistryEntryWrittenAnotherWay) {
    fs::path notes = home.path() / "users" / "student" / "notes";
    fs::create_directories(notes);
    std::string other_spelling = to_upper_ascii(notes.string());
    other_spelling = replace_slashes(other_spelling) + "\\\\";
    write_registry(json{{"vaults", {{"x", {{"path", other_spelling}, {"open", true}}}}}}.dump());
    // The registry spells the folder in upper case with backslashes and two extra trailing
    // backslashes, yet the entry still matches. The input's surrounding white space is trimmed,
    // but its trailing slash is kept in the reported path.
    json info = ok("inspect_folder", {{"path", "  " + notes.string() + "/ \t"}});
    EXPECT_EQ(info["registered"], true);
    EXPECT_EQ(info["open"], true);
    EXPECT_EQ(info["name"], "notes");
    EXPECT_EQ(info["path"], notes.string() + "/");  // trimmed, not normalised
}

TEST_F(VaultsTest, InspectRefusesWhatIsNotAFolder) {
    write_file(home.path() / "file.md", "x");
    for (const std::string& p : {(home.path() / "file.md").string(), std::string(""), std::string("   "),
                                 (home.path() / "nowhere").string()}) {
        std::string e = err("inspect_folder", {{"path", p}});
        // A plain file, an empty or blank path and a missing folder all give the same message,
        // built from the trimmed path.
        EXPECT_EQ(e, lf::trim(p) + " isn't a folder that exists on this computer.");
    }
}

TEST_F(VaultsTest, DescribeNamesPluginStateAndRoot) {
    fs::path plain = home.path() / "Just a folder";
    fs::create_directories(plain);
    json info = ok("inspect_folder", {{"path", plain.string()}});
    EXPECT_EQ(info, (json{{"name", "Just a folder"},
                          {"path", plain.string()},
                          {"open", false},
                          {"registered", false},
                          {"pluginInstalled", false}}));

    fs::path vault = make_vault("Vault");
    // The plugin counts as installed only when main.js is a regular file; the other plugin files
    // aren't required.
    fs::create_directories(vault / ".obsidian/plugins/lumenfold/main.js");  // a folder named main.js
    EXPECT_EQ(ok("inspect_folder", {{"path", vault.string()}})["pluginInstalled"], false);
    fs::remove(vault / ".obsidian/plugins/lumenfold/main.js");
    write_file(vault / ".obsidian/plugins/lumenfold/main.js", "x");  // other files missing
    EXPECT_EQ(ok("inspect_folder", {{"path", vault.string()}})["pluginInstalled"], true);

    // The root folder's reported name is "/".
    EXPECT_EQ(ok("inspect_folder", {{"path", "/"}})["name"], "/");
}

TEST(VaultPathKey, ComparesSpellingsOfOneFolder) {
    // Letter case, slash direction and trailing separators don't change the key, but ".." segments
    // are not resolved, so /a/../b and /b give different keys.
    EXPECT_EQ(vault_path_key("c:/users/student/notes/"), vault_path_key("C:\\Users\\Student\\Notes"));
    EXPECT_EQ(vault_path_key("/Home/Zoë/"), "\\home\\zoë");
    EXPECT_NE(vault_path_key("/a/../b"), vault_path_key("/b"));
}

class SampleVaultTest : public LauncherHome {
protected:
    // Where create_sample_vault is expected to place the vault when a Documents folder exists in
    // the test home.
    fs::path sample() const { return home.path() / "Documents" / "Lumenfold Sample"; }
};

TEST_F(SampleVaultTest, FirstCallWritesTheFourNotesExactly) {
    fs::create_directories(home.path() / "Documents");
    json info = ok("create_sample_vault");
    EXPECT_EQ(info, (json{{"name", "Lumenfold Sample"},
                          {"path", sample().string()},
                          {"open", false},
                          {"registered", false},
                          {"pluginInstalled", false}}));
    // The description has inspect_folder's shape. The new folder holds .obsidian and exactly four
    // notes, and each note's text equals its sample_notes() entry.
    EXPECT_EQ(tree(sample()), (std::vector<std::string>{".obsidian/", "ATP.md", "Cellular respiration.md",
                                                        "Glycolysis.md", "Mitochondria.md"}));
    EXPECT_EQ(read_file(sample() / "ATP.md"),
              "# ATP\n\nAdenosine triphosphate, the cell's energy currency.\n\n"
              "- Energy is released when the last phosphate breaks off (ATP becomes ADP)\n"
              "- Made mostly in the [[Mitochondria]]\n- See [[Cellular respiration]]\n");
    for (const auto& n : launcher::sample_notes()) EXPECT_EQ(read_file(sample() / n.file), n.text);
}

TEST_F(SampleVaultTest, SecondCallKeepsTheStudentsChangesAndRestoresDeletedNotes) {
    fs::create_directories(home.path() / "Documents");
    // The second call overwrites nothing that exists: an edited note keeps its text, and a folder
    // standing where a note belongs is left alone. A deleted note is written again, and both calls
    // return the same description.
    json first = ok("create_sample_vault");
    write_file(sample() / "ATP.md", "my own notes");
    fs::remove(sample() / "Glycolysis.md");
    fs::remove(sample() / "Cellular respiration.md");
    fs::create_directories(sample() / "Cellular respiration.md");
    json second = ok("create_sample_vault");
    EXPECT_EQ(first, second);
    EXPECT_EQ(read_file(sample() / "ATP.md"), "my own notes");
    EXPECT_TRUE(fs::is_regular_file(sample() / "Glycolysis.md"));
    EXPECT_TRUE(fs::is_directory(sample() / "Cellular respiration.md"));
}

TEST_F(SampleVaultTest, FollowsTheConfiguredDocumentsFolderElseHome) {
    write_file(home.config() / "user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Elsewhere/Docs\"\n");
    fs::create_directories(home.path() / "Elsewhere/Docs");
    // XDG_DOCUMENTS_DIR, with $HOME expanded, picks the parent folder. Once that file is gone and
    // no Documents folder exists, the sample goes straight into the home folder.
    EXPECT_EQ(ok("create_sample_vault")["path"], (home.path() / "Elsewhere/Docs/Lumenfold Sample").string());
    fs::remove(home.config() / "user-dirs.dirs");
    // No Documents folder at all: the home folder.
    EXPECT_EQ(ok("create_sample_vault")["path"], (home.path() / "Lumenfold Sample").string());
}

TEST_F(SampleVaultTest, ReportsWhenTheFolderCannotBeMade) {
    fs::create_directories(home.path() / "Documents");
    write_file(home.path() / "Documents" / "Lumenfold Sample", "a file in the way");
    std::string e = err("create_sample_vault");
    // A file at the sample path makes creating its .obsidian subfolder fail, and the message names
    // that subfolder.
    EXPECT_EQ(e.rfind("Couldn't create " + (sample() / ".obsidian").string() + ": ", 0), 0u) << e;
}

TEST_F(SampleVaultTest, AfterAnInstallItReportsThePlugin) {
    fs::create_directories(home.path() / "Documents");
    json info = ok("create_sample_vault");
    ok("install_plugin", {{"vaultPath", info["path"]}});
    // After install_plugin, a repeat call reports pluginInstalled as true.
    EXPECT_EQ(ok("create_sample_vault")["pluginInstalled"], true);
}

class LaunchTest : public LauncherHome {
protected:
    // Registers a handler for obsidian: links that records the link it was given.
    fs::path install_handler() {
        fs::path share = home.path() / "share";
        fs::path script = home.path() / "fake-obsidian.sh";
        // The script writes its first argument, the link, to opened.txt with no trailing newline.
        write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (home.path() / "opened.txt").string() + "\"\n");
        ::chmod(script.c_str(), 0755);
        // The entry passes the link as %u and declares the obsidian scheme, and mimeapps.list
        // makes it the default handler for that scheme.
        write_file(share / "applications" / "fake-obsidian.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fake\nExec=" + script.string() +
                       " %u\nMimeType=x-scheme-handler/obsidian;\n");
        write_file(home.config() / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/obsidian=fake-obsidian.desktop\n");
        return home.path() / "opened.txt";
    }
    // Aims HOME and the XDG config and data folders at the test home, so the link opener reads the
    // files written by install_handler.
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"HOME", home.path().string()},
                {"XDG_CONFIG_HOME", home.config().string()},
                {"XDG_DATA_HOME", (home.path() / "share").string()},
                {"XDG_DATA_DIRS", (home.path() / "share").string()},
                {"XDG_CONFIG_DIRS", home.config().string()}};
    }
    std::string wait_for(const fs::path& p) {
        // Polls up to 500 times at 10 ms, about five seconds, because the handler runs on its own.
        // The extra 50 ms gives the script time to finish writing, and an empty string means the
        // file never appeared.
        for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(p) ? read_file(p) : "";
    }
    void remember(const fs::path& vault, const std::string& name) {
        // Saves the vault as the remembered state that launch_obsidian reads.
        launcher::LauncherState s{vault.string(), name};
        ASSERT_TRUE(launcher::save_state(s).ok());
    }
};

TEST_F(LaunchTest, OpensTheRegisteredVaultByItsRememberedName) {
    fs::path vault = make_vault("My Notes");
    write_registry(json{{"vaults", {{"x", {{"path", vault.string()}}}}}}.dump());
    remember(vault, "My Notes");
    fs::path opened = install_handler();
    ToolRun r = run_call_tool({"launch_obsidian"}, env());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(json::parse(r.out), (json{{"registered", true}}));
    // A registered, remembered vault is opened by its name, percent-encoded, so the space becomes
    // %20.
    EXPECT_EQ(wait_for(opened), "obsidian://open?vault=My%20Notes");
}

TEST_F(LaunchTest, UnregisteredOrDeletedVaultOpensTheChooser) {
    fs::path vault = make_vault("Études");
    remember(vault, "Études");
    fs::path opened = install_handler();
    ToolRun r = run_call_tool({"launch_obsidian"}, env());
    EXPECT_EQ(json::parse(r.out), (json{{"registered", false}}));
    // A remembered vault missing from the registry opens the chooser link and reports registered
    // as false.
    EXPECT_EQ(wait_for(opened), "obsidian://choose-vault");
    // É is encoded as its two UTF-8 bytes, %C3%89.
    EXPECT_EQ(launcher::obsidian_open_link("Études"), "obsidian://open?vault=%C3%89tudes");

    // Removed so that wait_for sees only the second launch's link.
    fs::remove(opened);
    write_registry(json{{"vaults", {{"x", {{"path", vault.string()}}}}}}.dump());
    fs::remove_all(vault);
    // Registered but deleted from disk also counts as unregistered.
    r = run_call_tool({"launch_obsidian"}, env());
    EXPECT_EQ(json::parse(r.out), (json{{"registered", false}}));
    EXPECT_EQ(wait_for(opened), "obsidian://choose-vault");
}

TEST_F(LaunchTest, NoRememberedVaultOrNoHandler) {
    // With no remembered vault the call fails with this message.
    EXPECT_EQ(err("launch_obsidian"), "Install into a vault first.");
    remember(make_vault("V"), "V");
    ToolRun r = run_call_tool({"launch_obsidian"}, env());
    // With a vault but no handler in the test home, the tool exits with status 1 and prints the
    // install hint as its output.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out,
        "Obsidian doesn't seem to be installed. Get it free from https://obsidian.md/download, then try again.\n");
}

}  // namespace
}  // namespace lf::test
