/*
 * Holds a prepared statement and its open cursor for procedural code. Both are plain pointers to
 * objects the database may free first, so each is kept with its handle, and the database's lists
 * are asked whether it still exists before it is deleted. Prepare comes before Execute; a new
 * Prepare drops the old statement and cursor, a new Execute only the old cursor.
 */
#include "engine/exec/vodstatementvalue.h"

#include "engine/eval/vodeval_local.h"
#include "engine/exec/vodstatementmgr.h"
#include "engine/foundation/voderror.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/sql/vodexpr_codes.h"

TVODStatementValue::TVODStatementValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token)
    : evaluator_(evaluator), token_(token) {}

TVODStatementValue::~TVODStatementValue() {
    try {
        Unprepare();
    } catch (const std::exception&) {
        // A destructor cannot raise; the statement logged its own failure.
    }
}

// Compares the stored pointer without following it, so a statement the database has freed simply
// reads as unprepared.
TVODLocalStatementManager* TVODStatementValue::Statement() const {
    if (!statement_ || !database_ || !database_->Statements ||
        database_->Statements->FindObject(statementHandle_) != statement_)
        return nullptr;
    return statement_;
}

void TVODStatementValue::Prepare(const std::string& sql, int32_t line, int32_t column) {
    Unprepare();
    TVODEvaluatorContext* context = evaluator_.Context();
    auto* database =
        context ? dynamic_cast<TVODLocalDatabaseManager*>(context->CurrentDatabase) : nullptr;
    // A missing context, no current database and a database of another class all end here, with
    // the value already unprepared.
    if (!database)
        RaiseStatementError(token_, "PREPARE needs an open database");
    statement_ =
        static_cast<TVODLocalStatementManager*>(database->PrepareStatementAt(sql, line, column));
    database_ = database;
    statementHandle_ = statement_->Handle;
}

// ReleaseCursor and Statement() both read database_, so they run before it is cleared. The members
// are cleared before the delete so that none still points at a dying statement.
void TVODStatementValue::Unprepare() {
    ReleaseCursor(true);
    TVODLocalStatementManager* statement = Statement();
    statement_ = nullptr;
    statementHandle_ = 0;
    database_ = nullptr;
    delete statement;
}

// With freeCursor false the cursor is only forgotten, which leaves it to a caller that has taken
// it; the row goes in either case.
void TVODStatementValue::ReleaseCursor(bool freeCursor) {
    row_.reset();
    TVODCursor* cursor = cursor_;
    cursor_ = nullptr;
    // A cursor the database freed already is no longer one of its cursors.
    if (freeCursor && cursor && database_ && database_->Cursors &&
        database_->Cursors->FindObject(cursorHandle_) == cursor)
        delete cursor;
    cursorHandle_ = 0;
}

void TVODStatementValue::Execute(TVODExprToken* usingList, int32_t line, int32_t column) {
    ReleaseCursor(true);
    CheckPrepared(token_.Name, line, column);
    TVODLocalStatementManager& statement = *Statement();
    try {
        statement.RequestSensitive = sensitive_;
        vodproc::AssignUsingParams(evaluator_, usingList, statement.Params());
        if (token_.Parent && token_.Parent->Kind == etkCursorDecl)
            statement.CursorName = token_.Parent->Name;
        cursor_ = statement.Execute();
        vodproc::ReturnUsingParams(evaluator_, usingList, statement.Params());
        // A statement without a result gives no cursor, and Cursor() and Row() then stay null.
        if (cursor_) {
            cursorHandle_ = cursor_->Handle;
            row_ = cursor_->CreateRow();
            cursor_->GetCurrentRow(*row_, false);
        }
    } catch (const EVODException& error) {
        // Drops a cursor opened before the failure, so that no half-opened result outlives the
        // error.
        ReleaseCursor(true);
        throw vodproc::StatementErrorAt(error.ErrorCode(), error.ErrorMsg(), line, column);
    } catch (const std::exception& error) {
        ReleaseCursor(true);
        throw vodproc::StatementErrorAt(voderr::Statement, error.what(), line, column);
    }
}

bool TVODStatementValue::IsSensitiveResult() {
    TVODLocalStatementManager* statement = Statement();
    return statement && statement->IsSensitive();
}

int32_t TVODStatementValue::RowsAffected() {
    TVODLocalStatementManager* statement = Statement();
    return statement ? statement->GetRowsAffected() : 0;
}

bool TVODStatementValue::ExecutionResult() {
    TVODLocalStatementManager* statement = Statement();
    return statement && statement->GetExecutionResult();
}
