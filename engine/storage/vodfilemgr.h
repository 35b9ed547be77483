#pragma once
// File objects and file managers: every byte the engine stores goes through
// a file manager. A manager keeps one shared, reference-counted TVODFile per
// file name and hands out a TVODFileStream, with a position of its own, for
// every open. A file carries its flags, its open count, a critical section
// and an in-process list of byte-range locks. Memory files and
// operating-system files build on these.
//
// Concurrency: the manager's section guards its table and every create,
// open, close, rename and delete; a file's section guards its counters,
// name, locks and every transfer. Lock order is manager, then file.
//
// Also here: the small path and file-name routines of the storage and
// session code. The path delimiter is "/"; the "backslash" routines keep
// their names and work on it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/vodcommon.h"
#include "engine/foundation/vodfreedblocks.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodthread.h"

class TVODEnvironment;
class TVODFileManager;
class TVODFileStream;
class TVODFolderNames;
class TVODStringsList;
struct TSystemTime;
struct TOSFolderStamp;

inline constexpr char kPathDelimiter = '/';

// One in-process range lock, owned by its file, or a run of adjacent
// one-byte locks taken apart (row locks mostly), kept as one entry so that
// the list grows with the runs and not with the rows. Each byte of a run is
// still a lock of its own: it is found, and released, on its own.
struct TVODFileLock {
    int64_t Offset = 0;      // first locked byte
    int64_t LastOffset = 0;  // Offset + Length - 1
    int64_t Length = 0;
    bool ByteRun = false;  // Length one-byte locks rather than one lock
};

// What the last user of a file leaves for the next open of the very same
// file (a table file's cached blocks): a file that keeps its descriptor
// after its last close keeps this with it, and drops it with the
// descriptor, so it is only ever given back to an open of the file it was
// left on.
class TVODFileKeepsake {
public:
    virtual ~TVODFileKeepsake() = default;
};

class TVODFile {
public:
    explicit TVODFile(TVODFileManager* manager);
    virtual ~TVODFile();
    TVODFile(const TVODFile&) = delete;
    TVODFile& operator=(const TVODFile&) = delete;

    virtual int64_t GetSize() = 0;
    virtual void SetSize(int64_t newSize) = 0;
    // Creation and last-write times as engine timestamps (0 when unknown).
    virtual int64_t GetCreated() = 0;
    virtual int64_t GetModified() = 0;
    // Makes the file anew (empty) and answers a stream over it.
    virtual std::unique_ptr<TVODFileStream> CreateAndOpen();
    // Opens the existing file and answers a stream over it.
    virtual std::unique_ptr<TVODFileStream> Open(bool readOnly);
    // The same, but null where the name leads to no file at all, so that
    // the open itself answers whether the file exists.
    virtual std::unique_ptr<TVODFileStream> OpenIfPresent(bool readOnly) { return Open(readOnly); }
    // One open less.
    virtual void Close();
    virtual void Rename(const std::string& newName);
    virtual void Delete() {}
    virtual void Flush() {}
    // Transfers at the file's own position, which they advance; they answer
    // the bytes moved or -1 and never raise. The byte-array forms refuse an
    // offset outside the array and move at most what the array holds.
    virtual int32_t ReadToBytes(TVODBytes& bytes, int32_t offset, int32_t count);
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Reads at offset in one hold of the file's section, like Seek and
    // Read; where the file's own position is left is not part of it (every
    // stream sets it before a transfer).
    virtual int32_t ReadAt(void* buffer, int32_t count, int64_t offset);
    virtual int32_t WriteFromBytes(const TVODBytes& bytes, int32_t offset, int32_t count);
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Origin 0 from the start, 1 from the file's position, 2 from the end;
    // answers the new position, or -1 (position kept) for a negative one.
    virtual int64_t Seek(int64_t offset, int32_t origin) = 0;
    // The in-process lock list: a request that overlaps a held range fails
    // at once; a length of 0 or less is refused. Unlock finds the lock that
    // starts at offset, whatever its length.
    virtual bool LockRange(int64_t offset, int64_t length);
    virtual bool UnlockRange(int64_t offset, int64_t length);
    // Releases the one-byte locks on each of count bytes from offset, as
    // count one-byte unlocks would; True when every one was held.
    virtual bool UnlockByteRun(int64_t offset, int64_t count);
    // Reads the 8 bytes at offset (a multiple of 8 below kHeadPeekSize) as
    // they stand now, whichever handle or process wrote them, without a
    // system call and without the file's section: a reader can tell
    // cheaply whether anyone wrote the head of the file since it last
    // looked. False when the file cannot; the caller then reads the file.
    virtual bool PeekHead(int32_t offset, uint64_t& word) { return false; }
    // Reads the first count bytes of the file into buffer, as a read from
    // offset 0 would, without a system call where the file can; the
    // position then follows them. knownSize is the file's size as the open
    // found it (-1 when unknown): bytes beyond it are never answered. False
    // when the file cannot; the caller then reads the file.
    virtual bool ReadHeadInPlace(void* buffer, int32_t count, int64_t knownSize) { return false; }
    static constexpr int32_t kHeadPeekSize = 64;
    // Leaves a keepsake for the next open of this file, replacing any left
    // before; a file that cannot tell its next open is of the same file
    // drops it. Take answers it (or null) and forgets it.
    virtual void LeaveKeepsake(std::unique_ptr<TVODFileKeepsake> keepsake) {}
    virtual std::unique_ptr<TVODFileKeepsake> TakeKeepsake() { return nullptr; }
    // The size the open's look found, when that look was proven to be of
    // this very file (the descriptor it reopened leads to it, or the look
    // was at the descriptor) and nothing was written or cut through this
    // object since; False when there is none. Answered once: the look only
    // grows older.
    virtual bool TakeLookedSize(int64_t& size) { return false; }

