// The texts handed to the schedulers: quoting, unit files, crontab edits, scripts, plists.
#include <gtest/gtest.h>

#include "background_task.hpp"
#include "process.hpp"
#include "test_support.hpp"

namespace lf::canvas::task {
namespace {

using test::TempDir;

// Only command and data_folder are set. home, config_root and env keep their defaults.
TaskContext context(std::string engine, std::string folder) {
    TaskContext ctx;
    ctx.command = {std::move(engine), "canvas", "--quiet"};
    ctx.data_folder = folder;
    return ctx;
}

// Per the cases, each value is wrapped in double quotes. Backslash and double quote get a
// backslash, % and $ are doubled, and an empty value becomes "".
TEST(SystemdQuote, EscapesWhatSystemdWouldInterpret) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"/opt/lf/LumenfoldEngine", R"("/opt/lf/LumenfoldEngine")"},
        {"/home/a b/engine", R"("/home/a b/engine")"},
        {R"(C:\x\y)", R"("C:\\x\\y")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {"100%/x", R"("100%%/x")"},
        {"$HOME/${USER}", R"("$$HOME/$${USER}")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(systemd_quote(c.in), c.out) << c.in;
}

// WorkingDirectory is written unquoted with % doubled, while ExecStart quotes each argument
// through systemd_quote. The timer text is checked only for four settings it must contain.
TEST(SystemdUnits, ServiceRunsTheEngineFromTheDataFolder) {
    auto ctx = context("/opt/My \"Apps\"/LumenfoldEngine", "/home/u/50% off/engine-data");
    EXPECT_EQ(systemd_service_text(ctx),
              "[Unit]\nDescription=Lumenfold Canvas sync\n\n[Service]\nType=oneshot\n"
              "WorkingDirectory=/home/u/50%% off/engine-data\n"
              "ExecStart=\"/opt/My \\\"Apps\\\"/LumenfoldEngine\" \"canvas\" \"--quiet\"\n"
              "TimeoutStartSec=30min\n");
    const std::string timer = systemd_timer_text();
    for (const char* setting :
         {"OnStartupSec=2min\n", "OnCalendar=hourly\n", "Persistent=true\n", "WantedBy=timers.target\n"})
        EXPECT_NE(timer.find(setting), std::string::npos) << setting;
}

// Per the cases, each argument goes in single quotes, an inner ' becomes '\'' and % becomes \%. A
// command substitution stays literal text inside the quotes.
TEST(CronLine, QuotesForTheShellAndEscapesPercent) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"canvas", "'canvas'"},
        {"/home/o'neil/engine", R"('/home/o'\''neil/engine')"},
        {"/data/100%", R"('/data/100\%')"},
        {"$(reboot)", "'$(reboot)'"},
    };
    for (const auto& c : cases) EXPECT_EQ(cron_quote(c.in), c.out) << c.in;
    // Minute 0 of every hour, output discarded, and a trailing marker comment that the crontab
    // edits look for.
    EXPECT_EQ(cron_line({"/opt/e", "canvas", "--quiet"}),
              "0 * * * * '/opt/e' 'canvas' '--quiet' >/dev/null 2>&1 # lumenfold-canvas-sync");
}

// The engine's file name holds an apostrophe, a percent sign, $HOME and backticks. Any of these
// would change the arguments if the quoting failed.
TEST(CronLine, RunsTheEngineWhenCronHandsItToTheShell) {
    // Do what cron does with the command part (a backslash-% becomes %, a bare % would end the
    // command) and run it: the stand-in engine must see exactly "canvas --quiet".
    TempDir dir;
    const auto engine = dir / "it's 100% $HOME `x` engine";
    const auto record = dir / "argv.txt";
    test::write_file(engine, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD\"\n");
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    std::string line = cron_line({engine.string(), "canvas", "--quiet"});
    // The five schedule fields and their spaces, "0 * * * * ", are cut off so that only the
    // command part remains.
    std::string command = line.substr(std::string("0 * * * * ").size());
    std::string as_cron;
    // Each \% becomes %. Any other % fails the test, because cron would end the command there.
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] == '\\' && i + 1 < command.size() && command[i + 1] == '%') {
            as_cron += '%';
            ++i;
            continue;
        }
        ASSERT_NE(command[i], '%') << "a bare % would cut the command: " << line;
        as_cron += command[i];
    }
    RunOptions options;
    options.env = Environment{{"RECORD", record.string()}, {"PATH", "/usr/bin:/bin"}};
    // The rebuilt command is run by /bin/sh, as cron does. The script writes each argument it
    // received on its own line.
    auto run = run_process({"/bin/sh", "-c", as_cron}, options);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, 0);
    EXPECT_EQ(test::read_file(record), "canvas\n--quiet\n");
}

