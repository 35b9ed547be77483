// The session's side of BACKUP and RESTORE DATABASE, PUBLISH and UNPUBLISH
// DATABASE and SAVE and LOAD UPDATES: the login check, the database looked
// up under the configuration's read access, the status messages, and the
// database manager doing the work.

#include "engine/catalog/vodconfig_databases.h"
#include "engine/foundation/voderror.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"

namespace {

// Runs a database operation of the shape they all share: checks, read
// access, the database, the start message, the system-object check, the
// work; the end message says whether it finished.
template <class Report, class Work>
bool RunDatabaseOperation(TVODLocalSessionManager& session, TVODConfigManager& manager,
                          TVODConfig& config, const std::string& operation, const std::string& name,
                          Report report, Work work) {
    // A refused login raises before the read access begins, so there is nothing to release and no
    // status message is sent.
    session.RequireLogin(operation);
    manager.BeginRead();
    // Stays null until the lookup succeeds; the handler tests it to tell a failed lookup, which
    // has no database to report on, from a later failure.
    TVODDatabaseContainer* database = nullptr;
    bool done = false;
    try {
        // The lookup is made for the current user. Its result is dereferenced on the next line, so
        // a name that is not found has to leave here as an exception, with the pointer still null.
        database = static_cast<TVODDatabaseContainer*>(
            config.Databases().FindByNameFor(name, session.CurrentUser(), true));
        // Reported ahead of the system check, so a refused system database still gets a matching
        // pair of messages, Started and then Failed.
        report(vodphase::Started, *database);
        database->CheckNotSystem();
        // The work may fail in two ways: by raising, which goes through the handler, or by
        // returning false, which ends in a Failed message and a false result without an exception.
        done = work(*session.GetDatabaseManager(*database));
    } catch (...) {
        if (database)
            report(vodphase::Failed, *database);
        // Balances BeginRead on the failing path; the caller then gets the original exception.
        manager.EndRead();
        throw;
    }
    // Stands outside the try block on purpose: if it raised inside, the handler would end the same
    // read access a second time.
    manager.EndRead();
    report(done ? vodphase::Completed : vodphase::Failed, *database);
    return done;
}

}  // namespace

// For a database named Sales the login check is given the text "BACKUP DATABASE Sales". Only the
// name is used here, to find the database; the other arguments pass unchanged to its manager.
bool TVODLocalSessionManager::BackupDatabase(const std::string& name, const std::string& backupName,
                                             const std::string& storeName,
                                             const std::vector<std::string>& tables,
                                             const std::string& description, int32_t compression,
                                             bool includeCatalog, bool catalogOnly,
                                             bool includePublished) {
    return RunDatabaseOperation(
        *this, *configManager_, *config_, ComposeMessage("BACKUP DATABASE %s", {name}), name,
        [this](int32_t phase, TVODDatabaseContainer& d) { ReportBackingUp(phase, d); },
        [&](TVODLocalDatabaseManager& database) {
            // The arguments are captured by reference, which holds because RunDatabaseOperation
            // calls the work before it returns and does not keep it.
            return database.BackupDatabase(backupName, storeName, tables, description, compression,
                                           includeCatalog, catalogOnly, includePublished);
        });
}

// The configuration is only read while the restore runs, so unlike publishing this asks for a
// login but not for a writable configuration.
bool TVODLocalSessionManager::RestoreDatabase(const std::string& name,
                                              const std::string& backupName,
                                              const std::string& storeName,
                                              const std::vector<std::string>& tables,
                                              bool restoreCatalog, bool catalogOnly,
                                              bool resetPublished) {
    return RunDatabaseOperation(
        *this, *configManager_, *config_, ComposeMessage("RESTORE DATABASE %s", {name}), name,
        [this](int32_t phase, TVODDatabaseContainer& d) { ReportRestoring(phase, d); },
        [&](TVODLocalDatabaseManager& database) {
            return database.RestoreDatabase(backupName, storeName, tables, restoreCatalog,
                                            catalogOnly, resetPublished);
        });
}

bool TVODLocalSessionManager::PublishDatabase(const std::string& name,
                                              const std::vector<std::string>& tables,
                                              int32_t publishMode) {
    // Composed once, because the two checks here and the shared runner all need the same text.
    const std::string operation = ComposeMessage("PUBLISH DATABASE %s", {name});
    RequireLogin(operation);
    // Checked before the runner starts, so a read-only configuration raises without a lookup or a
    // Started message. The login check comes first and therefore decides which error a session
    // without a login sees; the runner repeats it.
    RequireWritableConfiguration(operation);
    return RunDatabaseOperation(
        *this, *configManager_, *config_, operation, name,
        [this](int32_t phase, TVODDatabaseContainer& d) { ReportPublishing(phase, d); },
        [&](TVODLocalDatabaseManager& database) {
            return database.PublishDatabase(tables, publishMode);
        });
}

// Keeps the same order of checks as PublishDatabase: login, then writable configuration, then the
// shared run.
bool TVODLocalSessionManager::UnpublishDatabase(const std::string& name,
                                                const std::vector<std::string>& tables) {
    const std::string operation = ComposeMessage("UNPUBLISH DATABASE %s", {name});
    RequireLogin(operation);
    RequireWritableConfiguration(operation);
    return RunDatabaseOperation(
        *this, *configManager_, *config_, operation, name,
        [this](int32_t phase, TVODDatabaseContainer& d) { ReportUnpublishing(phase, d); },
        [&](TVODLocalDatabaseManager& database) { return database.UnpublishDatabase(tables); });
}

// A false from SaveUpdates is not raised: the session reports Failed and hands the false on, so
// callers must look at the result as well as catch exceptions.
bool TVODLocalSessionManager::SaveDatabaseUpdates(const std::string& name,
                                                  const std::string& updatesName,
                                                  const std::string& storeName,
                                                  const std::vector<std::string>& tables,
                                                  const std::string& description,
                                                  int32_t compression, bool ifNotEmpty) {
    return RunDatabaseOperation(
        *this, *configManager_, *config_, ComposeMessage("SAVE UPDATES TO DATABASE %s", {name}),
        name, [this](int32_t phase, TVODDatabaseContainer& d) { ReportSavingUpdates(phase, d); },
        [&](TVODLocalDatabaseManager& database) {
            return database.SaveUpdates(updatesName, storeName, tables, description, compression,
                                        ifNotEmpty);
        });
}

// Missing updates are not judged here; the flag goes to the manager, and its result alone picks
// the end message.
bool TVODLocalSessionManager::LoadDatabaseUpdates(const std::string& name,
                                                  const std::string& updatesName,
                                                  const std::string& storeName,
                                                  const std::vector<std::string>& tables,
                                                  bool ignoreMissingUpdates) {
    return RunDatabaseOperation(
        *this, *configManager_, *config_, ComposeMessage("LOAD UPDATES FOR DATABASE %s", {name}),
        name, [this](int32_t phase, TVODDatabaseContainer& d) { ReportLoadingUpdates(phase, d); },
        [&](TVODLocalDatabaseManager& database) {
            return database.LoadUpdates(updatesName, storeName, tables, ignoreMissingUpdates);
        });
}
