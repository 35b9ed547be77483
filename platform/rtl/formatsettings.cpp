/*
 * Builds a TFormatSettings from the C library's data for a locale. FromLocale opens the locale and
 * either returns the fixed defaults or has ReadLocale overwrite them piece by piece, so whatever
 * cannot be used leaves its default standing. Date and time patterns pass from strftime's language
 * through ConvertPattern, and UsePlaceholder then ties them to the separators. The process's own C
 * locale is not changed. The global FormatSettings is filled this way once, at start-up.
 */
#include "platform/rtl/formatsettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string_view>

#include "platform/rtl/win1252.h"

namespace {

// Text of the locale in Windows-1252: UTF-8 locales are converted, the
// Latin-1 family is taken byte for byte, anything else only when ASCII.
std::string ToAnsi(const char* text, std::string_view codeset) {
    if (text == nullptr)
        return {};
    std::string_view raw(text);
    if (codeset == "UTF-8")
        return win1252::FromUtf8(raw);
    if (codeset.starts_with("ISO-8859-1") || codeset == "ISO-8859-15")
        return std::string(raw);
    // Bytes from 0x80 up differ between code pages, so the whole text is given up; ReadLocale
    // takes an empty result as "keep the default".
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80)
            return {};
    return std::string(raw);
}

// A number separator of the locale as one Windows-1252 byte. A separator
// that the code page lacks never becomes "?": a space-like one (the
// no-break and narrow spaces many locales group digits with) becomes the
// no-break space 0xA0, any other one falls back to the C locale's value.
char NumberSeparator(const char* raw, std::string_view codeset, char cValue) {
    if (raw == nullptr || *raw == 0)
        return cValue;
    if (codeset != "UTF-8") {
        std::string text = ToAnsi(raw, codeset);
        // Text that ToAnsi gave up is empty, and several bytes do not fit in one char; both end in
        // the fallback.
        return text.size() == 1 ? text[0] : cValue;
    }
    // A separator is one code point.
    std::u32string points = win1252::DecodeUtf8(raw);
    if (points.size() != 1)
        return cValue;
    char32_t point = points[0];
    int byte = win1252::FromUnicode(point);
    if (byte >= 0)
        return static_cast<char>(byte);
    bool spaceLike = point == 0x00A0 || (point >= 0x2000 && point <= 0x200B) || point == 0x202F ||
                     point == 0x205F || point == 0x3000;
    return spaceLike ? '\xA0' : cValue;
}

// Turns a strftime pattern of the locale into a FormatDateTime pattern.
// Sets `separator` to the first literal character between fields.
std::string ConvertPattern(std::string_view pattern, char& separator, bool& ok, int depth = 0) {
    std::string out;
    separator = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%') {
            // A literal that opens the pattern is not a separator, hence the test on out:
            // "%d.%m.%Y" gives dd.mm.yyyy and '.'.
            if (separator == 0 && !out.empty())
                separator = c;
            // Characters with a meaning in FormatDateTime's language are quoted to stay literal:
            // "%d/%m/%Y" becomes dd"/"mm"/"yyyy until UsePlaceholder removes the quotes.
            if (c == '/' || c == ':' || c == '"' || c == '\'' ||
                std::strchr("dmyhnszatcDMYHNSZATC", c))
                out += '"' + std::string(1, c) + '"';
            else
                out += c;
            continue;
        }
        if (++i >= pattern.size())
            break;
        char f = pattern[i];
        // Flags and modifiers are dropped, so "%-d" and "%Od" both read as "%d".
        while ((f == 'E' || f == 'O' || f == '-' || f == '0' || f == '_') && i + 1 < pattern.size())
            f = pattern[++i];
        char innerSeparator = 0;
        switch (f) {
            case 'd':
                out += "dd";
                break;
            case 'e':
                out += "d";
                break;
            case 'm':
                out += "mm";
                break;
            case 'b':
            case 'h':
                out += "mmm";
                break;
            case 'B':
                out += "mmmm";
                break;
            case 'a':
                out += "ddd";
                break;
            case 'A':
                out += "dddd";
                break;
            case 'y':
                out += "yy";
                break;
            case 'Y':
                out += "yyyy";
                break;
            case 'H':
                out += "hh";
                break;
            case 'k':
                out += "h";
                break;
            case 'I':
                // The same hh as for %H; only the ampm that %p adds tells the two clocks apart.
                out += "hh";
                break;
            case 'l':
                out += "h";
                break;
            case 'M':
                // Minutes are nn because mm already stands for the month.
                out += "nn";
                break;
            case 'S':
                out += "ss";
                break;
            case 'p':
                out += "ampm";
                break;
            case 'D':
                // Composite fields expand through one recursion into plain ones. The ok flag is
                // shared with it, and the inner separator counts only if none was found before.
                out += ConvertPattern("%m/%d/%y", innerSeparator, ok, depth + 1);
                break;
            case 'F':
                out += ConvertPattern("%Y-%m-%d", innerSeparator, ok, depth + 1);
                break;
            case 'T':
                out += ConvertPattern("%H:%M:%S", innerSeparator, ok, depth + 1);
                break;
            case 'R':
                out += ConvertPattern("%H:%M", innerSeparator, ok, depth + 1);
                break;
            case 'r':
                out += ConvertPattern("%I:%M:%S %p", innerSeparator, ok, depth + 1);
                break;
            case '%':
                out += '%';
                break;
            default:
                // Nothing sets ok back to true, so one unknown field makes ReadLocale discard the
                // date and time patterns together.
                ok = false;
                break;
        }
        if (separator == 0 && innerSeparator != 0)
            separator = innerSeparator;
    }
    return out;
}

