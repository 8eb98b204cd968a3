// brain_bench [sizes...] (default 1000 10000 50000)
//
// For each size: generates a vault of linked notes in a temporary folder, reads every note
// once with `cat` (warm cache, the I/O floor), then in a child process of its own (so peak
// memory is per size) runs a full scan, idle polls (next to a bare stat of every note, the
// floor of a poll), and one poll after 100 edits.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "brain.hpp"
#include "process.hpp"
#include "vault_gen.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using lf::bench::generate;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

long max_rss_kb() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

double cat_all(const fs::path& root, const std::vector<std::string>& rels) {
    auto t = Clock::now();
    for (std::size_t k = 0; k < rels.size(); k += 500) {
        std::vector<std::string> argv = {"cat"};
        for (std::size_t j = k; j < std::min(rels.size(), k + 500); ++j) argv.push_back((root / rels[j]).string());
        lf::RunOptions o;
        o.capture_output = false;
        (void)lf::run_process(argv, o);
    }
    return ms_since(t);
}

struct Figures {
    double scan_ms, idle_ms, edits_ms, stat_ms;
    long rss_before_kb, rss_after_kb;
    int notes, links;
};

Figures measure(const fs::path& root, const std::vector<std::string>& rels) {
    Figures f{};
    f.rss_before_kb = max_rss_kb();
    auto t = Clock::now();
    lf::atlas::Brain brain(root);
    brain.full_scan();
    f.scan_ms = ms_since(t);
    f.rss_after_kb = max_rss_kb();
    f.notes = static_cast<int>(brain.live_count());
    f.links = static_cast<int>(brain.edges().size());
    std::vector<double> idle;
    for (int k = 0; k < 7; ++k) {
        t = Clock::now();
        auto ev = brain.poll();
        idle.push_back(ms_since(t));
        if (!ev.empty()) std::fprintf(stderr, "unexpected events on an idle poll\n");
    }
    std::sort(idle.begin(), idle.end());
    f.idle_ms = idle[idle.size() / 2];
    // The floor of a poll: one stat per note and nothing else.
    std::vector<std::string> full;
    for (auto& r : rels) full.push_back((root / r).string());
    std::vector<double> stats;
    for (int k = 0; k < 7; ++k) {
        t = Clock::now();
        struct stat st {};
        for (auto& p : full) ::stat(p.c_str(), &st);
        stats.push_back(ms_since(t));
    }
    std::sort(stats.begin(), stats.end());
    f.stat_ms = stats[stats.size() / 2];
    for (int k = 0; k < 100; ++k) {
        const std::string& rel = rels[static_cast<std::size_t>(k) * rels.size() / 100];
        std::ofstream(root / rel, std::ios::app) << "\n- [[Note " << k << "]]\n";
        fs::last_write_time(root / rel, fs::last_write_time(root / rel) + std::chrono::seconds(5));
    }
    t = Clock::now();
    auto ev = brain.poll();
    f.edits_ms = ms_since(t);
    if (ev.size() != 100) std::fprintf(stderr, "expected 100 edit events, got %zu\n", ev.size());
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int k = 1; k < argc; ++k) sizes.push_back(std::atoi(argv[k]));
    if (sizes.empty()) sizes = {1000, 10000, 50000};
    std::printf("%8s %7s | %9s %9s %6s | %9s %9s %9s | %8s %9s\n", "notes", "links", "scan ms", "cat ms", "ratio",
                "idle ms", "stat ms", "100 ed ms", "rss MB", "+scan MB");
    for (int n : sizes) {
        fs::path root =
            fs::temp_directory_path() / ("brain-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        auto rels = generate(root, n);
        cat_all(root, rels);  // warm the cache first: both sides then read from memory
        double cat_ms = cat_all(root, rels);
        int fds[2];
        if (::pipe(fds) != 0) return 1;
        pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            Figures f = measure(root, rels);
            ssize_t w = ::write(fds[1], &f, sizeof f);
            ::_exit(w == sizeof f ? 0 : 1);
        }
        ::close(fds[1]);
        Figures f{};
        ssize_t got = ::read(fds[0], &f, sizeof f);
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        if (got != sizeof f) return 1;
        std::printf("%8d %7d | %9.1f %9.1f %6.2f | %9.2f %9.2f %9.2f | %8.1f %9.1f\n", f.notes, f.links, f.scan_ms,
                    cat_ms, f.scan_ms / cat_ms, f.idle_ms, f.stat_ms, f.edits_ms, f.rss_after_kb / 1024.0,
                    (f.rss_after_kb - f.rss_before_kb) / 1024.0);
        std::fflush(stdout);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    return 0;
}
