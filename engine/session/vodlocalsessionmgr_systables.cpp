// The configuration's built-in entries (the data types the engine offers
// under SQL names and one collation per locale of the engine environment)
// and the system tables of the "Configuration" database: their
// registration, their rebuilding from the configuration, and the marks that
// make them stale.

#include <functional>
#include <vector>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/vodenv.h"
#include "engine/session/vodconfigfills.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodsystablerows.h"
#include "engine/session/vodsystables_modules.h"
#include "engine/session/vodsystables_stores.h"
#include "engine/storage/vodrowfile.h"
#include "platform/rtl/textcase.h"

namespace {

// Gives the configuration its built-in data types and collations, and registers and refills the
// system tables that show the configuration as rows. The list in SystemTables drives both halves:
// AddConfigurationTables makes one catalog table per entry, and RefreshConfigurationTable later
// finds the entry by name and runs its fill routine. Rows are written as the system user, while
// the fill routine receives the user who asked. The invalidating methods only clear the Filled
// mark of a table and rewrite nothing. The flags registeringTables_ and refreshingTable_ keep a
// refresh from starting during registration or inside another refresh.
struct TDataTypeEntry {
    const char* Name;
    const char* Description;
    // Several names can share one type number, and the subtype then tells them apart: Char and
    // VarChar are both type 1, with subtypes 130 and 0.
    int32_t Type;
    // For intervals this is the sum of the fields covered: Day To Minute is 128 + 64 + 32 = 224,
    // and Year To Month is 4 + 2 = 6.
    int32_t SubType;
};

// The interval subtypes are bit sets of their fields: year 4, month 2;
// day 128, hour 64, minute 32, second 16, millisecond 8.
constexpr TDataTypeEntry kDataTypes[] = {
    {"Char", "Fixed-length character type", 1, 130},
    {"VarChar", "Variable-length character type", 1, 0},
    {"GUID", "GUID type", 1, 140},
    {"Byte", "Fixed-length binary type", 2, 130},
    {"VarByte", "Variable-length binary type", 2, 0},
    {"BLOB", "Large variable-length binary object type", 3, 0},
    {"CLOB", "Large variable-length character object type", 3, 150},
    {"Boolean", "Boolean type", 4, 0},
    {"SmallInt", "Signed 16-bit integer type", 5, 0},
    {"Integer", "Signed 32-bit integer type", 6, 0},
    {"BigInt", "Signed 64-bit integer type", 7, 0},
    {"Float", "Double-precision floating point type", 8, 0},
    {"Decimal", "Fixed-point numeric type with a maximum scale of 4", 9, 0},
    {"Date", "Date type", 10, 0},
    {"Time", "Time type", 11, 0},
    {"Timestamp", "Date and time type", 12, 0},
    {"Interval Year", "Interval between two dates in years", 13, 4},
    {"Interval Year To Month", "Interval between two dates in years and months", 13, 6},
    {"Interval Month", "Interval between two dates in months", 13, 2},
    {"Interval Day", "Interval between two dates in days", 14, 128},
    {"Interval Day To Hour", "Interval between two dates in days and hours", 14, 192},
    {"Interval Day To Minute", "Interval between two dates in days, hours, and minutes", 14, 224},
    {"Interval Day To Second", "Interval between two dates in days, hours, minutes, and seconds",
     14, 240},
    {"Interval Day To MSecond",
     "Interval between two dates in days, hours, minutes, seconds, and milliseconds", 14, 248},
    {"Interval Hour", "Interval between two dates and/or times in hours", 14, 64},
    {"Interval Hour To Minute", "Interval between two dates and/or times in hours and minutes", 14,
     96},
    {"Interval Hour To Second",
     "Interval between two dates and/or times in hours, minutes, and seconds", 14, 112},
    {"Interval Hour To MSecond",
     "Interval between two dates and/or times in hours, minutes, seconds, and milliseconds", 14,
     120},
    {"Interval Minute", "Interval between two dates and/or times in minutes", 14, 32},
    {"Interval Minute To Second", "Interval between two dates and/or times in minutes and seconds",
     14, 48},
    {"Interval Minute To MSecond",
     "Interval between two dates and/or times in minutes, seconds, and milliseconds", 14, 56},
    {"Interval Second", "Interval between two dates and/or times in seconds", 14, 16},
    {"Interval Second To MSecond",
     "Interval between two dates and/or times in seconds and milliseconds", 14, 24},
    {"Interval MSecond", "Interval between two dates and/or times in milliseconds", 14, 8},
};

}  // namespace

