/*
 * Lays out the system tables of views, procedures and functions as column lists, and gathers the
 * layouts of a database's information tables into one ordered list. Each DefineSystemTable passes
 * its columns to DefineSystemColumns in table order; procedures and functions share their leading
 * columns, and the two parameter tables share one helper. InformationTableLayouts pairs each table
 * name with a function that fills in a definition. To get them it creates short-lived collections
 * with null owners, so the naming and layout methods of the classes listed there must work without
 * a root, catalog or parent.
 */
#include "engine/catalog/vodconfig_layouts.h"

#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/foundation/vodstream.h"

namespace {

using Col = TVODSystemColumn;
// Short names for the column kinds, so that each column fits on one row of the lists below.
constexpr Col::Kind kName = Col::Kind::Name;
constexpr Col::Kind kClob = Col::Kind::Clob;
constexpr Col::Kind kInteger = Col::Kind::Integer;
constexpr Col::Kind kBoolean = Col::Kind::Boolean;
constexpr Col::Kind kDecimal = Col::Kind::Decimal;

// The leading columns the procedure and function tables share.
constexpr Col kRoutineHead[] = {{"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"Attributes", kClob, 0, false, false},
                                {"Version", kDecimal, 2, false, false},
                                {"Implementation", kName, 15, true, false},
                                {"Definition", kClob, 0, false, false},
                                {"ModuleName", kName, 60, true, false},
                                {"NumParams", kInteger, 0, false, false}};

// Both parameter tables get the same ten columns; only the heading of the first differs, naming
// the routine that the parameter belongs to. A column added here appears in both tables.
void DefineParams(TVODSystemTableDefinition& table, const char* routineColumn) {
    DefineSystemColumns(table, {{routineColumn, kName, 40, true, true},
                                {"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"Mode", kName, 15, true, false},
                                {"Type", kName, 30, true, false},
                                {"Collation", kName, 40, true, false},
                                {"Length", kInteger, 0, false, false},
                                {"Precision", kInteger, 0, false, false},
                                {"Scale", kInteger, 0, false, false},
                                {"OrdinalPos", kInteger, 0, false, false}});
}

// The layout of collection class T, made without root or catalog.
template <class T>
TVODInformationTableLayout LayoutOf() {
    // This instance exists only to be asked for its table name and is gone when the function
    // returns. The lambda therefore captures nothing and builds a fresh instance on each call, so
    // the returned layout can outlive this one. T's GetSystemTableName and DefineSystemTable must
    // not touch the root or catalog, as both are null here.
    T list(nullptr, nullptr);
    return {list.GetSystemTableName(),
            [](TVODSystemTableDefinition& table) { T(nullptr, nullptr).DefineSystemTable(table); }};
}

// Privilege and selection lists take only a root.
template <class T>
TVODInformationTableLayout RootLayoutOf() {
    // Works as LayoutOf does, under the same rule about null, but for classes whose constructor
    // takes a single argument. The constructor decides which helper a class needs; the wrong one
    // does not compile.
    T list(nullptr);
    return {list.GetSystemTableName(),
            [](TVODSystemTableDefinition& table) { T(nullptr).DefineSystemTable(table); }};
}

}  // namespace

// The full set of view columns, ending with the CREATE and DROP text. Derived tables have their
// own shorter list below, so a column added here does not reach them.
void TVODViews::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"Attributes", kClob, 0, false, false},
                                {"Version", kDecimal, 2, false, false},
                                {"Definition", kClob, 0, false, false},
                                {"Updateable", kBoolean, 0, false, false},
                                {"WithCheck", kBoolean, 0, false, false},
                                {"CreateSQL", kClob, 0, true, false},
                                {"DropSQL", kClob, 0, true, false}});
}

// A subset of the columns of Views, in the same order: Attributes, Version, WithCheck and the two
// SQL texts are left out.
void TVODTemporaryViews::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"Definition", kClob, 0, false, false},
                                {"Updateable", kBoolean, 0, false, false}});
}

