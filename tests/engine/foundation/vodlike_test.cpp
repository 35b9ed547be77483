/*
 * Runs the LIKE matcher, the wildcard masks and the prefix-pattern helpers over small tables of
 * texts and expected answers. MatchLikePattern takes a collation number, which settles whether
 * case counts, and then the characters that stand for any run, for one character and for the
 * escape; 0 switches a role off. The mask tests call both the plain routine and a prepared mask
 * object, which must agree. StripPatternSuffix works in place, so its test compares the edited
 * pattern as well as the returned length.
 */
#include "engine/foundation/vodlike.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kAnsi = 0;
// Bit 20 is what makes a comparison ignore case in these tests; the collation above is the same
// number without it.
constexpr uint32_t kAnsiCI = 1u << 20;
constexpr uint32_t kEnglishCI = 1033 | (1u << 20);

}  // namespace

// Two rows show that trailing spaces are not symmetric: text "ab" matches pattern "ab ", but text
// "ab " does not match "ab". The row "abcbc" LIKE "%bc" needs a retry: the first "bc" leaves text
// over, so the percent sign has to stretch to the second one.
TEST(Like, PercentAndUnderscore) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"abc", "a%", true},
        {"abc", "%c", true},
        {"abc", "a_c", true},
        {"abc", "%b%", true},
        {"abc", "%", true},
        {"abc", "a_", false},
        {"abc", "_bc_", false},
        {"abc", "b%", false},
        {"", "%", true},
        {"", "_", false},
        {"", "", true},
        {"abc", "", false},
        {"abcbc", "%bc", true},
        {"aXbXc", "a%b%c", true},
        {"abXc", "a%bc", false},
        {"abc", "abc%", true},
        {"abc", "___", true},
        {"abc", "____", false},
        {"mississippi", "%iss%ppi", true},
        {"abc", "%%%c", true},
        {"ab", "ab ", true},
        {"ab ", "ab", false},
        {"abc", "a%_", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchLikePattern(kAnsi, c.text, c.pattern, '%', '_', 0), c.matches)
            << c.text << " LIKE " << c.pattern;
    }
}

TEST(Like, EscapeCharacter) {
    EXPECT_TRUE(MatchLikePattern(kAnsi, "10%", "10!%", '%', '_', '!'));
    // The escaped percent sign stands for itself, so the third character must be "%" and "0"
    // fails.
    EXPECT_FALSE(MatchLikePattern(kAnsi, "100", "10!%", '%', '_', '!'));
    EXPECT_TRUE(MatchLikePattern(kAnsi, "10%x", "10!%_", '%', '_', '!'));
    EXPECT_TRUE(MatchLikePattern(kAnsi, "a_b", "a!_b", '%', '_', '!'));
    EXPECT_FALSE(MatchLikePattern(kAnsi, "axb", "a!_b", '%', '_', '!'));
    // A doubled escape is one literal "!", here after a percent sign that takes the "x".
    EXPECT_TRUE(MatchLikePattern(kAnsi, "x!", "%!!", '%', '_', '!'));
    EXPECT_TRUE(MatchLikePattern(kAnsi, "ab!", "ab!", '%', '_', '!'));  // a final escape is literal
}

TEST(Like, CollationDecidesCase) {
    EXPECT_TRUE(MatchLikePattern(kAnsiCI, "ABC", "a%", '%', '_', 0));
    EXPECT_FALSE(MatchLikePattern(kAnsi, "ABC", "a%", '%', '_', 0));
    EXPECT_TRUE(MatchLikePattern(kEnglishCI, "ABC", "%b_", '%', '_', 0));
    // Ignoring case must not disturb the escape: "a" matches "A" while "!%" still asks for a real
    // percent sign.
    EXPECT_TRUE(MatchLikePattern(kAnsiCI, "A%", "a!%", '%', '_', '!'));
}

TEST(Like, TextSearchWildcards) {
    // With 0 for the other two roles, the star is the only special character.
    EXPECT_TRUE(MatchLikePattern(kAnsi, "databases", "data*", '*', 0, 0));
    EXPECT_TRUE(MatchLikePattern(kAnsi, "databases", "d*s", '*', 0, 0));
    EXPECT_FALSE(MatchLikePattern(kAnsi, "databases", "d*x", '*', 0, 0));
    EXPECT_TRUE(MatchLikePattern(kAnsi, "a_c", "a_c", '*', 0, 0));  // "_" is no wildcard here
}

