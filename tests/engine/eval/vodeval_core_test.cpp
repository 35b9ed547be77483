// The evaluator's entry point: binding of constants, reuse of value
// objects across evaluations, row values, release and the handler table.

#include "engine/sql/vodexpr_build.h"
#include "tests/engine/eval/evaltest_fixture.h"

namespace evaltest {
namespace {

TEST_F(EvalTest, ConstantsBindOnceAndNullTextStaysNull) {
    EXPECT_EQ(Eval("NULL"), "NULL");
    EXPECT_EQ(Eval("'NULL'"), "NULL");  // the text constant NULL is data, not the NULL constant
    EXPECT_EQ(Eval("12"), "12");
    EXPECT_EQ(Eval("DATE '2024-03-05'"), "2024-03-05");
}

// The tree owns the values, so the second run can use them again. With _Status 3 the test is 6 =
// 6, and with 4 it is 8 = 6. The unchanged root pointer and bind count show that only the contents
// changed.
TEST_F(EvalTest, SecondEvaluationReusesValuesAndSeesNewRow) {
    row.Set("_Status", "3");
    EXPECT_EQ(Eval("_Status * 2 = 6"), "TRUE");
    const TVODValue* rootValue = last->Tree()->Value.get();
    const int binds = standard.Binds;
    row.Set("_Status", "4");
    standard.EvaluateExpression(last->Tree());
    EXPECT_EQ(TextOf(*last->Tree()->Value), "FALSE");
    EXPECT_EQ(last->Tree()->Value.get(), rootValue);
    EXPECT_EQ(standard.Binds, binds);
}

TEST_F(EvalTest, ReleaseFreesEveryValueAndMissingRootIsIgnored) {
    Eval("_Status + 1 > 2 AND _Name LIKE 'a%'");
    standard.ReleaseExpression(last->Tree());
    int bound = 0;
    // Walks the tree with its own stack. A token can have operands on its left and right as well
    // as in its item list, so all three places are searched for values that are still bound.
    std::vector<TVODExprToken*> stack{last->Tree()};
    while (!stack.empty()) {
        TVODExprToken* t = stack.back();
        stack.pop_back();
        bound += t->Value ? 1 : 0;
        for (TVODExprToken* c : {t->Left(), t->Right()})
            if (c)
                stack.push_back(c);
        for (int32_t i = 0; i < t->ItemCount(); ++i)
            if (t->Item(i))
                stack.push_back(t->Item(i));
    }
    EXPECT_EQ(bound, 0);
    // A missing root must be accepted by all three entry points, so callers need no check of their
    // own.
    standard.EvaluateExpression(nullptr);
    standard.PrepareExpression(nullptr);
    standard.ReleaseExpression(nullptr);
}

// A bound column keeps the context and asks it for the row source, so changing the source is
// enough and nothing is bound again. The final message has no number in front because EvalError
// adds one only for engine errors.
TEST_F(EvalTest, ColumnsReadTheContextRowAtEveryAccess) {
    row.Set("_Name", "Smith");
    EXPECT_EQ(Eval("_Name"), "Smith");
    TFakeRow other;
    other.Set("_Name", "Jones");
    context.RowSource = &other;
    standard.EvaluateExpression(last->Tree());
    EXPECT_EQ(TextOf(*last->Tree()->Value), "Jones");
    context.RowSource = nullptr;
    EXPECT_EQ(EvalError("_Name"), "The column _Name has no current row");
}

TEST_F(EvalTest, RowValueIsNullWhenAnItemIsNullOnlyUnderTheRule) {
    auto token = std::make_unique<TVODExprToken>(etkRowValue, 0);
    for (const char* text : {"1", "NULL"}) {
        auto item = std::make_unique<TVODExprToken>(etkConstant, 0);
        // The type tells the NULL constant from the text 'NULL': with the unknown type the token
        // stands for NULL, with a Char type it would be data.
        item->SetDataType(std::string(text) == "NULL" ? kDataTypeUnknown : kDataTypeInteger);
        item->Text = text;
        token->AddItem(std::move(item));
    }
    standard.Evaluate(token.get());
    EXPECT_TRUE(token->Value->IsNull());
    // Drops the value so that the lenient evaluator makes and fills its own instead of taking over
    // the one that is already NULL.
    token->Value.reset();
    lenient.Evaluate(token.get());
    EXPECT_FALSE(token->Value->IsNull());
}

// Neither function code can be evaluated as a token of its own, and the evaluator must raise an
// error for it rather than leave a token without a result.
TEST_F(EvalTest, TokenWithoutHandlerIsAnInternalError) {
    TVODExprToken token(etkFunction, efnTrim);
    EXPECT_THROW(standard.Evaluate(&token), Exception);
    TVODExprToken odd(etkFunction, efnCaseConditions);
    EXPECT_THROW(standard.Evaluate(&odd), Exception);
}

// A subclass's override is what the handler table calls.
class TAbortedEvaluator : public TTestEvaluator {
public:
    using TTestEvaluator::TTestEvaluator;
    // Writes to token.Value without a check, so the value has to be bound before the handler is
    // called. TRUE is the opposite of the base evaluator's answer, which makes the override
    // visible.
    void EvaluateAborted(TVODExprToken& token) override { token.Value->SetAsBoolean(true); }
};

TEST_F(EvalTest, VirtualEntriesCallTheOverride) {
    TVODExprToken token(etkFunction, efnAborted);
    token.SetDataType(kDataTypeBoolean);
    standard.Evaluate(&token);
    EXPECT_EQ(TextOf(*token.Value), "FALSE");
    TAbortedEvaluator evaluator(true);
    token.Value.reset();
    evaluator.Evaluate(&token);
    EXPECT_EQ(TextOf(*token.Value), "TRUE");
}

// Checks only the value object that would be bound; nothing is evaluated. Enforcing the length
// with truncation errors off is what lets CAST('abcdef' AS VARCHAR(3)) give 'abc' silently. The
// Integer cast has no length to enforce.
TEST_F(EvalTest, CastWithLengthGetsLengthEnforcingValueWithoutErrors) {
    TVODExprToken cast(etkFunction, efnCast);
    cast.SetDataType(kDataTypeChar);
    cast.SetLength(3);
    auto value = standard.CreateTokenValue(cast);
    auto* contained = dynamic_cast<TVODContainedValue*>(value.get());
    ASSERT_NE(contained, nullptr);
    EXPECT_TRUE(contained->EnforcesLength());
    EXPECT_FALSE(contained->TruncationErrors);
    TVODExprToken plain(etkFunction, efnCast);
    plain.SetDataType(kDataTypeInteger);
    EXPECT_FALSE(
        dynamic_cast<TVODContainedValue&>(*standard.CreateTokenValue(plain)).EnforcesLength());
}

}  // namespace
}  // namespace evaltest

