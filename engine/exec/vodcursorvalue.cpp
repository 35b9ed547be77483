#include "engine/exec/vodcursorvalue.h"

#include "engine/eval/vodeval_local.h"
#include "engine/exec/vodexecmgr.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

TVODCursorValue::TVODCursorValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token)
    : evaluator_(evaluator), token_(token) {
    token_.BoundObject = static_cast<TVODRowSource*>(this);
}

TVODCursorValue::~TVODCursorValue() {
    if (token_.BoundObject == static_cast<TVODRowSource*>(this))
        token_.BoundObject = nullptr;
    row_.reset();
    // Closing the cursor's database (a statement of another database may
    // hold it) frees the cursors still registered there: one freed so is
    // not freed again.
    if (cursor_ && database_ && database_->Cursors->FindObject(cursorHandle_) != cursor_.get())
        static_cast<void>(cursor_.release());
    cursor_.reset();
    if (database_) {
        try {
            database_->Close();
        } catch (...) {
            // Closing a database a value opened cannot fail the release.
        }
    }
}

TVODCursorValue* TVODCursorValue::Of(const TVODExprToken* tableToken) {
    return tableToken ? dynamic_cast<TVODCursorValue*>(tableToken->Value.get()) : nullptr;
}

void TVODCursorValue::RaiseCursorClosed(const std::string& name, int32_t line,
                                        int32_t column) const {
    RaiseVODError(voderr::Cursor, voderr::CursorMsg,
                  {name, IntToText(line), IntToText(column),
                   "An attempt was made to access a closed cursor"});
}

TVODValue* TVODCursorValue::GetReferencedValue() const {
    if (!cursor_ || !row_)
        RaiseCursorClosed(token_.Alias.empty() ? token_.Name : token_.Alias, token_.Line,
                          token_.Column);
    return row_->RowValues->GetValue(row_->RowValues->Count() > 1 ? 1 : 0);
}

TVODValue* TVODCursorValue::GetRowValue(int32_t column) {
    if (!row_ || column < 0 || column >= row_->RowValues->Count())
        return nullptr;
    return row_->RowValues->GetValue(column);
}

void TVODCursorValue::OpenCursor() {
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
    if (!current)
        throw Exception("The table " + token_.Name + " has no current database");
    TVODLocalSessionManager& session = current->Session();
    auto* database =
        static_cast<TVODLocalDatabaseManager*>(session.OpenDatabase(databaseName, vodlock::Shared));
    try {
        // A plain cursor: the row loop visits rows in slot order through the
        // filter bitmaps, without walking an index to reach each row.
        std::unique_ptr<TVODCursor> cursor(
            database->OpenTableCursor(token_.SchemaName, token_.Name, false));
        cursor_.reset(static_cast<TVODLocalCursor*>(cursor.release()));
        cursorHandle_ = cursor_->Handle;
    } catch (...) {
        try {
            database->Close();
        } catch (...) {
        }
        throw;
    }
    database_ = database;
    row_ = cursor_->CreateRow();
    FirstRow();
}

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

void TVODCursorValue::NextRow() {
    const int32_t deleted = deletedRowNo_;
    deletedRowNo_ = 0;
    if (deleted != 0 && !cursor_->IsEOF()) {
        cursor_->ReadCurrentRow(*row_);
        if (row_->RowNo != deleted && row_->Status == 0 && cursor_->IsRowVisible(row_->RowNo)) {
            atEnd_ = false;
            return;
        }
    }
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

bool TVODCursorValue::StepProgress(bool withProgress) {
    if (!withProgress)
        return true;
    TVODLocalDatabaseManager* database =
        database_ ? database_ : ContextDatabase(evaluator_.Context());
    return database ? database->Session().UpdateProgress() : true;
}

bool TVODCursorValue::PositionJoin(TVODExprToken& join, bool withProgress, bool& go) {
    TVODCursorValue* joined = Of(join.SecondReference);
    if (!joined || !joined->cursor_)
        throw Exception("The joined table of " + token_.Name + " has no open cursor");
    if (join.Code != eclCommaJoin && join.ExecValue > 0)
        joined->cursor_->ActivateQueryFilter(join.ExecValue);
    const bool found = joined->FirstJoinedRow(withProgress, go);
    return found || join.Code == eclLeftOuterJoin;
}

bool TVODCursorValue::PositionJoins(bool withProgress, bool& go) {
    const TVODExprToken* joins = token_.Item(etiJoins);
    bool all = true;
    for (int32_t i = 0; joins && i < joins->ItemCount() && go; ++i)
        if (TVODExprToken* join = joins->Item(i))
            all = PositionJoin(*join, withProgress, go) && all;
    return all && go;
}

bool TVODCursorValue::FirstJoinedRow(bool withProgress, bool& go) {
    FirstRow();
    if (atEnd_) {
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
        if (!joined || !joined->NextJoinedRow(withProgress, go)) {
            --i;
            continue;
        }
        bool restarted = true;
        for (int32_t k = i + 1; k < joins->ItemCount() && go; ++k)
            if (TVODExprToken* later = joins->Item(k))
                restarted = PositionJoin(*later, withProgress, go) && restarted;
        if (restarted && go)
            return true;
    }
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