    void Enter() { section_.Enter(); }
    void Leave() { section_.Leave(); }
    // True when a lock starts at offset.
    bool FindLock(int64_t offset) const;
    // The locks held, each byte of a run counted.
    int32_t LockCount() const;
    // The entries the list keeps: one per run of one-byte locks.
    int32_t LockEntryCount() const { return static_cast<int32_t>(locks_.size()); }
    TVODFileManager* Manager() const { return manager_; }

    bool Exclusive = false;          // opened without sharing
    bool OpenedReadOnly = false;     // the current open has no write access
    bool ReadOnlyAttribute = false;  // the file is marked read-only
    bool Temporary = false;          // deleted when its last stream closes
    bool Hidden = false;
    // Its name was removed while it was open: its close never keeps the
    // descriptor for a later open.
    bool Removed = false;
    std::string Name;  // full file name; the key of the manager's table
    int32_t OpenCount = 0;
    // The errno value of the latest transfer that failed, 0 when none did.
    int LastError = 0;

protected:
    // A new stream over this file (through the manager), counted as open.
    std::unique_ptr<TVODFileStream> NewStream(bool readOnly);
    // Removes the lock starting at offset; answers its length, 0 for none.
    int64_t RemoveLock(int64_t offset);
    // Removes the one-byte locks of count bytes from offset when a run holds
    // them all; False (nothing removed) otherwise.
    bool RemoveByteRun(int64_t offset, int64_t count);

private:
    TVODFileManager* manager_;
    TVODCriticalSection section_;
    // By Offset, never overlapping. A table can hold a lock on every row it
    // inserted in a transaction and release them in any order, so taking
    // and releasing one costs O(log n), and adjacent one-byte locks share
    // an entry.
    std::map<int64_t, TVODFileLock> locks_;
    using TLockEntry = std::map<int64_t, TVODFileLock>::iterator;
    // The last entry given up, kept for the next one made: a session takes
    // and releases the same one-byte lock around every read, and with one
    // node kept the pair costs no allocation.
    std::map<int64_t, TVODFileLock>::node_type spareLock_;
    // The entry holding offset, or end().
    std::map<int64_t, TVODFileLock>::const_iterator EntryAt(int64_t offset) const;
    TLockEntry FindEntry(int64_t offset);
    // Adds lock before hint, in the spare node when there is one.
    void AddEntry(TLockEntry hint, const TVODFileLock& lock);
    // Removes entry, keeping its node as the spare; answers the entry after.
    TLockEntry DropEntry(TLockEntry entry);
    // Takes count one-byte locks from offset out of the run entry, which
    // holds them all.
    void CutByteRun(TLockEntry entry, int64_t offset, int64_t count);
};

// Holds a file's (or manager's) section for a scope.
template <class T>
class TVODSectionGuard {
public:
    explicit TVODSectionGuard(T& owner) : owner_(owner) { owner_.Enter(); }
    ~TVODSectionGuard() { owner_.Leave(); }
    TVODSectionGuard(const TVODSectionGuard&) = delete;
    TVODSectionGuard& operator=(const TVODSectionGuard&) = delete;

private:
    T& owner_;
};

class TVODFileManager {
public:
    // environment is not owned and may be null.
    explicit TVODFileManager(TVODEnvironment* environment);
    virtual ~TVODFileManager();
    TVODFileManager(const TVODFileManager&) = delete;
    TVODFileManager& operator=(const TVODFileManager&) = delete;

