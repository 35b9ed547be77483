#pragma once
// User-defined formats for dates, times and timestamps, and number and
// Boolean text with a chosen decimal character or chosen words, as used
// where the engine reads or writes text files. A format such as
// "YYYY-MM-DD" or "HH:MM:SS N" is validated once and turned into a layout,
// which then drives reading and writing of many values. Float text with a
// chosen decimal character is DoubleToTextSep (vodtextconv.h).
//
// A layout's Template is the format with each run of one format letter
// replaced by "%" and the upper-case letter ("DD.MM.YY" gives "%D.%M.%Y");
// a "%" separator is doubled ("YYYY%MM%DD" gives "%Y%%%M%%%D"). Parts are
// the runs, upper-cased, in order.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct TVODDateLayout {
    std::array<std::string, 3> Parts;
    std::string Template;
    // The format has a character other than a format letter; without one,
    // fields are read at the fixed width of their parts.
    bool HasSeparators = false;
};

struct TVODTimeLayout {
    std::array<std::string, 5> Parts;
    std::string Template;
    std::string AMText;
    std::string PMText;
    bool HasSeparators = false;
};

// Build a layout, or raise EVODException 1400 "Error in the format string
// <format> (<reason>)". Date letters D, M, Y; time letters H, M (minute), S,
// Z (millisecond) and N (the 12-hour marker), either case.
void ParseDateFormat(std::string_view format, TVODDateLayout& layout);
void ParseTimeFormat(std::string_view format, std::string_view amText, std::string_view pmText,
                     TVODTimeLayout& layout);
// Validate one part (an empty part is missing unless optional).
void CheckDateFormatPart(std::string_view format, std::string_view part, bool optional);
void CheckTimeFormatPart(std::string_view format, std::string_view part, bool optional);
[[noreturn]] void RaiseFormatError(std::string_view format, std::string_view reason);

// False when the text does not fit the layout or holds no valid value.
// A two-digit year falls in the hundred years that start 50 years before
// the current year. Text after the last part is ignored.
bool TryFormattedTextToDate(std::string_view text, const TVODDateLayout& layout, int32_t& date);
bool TryFormattedTextToTime(std::string_view text, const TVODTimeLayout& layout, int32_t& time);
// The date before the first blank, the time after it.
bool TryFormattedTextToTimestamp(std::string_view text, const TVODDateLayout& dateLayout,
                                 const TVODTimeLayout& timeLayout, int64_t& timestamp);

// Two-letter parts are zero-padded, one-letter parts not; YYYY is padded
// to 4 digits and YY is the last two; ZZZ is padded to 3. With an N part
// the hour is shown on a 12-hour clock.
std::string FormatDateByLayout(int32_t date, const TVODDateLayout& layout);
std::string FormatTimeByLayout(int32_t time, const TVODTimeLayout& layout);
// The date, one blank, the time.
std::string FormatTimestampByLayout(int64_t timestamp, const TVODDateLayout& dateLayout,
                                    const TVODTimeLayout& timeLayout);

// Numbers with decimalChar as the decimal separator, whatever the locale.
// A failure answers false and 0.
bool TryTextToDoubleSep(std::string_view text, char decimalChar, double& value);
bool TryTextToDecimalSep(std::string_view text, char decimalChar, int64_t& value);
std::string DecimalToTextSep(char decimalChar, int64_t value);

// True with value true for trueText, with value false for falseText (either
// compared without case), else false.
bool TryTextToBooleanWords(std::string_view text, std::string_view trueText,
                           std::string_view falseText, bool& value);
