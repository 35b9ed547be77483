#pragma once
// Collation-aware comparison and case mapping. Every comparison of character
// data in the engine goes through these routines. A collation id (see
// vodenv.h) selects the engine's own ANSI collation (locale 0: byte order,
// with an ANSI upper-case map when case-insensitive) or a locale collation
// that honours the case and accent flags. Character data are blank-padded:
// unless a maximum length is given, trailing blanks never make two texts
// differ. Every comparison answers exactly -1, 0 or 1.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

int CompareTextCollated(uint32_t collation, std::string_view a, std::string_view b, int32_t maxLen,
                        bool caseInsensitive);
int CompareCharsCollated(uint32_t collation, const char* chars1, int32_t len1, const char* chars2,
                         int32_t len2, int32_t maxLen, bool caseInsensitive);
int CompareTextANSI(std::string_view a, std::string_view b, int32_t maxLen, bool caseInsensitive);
int CompareCharsANSI(const char* chars1, int32_t len1, const char* chars2, int32_t len2,
                     int32_t maxLen, bool caseInsensitive);
// Whether collation orders characters as CompareCharsANSI does (locale 0),
// so that AppendByteSortKey can give them a key compared as plain bytes.
bool HasByteSortKey(uint32_t collation);
// Appends to key the sort key of chars under such a collation: bytes whose
// order (unsigned, the shorter first where one begins the other) is the
// order CompareCharsCollated gives without a maximum length, and equal
// exactly when it calls the texts equal. Trailing blanks are left out, and
// letters go to upper case when the collation ignores case.
void AppendByteSortKey(uint32_t collation, const char* chars, int32_t len, std::vector<char>& key);
// The same key written in place: ByteSortKeySize tells its length, and
// WriteByteSortKey writes those bytes to out.
int32_t ByteSortKeySize(const char* chars, int32_t len);
void WriteByteSortKey(uint32_t collation, const char* chars, int32_t size, char* out);
// A hash of characters under the ANSI collation without a maximum length:
// texts that CompareCharsANSI calls equal hash alike.
uint64_t HashCharsANSI(const char* chars, int32_t len, bool caseInsensitive);

// The engine's test for names and keywords: ANSI, trailing blanks ignored.
// Case mapping keeps lengths, so two texts that end in no blank are equal
// only at the same length: most names compared (catalog look-ups, select
// item names, keywords) differ in length and are told apart without a call.
bool TextEqualCITrimmed(std::string_view a, std::string_view b);
inline bool TextEqualCI(std::string_view a, std::string_view b) {
    if (a.size() != b.size() && (a.empty() || a.back() != ' ') && (b.empty() || b.back() != ' '))
        return false;
    return TextEqualCITrimmed(a, b);
}
bool TextEqualCS(std::string_view a, std::string_view b);
int TextCompareCI(std::string_view a, std::string_view b);
int TextCompareCS(std::string_view a, std::string_view b);

// The ANSI case maps of the Windows-1252 letters.
char CharToUpperANSI(char ch);
char CharToLowerANSI(char ch);
std::string TextToUpperANSI(std::string_view text);
std::string TextToLowerANSI(std::string_view text);

// Case mapping by the collation's locale (ANSI for locale 0); the result has
// the length of the input.
std::string TextToUpperCollated(uint32_t collation, std::string_view text);
std::string TextToLowerCollated(uint32_t collation, std::string_view text);
std::string TextToUpper(std::string_view text);

inline const std::string& ChooseText(bool condition, const std::string& trueText,
                                     const std::string& falseText) {
    return condition ? trueText : falseText;
}
