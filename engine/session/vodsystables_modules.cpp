// The rows of the configuration tables of modules, text filters, word
// generators and migrators. A module is loaded for its row to answer its
// kind and character set; a module that fails to load still gets its row.
// The migrator tables are empty until SET MIGRATOR names a migrator, which
// is then opened for the fill and closed again.

#include "engine/session/vodsystables_modules.h"

#include "engine/catalog/vodconfig_migrators.h"
#include "engine/catalog/vodconfig_modules.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_textfilters.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodsystablerows.h"

namespace {

// Both statements are generated by the object itself, so the two columns follow its current
// definition.
void WriteSQL(TVODSystemTableRows& rows, const TVODConfigObject& object) {
    rows["CreateSQL"].SetAsString(object.GetCreateSQL(false, false));
    rows["DropSQL"].SetAsString(object.GetDropSQL(false, false));
}

// Name, Description, ModuleName (not for system objects), the SQL.
void FillModuleBacked(TVODSystemTableRows& rows, TVODModuleBackedObject& object,
                      const char* typeColumn = nullptr, const std::string& type = {}) {
    // Begin clears what the previous object left in the shared value set, so each column skipped
    // below is NULL and not a stale value.
    rows.Begin();
    rows["Name"].SetAsString(object.GetName());
    rows.SetText("Description", object.Description());
    // A null typeColumn means that the table being filled has no such column; the text filters
    // pass "Type", the word generators and migrators pass nothing.
    if (typeColumn)
        rows[typeColumn].SetAsString(type);
    // A system object keeps NULL here, which tells it apart from an object backed by a named
    // module.
    if (!object.IsSystem())
        rows["ModuleName"].SetAsString(object.ModuleName());
    WriteSQL(rows, object);
    rows.Post();
}

// The session's migrator opened for fill; nothing without one.
template <class Fill>
void WithMigrator(TVODLocalSessionManager& session, Fill fill) {
    // With no migrator set the callback is not run, so no row is added and the table stays empty.
    if (session.MigratorName.empty())
        return;
    auto& migrator = *static_cast<TVODMigrator*>(
        session.Config()->Migrators().FindByName(session.MigratorName, true));
    // Open stands before the try block, so a migrator that fails to open is not closed; from here
    // on each path closes it exactly once.
    migrator.Open();
    try {
        fill(migrator);
    } catch (...) {
        // The migrator is closed before the exception travels on to the code that is filling the
        // table.
        migrator.Close();
        throw;
    }
    // This close stands outside the try block; were it inside, a failing Close would be caught and
    // called a second time.
    migrator.Close();
}

// Shared by the four name lists of a migrator (tables, views, functions, procedures). One row is
// posted for each name, in list order, and an empty list posts none.
void AddNames(TVODSystemTableRows& rows, const TVODStringsList& names) {
    for (int32_t i = 0; i < names.Count(); ++i) {
        rows.Begin();
        rows["Name"].SetAsString(names.Items(i));
        rows.Post();
    }
}

// Mode is an index into the table: 2 gives "Out". Both 0 and a value outside 0 to 3 give
// "Unknown", so the bounds test also guards the array access.
const char* ModeName(int32_t mode) {
    static const char* const kModes[] = {"Unknown", "In", "Out", "InOut"};
    return mode >= 0 && mode <= 3 ? kModes[mode] : "Unknown";
}

}  // namespace

