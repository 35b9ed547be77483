#pragma once
// TVODTableManager is the run-time manager of one base table of an open
// database. It owns the table's four block files through their file
// managers (rows, indexes, BLOBs, published updates), one row navigator,
// one index navigator and key buffer per index, three row-lock lists and
// the buffers and streams its operations reuse. On top of them it runs:
//   - opening and closing the files under the right object locks, and the
//     related tables a foreign key needs open (vodtablemgr.cpp);
//   - change detection between sessions, row locks, the values of identity,
//     generated and default columns, and the storage-level insert, update
//     and delete with the maintenance of every index (vodtablemgr_rows.cpp);
//   - keys and constraints: NOT NULL, primary key, unique, foreign key and
//     check (vodtablemgr_keys.cpp);
//   - flushing, database transactions and bulk updates (vodtablemgr_txn.cpp);
//   - BLOBs, the table's file set, emptying and the in-place index
//     operations (vodtablemgr_blob.cpp, _files, _empty, _index).
//
// Locks, as the lock manager counts them on the catalog table: read (3)
// around reads of the files, transaction (5) around every change, write (4)
// around every flush; a table held exclusively (2) skips them all. Rows are
// one-byte locks in the row file (byte lock base + row number).
//
// Durability: in autocommit every change is flushed at once under the write
// lock. Inside a database transaction or a bulk update of the table's own
// (state bits 1, and 1 and 2) the files only advance their change counters
// and the changes stay in the write-buffered caches until the commit writes
// or the rollback discards them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodindexkey.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodpublishfile.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodrowlocks.h"
#include "engine/storage/vodrownav.h"
#include "engine/storage/vodtabledef.h"
#include "engine/storage/vodtablefilesession.h"
#include "platform/os/folderstamp.h"

class TVODBaseTable;
class TVODColumn;
class TVODConstraint;
class TVODFileManager;
class TVODFolderNames;
class TVODIndex;
class TVODSparseBitmap;
class TVODStoredSQL;
class TVODExprToken;
class TVODStream;

// Operations CheckRow and CheckConstraint check a row for.
namespace vodcheck {
inline constexpr int32_t Insert = 0;
inline constexpr int32_t Update = 1;
inline constexpr int32_t Delete = 2;
inline constexpr int32_t Verify = 4;
}  // namespace vodcheck

// The alteration flag of a work copy whose rows are rewritten slot by slot.
inline constexpr uint32_t kAlterRewritesRows = 0x4;

// Answers of CheckRowState.
namespace vodrowstate {
inline constexpr int32_t Unchanged = 0;
inline constexpr int32_t Deleted = 1;
inline constexpr int32_t Modified = 3;
}  // namespace vodrowstate

// The files of a table in set order, held in place: the set is asked for
// on every look for other writers' commits, which must not allocate.
class TVODTableFileList {
public:
    void Add(TVODTableFileManager* file) {
        if (file)
            files_[count_++] = file;
    }
    TVODTableFileManager* const* begin() const { return files_.data(); }
    TVODTableFileManager* const* end() const { return files_.data() + count_; }
    operator std::vector<TVODTableFileManager*>() const { return {begin(), end()}; }

private:
    // BLOB, rows, index and published updates at most.
    std::array<TVODTableFileManager*, 4> files_{};
    size_t count_ = 0;
};

