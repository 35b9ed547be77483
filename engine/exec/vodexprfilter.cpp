#include "engine/exec/vodexprfilter.h"

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/eval/vodeval_values.h"
#include "engine/exec/vodfilterindex.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_valid.h"

namespace {

// The rows that pass a scan of every row that stay cached for the screen
// shown next: a grid shows a few dozen.
constexpr int32_t kScanRowsKeptForScreen = 32;

// True only for a TRUE result: NULL and FALSE leave a row out.
bool IsTrue(const TVODExprToken& token) {
    return token.Value && !token.Value->IsNull() && token.Value->GetAsBoolean();
}

std::vector<TVODIndexMatchItem> MatchItems(const TVODExprToken& token, bool& rowValue) {
    std::vector<TVODIndexMatchItem> items;
    rowValue = token.Kind == etkRowValue;
    if (!rowValue) {
        items.push_back({token.Name, token.Collation});
        return items;
    }
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        if (const TVODExprToken* item = token.Item(i))
            items.push_back({item->Name, item->Collation});
    return items;
}

// A comparison of a column of the scanned row with a constant (Town <
// 'Town 3'), the commonest condition a scan tests, answered from the row's
// value with the comparison OpCompare makes, without the evaluator's walk
// through the tree, the column's reference value and the result value for
// every row. It is set up from a tree the evaluator has evaluated once, so
// that its values are bound. A row whose value is NULL, or of another type
// than the constant, is left to the evaluator and its NULL rule.
class TScanColumnComparison {
public:
    // Whether token is such a comparison; if so, prepares to answer it.
    // row: the row the evaluator has just tested, whose value the column
    // must have read.
    bool Prepare(const TVODExprToken& token, const TVODRowValues& row) {
        const TVODExprToken* left = token.Left();
        const TVODExprToken* right = token.Right();
        if (token.Kind != etkBinaryOp || !left || !right || !IsComparisonCode(token.Code) ||
            left->Kind != etkColumnRef || right->Kind != etkConstant || !right->Value ||
            right->Value->IsNull() || left->ObjectID < 0 || left->ObjectID >= row.Count())
            return false;
        const auto* column = dynamic_cast<const TVODColumnReferenceValue*>(left->Value.get());
        if (!column || column->GetReferencedValue() != row.GetValue(left->ObjectID))
            return false;
        constant_ = right->Value.get();
        if (constant_->DataType() == kDataTypeChar) {
            int32_t length = 0;
            const char* chars = constant_->GetRawStringBuffer(length);
            text_.assign(chars, static_cast<size_t>(std::max(length, 0)));
        }
        column_ = left->ObjectID;
        length_ = token.PartialLength;
        collation_ = left->Collation;
        code_ = token.Code;
        return true;
    }
    // Whether the row is answered here; passes receives the answer.
    bool Test(const TVODRowValues& row, bool& passes) const {
        if (column_ < 0 || column_ >= row.Count())
            return false;
        const TVODValue* value = row.GetValue(column_);
        if (!value || value->IsNull() || value->DataType() != constant_->DataType())
            return false;
        int compared;
        if (value->DataType() == kDataTypeChar) {
            // The stored text read in place, compared as TVODValue::Compare
            // compares two texts.
            int32_t length = 0;
            const char* chars = value->GetRawStringBuffer(length);
            compared = CompareCharsCollated(collation_, chars, length, text_.data(),
                                            static_cast<int32_t>(text_.size()), length_, false);
        } else {
            compared = value->Compare(*constant_, length_, false, collation_);
        }
        passes = ComparisonHolds(code_, compared);
        return true;
    }

private:
    static bool IsComparisonCode(uint8_t code) {
        return code == eopEqual || code == eopNotEqual || code == eopLess ||
               code == eopLessOrEqual || code == eopGreater || code == eopGreaterOrEqual;
    }

    const TVODValue* constant_ = nullptr;
    // The constant's text, when it is one.
    std::string text_;
    int32_t column_ = -1;
    int32_t length_ = 0;
    uint32_t collation_ = 0;
    uint8_t code_ = 0;
};

// Puts back the one-pass read setting a scan found, however the scan ends.
struct TOnePassRestore {
    TVODRowsetManager& Rowset;
    bool Before;
    ~TOnePassRestore() { Rowset.SetOnePassReads(Before); }
};

// Clears the evaluation row of a filter however the use ends.
class TRowSourceReset {
public:
    TRowSourceReset(TVODEvaluatorContext& context, TVODFilterRowSource& source)
        : context_(context), source_(source) {}
    ~TRowSourceReset() {
        context_.RowSource = nullptr;
        source_.Row = nullptr;
    }
    TRowSourceReset(const TRowSourceReset&) = delete;
    TRowSourceReset& operator=(const TRowSourceReset&) = delete;

private:
    TVODEvaluatorContext& context_;
    TVODFilterRowSource& source_;
};

}  // namespace

