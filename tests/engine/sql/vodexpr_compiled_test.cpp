/*
 * Exercises the life of a compiled expression: its text is parsed into a tree, the tree is
 * validated, and both are kept until the text really changes. A recording subclass counts the
 * hooks, so a test can tell a real recompile from a call that did nothing, and it can also make
 * validation fail or call back into the cycle. Further tests cover the other ways in and out of
 * that state: comparing, renaming references, streaming, taking over a finished tree and finding
 * default names.
 */
#include <gtest/gtest.h>

#include "engine/foundation/vodstream.h"
#include "sqlparse_fixture.h"

namespace sqltest {
namespace vodexpr_compiled_test {

// Records the compile cycle's hooks; Validate can be told to fail or to
// re-enter the cycle.
class TRecordingExpr : public TTestExpr {
public:
    using TTestExpr::TTestExpr;

    // The re-entry comes before the failure and after the count. If the nested SetCompiled(false)
    // were obeyed, it would drop the tree that is being validated at that moment.
    void Validate() override {
        ++ValidateCount;
        if (ReenterOnValidate)
            SetCompiled(false);  // ignored while compiling
        if (FailValidate)
            RaiseError("bad column", 3, 4);
    }
    void AfterCompile() override { ++AfterCompileCount; }
    void AfterUncompile() override { ++AfterUncompileCount; }
    // Runs once per token when a tree is dropped, so the count equals the size of the tree.
    void ReleaseToken(TVODExprToken& token) override { ++Released; }

    int ValidateCount = 0;
    int AfterCompileCount = 0;
    int AfterUncompileCount = 0;
    int Released = 0;
    bool FailValidate = false;
    bool ReenterOnValidate = false;
};

class CompiledTest : public ::testing::Test {
protected:
    std::unique_ptr<TRecordingExpr> Make(const std::string& text,
                                         uint32_t flags = ectxFilterExpr | ectxColumnQualifier) {
        // The lambda is kept and run at Compile, after Make has returned, so it must capture flags
        // by value.
        auto expr = std::make_unique<TRecordingExpr>(
            parser, [flags](TVODExprParser& p) { return p.ParseWholeExpression(flags); },
            "filter expression");
        expr->SetText(text);
        return expr;
    }

