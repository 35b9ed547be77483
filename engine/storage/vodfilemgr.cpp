/*
 * Keeps a table of files sorted by name and hands out streams over them, several streams sharing
 * one file object unless it is opened exclusively. Creating or opening finds or adds the table
 * entry and raises its open count; closing a stream goes back through the manager, which lowers
 * the count and may drop the entry. A file also records byte-range locks, while each stream keeps
 * a position of its own and sets the file's shared one before a transfer. The manager's section is
 * entered before a file's, and both are entered again by nested calls, so they must be re-entrant.
 * Path and file-name helpers close the code.
 */
#include "engine/storage/vodfilemgr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "engine/foundation/voddatetime.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodlike.h"
#include "engine/foundation/vodstring.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/rtl/textcase.h"
#include "platform/rtl/win1252.h"

namespace {

// A manager's table of files starts with room for a few: a session's
// manager of temporary files holds one or two, and the table is made in
// the statement that first needs one, where a page of slots nobody fills
// would still be a fresh memory page. Past that it grows in steps.
constexpr int32_t kFileCapacityStart = 16;
constexpr int32_t kFileCapacityStep = 128;

// Grows the table's reservation: the first few files take the start, then
// whole steps.
template <class Vector>
void ReserveFor(Vector& items, int32_t needed, int32_t start, int32_t step) {
    if (static_cast<size_t>(needed) <= items.capacity())
        return;
    // With the start of 16 and the step of 128 used for files, the 1st file reserves 16 slots, the
    // 17th 128 and the 129th 256.
    items.reserve(static_cast<size_t>(needed <= start ? start : RoundUpToMultiple(needed, step)));
}

// Cuts control characters and spaces (bytes below 33) from both ends; a text made up of them gives
// an empty view. The result points into the caller's text and must not outlive it.
std::string_view TrimControls(std::string_view text) {
    size_t first = 0;
    // Without the cast, bytes from 128 up would be negative where char is signed and would be cut
    // as if they were controls.
    while (first < text.size() && static_cast<unsigned char>(text[first]) < 33)
        ++first;
    size_t last = text.size();
    while (last > first && static_cast<unsigned char>(text[last - 1]) < 33)
        --last;
    return text.substr(first, last - first);
}

// Position of the extension's "." in name, or npos when the file-name part
// has none.
size_t ExtensionDot(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return dot;
    size_t delimiter = name.rfind(kPathDelimiter);
    // A dot before the last delimiter belongs to a folder. With "/" as delimiter, "/data.v2/users"
    // has its last dot at 5 and its last delimiter at 8, so the name has no extension.
    if (delimiter != std::string_view::npos && delimiter > dot)
        return std::string_view::npos;
    return dot;
}

}  // namespace

// ---- TVODFile ---------------------------------------------------------------

TVODFile::TVODFile(TVODFileManager* manager) : manager_(manager) {}

TVODFile::~TVODFile() = default;

std::unique_ptr<TVODFileStream> TVODFile::NewStream(bool readOnly) {
    std::unique_ptr<TVODFileStream> stream = manager_->CreateFileStream(this);
    stream->Exclusive = Exclusive;
    stream->ReadOnly = readOnly;
    // Counted last, so a stream that could not be made leaves the count alone. Callers hold the
    // file's section, which keeps the count right between threads.
    ++OpenCount;
    return stream;
}

std::unique_ptr<TVODFileStream> TVODFile::CreateAndOpen() {
    TVODSectionGuard<TVODFile> guard(*this);
    return NewStream(false);
}

std::unique_ptr<TVODFileStream> TVODFile::Open(bool readOnly) {
    TVODSectionGuard<TVODFile> guard(*this);
    // The caller can ask for less access than the file allows but not for more: either flag on the
    // file makes the stream read-only whatever readOnly says.
    return NewStream(ReadOnlyAttribute || OpenedReadOnly || readOnly);
}

void TVODFile::Close() {
    TVODSectionGuard<TVODFile> guard(*this);
    if (OpenCount > 0)
        --OpenCount;
}

void TVODFile::Rename(const std::string& newName) {
    TVODSectionGuard<TVODFile> guard(*this);
    // The manager's table is ordered by Name, so a file in the table must be taken out and put
    // back at its new place afterwards, as RenameFile does.
    Name = newName;
}

// Reads into the buffer as it is, without growing it: with 100 bytes, offset 90 and count 20, at
// most 10 bytes are read. An offset equal to the size is valid and asks for 0 bytes; one beyond it
// gives -1.
int32_t TVODFile::ReadToBytes(TVODBytes& bytes, int32_t offset, int32_t count) {
    int32_t size = static_cast<int32_t>(bytes.size());
    if (offset < 0 || offset > size || count < 0)
        return -1;
    return Read(bytes.data() + offset, std::min(count, size - offset));
}

