// The engine entry: which command runs with which arguments, where its files live, what child
// programs see, and how a message reaches a user without a console.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "dispatch.hpp"
#include "engine_env.hpp"
#include "test_support.hpp"
#include "viewer_main.hpp"
#include "viewer_window.hpp"

using namespace lf;
using namespace lf::engine;
namespace fs = std::filesystem;

// The argument after the program path picks "brain" or "canvas" and is removed, with the rest kept
// in order. No argument means brain. A wrong case, a path, a flag before the command, an empty
// string or an empty list give no command.
TEST(CommandLine, FirstArgumentPicksTheCommandAndIsRemoved) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> command;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {{"/e"}, "brain", {"/e"}},
        {{"/e", "brain"}, "brain", {"/e"}},
        {{"/e", "brain", "/vault", "--port", "9000"}, "brain", {"/e", "/vault", "--port", "9000"}},
        {{"/e", "canvas"}, "canvas", {"/e"}},
        {{"/e", "canvas", "--quiet"}, "canvas", {"/e", "--quiet"}},
        {{"/e", "canvas", "canvas"}, "canvas", {"/e", "canvas"}},
        {{"/e", "Brain"}, std::nullopt, {}},
        {{"/e", "/home/me/vault"}, std::nullopt, {}},
        {{"/e", "--quiet", "canvas"}, std::nullopt, {}},
        {{"/e", ""}, std::nullopt, {}},
        {{}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto got = parse_command_line(c.args);
        // Prints the argument after the program path to show which case failed.
        ASSERT_EQ(got.has_value(), c.command.has_value()) << (c.args.size() > 1 ? c.args[1] : "(none)");
        if (!got) continue;
        EXPECT_EQ(got->command, *c.command);
        EXPECT_EQ(got->argv, c.argv);
    }
}

// LUMENFOLD_HOME wins, and data_dir creates engine-data under it; a second call on the existing
// folder returns the same path. An empty LUMENFOLD_HOME is passed over, then
// XDG_CONFIG_HOME/app.lumenfold.launcher is used. An empty XDG_CONFIG_HOME falls back to
// HOME/.config.
TEST(EngineHome, EnvironmentFirstThenTheConfigFolder) {
    test::TempDir d;
    {
        test::ScopedEnv lf("LUMENFOLD_HOME", (d / "custom").string());
        EXPECT_EQ(home(), d / "custom");
        EXPECT_EQ(data_dir(), d / "custom" / "engine-data");
        EXPECT_TRUE(fs::is_directory(d / "custom" / "engine-data"));
        EXPECT_EQ(data_dir(), d / "custom" / "engine-data");  // an existing folder is no error
    }
    test::ScopedEnv empty("LUMENFOLD_HOME", std::string());
    test::ScopedEnv h("HOME", (d / "h").string());
    {
        test::ScopedEnv x("XDG_CONFIG_HOME", (d / "xdg").string());
        EXPECT_EQ(home(), d / "xdg" / "app.lumenfold.launcher");
    }
    test::ScopedEnv x("XDG_CONFIG_HOME", std::string());
    EXPECT_EQ(home(), d / "h" / ".config" / "app.lumenfold.launcher");
}

// The home path is a regular file, so engine-data can't be created under it and data_dir throws.
TEST(EngineHome, AFolderThatCantBeMadeIsAnError) {
    test::TempDir d;
    test::write_file(d / "file", "x");
    test::ScopedEnv lf("LUMENFOLD_HOME", (d / "file").string());
    EXPECT_THROW(data_dir(), std::runtime_error);
}

