/*
 * Checks the locale table, string comparison, case mapping and two system helpers. Table names are
 * compared with what ICU answers at run time, the rest with literals. Text beyond ASCII goes in
 * and comes out as single Windows-1252 bytes, written as hex escapes. The tests share no state and
 * can run in any order.
 */
#include "platform/os/locale.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <algorithm>

#include "platform/os/sysinfo.h"

namespace {

TEST(SupportedLocales, FixedAbbreviationsInIdOrderWithIcuNames) {
    const auto& locales = oslocale::SupportedLocales();
    ASSERT_GT(locales.size(), 50u);
    // A strict comparison lets equal neighbours pass, so this proves the order of the ids but not
    // that they are unique.
    EXPECT_TRUE(std::is_sorted(locales.begin(), locales.end(),
                               [](const auto& a, const auto& b) { return a.id < b.id; }));
    auto find = [&](uint32_t id) {
        return std::find_if(locales.begin(), locales.end(),
                            [id](const auto& l) { return l.id == id; });
    };
    auto enu = find(1033);
    ASSERT_NE(enu, locales.end());
    EXPECT_EQ(enu->abbreviation, "ENU");
    EXPECT_EQ(enu->name, "English (United States)");
    auto nor = find(1044);
    ASSERT_NE(nor, locales.end());
    EXPECT_EQ(nor->name, "Norwegian Bokm\xE5l (Norway)");  // Windows-1252, not UTF-8
    for (const auto& l : locales)
        EXPECT_EQ(l.abbreviation.size(), 3u) << l.id;
    // 66567 is 0x10407: German (1031, 0x407) with sort order 1 above the low 16 bits.
    EXPECT_TRUE(oslocale::IsLocaleSupported(66567));  // German phone book
    EXPECT_FALSE(oslocale::IsLocaleSupported(0x7FFFF));
}

// The names are kept as fixed text; each must still be ICU's English
// display name of its locale (in Windows-1252).
TEST(SupportedLocales, NamesAreIcuDisplayNames) {
    for (const auto& l : oslocale::SupportedLocales()) {
        char icuName[ULOC_FULLNAME_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLocaleForLCID(l.id, icuName, sizeof icuName, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << l.id;
        UChar display[256];
        int32_t length = uloc_getDisplayName(icuName, "en", display, 256, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << l.id;
        std::string expected;
        // The returned length bounds the loop, since ICU gives a mere warning, which U_SUCCESS
        // accepts, when the terminator does not fit.
        for (int32_t i = 0; i < length; ++i) {
            // Below 256 a UTF-16 unit is kept as the byte of the same value, as U+00E5 becomes E5.
            // A larger unit fails here instead of being cut to a wrong byte.
            ASSERT_LT(display[i], 256) << l.id;
            expected.push_back(static_cast<char>(display[i]));
        }
        EXPECT_EQ(l.name, expected) << l.id;
    }
}

TEST(CompareStrings, StrengthFollowsTheFlags) {
    using oslocale::CompareFlags;
    EXPECT_EQ(oslocale::CompareStrings(1033, {}, "abc", "abd"), -1);
    EXPECT_EQ(oslocale::CompareStrings(1033, {}, "abd", "abc"), 1);
    EXPECT_EQ(oslocale::CompareStrings(1033, {}, "a", "A"), -1);
    // The first flag ignores case and the second accents.
    EXPECT_EQ(oslocale::CompareStrings(1033, {true, false}, "a", "A"), 0);
    EXPECT_NE(oslocale::CompareStrings(1033, {true, false}, "e", "\xE9"), 0);
    EXPECT_EQ(oslocale::CompareStrings(1033, {false, true}, "e", "\xE9"), 0);
    EXPECT_NE(oslocale::CompareStrings(1033, {false, true}, "e", "E"), 0);
    EXPECT_EQ(oslocale::CompareStrings(1033, {true, true}, "e", "\xC9"), 0);
    // Hyphens are not ignorable.
    EXPECT_NE(oslocale::CompareStrings(1033, {true, true}, "coop", "co-op"), 0);
    // The phone book orders "ae" and the umlaut alike at primary strength.
    EXPECT_EQ(oslocale::CompareStrings(66567, {true, true}, "\xE4", "ae"), 0);
    EXPECT_NE(oslocale::CompareStrings(1031, {true, true}, "\xE4", "ae"), 0);
    // An unknown id still compares, with the root collation.
    EXPECT_EQ(oslocale::CompareStrings(0x7FFFF, {}, "a", "b"), -1);
}

TEST(CaseMapping, KeepsLengthAndWindows1252) {
    // The literals are split because a hex escape takes every hex digit that follows: "\xDFe"
    // would read as one escape, DFE. Sharp s stays, as "SS" would lengthen the text.
    EXPECT_EQ(oslocale::UpperCase(1031,
                                  "stra\xDF"
                                  "e"),
              "STRA\xDF"
              "E");
    // FF and 9A have capitals at 9F and 8A. The capital of the micro sign B5 is a Greek letter
    // outside Windows-1252, so the byte stays.
    EXPECT_EQ(oslocale::UpperCase(1033, "\xFF\x9A\xB5"), "\x9F\x8A\xB5");
    // Turkish lowers "I" to a dotless i, which Windows-1252 lacks, so a plain "i" is expected.
    EXPECT_EQ(oslocale::LowerCase(1055, "I\xC7"), "i\xE7");
}

TEST(SystemInfo, TempDirectoryAndGuids) {
    EXPECT_EQ(ossys::TempDirectory().back(), '/');
    auto a = ossys::NewGUID(), b = ossys::NewGUID();
    EXPECT_NE(a, b);
    EXPECT_EQ(a[7] >> 4, 4);       // version 4
    EXPECT_EQ(a[8] & 0xC0, 0x80);  // RFC 4122 variant
}

}  // namespace
