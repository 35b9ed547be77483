// The session evaluator: value binding, preparation, the context swap, the
// saved-value stack, the statement table, the aggregate accumulators and
// the session functions.

#include <functional>
#include <map>

#include "engine/eval/vodeval_local.h"
#include "engine/foundation/vodenv.h"
#include "tests/engine/eval/evaltest_fixture.h"

namespace evaltest {
namespace {

// An execution value that records its preparation.
class TFakeExecValue : public TVODContainedValue, public TVODPreparableValue {
public:
    explicit TFakeExecValue(TVODExecValueKind kind) : Kind(kind) {}
    // Turns true with the first Prepare and stays true. The preparation test runs
    // PrepareExpression twice over one tree and expects a single Prepare.
    bool IsPrepared() const override { return Prepares > 0; }
    // Counts the calls instead of setting a flag, so a repeated preparation shows up as 2, and
    // keeps the name to show what the evaluator passed in.
    void Prepare(const std::string& name) override {
        ++Prepares;
        PreparedName = name;
    }

    // The kind the factory was asked for. Execution values of different kinds share this one class
    // here, so the tests tell them apart by this field and not by type.
    TVODExecValueKind Kind;
    int Prepares = 0;
    std::string PreparedName;
};

// Stands in for the execution layer: whatever the kind, the caller receives and owns a
// TFakeExecValue that remembers it. The evaluator and token arguments are ignored.
class TFakeFactory : public TVODEvalExecutionFactory {
public:
    std::unique_ptr<TVODValue> CreateExecValue(TVODExecValueKind kind, TVODLocalExprEvaluator&,
                                               TVODExprToken&) override {
        ++Created;
        return std::make_unique<TFakeExecValue>(kind);
    }
    int Created = 0;
};

// The fixed name is the text the session function test expects back from efnCurrentUser, which
// shows that the user comes from the session and not from the context.
class TFakeSession : public TVODEvalSession {
public:
    std::string GetCurrentUserName() override { return "Administrator"; }
};

// One current row of a fake table, every column NULL until set.
class TTableRow : public TVODRowSource {
public:
    // The row keeps a reference to the table and builds one value per column in table order, so a
    // column's index in table_ is also its index in values_. An unknown table name makes at()
    // throw.
    explicit TTableRow(const std::string& table) : table_(validtest::FakeTables().at(table)) {
        for (const auto& column : table_) {
            auto value = std::make_unique<TVODContainedValue>();
            value->SetDataType(column.DataType);
            value->SetLength(column.Length);
            value->SetScale(column.Scale);
            values_.push_back(std::move(value));
        }
    }
    // Columns count from zero. An index outside the row answers nullptr, and the pointer otherwise
    // returned still belongs to the row.
    TVODValue* GetRowValue(int32_t column) override {
        return column >= 0 && column < static_cast<int32_t>(values_.size()) ? values_[column].get()
                                                                            : nullptr;
    }
    // FindFakeColumn's pointer leads into table_ itself, so subtracting table_.data() gives the
    // column's index, and with it the slot in values_. The text is then converted by a value that
    // already carries the column's data type.
    void Set(const std::string& name, const std::string& text) {
        const validtest::TFakeColumn* column = validtest::FindFakeColumn(table_, name);
        values_.at(static_cast<size_t>(column - table_.data()))->SetAsString(text);
    }

private:
    const validtest::TFakeTable& table_;
    std::vector<std::unique_ptr<TVODContainedValue>> values_;
};

// The running query of the aggregate tests: one group, one result value.
class TOneGroup : public TVODQueryState {
public:
    // Receives the aggregate's outcome. Aggregate() gives it a type, length and scale before the
    // first row and reads it after the last one.
    TVODContainedValue Result;
    // Result positions count from 1, unlike the zero-based columns of TTableRow. Any other
    // position has no value.
    TVODValue* GetResultValue(int32_t position) override {
        return position == 1 ? &Result : nullptr;
    }
    // A constant group row makes successive evaluations fold into the same group, and so into the
    // same Result.
    int32_t GetCurrentGroupRow() const override { return 1; }
    int32_t GetResultRowCount() const override { return 1; }
};

class LocalEvalTest : public validtest::ValidaterTest {
protected:
    LocalEvalTest() { evaluator.Session = &session; }

    // Compiles the text as a filter over the named table. FilterTable has to be set before
    // Compile, because names such as _ID mean something only against a table. The caller must keep
    // the returned expression for as long as it uses Tree().
    std::unique_ptr<validtest::TFakeCatalogExpr> FilterOf(const std::string& table,
                                                          const std::string& text) {
        auto expr = Make(text, TMode::Filter);
        expr->FilterTable = table;
        expr->Compile();
        return expr;
    }

