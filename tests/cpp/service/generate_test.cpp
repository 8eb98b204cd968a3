// Reading generate requests (hostile bodies included), the result shapes, model replies read
// back, and daily allowances on a fixed clock.
#include <gtest/gtest.h>

#include "allowance.hpp"
#include "claude.hpp"
#include "generate.hpp"

namespace lf::service {
namespace {

// Builds a body whose mode value is `levels` nested empty arrays. For example, deep(2) gives
// {"mode":[[]]}. The table uses 200 levels and expects bad_request for that nesting.
std::string deep(int levels) { return "{\"mode\":" + std::string(levels, '[') + std::string(levels, ']') + "}"; }

// Each body goes through read_generate_request with a fixed peer. A status of 0 means the body
// must come back as a GenerateRequest. Any other status means it must come back as a
// GenerateAnswer with that status, the listed error code and a non-empty message.
TEST(GenerateRequest, BodiesTable) {
    struct Case {
        std::string body;
        int status;  // 0: read
        const char* code;
    };
    // Holds a valid title and content as bare members without braces, so each row can put a mode
    // in front and extra members after.
    const std::string ok = R"("title": "Cells", "content": "Cells are small.")";
    // The rows come in this order. First are two readable bodies. Next are bodies broken as JSON:
    // empty, not JSON, an array, deeply nested, raw bytes in a string, or a repeated mode key.
    // Then come a missing or numeric mode and unknown modes; the case-sensitive rejection of
    // "SUMMARY" is among these. After that are mistyped title or content, whitespace-only content
    // (422), an embedded NUL (400), and content one byte over max_content_bytes (413). Last are
    // install ids that are numeric, hold path characters, or run to 129 characters.
    const Case cases[] = {
        {R"({"mode": "summary", )" + ok + "}", 0, ""},
        {R"({"mode": "canvas_summary", )" + ok + R"(, "install_id": "0123abcdef"})", 0, ""},
        {"", 400, "bad_request"},
        {"not json", 400, "bad_request"},
        {R"(["summary"])", 400, "bad_request"},
        {deep(200), 400, "bad_request"},
        {"{\"mode\": \"summary\", \"title\": \"x\", \"content\": \"bad \xff\xfe bytes\"}", 400, "bad_request"},
        {"{\"mode\": \"summary\", \"title\": \"\xc3\", \"content\": \"text\"}", 400, "bad_request"},
        {R"({"mode": "summary", "mode": "quiz", )" + ok + "}", 400, "bad_request"},
        {R"({)" + ok + "}", 400, "bad_request"},
        {R"({"mode": 3, )" + ok + "}", 400, "bad_request"},
        {R"({"mode": "poem", )" + ok + "}", 400, "unknown_mode"},
        {R"({"mode": "SUMMARY", )" + ok + "}", 400, "unknown_mode"},
        {R"({"mode": "quiz", "title": ["x"], "content": "c"})", 400, "bad_request"},
        {R"({"mode": "quiz", "title": "x", "content": {"text": "c"}})", 400, "bad_request"},
        {R"({"mode": "quiz", "title": "x", "content": " \n\t "})", 422, "empty_content"},
        {R"({"mode": "quiz", "title": "x", "content": "a\u0000b"})", 400, "bad_request"},
        {R"({"mode": "quiz", "title": "x", "content": ")" + std::string(max_content_bytes + 1, 'a') + "\"}", 413,
         "too_large"},
        {R"({"mode": "quiz", )" + ok + R"(, "install_id": 7})", 400, "bad_request"},
        {R"({"mode": "quiz", )" + ok + R"(, "install_id": "../../etc"})", 400, "bad_request"},
        {R"({"mode": "quiz", )" + ok + R"(, "install_id": ")" + std::string(129, 'a') + "\"}", 400, "bad_request"},
    };
    for (const auto& c : cases) {
        auto r = read_generate_request(c.body, "127.0.0.1");
        // Failure messages echo at most 120 characters of the body, because the too_large row is
        // longer than max_content_bytes.
        const std::string shown = c.body.substr(0, 120);
        if (c.status == 0) {
            // If a readable body is refused, the refusal's JSON is printed so its error code shows
            // in the failure.
            ASSERT_TRUE(std::holds_alternative<GenerateRequest>(r))
                << shown << " " << std::get<GenerateAnswer>(r).body.dump();
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<GenerateAnswer>(r)) << shown;
        const auto& a = std::get<GenerateAnswer>(r);
        EXPECT_EQ(a.status, c.status) << shown;
        EXPECT_EQ(a.body["error"], c.code) << shown;
        // Every refusal, whatever its status, must carry a human-readable message.
        EXPECT_FALSE(a.body["message"].get<std::string>().empty());
    }
}

