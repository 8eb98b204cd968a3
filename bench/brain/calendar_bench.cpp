// calendar_bench [sizes...] (default 10000)
//
// For each size: a generated vault (the viewer benchmarks' notes, with due-dated task lines in
// every tenth note, open tasks in every seventh and a calendar note per class) and the
// calendar model over it: the first /calendar, /tasks and feed of a new model (cold: every
// note read), then the same again (warm: nothing changed, nothing read), and after one note
// was edited; "cal text" is the whole JSON answer of /calendar, kept until something changes.
// Both ways the model learns what changed: change notifications ("notified") and a `stat` of
// every note ("stat"). Medians of 9 rounds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "brain.hpp"
#include "calendar/reminders.hpp"
#include "vault_gen.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lf::atlas::calendar::Model;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

template <class F>
double median_ms(int rounds, F&& f) {
    std::vector<double> v;
    for (int k = 0; k < rounds; ++k) {
        auto t = Clock::now();
        f();
        v.push_back(ms_since(t));
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
            f << "- **2026-03-" << (d < 10 ? "0" : "") << d << "** 11:59 PM · due · Quiz " << d << "\n";
    }
    std::ofstream r(root / "00 Inbox/Reminders.md", std::ios::binary);
    r << "# Reminders\n\n";
    for (int k = 0; k < 200; ++k) r << "- [ ] Reminder " << k << " 📅 2026-04-" << (10 + k % 18) << " ⏰ 08:30\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int k = 1; k < argc; ++k) sizes.push_back(std::atoi(argv[k]));
    if (sizes.empty()) sizes = {10000};
    std::printf("%-9s %8s %8s %8s | %10s %10s %10s %10s | %10s %10s | %10s %10s\n", "", "notes", "items", "tasks",
                "cal cold", "cal warm", "cal text", "cal 1 edit", "tasks cold", "tasks warm", "ics cold", "ics warm");
    for (int n : sizes) {
        fs::path root =
            fs::temp_directory_path() / ("lf-calendar-bench-" + std::to_string(n) + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        auto rels = lf::bench::generate(root, n);
        add_dates(root, rels);
        lf::atlas::Brain brain(root);
        brain.full_scan();

        for (bool notified : {true, false}) {
            auto make = [&] {
                auto m = std::make_unique<Model>(brain);
                m->watch_changes = notified;
                return m;
            };
            std::size_t items = 0, tasks = 0;
            auto t = Clock::now();
            items = make()->calendar_json().size();
            double cal_cold = ms_since(t);
            auto m = make();
            (void)m->calendar_json();
            double cal_warm = median_ms(9, [&] { items = m->calendar_json().size(); });
            double cal_text = median_ms(9, [&] { (void)m->calendar_answer(); });
            double cal_edit = median_ms(9, [&] {
                std::ofstream(root / rels[5], std::ios::app | std::ios::binary) << "- [ ] more 📅 2026-05-05\n";
                (void)m->calendar_json();
            });

            t = Clock::now();
            tasks = make()->tasks().size();
            double tasks_cold = ms_since(t);
            double tasks_warm = median_ms(9, [&] { tasks = m->tasks().size(); });

            t = Clock::now();
            (void)make()->ics();
            double ics_cold = ms_since(t);
            double ics_warm = median_ms(9, [&] { (void)m->ics(); });
            std::printf("%-9s %8d %8zu %8zu | %8.1fms %8.2fms %8.2fms %8.1fms | %8.1fms %8.2fms | %8.1fms %8.1fms\n",
                        notified ? "notified" : "stat", n, items, tasks, cal_cold, cal_warm, cal_text, cal_edit,
                        tasks_cold, tasks_warm, ics_cold, ics_warm);
        }
        fs::remove_all(root);
    }
    return 0;
}
