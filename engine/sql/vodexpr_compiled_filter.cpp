// Filter conditions of a compiled expression: preparation for evaluation
// and index use, outer column marking, and the index-use estimator that
// filter owners run before a filter is used. The owner answers
// EstimateIndexScan, GetRowSize, GetRowCount and GetScanTableName.

#include <algorithm>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodlike.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_compiled.h"

namespace {

bool IsTextSearch(const TVODExprToken* token) {
    return token && token->Kind == etkExtendedOp &&
           (token->Code == exoContains || token->Code == exoContainsAny ||
            token->Code == exoNotContains || token->Code == exoNotContainsAny);
}

bool HasColumn(const TVODExprToken* token) {
    return token && token->ContainsColumnReference();
}

// Both bounds are inclusive and the upper one is cut off at the item count. An empty range is
// true, so an IN holding just its tested item (1 to 0) passes.
bool ItemsFreeOfColumns(const TVODExprToken& token, int32_t from, int32_t to) {
    for (int32_t i = from; i <= to && i < token.ItemCount(); ++i)
        if (HasColumn(token.Item(i)))
            return false;
    return true;
}

bool HasAndOperator(const TVODExprToken& tree) {
    return FindExprToken(
               &tree,
               [](const TVODExprToken& token) {
                   return token.Kind == etkBinaryOp && token.Code == eopAnd;
               },
               [](const TVODExprToken& token) { return IsAndOrToken(token); }) != nullptr;
}

}  // namespace

// ---- preparation -------------------------------------------------------------------

void TVODCompiledExpr::ApplyFilterOptions(bool caseInsensitive, bool noPartialCompare) {
    if (!compiled_ || !Tree())
        return;
    PrepareFilterToken(*Tree(), caseInsensitive, noPartialCompare);
    if (TreeOwned()) {
        // The tree's slot is emptied while PushDownNot holds the root, because the call consumes
        // its argument and may hand back another token, as when the root itself is a NOT.
        PVODExprToken root(Tree());
        PutTree(nullptr, false);
        PutTree(TVODExprToken::PushDownNot(std::move(root), false).release(), true);
    } else if (!(Tree()->Kind == etkUnaryOp && Tree()->Code == eopNot)) {
        // A borrowed root cannot be replaced; below it NOT is pushed down.
        PVODExprToken root(Tree());
        // PushDownNot takes an owning pointer, so the borrowed root is wrapped just for the call.
        // The release afterwards keeps the wrapper from freeing a tree that belongs to someone
        // else.
        PVODExprToken same = TVODExprToken::PushDownNot(std::move(root), false);
        same.release();
    }
}

void TVODCompiledExpr::PrepareFilterToken(TVODExprToken& root, bool caseInsensitive,
                                          bool noPartialCompare) {
    // A loop over pending nodes rather than recursion: a filter may chain
    // thousands of conditions.
    std::vector<TVODExprToken*> pending{&root};
    auto push = [&pending](TVODExprToken* token) {
        if (token)
            pending.push_back(token);
    };
    while (!pending.empty()) {
        TVODExprToken& token = *pending.back();
        pending.pop_back();
        switch (token.Kind) {
            case etkBinaryOp:
                // With columns on exactly one side the comparison is settled as a whole. Columns
                // on both sides or on neither send the walk into the operands instead.
                if (IsComparisonToken(token) &&
                    HasColumn(token.Left()) != HasColumn(token.Right())) {
                    PrepareFilterComparison(token, caseInsensitive, noPartialCompare);
                    break;
                }
                push(token.Right());
                push(token.Left());
                break;
            case etkExtendedOp:
                // An option already set on the tested item is kept: the filter can add case
                // insensitivity but not take it away.
                if (TVODExprToken* tested = token.Item(0); tested && !tested->IsCaseInsensitive())
                    tested->SetCaseInsensitive(caseInsensitive);
                [[fallthrough]];
            case etkFunction:
            case etkRowValue:
                for (int32_t i = token.ItemCount() - 1; i >= 0; --i)
                    push(token.Item(i));
                break;
            case etkUnaryOp:
                push(token.Left());
                break;
            default:
                break;
        }
    }
}

