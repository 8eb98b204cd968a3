// watch_bench [--writes N] [--idle-seconds S] [sizes...] (default 200 writes, 20 s, 10000 50000)
//
// For each size: generates a vault, then runs the real viewer (`LumenfoldEngine brain`) on it
// twice, with change notifications and with the one-second poll (MIND_ATLAS_WATCH=poll). Each
// run saves N notes one after another the way an editor does (temporary file renamed over the
// note, after a random pause of up to 300 ms) and times each save to its `edit` event on the
// `/events` stream; then it stays idle and reads the engine's CPU time from /proc, reported per
// minute. Every wait is bounded, so a run that loses events still ends.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"
#include "vault_gen.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Binding port 0 lets the kernel choose a free loopback port, which is read back and released for
// the engine to bind afterwards.
int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// User plus system CPU time of a process, in milliseconds.
double cpu_ms(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), {});
    // The command name in parentheses may hold spaces or ')', so parsing starts after the last
    // ')'; with none found (an empty or unreadable file) the result is -1.
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skipping ") " makes the stream begin at field 3, the process state, which is why k starts at
    // 3.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 are user and system time in clock ticks; parsing stops after field 15.
    for (int k = 3; k <= 15 && rest >> field; ++k)
        if (k == 14 || k == 15) ticks += std::stod(field);
    // Ticks to milliseconds, e.g. 250 ticks at 100 ticks per second give 2500 ms.
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The event stream, read on a thread of its own: each edit event with the time it came.
class Events {
public:
    explicit Events(int port) : client_("127.0.0.1", port) {
        client_.set_read_timeout(30, 0);
        // The thread stays inside one streaming GET for the object's whole life; the callback runs
        // for each received chunk.
        thread_ = std::thread([this] {
            client_.Get("/events", [this](const char* d, size_t n) {
                // Taken once per chunk, so every edit event arriving in the same chunk gets the
                // same time.
                auto now = Clock::now();
                std::lock_guard<std::mutex> g(mu_);
                buf_.append(d, n);
                std::size_t end;
                // Events end with a blank line; buf_ keeps a partial block until the rest of it
                // arrives in a later chunk.
                while ((end = buf_.find("\n\n")) != std::string::npos) {
                    std::string block = buf_.substr(0, end);
                    buf_.erase(0, end + 2);
                    if (block == ": connected") connected_ = true;
                    // Only data blocks whose JSON carries kind "edit" are queued; other events are
                    // dropped.
                    if (block.rfind("data: ", 0) == 0 && block.find("\"kind\":\"edit\"") != std::string::npos)
                        edits_.push_back(now);
                }
                cv_.notify_all();
                // Returning false ends the streaming GET once the destructor has set stop_.
                return !stop_;
            });
        });
    }
    // stop_ is set and the client stopped before the join, so a thread blocked on a read is
    // released and join can return.
    ~Events() {
        stop_ = true;
        client_.stop();
        thread_.join();
    }
    bool wait_connected(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, limit, [&] { return connected_; });
    }
    // The time of the next edit event, if one comes within `limit`.
    std::optional<Clock::time_point> next_edit(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lk(mu_);
        // Edits are taken first in, first out, one per save; an extra or late event is matched to
        // the next save instead.
        if (!cv_.wait_for(lk, limit, [&] { return !edits_.empty(); })) return std::nullopt;
        auto t = edits_.front();
        edits_.pop_front();
        return t;
    }
    std::size_t pending() {
        std::lock_guard<std::mutex> g(mu_);
        return edits_.size();
    }

private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string buf_;
    std::deque<Clock::time_point> edits_;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
};

struct Run {
    // -1 marks a value that was not measured, e.g. when the engine never started or no save got
    // its event.
    double p50 = -1, p95 = -1, max = -1, cpu_per_min = -1, start_s = -1;
    int lost = 0;
};

// Nearest rank without interpolation: 200 samples at p = 0.95 give index 190; p = 1.0 gives index
// 200, clamped to 199, the maximum.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

