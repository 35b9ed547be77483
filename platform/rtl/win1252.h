#pragma once
// The Windows-1252 codec. All system text is std::string of Windows-1252
// bytes; this is the one place where it meets Unicode (the Qt boundary and
// file names). The undefined bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to
// the C1 code points of the same value, so every byte round-trips; a code
// point with no byte encodes as '?'.

#include <string>
#include <string_view>

namespace win1252 {

// The Unicode code point of one Windows-1252 byte.
char32_t ToUnicode(unsigned char byte);

// The Windows-1252 byte of a code point, or -1 when it has none.
int FromUnicode(char32_t codePoint);

// Whole-string conversions. Invalid UTF-8 sequences decode to '?'.
std::string ToUtf8(std::string_view text);
std::string FromUtf8(std::string_view utf8);
// The code points of UTF-8 text; each invalid byte gives U+FFFD.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
std::u32string DecodeUtf8(std::string_view utf8);

// Case mapping of single Windows-1252 bytes, letters of the whole code page
// (ASCII, Latin-1 letters and the few letters of 0x80..0x9F).
unsigned char ToUpper(unsigned char byte);
unsigned char ToLower(unsigned char byte);
bool IsLetter(unsigned char byte);

}  // namespace win1252
