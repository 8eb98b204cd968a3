// The server: who may ask, which bodies are read, the event stream, ports and quitting.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>

#include <mutex>
#include <thread>

#include "server_fixture.hpp"
#include "viewer_main.hpp"

using namespace lf;
using namespace lf::atlas;
using lf::test::raw_request;
using lf::test::status_of;

namespace {

// Header lines are sent as given, so a test can omit Host or send odd values; Connection: close
// lets the server end the reply at once instead of raw_request waiting a second.
std::string get_with(int port, const std::string& path, const std::vector<std::string>& headers) {
    std::string req = "GET " + path + " HTTP/1.1\r\n";
    for (auto& h : headers) req += h + "\r\n";
    req += "Connection: close\r\n\r\n";
    return raw_request(port, req);
}

}  // namespace

using ServerAccess = test::LiveServer;

TEST_F(ServerAccess, OnlyLoopbackHostNamesAreServed) {
    std::string p = std::to_string(port());
    struct Case {
        std::string host;
        int status;
    };
    // Loopback names in any case, with or without a port, pass; a look-alike suffix, a LAN
    // address, an empty Host and a missing Host get 403.
    const Case cases[] = {
        {"Host: 127.0.0.1:" + p, 200},   {"Host: localhost:" + p, 200},   {"Host: LOCALHOST", 200},
        {"Host: [::1]:" + p, 200},       {"Host: 127.0.0.1", 200},        {"Host: evil.example:" + p, 403},
        {"Host: 127.0.0.1.nip.io", 403}, {"Host: 192.168.1.5:" + p, 403}, {"Host: ", 403},
        {"X-No-Host: 1", 403},
    };
    for (const auto& c : cases) EXPECT_EQ(status_of(get_with(port(), "/version", {c.host})), c.status) << c.host;
}

TEST_F(ServerAccess, RequestsThatABrowserMarksAsFromAnotherSiteAreRefused) {
    std::string p = std::to_string(port());
    std::string host = "Host: 127.0.0.1:" + p;
    struct Case {
        std::vector<std::string> headers;
        int status;
    };
    // An Origin must be loopback with this port (port 1 differs), and "null" is refused;
    // Sec-Fetch-Site "none" is a typed address and passes.
    const Case cases[] = {
        {{host, "Origin: http://127.0.0.1:" + p}, 200},
        {{host, "Origin: http://localhost:" + p}, 200},
        {{host, "Sec-Fetch-Site: same-origin"}, 200},
        {{host, "Sec-Fetch-Site: none"}, 200},
        {{host, "Origin: https://evil.example"}, 403},
        {{host, "Origin: http://127.0.0.1:1"}, 403},
        {{host, "Origin: null"}, 403},
        {{host, "Sec-Fetch-Site: cross-site"}, 403},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status_of(get_with(port(), "/settings", c.headers)), c.status) << c.headers[1];
    // No CORS answer that would let another page read the reply.
    std::string raw = get_with(port(), "/settings", {host, "Origin: http://127.0.0.1:" + p});
    // Searches the whole raw answer, headers included.
    EXPECT_EQ(raw.find("Access-Control-Allow"), std::string::npos);
}

TEST_F(ServerAccess, CrossSitePostIsRefusedBeforeAnythingIsCreated) {
    std::string body = R"({"folder":"Inbox","name":"Planted","text":"x"})";
    std::string raw = raw_request(port(),
                                  "POST /create HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n"
                                  "Content-Type: application/json\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // The refusal comes on the headers, so the note file must not exist afterwards.
    EXPECT_EQ(status_of(raw), 403);
    EXPECT_FALSE(fs::exists(v.root() / "Inbox" / "Planted.md"));
}

TEST_F(ServerAccess, JsonAnswersCarryExactHeaders) {
    auto r = client().Get("/settings");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    // The length equals the body: the answer is not chunked.
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(r->body.size()));
    auto v = client().Get("/version");
    ASSERT_TRUE(v);
    // Same version the PDF downloader sends in its User-Agent.
    EXPECT_EQ(v->body, "23");
    EXPECT_EQ(v->get_header_value("Content-Type"), "text/plain");
}

