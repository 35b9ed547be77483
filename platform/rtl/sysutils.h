#pragma once
// Single-byte text helpers of the runtime: trimming, replacing, quoting,
// searching and integer text. Positions count from 1, 0 meaning "not
// found". Integer text never depends on the C locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Removes blanks and control characters (bytes up to 0x20) from both ends,
// the left end or the right end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Flags of StringReplace; combine with |.
enum TReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
constexpr TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b) {
    return static_cast<TReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Replaces the first occurrence of oldPattern in s (every occurrence with
// rfReplaceAll) by newPattern. rfIgnoreCase matches without regard to the
// case of Windows-1252 letters. An empty oldPattern replaces nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags);

// s between single quotes, each inner quote doubled.
std::string QuotedStr(std::string_view s);
// s between quote characters, each inner quote character doubled.
std::string AnsiQuotedStr(std::string_view s, char quote);
// The inverse of AnsiQuotedStr: the text between the leading quote and its
// closing quote with doubled quotes undoubled. A text that does not start
// with the quote is returned unchanged; one whose closing quote is missing
// gives everything after the opening quote.
std::string AnsiDequotedStr(std::string_view s, char quote);
// Reads the quoted text that starts at s[pos] (the opening quote), doubled
// quotes standing for one; an unclosed text runs to the end. Leaves pos
// after the closing quote.
std::string AnsiExtractQuotedStr(std::string_view s, size_t& pos, char quote);

// The 1-based position of the first occurrence of sub in s at or after
// position offset; 0 when there is none, when sub is empty or offset is
// outside s.
int Pos(std::string_view sub, std::string_view s, int offset = 1);

// Decimal text of an integer.
std::string IntToStr(int32_t value);
std::string IntToStr(int64_t value);
// Upper-case hexadecimal text of at least `digits` digits. A negative
// value shows its two's complement: 8 digits' worth for the 32-bit form,
// 16 for the 64-bit form.
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(int64_t value, int digits);

// Integer text: optional leading blanks, an optional sign, then decimal
// digits or hexadecimal digits introduced by "$", "0x" or "0X". Nothing may
// follow. A text that is no integer of the range raises EConvertError
// (StrToInt) or answers false (TryStrToInt) or the default (StrToIntDef).
int32_t StrToInt(std::string_view s);
bool TryStrToInt(std::string_view s, int32_t& value);
int32_t StrToIntDef(std::string_view s, int32_t defaultValue);
int64_t StrToInt64(std::string_view s);
bool TryStrToInt64(std::string_view s, int64_t& value);
int64_t StrToInt64Def(std::string_view s, int64_t defaultValue);
