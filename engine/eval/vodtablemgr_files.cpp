// The table's files as a set: renaming, backup copies, deleting, header
// counters, headers and sizes.

#include <algorithm>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablefileset.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodbackup.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodfoldernames.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodlockmgr.h"
#include "engine/storage/vodpublishfile.h"
#include "engine/storage/vodrowfile.h"

TVODTableFileSet::TVODTableFileSet(TVODRowsetManager* rows, TVODIndexManager* indexes,
                                   TVODBlobManager* blobs, TVODPublishedUpdatesManager* published)
    : rows_(rows), indexes_(indexes), blobs_(blobs), published_(published) {}

std::vector<TVODTableFileManager*> TVODTableFileSet::Select(bool rows, bool indexes, bool blobs,
                                                            bool published) const {
    std::vector<TVODTableFileManager*> files;
    if (rows && rows_)
        files.push_back(rows_);
    if (indexes && indexes_)
        files.push_back(indexes_);
    if (blobs && blobs_)
        files.push_back(blobs_);
    if (published && published_)
        files.push_back(published_);
    return files;
}

void TVODTableFileSet::RenameFiles(TVODTableFileSession& session, const std::string& newName,
                                   bool rows, bool indexes, bool blobs, bool published) {
    for (TVODTableFileManager* file : Select(rows, indexes, blobs, published))
        TVODTableFileBackup(*file, session).RenameFile(newName);
}

void TVODTableFileSet::BackupFiles(TVODTableFileSession& session, bool byRename, bool rows,
                                   bool indexes, bool blobs, bool published) {
    for (TVODTableFileManager* file : Select(rows, indexes, blobs, published))
        TVODTableFileBackup(*file, session).MakeBackupFile(byRename);
}

void TVODTableFileSet::RestoreFiles(TVODTableFileSession& session, bool byRename, bool rows,
                                    bool indexes, bool blobs, bool published) {
    for (TVODTableFileManager* file : Select(rows, indexes, blobs, published))
        TVODTableFileBackup(*file, session).RestoreBackupFile(byRename);
}

void TVODTableFileSet::DeleteBackupFiles(TVODTableFileSession& session) noexcept {
    for (TVODTableFileManager* file : All()) {
        try {
            TVODTableFileBackup(*file, session).DeleteBackupFile();
        } catch (...) {
            // Deleting a leftover copy is best effort: the next backup
            // replaces it anyway.
        }
    }
}

void TVODTableFileSet::DeleteFiles() noexcept {
    for (TVODTableFileManager* file : All()) {
        try {
            file->SetFileExtension(file->GetFileExtension());
            file->DeleteFile();
        } catch (...) {
            // A file that is missing or cannot go is left; the caller drops
            // the table either way.
        }
    }
}

void TVODTableFileSet::CopyHeaderCounters(const TVODTableFileSet& source) {
    auto pair = [](TVODTableFileManager* target, TVODTableFileManager* from) {
        if (target && from)
            target->CopyHeaderCounters(*from);
        if (target)
            target->MarkHeaderDirty();
    };
    pair(rows_, source.rows_);
    pair(indexes_, source.indexes_);
    pair(blobs_, source.blobs_);
    pair(published_, source.published_);
}

void TVODTableFileSet::MarkHeadersDirty() {
    for (TVODTableFileManager* file : All())
        file->MarkHeaderDirty();
}

void TVODTableFileSet::ReloadHeaders() {
    for (TVODTableFileManager* file : All())
        file->ReloadAll();
}

int64_t TVODTableFileSet::GetFilesSize(bool includePublished) const {
    int64_t total = 0;
    for (TVODTableFileManager* file : Select(true, true, true, includePublished)) {
        if (file->Stream()) {
            total += file->Stream()->GetSize();
            continue;
        }
        file->SetFileExtension(file->GetFileExtension());
        TVODFileManager& files = file->TableManager().GetFileManager();
        std::string name = file->GetFileName();
        if (files.FileExists(name, false))
            total += std::max<int64_t>(files.GetFileSize(name, false), 0);
    }
    return total;
}

// ---- a set made for one call ------------------------------------------------------

