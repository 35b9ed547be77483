#include "platform/os/osfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/os/ospath.h"
#include "platform/rtl/win1252.h"

namespace {

// The local time of one second, kept with the time-zone state it was
// converted under.
struct TLocalTimeMemo {
    bool Valid = false;
    int64_t Seconds = 0;
    long Zone = 0;
    int Daylight = 0;
    const char* ZoneName = nullptr;
    tm Parts{};
};

// Converting to local time takes the time-zone lock and searches the zone's
// transitions, and each look at a file converts two times. The engine looks
// at the same few files over and over, so the last conversions are kept,
// each for its exact second, any second in any place (times of two files
// whose seconds differ by a multiple of the count would otherwise take
// turns at one place), the oldest replaced first; a changed time zone
// (tzset) starts afresh.
const tm& LocalPartsOf(int64_t seconds) {
    thread_local std::array<TLocalTimeMemo, 8> memos;
    thread_local size_t oldestMemo = 0;
    for (const TLocalTimeMemo& memo : memos)
        if (memo.Valid && memo.Seconds == seconds && memo.Zone == timezone &&
            memo.Daylight == daylight && memo.ZoneName == tzname[0])
            return memo.Parts;
    TLocalTimeMemo& memo = memos[oldestMemo];
    oldestMemo = (oldestMemo + 1) % memos.size();
    time_t t = static_cast<time_t>(seconds);
    memo.Parts = tm{};
    localtime_r(&t, &memo.Parts);
    memo.Seconds = seconds;
    memo.Zone = timezone;
    memo.Daylight = daylight;
    memo.ZoneName = tzname[0];
    memo.Valid = true;
    return memo.Parts;
}

TSystemTime LocalTimeOf(int64_t seconds, int64_t nanoseconds) {
    const tm& parts = LocalPartsOf(seconds);
    TSystemTime result;
    result.Year = parts.tm_year + 1900;
    result.Month = parts.tm_mon + 1;
    result.Day = parts.tm_mday;
    result.Hour = parts.tm_hour;
    result.Minute = parts.tm_min;
    result.Second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    result.Millisecond = static_cast<int32_t>(nanoseconds / 1000000);
    return result;
}

void FillInfo(const struct statx& st, TOSFileInfo& info) {
    info.IsDirectory = S_ISDIR(st.stx_mode);
    info.ReadOnly = (st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    info.Size = static_cast<int64_t>(st.stx_size);
    info.Device = static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
    info.Inode = static_cast<uint64_t>(st.stx_ino);
    const struct statx_timestamp& born = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    info.Created = LocalTimeOf(born.tv_sec, born.tv_nsec);
    info.Modified = LocalTimeOf(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
}

int StatxOf(int dirfd, const char* path, int flags, TOSFileInfo& info) {
    struct statx st {};
    if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return errno;
    FillInfo(st, info);
    return 0;
}

// One range lock request through the descriptor's open file description.
// A descriptor without write access can hold only a read lock, which still
// excludes every writer's lock of the same bytes.
int SetRangeLock(int fd, int64_t offset, int64_t length, bool lock) {
    if (length <= 0 || offset < 0)
        return EINVAL;
    struct flock fl {};
    fl.l_type = lock ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return 0;
    // A write lock on a descriptor without write access fails with EBADF:
    // that descriptor takes the read lock instead. Asking for the access
    // mode first would cost a system call on every lock.
    if (!lock || errno != EBADF)
        return errno;
    fl.l_type = F_RDLCK;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0)
        return errno;
    return 0;
}

// The sharing request of an open: shared or exclusive, never waiting; a
// conflict answers EACCES.
int RequestSharing(int fd, bool exclusive) {
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        return 0;
    return errno == EWOULDBLOCK ? EACCES : errno;
}

class TPosixFileSystem : public TOSFileSystem {
public:
    int Open(const std::string& path, const TOSOpenRequest& request, int& error) override {
        const TOSPathText osPath(path);
        const int flags = O_CLOEXEC | (request.ReadOnly ? O_RDONLY : O_RDWR);
        auto open = [&osPath](int with) {
            int fd;
            do {
                fd = ::open(osPath.c_str(), with, 0666);
            } while (fd < 0 && errno == EINTR);
            return fd;
        };
        // A file made by this open is empty already: only one that was there
        // is emptied. Emptying a new file costs more than the call: the
        // file system then writes its data out at the close, even for a
        // file (such as a rollback journal) removed right after.
        bool made = false;
        int fd = -1;
        if (request.Create) {
            fd = open(flags | O_CREAT | O_EXCL);
            made = fd >= 0;
        }
        if (fd < 0 && (!request.Create || errno == EEXIST))
            fd = open(flags | (request.Create ? O_CREAT : 0));
        if (fd < 0) {
            error = errno;
            return -1;
        }
        if (int refused = RequestSharing(fd, request.Exclusive)) {
            error = refused;
            ::close(fd);
            return -1;
        }
        // Emptying waits for the sharing check, so a refused create never
        // destroys the contents another holder is using.
        if (request.Create && !made && ::ftruncate(fd, 0) != 0) {
            error = errno;
            ::close(fd);
            return -1;
        }
        return fd;
    }

    int Close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }

    int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset, int& error) override {
        if (count < 0 || offset < 0) {
            error = EINVAL;
            return -1;
        }
        int64_t done = 0;
        auto* bytes = static_cast<char*>(buffer);
        while (done < count) {
            ssize_t got = ::pread(fd, bytes + done, static_cast<size_t>(count - done),
                                  static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return -1;
            }
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

    int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset,
                    int& error) override {
        if (count < 0 || offset < 0) {
            error = EINVAL;
            return -1;
        }
        int64_t done = 0;
        auto* bytes = static_cast<const char*>(buffer);
        while (done < count) {
            ssize_t put = ::pwrite(fd, bytes + done, static_cast<size_t>(count - done),
                                   static_cast<off_t>(offset + done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return -1;
            }
            done += put;
        }
        return done;
    }

    int64_t Size(int fd, int& error) override {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = errno;
            return -1;
        }
        return static_cast<int64_t>(st.st_size);
    }

    int Truncate(int fd, int64_t size) override {
        if (size < 0)
            return EINVAL;
        return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
    }

    int Sync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }

    int LockRange(int fd, int64_t offset, int64_t length) override {
        return SetRangeLock(fd, offset, length, true);
    }

    int UnlockRange(int fd, int64_t offset, int64_t length) override {
        return SetRangeLock(fd, offset, length, false);
    }

    int HandleInfo(int fd, TOSFileInfo& info) override {
        return StatxOf(fd, "", AT_EMPTY_PATH, info);
    }

    int PathInfo(const std::string& path, TOSFileInfo& info) override {
        return StatxOf(AT_FDCWD, TOSPathText(path).c_str(), 0, info);
    }

    int FolderStamp(const std::string& path, TOSFolderStamp& stamp) override {
        // The clock first: a change after the look gets a time no earlier
        // than this reading's tick.
        const int64_t now = StampClock();
        struct statx st {};
        if (statx(AT_FDCWD, TOSPathText(path.empty() ? std::string(".") : path).c_str(), 0,
                  STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME, &st) != 0)
            return errno;
        if (!S_ISDIR(st.stx_mode))
            return ENOTDIR;
        // A file system that leaves a time out cannot stamp the folder.
        if ((st.stx_mask & (STATX_INO | STATX_MTIME | STATX_CTIME)) !=
            (STATX_INO | STATX_MTIME | STATX_CTIME))
            return ENOSYS;
        auto nanoseconds = [](const statx_timestamp& t) {
            return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        };
        stamp.Device = static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
        stamp.Inode = static_cast<uint64_t>(st.stx_ino);
        stamp.ModifyTime = nanoseconds(st.stx_mtime);
        stamp.ChangeTime = nanoseconds(st.stx_ctime);
        stamp.LookedAt = now;
        return 0;
    }

