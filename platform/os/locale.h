#pragma once
// Locale services over ICU, addressed by Windows locale ids: the table of
// supported locales with their three-letter abbreviations (our own fixed
// data, since the abbreviations become collation names stored in catalogs),
// comparison by locale with insensitivity flags, and case mapping by locale.
// Texts are Windows-1252 and convert to UTF-16 only here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oslocale {

struct LocaleInfo {
    uint32_t id;               // Windows locale id
    std::string abbreviation;  // three-letter language abbreviation
    std::string name;          // English display name, Windows-1252
};

// The supported locales in ascending id order: every locale of the fixed
// table that ICU knows.
const std::vector<LocaleInfo>& SupportedLocales();

// True when ICU has a locale for the Windows locale id.
bool IsLocaleSupported(uint32_t localeId);

// Comparison flags. Kana and width insensitivity cannot change a comparison
// of Windows-1252 text and are not represented.
struct CompareFlags {
    bool ignoreCase = false;
    bool ignoreAccents = false;
};

// -1, 0 or 1 as a sorts before, equal to or after b under the locale's
// collation (string sort: hyphens and apostrophes count). An id that ICU
// does not know compares with the root collation.
int CompareStrings(uint32_t localeId, CompareFlags flags, std::string_view a, std::string_view b);

// Case mapping by locale, character by character, so the result has the
// length of the input; a character whose counterpart is not in Windows-1252
// stays as it is.
std::string UpperCase(uint32_t localeId, std::string_view text);
std::string LowerCase(uint32_t localeId, std::string_view text);

}  // namespace oslocale
