// The builder on validated trees: reshaped queries render back to text
// that reads again, and the validater's messages show the builder's text
// once the owner's BuildText renders through it.

#include <gtest/gtest.h>

#include "engine/sql/vodexpr_build.h"
#include "sqlvalid_fixture.h"

namespace validtest {
namespace vodexpr_build_valid_test {

// A fake catalog expression whose BuildText renders through a builder, as
// the owners of stored SQL do.
class TRenderingExpr : public TFakeCatalogExpr {
public:
    // The builder is held by reference, so it has to outlive the expression. The tests pass the
    // fixture's member, which lives longer than any expression made inside a test.
    TRenderingExpr(TVODExprParser& parser, TVODExprValidater& validater, TMode mode,
                   TVODExprBuilder& builder)
        : TFakeCatalogExpr(parser, validater, mode), builder_(builder) {}

    // A null token stands for the whole tree, which is how Rendered asks for the full text. The
    // validater's messages name a single subexpression instead, such as "X"."_Name".
    void BuildText(const TVODExprToken* token, bool planMode, bool withStatistics,
                   bool substituteParams, std::string& text) override {
        // The switches go through unchanged, so this class adds nothing to the text beyond the
        // choice of tree.
        BuildTokenText(builder_, token ? token : Tree(), planMode, withStatistics, substituteParams,
                       text);
    }

private:
    TVODExprBuilder& builder_;
};

class BuilderValidTest : public ValidaterTest {
protected:
    // Only sets the text. Compile is left to the caller, who can then place it inside a try block
    // and turn an engine error into a string.
    std::unique_ptr<TRenderingExpr> MakeRendering(const std::string& text, TMode mode) {
        auto expr = std::make_unique<TRenderingExpr>(parser, validater, mode, builder);
        expr->SetText(text);
        return expr;
    }

    // The text of the validated query (or statement); the text must
    // validate again and render the same.
    std::string Rendered(const std::string& text, TMode mode = TMode::Query) {
        // The first expression stays alive through the second round, and both render through the
        // same builder one after the other.
        auto expr = MakeRendering(text, mode);
        std::string rendered;
        try {
            expr->Compile();
            // Renders after Compile, so the text shows the tree as the validater left it, with
            // wildcards expanded and aliases added, and not as it was typed.
            expr->BuildText(nullptr, false, false, false, rendered);
            // The second round sits in the same try block. A query that validates once but whose
            // rendering is refused therefore returns an ERROR text too and cannot pass unnoticed.
            auto again = MakeRendering(rendered, mode);
            again->Compile();
            std::string second;
            again->BuildText(nullptr, false, false, false, second);
            // Validation must add nothing new the second time. If an alias or condition were added
            // on every pass, the two texts would differ here.
            EXPECT_EQ(second, rendered) << text;
        } catch (const EVODException& e) {
            return "ERROR: " + e.ErrorMsg();
        }
        return rendered;
    }

    // Returns the bare message, without the ERROR prefix that Rendered adds, so it can be compared
    // directly with what At builds. Input that compiles gives "no error", which makes a missing
    // exception fail with a readable difference.
    std::string RenderingError(const std::string& text, TMode mode) {
        auto expr = MakeRendering(text, mode);
        try {
            expr->Compile();
        } catch (const EVODException& e) {
            return e.ErrorMsg();
        }
        return "no error";
    }

