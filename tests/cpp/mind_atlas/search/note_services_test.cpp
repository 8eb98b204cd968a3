// Search, note health and similar notes over small vaults made by the tests.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include "atlas_test_support.hpp"
#include "search/note_services.hpp"

namespace lf::test {
namespace {

using atlas::search::Hit;
using atlas::search::NoteServices;

std::string words(int n, const std::string& stem = "word") {
    std::string out;
    for (int k = 0; k < n; ++k)
        out += stem + std::string(1, char('a' + k % 26)) + std::string(1, char('a' + (k / 26) % 26)) + " ";
    return out;
}

void set_mtime(const fs::path& p, std::time_t when) {
    struct timespec ts[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

class Services : public ::testing::Test {
protected:
    TempHome home;
    VaultDir v;
    NoteServices svc;
    std::unique_ptr<atlas::Brain> brain;

    void scan() {
        brain = std::make_unique<atlas::Brain>(v.root());
        brain->full_scan();
    }
    int node(const std::string& p) { return node_of(*brain, p); }
    std::vector<Hit> search(const std::string& q, std::size_t limit = 60) { return svc.search(*brain, q, limit); }
    std::vector<int> found(const std::string& q) {
        std::vector<int> out;
        for (const Hit& h : search(q)) out.push_back(h.i);
        return out;
    }
};

// ---------------- search ----------------

TEST_F(Services, QueriesMatchAsPlainCaseFreeTextWithFlattenedBlanks) {
    v.put("cells.md", "The Mitochondria is the\n\n  powerhouse of the cell. (a+b)* [x] mitochondria again.");
    v.put("other.md", "Nothing about organelles here. a.b");
    v.put("comment.md", "visible text <!-- secret plan --> tail");
    scan();
    int cells = node("cells"), other = node("other"), comment = node("comment");
    struct Case {
        std::string query;
        std::vector<int> expect;
    } cases[] = {
        {"m", {}},      // one letter: nothing
        {"  M  ", {}},  // one letter after trimming
        {"mitochondria", {cells}},
        {"MITOCHONDRIA", {cells}},          // capitals find the same notes
        {"is the powerhouse", {cells}},     // line break and blanks are one blank
        {"is   the\tpowerhouse", {cells}},  // in the query too
        {"(a+b)*", {cells}},                // regex characters are plain text
        {"[x]", {cells}},
        {"a.b", {other}},  // "." is no wildcard: "a+b" doesn't match
        {".*", {}},
        {"secret plan", {}},  // HTML comments are not searched
        {"text tail", {comment}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.query), c.expect) << "query: " << c.query;
}

TEST_F(Services, CountsNonOverlappingMatchesAndOrdersByThem) {
    v.put("one.md", "banana");
    v.put("three.md", "ana ana ana");
    v.put("two.md", "anana anana");
    v.put("aaaa.md", "aaaa");
    scan();
    auto hits = search("ana");
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].i, node("three"));
    EXPECT_EQ(hits[0].n, 3);
    // "anana" holds "ana" at 0 and, overlapping it, at 2: one match per word.
    EXPECT_EQ(hits[1].i, node("two"));
    EXPECT_EQ(hits[1].n, 2);
    EXPECT_EQ(hits[2].i, node("one"));  // "banana": "ana" at 1, the one at 3 overlaps
    EXPECT_EQ(hits[2].n, 1);
    auto aa = search("aa");
    ASSERT_EQ(aa.size(), 1u);
    EXPECT_EQ(aa[0].n, 2);
    // Ties keep node order, and the limit cuts after ordering.
    v.put("x1.md", "zz one");
    v.put("x2.md", "zz two zz");
    v.put("x3.md", "zz three");
    scan();
    auto zz = search("zz", 2);
    ASSERT_EQ(zz.size(), 2u);
    EXPECT_EQ(zz[0].i, node("x2"));
    EXPECT_EQ(zz[1].i, node("x1"));
}

TEST_F(Services, SnippetsTakeTheTextAroundTheFirstMatchInItsOwnCase) {
    std::string before(100, 'b'), after(100, 'c');
    v.put("long.md", before + " Needle " + after);
    v.put("start.md", "Needle\nat the start");
    // Characters that change length when lower-cased (Kelvin sign, dotted capital I) come
    // before the match: the snippet must still be cut around the match itself.
    v.put("unicode.md", "\u212A\u0130\u212A\u0130 \u00C4rger NEEDLE \u00FCber");
    scan();
    auto by = [&](const std::string& p) {
        for (const Hit& h : search("needle"))
            if (h.i == node(p)) return h.s;
        return std::string("(none)");
    };
    EXPECT_EQ(by("long"), "\u2026" + std::string(47, 'b') + " Needle " + std::string(71, 'c') + "\u2026");
    EXPECT_EQ(by("start"), "Needle at the start\u2026");
    EXPECT_EQ(by("unicode"), "\u212A\u0130\u212A\u0130 \u00C4rger NEEDLE \u00FCber\u2026");
    // Non-ASCII queries fold case as well.
    EXPECT_EQ(found("\u00E4RGER"), std::vector<int>{node("unicode")});
}

TEST_F(Services, HostileNotesAreSearchedOrSkippedWithoutHarm) {
    v.put("bad.md", std::string("caf\xC3\xA9 ok \xFF\xFE broken \xC3 bytes"));
    v.put("fine.md", "broken bytes");
    scan();
    ASSERT_EQ(::mkfifo((v.root() / "pipe.md").c_str(), 0600), 0);
    brain->poll();  // the FIFO is no note: never opened
    auto hits = search("broken");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].s, "caf\u00E9 ok broken bytes\u2026");  // bad bytes dropped
    // A note that became unreadable is skipped, not an error.
    fs::remove(v.root() / "fine.md");
    fs::create_directory(v.root() / "fine.md");
    EXPECT_EQ(found("broken"), std::vector<int>{node("bad")});
}

