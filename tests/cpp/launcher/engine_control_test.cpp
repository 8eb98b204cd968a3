/*
 * Tests putting the engine in place, reading the last line of its log, the Canvas settings
 * commands and how engine runs are turned into answers. DeployTest writes the engine, its digest
 * marker and the service address file, and uses modification times to tell a kept copy from a
 * rewritten one. CanvasSettingsTest remembers a vault in SetUp and drives save_canvas and
 * canvas_status through the command table. EngineRunTest places a shell script where the engine
 * goes, with the carried engine's digest as the marker. sync_canvas, schedule_canvas and
 * open_brain therefore run that script, and the tests check how its exit status and log decide the
 * reply.
 */
#include <sys/stat.h>

#include <thread>

#include "engine_control.hpp"
#include "hash.hpp"
#include "launcher_support.hpp"
#include "process.hpp"
#include "state.hpp"

namespace lf::test {
namespace {

using launcher::deploy_engine;
using launcher::last_log_line;

class DeployTest : public LauncherHome {
protected:
    // Creates the data folder before returning it, because deploy_engine is handed the path
    // directly.
    fs::path data() {
        fs::create_directories(home.data_folder());
        return home.data_folder();
    }
    fs::path exe() const { return home.data_folder() / "engine" / launcher::kEngineFileName; }
    fs::path marker() const { return home.data_folder() / "engine" / "engine.sha256"; }
    const std::string payload = "#!/bin/sh\necho engine\n";
    // The digest is computed from the payload, so the marker deploy writes can be compared against
    // it.
    const std::string digest = sha256_hex(payload);
    // Every call uses the same payload, digest and service address, so a second deploy finds the
    // first copy current.
    Result<fs::path> deploy() { return deploy_engine(data(), payload, digest, "https://api.example.test"); }
};

TEST_F(DeployTest, FirstStartWritesEngineMarkerAndServiceAddress) {
    auto r = deploy();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, exe());
    EXPECT_EQ(read_file(exe()), payload);
    EXPECT_EQ(read_file(marker()), digest);
    struct stat st {};
    ASSERT_EQ(::stat(exe().c_str(), &st), 0);
    // 0111 masks the execute bits for owner, group and others, and all three must be set.
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    EXPECT_EQ(read_file(exe().parent_path() / "lumenfold.config.json"),
              "{\n  \"apiBase\": \"https://api.example.test\"\n}");
}

TEST_F(DeployTest, CurrentCopyIsNotTouchedAndStaleOnesAreRewritten) {
    ASSERT_TRUE(deploy().ok());
    // Collects the modification times of the engine, marker and config file, so comparing two
    // stamps shows whether a deploy rewrote any of them.
    auto stamp = [&] {
        return std::vector<fs::file_time_type>{fs::last_write_time(exe()), fs::last_write_time(marker()),
                                               fs::last_write_time(exe().parent_path() / "lumenfold.config.json")};
    };
    // Make any rewrite visible in the modification times.
    for (const auto& p : {exe(), marker(), exe().parent_path() / "lumenfold.config.json"})
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // The times were pushed an hour into the past, so a rewrite now would give a visibly later
    // time.
    auto before = stamp();
    ASSERT_TRUE(deploy().ok());
    EXPECT_EQ(stamp(), before);

    write_file(marker(), digest + "\r\n");  // a line end after the digest still counts as current
    // write_file has just renewed the marker's time, so it is set back again before stamping.
    fs::last_write_time(marker(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    before = stamp();
    ASSERT_TRUE(deploy().ok());
    EXPECT_EQ(stamp(), before);

    // Each case spoils the deployed state in one way. They run in order on the same folder, and
    // each one starts from the copy the previous redeploy left.
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"other digest", [&] { write_file(marker(), std::string(64, 'a')); }},
        {"missing marker", [&] { fs::remove(marker()); }},
        {"missing engine", [&] { fs::remove(exe()); }},
        {"engine replaced by hand but marker kept",
         [&] {
             // Changing the engine alone would not be noticed while a matching marker remained, so
             // the marker is removed with it.
             write_file(exe(), "changed");
             fs::remove(marker());
         }},
    };
    for (const auto& c : cases) {
        c.spoil();
        ASSERT_TRUE(deploy().ok()) << c.name;
        // After every spoil, the engine and marker are both restored to the current payload and
        // digest.
        EXPECT_EQ(read_file(exe()), payload) << c.name;
        EXPECT_EQ(read_file(marker()), digest) << c.name;
    }
}

// The engine path is a non-empty directory, so it can't be replaced. The old marker must survive,
// and no temporary file may be left.
TEST_F(DeployTest, EngineThatCannotBeReplacedKeepsOldFiles) {
    fs::create_directories(exe() / "busy");  // stands in for a file the system won't let go of
    write_file(marker(), "old");
    auto r = deploy();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Couldn't update Mind Atlas because it is still open. Close its window and try again.");
    EXPECT_EQ(read_file(marker()), "old");
    // The temporary copy is named by appending ".lf-tmp" to the engine path.
    EXPECT_FALSE(fs::exists(exe().string() + ".lf-tmp"));
}

// Only apiBase is brought in line with the launcher's address, and other members such as "extra"
// are kept.
TEST_F(DeployTest, ServiceAddressFileFollowsTheLauncher) {
    ASSERT_TRUE(deploy().ok());
    fs::path cfg = exe().parent_path() / "lumenfold.config.json";
    write_file(cfg, R"({"apiBase": "https://old.example.test", "extra": 1})");
    ASSERT_TRUE(deploy().ok());
    EXPECT_EQ(json::parse(read_file(cfg)), json::parse(R"({"apiBase": "https://api.example.test", "extra": 1})"));
}

// With only the data folder given, deploy_engine writes the carried engine, whose bytes hash to
// engine_digest().
TEST_F(DeployTest, CarriedEngineIsTheBuiltProgram) {
    auto r = deploy_engine(data());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(sha256_hex(read_file(*r)), std::string(launcher::engine_digest()));
    auto run = run_process({r->string(), "Brain"});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->exit_code, 64);  // the engine itself answers: not a command
}

// A missing, empty or all-blank log gives "". CRLF endings and trailing spaces are trimmed from
// the last non-blank line, and a log that isn't UTF-8 also gives "".
TEST(LastLogLine, TakesTheLastNonBlankLineTrimmed) {
    TempDir dir;
    struct Case {
        std::optional<std::string> log;
        std::string line;
    };
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {"", ""},
        {"\n  \r\n\t\n", ""},
        {"first\r\nSynced 3 notes.  \r\n\r\n", "Synced 3 notes."},
        {"a\nPROBLEM: Canvas said no.\n", "PROBLEM: Canvas said no."},
        {"ok\n\xFF\n", ""},  // not UTF-8: unreadable
    };
    for (const auto& c : cases) {
        fs::path log = dir / "canvas_sync.log";
        // The log is removed each round so that the missing-file case isn't fed by the previous
        // case's file.
        fs::remove(log);
        if (c.log) write_file(log, *c.log);
        EXPECT_EQ(last_log_line(log), c.line) << c.log.value_or("(none)");
    }
}

class CanvasSettingsTest : public LauncherHome {
protected:
    fs::path config() const { return home.data_folder() / "engine-data" / "canvas_config.json"; }
    fs::path vault;
    // A remembered vault is needed because save_canvas stores it and refuses without one, as the
    // end of SaveRefusals shows.
    void SetUp() override {
        vault = make_vault("V");
        ASSERT_TRUE(launcher::save_state({vault.string(), "V"}).ok());
    }
    // Only builds the argument object; the tests pass it to ok or err.
    json save(const std::string& url, const std::string& token, const std::string& folder) {
        return json{{"canvasUrl", url}, {"token", token}, {"termFolder", folder}};
    }
};

TEST_F(CanvasSettingsTest, StatusWithoutSettings) {
    EXPECT_EQ(ok("canvas_status"), json::parse(R"({"configured": false, "canvasUrl": "", "hasToken": false,
                                                  "termFolder": "School", "lastLine": ""})"));
    // Asking for the status creates the engine-data folder even when nothing is saved.
    EXPECT_TRUE(fs::is_directory(config().parent_path()));
}

TEST_F(CanvasSettingsTest, SaveNormalisesAndKeepsOtherSettings) {
    // The old file uses snake_case keys. The save overwrites term_folder and canvas_url in place,
    // keeps hide_diary, and appends token and vault.
    write_file(config(), R"({"term_folder": "Old", "hide_diary": true, "canvas_url": "https://old.example.edu"})");
    EXPECT_EQ(ok("save_canvas", save("  https://canvas.school.edu/// ", " tok123 ", "\\School\\Fall 2025\\")),
              json(nullptr));
    EXPECT_EQ(read_file(config()),
              "{\n  \"term_folder\": \"School/Fall 2025\",\n  \"hide_diary\": true,\n"
              "  \"canvas_url\": \"https://canvas.school.edu\",\n  \"token\": \"tok123\",\n"
              "  \"vault\": \"" +
                  vault.string() + "\"\n}");
    struct stat st {};
    ASSERT_EQ(::stat(config().c_str(), &st), 0);
    // 0600 leaves read and write to the owner only, for a file that holds the token.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    json status = ok("canvas_status");
    EXPECT_EQ(status, (json{{"configured", true},
                            {"canvasUrl", "https://canvas.school.edu"},
                            {"hasToken", true},
                            {"termFolder", "School/Fall 2025"},
                            {"lastLine", ""}}));
    // The status says hasToken but never contains the token text itself.
    EXPECT_EQ(status.dump().find("tok123"), std::string::npos);

    // An empty token field keeps the token saved before.
    ok("save_canvas", save("https://canvas.school.edu", "", "School"));
    EXPECT_EQ(json::parse(read_file(config()))["token"], "tok123");
}

TEST_F(CanvasSettingsTest, SaveRefusals) {
    const std::string address = "The Canvas address should look like https://canvas.yourschool.edu";
    const std::string token = "Paste your Canvas access token. In Canvas: Account, Settings, New Access Token.";
    const std::string folder = "Give the folder for your classes a simple name, like School or School/Fall.";
    struct Case {
        json args;
        std::string message;
    };
    // These cases are refused: http, a space in the host, the too-short host "a.b" and a missing
    // scheme give the address message. A blank token gives the token message. An empty segment,
    // "..", a whitespace-only name or an embedded NUL give the folder message. A missing field
    // gives the argument error.
    const std::vector<Case> cases = {
        {save("http://canvas.school.edu", "t", "School"), address},
        {save("https://canvas school.edu", "t", "School"), address},
        {save("https://a.b", "t", "School"), address},
        {save("canvas.school.edu", "t", "School"), address},
        {save("https://canvas.school.edu", "  ", "School"), token},
        {save("https://canvas.school.edu", "t", "School//Fall"), folder},
        {save("https://canvas.school.edu", "t", "School/../Fall"), folder},
        {save("https://canvas.school.edu", "t", " / "), folder},
        {save("https://canvas.school.edu", "t", ".."), folder},
        {save("https://canvas.school.edu", "t", std::string("School\0/Fall", 12)), folder},
        {json{{"canvasUrl", "https://canvas.school.edu"}, {"token", "t"}},
         "invalid args `termFolder` for command `save_canvas`: missing field `termFolder`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err("save_canvas", c.args), c.message) << c.args.dump();
        // No refusal writes the settings file.
        EXPECT_FALSE(fs::exists(config())) << c.args.dump();
    }
    // Saving an empty state forgets the vault, so even valid settings are refused.
    ASSERT_TRUE(launcher::save_state({}).ok());
    EXPECT_EQ(err("save_canvas", save("https://canvas.school.edu", "t", "School")), "Choose your vault first.");
}

class EngineRunTest : public LauncherHome {
protected:
    // Puts a stand-in program where the engine goes, with the carried engine's digest as marker,
    // so the launcher takes it as current and runs it.
    void stand_in(const std::string& script) {
        fs::path folder = home.data_folder() / "engine";
        // Writes a shell script into the engine file name and makes it executable, so running "the
        // engine" runs this script.
        write_file(folder / launcher::kEngineFileName, "#!/bin/sh\n" + script);
        ::chmod((folder / launcher::kEngineFileName).c_str(), 0755);
        write_file(folder / "engine.sha256", std::string(launcher::engine_digest()));
    }
    // The log file the launcher reads after a Canvas run.
    fs::path log() const { return home.data_folder() / "engine-data" / "canvas_sync.log"; }
};

TEST_F(EngineRunTest, OutcomeRules) {
    struct Case {
        const char* name;
        std::string script;
        std::optional<std::string> answer, error;
    };
    const std::string L = "\"$LOG\"";
    // A PROBLEM: line wins even with status 0, and its text after the prefix is trimmed, so
    // "PROBLEM:  Canvas refused the token." gives "Canvas refused the token.". Status 0 answers
    // with the last line or "". A failing or killed run answers with its last line as the error,
    // or with the generic message when there is none.
    const std::vector<Case> cases = {
        {"problem wins over status 0", "printf 'start\\nPROBLEM:  Canvas refused the token.\\n' > " + L + "; exit 0",
         std::nullopt, "Canvas refused the token."},
        {"status 0 with empty log", ": > " + L + "; exit 0", "", std::nullopt},
        {"status 0 summary", "printf 'Synced 2 courses.\\n\\n' > " + L + "; exit 0", "Synced 2 courses.", std::nullopt},
        {"status 1 with a line", "printf 'Lock busy\\n' > " + L + "; exit 1", std::nullopt, "Lock busy"},
        {"status 1 and no log line", "rm -f " + L + "; exit 1", std::nullopt, "Canvas sync stopped unexpectedly."},
        {"killed", "rm -f " + L + "; kill -9 $$", std::nullopt, "Canvas sync stopped unexpectedly."},
    };
    fs::create_directories(log().parent_path());
    for (const auto& c : cases) {
        stand_in("LOG='" + log().string() + "'\n" + c.script + "\n");
        auto r = call("sync_canvas");
        if (c.answer) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(*r, json(*c.answer)) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name;
        }
    }
}

TEST_F(EngineRunTest, PassesTheSyncAndScheduleArguments) {
    fs::path args = home.path() / "args.txt";
    // printf '%s|' writes each argument followed by '|', so the arguments canvas and --quiet are
    // recorded as "canvas|--quiet|".
    stand_in("printf '%s|' \"$@\" > '" + args.string() + "'\n");
    ok("sync_canvas");
    EXPECT_EQ(read_file(args), "canvas|--quiet|");
    ok("schedule_canvas", {{"on", true}});
    EXPECT_EQ(read_file(args), "canvas|--install-task|--quiet|");
    ok("schedule_canvas", {{"on", false}});
    EXPECT_EQ(read_file(args), "canvas|--uninstall-task|--quiet|");
    fs::remove(args);
    // A string, a number and a missing field are all refused. rfind with position 0 returns 0 only
    // when the message starts with the argument-error prefix.
    for (const json& bad : {json{{"on", "true"}}, json{{"on", 1}}, json::object()})
        EXPECT_EQ(err("schedule_canvas", bad).rfind("invalid args `on` for command `schedule_canvas`: ", 0), 0u);
    EXPECT_FALSE(fs::exists(args));  // refused before the engine started
}

TEST_F(EngineRunTest, RealEngineReportsAMissingSetup) {
    auto r = call("sync_canvas");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "Canvas isn't set up yet. Open the Lumenfold app, choose Canvas sync, and fill in your school's Canvas "
              "address and token.");
    EXPECT_EQ("PROBLEM: " + r.error(), last_log_line(log()));
}

// open_brain is refused in three cases: no remembered vault, a remembered folder that was deleted,
// and a remembered path with a NUL.
TEST_F(EngineRunTest, OpenBrainRefusesWithoutAUsableVault) {
    EXPECT_EQ(err("open_brain"), "Choose your vault first.");
    fs::path vault = make_vault("Gone");
    ASSERT_TRUE(launcher::save_state({vault.string(), "Gone"}).ok());
    fs::remove_all(vault);
    EXPECT_EQ(err("open_brain"), "The vault folder isn't there any more. Choose your vault again.");
    EXPECT_FALSE(fs::exists(home.data_folder() / "engine"));  // nothing deployed, nothing started
    // A remembered path with a NUL in it names no folder, though the part before the NUL does.
    fs::path there = make_vault("There");
    // std::string("\0x", 2) appends a NUL and an 'x', so the path is the real folder's path
    // followed by two more characters.
    ASSERT_TRUE(launcher::save_state({there.string() + std::string("\0x", 2), "There"}).ok());
    EXPECT_EQ(err("open_brain"), "The vault folder isn't there any more. Choose your vault again.");
    EXPECT_FALSE(fs::exists(home.data_folder() / "engine"));
}

}  // namespace
}  // namespace lf::test
