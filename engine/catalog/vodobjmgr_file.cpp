#include "engine/catalog/vodobjmgr_file.h"

#include <time.h>

#include <cerrno>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodtablefile.h"
#include "platform/os/osfile.h"

namespace {

// The new image is written under the main name with this added; the hard
// link that becomes the backup is made under the backup name with it.
constexpr char kNewFileSuffix[] = ".New";

// How long after a file's last change its change time is trusted to have
// moved past the clock tick of that change: a few ticks of the coarsest
// file-system clock.
constexpr int64_t kSettledNanoseconds = 100'000'000;

int64_t NowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string FolderOf(const std::string& name) {
    size_t delimiter = name.rfind('/');
    return delimiter == std::string::npos ? std::string(".") : name.substr(0, delimiter + 1);
}

// Over the operating system's calls; the file is read through a handle of
// its own, never opened for writing, and replaced whole.
class TOSConfigFileAccess : public TVODConfigFileAccess {
public:
    TOSConfigFileAccess(TVODFileManager& manager, TOSFileSystem& fileSystem)
        : manager_(manager), fs_(fileSystem) {}
    ~TOSConfigFileAccess() override { Close(); }

    bool Exists(const std::string& name) override {
        TOSFileInfo info;
        return fs_.PathInfo(name, info) == 0;
    }

    bool Open(const std::string& name) override {
        Close();
        int fd = OpenForReading(name);
        if (fd < 0)
            manager_.RaiseNotFound(name);
        return Adopt(fd, name);
    }

    bool OpenIfExists(const std::string& name, bool& readOnly) override {
        Close();
        int error = 0;
        TOSOpenRequest request;
        request.ReadOnly = true;
        int fd = fs_.Open(name, request, error);
        if (fd < 0) {
            // A name under which a look finds nothing answers False, as
            // Exists would have; any other failure is the open's error.
            if (error == ENOENT || !Exists(name))
                return false;
            manager_.RaiseOpenError(name, manager_.OSErrorText(error));
        }
        readOnly = Adopt(fd, name);
        return true;
    }

    void Close() override {
        if (fd_ < 0)
            return;
        // Only read through: a failing close loses nothing.
        fs_.Close(fd_);
        fd_ = -1;
        lookedSize_ = -1;
    }

    bool IsOpen() const override { return fd_ >= 0; }

    int64_t Read(void* buffer, int64_t count, int64_t offset) override {
        int error = 0;
        int64_t got = fs_.ReadAt(fd_, buffer, count, offset, error);
        if (got < 0)
            RaiseReadError(name_, error);
        return got;
    }

    int64_t LookedSize() override { return lookedSize_ >= 0 ? lookedSize_ : Size(); }

    int64_t Size() override {
        int error = 0;
        int64_t size = fs_.Size(fd_, error);
        if (size < 0)
            RaiseReadError(name_, error);
        return size;
    }

    TState StateOf(const std::string& name) override {
        TOSFileIdentity now;
        lookedSize_ = -1;
        // A name that leads nowhere now: keep reading the file held open.
        if (fs_.PathIdentity(name, now) != 0)
            return TState::Unknown;
        if (!now.SameFile(identity_))
            return TState::Replaced;
        lookedSize_ = now.Size;
        // The engine never writes this file in place; a size or change time
        // that moved means someone else did.
        if (!(now == identity_))
            return TState::Unknown;
        if (settled_)
            return TState::Unchanged;
        // The change time moves in clock ticks: a write in the tick of the
        // last one leaves it as it was. Only once that tick is well past
        // does an equal change time prove the file unwritten; the read
        // that follows this answer then sees every write of that tick.
        settled_ = NowNanoseconds() - identity_.ChangeTime > kSettledNanoseconds;
        return TState::Unknown;
    }

    bool ReadWhole(const std::string& name, std::vector<uint8_t>& bytes) override {
        int fd = OpenForReading(name);
        if (fd < 0)
            return false;
        int error = 0;
        int64_t size = fs_.Size(fd, error);
        int64_t got = -1;
        if (size >= 0) {
            bytes.resize(static_cast<size_t>(size));
            got = fs_.ReadAt(fd, bytes.data(), size, 0, error);
        }
        fs_.Close(fd);
        if (got < 0)
            RaiseReadError(name, error);
        bytes.resize(static_cast<size_t>(got));
        return true;
    }

