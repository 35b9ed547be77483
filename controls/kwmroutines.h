#pragma once
// Free routines shared by the grid, its editors and the query generator:
// delimited-field extraction, character counting, calendar helpers and the
// short date-entry parser of the date-time picker.
//
// Quick date entries: digits without separators are completed into a date
// (typed day first, then month, then year, the locale's date separator
// inserted), and relative expressions such as "+3d" or "-2w" move the
// value given.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/datetime.h"

// Field n (from 1) of text, fields separated by the single character
// delimiter. n of 0 or less gives the first field, a field past the last
// gives empty text, consecutive delimiters give empty fields.
std::string ExtractDelimitedField(std::string_view text, char delimiter, int32_t n);

// How many characters of text equal ch.
int32_t CountCharInText(std::string_view text, char ch);

// Length of a month: 31; 30 for April, June, September and November;
// February by the Gregorian leap-year rule; 28 for a month outside 1..12.
int32_t DaysInMonthOf(int32_t year, int32_t month);

// Brings a month outside 1..12 and a day outside the month into range,
// carrying into (or borrowing from) the next larger part by the lengths of
// the months passed; then, with skipWeekends, moves a Saturday or Sunday on
// to the following Monday. False (parts unchanged) when the result lies
// outside years 1..9999.
bool NormalizeDateParts(int32_t& year, int32_t& month, int32_t& day, bool skipWeekends);

// The short date-entry parser: "0" is now; "+n" / "-n" with an optional
// unit d, w, m or y moves value (days keep its time, months and years are
// re-encoded without carrying, so a day that does not exist in the new
// month fails); digits and date separators are completed and read as a
// date. Failures answer false with the error texts "+ or - ERROR",
// "+ or - ERROR (i)" or "ERROR"; a text that is none of these answers
// false with empty errorText. Nothing is raised.
bool ParseDateEntry(std::string_view text, TDateTime& value, std::string& errorText);

// Digit completion shared by both date parsers: inserts the locale's date
// separator into digits typed day first. shortEntry selects the rules of
// ParseDateEntry for texts without a separator.
std::string CompleteDateDigits(std::string_view text, bool shortEntry);
