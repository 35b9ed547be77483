#include "engine/foundation/vodcollate.h"

#include <algorithm>

#include "engine/foundation/vodenv.h"
#include "platform/os/locale.h"
#include "platform/rtl/win1252.h"

namespace {

int32_t TrimmedLength(const char* chars, int32_t len) {
    while (len > 0 && chars[len - 1] == ' ')
        --len;
    return len;
}

}  // namespace

int CompareCharsANSI(const char* chars1, int32_t len1, const char* chars2, int32_t len2,
                     int32_t maxLen, bool caseInsensitive) {
    len1 = std::max(len1, 0);
    len2 = std::max(len2, 0);
    if (maxLen <= 0) {
        len1 = TrimmedLength(chars1, len1);
        len2 = TrimmedLength(chars2, len2);
    }
    int32_t common = std::min(len1, len2);
    if (maxLen > 0)
        common = std::min(common, maxLen);
    for (int32_t i = 0; i < common; ++i) {
        unsigned char c1 = static_cast<unsigned char>(chars1[i]);
        unsigned char c2 = static_cast<unsigned char>(chars2[i]);
        if (caseInsensitive) {
            c1 = win1252::ToUpper(c1);
            c2 = win1252::ToUpper(c2);
        }
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
    }
    if (maxLen > 0 && common == maxLen)
        return 0;
    if (len1 == len2)
        return 0;
    return len1 < len2 ? -1 : 1;
}

uint64_t HashCharsANSI(const char* chars, int32_t len, bool caseInsensitive) {
    len = TrimmedLength(chars, std::max(len, 0));
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (int32_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(chars[i]);
        if (caseInsensitive)
            c = win1252::ToUpper(c);
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

int CompareTextANSI(std::string_view a, std::string_view b, int32_t maxLen, bool caseInsensitive) {
    return CompareCharsANSI(a.data(), static_cast<int32_t>(a.size()), b.data(),
                            static_cast<int32_t>(b.size()), maxLen, caseInsensitive);
}

int CompareCharsCollated(uint32_t collation, const char* chars1, int32_t len1, const char* chars2,
                         int32_t len2, int32_t maxLen, bool caseInsensitive) {
    bool ignoreAccents = false;
    if (collation != 0) {
        if (CollationHasFlag(collation, kCollationCaseInsensitiveBit))
            caseInsensitive = true;
        ignoreAccents = CollationHasFlag(collation, kCollationAccentInsensitiveBit);
    }
    uint32_t locale = collation & kCollationLocaleMask;
    if (locale == 0)
        return CompareCharsANSI(chars1, len1, chars2, len2, maxLen, caseInsensitive);
    len1 = std::max(len1, 0);
    len2 = std::max(len2, 0);
    if (maxLen > 0) {
        len1 = std::min(len1, maxLen);
        len2 = std::min(len2, maxLen);
    } else {
        len1 = TrimmedLength(chars1, len1);
        len2 = TrimmedLength(chars2, len2);
    }
    return oslocale::CompareStrings(locale, {caseInsensitive, ignoreAccents},
                                    std::string_view(chars1, static_cast<size_t>(len1)),
                                    std::string_view(chars2, static_cast<size_t>(len2)));
}

int CompareTextCollated(uint32_t collation, std::string_view a, std::string_view b, int32_t maxLen,
                        bool caseInsensitive) {
    return CompareCharsCollated(collation, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                static_cast<int32_t>(b.size()), maxLen, caseInsensitive);
}

bool TextEqualCI(std::string_view a, std::string_view b) {
    return CompareTextANSI(a, b, 0, true) == 0;
}

bool TextEqualCS(std::string_view a, std::string_view b) {
    return CompareTextANSI(a, b, 0, false) == 0;
}

int TextCompareCI(std::string_view a, std::string_view b) {
    return CompareTextANSI(a, b, 0, true);
}

int TextCompareCS(std::string_view a, std::string_view b) {
    return CompareTextANSI(a, b, 0, false);
}

char CharToUpperANSI(char ch) {
    return static_cast<char>(win1252::ToUpper(static_cast<unsigned char>(ch)));
}

char CharToLowerANSI(char ch) {
    return static_cast<char>(win1252::ToLower(static_cast<unsigned char>(ch)));
}

std::string TextToUpperANSI(std::string_view text) {
    std::string result(text);
    for (char& ch : result)
        ch = CharToUpperANSI(ch);
    return result;
}

std::string TextToLowerANSI(std::string_view text) {
    std::string result(text);
    for (char& ch : result)
        ch = CharToLowerANSI(ch);
    return result;
}

std::string TextToUpperCollated(uint32_t collation, std::string_view text) {
    uint32_t locale = collation & kCollationLocaleMask;
    return locale == 0 ? TextToUpperANSI(text) : oslocale::UpperCase(locale, text);
}

std::string TextToLowerCollated(uint32_t collation, std::string_view text) {
    uint32_t locale = collation & kCollationLocaleMask;
    return locale == 0 ? TextToLowerANSI(text) : oslocale::LowerCase(locale, text);
}

std::string TextToUpper(std::string_view text) {
    return TextToUpperANSI(text);
}
