// The builder on validated trees: reshaped queries render back to text
// that reads again, and the validater's messages show the builder's text
// once the owner's BuildText renders through it.

#include <gtest/gtest.h>

#include "engine/sql/vodexpr_build.h"
#include "sqlvalid_fixture.h"

using namespace validtest;

namespace {

// A fake catalog expression whose BuildText renders through a builder, as
// the owners of stored SQL do.
class TRenderingExpr : public TFakeCatalogExpr {
public:
    TRenderingExpr(TVODExprParser& parser, TVODExprValidater& validater, TMode mode,
                   TVODExprBuilder& builder)
        : TFakeCatalogExpr(parser, validater, mode), builder_(builder) {}

    void BuildText(const TVODExprToken* token, bool planMode, bool withStatistics,
                   bool substituteParams, std::string& text) override {
        BuildTokenText(builder_, token ? token : Tree(), planMode, withStatistics, substituteParams,
                       text);
    }

private:
    TVODExprBuilder& builder_;
};

class BuilderValidTest : public ValidaterTest {
protected:
    std::unique_ptr<TRenderingExpr> MakeRendering(const std::string& text, TMode mode) {
        auto expr = std::make_unique<TRenderingExpr>(parser, validater, mode, builder);
        expr->SetText(text);
        return expr;
    }

    // The text of the validated query; the text must validate again and
    // render the same.
    std::string Rendered(const std::string& text) {
        auto expr = MakeRendering(text, TMode::Query);
        std::string rendered;
        try {
            expr->Compile();
            expr->BuildText(nullptr, false, false, false, rendered);
            auto again = MakeRendering(rendered, TMode::Query);
            again->Compile();
            std::string second;
            again->BuildText(nullptr, false, false, false, second);
            EXPECT_EQ(second, rendered);
        } catch (const EVODException& e) {
            return "ERROR: " + e.ErrorMsg();
        }
        return rendered;
    }

    std::string RenderingError(const std::string& text, TMode mode) {
        auto expr = MakeRendering(text, mode);
        try {
            expr->Compile();
        } catch (const EVODException& e) {
            return e.ErrorMsg();
        }
        return "no error";
    }

    TVODExprBuilder builder;
};

}  // namespace

TEST_F(BuilderValidTest, ValidatedQueriesRenderAndValidateAgain) {
    // Wildcards are expanded; WHERE conditions stand with their tables.
    EXPECT_EQ(Rendered("SELECT * FROM Sites WHERE _Town = 'Bonn' AND (_ID = 1 OR _ID = 2)"),
              "SELECT ALL \"_ID\" AS \"_ID\", \"_Name\" AS \"_Name\", \"_Town\" AS \"_Town\", "
              "\"_fkCompanies\" AS \"_fkCompanies\" FROM \"Sites\" "
              "WHERE \"_Town\" = 'Bonn' AND (\"_ID\" = 1 OR \"_ID\" = 2)");
    EXPECT_EQ(Rendered("SELECT C._Name, S._Town FROM Companies C INNER JOIN Sites S ON "
                       "S._fkCompanies = C._ID WHERE S._Town = 'Bonn' ORDER BY 2 DESC"),
              "SELECT ALL \"C\".\"_Name\" AS \"_Name\", \"S\".\"_Town\" AS \"_Town\" FROM "
              "\"Companies\" AS \"C\" "
              "INNER JOIN \"Sites\" AS \"S\" ON \"S\".\"_fkCompanies\" = \"C\".\"_ID\" "
              "WHERE \"S\".\"_Town\" = 'Bonn' ORDER BY 2 DESC");
    // Hidden items added for ORDER BY stay out of the select list.
    EXPECT_EQ(Rendered("SELECT _Name FROM Companies ORDER BY _Website"),
              "SELECT ALL \"_Name\" AS \"_Name\" FROM \"Companies\" ORDER BY \"_Website\"");
}

TEST_F(BuilderValidTest, ValidaterMessagesShowTheRenderedText) {
    EXPECT_EQ(RenderingError("SELECT X._Name FROM Companies C", TMode::Query),
              At("Expected column name expression but instead found \"X\".\"_Name\"", 1, 8));
    EXPECT_EQ(RenderingError("(_Name + 'x') AND _Active", TMode::Filter),
              At("Expected Boolean expression but instead found (\"_Name\" + 'x')", 1, 2));
    EXPECT_EQ(RenderingError("SELECT _ID FROM Companies WHERE _ID + 1", TMode::Query),
              At("Expected Boolean expression but instead found \"_ID\" + 1", 1, 33));
}

// Literals with a quote inside and the interval difference read back as
// written: each rendering compiles again to the same rendering.
TEST_F(BuilderValidTest, QuotedLiteralsAndIntervalDifferencesRoundTrip) {
    const char* texts[] = {
        "SELECT _ID FROM Companies WHERE _Founded <> DATE '2024-01-01' AND _Name <> 'it''s'",
        "SELECT (_Created - _Founded) DAY TO SECOND FROM Companies",
        "SELECT _ID FROM Companies WHERE 10 - 2 - 3 = 5 AND _Name || 'a' || 'b' = 'x'",
        "SELECT AVG(_ID), STDDEV(_Status), _Name FROM Companies GROUP BY _Name",
    };
    for (const char* text : texts) {
        const std::string rendered = Rendered(text);
        EXPECT_EQ(rendered.find("ERROR"), std::string::npos) << text << ": " << rendered;
    }
    EXPECT_NE(Rendered("SELECT (_Created - _Founded) DAY TO SECOND FROM Companies")
                  .find(") DAY TO SECOND"),
              std::string::npos);
    EXPECT_EQ(Rendered("SELECT AVG(_ID) FROM Companies"),
              "SELECT ALL AVG(\"_ID\") AS \"AVG of _ID\" FROM \"Companies\"");
}
