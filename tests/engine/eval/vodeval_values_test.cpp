// Evaluation values and the evaluator context: variables, arrays, column
// references of row variables, row values, aggregate value sets.

#include "tests/engine/eval/evaltest_fixture.h"

namespace evaltest {
namespace {

// Builds by hand the declaration or reference token that a value class is constructed from. Code
// starts at 0, so callers that need a parameter mode set it afterwards. The caller owns the token
// and should keep it alive while a value refers to it.
std::unique_ptr<TVODExprToken> MakeToken(uint8_t kind, const std::string& name, int32_t type,
                                         int32_t length = 0) {
    auto token = std::make_unique<TVODExprToken>(kind, 0);
    token->Name = name;
    token->SetDataType(type);
    token->SetLength(length);
    return token;
}

TEST(EvalValuesTest, VariableErrorsNameTheVariable) {
    auto token = MakeToken(etkVariable, "Total", kDataTypeSmallInt);
    TVODVariableValue variable(*token);
    // 70000 is above the SmallInt limit of 32767. The message is nested: the outer part names the
    // variable and the bracketed part gives the cause, so both must survive when the error is
    // raised again.
    EXPECT_EQ(ErrorOf([&] { variable.SetAsInteger(70000); }),
              "1011 An error occurred with the variable Total (The value 70000 is out of the "
              "range of permissible values for the SmallInt type)");
    EXPECT_EQ(ErrorOf([&] { variable.SetAsString("abc"); }),
              "1011 An error occurred with the variable Total (A conversion error occurred "
              "with the value abc)");
    auto text = MakeToken(etkVariable, "Code", kDataTypeChar, 2);
    TVODVariableValue code(*text);
    // Three characters do not fit a length of 2, and the assignment raises an error instead of
    // cutting the text.
    EXPECT_EQ(ErrorOf([&] { code.SetAsString("abc"); }),
              "1011 An error occurred with the variable Code (The value abc would result in "
              "truncation)");
}

TEST(EvalValuesTest, ArrayIndexRangeCardinalityAndAssignment) {
    auto token = MakeToken(etkArrayVariable, "Items", kDataTypeInteger);
    TVODArrayValuesValue array(*token, 3);
    // Indexes run from 1 to the declared size of 3, so 0 and 4 are the nearest values outside the
    // range.
    for (int32_t index : {0, 4})
        EXPECT_EQ(ErrorOf([&] { array.GetElement(index); }),
                  "1011 An error occurred with the array Items (The value " + IntToText(index) +
                      " is out of the range of permissible index values)");
    // Cardinality counts the elements in use, not the three declared, and the refused accesses
    // above must leave it at 0.
    EXPECT_EQ(array.GetCardinality(), 0);
    array.GetElement(2).SetAsInteger(7);
    // Writing element 2 first gives a cardinality of 2: it follows the highest index written,
    // although element 1 was never set.
    EXPECT_EQ(array.GetCardinality(), 2);
    EXPECT_EQ(array.GetElement(2).GetAsInteger(), 7);

    TVODContainedValue scalar;
    scalar.SetDataType(kDataTypeInteger);
    scalar.SetAsInteger(5);
    // Assigning a single value to an array fills all its declared elements, so the cardinality
    // rises from 2 to 3.
    array.Assign(scalar);
    EXPECT_EQ(array.GetCardinality(), 3);
    for (int32_t i = 1; i <= 3; ++i)
        EXPECT_EQ(array.GetElement(i).GetAsInteger(), 5);

    TVODArrayValuesValue copy(*token, 3);
    // Gives the target a value of its own first, so that the assignment has something to replace.
    copy.GetElement(1).SetAsInteger(1);
    copy.Assign(array);
    EXPECT_EQ(copy.GetCardinality(), 3);
    EXPECT_EQ(copy.GetElement(3).GetAsInteger(), 5);

    // A shorter source leaves the target with the source's cardinality.
    TVODArrayValuesValue two(*token, 3);
    two.GetElement(1).SetAsInteger(8);
    two.GetElement(2).SetAsInteger(9);
    copy.Assign(two);
    // Elements beyond the source stop counting: the target had 3 elements in use and now has 2.
    EXPECT_EQ(copy.GetCardinality(), 2);
    EXPECT_EQ(copy.GetElement(2).GetAsInteger(), 9);
}

TEST(EvalValuesTest, UniqueAndNonUniqueSetsStaySorted) {
    TVODAggregateValues unique;
    TVODAggregateValues all;
    TVODContainedValue value;
    value.SetDataType(kDataTypeChar);
    value.SetLength(10);
    std::vector<bool> news;
    // The same value object is changed and added again on each pass, so a set has to keep copies;
    // if it kept references, its entries would all read b at the end.
    for (const char* text : {"b", "a", "b"}) {
        value.SetAsString(text);
        // Add reports whether the value was new. With true as the second argument the second b is
        // refused and returns false; with false the duplicate is kept.
        news.push_back(unique.Add(value, true));
        all.Add(value, false);
    }
    EXPECT_EQ(news, (std::vector<bool>{true, true, false}));
    // The b was added before the a, so this order comes from the set's sorting and not from
    // insertion.
    EXPECT_EQ(unique.JoinText(","), "a,b");
    EXPECT_EQ(all.JoinText(","), "a,b,b");
    unique.Clear();
    EXPECT_EQ(unique.Count(), 0);
}

// A row source whose existence can be switched off. It hands out the same value for any column
// position, so the position does not matter in this test.
class TTriggerRow : public TVODRowSource {
public:
    bool Exists = true;
    TVODContainedValue Value;
    bool HasRow() const override { return Exists; }
    TVODValue* GetRowValue(int32_t) override { return &Value; }
};

TEST(EvalValuesTest, RowVariableColumnWithoutRowRaisesTheRowError) {
    TTriggerRow oldRow;
    oldRow.Value.SetDataType(kDataTypeInteger);
    oldRow.Value.SetAsInteger(9);
    TVODExprToken rowVariable(etkRowVariable, 0);
    // The cast stores the pointer as a TVODRowSource, the interface through which the column
    // reaches HasRow and GetRowValue.
    rowVariable.BoundObject = static_cast<TVODRowSource*>(&oldRow);
    auto columnToken = MakeToken(etkTriggerColumn, "_ID", kDataTypeInteger);
    TVODExprToken& column = *columnToken;
    // SchemaName supplies the row name in the error text, and Reference leads the column to the
    // row variable and from there to the row source.
    column.SchemaName = "OLDROW";
    column.Reference = &rowVariable;
    TVODEvaluatorContext context;
    TVODEvaluatorContext* slot = &context;
    TVODColumnReferenceValue value(slot, column);
    EXPECT_EQ(value.GetAsInteger(), 9);
    // The value object was built while the row existed. That the next read fails shows that HasRow
    // is asked at access time, not once at construction.
    oldRow.Exists = false;
    context.TriggerOperation = kTriggerOperationInsert;
    EXPECT_EQ(ErrorOf([&] { value.GetAsInteger(); }),
              "1011 An error occurred with the row OLDROW (The row value cannot be referenced "
              "in an INSERT operation)");
    // The operation affects just the wording of the error here: with 7 the message says All where
    // INSERT stood before.
    context.TriggerOperation = 7;
    EXPECT_NE(ErrorOf([&] { value.GetAsInteger(); }).find("in an All operation"),
              std::string::npos);
}

class TFakeDatabase : public TVODEvalDatabase {
public:
    int Closed = 0;
    bool Fail = false;
    // Counts before throwing, so a failed close can still be seen in Closed.
    void Close() override {
        ++Closed;
        if (Fail)
            throw Exception("close failed");
    }
};

TEST(EvalValuesTest, RestoreHomeDatabaseClosesTheOtherEvenWhenClosingFails) {
    TFakeDatabase home, other;
    TVODEvaluatorContext context;
    context.SetDatabase(&home);
    // SetDatabase makes home the current database as well, so there is nothing to restore and home
    // must not be closed.
    context.RestoreHomeDatabase();
    EXPECT_EQ(home.Closed, 0);
    context.SetCurrentDatabase(&other);
    other.Fail = true;
    // The close error reaches the caller, but the context must already point at home again;
    // otherwise it would keep using a database whose close had failed.
    EXPECT_THROW(context.RestoreHomeDatabase(), Exception);
    EXPECT_EQ(other.Closed, 1);
    EXPECT_EQ(context.CurrentDatabase, &home);
    EXPECT_EQ(context.HomeDatabase, &home);
}

class TFakeQueryState : public TVODQueryState {
public:
    int32_t Group = 0;
    int32_t Rows = 0;
    TVODContainedValue Result;
    // Only position 2 has a value. The references below are built with 1 and read this position,
    // so their number is one lower than the result position; one built with 0 asks for position 1
    // and gets a null pointer.
    TVODValue* GetResultValue(int32_t position) override {
        return position == 2 ? &Result : nullptr;
    }
    // A group row of 0 means that the current group has no result row yet.
    int32_t GetCurrentGroupRow() const override { return Group; }
    int32_t GetResultRowCount() const override { return Rows; }
};

TEST(EvalValuesTest, AggregateSetsArePerGroupAndResetWithTheResult) {
    TFakeQueryState state;
    state.Result.SetDataType(kDataTypeInteger);
    TVODEvaluatorContext context;
    context.QueryState = &state;
    TVODEvaluatorContext* slot = &context;
    TVODAggregateFunctionReferenceValue aggregate(slot, 1);
    aggregate.SetDataType(kDataTypeInteger);
    TVODContainedValue value;
    value.SetDataType(kDataTypeInteger);
    value.SetAsInteger(4);
    state.Result.SetAsInteger(1);  // a running result: no reset
    // With two result rows and no current group row, the group being collected is the next one, 2
    // + 1 = 3.
    state.Rows = 2;                // no group row yet: group 3
    EXPECT_TRUE(aggregate.AddGroupValue(value, true));
    EXPECT_FALSE(aggregate.AddGroupValue(value, true));
    // Reading the aggregate gives the running result from the query state, 1, and not the value 4
    // held in the group's set.
    EXPECT_EQ(aggregate.GetAsInteger(), 1);
    state.Group = 1;
    // The 4 is new again because group 1 has a set of its own.
    EXPECT_TRUE(aggregate.AddGroupValue(value, true));
    state.Group = 3;
    // Selecting group 3 by its number finds the set filled while Group was 0, which confirms the
    // numbering above.
    EXPECT_EQ(aggregate.GetGroupValues().Count(), 1);
    state.Result.SetNull(true);  // the group was reset
    // A NULL result marks the group as starting over, so its old set is emptied before the value
    // is added. Without that the 4 would count as a duplicate and Add would return false.
    EXPECT_TRUE(aggregate.AddGroupValue(value, true));
    EXPECT_EQ(aggregate.GetGroupValues().Count(), 1);
}

TEST(EvalValuesTest, ParameterModesAndNamesFromTheDeclaration) {
    // The token's Code decides the mode, and a result parameter is named Result whatever name its
    // declaration carries.
    const struct {
        uint8_t Code;
        int32_t Mode;
        const char* Name;
    } cases[] = {{eprmIn, kParamModeIn, "Amount"},
                 {eprmOut, kParamModeOut, "Amount"},
                 {eprmInOut, kParamModeInOut, "Amount"},
                 {eprmResult, kParamModeResult, "Result"}};
    for (const auto& c : cases) {
        auto token = MakeToken(etkRoutineParam, "Amount", kDataTypeInteger);
        token->Code = c.Code;
        TVODRoutineParamValue routineParam(*token);
        TVODDynamicParamValue dynamicParam(*token);
        EXPECT_EQ(routineParam.ParamMode, c.Mode);
        EXPECT_EQ(dynamicParam.ParamMode, c.Mode);
        EXPECT_EQ(routineParam.Name, c.Name);
        EXPECT_EQ(routineParam.DataType(), kDataTypeInteger);
    }
}

TEST(EvalValuesTest, DeclarationReferencesForwardToTheDeclaredValue) {
    auto declaration = MakeToken(etkParamDecl, "P1", kDataTypeUnknown);
    declaration->Code = eprmInOut;
    auto param = std::make_unique<TVODDynamicParamValue>(*declaration);
    // The declaration takes over the value below, so a plain pointer is kept for looking at it. It
    // is valid as long as declaration lives.
    TVODDynamicParamValue* paramValue = param.get();
    declaration->Value = std::move(param);
    auto reference = MakeToken(etkDynamicParam, "P1", kDataTypeUnknown);
    reference->Reference = declaration.get();
    TVODDynamicParamReferenceValue value(*reference);
    // The reference token has no mode of its own; the InOut comes from the declaration.
    EXPECT_EQ(value.ParamMode(), kParamModeInOut);
    // The statement manager types the parameter later; the reference follows.
    paramValue->SetDataType(kDataTypeInteger);
    // The reference was built while the type was still unknown, so its type is refreshed before
    // the write that depends on it.
    value.RefreshTypeFromParam();
    value.SetAsInteger(12);
    // The write through the reference landed in the declared value, so the two share one storage.
    EXPECT_EQ(paramValue->GetAsInteger(), 12);
    EXPECT_EQ(value.DataType(), kDataTypeInteger);

    // This token has no Reference. Building the value succeeds, and the access raises an exception
    // instead of following a null pointer.
    auto dangling = MakeToken(etkVariableRef, "V", kDataTypeInteger);
    TVODVariableReferenceValue missing(*dangling);
    EXPECT_THROW(missing.GetAsInteger(), Exception);
}

TEST_F(EvalTest, ArrayElementReferenceEvaluatesItsIndexAtEveryAccess) {
    auto arrayToken = MakeToken(etkArrayVariable, "Items", kDataTypeInteger);
    auto array = std::make_unique<TVODArrayValuesValue>(*arrayToken, 3);
    TVODArrayValuesValue* arrayValue = array.get();
    arrayToken->Value = std::move(array);
    arrayValue->GetElement(1).SetAsInteger(10);
    arrayValue->GetElement(2).SetAsInteger(20);

    row.Set("_Status", "1");
    auto index = Filter("_Status");
    auto element = MakeToken(etkArrayElementRef, "Items", kDataTypeInteger);
    element->Reference = arrayToken.get();
    auto indexList = std::make_unique<TVODExprToken>(etkClause, eclList);
    // The element token owns its items, while index keeps its own tree, so the index expression is
    // cloned into the list.
    indexList->AddItem(CloneExprTokenTree(index->Tree()));
    element->AddItem(std::move(indexList));
    // The evaluator is passed in because the index is an expression that has to be run before an
    // element can be chosen.
    TVODArrayElementReferenceValue value(standard, *element);
    EXPECT_EQ(value.GetAsInteger(), 10);
    row.Set("_Status", "2");
    // The same value object now reads element 2, so neither the index nor the element may be
    // cached from the read before.
    EXPECT_EQ(value.GetAsInteger(), 20);
    row.Set("_Status", "4");
    // Index 4 is past the declared size of 3, and the array's range error comes through the
    // reference.
    EXPECT_THROW(value.GetAsInteger(), EVODException);
}

TEST(EvalValuesTest, SelectColumnReferenceReadsTheCurrentResultRow) {
    TFakeQueryState state;
    state.Result.SetDataType(kDataTypeInteger);
    state.Result.SetAsInteger(8);
    TVODEvaluatorContext context;
    TVODEvaluatorContext* slot = &context;
    TVODSelectColumnReferenceValue value(slot, 1);
    value.SetDataType(kDataTypeInteger);
    // The reference can exist before a query runs, but reading it without a query state raises an
    // exception.
    EXPECT_THROW(value.GetAsInteger(), Exception);
    context.QueryState = &state;
    EXPECT_EQ(value.GetAsInteger(), 8);
    TVODSelectColumnReferenceValue other(slot, 0);
    // Position 0 asks the query state for a value it does not have, and the null pointer it
    // returns must become an exception.
    EXPECT_THROW(other.GetAsInteger(), Exception);
}

}  // namespace
}  // namespace evaltest
