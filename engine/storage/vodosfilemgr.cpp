#include "engine/storage/vodosfilemgr.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodlike.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodfoldernames.h"
#include "platform/os/folderstamp.h"
#include "platform/os/osfile.h"

namespace {

// Counts the forks that made this process, so that a kept descriptor
// inherited from a parent is never taken: it shares its open file
// description, and so its sharing and range locks, with the parent's.
std::atomic<uint64_t> forkGeneration{0};

// The page the head view maps: the least a mapping takes.
constexpr int64_t kHeadViewSize = 4096;

// The names of descriptors taken back that a manager keeps for the next
// descriptors kept: a statement's tables close as many as it opened.
constexpr size_t kSpareNames = 8;

// The kept descriptors a manager makes room for at its first keep: a
// default cache's (64), and the one kept beyond it until the oldest closes.
constexpr size_t kKeptHandlesReserved = 65;

void CountFork() {
    forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

uint64_t ForkGeneration() {
    static const bool registered = pthread_atfork(nullptr, nullptr, CountFork) == 0;
    (void)registered;
    return forkGeneration.load(std::memory_order_relaxed);
}

}  // namespace

TVODOSFile::TVODOSFile(TVODOSFileManager* manager) : TVODFile(manager) {}

TVODOSFile::~TVODOSFile() {
    // Only a manager being destroyed with files still open gets here with a
    // descriptor; nothing can be reported any more.
    if (handle_ >= 0)
        FileSystem().Close(handle_);
}

TVODOSFileManager* TVODOSFile::OSManager() const {
    return static_cast<TVODOSFileManager*>(Manager());
}

TOSFileSystem& TVODOSFile::FileSystem() const {
    return OSManager()->FileSystem();
}

int64_t TVODOSFile::GetSize() {
    TVODSectionGuard<TVODFile> guard(*this);
    int error = 0;
    if (handle_ < 0) {
        TOSFileInfo info;
        return FileSystem().PathInfo(Name, info) == 0 ? info.Size : 0;
    }
    int64_t size = FileSystem().Size(handle_, error);
    if (size < 0)
        Manager()->RaiseError(ComposeMessage("Cannot read the size of the file %s (OS Error: %s)",
                                             {Name, Manager()->OSErrorText(error)}));
    return size;
}

bool TVODOSFile::TakeLookedSize(int64_t& size) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (lookedSize_ < 0 || handle_ < 0)
        return false;
    size = std::exchange(lookedSize_, -1);
    return true;
}

void TVODOSFile::SetSize(int64_t newSize) {
    TVODSectionGuard<TVODFile> guard(*this);
    lookedSize_ = -1;
    int error = newSize > Manager()->GetMaxFileSize() ? EFBIG
                : handle_ < 0                         ? EBADF
                                                      : FileSystem().Truncate(handle_, newSize);
    if (error != 0)
        Manager()->RaiseSetSizeError(Name, Manager()->OSErrorText(error));
    position_ = newSize;
}

int64_t TVODOSFile::GetCreated() {
    TVODSectionGuard<TVODFile> guard(*this);
    TOSFileInfo info;
    int error =
        handle_ >= 0 ? FileSystem().HandleInfo(handle_, info) : FileSystem().PathInfo(Name, info);
    return error == 0 ? SystemTimeToTimestamp(info.Created) : 0;
}

int64_t TVODOSFile::GetModified() {
    TVODSectionGuard<TVODFile> guard(*this);
    TOSFileInfo info;
    int error =
        handle_ >= 0 ? FileSystem().HandleInfo(handle_, info) : FileSystem().PathInfo(Name, info);
    return error == 0 ? SystemTimeToTimestamp(info.Modified) : 0;
}

int TVODOSFile::OpenHandle(bool create) {
    TOSOpenRequest request;
    request.Create = create;
    request.ReadOnly = OpenedReadOnly;
    request.Exclusive = Exclusive || Manager()->IsExclusiveAccess();
    int error = 0;
    int fd = FileSystem().Open(Name, request, error);
    if (fd < 0)
        return error != 0 ? error : EIO;
    handle_ = fd;
    position_ = 0;
    identityKnown_ = false;
    keepsake_.reset();
    lookedSize_ = -1;
    return 0;
}

