#include <thread>

#include "process.hpp"
#include "test_support.hpp"

namespace lf {
namespace {

TEST(RunProcess, CapturesOutputExitStatusAndInput) {
    auto r = run_process({"sh", "-c", "cat; echo err >&2; exit 3"}, {.stdin_data = std::string("in put")});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->out, "in put");
    EXPECT_EQ(r->err, "err\n");
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_FALSE(r->timed_out);
}

TEST(RunProcess, ArgumentsAreNeverShellWords) {
    auto r = run_process({"printf", "%s|", "a b", "$(echo no)", "'q'"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->out, "a b|$(echo no)|'q'|");
}

TEST(RunProcess, TimeOutKillsTheWholeGroup) {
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
    auto r = run_process({"sh", "-c", "echo \"$ONLY:$HOME\""}, {.env = env});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->out, "this:\n");
}

TEST(RunProcess, MissingProgramFailsToStart) {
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
    for (int i = 0; i < 200 && test::read_file(log).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::read_file(log), "started\n");
}

}  // namespace
}  // namespace lf
