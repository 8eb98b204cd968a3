#include <httplib.h>

#include <thread>

#include "http_client.hpp"
#include "test_support.hpp"

namespace lf {
namespace {

// A small local server; each test adds its routes before start().
class LocalServer {
public:
    httplib::Server server;
    int port = 0;
    // bind_to_any_port fixes the port before the serving thread starts, so url() is usable once
    // start returns. The 5 ms polling loop keeps the first request from racing the server's
    // startup.
    void start() {
        port = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Stopping first lets listen_after_bind return so the join can finish. The joinable check
    // covers a LocalServer whose start was never called.
    ~LocalServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& host, const std::string& path) const {
        return "http://" + host + ":" + std::to_string(port) + path;
    }

private:
    std::thread thread_;
};

// On HttpError it records a non-fatal failure with the error text and returns a default
// HttpResponse, so the checks that follow fail on its fields.
HttpResponse expect_response(std::variant<HttpResponse, HttpError> r) {
    if (auto* e = std::get_if<HttpError>(&r)) ADD_FAILURE() << e->text;
    return std::get_if<HttpResponse>(&r) ? std::get<HttpResponse>(r) : HttpResponse{};
}

TEST(HttpClient, TokenTravelsOnlyToTheFirstHost) {
    LocalServer s;
    std::vector<std::string> seen;
    s.server.Get("/same", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/echo");
    });
    s.server.Get("/other", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", s.url("localhost", "/echo"));
    });
    s.server.Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seen.push_back(req.get_header_value("Authorization"));
        res.set_content("ok", "text/plain");
    });
    s.start();
    HttpClient c;
    HttpRequest req;
    req.bearer_token = "secret";
    req.url = s.url("127.0.0.1", "/same");
    auto r1 = expect_response(c.send(req));
    req.url = s.url("127.0.0.1", "/other");
    auto r2 = expect_response(c.send(req));
    EXPECT_EQ(r1.status, 200);
    EXPECT_EQ(r2.status, 200);
    EXPECT_EQ(r2.final_url, s.url("localhost", "/echo"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "Bearer secret");
    EXPECT_EQ(seen[1], "");
}

// The second server starts first so its port is known when the first one's handler builds the
// Location. A 307 to another port must drop the Authorization header, and seen starts as "unset"
// so an empty value proves the request arrived without it. The url_origin checks show that scheme
// and host case and an explicit default port leave the origin unchanged, while the scheme alone
// changes it.
TEST(HttpClient, TokenIsDroppedOnAnotherPortOfTheSameHost) {
    LocalServer first, second;
    std::string seen = "unset";
    second.server.Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req.get_header_value("Authorization");
        res.set_content("ok", "text/plain");
    });
    second.start();
    first.server.Get("/hop", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", second.url("127.0.0.1", "/echo"));
    });
    first.start();
    HttpClient c;
    HttpRequest req;
    req.bearer_token = "secret";
    req.url = first.url("127.0.0.1", "/hop");
    EXPECT_EQ(expect_response(c.send(req)).status, 200);
    EXPECT_EQ(seen, "");
    EXPECT_EQ(url_origin("HTTPS://Example.edu/x"), url_origin("https://example.edu:443/y"));
    EXPECT_NE(url_origin("https://example.edu/"), url_origin("http://example.edu/"));
}

// The body is 1001 bytes: max_body 1000 fails with too_large and 1001 succeeds, so a body equal to
// the limit passes. The header lookup uses a differently cased name than the server set. /loop
// redirects to itself, so a cap of 3 must end in an error.
TEST(HttpClient, BodyLimitHeadersAndRedirectCap) {
    LocalServer s;
    s.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Thing", "v");
        res.set_content(std::string(1001, 'x'), "text/plain");
    });
    s.server.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/loop");
    });
    s.start();
    HttpClient c;
    HttpRequest req;
    req.url = s.url("127.0.0.1", "/big");
    req.max_body = 1000;
    auto r = c.send(req);
    ASSERT_TRUE(std::holds_alternative<HttpError>(r));
    EXPECT_EQ(std::get<HttpError>(r).kind, HttpFailure::too_large);
    req.max_body = 1001;
    auto ok = expect_response(c.send(req));
    EXPECT_EQ(ok.body.size(), 1001u);
    EXPECT_EQ(ok.header("x-thing").value_or(""), "v");
    req.url = s.url("127.0.0.1", "/loop");
    req.max_redirects = 3;
    EXPECT_TRUE(std::holds_alternative<HttpError>(c.send(req)));
}

TEST(HttpClient, TimeOutAndRefusedConnection) {
    LocalServer s;
    s.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("late", "text/plain");
    });
    s.start();
    HttpClient c;
    HttpRequest req;
    req.url = s.url("127.0.0.1", "/slow");
    req.timeout = std::chrono::milliseconds(300);
    auto r = c.send(req);
    ASSERT_TRUE(std::holds_alternative<HttpError>(r));
    EXPECT_EQ(std::get<HttpError>(r).kind, HttpFailure::timeout);
    req.url = "http://127.0.0.1:1/";
    auto refused = c.send(req);
    ASSERT_TRUE(std::holds_alternative<HttpError>(refused));
    EXPECT_EQ(std::get<HttpError>(refused).kind, HttpFailure::connect);
}

// The host is lowercased and loses its port, and the scheme is lowercased. Loopback covers the
// IPv6 literal and localhost, but not a longer host name that only begins with 127.0.0.1.
TEST(UrlParts, HostSchemeAndLoopback) {
    EXPECT_EQ(url_host("https://School.Instructure.com:443/x"), "school.instructure.com");
    EXPECT_EQ(url_scheme("HTTP://a/"), "http");
    EXPECT_TRUE(url_is_loopback("http://[::1]:8/"));
    EXPECT_TRUE(url_is_loopback("http://localhost/"));
    EXPECT_FALSE(url_is_loopback("http://127.0.0.1.example.com/"));
}

}  // namespace
}  // namespace lf
