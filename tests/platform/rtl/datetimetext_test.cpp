/*
 * Checks the reading and writing of dates and times as text under the global FormatSettings. The
 * fixture saves those settings, installs invariant ones and fixes the clock, and each test may
 * then change the settings freely because TearDown puts them back. Reading is driven by tables of
 * text and expected value, writing by tables of pattern and expected text, and one check sends a
 * value through both directions.
 */
#include "platform/rtl/datetimetext.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace datetimetext_test {

// Day-first settings and a clock fixed on 2024-06-15 10:30.
class DateText : public ::testing::Test {
protected:
    // The clock has to be fixed because the current year decides the result of some texts: "1/5"
    // takes 2024 from it, and the window for two-digit years is counted back from it. The settings
    // are saved before they are overwritten.
    void SetUp() override {
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        SetNowSource([] { return EncodeDate(2024, 6, 15) + EncodeTime(10, 30, 0, 0); });
    }
    // GoogleTest calls this even after a failed assertion in the test body, so neither the clock
    // nor the settings leak into the next test.
    void TearDown() override {
        SetNowSource(nullptr);
        FormatSettings = saved_;
    }
    TFormatSettings saved_;
};

// Builds the expected values. 1899-12-30 is day 0, so DT(1899, 12, 30, 14, 30) is the bare time
// 14:30.
TDateTime DT(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    return EncodeDate(y, m, d) + EncodeTime(h, n, s, ms);
}

TEST_F(DateText, AcceptanceExamples) {
    FormatSettings.ShortDateFormat = "dd/mm/yyyy";
    EXPECT_EQ(StrToDate("01/02/2020"), 43862.0);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", 43862.0), "2020-02-01");
    EXPECT_EQ(FormatDateTime("hh:nn", 43862 + 14.5 / 24), "14:30");
    EXPECT_THROW(StrToDate("31/02/2020"), EConvertError);
}

TEST_F(DateText, ReadsDatesInTheShortDateOrder) {
    struct Case {
        const char* format;
        char separator;
        const char* text;
        // Zero is also the value of 1899-12-30, so that date cannot stand in this table as an
        // accepted one.
        TDateTime expected;  // 0 = refused
    } cases[] = {
        {"dd/mm/yyyy", '/', "1/2/2020", DT(2020, 2, 1)},
        {"dd/mm/yyyy", '/', " 01/02/2020 ", DT(2020, 2, 1)},
        {"dd/mm/yyyy", '/', "1/5", DT(2024, 5, 1)},  // the current year
        {"dd/mm/yyyy", '/', "12/05/11", DT(2011, 5, 12)},
        {"dd/mm/yyyy", '/', "12/05/74", DT(1974, 5, 12)},  // window starts 1974
        {"dd/mm/yyyy", '/', "12/05/73", DT(2073, 5, 12)},
        {"dd/mm/yyyy", '/', "2020/02/01", DT(2020, 2, 1)},  // year first when it has 4 digits
        {"mm/dd/yyyy", '/', "02/01/2020", DT(2020, 2, 1)},
        {"mm/dd/yyyy", '/', "2/1", DT(2024, 2, 1)},
        {"yyyy-mm-dd", '-', "2020-02-01", DT(2020, 2, 1)},
        {"dd.mm.yyyy", '.', "29.02.2024", DT(2024, 2, 29)},
        {"dd/mm/yyyy", '/', "29/02/2023", 0},
        {"dd/mm/yyyy", '/', "01-02-2020", 0},
        {"dd/mm/yyyy", '/', "01/02/2020 10:00", 0},
        {"dd/mm/yyyy", '/', "01/02/", 0},
        {"dd/mm/yyyy", '/', "01", 0},
        {"dd/mm/yyyy", '/', "", 0},
        {"dd/mm/yyyy", '/', "0/0/0", 0},
        {"dd/mm/yyyy", '/', "1/1/99999999999", 0},
    };
    // Order and separator are set afresh for each row, since the same text can mean different
    // days: "02/01/2020" is 1 February under the month-first format.
    for (const Case& c : cases) {
        FormatSettings.ShortDateFormat = c.format;
        FormatSettings.DateSeparator = c.separator;
        TDateTime value = -1;
        EXPECT_EQ(TryStrToDate(c.text, value), c.expected != 0) << c.text;
        if (c.expected != 0) {
            EXPECT_EQ(value, c.expected) << c.text;
        }
    }
    // With the window at 0 a two-digit year falls in the current century, so 74 gives 2074 where
    // the table above gave 1974.
    FormatSettings.TwoDigitYearCenturyWindow = 0;
    FormatSettings.ShortDateFormat = "dd/mm/yy";
    FormatSettings.DateSeparator = '/';
    EXPECT_EQ(StrToDate("12/05/74"), DT(2074, 5, 12));
    EXPECT_EQ(StrToDate("12/05/99"), DT(2099, 5, 12));
}

