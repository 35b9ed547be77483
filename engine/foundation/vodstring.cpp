// Identifiers, quoting, escaping and the small text routines.

#include "engine/foundation/vodstring.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/foundation/vodcollate.h"
#include "platform/os/sysinfo.h"

namespace {

// Codes 0 to 32 count as blank, so control characters and zero do too. The cast keeps codes from
// 128 up out of the range: where char is signed they are negative and would pass the test.
bool IsBlank(char ch) {
    return static_cast<unsigned char>(ch) <= 32;
}

}  // namespace

// ---- identifiers and character classes --------------------------------------

bool IsIdentifier(std::string_view text) {
    // One look-up per character in a table of both sets: every name a
    // definition adds is checked, a query's result columns at every
    // statement.
    constexpr uint8_t kStarts = 1;
    constexpr uint8_t kContinues = 2;
    // Filled on the first call and kept for the rest of the run; the language makes concurrent
    // first calls wait until the table is complete.
    static const std::array<uint8_t, 256> identifierKinds = [] {
        std::array<uint8_t, 256> kinds{};
        for (int c = 0; c < 256; ++c) {
            const char ch = static_cast<char>(c);
            kinds[c] = static_cast<uint8_t>((IdentStartChars.Contains(ch) ? kStarts : 0) |
                                            (IdentChars.Contains(ch) ? kContinues : 0));
        }
        return kinds;
    }();
    // The empty test must come first: it protects text[0] here and text.begin() + 1 below.
    if (text.empty() || !(identifierKinds[static_cast<unsigned char>(text[0])] & kStarts))
        return false;
    // For a one-character text this range is empty and all_of yields true, so a lone start
    // character is an identifier.
    return std::all_of(text.begin() + 1, text.end(), [](char ch) {
        return (identifierKinds[static_cast<unsigned char>(ch)] & kContinues) != 0;
    });
}

std::string MakeIdentifier(std::string_view text) {
    std::string result(text);
    MakeIdentifierFrom(result, 0);
    return result;
}

// Replaces in place and never changes the length, so positions in the text stay valid. A from at
// or past the end changes nothing, and an empty text stays empty.
void MakeIdentifierFrom(std::string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i) {
        // The stricter set applies to index 0 of the whole text, not to from; a tail cleaned
        // separately therefore gets the same result as in a full pass.
        const TVODCharSet& allowed = i == 0 ? IdentStartChars : IdentChars;
        if (!allowed.Contains(text[i]))
            text[i] = '_';
    }
}

// Reads the shared class table, whereas IsIdentifier and MakeIdentifierFrom work from the
// character sets.
bool IsIdentStartChar(char ch) {
    return (IdentCharClasses()[static_cast<unsigned char>(ch)] & kIdentStarts) != 0;
}
bool IsDigitChar(char ch) {
    return DigitChars.Contains(ch);
}
bool IsIdentChar(char ch) {
    return (IdentCharClasses()[static_cast<unsigned char>(ch)] & kIdentContinues) != 0;
}
bool IsBlankChar(char ch) {
    return BlankChars.Contains(ch);
}
bool IsLineBreakChar(char ch) {
    return ch == '\r' || ch == '\n';
}
bool IsSignChar(char ch) {
    return ch == '+' || ch == '-';
}
bool IsExponentChar(char ch) {
    return ch == 'E' || ch == 'e';
}

// ---- quoting and escaping ---------------------------------------------------

std::string QuoteText(std::string_view text, char quoteChar) {
    // Inner quotes are doubled before the outer pair is added, so a"b quoted with " becomes
    // "a""b", and an empty text becomes just the two quotes.
    std::string result(1, quoteChar);
    result += DoubleChar(quoteChar, text);
    result.push_back(quoteChar);
    return result;
}

std::string DoubleChar(char ch, std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        result.push_back(c);
        if (c == ch)
            result.push_back(ch);
    }
    return result;
}

