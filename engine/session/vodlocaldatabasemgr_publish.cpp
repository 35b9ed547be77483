// PUBLISH and UNPUBLISH DATABASE, SAVE and LOAD UPDATES and the filling of
// a table created FROM UPDATES: the database's side of update files.
//
// Update file (little-endian; a string is an int32 length and its bytes):
//   offset  size  field
//   0       4     H: length of the header that follows
//   4       16    MD5 digest of the engine's configured signature
//   20      var   description, database name, database path (empty for a
//                 system database) (strings)
//           8     last timestamp: that of the last record written; the time
//                 the save began when none was written
//           var   user name (string)
//           4     compression level of the records (0..9)
//           4     N: number of table entries (at most 4,096)
//           var   N entries: table name (string), section offset (int64,
//                 from the start of the file), section length (int64, the
//                 bytes the section occupies)
//   4 + H   var   the sections in entry order: each an int32 length and
//                 that many bytes of one update record (vodtablemgr.h),
//                 deflated when the level is above 0
//
// The file is written as "<name><extension>.Tmp" and renamed over the old
// one only when whole and synced; the published updates are emptied only
// after that rename, so a kill leaves every record in the file or still in
// its table. Loading checks the whole header against the file before any
// change and applies every record in one transaction: all or nothing.

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <limits>
#include <tuple>
#include <vector>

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
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodlockmgr.h"
#include "platform/rtl/textcase.h"

using namespace vodstorework;

namespace {

// Switches the logging of table changes on and off, saves the logged records to an update file,
// and reads such a file back to apply its records or to describe them in a table. Saving holds the
// tables from the first size check until their records are emptied. Both readers take one path:
// the header is checked and turned into sections, the tables are opened with one record buffered
// per section, the records are merged by timestamp into a callback, and the sections are closed.
// The vector of sections carries the file positions and open table managers between these steps.
constexpr int32_t kMaintainPrivilege = 7;
constexpr int32_t kCreatePrivilege = 4;
// A header that claims more entries than this is refused before its first entry is read.
constexpr int32_t kMaxTables = 4096;
// The next-record timestamp of a section with nothing left.
constexpr int64_t kNothingPending = std::numeric_limits<int64_t>::max();
// LOAD UPDATES reads each section ahead in pieces of this size.
constexpr int64_t kUpdateReadAhead = 64 * 1024;
constexpr char kHeaderWriteError[] = "Error writing the header to the update file";
constexpr char kHeaderReadError[] = "Error reading the header from the update file";

// One table's line in the header. Saving fills Table at the start and Offset and Length as the
// section is written; when a file is read, Table stays null and the entry is matched to a table by
// Name.
struct TUpdateEntry {
    std::string Name;
    int64_t Offset = 0;
    int64_t Length = 0;
    TVODBaseTable* Table = nullptr;
};

// Builds the header in memory, without its leading length. The offsets, lengths and timestamp have
// a fixed width, so their values do not change the header's size. SaveUpdates relies on this when
// it writes the header a second time over the first.
void WriteUpdateHeader(TVODMemoryStream& header, const TVODDigest& digest,
                       const std::string& description, const TVODDatabaseContainer& database,
                       int64_t timestamp, const std::string& user, int32_t compression,
                       const std::vector<TUpdateEntry>& entries) {
    WriteStoreFileHead(
        header, digest,
        {description, database.GetName(), database.IsSystem() ? std::string() : database.Path(),
         timestamp, user, compression});
    header.WriteInteger(static_cast<int32_t>(entries.size()));
    for (const TUpdateEntry& entry : entries) {
        header.WriteString(entry.Name);
        header.WriteInt64(entry.Offset);
        header.WriteInt64(entry.Length);
    }
}

// The cast is to a reference, so a manager of another kind raises std::bad_cast here and no null
// pointer can come out of it.
TVODTableManager& TableManagerOf(TVODSchemaObjectManager& manager) {
    return dynamic_cast<TVODTableManager&>(manager);
}

}  // namespace

