/*
 * Turns a user's date or time format into a layout, reads and writes values through that layout,
 * and converts numbers and Boolean words with characters or words the caller picks. The two format
 * parsers split the text with ParseRuns, check the pieces and raise on a bad one. Readers and
 * writers then walk Template from left to right and take the next entry of Parts at each
 * placeholder, so both must come from the same parse and keep its order. Unfit text makes a reader
 * answer false, while a bad format throws.
 */
#include "engine/foundation/vodformat.h"

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "platform/rtl/numbertext.h"

namespace {

// Splits a format into runs of one format letter and the separators
// between them; raises when there are more than maxParts runs.
template <size_t N>
void ParseRuns(std::string_view format, const TVODCharSet& letters, const char* tooMany,
               std::array<std::string, N>& parts, std::string& templ, bool& hasSeparators) {
    parts = {};
    templ.clear();
    hasSeparators = false;
    size_t count = 0;
    std::string run;
    // Ends the current run, if there is one: "yyyy" is stored as part "YYYY" and adds "%Y" to the
    // template. The count is tested before the store, so one run too many raises instead of
    // writing past the array.
    auto closeRun = [&] {
        if (run.empty())
            return;
        if (count == N)
            RaiseFormatError(format, tooMany);
        parts[count++] = TextToUpperANSI(run);
        templ += '%';
        templ += CharToUpperANSI(run[0]);
        run.clear();
    };
    for (char c : format) {
        if (letters.Contains(c)) {
            // A change of letter ends a run even with nothing in between, so "YYYYMMDD" gives
            // three parts and leaves hasSeparators false.
            if (!run.empty() && run.back() != c)
                closeRun();
            run += c;
        } else {
            // The run must be closed before the separator is added, or its placeholder would land
            // behind the separator in the template.
            closeRun();
            // A '%' separator is doubled, which keeps it apart from the
            // placeholders.
            if (c == '%')
                templ += '%';
            templ += c;
            hasSeparators = true;
        }
    }
    // A format that ends in a letter still has its last run open here.
    closeRun();
}

// True at a doubled '%' of the template (a '%' separator of the format),
// and steps i onto its second character.
bool IsLiteralPercent(const std::string& templ, size_t& i) {
    // Must be called with i on a '%'. In "%Y%%%M" the '%' at index 2 is followed by another, so i
    // moves to 3 and the caller's loop goes on at the placeholder at 4. The '%' at index 0 is
    // followed by 'Y', so i stays.
    if (i + 1 < templ.size() && templ[i + 1] == '%') {
        ++i;
        return true;
    }
    return false;
}

// Each of the letters appears in exactly one part.
template <size_t N>
bool HasEachLetterOnce(const std::array<std::string, N>& parts, std::string_view letters) {
    for (char letter : letters) {
        int found = 0;
        for (const std::string& part : parts) {
            // Entries past the last run are empty and have no first letter to compare.
            if (!part.empty() && part[0] == letter)
                ++found;
        }
        if (found != 1)
            return false;
    }
    return true;
}

// Reads the next run of digits for a part: at most the part's length
// without separators; at most 9 digits in any case.
bool ReadNumber(std::string_view text, size_t& at, size_t maxDigits, int32_t& value) {
    size_t start = at;
    // With fixed widths the limit is what separates the fields: "20240131" under "YYYYMMDD" is cut
    // after 4, 2 and 2 digits. Fewer digits than the limit are accepted too.
    while (at < text.size() && at - start < maxDigits && text[at] >= '0' && text[at] <= '9')
        ++at;
    // Nine digits reach at most 999999999, which fits int32_t, so the sum below cannot overflow.
    if (at == start || at - start > 9)
        return false;
    value = 0;
    for (size_t i = start; i < at; ++i)
        value = value * 10 + (text[i] - '0');
    return true;
}

// The width is a minimum: 7 at width 2 gives "07", and 123 at width 2 stays "123". Meant for
// values from zero up, as the zeros would go in front of a minus sign.
std::string Padded(int64_t value, size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

// If the current year is 2024, the window starts at 1974. Then 74 gives 1900 + 74 = 1974, which
// stays, while 73 gives 1973, which lies before the window and becomes 2073. The same text can
// therefore read differently in another year.
int32_t WindowedYear(int32_t twoDigits) {
    int32_t windowStart = GetCurrentYearNumber() - 50;
    int32_t year = windowStart / 100 * 100 + twoDigits;
    return year < windowStart ? year + 100 : year;
}

// Only the decimal character differs from the invariant settings, so the user's locale has no say
// in the result.
TFormatSettings WithDecimal(char decimalChar) {
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DecimalSeparator = decimalChar;
    return fs;
}

}  // namespace

void RaiseFormatError(std::string_view format, std::string_view reason) {
    throw EVODException(voderr::FormatString,
                        ComposeMessage(voderr::FormatStringMsg, {format, reason}));
}

// Expects a part as ParseRuns leaves it, one letter repeated in upper case: the first character
// selects the rule and the size is the width to check. Whatever is not D or M is held to the year
// rule.
void CheckDateFormatPart(std::string_view format, std::string_view part, bool optional) {
    if (part.empty()) {
        if (!optional)
            RaiseFormatError(format, "Missing year (y), month (m), or day (d) component");
        return;
    }
    size_t n = part.size();
    switch (part[0]) {
        case 'D':
            if (n > 2)
                RaiseFormatError(format, "Invalid day (d) component");
            break;
        case 'M':
            if (n > 2)
                RaiseFormatError(format, "Invalid month (m) component");
            break;
        default:
            if (n < 2 || n > 4)
                RaiseFormatError(format, "Invalid year (y) component");
            break;
    }
}

// Works like the date check, but M is the minute here. Z may have one or three letters and not
// two, and the default case holds the 12-hour marker to a single letter.
void CheckTimeFormatPart(std::string_view format, std::string_view part, bool optional) {
    if (part.empty()) {
        if (!optional)
            RaiseFormatError(format, "Missing hour (h) or minute (m) component");
        return;
    }
    size_t n = part.size();
    switch (part[0]) {
        case 'H':
            if (n > 2)
                RaiseFormatError(format, "Invalid hour (h) component");
            break;
        case 'M':
            if (n > 2)
                RaiseFormatError(format, "Invalid minute (m) component");
            break;
        case 'S':
            if (n > 2)
                RaiseFormatError(format, "Invalid second (s) component");
            break;
        case 'Z':
            if (n != 1 && n != 3)
                RaiseFormatError(format, "Invalid millisecond (z) component");
            break;
        default:
            if (n != 1)
                RaiseFormatError(format, "Invalid 12-hour (a) component");
            break;
    }
}

void ParseDateFormat(std::string_view format, TVODDateLayout& layout) {
    // Filled as a local and moved out at the end, so the caller's layout is unchanged when the
    // format raises.
    TVODDateLayout result;
    ParseRuns(format, DateFormatChars, "Too many date components", result.Parts, result.Template,
              result.HasSeparators);
    for (const std::string& part : result.Parts)
        CheckDateFormatPart(format, part, false);
    // A letter given twice leaves another one missing.
    if (!HasEachLetterOnce(result.Parts, "DMY"))
        RaiseFormatError(format, "Missing year (y), month (m), or day (d) component");
    layout = std::move(result);
}

void ParseTimeFormat(std::string_view format, std::string_view amText, std::string_view pmText,
                     TVODTimeLayout& layout) {
    TVODTimeLayout result;
    ParseRuns(format, TimeFormatChars, "Too many time components", result.Parts, result.Template,
              result.HasSeparators);
    // ParseRuns fills the entries from the front, so this only demands two runs, whatever their
    // letters. "SS:ZZZ" passes here and is refused by the hour and minute test below.
    for (size_t k = 0; k < result.Parts.size(); ++k)
        CheckTimeFormatPart(format, result.Parts[k], k >= 2);
    if (!HasEachLetterOnce(result.Parts, "HM"))
        RaiseFormatError(format, "Missing hour (h) or minute (m) component");
    // Catches a repeated optional letter, as in "HH:MM:SS:SS". Each part also meets itself in the
    // inner loop, so a count of 1 is the normal case.
    for (const std::string& part : result.Parts) {
        int count = 0;
        for (const std::string& other : result.Parts) {
            if (!part.empty() && !other.empty() && other[0] == part[0])
                ++count;
        }
        if (count > 1)
            RaiseFormatError(format, "Too many time components");
    }
    result.AMText = std::string(amText);
    result.PMText = std::string(pmText);
    layout = std::move(result);
}

bool TryFormattedTextToDate(std::string_view text, const TVODDateLayout& layout, int32_t& date) {
    date = 0;
    TVODDateParts p;
    size_t t = 0, part = 0;
    const std::string& templ = layout.Template;
    // The walk also stops when the text runs out. Parts not reached keep their initial values, and
    // EncodeDateValue decides whether the result is a date.
    for (size_t i = 0; i < templ.size() && t < text.size(); ++i) {
        if (templ[i] != '%' || IsLiteralPercent(templ, i)) {
            if (text[t++] != templ[i])
                return false;
            continue;
        }
        ++i;
        if (i >= templ.size() || part >= layout.Parts.size())
            return false;
        const std::string& name = layout.Parts[part++];
        int32_t value;
        // With separators the digits need not match the written width: "5.1.2024" fits
        // "DD.MM.YYYY".
        if (!ReadNumber(text, t, layout.HasSeparators ? 9 : name.size(), value))
            return false;
        switch (templ[i]) {
            case 'Y':
                if (name == "YYYY")
                    p.Year = value;
                if (name == "YY")
                    p.Year = value < 100 ? WindowedYear(value) : value;
                break;
            case 'M':
                p.Month = value;
                break;
            default:
                p.Day = value;
                break;
        }
    }
    return EncodeDateValue(p, false, date);
}

bool TryFormattedTextToTime(std::string_view text, const TVODTimeLayout& layout, int32_t& time) {
    time = 0;
    TVODTimeParts p;
    int marker = 0;  // 1 AM, 2 PM
    size_t t = 0, part = 0;
    const std::string& templ = layout.Template;
    // As with dates, text that ends early leaves the later parts at their initial values. "11:30"
    // under "HH:MM N" thus never reaches the marker, and its hour is taken as written.
    for (size_t i = 0; i < templ.size() && t < text.size(); ++i) {
        if (templ[i] != '%' || IsLiteralPercent(templ, i)) {
            if (text[t++] != templ[i])
                return false;
            continue;
        }
        ++i;
        if (i >= templ.size() || part >= layout.Parts.size())
            return false;
        const std::string& name = layout.Parts[part++];
        if (templ[i] == 'N') {
            size_t start = t;
            while (t < text.size() && AmPmChars.Contains(text[t]))
                ++t;
            std::string_view word = text.substr(start, t - start);
            // The empty word is refused first, or it would match a layout whose AM or PM text is
            // empty.
            if (!word.empty() && TextEqualCI(word, layout.AMText)) {
                marker = 1;
            } else if (!word.empty() && TextEqualCI(word, layout.PMText)) {
                marker = 2;
            } else {
                return false;
            }
            continue;
        }
        int32_t value;
        if (!ReadNumber(text, t, layout.HasSeparators ? 9 : name.size(), value))
            return false;
        switch (templ[i]) {
            case 'H':
                p.Hour = value;
                break;
            case 'M':
                p.Minute = value;
                break;
            case 'S':
                p.Second = value;
                break;
            default:
                // The digits are a count of milliseconds and not a decimal fraction: "5" means 5,
                // not 500.
                p.MSecond = value;
                break;
        }
    }
    // Applied after the walk because the marker may stand before the hour in the format. 12 AM
    // becomes 0, 12 PM stays 12, and 1 PM becomes 13.
    if (marker == 1 && p.Hour == 12)
        p.Hour = 0;
    if (marker == 2 && p.Hour < 12)
        p.Hour += 12;
    return EncodeTimeValue(p, time);
}

bool TryFormattedTextToTimestamp(std::string_view text, const TVODDateLayout& dateLayout,
                                 const TVODTimeLayout& timeLayout, int64_t& timestamp) {
    timestamp = 0;
    // Only the first blank splits, so the time may hold more of them, as in "2024-01-31 01:30 PM".
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return false;
    // Kept in locals so that timestamp stays 0 when either half fails.
    int32_t date, time;
    if (!TryFormattedTextToDate(text.substr(0, blank), dateLayout, date) ||
        !TryFormattedTextToTime(text.substr(blank + 1), timeLayout, time))
        return false;
    timestamp = date * kMSecsPerDay + time;
    return true;
}

std::string FormatDateByLayout(int32_t date, const TVODDateLayout& layout) {
    TVODDateParts p;
    DecodeDateValue(date, p);
    std::string out;
    size_t part = 0;
    const std::string& templ = layout.Template;
    for (size_t i = 0; i < templ.size(); ++i) {
        // A doubled '%' comes out as one, because IsLiteralPercent has already moved i to the
        // second. The last two tests copy a '%' that has no letter or no part left, which keeps
        // the reads below within bounds.
        if (templ[i] != '%' || IsLiteralPercent(templ, i) || i + 1 >= templ.size() ||
            part >= layout.Parts.size()) {
            out += templ[i];
            continue;
        }
        const std::string& name = layout.Parts[part++];
        switch (templ[++i]) {
            case 'Y': {
                std::string year = Padded(p.Year, 4);
                // Padding to four digits first means there are always two to cut: 2024 gives "24"
                // and the year 5 gives "05".
                out += name == "YY" ? year.substr(year.size() - 2) : year;
                break;
            }
            case 'M':
                out += Padded(p.Month, name.size());
                break;
            default:
                out += Padded(p.Day, name.size());
                break;
        }
    }
    return out;
}

std::string FormatTimeByLayout(int32_t time, const TVODTimeLayout& layout) {
    TVODTimeParts p;
    DecodeTimeValue(time, p);
    bool twelveHour = false;
    for (const std::string& part : layout.Parts)
        twelveHour = twelveHour || part == "N";
    // Must be chosen before the hour is changed below, since 13 turns into 1 and would then look
    // like morning.
    const std::string& marker = p.Hour >= 12 ? layout.PMText : layout.AMText;
    if (twelveHour) {
        // Hour 13 shows as 1, 12 stays 12, and 0 shows as 12.
        if (p.Hour > 12)
            p.Hour -= 12;
        if (p.Hour == 0)
            p.Hour = 12;
    }
    std::string out;
    size_t part = 0;
    const std::string& templ = layout.Template;
    for (size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] != '%' || IsLiteralPercent(templ, i) || i + 1 >= templ.size() ||
            part >= layout.Parts.size()) {
            out += templ[i];
            continue;
        }
        const std::string& name = layout.Parts[part++];
        switch (templ[++i]) {
            case 'H':
                out += Padded(p.Hour, name.size());
                break;
            case 'M':
                out += Padded(p.Minute, name.size());
                break;
            case 'S':
                out += Padded(p.Second, name.size());
                break;
            case 'Z':
                out += Padded(p.MSecond, name.size());
                break;
            default:
                out += marker;
                break;
        }
    }
    return out;
}

