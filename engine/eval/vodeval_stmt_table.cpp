// The table statement handlers: CREATE TABLE and CREATE TEMPORARY TABLE in
// element form (columns, column and table constraints with their default
// names and backing indexes, foreign-key references, table clauses), DROP
// TABLE and EMPTY TABLE.

#include <memory>
#include <vector>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_publish.h"
#include "engine/eval/vodeval_stmt_tabledef.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_codes.h"
#include "platform/rtl/textcase.h"

using namespace vodstmthandler;

namespace {

// Items of a CREATE TABLE statement.
constexpr int32_t kTableName = 0;
// DefineTable tests this item first, and when it is present the element list and the table clauses
// are not read at all.
constexpr int32_t kAsQuery = 1;
constexpr int32_t kFromUpdates = 2;
constexpr int32_t kElements = 3;

// The columns and primary key of a query's result; the work indexes a
// result set would carry are not the stored table's.
void DefineTableFromQuery(TVODStatementDatabase& database, const TVODExprToken& query,
                          TVODBaseTable& table) {
    DefineResultTable(database.GetCatalog(), query, table, false, true);
    // The walk goes from the last index to the first because a removal shifts the later ones down.
    // With temporary indexes at 1 and 2, removing 2 leaves 1 where it was; going upwards, the old
    // 2 would slip into place 1 and be skipped.
    for (int32_t i = table.Indexes().Count() - 1; i >= 0; --i)
        if (table.Indexes().GetIndex(i)->IsTemporaryIndex())
            table.Indexes().RemoveObject(*table.Indexes().GetIndex(i)).reset();
    // The key is settled only after the temporary indexes are gone, so that validation sees the
    // definition in its final state.
    table.EnsurePrimaryKey();
    table.Validate();
}

// FROM UPDATES name IN STORE store: rows describing every record of the
// update file; the table stays defined whatever happens here.
void FillTableFromUpdates(TVODStatementDatabase& database, const TVODExprToken& fromUpdates,
                          const std::string& tableName) {
    // A database that does not take part in publishing leaves the new table empty, without raising
    // an error.
    auto* publishing = dynamic_cast<TVODPublishStatementDatabase*>(&database);
    if (!publishing)
        return;
    publishing->LoadTableFromUpdates(ItemName(fromUpdates, 0), ItemName(fromUpdates, 1), {},
                                     tableName);
}

// WITH DATA: the query's rows go into the new table, which stays defined
// whatever happens here.
void FillTableFromQuery(TVODStatementDatabase& database, const TVODExprToken& asQuery,
                        const std::string& tableName) {
    // Item 1 only has to be present. Without it the statement takes the query's columns and leaves
    // the table empty.
    if (!asQuery.Item(1))
        return;
    // The parsed query is turned back into SQL text and run as one INSERT. No column list is
    // written, so the query's values meet the table's columns by position.
    TVODExprBuilder builder;
    builder.BuildQuery(*asQuery.Item(0), true);
    database.ExecuteSQL("INSERT INTO " + ConfigSQLName(tableName) + " " + builder.Text());
}

// Fills the table object between the Begin and End calls of CreateTable. The sources exclude each
// other and are tried in order: a query, an update file, then written elements. Errors are left to
// the caller, which cancels the creation.
void DefineTable(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                 TVODStatementDatabase& database, TVODExprToken& statement, TVODBaseTable& table) {
    if (TVODExprToken* asQuery = statement.Item(kAsQuery)) {
        DefineTableFromQuery(database, *asQuery->Item(0), table);
        return;
    }
    // Only the presence of the item matters here, as the layout is the same for any update file.
    // FillTableFromUpdates reads the names in it once the table exists.
    if (statement.Item(kFromUpdates)) {
        database.GetCatalog().DefinePublishedUpdatesTable(table);
        table.Validate();
        return;
    }
    // The row ID column is added before any element, so the written columns come after it.
    // Elements are then taken in written order, and a key constraint looks its columns up by name,
    // so it can use only columns already added.
    TTableBuilder builder(evaluator, session, database, table);
    table.AddRowIDColumn();
    builder.ApplyTableClauses(statement);
    if (TVODExprToken* elements = statement.Item(kElements))
        for (int32_t i = 0; i < elements->ItemCount(); ++i)
            if (TVODExprToken* element = elements->Item(i))
                builder.AddElement(*element);
    // Compiling checks the column and constraint expressions.
    table.Compile();
    // The compiled state served the check alone and is undone before the definition changes again.
    // EnsurePrimaryKey has to follow the elements, since only then is it known whether the
    // statement declared a key of its own.
    table.Uncompile();
    table.EnsurePrimaryKey();
    table.Validate();
}

// Begins the table, lets DefineTable fill it, then ends or cancels it. Rows are loaded after the
// try block, so an error in loading reaches the caller without cancelling a table that has already
// been completed.
TVODExprToken* CreateTable(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                           TVODExprToken& statement) {
    // The body captures the parameters by reference, so it has to run before Logged returns.
    return Logged(session, vodstmtop::CreateTable, [&] {
        TVODStatementDatabase& database = CurrentDatabase(evaluator, statement);
        const TVODExprToken* name = statement.Item(kTableName);
        // SubCode 1 on the name token marks the temporary form. A statement without a name token
        // counts as not temporary and passes an empty name on.
        const bool temporary = name && name->SubCode == 1;
        const std::string tableName = name ? name->Name : std::string();
        if (temporary) {
            TVODBaseTable* table = database.BeginCreateTemporaryTable(tableName, true);
            // EndCreateTemporaryTable stands inside the try, so an error while completing the
            // table cancels it just as an error in its definition does. The error is then passed
            // on unchanged.
            try {
                DefineTable(evaluator, session, database, statement, *table);
                database.EndCreateTemporaryTable(table);
            } catch (...) {
                database.CancelCreateTemporaryTable(table);
                throw;
            }
            if (const TVODExprToken* fromUpdates = statement.Item(kFromUpdates))
                FillTableFromUpdates(database, *fromUpdates, tableName);
            return;
        }
        TVODBaseTable* table = database.BeginCreateTable(tableName);
        try {
            DefineTable(evaluator, session, database, statement, *table);
            database.EndCreateTable(table);
        } catch (...) {
            database.CancelCreateTable(table);
            throw;
        }
        // Loading works by name rather than through the table pointer, and only after
        // EndCreateTable has taken the definition.
        if (const TVODExprToken* asQuery = statement.Item(kAsQuery))
            FillTableFromQuery(database, *asQuery, tableName);
        if (const TVODExprToken* fromUpdates = statement.Item(kFromUpdates))
            FillTableFromUpdates(database, *fromUpdates, tableName);
    });
}

}  // namespace

