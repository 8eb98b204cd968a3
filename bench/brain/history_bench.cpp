// history_bench [--rounds R] [--saves N] [--parts put,start,save] [sizes...] (default 3 rounds,
// 60 saves, every part, 10000 notes; name 50000 to run that size too, which takes some minutes)
//
// The note-history store on generated vaults of prose-like notes (varied words, so they pack
// the way real notes do, not a repeated sentence):
//   put     the store on its own: every note put once (a new store), once more with one edit
//           each (a second version), once more unchanged (the common case of the watcher);
//           the store's size (objects and index) next to the notes' raw size, as bytes and as
//           blocks allocated on disk.
//   start   the real viewer (`LumenfoldEngine brain`): time from start to its first answer of
//           `/`, with history off (MIND_ATLAS_HISTORY=off), a fresh store and an existing one,
//           rounds interleaved; and when its start-up baseline finished.
//   save    POST /savenote of a 100 KB note, one at a time on a kept-alive connection, 250 ms
//           apart (a student's saves are seconds apart), with the store and without it, next to
//           the same bytes made durable by the bench itself (the floor of any save).
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.hpp"
#include "history/history_store.hpp"
#include "json.hpp"
#include "process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed time since t in fractional milliseconds, on the steady clock, so a change of the system
// clock during a run does not skew any figure.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Words of school notes with a skewed frequency, the way prose repeats its common words.
const char* kWords[] = {"the",         "of",           "and",        "a",           "to",          "in",
                        "is",          "that",         "cell",       "energy",      "light",       "water",
                        "cells",       "are",          "by",         "for",         "as",          "with",
                        "on",          "which",        "it",         "from",        "this",        "be",
                        "an",          "or",           "membrane",   "protein",     "glucose",     "mitochondria",
                        "chloroplast", "reaction",     "enzyme",     "carbon",      "dioxide",     "oxygen",
                        "atp",         "molecule",     "structure",  "function",    "division",    "mitosis",
                        "meiosis",     "chromosome",   "gene",       "dna",         "rna",         "nucleus",
                        "ribosome",    "transport",    "diffusion",  "osmosis",     "gradient",    "concentration",
                        "solution",    "acid",         "base",       "equilibrium", "temperature", "pressure",
                        "volume",      "gas",          "law",        "revolution",  "empire",      "treaty",
                        "war",         "king",         "parliament", "trade",       "colony",      "century",
                        "economy",     "industrial",   "factory",    "worker",      "reform",      "vote",
                        "election",    "constitution", "rights",     "freedom",     "citizen",     "government",
                        "power",       "state",        "nation",     "essay",       "thesis",      "evidence",
                        "argument",    "source",       "quote",      "analysis",    "theme",       "character",
                        "novel",       "poem",         "author",     "reader",      "chapter",     "scene",
                        "symbol",      "metaphor",     "question",   "answer",      "test",        "quiz",
                        "homework",    "review",       "exam",       "study",       "remember",    "important",
                        "because",     "therefore",    "however",    "also",        "example",     "definition",
                        "process",     "stage",        "phase",      "first",       "second",      "then",
                        "finally",     "during",       "after",      "before",      "between",     "through",
                        "into",        "each",         "every",      "many",        "most",        "some",
                        "more",        "less",         "than"};

