/*
 * Reads text typed by a user: yes or no answers, and dates and times in full, shortened or
 * relative form. ParseDateText tries the forms from strict to loose, starting with the empty text
 * and "0", then a complete date or time with separators, then a relative count, and at last bare
 * digits that it fills up. ParseRelative does the calendar arithmetic for the relative form,
 * starting from the value passed in.
 */
#include "controls/pickutils.h"

#include "controls/kwmroutines.h"
#include "controls/kwmroutines_p.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/textcase.h"

// A single character must be "1", "t" or "y"; longer texts must be "yes" or "true". Case does not
// matter, and an empty text is not affirmative.
bool IsAffirmativeText(std::string_view text) {
    if (text.size() == 1) {
        const char c = static_cast<char>(LowerCase(text)[0]);
        return c == '1' || c == 't' || c == 'y';
    }
    return SameText(text, "yes") || SameText(text, "true");
}

namespace {

// A relative expression: "+", "-" or "i", a count and an optional unit.
bool ParseRelative(TkwmDateTimeKind kind, std::string_view text, TDateTime& value,
                   std::string& errorText) {
    // The caller has made sure that there are at least two characters, so text[1] exists.
    if (text[1] < '0' || text[1] > '9') {
        errorText = "+ or - ERROR";
        return false;
    }
    const std::string rest = LowerCase(text.substr(1));
    // Without a unit letter the count means days for a date and minutes for the other kinds: "+5"
    // is five days or five minutes.
    char unit = kind == kwmkDate ? 'd' : 'n';
    size_t at = std::string::npos;
    for (char candidate : {'d', 'w', 'm', 'y', 'h', 'n'}) {
        at = rest.find(candidate);
        if (at != std::string::npos) {
            unit = candidate;
            break;
        }
    }
    int64_t count = 0;
    // The count is what stands before the unit, "2" in "2w", or the whole rest if no unit was
    // found. The value must lie in the calendar before it can be decoded below.
    if (!ParseCountDigits(std::string_view(rest).substr(0, at), count) || !InCalendar(value)) {
        errorText = "+ or - ERROR (i)";
        return false;
    }
    // "i" counts forwards, like "+".
    if (text[0] == '-')
        count = -count;
    uint16_t y, m, d, h, n, s, ms;
    DecodeDate(value, y, m, d);
    DecodeTime(value, h, n, s, ms);
    int64_t year = y, month = m, day = d, hour = h, minute = n;
    switch (unit) {
        case 'd':
            day += count;
            break;
        case 'w':
            day += 7 * count;
            break;
        case 'm':
            month += count;
            break;
        case 'y':
            year += count;
            break;
        case 'h':
            hour += count;
            break;
        default:
            minute += count;
            break;
    }
    // Minutes carry into hours and hours into days; months and days then
    // carry through the calendar.
    hour += FloorDiv(minute, 60);
    minute -= 60 * FloorDiv(minute, 60);
    day += FloorDiv(hour, 24);
    hour -= 24 * FloorDiv(hour, 24);
    // Months run from 1 to 12, hence the shift by one: January less two months is month -1, which
    // becomes November of the previous year.
    year += FloorDiv(month - 1, 12);
    month -= 12 * FloorDiv(month - 1, 12);
    // These limits are tested before the narrowing to 32 bits, so the casts below cannot lose
    // anything.
    if (year < 1 || year > 9999 || day < -4000000 || day > 4000000) {
        errorText = "+ or - ERROR (i)";
        return false;
    }
    int32_t y32 = static_cast<int32_t>(year), m32 = static_cast<int32_t>(month),
            d32 = static_cast<int32_t>(day);
    if (!NormalizeDateParts(y32, m32, d32, text[0] != 'i')) {
        errorText = "+ or - ERROR (i)";
        return false;
    }
    const TDateTime date = EncodeDate(y32, m32, d32);
    // Seconds are not carried over; a relative entry ends on a whole minute.
    const TDateTime time = EncodeTime(static_cast<int>(hour), static_cast<int>(minute), 0, 0);
    switch (kind) {
        case kwmkDate:
            value = date;
            break;
        case kwmkTime:
            // Only the time of day remains, so 23:50 plus 30 minutes gives 00:20 and the carried
            // day is dropped.
            value = time;
            break;
        case kwmkDateTime:
            value = ComposeDateTime(date, time);
            break;
        case kwmkBlank:
            break;
    }
    return true;
}

}  // namespace

// Returns false when the text cannot be read. errorText may then be empty, and value may already
// hold the current date or time, so callers must go by the result.
bool ParseDateText(TkwmDateTimeKind kind, std::string_view text, TDateTime& value,
                   std::string& errorText) {
    errorText.clear();
    if (text.empty()) {
        value = 0;
        return true;
    }
    if (text == "0") {
        // "0" stands for the present moment, date and time together, whatever the kind.
        value = Now();
        return true;
    }
    const char dateSep = FormatSettings.DateSeparator;
    const char timeSep = FormatSettings.TimeSeparator;
    TDateTime converted = 0;
    const bool hasDateSep = text.find(dateSep) != std::string_view::npos;
    // A separator is required here, so bare digits go on to the completion below; a text that
    // fails to convert also falls through to the looser forms.
    if ((kind == kwmkDateTime && hasDateSep && TryStrToDateTime(text, converted)) ||
        (kind == kwmkDate && hasDateSep && TryStrToDate(text, converted)) ||
        (kind == kwmkTime && text.find(timeSep) != std::string_view::npos &&
         TryStrToTime(text, converted))) {
        value = converted;
        return true;
    }
    // Any other single character is refused, which also guards the look at the second character in
    // ParseRelative.
    if (text.size() < 2)
        return false;
    const bool relative = text[0] == '+' || text[0] == '-' || text[0] == 'i';
    if (!relative && !OnlyDigitsAnd(text, dateSep, kind == kwmkTime ? timeSep : dateSep))
        return false;
    if (relative)
        return ParseRelative(kind, text, value, errorText);
    if (kind == kwmkTime) {
        std::string s(text);
        const size_t dot = s.find('.');
        if (dot != std::string::npos)
            s[dot] = timeSep;
        // Missing parts are filled with zeros: with ':' as the separator, "14" becomes "14:00" and
        // ":30" becomes "00:30".
        if (s.find(timeSep) == std::string::npos) {
            s += std::string(1, timeSep) + "00";
        } else {
            if (s.back() == timeSep)
                s += "00";
            if (s.front() == timeSep)
                s = "00" + s;
        }
        if (!TryStrToDateTime(s, converted)) {
            value = Time();
            errorText = "TIME ERROR";
            return false;
        }
        value = converted;
        return true;
    }
    if (kind == kwmkBlank)
        return false;
    // kwmkDateTime gets here as well, so digits alone give it a date without a time.
    if (!TryStrToDate(CompleteDateDigits(text, false), converted)) {
        value = Date();
        errorText = "DATE ERROR";
        return false;
    }
    value = converted;
    return true;
}
