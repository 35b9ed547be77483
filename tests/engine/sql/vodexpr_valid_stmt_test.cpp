// Statement checks of the validater: INSERT, UPDATE and DELETE binding and
// counts, constant arguments of definition and administration statements,
// user error codes, and the release pass.

#include <gtest/gtest.h>

#include "engine/sql/vodexpr_build.h"
#include "sqlvalid_fixture.h"

namespace validtest {
namespace vodexpr_valid_stmt_test {

// Fixture for whole statements: each helper builds its expression in TMode::Statement and reduces
// the outcome to a string, so accepted and refused statements can be checked with the same kind of
// comparison.
class StatementCheckTest : public ValidaterTest {
protected:
    std::unique_ptr<TFakeCatalogExpr> Statement(const std::string& text) {
        return Make(text, TMode::Statement);
    }

    // Returns the error message, or "no error" when compilation succeeds. The column is copied to
    // lastColumn only on failure, so after a success lastColumn still holds the value of an
    // earlier call. Exceptions of other types are not caught and fail the test.
    std::string StatementError(const std::string& text) {
        auto expr = Statement(text);
        try {
            expr->Compile();
        } catch (const EVODException& e) {
            lastColumn = e.Column();
            return e.ErrorMsg();
        }
        return "no error";
    }

    // The statement's text as the builder renders the validated tree.
    std::string Validated(const std::string& text) {
        auto expr = Statement(text);
        try {
            expr->Compile();
        } catch (const EVODException& e) {
            return "ERROR: " + e.ErrorMsg();
        }
        // The expected strings begin with a space because the rendered statement text does; the
        // comparison is exact.
        std::string rendered;
        BuildTokenText(builder, expr->Tree(), false, false, false, rendered);
        return rendered;
    }