// ---- TVODFilterExpr ----------------------------------------------------------------

TVODFilterExpr::TVODFilterExpr(TVODExprFilter& filter) : TVODCatalogExpr(nullptr), filter_(filter) {
    SetCatalog(filter.Cursor().GetFilterCatalog());
}

PVODExprToken TVODFilterExpr::ParseText(TVODExprParser& parser) {
    return parser.ParseWholeExpression(ectxFilterExpr);
}

void TVODFilterExpr::GetExpectedType(int32_t& dataType, int32_t& subType) const {
    dataType = kDataTypeBoolean;
    subType = 0;
}

void TVODFilterExpr::Validate() {
    RunValidater(true);
}

void TVODFilterExpr::GetDefaultTableName(const TVODExprToken& token, std::string& name) {
    name = filter_.Cursor().GetFilterTableName();
}

void TVODFilterExpr::ResolveName(TVODExprToken& token, uint8_t kind) {
    if (kind != etkColumnRef) {
        TVODCatalogExpr::ResolveName(token, kind);
        return;
    }
    // An unknown name raises the not-found error of the cursor's columns.
    TVODColumn* column = filter_.Cursor().FindFilterColumn(token.Name);
    token.ObjectID = column->ExprColumnNo() != 0 ? column->ExprColumnNo() : column->Position();
    token.SetDataType(column->GetDataType());
    token.SetSubType(column->GetSubType());
    token.SetLength(column->GetLength());
    token.SetScale(column->GetScale());
    token.Collation = column->GetCollation();
}

bool TVODFilterExpr::HasTextIndex(const TVODExprToken& columnToken) {
    return filter_.FindTextIndexForColumn(columnToken) >= 0;
}

int32_t TVODFilterExpr::GetRowSize() {
    return filter_.Cursor().GetTableServices().GetTable().GetColumns().GetRowSize();
}

int32_t TVODFilterExpr::GetRowCount() {
    return filter_.Cursor().GetTableRowCount();
}

void TVODFilterExpr::GetScanTableName(std::string& name) {
    name = filter_.Cursor().GetFilterTableName();
}

void TVODFilterExpr::OptimizeIndexScans() {
    TVODCompiledExpr::OptimizeIndexScans();
    filter_.SetOptimizationLevel(Tree() ? Tree()->ScanKind : kFilterRowByRow);
}

// ---- TVODFilterRowSource -----------------------------------------------------------

TVODValue* TVODFilterRowSource::GetRowValue(int32_t column) {
    if (!Row || column < 0 || column >= Row->Count())
        return nullptr;
    return Row->GetValue(column);
}

// ---- TVODExprFilter ----------------------------------------------------------------

TVODExprFilter::TVODExprFilter(TVODFilterCursor& cursor, TVODEvaluatorContext& context,
                               bool borrowsTree)
    : TVODLocalFilter(cursor, kFilterKindExpression, kFilterRowByRow),
      evaluator_(cursor.GetEvaluator()) {
    context_.SetDatabase(context.CurrentDatabase);
    context_.ContextTable = context.ContextTable;
    if (borrowsTree)
        expression_ = std::make_unique<TVODQueryFilterExpr>(*this);
    else
        expression_ = std::make_unique<TVODFilterExpr>(*this);
}

TVODExprFilter::~TVODExprFilter() {
    Unprepare();
    expression_.reset();
}

void TVODExprFilter::Prepare(int32_t indexNo) {
    TVODContextSwap swap(evaluator_, &context_);
    context_.RowSource = nullptr;
    evaluator_.PrepareExpression(expression_->Tree());
}

void TVODExprFilter::Unprepare() {
    if (!expression_ || !expression_->OwnsTree() || !expression_->Tree())
        return;
    TVODContextSwap swap(evaluator_, &context_);
    evaluator_.ReleaseExpression(expression_->Tree());
}

void TVODExprFilter::Optimize() {
    expression_->OptimizeIndexScans();
}

void TVODExprFilter::Evaluate(int32_t mode, int32_t indexNo) {
    EvaluateIntoBitmap(Bitmap(), expression_->Tree(), mode);
}

bool TVODExprFilter::TestRow(TVODExprToken& token, TVODRowValues& row) {
    rowSource_.Row = &row;
    context_.RowSource = &rowSource_;
    evaluator_.Evaluate(&token);
    return IsTrue(token);
}

