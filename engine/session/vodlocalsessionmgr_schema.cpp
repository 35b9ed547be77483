// What the schema statements of a database ask of the session about
// another database: CREATE TABLE ... LIKE a table of another database reads
// that database's catalog under its read lock.

#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"

TVODStatementDatabase& TVODLocalSessionManager::OpenDatabaseForRead(const std::string& name) {
    auto* manager = static_cast<TVODLocalDatabaseManager*>(OpenDatabase(name, 1));
    try {
        manager->BeginCatalogRead();
    } catch (...) {
        TVODDatabaseManager* closing = manager;
        Quietly([&] { CloseDatabase(closing); });
        throw;
    }
    return *manager;
}

void TVODLocalSessionManager::CloseDatabaseForRead(TVODStatementDatabase& database) {
    auto& manager = dynamic_cast<TVODLocalDatabaseManager&>(database);
    Quietly([&] { manager.EndCatalogRead(); });
    TVODDatabaseManager* closing = &manager;
    CloseDatabase(closing);
}
