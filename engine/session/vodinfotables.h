#pragma once
// The Information tables of a database: 23 read-only system tables in the
// catalog's "Information" schema whose rows the database manager makes
// from the catalog objects on demand. Each is a system, transient and
// read-only base table laid out by its catalog collection class; its files
// live in the engine's in-memory configuration file manager, in a folder of
// the session, so two sessions on one database never share them.
//
// A table is filled the first time it is opened after its filled mark was
// cleared (every load and write of the catalog clears all marks): the
// manager empties it and runs its fill routine inside one bulk update of
// its table manager, as System, and keeps its manager open so the rows stay
// until the next change. The rows show what the user who opened the table
// may see: everything to an administrator, else the objects the user may
// select from or execute.
//
// Filled here: Tables, TemporaryTables, TablePrivileges, TableColumns,
// Constraints, ConstraintColumns, Indexes and IndexColumns; in
// vodinfotables_views.cpp the view tables; in vodinfotables_routines.cpp
// Procedures, ProcedureParams, ProcedurePrivileges, Functions,
// FunctionParams and FunctionPrivileges; in vodinfotables_triggers.cpp
// Triggers and TriggerColumns. The other tables open empty.

#include <cstdint>
#include <functional>
#include <string>

class TVODLocalDatabaseManager;
class TVODLocalSessionManager;
class TVODSystemTableRows;
class TVODUser;

// What a fill routine works with: the database, its session, the rows of
// the table being filled and the user the rows are for.
struct TVODInformationFill {
    TVODLocalDatabaseManager& Database;
    TVODLocalSessionManager& Session;
    TVODSystemTableRows& Rows;
    // The user who opened the table (null when none is logged in).
    TVODUser* Asker;
    bool Administrator;
};

using TVODInformationFillRoutine = void (*)(TVODInformationFill& fill);

// The view tables' fills (vodinfotables_views.cpp).
void FillViews(TVODInformationFill& fill);
void FillViewColumns(TVODInformationFill& fill);
void FillViewPrivileges(TVODInformationFill& fill);
void FillTemporaryViews(TVODInformationFill& fill);

// The tables made by CREATE TEMPORARY TABLE in this session.
void FillTemporaryTables(TVODInformationFill& fill);

class TVODConfigObject;

// CreateSQL and DropSQL of an object.
void WriteInformationSQL(TVODSystemTableRows& rows, const TVODConfigObject& object);
// Type, Collation, Length, Precision and Scale of a typed object.
void WriteInformationType(TVODInformationFill& fill, int32_t dataType, int32_t subType,
                          int32_t length, int32_t scale, uint32_t collation);
// The fill of a routine table (Procedures, Functions, their parameters and
// privileges); null for any other name (vodinfotables_routines.cpp).
TVODInformationFillRoutine RoutineFillOf(const std::string& name);
// The fill of Triggers or TriggerColumns; null for any other name
// (vodinfotables_triggers.cpp).
TVODInformationFillRoutine TriggerFillOf(const std::string& name);

class TVODBaseTable;
// fn for each base table of the "Default" schema the asking user may see.
void ForEachVisibleBaseTable(TVODInformationFill& fill,
                             const std::function<void(TVODBaseTable&)>& fn);

// The schema tables' fills (vodinfotables_schema.cpp).
void FillSchemaObjects(TVODInformationFill& fill);
void FillSchemaDifference(TVODInformationFill& fill);
void FillDependencies(TVODInformationFill& fill);