int32_t TVODFile::ReadAt(void* buffer, int32_t count, int64_t offset) {
    // The section covers both the seek and the read; otherwise another thread could move the
    // shared position between them.
    TVODSectionGuard<TVODFile> guard(*this);
    if (Seek(offset, 0) < 0)
        return -1;
    return Read(buffer, count);
}

int32_t TVODFile::WriteFromBytes(const TVODBytes& bytes, int32_t offset, int32_t count) {
    int32_t size = static_cast<int32_t>(bytes.size());
    if (offset < 0 || offset > size || count < 0)
        return -1;
    // The count is cut to what the buffer holds after offset, so a short buffer gives a short
    // write, not an error.
    return Write(bytes.data() + offset, std::min(count, size - offset));
}

// Adds a lock if no byte of the range is locked yet, and returns false otherwise. Entries in
// locks_ are keyed by first offset and do not overlap, so checking the two neighbours of the range
// is enough.
bool TVODFile::LockRange(int64_t offset, int64_t length) {
    // The last test is written as a subtraction so that it cannot overflow itself; after it,
    // offset + length fits in 64 bits.
    if (length <= 0 || offset < 0 || offset > INT64_MAX - length)
        return false;
    TVODSectionGuard<TVODFile> guard(*this);
    int64_t lastOffset = offset + length - 1;
    // The first lock starting after offset, and the one before it.
    auto next = locks_.upper_bound(offset);
    auto prev = next != locks_.begin() ? std::prev(next) : locks_.end();
    // An entry that starts at offset itself is also prev, so locking the same byte twice fails
    // here. With 100 to 109 locked, a request at 105 fails here, and one for 95 to 104 fails on
    // the next entry.
    if (prev != locks_.end() && prev->second.LastOffset >= offset)
        return false;
    if (next != locks_.end() && next->second.Offset <= lastOffset)
        return false;
    // A longer lock stays an entry of its own, even beside a run, because RemoveLock releases it
    // as a whole by its first byte.
    if (length > 1) {
        AddEntry(next, TVODFileLock{offset, lastOffset, length});
        return true;
    }
    // A one-byte lock joins the runs it touches.
    bool joinsPrev =
        prev != locks_.end() && prev->second.ByteRun && prev->second.LastOffset == offset - 1;
    bool joinsNext =
        next != locks_.end() && next->second.ByteRun && next->second.Offset == offset + 1;
    // With runs 10 to 14 and 16 to 20, locking 15 stretches the first to 20 with length 11 and
    // drops the second. The end must be read from next before that entry goes.
    if (joinsPrev) {
        TVODFileLock& run = prev->second;
        run.LastOffset = joinsNext ? next->second.LastOffset : offset;
        run.Length = run.LastOffset - run.Offset + 1;
        if (joinsNext)
            DropEntry(next);
    } else if (joinsNext) {
        // A map key cannot be changed in place, so the node is taken out, moved one byte down and
        // put back without a new allocation. A run of 16 to 20 becomes 15 to 20 with length 6; key
        // and Offset must stay equal.
        auto node = locks_.extract(next);
        node.key() = offset;
        node.mapped().Offset = offset;
        ++node.mapped().Length;
        locks_.insert(std::move(node));
    } else {
        AddEntry(next, TVODFileLock{offset, offset, 1, true});
    }
    return true;
}

// Inserts through the node saved by DropEntry when there is one, so a lock that follows an unlock
// needs no allocation. The caller must have ruled out overlap first.
void TVODFile::AddEntry(TLockEntry hint, const TVODFileLock& lock) {
    if (spareLock_.empty()) {
        locks_.emplace_hint(hint, lock.Offset, lock);
        return;
    }
    spareLock_.key() = lock.Offset;
    spareLock_.mapped() = lock;
    locks_.insert(hint, std::move(spareLock_));
    // The insert empties the handle; only a key already taken would leave
    // the node here, and the callers' overlap checks exclude that.
    spareLock_ = {};
}

// Removes an entry and returns the one after it, which callers can use as the hint for AddEntry.
// One node at most is saved for reuse; when one is already held, the entry is simply erased.
TVODFile::TLockEntry TVODFile::DropEntry(TLockEntry entry) {
    if (!spareLock_.empty())
        return locks_.erase(entry);
    // The successor is looked up first, since an extracted entry no longer has a place in the map
    // to step from.
    TLockEntry after = std::next(entry);
    spareLock_ = locks_.extract(entry);
    return after;
}

std::map<int64_t, TVODFileLock>::const_iterator TVODFile::EntryAt(int64_t offset) const {
    // As entries do not overlap, only the last one starting at or before offset can contain it.
    // With 10 to 14 and 20 to 29 locked, offset 17 leads to the first entry, which ends too early,
    // so the answer is end().
    auto it = locks_.upper_bound(offset);
    if (it == locks_.begin())
        return locks_.end();
    --it;
    return it->second.LastOffset >= offset ? it : locks_.end();
}

