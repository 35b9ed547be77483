#pragma once
// Query specification files (".brfr"): the generator's grid rows saved as
// text, scrambled and Base64-encoded line by line.
//
// Plain specification text, one line each:
//
//   LINE                 CONTENT
//   <WHERE>              start of the criteria section
//   {_lb} ... values     the criteria table in the string table's standard
//   ...                  text form: per store "{" caption "}", then one
//                        line per row
//   </WHERE>             end of the section
//   <SELECT> ...         the select table, present when the SQL grids exist
//   </SELECT>
//   <ORDER> ... </ORDER> the order table, likewise
//   <GROUP> ... </GROUP> the group table, likewise
//
// Stored form: the plain text (every line followed by CR LF) is cut into
// pieces of 45 bytes from the start, the last piece possibly shorter. Each
// piece is scrambled and Base64-encoded (standard alphabet, "=" padding)
// onto a line of its own, so a full piece gives 60 characters; every line
// of the file ends in CR LF. A file whose first line is exactly "<WHERE>"
// is plain text and is read without decoding, so such files can be
// written by hand.
//
// The scrambler is obfuscation with fixed constants, not security: it
// keeps the file from being read at a glance, and anybody with this source
// can read or forge one. Loading therefore checks every row it reads.

#include <cstdint>
#include <string>
#include <string_view>

class TStrings;

// Bytes of plain text per stored line.
constexpr size_t kSpecPieceSize = 45;

// The scrambler: a 16-bit key register that starts at a fixed seed for
// every piece; each byte is combined by exclusive or with the register's
// high byte, then the register becomes (scrambled byte + register) *
// multiplier + addend, modulo 2^16. Unscrambling runs the same register
// over the scrambled bytes.
constexpr uint16_t kSpecScrambleSeed = 0x5A3C;
constexpr uint16_t kSpecScrambleMultiplier = 0x6D2B;
constexpr uint16_t kSpecScrambleAddend = 0x3E91;

// One piece scrambled and encoded onto one line, and back. Empty input
// gives empty output. Unscrambling raises EConvertError for a line that is
// not Base64.
std::string ScrambleSpecPiece(std::string_view piece);
std::string UnscrambleSpecLine(std::string_view line);

// The stored lines of plain lines, each followed by CR LF; empty when lines
// is empty or its text is empty.
std::string EncodeSpecText(const TStrings& lines);
// The plain text of stored lines (each decoded on its own, the pieces
// concatenated); empty when lines is empty or its text is empty.
std::string DecodeSpecText(const TStrings& lines);
