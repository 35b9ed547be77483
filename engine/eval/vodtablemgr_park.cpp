// A closed table's file managers kept for its next open. Making them (four
// managers with their header, read and write buffers and cache tables) and
// freeing them again is a good part of what opening and closing a small
// table costs, and a table is opened and closed by every statement that
// names it when the session does not keep tables open.
//
// What is kept holds no file: the close has released every stream (and
// with it the shared lock), so other sessions and processes may change,
// restructure, replace or delete the files in the meantime. Only the
// objects are reused, and only for the definition they were built for;
// the open then finds, opens and reads every file exactly as it does with
// new managers, so the reused ones start from what is on disk now. The
// blocks a file manager keeps for that open (CloseKeepingBlocks) come back
// only when the file's kept descriptor and its header show the very file
// and state they were read from (vodtablefile_keep.cpp).

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/storage/vodfilemgr.h"

namespace vodtablemgr_park {

// The most buffer memory a closed table's kept managers may hold.
constexpr int64_t kMaxParkedBufferBytes = 128 * 1024;

}  // namespace vodtablemgr_park

struct TVODTableManager::TParkedStructures {
    // What the managers were built for: a change of any of these (an
    // ALTER here or by another session, a rename, another schema folder)
    // builds them afresh.
    TVODFileManager* FileManager = nullptr;
    uint32_t StructureChecksum = 0;
    int32_t IndexCount = 0;
    bool HasBlobFile = false;
    bool HasPublishFile = false;
    bool Encrypted = false;
    std::string Name;
    std::string StoredName;
    std::string DatabasePath;
    std::unique_ptr<TVODRowsetManager> Rows;
    std::unique_ptr<TVODIndexManager> Indexes;
    std::unique_ptr<TVODBlobManager> Blobs;
    std::unique_ptr<TVODPublishedUpdatesManager> Published;
    // The database's parking record, counted down when the set goes.
    std::shared_ptr<TVODTableManagers::TParking> Parking;
    uint64_t Tick = 0;
    // The bytes of the cached pages the managers keep, counted in the
    // parking record while the set is held.
    int64_t CacheBytes = 0;
    // Whether a set is parked here now. The record itself stays with the
    // table manager from one close to the next, so that setting managers
    // aside and taking them back allocates neither it nor its names.
    bool Held = false;

    // The set goes (its managers freed unless taken back before) and is
    // counted out.
    void Release() noexcept {
        Rows.reset();
        Indexes.reset();
        Blobs.reset();
        Published.reset();
        if (Held) {
            --Parking->Count;
            Parking->CacheBytes -= CacheBytes;
        }
        Held = false;
        Tick = 0;
        CacheBytes = 0;
    }

    ~TParkedStructures() { Release(); }
};

void TVODTableManager::TParkedStructuresDeleter::operator()(TParkedStructures* parked) const {
    delete parked;
}

bool TVODTableManager::MayParkStructures() const {
    // Temporary and transient tables are made anew and their files go with
    // them; system tables are refilled by their own rules; a table held
    // exclusively or in the middle of an index change is about to be
    // restructured.
    return fileManager_ && !table_->IsTransientOrTemporary() && !table_->IsSystem() &&
           !table_->IsWorkCopy() && !table_->HasWorkCopy && !table_->MaintenanceOpen &&
           !indexChangeSuspended_ && !HoldsExclusiveLock() && SystemKind() == TSystemKind::Ordinary;
}

