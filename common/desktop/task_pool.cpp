/*
 * Runs queued tasks on a fixed set of worker threads that share one mutex-guarded queue. enqueue
 * wakes one worker, and the destructor sets stopping_ and wakes them all. Workers take tasks until
 * the queue is empty before they exit.
 */
#include "task_pool.hpp"

namespace lf::desktop {

TaskPool::TaskPool(std::size_t threads, Post post) : post_(std::move(post)) {
    // A request for zero threads still gets one worker, so queued tasks are taken up.
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

std::size_t TaskPool::busy() const {
    std::lock_guard lock(mu_);
    return queue_.size() + running_;
}

void TaskPool::worker() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping and nothing left
            task = std::move(queue_.front());
            queue_.pop_front();
            // running_ is raised under the same lock as the pop, so busy() never misses a task
            // that has left the queue but not yet started.
            ++running_;
        }
        try {
            task();
        } catch (...) {
            // A task must not take its thread down; callers catch their own errors.
        }
        std::lock_guard lock(mu_);
        --running_;
    }
}

}  // namespace lf::desktop