    // Evaluates a compiled tree under its own context; answers its text.
    std::string EvalUnder(TVODEvaluatorContext& context, TVODExprToken* tree) {
        // The swap lasts until the function returns or throws. The result text is built before the
        // swap's destructor puts the previous context back.
        TVODContextSwap swap(evaluator, &context);
        evaluator.EvaluateExpression(tree);
        return TextOf(*tree->Value);
    }

    TFakeFactory factory;
    TFakeSession session;
    // Declared after factory and session, so it is destroyed before them and the pointers it holds
    // to both stay valid for its whole life.
    TVODLocalExprEvaluator evaluator{true, &factory};
};

// ---- binding -----------------------------------------------------------------------

TEST_F(LocalEvalTest, BindsTheValueClassOfEachTokenKind) {
    // One expected binding: a token kind and code, and a predicate that the bound value must
    // satisfy.
    struct TBind {
        uint8_t Kind;
        uint8_t Code;
        std::function<bool(TVODValue*)> Is;
    };
    // The argument is a null pointer used only for its type, which becomes the target of the
    // dynamic_cast. The check also accepts classes derived from that type, and it fails for a null
    // value.
    auto is = [](auto* sample) {
        return [](TVODValue* v) { return dynamic_cast<decltype(sample)>(v) != nullptr; };
    };
    // Builds the check for values that come from the factory: the value must be the fake class and
    // must have been requested with the given kind.
    auto exec = [](TVODExecValueKind kind) {
        return [kind](TVODValue* v) {
            auto* value = dynamic_cast<TFakeExecValue*>(v);
            return value && value->Kind == kind;
        };
    };
    // For most rows the kind alone is of interest, but etkFunction appears with several codes
    // because the code decides there: efnCount binds an aggregate reference, while efnUserFunction
    // binds a routine call from the factory.
    const TBind cases[] = {
        {etkVariable, 0, is((TVODVariableValue*)nullptr)},
        {etkColumnRef, 0, is((TVODColumnReferenceValue*)nullptr)},
        {etkOuterColumnRef, 0, is((TVODColumnReferenceValue*)nullptr)},
        {etkTriggerColumn, 0, is((TVODColumnReferenceValue*)nullptr)},
        {etkFunction, efnCount, is((TVODAggregateFunctionReferenceValue*)nullptr)},
        {etkFunction, efnSumOfSquares, is((TVODAggregateFunctionReferenceValue*)nullptr)},
        {etkFunction, efnStdDev, is((TVODAggregateFunctionReferenceValue*)nullptr)},
        {etkTableRef, 0, exec(TVODExecValueKind::TableCursor)},
        {etkStatementDecl, 0, exec(TVODExecValueKind::Statement)},
        {etkProcedureCall, 0, exec(TVODExecValueKind::RoutineCall)},
        {etkFunction, efnUserFunction, exec(TVODExecValueKind::RoutineCall)},
        {etkQuery, 0, exec(TVODExecValueKind::Query)},
        {etkRowValue, 0, is((TVODRowValueValue*)nullptr)},
        {etkRowVariable, 0, is((TVODRowVariableValue*)nullptr)},
        {etkRoutineParam, eprmOut, is((TVODRoutineParamValue*)nullptr)},
        {etkParamDecl, eprmIn, is((TVODDynamicParamValue*)nullptr)},
        {etkVariableRef, 0, is((TVODVariableReferenceValue*)nullptr)},
        {etkStatementName, 0, is((TVODStatementReferenceValue*)nullptr)},
    };
    for (const TBind& c : cases) {
        TVODExprToken token(c.Kind, c.Code);
        evaluator.BindTokenValue(token);
        // The casts to int matter for the failure message, since a uint8_t would be streamed as a
        // character.
        EXPECT_TRUE(c.Is(token.Value.get())) << int(c.Kind) << "/" << int(c.Code);
    }
    // A plain function and a constant get the base's contained value.
    TVODExprToken upper(etkFunction, efnUpper);
    evaluator.BindTokenValue(upper);
    // typeid demands the exact class. A dynamic_cast would also accept a subclass, such as
    // TFakeExecValue, and so could not show that the plain contained value was chosen.
    EXPECT_EQ(typeid(*upper.Value), typeid(TVODContainedValue));

    // A query after a set operation gets the query manager's value.
    TVODExprToken query(etkQuery, 0);
    // The item list is sized first so that the slot for the set operation exists. The clause in
    // that slot is what turns the requested kind from Query into QueryManager, although the token
    // kind is still etkQuery.
    query.SetItemCount(2);
    query.SetItem(eqiSetOperation, std::make_unique<TVODExprToken>(etkClause, eclUnion));
    evaluator.BindTokenValue(query);
    EXPECT_EQ(static_cast<TFakeExecValue*>(query.Value.get())->Kind,
              TVODExecValueKind::QueryManager);

    // Without a factory the execution kinds are refused with a clear error.
    TVODLocalExprEvaluator bare(true);
    TVODExprToken table(etkTableRef, 0);
    // ErrorOf's text starts with the error code and a space. Comparing four characters pins the
    // code, the space ruling out a longer number, and leaves the wording free.
    EXPECT_EQ(ErrorOf([&] { bare.BindTokenValue(table); }).substr(0, 4), "900 ");
}

TEST_F(LocalEvalTest, RowValuesCompareItemByItem) {
    TTableRow row("COMPANIES");
    row.Set("_ID", "1");
    row.Set("_Status", "2");
    TVODEvaluatorContext context;
    context.RowSource = &row;
    // The row holds (1, 2). Against (1, 3) the first items tie, so the second decides and 2 < 3
    // makes "<" true. Against (0, 9) the first item already decides, since 1 > 0, and the 9 has no
    // say.
    for (const TCase& c : std::initializer_list<TCase>{{"(_ID, _Status) = (1, 3)", "FALSE"},
                                                       {"(_ID, _Status) < (1, 3)", "TRUE"},
                                                       {"(_ID, _Status) = (1, 2)", "TRUE"},
                                                       {"(_ID, _Status) > (0, 9)", "TRUE"}}) {
        auto expr = FilterOf("Companies", c.Text);
        EXPECT_EQ(EvalUnder(context, expr->Tree()), c.Expected) << c.Text;
        // Released while expr is still alive, because the tree is reached through it and expr goes
        // away at the end of each pass.
        evaluator.ReleaseExpression(expr->Tree());
    }
}

// ---- statement table ---------------------------------------------------------------

TEST(LocalEvalStatementTable, EntriesFollowCodesAndObjectCodes) {
    // Code and Object are the lookup key, Entry is the expected number in the statement table,
    // with 0 for no entry, and Name is the text used in messages.
    struct TEntry {
        uint8_t Code;
        int32_t Object;
        int32_t Entry;
        const char* Name;
    };
    // The object code selects within statements that act on different objects: estCreate with
    // eokTable is entry 204, while estCreate with object 0 has no entry. ABORT or GRANT are found
    // with object 0.
    const TEntry cases[] = {
        {eprAbort, 0, 122, "ABORT"},
        {estVerify, 0, 195, "VERIFY TABLE"},
        {estAlter, eokDatabase, 213, "ALTER DATABASE"},
        {estCreate, eokTable, 204, "CREATE TABLE"},
        {estDrop, eokView, 243, "DROP VIEW"},
        {estReset, eokServerSessionStatistics, 314, "RESET SERVER SESSION STATISTICS"},
        {estRename, eokModule, 262, "RENAME MODULE"},
        {estEnable, eokTrigger, 275, "ENABLE TRIGGER"},
        {estDisable, eokJob, 284, "DISABLE JOB"},
        {estGrantPrivileges, 0, 171, "GRANT"},
        {eprUse, 0, 153, "USE"},
        // Object codes a sub-table does not hold.
        {estDrop, eokTextIndex, 0, "DROP TEXT INDEX"},
        {estEnable, eokTable, 0, "ENABLE TABLE"},
        {estCreate, 0, 0, "CREATE"},
    };
    for (const TEntry& c : cases) {
        EXPECT_EQ(TVODLocalExprEvaluator::GetStatementEntry(c.Code, c.Object), c.Entry) << c.Name;
        // The name does not depend on the entry. DROP TEXT INDEX has entry 0 and still gets its
        // full name.
        EXPECT_EQ(TVODLocalExprEvaluator::GetStatementName(c.Code, c.Object), c.Name);
    }
    // These codes must answer 0 even with eokTable, an object code that does lead to an entry
    // under estCreate.
    for (uint8_t code : {187, 204, 221, 230, 234, 245, 249, 250, 253})
        EXPECT_EQ(TVODLocalExprEvaluator::GetStatementEntry(code, eokTable), 0) << int(code);
}

TEST(LocalEvalStatementTable, DispatchesToReplacedHandlersAndRefusesTheRest) {
    TVODLocalExprEvaluator evaluator(true);
    TVODExprToken create(etkStatement, estCreate);
    // SubCode carries the object code, so this token resolves to entry 204, the one that gets a
    // handler further down.
    create.SubCode = eokTable;
    create.Line = 3;
    create.Column = 7;
    // Checked before any handler is set: the default for entry 204 is an error that takes its
    // position from the token's Line and Column and its name from the statement table.
    EXPECT_EQ(ErrorOf([&] { evaluator.ExecuteStatement(create); }),
              "900 An error occurred with the statement at line 3 and column 7 (CREATE TABLE is "
              "not available yet)");

    TVODExprToken leave(etkProcedural, eprLeave);
    int calls = 0;
    // Replaces entry 204 on this evaluator. The lambda captures locals by reference, so create,
    // leave and calls must live as long as it can be called.
    evaluator.SetStatementHandler(204, [&](TVODExprToken& statement) {
        ++calls;
        // Compares addresses, so the handler must be given the caller's own token and not a copy.
        EXPECT_EQ(&statement, &create);
        return &leave;
    });
    // Whatever token the handler returns comes back from ExecuteStatement unchanged.
    EXPECT_EQ(evaluator.ExecuteStatement(create), &leave);
    EXPECT_EQ(calls, 1);

    // FOR's entry does nothing; SELECT never reaches the table.
    TVODExprToken forStatement(etkProcedural, 192);
    EXPECT_EQ(evaluator.ExecuteStatement(forStatement), nullptr);
    TVODExprToken select(etkStatement, estSelect);
    // The position reads 0 and 0 because this token was never given a line or column.
    EXPECT_EQ(ErrorOf([&] { evaluator.ExecuteStatement(select); }),
              "900 An error occurred with the statement at line 0 and column 0 (SELECT cannot "
              "be executed as a statement)");
    // 121 is one below 122, the entry that ABORT has in the table test.
    EXPECT_THROW(evaluator.SetStatementHandler(121, nullptr), Exception);
}

// ---- context, saved values, preparation ----------------------------------------------

TEST_F(LocalEvalTest, BorrowersReadTheirOwnRowsAndContextsComeBack) {
    // Both tables have a _Name column with different text, so reading from the wrong row source
    // would change the result instead of going unnoticed.
    TTableRow company("COMPANIES");
    company.Set("_Name", "Acme");
    TTableRow site("SITES");
    site.Set("_Name", "Harbour");
    TVODEvaluatorContext companyContext;
    companyContext.RowSource = &company;
    TVODEvaluatorContext siteContext;
    siteContext.RowSource = &site;

    auto companies = FilterOf("Companies", "_Name");
    auto sites = FilterOf("Sites", "_Name || '!'");
    // The trees are not released between the rounds, so the second round runs each of them as the
    // first left it, after the other context has been active in between.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(EvalUnder(companyContext, companies->Tree()), "Acme");
        EXPECT_EQ(EvalUnder(siteContext, sites->Tree()), "Harbour!");
    }
    // The fixture starts without a context, so null here means that each of the four swaps undid
    // itself.
    EXPECT_EQ(evaluator.Context(), nullptr);

