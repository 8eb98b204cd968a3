// The texts course content is made of.
#include <gtest/gtest.h>

#include "course.hpp"
#include "course_text.hpp"

namespace lf::canvas {
namespace {

TEST(ModuleLines, EachItemKind) {
    // pages maps a page_url to its note name, and files maps a content_id's text to its note name.
    const std::map<std::string, std::string> pages = {{"unit-1", "Bio - Unit 1"}};
    const std::map<std::string, std::string> files = {{"77", "Resource - Notes"}};
    struct Case {
        json item;
        const char* line;
    };
    // Indent n gives 2n spaces before "- " and a negative indent gives none. A SubHeader ignores
    // indent and starts a "###" block after a blank line. Items with a note become links; items
    // without one get "title (Kind)" plus an [open] link when html_url is set.
    const Case cases[] = {
        {{{"type", "SubHeader"}, {"title", "Week 1"}, {"indent", 1}}, "\n### Week 1"},
        {{{"type", "Page"}, {"title", "Unit 1"}, {"page_url", "unit-1"}, {"indent", 1}}, "  - [[Bio - Unit 1]]"},
        {{{"type", "Page"}, {"title", "Gone"}, {"page_url", "gone"}, {"html_url", "https://c/x"}},
         "- Gone (Page) [open](https://c/x)"},
        {{{"type", "File"}, {"title", "Notes.pdf"}, {"content_id", 77}, {"indent", 2}}, "    - [[Resource - Notes]]"},
        {{{"type", "File"}, {"title", "Locked.pdf"}, {"content_id", 78}}, "- Locked.pdf (File)"},
        {{{"type", "ExternalUrl"}, {"title", "Lab sheet"}, {"external_url", "https://ex.org/a"}},
         "- [Lab sheet](https://ex.org/a)"},
        {{{"type", "Quiz"}, {"title", "Quiz 1"}, {"indent", 3}, {"html_url", "https://c/q"}},
         "      - Quiz 1 (Quiz) [open](https://c/q)"},
        {{{"type", "Assignment"}, {"title", "Essay"}, {"indent", -2}}, "- Essay (Assignment)"},
    };
    // The item's JSON is printed on failure to show which case broke.
    for (const auto& c : cases) EXPECT_EQ(module_item_line(c.item, pages, files), c.line) << c.item.dump();
}

TEST(ModuleLines, VersionIsTheItemIdsInOrder) {
    // The version is the item ids in list order, so reordering items changes it: [3, 1, 20] is not
    // [1, 3, 20].
    EXPECT_EQ(module_version(json::parse(R"([{"id":3},{"id":1},{"id":20}])")), "[3, 1, 20]");
    EXPECT_EQ(module_version(json::array()), "[]");
}

TEST(ResourceFolders, CanvasPathBecomesVaultSubFolders) {
    struct Case {
        const char* in;
        std::vector<std::string> out;
    };
    // A leading "course files" is dropped in any case, and so is a "Resources" segment right after
    // it, but a later "resources" is kept. Empty segments and ':' or '?' characters are removed.
    const Case cases[] = {
        {"course files", {}},
        {"Course Files/", {}},
        {"course files/Resources/Unit 1", {"Unit 1"}},
        {"course files/Unit 1/resources", {"Unit 1", "resources"}},
        {"course files//Unit: 2//Labs?", {"Unit 2", "Labs"}},
        {"Handouts/Week 1", {"Handouts", "Week 1"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(resource_subfolders(c.in), c.out) << c.in;
}

TEST(ResourceFiles, TakenNamesAndEmbeds) {
    // The id goes before the last extension only, so "data.tar.gz" becomes "data.tar (7).gz", and
    // a name with no dot just gets it appended.
    EXPECT_EQ(with_id_suffix("Notes.pdf", "42"), "Notes (42).pdf");
    EXPECT_EQ(with_id_suffix("README", "42"), "README (42)");
    EXPECT_EQ(with_id_suffix("data.tar.gz", "7"), "data.tar (7).gz");
    // Only a .pdf extension, in any case, gets the "!" embed; a bare "pdf" has no extension and
    // gets a plain link.
    EXPECT_EQ(file_embed("Notes.PDF"), "![[Notes.PDF]]");
    EXPECT_EQ(file_embed("Essay.docx"), "[[Essay.docx]]");
    EXPECT_EQ(file_embed("pdf"), "[[pdf]]");
}

TEST(Calendar, MonthsInOrderUndatedLastDescriptionsCut) {
    // Fields are date, title, kind, url and description; "undated" stands in for the date.
    std::vector<CalendarEntry> entries = {
        {"undated", "Bring goggles", "event", "", ""},
        {"2026-02-03", "Quiz", "assignment", "https://c/a/1", ""},
        {"2026-01-20", "Lab", "event", "https://c/e/2", "line 1\n\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7"},
        {"2026-01-20", "Exam", "event", "", ""},
        {"2026-01-20", "Exam", "assignment", "", ""},
    };
    const std::vector<std::string> expected = {
        "",
        "## 2026-01",
        "- 2026-01-20 \u00b7 due \u00b7 Exam",
        "- 2026-01-20 \u00b7 event \u00b7 Exam",
        "- 2026-01-20 \u00b7 event \u00b7 [Lab](https://c/e/2)",
        "  line 1",
        "  line 2",
        "  line 3",
        "  line 4",
        "  line 5",
        "  line 6",
        "",
        "## 2026-02",
        "- 2026-02-03 \u00b7 due \u00b7 [Quiz](https://c/a/1)",
        "",
        "## undated",
        "- undated \u00b7 event \u00b7 Bring goggles",
    };
    EXPECT_EQ(calendar_sections(entries), expected);
    EXPECT_TRUE(calendar_sections({}).empty());
}

TEST(GoogleLinks, OnlyDocsSlidesAndSheetsOnTheDocsHost) {
    struct Case {
        const char* target;
        const char* kind;
        const char* id;
    };
    // Only document, presentation and spreadsheets on exactly docs.google.com are accepted. Forms,
    // Drive, a lookalike host that only starts with docs.google.com, a Docs URL inside a query
    // string, and an empty id are all rejected.
    const Case cases[] = {
        {"https://docs.google.com/document/d/1AbC_d-9/edit?usp=sharing", "document", "1AbC_d-9"},
        {"https://docs.google.com/presentation/d/XyZ/pub", "presentation", "XyZ"},
        {"https://docs.google.com/spreadsheets/d/S1/edit#gid=0", "spreadsheets", "S1"},
        {"https://docs.google.com/forms/d/F1/viewform", nullptr, nullptr},
        {"https://drive.google.com/file/d/D1/view", nullptr, nullptr},
        {"https://docs.google.com.example.net/document/d/X/edit", nullptr, nullptr},
        {"https://example.net/?u=https://docs.google.com/document/d/X", nullptr, nullptr},
        {"https://docs.google.com/document/d//edit", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto doc = google_doc(c.target);
        ASSERT_EQ(doc.has_value(), c.kind != nullptr) << c.target;
        if (doc) {
            EXPECT_EQ(doc->kind, c.kind);
            EXPECT_EQ(doc->id, c.id);
        }
    }
    // The export form depends on the kind: a text query for documents, a /export/txt path for
    // slides, and CSV for sheets.
    EXPECT_EQ(google_export_path({"document", "A"}), "/document/d/A/export?format=txt");
    EXPECT_EQ(google_export_path({"presentation", "B"}), "/presentation/d/B/export/txt");
    EXPECT_EQ(google_export_path({"spreadsheets", "C"}), "/spreadsheets/d/C/export?format=csv");
}

TEST(GoogleLinks, LabelFromTheLinkTextOrTheKind) {
    const GoogleDoc doc{"spreadsheets", "1234567890abc"};
    // Link text is used with runs of whitespace collapsed to one space. Blank text or "Embedded
    // Content" falls back to the kind plus the id's first 8 characters; a shorter id like "abc" is
    // kept whole.
    EXPECT_EQ(google_label("Grades tracker", doc), "Grades tracker");
    EXPECT_EQ(google_label("Embedded Content", doc), "spreadsheets 12345678");
    EXPECT_EQ(google_label("  ", doc), "spreadsheets 12345678");
    EXPECT_EQ(google_label("Reading\n  list", doc), "Reading list");
    EXPECT_EQ(google_label("", {"document", "abc"}), "document abc");
}

TEST(ScanReport, ListsAndCounts) {
    // Python-like list text: items in single quotes, with inner quotes escaped by a backslash.
    EXPECT_EQ(quoted_list({"Intro", "Unit 1"}), "['Intro', 'Unit 1']");
    EXPECT_EQ(quoted_list({}), "[]");
    EXPECT_EQ(quoted_list({"Rock 'n' roll"}), "['Rock \\'n\\' roll']");
    // type_counts keeps the order it is given, not sorted order.
    EXPECT_EQ(type_counts({{"Page", 3}, {"File", 2}}), "{'Page': 3, 'File': 2}");
    EXPECT_EQ(type_counts({}), "{}");
}

TEST(Ids, NumbersAndStrings) {
    EXPECT_EQ(id_text(json(12345678901LL)), "12345678901");
    EXPECT_EQ(id_text(json("abc")), "abc");
    // A whole-valued float prints without a fraction, and null gives an empty string.
    EXPECT_EQ(id_text(json(7.0)), "7");
    EXPECT_EQ(id_text(json()), "");
    // char_count counts UTF-8 characters, not bytes: "café été" is 8 characters but 11 bytes.
    EXPECT_EQ(char_count("caf\u00e9 \u00e9t\u00e9"), 8u);
}

}  // namespace
}  // namespace lf::canvas
