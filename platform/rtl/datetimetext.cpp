/*
 * Writes date-times through format patterns and reads them back from text. For writing,
 * FormatDateTime decodes the value once with Parts, and Append walks the pattern, calling itself
 * for patterns that stand for another format. For reading, a Scanner moves a cursor over the text;
 * ScanWholeText reads a single date or time with it, and TryStrToDateTime a date, a time or both.
 * The raising functions wrap the Try forms through ReadOrRaise, and overloads without settings
 * pass on the global FormatSettings.
 */
#include "platform/rtl/datetimetext.h"

#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/textcase.h"

namespace {

// ---- Writing ------------------------------------------------------------

struct DateTimeParts {
    // Decoded once per FormatDateTime call and handed down to nested formats, so that they all
    // show the same rounded instant.
    uint16_t Year, Month, Day, Hour, Minute, Second, MSec;
    int DayOfWeek;  // 1 = Sunday
    bool Midnight;
};

std::string Padded(int value, int width) {
    std::string digits = std::to_string(value);
    // Pads but does not cut: 5 at width 2 gives "05", while a number already longer than the width
    // stays whole. Callers pass non-negative values, as zeros would land before a minus sign.
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

size_t RunLength(std::string_view format, size_t i) {
    // Setting bit 0x20 folds letter case, so "Mm" is a run of 2. This holds for letters alone,
    // since other characters could be merged by it; Append calls here just for A to Z.
    const char c = static_cast<char>(format[i] | 0x20);
    size_t n = 1;
    while (i + n < format.size() && static_cast<char>(format[i + n] | 0x20) == c)
        ++n;
    return n;
}

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
    // The caller must keep at <= s.size(): the subtraction is unsigned and would wrap round past
    // the end.
    return s.size() - at >= prefix.size() && SameText(s.substr(at, prefix.size()), prefix);
}

// Whether a 12-hour marker follows in the format, outside quoted text.
bool UsesTwelveHourClock(std::string_view format, size_t from) {
    // Scanning starts at the hour itself, so a marker placed before it does not switch the clock.
    // One format string is searched; a nested format is searched separately when Append enters it.
    for (size_t i = from; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '"' || c == '\'') {
            const size_t close = format.find(c, i + 1);
            // An unclosed quote makes the rest of the format literal, so no marker can follow.
            if (close == std::string_view::npos)
                return false;
            i = close;
        } else if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
                   StartsWithNoCase(format, i, "ampm")) {
            return true;
        }
    }
    return false;
}

// The case of the marker follows the case of the pattern's letters.
std::string MarkerInCase(std::string_view pattern, std::string_view marker) {
    std::string out(marker);
    // The first letter decides for the whole marker, and the pattern must not be empty. The caller
    // passes the half that applies: "am/PM" gives "am" in the morning and "PM" in the afternoon.
    const bool lower = pattern[0] >= 'a' && pattern[0] <= 'z';
    return lower ? LowerCase(out) : UpperCase(out);
}