bool TVODExprFilter::RowPasses(TVODRowValues& row) {
    TVODExprToken* root = expression_->Tree();
    if (!root)
        return true;
    TVODContextSwap swap(evaluator_, &context_);
    TRowSourceReset reset(context_, rowSource_);
    return TestRow(*root, row);
}

void TVODExprFilter::RowAdded(int32_t rowNo, TVODRowValues& row) {
    TVODLocalFilter::RowAdded(rowNo, row);
    if (!RowPasses(row))
        Bitmap().ClearBit(rowNo);
}

int32_t TVODExprFilter::FindIndexForColumn(const TVODExprToken& token) const {
    bool rowValue = false;
    std::vector<TVODIndexMatchItem> items = MatchItems(token, rowValue);
    return Cursor().GetFilterIndexes().FindIndex(items, rowValue);
}

int32_t TVODExprFilter::FindTextIndexForColumn(const TVODExprToken& token) const {
    bool rowValue = false;
    std::vector<TVODIndexMatchItem> items = MatchItems(token, rowValue);
    return Cursor().GetFilterIndexes().FindTextIndex(items, rowValue);
}

TVODFilterIndexNavigator* TVODExprFilter::GetScanIndexNavigator() {
    const TVODIndexes& indexes = Cursor().GetFilterIndexes();
    int32_t indexNo = indexes.FindIndexByType(kIndexTypePrimaryKey);
    // A text index holds words, not every row: it cannot list the rows.
    for (int32_t i = 0; indexNo < 0 && i < indexes.Count(); ++i)
        if (!indexes.Index(i).IsTextIndex())
            indexNo = i;
    return GetIndexNavigator(indexNo);
}

// ---- evaluation into a bitmap ----------------------------------------------------------

void TVODExprFilter::EvaluateIntoBitmap(TVODSparseBitmap& bitmap, TVODExprToken* token,
                                        int32_t mode) {
    if (bitmap.Size <= 0 || !token)
        return;
    TVODContextSwap swap(evaluator_, &context_);
    TRowSourceReset reset(context_, rowSource_);
    context_.RowSource = nullptr;
    if (token->Kind == etkFunction && (token->Code == efnMax || token->Code == efnMin)) {
        ScanMinMax(bitmap, mode, *token);
        return;
    }
    // A column compared with a value, the common condition (an inner join's
    // for each outer row), shows its column without a walk of the tree.
    const TVODExprToken* left = token->Kind == etkBinaryOp ? token->Left() : nullptr;
    if (!(left && left->Kind == etkColumnRef) && !token->ContainsColumnReference()) {
        evaluator_.Evaluate(token);
        if (!IsTrue(*token)) {
            bitmap.ClearAll();
            return;
        }
        if (mode == kFilterModeNarrow)
            return;
        if (TVODIndexNavigator* navigator = GetScanIndexNavigator())
            ScanAllIndexRows(*navigator, bitmap);
        else
            ScanExistingRows(bitmap);
        return;
    }
    // A condition an index answers never holds a result of its own; the
    // others get their result value before their operands are walked.
    if (token->ScanKind != 0 && !IsAndOrToken(*token) && EvaluateByIndex(bitmap, *token, mode))
        return;
    evaluator_.BindTokenValue(*token);
    if (IsAndOrToken(*token) && token->ScanKind != 0 && token->Left() && token->Right()) {
        EvaluateAndOr(bitmap, *token, mode);
        return;
    }
    // Every other condition is tested row by row, so that no bit of an
    // earlier result is ever kept unchecked.
    ScanRows(bitmap, mode, *token);
}

void TVODExprFilter::EvaluateAndOr(TVODSparseBitmap& bitmap, TVODExprToken& token, int32_t mode) {
    TVODExprToken& left = *token.Left();
    TVODExprToken& right = *token.Right();
    const bool narrow = mode == kFilterModeNarrow;
    // A side built afresh may reach rows outside the set being narrowed;
    // the result never does.
    std::unique_ptr<TVODSparseBitmap> given;
    if (narrow) {
        given = std::make_unique<TVODSparseBitmap>(true, false);
        given->Assign(bitmap);
    }
    // The left side narrows what it was given, or builds afresh: never
    // narrows an empty set.
    TVODSparseBitmap leftRows(true, false);
    leftRows.Size = bitmap.Size;
    if (narrow)
        leftRows.Assign(bitmap);
    EvaluateIntoBitmap(leftRows, &left, narrow ? kFilterModeNarrow : kFilterModeBuild);
    if (token.Code == eopAnd) {
        bitmap.Assign(leftRows);
        EvaluateIntoBitmap(bitmap, &right, kFilterModeNarrow);
        bitmap.Intersect(leftRows);
    } else {
        EvaluateIntoBitmap(bitmap, &right, eopOr);
        bitmap.Union(leftRows);
    }
    if (given)
        bitmap.Intersect(*given);
}