    bool Write(const std::string& name, const std::string& backup,
               const std::vector<uint8_t>& bytes, bool create) override {
        std::string fresh = name + kNewFileSuffix;
        WriteNewFile(fresh, bytes);
        if (create) {
            int error = fs_.Rename(fresh, name);  // never replaces
            if (error == EEXIST) {
                fs_.Remove(fresh);
                return false;
            }
            if (error != 0) {
                fs_.Remove(fresh);
                manager_.RaiseRenameError(fresh, name, manager_.OSErrorText(error));
            }
        } else {
            if (!backup.empty() && !KeepAsBackup(name, backup)) {
                fs_.Remove(fresh);
                KeepAsBackupFailed(name, backup);
            }
            if (int error = fs_.Replace(fresh, name)) {
                fs_.Remove(fresh);
                manager_.RaiseRenameError(fresh, name, manager_.OSErrorText(error));
            }
        }
        SyncFolder(name);
        return true;
    }

    void Delete(const std::string& name, const std::string& backup) override {
        if (!backup.empty())
            KeepAsBackup(name, backup);
        if (int error = fs_.Remove(name))
            manager_.RaiseDeleteError(name, manager_.OSErrorText(error));
        SyncFolder(name);
    }

private:
    // Makes fd the open file's descriptor; answers whether the file can
    // only be read.
    bool Adopt(int fd, const std::string& name) {
        fd_ = fd;
        name_ = name;
        lookedSize_ = -1;
        settled_ = false;
        // The look that tells which file this is tells its permissions too.
        if (fs_.HandleIdentity(fd_, identity_) == 0) {
            lookedSize_ = identity_.Size;
            return identity_.ReadOnly;
        }
        identity_ = {};
        TOSFileInfo info;
        return fs_.HandleInfo(fd_, info) == 0 && info.ReadOnly;
    }

    // A read-only descriptor, or -1 when there is no such file; raises 600
    // for every other failure.
    int OpenForReading(const std::string& name) {
        int error = 0;
        TOSOpenRequest request;
        request.ReadOnly = true;
        int fd = fs_.Open(name, request, error);
        if (fd < 0 && error != ENOENT)
            manager_.RaiseOpenError(name, manager_.OSErrorText(error));
        return fd;
    }

    [[noreturn]] void RaiseReadError(const std::string& name, int error) {
        manager_.RaiseError(ComposeMessage("Cannot read the file %s (OS Error: %s)",
                                           {name, manager_.OSErrorText(error)}));
    }

    // Writes and syncs the whole image under a new name; on failure nothing
    // is left of it.
    void WriteNewFile(const std::string& fresh, const std::vector<uint8_t>& bytes) {
        int error = 0;
        TOSOpenRequest request;
        request.Create = true;
        int fd = fs_.Open(fresh, request, error);
        if (fd < 0)
            manager_.RaiseCreateError(fresh, manager_.OSErrorText(error));
        int64_t size = static_cast<int64_t>(bytes.size());
        int64_t put = fs_.WriteAt(fd, bytes.data(), size, 0, error);
        if (put != size) {
            fs_.Close(fd);
            fs_.Remove(fresh);
            manager_.RaiseError(
                ComposeMessage("Cannot write the file %s (OS Error: %s)",
                               {fresh, manager_.OSErrorText(put < 0 ? error : ENOSPC)}));
        }
        if (int failed = fs_.Sync(fd)) {
            fs_.Close(fd);
            fs_.Remove(fresh);
            manager_.RaiseFlushError(fresh, manager_.OSErrorText(failed));
        }
        if (int failed = fs_.Close(fd)) {
            fs_.Remove(fresh);
            manager_.RaiseCloseError(fresh, manager_.OSErrorText(failed));
        }
    }

    // Gives the current file the backup name too (a hard link renamed over
    // the previous backup, so the backup is always a complete file).
    bool KeepAsBackup(const std::string& name, const std::string& backup) {
        std::string link = backup + kNewFileSuffix;
        fs_.Remove(link);  // what a stopped writer may have left
        backupError_ = fs_.Link(name, link);
        if (backupError_ != 0)
            return false;
        backupError_ = fs_.Replace(link, backup);
        if (backupError_ != 0) {
            fs_.Remove(link);
            return false;
        }
        return true;
    }

