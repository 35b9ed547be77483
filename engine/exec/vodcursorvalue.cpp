/*
 * Ties a table of a FROM list to an open cursor and walks the joined rows of a query as nested
 * loops. OpenCursor chooses the row source (a subquery, a view's query or a stored table) and
 * stands on its first row. FirstJoinedRow and NextJoinedRow then recurse from a table through its
 * joins, positioning each joined table under filters that depend on the current rows of the tables
 * before it. Each value keeps its current row in row_ and its end state in atEnd_, which ReadRow
 * sets together. AddWhereJoinFilters needs the cursors open, and DropWhereJoinFilters later takes
 * its filters away and restores the expression tokens it recorded.
 */
#include "engine/exec/vodcursorvalue.h"

#include <algorithm>

#include "engine/eval/vodeval_local.h"
#include "engine/exec/vodexecmgr.h"
#include "engine/exec/vodexprfilter.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

TVODCursorValue::TVODCursorValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token)
    : evaluator_(evaluator), token_(token) {
    // The token keeps the pointer as a TVODRowSource, so the cast is made here and repeated in the
    // destructor, where the two pointers are compared.
    token_.BoundObject = static_cast<TVODRowSource*>(this);
}

TVODCursorValue::~TVODCursorValue() {
    // A token bound to another object meanwhile keeps that binding; only a pointer to this value
    // is cleared.
    if (token_.BoundObject == static_cast<TVODRowSource*>(this))
        token_.BoundObject = nullptr;
    // The row was made by the cursor, so it goes first.
    row_.reset();
    // Closing the cursor's database (a statement of another database may
    // hold it) frees the cursors still registered there: one freed so is
    // not freed again.
    if (cursor_ && database_ && database_->Cursors->FindObject(cursorHandle_) != cursor_.get())
        static_cast<void>(cursor_.release());
    cursor_.reset();
    // Gives back the open made in OpenCursor. It follows the release of the cursor, which is
    // registered with that database.
    if (database_) {
        try {
            database_->Close();
        } catch (...) {
            // Closing a database a value opened cannot fail the release.
        }
    }
}

// Null for a null token as well as for a token whose value is of another class, so callers test
// one result for both cases.
TVODCursorValue* TVODCursorValue::Of(const TVODExprToken* tableToken) {
    return tableToken ? ExactOrDynamicCast<TVODCursorValue>(tableToken->Value.get()) : nullptr;
}

void TVODCursorValue::RaiseCursorClosed(const std::string& name, int32_t line,
                                        int32_t column) const {
    RaiseVODError(voderr::Cursor, voderr::CursorMsg,
                  {name, IntToText(line), IntToText(column),
                   "An attempt was made to access a closed cursor"});
}

// Position 0 holds the row identifier, so the value of a table used as a single value is the one
// at position 1. With 3 values in the row index 1 is answered, and with a single value index 0.
TVODValue* TVODCursorValue::GetReferencedValue() const {
    if (!cursor_ || !row_)
        RaiseCursorClosed(token_.Alias.empty() ? token_.Name : token_.Alias, token_.Line,
                          token_.Column);
    return row_->RowValues->GetValue(row_->RowValues->Count() > 1 ? 1 : 0);
}

// A missing row or a column outside 0 to Count - 1 answers null, where GetReferencedValue raises
// an error for a closed cursor.
TVODValue* TVODCursorValue::GetRowValue(int32_t column) {
    if (!row_ || column < 0 || column >= row_->RowValues->Count())
        return nullptr;
    return row_->RowValues->GetValue(column);
}

