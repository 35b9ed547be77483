// The Information tables of stored procedures and functions: one row per
// routine the asking user may execute (every routine for an administrator),
// one per parameter and one per privilege. The body and the CREATE and DROP
// texts are shown only to an administrator or the routine's owner.

#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/foundation/vodtype.h"
#include "engine/session/vodinfotables.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodsystablerows.h"

namespace {

// Fills the procedure and function tables from the default schema's routine lists. RoutineFillOf
// finds a table name in a constant list, and the entry it returns calls one of three shared fills
// with a flag that picks procedures or functions. Each fill reaches its routines through
// ForEachVisibleRoutine, where access is checked. Rows are written as Begin, the fields, then
// Post, except privileges, which the row writer adds through AddPrivileges. Nothing is remembered
// here between two fills.
constexpr const char* kModeNames[] = {"Unknown", "In", "Out", "InOut"};

template <class Fn>
void ForEachVisibleRoutine(TVODInformationFill& fill, bool functions, Fn fn) {
    TVODSchema& schema = fill.Database.Catalog().DefaultSchema();
    // Casting both arms to the base list gives the conditional one type, so a single loop serves
    // both kinds of routine.
    TVODConfigObjects& list = functions ? static_cast<TVODConfigObjects&>(schema.Functions())
                                        : static_cast<TVODConfigObjects&>(schema.Procedures());
    for (int32_t i = 0; i < list.Count(); ++i) {
        auto& routine = *static_cast<TVODRoutine*>(list.GetItem(i));
        // Asker is tested before it is dereferenced: with no user logged in and no administrator
        // rights, every routine is skipped and the table stays empty.
        if (!fill.Administrator && !(fill.Asker && routine.CanAccess(*fill.Asker)))
            continue;
        fn(routine);
    }
}

void FillRoutines(TVODInformationFill& fill, bool functions) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleRoutine(fill, functions, [&](TVODRoutine& routine) {
        // The owner is compared by pointer, so Asker must be the very user object GetOwner
        // returns, not an equal copy.
        const bool mayRead = fill.Administrator || (fill.Asker && routine.GetOwner() == fill.Asker);
        rows.Begin();
        rows["Name"].SetAsString(routine.GetName());
        rows.SetText("Description", routine.Description());
        rows.SetText("Attributes", routine.Attributes());
        rows["Version"].SetAsDecimal(routine.ObjectVersion());
        rows["Implementation"].SetAsString(routine.Implementation() == 0 ? "SQL" : "External");
        if (mayRead)
            rows.SetText("Definition", routine.DefinitionText());
        // Implementation 0 means SQL and any other value counts as External, so only an external
        // routine gets a module name.
        if (routine.Implementation() != 0)
            rows["ModuleName"].SetAsString(routine.ModuleName());
        rows["NumParams"].SetAsInteger(routine.Params().Count());
        if (functions) {
            const TVODRoutineParam& result = routine.Result();
            WriteInformationType(fill, result.DataType(), result.SubType(), result.Length(),
                                 result.Scale(), result.Collation());
        }
        if (mayRead)
            WriteInformationSQL(rows, routine);
        rows.Post();
    });
}

void FillRoutineParams(TVODInformationFill& fill, bool functions) {
    TVODSystemTableRows& rows = fill.Rows;
    const char* owner = functions ? "FunctionName" : "ProcedureName";
    ForEachVisibleRoutine(fill, functions, [&](TVODRoutine& routine) {
        const TVODRoutineParams& params = routine.Params();
        for (int32_t i = 0; i < params.Count(); ++i) {
            const TVODRoutineParam& param = *params.GetParam(i);
            rows.Begin();
            rows[owner].SetAsString(routine.GetName());
            rows["Name"].SetAsString(param.GetName());
            rows.SetText("Description", param.Description());
            const int32_t mode = param.Mode();
            // The range test guards the array index, so InOut must stay the last entry of
            // kModeNames. A mode of -1, or one above InOut, reads "Unknown".
            rows["Mode"].SetAsString(mode >= 0 && mode <= vodparammode::InOut ? kModeNames[mode]
                                                                              : kModeNames[0]);
            WriteInformationType(fill, param.DataType(), param.SubType(), param.Length(),
                                 param.Scale(), param.Collation());
            // Positions count from 0: a routine with three parameters gives 0, 1 and 2.
            rows["OrdinalPos"].SetAsInteger(i);
            rows.Post();
        }
    });
}

void FillRoutinePrivileges(TVODInformationFill& fill, bool functions) {
    ForEachVisibleRoutine(fill, functions, [&](TVODRoutine& routine) {
        fill.Rows.AddPrivileges(routine.GetName(), routine.Privileges(), fill.Asker,
                                fill.Administrator);
    });
}

struct TRoutineFill {
    const char* Name;
    TVODInformationFillRoutine Fill;
};

// The lambdas capture nothing, which lets them convert to the plain function pointer type; the
// flag is therefore fixed inside each body.
constexpr TRoutineFill kRoutineFills[] = {
    {"Procedures", [](TVODInformationFill& fill) { FillRoutines(fill, false); }},
    {"ProcedureParams", [](TVODInformationFill& fill) { FillRoutineParams(fill, false); }},
    {"ProcedurePrivileges", [](TVODInformationFill& fill) { FillRoutinePrivileges(fill, false); }},
    {"Functions", [](TVODInformationFill& fill) { FillRoutines(fill, true); }},
    {"FunctionParams", [](TVODInformationFill& fill) { FillRoutineParams(fill, true); }},
    {"FunctionPrivileges", [](TVODInformationFill& fill) { FillRoutinePrivileges(fill, true); }},
};

}  // namespace

TVODInformationFillRoutine RoutineFillOf(const std::string& name) {
    // The match is exact and case-sensitive: "Functions" is found, "functions" gives null.
    for (const TRoutineFill& entry : kRoutineFills)
        if (name == entry.Name)
            return entry.Fill;
    return nullptr;
}
