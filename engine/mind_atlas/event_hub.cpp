/*
 * Fans each event out to a bounded queue per client, and a stream thread takes them one by one
 * through next(). send_text copies the client list under the hub lock, then locks each client on
 * its own, so one slow client never holds the hub lock. A client past 1000 messages or 4 MiB is
 * closed, emptied, has its overflow callback run and is removed. close_all marks the hub and every
 * client closed, and clients added after that start closed.
 */
#include "event_hub.hpp"

#include <algorithm>

#include "atlas_log.hpp"

namespace lf::atlas {

// closed is copied under the hub lock, so a client added after close_all gets Wait::closed from
// its first next().
std::shared_ptr<Hub::Client> Hub::add(std::function<void()> on_overflow) {
    auto c = std::make_shared<Client>();
    c->on_overflow = std::move(on_overflow);
    std::lock_guard<std::mutex> g(mu_);
    c->closed = closed_;
    clients_.push_back(c);
    return c;
}

void Hub::remove(const std::shared_ptr<Client>& client) {
    std::lock_guard<std::mutex> g(mu_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

// -1 means no indentation and false keeps non-ASCII as is; invalid UTF-8 is replaced rather than
// making dump throw.
void Hub::send(const json& event) { send_text(event.dump(-1, ' ', false, json::error_handler_t::replace)); }

void Hub::send_text(const std::string& text) {
    std::vector<std::shared_ptr<Client>> targets;
    {
        std::lock_guard<std::mutex> g(mu_);
        targets = clients_;
    }
    for (auto& c : targets) {
        bool cut = false;
        {
            std::lock_guard<std::mutex> g(c->mu);
            if (c->closed) continue;
            // Either bound cuts the client: with 3 MiB already queued, a 1.5 MiB message passes 4
            // MiB (4 << 20) and closes the stream instead of being queued.
            if (c->queue.size() >= kQueueLimit || c->bytes + text.size() > kQueueBytes) {
                c->closed = c->overflowed = cut = true;
                c->queue.clear();
                c->bytes = 0;
            } else {
                c->queue.push_back(text);
                c->bytes += text.size();
            }
        }
        // The callback, the notify and the removal all run outside the client lock; notify_all
        // wakes next(), which then returns Wait::overflowed.
        if (cut) {
            log_line("(An open page fell " + std::to_string(kQueueLimit) +
                     " events behind; its stream was closed so that it reloads.)");
            if (c->on_overflow) c->on_overflow();
            c->cv.notify_all();
            remove(c);
        } else {
            c->cv.notify_one();
        }
    }
}

void Hub::close_all() {
    std::vector<std::shared_ptr<Client>> targets;
    {
        std::lock_guard<std::mutex> g(mu_);
        closed_ = true;
        targets = clients_;
    }
    for (auto& c : targets) {
        {
            std::lock_guard<std::mutex> g(c->mu);
            c->closed = true;
        }
        c->cv.notify_all();
    }
}

std::size_t Hub::client_count() const {
    std::lock_guard<std::mutex> g(mu_);
    return clients_.size();
}

// A closed client returns at once even with messages left; bytes drops by each taken message,
// keeping it in step with the queue.
Hub::Wait Hub::next(Client& c, std::chrono::milliseconds limit, std::string& message) {
    std::unique_lock<std::mutex> lk(c.mu);
    c.cv.wait_for(lk, limit, [&] { return c.closed || !c.queue.empty(); });
    if (c.closed) return c.overflowed ? Wait::overflowed : Wait::closed;
    if (c.queue.empty()) return Wait::timeout;
    message = std::move(c.queue.front());
    c.queue.pop_front();
    c.bytes -= message.size();
    return Wait::message;
}

}  // namespace lf::atlas