// When LD_LIBRARY_PATH_ORIG is present, its value replaces LD_LIBRARY_PATH (even an empty value)
// and the _ORIG key is dropped. Without it, the environment passes through unchanged.
TEST(ChildEnvironment, GivesBackTheUsersLibraryPath) {
    struct Case {
        Environment in;
        Environment out;
    };
    const Case cases[] = {
        {{{"PATH", "/bin"}, {"LD_LIBRARY_PATH", "/app/lib"}, {"LD_LIBRARY_PATH_ORIG", "/home/me/lib"}},
         {{"PATH", "/bin"}, {"LD_LIBRARY_PATH", "/home/me/lib"}}},
        {{{"LD_LIBRARY_PATH_ORIG", ""}, {"LD_LIBRARY_PATH", "/app/lib"}}, {{"LD_LIBRARY_PATH", ""}}},
        {{{"PATH", "/bin"}, {"LD_LIBRARY_PATH", "/mine"}}, {{"PATH", "/bin"}, {"LD_LIBRARY_PATH", "/mine"}}},
        {{{"PATH", "/bin"}}, {{"PATH", "/bin"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(child_environment(c.in), c.out);
}

// Wraps the text in double quotes and backslash-escapes quotes and backslashes. For example, a "b"
// \c becomes "a \"b\" \\c".
TEST(Alert, MacScriptQuotesTitleAndText) {
    EXPECT_EQ(applescript_quote(R"(a "b" \c)"), R"("a \"b\" \\c")");
    auto argv = osascript_alert_argv("Lumenfold", "Can't find \"X\"");
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], "osascript");
    EXPECT_EQ(argv[1], "-e");
    EXPECT_EQ(
        argv[2],
        R"(display dialog "Can't find \"X\"" with title "Lumenfold" buttons {"OK"} default button 1 with icon note)");
}

namespace {

// A dialog tool on PATH that records its arguments, one per line.
void fake_tool(const fs::path& dir, const std::string& name, const fs::path& record, int status = 0) {
    // A shell script that writes each argument on its own line into record, overwriting the file,
    // and exits with status.
    test::write_file(dir / name, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.string() + "'\nexit " +
                                     std::to_string(status) + "\n");
    // owner_all makes the script executable so a PATH search finds it.
    fs::permissions(dir / name, fs::perms::owner_all);
}

}  // namespace

// kdialog is used and notify-send is not run. Once zenity is added, it is preferred, and its exit
// status 1 does not send the message on to kdialog.
TEST(Alert, FirstDialogToolFoundOnThePathShowsIt) {
    test::TempDir d;
    fs::create_directories(d / "bin");
    fake_tool(d / "bin", "kdialog", d / "kdialog.txt");
    fake_tool(d / "bin", "notify-send", d / "notify.txt");
    test::ScopedEnv path("PATH", (d / "bin").string());
    alert("Lumenfold", "No vault is chosen yet.");
    EXPECT_EQ(test::read_file(d / "kdialog.txt"), "--title\nLumenfold\n--msgbox\nNo vault is chosen yet.\n");
    EXPECT_FALSE(fs::exists(d / "notify.txt"));
    // zenity comes first when it is there, and a tool that fails still counts as shown.
    fake_tool(d / "bin", "zenity", d / "zenity.txt", 1);
    fs::remove(d / "kdialog.txt");
    alert("T", "<b>text</b>");
    EXPECT_EQ(test::read_file(d / "zenity.txt"), "--info\n--title\nT\n--text\n<b>text</b>\n--no-markup\n");
    EXPECT_FALSE(fs::exists(d / "kdialog.txt"));
}

// PATH points at an empty folder, so no tool is found and the fallback line is "title: text".
TEST(Alert, WithoutAToolTheLineGoesToStandardError) {
    test::TempDir d;
    test::ScopedEnv path("PATH", d.path().string());
    testing::internal::CaptureStderr();
    alert("Lumenfold", "Can't find the vault.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Lumenfold: Can't find the vault.\n");
}

// Flags take the next argument as their value, and a value is never taken as the vault. The first
// plain argument is the vault (v1 over v2). A flag with no value keeps its default. A bad port
// keeps 8765 but records the raw text. A negative parent pid is left unset. An unknown flag is
// skipped.
TEST(ViewerOptions, PlainArgumentsValuesAndFlags) {
    using atlas::parse_viewer_options;
    auto a = parse_viewer_options({"--port", "9000", "/vault"});
    EXPECT_EQ(a.vault, "/vault");
    EXPECT_EQ(a.port, 9000);

    auto b = parse_viewer_options({"/vault", "--out", "page.html", "--static"});
    EXPECT_EQ(b.vault, "/vault");
    EXPECT_EQ(b.out, "page.html");
    EXPECT_TRUE(b.static_page);

    auto c = parse_viewer_options(
        {"--hide-diary", "--bare", "--demo", "--no-open", "--browser", "--parent-pid", "42", "v1", "v2"});
    EXPECT_TRUE(c.hide_diary && c.bare && c.demo && c.no_open && c.browser);
    EXPECT_EQ(c.parent_pid, 42);
    EXPECT_EQ(c.vault, "v1");

    auto d = parse_viewer_options({"--out"});  // last: the default stays
    EXPECT_FALSE(d.out);
    EXPECT_FALSE(d.vault);
    EXPECT_EQ(d.port, 8765);

    auto e = parse_viewer_options({"--port", "abc", "--parent-pid", "-5"});
    EXPECT_EQ(e.port, 8765);
    EXPECT_EQ(e.port_text, "abc");
    EXPECT_FALSE(e.parent_pid);
    EXPECT_FALSE(e.vault);  // a value is never the vault

    auto f = parse_viewer_options({"--unknown", "vault"});
    EXPECT_EQ(f.vault, "vault");
}

// The app URL gets ?app=edge. The autoplay flag is appended unless an --autoplay-policy is already
// present, and on empty input it stands alone.
TEST(ViewerStart, AppBrowserArgumentsAndAutoplay) {
    auto argv = atlas::app_browser_argv("/usr/bin/chromium", "http://127.0.0.1:8765/", "/tmp/mind-atlas-x");
    EXPECT_EQ(argv, (std::vector<std::string>{"/usr/bin/chromium", "--app=http://127.0.0.1:8765/?app=edge",
                                              "--window-size=1280,820", "--autoplay-policy=no-user-gesture-required",
                                              "--user-data-dir=/tmp/mind-atlas-x", "--no-first-run",
                                              "--no-default-browser-check", "--disable-features=Translate"}));
    EXPECT_EQ(atlas::with_autoplay_argument(""), "--autoplay-policy=no-user-gesture-required");
    EXPECT_EQ(atlas::with_autoplay_argument("--foo"), "--foo --autoplay-policy=no-user-gesture-required");
    EXPECT_EQ(atlas::with_autoplay_argument("--autoplay-policy=user-gesture-required"),
              "--autoplay-policy=user-gesture-required");
}

// With both present chromium is chosen; without it brave-browser; with neither, nothing.
TEST(ViewerStart, BrowserSearchFollowsTheNamedOrder) {
    test::TempDir d;
    for (const char* name : {"brave-browser", "chromium"}) {
        test::write_file(d / name, "#!/bin/sh\n");
        fs::permissions(d / name, fs::perms::owner_all);
    }
    Environment env = {{"PATH", d.path().string()}};
    EXPECT_EQ(atlas::find_app_browser(env), d / "chromium");
    fs::remove(d / "chromium");
    EXPECT_EQ(atlas::find_app_browser(env), d / "brave-browser");
    fs::remove(d / "brave-browser");
    EXPECT_FALSE(atlas::find_app_browser(env));
}

// Only lowercase http, https and obsidian links are accepted; a space or a quote in the URL, or an
// upper-case scheme, means ignore. pid_alive is true for pid 1 and false for 0. file_url
// percent-encodes the space.
TEST(ViewerStart, ExternalLinksAndProcesses) {
    using atlas::ExternalKind;
    struct Case {
        const char* url;
        ExternalKind kind;
    };
    const Case cases[] = {
        {"obsidian://open?vault=v&file=a", ExternalKind::obsidian},
        {"https://example.com/a?b=c", ExternalKind::web},
        {"http://x", ExternalKind::web},
        {"https://example.com/a b", ExternalKind::ignore},
        {"https://example.com/\"onload", ExternalKind::ignore},
        {"javascript:alert(1)", ExternalKind::ignore},
        {"file:///etc/passwd", ExternalKind::ignore},
        {"HTTPS://EXAMPLE.COM", ExternalKind::ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(atlas::classify_external(c.url), c.kind) << c.url;
    EXPECT_TRUE(atlas::pid_alive(::getpid()));
    EXPECT_TRUE(atlas::pid_alive(1));  // not ours to signal, but running
    EXPECT_FALSE(atlas::pid_alive(0));
    EXPECT_EQ(atlas::file_url("/tmp/Mind Atlas.html"), "file:///tmp/Mind%20Atlas.html");
}
