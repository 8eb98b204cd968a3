#pragma once
// Live events to every open page: one bounded queue per client; a full queue misses messages
// rather than holding anyone up.
#include <chrono>
#include <condition_variable>
#include <deque>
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

    struct Client {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::string> queue;
        bool closed = false;
        std::size_t dropped = 0;
    };

    std::shared_ptr<Client> add();
    void remove(const std::shared_ptr<Client>& client);
    // Serialises once (non-ASCII kept as is) and offers the text to every queue.
    void send(const json& event);
    void send_text(const std::string& text);
    // Wakes every waiting stream for good (server shutdown).
    void close_all();
    std::size_t client_count() const;

    enum class Wait { message, timeout, closed };
    // Waits up to `limit` for the next message of this client.
    static Wait next(Client& client, std::chrono::milliseconds limit, std::string& message);

private:
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<Client>> clients_;
    bool closed_ = false;
};

}  // namespace lf::atlas
