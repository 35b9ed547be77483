#pragma once
// TVODExprValidater: checks a parsed token tree before it is compiled. It
// binds every name in scope order (columns against the FROM tables of the
// enclosing queries, variables and parameters against the enclosing
// blocks and routine, catalog objects through the hooks of the compiled
// expression), gives every token its data type, sub-type, length, scale
// and collation, types dynamic parameters ("?") from their surroundings
// and turns them into named parameters, and reshapes queries for the
// executor. Every failure raises at once as error 700 at the position of
// the offending token, through the expression's RaiseError.
//
// One validater serves one session and is reused for every compilation;
// it owns nothing of the tree it changes.
//
// Files: vodexpr_valid.cpp (entry points, dispatcher, name resolution,
// dynamic parameters, message forms, release pass), vodexpr_valid_text.cpp
// (type and kind names, token text for messages), vodexpr_valid_types.cpp
// (operator, predicate, assignment and CAST rules), vodexpr_valid_funcs.cpp
// (built-in function checks), vodexpr_valid_query.cpp (query rules) and
// vodexpr_valid_distrib.cpp (distribution of query conditions).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/sql/vodexpr_compiled.h"
#include "engine/sql/vodexpr_tree.h"

// 256 small numbers as a bit set that the compiler can fill, so that fixed
// type sets are constants: read-only data with no first-use guard.
struct TVODTypeBits {
    uint64_t Words[4] = {};