namespace vodstmthandler {

// Registers one handler per statement kind, each found by its statement code and object kind. The
// handlers stay in the evaluator and run later, so the session passed here has to outlive their
// use.
void InstallTableHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    // The lambdas copy these pointers. Capturing the parameters by reference instead would tie the
    // handlers to a call that has ended.
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estCreate, eokTable),
        [e, s](TVODExprToken& statement) { return CreateTable(*e, *s, statement); });
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estDrop, eokTable),
        [e, s](TVODExprToken& statement) {
            return Logged(*s, vodstmtop::DropTable, [&] {
                CurrentDatabase(*e, statement).DropTable(statement.Item(0)->Name);
            });
        });
    // Statements without an object kind of their own are registered under 0, unlike CREATE and
    // DROP, which need eokTable to tell them apart from other objects.
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estEmpty, 0), [e, s](TVODExprToken& statement) {
            return Logged(*s, vodstmtop::EmptyTable, [&] {
                CurrentDatabase(*e, statement)
                    .EmptyTable(statement.Item(0)->Name, statement.Item(1) != nullptr);
            });
        });
    // REPAIR and VERIFY answer whether errors were found as the statement's
    // execution result. REPAIR's STATISTICS clause changes nothing.
    auto verify = [e, s](TVODExprToken& statement, bool repair) {
        // Both statements share this body and differ in the operation logged and the database call
        // made. The two handlers below each keep a copy of the lambda, so it may go out of scope
        // here.
        return Logged(*s, repair ? vodstmtop::RepairTable : vodstmtop::VerifyTable, [&] {
            TVODStatementDatabase& database = CurrentDatabase(*e, statement);
            const std::string& name = statement.Item(0)->Name;
            // The option is read from the presence of item 1, whatever the item contains.
            const bool structureOnly = statement.Item(1) != nullptr;
            const bool errors = repair ? database.RepairTable(name, structureOnly)
                                       : database.VerifyTable(name, structureOnly);
            e->Context()->ExecutionResult = errors;
        });
    };
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estRepair, 0),
        [verify](TVODExprToken& statement) { return verify(statement, true); });
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estVerify, 0),
        [verify](TVODExprToken& statement) { return verify(statement, false); });
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estOptimize, 0),
                                  [e, s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::OptimizeTable, [&] {
                                          // The index is optional; without one an empty name is
                                          // passed on.
                                          const TVODExprToken* index = statement.Item(1);
                                          CurrentDatabase(*e, statement)
                                              .OptimizeTable(statement.Item(0)->Name,
                                                             index ? index->Name : std::string());
                                      });
                                  });
}

}  // namespace vodstmthandler
