// Routine checks of the validater: parameters and declarations without
// duplicates, assignment targets, CALL and FETCH counts, trigger rows.

#include <gtest/gtest.h>

#include <functional>

#include "sqlvalid_fixture.h"

namespace validtest {
namespace vodexpr_valid_proc_test {

// A routine over the fake catalog, parsed by one definition entry. OLDROW
// and NEWROW qualify the trigger's row columns; procedure P2 has two
// Integer parameters.
class TRoutineExpr : public TFakeCatalogExpr {
public:
    using TEntry = std::function<PVODExprToken(TVODExprParser&)>;

    // Parsing is deferred: the entry is kept and runs when Compile calls Parse. The parser is held
    // by reference and must outlive this object.
    TRoutineExpr(TVODExprParser& parser, TVODExprValidater& validater, TEntry entry)
        : TFakeCatalogExpr(parser, validater, TMode::Query),
          parser_(parser),
          entry_(std::move(entry)) {}

    // BeginParse comes first because it points the shared parser at this expression's text; the
    // entry would otherwise read whatever the parser held before.
    PVODExprToken Parse() override {
        parser_.BeginParse(*this);
        return entry_(parser_);
    }

    // Binds a column qualified by OLDROW or NEWROW to the matching row token of the enclosing
    // trigger. That reference is how the validater can tell which row an assignment writes to.
    void ResolveRowIdentifier(TVODExprToken& column) override {
        const bool oldRow = TextEqualCI(column.SchemaName, "OLDROW");
        if (!oldRow && !TextEqualCI(column.SchemaName, "NEWROW")) {
            // Any other qualifier is no row of the trigger; the token keeps its kind and gets no
            // reference or type.
            column.Code = 0;
            return;
        }
        // The column may sit deep inside statements and conditions, so the search climbs the
        // parents up to the trigger's root, or ends at null when there is none.
        const TVODExprToken* root = column.Parent;
        while (root && root->Kind != etkTriggerName)
            root = root->Parent;
        // The root's second child holds the two rows, the old one at index 0 and the new one at
        // index 1.
        TVODExprToken* rows = root ? root->Item(1) : nullptr;
        column.Kind = etkTriggerColumn;
        column.Reference = rows ? rows->Item(oldRow ? 0 : 1) : nullptr;
        // The column name is not looked up: every row column counts as an Integer, which is enough
        // for tests about who may write to which row.
        column.SetDataType(kDataTypeInteger);
    }

    // Describes one parameter of P2 by index and hands the caller a fresh token that it owns. Null
    // means there is no such parameter, which is how a third argument at index 2 becomes a count
    // error. P is unknown here as well, so a recursive call has to be checked against the
    // definition being compiled.
    PVODExprToken GetProcedureParam(const std::string& name, int32_t index) override {
        if (!TextEqualCI(name, "P2") || index > 1)
            return nullptr;
        auto param = std::make_unique<TVODExprToken>(etkRoutineParam, eprmIn);
        param->SetDataType(kDataTypeInteger);
        return param;
    }