    TVODExprParser parser;
};

TEST_F(CompiledTest, FailedParseLeavesItUncompiledAndRetries) {
    auto expr = Make("a = ");
    try {
        expr->Compile();
        FAIL();
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 700);
        EXPECT_EQ(std::string(e.what()),
                  "VadorirOR Error #700 An error was found in the filter expression at line 1 "
                  "and column 4 (Missing expression)");
    }
    EXPECT_FALSE(expr->Compiled());
    EXPECT_EQ(expr->Tree(), nullptr);
    EXPECT_THROW(expr->Compile(), EVODException);
    // A failed parse is not remembered: the second Compile parses the same text again and fails
    // again.
    EXPECT_EQ(expr->ParseCount, 2);
}

TEST_F(CompiledTest, CompileRunsTheCycleOnce) {
    auto expr = Make("a = 1");
    expr->Compile();
    EXPECT_TRUE(expr->Compiled());
    expr->Compile();
    expr->SetText("a = 1");  // the same text keeps it compiled
    EXPECT_TRUE(expr->Compiled());
    EXPECT_EQ(expr->ParseCount, 1);
    EXPECT_EQ(expr->ValidateCount, 1);
    EXPECT_EQ(expr->AfterCompileCount, 1);

    expr->SetText("a = 2");
    EXPECT_FALSE(expr->Compiled());
    EXPECT_EQ(expr->AfterUncompileCount, 1);
    // The three are the equals operator, the column a and the constant 1.
    EXPECT_EQ(expr->Released, 3);  // every token of the dropped tree
    expr->Compile();
    EXPECT_EQ(Shape(expr->Tree()), "(= a Integer:2)");
}

TEST_F(CompiledTest, ValidationFailureFreesTheTree) {
    auto expr = Make("a = 1");
    expr->FailValidate = true;
    try {
        expr->Compile();
        FAIL();
    } catch (const EVODException& e) {
        // The position is the one Validate passed to RaiseError, which shows that it reaches the
        // caller unchanged.
        EXPECT_EQ(e.Line(), 3);
        EXPECT_EQ(e.Column(), 4);
    }
    EXPECT_FALSE(expr->Compiled());
    EXPECT_EQ(expr->Tree(), nullptr);
    EXPECT_EQ(expr->AfterCompileCount, 0);
}

TEST_F(CompiledTest, ReentryFromAHookIsIgnored) {
    auto expr = Make("a = 1");
    expr->ReenterOnValidate = true;
    expr->Compile();
    EXPECT_TRUE(expr->Compiled());
    EXPECT_NE(expr->Tree(), nullptr);
}

TEST_F(CompiledTest, ErrorPositionOverride) {
    auto expr = Make("abc = 'x' = 1");
    expr->ErrorLine = 5;
    try {
        expr->Compile();
        FAIL();
    } catch (const EVODException& e) {
        EXPECT_EQ(e.Line(), 5);
        EXPECT_EQ(e.Column(), 11);
        EXPECT_EQ(e.ErrorMsg(), Error700("Expected end of expression but instead found =", 5, 11,
                                         "filter expression"));
    }
}

TEST_F(CompiledTest, Equality) {
    auto a = Make("x = 1");
    auto b = Make("y = 2");
    // The texts differ, yet the two are equal, because without a compiled side the missing trees
    // are what gets compared.
    EXPECT_TRUE(a->Equal(*b));  // both uncompiled, no trees

    auto compiled = Make("Name = 'A'\r\n");
    compiled->Compile();
    // The text comparison ignores letter case, even inside the string constant, and the trailing
    // line break.
    auto text = Make("NAME = 'a'");
    EXPECT_TRUE(compiled->Equal(*text));  // one uncompiled: texts compared

    auto c = Make("x = 1");
    auto d = Make("x = 2");
    c->Compile();
    d->Compile();
    EXPECT_FALSE(c->Equal(*d));
    // The extra spaces make the texts differ, but with both sides compiled only the trees count.
    auto e = Make("x  =  1");
    e->Compile();
    EXPECT_TRUE(c->Equal(*e));  // equal trees
}

TEST_F(CompiledTest, RenameReferencesRewritesTreeAndText) {
    auto expr = Make("Cust = 1 AND T.Cust > 2 OR cust IS NULL");
    // The expression is compiled by the call itself. Matching ignores case, so the lower-case cust
    // is renamed too, and the qualifier T is kept. Each of the three names grows by 4 characters,
    // taking the text from 39 to 51.
    expr->RenameReferences(etkColumnRef, "Cust", "Customer");
    EXPECT_EQ(expr->Text(), "Customer = 1 AND T.Customer > 2 OR Customer IS NULL");
    EXPECT_EQ(expr->TextLen(), 51);
    EXPECT_TRUE(expr->Compiled());
    EXPECT_EQ(Shape(expr->Tree()),
              "(OR (AND (= Customer Integer:1) (> T.Customer Integer:2)) (IS-NULL Customer "
              "Unknown:NULL))");
}

TEST_F(CompiledTest, StreamFormAndTree) {
    auto expr = Make("a = 1");
    expr->Compile();
    TVODMemoryStream stream;
    expr->SaveToStream(stream);
    // Four bytes precede the five characters of the text; the tree is not stored, so loading a
    // different text leaves the expression uncompiled.
    EXPECT_EQ(stream.GetSize(), 4 + 5);

    auto loaded = Make("a = 1");
    loaded->Compile();
    // Saving left the position at the end, so it must go back to 0 before each load.
    stream.SetPosition(0);
    loaded->LoadFromStream(stream);
    EXPECT_TRUE(loaded->Compiled());  // the same text keeps it compiled

    auto other = Make("b = 2");
    other->Compile();
    stream.SetPosition(0);
    other->LoadFromStream(stream);
    EXPECT_FALSE(other->Compiled());
    EXPECT_EQ(other->Text(), "a = 1");

    // A tree given directly takes its parent's text and is compiled as is.
    TVODExprToken holder;
    holder.Text = "a = 1";
    holder.AddItem(CloneExprTokenTree(expr->Tree()));
    auto copy = Make("");
    copy->SetTree(holder.Item(0));
    EXPECT_TRUE(copy->Compiled());
    EXPECT_EQ(copy->Text(), "a = 1");
    // The expression holds a copy rather than the given token, and it never parsed anything to get
    // it.
    EXPECT_NE(copy->Tree(), holder.Item(0));
    EXPECT_EQ(copy->ParseCount, 0);
    copy->SetTree(nullptr);
    EXPECT_FALSE(copy->Compiled());
    EXPECT_EQ(copy->Text(), "");
}

TEST_F(CompiledTest, DefaultNamesComeFromTheFirstFromTable) {
    auto expr = std::make_unique<TRecordingExpr>(
        parser,
        [](TVODExprParser& p) {
            return p.ParseQueryExpression(ectxQueries | ectxSchemaQualifier |
                                          ectxDatabaseQualifier | ectxColumnQualifier);
        },
        "query");
    expr->SetText("SELECT a FROM Demo.Default.Companies c, Sites");
    expr->Compile();
    // Goes from the select list to its first entry and then to the column inside that entry, which
    // lies within the query whose FROM clause gives the defaults.
    const TVODExprToken& column = *expr->Tree()->Item(eqiSelectList)->Item(0)->Item(0);
    std::string name;
    expr->GetDefaultDatabaseName(column, name);
    EXPECT_EQ(name, "Demo");
    expr->GetDefaultSchemaName(column, name);
    EXPECT_EQ(name, "Default");
    // The real table name is returned, not the alias c, and the second table, Sites, plays no
    // part.
    expr->GetDefaultTableName(column, name);
    EXPECT_EQ(name, "Companies");
    expr->GetDefaultTableName(*expr->Tree(), name);
    EXPECT_EQ(name, "");  // no enclosing query
}

}  // namespace vodexpr_compiled_test
}  // namespace sqltest
