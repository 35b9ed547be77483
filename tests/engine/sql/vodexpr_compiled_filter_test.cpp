/*
 * Checks what happens to a filter tree after compiling: options rewrite its comparisons, index
 * estimates reorder its conditions and choose how each is scanned, and column references are
 * marked as inner or outer. A fake expression supplies fixed table sizes and index answers, so
 * expected row counts and costs can be worked out by hand. Each test compiles first, then fills in
 * the index answers or references, then runs the step under test on that same tree and reads the
 * result from its tokens.
 */
#include <gtest/gtest.h>

#include <map>

#include "sqlparse_fixture.h"

namespace sqltest {
namespace vodexpr_compiled_filter_test {

// A filter on a table of 1,000 rows of 200 bytes whose indexes answer the
// conditions on the columns listed in Indexes (keys and cost).
class TFakeFilter : public TTestExpr {
public:
    struct TIndexAnswer {
        int32_t Keys;
        int64_t Cost;
    };

    using TTestExpr::TTestExpr;

    int32_t GetRowSize() override { return 200; }
    int32_t GetRowCount() override { return 1000; }
    void GetScanTableName(std::string& name) override { name = "Companies"; }
    // The column is the first item of an extended operator such as CONTAINS and the left operand
    // of a plain comparison. With no index answer only ScanColumns is set, so the scan kind, name,
    // rows and cost stay as the caller left them.
    void EstimateIndexScan(TVODExprToken& token, bool withCosts) override {
        const TVODExprToken* column = token.Kind == etkExtendedOp ? token.Item(0) : token.Left();
        const auto found = column ? Indexes.find(column->Name) : Indexes.end();
        if (found == Indexes.end()) {
            token.ScanColumns = column ? column->Name : "";
            return;
        }
        token.ScanKind = 2;
        token.ScanName = "Idx" + column->Name;
        token.ScanIndex = 1;
        token.ScanRows = found->second.Keys;
        token.ScanCost = found->second.Cost;
    }

    std::map<std::string, TIndexAnswer> Indexes;
};

class FilterTest : public ::testing::Test {
protected:
    std::unique_ptr<TFakeFilter> Filter(const std::string& text) {
        auto expr = std::make_unique<TFakeFilter>(
            parser, [](TVODExprParser& p) { return p.ParseWholeExpression(ectxFilterExpr); },
            "filter expression");
        expr->SetText(text);
        expr->Compile();
        return expr;
    }

    std::string Prepared(const std::string& text, bool caseInsensitive = false,
                         bool noPartialCompare = false) {
        auto expr = Filter(text);
        expr->ApplyFilterOptions(caseInsensitive, noPartialCompare);
        return Shape(expr->Tree());
    }

