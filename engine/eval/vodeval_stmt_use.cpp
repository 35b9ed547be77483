// The handler of USE in script and job bodies: the named database becomes
// current for the statements after it. The body's home database is current
// again when the body ends; that step belongs to whoever runs the body.

#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/eval/vodeval_stmtservices_transfer.h"
#include "engine/sql/vodexpr_codes.h"
#include "platform/rtl/textcase.h"

namespace vodstmthandler {

void InstallUseHandler(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(eprUse, 0),
        [e, s](TVODExprToken& statement) -> TVODExprToken* {
            TVODEvaluatorContext& context = *e->Context();
            // A database an earlier USE opened is closed first.
            context.RestoreHomeDatabase();
            const TVODExprToken* name = statement.Item(0);
            if (!name || AnsiSameText(name->Name, CurrentDatabase(*e, statement).GetName()))
                return nullptr;
            auto* opener = dynamic_cast<TVODTransferStatementSession*>(s);
            if (!opener)
                RaiseStatementError(statement, "USE needs a local session");
            context.SetCurrentDatabase(&opener->OpenStatementDatabase(name->Name));
            return nullptr;
        });
}

}  // namespace vodstmthandler
