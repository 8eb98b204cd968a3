/*
 * Helpers for end-to-end tests that run the engine binary as a child process against a FakeCanvas
 * site. Fixture folders are copied with their date tokens expanded from one fixed instant, so the
 * served site, the expected trees and the engine's own dates all agree. CanvasRun::start must be
 * called first: it builds the site, starts the server, creates the folders and writes the config.
 * sync then runs the engine in a sealed-off environment. vault_files and expected_files each turn
 * a tree into a map from relative path to bytes, and expect_same_tree compares the two maps.
 */
#pragma once
// Runs of `LumenfoldEngine canvas` against the fake Canvas site, with a fixture whose dates
// are written relative to today ("{iso:-3}", "{date:+40}", "{month:+3}").
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <regex>

#include "fake_canvas.hpp"
#include "json.hpp"
#include "process.hpp"
#include "test_support.hpp"

namespace lf::test {

// The fixture's date tokens, computed from one instant so every file agrees. The engine runs
// with TZ=UTC, so its local dates are these UTC dates.
inline std::string expand_dates(std::string text, std::time_t now) {
    // A token is a kind plus a signed offset in days; for example "{date:+40}" becomes the day
    // forty days after now, in %Y-%m-%d form.
    static const std::regex token(R"(\{(iso|date|month):([+-]?\d+)\})");
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), token);
    // last marks the end of the previous match, so the text between two tokens is copied through
    // unchanged.
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        out += text.substr(last, static_cast<std::size_t>(m.position()) - last);
        // The offset is always whole days of 86400 seconds, read in UTC. So "{month:+3}" is the
        // month of the day three days ahead, not three months ahead.
        std::time_t t = now + std::stol(m[2].str()) * 86400;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        const std::string kind = m[1].str();
        // Only these three kinds can match the regex, so the final branch handles "month" and
        // gives year-month.
        std::strftime(buf, sizeof buf,
                      kind == "iso"    ? "%Y-%m-%dT%H:%M:%SZ"
                      : kind == "date" ? "%Y-%m-%d"
                                       : "%Y-%m",
                      &tm);
        out += buf;
        last = static_cast<std::size_t>(m.position() + m.length());
    }
    // Whatever follows the last token, or the whole text when there is no token, is appended as it
    // is.
    return out + text.substr(last);
}

// Copies a fixture folder, expanding the date tokens in every text file.
inline void copy_fixture(const fs::path& from, const fs::path& to, std::time_t now) {
    for (auto& e : fs::recursive_directory_iterator(from)) {
        const fs::path rel = fs::relative(e.path(), from);
        if (e.is_directory()) {
            fs::create_directories(to / rel);
            continue;
        }
        std::string bytes = read_file(e.path());
        const auto ext = e.path().extension();
        // Only .json and .md files are expanded; every other file is copied byte for byte.
        if (ext == ".json" || ext == ".md") bytes = expand_dates(bytes, now);
        write_file(to / rel, bytes);
    }
}

// Each test gets a fresh temp dir holding a home, an engine data folder inside it, a vault and the
// served site.
class CanvasRun : public ::testing::Test {
protected:
    TempDir dir;
    fs::path home = dir / "home";
    fs::path lumenfold = dir / "home/lumenfold";
    fs::path data = dir / "home/lumenfold/engine-data";
    fs::path vault = dir / "Vault";
    fs::path site = dir / "site";
    // Taken once, when the fixture is built, so every expansion in a test uses the same instant
    // even if the run crosses midnight.
    std::time_t now = std::time(nullptr);
    std::unique_ptr<FakeCanvas> canvas;

    static fs::path fixtures() { return build_setting("LF_FIXTURES", LF_TEST_FIXTURES) / "canvas_course"; }
    static fs::path engine() { return build_setting("LF_BUILD_DIR", LF_TEST_BUILD_DIR) / "LumenfoldEngine"; }
    // The environment's value, else the one this test was built with.
    static fs::path build_setting(const char* name, const char* built) {
        const char* v = std::getenv(name);
        // An empty environment value counts as unset and falls back to the value compiled in.
        return fs::path(v && *v ? v : built);
    }

