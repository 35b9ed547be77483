#pragma once
// Block files of stored tables: a header followed by fixed-size blocks
// numbered from 1, read and written through a cache of block buffers.
// TVODTableFileManager is the abstract manager of one such file (rows,
// index pages, BLOB blocks or published updates); each kind supplies its
// buffer class, block size, cache size and header extension.
//
// File layout (all integers little-endian):
//   0 .. header size - 1       the header: the 54-byte common part below,
//                              then the kind's extension, the whole rounded
//                              up to a multiple of 8 (padding never read)
//   header .. first block      unused
//   first block offset         block 1; block k starts at
//                              first block offset + (k - 1) x block size
//
// First block offset: 1,024 for the engine's System tables; otherwise rows
// 16,384, index 8,192, BLOB 4,096, published updates 16,384.
//
// Common header, 54 bytes:
//   offset size field
//   0      4    structure checksum (unsigned): the catalog table's, so a file
//               whose table definition changed underneath is refused
//   4      16   signature digest: MD5 of the engine signature
//   20     4    character set: 0 (ANSI); anything else is refused on open
//   24     1    encrypted: 1 when header and blocks are enciphered
//   25     16   password digest: MD5 of the encryption password in an
//               encrypted file, zeros in any other
//   41     4    change counter: +1 once per save cycle of a persistent
//               table (2147483647 is followed by 1), so that other sessions
//               and processes can tell that their cached blocks are stale
//   45     4    free-list head: first free block, 0 = none
//   49     4    block count + 1: the number the next appended block gets
//   53     1    write in progress: 1 while a save cycle is under way
//
// Readers in other sessions and processes watch the aligned 8 bytes at
// offset 40, which hold the change counter: every save cycle changes them
// (in an encrypted file their cipher block), and the file layer reads them
// without a lock or a system call (a shared view of the file's first
// page), so a reader reloads the header only after they moved.
//
// Crash safety: before a save overwrites the header or a block that is on
// disk, or cuts the file shorter, the original bytes and length go to the
// rollback journal of the session's writing transaction (TVODJournal), so a
// save cut short is rolled back by whoever opens the file next. A save
// cycle writes the header with the write-in-progress
// flag set, then the waiting blocks, then the header with the flag cleared.
// Asked to flush, it forces each step to disk before the next (flagged
// header, sync, blocks, sync, clean header, sync), so no clean header ever
// counts blocks that are not on disk; without flushing nothing is forced
// and a power loss may lose the latest saves. The clean header is written
// only when every changed block is written: blocks the cache writes to make
// room, or a save that finds a changed block still in use, leave the flag
// set. A file whose header has the flag set opens after the journal of the
// writer that left it has been rolled back; with no such journal (physical
// damage, or a file that is shorter than its header) it refuses to open
// until it is repaired. A new file on disk is
// written under a temporary name (its first header synced) and renamed into
// place without replacing, so a creation cut short leaves no file under the
// table's name.
//
// Every block begins with its kind's block header; in the base that is the
// 4-byte next-block link through which free blocks are chained.
//
// Encryption: when the table is encrypted, the header and each block are
// enciphered on their own (Blowfish CBC keyed by the password digest, the
// chain restarting at the start of each).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/voddigest.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodtabledef.h"

class TVODFileStream;
class TVODJournal;
class TVODSparseBitmap;
class TVODTableFileManager;

inline constexpr int32_t kCommonHeaderSize = 54;
// The aligned 8 header bytes that hold the change counter.
inline constexpr int32_t kChangeWordOffset = 40;
inline constexpr int32_t kSystemFirstBlockOffset = 1024;
inline constexpr int32_t kBlockLinkSize = 4;
// Flush runs end at the first block that takes them past this size.
inline constexpr int32_t kMaxWriteRunSize = 1048576;
// The most bytes one read or write through a reused buffer covers (a read
// that spans unwanted blocks, a write or spill run in chunks): the buffer
// stays small, and the system calls a longer run would save are already few.
inline constexpr int32_t kMaxBufferedRunBytes = 65536;
// Appended to a file's name for the file that holds its changed blocks
// beyond the cache while a write is buffered.
inline constexpr char kSpillFileSuffix[] = ".Spill";
// Appended to a new file's name while its first header is written.
inline constexpr char kNewFileSuffix[] = ".New";
// The operation code under which a recreated table file is logged.
inline constexpr int32_t kOpenTableOperation = 123;

// Read-ahead directions.
inline constexpr int32_t kDirectionNone = 0;
inline constexpr int32_t kDirectionForward = 1;
inline constexpr int32_t kDirectionBackward = 2;

// Cache modes.
inline constexpr int32_t kCacheShared = 0;
inline constexpr int32_t kCacheExclusive = 1;
inline constexpr int32_t kCacheWrite = 2;

// Holds a file stream's lock (the file's section) for a scope: every
// physical header or block transfer runs inside one.
class TVODStreamLock {
public:
    explicit TVODStreamLock(TVODFileStream* stream);
    ~TVODStreamLock();
    TVODStreamLock(const TVODStreamLock&) = delete;
    TVODStreamLock& operator=(const TVODStreamLock&) = delete;

private:
    TVODFileStream* stream_;
};

// One cached block: the block's bytes exactly as on disk (block header
// first) and the decoded block header fields.
class TVODTableFileBuffer {
public:
    explicit TVODTableFileBuffer(TVODTableFileManager* manager);
    // A buffer whose image starts empty and takes the size of what is
    // copied into it: a copy outside the cache (AssignLeading), or a block
    // cached as its leading bytes (IsShort).
    struct TCopyOnly {};
    TVODTableFileBuffer(TVODTableFileManager* manager, TCopyOnly);
    virtual ~TVODTableFileBuffer();
    TVODTableFileBuffer(const TVODTableFileBuffer&) = delete;
    TVODTableFileBuffer& operator=(const TVODTableFileBuffer&) = delete;

    // Bytes of the block header in the image.
    virtual int32_t GetHeaderSize() const { return kBlockLinkSize; }
    // Copy the block's bytes from or to a stream at its position.
    virtual void ReadData(TVODStream& stream);
    virtual void WriteData(TVODStream& stream);
    virtual void Assign(const TVODTableFileBuffer& other);
    virtual bool IsSameBlock(const TVODTableFileBuffer& other) const;
    // Takes the next block of a disk read, unless this buffer is in use,
    // changed, or was written while the read was under way.
    virtual void LoadFromReadBuffer(TVODMemoryStream& stream);
    // Takes the size bytes of a block lying in memory into a buffer just
    // obtained for it (neither in use nor changed).
    void LoadImage(const uint8_t* block, int32_t size);
    // Encodes the header fields into the image, which then holds the block
    // as it is written.
    void ComposeImage();
    // ComposeImage, and appends the image's blockSize bytes (the file's
    // block size, which a writer of many blocks asks for once).
    void SaveToWriteBuffer(TVODMemoryStream& stream, int32_t blockSize);
    virtual void WriteHeaderFields(TVODMemoryStream& stream);
    virtual void ReadHeaderFields(TVODMemoryStream& stream);
    virtual void Initialize();

