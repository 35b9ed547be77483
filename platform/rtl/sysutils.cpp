/*
 * Builds its results from a few shared private helpers and keeps no state between calls. Integer
 * text goes through ParseInteger, which reads into 64 bits and reports success; the Try forms pass
 * that answer on, the plain forms turn failure into EConvertError and the Def forms into the
 * caller's default. StringReplace searches with FindFrom, so the exact and the case-blind
 * replacement share one loop. AnsiExtractQuotedStr is the one reader that moves a position owned
 * by the caller, so quoted items can be read one after another.
 */
#include "platform/rtl/sysutils.h"

#include <charconv>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/win1252.h"

namespace {

// The cast matters where char is signed: byte 0xE9 would be -23 there and pass as a blank.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Takes and returns 0-based positions, unlike Pos.
size_t FindFrom(std::string_view s, std::string_view pattern, size_t from, bool ignoreCase) {
    if (!ignoreCase)
        return s.find(pattern, from);
    if (pattern.size() > s.size())
        return std::string_view::npos;
    // The bound is a sum, not s.size() - pattern.size() - i, so unsigned arithmetic cannot wrap
    // below zero.
    for (size_t i = from; i + pattern.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < pattern.size() && win1252::ToUpper(static_cast<unsigned char>(s[i + k])) ==
                                         win1252::ToUpper(static_cast<unsigned char>(pattern[k])))
            ++k;
        if (k == pattern.size())
            return i;
    }
    return std::string_view::npos;
}

// The width only pads and does not cut: 255 with 4 digits gives "00FF", while 0x12345 with 4
// digits keeps its five digits.
std::string HexDigits(uint64_t value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The body runs before the test so that zero still yields one digit, "0".
    do {
        out.insert(out.begin(), kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (digits > 0 && static_cast<int>(out.size()) < digits)
        out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
    return out;
}

// Reads an integer of at most `bits` bits (32 or 64). Decimal text must fit
// the signed range; hexadecimal text may use the whole unsigned range and
// wraps into the signed one, so "$FFFFFFFF" is -1 as a 32-bit integer.
bool ParseInteger(std::string_view s, int bits, int64_t& value) {
    size_t i = 0;
    // Only spaces are skipped here. A leading tab stays in place and makes from_chars fail.
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches empty text as well as a lone sign or prefix such as "-", "$" or "0x".
    if (i >= s.size())
        return false;
    uint64_t magnitude = 0;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    // With an unsigned target from_chars accepts no sign, so "--5" fails. It also reports values
    // beyond 64 bits, and the ptr test refuses trailing characters.
    auto [ptr, ec] = std::from_chars(first, last, magnitude, base);
    if (ec != std::errc() || ptr != last)
        return false;
    if (base == 16) {
        const uint64_t maxUnsigned = bits == 32 ? std::numeric_limits<uint32_t>::max()
                                                : std::numeric_limits<uint64_t>::max();
        if (magnitude > maxUnsigned)
            return false;
        // A minus sign negates modulo 2^64 before the cut to the wanted width, so "-$1" gives -1
        // and "-$FFFFFFFF" gives 1 as a 32-bit integer.
        uint64_t bitsValue = negative ? (0 - magnitude) : magnitude;
        value = bits == 32
                    ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(bitsValue)))
                    : static_cast<int64_t>(bitsValue);
        return true;
    }
    // The negative side reaches one further: "-2147483648" fits 32 bits, "2147483648" does not.
    const uint64_t limit =
        (bits == 32 ? uint64_t{0x7FFFFFFF} : uint64_t{0x7FFFFFFFFFFFFFFF}) + (negative ? 1 : 0);
    if (magnitude > limit)
        return false;
    // Negating while still unsigned lets a magnitude of 2^63 become the smallest int64 without
    // signed overflow.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

[[noreturn]] void RaiseNotInteger(std::string_view s) {
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

}  // namespace

std::string Trim(std::string_view s) {
    size_t first = 0;
    size_t last = s.size();
    while (first < last && IsBlankOrControl(s[first]))
        ++first;
    while (last > first && IsBlankOrControl(s[last - 1]))
        --last;
    return std::string(s.substr(first, last - first));
}

std::string TrimLeft(std::string_view s) {
    size_t first = 0;
    while (first < s.size() && IsBlankOrControl(s[first]))
        ++first;
    return std::string(s.substr(first));
}

std::string TrimRight(std::string_view s) {
    size_t last = s.size();
    while (last > 0 && IsBlankOrControl(s[last - 1]))
        --last;
    return std::string(s.substr(0, last));
}

std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags) {
    // An empty pattern would match at the same place again and again, and the loop below would not
    // advance.
    if (oldPattern.empty())
        return std::string(s);
    const bool ignoreCase = (flags & rfIgnoreCase) != 0;
    std::string out;
    size_t from = 0;
    while (true) {
        const size_t at = FindFrom(s, oldPattern, from, ignoreCase);
        if (at == std::string_view::npos)
            break;
        out.append(s.substr(from, at - from));
        out.append(newPattern);
        // The search resumes behind the match in s, not in out, so inserted text is not searched
        // again: replacing every "aa" in "aaa" by "b" gives "ba".
        from = at + oldPattern.size();
        if ((flags & rfReplaceAll) == 0)
            break;
    }
    out.append(s.substr(from));
    return out;
}