Run measure(const fs::path& work, const fs::path& vault, const std::vector<std::string>& rels, bool poll, int writes,
            int idle_seconds) {
    Run r;
    // Each watch mode gets its own home, so state the engine keeps there in one mode is absent in
    // the other.
    fs::path home = work / (poll ? "home-poll" : "home-source");
    fs::create_directories(home);
    lf::Environment env = lf::current_environment();
    env["HOME"] = home.string();
    env["XDG_CONFIG_HOME"] = (home / ".config").string();
    env["LUMENFOLD_HOME"] = (home / "lf").string();
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    if (poll) env["MIND_ATLAS_WATCH"] = "poll";
    else env.erase("MIND_ATLAS_WATCH");
    int port = free_port();
    auto t0 = Clock::now();
    auto pid = lf::spawn_detached({LF_ENGINE_PATH, "brain", vault.string(), "--no-open", "--port", std::to_string(port),
                                   "--parent-pid", std::to_string(::getpid())},
                                  env, home / "engine.out");
    if (!pid) {
        std::fprintf(stderr, "could not start the engine: %s\n", pid.error().c_str());
        return r;
    }
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(1, 0);
    bool up = false;
    // Up to 1200 tries 100 ms apart, plus up to a one-second connect timeout each, gives the
    // engine roughly two minutes or more to answer.
    for (int k = 0; k < 1200 && !up; ++k) {
        auto v = c.Get("/version");
        up = v && v->status == 200;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!up) {
        std::fprintf(stderr, "the engine did not answer\n");
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
        return r;
    }
    // Start time runs from the spawn until /version first answers with 200.
    r.start_s = std::chrono::duration<double>(Clock::now() - t0).count();
    {
        Events events(port);
        // Its result is not checked; edits made before the stream connects would just not be
        // queued.
        events.wait_connected(std::chrono::seconds(30));
        std::mt19937 rng(7);
        std::vector<double> ms;
        for (int k = 0; k < writes; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));
            const std::string& rel = rels[rng() % rels.size()];
            fs::path target = vault / rel;
            fs::path tmp = target;
            // The note is written to a side file and renamed over the target in one step, the way
            // an editor saves.
            tmp += ".saving";
            {
                std::ofstream f(tmp, std::ios::binary);
                f << "---\ntype: note\n---\n# Saved " << k << "\n\n- [[Note " << (rng() % rels.size()) << "]]\n";
            }
            // Taken after the side file is closed and just before the rename, so each latency
            // covers rename to event.
            auto wrote = Clock::now();
            fs::rename(tmp, target);
            // A save with no event within 5 s counts as lost and the loop moves on; a later
            // arrival is then paired with the next save.
            auto came = events.next_edit(std::chrono::seconds(5));
            if (!came) {
                ++r.lost;
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(*came - wrote).count());
        }
        r.p50 = percentile(ms, 0.50);
        r.p95 = percentile(ms, 0.95);
        r.max = percentile(ms, 1.0);
        // Idle: nothing changes; whatever the engine spends now is its cost of watching.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        double before = cpu_ms(*pid);
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        double after = cpu_ms(*pid);
        // Scaled to a minute: 40 ms of CPU over 20 idle seconds reports 120 ms/min.
        r.cpu_per_min = (after - before) * 60.0 / idle_seconds;
    }
    c.Get("/quit", httplib::Headers{{"X-Mind-Atlas", "quit"}});
    // Waits up to 100 x 50 ms = 5 s for the engine to exit after /quit before killing it.
    for (int k = 0; k < 100 && lf::process_alive(*pid); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (lf::process_alive(*pid)) ::kill(static_cast<pid_t>(*pid), SIGKILL);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    int writes = 200, idle = 20;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--writes" && k + 1 < argc) writes = std::atoi(argv[++k]);
        else if (a == "--idle-seconds" && k + 1 < argc) idle = std::max(1, std::atoi(argv[++k]));
        else sizes.push_back(std::atoi(argv[k]));
    }
    if (sizes.empty()) sizes = {10000, 50000};
    std::printf("%8s %-7s | %8s | %9s %9s %9s %5s | %14s\n", "notes", "watch", "start s", "p50 ms", "p95 ms", "max ms",
                "lost", "idle CPU ms/min");
    for (int n : sizes) {
        fs::path work =
            fs::temp_directory_path() / ("watch-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        fs::path vault = work / "vault";
        auto rels = lf::bench::generate(vault, n);
        // Both modes use the same vault, so the poll run starts with the notes the first run
        // rewrote.
        for (bool poll : {false, true}) {
            Run r = measure(work, vault, rels, poll, writes, idle);
            std::printf("%8d %-7s | %8.2f | %9.1f %9.1f %9.1f %5d | %14.1f\n", n, poll ? "poll" : "source", r.start_s,
                        r.p50, r.p95, r.max, r.lost, r.cpu_per_min);
            std::fflush(stdout);
        }
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    return 0;
}