int TVODOSFile::CloseHandle() {
    if (handle_ < 0)
        return 0;
    UnmapHead();
    int fd = handle_;
    handle_ = -1;
    identityKnown_ = false;
    keepsake_.reset();
    lookedSize_ = -1;
    return FileSystem().Close(fd);
}

bool TVODOSFile::KeepHandle() {
    TVODOSFileManager* manager = OSManager();
    // A kept descriptor holds nothing: a file with range locks still taken
    // releases them by closing.
    if (manager->GetClosedFileCacheSize() <= 0 || Temporary || Removed ||
        manager->IsExclusiveAccess() || LockCount() != 0)
        return false;
    if (!identityKnown_) {
        TOSFileIdentity identity;
        if (FileSystem().HandleIdentity(handle_, identity) != 0)
            return false;
        device_ = identity.Device;
        inode_ = identity.Inode;
        identityKnown_ = true;
    }
    if (FileSystem().Unshare(handle_) != 0)
        return false;
    TVODKeptFileHandle kept;
    kept.Handle = handle_;
    kept.ReadOnly = OpenedReadOnly;
    kept.Device = device_;
    kept.Inode = inode_;
    kept.HeadView = headView_.exchange(nullptr);
    kept.HeadReads = headReads_.exchange(0, std::memory_order_relaxed);
    kept.CreatedHere = createdHere_.exchange(false, std::memory_order_relaxed);
    kept.ForkGeneration = ForkGeneration();
    kept.Keepsake = std::move(keepsake_);
    handle_ = -1;
    headUnmappable_ = false;
    identityKnown_ = false;
    manager->KeepHandle(Name, std::move(kept));
    return true;
}

bool TVODOSFile::ReuseKeptHandle(const TOSFileInfo& info, TVODKeptFileHandle& kept) {
    TVODOSFileManager* manager = OSManager();
    // An exclusive open, a name that leads to another file now, and an
    // access other than a fresh open would get start afresh; so does a
    // sharing request refused (the fresh open then fails as it always did).
    bool exclusive = Exclusive || manager->IsExclusiveAccess();
    if (exclusive || kept.Device != info.Device || kept.Inode != info.Inode ||
        kept.ReadOnly != info.ReadOnly || FileSystem().Share(kept.Handle, false) != 0) {
        manager->CloseKeptHandle(kept);
        return false;
    }
    handle_ = kept.Handle;
    position_ = 0;
    OpenedReadOnly = kept.ReadOnly;
    device_ = kept.Device;
    inode_ = kept.Inode;
    identityKnown_ = true;
    // An emptied file loses its view: a view of a page the file lacks
    // faults.
    if (kept.HeadView && info.Size <= 0)
        FileSystem().UnmapView(std::exchange(kept.HeadView, nullptr), kHeadViewSize);
    headViewHolds_.store(info.Size, std::memory_order_relaxed);
    headView_.store(kept.HeadView, std::memory_order_release);
    headReads_.store(kept.HeadReads, std::memory_order_relaxed);
    createdHere_.store(kept.CreatedHere, std::memory_order_relaxed);
    keepsake_ = std::move(kept.Keepsake);
    lookedSize_ = info.Size;
    return true;
}

void TVODOSFile::LeaveKeepsake(std::unique_ptr<TVODFileKeepsake> keepsake) {
    TVODSectionGuard<TVODFile> guard(*this);
    // Only a descriptor that may be kept carries it to the next open.
    if (handle_ < 0 || Temporary || OSManager()->GetClosedFileCacheSize() <= 0 ||
        OSManager()->IsExclusiveAccess())
        return;
    keepsake_ = std::move(keepsake);
}

std::unique_ptr<TVODFileKeepsake> TVODOSFile::TakeKeepsake() {
    TVODSectionGuard<TVODFile> guard(*this);
    return std::move(keepsake_);
}