// Shrinks runs pair by pair from the end: four adjacent ch become two, and three become two
// because the odd one at the front has no partner.
std::string UndoubleChar(char ch, std::string_view text) {
    std::string result(text);
    for (size_t i = result.size(); i >= 2;) {
        if (result[i - 1] == ch && result[i - 2] == ch) {
            result.erase(i - 1, 1);
            // Steps over both characters of the pair, so the one that was kept is not paired again
            // with its left neighbour. The loop condition i >= 2 keeps this from going below zero.
            i -= 2;
        } else {
            --i;
        }
    }
    return result;
}

// Each character is translated once from the input, so the "&" of an entity just written is not
// escaped again: a<b gives a&ltb.
std::string EscapeXMLText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '"':
                result += "&quot";
                break;
            case '&':
                result += "&amp";
                break;
            case '\'':
                result += "&apos";
                break;
            case '<':
                result += "&lt";
                break;
            case '>':
                result += "&gt";
                break;
            default:
                result.push_back(ch);
        }
    }
    return result;
}

// Decodes in a single pass without looking at its own output, so "&amplt" gives "&lt" and not "<".
// This makes it the inverse of EscapeXMLText.
std::string UnescapeXMLText(std::string_view text) {
    static constexpr struct {
        std::string_view name;
        // No name is a prefix of another, so the order of the entries does not affect which one
        // matches.
        char ch;
    } kEntities[] = {{"amp", '&'}, {"apos", '\''}, {"gt", '>'}, {"lt", '<'}, {"quot", '"'}};
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            bool replaced = false;
            for (const auto& e : kEntities)
                if (text.substr(i + 1, e.name.size()) == e.name) {
                    result.push_back(e.ch);
                    // Skips the name only; the loop's own increment moves past the "&".
                    i += e.name.size();
                    replaced = true;
                    break;
                }
            if (replaced)
                continue;
        }
        // Reached by ordinary characters and by an "&" that starts no known entity, which is kept
        // as it is.
        result.push_back(text[i]);
    }
    return result;
}

// Only the first character of each word changes; the others keep their case, so "new yORK" becomes
// "New YORK".
std::string CapitalizeWords(std::string_view text) {
    std::string result(text);
    for (size_t i = 0; i < result.size(); ++i)
        if (i == 0 || WordSeparatorChars.Contains(result[i - 1]))
            result[i] = CharToUpperANSI(result[i]);
    return result;
}

// ---- searching and measuring ------------------------------------------------

int32_t TextPos(std::string_view subText, std::string_view text) {
    // find would report an empty text at index 0, hence position 1; here it counts as not found.
    if (subText.empty())
        return 0;
    size_t p = text.find(subText);
    return p == std::string_view::npos ? 0 : static_cast<int32_t>(p) + 1;
}

int32_t TextLastPos(std::string_view subText, std::string_view text) {
    if (subText.empty())
        return 0;
    size_t p = text.rfind(subText);
    return p == std::string_view::npos ? 0 : static_cast<int32_t>(p) + 1;
}

int32_t CountTextOccurrences(std::string_view subText, std::string_view text) {
    // With an empty subText the search would never move forward and the loop would not end.
    if (subText.empty())
        return 0;
    int32_t count = 0;
    // Resumes after the whole match, so matches do not overlap: "aa" occurs twice in "aaaa".
    for (size_t p = text.find(subText); p != std::string_view::npos;
         p = text.find(subText, p + subText.size()))
        ++count;
    return count;
}

int32_t TextLength(std::string_view text) {
    return static_cast<int32_t>(text.size());
}

int32_t TextMemorySize(std::string_view text) {
    return static_cast<int32_t>(text.size());
}

// Drops spaces only, unlike TrimBlanks, which takes all codes up to 32. A zero or negative count
// gives 0 without reading chars.
int32_t TrimmedCharCount(const char* chars, int32_t count) {
    while (count > 0 && chars[count - 1] == ' ')
        --count;
    return std::max(count, 0);
}

int32_t TrimmedTextLength(std::string_view text) {
    return TrimmedCharCount(text.data(), static_cast<int32_t>(text.size()));
}

std::string TextRight(std::string_view text, int32_t count) {
    // A count below zero gives an empty text, one above the length the whole text; the clamp also
    // keeps the subtraction below from wrapping around.
    size_t n =
        static_cast<size_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(text.size())));
    return std::string(text.substr(text.size() - n));
}