// Text comes from one mt19937 seeded once, so the same seed and the same order of calls give the
// same vault byte for byte, which keeps figures comparable between runs.
class Prose {
public:
    explicit Prose(unsigned seed) : rng_(seed) {}
    // Builds one sentence of 6 to 19 words (6 plus rng % 14), the first word capitalised, with a
    // number under 2000 after about one word in 23, ending in ". " so sentences can be joined as
    // they are.
    std::string sentence() {
        std::string s;
        int n = 6 + static_cast<int>(rng_() % 14);
        for (int k = 0; k < n; ++k) {
            // Zipf-like: low indexes far more often.
            double u = std::uniform_real_distribution<double>(0, 1)(rng_);
            // u in [0,1) raised to 2.2 crowds the index toward zero: u = 0.5 gives 0.5^2.2 ≈ 0.22,
            // so half of all draws land in the first 22% of kWords.
            std::size_t i = static_cast<std::size_t>(std::pow(u, 2.2) * static_cast<double>(std::size(kWords)));
            // The min clamps to the last word should the product round up to the array's size.
            std::string w = kWords[std::min(i, std::size(kWords) - 1)];
            if (k == 0) w[0] = static_cast<char>(std::toupper(w[0]));
            if (k) s.push_back(' ');
            s += w;
            if (rng_() % 23 == 0) s += " " + std::to_string(rng_() % 2000);
        }
        return s + ". ";
    }
    // A note of about `bytes` bytes: front matter, a heading, paragraphs, a list of links.
    std::string note(int i, std::size_t bytes, int n) {
        // The front matter varies with i (tag unit i % 12, the created line from i % 9 and i %
        // 10), so notes differ from their first bytes on.
        std::string t = "---\ntags: [school, unit-" + std::to_string(i % 12) + "]\ncreated: 2026-0" +
                        std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "\n---\n# Note " +
                        std::to_string(i) + "\n\n";
        while (t.size() < bytes) {
            // About one paragraph in five gets a heading made from a sentence, and about one in
            // three is followed by a wiki link to a random note.
            if (rng_() % 5 == 0) t += "## " + sentence() + "\n\n";
            for (int k = 0; k < 3; ++k) t += sentence();
            t += "\n\n";
            if (rng_() % 3 == 0) t += "- [[Note " + std::to_string(rng_() % static_cast<unsigned>(n)) + "]]\n\n";
        }
        return t;
    }
    // Draws from the same engine as the text, so the sizes chosen in generate share its stream and
    // stay reproducible.
    unsigned next() { return static_cast<unsigned>(rng_()); }

private:
    std::mt19937 rng_;
};

// Spreads notes over six folders by i % 6: note 7 lands in the second folder as "02
// School/Chemistry/Note 7.md".
std::string note_rel(int i) {
    static const char* folders[] = {
        "02 School/Biology/Units", "02 School/Chemistry", "02 School/History/Resources", "01 Daily", "Life/Ideas",
        "03 English/Essays"};
    return std::string(folders[i % 6]) + "/Note " + std::to_string(i) + ".md";
}

// Path of the 100 KB note without its extension: generate adds ".md" to it, and save_figures sends
// it as it stands as the note's "p".
const char* const kBig = "02 School/Biology/Lecture transcript";

// rels and texts run in parallel, index k being the same note in both; raw_bytes sums the text
// lengths, raw_blocks the space allocated for them on disk.
struct Vault {
    std::vector<std::string> rels;
    std::vector<std::string> texts;
    std::uint64_t raw_bytes = 0, raw_blocks = 0;
};

// st_blocks counts 512-byte units whatever the file system's block size, so times 512 gives
// allocated bytes; a failed stat counts as 0.
std::uint64_t blocks_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

// Notes of 300 B to 4 KB (most near 1.5 KB) and one 100 KB transcript.
Vault generate(const fs::path& root, int n) {
    Vault v;
    Prose prose(42);
    fs::create_directories(root / ".obsidian");
    for (int i = 0; i < n; ++i) {
        // Two uniform draws of 0 to 1499 plus 300, and 1500 more for about one note in eight:
        // draws of 700 and 500 without the extra ask for a 1500-byte note.
        std::size_t size = 300 + prose.next() % 1500 + prose.next() % 1500 + (prose.next() % 8 == 0 ? 1500 : 0);
        v.rels.push_back(note_rel(i));
        v.texts.push_back(prose.note(i, size, n));
    }
    // The transcript is added after the n small notes, so it is always the last entry; main passes
    // v.texts.back() to save_figures as the 100 KB text.
    v.rels.push_back(std::string(kBig) + ".md");
    v.texts.push_back(prose.note(n, 100 * 1024, n));
    for (std::size_t k = 0; k < v.rels.size(); ++k) {
        fs::path file = root / v.rels[k];
        fs::create_directories(file.parent_path());
        // The temporary ofstream is closed at the end of this statement, so blocks_of below sees
        // the whole file.
        std::ofstream(file, std::ios::binary) << v.texts[k];
        v.raw_bytes += v.texts[k].size();
        v.raw_blocks += blocks_of(file);
    }
    return v;
}