// The engine's line always goes last. A missing final newline is added before it, blank lines are
// kept, and an older marked line with other arguments is dropped.
TEST(Crontab, AddingTheLineKeepsEveryOtherLineInOrder) {
    const std::vector<std::string> cmd = {"/e", "canvas", "--quiet"};
    const std::string ours = cron_line(cmd) + "\n";
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"empty", "", ours},
        {"others", "MAILTO=me\n# backups\n30 2 * * * /usr/bin/backup\n",
         "MAILTO=me\n# backups\n30 2 * * * /usr/bin/backup\n" + ours},
        {"no final newline", "30 2 * * * /usr/bin/backup", "30 2 * * * /usr/bin/backup\n" + ours},
        {"older copy replaced",
         "1 1 * * * x\n0 * * * * '/old/e' 'canvas' >/dev/null 2>&1 # lumenfold-canvas-sync\n2 2 * * * y\n",
         "1 1 * * * x\n2 2 * * * y\n" + ours},
        {"blank lines kept", "a\n\nb\n", "a\n\nb\n" + ours},
    };
    for (const auto& c : cases) EXPECT_EQ(crontab_with_task(c.before, cmd), c.after) << c.name;
}

// nullopt means there is no marked line, for an empty table too. Otherwise the other lines come
// back in order. A marked last line without a newline leaves "a\n".
TEST(Crontab, RemovingTheLine) {
    const std::string ours = cron_line({"/e", "canvas", "--quiet"});
    EXPECT_FALSE(crontab_without_task("30 2 * * * backup\n").has_value());
    EXPECT_FALSE(crontab_without_task("").has_value());
    EXPECT_EQ(crontab_without_task(ours + "\n"), std::optional<std::string>(""));
    EXPECT_EQ(crontab_without_task("a\n" + ours + "\nb\nc\n"), std::optional<std::string>("a\nb\nc\n"));
    EXPECT_EQ(crontab_without_task("a\n" + ours), std::optional<std::string>("a\n"));
}

// Apostrophes, a typographic quote, a dollar and a semicolon in the engine path. The script must
// hold none of them.
TEST(WindowsScript, PathsTravelOutsideTheScriptText) {
    // Straight and typographic quotes, a dollar and a semicolon: PowerShell would read each of
    // them as syntax if the path were part of the script.
    auto ctx = context("C:\\Users\\O'Neil \u2019x\u2019 $a;b\\LumenfoldEngine.exe", "C:\\Users\\O'Neil\\engine-data");
    ctx.env = {{"SystemRoot", "C:\\Windows"}};
    // The script reads both paths from $env:LF_TASK_ENGINE and $env:LF_TASK_FOLDER. It has a logon
    // trigger and a second trigger repeating hourly, and it is one line with no newline.
    const std::string script = build_task_script(ctx);
    EXPECT_EQ(script.find("O'Neil"), std::string::npos);
    EXPECT_EQ(script.find("\u2019"), std::string::npos);
    EXPECT_EQ(script.find('\n'), std::string::npos) << "the script is one line";
    for (const char* piece :
         {"New-ScheduledTaskAction -Execute $env:LF_TASK_ENGINE -Argument 'canvas --quiet' -WorkingDirectory "
          "$env:LF_TASK_FOLDER;",
          "New-ScheduledTaskTrigger -AtLogOn -User $env:USERNAME",
          "-RepetitionInterval (New-TimeSpan -Hours 1) -RepetitionDuration (New-TimeSpan -Days 3650)",
          "-StartWhenAvailable -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries -MultipleInstances IgnoreNew "
          "-ExecutionTimeLimit (New-TimeSpan -Minutes 30)",
          "Register-ScheduledTask -TaskName 'DuveriRaZurorove' -Action $a -Trigger @($t1,$t2) -Settings $s -Force | "
          "Out-Null"})
        EXPECT_NE(script.find(piece), std::string::npos) << piece;
    // task_script_env carries the two paths as given and keeps the entries already in ctx.env,
    // such as SystemRoot.
    const Environment env = task_script_env(ctx);
    EXPECT_EQ(env.at("LF_TASK_ENGINE"), ctx.command[0]);
    EXPECT_EQ(env.at("LF_TASK_FOLDER"), "C:\\Users\\O'Neil\\engine-data");
    EXPECT_EQ(env.at("SystemRoot"), "C:\\Windows");
    EXPECT_EQ(build_untask_script(), "Unregister-ScheduledTask -TaskName 'DuveriRaZurorove' -Confirm:$false");
}

