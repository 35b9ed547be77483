/*
 * Turns cell text into Booleans and typed Variants. ParseStrCell picks the conversion by column
 * type and sends Boolean cells through the lenient reading, while the strict reading stands apart
 * from it. The same text can therefore come out differently: "x" or an empty cell is true to the
 * first and false to the second.
 */
#include "querygen/kwmstrtable_types.h"

#include "platform/rtl/datetimetext.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"

bool LenientStrBoolean(std::string_view text) {
    const std::string lower = AnsiLowerCase(text);
    if (lower == "yes" || lower == "true") {
        return true;
    }
    if (lower == "no" || lower == "false") {
        return false;
    }
    if (lower.size() == 1) {
        return lower != "0" && lower != "f" && lower != "n";
    }
    // Empty text and longer words end here, so "off" also reads as true.
    return true;
}

bool StrictStrBoolean(std::string_view text) {
    const std::string lower = AnsiLowerCase(text);
    return lower == "yes" || lower == "true" || lower == "1" || lower == "t" || lower == "y";
}

Variant ParseStrCell(std::string_view text, TkwmStrType type, bool lowerText) {
    switch (type) {
        case sgBoolean:
            return Variant(LenientStrBoolean(text));
        case sgInteger:
            return Variant(StrToInt(text));
        case sgFloat:
            return Variant(StrToFloat(text));
        case sgCurrency:
            return Variant(StrToCurr(text));
        case sgDateTime:
            return Variant::FromDateTime(StrToDateTime(text));
        case sgDate:
            return Variant::FromDateTime(StrToDate(text));
        case sgTime:
            return Variant::FromDateTime(StrToTime(text));
        // The text types leave the switch for the return below, the one place where lowerText
        // counts.
        case sgString:
        case sgMemo:
            break;
    }
    return Variant(lowerText ? AnsiLowerCase(text) : std::string(text));
}
