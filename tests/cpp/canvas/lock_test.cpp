// canvas_sync.lock: one exclusive step, staleness after 20 minutes, refresh and removal.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

#include "canvas_test_support.hpp"
#include "process.hpp"
#include "text.hpp"
#include "run_control.hpp"

namespace lf::canvas {
namespace {

namespace fs = std::filesystem;
using lf::test::read_file;
using lf::test::TempDir;
using lf::test::write_file;

// The ids these tests write stand for runs that are still going.
bool all_alive(long) { return true; }

// Moves the file's modification time back by the given amount; staleness is judged from this time.
void age(const fs::path& p, std::chrono::seconds by) { fs::last_write_time(p, fs::file_time_type::clock::now() - by); }

TEST(Lock, FreshLockKeepsOthersOutUntilReleased) {
    TempDir d;
    fs::path lock = d / "canvas_sync.lock";
    {
        RunLock a(lock, 111, all_alive);
        // acquire writes the caller's id as the whole file content; a second acquirer fails
        // without overwriting it.
        ASSERT_TRUE(a.acquire());
        EXPECT_EQ(read_file(lock), "111");
        RunLock b(lock, 222, all_alive);
        EXPECT_FALSE(b.acquire());
        EXPECT_EQ(read_file(lock), "111");
    }  // a's end removes it
    EXPECT_FALSE(fs::exists(lock));
}

TEST(Lock, StalenessLimit) {
    struct Case {
        std::chrono::seconds age;
        bool taken;
    };
    // The limit lies between 1190 and 1210 seconds. In every case the takeover guard file must be
    // gone afterwards.
    const std::vector<Case> cases = {{std::chrono::minutes(19), false},
                                     {std::chrono::seconds(1190), false},
                                     {std::chrono::seconds(1210), true},
                                     {std::chrono::minutes(21), true}};
    for (const auto& c : cases) {
        TempDir d;
        fs::path lock = d / "canvas_sync.lock";
        write_file(lock, "99999");
        age(lock, c.age);
        RunLock me(lock, 4242, all_alive);
        EXPECT_EQ(me.acquire(), c.taken) << c.age.count();
        EXPECT_EQ(read_file(lock), c.taken ? "4242" : "99999");
        EXPECT_FALSE(fs::exists(d / "canvas_sync.lock.takeover"));
    }
}

TEST(Lock, ReleaseOnlyRemovesItsOwnLock) {
    TempDir d;
    fs::path lock = d / "canvas_sync.lock";
    RunLock me(lock, 1, all_alive);
    ASSERT_TRUE(me.acquire());
    // release compares the file content with its own id, so a lock now holding another id is left
    // in place.
    write_file(lock, "2");  // another run took it over meanwhile
    me.release();
    EXPECT_EQ(read_file(lock), "2");
}

TEST(Lock, RefreshKeepsALongRunFresh) {
    TempDir d;
    fs::path lock = d / "canvas_sync.lock";
    RunLock me(lock, 7, all_alive);
    ASSERT_TRUE(me.acquire());
    age(lock, std::chrono::minutes(25));
    // refresh resets the modification time, so a lock aged 25 minutes counts as fresh again.
    me.refresh();
    RunLock other(lock, 8, all_alive);
    EXPECT_FALSE(other.acquire());
}

TEST(Lock, ManyAtOnceExactlyOneWins) {
    // The test runs twice: once with no lock and once with a lock two hours stale. All 16 threads
    // spin until go is set, so their acquire calls overlap.
    for (bool stale : {false, true}) {
        TempDir d;
        fs::path lock = d / "canvas_sync.lock";
        if (stale) {
            write_file(lock, "1");
            age(lock, std::chrono::hours(2));
        }
        constexpr int kRuns = 16;
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::unique_ptr<RunLock>> locks;
        for (int i = 0; i < kRuns; ++i) locks.push_back(std::make_unique<RunLock>(lock, 1000 + i, all_alive));
        std::vector<std::thread> threads;
        for (int i = 0; i < kRuns; ++i)
            threads.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                if (locks[i]->acquire()) ++winners;
            });
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(winners.load(), 1) << (stale ? "stale" : "none");
        int holder = std::stoi(read_file(lock));
        // Ids are 1000 plus the thread index, so the id in the file leads back to the winner.
        EXPECT_TRUE(locks[holder - 1000]->held());
    }
}

TEST(Lock, GuardLeftByAKilledTakeoverIsCleared) {
    TempDir d;
    fs::path lock = d / "canvas_sync.lock";
    write_file(lock, "1");
    age(lock, std::chrono::hours(1));
    write_file(d / "canvas_sync.lock.takeover", "5");
    age(d / "canvas_sync.lock.takeover", std::chrono::minutes(5));
    RunLock first(lock, 10, all_alive);
    // The stale lock and a five-minute-old takeover guard make this call fail; the same call
    // deletes the guard, so the next acquire succeeds.
    EXPECT_FALSE(first.acquire());  // the leftover guard is removed on the way
    RunLock second(lock, 11, all_alive);
    EXPECT_TRUE(second.acquire());
}

TEST(Lock, AFreshLockOfAProcessThatRunsNoMoreIsTakenOverAtOnce) {
    struct Case {
        const char* name;
        std::string content;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"owner gone", "500", true},
        {"owner running", "600", false},
        {"this process's own id, left by an earlier one", "4242", true},
        {"owner gone, with a line end", "500\n", true},
        {"no id yet (a run in the middle of writing it)", "", false},
        {"not an id", "abc", false},
    };
    // Only id 600 counts as running. An empty or non-numeric file is not taken, because there is
    // no id to check, and a trailing newline after an id is accepted.
    auto alive = [](long pid) { return pid == 600; };
    for (const auto& c : cases) {
        TempDir d;
        fs::path lock = d / "canvas_sync.lock";
        write_file(lock, c.content);
        // At one minute old the lock is fresh, so only the owner check can free it.
        age(lock, std::chrono::minutes(1));
        RunLock me(lock, 4242, alive);
        EXPECT_EQ(me.acquire(), c.taken) << c.name;
        EXPECT_EQ(read_file(lock), c.taken ? "4242" : c.content) << c.name;
    }
}

TEST(Lock, ALockLeftByAKilledProcessDoesNotBlockTheNextRun) {
    // A real process that ran and ended: its id is on no running process any more.
    auto gone = run_process({"/bin/sh", "-c", "echo $$"}, RunOptions{});
    ASSERT_TRUE(static_cast<bool>(gone));
    TempDir d;
    fs::path lock = d / "canvas_sync.lock";
    write_file(lock, std::string(trim_ascii(gone->out)));
    // No liveness function is passed here, so the actual running-process check decides.
    RunLock me(lock, static_cast<long>(::getpid()));
    EXPECT_TRUE(me.acquire());
    // And one of a process that still runs (this one's parent) is respected.
    write_file(lock, std::to_string(::getppid()));
    // The time is reset to now so staleness plays no part and only the parent's liveness decides.
    fs::last_write_time(lock, fs::file_time_type::clock::now());
    RunLock other(lock, 1);
    EXPECT_FALSE(other.acquire());
}

}  // namespace
}  // namespace lf::canvas
