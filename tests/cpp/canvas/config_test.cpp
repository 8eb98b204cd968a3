// canvas_config.json: defaults, merging, the checks before a run, and options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "canvas_test_support.hpp"
#include "config.hpp"
#include "run_control.hpp"
#include "sync_error.hpp"

namespace lf::canvas {
namespace {

namespace fs = std::filesystem;
using lf::test::read_file;
using lf::test::write_file;

// Only the permission bits are returned, so callers compare directly against values like 0600. If
// stat fails, the test is marked failed, and the zero-initialised struct makes the result 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

// Returns the SyncError message from load_config, or an empty string when loading succeeds. Any
// other exception type escapes and fails the calling test.
std::string problem_of(const fs::path& data) {
    try {
        load_config(data);
    } catch (const SyncError& e) {
        return e.what();
    }
    return "";
}

// A first load from an empty data folder does two things: it reports kNotSetUp, and it writes the
// complete default file. The test then checks that file's permissions, its key order, one default
// value, and its pretty-printed layout.
TEST(Config, FirstStartWritesEveryDefaultPrivately) {
    SyncFolders f;
    EXPECT_EQ(problem_of(f.data), kNotSetUp);
    fs::path file = f.data / "canvas_config.json";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(mode_of(file), 0600u);
    json written = json::parse(read_file(file));
    // The expected list is not alphabetical, so this comparison only holds if the json type keeps
    // keys in the order they were written.
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expected = {"canvas_url",
                                               "token",
                                               "vault",
                                               "term_folder",
                                               "download_files",
                                               "max_file_mb",
                                               "fetch_google_docs",
                                               "calendar_days_back",
                                               "calendar_days_ahead",
                                               "daily_note",
                                               "daily_folder",
                                               "weekly_review",
                                               "weekly_folder",
                                               "tasks_note",
                                               "auto_link_concepts",
                                               "match_study_units",
                                               "ideas_folder",
                                               "keep_history",
                                               "unit_match_threshold",
                                               "unit_patterns",
                                               "teacher_units",
                                               "unit_rules",
                                               "unit_skip",
                                               "ntfy_topic",
                                               "ntfy_url",
                                               "notify_new_items",
                                               "notify_due_tomorrow",
                                               "quiet_hours",
                                               "max_files_per_run",
                                               "summarize",
                                               "max_summaries_per_run",
                                               "skip_images",
                                               "skip_folders",
                                               "skip_courses",
                                               "course_map"};
    EXPECT_EQ(keys, expected);
    // The default is a single pattern string whose alternatives are split by bars; the doubled
    // backslash in the C++ literal is one backslash in the JSON value.
    EXPECT_EQ(written["unit_skip"],
              "Assessment Plan|Syllabus|\\bHome\\b|Front Page|Procedures|Calendar|List of Units|Unit List|"
              "Teacher Information|Registration|Scope & Sequence");
    // These 20 characters are the opening brace, a newline, two spaces of indent, and canvas_url
    // with an empty value. That proves canvas_url is written first with two-space indentation.
    EXPECT_EQ(read_file(file).substr(0, 20), "{\n  \"canvas_url\": \"\"");

    // Filling in the three settings is enough for the next start.
    written["canvas_url"] = "https://school.example.edu";
    written["token"] = "abc";
    written["vault"] = f.vault.string();
    // Only the three required keys are changed; every other default written on first start stays
    // in the file.
    write_file(file, written.dump(2));
    // The load now passes the checks, and the fields that were not touched read back as defaults,
    // such as "School" and the quiet hours 22 to 7.
    Settings cfg = load_config(f.data);
    EXPECT_EQ(cfg.term_folder, "School");
    EXPECT_EQ(cfg.quiet_hours, json::array({22, 7}));
}

// effective_config lays the user's values over the defaults. Scalars and objects from the user win
// outright, and keys the user leaves out (ntfy_url) take their default.
TEST(Config, MergeRules) {
    json cfg = effective_config(json::parse(R"({
        "skip_folders": [],
        "skip_courses": ["Homeroom", "homeroom", "Homeroom"],
        "course_map": {"bio": "Biology"},
        "unit_rules": {"Bio": [["Cell", [1]]]},
        "max_file_mb": 5, "download_files": false, "my_own_key": 1})"));
    // An empty skip_folders list does not clear the built-in folders; the three defaults remain.
    EXPECT_EQ(cfg["skip_folders"], json::parse(R"(["course_image", "icon maker", "canvas page graphics"])"));
    // Only exact duplicates are dropped: the second "Homeroom" goes, but "homeroom" differs in
    // case and stays.
    EXPECT_EQ(cfg["skip_courses"], json::parse(R"(["Homeroom", "homeroom"])"));
    EXPECT_EQ(cfg["course_map"], json::parse(R"({"bio": "Biology"})"));
    EXPECT_EQ(cfg["unit_rules"]["Bio"], json::parse(R"([["Cell", [1]]])"));
    EXPECT_EQ(cfg["max_file_mb"], 5);
    EXPECT_EQ(cfg["download_files"], false);
    EXPECT_EQ(cfg["ntfy_url"], "https://ntfy.sh");

    json more = effective_config(json::parse(R"({"skip_folders": ["x", "icon maker"]})"));
    // User folders are appended after the defaults, and "icon maker" is not repeated because it is
    // already present.
    EXPECT_EQ(more["skip_folders"], json::parse(R"(["course_image", "icon maker", "canvas page graphics", "x"])"));
}

TEST(Config, ChecksBeforeARun) {
    struct Case {
        std::string url, token;
        bool vault;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"https://school.instructure.example", "t", true, true},
        {"http://127.0.0.1:8080", "t", true, true},
        {"http://localhost/", "t", true, true},
        {"http://[::1]:3000", "t", true, true},
        {"http://school.example.edu", "t", true, false},  // the token would travel unencrypted
        {"school.example.edu", "t", true, false},
        {"ftp://school.example.edu", "t", true, false},
        {"https://school.example.edu", "", true, false},
        {"https://school.example.edu", "t", false, false},
    };
    for (const auto& c : cases) {
        SyncFolders f;
        // A case with vault set to false writes an empty vault path.
        json file = {{"canvas_url", c.url}, {"token", c.token}, {"vault", c.vault ? f.vault.string() : ""}};
        write_file(f.data / "canvas_config.json", file.dump());
        EXPECT_EQ(problem_of(f.data), c.ok ? "" : kNotSetUp) << c.url << " token=" << c.token;
    }
}

// A vault path that was never created produces a message naming that path, not the generic
// kNotSetUp.
TEST(Config, MissingVaultFolder) {
    SyncFolders f;
    std::string gone = (f.root / "Gone Vault").string();
    write_file(f.data / "canvas_config.json",
               json{{"canvas_url", "https://s.example"}, {"token", "t"}, {"vault", gone}}.dump());
    EXPECT_EQ(problem_of(f.data),
              "The vault folder " + gone + " doesn't exist any more. Pick your vault again in the Lumenfold app.");
}

// Text that does not parse, and JSON whose top level is not an object (an array, a string or
// nothing at all), throws BrokenFile. The file is left byte-for-byte as it was, with no defaults
// written over it.
TEST(Config, BrokenFileIsNotAProblemLineAndIsLeftAlone) {
    for (std::string bad : {"{\"token\": ", "[1, 2]", "\"text\"", ""}) {
        SyncFolders f;
        write_file(f.data / "canvas_config.json", bad);
        EXPECT_THROW(load_config(f.data), BrokenFile) << bad;
        EXPECT_EQ(read_file(f.data / "canvas_config.json"), bad);
    }
}

// A readable file with a leading UTF-8 byte-order mark and mode 0644 is tightened to 0600. Its
// content, mark included, is not rewritten.
TEST(Config, ExistingFileIsMadePrivateWithoutRewriting) {
    SyncFolders f;
    fs::path file = f.data / "canvas_config.json";
    const std::string text = "\xEF\xBB\xBF{\"canvas_url\": \"https://s.example\", \"token\": \"t\", \"vault\": " +
                             json(f.vault.string()).dump() + "}";
    write_file(file, text);
    ::chmod(file.c_str(), 0644);
    EXPECT_NO_THROW(load_config(f.data));  // a byte-order mark is skipped
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(read_file(file), text);
}

// In each broken text the token cannot be fully parsed out. The token is appended to the error as
// a parser message might quote it, so without_secret can hide it only if load_config registered
// the token before throwing.
TEST(Config, TokenOfABrokenFileIsHiddenBeforeAnythingIsSaidAboutIt) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"string never closed", "{\"canvas_url\": \"https://s.example\", \"token\": \"tok-UNCLOSED-7f3a"},
        {"closed, but the file is cut", "{\"token\" :\n  \"tok-UNCLOSED-7f3a\",\n \"vault\": "},
        {"line break inside the string", "{\"token\": \"tok-UNCLOSED-7f3a\n\"}"},
    };
    for (const auto& c : cases) {
        SyncFolders f;
        write_file(f.data / "canvas_config.json", c.text);
        try {
            load_config(f.data);
            ADD_FAILURE() << c.name << ": a broken file was read";
        } catch (const BrokenFile& e) {
            const std::string said = without_secret(std::string(e.what()) + " near tok-UNCLOSED-7f3a");
            EXPECT_EQ(said.find("tok-UNCLOSED"), std::string::npos) << c.name << ": " << said;
            EXPECT_NE(said.find("canvas_config.json is not valid JSON"), std::string::npos) << said;
        }
    }
    // token_in_text undoes the escaped quote, giving x"y, and matches the key "token" exactly, so
    // "tokens" yields an empty string.
    EXPECT_EQ(token_in_text(R"({"a": 1, "token": "x\"y"})"), "x\"y");
    EXPECT_EQ(token_in_text(R"({"tokens": 1})"), "");
}