    TVODExprBuilder builder;
};

// Tail shared by the count errors; the text in front of it quotes the row or query that was
// refused.
const std::string kCountMsg = "the number of INSERT values does not match the number of columns";

// Count errors point at the first value, not at the bracket: in the first case the bracket is at
// column 26 and the value 1 at column 27.
TEST_F(StatementCheckTest, InsertCountsAndTypes) {
    // Without a column list the row must fill every column of Sites.
    EXPECT_EQ(StatementError("INSERT INTO Sites VALUES (1, 'a')"),
              At("Invalid expression (1, 'a') found, " + kCountMsg, 1, 27));
    // Four values, one for each column of Sites, so the count matches and the types fit.
    EXPECT_EQ(StatementError("INSERT INTO Sites VALUES (1, 'a', 'b', 2)"), "no error");
    EXPECT_EQ(StatementError("INSERT INTO Sites (_ID, _Name) SELECT _ID, _Name FROM Companies"),
              "no error");
    // Two columns are named but the query yields one. The position is that of the first select
    // item, _ID at column 39, while SELECT itself starts at column 32.
    EXPECT_EQ(StatementError("INSERT INTO Sites (_ID, _Name) SELECT _ID FROM Companies"),
              At("Invalid expression (SELECT ...) found, " + kCountMsg, 1, 39));
    // Only the end of the message is compared, so this case does not depend on how the list of
    // accepted types is worded.
    EXPECT_NE(StatementError("INSERT INTO Sites (_ID) VALUES ('x')").find("but instead found 'x'"),
              std::string::npos);
    EXPECT_EQ(StatementError("INSERT INTO Nowhere (_ID) VALUES (1)"),
              At("The table Nowhere does not exist", 1, 13));
    EXPECT_EQ(StatementError("INSERT INTO Sites (_Nope) VALUES (1)"),
              At("The column _Nope does not exist", 1, 20));
}

TEST_F(StatementCheckTest, UpdateAndDeleteConditionsArePreparedLikeWhere) {
    // The NOT is pushed down into the condition: NOT (a OR b) becomes an AND of the opposite
    // comparisons, so = turns into <> and > into <=. The = signs of the SET list are assignments
    // and stay as they are.
    EXPECT_EQ(Validated("UPDATE Sites SET _Town = 'Bonn', _ID = _ID + 1 WHERE NOT (_Name = 'a' "
                        "OR _ID > 5)"),
              " UPDATE \"Sites\" SET \"_Town\" = 'Bonn', \"_ID\" = \"_ID\" + 1 "
              "WHERE (\"_Name\" <> 'a' AND \"_ID\" <= 5)");
    EXPECT_EQ(Validated("DELETE FROM Sites WHERE _Town = ?"),
              " DELETE FROM \"Sites\" WHERE \"_Town\" = ?");
    // The accepted types start with NULL because a column is being assigned; constant arguments
    // such as MESSAGE in the next test leave NULL out.
    EXPECT_EQ(StatementError("UPDATE Sites SET _Town = 5"),
              At("Expected NULL, Char, GUID, or VarChar expression but instead found 5", 1, 26));
    // An integer expression is no condition: _ID + 1 is refused as a whole and reported at its
    // first operand.
    EXPECT_EQ(StatementError("DELETE FROM Sites WHERE _ID + 1"),
              At("Expected Boolean expression but instead found _ID + 1", 1, 25));
}

TEST_F(StatementCheckTest, ConstantArgumentsAndErrorCodes) {
    // 9999 and 10000 sit on either side of the limit, so a shift by one in the comparison makes
    // one of these two cases fail.
    EXPECT_EQ(StatementError("CREATE TABLE T (A INTEGER NOT NULL ERROR CODE 9999 MESSAGE 'x')"),
              At("Invalid expression 9999 found, an invalid error code was specified, the error "
                 "code must be greater than or equal to 10000",
                 1, 47));
    EXPECT_EQ(StatementError("CREATE TABLE T (A INTEGER NOT NULL ERROR CODE 10000 MESSAGE 'x')"),
              "no error");
    EXPECT_EQ(StatementError("CREATE TABLE T (A INTEGER NOT NULL ERROR CODE 10000 MESSAGE 5)"),
              At("Expected Char, GUID, or VarChar expression but instead found 5", 1, 61));
    // An empty transfer character means the default (no quoting for QUOTE).
    EXPECT_EQ(StatementError("IMPORT TABLE Sites FROM F IN STORE S DELIMITER CHAR '' QUOTE CHAR "
                             "'' DECIMAL CHAR ''"),
              "no error");
    EXPECT_EQ(StatementError("IMPORT TABLE Sites FROM F IN STORE S QUOTE CHAR 5"),
              At("Expected Char, GUID, or VarChar expression but instead found 5", 1, 49));
    // A negative constant passes the check for an integer argument; the next case shows that a
    // string does not.
    EXPECT_EQ(StatementError("IMPORT TABLE Sites FROM F IN STORE S MAX ROWS -1"), "no error");
    EXPECT_EQ(StatementError("IMPORT TABLE Sites FROM F IN STORE S MAX ROWS 'x'"),
              At("Expected SmallInt, Integer, or BigInt expression but instead found 'x'", 1, 47));
    // Definitions of routines check their bodies.
    EXPECT_EQ(
        StatementError("CREATE PROCEDURE P (IN x INTEGER) BEGIN SET x = 1; END"),
        At("Invalid expression x found, a value cannot be assigned to an INPUT parameter", 1, 45));
    // The query inside a view definition is bound against its tables when the view is checked, so
    // an unknown column is found here already.
    EXPECT_EQ(StatementError("CREATE VIEW V AS SELECT _Nope FROM Sites"),
              At("The column _Nope does not exist", 1, 25));
    // Unlike the transfer characters above, the termination character has no default to fall back
    // on, so an empty string is an error.
    EXPECT_EQ(StatementError("COMPARE DATABASE A TO B STATEMENT TERM CHAR ''"),
              At("Invalid expression '' found, the statement termination character cannot be "
                 "empty",
                 1, 45));
    EXPECT_EQ(StatementError("COMPARE DATABASE A TO B STATEMENT TERM CHAR '!'"), "no error");
    // Statements without checks pass unchecked.
    EXPECT_EQ(StatementError("DROP TABLE Nowhere"), "no error");
}

TEST_F(StatementCheckTest, ReleasePassClosesTheTargetDatabase) {
    for (const char* text : {"INSERT INTO Sites (_ID) VALUES (1)", "UPDATE Sites SET _ID = 1",
                             "DELETE FROM Sites WHERE _ID = 1"}) {
        SCOPED_TRACE(text);
        auto expr = Statement(text);
        expr->Compile();
        // A successful compile opens once and leaves it open; closing is left to the release pass
        // below.
        EXPECT_EQ(expr->OpenCount, 1);
        EXPECT_EQ(expr->CloseCount, 0);
        // BeginValidate has to come first: it hands over the expression that ReleaseReferences,
        // which takes no argument, then works on.
        validater.BeginValidate(*expr);
        validater.ReleaseReferences();
        EXPECT_EQ(expr->CloseCount, 1);
    }
    // A failed check releases what it opened.
    auto failed = Statement("UPDATE Sites SET _Town = 5");
    EXPECT_THROW(failed->Compile(), EVODException);
    // The two counts are compared with each other, so the check holds however many opens came
    // before the type error.
    EXPECT_EQ(failed->CloseCount, failed->OpenCount);
}

// Sizes written in SQL beyond 32 bits are refused with the type's own
// reason, never with an exception from below.
TEST_F(StatementCheckTest, OversizedDeclarationsAreRefused) {
    const std::string length = "an invalid length was specified";
    // Column is where the oversized number itself starts: 27 after VARCHAR( and 24 after CHAR(,
    // which is three letters shorter. 3000000000 would still fit an unsigned 32-bit value but is
    // above the signed maximum of 2147483647.
    const struct {
        const char* Text;
        std::string Reason;
        int32_t Column;
    } cases[] = {
        {"CREATE TABLE T (A VARCHAR(99999999999))", length, 27},
        {"CREATE TABLE T (A CHAR(99999999999))", length, 24},
        {"CREATE TABLE T (A VARBYTE(3000000000))", length, 27},
        {"CREATE TABLE T (A DECIMAL(10, 99999999999))", "an invalid scale was specified", 31},
        {"CREATE TABLE T (A INTEGER NOT NULL ERROR CODE 99999999999 MESSAGE 'x')",
         "an invalid error code was specified, the error code must be greater than or equal to "
         "10000",
         47},
    };
    for (const auto& c : cases) {
        // This call must precede the check of lastColumn, which it sets.
        const std::string error = StatementError(c.Text);
        EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Text << ": " << error;
        EXPECT_EQ(lastColumn, c.Column) << c.Text;
    }
    // A CAST inside an expression refuses the same length for the same reason as a column
    // definition.
    EXPECT_NE(Error("CAST(_Name AS VARCHAR(99999999999))").find(length), std::string::npos);
    // One hundred million fits in 32 bits and is accepted, so large lengths are not refused as
    // such.
    EXPECT_EQ(StatementError("CREATE TABLE T (A VARCHAR(100000000))"), "no error");
}

// A query kept from another statement's tree points at nothing of it: the
// statement is freed and the kept query still validates.
TEST_F(StatementCheckTest, KeptQueryOutlivesItsSourceStatement) {
    auto view = Statement("CREATE VIEW v AS SELECT _ID FROM Companies WHERE _ID > 1");
    view->Compile();
    // The first predicate picks the query token; the second accepts every token, so it rules
    // nothing out of the search.
    const TVODExprToken* query = FindExprToken(
        view->Tree(), [](const TVODExprToken& t) { return t.Kind == etkQuery; },
        [](const TVODExprToken&) { return true; });
    ASSERT_NE(query, nullptr);
    auto kept = Make("", TMode::Query);
    kept->SetTree(const_cast<TVODExprToken*>(query));
    // From here on query may dangle, so the remaining checks go through kept->Tree() only.
    view.reset();
    ASSERT_NE(kept->Tree(), nullptr);
    // The query was nested in the CREATE VIEW statement; a parent link left in place would lead
    // into the freed tree.
    EXPECT_EQ(kept->Tree()->Parent, nullptr);
    kept->Validate();
    EXPECT_EQ(kept->Tree()->Kind, etkQuery);
}

}  // namespace vodexpr_valid_stmt_test
}  // namespace validtest
