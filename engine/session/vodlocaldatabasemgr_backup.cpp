// BACKUP and RESTORE DATABASE: a database's tables, and optionally its
// catalog, written into one backup file of a store and read back.
//
// Backup file (little-endian; a string is an int32 length and its bytes):
//   offset  size  field
//   0       4     H: length of the header that follows
//   4       16    MD5 digest of the engine's configured signature
//   20      var   description, database name, database path (strings)
//           8     backup timestamp (engine timestamp, ms)
//           var   user name (string)
//           4     compression level of the table sections (0..9)
//           1     catalog included (0 or 1)
//           4     C: length of the catalog stream (0 without catalog)
//           C     the catalog's stream form (version 2.05 first)
//           4     N: number of table entries (at most 4,096)
//           var   N entries: name (string), structure checksum (uint32),
//                 section offset (int64, from the start of the file),
//                 section length (int64: the table's file sizes at backup
//                 time, for progress; 0 = no section)
//   4 + H   var   the sections in entry order: each file of the table
//                 (rows, indexes, BLOBs when it has BLOB columns, published
//                 updates when published) as a backup stream (vodbackup.h)
//
// The file is written as "<name><extension>.Tmp" and renamed over the old
// backup only when whole and synced. Reading checks every length, count and
// offset against the file before anything changes. A table is restored into
// the files of a work copy, which take the table's place through the same
// commit marker OPTIMIZE TABLE uses: a kill leaves each table as it was or
// as backed up. With the catalog, the catalog and every table change
// through one commit instead (vodlocaldatabasemgr_restore.cpp).

#include <algorithm>
#include <array>
#include <exception>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voddigest.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodlocalstoremgr.h"
#include "engine/session/vodstorework.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodlockmgr.h"
#include "platform/rtl/textcase.h"

using namespace vodstorework;

namespace {

constexpr int32_t kBackupPrivilege = 8;
constexpr int32_t kRestorePrivilege = 9;
constexpr int32_t kCreatePrivilege = 4;
constexpr int32_t kMaxTables = 4096;
constexpr char kHeaderWriteError[] = "Error writing the header to the backup";
constexpr char kHeaderReadError[] = "Error reading the header from the backup";

struct TBackupEntry {
    std::string Name;
    uint32_t Checksum = 0;
    int64_t Offset = 0;
    int64_t Length = 0;
    TVODBaseTable* Table = nullptr;
};

void WriteHeader(TVODMemoryStream& header, const TVODDigest& digest, const std::string& description,
                 const TVODDatabaseContainer& database, int64_t timestamp, const std::string& user,
                 int32_t compression, const TVODMemoryStream* catalog,
                 const std::vector<TBackupEntry>& entries) {
    WriteStoreFileHead(
        header, digest,
        {description, database.GetName(), database.IsSystem() ? std::string() : database.Path(),
         timestamp, user, compression});
    header.WriteBoolean(catalog != nullptr);
    header.WriteInteger(catalog ? static_cast<int32_t>(catalog->GetSize()) : 0);
    if (catalog)
        header.WriteData(catalog->Memory(), static_cast<int32_t>(catalog->GetSize()));
    header.WriteInteger(static_cast<int32_t>(entries.size()));
    for (const TBackupEntry& entry : entries) {
        header.WriteString(entry.Name);
        header.WriteLongWord(entry.Checksum);
        header.WriteInt64(entry.Offset);
        header.WriteInt64(entry.Length);
    }
}

}  // namespace

