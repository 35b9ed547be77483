#pragma once
// The string table's column types and the readings of cell text that its
// filter, sort and locate share. Cells hold every value as text: Booleans
// "Yes" and "No", numbers in the platform's number text, dates and times in
// the system's short date, long time and default date-time forms.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/variant.h"

enum class TkwmStrType : uint8_t {
    sgString,
    sgBoolean,
    sgInteger,
    sgFloat,
    sgCurrency,
    sgMemo,
    sgDateTime,
    sgDate,
    sgTime
};
using enum TkwmStrType;

enum class TkwmStrIOFormat : uint8_t { lsStandard, lsDelimited, lsXML };
using enum TkwmStrIOFormat;

// True for the two text column types.
inline bool IsTextStrType(TkwmStrType type) {
    return type == sgString || type == sgMemo;
}

// The lenient reading used by filtering and sorting: empty, "yes", "true"
// and any one character other than "0", "f" and "n" are true; "no" and
// "false" are false; any longer text is true. Letter case is ignored.
bool LenientStrBoolean(std::string_view text);

// The strict reading used by field reads: "yes" or "true" in any case, or
// a one-character "1", "t" or "y", is true; everything else is false.
bool StrictStrBoolean(std::string_view text);

// Parses non-empty cell text as a value of type: a number, amount, date,
// time or date-time in the system's formats (EConvertError when it is not
// one), the lenient Boolean, or the text itself for the text types
// (lower-cased when lowerText is set).
Variant ParseStrCell(std::string_view text, TkwmStrType type, bool lowerText);
