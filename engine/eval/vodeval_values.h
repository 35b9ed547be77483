#pragma once
// The evaluator context and the value objects that the session evaluator
// binds to tokens: variables and arrays with their own data, references to
// the current row's columns, row values compared item by item, and the
// sorted value sets behind DISTINCT and ordered LIST aggregates.
//
// Rows, databases and running queries belong to layers above the evaluator;
// the context reaches them through the small abstract classes below, which
// those layers implement.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodcommon.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodfreedblocks.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodvalues.h"
#include "engine/sql/vodexpr_tree.h"

class TVODExprEvaluator;

// The current row of a table, a cursor or a trigger's old or new row: the
// values by 0-based column position. Query execution stores the row source
// of each FROM table reference in the table token's BoundObject, and the
// trigger runner stores the old or new row in the row variable token's.
class TVODRowSource {
public:
    virtual ~TVODRowSource() = default;
    // False when the running operation has no such row (the old row of an
    // INSERT, the new row of a DELETE).
    virtual bool HasRow() const { return true; }
    virtual TVODValue* GetRowValue(int32_t column) = 0;
    // True when GetRowValue answers the same value for a column for as long
    // as the source lives: the source's rows are read into those values in
    // place.
    virtual bool KeepsRowValues() const { return false; }
};

// The database a context works in; USE may switch to another one, which
// is closed again when the home database is restored.
class TVODEvalDatabase {
public:
    virtual ~TVODEvalDatabase() = default;
    virtual void Close() = 0;
    // The database's name, as CURRENT_DATABASE answers it.
    virtual std::string GetName() const { return std::string(); }
};

// The state of the running query that select-item and aggregate references
// read: the current result row's values and the current group position.
class TVODQueryState {
public:
    virtual ~TVODQueryState() = default;
    // The value of the current result row at a 1-based position.
    virtual TVODValue* GetResultValue(int32_t position) = 0;
    // The current group row number; 0 while no group row exists.
    virtual int32_t GetCurrentGroupRow() const = 0;
    virtual int32_t GetResultRowCount() const = 0;
};

// Trigger operations of a context.
inline constexpr uint8_t kTriggerOperationInsert = 0;
inline constexpr uint8_t kTriggerOperationUpdate = 1;
inline constexpr uint8_t kTriggerOperationDelete = 2;
inline constexpr uint8_t kTriggerOperationAll = 3;

// The per-use state of the shared session evaluator. A borrower (filter,
// trigger, view, routine, statement) swaps its own context in and restores
// the previous one afterwards.
class TVODEvaluatorContext {
public:
    TVODEvalDatabase* HomeDatabase = nullptr;
    TVODEvalDatabase* CurrentDatabase = nullptr;
    // Answers whether to go on.
    std::function<bool(const std::string& text, int32_t percent)> OnProgress;
    std::function<void(const std::string& text)> OnStatusMessage;
    std::function<void(const std::string& text)> OnLogMessage;
    // Called before each procedural statement and again when it fails.
    std::function<void(TVODExprToken* statement, const std::exception* error)> OnStatement;
    bool ExecutionResult = false;
    bool Aborted = false;
    uint8_t BlockControl = 0;
    const EVODException* CurrentError = nullptr;
    // The copy of the current error that an EXCEPTION handler caught.
    std::shared_ptr<const EVODException> CaughtError;
    bool Retry = false;
    bool LoadingUpdates = false;
    uint8_t TriggerOperation = kTriggerOperationAll;
    // The catalog table that unqualified columns of a filter, constraint or
    // trigger belong to.
    void* ContextTable = nullptr;
    // When set, plain column references read this row.
    TVODRowSource* RowSource = nullptr;
    TVODQueryState* QueryState = nullptr;

    void SetDatabase(TVODEvalDatabase* database) {
        HomeDatabase = database;
        CurrentDatabase = database;
    }
    void SetCurrentDatabase(TVODEvalDatabase* database) { CurrentDatabase = database; }
    // Closes a current database that is not the home one; the home one is
    // current again even when closing fails.
    void RestoreHomeDatabase();
};