class TVODTableManager : public TVODVirtualTableManager,
                         public TVODTableServices,
                         public TVODTableFileSession {
public:
    TVODTableManager(TVODEvalDatabaseManager& databaseManager, TVODBaseTable& table);
    // The manager of a temporary table deletes the table's files.
    ~TVODTableManager() override;

    // ---- the schema object manager -----------------------------------------
    // KeepTablesOpen, unless the table is transient or held exclusively.
    bool IsKeepOpen() override;
    void OpenObject() override;
    void RefreshObject() override;
    void OpenDependencies() override;
    void PrepareObject() override;
    void UnprepareObject() override;
    void CloseDependencies() override;
    void CloseObject() override;
    // A reading open holds each related table's shared lock alone, with
    // its files closed (HoldLock), where nothing but the lock would differ
    // from opening it; otherwise (see MayHoldRelatedByLock) it opens them
    // all as OpenDependencies does.
    void LockDependencies() override;
    void UnlockDependencies() override;

    // ---- the virtual table manager -----------------------------------------
    TVODRowsetManager* GetRowsetManager() override { return rowsetManager_.get(); }
    TVODIndexManager* GetIndexManager() override { return indexManager_.get(); }
    // Made when first asked for while the structures exist.
    TVODBlobManager* GetBlobManager() override { return rowsetManager_ ? &BlobFile() : nullptr; }
    TVODPublishedUpdatesManager* GetPublishedUpdatesManager() override {
        return rowsetManager_ ? &PublishedFile() : nullptr;
    }
    // The live rows of the row file header.
    int32_t GetRowCount() override;
    // The highest row number, deleted rows included.
    int32_t GetRowSlotCount() override;
    int32_t GetRowSize() override;
    // Row and index files' change counters, plus the BLOB file's when the
    // table has BLOB columns.
    int32_t GetChangeCounter() override;
    int32_t GetRowCacheCapacity() override;
    bool IsEncrypted() override;
    TVODColumns& GetColumns() override;
    TVODIndexes& GetIndexes() override;
    TVODTableManager* AsStoredTable() override { return this; }
    std::unique_ptr<TVODRowsetRow> NewRowBuffer() override;
    TVODRowsetRow* ReadRow(int32_t rowNo, bool readAhead) override;
    void ReleaseRow(TVODRowsetRow* buffer) override;

    // Change detection: True when another session changed the files (they
    // are reloaded) or a system table was refilled. The read lock taken
    // stays held for the caller's reads; the caller releases it.
    bool DetectChanges(bool refresh) override;
    // Whether a header of the files a reader sees moved since this session
    // last read it; always True for system and information tables, whose
    // detection is their own.
    bool MayHaveChanged() override;
    void CheckRowUnchanged(int32_t rowNo, int32_t version, int32_t updateCount, bool skipModified,
                           bool forceModified) override;
    bool LockRow(TVODCursor* cursor, int32_t rowNo, int32_t version, int32_t updateCount,
                 bool skipModified, bool forceModified, bool keepInTransaction) override;
    void CheckRowVisible(int32_t rowNo, int32_t foundRowNo) override;
    void UnlockRow(int32_t rowNo) override;
    void UnlockCursorRows(TVODCursor* cursor) override;

    void AssignDefaults(TVODRowValues& row) override;
    void PerformInsert(TVODRowValues& newRow, int32_t& rowNo, int32_t& version,
                       int32_t& updateCount, bool copying) override;
    void PerformUpdate(TVODRowValues& newRow, int32_t rowNo, int32_t version,
                       int32_t& updateCount) override;
    void PerformDelete(TVODRowValues& row, int32_t rowNo, int32_t version,
                       int32_t& updateCount) override;

    void BeginBulkUpdate() override;
    void FlushBulkUpdate() override;
    void CommitBulkUpdate() override;
    void RollbackBulkUpdate() override;
    void FlushToDisk() override;
    // The images of the table's write-buffered files as they stand now, and
    // putting them back: how a statement inside a database transaction is
    // taken back (see TVODTableManagers::BeginStatement).
    using TFileImages = TVODFileImages;
    std::shared_ptr<const TFileImages> TakeFileImages();
    void RestoreFileImages(const TFileImages& images);

    // In-place index operations; each backs the index file up first and
    // restores it from the backup on failure or cancel.
    bool AddIndex(int32_t indexNo, bool empty) override;
    void RemoveIndexForAlter(int32_t indexNo) override;
    bool RebuildIndex(int32_t indexNo, bool deleteBadRows) override;
    void RestoreIndexes() override;
    bool DropIndex(int32_t indexNo, bool withBackup) override;
    // The end of an index change whose definition goes into the catalog:
    // before the catalog is written the index file is saved whole under
    // the new structure (SaveIndexChange); after it the other files'
    // headers take the new structure and the backup goes
    // (FinishIndexChange). A crash before the catalog write leaves the
    // backup to put back, one after it the new index file to keep (see
    // FinishInterruptedChange).
    void SaveIndexChange();
    void FinishIndexChange();
    // Keeps an index change under way over the manager's close and next
    // open (ALTER INDEX empties the index before the new definition is set
    // and rebuilds it after): the index file stays flagged and its backup
    // stays that of the change's start until the change is saved or undone.
    void SuspendIndexChange() { indexChangeSuspended_ = true; }
    bool IsIndexChangeSuspended() const { return indexChangeSuspended_; }
    // Keys of every live row into one index (one per word for a text
    // index); answers the last progress answer (True unless stopOnCancel).
    bool BuildIndex(int32_t indexNo, bool stopOnCancel, bool deleteBadRows);

    // ---- verification, repair and optimization (vodtablemgr_verify.cpp) ----
    // The start and end lines, the file pass (VerifyFiles) and, unless
    // structureOnly, the logical pass over every row: BLOB references,
    // constraints and index keys. Findings are logged and set errors; with
    // repair they are fixed (bad BLOB references cleared, rows breaking a
    // constraint deleted, indexes rebuilt from the rows). Answers the
    // progress answer: False when the user stopped it, which skips the
    // repair steps after the logical pass.
    bool VerifyTable(bool& errors, bool repair, bool structureOnly);
    // Each file's block structure and contents, in the order rows, indexes,
    // BLOBs, published updates; stops at the first that is stopped.
    bool VerifyFiles(bool& errors, bool repair);
    // "Verification error for the ..." with the column when one is given,
    // ending "Fixed" or "Not Fixed".
    void LogVerificationError(const std::string& detail, const TVODColumn* column, bool repair);
    // Copies every row, in the order of index indexNo, into target (the
    // manager of a work copy of the table), keeping row IDs, and gives
    // target's files this table's header counters. False when stopped.
    bool OptimizeInto(TVODTableManager& target, int32_t indexNo);

    // Emptying: an optional constraint pass (each live row checked as a
    // delete), then every file reset.
    bool EmptyTable(bool ignoreConstraints) override;
    // Every live row through CheckRow (NOT NULL and foreign keys only); a
    // failure logs errorFormat with the row's key text and propagates.
    bool CheckAllRows(int32_t operation, const std::string& phase, const std::string& errorFormat);

    // BLOB chains of the BLOB file, inflated or deflated by the session's
    // compression manager (the forms the row values and cursors call).
    void ReadBlob(int32_t rowVersion, int32_t block, TVODMemoryStream& stream,
                  bool compressed) override;
    void WriteBlob(int32_t rowVersion, int32_t& block, int32_t& size, int32_t compressionLevel,
                   TVODMemoryStream& stream) override;
    // Reads the page holding the first block of a BLOB ahead, unless it is
    // held already, while the session holds the table's read lock (a move
    // of a cursor): the BLOB's read right after then takes no lock of its
    // own. Nothing without the lock, whose change detection the page
    // shares. Answers whether it read. A failure is left to the BLOB's read.
    bool ReadBlobAhead(int32_t block);
    // Forgets the page ReadBlobAhead read, so that the BLOB's read goes to
    // the file under the read lock, as it would have without it.
    void ForgetBlobAhead();
    // Reads the first blocks of BLOBs into the BLOB file's cache, each that
    // is not held already, while the session holds the table's read lock
    // (a walk about to show their rows): the BLOBs' reads right after then
    // take no lock of their own. Answers how many it read; a failure is
    // left to the BLOBs' own reads.
    int32_t CacheBlobsAhead(const std::vector<int32_t>& blocks);

    // ---- errors ------------------------------------------------------------
    // 100 "There is an error in the metadata for the %s %s (%s)".
    [[noreturn]] void RaiseMetadataError(const std::string& detail) override;
    [[noreturn]] void RaiseRepairRequired() override;
    // 1004 (or the column's own code and message) "The %s %s in the %s %s
    // cannot be NULL".
    [[noreturn]] virtual void RaiseNotNullViolation(const TVODColumn& column);
    // 402 "The %s %s must be open in order to perform this operation
    // (CHECK CONSTRAINT)" for a related table whose manager is not open.
    [[noreturn]] virtual void RaiseCheckNotOpen(const TVODBaseTable& table);
    // 1004 (or the constraint's own code and message, or code when given)
    // "The %s %s for the %s %s has been violated (%s)".
    [[noreturn]] virtual void RaiseConstraintViolation(const TVODConstraint& constraint,
                                                       const std::string& detail, int32_t code = 0);

    // ---- flushing and transactions -----------------------------------------
    // Outside a transaction or bulk update every file saves its header and
    // changed blocks; inside one they only advance their change counters.
    // A failure reloads every file before it propagates.
    virtual void FlushChanges(bool toDisk);
    // Outside a transaction each file reloads its header when another
    // session changed it.
    void BeginReadFiles();
    virtual void StartTransaction(bool openOnly);
    virtual void CommitTransaction();
    virtual void RollbackTransaction();
    // After a failed save: the journal puts back what the saves overwrote
    // (every cache then goes, since blocks it holds as saved are no longer
    // on disk); a failure of the rollback itself is left to the next open,
    // which finds the journal. Answers whether anything was put back.
    bool RollbackJournal() noexcept;
    // Each file's cache goes and its header is read again, ignoring
    // failures.
    void DiscardAllCaches() noexcept;

    // ---- the file set ------------------------------------------------------
    // Rows, indexes, the BLOB file when the table has BLOB columns, and the
    // published-updates file when it is published, in this order.
    virtual void RenameFiles(const std::string& newName, bool rows, bool indexes, bool blobs,
                             bool publish);
    virtual void BackupFiles(bool byRename, bool rows, bool indexes, bool blobs, bool publish);
    virtual void RestoreFiles(bool byRename, bool rows, bool indexes, bool blobs, bool publish);
    // Ignore every error.
    virtual void DeleteBackupFiles();
    virtual void DeleteFiles();
    // DeleteFiles through the manager's own, closed, file managers rather
    // than a set made for the call.
    void DeleteOwnFiles();
    // The open table's files, one after the other, as backup streams (the
    // published updates as an empty stream unless includePublished);
    // False when the progress event stopped it.
    bool BackupToStream(TVODStream& stream, int64_t& done, bool includePublished,
                        int32_t compressionLevel, int64_t total);
    // Makes the files of this closed table anew from backup streams written
    // by BackupToStream for the same definition.
    bool RestoreFromStream(TVODStream& stream, int64_t& done, int32_t compressionLevel,
                           int64_t total);
    // The files of a complete copy of the table (stored under
    // copyStoredName, closed) take the place of the table's row, index and
    // BLOB files, atomically across a kill; the table's manager is closed
    // and the table held exclusively.
    void TakeOverFiles(const std::string& copyStoredName);
    // Finishes a takeover that a writer began and did not end (nothing when
    // none is pending); every open runs it before opening the files.
    void CompleteFileSwap();
    // Whether a takeover's marker is there (the open's cheap look, made
    // with the structures built).
    bool HasFileSwapMarker();

    // ---- ALTER TABLE (vodtablemgr_alter.cpp) ------------------------------------
    // Inserts every live row into target (the work copy's manager, open
    // exclusively), each column from its old position; a value that cannot
    // be converted becomes NULL and is logged. Answers the progress answer.
    bool CopyRowsForAlter(TVODTableManager& target);
    // With the table closed and held: the row, index and BLOB files of the
    // copy stored as copyStoredName replace the table's, and every header
    // takes the catalog's structure checksum. Doing it again does no harm.
    void TakeOverAlteredFiles(const std::string& copyStoredName);
    // The row, index and BLOB files of the copy stored as copyStoredName
    // that exist (with published, its published-updates file too) replace
    // the table's, and the folder is synced.
    void MoveCopyFiles(const std::string& copyStoredName, bool published = false);
    // Deletes what files of the copy stored as copyStoredName are left.
    void DeleteCopyFiles(const std::string& copyStoredName);
    // The full names of the table's files and of their backups.
    std::vector<std::string> AllFileNames();
    // Every file header that names another structure takes the table's.
    void StampStructures();
    // With the table closed and held: each (column, value) sets that
    // column's identity counter in the row file, so that the column's
    // sequence starts again. Doing it again does no harm.
    void RestartIdentities(const std::vector<std::pair<int32_t, int32_t>>& counters);
    // Creates every file of the set anew (a new table's empty files) and
    // closes them again.
    void CreateFiles();
    void CopyHeaderCounters(TVODTableManager& source);
    void MarkHeadersDirty();
    void ReloadHeaders();
    int64_t GetFilesSize(bool includePublished);

    // ---- publishing and update records (vodtablemgr_publish.cpp) -----------
    // A published table logs every stored change as an update record in its
    // published-updates file; SAVE UPDATES copies the records into sections
    // of an update file, LOAD UPDATES applies them to the same table of
    // another database, and cached updates move them through memory streams.
    // Update record (little-endian; a string is an int32 length and its
    // bytes; a value is its stream form, vodvalue.h):
    //   int32 origin count (>= 1), that many origin PublishIDs, oldest first
    //   int32 operation: 1 insert, 2 update, 3 delete
    //   int64 engine timestamp of the change
    //   update and delete: int32 key count, then per primary-key column its
    //     name, int32 data type, int32 sub-type and the value before the change
    //   insert and update: int32 column count, then per column name, data
    //     type, sub-type and the new value (publish mode 0: the columns the
    //     change set; 1: every column but the row ID)
    // Stored through the published-updates file deflated at the table's
    // publish compression; an update-file section is entries of an int32
    // length and that many bytes of a record (deflated at the file's level).

    // The record of one change (vodrowop::Insert, Update or Delete) while
    // the row navigator stands on the stored row (update and delete).
    void WritePublishedUpdateRecord(int32_t rowNo, const TVODRowValues* newRow, int32_t operation);
    // The record starting at blockNo into stream (inflated when compressed)
    // and blockNo past it; an empty stream beyond the last record.
    void ReadPublishedUpdate(int32_t& blockNo, TVODMemoryStream& stream, bool compressed);
    void WritePublishedUpdate(TVODMemoryStream& stream, int32_t compressionLevel);
    // With the table held exclusively and its manager closed: the table
    // becomes published (a new, empty published-updates file; the catalog
    // then records it) or stops being published (the file goes to its
    // backup copy once the catalog no longer records it).
    void Publish(int32_t publishMode);
    void Unpublish();
    // After the catalog recorded Unpublish: the file becomes its backup copy.
    void ArchivePublishedUpdates();
    // Empties the published-updates file (on disk once this returns).
    void ClearPublishedUpdates();
    // The table's section of an update file, record after record from
    // block 1; lastTimestamp takes each record's. False when the progress
    // event stopped it.
    bool SaveUpdates(TVODStream& stream, int64_t& bytesDone, int32_t compressionLevel,
                     int64_t& lastTimestamp, int64_t totalBytes);
    // Every record as int32 length and bytes (uncompressed); withLength puts
    // the int32 total in front.
    void SaveAllUpdatesToStream(TVODMemoryStream& stream, bool withLength);
    // The number of the primary-key index for loading; 1305 without one.
    void RequirePrimaryKey();
    // Reads one entry of a section (at most limit bytes left in it) into
    // the update buffer; answers the bytes read (length field included).
    int32_t ReadUpdateRecord(TVODStream& stream, int64_t& bytesDone, int32_t compressionLevel,
                             int64_t limit);
    int64_t ReadUpdateTimestamp();
    void ApplyUpdateRecordChecked(bool ignoreMissing);
    void ClearUpdateBuffer();
    // Entries of int32 length and an uncompressed record, size bytes in all.
    void ApplyUpdatesFromStream(TVODMemoryStream& stream, bool ignoreMissing, int64_t size);
    // The buffered record as rows of target (a table laid out by
    // DefinePublishedUpdatesTable).
    void DescribeUpdateRecordChecked(TVODTableManager& target);
    // Bytes of the published-updates file (0 unless published).
    int64_t GetPublishedSize();
    // 1304 and 1305 with the database's name and the detail.
    [[noreturn]] void RaiseSaveUpdatesError(const std::string& detail);
    [[noreturn]] void RaiseLoadUpdatesError(const std::string& detail);
    [[noreturn]] void RaiseUpdateFileReadError();
    [[noreturn]] void RaiseUpdateFileMetadataMismatch(const TVODColumn& column);

    // ---- rows and keys for other operations --------------------------------
    // Positions the row navigator on a row slot.
    void GotoRow(int32_t rowNo);
    // Copies a stored row into row; False beyond the last row slot.
    bool ReadRowInto(int32_t rowNo, TVODRowValues& row);
    // Step or read through an index navigator and copy the row it points to
    // into buffer; False at the end.
    bool FirstIndexRow(TVODRowValues& buffer, int32_t indexNo);
    bool NextIndexRow(TVODRowValues& buffer, int32_t indexNo);
    bool ReadIndexRow(TVODRowValues& buffer, int32_t indexNo);
    // Builds the key from values, searches the index and, when readRow,
    // copies the row found into buffer.
    bool FindIndexRow(TVODRowValues& buffer, const TVODValues& values, bool readRow,
                      int32_t indexNo);
    // The manager of another table of the database, or null when none is
    // registered for it.
    TVODTableManager* GetTableManager(TVODBaseTable& table);
    // Fills the index's key buffer from a row (with the row's ID when asked).
    TVODContainedIndexKeyValues& BuildKey(const TVODRowValues& row, int32_t indexNo,
                                          bool withRowID);
    // The key of the first primary-key index; null without one.
    TVODContainedIndexKeyValues* BuildPrimaryKey(const TVODRowValues& row);
    TVODContainedIndexKeyValues& GetKeyBuffer(int32_t indexNo);
    // The key an insert of the row puts in the index: the row's own values
    // where a copy would change none of them, else the key buffer filled.
    const TVODKeyValues& KeyForInsert(const TVODRowValues& row, int32_t indexNo, bool withRowID);
    // The row's primary-key values as text (comma-separated); the row ID
    // when the table has no primary key.
    std::string GetKeyText(const TVODRowValues& row);

    // ---- change detection and row locks ------------------------------------
    int32_t CheckRowState(int32_t rowNo, int32_t version, int32_t updateCount, bool skipModified,
                          bool forceModified);
    bool TryLockRow(void* owner, int32_t rowNo, bool keepInTransaction);
    bool ReleaseRowLock(int32_t rowNo);
    bool IsRowLocked(int32_t rowNo, bool includeTransaction);
    // On the parent table's manager: locks the row under the index
    // navigator for a foreign key being checked.
    bool LockParentKeyRow(int32_t indexNo);
    // Releases the rows of ParentKeyLocks but those in keep.
    bool ReleaseParentKeyLocks(const std::vector<int32_t>& keep = {});

    // ---- column values and constraints -------------------------------------
    void AssignIdentityValues(TVODRowValues& row);
    void ComputeGeneratedColumns(TVODRowValues& row, bool all);
    void CheckRow(TVODRowValues& row, int32_t rowNo, int32_t operation, bool foreignKeysOnly);
    void CheckConstraint(TVODConstraint& constraint, TVODRowValues& row, int32_t rowNo,
                         int32_t operation, bool foreignKeysOnly);
    // Releases the parent-key locks CheckRow took in the referenced tables;
    // a table that cannot release them raises 1006 when asked. With
    // keepStatementKeys, the rows of the running statement's remembered
    // parent keys stay locked for its next rows.
    void ReleaseReferencedParentKeyLocks(bool raiseOnFailure, bool keepStatementKeys = false);

    // ---- TVODTableServices: what the table's files ask -----------------------
    TVODTableDef& GetTable() override;
    TVODFileManager& GetFileManager() override;
    TVODTableFileLocation GetFileLocation() override;
    bool IsInInformationSchema() override { return IsInformationTable(); }
    std::string GetTempTablesFolder() override;
    std::string GetDatabaseFolder() override;
    std::string GetFileExtension(TVODTableFileKind kind) override;
    std::string GetOldFileSuffix() override;
    const TVODDigest& GetSignatureDigest() override;
    bool SignatureMatches(const TVODDigest& digest) override;
    const TVODDigest& GetPasswordDigest() override;
    int64_t NewTimestamp() override;
    void LogWarning(int32_t operationCode, const std::string& message) override;
    // The database's journal for a persistent table on disk; null for the
    // others.
    TVODJournal* GetJournal() override;
    bool RecoverInterruptedWrites() override;
    bool RecoverDeadWriters() override;
    bool UpdateProgressPercent(int32_t percent) override;
    // DetectChanges(False) with the read lock it took released again (a
    // read lock the caller holds stays).
    bool DetectChanges() override;
    bool BeginFileRead(bool& locked) override;
    void EndFileRead(bool locked) override;
    void EvaluateExpression(TVODRowValues& row, TVODColumnExpression& expression) override;

    // ---- TVODTableFileSession: what verification and the BLOB and
    // published-updates files ask of the session ------------------------------
    void ReportVerifying(const std::string& phase, const std::string& object,
                         const std::string& detail) override;
    void LogMessage(const std::string& text) override;
    void StartProgress() override;
    void FinishProgress() override;
    TVODCompressionManager& GetCompressionManager() override;
    [[noreturn]] void RaiseBackupError(const std::string& detail) override;
    [[noreturn]] void RaiseRestoreError(const std::string& detail) override;
    void RaiseTimestampFloor(int64_t value) override;

    // ---- state -------------------------------------------------------------
    TVODBaseTable& Table() const { return *table_; }
    // Made when first used: a table only read through cursors never needs it.
    TVODRowsetNavigator* RowNavigator() const;
    // Made on first use: most opens (a SELECT's) never move along an index
    // of the table's own.
    TVODIndexNavigator& IndexNavigator(int32_t indexNo) const;
    int32_t IndexNavigatorCount() const { return static_cast<int32_t>(indexNavigators_.size()); }
    TVODRowLocks& RowLocks() const { return *rowLocks_; }
    TVODRowLocks& TransactionRowLocks() const { return *transactionRowLocks_; }
    TVODRowLocks& ParentKeyLocks() const { return *parentKeyLocks_; }
    TVODMemoryStream& BlobStream() const { return Staging().blob; }
    // The table is in a database transaction or a bulk update (state bit 1).
    bool InTransaction() const;
    // The table is in a bulk update of its own (state bit 2).
    bool InBulkUpdate() const;
    // The table is held exclusively by this session.
    bool HoldsExclusiveLock() const;
    bool HasBlobFile() const;
    bool HasPublishFile() const;

    // When the file managers of the last close were set aside (a tick of
    // the database's parking record), 0 when none are; and giving them up.
    uint64_t ParkedTick() const;
    void DropParkedStructures() noexcept;

    // Repair results.
    uint8_t RowsDeleted = 0;
    uint8_t KeysInvalid = 0;

private:
    bool indexChangeSuspended_ = false;

    // ---- the marks of a change cut short (vodtablemgr_marks.cpp) ----------
    // What an open learned of the marks beside the files (the swap marker,
    // the index backup, the emptying mark) before looking at their names.
    struct TMarkLook {
        bool Absent = false;   // none can be there: their looks are skipped
        bool Stamped = false;  // Stamp is the folder's, taken before the looks
        TOSFolderStamp Stamp;
    };
    // One look at the files' folder: when its stamp is the one a full look
    // at the marks' names saw with none there (and that look came well past
    // the folder's last change), no mark can have come since, as making one
    // adds an entry to the folder.
    TMarkLook LookAtMarksFolder();
    // A full look that found no mark, or the database's listing, is
    // remembered: the folder's stamp may answer for the marks.
    bool MarksMayBeAnsweredByStamp();
    // The database's listing of the folder, at the stamp given, found none
    // of the marks' names.
    bool DatabaseListingLacksMarks(const TOSFolderStamp& stamp);
    // A full look after LookAtMarksFolder found none of the marks: its
    // stamp answers for them at the next opens, while it holds.
    void RememberNoMarks(const TMarkLook& look);
    // What the marks' names are made of, as the file managers hold them
    // (views valid until a name changes): each mark is a file's name in
    // its folder followed by a suffix.
    struct TMarkNameParts {
        std::string_view Folder;       // the row file's folder
        std::string_view IndexFolder;  // the index file's folder
        std::string_view RowName;      // the row file's name in it
        std::string_view IndexName;    // the index file's name in it
        std::string OldSuffix;         // the index backup's suffix
        // Every mark lies in Folder itself.
        bool InFolder() const;
    };
    // withExtension: the row file's name is given its extension first.
    TMarkNameParts MarkNameParts(bool withExtension);
    // None of the marks' names may be among entries (a complete listing of
    // the folder of parts that lie InFolder).
    static bool ListingLacksMarks(const TVODFolderNames& entries, const TMarkNameParts& parts);
    // The last full look that found none of the marks: the parts of the
    // names it looked at (which lay in their folder), and the folder's stamp.
    struct TMarkNameSources {
        std::string Folder, RowName, IndexName, OldSuffix;
        bool SameAs(const TMarkNameParts& parts) const {
            return parts.RowName == RowName && parts.IndexName == IndexName &&
                   parts.OldSuffix == OldSuffix && parts.Folder == Folder &&
                   parts.IndexFolder == Folder;
        }
    };
    bool unmarkedRemembered_ = false;
    TMarkNameSources unmarkedNames_;
    TOSFolderStamp unmarkedStamp_;
    // The folder's stamp at the last look (LookedAt 0 before the first).
    TOSFolderStamp folderSeen_;

public:
protected:
    // The compiled tree of a piece of stored SQL (a DEFAULT, GENERATED or
    // CHECK text); null when it is not compiled.
    static TVODExprToken* CompiledTree(const TVODStoredSQL* sql);
    // Every file of the set, in order.
    TVODTableFileList FileSet() const;
    // What a definition statement cut short by a crash left, finished
    // before the files open (under the transaction and write locks): files
    // of a DROP TABLE renamed to their backups come back; an emptying is
    // finished (every file emptied in place); after an index
    // change the backup of the index file is put back unless the index file
    // is whole and of the catalog's structure, in which case the other
    // files' headers take that structure. Answers whether there is anything
    // to finish.
    bool HasInterruptedChange();
    // A kept index backup or an emptying mark: what a change cut short leaves
    // beside files that are all there.
    bool HasChangeMarks();
    // Opens the streams of every file, or of none when one is missing.
    bool OpenStreamsIfAllPresent(const std::vector<TVODTableFileManager*>& files);
    // Rolls back dead writers' journals before the rows of a header this
    // process did not see last are read, and reads such headers again.
    // Given stamp, one of the files' folder taken under the lock held since
    // (see TJournalFolderStamp), the look takes it.
    bool RecoverDeadWritersAt(const TOSFolderStamp* stamp);
    void LookForDeadWritersOfOpenedFiles(const std::vector<TVODTableFileManager*>& files,
                                         const TOSFolderStamp* stamp);
    void FinishInterruptedChange();
    // The mark beside the row file that an emptying is writing the files:
    // made (synced) before the first write, removed after the last.
    void MarkEmptying(bool emptying);
    std::string EmptyingMarkName();
    // A table in the catalog file whose files are missing opens with an
    // error, never as a new empty table; temporary, transient, in-memory
    // and Information tables are made when first opened.
    bool MayCreateFiles();
    // Creates and frees what OpenObject makes (managers, navigators, key
    // buffers, lock lists, streams, buffers). Creating takes back the file
    // managers the last close set aside when they still fit the table.
    // initHeaders False leaves the files' headers to the files' open: a
    // temporary table's files are made anew at every open, and making (or
    // opening) a file starts its header.
    void CreateStructures(bool initHeaders);
    void FreeStructures();
    // The BLOB and published-updates file managers, made on first use: a
    // table without BLOB columns or not published never needs them. The
    // structures must exist. BlobFile() settles the file first
    // (SettleBlobFile), for a user that reads or writes its chains;
    // BlobFileManager() is the manager as it stands, for the file set's
    // headers, counters and caches, which BLOBs kept elsewhere do not touch.
    TVODBlobManager& BlobFile() const;
    TVODBlobManager& BlobFileManager() const;
    // Called before any use of the BLOB file's chains: a manager that keeps
    // BLOBs outside the file writes them in here.
    virtual void SettleBlobFile() {}
    // Whether the BLOB starting at block is kept outside the file.
    virtual bool KeepsBlobOutsideFile(int32_t block) const {
        (void)block;
        return false;
    }
    TVODPublishedUpdatesManager& PublishedFile() const;
    // Keeping a closed table's file managers for its next open
    // (vodtablemgr_park.cpp): the close sets them aside, with a record of
    // the definition they were built for; the next open takes them back
    // only for the same definition, and reads every file's header anew as
    // any open does. A few tables of a database keep theirs at a time.
    bool MayParkStructures() const;
    void ParkStructures();
    bool TakeParkedStructures();
    // The index navigator and key buffer of one index.
    void CreateIndexStructures(int32_t indexNo);
    // Each file of the set reloads its header when it changed (outside a
    // transaction); answers whether any did.
    bool ReloadChangedHeaders();
    // The same for the files a reader sees (rows, indexes, BLOBs).
    bool ReloadReadFiles();
    // An open file of rows, indexes or BLOBs read through the shared cache.
    bool IsSharedReadFile(const TVODTableFileManager* file) const;
    // Change detection of a configuration or Information table: the
    // session or the database refills it.
    bool DetectSystemTableChanges(bool refresh);
    // Keys of a row into one index (text indexes: one per word), and out.
    void InsertRowKeys(const TVODRowValues& row, int32_t rowNo, int32_t indexNo);
    void DeleteRowKeys(const TVODRowValues& row, int32_t indexNo);
    // The distinct words of a text index's column in a row.
    std::vector<std::string> BuildWords(const TVODRowValues& row, int32_t indexNo);
    // The old words of an updated text column lose their keys and the new
    // ones get theirs (nothing when the column was not modified).
    void UpdateTextKeys(const TVODRowValues& stored, const TVODRowValues& newRow, int32_t rowNo,
                        int32_t indexNo);
    // Whether identity, generated and default values go into the column
    // (in a work copy only the columns an alteration adds get them).
    bool TakesComputedValue(const TVODColumn& column) const;
    // The files go back to what is on disk after a change that failed
    // half-way (outside a transaction; a rollback discards it otherwise).
    void AfterFailedChange();
    // Whether the table's rows take nothing but the values written: no
    // triggers, constraints, NOT NULL, identity, generated or default
    // columns, no publishing and no cached updates. Only a change of the
    // table's definition or settings changes the answer. Such a table may
    // append in bulk while it is in a bulk update.
    bool TakesPlainRows() const;
    // The row and key writes of PerformInsert for such a table, its files
    // put back when a write fails half-way.
    void AppendPlainRow(TVODRowValues& newRow, int32_t& rowNo, int32_t& version,
                        int32_t& updateCount);
    // The flush of a change under the write lock.
    void FlushAfterChange();
    // Checks row for operation, then runs change (the row and key changes);
    // the parent-key locks are released either way, the files put back after
    // a change that failed, and the change flushed once it has been made.
    void ChangeCheckedRow(TVODRowValues& row, int32_t rowNo, int32_t operation,
                          const std::function<void()>& change);
    // The end of a bulk update: row locks, keep-open state, state bits and
    // the transaction lock.
    void EndBulkUpdate();

    // ---- what the table asks of its database and session --------------------
    // The file manager of the table's schema.
    TVODFileManager& TableFileManager();
    // The manager of a related table, registered now when it has none.
    TVODTableManager& RegisteredTableManager(TVODBaseTable& table);
    // A system table of the "Configuration" database (not transient).
    bool IsSystemTableOfConfiguration() const;
    // A table of the database's Information schema.
    bool IsInformationTable() const;
    // The session or the database fills the system table's rows.
    void RefillSystemTable(bool configuration);
    // Re-reads what a filled system table shows when its file changed.
    void ReloadSystemTableSource(bool configuration);

private:
    // The steps of VerifyTable: the logical pass, one row's BLOB
    // references (answers whether the row was changed), whether index
    // indexNo holds every key of a row (keys counts them), and the rebuild
    // of the indexes marked for it.
    bool VerifyRows(bool& errors, bool repair);
    bool CheckRowBlobs(TVODRowsetRowValues& values, TVODRowsetRow& row, TVODSparseBitmap& seen,
                       bool& errors, bool repair);
    bool HasRowKeys(const TVODRowValues& row, int32_t rowNo, int32_t indexNo, int64_t& keys);
    bool RebuildMarkedIndexes();
    // Runs fn with the manager's context and row as the current row of the
    // evaluator, then puts the previous context back.
    void WithRow(TVODRowValues* row, const std::function<void()>& fn);
    bool KeyColumnsChanged(const TVODRowValues& row, int32_t indexNo);
    bool ConstraintColumnsChanged(const TVODRowValues& row, const TVODConstraint& constraint);
    void CheckKeyConstraint(TVODConstraint& constraint, TVODRowValues& row, int32_t rowNo,
                            int32_t operation);
    void CheckReferringForeignKeys(TVODConstraint& constraint, TVODRowValues& row,
                                   int32_t operation);
    void CheckForeignKey(TVODConstraint& constraint, TVODRowValues& row, int32_t operation,
                         bool foreignKeysOnly);
    void CheckCheckConstraint(TVODConstraint& constraint, TVODRowValues& row);
    // Whether index indexNo holds the key, counting only rows other than
    // exceptRowNo (0: any row).
    bool KeyExists(int32_t indexNo, const TVODValues& key, int32_t exceptRowNo);
    // Whether a reading open may hold the related table's lock alone: its
    // lock would be shared and taken in the lock file (a read-only
    // database's opens share the files instead), and an open of it would
    // neither be kept open after its close (the session's setting, a
    // database transaction) nor be one already under way.
    bool MayHoldRelatedByLock(TVODBaseTable& other, TVODTableManager& manager);
    // Whether opens of the table take its related tables at all: not for a
    // table with a work copy or opened for maintenance, nor one with none.
    bool TakesRelatedTables() const;
    // Takes each related table in turn (take); when one fails, gives those
    // taken back, last first (giveBack), and reports that first failure.
    template <class Take, class GiveBack>
    void TakeEachRelatedTable(Take take, GiveBack giveBack);
    // The reading opens that opened the related tables whole.
    int32_t readingOpensOpened_ = 0;
    // The referenced tables whose parent keys CheckRow locked.
    std::vector<TVODTableManager*> lockedParents_;
    // Parents opened again to keep their parent-key row locks alive.
    std::vector<TVODTableManager*> keptParents_;
    // The parent key a foreign key last found and locked in the running
    // statement (BeginBulkUpdate to its commit or rollback). A later row of
    // the statement naming the same key skips the lookup while the parent
    // row is still locked for it, or the parent table is held by this
    // session's database transaction, and the parent table has not changed:
    // the lock keeps other sessions from deleting the row or changing its key.
    struct TParentKeyHit {
        const TVODConstraint* constraint = nullptr;
        TVODTableManager* parent = nullptr;
        int32_t parentRowNo = 0;
        int32_t parentChangeCounter = 0;
        std::unique_ptr<TVODContainedIndexKeyValues> key;
    };
    std::vector<TParentKeyHit> parentKeyHits_;
    bool statementParentKeys_ = false;
    // Whether the statement's remembered key of constraint still stands.
    bool ParentKeyStillLocked(const TVODConstraint& constraint, TVODTableManager& parent,
                              const TVODValues& key);
    void RememberParentKey(const TVODConstraint& constraint, TVODTableManager& parent,
                           int32_t targetIndexNo, const TVODValues& key);
    void BeginStatementParentKeys();
    // Ends the statement's remembered keys and releases their rows.
    void EndStatementParentKeys(bool raiseOnFailure);
    // The same for a statement taken back, whose failure is the one reported.
    void EndStatementParentKeysQuietly() noexcept;
    // Whether the parent rows that checks lock stay locked until the
    // table's transaction (a database one or a statement's own) ends.
    bool HoldsParentKeysToTransactionEnd() const;
    // Whether a database transaction of this session holds the table whole,
    // under its transaction lock, until it ends.
    bool HeldByDatabaseTransaction() const;
    // Keeps a parent whose row a check locked open until the locks go.
    void KeepParentOpen(TVODTableManager& parent);
    void CloseKeptParents() noexcept;
    // Releases the parent rows held to the transaction's end.
    void ReleaseHeldParentKeys() noexcept;
    // The files as a statement inside a database transaction found them
    // (BeginBulkUpdate there), for taking the statement back alone.
    std::shared_ptr<const TFileImages> statementSnapshot_;

    TVODBaseTable* table_;
    struct TParkedStructures;
    struct TParkedStructuresDeleter {
        void operator()(TParkedStructures* parked) const;
    };
    std::unique_ptr<TParkedStructures, TParkedStructuresDeleter> parked_;
    bool destroying_ = false;
    // The close before the manager's removal deleted the files of this
    // temporary or transient table.
    bool filesDeleted_ = false;
    // Whether the table is an Information or a configuration system table,
    // asked on every row read: a table never moves to another schema or
    // database, so the answer is kept once its schema is known.
    enum class TSystemKind : int8_t { Unknown, Ordinary, Information, Configuration };
    TSystemKind SystemKind() const {
        return systemKind_ != TSystemKind::Unknown ? systemKind_ : FindSystemKind();
    }
    TSystemKind FindSystemKind() const;
    mutable TSystemKind systemKind_ = TSystemKind::Unknown;
    TVODFileManager* fileManager_ = nullptr;
    std::unique_ptr<TVODRowsetManager> rowsetManager_;
    std::unique_ptr<TVODIndexManager> indexManager_;
    // Made with the other structures when the table has the file, else
    // when first used (BlobFile, PublishedFile).
    mutable std::unique_ptr<TVODBlobManager> blobManager_;
    mutable std::unique_ptr<TVODPublishedUpdatesManager> publishedUpdatesManager_;
    mutable std::unique_ptr<TVODRowsetNavigator> rowNavigator_;                 // null until used
    mutable std::vector<std::unique_ptr<TVODIndexNavigator>> indexNavigators_;  // null until used
    std::vector<std::unique_ptr<TVODContainedIndexKeyValues>> keyBuffers_;      // null until used
    std::unique_ptr<TVODRowKeyValues> insertKey_;  // null until used; refers to the row inserted
    // The row-lock sets below exist while the table is open: each open
    // makes them anew and each close drops them. They live inside the
    // manager, so that opening a table allocates none of them. Const
    // members hand them out for change, as they did the pointers these
    // replace.
    mutable std::optional<TVODRowLocks> rowLocks_;
    // The rows a database transaction holds until it ends. Those it wrote
    // hold a byte lock in the row file (kind 1); those it appended past the
    // slots the files show other sessions hold none (kind 2): no other
    // session reaches them before the commit, and the transaction lock
    // keeps other writers out until then.
    mutable std::optional<TVODRowLocks> transactionRowLocks_;
    mutable std::optional<TVODRowLocks> parentKeyLocks_;
    // The streams that stage published updates and BLOBs, made at their
    // first use (Staging): most tables are neither published nor hold
    // BLOBs, and in the manager the four would take a third of it. Once
    // made they stay for the manager's life: each close gives back what
    // they hold (ClearStaging) and each open has them as new (RenewStaging),
    // so a table that reads BLOBs at every statement makes them once.
    struct TStagingStreams {
        TVODMemoryStream publish;
        TVODMemoryStream publish2;
        TVODMemoryStream record;
        TVODMemoryStream blob;
    };
    mutable std::unique_ptr<TStagingStreams> staging_;
    TStagingStreams& Staging() const {
        if (!staging_)
            MakeStaging();
        return *staging_;
    }
    void MakeStaging() const;
    // The streams as new, when they were made, without their memory; Renew
    // gives them the table's growth steps too.
    void ClearStaging();
    void RenewStaging();
    // The streams' growth steps: a table's block sizes.
    void StepStaging() const;
    TVODMemoryStream& PublishStream() const { return Staging().publish; }
    TVODMemoryStream& PublishStream2() const { return Staging().publish2; }
    TVODMemoryStream& RecordStream() const { return Staging().record; }
    // What LOAD UPDATES and CREATE TABLE ... FROM UPDATES hold between
    // reading a record and applying it (vodtablemgr_publish.cpp).
    struct TUpdateLoad;
    struct TUpdateLoadDeleter {
        void operator()(TUpdateLoad* load) const;
    };
    std::unique_ptr<TUpdateLoad, TUpdateLoadDeleter> updateLoad_;
    TUpdateLoad& UpdateLoad();
    void ApplyUpdateRecord(bool ignoreMissing);
    bool LocateUpdateRow(int32_t& rowNo);
    uint8_t configRefreshing_ = 0;
    uint8_t infoRefreshing_ = 0;
};

