#pragma once
// Dates and times as text, by the conventions of a TFormatSettings (the
// global FormatSettings unless one is passed).
//
// Reading: numbers separated by the date separator in the order of the
// short date format (day, month, year for "dd/mm/yyyy"); a first number of
// three or more digits is read as a year first. A missing year is the
// current year; a year of one or two digits is placed by the two-digit
// year window. Times are hours and minutes with optional seconds and
// milliseconds ("14:30", "14:30:05", "14:30:05.250") separated by the
// time separator, optionally followed by the AM or PM string. Blanks around
// are ignored; anything else left over makes the text invalid. Dates that
// do not exist (31/02/2020) are invalid, never clamped.
//
// FormatDateTime patterns (letters in any case):
//   d dd ddd dddd    day, two-digit day, short and long day name
//   ddddd dddddd     short and long date format
//   m mm mmm mmmm    month, two-digit month, short and long month name;
//                    right after an h or hh they mean minutes
//   yy yyyy          two- and four-digit year
//   h hh n nn s ss   hour, minute, second, unpadded or two digits
//   z zzz            millisecond, unpadded or three digits
//   t tt             short and long time format
//   c                short date, then the long time unless it is midnight
//   am/pm a/p ampm   12-hour clock with the marker
//   / :              the date and time separators
//   "..." '...'      literal text
// Any other character is copied.

#include <string>
#include <string_view>

#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"

std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs);

// Short date; long time; short date and, unless the time is midnight,
// a blank and the long time.
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& fs);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);

// The raising forms raise EConvertError.
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs);
// A date, a date followed by a time, or a time alone (on day 0).
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs);