// A variable's own value; its length is enforced and its errors name it.
class TVODVariableValue : public TVODContainedValue {
public:
    explicit TVODVariableValue(std::string name) : Name(std::move(name)) {}
    explicit TVODVariableValue(const TVODExprToken& token);

    std::string Name;

    bool EnforcesLength() const override { return true; }
    [[noreturn]] void RaiseTruncationError(const std::string& text, bool withValue) const override;
    [[noreturn]] void RaiseRangeError(const std::string& text, bool withValue) const override;
    [[noreturn]] void RaiseConversionError(const std::string& text, bool withValue) const override;
};

// An array variable: owns its element list, sized to the declared size.
class TVODArrayValuesValue : public TVODContainedValue {
public:
    TVODArrayValuesValue(const TVODExprToken& token, int32_t size);

    bool EnforcesLength() const override { return true; }
    // The element at a 1-based index, created on first use; an index
    // outside 1..size raises error 1011 naming the array.
    TVODValue& GetElement(int32_t index);
    // The highest index whose element exists; 0 when none.
    int32_t GetCardinality() const;
    // The element at a 1-based index, or null when it was never set.
    const TVODValue* FindElement(int32_t index) const;
    int32_t Size() const { return size_; }
    // From another array element by element (the count becomes the
    // source's); any other value goes into every element.
    void Assign(const TVODValue& source) override;

private:
    std::string name_;
    int32_t size_;
    // The elements by index, each created on first use: the declared size
    // reserves nothing, so ARRAY[100000000] costs what its used elements do.
    std::map<int32_t, std::unique_ptr<TVODVariableValue>> elements_;
    const TVODExprToken& token_;
};

// The current row's value of a column (kinds 13 and 31) or of a column of
// a row variable (kind 41). The context is read through the evaluator's
// context slot at every access, so a swapped context takes effect at once.
// Each statement makes one per column it names and frees them with its
// tree: the blocks are kept for reuse (about 14 KB per thread at most).
class TVODColumnReferenceValue : public TVODReferenceValue,
                                 public TVODKeepsFreedBlocks<TVODColumnReferenceValue, 256> {
public:
    TVODColumnReferenceValue(TVODEvaluatorContext* const& context, const TVODExprToken& token);
    TVODValue* GetReferencedValue() const override;
    // Whether the value GetReferencedValue answers now is the one it answers
    // for every later row, while the evaluator's context stays: the row
    // source it reads keeps its row values.
    bool ReferencesKeptValue() const;

    // The value that answers the reads of value: for a column reference of
    // a whole number with the attributes of the row value it names, that
    // row value, so that a caller reading it several times (a null test, a
    // comparison, a copy) looks it up once; any other value itself.
    static const TVODValue& ReadSource(const TVODValue& value);

private:
    // The row source a reference other than a trigger column reads.
    TVODRowSource* ReadRowSource() const;

    TVODEvaluatorContext* const& context_;
    const TVODExprToken& token_;
};

// A parameter declared by a routine (kind 34) or a dynamic parameter
// declaration (kind 21): own data, named after the token; the mode comes
// from the token code (IN, OUT, INOUT, or the function result "Result").
class TVODRoutineParamValue : public TVODParamValue {
public:
    explicit TVODRoutineParamValue(const TVODExprToken& token);
};

class TVODDynamicParamValue : public TVODParamValue {
public:
    explicit TVODDynamicParamValue(const TVODExprToken& token);
};

// A reference to the value of the declaration token that the token's
// Reference names: parameters (kinds 35, 22), variables (58), arrays (2),
// cursors (18) and statements (48). Type, subtype and scale come from the
// declaration, the collation from the token itself.
class TVODDeclarationReferenceValue : public TVODReferenceValue {
public:
    explicit TVODDeclarationReferenceValue(const TVODExprToken& token);
    TVODValue* GetReferencedValue() const override;

protected:
    const TVODExprToken& token_;
};

class TVODRoutineParamReferenceValue : public TVODDeclarationReferenceValue {
public:
    using TVODDeclarationReferenceValue::TVODDeclarationReferenceValue;
};

class TVODDynamicParamReferenceValue : public TVODDeclarationReferenceValue {
public:
    using TVODDeclarationReferenceValue::TVODDeclarationReferenceValue;
    // The referenced parameter's mode.
    int32_t ParamMode() const;
    // Copies type, subtype and scale again from the referenced parameter,
    // once untyped parameters got their types.
    void RefreshTypeFromParam();
};

