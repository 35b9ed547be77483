#pragma once
// The values the session evaluator binds to query tokens. A query that
// follows a set operator gets a TVODQueryManagerValue: evaluating it builds
// its result without opening a cursor, and the query before the operator
// merges that result into its own. Every other query token (scalar, IN,
// NOT IN and EXISTS sub-queries) gets a TVODQueryValue, which keeps a
// read-only cursor on the result between evaluations: a scalar sub-query
// reads as the first column of the result's first row, IN and NOT IN
// locate the left operand among the result's rows, EXISTS asks whether the
// result holds a row.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodcursor.h"
#include "engine/eval/vodeval_execfactory.h"
#include "engine/foundation/vodvalue.h"

class TVODExprToken;
class TVODLocalExprEvaluator;
class TVODQueryManager;

class TVODQueryManagerValue : public TVODReferenceValue,
                              public TVODPreparableValue,
                              public TVODQueryExecValue {
public:
    TVODQueryManagerValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token);
    ~TVODQueryManagerValue() override;

    // Nothing to read: the value refers to no value.
    TVODValue* GetReferencedValue() const override { return nullptr; }

    // ---- TVODPreparableValue ---------------------------------------------------
    bool IsPrepared() const override { return Prepared; }
    // Prepares the query manager on the first call only.
    void Prepare(const std::string& name) override;

    // ---- TVODQueryExecValue ------------------------------------------------------
    // Builds the result (when it must be built) without opening a cursor.
    bool Execute() override;
    bool HasRows() override { return false; }
    TVODValues& SearchValues() override;
    bool LocateSearchValues(bool caseInsensitive, int32_t partialLength) override { return false; }

    TVODQueryManager& QueryManager() const { return *queryManager_; }
    TVODExprToken& Token() const { return token_; }
    bool Prepared = false;

protected:
    TVODLocalExprEvaluator& evaluator_;
    TVODExprToken& token_;
    std::unique_ptr<TVODQueryManager> queryManager_;
};

class TVODQueryValue : public TVODQueryManagerValue {
public:
    TVODQueryValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token);
    ~TVODQueryValue() override;

    // The first column of the result's current row; null without a cursor.
    TVODValue* GetReferencedValue() const override;
    // Opens the result cursor on the first call, re-runs the query on the
    // same cursor afterwards, and reads the cursor's current row.
    bool Execute() override;
    // True when the result cursor holds a row.
    bool HasRows() override;
    // The search values over the result's visible columns (MapColumns).
    TVODValues& SearchValues() override;
    bool LocateSearchValues(bool caseInsensitive, int32_t partialLength) override;
    // Maps the result's visible columns and makes the search values once.
    void MapColumns();

    TVODCursor* Cursor() const { return cursor_.get(); }

private:
    void ReadRow();

    std::unique_ptr<TVODCursor> cursor_;
    std::unique_ptr<TVODCursorRow> row_;
    std::unique_ptr<TVODMappedCursorColumns> mappedColumns_;
    std::unique_ptr<TVODContainedCursorColumnValues> mappedValues_;
    // The position of the result's first visible column in a row.
    int32_t firstColumn_ = 0;
};
