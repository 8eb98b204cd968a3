#pragma once
// The sync's only way to Canvas: token on every request to the Canvas host, retries with
// waits, paging through lists, forbidden/not-found as empty, and file downloads.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "http_client.hpp"
#include "json.hpp"
#include "sync_error.hpp"

namespace lf::canvas {

using Params = std::vector<std::pair<std::string, std::string>>;

// Canvas kept answering that its rate limit was exceeded, after growing pauses. A connection
// failure of its own kind: the course it happened in is reported and nothing of it written.
class Throttled : public ConnectionFailure {
public:
    Throttled() : ConnectionFailure("rate limit exceeded") {}
};

// One call whose answer does not depend on the order of the others: `one` or `all`.
struct CanvasCall {
    bool list = true;  // all() when true, one() otherwise
    std::string path;
    Params params;
};

class Canvas {
public:
    // Built from the effective configuration; makes no call.
    explicit Canvas(const Settings& cfg);

    // One GET with the retry rules. Gives the last response; throws ConnectionFailure when
    // sending keeps failing and SyncError when the token is refused twice.
    HttpResponse get(const std::string& url, const Params& params = {});
    // GET api + path: the parsed body, or nullopt for 403 and 404.
    std::optional<json> one(const std::string& path, const Params& params = {});
    // GET api + path and every `next` page: the concatenated array elements.
    json all(const std::string& path, const Params& params = {});
    // GET the URL and replace the destination with the body's bytes. Throws ConnectionFailure
    // for the answer and WriteFailure when the file cannot be written.
    void download(const std::string& url, const std::filesystem::path& dest);

    // Sends independent calls over up to `connections` kept connections at once and keeps
    // their answers: one() and all() with the same path and parameters answer from them until
    // drop_prefetched(). When a call fails, nothing is kept and the failure is thrown: a
    // refused token (SyncError) first, then a throttle (Throttled), then the first other.
    void prefetch(const std::vector<CanvasCall>& calls);
    // Forgets answers that were fetched ahead but never asked for.
    void drop_prefetched();
    // Downloads over the kept connections at once; one entry per (url, destination): nullptr
    // when it was written, else its failure (ConnectionFailure or WriteFailure).
    std::vector<std::exception_ptr> download_many(
        const std::vector<std::pair<std::string, std::filesystem::path>>& jobs);
    // Requests sent this run (every attempt counts).
    long requests_sent() const;

    const std::string& base() const { return base_; }
    const std::string& api() const { return api_; }

    // How the client waits between attempts and when pacing; tests replace it so nothing
    // sleeps. Called from the connections' threads too.
    std::function<void(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds timeout{40000};
    std::chrono::milliseconds download_timeout{600000};
    // At most this many requests at once (Canvas asks API clients to keep it small).
    static constexpr int connections = 4;
    // A throttled request waits first_wait, then twice as long each time, `retries` times;
    // all throttle waits of a run together stay within `budget`, well inside the run's lock.
    int throttle_retries = 6;
    std::chrono::milliseconds throttle_first_wait{1000};
    std::chrono::milliseconds throttle_budget{std::chrono::minutes(8)};

    ~Canvas();

private:
    struct Shared;
    std::string base_, api_, token_;
    // The kept connections: [0] is the calling thread's; the others serve prefetch.
    std::vector<std::unique_ptr<HttpClient>> clients_;
    std::unique_ptr<Shared> shared_;

    HttpResponse send_with_retries(HttpClient& http, const std::string& url, std::chrono::milliseconds limit);
    HttpResponse send_once(HttpClient& http, const HttpRequest& req);
    std::optional<json> one_on(HttpClient& http, const std::string& path, const Params& params);
    json all_on(HttpClient& http, const std::string& path, const Params& params);
    void download_on(HttpClient& http, const std::string& url, const std::filesystem::path& dest);
    // Runs job(i, client) for i in [0, n) over up to `connections` threads.
    void fan_out(std::size_t n, const std::function<void(std::size_t, HttpClient&)>& job);
};

// Whether an answer is Canvas's rate-limit refusal (a 403 that says so), not a hidden section.
bool is_throttle_answer(const HttpResponse& r);

// `url` with the parameters appended as a percent-encoded query.
std::string with_query(const std::string& url, const Params& params);
// JSON text with every lone surrogate escape ("\uD83D" not followed by its low half, or a
// low half alone) turned into "\uFFFD", as tolerant readers take it; valid pairs and all
// other text stay as they are. Canvas answers pass through here before they are parsed.
std::string repair_lone_surrogates(std::string_view json_text);
// The target of rel="next" in a Link header, if any.
std::optional<std::string> next_link(const std::string& link_header);

}  // namespace lf::canvas
