// notify_bench [sizes...] (default 10000)
//
// The calendar's answers and the notifier's tick in a running viewer on a generated vault (the
// viewer benchmarks' notes, due-dated task lines in every tenth note, open tasks in every
// seventh, a calendar note per class, 200 reminders): GET /calendar and GET /tasks over the
// loopback, each the first answer of a fresh viewer (cold: every note read) and then again
// (warm: nothing changed), and one notifier tick, the first of a fresh viewer (the reminders
// note read, the due reminders fired, the morning summary from the whole calendar) and then
// idle (nothing changed, nothing due), and GET /calendar right after one note was saved the way
// editors save (a temporary file renamed over it). Both ways the calendar learns what changed:
// from the file system's change notifications, and by a `stat` of every note
// (MIND_ATLAS_WATCH=poll). Warm and idle figures are medians, with the slowest; on a busy
// machine the CPU time the process spent (client and server together) shows the work itself
// apart from the wait for a core. The load average is printed with each size.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <httplib.h>
#include <string>
#include <thread>
#include <vector>

#include "brain.hpp"
#include "engine_env.hpp"
#include "notify/notifier.hpp"
#include "server.hpp"
#include "vault_gen.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Spread {
    double median = 0, worst = 0, cpu = 0;  // wall ms, slowest wall ms, median CPU ms
};

double cpu_ms() {
    struct timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class F>
Spread measure(int rounds, F&& f) {
    std::vector<double> wall, cpu;
    for (int k = 0; k < rounds; ++k) {
        double c = cpu_ms();
        auto t = Clock::now();
        f();
        wall.push_back(ms_since(t));
        cpu.push_back(cpu_ms() - c);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2]};
}

void add_dates(const fs::path& root, const std::vector<std::string>& rels) {
    for (std::size_t i = 0; i < rels.size(); ++i) {
        std::ofstream f(root / rels[i], std::ios::app | std::ios::binary);
        char date[16];
        std::snprintf(date, sizeof date, "2026-%02zu-%02zu", 1 + i % 12, 1 + i % 28);
        if (i % 10 == 0) f << "- [ ] Homework " << i << " [[Note " << (i + 1) << "]] 📅 " << date << " ⏰ 16:00\n";
        if (i % 7 == 0) f << "- [ ] Open task " << i << "\n";
    }
    for (const char* cls : {"Biology", "Chemistry"}) {
        std::ofstream f(root / "02 School/Grade 10/Fall" / cls / (std::string(cls) + " Calendar.md"), std::ios::binary);
        for (int d = 1; d <= 28; ++d)
            f << "- **2026-04-" << (d < 10 ? "0" : "") << d << "** 11:59 PM · due · Quiz " << d << "\n";
    }
    std::ofstream r(root / "00 Inbox/Reminders.md", std::ios::binary);
    r << "# Reminders\n\n";
    for (int k = 0; k < 200; ++k)
        r << "- [ ] Reminder " << k << " 📅 2026-04-" << (10 + k % 18) << " ⏰ 08:30 [[Note " << k * 3 << "]]\n";
}

// 10:00 local time on 2026-04-15: some reminders fall due that morning, none after.
std::time_t bench_now() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 3;
    t.tm_mday = 15;
    t.tm_hour = 10;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A file read while its time is within two seconds of the clock is read again next time (it
// may change again within the file system's clock step): a real vault's files are older.
void wait_until_settled(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return;
    for (;;) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        double age = double(now.tv_sec - st.st_ctim.tv_sec) + double(now.tv_nsec - st.st_ctim.tv_nsec) / 1e9;
        if (age > 2.2) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(2.2 - age));
    }
}

