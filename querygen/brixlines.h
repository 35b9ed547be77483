#pragma once
// One criteria row becomes one line of a filter or of a WHERE part: the
// criteria value split into values and written as SQL literals, the
// operator adjusted to the number of values, the case-sensitivity request
// written as a COLLATE clause, a field's template filled in, or a
// TextSearch call written where no text index covers the column.
//
// Everything taken from outside (values typed or loaded from a file,
// titles, row tokens) is written so that it cannot change the shape of the
// statement: identifiers are quoted unless they are plain, and values are
// literals of their kind.

#include <string>
#include <string_view>

// The texts of one criteria row, as its string-table stores hold them.
struct TbrixCriteriaRow {
    std::string lb;            // "" or "("
    std::string Not;           // "" or "NOT"
    std::string Field;         // field caption
    std::string Test;          // test caption
    std::string UICriteria;    // the criteria as shown
    std::string rb;            // "" or ")"
    std::string Link;          // "", "AND" or "OR"
    std::string Case;          // the A=a tick, "Yes"/"No"
    std::string RealCriteria;  // keys chosen in a lookup, or a text set by a handler
    std::string DataType;      // the column's type name
    std::string Collation;     // the column's collation name
    std::string FTI;           // "Yes" when a text index covers the column
};

// The name itself when it is a plain identifier ([A-Za-z_][A-Za-z0-9_]*)
// and force is off; otherwise between double quotes with inner double
// quotes doubled. Empty for an empty name.
std::string QuoteIdentifier(std::string_view name, bool force = false);

// True for a plain identifier ([A-Za-z_][A-Za-z0-9_]*).
bool IsPlainIdentifier(std::string_view name);

// A number as SQL writes it: an optional sign, digits with at most one
// ".", an optional exponent.
bool IsSqlNumericLiteral(std::string_view text);

// True for a test operator that takes no value (it holds NULL, True or
// False).
bool TakesNoValue(std::string_view op);

// The criteria value of row written for operator. Tests that take no value
// (the operator holds NULL, True or False) give empty text. Several values
// turn "=" into "IN " and "<>" into "NOT IN "; a pattern test takes its
// LIKE pattern and op becomes the part before "\xAC". Raises EConvertError
// for a value that is no date, time or timestamp where one is needed.
std::string FormatCriteriaValue(const TbrixCriteriaRow& row, std::string& op);

// The COLLATE clause (ending in a blank) that makes the comparison follow
// the row's A=a tick against the column's collation; empty when the tick
// agrees with the collation or the column is not a text column.
std::string GetCollationText(const TbrixCriteriaRow& row);

// "Y" when the comparison should ignore letter case: the collation text
// holds "_CI", or it is empty and the row's own collation holds "_CI" or
// is empty; "N" otherwise.
std::string CaseInsensitiveFlag(const TbrixCriteriaRow& row, std::string_view collationText);

// The line of row from its parts (reference, formatted value, operator,
// collation text and the field's WhereCode and CastAS lines).
std::string BuildCriteriaLine(const TbrixCriteriaRow& row, std::string_view reference,
                              std::string_view value, std::string_view op,
                              std::string_view collationText, std::string_view whereCode,
                              std::string_view castAS);
