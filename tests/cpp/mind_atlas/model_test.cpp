// The graph model: walking, classification, colours, link resolution, edges and the document.
#include <gtest/gtest.h>

#include "atlas_test_support.hpp"
#include "brain.hpp"
#include "page_build.hpp"

using namespace lf;
using namespace lf::atlas;
using lf::test::edge_of;
using lf::test::node_of;

namespace {

std::vector<std::string> listed(const Brain& b) {
    std::vector<std::string> out;
    for (auto& f : b.list_files()) out.push_back(f.rel);
    return out;
}

}  // namespace

// Padding and case don't matter ("  SEM 2 ", "grade10"), and year ranges count with a hyphen or an
// en dash. A subject name does not count, even one with a number, and neither does a bare number.
// "Semester" and "Spring Break" on their own do not count either.
TEST(LevelFolder, NamesOfYearsAndTermsButNotClasses) {
    struct Case {
        const char* folder;
        bool level;
    };
    const Case cases[] = {
        {"Grade 10", true},      {"grade10", true},    {"Year 7", true},
        {"10th", true},          {"10th Grade", true}, {"2024-2025", true},
        {"2024 – 25", true},     {"Fall", true},       {"  SEM 2 ", true},
        {"Senior Year", true},   {"Full-year", true},  {"whole year", true},
        {"Upper grades", true},  {"Q3", true},         {"Biology", false},
        {"Chemistry 10", false}, {"123", false},       {"Spring Break", false},
        {"Semester", false},     {"20245", false},
    };
    // An empty profile is passed so only the built-in level names apply. The folder name is
    // streamed into the failure message so a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(level_folder(c.folder, json::object()), c.level) << c.folder;
}

// Whatever the profile gives as grade or term becomes a level name too, matched after trimming and
// ignoring case: " Form Four " matches "form four". The same word is not a level without the
// profile.
TEST(LevelFolder, ProfileGradeAndTermCountAsLevels) {
    json profile = {{"grade", " Form Four "}, {"term", "Michaelmas"}};
    EXPECT_TRUE(level_folder("form four", profile));
    EXPECT_TRUE(level_folder("MICHAELMAS", profile));
    EXPECT_FALSE(level_folder("Michaelmas", json::object()));
    // An empty grade in the profile does not make an empty folder name a level.
    EXPECT_FALSE(level_folder("", json{{"grade", ""}}));
}

// Traced through the cases: "School" followed only by level folders yields "School", capitalised
// even from "school". A further non-level folder such as "Chemistry" becomes the group. A leading
// number and space are dropped ("02 School", "07 Music Theory"). "Daily" maps to "Diary", and
// "Life" gives "Life" unless the next folder is "Ideas". No folders, or only a number, gives
// "Other".
TEST(GroupFor, FirstFolderDecides) {
    struct Case {
        std::vector<std::string> folders;
        const char* group;
    };
    const Case cases[] = {
        {{}, "Other"},
        {{"School", "Grade 10", "Fall", "Chemistry"}, "Chemistry"},
        {{"02 School", "Grade 10", "Fall", "Biology", "Units"}, "Biology"},
        {{"School"}, "School"},
        {{"school", "Grade 9", "Spring"}, "School"},
        {{"01 Daily"}, "Diary"},
        {{"00 Inbox", "x"}, "Inbox"},
        {{"Life", "Ideas"}, "Ideas"},
        {{"Life", "ideas", "deep"}, "Ideas"},
        {{"03 Life", "Travel"}, "Life"},
        {{"05 Hobbies"}, "Hobbies"},
        {{"123"}, "Other"},
        {{"07 Music Theory"}, "Music Theory"},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The joined path only labels a failing case.
        for (auto& f : c.folders) joined += f + "/";
        EXPECT_EQ(group_for(c.folders, json::object()), c.group) << joined;
    }
}