std::string QuotedStr(std::string_view s) {
    return AnsiQuotedStr(s, '\'');
}

std::string AnsiQuotedStr(std::string_view s, char quote) {
    std::string out;
    out.reserve(s.size() + 2);
    out += quote;
    for (char c : s) {
        if (c == quote)
            out += quote;
        out += c;
    }
    out += quote;
    return out;
}

// Text behind the closing quote is dropped, as the loop ends there.
std::string AnsiDequotedStr(std::string_view s, char quote) {
    if (s.empty() || s[0] != quote)
        return std::string(s);
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                out += quote;
                ++i;
                continue;
            }
            break;
        }
        out += s[i];
    }
    return out;
}

std::string AnsiExtractQuotedStr(std::string_view s, size_t& pos, char quote) {
    std::string out;
    // Steps over s[pos] without looking at it, so the caller must already stand on the opening
    // quote. For 'ab','c' read from 0 the result is ab and pos becomes 4, the comma.
    ++pos;
    while (pos < s.size()) {
        if (s[pos] == quote) {
            if (pos + 1 < s.size() && s[pos + 1] == quote) {
                out += quote;
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        out += s[pos++];
    }
    return out;
}

int Pos(std::string_view sub, std::string_view s, int offset) {
    if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size())
        return 0;
    // Turns the 1-based offset into a 0-based index and back: looking for "b" in "abcb" from
    // offset 3 searches from index 2 and answers 4.
    const size_t at = s.find(sub, static_cast<size_t>(offset - 1));
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string IntToStr(int32_t value) {
    return IntToStr(static_cast<int64_t>(value));
}

std::string IntToStr(int64_t value) {
    // The longest int64 text has 20 characters with its sign, so the conversion cannot run out of
    // room. to_chars writes no terminator; result.ptr marks the end.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string IntToHex(int32_t value, int digits) {
    // Going through uint32_t prevents sign extension, so -1 gives 8 digits instead of 16.
    return HexDigits(static_cast<uint32_t>(value), digits);
}

std::string IntToHex(int64_t value, int digits) {
    return HexDigits(static_cast<uint64_t>(value), digits);
}

bool TryStrToInt(std::string_view s, int32_t& value) {
    int64_t wide = 0;
    if (!ParseInteger(s, 32, wide))
        return false;
    // The 32-bit parse has already checked the range, so narrowing loses nothing. On failure value
    // keeps what the caller put in it.
    value = static_cast<int32_t>(wide);
    return true;
}

int32_t StrToInt(std::string_view s) {
    int32_t value = 0;
    if (!TryStrToInt(s, value))
        RaiseNotInteger(s);
    return value;
}

int32_t StrToIntDef(std::string_view s, int32_t defaultValue) {
    int32_t value = 0;
    return TryStrToInt(s, value) ? value : defaultValue;
}

bool TryStrToInt64(std::string_view s, int64_t& value) {
    return ParseInteger(s, 64, value);
}

int64_t StrToInt64(std::string_view s) {
    int64_t value = 0;
    if (!TryStrToInt64(s, value))
        RaiseNotInteger(s);
    return value;
}

int64_t StrToInt64Def(std::string_view s, int64_t defaultValue) {
    int64_t value = 0;
    return TryStrToInt64(s, value) ? value : defaultValue;
}
