/*
 * Keeps each file in memory until it may grow no further there, then moves it to disk under the
 * same name. While memory_ is set, operations go to the memory file; once it is gone they go to
 * the TVODOSFile base. Write and SetSize call Reserve before growing, and Reserve calls Spill when
 * the budget or the manager demands it. The files of one manager share the held_ count of memory
 * in use, which Account keeps up to date. The public file operations hold the file's section
 * guard, so the switch cannot happen in the middle of another call.
 */
#include "engine/storage/vodspillfilemgr.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// The piece a spill copies at a time.
constexpr int32_t kSpillCopySize = 65536;

// Rounds up to whole chunks, the unit in which growth is estimated: 0 stays 0, and one byte past a
// chunk boundary counts as a further full chunk.
int64_t ChunkedSize(int64_t bytes) {
    return (bytes + kMemoryFileChunkSize - 1) / kMemoryFileChunkSize * kMemoryFileChunkSize;
}

}  // namespace

// ---- TVODSpillFile ------------------------------------------------------------

TVODSpillFile::TVODSpillFile(TVODSpillFileManager* manager)
    : TVODOSFile(manager), held_(manager->held_) {}

// Gives this file's share back to the common count; otherwise later files would reach the budget
// too early.
TVODSpillFile::~TVODSpillFile() {
    ReleaseMemory();
}

// The cast holds because the constructor accepts only a TVODSpillFileManager.
TVODSpillFileManager& TVODSpillFile::SpillManager() const {
    return *static_cast<TVODSpillFileManager*>(Manager());
}

void TVODSpillFile::Account() {
    // Most writes leave the capacity as it was: the shared count is then
    // left alone.
    const int64_t capacity = memory_ ? memory_->GetCapacity() : 0;
    if (capacity == charged_)
        return;
    // Only the difference is added, so going from 100 charged to 300 adds 200, and a release then
    // adds -300. Relaxed order is enough, as the count guards no other data.
    held_->fetch_add(capacity - charged_, std::memory_order_relaxed);
    charged_ = capacity;
}

void TVODSpillFile::ReleaseMemory() {
    memory_.reset();
    Account();
}

// Needs memory_ to be set. True means the caller may go on, but possibly on disk: after a spill
// memory_ is null, so callers must test it again. Nothing is charged here; Account does that after
// the growth.
bool TVODSpillFile::Reserve(int64_t end) {
    const int64_t capacity = memory_->GetCapacity();
    if (end <= capacity)
        return true;
    // Growth is measured from the capacity already charged, not from the file's size.
    const int64_t growth = ChunkedSize(end) - capacity;
    if (!SpillManager().GrowsOnDisk() &&
        SpillManager().MemoryHeld() + growth <= SpillManager().Budget())
        return true;
    return Spill();
}

// On failure the file stays usable in memory at its old position, with the reason in LastError.
// The caller must hold the guard.
bool TVODSpillFile::Spill() {
    const int64_t position = memory_->Seek(0, 1);
    const int64_t size = memory_->GetSize();
    OpenedReadOnly = false;
    if (int error = OpenHandle(true)) {
        LastError = error;
        return false;
    }
    std::vector<uint8_t> piece(kSpillCopySize);
    // The TVODOSFile:: prefix matters here and below: a plain Seek, Write or Delete would reach
    // this class's overrides, which act on memory_ while it is still set.
    bool copied = memory_->Seek(0, 0) == 0 && TVODOSFile::Seek(0, 0) == 0;
    for (int64_t done = 0; copied && done < size;) {
        // A file of 150000 bytes moves in pieces of 65536, 65536 and 18928.
        const auto count = static_cast<int32_t>(std::min<int64_t>(kSpillCopySize, size - done));
        copied = memory_->Read(piece.data(), count) == count &&
                 TVODOSFile::Write(piece.data(), count) == count;
        done += count;
    }
    if (!copied) {
        // The file stays in memory; the partial disk copy goes.
        if (LastError == 0)
            LastError = EIO;
        CloseHandle();
        try {
            TVODOSFile::Delete();
        } catch (...) {
            // The write's own failure is what the caller reports.
        }
        memory_->Seek(position, 0);
        return false;
    }
    // Restores the position, so the write that caused the spill continues at the same offset on
    // disk.
    TVODOSFile::Seek(position, 0);
    // Memory is dropped only after the whole copy succeeded; from here on operations go to disk.
    ReleaseMemory();
    // Lets CreateAndOpen know there is a disk file to delete when the name is created again.
    onDisk_ = true;
    return true;
}

int64_t TVODSpillFile::GetSize() {
    TVODSectionGuard<TVODFile> guard(*this);
    return memory_ ? memory_->GetSize() : TVODOSFile::GetSize();
}

void TVODSpillFile::SetSize(int64_t newSize) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (memory_) {
        // Refused here under this file's name, as the memory file would
        // refuse it (it carries no name of its own).
        if (newSize > Manager()->GetMaxFileSize())
            Manager()->RaiseSetSizeError(Name, Manager()->OSErrorText(EFBIG));
        if (!Reserve(newSize))
            Manager()->RaiseSetSizeError(Name, Manager()->OSErrorText(LastError));
    }
    // A second test, because Reserve may just have spilled the file.
    if (!memory_) {
        TVODOSFile::SetSize(newSize);
        return;
    }
    memory_->SetSize(newSize);
    Account();
}