std::unique_ptr<TVODFileStream> TVODOSFile::CreateAndOpen() {
    TVODSectionGuard<TVODFile> guard(*this);
    OpenedReadOnly = false;
    ReadOnlyAttribute = false;
    createdHere_.store(true, std::memory_order_relaxed);
    if (handle_ < 0) {
        OSManager()->DropKeptHandle(Name);
        if (int error = OpenHandle(true))
            Manager()->RaiseCreateError(Name, Manager()->OSErrorText(error));
    } else {
        keepsake_.reset();
        if (int error = FileSystem().Truncate(handle_, 0))
            Manager()->RaiseCreateError(Name, Manager()->OSErrorText(error));
    }
    return TVODFile::CreateAndOpen();
}

std::unique_ptr<TVODFileStream> TVODOSFile::Open(bool readOnly) {
    return OpenChecked(readOnly, false);
}

std::unique_ptr<TVODFileStream> TVODOSFile::OpenIfPresent(bool readOnly) {
    return OpenChecked(readOnly, true);
}

std::unique_ptr<TVODFileStream> TVODOSFile::OpenChecked(bool readOnly, bool missingIsNull) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (OpenCount == 0 && handle_ < 0) {
        OpenedReadOnly = false;
        ReadOnlyAttribute = false;
        createdHere_.store(false, std::memory_order_relaxed);
        // The name's kept descriptor, if any, leaves the cache here whatever
        // the open then does with it: the cache holds no descriptor of an
        // open file's name, so the close that keeps this one has no older
        // one to look for.
        TVODKeptFileHandle kept;
        const bool hasKept = OSManager()->TakeKeptHandle(Name, kept);
        // The look at the name decides whether a kept descriptor still
        // leads to the file. Without one the name is opened first, and the
        // descriptor's own look answers what the name's would, of the very
        // file opened; the name is looked at only when that open fails or
        // finds something out of the ordinary (a folder, a file without
        // write permission), which then takes the way it always took.
        int firstError = -1;
        if (!hasKept) {
            firstError = OpenHandle(false);
            if (firstError == 0) {
                if (TakeOpenedHandleLook())
                    return TVODFile::Open(readOnly);
                CloseHandle();
                firstError = -1;
            }
        }
        TOSFileInfo info;
        int error = FileSystem().PathInfo(Name, info);
        const bool missing = error != 0;
        if (error == 0 && info.IsDirectory)
            error = EISDIR;
        if (error != 0) {
            // A descriptor kept for a name that leads nowhere now only holds
            // on to a deleted file.
            if (hasKept)
                OSManager()->CloseKeptHandle(kept);
            if (missing && missingIsNull)
                return nullptr;
            Manager()->RaiseOpenError(Name, Manager()->OSErrorText(error));
        }
        if (info.ReadOnly) {
            OpenedReadOnly = true;
            ReadOnlyAttribute = true;
        }
        if (hasKept && ReuseKeptHandle(info, kept))
            return TVODFile::Open(readOnly);
        // A read-write open refused above is not asked again; one that
        // found no file is, as the file may have come since.
        const bool refused = firstError > 0 && firstError != ENOENT && firstError != ENOTDIR;
        const int readWriteError = refused && !OpenedReadOnly ? firstError : 0;
        if (int error = readWriteError != 0 ? readWriteError : OpenHandle(false)) {
            if (OpenedReadOnly)
                Manager()->RaiseOpenError(Name, Manager()->OSErrorText(error));
            OpenedReadOnly = true;
            if (int second = OpenHandle(false))
                Manager()->RaiseOpenError(Name, Manager()->OSErrorText(second));
        }
    }
    return TVODFile::Open(readOnly);
}

bool TVODOSFile::TakeOpenedHandleLook() {
    TOSFileInfo info;
    if (FileSystem().HandleInfo(handle_, info) != 0 || info.IsDirectory || info.ReadOnly)
        return false;
    device_ = info.Device;
    inode_ = info.Inode;
    identityKnown_ = true;
    lookedSize_ = info.Size;
    return true;
}

void TVODOSFile::Close() {
    TVODSectionGuard<TVODFile> guard(*this);
    TVODFile::Close();
    if (OpenCount == 0)
        lookedSize_ = -1;
    if (OpenCount == 0 && handle_ >= 0 && !KeepHandle()) {
        if (int error = CloseHandle())
            Manager()->RaiseCloseError(Name, Manager()->OSErrorText(error));
    }
}

