#pragma once
// The administrative statement handlers of the session evaluator: database
// definitions and the session's stores (run by the session), and the
// table, temporary-table and index definitions, DROP TABLE and EMPTY TABLE
// (run by the context's current database).
//
// Every handler follows one pattern: Begin (checks, update access, the
// object to fill), the written clauses evaluated into the object in the
// order of the statement, End; any failure after Begin runs Cancel. A
// failure is logged once under the statement's operation code and raised
// again unchanged.

#include <cstdint>
#include <string>

class TVODExprToken;
class TVODLocalExprEvaluator;
class TVODStatementSession;
class TVODVirtualTable;

// Operation codes under which the handlers log their failures.
namespace vodstmtop {
inline constexpr int32_t CreateDatabase = 30;
inline constexpr int32_t AlterDatabase = 31;
inline constexpr int32_t DropDatabase = 32;
inline constexpr int32_t RenameDatabase = 35;
inline constexpr int32_t SetBackupsStore = 52;
inline constexpr int32_t SetUpdatesStore = 58;
inline constexpr int32_t VerifyTable = 119;
inline constexpr int32_t CreateTable = 120;
inline constexpr int32_t AlterTable = 121;
inline constexpr int32_t DropTable = 122;
inline constexpr int32_t RepairTable = 124;
inline constexpr int32_t OptimizeTable = 125;
inline constexpr int32_t RenameTable = 128;
inline constexpr int32_t EmptyTable = 129;
inline constexpr int32_t CreateIndex = 140;
inline constexpr int32_t AlterIndex = 141;
inline constexpr int32_t DropIndex = 142;
inline constexpr int32_t RenameIndex = 143;
}  // namespace vodstmtop

// Installs the handlers of these statements in the evaluator's statement
// table; session (not owned) must outlive the evaluator's use of them.
void InstallStatementHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);

// The module, text filter, word generator and migrator statements, SET
// MIGRATOR and MIGRATE DATABASE (vodeval_stmt_module.cpp).
void InstallModuleHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);

// Evaluates every item of a list token in order (nothing for none).
void EvaluateItems(TVODLocalExprEvaluator& evaluator, TVODExprToken* list);

// The table or view a column reference belongs to: the context's table for
// an unqualified column, else the named table in its schema (or the
// default one) of the current database, temporary objects included; the
// object must exist.
TVODVirtualTable* ResolveColumnTable(TVODLocalExprEvaluator& evaluator,
                                     const TVODExprToken& column);