std::string FormatTimestampByLayout(int64_t timestamp, const TVODDateLayout& dateLayout,
                                    const TVODTimeLayout& timeLayout) {
    return FormatDateByLayout(TimestampToDate(timestamp), dateLayout) + " " +
           FormatTimeByLayout(TimestampToTime(timestamp), timeLayout);
}

bool TryTextToDoubleSep(std::string_view text, char decimalChar, double& value) {
    value = 0;
    // Parsed into a local, so value keeps its 0 whatever a failed conversion leaves behind.
    double parsed;
    if (!TryStrToFloat(text, parsed, WithDecimal(decimalChar)))
        return false;
    value = parsed;
    return true;
}

bool TryTextToDecimalSep(std::string_view text, char decimalChar, int64_t& value) {
    value = 0;
    Currency parsed;
    if (!TryStrToCurr(text, parsed, WithDecimal(decimalChar)))
        return false;
    // The result is the scaled integer inside Currency, the same form that DecimalToTextSep takes
    // back.
    value = parsed.Scaled;
    return true;
}

std::string DecimalToTextSep(char decimalChar, int64_t value) {
    return CurrToStr(Currency::FromScaled(value), WithDecimal(decimalChar));
}

bool TryTextToBooleanWords(std::string_view text, std::string_view trueText,
                           std::string_view falseText, bool& value) {
    value = false;
    // The true word is tested first and wins if both words are equal. When neither matches, value
    // is false as well, so only the return value tells "false" from "not a Boolean".
    if (TextEqualCI(text, trueText)) {
        value = true;
        return true;
    }
    return TextEqualCI(text, falseText);
}