    // A borrower that fails still puts the previous context back.
    TVODEvaluatorContext outer;
    evaluator.SwapContext(&outer);
    // The exception leaves the block through the destructor of swap, and that destructor is what
    // brings outer back.
    EXPECT_THROW(
        {
            TVODContextSwap swap(evaluator, &siteContext);
            throw EVODException(1011, "inner");
        },
        EVODException);
    EXPECT_EQ(evaluator.Context(), &outer);
    // SwapContext answers the context it replaces. Passing null also detaches outer, a local that
    // would otherwise end before the evaluator, which belongs to the fixture.
    EXPECT_EQ(evaluator.SwapContext(nullptr), &outer);
    evaluator.ReleaseExpression(companies->Tree());
    evaluator.ReleaseExpression(sites->Tree());
}

// Follows one token through three nested values, 1, then 2, then a fresh NULL, as a variable of a
// recursive call would need, and unwinds them last in, first out.
TEST_F(LocalEvalTest, SavedValuesComeBackInOrder) {
    auto token = std::make_unique<TVODExprToken>(etkVariable, 0);
    token->Name = "Depth";
    token->SetDataType(kDataTypeInteger);
    evaluator.BindTokenValue(*token);
    token->Value->SetAsInteger(1);
    // Remembered as a bare address so the end of the test can tell that the very same object
    // returned and not an equal copy.
    TVODValue* outer = token->Value.get();

    // Saving moves the value out of the token and leaves Value null, so the token must be bound
    // again before it can be used.
    evaluator.SaveTokenValue(*token);
    EXPECT_EQ(token->Value, nullptr);
    evaluator.BindTokenValue(*token);
    token->Value->SetAsInteger(2);
    evaluator.SaveTokenValue(*token);
    evaluator.BindTokenValue(*token);
    // The new binding starts as NULL and does not inherit the 2 that was just saved.
    EXPECT_TRUE(token->Value->IsNull());
    // Counts the saved values only. The third one is still in the token.
    EXPECT_EQ(evaluator.SavedValueCount(), 2);

    // Puts the 2 back in place of the fresh NULL value, which is not kept.
    evaluator.RestoreTokenValue(*token);
    EXPECT_EQ(token->Value->GetAsInteger(), 2);
    evaluator.RestoreTokenValue(*token);
    EXPECT_EQ(token->Value.get(), outer);
    EXPECT_EQ(token->Value->GetAsInteger(), 1);
    EXPECT_EQ(evaluator.SavedValueCount(), 0);
    // An empty stack leaves the token's value alone.
    evaluator.RestoreTokenValue(*token);
    EXPECT_EQ(token->Value.get(), outer);
}

TEST_F(LocalEvalTest, PreparesRoutineCallsAndSubQueriesAhead) {
    // IN with a sub-query, a user function call and a derived table's query.
    auto root = std::make_unique<TVODExprToken>(etkExtendedOp, exoIn);
    // AddItem hands ownership to the parent and answers a plain pointer, which stays usable while
    // root lives.
    TVODExprToken* query = root->AddItem(std::make_unique<TVODExprToken>(etkQuery, 142));
    TVODExprToken* call =
        root->AddItem(std::make_unique<TVODExprToken>(etkFunction, efnUserFunction));
    call->Name = "Twice";
    TVODExprToken* table =
        root->AddItem(std::make_unique<TVODExprToken>(etkTableRef, eclDerivedTable));
    TVODExprToken* derived = table->AddItem(std::make_unique<TVODExprToken>(etkQuery, 142));

    // Run twice on purpose: the second pass has to find the query already prepared and leave its
    // count at 1.
    evaluator.PrepareExpression(root.get());
    evaluator.PrepareExpression(root.get());
    auto* queryValue = dynamic_cast<TFakeExecValue*>(query->Value.get());
    auto* callValue = dynamic_cast<TFakeExecValue*>(call->Value.get());
    // ASSERT stops the test here if either value is missing or of another class, before the lines
    // below dereference them.
    ASSERT_TRUE(queryValue && callValue);
    EXPECT_EQ(queryValue->Prepares, 1);
    EXPECT_EQ(callValue->PreparedName, "Twice");
    // Preparation goes ahead only for the sub-query and the user function call. The derived table,
    // the query inside it and the IN operator itself are left without a value.
    EXPECT_EQ(derived->Value, nullptr);
    EXPECT_EQ(table->Value, nullptr);
    EXPECT_EQ(root->Value, nullptr);
}

TEST_F(LocalEvalTest, NotifiesTheContextsStatementHook) {
    TVODExprToken statement(etkProcedural, eprIf);
    evaluator.NotifyStatement(&statement, nullptr);  // no context: nothing
    TVODEvaluatorContext context;
    std::vector<std::string> seen;
    // Writes down the statement's code, followed by the error's text if there is one. With eprIf
    // as 193 the two calls under this context give "193" and "193 failed".
    context.OnStatement = [&](TVODExprToken* token, const std::exception* error) {
        seen.push_back(IntToText(token->Code) + (error ? std::string(" ") + error->what() : ""));
    };
    TVODContextSwap swap(evaluator, &context);
    evaluator.NotifyStatement(&statement, nullptr);
    const Exception failure("failed");
    evaluator.NotifyStatement(&statement, &failure);
    // Just two entries: the call made before the swap left no trace.
    EXPECT_EQ(seen, (std::vector<std::string>{"193", "193 failed"}));
}

// ---- aggregates --------------------------------------------------------------------

struct TAggregateCase {
    // Also becomes the test's name suffix, so it must be unique among the cases and use only
    // letters, digits or underscores.
    const char* Name;
    uint8_t Code;
    // 1 asks for distinct values, 2 for ordered ones and 3 for both. The rows b, a, b give "b,a,b"
    // with 0, "b,a" with 1, "a,b,b" with 2 and "a,b" with 3. Distinct without ordering keeps the
    // order of first appearance.
    int32_t Flags;
    int32_t ArgumentType;
    // Decides MIN and MAX over text. For "a" and "B" the case-insensitive collation makes "B" the
    // maximum, while with 0 it is "a", whose character code 97 is above the 66 of "B".
    uint32_t Collation;
    // An empty list stands for the argument "*", which Aggregate() evaluates over three rows. A
    // group without rows therefore cannot be written as a case.
    std::vector<const char*> Rows;  // "NULL" for a NULL argument
    // Without a separator LIST joins with a comma. NULL rows add neither text nor separator: b,
    // NULL, a, b with "; " gives "b; a; b".
    const char* Separator;          // nullptr: none
    // May be wider than ArgumentType. 30000 + 30000 = 60000 would not fit a SMALLINT but is fine
    // in a BIGINT result, whereas 2147483647 + 1 with an INTEGER result ends in error 1011.
    int32_t ResultType;
    // Takes one of four forms: the result's text, "NULL", "raw " and the unformatted decimal, or
    // the bare error code when the aggregate fails.
    const char* Expected;
};

class AggregateTest : public ::testing::TestWithParam<TAggregateCase> {};

// Runs an aggregate over one group of argument values; answers the group's
// result text, or the error.
std::string Aggregate(const TAggregateCase& c) {
    TVODLocalExprEvaluator evaluator(true);
    TOneGroup group;
    group.Result.SetDataType(c.ResultType);
    group.Result.SetLength(100);
    group.Result.SetScale(c.ResultType == kDataTypeDecimal ? 4 : 0);
    TVODEvaluatorContext context;
    // This is how the aggregate reaches its group: the result is delivered through the context's
    // query state and not read from the function token.
    context.QueryState = &group;
    TVODContextSwap swap(evaluator, &context);

    auto token = std::make_unique<TVODExprToken>(etkFunction, c.Code);
    // SubCode carries the distinct and ordered flags for an aggregate.
    token->SubCode = c.Flags;
    token->SetDataType(c.ResultType);
    token->SetScale(c.ResultType == kDataTypeDecimal ? 4 : 0);
    const bool star = c.Rows.empty();
    // A variable token lets the test set the argument by hand for each row, with no row source.
    // For "*" a column reference with that name is passed instead.
    auto argument = std::make_unique<TVODExprToken>(star ? etkColumnRef : etkVariable, 0);
    argument->Name = star ? "*" : "Argument";
    argument->SetDataType(c.ArgumentType);
    argument->SetLength(10);
    argument->SetScale(c.ArgumentType == kDataTypeDecimal ? 4 : 0);
    argument->Collation = c.Collation;
    TVODExprToken* arg = token->AddItem(std::move(argument));
    // The separator is the optional second item. It is left out altogether when the case has none.
    if (c.Separator)
        token->AddItem(MakeConstant(kDataTypeChar, c.Separator));
    try {
        if (star) {
            for (int row = 0; row < 3; ++row)
                evaluator.Evaluate(token.get());
        }
        for (const char* text : c.Rows) {
            // Binding comes first because it is what gives the argument token a value to write to.
            evaluator.BindTokenValue(*arg);
            if (std::string(text) == "NULL")
                arg->Value->SetNull(true);
            else
                arg->Value->SetAsString(text);
            // One evaluation per row. The running result stays with the group, so the token's own
            // value is not looked at.
            evaluator.Evaluate(token.get());
        }
    } catch (const EVODException& e) {
        // An overflow ends the group at once, and only the code is reported: "1011" for the
        // overflow cases.
        return IntToText(e.ErrorCode());
    }
    // Tested before any conversion, so a NULL result, as from MAX over nothing but NULLs, cannot
    // pass for an ordinary value.
    if (group.Result.IsNull())
        return "NULL";
    // The raw integer shows the exact digits without formatting. Ten times 0.1 is 1.0000 at scale
    // 4, which is 10000.
    if (c.ResultType == kDataTypeDecimal)
        return "raw " + Int64ToText(group.Result.GetAsDecimal());
    return group.Result.GetAsString();
}

TEST_P(AggregateTest, FoldsTheGroup) {
    EXPECT_EQ(Aggregate(GetParam()), GetParam().Expected);
}

constexpr uint32_t kCI = validtest::kCaseInsensitive;
// Ten times 0.1 added up in binary floating point gives 0.9999999999999999, so this sum comes out
// as exactly 1 only if decimals are added as decimals.
const std::vector<const char*> kTenths(10, "0.1");

// Three results worth tracing: COUNT skips NULL arguments, so two NULL rows give 0, while COUNT(*)
// counts all three rows. 1e308 + 1e308 exceeds the largest double, and the infinity is reported as
// 1011. The squares of 1.5 and 2.5 are 2.25 and 6.25, together 8.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, AggregateTest,
    ::testing::Values(
        TAggregateCase{"CountAllNull",
                       efnCount,
                       0,
                       kDataTypeInteger,
                       0,
                       {"NULL", "NULL"},
                       nullptr,
                       kDataTypeInteger,
                       "0"},
        TAggregateCase{"CountStar", efnCount, 0, 0, 0, {}, nullptr, kDataTypeInteger, "3"},
        TAggregateCase{"CountDistinct",
                       efnCount,
                       1,
                       kDataTypeChar,
                       0,
                       {"b", "a", "b", "NULL"},
                       nullptr,
                       kDataTypeInteger,
                       "2"},
        TAggregateCase{
            "List", efnList, 0, kDataTypeChar, 0, {"b", "a", "b"}, nullptr, kDataTypeChar, "b,a,b"},
        TAggregateCase{"ListDistinct",
                       efnList,
                       1,
                       kDataTypeChar,
                       0,
                       {"b", "a", "b"},
                       nullptr,
                       kDataTypeChar,
                       "b,a"},
        TAggregateCase{"ListOrdered",
                       efnList,
                       2,
                       kDataTypeChar,
                       0,
                       {"b", "a", "b"},
                       nullptr,
                       kDataTypeChar,
                       "a,b,b"},
        TAggregateCase{"ListDistinctOrdered",
                       efnList,
                       3,
                       kDataTypeChar,
                       0,
                       {"b", "a", "b"},
                       nullptr,
                       kDataTypeChar,
                       "a,b"},
        TAggregateCase{"ListSeparator",
                       efnList,
                       0,
                       kDataTypeChar,
                       0,
                       {"b", "NULL", "a", "b"},
                       "; ",
                       kDataTypeChar,
                       "b; a; b"},
        TAggregateCase{"ListOrderedSeparator",
                       efnList,
                       2,
                       kDataTypeChar,
                       0,
                       {"b", "a"},
                       "; ",
                       kDataTypeChar,
                       "a; b"},
        TAggregateCase{"MaxCaseInsensitive",
                       efnMax,
                       0,
                       kDataTypeChar,
                       kCI,
                       {"a", "B"},
                       nullptr,
                       kDataTypeChar,
                       "B"},
        TAggregateCase{
            "MaxBinary", efnMax, 0, kDataTypeChar, 0, {"a", "B"}, nullptr, kDataTypeChar, "a"},
        TAggregateCase{"MinSkipsNull",
                       efnMin,
                       0,
                       kDataTypeInteger,
                       0,
                       {"NULL", "5", "-2", "3"},
                       nullptr,
                       kDataTypeInteger,
                       "-2"},
        TAggregateCase{"MaxAllNull",
                       efnMax,
                       0,
                       kDataTypeInteger,
                       0,
                       {"NULL"},
                       nullptr,
                       kDataTypeInteger,
                       "NULL"},
        TAggregateCase{"SumDecimalExact", efnSum, 0, kDataTypeDecimal, 0, kTenths, nullptr,
                       kDataTypeDecimal, "raw 10000"},
        TAggregateCase{"SumDistinct",
                       efnSum,
                       1,
                       kDataTypeInteger,
                       0,
                       {"2", "2", "3"},
                       nullptr,
                       kDataTypeBigInt,
                       "5"},
        TAggregateCase{"SumSmallIntIntoBigInt",
                       efnSum,
                       0,
                       kDataTypeSmallInt,
                       0,
                       {"30000", "30000"},
                       nullptr,
                       kDataTypeBigInt,
                       "60000"},
        TAggregateCase{"SumIntegerOverflow",
                       efnSum,
                       0,
                       kDataTypeInteger,
                       0,
                       {"2147483647", "1"},
                       nullptr,
                       kDataTypeInteger,
                       "1011"},
        TAggregateCase{"SumBigIntOverflow",
                       efnSum,
                       0,
                       kDataTypeBigInt,
                       0,
                       {"9223372036854775807", "1"},
                       nullptr,
                       kDataTypeBigInt,
                       "1011"},
        TAggregateCase{"SumFloatInfinite",
                       efnSum,
                       0,
                       kDataTypeFloat,
                       0,
                       {"1e308", "1e308"},
                       nullptr,
                       kDataTypeFloat,
                       "1011"},
        TAggregateCase{"SumAllNull",
                       efnSum,
                       0,
                       kDataTypeInteger,
                       0,
                       {"NULL"},
                       nullptr,
                       kDataTypeBigInt,
                       "NULL"},
        TAggregateCase{"SumOfSquaresDecimal",
                       efnSumOfSquares,
                       0,
                       kDataTypeDecimal,
                       0,
                       {"1.5", "2.5"},
                       nullptr,
                       kDataTypeFloat,
                       "8.5"}),
    [](const ::testing::TestParamInfo<TAggregateCase>& info) { return info.param.Name; });