void TVODOSFile::Rename(const std::string& newName) {
    OSManager()->DropKeptHandle(Name);
    OSManager()->DropKeptHandle(newName);
    TVODSectionGuard<TVODFile> guard(*this);
    if (int error = FileSystem().Rename(Name, newName))
        Manager()->RaiseRenameError(Name, newName, Manager()->OSErrorText(error));
    TVODFile::Rename(newName);
}

void TVODOSFile::Delete() {
    OSManager()->DropKeptHandle(Name);
    TVODSectionGuard<TVODFile> guard(*this);
    if (int error = FileSystem().Remove(Name))
        Manager()->RaiseDeleteError(Name, Manager()->OSErrorText(error));
}

void TVODOSFile::Flush() {
    TVODSectionGuard<TVODFile> guard(*this);
    if (handle_ < 0)
        return;
    if (int error = FileSystem().Sync(handle_))
        Manager()->RaiseFlushError(Name, Manager()->OSErrorText(error));
}

int32_t TVODOSFile::Read(void* buffer, int32_t count) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (handle_ < 0 || count < 0)
        return -1;
    int error = 0;
    int64_t got = FileSystem().ReadAt(handle_, buffer, count, position_, error);
    if (got < 0)
        return -1;
    position_ += got;
    return static_cast<int32_t>(got);
}

int32_t TVODOSFile::ReadAt(void* buffer, int32_t count, int64_t offset) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (handle_ < 0 || count < 0 || offset < 0)
        return -1;
    int error = 0;
    int64_t got = FileSystem().ReadAt(handle_, buffer, count, offset, error);
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

int32_t TVODOSFile::Write(const void* buffer, int32_t count) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (handle_ < 0 || count < 0 || OpenedReadOnly)
        return -1;
    lookedSize_ = -1;
    if (position_ + count > Manager()->GetMaxFileSize()) {
        LastError = EFBIG;
        return -1;
    }
    int error = 0;
    int64_t put = FileSystem().WriteAt(handle_, buffer, count, position_, error);
    if (put < 0) {
        LastError = error != 0 ? error : EIO;
        return -1;
    }
    position_ += put;
    return static_cast<int32_t>(put);
}

int64_t TVODOSFile::Seek(int64_t offset, int32_t origin) {
    TVODSectionGuard<TVODFile> guard(*this);
    int64_t base = 0;
    if (origin == 1) {
        base = position_;
    } else if (origin == 2) {
        if (handle_ < 0)
            return -1;
        int error = 0;
        base = FileSystem().Size(handle_, error);
        if (base < 0)
            return -1;
    }
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return -1;
    position_ = base + offset;
    return position_;
}

bool TVODOSFile::OnlyHandle() const {
    // Opened without sharing (flock held exclusively), the file has no other
    // handle in any process: the in-process lock list alone decides every
    // range lock, and the kernel's locks would only cost system calls.
    return Exclusive || Manager()->IsExclusiveAccess();
}

bool TVODOSFile::LockRange(int64_t offset, int64_t length) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (!TVODFile::LockRange(offset, length))
        return false;
    if (OnlyHandle())
        return true;
    if (handle_ < 0 || FileSystem().LockRange(handle_, offset, length) != 0) {
        RemoveLock(offset);
        return false;
    }
    return true;
}

bool TVODOSFile::UnlockRange(int64_t offset, int64_t length) {
    TVODSectionGuard<TVODFile> guard(*this);
    int64_t held = RemoveLock(offset);
    if (held == 0)
        return false;
    if (OnlyHandle())
        return true;
    return handle_ >= 0 && FileSystem().UnlockRange(handle_, offset, held) == 0;
}

bool TVODOSFile::UnlockByteRun(int64_t offset, int64_t count) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (!RemoveByteRun(offset, count))
        return TVODFile::UnlockByteRun(offset, count);
    if (OnlyHandle())
        return true;
    // The bytes are all ours through this descriptor: one call releases
    // them as one call per byte would.
    return handle_ >= 0 && FileSystem().UnlockRange(handle_, offset, count) == 0;
}