// May be called again on the same value: a subquery or view goes through OpenQueryCursor each
// time, while a stored table with a cursor is refreshed and moved to its first row without another
// open of the database.
void TVODCursorValue::OpenCursor(TVODDependencyUse related, TVODCheckedDatabase* checked) {
    if (TVODExprToken* query = token_.Item(etiQuery)) {
        OpenQueryCursor(*query);
        return;
    }
    if (PrepareViewQuery()) {
        OpenQueryCursor(*viewQuery_->Tree());
        return;
    }
    if (cursor_) {
        cursor_->Refresh();
        FirstRow();
        return;
    }
    TVODLocalDatabaseManager* current = ContextDatabase(evaluator_.Context());
    std::string databaseName = token_.DatabaseName;
    if (databaseName.empty()) {
        if (!current)
            throw Exception("The table " + token_.Name + " has no current database");
        databaseName = current->GetName();
    }
    // A token that names its database still needs the current one, because the session that opens
    // the named database is reached through it.
    if (!current)
        throw Exception("The table " + token_.Name + " has no current database");
    TVODLocalSessionManager& session = current->Session();
    TVODLocalDatabaseManager* database = nullptr;
    // Tables of the same database that follow one another share the manager found for the first,
    // which saves the look-up by name. The database is still opened once more, as each value
    // closes it once in its destructor.
    if (checked && checked->manager && checked->name == databaseName) {
        session.OpenDatabaseAgain(*checked->manager, vodlock::Shared);
        database = checked->manager;
    } else {
        database = static_cast<TVODLocalDatabaseManager*>(
            session.OpenDatabase(databaseName, vodlock::Shared));
        if (checked) {
            checked->name = databaseName;
            checked->manager = database;
        }
    }
    // Until database_ is set the destructor knows nothing of the open, so a failure here has to
    // close the database itself. An error of that close is swallowed, and the outer throw passes
    // on the error that came first.
    try {
        // A plain cursor: the row loop visits rows in slot order through the
        // filter bitmaps, without walking an index to reach each row.
        std::unique_ptr<TVODCursor> cursor(
            database->OpenTableCursor(token_.SchemaName, token_.Name, false, related,
                                      related == TVODDependencyUse::LockOnly));
        cursor_.reset(static_cast<TVODLocalCursor*>(cursor.release()));
        // The handle is kept apart from the cursor so that the destructor can look it up in the
        // database's list without reading a cursor that may be freed already.
        cursorHandle_ = cursor_->Handle;
    } catch (...) {
        try {
            database->Close();
        } catch (...) {
        }
        throw;
    }
    // From here on the destructor closes the database, also when creating the row or reading the
    // first one fails.
    database_ = database;
    row_ = cursor_->CreateRow();
    FirstRow();
}

// Loads the row the cursor stands on, moving forward over rows whose Status is not 0. Afterwards
// either row_ holds a usable row and atEnd_ is false, or atEnd_ is true and the row is cleared.
// Row numbers start at 1, so RowNo 0 means no row.
void TVODCursorValue::ReadRow() {
    for (;;) {
        if (cursor_->IsEOF()) {
            atEnd_ = true;
            row_->Clear();
            row_->RowNo = 0;
            return;
        }
        cursor_->ReadCurrentRow(*row_);
        if (row_->Status == 0) {
            atEnd_ = false;
            return;
        }
        cursor_->Next();
    }
}

void TVODCursorValue::FirstRow() {
    cursor_->First();
    ReadRow();
}

// After a delete the cursor may already stand on the following row, and a plain Next would skip
// it. With row 5 deleted and the cursor now on row 6, row 6 is taken as it stands; with the cursor
// still on row 5, Next is called as usual.
void TVODCursorValue::NextRow() {
    const int32_t deleted = deletedRowNo_;
    // Cleared before anything else, so that the deletion influences a single step.
    deletedRowNo_ = 0;
    if (deleted != 0 && !cursor_->IsEOF()) {
        cursor_->ReadCurrentRow(*row_);
        if (row_->RowNo != deleted && row_->Status == 0 && cursor_->IsRowVisible(row_->RowNo)) {
            atEnd_ = false;
            return;
        }
    }
    // At the end the cursor is left alone, and ReadRow finds the end again. Repeated calls
    // therefore stay at the end.
    if (!atEnd_)
        cursor_->Next();
    ReadRow();
}