TEST(LaunchAgent, PlistIsValidXmlHoldingTheExactPaths) {
    // The paths contain &, <, >, " and ', which must be escaped in XML. home is set so
    // launch_agent_path can be derived from it.
    auto ctx = context("/Users/Tom & Jerry/<apps>/\"q\" 'e'/LumenfoldEngine", "/Users/Tom & Jerry/Library/engine-data");
    ctx.home = "/Users/Tom & Jerry";
    EXPECT_EQ(launch_agent_path(ctx),
              std::filesystem::path("/Users/Tom & Jerry/Library/LaunchAgents/app.lumenfold.canvas-sync.plist"));
    TempDir dir;
    const auto file = dir / "agent.plist";
    test::write_file(file, launch_agent_plist(ctx));
    // Read it back with an outside XML reader: the plist must parse and give back every value.
    auto py = find_on_path("python3");
    // Without python3 the test is skipped, not failed.
    if (!py) GTEST_SKIP() << "python3 is needed to read the plist back";
    // plistlib parses the file and json.dumps with sorted keys gives a fixed order to compare. The
    // expected values include StartInterval 3600 seconds and RunAtLoad true.
    auto run = run_process({py->string(), "-c",
                            "import plistlib,sys,json\n"
                            "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                            "print(json.dumps(d, sort_keys=True))",
                            file.string()});
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_EQ(run->exit_code, 0) << run->err;
    EXPECT_EQ(
        run->out,
        "{\"Label\": \"app.lumenfold.canvas-sync\", \"ProcessType\": \"Background\", "
        "\"ProgramArguments\": [\"/Users/Tom & Jerry/<apps>/\\\"q\\\" 'e'/LumenfoldEngine\", \"canvas\", \"--quiet\"], "
        "\"RunAtLoad\": true, \"StandardErrorPath\": \"/dev/null\", \"StandardOutPath\": \"/dev/null\", "
        "\"StartInterval\": 3600, \"WorkingDirectory\": \"/Users/Tom & Jerry/Library/engine-data\"}\n");
}

// A \n or \r in the engine path or the data folder is refused. Spaces, apostrophes and % are
// accepted.
TEST(Refusals, PathsWithLineBreaksAreNotScheduled) {
    struct Case {
        const char* engine;
        const char* folder;
        bool refused;
    };
    const Case cases[] = {
        {"/opt/e", "/home/u/engine-data", false},
        {"/opt/odd name 'x' 100%/e", "/home/u/engine-data", false},
        {"/opt/bad\nname/e", "/home/u/engine-data", true},
        {"/opt/e", "/home/u/bad\r/engine-data", true},
    };
    for (const auto& c : cases) {
        auto refusal = refuse_unschedulable(context(c.engine, c.folder));
        EXPECT_EQ(refusal.has_value(), c.refused) << c.engine << " " << c.folder;
        if (refusal) {
            EXPECT_NE(refusal->find("line break"), std::string::npos) << *refusal;
            // The refusal names the line break yet contains no line break itself.
            EXPECT_EQ(refusal->find_first_of("\r\n"), std::string::npos) << "the message stays one line";
        }
    }
}

// stderr is used when it is not blank after trimming, otherwise stdout, and the result is trimmed.
TEST(OutcomeText, PrefersErrorOutputTrimmedAndCutAtCharacters) {
    EXPECT_EQ(outcome_text("  \n denied \n", "ignored"), "denied");
    EXPECT_EQ(outcome_text(" \n", "  from stdout\n"), "from stdout");
    EXPECT_EQ(outcome_text("", ""), "");
    std::string long_text;
    // 450 two-byte characters make 900 bytes. The result keeps the first 800 bytes, which is 400
    // whole characters.
    for (int i = 0; i < 450; ++i) long_text += "\u00e9";  // two bytes each
    const std::string cut = outcome_text(long_text, "");
    EXPECT_EQ(cut.size(), 800u);
    EXPECT_EQ(cut, long_text.substr(0, 800));
}

}  // namespace
}  // namespace lf::canvas::task
