#include "hash.hpp"
#include "text.hpp"
#include "test_support.hpp"

namespace lf {
namespace {

TEST(Utf8, ValidationRejectsMalformedSequences) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"plain", true},
        {"é ✓ 𝄞", true},
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong slash
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xFF", false},
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_valid_utf8("a\xFF"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Utf8, DroppingInvalidBytesKeepsEveryWholeCharacter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "ab"},
        {"\xC3", ""},                                      // cut before its second byte
        {"x\xE2\x82", "x"},                                // three-byte start cut short
        {"\xED\xA0\x80z", "z"},                            // an encoded surrogate
        {"\xC0\xAF/", "/"},                                // an overlong slash
        {"\xF0\x9F\x98\x80\x80", "\xF0\x9F\x98\x80"},      // a stray continuation after an emoji
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(drop_invalid_utf8(in), out) << in;
}

TEST(Utf8, PrefixNeverEndsInsideACharacter) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"aé", 2, "a"},    // é is two bytes
        {"a日b", 3, "a"},  // 日 is three
        {"a日b", 4, "a日"},
        {"😀😀", 7, "😀"},  // four each
        {"😀", 3, ""},
        {"日", 0, ""},
        {"a\x80\x80\x80\x80\x80", 4, "a\x80\x80\x80"},  // not UTF-8: cut where asked
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.max), c.expected) << c.text << " " << c.max;
}

TEST(Trim, UsesUnicodeWhiteSpace) {
    EXPECT_EQ(trim("  x y \t\n"), "x y");
    EXPECT_EQ(trim("\xE2\x80\x83"
                   "x"
                   "\xC2\xA0"),
              "x");                       // em space, no-break space
    EXPECT_EQ(trim("\xE3\x80\x80"), "");  // ideographic space alone
    EXPECT_EQ(trim("\xE2\x80\x8B"
                   "x"),
              "\xE2\x80\x8B"
              "x");  // zero-width space is not white space
}

TEST(ToLower, IsFullUnicodeLowerCasing) {
    EXPECT_EQ(to_lower("C:\\Users\\Student"), "c:\\users\\student");
    EXPECT_EQ(to_lower("ÉCOLE Ωmega"), "école ωmega");
    EXPECT_EQ(to_lower("İ"), "i\xCC\x87");  // one letter becomes two code points
}

TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{{"My Notes", "My%20Notes"},
                                           {"é", "%C3%A9"},
                                           {"a-b.c_d~e", "a-b.c_d~e"},
                                           {"50%/x?y&z", "50%25%2Fx%3Fy%26z"}})
        EXPECT_EQ(percent_encode(c.in), c.out);
}

TEST(Hash, KnownDigests) {
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace lf