class TVODVariableReferenceValue : public TVODDeclarationReferenceValue {
public:
    using TVODDeclarationReferenceValue::TVODDeclarationReferenceValue;
};

class TVODArrayValuesReferenceValue : public TVODDeclarationReferenceValue {
public:
    using TVODDeclarationReferenceValue::TVODDeclarationReferenceValue;
};

class TVODCursorReferenceValue : public TVODDeclarationReferenceValue {
public:
    explicit TVODCursorReferenceValue(const TVODExprToken& token);
};

class TVODStatementReferenceValue : public TVODDeclarationReferenceValue {
public:
    using TVODDeclarationReferenceValue::TVODDeclarationReferenceValue;
};

// One element of an array variable (kind 3). The index expression (the
// token's first item's first item) is evaluated at every access.
class TVODArrayElementReferenceValue : public TVODReferenceValue {
public:
    TVODArrayElementReferenceValue(TVODExprEvaluator& evaluator, TVODExprToken& token);
    TVODValue* GetReferencedValue() const override;

private:
    TVODExprEvaluator& evaluator_;
    TVODExprToken& token_;
};

// A row variable (kind 43): forwards to nothing; its columns are read
// through column references of kind 41.
class TVODRowVariableValue : public TVODReferenceValue {
public:
    TVODValue* GetReferencedValue() const override { return nullptr; }
};

// A reference to a select-list item (kind 46): the running query's current
// result value at the item's 0-based position + 1.
class TVODSelectColumnReferenceValue : public TVODReferenceValue {
public:
    TVODSelectColumnReferenceValue(TVODEvaluatorContext* const& context, int32_t selectPosition)
        : context_(context), selectPosition_(selectPosition) {}
    TVODValue* GetReferencedValue() const override;

private:
    TVODEvaluatorContext* const& context_;
    int32_t selectPosition_;
};

// A row value (a list of expressions): compared and assigned item by item.
class TVODRowValueValue : public TVODContainedValue {
public:
    explicit TVODRowValueValue(TVODExprToken& token) : token_(token) {}

    // Clears every item that is not a constant.
    void ClearData() override;
    // From another row value, item by item; any other source does nothing.
    void Assign(const TVODValue& source) override;
    // Item by item against another row value: the first result that is not
    // 0; -1 for any other kind of value.
    int Compare(const TVODValue& other, int32_t length, bool caseInsensitive,
                uint32_t collation) const override;

private:
    TVODExprToken& token_;
};

// A sorted set of value copies, searched by bisection; capacity grows in
// steps of 256 entries.
class TVODAggregateValues : public TVODObject {
public:
    // True when found; position is the match or the insertion point.
    bool Find(const TVODValue& value, int32_t& position) const;
    // Inserts a copy unless unique and present; answers whether value was
    // not present before.
    bool Add(const TVODValue& value, bool unique);
    std::string JoinText(const std::string& separator) const;
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(values_.size()); }
    const TVODValue& Item(int32_t index) const { return *values_[index]; }

private:
    std::vector<std::unique_ptr<TVODContainedValue>> values_;
};

// The current group's result of an aggregate (COUNT, SUM, MIN, MAX, LIST,
// AVG, STDDEV): the value in the running query's current result row at the
// position of the select item that contains it. Owns the value sets of
// every group, attached to the group numbers of a sparse bitmap.
class TVODAggregateFunctionReferenceValue : public TVODReferenceValue {
public:
    // selectPosition is the 0-based position of the containing select item.
    TVODAggregateFunctionReferenceValue(TVODEvaluatorContext* const& context,
                                        int32_t selectPosition);
    ~TVODAggregateFunctionReferenceValue() override;

    TVODValue* GetReferencedValue() const override;
    TVODAggregateValues& GetGroupValues();
    // Adds to the current group's set; answers whether value was new.
    bool AddGroupValue(const TVODValue& value, bool unique);

private:
    int32_t GroupNumber() const;

    TVODEvaluatorContext* const& context_;
    int32_t selectPosition_;
    TVODSparseBitmap groups_;
};