const uint8_t* TVODOSFile::MapHead() {
    TVODSectionGuard<TVODFile> guard(*this);
    if (const uint8_t* view = headView_.load(std::memory_order_acquire))
        return view;
    if (handle_ < 0 || headUnmappable_)
        return nullptr;
    // The size the open looked at, while no write or resize came since,
    // serves as the file's size: the first peek maps the head right after
    // the open's look.
    int error = 0;
    const void* view = nullptr;
    const int64_t size = lookedSize_ >= 0 ? lookedSize_ : FileSystem().Size(handle_, error);
    if (size <= 0 || FileSystem().MapView(handle_, kHeadViewSize, view) != 0) {
        headUnmappable_ = true;
        return nullptr;
    }
    headViewHolds_.store(size, std::memory_order_relaxed);
    headView_.store(static_cast<const uint8_t*>(view), std::memory_order_release);
    return static_cast<const uint8_t*>(view);
}

// The peeks of one open answered by a read before the head is mapped. A
// view that goes with its open costs a mapping, a page fault and the
// removal, as much as a few dozen reads, and a table opened for one
// statement peeks a few times only. A view that a kept descriptor carries
// to the next open of the file is paid for once while the file is in use:
// such a file is mapped at its first peek, the one the open's header read
// makes, so that read and every later peek come from the view. A file this
// descriptor created anew is not yet known to be in use: it counts its
// peeks as a closed one does.
constexpr int32_t kHeadReadsBeforeMapping = 16;
constexpr int32_t kKeptHeadReadsBeforeMapping = 0;

int32_t TVODOSFile::HeadReadsBeforeMapping() const {
    const TVODOSFileManager* manager = OSManager();
    return manager->GetClosedFileCacheSize() > 0 && !Temporary &&
                   !createdHere_.load(std::memory_order_relaxed) && !manager->IsExclusiveAccess()
               ? kKeptHeadReadsBeforeMapping
               : kHeadReadsBeforeMapping;
}

void TVODOSFile::UnmapHead() {
    if (const uint8_t* view = headView_.exchange(nullptr))
        FileSystem().UnmapView(view, kHeadViewSize);
    headUnmappable_ = false;
    headReads_.store(0, std::memory_order_relaxed);
}

bool TVODOSFile::ReadHeadWord(int32_t offset, uint64_t& word) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (handle_ < 0)
        return false;
    uint64_t value = 0;
    int error = 0;
    if (FileSystem().ReadAt(handle_, &value, sizeof value, offset, error) !=
        static_cast<int64_t>(sizeof value))
        return false;
    word = value;
    return true;
}

bool TVODOSFile::PeekHead(int32_t offset, uint64_t& word) {
    const uint8_t* view = headView_.load(std::memory_order_acquire);
    if (!view) {
        if (headReads_.fetch_add(1, std::memory_order_relaxed) < HeadReadsBeforeMapping())
            return ReadHeadWord(offset, word);
        view = MapHead();
    }
    if (!view)
        return false;
    // A word beyond what the file held when last looked at is read: the
    // view shows zeros past the end, where a read comes back short.
    const int64_t end = offset + static_cast<int64_t>(sizeof word);
    if (offset < 0 || end > kHeadViewSize || end > headViewHolds_.load(std::memory_order_relaxed))
        return ReadHeadWord(offset, word);
    // Another process's write lands in the page while this reads: an
    // aligned word read is never torn.
    word = __atomic_load_n(reinterpret_cast<const uint64_t*>(view + offset), __ATOMIC_RELAXED);
    return true;
}

bool TVODOSFile::ReadHeadInPlace(void* buffer, int32_t count, int64_t knownSize) {
    TVODSectionGuard<TVODFile> guard(*this);
    // Only bytes the file held at the open's look: the view reads zeros
    // past the end, where a read comes back short.
    const uint8_t* view = headView_.load(std::memory_order_acquire);
    if (!view || handle_ < 0 || count < 0 || count > kHeadViewSize || knownSize < count)
        return false;
    std::memcpy(buffer, view, static_cast<size_t>(count));
    position_ = count;
    return true;
}

// ---- TVODOSFileManager ------------------------------------------------------

TVODOSFileManager::TVODOSFileManager(TVODEnvironment* environment, TOSFileSystem* fileSystem)
    : TVODFileManager(environment), fileSystem_(fileSystem ? fileSystem : &PosixFileSystem()) {}