    // Procedure names are settled here and everything else goes to the fake catalog. The routine
    // under test is called P, which this would reject, so the self-call test also proves that its
    // name is recognised before the catalog is asked.
    void ResolveName(TVODExprToken& token, uint8_t kind) override {
        if (kind == etkProcedureCall) {
            if (!TextEqualCI(token.Name, "P2"))
                RaiseError("The procedure " + token.Name + " does not exist", token.Line,
                           token.Column);
            return;
        }
        TFakeCatalogExpr::ResolveName(token, kind);
    }

private:
    TVODExprParser& parser_;
    TEntry entry_;
};

constexpr uint32_t kProcedureFlags = ectxResultCursors | ectxNothingAfterEnd;
// The trigger text built below goes straight from its name to BEGIN, without a parameter list, and
// its statements name columns through a row qualifier.
constexpr uint32_t kTriggerFlags =
    ectxNoParamList | ectxSchemaQualifier | ectxColumnQualifier | ectxNothingAfterEnd;

class RoutineCheckTest : public ValidaterTest {
protected:
    // Compiles the text as a routine through the given entry and returns the error message,
    // position included, or "no error". Each call makes a new expression but reuses the fixture's
    // parser and validater, so a failed compile must leave nothing behind that affects the next
    // one. Exceptions of other types are not caught and fail the test.
    std::string Check(TRoutineExpr::TEntry entry, const std::string& text) {
        TRoutineExpr expr(parser, validater, std::move(entry));
        expr.SetText(text);
        try {
            expr.Compile();
        } catch (const EVODException& e) {
            return e.ErrorMsg();
        }
        return "no error";
    }
    std::string Procedure(const std::string& body, const std::string& params = "") {
        return Check([](TVODExprParser& p) { return p.ParseProcedureDefinition(kProcedureFlags); },
                     "PROCEDURE P (" + params + ")\nBEGIN\n" + body + "\nEND");
    }
    // The action is the number of a trigger action written as text, because the trigger source
    // itself does not state when it fires.
    std::string Trigger(const std::string& action, const std::string& body) {
        return Check(
            [action](TVODExprParser& p) {
                PVODExprToken root = p.ParseTriggerDefinition(kTriggerFlags);
                // Set after parsing but before validation, since the entry runs inside Parse; the
                // validater then finds the action on the root. A text that is not a number would
                // make stoi throw.
                root->Code = static_cast<uint8_t>(std::stoi(action));
                return root;
            },
            "TRIGGER T\nBEGIN\n" + body + "\nEND");
    }
};

TEST_F(RoutineCheckTest, DuplicateDeclarations) {
    EXPECT_EQ(Procedure("DECLARE a INTEGER;\nDECLARE A VARCHAR(10);"),
              At("Invalid expression A found, duplicate variable declaration A found", 4, 9));
    // An inner block opens its own scope, so it may reuse the outer name.
    EXPECT_EQ(Procedure("DECLARE a INTEGER;\nBEGIN\nDECLARE a INTEGER;\nEND;"), "no error");
    // Parameters and the variables of the outermost block share one scope, unlike the nested block
    // above.
    EXPECT_EQ(Procedure("DECLARE x INTEGER;", "IN x INTEGER"),
              At("Invalid expression x found, duplicate variable declaration x found", 3, 9));
    EXPECT_EQ(Procedure("", "IN x INTEGER, OUT X INTEGER"),
              At("Invalid expression X found, duplicate variable declaration X found", 1, 32));
    EXPECT_EQ(Procedure("DECLARE c CURSOR FOR s;\nDECLARE c CURSOR FOR t;"),
              At("Invalid expression c found, duplicate cursor declaration c found", 4, 9));
    // Naming s in the cursor already declares it as a statement, so the explicit declaration that
    // follows is the duplicate.
    EXPECT_EQ(Procedure("DECLARE c CURSOR FOR s;\nDECLARE s STATEMENT;"),
              At("Invalid expression s found, duplicate statement declaration s found", 4, 9));
    // One result cursor per procedure, also across blocks.
    EXPECT_EQ(Procedure("DECLARE c CURSOR WITH RETURN FOR s;\nBEGIN\n"
                        "DECLARE d CURSOR WITH RETURN FOR t;\nEND;"),
              At("Invalid expression d found, duplicate result cursor declaration d found", 5, 9));
    EXPECT_EQ(Procedure("DECLARE a INTEGER ARRAY ['x'];"),
              At("Expected SmallInt, Integer, or BigInt expression but instead found 'x'", 3, 26));
}

TEST_F(RoutineCheckTest, AssignmentTargets) {
    EXPECT_EQ(
        Procedure("SET x = 1;", "IN x INTEGER"),
        At("Invalid expression x found, a value cannot be assigned to an INPUT parameter", 3, 5));
    EXPECT_EQ(Procedure("SET x = 1;", "OUT x INTEGER"), "no error");
    EXPECT_NE(Procedure("DECLARE a INTEGER;\nSET a = 'x';").find("but instead found 'x'"),
              std::string::npos);
    // Arrays are compared by declared size: b holds 2 elements and fits a, which also holds 2. In
    // the next check c may hold 3, one more than a can take, so it is refused at the source, not
    // the target.
    EXPECT_EQ(Procedure("DECLARE a, b INTEGER ARRAY [2];\nDECLARE c INTEGER ARRAY [3];\n"
                        "SET a = b;"),
              "no error");
    EXPECT_EQ(Procedure("DECLARE a INTEGER ARRAY [2];\nDECLARE c INTEGER ARRAY [3];\n"
                        "SET a = c;"),
              At("Invalid expression c found, maximum array cardinality exceeded", 5, 9));
    EXPECT_EQ(Procedure("DECLARE a INTEGER ARRAY [2];\nDECLARE i INTEGER;\nSET i = a;"),
              At("Invalid expression a found, invalid array assignment", 5, 9));
}

// Whether a row may be written depends on the action as well as the row. NEWROW can be changed
// before an update but not after it, when the row is already stored; OLDROW can be changed in the
// two load-update actions and stays read-only in an ordinary update.
TEST_F(RoutineCheckTest, TriggerRowsByAction) {
    // Both statements assign an Integer to an Integer column, so a type error cannot hide the
    // result and the row alone makes the difference.
    const std::string setNew = "SET NEWROW._ID = 1;";
    const std::string setOld = "SET OLDROW._ID = 1;";
    const std::string refused = "a value cannot be assigned to this column reference";
    EXPECT_NE(Trigger(std::to_string(etaAfterUpdate), setNew).find(refused), std::string::npos);
    EXPECT_EQ(Trigger(std::to_string(etaBeforeUpdate), setNew), "no error");
    EXPECT_NE(Trigger(std::to_string(etaBeforeUpdate), setOld).find(refused), std::string::npos);
    EXPECT_EQ(Trigger(std::to_string(etaBeforeLoadUpdate), setOld), "no error");
    EXPECT_EQ(Trigger(std::to_string(etaErrorLoadUpdate), setOld), "no error");
}

TEST_F(RoutineCheckTest, CallsAndFetches) {
    // A procedure calling itself is checked against its own parameters.
    EXPECT_EQ(Procedure("CALL P(1);", "IN a INTEGER"), "no error");
    // The first argument without a parameter is reported, here the 2 at column 11.
    EXPECT_EQ(Procedure("CALL P(1, 2);", "IN a INTEGER"),
              At("Invalid expression 2 found, invalid number of parameters specified", 3, 11));
    EXPECT_EQ(Procedure("CALL P2(1, 2);"), "no error");
    EXPECT_EQ(Procedure("CALL P2(1, 2, 3);"),
              At("Invalid expression 3 found, invalid number of parameters specified", 3, 15));
    EXPECT_EQ(Procedure("CALL Nope(1);"), At("The procedure Nope does not exist", 3, 6));

    const std::string cursor = "DECLARE c CURSOR FOR s;\nDECLARE x, y INTEGER;\n";
    EXPECT_EQ(Procedure(cursor + "FETCH NEXT FROM c INTO x, y;"), "no error");
    // The list names two columns for one target, and 'b' is the first column left without a
    // variable. The FETCH before it has no list, so there is no count to compare its two targets
    // with.
    EXPECT_EQ(Procedure(cursor + "FETCH FROM c ('a', 'b') INTO x;"),
              At("Invalid expression 'b' found, the number of FETCH target variables does not "
                 "match the number of columns",
                 5, 20));
    // The THEN branch is valid, so this error can come only from the ELSE branch and shows that
    // both are checked.
    EXPECT_NE(Procedure(cursor + "IF x THEN SET y = 1; ELSE SET y = 'z'; END IF;")
                  .find("but instead found 'z'"),
              std::string::npos);
    EXPECT_EQ(Procedure(cursor + "WHILE 'z' DO SET y = 1; END WHILE;"),
              At("Expected Boolean, SmallInt, Integer, or BigInt expression but instead found 'z'",
                 5, 7));
}

TEST_F(RoutineCheckTest, FunctionResultTakesTheReturnedValue) {
    auto function = [](TVODExprParser& p) {
        return p.ParseFunctionDefinition(ectxNothingAfterEnd);
    };
    EXPECT_EQ(Check(function, "FUNCTION F (IN a INTEGER) RETURNS INTEGER BEGIN RETURN a + 1; END"),
              "no error");
    // The returned value is checked like an assignment to a variable of the RETURNS type. This
    // function also leaves out its parameter list, which is allowed.
    EXPECT_NE(Check(function, "FUNCTION F RETURNS INTEGER BEGIN RETURN 'x'; END")
                  .find("but instead found 'x'"),
              std::string::npos);
    // An external routine has no body to check.
    EXPECT_EQ(Check(function, "FUNCTION F (IN a INTEGER) RETURNS INTEGER EXTERNAL NAME M"),
              "no error");
}

// Control statements and blocks nest up to the parser's limit, which
// counts every open level: the routine's BEGIN, each statement (the
// innermost ABORT too) and each operand of a condition. The first token
// that opens one level more is refused at its position, and 20,000 levels
// cost no more than that.
TEST_F(RoutineCheckTest, DeepNestingIsRefusedAtTheFirstLevelPastTheLimit) {
    // ConditionColumn is where the first operand of the opening condition stands, such as 4 in "IF
    // 1 = 1 THEN". REPEAT has 0 because its condition follows the body, so its nested statements
    // reach the limit first.
    const struct {
        const char* Open;
        const char* Close;
        int32_t ConditionColumn;  // 0: no condition before the body
    } kinds[] = {
        {"IF 1 = 1 THEN", "END IF;", 4},           {"LOOP", "END LOOP;", 0},
        {"WHILE 1 = 1 DO", "END WHILE;", 7},       {"REPEAT", "UNTIL 1 = 1 END REPEAT;", 0},
        {"CASE WHEN 1 = 1 THEN", "END CASE;", 11}, {"BEGIN", "END;", 0},
    };
    // Puts every opener, the ABORT and every closer on a line of its own, so a nesting level can
    // be read off the line number.
    auto nested = [](const char* open, const char* close, int levels) {
        std::string body;
        for (int i = 0; i < levels; ++i)
            body += std::string(open) + "\n";
        body += "ABORT;\n";
        for (int i = 0; i < levels; ++i)
            body += std::string(close) + "\n";
        return body;
    };
    const int limit = TVODExprParser::kMaxNesting;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Open);
        // The routine's BEGIN is level 1, the limit - 2 statements take levels 2 to limit - 1, and
        // ABORT, or an operand of the innermost condition, takes the last level allowed.
        EXPECT_EQ(Procedure(nested(kind.Open, kind.Close, limit - 2)), "no error");
        // Statement n stands on line 2 + n at level n + 1.
        const int32_t line = kind.ConditionColumn ? 2 + limit - 1 : 2 + limit;
        const int32_t column = kind.ConditionColumn ? kind.ConditionColumn : 1;
        // Both depths must fail at the same place, which shows that parsing stops at the first
        // excess level and does not descend further.
        for (int levels : {limit - 1, 20000}) {
            const std::string error = Procedure(nested(kind.Open, kind.Close, levels));
            // The message is searched, not compared whole, because the token it quotes differs by
            // kind; the printout is cut to 200 characters as a safeguard against long quoted text.
            EXPECT_NE(error.find("the expression is nested too deeply"), std::string::npos)
                << error.substr(0, 200);
            EXPECT_NE(error.find("at line " + IntToText(line) + " and column " + IntToText(column)),
                      std::string::npos)
                << error.substr(0, 200);
        }
    }
}

}  // namespace vodexpr_valid_proc_test
}  // namespace validtest
