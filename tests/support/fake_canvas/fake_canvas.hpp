#pragma once
// A stand-in for a school's Canvas site, on 127.0.0.1, answering from a fixture folder.
//
// The folder holds routes.json:
//   {"routes": [
//     {"path": "/api/v1/courses",            // exact request path
//      "query": {"page": "2"},               // optional: these parameters must be present
//      "responses": [                        // served in turn; the last one repeats
//        {"status": 200,
//         "headers": {"Link": "<{base}/api/v1/courses?page=2&per_page=100>; rel=\"next\""},
//         "body": [...] | "text",            // inline (a JSON value is sent as JSON)
//         "body_file": "courses.json",       // or a file of the folder
//         "delay_ms": 500}]}]}               // optional pause before answering
// "{base}" in headers and bodies is this server's address on 127.0.0.1, "{other}" the same
// server under the name localhost (a second host name, as Canvas's file host is).
// Unknown paths answer 404. Every request is recorded.
// Optional top-level members, also settable while serving:
//   "latency_ms": 150          every answer waits this long (the school's distance)
//   "rate_limit": {"capacity": 700, "cost": 50, "refill_per_second": 100}
// A rate limit is a bucket that API requests (paths under /api/) drain and that refills with
// time: each answer carries X-Rate-Limit-Remaining, and a request that finds less than its
// cost left is refused with 403 and "403 Forbidden (Rate Limit Exceeded)", as Canvas does.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace lf::test {

struct RateLimit {
    double capacity = 700;
    double cost = 50;
    double refill_per_second = 100;
};

struct FakeRequest {
    std::string method, path, target, host;
    std::string authorization;  // "" when the header was absent
    bool has_authorization = false;
};

class FakeCanvas {
public:
    // Loads the routes (throws std::runtime_error with the reason) and starts serving.
    explicit FakeCanvas(const std::filesystem::path& fixture_folder);
    ~FakeCanvas();
    FakeCanvas(const FakeCanvas&) = delete;
    FakeCanvas& operator=(const FakeCanvas&) = delete;

    int port() const { return port_; }
    std::string base() const;   // http://127.0.0.1:<port>
    std::string other() const;  // http://localhost:<port>
    std::vector<FakeRequest> requests() const;
    // Requests whose path is exactly this.
    std::vector<FakeRequest> requests_to(const std::string& path) const;
    // Writes every request as one JSON line to this file (for runs in other processes).
    void log_to(const std::filesystem::path& file);
    void set_latency(std::chrono::milliseconds latency);
    // Starts a full bucket; nullopt turns the limit off.
    void set_rate_limit(std::optional<RateLimit> limit);
    // Requests refused as over the rate limit so far.
    long throttled() const;
    // Most requests that were being answered at the same moment.
    int most_at_once() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace lf::test