// The same search as EntryAt, but the iterator it returns lets RemoveLock and RemoveByteRun change
// the entry.
TVODFile::TLockEntry TVODFile::FindEntry(int64_t offset) {
    auto it = locks_.upper_bound(offset);
    if (it == locks_.begin())
        return locks_.end();
    --it;
    return it->second.LastOffset >= offset ? it : locks_.end();
}

bool TVODFile::FindLock(int64_t offset) const {
    auto it = EntryAt(offset);
    // A byte in a run counts as a lock of its own, while a longer lock is known by its first byte
    // only: for a lock of 20 to 29, offset 20 is found and 25 is not.
    return it != locks_.end() && (it->second.ByteRun || it->first == offset);
}

// Counts locks as they were requested, not map entries: a run of 10 to 14 and one longer lock give
// 5 + 1 = 6. The sum is kept in 64 bits and capped at INT32_MAX.
int32_t TVODFile::LockCount() const {
    int64_t count = 0;
    for (const auto& [offset, lock] : locks_)
        count += lock.ByteRun ? lock.Length : 1;
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

// Returns the number of bytes released: the full length for a longer lock, 1 for a byte cut from a
// run, and 0 when no lock is found at offset.
int64_t TVODFile::RemoveLock(int64_t offset) {
    TVODSectionGuard<TVODFile> guard(*this);
    TLockEntry found = FindEntry(offset);
    if (found == locks_.end())
        return 0;
    if (!found->second.ByteRun) {
        if (found->first != offset)
            return 0;
        // The length is copied out because DropEntry ends the entry's place in the map.
        int64_t length = found->second.Length;
        DropEntry(found);
        return length;
    }
    CutByteRun(found, offset, 1);
    return 1;
}

// Works on one run or not at all: unless a single run holds the whole range, nothing is changed
// and the result is false, which lets UnlockByteRun try another way.
bool TVODFile::RemoveByteRun(int64_t offset, int64_t count) {
    if (count <= 0 || offset < 0 || offset > INT64_MAX - count)
        return false;
    TVODSectionGuard<TVODFile> guard(*this);
    TLockEntry found = FindEntry(offset);
    if (found == locks_.end() || !found->second.ByteRun ||
        found->second.LastOffset < offset + count - 1)
        return false;
    CutByteRun(found, offset, count);
    return true;
}

// Removes bytes that must lie inside the run; the callers check this. Cutting 13 to 15 from a run
// of 10 to 20 shortens the entry to 10 to 12 and adds 16 to 20, with length 20 - 15 = 5.
void TVODFile::CutByteRun(TLockEntry entry, int64_t offset, int64_t count) {
    TVODFileLock& run = entry->second;
    const int64_t last = offset + count - 1;
    // Copied now, because the entry behind run may be gone by the time the tail is added.
    const int64_t runLast = run.LastOffset;
    // What stays before the removed bytes keeps the entry; what stays after
    // them becomes a run of its own.
    if (run.Offset < offset) {
        run.LastOffset = offset - 1;
        run.Length = run.LastOffset - run.Offset + 1;
        ++entry;
    } else {
        // When the cut starts at the first byte, the entry goes before the tail is added, so its
        // node can be reused for the tail.
        entry = DropEntry(entry);
    }
    if (runLast > last)
        AddEntry(entry, TVODFileLock{last + 1, runLast, runLast - last, true});
}

bool TVODFile::UnlockRange(int64_t offset, int64_t length) {
    return RemoveLock(offset) > 0;
}

bool TVODFile::UnlockByteRun(int64_t offset, int64_t count) {
    // Held over both attempts so that no other thread changes the locks between them.
    TVODSectionGuard<TVODFile> guard(*this);
    if (RemoveByteRun(offset, count))
        return true;
    // Not one run: byte by byte, as the separate unlocks would go.
    bool all = count > 0;
    // A byte that is not locked does not stop the loop: the remaining ones are still released and
    // the result turns false. A count of 0 or less also gives false.
    for (int64_t i = 0; i < count; ++i)
        if (!UnlockRange(offset + i, 1))
            all = false;
    return all;
}

// ---- TVODFileManager --------------------------------------------------------

TVODFileManager::TVODFileManager(TVODEnvironment* environment) : environment_(environment) {}

TVODFileManager::~TVODFileManager() {
    // Files go in reverse order of the table; their streams are gone by now.
    while (!files_.empty())
        files_.pop_back();
}

std::unique_ptr<TVODFileStream> TVODFileManager::CreateFileStream(TVODFile* file) {
    return std::make_unique<TVODFileStream>(file, false);
}

// The other Raise helpers of the manager compose their text and end here, so their failures share
// one error code and differ in the text.
void TVODFileManager::RaiseError(const std::string& text) {
    RaiseVODError(voderr::FileManager, voderr::FileManagerMsg, {text});
}

void TVODFileManager::RaiseCreateError(const std::string& name, const std::string& osText) {
    RaiseError(ComposeMessage("Cannot create file %s (OS Error: %s)", {name, osText}));
}

void TVODFileManager::RaiseOpenError(const std::string& name, const std::string& osText) {
    RaiseError(ComposeMessage("Cannot open file %s (OS Error: %s)", {name, osText}));
}

void TVODFileManager::RaiseAccessDenied(const std::string& name) {
    RaiseError(ComposeMessage("Access denied to the file %s", {name}));
}

void TVODFileManager::RaiseNotFound(const std::string& name) {
    RaiseError(ComposeMessage("File %s not found", {name}));
}

void TVODFileManager::RaiseRenameError(const std::string& oldName, const std::string& newName,
                                       const std::string& osText) {
    RaiseError(ComposeMessage("Cannot rename the file %s to %s (OS Error: %s)",
                              {oldName, newName, osText}));
}

void TVODFileManager::RaiseDeleteError(const std::string& name, const std::string& osText) {
    RaiseError(ComposeMessage("Cannot delete the file %s (OS Error: %s)", {name, osText}));
}

void TVODFileManager::RaiseSetSizeError(const std::string& name, const std::string& osText) {
    RaiseError(ComposeMessage("Cannot set the size of the file %s (OS Error: %s)", {name, osText}));
}

void TVODFileManager::RaiseFlushError(const std::string& name, const std::string& osText) {
    RaiseError(ComposeMessage("Cannot flush the file %s (OS Error: %s)", {name, osText}));
}

void TVODFileManager::RaiseListError(const std::string& folder, const std::string& osText) {
    RaiseError(ComposeMessage("Cannot list the folder %s (OS Error: %s)", {folder, osText}));
}

void TVODFileManager::RaiseWriteError(const TVODFile& file) {
    // A file without a recorded error is reported as EIO, so the message does not carry the text
    // for error 0.
    RaiseError(
        ComposeMessage("Cannot write to the file %s (OS Error: %s)",
                       {file.Name, OSErrorText(file.LastError != 0 ? file.LastError : EIO)}));
}

void TVODFileManager::RaiseCloseError(const std::string& name, const std::string& osText) {
    RaiseError(ComposeMessage("Cannot close the file %s (OS Error: %s)", {name, osText}));
}

std::string TVODFileManager::OSErrorText(int error) const {
    return TVODEnvironment::OSErrorText(error);
}

int TVODFileManager::CompareNames(std::string_view a, std::string_view b) const {
    // Exact bytes: names that differ only in case are two files on disk,
    // and the engine always spells one object's file name the same way.
    return a.compare(b);
}

// Binary search that depends on files_ being sorted by CompareNames. On a miss, index is the place
// where the name belongs: with "a" and "c" in the table, "b" gives false and 1. The index holds
// until the table next changes.
bool TVODFileManager::FindFile(const std::string& name, int32_t& index) const {
    TVODSectionGuard<const TVODFileManager> guard(*this);
    auto it = std::lower_bound(files_.begin(), files_.end(), name,
                               [this](const std::unique_ptr<TVODFile>& f, const std::string& n) {
                                   return CompareNames(f->Name, n) < 0;
                               });
    index = static_cast<int32_t>(it - files_.begin());
    return it != files_.end() && CompareNames((*it)->Name, name) == 0;
}

TVODFile* TVODFileManager::Find(const std::string& name) const {
    int32_t index = 0;
    return FindFile(name, index) ? files_[index].get() : nullptr;
}

// The index must come from a FindFile for this file's name on the table as it stands now, or the
// sort order breaks and later searches miss files.
void TVODFileManager::InsertFile(int32_t index, std::unique_ptr<TVODFile> file) {
    ReserveFor(files_, FileCount() + 1, kFileCapacityStart, kFileCapacityStep);
    files_.insert(files_.begin() + index, std::move(file));
}

std::unique_ptr<TVODFile> TVODFileManager::ExtractFile(int32_t index) {
    // Moved out first, since erasing the slot would otherwise destroy the file. The caller now
    // owns it, and ignoring the result destroys it.
    std::unique_ptr<TVODFile> file = std::move(files_[index]);
    files_.erase(files_.begin() + index);
    return file;
}

std::unique_ptr<TVODFileStream> TVODFileManager::CreateFile(const std::string& name, bool exclusive,
                                                            bool temporary, bool hidden) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    int32_t index = 0;
    if (FindFile(name, index)) {
        TVODFile* file = files_[index].get();
        // A known file can be created again only when no stream is open on it; the same object is
        // then reused with the new flags.
        if (file->OpenCount > 0)
            RaiseAccessDenied(name);
        file->Exclusive = exclusive;
        file->Temporary = temporary;
        file->Hidden = hidden;
        return file->CreateAndOpen();
    }
    std::unique_ptr<TVODFile> file = CreateFileObject();
    file->Name = name;
    file->Exclusive = exclusive;
    file->Temporary = temporary;
    file->Hidden = hidden;
    // Opened before it enters the table, so a failed create leaves no entry behind. The index is
    // still right because the manager's section has been held since the search.
    std::unique_ptr<TVODFileStream> stream = file->CreateAndOpen();
    InsertFile(index, std::move(file));
    return stream;
}

