#pragma once
// The canonical text forms of the engine's values: integers, hexadecimal,
// byte sizes, Booleans, character codes, floats, decimals, dates, times,
// timestamps and intervals. The forms SQL reads and writes never depend on
// the locale: the decimal separator is ".", dates are "YYYY-MM-DD".
// Routines named Try... and Is... never raise; they answer false (with a
// zero result) for every text that holds no valid value, out-of-range
// numbers included. The message formatter is ComposeMessage (voderror.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Numbers as text.
std::string IntToText(int32_t value);
// Appends what IntToText makes of value, with no string of its own.
void AppendIntText(std::string& text, int32_t value);
std::string Int64ToText(int64_t value);
// The whole number text of a 128-bit value (results that overflowed 64 bits).
std::string Int128ToText(__int128 value);
std::string ByteToHex(uint8_t value);
std::string LongWordToHex(uint32_t value);
// The general number text with the user's decimal separator
// (FormatSettings): no grouping, trailing zeros dropped; doubles in their
// shortest round-trip digits, currency (ten-thousandths) with up to 4
// decimals.
std::string CurrToLocaleText(int64_t value);
std::string DoubleToLocaleText(double value);
// Decimal text, or hexadecimal after "$" or "0x"; bad text raises
// EConvertError. TextToByteCode also refuses values outside 0..255.
int32_t TextToInt(std::string_view text);
uint8_t TextToByteCode(std::string_view text);
int64_t TextToInt64(std::string_view text);
// Number text with the user's decimal separator; bad text raises
// EConvertError.
int64_t LocaleTextToCurr(std::string_view text);
double LocaleTextToDouble(std::string_view text);
// Below 1,024 (and for negative sizes) the count followed by "B"; else the
// size in KB, MB, GB or TB rounded half away from zero to 2 decimals, in the
// locale's number text: 1,536 gives "1.5KB".
std::string ByteSizeToText(int64_t size);
std::string BytesToHexText(const std::vector<uint8_t>& bytes);
// False for an odd length or a pair that is not two hexadecimal digits.
bool HexTextToBytes(std::string_view text, std::vector<uint8_t>& bytes);

// Float text for SQL and text files: the shortest digits that read back to
// the same double, fixed notation for decimal exponents -4..14, otherwise
// "d.dddE<exponent>"; "NAN", "INF" and "-INF" for the special values.
std::string DoubleToTextSep(char decimalChar, double value);
std::string DoubleToSQLText(double value);
// An optional "-", digits with at most one ".", and an optional exponent
// ("E" or "e", an optional sign, digits). No "+" in front, no blanks.
bool TryTextToDouble(std::string_view text, double& value);
// An optional "-", digits with at most one "."; the value rounded half
// away from zero to 4 decimals as a count of ten-thousandths.
bool TryTextToDecimal(std::string_view text, int64_t& value);

// A Decimal (ten-thousandths) as text with "."; with scale > 0 exactly
// scale decimals follow the point (more are never cut: the value has at most
// 4).
std::string DecimalToText(int32_t scale, int64_t value);

// Digits only after an optional single "-", fitting 64 bits.
bool TryTextToInt64(std::string_view text, int64_t& value);
bool IsIntegerText(std::string_view text, bool allowNegative);
bool IsBigIntText(std::string_view text);
bool IsDoubleText(std::string_view text);

std::string BooleanToText(bool value);
// "TRUE" or "FALSE" in any letter case, trailing blanks ignored.
bool TryTextToBoolean(std::string_view text, bool& value);
// "#" followed by an integer; the code is its low 8 bits.
bool TryCharCodeToByte(std::string_view text, uint8_t& code);
// An optional "#", then an integer 0..255.
bool IsCharCodeText(std::string_view text);

// "YYYY-MM-DD", the year padded to at least 4 digits.
std::string DateToText(int32_t date);
bool TryTextToDate(std::string_view text, int32_t& date);
// "HH:MM", then ":SS" when the seconds or milliseconds are not 0, then
// ".ZZZ" when the milliseconds are not 0; without clock24 on a 12-hour
// clock followed by " AM" or " PM".
std::string TimeToText(int32_t time, bool clock24);
// "H:M", "H:M:S" or "H:M:S.F" with an optional " AM" or " PM" (any case);
// F is a decimal fraction of a second of up to three digits.
bool TryTextToTime(std::string_view text, int32_t& time);
std::string TimestampToText(bool clock24, int64_t timestamp);
// A date, optionally followed by a blank and a time (midnight without).
bool TryTextToTimestamp(std::string_view text, int64_t& timestamp);
bool IsDateText(std::string_view text);
bool IsTimeText(std::string_view text);
bool IsTimestampText(std::string_view text);

// Year-month intervals: Month "M" (total months), Year "Y", Year To Month
// "Y-MM". Day-time intervals: the shape "D H:MM:SS.ZZZ" restricted to the
// subtype's fields; the leading field takes the whole quotient, later
// fields are zero-padded (an hour after a day is not). A negative interval
// starts with "-", also when its leading field is 0 ("-0:30"); on reading, a
// leading "-" negates every field.
std::string YearMonthIntervalToText(int32_t months, int32_t subType);
bool TryTextToYearMonthInterval(std::string_view text, int32_t subType, int32_t& months);
std::string DayTimeIntervalToText(int32_t subType, int64_t ms);
bool TryTextToDayTimeInterval(std::string_view text, int32_t subType, int64_t& ms);
bool IsYearMonthIntervalText(std::string_view text, int32_t subType);
bool IsDayTimeIntervalText(std::string_view text, int32_t subType);
