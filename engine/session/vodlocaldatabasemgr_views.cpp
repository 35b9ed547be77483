// The database manager's part in derived tables: their transient views
// live in the catalog while a statement holds them, show in the
// TemporaryViews information table, and go when the database closes.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/session/vodlocaldatabasemgr.h"

void TVODLocalDatabaseManager::WatchTemporaryViews() {
    catalog_->OnDerivedTableAdded = [this](TVODConfigObject&) { TemporaryViewsChanged(); };
    catalog_->OnDerivedTableReleased = [this](TVODConfigObject*&) { TemporaryViewsChanged(); };
}

void TVODLocalDatabaseManager::TemporaryViewsChanged() {
    TVODBaseTables& tables = catalog_->InformationSchema().BaseTables();
    if (TVODConfigObject* table = tables.FindByName("TemporaryViews", false))
        static_cast<TVODBaseTable*>(table)->Filled = false;
}

void TVODLocalDatabaseManager::DropTemporaryViews() {
    TVODTemporaryViews& views = catalog_->DefaultSchema().TemporaryViews();
    if (views.Count() == 0)
        return;
    const bool modified = catalog_->IsModified();
    for (int32_t i = views.Count() - 1; i >= 0; --i)
        views.RemoveObject(*views.GetItem(i)).reset();
    catalog_->SetModified(modified);
    TemporaryViewsChanged();
}