    constexpr bool operator[](size_t bit) const { return (Words[bit >> 6] >> (bit & 63)) & 1; }
    // A number beyond the set raises std::out_of_range, as std::bitset does.
    constexpr void set(size_t bit) {
        if (bit >= 256)
            throw std::out_of_range("TVODTypeBits::set");
        Words[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    constexpr void set() {
        for (uint64_t& word : Words)
            word = ~uint64_t{0};
    }
};

// A type requirement: a set of data types and a set of sub-types; a token
// matches when both its data type and its sub-type are members.
struct TVODTypeSet {
    TVODTypeBits Kinds;
    TVODTypeBits SubTypes;

    constexpr TVODTypeSet() = default;
    constexpr TVODTypeSet(std::initializer_list<int32_t> kinds,
                          std::initializer_list<int32_t> subTypes) {
        AddKinds(kinds);
        AddSubTypes(subTypes);
    }
    bool Contains(int32_t dataType, int32_t subType) const;
    constexpr TVODTypeSet& AddKinds(std::initializer_list<int32_t> kinds) {
        for (int32_t kind : kinds)
            Kinds.set(static_cast<size_t>(kind));
        return *this;
    }
    constexpr TVODTypeSet& AddSubTypes(std::initializer_list<int32_t> subTypes) {
        return AddSubTypes(std::span<const int32_t>(subTypes.begin(), subTypes.size()));
    }
    constexpr TVODTypeSet& AddSubTypes(std::span<const int32_t> subTypes) {
        for (int32_t subType : subTypes)
            SubTypes.set(static_cast<size_t>(subType));
        return *this;
    }
};

// Names of a type set: "Boolean expression", "Date or Timestamp
// expression", "SmallInt, Integer, or BigInt expression".
std::string DescribeTypeSet(const TVODTypeSet& types);
// Names of token kinds in the order given, joined the same way.
std::string DescribeKindSet(std::initializer_list<uint8_t> kinds);
// A compact SQL rendering of a token for messages, used when the
// expression's BuildText hook gives no text.
std::string RenderTokenText(const TVODExprToken* token);

// Sub-type groups of the interval types, constants of the program.
namespace vodsub {
inline constexpr int32_t kAllIntervals[] = {2,  4,  6,   8,   16,  24,  32,  48,  56,
                                            64, 96, 112, 120, 128, 192, 224, 240, 248};
inline constexpr int32_t kSingleField[] = {2, 4, 8, 16, 32, 64, 128};
inline constexpr int32_t kTimeOnly[] = {8, 16, 24, 32, 48, 56, 64, 96, 112, 120};
inline constexpr int32_t kWithDay[] = {128, 192, 224, 240, 248};
inline constexpr int32_t kDayTime[] = {8,   16,  24,  32,  48,  56,  64, 96,
                                       112, 120, 128, 192, 224, 240, 248};
// Every valid interval sub-type, year-month and day-time.
constexpr std::span<const int32_t> AllIntervals() {
    return kAllIntervals;
}
// The one-field sub-types {2, 4, 8, 16, 32, 64, 128}.
constexpr std::span<const int32_t> SingleField() {
    return kSingleField;
}
// Day-time sub-types without a Day field.
constexpr std::span<const int32_t> TimeOnly() {
    return kTimeOnly;
}
// Day-time sub-types with a Day field.
constexpr std::span<const int32_t> WithDay() {
    return kWithDay;
}
// Every valid day-time sub-type.
constexpr std::span<const int32_t> DayTime() {
    return kDayTime;
}
bool IsSingleField(int32_t subType);
bool IsTimeOnly(int32_t subType);
}  // namespace vodsub

class TVODExprValidater {
public:
    explicit TVODExprValidater(bool standardNullBehavior = true);
    virtual ~TVODExprValidater() = default;
    TVODExprValidater(const TVODExprValidater&) = delete;
    TVODExprValidater& operator=(const TVODExprValidater&) = delete;

    // Asks the expression whether the column has a text index with a
    // matching collation.
    virtual bool HasTextIndex(const TVODExprToken& columnToken);

    // ---- entry points ----
    void BeginValidate(TVODCompiledExpr& expression);
    void Validate();
    void ReleaseReferences();

    TVODCompiledExpr* Expression = nullptr;
    bool StandardNullBehavior = true;
    // Data type (and sub-type) the root must be assignable to; 0 = none.
    int32_t ExpectedType = 0;
    int32_t ExpectedSubType = 0;
    // True while a WHERE or join condition or a filter is validated.
    bool ConditionContext = false;
    // Code given to parameters made for dynamic parameters (169 or 173).
    uint8_t ParamDirection = eprmIn;
    int32_t NextParamNumber = 1;

    // ---- the recursion and the checks the other rules build on ----
    void ValidateToken(TVODExprToken* token);
    void CheckType(const TVODExprToken& token, const TVODTypeSet& types);
    void CheckKind(const TVODExprToken& token, std::initializer_list<uint8_t> kinds);
    void CheckItemKinds(const TVODExprToken& token, std::initializer_list<uint8_t> kinds);
    void CheckAssignable(TVODExprToken& value, const TVODExprToken& target);
    void CheckNotRowValue(const TVODExprToken& token);
    void CheckNotArray(const TVODExprToken& token);
    void CheckNotBlob(const TVODExprToken& token);
    void CheckCharOrClob(const TVODExprToken& token);
    void CheckTextOrLob(const TVODExprToken& token);
    void CheckBooleanOrInteger(const TVODExprToken& token);
    void CheckNumeric(const TVODExprToken& token);
    void CheckNumericOrInterval(const TVODExprToken& token);
    void CheckNumericTemporal(const TVODExprToken& token);
    void CheckInteger(const TVODExprToken& token);
    void CheckDate(const TVODExprToken& token);
    void CheckTime(const TVODExprToken& token);
    void CheckTypeDeclaration(TVODExprToken& typeToken);

    // ---- names ----
    void ResolveObjectName(TVODExprToken& token, uint8_t kind);
    bool ResolveVariable(TVODExprToken& token, bool required);
    bool ResolveParameter(TVODExprToken& token, bool required);
    void ResolveCursor(TVODExprToken& token);
    void ResolveStatement(TVODExprToken& token);
    // The block or loop that ITERATE, LEAVE or RETRY aims at.
    TVODExprToken* ResolveLabel(TVODExprToken& token);

    // ---- result types of alternatives ----
    void CommonResultType(TVODExprToken& token, int32_t first);
    void WidenResultType(TVODExprToken& result, const TVODExprToken& other);
    void WrapBooleanTest(TVODExprToken& token);

    // ---- queries ----
    void ValidateQuery(TVODExprToken& query);
    // Binds expr to a select item of query (by alias or by expression),
    // adding a hidden item when none matches; returns the item.
    TVODExprToken* BindToSelectItem(TVODExprToken& query, TVODExprToken& expr, bool checkOnly,
                                    bool noBlobCheck, bool byAlias);

    // ---- message forms; each raises error 700 ----
    [[noreturn]] void RaiseExpected(const TVODExprToken& token, const std::string& what);
    [[noreturn]] void RaiseExpectedType(const TVODExprToken& token, const TVODTypeSet& types);
    [[noreturn]] void RaiseExpectedKind(const TVODExprToken& token,
                                        std::initializer_list<uint8_t> kinds);
    [[noreturn]] void RaiseInvalidExpression(const TVODExprToken& token,
                                             const std::string& message);

    // The pair a value must belong to for assignment to (dataType,
    // subType); which arm of "X, or Y when of BLOB type" applies depends
    // on the value.
    static TVODTypeSet GetAssignableTypes(int32_t dataType, int32_t subType,
                                          const TVODExprToken& value);

protected:
    // Statement roots: the checks of data definition, data manipulation
    // and administration statements (vodexpr_valid_stmt.cpp); a code
    // without a check passes unchecked. Routine roots: parameters,
    // declarations and the procedural statements of the body
    // (vodexpr_valid_proc.cpp). The release pass serves both.
    virtual void ValidateStatementRoot(TVODExprToken& root);
    virtual void ValidateRoutineRoot(TVODExprToken& root);
    virtual void ReleaseStatementReferences(TVODExprToken& root);

private:
    using FunctionHandler = void (TVODExprValidater::*)(TVODExprToken& token);

    // ---- core (vodexpr_valid.cpp) ----
    void ValidateConstant(TVODExprToken& token);
    void ValidateVariableRef(TVODExprToken& token);
    void ValidateColumnRef(TVODExprToken& token);
    void ValidateParamRef(TVODExprToken& token);
    void ValidateQueryToken(TVODExprToken& token);
    bool IsScalarSubquery(const TVODExprToken& query) const;
    void ResolveColumnTable(TVODExprToken& column);
    void ResolveCollateItems(TVODExprToken& token);
    void ResolveDynamicParam(TVODExprToken& token);
    void ReleaseTokenReferences(TVODExprToken* token);
    // Opens the database a table or routine name refers to and marks the
    // token; CloseReference closes it once, only when it was opened.
    void OpenReference(TVODExprToken& token);
    void CloseReference(TVODExprToken& token);
    std::string TokenText(const TVODExprToken& token);

    // ---- operators (vodexpr_valid_types.cpp) ----
    void ValidateBinaryOp(TVODExprToken& token);
    // Checks and types one operator whose operands are validated.
    void CompleteBinaryOp(TVODExprToken& token);
    void ValidateUnaryOp(TVODExprToken& token);
    void ValidateExtendedOp(TVODExprToken& token);
    void CheckOperandPair(uint8_t code, TVODExprToken& left, TVODExprToken& right);
    void CheckOperandTypes(uint8_t code, TVODExprToken& left, TVODExprToken& right);
    void CheckIntervalDifference(const TVODExprToken& token);
    void SetOperatorResult(TVODExprToken& token, uint8_t code, const TVODExprToken& left,
                           const TVODExprToken& right);
    void CheckCast(const TVODExprToken& source, const TVODExprToken& target);

    // ---- functions (vodexpr_valid_funcs.cpp) ----
    void InitFunctionHandlers();
    void ValidateArguments(TVODExprToken& token);
    void DefaultParam(TVODExprToken* argument, int32_t dataType);
    void FnNoArgBoolean(TVODExprToken& token);
    void FnAbs(TVODExprToken& token);
    void FnFloatOfNumber(TVODExprToken& token);
    void FnTwoNumbers(TVODExprToken& token);
    void FnAvg(TVODExprToken& token);
    void FnCursor(TVODExprToken& token);
    void FnCardinality(TVODExprToken& token);
    void FnCaseConditions(TVODExprToken& token);
    void FnCaseResults(TVODExprToken& token);
    void FnCast(TVODExprToken& token);
    void FnCeilingFloor(TVODExprToken& token);
    void FnCoalesce(TVODExprToken& token);
    void FnColumnName(TVODExprToken& token);
    void FnConcat(TVODExprToken& token);
    void FnCount(TVODExprToken& token);
    void FnExtract(TVODExprToken& token);
    void FnExists(TVODExprToken& token);
    void FnCase(TVODExprToken& token);
    void FnIfNull(TVODExprToken& token);
    void FnIf(TVODExprToken& token);
    void FnInTransaction(TVODExprToken& token);
    void FnLastIdentity(TVODExprToken& token);
    void FnLeftRightRepeat(TVODExprToken& token);
    void FnLength(TVODExprToken& token);
    void FnList(TVODExprToken& token);
    void FnLowerUpper(TVODExprToken& token);
    void FnMinMax(TVODExprToken& token);
    void FnNullIf(TVODExprToken& token);
    void FnOccursPosition(TVODExprToken& token);
    void FnPi(TVODExprToken& token);
    void FnQuotedStr(TVODExprToken& token);
    void FnRand(TVODExprToken& token);
    void FnReplace(TVODExprToken& token);
    void FnRoundTrunc(TVODExprToken& token);
    void FnStatement(TVODExprToken& token);
    void FnSign(TVODExprToken& token);
    void FnStdDev(TVODExprToken& token);
    void FnSubstring(TVODExprToken& token);
    void FnSum(TVODExprToken& token);
    void FnSumOfSquares(TVODExprToken& token);
    void FnTrim(TVODExprToken& token);
    void FnUserFunction(TVODExprToken& token);
    void CheckSingleCharConstant(TVODExprToken& token);

    // ---- queries (vodexpr_valid_query.cpp, vodexpr_valid_distrib.cpp) ----
    void ValidateFromList(TVODExprToken& query);
    void ValidateJoinConditions(TVODExprToken& query);
    void CheckCorrelationNames(TVODExprToken& query);
    void ReorderJoins(TVODExprToken& query);
    void ReverseRightJoins(TVODExprToken& query);
    void ResolveMultipleJoins(TVODExprToken& query);
    // Returns the items among the first 64 that continue a wildcard's run
    // of columns of one table (bit i: item i and item i - 1 are two
    // columns of the same table from the same wildcard).
    uint64_t ValidateSelectList(TVODExprToken& query);
    // The names given so far to the items of one select list, upper-cased,
    // and for each base name the next number to try.
    struct TSelectNames {
        std::unordered_set<std::string> Taken;
        std::unordered_map<std::string, int32_t> NextNumber;
    };
    // With names, the earlier items' names are looked up there (and the
    // item's name is added); otherwise the list is searched, up to
    // searchedItems when given: the caller knows that the earlier items
    // from there on cannot hold the item's own name.
    void CompleteSelectItem(TVODExprToken& query, TVODExprToken& item,
                            TSelectNames* names = nullptr, int32_t searchedItems = -1);
    void CheckSelectListMix(TVODExprToken& query, bool& aggregating, bool& plainColumns);
    void ValidateInto(TVODExprToken& query);
    void ValidateWhere(TVODExprToken& query);
    void ValidateGroupBy(TVODExprToken& query);
    void ValidateHaving(TVODExprToken& query, bool aggregating, bool plainColumns);
    void ValidateSetOperation(TVODExprToken& query);
    void AddInOrderBy(TVODExprToken& query, bool aggregating, bool plainColumns);
    void ValidateOrderBy(TVODExprToken& query, bool aggregating, bool plainColumns);
    void BindSetOrderBy(TVODExprToken& query);
    void ValidateRange(TVODExprToken& query);
    TVODExprToken* AddHiddenSelectItem(TVODExprToken& query, const TVODExprToken& expr);
    void MakeSelectItemReference(TVODExprToken& expr, TVODExprToken& item, bool noBlobCheck);
    bool SameExpression(const TVODExprToken* a, const TVODExprToken* b);
    // Binds a column reference of HAVING to a select item of query.
    void BindHavingColumn(TVODExprToken& query, TVODExprToken& column);
    void BindAggregates(TVODExprToken& query, TVODExprToken& expr, bool inHaving, bool byAlias,
                        bool isSelectItemExpr);
    void ExpandAggregate(TVODExprToken& query, TVODExprToken& call);
    void DistributeWhereConditions(TVODExprToken& query);
    void DistributeJoinConditions(TVODExprToken& query);

    // ---- statements (vodexpr_valid_stmt.cpp) ----
    enum class TConstantType { Char, Integer, Numeric, Date, Time };
    void CheckConstant(TVODExprToken* token, TConstantType type);
    void CheckNonEmptyChar(TVODExprToken* token, const char* message);
    void CheckErrorCode(TVODExprToken* code);
    void CheckCreateOrAlter(TVODExprToken& statement);
    void CheckTableElements(TVODExprToken& statement);
    void CheckColumnDefinition(TVODExprToken& column);
    void CheckTableAttributes(TVODExprToken& statement);
    void CheckImportExport(TVODExprToken& statement);
    TVODExprToken* BindTargetTable(TVODExprToken& body);
    void CheckInsert(TVODExprToken& statement);
    void CheckUpdate(TVODExprToken& statement);
    void CheckDelete(TVODExprToken& statement);

    // ---- routines and blocks (vodexpr_valid_proc.cpp) ----
    void ValidateBlock(TVODExprToken& block);
    void ValidateStatementList(TVODExprToken* list);
    void ValidateDeclarations(TVODExprToken& list);
    void CheckDeclarationDuplicates(TVODExprToken& list);
    void ValidateProceduralStatement(TVODExprToken& statement);
    void CheckAssignmentTarget(TVODExprToken& target, TVODExprToken* source);
    void CheckCall(TVODExprToken& statement);
    void CheckFetch(TVODExprToken& statement);
    void ValidateCharItem(TVODExprToken* token);
    void ReleaseRoutineReferences(TVODExprToken& root);
    void ReleaseBlockReferences(TVODExprToken* block);
    void ReleaseProceduralReferences(TVODExprToken& statement);

    std::array<FunctionHandler, efnLast - efnFirst + 1> functionHandlers_{};
};
