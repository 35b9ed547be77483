#pragma once
// The native forms of field values in record buffers: the byte layout in
// which GetFieldData hands a value to a field and SetFieldData takes it
// back. The byte routines themselves are platform/rtl/recordbuffer.h, which
// the engine's value class uses too, so both sides write the same bytes;
// this file adds what depends on the field type: how many bytes a type
// takes, which types live in blob streams, and the date and time forms.
//
//   TYPE                          BYTES     FORM (recordbuffer routine)
//   string, fixed char, GUID      size + 1  text, zero-terminated, at most
//                                           size characters (Text)
//   smallint                      2         int16 (SmallInt)
//   word                          2         uint16, the SmallInt bytes
//   integer, auto-increment       4         int32 (Integer)
//   large integer                 8         int64 (Int64)
//   Boolean                       2         WordBool: 0 false, 0xFFFF true;
//                                           any non-zero reads true
//   float, currency               8         double (Double)
//   BCD                           34        TBcd, precision 32, the field's
//                                           size as its decimal places
//   date                          4         int32 day number: date + 693594
//                                           (day 1 is 0001-01-01) (Integer)
//   time                          4         int32 milliseconds since
//                                           midnight (Integer)
//   date-time                     8         double of milliseconds: day
//                                           number * 86400000 + time
//                                           (MillisecondsAsDouble)
//   bytes                         size      raw bytes (FixedBytes)
//   var bytes                     size + 2  uint16 length, then at most size
//                                           bytes (VarBytes)
//   memo, BLOB and the like       0         none: read and written through
//                                           blob streams
//
// All values are little-endian as the machine stores them; buffers need no
// alignment.

#include <cstddef>
#include <cstdint>

#include "platform/db/dbtypes.h"

namespace nativeform {

// Days from 0001-01-01 (day 1) to 1899-12-30, the zero of a TDateTime.
inline constexpr int32_t DateDelta = 693594;
inline constexpr double MSecsPerDay = 86400000.0;
// The digits a BCD field's record holds; its decimal places are the field's
// size.
inline constexpr int32_t BcdPrecision = 32;

// Bytes a value of the type takes in a record buffer (Size is the field
// size: characters of a string, bytes of a bytes field).
size_t DataSize(TFieldType type, int32_t size);

// True for the types whose contents live in blob streams.
bool IsBlobType(TFieldType type);

// TDateTime (days since 1899-12-30, fraction = time of day) to the date,
// time and date-time forms and back. Times round to the millisecond; a
// date-time that is not finite or lies beyond the years 1..9999 by far
// raises ERangeError.
int32_t DateTimeToDate(double dateTime);
int32_t DateTimeToTime(double dateTime);
int64_t DateTimeToMSecs(double dateTime);
double DateToDateTime(int32_t dayNumber);
double TimeToDateTime(int32_t msecs);
double MSecsToDateTime(int64_t msecs);

}  // namespace nativeform