bool TVODExprFilter::EvaluateByIndex(TVODSparseBitmap& bitmap, TVODExprToken& token, int32_t mode) {
    const TVODExprToken* column = ConditionColumn(token);
    if (!column || !column->IsColumnOrColumnRow() ||
        !(IsComparisonToken(token) || token.Kind == etkExtendedOp))
        return false;
    const bool textSearch = token.Kind == etkExtendedOp && IsTextSearchCode(token.Code);
    if (token.Kind == etkBinaryOp) {
        evaluator_.Evaluate(token.Right());
    } else {
        for (int32_t i = 1; i < token.ItemCount(); ++i)
            if (token.Item(i))
                evaluator_.Evaluate(token.Item(i));
    }
    if (token.ScanIndex < 0)
        token.ScanIndex =
            textSearch ? FindTextIndexForColumn(*column) : FindIndexForColumn(*column);
    TVODFilterIndexNavigator* navigator = GetIndexNavigator(token.ScanIndex);
    if (!navigator || !navigator->CanAnswer(token))
        return false;
    std::unique_ptr<TVODSparseBitmap> given;
    if (mode == kFilterModeNarrow) {
        given = std::make_unique<TVODSparseBitmap>(true, false);
        given->Assign(bitmap);
    }
    std::string prefix;
    int32_t length = 0;
    if (textSearch)
        EvaluateTextSearch(bitmap, token, *navigator);
    else if (token.Code == exoNotIn && token.Kind == etkExtendedOp)
        navigator->ScanKeysForCondition(bitmap, mode, token);
    else if (token.Kind == etkExtendedOp && (token.Code == exoLike || token.Code == exoNotLike) &&
             !LikePrefix(token, prefix, length))
        navigator->ScanKeysForCondition(bitmap, mode, token);
    else
        navigator->ScanForCondition(bitmap, token, token.Kind == etkBinaryOp);
    if (given)
        bitmap.Intersect(*given);
    return true;
}

void TVODExprFilter::EvaluateTextSearch(TVODSparseBitmap& bitmap, TVODExprToken& token,
                                        TVODFilterIndexNavigator& navigator) {
    TVODExprToken& column = *token.Item(0);
    const TVODIndex& index = *Cursor().GetFilterIndexes().GetIndex(navigator.IndexNo());
    std::unique_ptr<TVODWordList> words = SearchWords(index, token);
    if (WordsArePrefixes(*words, column.Collation))
        navigator.ScanForWords(bitmap, token, *words);
    else
        navigator.ScanWordKeys(bitmap, token, *words);
    if (!IsInvertedTextSearchCode(token.Code))
        return;
    bitmap.Invert();
    // Only rows that exist; with StandardNull on a NULL text gives NULL, not
    // a row without the words.
    if (!navigator.StandardNull()) {
        TVODSparseBitmap existing(true, false);
        existing.Size = bitmap.Size;
        if (TVODFilterIndexNavigator* all = GetScanIndexNavigator())
            all->ScanAllRows(existing);
        else
            ScanExistingRows(existing);
        bitmap.Intersect(existing);
        return;
    }
    const int32_t last = std::min(Cursor().GetRowSlotCount(), bitmap.Size);
    TVODSparseBitmap kept(true, false);
    kept.Size = bitmap.Size;
    WalkFilterRows(
        Cursor(), &bitmap, last, [&] { kept.ClearAll(); },
        [&](int32_t rowNo, TVODRowsetRowValues& row) {
            rowSource_.Row = &Cursor().GetEvaluationRow(row);
            context_.RowSource = &rowSource_;
            evaluator_.Evaluate(&column);
            if (!column.Value->IsNull())
                kept.SetBit(rowNo);
        });
    bitmap.Assign(kept);
}

