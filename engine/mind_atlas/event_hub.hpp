#pragma once
// Live events to every open page: one bounded queue per client. A page that falls so far
// behind that its queue fills is cut off rather than left to miss events unknowingly: its
// stream ends, and the page reconnects and reloads as after any lost connection.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"

namespace lf::atlas {

class Hub {
public:
    static constexpr std::size_t kQueueLimit = 1000;
    static constexpr std::size_t kQueueBytes = 4 << 20;

    struct Client {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::string> queue;
        std::size_t bytes = 0;
        bool closed = false;
        bool overflowed = false;
        // Called once when the queue overflows (ends a stream blocked on a slow reader).
        std::function<void()> on_overflow;
    };

    std::shared_ptr<Client> add(std::function<void()> on_overflow = {});
    void remove(const std::shared_ptr<Client>& client);
    // Serialises once (non-ASCII kept as is) and offers the text to every queue.
    void send(const json& event);
    void send_text(const std::string& text);
    // Wakes every waiting stream for good (server shutdown).
    void close_all();
    std::size_t client_count() const;

    enum class Wait { message, timeout, closed, overflowed };
    // Waits up to `limit` for the next message of this client.
    static Wait next(Client& client, std::chrono::milliseconds limit, std::string& message);

private:
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<Client>> clients_;
    bool closed_ = false;
};

}  // namespace lf::atlas