bool TVODCursorValue::HasJoins() const {
    const TVODExprToken* joins = token_.Item(etiJoins);
    return joins && joins->ItemCount() > 0;
}

bool TVODCursorValue::IsFirstSource() const {
    const TVODExprToken* from = token_.Parent;
    return from && from->ItemCount() > 0 && from->Item(0) == &token_;
}

// False asks the row loops to stop. Without progress, or with no database to reach a session
// through, the loops carry on.
bool TVODCursorValue::StepProgress(bool withProgress) {
    if (!withProgress)
        return true;
    TVODLocalDatabaseManager* database =
        database_ ? database_ : ContextDatabase(evaluator_.Context());
    return database ? database->Session().UpdateProgress() : true;
}

// Stands the joined table on its first row that fits the current rows before it, and answers
// whether the row on the left survives. A false go means the walk was stopped, so a caller has to
// test go besides the result.
bool TVODCursorValue::PositionJoin(TVODExprToken& join, bool withProgress, bool& go) {
    TVODCursorValue* joined = Of(join.SecondReference);
    if (!joined || !joined->cursor_)
        throw Exception("The joined table of " + token_.Name + " has no open cursor");
    // The filter activated last also moves the cursor to its first row, in
    // one hold of the table's read lock; those before it are activated
    // together, so that a long chain of join conditions is evaluated and
    // combined once.
    int32_t last = 0;
    std::vector<int32_t> before;
    // Holds back the newest filter and moves the one before it to the list. Filters 4, 7 and 9
    // leave 4 and 7 in before and 9 in last.
    auto activate = [&](int32_t id) {
        if (last > 0)
            before.push_back(last);
        last = id;
    };
    if (join.Code != eclCommaJoin && join.ExecValue > 0)
        activate(join.ExecValue);
    for (const TWhereFilter& filter : joined->whereFilters_)
        activate(filter.ID);
    if (!before.empty())
        joined->cursor_->ActivateQueryFilters(before);
    // Activating the last filter has already moved the cursor to its first row, so only the read
    // is left. Without filters FirstRow does both.
    if (last > 0) {
        joined->cursor_->ActivateQueryFilterAndFirst(last);
        joined->ReadRow();
    } else {
        joined->FirstRow();
    }
    const bool found = joined->JoinedRowFromFirst(withProgress, go);
    // A left outer join keeps the row on the left when nothing matches; the joined table is then
    // at its end and shows its cleared row.
    return found || join.Code == eclLeftOuterJoin;
}

bool TVODCursorValue::PositionJoins(bool withProgress, bool& go) {
    const TVODExprToken* joins = token_.Item(etiJoins);
    bool all = true;
    // PositionJoin stands before all in the expression, so a join that finds nothing does not keep
    // the joins after it from being positioned. Only a false go ends the loop early.
    for (int32_t i = 0; joins && i < joins->ItemCount() && go; ++i)
        if (TVODExprToken* join = joins->Item(i))
            all = PositionJoin(*join, withProgress, go) && all;
    return all && go;
}

bool TVODCursorValue::FirstJoinedRow(bool withProgress, bool& go) {
    FirstRow();
    return JoinedRowFromFirst(withProgress, go);
}

// Expects the table on its first row, and moves it forward until its joins can be positioned too.
bool TVODCursorValue::JoinedRowFromFirst(bool withProgress, bool& go) {
    if (atEnd_) {
        // A joined table without a match still has its own joins positioned against its cleared
        // row, so that they do not keep rows belonging to an earlier row on the left. The local
        // flag keeps this from changing the caller's go, and the result does not matter.
        if (!IsFirstSource() && HasJoins()) {
            bool positioning = true;
            PositionJoins(false, positioning);
        }
        return false;
    }
    if (!HasJoins())
        return true;
    while (go && !atEnd_) {
        if (PositionJoins(withProgress, go))
            return true;
        NextRow();
        if (go)
            go = StepProgress(withProgress);
    }
    return false;
}

