/*
 * Checks Format, which fills printf-like specifiers from a braced list of typed arguments, with
 * separators taken from the settings passed in. The tests go from integers to floats and currency,
 * then to strings, and end with misuse, where a specifier that does not fit its argument must
 * raise EConvertError.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace {

TFormatSettings Settings() {
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.ThousandSeparator = ',';
    return fs;
}

}  // namespace

TEST(Format, IntegersWithWidthPrecisionAndHex) {
    const TFormatSettings fs = Settings();
    EXPECT_EQ(Format("%d", {42}, fs), "42");
    EXPECT_EQ(Format("[%5d]", {42}, fs), "[   42]");
    EXPECT_EQ(Format("[%-5d]", {42}, fs), "[42   ]");
    EXPECT_EQ(Format("%.3d", {7}, fs), "007");
    EXPECT_EQ(Format("%0.2d", {5}, fs), "05");
    EXPECT_EQ(Format("%0.2d", {12}, fs), "12");
    // Precision counts digits only, so the minus sign comes on top of the two.
    EXPECT_EQ(Format("%0.2d", {-5}, fs), "-05");
    // The lowest int64_t is written as a subtraction because 9223372036854775808 does not fit the
    // type as a positive literal.
    EXPECT_EQ(Format("%d", {int64_t{-9223372036854775807 - 1}}, fs), "-9223372036854775808");
    EXPECT_EQ(Format("%x", {255}, fs), "FF");
    EXPECT_EQ(Format("%.4x", {255}, fs), "00FF");
    // The argument's own type sets the width of a negative number in hex: an int gives eight
    // digits, the int64_t below sixteen.
    EXPECT_EQ(Format("%x", {-1}, fs), "FFFFFFFF");
    EXPECT_EQ(Format("%x", {int64_t{-1}}, fs), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Format("%u", {-1}, fs), "4294967295");
    EXPECT_EQ(Format("%d", {uint64_t{18446744073709551615u}}, fs), "18446744073709551615");
    // The star takes its width from the argument list, ahead of the value: 4 is the width, 7 the
    // number.
    EXPECT_EQ(Format("[%*d]", {4, 7}, fs), "[   7]");
}

TEST(Format, FloatsUseTheSettings) {
    TFormatSettings fs = Settings();
    EXPECT_EQ(Format("%f", {2.5}, fs), "2.50");
    // Ties go away from zero, where printf would usually give 2.
    EXPECT_EQ(Format("%.0f", {2.5}, fs), "3");
    EXPECT_EQ(Format("%8.3f", {1234.5}, fs), "1234.500");
    EXPECT_EQ(Format("[%10.1f]", {-3.14159}, fs), "[      -3.1]");
    EXPECT_EQ(Trim(Format("%100.2f", {1.005}, fs)), "1.01");
    EXPECT_EQ(Format("%n", {-1234567.0}, fs), "-1,234,567.00");
    EXPECT_EQ(Format("%0.*n", {2, 1234.5}, fs), "1,234.50");
    EXPECT_EQ(Format("%.*f", {3, 3.14159}, fs), "3.142");
    EXPECT_EQ(Format("%g", {1e20}, fs), "1E20");
    EXPECT_EQ(Format("%.3g", {3.14159}, fs), "3.14");
    EXPECT_EQ(Format("%e", {1234.5}, fs), "1.23450000000000E+003");
    // Scaled counts ten-thousandths, so 12345 is 1.2345.
    EXPECT_EQ(Format("%.2f", {Currency::FromScaled(12345)}, fs), "1.23");
    EXPECT_EQ(Format("%n", {Currency::FromScaled(-123456789012345678)}, fs),
              "-12,345,678,901,234.57");
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    EXPECT_EQ(Format("%.1n", {1234.25}, fs), "1.234,3");
}

TEST(Format, StringsCharactersAndPercent) {
    const TFormatSettings fs = Settings();
    const std::string owned = "table";
    EXPECT_EQ(Format("The %s %s does not exist", {owned, "Customers"}, fs),
              "The table Customers does not exist");
    // For strings the precision is a maximum length: "abcdef" is cut to "ab".
    EXPECT_EQ(Format("%.2s|%-4s|%4s", {"abcdef", "ab", "ab"}, fs), "ab|ab  |  ab");
    EXPECT_EQ(Format("%s%s", {'x', std::string_view("\xA7")}, fs), "x\xA7");
    EXPECT_EQ(Format("100%%", {}, fs), "100%");
    EXPECT_EQ(Format("%d%%", {50}, fs), "50%");
    // Surplus arguments are ignored, unlike missing ones.
    EXPECT_EQ(Format("no specifiers", {1}, fs), "no specifiers");
}

TEST(Format, MisuseRaisesConvertError) {
    const TFormatSettings fs = Settings();
    // The first three meet an argument of the wrong type, %z is no known specifier, "%" and "%5"
    // end before their letter, and %*d gets 1.5 as its width.
    const char* bad[] = {"%d", "%s", "%f", "%z", "%", "%5", "%*d"};
    EXPECT_THROW(Format(bad[0], {"x"}, fs), EConvertError);
    EXPECT_THROW(Format(bad[1], {5}, fs), EConvertError);
    EXPECT_THROW(Format(bad[2], {5}, fs), EConvertError);
    EXPECT_THROW(Format(bad[3], {5}, fs), EConvertError);
    EXPECT_THROW(Format(bad[4], {5}, fs), EConvertError);
    EXPECT_THROW(Format(bad[5], {5}, fs), EConvertError);
    EXPECT_THROW(Format(bad[6], {1.5, 5}, fs), EConvertError);
    // A missing argument and one of the wrong type have different messages, and both quote the
    // whole format string.
    try {
        Format("%s and %s", {"one"}, fs);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "No argument for format '%s and %s'");
    }
    try {
        Format("%d", {"x"}, fs);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Format '%d' invalid or incompatible with argument");
    }
}
