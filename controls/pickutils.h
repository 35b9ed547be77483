#pragma once
// The full date-text parser behind the grid's date cell editor and the
// masked date-time edit, and the reading of yes/no texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/datetime.h"

// What a date-time edit or parser works with.
enum TkwmDateTimeKind : uint8_t { kwmkDate, kwmkTime, kwmkDateTime, kwmkBlank };

// True for "yes" and "true" and for the one-character texts "1", "t" and
// "y", letter case ignored; false for anything else, empty text included.
bool IsAffirmativeText(std::string_view text);

// Reads a date, time or date and time as the user types it (by the
// locale's separators and short date format). Empty text gives 0 and "0"
// gives now. Plain text with a separator is converted directly; otherwise
// "+n", "-n" and "in" with an optional unit d, w, m, y, h or n (minutes)
// move value ("+" and "-" skip weekends), and digits are completed day
// first. Failures answer false with "+ or - ERROR", "+ or - ERROR (i)",
// "TIME ERROR" or "DATE ERROR"; a text that is none of the accepted shapes
// answers false with empty errorText. Nothing is raised.
bool ParseDateText(TkwmDateTimeKind kind, std::string_view text, TDateTime& value,
                   std::string& errorText);