    TVODTableFileManager* Manager() const { return manager_; }
    TVODMemoryStream& Image() { return image_; }
    const TVODMemoryStream& Image() const { return image_; }
    int32_t GetBlockNo() const { return blockNo_; }
    void SetBlockNo(int32_t blockNo) { blockNo_ = blockNo; }
    int32_t GetNextBlock() const { return nextBlock_; }
    void SetNextBlock(int32_t value);
    bool IsModified() const { return modified_; }
    // Marking a buffer changed moves its manager's change stamp.
    void SetModified(bool flag);
    int32_t GetPinCount() const { return pinCount_; }
    bool IsQueued() const { return queued_; }
    bool IsReadProtected() const { return readProtected_; }
    bool IsParsed() const { return parsed_; }
    // Whether the image holds only the block's leading bytes, all that its
    // contents take (a small index page read by a reader): such a buffer is
    // cached and unchanged. Anything that changes it, writes it or fills it
    // with another block makes it whole first (MakeWhole).
    bool IsShort() const { return short_; }
    // Grows a short image to the whole block, the bytes past its contents
    // zeroed; nothing for a whole one.
    void MakeWhole() {
        if (short_)
            GrowToWholeBlock();
    }

protected:
    // Kinds mark the buffer changed through this when a field moves.
    void MarkModified() { SetModified(true); }
    // Sets the flags, counted by the cache while the buffer is in it.
    void PutModified(bool flag);
    void PutReadProtected(bool flag);
    // The link as a kind's own header decoding reads it from the image.
    void SetReadNextBlock(int32_t value) { nextBlock_ = value; }
    // Assign, taking only the image's first bytes (at most its size): the
    // image is that long.
    void AssignLeading(const TVODTableFileBuffer& other, int32_t bytes);

private:
    friend class TVODTableFileManager;

    void GrowToWholeBlock();
    // Ready to hold blockNo, as a buffer new or taken from another block:
    // its fields cleared, held by no snapshot, and no block a close kept.
    void TakeBlockNo(int32_t blockNo) {
        Initialize();
        SetBlockNo(blockNo);
        snapshotEpoch_ = 0;
        untouched_ = false;
    }

    TVODTableFileManager* manager_;
    TVODMemoryStream image_;
    // The flags and numbers side by side: a cached block costs its bytes
    // and as little beside them as it can.
    bool modified_ = false;
    bool queued_ = false;
    bool readProtected_ = false;
    bool parsed_ = false;
    bool hashed_ = false;    // set while in the cache's hash slots
    bool spilling_ = false;  // set while SpillForRoom takes it off the write list
    // Taken back from a closed file's kept blocks and not asked for since:
    // a close keeps only blocks the statement used, not these again.
    bool untouched_ = false;
    bool placed_ = false;  // object and image lie in the manager's slabs
    bool short_ = false;   // the image holds the leading bytes only (IsShort)
    // Handed out for one use from a kept read-ahead, outside the cache
    // (TVODTableFileManager::TakeKeptBlock): never hashed, listed or queued.
    bool passing_ = false;
    int32_t pinCount_ = 0;
    int32_t blockNo_ = 0;
    int32_t nextBlock_ = 0;
    // The epoch of the newest statement snapshot that holds this block as
    // it stood when the snapshot was taken.
    uint64_t snapshotEpoch_ = 0;
    TVODTableFileBuffer* older_ = nullptr;  // towards the LRU tail
    TVODTableFileBuffer* newer_ = nullptr;  // towards the LRU head
};

// One hash slot of the cache: a block number and its buffer side by side,
// so that a look-up compares numbers without touching buffer objects.
// Block number 0 marks an empty slot (blocks are numbered from 1).
struct TVODCacheSlot {
    int32_t blockNo = 0;
    TVODTableFileBuffer* buffer = nullptr;
};

// The six counters of a file's cache.
struct TVODCacheStatistics {
    int64_t Hits = 0;
    int64_t Misses = 0;
    int64_t Reads = 0;
    int64_t BytesRead = 0;
    int64_t Writes = 0;
    int64_t BytesWritten = 0;
};

// The blocks a statement touched since its snapshot was taken, each as it
// stood then: the image of a block changed earlier in the transaction, or
// an empty string for a block that was as the file holds it (or beyond
// it). The file records a block the first time it is taken after the
// snapshot, so a snapshot costs what the statement touches, not what the
// transaction changed before it. Blocks made new past the file's end are
// only listed, as a restore just drops them: a load makes one per row, and
// a map entry each would cost about what the row's own write does.
struct TVODSnapshotBlocks {
    uint64_t epoch = 0;  // snapshots taken later have larger ones
    std::unordered_map<int32_t, std::string> images;
    std::vector<int32_t> fresh;  // ascending while freshSorted
    bool freshSorted = true;

    // Whether the block is recorded, as an image or as a fresh block.
    bool Holds(int32_t blockNo);
    void AddFresh(int32_t blockNo) {
        freshSorted = freshSorted && (fresh.empty() || fresh.back() < blockNo);
        fresh.push_back(blockNo);
    }
};

// A write-buffered file as it stood when a statement inside a transaction
// began: its header fields and the blocks touched since, so that a failing
// statement can be taken back alone.
struct TVODFileSnapshot {
    std::string header;  // the header fields as WriteHeaderFields puts them
    uint8_t writeInProgress = 0;
    bool truncatePending = false;
    std::shared_ptr<TVODSnapshotBlocks> blocks;
};

class TVODTableFileManager {
public:
    explicit TVODTableFileManager(TVODTableServices* tableManager);
    virtual ~TVODTableFileManager();
    TVODTableFileManager(const TVODTableFileManager&) = delete;
    TVODTableFileManager& operator=(const TVODTableFileManager&) = delete;

    // For a buffer being placed in a slab: binds its image to the bytes
    // beside it; False for every other buffer, whose image is its own.
    bool BindPlacedImage(TVODMemoryStream& image);

