// The query values: sub-queries and the queries that follow a set operator,
// each run by a query manager of its own.

#include "engine/exec/vodqueryvalues.h"

#include "engine/eval/vodeval_local.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/vodvalues.h"
#include "engine/sql/vodexpr_tree.h"

// ---- TVODQueryManagerValue ---------------------------------------------------------

TVODQueryManagerValue::TVODQueryManagerValue(TVODLocalExprEvaluator& evaluator,
                                             TVODExprToken& token)
    : evaluator_(evaluator),
      token_(token),
      queryManager_(std::make_unique<TVODQueryManager>(evaluator, token)) {
    queryManager_->RequestSensitive = true;
    // The types come from the token, so the value is typed as soon as it is made, before its query
    // has run.
    SetDataType(token.DataType);
    SetSubType(token.SubType);
    SetScale(token.Scale);
    SetCollation(token.Collation);
}

TVODQueryManagerValue::~TVODQueryManagerValue() = default;

void TVODQueryManagerValue::Prepare(const std::string&) {
    if (Prepared)
        return;
    queryManager_->Prepare();
    // Set only once the manager's Prepare has returned: if that throws, the flag stays false and
    // the next call tries again.
    Prepared = true;
}

bool TVODQueryManagerValue::Execute() {
    TVODCursor* cursor = nullptr;
    bool changed = false;
    return queryManager_->ExecuteQuery(false, std::string(), false, false, cursor, changed, false);
}

TVODValues& TVODQueryManagerValue::SearchValues() {
    throw Exception("The query " + token_.Name + " has no values to search");
}

// ---- TVODQueryValue -------------------------------------------------------------------

TVODQueryValue::TVODQueryValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token)
    : TVODQueryManagerValue(evaluator, token) {}

TVODQueryValue::~TVODQueryValue() {
    // Released from the dependent to what it depends on: the search values are built over the
    // mapped columns, and those and the row come from the cursor. The resets are explicit because
    // the cursor must be gone before the manager is told to detach it; queryManager_ belongs to
    // the base class, so it is still alive here.
    mappedValues_.reset();
    mappedColumns_.reset();
    row_.reset();
    cursor_.reset();
    // The manager forgets the cursor it linked, which is gone now.
    queryManager_->DetachResultCursor();
}

TVODValue* TVODQueryValue::GetReferencedValue() const {
    if (!cursor_ || !row_)
        return nullptr;
    return row_->RowValues->GetValue(firstColumn_);
}

bool TVODQueryValue::Execute() {
    bool changed = false;
    bool completed = false;
    if (!cursor_) {
        TVODCursor* opened = nullptr;
        completed =
            queryManager_->ExecuteQuery(true, token_.Name, true, false, opened, changed, false);
        // cursor_ takes ownership, and its being set is what sends later calls to the other
        // branch.
        cursor_.reset(opened);
        if (cursor_) {
            row_ = cursor_->CreateRow();
            const std::vector<int32_t> positions = VisibleColumnPositions(*cursor_);
            // Hidden columns may come first: with visible positions 2 and 3, the value reads from
            // position 2.
            firstColumn_ = positions.empty() ? 0 : positions.front();
        }
    } else {
        // The pointer is only lent: cursor_ stays the owner, and row_, firstColumn_ and the mapped
        // columns of the first run go on being used.
        TVODCursor* same = cursor_.get();
        completed =
            queryManager_->ExecuteQuery(false, std::string(), true, false, same, changed, false);
    }
    ReadRow();
    return completed;
}

void TVODQueryValue::ReadRow() {
    if (!cursor_ || !row_)
        return;
    if (cursor_->IsEOF() || cursor_->GetRowCount() == 0)
        row_->Clear();
    else
        cursor_->ReadCurrentRow(*row_);
}

bool TVODQueryValue::HasRows() {
    return cursor_ && cursor_->GetRowCount() > 0;
}

void TVODQueryValue::MapColumns() {
    if (mappedColumns_ || !cursor_)
        return;
    mappedColumns_ = std::make_unique<TVODMappedCursorColumns>(*cursor_);
    TVODCursorColumns& columns = cursor_->CursorColumns();
    for (int32_t i = 0; i < columns.Count(); ++i)
        mappedColumns_->Append(*columns.GetItem(i));
    mappedValues_ = std::make_unique<TVODContainedCursorColumnValues>(*mappedColumns_);
}

TVODValues& TVODQueryValue::SearchValues() {
    // Runs the query only when there is no cursor yet; a caller that needs a fresh result calls
    // Execute first.
    if (!cursor_)
        Execute();
    MapColumns();
    if (!mappedValues_)
        throw Exception("The query " + token_.Name + " has no result to search");
    return *mappedValues_;
}

bool TVODQueryValue::LocateSearchValues(bool caseInsensitive, int32_t partialLength) {
    if (!cursor_ || !mappedColumns_ || cursor_->GetRowCount() == 0)
        return false;
    // Looks for what the caller has put into the values SearchValues returned.
    return cursor_->Locate(*mappedColumns_, *mappedValues_, caseInsensitive, partialLength);
}
