/*
 * Checks the conversion between Windows-1252 bytes, Unicode code points and UTF-8, then the upper-
 * and lower-casing and comparison of text in that code page. Single characters are tested first,
 * then whole strings, then all 256 byte values there and back.
 */
#include "platform/rtl/win1252.h"

#include <gtest/gtest.h>

#include "platform/rtl/textcase.h"

TEST(Win1252, MapsTheSignsAndTheEuro) {
    EXPECT_EQ(win1252::ToUnicode(0xA7), U'\u00A7');
    EXPECT_EQ(win1252::ToUnicode(0xAC), U'\u00AC');
    EXPECT_EQ(win1252::ToUnicode(0x80), U'\u20AC');
    EXPECT_EQ(win1252::FromUnicode(U'\u20AC'), 0x80);
    EXPECT_EQ(win1252::FromUnicode(U'\u00A7'), 0xA7);
    // The result is wider than a byte so that -1 can mean "no such character" beside the valid
    // values 0 to 255.
    EXPECT_EQ(win1252::FromUnicode(U'\u4E2D'), -1);
    EXPECT_EQ(win1252::ToUtf8("\xA7"), "\xC2\xA7");
    EXPECT_EQ(win1252::ToUtf8("\x80"), "\xE2\x82\xAC");
    // ASCII around and between converted bytes keeps its place.
    EXPECT_EQ(win1252::ToUtf8("ab\xA7\x80"
                              "c/d\xE9"),
              "ab\xC2\xA7\xE2\x82\xAC"
              "c/d\xC3\xA9");
}

// Windows-1252 leaves a few bytes, such as 0x81, without a character; they need a mapping too, or
// they would be lost here.
TEST(Win1252, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(win1252::FromUtf8(win1252::ToUtf8(all)), all);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(win1252::FromUnicode(win1252::ToUnicode(static_cast<unsigned char>(b))), b);
    }
}

TEST(Win1252, UnmappableAndBrokenUtf8BecomeQuestionMarks) {
    // The literal is split because a hex escape would otherwise take the following "b" as another
    // digit. The three bytes of one character give one question mark, not three.
    EXPECT_EQ(win1252::FromUtf8("a\xE4\xB8\xAD"
                                "b"),
              "a?b");                             // CJK ideograph
    EXPECT_EQ(win1252::FromUtf8("a\xC3"), "a?");  // cut sequence
    EXPECT_EQ(win1252::FromUtf8("\xFFz"), "?z");  // invalid lead byte
}

TEST(TextCase, FoldsTheWholeCodePageOnlyInTheAnsiForms) {
    EXPECT_EQ(UpperCase("abc\xE9"), "ABC\xE9");
    // Accented pairs aren't a fixed distance apart: 0xE9 to 0xC9 is 0x20, but 0xFF to 0x9F is 0x60
    // and 0x9A to 0x8A is 0x10.
    EXPECT_EQ(AnsiUpperCase("abc\xE9\xFF\x9A"), "ABC\xC9\x9F\x8A");
    EXPECT_EQ(AnsiLowerCase("\xC9\xD7\xDF"), "\xE9\xD7\xDF");  // multiply sign and sharp s stay
    EXPECT_TRUE(SameText("Sites", "sITES"));
    EXPECT_FALSE(SameText("\xC9", "\xE9"));
    EXPECT_TRUE(AnsiSameText("\xC9t\xE9", "\xE9T\xC9"));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareText("abcd", "ABC"), 0);
    EXPECT_EQ(CompareText("", ""), 0);
    // CompareStr goes by byte value, so "B" (0x42) comes before "a" (0x61).
    EXPECT_LT(CompareStr("B", "a"), 0);
}