    // ---- what each kind answers ------------------------------------------
    virtual std::string GetFileExtension() = 0;
    // Error 407 when one more block would pass the file's limit.
    virtual void CheckFull();
    virtual int32_t GetFirstBlockOffset() = 0;
    virtual int32_t GetHeaderSize() { return kCommonHeaderSize; }
    virtual std::string GetBlockKindName() const = 0;
    virtual std::unique_ptr<TVODTableFileBuffer> CreateBuffer() = 0;
    virtual int32_t GetCacheCapacity() = 0;
    // The buffers the cache holds at most: the capacity, unless a kind's
    // budget pays for more than its blocks' bytes.
    virtual int32_t GetCachedBufferLimit() { return GetCacheCapacity(); }
    virtual int32_t GetBlockSize() = 0;
    virtual int32_t GetBufferSize() { return GetBlockSize(); }
    // A kind may build cached buffers in the manager's slabs, where each
    // image is one block and cannot grow in place (a kind whose image may
    // outgrow its block moves it out first): the object's size, and its
    // construction at a place that many bytes long (0 and null: every
    // buffer is allocated alone).
    virtual size_t GetPlacedBufferSize() const { return 0; }
    virtual TVODTableFileBuffer* PlaceBuffer(void* place) { return nullptr; }
    // The bytes at the start of block, read from the file for the shared
    // mode, that hold all of its contents, when they are few enough for a
    // cached buffer of their own (at most limit); 0 when the block is
    // cached whole. A kind whose blocks are mostly full answers 0.
    virtual int32_t GetLeadingBytes(const uint8_t* block, int32_t limit) { return 0; }
    // Whether the kind answers leading bytes at all.
    virtual bool CachesLeadingBytes() const { return false; }
    // A buffer outside the slabs whose image starts empty (TCopyOnly), for
    // a block cached as its leading bytes.
    virtual std::unique_ptr<TVODTableFileBuffer> CreateLeadingBuffer() { return nullptr; }
    // Whether the write mode may write blocks appended since the header on
    // disk was written to the file ahead of the save, beyond the count that
    // header holds, to keep the cache within its capacity: a temporary
    // table's file, or a file that is only ever appended to in a write.
    virtual bool MayWriteAppendedEarly() { return Table().IsTransientOrTemporary(); }
    // Whether a read ahead of a miss leaves the blocks not asked for in the
    // read buffer, each cached only when asked for, rather than caching the
    // whole run: for small blocks read for what a row shows (BLOBs), where a
    // run read ahead and cached whole would mostly build buffers in fresh
    // memory that nothing reads. A forward miss near the last read then
    // continues a scan, so that rows spread thinly over the file read their
    // blocks a few runs at a time.
    virtual bool KeepsReadAheadInBuffer() const { return false; }
    // While set, a run read ahead in the shared mode stays in the read
    // buffer and its blocks go out in passing buffers, as a BLOB file's do:
    // for a reader that takes each block once and keeps none (a walk that
    // reads rows for their keys), which so builds no cached buffers in
    // fresh memory. The reader clears it when it is done. Answers the
    // setting it replaces.
    bool SetOnePassReads(bool value) {
        const bool was = onePassReads_;
        onePassReads_ = passingReads_ = value;
        return was;
    }
    // While set, a block read from the file in the shared mode goes out in
    // a passing buffer the first time it is asked for lately, and into the
    // cache only when asked for again (PassingBufferFor): for a walk that
    // reads most blocks once and keeps none (a filter's walk along index
    // leaves, a jump over hidden keys that copies the leaf it lands in), so
    // that it builds no cached buffers in fresh memory. The first misses
    // of such walks read their block alone (ReadsAloneWhilePassing).
    // Answers the setting it replaces, for the walk to put back.
    bool SetPassingReads(bool value) {
        const bool was = passingReads_;
        passingReads_ = value;
        return was;
    }
    bool PassingReads() const { return passingReads_; }
    // While set, a run read in the shared mode stays in the read buffer and
    // only the blocks then asked for are cached: for a walk over blocks
    // spread thinly over the file (the rows an index gives), whose reads
    // span the blocks between the wanted ones (SparseRunCount). Answers the
    // setting it replaces, for the walk to put back.
    // The walk's block size is asked once here: each of its reads would
    // otherwise ask the table's columns for it through virtual calls.
    bool SetSparseReads(bool value) {
        const bool was = sparseReads_;
        sparseReads_ = value;
        sparseBlockSize_ = value ? GetBlockSize() : 0;
        sparseBufferSize_ = value ? GetBufferSize() : 0;
        if (!value)
            walkRun_ = 0;
        return was;
    }
    bool SparseReads() const { return sparseReads_; }
    // The blocks a read from blockNo (a wanted block) takes in a sparse
    // walk: its run of wanted blocks (up to the read-ahead count), and
    // while the read stays within that count and kMaxBufferedRunBytes, the
    // wanted blocks after it that lie at most a memory page past the one
    // before, with their runs. Reading through a short gap
    // costs less than the system call of another read; an encrypted file,
    // which deciphers every block it reads, reads only the run.
    // next, where the caller knows it, is the first wanted block after
    // blockNo (-1: there is none); 0 has the sizing search the set for it.
    int32_t SparseRunCount(const TVODSparseBitmap& wanted, int32_t blockNo, int32_t next = 0);
    // SparseRunCount for a set that shows only the blocks near blockNo at a
    // time (a join's inner table, whose filter shows the rows of one outer
    // row): a miss a little past the last read continues a walk forward
    // through the file, and the run read grows with each such miss, from
    // two memory pages up to kMaxBufferedRunBytes, its blocks waiting in the
    // read buffer for the misses of the outer rows that follow. Any other
    // miss ends the walk. Only in the shared mode of an unencrypted file.
    // While a walk goes on, its blocks go out in passing buffers as
    // SetPassingReads has them: a walk forward takes each block once, and
    // one asked for again lately is cached.
    int32_t WalkRunCount(const TVODSparseBitmap& wanted, int32_t blockNo);
    // Whether the block is cached or waits in the run kept in the read
    // buffer: taking it then reads nothing from the file.
    bool HoldsBlock(int32_t blockNo) const;
    // Reads the memory page of blocks from blockNo on into the run kept in
    // the read buffer, where the next GetBuffer of blockNo takes it without
    // a read, unless it is held already (HoldsBlock). Only for a file that
    // keeps runs read ahead and is shared with other writers, and only while
    // the caller holds the read lock whose change detection covers the read.
    // Answers whether it read.
    bool ReadPageAhead(int32_t blockNo);
    // Forgets the run kept in the read buffer: its blocks are read again.
    void ForgetKeptRun() { keptCount_ = 0; }
    // Reads blockNo alone into a cached buffer of its own, unless it is held
    // already (HoldsBlock): for blocks far apart that a reader takes soon
    // (the first blocks of the BLOBs of the rows a walk shows next), read
    // while the caller holds the read lock whose change detection covers
    // them, so that taking them later needs neither a read nor the lock. A
    // detected change drops them with the rest of the cache. Only in the
    // shared mode; answers whether it read.
    bool CacheBlockAhead(int32_t blockNo);
    // Keeps a copy of the block a passing buffer holds in a cached buffer,
    // unless the block is cached already: for a walk that takes
    // each block once but whose reader shows some of them next (the first
    // rows of a filter's scan), taken while the walk's read lock covers the
    // block, so that showing it needs neither a read nor the lock. A
    // detected change drops it with the rest of the cache. Only in the
    // shared mode and while the cache has room; answers whether it kept one.
    bool CachePassingBlock(const TVODTableFileBuffer& passing);
    // The largest size the file may reach.
    virtual int64_t GetFileSizeLimit();
    // The most cached blocks the file keeps for its next open after a close
    // (vodtablefile_keep.cpp): none, unless a kind's next statement is
    // likely to read the same blocks again.
    virtual int32_t GetKeptBlockLimit() { return 0; }
    // The most blocks a file whose manager is kept for its next open keeps
    // of its cache as it stands, in place of the blocks GetKeptBlockLimit
    // picks out; 0 for none.
    virtual int32_t GetParkedCacheLimit() { return 0; }

