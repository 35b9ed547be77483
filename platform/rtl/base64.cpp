/*
 * Turns bytes into Base64 text and back, with "=" padding and no line breaks. Both directions work
 * through a 24-bit group that stands for three bytes on one side and four 6-bit characters on the
 * other. The decoder takes only the form the encoder writes, looking characters up in a table
 * built at compile time from the same alphabet. The throwing decoder is a thin layer over the one
 * that answers false.
 */
#include "platform/rtl/base64.h"

#include <array>
#include <cstdint>

#include "platform/rtl/exceptions.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each character, -1 for characters outside the alphabet.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    // Zero is the value of "A", so the unused entries need a mark of their own.
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        // The group has 24 bits, so this shift leaves six and needs no mask. "Man" is 0x4D616E,
        // which splits into 19, 22, 5, 46: "TWFu".
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 63];
        // One byte left over gives two characters and "==" ("M" becomes "TQ=="), two give three
        // and one "=".
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool TryBase64Decode(std::string_view text, std::string& bytes) {
    if (text.size() % 4 != 0)
        return false;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        // Only the last group may be padded; an "=" anywhere else has the table value -1 and is
        // refused below.
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            int value = 0;
            if (k < 4 - padding) {
                value = kDecode[static_cast<unsigned char>(text[i + k])];
                if (value < 0)
                    return false;
            }
            group = group << 6 | static_cast<uint32_t>(value);
        }
        // Bits that padding leaves unused must be zero, so that each byte
        // string has exactly one encoding.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return false;
        out += static_cast<char>(group >> 16);
        if (padding < 2)
            out += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1)
            out += static_cast<char>(group & 0xFF);
    }
    // The caller's string changes only on success. Empty text succeeds with empty bytes.
    bytes = std::move(out);
    return true;
}

std::string Base64Decode(std::string_view text) {
    std::string bytes;
    if (!TryBase64Decode(text, bytes))
        throw EConvertError("Invalid Base64 text");
    return bytes;
}
