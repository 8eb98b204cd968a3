/*
 * Exercises the whole-file writers, the readers and folder creation against real temporary
 * folders. Each test builds a TempDir, arranges files, links, FIFOs or permissions inside it,
 * calls the function under test, then checks content, mode and what is left in the folder. The
 * writers table lets the temporary-sibling tests run the same checks against safe_write and
 * durable_replace with each of their flag settings. temp_siblings is the shared check that a call
 * left no file ending in .lf-tmp behind, so it must run after the call returns.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "files.hpp"
#include "test_support.hpp"
#include "text.hpp"

namespace lf {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Every temporary sibling left in a folder.
std::vector<std::string> temp_siblings(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (ends_with(e.path().filename().string(), ".lf-tmp")) out.push_back(e.path().filename().string());
    return out;
}

// The whole-file writers, each of which must keep the rules of the temporary sibling.
struct Writer {
    const char* name;
    // Wraps each writer so all four can be called with the same path and bytes, with the lambda
    // fixing the third argument.
    std::function<Status(const fs::path&, std::string_view)> write;
};
// Built once on first use and kept for the whole run. The boolean is passed as the entry names
// say: true to safe_write for owner-only mode (a later test reads that back as 0600), and false to
// durable_replace.
const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"safe_write", [](const fs::path& p, std::string_view b) { return safe_write(p, b); }},
        {"safe_write owner only", [](const fs::path& p, std::string_view b) { return safe_write(p, b, true); }},
        {"durable_replace", [](const fs::path& p, std::string_view b) { return durable_replace(p, b); }},
        {"durable_replace own mode",
         [](const fs::path& p, std::string_view b) { return durable_replace(p, b, false); }},
    };
    return all;
}

// The old content is 25 bytes and the new one 5, so any tail of the old bytes left after the write
// would show in the read-back.
TEST(SafeWrite, ReplacesWholeContentIncludingShorter) {
    TempDir dir;
    auto p = dir / "config.json";
    write_file(p, "a much longer old content");
    ASSERT_TRUE(safe_write(p, "short").ok());
    EXPECT_EQ(read_file(p), "short");
    EXPECT_TRUE(temp_siblings(dir.path()).empty());
}

// Plants a symbolic link at note.md.lf-tmp pointing into a subfolder, plus a regular file at
// another .lf-tmp name, then runs every writer. Each write must succeed without following the
// link, note.md must end as a regular file rather than a link, and both planted entries must
// survive unchanged.
TEST(SafeWrite, APlantedTemporaryNameIsNeverWrittenThrough) {
    for (const Writer& w : writers()) {
        TempDir dir;
        auto note = dir / "note.md";
        auto outside = dir / "outside" / "secret.txt";
        write_file(note, "old note");
        write_file(outside, "not yours");
        fs::create_symlink(outside, dir / "note.md.lf-tmp");
        write_file(dir / "note.md.x.lf-tmp", "a leftover regular file");
        ASSERT_TRUE(w.write(note, "new note").ok()) << w.name;
        EXPECT_EQ(read_file(outside), "not yours") << w.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(note))) << w.name;
        EXPECT_EQ(read_file(note), "new note") << w.name;
        // What was planted stays as it was; nothing else is left behind.
        EXPECT_TRUE(fs::is_symlink(dir / "note.md.lf-tmp")) << w.name;
        EXPECT_EQ(read_file(dir / "note.md.x.lf-tmp"), "a leftover regular file") << w.name;
        // Exactly the two planted names remain, so the writer used some other temporary name and
        // removed it afterwards.
        EXPECT_EQ(temp_siblings(dir.path()).size(), 2u) << w.name;
    }
}

TEST(SafeWrite, NamesThatFillTheLimitAreWritten) {
    // Each name is exactly 255 bytes, so no fixed suffix fits beside it.
    auto repeat = [](std::string_view piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    // Multi-byte pieces make bytes differ from characters: 3×85, 4×63+3 and 2×127+1 all come to
    // 255, so any shortening of these names has to land on a character boundary.
    const std::vector<std::string> names = {repeat("a", 255), repeat("日", 85), repeat("😀", 63) + "abc",
                                            repeat("é", 127) + "x"};
    for (const Writer& w : writers()) {
        for (const std::string& name : names) {
            // Fails at once if max_name_bytes is not the 255 these names were built for.
            ASSERT_EQ(name.size(), max_name_bytes);
            TempDir dir;
            auto p = dir / name;
            // Writing twice covers both creating the file and replacing an existing one.
            ASSERT_TRUE(w.write(p, "first").ok()) << w.name << " " << name;
            ASSERT_TRUE(w.write(p, "second").ok()) << w.name << " " << name;
            EXPECT_EQ(read_file(p), "second") << w.name << " " << name;
            EXPECT_TRUE(temp_siblings(dir.path()).empty()) << w.name << " " << name;
        }
    }
}

// kept is how many leading bytes survive. Each result must fit max_name_bytes, the part after kept
// must fit max_temp_suffix_bytes, and the kept prefix must be followed by a dot and end in
// .lf-tmp. The result must be valid UTF-8, so a multi-byte character is dropped whole rather than
// split.
TEST(TempSiblingName, FitsTheLimitCutsAtACharacterAndIsNeverTheSameTwice) {
    struct Case {
        std::string name;
        std::size_t kept;  // bytes of the name the temporary name starts with
    };
    const std::vector<Case> cases = {
        {"config.json", 11},
        {std::string(239, 'a'), 239},  // name + the longest suffix is exactly 255
        {std::string(240, 'a'), 239},
        {std::string(238, 'a') + "日日", 238},  // 239 would end inside the first 日
        {std::string(236, 'a') + "😀😀", 236},    // 239 would end inside the first 😀
        {std::string(255, 'b'), 239},
    };
    for (const Case& c : cases) {
        const std::string t = temp_sibling_name(c.name);
        EXPECT_LE(t.size(), max_name_bytes) << t;
        EXPECT_LE(t.size() - c.kept, max_temp_suffix_bytes) << t;
        EXPECT_EQ(t.substr(0, c.kept), c.name.substr(0, c.kept)) << t;
        EXPECT_EQ(t[c.kept], '.') << t;
        EXPECT_TRUE(ends_with(t, ".lf-tmp")) << t;
        EXPECT_TRUE(is_valid_utf8(t)) << t;
    }
    // 2000 calls with one input must give 2000 distinct names, so the name holds something that
    // changes on every call rather than depending on the input alone.
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(temp_sibling_name("a.md"));
    EXPECT_EQ(seen.size(), 2000u);
}

// Two threads each call safe_write 150 times on one path with bodies of 200000 and 150000 bytes.
// The final file must equal one body whole, no call may fail, and no sibling may remain.
TEST(SafeWrite, TwoWritersOfOneTargetNeverShareATemporaryFile) {
    // Two installs into one vault at once: each write must land whole, none may fail.
    TempDir dir;
    auto p = dir / "main.js";
    const std::string a(200000, 'a'), b(150000, 'b');
    std::atomic<int> failures{0};
    auto run = [&](const std::string& bytes) {
        for (int i = 0; i < 150; ++i)
            if (!safe_write(p, bytes).ok()) ++failures;
    };
    // std::thread copies its arguments, so cref passes references to a and b; both outlive the
    // joins below.
    std::thread ta(run, std::cref(a)), tb(run, std::cref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string now = read_file(p);
    // Only the size is printed on failure, since the content runs to 200000 bytes.
    EXPECT_TRUE(now == a || now == b) << now.size();
    EXPECT_TRUE(temp_siblings(dir.path()).empty());
}

// A folder at the target path must make the write fail and leave the folder and its inner
// subfolder in place.
TEST(SafeWrite, TargetThatIsAFolderFailsAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto p = dir / "main.js";
    fs::create_directories(p / "inside");
    auto st = safe_write(p, "new");
    ASSERT_FALSE(st.ok());
    // rfind from position 0 can match only at the start, so this is a starts-with check on the
    // message prefix.
    EXPECT_EQ(st.error().rfind("Couldn't write " + p.string() + ": ", 0), 0u) << st.error();
    EXPECT_TRUE(fs::is_directory(p / "inside"));
    EXPECT_TRUE(temp_siblings(dir.path()).empty());
}

TEST(SafeWrite, ReadOnlyFolderFailsAndKeepsTheOldFile) {
    TempDir dir;
    auto folder = dir / "ro";
    fs::create_directories(folder);
    auto p = folder / "config.json";
    write_file(p, "old");
    ::chmod(folder.c_str(), 0555);
    // Root ignores folder permissions, so the write runs as an ordinary user in a child.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only a root run drops to the fixed ids 65534. If either call fails the child exits 3,
        // which the parent sees as a wrong status.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
        auto st = safe_write(p, "new");
        bool ok = !st.ok() && st.error().rfind("Couldn't write " + p.string() + ": ", 0) == 0;
        // _exit skips the framework's exit handlers in the forked copy, so only the code reaches
        // the parent: 0 for the expected failure message, 1 otherwise.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Checked in the parent after the child is reaped: the old content and no sibling show the
    // failed write left nothing behind.
    EXPECT_EQ(read_file(p), "old");
    EXPECT_TRUE(temp_siblings(folder).empty());
}

// A leftover 0644 file sits at the canvas_config.json.lf-tmp name. The owner-only write must still
// leave the target at 0600, so it cannot take its mode from that leftover.
TEST(SafeWrite, OwnerOnlyModeAppliesBesideALeftoverTemporaryFile) {
    TempDir dir;
    auto p = dir / "canvas_config.json";
    write_file(dir / "canvas_config.json.lf-tmp", "x");
    ::chmod((dir / "canvas_config.json.lf-tmp").c_str(), 0644);
    ASSERT_TRUE(safe_write(p, "{\"token\": \"t\"}", true).ok());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits and compares the permission bits only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Nested folders with spaces and non-ASCII characters are made through create_folders. Then both
// the raw bytes and read_text_file's acceptance of the 2-byte é are checked.
TEST(SafeWrite, NonAsciiPathsWork) {
    TempDir dir;
    auto folder = dir / "Zoë Müller" / "Notes ✓";
    ASSERT_TRUE(create_folders(folder).ok());
    auto p = folder / "données.json";
    ASSERT_TRUE(safe_write(p, "é").ok());
    EXPECT_EQ(read_file(p), "é");
    EXPECT_TRUE(read_text_file(p).ok());
}

// durable_replace must keep the 0640 set on the old file rather than apply a default mode, and
// must remove its sibling.
TEST(DurableReplace, KeepsModeAndLeavesNoSibling) {
    TempDir dir;
    auto p = dir / "note.md";
    write_file(p, "old text");
    ::chmod(p.c_str(), 0640);
    ASSERT_TRUE(durable_replace(p, "new").ok());
    EXPECT_EQ(read_file(p), "new");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(temp_siblings(dir.path()).empty());
}

// The second call must fail and leave the first content, so create_exclusive refuses an existing
// target instead of truncating it.
TEST(CreateExclusive, NeverReplacesAnExistingFile) {
    TempDir dir;
    auto p = dir / "a.md";
    ASSERT_TRUE(create_exclusive(p, "first").ok());
    EXPECT_FALSE(create_exclusive(p, "second").ok());
    EXPECT_EQ(read_file(p), "first");
}

// read_text_file refuses bytes that are not valid UTF-8, while lf::read_file returns them and
// fails only on a folder or a missing path. The lf:: prefix picks the library function over the
// test helper brought in as read_file.
TEST(ReadTextFile, RefusesInvalidUtf8AndFolders) {
    TempDir dir;
    write_file(dir / "bad.txt", "ok \xC3\x28");
    EXPECT_FALSE(read_text_file(dir / "bad.txt").ok());
    EXPECT_TRUE(lf::read_file(dir / "bad.txt").ok());
    EXPECT_FALSE(lf::read_file(dir.path()).ok());
    EXPECT_FALSE(lf::read_file(dir / "missing").ok());
}

// Links are followed to their target. A link to a regular file reads, a dangling link fails with
// the ENOENT text, and a FIFO, a link to it and /dev/zero are refused as not regular files. Each
// case runs through both readers.
TEST(ReadFile, OnlyRegularFilesAreReadAndNothingWaits) {
    TempDir dir;
    write_file(dir / "real.json", "{}");
    fs::create_symlink(dir / "real.json", dir / "link.json");
    fs::create_symlink(dir / "gone.json", dir / "dangling.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
    fs::create_symlink(dir / "fifo.json", dir / "link-to-fifo.json");
    struct Case {
        fs::path path;
        std::optional<std::string> content;  // nullopt: refused
        // Expected error text when refused; empty when the read succeeds.
        std::string reason;
    };
    const std::vector<Case> cases = {
        {dir / "real.json", "{}", ""},
        {dir / "link.json", "{}", ""},
        {dir / "dangling.json", std::nullopt, os_error_text(ENOENT)},
        {dir / "fifo.json", std::nullopt, std::string(not_a_regular_file)},
        {dir / "link-to-fifo.json", std::nullopt, std::string(not_a_regular_file)},
        {"/dev/zero", std::nullopt, std::string(not_a_regular_file)},
    };
    for (const Case& c : cases) {
        for (bool text : {false, true}) {
            // Run aside, so that a read that waits on the FIFO shows as a failure, not a hang.
            auto pending =
                std::async(std::launch::async, [&] { return text ? read_text_file(c.path) : lf::read_file(c.path); });
            if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ADD_FAILURE() << c.path << " waited for a writer";
                // A writer that comes and goes lets the waiting open return and its read end.
                ::close(::open((dir / "fifo.json").c_str(), O_WRONLY | O_NONBLOCK));
                pending.wait();
                continue;
            }
            auto r = pending.get();
            // An ASSERT in the loop ends the test, since the checks below need the right
            // alternative.
            ASSERT_EQ(r.ok(), c.content.has_value()) << c.path;
            if (r.ok()) EXPECT_EQ(*r, *c.content) << c.path;
            else EXPECT_EQ(r.error(), c.reason) << c.path;
        }
    }
}

// A cap equal to the 100-byte size reads the file, and 99 fails with a message naming the cap. A
// cap of 0 on an empty file still succeeds, so only a file larger than the cap is refused.
TEST(ReadFile, ASizeCapRefusesLargerFiles) {
    TempDir dir;
    write_file(dir / "list.json", std::string(100, 'x'));
    EXPECT_EQ(lf::read_file(dir / "list.json", 100).value(), std::string(100, 'x'));
    EXPECT_EQ(read_text_file(dir / "list.json", 100).value(), std::string(100, 'x'));
    auto r = lf::read_file(dir / "list.json", 99);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the file is larger than 99 bytes");
    EXPECT_FALSE(read_text_file(dir / "list.json", 99).ok());
    write_file(dir / "empty", "");
    EXPECT_EQ(lf::read_file(dir / "empty", 0).value(), "");
}

// Each function gets a path with an embedded NUL and must fail with the nul_in_path reason.
// Afterwards a must still hold its text and be the only entry, so no call acted on the shortened
// path. The three queries must report nothing for such paths.
TEST(Files, APathWithANulCharacterNamesNothing) {
    // The system would read these paths only up to the NUL: as "<dir>/a" and "<dir>".
    TempDir dir;
    const fs::path cut = dir / "a";
    // Building the std::string with an explicit length of 4 keeps the NUL; a plain literal would
    // end at it.
    const fs::path with_nul = dir.path().string() + std::string("/a\0b", 4);
    const fs::path dir_with_nul = dir.path().string() + std::string("\0x", 2);
    const std::string reason(nul_in_path);
    struct Case {
        const char* name;
        std::function<std::string()> run;  // the error
    };
    const std::vector<Case> cases = {
        {"read_file", [&] { return lf::read_file(with_nul).error(); }},
        {"read_text_file", [&] { return read_text_file(with_nul).error(); }},
        {"create_exclusive", [&] { return create_exclusive(with_nul, "x").error(); }},
        {"safe_write", [&] { return safe_write(with_nul, "x").error(); }},
        {"durable_replace", [&] { return durable_replace(with_nul, "x").error(); }},
        {"create_folders", [&] { return create_folders(with_nul / "sub").error(); }},
    };
    for (const Case& c : cases) {
        // Rewritten before each case, so a call that wrote through the shortened path shows up as
        // changed content.
        write_file(cut, "untouched");
        const std::string error = c.run();
        // Accepts the bare reason or the reason after ": ", since some functions put text in front
        // of it.
        EXPECT_TRUE(ends_with(error, ": " + reason) || error == reason) << c.name << ": " << error;
        EXPECT_EQ(read_file(cut), "untouched") << c.name;
        EXPECT_EQ(test::tree(dir.path()), std::vector<std::string>{"a"}) << c.name;
    }
    EXPECT_FALSE(is_dir(dir_with_nul));
    EXPECT_FALSE(is_file(with_nul));
    EXPECT_FALSE(exists_no_follow(with_nul));
}

// Creating under a regular file must fail, and the message must start with the full requested
// path.
TEST(CreateFolders, ReportsTheFolderInTheMessage) {
    TempDir dir;
    write_file(dir / "file", "x");
    auto st = create_folders(dir / "file" / "sub");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Couldn't create " + (dir / "file" / "sub").string() + ": ", 0), 0u) << st.error();
}

}  // namespace
}  // namespace lf