// The columns of all views share one table, so a column name alone does not identify a row;
// ViewName comes first and carries the same flags as Name.
void TVODViewColumns::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"ViewName", kName, 40, true, true},
                                {"Name", kName, 40, true, true},
                                {"Origin", kName, 120, true, false},
                                {"Type", kName, 30, true, false},
                                {"Collation", kName, 40, true, false},
                                {"Length", kInteger, 0, false, false},
                                {"Precision", kInteger, 0, false, false},
                                {"Scale", kInteger, 0, false, false},
                                {"OrdinalPos", kInteger, 0, false, false}});
}

void TVODProcedures::DefineSystemTable(TVODSystemTableDefinition& table) const {
    // The eight shared columns are picked one by one, since an array cannot be spread into a
    // braced list. A ninth entry in kRoutineHead would appear in neither table until h[8] is added
    // both here and in TVODFunctions, while reordering the array reorders both tables at once.
    const auto& h = kRoutineHead;
    DefineSystemColumns(table, {h[0],
                                h[1],
                                h[2],
                                h[3],
                                h[4],
                                h[5],
                                h[6],
                                h[7],
                                {"CreateSQL", kClob, 0, true, false},
                                {"DropSQL", kClob, 0, true, false}});
}

void TVODFunctions::DefineSystemTable(TVODSystemTableDefinition& table) const {
    // Eight shared columns, then five that describe a type and that procedures lack, then the two
    // SQL texts: 15 columns against 10 for procedures.
    const auto& h = kRoutineHead;
    DefineSystemColumns(table, {h[0],
                                h[1],
                                h[2],
                                h[3],
                                h[4],
                                h[5],
                                h[6],
                                h[7],
                                {"Type", kName, 30, true, false},
                                {"Collation", kName, 40, true, false},
                                {"Length", kInteger, 0, false, false},
                                {"Precision", kInteger, 0, false, false},
                                {"Scale", kInteger, 0, false, false},
                                {"CreateSQL", kClob, 0, true, false},
                                {"DropSQL", kClob, 0, true, false}});
}

// The heading passed here is the only thing that sets this table apart from FunctionParams.
void TVODProcedureParams::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineParams(table, "ProcedureName");
}

void TVODFunctionParams::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineParams(table, "FunctionName");
}

// The position in this list is the registration order, so a new table must be placed with care and
// not simply where it reads well. The list is built anew on each call and returned by value; the
// names are fixed at that moment, while the column lists are produced only when a Define function
// is called.
std::vector<TVODInformationTableLayout> InformationTableLayouts() {
    return {RootLayoutOf<TVODSchemaObjects>(),
            RootLayoutOf<TVODSchemaDifference>(),
            RootLayoutOf<TVODDependencies>(),
            LayoutOf<TVODBaseTables>(),
            LayoutOf<TVODTemporaryTables>(),
            RootLayoutOf<TVODTablePrivileges>(),
            LayoutOf<TVODColumns>(),
            LayoutOf<TVODConstraints>(),
            {"ConstraintColumns",
             [](TVODSystemTableDefinition& table) {
                 // The constructor takes a third argument, so neither helper fits and the entry is
                 // written by hand. Its name is a literal and does not follow a change to the name
                 // the class itself reports.
                 TVODConstraintColumns(nullptr, nullptr, false).DefineSystemTable(table);
             }},
            LayoutOf<TVODIndexes>(),
            LayoutOf<TVODIndexColumns>(),
            LayoutOf<TVODTriggers>(),
            LayoutOf<TVODTriggerColumns>(),
            LayoutOf<TVODViews>(),
            LayoutOf<TVODTemporaryViews>(),
            RootLayoutOf<TVODViewPrivileges>(),
            LayoutOf<TVODViewColumns>(),
            LayoutOf<TVODProcedures>(),
            RootLayoutOf<TVODProcedurePrivileges>(),
            LayoutOf<TVODProcedureParams>(),
            LayoutOf<TVODFunctions>(),
            RootLayoutOf<TVODFunctionPrivileges>(),
            LayoutOf<TVODFunctionParams>()};
}