    // ---- header ----------------------------------------------------------
    virtual void LoadHeader(bool check);
    // Writes the changed blocks and the header: a flagged header first when
    // blocks go to the file, the clean one after them (synced when asked).
    virtual void SaveHeader(bool flushToDisk);
    // Opens the save cycle of a file that is saved with others as one set:
    // when SaveHeader has something to write, the flagged header goes to the
    // file now. Flagging every file of the set before any is saved means a
    // save cut short in any of them leaves a flag behind, so the set never
    // opens with one file a save ahead of another.
    void BeginSave(bool flushToDisk);
    // Records in the journal what the next save overwrites (the header and
    // every changed block on disk, or the whole file when it is to be
    // emptied). The last run of records may wait in memory, so that the
    // files of a set share one write: the caller writes them
    // (TVODJournal::WriteRecords) before any save starts, and syncs the
    // journal when the save flushes to disk.
    void JournalPendingWrites();
    virtual void ReloadAll();
    virtual void InitHeader();
    virtual void ReadHeaderFields();
    virtual void CheckHeader();
    virtual void WriteHeaderFields(bool bumpCounter);
    virtual void CopyHeaderCounters(TVODTableFileManager& other) {}
    virtual void BumpChangeCounter();
    virtual void IncBlockCount();
    virtual void FlushBuffers();
    [[noreturn]] virtual void RaiseCorrupt(const std::string& detail);

    // ---- opening, closing and the access bracket --------------------------
    // Opens the file, creating it (with a logged warning for a stored table)
    // when it is missing.
    virtual void Open();
    virtual void OpenExisting();
    // OpenExisting in two steps, so that a set of files is opened only when
    // every one of them is there: the stream alone (False, and nothing
    // opened, when the file is not there), then the header. Opening is the
    // look at the name, so no separate existence check is needed.
    bool OpenStreamIfPresent();
    void ReadOpenedHeader();
    // Whether the clean header the last open read may be a dead writer's.
    // A commit writes its clean headers before its journal goes, so a
    // writer killed between the two leaves headers that read as committed.
    // A header this process saw last (the note its last close left on the
    // kept descriptor tells) was looked at then; any other must wait for a
    // look for dead writers' journals before its rows are read.
    bool HeaderAwaitsDeadWriterLook() const { return headerAwaitsLook_; }
    // After that look: a journal rolled back may have put the file back, so
    // its header is read again.
    void DeadWriterLookDone(bool rolledBack);
    // Creates the file anew and leaves it open; a stored table's file is
    // written under a temporary name first, so it appears whole or not at
    // all.
    void Create();
    virtual void BeginAccess();
    virtual bool ReloadHeaderIfChanged();
    // Whether a writer, of this session or another, may have written the
    // header since this manager last read it: compares the header's change
    // word, without a lock or a system call. True when the file cannot
    // tell; False for a file without another writer.
    bool HeaderMayHaveMoved() const;
    virtual void Close();
    // Close for a manager kept for the next open of the same file (a closed
    // table's parked managers): the blocks Close leaves for that open stay
    // in this manager, out of its cache, rather than being copied for the
    // file, and that open takes them back under the same checks.
    void CloseKeepingBlocks();
    // For a temporary table's file about to be deleted: the header its saves
    // kept is not written at the close.
    void DropUnwrittenHeader() { unwrittenHeader_.clear(); }
    virtual void BeginRead();
    virtual void BeginWrite();
    virtual void EndWrite(bool flushToDisk, bool trim);
    virtual void CancelWrite();
    virtual void Reset();
    virtual void DeleteFile();

    // ---- names -----------------------------------------------------------
    const std::string& GetFolder();
    std::string GetFileName();
    // The file's name with suffix appended, made in one allocation: the
    // names of the marks and copies that lie beside the file.
    std::string GetFileName(std::string_view suffix);
    std::string GetBackupFileName();
    // The file's name within its folder, with its current extension.
    const std::string& GetNameInFolder() const { return fileName_; }
    bool FileExists();
    void SetFileExtension(const std::string& ext);
    bool IsOpen() const { return stream_ != nullptr; }

    // ---- counters --------------------------------------------------------
    int32_t GetBlockCount() const { return blockCountPlus1_ - 1; }
    int32_t GetNextFreeBlock() const;
    int32_t GetFreeListHead() const { return freeListHead_; }
    void SetFreeListHead(int32_t block);
    int32_t GetChangeCounter() const { return changeCounter_; }
    // Moves whenever a block as this manager hands it out may have changed:
    // a buffer marked changed (a block written in this process, inside a
    // transaction too), the cache discarded or put back to a snapshot, the
    // header read or reset. A copy of a block taken while the stamp stood
    // at a value is still the block while it stands there; an index walk so
    // goes on from the leaf it copied without descending again.
    uint64_t GetChangeStamp() const { return changeStamp_; }
    void NoteBlocksChanged() { ++changeStamp_; }
    bool IsWriteInProgress() const { return writeInProgress_ != 0; }
    // Repairs of the header: each marks it dirty, so that the next
    // SaveHeader writes the value.
    void SetBlockCount(int32_t count);
    void SetWriteInProgress(bool flag);
    bool IsHeaderDirty() const { return headerDirty_; }
    void MarkHeaderDirty() { headerDirty_ = true; }
    // While held, every save leaves the flagged header on disk: a change
    // made of several saves (an index build) reads as unfinished until the
    // hold is released and the next save writes the clean header. Holding
    // writes the flagged header at once; holding before the file opens
    // takes the flag found on disk as this change's own.
    void HoldWriteFlag(bool hold);
    bool IsWriteFlagHeld() const { return holdFlag_; }

    // ---- the file on disk before it is opened ------------------------------
    // How the header on disk stands against the table definition: no file,
    // a header that is short, flagged or unreadable, a clean header of
    // another structure, or a clean header of this one.
    enum class THeaderState { Missing, Unfinished, OtherStructure, Matches };
    THeaderState ProbeHeader();
    // Gives the clean header of a file that is not open the table's
    // structure checksum (synced); adjust, when given, changes the header
    // fields read from the file before they are written back.
    void StampStructure(const std::function<void()>& adjust = nullptr);
    // Empties a file that is not open, in place, as Reset and a save do,
    // whatever state a save cut short left its header in (the counters
    // that outlive an emptying are kept when the header still holds them);
    // a missing file is created empty.
    void ResetOnDisk();
    int32_t GetCharacterSet() const { return characterSet_; }
    bool IsHeaderEncrypted() const { return encrypted_; }
    int32_t GetCacheMode() const { return cacheMode_; }

    // ---- statement snapshots -------------------------------------------------
    // Only in write mode, where no changed block has reached the file: every
    // block changed after TakeSnapshot is dropped again (and read anew from
    // the file), the blocks changed before get their images back, and the
    // header its fields; the change counter moves on, so readers refresh.
    // Snapshots nest: restoring one ends those taken after it, and the same
    // snapshot may be restored again.
    std::unique_ptr<TVODFileSnapshot> TakeSnapshot();
    void RestoreSnapshot(const TVODFileSnapshot& snapshot);