void TVODLocalSessionManager::AddDataTypesAndCollations() {
    TVODDataTypes& types = config_->DataTypes();
    for (const TDataTypeEntry& entry : kDataTypes) {
        // Add takes a plain pointer, so the unique_ptr keeps the item until Add has returned and
        // is released only then. If Add throws, the item is freed here.
        std::unique_ptr<TVODConfigObject> made = types.NewItem();
        auto* type = static_cast<TVODDataType*>(made.get());
        type->SetName(entry.Name);
        type->SetDescription(entry.Description);
        type->DataType = entry.Type;
        type->SubType = entry.SubType;
        types.Add(type);
        made.release();
    }
    // One collation per locale; collation names are the locales'
    // abbreviations ("ANSI", "ENU", ...). They are made when a statement
    // or a system table first asks for them, since the locale table behind
    // them is (TVODEnvironment).
    config_->OnFillCollations = [this](TVODCollations& collations) {
        // This body runs later, through the captured session pointer, so the session must still
        // exist whenever the configuration asks for its collations.
        const TVODEnvironment& environment = Engine()->Environment();
        for (int32_t i = 0; i < environment.LocaleCount(); ++i) {
            const TVODLocale& locale = environment.Locales(i);
            // Names must stay unique in the collection, so when two locales share an abbreviation
            // the first one wins. A collation already present is kept as well.
            if (collations.FindByName(locale.Abbreviation, false))
                continue;
            std::unique_ptr<TVODConfigObject> made = collations.NewItem();
            auto* collation = static_cast<TVODCollation*>(made.get());
            // The collation takes over the locale's number as a signed value; FillDatabases casts
            // a database's default collation back to unsigned when it looks up the name.
            collation->SetID(static_cast<int32_t>(locale.ID));
            collation->SetName(locale.Abbreviation);
            collation->SetDescription(locale.Name);
            collations.Add(collation);
            made.release();
        }
    };
    // Built-in entries are no change made by a user, so the mark is cleared once they are in. It
    // has to come after the last Add.
    config_->SetModified(false);
}

// ---- the configuration system tables -------------------------------------------------