struct Size {
    std::uint64_t bytes = 0, blocks = 0, files = 0;
};

// Walks dir recursively, summing regular files only; an iterator error ends the loop with the sums
// so far, and a missing folder gives all zeros.
Size size_of(const fs::path& dir) {
    Size s;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        s.bytes += it->file_size(ec);
        s.blocks += blocks_of(it->path());
        ++s.files;
    }
    return s;
}

// Three passes over one store: every note once, every note with one added line, then those same
// edited texts again, the unchanged case. The store lives in its own scope so it is destroyed
// before index.json is measured and the folder removed.
void put_figures(const fs::path& work, const Vault& v) {
    fs::path folder = work / "store";
    double first_ms, second_ms, same_ms, flush_ms;
    Size after_one, after_two, objects_one;
    {
        lf::atlas::History h(folder);
        auto t = Clock::now();
        for (std::size_t k = 0; k < v.rels.size(); ++k) h.put(v.rels[k], v.texts[k], "start", false);
        first_ms = ms_since(t);
        t = Clock::now();
        // flush is timed apart from the puts and called before the sizes are taken, so they
        // include whatever flush writes.
        h.flush();
        flush_ms = ms_since(t);
        after_one = size_of(folder);
        objects_one = size_of(folder / "objects");
        t = Clock::now();
        for (std::size_t k = 0; k < v.rels.size(); ++k)
            h.put(v.rels[k], v.texts[k] + "\nOne more line about the lesson.\n", "", false);
        second_ms = ms_since(t);
        t = Clock::now();
        // Identical texts to the previous pass, so this measures puts where nothing changed.
        for (std::size_t k = 0; k < v.rels.size(); ++k)
            h.put(v.rels[k], v.texts[k] + "\nOne more line about the lesson.\n", "", false);
        same_ms = ms_since(t);
        h.flush();
        after_two = size_of(folder);
    }
    // Rates are count over milliseconds times 1000: 10001 notes in 500 ms is 20002 notes/s; MB
    // here is 1e6 bytes.
    double n = static_cast<double>(v.rels.size());
    double mb = static_cast<double>(v.raw_bytes) / 1e6;
    std::printf("  put, new store:      %8.0f notes/s  %6.1f MB/s  (%.0f ms; index flush %.0f ms)\n",
                n / first_ms * 1000, mb / first_ms * 1000, first_ms, flush_ms);
    std::printf("  put, second version: %8.0f notes/s  %6.1f MB/s\n", n / second_ms * 1000, mb / second_ms * 1000);
    std::printf("  put, unchanged:      %8.0f notes/s\n", n / same_ms * 1000);
    std::printf("  raw notes:           %8.1f MB in files, %7.1f MB allocated\n", mb,
                static_cast<double>(v.raw_blocks) / 1e6);
    // Next to the texts it holds: the notes once, then the notes and their edited copies.
    auto ratio = [&](const Size& s, const char* what, int copies) {
        // copies scales the raw sizes: two versions are compared with twice the notes, since the
        // store holds each note and its edited copy; the few dozen bytes each edit adds are not
        // counted.
        double raw = static_cast<double>(v.raw_bytes) * copies, raw_blocks = static_cast<double>(v.raw_blocks) * copies;
        std::printf("  store, %-13s %8.1f MB in %llu files (%.1f%% of the texts), %7.1f MB allocated (%.1f%%)\n", what,
                    static_cast<double>(s.bytes) / 1e6, static_cast<unsigned long long>(s.files),
                    100.0 * static_cast<double>(s.bytes) / raw, static_cast<double>(s.blocks) / 1e6,
                    100.0 * static_cast<double>(s.blocks) / raw_blocks);
    };
    ratio(after_one, "one version:", 1);
    ratio(after_two, "two versions:", 2);
    {
        // The same texts as plain zlib streams at level 6, without the store's preset dictionary.
        std::uint64_t plain = 0;
        std::string buf;
        for (const std::string& t : v.texts) {
            // compressBound is the worst-case output size; compress2 then overwrites cap with the
            // actual compressed length, which is what gets summed.
            uLongf cap = compressBound(static_cast<uLong>(t.size()));
            buf.resize(cap);
            compress2(reinterpret_cast<Bytef*>(buf.data()), &cap, reinterpret_cast<const Bytef*>(t.data()),
                      static_cast<uLong>(t.size()), 6);
            plain += cap;
        }
        double raw = static_cast<double>(v.raw_bytes);
        std::printf("  objects, one version: %7.1f%% of the texts; as plain level-6 zlib: %.1f%%\n",
                    100.0 * static_cast<double>(objects_one.bytes) / raw, 100.0 * static_cast<double>(plain) / raw);
    }
    // The index is set against twice the raw bytes, the texts of both versions it covers.
    double index = static_cast<double>(fs::file_size(folder / "index.json"));
    std::printf("  of which the index:   %8.2f MB (%.1f%% of the texts)\n", index / 1e6,
                100.0 * index / (2.0 * static_cast<double>(v.raw_bytes)));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Binding to port 0 on loopback lets the kernel choose a free port; it is read back with
// getsockname and the socket closed, leaving the port for the engine to bind.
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

// Whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The values double as indexes 0, 1 and 2 into the first and base arrays of start_figures, so
// their order matters.
enum class Mode { off, fresh, existing };
const char* mode_name(Mode m) { return m == Mode::off ? "off" : m == Mode::fresh ? "fresh" : "existing"; }

class Engine {
public:
    // HOME, the config folder and LUMENFOLD_HOME all point under home, so each run keeps its own
    // settings, store and log; MIND_ATLAS_HISTORY is removed unless the mode is off, so a value
    // inherited from the shell cannot change a run.
    Engine(const fs::path& home, const fs::path& vault, Mode mode) : home_(home), port_(free_port()) {
        lf::Environment env = lf::current_environment();
        env["HOME"] = home.string();
        env["XDG_CONFIG_HOME"] = (home / ".config").string();
        env["LUMENFOLD_HOME"] = (home / "lf").string();
        env.erase("DISPLAY");
        env.erase("WAYLAND_DISPLAY");
        if (mode == Mode::off) env["MIND_ATLAS_HISTORY"] = "off";
        else env.erase("MIND_ATLAS_HISTORY");
        // The viewer writes its log into its data folder; this run's part starts at its address.
        log_ = home / "lf" / "engine-data" / "mind_atlas.log";
        // The clock starts just before the spawn, so the first-answer figure includes process
        // start-up.
        start_ = Clock::now();
        // The engine's output goes to home/engine.out; if spawning fails pid_ stays 0 and
        // first_page and quit return at once.
        auto pid = lf::spawn_detached({LF_ENGINE_PATH, "brain", vault.string(), "--no-open", "--port",
                                       std::to_string(port_), "--parent-pid", std::to_string(::getpid())},
                                      env, home / "engine.out");
        if (pid) pid_ = *pid;
        else std::fprintf(stderr, "could not start the engine: %s\n", pid.error().c_str());
    }
    ~Engine() { quit(); }

    // Milliseconds from start to the first whole answer of `/`, or -1.
    double first_page() {
        if (!pid_) return -1;
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(0, 200000);
        c.set_read_timeout(120, 0);
        for (int k = 0; k < 60000; ++k) {
            auto r = c.Get("/");
            if (r && r->status == 200 && r->body.size() > 1000) return ms_since(start_);
            if (!lf::process_alive(pid_)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }

    // Milliseconds from start to the baseline's closing log line, or -1.
    double baseline_done(std::chrono::seconds limit) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (log().find("Note history: ") != std::string::npos) return ms_since(start_);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    int port() const { return port_; }
    std::string log() const {
        std::string all = slurp(log_);
        // rfind takes the last start line for this port, so earlier runs logged into the same
        // home, as the existing mode's runs are, do not match.
        auto at = all.rfind("Live brain: http://127.0.0.1:" + std::to_string(port_) + "/");
        return at == std::string::npos ? std::string() : all.substr(at);
    }

    // Asks the engine to quit, waits up to 200 × 50 ms = 10 s, then sends SIGKILL; resetting pid_
    // makes a second call, as from the destructor, do nothing.
    void quit() {
        if (!pid_) return;
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(1, 0);
        c.Get("/quit", httplib::Headers{{"X-Mind-Atlas", "quit"}});
        for (int k = 0; k < 200 && lf::process_alive(pid_); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (lf::process_alive(pid_)) ::kill(static_cast<pid_t>(pid_), SIGKILL);
        pid_ = 0;
    }

private:
    fs::path home_, log_;
    int port_;
    long pid_ = 0;
    Clock::time_point start_;
};

// Takes a copy, so the caller's order is kept; with an even count it returns the upper middle
// value (4 values give index 2), and -1 when empty.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Index p × size, clamped to the last: with 60 values p 0.95 gives index 57 and p 1.0 gives 60,
// clamped to 59, the maximum.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The seed run fills home-existing, which every existing round reuses; if it fails, no round runs.
// Each round runs off, fresh and existing in turn, so a slow drift of the machine touches every
// mode alike.
void start_figures(const fs::path& work, const fs::path& vault, int rounds) {
    // The existing store is made by one whole run first.
    fs::path kept = work / "home-existing";
    fs::create_directories(kept);
    {
        Engine e(kept, vault, Mode::fresh);
        if (e.first_page() < 0 || e.baseline_done(std::chrono::seconds(600)) < 0) {
            std::fprintf(stderr, "the first run did not finish its baseline:\n%s\n", e.log().c_str());
            return;
        }
    }
    std::vector<double> first[3], base[3];
    for (int r = 0; r < rounds; ++r) {
        for (Mode m : {Mode::off, Mode::fresh, Mode::existing}) {
            fs::path home = m == Mode::existing ? kept : work / ("home-" + std::string(mode_name(m)));
            // The off and fresh homes are wiped each round, so a fresh run always starts without a
            // store.
            if (m != Mode::existing) {
                std::error_code ec;
                fs::remove_all(home, ec);
            }
            fs::create_directories(home);
            Engine e(home, vault, m);
            double t = e.first_page();
            // A run that never answered is left out, so the modes' medians may rest on different
            // counts.
            if (t < 0) {
                std::fprintf(stderr, "no answer (%s):\n%s\n", mode_name(m), e.log().c_str());
                continue;
            }
            first[static_cast<int>(m)].push_back(t);
            // Only modes with history have a baseline; a timed-out wait adds -1 to base.
            if (m != Mode::off) base[static_cast<int>(m)].push_back(e.baseline_done(std::chrono::seconds(600)));
        }
    }
    // Percentages are against the off median: off 800 ms and fresh 840 ms print +5.0%.
    double off = median(first[0]);
    std::printf("  first answer of /, median of %d:  off %.0f ms", rounds, off);
    for (Mode m : {Mode::fresh, Mode::existing}) {
        double t = median(first[static_cast<int>(m)]);
        std::printf(" | %s %.0f ms (%+.1f%%, baseline done at %.0f ms)", mode_name(m), t, 100.0 * (t - off) / off,
                    median(base[static_cast<int>(m)]));
    }
    std::printf("\n");
    for (Mode m : {Mode::off, Mode::fresh, Mode::existing}) {
        std::printf("    %-8s", mode_name(m));
        for (double t : first[static_cast<int>(m)]) std::printf(" %7.0f", t);
        std::printf("\n");
    }
}

// Times the floor first, then the engine with history on (home-existing, kept from the start part
// if it ran) and off, each save 250 ms after the last.
void save_figures(const fs::path& work, const fs::path& vault, const std::string& big, int saves) {
    {
        // The floor of any save: the same bytes written through a flushed sibling and a rename.
        fs::path file = work / "floor.md";
        std::vector<double> ms;
        for (int k = 0; k < saves; ++k) {
            auto t = Clock::now();
            // The text changes with k, so each write replaces different bytes; the first failure
            // ends the series.
            if (!lf::durable_replace(file, big + std::to_string(k), true)) break;
            ms.push_back(ms_since(t));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        std::printf("  a 100 KB file made durable (the floor):  p50 %6.1f ms  p95 %6.1f ms  max %6.1f ms\n",
                    percentile(ms, 0.5), percentile(ms, 0.95), percentile(ms, 1.0));
    }
    // If the start part did not run, home-existing is new here and this run builds its store from
    // scratch, hence the wait for the baseline and the sync before timing.
    for (Mode m : {Mode::existing, Mode::off}) {
        fs::path home = work / (m == Mode::off ? "home-off" : "home-existing");
        fs::create_directories(home);
        Engine e(home, vault, m);
        if (e.first_page() < 0) continue;
        if (m != Mode::off) e.baseline_done(std::chrono::seconds(600));
        // A first run's baseline has just written a store of the whole vault; its write-back is a
        // one-off, not the cost of a save, so it is done before the saves are timed.
        ::sync();
        httplib::Client c("127.0.0.1", e.port());
        c.set_keep_alive(true);
        c.set_read_timeout(30, 0);
        std::vector<double> ms;
        int failed = 0;
        for (int k = 0; k < saves; ++k) {
            // A new text each time: a new object in the store and a whole file written.
            std::string text = big + "\nEdited " + std::to_string(k) + " times.\n";
            std::string body = lf::json{{"p", kBig}, {"text", text}}.dump();
            auto t = Clock::now();
            auto r = c.Post("/savenote", body, "application/json");
            double took = ms_since(t);
            // A failed save is counted but not timed, and the next one follows without the 250 ms
            // pause.
            if (!r || r->status != 200) {
                ++failed;
                continue;
            }
            ms.push_back(took);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        std::printf("  save of a %zu KB note, history %-8s p50 %6.1f ms  p95 %6.1f ms  max %6.1f ms  (%zu saves%s)\n",
                    big.size() / 1024, m == Mode::off ? "off:" : "on:", percentile(ms, 0.5), percentile(ms, 0.95),
                    percentile(ms, 1.0), ms.size(), failed ? ", some failed" : "");
    }
}

}  // namespace

// Flags take the next argument; any other argument must be a positive size, else the usage line is
// printed and 64 returned; rounds and saves are raised to at least 1.
int main(int argc, char** argv) {
    std::vector<int> sizes;
    int rounds = 3, saves = 60;
    std::string parts = "put,start,save";
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--parts" && k + 1 < argc) parts = argv[++k];
        else if (a == "--rounds" && k + 1 < argc) rounds = std::max(1, std::atoi(argv[++k]));
        else if (a == "--saves" && k + 1 < argc) saves = std::max(1, std::atoi(argv[++k]));
        else if (std::atoi(argv[k]) > 0) sizes.push_back(std::atoi(argv[k]));
        else {
            std::fprintf(stderr, "usage: history_bench [--rounds R] [--saves N] [--parts put,start,save] [sizes...]\n");
            return 64;
        }
    }
    if (sizes.empty()) sizes = {10000};
    for (int n : sizes) {
        fs::path work =
            fs::temp_directory_path() / ("history-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        fs::path vault = work / "vault";
        Vault v = generate(vault, n);
        std::printf("%d notes (+ one of 100 KB):\n", n);
        std::fflush(stdout);
        // Wrapping both strings in commas matches whole names only: ",put,save," contains ",save,"
        // but a part named "sav" would find nothing.
        auto part = [&](const char* name) {
            return ("," + parts + ",").find("," + std::string(name) + ",") != std::string::npos;
        };
        if (part("put")) put_figures(work, v);
        std::fflush(stdout);
        if (part("start")) start_figures(work, vault, rounds);
        std::fflush(stdout);
        if (part("save")) save_figures(work, vault, v.texts.back(), saves);
        std::fflush(stdout);
        std::error_code ec;
        // The error_code form keeps a failed cleanup from throwing, so the next size still runs.
        fs::remove_all(work, ec);
    }
    return 0;
}
