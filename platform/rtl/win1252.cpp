/*
 * Maps bytes to Unicode and back through one table for 0x80..0x9F, with the other byte values
 * standing for themselves. ToUtf8 widens each non-ASCII byte through ToUnicode and writes it with
 * AppendUtf8. The way back has two stages, DecodeUtf8 to code points and then FromUnicode to
 * bytes, so malformed input and characters without a byte both end as '?'. The case functions work
 * on bytes alone and never pass through Unicode. Nothing here keeps state between calls.
 */
#include "platform/rtl/win1252.h"

#include <algorithm>
#include <array>

namespace win1252 {
namespace {

// Code points of the bytes 0x80..0x9F; the rest of the code page equals
// Latin-1. Undefined bytes keep their own value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Picks the shortest UTF-8 form by range: the lead byte carries the top bits, each following byte
// six more. 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

char32_t ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighControls[byte - 0x80];
    return byte;
}

// Searches the table by value, so the index found plus 0x80 is the byte: 0x20AC sits at index 0
// and gives 0x80. A C1 code point such as 0x80, which the table does not hold, gives -1.
int FromUnicode(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

std::string ToUtf8(std::string_view text) {
    // ASCII reads the same in both encodings, and names and paths are
    // mostly ASCII: runs of it are copied whole.
    std::string out;
    // This is a lower bound only, since a non-ASCII byte grows to two or three bytes and the
    // string may still reallocate.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t run = i;
        while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80)
            ++run;
        out.append(text.data() + i, run - i);
        if (run == text.size())
            break;
        AppendUtf8(out, ToUnicode(static_cast<unsigned char>(text[run])));
        i = run + 1;
    }
    return out;
}

std::u32string DecodeUtf8(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte fixes how many continuation bytes must follow, and its remaining low bits
        // start the code point.
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            out += kReplacementCharacter;
            // Skips one byte, not a whole sequence, so decoding picks up again at the next
            // possible lead byte.
            ++i;
            continue;
        }
        bool valid = true;
        for (int k = 1; valid && k <= extra; ++k) {
            if (i + k >= n) {
                valid = false;
                break;
            }
            const unsigned char cont = static_cast<unsigned char>(utf8[i + k]);
            if ((cont & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (!valid) {
            out += kReplacementCharacter;
            // Only the lead byte is given up; the bytes after it are read afresh. E2 41 therefore
            // gives U+FFFD and then 'A', and the letter is not swallowed.
            ++i;
            continue;
        }
        out += cp;
        i += extra + 1;
    }
    return out;
}

std::string FromUtf8(std::string_view utf8) {
    // ASCII reads the same in both encodings: a name with nothing else (a
    // file name, mostly) is copied whole.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (char32_t cp : DecodeUtf8(utf8)) {
        const int byte = FromUnicode(cp);
        // U+FFFD from the decoder has no byte either, so it takes the same '?' path.
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

unsigned char ToUpper(unsigned char b) {
    if (b >= 'a' && b <= 'z')
        return b - 0x20;
    // 0xF7 is the division sign, which lies among the letters but has no case; ToLower leaves out
    // the multiplication sign 0xD7 likewise.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7)
        return b - 0x20;
    switch (b) {
        case 0x9A:
            return 0x8A;  // s caron
        case 0x9C:
            return 0x8C;  // oe ligature
        case 0x9E:
            return 0x8E;  // z caron
        case 0xFF:
            return 0x9F;  // y diaeresis
        default:
            return b;
    }
}

unsigned char ToLower(unsigned char b) {
    if (b >= 'A' && b <= 'Z')
        return b + 0x20;
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7)
        return b + 0x20;
    switch (b) {
        case 0x8A:
            return 0x9A;
        case 0x8C:
            return 0x9C;
        case 0x8E:
            return 0x9E;
        case 0x9F:
            return 0xFF;
        default:
            return b;
    }
}

bool IsLetter(unsigned char b) {
    // A byte whose two cases differ is a letter. The four listed bytes are letters without a case
    // partner in this code page, so the comparison alone would miss them: sharp s, f with hook and
    // the two ordinal indicators.
    return ToUpper(b) != ToLower(b) || b == 0xDF || b == 0x83 || b == 0xAA || b == 0xBA;
}

}  // namespace win1252
