// The handler of COMPARE DATABASE db TO other [STATEMENT TERM CHAR text]:
// the session compares the two databases' objects; the first character of
// the text ends the statements of each alteration, "!" when none is given.

#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/sql/vodexpr_codes.h"

namespace {

// The code under which a failed comparison is logged.
constexpr int32_t kCompareDatabase = 36;
constexpr char kDefaultSeparator = '!';

}  // namespace

namespace vodstmthandler {

void InstallCompareHandler(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estCompare, 0), [e, s](TVODExprToken& statement) {
            return Logged(*s, kCompareDatabase, [&] {
                char separator = kDefaultSeparator;
                if (TVODExprToken* term = statement.Item(2)) {
                    const std::string text = TextOf(*e, *term);
                    if (!text.empty())
                        separator = text[0];
                }
                s->CompareDatabase(statement.Item(0)->Name, statement.Item(1)->Name, separator);
            });
        });
}

}  // namespace vodstmthandler
