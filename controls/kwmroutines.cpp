/*
 * Splits delimited text, counts characters, and turns short typed entries or out-of-range date
 * parts into dates within years 1 to 9999. ParseDateEntry works out relative entries itself and
 * sends plain digits through CompleteDateDigits, which inserts separators, and on to TryStrToDate.
 * InCalendar guards the date arithmetic both there and in NormalizeDateParts. The functions keep
 * no state of their own, but date entry depends on the separator in FormatSettings and on the
 * current date.
 */
#include "controls/kwmroutines.h"

#include "controls/kwmroutines_p.h"

#include <charconv>
#include <cmath>

#include "platform/rtl/datetimetext.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/textcase.h"

// Skips n - 1 delimiters, then copies up to the next one or the end. In "a;b;;d" field 3 starts at
// index 4, where the next delimiter also stands, so it is empty; field 4 is "d".
std::string ExtractDelimitedField(std::string_view text, char delimiter, int32_t n) {
    if (n < 1)
        n = 1;
    size_t start = 0;
    for (int32_t field = 1; field < n; ++field) {
        const size_t next = text.find(delimiter, start);
        if (next == std::string_view::npos)
            return {};
        start = next + 1;
    }
    const size_t end = text.find(delimiter, start);
    return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

int32_t CountCharInText(std::string_view text, char ch) {
    int32_t count = 0;
    for (char c : text)
        if (c == ch)
            ++count;
    return count;
}

int32_t DaysInMonthOf(int32_t year, int32_t month) {
    switch (month) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12:
            return 31;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return IsLeapYear(year) ? 29 : 28;
        default:
            return 28;
    }
}

bool NormalizeDateParts(int32_t& year, int32_t& month, int32_t& day, bool skipWeekends) {
    // Months first, so that days then carry by the length of the months
    // they actually pass (31 January + 1 month = 3 March in a common year).
    int64_t y = static_cast<int64_t>(year) + FloorDiv(static_cast<int64_t>(month) - 1, 12);
    // FloorDiv rounds down, so month 0 or less borrows from the year: month 0 gives -1, hence
    // December of the year before, and month 14 gives 1, hence February of the next. The 64-bit
    // arithmetic keeps extreme inputs from overflowing.
    const int64_t m =
        static_cast<int64_t>(month) - 1 - 12 * FloorDiv(static_cast<int64_t>(month) - 1, 12) + 1;
    if (y < 1 || y > 9999)
        return false;
    TDateTime first = 0;
    if (!TryEncodeDate(static_cast<int>(y), static_cast<int>(m), 1, first))
        return false;
    // Day 1 adds nothing, day 0 gives the last day of the previous month, and larger days run on
    // into later months.
    double result = first + (static_cast<double>(day) - 1);
    if (!InCalendar(result))
        return false;
    if (skipWeekends) {
        // DayOfWeek counts from 1 for Sunday to 7 for Saturday.
        const int dow = DayOfWeek(result);
        if (dow == 7)
            result += 2;
        else if (dow == 1)
            result += 1;
        if (!InCalendar(result))
            return false;
    }
    uint16_t yy, mm, dd;
    DecodeDate(result, yy, mm, dd);
    year = yy;
    month = mm;
    day = dd;
    return true;
}

// Nine digits at most, so the number fits and ParseDateEntry can multiply it by 7 without
// overflow. The digit loop also rejects a minus sign, which from_chars would accept.
bool ParseCountDigits(std::string_view digits, int64_t& number) {
    if (digits.empty() || digits.size() > 9)
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return ec == std::errc() && ptr == digits.data() + digits.size();
}