bool TVODLocalDatabaseManager::BackupDatabase(const std::string& backupName,
                                              const std::string& storeName,
                                              const std::vector<std::string>& tables,
                                              const std::string& description, int32_t compression,
                                              bool includeCatalog, bool catalogOnly,
                                              bool includePublished) {
    const std::string operation = OperationText("BACKUP DATABASE %s");
    session_->RequirePrivilege(*database_, kBackupPrivilege, operation);
    RequireNoTransaction(operation);
    if (compression < 0 || compression > kVODMaxStoreCompression)
        RaiseVODError(voderr::Backup, voderr::BackupMsg,
                      {"database", database_->GetName(),
                       ComposeMessage("Invalid compression level %s", {IntToText(compression)})});
    bool done = false;
    // The backed-up tables take no commit while they are read.
    WithTablesHeld(catalogOnly ? std::vector<std::string>() : tables, [&] {
        std::vector<TBackupEntry> entries;
        if (!catalogOnly)
            for (TVODBaseTable* table : TablesToProcess(*catalog_, session_->CurrentUser(), tables))
                entries.push_back({table->GetName(), table->GetStructureChecksum(), 0, 0, table});
        const int64_t timestamp = session_->Engine()->NewTimestamp();
        TOpenedStore store(*session_, storeName);
        session_->RequirePrivilege(store->Store(), kCreatePrivilege, operation);
        const std::string fileName = backupName + session_->Settings->GetBackupExtension();
        store->CheckFileName(fileName);

        std::unique_ptr<TVODMemoryStream> catalogStream;
        if (includeCatalog) {
            catalogStream = std::make_unique<TVODMemoryStream>();
            catalog_->SetVersion(kVODCatalogMetadataVersion);
            catalog_->SaveToStream(*catalogStream, false);
        }
        int64_t total = 0;
        for (TBackupEntry& entry : entries) {
            TVODSchemaObjectManager& opened = OpenTableManager(*entry.Table, vodlock::Shared);
            try {
                entry.Length =
                    dynamic_cast<TVODTableManager&>(opened).GetFilesSize(includePublished);
            } catch (...) {
                CloseTableManager(opened);
                throw;
            }
            CloseTableManager(opened);
            total += entry.Length;
        }
        const TVODDigest& digest = session_->Settings->GetSignatureDigest();
        const std::string user = session_->GetCurrentUserName();
        TVODMemoryStream header;
        auto writeHeader = [&] {
            WriteHeader(header, digest, description, *database_, timestamp, user, compression,
                        catalogStream.get(), entries);
            TVODFileStream& file = *store->Stream();
            file.Seek(0, 0);
            const int32_t length = static_cast<int32_t>(header.GetSize());
            if (file.PutInteger(length) != 4 || file.WriteData(header.Memory(), length) != length)
                RaiseVODError(voderr::Backup, voderr::BackupMsg,
                              {"database", database_->GetName(), kHeaderWriteError});
        };
        store->BeginWriteFile(fileName);
        try {
            writeHeader();
            int64_t bytesDone = 0;
            const bool carryOn = WithProgress(*session_, [&] {
                for (TBackupEntry& entry : entries) {
                    TVODSchemaObjectManager& opened =
                        OpenTableManager(*entry.Table, vodlock::Shared);
                    bool written = false;
                    try {
                        entry.Offset = store->Stream()->GetPosition();
                        written = dynamic_cast<TVODTableManager&>(opened).BackupToStream(
                            *store->Stream(), bytesDone, includePublished, compression, total);
                    } catch (...) {
                        CloseTableManager(opened);
                        throw;
                    }
                    CloseTableManager(opened);
                    if (!written)
                        return false;
                }
                return true;
            });
            if (carryOn) {
                store->Stream()->Seek(0, 2);
                writeHeader();
                store->EndWriteFile();
                done = true;
            } else {
                store->CancelWriteFile();
            }
        } catch (...) {
            store->CancelWriteFile();
            throw;
        }
    });
    return done;
}

namespace {

// The header of a backup file as read back, every length checked.
struct TBackupHeader {
    int32_t Compression = 0;
    bool HasCatalog = false;
    std::vector<uint8_t> Catalog;
    std::vector<TBackupEntry> Entries;
};

}  // namespace