// Rule order shows in the cases. Type "idea", or the Ideas group, outranks a hub type. A hub type
// or the name "Biology Hub" gives Hubs, but "biology hub" does not, so that name match is case
// sensitive. Units or Study Guides folders, or "(extra)" in the name, give Units. Type unit-note
// outranks an Assignments folder. Announcements or a "Tasks" name give Tasks & news, and
// weekly-review or the Diary group give Diary. Projects falls to Life, and a class with no cue
// falls to Other.
TEST(LayerFor, FirstMatchingRuleWins) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        const char* type;
        const char* group;
        const char* layer;
    };
    const Case cases[] = {
        {"x", {}, "idea", "Biology", "Concepts"},
        {"x", {"Life", "Ideas"}, "hub", "Ideas", "Concepts"},
        {"Biology Hub", {}, "", "Biology", "Hubs"},
        {"x", {}, "Class-Hub", "Biology", "Hubs"},
        {"biology hub", {}, "", "Biology", "Other"},
        {"x", {"Biology", "Units"}, "", "Biology", "Units"},
        {"x", {"Study Guides"}, "", "Biology", "Units"},
        {"Cells (extra)", {}, "", "Biology", "Units"},
        {"x", {}, "syllabus", "Biology", "Canvas"},
        {"x", {"Canvas Pages"}, "", "Biology", "Canvas"},
        {"Biology Calendar", {}, "", "Biology", "Canvas"},
        {"x", {"Assignments"}, "unit-note", "Biology", "Units"},
        {"x", {"Announcements"}, "", "Biology", "Tasks & news"},
        {"Canvas Tasks", {}, "", "Other", "Tasks & news"},
        {"x", {}, "weekly-review", "Other", "Diary"},
        {"x", {"01 Daily"}, "", "Diary", "Diary"},
        {"x", {}, "", "Projects", "Life"},
        {"x", {}, "", "Biology", "Other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layer_for(c.name, c.folders, c.type, c.group), c.layer) << c.name << " " << c.type;
}

// Only .md files are listed, with the extension matched in any case. Folders named Templates, with
// or without a number prefix, are skipped, but "Other Templates" is kept. Folders starting with a
// dot are skipped at any depth. Sorting is by byte value, so "A.MD" and "Other Templates" come
// before "b.md".
TEST(ListFiles, OneWalkSkipsHiddenAndTemplateFoldersAndSortsByPath) {
    test::VaultDir v;
    for (const char* rel : {"b.md", "A.MD", "notes.txt", "Templates/t.md", "07 Templates/t.md", ".trash/x.md",
                            ".hidden/y.md", "sub/.git/z.md", "sub/c.md", "sub/deep/d.Md", "Other Templates/ok.md"})
        v.put(rel, "x");
    Brain b(v.root());
    EXPECT_EQ(listed(b),
              (std::vector<std::string>{"A.MD", "Other Templates/ok.md", "b.md", "sub/c.md", "sub/deep/d.Md"}));
}

// With the hide flag (the second constructor argument), the top-level daily folder is dropped
// whether it is written "01 Daily" or "daily", along with everything under it. A Daily folder
// deeper in the tree is kept. Without the flag all five files are listed.
TEST(ListFiles, HideDiarySkipsOnlyTheTopLevelDailyFolder) {
    test::VaultDir v;
    for (const char* rel :
         {"01 Daily/2024-01-01.md", "01 Daily/sub/x.md", "daily/y.md", "School/Daily/z.md", "keep.md"})
        v.put(rel, "x");
    Brain hidden(v.root(), true);
    EXPECT_EQ(listed(hidden), (std::vector<std::string>{"School/Daily/z.md", "keep.md"}));
    Brain shown(v.root(), false);
    EXPECT_EQ(shown.list_files().size(), 5u);
}

TEST(Meta, TypeComesFromFrontMatterOnly) {
    test::VaultDir v;
    Brain b(v.root());
    struct Case {
        const char* text;
        const char* layer;
    };
    // The type is read only from a front-matter block that opens the note with "---", and
    // surrounding quotes are removed. A type line after the closing "---", or in a note with no
    // opening "---", is body text, so the layer falls to Other.
    const Case cases[] = {
        {"---\ntitle: x\ntype: hub\n---\nbody", "Hubs"},
        {"---\ntype: \"syllabus\"\n---\n", "Canvas"},
        {"---\ntitle: x\n---\ntype: hub\n", "Other"},  // after the front matter: not the type
        {"no front matter\ntype: hub\n", "Other"},
        {"---\ntype: idea", "Concepts"},  // unterminated: first 600 characters
    };
    for (const auto& c : cases) EXPECT_EQ(b.meta("Biology/Note.md", c.text).layer, c.layer) << c.text;
    // With empty text the name is the file stem. The group and layer come from the folders alone:
    // Biology past the level folders, and Units from the Units folder.
    Meta m = b.meta("02 School/Grade 10/Fall/Biology/Units/Cells.md", "");
    EXPECT_EQ(m.name, "Cells");
    EXPECT_EQ(m.group, "Biology");
    EXPECT_EQ(m.layer, "Units");
}

// The type line starts after 705 characters ("---\n", 700 x's and a newline). That is beyond the
// 600 read when no closing "---" is found, so it is missed and the layer is Other.
TEST(Meta, UnterminatedFrontMatterLooksOnlyAtTheFirst600Characters) {
    test::VaultDir v;
    Brain b(v.root());
    std::string text = "---\n" + std::string(700, 'x') + "\ntype: hub\n";
    EXPECT_EQ(b.meta("a.md", text).layer, "Other");
}

// Each test writes notes into v first, then calls scan. scan builds a Brain over the vault, passes
// hide on as its second constructor argument, and runs full_scan before handing the Brain back.
class ScannedVault : public ::testing::Test {
protected:
    test::VaultDir v;
    std::unique_ptr<Brain> scan(bool hide = false) {
        auto b = std::make_unique<Brain>(v.root(), hide);
        b->full_scan();
        return b;
    }
};

// Targets are matched ignoring case, surrounding spaces and a trailing ".md", and a full path
// picks that exact note. A path whose folders match nothing ("z/A") falls back to the bare name,
// which resolves to the shallowest note, the root "A". An unknown name gives an empty optional,
// read here as -1.
TEST_F(ScannedVault, LinksResolveToTheShallowestNoteOfThatName) {
    v.put("A.md", "root");
    v.put("x/y/A.md", "deep");
    v.put("links.md", "[[A]] [[x/y/A]] [[x/y/A.md]] [[a]] [[ A ]]");
    auto b = scan();
    int root = node_of(*b, "A"), deep = node_of(*b, "x/y/A");
    struct Case {
        const char* target;
        int want;
    };
    const Case cases[] = {{"A", root},    {"a", root},     {"x/y/A", deep}, {"X/Y/a.md", deep},
                          {"A.md", root}, {"  A  ", root}, {"z/A", root},   {"Nope", -1}};
    for (const auto& c : cases) EXPECT_EQ(b->resolve(c.target).value_or(-1), c.want) << c.target;
    int l = node_of(*b, "links");
    // Five links reach only two notes: "[[A]]", "[[a]]" and "[[ A ]]" all land on the root note,
    // and the two path forms land on the deep one.
    EXPECT_EQ(b->nbrs(l), (std::set<int>{root, deep}));
}

// Both notes sit one folder deep, so depth can't decide. "p/Same" was written first and wins, and
// the lower-case target still finds it.
TEST_F(ScannedVault, EqualDepthPrefersTheNoteCreatedFirst) {
    v.put("p/Same.md", "");
    v.put("q/Same.md", "");
    auto b = scan();
    EXPECT_EQ(*b->resolve("same"), node_of(*b, "p/Same"));
}

// Everything from "#", "^" or "|" onward is dropped, leaving "Target" in a, b and c. Single
// brackets, an empty link and a heading-only link yield no edge.
TEST_F(ScannedVault, HeadingsAliasesAndBlockReferencesAreIgnored) {
    v.put("Target.md", "");
    v.put("a.md", "see [[Target#Section|alias]]");
    v.put("b.md", "see [[Target^block]]");
    v.put("c.md", "see [[Target|Shown]] and [[Target#^id]]");
    v.put("d.md", "not links: [Target] [[]] [[#Only heading]]");
    auto b = scan();
    int t = node_of(*b, "Target");
    EdgeList want = {edge_of(node_of(*b, "a"), t), edge_of(node_of(*b, "b"), t), edge_of(node_of(*b, "c"), t)};
    // The expected list is sorted before comparing because edges() must return its pairs in sorted
    // order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(b->edges(), want);
}

// a links itself and b twice, and b links a and "B". The self-link is dropped, and the duplicates
// and both directions fold into one pair, with a as node 0 and b as node 1.
TEST_F(ScannedVault, SelfLinksMakeNoEdgeAndMutualLinksMakeOne) {
    v.put("a.md", "[[a]] [[b]] [[b]]");
    v.put("b.md", "[[a]] [[B]]");
    auto b = scan();
    EXPECT_EQ(b->edges(), (EdgeList{{0, 1}}));
}

// A link that resolves to nothing is stored under its last path segment, lower-cased and without
// ".md": "Folder/Later.md" becomes "later". It is stored with the set of notes pointing to it,
// here only node 0.
TEST_F(ScannedVault, UnresolvedTargetsAreRememberedByLastSegment) {
    v.put("a.md", "[[Folder/Later.md]] [[Other]]");
    auto b = scan();
    ASSERT_TRUE(b->unresolved.count("later"));
    EXPECT_EQ(b->unresolved["later"], (std::set<int>{0}));
    EXPECT_TRUE(b->unresolved.count("other"));
}

// Class groups are sorted ignoring case, so "art" comes first though it was made last. The palette
// holds twelve colours, so index 12 reuses index 0's colour. Life and Other follow the classes
// with colours of their own, and the root note "n.md" brings in Other: 13 + 2 = 15. Asking group
// for an existing name returns its index with fresh false rather than adding a second entry.
TEST_F(ScannedVault, ClassColoursGoOutAlphabeticallyAndWrapAfterTwelve) {
    // Thirteen classes, created in reverse order on disk; then two fixed-colour groups.
    const char* classes[] = {"Zoology", "Yoga",      "Writing", "Welsh", "Spanish",   "Physics", "Music",
                             "Latin",   "Geography", "French",  "Drama", "Chemistry", "art"};
    for (const char* c : classes) v.put(std::string(c) + "/n.md", "");
    v.put("Life/n.md", "");
    v.put("n.md", "");
    auto b = scan();
    ASSERT_EQ(b->groups.size(), 15u);
    EXPECT_EQ(b->groups[0].name, "art");
    EXPECT_EQ(b->groups[0].color, "#5ee0ff");
    EXPECT_EQ(b->groups[1].name, "Chemistry");
    EXPECT_EQ(b->groups[1].color, "#7c9dff");
    EXPECT_EQ(b->groups[12].name, "Zoology");
    EXPECT_EQ(b->groups[12].color, "#5ee0ff");  // the thirteenth class starts the list again
    EXPECT_EQ(b->groups[13].name, "Life");
    EXPECT_EQ(b->groups[13].color, "#f2a0ff");
    EXPECT_EQ(b->groups[14].name, "Other");
    EXPECT_EQ(b->groups[14].color, "#9aa3b8");
    auto [gi, fresh] = b->group("Zoology");
    EXPECT_EQ(gi, 12);
    EXPECT_FALSE(fresh);
}

// The file is written now and its modification time then moved 400 days back. So the modification
// time must fall more than 300 days ago, while creation, taken as the earlier of the two times, is
// no later.
TEST_F(ScannedVault, NodeRecordsCarryNameGroupLayerPathAndTimes) {
    v.put("02 School/Grade 10/Fall/Biology/Units/Cells.md", "");
    fs::last_write_time(v.root() / "02 School/Grade 10/Fall/Biology/Units/Cells.md",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    auto b = scan();
    ASSERT_EQ(b->nodes.size(), 1u);
    const Node& n = b->nodes[0];
    EXPECT_EQ(n.n, "Cells");
    EXPECT_EQ(b->groups[n.g].name, "Biology");
    EXPECT_EQ(LAYERS[n.l], std::string("Units"));
    EXPECT_EQ(n.p, "02 School/Grade 10/Fall/Biology/Units/Cells");
    // The file was made now but dated back: creation is the earlier of the two.
    EXPECT_LE(n.c, n.m);
    EXPECT_LT(n.m, std::time(nullptr) - 24 * 3600 * 300);
    // relof keeps the full relative path, extension included, by node index.
    EXPECT_EQ(b->relof[0], "02 School/Grade 10/Fall/Biology/Units/Cells.md");
}

// The log holds two lines of 10 bytes each, so its end is byte 20. full_scan starts reading there,
// and tail_log finds nothing because only lines written after the scan are reported.
TEST_F(ScannedVault, FullScanStartsTheActivityLogAtItsEnd) {
    v.put(".cowork-activity.log", "READ a.md\nEDIT a.md\n");
    v.put("a.md", "");
    auto b = scan();
    EXPECT_EQ(b->log_pos, 20u);
    EXPECT_TRUE(b->tail_log().empty());
}

// TempHome gives the data folder a private location, so the two settings files written below are
// the only ones read.
TEST_F(ScannedVault, DocumentKeysAndFlags) {
    test::TempHome home;
    v.put("a.md", "[[b]]");
    v.put("b.md", "");
    test::write_file(home.data_folder() / "engine-data" / "my_classes.json", R"({"standards_short":"NGSS"})");
    test::write_file(home.data_folder() / "engine-data" / "mind_atlas_settings.json", R"({"shape":"tree"})");
    auto b = scan();
    // This document is built with the first and third flags set, which appear as live and phone in
    // the result. The keys are compared as a list, so their order in the document is part of what
    // is checked.
    json live = b->data(true, false, true);
    std::vector<std::string> keys;
    for (auto& [k, val] : live.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"vault", "generated", "nodes", "links", "groups", "layers", "live",
                                              "demo", "version", "phone", "standards", "settings"}));
    EXPECT_EQ(live["vault"], "v");
    EXPECT_EQ(live["version"], "23");
    EXPECT_EQ(live["live"], true);
    EXPECT_EQ(live["phone"], true);
    // standards comes from standards_short in the class profile, and settings from the settings
    // file. links holds the one edge as a pair of node indices, and generated is a ten-character
    // string.
    EXPECT_EQ(live["standards"], "NGSS");
    EXPECT_EQ(live["settings"], json({{"shape", "tree"}}));
    EXPECT_EQ(live["links"], json::parse("[[0,1]]"));
    EXPECT_EQ(live["generated"].get<std::string>().size(), 10u);

    // With only the second flag set, settings comes back empty even though the settings file
    // exists. Every note's full text is keyed by its node index as a string, and calendar is an
    // empty array.
    json still = b->data(false, true, false);
    EXPECT_EQ(still["settings"], json::object());
    EXPECT_EQ(still["texts"], json({{"0", "[[b]]"}, {"1", ""}}));
    EXPECT_EQ(still["calendar"], json::array());
}

