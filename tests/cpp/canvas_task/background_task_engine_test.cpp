// `LumenfoldEngine canvas --install-task` and `--uninstall-task` on a Linux without a user
// systemd bus: a stand-in crontab keeps the table in a file.
#include <gtest/gtest.h>

#include "process.hpp"
#include "test_support.hpp"

namespace lf::test {
namespace {

// Each test gets a temporary home. Its bin folder holds only the scripted crontab and systemctl,
// so the engine can reach no other scheduler.
class EngineTask : public ::testing::Test {
protected:
    TempDir dir;
    fs::path bin = dir / "bin";
    fs::path home = dir / "home";
    fs::path crontab_file = dir / "crontab.txt";
    // Resolved once per test; fs::canonical throws if the built engine is not at that path.
    fs::path engine = fs::canonical(build_dir() / "LumenfoldEngine");

    // An unset or empty LF_BUILD_DIR falls back to the folder fixed at compile time in
    // LF_TEST_BUILD_DIR.
    static fs::path build_dir() {
        const char* v = std::getenv("LF_BUILD_DIR");
        return fs::path(v && *v ? v : LF_TEST_BUILD_DIR);
    }
    // The engine's data folder, derived from the LUMENFOLD_HOME that engine_run passes. The log
    // file is expected here.
    fs::path data = home / "lf/engine-data";

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(home);
        // With -l, the script prints the table file, or fails with "no crontab for tester" when
        // the file is missing. With "-", it replaces the file from stdin. Any other argument exits
        // 2. It calls /bin/cat by full path because PATH holds only bin.
        tool("crontab",
             "case \"$1\" in\n"
             "  -l) [ -f \"$CRONTAB_FILE\" ] || { echo \"no crontab for tester\" >&2; exit 1; }; exec /bin/cat "
             "\"$CRONTAB_FILE\";;\n"
             "  -) exec /bin/cat > \"$CRONTAB_FILE\";;\n"
             "esac\nexit 2\n");
        // systemctl always fails as on a machine without a user bus, so every install here has to
        // end up in cron.
        tool("systemctl", "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n");
    }
    void tool(const std::string& name, const std::string& body) {
        write_file(bin / name, "#!/bin/sh\n" + body);
        // owner_all gives the owner read, write and execute, which the shebang script needs in
        // order to run.
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // The options are appended after "canvas". PATH is only bin, and CRONTAB_FILE tells the
    // crontab script where its table lives.
    Result<RunOutcome> engine_run(std::vector<std::string> options) {
        std::vector<std::string> argv = {engine.string(), "canvas"};
        argv.insert(argv.end(), options.begin(), options.end());
        RunOptions o;
        o.env = Environment{{"HOME", home.string()},
                            {"XDG_CONFIG_HOME", (home / ".config").string()},
                            {"LUMENFOLD_HOME", (home / "lf").string()},
                            {"PATH", bin.string()},
                            {"CRONTAB_FILE", crontab_file.string()}};
        o.timeout = std::chrono::seconds(60);
        return run_process(argv, o);
    }
};

// Existing crontab lines stay in order and the engine's line is appended after them. The installed
// command is "canvas --quiet" even though install was called with --scan.
TEST_F(EngineTask, InstallsTheCronLineAndRemovesItAgain) {
    write_file(crontab_file, "MAILTO=\"\"\n*/5 * * * * /usr/local/bin/check-mail\n");
    auto installed = engine_run({"--install-task", "--scan"});
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(installed->exit_code, 0) << installed->out << installed->err;
    EXPECT_EQ(installed->out,
              "Installed. Canvas now syncs in the background, at login and every hour, and catches up after your "
              "computer was off.\n"
              "Log file: " +
                  (data / "canvas_sync.log").string() + "\n");
    EXPECT_EQ(read_file(crontab_file), "MAILTO=\"\"\n*/5 * * * * /usr/local/bin/check-mail\n0 * * * * '" +
                                           engine.string() +
                                           "' 'canvas' '--quiet' >/dev/null 2>&1 # lumenfold-canvas-sync\n");
    EXPECT_FALSE(fs::exists(home / ".config/systemd/user/lumenfold-canvas-sync.service"));
    EXPECT_FALSE(fs::exists(home / ".config/systemd/user/lumenfold-canvas-sync.timer"));
    // Installing needs no Canvas settings, so no configuration file must be created along the way.
    EXPECT_FALSE(fs::exists(data / "canvas_config.json")) << "installing reads no configuration";

    auto removed = engine_run({"--uninstall-task"});
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed->exit_code, 0);
    EXPECT_EQ(removed->out, "Removed the hourly sync.\n");
    // Uninstalling leaves the table byte for byte as it was before the install.
    EXPECT_EQ(read_file(crontab_file), "MAILTO=\"\"\n*/5 * * * * /usr/local/bin/check-mail\n");
}

TEST_F(EngineTask, RefusalEndsWithStatusOneAndIsTheLogsLastLine) {
    // This crontab refuses every call, including -l, while systemctl still has no bus, so both
    // ways of scheduling fail.
    tool("crontab", "echo 'crontab: permission denied' >&2\nexit 1\n");
    auto r = engine_run({"--install-task", "--quiet"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->exit_code, 1);
    const std::string log = read_file(data / "canvas_sync.log");
    // size() - 2 skips the log's final newline, so rfind finds the newline before the last line.
    // For "a\nb\n", rfind('\n', 2) is 1 and substr(2) is "b\n".
    EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1),
              "Couldn't turn on the hourly sync. systemd said: Failed to connect to bus: No medium found. "
              "cron said: crontab: permission denied\n");
}

}  // namespace
}  // namespace lf::test
