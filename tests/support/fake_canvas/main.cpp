// The fake Canvas site as a program of its own, for runs of the engine in other processes:
//   fake_canvas <fixture folder> <port file> [<request log>]
// Writes its port to the port file once it listens and serves until it is stopped.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "fake_canvas.hpp"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: fake_canvas <fixture folder> <port file> [<request log>]\n";
        return 64;
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    try {
        lf::test::FakeCanvas server(argv[1]);
        if (argc > 3) server.log_to(argv[3]);
        std::string tmp = std::string(argv[2]) + ".tmp";
        {
            std::ofstream f(tmp);
            f << server.port() << "\n";
        }
        std::rename(tmp.c_str(), argv[2]);
        while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
