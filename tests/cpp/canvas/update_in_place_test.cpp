// Replacing only the Canvas text inside a note, keeping everything the student added.
#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "sync.hpp"
#include "sync_error.hpp"

namespace lf::canvas {
namespace {

namespace fs = std::filesystem;
using lf::test::read_file;
using lf::test::write_file;

// Turns each LF into CR LF, for example "a\nb" into "a\r\nb". Input that already has CR LF would
// get a doubled CR.
std::string crlf(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The note lives in a fixed place inside the vault. now is fixed in SetUp, so the backup folder's
// name and the date in the changed flag are known in advance.
class UpdateInPlace : public ::testing::Test {
protected:
    SyncFolders f;
    LocalZone zone{"UTC"};
    Sync s{f.config(), f.data};
    fs::path note = f.vault / "School" / "Bio" / "Canvas Pages" / "Bio - Cells.md";
    void SetUp() override { s.now = 1700000000; }  // 2023-11-14
    // update_in_place copies the old note here first, into a history folder named after the run's
    // day.
    fs::path backup_file() const { return f.data / "history" / "2023-11-14" / "Bio - Cells.md"; }
};

TEST_F(UpdateInPlace, KeepsEverythingTheStudentAddedWithCrLf) {
    const std::string before = crlf(
        "---\ntype: \"canvas-page\"\nupdated: \"2023-01-01\"\ncanvas_key: \"page:1:cells\"\n---\n"
        "# Bio - Cells\n\n[Open in Canvas](https://c/p/cells)\n\n"
        "Hub: [[Biology Hub]]\n\n"
        "<!-- quiz:start -->\nQ1. What is a cell?\n<!-- quiz:end -->\n\n"
        "Old Canvas text.\n<!-- my reminder: ask about mitosis -->\nMore old text.\n\n"
        "## Summary\nCells are the unit of life (my words).\n\n## My notes\n- remember the diagram\n");
    write_file(note, before);

    // The Canvas text arrives with blanks at its ends, which the expected result shows trimmed.
    // The third argument is the date written into the frontmatter field "updated".
    ASSERT_TRUE(s.update_in_place(note, "  New Canvas text.\n\nSecond paragraph.  \n", "2023-11-10"));

    const std::string expected = crlf(
        "---\ntype: \"canvas-page\"\nupdated: \"2023-11-10\"\ncanvas_key: \"page:1:cells\"\n---\n"
        "# Bio - Cells\n\n[Open in Canvas](https://c/p/cells)\n\n"
        "Hub: [[Biology Hub]]\n\n"
        "<!-- quiz:start -->\nQ1. What is a cell?\n<!-- quiz:end -->\n\n"
        "New Canvas text.\n\nSecond paragraph.\n\n<!-- my reminder: ask about mitosis -->\n\n"
        "## Summary\n> [!note] Changed on Canvas 2023-11-14. This summary may be out of date.\n"
        "Cells are the unit of life (my words).\n\n## My notes\n- remember the diagram\n");
    // Only the old Canvas lines are replaced. The frontmatter, title, open link, hub line, quiz
    // block, the student's HTML comment and the sections from "## Summary" on all stay, and a
    // changed flag goes at the top of the Summary.
    EXPECT_EQ(read_file(note), expected);
    EXPECT_EQ(read_file(backup_file()), before);  // byte for byte, CR LF included
    // The temporary file used for the rewrite must not be left behind.
    EXPECT_FALSE(fs::exists(note.string() + ".lf-tmp"));
}

// When no date is given, the frontmatter "updated" field stays as it was. The earlier changed flag
// is replaced by one with the run's day rather than stacked under it.
TEST_F(UpdateInPlace, SecondChangeReplacesTheChangedFlagAndKeepsTheBom) {
    const std::string before =
        "\xEF\xBB\xBF---\nupdated: \"2023-01-01\"\n---\n# T\n\nold\n\n## Summary\n"
        "> [!note] Changed on Canvas 2023-01-02. This summary may be out of date.\nmine\n";
    write_file(note, before);
    ASSERT_TRUE(s.update_in_place(note, "new"));
    EXPECT_EQ(read_file(note),
              "\xEF\xBB\xBF---\nupdated: \"2023-01-01\"\n---\n# T\n\nnew\n\n## Summary\n"
              "> [!note] Changed on Canvas 2023-11-14. This summary may be out of date.\nmine\n");
}

// One row of the table: the note's starting bytes, the incoming Canvas text and the expected bytes
// afterwards.
struct Case {
    const char* name;
    std::string before;
    std::string canvas;
    std::optional<std::string> after;  // nullopt: unchanged (returns false, no backup)
};

// Each case reuses one note path and runs the same three checks: the return value, the file bytes
// and whether a backup exists.
TEST_F(UpdateInPlace, Table) {
    const std::vector<Case> cases = {
        {"heading_when_no_open_line", "# T\nold text\n## Key ideas\n- x\n", "new", "# T\nnew\n\n## Key ideas\n- x\n"},
        {"no_heading_never_updated", "just text\n## Key ideas\n", "new", std::nullopt},
        {"callout_kept", "# T\n> [!tip] Study this\n> twice\nold\n", "new",
         "# T\n> [!tip] Study this\n> twice\nnew\n\n"},
        {"canvas_links_block_starts_users_part",
         "# T\nold\n<!-- canvas-links:start -->\n[[A]]\n<!-- canvas-links:end -->\n", "new",
         "# T\nnew\n\n<!-- canvas-links:start -->\n[[A]]\n<!-- canvas-links:end -->\n"},
        {"heading_with_trailing_blanks_counts", "# T\nold\n## Related ideas \t\n- y\n", "new",
         "# T\nnew\n\n## Related ideas \t\n- y\n"},
        {"heading_inside_text_does_not_count", "# T\nold ## Summary\n", "new", "# T\nnew\n\n"},
        {"unclosed_marker_block_is_canvas_text", "# T\n<!-- quiz:start -->\nold\n", "new",
         "# T\nnew\n\n<!-- quiz:start -->\n\n"},
        {"identical_text_is_no_change", "# T\nsame\n\n## My notes\n", "same", std::nullopt},
        {"open_line_with_trailing_blanks", "# T\n[Open in Canvas](u)  \nold\n", "new",
         "# T\n[Open in Canvas](u)  \nnew\n\n"},
        {"blank_line_after_open_line_kept", "# T\n\n[Open in Canvas](u)\n\nold\n\n## My notes\n", "new",
         "# T\n\n[Open in Canvas](u)\n\nnew\n\n## My notes\n"},
        {"blank_line_after_heading_kept", "# T\n\nold\n", "new", "# T\n\nnew\n\n"},
    };
    for (const auto& c : cases) {
        write_file(note, c.before);
        // History is cleared between cases, so the backup check reflects only the current case.
        fs::remove_all(f.data / "history");
        bool changed = s.update_in_place(note, c.canvas);
        EXPECT_EQ(changed, c.after.has_value()) << c.name;
        // Cases with no change expect the original bytes back.
        EXPECT_EQ(read_file(note), c.after.value_or(c.before)) << c.name;
        EXPECT_EQ(fs::exists(backup_file()), changed) << c.name;
    }
}

// A note whose bytes are not valid UTF-8 is left alone: the call returns false and no history
// folder is made.
TEST_F(UpdateInPlace, NoteThatIsNotUtf8KeepsItsBytes) {
    const std::string before = "# T\nCaf\xe9 old\n";
    write_file(note, before);
    EXPECT_FALSE(s.update_in_place(note, "new"));
    EXPECT_EQ(read_file(note), before);
    EXPECT_FALSE(fs::exists(f.data / "history"));
}

// A plain file sits where the history folder belongs, so creating the backup fails. WriteFailure
// is thrown before the note is touched.
TEST_F(UpdateInPlace, NoBackupNoRewrite) {
    // When the backup cannot be written the note must stay as it was.
    write_file(note, "# T\nold\n");
    write_file(f.data / "history", "a file where the folder should be");
    EXPECT_THROW(s.update_in_place(note, "new"), WriteFailure);
    EXPECT_EQ(read_file(note), "# T\nold\n");
}

}  // namespace
}  // namespace lf::canvas