TEST(Settings, EveryDefaultInOnePlaceAndTheFilesTypesChecked) {
    const Settings defaults;
    // Serialising a default-built Settings must equal default_config(), so each default is defined
    // in one place.
    EXPECT_EQ(default_config(), settings_json(defaults));
    EXPECT_EQ(default_config()["max_file_mb"].dump(), "50");  // whole numbers are written whole
    EXPECT_EQ(default_config()["unit_match_threshold"].dump(), "0.25");
    // A value of another type keeps the default; a number is taken as written.
    Settings s = read_settings(json::parse(R"({"max_file_mb": "10", "download_files": 0, "term_folder": 5,
        "max_files_per_run": 2.5, "quiet_hours": [1, 2], "skip_courses": ["a", 3, "a"], "course_map": [1]})"));
    // Traced: "10" is a string, so max_file_mb keeps 50. The number 0 is not a bool, so
    // download_files stays true. 5 is not a string, so term_folder stays "School".
    EXPECT_EQ(s.max_file_mb, 50);
    EXPECT_TRUE(s.download_files);
    EXPECT_EQ(s.term_folder, "School");
    // A fractional value is kept as written, even though the default prints as the whole number
    // 40.
    EXPECT_EQ(number_text(s.max_files_per_run), "2.5");
    EXPECT_EQ(number_text(Settings{}.max_files_per_run), "40");
    EXPECT_EQ(s.quiet_hours, json::array({1, 2}));
    // The non-string 3 and the repeated "a" are both dropped; course_map given as an array falls
    // back to an empty object.
    EXPECT_EQ(s.skip_courses, std::vector<std::string>{"a"});
    EXPECT_EQ(s.course_map, json::object());
    // Every key of the table is read back into its own member.
    const json all = settings_json(defaults);
    for (const auto& field : setting_fields()) EXPECT_TRUE(all.contains(field.key)) << field.key;
    // Every table key is present and the sizes match, so settings_json writes no key outside
    // setting_fields().
    EXPECT_EQ(all.size(), setting_fields().size());
}

