#pragma once
// TColor: a colour as a 32-bit integer in blue-green-red order
// ($00BBGGRR), with the two special values clNone and clDefault, and the
// standard named colours. Colours are read and written by name ("clRed")
// or, when they have none, as "$" and eight hex digits. Other layers may
// add names (the system colours of the user interface) with
// AddColorIdents.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

struct TIdentMapEntry {
    int32_t Value;
    std::string Name;
};

// Adds names to the colour table (a value already named keeps its name for
// ColorToString; the new name is still read).
void AddColorIdents(const std::vector<TIdentMapEntry>& entries);

// The name of color, or false when it has none.
bool ColorToIdent(TColor color, std::string& ident);
// The colour of a name (letter case ignored), or false when it names none.
bool IdentToColor(std::string_view ident, TColor& color);
// The name, or "$" and eight upper-case hex digits.
std::string ColorToString(TColor color);
// A name, a decimal number or "$" followed by hex digits; raises
// EConvertError for anything else.
TColor StringToColor(std::string_view text);