// Expects columns on exactly one side, as PrepareFilterToken has checked. The column side always
// ends up on the left, so 10 < Qty becomes Qty > 10, and EstimateScans later relies on that order.
void TVODCompiledExpr::PrepareFilterComparison(TVODExprToken& token, bool caseInsensitive,
                                               bool noPartialCompare) {
    if (HasColumn(token.Right()))
        token.MirrorAndSwap();
    TVODExprToken* column = token.Left();
    TVODExprToken* constant = token.Right();
    if (!column || !constant || constant->Kind != etkConstant ||
        (token.Code != eopEqual && token.Code != eopNotEqual) ||
        constant->DataType != kDataTypeChar)
        return;
    if (!column->IsCaseInsensitive())
        column->SetCaseInsensitive(caseInsensitive);
    // A PartialLength already set means the pattern was cut before, so preparing the same tree
    // again does not cut it twice.
    if (token.PartialLength != 0 || noPartialCompare || !IsPrefixPattern(constant->Text, '*', '\0'))
        return;
    std::string prefix = constant->Text;
    StripPatternSuffix(prefix, '*', '\0');
    if (!prefix.empty()) {
        // The constant 'Smi*' becomes 'Smi' with PartialLength 3.
        constant->Text = prefix;
        token.PartialLength = TextLength(prefix);
        return;
    }
    // Only "*": every value that is there matches.
    PVODExprToken columnSide = token.TakeLeft();
    PVODExprToken nullSide = token.TakeRight();
    nullSide->DataType = kDataTypeUnknown;
    nullSide->SubType = 0;
    nullSide->Length = 0;
    nullSide->Text = "NULL";
    token.Kind = etkExtendedOp;
    token.Code = exoIsNotNull;
    token.AddItem(std::move(columnSide));
    token.AddItem(std::move(nullSide));
}

void TVODCompiledExpr::MarkOuterColumns(TVODExprToken* tableToken) {
    if (!compiled_ || !Tree())
        return;
    // FindExprToken serves as a plain walk here: the first predicate retypes tokens on the way and
    // always returns false, so nothing ends the walk early.
    FindExprToken(
        Tree(),
        [tableToken](const TVODExprToken& node) {
            auto& token = const_cast<TVODExprToken&>(node);
            if (token.Kind == etkColumnRef) {
                if (token.Reference && tableToken && token.Reference != tableToken)
                    token.Kind = etkOuterColumnRef;
            } else if (token.Kind == etkOuterColumnRef) {
                if (!tableToken || !token.Reference || token.Reference == tableToken)
                    token.Kind = etkColumnRef;
            }
            return false;
        },
        [](const TVODExprToken& token) {
            return token.Kind == etkBinaryOp || token.Kind == etkUnaryOp ||
                   token.Kind == etkExtendedOp || token.Kind == etkFunction ||
                   token.Kind == etkRowValue;
        });
}

// ---- estimates ------------------------------------------------------------------------

void TVODCompiledExpr::OptimizeIndexScans() {
    if (!compiled_ || !Tree())
        return;
    // The estimates walk the AND and OR tree recursively and compare its
    // branches with each other; a filter of more conditions than this is
    // scanned row by row in its written order.
    constexpr int32_t kMaxEstimatedConditions = 512;
    // The AND and OR tokens count along with their operands: 256 conditions joined by them make
    // 511 tokens and are estimated, 257 make 513 and are not.
    int32_t conditions = 0;
    FindExprToken(
        Tree(),
        [&conditions](const TVODExprToken&) { return ++conditions > kMaxEstimatedConditions; },
        [](const TVODExprToken& token) { return IsAndOrToken(token); });
    if (conditions > kMaxEstimatedConditions) {
        TVODExprToken& root = *Tree();
        MakeRowScan(root, UseCosts ? GetRowCount() : 0,
                    UseCosts ? static_cast<int64_t>(GetRowCount()) * GetRowSize() : 0);
        root.EliminatedScanKind = 0;
        root.ScanIndex = -1;
        return;
    }
    // Only an AND compares the costs of its operands; elsewhere the key
    // counts (index descents of their own) serve nothing but the plan.
    if (UseCosts && !CostsShown && !HasAndOperator(*Tree()))
        UseCosts = false;
    // The estimates of an AND or OR derive from its operands, so moving conditions makes them
    // stale and calls for a second pass. Elimination comes last because it compares the costs of
    // the final order.
    EstimateScans(*Tree());
    if (ReorderAndConditions(*Tree()))
        EstimateScans(*Tree());
    EliminateCostlyIndexScans(*Tree());
}

