#pragma once
// Operating-system files: the file object and file manager over the
// platform's file layer (platform/os/osfile.h). Transfers use the file
// object's own position with positioned reads and writes. Byte-range locks
// pass the in-process lock list first (so a second lock through the same
// file object fails, as it would through one handle) and then take an
// open-file-description lock in the kernel, unless the manager keeps every
// lock inside the process (exclusive access).
//
// A manager may keep the descriptors of recently closed files (up to
// GetClosedFileCacheSize, the oldest closed first): a kept descriptor holds
// no sharing request and no range lock, so no other open, here or in
// another process, can tell it is there, and it does not count as open. A
// reopen of the same name takes it only when the name still leads to the
// same file (one look at the name, as every open makes) with the access a
// fresh open would get, and only after its sharing request is granted as a
// fresh open's would be; otherwise it is closed and the open starts afresh.
// Creating, renaming or deleting the name, an exclusive open of it and the
// manager's end close it. A process forked from this one never takes the
// descriptors it inherited: they share their locks with the parent's.
//
// A file that cannot be opened for writing opens read-only; a file without
// write permission bits counts as carrying the read-only attribute.
// Failures of create, open, rename, delete, set-size, flush and close raise
// error 600 naming the file and the system's message.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/vodfilemgr.h"

class TOSFileSystem;
class TVODOSFileManager;
struct TOSFileInfo;

// A closed file's descriptor kept by its manager for a reopen.
struct TVODKeptFileHandle {
    std::string Name;
    int Handle = -1;
    bool ReadOnly = false;  // opened without write access
    uint64_t Device = 0;    // the file the descriptor leads to
    uint64_t Inode = 0;
    // The head view of the file's last open, or null; the peeks of its
    // opens so far, before the head was mapped.
    const uint8_t* HeadView = nullptr;
    int32_t HeadReads = 0;
    // The descriptor's open created the file anew (see TVODOSFile).
    bool CreatedHere = false;
    // The process it was kept in (see TVODOSFileManager).
    uint64_t ForkGeneration = 0;
    // What the file's last user left for its next open.
    std::unique_ptr<TVODFileKeepsake> Keepsake;
};

// A file object lives from its first open to its last close (its descriptor
// may outlive it in the manager's cache): a table's files get new ones at
// every open of the table, and freed objects' blocks are kept per thread.
class TVODOSFile : public TVODFile, public TVODKeepsFreedBlocks<TVODOSFile, 32> {
public:
    explicit TVODOSFile(TVODOSFileManager* manager);
    ~TVODOSFile() override;

    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    int64_t GetCreated() override;
    int64_t GetModified() override;
    std::unique_ptr<TVODFileStream> CreateAndOpen() override;
    std::unique_ptr<TVODFileStream> Open(bool readOnly) override;
    // Null for a name that leads to nothing (FileExists False); a folder
    // still fails as Open does.
    std::unique_ptr<TVODFileStream> OpenIfPresent(bool readOnly) override;
    void Close() override;
    void Rename(const std::string& newName) override;
    void Delete() override;
    void Flush() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t ReadAt(void* buffer, int32_t count, int64_t offset) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    bool LockRange(int64_t offset, int64_t length) override;
    bool UnlockRange(int64_t offset, int64_t length) override;
    bool UnlockByteRun(int64_t offset, int64_t count) override;
    // The first peeks of an open read the word from the file; later ones
    // go through a read-only view of the file's first page, shared with
    // every writer and mapped at the first of them. A file opened for one
    // statement never pays for setting up and tearing down a mapping; a
    // file kept in use reads its word without a system call, and one whose
    // descriptor the manager keeps (the view with it) is mapped at its first
    // peek, so the open's header read copies from the view. An empty file is not mapped (a view of
    // a page the file lacks faults; bytes past the end of a page the file reaches read as zero),
    // nor one whose file system has no views, and a word the file does not
    // hold whole is not read: the peek then answers False.
    bool PeekHead(int32_t offset, uint64_t& word) override;
    // Copied from the view of the first page when the file has one (a
    // kept descriptor taken back carries it): the page is the file's own,
    // shared with every writer, so the copy holds what a read would.
    bool ReadHeadInPlace(void* buffer, int32_t count, int64_t knownSize) override;
    // Held while the file is open and with its kept descriptor; a fresh
    // descriptor starts without one.
    void LeaveKeepsake(std::unique_ptr<TVODFileKeepsake> keepsake) override;
    std::unique_ptr<TVODFileKeepsake> TakeKeepsake() override;
    // Set when a kept descriptor is taken back (the name's look, which the
    // open makes anyway, found that descriptor's file and its size) and
    // when a fresh descriptor's look answered for the name's.
    bool TakeLookedSize(int64_t& size) override;

    // The descriptor, -1 while closed.
    int Handle() const { return handle_; }

protected:
    // Opens the descriptor; answers 0 or the errno value.
    int OpenHandle(bool create);
    // Closes the descriptor, if open; answers 0 or the errno value.
    int CloseHandle();

private:
    std::unique_ptr<TVODFileStream> OpenChecked(bool readOnly, bool missingIsNull);
    // Looks at the descriptor just opened in place of its name: False for a
    // folder or a file without write permission, which the look at the
    // name handles, or when the look fails.
    bool TakeOpenedHandleLook();
    // Hands the descriptor of the file's last close to the manager's
    // cache; False when it must be closed instead.
    bool KeepHandle();
    // Takes the kept descriptor of the name, already out of the manager's
    // cache, when the name still leads to that file (info is the name's
    // look of this open); otherwise closes it and answers False: the open
    // must start afresh.
    bool ReuseKeptHandle(const TOSFileInfo& info, TVODKeptFileHandle& kept);
    TVODOSFileManager* OSManager() const;
    TOSFileSystem& FileSystem() const;
    // No other handle can exist: range locks stay in process.
    bool OnlyHandle() const;

