// The database manager's part in derived tables: their transient views
// live in the catalog while a statement holds them, show in the
// TemporaryViews information table, and go when the database closes.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/foundation/voderror.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"

void TVODLocalDatabaseManager::WatchTemporaryViews() {
    catalog_->OnDerivedTableAdded = [this](TVODConfigObject&) { TemporaryViewsChanged(); };
    catalog_->OnDerivedTableReleased = [this](TVODConfigObject*&) { TemporaryViewsChanged(); };
}

void TVODLocalDatabaseManager::TemporaryViewsChanged() {
    if (TVODBaseTable* table = MadeInformationTable("TemporaryViews"))
        table->Filled = false;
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

// ---- CREATE, ALTER, DROP and RENAME VIEW ---------------------------------------------------
//
// Each changes the catalog alone, inside one catalog update: the catalog
// file is replaced whole at the end, and a failure reads it back, so that
// nothing of a failed statement stays.

namespace {

constexpr int32_t kCreatePrivilege = 4;
constexpr int32_t kAlterPrivilege = 5;
constexpr int32_t kDropPrivilege = 6;

}  // namespace

TVODView* TVODLocalDatabaseManager::BeginCreateView(const std::string& name) {
    const std::string operation = OperationText("CREATE VIEW %s", name);
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    session_->RequirePrivilege(*database_, kCreatePrivilege, operation);
    CheckNotSystemUnlessSystemUser(*database_);
    BeginCatalogUpdate();
    try {
        TVODViews& views = catalog_->DefaultSchema().Views();
        std::unique_ptr<TVODConfigObject> made = views.NewOwnedItem(session_->CurrentUser());
        auto* view = static_cast<TVODView*>(made.get());
        view->SetName(name);
        view->SetStoredName(name);
        view->SetLockSlot(catalog_->GetFreeTableSlot());
        view->GrantDefaultPrivileges();
        views.Add(view);
        made.release();
        session_->ReportCreating(vodphase::Started, *view);
        return view;
    } catch (...) {
        CancelCatalogUpdate();
        throw;
    }
}

void TVODLocalDatabaseManager::EndCreateView(TVODView* view) {
    EndCatalogUpdate();
    session_->ReportCreating(vodphase::Completed, *view);
}

void TVODLocalDatabaseManager::CancelCreateView(TVODView* view) {
    if (view)
        session_->ReportCreating(vodphase::Failed, *view);
    CancelCatalogUpdate();
}

TVODView* TVODLocalDatabaseManager::BeginAlterView(const std::string& name) {
    const std::string operation = OperationText("ALTER VIEW %s", name);
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    try {
        auto* view = static_cast<TVODView*>(
            catalog_->DefaultSchema().Views().FindByNameFor(name, session_->CurrentUser(), true));
        session_->RequirePrivilege(*view, kAlterPrivilege, operation);
        CheckNotSystemUnlessSystemUser(*view);
        return view;
    } catch (...) {
        CancelCatalogUpdate();
        throw;
    }
}

void TVODLocalDatabaseManager::EndAlterView(TVODView*) {
    EndCatalogUpdate();
}

void TVODLocalDatabaseManager::CancelAlterView(TVODView*) {
    CancelCatalogUpdate();
}

void TVODLocalDatabaseManager::DropView(const std::string& name) {
    const std::string operation = OperationText("DROP VIEW %s", name);
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    try {
        TVODViews& views = catalog_->DefaultSchema().Views();
        auto* view =
            static_cast<TVODView*>(views.FindByNameFor(name, session_->CurrentUser(), true));
        session_->RequirePrivilege(*database_, kDropPrivilege, operation);
        CheckNotSystemUnlessSystemUser(*view);
        session_->ReportDropping(vodphase::Started, *view);
        view->CheckNotReferenced("dropped");
        // A view that cursors read through (their view manager holds its
        // shared lock, in this session or another) stays until they close:
        // the exclusive lock fails while one is held.
        if (lockManager_->LockObject(*view, vodlock::Exclusive, -1))
            lockManager_->UnlockObject(*view, vodlock::Exclusive);
        // This session's idle manager of the view goes with it.
        viewManagers_->RemoveManager(*view);
        std::unique_ptr<TVODConfigObject> removed = views.RemoveObject(*view);
        EndCatalogUpdate();
        session_->ReportDropping(vodphase::Completed, *removed);
    } catch (...) {
        CancelCatalogUpdate();
        throw;
    }
}

void TVODLocalDatabaseManager::RenameView(const std::string& name, const std::string& newName) {
    const std::string operation = OperationText("RENAME VIEW %s", name);
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    try {
        TVODSchema& schema = catalog_->DefaultSchema();
        TVODViews& views = schema.Views();
        auto* view =
            static_cast<TVODView*>(views.FindByNameFor(name, session_->CurrentUser(), true));
        session_->RequirePrivilege(*view, kAlterPrivilege, operation);
        CheckNotSystemUnlessSystemUser(*view);
        // The views that read this one name it in their query text.
        view->CheckNotReferenced("renamed");
        TVODVirtualTable* other = catalog_->FindTableOrView(schema, newName, nullptr, false, true);
        if (other && other != view)
            RaiseVODError(voderr::AlreadyExists, voderr::AlreadyExistsMsg,
                          {other->GetTypeName(), other->GetName()});
        view->SetName(newName);
        view->SetStoredName(newName);
        views.Changed();
        EndCatalogUpdate();
    } catch (...) {
        CancelCatalogUpdate();
        throw;
    }
}