TEST_F(Services, CachedTextFollowsEveryChangeOfTheFile) {
    v.put("a.md", "first version");
    scan();
    EXPECT_EQ(found("first").size(), 1u);
    // Same size, new time: re-read.
    v.edit("a.md", "other version");
    EXPECT_TRUE(found("first").empty());
    EXPECT_EQ(found("other").size(), 1u);
    // Same time, new size: re-read as well.
    auto t = fs::last_write_time(v.root() / "a.md");
    v.put("a.md", "third and longer version");
    fs::last_write_time(v.root() / "a.md", t);
    EXPECT_EQ(found("third").size(), 1u);
    EXPECT_EQ(svc.texts.size(), 1u);
}

// ---------------- health ----------------

TEST_F(Services, HealthListsEachKindOfNoteThatNeedsCare) {
    std::string sixty = words(60), many = words(401);
    v.put("School/Bio/Units/NoSummary.md", "---\ntype: unit-note\n---\n# Cells\n" + sixty);
    v.put("School/Bio/Units/WithSummary.md", "---\ntype: unit-note\n---\n## Summary\n" + sixty + "[[NoSummary]]");
    v.put("School/Bio/Units/SummaryH4.md", "---\ntype: unit-note\n---\n#### Summary\n" + sixty);
    v.put("School/Bio/Units/Summaries.md", "---\ntype: unit-note\n---\n## Summaryish\n" + sixty);
    v.put("School/Bio/Units/Untyped.md", "---\ntype:\n---\n" + words(20));
    v.put("School/Bio/Resources/Long.md", "---\ntype: resource\n---\n" + many);
    v.put("School/Bio/Resources/LongHeaded.md", "---\ntype: resource\n---\n#Not a heading\n## Part\n" + many);
    v.put("Life/Tiny.md", "just a few words");
    v.put("School/Bio/Assignments/Short task.md", "due soon");
    v.put("School/Bio/Resources/Bio Calendar.md", "x");  // excluded by name
    v.put("01 Daily/2024-01-01.md", "x");                // excluded: diary
    scan();
    auto h = svc.health(*brain, std::time(nullptr));
    auto has = [](const std::vector<int>& list, int i) { return std::find(list.begin(), list.end(), i) != list.end(); };
    struct Case {
        std::string note;
        const std::vector<int>& list;
        bool in;
    } cases[] = {
        {"School/Bio/Units/NoSummary", h.summary, true},
        {"School/Bio/Units/WithSummary", h.summary, false},
        {"School/Bio/Units/SummaryH4", h.summary, true},  // only level 2 or 3 counts
        {"School/Bio/Units/Summaries", h.summary, true},  // "Summary" as a whole word only
        {"School/Bio/Units/Untyped", h.summary, false},   // fewer than 60 words
        {"School/Bio/Units/Untyped", h.notype, true},     // empty type line
        {"School/Bio/Units/NoSummary", h.notype, false},
        {"School/Bio/Resources/Long", h.nohead, true},
        {"School/Bio/Resources/LongHeaded", h.nohead, false},
        {"School/Bio/Units/NoSummary", h.nohead, false},  // has a heading, and only 60 words
        {"Life/Tiny", h.tiny, true},
        {"Life/Tiny", h.notype, false},                        // layer Life needs no type
        {"School/Bio/Assignments/Short task", h.tiny, false},  // "Tasks & news" may be short
        {"School/Bio/Units/NoSummary", h.orphans, false},      // linked from WithSummary
        {"School/Bio/Units/Untyped", h.orphans, true},
    };
    for (const Case& c : cases) EXPECT_EQ(has(c.list, node(c.note)), c.in) << c.note;
    for (const char* gone : {"School/Bio/Resources/Bio Calendar", "01 Daily/2024-01-01"})
        for (auto* list : {&h.summary, &h.orphans, &h.nohead, &h.tiny, &h.stale, &h.notype})
            EXPECT_FALSE(has(*list, node(gone))) << gone;
}