    // ---- the cache -------------------------------------------------------
    // The pinned buffer of blockNo; Retry is set (and nothing answered) when
    // another session changed the table and the caller must start again.
    TVODTableFileBuffer* GetBuffer(int32_t blockNo, bool readAhead, int32_t direction,
                                   int32_t count, bool& retry);
    void ReleaseBuffer(TVODTableFileBuffer* buffer);
    // The buffer expected pinned, as GetBuffer would answer it, while the
    // cache still holds it as blockNo's (decoded); null otherwise, with
    // nothing taken, and the caller goes through GetBuffer. For a caller
    // that comes back to the block it let go of last (an append to the last
    // leaf): the pointer is only compared, never followed, until the cache
    // vouches for it.
    TVODTableFileBuffer* PinIfStillCached(int32_t blockNo, const TVODTableFileBuffer* expected);
    // A scan's step onto a block of the run kept in the read buffer, copied
    // straight into the caller's own buffer (a navigator's current row) with
    // its header fields decoded and its image position kept: what GetBuffer
    // would hand out through a passing buffer for the caller to copy again.
    // False, with nothing taken, wherever GetBuffer would do anything else
    // (the block cached, spilled, new, out of range, asked for lately or
    // not kept); the caller then goes through GetBuffer.
    bool TakeKeptBlockInto(int32_t blockNo, TVODTableFileBuffer& target);
    // The image of a block of the run kept in the read buffer, where it
    // lies in the run, with blockSize its size: null wherever GetBuffer
    // would not take the block from the run (as TakeKeptBlockInto). Nothing
    // is taken or counted; the image stays until the file's next read.
    const uint8_t* KeptImageOf(int32_t blockNo, int32_t& blockSize) const;
    // Counts a look at a block through KeptImageOf as the read GetBuffer
    // would make of it in a passing buffer. False, with nothing taken, when
    // GetBuffer would cache the block instead (asked for lately, or not a
    // passing read); the caller then goes through GetBuffer.
    bool TakeKeptImage(int32_t blockNo);
    int32_t GetReadAheadCount() const { return capacity_ / 4; }
    // The run a scan in direction reads ahead when it misses blockNo: a
    // short first run, doubled up to GetReadAheadCount while each miss
    // follows on from the run before (blocks the scan skips may lie
    // between). A statement that reads a few rows reads little more than it
    // uses; a long scan soon reads in full runs.
    int32_t GetScanRunCount(int32_t blockNo, int32_t direction) const;
    // Reads from the file go through lender's read buffer rather than one
    // of this manager's own: the files of a table are read one at a time,
    // and the rows' buffer, grown by their scans, is in memory already,
    // where a buffer of its own would cost fresh pages at a file's first
    // reads. Null: the own buffer. The lender outlives this manager.
    void BorrowReadBuffer(TVODTableFileManager* lender) { readBufferLender_ = lender; }
    // The heap the header, read, write and spill buffers hold: what a closed
    // file's manager kept for the next open still occupies.
    int64_t GetIdleBufferBytes() const {
        return static_cast<int64_t>(header_.GetHeapCapacity()) + HeapOf(readBuffer_.get()) +
               HeapOf(writeBuffer_.get()) + HeapOf(spill_ ? &spill_->buffer : nullptr);
    }
    // Gives back the heap of the write and spill buffers, which grow to the
    // longest run written and are made again by the next write. Only for a
    // closed file: nothing waits in them between two writes.
    void ReleaseWriteBuffers();
    // The bytes of the cached blocks a closed file's manager keeps for the
    // next open.
    int64_t GetParkedCacheBytes() const { return parkedCache_ ? parkedCache_->bytes : 0; }
    void TrimCache(bool toLargestBatch);
    void DiscardCache(bool modifiedOnly);
    void ResetCache();
    void ResetStatistics() { statistics_ = {}; }
    const TVODCacheStatistics& Statistics() const { return statistics_; }
    int32_t GetCapacity() const { return capacity_; }
    int32_t GetBufferCount() const { return bufferCount_; }
    int32_t GetWaitingCount() const { return waitingCount_; }
    int32_t GetLargestBatch() const { return largestBatch_; }
    // The cached buffer of blockNo, or null; no pinning, no statistics.
    TVODTableFileBuffer* FindCached(int32_t blockNo) const;