std::unique_ptr<TVODFileStream> TVODFileManager::OpenFile(const std::string& name, bool exclusive,
                                                          bool readOnly, bool hidden) {
    return OpenNamedFile(name, exclusive, readOnly, hidden, false);
}

std::unique_ptr<TVODFileStream> TVODFileManager::OpenFileIfPresent(const std::string& name,
                                                                   bool exclusive, bool readOnly,
                                                                   bool hidden) {
    return OpenNamedFile(name, exclusive, readOnly, hidden, true);
}

// Shared body of OpenFile and OpenFileIfPresent: missingIsNull chooses between a null result and
// an error when there is no such file.
std::unique_ptr<TVODFileStream> TVODFileManager::OpenNamedFile(const std::string& name,
                                                               bool exclusive, bool readOnly,
                                                               bool hidden, bool missingIsNull) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    int32_t index = 0;
    if (FindFile(name, index)) {
        TVODFile* file = files_[index].get();
        // The first open sets the sharing mode. Later opens succeed if both the file and the
        // request are shared, so an exclusive request on a file already open is denied.
        if (file->OpenCount == 0) {
            file->Exclusive = exclusive;
            file->Hidden = hidden;
        } else if (file->Exclusive || exclusive) {
            RaiseAccessDenied(name);
        }
        return file->Open(readOnly);
    }
    // For a memory-based manager the table is the whole set of files, so a name not found there
    // does not exist. Other managers go on and let a new file object try.
    if (IsMemoryBased()) {
        if (missingIsNull)
            return nullptr;
        RaiseNotFound(name);
    }
    std::unique_ptr<TVODFile> file = CreateFileObject();
    file->Name = name;
    file->Exclusive = exclusive;
    file->Hidden = hidden;
    std::unique_ptr<TVODFileStream> stream =
        missingIsNull ? file->OpenIfPresent(readOnly) : file->Open(readOnly);
    // A missing file adds nothing to the table; the unused file object is freed on return.
    if (!stream)
        return nullptr;
    InsertFile(index, std::move(file));
    return stream;
}

