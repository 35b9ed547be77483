#pragma once
// The forms in which field values lie in the record buffers of datasets.
// The engine's values and the data-access layer's fields read and write the
// same bytes through these routines, so the two always agree. All numbers
// are little-endian; the routines work on raw memory that the caller sized.
//
//   form                 bytes
//   WordBool             2   0000 for False, FFFF for True; any non-zero
//                            word reads as True
//   SmallInt             2   signed
//   Integer              4   signed
//   Int64                8   signed
//   Double               8   IEEE 754 binary64
//   date-time            8   a double holding a count of milliseconds
//   text                 n+1 the characters, then a zero byte
//   variable bytes       2+n unsigned 16-bit length, then the bytes
//   BCD                  34  see TBcd below

#include <cstdint>
#include <string>
#include <vector>

namespace recordbuffer {

void WriteWordBool(void* buffer, bool value);
bool ReadWordBool(const void* buffer);

void WriteSmallInt(void* buffer, int16_t value);
int16_t ReadSmallInt(const void* buffer);
void WriteInteger(void* buffer, int32_t value);
int32_t ReadInteger(const void* buffer);
void WriteInt64(void* buffer, int64_t value);
int64_t ReadInt64(const void* buffer);
void WriteDouble(void* buffer, double value);
double ReadDouble(const void* buffer);
void WriteByte(void* buffer, uint8_t value);
uint8_t ReadByte(const void* buffer);

// A millisecond count held as a double. Reading truncates toward zero and
// answers false (with 0) for a double that is not finite or outside 64 bits.
void WriteMillisecondsAsDouble(void* buffer, int64_t ms);
bool ReadMillisecondsFromDouble(const void* buffer, int64_t& ms);

// Zero-terminated text. Reading stops at the zero byte or after maxLength
// characters when maxLength is positive.
void WriteText(void* buffer, const char* chars, int32_t count);
std::string ReadText(const void* buffer, int32_t maxLength);

// Bytes behind a 16-bit length; at most 65,535 bytes are written. Reading
// takes at most maxLength bytes when maxLength is positive.
void WriteVarBytes(void* buffer, const uint8_t* bytes, int32_t count);
std::vector<uint8_t> ReadVarBytes(const void* buffer, int32_t maxLength);
// Bytes without a length.
void WriteFixedBytes(void* buffer, const uint8_t* bytes, int32_t count);
std::vector<uint8_t> ReadFixedBytes(const void* buffer, int32_t count);

// The class library's binary-coded decimal:
//   offset size  field
//   0      1     Precision: the number of digits held (1..64)
//   1      1     SignSpecialPlaces: bit 7 set for a negative value, bit 6 a
//                special value, bits 0-5 the digits after the decimal point
//   2      32    Fraction: the digits, two per byte, the first digit in the
//                high nibble of byte 0
struct TBcd {
    uint8_t Precision = 0;
    uint8_t SignSpecialPlaces = 0;
    uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is 34 bytes");

// A currency (ten-thousandths) as a BCD of the given precision and places;
// the value is rounded half away from zero to places (0..4) digits. False
// when the digits do not fit the precision.
bool CurrencyToBcd(int64_t value, int32_t precision, int32_t places, TBcd& bcd);
// A BCD as a currency, rounded half away from zero to 4 decimals. False for
// a special or malformed BCD or a value outside the currency range.
bool BcdToCurrency(const TBcd& bcd, int64_t& value);
// The currency that CurrencyToBcd with places (and room for every digit)
// then BcdToCurrency make of value, without the BCD: value rounded half
// away from zero to places decimals. False where that round trip fails:
// places outside 0..4, or a rounding past the currency range.
bool RoundCurrencyToPlaces(int64_t value, int32_t places, int64_t& rounded);
void WriteBcd(void* buffer, const TBcd& bcd);
TBcd ReadBcd(const void* buffer);

}  // namespace recordbuffer
