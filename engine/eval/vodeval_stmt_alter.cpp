// The handlers of ALTER TABLE, RENAME TABLE, RENAME INDEX and DROP DATABASE. ALTER TABLE
// edits a work copy of the table: the table clauses, then each alteration
// in the order written, each adding the alteration flags of what it
// changed; the database manager then rebuilds what the flags name and lets
// the table take the new definition.

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_tabledef.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/sql/vodexpr_codes.h"

namespace {

using namespace vodstmthandler;

// Items of an ALTER TABLE statement.
constexpr int32_t kTableName = 0;
constexpr int32_t kAlterations = 3;

// The live table stays as it is while the clauses are applied to a work copy; only EndAlterTable
// gets both together. An error after BeginAlterTable has returned reaches CancelAlterTable and is
// then thrown on to Logged.
TVODExprToken* AlterTable(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                          TVODExprToken& statement) {
    return Logged(session, vodstmtop::AlterTable, [&] {
        TVODStatementDatabase& database = CurrentDatabase(evaluator, statement);
        // This call stands outside the try block: if it throws, no alteration was begun here and
        // CancelAlterTable is not called.
        TVODBaseTable* table = database.BeginAlterTable(statement.Item(kTableName)->Name);
        // Null until the work copy exists, so CancelAlterTable receives a null copy when
        // CreateTableWorkCopy itself throws.
        TVODBaseTable* copy = nullptr;
        try {
            copy = database.CreateTableWorkCopy(*table);
            // The copy starts without flags; the final set is written once, after the last
            // alteration.
            copy->SetAlterFlags(0);
            TTableBuilder builder(evaluator, session, database, *copy);
            builder.ApplyTableClauses(statement);
            // Compared after the table clauses but before the alterations, so this covers what the
            // clauses changed in storage. What the alterations change is gathered by the builder
            // instead.
            uint32_t flags = copy->GetStorageChanges(*table);
            if (TVODExprToken* alterations = statement.Item(kAlterations))
                for (int32_t i = 0; i < alterations->ItemCount(); ++i)
                    if (TVODExprToken* alteration = alterations->Item(i))
                        builder.ApplyAlteration(*alteration);
            // Both sources are joined with a bitwise or, so a flag raised by either one survives.
            copy->SetAlterFlags(flags | builder.Flags());
            // Compiling checks the new column and constraint expressions.
            copy->Uncompile();
            // Runs after all edits and still inside the try block, so an expression that fails to
            // compile cancels the alteration before EndAlterTable is reached.
            copy->Compile();
            database.EndAlterTable(table, copy);
        } catch (...) {
            database.CancelAlterTable(table, copy);
            throw;
        }
    });
}

}  // namespace

namespace vodstmthandler {

// The handlers outlive this call and keep plain pointers to the evaluator and the session, so both
// must live as long as the handlers can be run.
void InstallAlterHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estDrop, eokDatabase),
                                  [s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::DropDatabase, [&] {
                                          // Item 1 carries no value that is read; its mere
                                          // presence becomes the second argument.
                                          s->DropDatabase(statement.Item(0)->Name,
                                                          statement.Item(1) != nullptr);
                                      });
                                  });
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estAlter, eokTable),
        [e, s](TVODExprToken& statement) { return AlterTable(*e, *s, statement); });
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estRename, eokTable),
                                  [e, s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::RenameTable, [&] {
                                          CurrentDatabase(*e, statement)
                                              .RenameTable(statement.Item(0)->Name,
                                                           statement.Item(1)->Name);
                                      });
                                  });
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estRename, eokIndex),
                                  [e, s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::RenameIndex, [&] {
                                          // The arguments are not in item order: item 1 goes
                                          // first, then item 0, then item 2.
                                          CurrentDatabase(*e, statement)
                                              .RenameIndex(statement.Item(1)->Name,
                                                           statement.Item(0)->Name,
                                                           statement.Item(2)->Name);
                                      });
                                  });
}

}  // namespace vodstmthandler