namespace evaltest {
namespace {

// Gives count + 1 operands: "_ID" with " + 1" and a count of 2 is "_ID + 1 + 1". The whole length
// is reserved first, so the text does not have to move while it grows.
std::string Repeated(const std::string& first, const std::string& link, int count) {
    std::string text = first;
    text.reserve(first.size() + link.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        text += link;
    return text;
}

std::string Rendered(const TVODExprToken* tree) {
    TVODExprBuilder builder;
    builder.BuildExpression(tree);
    return builder.Text();
}

// Chains of 100,000 operands go through every stage without recursion
// that grows with the chain: compile, evaluate, render, compile the
// rendering again, copy, compare and free.
constexpr int kLinks = 100000;

// Text is a std::string, unlike in TCase, because the chains are put together at run time and a
// pointer into a temporary would not outlive the expression.
struct TChainCase {
    std::string Text;
    const char* Expected;
};

class LongChainTest : public EvalTest, public ::testing::WithParamInterface<TChainCase> {};

// The rendering may differ from the source text, so it is compared with the rendering of its own
// compiled form. It is compiled with Filter instead of Eval, because Eval would replace `last`,
// which the copy and the comparison still need.
TEST_P(LongChainTest, CompilesEvaluatesRendersCopiesAndFrees) {
    row.Set("_ID", "1");
    row.Set("_Name", "x");
    EXPECT_EQ(Eval(GetParam().Text), GetParam().Expected);
    const std::string rendering = Rendered(last->Tree());
    auto again = Filter(rendering);
    ASSERT_NE(again->Tree(), nullptr);
    EXPECT_EQ(Rendered(again->Tree()), rendering);
    PVODExprToken copy = CloneExprTokenTree(last->Tree());
    EXPECT_TRUE(ExprTokenTreesEqual(copy.get(), last->Tree()));
    standard.ReleaseExpression(last->Tree());
}

// With _ID set to 1, 100,000 additions give 100001. In the OR chain the first 100,000 operands are
// false and only the added last one is true, so evaluation must reach the end. The short
// subtraction checks grouping: from the left it gives 5, from the right it would give 11.
INSTANTIATE_TEST_SUITE_P(
    Chains, LongChainTest,
    ::testing::Values(TChainCase{Repeated("_ID", " + 1", kLinks), "100001"},
                      TChainCase{Repeated("_ID", " + 1", kLinks) + " > 0", "TRUE"},
                      TChainCase{"10 - 2 - 3", "5"},
                      TChainCase{Repeated("_Name", " || 'a'", kLinks) + " = 'x'", "FALSE"},
                      TChainCase{Repeated("_ID = 2", " OR _ID = 2", kLinks - 1) + " OR _ID = 1",
                                 "TRUE"},
                      TChainCase{Repeated("_ID > 0", " AND _ID > 0", kLinks - 1), "TRUE"}));

}  // namespace
}  // namespace evaltest