    // Every expression of a test refers to this one builder, including while the validater puts
    // together an error message.
    TVODExprBuilder builder;
};

// Select items without an alias get one from the column name, so C._Name renders as "C"."_Name" AS
// "_Name". A qualifier is written only where the query gave one. ORDER BY 2 stays a number and
// does not become the column it points to.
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

// The position is where the expression's first token starts, not where its rendered text would
// begin. In the filter, the message shows the parentheses but column 2 points at _Name behind the
// opening one. In the last query the 32 characters up to the end of "WHERE " put _ID at column 33.
TEST_F(BuilderValidTest, ValidaterMessagesShowTheRenderedText) {
    EXPECT_EQ(RenderingError("SELECT X._Name FROM Companies C", TMode::Query),
              At("Expected column name expression but instead found \"X\".\"_Name\"", 1, 8));
    EXPECT_EQ(RenderingError("(_Name + 'x') AND _Active", TMode::Filter),
              At("Expected Boolean expression but instead found (\"_Name\" + 'x')", 1, 2));
    EXPECT_EQ(RenderingError("SELECT _ID FROM Companies WHERE _ID + 1", TMode::Query),
              At("Expected Boolean expression but instead found \"_ID\" + 1", 1, 33));
}

// Every query and statement shape renders, once validated, to a text that
// compiles again and renders identically (Rendered checks the second round).
TEST_F(BuilderValidTest, EveryShapeRoundTrips) {
    // Adjacent string literals without a comma between them join into one query, so a missing
    // comma would silently merge two cases.
    const char* queries[] = {
        // joins, derived tables, set operations
        "SELECT C._Name, S._Town FROM Companies C JOIN Sites S ON S._fkCompanies = C._ID",
        "SELECT C._Name FROM Companies C LEFT OUTER JOIN Sites S ON S._fkCompanies = C._ID AND "
        "(S._Town = 'a' OR S._Town = 'b') RIGHT JOIN Sites T ON T._ID = C._ID",
        "SELECT C._Name, S._Town FROM Companies C, Sites S WHERE S._fkCompanies = C._ID",
        "SELECT D.X FROM (SELECT _ID + 1 AS X FROM Companies WHERE _ID > 1) D WHERE D.X < 5",
        "SELECT _Name FROM Companies UNION SELECT _Town FROM Sites ORDER BY 1",
        "SELECT _ID FROM Companies UNION ALL SELECT _ID FROM Sites EXCEPT SELECT 3 FROM Sites "
        "INTERSECT ALL (SELECT _ID FROM Sites)",
        // predicates
        "SELECT _ID FROM Companies WHERE _ID BETWEEN 1 AND 5 AND _ID NOT BETWEEN 7 AND 9",
        "SELECT _ID FROM Companies WHERE _ID IN (1, 2) AND _ID NOT IN (SELECT _ID FROM Sites)",
        "SELECT _ID FROM Companies WHERE _Name LIKE 'a\\_%' ESCAPE '\\' AND _Name NOT LIKE "
        "'it''s%'",
        "SELECT _ID FROM Companies WHERE _Notes IS NULL OR _Founded IS NOT NULL",
        "SELECT _ID FROM Companies C WHERE EXISTS (SELECT * FROM Sites S WHERE S._fkCompanies = "
        "C._ID)",
        "SELECT _ID FROM Companies WHERE _Notes CONTAINS 'it''s' AND NOT _Active",
        "SELECT _ID FROM Companies WHERE (SELECT 1 FROM Sites) IN (5, 6)",
        // literals, each with a quote inside where it takes one
        "SELECT 'it''s', 12, -3.25, 1.5E3, TRUE FROM Companies",
        "SELECT _ID FROM Companies WHERE _Founded <> DATE '2024-01-01' AND _Name <> 'it''s'",
        "SELECT TIME '10:20:30.5', TIMESTAMP '2024-01-02 03:04:05', INTERVAL '1-2' YEAR TO MONTH, "
        "INTERVAL '3 04:05' DAY TO MINUTE FROM Companies",
        "SELECT X'0aFF', _Logo FROM Companies",
        // CASE, CAST, intervals, operators
        "SELECT CASE _Status WHEN 1 THEN 'a' WHEN 2 THEN 'b''c' ELSE 'd' END, CASE WHEN _ID > 1 "
        "THEN 1 END FROM Companies",
        "SELECT CAST(_Created AS VARCHAR(30) DATE FORMAT 'yyyy-mm-dd' TIME FORMAT 'hh:nn' AM "
        "LITERAL 'a''m' PM LITERAL 'pm'), CAST('1' AS INTEGER) FROM Companies",
        "SELECT (_Created - _Founded) DAY TO SECOND, _Founded + INTERVAL '2' DAY FROM Companies",
        "SELECT _ID FROM Companies WHERE 10 - 2 - 3 = 5 AND _Name || 'a' || 'b' = 'x'",
        "SELECT -_ID, (1 + _ID) * 2, 7 MOD 2, _Name COLLATE ANSI_CI FROM Companies",
        "SELECT _Name FROM Companies ORDER BY _Name COLLATE DEU DESC, _ID",
        "SELECT _ID FROM Companies WHERE _Name COLLATE ANSI = 'a' AND _Website COLLATE DEU > 'b' "
        "ORDER BY _Website COLLATE ANSI_CI",
        "SELECT _Town COLLATE DEU AS T, COUNT(*) FROM Sites GROUP BY _Town COLLATE DEU",
        "SELECT _Name COLLATE ANSI_CI || 'x' AS K FROM Sites ORDER BY K DESC",
        // aggregates, aliases, grouping
        "SELECT AVG(_ID), STDDEV(_Status), _Name FROM Companies GROUP BY _Name",
        "SELECT COUNT(*) AS N, COUNT(DISTINCT _Status), MIN(_Name), MAX(_ID), SUM(_Amount) FROM "
        "Companies",
        "SELECT _Town, COUNT(*) AS N FROM Sites GROUP BY _Town ORDER BY N DESC",
        "SELECT _Town, - COUNT(*) * 2 AS N FROM Sites GROUP BY _Town ORDER BY N",
        "SELECT 1, SELECT MIN(_Name) FROM Companies",
        "SELECT _ID FROM Companies WHERE _ID IN (5, SELECT 6) AND _ID IN (SELECT 7)",
        "SELECT _Town AS \"Town of it\", COUNT(*) FROM Sites GROUP BY _Town HAVING COUNT(*) > "
        "(SELECT COUNT(*) FROM Companies)",
        "SELECT DISTINCT _Town FROM Sites",
        // options
        "SELECT _ID FROM Companies RANGE 3 TO 10",
    };
    // Rendered already compares both rounds; what is left to check here is that neither of them
    // raised an error.
    for (const char* text : queries) {
        const std::string rendered = Rendered(text);
        // Searches the entire text for the word, so no query in the list may contain ERROR itself.
        // The same holds for the statements below.
        EXPECT_EQ(rendered.find("ERROR"), std::string::npos) << text << ": " << rendered;
    }
    // These need the statement mode. The forms cover a column list, no column list, rows taken
    // from a query, and conditions with and without a subquery.
    const char* statements[] = {
        "INSERT INTO Sites (_ID, _Name) VALUES (1, 'it''s')",
        "INSERT INTO Sites VALUES (1, 'a', 'b', 2)",
        "INSERT INTO Sites (_ID, _Town) SELECT _ID, _Name FROM Companies WHERE _ID > 1",
        "UPDATE Sites SET _Town = 'it''s', _ID = _ID + 1 WHERE _ID IN (SELECT _ID FROM Companies)",
        "DELETE FROM Sites WHERE _Town LIKE 'B%' AND _ID BETWEEN 1 AND 2",
    };
    for (const char* text : statements) {
        const std::string rendered = Rendered(text, TMode::Statement);
        EXPECT_EQ(rendered.find("ERROR"), std::string::npos) << text << ": " << rendered;
    }
    // The sort key a COUNT(*) alias names stays the alias.
    EXPECT_NE(Rendered("SELECT _Town, COUNT(*) AS N FROM Sites GROUP BY _Town ORDER BY N")
                  .find("ORDER BY \"N\""),
              std::string::npos);
    // The tested operand of IN gains no ORDER BY.
    EXPECT_EQ(Rendered("SELECT _ID FROM Companies WHERE (SELECT 1 FROM Sites) IN (5, 6)")
                  .find("ORDER BY"),
              std::string::npos);
    // The parenthesis has to stay in front of the qualifier, because DAY TO SECOND belongs to the
    // whole difference and not to _Founded alone.
    EXPECT_NE(Rendered("SELECT (_Created - _Founded) DAY TO SECOND FROM Companies")
                  .find(") DAY TO SECOND"),
              std::string::npos);
    // An aggregate without an alias is given a name made from the function and its column. Since
    // the name is written into the text, the second round finds it there as an ordinary alias.
    EXPECT_EQ(Rendered("SELECT AVG(_ID) FROM Companies"),
              "SELECT ALL AVG(\"_ID\") AS \"AVG of _ID\" FROM \"Companies\"");
}

}  // namespace vodexpr_build_valid_test
}  // namespace validtest