    int Rename(const std::string& oldPath, const std::string& newPath) override {
        const TOSPathText from(oldPath);
        const TOSPathText to(newPath);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // File systems without the no-replace flag: a hard link fails on an
        // existing target just the same.
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno;
        if (::unlink(from.c_str()) != 0) {
            int error = errno;
            ::unlink(to.c_str());
            return error;
        }
        return 0;
    }

    int Remove(const std::string& path) override {
        return ::unlink(TOSPathText(path).c_str()) == 0 ? 0 : errno;
    }

    int MakeDirectory(const std::string& path) override {
        return ::mkdir(TOSPathText(path).c_str(), 0777) == 0 ? 0 : errno;
    }

    int RemoveDirectory(const std::string& path) override {
        return ::rmdir(TOSPathText(path).c_str()) == 0 ? 0 : errno;
    }

    int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
        return ReadEntries(path, nullptr, names);
    }

    int ListDirectoryMatching(const std::string& path, const TNameFilter& keep,
                              std::vector<std::string>& names) override {
        return ReadEntries(path, &keep, names);
    }

    // The entries are read straight from the descriptor: a directory stream
    // would first ask the file's status, one more system call on every
    // listing. An ASCII name reads the same in both encodings, so the
    // filter sees it in place and only a kept one is copied.
    int ReadEntries(const std::string& path, const TNameFilter* keep,
                    std::vector<std::string>& names) {
        const std::string listed = path.empty() ? std::string(".") : path;
        const TOSPathText osPath(listed);
        int fd;
        do {
            fd = ::open(osPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errno;
        alignas(dirent64) char buffer[32768];
        int error = 0;
        for (;;) {
            const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                error = got < 0 ? errno : 0;
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                if (keep && TOSPathText::IsAscii(name)) {
                    if ((*keep)(name))
                        names.emplace_back(name);
                    continue;
                }
                std::string text = win1252::FromUtf8(name);
                if (!keep || (*keep)(text))
                    names.push_back(std::move(text));
            }
        }
        ::close(fd);
        return error;
    }

    int MapView(int fd, int64_t length, const void*& view) override {
        // Populated by the call: mapping the cached pages here costs less
        // than the fault of each page's first read.
        void* mapped = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ,
                              MAP_SHARED | MAP_POPULATE, fd, 0);
        if (mapped == MAP_FAILED)
            return errno;
        view = mapped;
        return 0;
    }

    void UnmapView(const void* view, int64_t length) override {
        ::munmap(const_cast<void*>(view), static_cast<size_t>(length));
    }
};

std::string Number(int64_t value) {
    return std::to_string(value);
}

}  // namespace

int TOSFileSystem::ListDirectoryMatching(const std::string& path, const TNameFilter& keep,
                                         std::vector<std::string>& names) {
    std::vector<std::string> all;
    const int error = ListDirectory(path, all);
    for (std::string& name : all)
        if (keep(name))
            names.push_back(std::move(name));
    return error;
}

int TOSFileSystem::Unshare(int fd) {
    return flock(fd, LOCK_UN) == 0 ? 0 : errno;
}

int TOSFileSystem::Share(int fd, bool exclusive) {
    return RequestSharing(fd, exclusive);
}

TOSFileSystem& PosixFileSystem() {
    static TPosixFileSystem fileSystem;
    return fileSystem;
}

int TRecordingFileSystem::Note(const std::string& record) {
    std::function<int(const std::string&)> fail;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        records_.push_back(record);
        fail = FailWhen;
    }
    return fail ? fail(record) : 0;
}

std::vector<std::string> TRecordingFileSystem::Records() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return records_;
}

void TRecordingFileSystem::ClearRecords() {
    std::lock_guard<std::mutex> guard(mutex_);
    records_.clear();
}

int32_t TRecordingFileSystem::CountRecords(const std::string& prefix) const {
    std::lock_guard<std::mutex> guard(mutex_);
    int32_t count = 0;
    for (const std::string& record : records_)
        if (record.compare(0, prefix.size(), prefix) == 0)
            ++count;
    return count;
}