struct TVODOwnedTableFileSet::TFiles {
    std::unique_ptr<TVODRowsetManager> Rows;
    std::unique_ptr<TVODIndexManager> Indexes;
    std::unique_ptr<TVODBlobManager> Blobs;
    std::unique_ptr<TVODPublishedUpdatesManager> Published;
};

std::unique_ptr<TVODOwnedTableFileSet::TFiles> TVODOwnedTableFileSet::MakeFiles(
    TVODTableServices& table, TVODTableFileSession& session, bool hasBlobs, bool published) {
    auto files = std::make_unique<TVODOwnedTableFileSet::TFiles>();
    files->Rows = std::make_unique<TVODRowsetManager>(&table);
    files->Indexes = std::make_unique<TVODIndexManager>(&table);
    if (hasBlobs)
        files->Blobs = std::make_unique<TVODBlobManager>(&table, &session);
    if (published)
        files->Published = std::make_unique<TVODPublishedUpdatesManager>(&table, &session);
    return files;
}

TVODOwnedTableFileSet::TVODOwnedTableFileSet(TVODTableServices& table,
                                             TVODTableFileSession& session, bool hasBlobs,
                                             bool published)
    : TVODOwnedTableFileSet(MakeFiles(table, session, hasBlobs, published)) {}

TVODOwnedTableFileSet::TVODOwnedTableFileSet(std::unique_ptr<TFiles> files)
    : TVODTableFileSet(files->Rows.get(), files->Indexes.get(), files->Blobs.get(),
                       files->Published.get()),
      files_(std::move(files)) {}

TVODOwnedTableFileSet::~TVODOwnedTableFileSet() = default;

// ---- the table manager's file set ---------------------------------------------------

namespace vodtablemgr_files {

// Appended to the row file's name for the mark of an emptying under way.
constexpr char kEmptyingSuffix[] = ".Empty";

// The open manager's own files as a set.
std::unique_ptr<TVODTableFileSet> OwnFiles(TVODTableManager& manager) {
    return std::make_unique<TVODTableFileSet>(
        manager.GetRowsetManager(), manager.GetIndexManager(),
        manager.HasBlobFile() ? manager.GetBlobManager() : nullptr,
        manager.HasPublishFile() ? manager.GetPublishedUpdatesManager() : nullptr);
}

// A set made for the call: the manager is closed, or its files must not be
// open while they are renamed.
std::unique_ptr<TVODTableFileSet> TemporaryFiles(TVODTableManager& manager) {
    return std::make_unique<TVODOwnedTableFileSet>(manager, manager, manager.HasBlobFile(),
                                                   manager.HasPublishFile());
}

}  // namespace vodtablemgr_files

void TVODTableManager::RenameFiles(const std::string& newName, bool rows, bool indexes, bool blobs,
                                   bool publish) {
    vodtablemgr_files::TemporaryFiles(*this)->RenameFiles(*this, newName, rows, indexes, blobs,
                                                          publish);
}

void TVODTableManager::BackupFiles(bool byRename, bool rows, bool indexes, bool blobs,
                                   bool publish) {
    bool own = !byRename && GetRowsetManager() != nullptr;
    (own ? vodtablemgr_files::OwnFiles(*this) : vodtablemgr_files::TemporaryFiles(*this))
        ->BackupFiles(*this, byRename, rows, indexes, blobs, publish);
}

void TVODTableManager::RestoreFiles(bool byRename, bool rows, bool indexes, bool blobs,
                                    bool publish) {
    bool own = !byRename && GetRowsetManager() != nullptr;
    (own ? vodtablemgr_files::OwnFiles(*this) : vodtablemgr_files::TemporaryFiles(*this))
        ->RestoreFiles(*this, byRename, rows, indexes, blobs, publish);
}

void TVODTableManager::DeleteBackupFiles() {
    try {
        vodtablemgr_files::TemporaryFiles(*this)->DeleteBackupFiles(*this);
    } catch (...) {
        // Deleting never fails the caller (making the set may).
    }
}

void TVODTableManager::DeleteFiles() {
    try {
        vodtablemgr_files::TemporaryFiles(*this)->DeleteFiles();
    } catch (...) {
        // Deleting never fails the caller (making the set may).
    }
}

