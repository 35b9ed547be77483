#include "engine/foundation/vodcollate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/foundation/vodenv.h"

namespace {

constexpr uint32_t kCI = 1u << kCollationCaseInsensitiveBit;
constexpr uint32_t kAI = 1u << kCollationAccentInsensitiveBit;

TEST(TextEquality, BlankPaddedAnsiComparison) {
    EXPECT_TRUE(TextEqualCI("abc", "ABC  "));
    EXPECT_FALSE(TextEqualCS("abc", "ABC"));
    EXPECT_TRUE(TextEqualCS("abc", "abc "));
    EXPECT_FALSE(TextEqualCI("abc", "abcd"));
    EXPECT_EQ(TextCompareCS("Z", "a"), -1);
    EXPECT_EQ(TextCompareCI("Z", "a"), 1);
    EXPECT_EQ(TextCompareCI("", "   "), 0);
}

// Equality, order and hash of names agree with the ANSI case map for every
// pair of bytes, in the middle of a name and before trailing blanks; the
// order also inside the first eight bytes of a longer text, which are
// compared a word at a time.
TEST(TextEquality, EveryBytePairFollowsTheCaseMap) {
    for (int x = 1; x < 256; ++x) {
        for (int y = 1; y < 256; ++y) {
            const char cx = static_cast<char>(x), cy = static_cast<char>(y);
            const auto ux = static_cast<unsigned char>(CharToUpperANSI(cx));
            const auto uy = static_cast<unsigned char>(CharToUpperANSI(cy));
            const std::string a = std::string("n") + cx + "m", b = std::string("N") + cy + "M  ";
            const int order = ux < uy ? -1 : ux > uy ? 1 : 0;
            ASSERT_EQ(TextEqualCI(a, b), order == 0) << x << " " << y;
            ASSERT_EQ(TextCompareCI(a, b), order) << x << " " << y;
            const std::string longA = std::string("nAm") + cx + "e 12345";
            const std::string longB = std::string("NaM") + cy + "E 12345  ";
            ASSERT_EQ(TextCompareCI(longA, longB), order) << x << " " << y;
            ASSERT_EQ(TextEqualCS(a, std::string("n") + cy + "m "), x == y) << x << " " << y;
            if (order == 0) {
                ASSERT_EQ(HashCharsANSI(a.data(), 3, true), HashCharsANSI(b.data(), 5, true));
            }
        }
    }
}

TEST(TextEquality, LengthsAndBlanks) {
    struct Case {
        const char* a;
        const char* b;
        bool equalCI;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "  ", true},
        {"a", "", false},
        {"a b", "A  B", false},
        {" a", "a", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"abc ", "ABC", true},
        {"\xFF", "\x9F", true},
        {"\xF7", "\xD7", false},
        {"\x9A", "\x8A", true},
        {"ab\xE9", "AB\xC9   ", true},
        // Texts of other lengths, equal once the blanks of one or both end
        // are cut, or not.
        {"a", "A   ", true},
        {"ab  ", "AB ", true},
        {"ab  ", "a", false},
        {"a b ", "A B", true},
        {"\xE9", "\xC9 ", true},
        {"", "a ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextEqualCI(c.a, c.b), c.equalCI) << c.a << "|" << c.b;
        EXPECT_EQ(TextEqualCI(c.b, c.a), c.equalCI) << c.b << "|" << c.a;
        EXPECT_EQ(TextCompareCI(c.a, c.b) == 0, c.equalCI) << c.a << "|" << c.b;
    }
}

// Texts that differ (in case only, or in a byte) at every place of a long
// shared start compare by their first difference, in both orders, under a
// max length that ends before or after it.
TEST(CompareTextANSI, FirstDifferenceAnywhereInALongText) {
    const std::string base = "Company 1234567890 alpha";
    for (size_t at = 0; at < base.size(); ++at) {
        SCOPED_TRACE(at);
        std::string higher = base;
        higher[at] = static_cast<char>(base[at] + 1);
        std::string lower = base;
        lower[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(base[at])));
        EXPECT_EQ(CompareTextANSI(base, higher, 0, false), -1);
        EXPECT_EQ(CompareTextANSI(higher, base, 0, true), 1);
        if (at > 0) {  // a max length of 0 is none
            EXPECT_EQ(CompareTextANSI(base, higher, static_cast<int32_t>(at), false), 0);
        }
        EXPECT_EQ(CompareTextANSI(base, lower, 0, true), 0);
        EXPECT_EQ(CompareTextANSI(base, lower, 0, false), lower == base ? 0 : -1);
        EXPECT_EQ(CompareTextANSI(base + "x", base.substr(0, at), 0, true), 1);
    }
}

TEST(CompareTextANSI, MaxLenAndUnsignedBytes) {
    EXPECT_EQ(CompareTextANSI("ab", "abc", 0, false), -1);
    EXPECT_EQ(CompareTextANSI("ab", "abc", 2, false), 0);
    EXPECT_EQ(CompareTextANSI("ab ", "ab", 3, false), 1);  // blanks count under a max length
    EXPECT_EQ(CompareTextANSI("\xE9", "z", 0, false), 1);  // bytes compare unsigned
    EXPECT_EQ(CompareTextANSI("\xE9", "\xC9", 0, true), 0);
    EXPECT_EQ(CompareCharsANSI("abc", -3, "", 0, 0, false), 0);
}

