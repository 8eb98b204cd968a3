#pragma once
// Stands in for the window thread's queue in tests: posted tasks wait until the test drains
// them on its own thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "task_pool.hpp"

namespace lf::desktop::test {

class PostQueue {
public:
    bool push(std::function<void()> task) {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
        cv_.notify_all();
        return true;
    }
    TaskPool::Post poster() {
        return [this](std::function<void()> task) { return push(std::move(task)); };
    }
    // Runs posted tasks on the calling thread until `done` holds or time runs out.
    int drain_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        int ran = 0;
        auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mu_);
                if (!cv_.wait_until(lock, until, [&] { return !tasks_.empty(); })) break;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran;
        }
        return ran;
    }
    // Runs posted tasks until `count` have run or time runs out.
    int drain(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        int checks = 0;  // drain_until checks once before each task
        return drain_until([&] { return checks++ >= count; }, limit);
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace lf::desktop::test