// A reading position in one table's run of records. One record is held in the table manager's
// update buffer, and Next and Left describe what follows it, so a section with Left at 0 can still
// have a record to hand over. Opened is null until PrepareUpdateSections sets it.
struct TVODLocalDatabaseManager::TUpdateSection {
    TVODBaseTable* Table = nullptr;
    TVODSchemaObjectManager* Opened = nullptr;
    // Where the next record starts, and the section's bytes not read yet.
    int64_t Next = 0;
    // Next + Left stays at the section's end, since ReadRecord moves both by the same number of
    // bytes.
    int64_t Left = 0;
    // The buffered record's timestamp; kNothingPending when none is left.
    int64_t Timestamp = kNothingPending;
    // How many of the other sections' tables this one's foreign keys lead
    // to (those in a cycle with it not counted): a parent's changes go
    // before its children's at one timestamp.
    int32_t Rank = 0;
    // A read-ahead window over the section: the file's bytes from AheadAt
    // on, so that records are not read from the file two reads each.
    std::vector<uint8_t> Ahead;
    // Ahead[0] is the file's byte at AheadAt. With AheadAt 4096 and Next 5000, the next record
    // starts at Ahead[904].
    int64_t AheadAt = 0;
    // Needs Opened to be set, so it may be called only between PrepareUpdateSections and
    // CloseUpdateSections.
    TVODTableManager& Manager() const { return TableManagerOf(*Opened); }

    // Reads the section's next record into its table's update buffer (as
    // TVODTableManager::ReadUpdateRecord, with the same checks and errors)
    // and moves past it.
    void ReadRecord(TVODFileStream& file, int64_t& bytesDone, int32_t compression) {
        // Tells whether count bytes from Next lie inside the window. With AheadAt 1000 and 500
        // bytes held, Next 1490 holds 10 bytes but not 11. A count of 0 is also held when Next is
        // exactly at the window's end.
        auto holds = [&](int64_t count) {
            return Next >= AheadAt && Next + count <= AheadAt + static_cast<int64_t>(Ahead.size());
        };
        // Makes the window hold count bytes from Next where the file has
        // them; never more than the section's bytes left.
        auto fill = [&](int64_t count) {
            if (holds(count))
                return;
            // Reads at least the usual piece, more for a larger record, and never past the
            // section. With 100,000 bytes left, a request for 4 reads 65,536; with 300,000 left, a
            // record of 200,000 is read in one go; with 100 left, only those 100 are read.
            const int64_t want = std::min(Left, std::max(count, kUpdateReadAhead));
            Ahead.resize(static_cast<size_t>(want));
            file.Seek(Next, 0);
            const int32_t got =
                want > 0 ? file.ReadData(Ahead.data(), static_cast<int32_t>(want)) : 0;
            // A short or failed read shrinks the window to what really arrived, so holds() does
            // not count bytes that were not read.
            Ahead.resize(static_cast<size_t>(std::max(got, 0)));
            // The window now starts at the record itself; what it held before is given up, as
            // sections are read forwards only.
            AheadAt = Next;
        };
        // With fewer than 4 bytes left there is no whole length field. The window then gets just
        // the rest, the block below is skipped, and ReadUpdateRecord is left to judge the short
        // record.
        fill(std::min<int64_t>(4, Left));
        if (holds(4)) {
            int32_t length = 0;
            // The record may start at any byte of the window, so its length is copied out and not
            // read through an int32 pointer, which could be misaligned.
            std::memcpy(&length, Ahead.data() + (Next - AheadAt), 4);
            // A length is trusted for reading ahead only if it fits the section: with 100 bytes
            // left, 96 passes and 97 does not. The last test keeps length + 4 within an int32,
            // which fill needs for its read. A length that fails is not reported here but passed
            // on to ReadUpdateRecord.
            if (length >= 0 && length <= Left - 4 && length <= INT32_MAX - 4)
                fill(int64_t{length} + 4);
        }
        // If Next were outside the window, the offset falls back to the window's end. The view is
        // then empty and does not point outside the buffer.
        const int64_t offset = holds(0) ? Next - AheadAt : static_cast<int64_t>(Ahead.size());
        TVODMemoryStream view;
        view.SetMemory(Ahead.data() + offset, static_cast<int32_t>(Ahead.size() - offset));
        // Left goes along as well, because the view may end before the section does or run past
        // the current record. The result is the number of bytes the record took up, by which the
        // position moves.
        const int32_t read = Manager().ReadUpdateRecord(view, bytesDone, compression, Left);
        Next += read;
        Left -= read;
        // Taken from the record now buffered; MergeUpdateSections orders the sections by it.
        Timestamp = Manager().ReadUpdateTimestamp();
    }
};

