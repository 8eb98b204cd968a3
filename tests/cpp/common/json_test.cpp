#include "json.hpp"
#include "test_support.hpp"

namespace lf {
namespace {

using test::TempDir;
using test::write_file;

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
        if (c.content) write_file(p, *c.content);
        EXPECT_EQ(read_json_object(p), c.expected) << c.name;
    }
}

TEST(StringMember, OnlyStringsCount) {
    json o = json::parse(R"({"s": "x", "n": 1, "z": null, "o": {}})");
    EXPECT_EQ(string_member(o, "s"), "x");
    EXPECT_EQ(string_member(o, "n"), "");
    EXPECT_EQ(string_member(o, "z"), "");
    EXPECT_EQ(string_member(o, "o"), "");
    EXPECT_EQ(string_member(o, "missing"), "");
    EXPECT_EQ(string_member(json::array(), "s"), "");
}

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

TEST(DumpPretty, KeepsMemberOrderAndLineEnds) {
    json o = json::object();
    o["zeta"] = 1;
    o["alpha"] = "two\nlines";
    o["list"] = json::array({1, "é"});
    EXPECT_EQ(dump_pretty(o), "{\n  \"zeta\": 1,\n  \"alpha\": \"two\\nlines\",\n  \"list\": [\n    1,\n    \"é\"\n  ]\n}");
    EXPECT_EQ(dump_pretty(json{{"a", 1}}, "\r\n"), "{\r\n  \"a\": 1\r\n}");
    EXPECT_EQ(dump_ascii(json{{"k", "é"}}), "{\"k\":\"\\u00e9\"}");
}

}  // namespace
}  // namespace lf
