/*
 * Sends HTTP and HTTPS requests through one reusable libcurl easy handle per client, following
 * redirects in its own loop instead of letting curl do it. Each hop of send resets the handle,
 * sets the request's options and shares a Transfer record with the on_header and on_write
 * callbacks. on_header fills the status and headers of the response in progress. on_write collects
 * the body, hands it to the request's on_body sink, or stops the transfer once the size limit is
 * passed. The URL helpers parse with curl's URL API, so host, scheme and origin comparisons agree
 * with what curl itself connects to.
 */
#include "http_client.hpp"

#include <curl/curl.h>

#include <mutex>

#include "text.hpp"

namespace lf {

namespace {

// curl_global_init must run before any easy handle is made and only once; call_once makes that
// hold even when clients are built on several threads at the same time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Per-hop state reached by both callbacks through the WRITEDATA and HEADERDATA pointers; it points
// at send's locals, so it lives for a single curl_easy_perform only.
struct Transfer {
    const HttpRequest* req;
    HttpResponse* resp;
    std::size_t received = 0;
    bool too_large = false;
    bool aborted = false;
};

// Returning fewer bytes than were offered makes curl abort the transfer with a write error; send
// then checks too_large and aborted to tell which cause it was.
size_t on_write(char* data, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * nmemb;
    t->received += n;
    // received counts every body byte of this hop before the redirect check below. For example,
    // with max_body 1000 and chunks of 600 then 500, the second call reaches 1100 and fails.
    if (t->req->max_body && t->received > t->req->max_body) {
        t->too_large = true;
        return 0;
    }
    if (t->req->on_body) {
        // Bodies of redirects are not handed on; only the final answer's.
        long code = t->resp->status;
        // The status seen here is the one on_header read from the status line, because curl's own
        // response code is only read after the transfer ends.
        if (code >= 300 && code < 400) return n;
        if (!t->req->on_body(data, n)) {
            t->aborted = true;
            return 0;
        }
        return n;
    }
    t->resp->body.append(data, n);
    return n;
}

// Curl calls this once per header line, including the status line and the blank line that ends
// each block; the blank line has no colon and is ignored, and trim_ascii strips the CRLF from
// values.
size_t on_header(char* data, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * nmemb;
    std::string_view line(data, n);
    if (starts_with(line, "HTTP/")) {
        // A new response (after a 100 Continue or a redirect): start its headers afresh.
        t->resp->headers.clear();
        auto sp = line.find(' ');
        // Takes the three characters after the first space, so "HTTP/1.1 302 Found" gives 302.
        if (sp != std::string_view::npos) t->resp->status = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name = ascii_lower(trim_ascii(line.substr(0, colon)));
        std::string value(trim_ascii(line.substr(colon + 1)));
        // A multimap keeps repeated headers such as Set-Cookie, but header() gives back just one
        // of them.
        t->resp->headers.emplace(std::move(name), std::move(value));
    }
    return n;
}

// Resolves a Location header against the URL it came from.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
    // A location that is itself absolute replaces base entirely; a relative one such as "../x" is
    // resolved against base by the second set call.
    CURLU* u = curl_url();
    std::optional<std::string> out;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
        char* s = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK) {
            out = s;
            curl_free(s);
        }
    }
    curl_url_cleanup(u);
    return out;
}

// Gives "" when the URL does not parse or has no such part.
std::string url_part(const std::string& url, CURLUPart part) {
    CURLU* u = curl_url();
    std::string out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* s = nullptr;
        if (curl_url_get(u, part, &s, 0) == CURLUE_OK) {
            out = s;
            curl_free(s);
        }
    }
    curl_url_cleanup(u);
    return out;
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::string url_host(const std::string& url) {
    std::string h = ascii_lower(url_part(url, CURLUPART_HOST));
    // Curl gives IPv6 hosts in brackets, as in "[::1]"; removing them lets url_is_loopback compare
    // against "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h;
}

std::string url_scheme(const std::string& url) { return ascii_lower(url_part(url, CURLUPART_SCHEME)); }

std::string url_origin(const std::string& url) {
    // The port as curl resolves it, so https://h and https://h:443 are one origin.
    CURLU* u = curl_url();
    std::string port;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* s = nullptr;
        if (curl_url_get(u, CURLUPART_PORT, &s, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            port = s;
            curl_free(s);
        }
    }
    curl_url_cleanup(u);
    return url_scheme(url) + "://" + url_host(url) + ":" + port;
}

