// The calls of a whole-file replacement: hard links, replacing renames,
// folder syncs and file identities; and the shared views of a file's head.

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/osfile.h"
#include "platform/os/ospath.h"

namespace {

// The descriptor lookup and the path lookup both fill their result here, so that the two can be
// compared field by field with ==.
void FillIdentity(const struct stat& st, TOSFileIdentity& identity) {
    identity.Device = static_cast<uint64_t>(st.st_dev);
    identity.Inode = static_cast<uint64_t>(st.st_ino);
    identity.Size = static_cast<int64_t>(st.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005. The cast comes first
    // so that the product is computed in 64 bits.
    identity.ChangeTime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // One write bit of any class is enough to clear this: mode 0444 is read-only, 0464 is not. It
    // does not tell whether this process may write.
    identity.ReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

int TOSFileSystem::Link(const std::string& existingPath, const std::string& newPath) {
    // Both converted paths are temporaries that live to the end of the full expression, so the
    // pointers hold during the call and errno is read before their destructors run.
    return ::link(TOSPathText(existingPath).c_str(), TOSPathText(newPath).c_str()) == 0 ? 0 : errno;
}

int TOSFileSystem::Replace(const std::string& oldPath, const std::string& newPath) {
    // When both names already lead to the same inode, POSIX rename does nothing and reports
    // success, so the old name is still there afterwards.
    return ::rename(TOSPathText(oldPath).c_str(), TOSPathText(newPath).c_str()) == 0 ? 0 : errno;
}

int TOSFileSystem::SyncDirectory(const std::string& path) {
    int fd;
    do {
        // An empty path means the current folder, since open would refuse "" with ENOENT.
        // O_DIRECTORY makes a path to anything else fail with ENOTDIR.
        fd = ::open(TOSPathText(path.empty() ? std::string(".") : path).c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    // The outcome is kept before close runs, because close may overwrite errno.
    int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

int TOSFileSystem::HandleIdentity(int fd, TOSFileIdentity& identity) {
    struct stat st {};
    // On failure the caller's identity keeps its former contents.
    if (::fstat(fd, &st) != 0)
        return errno;
    FillIdentity(st, identity);
    return 0;
}

int TOSFileSystem::PathIdentity(const std::string& path, TOSFileIdentity& identity) {
    struct stat st {};
    // stat follows symbolic links, so the identity is the target's, as for a descriptor opened
    // through the link.
    if (::stat(TOSPathText(path).c_str(), &st) != 0)
        return errno;
    FillIdentity(st, identity);
    return 0;
}

int TOSFileSystem::FolderStamp(const std::string& path, TOSFolderStamp& stamp) {
    return ENOSYS;
}

int64_t TOSFileSystem::StampClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The same unit and epoch as ChangeTime. This clock can be set back, so a later reading may be
    // smaller.
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int TOSFileSystem::MapView(int fd, int64_t length, const void*& view) {
    return ENOSYS;
}

int TRecordingFileSystem::MapView(int fd, int64_t length, const void*& view) {
    // An injected error returns before the inner call, so view stays untouched and there is
    // nothing to unmap.
    if (int injected = Note("map " + std::to_string(length)))
        return injected;
    return inner_.MapView(fd, length, view);
}

void TRecordingFileSystem::UnmapView(const void* view, int64_t length) {
    // Neither recorded nor open to injected failure. The view is the inner system's own pointer,
    // which MapView passed on unchanged.
    inner_.UnmapView(view, length);
}

int TRecordingFileSystem::Link(const std::string& existingPath, const std::string& newPath) {
    if (int injected = Note("link " + existingPath + " " + newPath))
        return injected;
    return inner_.Link(existingPath, newPath);
}

int TRecordingFileSystem::Replace(const std::string& oldPath, const std::string& newPath) {
    if (int injected = Note("replace " + oldPath + " " + newPath))
        return injected;
    return inner_.Replace(oldPath, newPath);
}

int TRecordingFileSystem::SyncDirectory(const std::string& path) {
    if (int injected = Note("syncdir " + path))
        return injected;
    return inner_.SyncDirectory(path);
}

int TRecordingFileSystem::HandleIdentity(int fd, TOSFileIdentity& identity) {
    if (int injected = Note("handleid"))
        return injected;
    return inner_.HandleIdentity(fd, identity);
}

int TRecordingFileSystem::FolderStamp(const std::string& path, TOSFolderStamp& stamp) {
    if (int injected = Note("folderstamp " + path))
        return injected;
    return inner_.FolderStamp(path, stamp);
}

int64_t TRecordingFileSystem::StampClock() {
    // Leaves no record, so clock readings do not show up in the counts.
    return inner_.StampClock();
}

int TRecordingFileSystem::PathIdentity(const std::string& path, TOSFileIdentity& identity) {
    if (int injected = Note("pathid " + path))
        return injected;
    return inner_.PathIdentity(path, identity);
}