// 7,000 two-byte characters make 14,000 bytes. The cut counts characters, so keeping 6,000 of them
// leaves 12,000 bytes and no character is split.
TEST_F(ScannedVault, DemoTextsAreCutTo6000Characters) {
    std::string text;
    for (int k = 0; k < 7000; ++k) text += "é";
    v.put("a.md", text);
    auto b = scan();
    std::string got = b->data(false, true)["texts"]["0"];
    EXPECT_EQ(got.size(), 12000u);  // 6,000 two-byte characters, none split
}

// The two stray bytes are dropped, leaving two spaces side by side, and the valid two-byte "é" is
// kept. The trailing incomplete three-byte sequence is dropped too. A missing file reads as an
// empty string rather than an error.
TEST(ReadText, UndecodableBytesAreDropped) {
    test::TempDir d;
    test::write_file(d / "a.md", std::string("ok \xff\xfe caf\xc3\xa9 \xe2\x82"));
    EXPECT_EQ(read_text(d / "a.md"), "ok  café ");
    EXPECT_EQ(read_text(d / "missing.md"), "");
}

// An explicit argument is returned as given even though that folder doesn't exist. Otherwise the
// working folder is used when it holds a .obsidian folder, and a folder without one gives
// NO_VAULT.
TEST(FindVault, ArgumentThenConfigurationThenProfileThenWorkingFolder) {
    test::TempHome home;
    test::TempDir d;
    fs::path data = home.data_folder() / "engine-data";
    fs::create_directories(d / "from-config" / ".obsidian");
    fs::create_directories(d / "from-profile" / ".obsidian");
    fs::create_directories(d / "cwd" / ".obsidian");
    EXPECT_EQ(find_vault(std::string((d / "given").string()), d / "cwd"), d / "given");
    EXPECT_EQ(find_vault(std::nullopt, d / "cwd"), d / "cwd");
    EXPECT_EQ(find_vault(std::nullopt, d.path()).string(), NO_VAULT);
    // The class profile's "vault" beats the working folder.
    test::write_file(data / "my_classes.json", json{{"vault", (d / "from-profile").string()}}.dump());
    EXPECT_EQ(find_vault(std::nullopt, d / "cwd"), d / "from-profile");
    // A config file that isn't valid JSON is passed over, and the profile still decides.
    test::write_file(data / "canvas_config.json", "{not json");
    EXPECT_EQ(find_vault(std::nullopt, d / "cwd"), d / "from-profile");
    // A readable config's "vault" beats the profile.
    test::write_file(data / "canvas_config.json", json{{"vault", (d / "from-config").string()}}.dump());
    EXPECT_EQ(find_vault(std::nullopt, d / "cwd"), d / "from-config");
    {
        // MIND_ATLAS_CONFIG names a config file that is read in place of the default one, so its
        // "vault" wins even though the default config names another folder. The variable is
        // restored when the block ends.
        test::ScopedEnv other("MIND_ATLAS_CONFIG", (d / "other.json").string());
        test::write_file(d / "other.json", json{{"vault", (d / "cwd").string()}}.dump());
        EXPECT_EQ(find_vault(std::nullopt, d.path()), d / "cwd");
    }
}

