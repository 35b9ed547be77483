#pragma once
// What the database operations that read or write a store file share
// (BACKUP and RESTORE, SAVE and LOAD UPDATES, CREATE TABLE ... FROM
// UPDATES): the store opened for the operation, the tables it works on,
// and the session progress run around its sections.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodlocalstoremgr.h"
#include "engine/session/vodstorefilehead.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodlockmgr.h"

namespace vodstorework {

// The length-prefixed header block at the file's current position, its
// length checked against the file before anything is allocated; fail
// raises when the block is short or runs past the file.
inline std::vector<uint8_t> ReadHeaderBlock(TVODFileStream& file, int64_t fileSize,
                                            const std::function<void()>& fail) {
    std::vector<uint8_t> bytes;
    if (!ReadStoreHeaderBlock(file, fileSize, bytes))
        fail();
    return bytes;
}

// The store opened for the operation, closed when it ends.
class TOpenedStore {
public:
    TOpenedStore(TVODLocalSessionManager& session, const std::string& name)
        : session_(session),
          manager_(dynamic_cast<TVODLocalStoreManager*>(
              session.OpenStore(name, vodlock::Shared, true))) {}
    ~TOpenedStore() {
        try {
            session_.CloseStore(manager_);
        } catch (...) {
            // Logged by the close; the operation's outcome stands.
        }
    }
    TVODLocalStoreManager* operator->() const { return manager_; }
    TVODLocalStoreManager& operator*() const { return *manager_; }

private:
    TVODLocalSessionManager& session_;
    TVODLocalStoreManager* manager_;
};

// The database's tables to process: the named ones (they must exist) or
// all, by ID without repeats; temporary ones by name when asked.
inline std::vector<TVODBaseTable*> TablesToProcess(TVODCatalog& catalog, const TVODUser* user,
                                                   const std::vector<std::string>& names,
                                                   bool includeTemporary = false) {
    TVODSchema& schema = catalog.DefaultSchema();
    std::vector<TVODBaseTable*> tables;
    if (names.empty()) {
        TVODBaseTables& all = schema.BaseTables();
        for (int32_t i = 0; i < all.Count(); ++i)
            tables.push_back(static_cast<TVODBaseTable*>(all.GetItem(i)));
    } else {
        for (const std::string& name : names)
            tables.push_back(catalog.FindBaseTable(schema, name, user, true, includeTemporary));
    }
    std::stable_sort(
        tables.begin(), tables.end(),
        [](const TVODBaseTable* a, const TVODBaseTable* b) { return a->ID() < b->ID(); });
    tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
    return tables;
}

// Runs the sections under the session's progress, finished in any case;
// answers whether they all ran (False: stopped from the progress event).
template <class Fn>
bool WithProgress(TVODLocalSessionManager& session, Fn sections) {
    session.StartProgress();
    bool carryOn = true;
    try {
        carryOn = sections();
    } catch (...) {
        session.FinishProgress();
        throw;
    }
    session.FinishProgress();
    return carryOn;
}

}  // namespace vodstorework
