#include "regex.hpp"
#include "test_support.hpp"

namespace lf {
namespace {

TEST(Regex, UnicodeAwareMatchingAndGroups) {
    Regex links(R"(\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|[^\]]*)?\]\])");
    auto all = links.find_all("See [[Zoë]] and [[ATP#Use|energy]].");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].str(1), "Zoë");
    EXPECT_EQ(all[1].str(1), "ATP");
    EXPECT_TRUE(Regex(R"(^\w+$)").full_match("Straße"));
    EXPECT_TRUE(Regex("^é$", Regex::icase).full_match("É"));
}

TEST(Regex, FullMatchIsAnchoredAtBothEnds) {
    Regex r("a|ab");
    EXPECT_TRUE(r.full_match("ab"));
    EXPECT_FALSE(r.full_match("abc"));
}

TEST(Regex, EmptyMatchesAdvanceByWholeCharacters) {
    auto all = Regex("x*").find_all("é");
    EXPECT_EQ(all.size(), 2u);  // before and after the two-byte letter, never inside it
    EXPECT_EQ(Regex("(?=b)").replace("abab", "|"), "a|ba|b");
}

TEST(Regex, ReplaceTemplatesAndCallbacks) {
    Regex r(R"((\d+)-(\d+))");
    EXPECT_EQ(r.replace("1-2 and 30-40", "$2:$1 $$"), "2:1 $ and 40:30 $");
    EXPECT_EQ(r.replace("7-8", [](const RegexMatch& m) { return std::string(m.str(1)) + "!"; }), "7!");
}

TEST(Regex, BadUserPatternIsReportedAndRunawayPatternStops) {
    std::string reason;
    EXPECT_FALSE(Regex::compile("(unclosed", 0, &reason).has_value());
    EXPECT_FALSE(reason.empty());
    EXPECT_THROW(Regex("[", 0), std::invalid_argument);
    // Catastrophic backtracking ends at the match limit instead of hanging.
    Regex evil("^(a+)+$");
    EXPECT_FALSE(evil.search(std::string(40, 'a') + "!").has_value());
}

TEST(Regex, InvalidUtf8SubjectDoesNotBreakMatching) {
    Regex r("b");
    auto m = r.search(
        "a\xFF"
        "b");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->begin(), 2u);
}

}  // namespace
}  // namespace lf
