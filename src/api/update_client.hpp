#pragma once
// The update service client: one new HTTPS client per request, fixed headers, 25-second limit,
// and every outcome worded for the page.
#include <cstddef>
#include <string>
#include <variant>

#include "http_client.hpp"
#include "result.hpp"

namespace lf::launcher {

inline constexpr const char* kCantReach =
    "Can't reach the Lumenfold server. Check your internet connection and try again.";
inline constexpr const char* kCouldntRead =
    "The server sent an answer the launcher couldn't read. Try again in a moment.";
inline constexpr std::size_t kMaxDownloadBytes = 5'242'880;

struct ServiceResponse {
    long status = 0;
    std::string body;
};

// The failure of one request: the transport error, and whether an answer's status had already
// arrived (then the body is what could not be read to its end).
struct ServiceFailure {
    HttpError error;
    bool had_status() const { return error.status != 0; }
};

// GETs the address with a fresh client. max_body limits how much of the body is kept (0: none);
// a longer body fails with HttpFailure::too_large without reading on.
Result<std::variant<ServiceResponse, ServiceFailure>> service_get(const std::string& url, std::size_t max_body = 0);

std::string release_address(const std::string& base);

}  // namespace lf::launcher
