/*
 * Runs the case mappings through MapBytes and the ordering functions through CompareFolded, two
 * templates that take the fold as a parameter. A public function mostly just picks the fold: none,
 * ASCII or Windows-1252. The two case-blind equality tests reuse the matching comparison after
 * cheaper checks.
 */
#include "platform/rtl/textcase.h"

#include "platform/rtl/win1252.h"

namespace {

unsigned char AsciiUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
}
unsigned char AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
}

template <typename Map>
std::string MapBytes(std::string_view s, Map map) {
    std::string out(s);
    // The cast to unsigned char hands bytes from 0x80 up to the fold as 128 to 255.
    for (char& c : out)
        c = static_cast<char>(map(static_cast<unsigned char>(c)));
    return out;
}

// The first differing folded byte decides, and a text that is a prefix of the other sorts first.
// Bytes compare as unsigned, so accented letters follow ASCII. Because the case-blind folds go to
// upper case, "_" (0x5F) sorts after letters: CompareText puts "ab" before "a_".
template <typename Fold>
int CompareFolded(std::string_view a, std::string_view b, Fold fold) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int ca = fold(static_cast<unsigned char>(a[i]));
        const int cb = fold(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

unsigned char Identity(unsigned char c) {
    return c;
}

}  // namespace

std::string UpperCase(std::string_view s) {
    return MapBytes(s, AsciiUpper);
}
std::string LowerCase(std::string_view s) {
    return MapBytes(s, AsciiLower);
}
std::string AnsiUpperCase(std::string_view s) {
    return MapBytes(s, win1252::ToUpper);
}
std::string AnsiLowerCase(std::string_view s) {
    return MapBytes(s, win1252::ToLower);
}

int CompareStr(std::string_view a, std::string_view b) {
    return CompareFolded(a, b, Identity);
}
int CompareText(std::string_view a, std::string_view b) {
    return CompareFolded(a, b, AsciiUpper);
}
int AnsiCompareStr(std::string_view a, std::string_view b) {
    // Plain byte order, the same result as CompareStr.
    return CompareFolded(a, b, Identity);
}
int AnsiCompareText(std::string_view a, std::string_view b) {
    return CompareFolded(a, b, win1252::ToUpper);
}

bool SameStr(std::string_view a, std::string_view b) {
    return a == b;
}
// Both folds map one byte to one byte, so texts of equal bytes are the same
// text; only others need the byte-by-byte fold (a name looked up by its own
// spelling, the usual case, is settled by one comparison).
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a == b || CompareText(a, b) == 0);
}
bool AnsiSameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a == b || AnsiCompareText(a, b) == 0);
}