// The account comes from install_id as "id:" plus the id when the id is present, and otherwise
// from the peer address as "peer:" plus the address.
TEST(GenerateRequest, AccountIsTheInstallIdElseThePeerAndTheTitleIsCut) {
    auto with_id = std::get<GenerateRequest>(read_generate_request(
        R"({"mode": "quiz", "title": "t", "content": "c", "install_id": "abc_1-2"})", "10.0.0.9"));
    EXPECT_EQ(with_id.account, "id:abc_1-2");
    // A long title of two-byte letters is cut at a character boundary.
    std::string title;
    // 1000 two-byte letters make a 2000-byte title. The reader must cut it to exactly
    // max_title_bytes.
    for (int i = 0; i < 1000; ++i) title += "é";
    auto no_id = std::get<GenerateRequest>(
        read_generate_request(json{{"mode", "quiz"}, {"title", title}, {"content", "c"}}.dump(), "10.0.0.9"));
    EXPECT_EQ(no_id.account, "peer:10.0.0.9");
    EXPECT_EQ(no_id.title.size(), max_title_bytes);
    // Re-serialising the cut title and parsing the result back checks that no two-byte letter was
    // split at the cut.
    EXPECT_TRUE(json::accept(json(no_id.title).dump()));
}

// Seven everyday modes map to Model::haiku; synthesis and experimental map to Model::sonnet.
TEST(GenerateModes, DeepDivesUseTheLargerModel) {
    for (const char* m : {"summary", "flashcards", "quiz", "match", "anki", "chat", "canvas_summary"})
        EXPECT_EQ(model_for(m), Model::haiku) << m;
    EXPECT_EQ(model_for("synthesis"), Model::sonnet);
    EXPECT_EQ(model_for("experimental"), Model::sonnet);
}

// normalize_result trims strings, drops malformed entries, and returns an empty optional when
// nothing usable is left.
TEST(ResultShapes, OnlyWellFormedEntriesAreKept) {
    struct Case {
        const char* mode;
        const char* result;
        const char* expected;  // "" when nothing usable is left
    };
    // In the quiz row, Q2 is dropped for an answer index past its options, Q3 for five options, Q4
    // for a non-string option and Q5 for a string answer. Q6 is kept and gains an empty "why". In
    // flashcards, a card needs a non-empty front and back. A match with one good pair gives
    // nothing, so a game needs at least two pairs.
    const Case cases[] = {
        {"summary", R"({"text": "  Short.  "})", R"({"text": "Short."})"},
        {"chat", R"({"text": "   "})", ""},
        {"synthesis", R"({"text": 5})", ""},
        {"flashcards", R"({"cards": [{"front": "a", "back": "b"}, {"front": "only"}, {"front": "", "back": "x"}, 3]})",
         R"({"cards": [{"front": "a", "back": "b"}]})"},
        {"anki", R"({"cards": []})", ""},
        {"quiz",
         R"({"questions": [{"q": "Q1", "options": ["a", "b"], "answer": 1, "why": "w"},
                           {"q": "Q2", "options": ["a", "b"], "answer": 2},
                           {"q": "Q3", "options": ["a", "b", "c", "d", "e"], "answer": 0},
                           {"q": "Q4", "options": ["a", 5], "answer": 0},
                           {"q": "Q5", "options": ["a", "b"], "answer": "0"},
                           {"q": "Q6", "options": ["a", "b", "c"], "answer": 2}]})",
         R"({"questions": [{"q": "Q1", "options": ["a", "b"], "answer": 1, "why": "w"},
                           {"q": "Q6", "options": ["a", "b", "c"], "answer": 2, "why": ""}]})"},
        {"match", R"({"pairs": [{"term": "a", "definition": "b"}, {"term": "c"}]})", ""},
        {"match", R"({"pairs": [{"term": "a", "definition": "b"}, {"term": "c", "definition": "d"}]})",
         R"({"pairs": [{"term": "a", "definition": "b"}, {"term": "c", "definition": "d"}]})"},
        {"quiz", R"(["not an object"])", ""},
    };
    for (const auto& c : cases) {
        auto got = normalize_result(c.mode, json::parse(c.result));
        // An empty expected string marks rows where the result must be absent.
        if (!*c.expected) {
            EXPECT_FALSE(got) << c.mode << " " << c.result;
            continue;
        }
        ASSERT_TRUE(got) << c.mode << " " << c.result;
        EXPECT_EQ(*got, json::parse(c.expected)) << c.mode;
    }
}

