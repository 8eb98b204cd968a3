#pragma once
// HTTP(S) client on libcurl. Every outside service is reached through here, with its base
// address injectable so tests point it at local servers.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "result.hpp"

namespace lf {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    std::chrono::milliseconds timeout{30000};      // whole transfer
    std::chrono::milliseconds connect_timeout{0};  // 0: within timeout
    bool follow_redirects = true;
    long max_redirects = 10;
    // Sent only while the request stays on the first URL's origin (scheme, host and port);
    // dropped after a redirect anywhere else.
    std::optional<std::string> bearer_token;
    // Stop reading and fail with `too_large` once the body passes this many bytes (0: no limit).
    std::size_t max_body = 0;
    // When set, body bytes go here instead of into the response; return false to abort.
    std::function<bool(const char*, std::size_t)> on_body;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string final_url;
    // Header names lower-cased; the last response's headers only (after redirects).
    std::multimap<std::string, std::string> headers;
    std::optional<std::string> header(const std::string& lower_name) const;
};

enum class HttpFailure { connect, timeout, too_large, tls, aborted, other };

struct HttpError {
    HttpFailure kind = HttpFailure::other;
    std::string text;  // libcurl's description
    long status = 0;   // the answer's status when one had arrived before the failure
};

// One client keeps its connection for reuse between requests. Not thread-safe; use one per
// thread.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A response of any status is a success here; only transport problems are errors.
    std::variant<HttpResponse, HttpError> send(const HttpRequest& request);

    std::string user_agent = "Lumenfold/1.0.0";

private:
    void* curl_;
};

// Host part of an absolute URL, lower-cased, without port or brackets; empty when none.
std::string url_host(const std::string& url);
// Scheme, lower-cased ("https"), empty when none.
std::string url_scheme(const std::string& url);
// "scheme://host:port" with the scheme's default port filled in.
std::string url_origin(const std::string& url);
// Whether the URL's host is 127.0.0.1, localhost or ::1.
bool url_is_loopback(const std::string& url);

}  // namespace lf