bool url_is_loopback(const std::string& url) {
    std::string h = url_host(url);
    return h == "127.0.0.1" || h == "localhost" || h == "::1";
}

HttpClient::HttpClient() {
    global_init();
    // curl_ stays null if the handle could not be made; send checks for that before using it.
    curl_ = curl_easy_init();
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

std::variant<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) {
    CURL* c = static_cast<CURL*>(curl_);
    if (!c) return HttpError{HttpFailure::other, "the HTTP client could not be set up"};
    const auto start = std::chrono::steady_clock::now();
    // The bearer token is tied to this origin and is compared against every hop's URL.
    const std::string first_origin = url_origin(request.url);
    std::string url = request.url;
    std::string method = request.method;
    // These are copies because a redirect may turn the method into GET and drop the body for later
    // hops.
    std::optional<std::string> body = request.body;
    for (long hop = 0;; ++hop) {
        HttpResponse resp;
        Transfer t{&request, &resp};
        // The reset clears every option of the previous hop, so none carry over; that is why all
        // of the options below are set again on each pass.
        curl_easy_reset(c);  // keeps the connection cache
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
        // Redirects are handled by this loop so that the token and method rules can be applied to
        // each hop.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // An empty string makes curl offer every encoding it supports and decode the body, so
        // on_write and max_body see the decoded bytes.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        // One time limit covers all hops together: with 30000 ms and 12000 ms already spent on
        // earlier hops, the next hop gets 18000 ms.
        if (request.timeout.count() > 0) {
            auto left = request.timeout -
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (left.count() <= 0) return HttpError{HttpFailure::timeout, "the request timed out"};
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        if (request.connect_timeout.count() > 0)
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
        if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        else if (method == "POST" || body) {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body ? body->data() : "");
            if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method != "GET") {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        curl_slist* hdrs = nullptr;
        for (const auto& [k, v] : request.headers) hdrs = curl_slist_append(hdrs, (k + ": " + v).c_str());
        if (request.bearer_token && url_origin(url) == first_origin)
            hdrs = curl_slist_append(hdrs, ("Authorization: Bearer " + *request.bearer_token).c_str());
        // An empty Expect header stops curl from sending "Expect: 100-continue" and waiting for an
        // interim reply.
        if (body) hdrs = curl_slist_append(hdrs, "Expect:");
        if (hdrs) curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdrs);

        CURLcode rc = curl_easy_perform(c);
        curl_slist_free_all(hdrs);
        // A callback that returned 0 makes curl fail with a write error, so the callbacks' flags
        // are checked before the return code.
        if (rc != CURLE_OK) {
            HttpError e{HttpFailure::other, curl_easy_strerror(rc), resp.status};
            if (t.too_large) e.kind = HttpFailure::too_large;
            else if (t.aborted) e.kind = HttpFailure::aborted;
            else if (rc == CURLE_OPERATION_TIMEDOUT) e.kind = HttpFailure::timeout;
            else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST) e.kind = HttpFailure::connect;
            else if (rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION) e.kind = HttpFailure::tls;
            return e;
        }
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        // Curl's final response code replaces the one on_header parsed.
        resp.status = code;
        resp.final_url = url;
        auto location = resp.header("location");
        // Any other status, 300 and 304 included, comes back as an ordinary response.
        bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        if (!redirect || !location || !request.follow_redirects) return resp;
        // With max_redirects 10, the redirects at hops 0 to 9 are followed, and a redirect at hop
        // 10 fails.
        if (hop >= request.max_redirects) return HttpError{HttpFailure::other, "too many redirects"};
        auto next = resolve(url, *location);
        if (!next) return HttpError{HttpFailure::other, "a redirect named an unusable address"};
        std::string scheme = url_scheme(*next);
        if (scheme != "http" && scheme != "https") return HttpError{HttpFailure::other, "a redirect left the web"};
        // A 303 always becomes a GET without a body; 301 and 302 do so only after a POST; 307 and
        // 308 keep both the method and the body.
        if (code == 303 || ((code == 301 || code == 302) && method == "POST")) {
            method = "GET";
            body.reset();
        }
        url = *next;
    }
}

}  // namespace lf
