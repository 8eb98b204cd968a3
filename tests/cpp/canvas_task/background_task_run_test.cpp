// Installing and removing the task against stand-in scheduler programs on a private PATH.
#include <gtest/gtest.h>

#include "background_task.hpp"
#include "test_support.hpp"

namespace lf::canvas::task {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A private home with a bin folder that holds only the stand-ins a test puts there.
class Scheduler : public ::testing::Test {
protected:
    // calls collects one line per invocation from the scripts that log, which lets tests check
    // which scheduler commands ran and in what order.
    TempDir dir;
    fs::path bin = dir / "bin";
    fs::path crontab_file = dir / "crontab.txt";
    fs::path calls = dir / "calls.txt";
    TaskContext ctx;

    void SetUp() override {
        fs::create_directories(bin);
        // The engine path contains a space, so every text built from the command has to quote it.
        ctx.command = {"/opt/lumen fold/LumenfoldEngine", "canvas", "--quiet"};
        ctx.data_folder = dir / "home/.config/app.lumenfold.launcher/engine-data";
        ctx.home = dir / "home";
        ctx.config_root = dir / "home/.config";
        // ctx.env is the whole environment given to the scheduler programs. With PATH set to bin,
        // only the scripts a test writes can be started.
        ctx.env = {{"PATH", bin.string()}, {"CRONTAB_FILE", crontab_file.string()}, {"CALLS", calls.string()}};
    }

