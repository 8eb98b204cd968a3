#pragma once
// A stand-in for the AI generation service and for the ntfy push server, on 127.0.0.1: it
// records every POST body and answers from a queue (the last answer repeats).
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace lf::test {

class FakeService {
public:
    struct Answer {
        int status = 200;
        nlohmann::json body = nlohmann::json::object();
    };

    // The default holds one default Answer, so every POST gets 200 with an empty JSON object.
    explicit FakeService(std::vector<Answer> answers = {{}}) : answers_(std::move(answers)) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mu_);
            posts_.push_back({req.path, req.body, req.get_header_value("User-Agent")});
            // served_ counts POSTs so far; with three answers, POSTs 1 to 3 get indexes 0, 1 and
            // 2, and every later POST gets index 2 again.
            const Answer& a = answers_[std::min(served_++, answers_.size() - 1)];
            res.status = a.status;
            res.set_content(a.body.dump(), "application/json");
        };
        server_.Post(R"(.*)", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The constructor waits for is_running before returning, so a test's first request cannot
        // arrive before the accept loop exists.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~FakeService() {
        // stop() must come first: it makes listen_after_bind return, and only then can join
        // finish.
        server_.stop();
        thread_.join();
    }
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    struct Post {
        std::string path, body, user_agent;
        // Parsing with exceptions off returns a discarded value for a body that is not JSON
        // instead of throwing.
        nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    };
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Post> posts() const {
        std::lock_guard<std::mutex> lock(mu_);
        return posts_;
    }
    // The generate answer carrying this summary.
    static Answer summary(const std::string& text) { return {200, {{"result", {{"text", text}}}}}; }
    static Answer error(int status, const std::string& code) { return {status, {{"error", code}}}; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // mutable so the const posts() can lock it.
    mutable std::mutex mu_;
    std::vector<Answer> answers_;
    std::size_t served_ = 0;
    std::vector<Post> posts_;
};

}  // namespace lf::test