namespace {

using TRowWriter = TVODSystemTableRows;

using TFillRoutine = void (*)(TVODLocalSessionManager& session, TRowWriter& rows,
                              const TVODUser* asker);

// A null user is never an administrator, so callers can pass the asker on without testing it
// first.
bool IsAdministratorUser(TVODConfig& config, const TVODUser* user) {
    return user && config.IsAdministrator(*user);
}

void WriteObjectSQL(TRowWriter& rows, const TVODConfigObject& object) {
    rows["CreateSQL"].SetAsString(object.GetCreateSQL(false, false));
    rows["DropSQL"].SetAsString(object.GetDropSQL(false, false));
}

// The asker is not used: every user gets the same rows.
void FillDataTypes(TVODLocalSessionManager& session, TRowWriter& rows, const TVODUser*) {
    TVODDataTypes& types = session.Config()->DataTypes();
    for (int32_t i = 0; i < types.Count(); ++i) {
        const TVODDataType& type = *types.GetItem(i);
        rows.Begin();
        rows["Name"].SetAsString(type.GetName());
        rows.SetText("Description", type.Description());
        rows["BinarySize"].SetAsInteger(type.GetBinarySize());
        rows.Post();
    }
}

void FillCollations(TVODLocalSessionManager& session, TRowWriter& rows, const TVODUser*) {
    // This can be the first request for the collations, in which case the callback set in
    // AddDataTypesAndCollations makes them now.
    TVODCollations& collations = session.Config()->Collations();
    for (int32_t i = 0; i < collations.Count(); ++i) {
        rows.Begin();
        rows["Name"].SetAsString(collations.GetItem(i)->GetName());
        rows.SetText("Description", collations.GetItem(i)->Description());
        rows.Post();
    }
}

// Users other than administrators see only themselves. The comparison is by address, so the asker
// must be the very object held in the configuration's user list.
bool IsUserVisible(TVODConfig& config, const TVODUser& user, const TVODUser* asker) {
    return IsAdministratorUser(config, asker) || &user == asker;
}

void FillUsers(TVODLocalSessionManager& session, TRowWriter& rows, const TVODUser* asker) {
    TVODConfig& config = *session.Config();
    TVODUsers& users = config.Users();
    for (int32_t i = 0; i < users.Count(); ++i) {
        auto& user = *static_cast<TVODUser*>(users.GetItem(i));
        if (!IsUserVisible(config, user, asker))
            continue;
        rows.Begin();
        rows["Name"].SetAsString(user.GetName());
        // Only a salted hash of the password is kept: Password stays NULL.
        if (user.PasswordLastChanged() != 0)
            rows["PasswordLastChanged"].SetAsTimestamp(user.PasswordLastChanged());
        rows.SetText("Description", user.Description());
        rows.SetText("Attributes", user.Attributes());
        WriteObjectSQL(rows, user);
        rows.Post();
    }
}

void FillRoles(TVODLocalSessionManager& session, TRowWriter& rows, const TVODUser* asker) {
    TVODConfig& config = *session.Config();
    TVODRoles& roles = config.Roles();
    for (int32_t i = 0; i < roles.Count(); ++i) {
        auto& role = *static_cast<TVODRole*>(roles.GetItem(i));
        // A role shows to administrators and to users who hold it; with no asker nothing is shown.
        if (!IsAdministratorUser(config, asker) && !(asker && asker->HasRole(role)))
            continue;
        rows.Begin();
        rows["Name"].SetAsString(role.GetName());
        rows.SetText("Description", role.Description());
        rows.SetText("Attributes", role.Attributes());
        WriteObjectSQL(rows, role);
        rows.Post();
    }
}

void FillUserRoles(TVODLocalSessionManager& session, TRowWriter& rows, const TVODUser* asker) {
    TVODConfig& config = *session.Config();
    TVODUsers& users = config.Users();
    for (int32_t i = 0; i < users.Count(); ++i) {
        auto& user = *static_cast<TVODUser*>(users.GetItem(i));
        // What counts is whether the user who holds the grants is visible, not the role itself.
        // FillUsers applies the same test, so both tables cover the same users.
        if (!IsUserVisible(config, user, asker))
            continue;
        TVODUserRoles& granted = user.GrantedRoles();
        // One row per grant: a user with three roles gives three rows, and a user with none gives
        // no row.
        for (int32_t r = 0; r < granted.Count(); ++r) {
            auto& grant = *static_cast<TVODUserRole*>(granted.GetItem(r));
            rows.Begin();
            rows["Name"].SetAsString(grant.GetName());
            rows["GrantedTo"].SetAsString(user.GetName());
            // A grant may have no grantor, and GrantedBy is then left unset.
            if (TVODUser* grantor = grant.GetGrantor())
                rows["GrantedBy"].SetAsString(grantor->GetName());
            WriteObjectSQL(rows, grant);
            rows.Post();
        }
    }
}

// The databases a user may see; the built-in ones never.
template <class Fn>
void ForEachVisibleDatabase(TVODConfig& config, const TVODUser* asker, Fn fn) {
    TVODDatabaseContainers& databases = config.Databases();
    for (int32_t i = 0; i < databases.Count(); ++i) {
        // The two built-in databases are passed over before the access test, so they stay hidden
        // from administrators too. Their names are compared without regard to case.
        TVODDatabaseContainer& database = *databases.GetItem(i);
        if (AnsiSameText(database.GetName(), kVODConfigurationDatabaseName) ||
            AnsiSameText(database.GetName(), kVODCursorCacheDatabaseName))
            continue;
        if (!IsAdministratorUser(config, asker) && !(asker && database.CanAccess(*asker)))
            continue;
        fn(database);
    }
}

void FillDatabases(TVODLocalSessionManager& session, TRowWriter& rows, const TVODUser* asker) {
    TVODConfig& config = *session.Config();
    ForEachVisibleDatabase(config, asker, [&](TVODDatabaseContainer& database) {
        rows.Begin();
        rows["Name"].SetAsString(database.GetName());
        rows.SetText("Description", database.Description());
        rows.SetText("Attributes", database.Attributes());
        // For a system database the path is left out, whoever asks.
        if (!database.IsSystem())
            rows.SetText("Path", database.Path());
        rows["InMemory"].SetAsBoolean(database.InMemory());
        rows["EncryptedCatalog"].SetAsBoolean(database.EncryptedCatalog());
        rows["DefaultCollation"].SetAsString(
            session.GetCollationName(static_cast<uint32_t>(database.DefaultCollation())));
        if (session.Settings->GetShowDatabaseCatalogVersions()) {
            // Read through the database's manager, which goes again unless
            // the database was in use.
            const bool registered = session.FindDatabaseManager(database) != nullptr;
            // This call can create and register a manager, so whether one existed had to be noted
            // before it.
            TVODLocalDatabaseManager* manager = session.GetDatabaseManager(database);
            const int64_t version = manager->GetCatalogVersion();
            // The version is already in a local variable, since the manager may be gone after
            // this. One that was registered before, or that is open, is still needed elsewhere and
            // stays.
            if (!registered && !manager->IsOpen)
                session.ReleaseDatabaseManager(database);
            rows["CatalogVersion"].SetAsDecimal(version);
        }
        WriteObjectSQL(rows, database);
        rows.Post();
    });
}

void FillDatabasePrivileges(TVODLocalSessionManager& session, TRowWriter& rows,
                            const TVODUser* asker) {
    TVODConfig& config = *session.Config();
    // AddPrivileges needs this for each database, so it is worked out once ahead of the walk.
    const bool administrator = IsAdministratorUser(config, asker);
    ForEachVisibleDatabase(config, asker, [&](TVODDatabaseContainer& database) {
        rows.AddPrivileges(database.GetName(), database.Privileges(), asker, administrator);
    });
}

// One system table. Layout makes an object that supplies the table's name and columns,
// AdministratorsOnly withholds the grant to the public role, and Volatile is copied to the table's
// RefillOnRefresh. Fill may be null, and the refresh then runs without a row writer.
struct TSystemTable {
    std::function<std::unique_ptr<TVODConfigObjects>(TVODConfig&)> Layout;
    bool AdministratorsOnly;
    bool Volatile;
    TFillRoutine Fill;
};

// Makes a fresh collection of the given class on each call, and the caller owns it. It is used for
// its table name and column definitions, not to hold configuration entries.
template <class T>
std::unique_ptr<TVODConfigObjects> LayoutOf(TVODConfig& config) {
    return std::make_unique<T>(&config, false);
}

// The tables in the order they are registered.
const std::vector<TSystemTable>& SystemTables() {
    // Built once, on the first call, and never changed afterwards, so the entry pointers returned
    // by FindSystemTable stay valid. A new system table needs an entry here, both to be registered
    // and to be found again for its refills.
    static const std::vector<TSystemTable> tables = {
        {LayoutOf<TVODDataTypes>, false, false, FillDataTypes},
        {LayoutOf<TVODCollations>, false, false, FillCollations},
        {LayoutOf<TVODModules>, false, false, vodsystables::FillModules},
        {LayoutOf<TVODTextFilters>, false, false, vodsystables::FillTextFilters},
        {LayoutOf<TVODWordGenerators>, false, false, vodsystables::FillWordGenerators},
        {LayoutOf<TVODMigrators>, false, false, vodsystables::FillMigrators},
        {LayoutOf<TVODMigratorParams>, false, false, vodsystables::FillMigratorParams},
        {LayoutOf<TVODMigratorTables>, false, false, vodsystables::FillMigratorTables},
        {LayoutOf<TVODMigratorViews>, false, false, vodsystables::FillMigratorViews},
        {LayoutOf<TVODMigratorFunctions>, false, false, vodsystables::FillMigratorFunctions},
        {LayoutOf<TVODMigratorProcedures>, false, false, vodsystables::FillMigratorProcedures},
        {LayoutOf<TVODLogEvents>, true, false, FillLogEvents},
        {LayoutOf<TVODBackups>, false, true, FillBackups},
        {LayoutOf<TVODServerSessions>, true, true, nullptr},
        {LayoutOf<TVODServerSessionLocks>, true, true, nullptr},
        {LayoutOf<TVODServerStatistics>, true, true, nullptr},
        {LayoutOf<TVODUpdates>, false, true, FillUpdates},
        {LayoutOf<TVODUsers>, false, false, FillUsers},
        {LayoutOf<TVODRoles>, false, false, FillRoles},
        {LayoutOf<TVODUserRoles>, false, false, FillUserRoles},
        {LayoutOf<TVODDatabaseContainers>, false, false, FillDatabases},
        {LayoutOf<TVODDatabasePrivileges>, false, false, FillDatabasePrivileges},
        {LayoutOf<TVODJobs>, true, true, FillJobs},
        {LayoutOf<TVODStores>, false, false, FillStores},
        {LayoutOf<TVODStoreFiles>, false, true, FillFiles},
        {LayoutOf<TVODStorePrivileges>, false, false, FillStorePrivileges},
    };
    return tables;
}

const TSystemTable* FindSystemTable(TVODConfig& config, const std::string& name) {
    // The list holds no names, so each entry's layout is built just to ask for its table name. A
    // table that is not listed gives null, which RefreshConfigurationTable takes as nothing to do.
    for (const TSystemTable& entry : SystemTables())
        if (AnsiSameText(entry.Layout(config)->GetSystemTableName(), name))
            return &entry;
    return nullptr;
}

}  // namespace