struct Running {
    std::unique_ptr<lf::atlas::Viewer> viewer;
    explicit Running(lf::atlas::Brain& brain) {
        lf::atlas::ServerOptions o;
        o.port = 18765;
        o.tries = 200;
        o.start_watcher = false;  // the bench calls the tick itself
        viewer = std::make_unique<lf::atlas::Viewer>(brain, o);
        if (!viewer->settings.replace(lf::json{{"nc", {{"desktop", false}, {"phone", false}}}})) std::abort();
        if (!viewer->start()) std::abort();
        viewer->features.get<lf::atlas::notify::Notifier>().now = bench_now;
    }
    ~Running() { viewer->stop(); }
    std::size_t get(const char* path) const {
        httplib::Client c("127.0.0.1", viewer->port());
        c.set_read_timeout(60, 0);
        auto r = c.Get(path);
        if (!r || r->status != 200) {
            std::fprintf(stderr, "GET %s failed\n", path);
            std::exit(1);
        }
        return r->body.size();
    }
    void tick() { viewer->features.get<lf::atlas::notify::Notifier>().tick(); }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int k = 1; k < argc; ++k) sizes.push_back(std::atoi(argv[k]));
    if (sizes.empty()) sizes = {10000};
    // Our own home: the notifier's state file and the settings never touch the user's.
    fs::path home = fs::temp_directory_path() / ("lf-notify-bench-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("LUMENFOLD_HOME", (home / "lumenfold").c_str(), 1);
    ::setenv("MIND_ATLAS_HISTORY", "off", 1);

    for (int n : sizes) {
        fs::path root =
            fs::temp_directory_path() / ("lf-notify-bench-" + std::to_string(n) + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        auto rels = lf::bench::generate(root, n);
        add_dates(root, rels);
        lf::atlas::Brain brain(root);
        brain.full_scan();
        wait_until_settled(root / "00 Inbox/Reminders.md");
        wait_until_settled(root);
        double load[3] = {0, 0, 0};
        ::getloadavg(load, 3);
        std::printf("%d notes, load average %.1f %.1f %.1f on %ld cores\n", n, load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
        std::printf("%-14s | %21s | %21s | %21s | %12s\n", "", "/calendar cold, warm", "/tasks cold, warm",
                    "tick cold, idle", "after a save");
        int saves = 0;
        for (bool notified : {true, false}) {
            if (notified) ::unsetenv("MIND_ATLAS_WATCH");
            else ::setenv("MIND_ATLAS_WATCH", "poll", 1);
            double cal_cold, tasks_cold, tick_cold;
            Spread cal_warm, tasks_warm, tick_idle, saved;
            {
                Running r(brain);
                auto t = Clock::now();
                r.get("/calendar");
                cal_cold = ms_since(t);
                cal_warm = measure(21, [&] { r.get("/calendar"); });
                // The save itself is outside the figure: only the answer that has to see it.
                std::vector<double> wall, cpu;
                for (int k = 0; k < 9; ++k) {
                    fs::path note = root / rels[5];
                    fs::path tmp = note.parent_path() / ".save.tmp";
                    std::ofstream(tmp, std::ios::binary)
                        << "- [ ] Save " << ++saves << " \xF0\x9F\x93\x85 2026-05-05\n";
                    fs::rename(tmp, note);
                    Spread one = measure(1, [&] { r.get("/calendar"); });
                    wall.push_back(one.median);
                    cpu.push_back(one.cpu);
                }
                std::sort(wall.begin(), wall.end());
                std::sort(cpu.begin(), cpu.end());
                saved = {wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2]};
            }
            {
                Running r(brain);
                auto t = Clock::now();
                r.get("/tasks");
                tasks_cold = ms_since(t);
                tasks_warm = measure(21, [&] { r.get("/tasks"); });
            }
            {
                fs::remove(lf::engine::data_dir() / "mind_atlas_notifications.json");
                Running r(brain);
                auto t = Clock::now();
                r.tick();
                tick_cold = ms_since(t);
                tick_idle = measure(201, [&] { r.tick(); });
            }
            const char* mode = notified ? "notifications" : "stat per note";
            std::printf("%-14s | %8.1f ms %8.1f ms | %8.1f ms %8.1f ms | %8.1f ms %8.3f ms | %9.1f ms\n", mode, cal_cold,
                        cal_warm.median, tasks_cold, tasks_warm.median, tick_cold, tick_idle.median, saved.median);
            std::printf("%-14s | %11s %8.1f ms | %11s %8.1f ms | %11s %8.3f ms | %9.1f ms\n", "  (slowest)", "",
                        cal_warm.worst, "", tasks_warm.worst, "", tick_idle.worst, saved.worst);
            std::printf("%-14s | %11s %8.1f ms | %11s %8.1f ms | %11s %8.3f ms | %9.1f ms\n", "  (CPU)", "",
                        cal_warm.cpu, "", tasks_warm.cpu, "", tick_idle.cpu, saved.cpu);
        }
        ::unsetenv("MIND_ATLAS_WATCH");
        fs::remove_all(root);
    }
    fs::remove_all(home);
    return 0;
}
