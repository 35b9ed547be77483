// Filter text: the criteria rows as a filter expression for the target
// table alone, with bare column names.

#include "controls/kwmroutines.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/sysutils.h"
#include "querygen/brixcore.h"
#include "querygen/kwmstrtable.h"

// Collects the reasons instead of stopping at the first, so that one notice shows the user the
// whole list. Pending edits are posted before anything is read from the criteria rows.
bool TkwmBRIXCore::CheckFilterPossible() {
    PostPendingEdits();
    std::vector<std::string> reasons;
    if (type_ != brixFilter)
        reasons.push_back("Filter production is not allowed");
    if (definitions_ == nullptr || definitions_->Target().empty())
        reasons.push_back("No target table specified for filter");
    if (criteria_->RecordCount() == 0)
        reasons.push_back("No filter information specified");
    for (int32_t row = 0; row < criteria_->RecordCount(); ++row) {
        const std::string caption = CellText(*criteria_, "_Field", row);
        if (caption.empty())
            continue;
        const int32_t index = FindFieldIndex(caption);
        // Without an index there is no TAC line to look at, so the two checks below are skipped
        // for this row.
        if (index < 0) {
            reasons.push_back("Unknown field encountered: " + caption);
            continue;
        }
        const std::string tac = ListLine(*definitions_->FieldList()->TAC(), index);
        // The comparison is exact, letter case included: with the TAC line "Orders\Total" the
        // first part is "Orders", and a Target of "orders" would be refused.
        if (ExtractDelimitedField(tac, '\\', 1) != definitions_->Target())
            reasons.push_back("Non target table field encountered: " + caption);
        if (tac.find('$') != std::string::npos)
            reasons.push_back("Virtual field: " + caption);
    }
    for (std::string& problem : CriteriaRowProblems())
        reasons.push_back(std::move(problem));
    if (reasons.empty())
        return true;
    std::string text = "Unable to produce a simple filter for the following reasons:\r\r";
    for (const std::string& reason : reasons)
        text += reason + "\r\n";
    Notify(TbrixNotice::bnMessage, text);
    return false;
}

std::string TkwmBRIXCore::RowLine(const TbrixCriteriaRow& source, int32_t rowNumber,
                                  const std::string& reference) {
    TbrixCriteriaRow row = source;
    CheckRowTokens(row, rowNumber);
    if (row.Field.empty())
        return BuildCriteriaLine(row, "", "", "", "", "", "");
    const int32_t index = FindFieldIndex(row.Field);
    const int32_t test = FindCriteriaTest(row.Test);
    // Stops here because the index -1 must not reach CriteriaTests() below.
    if (test < 0)
        DatabaseError("Unknown test: " + row.Test);
    const TFieldData& fields = *definitions_->FieldList();
    // A copy, because FormatCriteriaValue rewrites it. That call has to come before
    // BuildCriteriaLine, which needs the rewritten operator: "=" with two values arrives there as
    // "IN ".
    std::string op = CriteriaTests()[test].Operator;
    const std::string collation = GetCollationText(row);
    const std::string value = FormatCriteriaValue(row, op);
    return BuildCriteriaLine(row, reference, value, op, collation,
                             ListLine(*fields.WhereCode(), index),
                             ListLine(*fields.CastAS(), index));
}

std::string TkwmBRIXCore::GetFilterText() {
    if (!CheckFilterPossible())
        return {};
    std::string text;
    for (int32_t row = 0; row < criteria_->RecordCount(); ++row) {
        const TbrixCriteriaRow r = CriteriaRow(row);
        std::string reference;
        if (!r.Field.empty()) {
            // CheckFilterPossible has already turned away captions that are not in the field list,
            // so the index can be used directly.
            const int32_t index = FindFieldIndex(r.Field);
            // Only the column part is kept: "Orders\Unit Price" gives "Unit Price" in double
            // quotes because of the blank, while "Orders\Total" gives a bare Total.
            reference = QuoteIdentifier(
                ExtractDelimitedField(ListLine(*definitions_->FieldList()->TAC(), index), '\\', 2));
        }
        // Lines joined by one blank each, the last followed by one too.
        text += RowLine(r, row, reference) + " ";
    }
    return text;
}
