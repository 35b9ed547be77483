// COMPARE DATABASE: the session finds both databases under the
// configuration's read access and reports around the comparison; the
// database manager builds its default schema's difference to the other
// database's objects with both catalogs read-locked.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_databases.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/foundation/voderror.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"

// Builds the difference between the default schemas of two database managers and leaves it in this
// manager's own schema. The session's method of the same name resolves both names, refuses system
// databases and keeps the configuration read from the lookup until the comparison returns. Here
// each database is opened shared before its catalog is read-locked, and the locks go before the
// databases are closed.
void TVODLocalDatabaseManager::CompareDatabase(TVODLocalDatabaseManager& other, char separator) {
    // Both names may lead to one manager; it is then opened, locked and released once, not twice.
    const bool same = &other == this;
    Open(vodlock::Shared);
    // These counts tell the handler how far the setup got. If other.BeginCatalogRead() throws,
    // opened is 2 and reading is 1: only this catalog's read ends, but both databases are closed.
    int32_t opened = 1;
    int32_t reading = 0;
    try {
        if (!same) {
            other.Open(vodlock::Shared);
            ++opened;
        }
        BeginCatalogRead();
        ++reading;
        if (!same) {
            other.BeginCatalogRead();
            ++reading;
        }
        TVODSchema& mine = catalog_->DefaultSchema();
        TVODSchema& theirs = other.Catalog().DefaultSchema();
        // Both lists are selected afresh: the catalogs may have changed
        // since they were last prepared.
        mine.Objects().Clear();
        theirs.Objects().Clear();
        mine.Difference().BuildDifference(mine.Objects(), theirs.Objects(), separator);
        // An information table already made was filled from an earlier difference, so its filled
        // mark is dropped.
        if (TVODBaseTable* table = MadeInformationTable("SchemaDifference"))
            table->Filled = false;
    } catch (...) {
        if (reading > 1)
            Quietly([&] { other.EndCatalogRead(); });
        if (reading > 0)
            Quietly([&] { EndCatalogRead(); });
        if (opened > 1)
            Quietly([&] { other.Close(); });
        Quietly([&] { Close(); });
        throw;
    }
    if (!same)
        other.EndCatalogRead();
    EndCatalogRead();
    if (!same)
        other.Close();
    Close();
}

void TVODLocalSessionManager::CompareDatabase(const std::string& name, const std::string& otherName,
                                              char separator) {
    RequireLogin(ComposeMessage("COMPARE DATABASE %s TO %s", {name, otherName}));
    configManager_->BeginRead();
    TVODDatabaseContainer* database = nullptr;
    TVODDatabaseContainer* other = nullptr;
    try {
        database = static_cast<TVODDatabaseContainer*>(
            config_->Databases().FindByNameFor(name, CurrentUser(), true));
        other = static_cast<TVODDatabaseContainer*>(
            config_->Databases().FindByNameFor(otherName, CurrentUser(), true));
        ReportComparing(vodphase::Started, *database, *other);
        // Checked after the Started report, so a refused system database is also reported as
        // Failed.
        database->CheckNotSystem();
        other->CheckNotSystem();
        GetDatabaseManager(*database)->CompareDatabase(*GetDatabaseManager(*other), separator);
    } catch (...) {
        // The report needs both objects, so a failed lookup of either name reports nothing.
        if (database && other)
            ReportComparing(vodphase::Failed, *database, *other);
        configManager_->EndRead();
        throw;
    }
    configManager_->EndRead();
    ReportComparing(vodphase::Completed, *database, *other);
}
