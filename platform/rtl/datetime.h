#pragma once
// TDateTime: a double counting days since 1899-12-30, its fraction the
// time of day. Before that day the integer part counts back and the
// fraction still adds time (-1.25 is 1899-12-29 06:00). Calendar routines
// use the proleptic Gregorian calendar for years 1 to 9999. The current
// date and time come from a clock that tests can replace.

#include <cstdint>
#include <functional>

using TDateTime = double;

constexpr int HoursPerDay = 24;
constexpr int MinsPerDay = 24 * 60;
constexpr int SecsPerDay = 24 * 60 * 60;
constexpr int MSecsPerDay = 24 * 60 * 60 * 1000;
// Days from 0001-01-01 (day 1) to 1899-12-30.
constexpr int DateDelta = 693594;

bool IsLeapYear(int year);
// Length of a month of a year; 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);
// Length of the month of a date.
int DaysInMonth(TDateTime value);

// Encoding refuses parts outside the calendar or the clock (no clamping):
// the Try forms answer false, the others raise EConvertError.
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// A date plus a time of day, the time counted away from zero for dates
// before 1899-12-30 so that decoding gives back both.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Decoding rounds to the millisecond. A value outside years 1..9999, NaN or
// an infinity raises EConvertError.
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
// The date moved by whole months, the day clamped to the new month's
// length, the time of day kept.
TDateTime IncMonth(TDateTime value, int months = 1);

// Where Now() reads the local date and time. The operating-system layer
// installs the process clock as the system source, so a test clock of that
// layer serves Now() too; without one the system time is read. A test may
// set a source of its own; an empty one restores the system source.
using TNowSource = std::function<TDateTime()>;
void InstallSystemNowSource(TNowSource source);
void SetNowSource(TNowSource source);
TDateTime Now();
TDateTime Date();  // today at midnight
TDateTime Time();  // the time of day of Now
