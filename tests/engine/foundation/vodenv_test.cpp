/*
 * Checks how a collation ID packs its locale and its flags into 32 bits, and what the environment
 * class reports about locales and the system. The locale table is reached both by index and by ID,
 * and the tests compare the two views. Checks of system values test only their form, since the
 * values differ between machines.
 */
#include "engine/foundation/vodenv.h"

#include <gtest/gtest.h>

namespace {

TEST(CollationIds, FlagsAndLocaleParts) {
    uint32_t c = 1033;
    SetCollationFlag(c, kCollationCaseInsensitiveBit);
    SetCollationFlag(c, kCollationAccentInsensitiveBit);
    // The two flags are bits 20 and 21, above the locale part, so 1033 is still readable
    // underneath.
    EXPECT_EQ(c, 1033u | 0x300000u);
    // The flag argument is a bit number, not a mask.
    EXPECT_TRUE(CollationHasFlag(c, 20));
    EXPECT_FALSE(CollationHasFlag(c, 22));
    ClearCollationFlag(c, 20);
    EXPECT_FALSE(CollationHasFlag(c, 20));
    SetCollationFlag(c, 20);
    ClearCollationFlags(c);
    EXPECT_EQ(c, 1033u);

    // The sublanguage starts at bit 10 and the sort order at bit 16: 7 + 1024 + 65536 = 66567.
    EXPECT_EQ(MakeLocaleId(MakeLanguageId(7, 1), 1), 66567u);
    EXPECT_EQ(MakeLanguageId(9, 1), 1033u);
    EXPECT_EQ(PrimaryLanguageOf(1033), 9u);
    EXPECT_EQ(SubLanguageOf(2057), 2u);
}

TEST(TVODEnvironment, LocaleTable) {
    TVODEnvironment env;
    ASSERT_GT(env.LocaleCount(), 1);
    EXPECT_EQ(env.Locales(0).ID, 0u);
    EXPECT_EQ(env.Locales(0).Name, "ANSI (Binary)");
    std::string abbrev = "x";
    env.GetLocaleAbbrev(0, abbrev);
    EXPECT_EQ(abbrev, "ANSI");
    env.GetLocaleAbbrev(1033, abbrev);
    EXPECT_EQ(abbrev, "ENU");
    // abbrev still holds ENU here, so the empty result shows that an unknown ID clears the text.
    env.GetLocaleAbbrev(0x7FFFF, abbrev);
    EXPECT_EQ(abbrev, "");

    // The phone-book entry follows German (Germany) directly.
    int32_t german = -1;
    for (int32_t i = 0; i < env.LocaleCount(); ++i)
        if (env.Locales(i).ID == 1031)
            german = i;
    ASSERT_GE(german, 0);
    EXPECT_EQ(env.Locales(german).Abbreviation, "DEU");
    EXPECT_EQ(env.Locales(german).Name, "German (Germany)");
    ASSERT_LT(german + 1, env.LocaleCount());
    EXPECT_EQ(env.Locales(german + 1).ID, 66567u);
    EXPECT_EQ(env.Locales(german + 1).Abbreviation, "DEP");
    EXPECT_EQ(env.Locales(german + 1).Name, "German (German Phone Book)");

    // Latin and Cyrillic scripts of one language get distinct names.
    for (auto [id, expected] :
         {std::pair{1068u, "AZEL"}, {2092u, "AZEC"}, {1091u, "UZBL"}, {2115u, "UZBC"}}) {
        env.GetLocaleAbbrev(id, abbrev);
        EXPECT_EQ(abbrev, expected) << id;
    }
}

TEST(TVODEnvironment, SystemServices) {
    // The tick counter wraps at 2^32: 296 ticks up to the wrap and 200 after it make 496.
    EXPECT_EQ(TVODEnvironment::ElapsedTicks(4294967000u, 200u), 496u);
    std::string temp = TVODEnvironment::TempDirectory();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_LE(TVODEnvironment::MachineName().size(), 15u);
    EXPECT_NE(TVODEnvironment::ProcessIdentifier(), 0u);
    EXPECT_NE(TVODEnvironment::ThreadIdentifier(), 0u);
    EXPECT_FALSE(TVODEnvironment::OSErrorText(2).empty());
    EXPECT_LE(TVODEnvironment::OSErrorText(2).size(), 256u);
}

}  // namespace