    void tool(const std::string& name, const std::string& body) {
        test::write_file(bin / name, "#!/bin/sh\n" + body);
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // Keeps the crontab in a file, as the real one keeps it in the spool.
    void crontab_tool() {
        // It behaves the same as the engine test's crontab. A missing table file makes -l fail,
        // "-" stores stdin, and anything else exits 2.
        tool("crontab",
             "case \"$1\" in\n"
             "  -l) [ -f \"$CRONTAB_FILE\" ] || { echo \"no crontab for tester\" >&2; exit 1; }; exec /bin/cat "
             "\"$CRONTAB_FILE\";;\n"
             "  -) exec /bin/cat > \"$CRONTAB_FILE\";;\n"
             "esac\nexit 2\n");
    }
    // systemctl without a user bus.
    void systemctl_without_bus() {
        // It logs its arguments, then fails with the no-bus message, so install_task_linux has to
        // try cron next.
        tool("systemctl",
             "echo \"systemctl $*\" >> \"$CALLS\"\necho 'Failed to connect to bus: No medium found' >&2\nexit 1\n");
    }
    void systemctl_working() { tool("systemctl", "echo \"systemctl $*\" >> \"$CALLS\"\nexit 0\n"); }
    // An empty text when no logging script has run yet.
    std::string read_calls() { return fs::exists(calls) ? test::read_file(calls) : ""; }
    // The systemd user unit folder is taken from ctx.config_root, not from the real home.
    fs::path unit_dir() { return ctx.config_root / "systemd" / "user"; }
};

// The existing MAILTO and backup lines must survive install, a second install and removal.
TEST_F(Scheduler, WithoutSystemdTheCronLineIsInstalledAndNoUnitFilesStay) {
    systemctl_without_bus();
    crontab_tool();
    test::write_file(crontab_file, "MAILTO=me\n15 3 * * * /usr/bin/backup --all\n");
    TaskReport report = install_task_linux(ctx);
    EXPECT_EQ(report.status, 0);
    ASSERT_EQ(report.lines.size(), 2u);
    EXPECT_EQ(report.lines[0],
              "Installed. Canvas now syncs in the background, at login and every hour, and catches up after your "
              "computer was off.");
    EXPECT_EQ(report.lines[1], "Log file: " + (ctx.data_folder / "canvas_sync.log").string());
    EXPECT_EQ(
        test::read_file(crontab_file),
        "MAILTO=me\n15 3 * * * /usr/bin/backup --all\n"
        "0 * * * * '/opt/lumen fold/LumenfoldEngine' 'canvas' '--quiet' >/dev/null 2>&1 # lumenfold-canvas-sync\n");
    EXPECT_FALSE(fs::exists(unit_dir() / "lumenfold-canvas-sync.service"));
    EXPECT_FALSE(fs::exists(unit_dir() / "lumenfold-canvas-sync.timer"));

    // Again: still one line of ours, the others untouched.
    ASSERT_EQ(install_task_linux(ctx).status, 0);
    const std::string twice = test::read_file(crontab_file);
    // find and rfind agree only when the marker occurs once, so a second install replaced its line
    // instead of adding another.
    EXPECT_EQ(twice.find("# lumenfold-canvas-sync"), twice.rfind("# lumenfold-canvas-sync"));
    // rfind with position 0 tests for a prefix, so the other lines still come first.
    EXPECT_EQ(twice.rfind("MAILTO=me\n15 3 * * * /usr/bin/backup --all\n", 0), 0u);

    TaskReport removed = uninstall_task_linux(ctx);
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.lines, std::vector<std::string>{"Removed the hourly sync."});
    EXPECT_EQ(test::read_file(crontab_file), "MAILTO=me\n15 3 * * * /usr/bin/backup --all\n");
}

// With no table file, -l fails with "no crontab for tester". Install still succeeds and writes its
// line first. Removing the only line leaves an empty file, not a deleted one.
TEST_F(Scheduler, NoCrontabYetAndOnlyOurLineLeavesItEmpty) {
    systemctl_without_bus();
    crontab_tool();
    ASSERT_EQ(install_task_linux(ctx).status, 0);
    EXPECT_EQ(test::read_file(crontab_file).find("0 * * * * "), 0u);
    ASSERT_EQ(uninstall_task_linux(ctx).status, 0);
    EXPECT_EQ(test::read_file(crontab_file), "");
}

// With a working systemctl, install writes both unit files, then runs daemon-reload and enable
// --now, in that order. The crontab file is never created, so cron was not written.
TEST_F(Scheduler, SystemdWritesUnitsAndEnablesTheTimerWithoutTouchingCron) {
    systemctl_working();
    crontab_tool();
    TaskReport report = install_task_linux(ctx);
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(read_calls(),
              "systemctl --user daemon-reload\nsystemctl --user enable --now lumenfold-canvas-sync.timer\n");
    EXPECT_EQ(test::read_file(unit_dir() / "lumenfold-canvas-sync.service"), systemd_service_text(ctx));
    EXPECT_EQ(test::read_file(unit_dir() / "lumenfold-canvas-sync.timer"), systemd_timer_text());
    EXPECT_FALSE(fs::exists(crontab_file));

    // The log is cleared so that only the removal's calls are compared. These are disable --now
    // first, then daemon-reload.
    fs::remove(calls);
    ASSERT_EQ(uninstall_task_linux(ctx).status, 0);
    EXPECT_EQ(read_calls(),
              "systemctl --user disable --now lumenfold-canvas-sync.timer\nsystemctl --user daemon-reload\n");
    EXPECT_FALSE(fs::exists(unit_dir() / "lumenfold-canvas-sync.service"));
    EXPECT_FALSE(fs::exists(unit_dir() / "lumenfold-canvas-sync.timer"));
}

TEST_F(Scheduler, EnableFailureRemovesTheUnitFiles) {
    // This systemctl fails only when its arguments contain "enable". daemon-reload succeeds, so
    // the failure comes after the unit files were written.
    tool("systemctl", "case \"$*\" in *enable*) echo 'Unit file is masked.' >&2; exit 1;; esac\nexit 0\n");
    Outcome r = install_task_systemd(ctx);
    EXPECT_FALSE(r.ok);
    // The Outcome text is the stderr of the refused call, and the written unit files are removed
    // again.
    EXPECT_EQ(r.text, "Unit file is masked.");
    EXPECT_FALSE(fs::exists(unit_dir() / "lumenfold-canvas-sync.service"));
    EXPECT_FALSE(fs::exists(unit_dir() / "lumenfold-canvas-sync.timer"));
}

TEST_F(Scheduler, BothMechanismsFailingGiveOneMessageNamingEach) {
    systemctl_without_bus();
    // crontab -l exits 1 silently, like an empty table, and any write prints a cron.allow refusal.
    // The '"'"' sequence puts a literal apostrophe into the sh echo.
    tool("crontab",
         "case \"$1\" in -l) exit 1;; esac\necho 'crontab: your UID isn'\"'\"'t in the cron.allow file' >&2\nexit 1\n");
    TaskReport report = install_task_linux(ctx);
    // Status 1 and a single line that gives the systemd reason first and the cron reason second.
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.lines,
              std::vector<std::string>{
                  "Couldn't turn on the hourly sync. systemd said: Failed to connect to bus: No medium found. "
                  "cron said: crontab: your UID isn't in the cron.allow file"});
}

