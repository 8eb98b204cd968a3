// The background pool: work runs off the caller's thread, results come back only through post,
// tasks overlap, and a failing task does not cost the pool a thread.
#include "task_pool.hpp"
#include "post_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>

namespace lf::desktop {
namespace {

using namespace std::chrono_literals;

using test::PostQueue;

TEST(TaskPool, ResultsAreHandedBackThroughPostOnly) {
    PostQueue window;
    TaskPool pool(2, window.poster());
    const auto caller = std::this_thread::get_id();
    std::thread::id worker_thread, done_thread;
    int result = 0;
    pool.submit<int>(
        [&] {
            worker_thread = std::this_thread::get_id();
            return 42;
        },
        [&](int v) {
            done_thread = std::this_thread::get_id();
            result = v;
        });
    // Nothing is delivered until the window thread takes it.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(window.drain(1), 1);
    EXPECT_EQ(result, 42);
    EXPECT_NE(worker_thread, caller);
    EXPECT_EQ(done_thread, caller);
}

TEST(TaskPool, LongTasksRunAtTheSameTime) {
    PostQueue window;
    TaskPool pool(3, window.poster());
    // Each task waits for the other two to start: with fewer than three running at once they
    // would never finish.
    std::latch all_started(3);
    int finished = 0;
    for (int i = 0; i < 3; ++i)
        pool.submit<bool>(
            [&] {
                all_started.arrive_and_wait();
                return true;
            },
            [&](bool) { ++finished; });
    EXPECT_EQ(window.drain(3), 3);
    EXPECT_EQ(finished, 3);
}

TEST(TaskPool, AThrowingTaskLeavesThePoolWorking) {
    PostQueue window;
    TaskPool pool(1, window.poster());
    pool.submit<int>([]() -> int { throw std::runtime_error("boom"); }, [](int) {});
    int result = 0;
    pool.submit<int>([] { return 7; }, [&](int v) { result = v; });
    EXPECT_EQ(window.drain(1), 1);
    EXPECT_EQ(result, 7);
}

TEST(TaskPool, QueuedTasksFinishBeforeThePoolIsGone) {
    PostQueue window;
    std::atomic<int> ran{0};
    {
        TaskPool pool(1, window.poster());
        for (int i = 0; i < 5; ++i)
            pool.submit<int>(
                [&] {
                    std::this_thread::sleep_for(5ms);
                    return ++ran;
                },
                [](int) {});
        EXPECT_GT(pool.busy(), 0u);
    }
    EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace lf::desktop