    TVODTableServices& TableManager() const { return *tableManager_; }
    TVODTableDef& Table() const { return tableManager_->GetTable(); }
    TVODFileStream* Stream() const { return stream_.get(); }

protected:
    // The block to take from the free list or append. A head outside the
    // file raises 601.
    int32_t CheckedNextFreeBlock();
    // GetBuffer for block count + 1 too (appending); kinds use it to
    // allocate.
    TVODTableFileBuffer* GetBufferForAllocation(int32_t blockNo);
    TVODMemoryStream& HeaderBuffer() { return header_; }
    void SetCacheModeFromLocks();
    // Set while a reader copies blocks out, changes none and takes no block
    // twice (a chain's read): only then may a block taken from a kept run
    // go out in a passing buffer (TakeKeptBlock). Others (a repair that
    // mends a block in place) get the cached buffer.
    bool passingReads_ = false;
    // SetOnePassReads is in force.
    bool onePassReads_ = false;
    // SetSparseReads is in force.
    bool sparseReads_ = false;
    // GetBlockSize() while a sparse walk reads, else 0: a table's row size
    // cannot change while one of its cursors walks it.
    int32_t sparseBlockSize_ = 0;
    int32_t sparseBufferSize_ = 0;  // GetBufferSize() the same way
    // The block and buffer sizes, asked of the kind only outside a sparse
    // walk.
    int32_t CurrentBlockSize() { return sparseBlockSize_ > 0 ? sparseBlockSize_ : GetBlockSize(); }
    int32_t CurrentBufferSize() {
        return sparseBufferSize_ > 0 ? sparseBufferSize_ : GetBufferSize();
    }

private:
    // A buffer counts its flags into the cache's counters.
    friend class TVODTableFileBuffer;
    // The folder of the file, from the table's kind and location.
    std::string FormFolder();
    // Opens the stream of the file's name; with missingIsFalse, a name that
    // leads to no file answers False instead of raising.
    bool OpenStream(bool missingIsFalse);
    // The journal that takes this file's original bytes, or null.
    TVODJournal* Journal();
    TVODTableFileBuffer* DoGetBuffer(int32_t blockNo, bool readAhead, int32_t direction,
                                     int32_t count, bool& retry, bool allowAppend);
    void WriteHeaderToFile();
    // Forms the header of the fields in header_, as the file holds it
    // (enciphered for an encrypted table); answers its size.
    int32_t ComposeHeader();
    // A temporary table's save: the header is formed and kept here instead
    // of being written (see unwrittenHeader_).
    void KeepHeaderUnwritten();
    // Writes the header a temporary table's save kept, if any.
    void WriteUnwrittenHeader();
    // LoadHeader; recovering is set for the second read after the journals
    // of dead writers were rolled back.
    void ReadHeader(bool check, bool recovering);
    // Writes the header with the flag set unless it is on disk already;
    // syncs when asked.
    void WriteFlaggedHeader(bool flushToDisk);
    // True while a changed block is not yet written.
    bool HasUnsavedBuffers() const;
    // Whether the next save has something to write: header fields, waiting
    // blocks or spilled ones.
    bool SaveIsPending() const { return headerDirty_ || waitingCount_ > 0 || spilledCount_ > 0; }
    // The cache's own save to find room: blocks under the flagged header.
    void SaveBlocksForRoom();
    // Room in the write mode of a temporary table: the blocks appended since
    // the header on disk was written go to the file, beyond the count that
    // header holds; answers whether any did.
    bool WriteAppendedForRoom();
    // After the header was read back: cached blocks beyond its count, and
    // the file's bytes past them, go (blocks written early and rolled back).
    void DropAppendedBeyondCount();
    // Uncaches every block past count that is not in use.
    void FreeCachedBeyond(int32_t count);
    // Create with the name already following the settings.
    void CreateNamed();
    void CreateUnderTemporaryName(const std::string& name);
    // Leaves the newest unchanged cached blocks with the file for its next
    // open, and takes back those left under the header just read
    // (vodtablefile_keep.cpp).
    void LeaveCachedBlocks();
    // True when the file's note is of the header just read.
    bool TakeCachedBlocks();
    // Deletes the blocks CloseKeepingBlocks set aside.
    void FreeParkedBlocks();
    // Sets the whole cache aside for the next open (true) when every buffer
    // in it is what the file holds, after the oldest beyond limit went. The
    // cache's counters answer, so the cost does not grow with its size.
    bool ParkWholeCache(int32_t limit);
    // Swaps the cache with the one set aside.
    void SwapParkedCache();
    // A number no other manager of this process gets.
    static uint64_t NextSerial();
    // Runs fn with the file (which is not open) open through a stream of its
    // own and the header initialised; the stream goes however fn ends.
    template <class Fn>
    void WithClosedFile(bool readOnly, Fn fn);
    void CheckWriteListNotPinned();
    // Error 402 when the file is not open.
    void CheckOpen();
    // Whole blocks the file holds past the first-block offset.
    int64_t BlocksInFile();
    // The whole blocks a file of fileSize bytes holds (none for a negative
    // size).
    int64_t BlocksIn(int64_t fileSize);
    std::string CorruptText(const char* pattern) const;
    // Buffer bookkeeping.
    TVODTableFileBuffer* ObtainBuffer(int32_t blockNo);
    TVODTableFileBuffer* FindVictim() const;
    void LinkAtHead(TVODTableFileBuffer* buffer);
    void Unlink(TVODTableFileBuffer* buffer);
    void MoveToHead(TVODTableFileBuffer* buffer);
    // Unlinks the buffer and deletes it, or keeps it as a spare.
    void FreeBuffer(TVODTableFileBuffer* buffer, bool keepSpare);
    uint32_t HomeSlot(int32_t blockNo) const;
    uint32_t NextSlot(uint32_t slot) const { return slot + 1 == slots_.size() ? 0 : slot + 1; }
    void HashBuffer(TVODTableFileBuffer* buffer);
    void UnhashBuffer(TVODTableFileBuffer* buffer);
    void SizeSlots(int32_t capacity);
    void RehashSlots(size_t slotCount);
    TVODTableFileBuffer* NewBuffer();
    // A new cached buffer in a slab; null when the kind does not place
    // buffers or buffers of another size are still placed.
    TVODTableFileBuffer* NewPlacedBuffer();
    // Deletes a buffer the cache made, placed or not.
    void DestroyBuffer(TVODTableFileBuffer* buffer);
    // Frees every slab (no buffer is placed in any) and forgets the places.
    void FreeSlabs();
    void FreeSpares();
    // A block not in the cache read from the file, with the run ahead of
    // it that the scan asks for or that follows from the misses before.
    TVODTableFileBuffer* ReadMissed(int32_t blockNo, bool readAhead, int32_t direction,
                                    int32_t count);
    // The blocks of one memory page, the shortest run a miss in block order
    // reads: a read of fewer bytes costs the same system call.
    int32_t PageRun();
    // Whether this miss of a walk with passing reads reads its block alone:
    // the first kPassingMissesAlone such misses of the file do.
    bool ReadsAloneWhilePassing();
    // The longest run a sparse read or a walk reads, in blocks (at least 1).
    int32_t SparseRunLimit();
    TVODTableFileBuffer* ReadRun(int32_t blockNo, int32_t count, int32_t direction);
    // Whether a run of runBytes is read through a scratch on the stack
    // rather than the run buffer: a short run, cached whole at once, that
    // the run buffer would be made or grown for. A small table's rows are
    // read once and cached: a buffer made for them would only hold fresh
    // memory.
    bool ReadsRunThroughScratch(int64_t runBytes);
    TVODTableFileBuffer* ReadRunThroughScratch(int32_t blockNo, int32_t count, int32_t direction,
                                               int32_t runBytes);
    // Reads the run into readBuffer (the run buffer, or a scratch that
    // runBuffer_ points to) and caches its blocks.
    TVODTableFileBuffer* ReadRunInto(TVODMemoryStream& readBuffer, int32_t blockNo, int32_t count,
                                     int32_t direction);
    // A run of one block of a file that is not encrypted, read into the
    // cached buffer that takes it; a read that fails leaves no buffer of the
    // block behind.
    TVODTableFileBuffer* ReadBlockInPlace(int32_t blockNo);
    // ReadBlockInPlace where a new buffer would take fresh memory: the block
    // is read into a scratch on the stack and cached as its leading bytes
    // when the kind answers them (GetLeadingBytes), else in a whole buffer.
    // A small index page then costs its contents, not a memory page.
    TVODTableFileBuffer* ReadBlockLeading(int32_t blockNo);
    // Reads blockNo from the file into buffer (a passing one or one obtained
    // from the cache for it), which is hashed unless it is passing.
    TVODTableFileBuffer* ReadBlockInto(TVODTableFileBuffer* buffer, int32_t blockNo);
    // Reads requested bytes at offset into target under the stream's lock;
    // raises the read error when fewer than needed arrive. Answers the
    // bytes read.
    int32_t ReadBytesAt(int64_t offset, void* target, int32_t requested, int32_t needed);
    // The buffer a read from the file fills: the lender's while it is free
    // and holds blocks as this file's do (neither file encrypted), else
    // this manager's own.
    TVODMemoryStream& RunBuffer();
    // The buffer RunBuffer would take now, not taken.
    TVODMemoryStream& NextRunBuffer();
    // The manager whose read buffer that is (this one or the lender).
    TVODTableFileManager* RunBufferOwner();
    // The lazily made buffers and spill state (see their members).
    TVODMemoryStream& OwnReadBuffer() {
        if (!readBuffer_)
            readBuffer_ = MakeKeyedBuffer();
        return *readBuffer_;
    }
    TVODMemoryStream& WriteBuffer() {
        if (!writeBuffer_)
            writeBuffer_ = MakeKeyedBuffer();
        return *writeBuffer_;
    }
    struct TSpill;
    TSpill& Spill();
    std::unique_ptr<TVODMemoryStream> MakeKeyedBuffer() const;
    static int64_t HeapOf(const TVODMemoryStream* buffer) {
        return buffer ? buffer->GetHeapCapacity() : 0;
    }
    // The buffer of blockNo built from the last run read ahead, while that
    // run is still in the read buffer and still what the file holds; null
    // otherwise.
    // A block asked for the first time lately goes out in a passing buffer,
    // which the next block taken from a kept run reuses; one asked again
    // goes into the cache. A row shown once thus builds no cached buffer
    // in fresh memory, and a block read again and again stays cached.
    TVODTableFileBuffer* TakeKeptBlock(int32_t blockNo);
    void DropKeptRun() { keptCount_ = 0; }
    // A passing buffer not in use, null when both are; remembers blockNo
    // as asked for, and answers null when it was asked for lately already.
    TVODTableFileBuffer* PassingBufferFor(int32_t blockNo, int32_t bufferSize);
    // The slot of the passing buffer PassingBufferFor fills for blockNo
    // (empty until first filled), with blockNo noted as asked for; null
    // where it answers null.
    std::unique_ptr<TVODTableFileBuffer>* PassingSlotFor(int32_t blockNo);
    // ---- changed blocks beyond the cache in write mode (vodbuffer_spill.cpp)
    // The oldest changed buffers not in use go to the spill file, a private
    // file beside the table's that no other session reads, so that a
    // transaction's memory stays within the cache; answers whether any went.
    bool SpillForRoom();
    // The spilled block back in the cache, changed and waiting to be saved.
    TVODTableFileBuffer* LoadSpilled(int32_t blockNo);
    // The spilled block's image as the cache holds it.
    std::string ReadSpilledImage(int32_t slot);
    // Writes the spilled blocks into the file (a save), then drops them.
    void WriteSpilled();
    // The block's spilled copy, if any, is no longer its latest image.
    void ForgetSpilled(int32_t blockNo);
    // Forgets every spilled block and closes (and so deletes) the file.
    void DropSpill();
    bool IsSpilled(int32_t blockNo) const {
        return spilledCount_ > 0 && blockNo > 0 &&
               static_cast<size_t>(blockNo) < spill_->slotOf.size() && spill_->slotOf[blockNo] != 0;
    }
    // Records the buffer, as it stands, in every live snapshot that lacks it.
    // A fresh block is one being appended: it did not exist before. A block
    // the newest snapshot holds already, while that snapshot lives, answers
    // here without a call: every take of a block inside a write asks.
    void RecordForSnapshots(TVODTableFileBuffer* buffer, bool fresh = false) {
        if (buffer->snapshotEpoch_ >= lastSnapshotEpoch_ && !snapshots_.empty() &&
            !snapshots_.back().expired())
            return;
        RecordInSnapshots(buffer, fresh);
    }
    void RecordInSnapshots(TVODTableFileBuffer* buffer, bool fresh);
    // The image of a changed buffer with its decoded header fields in it.
    std::string ChangedImage(TVODTableFileBuffer* buffer);
    // The block's bytes as they stand in its image.
    std::string WholeImage(const TVODTableFileBuffer* buffer);
    void WriteRun(size_t first, size_t last);
    // Writes the blocks start..end of the write list to the file at offset
    // through the write buffer; False when the file took fewer bytes.
    bool WriteChunk(size_t start, size_t end, int64_t offset);
    void ClearWriteList();
    void TruncateIfPending();