int32_t TVODFileManager::IndexOfFile(const TVODFile* file) const {
    // A table of a few dozen entries is scanned for the object itself: a
    // name search compares long paths that share their folder byte by byte
    // at each step, and every stream's close comes here.
    constexpr size_t kScannedFiles = 64;
    if (files_.size() <= kScannedFiles) {
        for (size_t i = 0; i < files_.size(); ++i)
            if (files_[i].get() == file)
                return static_cast<int32_t>(i);
        return -1;
    }
    int32_t index = 0;
    // A matching name is not enough, because the entry under it may be another object; the pointer
    // decides.
    return FindFile(file->Name, index) && files_[index].get() == file ? index : -1;
}

void TVODFileManager::CloseFile(TVODFile* file) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    // A file that is null or not in the table is ignored. DeleteHeldFile relies on this when it
    // resets a stream whose file it has already taken out.
    const int32_t index = file ? IndexOfFile(file) : -1;
    if (index < 0 || file->OpenCount <= 0)
        return;
    // The entry leaves the table whether or not the close succeeded, so a
    // failed close cannot leave a file that can never be opened again.
    bool last = file->OpenCount == 1;
    // Only the last close can drop the entry. A memory-based file that is not temporary stays, so
    // it can be opened again by name; a temporary one goes under any manager.
    bool drop = last && (file->Temporary || (!IsMemoryBased() && !IsExclusiveAccess()));
    std::unique_ptr<TVODFile> dropped;
    if (drop)
        dropped = ExtractFile(index);
    file->Close();
    // Deleting follows the close, and dropped still owns the file here, so the pointer stays valid
    // until the method ends.
    if (last && file->Temporary)
        file->Delete();
}