    TVODExprParser parser;
};

TEST_F(FilterTest, PrefixPatternsAndConstantsOnTheLeft) {
    auto expr = Filter("Name = 'Sm*'");
    expr->ApplyFilterOptions(false, false);
    EXPECT_EQ(Shape(expr->Tree()), "(= Name 'Sm')");
    // The star is cut off and the length of what remains, 2 for Sm, marks this as a prefix
    // compare; without it the condition would be plain equality with Sm.
    EXPECT_EQ(expr->Tree()->PartialLength, 2);

    EXPECT_EQ(Prepared("Name = '*'"), "(IS-NOT-NULL Name Unknown:NULL)");
    EXPECT_EQ(Prepared("Name <> '**'"), "(IS-NOT-NULL Name Unknown:NULL)");
    // Only a trailing star makes a prefix pattern; in the middle it stays an ordinary character.
    EXPECT_EQ(Prepared("Name = 'S*m'"), "(= Name 'S*m')");
    EXPECT_EQ(Prepared("Name = 'Sm*'", false, true), "(= Name 'Sm*')");
    EXPECT_EQ(Prepared("'Sm*' = Name"), "(= Name 'Sm')");
    // Moving the constant to the right mirrors the operator, so 5 < Amount becomes Amount > 5.
    EXPECT_EQ(Prepared("5 < Amount"), "(> Amount Integer:5)");
    EXPECT_EQ(Prepared("Name > 'Sm*'"), "(> Name 'Sm*')");
    // NOT is pushed down to the conditions: OR turns into AND and each operator into its opposite,
    // while the prefix star is still removed.
    EXPECT_EQ(Prepared("NOT (Name = 'A*' OR Notes CONTAINS 'x')"),
              "(AND (<> Name 'A') (NOT-CONTAINS Notes 'x'))");
}

TEST_F(FilterTest, CaseInsensitiveOptionReachesEqualityAndPredicates) {
    auto expr = Filter("Name = 'x' AND City > 'y' AND Notes LIKE 'a%'");
    expr->ApplyFilterOptions(true, false);
    const TVODExprToken* root = expr->Tree();
    // AND groups to the left, so the Name and City conditions sit together under the root's left
    // side. The flag is read from the column operand, not from the comparison.
    EXPECT_TRUE(root->Left()->Left()->Left()->IsCaseInsensitive());    // Name =
    EXPECT_FALSE(root->Left()->Right()->Left()->IsCaseInsensitive());  // City >
    EXPECT_TRUE(root->Right()->Item(0)->IsCaseInsensitive());          // Notes LIKE
}

TEST_F(FilterTest, CheaperConditionMovesToTheFront) {
    auto expr = Filter("Notes = 'a' AND ID = 5");
    expr->Indexes["ID"] = {1, 8};
    expr->OptimizeIndexScans();
    EXPECT_EQ(Shape(expr->Tree()), "(AND (= ID Integer:5) (= Notes 'a'))");
    // An AND of one index scan and one row scan gets kind 1, between 0 for rows only and 2 for
    // index only.
    EXPECT_EQ(expr->Tree()->ScanKind, 1);
    EXPECT_EQ(expr->Tree()->Left()->ScanName, "IdxID");
    EXPECT_EQ(expr->Tree()->Right()->ScanName, "Companies");
    EXPECT_EQ(expr->Tree()->Right()->ScanColumns, "Notes");
    EXPECT_EQ(expr->Tree()->ScanName, "");

    // With equal estimates the operands still change places.
    auto equal = Filter("A = 1 AND B = 2");
    equal->OptimizeIndexScans();
    EXPECT_EQ(Shape(equal->Tree()), "(AND (= B Integer:2) (= A Integer:1))");
    EXPECT_EQ(equal->Tree()->ScanColumns, "B,A");
}

TEST_F(FilterTest, CostlyIndexScanBecomesRowScan) {
    auto expr = Filter("A = 1 AND B = 2");
    expr->UseCosts = true;
    expr->Indexes["A"] = {10, 100};
    expr->Indexes["B"] = {900, 5000};
    expr->OptimizeIndexScans();
    const TVODExprToken* root = expr->Tree();
    EXPECT_EQ(Shape(root), "(AND (= A Integer:1) (= B Integer:2))");
    const TVODExprToken* b = root->Right();
    EXPECT_EQ(b->ScanKind, 0);
    EXPECT_EQ(b->EliminatedScanKind, 2);
    // Once A has left 10 rows, reading them costs 10 * 200 bytes = 2000, less than the 5000 of B's
    // index, so B falls back to a row scan and its former kind moves to EliminatedScanKind. The
    // root adds 100 for A and gets 2100.
    EXPECT_EQ(b->ScanRows, 10);
    EXPECT_EQ(b->ScanCost, 2000);
    EXPECT_EQ(root->ScanCost, 2100);
    EXPECT_EQ(root->ScanRows, 10);
    EXPECT_EQ(root->ScanKind, 1);

    // An OR keeps index use only when both sides have it.
    auto either = Filter("A = 1 OR B = 2");
    either->Indexes["A"] = {10, 100};
    either->OptimizeIndexScans();
    EXPECT_EQ(either->Tree()->ScanKind, 0);
    // An indexed CONTAINS keeps the OR at kind 1 although B has no index, unlike the plain
    // comparison above.
    auto text = Filter("Notes CONTAINS 'x' OR B = 2");
    text->Indexes["Notes"] = {3, 30};
    text->OptimizeIndexScans();
    EXPECT_EQ(text->Tree()->ScanKind, 1);
}

TEST_F(FilterTest, OuterColumnsFollowTheirTable) {
    auto expr = Filter("a = b");
    TVODExprToken table1, table2;
    // References are set by hand here; the column whose reference is the given table stays inner,
    // and a null table clears the outer mark.
    expr->Tree()->Left()->Reference = &table1;
    expr->Tree()->Right()->Reference = &table2;
    expr->MarkOuterColumns(&table1);
    EXPECT_EQ(expr->Tree()->Left()->Kind, etkColumnRef);
    EXPECT_EQ(expr->Tree()->Right()->Kind, etkOuterColumnRef);
    expr->MarkOuterColumns(&table2);
    EXPECT_EQ(expr->Tree()->Left()->Kind, etkOuterColumnRef);
    EXPECT_EQ(expr->Tree()->Right()->Kind, etkColumnRef);
    expr->MarkOuterColumns(nullptr);
    EXPECT_EQ(expr->Tree()->Left()->Kind, etkColumnRef);
}

}  // namespace vodexpr_compiled_filter_test
}  // namespace sqltest
