/*
 * Turns the texts of a criteria row into SQL text, keeping nothing between calls.
 * FormatCriteriaValue picks a separator by the operator, splits the value, chooses a literal kind
 * by the column type and writes each part, changing the operator through its reference parameter
 * on the way. BuildCriteriaLine then assembles the line, so it must be given the operator as
 * FormatCriteriaValue left it, together with the clause from GetCollationText. Typed dates and
 * decimals are read by the locale's settings but written in a fixed form.
 */
#include "querygen/brixlines.h"

#include <vector>

#include "controls/pickutils.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Expects the name already in lower case, as both callers prepare it with AnsiLowerCase.
bool IsTextType(std::string_view lowerType) {
    return lowerType == "varchar" || lowerType == "clob" || lowerType == "char" ||
           lowerType == "guid";
}

// Value kinds of a criteria value.
enum TValueKind { vkAsTyped, vkString, vkDate, vkTime, vkTimestamp };

// The source split into values, one per line: every separator becomes a
// line break and the text is read as lines (a final break adds no line).
std::vector<std::string> SplitValues(std::string_view source, std::string_view separator) {
    TStringList lines;
    // Line breaks already present in the source separate values as well, whatever the separator
    // is.
    lines.SetText(StringReplace(source, separator, "\r\n", rfReplaceAll));
    std::vector<std::string> values;
    for (int32_t i = 0; i < lines.Count(); ++i)
        values.push_back(lines.Strings(i));
    return values;
}

// A value written unchanged into SQL must be a number or a Boolean word;
// a number typed with the locale's decimal separator is rewritten with
// ".". Anything else becomes a string literal, so no value can change the
// statement's shape.
std::string AsTypedLiteral(const std::string& value) {
    const std::string trimmed = Trim(value);
    if (IsSqlNumericLiteral(trimmed) || SameText(trimmed, "TRUE") || SameText(trimmed, "FALSE"))
        return trimmed;
    double number = 0;
    // With a decimal comma, "3,5" fails the test above, converts here and is rewritten as "3.5".
    if (FormatSettings.DecimalSeparator != '.' && !trimmed.empty() &&
        TryStrToFloat(trimmed, number)) {
        const std::string dotted =
            StringReplace(trimmed, std::string(1, FormatSettings.DecimalSeparator), ".", rfNone);
        // The rewritten text must pass the number test again before it may go out without quotes;
        // otherwise the original value becomes a string literal.
        if (IsSqlNumericLiteral(dotted))
            return dotted;
    }
    return QuotedStr(value);
}

std::string WriteValue(const std::string& value, TValueKind kind) {
    // Typed values are read by the locale, but the literals need fixed punctuation: in a format
    // string ":" stands for the locale's time separator, and the invariant settings keep it a
    // colon.
    const TFormatSettings invariant = TFormatSettings::Invariant();
    switch (kind) {
        case vkString:
            return QuotedStr(value);
        case vkDate:
            return "DATE '" + FormatDateTime("yyyy-mm-dd", StrToDate(Trim(value)), invariant) + "'";
        case vkTime:
            return "TIME '" + FormatDateTime("hh:nn", StrToTime(Trim(value)), invariant) + "'";
        case vkTimestamp:
            return "TIMESTAMP '" +
                   FormatDateTime("yyyy-mm-dd hh:nn", StrToDateTime(Trim(value)), invariant) + "'";
        case vkAsTyped:
            break;
    }
    return AsTypedLiteral(value);
}

}  // namespace

// Letter case counts and the word may stand anywhere, so "IS NOT NULL" qualifies.
bool TakesNoValue(std::string_view op) {
    return Contains(op, "NULL") || Contains(op, "True") || Contains(op, "False");
}