// Replaces the quoted separator of a converted pattern by the "/" or ":"
// placeholder, so that the pattern follows the settings' separator.
std::string UsePlaceholder(std::string pattern, char separator, char placeholder) {
    if (separator == 0)
        return pattern;
    // The quoted form must go first: replacing only the character between the quotes would leave a
    // literal that ignores the settings' separator.
    const std::string quoted = std::string("\"") + separator + '"';
    for (size_t at = pattern.find(quoted); at != std::string::npos; at = pattern.find(quoted, at))
        pattern.replace(at, quoted.size(), 1, placeholder);
    std::string plain;
    // Bare separators follow: dd.mm.yyyy becomes dd/mm/yyyy, while ReadLocale keeps the '.' in
    // DateSeparator.
    for (char c : pattern)
        plain += c == separator ? placeholder : c;
    return plain;
}

TFormatSettings ReadLocale(locale_t locale) {
    TFormatSettings fs;
    const std::string codeset = nl_langinfo_l(CODESET, locale);
    auto text = [&](nl_item item) { return ToAnsi(nl_langinfo_l(item, locale), codeset); };

    fs.DecimalSeparator = NumberSeparator(nl_langinfo_l(RADIXCHAR, locale), codeset, '.');
    fs.ThousandSeparator = NumberSeparator(nl_langinfo_l(THOUSEP, locale), codeset, 0);
    // One character for both would make grouping look like a decimal point. This can arise when
    // the decimal separator falls back to '.' in a locale that groups with '.'.
    if (fs.ThousandSeparator == fs.DecimalSeparator)
        fs.ThousandSeparator = 0;

    bool ok = true;
    char dateSeparator = 0;
    std::string shortDate = ConvertPattern(nl_langinfo_l(D_FMT, locale), dateSeparator, ok);
    char timeSeparator = 0;
    std::string longTime = ConvertPattern(nl_langinfo_l(T_FMT, locale), timeSeparator, ok);
    // Patterns and separators are taken over as a set, since the placeholders in the patterns rely
    // on the separators found with them.
    if (ok && !shortDate.empty() && !longTime.empty()) {
        if (dateSeparator != 0)
            fs.DateSeparator = dateSeparator;
        if (timeSeparator != 0)
            fs.TimeSeparator = timeSeparator;
        fs.ShortDateFormat = UsePlaceholder(shortDate, dateSeparator, '/');
        fs.LongTimeFormat = UsePlaceholder(longTime, timeSeparator, ':');
        // The short time is the long one without its seconds.
        std::string shortTime = fs.LongTimeFormat;
        // ":ss" is tried first so that its colon goes too: "hh:nn:ss ampm" becomes "hh:nn ampm".
        // The colon matches whatever the locale's separator is, as UsePlaceholder has already run.
        for (const char* seconds : {":ss", "ss"}) {
            const size_t at = shortTime.find(seconds);
            if (at != std::string::npos) {
                shortTime.erase(at, std::strlen(seconds));
                break;
            }
        }
        fs.ShortTimeFormat = shortTime;
    }
    const std::string am = text(AM_STR);
    const std::string pm = text(PM_STR);
    // Both or neither, so that a locale's text is not paired with a default one.
    if (!am.empty() && !pm.empty()) {
        fs.TimeAMString = am;
        fs.TimePMString = pm;
    }
    for (int m = 0; m < 12; ++m) {
        std::string abbreviated = text(static_cast<nl_item>(ABMON_1 + m));
        std::string full = text(static_cast<nl_item>(MON_1 + m));
        if (!abbreviated.empty())
            fs.ShortMonthNames[m] = abbreviated;
        if (!full.empty())
            fs.LongMonthNames[m] = full;
    }
    // ABDAY_1 and DAY_1 stand for Sunday, which matches the Sunday-first arrays.
    for (int d = 0; d < 7; ++d) {
        std::string abbreviated = text(static_cast<nl_item>(ABDAY_1 + d));
        std::string full = text(static_cast<nl_item>(DAY_1 + d));
        if (!abbreviated.empty())
            fs.ShortDayNames[d] = abbreviated;
        if (!full.empty())
            fs.LongDayNames[d] = full;
    }
    return fs;
}

bool IsPlainLocale(const char* name) {
    // The "C." prefix covers names such as "C.UTF-8". An empty name does not match, so FromLocale
    // must inspect the opened locale.
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
           std::strncmp(name, "C.", 2) == 0;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale(const char* localeName) {
    locale_t locale = newlocale(LC_ALL_MASK, localeName == nullptr ? "" : localeName, nullptr);
    if (locale == nullptr)
        return Invariant();
    // The C locale keeps the day-first defaults rather than its US forms.
    const char* effective = nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, locale);
    // With "" the name tells nothing, so a missing language entry marks the locale as plain.
    const bool plain = IsPlainLocale(localeName) || effective == nullptr || *effective == 0;
    TFormatSettings fs = plain ? Invariant() : ReadLocale(locale);
    // Freed only after the last use of effective and ReadLocale's texts, which belong to the
    // locale; fs holds its own copies.
    freelocale(locale);
    return fs;
}

// Set during static initialisation, whose order across source files is not fixed, so initialisers
// of globals elsewhere must not rely on it.
TFormatSettings FormatSettings = TFormatSettings::FromLocale("");
