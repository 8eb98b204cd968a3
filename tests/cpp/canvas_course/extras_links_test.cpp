// Concept links, study-unit matching and AI summaries on small vaults.
#include <gtest/gtest.h>

#include <memory>

#include "config.hpp"
#include "extras.hpp"
#include "fake_ai.hpp"
#include "notes.hpp"
#include "test_support.hpp"
#include "text.hpp"

namespace lf::canvas {
namespace {

// Each test gets a fresh temporary vault with a School/Bio course folder; lines records every
// message the sync reports, so whole logs can be compared exactly.
class ExtrasLinks : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path vault = dir / "vault";
    fs::path bio = vault / "School" / "Bio";
    std::vector<std::string> lines;

    // Settings pass through read_settings first, so JSON keys such as teacher_units take effect,
    // and then the address, token and vault are forced; the clock is pinned to 1709748000 so dated
    // output is fixed.
    std::unique_ptr<Sync> make(json settings = json::object()) {
        Settings cfg = read_settings(settings);
        cfg.canvas_url = "http://127.0.0.1:9";
        cfg.token = "t0ken-value";
        cfg.vault = vault.string();
        fs::create_directories(vault);
        auto s = std::make_unique<Sync>(cfg, dir.path());
        s->now = 1709748000;
        s->out = [this](const std::string& l) { lines.push_back(l); };
        return s;
    }
    // The extra front-matter text goes just before the closing "---", so it must end in its own
    // newline, as "study_unit: none\n" does.
    static std::string page(const std::string& title, const std::string& body, const std::string& extra = "") {
        return "---\ntype: canvas-page\n" + extra + "---\n# " + title + "\n[Open in Canvas](https://c/p)\n\n" + body +
               "\n";
    }
    std::string read(const fs::path& p) { return test::read_file(p); }
};

// The expected lists fix the tokenizer: lower-casing, a trailing s dropped but not after another s
// (glass stays, classes gives classe), a digit splitting a word into two kept tokens, and common
// words giving no token.
TEST(Tokens, Table) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"Osmosis and DIFFUSIONS across", {"osmosi", "diffusion", "across"}},
        {"glass classes units unit", {"glass", "classe", "unit"}},
        {"cells, ATP's cat caf\xC3\xA9s", {"cell"}},
        {"this that students teacher", {}},
        {"word1word", {"word", "word"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
}

TEST(TfIdfModel, WeightsAndSimilarity) {
    // Two documents: cell occurs in both (df 2), membrane and enzyme in one each; counts within a
    // document do not change document frequency.
    TfIdf model({{{"cell", 2}, {"membrane", 1}}, {{"cell", 1}, {"enzyme", 1}}});
    auto a = model.vector({{"membrane", 1}});
    EXPECT_NEAR(a.at("membrane"), 1.0, 1e-12) << "one token: length one";
    auto v = model.vector({{"cell", 1}, {"membrane", 1}});
    // cell: df 2 -> idf ln(3/3)+1 = 1; membrane: df 1 -> ln(3/2)+1.
    const double m = std::log(1.5) + 1, len = std::sqrt(1 + m * m);
    // Worked numbers: m is about 1.4055 and len about 1.7249, so cell weighs about 0.5797 and
    // membrane about 0.8148.
    EXPECT_NEAR(v.at("cell"), 1 / len, 1e-12);
    EXPECT_NEAR(v.at("membrane"), m / len, 1e-12);
    // Only membrane is shared, so the dot product of the two unit vectors is 1 × m/len.
    EXPECT_NEAR(TfIdf::similarity(v, a), m / len, 1e-12);
    // An empty count map gives an empty vector rather than dividing by a zero length.
    EXPECT_TRUE(model.vector({}).empty());
}

TEST_F(ExtrasLinks, ConceptLinkOnlyWithTheConceptNoteAndOnlyOnce) {
    const fs::path p = bio / "Canvas Pages" / "Bio - Water.md";
    test::write_file(p, page("Water", "Osmosis moves water.\n\n## Key ideas\n- [[ ]]"));
    auto s = make();
    // Concept notes are looked for under 05 Life/School Ideas; before that folder exists nothing
    // is linked.
    EXPECT_EQ(link_concepts(*s, {p}), 0) << "no ideas folder";
    test::write_file(vault / "05 Life/School Ideas/Cell Membrane and Transport.md", "x");
    test::write_file(vault / "05 Life/School Ideas/Enzymes.md", "x");
    // Only the membrane note is linked, placed in front of the existing Key ideas section; the
    // return value counts notes changed.
    EXPECT_EQ(link_concepts(*s, {p}), 1);
    EXPECT_NE(
        read(p).find("Osmosis moves water.\n\n## Related ideas\n- [[Cell Membrane and Transport]]\n\n## Key ideas"),
        std::string::npos)
        << read(p);
    // The second run finds the link present, returns 0 and logs nothing, so lines holds only the
    // first run's message.
    EXPECT_EQ(link_concepts(*s, {p}), 0) << "a second sync adds nothing";
    EXPECT_EQ(lines, std::vector<std::string>{"  linked 1 note(s) to concept notes"});
}

TEST_F(ExtrasLinks, TeacherUnitsOverridesModulesAndGuesses) {
    test::write_file(bio / "Units" / "Bio U5 Cells.md", "# Cells\ncell membrane organelle nucleus\n");
    test::write_file(bio / "Units" / "Bio U6 Energy.md", "# Energy\nunit: 6\nmitochondria glycolysis respiration\n");
    test::write_file(bio / "Units" / "Bio U2 Ecology.md", "# Ecology\nfood webs ecosystem predator\n");
    const fs::path p4 = bio / "Canvas Pages" / "Bio - Unit 4 Notes.md";
    const fs::path none = bio / "Canvas Pages" / "Bio - Opted Out.md";
    const fs::path nested = bio / "Canvas Pages" / "Bio - Worksheet.md";
    const fs::path guessed = bio / "Assignments" / "Bio - Lab.md";
    test::write_file(p4, page("Unit 4 Notes", "Reading for the week."));
    test::write_file(none, page("Opted Out", "glycolysis glycolysis", "study_unit: none\n"));
    test::write_file(nested, page("Worksheet", "Practice."));
    test::write_file(guessed,
                     "---\ntype: assignment\n---\n# Lab\n\nMeasure glycolysis and respiration in yeast "
                     "[see](http://x/glycolysis).\n");
    // The worksheet title has no unit number, but the module lists it under a "Unit 2 review"
    // heading that the Bio pattern reads.
    test::write_file(bio / "Canvas Modules" / "Bio - Module - Week 3.md",
                     "---\ntype: canvas-module\n---\n# Week 3\n\n### Unit 2 review\n- [[Bio - Worksheet]]\n");
    // An old link on the opted-out note goes.
    ASSERT_TRUE(set_block(none, "unit-link", "**Study guide unit:** [[Bio U5 Cells]]", BlockPlace::after_h1));

    // The pattern reads 4 from "Unit 4 Notes" and teacher_units maps it to units 5 and 6, giving
    // two links, the plural label and a " · " separator straight after the H1.
    auto s = make({{"teacher_units", {{"Bio", {{"4", {5, 6}}}}}}, {"unit_patterns", {{"Bio", "Unit ([0-9]+)"}}}});
    match_units(*s);
    EXPECT_NE(read(p4).find("# Unit 4 Notes\n\n<!-- unit-link:start -->\n**Study guide units:** [[Bio U5 Cells]] · "
                            "[[Bio U6 Energy]]\n<!-- unit-link:end -->\n"),
              std::string::npos)
        << read(p4);
    // study_unit: none removes the block set above even though the body repeats an Energy word.
    EXPECT_EQ(read(none).find("unit-link"), std::string::npos) << read(none);
    EXPECT_NE(read(nested).find("**Study guide unit:** [[Bio U2 Ecology]]\n"), std::string::npos) << read(nested);
    // The lab has no unit number anywhere, so its link comes from word overlap with the Energy
    // note and carries the best-guess tag.
    EXPECT_NE(read(guessed).find("**Study guide unit:** [[Bio U6 Energy]] _(best guess)_"), std::string::npos)
        << read(guessed);
    // The unit note gets a back-link block listing each Canvas note now pointing to it, both
    // mapped and guessed.
    EXPECT_NE(
        read(bio / "Units" / "Bio U6 Energy.md")
            .find("<!-- canvas-links:start -->\n## Teacher's Canvas notes\n- [[Bio - Unit 4 Notes]]\n- [[Bio - Lab]]\n"
                  "<!-- canvas-links:end -->"),
        std::string::npos)
        << read(bio / "Units" / "Bio U6 Energy.md");

    // A second run with nothing changed writes nothing.
    auto before = fs::last_write_time(p4);
    auto unit_before = read(bio / "Units" / "Bio U6 Energy.md");
    match_units(*s);
    EXPECT_EQ(fs::last_write_time(p4), before);
    EXPECT_EQ(read(bio / "Units" / "Bio U6 Energy.md"), unit_before);
}

TEST_F(ExtrasLinks, SingleUnitNeedsOnlyTheThreshold) {
    test::write_file(bio / "Units" / "Bio U1 Cells.md", "# Cells\nmembrane organelle\n");
    const fs::path p = bio / "Canvas Pages" / "Bio - Reading.md";
    test::write_file(p, page("Reading", "The membrane of each organelle in the cell."));
    match_units(*make());
    EXPECT_NE(read(p).find("[[Bio U1 Cells]] _(best guess)_"), std::string::npos) << read(p);
    // Normalised non-negative vectors have cosine at most 1, so 1.01 rejects every guess and the
    // block left by the previous run is removed.
    match_units(*make({{"unit_match_threshold", 1.01}}));
    EXPECT_EQ(read(p).find("unit-link"), std::string::npos) << "below the threshold: the old guess goes";
}

TEST_F(ExtrasLinks, BadOrRunawayPatternsFailTheStepClearly) {
    test::write_file(bio / "Units" / "Bio U1 Cells.md", "# Cells\n");
    // Forty a's then ! make "(a+)+$" backtrack heavily because $ can never match; the step must
    // fail with an error rather than hang.
    test::write_file(bio / "Canvas Pages" / "Bio - x.md", page(std::string(40, 'a') + "!", "text"));
    struct Case {
        json settings;
        const char* says;
    } cases[] = {
        {{{"unit_patterns", {{"Bio", "(unclosed"}}}}, "unit_patterns for Bio is not a valid pattern"},
        {{{"unit_rules", {{"Bio", json::array({json::array({"(a+)+$", {1}})})}}}}, "unit_rules for Bio takes too long"},
        {{{"unit_rules", {{"Bio", "x"}}}}, "unit_rules for Bio is not a list"},
    };
    // Each bad setting must raise runtime_error naming the course and setting; returning normally
    // is itself a failure.
    for (const auto& c : cases) {
        auto s = make(c.settings);
        try {
            match_units(*s);
            ADD_FAILURE() << c.settings.dump();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST_F(ExtrasLinks, SummariesWithCountersAndStops) {
    // Replies are used in order: one summary, then three failures, the middle one with an empty
    // message.
    test::FakeService ai({test::FakeService::summary("**Overview:** Water moves.\n\nMore."),
                          test::FakeService::error(500, "busy"), test::FakeService::error(502, ""),
                          test::FakeService::error(503, "busy")});
    const std::string long_text(320, 'w');
    std::vector<fs::path> notes;
    for (const char* n : {"a", "b", "c", "d", "e"}) {
        notes.push_back(bio / "Canvas Pages" / (std::string("Bio - ") + n + ".md"));
        test::write_file(notes.back(), page(n, long_text + "\n\n## Key ideas\n- [[ ]]"));
    }
    const fs::path short_note = bio / "Canvas Pages" / "Bio - short.md";
    // 299 characters of material (with the Canvas link and heading counted out).
    test::write_file(short_note, "---\ntype: canvas-page\n---\n" + std::string(297, 's') + "\n");
    auto s = make();
    s->ai_base = ai.base();
    std::vector<fs::path> all = {short_note};
    all.insert(all.end(), notes.begin(), notes.end());
    summarize_paths(*s, all);

    // sum_off is set once three failures come in a row, which is why the fifth note is never sent.
    EXPECT_EQ(s->sum_ok, 1);
    EXPECT_TRUE(s->sum_off);
    EXPECT_EQ(ai.posts().size(), 4u) << "the short note is not sent; the fifth note is never reached";
    auto first = ai.posts()[0].json();
    EXPECT_EQ(first["mode"], "canvas_summary");
    EXPECT_EQ(first["title"], "Bio - a");
    EXPECT_EQ(ai.posts()[0].path, "/api/generate");
    EXPECT_EQ(ai.posts()[0].user_agent, "Lumenfold-Engine/1.0");
    EXPECT_NE(read(notes[0]).find("## Summary\n_Written by Claude from this note. Check it against the original._\n\n"
                                  "**Overview:** Water moves.\n\nMore.\n\n## Key ideas"),
              std::string::npos)
        << read(notes[0]);
    // A failure with an empty message is logged by its status, as http_502.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "  summarized: Bio - a", "  summary skipped: busy", "  summary skipped: http_502",
                         "  summary skipped: busy",
                         "Stopping summaries after 3 failures in a row. They will be tried again on the next sync.",
                         "Summaries written: 1"}));
    // The inbox entry takes its heading from the pinned clock and keeps only the text after the
    // Overview label, not the following paragraph.
    EXPECT_EQ(read(vault / "00 Inbox" / "Canvas Summaries.md"),
              "# Canvas Summaries\n\n## 2024-03-06 18:00\n### [[Bio - a]]\nWater moves.\n\n");
}

TEST_F(ExtrasLinks, DailyLimitStopsAtOnceAndOfflineIsACode) {
    // A 429 with haiku_limit stops summaries at the first reply, without waiting for three
    // failures.
    test::FakeService ai({test::FakeService::error(429, "haiku_limit")});
    auto s = make();
    s->ai_base = ai.base();
    EXPECT_FALSE(ask_claude(*s, "t", "m", {}));
    EXPECT_TRUE(s->sum_off);
    EXPECT_EQ(lines, std::vector<std::string>{"Stopping summaries: today's limit is used up."});
    // An empty base and an unreachable address both return the error code "offline" instead of
    // throwing.
    EXPECT_EQ(ask_claude_at("", "id", "t", "m", {}).error, "offline");
    EXPECT_EQ(ask_claude_at("http://127.0.0.1:9", "id", "t", "m", {}).error, "offline");
}

TEST_F(ExtrasLinks, ServiceAddressFromEnvironmentOrConfigBesideTheProgram) {
    const fs::path program = dir / "app" / "engine" / "LumenfoldEngine";
    {
        // With the variable cleared only config files decide; leaving the block restores it.
        test::ScopedEnv unset("LUMENFOLD_API", std::nullopt);
        EXPECT_EQ(ai_base_address(program), "");
        // A config one folder above the program is read, with trailing slashes trimmed from
        // apiBase.
        test::write_file(dir / "app" / "lumenfold.config.json", R"({"apiBase": "https://parent.example//"})");
        EXPECT_EQ(ai_base_address(program), "https://parent.example");
        // A config in the program's own folder wins over the one above.
        test::write_file(dir / "app" / "engine" / "lumenfold.config.json", R"({"apiBase": "https://beside.example"})");
        EXPECT_EQ(ai_base_address(program), "https://beside.example");
    }
    // The environment variable wins over both files, again with its trailing slash trimmed.
    test::ScopedEnv env("LUMENFOLD_API", std::string("http://127.0.0.1:5/"));
    EXPECT_EQ(ai_base_address(program), "http://127.0.0.1:5");
}

}  // namespace
}  // namespace lf::canvas
