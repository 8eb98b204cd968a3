/*
 * Tests the process helpers. run_process is checked for captured output and input, timeouts and a
 * replaced environment, spawn_detached for writing its log, and redirect_std_output for where
 * output ends up. Tests that change this process's descriptors run inside in_child, which forks,
 * runs the body and returns its exit status, so the test runner's own stdout and stderr stay as
 * they were.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "process.hpp"
#include "test_support.hpp"

namespace lf {
namespace {

TEST(RunProcess, CapturesOutputExitStatusAndInput) {
    // cat copies the input to stdout, then the shell writes to stderr and exits 3, so one run
    // checks the input, both streams and the exit code.
    auto r = run_process({"sh", "-c", "cat; echo err >&2; exit 3"}, {.stdin_data = std::string("in put")});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->out, "in put");
    EXPECT_EQ(r->err, "err\n");
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_FALSE(r->timed_out);
}

TEST(RunProcess, ArgumentsAreNeverShellWords) {
    // printf repeats its format for each argument, giving each one followed by |. Spaces, $(...)
    // and quotes come back unchanged, so each argument reaches the program as one entry.
    auto r = run_process({"printf", "%s|", "a b", "$(echo no)", "'q'"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->out, "a b|$(echo no)|'q'|");
}

TEST(RunProcess, TimeOutKillsTheWholeGroup) {
    // The shell starts one sleep in the background and waits on another; after 300 ms the result
    // must show timed_out with exit_code -1. The second run shows the timeout also works when
    // output is not captured.
    auto r = run_process({"sh", "-c", "sleep 30 & sleep 30"}, {.timeout = std::chrono::milliseconds(300)});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->exit_code, -1);
    auto quiet = run_process({"sleep", "30"}, {.capture_output = false, .timeout = std::chrono::milliseconds(200)});
    ASSERT_TRUE(quiet.ok());
    EXPECT_TRUE(quiet->timed_out);
}

TEST(RunProcess, GivenEnvironmentReplacesTheInheritedOne) {
    Environment env = {{"PATH", "/usr/bin:/bin"}, {"ONLY", "this"}};
    // Only PATH and ONLY are given, so HOME expands to nothing and the output is "this:".
    auto r = run_process({"sh", "-c", "echo \"$ONLY:$HOME\""}, {.env = env});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->out, "this:\n");
}

TEST(RunProcess, MissingProgramFailsToStart) {
    // A program not on PATH makes run_process fail rather than report an exit code, and
    // find_on_path agrees while still finding sh.
    auto r = run_process({"lf-no-such-program-here"});
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(find_on_path("lf-no-such-program-here").has_value());
    EXPECT_TRUE(find_on_path("sh").has_value());
}

TEST(SpawnDetached, StartsWithoutWaitingAndWritesItsLog) {
    test::TempDir dir;
    auto log = dir / "out.log";
    auto pid = spawn_detached({"sh", "-c", "echo started"}, std::nullopt, log);
    ASSERT_TRUE(pid.ok()) << pid.error();
    // Polls up to 200 times at 10 ms, about 2 s, because spawn_detached returns without waiting
    // for the child.
    for (int i = 0; i < 200 && test::read_file(log).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::read_file(log), "started\n");
}

// Runs body in a child process and gives its exit status (-1 when it did not exit normally).
int in_child(const std::function<int()>& body) {
    // Flushing before fork keeps buffered output from being written twice, once by each process;
    // flushing again is needed because _exit does not flush stdio.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = body();
        std::fflush(nullptr);
        _exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RedirectStdOutput, TheLogGetsEveryLineWhicheverDescriptorsWereClosed) {
    // Each set lists the descriptors closed before redirecting. Since open takes the lowest free
    // number, the log could land on 0, 1 or 2, and both streams must still reach the file.
    const std::vector<std::vector<int>> closed_sets = {{}, {1}, {2}, {1, 2}, {0, 1, 2}, {0}};
    for (const auto& closed : closed_sets) {
        std::string label;
        for (int fd : closed) label += std::to_string(fd) + " ";
        test::TempDir dir;
        auto log = dir / "engine.log";
        int status = in_child([&] {
            for (int fd : closed) ::close(fd);
            std::printf("before the log\n");  // fails silently where stdout is closed
            if (!redirect_std_output(log, true)) return 2;
            std::printf("out line\n");
            std::fprintf(stderr, "err line\n");
            return 0;
        });
        EXPECT_EQ(status, 0) << label;
        const std::string text = test::read_file(log);
        EXPECT_NE(text.find("out line\n"), std::string::npos) << "closed: " << label << "\n" << text;
        EXPECT_NE(text.find("err line\n"), std::string::npos) << "closed: " << label << "\n" << text;
        // The line printed before the redirect must not appear in the log.
        EXPECT_EQ(text.find("before the log"), std::string::npos) << "closed: " << label;
    }
}

// The child writes 200 lines, truncates the log to zero as a newer process would, then writes one
// more line. A writer that does not append keeps its offset past the new end, and its next write
// leaves a run of NUL bytes. The checks require no NUL and only the last line, for both truncate
// settings.
TEST(RedirectStdOutput, EmptyingTheLogUnderAnOlderWriterLeavesNoGap) {
    // A newer process empties the log while an older one still writes to it.
    for (bool truncate : {true, false}) {
        test::TempDir dir;
        auto log = dir / "mind_atlas.log";
        test::write_file(log, "from an earlier run\n");
        int status = in_child([&] {
            if (!redirect_std_output(log, truncate)) return 2;
            for (int i = 0; i < 200; ++i) std::printf("old viewer line %d\n", i);
            std::fflush(stdout);
            if (::truncate(log.c_str(), 0) != 0) return 3;  // what the newer one does on start
            std::printf("old viewer still writing\n");
            return 0;
        });
        ASSERT_EQ(status, 0);
        const std::string text = test::read_file(log);
        EXPECT_EQ(text.find('\0'), std::string::npos) << "truncate=" << truncate << ", " << text.size() << " bytes";
        EXPECT_EQ(text, "old viewer still writing\n") << "truncate=" << truncate;
    }
}

}  // namespace
}  // namespace lf