void TVODFileManager::RenameFile(const std::string& oldName, const std::string& newName) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    int32_t newIndex = 0;
    // A target name already in the table is refused, even if that file is closed, which also
    // refuses renaming a listed file to its own name.
    if (FindFile(newName, newIndex))
        RaiseAccessDenied(newName);
    int32_t index = 0;
    if (FindFile(oldName, index)) {
        TVODFile* file = files_[index].get();
        if (file->OpenCount != 0)
            RaiseAccessDenied(oldName);
        // From here until the file is back in the table its place no longer fits its name, so it
        // is extracted before the next search.
        file->Rename(newName);
        std::unique_ptr<TVODFile> moved = ExtractFile(index);
        // Searched again because the extraction may shift the place. Renaming "a" to "c" among
        // "a", "b" and "d" gives 2 at first, but 1 once "a" is out.
        FindFile(newName, newIndex);
        InsertFile(newIndex, std::move(moved));
        return;
    }
    if (IsMemoryBased())
        RaiseNotFound(oldName);
    // A file not in the table is renamed through a passing object, which is freed at the end and
    // does not enter the table.
    std::unique_ptr<TVODFile> temporary = CreateFileObject();
    temporary->Name = oldName;
    temporary->Rename(newName);
}

void TVODFileManager::DeleteFile(const std::string& name) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    int32_t index = 0;
    if (FindFile(name, index)) {
        TVODFile* file = files_[index].get();
        if (file->OpenCount != 0)
            RaiseAccessDenied(name);
        // Deleted before the entry goes, so an error here leaves the table as it was.
        file->Delete();
        ExtractFile(index);
        return;
    }
    if (IsMemoryBased())
        RaiseNotFound(name);
    std::unique_ptr<TVODFile> temporary = CreateFileObject();
    temporary->Name = name;
    temporary->Delete();
}

// Deletes a file while the caller's stream still has it open, and leaves the stream null. A null
// or already closed stream is ignored.
void TVODFileManager::DeleteHeldFile(std::unique_ptr<TVODFileStream>& stream) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    TVODFile* file = stream ? stream->File() : nullptr;
    if (!file)
        return;
    int32_t index = 0;
    // The file must be in the table and open once, by this stream alone; otherwise another stream
    // would be left over a deleted file.
    if (!FindFile(file->Name, index) || files_[index].get() != file || file->OpenCount != 1)
        RaiseAccessDenied(file->Name);
    file->Delete();
    file->Removed = true;
    // This pointer keeps the file alive while the stream, which still refers to it, is closed
    // below.
    std::unique_ptr<TVODFile> removed = ExtractFile(index);
    // The stream finds no entry any more and lets go of the file; the file
    // closes here. A close that fails after the removal has nothing left to
    // undo: the caller has already passed the point the removal marks.
    stream.reset();
    try {
        removed->Close();
    } catch (...) {
    }
}

void TVODFileManager::ListFiles(const std::string& mask, bool withExtensions,
                                TVODStringsList& list) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    for (const std::unique_ptr<TVODFile>& file : files_) {
        // The mask is matched against the full stored name, folder included, though only the file
        // name is listed.
        if (!MatchWildcardMask(file->Name, mask, 0, false))
            continue;
        std::string name = FileNameOfPath(file->Name);
        // The empty extension means any: "users.dat" is listed as "users".
        list.Add(withExtensions ? name : RemoveFileExtension(name, ""));
    }
}

bool TVODFileManager::FileExists(const std::string& name, bool hidden) {
    return Find(name) != nullptr;
}

int64_t TVODFileManager::GetFileCreated(const std::string& name, bool hidden) {
    // Held over both the search and the use of the file, so the entry cannot be dropped in
    // between. An unknown name gives 0.
    TVODSectionGuard<TVODFileManager> guard(*this);
    TVODFile* file = Find(name);
    return file ? file->GetCreated() : 0;
}

int64_t TVODFileManager::GetFileModified(const std::string& name, bool hidden) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    TVODFile* file = Find(name);
    return file ? file->GetModified() : 0;
}

int64_t TVODFileManager::GetFileSize(const std::string& name, bool hidden) {
    TVODSectionGuard<TVODFileManager> guard(*this);
    TVODFile* file = Find(name);
    return file ? file->GetSize() : 0;
}

// ---- TVODFileStream ---------------------------------------------------------

TVODFileStream::TVODFileStream(TVODFile* file, bool readOnly) : ReadOnly(readOnly), file_(file) {}

TVODFileStream::~TVODFileStream() {
    // A destructor cannot report: a failing close is only seen through an
    // explicit Close.
    try {
        Close();
    } catch (...) {
    }
}

void TVODFileStream::Close() {
    if (!file_)
        return;
    // Sections still held through Lock are released first. CloseFile enters the manager's section
    // before the file's, and waiting for it with the file's held would reverse that order.
    while (lockDepth_ > 0)
        Unlock();
    TVODFile* file = file_;
    // Cleared before the call, so a second Close, such as the destructor's after a failed one,
    // does nothing.
    file_ = nullptr;
    file->Manager()->CloseFile(file);
}