void TVODTableManager::ParkStructures() {
    DropParkedStructures();
    if (HasBlobFile() && rowsetManager_)
        SettleBlobFile();
    // Managers whose buffers grew large (long reads or writes) are not
    // worth their memory while the table is closed. What writes left in
    // them goes back first, so that a table written statement after
    // statement keeps its managers and their cached blocks.
    if (!rowsetManager_ || !indexManager_) {
        FreeStructures();
        return;
    }
    // The BLOB and published-updates managers are kept when they were made.
    const std::initializer_list<TVODTableFileManager*> files = {
        rowsetManager_.get(), indexManager_.get(), blobManager_.get(),
        publishedUpdatesManager_.get()};
    const auto idleBytes = [&files] {
        int64_t bytes = 0;
        for (TVODTableFileManager* file : files)
            if (file)
                bytes += file->GetIdleBufferBytes();
        return bytes;
    };
    if (idleBytes() > vodtablemgr_park::kMaxParkedBufferBytes)
        for (TVODTableFileManager* file : files)
            if (file)
                file->ReleaseWriteBuffers();
    if (idleBytes() > vodtablemgr_park::kMaxParkedBufferBytes) {
        FreeStructures();
        return;
    }
    TVODTableManagers& registry = DatabaseManager().GetTableManagers();
    if (!parked_) {
        parked_.reset(new TParkedStructures);
        parked_->Parking = registry.Parking();
    }
    TParkedStructures& parked = *parked_;
    parked.FileManager = fileManager_;
    parked.StructureChecksum = table_->GetStructureChecksum();
    parked.IndexCount = table_->GetIndexCount();
    parked.HasBlobFile = HasBlobFile();
    parked.HasPublishFile = HasPublishFile();
    parked.Encrypted = table_->Encrypted();
    parked.Name = table_->Name();
    parked.StoredName = table_->StoredOrOwnName();
    parked.DatabasePath = DatabaseManager().GetDatabasePath();
    parked.Rows = std::move(rowsetManager_);
    parked.Indexes = std::move(indexManager_);
    parked.Blobs = std::move(blobManager_);
    parked.Published = std::move(publishedUpdatesManager_);
    parked.CacheBytes = 0;
    for (TVODTableFileManager* file : files)
        if (file)
            parked.CacheBytes += file->GetParkedCacheBytes();
    parked.Held = true;
    ++parked.Parking->Count;
    parked.Parking->CacheBytes += parked.CacheBytes;
    parked.Tick = ++parked.Parking->LastTick;
    FreeStructures();
    registry.LimitParked();
}

bool TVODTableManager::TakeParkedStructures() {
    if (!parked_ || !parked_->Held)
        return false;
    TParkedStructures& parked = *parked_;
    if (parked.FileManager != fileManager_ ||
        parked.StructureChecksum != table_->GetStructureChecksum() ||
        parked.IndexCount != table_->GetIndexCount() || parked.HasBlobFile != HasBlobFile() ||
        parked.HasPublishFile != HasPublishFile() || parked.Encrypted != table_->Encrypted() ||
        parked.Name != table_->Name() || parked.StoredName != table_->StoredOrOwnName() ||
        parked.DatabasePath != DatabaseManager().GetDatabasePath() || !MayParkStructures()) {
        parked.Release();
        return false;
    }
    rowsetManager_ = std::move(parked.Rows);
    indexManager_ = std::move(parked.Indexes);
    blobManager_ = std::move(parked.Blobs);
    publishedUpdatesManager_ = std::move(parked.Published);
    parked.Release();
    return true;
}

uint64_t TVODTableManager::ParkedTick() const {
    return parked_ ? parked_->Tick : 0;
}

void TVODTableManager::DropParkedStructures() noexcept {
    if (parked_)
        parked_->Release();
}

// ---- the database's limit -------------------------------------------------------------

void TVODTableManagers::LimitParked() {
    while (parking_->Count > kMaxParked ||
           (parking_->CacheBytes > kMaxParkedCacheBytes && parking_->Count > 0)) {
        TVODTableManager* oldest = nullptr;
        int32_t handle = 0;
        TVODSchemaObjectManager* manager = nullptr;
        while (NextManager(handle, manager)) {
            auto* table = dynamic_cast<TVODTableManager*>(manager);
            if (table && table->ParkedTick() != 0 &&
                (!oldest || table->ParkedTick() < oldest->ParkedTick()))
                oldest = table;
        }
        if (!oldest)
            return;
        oldest->DropParkedStructures();
    }
}
