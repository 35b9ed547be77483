// TVODExprBuilder in plan mode: the layout of optimised filter conditions
// and the notes and index hints that follow them.
//
// While an operator is written every line break is CR LF. A condition
// that is answered as one (a comparison, a predicate, or an AND / OR
// whose operands one index or one row scan answers together) stands on
// one line, followed by an empty line and its note; an AND / OR whose
// operands are answered differently puts each operand, with its own
// note, on lines of its own around the operator word.

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_build.h"

namespace {

std::string ScanText(const TVODExprToken& token, bool withStatistics) {
    std::string head;
    switch (token.ScanKind) {
        case 0:
            head = token.EliminatedScanKind != 0
                       ? "Row scan with one or more index scans eliminated due to cost ("
                       : "Row scan (";
            break;
        case 2:
            head = "Index scan (";
            break;
        default:
            return std::string();
    }
    head += token.ScanName + ")";
    if (!withStatistics)
        return head;
    return head + ": " + IntToText(token.ScanRows) + (token.ScanKind == 2 ? " keys, " : " rows, ") +
           ByteSizeToText(token.ScanCost) + " estimated cost";
}

}  // namespace

void TVODExprBuilder::BuildPlanCondition(const TVODExprToken& token) {
    const bool savedMultiLine = MultiLine;
    MultiLine = true;
    const bool condition = IsComparisonCode(token.Code) || token.Kind == etkExtendedOp;
    if (IsAndOrToken(token) && token.ScanName.empty()) {
        BuildOperatorChain(token);
    } else {
        // The node itself on one line, written as outside plan mode.
        PlanMode = false;
        if (token.Kind == etkExtendedOp)
            BuildExtendedOperator(token);
        else
            BuildBinaryOperator(token);
        PlanMode = true;
        if (IsAndOrToken(token) || condition)
            AppendScanNote(token);
    }
    MultiLine = savedMultiLine;
}

void TVODExprBuilder::AppendScanNote(const TVODExprToken& token) {
    if (token.ScanName.empty() || !token.ContainsColumnReference())
        return;
    std::string note;
    if (token.PartialLength > 0) {
        note =
            ComposeMessage("Partial length match on %s char(s)", {IntToText(token.PartialLength)});
        note += ' ';
    }
    note += ScanText(token, WithStatistics);
    // Partly answered by an index without a partial match: no note line
    // and no empty lines of its own; its hints still follow.
    if (!note.empty()) {
        AppendLineBreak();
        AppendLineBreak();
        Append(note);
    }
    const TVODExprToken* left = token.Left();
    const TVODExprToken* right = token.Right();
    const bool differing =
        IsAndOrToken(token) && left && right &&
        (left->ScanKind != right->ScanKind || !TextEqualCI(left->ScanName, right->ScanName));
    if (differing) {
        AppendScanHint(*left);
        AppendScanHint(*right);
    } else {
        AppendScanHint(token);
    }
}

void TVODExprBuilder::AppendScanHint(const TVODExprToken& token) {
    if (token.ScanKind != 0 || token.ScanColumns.empty())
        return;
    AppendLineBreak();
    AppendLineBreak();
    Append(ComposeMessage(
        "Hint: Create index(es) (%s) on column(s) %s for possible better performance",
        {token.ScanName, token.ScanColumns}));
}