int64_t TVODFileStream::GetSize() const {
    return file_ ? file_->GetSize() : 0;
}

void TVODFileStream::SetSize(int64_t size) {
    if (!file_)
        return;
    file_->SetSize(size);
    // A position past the new end is pulled back: at 500, shrinking to 200 leaves it at 200.
    // Growing the file does not move it.
    if (position_ > size)
        position_ = size;
}

int64_t TVODFileStream::Seek(int64_t offset, int32_t origin) {
    if (!file_)
        return -1;
    TVODSectionGuard<TVODFile> guard(*file_);
    int64_t answer;
    // Origin 1 counts from this stream's position, not the file's shared one, so it is turned into
    // an absolute seek: at 100, an offset of -30 seeks to 70. A sum beyond INT64_MAX gives -1
    // without touching the file.
    if (origin == 1)
        answer = position_ > 0 && offset > INT64_MAX - position_
                     ? -1
                     : file_->Seek(position_ + offset, 0);
    else
        answer = file_->Seek(offset, origin);
    // A failed seek leaves the stream where it was.
    if (answer >= 0)
        position_ = answer;
    return answer;
}

// The file's position is shared by every stream over it, so it is set to
// this stream's position before each transfer, also while the stream holds
// the file lock: another stream may have moved it before the lock was taken.
void TVODFileStream::SyncPosition() {
    file_->Seek(position_, 0);
}

// Frame for the reads and writes at the current position: the file's section is held from setting
// the position to the end of the transfer. The stream advances by the bytes really moved, so at
// 100, a request for 50 that yields 20 leaves it at 120; a failure does not move it.
template <class Transfer>
int32_t TVODFileStream::Move(Transfer transfer) {
    if (!file_)
        return -1;
    TVODSectionGuard<TVODFile> guard(*file_);
    SyncPosition();
    int32_t done = transfer();
    if (done > 0)
        position_ += done;
    return done;
}

int32_t TVODFileStream::ReadDataToBytes(TVODBytes& bytes, int32_t offset, int32_t count) {
    return Move([&] { return file_->ReadToBytes(bytes, offset, count); });
}

int32_t TVODFileStream::ReadData(void* buffer, int32_t count) {
    return Move([&] { return file_->Read(buffer, count); });
}

int32_t TVODFileStream::ReadDataAt(void* buffer, int32_t count, int64_t offset) {
    if (!file_ || offset < 0)
        return -1;
    // The file's ReadAt holds its section for the whole read; the position
    // is this stream's own, which no other stream reads.
    const int32_t done = file_->ReadAt(buffer, count, offset);
    // Unlike Move, this sets the position even when nothing is read: 512 bytes read at 4096 leave
    // it at 4608, and a failed read leaves it at 4096.
    position_ = done > 0 ? offset + done : offset;
    return done;
}

bool TVODFileStream::ReadHeadInPlace(void* buffer, int32_t count, int64_t knownSize) {
    // On false the stream's position is untouched, so the caller can still read the head in the
    // ordinary way.
    if (!file_ || !file_->ReadHeadInPlace(buffer, count, knownSize))
        return false;
    position_ = count;
    return true;
}

int32_t TVODFileStream::WriteDataFromBytes(const TVODBytes& bytes, int32_t offset, int32_t count) {
    // Refused by the stream's own flag before the file is touched, so a read-only stream cannot
    // write even if another stream over the same file can.
    if (ReadOnly)
        return -1;
    return Move([&] { return file_->WriteFromBytes(bytes, offset, count); });
}

int32_t TVODFileStream::WriteData(const void* buffer, int32_t count) {
    if (ReadOnly)
        return -1;
    return Move([&] { return file_->Write(buffer, count); });
}

const std::string& TVODFileStream::GetFileName() const {
    // The method returns a reference, so the empty name for a closed stream must outlive the call.
    static const std::string none;
    return file_ ? file_->Name : none;
}

bool TVODFileStream::WasOpenedReadOnly() const {
    return file_ && file_->ReadOnlyAttribute;
}

int64_t TVODFileStream::GetFileCreated() const {
    return file_ ? file_->GetCreated() : 0;
}

int64_t TVODFileStream::GetFileModified() const {
    return file_ ? file_->GetModified() : 0;
}

bool TVODFileStream::LockRange(bool lock, int64_t offset, int64_t length) {
    if (!file_)
        return false;
    // Locks are recorded on the file without naming a stream, so two streams over one file
    // conflict over the same bytes.
    return lock ? file_->LockRange(offset, length) : file_->UnlockRange(offset, length);
}

bool TVODFileStream::UnlockByteRun(int64_t offset, int64_t count) {
    return file_ && file_->UnlockByteRun(offset, count);
}

