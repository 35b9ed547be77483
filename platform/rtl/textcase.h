#pragma once
// Case mapping and case-insensitive comparison of Windows-1252 text, byte
// by byte. The plain forms (UpperCase, SameText, CompareText) fold only
// ASCII letters; the Ansi forms fold every letter of the code page.
// Locale-aware collation belongs to platform/os, not here.

#include <string>
#include <string_view>

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// <0, 0, >0 as a sorts before, equal to or after b.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);

bool SameStr(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
