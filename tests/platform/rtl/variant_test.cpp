/*
 * Fixes how a Variant reports its type, converts, indexes as an array and compares with other
 * kinds. Most tests build values from C++ types or through the array and date helpers, then read
 * them back with the As methods or VarAsType. Conversions that make no sense raise
 * EVariantTypeCastError, values that don't fit raise ERangeError, and misuse of array bounds
 * raises EVariantError. Text and date results depend on the global FormatSettings, so the fixture
 * replaces it for each test and puts it back afterwards.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/datetimetext.h"

namespace variant_test {

class VariantTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
    }
    void TearDown() override { FormatSettings = saved_; }
    TFormatSettings saved_;
};

// An array's code is the element's code with 0x2000 added: a byte array gives 0x2000 + 17, which
// is 0x2011. int64_t and long long can be different C++ types of the same size, so both are listed
// and both must give 20.
TEST_F(VariantTest, KindsCarryTheStandardTypeCodes) {
    struct Case {
        Variant value;
        TVarType code;
    } cases[] = {
        {Variant(), 0},
        {Null(), 1},
        {Variant(int16_t{1}), 2},
        {Variant(1), 3},
        {Variant(1.5f), 4},
        {Variant(1.5), 5},
        {Variant(Currency::FromScaled(1)), 6},
        {VarFromDateTime(1.0), 7},
        {Variant(u"x"), 8},
        {Variant(true), 11},
        {Variant(int8_t{1}), 16},
        {Variant(uint8_t{1}), 17},
        {Variant(uint16_t{1}), 18},
        {Variant(1u), 19},
        {Variant(int64_t{1}), 20},
        {Variant(1LL), 20},
        {Variant(uint64_t{1}), 21},
        {Variant("x"), 256},
        {Variant(std::string("x")), 256},
        {VarArrayOf({1, 2}), 0x200C},
        {VarArrayCreate(0, 1, varByte), 0x2011},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VarType(c.value), c.code) << c.code;
    EXPECT_TRUE(VarIsEmpty(Unassigned()));
    EXPECT_TRUE(VarIsNull(Null()));
    EXPECT_FALSE(VarIsNull(Variant()));
    EXPECT_TRUE(VarIsArray(VarArrayOf({})));
}

TEST_F(VariantTest, ConvertsToText) {
    EXPECT_EQ(Variant(-42).AsString(), "-42");
    EXPECT_EQ(Variant(uint64_t{18446744073709551615u}).AsString(), "18446744073709551615");
    EXPECT_EQ(Variant(1.5).AsString(), "1.5");
    // Widened to double, 0.1f is about 0.1000000015, so the text has to be limited to the digits a
    // float can carry.
    EXPECT_EQ(Variant(0.1f).AsString(), "0.1");
    // Currency holds ten-thousandths, so a scaled 12345 is 1.2345.
    EXPECT_EQ(Variant(Currency::FromScaled(12345)).AsString(), "1.2345");
    EXPECT_EQ(Variant(true).AsString(), "True");
    // The invariant settings put the day first, and a date at midnight is written without a time.
    EXPECT_EQ(VarFromDateTime(EncodeDate(2020, 2, 1)).AsString(), "01/02/2020");
    // The euro and section signs have single-byte forms, 0x80 and 0xA7; the third character has
    // none and becomes a question mark.
    EXPECT_EQ(Variant(u"\u20AC\u00A7\u4E2D").AsString(), "\x80\xA7?");
    EXPECT_EQ(Variant().AsString(), "");
    // VarToStr turns Null into empty text, whereas AsString on the same value throws.
    EXPECT_EQ(VarToStr(Null()), "");
    EXPECT_THROW(Null().AsString(), EVariantTypeCastError);
    EXPECT_THROW(VarArrayOf({1}).AsString(), EVariantTypeCastError);
    EXPECT_EQ(VarAsType(Variant("\x80"), varOleStr).AsString(), "\x80");
}

TEST_F(VariantTest, ConvertsToNumbersWithRangeChecks) {
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // ties to even
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    // Currency follows the same rule as doubles: 2.5 goes to the even 2, and -3.5 to the even -4.
    EXPECT_EQ(Variant(Currency::FromScaled(25000)).AsInteger(), 2);
    EXPECT_EQ(Variant(Currency::FromScaled(-35000)).AsInteger(), -4);
    EXPECT_EQ(Variant(" 12").AsInteger(), 12);
    EXPECT_EQ(Variant("1.5").AsInteger(), 2);
    // True becomes -1 as an integer, not 1, so code that adds up booleans must allow for the sign.
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_EQ(Variant().AsInteger(), 0);
    // The fifth decimal is rounded, not cut: 1.23456 is 12345.6 ten-thousandths, which gives
    // 12346.
    EXPECT_EQ(Variant("1.23456").AsCurrency().Scaled, 12346);
    EXPECT_EQ(Variant(7).AsCurrency().Scaled, 70000);
    EXPECT_DOUBLE_EQ(Variant("2.5e1").AsDouble(), 25.0);
    EXPECT_TRUE(Variant("TRUE").AsBoolean());
    EXPECT_FALSE(Variant("0").AsBoolean());
    EXPECT_TRUE(Variant(0.5).AsBoolean());
    // Day 43862 is 1 February 2020, and 14:30 adds 14.5 of its 24 hours as a fraction.
    EXPECT_EQ(Variant("01/02/2020 14:30").AsDateTime(), 43862.0 + 14.5 / 24);

    EXPECT_THROW(Variant("abc").AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(Variant("abc").AsBoolean(), EVariantTypeCastError);
    EXPECT_THROW(Variant("31/02/2020").AsDateTime(), EVariantTypeCastError);
    EXPECT_THROW(Null().AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(Variant(3e9).AsInteger(), ERangeError);
    // NaN compares false with any bound, so a plain "too small or too large" test would let it
    // through; the conversion has to catch it separately.
    EXPECT_THROW(Variant(std::nan("")).AsInt64(), ERangeError);
    EXPECT_THROW(Variant(1e19).AsInt64(), ERangeError);
    // This is 2^63, one more than the largest int64_t.
    EXPECT_THROW(Variant(uint64_t{1} << 63).AsInt64(), ERangeError);
    EXPECT_THROW(Variant(1e300).AsCurrency(), ERangeError);
    // 2^62 fits an int64_t, but multiplying it by 10000 for Currency doesn't.
    EXPECT_THROW(Variant(int64_t{1} << 62).AsCurrency(), ERangeError);
    EXPECT_THROW(VarAsType(Variant(40000), varSmallint), ERangeError);
    EXPECT_THROW(VarAsType(Variant(-1), varByte), ERangeError);
    EXPECT_THROW(VarAsType(Null(), varInteger), EVariantTypeCastError);
    EXPECT_EQ(VarType(VarAsType(Variant("123"), varSmallint)), varSmallint);
    EXPECT_EQ(VarAsType(Variant("123"), varSmallint).AsInteger(), 123);
}

TEST_F(VariantTest, ArraysHaveBoundsAndTypedElements) {
    const Variant list = VarArrayOf({1, "a", Null()});
    EXPECT_EQ(VarArrayLowBound(list), 0);
    EXPECT_EQ(VarArrayHighBound(list), 2);
    EXPECT_EQ(list[1].AsString(), "a");
    EXPECT_TRUE(VarIsNull(list[2]));
    EXPECT_THROW(list[3], EVariantError);
    EXPECT_THROW(list[-1], EVariantError);
    // An empty array has bounds 0 and -1, so a loop from low to high runs zero times.
    EXPECT_EQ(VarArrayHighBound(VarArrayOf({})), -1);

    Variant typed = VarArrayCreate(1, 3, varInteger);
    EXPECT_EQ(VarArrayLowBound(typed), 1);
    EXPECT_EQ(VarType(typed[1]), varInteger);
    EXPECT_EQ(typed[1].AsInteger(), 0);
    // VarArrayPut takes the value before the index, while PutElement takes the index first. Either
    // way the value is converted to the element type, so the text "7" is stored as an integer.
    VarArrayPut(typed, Variant("7"), 3);
    EXPECT_EQ(VarType(typed[3]), varInteger);
    EXPECT_EQ(typed[3].AsInteger(), 7);
    EXPECT_THROW(typed.PutElement(2, Variant("x")), EVariantTypeCastError);
    EXPECT_THROW(typed.PutElement(0, Variant(1)), EVariantError);
    EXPECT_THROW(VarArrayCreate(5, 3, varInteger), EVariantError);
    EXPECT_THROW(Variant(5).ArrayHighBound(), EVariantError);

    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const Variant bytes = VarArrayFromBytes(all);
    EXPECT_EQ(VarType(bytes), varArray | varByte);
    EXPECT_EQ(VarArrayToBytes(bytes), all);
    // Elements of a general array are converted to bytes one by one, and 300 is above 255.
    EXPECT_THROW(VarArrayToBytes(VarArrayOf({300})), ERangeError);
}

// Null equals itself and sorts below other values. An unassigned value stands for 0 beside a
// number and for empty text beside a string. Text beside a number is compared as a number, so "10"
// is above 9 although it sorts lower as text. Signed and unsigned integers compare by true value,
// without wrapping. False is below true even though true converts to -1. NaN and arrays have no
// order, so they give vrNotEqual instead of less or greater.
TEST_F(VariantTest, ComparesAcrossKinds) {
    struct Case {
        Variant a;
        Variant b;
        TVariantRelationship expected;
    } cases[] = {
        {Null(), Null(), vrEqual},
        {Null(), Variant(1), vrLessThan},
        {Variant(""), Null(), vrGreaterThan},
        {Variant(), Variant(0), vrEqual},
        {Variant(), Variant(""), vrEqual},
        {Variant(), Variant("a"), vrLessThan},
        {Variant("a"), Variant("b"), vrLessThan},
        {Variant("B"), Variant("a"), vrLessThan},  // byte order, case counts
        {Variant("abc"), Variant(u"abc"), vrEqual},
        {Variant("10"), Variant(9), vrGreaterThan},
        {Variant(1), Variant(1.0), vrEqual},
        {Variant(int16_t{-3}), Variant(uint64_t{2}), vrLessThan},
        {Variant(uint64_t{18446744073709551615u}), Variant(int64_t{9223372036854775807}),
         vrGreaterThan},
        {Variant(Currency::FromScaled(10000)), Variant(1), vrEqual},
        {Variant(Currency::FromScaled(10001)), Variant(1), vrGreaterThan},
        {Variant(Currency::FromScaled(5000)), Variant(0.5), vrEqual},
        {Variant(false), Variant(true), vrLessThan},
        {VarFromDateTime(43862.0), Variant("01/02/2020"), vrEqual},
        {VarFromDateTime(43862.5), Variant(43862.0), vrGreaterThan},
        {Variant(std::nan("")), Variant(1.0), vrNotEqual},
        {VarArrayOf({1, "a"}), VarArrayOf({1, "a"}), vrEqual},
        {VarArrayOf({1, "a"}), VarArrayOf({1, "b"}), vrNotEqual},
        {VarArrayOf({1}), Variant(1), vrNotEqual},
    };
    int row = 0;
    for (const Case& c : cases)
        EXPECT_EQ(VarCompareValue(c.a, c.b), c.expected) << "row " << row++;
    // Text that isn't a number can't be compared with one; that is an error, not a "not equal".
    EXPECT_THROW(VarCompareValue(Variant("abc"), Variant(1)), EVariantTypeCastError);
    EXPECT_TRUE(Variant(2) == Variant("2"));
    EXPECT_TRUE(Null() < Variant(-5));
    EXPECT_FALSE(Variant(1) < Null());
}

}  // namespace variant_test