namespace vodsystables {

void FillModules(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser*) {
    TVODModules& modules = session.Config()->Modules();
    for (int32_t i = 0; i < modules.Count(); ++i) {
        TVODModule& module = *modules.GetItem(i);
        rows.Begin();
        rows["Name"].SetAsString(module.GetName());
        rows.SetText("Description", module.Description());
        rows["FilePath"].SetAsString(module.Path());
        // Remembers whether this pass loaded the module, which decides both what may be asked of
        // it and whether it must be unloaded.
        bool loaded = false;
        try {
            module.Load(vodmodule::AnyKind);
            loaded = true;
        } catch (const EVODException&) {
            // A module that cannot load still has its row; its kind and
            // character set stay empty.
        }
        // The columns are set one by one, so a failure keeps those already set. If FileDescription
        // raises, FileVersion stays while the type, the character set and the SQL remain NULL.
        try {
            rows.SetText("FileVersion", module.FileVersion());
            rows.SetText("FileDescription", module.FileDescription());
            // The kind and the character set are asked only of a loaded module; the file version
            // and description above are tried either way.
            if (loaded) {
                rows.SetText("Type", module.GetModuleKindName());
                const int32_t charset = module.GetCharacterSet();
                // A character set other than these two leaves the column NULL.
                if (charset == vodmodule::CharsetANSI || charset == vodmodule::CharsetUnicode)
                    rows["CharacterSet"].SetAsString(TVODModule::GetCharacterSetName(charset));
            }
            // The SQL comes last, so a failure in an earlier answer also leaves CreateSQL and
            // DropSQL NULL.
            WriteSQL(rows, module);
        } catch (const EVODException&) {
            // What the module could not answer stays empty.
        }
        // Balances the Load above, and only after the module has given its answers; a failed Load
        // has nothing to undo.
        if (loaded)
            module.Unload();
        // Posting stands outside both try blocks, so a module's own failure does not cost it its
        // row, while a failure to insert the row is passed on.
        rows.Post();
    }
}

void FillTextFilters(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser*) {
    TVODTextFilters& filters = session.Config()->TextFilters();
    for (int32_t i = 0; i < filters.Count(); ++i) {
        auto& filter = *static_cast<TVODTextFilter*>(filters.GetItem(i));
        FillModuleBacked(rows, filter, "Type", filter.FilterType());
    }
}

void FillWordGenerators(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                        const TVODUser*) {
    TVODWordGenerators& generators = session.Config()->WordGenerators();
    for (int32_t i = 0; i < generators.Count(); ++i)
        FillModuleBacked(rows, *static_cast<TVODWordGenerator*>(generators.GetItem(i)));
}

void FillMigrators(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser*) {
    TVODMigrators& migrators = session.Config()->Migrators();
    for (int32_t i = 0; i < migrators.Count(); ++i)
        FillModuleBacked(rows, *migrators.GetItem(i));
}

void FillMigratorParams(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                        const TVODUser*) {
    WithMigrator(session, [&](TVODMigrator& migrator) {
        // The parameters are read from the open migrator first; Params is then walked for its
        // current values.
        migrator.ReadParams();
        TVODParamValues& params = migrator.Params();
        for (int32_t i = 0; i < params.Count(); ++i) {
            TVODParamValue& param = *params.GetParam(i);
            rows.Begin();
            rows["Name"].SetAsString(param.Name);
            rows["Mode"].SetAsString(ModeName(param.ParamMode));
            rows["Type"].SetAsString(GetDataTypeDisplayName(param.DataType(), param.SubType()));
            // Only the columns that mean something for the type are set; the others keep the NULL
            // from Begin. A Byte parameter, for example, gets a Length but no Collation, Precision
            // or Scale.
            switch (param.DataType()) {
                case kDataTypeChar:
                    rows["Collation"].SetAsString(session.GetCollationName(param.Collation()));
                    rows["Length"].SetAsInteger(param.GetLengthLimit());
                    break;
                case kDataTypeByte:
                    rows["Length"].SetAsInteger(param.GetLengthLimit());
                    break;
                case kDataTypeBlob:
                    // Of the BLOB types only CLOB holds text, so only it has a collation.
                    if (param.SubType() == kSubTypeCLOB)
                        rows["Collation"].SetAsString(session.GetCollationName(param.Collation()));
                    break;
                case kDataTypeSmallInt:
                case kDataTypeInteger:
                case kDataTypeBigInt:
                    rows["Scale"].SetAsInteger(param.Scale());
                    break;
                case kDataTypeFloat:
                    // The precision of Float and Decimal is a constant of the type here and is not
                    // read from the parameter; for Decimal only the scale varies.
                    rows["Precision"].SetAsInteger(16);
                    break;
                case kDataTypeDecimal:
                    rows["Precision"].SetAsInteger(19);
                    rows["Scale"].SetAsInteger(param.Scale());
                    break;
                default:
                    break;
            }
            // A NULL default leaves the column NULL, while an empty text is still written, so the
            // two stay distinct. SetText would drop the empty one.
            if (!param.IsNull())
                rows["DefaultValue"].SetAsString(param.GetAsString());
            rows.Post();
        }
    });
}

void FillMigratorTables(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                        const TVODUser*) {
    WithMigrator(session, [&](TVODMigrator& migrator) {
        // The names are gathered into a local list and written while the migrator is still open,
        // as WithMigrator closes it only after this callback returns.
        TVODStringsList names;
        migrator.GetTableNames(names);
        AddNames(rows, names);
    });
}

void FillMigratorViews(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                       const TVODUser*) {
    WithMigrator(session, [&](TVODMigrator& migrator) {
        TVODStringsList names;
        migrator.GetViewNames(names);
        AddNames(rows, names);
    });
}

void FillMigratorFunctions(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                           const TVODUser*) {
    WithMigrator(session, [&](TVODMigrator& migrator) {
        TVODStringsList names;
        migrator.GetFunctionNames(names);
        AddNames(rows, names);
    });
}

void FillMigratorProcedures(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                            const TVODUser*) {
    WithMigrator(session, [&](TVODMigrator& migrator) {
        TVODStringsList names;
        migrator.GetProcedureNames(names);
        AddNames(rows, names);
    });
}

}  // namespace vodsystables
