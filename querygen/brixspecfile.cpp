/*
 * Turns plain specification text into scrambled Base64 lines and back. The encoder cuts the text
 * by byte count, not at line ends, so a row may span two stored lines and the decoder has to join
 * its pieces before line breaks mean anything. Both directions advance the same key step with the
 * scrambled byte, which keeps their registers equal.
 */
#include "querygen/brixspecfile.h"

#include "platform/rtl/base64.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/sysutils.h"

namespace {

uint16_t NextKey(uint16_t key, uint8_t scrambled) {
    return static_cast<uint16_t>(
        (static_cast<uint32_t>(scrambled) + key) * kSpecScrambleMultiplier + kSpecScrambleAddend);
}

}  // namespace

std::string ScrambleSpecPiece(std::string_view piece) {
    if (piece.empty())
        return {};
    std::string scrambled(piece.size(), '\0');
    uint16_t key = kSpecScrambleSeed;
    for (size_t i = 0; i < piece.size(); ++i) {
        // The first byte of a piece meets 0x5A, the seed's high byte, so "<" (0x3C) is stored as
        // 0x66.
        const auto out =
            static_cast<uint8_t>(static_cast<uint8_t>(piece[i]) ^ static_cast<uint8_t>(key >> 8));
        scrambled[i] = static_cast<char>(out);
        key = NextKey(key, out);
    }
    return Base64Encode(scrambled);
}

std::string UnscrambleSpecLine(std::string_view line) {
    if (line.empty())
        return {};
    std::string bytes = Base64Decode(line);
    uint16_t key = kSpecScrambleSeed;
    for (char& c : bytes) {
        // The scrambled byte is kept before c is overwritten, since the key step needs it.
        const auto in = static_cast<uint8_t>(c);
        c = static_cast<char>(in ^ static_cast<uint8_t>(key >> 8));
        key = NextKey(key, in);
    }
    return bytes;
}

std::string EncodeSpecText(const TStrings& lines) {
    const std::string plain = lines.Text();
    if (lines.Count() == 0 || plain.empty())
        return {};
    std::string text;
    // A text of 100 bytes gives pieces of 45, 45 and 10.
    for (size_t at = 0; at < plain.size(); at += kSpecPieceSize)
        text += ScrambleSpecPiece(std::string_view(plain).substr(at, kSpecPieceSize)) + "\r\n";
    return text;
}

std::string DecodeSpecText(const TStrings& lines) {
    if (lines.Count() == 0 || lines.Text().empty())
        return {};
    std::string text;
    for (int32_t i = 0; i < lines.Count(); ++i)
        text += UnscrambleSpecLine(Trim(lines.Strings(i)));
    return text;
}
