#pragma once
// The native forms of field values in record buffers: the byte layout in
// which GetFieldData hands a value to a field and SetFieldData takes it
// back. Every dataset of the system, and the engine's value class when it
// copies values into and out of record buffers, uses these routines, so the
// forms are defined once:
//
//   TYPE                          BYTES     FORM
//   string, fixed char, GUID      size + 1  text, zero-terminated, cut to size
//   smallint                      2         int16
//   word                          2         uint16
//   integer, auto-increment       4         int32
//   large integer                 8         int64
//   Boolean                       2         16-bit: 0 false, written as 0xFFFF
//                                           for true; any non-zero reads true
//   float, currency               8         double
//   BCD                           8         int64 of ten-thousandths (Currency)
//   date                          4         int32 day number: date + 693594
//                                           (day 1 is 0001-01-01)
//   time                          4         int32 milliseconds since midnight
//   date-time                     8         double milliseconds:
//                                           day number * 86400000 + time
//   bytes                         size      raw bytes
//   var bytes                     size + 2  uint16 length, then the bytes
//   memo, BLOB and the like       0         none: read and written through
//                                           blob streams
//
// All values are little-endian as the machine stores them; buffers need no
// alignment (values are copied with memcpy).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dbtypes.h"

namespace nativeform {

// Days from 0001-01-01 (day 1) to 1899-12-30, the zero of a TDateTime.
inline constexpr int32_t DateDelta = 693594;
inline constexpr double MSecsPerDay = 86400000.0;

// Bytes a value of the type takes in a record buffer (Size is the field
// size: characters of a string, bytes of a bytes field).
size_t DataSize(TFieldType type, int32_t size);

// True for the types whose contents live in blob streams.
bool IsBlobType(TFieldType type);

void WriteBoolean(void* buffer, bool value);
bool ReadBoolean(const void* buffer);

// TDateTime (days since 1899-12-30, fraction = time of day) to the date,
// time and date-time forms and back. Times round to the millisecond.
int32_t DateTimeToDate(double dateTime);
int32_t DateTimeToTime(double dateTime);
double DateTimeToMSecs(double dateTime);
double DateToDateTime(int32_t dayNumber);
double TimeToDateTime(int32_t msecs);
double MSecsToDateTime(double msecs);

// Text of at most size bytes, zero-terminated (the buffer holds size + 1).
void WriteText(void* buffer, std::string_view text, size_t size);
std::string ReadText(const void* buffer, size_t size);

// Var bytes: a 2-byte length, then at most size bytes.
void WriteVarBytes(void* buffer, const uint8_t* data, size_t length, size_t size);
std::vector<uint8_t> ReadVarBytes(const void* buffer, size_t size);

template <typename T>
void Write(void* buffer, T value) {
    std::memcpy(buffer, &value, sizeof(T));
}
template <typename T>
T Read(const void* buffer) {
    T value;
    std::memcpy(&value, buffer, sizeof(T));
    return value;
}

}  // namespace nativeform
