#pragma once
// Spill files: the files of a session's temporary and result tables. A file
// made anew lives in memory while the bytes every such file of the manager
// holds stay within the manager's budget; the write or resize that would
// go beyond it first moves the file's bytes to an operating-system file of
// the same name, and from then on the file is that disk file. So a small
// result never touches the disk, and a large one costs the disk only for
// what exceeds the budget of the session.
//
// The files belong to one session: byte-range locks stay inside the process,
// and a closed file stays in the manager's table with its contents (a
// temporary file goes at its last close, as on every manager). A name not
// in the table is looked for on disk, like an operating-system file.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodosfilemgr.h"

class TVODSpillFileManager;

class TVODSpillFile : public TVODOSFile {
public:
    explicit TVODSpillFile(TVODSpillFileManager* manager);
    ~TVODSpillFile() override;

    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    int64_t GetCreated() override;
    int64_t GetModified() override;
    std::unique_ptr<TVODFileStream> CreateAndOpen() override;
    std::unique_ptr<TVODFileStream> Open(bool readOnly) override;
    void Close() override;
    void Rename(const std::string& newName) override;
    void Delete() override;
    void Flush() override;
    int32_t Read(void* buffer, int32_t count) override;
    // Through Seek and Read while the bytes lie in memory.
    int32_t ReadAt(void* buffer, int32_t count, int64_t offset) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    bool PeekHead(int32_t offset, uint64_t& word) override;
    bool ReadHeadInPlace(void* buffer, int32_t count, int64_t knownSize) override;

    // True while the contents are held in memory.
    bool InMemory() const { return memory_ != nullptr; }
    // The memory the file holds against its manager's budget: the capacity
    // of its contents, which an emptied file keeps for its next writes.
    int64_t MemoryCharged() const { return charged_; }

private:
    TVODSpillFileManager& SpillManager() const;
    // Makes room for the file to reach end bytes: True when memory may
    // hold them (the budget is then charged when they are written), else
    // the file moves to disk; False when that move failed (LastError set).
    bool Reserve(int64_t end);
    // Moves the contents to the disk file; False (LastError set, the file
    // still in memory and no disk file left) when it could not.
    bool Spill();
    // Charges or refunds the manager for the memory file's capacity.
    void Account();
    void ReleaseMemory();

    // The contents while they are in memory. It carries no name: what it
    // would refuse is refused first under this file's name.
    std::unique_ptr<TVODMemoryFile> memory_;
    // The manager's count of bytes held in memory, shared so that a file
    // freed by the manager's own destructor can still refund it.
    std::shared_ptr<std::atomic<int64_t>> held_;
    int64_t charged_ = 0;  // capacity of memory_ charged to the manager
    bool onDisk_ = false;  // a disk file of the name was opened or written
};

class TVODSpillFileManager : public TVODOSFileManager {
public:
    // The file system, maxFileSize and lockBase are those of the
    // operating-system manager the session's tables would use otherwise.
    TVODSpillFileManager(TVODEnvironment* environment, TOSFileSystem* fileSystem, int64_t budget,
                         int64_t maxFileSize, int64_t lockBase);

    bool IsExclusiveAccess() const override { return true; }
    int64_t GetMaxFileSize() const override { return maxFileSize_; }
    int64_t GetLockBaseOffset() const override { return lockBase_; }
    std::unique_ptr<TVODFile> CreateFileObject() override;

    // The bytes the manager's files, and the memory charged beside them,
    // may hold together.
    int64_t Budget() const { return budget_.load(std::memory_order_relaxed); }
    void SetBudget(int64_t value) { budget_.store(value, std::memory_order_relaxed); }
    // While set, a file that grows goes to disk whatever the budget leaves:
    // files known to outgrow it are not filled in memory only to be copied
    // out, while memory charged beside them may still take the budget.
    bool GrowsOnDisk() const { return growsOnDisk_.load(std::memory_order_relaxed); }
    void SetGrowsOnDisk(bool value) { growsOnDisk_.store(value, std::memory_order_relaxed); }
    // The bytes they hold now.
    int64_t MemoryHeld() const { return held_->load(std::memory_order_relaxed); }
    // The count behind MemoryHeld, shared with memory held outside the
    // files that counts against the same budget (a result's kept BLOBs).
    std::shared_ptr<std::atomic<int64_t>> HeldCounter() const { return held_; }

private:
    friend class TVODSpillFile;
    std::atomic<int64_t> budget_;
    std::atomic<bool> growsOnDisk_{false};
    std::shared_ptr<std::atomic<int64_t>> held_ = std::make_shared<std::atomic<int64_t>>(0);
    int64_t maxFileSize_;
    int64_t lockBase_;
};
