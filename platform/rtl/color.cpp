/*
 * Translates between colour values and text through one shared name table, searched front to back,
 * so order decides when values or names repeat. ColorToString and StringToColor try the table
 * first and fall back to numbers, and the text written by the first is accepted by the second. The
 * functions that use the table take its lock themselves.
 */
#include "platform/rtl/color.h"

#include <charconv>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/textcase.h"

namespace {

// clGray and clDkGray share one value, as do clSilver and clLtGray. The earlier entry wins, so
// 0x808080 is written as "clGray", while both names can be read.
std::vector<TIdentMapEntry>& ColorTable() {
    static std::vector<TIdentMapEntry> table = {
        {clBlack, "clBlack"},
        {clMaroon, "clMaroon"},
        {clGreen, "clGreen"},
        {clOlive, "clOlive"},
        {clNavy, "clNavy"},
        {clPurple, "clPurple"},
        {clTeal, "clTeal"},
        {clGray, "clGray"},
        {clSilver, "clSilver"},
        {clRed, "clRed"},
        {clLime, "clLime"},
        {clYellow, "clYellow"},
        {clBlue, "clBlue"},
        {clFuchsia, "clFuchsia"},
        {clAqua, "clAqua"},
        {clWhite, "clWhite"},
        {clMoneyGreen, "clMoneyGreen"},
        {clSkyBlue, "clSkyBlue"},
        {clCream, "clCream"},
        {clMedGray, "clMedGray"},
        {clNone, "clNone"},
        {clDefault, "clDefault"},
        {clLtGray, "clLtGray"},
        {clDkGray, "clDkGray"},
    };
    return table;
}

std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void AddColorIdents(const std::vector<TIdentMapEntry>& entries) {
    std::lock_guard guard(TableLock());
    auto& table = ColorTable();
    table.insert(table.end(), entries.begin(), entries.end());
}

bool ColorToIdent(TColor color, std::string& ident) {
    std::lock_guard guard(TableLock());
    for (const auto& e : ColorTable()) {
        if (e.Value == color) {
            ident = e.Name;
            return true;
        }
    }
    return false;
}

bool IdentToColor(std::string_view ident, TColor& color) {
    std::lock_guard guard(TableLock());
    for (const auto& e : ColorTable()) {
        if (SameText(e.Name, ident)) {
            color = e.Value;
            return true;
        }
    }
    return false;
}

std::string ColorToString(TColor color) {
    std::string ident;
    if (ColorToIdent(color, ident))
        return ident;
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "$";
    const auto bits = static_cast<uint32_t>(color);
    // Goes from the top four bits down and keeps leading zeros: 0x123456 gives "$00123456", and -1
    // gives "$FFFFFFFF".
    for (int shift = 28; shift >= 0; shift -= 4)
        text += digits[(bits >> shift) & 0xF];
    return text;
}

TColor StringToColor(std::string_view text) {
    TColor color = 0;
    if (IdentToColor(text, color))
        return color;
    // Numbers: decimal (signed) or "$" hex, as a 32-bit value.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (!digits.empty() && digits[0] == '$') {
        base = 16;
        digits.remove_prefix(1);
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The 64-bit value shows an excess over 32 bits instead of wrapping. Hex may fill all 32 bits,
    // but decimal must fit a signed integer: -2147483648 passes and 2147483648 does not.
    const bool fits =
        base == 16 ? value <= 0xFFFFFFFFu : value <= (negative ? 0x80000000u : 0x7FFFFFFFu);
    // Comparing end with the end of the text rejects trailing characters, as in "12x".
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !fits) {
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    }
    auto bits = static_cast<uint32_t>(value);
    // Negating as unsigned avoids signed overflow at -2147483648; "-1" becomes 0xFFFFFFFF.
    if (negative)
        bits = 0u - bits;
    return static_cast<TColor>(bits);
}
