#pragma once
// TVODStatementValue is the value of a statement declared in procedural
// code (and of the statement behind a declared cursor): PREPARE makes a
// statement manager of the current database for it, EXECUTE and OPEN run
// it with the USING values as parameters and keep the result cursor with
// its current row, CLOSE frees the cursor and UNPREPARE the statement.
//
// The statement manager and the cursor are registered with the database,
// which frees them when it closes; the value frees only what the database
// still holds.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodcursor.h"
#include "engine/eval/vodprocexec_cursor.h"
#include "engine/foundation/vodvalue.h"

class TVODExprToken;
class TVODLocalDatabaseManager;
class TVODLocalExprEvaluator;
class TVODLocalStatementManager;

class TVODStatementValue : public TVODReferenceValue, public TVODStatementExecValue {
public:
    TVODStatementValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token);
    ~TVODStatementValue() override;

    // Nothing to read: the value refers to no value.
    TVODValue* GetReferencedValue() const override { return nullptr; }

    void SetSensitive(bool sensitive) override { sensitive_ = sensitive; }
    void Prepare(const std::string& sql, int32_t line, int32_t column) override;
    void Unprepare() override;
    bool IsPrepared() const override { return Statement() != nullptr; }
    // Errors of the run come back at line and column, with their own code
    // ("An error occurred with the statement at line ... (...)").
    void Execute(TVODExprToken* usingList, int32_t line, int32_t column) override;
    void ReleaseCursor(bool freeCursor) override;
    TVODCursor* Cursor() const override { return cursor_; }
    TVODCursorRow* Row() const override { return row_.get(); }
    bool IsSensitiveResult() override;
    int32_t RowsAffected() override;
    bool ExecutionResult() override;

private:
    // The statement manager, while the database has not freed it.
    TVODLocalStatementManager* Statement() const;

    TVODLocalExprEvaluator& evaluator_;
    TVODExprToken& token_;
    TVODLocalDatabaseManager* database_ = nullptr;
    TVODLocalStatementManager* statement_ = nullptr;
    int32_t statementHandle_ = 0;
    bool sensitive_ = true;
    // Owned until a caller takes it as a routine's result.
    TVODCursor* cursor_ = nullptr;
    int32_t cursorHandle_ = 0;
    std::unique_ptr<TVODCursorRow> row_;
};
