// The assistant's pure pieces: routing typed messages, the note text sent per tool, results
// as Markdown, what the page gets of a result, and result note names.
#include <gtest/gtest.h>

#include "ai/neuro.hpp"
#include "files.hpp"
#include "text.hpp"

using namespace lf;
using namespace lf::atlas;
using namespace lf::atlas::ai;

namespace {

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, "é" is two
// bytes and counts as one.
std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Each search restarts one past the last match, so overlapping matches are counted too.
std::size_t count(std::string_view s, std::string_view what) {
    std::size_t n = 0;
    for (auto at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(NeuroRouting, TypedMessagesFindTheirTool) {
    struct Case {
        const char* message;
        const char* tool;
    } cases[] = {
        {"make me some cards for this", "flashcards"},
        {"what am I missing?", "gaps"},
        {"quiz me on anki", "anki"},  // the earlier pattern wins
        {"tell me about mitosis", "chat"},
        {"Flash cards please", "flashcards"},
        {"MAKE CARDS", "flashcards"},
        {"what's missing here", "gaps"},
        {"any blind spots", "gaps"},
        {"connect my linked notes", "connect"},
        {"connect these notes", "connect"},
        {"how do these notes relate", "connect"},
        {"give me the big picture", "connect"},
        {"test me", "quiz"},
        {"some practice questions", "quiz"},
        {"key terms", "terms"},
        {"vocabulary list", "terms"},
        {"tl;dr", "summary"},
        {"Summarise it", "summary"},
        {"sum it up", "summary"},
        {"quizzes", "chat"},      // a word boundary: "quiz" inside a longer word doesn't count
        {"ankify this", "chat"},  // nor does "anki"
        {"", "chat"},
    };
    // The matching ignores case and needs whole words; when several patterns match, the earlier
    // one in the table wins.
    for (const Case& c : cases) EXPECT_EQ(route_message(c.message), c.tool) << c.message;
}

TEST(NeuroTools, TableNamesModesAndLabels) {
    struct Case {
        const char *id, *mode, *label;
        Needs needs;
    } cases[] = {
        {"summary", "summary", "Ridur summary", Needs::note},
        {"terms", "match", "Ridur key terms", Needs::note},
        {"connect", "synthesis", "Ridur deep dive", Needs::linked},
        {"gaps", "experimental", "Ridur gap check", Needs::linked},
        {"chat", "chat", "Ridur answer", Needs::nothing},
    };
    for (const Case& c : cases) {
        const NeuroTool* t = find_tool(c.id);
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_STREQ(t->mode, c.mode);
        EXPECT_STREQ(t->label, c.label);
        EXPECT_EQ(t->needs, c.needs);
    }
    // find_tool looks up tool ids only, so a mode name or an empty string finds nothing.
    EXPECT_EQ(find_tool("match"), nullptr);  // a mode is not a tool
    EXPECT_EQ(find_tool(""), nullptr);
    // Five tools are listed here; flashcards, anki and quiz, seen in the routing cases, make up
    // the eight.
    EXPECT_EQ(NEURO_TOOLS.size(), 8u);
}

// A card needs both sides with visible text. Quiz answers count only when they are whole numbers
// in range, and 1.0 counts as 1. Options past the fourth get numbers instead of letters. A term
// without a definition is kept with an empty one.
TEST(NeuroMarkdown, ResultsBecomeMarkdown) {
    struct Case {
        const char* name;
        const char* tool;
        json result;
        std::string markdown;
    } cases[] = {
        {"cards with both sides only",
         "flashcards",
         {{"cards",
           {{{"front", "Cell"}, {"back", "Unit of life"}},
            {{"front", "Lonely"}},
            {{"front", " "}, {"back", "x"}},
            {{"front", "ATP"}, {"back", "Energy"}}}}},
         "**Q:** Cell\n**A:** Unit of life\n\n**Q:** ATP\n**A:** Energy"},
        {"anki like flashcards", "anki", {{"cards", {{{"front", "a"}, {"back", "b"}}}}}, "**Q:** a\n**A:** b"},
        {"quiz with labels and a why",
         "quiz",
         {{"questions",
           {{{"q", "Powerhouse?"}, {"options", {"Nucleus", "Mitochondria"}}, {"answer", 1}, {"why", "ATP."}}}}},
         "**1. Powerhouse?**\nA. Nucleus\nB. Mitochondria\n\n_Answer: B. Mitochondria. ATP._"},
        {"quiz answer out of range",
         "quiz",
         {{"questions", {{{"q", "Q"}, {"options", {"x", "y"}}, {"answer", 7}, {"why", "w"}}}}},
         "**1. Q**\nA. x\nB. y\n\n_Answer: ?. w_"},
        {"quiz answer missing counts as the first",
         "quiz",
         {{"questions", {{{"q", "Q"}, {"options", {"x"}}, {"why", "w"}}}}},
         "**1. Q**\nA. x\n\n_Answer: A. x. w_"},
        {"quiz answer as text or fraction is unknown",
         "quiz",
         {{"questions",
           {{{"q", "Q"}, {"options", {"x", "y"}}, {"answer", "1"}},
            {{"q", "R"}, {"options", {"x", "y"}}, {"answer", 0.5}}}}},
         "**1. Q**\nA. x\nB. y\n\n_Answer: ?_\n\n**2. R**\nA. x\nB. y\n\n_Answer: ?_"},
        {"quiz negative answer",
         "quiz",
         {{"questions", {{{"q", "Q"}, {"options", {"x"}}, {"answer", -1}}}}},
         "**1. Q**\nA. x\n\n_Answer: ?_"},
        {"quiz whole-number float answer",
         "quiz",
         {{"questions", {{{"q", "Q"}, {"options", {"x", "y"}}, {"answer", 1.0}}}}},
         "**1. Q**\nA. x\nB. y\n\n_Answer: B. y_"},
        {"quiz fifth option by position, skipped entries keep no number",
         "quiz",
         {{"questions",
           {{{"q", ""}, {"options", {"x"}}},
            {{"q", "No options"}},
            "not an object",
            {{"q", "Five"}, {"options", {"a", "b", "c", "d", "e"}}, {"answer", 4}, {"why", "last"}}}}},
         "**1. Five**\nA. a\nB. b\nC. c\nD. d\n5. e\n\n_Answer: 5. e. last_"},
        {"terms with a term",
         "terms",
         {{"pairs",
           {{{"term", "Osmosis"}, {"definition", "Water moving"}}, {{"definition", "orphan"}}, {{"term", "ATP"}}}}},
         "- **Osmosis**: Water moving\n- **ATP**: "},
        {"text trimmed", "summary", {{"text", "  Cells divide.\n"}}, "Cells divide."},
        {"chat text", "chat", {{"text", "Hello"}}, "Hello"},
        {"text of the wrong type", "summary", {{"text", {{"a", 1}}}}, ""},
        {"cards of the wrong type", "flashcards", {{"cards", "nope"}}, ""},
        {"cards entries of the wrong type",
         "flashcards",
         {{"cards", {1, "x", nullptr, {{"front", {1}}, {"back", "b"}}}}},
         ""},
        {"result not an object", "quiz", json::array({1, 2}), ""},
    };
    // Any result not of the expected shape gives an empty string, not an exception.
    for (const Case& c : cases) EXPECT_EQ(neuro_markdown(c.tool, c.result), c.markdown) << c.name;
}

// Numbers become strings, and other non-string values become "". An out-of-range answer becomes
// null, and unknown keys are dropped. An entry without an options list is left out entirely.
TEST(NeuroMarkdown, PageGetsOnlyCleanEntries) {
    json quiz = {
        {"questions",
         {{{"q", 5}, {"options", {"x", 2, {{"o", 1}}}}, {"answer", 9}, {"why", nullptr}, {"extra", "<script>"}},
          {{"q", "Kept"}, {"options", {"a", "b"}}, {"answer", 1}, {"why", "because"}},
          {{"q", "No list"}, {"options", "a"}}}}};
    json want = {{"questions",
                  {{{"q", "5"}, {"options", {"x", "2", ""}}, {"answer", nullptr}, {"why", ""}},
                   {{"q", "Kept"}, {"options", {"a", "b"}}, {"answer", 1}, {"why", "because"}}}}};
    EXPECT_EQ(clean_result("quiz", quiz), want);
    EXPECT_EQ(
        clean_result("flashcards", json{{"cards", {{{"front", "a"}, {"back", "b"}, {"x", 1}}, {{"front", "a"}}}}}),
        json({{"cards", {{{"front", "a"}, {"back", "b"}}}}}));
    // A pairs value that isn't a list becomes an empty list, so the page can always iterate it.
    EXPECT_EQ(clean_result("terms", json{{"pairs", 3}}), json({{"pairs", json::array()}}));
}

TEST(NeuroContent, LinkedNotesShareTheRoom) {
    NamedText note{"Cells", std::string(20000, 'n')};
    std::vector<NamedText> linked;
    linked.push_back({"Short", std::string(500, 's')});  // 500 is not more than 500: left out
    for (int k = 0; k < 12; ++k) linked.push_back({"L" + std::to_string(k), std::string(5000, 'a' + k)});
    std::string c = linked_content(note, linked);
    // The note's first 16,000 characters, then ten of the long linked notes at
    // (40,000 - 16,000) / min(10, 13) = 2,400 characters each.
    EXPECT_EQ(
        c.rfind("## [[Cells]]\n" + std::string(16000, 'n') + "\n\n## [[L0]]\n" + std::string(2400, 'a') + "\n\n", 0),
        0u);
    // Eleven headings: the note plus ten linked notes. Ten is the cap, so L10 and L11 are left
    // out.
    EXPECT_EQ(count(c, "## [["), 11u);
    EXPECT_EQ(c.find("[[Short]]"), std::string::npos);
    EXPECT_NE(c.find("## [[L9]]\n" + std::string(2400, 'a' + 9)), std::string::npos);
    EXPECT_EQ(c.find("[[L10]]"), std::string::npos);
    // The content ends with the last excerpt, with no separator after it.
    EXPECT_TRUE(ends_with(c, std::string(2400, 'a' + 9)));

    // One linked note gets all the room the note leaves; never less than 1,500 each.
    std::string one = linked_content({"A", std::string(1000, 'x')}, {{"B", std::string(60000, 'b')}});
    EXPECT_EQ(one, "## [[A]]\n" + std::string(1000, 'x') + "\n\n## [[B]]\n" + std::string(39000, 'b'));
    // 40 long notes are cut to ten, and 24,000 / 10 = 2,400 each, above the 1,500 floor.
    std::vector<NamedText> many(40, NamedText{"M", std::string(3000, 'm')});
    std::string full = linked_content({"A", std::string(16000, 'x')}, many);
    EXPECT_EQ(count(full, "## [[M]]"), 10u);
    EXPECT_NE(full.find("## [[M]]\n" + std::string(2400, 'm') + "\n\n"), std::string::npos);

    // Characters, not bytes: a note of two-byte letters is cut at 16,000 of them.
    std::string wide;
    for (int k = 0; k < 17000; ++k) wide += "é";
    std::string w = linked_content({"É", wide}, {});
    // The content is the heading plus exactly 16,000 two-byte letters; a byte count would cut at
    // 8,000.
    EXPECT_EQ(chars(w), chars("## [[É]]\n") + 16000);
}

TEST(NeuroContent, ChatCarriesTheLastTurns) {
    json history = json::array();
    for (int k = 0; k < 10; ++k)
        history.push_back({{"role", k % 2 ? "neuro" : "you"}, {"text", "turn " + std::to_string(k)}});
    history[9] = {{"role", "neuro"}, {"text", std::string(2000, 'z')}};
    history[7] = {{"role", "system"}, {"text", "ignored"}};
    history[6] = "not an object";
    NamedText note{"Cells", "Cells are small."};
    // Turn 6 (not an object) and turn 7 (role system) are skipped. Of the eight turns left, only
    // the last six (2, 3, 4, 5, 8, 9) are kept. Turn 9's 2,000 characters are cut to 1,500, and
    // the new message comes last.
    std::string c = chat_content(&note, history, "why?");
    std::string want =
        "## [[Cells]]\nCells are small.\n\n<conversation>\nStudent: turn 2\n\nRidur: turn 3\n\n"
        "Student: turn 4\n\nRidur: turn 5\n\nStudent: turn 8\n\nRidur: " +
        std::string(1500, 'z') + "\n\nStudent: why?\n</conversation>";
    EXPECT_EQ(c, want);
    // A history that isn't a list adds no turns, and an empty message is sent as "Hi".
    EXPECT_EQ(chat_content(nullptr, json("junk"), ""),
              "(No note is selected.)\n\n<conversation>\nStudent: Hi\n</conversation>");
    std::string big(30000, 'q');
    NamedText long_note{"Long", big};
    // No run of 24,001 'q's remains, so the 30,000-character note is cut to at most 24,000.
    EXPECT_EQ(chat_content(&long_note, json::array(), "x").find(std::string(24001, 'q')), std::string::npos);
}

TEST(ResultNames, CleanedCutAndNumbered) {
    struct Case {
        std::string note, label;
        int copy;
        std::string name;
    } cases[] = {
        {"Cells", "Ridur summary", 1, "Cells (Ridur summary).md"},
        {"Cells", "Ridur summary", 2, "Cells (Ridur summary 2).md"},
        {"a/b\\c:d*e?f\"g<h>i|j#k^l[m]n", "AI summary", 1, "a b c d e f g h i j k l m n (AI summary).md"},
        {"  line\nbreak\t ", "AI summary", 1, "line break (AI summary).md"},
        {"", "AI flashcards", 1, "Note (AI flashcards).md"},
        {"///", "AI flashcards", 3, "Note (AI flashcards 3).md"},
        {"..hidden", "AI summary", 1, "hidden (AI summary).md"},
        {std::string(100, 'x'), "AI summary", 1, std::string(80, 'x') + " (AI summary).md"},
        {"bad\xff\xfe bytes", "AI summary", 1, "bad bytes (AI summary).md"},
    };
    for (const Case& c : cases) EXPECT_EQ(result_file_name(c.note, c.label, c.copy), c.name) << c.note;

    // 80 four-byte characters are 320 bytes: cut at a character boundary so the name and a
    // temporary sibling's suffix fit 255 bytes, for every copy number.
    std::string emoji;
    for (int k = 0; k < 80; ++k) emoji += "\xF0\x9F\xA7\xAC";
    for (int copy : {1, 2, 999999}) {
        std::string name = result_file_name(emoji, "Ridur Anki cards", copy);
        // Room is left for a temporary sibling's suffix, even for a six-digit copy number.
        EXPECT_LE(name.size() + max_temp_suffix_bytes, max_name_bytes) << copy;
        EXPECT_TRUE(is_valid_utf8(name));
        EXPECT_TRUE(starts_with(name, "\xF0\x9F\xA7\xAC"));
        EXPECT_TRUE(ends_with(name, copy == 1 ? " (Ridur Anki cards).md" : " " + std::to_string(copy) + ").md"));
    }
}

TEST(ServiceAnswers, EveryFieldIsChecked) {
    struct Case {
        const char* name;
        long status;
        std::string body;
        bool ok;
        std::string code, message;
    } cases[] = {
        {"a result", 200, R"({"result":{"text":"hi"}})", true, "", ""},
        {"allowance", 429, R"({"error":"haiku_limit","message":"You used today's answers."})", false, "haiku_limit",
         "You used today's answers."},
        {"no message", 500, R"({"error":"boom"})", false, "boom", NO_MESSAGE},
        {"not JSON", 502, "<html>bad gateway</html>", false, "http_502", NO_MESSAGE},
        {"200 without result", 200, R"({"text":"x"})", false, "bad_answer", NO_MESSAGE},
        {"result of the wrong type", 200, R"({"result":"x"})", false, "bad_answer", NO_MESSAGE},
        {"a result with an error status", 500, R"({"result":{"text":"x"}})", false, "http_500", NO_MESSAGE},
        {"error and message of the wrong types", 400, R"({"error":{"x":1},"message":[1]})", false, "http_400",
         NO_MESSAGE},
        {"a top-level list", 200, "[1,2]", false, "bad_answer", NO_MESSAGE},
        {"empty", 200, "", false, "bad_answer", NO_MESSAGE},
    };
    // The error code is the service's string "error" when it has one. Otherwise it is
    // "http_<status>" for a non-200 status, or "bad_answer" when a 200 lacks a result object.
    for (const Case& c : cases) {
        ServiceAnswer a = read_answer(c.status, c.body);
        EXPECT_EQ(a.ok, c.ok) << c.name;
        EXPECT_EQ(a.code, c.code) << c.name;
        EXPECT_EQ(a.message, c.message) << c.name;
    }
    // Nesting beyond the parser's limit is a broken answer, not a crash.
    std::string deep = R"({"result":{"text":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
    EXPECT_FALSE(read_answer(200, deep).ok);
    // An invalid byte inside a string is repaired, not a lost answer.
    ServiceAnswer bytes = read_answer(200, "{\"result\":{\"text\":\"ok \xff\xfe done\"}}");
    ASSERT_TRUE(bytes.ok);
    EXPECT_TRUE(is_valid_utf8(bytes.result["text"].get<std::string>()));
    // Usage: the four counts as whole numbers, anything else dropped.
    ServiceAnswer u = read_answer(
        200,
        R"({"result":{},"usage":{"haikuUsed":3,"haikuLimit":20.0,"sonnetUsed":"9","other":1,"sonnetLimit":null}})");
    // 20.0 is kept as the whole number 20. The string "9", the null and the unknown key are all
    // dropped.
    EXPECT_EQ(u.usage, json({{"haikuUsed", 3}, {"haikuLimit", 20}}));
    EXPECT_TRUE(read_answer(200, R"({"result":{},"usage":"lots"})").usage.is_null());
    // A long message is cut.
    ServiceAnswer longer = read_answer(429, R"({"error":"sonnet_limit","message":")" + std::string(5000, 'm') + "\"}");
    EXPECT_TRUE(longer.allowance_used_up());
    // The 5,000-byte message is cut to 600 bytes.
    EXPECT_EQ(longer.message.size(), 600u);
}