void Append(std::string& out, std::string_view format, const DateTimeParts& p,
            const TFormatSettings& fs, int depth) {
    // Depth 0 is the caller's format, so two levels of nesting are written and a third adds
    // nothing. Without this limit a short date format containing "ddddd" would recurse without
    // end.
    if (depth > 2)
        return;  // nested formats naming each other
    char lastToken = 0;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        // The token is the upper-case form used to choose a case; c keeps the original character
        // for copying.
        char token = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
        if (token >= 'A' && token <= 'Z') {
            // Separators and quoted text leave lastToken alone, so in "hh:mm" the m still follows
            // H and means minutes. The rewritten N is then stored, so in "hh:mm mm" the second
            // group is the month again. A letter in between also breaks the link.
            if (token == 'M' && lastToken == 'H')
                token = 'N';
            lastToken = token;
        }
        const size_t run = (token >= 'A' && token <= 'Z') ? RunLength(format, i) : 1;
        switch (token) {
            case 'Y':
                // One or two letters give the last two digits (2005 as "05"), three or more the
                // full year.
                out += run <= 2 ? Padded(p.Year % 100, 2) : Padded(p.Year, 4);
                i += run;
                break;
            case 'M':
                if (run == 1)
                    out += std::to_string(p.Month);
                else if (run == 2)
                    out += Padded(p.Month, 2);
                else if (run == 3)
                    out += fs.ShortMonthNames[p.Month - 1];
                else
                    out += fs.LongMonthNames[p.Month - 1];
                i += run;
                break;
            case 'D':
                if (run == 1)
                    out += std::to_string(p.Day);
                else if (run == 2)
                    out += Padded(p.Day, 2);
                else if (run == 3)
                    out += fs.ShortDayNames[p.DayOfWeek - 1];
                else if (run == 4)
                    out += fs.LongDayNames[p.DayOfWeek - 1];
                else if (run == 5)
                    Append(out, fs.ShortDateFormat, p, fs, depth + 1);
                else
                    Append(out, fs.LongDateFormat, p, fs, depth + 1);
                i += run;
                break;
            case 'H': {
                int hour = p.Hour;
                if (UsesTwelveHourClock(format, i)) {
                    // Hours 0 and 12 both show as 12, and 13 shows as 1.
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                out += run == 1 ? std::to_string(hour) : Padded(hour, 2);
                i += run;
                break;
            }
            case 'N':
                out += run == 1 ? std::to_string(p.Minute) : Padded(p.Minute, 2);
                i += run;
                break;
            case 'S':
                out += run == 1 ? std::to_string(p.Second) : Padded(p.Second, 2);
                i += run;
                break;
            case 'Z':
                out += run == 1 ? std::to_string(p.MSec) : Padded(p.MSec, 3);
                i += run;
                break;
            case 'T':
                // The nested call starts with its own lastToken, so an hour in the outer format
                // does not turn a month in the inner one into minutes.
                Append(out, run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, depth + 1);
                i += run;
                break;
            case 'C':
                Append(out, fs.ShortDateFormat, p, fs, depth + 1);
                if (!p.Midnight) {
                    out += ' ';
                    Append(out, fs.LongTimeFormat, p, fs, depth + 1);
                }
                // Advances by one character, not by the run: "cc" writes the date-time twice.
                i += 1;
                break;
            case 'A': {
                const bool pm = p.Hour >= 12;
                if (StartsWithNoCase(format, i, "am/pm")) {
                    // Noon counts as pm and midnight as am. The offset picks the matching half of
                    // the pattern, 3 characters on for "pm" in "am/pm" and 2 on for "p" in "a/p".
                    // These two forms write fixed English letters, whereas "ampm" writes the
                    // strings of the settings.
                    out += MarkerInCase(format.substr(i + (pm ? 3 : 0), 2), pm ? "pm" : "am");
                    i += 5;
                } else if (StartsWithNoCase(format, i, "a/p")) {
                    out += MarkerInCase(format.substr(i + (pm ? 2 : 0), 1), pm ? "p" : "a");
                    i += 3;
                } else if (StartsWithNoCase(format, i, "ampm")) {
                    out += pm ? fs.TimePMString : fs.TimeAMString;
                    i += 4;
                } else {
                    // An a that starts no marker is copied as an ordinary character.
                    out += c;
                    i += 1;
                }
                break;
            }
            case '/':
                out += fs.DateSeparator;
                ++i;
                break;
            case ':':
                out += fs.TimeSeparator;
                ++i;
                break;
            case '"':
            case '\'': {
                const size_t close = format.find(c, i + 1);
                // Without a closing quote the literal runs to the end of the format. Either kind
                // of quote can stand inside the other, because the search is for the same
                // character c.
                const size_t end = close == std::string_view::npos ? format.size() : close;
                out.append(format.substr(i + 1, end - i - 1));
                i = close == std::string_view::npos ? format.size() : close + 1;
                break;
            }
            default:
                out += c;
                ++i;
                break;
        }
    }
}

