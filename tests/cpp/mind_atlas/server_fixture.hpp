#pragma once
// A live viewer in this process on a free port, and plain HTTP helpers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <httplib.h>

#include "atlas_test_support.hpp"
#include "free_ports.hpp"
#include "server.hpp"

namespace lf::test {

// Sends raw bytes and gives back everything the server answers until it closes or a second
// passes without data.
inline std::string raw_request(int port, const std::string& bytes) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return "";
    }
    timeval tv{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(s);
    return out;
}

// Every event waiting in a hub queue, parsed.
inline std::vector<json> drain(atlas::Hub::Client& c) {
    std::vector<json> out;
    std::string msg;
    while (atlas::Hub::next(c, std::chrono::milliseconds(50), msg) == atlas::Hub::Wait::message)
        out.push_back(json::parse(msg));
    return out;
}

inline int status_of(const std::string& raw) {
    if (raw.size() < 12) return 0;
    return std::stoi(raw.substr(9, 3));
}

class LiveServer : public ::testing::Test {
protected:
    TempHome home;
    VaultDir v;
    std::unique_ptr<atlas::Brain> brain;
    std::unique_ptr<atlas::Viewer> viewer;
    std::atomic<int> quits{0};
    // Limits of the next start(); tests shorten them to see them work.
    atlas::ServerLimits limits;

    void SetUp() override {
        v.put("a.md", "[[b]]");
        v.put("b.md", "");
        start();
    }
    void start(bool watcher = false) {
        // The old viewer's background work reads its brain until the viewer is gone.
        viewer.reset();
        brain = std::make_unique<atlas::Brain>(v.root());
        brain->full_scan();
        atlas::ServerOptions o;
        o.port = free_port();
        o.start_watcher = watcher;
        o.limits = limits;
        o.on_quit = [this] { ++quits; };
        viewer = std::make_unique<atlas::Viewer>(*brain, o);
        viewer->ping_every = std::chrono::milliseconds(200);
        ASSERT_TRUE(viewer->start());
    }
    void TearDown() override {
        if (viewer) viewer->stop();
    }
    int port() const { return viewer->port(); }
    httplib::Client client() const { return httplib::Client("127.0.0.1", port()); }
    httplib::Result post(const std::string& path, const std::string& body,
                         const std::string& type = "application/json") const {
        return client().Post(path.c_str(), body, type.c_str());
    }
    httplib::Result post_json(const std::string& path, const json& body) const { return post(path, body.dump()); }
};

}  // namespace lf::test
