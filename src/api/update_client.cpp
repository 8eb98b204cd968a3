/*
 * Builds the release address from a service base and performs one GET per call. The outcome is
 * sorted three ways: a response with status and body, a transport failure handed back as a value,
 * or an outright failure when the client cannot be set up.
 */
#include "update_client.hpp"

namespace lf::launcher {

// For base "B" this gives "B/api/plugin-release"; a trailing slash on base is kept, so it would
// produce a double slash.
std::string release_address(const std::string& base) { return base + "/api/plugin-release"; }

Result<std::variant<ServiceResponse, ServiceFailure>> service_get(const std::string& url, std::size_t max_body) {
    // A client per request: nothing (connections, cookies) carries over between requests.
    HttpClient client;
    client.user_agent = "Lumenfold-Launcher/1.0.0";
    HttpRequest req;
    req.url = url;
    req.headers = {{"Accept", "*/*"}};
    req.timeout = std::chrono::seconds(25);
    req.max_redirects = 10;
    req.max_body = max_body;
    auto r = client.send(req);
    if (auto* e = std::get_if<HttpError>(&r)) {
        // Only a client that could not start becomes the Result's failure; every other transport
        // error, including too_large, comes back as a ServiceFailure for the caller to word.
        if (e->kind == HttpFailure::other && e->text == "the HTTP client could not be set up")
            return fail("Couldn't start the network client: " + e->text);
        return std::variant<ServiceResponse, ServiceFailure>(ServiceFailure{*e});
    }
    auto& resp = std::get<HttpResponse>(r);
    return std::variant<ServiceResponse, ServiceFailure>(ServiceResponse{resp.status, std::move(resp.body)});
}

}  // namespace lf::launcher
