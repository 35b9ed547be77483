#pragma once
// Cursors and prepared statements in procedural code: the value a
// statement declaration holds (a statement prepared at run time, with the
// result cursor of its last execution and that cursor's current row), the
// handlers of PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, REFRESH, FETCH and
// of INSERT, UPDATE and DELETE through a cursor, the transaction
// statements, and the copying of USING values into a statement's
// parameters and back.
//
// The statement value's class belongs to statement execution; the
// evaluator reaches it through TVODStatementExecValue.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/eval/vodeval_local.h"

class EVODException;
class TVODCursor;
class TVODCursorRow;
class TVODExprToken;
class TVODLocalExprEvaluator;
class TVODParamValues;

class TVODStatementExecValue {
public:
    virtual ~TVODStatementExecValue() = default;

    // Whether the next execution asks for a live result on the base table.
    virtual void SetSensitive(bool sensitive) = 0;
    // Prepares sql in the current database; errors are reported at line
    // and column.
    virtual void Prepare(const std::string& sql, int32_t line, int32_t column) = 0;
    virtual void Unprepare() = 0;
    virtual bool IsPrepared() const = 0;
    // Runs the statement with the USING values (an item list or null) as
    // its parameters; a query's result cursor becomes current with its
    // first row read.
    virtual void Execute(TVODExprToken* usingList, int32_t line, int32_t column) = 0;
    // Frees the row and the cursor, or only forgets the cursor when its
    // new owner took it.
    virtual void ReleaseCursor(bool freeCursor) = 0;
    virtual TVODCursor* Cursor() const = 0;
    virtual TVODCursorRow* Row() const = 0;
    virtual bool IsSensitiveResult() = 0;
    virtual int32_t RowsAffected() = 0;
    virtual bool ExecutionResult() = 0;

    // Error 1000 with "An attempt was made to access a closed cursor".
    [[noreturn]] static void RaiseCursorClosed(const std::string& name, int32_t line,
                                               int32_t column);
    // Error 1000 with "The cursor has no active row".
    [[noreturn]] static void RaiseNoActiveRow(const std::string& name, int32_t line,
                                              int32_t column);
    // Error 900 with "An attempt was made to execute the unprepared
    // statement <name>".
    [[noreturn]] static void RaiseNotPrepared(const std::string& name, int32_t line,
                                              int32_t column);
    // Error 1000 with "The number of columns in the cursor does not match
    // the source or target values for the <what>".
    [[noreturn]] static void RaiseColumnCountMismatch(const std::string& name,
                                                      const std::string& what, int32_t line,
                                                      int32_t column);

    void CheckCursorOpen(const std::string& name, int32_t line, int32_t column) const;
    void CheckActiveRow(const std::string& name, int32_t line, int32_t column) const;
    void CheckPrepared(const std::string& name, int32_t line, int32_t column) const;
};

namespace vodproc {

// The statement value of a statement declaration, a statement name or a
// cursor name (through its declaration); error 900 when none is bound.
TVODStatementExecValue& StatementValueOf(const TVODExprToken& token);

// Error code at line and column with "An error occurred with the statement
// at line %s and column %s (%s)" around message.
EVODException StatementErrorAt(int32_t code, const std::string& message, int32_t line,
                               int32_t column);

// Every parameter takes the USING value at its position (NULL beyond the
// list); an untyped IN or INOUT parameter first takes the value's type.
// Parameters of other modes are left alone.
void AssignUsingParams(TVODLocalExprEvaluator& evaluator, TVODExprToken* usingList,
                       TVODParamValues& params);
// OUT, INOUT and result parameters are copied into the USING targets at
// their positions; an untyped target takes the parameter's type first.
void ReturnUsingParams(TVODLocalExprEvaluator& evaluator, TVODExprToken* usingList,
                       TVODParamValues& params);

// Detaches the statement value that holds a routine's result cursor from
// the routine's result-cursor item (resultToken), where the run left it.
// With keep and an open cursor the cursor is answered and owns the value;
// otherwise the value is freed and null answered.
TVODCursor* TakeResultCursor(TVODExprToken* resultToken, bool keep);

// Makes handler (called with the evaluator and the statement) the handler
// of the procedural statement code.
template <class Handler>
void SetBodyStatementHandler(TVODLocalExprEvaluator& evaluator, uint8_t code, Handler handler) {
    TVODLocalExprEvaluator* e = &evaluator;
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(code, 0),
        [e, handler](TVODExprToken& statement) { return handler(*e, statement); });
}

// Installs the handlers of the cursor, dynamic statement and transaction
// statements.
void InstallCursorHandlers(TVODLocalExprEvaluator& evaluator);

}  // namespace vodproc
