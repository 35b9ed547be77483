// The administrative statement handlers: installation, the shared
// routines, and the database statements (CREATE, ALTER and RENAME
// DATABASE, SET BACKUPS STORE and SET UPDATES STORE).

#include "engine/eval/vodeval_stmt.h"

#include <memory>

#include "engine/catalog/vodconfig_databases.h"
#include "engine/eval/vodeval_stmt_publish.h"
#include "engine/eval/vodeval_stmt_store.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/eval/vodevalservices.h"
#include "engine/eval/vodprocexec.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_codes.h"

namespace vodstmthandler {

// Connects administrative statements to the session that carries them out, by storing one handler
// per statement in the evaluator's table. When a statement runs, its handler reads names and
// clauses from the items of the statement token and calls the session inside Logged. CREATE and
// ALTER DATABASE use a Begin, fill, End sequence with Cancel on failure, while RENAME and the two
// store settings are single calls. The shared helpers find the current database, evaluate item
// lists and resolve a column's table.
TVODStatementDatabase& CurrentDatabase(TVODLocalExprEvaluator& evaluator,
                                       const TVODExprToken& statement) {
    TVODEvaluatorContext* context = evaluator.Context();
    auto* database =
        context ? dynamic_cast<TVODStatementDatabase*>(context->CurrentDatabase) : nullptr;
    // A missing context, no current database and a database of another class all end here. The
    // dereference below relies on RaiseStatementError not returning.
    if (!database)
        RaiseStatementError(statement, "the statement needs an open database");
    return *database;
}

}  // namespace vodstmthandler

using namespace vodstmthandler;

void EvaluateItems(TVODLocalExprEvaluator& evaluator, TVODExprToken* list) {
    if (!list)
        return;
    // Empty positions in the list are skipped, so a clause that was not written does no harm here.
    for (int32_t i = 0; i < list->ItemCount(); ++i)
        if (TVODExprToken* item = list->Item(i))
            evaluator.Evaluate(item);
}

TVODVirtualTable* ResolveColumnTable(TVODLocalExprEvaluator& evaluator,
                                     const TVODExprToken& column) {
    // This call raises when there is no context, which is why Context() is dereferenced below
    // without a test.
    TVODStatementDatabase& database = CurrentDatabase(evaluator, column);
    // The session services are reached through a second interface of the same object. A database
    // that lacks it is resolved with a null user.
    auto* services = dynamic_cast<TVODEvalDatabaseManager*>(&database);
    const TVODUser* user = services ? services->GetSessionServices().GetCurrentUser() : nullptr;
    // The cast is unchecked, so whoever sets ContextTable must store a TVODVirtualTable or null
    // there.
    auto* contextTable = static_cast<TVODVirtualTable*>(evaluator.Context()->ContextTable);
    // The leading :: selects the overload that takes a catalog, which does the actual lookup.
    return ::ResolveColumnTable(database.GetCatalog(), column, user, true, std::string(),
                                std::string(), contextTable);
}