TEST(WildcardMask, StarsEscapesAndCase) {
    EXPECT_TRUE(MatchWildcardMask("report.txt", "*.txt", 0, true));
    EXPECT_FALSE(MatchWildcardMask("report.txt", "*.doc", 0, true));
    EXPECT_TRUE(MatchWildcardMask("a*b", "a!*b", '!', true));
    EXPECT_FALSE(MatchWildcardMask("axb", "a!*b", '!', true));
    EXPECT_TRUE(MatchWildcardMask("REPORT.TXT", "*.txt", 0, false));
    EXPECT_FALSE(MatchWildcardMask("REPORT.TXT", "*.txt", 0, true));
    EXPECT_TRUE(MatchWildcardMask("a.b.c", "*.*.c", 0, true));
    EXPECT_TRUE(MatchWildcardMask("", "*", 0, true));
    EXPECT_FALSE(MatchWildcardMask("", "?", 0, true));
}

// A star and a literal match the text's end only, whole, and an escape in
// the literal keeps its meaning.
TEST(WildcardMask, StarAndLiteralMatchTheEnd) {
    // The rows with bytes and brackets pin down case folding. 0xE9 and 0xC9 are a pair 0x20 apart,
    // and 0xFF and 0x9F are a pair 0x60 apart, yet "{" and "[", also 0x20 apart, must stay
    // different, as must 0xF7 and 0xD7. Flipping one bit would therefore get rows wrong both ways.
    struct Case {
        const char* text;
        const char* mask;
        char escape;
        bool caseSensitive;
        bool matches;
    } cases[] = {
        {"Demo-12-3.jnl", "*.jnl", 0, false, true},
        {"Demo-12-3.JNL", "*.jnl", 0, false, true},
        {"Demo-12-3.JNL", "*.jnl", 0, true, false},
        {".jnl", "*.jnl", 0, true, true},
        {"jnl", "*.jnl", 0, true, false},
        {"", "*.jnl", 0, true, false},
        {"a.jnl.old", "*.jnl", 0, true, false},
        {"a.jnl.jnl", "*.jnl", 0, true, true},
        {"x\xE9", "*\xC9", 0, false, true},
        {"ab*", "*!*", '!', true, true},
        {"ab!*", "*!*", '!', true, true},
        {"ab", "*!*", '!', true, false},
        {"a{", "*[", 0, false, false},
        {"a@", "*`", 0, false, false},
        {"x\xC9", "*\xE9", 0, false, true},
        {"x\xFF", "*\x9F", 0, false, true},
        {"x\xF7", "*\xD7", 0, false, false},
        {"a.b.c", "*.*.c", 0, false, true},
        {"a.b.C", "a*c", 0, false, true},
        {"a.b.C", "a*c", 0, true, false},
    };
    // A mask made ready once answers every text as the routine does.
    for (const Case& c : cases) {
        EXPECT_EQ(MatchWildcardMask(c.text, c.mask, c.escape, c.caseSensitive), c.matches)
            << c.text << " " << c.mask;
        const TVODWildcardMask mask(c.mask, c.escape, c.caseSensitive);
        EXPECT_EQ(mask.Matches(c.text), c.matches) << c.text << " " << c.mask;
    }
}

// A prefix pattern ends in unescaped percent signs and has no other wildcard before them. In
// "ab!!%" the pair "!!" is a literal "!", so the last sign is a wildcard and "ab!" remains. In
// "abc!%" the sign is escaped, so nothing is stripped. "ab!%%" loses its last sign and becomes
// "ab%", yet it is not recognised as a prefix.
TEST(PrefixPattern, RecognitionAndStripping) {
    struct Case {
        const char* pattern;
        bool prefix;
        const char* stripped;  // nullptr: left as it is, 0 answered
    } cases[] = {
        {"abc%", true, "abc"},     {"abc%%", true, "abc"},  {"a%c%", false, "a%c"},
        {"abc!%", false, nullptr}, {"a%b%%", false, "a%b"}, {"%", true, ""},
        {"", false, nullptr},      {"abc", false, nullptr}, {"ab!%%", false, "ab%"},
        {"ab!!%", true, "ab!"},    {"a!b%", true, "ab"},    {"abc!%%%", false, "abc%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPrefixPattern(c.pattern, '%', '!'), c.prefix) << c.pattern;
        std::string pattern = c.pattern;
        int32_t length = StripPatternSuffix(pattern, '%', '!');
        if (c.stripped) {
            EXPECT_EQ(pattern, c.stripped) << c.pattern;
            // For "%" the stripped text is empty and the length is 0, the same answer as for a
            // pattern left alone, so 0 by itself does not tell the two apart.
            EXPECT_EQ(length, static_cast<int32_t>(pattern.size())) << c.pattern;
        } else {
            EXPECT_EQ(pattern, c.pattern);
            EXPECT_EQ(length, 0);
        }
    }
}
