#pragma once
// The statement grammars of the parser, as plain functions over its public
// token operations: the handlers that ParseStatement and
// ParseProceduralStatement dispatch to by code, and the clause readers
// they share. Each handler starts on its statement's first word (which it
// skips without looking at its form, so a quoted keyword dispatches like
// the plain one), takes the context mask and returns the statement node;
// on an error the nodes built so far are freed on the way out.
//
// Files: vodexpr_parse_clause.cpp (names, columns, constraints, table
// attributes, schedules), vodexpr_parse_proc.cpp (procedural statements),
// vodexpr_parse_ddl.cpp and vodexpr_parse_ddl_table.cpp (CREATE, ALTER,
// DROP, RENAME), vodexpr_parse_dml.cpp (INSERT, UPDATE, DELETE, GRANT,
// REVOKE) and vodexpr_parse_admin.cpp (backups, updates, import and
// export, maintenance, files, sessions).

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/sql/vodexpr_parser.h"

namespace vodstmt {

using TStatementHandler = PVODExprToken (*)(TVODExprParser& parser, uint32_t flags, uint8_t code);
using TProceduralHandler = PVODExprToken (*)(TVODExprParser& parser, uint32_t flags,
                                             const std::string& label);

// The handler of a statement or procedural code; nil for codes without one.
TStatementHandler FindStatementHandler(uint8_t code);
TProceduralHandler FindProceduralHandler(uint8_t code);

// ---- small node makers and token tests ----

PVODExprToken NewClause(const TVODExprParser& parser, uint8_t code = eclList);
// A Boolean constant "TRUE" or "FALSE" (data type Boolean).
PVODExprToken NewBooleanConstant(const TVODExprParser& parser, bool value);
// The constant "TRUE" without a data type that marks an option as given.
PVODExprToken NewTrueConstant(const TVODExprParser& parser);
bool IsAnyKeyword(const TVODExprParser& parser, std::initializer_list<const char*> words);
bool IsTerminator(const TVODExprParser& parser);
// keyword primary, or nil (nothing consumed) when keyword is absent.
PVODExprToken ParseKeywordPrimary(TVODExprParser& parser, const char* keyword);
// An empty clause node for the words when they all follow, else nil.
PVODExprToken ParseKeywordClause(TVODExprParser& parser, std::initializer_list<const char*> words);

// ---- clause readers ----

// One identifier (plain or quoted) into a new name node of that kind.
PVODExprToken ParseObjectName(TVODExprParser& parser, uint8_t kind, const char* noun);
PVODExprToken ParsePrivilege(TVODExprParser& parser);
// Nil with ectxNoConstraintColumns; a parenthesised list of column names
// with ectxConstraintColumns or when "(" follows; else nil.
PVODExprToken ParseColumnList(TVODExprParser& parser, uint32_t flags);
PVODExprToken ParseErrorClause(TVODExprParser& parser);
PVODExprToken ParseWhenClause(TVODExprParser& parser, uint32_t flags);
// A table constraint element: the constraint with its ERROR (item 5) and
// DESCRIPTION (item 6) items.
PVODExprToken ParseTableConstraint(TVODExprParser& parser, uint32_t flags);
bool IsConstraintStart(const TVODExprParser& parser);
// Items 0 to 5 of a column definition into the column name node; forAlter
// chooses the words that end its constraint list.
void ParseColumnDefinition(TVODExprParser& parser, TVODExprToken& column, uint32_t flags,
                           bool forAlter);
// The body of a constraint after its name: its code and items 0 to 4.
void ReadConstraintBody(TVODExprParser& parser, TVODExprToken& constraint, uint32_t flags);
// The DEFAULT value clause (code 156); without the keyword for ALTER ... SET.
PVODExprToken ParseDefaultValue(TVODExprParser& parser, bool withKeyword);
PVODExprToken ParseLikeClause(TVODExprParser& parser, uint32_t flags);
// Appends the schedule of a job as items 4 to 9.
void ParseSchedule(TVODExprParser& parser, TVODExprToken& statement);
// The routine items of a function or procedure definition (parameters,
// results, module name or body) appended to root.
void ReadFunctionRoutine(TVODExprParser& parser, TVODExprToken& root, uint32_t flags);
void ReadProcedureRoutine(TVODExprParser& parser, TVODExprToken& root, uint32_t flags);
// The mask of a routine body inside a statement: the statement's own
// terminator and end-of-text rules stay with the statement.
uint32_t RoutineBodyFlags(uint32_t statementFlags);
// The two row variables of a trigger routine: old row, new row.
PVODExprToken NewRowVariableList(const TVODExprParser& parser);
// TABLES name, ... with the database as each name's database.
PVODExprToken ParseTableList(TVODExprParser& parser, const std::string& database);

// ---- statement handlers ----

PVODExprToken ParseSelectStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseCreateStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseAlterStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseDropStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseRenameStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
// CREATE or ALTER TABLE, after the object words.
void ReadCreateTable(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags,
                     bool temporary);
void ReadAlterTable(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags);
void ReadViewDefinition(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags);
void ReadIndexDefinition(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags,
                         bool textIndex);
void ReadTriggerDefinition(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags);
void ReadRoutineDefinition(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags,
                           bool function);

PVODExprToken ParseInsertStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseUpdateStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseDeleteStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseGrantStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);

PVODExprToken ParseBackupStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseRestoreStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseSaveStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseLoadStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParsePublishStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseCompareStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseMigrateStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseSetStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseTableMaintenance(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseEnableStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseTransferStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseCopyStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
// RENAME FILE or DELETE FILE after the word FILE; statement is positioned
// at the verb.
PVODExprToken ParseFileOperation(TVODExprParser& parser, PVODExprToken statement);
PVODExprToken ParseSessionStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);
PVODExprToken ParseResetStatement(TVODExprParser& parser, uint32_t flags, uint8_t code);

// ---- procedural statement handlers ----

PVODExprToken ParseDeclare(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseSet(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseRaise(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseRetry(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseAbort(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseIf(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseCase(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseLoop(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseRepeat(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseWhile(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseIterate(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseLeave(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseUse(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseStart(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseCommit(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseRollback(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParsePrepare(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseExecute(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseUnprepare(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseOpen(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseClose(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseRefresh(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseFetch(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseCursorInsert(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseCursorUpdate(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseCursorDelete(TVODExprParser& parser, uint32_t flags, const std::string& label);
PVODExprToken ParseCall(TVODExprParser& parser, uint32_t flags, const std::string& label);

}  // namespace vodstmt