// Mode flags rank install/uninstall above scan, scan above summarize-existing, and
// summarize-existing above link-existing. --quiet is separate from the mode, unknown words are
// ignored, and flags are case-sensitive, so --QUIET has no effect.
TEST(Options, OrderOfPrecedence) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        bool quiet;
    };
    const std::vector<Case> cases = {
        {{"prog"}, Mode::sync, false},
        {{"prog", "--quiet"}, Mode::sync, true},
        {{"prog", "--scan", "--install-task"}, Mode::install_task, false},
        {{"prog", "--link-existing", "--uninstall-task", "--quiet"}, Mode::uninstall_task, true},
        {{"prog", "--summarize-existing", "--scan"}, Mode::scan, false},
        {{"prog", "--link-existing", "--summarize-existing"}, Mode::summarize_existing, false},
        {{"prog", "--link-existing", "whatever", "--QUIET"}, Mode::link_existing, false},
        {{"--scan"}, Mode::sync, false},  // argv[0] is the program, never an option
    };
    for (const auto& c : cases) {
        Options o = parse_options(c.args);
        // The last argument labels a failing case.
        EXPECT_EQ(o.mode, c.mode) << c.args.back();
        EXPECT_EQ(o.quiet, c.quiet) << c.args.back();
    }
}

TEST(Output, TokenIsNeverPrinted) {
    // Every occurrence of the registered token is replaced. Registering an empty string afterwards
    // stops all hiding, so the same text passes through unchanged.
    hide_secret("tok-SECRET-42");
    EXPECT_EQ(without_secret("url?access_token=tok-SECRET-42&x=tok-SECRET-42"),
              "url?access_token=[hidden token]&x=[hidden token]");
    hide_secret("");
    EXPECT_EQ(without_secret("tok-SECRET-42"), "tok-SECRET-42");
}

}  // namespace
}  // namespace lf::canvas
