#include "event_hub.hpp"

#include <algorithm>

namespace lf::atlas {

std::shared_ptr<Hub::Client> Hub::add() {
    auto c = std::make_shared<Client>();
    std::lock_guard<std::mutex> g(mu_);
    c->closed = closed_;
    clients_.push_back(c);
    return c;
}

void Hub::remove(const std::shared_ptr<Client>& client) {
    std::lock_guard<std::mutex> g(mu_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void Hub::send(const json& event) { send_text(event.dump(-1, ' ', false, json::error_handler_t::replace)); }

void Hub::send_text(const std::string& text) {
    std::vector<std::shared_ptr<Client>> targets;
    {
        std::lock_guard<std::mutex> g(mu_);
        targets = clients_;
    }
    for (auto& c : targets) {
        {
            std::lock_guard<std::mutex> g(c->mu);
            if (c->queue.size() >= kQueueLimit) {
                ++c->dropped;
                continue;
            }
            c->queue.push_back(text);
        }
        c->cv.notify_one();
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

Hub::Wait Hub::next(Client& c, std::chrono::milliseconds limit, std::string& message) {
    std::unique_lock<std::mutex> lk(c.mu);
    c.cv.wait_for(lk, limit, [&] { return c.closed || !c.queue.empty(); });
    if (c.closed) return Wait::closed;
    if (c.queue.empty()) return Wait::timeout;
    message = std::move(c.queue.front());
    c.queue.pop_front();
    return Wait::message;
}

}  // namespace lf::atlas