void TVODTableManager::DeleteOwnFiles() {
    try {
        // Files about to go need no BLOBs kept outside them written in
        // first: the set takes the BLOB file as it stands.
        TVODTableFileSet(GetRowsetManager(), GetIndexManager(),
                         HasBlobFile() ? &BlobFileManager() : nullptr,
                         HasPublishFile() ? GetPublishedUpdatesManager() : nullptr)
            .DeleteFiles();
    } catch (...) {
        // Deleting never fails the caller (making the set may).
    }
}

void TVODTableManager::CopyHeaderCounters(TVODTableManager& source) {
    vodtablemgr_files::OwnFiles(*this)->CopyHeaderCounters(*vodtablemgr_files::OwnFiles(source));
}

void TVODTableManager::MarkHeadersDirty() {
    vodtablemgr_files::OwnFiles(*this)->MarkHeadersDirty();
}

void TVODTableManager::ReloadHeaders() {
    vodtablemgr_files::OwnFiles(*this)->ReloadHeaders();
}

int64_t TVODTableManager::GetFilesSize(bool includePublished) {
    bool own = GetRowsetManager() != nullptr;
    return (own ? vodtablemgr_files::OwnFiles(*this) : vodtablemgr_files::TemporaryFiles(*this))
        ->GetFilesSize(includePublished);
}

// ---- taking over the files of a complete copy ------------------------------------------
//
// OPTIMIZE TABLE builds the table anew under another stored name and then
// lets those files take the table's place. Renaming several files one by
// one is not atomic, so the step has a commit point: a marker file beside
// the row file ("<row file>.Swap") that names the copy's stored name. It is
// written (through a temporary name, synced, renamed) only once every file
// of the copy is complete and synced. From then on the copy wins: the
// renames are carried out and the marker deleted, and an open that finds a
// marker left by a writer that died carries them out first. Before the
// marker exists the table's own files are untouched, and the copy's files
// are only leftovers under a name nothing uses.
//
// Marker file: the copy's stored name, as bytes, nothing else.

namespace vodtablemgr_files {

// Appended to the row file's name for the commit marker of a swap.
constexpr char kSwapSuffix[] = ".Swap";

std::string MarkerNameOf(const std::string& rowFileName) {
    return rowFileName + kSwapSuffix;
}

std::string MarkerName(TVODTableFileManager& rows) {
    rows.InitHeader();
    return MarkerNameOf(rows.GetFileName());
}

// The swapped kinds: rows, indexes and BLOBs (the published updates are not
// rewritten).
std::vector<TVODTableFileManager*> SwappedFiles(const TVODTableFileSet& files) {
    return files.Select(true, true, true, false);
}

}  // namespace vodtablemgr_files

void TVODTableManager::TakeOverFiles(const std::string& copyStoredName) {
    std::unique_ptr<TVODTableFileSet> files = vodtablemgr_files::TemporaryFiles(*this);
    TVODFileManager& fileManager = GetFileManager();
    const std::string marker = vodtablemgr_files::MarkerName(*files->Rows());
    for (TVODTableFileManager* file : vodtablemgr_files::SwappedFiles(*files)) {
        file->InitHeader();
        const std::string copy = file->GetFolder() + copyStoredName + file->GetFileExtension();
        if (fileManager.FileExists(copy, false))
            fileManager.OpenFile(copy, true, true, false)->Flush();
    }
    const std::string written = marker + ".New";
    {
        std::unique_ptr<TVODFileStream> stream =
            fileManager.CreateFile(written, true, false, false);
        if (stream->WriteData(copyStoredName.data(), static_cast<int32_t>(copyStoredName.size())) !=
            static_cast<int32_t>(copyStoredName.size()))
            fileManager.RaiseError("Error writing the file " + written);
        stream->Flush();
    }
    if (fileManager.FileExists(marker, false))
        fileManager.DeleteFile(marker);
    fileManager.RenameFile(written, marker);
    fileManager.SyncFolder(files->Rows()->GetFolder());
    CompleteFileSwap();
}

bool TVODTableManager::HasFileSwapMarker() {
    if (table_->IsTransientOrTemporary())
        return false;
    rowsetManager_->SetFileExtension(rowsetManager_->GetFileExtension());
    return GetFileManager().FileExists(rowsetManager_->GetFileName(vodtablemgr_files::kSwapSuffix),
                                       false);
}

