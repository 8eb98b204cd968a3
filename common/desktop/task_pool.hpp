#pragma once
// A fixed pool of background threads for long work. Each task's result is handed back through
// `post` (the window thread's queue), so completions never run on a pool thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lf::desktop {

class TaskPool {
public:
    using Post = std::function<bool(std::function<void()>)>;

    TaskPool(std::size_t threads, Post post);
    ~TaskPool();  // finishes queued tasks, then joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs `work` on a pool thread, then `done(result)` through post. Several tasks run at once.
    template <class T>
    void submit(std::function<T()> work, std::function<void(T)> done) {
        enqueue([post = post_, work = std::move(work), done = std::move(done)]() mutable {
            auto value = std::make_shared<T>(work());
            post([done = std::move(done), value]() mutable { done(std::move(*value)); });
        });
    }

    // Tasks queued or running now.
    std::size_t busy() const;
    std::size_t size() const { return threads_.size(); }

private:
    void enqueue(std::function<void()> task);
    void worker();

    Post post_;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lf::desktop
