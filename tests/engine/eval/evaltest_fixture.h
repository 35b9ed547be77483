#pragma once
// Test support for the evaluator: a fake current row of the Companies table
// of the validater's fake catalog, an evaluator that binds column tokens to
// that row through the context, and a fixture that compiles a text through
// the real parser and validater and evaluates it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/eval/vodeval.h"
#include "engine/eval/vodeval_values.h"
#include "tests/engine/sql/sqlvalid_fixture.h"

namespace evaltest {

// "code message" of the engine error the action raises, or "no error".
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EVODException& e) {
        return IntToText(e.ErrorCode()) + " " + e.ErrorMsg();
    }
    return "no error";
}

// One row of Companies, every column NULL until set.
class TFakeRow : public TVODRowSource {
public:
    TFakeRow() {
        for (const auto& column : validtest::FakeTables().at("COMPANIES")) {
            auto value = std::make_unique<TVODContainedValue>();
            value->SetDataType(column.DataType);
            value->SetSubType(column.SubType);
            value->SetLength(column.Length);
            value->SetScale(column.Scale);
            value->SetCollation(column.Collation);
            values_.push_back(std::move(value));
        }
    }

    int Reads = 0;

    TVODValue* GetRowValue(int32_t column) override {
        ++Reads;
        if (column < 0 || column >= static_cast<int32_t>(values_.size()))
            return nullptr;
        return values_[column].get();
    }

    // Sets a column from its text; "NULL" makes it NULL.
    void Set(const std::string& name, const std::string& text) {
        TVODValue& value = Column(name);
        if (text == "NULL")
            value.SetNull(true);
        else
            value.SetAsString(text);
    }

    TVODValue& Column(const std::string& name) {
        const auto& table = validtest::FakeTables().at("COMPANIES");
        const validtest::TFakeColumn* column = validtest::FindFakeColumn(table, name);
        return *values_.at(static_cast<size_t>(column - table.data()));
    }

private:
    std::vector<std::unique_ptr<TVODContainedValue>> values_;
};

// The base evaluator with column references bound to the context's row,
// as the session evaluator binds them.
class TTestEvaluator : public TVODExprEvaluator {
public:
    using TVODExprEvaluator::TVODExprEvaluator;

    TVODEvaluatorContext* Context = nullptr;
    int Binds = 0;

    void BindTokenValue(TVODExprToken& token) override {
        if (token.Value)
            return;
        ++Binds;
        if (token.Kind == etkColumnRef)
            token.Value = std::make_unique<TVODColumnReferenceValue>(Context, token);
        else
            TVODExprEvaluator::BindTokenValue(token);
    }
};

// The text of a value: "NULL", or its ordinary text.
inline std::string TextOf(const TVODValue& value) {
    return value.IsNull() ? "NULL" : value.GetAsString();
}

class EvalTest : public validtest::ValidaterTest {
protected:
    EvalTest() {
        context.RowSource = &row;
        standard.Context = &context;
        lenient.Context = &context;
    }

    // Compiles a filter expression over Companies and evaluates it against
    // the row; answers the result's text. The compiled tree stays in
    // `last` so a test can evaluate it again.
    std::string Eval(const std::string& text, bool standardNulls = true) {
        last = Filter(text);
        if (!last->Tree())
            return "no tree";
        TTestEvaluator& evaluator = standardNulls ? standard : lenient;
        evaluator.EvaluateExpression(last->Tree());
        return TextOf(*last->Tree()->Value);
    }

    // The error message of evaluating the text; "no error" when it passes.
    std::string EvalError(const std::string& text) {
        try {
            Eval(text);
        } catch (const EVODException& e) {
            return IntToText(e.ErrorCode()) + " " + e.ErrorMsg();
        } catch (const Exception& e) {
            return e.what();
        }
        return "no error";
    }

    TFakeRow row;
    TVODEvaluatorContext context;
    TTestEvaluator standard{true};
    TTestEvaluator lenient{false};
    std::unique_ptr<validtest::TFakeCatalogExpr> last;
};

// A typed constant token, for trees the SQL layer does not build.
inline PVODExprToken MakeConstant(int32_t type, const std::string& text, int32_t subType = 0) {
    auto token = std::make_unique<TVODExprToken>(etkConstant, 0);
    token->SetDataType(type);
    token->SetSubType(subType);
    token->SetLength(type == kDataTypeChar ? 20 : 0);
    token->Text = text;
    return token;
}

struct TCase {
    const char* Text;
    const char* Expected;
};

}  // namespace evaltest
