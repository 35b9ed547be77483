/*
 * Orders and case-maps Windows-1252 text by handing it to ICU as UTF-16, and lists the Windows
 * locale ids that ICU can name. A comparison widens both texts, fetches this thread's collator for
 * the id and flags, opening it on first use, and reduces ICU's answer to -1, 0 or 1. Case mapping
 * needs no collator: it goes byte by byte through Unicode and back. The locale list is the fixed
 * table filtered by the same id-to-name lookup that opening a collator starts from. Collators and
 * conversion buffers belong to one thread each, while the locale list is built once and shared
 * read-only.
 */
#include "platform/os/locale.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <map>
#include <memory>

#include "platform/rtl/win1252.h"

namespace oslocale {

namespace {

// Plain literals and an integer, so the table can be constexpr and needs no construction at start;
// SupportedLocales copies the rows it keeps into strings.
struct TableEntry {
    uint32_t id;
    // Not a unique key: 1068 and 2092 are both AZE, 1091 and 2115 both UZB. Only the id tells such
    // rows apart.
    const char* abbreviation;
    // A letter outside ASCII is written as a hex escape, which runs on through every following hex
    // digit; a name where one follows must split the literal there.
    const char* name;  // English display name, Windows-1252
};

// Windows locale ids with their language abbreviations and English names, in
// ascending id order. The abbreviations are stored data (collation names in
// catalogs) and must never change. The names are ICU's English display names
// of the locales, kept here because asking ICU for them loads its language
// and region name data, about 1.5 MB of pages, in every process that starts
// an engine, only to describe the collations.
constexpr TableEntry kLocaleTable[] = {
    {1025, "ARA", "Arabic (Saudi Arabia)"},
    {1026, "BGR", "Bulgarian (Bulgaria)"},
    {1027, "CAT", "Catalan (Spain)"},
    {1028, "CHT", "Chinese (Traditional, Taiwan)"},
    {1029, "CSY", "Czech (Czechia)"},
    {1030, "DAN", "Danish (Denmark)"},
    {1031, "DEU", "German (Germany)"},
    {1032, "ELL", "Greek (Greece)"},
    {1033, "ENU", "English (United States)"},
    {1034, "ESP", "Spanish (Spain, Sort Order=Traditional Sort Order)"},
    {1035, "FIN", "Finnish (Finland)"},
    {1036, "FRA", "French (France)"},
    {1037, "HEB", "Hebrew (Israel)"},
    {1038, "HUN", "Hungarian (Hungary)"},
    {1039, "ISL", "Icelandic (Iceland)"},
    {1040, "ITA", "Italian (Italy)"},
    {1041, "JPN", "Japanese (Japan)"},
    {1042, "KOR", "Korean (South Korea)"},
    {1043, "NLD", "Dutch (Netherlands)"},
    {1044, "NOR", "Norwegian Bokm\xE5l (Norway)"},
    {1045, "PLK", "Polish (Poland)"},
    {1046, "PTB", "Portuguese (Brazil)"},
    {1048, "ROM", "Romanian (Romania)"},
    {1049, "RUS", "Russian (Russia)"},
    {1050, "HRV", "Croatian (Croatia)"},
    {1051, "SKY", "Slovak (Slovakia)"},
    {1052, "SQI", "Albanian (Albania)"},
    {1053, "SVE", "Swedish (Sweden)"},
    {1054, "THA", "Thai (Thailand)"},
    {1055, "TRK", "Turkish (Turkey)"},
    {1056, "URD", "Urdu (Pakistan)"},
    {1057, "IND", "Indonesian (Indonesia)"},
    {1058, "UKR", "Ukrainian (Ukraine)"},
    {1059, "BEL", "Belarusian (Belarus)"},
    {1060, "SLV", "Slovenian (Slovenia)"},
    {1061, "ETI", "Estonian (Estonia)"},
    {1062, "LVI", "Latvian (Latvia)"},
    {1063, "LTH", "Lithuanian (Lithuania)"},
    {1065, "FAR", "Persian (Iran)"},
    {1066, "VIT", "Vietnamese (Vietnam)"},
    {1067, "HYE", "Armenian (Armenia)"},
    {1068, "AZE", "Azerbaijani (Latin, Azerbaijan)"},
    {1069, "EUQ", "Basque (Spain)"},
    {1071, "MKI", "Macedonian (North Macedonia)"},
    {1078, "AFK", "Afrikaans (South Africa)"},
    {1079, "KAT", "Georgian (Georgia)"},
    {1080, "FOS", "Faroese (Faroe Islands)"},
    {1081, "HIN", "Hindi (India)"},
    {1086, "MSL", "Malay (Malaysia)"},
    {1087, "KKZ", "Kazakh (Kazakhstan)"},
    {1088, "KYR", "Kyrgyz (Kyrgyzstan)"},
    {1089, "SWK", "Swahili (Kenya)"},
    {1091, "UZB", "Uzbek (Latin, Uzbekistan)"},
    {1092, "TTT", "Tatar (Russia)"},
    {1094, "PAN", "Punjabi (India)"},
    {1095, "GUJ", "Gujarati (India)"},
    {1097, "TAM", "Tamil (India)"},
    {1098, "TEL", "Telugu (India)"},
    {1099, "KAN", "Kannada (India)"},
    {1102, "MAR", "Marathi (India)"},
    {1103, "SAN", "Sanskrit (India)"},
    {1104, "MON", "Mongolian (Mongolia)"},
    {1110, "GLC", "Galician (Spain)"},
    {1111, "KNK", "Konkani (India)"},
    {1114, "SYR", "Syriac (Syria)"},
    {1125, "DIV", "Divehi (Maldives)"},
    {2049, "ARI", "Arabic (Iraq)"},
    {2052, "CHS", "Chinese (China)"},
    {2055, "DES", "German (Switzerland)"},
    {2057, "ENG", "English (United Kingdom)"},
    {2058, "ESM", "Spanish (Mexico)"},
    {2060, "FRB", "French (Belgium)"},
    {2064, "ITS", "Italian (Switzerland)"},
    {2067, "NLB", "Dutch (Belgium)"},
    {2068, "NON", "Norwegian Nynorsk (Norway)"},
    {2070, "PTG", "Portuguese (Portugal)"},
    {2074, "SRL", "Serbian (Latin, Serbia)"},
    {2077, "SVF", "Swedish (Finland)"},
    {2092, "AZE", "Azerbaijani (Cyrillic, Azerbaijan)"},
    {2110, "MSB", "Malay (Brunei)"},
    {2115, "UZB", "Uzbek (Cyrillic, Uzbekistan)"},
    {3073, "ARE", "Arabic (Egypt)"},
    {3076, "ZHH", "Chinese (Traditional, Hong Kong SAR China)"},
    {3079, "DEA", "German (Austria)"},
    {3081, "ENA", "English (Australia)"},
    {3082, "ESN", "Spanish (Spain)"},
    {3084, "FRC", "French (Canada)"},
    {3098, "SRB", "Serbian (Cyrillic, Serbia)"},
    {4097, "ARL", "Arabic (Libya)"},
    {4100, "ZHI", "Chinese (Simplified, Singapore)"},
    {4103, "DEL", "German (Luxembourg)"},
    {4105, "ENC", "English (Canada)"},
    {4106, "ESG", "Spanish (Guatemala)"},
    {4108, "FRS", "French (Switzerland)"},
    {5121, "ARG", "Arabic (Algeria)"},
    {5124, "ZHM", "Chinese (Traditional, Macao SAR China)"},
    {5127, "DEC", "German (Liechtenstein)"},
    {5129, "ENZ", "English (New Zealand)"},
    {5130, "ESC", "Spanish (Costa Rica)"},
    {5132, "FRL", "French (Luxembourg)"},
    {6145, "ARM", "Arabic (Morocco)"},
    {6153, "ENI", "English (Ireland)"},
    {6154, "ESA", "Spanish (Panama)"},
    {6156, "FRM", "French (Monaco)"},
    {7169, "ART", "Arabic (Tunisia)"},
    {7177, "ENS", "English (South Africa)"},
    {7178, "ESD", "Spanish (Dominican Republic)"},
    {8193, "ARO", "Arabic (Oman)"},
    {8201, "ENJ", "English (Jamaica)"},
    {8202, "ESV", "Spanish (Venezuela)"},
    {9217, "ARY", "Arabic (Yemen)"},
    {9225, "ENB", "English (Caribbean)"},
    {9226, "ESO", "Spanish (Colombia)"},
    {10241, "ARS", "Arabic (Syria)"},
    {10249, "ENL", "English (Belize)"},
    {10250, "ESR", "Spanish (Peru)"},
    {11265, "ARJ", "Arabic (Jordan)"},
    {11273, "ENT", "English (Trinidad & Tobago)"},
    {11274, "ESS", "Spanish (Argentina)"},
    {12289, "ARB", "Arabic (Lebanon)"},
    {12297, "ENW", "English (Zimbabwe)"},
    {12298, "ESF", "Spanish (Ecuador)"},
    {13313, "ARK", "Arabic (Kuwait)"},
    {13321, "ENP", "English (Philippines)"},
    {13322, "ESL", "Spanish (Chile)"},
    {14337, "ARU", "Arabic (United Arab Emirates)"},
    {14346, "ESY", "Spanish (Uruguay)"},
    {15361, "ARH", "Arabic (Bahrain)"},
    {15370, "ESZ", "Spanish (Paraguay)"},
    {16385, "ARQ", "Arabic (Qatar)"},
    {16394, "ESB", "Spanish (Bolivia)"},
    {17418, "ESE", "Spanish (El Salvador)"},
    {18442, "ESH", "Spanish (Honduras)"},
    {19466, "ESI", "Spanish (Nicaragua)"},
    {20490, "ESU", "Spanish (Puerto Rico)"},
};

// The ICU locale name of a Windows locale id; empty when ICU has none.
std::string IcuLocaleName(uint32_t localeId) {
    // ICU writes into this fixed buffer and returns the length of the name without its terminator.
    char name[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_getLocaleForLCID(localeId, name, sizeof name, &status);
    // A name that exactly fills the buffer is only a warning to ICU, not a failure, yet it has no
    // terminator. The length test rejects that case as well, so an accepted name is whole.
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof name))
        return {};
    return std::string(name, static_cast<size_t>(length));
}

// Each byte becomes exactly one UTF-16 unit, so out ends up as long as text. The cast to unsigned
// char matters where char is signed: byte 0xE5 would otherwise reach the conversion as a negative
// number. Resizing a buffer that is passed in again reuses its storage.
void ToUChars(std::string_view text, std::u16string& out) {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char16_t>(win1252::ToUnicode(static_cast<unsigned char>(text[i])));
}

// Lets unique_ptr close a collator through ICU instead of delete. It is not called for a null
// pointer, so a failed open needs no special handling.
struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// Opens the collator of a locale with the strength and attributes that the
// flags ask for: tertiary by default, secondary without case, primary with
// the case level kept when only accents are ignored, primary without both.
CollatorPtr OpenCollator(uint32_t localeId, CompareFlags flags) {
    std::string name = IcuLocaleName(localeId);
    UErrorCode status = U_ZERO_ERROR;
    CollatorPtr collator(ucol_open(name.c_str(), &status));
    // U_FAILURE is false for ICU's warnings, so a collator that ICU took from a more general
    // locale is accepted here.
    if (U_FAILURE(status) || !collator) {
        // ICU functions return at once when handed a failing status, so it must be cleared before
        // the second open.
        status = U_ZERO_ERROR;
        collator.reset(ucol_open("", &status));
    }
    if (!collator)
        return nullptr;
    // For example, by default a, A and á all differ. Ignoring case (secondary) makes a equal A but
    // not á; ignoring accents (primary with case level) makes a equal á but not A; ignoring both
    // makes all three equal.
    UColAttributeValue strength = UCOL_TERTIARY;
    UColAttributeValue caseLevel = UCOL_OFF;
    if (flags.ignoreAccents) {
        strength = UCOL_PRIMARY;
        if (!flags.ignoreCase)
            caseLevel = UCOL_ON;
    } else if (flags.ignoreCase) {
        strength = UCOL_SECONDARY;
    }
    status = U_ZERO_ERROR;
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, strength, &status);
    ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, caseLevel, &status);
    // Keeps spaces and punctuation significant, whatever the locale's own default is: "co-op" and
    // "coop" must not compare equal.
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return collator;
}

