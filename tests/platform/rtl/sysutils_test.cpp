/*
 * Pins down the text and integer helpers by calling them directly, with no fixture, so each test
 * stands alone. The text tests cover trimming, replacing, quoting and one-based searching,
 * including bytes above 0x7F. The integer tests cover writing numbers and reading them back,
 * through forms that report failure, fall back to a default or throw EConvertError.
 */
#include "platform/rtl/sysutils.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"

TEST(SysUtilsText, TrimRemovesBlanksAndControlCharactersOnly) {
    EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
    EXPECT_EQ(TrimLeft("  a  "), "a  ");
    EXPECT_EQ(TrimRight("  a  "), "  a");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    // A non-breaking space (0xA0) is a character, not a blank.
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
}

// Without rfReplaceAll the first match alone is replaced, and an empty search text leaves the
// input as it is. With rfIgnoreCase accented letters fold too, so \xC9 matches \xE9.
TEST(SysUtilsText, StringReplaceHonoursItsFlags) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        TReplaceFlags flags;
        const char* expected;
    } cases[] = {
        {"a-b-c", "-", "+", rfNone, "a+b-c"},
        {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
        {"Abc abc ABC", "abc", "x", rfReplaceAll, "Abc x ABC"},
        {"Abc abc ABC", "abc", "x", rfReplaceAll | rfIgnoreCase, "x x x"},
        {"\xC9t\xE9", "\xE9", "e", rfReplaceAll | rfIgnoreCase, "ete"},
        {"aaa", "aa", "b", rfReplaceAll, "ba"},  // matches do not overlap
        {"abc", "", "x", rfReplaceAll, "abc"},
        {"abc", "abc", "", rfNone, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringReplace(c.text, c.from, c.to, c.flags), c.expected) << c.text;
}

TEST(SysUtilsText, QuotingDoublesTheQuoteAndDequotingUndoesIt) {
    EXPECT_EQ(QuotedStr("O'Brien"), "'O''Brien'");
    EXPECT_EQ(QuotedStr(""), "''");
    EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(AnsiDequotedStr("'O''Brien'", '\''), "O'Brien");
    // Dequoting stops at the closing quote and drops what follows. With no closing quote it takes
    // the rest, and with no opening quote it returns the text unchanged.
    EXPECT_EQ(AnsiDequotedStr("'ab'cd", '\''), "ab");
    EXPECT_EQ(AnsiDequotedStr("'unterminated", '\''), "unterminated");
    EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
    EXPECT_EQ(AnsiDequotedStr("", '\''), "");
}

TEST(SysUtilsText, PosCountsFromOne) {
    EXPECT_EQ(Pos("a", "abca"), 1);
    EXPECT_EQ(Pos("ca", "abca"), 3);
    // The search starts at the third argument, but the result still counts from the start of the
    // text: from 2, the next "a" in "abca" is at 4. A start past the end or below 1 gives 0, like
    // a missing match.
    EXPECT_EQ(Pos("a", "abca", 2), 4);
    EXPECT_EQ(Pos("a", "abca", 4), 4);
    EXPECT_EQ(Pos("x", "abca"), 0);
    EXPECT_EQ(Pos("", "abc"), 0);
    EXPECT_EQ(Pos("a", ""), 0);
    EXPECT_EQ(Pos("a", "abca", 5), 0);
    EXPECT_EQ(Pos("a", "abca", 0), 0);
}

TEST(SysUtilsIntegers, WriteDecimalAndHexadecimal) {
    EXPECT_EQ(IntToStr(int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(IntToStr(int64_t{9223372036854775807}), "9223372036854775807");
    EXPECT_EQ(IntToHex(int32_t{255}, 4), "00FF");
    // The digit count is a minimum, so -1 keeps all eight digits of its 32 bits although 2 were
    // asked for.
    EXPECT_EQ(IntToHex(int32_t{-1}, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(int32_t{0}, 0), "0");
}

// Hexadecimal text fills the 32-bit pattern, so $FFFFFFFF reads as -1, while a minus sign negates
// the number after it. Leading blanks are accepted and trailing ones refused.
TEST(SysUtilsIntegers, ReadTextOrRefuseIt) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"  42", true, 42},
        {"+7", true, 7},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$FF", true, 255},
        {"0x1f", true, 31},
        {"$FFFFFFFF", true, -1},
        {"-$10", true, -16},
        {"$100000000", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"0x", false, 0},
        {"--1", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 12345;
        EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
        // A failed TryStrToInt promises nothing here about what it leaves in value.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99) << c.text;
    }
    EXPECT_THROW(StrToInt("abc"), EConvertError);
    try {
        StrToInt("x1");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
    }
}

TEST(SysUtilsIntegers, SixtyFourBitForms) {
    int64_t value = 0;
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", value));
    EXPECT_EQ(value, std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", value));
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("4294967296"), int64_t{4294967296});
    EXPECT_EQ(StrToInt64Def("x", 5), 5);
    EXPECT_THROW(StrToInt64(""), EConvertError);
}