// ---- PUBLISH and UNPUBLISH --------------------------------------------------------------

bool TVODLocalDatabaseManager::PublishDatabase(const std::vector<std::string>& tables,
                                               int32_t publishMode) {
    const std::string operation = OperationText("PUBLISH DATABASE %s");
    // Checked before the database is opened, so a refusal here leaves nothing to undo.
    session_->RequirePrivilege(*database_, kMaintainPrivilege, operation);
    RequireNoTransaction(operation);
    Open(vodlock::Shared);
    // The managers whose exclusive lock was reported as taken. Clearing the list after unlocking
    // makes a second release harmless.
    std::vector<TVODSchemaObjectManager*> held;
    auto release = [&] {
        for (TVODSchemaObjectManager* manager : held)
            Quietly([&] { manager->UnlockObject(vodlock::Exclusive); });
        held.clear();
    };
    try {
        BeginCatalogUpdate();
        // Decides how a failure ends the catalog update. While it is false no table has been
        // touched and the update can be cancelled.
        bool changing = false;
        try {
            std::vector<TVODBaseTable*> list =
                TablesToProcess(*catalog_, session_->CurrentUser(), tables, true);
            // The whole list is checked before the first table is changed, so one unsuitable table
            // stops the statement with none published.
            for (TVODBaseTable* table : list)
                if (table->IsTransientOrTemporary())
                    RaiseVODError(voderr::Publish, voderr::PublishMsg,
                                  {"database", database_->GetName(),
                                   ComposeMessage("Cannot publish the %s %s",
                                                  {table->GetTypeName(), table->GetName()})});
            for (TVODBaseTable* table : list) {
                // A table that is already published is passed over: it is not locked, and
                // publishMode has no effect on it.
                if (table->Published())
                    continue;
                TVODSchemaObjectManager& manager = tableManagers_->GetManager(*table);
                // An object that is open with a count of 0 has no user left, so it is closed
                // before the exclusive lock is asked for.
                if (manager.Opened && manager.OpenCount == 0)
                    manager.ForceClose();
                if (manager.LockObject(vodlock::Exclusive))
                    held.push_back(&manager);
                // Set before the call, not after it, so that a Publish which fails halfway already
                // counts as a change.
                changing = true;
                TableManagerOf(manager).Publish(publishMode);
            }
            // The catalog write is the commit point; until it is done the
            // tables stay held, so no session changes one unlogged.
            catalog_->SetModified(true);
            // If this raises, the handler below tries the write once more, quietly, and the first
            // error still goes to the caller.
            EndCatalogUpdate();
        } catch (...) {
            // Once a table may have been changed, the catalog is written even on failure, so that
            // it agrees with the tables published so far. With three tables and an error on the
            // third, the first two are written as published.
            if (changing)
                Quietly([&] { EndCatalogUpdate(); });
            else
                Quietly([&] { CancelCatalogUpdate(); });
            throw;
        }
    } catch (...) {
        release();
        Close(false);
        throw;
    }
    // The locks go before the database is closed, and the catalog has been written by now.
    release();
    Close(false);
    return true;
}