int TRecordingFileSystem::Open(const std::string& path, const TOSOpenRequest& request, int& error) {
    if (int injected = Note("open " + path)) {
        error = injected;
        return -1;
    }
    return inner_.Open(path, request, error);
}

int TRecordingFileSystem::Close(int fd) {
    if (int injected = Note("close")) {
        // The descriptor is released all the same, as the kernel does.
        inner_.Close(fd);
        return injected;
    }
    return inner_.Close(fd);
}

int64_t TRecordingFileSystem::ReadAt(int fd, void* buffer, int64_t count, int64_t offset,
                                     int& error) {
    if (int injected = Note("read " + Number(offset) + " " + Number(count))) {
        error = injected;
        return -1;
    }
    return inner_.ReadAt(fd, buffer, count, offset, error);
}

int64_t TRecordingFileSystem::WriteAt(int fd, const void* buffer, int64_t count, int64_t offset,
                                      int& error) {
    if (int injected = Note("write " + Number(offset) + " " + Number(count))) {
        error = injected;
        return -1;
    }
    return inner_.WriteAt(fd, buffer, count, offset, error);
}

int64_t TRecordingFileSystem::Size(int fd, int& error) {
    if (int injected = Note("size")) {
        error = injected;
        return -1;
    }
    return inner_.Size(fd, error);
}

int TRecordingFileSystem::Truncate(int fd, int64_t size) {
    if (int injected = Note("truncate " + Number(size)))
        return injected;
    return inner_.Truncate(fd, size);
}

int TRecordingFileSystem::Sync(int fd) {
    if (int injected = Note("sync"))
        return injected;
    return inner_.Sync(fd);
}

int TRecordingFileSystem::LockRange(int fd, int64_t offset, int64_t length) {
    if (int injected = Note("lock " + Number(offset) + " " + Number(length)))
        return injected;
    return inner_.LockRange(fd, offset, length);
}

int TRecordingFileSystem::UnlockRange(int fd, int64_t offset, int64_t length) {
    if (int injected = Note("unlock " + Number(offset) + " " + Number(length)))
        return injected;
    return inner_.UnlockRange(fd, offset, length);
}

int TRecordingFileSystem::HandleInfo(int fd, TOSFileInfo& info) {
    if (int injected = Note("info"))
        return injected;
    return inner_.HandleInfo(fd, info);
}

int TRecordingFileSystem::PathInfo(const std::string& path, TOSFileInfo& info) {
    if (int injected = Note("pathinfo " + path))
        return injected;
    return inner_.PathInfo(path, info);
}

int TRecordingFileSystem::Rename(const std::string& oldPath, const std::string& newPath) {
    if (int injected = Note("rename " + oldPath + " " + newPath))
        return injected;
    return inner_.Rename(oldPath, newPath);
}

int TRecordingFileSystem::Remove(const std::string& path) {
    if (int injected = Note("remove " + path))
        return injected;
    return inner_.Remove(path);
}

int TRecordingFileSystem::MakeDirectory(const std::string& path) {
    if (int injected = Note("mkdir " + path))
        return injected;
    return inner_.MakeDirectory(path);
}

int TRecordingFileSystem::RemoveDirectory(const std::string& path) {
    if (int injected = Note("rmdir " + path))
        return injected;
    return inner_.RemoveDirectory(path);
}

int TRecordingFileSystem::ListDirectory(const std::string& path, std::vector<std::string>& names) {
    if (int injected = Note("list " + path))
        return injected;
    return inner_.ListDirectory(path, names);
}

int TRecordingFileSystem::Unshare(int fd) {
    if (int injected = Note("unshare"))
        return injected;
    return inner_.Unshare(fd);
}

int TRecordingFileSystem::Share(int fd, bool exclusive) {
    if (int injected = Note("share"))
        return injected;
    return inner_.Share(fd, exclusive);
}