bool TVODLocalDatabaseManager::RestoreDatabase(const std::string& backupName,
                                               const std::string& storeName,
                                               const std::vector<std::string>& tables,
                                               bool restoreCatalog, bool catalogOnly,
                                               bool resetPublished) {
    const std::string operation = OperationText("RESTORE DATABASE %s");
    const std::string databaseName = database_->GetName();
    auto restoreError = [&](const std::string& detail) {
        RaiseVODError(voderr::Restore, voderr::RestoreMsg, {"database", databaseName, detail});
    };
    session_->RequirePrivilege(*database_, kRestorePrivilege, operation);
    RequireNoTransaction(operation);
    if (!tables.empty() && restoreCatalog)
        restoreError(
            "Restoration of individual tables is not permitted when also restoring the database "
            "catalog");
    Open(vodlock::Exclusive);
    bool done = false;
    try {
        TOpenedStore store(*session_, storeName);
        const std::string fileName = backupName + session_->Settings->GetBackupExtension();
        const int64_t fileSize = store->BeginReadFile(fileName);
        TVODFileStream& file = *store->Stream();

        // The header, checked whole before anything changes.
        TBackupHeader read;
        {
            const std::vector<uint8_t> bytes =
                ReadHeaderBlock(file, fileSize, [&] { restoreError(kHeaderReadError); });
            const int32_t length = static_cast<int32_t>(bytes.size());
            TVODCheckedReader reader(
                bytes.data(), length,
                [](const std::string& name) {
                    RaiseVODError(voderr::Restore, voderr::RestoreMsg,
                                  {"database", name, kHeaderReadError});
                },
                databaseName);
            TVODStoreFileHead head;
            if (!ReadStoreFileHead(reader, session_->Settings->GetSignatureDigest(), head))
                restoreError("Invalid backup header signature");
            read.Compression = head.Compression;
            if (read.Compression < 0 || read.Compression > kVODMaxStoreCompression)
                restoreError(kHeaderReadError);
            read.HasCatalog = reader.ReadByte() != 0;
            const int32_t catalogLength = reader.ReadInteger();
            if (catalogLength < 0 || catalogLength > reader.Remaining())
                restoreError(kHeaderReadError);
            read.Catalog.resize(static_cast<size_t>(catalogLength));
            reader.ReadBytes(read.Catalog.data(), catalogLength);
            const int32_t count = reader.ReadInteger();
            if (count < 0 || count > kMaxTables)
                restoreError(kHeaderReadError);
            for (int32_t i = 0; i < count; ++i) {
                TBackupEntry entry;
                entry.Name = reader.ReadString();
                entry.Checksum = reader.ReadLongWord();
                entry.Offset = reader.ReadInt64();
                entry.Length = reader.ReadInt64();
                if (entry.Length < 0 || (entry.Length > 0 && (entry.Offset < 4 + int64_t{length} ||
                                                              entry.Offset >= fileSize)))
                    restoreError(kHeaderReadError);
                read.Entries.push_back(std::move(entry));
            }
        }

        // Every listed table with a section must carry its structure as the
        // catalog holds it, before any file changes.
        auto collectSections = [&](int64_t& total) {
            std::vector<TBackupEntry*> sections;
            total = 0;
            if (catalogOnly)
                return sections;
            for (TVODBaseTable* table : TablesToProcess(*catalog_, session_->CurrentUser(), tables))
                for (TBackupEntry& entry : read.Entries)
                    if (AnsiSameText(entry.Name, table->GetName())) {
                        if (entry.Checksum != table->GetStructureChecksum())
                            restoreError(ComposeMessage(
                                "The %s %s version in the backup does not match the version in "
                                "the database catalog",
                                {table->GetTypeName(), table->GetName()}));
                        entry.Table = table;
                        if (entry.Length > 0) {
                            sections.push_back(&entry);
                            total += entry.Length;
                        }
                        break;
                    }
            return sections;
        };

        if (restoreCatalog) {
            if (!read.HasCatalog || read.Catalog.empty())
                restoreError("Cannot restore the catalog, the backup does not contain a catalog");
            TVODMemoryStream stream;
            stream.SetMemory(read.Catalog.data(), static_cast<int32_t>(read.Catalog.size()));
            auto loaded = std::make_unique<TVODCatalog>(session_->Config());
            try {
                loaded->LoadFromStream(stream);
            } catch (const std::exception& error) {
                restoreError(error.what());
            }
            done = RestoreWithCatalog(*loaded, resetPublished, [&] {
                int64_t total = 0;
                std::vector<TBackupEntry*> sections = collectSections(total);
                std::vector<std::pair<TVODBaseTable*, int64_t>> located;
                for (TBackupEntry* entry : sections)
                    located.emplace_back(entry->Table, entry->Offset);
                return TRestoreSections{std::move(located), total, read.Compression, &file};
            });
        } else {
            BeginCatalogRead();
            try {
                int64_t total = 0;
                std::vector<TBackupEntry*> sections = collectSections(total);
                int64_t bytesDone = 0;
                done = WithProgress(*session_, [&] {
                    for (TBackupEntry* entry : sections)
                        if (!RestoreTableSection(*entry->Table, file, entry->Offset,
                                                 read.Compression, bytesDone, total))
                            return false;
                    return true;
                });
            } catch (...) {
                EndCatalogRead();
                throw;
            }
            EndCatalogRead();
        }
        store->EndReadFile();
    } catch (...) {
        Close(false);
        throw;
    }
    Close(false);
    return done;
}

bool TVODLocalDatabaseManager::RestoreTableSection(TVODBaseTable& table, TVODFileStream& file,
                                                   int64_t offset, int32_t compression,
                                                   int64_t& bytesDone, int64_t total,
                                                   TVODBaseTable** keptCopy) {
    TVODBaseTable* copy = nullptr;
    bool locked = false;
    auto cleanUp = [&] {
        if (locked)
            Quietly([&] { tableManagers_->GetManager(table).UnlockObject(vodlock::Exclusive); });
        table.HasWorkCopy = false;
        // The copy's files go with it (those taken over are no longer
        // there).
        if (copy)
            Quietly([&] { DiscardTemporaryTable(copy); });
    };
    bool carryOn = false;
    try {
        TVODSchemaObjectManager& registered = tableManagers_->GetManager(table);
        // An idle manager kept open lets go of the files it replaces.
        if (registered.Opened && registered.OpenCount == 0)
            registered.ForceClose();
        copy = CreateTableWorkCopy(table);
        auto& copyManager = dynamic_cast<TVODTableManager&>(tableManagers_->GetManager(*copy));
        file.Seek(offset, 0);
        carryOn = copyManager.RestoreFromStream(file, bytesDone, compression, total);
        if (carryOn) {
            // Files that do not open as this table's (a damaged section)
            // never take its place.
            try {
                // The copy's own files: the tables it refers to may not
                // match the catalog yet while a catalog is restored.
                copy->MaintenanceOpen = true;
                CloseTableManager(OpenTableManager(*copy, vodlock::Exclusive));
                copy->MaintenanceOpen = false;
            } catch (const EVODException& error) {
                if (error.ErrorCode() == voderr::Restore)
                    throw;
                RaiseVODError(voderr::Restore, voderr::RestoreMsg,
                              {"database", database_->GetName(), error.ErrorMsg()});
            }
            if (keptCopy) {
                // The caller swaps the files in at its own commit point.
                *keptCopy = copy;
                copy = nullptr;
            } else {
                locked = registered.LockObject(vodlock::Exclusive);
                dynamic_cast<TVODTableManager&>(registered).TakeOverFiles(copy->StoredName());
            }
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return carryOn;
}
