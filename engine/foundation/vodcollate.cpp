#include "engine/foundation/vodcollate.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/foundation/vodenv.h"
#include "platform/os/locale.h"
#include "platform/rtl/win1252.h"

namespace {

int32_t TrimmedLength(const char* chars, int32_t len) {
    while (len > 0 && chars[len - 1] == ' ')
        --len;
    return len;
}

// The ANSI upper-case map as a table: names are compared by the million
// (catalog lookups, duplicate checks), and a table read costs less than
// the branches of the mapping routine.
const unsigned char* UpperTable() {
    static const auto table = [] {
        std::array<unsigned char, 256> upper{};
        for (int c = 0; c < 256; ++c)
            upper[c] = win1252::ToUpper(static_cast<unsigned char>(c));
        return upper;
    }();
    return table.data();
}

// True when two words of eight ASCII bytes are equal once upper-cased as
// UpperTable does (a-z become A-Z); False for words with another byte,
// which the caller compares byte by byte.
bool EqualAsciiNoCase(uint64_t word1, uint64_t word2) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    if ((word1 | word2) & kHigh)
        return false;
    // Per byte, the high bit says "from a" and "past z" (bytes below 0x80
    // plus these never carry into their neighbour).
    auto upperCased = [](uint64_t word) {
        const uint64_t fromA = word + kOnes * (0x80 - 'a');
        const uint64_t pastZ = word + kOnes * (0x80 - 'z' - 1);
        return word - (((fromA & ~pastZ) & kHigh) >> 2);
    };
    return upperCased(word1) == upperCased(word2);
}

// True when the texts are equal without regard to trailing blanks, and to
// case when caseInsensitive: the mapping keeps lengths, so texts of other
// trimmed lengths are never equal.
bool EqualTrimmed(std::string_view a, std::string_view b, bool caseInsensitive) {
    int32_t len = TrimmedLength(a.data(), static_cast<int32_t>(a.size()));
    if (len != TrimmedLength(b.data(), static_cast<int32_t>(b.size())))
        return false;
    if (!caseInsensitive)
        return len == 0 || std::memcmp(a.data(), b.data(), static_cast<size_t>(len)) == 0;
    const unsigned char* upper = UpperTable();
    for (int32_t i = 0; i < len; ++i) {
        unsigned char c1 = static_cast<unsigned char>(a[i]);
        unsigned char c2 = static_cast<unsigned char>(b[i]);
        if (c1 != c2 && upper[c1] != upper[c2])
            return false;
    }
    return true;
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
    const unsigned char* upper = caseInsensitive ? UpperTable() : nullptr;
    // Keys of an index often share a long start ("Company 1...", "Company
    // 2..."): equal bytes are passed eight at a time, and the byte loop
    // starts in the first eight that differ. Without regard to case, eight
    // ASCII bytes that differ in case alone ("company" against "Company")
    // are passed too.
    int32_t i = 0;
    for (; i + 8 <= common; i += 8) {
        uint64_t word1;
        uint64_t word2;
        std::memcpy(&word1, chars1 + i, sizeof word1);
        std::memcpy(&word2, chars2 + i, sizeof word2);
        if (word1 != word2 && (!upper || !EqualAsciiNoCase(word1, word2)))
            break;
    }
    for (; i < common; ++i) {
        unsigned char c1 = static_cast<unsigned char>(chars1[i]);
        unsigned char c2 = static_cast<unsigned char>(chars2[i]);
        if (c1 == c2)
            continue;
        if (upper) {
            c1 = upper[c1];
            c2 = upper[c2];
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

bool HasByteSortKey(uint32_t collation) {
    return (collation & kCollationLocaleMask) == 0;
}

void AppendByteSortKey(uint32_t collation, const char* chars, int32_t len, std::vector<char>& key) {
    const int32_t size = ByteSortKeySize(chars, len);
    const size_t start = key.size();
    key.resize(start + static_cast<size_t>(size));
    WriteByteSortKey(collation, chars, size, key.data() + start);
}

int32_t ByteSortKeySize(const char* chars, int32_t len) {
    return TrimmedLength(chars, std::max(len, 0));
}

void WriteByteSortKey(uint32_t collation, const char* chars, int32_t size, char* out) {
    if (size <= 0)
        return;
    if (collation == 0 || !CollationHasFlag(collation, kCollationCaseInsensitiveBit)) {
        std::memcpy(out, chars, static_cast<size_t>(size));
        return;
    }
    const unsigned char* upper = UpperTable();
    for (int32_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(upper[static_cast<unsigned char>(chars[i])]);
}

uint64_t HashCharsANSI(const char* chars, int32_t len, bool caseInsensitive) {
    len = TrimmedLength(chars, std::max(len, 0));
    const unsigned char* upper = caseInsensitive ? UpperTable() : nullptr;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (int32_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(chars[i]);
        if (upper)
            c = upper[c];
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

bool TextEqualCITrimmed(std::string_view a, std::string_view b) {
    return EqualTrimmed(a, b, true);
}

bool TextEqualCS(std::string_view a, std::string_view b) {
    return EqualTrimmed(a, b, false);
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