// Works in two stages. The catalog is first written with the tables no longer published, and only
// then are their update files archived. A failure up to that write therefore does not reach the
// archiving, and the files are still there for tables the catalog lists as published.
bool TVODLocalDatabaseManager::UnpublishDatabase(const std::vector<std::string>& tables) {
    const std::string operation = OperationText("UNPUBLISH DATABASE %s");
    session_->RequirePrivilege(*database_, kMaintainPrivilege, operation);
    RequireNoTransaction(operation);
    Open(vodlock::Shared);
    std::vector<TVODSchemaObjectManager*> held;
    // Kept apart from held: a table whose lock was not reported as newly taken is missing there,
    // but its files must still be archived.
    std::vector<TVODSchemaObjectManager*> unpublished;
    auto release = [&] {
        for (TVODSchemaObjectManager* manager : held)
            Quietly([&] { manager->UnlockObject(vodlock::Exclusive); });
        held.clear();
    };
    try {
        BeginCatalogUpdate();
        try {
            std::vector<TVODBaseTable*> list =
                TablesToProcess(*catalog_, session_->CurrentUser(), tables, true);
            for (TVODBaseTable* table : list)
                if (table->IsTransientOrTemporary())
                    RaiseVODError(voderr::Unpublish, voderr::UnpublishMsg,
                                  {"database", database_->GetName(),
                                   ComposeMessage("Cannot publish the %s %s",
                                                  {table->GetTypeName(), table->GetName()})});
            for (TVODBaseTable* table : list) {
                // A table that is not published has nothing to switch off, so it is neither locked
                // nor put on the archive list.
                if (!table->Published())
                    continue;
                TVODSchemaObjectManager& manager = tableManagers_->GetManager(*table);
                if (manager.Opened && manager.OpenCount == 0)
                    manager.ForceClose();
                if (manager.LockObject(vodlock::Exclusive))
                    held.push_back(&manager);
                TableManagerOf(manager).Unpublish();
                unpublished.push_back(&manager);
            }
            catalog_->SetModified(true);
            EndCatalogUpdate();
        } catch (...) {
            // Unlike PublishDatabase, a failure here cancels the catalog update even when some
            // tables have already gone through Unpublish.
            Quietly([&] { CancelCatalogUpdate(); });
            throw;
        }
        // The tables no longer use the files; a file left by a kill here is
        // replaced when the table is next published.
        for (TVODSchemaObjectManager* manager : unpublished)
            Quietly([&] { TableManagerOf(*manager).ArchivePublishedUpdates(); });
    } catch (...) {
        release();
        Close(false);
        throw;
    }
    // The exclusive locks last until the archiving is over, so no other session can publish one of
    // these tables while its old files are being dealt with.
    release();
    Close(false);
    return true;
}

// ---- SAVE UPDATES --------------------------------------------------------------------------