void TVODLocalSessionManager::AddConfigurationTables() {
    if (!configDatabase_)
        return;
    // While this is set RefreshConfigurationTable returns at once, so no table is refilled while
    // the catalog is only partly built.
    registeringTables_ = true;
    PushUser();
    // The tables are made and owned by the system user, whoever is logged in. PushUser saved the
    // earlier user, and PopUser brings it back on both ways out.
    SetCurrentUser(config_->SystemUser());
    TVODDatabaseContainer& database = configDatabase_->Database();
    // The database is writable only while the tables are being registered; both the normal end and
    // the outer handler set it read-only again.
    database.SetReadOnly(false);
    try {
        // The whole list is registered in one catalog update, so a failure at any entry cancels
        // the tables added before it as well.
        configDatabase_->BeginCatalogUpdate();
        try {
            TVODCatalog& catalog = configDatabase_->Catalog();
            TVODBaseTables& tables = catalog.DefaultSchema().BaseTables();
            for (const TSystemTable& entry : SystemTables()) {
                std::unique_ptr<TVODConfigObjects> layout = entry.Layout(*config_);
                std::unique_ptr<TVODConfigObject> made = tables.NewOwnedItem(config_->SystemUser());
                auto* table = static_cast<TVODBaseTable*>(made.get());
                table->SetSystem(true);
                table->SetReadOnly(true);
                table->SetName(layout->GetSystemTableName());
                table->SetStoredName(layout->GetSystemTableName());
                // The slot is asked for after the previous table has been added to the catalog, so
                // the search can take that table's slot into account.
                table->SetLockSlot(catalog.GetFreeTableSlot());
                // The row ID column and its key are defined before the columns of the layout, so
                // they come first in the table.
                table->AddRowIDColumn();
                table->AddRowIDPrimaryKey(false);
                table->GrantDefaultPrivileges();
                // Tables open to everyone are granted to the public role, and their fill routines
                // decide which rows a user sees. The others keep just the default privileges.
                if (!entry.AdministratorsOnly)
                    table->GrantPrivilege(config_->SystemUser(), config_->PublicRole(), 0);
                layout->DefineSystemTable(*table);
                table->RefillOnRefresh = entry.Volatile;
                // The table is complete before it is added, and the unique_ptr lets go only once
                // Add has returned.
                tables.Add(table);
                made.release();
            }
            configDatabase_->EndCatalogUpdate();
        } catch (...) {
            // The inner handler deals with the catalog update alone; the outer one then restores
            // the read-only state, the user and the flag, also when the update could not begin.
            configDatabase_->CancelCatalogUpdate();
            throw;
        }
    } catch (...) {
        database.SetReadOnly(true);
        PopUser();
        registeringTables_ = false;
        throw;
    }
    database.SetReadOnly(true);
    PopUser();
    registeringTables_ = false;
}