TVODOSFileManager::~TVODOSFileManager() {
    for (TVODKeptFileHandle& kept : kept_)
        CloseKeptHandle(kept);
}

int32_t TVODOSFileManager::KeptFileCount() const {
    TVODSectionGuard<const TVODFileManager> guard(*this);
    return static_cast<int32_t>(kept_.size());
}

void TVODOSFileManager::KeepHandle(const std::string& name, TVODKeptFileHandle&& kept) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    // The name goes into the memory of a name taken back, when there is
    // one: a name kept again costs no allocation.
    if (!spareNames_.empty()) {
        kept.Name = std::move(spareNames_.back());
        spareNames_.pop_back();
    }
    kept.Name.assign(name);
    // No older descriptor of the name is looked for: the open of the file
    // took its name's out of the cache, and no other file of that name was
    // open since (the open-file table holds one file per name).
    const size_t limit = static_cast<size_t>(std::max(GetClosedFileCacheSize(), 0));
    // The cache fills as a statement's tables close: room for a default
    // cache's worth at the first keep spares the growth steps between.
    if (kept_.capacity() == 0)
        kept_.reserve(std::min<size_t>(limit + 1, kKeptHandlesReserved));
    kept_.push_back(std::move(kept));
    if (kept_.size() <= limit)
        return;
    const size_t excess = kept_.size() - limit;
    for (size_t i = 0; i < excess; ++i)
        CloseKeptHandle(kept_[i]);
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(excess));
}

bool TVODOSFileManager::TakeKeptHandle(const std::string& name, TVODKeptFileHandle& kept) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->Name != name)
            continue;
        kept = std::move(*it);
        kept_.erase(it);
        // The name's memory serves the next descriptor kept.
        if (spareNames_.size() < kSpareNames)
            spareNames_.push_back(std::move(kept.Name));
        if (kept.ForkGeneration == ForkGeneration())
            return true;
        CloseKeptHandle(kept);
        return false;
    }
    return false;
}

void TVODOSFileManager::DropKeptHandle(const std::string& name) {
    TVODKeptFileHandle kept;
    if (TakeKeptHandle(name, kept))
        CloseKeptHandle(kept);
}

void TVODOSFileManager::CloseKeptHandle(TVODKeptFileHandle& kept) {
    // Not reported: the descriptor holds no lock and wrote nothing since
    // its file's last close, which succeeded.
    if (kept.HeadView)
        fileSystem_->UnmapView(std::exchange(kept.HeadView, nullptr), kHeadViewSize);
    if (kept.Handle >= 0)
        fileSystem_->Close(std::exchange(kept.Handle, -1));
    kept.Keepsake.reset();
}

std::unique_ptr<TVODFile> TVODOSFileManager::CreateFileObject() {
    return std::make_unique<TVODOSFile>(this);
}

int TVODOSFileManager::ListMatchingFiles(const std::string& mask, std::string& folder,
                                         std::vector<std::string>& names,
                                         TVODFolderNames* everyName) {
    const bool hasFolder = mask.find(kPathDelimiter) != std::string::npos;
    folder = hasFolder ? PathWithoutFileName(mask) : std::string();
    if (hasFolder && folder.empty())
        folder = std::string(1, kPathDelimiter);
    // Every name of the folder is held against the mask: the mask is made
    // ready once, not taken apart again for each name.
    const TVODWildcardMask nameMask(FileNameOfPath(mask), 0, false);
    std::vector<std::string> entries;
    if (everyName)
        everyName->Clear();
    if (int error = fileSystem_->ListDirectoryMatching(
            folder,
            [&nameMask, everyName](std::string_view name) {
                if (everyName)
                    everyName->Add(name);
                return nameMask.Matches(name);
            },
            entries))
        return error;
    if (everyName)
        everyName->Complete();
    if (entries.empty())
        return 0;
    const std::string prefix = hasFolder ? EnsureTrailingBackslash(folder) : std::string();
    int failure = 0;
    for (std::string& name : entries) {
        TOSFileInfo info;
        if (int error = fileSystem_->PathInfo(prefix + name, info)) {
            if (error != ENOENT && failure == 0)
                failure = error;
            continue;
        }
        if (!info.IsDirectory)
            names.push_back(std::move(name));
    }
    return failure;
}