bool TVODLocalDatabaseManager::SaveUpdates(const std::string& updatesName,
                                           const std::string& storeName,
                                           const std::vector<std::string>& tables,
                                           const std::string& description, int32_t compression,
                                           bool ifNotEmpty) {
    const std::string operation = OperationText("SAVE UPDATES TO DATABASE %s");
    const std::string databaseName = database_->GetName();
    // Does not return, as RaiseVODError raises. The checks below rely on that and go on without an
    // else.
    auto saveError = [&](const std::string& detail) {
        RaiseVODError(voderr::SaveUpdates, voderr::SaveUpdatesMsg,
                      {"database", databaseName, detail});
    };
    session_->RequirePrivilege(*database_, kMaintainPrivilege, operation);
    RequireNoTransaction(operation);
    if (compression < 0 || compression > kVODMaxStoreCompression)
        saveError(ComposeMessage("Invalid compression level %s", {IntToText(compression)}));
    // Becomes true when the file is in place, or when there was nothing to save and ifNotEmpty was
    // given. It stays false when the user stopped the save through progress.
    bool done = false;
    std::vector<TUpdateEntry> entries;
    // No change reaches the saved tables until their records are out.
    WithTablesHeld(tables, [&] {
        for (TVODBaseTable* table : TablesToProcess(*catalog_, session_->CurrentUser(), tables))
            entries.push_back({table->GetName(), 0, 0, table});
        // Taken while the tables are held. It is the header's timestamp if no record is written;
        // the table managers are handed the same variable as they save.
        int64_t lastTimestamp = session_->Engine()->NewTimestamp();
        TOpenedStore store(*session_, storeName);
        // A right on the store, checked in addition to the maintenance right on the database.
        session_->RequirePrivilege(store->Store(), kCreatePrivilege, operation);
        const std::string fileName = updatesName + session_->Settings->GetUpdateExtension();
        store->CheckFileName(fileName);

        // Every listed table must be published before anything is written.
        int64_t total = 0;
        // A first pass that writes nothing: it refuses unpublished tables and adds up the
        // published sizes. The total decides whether there is anything to save and is the basis of
        // the progress shown. Each table is closed again on both paths.
        for (TUpdateEntry& entry : entries) {
            TVODSchemaObjectManager& opened = OpenTableManager(*entry.Table, vodlock::Shared);
            try {
                if (!entry.Table->Published())
                    saveError(ComposeMessage("The %s %s is not published",
                                             {entry.Table->GetTypeName(), entry.Table->GetName()}));
                total += TableManagerOf(opened).GetPublishedSize();
            } catch (...) {
                CloseTableManager(opened);
                throw;
            }
            CloseTableManager(opened);
        }
        // With ifNotEmpty and no records, no file is created and an existing one stays as it is.
        // Without ifNotEmpty, a file is written even when there are no records.
        if (total == 0 && ifNotEmpty) {
            done = true;
        } else {
            const TVODDigest& digest = session_->Settings->GetSignatureDigest();
            const std::string user = session_->GetCurrentUserName();
            TVODMemoryStream header;
            // Called twice. The first call reserves the space while offsets and lengths are still
            // 0; the second fills in the real values. With a header of 300 bytes the first section
            // starts at 304, so the second header must again be 300 bytes long or it would run
            // into the records.
            auto writeHeader = [&] {
                WriteUpdateHeader(header, digest, description, *database_, lastTimestamp, user,
                                  compression, entries);
                TVODFileStream& file = *store->Stream();
                file.Seek(0, 0);
                const int32_t length = static_cast<int32_t>(header.GetSize());
                // Both calls report the bytes written, and anything less than the full count is an
                // error.
                if (file.PutInteger(length) != 4 ||
                    file.WriteData(header.Memory(), length) != length)
                    saveError(kHeaderWriteError);
            };
            store->BeginWriteFile(fileName);
            try {
                writeHeader();
                int64_t bytesDone = 0;
                const bool carryOn = WithProgress(*session_, [&] {
                    for (TUpdateEntry& entry : entries) {
                        TVODSchemaObjectManager& opened =
                            OpenTableManager(*entry.Table, vodlock::Shared);
                        bool written = false;
                        try {
                            TVODFileStream& file = *store->Stream();
                            // The offset is where the file stands now, so the sections follow each
                            // other without gaps. If a table starts at 304 and writes 1,000 bytes,
                            // its length is 1,000 and the next table starts at 1,304.
                            entry.Offset = file.GetPosition();
                            written = TableManagerOf(opened).SaveUpdates(
                                file, bytesDone, compression, lastTimestamp, total);
                            entry.Length = file.GetPosition() - entry.Offset;
                        } catch (...) {
                            CloseTableManager(opened);
                            throw;
                        }
                        CloseTableManager(opened);
                        // A stop leaves the remaining tables unwritten and makes carryOn false,
                        // which drops the file.
                        if (!written)
                            return false;
                    }
                    return true;
                });
                if (carryOn) {
                    // Must come before EndWriteFile puts the file in place, as until then the
                    // entries on disk still say offset 0 and length 0. The lambda sees entries and
                    // lastTimestamp by reference and so picks up their final values.
                    writeHeader();
                    store->EndWriteFile();
                    done = true;
                } else {
                    // The unfinished file is given up. With done still false, the step that
                    // empties the tables is skipped and they keep their records.
                    store->CancelWriteFile();
                }
            } catch (...) {
                store->CancelWriteFile();
                throw;
            }
            // Only now that the file is in place do the records go.
            if (done)
                for (TUpdateEntry& entry : entries) {
                    TVODSchemaObjectManager& opened =
                        OpenTableManager(*entry.Table, vodlock::Shared);
                    try {
                        // The tables are still held, so no record can have been added since the
                        // save that this would remove unsaved.
                        TableManagerOf(opened).ClearPublishedUpdates();
                    } catch (...) {
                        CloseTableManager(opened);
                        throw;
                    }
                    CloseTableManager(opened);
                }
        }
    });
    return done;
}

// ---- reading update files --------------------------------------------------------------------