void TVODFileStream::Flush() {
    if (file_)
        file_->Flush();
}

// Keeps the file's section beyond a single call, so several transfers can run without other
// threads in between. Calls nest, and Close releases whatever depth is left.
void TVODFileStream::Lock() {
    if (!file_)
        return;
    file_->Enter();
    ++lockDepth_;
}

void TVODFileStream::Unlock() {
    // An Unlock without a matching Lock is ignored, so it cannot leave a section this stream did
    // not enter.
    if (!file_ || lockDepth_ <= 0)
        return;
    // Lowered while the section is still held, since another thread may enter as soon as Leave
    // returns.
    --lockDepth_;
    file_->Leave();
}

// ---- times ------------------------------------------------------------------

int64_t SystemTimeToTimestamp(const TSystemTime& time) {
    TVODTimestampParts parts;
    parts.Year = time.Year;
    parts.Month = time.Month;
    parts.Day = time.Day;
    parts.Hour = time.Hour;
    parts.Minute = time.Minute;
    parts.Second = time.Second;
    parts.MSecond = time.Millisecond;
    int64_t timestamp = 0;
    // A time that cannot be encoded gives 0 rather than an error.
    return EncodeTimestampValue(parts, false, timestamp) ? timestamp : 0;
}

// ---- path and file-name routines --------------------------------------------

bool IsRelativePath(std::string_view path) {
    // The test looks at the first character alone, and an empty path counts as relative.
    return path.empty() || path.front() != kPathDelimiter;
}

// Without a delimiter the whole text comes back, not an empty folder: with "/" as delimiter,
// "/a/b.dat" gives "/a" but "b.dat" gives "b.dat".
std::string PathWithoutFileName(std::string_view path) {
    size_t delimiter = path.rfind(kPathDelimiter);
    return std::string(delimiter == std::string_view::npos ? path : path.substr(0, delimiter));
}

std::string FileNameOfPath(std::string_view path) {
    size_t delimiter = path.rfind(kPathDelimiter);
    // A path that ends in a delimiter gives an empty name.
    return std::string(delimiter == std::string_view::npos ? path : path.substr(delimiter + 1));
}

std::string RemoveFileExtension(std::string_view name, std::string_view ext) {
    size_t dot = ExtensionDot(name);
    if (dot == std::string_view::npos)
        return std::string(name);
    // A given extension must include its dot and match in case: removing ".dat" turns "users.dat"
    // into "users" but leaves "users.DAT" alone.
    if (!ext.empty() && name.substr(dot) != ext)
        return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string ExtensionOfFileName(std::string_view name) {
    size_t dot = ExtensionDot(name);
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// The new extension must bring its own dot. A name without an extension comes back unchanged, so
// this does not add one.
std::string ChangeFileExtension(std::string_view name, std::string_view newExt) {
    size_t dot = ExtensionDot(name);
    if (dot == std::string_view::npos)
        return std::string(name);
    return std::string(name.substr(0, dot)) + std::string(newExt);
}

// Swaps the extension if it equals oldExt and appends newExt otherwise. From ".dat" to ".bak",
// "users.dat" becomes "users.bak" but "users.v2" becomes "users.v2.bak".
std::string ReplaceFileExtension(std::string_view name, std::string_view oldExt,
                                 std::string_view newExt) {
    std::string_view trimmed = TrimControls(name);
    if (!oldExt.empty() && oldExt == ExtensionOfFileName(trimmed))
        return ChangeFileExtension(trimmed, newExt);
    return std::string(trimmed) + std::string(newExt);
}

std::string EnsureTrailingBackslash(std::string_view path) {
    std::string trimmed(TrimControls(path));
    // An empty path stays empty; adding the delimiter would turn it into the root.
    if (!trimmed.empty() && trimmed.back() != kPathDelimiter)
        trimmed += kPathDelimiter;
    return trimmed;
}

// Joins with exactly one delimiter added when the folder lacks it; an empty folder gives the name
// alone. The folder is trimmed, the name is taken as it is.
std::string PathInFolder(std::string_view folder, std::string_view name) {
    std::string_view trimmed = TrimControls(folder);
    const bool delimit = !trimmed.empty() && trimmed.back() != kPathDelimiter;
    std::string path;
    path.reserve(trimmed.size() + (delimit ? 1 : 0) + name.size());
    path.append(trimmed);
    if (delimit)
        path += kPathDelimiter;
    path.append(name);
    return path;
}

std::string StripTrailingBackslash(std::string_view path) {
    std::string trimmed(TrimControls(path));
    // One delimiter at most is removed, and a path that is just the delimiter becomes empty.
    if (!trimmed.empty() && trimmed.back() == kPathDelimiter)
        trimmed.pop_back();
    return trimmed;
}