    TVODTableServices* tableManager_;
    std::string fileName_;   // base name plus the current extension
    std::string extension_;  // the current extension
    // The folder, formed at its first use. What it is formed from (the
    // table's kind, the file manager, the database's and session's names
    // and paths) stays for the manager's life, as the base name does; an
    // open forms each file name several times.
    std::string folder_;
    std::unique_ptr<TVODFileStream> stream_;
    TVODMemoryStream header_;
    // The header a temporary table's last save formed, not yet in the file.
    // Nobody but this manager reads a temporary table's file, so its saves
    // keep the header here and a read of the header takes it from here; it
    // goes to the file only when the file is closed and stays (a table
    // closed and opened again), and not at all when the table goes.
    std::string unwrittenHeader_;

    // Decoded header fields.
    uint32_t structureChecksum_ = 0;
    TVODDigest signatureDigest_;       // as stored in the file (or to be)
    TVODDigest storedPasswordDigest_;  // as read from the file
    TVODDigest passwordDigest_;        // the engine's
    int32_t characterSet_ = 0;
    bool encrypted_ = false;
    int32_t changeCounter_ = 0;
    uint64_t changeStamp_ = 0;
    // The header's change word as it stood before the header was last
    // read; headWordKnown_ False when the file could not tell.
    uint64_t headWord_ = 0;
    bool headWordKnown_ = false;
    int32_t freeListHead_ = 0;
    int32_t blockCountPlus1_ = 1;
    uint8_t writeInProgress_ = 0;
    // The header on disk is the flagged one this manager wrote.
    bool flagOnDisk_ = false;
    // ... and it marks an operation still under way (blocks written to
    // make room, or a block still in use), not an interrupted one.
    bool flagIsOurs_ = false;

    bool headerDirty_ = false;
    // HoldWriteFlag is in force.
    bool holdFlag_ = false;
    bool truncatePending_ = false;
    // The block count of the header on disk, as last written or read.
    int32_t diskBlockCount_ = 0;
    // Blocks beyond diskBlockCount_ were written to make room.
    bool appendedOnDisk_ = false;
    // The buffer count below which the write mode does not look for
    // appended blocks again after a search that found too few.
    int32_t nextAppendedSearch_ = 0;
    int32_t cacheMode_ = kCacheShared;