// A bare hour counts as a time only with an am/pm mark, so "3 pm" is read and "14" is refused.
// With a mark, 12 am is hour 0 and 12 PM is hour 12, and hours above 12 are refused. Digits after
// the seconds are a decimal fraction: .25 means 250 ms, and a fourth digit is refused.
TEST_F(DateText, ReadsTimesAndDateTimes) {
    struct Case {
        const char* text;
        bool ok;
        TDateTime expected;
    } cases[] = {
        {"14:30", true, DT(1899, 12, 30, 14, 30)},
        {"14:30:05", true, DT(1899, 12, 30, 14, 30, 5)},
        {"14:30:05.25", true, DT(1899, 12, 30, 14, 30, 5, 250)},
        {" 2:05 PM ", true, DT(1899, 12, 30, 14, 5)},
        {"12:00 am", true, DT(1899, 12, 30)},
        {"12:00 PM", true, DT(1899, 12, 30, 12)},
        {"3 pm", true, DT(1899, 12, 30, 15)},
        {"14", false, 0},
        {"24:00", false, 0},
        {"13:00 PM", false, 0},
        {"10:60", false, 0},
        {"10:", false, 0},
        {"10:30 xx", false, 0},
        {"10:30:00.1234", false, 0},
    };
    for (const Case& c : cases) {
        TDateTime value = -1;
        EXPECT_EQ(TryStrToTime(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
        }
    }
    EXPECT_THROW(StrToTime("x"), EConvertError);
    EXPECT_EQ(StrToDateTime("01/02/2020 14:30"), DT(2020, 2, 1, 14, 30));
    EXPECT_EQ(StrToDateTime("01/02/2020"), DT(2020, 2, 1));
    // A time alone is accepted and lands on day 0, while a bad time after a good date refuses the
    // whole text.
    EXPECT_DOUBLE_EQ(StrToDateTime("14:00"), EncodeTime(14, 0, 0, 0));
    EXPECT_THROW(StrToDateTime("01/02/2020 25:00"), EConvertError);
    EXPECT_THROW(StrToDateTime("01/02/2020 14:30 x"), EConvertError);
    try {
        StrToDate("31/02/2020");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'31/02/2020' is not a valid date");
    }
}

TEST_F(DateText, WritesTheStandardForms) {
    EXPECT_EQ(DateToStr(DT(2020, 2, 1, 14, 30)), "01/02/2020");
    EXPECT_EQ(TimeToStr(DT(2020, 2, 1, 14, 30)), "14:30:00");
    EXPECT_EQ(DateTimeToStr(DT(2020, 2, 1, 14, 30)), "01/02/2020 14:30:00");
    EXPECT_EQ(DateTimeToStr(DT(2020, 2, 1)), "01/02/2020");  // no time at midnight
    // Only the separators change here, not the format strings, so the "/" and ":" of a format
    // stand for the current separators and are replaced on writing.
    FormatSettings.DateSeparator = '.';
    FormatSettings.TimeSeparator = '-';
    EXPECT_EQ(DateTimeToStr(DT(2020, 2, 1, 9, 5, 7)), "01.02.2020 09-05-07");
    // What is written reads back.
    EXPECT_EQ(StrToDateTime(DateTimeToStr(DT(2021, 12, 31, 23, 59, 58))),
              DT(2021, 12, 31, 23, 59, 58));
}

TEST_F(DateText, FormatDateTimePatterns) {
    // The parts are chosen to show padding and the 12-hour clock: 42 ms is "42" with z and "042"
    // with zzz, and hour 14 becomes 2 once an am/pm mark follows. That mark comes after the h it
    // changes, so the hour cannot be written without looking ahead in the pattern.
    const TDateTime v = DT(2020, 2, 1, 14, 5, 7, 42);  // a Saturday
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"d/m/yy", "1/2/20"},
        {"dd mmm yyyy", "01 Feb 2020"},
        {"dddd d mmmm", "Saturday 1 February"},
        {"ddd", "Sat"},
        {"ddddd", "01/02/2020"},
        {"hh:mm", "14:05"},  // m after h is minutes
        {"h:n:s.z", "14:5:7.42"},
        {"hh:nn:ss.zzz", "14:05:07.042"},
        {"hh:mm dd/mm", "14:05 01/02"},
        {"h am/pm", "2 pm"},
        {"hh AM/PM", "02 PM"},
        {"h a/p", "2 p"},
        {"h ampm", "2 PM"},
        {"t", "14:05"},
        {"tt", "14:05:07"},
        {"c", "01/02/2020 14:05:07"},
        {"\"day\" d 'of' m", "day 1 of 2"},
        {"yyyy-mm-dd", "2020-02-01"},
        {"[x]", "[x]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, v), c.text) << c.format;
    EXPECT_EQ(FormatDateTime("h:nn am/pm", DT(2020, 2, 1, 0, 15)), "12:15 am");
    EXPECT_EQ(FormatDateTime("yyyy", DT(5, 1, 1)), "0005");
    // Short date formats that name each other do not recurse forever.
    FormatSettings.ShortDateFormat = "ddddd";
    // The format names itself, and the nested use adds nothing, so the text comes out empty.
    EXPECT_EQ(FormatDateTime("ddddd", v), "");
}

}  // namespace datetimetext_test
