// Plan text of optimised filter conditions: layout, scan notes and hints.

#include <gtest/gtest.h>

#include <map>

#include "engine/sql/vodexpr_build.h"
#include "platform/rtl/formatsettings.h"
#include "sqlparse_fixture.h"

namespace sqltest {
namespace vodexpr_plan_test {

// A filter over Customers (2,048 rows of 512 bytes) whose indexes answer
// the conditions on the columns listed in Indexes; the plan text renders
// through a builder as the owners of filters do.
class TPlanFilter : public TTestExpr {
public:
    struct TIndexAnswer {
        int32_t Keys;
        int64_t Cost;
    };

    TPlanFilter(TVODExprParser& parser, TVODExprBuilder& builder)
        : TTestExpr(
              parser, [](TVODExprParser& p) { return p.ParseWholeExpression(ectxFilterExpr); },
              "filter expression"),
          builder_(builder) {}

    int32_t GetRowSize() override { return 512; }
    int32_t GetRowCount() override { return 2048; }
    void GetScanTableName(std::string& name) override { name = "Customers"; }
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
    void BuildText(const TVODExprToken* token, bool planMode, bool withStatistics,
                   bool substituteParams, std::string& text) override {
        BuildTokenText(builder_, token ? token : Tree(), planMode, withStatistics, substituteParams,
                       text);
    }

    std::map<std::string, TIndexAnswer> Indexes;

private:
    TVODExprBuilder& builder_;
};

class PlanTextTest : public ::testing::Test {
protected:
    // Costs are written with the locale's decimal separator.
    void SetUp() override {
        saved_ = FormatSettings.DecimalSeparator;
        FormatSettings.DecimalSeparator = '.';
    }
    void TearDown() override { FormatSettings.DecimalSeparator = saved_; }

    // The plan text of the optimised filter.
    std::string Plan(const std::string& text, bool useCosts,
                     std::map<std::string, TPlanFilter::TIndexAnswer> indexes) {
        TPlanFilter filter(parser, builder);
        filter.Indexes = std::move(indexes);
        filter.UseCosts = useCosts;
        filter.SetText(text);
        filter.Compile();
        filter.ApplyFilterOptions(false, false);
        filter.OptimizeIndexScans();
        std::string plan;
        filter.GetPlanText(plan);
        return plan;
    }

    TVODExprParser parser;
    TVODExprBuilder builder;

private:
    char saved_ = '.';
};

const std::string kBlankLine = "\r\n\r\n";

TEST_F(PlanTextTest, OneConditionIsFollowedByItsNote) {
    EXPECT_EQ(Plan("Name = 'Smith'", false, {{"Name", {3, 1000}}}),
              "\"Name\" = 'Smith'" + kBlankLine + "Index scan (IdxName)");
    EXPECT_EQ(
        Plan("Name = 'Smith'", true, {{"Name", {3, 1536}}}),
        "\"Name\" = 'Smith'" + kBlankLine + "Index scan (IdxName): 3 keys, 1.5KB estimated cost");
    EXPECT_EQ(
        Plan("Name = 'Sm*'", false, {{"Name", {3, 1000}}}),
        "\"Name\" = 'Sm'" + kBlankLine + "Partial length match on 2 char(s) Index scan (IdxName)");
    EXPECT_EQ(Plan("Town between 'A' and 'C'", true, {}),
              "\"Town\" BETWEEN 'A' AND 'C'" + kBlankLine +
                  "Row scan (Customers): 2048 rows, 1MB estimated cost" + kBlankLine +
                  "Hint: Create index(es) (Customers) on column(s) Town for possible better "
                  "performance");
    // Without a column nothing is answered by the table: no note.
    EXPECT_EQ(Plan("1 = 1", false, {}), "1 = 1");
}

TEST_F(PlanTextTest, AndOrLayout) {
    // Answered differently: each operand with its note, the operator on a
    // line of its own, the row scan's hint after its note.
    EXPECT_EQ(Plan("Town = 'Bonn' and Name = 'Smith'", false, {{"Name", {3, 1000}}}),
              "\"Name\" = 'Smith'" + kBlankLine + "Index scan (IdxName)" + kBlankLine + "AND" +
                  kBlankLine + "\"Town\" = 'Bonn'" + kBlankLine + "Row scan (Customers)" +
                  kBlankLine +
                  "Hint: Create index(es) (Customers) on column(s) Town for possible better "
                  "performance");
    // Answered together by one index: one line, one note.
    EXPECT_EQ(Plan("Name = 'A' or Name = 'B'", false, {{"Name", {3, 1000}}}),
              "\"Name\" = 'A' OR \"Name\" = 'B'" + kBlankLine + "Index scan (IdxName)");
    // Parenthesised operands keep their parentheses in both layouts.
    EXPECT_EQ(Plan("(Name = 'A' or Name = 'B') and Town = 'X'", false, {{"Name", {3, 1000}}}),
              "(\"Name\" = 'A' OR \"Name\" = 'B')" + kBlankLine + "Index scan (IdxName)" +
                  kBlankLine + "AND" + kBlankLine + "\"Town\" = 'X'" + kBlankLine +
                  "Row scan (Customers)" + kBlankLine +
                  "Hint: Create index(es) (Customers) on column(s) Town for possible better "
                  "performance");
}

TEST_F(PlanTextTest, NotesOfSetFields) {
    // Fields set by hand: an elimination note, and a node partly answered
    // by an index, which gets no scan text but its operands' hints.
    auto expr = std::make_unique<TTestExpr>(
        parser, [](TVODExprParser& p) { return p.ParseWholeExpression(ectxFilterExpr); },
        "filter expression");
    expr->SetText("A = 1 OR B = 2");
    expr->Compile();
    TVODExprToken* tree = expr->Tree();
    tree->ScanKind = 1;
    tree->ScanName = "Mixed";
    tree->Left()->ScanKind = 0;
    tree->Left()->ScanName = "T";
    tree->Left()->ScanColumns = "A";
    tree->Right()->ScanKind = 2;
    tree->Right()->ScanName = "IdxB";
    std::string text;
    BuildTokenText(builder, tree, true, false, false, text);
    EXPECT_EQ(text,
              "\"A\" = 1 OR \"B\" = 2" + kBlankLine +
                  "Hint: Create index(es) (T) on column(s) A for possible better performance");

    tree->Left()->EliminatedScanKind = 2;
    tree->Left()->ScanRows = 10;
    tree->Left()->ScanCost = 100;
    BuildTokenText(builder, tree->Left(), true, true, false, text);
    EXPECT_EQ(text,
              "\"A\" = 1" + kBlankLine +
                  "Row scan with one or more index scans eliminated due to cost (T): 10 rows, "
                  "100B estimated cost" +
                  kBlankLine +
                  "Hint: Create index(es) (T) on column(s) A for possible better performance");
    // Plan mode leaves the builder single-line again.
    EXPECT_FALSE(builder.MultiLine);
}

}  // namespace vodexpr_plan_test
}  // namespace sqltest