bool IsPlainIdentifier(std::string_view name) {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

std::string QuoteIdentifier(std::string_view name, bool force) {
    if (name.empty())
        return {};
    if (!force && IsPlainIdentifier(name))
        return std::string(name);
    return AnsiQuotedStr(name, '"');
}

// Accepts "-12.5e3", ".5" and "5."; refuses an empty text, a lone "+", "1e" with no exponent
// digits, and anything with characters left over after the number.
bool IsSqlNumericLiteral(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    bool dot = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !dot)
            dot = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponent = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == text.size();
}

std::string FormatCriteriaValue(const TbrixCriteriaRow& row, std::string& op) {
    if (TakesNoValue(op))
        return {};
    const bool pattern = Contains(op, "?");
    const bool content = Contains(op, "CONTAIN");
    // Keys chosen in a lookup take precedence over the shown text, so the comparison uses the keys
    // and not what the user reads.
    const std::string& source = row.RealCriteria.empty() ? row.UICriteria : row.RealCriteria;

    std::vector<std::string> values;
    // The operator decides the separator: under BETWEEN "1 .and. 5" splits into 1 and 5, and a
    // plain "=" splits at "\xA7". A content test treats "\xA7" as a blank inside the text and
    // splits at line breaks instead.
    if (Contains(op, "BETWEEN")) {
        values = SplitValues(source, " .and. ");
    } else if (op == "IN" || op == "NOT IN") {
        values = SplitValues(source, " .or. ");
    } else if (content) {
        values = SplitValues(Trim(StringReplace(source, "\xA7", " ", rfReplaceAll)), "\r\n");
    } else {
        values = SplitValues(source, "\xA7");
    }

    const std::string type = AnsiLowerCase(row.DataType);
    TValueKind kind = vkAsTyped;
    // A pattern test on a text column stays vkAsTyped, because the raw text has to go into the
    // LIKE pattern first; quoting it here would put quote marks inside the pattern.
    if (!pattern && IsTextType(type))
        kind = vkString;
    else if (type == "date")
        kind = vkDate;
    else if (type == "time")
        kind = vkTime;
    else if (type == "timestamp")
        kind = vkTimestamp;

    // With "=" and the values 3 and 7, op becomes "IN " and the value text returned at the end is
    // "(3,7)".
    if (values.size() > 1) {
        const std::string trimmed = Trim(op);
        if (trimmed == "=")
            op = "IN ";
        else if (trimmed == "<>")
            op = "NOT IN ";
    }

    const size_t mark = op.find('\xAC');
    // For an operator "LIKE \xAC%?%" and the value ab, the pattern becomes %ab%, op is cut back to
    // "LIKE " and the quoted '%ab%' is returned. The pattern must be taken out of op before op is
    // cut.
    if (pattern && values.size() == 1 && mark != std::string::npos) {
        std::string value = kind == vkAsTyped ? values[0] : WriteValue(values[0], kind);
        std::string text = op.substr(mark + 1);
        const size_t place = text.find('?');
        // Only the first "?" is filled, so a "?" within the value itself is left alone.
        if (place != std::string::npos)
            text.replace(place, 1, value);
        op = op.substr(0, mark);
        return QuotedStr(text);
    }
    if (pattern) {
        // Several values cannot fill one pattern: they are still written as
        // literals, and the engine refuses the comparison.
        if (mark != std::string::npos)
            op = op.substr(0, mark);
        if (kind == vkAsTyped)
            kind = vkString;
    }

    for (std::string& value : values)
        value = WriteValue(value, kind);
    // The values 1 and 5 give "1 AND 5", without the brackets that a list gets.
    if (values.size() == 2 && Contains(op, "BETWEEN"))
        return values[0] + " AND " + values[1];
    if (values.size() == 1)
        return values[0];
    std::string joined = "(";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            joined += ",";
        joined += values[i];
    }
    return joined + ")";
}