namespace {

// PATH or IN MEMORY (one is always written), the catalog's encryption,
// DESCRIPTION and ATTRIBUTES, in the order of the statement.
void ApplyDatabaseClauses(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement,
                          TVODDatabaseContainer& database) {
    // Item 0 is the database name, so the clauses start at 1. A missing path item is itself a
    // choice: it means IN MEMORY and clears the path, also for ALTER.
    if (TVODExprToken* path = statement.Item(1)) {
        database.SetInMemory(false);
        database.SetPath(TextOf(evaluator, *path));
    } else {
        database.SetInMemory(true);
        database.SetPath(std::string());
    }
    // From here on a missing item leaves the container's setting as the Begin step supplied it.
    if (TVODExprToken* encrypted = statement.Item(2))
        database.SetEncryptedCatalog(BooleanOf(evaluator, *encrypted));
    if (TVODExprToken* description = statement.Item(3))
        database.SetDescription(TextOf(evaluator, *description));
    if (TVODExprToken* attributes = statement.Item(4))
        database.SetAttributes(TextOf(evaluator, *attributes));
}

// Returns a reference, so the fallback for a missing item is a static string that outlives the
// call. The session then receives an empty name and has to deal with it.
const std::string& NameOf(const TVODExprToken& statement, int32_t item) {
    static const std::string kNone;
    const TVODExprToken* name = statement.Item(item);
    return name ? name->Name : kNone;
}

// The handlers run long after this function returns, so they hold copies of the two pointers. The
// inner lambdas capture by reference instead and must therefore run before Logged returns.
void InstallDatabaseHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estCreate, eokDatabase),
                                  [e, s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::CreateDatabase, [&] {
                                          // Begin stands outside the try block: if it fails there
                                          // is no object yet, and Cancel must not run.
                                          std::unique_ptr<TVODDatabaseContainer> database =
                                              s->BeginCreateDatabase(NameOf(statement, 0));
                                          try {
                                              ApplyDatabaseClauses(*e, statement, *database);
                                              s->EndCreateDatabase(database);
                                          } catch (...) {
                                              s->CancelCreateDatabase(database);
                                              // Rethrown after the cleanup so that the failure
                                              // still reaches Logged and the caller.
                                              throw;
                                          }
                                      });
                                  });
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estAlter, eokDatabase),
                                  [e, s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::AlterDatabase, [&] {
                                          TVODDatabaseContainer* database =
                                              s->BeginAlterDatabase(NameOf(statement, 0));
                                          // Declared outside the try block so that Cancel can
                                          // receive it; it is still null if NewAlteredDatabase
                                          // throws.
                                          std::unique_ptr<TVODDatabaseContainer> altered;
                                          try {
                                              altered = s->NewAlteredDatabase(*database);
                                              // The clauses go into the new container, not the
                                              // existing database, so a clause that fails halfway
                                              // has not changed the existing one. EndAlterDatabase
                                              // then gets both.
                                              ApplyDatabaseClauses(*e, statement, *altered);
                                              s->EndAlterDatabase(*database, altered);
                                          } catch (...) {
                                              s->CancelAlterDatabase(database, altered);
                                              throw;
                                          }
                                      });
                                  });
    // Both names come straight from the token and no expression is evaluated, so this handler,
    // like the two store handlers below, needs only the session.
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estRename, eokDatabase),
        [s](TVODExprToken& statement) {
            return Logged(*s, vodstmtop::RenameDatabase,
                          [&] { s->RenameDatabase(NameOf(statement, 0), NameOf(statement, 1)); });
        });
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estSetBackupsStore, 0),
                                  [s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::SetBackupsStore, [&] {
                                          s->SetBackupsStore(NameOf(statement, 0));
                                      });
                                  });
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estSetUpdatesStore, 0),
                                  [s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::SetUpdatesStore, [&] {
                                          s->SetUpdatesStore(NameOf(statement, 0));
                                      });
                                  });
}

}  // namespace

void InstallStatementHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    InstallDatabaseHandlers(evaluator, session);
    InstallTableHandlers(evaluator, session);
    InstallIndexHandlers(evaluator, session);
    InstallModuleHandlers(evaluator, session);
    InstallStoreHandlers(evaluator, session);
    InstallPublishHandlers(evaluator, session);
    InstallAlterHandlers(evaluator, session);
    InstallViewHandlers(evaluator, session);
    InstallUserHandlers(evaluator, session);
    InstallRoutineHandlers(evaluator, session);
    InstallTriggerHandlers(evaluator, session);
    // The procedural handlers are the one group installed without the session; they get the
    // evaluator alone.
    vodproc::InstallProceduralHandlers(evaluator);
    InstallCompareHandler(evaluator, session);
    InstallTransferHandlers(evaluator, session);
    InstallUseHandler(evaluator, session);
}