// ---- padding, trimming, splitting, joining ----------------------------------

std::string PadLeftTo(std::string_view text, int32_t width, char padChar) {
    size_t w = static_cast<size_t>(std::max(width, 0));
    // A text that is too long is cut to its first w characters: "12345" at width 3 gives "123".
    // ZeroPadLeft leaves such a text whole.
    if (text.size() >= w)
        return std::string(text.substr(0, w));
    return std::string(w - text.size(), padChar) + std::string(text);
}

std::string ZeroPadLeft(std::string_view text, int32_t width) {
    size_t w = static_cast<size_t>(std::max(width, 0));
    if (text.size() >= w)
        return std::string(text);
    return std::string(w - text.size(), '0') + std::string(text);
}

// Adds zeros up to the wanted number of fraction digits and never removes any: with "." and 3
// digits, "1.5" becomes "1.500" and "7" becomes "7.000".
std::string PadFraction(std::string_view text, int32_t digits, char separator) {
    std::string result(text);
    size_t sep = result.rfind(separator);
    size_t have = 0;
    if (sep == std::string::npos)
        result.push_back(separator);
    else
        have = result.size() - sep - 1;
    // Once this holds, digits is positive and greater than have, so the unsigned subtraction
    // cannot wrap.
    if (have < static_cast<size_t>(std::max(digits, 0)))
        result.append(static_cast<size_t>(digits) - have, '0');
    return result;
}