void TVODLocalSessionManager::RefreshConfigurationTable(TVODBaseTable& table) {
    // A fill can itself read tables of this database, and the flag stops that from starting a
    // second refill. Without a configuration database there is nothing to fill, and transient
    // tables are left alone.
    if (registeringTables_ || refreshingTable_ || !configDatabase_ || table.IsTransient())
        return;
    const TSystemTable* entry = FindSystemTable(*config_, table.GetName());
    auto* manager =
        dynamic_cast<TVODTableManager*>(configDatabase_->GetTableManagers().FindManager(table));
    // A table that is not in the list, or that has no table manager registered, is left as it is
    // without an error.
    if (!entry || !manager)
        return;
    // From here on each way out must clear this flag, or no configuration table would be refilled
    // again in this session.
    refreshingTable_ = true;
    // The rows are written with full rights, but show what the user who
    // asked may see.
    PushUser();
    // The order matters: PushUser has put the asking user on the stack, and it is read from there
    // before the system user takes its place.
    const TVODUser* asker = GetStackedUser();
    SetCurrentUser(config_->SystemUser());
    // The table stays open with the files it was filled through: opened
    // again, a read-only table's files could not be written by the next
    // refill.
    manager->KeepOpen = true;
    try {
        // Stays an empty function when the entry has no fill routine. Refill is called all the
        // same and has to accept that.
        std::function<void(TRowWriter&)> write;
        if (entry->Fill)
            write = [&](TRowWriter& rows) { entry->Fill(*this, rows, asker); };
        TRowWriter::Refill(*manager, table, write);
    } catch (...) {
        // Brings back the asking user before the exception goes on; otherwise the session would
        // continue with the rights of the system user.
        PopUser();
        refreshingTable_ = false;
        throw;
    }
    PopUser();
    refreshingTable_ = false;
}

void TVODLocalSessionManager::InvalidateConfigurationTables() {
    if (!IsLoggedIn() || !configDatabase_ || !configDatabase_->IsOpen)
        return;
    // AddConfigurationTables puts its tables into the default schema, so this list covers all the
    // tables it made.
    TVODBaseTables& tables = configDatabase_->Catalog().DefaultSchema().BaseTables();
    // Only the mark is cleared, which keeps this cheap enough to call after a change; no row is
    // read or written here.
    for (int32_t i = 0; i < tables.Count(); ++i)
        static_cast<TVODBaseTable*>(tables.GetItem(i))->Filled = false;
}

void TVODLocalSessionManager::InvalidateConfigurationTable(const std::string& tableName) {
    // With no open configuration database there are no marks to clear, so a caller such as
    // SetFilesStore need not check for one first.
    if (!configDatabase_ || !configDatabase_->IsOpen)
        return;
    // The lookup with false gives null for an unknown name, and the call then does nothing.
    if (TVODConfigObject* table =
            configDatabase_->Catalog().DefaultSchema().BaseTables().FindByName(tableName, false))
        static_cast<TVODBaseTable*>(table)->Filled = false;
}