void TVODTableManager::CompleteFileSwap() {
    if (table_->IsTransientOrTemporary())
        return;
    std::unique_ptr<TVODTableFileSet> files = vodtablemgr_files::TemporaryFiles(*this);
    TVODFileManager& fileManager = GetFileManager();
    const std::string marker = vodtablemgr_files::MarkerName(*files->Rows());
    if (!fileManager.FileExists(marker, false))
        return;
    // Another session may be completing the same swap: one at a time.
    TVODLockScope transaction(*this, vodlock::Transaction);
    TVODChangeWriteScope write(*this);
    if (!fileManager.FileExists(marker, false))
        return;
    std::string copyStoredName;
    {
        std::unique_ptr<TVODFileStream> stream = fileManager.OpenFile(marker, true, true, false);
        int64_t size = stream->GetSize();
        if (size <= 0 || size > 4096)
            fileManager.RaiseError("The file " + marker + " is not valid");
        copyStoredName.resize(static_cast<size_t>(size));
        if (stream->ReadData(copyStoredName.data(), static_cast<int32_t>(size)) != size)
            fileManager.RaiseError("Error reading the file " + marker);
    }
    // The name is a stored name of the same folder, never a path.
    if (copyStoredName.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
        copyStoredName == "." || copyStoredName == "..")
        fileManager.RaiseError("The file " + marker + " is not valid");
    MoveCopyFiles(copyStoredName);
    fileManager.DeleteFile(marker);
    fileManager.SyncFolder(files->Rows()->GetFolder());
}

void TVODTableManager::CreateFiles() {
    std::unique_ptr<TVODTableFileSet> files = vodtablemgr_files::TemporaryFiles(*this);
    for (TVODTableFileManager* file : files->All()) {
        file->Create();
        file->Close();
    }
}

// ---- what a definition statement cut short left -------------------------------------

bool TVODTableManager::MayCreateFiles() {
    return table_->IsTransientOrTemporary() || GetFileManager().IsMemoryBased() ||
           IsInformationTable();
}

bool TVODTableManager::HasInterruptedChange() {
    if (MayCreateFiles())
        return false;
    for (TVODTableFileManager* file : FileSet()) {
        file->SetFileExtension(file->GetFileExtension());
        if (!file->FileExists())
            return true;
    }
    return HasChangeMarks();
}

bool TVODTableManager::HasChangeMarks() {
    if (MayCreateFiles())
        return false;
    // The backup of a suspended index change is this manager's own.
    return (!indexChangeSuspended_ &&
            GetFileManager().FileExists(indexManager_->GetBackupFileName(), false)) ||
           GetFileManager().FileExists(EmptyingMarkName(), false);
}

std::string TVODTableManager::EmptyingMarkName() {
    rowsetManager_->SetFileExtension(rowsetManager_->GetFileExtension());
    return rowsetManager_->GetFileName(vodtablemgr_files::kEmptyingSuffix);
}

TVODTableManager::TMarkNameParts TVODTableManager::MarkNameParts(bool withExtension) {
    if (withExtension)
        rowsetManager_->SetFileExtension(rowsetManager_->GetFileExtension());
    TMarkNameParts parts;
    parts.Folder = rowsetManager_->GetFolder();
    parts.IndexFolder = indexManager_->GetFolder();
    parts.RowName = rowsetManager_->GetNameInFolder();
    parts.IndexName = indexManager_->GetNameInFolder();
    parts.OldSuffix = GetOldFileSuffix();
    return parts;
}

bool TVODTableManager::TMarkNameParts::InFolder() const {
    // The folder ends with the delimiter (or is none) and no part after it
    // holds one.
    auto plain = [](std::string_view part) {
        return part.find(kPathDelimiter) == std::string_view::npos;
    };
    return (Folder.empty() || Folder.back() == kPathDelimiter) && IndexFolder == Folder &&
           plain(RowName) && plain(IndexName) && plain(OldSuffix);
}

