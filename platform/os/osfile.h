#pragma once
// The operating system's files, behind one narrow interface so that the
// engine's file managers can run against the real POSIX calls or against a
// recording, fault-injecting wrapper in tests.
//
// Every call answers 0 (or a count, a descriptor) on success and an errno
// value through its error result on failure; none raises. Paths are
// Windows-1252 text and are handed to the kernel as UTF-8.
//
// Semantics the engine relies on:
// - Descriptors are opened with O_CLOEXEC.
// - Byte-range locks are open-file-description locks (F_OFD_SETLK): they
//   belong to one Open, so two descriptors of one process exclude each
//   other, closing an unrelated descriptor of the same file releases
//   nothing, and they never wait. A length of 0 or less is refused (EINVAL)
//   because the kernel would read it as "to the end of the file and beyond".
// - Sharing: an open asks for shared or exclusive use of the file (flock on
//   the descriptor); a conflicting request fails with EACCES. A create
//   empties an existing file only after its sharing request was granted.
// - Rename never replaces an existing target (renameat2 RENAME_NOREPLACE).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/folderstamp.h"

// What one directory entry or path is.
struct TOSFileInfo {
    bool IsDirectory = false;
    // No write permission bit is set: the stand-in for a read-only attribute.
    bool ReadOnly = false;
    int64_t Size = 0;
    // Which file it is: equal to TOSFileIdentity's Device and Inode.
    uint64_t Device = 0;
    uint64_t Inode = 0;
    // Local times; Created is the birth time where the file system keeps
    // one, else the last status change.
    TSystemTime Created;
    TSystemTime Modified;
};

struct TOSOpenRequest {
    bool Create = false;     // make the file (emptying an existing one)
    bool ReadOnly = false;   // read access only
    bool Exclusive = false;  // no other open may share the file
};

// Which file a descriptor or a name leads to, and its state then: two are
// the same file when device and inode are equal, and the file was not
// written or truncated between the two looks when the size and the status
// change time are equal too.
struct TOSFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ChangeTime = 0;  // nanoseconds; every write moves it
    // No write permission bit is set, as TOSFileInfo's ReadOnly; a change
    // of the permissions moves the change time too.
    bool ReadOnly = false;
    bool SameFile(const TOSFileIdentity& other) const {
        return Device == other.Device && Inode == other.Inode;
    }
    bool operator==(const TOSFileIdentity&) const = default;
};

class TOSFileSystem {
public:
    virtual ~TOSFileSystem() = default;

    // A descriptor, or -1 with error set.
    virtual int Open(const std::string& path, const TOSOpenRequest& request, int& error) = 0;
    // Closes the descriptor; answers 0 or the error.
    virtual int Close(int fd) = 0;
    // Bytes transferred (possibly fewer than count at the end of the file),
    // or -1 with error set.
    virtual int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset, int& error) = 0;
    virtual int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset,
                            int& error) = 0;
    // The size, or -1 with error set.
    virtual int64_t Size(int fd, int& error) = 0;
    virtual int Truncate(int fd, int64_t size) = 0;
    virtual int Sync(int fd) = 0;
    // Non-blocking; EAGAIN (or EACCES) when another holder has a byte of it.
    virtual int LockRange(int fd, int64_t offset, int64_t length) = 0;
    virtual int UnlockRange(int fd, int64_t offset, int64_t length) = 0;
    virtual int HandleInfo(int fd, TOSFileInfo& info) = 0;

    virtual int PathInfo(const std::string& path, TOSFileInfo& info) = 0;
    virtual int Rename(const std::string& oldPath, const std::string& newPath) = 0;
    virtual int Remove(const std::string& path) = 0;
    virtual int MakeDirectory(const std::string& path) = 0;
    virtual int RemoveDirectory(const std::string& path) = 0;
    // The names (no path) of the entries of a folder, "." and ".." left out.
    virtual int ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;
    // Only the names that keep accepts, each shown to it as the system's
    // code holds names (Windows-1252). The default lists the folder and
    // filters; a file system that can ask first spares the names it drops
    // their copies (a look for a few journals among a folder's tables).
    using TNameFilter = std::function<bool(std::string_view)>;
    virtual int ListDirectoryMatching(const std::string& path, const TNameFilter& keep,
                                      std::vector<std::string>& names);

    // What a whole-file replacement needs. Each defaults to the operating
    // system's own call, so every file system has them.
    // A second name for an existing file; fails with EEXIST when newPath
    // exists.
    virtual int Link(const std::string& existingPath, const std::string& newPath);
    // Renames, replacing an existing target in one step (the old target or
    // the new file, never neither, is found under newPath at every moment).
    virtual int Replace(const std::string& oldPath, const std::string& newPath);
    // Makes the folder's entries (creations, renames) durable.
    virtual int SyncDirectory(const std::string& path);
    virtual int HandleIdentity(int fd, TOSFileIdentity& identity);
    virtual int PathIdentity(const std::string& path, TOSFileIdentity& identity);
    // The folder's stamp (folderstamp.h), StampClock read first; ENOSYS
    // where the file system cannot tell (the default), so that callers look
    // at every name themselves.
    virtual int FolderStamp(const std::string& path, TOSFolderStamp& stamp);
    // The wall clock folder stamps are read against, in nanoseconds since
    // the epoch.
    virtual int64_t StampClock();
    // Gives up the descriptor's sharing request, so that it stands in no
    // other open's way, or makes the request again (shared or exclusive) as
    // Open does: EACCES when another open's request conflicts.
    virtual int Unshare(int fd);
    virtual int Share(int fd, bool exclusive);

    // A read-only view of the file's first length bytes, shared with every
    // writer: a write through any descriptor, in any process, shows in it
    // at once, and reading it costs no system call. The view outlives the
    // descriptor until UnmapView. The file must keep at least one byte
    // while it is mapped (a view of bytes the file no longer has faults).
    // Answers 0 with view set, or the error; ENOSYS where the file system
    // has no such views (the default).
    virtual int MapView(int fd, int64_t length, const void*& view);
    virtual void UnmapView(const void* view, int64_t length) {}
};