    // The peeks of an open answered by reads before its head is mapped:
    // fewer when its descriptor will be kept, and the view with it.
    int32_t HeadReadsBeforeMapping() const;
    // Maps the head view under the section; null when it cannot.
    const uint8_t* MapHead();
    void UnmapHead();
    // The word at offset by a positioned read; False when the file does not
    // hold it.
    bool ReadHeadWord(int32_t offset, uint64_t& word);

    int handle_ = -1;
    int64_t position_ = 0;
    // The head view, set once per open and read without the section.
    std::atomic<const uint8_t*> headView_{nullptr};
    // The file's size when the view was mapped or taken back: the bytes
    // of the view a peek may read.
    std::atomic<int64_t> headViewHolds_{0};
    // Mapping was tried for this open and failed: not tried again.
    bool headUnmappable_ = false;
    // Peeks of this open answered by a read, before the head is mapped.
    std::atomic<int32_t> headReads_{0};
    // The descriptor was opened by creating the file anew (or emptying it),
    // not by opening what was there: such a file, a restore's or a
    // rebuild's work copy most often, is peeked a few times before it is
    // renamed or reopened exclusively, and maps its head only when peeked
    // as often as a file whose descriptor goes with its close.
    std::atomic<bool> createdHere_{false};
    // The file the descriptor leads to, once looked at.
    bool identityKnown_ = false;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    std::unique_ptr<TVODFileKeepsake> keepsake_;
    // The size the reopen's look at the name found; -1 when there is none.
    int64_t lookedSize_ = -1;
};

class TVODOSFileManager : public TVODFileManager {
public:
    // fileSystem is not owned; null means the process's real file system.
    explicit TVODOSFileManager(TVODEnvironment* environment, TOSFileSystem* fileSystem = nullptr);
    ~TVODOSFileManager() override;

    // How many closed files keep their descriptor; 0 (here) closes each
    // descriptor with its file.
    virtual int32_t GetClosedFileCacheSize() const { return 0; }
    // The closed files whose descriptor is kept now.
    int32_t KeptFileCount() const;

    bool IsMemoryBased() const override { return false; }
    std::unique_ptr<TVODFile> CreateFileObject() override;
    // The mask is a path whose file-name part may hold "*"; folders are
    // skipped.
    void ListFiles(const std::string& mask, bool withExtensions, TVODStringsList& list) override;
    void ListAllFiles(const std::string& mask, bool withExtensions, TVODStringsList& list,
                      TVODFolderNames* everyName = nullptr) override;
    // True for a name in the open-file table or any entry on disk (a folder
    // counts).
    bool FileExists(const std::string& name, bool hidden) override;
    // 0 when nothing is found or the entry is a folder.
    int64_t GetFileCreated(const std::string& name, bool hidden) override;
    int64_t GetFileModified(const std::string& name, bool hidden) override;
    int64_t GetFileSize(const std::string& name, bool hidden) override;
    bool DirectoryExists(const std::string& path) override;
    // Creates the folder and any missing parents.
    bool CreateDirectory(const std::string& path) override;
    bool RemoveDirectory(const std::string& path) override;
    // Opens the folder read-only and syncs it (its entries become durable).
    void SyncFolder(const std::string& path) override;
    bool LookAtFolder(const std::string& path, TOSFolderStamp& stamp,
                      const TOSFolderStamp* last) override;

    TOSFileSystem& FileSystem() const { return *fileSystem_; }

private:
    friend class TVODOSFile;
    // Keeps a closed file's descriptor under its name, closing the oldest
    // kept ones beyond the cache size.
    void KeepHandle(const std::string& name, TVODKeptFileHandle&& kept);
    // Takes the kept descriptor of the name out of the cache; False when
    // there is none this process may use.
    bool TakeKeptHandle(const std::string& name, TVODKeptFileHandle& kept);
    // Closes the kept descriptor of the name, if any.
    void DropKeptHandle(const std::string& name);
    void CloseKeptHandle(TVODKeptFileHandle& kept);
    // The names (no path) of the files of folder that match the mask's
    // file-name part; answers 0, or the error of the folder's listing (no
    // names then) or of the first matching entry whose status could not be
    // read (that entry left out). An entry gone between the listing and its
    // status is no error. Given everyName, every entry's name is added to it
    // as the folder is read, and it is marked complete when the reading did
    // not fail.
    int ListMatchingFiles(const std::string& mask, std::string& folder,
                          std::vector<std::string>& names, TVODFolderNames* everyName = nullptr);

    TOSFileSystem* fileSystem_;
    std::vector<TVODKeptFileHandle> kept_;  // the least recently closed first
    // The names of descriptors taken back, whose memory the next kept
    // descriptors' names take.
    std::vector<std::string> spareNames_;
};