// "~" expands to the home folder. Notes has no .obsidian folder of its own, but exactly one of its
// subfolders does, so that subfolder is returned; a plain subfolder doesn't count.
TEST(FindVault, TildeAndTheOneSubfolderHoldingAVault) {
    test::TempHome home;
    fs::create_directories(home.path() / "Notes" / "My Vault" / ".obsidian");
    fs::create_directories(home.path() / "Notes" / "plain");
    EXPECT_EQ(find_vault(std::string("~/Notes"), "/"), home.path() / "Notes" / "My Vault");
    fs::create_directories(home.path() / "Notes" / "Second" / ".obsidian");
    // With two such subfolders neither is picked, and the folder as given is returned.
    EXPECT_EQ(find_vault(std::string("~/Notes"), "/"), home.path() / "Notes");  // two: neither is chosen
}

// Every "<" is escaped, not only "</script", so neither a closing tag nor "<!--" can appear in the
// island. The Unicode line and paragraph separators, which older JavaScript treats as line ends,
// are escaped as well. Other non-ASCII text stays raw, and parsing the island gives back the same
// document.
TEST(Island, NoteTextCannotEndTheScriptElement) {
    json doc = {{"n", "</script><script>alert(1)</script>"}, {"t", "<!-- a\u2028b\u2029"}, {"k", "ü"}};
    std::string island = island_json(doc);
    EXPECT_EQ(island.find('<'), std::string::npos);
    EXPECT_EQ(island.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(island.find("\xE2\x80\xA9"), std::string::npos);
    EXPECT_NE(island.find("ü"), std::string::npos);  // other text stays as it is
    EXPECT_EQ(json::parse(island), doc);
}

// The placeholder __BRAIN_DATA__ is replaced by compact JSON, and bare returns just the filled
// template. Otherwise the result is wrapped in a full page whose head holds charset and viewport
// tags plus the extra head text, placed before "</head>". rfind with start 0 checks that the page
// begins with the doctype.
TEST(BuildHtml, WrapsTheTemplateUnlessBare) {
    json doc = {{"a", 1}};
    std::string tpl = "<p>x</p><script id=\"brain-data\" type=\"application/json\">__BRAIN_DATA__</script>";
    std::string bare = build_html(doc, true, "", tpl);
    EXPECT_EQ(bare, "<p>x</p><script id=\"brain-data\" type=\"application/json\">{\"a\":1}</script>");
    std::string full = build_html(doc, false, "<title>t</title>", tpl);
    EXPECT_EQ(full.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(full.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(full.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(full.find("width=device-width, initial-scale=1, viewport-fit=cover"), std::string::npos);
    EXPECT_LT(full.find("<title>t</title>"), full.find("</head>"));
    EXPECT_NE(full.find("{\"a\":1}"), std::string::npos);
}