// The reply text starts after a prefilled "{", so the test reply leaves out the opening brace.
// Prose after the closing brace is ignored.
TEST(ModelReplies, JsonAfterThePrefilledBraceIsReadAndProseAroundItDropped) {
    auto cards = result_from_reply("flashcards", R"("cards": [{"front": "Q", "back": "A"}]}

That's all!)");
    ASSERT_TRUE(cards);
    EXPECT_EQ((*cards)["cards"][0]["back"], "A");
    // A plain refusal with no JSON gives no result.
    EXPECT_FALSE(result_from_reply("quiz", "I can't do that."));
    // The reply parses, but normalize_result refuses a match with a single pair.
    EXPECT_FALSE(result_from_reply("match", R"("pairs": [{"term": "a", "definition": "b"}]})"))
        << "one pair is no game";
    // Summary is a text mode, so the whole reply is kept as "text", with its markdown unchanged.
    auto text = result_from_reply("summary", "**Overview:** ok");
    ASSERT_TRUE(text);
    EXPECT_EQ((*text)["text"], "**Overview:** ok");
}

// messages_body picks the model per mode. For the JSON mode quiz, the last message is an assistant
// turn holding "{" and the notes are wrapped in <notes> tags in the first message. Synthesis gets
// a single message with no prefill.
TEST(ModelRequests, EachModeAsksItsModelAndJsonModesStartTheReply) {
    // A key is set only so the last check can prove it never appears in the JSON body.
    ClaudeSettings s;
    s.key = "secret";
    // The aggregate fields are, in order, mode, title, content and account.
    GenerateRequest quiz{"quiz", "Cells", "text", "a"};
    json body = messages_body(s, quiz);
    EXPECT_EQ(body["model"], s.haiku_model);
    EXPECT_EQ(body["messages"].back(), (json{{"role", "assistant"}, {"content", "{"}}));
    EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("<notes>\ntext\n</notes>"), std::string::npos);
    GenerateRequest syn{"synthesis", "Cells", "text", "a"};
    json b2 = messages_body(s, syn);
    EXPECT_EQ(b2["model"], s.sonnet_model);
    EXPECT_EQ(b2["messages"].size(), 1u);
    EXPECT_EQ(body.dump().find("secret"), std::string::npos) << "the key goes in a header only";
}

TEST(Allowances, CountPerAccountAndModelAndRefillOnTheNextUtcDay) {
    using namespace std::chrono;
    // 2024-03-05 23:59:58 UTC.
    system_clock::time_point now = sys_days{year{2024} / 3 / 5} + hours(23) + minutes(59) + seconds(58);
    // The clock lambda captures now by reference, so moving now forward moves the allowance's
    // clock. The arguments are the haiku limit (2) and the sonnet limit (1).
    Allowances a(2, 1, [&] { return now; });
    EXPECT_TRUE(a.take("alice", Model::haiku));
    EXPECT_TRUE(a.take("alice", Model::haiku));
    // The third haiku take is refused because the haiku limit is 2.
    EXPECT_FALSE(a.take("alice", Model::haiku));
    EXPECT_TRUE(a.take("alice", Model::sonnet)) << "the models count apart";
    EXPECT_FALSE(a.take("alice", Model::sonnet));
    EXPECT_TRUE(a.take("bob", Model::haiku)) << "accounts count apart";
    // usage reports camelCase counts with the limits beside them.
    EXPECT_EQ(a.usage("alice").to_json(),
              json::parse(R"({"haikuUsed": 2, "haikuLimit": 2, "sonnetUsed": 1, "sonnetLimit": 1})"));
    // give_back returns one use, so haiku_used drops from 2 to 1 and the next take succeeds.
    a.give_back("alice", Model::haiku);
    EXPECT_EQ(a.usage("alice").haiku_used, 1);
    EXPECT_TRUE(a.take("alice", Model::haiku));
    // Two seconds later the UTC day has changed, so the counts read as zero without any reset call
    // and the sonnet take succeeds again.
    now += seconds(2);  // midnight UTC
    EXPECT_EQ(a.usage("alice").haiku_used, 0);
    EXPECT_TRUE(a.take("alice", Model::sonnet));
    // Returning a use for an account that never took one leaves its count at zero rather than
    // below.
    a.give_back("carol", Model::haiku);  // never counted: nothing happens
    EXPECT_EQ(a.usage("carol").haiku_used, 0);
    // Limits of zero refuse the first take.
    Allowances none(0, 0, [&] { return now; });
    EXPECT_FALSE(none.take("alice", Model::haiku)) << "a zero allowance refuses at once";
}

}  // namespace
}  // namespace lf::service