// A file in memory has no disk timestamps, so both times are 0 until it spills.
int64_t TVODSpillFile::GetCreated() {
    TVODSectionGuard<TVODFile> guard(*this);
    return memory_ ? 0 : TVODOSFile::GetCreated();
}

int64_t TVODSpillFile::GetModified() {
    TVODSectionGuard<TVODFile> guard(*this);
    return memory_ ? 0 : TVODOSFile::GetModified();
}

std::unique_ptr<TVODFileStream> TVODSpillFile::CreateAndOpen() {
    TVODSectionGuard<TVODFile> guard(*this);
    // A file made anew starts in memory; the disk copy of an earlier spill
    // under this name is emptied (no other stream has the file open). A
    // memory file just made is empty and at its start already; one kept
    // from before is emptied.
    if (!memory_) {
        if (onDisk_) {
            CloseHandle();
            TVODOSFile::Delete();
            onDisk_ = false;
        }
        memory_ = std::make_unique<TVODMemoryFile>(Manager());
    } else {
        memory_->SetSize(0);
        memory_->Seek(0, 0);
    }
    // Charges the new or emptied memory file at its present capacity.
    Account();
    OpenedReadOnly = false;
    ReadOnlyAttribute = false;
    // Calls TVODFile's version, skipping TVODOSFile's, since the file has no place on disk yet.
    return TVODFile::CreateAndOpen();
}

std::unique_ptr<TVODFileStream> TVODSpillFile::Open(bool readOnly) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (memory_)
        return TVODFile::Open(readOnly);
    std::unique_ptr<TVODFileStream> stream = TVODOSFile::Open(readOnly);
    onDisk_ = true;
    return stream;
}

// Closing keeps memory_, so a later Open finds the contents again.
void TVODSpillFile::Close() {
    TVODSectionGuard<TVODFile> guard(*this);
    if (memory_)
        TVODFile::Close();
    else
        TVODOSFile::Close();
}

void TVODSpillFile::Rename(const std::string& newName) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (!memory_) {
        TVODOSFile::Rename(newName);
        return;
    }
    TVODFile::Rename(newName);
}

void TVODSpillFile::Delete() {
    TVODSectionGuard<TVODFile> guard(*this);
    if (memory_) {
        ReleaseMemory();
        return;
    }
    TVODOSFile::Delete();
    onDisk_ = false;
}

void TVODSpillFile::Flush() {
    TVODSectionGuard<TVODFile> guard(*this);
    if (!memory_)
        TVODOSFile::Flush();
}

int32_t TVODSpillFile::Read(void* buffer, int32_t count) {
    TVODSectionGuard<TVODFile> guard(*this);
    return memory_ ? memory_->Read(buffer, count) : TVODOSFile::Read(buffer, count);
}

int32_t TVODSpillFile::ReadAt(void* buffer, int32_t count, int64_t offset) {
    TVODSectionGuard<TVODFile> guard(*this);
    return memory_ ? TVODFile::ReadAt(buffer, count, offset)
                   : TVODOSFile::ReadAt(buffer, count, offset);
}

int32_t TVODSpillFile::Write(const void* buffer, int32_t count) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (memory_ && count > 0) {
        const int64_t position = memory_->Seek(0, 1);
        // The limit is tested before Reserve, so a write that is too large fails without causing a
        // spill.
        if (position < 0 || position + count > Manager()->GetMaxFileSize()) {
            LastError = EFBIG;
            return -1;
        }
        // Spill has already set LastError. Write reports failure by returning -1, where SetSize
        // raises an error.
        if (!Reserve(position + count))
            return -1;
    }
    if (!memory_)
        return TVODOSFile::Write(buffer, count);
    const int32_t written = memory_->Write(buffer, count);
    Account();
    return written;
}

int64_t TVODSpillFile::Seek(int64_t offset, int32_t origin) {
    TVODSectionGuard<TVODFile> guard(*this);
    return memory_ ? memory_->Seek(offset, origin) : TVODOSFile::Seek(offset, origin);
}

bool TVODSpillFile::PeekHead(int32_t offset, uint64_t& word) {
    TVODSectionGuard<TVODFile> guard(*this);
    return memory_ ? memory_->PeekHead(offset, word) : TVODOSFile::PeekHead(offset, word);
}

// False for a file in memory, so the caller has to read it another way.
bool TVODSpillFile::ReadHeadInPlace(void* buffer, int32_t count, int64_t knownSize) {
    TVODSectionGuard<TVODFile> guard(*this);
    return !memory_ && TVODOSFile::ReadHeadInPlace(buffer, count, knownSize);
}

// ---- TVODSpillFileManager -----------------------------------------------------

TVODSpillFileManager::TVODSpillFileManager(TVODEnvironment* environment, TOSFileSystem* fileSystem,
                                           int64_t budget, int64_t maxFileSize, int64_t lockBase)
    : TVODOSFileManager(environment, fileSystem),
      budget_(budget),
      maxFileSize_(maxFileSize),
      lockBase_(lockBase) {}

// Makes the files of this manager spill files, each tied to its budget and shared count.
std::unique_ptr<TVODFile> TVODSpillFileManager::CreateFileObject() {
    return std::make_unique<TVODSpillFile>(this);
}
