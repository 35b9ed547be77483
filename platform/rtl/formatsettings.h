#pragma once
// The user's number, date and time conventions, read by the
// locale-dependent text routines (FloatToStr, Format, StrToDate,
// FormatDateTime, ...) instead of the C locale. The global FormatSettings
// starts from the user's locale (the environment's LC_* settings), falling
// back to day-first "dd/mm/yyyy", "hh:nn:ss", "/", ":" and "." where the
// locale is C or POSIX. Texts are Windows-1252.

#include <array>
#include <string>

struct TFormatSettings {
    char DecimalSeparator = '.';
    // 0 when numbers are written without grouping.
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    // Date and time patterns in FormatDateTime's language; "/" and ":"
    // stand for the separators above.
    std::string ShortDateFormat = "dd/mm/yyyy";
    std::string LongDateFormat = "dd mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    // Sunday first.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // A two-digit year is placed in the hundred years that start this many
    // years before the current year; 0 places it in the current century.
    int TwoDigitYearCenturyWindow = 50;

    // The fixed settings above, whatever the locale.
    static TFormatSettings Invariant() { return TFormatSettings(); }
    // The settings of a locale name as setlocale takes it ("" for the
    // user's environment); the invariant ones for C, POSIX or an unknown
    // locale.
    static TFormatSettings FromLocale(const char* localeName);
};

// The settings every routine without an explicit TFormatSettings reads.
extern TFormatSettings FormatSettings;
