#pragma once
// TVODLocalStoreManager gives one session access to one local store: a
// folder named in the configuration. It lists the folder's files with what
// the headers of backup and update files say, streams a file in or out in
// chunks, copies, renames and deletes files, and deletes the store's
// contents. Sessions share a store through locks on the store object in the
// configuration lock file: shared to read and copy, exclusive to alter,
// rename or delete the store.
//
// Every file is written under "<name>.Tmp", synced, and renamed over the
// target only when complete (the folder synced after), so a reader, a kill
// or a failure sees the old file or the new one, never a part.
//
// Names given to these operations are file names inside the store folder;
// CheckFileName refuses anything else (1306) before a file is touched.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/vodstoremgr.h"

class TOSFileSystem;
class TVODFileManager;
class TVODFileStream;
class TVODLocalSessionManager;
class TVODStore;

// The stream of a store file read in chunks, with every length checked
// against what is left: the reader of backup and update headers.
class TVODCheckedReader {
public:
    // fail runs (and must raise) when a read would pass the end.
    TVODCheckedReader(const uint8_t* data, int64_t size, void (*fail)(const std::string&),
                      std::string failText)
        : data_(data), size_(size), fail_(fail), failText_(std::move(failText)) {}

    int64_t Remaining() const { return size_ - position_; }
    int64_t Position() const { return position_; }
    void Skip(int64_t count);
    uint8_t ReadByte();
    int32_t ReadInteger();
    uint32_t ReadLongWord();
    int64_t ReadInt64();
    // A 4-byte length and that many characters.
    std::string ReadString();
    void ReadBytes(void* target, int64_t count);
    [[noreturn]] void Fail() const;

private:
    void Need(int64_t count) const;

    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
    void (*fail_)(const std::string&);
    std::string failText_;
};

class TVODLocalStoreManager : public TVODStoreManager {
public:
    static constexpr int32_t kChunkSize = 65536;

    // fileManager (not owned) is the operating-system file manager of the
    // store's folder.
    TVODLocalStoreManager(TVODStore* store, TVODLocalSessionManager* session,
                          TVODFileManager* fileManager);
    // Closes with force; failures are swallowed, since a destructor cannot
    // report them.
    ~TVODLocalStoreManager() override;

    TVODStore& Store() const { return *store_; }
    // The folder, with a trailing delimiter; a relative path is taken under
    // the session's configuration path.
    std::string GetStorePath() const;
    // The path of a file of the store.
    std::string FilePath(const std::string& fileName) const { return GetStorePath() + fileName; }

    // Takes the store lock of lockType (1 shared, 2 exclusive, 0 none); the
    // first open makes the folder when it is missing. Opens nest.
    void Open(int32_t lockType);
    void Open() override { Open(1); }
    // Closes one open (all of them with force): the transfer in progress is
    // abandoned and the locks are released.
    void CloseStore(bool force);
    void Close() override { CloseStore(false); }

    // "*.*" lists every file.
    void ListFiles(const std::string& mask) override;
    int64_t BeginReadFile(const std::string& name) override;
    int32_t ReadFile(TVODMemoryStream& stream, int32_t count) override;
    void CancelReadFile() override;
    void EndReadFile() override;
    // Writes to "<name>.Tmp"; EndWriteFile syncs it and renames it over
    // the file, CancelWriteFile deletes it.
    void BeginWriteFile(const std::string& name) override;
    int32_t WriteFile(TVODMemoryStream& stream, int32_t count) override;
    void CancelWriteFile() override;
    void EndWriteFile() override;
    // Copies through a temporary file renamed over the target when whole; a
    // copy stopped from the progress event, or failed, leaves the target as
    // it was. Copying a file onto itself is refused.
    void CopyFile(const std::string& name, const std::string& newName) override;
    // Refuses an existing target.
    void RenameFile(const std::string& name, const std::string& newName) override;
    // A missing file is not an error.
    void DeleteFile(const std::string& name) override;

    // Raises 1306 "(Invalid file name X)" for a name that is empty, "." or
    // "..", or holds "/", "\" or ":".
    void CheckFileName(const std::string& name) const;
    [[noreturn]] void RaiseNotOpen(const std::string& operation) const;
    [[noreturn]] void RaisePathNotFound(const std::string& path) const;
    void CheckStorePath();
    void AbortTransfer();
    // Deletes the regular files of the folder (no link is followed) and the
    // folder, unless keepFiles; a folder that holds the configuration or a
    // database catalog is refused (1306). Under the exclusive store lock.
    void DeleteStore(bool keepFiles);
    void RenameStore(const std::string& name);
    // The stream of the file being read or written (null when none), for
    // writers that go back to rewrite a header.
    TVODFileStream* Stream() const;
    bool IsReading() const { return reading_; }
    bool IsWriting() const { return writing_; }

    // The header of a backup or update file read into an entry; false for a
    // file that is neither (or whose header does not hold).
    bool ClassifyFile(TVODStoreFile& entry, TVODFileStream& stream);

private:
    TOSFileSystem* FileSystem() const;
    void Lock(int32_t lockType);
    void Unlock(int32_t lockType);
    // Replaces target by source in one step and makes it durable.
    void ReplaceFile(const std::string& source, const std::string& target);
    void RemoveIfExists(const std::string& path);

    TVODStore* store_;
    TVODLocalSessionManager* session_;
    TVODFileManager* fileManager_;
    int32_t openCount_ = 0;
    bool closing_ = false;
    bool reading_ = false;
    bool writing_ = false;
    // The lock kind each open took, released in reverse order.
    std::vector<int32_t> locks_;
    std::unique_ptr<TVODFileStream> stream_;
    std::string writeName_;
};

// The temporary name a store file is written under until it is whole.
std::string StoreTemporaryName(const std::string& fileName);