void TVODOSFileManager::ListFiles(const std::string& mask, bool withExtensions,
                                  TVODStringsList& list) {
    // What could be listed is listed; a failure answers fewer names.
    std::string folder;
    std::vector<std::string> names;
    ListMatchingFiles(mask, folder, names);
    for (const std::string& name : names)
        list.Add(withExtensions ? name : RemoveFileExtension(name, ""));
}

void TVODOSFileManager::ListAllFiles(const std::string& mask, bool withExtensions,
                                     TVODStringsList& list, TVODFolderNames* everyName) {
    std::string folder;
    std::vector<std::string> names;
    const int error = ListMatchingFiles(mask, folder, names, everyName);
    // ENOENT only comes from the folder itself: an entry that vanished
    // meanwhile is no error.
    if (error == ENOENT)
        return;
    if (error != 0)
        RaiseListError(folder.empty() ? std::string(".") : folder, OSErrorText(error));
    for (const std::string& name : names)
        list.Add(withExtensions ? name : RemoveFileExtension(name, ""));
}

bool TVODOSFileManager::FileExists(const std::string& name, bool hidden) {
    if (Find(name))
        return true;
    TOSFileInfo info;
    return !name.empty() && fileSystem_->PathInfo(name, info) == 0;
}

int64_t TVODOSFileManager::GetFileCreated(const std::string& name, bool hidden) {
    TOSFileInfo info;
    if (name.empty() || fileSystem_->PathInfo(name, info) != 0 || info.IsDirectory)
        return 0;
    return SystemTimeToTimestamp(info.Created);
}

int64_t TVODOSFileManager::GetFileModified(const std::string& name, bool hidden) {
    TOSFileInfo info;
    if (name.empty() || fileSystem_->PathInfo(name, info) != 0 || info.IsDirectory)
        return 0;
    return SystemTimeToTimestamp(info.Modified);
}

int64_t TVODOSFileManager::GetFileSize(const std::string& name, bool hidden) {
    TOSFileInfo info;
    if (name.empty() || fileSystem_->PathInfo(name, info) != 0 || info.IsDirectory)
        return 0;
    return info.Size;
}

bool TVODOSFileManager::DirectoryExists(const std::string& path) {
    TOSFileInfo info;
    return !path.empty() && fileSystem_->PathInfo(path, info) == 0 && info.IsDirectory;
}

bool TVODOSFileManager::CreateDirectory(const std::string& path) {
    if (path.empty())
        return true;
    std::string folder = StripTrailingBackslash(path);
    if (folder.size() < 3 || DirectoryExists(folder))
        return true;
    std::string parent = PathWithoutFileName(folder);
    if (parent == folder)
        return true;
    if (!parent.empty() && !CreateDirectory(parent))
        return false;
    int error = fileSystem_->MakeDirectory(folder);
    return error == 0 || (error == EEXIST && DirectoryExists(folder));
}

bool TVODOSFileManager::RemoveDirectory(const std::string& path) {
    std::string folder = StripTrailingBackslash(path);
    if (folder.empty())
        return true;
    return fileSystem_->RemoveDirectory(folder) == 0;
}

bool TVODOSFileManager::LookAtFolder(const std::string& path, TOSFolderStamp& stamp,
                                     const TOSFolderStamp* last) {
    if (last && !last->MaySettleBy(fileSystem_->StampClock()))
        return false;
    return fileSystem_->FolderStamp(path.empty() ? std::string(".") : path, stamp) == 0;
}

void TVODOSFileManager::SyncFolder(const std::string& path) {
    std::string folder = StripTrailingBackslash(path);
    // (push_back: GCC 12 warns of an overlap that cannot happen when "." is
    // assigned to the string here.)
    if (folder.empty())
        folder.push_back('.');
    TOSOpenRequest request;
    request.ReadOnly = true;
    int error = 0;
    int fd = fileSystem_->Open(folder, request, error);
    if (fd < 0)
        RaiseFlushError(folder, OSErrorText(error));
    int synced = fileSystem_->Sync(fd);
    int closed = fileSystem_->Close(fd);
    if (synced != 0 || closed != 0)
        RaiseFlushError(folder, OSErrorText(synced != 0 ? synced : closed));
}