// With joins to b (2 rows) and c (3 rows) and no conditions, c steps through its 3 rows, then b
// moves to its second row and c starts again. That gives 6 combinations before this table itself
// moves.
bool TVODCursorValue::NextJoinedRow(bool withProgress, bool& go) {
    if (!HasJoins()) {
        NextRow();
        return !atEnd_;
    }
    TVODExprToken* joins = token_.Item(etiJoins);
    // The joins advance like an odometer, the last one fastest; the joins
    // after the one that advanced start again.
    int32_t i = joins->ItemCount() - 1;
    while (i >= 0 && go) {
        TVODExprToken* join = joins->Item(i);
        TVODCursorValue* joined = join ? Of(join->SecondReference) : nullptr;
        // A join that has run out hands the step to the join on its left.
        if (!joined || !joined->NextJoinedRow(withProgress, go)) {
            --i;
            continue;
        }
        bool restarted = true;
        for (int32_t k = i + 1; k < joins->ItemCount() && go; ++k)
            if (TVODExprToken* later = joins->Item(k))
                restarted = PositionJoin(*later, withProgress, go) && restarted;
        // When a later join finds nothing for the new row, i stays as it is and the same join
        // advances again.
        if (restarted && go)
            return true;
    }
    // Every join has run out for the current row, so this table moves on and its joins start from
    // their first rows.
    while (go) {
        NextRow();
        if (atEnd_)
            return false;
        if (PositionJoins(withProgress, go))
            return true;
        if (go)
            go = StepProgress(withProgress);
    }
    return false;
}

namespace {

// The FROM tables of a query in the order the row loop positions them: the
// driver, then depth first through each table's joins in list order.
std::vector<TVODExprToken*> PositioningOrder(TVODExprToken& query) {
    std::vector<TVODExprToken*> order;
    TVODExprToken* from = query.Item(eqiFrom);
    if (!from || from->ItemCount() == 0 || !from->Item(0))
        return order;
    // A driver without joins is the whole order: a query of one table
    // (a look-up by key) needs no walk.
    if (const TVODExprToken* joins = from->Item(0)->Item(etiJoins);
        !joins || joins->ItemCount() == 0) {
        order.push_back(from->Item(0));
        return order;
    }
    // The joins are pushed last to first because the list is used as a stack. If a joins b and c,
    // and b joins d, the order is a, b, d, c.
    std::vector<TVODExprToken*> pending = {from->Item(0)};
    while (!pending.empty()) {
        TVODExprToken* table = pending.back();
        pending.pop_back();
        order.push_back(table);
        const TVODExprToken* joins = table->Item(etiJoins);
        for (int32_t k = joins ? joins->ItemCount() - 1 : -1; k >= 0; --k)
            if (const TVODExprToken* join = joins->Item(k); join && join->SecondReference)
                pending.push_back(join->SecondReference);
    }
    return order;
}

// Callers keep WHERE comparisons out of the join filters when this is true. PositionJoin keeps a
// left outer row even when the filters find nothing, so a filter alone would not drop a row that
// WHERE rejects.
bool HasOuterJoin(const TVODExprToken& query) {
    const TVODExprToken* from = query.Item(eqiFrom);
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        const TVODExprToken* joins = from->Item(i) ? from->Item(i)->Item(etiJoins) : nullptr;
        for (int32_t k = 0; joins && k < joins->ItemCount(); ++k)
            if (const TVODExprToken* join = joins->Item(k);
                join && (join->Code == eclLeftOuterJoin || join->Code == eclRightOuterJoin))
                return true;
    }
    return false;
}