// Each thread keeps its own collators, so no collator is shared between
// threads.
UCollator* CollatorFor(uint32_t localeId, CompareFlags flags) {
    // Entries are never erased, so a returned pointer stays valid until its thread ends, when the
    // map closes its collators. The map owns them; callers must not close one.
    thread_local std::map<uint64_t, CollatorPtr> collators;
    // The id sits above two flag bits: 1033 ignoring case gives 1033 * 4 + 1 = 4133, and ignoring
    // accents too gives 4135. Widening before the shift keeps the id's top bits. A further flag
    // needs a wider shift, or keys would collide.
    uint64_t key =
        uint64_t{localeId} << 2 | (flags.ignoreCase ? 1u : 0u) | (flags.ignoreAccents ? 2u : 0u);
    auto it = collators.find(key);
    // A null from OpenCollator is stored too, so a failed open is not tried again on this thread
    // for the same key.
    if (it == collators.end())
        it = collators.emplace(key, OpenCollator(localeId, flags)).first;
    return it->second.get();
}

// Applies map to one code point at a time and overwrites in place, so the length cannot change.
// Bytes must go through Unicode because case pairs lie at uneven distances in Windows-1252: Š and
// š are 0x8A and 0x9A, Ÿ and ÿ are 0x9F and 0xFF.
template <class Map>
std::string MapCase(std::string_view text, Map map) {
    std::string result(text);
    for (char& ch : result) {
        UChar32 mapped =
            map(static_cast<UChar32>(win1252::ToUnicode(static_cast<unsigned char>(ch))));
        int byte = win1252::FromUnicode(static_cast<char32_t>(mapped));
        // A negative answer means the mapped character has no byte. The micro sign 0xB5, for
        // instance, upper-cases to Greek capital Mu and is therefore left alone.
        if (byte >= 0)
            ch = static_cast<char>(byte);
    }
    return result;
}

}  // namespace