void TVODExprFilter::ScanRows(TVODSparseBitmap& bitmap, int32_t mode, TVODExprToken& token) {
    const int32_t last = std::min(Cursor().GetRowSlotCount(), bitmap.Size);
    // The first row goes through the evaluator, which binds the tree's
    // values; the rest are compared in place where the condition allows.
    bool prepared = false;
    bool inPlace = false;
    TScanColumnComparison comparison;
    auto passes = [&](TVODRowsetRowValues& row) {
        TVODRowValues& values = Cursor().GetEvaluationRow(row);
        bool answer = false;
        if (inPlace && comparison.Test(values, answer))
            return answer;
        answer = TestRow(token, values);
        if (!prepared) {
            prepared = true;
            inPlace = comparison.Prepare(token, values);
        }
        return answer;
    };
    if (mode == kFilterModeNarrow) {
        // The rows that pass are collected apart, so that a scan that
        // starts again still reads the rows it was given.
        TVODSparseBitmap passed(true, false);
        passed.Size = bitmap.Size;
        WalkFilterRows(
            Cursor(), &bitmap, last, [&] { passed.ClearAll(); },
            [&](int32_t rowNo, TVODRowsetRowValues& row) {
                if (passes(row))
                    passed.SetBit(rowNo);
            });
        bitmap.Assign(passed);
        return;
    }
    bitmap.ClearAll();
    // A scan of every row takes each block once and keeps none: its runs
    // wait in the read buffer and each block goes out in a passing buffer,
    // rather than building a cached buffer per row that the scan's own
    // later rows push out of the cache again.
    TVODRowsetManager& rowset = Cursor().GetRowsetManager();
    const bool onePass = rowset.SetOnePassReads(true);
    TOnePassRestore restore{rowset, onePass};
    // The first rows that pass are kept cached as the scan takes them: the
    // filtered set is shown from its start next, and rows mostly lie in
    // the order they are shown in (added in key order), so its first
    // screen then reads no row from the file again.
    int32_t keptForScreen = 0;
    WalkFilterRows(
        Cursor(), nullptr, last,
        [&] {
            bitmap.ClearAll();
            keptForScreen = 0;
        },
        [&](int32_t rowNo, TVODRowsetRowValues& row) {
            if (!passes(row))
                return;
            bitmap.SetBit(rowNo);
            if (keptForScreen < kScanRowsKeptForScreen && row.Row() &&
                rowset.CachePassingBlock(*row.Row()))
                ++keptForScreen;
        });
}

void TVODExprFilter::ScanExistingRows(TVODSparseBitmap& bitmap) {
    const int32_t last = std::min(Cursor().GetRowSlotCount(), bitmap.Size);
    bitmap.ClearAll();
    WalkFilterRows(
        Cursor(), nullptr, last, [&] { bitmap.ClearAll(); },
        [&](int32_t rowNo, TVODRowsetRowValues&) { bitmap.SetBit(rowNo); });
}

void TVODExprFilter::ScanMinMax(TVODSparseBitmap& bitmap, int32_t mode, TVODExprToken& token) {
    const TVODExprToken* argument = token.ItemCount() > 0 ? token.Item(0) : nullptr;
    const int32_t indexNo = argument ? FindIndexForColumn(*argument) : -1;
    if (indexNo < 0)
        Cursor().FilterError("No index answers " +
                             std::string(token.Code == efnMin ? "MIN" : "MAX") + " of " +
                             (argument ? argument->Name : std::string()));
    GetIndexNavigator(indexNo)->ScanKeysForCondition(bitmap, mode, token);
}

// ---- index walks --------------------------------------------------------------------------

void ScanAllIndexRows(TVODIndexNavigator& navigator, TVODSparseBitmap& bitmap) {
    for (bool retry = true; retry;) {
        retry = false;
        bitmap.ClearAll();
        for (bool more = navigator.First(retry); more && !retry; more = navigator.Next(retry))
            navigator.AddEntryRowsToBitmap(bitmap);
    }
}

void ScanIndexMinMax(TVODIndexNavigator& navigator, TVODSparseBitmap& bitmap, int32_t mode,
                     bool minimum) {
    // MIN walks up an ascending index and MAX down it; a descending index
    // turns both round. NULL keys never count.
    const bool forward = minimum != navigator.Bounds().IsDescending(0);
    for (bool retry = true; retry;) {
        retry = false;
        int32_t found = 0;
        bool more = forward ? navigator.First(retry) : navigator.Last(retry);
        for (; more && !retry; more = forward ? navigator.Next(retry) : navigator.Prior(retry)) {
            const TVODIndexKey& key = navigator.CurrentKey();
            if (key.GetValue(0)->IsNull())
                continue;
            const int32_t rowNo = key.GetRowPointer();
            if (mode != kFilterModeNarrow || bitmap.IsBitSet(rowNo)) {
                found = rowNo;
                break;
            }
        }
        if (retry)
            continue;
        if (found != 0) {
            bitmap.ClearAll();
            bitmap.SetBit(found);
        } else if (mode != kFilterModeNarrow) {
            bitmap.ClearAll();
        }
    }
}