TEST_F(Services, StaleMeansAUnitsNoteUntouchedForSixtyDays) {
    std::time_t now = std::time(nullptr);
    v.put("School/Bio/Units/Old.md", "old");
    v.put("School/Bio/Units/Recent.md", "recent");
    v.put("Life/Old life.md", "old too");
    set_mtime(v.root() / "School/Bio/Units/Old.md", now - 61 * 86400);
    set_mtime(v.root() / "School/Bio/Units/Recent.md", now - 59 * 86400);
    set_mtime(v.root() / "Life/Old life.md", now - 400 * 86400);
    scan();
    auto h = svc.health(*brain, now);
    EXPECT_EQ(h.stale, std::vector<int>{node("School/Bio/Units/Old")});
}

TEST_F(Services, DuplicateNamesAndNearlyTheSameText) {
    std::string text = words(80, "photosynth");
    v.put("Bio/Cells.md", "cells");
    v.put("Bio/Cells (2).md", "cells again");
    v.put("Chem/cells copy.md", "more");
    v.put("Chem/Cells (x).md", "not a copy number");
    v.put("A/Light.md", text);
    v.put("B/Light reactions.md", text + " chlorophyll");
    v.put("C/Short.md", "tiny");
    v.put("C/Short twin.md", "tiny");  // identical but under 40 words
    scan();
    auto h = svc.health(*brain, std::time(nullptr));
    int c1 = node("Bio/Cells"), c2 = node("Bio/Cells (2)"), c3 = node("Chem/cells copy");
    std::vector<std::tuple<int, int, double, std::string>> got;
    for (const auto& d : h.dupes) got.emplace_back(d.a, d.b, d.score, d.reason);
    auto pair = [](int a, int b, double s, const char* r) {
        return std::tuple(std::min(a, b), std::max(a, b), s, std::string(r));
    };
    std::vector<std::tuple<int, int, double, std::string>> want = {
        pair(c1, c2, 1.0, "same name"), pair(c1, c3, 1.0, "same name"), pair(c2, c3, 1.0, "same name"),
        pair(node("A/Light"), node("B/Light reactions"), 0.99, "almost the same text")};
    std::sort(want.begin(), want.begin() + 3);
    EXPECT_EQ(got, want);
    EXPECT_EQ(atlas::search::dupe_name_key("Cells (2)"), "cells");
    EXPECT_EQ(atlas::search::dupe_name_key("Cells  copy"), "cells");
    EXPECT_EQ(atlas::search::dupe_name_key("Cells (x)"), "cellsx");
    EXPECT_EQ(atlas::search::dupe_name_key("(3)"), "");
    EXPECT_EQ(h.to_json()["dupes"][0], json::array({std::get<0>(want[0]), std::get<1>(want[0]), 1.0, "same name"}));
}