std::vector<TVODLocalDatabaseManager::TUpdateSection>
TVODLocalDatabaseManager::ReadUpdateFileHeader(TVODFileStream& file, int64_t fileSize,
                                               const std::vector<std::string>& tables,
                                               int64_t& lastTimestamp, int32_t& compression) {
    const std::string databaseName = database_->GetName();
    auto loadError = [&](const std::string& detail) {
        RaiseVODError(voderr::LoadUpdates, voderr::LoadUpdatesMsg,
                      {"database", databaseName, detail});
    };
    file.Seek(0, 0);
    // Gives the header bytes without the leading length. A header that cannot be read whole ends
    // in the callback, which raises.
    const std::vector<uint8_t> bytes =
        ReadHeaderBlock(file, fileSize, [&] { loadError(kHeaderReadError); });
    const int32_t length = static_cast<int32_t>(bytes.size());
    // Reads from the bytes in memory; a field that would run past their end raises the header
    // error. The callback captures nothing and gets the database name as its argument.
    TVODCheckedReader reader(
        bytes.data(), length,
        [](const std::string& name) {
            RaiseVODError(voderr::LoadUpdates, voderr::LoadUpdatesMsg,
                          {"database", name, kHeaderReadError});
        },
        databaseName);
    TVODStoreFileHead head;
    // A file written under another configured signature is refused here, before its other fields
    // are used.
    if (!ReadStoreFileHead(reader, session_->Settings->GetSignatureDigest(), head))
        loadError("Invalid update file header signature");
    lastTimestamp = head.Timestamp;
    compression = head.Compression;
    if (compression < 0 || compression > kVODMaxStoreCompression)
        loadError(kHeaderReadError);
    const int32_t count = reader.ReadInteger();
    // A negative count is refused as well; otherwise the loop would be skipped and the file would
    // pass as empty.
    if (count < 0 || count > kMaxTables)
        loadError(kHeaderReadError);
    std::vector<TUpdateEntry> entries;
    for (int32_t i = 0; i < count; ++i) {
        TUpdateEntry entry;
        entry.Name = reader.ReadString();
        entry.Offset = reader.ReadInt64();
        entry.Length = reader.ReadInt64();
        // A section must lie between the header's end and the file's end. With a header of 300
        // bytes and a file of 1,304, offset 304 with length 1,000 passes and length 1,001 does
        // not. The offset is checked first, and the length is compared by subtraction, so a huge
        // value cannot overflow a sum. An empty section may carry any offset.
        if (entry.Length < 0 ||
            (entry.Length > 0 && (entry.Offset < 4 + int64_t{length} || entry.Offset > fileSize ||
                                  entry.Length > fileSize - entry.Offset)))
            loadError(kHeaderReadError);
        entries.push_back(std::move(entry));
    }
    std::vector<TUpdateSection> sections;
    for (TVODBaseTable* table : TablesToProcess(*catalog_, session_->CurrentUser(), tables))
        for (const TUpdateEntry& entry : entries)
            if (AnsiSameText(entry.Name, table->GetName())) {
                // Empty entries give no section, so each section returned has at least one byte to
                // read, and PrepareUpdateSections can ask each for a first record.
                if (entry.Length > 0) {
                    TUpdateSection section;
                    section.Table = table;
                    section.Next = entry.Offset;
                    section.Left = entry.Length;
                    sections.push_back(std::move(section));
                }
                // The first entry with the table's name decides; a later duplicate is ignored. A
                // table without an entry gives no section.
                break;
            }
    // The foreign-key rank, computed once.
    for (TUpdateSection& section : sections)
        for (const TUpdateSection& other : sections)
            if (other.Table != section.Table && section.Table->DependsOn(*other.Table) &&
                !other.Table->DependsOn(*section.Table))
                ++section.Rank;
    return sections;
}

void TVODLocalDatabaseManager::PrepareUpdateSections(std::vector<TUpdateSection>& sections,
                                                     TVODFileStream& file, int32_t compression,
                                                     bool requireKey) {
    // The manager is stored in its section as soon as it is open. If a later table fails to open,
    // the caller's CloseUpdateSections still finds and closes the earlier ones.
    for (TUpdateSection& section : sections)
        section.Opened = &OpenTableManager(*section.Table, vodlock::Shared);
    for (TUpdateSection& section : sections) {
        TVODTableManager& manager = section.Manager();
        // LoadUpdates asks for a primary key because it applies records to the tables themselves;
        // describing records does without one.
        if (requireKey)
            manager.RequirePrimaryKey();
        // The first records do not count towards progress. MergeUpdateSections takes its total
        // from Left after this read, so both sides leave them out.
        int64_t ignored = 0;
        section.ReadRecord(file, ignored, compression);
    }
}

