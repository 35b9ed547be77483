#pragma once
// The attributes that type every engine value, column, parameter and
// expression result: a data type, a subtype, a length and a scale, plus a
// collation for character data. These free functions keep a combination of
// attributes consistent when one of them changes, give the storage size of
// each type, and produce the three texts by which a type is shown: the
// display name (messages), the SQL declaration and the interval qualifier.
//
//   code  type                  storage      held as
//   0     Unknown               0            nothing
//   1     character             the length   single-byte characters
//   2     byte string           the length   bytes
//   3     large object          the length   a byte stream (BLOB or CLOB)
//   4     Boolean               1            0 or 1
//   5     SmallInt              2            signed 16-bit
//   6     Integer               4            signed 32-bit
//   7     BigInt                8            signed 64-bit
//   8     Float                 8            IEEE double
//   9     Decimal               8            signed 64-bit ten-thousandths
//   10    Date                  4            day number
//   11    Time                  4            milliseconds since midnight
//   12    Timestamp             8            day number * 86,400,000 + time
//   13    year-month interval   4            signed count of months
//   14    day-time interval     8            signed count of milliseconds
//
// Subtypes: character and byte strings 0 variable, 130 fixed, 140 GUID
// (38 characters or 16 bytes); large objects 0 BLOB, 150 CLOB; intervals the
// field bits (kIntervalMonth ... kIntervalDay of voddatetime.h); every other
// type 0. The data size of a
// variable string is its length plus a length prefix: 2 bytes in table rows
// (the short prefix), 4 bytes everywhere else.

#include <cstdint>
#include <string>

inline constexpr int32_t kDataTypeUnknown = 0;
inline constexpr int32_t kDataTypeChar = 1;
inline constexpr int32_t kDataTypeByte = 2;
inline constexpr int32_t kDataTypeBlob = 3;
inline constexpr int32_t kDataTypeBoolean = 4;
inline constexpr int32_t kDataTypeSmallInt = 5;
inline constexpr int32_t kDataTypeInteger = 6;
inline constexpr int32_t kDataTypeBigInt = 7;
inline constexpr int32_t kDataTypeFloat = 8;
inline constexpr int32_t kDataTypeDecimal = 9;
inline constexpr int32_t kDataTypeDate = 10;
inline constexpr int32_t kDataTypeTime = 11;
inline constexpr int32_t kDataTypeTimestamp = 12;
inline constexpr int32_t kDataTypeIntervalYearMonth = 13;
inline constexpr int32_t kDataTypeIntervalDayTime = 14;

inline constexpr int32_t kSubTypeVariable = 0;
inline constexpr int32_t kSubTypeFixed = 130;
inline constexpr int32_t kSubTypeGUID = 140;
inline constexpr int32_t kSubTypeBLOB = 0;
inline constexpr int32_t kSubTypeCLOB = 150;

inline constexpr int32_t kCharGUIDLength = 38;
inline constexpr int32_t kByteGUIDLength = 16;
// The precision every Decimal declaration names.
inline constexpr int32_t kDecimalPrecision = 19;
inline constexpr int32_t kMaxDecimalScale = 4;

// Length prefixes of variable strings: in table rows, and everywhere else.
inline constexpr int32_t kShortLengthPrefix = 2;
inline constexpr int32_t kLongLengthPrefix = 4;

bool IsValidYearMonthSubType(int32_t subType);
// Only contiguous runs of the day-time field bits are valid.
bool IsValidDayTimeSubType(int32_t subType);

// Stores newType in dataType and resets what the new type cannot have.
void AdjustAttributesForDataType(int32_t newType, int32_t& dataType, int32_t& subType,
                                 int32_t& length, int32_t& dataSize, int32_t& scale,
                                 uint32_t& collation);
// Accepts newSubType where the type allows it; a GUID also fixes the length.
void AdjustAttributesForSubType(int32_t dataType, int32_t newSubType, int32_t& subType,
                                int32_t& length, int32_t& dataSize, int32_t& scale,
                                uint32_t& collation);
void AdjustAttributesForLength(int32_t dataType, int32_t subType, int32_t newLength,
                               int32_t& length, int32_t& dataSize, bool shortPrefix);
// The collation is kept only for character strings and CLOBs.
void AdjustCollationForType(int32_t dataType, int32_t subType, uint32_t newCollation,
                            uint32_t& collation);
// Only a Decimal has a scale, and only 0..4; another scale leaves it as it was.
void AdjustScaleForType(int32_t dataType, int32_t subType, int32_t newScale, int32_t& scale);

// Mixed-case name for messages ("VarChar", "Interval Day To Second");
// "Unknown" for a combination that names no type.
std::string GetDataTypeDisplayName(int32_t dataType, int32_t subType);
// Upper-case SQL type text ("VARCHAR(20)", "DECIMAL(19,2)"); empty for
// Unknown and invalid interval subtypes.
std::string GetDataTypeDeclaration(int32_t dataType, int32_t subType, int32_t length,
                                   int32_t scale);
// Upper-case interval qualifier ("DAY TO SECOND"); empty for other types.
std::string GetIntervalQualifier(int32_t dataType, int32_t subType);
int32_t GetDataTypeStorageSize(int32_t dataType, int32_t length);