std::string TrimLeadingChar(std::string_view text, char ch) {
    size_t first = text.find_first_not_of(ch);
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimTrailingChar(std::string_view text, char ch) {
    size_t last = text.find_last_not_of(ch);
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string TrimChar(std::string_view text, char ch) {
    return TrimTrailingChar(TrimLeadingChar(text, ch), ch);
}

std::string TrimBlanks(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

std::string TrimTrailingBlanks(std::string_view text) {
    size_t last = text.size();
    while (last > 0 && IsBlank(text[last - 1]))
        --last;
    return std::string(text.substr(0, last));
}

std::string TrimTrailingText(std::string_view text, std::string_view subText) {
    // Removing an empty suffix would never shorten the text, and the loop below would not end.
    if (subText.empty())
        return std::string(text);
    while (text.size() >= subText.size() && text.substr(text.size() - subText.size()) == subText)
        text.remove_suffix(subText.size());
    return std::string(text);
}

std::string TrimLeadingZeros(std::string_view text) {
    size_t first = 0;
    // Stops before the last character, so "007" gives "7" and "000" gives "0" rather than an empty
    // text.
    while (first + 1 < text.size() && text[first] == '0')
        ++first;
    return std::string(text.substr(first));
}

std::string RepeatText(std::string_view text, int32_t count) {
    std::string result;
    // Must precede the cast to size_t, which would turn a negative count into a huge size.
    if (count <= 0 || text.empty())
        return result;
    result.reserve(text.size() * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        result += text;
    return result;
}

// Call it repeatedly to consume a list: "a,,b" yields "a", then an empty head, then "b". The two
// strings must be distinct objects, because text is edited after head is set.
void SplitOffToken(std::string& text, char separator, std::string& head) {
    size_t p = text.find(separator);
    if (p == std::string::npos) {
        head = std::move(text);
        // A moved-from string has unspecified content, so the promised empty text needs this call.
        text.clear();
        return;
    }
    head = text.substr(0, p);
    text.erase(0, p + 1);
}

void AppendDelimited(std::string_view item, TVODStringBuilder& builder,
                     std::string_view separator) {
    // Goes by the builder's content, not by a count of items: empty items at the start leave no
    // separator, while an empty item after other text adds one.
    if (builder.Length() > 0)
        builder.Append(separator);
    builder.Append(item);
}

std::string JoinWithCRLF(const std::vector<std::string>& strings, int32_t count) {
    std::string result;
    int32_t n = std::clamp<int32_t>(count, 0, static_cast<int32_t>(strings.size()));
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0)
            result += "\r\n";
        result += strings[i];
    }
    return result;
}

std::string ReplaceAllText(std::string_view text, std::string_view oldText,
                           std::string_view newText, bool ignoreCase) {
    if (oldText.empty())
        return std::string(text);
    // Matches are found in the upper-cased copy but the pieces are cut from text, so kept parts
    // retain their case. The offsets agree only as long as TextToUpperANSI preserves the length.
    std::string haystack = ignoreCase ? TextToUpperANSI(text) : std::string(text);
    std::string needle = ignoreCase ? TextToUpperANSI(oldText) : std::string(oldText);
    std::string result;
    size_t from = 0;
    for (size_t p = haystack.find(needle); p != std::string::npos;
         p = haystack.find(needle, from)) {
        result.append(text.substr(from, p - from));
        result.append(newText);
        // Continues after the match in the source, so newText is never searched and replacing "a"
        // by "aa" ends normally.
        from = p + needle.size();
    }
    result.append(text.substr(from));
    return result;
}

std::string ReplaceTextAt(std::string_view text, std::string_view oldText, int32_t position,
                          std::string_view newText) {
    // Out-of-range positions behave like the runtime's delete and insert: a
    // position outside the text deletes nothing, and the insertion is
    // clamped to the text.
    std::string result(text);
    // Computed in 64 bits, as subtracting 1 from the smallest int32_t would overflow.
    int64_t index = int64_t{position} - 1;
    if (index >= 0 && index < static_cast<int64_t>(result.size()))
        result.erase(static_cast<size_t>(index), oldText.size());
    size_t at = static_cast<size_t>(std::clamp<int64_t>(index, 0, result.size()));
    result.insert(at, newText);
    return result;
}

// Builds the output character by character and, when a line reaches width, turns its last break
// character into lineBreak. With width 5, a blank as break character and CR LF as lineBreak, "ab
// cd ef" reaches column 5 at "d", the blank at index 2 is replaced, and "cd" starts the next line
// at column 2.
std::string WrapTextLines(std::string_view text, std::string_view lineBreak,
                          const TVODCharSet& breakChars, int32_t width, bool forceBreak) {
    // Also protects the division by width in the reserve below.
    if (width <= 0)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / static_cast<size_t>(width) * lineBreak.size());
    int32_t column = 0;
    size_t lastBreak = std::string::npos;  // index in out of the line's last break character
    for (char ch : text) {
        out.push_back(ch);
        if (ch == '\r' || ch == '\n') {
            column = 0;
            // A break character before an existing line break belongs to a finished line and must
            // not be replaced later.
            lastBreak = std::string::npos;
            continue;
        }
        ++column;
        bool isBreak = breakChars.Contains(ch);
        if (isBreak)
            lastBreak = out.size() - 1;
        // Without forceBreak an overlong word runs on past width until the next break character,
        // which is then replaced at once.
        if (column < width || (lastBreak == std::string::npos && !forceBreak))
            continue;
        if (lastBreak != std::string::npos) {
            out.replace(lastBreak, 1, lineBreak);
            // What follows the inserted break is already the start of the new line, so the count
            // resumes from its length rather than from zero.
            column = static_cast<int32_t>(out.size() - (lastBreak + lineBreak.size()));
        } else {
            out.append(lineBreak);
            column = 0;
        }
        lastBreak = std::string::npos;
    }
    return out;
}

// ---- special tests ----------------------------------------------------------

std::string NewGUIDText() {
    std::array<uint8_t, 16> g = ossys::NewGUID();
    // The registry form shows Data1 to Data3 as numbers (their bytes are
    // little-endian) and Data4 byte by byte.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (int i = 0; i < 16; ++i) {
        // i counts bytes of two digits each, so dashes before bytes 4, 6, 8 and 10 give the
        // 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        // Reads through kOrder: if the first four bytes are 33 22 11 00, the text starts with
        // 00112233.
        uint8_t b = g[kOrder[i]];
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    text.push_back('}');
    return text;
}

bool HasUTF16LEMark(const TVODBytes& bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

// A hint of two-byte characters without a mark: "A" in little-endian UTF-16 is 41 00. Fewer than
// two bytes give false.
bool HasZeroInFirstTwoBytes(const TVODBytes& bytes) {
    return bytes.size() >= 2 && (bytes[0] == 0 || bytes[1] == 0);
}