// Merges the sections into one sequence by timestamp. Each round picks the section with the
// smallest buffered record, hands its manager to apply and then buffers that section's next
// record. It needs PrepareUpdateSections to have run first. True means that every record was
// handed over, False that progress asked to stop.
bool TVODLocalDatabaseManager::MergeUpdateSections(
    std::vector<TUpdateSection>& sections, TVODFileStream& file, int32_t compression,
    const std::function<void(TVODTableManager&)>& apply) {
    int64_t total = 0;
    for (const TUpdateSection& section : sections)
        total += section.Left;
    int64_t done = 0;
    for (;;) {
        TUpdateSection* next = nullptr;
        for (TUpdateSection& section : sections) {
            if (section.Timestamp == kNothingPending)
                continue;
            // Order is by timestamp, then rank, then table ID, so equal timestamps still give a
            // fixed order. At timestamp 50, a table with rank 0 and ID 9 goes before one with rank
            // 1 and ID 7.
            if (!next ||
                std::tie(section.Timestamp, section.Rank) < std::tie(next->Timestamp, next->Rank) ||
                (section.Timestamp == next->Timestamp && section.Rank == next->Rank &&
                 section.Table->ID() < next->Table->ID()))
                next = &section;
        }
        if (!next)
            return true;
        TVODTableManager& manager = next->Manager();
        // Must come before the next read, which puts another record into the same manager's update
        // buffer.
        apply(manager);
        // Left at 0 means the record just applied was the section's last. Its buffer is emptied
        // and the section drops out of the search above.
        if (next->Left > 0) {
            next->ReadRecord(file, done, compression);
        } else {
            manager.ClearUpdateBuffer();
            next->Timestamp = kNothingPending;
        }
        // When each section held a single record the total is 0, so 1 stands in as the divisor.
        // The check comes after the record was applied, so a stop does not cut a record in half.
        if (!session_->UpdateProgressPercent(ProgressPercent(done, std::max<int64_t>(total, 1))))
            return false;
    }
}

// Closes in order of table ID, whatever order the sections were in. Errors are swallowed so that
// one table's failure does not keep the others open or replace an error already on its way. Opened
// is set to null, which lets the callers run this again from their error handler.
void TVODLocalDatabaseManager::CloseUpdateSections(std::vector<TUpdateSection>& sections) noexcept {
    std::sort(sections.begin(), sections.end(),
              [](const TUpdateSection& a, const TUpdateSection& b) {
                  return a.Table->ID() < b.Table->ID();
              });
    for (TUpdateSection& section : sections)
        if (section.Opened) {
            Quietly([&] { section.Manager().ClearUpdateBuffer(); });
            Quietly([&] { CloseTableManager(*section.Opened); });
            section.Opened = nullptr;
        }
}

// ---- LOAD UPDATES ------------------------------------------------------------------------------

bool TVODLocalDatabaseManager::LoadUpdates(const std::string& updatesName,
                                           const std::string& storeName,
                                           const std::vector<std::string>& tables,
                                           bool ignoreMissingUpdates) {
    const std::string operation = OperationText("LOAD UPDATES FOR DATABASE %s");
    session_->RequirePrivilege(*database_, kMaintainPrivilege, operation);
    RequireNoTransaction(operation);
    Open(vodlock::Shared);
    bool done = false;
    // Declared outside the try block so that the handler can close whatever had been opened.
    std::vector<TUpdateSection> sections;
    try {
        TOpenedStore store(*session_, storeName);
        const std::string fileName = updatesName + session_->Settings->GetUpdateExtension();
        store->CheckFileName(fileName);
        const int64_t fileSize = store->BeginReadFile(fileName);
        TVODFileStream& file = *store->Stream();
        int64_t lastTimestamp = 0;
        int32_t compression = 0;
        // The catalog is held for reading just while the names in the header are matched to
        // tables, and let go on both paths.
        BeginCatalogRead();
        try {
            sections = ReadUpdateFileHeader(file, fileSize, tables, lastTimestamp, compression);
        } catch (...) {
            EndCatalogRead();
            throw;
        }
        EndCatalogRead();
        // No section means no records for the chosen tables. This counts as success, and no
        // transaction is started.
        if (sections.empty()) {
            done = true;
        } else {
            // Runs before the transaction, so a missing primary key or a bad first record raises
            // while there is nothing to roll back.
            PrepareUpdateSections(sections, file, compression, true);
            session_->StartProgress();
            try {
                StartTransaction(tables, -1);
                try {
                    const bool finished = MergeUpdateSections(
                        sections, file, compression, [&](TVODTableManager& manager) {
                            manager.ApplyUpdateRecordChecked(ignoreMissingUpdates);
                        });
                    if (finished) {
                        Commit(true, false);
                        // Comes after the commit, so a load that is stopped or fails does not pass
                        // the file's timestamp to the engine.
                        session_->Engine()->RaiseTimestampFloor(lastTimestamp);
                        done = true;
                    } else {
                        // A stop leaves nothing of the load behind.
                        Rollback();
                    }
                } catch (...) {
                    // The transaction may already be over when the error arrives, so this is asked
                    // first. The rollback is quiet to let the original error go on.
                    if (IsInTransaction())
                        Quietly([&] { Rollback(); });
                    throw;
                }
            } catch (...) {
                session_->FinishProgress();
                throw;
            }
            session_->FinishProgress();
        }
        CloseUpdateSections(sections);
        store->EndReadFile();
    } catch (...) {
        CloseUpdateSections(sections);
        Close(false);
        throw;
    }
    Close(false);
    // False here means that the user stopped the load and it was rolled back; failures leave by
    // exception.
    return done;
}