// Works bottom-up: a token starts as a full row scan and is improved where the owner's
// EstimateIndexScan finds an index. ScanRows and ScanCost are set here only while UseCosts is on.
void TVODCompiledExpr::EstimateScans(TVODExprToken& token) {
    token.ScanKind = 0;
    GetScanTableName(token.ScanName);
    token.ScanIndex = -1;
    if (UseCosts) {
        token.ScanRows = GetRowCount();
        token.ScanCost = static_cast<int64_t>(token.ScanRows) * GetRowSize();
    }
    // Tested before the AND / OR case, so a condition without columns goes to the owner as one
    // unit and its operands get no estimates of their own.
    if (!token.ContainsColumnReference()) {
        EstimateIndexScan(token, UseCosts);
        return;
    }
    if (IsAndOrToken(token)) {
        TVODExprToken& left = *token.Left();
        TVODExprToken& right = *token.Right();
        EstimateScans(left);
        EstimateScans(right);
        MergeScanNames(token);
        if (token.Code == eopAnd) {
            token.ScanKind = CombineAndScanKind(left.ScanKind, right.ScanKind);
            if (UseCosts) {
                token.ScanRows = std::min(left.ScanRows, right.ScanRows);
                token.ScanCost = std::min(left.ScanCost, right.ScanCost);
            }
        } else {
            token.ScanKind = CombineOrScanKind(left.ScanKind, IsTextSearch(&left), right.ScanKind,
                                               IsTextSearch(&right));
            if (UseCosts) {
                // The larger estimate stands for the pair: 40 and 1000 rows give 1000, not their
                // sum. The AND above takes the smaller, 40.
                token.ScanRows = std::max(left.ScanRows, right.ScanRows);
                token.ScanCost = std::max(left.ScanCost, right.ScanCost);
            }
        }
        return;
    }
    // Qty * 2 = 10 keeps the row scan because its left side is not a bare column, as does 10 = Qty
    // unless ApplyFilterOptions has turned it round.
    if (IsComparisonToken(token)) {
        if (token.Left() && token.Left()->IsColumnOrColumnRow() && !HasColumn(token.Right()))
            EstimateIndexScan(token, UseCosts);
        return;
    }
    if (token.Kind == etkExtendedOp) {
        const TVODExprToken* tested = token.Item(0);
        if (!tested || !tested->IsColumnOrColumnRow())
            return;
        // An index can serve the tested column only if the values it is compared with do not
        // depend on the row: Qty BETWEEN 1 AND 5 qualifies, Qty BETWEEN 1 AND MaxQty with a column
        // MaxQty does not.
        bool answerable = false;
        switch (token.Code) {
            case exoBetween:
            case exoNotBetween:
                answerable = ItemsFreeOfColumns(token, 1, 2);
                break;
            case exoIn:
            case exoNotIn:
                answerable = ItemsFreeOfColumns(token, 1, token.ItemCount() - 1);
                break;
            case exoIsNull:
            case exoIsNotNull:
                answerable = true;
                break;
            default:
                answerable = ItemsFreeOfColumns(token, 1, 1);
                break;
        }
        if (answerable)
            EstimateIndexScan(token, UseCosts);
        return;
    }
    if (token.Kind == etkFunction || token.Kind == etkRowValue || token.Kind == etkUnaryOp)
        EstimateIndexScan(token, UseCosts);
}

// A common name survives only when scan kind and name agree. The columns are then joined, City and
// State giving City,State, while an empty or identical list adds nothing.
void TVODCompiledExpr::MergeScanNames(TVODExprToken& token) {
    const TVODExprToken& left = *token.Left();
    const TVODExprToken& right = *token.Right();
    if (left.ScanKind != right.ScanKind || !TextEqualCI(left.ScanName, right.ScanName)) {
        token.ScanName.clear();
        return;
    }
    if (left.EliminatedScanKind != 0)
        token.EliminatedScanKind = left.EliminatedScanKind;
    else if (right.EliminatedScanKind != 0)
        token.EliminatedScanKind = right.EliminatedScanKind;
    token.ScanName = left.ScanName;
    if (right.ScanColumns.empty() || TextEqualCI(left.ScanColumns, right.ScanColumns))
        token.ScanColumns = left.ScanColumns;
    else if (left.ScanColumns.empty())
        token.ScanColumns = right.ScanColumns;
    else
        token.ScanColumns = left.ScanColumns + "," + right.ScanColumns;
}

// Without costs, or with equal ones, the higher ScanKind wins. A complete tie goes to b, so the
// argument order matters: in ReorderAndConditions a tie brings the right-hand condition forward.
TVODExprToken* TVODCompiledExpr::CheaperCondition(TVODExprToken* a, TVODExprToken* b) const {
    if (UseCosts && a->ScanCost != b->ScanCost)
        return a->ScanCost < b->ScanCost ? a : b;
    return a->ScanKind > b->ScanKind ? a : b;
}