    // The defaults turn off the daily note, the weekly review and the tasks note, so the vault
    // holds only course output unless a test turns them on.
    void start(const std::string& fixture, json settings = json::object()) {
        copy_fixture(fixtures() / fixture / "site", site, now);
        canvas = std::make_unique<FakeCanvas>(site);
        fs::create_directories(vault);
        fs::create_directories(data);
        json cfg = {{"canvas_url", canvas->base()}, {"token", "fake-token-123"}, {"vault", vault.string()},
                    {"term_folder", "School"},      {"daily_note", false},       {"weekly_review", false},
                    {"tasks_note", false}};
        // Each override replaces a whole top-level key; nested objects are not merged.
        for (auto& [k, v] : settings.items()) cfg[k] = v;
        write_file(data / "canvas_config.json", cfg.dump(2));
    }

    struct Outcome {
        int status = -1;
        std::string out;
    };

    Outcome sync(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {engine().string(), "canvas"};
        argv.insert(argv.end(), options.begin(), options.end());
        RunOptions run;
        // The environment is replaced, not extended. HOME and the config folders point into the
        // temp dir, the Google endpoints point at the fake server, and TZ=UTC matches the UTC
        // dates made by expand_dates.
        run.env = Environment{{"HOME", home.string()},
                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                              {"LUMENFOLD_HOME", lumenfold.string()},
                              {"LUMENFOLD_GOOGLE_BASE", canvas->base()},
                              {"LUMENFOLD_GOOGLE_SIGNIN", canvas->base() + "/signin"},
                              {"TZ", "UTC"},
                              {"PATH", "/usr/bin:/bin"}};
        run.timeout = std::chrono::seconds(120);
        auto r = run_process(argv, run);
        // If the process cannot be run, the test is marked failed and an Outcome with status -1
        // and no output is returned.
        if (!r) ADD_FAILURE() << r.error();
        // stdout and stderr are joined so one string can be checked for any message.
        return r ? Outcome{r->exit_code, r->out + r->err} : Outcome{};
    }

    // The vault's files with their bytes, the sync log's run times made comparable.
    std::map<std::string, std::string> vault_files() const {
        std::map<std::string, std::string> files;
        static const std::regex stamp(R"(## \d{4}-\d{2}-\d{2} \d{2}:\d{2})");
        for (auto& e : fs::recursive_directory_iterator(vault)) {
            if (!e.is_regular_file()) continue;
            std::string bytes = read_file(e.path());
            const std::string rel = fs::relative(e.path(), vault).generic_string();
            // Sync log headings carry the run's wall-clock minute, so in that one file they are
            // all rewritten to "## {now}" before comparing.
            if (rel == "00 Inbox/Canvas Sync Log.md") bytes = std::regex_replace(bytes, stamp, "## {now}");
            files[rel] = bytes;
        }
        return files;
    }

    // The expected tree of a fixture, with its tokens and {base} filled in.
    std::map<std::string, std::string> expected_files(const std::string& fixture, const std::string& tree) const {
        std::map<std::string, std::string> files;
        const fs::path root = fixtures() / fixture / tree;
        for (auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            std::string bytes = read_file(e.path());
            // Expected .md files get both the date tokens and {base}; file paths are expanded too,
            // so notes named by date match.
            if (e.path().extension() == ".md") bytes = replace_base(expand_dates(bytes, now));
            std::string rel = expand_dates(fs::relative(e.path(), root).generic_string(), now);
            files[rel] = bytes;
        }
        return files;
    }

    std::string replace_base(std::string s) const {
        const std::string from = "{base}", to = canvas->base();
        // Each search resumes after the text just inserted, so a base URL that contains "{base}"
        // is not expanded again.
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
        return s;
    }
};

// Compares two trees file by file, naming each difference.
inline void expect_same_tree(const std::map<std::string, std::string>& actual,
                             const std::map<std::string, std::string>& expected) {
    // Missing and differing files are reported first, then any extra file in the vault together
    // with its contents.
    for (const auto& [path, bytes] : expected) {
        auto it = actual.find(path);
        if (it == actual.end()) {
            ADD_FAILURE() << "missing: " << path;
            continue;
        }
        EXPECT_EQ(it->second, bytes) << "differs: " << path;
    }
    for (const auto& [path, bytes] : actual)
        if (!expected.count(path)) ADD_FAILURE() << "unexpected: " << path << "\n" << bytes;
}

}  // namespace lf::test