    virtual bool IsExclusiveAccess() const { return false; }
    // Files live only in the table: unknown names are not found, and a
    // closed file stays.
    virtual bool IsMemoryBased() const { return true; }
    // File names compare by their exact bytes on every manager.
    virtual bool IsCaseInsensitive() const { return false; }
    // Where the row and object byte-range locks of table files begin.
    virtual int64_t GetLockBaseOffset() const { return 2'000'000'000LL; }
    virtual int64_t GetMaxFileSize() const { return 2'000'000'000LL; }
    virtual std::unique_ptr<TVODFile> CreateFileObject() = 0;
    virtual std::unique_ptr<TVODFileStream> CreateFileStream(TVODFile* file);

    // Error 600 "File manager error (%s)" around the detail text, and the
    // details of each failure.
    [[noreturn]] void RaiseError(const std::string& text);
    [[noreturn]] void RaiseCreateError(const std::string& name, const std::string& osText);
    [[noreturn]] void RaiseOpenError(const std::string& name, const std::string& osText);
    [[noreturn]] void RaiseAccessDenied(const std::string& name);
    [[noreturn]] void RaiseNotFound(const std::string& name);
    [[noreturn]] void RaiseRenameError(const std::string& oldName, const std::string& newName,
                                       const std::string& osText);
    [[noreturn]] void RaiseDeleteError(const std::string& name, const std::string& osText);
    // The failures of set-size, flush and close, which the engine reports
    // like every other file error.
    [[noreturn]] void RaiseSetSizeError(const std::string& name, const std::string& osText);
    [[noreturn]] void RaiseFlushError(const std::string& name, const std::string& osText);
    [[noreturn]] void RaiseCloseError(const std::string& name, const std::string& osText);
    // A folder that exists but could not be listed whole.
    [[noreturn]] void RaiseListError(const std::string& folder, const std::string& osText);
    // A write that moved fewer bytes than asked: the OS text of the file's
    // last failure ("No space left on device", "File too large", ...).
    [[noreturn]] void RaiseWriteError(const TVODFile& file);

    // Adds the file names (no path) that match the mask's file-name part,
    // without their extension unless withExtensions. Masks use "*" and
    // compare without regard to case.
    virtual void ListFiles(const std::string& mask, bool withExtensions, TVODStringsList& list);
    // ListFiles for a listing whose missing names would hide data (a dead
    // writer's journal): where ListFiles quietly lists fewer names, a folder
    // that exists but cannot be listed whole raises RaiseListError. A folder
    // that does not exist lists nothing. The open-file table of a memory
    // manager is always listed whole. Given everyName, a file system that
    // reads the folder's entries adds each entry's name to it, matching the
    // mask or not, and marks it complete; others leave it incomplete.
    virtual void ListAllFiles(const std::string& mask, bool withExtensions, TVODStringsList& list,
                              TVODFolderNames* everyName = nullptr) {
        ListFiles(mask, withExtensions, list);
    }
    virtual bool FileExists(const std::string& name, bool hidden);
    virtual int64_t GetFileCreated(const std::string& name, bool hidden);
    virtual int64_t GetFileModified(const std::string& name, bool hidden);
    virtual int64_t GetFileSize(const std::string& name, bool hidden);
    virtual bool DirectoryExists(const std::string& path) { return true; }
    virtual bool CreateDirectory(const std::string& path) { return true; }
    virtual bool RemoveDirectory(const std::string& path) { return true; }
    // Makes the folder's entries (creations, renames) durable; memory
    // managers have nothing to do.
    virtual void SyncFolder(const std::string& path) {}
    // The folder's stamp (platform/os/folderstamp.h); False where there is
    // none (memory managers, file systems that cannot tell), and the caller
    // then looks at each name. Given the stamp of the caller's last look,
    // False without a look too while no look can find the folder settled.
    virtual bool LookAtFolder(const std::string& path, TOSFolderStamp& stamp,
                              const TOSFolderStamp* last) {
        return false;
    }

    // Creates the file anew (an existing one is emptied) and opens it; the
    // caller owns the stream and frees it to close the file.
    std::unique_ptr<TVODFileStream> CreateFile(const std::string& name, bool exclusive,
                                               bool temporary, bool hidden);
    std::unique_ptr<TVODFileStream> OpenFile(const std::string& name, bool exclusive, bool readOnly,
                                             bool hidden);
    // OpenFile, answering null where FileExists would answer False: one
    // look at the name serves both questions.
    std::unique_ptr<TVODFileStream> OpenFileIfPresent(const std::string& name, bool exclusive,
                                                      bool readOnly, bool hidden);
    // Called by a file stream when it closes.
    void CloseFile(TVODFile* file);
    void RenameFile(const std::string& oldName, const std::string& newName);
    void DeleteFile(const std::string& name);
    // Removes the file that stream alone holds open, then closes the stream:
    // the name goes while the file is still held, so no other open finds
    // it unheld in between. A failed removal raises with the stream still
    // open; once the name is gone, nothing raises.
    void DeleteHeldFile(std::unique_ptr<TVODFileStream>& stream);
    bool FindFile(const std::string& name, int32_t& index) const;

    int32_t FileCount() const { return static_cast<int32_t>(files_.size()); }
    TVODEnvironment* Environment() const { return environment_; }
    // The system's text for an errno value.
    std::string OSErrorText(int error) const;

    void Enter() const { section_.Enter(); }
    void Leave() const { section_.Leave(); }

protected:
    // The table's entry of a name, or null.
    TVODFile* Find(const std::string& name) const;

private:
    std::unique_ptr<TVODFileStream> OpenNamedFile(const std::string& name, bool exclusive,
                                                  bool readOnly, bool hidden, bool missingIsNull);
    int CompareNames(std::string_view a, std::string_view b) const;
    // The entry that holds file (this very object), or -1.
    int32_t IndexOfFile(const TVODFile* file) const;
    void InsertFile(int32_t index, std::unique_ptr<TVODFile> file);
    std::unique_ptr<TVODFile> ExtractFile(int32_t index);

    TVODEnvironment* environment_;
    mutable TVODCriticalSection section_;
    std::vector<std::unique_ptr<TVODFile>> files_;  // sorted by name
};

// A stream over an open file, with its own position. Freeing it closes the
// file (Close does the same and reports a failure; the destructor cannot).
// Every open of a file makes a stream and its close frees it (a table's
// files at each statement that names the table): freed streams' blocks are
// kept per thread for the next.
class TVODFileStream : public TVODStream, public TVODKeepsFreedBlocks<TVODFileStream, 32> {
public:
    TVODFileStream(TVODFile* file, bool readOnly);
    ~TVODFileStream() override;

    int64_t GetPosition() const override { return position_; }
    void SetPosition(int64_t position) override { Seek(position, 0); }
    int64_t GetSize() const override;
    void SetSize(int64_t size) override;
    // Origin 1 counts from this stream's own position.
    int64_t Seek(int64_t offset, int32_t origin) override;
    int32_t ReadDataToBytes(TVODBytes& bytes, int32_t offset, int32_t count) override;
    int32_t ReadData(void* buffer, int32_t count) override;
    // Seek to offset and ReadData in one hold of the file's section (the
    // file's ReadAt): a block read takes the section once, not for every
    // step.
    int32_t ReadDataAt(void* buffer, int32_t count, int64_t offset);
    // The file's ReadHeadInPlace; this stream's position then follows the
    // bytes, as after a seek to 0 and a read of them.
    bool ReadHeadInPlace(void* buffer, int32_t count, int64_t knownSize);
    // A stream opened read-only refuses writes with -1.
    int32_t WriteDataFromBytes(const TVODBytes& bytes, int32_t offset, int32_t count) override;
    int32_t WriteData(const void* buffer, int32_t count) override;

    const std::string& GetFileName() const;
    bool WasOpenedReadOnly() const;
    int64_t GetFileCreated() const;
    int64_t GetFileModified() const;
    // lock True takes the range, False releases it; answers the file's result.
    bool LockRange(bool lock, int64_t offset, int64_t length);
    bool UnlockByteRun(int64_t offset, int64_t count);
    void Flush();
    // Holds the file's section across several transfers (nesting counted).
    void Lock();
    void Unlock();
    // Closes the file now; the stream is unusable afterwards.
    void Close();

    TVODFile* File() const { return file_; }
    bool Exclusive = false;
    bool ReadOnly = false;

private:
    void SyncPosition();
    template <class Transfer>
    int32_t Move(Transfer transfer);

    TVODFile* file_;
    int64_t position_ = 0;
    int32_t lockDepth_ = 0;
};

// Converts an operating-system time to an engine timestamp, 0 when it is
// not a valid time.
int64_t SystemTimeToTimestamp(const TSystemTime& time);

// ---- path and file-name routines --------------------------------------------
// A trimmed text has the characters below code 33 removed at both ends.

bool IsRelativePath(std::string_view path);
std::string PathWithoutFileName(std::string_view path);
std::string FileNameOfPath(std::string_view path);
std::string RemoveFileExtension(std::string_view name, std::string_view ext);
std::string ExtensionOfFileName(std::string_view name);
std::string ChangeFileExtension(std::string_view name, std::string_view newExt);
std::string ReplaceFileExtension(std::string_view name, std::string_view oldExt,
                                 std::string_view newExt);
std::string EnsureTrailingBackslash(std::string_view path);
// EnsureTrailingBackslash(folder) + name, formed in one allocation (paths
// are formed at every statement).
std::string PathInFolder(std::string_view folder, std::string_view name);
std::string StripTrailingBackslash(std::string_view path);
