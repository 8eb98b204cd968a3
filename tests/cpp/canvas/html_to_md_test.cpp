// HTML to Markdown: a table of fragments and the Markdown they must give, the links collected,
// and the tokenizer's character references.
#include <gtest/gtest.h>

#include <algorithm>

#include "html_to_md.hpp"
#include "html_tokenizer.hpp"

namespace lf::canvas {
namespace {

// Site-relative href and src values are resolved against this base.
const std::string kBase = "https://school.example.edu";

// name becomes the test name through the lambda at the end of the instantiation, so each name must
// be unique and use only letters, digits and underscores.
struct Case {
    const char* name;
    std::string html;
    std::string markdown;
};

class HtmlCases : public ::testing::TestWithParam<Case> {};

// Only the text is compared here; the collected links are checked by the HtmlLinks tests.
TEST_P(HtmlCases, GivesExpectedMarkdown) { EXPECT_EQ(html_to_md(GetParam().html, kBase).text, GetParam().markdown); }

// Traced examples: h1 becomes two hashes, h2 becomes three, and h5 and h6 both stop at six.
// Ordered lists renumber from 1 whatever start says. Nested lists add a blank line and two spaces
// of indent per level. Script and style content is dropped even when nested or written in mixed
// case. Unknown named references stay literal, and out-of-range or zero numeric references become
// U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Converter, HtmlCases,
    ::testing::Values(
        Case{"heading_and_bold", "<h1>Title</h1><p>Some <b>bold</b> text</p>", "## Title\n\nSome **bold** text"},
        Case{"deep_headings_stop_at_six", "<h5>Five</h5><h6>Six</h6><h2>Two</h2>",
             "###### Five\n\n###### Six\n\n### Two"},
        Case{"list", "<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
        Case{"nested_list", "<ul><li>a<ul><li>b</li></ul></li></ul>", "- a\n\n  - b"},
        Case{"ordered_list_ignores_start", "<ol start=\"5\"><li>x</li><li>y</li><li>z</li></ol>", "1. x\n2. y\n3. z"},
        Case{"ordered_inside_unordered", "<ul><li>a<ol><li>b</li><li>c</li></ol></li><li>d</li></ul>",
             "- a\n\n  1. b\n  2. c\n- d"},
        Case{"li_without_list", "<li>loose</li>", "- loose"},
        Case{"site_relative_link", "<a href=\"/courses/1/pages/x\">Page</a>",
             "[Page](https://school.example.edu/courses/1/pages/x)"},
        Case{"absolute_link_unchanged", "<a href=\"https://docs.example.com/d\">Doc</a>",
             "[Doc](https://docs.example.com/d)"},
        Case{"link_without_href", "<a>label</a>", "[label]"},
        Case{"link_with_empty_href", "<a href=\"\">label</a>", "[label]"},
        Case{"image_without_alt", "<img src=\"x.png\">", "[image (image, view in Canvas)]"},
        Case{"image_with_alt", "<img alt=\"Cell diagram\" src=\"x.png\"/>", "[Cell diagram (image, view in Canvas)]"},
        Case{"iframe", "<p>See</p><iframe src=\"/media/5\"></iframe><p>after</p>",
             "See\n\n[Embedded content](https://school.example.edu/media/5)\n\nafter"},
        Case{"iframe_without_src", "<iframe></iframe>ok", "ok"},
        Case{"table", "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>",
             "| A | B |\n|---|---|\n| 1 | 2 |"},
        Case{"table_between_paragraphs", "<p>x</p><table><tr><td>A</td></tr></table><p>y</p>",
             "x\n\n| A |\n|---|\n\ny"},
        Case{"empty_row_is_not_the_header",
             "<table><tr><td> </td><td></td></tr><tr><td>h1</td><td>h2</td></tr><tr><td>1</td><td>2</td></tr></table>",
             "| h1 | h2 |\n|---|---|\n| 1 | 2 |"},
        Case{"cell_bar_and_newline", "<table><tr><td>a|b<br>c</td></tr></table>", "| a\\|b   c |\n|---|"},
        Case{"script_and_style_dropped", "<p>a</p><script>var x = '<b>no</b>';</script><style>p{}</style><p>b</p>",
             "a\n\nb"},
        Case{"nested_script_style", "<style><script>x</script>y</style>z", "z"},
        Case{"script_end_tag_case", "<SCRIPT>bad()</ScRiPt >fine", "fine"},
        Case{"nbsp_is_a_space", "one&nbsp;two", "one two"},
        Case{"markdown_chars_not_escaped", "<p>5 * 3 # not a heading</p>", "5 * 3 # not a heading"},
        Case{"br_is_plain_newline", "line one<br>line two<br/>three", "line one\nline two\nthree"},
        Case{"whitespace_runs_collapse", "<p>a \t\r\n  b</p>\n\n\n<p>c</p>", "a b\n\nc"},
        Case{"comments_and_doctype_dropped", "<!DOCTYPE html><!-- hidden <b>x</b> -->shown<?php echo 1 ?>", "shown"},
        Case{"emphasis", "<em>e</em> <i>i</i> <strong>s</strong>", "*e* *i* **s**"},
        Case{"stray_less_than_is_text", "a < b and 3<4", "a < b and 3<4"},
        Case{"tag_cut_off_by_the_end_is_dropped", "text<p class=", "text"},
        Case{"unterminated_comment", "x<!-- never closed <p>y", "x"},
        Case{"uppercase_tags_and_attrs", "<P><A HREF=\"/x\">X</A></P>", "[X](https://school.example.edu/x)"},
        Case{"entities_in_text", "&lt;tag&gt; &amp; &#169; &#x263A; &copy &notin; &NotANameAtAll;",
             "<tag> & \xc2\xa9 \xe2\x98\xba \xc2\xa9 \xe2\x88\x89 &NotANameAtAll;"},
        Case{"numeric_references_fixed_up", "&#0;&#x80;&#xD800;&#1114112;",
             "\xef\xbf\xbd\xe2\x82\xac\xef\xbf\xbd\xef\xbf\xbd"},
        Case{"nul_bytes_dropped", std::string("<p>a\0b</p><a href=\"/x\0y\">l\0k</a>", 32),
             "ab[lk](https://school.example.edu/xy)"},
        Case{"deep_lists_keep_the_deepest_indent",
             "<ul><li>1<ul><li>2<ul><li>3<ul><li>4<ul><li>5<ul><li>6<ul><li>7<ul><li>8<ul><li>9<ul><li>10<ul><li>11<ul>"
             "<li>12<ul><li>13<ul><li>14<ul><li>15<ul><li>16<ul><li>17<ul><li>18<ul><li>19",
             "- 1\n\n  - 2\n\n    - 3\n\n      - 4\n\n        - 5\n\n          - 6\n\n"
             "            - 7\n\n              - 8\n\n                - 9\n\n                  - 10\n\n"
             "                    - 11\n\n                      - 12\n\n                        - 13\n\n"
             "                          - 14\n\n                            - 15\n\n"
             "                              - 16\n\n                                - 17\n\n"
             "                                - 18\n\n                                - 19"},
        Case{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Nested lists 10,000 and 100,000 levels deep: the Markdown grows in step with the HTML.
TEST(HtmlDepth, DeepListsGiveOutputInStepWithTheInput) {
    // Each level is nine input characters and is never closed. The x count proves no item is lost,
    // and the factor-of-6 bound depends on the indent cap seen above.
    for (std::size_t depth : {10000u, 100000u}) {
        std::string html;
        for (std::size_t i = 0; i < depth; ++i) html += "<ul><li>x";
        const std::string md = html_to_md(html, kBase).text;
        EXPECT_EQ(std::count(md.begin(), md.end(), 'x'), static_cast<long>(depth));
        EXPECT_LT(md.size(), 6 * html.size()) << depth;
    }
}

// Link text is trimmed but keeps its Markdown emphasis. An iframe adds an "Embedded content" link,
// an empty href adds nothing, and site-relative targets are resolved.
TEST(HtmlLinks, CollectedInDocumentOrderWithTrimmedText) {
    auto md = html_to_md(
        "<p><a href=\"/a\">  First <b>one</b> </a> <iframe src=\"https://x.example/e\"></iframe>"
        "<a href=\"\">none</a><a href=\"https://docs.example.com/d/1\">Doc</a></p>",
        kBase);
    std::vector<Link> expected = {{"First **one**", kBase + "/a"},
                                  {"Embedded content", "https://x.example/e"},
                                  {"Doc", "https://docs.example.com/d/1"}};
    EXPECT_EQ(md.links, expected);
}

// A link inside a cell stays inline in that row and is still collected, with its plain label as
// the text.
TEST(HtmlLinks, LinkInsideTableCellStaysInCell) {
    auto md = html_to_md("<table><tr><td><a href=\"/f\">File</a></td><td>2</td></tr></table>", kBase);
    EXPECT_EQ(md.text, "| [File](" + kBase + "/f) | 2 |\n|---|---|");
    ASSERT_EQ(md.links.size(), 1u);
    EXPECT_EQ(md.links[0].text, "File");
}

TEST(HtmlEntities, AttributeLegacyReferenceBeforeLetterStaysLiteral) {
    // In attribute values "&copy=" and "&copyx" are not references; "&copy;" always is.
    EXPECT_EQ(decode_entities("a?x=1&copy=2", true), "a?x=1&copy=2");
    // With the attribute flag false, the same legacy name is decoded even though "=" follows it.
    EXPECT_EQ(decode_entities("a?x=1&copy=2", false), "a?x=1\xc2\xa9=2");
    EXPECT_EQ(decode_entities("&copy;x", true), "\xc2\xa9x");
    // Inside an href, &amp; is decoded to & while "&lang" stays literal.
    auto md = html_to_md("<a href=\"/p?a=1&amp;b=2&lang=en\">q</a>", kBase);
    EXPECT_EQ(md.links.at(0).target, kBase + "/p?a=1&b=2&lang=en");
}

TEST(HtmlEntities, MultiCodePointAndLongestMatch) {
    // One reference can expand to two code points.
    EXPECT_EQ(decode_entities("&NotEqualTilde;"), "\xe2\x89\x82\xcc\xb8");
    // "&notit;" is not a name: the legacy "&not" is taken and the rest stays text.
    EXPECT_EQ(decode_entities("&notit;"), "\xc2\xacit;");
    // A numeric reference with no digits, and a lone ampersand, are left as text.
    EXPECT_EQ(decode_entities("&#;&#x;&"), "&#;&#x;&");
}

// Flattens the tokenizer callbacks into strings so a whole event sequence can be compared in one
// check; attributes appear in the order they are received.
struct Recorder : HtmlHandler {
    std::vector<std::string> events;
    void start_tag(const std::string& n, const HtmlAttributes& a) override {
        std::string e = "<" + n;
        for (auto& [k, v] : a) e += " " + k + "=" + v;
        events.push_back(e + ">");
    }
    void end_tag(const std::string& n) override { events.push_back("</" + n + ">"); }
    void text(const std::string& t) override { events.push_back(t); }
};

TEST(HtmlTokenizer, EventsForTagsAttributesAndSelfClosing) {
    Recorder r;
    // This covers lowercased tag and attribute names; unquoted, single-quoted and double-quoted
    // values; a reference decoded inside a value; and valueless attributes becoming empty. A
    // self-closing br yields a start event followed by an end event.
    tokenize_html("<DIV Class=a id='b' data-x=c&amp;d hidden checked=\"\">t<br/>u</div>", r);
    std::vector<std::string> expected = {
        "<div class=a id=b data-x=c&d hidden= checked=>", "t", "<br>", "</br>", "u", "</div>"};
    EXPECT_EQ(r.events, expected);
}

TEST(HtmlTokenizer, DuplicateAttributeFirstWins) {
    Recorder r;
    // The names are compared after lowercasing, so HREF repeats href and only the first value is
    // kept.
    tokenize_html("<a href=\"/one\" HREF=\"/two\">x</a>", r);
    EXPECT_EQ(r.events.at(0), "<a href=/one>");
}

}  // namespace
}  // namespace lf::canvas
