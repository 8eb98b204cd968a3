// Search, note health and similar notes on a generated vault, cold (an empty text cache, the
// files in the system's cache) and warm (cached texts), next to `rg -c -F -i` over the same
// files in the same run: the floor for reading and matching them.
//
//   search_bench [notes...]      (default 10000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "brain.hpp"
#include "process.hpp"
#include "search/note_services.hpp"
#include "vault_gen.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Notes of varied prose: words drawn Zipf-like from a made-up vocabulary, so that search,
// duplicate detection and similar notes meet realistic word frequencies. Every 400th note
// is a near copy of the one before, for the duplicate finder.
std::vector<std::string> make_vault(const fs::path& root, int n) {
    std::mt19937 rng(7);
    std::vector<std::string> vocab;
    const char* syll[] = {"ka", "lo", "mi", "ne", "ru", "ta", "shi", "po", "vel", "dra", "ion", "gen", "phy", "cel"};
    for (int k = 0; k < 20000; ++k) {
        std::string w;
        int parts = 2 + static_cast<int>(rng() % 3);
        for (int p = 0; p < parts; ++p) w += syll[rng() % 14];
        vocab.push_back(w);
    }
    std::vector<double> weights(vocab.size());
    // Flattened at the top, like prose where a few dozen words are in a third of the notes.
    for (std::size_t k = 0; k < weights.size(); ++k) weights[k] = 1.0 / double(k + 100);
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    std::vector<std::string> rels;
    fs::create_directories(root / ".obsidian");
    std::string prev;
    for (int i = 0; i < n; ++i) {
        std::string rel = lf::bench::note_path(i);
        fs::create_directories((root / rel).parent_path());
        std::string text;
        if (i % 400 == 1 && !prev.empty()) {
            text = prev + "\nOne more line.\n";
        } else {
            text = "---\ntype: " + std::string(i % 5 == 0 ? "unit-note" : "note") + "\n---\n# Note " +
                   std::to_string(i) + "\n\n";
            for (int w = 0; w < 220; ++w) {
                text += vocab[static_cast<std::size_t>(zipf(rng))];
                text += (w % 17 == 16) ? ".\n" : " ";
            }
            if (i % 50 == 0) text += "\nThe chloroplast holds the pigment.\n";
            for (int l = 0; l < 5; ++l) text += "- [[Note " + std::to_string(rng() % static_cast<unsigned>(n)) + "]]\n";
        }
        prev = text;
        std::ofstream(root / rel, std::ios::binary) << text;
        rels.push_back(rel);
    }
    return rels;
}

double rg_ms(const fs::path& root, const std::string& query) {
    lf::RunOptions o;
    o.timeout = std::chrono::seconds(120);
    auto t = Clock::now();
    auto r = lf::run_process({"rg", "-c", "-F", "-i", "--", query, root.string()}, o);
    double ms = ms_since(t);
    return r && r.value().exit_code == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int k = 1; k < argc; ++k) sizes.push_back(std::stoi(argv[k]));
    if (sizes.empty()) sizes = {10000};
    const std::string query = "chloroplast";
    std::printf("%7s | %8s %8s | %8s %8s %6s | %8s %8s | %8s %8s\n", "notes", "rg ms", "", "search", "warm", "x rg",
                "health", "warm", "similar", "warm");
    std::printf("%7s | %8s %8s | %8s %8s %6s | %8s %8s | %8s %8s\n", "", "", "", "cold ms", "ms", "", "cold ms", "ms",
                "cold ms", "ms");
    for (int n : sizes) {
        fs::path root = fs::temp_directory_path() / ("lf-search-bench-" + std::to_string(n));
        fs::remove_all(root);
        auto rels = make_vault(root, n);
        lf::atlas::Brain brain(root);
        brain.full_scan();
        const std::string target = rels[rels.size() / 2].substr(0, rels[rels.size() / 2].size() - 3);

        // rg, five runs: the floor for reading and matching the same files.
        std::vector<double> rg;
        for (int k = 0; k < 6; ++k) rg.push_back(rg_ms(root, query));
        rg.erase(rg.begin());  // the first run fills the system's cache
        double floor = median(rg);

        auto timed = [](auto&& f) {
            auto t = Clock::now();
            f();
            return ms_since(t);
        };
        std::size_t hits = 0, dupes = 0, similar = 0;
        double search_cold, health_cold, similar_cold;
        {
            lf::atlas::search::NoteServices s;
            search_cold = timed([&] { hits = s.search(brain, query).size(); });
        }
        {
            lf::atlas::search::NoteServices s;
            health_cold = timed([&] { dupes = s.health(brain, 0).dupes.size(); });
        }
        {
            lf::atlas::search::NoteServices s;
            similar_cold = timed([&] { similar = s.similar(brain, target).size(); });
        }
        lf::atlas::search::NoteServices s;
        s.search(brain, query);
        s.health(brain, 0);
        s.similar(brain, target);
        std::vector<double> sw, hw, mw;
        for (int k = 0; k < 5; ++k) {
            sw.push_back(timed([&] { s.search(brain, query); }));
            hw.push_back(timed([&] { s.health(brain, 0); }));
            mw.push_back(timed([&] { s.similar(brain, target); }));
        }
        double search_warm = median(sw);
        std::printf("%7d | %8.1f %8s | %8.1f %8.1f %6.2f | %8.1f %8.1f | %8.1f %8.1f\n", n, floor, "", search_cold,
                    search_warm, search_warm / floor, health_cold, median(hw), similar_cold, median(mw));
        std::printf("        (%zu search hits, %zu duplicate pairs, %zu similar notes)\n", hits, dupes, similar);
        if (!std::getenv("LF_KEEP_BENCH_VAULT")) fs::remove_all(root);
    }
}
