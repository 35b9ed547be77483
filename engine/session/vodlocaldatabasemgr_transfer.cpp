// IMPORT TABLE and EXPORT TABLE: rows of a table read from, or written to,
// a text file of a store by a plain cursor on the table.
//
// An import runs as one statement: the cursor inserts every row of the file
// or, after a failure, none (a stop through progress keeps the rows read so
// far). An export writes the store's temporary file, which takes the
// target's name only once it is whole and synced, so a failure, a stop or a
// kill leaves the previous file.

#include <memory>

#include "engine/catalog/vodcursor.h"
#include "engine/catalog/vodtextfileoptions.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodlocalstoremgr.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// One open of a store for the operation; closed when it ends.
class TTransferStore {
public:
    TTransferStore(TVODLocalSessionManager& session, const std::string& name)
        : session_(session),
          manager_(dynamic_cast<TVODLocalStoreManager*>(
              session.OpenStoreUnlogged(name, vodlock::Shared, false))) {}
    ~TTransferStore() {
        try {
            session_.CloseStore(manager_);
        } catch (...) {
            // Logged by the close; the operation's outcome stands.
        }
    }
    TVODLocalStoreManager* operator->() const { return manager_; }

private:
    TVODLocalSessionManager& session_;
    TVODLocalStoreManager* manager_;
};

}  // namespace

bool TVODLocalDatabaseManager::ImportTable(const std::string& schema, const std::string& tableName,
                                           const std::string& fileName,
                                           const std::string& storeName,
                                           const TVODTextFileOptions& options) {
    const std::string operation = OperationText("IMPORT TABLE %s", tableName);
    RequireOpen(operation);
    TTransferStore store(*session_, storeName);
    store->BeginReadFile(fileName);
    bool finished = false;
    try {
        std::unique_ptr<TVODCursor> cursor(
            OpenCursorUnlogged(schema, tableName, false, false, false, TVODDependencyUse::Open));
        TVODSchemaObjectManager& manager = OpenSchemaObjectManager(schema, tableName, false);
        const TVODConfigObject* table = &manager.CatalogObject();
        try {
            dynamic_cast<TVODVirtualTableManager&>(manager).CheckNotReadOnly(operation);
            CheckNotSystemUnlessSystemUser(*table);
        } catch (...) {
            Quietly([&] { CloseTableManager(manager); });
            throw;
        }
        CloseTableManager(manager);
        session_->ReportImporting(vodphase::Started, *table);
        try {
            finished = cursor->ImportFromFile(*store->Stream(), options);
        } catch (...) {
            session_->ReportImporting(vodphase::Failed, *table);
            throw;
        }
        session_->ReportImporting(finished ? vodphase::Completed : vodphase::Failed, *table);
    } catch (...) {
        Quietly([&] { store->CancelReadFile(); });
        throw;
    }
    if (finished)
        store->EndReadFile();
    else
        store->CancelReadFile();
    return finished;
}

bool TVODLocalDatabaseManager::ExportTable(const std::string& schema, const std::string& tableName,
                                           const std::string& fileName,
                                           const std::string& storeName,
                                           const TVODTextFileOptions& options) {
    RequireOpen("EXPORT TABLE %s", tableName);
    TTransferStore store(*session_, storeName);
    std::unique_ptr<TVODCursor> cursor(
        OpenCursorUnlogged(schema, tableName, true, false, false, TVODDependencyUse::LockOnly));
    const TVODConfigObject* table = nullptr;
    {
        TVODSchemaObjectManager& manager = OpenSchemaObjectManager(schema, tableName, false);
        table = &manager.CatalogObject();
        CloseTableManager(manager);
    }
    store->BeginWriteFile(fileName);
    bool finished = false;
    try {
        session_->ReportExporting(vodphase::Started, *table);
        try {
            finished = cursor->ExportToFile(*store->Stream(), options);
        } catch (...) {
            session_->ReportExporting(vodphase::Failed, *table);
            throw;
        }
        if (finished)
            store->EndWriteFile();
        else
            store->CancelWriteFile();
    } catch (...) {
        Quietly([&] { store->CancelWriteFile(); });
        throw;
    }
    session_->ReportExporting(finished ? vodphase::Completed : vodphase::Failed, *table);
    return finished;
}

TVODEvalDatabase& TVODLocalSessionManager::OpenStatementDatabase(const std::string& name) {
    return *static_cast<TVODLocalDatabaseManager*>(OpenDatabase(name, 1));
}