TEST_F(Scheduler, NeitherProgramInstalled) {
    // bin is empty, so neither systemctl nor crontab can be started. Each part of the message
    // begins with "Couldn't start".
    TaskReport report = install_task_linux(ctx);
    EXPECT_EQ(report.status, 1);
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].rfind("Couldn't turn on the hourly sync. systemd said: Couldn't start systemctl", 0), 0u)
        << report.lines[0];
    EXPECT_NE(report.lines[0].find(". cron said: Couldn't start crontab"), std::string::npos) << report.lines[0];
    EXPECT_FALSE(fs::exists(unit_dir() / "lumenfold-canvas-sync.service"));
    // Removing with nothing installed is no error.
    EXPECT_EQ(uninstall_task_linux(ctx).status, 0);
}

// The table holds only the engine's line. -l reads it, but writing the table fails. The reported
// line names only cron, with the "Couldn't remove" prefix.
TEST_F(Scheduler, CronWriteFailureOnRemovalIsReported) {
    systemctl_without_bus();
    test::write_file(crontab_file, cron_line(ctx.command) + "\n");
    tool("crontab",
         "case \"$1\" in -l) exec /bin/cat \"$CRONTAB_FILE\";; esac\necho 'crontab: disk full' >&2\nexit 1\n");
    TaskReport report = uninstall_task_linux(ctx);
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.lines, std::vector<std::string>{"Couldn't remove the hourly sync. cron said: crontab: disk full"});
}

TEST_F(Scheduler, LaunchAgentIsUnloadedWrittenAndLoaded) {
    // bootstrap fails with 5 unless the file given as $3 exists, so success shows the plist was
    // written before bootstrap ran. bootout always exits 3.
    tool("launchctl",
         "echo \"launchctl $*\" >> \"$CALLS\"\n"
         "case \"$1\" in bootstrap) [ -f \"$3\" ] || exit 5;; bootout) exit 3;; esac\nexit 0\n");
    // Install succeeds even though bootout failed, so bootout's status is not treated as fatal.
    // The uid 501 appears as the launchctl domain gui/501.
    TaskReport report = install_task_macos(ctx, 501);
    EXPECT_EQ(report.status, 0);
    ASSERT_FALSE(report.lines.empty());
    EXPECT_NE(report.lines[0].find("catches up after your Mac was off."), std::string::npos);
    const fs::path agent = ctx.home / "Library/LaunchAgents/app.lumenfold.canvas-sync.plist";
    // Order matters here: bootout comes before bootstrap, and both are given the agent path.
    EXPECT_EQ(read_calls(),
              "launchctl bootout gui/501 " + agent.string() + "\nlaunchctl bootstrap gui/501 " + agent.string() + "\n");
    EXPECT_EQ(test::read_file(agent), launch_agent_plist(ctx));

    ASSERT_EQ(uninstall_task_macos(ctx, 501).status, 0);
    EXPECT_FALSE(fs::exists(agent));
}