std::string CompleteDateDigits(std::string_view text, bool shortEntry) {
    const char sep = FormatSettings.DateSeparator;
    std::string s(text);
    // Puts a separator before character k (counting from 1).
    auto insertAt = [&](size_t k) {
        if (k >= 1 && k - 1 <= s.size())
            s.insert(k - 1, 1, sep);
    };
    auto dayMonthSplit = [&] {
        // A second digit "1" followed by "0".."2" reads as a one-digit day
        // and a month 10..12; otherwise as a two-digit day.
        if (s.size() > 2 && s[1] == '1' && s[2] >= '0' && s[2] <= '2')
            insertAt(2);
        else
            insertAt(3);
    };
    const int32_t separators = CountCharInText(s, sep);
    const size_t length = s.size();
    if (separators >= 2)
        return s;
    if (separators == 1) {
        // p counts from 1 and tail is the number of characters after the separator. A tail of 2 or
        // 4 is taken as the year, so the day and month before it are split: with "/" as separator,
        // "253/2024" becomes "25/3/2024" and "112/2024" becomes "1/12/2024".
        const size_t p = s.find(sep) + 1;
        const size_t tail = length - p;
        if (tail == 2 || tail == 4) {
            if (p == 3)
                insertAt(2);
            else if (p == 4)
                dayMonthSplit();
            else if (p == 5)
                insertAt(3);
        } else if (p < 4 && tail == 3) {
            // The day stands alone and the tail is a one-digit month with a two-digit year:
            // "25/324" becomes "25/3/24".
            insertAt(length - 1);
        } else if (p < 4 && (tail == 5 || tail == 6)) {
            // Here the last four digits are the year: "25/32024" becomes "25/3/2024".
            insertAt(length - 3);
        }
        return s;
    }
    uint16_t year, month, day;
    DecodeDate(Date(), year, month, day);
    switch (length) {
        case 2:
            if (!shortEntry)
                s += std::string(1, sep) + std::to_string(month) + sep + std::to_string(year);
            break;
        case 4:
            if (shortEntry) {
                // The right-hand separator goes in first, so the left position still counts
                // original digits: "1524" becomes "15/24", then "1/5/24". The long form reads
                // "1503" as day and month and adds this year.
                insertAt(3);
                insertAt(2);
            } else {
                insertAt(3);
                s += std::string(1, sep) + std::to_string(year);
            }
            break;
        case 5:
        case 7:
            // Cuts off the year first, leaving three digits for dayMonthSplit: "15324" becomes
            // "153/24", then "15/3/24".
            insertAt(4);
            dayMonthSplit();
            break;
        case 6:
            // In a two-digit day, month and year these two digits would be the month, which cannot
            // be 19 or 20, so they must begin a four-digit year: "152024" becomes "1/5/2024", but
            // "150324" becomes "15/03/24".
            if (s.compare(2, 2, "19") == 0 || s.compare(2, 2, "20") == 0) {
                insertAt(3);
                insertAt(2);
            } else {
                insertAt(5);
                insertAt(3);
            }
            break;
        case 8:
            insertAt(5);
            insertAt(3);
            break;
        default:
            break;
    }
    return s;
}

bool OnlyDigitsAnd(std::string_view text, char a, char b) {
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != a && c != b)
            return false;
    return true;
}

// The upper bound is the midnight after the last day, exclusive, so any time on 31 December 9999
// still counts.
bool InCalendar(TDateTime value) {
    TDateTime lowest = 0, highest = 0;
    TryEncodeDate(1, 1, 1, lowest);
    TryEncodeDate(9999, 12, 31, highest);
    return value >= lowest && value < highest + 1;
}

bool ParseDateEntry(std::string_view text, TDateTime& value, std::string& errorText) {
    errorText.clear();
    // Must come before the length test, which turns away single characters.
    if (text == "0") {
        value = Now();
        return true;
    }
    const char sep = FormatSettings.DateSeparator;
    if (text.size() < 2)
        return false;
    const bool relative = text[0] == '+' || text[0] == '-';
    if (!relative && !OnlyDigitsAnd(text, sep, sep))
        return false;
    if (relative) {
        if (text[1] < '0' || text[1] > '9') {
            errorText = "+ or - ERROR";
            return false;
        }
        const std::string rest = LowerCase(text.substr(1));
        char unit = 'd';
        size_t at = std::string::npos;
        // Without a unit letter, at stays npos, the whole rest is read as the number and the unit
        // remains days.
        for (char candidate : {'d', 'w', 'm', 'y'}) {
            at = rest.find(candidate);
            if (at != std::string::npos) {
                unit = candidate;
                break;
            }
        }
        int64_t count = 0;
        if (!ParseCountDigits(std::string_view(rest).substr(0, at), count)) {
            errorText = "+ or - ERROR (i)";
            return false;
        }
        if (text[0] == '-')
            count = -count;
        if (unit == 'd' || unit == 'w') {
            const double moved = value + static_cast<double>(unit == 'w' ? count * 7 : count);
            if (!InCalendar(moved)) {
                errorText = "+ or - ERROR (i)";
                return false;
            }
            value = moved;
            return true;
        }
        // Months and years move the decoded part alone, without carrying:
        // a month or day that then does not exist fails.
        uint16_t y, m, d;
        if (!InCalendar(value)) {
            errorText = "+ or - ERROR (i)";
            return false;
        }
        DecodeDate(value, y, m, d);
        // Widened so that adding a nine-digit count cannot overflow before the range test. "+2m"
        // in November gives month 13 and fails.
        int64_t year = y, month = m;
        (unit == 'm' ? month : year) += count;
        TDateTime encoded = 0;
        if (year < 1 || year > 9999 || month < 1 || month > 12 ||
            !TryEncodeDate(static_cast<int>(year), static_cast<int>(month), d, encoded)) {
            errorText = "+ or - ERROR (i)";
            return false;
        }
        value = encoded;
        return true;
    }
    TDateTime parsed = 0;
    if (!TryStrToDate(CompleteDateDigits(text, true), parsed)) {
        // Unlike a failed relative entry, which leaves value alone, this failure sets it to the
        // current time.
        value = Now();
        errorText = "ERROR";
        return false;
    }
    value = parsed;
    return true;
}