    [[noreturn]] void KeepAsBackupFailed(const std::string& name, const std::string& backup) {
        manager_.RaiseRenameError(name, backup, manager_.OSErrorText(backupError_));
    }

    void SyncFolder(const std::string& name) {
        std::string folder = FolderOf(name);
        if (int error = fs_.SyncDirectory(folder))
            manager_.RaiseFlushError(folder, manager_.OSErrorText(error));
    }

    TVODFileManager& manager_;
    TOSFileSystem& fs_;
    int fd_ = -1;
    std::string name_;
    TOSFileIdentity identity_;
    // The size the last look at the open file found (its open, or StateOf
    // finding that the name leads to it); -1 when that look found none.
    int64_t lookedSize_ = -1;
    // The change time of identity_ is past the clock tick of its last write.
    bool settled_ = false;
    int backupError_ = 0;
};

// Over the file manager's own streams: memory-based files, which every
// manager of the process shares and which cannot be half written, so they
// are rewritten in place and keep no backup.
class TStreamConfigFileAccess : public TVODConfigFileAccess {
public:
    explicit TStreamConfigFileAccess(TVODFileManager& manager) : manager_(manager) {}
    ~TStreamConfigFileAccess() override { stream_.reset(); }

    bool Exists(const std::string& name) override { return manager_.FileExists(name, false); }

    bool Open(const std::string& name) override {
        Close();
        stream_ = manager_.OpenFile(name, false, false, false);
        return stream_->WasOpenedReadOnly();
    }

    void Close() override {
        std::unique_ptr<TVODFileStream> stream = std::move(stream_);
        if (stream)
            stream->Close();
    }

    bool IsOpen() const override { return stream_ != nullptr; }

    int64_t Read(void* buffer, int64_t count, int64_t offset) override {
        return ReadFrom(*stream_, buffer, count, offset);
    }

    int64_t Size() override { return stream_->GetSize(); }

    // Rewritten in place by every writer, with nothing that tells.
    TState StateOf(const std::string&) override { return TState::Unknown; }

    bool ReadWhole(const std::string& name, std::vector<uint8_t>& bytes) override {
        if (!manager_.FileExists(name, false))
            return false;
        std::unique_ptr<TVODFileStream> stream = manager_.OpenFile(name, false, true, false);
        bytes.resize(static_cast<size_t>(stream->GetSize()));
        bytes.resize(static_cast<size_t>(
            ReadFrom(*stream, bytes.data(), static_cast<int64_t>(bytes.size()), 0)));
        stream->Close();
        return true;
    }

    bool Write(const std::string& name, const std::string&, const std::vector<uint8_t>& bytes,
               bool create) override {
        std::unique_ptr<TVODFileStream> stream;
        if (create) {
            if (manager_.FileExists(name, false))
                return false;
            stream = manager_.CreateFile(name, false, false, false);
        } else {
            stream = manager_.OpenFile(name, false, false, false);
        }
        {
            TVODStreamLock lock(stream.get());
            stream->SetSize(0);
            stream->Seek(0, 0);
            int32_t size = static_cast<int32_t>(bytes.size());
            if (stream->WriteData(bytes.data(), size) != size)
                manager_.RaiseError("Cannot write the file " + name);
            stream->Flush();
        }
        stream->Close();
        return true;
    }

    void Delete(const std::string& name, const std::string&) override { manager_.DeleteFile(name); }

private:
    static int64_t ReadFrom(TVODFileStream& stream, void* buffer, int64_t count, int64_t offset) {
        TVODStreamLock lock(&stream);
        stream.Seek(offset, 0);
        return stream.ReadData(buffer, static_cast<int32_t>(count));
    }

    TVODFileManager& manager_;
    std::unique_ptr<TVODFileStream> stream_;
};

}  // namespace

std::unique_ptr<TVODConfigFileAccess> NewConfigFileAccess(TVODFileManager& fileManager) {
    if (!fileManager.IsMemoryBased())
        if (auto* os = dynamic_cast<TVODOSFileManager*>(&fileManager))
            return std::make_unique<TOSConfigFileAccess>(fileManager, os->FileSystem());
    return std::make_unique<TStreamConfigFileAccess>(fileManager);
}
