// The offline writer: the pairs and sentences it reads out of a note, and every mode's answer,
// checked for its shape and for being drawn from the note itself.
#include <gtest/gtest.h>

#include <set>

#include "offline_writer.hpp"
#include "text.hpp"

namespace lf::service {
namespace {

// The sample note mixes front matter, a heading, prose with a bold term, list pairs with colon and
// dash separators, a bold bullet, a table with a header row, a fenced block, links and a clock
// time. Later tests rely on the six pairs it yields and on their order.
const char* kCells = R"(---
type: canvas-page
source: canvas
---
# Cell Transport

Cells move materials across the plasma membrane in several ways. **Diffusion** is the movement of particles from high to low concentration.
Osmosis is a special case of diffusion that involves water crossing a semipermeable membrane.
The sodium-potassium pump uses ATP to move ions against their gradient. Active transport therefore needs energy from the cell.

## Vocabulary

- Osmosis: the diffusion of water across a semipermeable membrane
- Hypertonic solution - a solution with more dissolved solute than the cell
* **Endocytosis**: the cell engulfs material by folding its membrane inward

| Term | Meaning |
|---|---|
| Isotonic | equal solute concentration on both sides |
| Facilitated diffusion | passive movement through a protein channel |

```
Decoy: words inside a code block are never used
```

Read more at https://example.org/membranes or see [the textbook chapter](https://example.org/ch4).
The meeting is at 10:30 in the lab, where everyone watches the membrane demonstration carefully.
)";

// Words a mode adds around what it takes from the note.
const std::set<std::string> kFraming = {"overview", "key",     "points",    "terms", "mean",   "term",     "fits",
                                        "fill",     "blank",   "ideas",     "share", "across", "fit",      "together",
                                        "linked",   "mention", "mentioned", "says",  "check",  "yourself", "connect",
                                        "saying",   "without", "doesn't",   "seem",  "say",    "anything", "appears",
                                        "come",     "back",    "uses",      "notes", "once",   "how"};

// Collects the note's content_words into a set for quick lookup, dropping repeats.
std::set<std::string> words_of(std::string_view text) {
    auto v = content_words(text);
    return {v.begin(), v.end()};
}

// Every word of the answer is a word of the note (or of the frame around it).
void expect_from_note(const std::string& answer, std::string_view note, const std::string& what) {
    // The note's words are computed once. Then each word of the answer must be found either there
    // or in kFraming.
    const auto note_words = words_of(note);
    for (const auto& w : content_words(answer))
        EXPECT_TRUE(note_words.count(w) || kFraming.count(w)) << what << ": \"" << w << "\" isn't in the note\n"
                                                              << answer;
}

// Walks a JSON value recursively and collects every string value at any depth. Iterating an object
// yields its values, so keys are not collected.
std::set<std::string> all_strings(const json& v) {
    std::set<std::string> out;
    if (v.is_string()) out.insert(v.get<std::string>());
    if (v.is_structured())
        for (const auto& x : v) {
            auto sub = all_strings(x);
            out.insert(sub.begin(), sub.end());
        }
    return out;
}

// Every test request uses the fixed account "peer:test", and the title defaults to the sample
// note's heading.
GenerateRequest request(std::string mode, std::string content, std::string title = "Cell Transport") {
    return {std::move(mode), std::move(title), std::move(content), "peer:test"};
}

// Six pairs are expected from the sample note. The bold prose sentence, the colon and dash
// bullets, the bold bullet and the two table body rows each give one. Definitions start with a
// capital letter and keep their own trailing punctuation.
TEST(NoteReading, PairsComeFromEveryFormTheNoteUsesAndNothingElse) {
    NoteReading r = read_note(kCells);
    std::map<std::string, std::string> pairs;
    for (const auto& p : r.pairs) pairs[p.term] = p.definition;
    const std::map<std::string, std::string> expected = {
        {"Diffusion", "The movement of particles from high to low concentration."},
        {"Osmosis", "The diffusion of water across a semipermeable membrane"},
        {"Hypertonic solution", "A solution with more dissolved solute than the cell"},
        {"Endocytosis", "The cell engulfs material by folding its membrane inward"},
        {"Isotonic", "Equal solute concentration on both sides"},
        {"Facilitated diffusion", "Passive movement through a protein channel"},
    };
    // The table header, the fenced line, the links and the clock time must give no pairs.
    EXPECT_EQ(pairs, expected) << "the table head, the code block, links and clock times are no pairs";
    // Sentences must be free of the fenced text, the front matter, link targets and bold markers.
    for (const auto& s : r.sentences) {
        EXPECT_EQ(s.text.find("Decoy"), std::string::npos);
        EXPECT_EQ(s.text.find("canvas-page"), std::string::npos) << "front matter is not text";
        EXPECT_EQ(s.text.find("]("), std::string::npos) << "links keep only their text: " << s.text;
        EXPECT_EQ(s.text.find("**"), std::string::npos);
    }
    // Bold terms are listed in the order they appear in the note.
    EXPECT_EQ(r.bold_terms, (std::vector<std::string>{"Diffusion", "Endocytosis"}));
}

// Each row is a one-line note. The readable forms are a colon, an em dash, a numbered item, bold
// with a colon inside, a bold term followed by "is", and a task checkbox. The lines that give no
// pair are a link line, a clock time, a colon far into a long sentence, a one-letter definition,
// and a speaker line ending in a question.
TEST(NoteReading, LineFormsTable) {
    struct Case {
        const char* line;
        const char* term;  // "" when the line is no pair
        const char* definition;
    };
    const Case cases[] = {
        {"Mitosis: division of one nucleus into two", "Mitosis", "Division of one nucleus into two"},
        {"- Meiosis — division that halves the chromosomes", "Meiosis", "Division that halves the chromosomes"},
        {"1. **Allele** - one form of a gene", "Allele", "One form of a gene"},
        {"**Genotype:** the genes an organism carries", "Genotype", "The genes an organism carries"},
        {"**Phenotype** is the traits you can observe", "Phenotype", "The traits you can observe"},
        {"- [ ] Trait: a feature passed on by genes", "Trait", "A feature passed on by genes"},
        {"See https://example.org/genes for more pictures of cells", "", ""},
        {"Class starts at 10:30 sharp", "", ""},
        {"This is a long sentence that happens to end with a colon after many words: and goes on", "", ""},
        {"Note: x", "", ""},
        {"Student: what is a gene?", "", ""},
    };
    for (const auto& c : cases) {
        NoteReading r = read_note(c.line);
        if (!*c.term) {
            // If an unexpected pair appears, its term is printed in the failure.
            EXPECT_TRUE(r.pairs.empty()) << c.line << " gave " << (r.pairs.empty() ? "" : r.pairs[0].term);
            continue;
        }
        ASSERT_EQ(r.pairs.size(), 1u) << c.line;
        EXPECT_EQ(r.pairs[0].term, c.term) << c.line;
        EXPECT_EQ(r.pairs[0].definition, c.definition) << c.line;
    }
}

// Every mode must answer from the sample note. Each answer must pass normalize_result unchanged,
// and each of its strings must use only the note's words plus kFraming.
TEST(OfflineWriter, EveryModeAnswersInItsShapeFromTheNoteAlone) {
    for (const char* mode :
         {"summary", "canvas_summary", "flashcards", "anki", "quiz", "match", "synthesis", "experimental", "chat"}) {
        SCOPED_TRACE(mode);
        auto result = offline_result(request(mode, kCells));
        ASSERT_TRUE(result) << "no answer";
        // The writer's answers pass the same check as a model's.
        auto normal = normalize_result(mode, *result);
        ASSERT_TRUE(normal);
        // Equality means the writer already emits trimmed, well-formed entries, so normalizing
        // changes nothing.
        EXPECT_EQ(*normal, *result);
        for (const auto& s : all_strings(*result)) expect_from_note(s, kCells, mode);
    }
}

TEST(OfflineWriter, SummaryLeadsWithAnOverviewAndListsTheNotesOwnTerms) {
    auto r = offline_result(request("summary", kCells));
    ASSERT_TRUE(r);
    const std::string text = (*r)["text"];
    EXPECT_TRUE(starts_with(text, "**Overview:** ")) << text;
    EXPECT_NE(text.find("**Key points:**\n- "), std::string::npos) << text;
    EXPECT_NE(text.find("- **Osmosis**: The diffusion of water across a semipermeable membrane"), std::string::npos);
    // Every point is one of the note's sentences, word for word.
    for (const auto& line : split(text, '\n'))
        if (starts_with(line, "- ") && !starts_with(line, "- **")) {
            std::string sentence = line.substr(2);
            EXPECT_NE(std::string(kCells).find(sentence), std::string::npos) << sentence;
        }
}

TEST(OfflineWriter, CanvasSummaryLeavesTheConceptListOut) {
    // A "Concept notes:" line is appended, and none of its items may reach the canvas summary.
    std::string material = std::string(kCells) + "\n\nConcept notes: Homeostasis, Enzymes";
    auto r = offline_result(request("canvas_summary", material));
    ASSERT_TRUE(r);
    const std::string text = (*r)["text"];
    EXPECT_TRUE(starts_with(text, "**Overview:** "));
    EXPECT_EQ(text.find("Homeostasis"), std::string::npos) << text;
}

// Flashcards give one card per pair, in reading order, so Diffusion comes first. Quiz and match
// likewise use all six pairs, in that order.
TEST(OfflineWriter, CardsQuizAndMatchUseThePairs) {
    auto cards = offline_result(request("flashcards", kCells));
    ASSERT_TRUE(cards);
    EXPECT_EQ((*cards)["cards"][0],
              (json{{"front", "Diffusion"}, {"back", "The movement of particles from high to low concentration."}}));
    EXPECT_EQ((*cards)["cards"].size(), 6u);

    auto quiz = offline_result(request("quiz", kCells));
    ASSERT_TRUE(quiz);
    const json& qs = (*quiz)["questions"];
    ASSERT_EQ(qs.size(), 6u);
    NoteReading reading = read_note(kCells);
    // Question i comes from pair i. Even questions must have the definition as their answer, and
    // odd ones the term. Each question has between two and four options, and no option appears
    // twice.
    for (std::size_t i = 0; i < qs.size(); ++i) {
        const json& q = qs[i];
        ASSERT_GE(q["options"].size(), 2u);
        ASSERT_LE(q["options"].size(), 4u);
        const std::string right = q["options"][q["answer"].get<std::size_t>()];
        const NotePair& p = reading.pairs[i];
        // The right option is the pair's other half; the others belong to other pairs.
        EXPECT_EQ(right, i % 2 == 0 ? p.definition : p.term) << q.dump();
        std::set<std::string> distinct(q["options"].begin(), q["options"].end());
        EXPECT_EQ(distinct.size(), q["options"].size()) << "an option twice: " << q.dump();
    }

    auto match = offline_result(request("match", kCells));
    ASSERT_TRUE(match);
    EXPECT_EQ((*match)["pairs"].size(), 6u);
    EXPECT_EQ((*match)["pairs"][1]["term"], "Osmosis");
}

// A note made of sentences with no pairs gets cloze cards. Each front has a "_____" blank and the
// back holds the missing word.
TEST(OfflineWriter, ANoteWithoutPairsGetsFillInTheBlankCardsFromItsSentences) {
    const std::string note =
        "Photosynthesis captures light energy in the chloroplasts of plant cells. "
        "The chloroplasts hold chlorophyll, which absorbs mostly red and blue light. "
        "Glucose made by photosynthesis stores the captured energy for the plant. "
        "Oxygen leaves the leaves through small pores called stomata.";
    auto cards = offline_result(request("flashcards", note, "Photosynthesis"));
    ASSERT_TRUE(cards);
    for (const auto& c : (*cards)["cards"]) {
        const std::string front = c["front"], back = c["back"];
        ASSERT_NE(front.find("_____"), std::string::npos) << front;
        // Putting the word back gives the note's sentence.
        std::string whole = replace_all(front, "_____", back);
        EXPECT_NE(note.find(whole), std::string::npos) << whole;
    }
    auto quiz = offline_result(request("quiz", note, "Photosynthesis"));
    ASSERT_TRUE(quiz);
    for (const auto& q : (*quiz)["questions"]) {
        const std::string right = q["options"][q["answer"].get<std::size_t>()];
        std::string prompt = q["q"];
        ASSERT_TRUE(starts_with(prompt, "Fill in the blank: "));
        // substr(19) removes the 19-character prefix "Fill in the blank: ". Filling the blank with
        // the right option must then rebuild note text.
        EXPECT_NE(note.find(replace_all(prompt.substr(19), "_____", right)), std::string::npos) << q.dump();
    }
    auto match = offline_result(request("match", note, "Photosynthesis"));
    ASSERT_TRUE(match);
    // The matching game built from these sentences needs at least two pairs.
    EXPECT_GE((*match)["pairs"].size(), 2u);
}

// Five inputs give no answer in any listed mode: an empty note, a heading and rule only, a fenced
// block only, a three-character sentence, and a table header alone.
TEST(OfflineWriter, NothingToWorkFromGivesNoAnswer) {
    for (const char* content :
         {"", "# Only a heading\n\n---\n", "```\ncode only: yes\n```", "ok.", "| a | b |\n|---|---|"}) {
        for (const char* mode : {"summary", "flashcards", "quiz", "match", "anki", "synthesis"})
            EXPECT_FALSE(offline_result(request(mode, content))) << mode << " on " << content;
    }
    // A single pair makes one card, but no matching game and no quiz with two options.
    const char* one = "Osmosis: the diffusion of water across a membrane";
    EXPECT_TRUE(offline_result(request("flashcards", one)));
    EXPECT_FALSE(offline_result(request("match", one)));
    EXPECT_FALSE(offline_result(request("quiz", one)));
}

// The sections are "## [[Name]]" blocks separated by "---" lines. Synthesis labels each section by
// its link and names ideas the sections share, such as membrane.
TEST(OfflineWriter, LinkedNotesShowSharedIdeasAndGaps) {
    const std::string content =
        "## [[Cells]]\nEvery cell has a membrane that controls transport. The membrane keeps the cell stable. "
        "Cells use **ATP** for many jobs.\n\n---\n\n"
        "## [[Respiration]]\nMitochondria release energy from glucose for the cell. Mitochondria make ATP "
        "with oxygen, and glucose is their fuel.\n\n---\n\n"
        "## [[Membranes]]\nThe membrane is a bilayer of lipids. Transport proteins in the membrane carry glucose.\n";
    auto syn = offline_result(request("synthesis", content, "Cells"));
    ASSERT_TRUE(syn);
    const std::string s = (*syn)["text"];
    EXPECT_NE(s.find("**[[Cells]]:** "), std::string::npos) << s;
    EXPECT_NE(s.find("**[[Respiration]]:** "), std::string::npos) << s;
    EXPECT_NE(s.find("**Ideas they share:** "), std::string::npos) << s;
    EXPECT_NE(s.find("membrane"), std::string::npos);

    auto gaps = offline_result(request("experimental", content, "Cells"));
    ASSERT_TRUE(gaps);
    const std::string g = (*gaps)["text"];
    // Glucose and mitochondria come up in the linked notes, never in [[Cells]].
    EXPECT_NE(g.find("doesn't mention:** glucose, mitochondria"), std::string::npos) << g;
    EXPECT_NE(g.find("without saying what they mean:** ATP"), std::string::npos) << g;
    // The gap text must also use only the note's words plus kFraming.
    expect_from_note(g, content, "gaps");
}

// The selected note follows its heading, and the dialogue sits in <conversation> tags. The answer
// must quote the note sentence about active transport, which matches the last student question
// rather than the earlier one.
TEST(OfflineWriter, ChatAnswersTheLastQuestionFromTheSelectedNote) {
    const std::string content = std::string("## [[Cell Transport]]\n") + kCells +
                                "\n\n<conversation>\nStudent: what is diffusion?\n\nRidur: It moves things.\n\n"
                                "Student: how does active transport get its energy?\n</conversation>";
    auto r = offline_result(request("chat", content, "Chat"));
    ASSERT_TRUE(r);
    const std::string text = (*r)["text"];
    EXPECT_NE(text.find("Active transport therefore needs energy from the cell."), std::string::npos) << text;
    EXPECT_EQ(text.find("Decoy"), std::string::npos);

    // With no note selected, the reply must still exist and point the user to clicking a note.
    auto none = offline_result(
        request("chat", "(No note is selected.)\n\n<conversation>\nStudent: hi\n</conversation>", "Chat"));
    ASSERT_TRUE(none);
    EXPECT_NE(none->at("text").get<std::string>().find("Click a note"), std::string::npos);
}

// The hostile inputs are a 300,000-character line, 200,000 bracket and star characters, and 5000
// pairs. Any answer produced must stay under 64 KiB. Modes that give no answer are skipped.
TEST(OfflineWriter, HostileNotesEndQuicklyWithSaneAnswers) {
    // One endless line, endless markup, and endless pairs: the writer stays linear and bounded.
    const std::string long_line(300'000, 'a');
    const std::string brackets = std::string(100'000, '[') + std::string(100'000, '*');
    std::string many_pairs;
    for (int i = 0; i < 5000; ++i)
        many_pairs += "Term" + std::to_string(i) + "x: meaning number " + std::to_string(i) + "\n";
    for (const std::string& content : {long_line, brackets, many_pairs}) {
        for (const char* mode : {"summary", "flashcards", "quiz", "match", "chat", "experimental"}) {
            auto r = offline_result(request(mode, content));
            if (!r) continue;
            EXPECT_LT(r->dump().size(), 64u * 1024) << mode;
        }
    }
    auto cards = offline_result(request("flashcards", many_pairs));
    ASSERT_TRUE(cards);
    // Flashcards from 5000 pairs stop at 20 cards.
    EXPECT_EQ((*cards)["cards"].size(), 20u);
}

}  // namespace
}  // namespace lf::service