// Looks through nested ANDs only; an OR counts as one condition. The depths numbered on the way
// tell ReorderAndConditions which kind of swap to make.
TVODExprToken* TVODCompiledExpr::CheapestCondition(TVODExprToken& token) {
    if (!(token.Kind == etkBinaryOp && token.Code == eopAnd))
        return &token;
    token.Left()->ReorderDepth = token.ReorderDepth + 1;
    token.Right()->ReorderDepth = token.ReorderDepth + 1;
    return CheaperCondition(CheapestCondition(*token.Left()), CheapestCondition(*token.Right()));
}

// Brings the cheapest condition to the front, then treats each operand likewise. In A AND (B AND
// C) with C cheapest, C lies deeper than A, so the two trade places: C AND (B AND A). In (A AND B)
// AND C the operands are swapped whole: C AND (A AND B).
bool TVODCompiledExpr::ReorderAndConditions(TVODExprToken& token) {
    token.ReorderDepth = 1;
    if (!(token.Kind == etkBinaryOp && token.Code == eopAnd))
        return false;
    token.Left()->ReorderDepth = 2;
    token.Right()->ReorderDepth = 2;
    TVODExprToken* b1 = CheapestCondition(*token.Left());
    TVODExprToken* b2 = CheapestCondition(*token.Right());
    bool moved = false;
    if (CheaperCondition(b1, b2) == b1) {
        if (b1->ReorderDepth > b2->ReorderDepth) {
            SwapExprTokens(b1, b2);
            token.SwapOperands();
            moved = true;
        }
    } else {
        moved = true;
        if (b2->ReorderDepth > b1->ReorderDepth)
            SwapExprTokens(b1, b2);
        else
            token.SwapOperands();
    }
    // Both calls run before their results are joined, since || would skip the right operand once
    // something has moved.
    const bool leftMoved = ReorderAndConditions(*token.Left());
    const bool rightMoved = ReorderAndConditions(*token.Right());
    return moved || leftMoved || rightMoved;
}

void TVODCompiledExpr::MakeRowScan(TVODExprToken& side, int32_t rows, int64_t cost) {
    side.EliminatedScanKind = side.ScanKind;
    side.ScanKind = 0;
    GetScanTableName(side.ScanName);
    side.ScanColumns.clear();
    side.ScanRows = rows;
    side.ScanCost = cost;
}

void TVODCompiledExpr::EliminateCostlyIndexScans(TVODExprToken& token) {
    if (!IsAndOrToken(token) || !token.ContainsColumnReference())
        return;
    EliminateCostlyIndexScans(*token.Left());
    EliminateCostlyIndexScans(*token.Right());
    if (!UseCosts || token.Code != eopAnd || IsTextSearch(token.Left()) ||
        IsTextSearch(token.Right()))
        return;
    TVODExprToken* left = token.Left();
    TVODExprToken* right = token.Right();
    auto combine = [&]() {
        token.ScanKind = CombineAndScanKind(token.Left()->ScanKind, token.Right()->ScanKind);
        MergeScanNames(token);
    };
    if (right->ScanCost > left->ScanCost) {
        // If the left scan costs 500 and leaves 10 rows of size 100, checking those rows costs
        // 1000. A right index scan of cost 8000 is then dropped, and the AND costs 500 + 1000 =
        // 1500.
        const int64_t rowCost = static_cast<int64_t>(left->ScanRows) * GetRowSize();
        if (rowCost < right->ScanCost) {
            MakeRowScan(*right, left->ScanRows, rowCost);
            token.ScanRows = left->ScanRows;
            token.ScanCost = left->ScanCost + right->ScanCost;
            combine();
        }
    } else if (left->ScanCost > right->ScanCost) {
        // Reordering put the cheapest condition on the left, but the left cost can have grown
        // since: an elimination inside it replaces its minimum with a sum.
        const int64_t rowCost = static_cast<int64_t>(right->ScanRows) * GetRowSize();
        if (rowCost < left->ScanCost) {
            MakeRowScan(*left, right->ScanRows, rowCost);
            token.ScanRows = right->ScanRows;
            token.ScanCost = left->ScanCost + right->ScanCost;
            combine();
            token.SwapOperands();  // the remaining index scan goes first
        }
    } else {
        // Equal costs drop neither scan, but the operands may have changed in the recursion, so
        // the figures are derived again.
        token.ScanRows = std::min(left->ScanRows, right->ScanRows);
        token.ScanCost = std::min(left->ScanCost, right->ScanCost);
        combine();
    }
}