// ---- CREATE TABLE ... FROM UPDATES
// ---------------------------------------------------------------

void TVODLocalDatabaseManager::LoadTableFromUpdates(const std::string& updatesName,
                                                    const std::string& storeName,
                                                    const std::vector<std::string>& tables,
                                                    const std::string& tableName) {
    Open(vodlock::Shared);
    std::vector<TUpdateSection> sections;
    TVODSchemaObjectManager* target = nullptr;
    try {
        TOpenedStore store(*session_, storeName);
        const std::string fileName = updatesName + session_->Settings->GetUpdateExtension();
        store->CheckFileName(fileName);
        const int64_t fileSize = store->BeginReadFile(fileName);
        TVODFileStream& file = *store->Stream();
        int64_t lastTimestamp = 0;
        int32_t compression = 0;
        TVODBaseTable* table = nullptr;
        BeginCatalogRead();
        try {
            // Looked up under the same catalog read as the sections, so that its pointer can be
            // compared with theirs.
            table = &FindTable(tableName, false);
            sections = ReadUpdateFileHeader(file, fileSize, tables, lastTimestamp, compression);
            // The new table describes the others; it is no source.
            sections.erase(
                std::remove_if(sections.begin(), sections.end(),
                               [&](const TUpdateSection& s) { return s.Table == table; }),
                sections.end());
        } catch (...) {
            EndCatalogRead();
            throw;
        }
        EndCatalogRead();
        // With no section left, the new table is simply left as it is and no bulk update is begun.
        if (!sections.empty()) {
            target = &OpenTableManager(*table, vodlock::Shared);
            TVODTableManager& targetManager = TableManagerOf(*target);
            // No primary key is required, because the source tables are opened only to interpret
            // their records and are not changed.
            PrepareUpdateSections(sections, file, compression, false);
            WithProgress(*session_, [&] {
                // The rows go into the new table as one bulk update, which is rolled back if a
                // record raises.
                targetManager.BeginBulkUpdate();
                try {
                    MergeUpdateSections(sections, file, compression,
                                        [&](TVODTableManager& manager) {
                                            // The record sits in the source table's manager, which
                                            // describes it into the target. LoadUpdates uses the
                                            // same merge but applies the record to the source
                                            // table itself.
                                            manager.DescribeUpdateRecordChecked(targetManager);
                                        });
                    targetManager.CommitBulkUpdate();
                } catch (...) {
                    Quietly([&] { targetManager.RollbackBulkUpdate(); });
                    throw;
                }
                return true;
            });
        }
        CloseUpdateSections(sections);
        if (target)
            CloseTableManager(*target);
        // Cleared so that an error from EndReadFile does not make the handler close the table a
        // second time.
        target = nullptr;
        store->EndReadFile();
    } catch (...) {
        CloseUpdateSections(sections);
        if (target)
            Quietly([&] { CloseTableManager(*target); });
        Close(false);
        throw;
    }
    Close(false);
}