TEST_F(ServerAccess, UnknownRoutesAnswer404) {
    // Near-misses of real routes are 404 too.
    for (const char* path : {"/nope", "/note", "/calendars", "/index.htm", "/version/x"}) {
        auto r = client().Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << path;
    }
    // A POST to an unknown route is also 404.
    auto r = post("/dailies", "{}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
}

TEST_F(ServerAccess, BodiesAreCheckedBeforeTheyAreRead) {
    // Each request announces a body and sends none of it: an answer that comes at once shows
    // the server refused it on the headers alone.
    struct Case {
        std::string path, type, length;
        int status;
    };
    // Unknown path beats the type check, and the type check beats the length check (/video with
    // JSON is 415). A zero length counts as 413, and each route has its own size bound.
    const Case cases[] = {
        {"/nowhere", "application/json", "10", 404},
        {"/create", "text/plain", "10", 415},
        {"/create", "application/x-www-form-urlencoded", "10", 415},
        {"/create", "application/json", "200001", 413},
        {"/create", "application/json", "0", 413},
        {"/settings", "application/json", "6000001", 413},
        {"/screenshot", "application/json", "40000001", 413},
        {"/video", "application/json", "10", 415},
        {"/video", "video/webm", "400000001", 413},
        {"/video", "video/webm", "0", 413},
    };
    for (const auto& c : cases) {
        // raw_request gives up after a second of silence: a server waiting for the body
        // would answer nothing.
        std::string raw =
            raw_request(port(), "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.type +
                                    "\r\nContent-Length: " + c.length + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(status_of(raw), c.status) << c.path << " " << c.type << " " << c.length;
    }
    // Chunked, with no Content-Length, the size cannot be checked up front, so it is refused with
    // 413.
    std::string chunked = raw_request(port(),
                                      "POST /create HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json"
                                      "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_of(chunked), 413);
}

TEST_F(ServerAccess, MediaTypeParametersAreAllowed) {
    // A parameter after the media type is accepted.
    auto r = post("/timercmd", R"({"cmd":"x"})", "application/json; charset=utf-8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(ServerAccess, BodiesThatAreNotJsonObjectsAre400) {
    // Valid JSON that is not an object, and broken JSON, are both 400.
    for (const char* body : {"[1,2]", "\"text\"", "{broken", "42"}) {
        auto r = post("/timercmd", body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << body;
    }
}

TEST_F(ServerAccess, EventStreamGreetsPingsAndDelivers) {
    std::mutex mu;
    std::string got;
    std::atomic<bool> stop{false};
    // The receiver returns !stop; once it returns false, the client ends the download after the
    // next chunk.
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", port());
        c.Get("/events", [&](const char* data, size_t n) {
            std::lock_guard<std::mutex> g(mu);
            got.append(data, n);
            return !stop;
        });
    });
    // Waits up to 10 s (500 × 20 ms) for the stream to register with the hub.
    for (int k = 0; k < 500 && viewer->hub.client_count() == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(viewer->hub.client_count(), 1u);
    // The non-ASCII text must arrive as plain UTF-8, as the step string below expects.
    viewer->hub.send(json{{"kind", "step"}, {"text", "ü"}});
    auto seen = [&](const std::string& what) {
        std::lock_guard<std::mutex> g(mu);
        return got.find(what) != std::string::npos;
    };
    const std::string step = "data: {\"kind\":\"step\",\"text\":\"ü\"}\n\n";
    // Waits for the event and a ping; the fixture pings every 200 ms.
    for (int k = 0; k < 500 && !(seen(step) && seen(": ping\n\n")); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    // The event makes a chunk arrive, so the callback runs once more, sees stop and returns false;
    // otherwise the reader waits for the next ping.
    viewer->hub.send(json{{"kind", "wake"}});
    reader.join();
    // The stream begins with a ": connected" comment line.
    EXPECT_EQ(got.rfind(": connected\n\n", 0), 0u);
    EXPECT_NE(got.find(step), std::string::npos);
    EXPECT_NE(got.find(": ping\n\n"), std::string::npos);
    // A closed stream gives its queue back.
    for (int k = 0; k < 500 && viewer->hub.client_count() != 0; ++k) {
        viewer->hub.send(json{{"kind", "wake"}});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(viewer->hub.client_count(), 0u);
}

TEST_F(ServerAccess, ManyOpenStreamsDoNotStarveOtherRequests) {
    // 40 streams stay open while a plain request is made.
    std::vector<std::thread> streams;
    std::atomic<bool> stop{false};
    for (int k = 0; k < 40; ++k)
        streams.emplace_back([&] {
            httplib::Client c("127.0.0.1", port());
            c.Get("/events", [&](const char*, size_t) { return !stop; });
        });
    for (int k = 0; k < 500 && viewer->hub.client_count() < 40; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(viewer->hub.client_count(), 40u);
    auto r = client().Get("/version");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "23");
    stop = true;
    viewer->stop();  // closing the hub ends every stream
    // Each stream ends once the viewer has stopped, so join returns.
    for (auto& t : streams) t.join();
}

TEST_F(ServerAccess, QuitNeedsTheViewersOwnHeader) {
    auto plain = client().Get("/quit");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 403);
    // Waits long enough that a delayed quit would already have fired.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(quits, 0);
    auto asked_at = std::chrono::steady_clock::now();
    auto asked = client().Get("/quit", httplib::Headers{{"X-Mind-Atlas", "quit"}});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 200);
    EXPECT_EQ(asked->body, "23");
    // Not before 0.3 s after the answer, so it gets out (seen only when this thread was quick).
    if (std::chrono::steady_clock::now() - asked_at < std::chrono::milliseconds(250)) EXPECT_EQ(quits, 0);
    // Waits up to 10 s; exactly one quit is expected.
    for (int k = 0; k < 500 && quits == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(quits, 1);
}

TEST_F(ServerAccess, PageCarriesTheLiveDocument) {
    // A note name that would end the page's script element if it were embedded raw.
    v.put("x/<script>alert(1)<!--.md", "");
    // The note only counts after a full scan, so the viewer is restarted.
    viewer->stop();
    start();
    auto r = client().Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    auto at = r->body.find("__BRAIN_DATA__");
    EXPECT_EQ(at, std::string::npos);
    EXPECT_EQ(r->body.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(r->body.find("\\u003cscript>alert(1)\\u003c!--"), std::string::npos);
    EXPECT_NE(r->body.find("\"live\":true"), std::string::npos);
    auto same = client().Get("/index.html");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 200);
    auto mini = client().Get("/mini");
    ASSERT_TRUE(mini);
    EXPECT_EQ(mini->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(mini->body.empty());
}

TEST(ServerPorts, TakesTheNextFreePortAndGivesUpAfterTen) {
    test::TempHome home;
    test::VaultDir v;
    Brain b(v.root());
    b.full_scan();
    int base = test::free_port();
    // Hold base and base+1: the viewer must bind base+2.
    std::vector<std::unique_ptr<httplib::Server>> blockers;
    auto block = [&](int p) {
        auto s = std::make_unique<httplib::Server>();
        // Replaces the library's default socket options with none, so no address reuse lets the
        // viewer bind the same port.
        s->set_socket_options([](int) {});
        ASSERT_TRUE(s->bind_to_port("127.0.0.1", p)) << p;
        blockers.push_back(std::move(s));
    };
    block(base);
    block(base + 1);
    ServerOptions o;
    o.port = base;
    o.start_watcher = false;
    o.run_extensions = false;
    {
        // Both viewers stay alive in this scope, so the second cannot take base+2 as well.
        Viewer first(b, o);
        ASSERT_TRUE(first.start());
        EXPECT_EQ(first.port(), base + 2);
        // A second server can't share the bound port.
        Viewer second(b, o);
        ASSERT_TRUE(second.start());
        EXPECT_EQ(second.port(), base + 3);
    }
    // With base+2..base+9 now held as well, every one of the ten ports from base is busy.
    for (int p = base + 2; p < base + 10; ++p) block(p);
    Viewer none(b, o);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(none.start());
    std::string out = testing::internal::GetCapturedStdout();
    // The message names the range base..base+9 and suggests another port.
    EXPECT_NE(out.find("Ports " + std::to_string(base) + "-" + std::to_string(base + 9) + " are busy."),
              std::string::npos);
    EXPECT_NE(out.find("--port 9000"), std::string::npos);
}

TEST(StopOtherCopies, AsksViewersToQuitAndWarnsAboutOldOnes) {
    int base = test::free_port();
    // base: an old copy without the version route; base+1: a viewer that answers its version.
    httplib::Server old_copy, viewer_copy;
    old_copy.set_socket_options(exclusive_port);
    viewer_copy.set_socket_options(exclusive_port);
    // The old copy answers 404 to everything, /version included.
    old_copy.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    std::atomic<int> quit_asked{0};
    std::string quit_header;
    viewer_copy.Get("/version",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("22", "text/plain"); });
    viewer_copy.Get("/quit", [&](const httplib::Request& req, httplib::Response& res) {
        quit_header = req.get_header_value("X-Mind-Atlas");
        ++quit_asked;
        res.set_content("22", "text/plain");
    });
    ASSERT_TRUE(old_copy.bind_to_port("127.0.0.1", base));
    ASSERT_TRUE(viewer_copy.bind_to_port("127.0.0.1", base + 1));
    std::thread a([&] { old_copy.listen_after_bind(); });
    std::thread b([&] { viewer_copy.listen_after_bind(); });
    // Both loops must be running before stop() later, or the stop would be lost.
    while (!old_copy.is_running() || !viewer_copy.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    testing::internal::CaptureStdout();
    stop_other_copies(base);
    std::string out = testing::internal::GetCapturedStdout();
    // Both are stopped and joined before the checks, so a failed check does not leave threads
    // running.
    old_copy.stop();
    viewer_copy.stop();
    a.join();
    b.join();
    EXPECT_NE(out.find("An old copy of Mind Atlas is still running on port " + std::to_string(base) + "."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Closing an older Mind Atlas (v22) that was still running on port " + std::to_string(base + 1) +
                       "..."),
              std::string::npos)
        << out;
    // Only the copy that answered its version is asked to quit, once, with the "quit" header.
    EXPECT_EQ(quit_asked, 1);
    EXPECT_EQ(quit_header, "quit");
}

// ---- bounds on connections, heads and streams ----

namespace {

// SO_RCVBUF is set before connect, so the small window holds from the handshake; -1 means the
// connection failed.
int connect_raw(int port, int rcvbuf = 0) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf) ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Counts directory entries; under /proc/self it counts threads and open descriptors.
std::size_t entries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// Reads until the peer closes (or `limit` passes without data); whether it closed.
bool read_to_end(int s, std::string& out, std::chrono::seconds limit) {
    // The time-out applies to each recv, not to the whole read.
    timeval tv{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // True when the peer closed or reset; a time-out or other error returns false.
        return n == 0 || errno == ECONNRESET;
    }
}

}  // namespace

TEST_F(ServerAccess, HalfOpenConnectionsDoNotStopRequests) {
    constexpr int kHalfOpen = 3000;
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // Client and server ends both live in this process: 3000 + 3000 plus 1000 spare is 7000
    // descriptors.
    if (lim.rlim_cur < 2 * kHalfOpen + 1000) {
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 2 * kHalfOpen + 1000);
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    // Without room for at least the client sockets and a margin, the test cannot run.
    if (lim.rlim_cur < kHalfOpen + 1000) GTEST_SKIP() << "descriptor limit " << lim.rlim_cur;
    std::size_t threads_before = entries("/proc/self/task");
    std::size_t fds_before = entries("/proc/self/fd");

    std::vector<int> socks;
    for (int k = 0; k < kHalfOpen; ++k) {
        // Non-blocking, so 3000 connects do not each wait to be accepted.
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socks.push_back(s);
    }
    // Each begins a request and never finishes it.
    std::vector<pollfd> pending;
    // Each socket sends the partial head once, when writable; sockets with errors are dropped, and
    // others are retried for up to 200 polls of 100 ms.
    for (int s : socks) pending.push_back({s, POLLOUT, 0});
    std::string part = "GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int round = 0; round < 200 && !pending.empty(); ++round) {
        ::poll(pending.data(), pending.size(), 100);
        std::vector<pollfd> still;
        for (auto& p : pending) {
            if (p.revents & POLLOUT) ::send(p.fd, part.data(), part.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            else if (!(p.revents & (POLLERR | POLLHUP))) still.push_back({p.fd, POLLOUT, 0});
        }
        pending.swap(still);
    }

    httplib::Client c("127.0.0.1", port());
    // Generous time-outs, so a slow but working server still passes.
    c.set_connection_timeout(30);
    c.set_read_timeout(30);
    auto r = c.Get("/version");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->body, "23");

    // Bounded: neither a thread nor a descriptor per connection.
    auto counts = viewer->connection_counts();
    EXPECT_LE(counts.waiting, limits.max_waiting);
    std::size_t threads = entries("/proc/self/task") - threads_before;
    EXPECT_LE(threads, static_cast<std::size_t>(limits.workers) + 8);
    // Client sockets are subtracted; what is left is the server's own descriptors.
    std::size_t server_fds = entries("/proc/self/fd") - fds_before - socks.size();
    EXPECT_LE(server_fds, limits.max_waiting + 300);  // waiting, and the ones being closed
    for (int s : socks) ::close(s);
}

TEST_F(ServerAccess, HeadsAreBoundedInSize) {
    struct Case {
        std::size_t lines;
        int status;
    };
    // Lines of 4 KB each: a browser's head is a few hundred bytes; 64 KiB is the bound.
    const Case cases[] = {{8, 200}, {14, 200}, {17, 431}, {256, 431}};
    std::string pad(4000, 'p');
    for (const auto& c : cases) {
        std::string head = "GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (std::size_t k = 0; k < c.lines; ++k) head += "X-Pad-" + std::to_string(k) + ": " + pad + "\r\n";
        head += "Connection: close\r\n\r\n";
        std::string raw = raw_request(port(), head);
        EXPECT_EQ(status_of(raw), c.status) << head.size() << " bytes";
    }
    // The server still answers after the oversized heads.
    auto r = client().Get("/version");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(ServerAccess, ASlowHeadIsCutOffAtItsDeadline) {
    // Limits are read only at start, so the viewer is stopped, changed and started again.
    viewer->stop();
    limits.head_timeout = std::chrono::milliseconds(500);
    limits.idle_timeout = std::chrono::milliseconds(300);
    start();
    // A byte every 50 ms keeps any per-read time-out happy; only a deadline for the whole
    // head ends it. 400 bytes would take 20 s.
    int s = connect_raw(port());
    ASSERT_GE(s, 0);
    std::string head = "GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ASSERT_GT(::send(s, head.data(), head.size(), MSG_NOSIGNAL), 0);
    bool cut = false;
    // A failed send, or anything readable (the answer or the close), means the server cut the head
    // off.
    for (int k = 0; k < 400 && !cut; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cut = ::send(s, "X", 1, MSG_NOSIGNAL) != 1;
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) cut = true;
    }
    EXPECT_TRUE(cut);
    std::string answer;
    read_to_end(s, answer, std::chrono::seconds(5));
    ::close(s);
    EXPECT_EQ(status_of(answer), 408) << answer;

    // A connection that sends nothing is closed without an answer.
    int idle = connect_raw(port());
    ASSERT_GE(idle, 0);
    std::string nothing;
    EXPECT_TRUE(read_to_end(idle, nothing, std::chrono::seconds(10)));
    EXPECT_EQ(nothing, "");
    ::close(idle);
    // Kept alive between requests, then closed when idle.
    httplib::Client c("127.0.0.1", port());
    // Two requests on one kept-alive connection both succeed within the idle limit.
    c.set_keep_alive(true);
    EXPECT_EQ(c.Get("/version")->body, "23");
    EXPECT_EQ(c.Get("/version")->body, "23");
}

TEST_F(ServerAccess, ASlowReaderIsCutOffByABurstOfEvents) {
    // A small receive window, so the burst can't all sit in the kernel's buffers.
    int s = connect_raw(port(), 4096);
    ASSERT_GE(s, 0);
    std::string head = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_GT(::send(s, head.data(), head.size(), MSG_NOSIGNAL), 0);
    for (int k = 0; k < 500 && viewer->hub.client_count() == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(viewer->hub.client_count(), 1u);
    std::string pad(1000, 'x');
    // 2000 events of about 1 KB each is about 2 MB, far more than the buffers hold.
    for (int k = 0; k < 2000; ++k) viewer->hub.send(json{{"kind", "edit"}, {"n", k}, {"pad", pad}});
    // The stream is gone from the hub at once, not after a write time-out.
    for (int k = 0; k < 250 && viewer->hub.client_count() != 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(viewer->hub.client_count(), 0u);

    std::string got;
    EXPECT_TRUE(read_to_end(s, got, std::chrono::seconds(10)));  // the page sees its stream end
    ::close(s);
    // What arrived is every event up to the cut, in order, none skipped.
    std::vector<int> seen;
    // Each "data: " frame up to its blank line is parsed for n.
    for (std::size_t at = got.find("data: "); at != std::string::npos; at = got.find("data: ", at + 1)) {
        auto end = got.find("\n\n", at);
        ASSERT_NE(end, std::string::npos);
        seen.push_back(json::parse(got.substr(at + 6, end - at - 6))["n"].get<int>());
    }
    // Fewer than 2000 arrived, so the cut happened; those that did are 0, 1, 2… with no gap.
    ASSERT_LT(seen.size(), 2000u);
    for (std::size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k], static_cast<int>(k));
    // Other pages carry on.
    EXPECT_EQ(client().Get("/version")->body, "23");
}

TEST_F(ServerAccess, StreamsPastTheirBoundAreRefusedWhileRequestsGoOn) {
    viewer->stop();
    limits.max_streams = 3;
    limits.workers = 2;
    start();
    std::vector<int> streams;
    // Three streams fill every slot; there are more streams than the two workers.
    for (int k = 0; k < 3; ++k) {
        int s = connect_raw(port());
        std::string head = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
        streams.push_back(s);
    }
    for (int k = 0; k < 500 && viewer->hub.client_count() < 3; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(viewer->hub.client_count(), 3u);
    // A fourth stream is refused with 503 and the message, while plain requests still succeed
    // below.
    std::string fourth = raw_request(port(), "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(status_of(fourth), 503);
    EXPECT_NE(fourth.find("Too many Mind Atlas pages are open."), std::string::npos);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(client().Get("/version")->body, "23");
    for (int s : streams) ::close(s);
}