// The process's real file system.
TOSFileSystem& PosixFileSystem();

// A file system that passes every call to another one, records it, and can
// be told to fail calls. Each record is one line: the operation's name and
// its arguments, as "open <path>", "close", "read <offset> <count>",
// "write <offset> <count>", "size", "truncate <size>", "sync",
// "lock <offset> <length>", "unlock <offset> <length>", "info",
// "pathinfo <path>", "rename <old> <new>", "remove <path>",
// "mkdir <path>", "rmdir <path>", "list <path>", "link <existing> <new>",
// "replace <old> <new>", "syncdir <path>", "handleid", "pathid <path>",
// "folderstamp <path>", "map <length>", "unshare", "share".
class TRecordingFileSystem : public TOSFileSystem {
public:
    explicit TRecordingFileSystem(TOSFileSystem& inner) : inner_(inner) {}

    // Decides, before a call reaches the inner file system, whether it fails:
    // given the record of the call, answers an errno value to fail with, or 0
    // to let the call through.
    std::function<int(const std::string& record)> FailWhen;

    std::vector<std::string> Records() const;
    void ClearRecords();
    // How many records start with the text.
    int32_t CountRecords(const std::string& prefix) const;

    int Open(const std::string& path, const TOSOpenRequest& request, int& error) override;
    int Close(int fd) override;
    int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset, int& error) override;
    int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset, int& error) override;
    int64_t Size(int fd, int& error) override;
    int Truncate(int fd, int64_t size) override;
    int Sync(int fd) override;
    int LockRange(int fd, int64_t offset, int64_t length) override;
    int UnlockRange(int fd, int64_t offset, int64_t length) override;
    int HandleInfo(int fd, TOSFileInfo& info) override;
    int PathInfo(const std::string& path, TOSFileInfo& info) override;
    int Rename(const std::string& oldPath, const std::string& newPath) override;
    int Remove(const std::string& path) override;
    int MakeDirectory(const std::string& path) override;
    int RemoveDirectory(const std::string& path) override;
    int ListDirectory(const std::string& path, std::vector<std::string>& names) override;
    int Link(const std::string& existingPath, const std::string& newPath) override;
    int Replace(const std::string& oldPath, const std::string& newPath) override;
    int SyncDirectory(const std::string& path) override;
    int HandleIdentity(int fd, TOSFileIdentity& identity) override;
    int PathIdentity(const std::string& path, TOSFileIdentity& identity) override;
    int FolderStamp(const std::string& path, TOSFolderStamp& stamp) override;
    int64_t StampClock() override;
    int Unshare(int fd) override;
    int Share(int fd, bool exclusive) override;
    int MapView(int fd, int64_t length, const void*& view) override;
    void UnmapView(const void* view, int64_t length) override;

private:
    // Records the call and answers the injected failure, 0 for none.
    int Note(const std::string& record);

    TOSFileSystem& inner_;
    mutable std::mutex mutex_;
    std::vector<std::string> records_;
};
