/*
 * Runs the cursor, dynamic statement and transaction statements of procedural code and answers the
 * functions that ask about a cursor or a prepared statement. InstallCursorHandlers registers one
 * handler per statement code; a handler finds its TVODStatementExecValue through the declaration
 * its name token refers to, works on the cursor and row buffer that value holds, and returns null
 * because none of these statements changes the flow of control. The row buffer is shared by FETCH
 * and by INSERT, UPDATE and DELETE through the same cursor, so each of them has to bring it into
 * the right state first. A cursor has to be checked as open before it is used, and as standing on
 * a row before that row is changed.
 */
#include "engine/eval/vodprocexec_cursor.h"

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodcursor.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodprocexec.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/storage/vodsessionmgr.h"

// ---- the statement value's checks -------------------------------------------------------------

namespace {

// The position goes in twice: as text inside the message and as numbers the exception carries. It
// never returns, so the checks can call it without handling a result afterwards.
[[noreturn]] void RaiseCursorError(const std::string& name, int32_t line, int32_t column,
                                   const std::string& detail) {
    throw EVODException::CreateAtPosition(
        voderr::Cursor,
        ComposeMessage(voderr::CursorMsg, {name, IntToText(line), IntToText(column), detail}), line,
        column);
}

}  // namespace

void TVODStatementExecValue::RaiseCursorClosed(const std::string& name, int32_t line,
                                               int32_t column) {
    RaiseCursorError(name, line, column, "An attempt was made to access a closed cursor");
}

void TVODStatementExecValue::RaiseNoActiveRow(const std::string& name, int32_t line,
                                              int32_t column) {
    RaiseCursorError(name, line, column, "The cursor has no active row");
}

void TVODStatementExecValue::RaiseNotPrepared(const std::string& name, int32_t line,
                                              int32_t column) {
    throw vodproc::StatementErrorAt(
        voderr::Statement, "An attempt was made to execute the unprepared statement " + name, line,
        column);
}

void TVODStatementExecValue::RaiseColumnCountMismatch(const std::string& name,
                                                      const std::string& what, int32_t line,
                                                      int32_t column) {
    RaiseCursorError(name, line, column,
                     "The number of columns in the cursor does not match the source or target "
                     "values for the " +
                         what);
}

// A closed cursor is simply a value without one: Cursor() is null before the first OPEN of a query
// and after CLOSE.
void TVODStatementExecValue::CheckCursorOpen(const std::string& name, int32_t line,
                                             int32_t column) const {
    if (!Cursor())
        RaiseCursorClosed(name, line, column);
}

// Dereferences Cursor() without a test, so CheckCursorOpen has to come first; UPDATE and DELETE
// get that by calling TCursorUse::Open before this. Row ID 0 stands for no current row.
void TVODStatementExecValue::CheckActiveRow(const std::string& name, int32_t line,
                                            int32_t column) const {
    if (Cursor()->GetCurrentRowID() == 0)
        RaiseNoActiveRow(name, line, column);
}

// Asks only whether the statement is prepared, so it also passes for a statement that has no
// cursor open.
void TVODStatementExecValue::CheckPrepared(const std::string& name, int32_t line,
                                           int32_t column) const {
    if (!IsPrepared())
        RaiseNotPrepared(name, line, column);
}

namespace vodproc {

namespace {

// The codes are compared with the SubCode of the orientation token in Move; a code outside 1 to 6
// leaves the cursor where it is.
constexpr uint8_t kFetchNext = 1;
constexpr uint8_t kFetchPrior = 2;
constexpr uint8_t kFetchFirst = 3;
constexpr uint8_t kFetchLast = 4;
constexpr uint8_t kFetchAbsolute = 5;
constexpr uint8_t kFetchRelative = 6;

// The declaration a name token stands for: a cursor name's cursor
// declaration leads to its statement declaration.
const TVODExprToken* StatementDeclarationOf(const TVODExprToken& token) {
    // A statement declaration stands for itself, while any other token is followed through
    // Reference, which may be null when nothing was bound.
    const TVODExprToken* declared = token.Kind == etkStatementDecl ? &token : token.Reference;
    if (declared && declared->Kind == etkCursorDecl)
        declared = declared->Item(1);
    // May be null; StatementValueOf turns that into an error at the token.
    return declared;
}

// A cursor statement's cursor, its statement value, and the position every
// check reports.
struct TCursorUse {
    // The name comes from the name token but the position from the whole statement, so errors
    // point at the start of the statement. StatementValueOf raises when nothing is declared, which
    // is why Value can be a reference.
    TCursorUse(TVODExprToken& statement, TVODExprToken& name)
        : Name(name.Name),
          Value(StatementValueOf(name)),
          Line(statement.Line),
          Column(statement.Column) {}