// ---- session functions -------------------------------------------------------------

TEST_F(LocalEvalTest, SessionFunctionsReadTheContextAndTheSession) {
    // Uses a new token for each call, so no value from an earlier state of the context can carry
    // over into a later check.
    auto evaluate = [&](uint8_t code, int32_t type) {
        TVODExprToken token(etkFunction, code);
        token.SetDataType(type);
        token.SetLength(type == kDataTypeChar ? 60 : 0);
        token.SetScale(type == kDataTypeDecimal ? 2 : 0);
        evaluator.Evaluate(&token);
        // The explicit std::string is needed because every return of a lambda without a declared
        // return type must deduce the same type.
        if (token.Value->IsNull())
            return std::string("NULL");
        if (type == kDataTypeDecimal)
            return "raw " + Int64ToText(token.Value->GetAsDecimal());
        // The quotes keep an empty string, shown as '', apart from a NULL, shown as NULL without
        // quotes.
        return "'" + token.Value->GetAsString() + "'";
    };
    TVODEvaluatorContext context;
    TVODContextSwap swap(evaluator, &context);
    // With no current error the code is 0 and the message is an empty string, not NULL.
    EXPECT_EQ(evaluate(efnErrorCode, kDataTypeInteger), "'0'");
    EXPECT_EQ(evaluate(efnErrorMsg, kDataTypeChar), "''");
    EXPECT_EQ(evaluate(efnCurrentVersion, kDataTypeDecimal), "raw 21300");
    EXPECT_EQ(evaluate(efnCurrentUser, kDataTypeChar), "'Administrator'");
    // The name differs from machine to machine, so the expectation is taken from the environment
    // at run time.
    EXPECT_EQ(evaluate(efnCurrentComputer, kDataTypeChar),
              "'" + TVODEnvironment::MachineName() + "'");
    // Outside a trigger there is no operation, and here the answer is NULL instead of an empty
    // string.
    EXPECT_EQ(evaluate(efnOperation, kDataTypeChar), "NULL");
    EXPECT_EQ(evaluate(efnAborted, kDataTypeBoolean), "'FALSE'");
    EXPECT_EQ(evaluate(efnLoadingUpdates, kDataTypeBoolean), "'FALSE'");

    // Without a database the name is empty but not NULL.
    EXPECT_EQ(evaluate(efnCurrentDatabase, kDataTypeChar), "''");

    class TNamedDatabase : public TVODEvalDatabase {
    public:
        void Close() override {}
        std::string GetName() const override { return "Sales"; }
    } sales;
    // The context is changed in place while it is swapped in, and the next evaluation must already
    // see the change. No new swap is needed.
    context.SetDatabase(&sales);
    EXPECT_EQ(evaluate(efnCurrentDatabase, kDataTypeChar), "'Sales'");
    const EVODException error(1008, "The row was changed");
    // The context holds only a pointer, so error has to outlive the evaluations below.
    context.CurrentError = &error;
    context.TriggerOperation = kTriggerOperationUpdate;
    context.Aborted = true;
    EXPECT_EQ(evaluate(efnErrorCode, kDataTypeInteger), "'1008'");
    EXPECT_EQ(evaluate(efnErrorMsg, kDataTypeChar), "'The row was changed'");
    EXPECT_EQ(evaluate(efnOperation, kDataTypeChar), "'Update'");
    EXPECT_EQ(evaluate(efnAborted, kDataTypeBoolean), "'TRUE'");
}