DateTimeParts Parts(TDateTime value) {
    DateTimeParts p{};
    // Raises EConvertError for a value outside the supported years, even if the format holds
    // nothing but literal text.
    DecodeDate(value, p.Year, p.Month, p.Day);
    DecodeTime(value, p.Hour, p.Minute, p.Second, p.MSec);
    p.DayOfWeek = DayOfWeek(value);
    p.Midnight = p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MSec == 0;
    return p;
}

// ---- Reading ------------------------------------------------------------

enum class DateOrder { DMY, MDY, YMD };

DateOrder OrderOf(std::string_view shortDateFormat) {
    // The first d, m or y outside quotes settles the order: "dd/mm/yyyy" gives DMY and
    // "yyyy-mm-dd" gives YMD. A format with none of them, or with an unclosed quote before them,
    // counts as DMY.
    for (size_t i = 0; i < shortDateFormat.size(); ++i) {
        const char c = static_cast<char>(shortDateFormat[i] | 0x20);
        if (shortDateFormat[i] == '"' || shortDateFormat[i] == '\'') {
            const size_t close = shortDateFormat.find(shortDateFormat[i], i + 1);
            if (close == std::string_view::npos)
                break;
            i = close;
        } else if (c == 'd') {
            return DateOrder::DMY;
        } else if (c == 'm') {
            return DateOrder::MDY;
        } else if (c == 'y') {
            return DateOrder::YMD;
        }
    }
    return DateOrder::DMY;
}

// A cursor over a text that it does not own: the text and the settings must outlive the scanner.
// Char and Word leave the cursor in place when they do not match, but a failed Number, Date or
// Time may leave it part-way, so a caller that wants another attempt must reset it with
// SetPosition.
class Scanner {
public:
    Scanner(std::string_view s, const TFormatSettings& fs) : s_(s), fs_(fs) {}

