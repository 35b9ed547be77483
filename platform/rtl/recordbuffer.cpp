/*
 * Turns field values into the bytes of a record buffer and back, and converts between currency, a
 * 64-bit count of ten-thousandths, and packed decimal digits. The scalar routines go through two
 * small templates that copy raw bytes. The decimal conversions work on an unsigned magnitude and
 * apply the sign last, so the most negative 64-bit value passes through them. CurrencyToBcd and
 * RoundCurrencyToPlaces share one rounding helper and therefore round alike. Nothing here keeps
 * state or knows the size of a buffer; a conversion that can fail clears its result first and
 * answers false.
 */
#include "platform/rtl/recordbuffer.h"

#include <cmath>
#include <cstring>

namespace recordbuffer {

namespace {

// Copying bytes instead of casting the pointer lets a field start at an odd address, as happens
// behind a text or byte field. The bytes keep the machine's order, so the little-endian form
// relies on a little-endian host.
template <class T>
void Put(void* buffer, T value) {
    std::memcpy(buffer, &value, sizeof(T));
}

template <class T>
T Get(const void* buffer) {
    T value;
    std::memcpy(&value, buffer, sizeof(T));
    return value;
}

constexpr uint8_t kBcdNegative = 0x80;
constexpr uint8_t kBcdSpecial = 0x40;
constexpr uint8_t kBcdPlacesMask = 0x3F;
constexpr int32_t kBcdMaxDigits = 64;

// An exponent of zero or less gives 1; the callers here pass 0 to 4.
uint64_t PowerOfTen(int32_t exponent) {
    uint64_t result = 1;
    for (int32_t i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

// Index 0 is the most significant digit. A malformed byte can yield 10 to 15, so callers reading a
// foreign BCD test for more than 9.
int DigitAt(const TBcd& bcd, int32_t index) {
    uint8_t pair = bcd.Fraction[index / 2];
    return index % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

// A magnitude of ten-thousandths as the whole number of its value rounded
// half away from zero to places (0..4) decimals.
uint64_t BcdRoundedDigits(uint64_t magnitude, int32_t places) {
    // With 12350 (1.2350) and 2 places the divisor is 100: 123 remain, and the remainder 50,
    // doubled, reaches 100, so the result is 124. With 12345 the remainder 45 leaves 123. Four
    // places divide by 1 and never round.
    const uint64_t divisor = PowerOfTen(4 - places);
    uint64_t scaled = magnitude / divisor;
    if ((magnitude % divisor) * 2 >= divisor)
        ++scaled;
    return scaled;
}

void SetDigitAt(TBcd& bcd, int32_t index, int digit) {
    uint8_t& pair = bcd.Fraction[index / 2];
    if (index % 2 == 0)
        pair = static_cast<uint8_t>((pair & 0x0F) | (digit << 4));
    else
        pair = static_cast<uint8_t>((pair & 0xF0) | digit);
}

}  // namespace

void WriteWordBool(void* buffer, bool value) {
    Put<uint16_t>(buffer, value ? 0xFFFF : 0);
}
bool ReadWordBool(const void* buffer) {
    return Get<uint16_t>(buffer) != 0;
}

void WriteSmallInt(void* buffer, int16_t value) {
    Put(buffer, value);
}
int16_t ReadSmallInt(const void* buffer) {
    return Get<int16_t>(buffer);
}
void WriteInteger(void* buffer, int32_t value) {
    Put(buffer, value);
}
int32_t ReadInteger(const void* buffer) {
    return Get<int32_t>(buffer);
}
void WriteInt64(void* buffer, int64_t value) {
    Put(buffer, value);
}
int64_t ReadInt64(const void* buffer) {
    return Get<int64_t>(buffer);
}
void WriteDouble(void* buffer, double value) {
    Put(buffer, value);
}
double ReadDouble(const void* buffer) {
    return Get<double>(buffer);
}
void WriteByte(void* buffer, uint8_t value) {
    Put(buffer, value);
}
uint8_t ReadByte(const void* buffer) {
    return Get<uint8_t>(buffer);
}

void WriteMillisecondsAsDouble(void* buffer, int64_t ms) {
    WriteDouble(buffer, static_cast<double>(ms));
}

bool ReadMillisecondsFromDouble(const void* buffer, int64_t& ms) {
    // NaN must be caught by isfinite, because both comparisons are false for it. The upper bound
    // is exclusive since 2^63 is a double but not an int64_t, while -2^63 is both.
    double value = std::trunc(ReadDouble(buffer));
    ms = 0;
    // The range test happens in double so that no conversion is undefined.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return false;
    ms = static_cast<int64_t>(value);
    return true;
}

void WriteText(void* buffer, const char* chars, int32_t count) {
    char* target = static_cast<char*>(buffer);
    if (count > 0)
        std::memcpy(target, chars, static_cast<size_t>(count));
    // The zero byte is written even for a zero or negative count, so the buffer needs count + 1
    // bytes and at least one.
    target[count > 0 ? count : 0] = '\0';
}

std::string ReadText(const void* buffer, int32_t maxLength) {
    const char* chars = static_cast<const char*>(buffer);
    // A positive maxLength also covers a field filled to its end without a zero byte. Otherwise
    // the buffer must contain one, or strlen runs on past it.
    size_t length =
        maxLength > 0 ? strnlen(chars, static_cast<size_t>(maxLength)) : std::strlen(chars);
    return std::string(chars, length);
}

void WriteVarBytes(void* buffer, const uint8_t* bytes, int32_t count) {
    if (count < 0)
        count = 0;
    // Clamped before the cast to 16 bits: a count of 65,536 would otherwise be stored as length 0.
    if (count > 0xFFFF)
        count = 0xFFFF;
    Put<uint16_t>(buffer, static_cast<uint16_t>(count));
    if (count > 0)
        std::memcpy(static_cast<uint8_t*>(buffer) + 2, bytes, static_cast<size_t>(count));
}

std::vector<uint8_t> ReadVarBytes(const void* buffer, int32_t maxLength) {
    // The length comes from the buffer itself. Without a positive maxLength it is used as it
    // stands, so that many bytes must follow it.
    int32_t count = Get<uint16_t>(buffer);
    if (maxLength > 0 && count > maxLength)
        count = maxLength;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer) + 2;
    return std::vector<uint8_t>(bytes, bytes + count);
}

void WriteFixedBytes(void* buffer, const uint8_t* bytes, int32_t count) {
    if (count > 0)
        std::memcpy(buffer, bytes, static_cast<size_t>(count));
}

std::vector<uint8_t> ReadFixedBytes(const void* buffer, int32_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    return std::vector<uint8_t>(bytes, bytes + (count > 0 ? count : 0));
}

bool CurrencyToBcd(int64_t value, int32_t precision, int32_t places, TBcd& bcd) {
    // Precision stays 0 on each failing path, and BcdToCurrency rejects that.
    bcd = TBcd();
    if (precision < 1 || precision > kBcdMaxDigits || places < 0 || places > 4 ||
        places > precision)
        return false;
    bool negative = value < 0;
    // The magnitude of the most negative value still fits an unsigned 64-bit.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Example: 123456 (12.3456) with precision 5 and 2 places rounds to 1235. The last digit,
    // index 4, goes alone into byte 2 as 50; the pairs 23 and 01 then fill bytes 1 and 0, giving
    // the digits 01235.
    uint64_t scaled = BcdRoundedDigits(magnitude, places);
    // The digits are zero from the start: only the significant ones are set,
    // from the last, two to a byte. An odd precision puts the last digit in
    // the high half of its byte alone; every byte before it takes a pair.
    int32_t index = precision - 1;
    if (index % 2 == 0 && scaled != 0) {
        SetDigitAt(bcd, index, static_cast<int>(scaled % 10));
        scaled /= 10;
        --index;
    }
    // index is odd here and names the low digit of its byte, so index / 2 is the byte of the whole
    // pair.
    for (; index > 0 && scaled != 0; index -= 2) {
        const auto pair = static_cast<uint32_t>(scaled % 100);
        scaled /= 100;
        bcd.Fraction[index / 2] = static_cast<uint8_t>((pair / 10) << 4 | pair % 10);
    }
    // Digits left over did not fit: 100.00 with precision 4 and 2 places still has a 1 to store.
    if (scaled != 0)
        return false;
    bcd.Precision = static_cast<uint8_t>(precision);
    bcd.SignSpecialPlaces = static_cast<uint8_t>(places);
    if (negative && magnitude != 0)
        bcd.SignSpecialPlaces |= kBcdNegative;
    return true;
}

bool BcdToCurrency(const TBcd& bcd, int64_t& value) {
    value = 0;
    int32_t precision = bcd.Precision;
    int32_t places = bcd.SignSpecialPlaces & kBcdPlacesMask;
    if ((bcd.SignSpecialPlaces & kBcdSpecial) != 0 || precision < 1 || precision > kBcdMaxDigits ||
        places > precision)
        return false;
    // The digits are gathered as ten-thousandths; the digits past the fourth
    // decimal only decide the rounding.
    int32_t kept = precision - places + (places < 4 ? places : 4);
    // The wide type lets a magnitude below 2^64 take one more digit before the limit is tested,
    // and lets the scaling by up to 10,000 further down pass without overflow.
    unsigned __int128 magnitude = 0;
    const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 64;
    // Leading zero pairs add nothing to the magnitude: passed eight bytes,
    // then a byte, at a time (a zero byte holds two valid digits).
    int32_t index = 0;
    // The bound leaves at least one kept digit for the loops below and holds the eight-byte read
    // inside Fraction, as kept is at most 64. Both skips move by whole bytes, so index stays even.
    while (index + 16 < kept && Get<uint64_t>(bcd.Fraction + index / 2) == 0)
        index += 16;
    while (index + 1 < kept && bcd.Fraction[index / 2] == 0)
        index += 2;
    // Eighteen digits stay below 10^18, so the first eighteen kept ones are
    // gathered in 64 bits, a byte at a time, without a range check.
    uint64_t head = 0;
    const int32_t headEnd = kept < index + 18 ? kept : index + 18;
    for (; index + 1 < headEnd && index % 2 == 0; index += 2) {
        const uint8_t pair = bcd.Fraction[index / 2];
        if ((pair >> 4) > 9 || (pair & 0x0F) > 9)
            return false;
        head = head * 100 + (pair >> 4) * 10u + (pair & 0x0Fu);
    }
    // Runs at most once: index is even, so a digit is left over only when kept is odd.
    for (; index < headEnd; ++index) {
        const int digit = DigitAt(bcd, index);
        if (digit > 9)
            return false;
        head = head * 10 + static_cast<unsigned>(digit);
    }
    magnitude = head;
    // Digits after the rounding one change nothing but must still be decimal. For 1.234550 five
    // digits, 12345, are kept and the next 5 makes 12346.
    for (; index < precision; ++index) {
        int digit = DigitAt(bcd, index);
        if (digit > 9)
            return false;
        if (index < kept) {
            magnitude = magnitude * 10 + static_cast<unsigned>(digit);
            if (magnitude >= limit)
                return false;
        } else if (index == kept && digit >= 5) {
            magnitude += 1;
        }
    }
    // Fewer than four places are scaled up to ten-thousandths: 12.5 arrives as 125 with one place
    // and becomes 125000.
    for (int32_t i = places; i < 4; ++i)
        magnitude *= 10;
    bool negative = (bcd.SignSpecialPlaces & kBcdNegative) != 0;
    unsigned __int128 maxMagnitude =
        negative ? static_cast<unsigned __int128>(INT64_MAX) + 1 : INT64_MAX;
    if (magnitude > maxMagnitude)
        return false;
    uint64_t bits = static_cast<uint64_t>(magnitude);
    // Negated while unsigned, because the magnitude 2^63 has no positive signed counterpart.
    value = negative ? static_cast<int64_t>(0 - bits) : static_cast<int64_t>(bits);
    return true;
}

bool RoundCurrencyToPlaces(int64_t value, int32_t places, int64_t& rounded) {
    rounded = 0;
    if (places < 0 || places > 4)
        return false;
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // At most 2^63 plus half a unit: no overflow in 64 bits.
    const uint64_t back = BcdRoundedDigits(magnitude, places) * PowerOfTen(4 - places);
    // Rounding up can leave the range: INT64_MAX at 0 places gives 922337203685478 whole units, or
    // 9223372036854780000 ten-thousandths, which is larger than INT64_MAX.
    const uint64_t largest =
        negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
    if (back > largest)
        return false;
    rounded = negative ? static_cast<int64_t>(0 - back) : static_cast<int64_t>(back);
    return true;
}

void WriteBcd(void* buffer, const TBcd& bcd) {
    std::memcpy(buffer, &bcd, sizeof(TBcd));
}

TBcd ReadBcd(const void* buffer) {
    TBcd bcd;
    std::memcpy(&bcd, buffer, sizeof(TBcd));
    return bcd;
}

}  // namespace recordbuffer
