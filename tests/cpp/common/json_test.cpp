/*
 * Tests the JSON helpers: reading a file as an object, picking string members, parsing with
 * duplicate and depth limits, and the pretty and ASCII dump formats. Cases are tables checked in
 * loops, with each case name printed on failure. File cases write into a TempDir, and parse cases
 * pass a reason string so a refusal can be checked for its message.
 */
#include "json.hpp"
#include "test_support.hpp"

namespace lf {
namespace {

using test::TempDir;
using test::write_file;

// read_json_object gives an empty object for a missing file, empty text, non-object JSON, broken
// or trailing text and invalid UTF-8, rather than an error. The cases named for boms show that one
// or two leading marks are skipped before the object.
TEST(ReadJsonObject, GivesEmptyObjectForAnythingButAnObject) {
    TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        json expected;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, json::object()},
        {"empty", "", json::object()},
        {"array", "[1, 2]", json::object()},
        {"string", "\"text\"", json::object()},
        {"broken", "{\"a\": ", json::object()},
        {"trailing garbage", "{} x", json::object()},
        {"not utf-8", "{\"a\": \"\xff\"}", json::object()},
        {"bom then empty object", "\xEF\xBB\xBF{}", json::object()},
        {"two boms", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": 1}", json{{"a", 1}}},
        {"white space around", " \n {\"b\": true} \n", json{{"b", true}}},
    };
    for (const auto& c : cases) {
        auto p = dir / (std::string(c.name) + ".json");
        // With no content no file is written, which is what the missing case needs.
        if (c.content) write_file(p, *c.content);
        EXPECT_EQ(read_json_object(p), c.expected) << c.name;
    }
}

// A number, null, an object, a missing key and a non-object all give "", so the result alone
// cannot tell a missing member from an empty string.
TEST(StringMember, OnlyStringsCount) {
    json o = json::parse(R"({"s": "x", "n": 1, "z": null, "o": {}})");
    EXPECT_EQ(string_member(o, "s"), "x");
    EXPECT_EQ(string_member(o, "n"), "");
    EXPECT_EQ(string_member(o, "z"), "");
    EXPECT_EQ(string_member(o, "o"), "");
    EXPECT_EQ(string_member(o, "missing"), "");
    EXPECT_EQ(string_member(json::array(), "s"), "");
}

// Duplicate names pass by default and fail only when the second argument is true, whether they sit
// at the top level or are nested. A failed parse fills the optional reason.
TEST(ParseJson, RefusesDuplicateMembersAtAnyDepthWhenAsked) {
    EXPECT_TRUE(parse_json(R"({"a": 1, "a": 2})").has_value());
    EXPECT_FALSE(parse_json(R"({"a": 1, "a": 2})", true).has_value());
    EXPECT_FALSE(parse_json(R"({"x": {"a": 1, "a": 2}})", true).has_value());
    // The same name in sibling objects is not a duplicate.
    EXPECT_TRUE(parse_json(R"([{"a": 1}, {"a": 2}])", true).has_value());
    std::string reason;
    EXPECT_FALSE(parse_json("{", false, &reason).has_value());
    EXPECT_FALSE(reason.empty());
}

// Nesting of exactly max_json_depth passes and one more level fails. 100,000 levels and an
// unclosed 60,000-level prefix must also fail with a reason, under both settings of duplicate
// checking.
TEST(ParseJson, RefusesNestingPastTheLimitWithoutCrashing) {
    auto nested = [](int depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); };
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"arrays at the limit", nested(max_json_depth, '[', ']'), true},
        {"arrays one past", nested(max_json_depth + 1, '[', ']'), false},
        {"arrays 100,000 deep", nested(100000, '[', ']'), false},
        {"unclosed 60,000 deep", std::string(60000, '['), false},
        {"objects past the limit",
         [] {
             std::string t;
             // The loop runs max_json_depth + 1 times, so the innermost value 1 sits one level
             // past the limit.
             for (int i = 0; i <= max_json_depth; ++i) t += "{\"a\":";
             t += "1" + std::string(max_json_depth + 1, '}');
             return t;
         }(),
         false},
    };
    for (const auto& c : cases) {
        std::string reason;
        for (bool dup : {false, true}) {
            auto v = parse_json(c.text, dup, &reason);
            EXPECT_EQ(v.has_value(), c.ok) << c.name << (dup ? " (duplicates refused)" : "");
            if (!c.ok) EXPECT_FALSE(reason.empty()) << c.name;
        }
    }
    // A deep file reads as an empty object.
    TempDir dir;
    // The outer object adds one level above the 100,000 arrays.
    write_file(dir / "deep.json", "{\"x\":" + nested(100000, '[', ']') + "}");
    EXPECT_EQ(read_json_object(dir / "deep.json"), json::object());
}

// The three texts cut the token in different ways: an unterminated string, a string running over a
// newline, and an unquoted value. The reason must quote none of the token and must not carry the
// library's exception prefix.
TEST(ParseJson, ReasonNeverQuotesTheText) {
    // A token string without its closing quote: the parser's own message would repeat it.
    const std::string secret = "7~SECRETtokenvalue1234567890";
    for (const std::string& text :
         {R"({"token": ")" + secret, R"({"token": ")" + secret + "\n\"x\": 1}", R"({"token": )" + secret + "}"}) {
        std::string reason;
        EXPECT_FALSE(parse_json(text, false, &reason).has_value());
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.find("SECRET"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("json.exception"), std::string::npos) << reason;
    }
}

// dump_pretty keeps insertion order (zeta before alpha), indents by two spaces, escapes the
// newline inside the string and leaves é as it is; its second argument sets the line end.
// dump_ascii is compact and writes é as an escape.
TEST(DumpPretty, KeepsMemberOrderAndLineEnds) {
    json o = json::object();
    o["zeta"] = 1;
    o["alpha"] = "two\nlines";
    o["list"] = json::array({1, "é"});
    EXPECT_EQ(dump_pretty(o),
              "{\n  \"zeta\": 1,\n  \"alpha\": \"two\\nlines\",\n  \"list\": [\n    1,\n    \"é\"\n  ]\n}");
    EXPECT_EQ(dump_pretty(json{{"a", 1}}, "\r\n"), "{\r\n  \"a\": 1\r\n}");
    EXPECT_EQ(dump_ascii(json{{"k", "é"}}), "{\"k\":\"\\u00e9\"}");
}

}  // namespace
}  // namespace lf
