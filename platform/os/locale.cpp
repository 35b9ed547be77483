#include "platform/os/locale.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/rtl/win1252.h"

namespace oslocale {

namespace {

struct TableEntry {
    uint32_t id;
    const char* abbreviation;
};

// Windows locale ids with their language abbreviations, in ascending id
// order. The abbreviations are stored data (collation names in catalogs) and
// must never change.
constexpr TableEntry kLocaleTable[] = {
    {1025, "ARA"},  {1026, "BGR"},  {1027, "CAT"},  {1028, "CHT"},  {1029, "CSY"},  {1030, "DAN"},
    {1031, "DEU"},  {1032, "ELL"},  {1033, "ENU"},  {1034, "ESP"},  {1035, "FIN"},  {1036, "FRA"},
    {1037, "HEB"},  {1038, "HUN"},  {1039, "ISL"},  {1040, "ITA"},  {1041, "JPN"},  {1042, "KOR"},
    {1043, "NLD"},  {1044, "NOR"},  {1045, "PLK"},  {1046, "PTB"},  {1048, "ROM"},  {1049, "RUS"},
    {1050, "HRV"},  {1051, "SKY"},  {1052, "SQI"},  {1053, "SVE"},  {1054, "THA"},  {1055, "TRK"},
    {1056, "URD"},  {1057, "IND"},  {1058, "UKR"},  {1059, "BEL"},  {1060, "SLV"},  {1061, "ETI"},
    {1062, "LVI"},  {1063, "LTH"},  {1065, "FAR"},  {1066, "VIT"},  {1067, "HYE"},  {1068, "AZE"},
    {1069, "EUQ"},  {1071, "MKI"},  {1078, "AFK"},  {1079, "KAT"},  {1080, "FOS"},  {1081, "HIN"},
    {1086, "MSL"},  {1087, "KKZ"},  {1088, "KYR"},  {1089, "SWK"},  {1091, "UZB"},  {1092, "TTT"},
    {1094, "PAN"},  {1095, "GUJ"},  {1097, "TAM"},  {1098, "TEL"},  {1099, "KAN"},  {1102, "MAR"},
    {1103, "SAN"},  {1104, "MON"},  {1110, "GLC"},  {1111, "KNK"},  {1114, "SYR"},  {1125, "DIV"},
    {2049, "ARI"},  {2052, "CHS"},  {2055, "DES"},  {2057, "ENG"},  {2058, "ESM"},  {2060, "FRB"},
    {2064, "ITS"},  {2067, "NLB"},  {2068, "NON"},  {2070, "PTG"},  {2074, "SRL"},  {2077, "SVF"},
    {2092, "AZE"},  {2110, "MSB"},  {2115, "UZB"},  {3073, "ARE"},  {3076, "ZHH"},  {3079, "DEA"},
    {3081, "ENA"},  {3082, "ESN"},  {3084, "FRC"},  {3098, "SRB"},  {4097, "ARL"},  {4100, "ZHI"},
    {4103, "DEL"},  {4105, "ENC"},  {4106, "ESG"},  {4108, "FRS"},  {5121, "ARG"},  {5124, "ZHM"},
    {5127, "DEC"},  {5129, "ENZ"},  {5130, "ESC"},  {5132, "FRL"},  {6145, "ARM"},  {6153, "ENI"},
    {6154, "ESA"},  {6156, "FRM"},  {7169, "ART"},  {7177, "ENS"},  {7178, "ESD"},  {8193, "ARO"},
    {8201, "ENJ"},  {8202, "ESV"},  {9217, "ARY"},  {9225, "ENB"},  {9226, "ESO"},  {10241, "ARS"},
    {10249, "ENL"}, {10250, "ESR"}, {11265, "ARJ"}, {11273, "ENT"}, {11274, "ESS"}, {12289, "ARB"},
    {12297, "ENW"}, {12298, "ESF"}, {13313, "ARK"}, {13321, "ENP"}, {13322, "ESL"}, {14337, "ARU"},
    {14346, "ESY"}, {15361, "ARH"}, {15370, "ESZ"}, {16385, "ARQ"}, {16394, "ESB"}, {17418, "ESE"},
    {18442, "ESH"}, {19466, "ESI"}, {20490, "ESU"},
};

// The ICU locale name of a Windows locale id; empty when ICU has none.
std::string IcuLocaleName(uint32_t localeId) {
    char name[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_getLocaleForLCID(localeId, name, sizeof name, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof name))
        return {};
    return std::string(name, static_cast<size_t>(length));
}

std::string FromUChars(const UChar* text, int32_t length) {
    std::string result;
    result.reserve(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        int byte = win1252::FromUnicode(text[i]);
        result.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return result;
}

std::string DisplayName(const std::string& icuName) {
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_getDisplayName(icuName.c_str(), "en", buffer, 256, &status);
    if (U_FAILURE(status))
        return icuName;
    return FromUChars(buffer, std::min<int32_t>(length, 256));
}

void ToUChars(std::string_view text, std::u16string& out) {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char16_t>(win1252::ToUnicode(static_cast<unsigned char>(text[i])));
}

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
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(ucol_open("", &status));
    }
    if (!collator)
        return nullptr;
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
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return collator;
}

// Each thread keeps its own collators, so no collator is shared between
// threads.
UCollator* CollatorFor(uint32_t localeId, CompareFlags flags) {
    thread_local std::map<uint64_t, CollatorPtr> collators;
    uint64_t key =
        uint64_t{localeId} << 2 | (flags.ignoreCase ? 1u : 0u) | (flags.ignoreAccents ? 2u : 0u);
    auto it = collators.find(key);
    if (it == collators.end())
        it = collators.emplace(key, OpenCollator(localeId, flags)).first;
    return it->second.get();
}

template <class Map>
std::string MapCase(std::string_view text, Map map) {
    std::string result(text);
    for (char& ch : result) {
        UChar32 mapped =
            map(static_cast<UChar32>(win1252::ToUnicode(static_cast<unsigned char>(ch))));
        int byte = win1252::FromUnicode(static_cast<char32_t>(mapped));
        if (byte >= 0)
            ch = static_cast<char>(byte);
    }
    return result;
}

}  // namespace

const std::vector<LocaleInfo>& SupportedLocales() {
    static const std::vector<LocaleInfo> locales = [] {
        std::vector<LocaleInfo> list;
        for (const TableEntry& entry : kLocaleTable) {
            std::string icuName = IcuLocaleName(entry.id);
            if (icuName.empty())
                continue;
            list.push_back({entry.id, entry.abbreviation, DisplayName(icuName)});
        }
        return list;
    }();
    return locales;
}

bool IsLocaleSupported(uint32_t localeId) {
    return !IcuLocaleName(localeId).empty();
}

int CompareStrings(uint32_t localeId, CompareFlags flags, std::string_view a, std::string_view b) {
    thread_local std::u16string ua, ub;
    ToUChars(a, ua);
    ToUChars(b, ub);
    UCollator* collator = CollatorFor(localeId, flags);
    if (!collator)
        return a < b ? -1 : (a == b ? 0 : 1);
    UCollationResult r = ucol_strcoll(
        collator, reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
        reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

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