    // Cache.
    int32_t capacity_ = 0;
    // Open addressing with linear probing, the slots kept at most three
    // quarters full; removal shifts the following entries back, so no slot
    // is ever a tombstone.
    std::vector<TVODCacheSlot> slots_;
    int32_t hashedCount_ = 0;
    // Buffers freed while the cache holds fewer than its capacity wait here
    // (linked through older_) to be taken again before a new one is made;
    // the manager owns them.
    TVODTableFileBuffer* spares_ = nullptr;
    int32_t spareCount_ = 0;
    // The LRU list owns every cached buffer; FreeBuffer deletes or pools them.
    TVODTableFileBuffer* lruHead_ = nullptr;  // newest
    TVODTableFileBuffer* lruTail_ = nullptr;  // oldest
    int32_t bufferCount_ = 0;
    int32_t pinnedBuffers_ = 0;  // cached buffers in use
    // Of the hashed buffers: how many are changed and how many are
    // protected from a read under way (each counted as its flag moves and
    // as it is hashed or unhashed), and the lowest and highest block
    // numbers hashed since the cache last held none. A close that keeps the
    // whole cache asks these instead of every buffer.
    int32_t modifiedCached_ = 0;
    int32_t protectedCached_ = 0;
    int32_t lowestHashed_ = INT32_MAX;
    int32_t highestHashed_ = 0;
    std::vector<TVODTableFileBuffer*> writeList_;
    int32_t waitingCount_ = 0;
    int32_t largestBatch_ = 0;
    // This manager's own read buffer, made at its first use: a file that
    // reads through a lender's (BorrowReadBuffer) mostly never needs it.
    std::unique_ptr<TVODMemoryStream> readBuffer_;
    // The last block of the latest read from disk: the next miss after it
    // continues a scan.
    int32_t lastMissed_ = -1;
    int32_t unannouncedRun_ = 1;  // blocks read at the last miss in block order
    int32_t gapMisses_ = 0;       // misses in block order after skipped blocks, in a row
    int32_t passingMisses_ = 0;   // misses of walks with passing reads read alone so far
    int32_t walkRun_ = 0;         // blocks of the last read of a walk (WalkRunCount), 0 = none
    // Blocks and lowest block of the latest run read ahead as asked.
    int32_t announcedRun_ = 0;
    int32_t announcedLow_ = -1;
    int32_t readFirst_ = 0;  // block range of the read in progress, 0 = none
    int32_t readLast_ = 0;
    TVODTableFileManager* readBufferLender_ = nullptr;
    // The buffer of the read in progress (RunBuffer), null when none.
    TVODMemoryStream* runBuffer_ = nullptr;
    bool readBufferLent_ = false;   // a borrower's read fills readBuffer_
    uint64_t readBufferFills_ = 0;  // reads that filled readBuffer_ so far
    // The run kept in a read buffer (KeepsReadAheadInBuffer): its first
    // block, its blocks (0 = none), the manager owning the buffer and that
    // buffer's fill count when the run was read. Dropped whenever the cache
    // is discarded or the file is written, as cached blocks would be.
    int32_t keptFirst_ = 0;
    int32_t keptCount_ = 0;
    int32_t keptBlockSize_ = 0;  // GetBlockSize() when the run was read
    TVODTableFileManager* keptOwner_ = nullptr;
    uint64_t keptFill_ = 0;
    // The passing buffers and the blocks lately handed out in them, made at
    // the first use (only files that keep runs read ahead use them).
    struct TPassing {
        // Two, as a chain's reader holds its current block while it takes
        // the next.
        std::unique_ptr<TVODTableFileBuffer> buffers[2];
        // A ring (0 = none): a block found here is cached when asked for
        // again.
        int32_t recent[64] = {};
        int32_t next = 0;
        // How many blocks of the ring fall in each bucket of block numbers
        // (the low bits): a block whose bucket is empty is not in the ring,
        // found without a look through it.
        uint8_t bucketCounts[256] = {};
    };
    std::unique_ptr<TPassing> passing_;
    // The buffer blocks are written to the file through, made at the first
    // write.
    std::unique_ptr<TVODMemoryStream> writeBuffer_;
    TVODCacheStatistics statistics_;
    // How many blocks are spilled: asked on every take of a block, so it
    // lives here rather than in the spill state.
    int32_t spilledCount_ = 0;
    // Set once InitHeader keyed the header for an encrypted table: a read,
    // write or spill buffer made later gets the same key.
    bool buffersKeyed_ = false;
    // The spill file and what lies where in it, made at the first spill
    // (only a write that outgrows the cache spills).
    struct TSpill {
        std::unique_ptr<TVODFileStream> file;
        // By block number, the slot (the slot's offset in blocks) plus 1, 0
        // for a block not spilled.
        std::vector<int32_t> slotOf;
        std::vector<int32_t> freeSlots;  // slots free for reuse
        int32_t slots = 0;               // slots the file has
        TVODMemoryStream buffer;
    };
    std::unique_ptr<TSpill> spill_;
    // The statement snapshots still held somewhere, oldest first.
    std::vector<std::weak_ptr<TVODSnapshotBlocks>> snapshots_;
    uint64_t lastSnapshotEpoch_ = 0;
    // The blocks CloseKeepingBlocks set aside for the next open, newest
    // first: owned here, neither hashed nor listed; keepBlocksHere_ is set
    // while that close runs, and serial_ tells the file's keepsake which
    // manager holds them.
    std::vector<TVODTableFileBuffer*> parkedBlocks_;
    // A file that keeps its whole cache (GetParkedCacheLimit) sets it aside
    // at that close as it stands: its slots, LRU list and counters move
    // here whole, out of sight of the (then empty) cache, and move back
    // whole when the next open finds the same file under the same header.
    // Nothing is unhashed, unlinked, copied or looked at on the way.
    // Made when a cache is first set aside and kept, empty, once it is taken
    // back or freed: a table whose cache is parked at every statement's
    // close makes it once.
    struct TParkedCache {
        std::vector<TVODCacheSlot> slots;
        int32_t hashedCount = 0;
        TVODTableFileBuffer* head = nullptr;
        TVODTableFileBuffer* tail = nullptr;
        int32_t count = 0;
        int32_t lowestHashed = INT32_MAX;
        int32_t highestHashed = 0;
        int64_t bytes = 0;
    };
    std::unique_ptr<TParkedCache> parkedCache_;
    bool CacheIsParked() const { return parkedCache_ && parkedCache_->head; }
    bool keepBlocksHere_ = false;
    bool headerAwaitsLook_ = false;
    const uint64_t serial_;
    // Cached buffers built in slabs, each object followed by its image, so
    // that a block read into the cache costs no allocation of its own.
    // Each slab starts with the owner of the slab made before it, so that
    // a slab costs one allocation; places of freed buffers wait in a list
    // linked through their own first bytes, so that giving one back costs
    // none. The newest slab's places never used yet are its last
    // slabUnused_ ones; the slabs go when no buffer is placed any more.
    std::unique_ptr<uint8_t[]> newestSlab_;
    uint8_t* freePlaces_ = nullptr;
    size_t slabUnused_ = 0;
    size_t slabPlaces_ = 0;        // places of the newest slab
    size_t placeObjectBytes_ = 0;  // object part of a place, rounded up
    size_t placeBytes_ = 0;        // object and image, rounded up
    int32_t placedImageSize_ = 0;
    int32_t placedCount_ = 0;
    // The image bytes of the buffer being placed, null otherwise.
    uint8_t* placingImage_ = nullptr;
};

inline void TVODTableFileBuffer::PutModified(bool flag) {
    // A changed block is written whole: a short image grows first.
    if (flag)
        MakeWhole();
    if (modified_ == flag)
        return;
    modified_ = flag;
    if (hashed_)
        manager_->modifiedCached_ += flag ? 1 : -1;
}

inline void TVODTableFileBuffer::PutReadProtected(bool flag) {
    if (readProtected_ == flag)
        return;
    readProtected_ = flag;
    if (hashed_)
        manager_->protectedCached_ += flag ? 1 : -1;
}

inline void TVODTableFileBuffer::SetModified(bool flag) {
    PutModified(flag);
    if (flag)
        manager_->NoteBlocksChanged();
}