TEST_F(Scheduler, LaunchctlRefusalEndsWithItsText) {
    tool("launchctl",
         "case \"$1\" in bootstrap) echo 'Bootstrap failed: 5: Input/output error' >&2; exit 5;; esac\nexit 0\n");
    TaskReport report = install_task_macos(ctx, 501);
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.lines, std::vector<std::string>{"macOS refused: Bootstrap failed: 5: Input/output error"});
}

TEST_F(Scheduler, PowerShellGetsThePathsThroughItsEnvironment) {
    // An apostrophe in the engine path, which would be syntax if it appeared inside the PowerShell
    // text.
    ctx.command[0] = "C:\\Users\\O'Neil\\LumenfoldEngine.exe";
    // The script records "$1 $2 $3" (the three flags), "$4" (the script), and the two LF_TASK_
    // variables, separated by |.
    tool("powershell",
         "printf '%s|%s|%s|%s\\n' \"$1 $2 $3\" \"$4\" \"$LF_TASK_ENGINE\" \"$LF_TASK_FOLDER\" >> \"$CALLS\"\n");
    TaskReport report = install_task_windows(ctx);
    EXPECT_EQ(report.status, 0);
    ASSERT_FALSE(report.lines.empty());
    EXPECT_NE(report.lines[0].find("catches up after your PC was off."), std::string::npos);
    // The script arrives as the argument after -Command. The engine path and data folder come only
    // through the environment, unchanged.
    EXPECT_EQ(read_calls(), "-NoProfile -NonInteractive -Command|" + build_task_script(ctx) + "|" + ctx.command[0] +
                                "|" + ctx.data_folder.string() + "\n");
}

TEST_F(Scheduler, PowerShellRefusalIsReported) {
    tool("powershell",
         "echo 'No MSFT_ScheduledTask objects found with property TaskName equal to DuveriRaZurorove.' >&2\nexit 1\n");
    // Uninstall refusal: powershell's stderr is reported after "Windows refused: ".
    TaskReport report = uninstall_task_windows(ctx);
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(
        report.lines,
        std::vector<std::string>{
            "Windows refused: No MSFT_ScheduledTask objects found with property TaskName equal to DuveriRaZurorove."});
}

TEST_F(Scheduler, RunQuietlyPassesInputAndUsesTheGivenEnvironment) {
    // cat echoes stdin, which has no newline of its own, then the script prints CRONTAB_FILE in
    // brackets. This shows both the input and ctx.env reached the child.
    tool("echo-env", "/bin/cat\necho \"[$CRONTAB_FILE]\"\n");
    Outcome r = run_quietly(ctx, {"echo-env"}, std::string("from stdin"));
    EXPECT_TRUE(r.ok);
    // The trailing newline from echo is gone because the returned text is trimmed.
    EXPECT_EQ(r.text, "from stdin[" + crontab_file.string() + "]");
    Outcome missing = run_quietly(ctx, {"no-such-tool"});
    EXPECT_FALSE(missing.ok);
    // A program missing from PATH gives ok false and a message that starts with "Couldn't start"
    // and the program's name.
    EXPECT_EQ(missing.text.rfind("Couldn't start no-such-tool: ", 0), 0u) << missing.text;
}

TEST_F(Scheduler, AChildThatLeavesItsInputUnreadIsAnAnswerNotACrash) {
    // crontab refusing at once, before it reads the new table.
    tool("crontab", "echo 'crontab: permission denied' >&2\nexit 1\n");
    // 4 << 20 is 4194304 bytes, more than a pipe holds. write_crontab must return the child's
    // refusal even though the child exits without reading that input.
    Outcome r = write_crontab(ctx, std::string(4 << 20, '#'));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "crontab: permission denied");
}

}  // namespace
}  // namespace lf::canvas::task