const std::vector<LocaleInfo>& SupportedLocales() {
    // Built on the first call; the language makes concurrent first callers wait for it. The filter
    // keeps the table's order, so the list ascends by id only as long as the table does.
    static const std::vector<LocaleInfo> locales = [] {
        std::vector<LocaleInfo> list;
        for (const TableEntry& entry : kLocaleTable) {
            if (IsLocaleSupported(entry.id))
                list.push_back({entry.id, entry.abbreviation, entry.name});
        }
        return list;
    }();
    return locales;
}

// Asks ICU, not the table, so an id can be supported here without appearing in SupportedLocales.
bool IsLocaleSupported(uint32_t localeId) {
    return !IcuLocaleName(localeId).empty();
}

int CompareStrings(uint32_t localeId, CompareFlags flags, std::string_view a, std::string_view b) {
    // Kept between calls to spare two allocations per comparison; the contents are overwritten
    // each time.
    thread_local std::u16string ua, ub;
    ToUChars(a, ua);
    ToUChars(b, ub);
    UCollator* collator = CollatorFor(localeId, flags);
    // With no collator at all, the order is that of the unsigned bytes, and the flags have no
    // effect: "B" (66) sorts before "a" (97).
    if (!collator)
        return a < b ? -1 : (a == b ? 0 : 1);
    // Lengths are passed explicitly, so a zero character inside a text does not end it.
    UCollationResult r = ucol_strcoll(
        collator, reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
        reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()));
    // 0 means equal under the flags, not identical bytes: "a" and "A" give 0 when case is ignored.
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

// u_toupper maps one character to one character, so ß stays ß and does not grow to SS.
std::string UpperCase(uint32_t localeId, std::string_view text) {
    // Upper-casing without linguistic rules: the plain mapping of each
    // character.
    return MapCase(text, [](UChar32 c) { return u_toupper(c); });
}

std::string LowerCase(uint32_t localeId, std::string_view text) {
    // The linguistic lower-casing rules that differ from the plain mapping
    // (Turkic dotted and dotless i) concern characters outside Windows-1252.
    return MapCase(text, [](UChar32 c) { return u_tolower(c); });
}

}  // namespace oslocale
