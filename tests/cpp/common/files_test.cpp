#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.hpp"
#include "test_support.hpp"

namespace lf {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(SafeWrite, ReplacesWholeContentIncludingShorter) {
    TempDir dir;
    auto p = dir / "config.json";
    write_file(p, "a much longer old content");
    ASSERT_TRUE(safe_write(p, "short").ok());
    EXPECT_EQ(read_file(p), "short");
    EXPECT_FALSE(fs::exists(dir / "config.json.lf-tmp"));
}

TEST(SafeWrite, LeftoverTemporaryFileIsOverwritten) {
    TempDir dir;
    auto p = dir / "config.json";
    write_file(dir / "config.json.lf-tmp", "stale leftover from a crash, longer than the new text");
    ASSERT_TRUE(safe_write(p, "{}").ok());
    EXPECT_EQ(read_file(p), "{}");
    EXPECT_FALSE(fs::exists(dir / "config.json.lf-tmp"));
}

TEST(SafeWrite, TargetThatIsAFolderFailsAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto p = dir / "main.js";
    fs::create_directories(p / "inside");
    auto st = safe_write(p, "new");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Couldn't write " + p.string() + ": ", 0), 0u) << st.error();
    EXPECT_TRUE(fs::is_directory(p / "inside"));
    EXPECT_FALSE(fs::exists(dir / "main.js.lf-tmp"));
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
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
        auto st = safe_write(p, "new");
        bool ok = !st.ok() && st.error().rfind("Couldn't write " + p.string() + ": ", 0) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(p), "old");
    EXPECT_FALSE(fs::exists(folder / "config.json.lf-tmp"));
}

TEST(SafeWrite, OwnerOnlyModeAppliesEvenOverALeftoverTemporaryFile) {
    TempDir dir;
    auto p = dir / "canvas_config.json";
    write_file(dir / "canvas_config.json.lf-tmp", "x");
    ::chmod((dir / "canvas_config.json.lf-tmp").c_str(), 0644);
    ASSERT_TRUE(safe_write(p, "{\"token\": \"t\"}", true).ok());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SafeWrite, NonAsciiPathsWork) {
    TempDir dir;
    auto folder = dir / "Zoë Müller" / "Notes ✓";
    ASSERT_TRUE(create_folders(folder).ok());
    auto p = folder / "données.json";
    ASSERT_TRUE(safe_write(p, "é").ok());
    EXPECT_EQ(read_file(p), "é");
    EXPECT_TRUE(read_text_file(p).ok());
}

TEST(DurableReplace, KeepsModeAndLeavesNoSibling) {
    TempDir dir;
    auto p = dir / "note.md";
    write_file(p, "old text");
    ::chmod(p.c_str(), 0640);
    ASSERT_TRUE(durable_replace(p, "new", ".sync-tmp").ok());
    EXPECT_EQ(read_file(p), "new");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(fs::exists(dir / "note.md.sync-tmp"));
}

TEST(CreateExclusive, NeverReplacesAnExistingFile) {
    TempDir dir;
    auto p = dir / "a.md";
    ASSERT_TRUE(create_exclusive(p, "first").ok());
    EXPECT_FALSE(create_exclusive(p, "second").ok());
    EXPECT_EQ(read_file(p), "first");
}

TEST(ReadTextFile, RefusesInvalidUtf8AndFolders) {
    TempDir dir;
    write_file(dir / "bad.txt", "ok \xC3\x28");
    EXPECT_FALSE(read_text_file(dir / "bad.txt").ok());
    EXPECT_TRUE(lf::read_file(dir / "bad.txt").ok());
    EXPECT_FALSE(lf::read_file(dir.path()).ok());
    EXPECT_FALSE(lf::read_file(dir / "missing").ok());
}

TEST(CreateFolders, ReportsTheFolderInTheMessage) {
    TempDir dir;
    write_file(dir / "file", "x");
    auto st = create_folders(dir / "file" / "sub");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Couldn't create " + (dir / "file" / "sub").string() + ": ", 0), 0u) << st.error();
}

}  // namespace
}  // namespace lf