TEST_F(LocalEvalTest, CardinalityIsTheHighestUsedElement) {
    // Builds a declaration by hand: item 0 is the clause with the declared names, item 1 is empty
    // and item 2 is the array's size, 3.
    auto declare = std::make_unique<TVODExprToken>(etkProcedural, eprDeclare);
    TVODExprToken* names = declare->AddItem(std::make_unique<TVODExprToken>(etkClause, 0));
    TVODExprToken* array = names->AddItem(std::make_unique<TVODExprToken>(etkArrayVariable, 0));
    array->Name = "Items";
    array->SetDataType(kDataTypeInteger);
    // The empty item keeps its place so that the size constant lands at index 2.
    declare->AddItem(nullptr);
    declare->AddItem(MakeConstant(kDataTypeInteger, "3"));
    // Bound only after the declaration is complete, since the size is held by the declaration and
    // not by the array's token.
    evaluator.BindTokenValue(*array);

    TVODExprToken cardinality(etkFunction, efnCardinality);
    cardinality.SetDataType(kDataTypeInteger);
    TVODExprToken* reference =
        cardinality.AddItem(std::make_unique<TVODExprToken>(etkArrayVariableRef, 0));
    // Links the use to the declared token, whose value holds the elements that CARDINALITY looks
    // at.
    reference->Reference = array;
    evaluator.Evaluate(&cardinality);
    EXPECT_EQ(cardinality.Value->GetAsInteger(), 0);
    // Sets element 2 and leaves element 1 untouched. The answer is then 2, the highest used
    // position, and not 1, the number of elements in use.
    static_cast<TVODArrayValuesValue&>(*array->Value).GetElement(2).SetAsInteger(9);
    evaluator.Evaluate(&cardinality);
    EXPECT_EQ(cardinality.Value->GetAsInteger(), 2);
    // Position 4 lies beyond the declared size of 3, and asking for the element is enough to raise
    // 1011, even without a write.
    EXPECT_EQ(ErrorOf([&] {
                  static_cast<TVODArrayValuesValue&>(*array->Value).GetElement(4);
              }).substr(0, 5),
              "1011 ");
}

}  // namespace
}  // namespace evaltest