// The operands of the AND conditions of a WHERE list.
std::vector<TVODExprToken*> WhereConjuncts(TVODExprToken& where) {
    std::vector<TVODExprToken*> conjuncts;
    std::vector<TVODExprToken*> pending;
    // Pushed in reverse, and below the right side before the left, so the conditions come out as
    // written: (p AND q) AND r gives p, q, r. An OR is kept whole as one condition.
    for (int32_t i = where.ItemCount() - 1; i >= 0; --i)
        if (where.Item(i))
            pending.push_back(where.Item(i));
    while (!pending.empty()) {
        TVODExprToken* condition = pending.back();
        pending.pop_back();
        if (condition->Kind == etkBinaryOp && condition->Code == eopAnd) {
            if (condition->Right())
                pending.push_back(condition->Right());
            if (condition->Left())
                pending.push_back(condition->Left());
        } else {
            conjuncts.push_back(condition);
        }
    }
    return conjuncts;
}

// The table a plain column reference reads, else null.
const TVODExprToken* ColumnTable(const TVODExprToken* operand) {
    return operand && (operand->Kind == etkColumnRef || operand->Kind == etkOuterColumnRef)
               ? operand->Reference
               : nullptr;
}

}  // namespace

std::vector<TVODCursorValue*> TVODCursorValue::PositionedSources(TVODExprToken& query) {
    std::vector<TVODCursorValue*> sources;
    for (TVODExprToken* table : PositioningOrder(query))
        if (TVODCursorValue* source = Of(table))
            sources.push_back(source);
    return sources;
}

void TVODCursorValue::AddWhereJoinFilters(TVODExprToken& query, TVODEvaluatorContext& context,
                                          bool withCosts) {
    TVODExprToken* where = query.Item(eqiWhere);
    if (!where || HasOuterJoin(query))
        return;
    const std::vector<TVODExprToken*> order = PositioningOrder(query);
    auto placeOf = [&order](const TVODExprToken* table) {
        const auto found = std::find(order.begin(), order.end(), table);
        return found == order.end() ? -1 : static_cast<int32_t>(found - order.begin());
    };
    for (TVODExprToken* condition : WhereConjuncts(*where)) {
        if (!IsComparisonToken(*condition))
            continue;
        // The place is -1 for an operand that is no plain column and for a column of a table
        // outside this order, such as one of an outer query. Those comparisons are passed over, as
        // are comparisons within one table.
        const int32_t left = placeOf(ColumnTable(condition->Left()));
        const int32_t right = placeOf(ColumnTable(condition->Right()));
        if (left < 0 || right < 0 || left == right)
            continue;
        // The filter belongs to the later of the two: the earlier one's
        // current row is fixed whenever the later one is positioned.
        TVODExprToken* table = order[static_cast<size_t>(std::max(left, right))];
        TVODCursorValue* source = Of(table);
        if (!source || !source->cursor_ || table == order.front())
            continue;
        // The comparison and its two operands: held in one allocation.
        std::vector<TScanMarks> marks;
        // The marks have to be taken before AddQueryFilter runs, as they are what
        // DropWhereJoinFilters writes back.
        marks.reserve(3);
        for (TVODExprToken* token : {condition, condition->Left(), condition->Right()})
            marks.push_back({token, token->PartialLength, token->ScanPrefix, token->ScanKind,
                             token->EliminatedScanKind, token->ScanRows, token->ScanCost,
                             token->ScanName, token->ScanColumns, token->ScanIndex,
                             token->ReorderDepth});
        // The left operand as it was before the filter existed lets DropWhereJoinFilters see
        // whether the sides were swapped since.
        TVODExprToken* written = condition->Left();
        TVODQueryFilter* filter = source->cursor_->AddQueryFilter(&context, condition, false, false,
                                                                  withCosts, table, false);
        source->whereFilters_.push_back({filter->ID(), condition, written, std::move(marks)});
    }
}

