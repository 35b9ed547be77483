/*
 * Stands in for the session, execution layer and database that the schema object managers call, so
 * tests can run them over real catalog and lock files. A FakeDatabase looks up or adds its
 * definition in the session's configuration, then builds its catalog, lock manager, catalog
 * manager and three registries on top of it. Managers reach the session through the database, and
 * calls leave short texts in Calls for tests to compare. Open must come before table work, and
 * StartTransaction before Commit or Rollback. The session must outlive its databases, because
 * their definitions live in its configuration.
 */
#include "eval_services_fakes.h"

#include <algorithm>
#include <filesystem>

#include "engine/catalog/vodconfig_schemas.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"

namespace evaltest {

namespace {

// Users made by the configuration hash their passwords at the lowest cost.
TVODConfigSettings CheapConfigSettings() {
    TVODConfigSettings settings;
    settings.PasswordHashOpsLimit = kVODMinPasswordHashOpsLimit;
    settings.PasswordHashMemLimit = kVODMinPasswordHashMemLimit;
    return settings;
}

// Being noreturn, it lets the two Create methods below call their factory straight after the null
// check, with no return in between.
[[noreturn]] void RaiseNotInstalled(const std::string& what) {
    throw EVODException(voderr::Statement, ComposeMessage(voderr::StatementMsg,
                                                          {"0", "0", what + " is not installed"}));
}

}  // namespace

// ---- FakeProgress -------------------------------------------------------------------

bool FakeProgress::DoProgress() {
    // The report is counted before the comparison, so with StopAfter 3 the first and second
    // reports return true and the third, like those after it, returns false.
    ++Reports;
    Percents.push_back(Info().Percent);
    return StopAfter == 0 || Reports < StopAfter;
}

// ---- FakeSession ----------------------------------------------------------------------

FakeSession::FakeSession(std::string processText, int32_t sessionID, std::string sessionName)
    : ProcessText(std::move(processText)),
      SessionID(sessionID),
      SessionName(std::move(sessionName)),
      Config(std::make_unique<TVODConfig>(CheapConfigSettings())),
      Evaluator(std::make_unique<TVODLocalExprEvaluator>(true, nullptr)),
      DefaultExecution(std::make_unique<FakeExecution>()) {
    // The session starts as the administrator. CurrentUser and Execution are plain pointers into
    // Config and DefaultExecution, so a test may point them elsewhere without a change of
    // ownership.
    Config->SetName("VODConfig");
    Config->SetVersion(kVODConfigMetadataVersion);
    CurrentUser = Config->AdministratorUser();
    Execution = DefaultExecution.get();
}

FakeSession::~FakeSession() = default;

// Only saves the current user; switching is a separate SetCurrentUser call. With A current,
// PushUser, SetCurrentUser B, PopUser ends with A again.
void FakeSession::PushUser() {
    Calls.push_back("PushUser");
    UserStack.push_back(CurrentUser);
}

// The call is recorded even when nothing was pushed; in that case the current user stays as it is.
void FakeSession::PopUser() {
    Calls.push_back("PopUser");
    if (UserStack.empty())
        return;
    CurrentUser = UserStack.back();
    UserStack.pop_back();
}

void FakeSession::SetCurrentUser(TVODUser* user) {
    Calls.push_back("SetCurrentUser " + (user ? user->GetName() : std::string("(none)")));
    CurrentUser = user;
}

void FakeSession::RequirePrivilege(TVODPrivilegedConfigObject& object, int32_t privilege,
                                   const std::string& operation) {
    // Recorded before the check, so a refused request still shows up in Calls. Denied is matched
    // by number alone: with 1 in it, privilege 1 is refused on every object.
    Calls.push_back("RequirePrivilege " + IntToText(privilege) + " " + operation + " " +
                    object.GetName());
    if (Denied.count(privilege) != 0)
        throw EVODException(voderr::NoPrivilege,
                            ComposeMessage(voderr::NoPrivilegeMsg, {operation}));
}

void FakeSession::ReportAltering(int32_t phase, const TVODConfigObject& object,
                                 const std::string& detail) {
    Calls.push_back("ReportAltering " + IntToText(phase) + " " + object.GetName() + " " + detail);
}

void FakeSession::ReportVerifying(int32_t phase, const TVODConfigObject& object,
                                  const std::string& detail) {
    Calls.push_back("ReportVerifying " + IntToText(phase) + " " + object.GetName() + " " + detail);
}

void FakeSession::ReportEmptying(int32_t phase, const TVODConfigObject& object) {
    Calls.push_back("ReportEmptying " + IntToText(phase) + " " + object.GetName());
}

void FakeSession::ReportOptimizing(int32_t phase, const TVODConfigObject& object) {
    Calls.push_back("ReportOptimizing " + IntToText(phase) + " " + object.GetName());
}

void FakeSession::StatusMessage(const std::string& text, bool force) {
    StatusMessages.push_back(text);
}

// The values are copied out of the exception, so the entry stays usable after the caught object is
// gone. Calls gets only the code and the operation; the message text is found in Errors.
void FakeSession::LogError(const std::exception& error, int32_t operationCode) {
    LoggedError logged;
    logged.Operation = operationCode;
    if (const auto* engineError = dynamic_cast<const EVODException*>(&error)) {
        logged.Code = engineError->ErrorCode();
        logged.Message = engineError->ErrorMsg();
    } else {
        logged.Code = 9999;
        logged.Message = error.what();
    }
    Calls.push_back("LogError " + IntToText(logged.Code) + " " + IntToText(operationCode));
    Errors.push_back(logged);
}

void FakeSession::LogMessage(const std::string& text) {
    LogMessages.push_back(text);
}

void FakeSession::StartProgress() {
    Calls.push_back("StartProgress");
    Progress.StartProgress();
}

// The percent has to be stored first, because DoProgress copies it from Info() into Percents. A
// false answer tells the caller to stop.
bool FakeSession::UpdateProgressPercent(int32_t percent) {
    Progress.Info().Percent = percent;
    return Progress.UpdateProgress();
}

void FakeSession::FinishProgress() {
    Calls.push_back("FinishProgress");
    Progress.FinishProgress();
}

void FakeSession::RefreshConfigurationTable(TVODBaseTable& table) {
    Calls.push_back("RefreshConfigurationTable " + table.GetName());
    if (OnRefreshConfigurationTable)
        OnRefreshConfigurationTable(table);
}

// Only records the call: unlike RefreshConfigurationTable, it runs no callback, so the table's
// rows stay as they are.
void FakeSession::RefreshConfigurationIfChanged(TVODBaseTable& table) {
    Calls.push_back("RefreshConfigurationIfChanged " + table.GetName());
}

TVODEvalExecutionServices* FakeSession::GetExecutionServices() {
    return Execution;
}

// Returns copies in call order. A call shorter than the prefix does not match, and an empty prefix
// matches all calls. "ReportEmptying 0" finds "ReportEmptying 0 T" but not "ReportEmptying 1 T".
std::vector<std::string> FakeSession::CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : Calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

// ---- FakeExecution ----------------------------------------------------------------------

std::unique_ptr<TVODCursor> FakeExecution::CreateCursor(TVODVirtualTableManager& manager,
                                                        const std::string& name, bool readOnly,
                                                        bool exclusive, bool indexed) {
    // Recorded before the factory check, so a test without a factory can still see which cursor
    // was asked for and with which flags.
    Calls.push_back("CreateCursor " + name + " ro=" + (readOnly ? "1" : "0") +
                    " ex=" + (exclusive ? "1" : "0") + " ix=" + (indexed ? "1" : "0"));
    if (!CursorFactory)
        RaiseNotInstalled("The cursor factory");
    return CursorFactory(manager, name, readOnly, exclusive, indexed);
}

std::unique_ptr<TVODSchemaObjectManager> FakeExecution::CreateQueryResultTableManager(
    TVODEvalDatabaseManager& databaseManager, TVODBaseTable& table) {
    Calls.push_back("CreateQueryResult " + table.GetName());
    if (!ResultFactory)
        RaiseNotInstalled("The query-result manager factory");
    return ResultFactory(databaseManager, table);
}

// ---- FakeDatabase -----------------------------------------------------------------------

FakeDatabase::FakeDatabase(FakeSession& session, TVODFileManager& files, const std::string& name,
                           const std::string& path, bool inMemory)
    : Session(&session), Files(&files) {
    TVODConfig& config = *session.Config;
    // The configuration's own definitions ("Configuration") are reused.
    Database = static_cast<TVODDatabaseContainer*>(config.Databases().FindByName(name, false));
    if (Database == nullptr) {
        // The unique_ptr owns the new definition until Add has returned; only then does release
        // leave it to the configuration. Releasing earlier would leak it if SetName or Add threw.
        std::unique_ptr<TVODConfigObject> made = config.Databases().NewOwnedItem(nullptr);
        Database = static_cast<TVODDatabaseContainer*>(made.get());
        Database->SetName(name);
        config.Databases().Add(Database);
        made.release();
    }
    Database->SetPath(path);
    Database->SetInMemory(inMemory);

    // This object owns the catalog while the definition keeps only a pointer to it, which is why
    // the destructor clears that pointer.
    Catalog = std::make_unique<TVODCatalog>(&config);
    Catalog->SetParent(Database);
    Database->SetCatalog(Catalog.get());

    const TVODEngineManagerSettings& settings = session.Settings;
    const std::string catalogFile = settings.GetCatalogName() + settings.GetCatalogExtension();
    // The lock manager is made first because the catalog manager is given a pointer to it. Both
    // files share the catalog's base name and differ by extension; the backup name is the full
    // catalog file name with the old-file suffix added.
    LockManager = std::make_unique<TVODDatabaseLockManager>(Database, this, Files);
    LockManager->SetFileName(settings.GetCatalogName() + settings.GetLockExtension());
    LockManager->SetSessionSlot(session.GetConfigurationLockSlot());
    CatalogManager =
        std::make_unique<TVODCatalogManager>(Catalog.get(), this, Files, LockManager.get());
    CatalogManager->SetFileName(catalogFile);
    CatalogManager->SetBackupFileName(catalogFile + settings.GetOldFileSuffix());
    // Stamps the metadata version through the manager's before-save hook, so callers of
    // SaveCatalog need not set it themselves.
    CatalogManager->OnBeforeSave = [this](TVODConfigObject&) {
        Catalog->SetVersion(kVODCatalogMetadataVersion);
    };
    TableManagers = std::make_unique<TVODTableManagers>(*this);
    ViewManagers = std::make_unique<TVODViewManagers>(*this);
    RoutineManagers = std::make_unique<TVODRoutineManagers>(*this);
}

// Teardown runs against the order of construction: registries first, then the catalog manager,
// then the lock manager it points to. The definition outlives this object, so its catalog pointer
// is cleared before the catalog is freed. An exception must not leave a destructor, hence the
// catch around the close.
FakeDatabase::~FakeDatabase() {
    try {
        CloseDatabase();
    } catch (...) {
        // A test that failed half way still frees its files.
    }
    RoutineManagers.reset();
    ViewManagers.reset();
    TableManagers.reset();
    CatalogManager.reset();
    LockManager.reset();
    Database->SetCatalog(nullptr);
    Catalog.reset();
}

// Names are compared without regard to case, and an empty name means the default schema. Other
// schemas give null, which callers must expect.
TVODFileManager* FakeDatabase::GetSchemaFileManager(const std::string& schemaName) {
    if (schemaName.empty() || TextEqualCI(schemaName, "Default"))
        return Files;
    if (TextEqualCI(schemaName, "Information"))
        return &InformationFiles;
    return nullptr;
}

// Type 0 means no lock. UnlockDatabase skips it as well, so a lock and unlock pair with the same
// type stays balanced.
void FakeDatabase::LockDatabase(int32_t lockType) {
    if (lockType != 0)
        LockManager->LockObject(*Database, lockType, -1);
}

void FakeDatabase::UnlockDatabase(int32_t lockType) {
    if (lockType != 0)
        LockManager->UnlockObject(*Database, lockType);
}

bool FakeDatabase::IsInTransaction() {
    return (Database->StateBits() & vodstate::InTransaction) != 0;
}

void FakeDatabase::FillInformationTable(TVODBaseTable& table) {
    Calls.push_back("FillInformationTable " + table.GetName());
    if (OnFillInformationTable)
        OnFillInformationTable(table);
}

void FakeDatabase::RefreshCatalogIfChanged() {
    Calls.push_back("RefreshCatalogIfChanged");
}

// The lock file opens first because the catalog manager works with the lock manager. If a later
// step throws, both are closed again and IsOpen stays false, so a following CloseDatabase does
// nothing.
void FakeDatabase::Open(int32_t lockType) {
    LockManager->Open();
    try {
        CatalogManager->InitializeHeader();
        CatalogManager->Open();
        Catalog->SetCatalogLoaded(true);
        LockDatabase(lockType);
    } catch (...) {
        CatalogManager->Close();
        LockManager->Close();
        throw;
    }
    HeldDatabaseLock = lockType;
    IsOpen = true;
}

// IsOpen is cleared at the start, so the destructor's call after an explicit close returns at
// once. Managers close while the database lock is still held, and the lock is released before the
// lock file closes.
void FakeDatabase::CloseDatabase() {
    if (!IsOpen)
        return;
    IsOpen = false;
    TableManagers->CloseAllManagers();
    if (HeldDatabaseLock != 0)
        UnlockDatabase(HeldDatabaseLock);
    HeldDatabaseLock = 0;
    CatalogManager->Close();
    LockManager->Close();
}

// The catalog is marked modified inside the update, so EndUpdate finds it changed even if the test
// altered nothing.
void FakeDatabase::SaveCatalog() {
    CatalogManager->BeginUpdate();
    Catalog->SetModified(true);
    CatalogManager->EndUpdate();
}

// The table is complete with name, row ID column and lock slot before it joins the schema. The
// schema then owns it, so the returned reference must not be used after the table or the catalog
// is gone.
TVODBaseTable& FakeDatabase::NewTable(const std::string& name) {
    TVODBaseTables& tables = Catalog->DefaultSchema().BaseTables();
    std::unique_ptr<TVODConfigObject> made = tables.NewItem();
    auto* table = static_cast<TVODBaseTable*>(made.get());
    table->SetName(name);
    table->AddRowIDColumn();
    table->SetLockSlot(Catalog->GetFreeTableSlot());
    tables.Add(table);
    made.release();
    return *table;
}

// Gets no lock slot, and StartTransaction does not enlist it, since that walks the default schema
// only.
TVODBaseTable& FakeDatabase::NewInformationTable(const std::string& name) {
    TVODBaseTables& tables = Catalog->InformationSchema().BaseTables();
    std::unique_ptr<TVODConfigObject> made = tables.NewItem();
    auto* table = static_cast<TVODBaseTable*>(made.get());
    table->SetName(name);
    table->AddRowIDColumn();
    tables.Add(table);
    made.release();
    return *table;
}

void FakeDatabase::StartTransaction() {
    // Every table of the database, in lock-slot order, under one lock on
    // the database object.
    std::vector<TVODPrivilegedConfigObject*> enlisted;
    TVODBaseTables& tables = Catalog->DefaultSchema().BaseTables();
    for (int32_t i = 0; i < tables.Count(); ++i)
        enlisted.push_back(static_cast<TVODBaseTable*>(tables.GetItem(i)));
    // Creation order does not matter here: tables with slots 3, 1, 2 are enlisted as 1, 2, 3.
    std::sort(enlisted.begin(), enlisted.end(), [](auto* a, auto* b) {
        return static_cast<TVODBaseTable*>(a)->LockSlot() <
               static_cast<TVODBaseTable*>(b)->LockSlot();
    });
    Catalog->EnlistedTables = enlisted;
    LockDatabase(vodlock::Transaction);
    Database->SetInTransaction();
    TableManagers->StartTransactionAll();
}

// The write lock is taken on top of the transaction lock and covers only the registry's commit. If
// that throws, just the write lock is released: the flag, the transaction lock and the enlisted
// tables remain, so Rollback can still be called.
void FakeDatabase::Commit() {
    LockDatabase(vodlock::Write);
    try {
        TableManagers->CommitTransactionAll();
    } catch (...) {
        UnlockDatabase(vodlock::Write);
        throw;
    }
    UnlockDatabase(vodlock::Write);
    Database->ClearInTransaction();
    UnlockDatabase(vodlock::Transaction);
    TableManagers->CloseIdleManagers();
    Catalog->EnlistedTables.clear();
}

// Ends as Commit does but takes no write lock. The flag is cleared and the lock released before
// idle managers are closed.
void FakeDatabase::Rollback() {
    TableManagers->RollbackTransactionAll();
    Database->ClearInTransaction();
    UnlockDatabase(vodlock::Transaction);
    TableManagers->CloseIdleManagers();
    Catalog->EnlistedTables.clear();
}

// ---- EvalFiles --------------------------------------------------------------------------

EvalFiles::EvalFiles()
    : Environment(std::make_unique<TVODEnvironment>()),
      OSFiles(std::make_unique<TVODOSFileManager>(Environment.get())),
      MemoryFiles(std::make_unique<TVODMemoryFileManager>(Environment.get())) {}

EvalFiles::~EvalFiles() = default;

// An existing folder is no error, so two sessions asking for the same name share one folder. With
// scratch path "/s", "db" gives "/s/db/", and the closing slash lets file names be appended
// directly.
std::string EvalFiles::DatabaseFolder(const std::string& name) const {
    std::string path = folder.Path() + "/" + name;
    std::filesystem::create_directories(path);
    return path + "/";
}

}  // namespace evaltest