bool TVODTableManager::ListingLacksMarks(const TVODFolderNames& entries,
                                         const TMarkNameParts& parts) {
    using vodtablemgr_files::kEmptyingSuffix;
    using vodtablemgr_files::kSwapSuffix;
    const std::pair<std::string_view, std::string_view> marks[] = {
        {parts.RowName, kSwapSuffix},
        {parts.IndexName, parts.OldSuffix},
        {parts.RowName, kEmptyingSuffix},
    };
    for (const auto& [stem, suffix] : marks)
        if (stem.size() + suffix.size() == 0 || entries.MayHold(stem, suffix))
            return false;
    return true;
}

void TVODTableManager::MarkEmptying(bool emptying) {
    if (MayCreateFiles())
        return;
    TVODFileManager& disk = GetFileManager();
    const std::string name = EmptyingMarkName();
    if (emptying) {
        std::unique_ptr<TVODFileStream> mark = disk.CreateFile(name, false, false, false);
        mark->Flush();
        mark.reset();
    } else {
        disk.DeleteFile(name);
    }
    disk.SyncFolder(rowsetManager_->GetFolder());
}

void TVODTableManager::FinishInterruptedChange() {
    using THeaderState = TVODTableFileManager::THeaderState;
    TVODFileManager& disk = GetFileManager();
    std::vector<TVODTableFileManager*> files = FileSet();
    auto hasBackup = [&](TVODTableFileManager* file) {
        file->SetFileExtension(file->GetFileExtension());
        return disk.FileExists(file->GetBackupFileName(), false);
    };
    // DROP TABLE renames the files to their backups before it writes the
    // catalog: a table still in the catalog gets them back.
    bool restored = false;
    for (TVODTableFileManager* file : files)
        if (!file->FileExists() && hasBackup(file)) {
            TVODTableFileBackup(*file, *this).RestoreBackupFile(true);
            restored = true;
        }
    if (restored)
        disk.SyncFolder(indexManager_->GetFolder());
    // An emptying cut short is finished: its constraint pass was over.
    if (disk.FileExists(EmptyingMarkName(), false)) {
        for (TVODTableFileManager* file : files)
            file->ResetOnDisk();
        disk.DeleteFile(EmptyingMarkName());
        disk.SyncFolder(rowsetManager_->GetFolder());
        restored = true;
    }
    // An index change keeps the index file's backup until the catalog and
    // every header carry the new structure. An index file that is whole and
    // of the catalog's structure is the change done (or never begun); any
    // other is one cut short, and the backup goes back in its place.
    TVODIndexManager& index = *indexManager_;
    if (!indexChangeSuspended_ && hasBackup(&index)) {
        if (index.ProbeHeader() != THeaderState::Matches) {
            TVODTableFileBackup(index, *this).RestoreBackupFile(true);
            disk.SyncFolder(index.GetFolder());
        } else {
            for (TVODTableFileManager* file : files)
                if (file != &index && file->ProbeHeader() == THeaderState::OtherStructure)
                    file->StampStructure();
            TVODTableFileBackup(index, *this).DeleteBackupFile();
        }
        restored = true;
    }
    if (restored)
        LogWarning(kOpenTableOperation,
                   ComposeMessage("The table %s was returned to its state before or after a "
                                  "change that did not complete",
                                  {table_->GetName()}));
}

// ---- backup streams of the whole table -----------------------------------------------

bool TVODTableManager::BackupToStream(TVODStream& stream, int64_t& done, bool includePublished,
                                      int32_t compressionLevel, int64_t total) {
    std::unique_ptr<TVODTableFileSet> files = vodtablemgr_files::OwnFiles(*this);
    for (TVODTableFileManager* file : files->All()) {
        const bool empty = file == files->Published() && !includePublished;
        if (!TVODTableFileBackup(*file, *this)
                 .BackupToStream(stream, done, total, compressionLevel, empty))
            return false;
    }
    return true;
}

bool TVODTableManager::RestoreFromStream(TVODStream& stream, int64_t& done,
                                         int32_t compressionLevel, int64_t total) {
    std::unique_ptr<TVODTableFileSet> files = vodtablemgr_files::TemporaryFiles(*this);
    for (TVODTableFileManager* file : files->All()) {
        file->InitHeader();
        if (!TVODTableFileBackup(*file, *this)
                 .RestoreFromStream(stream, done, total, compressionLevel))
            return false;
    }
    return true;
}
