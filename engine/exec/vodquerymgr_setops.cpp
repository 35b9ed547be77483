// Set operations: after both results are built, the result of the query
// after UNION, INTERSECT or EXCEPT is merged into this query's result. A
// chain runs from the right: the following query has already merged its own
// follower when it is merged here.

#include <memory>
#include <vector>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/exec/vodquerymgr_plan.h"
#include "engine/exec/vodqueryvalues.h"
#include "engine/sql/vodexpr_codes.h"

std::vector<int32_t> VisibleColumnPositions(TVODCursor& cursor) {
    std::vector<int32_t> positions;
    TVODCursorColumns& visible = cursor.CursorColumns();
    TVODColumns& columns = cursor.Columns();
    for (int32_t i = 0; i < visible.Count(); ++i)
        for (int32_t k = 0; k < columns.Count(); ++k)
            if (columns.GetColumn(k) == visible.GetItem(i)->GetColumn()) {
                positions.push_back(k);
                break;
            }
    return positions;
}

namespace {

// Looks a row of one result up among the rows of another by every visible
// column (through the "__Distinct" index when it covers them).
class TResultLookup {
public:
    explicit TResultLookup(TVODCursor& searched) : searched_(searched), columns_(searched) {
        TVODCursorColumns& visible = searched.CursorColumns();
        for (int32_t i = 0; i < visible.Count(); ++i)
            columns_.Append(*visible.GetItem(i));
        values_ = std::make_unique<TVODContainedCursorColumnValues>(columns_);
    }

    // Whether searched holds a row equal to row (laid out as rowPositions
    // says); the searched cursor then stands on it.
    bool Find(const TVODCursorRow& row, const std::vector<int32_t>& rowPositions) {
        for (int32_t i = 0; i < values_->Count(); ++i) {
            TVODValue* value = values_->GetValue(i);
            if (i < static_cast<int32_t>(rowPositions.size()))
                value->Assign(*row.RowValues->GetValue(rowPositions[i]));
            else
                value->SetNull(true);
        }
        return searched_.Locate(columns_, *values_, false, 0);
    }

private:
    TVODCursor& searched_;
    TVODMappedCursorColumns columns_;
    std::unique_ptr<TVODContainedCursorColumnValues> values_;
};

// Calls visit for each row of cursor from its first; visit may delete rows
// of other cursors, never of this one.
template <typename Visit>
void ForEachRow(TVODCursor& cursor, TVODCursorRow& row, Visit visit) {
    cursor.First();
    while (!cursor.IsEOF()) {
        cursor.ReadCurrentRow(row);
        visit();
        cursor.Next();
    }
}

}  // namespace

std::unique_ptr<TVODCursor> TVODQueryManager::CreateWorkCursor(bool readOnly, bool indexed,
                                                               bool withColumns) {
    resultManager_->Open(true);
    try {
        return resultManager_->CreateQueryCursor(resultTable_->Name(), readOnly, indexed,
                                                 withColumns);
    } catch (...) {
        resultManager_->Close(false, true);
        throw;
    }
}

bool TVODQueryManager::RunNextQuery() {
    TVODExprToken* next = Token().Item(eqiSetOperand);
    auto* value = next ? dynamic_cast<TVODQueryManagerValue*>(next->Value.get()) : nullptr;
    if (!value)
        throw Exception("The query after the set operator has no query manager");
    TVODQueryManager& other = value->QueryManager();
    other.RequestPlan = PlanWanted;
    const bool completed = value->Execute();
    TVODQueryPlan(*this).Merged(other);
    if (!completed)
        return false;
    const TVODExprToken* operation = next->Item(eqiSetOperation);
    MergeSetOperation(operation ? operation->Code : 0, other);
    return true;
}

void TVODQueryManager::MergeSetOperation(uint8_t operation, TVODQueryManager& other) {
    if (!resultManager_ || !other.resultManager_)
        return;
    std::unique_ptr<TVODCursor> mine = CreateWorkCursor(false);
    std::unique_ptr<TVODCursor> theirs = other.CreateWorkCursor(true);
    std::unique_ptr<TVODCursorRow> row = theirs->CreateRow();
    const std::vector<int32_t> theirPositions = VisibleColumnPositions(*theirs);
    const std::vector<int32_t> myPositions = VisibleColumnPositions(*mine);
    switch (operation) {
        case eclExcept:
        case eclExceptAll: {
            // Each row of the other result takes one equal row out of this one.
            TResultLookup lookup(*mine);
            std::unique_ptr<TVODCursorRow> found = mine->CreateRow();
            ForEachRow(*theirs, *row, [&] {
                if (!lookup.Find(*row, theirPositions))
                    return;
                mine->ReadCurrentRow(*found);
                mine->DeleteRow(*found);
            });
            break;
        }
        case eclIntersect:
        case eclIntersectAll: {
            // The rows without a partner go once the walk is over.
            TResultLookup lookup(*theirs);
            std::unique_ptr<TVODCursorRow> current = mine->CreateRow();
            std::vector<int32_t> unmatched;
            ForEachRow(*mine, *current, [&] {
                if (!lookup.Find(*current, myPositions))
                    unmatched.push_back(mine->GetCurrentRowID());
            });
            for (int32_t rowID : unmatched) {
                mine->SetToRowID(rowID);
                mine->ReadCurrentRow(*current);
                mine->DeleteRow(*current);
            }
            break;
        }
        case eclUnion:
        case eclUnionAll: {
            const bool all = operation == eclUnionAll;
            TResultLookup lookup(*mine);
            std::unique_ptr<TVODCursorRow> added = mine->CreateRow();
            auto& writer = static_cast<TVODLocalCursor&>(*mine);
            writer.BeginBulkUpdate();
            try {
                ForEachRow(*theirs, *row, [&] {
                    if (!all && lookup.Find(*row, theirPositions))
                        return;
                    mine->InitializeRow(*added);
                    for (size_t i = 0; i < myPositions.size() && i < theirPositions.size(); ++i)
                        added->RowValues->GetValue(myPositions[i])
                            ->Assign(*row->RowValues->GetValue(theirPositions[i]));
                    mine->InsertRow(*added);
                });
            } catch (...) {
                try {
                    writer.CommitBulkUpdate();
                } catch (...) {
                    // The merge's own failure is what the caller needs.
                }
                throw;
            }
            writer.CommitBulkUpdate();
            break;
        }
        default:
            break;
    }
}