namespace {

// An equality of two plain column references of one whole-number type: a
// filter answers it, by index or by row test, exactly as WHERE does, with
// no conversion and no collation between them.
bool IsWholeNumberColumnEquality(const TVODExprToken& condition) {
    if (condition.Kind != etkBinaryOp || condition.Code != eopEqual)
        return false;
    const TVODExprToken* left = condition.Left();
    const TVODExprToken* right = condition.Right();
    // The types must be equal, not merely both whole numbers: a SMALLINT column against an INTEGER
    // column is refused.
    if (!ColumnTable(left) || !ColumnTable(right) || left->DataType != right->DataType)
        return false;
    const int32_t type = left->DataType;
    return type == kDataTypeSmallInt || type == kDataTypeInteger || type == kDataTypeBigInt;
}

}  // namespace

// True when each AND condition is also a whole-number equality filter, so that testing WHERE on a
// joined row would add nothing. For a.id = b.aid AND b.id = c.bid on INTEGER columns it is true; a
// further a.n > 5 makes it false. It reads whereFilters_, so it has meaning only between
// AddWhereJoinFilters and DropWhereJoinFilters.
bool TVODCursorValue::WhereHeldByJoinFilters(TVODExprToken& query) {
    TVODExprToken* where = query.Item(eqiWhere);
    if (!where || HasOuterJoin(query))
        return false;
    std::vector<const TVODExprToken*> held;
    for (TVODExprToken* table : PositioningOrder(query))
        if (const TVODCursorValue* source = Of(table); source && source->cursor_)
            for (const TWhereFilter& filter : source->whereFilters_)
                if (IsWholeNumberColumnEquality(*filter.Condition))
                    held.push_back(filter.Condition);
    // No condition held: some conjunct is left to WHERE, whatever they are.
    if (held.empty())
        return false;
    const std::vector<TVODExprToken*> conjuncts = WhereConjuncts(*where);
    return !conjuncts.empty() &&
           std::all_of(conjuncts.begin(), conjuncts.end(), [&held](const TVODExprToken* c) {
               // Conditions are matched by token address, not by content, which works because the
               // filters keep pointers into this same WHERE tree.
               return std::find(held.begin(), held.end(), c) != held.end();
           });
}

// Undoes AddWhereJoinFilters for every table of the FROM list. The tokens must still exist, since
// the filters refer to them by pointer. They are restored even when the cursor is gone.
void TVODCursorValue::DropWhereJoinFilters(TVODExprToken& query) {
    TVODExprToken* from = query.Item(eqiFrom);
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        TVODCursorValue* source = Of(from->Item(i));
        if (!source)
            continue;
        const std::vector<TWhereFilter> filters = std::move(source->whereFilters_);
        // A moved-from vector is valid but not certain to be empty, so it is cleared explicitly.
        source->whereFilters_.clear();
        // Dropped together: the filters left are evaluated once.
        if (source->cursor_ && !filters.empty()) {
            std::vector<int32_t> ids;
            ids.reserve(filters.size());
            for (const TWhereFilter& filter : filters)
                ids.push_back(filter.ID);
            source->cursor_->DropStatementFilters(ids);
        }
        for (const TWhereFilter& filter : filters) {
            // The sides are turned back before the marks are written, so the recorded marks have
            // the last word. Each mark names its token, so the swap cannot give it to the wrong
            // operand.
            if (filter.Condition->Left() != filter.Left)
                filter.Condition->MirrorAndSwap();
            for (const TScanMarks& marks : filter.Marks) {
                TVODExprToken& token = *marks.Token;
                token.PartialLength = marks.PartialLength;
                token.ScanPrefix = marks.ScanPrefix;
                token.ScanKind = marks.ScanKind;
                token.EliminatedScanKind = marks.EliminatedScanKind;
                token.ScanRows = marks.ScanRows;
                token.ScanCost = marks.ScanCost;
                token.ScanName = marks.ScanName;
                token.ScanColumns = marks.ScanColumns;
                token.ScanIndex = marks.ScanIndex;
                token.ReorderDepth = marks.ReorderDepth;
            }
        }
    }
}
