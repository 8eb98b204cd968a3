// HTML to Markdown on a generated Canvas page (about 200 KB: headings, lists, links, tables,
// entities, a script), against a baseline that only walks the same bytes once; deeply nested
// lists; and the note
// index over a generated vault of 2,000 notes, against a baseline that only reads the same
// files' first 16 KB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "html_to_md.hpp"
#include "sync.hpp"

namespace fs = std::filesystem;
using namespace lf::canvas;

namespace {

// Repeats one block of headings, links, a nested list and a table until the text reaches target.
// The result can overshoot target by up to one block. Every tenth block adds a script holding
// tag-like text and an HTML comment.
std::string make_page(std::size_t target) {
    std::string html;
    int i = 0;
    while (html.size() < target) {
        ++i;
        html += "<h2>Unit " + std::to_string(i) + " &ndash; Cells &amp; Tissues</h2>";
        html += "<p>Read <a href=\"/courses/1/pages/p" + std::to_string(i) + "\">chapter " + std::to_string(i) +
                "</a> and <strong>take notes</strong>&nbsp;before class. <em>Due Friday.</em></p>";
        html +=
            "<ul><li>Vocabulary<ul><li>mitosis</li><li>meiosis</li></ul></li><li>Diagram <img alt=\"cell\"></li></ul>";
        html +=
            "<table><tr><th>Day</th><th>Topic</th></tr><tr><td>Mon</td><td>Intro | review</td></tr>"
            "<tr><td>Tue</td><td>Lab</td></tr></table>";
        if (i % 10 == 0) html += "<script>var x = '<p>not text</p>';</script><!-- editor note -->";
    }
    return html;
}

// The page is built once, outside the timed loop. Throughput counts the input bytes of every
// iteration.
void BM_HtmlToMd(benchmark::State& state) {
    std::string html = make_page(200 * 1024);
    for (auto _ : state) {
        auto md = html_to_md(html, "https://school.example.edu");
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_HtmlToMd)->Unit(benchmark::kMillisecond);

// Touches each byte once, counting '<'. This gives a floor for any converter that reads the whole
// page.
void BM_HtmlBaselineScan(benchmark::State& state) {
    std::string html = make_page(200 * 1024);
    for (auto _ : state) {
        std::size_t tags = 0;
        for (char c : html) tags += c == '<';
        benchmark::DoNotOptimize(tags);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_HtmlBaselineScan)->Unit(benchmark::kMillisecond);

// Lists nested 10,000 and 100,000 deep: time per input byte and the Markdown's size against the
// HTML's (both must stay flat as the depth grows).
void BM_HtmlDeepLists(benchmark::State& state) {
    std::string html;
    // Writes range(0) copies of "<ul><li>x" and never closes them. At 10,000 levels this makes
    // 90,000 bytes.
    for (int64_t i = 0; i < state.range(0); ++i) html += "<ul><li>x";
    std::size_t out = 0;
    for (auto _ : state) {
        auto md = html_to_md(html, "https://school.example.edu");
        out = md.text.size();
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    // Uses the output size of the last iteration. A ratio that grows with the depth would mean the
    // Markdown grows faster than the HTML.
    state.counters["out_per_in_byte"] = static_cast<double>(out) / static_cast<double>(html.size());
}
BENCHMARK(BM_HtmlDeepLists)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Spreads 2,000 notes over eight course folders. Each note has front matter, a distinct canvas_key
// of the form page:1:<i>, and a 6,000-byte body.
struct Vault {
    fs::path root = fs::temp_directory_path() / ("lf-bench-vault-" + std::to_string(::getpid()));
    fs::path data = root / "data";
    int notes = 2000;
    Vault() {
        for (int i = 0; i < notes; ++i) {
            fs::path dir = root / "Vault" / "School" / ("Course " + std::to_string(i % 8)) / "Canvas Pages";
            fs::create_directories(dir);
            std::ofstream f(dir / ("Note " + std::to_string(i) + ".md"));
            f << fm({{"type", "canvas-page"}, {"class", "Course"}, {"canvas_url", "https://c/p/" + std::to_string(i)}})
              << "\ncanvas_key: \"page:1:" << i << "\"\n---\n# Note " << i << "\n\n"
              << std::string(6000, 'x') << "\n";
        }
        fs::create_directories(data);
    }
    ~Vault() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// A function-local static, so the vault is built on first use by either index benchmark. It is
// shared by both and removed at program exit by the destructor.
Vault& vault() {
    static Vault v;
    return v;
}

void BM_BuildIndex(benchmark::State& state) {
    Vault& v = vault();
    lf::json cfg = {
        {"canvas_url", "https://c"}, {"token", "t"}, {"vault", (v.root / "Vault").string()}, {"term_folder", "School"}};
    // The sync is built once. Each iteration rebuilds the index over the same files.
    Sync s(read_settings(cfg), v.data);
    for (auto _ : state) {
        s.build_index();
        benchmark::DoNotOptimize(s.index->key.size());
    }
    state.counters["notes"] = v.notes;
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

void BM_IndexBaselineRead(benchmark::State& state) {
    Vault& v = vault();
    // Reads up to 16,000 bytes per file. The generated notes are a little over 6,000 bytes, so
    // each file is read whole.
    std::string buf(16000, '\0');
    for (auto _ : state) {
        std::size_t total = 0;
        for (auto& e : fs::recursive_directory_iterator(v.root / "Vault" / "School")) {
            if (e.path().extension() != ".md") continue;
            std::FILE* f = std::fopen(e.path().c_str(), "rb");
            total += std::fread(buf.data(), 1, buf.size(), f);
            std::fclose(f);
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["notes"] = v.notes;
}
BENCHMARK(BM_IndexBaselineRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