    void SkipBlanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ')
            ++pos_;
    }
    bool AtEnd() const { return pos_ >= s_.size(); }
    size_t Position() const { return pos_; }
    void SetPosition(size_t pos) { pos_ = pos; }

    bool Char(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // A run of at most 9 digits; `length` receives its length.
    bool Number(int& value, int& length) {
        length = 0;
        value = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            // Nine digits (at most 999999999) fit an int; a tenth makes the read fail instead of
            // overflowing. The length counts leading zeros, which lets Date tell "0020" from "20".
            if (length == 9)
                return false;
            value = value * 10 + (s_[pos_++] - '0');
            ++length;
        }
        return length > 0;
    }

    bool Word(std::string_view word) {
        // An empty word must not match: an empty AM string in the settings would otherwise match
        // everywhere and make each time a morning one.
        if (word.empty() || !StartsWithNoCase(s_, pos_, word))
            return false;
        pos_ += word.size();
        return true;
    }

    bool Date(TDateTime& value) {
        SkipBlanks();
        int n[3] = {0, 0, 0};
        int len[3] = {0, 0, 0};
        int count = 0;
        if (!Number(n[0], len[0]))
            return false;
        count = 1;
        while (count < 3 && Char(fs_.DateSeparator)) {
            // A separator promises another number, so "1/2/" fails.
            if (!Number(n[count], len[count]))
                return false;
            ++count;
        }
        if (count < 2)
            return false;
        DateOrder order = OrderOf(fs_.ShortDateFormat);
        int year = 0, month = 0, day = 0, yearLength = 0;
        if (count == 3) {
            // More than two digits in front can be no day or month, so "2020/3/1" is read year
            // first whatever the settings say.
            if (len[0] > 2)
                order = DateOrder::YMD;
            switch (order) {
                case DateOrder::DMY:
                    day = n[0], month = n[1], year = n[2], yearLength = len[2];
                    break;
                case DateOrder::MDY:
                    month = n[0], day = n[1], year = n[2], yearLength = len[2];
                    break;
                case DateOrder::YMD:
                    year = n[0], month = n[1], day = n[2], yearLength = len[0];
                    break;
            }
        } else {
            // With two numbers the year is absent, so YMD falls in with MDY: month, then day.
            if (order == DateOrder::DMY) {
                day = n[0], month = n[1];
            } else {
                month = n[0], day = n[1];
            }
            uint16_t y, m, d;
            // The qualified ::Date is the function giving today; plain Date would name this
            // member.
            DecodeDate(::Date(), y, m, d);
            year = y;
            // Marks the year as complete, so the two-digit placement below is skipped.
            yearLength = 4;
        }
        if (yearLength <= 2)
            year = PlaceTwoDigitYear(year);
        return TryEncodeDate(year, month, day, value);
    }

    bool Time(TDateTime& value) {
        SkipBlanks();
        int hour = 0, minute = 0, second = 0, msec = 0, length = 0;
        if (!Number(hour, length))
            return false;
        bool separated = false;
        if (Char(fs_.TimeSeparator)) {
            separated = true;
            if (!Number(minute, length))
                return false;
            if (Char(fs_.TimeSeparator)) {
                if (!Number(second, length))
                    return false;
                // A dot is accepted before the milliseconds whatever the decimal separator is; the
                // settings' own separator is tried as a second choice.
                if (Char('.') || (fs_.DecimalSeparator != '.' && Char(fs_.DecimalSeparator))) {
                    if (!Number(msec, length) || length > 3)
                        return false;
                    // Scales short fractions to milliseconds: ".25" has length 2, so 25 becomes
                    // 250, and ".5" becomes 500. More than three digits were refused above.
                    while (length++ < 3)
                        msec *= 10;
                }
            }
        }
        SkipBlanks();
        int marker = 0;  // 1 am, 2 pm
        // The strings of the settings are tried first, then the English markers, so "2 PM" can be
        // read under other settings too.
        if (Word(fs_.TimeAMString) || Word("AM"))
            marker = 1;
        else if (Word(fs_.TimePMString) || Word("PM"))
            marker = 2;
        // A bare number is not a time: "14" fails, while "14:30" and "2 PM" pass.
        if (!separated && marker == 0)
            return false;
        if (marker != 0) {
            // With a marker the hour must be 1 to 12, so "14:30 PM" fails. Then 12 am becomes 0,
            // 12 pm stays 12 and 2 pm becomes 14. Hours without a marker are checked by
            // TryEncodeTime.
            if (hour < 1 || hour > 12)
                return false;
            if (marker == 1 && hour == 12)
                hour = 0;
            if (marker == 2 && hour != 12)
                hour += 12;
        }
        return TryEncodeTime(hour, minute, second, msec, value);
    }

private:
    int PlaceTwoDigitYear(int year) const {
        uint16_t currentYear, m, d;
        DecodeDate(::Date(), currentYear, m, d);
        const int window = fs_.TwoDigitYearCenturyWindow;
        // The year lands in the hundred years beginning at start. In 2024 with a window of 50,
        // start is 1974: 80 becomes 1980, while 30 becomes 1930, which is too early, and so 2030.
        // With a window of 0 the century of the current year is used as it is.
        const int start = currentYear - window;
        year += start / 100 * 100;
        if (window > 0 && year < start)
            year += 100;
        return year;
    }

    std::string_view s_;
    const TFormatSettings& fs_;
    size_t pos_ = 0;
};

// Reads one part (a date or a time) that must fill the whole text, blanks
// after it aside; value is set only on success.
bool ScanWholeText(std::string_view s, const TFormatSettings& fs,
                   bool (Scanner::*readPart)(TDateTime&), TDateTime& value) {
    Scanner scan(s, fs);
    TDateTime result = 0;
    if (!(scan.*readPart)(result))
        return false;
    scan.SkipBlanks();
    // Leftover characters refuse the whole text, so "14:30x" is no time even though its beginning
    // reads well.
    if (!scan.AtEnd())
        return false;
    value = result;
    return true;
}

