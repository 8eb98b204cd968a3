#pragma once
// Free loopback ports for tests that start servers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace lf::test {

inline bool port_free(int p) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(p));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// A port that was free a moment ago, with the nine above it. They are taken below the range the
// system hands out to outgoing connections: a port the system picked could have its neighbours
// taken by other tests' connections before a test gets to them.
inline int free_port() {
    static std::atomic<int> next{24000 + static_cast<int>(::getpid() % 800) * 10};
    for (;;) {
        int p = next.fetch_add(10);
        if (p + 10 > 32000) {
            next = 24000;
            continue;
        }
        bool all = true;
        for (int k = 0; k < 10 && all; ++k) all = port_free(p + k);
        if (all) return p;
    }
}

}  // namespace lf::test