std::string GetCollationText(const TbrixCriteriaRow& row) {
    const std::string type = AnsiLowerCase(row.DataType);
    // An unknown (empty) type is let through and judged by its collation alone; a known type that
    // is not text gets no clause.
    if (!type.empty() && !IsTextType(type))
        return {};
    if (row.Collation.empty())
        return {};
    const bool insensitive = Contains(AnsiLowerCase(row.Collation), "_ci");
    const bool wanted = IsAffirmativeText(row.Case);
    // The collation already compares the way the tick asks, so no clause is needed.
    if (wanted == insensitive)
        return {};
    std::string variant = row.Collation;
    if (wanted) {
        // The case flag follows the locale's abbreviation, before any other
        // suffix ("ENU_AI" becomes "ENU_CI_AI").
        const size_t suffix = variant.find('_');
        variant.insert(suffix == std::string::npos ? variant.size() : suffix, "_CI");
    } else {
        // Reached only when the collation holds "_CI" in some letter case, so the position is
        // valid: "ENU_CI_AI" becomes "ENU_AI".
        const size_t at = AnsiUpperCase(variant).find("_CI");
        variant.erase(at, 3);
    }
    return "COLLATE " + QuoteIdentifier(variant) + " ";
}

std::string CaseInsensitiveFlag(const TbrixCriteriaRow& row, std::string_view collationText) {
    if (Contains(AnsiUpperCase(collationText), "_CI"))
        return "Y";
    // Without a clause the column's own collation governs the comparison, so it gives the answer
    // here; a clause lacking "_CI" always ends in "N".
    if (collationText.empty() &&
        (row.Collation.empty() || Contains(AnsiUpperCase(row.Collation), "_CI")))
        return "Y";
    return "N";
}

// Tries four forms in order, and the first that fits is used: the field's template, a TextSearch
// call, a CAST comparison, a plain comparison. With lb "(", reference Total, op "=", value 5 and
// link AND, the plain form gives "( Total  = 5 AND"; the doubled blank comes from the empty
// collation text and means nothing in SQL.
std::string BuildCriteriaLine(const TbrixCriteriaRow& row, std::string_view reference,
                              std::string_view value, std::string_view op,
                              std::string_view collationText, std::string_view whereCode,
                              std::string_view castAS) {
    std::string line = row.lb + row.Not;
    // Tests without a value, such as IS NULL, bypass the template and take one of the forms below.
    if (!whereCode.empty() && !TakesNoValue(op)) {
        // One pass over the template, so that a placeholder inside a
        // substituted value stays as it is.
        const std::string flag = CaseInsensitiveFlag(row, collationText);
        std::string filled;
        for (size_t i = 0; i < whereCode.size(); ++i) {
            const char c = whereCode[i];
            // A "$" at the end of the template or before any other letter is copied as it stands.
            if (c == '$' && i + 1 < whereCode.size()) {
                const char key = whereCode[i + 1];
                if (key == 'F' || key == 'T' || key == 'V' || key == 'C') {
                    filled += key == 'F'   ? std::string(reference)
                              : key == 'T' ? std::string(op)
                              : key == 'V' ? std::string(value)
                                           : flag;
                    ++i;
                    continue;
                }
            }
            filled += c == '\xA7' ? ' ' : c;
        }
        line += " " + filled;
    } else if (Contains(AnsiUpperCase(op), "CONTAIN") && !IsAffirmativeText(row.FTI)) {
        // NOT needs a blank to keep it apart from the function name; after a bare "(" none is
        // required.
        if (!row.Not.empty())
            line += " ";
        // The call replaces the whole comparison, so the operator travels inside it as a quoted
        // text, next to the letter case flag.
        line += "TextSearch(" + std::string(reference) + "," + std::string(value) + "," +
                QuotedStr(CaseInsensitiveFlag(row, collationText)) + "," + QuotedStr(op) + ")";
    } else if (!castAS.empty()) {
        line += " CAST(" + std::string(reference) + " AS " + std::string(castAS) + ") " +
                std::string(collationText) + " " + std::string(op) + " " + std::string(value);
    } else {
        line += " " + std::string(reference) + " " + std::string(collationText) + " " +
                std::string(op) + " " + std::string(value);
    }
    // The link ends the line, so it connects this row with the one that follows it.
    return line + row.rb + " " + row.Link;
}