// Read is a callable and not a function name because the Try functions are overloaded and the type
// could not be deduced from the name; the callers' lambdas choose the overload that takes
// settings. The message quotes the text, as in "'31/02/2020' is not a valid date".
template <typename Read>
TDateTime ReadOrRaise(std::string_view s, const TFormatSettings& fs, Read read, const char* what) {
    TDateTime value = 0;
    if (!read(s, value, fs))
        throw EConvertError("'" + std::string(s) + "' is not a valid " + what);
    return value;
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
    return FormatDateTime(format, value, FormatSettings);
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
    std::string out;
    const DateTimeParts parts = Parts(value);
    // An empty format acts as "c": short date, then the long time unless it is midnight.
    if (format.empty())
        Append(out, "c", parts, fs, 0);
    else
        Append(out, format, parts, fs, 0);
    return out;
}

std::string DateToStr(TDateTime value) {
    return DateToStr(value, FormatSettings);
}
std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
    // Five letters select the short date format, which Append expands one level down; "tt" in
    // TimeToStr does the same for the long time format.
    return FormatDateTime("ddddd", value, fs);
}
std::string TimeToStr(TDateTime value) {
    return TimeToStr(value, FormatSettings);
}
std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime("tt", value, fs);
}
std::string DateTimeToStr(TDateTime value) {
    return DateTimeToStr(value, FormatSettings);
}
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime("c", value, fs);
}

bool TryStrToDate(std::string_view s, TDateTime& value) {
    return TryStrToDate(s, value, FormatSettings);
}

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
    return ScanWholeText(s, fs, &Scanner::Date, value);
}

TDateTime StrToDate(std::string_view s) {
    return StrToDate(s, FormatSettings);
}
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
    return ReadOrRaise(
        s, fs, [](auto t, auto& v, auto& f) { return TryStrToDate(t, v, f); }, "date");
}

bool TryStrToTime(std::string_view s, TDateTime& value) {
    return TryStrToTime(s, value, FormatSettings);
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
    return ScanWholeText(s, fs, &Scanner::Time, value);
}

TDateTime StrToTime(std::string_view s) {
    return StrToTime(s, FormatSettings);
}
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
    return ReadOrRaise(
        s, fs, [](auto t, auto& v, auto& f) { return TryStrToTime(t, v, f); }, "time");
}

bool TryStrToDateTime(std::string_view s, TDateTime& value) {
    return TryStrToDateTime(s, value, FormatSettings);
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
    Scanner scan(s, fs);
    TDateTime date = 0;
    TDateTime time = 0;
    if (scan.Date(date)) {
        scan.SkipBlanks();
        // After a date the rest must be a time: "01/02/2020 14:30" passes, "01/02/2020 x" fails.
        if (!scan.AtEnd() && !scan.Time(time))
            return false;
    } else {
        // The failed date read has moved the cursor: for "14:30" it took 14 before finding no date
        // separator. The time must be read from the start again, and date is still 0.
        scan.SetPosition(0);
        if (!scan.Time(time))
            return false;
    }
    scan.SkipBlanks();
    if (!scan.AtEnd())
        return false;
    // Plain addition would be wrong for dates before day 0, where the time has to be subtracted.
    // The result is stored after all checks, so a refused text leaves value unchanged.
    value = ComposeDateTime(date, time);
    return true;
}

TDateTime StrToDateTime(std::string_view s) {
    return StrToDateTime(s, FormatSettings);
}
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
    return ReadOrRaise(
        s, fs, [](auto t, auto& v, auto& f) { return TryStrToDateTime(t, v, f); }, "date and time");
}