    // The open cursor; error 1000 when it is closed.
    TVODCursor& Open() const {
        // The check must precede the dereference, since Cursor() is null while the cursor is
        // closed. Handlers call Open before Row for the same reason.
        Value.CheckCursorOpen(Name, Line, Column);
        return *Value.Cursor();
    }
    // The open cursor's current row buffer.
    TVODCursorRow& Row() const { return *Value.Row(); }

    std::string Name;
    // Borrowed from the declaration token, which owns the value; a TCursorUse must not outlive the
    // statement it was made for.
    TVODStatementExecValue& Value;
    int32_t Line;
    int32_t Column;
};

// The 0-based position in the row values of the cursor column at a
// 0-based visible position.
int32_t RowPositionOf(TVODCursor& cursor, int32_t visible) {
    // Cursor columns and row values are numbered differently: the row follows Columns(), which can
    // hold columns the cursor does not show. The match is by column object, not by name. If
    // visible column 0 is the third entry of Columns(), the answer is 2; an index out of range or
    // a column not found gives -1.
    TVODCursorColumns& columns = cursor.CursorColumns();
    if (visible < 0 || visible >= columns.Count())
        return -1;
    const TVODColumn* column = columns.GetItem(visible)->GetColumn();
    TVODColumns& all = cursor.Columns();
    for (int32_t k = 0; k < all.Count(); ++k)
        if (all.GetColumn(k) == column)
            return k;
    return -1;
}

// The row value of the cursor column named by the text of name (evaluated),
// which the cursor must have.
TVODValue& NamedRowValue(TVODLocalExprEvaluator& evaluator, TVODCursor& cursor, TVODCursorRow& row,
                         TVODExprToken& name) {
    // The column name is an expression evaluated at run time, so whether the cursor has the column
    // is known only here, not when the routine is compiled.
    evaluator.Evaluate(&name);
    TVODCursorColumns& columns = cursor.CursorColumns();
    TVODConfigObject* column = columns.FindByName(name.Value->GetAsString(), true);
    // Turns the column object found back into its visible index, which RowPositionOf needs. When
    // FindByName found nothing, no item matches and the loop ends in the error below.
    for (int32_t i = 0; i < columns.Count(); ++i) {
        const int32_t position = columns.GetItem(i) == column ? RowPositionOf(cursor, i) : -1;
        if (position >= 0)
            return *row.RowValues->GetValue(position);
    }
    RaiseStatementError(name, "the cursor has no column " + name.Value->GetAsString());
}

// Serves pairs without a column name: pair i belongs to visible column i. With two visible columns
// a third pair has index 2, gets position -1 and raises the count mismatch. Fewer pairs than
// columns raise nothing here.
TVODValue& PositionRowValue(TVODCursor& cursor, TVODCursorRow& row, int32_t visible,
                            const TCursorUse& use, const char* what) {
    const int32_t position = RowPositionOf(cursor, visible);
    if (position < 0)
        TVODStatementExecValue::RaiseColumnCountMismatch(use.Name, what, use.Line, use.Column);
    return *row.RowValues->GetValue(position);
}

// Copies the description of the type only, not the value; both callers follow it with Assign.
void CopyType(const TVODValue& from, TVODValue& to) {
    to.SetDataType(from.DataType());
    to.SetSubType(from.SubType());
    to.SetLength(from.GetLength());
    to.SetScale(from.Scale());
    to.SetCollation(from.Collation());
}

// ---- dynamic statements -----------------------------------------------------------------------

TVODExprToken* ExecutePrepare(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TVODExprToken* text = statement.Item(1);
    // Errors in the prepared SQL are reported where its text expression begins, or at the PREPARE
    // statement when that expression has no source token.
    const TVODExprToken* first = GetFirstSourceToken(text);
    evaluator.Evaluate(text);
    StatementValueOf(*statement.Item(0))
        .Prepare(text->Value->GetAsString(), first ? first->Line : statement.Line,
                 first ? first->Column : statement.Column);
    return nullptr;
}

// EXECUTE statement and OPEN cursor: the USING values, then the run.
TVODExprToken* ExecuteOpen(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    // The scope lives until Execute returns, so a dynamic statement that leads back into
    // procedural code keeps adding levels and ends in error 901 instead of exhausting the stack.
    TVODNestingScope nesting(evaluator, statement);
    TVODExprToken* values = statement.Item(1);
    // Execute receives the tokens, and AssignUsingParams reads their Value without evaluating
    // them, so the values have to be computed here. Missing items are passed over.
    for (int32_t i = 0; values && i < values->ItemCount(); ++i)
        if (TVODExprToken* value = values->Item(i))
            evaluator.Evaluate(value);
    StatementValueOf(*statement.Item(0)).Execute(values, statement.Line, statement.Column);
    return nullptr;
}

TVODExprToken* ExecuteUnprepare(TVODLocalExprEvaluator&, TVODExprToken& statement) {
    StatementValueOf(*statement.Item(0)).Unprepare();
    return nullptr;
}

// ---- cursors ------------------------------------------------------------------------------------

TVODExprToken* ExecuteClose(TVODLocalExprEvaluator&, TVODExprToken& statement) {
    // Does not go through TCursorUse::Open, so this handler itself raises no closed-cursor error.
    // Passing true frees the cursor along with its row.
    StatementValueOf(*statement.Item(0)).ReleaseCursor(true);
    return nullptr;
}

TVODExprToken* ExecuteRefresh(TVODLocalExprEvaluator&, TVODExprToken& statement) {
    TCursorUse use(statement, *statement.Item(0));
    use.Open().Refresh();
    return nullptr;
}

// Without an orientation the cursor stays put, and FETCH reads the row it already stands on.
void Move(TVODLocalExprEvaluator& evaluator, TVODCursor& cursor, TVODExprToken* orientation) {
    if (!orientation)
        return;
    switch (orientation->SubCode) {
        case kFetchNext:
            cursor.Next();
            break;
        case kFetchPrior:
            cursor.Prior();
            break;
        case kFetchFirst:
            cursor.First();
            break;
        case kFetchLast:
            cursor.Last();
            break;
        case kFetchAbsolute:
        case kFetchRelative: {
            TVODExprToken* count = orientation->Item(0);
            evaluator.Evaluate(count);
            // A NULL count is taken as 0, which for a relative move means staying on the current
            // row.
            const int32_t n = count->Value->IsNull() ? 0 : count->Value->GetAsInteger();
            if (orientation->SubCode == kFetchAbsolute) {
                cursor.SetToSequenceNo(n);
                break;
            }
            // At most one of the two loops runs, depending on the sign of n. With n = 3 Next is
            // called up to three times and the second loop ends at once; with n = -2 Prior is
            // called for i = 0 and i = -1. Reaching either end stops the steps early without an
            // error.
            for (int32_t i = 0; i < n && !cursor.IsEOF(); ++i)
                cursor.Next();
            for (int32_t i = 0; i > n && !cursor.IsBOF(); --i)
                cursor.Prior();
            break;
        }
        default:
            break;
    }
}

TVODExprToken* ExecuteFetch(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TCursorUse use(statement, *statement.Item(1));
    TVODCursor& cursor = use.Open();
    // The move must come before the row is read, or the targets would get the values of the
    // previous row. There is no active-row check here, so moving past the last row raises nothing
    // in this handler; procedural code can ask the EOF function.
    Move(evaluator, cursor, statement.Item(0));
    TVODCursorRow& row = use.Row();
    cursor.GetCurrentRow(row, false);
    TVODExprToken* pairs = statement.Item(2);
    for (int32_t i = 0; pairs && i < pairs->ItemCount(); ++i) {
        TVODExprToken* pair = pairs->Item(i);
        TVODExprToken* target = pair ? pair->Right() : nullptr;
        // A missing target is a count mismatch. Pairs are handled one at a time, so targets
        // assigned before the failing pair keep their new values.
        if (!target)
            TVODStatementExecValue::RaiseColumnCountMismatch(use.Name, "FETCH", use.Line,
                                                             use.Column);
        evaluator.Evaluate(target);
        // A pair with a left side names its column; one without takes the column at its own
        // position in the list.
        TVODValue& source = pair->Left() ? NamedRowValue(evaluator, cursor, row, *pair->Left())
                                         : PositionRowValue(cursor, row, i, use, "FETCH");
        target->Value->Assign(source);
    }
    return nullptr;
}

TVODExprToken* ExecuteCursorInsert(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TCursorUse use(statement, *statement.Item(0));
    TVODCursor& cursor = use.Open();
    TVODCursorRow& row = use.Row();
    // The buffer may still hold the row last fetched; without clearing it, columns that no pair
    // mentions would be inserted with that row's values. No active row is needed, so inserting
    // through an empty cursor passes the checks here.
    row.Clear();
    TVODExprToken* pairs = statement.Item(1);
    for (int32_t i = 0; pairs && i < pairs->ItemCount(); ++i) {
        TVODExprToken* pair = pairs->Item(i);
        TVODExprToken* value = pair ? pair->Right() : nullptr;
        if (!value)
            TVODStatementExecValue::RaiseColumnCountMismatch(use.Name, "INSERT", use.Line,
                                                             use.Column);
        evaluator.Evaluate(value);
        TVODValue& target = pair->Left() ? NamedRowValue(evaluator, cursor, row, *pair->Left())
                                         : PositionRowValue(cursor, row, i, use, "INSERT");
        target.Assign(*value->Value);
    }
    cursor.InsertRow(row);
    return nullptr;
}

TVODExprToken* ExecuteCursorUpdate(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TCursorUse use(statement, *statement.Item(0));
    TVODCursor& cursor = use.Open();
    // Has to come before the row is loaded, as there is nothing to update without a current row.
    use.Value.CheckActiveRow(use.Name, use.Line, use.Column);
    TVODCursorRow& row = use.Row();
    // Loads the current values, so columns that no pair names keep them. Passing true differs from
    // the plain reads in FETCH and DELETE, and from here on any failure has to go through
    // CancelRow, which is why the try block starts right after it.
    cursor.GetCurrentRow(row, true);
    try {
        TVODExprToken* pairs = statement.Item(1);
        for (int32_t i = 0; pairs && i < pairs->ItemCount(); ++i) {
            TVODExprToken* pair = pairs->Item(i);
            evaluator.Evaluate(pair->Right());
            NamedRowValue(evaluator, cursor, row, *pair->Left()).Assign(*pair->Right()->Value);
        }
        // Inside the try block, so that a rejected update is cancelled just like a failed
        // expression or an unknown column name.
        cursor.UpdateRow(row);
    } catch (...) {
        // Gives up the row before the error travels on; an exception handler in the procedural
        // code then finds the cursor without a half-finished update.
        cursor.CancelRow(row);
        throw;
    }
    return nullptr;
}

TVODExprToken* ExecuteCursorDelete(TVODLocalExprEvaluator&, TVODExprToken& statement) {
    TCursorUse use(statement, *statement.Item(0));
    TVODCursor& cursor = use.Open();
    use.Value.CheckActiveRow(use.Name, use.Line, use.Column);
    TVODCursorRow& row = use.Row();
    cursor.DeleteRow(row);
    // Reads the buffer again from where the cursor stands after the deletion, so that it does not
    // go on holding the deleted row.
    cursor.GetCurrentRow(row, false);
    return nullptr;
}

// ---- transactions -------------------------------------------------------------------------------

TVODDatabaseManager& CurrentDatabase(TVODLocalExprEvaluator& evaluator,
                                     const TVODExprToken& statement) {
    // No context, no current database and a database object of another class all end as a null
    // pointer and so in the same statement error.
    TVODEvaluatorContext* context = evaluator.Context();
    auto* database =
        context ? dynamic_cast<TVODDatabaseManager*>(context->CurrentDatabase) : nullptr;
    if (!database)
        RaiseStatementError(statement, "the statement needs an open database");
    return *database;
}

TVODExprToken* ExecuteStartTransaction(TVODLocalExprEvaluator& evaluator,
                                       TVODExprToken& statement) {
    // Stays empty when the statement lists no tables. Table names are expressions and are
    // evaluated one by one.
    std::vector<std::string> tables;
    if (TVODExprToken* list = statement.Item(0))
        for (int32_t i = 0; i < list->ItemCount(); ++i) {
            evaluator.Evaluate(list->Item(i));
            tables.push_back(list->Item(i)->Value->GetAsString());
        }
    // -1 is what StartTransaction gets when the statement gives no timeout.
    int32_t timeout = -1;
    if (TVODExprToken* item = statement.Item(1)) {
        evaluator.Evaluate(item);
        timeout = item->Value->GetAsInteger();
    }
    CurrentDatabase(evaluator, statement).StartTransaction(tables, timeout);
    return nullptr;
}

TVODExprToken* ExecuteCommit(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    // Only the presence of the item counts; it is not evaluated. A plain COMMIT has none and
    // passes true.
    CurrentDatabase(evaluator, statement).Commit(statement.Item(0) == nullptr, false);
    return nullptr;
}

TVODExprToken* ExecuteRollback(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    CurrentDatabase(evaluator, statement).Rollback();
    return nullptr;
}

}  // namespace

EVODException StatementErrorAt(int32_t code, const std::string& message, int32_t line,
                               int32_t column) {
    return EVODException::CreateAtPosition(
        code, ComposeMessage(voderr::StatementMsg, {IntToText(line), IntToText(column), message}),
        line, column);
}

TVODStatementExecValue& StatementValueOf(const TVODExprToken& token) {
    // Looked up anew at each use, because a block binds fresh values to its declarations on entry;
    // a reference kept across that would miss the current value.
    const TVODExprToken* declared = StatementDeclarationOf(token);
    // TVODStatementExecValue does not derive from TVODValue, so only a dynamic_cast can get from
    // the value to this interface; an ordinary value in the declaration gives null and the error
    // below.
    auto* value = declared ? dynamic_cast<TVODStatementExecValue*>(declared->Value.get()) : nullptr;
    if (!value)
        RaiseStatementError(token, "the statement " + token.Name + " is not declared here");
    return *value;
}

void AssignUsingParams(TVODLocalExprEvaluator&, TVODExprToken* usingList, TVODParamValues& params) {
    const int32_t count = usingList ? usingList->ItemCount() : 0;
    for (int32_t i = 0; i < params.Count(); ++i) {
        auto* param = dynamic_cast<TVODParamValue*>(params.GetValue(i));
        if (!param)
            continue;
        // Comes before the mode test, so an OUT parameter without a USING item is set to NULL too,
        // while one that has an item keeps what it holds. With three parameters and two items the
        // third becomes NULL.
        if (i >= count || !usingList->Item(i)) {
            param->SetNull(true);
            continue;
        }
        if (param->ParamMode != kParamModeIn && param->ParamMode != kParamModeInOut)
            continue;
        const TVODValue& value = *usingList->Item(i)->Value;
        // Happens only while the type is unknown: once a parameter has taken a type, a later call
        // with the same parameters keeps it and assigns into it.
        if (param->DataType() == kDataTypeUnknown)
            CopyType(value, *param);
        param->Assign(value);
    }
}

void ReturnUsingParams(TVODLocalExprEvaluator& evaluator, TVODExprToken* usingList,
                       TVODParamValues& params) {
    const int32_t count = usingList ? usingList->ItemCount() : 0;
    // Stops at the shorter of the two lists, so surplus parameters are dropped without an error.
    for (int32_t i = 0; i < params.Count() && i < count; ++i) {
        auto* param = dynamic_cast<TVODParamValue*>(params.GetValue(i));
        TVODExprToken* target = usingList->Item(i);
        // Skips IN parameters only, which lets a function's result go back along with OUT and
        // INOUT.
        if (!param || !target || param->ParamMode == kParamModeIn)
            continue;
        // Evaluated again after the run instead of relying on the evaluation done before it, since
        // the assignment goes through the target's Value.
        evaluator.Evaluate(target);
        if (target->Value->DataType() == kDataTypeUnknown)
            CopyType(*param, *target->Value);
        target->Value->Assign(*param);
    }
}

TVODCursor* TakeResultCursor(TVODExprToken* resultToken, bool keep) {
    if (!resultToken || !resultToken->Value)
        return nullptr;
    // Moving the value out leaves the token empty, so a second call answers null. From here on
    // held frees the value on every path that does not pass it on.
    std::unique_ptr<TVODValue> held = std::move(resultToken->Value);
    auto* value = dynamic_cast<TVODStatementExecValue*>(held.get());
    TVODCursor* cursor = value ? value->Cursor() : nullptr;
    if (!keep || !cursor)
        return nullptr;
    // The cursor owns the statement that made it, so the statement's
    // result lives as long as the cursor.
    value->ReleaseCursor(false);
    // The value has already forgotten the cursor at this point. Otherwise the two would own each
    // other, and freeing the cursor would reach it a second time through its own statement value.
    cursor->StatementValue = std::move(held);
    return cursor;
}

// SetBodyStatementHandler stores a pointer to the evaluator in each handler, so the handlers are
// only good for the evaluator they are installed in. EXECUTE and OPEN share one handler because
// both evaluate USING values and run the statement.
void InstallCursorHandlers(TVODLocalExprEvaluator& evaluator) {
    auto set = [&](uint8_t code, auto handler) {
        SetBodyStatementHandler(evaluator, code, handler);
    };
    set(eprPrepare, ExecutePrepare);
    set(eprExecute, ExecuteOpen);
    set(eprOpen, ExecuteOpen);
    set(eprUnprepare, ExecuteUnprepare);
    set(eprClose, ExecuteClose);
    set(eprRefresh, ExecuteRefresh);
    set(eprFetch, ExecuteFetch);
    set(eprInsertCursor, ExecuteCursorInsert);
    set(eprUpdateCursor, ExecuteCursorUpdate);
    set(eprDeleteCursor, ExecuteCursorDelete);
    set(eprStartTransaction, ExecuteStartTransaction);
    set(eprCommit, ExecuteCommit);
    set(eprRollback, ExecuteRollback);
}

}  // namespace vodproc

