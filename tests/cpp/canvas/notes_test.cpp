// Note text helpers: names, dates, front matter and marker blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "files.hpp"
#include "notes.hpp"
#include "text.hpp"
#include "canvas_test_support.hpp"

namespace lf::canvas {
namespace {

using lf::test::read_file;
using lf::test::TempDir;
using lf::test::write_file;

// One row of the safe_name table: the raw title, the character limit passed as the second
// argument, and the name expected back.
struct NameCase {
    std::string in;
    std::size_t limit;
    std::string out;
};

// The rows together show how safe_name behaves. Path, link and wildcard characters are dropped.
// Runs of blanks, tabs and line breaks shrink to one space. Dots and blanks at either end go. The
// limit counts characters rather than bytes, and the name is trimmed again after the cut. A name
// left empty becomes "untitled". The control-character row gives its length of 6 explicitly
// because the embedded NUL would otherwise end the literal after "a".
TEST(SafeName, Table) {
    const std::vector<NameCase> cases = {
        {"Unit 3: Cells / Tissues?", 90, "Unit 3 Cells Tissues"},
        {"...", 90, "untitled"},
        {"", 90, "untitled"},
        {"a\\b/c:d*e?f\"g<h>i|j#k^l[m]n", 90, "abcdefghijklmn"},
        {"  two\n\nlines\t\ttabbed  ", 90, "two lines tabbed"},
        {"Notes...", 90, "Notes"},
        {"Wide\xe3\x80\x80space\xc2\xa0nbsp", 90, "Wide space nbsp"},
        {"abcdefghij", 4, "abcd"},
        {"abc defghij", 4, "abc"},                                    // cut, then trimmed again
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"},  // characters, not bytes
        {"[[#^]]", 90, "untitled"},
        {".hidden", 90, "hidden"},  // a dot name would be hidden in the vault
        {"... .config", 90, "config"},
        {std::string("a\0b\x01"
                     "c\x7f",
                     6),
         90, "abc"},  // controls never reach a file name
    };
    // Each row is checked on its own, and a failing row prints its input so it can be found in the
    // table.
    for (const auto& c : cases) EXPECT_EQ(safe_name(c.in, c.limit), c.out) << "input: " << c.in;
}

// fit_name limits bytes rather than characters. The space left for a name is room, and the
// suffix's bytes count against it. A cut never falls inside a multi-byte character.
TEST(FitName, CutsInBytesAtACharacterBoundary) {
    const std::size_t room = max_name_bytes - max_temp_suffix_bytes;  // what a name may use
    const std::string kanji = "\xe7\xb4\xb0";                         // 3 bytes
    const std::string emoji = "\xf0\x9f\xa7\xac";                     // 4 bytes
    auto repeat = [](const std::string& s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::string in, suffix;
        std::string out;
    };
    // The kanji row works like this: "Bio - " takes 6 bytes and ".md" takes 3, which leaves room -
    // 9 bytes. That is divided by 3 bytes per kanji and rounded down. The emoji row has no suffix,
    // so room / 4 whole emoji fit. In the blank-at-the-cut row, cutting at room bytes leaves a
    // trailing blank, and that blank is trimmed away.
    const std::vector<Case> cases = {
        {"short stays", "Notes", ".md", "Notes"},
        {"exactly fits", std::string(room - 3, 'a'), ".md", std::string(room - 3, 'a')},
        {"one byte over", std::string(room - 2, 'a'), ".md", std::string(room - 3, 'a')},
        {"79 kanji after a tag", "Bio - " + repeat(kanji, 79), ".md", "Bio - " + repeat(kanji, (room - 3 - 6) / 3)},
        {"emoji never split", repeat(emoji, 70), "", repeat(emoji, room / 4)},
        {"blank at the cut dropped", std::string(room - 1, 'a') + " bb", "", std::string(room - 1, 'a')},
        {"suffix longer than the room", "abc", std::string(room + 5, 'x'), "untitled"},
    };
    // Valid UTF-8 in every result shows that no multi-byte character was split at the cut.
    for (const auto& c : cases) {
        const std::string got = fit_name(c.in, c.suffix);
        EXPECT_EQ(got, c.out) << c.name;
        EXPECT_TRUE(is_valid_utf8(got)) << c.name;
    }
    // Whole names: a note file, and a file whose stem is cut while its extension stays.
    EXPECT_EQ(note_file(repeat(kanji, 100)).size(), room - (room - 3) % 3);
    // fit_file_name cuts only the stem, so ".pdf" survives. The second argument is a counter that
    // must still fit after the name, which the check below compares against room.
    const std::string file = fit_file_name(repeat(emoji, 80) + ".pdf", " (12345)");
    EXPECT_EQ(file.substr(file.size() - 4), ".pdf");
    EXPECT_LE(file.size() + std::string(" (12345)").size(), room);
    EXPECT_TRUE(is_valid_utf8(file));
}

// Local dates here are judged in New York time through the LocalZone object. On 2024-03-05
// daylight saving has not yet begun, so New York is UTC-5.
TEST(LocalDate, ConvertsToTheLocalZone) {
    LocalZone zone("America/New_York");
    struct Case {
        std::string iso, date;
    };
    // Worked case: 01:30 at +02:00 is 23:30 UTC on March 4, which is 18:30 on March 4 in New York.
    // A string with only a date passes through. Empty, unparsable or out-of-range input gives an
    // empty date.
    const std::vector<Case> cases = {
        {"2024-03-05T03:00:00Z", "2024-03-04"},  // UTC night is the evening before in New York
        {"2024-03-05T12:00:00Z", "2024-03-05"},
        {"2024-03-05T01:30:00+02:00", "2024-03-04"},
        {"2024-03-05T23:30:00.123-05:00", "2024-03-05"},
        {"2024-03-05T23:30:00", "2024-03-05"},  // no zone: already local
        {"2024-03-05", "2024-03-05"},
        {"", ""},
        {"not a date", ""},
        {"2024-13-01T00:00:00Z", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(local_date(c.iso), c.date) << c.iso;
}

// fm writes the pairs in the order given, between "---" lines, with no line end after the closing
// one. Strings are quoted, with inner quotes escaped and non-ASCII bytes kept as they are.
// Booleans and numbers are written bare. An empty string and null both leave nothing after the
// colon.
TEST(FrontMatter, WritesEveryKindOfValue) {
    std::string head = fm({{"type", "canvas-page"},
                           {"title", "Say \"hi\" \xc3\xa9t\xc3\xa9"},
                           {"done", true},
                           {"points", 10},
                           {"ratio", 0.25},
                           {"empty", ""},
                           {"none", nullptr}});
    EXPECT_EQ(head,
              "---\ntype: \"canvas-page\"\ntitle: \"Say \\\"hi\\\" \xc3\xa9t\xc3\xa9\"\ndone: true\npoints: 10\n"
              "ratio: 0.25\nempty: \nnone: \n---");
}

// Round trip: each value, including quotes, a backslash, a tab and the empty string, comes back
// from fm_value exactly as written.
TEST(FrontMatter, ValuesReadBackUnchanged) {
    const std::vector<std::string> values = {"Say \"hi\"", "back\\slash", "Caf\xc3\xa9 \xe2\x80\x94 notes", "tab\there",
                                             ""};
    for (const auto& v : values) {
        // A line end is added because fm does not end its closing "---" with one. The "class" key
        // checks that a second key is still found after the first.
        std::string head = fm({{"title", v}, {"class", "Bio"}}) + "\n";
        EXPECT_EQ(fm_value(head, "title"), v);
        EXPECT_EQ(fm_value(head, "class"), "Bio");
    }
}

// A key must match in full up to its colon. An unclosed quote gives everything after it up to the
// line end. An unquoted value loses its surrounding blanks. A missing key gives an empty string.
TEST(FrontMatter, ValueEdgeCases) {
    std::string head =
        "---\ncanvas_key_old: x\ncanvas_key: \"page:1:a\"\nbroken: \"unterminated\nplain:   spaced out  \n---\n";
    EXPECT_EQ(fm_value(head, "canvas_key"), "page:1:a");  // a longer key with the same start is not it
    EXPECT_EQ(fm_value(head, "broken"), "unterminated");
    EXPECT_EQ(fm_value(head, "plain"), "spaced out");
    EXPECT_EQ(fm_value(head, "missing"), "");
}

// The head returned by split_front includes its closing "---\n". Only the first closing line
// counts, so a later "---" stays in the body. note_type accepts the value quoted or bare.
TEST(FrontMatter, SplitAndType) {
    auto [head, body] = split_front("---\ntype: \"canvas-module\"\n---\n# Title\n---\nrest");
    EXPECT_EQ(head, "---\ntype: \"canvas-module\"\n---\n");
    EXPECT_EQ(body, "# Title\n---\nrest");
    EXPECT_EQ(note_type(head), "canvas-module");
    EXPECT_EQ(note_type("---\ntype:  plain_word-2\n---\n"), "plain_word-2");
    EXPECT_EQ(note_type("---\nsubtype: x\n---\n"), std::nullopt);

    // Without an opening line, or without a closing one, the head is empty. A head with no fields
    // is still split off.
    EXPECT_EQ(split_front("no front matter").first, "");
    EXPECT_EQ(split_front("---\nnever closed\n").first, "");
    EXPECT_EQ(split_front("---\n---\nbody").first, "---\n---\n");
    EXPECT_EQ(split_front("---\n---\nbody").second, "body");
}

// One set_block_text row. The result is the whole new text, or nullopt when the text would not
// change.
struct BlockCase {
    const char* name;
    std::string text;
    std::string content;
    BlockPlace where;
    std::optional<std::string> result;  // nullopt: unchanged
};

// A block is wrapped in "<!-- name:start -->" and "<!-- name:end -->" lines. With before_related,
// a new block goes ahead of "## Related ideas" or "## My notes" and is followed by a blank line.
// With neither heading, it goes at the end once trailing blanks are cut to one blank line. With
// after_h1, it goes after the first "# " heading past the front matter, and without such a heading
// nothing changes. An existing block is replaced where it stands. Empty content removes the block
// and leaves one blank line. Other names' markers are ignored, and only the first block of the
// name is touched.
TEST(SetBlock, TextTable) {
    const std::vector<BlockCase> cases = {
        {"before_related", "# T\n\nbody\n\n## Related ideas\n- x\n", "C", BlockPlace::before_related,
         "# T\n\nbody\n\n<!-- q:start -->\nC\n<!-- q:end -->\n\n## Related ideas\n- x\n"},
        {"before_my_notes", "# T\nbody\n## My notes\n", "C", BlockPlace::before_related,
         "# T\nbody\n<!-- q:start -->\nC\n<!-- q:end -->\n\n## My notes\n"},
        {"appended", "# T\nbody\n\n\n  ", "C", BlockPlace::before_related,
         "# T\nbody\n\n<!-- q:start -->\nC\n<!-- q:end -->\n"},
        {"after_h1", "---\na: 1\n---\n# T\ntext\n", "C", BlockPlace::after_h1,
         "---\na: 1\n---\n# T\n\n<!-- q:start -->\nC\n<!-- q:end -->\ntext\n"},
        {"after_h1_without_heading", "text only\n", "C", BlockPlace::after_h1, std::nullopt},
        {"replace_existing", "a\n<!-- q:start -->\nold\nlines\n<!-- q:end -->\nb\n", "new", BlockPlace::before_related,
         "a\n<!-- q:start -->\nnew\n<!-- q:end -->\nb\n"},
        {"same_content_unchanged", "a\n<!-- q:start -->\nC\n<!-- q:end -->\nb\n", "C", BlockPlace::before_related,
         std::nullopt},
        {"remove_leaves_one_blank_line", "a\n\n<!-- q:start -->\nold\n<!-- q:end -->\n\n\nb\n", "",
         BlockPlace::before_related, "a\n\nb\n"},
        {"remove_missing_is_no_change", "a\nb\n", "", BlockPlace::before_related, std::nullopt},
        {"other_names_untouched", "<!-- qq:start -->\nx\n<!-- qq:end -->\n## My notes\n", "C",
         BlockPlace::before_related,
         "<!-- qq:start -->\nx\n<!-- qq:end -->\n<!-- q:start -->\nC\n<!-- q:end -->\n\n## My notes\n"},
        {"shortest_match", "<!-- q:start -->\n1\n<!-- q:end -->\nmid\n<!-- q:start -->\n2\n<!-- q:end -->\n", "N",
         BlockPlace::before_related, "<!-- q:start -->\nN\n<!-- q:end -->\nmid\n<!-- q:start -->\n2\n<!-- q:end -->\n"},
    };
    // The block name "q" is shared by every row, which is what the qq-named markers are checked
    // against.
    for (const auto& c : cases) EXPECT_EQ(set_block_text(c.text, "q", c.content, c.where), c.result) << c.name;
}

// The note uses CR LF line ends and begins with a byte-order mark. The "\n" in the content is
// written as CR LF, and the mark stays in front.
TEST(SetBlock, FileKeepsLineEndingsAndBom) {
    TempDir dir;
    auto p = dir / "n.md";
    write_file(p, "\xEF\xBB\xBF# T\r\nbody\r\n## My notes\r\nmine\r\n");
    // set_block returns true only when the file was rewritten.
    EXPECT_TRUE(set_block(p, "quiz", "Q1\nQ2"));
    EXPECT_EQ(read_file(p),
              "\xEF\xBB\xBF# T\r\nbody\r\n<!-- quiz:start -->\r\nQ1\r\nQ2\r\n<!-- quiz:end -->\r\n\r\n## My "
              "notes\r\nmine\r\n");
    // The second call returns false because the block already holds the same content. After both
    // calls, no n.md.lf-tmp file is left beside the note.
    EXPECT_FALSE(set_block(p, "quiz", "Q1\nQ2"));  // nothing to change the second time
    EXPECT_FALSE(std::filesystem::exists(dir / "n.md.lf-tmp"));
}

// A note holding a byte that is not valid UTF-8 is left byte for byte and the call returns false.
// A missing file also returns false and is not created.
TEST(SetBlock, NoteThatIsNotUtf8IsNeverRewritten) {
    TempDir dir;
    auto p = dir / "latin1.md";
    const std::string bytes = "# Caf\xe9\n## My notes\n";
    write_file(p, bytes);
    EXPECT_FALSE(set_block(p, "quiz", "Q"));
    EXPECT_EQ(read_file(p), bytes);
    EXPECT_FALSE(set_block(dir / "missing.md", "quiz", "Q"));
}

// The rewritten note keeps its owner-only 0600 mode. Only the permission bits are compared, since
// st_mode also holds the file type.
TEST(SetBlock, KeepsFileMode) {
    TempDir dir;
    auto p = dir / "n.md";
    write_file(p, "# T\n");
    ::chmod(p.c_str(), 0600);
    ASSERT_TRUE(set_block(p, "q", "x"));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The section goes before a "## Key ideas" line. If there is none, it goes at the end, after
// trailing blank lines are cut to one blank line.
TEST(InsertSection, BeforeKeyIdeasOrAtTheEnd) {
    EXPECT_EQ(insert_section("# T\ntext\n## Key ideas\n- x\n", "## Added\nA\n\n"),
              "# T\ntext\n## Added\nA\n\n## Key ideas\n- x\n");
    // With no Key ideas heading, "text\n\n\n" keeps one blank line before the appended section.
    EXPECT_EQ(insert_section("# T\ntext\n\n\n", "## Added\nA\n"), "# T\ntext\n\n## Added\nA\n");
    // "## Key ideas" only counts at a line start.
    EXPECT_EQ(insert_section("x ## Key ideas", "B\n"), "x ## Key ideas\n\nB\n");
}

}  // namespace
}  // namespace lf::canvas