TEST_F(Services, DuplicateTextIgnoresWordsCommonToManyNotesAndKeepsTheThreshold) {
    // Twelve notes are 60/70 the same words: cosine 0.857 if those counted. They are in more
    // than max(8, 14/4) of the notes, so they don't, and only the truly alike pair is left.
    std::string common = words(60, "common");
    for (int k = 0; k < 12; ++k)
        v.put("n" + std::to_string(k) + ".md", common + words(10, "own" + std::string(1, char('a' + k))));
    v.put("p0.md", words(80, "rarepair"));
    v.put("p1.md", words(80, "rarepair") + words(3, "extra"));
    scan();
    auto h = svc.health(*brain, std::time(nullptr));
    ASSERT_EQ(h.dupes.size(), 1u);
    EXPECT_EQ(h.dupes[0].a, node("p0"));
    EXPECT_EQ(h.dupes[0].b, node("p1"));
    EXPECT_EQ(h.dupes[0].score, 0.98);  // 80 / sqrt(80 * 83), rounded
    EXPECT_EQ(h.dupes[0].reason, "almost the same text");
    EXPECT_GE(h.dupes[0].score, 0.85);
}

// Identical notes are duplicates, whatever share of their words the rest of the vault uses too.
TEST_F(Services, IdenticalNotesAreAlwaysDuplicates) {
    struct Case {
        const char* name;
        int crowd;                 // other notes holding the shared common words
        std::string a, b;          // the pair's texts
        int copies;                // further copies of `a`
        std::vector<double> want;  // scores of the text pairs found, highest first
    };
    const std::string common = words(30, "popular");
    const std::string rare = words(20, "distinct");
    const std::vector<Case> cases = {
        // 30 of 50 words are common: counted over all words the pair scored 20/50 = 0.4.
        {"identical, mostly common words", 12, common + rare, common + rare, 0, {1.0}},
        {"identical, no common words", 12, rare + words(30, "lonely"), rare + words(30, "lonely"), 0, {1.0}},
        // One word apart among the counted ones: 20/sqrt(20*21).
        {"nearly identical, mostly common words", 12, common + rare, common + rare + words(1, "other"), 0, {0.98}},
        // Ten copies make each of their words common; they are still the same text.
        {"ten copies", 0, rare + words(30, "copied"), rare + words(30, "copied"), 8, std::vector<double>(45, 1.0)},
        {"same common words, different rare ones", 12, common + words(20, "left"), common + words(20, "right"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultDir vault;
        for (int k = 0; k < c.crowd; ++k)
            vault.put("crowd/n" + std::to_string(k) + ".md", common + words(12, "own" + std::string(1, char('a' + k))));
        vault.put("pair/a.md", c.a);
        vault.put("pair/b.md", c.b);
        for (int k = 0; k < c.copies; ++k) vault.put("pair/copy" + std::to_string(k) + ".md", c.a);
        atlas::Brain b(vault.root());
        b.full_scan();
        NoteServices fresh;
        auto h = fresh.health(b, std::time(nullptr));
        std::vector<double> got;
        for (const auto& d : h.dupes) {
            EXPECT_EQ(d.reason, "almost the same text");
            got.push_back(d.score);
        }
        if (c.want.size() > 40) EXPECT_EQ(got, std::vector<double>(c.want.begin(), c.want.begin() + 40));
        else EXPECT_EQ(got, c.want);
        if (!c.want.empty() && c.copies == 0) {
            ASSERT_FALSE(h.dupes.empty());
            int x = node_of(b, "pair/a"), y = node_of(b, "pair/b");
            EXPECT_EQ(std::pair(h.dupes[0].a, h.dupes[0].b), std::pair(std::min(x, y), std::max(x, y)));
        }
    }
}

TEST_F(Services, HealthListsAreCut) {
    for (int k = 0; k < 90; ++k) v.put("Life/t" + std::to_string(k) + ".md", "tiny");
    for (int k = 0; k < 12; ++k) v.put("Dup" + std::to_string(k) + "/Same.md", "x");
    scan();
    auto h = svc.health(*brain, std::time(nullptr));
    EXPECT_EQ(h.tiny.size(), 80u);
    EXPECT_EQ(h.orphans.size(), 80u);
    EXPECT_EQ(h.dupes.size(), 40u);  // 66 same-name pairs exist
}

// ---------------- similar notes ----------------

TEST_F(Services, SimilarNotesShareUncommonWordsButNoLink) {
    std::string shared = "photosynthesis chlorophyll thylakoid stroma rubisco ";
    v.put("Bio/Light.md",
          "---\ntype: unit-note\n---\n" + shared + shared + "[[Linked]] https://example.org/photosynthesis");
    v.put("Bio/Dark.md", shared + "calvin cycles");
    v.put("Bio/Linked.md", shared + shared);
    v.put("Bio/Far.md", "volcanoes erupt magma basalt");
    v.put("Bio/Bio Calendar.md", shared);  // excluded by name
    for (int k = 0; k < 12; ++k)
        v.put("Filler/f" + std::to_string(k) + ".md", "filler words everywhere" + std::to_string(k));
    scan();
    auto items = svc.similar(*brain, "bio/light");  // path is case-free
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].i, node("Bio/Dark"));
    EXPECT_GT(items[0].s, 0.08);
    EXPECT_EQ(items[0].s, std::round(items[0].s * 1000) / 1000);
    ASSERT_EQ(items[0].w.size(), 4u);
    for (const auto& w : items[0].w)
        EXPECT_NE(std::string("photosynthesis chlorophyll thylakoid stroma rubisco").find(w), std::string::npos) << w;
    // Linked notes never list each other, whichever way the link goes.
    for (const auto& s : svc.similar(*brain, "Bio/Linked")) EXPECT_NE(s.i, node("Bio/Light"));
    EXPECT_TRUE(svc.similar(*brain, "Bio/Nothing").empty());
    EXPECT_TRUE(svc.similar(*brain, "Bio/Far").empty());
}

TEST_F(Services, SimilarWordsDropFrontMatterLinksAddressesAndPlurals) {
    using atlas::search::similar_word_list;
    struct Case {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"---\ntitle: hidden words\n---\nvisible", {"visible"}},
        {"see [[Secret Target]] and https://host.example/path-words kept", {"kept"}},  // "see", "and" too short
        {"Cells classes analysis genus plants", {"cell", "classe", "analysis", "genus", "plant"}},
        {"what's it's rock-'n' 'quoted'", {"rock-'n", "quoted"}},
        {"which about summary", {}},          // stop words
        {"\u00C4rger caf\u00E9s", {"rger"}},  // only a-z runs of four and more count
    };
    for (const Case& c : cases) EXPECT_EQ(similar_word_list(c.text), c.words) << c.text;
}

}  // namespace
}  // namespace lf::test