// ---- cursor and statement functions ----------------------------------------------------------

void TVODLocalExprEvaluator::EvaluateCursorFunction(TVODExprToken& token) {
    TVODExprToken* name = token.Item(0);
    TVODStatementExecValue& value = vodproc::StatementValueOf(*name);
    // Must precede the use of Cursor() below. The error names the cursor but gives the position of
    // the function call.
    value.CheckCursorOpen(name->Name, token.Line, token.Column);
    TVODCursor& cursor = *value.Cursor();
    TVODValue& result = *token.Value;
    switch (token.Code) {
        case efnBof:
            result.SetAsBoolean(cursor.IsBOF());
            break;
        case efnEof:
            result.SetAsBoolean(cursor.IsEOF());
            break;
        case efnColumnCount:
            result.SetAsInteger(cursor.CursorColumns().Count());
            break;
        case efnColumnName: {
            TVODExprToken* number = token.Item(1);
            Evaluate(number);
            // Column numbers start at 1, so number 1 reads item 0. With three columns, 0, 4 or
            // NULL gives an empty string instead of an error.
            const int32_t n = number->Value->IsNull() ? 0 : number->Value->GetAsInteger();
            TVODCursorColumns& columns = cursor.CursorColumns();
            result.SetAsString(n >= 1 && n <= columns.Count() ? columns.GetItem(n - 1)->Name()
                                                              : std::string());
            break;
        }
        case efnRowCount:
            result.SetAsInteger(cursor.GetRowCount());
            break;
        case efnSensitive:
            // Asked of the statement value, not of the cursor.
            result.SetAsBoolean(value.IsSensitiveResult());
            break;
        default:
            break;
    }
}

void TVODLocalExprEvaluator::EvaluateStatementFunction(TVODExprToken& token) {
    TVODExprToken* name = token.Item(0);
    TVODStatementExecValue& value = vodproc::StatementValueOf(*name);
    // Needs a prepared statement but no open cursor, so it also works for statements that return
    // no rows.
    value.CheckPrepared(name->Name, token.Line, token.Column);
    if (token.Code == efnRowsAffected)
        token.Value->SetAsInteger(value.RowsAffected());
    else
        token.Value->SetAsBoolean(value.ExecutionResult());
}