// Binds row values to a stored row slot of the manager and unpins the row
// however the row's turn ends.
class TVODStoredRowScope {
public:
    TVODStoredRowScope(TVODTableManager& manager, TVODRowsetRowValues& values, int32_t rowNo)
        : manager_(manager), values_(values), row_(manager.ReadRow(rowNo, true)) {
        values_.SetRow(row_);
    }
    ~TVODStoredRowScope() {
        values_.SetRow(nullptr);
        manager_.ReleaseRow(row_);
    }
    TVODStoredRowScope(const TVODStoredRowScope&) = delete;
    TVODStoredRowScope& operator=(const TVODStoredRowScope&) = delete;

    TVODRowsetRow* operator->() const { return row_; }
    TVODRowsetRow* Get() const { return row_; }
    bool IsLive() const { return row_->GetStatus() != kRowDeleted; }

private:
    TVODTableManager& manager_;
    TVODRowsetRowValues& values_;
    TVODRowsetRow* row_;
};

// A stretch of reads of a table: change detection at its start and, at its
// end, the release of the read lock that detection took (a read lock the
// session held before stays). A failing release is reported unless the
// stretch ends by an error. A lingering stretch that ends without an error
// may leave the lock's byte taken for the next stretch of the same table
// (TVODLockManager::UnlockObjectLingering): the caller gives it back
// (ReleaseLingeringRead) when its run of stretches ends.
class TVODReadScope {
public:
    explicit TVODReadScope(TVODTableManager& manager, bool lingering = false);
    ~TVODReadScope() noexcept(false);
    TVODReadScope(const TVODReadScope&) = delete;
    TVODReadScope& operator=(const TVODReadScope&) = delete;

private:
    TVODTableManager& manager_;
    bool heldBefore_;
    bool lingering_;
    int uncaught_;
};