// A byte sort key orders and ties texts as the comparison does, for the
// ANSI collations with and without the case and accent flags: every pair
// of texts that differ in case, trailing blanks, bytes above 127 or being
// a prefix. Locale collations have no such key.
TEST(ByteSortKey, OrdersAsTheAnsiCollations) {
    const std::string texts[] = {"",
                                 " ",
                                 "a",
                                 "A",
                                 "a  ",
                                 "ab",
                                 "AB ",
                                 "b",
                                 "\xE4",
                                 "\xC4",
                                 "\xE4"
                                 "b",
                                 "ae",
                                 "Z",
                                 "z",
                                 "\xFF",
                                 "\x9A",
                                 "\x8A",
                                 "~",
                                 "a b",
                                 "\x01",
                                 "abc"};
    for (uint32_t collation : {0u, kCI, kAI, kCI | kAI}) {
        ASSERT_TRUE(HasByteSortKey(collation));
        for (const std::string& a : texts)
            for (const std::string& b : texts) {
                std::vector<char> keyA, keyB;
                AppendByteSortKey(collation, a.data(), static_cast<int32_t>(a.size()), keyA);
                AppendByteSortKey(collation, b.data(), static_cast<int32_t>(b.size()), keyB);
                const int keys =
                    std::lexicographical_compare(keyA.begin(), keyA.end(), keyB.begin(), keyB.end(),
                                                 [](char x, char y) {
                                                     return static_cast<unsigned char>(x) <
                                                            static_cast<unsigned char>(y);
                                                 })
                        ? -1
                        : (keyA == keyB ? 0 : 1);
                ASSERT_EQ(keys, CompareTextCollated(collation, a, b, 0, false))
                    << collation << " '" << a << "' '" << b << "'";
            }
    }
    EXPECT_FALSE(HasByteSortKey(1033));
    EXPECT_FALSE(HasByteSortKey(1031 | kCI));
}

TEST(CompareTextCollated, LocaleFlagsDecide) {
    EXPECT_NE(CompareTextCollated(1033, "e", "\xE9", 0, false), 0);
    EXPECT_EQ(CompareTextCollated(1033 | kAI, "e", "\xE9", 0, false), 0);
    EXPECT_NE(CompareTextCollated(1033 | kAI, "e", "E", 0, false), 0);  // case still counts
    EXPECT_EQ(CompareTextCollated(1033 | kAI | kCI, "e", "\xC9", 0, false), 0);
    EXPECT_EQ(CompareTextCollated(1033 | kCI, "abc", "ABC", 0, false), 0);
    EXPECT_EQ(CompareTextCollated(1033, "abc", "ABC", 0, true), 0);
    EXPECT_NE(CompareTextCollated(1033, "abc", "ABC", 0, false), 0);
    // Locale order is not byte order, trailing blanks are ignored and hyphens count.
    EXPECT_EQ(CompareTextCollated(1033, "a", "B", 0, false), -1);
    EXPECT_EQ(CompareTextANSI("a", "B", 0, false), 1);
    EXPECT_EQ(CompareTextCollated(1033, "abc  ", "abc", 0, false), 0);
    EXPECT_NE(CompareTextCollated(1033, "coop", "co-op", 0, false), 0);
    EXPECT_EQ(CompareTextCollated(1033, "abcx", "abcy", 3, false), 0);
    // The ANSI collation with the case flag compares case-insensitively.
    EXPECT_EQ(CompareTextCollated(kCI, "abc", "ABC", 0, false), 0);
    for (auto [a, b] : {std::pair{"a", "b"}, {"b", "a"}, {"x", "x"}}) {
        int r = CompareTextCollated(1031, a, b, 0, false);
        EXPECT_TRUE(r == -1 || r == 0 || r == 1);
    }
}

TEST(CaseMaps, KeepTheLength) {
    for (auto [from, to] : {std::pair{255, 159}, {154, 138}, {223, 223}, {181, 181}, {'a', 'A'}})
        EXPECT_EQ(static_cast<unsigned char>(CharToUpperANSI(static_cast<char>(from))), to) << from;
    EXPECT_EQ(static_cast<unsigned char>(CharToLowerANSI(static_cast<char>(159))), 255);
    EXPECT_EQ(TextToUpperCollated(0,
                                  "stra\xDF"
                                  "e"),
              "STRA\xDF"
              "E");
    EXPECT_EQ(TextToUpperCollated(1031,
                                  "stra\xDF"
                                  "e \xFF"),
              "STRA\xDF"
              "E \x9F");
    EXPECT_EQ(TextToLowerCollated(1033, "\xC9T\x8A"), "\xE9t\x9A");
    EXPECT_EQ(TextToUpper("m\xB5"), "M\xB5");
}

}  // namespace
