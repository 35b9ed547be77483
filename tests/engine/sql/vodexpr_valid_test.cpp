/*
 * Compiles short queries and filters against a small catalog and inspects the token tree that
 * validation leaves behind: which table a column refers to, what type a parameter received and how
 * conditions were rewritten. Successful cases keep the expression and walk its tree, while failing
 * ones compare the message together with its line and column. Most expectations about binding
 * compare token addresses, so a column must refer to the very table token of its own query and not
 * merely to one of the same name. The last test bypasses the parser: it assembles a routine by
 * hand and calls the validater on single tokens, which needs BeginValidate first.
 */
#include <gtest/gtest.h>

#include "sqlvalid_fixture.h"

namespace validtest {
namespace vodexpr_valid_test {

// The helpers read fixed slots of a query token. Except for the parameter list in Params they do
// not test for a missing slot, so call them only with a query that has the clause and an index
// within it.
class ValidaterCoreTest : public ValidaterTest {
protected:
    // The last Item(0) steps from the entry in the select list to the expression it holds.
    static const TVODExprToken* SelectExpr(const TVODExprToken* query, int32_t i) {
        return query->Item(eqiSelectList)->Item(i)->Item(0);
    }
    static const TVODExprToken* FromTable(const TVODExprToken* query, int32_t i) {
        return query->Item(eqiFrom)->Item(i);
    }
    // Renders the parameter list as name:type/code, joined by commas, for example
    // "Parameter1:Integer/169". Entries appear in list order, which need not be the order of their
    // numbers. A query without a parameter list gives an empty string.
    static std::string Params(const TVODExprToken* query) {
        std::string text;
        const TVODExprToken* list = query->Item(eqiTypes);
        for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
            const TVODExprToken* p = list->Item(i);
            text += (text.empty() ? "" : ",") + p->Name + ":" +
                    GetDataTypeDisplayName(p->DataType, p->SubType) + "/" + IntToText(p->Code);
        }
        return text;
    }
};

// Two names are joined by "or"; from three on, commas are used, with one before the "or" as well.
// Names are not merged when equal: types 1 and 2 with subtype 140 both read GUID, hence "GUID or
// GUID".
TEST_F(ValidaterCoreTest, DescribesTypeAndKindSets) {
    EXPECT_EQ(DescribeTypeSet(TVODTypeSet({4}, {0})), "Boolean expression");
    EXPECT_EQ(DescribeTypeSet(TVODTypeSet({10, 12}, {0})), "Date or Timestamp expression");
    EXPECT_EQ(DescribeTypeSet(TVODTypeSet({5, 6, 7}, {0})),
              "SmallInt, Integer, or BigInt expression");
    EXPECT_EQ(DescribeTypeSet(TVODTypeSet({1, 2}, {140})), "GUID or GUID expression");
    EXPECT_EQ(DescribeKindSet({etkColumnRef, etkVariableRef}),
              "column name or variable name expression");
    EXPECT_EQ(DescribeKindSet({etkArrayVariableRef, etkArrayElementRef, etkVariableRef}),
              "array variable name, array variable element name, or variable name expression");
}

TEST_F(ValidaterCoreTest, ColumnsBindToTheFirstFromTableThatHasThem) {
    // Both tables have _Name, and it goes to Companies because that stands first, without an
    // ambiguity error. _Town is found only in the second table, from which it also takes its type
    // and length.
    auto expr = Query("SELECT _Name, _Town FROM Companies, Sites");
    const TVODExprToken* q = expr->Tree();
    EXPECT_EQ(SelectExpr(q, 0)->Reference, FromTable(q, 0));
    EXPECT_EQ(SelectExpr(q, 1)->Reference, FromTable(q, 1));
    EXPECT_EQ(SelectExpr(q, 1)->DataType, kDataTypeChar);
    EXPECT_EQ(SelectExpr(q, 1)->Length, 30);
}

TEST_F(ValidaterCoreTest, QualifiersMatchAliasesFirstAndTableNamesSecond) {
    // Companies has the alias C here, yet its table name still works as a qualifier. X matches
    // neither an alias nor a table name and is refused below.
    auto expr = Query("SELECT S._Name, Companies._Status FROM Companies C, Sites S");
    const TVODExprToken* q = expr->Tree();
    EXPECT_EQ(SelectExpr(q, 0)->Reference, FromTable(q, 1));
    EXPECT_EQ(SelectExpr(q, 1)->Reference, FromTable(q, 0));
    EXPECT_EQ(QueryError("SELECT X._Name FROM Companies C"),
              At("Expected column name expression but instead found X._Name", 1, 8));
}

TEST_F(ValidaterCoreTest, CorrelatedColumnsBindOutwardAndMarkTheSubquery) {
    // Sites has _fkCompanies but no _Status, so the search for _Status goes on to the tables of
    // the outer query.
    auto expr = Query(
        "SELECT _Name FROM Companies WHERE EXISTS (SELECT _Town FROM Sites WHERE _fkCompanies = "
        "_Status)");
    const TVODExprToken* q = expr->Tree();
    // The WHERE condition moved to the table is EXISTS (...) = TRUE.
    const TVODExprToken* conditions = FromTable(q, 0)->Item(etiConditions);
    // Accepts the condition in either place: still in the WHERE clause, or moved to the conditions
    // of the table.
    const TVODExprToken* exists = q->Item(eqiWhere) && q->Item(eqiWhere)->ItemCount()
                                      ? q->Item(eqiWhere)->Item(0)
                                      : conditions->Item(0);
    ASSERT_EQ(exists->Kind, etkBinaryOp);
    // Left() is the EXISTS call of the comparison with TRUE, and its first item is the subquery.
    const TVODExprToken* sub = exists->Left()->Item(0);
    ASSERT_EQ(sub->Kind, etkQuery);
    EXPECT_EQ(sub->Code, eclCorrelatedQuery);
    // The inner condition has been moved to Sites in the same way; its right side is _Status,
    // which must refer to the outer Companies token.
    const TVODExprToken* status = FromTable(sub, 0)->Item(etiConditions)->Item(0)->Right();
    EXPECT_EQ(status->Name, "_Status");
    EXPECT_EQ(status->Reference, FromTable(q, 0));
    // A column the inner table has binds inside and leaves it uncorrelated.
    auto inner = Query(
        "SELECT _Name FROM Companies WHERE _ID IN (SELECT _fkCompanies FROM Sites WHERE _ID > 1)");
    const TVODExprToken* in = FromTable(inner->Tree(), 0)->Item(etiConditions)->Item(0);
    // Item(1) of the IN is its subquery. Both tables have _ID, and the inner one wins, so the code
    // is not eclCorrelatedQuery.
    EXPECT_EQ(in->Item(1)->Code, 142);
}

TEST_F(ValidaterCoreTest, UnknownNamesAreReportedByTheCatalog) {
    EXPECT_EQ(Error("_Nope = 1"), At("The column _Nope does not exist", 1, 1));
    EXPECT_EQ(QueryError("SELECT _ID FROM Nowhere"), At("The table Nowhere does not exist", 1, 17));
    // Without FROM and outside a filter nothing says where a column lives.
    EXPECT_EQ(QueryError("SELECT _ID"),
              At("Expected column name expression but instead found _ID", 1, 8));
}

TEST_F(ValidaterCoreTest, ErrorsInsideSubqueriesCarryTheirPositionInTheWholeText) {
    // The line break is \r\n and counts once: the 5 is on the third line, at column 17, counting
    // the two leading blanks. Positions relative to the subquery would give a smaller line number.
    EXPECT_EQ(QueryError("SELECT _Name FROM Companies\r\nWHERE _ID IN (SELECT _fkCompanies "
                         "FROM Sites\r\n  WHERE _Town = 5)"),
              At("Expected Char, GUID, or VarChar expression but instead found 5", 3, 17));
    EXPECT_EQ(lastLine, 3);
}

TEST_F(ValidaterCoreTest, DynamicParametersAreNumberedAndTyped) {
    // A parameter takes its type from the operand it is compared with: Integer from _ID and
    // VarChar from _Name.
    auto expr = Query("SELECT _ID FROM Companies WHERE _ID > ? AND _Name = ?");
    EXPECT_EQ(Params(expr->Tree()), "Parameter1:Integer/169,Parameter2:VarChar/169");
    // The type is inferred, but the length of the string parameter stays 0.
    EXPECT_EQ(expr->Tree()->Item(eqiTypes)->Item(1)->Length, 0);
    // A new compilation starts at 1 again.
    auto again = Query("SELECT _ID FROM Companies WHERE ? < _Amount");
    EXPECT_EQ(Params(again->Tree()), "Parameter1:Decimal/169");
    // With no typed operand on either side there is nothing to infer from, and the first parameter
    // is the one reported.
    EXPECT_EQ(QueryError("SELECT _ID FROM Companies WHERE ? = ?"),
              At("Invalid expression ? found, dynamic parameter type cannot be inferred", 1, 33));
    // A minus sign alone does not settle the type, even though the result is compared with 1. The
    // position is that of the parameter, one column after the sign.
    EXPECT_EQ(QueryError("SELECT _ID FROM Companies WHERE -? = 1"),
              At("Invalid expression ? found, dynamic parameter type cannot be inferred", 1, 34));
    EXPECT_EQ(QueryError("SELECT _ID FROM Companies WHERE ? BETWEEN ? AND ?"),
              At("Invalid expression ? found, dynamic parameter type cannot be inferred", 1, 33));
    // One typed operand of a BETWEEN is enough for the other two: _Founded makes both parameters
    // Date.
    auto between = Query("SELECT _ID FROM Companies WHERE ? BETWEEN _Founded AND ?");
    EXPECT_EQ(Params(between->Tree()), "Parameter1:Date/169,Parameter2:Date/169");
    // NOT itself demands a Boolean, so its parameter needs no second operand to be typed.
    auto like = Query("SELECT _ID FROM Companies WHERE ? LIKE _Name AND NOT ?");
    EXPECT_EQ(Params(like->Tree()), "Parameter1:VarChar/169,Parameter2:Boolean/169");
}

TEST_F(ValidaterCoreTest, SelectListParametersComeBeforeThoseOfTheFromList) {
    // Numbers and list positions differ here. The parameter in the ON condition gets number 1 and
    // the one in the select list number 2, but the list holds the select list's parameter first.
    // Code that looks up a parameter must not use its number as an index.
    auto expr = Query(
        "SELECT (SELECT _Town FROM Sites WHERE _ID = ?) AS T FROM Companies C JOIN Sites S ON "
        "S._Name = ?");
    EXPECT_EQ(Params(expr->Tree()), "Parameter2:Integer/169,Parameter1:VarChar/169");
}

TEST_F(ValidaterCoreTest, IntoTargetsBecomeOutputParameters) {
    // Targets are typed by position from the select list and carry code 173 instead of the 169 of
    // input parameters. The counts must agree, so two columns with a single target are refused at
    // that target.
    auto expr = Query("SELECT _ID, _Name INTO ?, ? FROM Companies");
    EXPECT_EQ(Params(expr->Tree()), "Parameter1:Integer/173,Parameter2:VarChar/173");
    EXPECT_EQ(QueryError("SELECT _ID, _Name INTO ? FROM Companies"),
              At("Invalid expression ? found, the number of SELECT column must match the number of "
                 "INTO clause parameters",
                 1, 24));
}

TEST_F(ValidaterCoreTest, BooleanFiltersBecomeComparisonsWithTrue) {
    auto expr = Filter("_Active", true, kDataTypeBoolean);
    const TVODExprToken* root = expr->Tree();
    ASSERT_EQ(root->Kind, etkBinaryOp);
    EXPECT_EQ(root->Code, eopEqual);
    EXPECT_EQ(root->Left()->Kind, etkColumnRef);
    EXPECT_EQ(root->Left()->Name, "_Active");
    // The column was the root before it was wrapped, so its parent link has to be set to the new
    // comparison.
    EXPECT_EQ(root->Left()->Parent, root);
    EXPECT_EQ(root->Right()->Text, "TRUE");
    EXPECT_EQ(root->Right()->DataType, kDataTypeBoolean);

    // NOT binds more tightly than OR, so the left branch is the NOT and its operand is the
    // comparison. Each operand of a logical operator is wrapped on its own, not the OR as a whole.
    auto negated = Filter("NOT _Active OR _Status", true, kDataTypeBoolean);
    const TVODExprToken* orNode = negated->Tree();
    EXPECT_EQ(orNode->Left()->Left()->Code, eopEqual) << "wrapped under NOT";
    EXPECT_EQ(orNode->Right()->Code, eopEqual) << "an integer column is wrapped too";

    // The IF call is wrapped as one operand; its own condition _Active stays a bare column.
    auto conditional = Filter("IF(_Active, 1, 2)", true, kDataTypeBoolean);
    const TVODExprToken* wrapped = conditional->Tree();
    ASSERT_EQ(wrapped->Kind, etkBinaryOp);
    EXPECT_EQ(wrapped->Left()->Code, efnIf);
    EXPECT_EQ(wrapped->Left()->Item(0)->Kind, etkColumnRef) << "an IF argument is not wrapped";

    // CONTAINS already forms a condition and stays at the root without a comparison around it.
    auto contains = Filter("_Notes CONTAINS 'x'", true, kDataTypeBoolean);
    EXPECT_EQ(contains->Tree()->Kind, etkExtendedOp);

    // EXISTS is a function call in the tree, so unlike CONTAINS it does get the comparison with
    // TRUE.
    auto exists =
        Filter("EXISTS (SELECT _ID FROM Sites WHERE _fkCompanies = 3)", true, kDataTypeBoolean);
    EXPECT_EQ(exists->Tree()->Kind, etkBinaryOp);
    EXPECT_EQ(exists->Tree()->Left()->Code, efnExists);

    // A string column cannot be compared with TRUE; the integer types in the message are why
    // _Status was accepted above.
    EXPECT_EQ(Error("_Name", TMode::Filter, true, kDataTypeBoolean),
              At("Expected NULL, Boolean, SmallInt, Integer, or BigInt expression but instead "
                 "found _Name",
                 1, 1));
}

TEST_F(ValidaterCoreTest, ReleasePassClosesWhatValidationOpened) {
    // Make is used so that the expression is still at hand after Compile throws. The error is the
    // comparison of the text column _Town with 1, found after both tables were opened.
    auto expr = Make("SELECT _ID FROM Companies C, Sites S WHERE _Town = 1", TMode::Query);
    EXPECT_THROW(expr->Compile(), EVODException);
    EXPECT_EQ(expr->OpenCount, 2);
    EXPECT_EQ(expr->CloseCount, 2);
    EXPECT_FALSE(expr->Compiled());
    // A failed compile also drops the tree, so token pointers taken from it must not be used
    // afterwards.
    EXPECT_EQ(expr->Tree(), nullptr);
}

// A routine body: a block with a declared variable inside a function
// whose parameter list names P; both shadow columns of the same name.
TEST_F(ValidaterCoreTest, VariablesAndParametersShadowColumnsInsideBlocks) {
    auto routine = std::make_unique<TVODExprToken>(etkFunctionName, 0);
    routine->Name = "F";
    TVODExprToken* params = routine->AddItem(std::make_unique<TVODExprToken>(etkClause, 0));
    TVODExprToken* p = params->AddItem(std::make_unique<TVODExprToken>(etkRoutineParam, 0));
    p->Name = "_Name";
    p->SetDataType(kDataTypeDate);
    TVODExprToken* block = routine->AddItem(std::make_unique<TVODExprToken>(etkBlock, 172));
    TVODExprToken* decls = block->AddItem(std::make_unique<TVODExprToken>(etkStatementList, 0));
    // The declaration holds a clause of names followed by one type token. The variable itself is
    // given no type here; the Float expected below comes from that type token.
    TVODExprToken* declare = decls->AddItem(std::make_unique<TVODExprToken>(etkProcedural, 187));
    TVODExprToken* names = declare->AddItem(std::make_unique<TVODExprToken>(etkClause, 0));
    TVODExprToken* v = names->AddItem(std::make_unique<TVODExprToken>(etkVariable, 0));
    v->Name = "_ID";
    TVODExprToken* type = declare->AddItem(std::make_unique<TVODExprToken>(etkDataType, 0));
    type->SetDataType(kDataTypeFloat);
    TVODExprToken* body = block->AddItem(std::make_unique<TVODExprToken>(etkStatementList, 0));
    TVODExprToken* sum = body->AddItem(std::make_unique<TVODExprToken>(etkBinaryOp, eopAdd));
    auto column = [](const char* name) {
        auto c = std::make_unique<TVODExprToken>(etkColumnRef, 0);
        c->Name = name;
        c->SetItemCount(2);
        return c;
    };
    // The references sit in the block's body, so their parents lead first to the block with its
    // declarations and then to the routine with its parameters.
    sum->SetLeft(column("_ID"));
    sum->SetRight(column("_Name"));

    auto expr = Make("", TMode::Filter);
    // The empty filter only gives the validater an expression to work for; the hand-built routine
    // is not part of it.
    validater.BeginValidate(*expr);
    validater.ValidateToken(sum->Left());
    validater.ValidateToken(sum->Right());
    // The tokens are changed in place: both started as etkColumnRef and now have the kind of what
    // they were bound to.
    EXPECT_EQ(sum->Left()->Kind, etkVariableRef);
    EXPECT_EQ(sum->Left()->Reference, v);
    EXPECT_EQ(sum->Left()->DataType, kDataTypeFloat);
    EXPECT_EQ(sum->Right()->Kind, etkParamRef);
    EXPECT_EQ(sum->Right()->Reference, p);
    EXPECT_EQ(sum->Right()->DataType, kDataTypeDate);

    auto cursor = std::make_unique<TVODExprToken>(etkCursorName, 0);
    cursor->Name = "c1";
    body->AddItem(std::move(cursor));
    try {
        // Item 1 is the cursor name, since the sum was added to the body first. No cursor c1 is
        // declared, so passing without an exception counts as a failure.
        validater.ValidateToken(body->Item(1));
        ADD_FAILURE() << "unknown cursor passed";
    } catch (const EVODException& e) {
        EXPECT_NE(e.ErrorMsg().find("the referenced cursor does not exist"), std::string::npos);
    }
}

}  // namespace vodexpr_valid_test
}  // namespace validtest
