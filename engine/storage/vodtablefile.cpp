// The block-file manager's header, names, opening and access bracket. The
// cache lives in vodbuffer.cpp.

#include "engine/storage/vodtablefile.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodmath.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodjournal.h"

namespace {

constexpr char kEncryptionStatusDetail[] =
    "The encryption status does not match the encryption status in the configuration or catalog";
constexpr char kPasswordDetail[] =
    "The encryption password does not match the default or current engine encryption password, "
    "which may be caused by the character set not matching the character set in use by the "
    "engine";
constexpr char kCharacterSetDetail[] =
    "The character set does not match the character set in use by the engine";
constexpr char kSignatureDetail[] =
    "The signature does not match the default or current engine signature";
constexpr char kStructureDetail[] =
    "The internal structure does not match the structure in the catalog";
constexpr char kFileCreatedWarning[] =
    "The table file %s was not present on disk and was automatically created";

}  // namespace

TVODStreamLock::TVODStreamLock(TVODFileStream* stream) : stream_(stream) {
    stream_->Lock();
}

TVODStreamLock::~TVODStreamLock() {
    stream_->Unlock();
}

TVODTableFileManager::TVODTableFileManager(TVODTableServices* tableManager)
    : tableManager_(tableManager), serial_(NextSerial()) {
    const TVODTableDef& table = tableManager_->GetTable();
    // Temporary tables share one folder: each is stored under its unique
    // name.
    fileName_ = table.IsTransientOrTemporary() ? table.GetStoredName() : table.GetName();
}

TVODTableFileManager::~TVODTableFileManager() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report the failure; the cache is freed below.
    }
    DiscardCache(false);
    FreeParkedBlocks();
    FreeSlabs();
}

// ---- names ------------------------------------------------------------------

const std::string& TVODTableFileManager::GetFolder() {
    // The files of one table lie in one folder: a file that reads through
    // another file of its table (an index or BLOB file through the rows')
    // takes that file's folder rather than forming it again.
    if (folder_.empty())
        folder_ = readBufferLender_ && readBufferLender_->tableManager_ == tableManager_
                      ? readBufferLender_->GetFolder()
                      : FormFolder();
    return folder_;
}

std::string TVODTableFileManager::FormFolder() {
    TVODTableDef& table = Table();
    bool memory = tableManager_->GetFileManager().IsMemoryBased();
    bool copyOfPersistent = table.IsAlterationWorkCopy() && !table.IsWorkCopyOfTemporary();
    const bool temporaryFiles = table.IsTransient() || (table.IsTemporary() && !copyOfPersistent);
    // A query's result and other temporary tables on disk lie in the
    // engine's folder for them, a stored table's in the database folder:
    // the one name each needs.
    if (!memory && !tableManager_->IsInInformationSchema())
        return temporaryFiles ? tableManager_->GetTempTablesFolder()
                              : tableManager_->GetDatabaseFolder();
    TVODTableFileLocation where = tableManager_->GetFileLocation();
    // Each part is trimmed and ends with the delimiter, appended in place.
    std::string folder;
    auto parts = [&folder](std::initializer_list<std::string_view> texts) -> std::string {
        for (std::string_view text : texts)
            folder += EnsureTrailingBackslash(text);
        return std::move(folder);
    };
    if (where.InformationSchema)
        return parts({where.ProcessText, where.SessionID, where.SessionName, where.DatabaseName,
                      "Information"});
    // What is left lies in memory files.
    if (temporaryFiles)
        return parts({where.ProcessText, where.DatabaseName, "Temporary"});
    if (where.PerSessionDatabase)
        return parts({where.ProcessText, where.SessionID, where.SessionName, where.DatabaseName});
    return parts({where.DatabaseName});
}

std::string TVODTableFileManager::GetFileName() {
    return GetFileName(std::string_view());
}

std::string TVODTableFileManager::GetFileName(std::string_view suffix) {
    const std::string& folder = GetFolder();
    std::string name;
    name.reserve(folder.size() + fileName_.size() + suffix.size());
    name.append(folder).append(fileName_).append(suffix);
    return name;
}

std::string TVODTableFileManager::GetBackupFileName() {
    return GetFileName(tableManager_->GetOldFileSuffix());
}

bool TVODTableFileManager::FileExists() {
    if (Table().IsTransient())
        return false;
    return tableManager_->GetFileManager().FileExists(GetFileName(), false);
}

void TVODTableFileManager::SetFileExtension(const std::string& ext) {
    if (IsOpen() || ext == extension_)
        return;
    if (extension_.empty())
        fileName_ += ext;
    else
        fileName_ = ReplaceFileExtension(fileName_, extension_, ext);
    extension_ = ext;
}

// ---- counters ---------------------------------------------------------------

int32_t TVODTableFileManager::GetNextFreeBlock() const {
    return freeListHead_ != 0 ? freeListHead_ : blockCountPlus1_;
}

int32_t TVODTableFileManager::CheckedNextFreeBlock() {
    if (freeListHead_ < 0 || freeListHead_ > GetBlockCount())
        RaiseCorrupt("Invalid free " + GetBlockKindName() + " list head (" +
                     std::to_string(freeListHead_) + ")");
    return GetNextFreeBlock();
}

void TVODTableFileManager::SetFreeListHead(int32_t block) {
    if (block == freeListHead_)
        return;
    freeListHead_ = block;
    headerDirty_ = true;
}

void TVODTableFileManager::SetBlockCount(int32_t count) {
    if (count + 1 == blockCountPlus1_)
        return;
    blockCountPlus1_ = count + 1;
    headerDirty_ = true;
}

void TVODTableFileManager::SetWriteInProgress(bool flag) {
    if ((writeInProgress_ != 0) == flag)
        return;
    writeInProgress_ = flag ? 1 : 0;
    headerDirty_ = true;
}

void TVODTableFileManager::IncBlockCount() {
    ++blockCountPlus1_;
    headerDirty_ = true;
}

int64_t TVODTableFileManager::GetFileSizeLimit() {
    return tableManager_->GetFileManager().GetMaxFileSize();
}

void TVODTableFileManager::CheckFull() {
    int64_t end = static_cast<int64_t>(GetFirstBlockOffset()) +
                  static_cast<int64_t>(GetBlockSize()) * blockCountPlus1_;
    if (end > GetFileSizeLimit())
        RaiseVODError(voderr::Full, voderr::FullMsg,
                      {Table().GetTypeName(), Table().GetName(), GetFileName()});
}

void TVODTableFileManager::RaiseCorrupt(const std::string& detail) {
    RaiseVODError(voderr::Corrupt, voderr::CorruptMsg,
                  {Table().GetTypeName(), Table().GetName(), detail});
}

void TVODTableFileManager::CheckOpen() {
    if (!IsOpen())
        RaiseVODError(voderr::NotOpen, voderr::NotOpenMsg,
                      {Table().GetTypeName(), Table().GetName(), GetFileName()});
}

void TVODTableFileManager::SetCacheModeFromLocks() {
    const int32_t mode =
        (Table().GetHeldLocks() & kHeldLockExclusive) ? kCacheExclusive : kCacheShared;
    // A run kept from a read in the shared mode is no record of a file this
    // session may write.
    if (mode != cacheMode_)
        DropKeptRun();
    cacheMode_ = mode;
}

// ---- header -----------------------------------------------------------------

void TVODTableFileManager::InitHeader() {
    NoteBlocksChanged();
    // An open file keeps the name it was opened under.
    if (!IsOpen())
        SetFileExtension(GetFileExtension());
    TVODTableDef& table = Table();
    structureChecksum_ = table.GetStructureChecksum();
    signatureDigest_.Assign(tableManager_->GetSignatureDigest());
    encrypted_ = table.IsEncrypted();
    passwordDigest_.Assign(tableManager_->GetPasswordDigest());
    if (encrypted_) {
        header_.SetCipherKey(passwordDigest_);
        buffersKeyed_ = true;
        for (TVODMemoryStream* buffer :
             {readBuffer_.get(), writeBuffer_.get(), spill_ ? &spill_->buffer : nullptr})
            if (buffer)
                buffer->SetCipherKey(passwordDigest_);
    }
    blockCountPlus1_ = 1;
    freeListHead_ = 0;
    truncatePending_ = false;
    SetCacheModeFromLocks();
    ResetCache();
}

void TVODTableFileManager::WriteHeaderFields(bool bumpCounter) {
    TVODTableDef& table = Table();
    structureChecksum_ = table.GetStructureChecksum();
    encrypted_ = table.IsEncrypted();
    if (bumpCounter)
        StepCounter(changeCounter_, 1);
    header_.WriteLongWord(structureChecksum_);
    signatureDigest_.WriteToStream(header_);
    header_.WriteInteger(characterSet_);
    header_.WriteByte(encrypted_ ? 1 : 0);
    if (encrypted_) {
        passwordDigest_.WriteToStream(header_);
    } else {
        // An unencrypted file carries no trace of the password.
        header_.ZeroFill(16);
    }
    header_.WriteInteger(changeCounter_);
    header_.WriteInteger(freeListHead_);
    header_.WriteInteger(blockCountPlus1_);
    header_.WriteByte(writeInProgress_);
}

void TVODTableFileManager::ReadHeaderFields() {
    structureChecksum_ = header_.ReadLongWord();
    signatureDigest_.ReadFromStream(header_);
    characterSet_ = header_.ReadInteger();
    encrypted_ = header_.ReadByte() != 0;
    storedPasswordDigest_.ReadFromStream(header_);
    changeCounter_ = header_.ReadInteger();
    freeListHead_ = header_.ReadInteger();
    blockCountPlus1_ = header_.ReadInteger();
    writeInProgress_ = header_.ReadByte();
}

int32_t TVODTableFileManager::ComposeHeader() {
    int32_t size = GetHeaderSize();
    header_.SetSize(size);
    header_.SetPosition(0);
    header_.ZeroFill(0);
    header_.SetPosition(0);
    WriteHeaderFields(writeInProgress_ != 0);
    if (Table().IsEncrypted()) {
        header_.SetPosition(0);
        header_.EncryptData(size);
    }
    return size;
}

void TVODTableFileManager::WriteHeaderToFile() {
    int32_t size = ComposeHeader();
    if (TVODJournal* journal = Journal())
        journal->Preserve(*stream_, 0, size);
    stream_->Seek(0, 0);
    if (stream_->WriteData(header_.Memory(), size) != size)
        tableManager_->GetFileManager().RaiseWriteError(*stream_->File());
    unwrittenHeader_.clear();
    flagOnDisk_ = writeInProgress_ != 0;
    if (!flagOnDisk_)
        flagIsOurs_ = false;
    // Every block written early is counted now.
    diskBlockCount_ = GetBlockCount();
    appendedOnDisk_ = false;
}

void TVODTableFileManager::KeepHeaderUnwritten() {
    int32_t size = ComposeHeader();
    unwrittenHeader_.assign(reinterpret_cast<const char*>(header_.Memory()),
                            static_cast<size_t>(size));
    flagOnDisk_ = flagIsOurs_ = false;
    // The header kept counts every block the save wrote.
    diskBlockCount_ = GetBlockCount();
    appendedOnDisk_ = false;
}

void TVODTableFileManager::WriteUnwrittenHeader() {
    if (unwrittenHeader_.empty())
        return;
    CheckOpen();
    TVODStreamLock lock(stream_.get());
    const auto size = static_cast<int32_t>(unwrittenHeader_.size());
    stream_->Seek(0, 0);
    if (stream_->WriteData(unwrittenHeader_.data(), size) != size)
        tableManager_->GetFileManager().RaiseWriteError(*stream_->File());
    unwrittenHeader_.clear();
}

TVODJournal* TVODTableFileManager::Journal() {
    if (!stream_ || Table().IsTransientOrTemporary())
        return nullptr;
    TVODJournal* journal = tableManager_->GetJournal();
    return journal && journal->IsBegun() ? journal : nullptr;
}

void TVODTableFileManager::JournalPendingWrites() {
    TVODJournal* journal = Journal();
    if (!journal || (!SaveIsPending() && !truncatePending_))
        return;
    // The journal file is made first, outside this file's section: making
    // it takes the file manager's section, which an open takes before a
    // file's, so taking it under a file's section could deadlock. Then the
    // records go to it a write run at a time, each written before the next
    // is gathered: a save of many blocks, or emptying a large file (a
    // published-updates log after its save), holds one run in memory. The
    // journal's header and this file's record wait for the first run.
    journal->AddFile(*stream_);
    journal->MakeFile();
    TVODStreamLock lock(stream_.get());
    journal->Preserve(*stream_, 0, GetHeaderSize(), false);
    if (truncatePending_) {
        const int64_t size = stream_->GetSize();
        for (int64_t at = GetFirstBlockOffset(); at < size; at += kMaxWriteRunSize) {
            journal->Preserve(*stream_, at, std::min<int64_t>(size - at, kMaxWriteRunSize), false);
            journal->WriteRecords();
        }
    } else {
        const int32_t blockSize = GetBlockSize();
        const int32_t perRun = std::max(kMaxWriteRunSize / std::max(blockSize, 1), 1);
        // The changed blocks in the cache, in file order; the spilled ones
        // are walked in their own map, so the list stays within the cache's
        // size however many blocks a long write changed.
        std::vector<int32_t> cached;
        for (const TVODTableFileBuffer* b = lruHead_; b; b = b->older_)
            if (b->modified_ && b->GetBlockNo() <= diskBlockCount_)
                cached.push_back(b->GetBlockNo());
        std::sort(cached.begin(), cached.end());
        size_t nextCached = 0;
        // The first changed block after the one given, cached or spilled;
        // 0 past the last.
        auto changedAfter = [&](int32_t blockNo) {
            while (nextCached < cached.size() && cached[nextCached] <= blockNo)
                ++nextCached;
            const int32_t found = nextCached < cached.size() ? cached[nextCached] : 0;
            const int32_t limit = found != 0 ? found : diskBlockCount_ + 1;
            for (int32_t spilled = blockNo + 1; spilledCount_ > 0 && spilled < limit; ++spilled)
                if (IsSpilled(spilled))
                    return spilled;
            return found;
        };
        // Adjacent blocks are read and kept as one range.
        int32_t gathered = 0;
        for (int32_t first = changedAfter(0); first != 0;) {
            int32_t count = 1;
            int32_t next = changedAfter(first);
            while (next == first + count && count < perRun) {
                ++count;
                next = changedAfter(next);
            }
            if (gathered + count > perRun) {
                journal->WriteRecords();
                gathered = 0;
            }
            journal->Preserve(*stream_,
                              GetFirstBlockOffset() + static_cast<int64_t>(first - 1) * blockSize,
                              static_cast<int64_t>(count) * blockSize, false);
            gathered += count;
            first = next;
        }
    }
}

void TVODTableFileManager::BumpChangeCounter() {
    if (SaveIsPending())
        StepCounter(changeCounter_, 1);
}

void TVODTableFileManager::WriteFlaggedHeader(bool flushToDisk) {
    if (!flagOnDisk_) {
        writeInProgress_ = 1;
        WriteHeaderToFile();
    }
    // The flag must be on disk before any block is.
    if (flushToDisk)
        stream_->Flush();
}

bool TVODTableFileManager::HasUnsavedBuffers() const {
    if (spilledCount_ > 0)
        return true;
    for (const TVODTableFileBuffer* b = lruHead_; b; b = b->older_)
        if (b->modified_)
            return true;
    return false;
}

void TVODTableFileManager::SaveHeader(bool flushToDisk) {
    if (!SaveIsPending())
        return;
    CheckOpen();
    TVODStreamLock lock(stream_.get());
    // A block still in use cannot be written: refuse before the file changes.
    CheckWriteListNotPinned();
    if (Table().IsTransientOrTemporary()) {
        FlushBuffers();
        writeInProgress_ = 0;
        KeepHeaderUnwritten();
        headerDirty_ = false;
        return;
    }
    // Only header fields changed (no block waits, none was written early):
    // one clean write, so no flag is ever left between two writes.
    if (!flagOnDisk_ && !holdFlag_ && !truncatePending_ && waitingCount_ == 0 && !appendedOnDisk_ &&
        !HasUnsavedBuffers()) {
        StepCounter(changeCounter_, 1);
        writeInProgress_ = 0;
        WriteHeaderToFile();
        if (flushToDisk)
            stream_->Flush();
        headerDirty_ = false;
        return;
    }
    // A cycle that fails part way leaves the flag as an interrupted write.
    flagIsOurs_ = false;
    WriteFlaggedHeader(flushToDisk);
    int64_t writes = statistics_.Writes;
    FlushBuffers();
    // Blocks before the header that counts them.
    if (flushToDisk && statistics_.Writes != writes)
        stream_->Flush();
    // A block changed but not yet written (still in use) belongs to an
    // operation that is not finished: the header stays flagged until a
    // save finds everything written.
    if (HasUnsavedBuffers()) {
        headerDirty_ = true;
        flagIsOurs_ = true;
        return;
    }
    // So does a held flag; the header's fields go to the file under it, so
    // that the change can go on after a close and an open.
    if (holdFlag_) {
        writeInProgress_ = 1;
        WriteHeaderToFile();
        if (flushToDisk)
            stream_->Flush();
        headerDirty_ = false;
        flagIsOurs_ = true;
        return;
    }
    writeInProgress_ = 0;
    WriteHeaderToFile();
    if (flushToDisk)
        stream_->Flush();
    headerDirty_ = false;
}

void TVODTableFileManager::BeginSave(bool flushToDisk) {
    if (!SaveIsPending())
        return;
    if (Table().IsTransientOrTemporary())
        return;
    CheckOpen();
    TVODStreamLock lock(stream_.get());
    CheckWriteListNotPinned();
    flagIsOurs_ = false;
    WriteFlaggedHeader(flushToDisk);
}

void TVODTableFileManager::HoldWriteFlag(bool hold) {
    if (holdFlag_ == hold)
        return;
    holdFlag_ = hold;
    // Releasing leaves a dirty header: the next save writes it clean.
    headerDirty_ = true;
    // Held before the file opens, the flag on disk is taken as this
    // change's own.
    if (!hold || !IsOpen() || Table().IsTransientOrTemporary())
        return;
    CheckOpen();
    TVODStreamLock lock(stream_.get());
    WriteFlaggedHeader(true);
    flagIsOurs_ = true;
}

// Reads the header of a file that is not open through a stream of its own,
// which goes again however the call ends.
template <class Fn>
void TVODTableFileManager::WithClosedFile(bool readOnly, Fn fn) {
    struct Cleanup {
        TVODTableFileManager* self;
        ~Cleanup() {
            self->stream_.reset();
            self->flagOnDisk_ = self->flagIsOurs_ = false;
            self->DiscardCache(false);
        }
    } cleanup{this};
    stream_ = tableManager_->GetFileManager().OpenFile(GetFileName(), false, readOnly, false);
    InitHeader();
    fn();
}

TVODTableFileManager::THeaderState TVODTableFileManager::ProbeHeader() {
    SetFileExtension(GetFileExtension());
    if (!FileExists())
        return THeaderState::Missing;
    THeaderState state = THeaderState::Unfinished;
    try {
        WithClosedFile(true, [&] {
            LoadHeader(false);
            state = structureChecksum_ == Table().GetStructureChecksum()
                        ? THeaderState::Matches
                        : THeaderState::OtherStructure;
        });
    } catch (const EVODException&) {
        // A short, flagged or damaged header: the file is not whole.
    }
    return state;
}

void TVODTableFileManager::StampStructure(const std::function<void()>& adjust) {
    SetFileExtension(GetFileExtension());
    WithClosedFile(false, [&] {
        LoadHeader(false);
        if (adjust)
            adjust();
        TVODStreamLock lock(stream_.get());
        writeInProgress_ = 0;
        WriteHeaderToFile();
        stream_->Flush();
    });
}

void TVODTableFileManager::ResetOnDisk() {
    SetFileExtension(GetFileExtension());
    if (!FileExists()) {
        Create();
        Close();
        return;
    }
    WithClosedFile(false, [&] {
        try {
            LoadHeader(false);
        } catch (const EVODException&) {
            // A flagged header was read whole before it was refused; a
            // short one leaves the initial counters.
        }
        Reset();
        SaveHeader(true);
    });
}

void TVODTableFileManager::SaveBlocksForRoom() {
    if (Table().IsTransientOrTemporary()) {
        SaveHeader(false);
        return;
    }
    // The cache writes blocks of an unfinished batch to make room: they go
    // to the file under the flagged header, which stays flagged until an
    // explicit save writes the clean one.
    CheckOpen();
    TVODStreamLock lock(stream_.get());
    flagIsOurs_ = false;
    WriteFlaggedHeader(false);
    FlushBuffers();
    headerDirty_ = true;
    flagIsOurs_ = true;
}

void TVODTableFileManager::LoadHeader(bool check) {
    ReadHeader(check, false);
}

void TVODTableFileManager::ReadHeader(bool check, bool recovering) {
    CheckOpen();
    NoteBlocksChanged();
    // A kept header of another size (the definition changed) is read as
    // the file would hold it.
    if (!unwrittenHeader_.empty() &&
        unwrittenHeader_.size() != static_cast<size_t>(GetHeaderSize()))
        WriteUnwrittenHeader();
    TVODStreamLock lock(stream_.get());
    int32_t size = GetHeaderSize();
    header_.SetSize(size);
    header_.SetPosition(0);
    // The word is taken before the read: a write between the two makes it
    // look moved next time, never the other way round. So is the size the
    // open's look found, which only the first read after the open may use.
    headWordKnown_ = stream_->File()->PeekHead(kChangeWordOffset, headWord_);
    int64_t lookedSize = -1;
    stream_->File()->TakeLookedSize(lookedSize);
    // A descriptor kept since the last close and taken back with its view
    // answers the open's read from the view, without a system call. Either
    // way the stream ends just past the header; only a read through the
    // stream starts from its position, so only that one seeks to 0 first.
    int32_t got = size;
    if (!unwrittenHeader_.empty()) {
        std::memcpy(header_.Memory(), unwrittenHeader_.data(), static_cast<size_t>(size));
        stream_->Seek(size, 0);
    } else if (!stream_->ReadHeadInPlace(header_.Memory(), size, lookedSize)) {
        stream_->Seek(0, 0);
        got = stream_->ReadData(header_.Memory(), size);
    }
    if (got < 0)
        RaiseCorrupt("Error reading header from disk");
    bool repairing = Table().GetState() & kTableStateRepairing;
    if (got < size) {
        // Shorter than its header: the file's creation or a header write
        // did not finish. Under repair it reads as an empty file whose
        // write was interrupted, which verification then writes anew.
        if (!repairing)
            tableManager_->RaiseRepairRequired();
        InitHeader();
        writeInProgress_ = 1;
        headerDirty_ = false;
        return;
    }
    if (Table().IsEncrypted()) {
        header_.SetPosition(0);
        header_.DecryptData(size);
    }
    header_.SetPosition(0);
    int32_t knownCountPlus1 = blockCountPlus1_;
    ReadHeaderFields();
    headerDirty_ = false;
    diskBlockCount_ = GetBlockCount();
    if (writeInProgress_ == 0)
        flagOnDisk_ = flagIsOurs_ = false;
    // A flag this manager left itself (blocks written to make room in the
    // cache) is an operation still under way, not an interrupted one; so is
    // a held flag, a change kept over a close and an open. Any other is the
    // save of a writer that died: its journal puts the file back (before
    // anything of the header is trusted), and the header is read again.
    bool interrupted =
        writeInProgress_ == 1 && !(flagOnDisk_ && flagIsOurs_) && !holdFlag_ && !repairing;
    if (interrupted && !recovering && tableManager_->RecoverInterruptedWrites()) {
        ReadHeader(check, true);
        return;
    }
    if (check)
        CheckHeader();
    if (interrupted)
        tableManager_->RaiseRepairRequired();
    // Counts and links read from the file are used only when they fit.
    if (blockCountPlus1_ < 1)
        RaiseCorrupt("Invalid " + GetBlockKindName() + " count (" +
                     std::to_string(static_cast<int64_t>(blockCountPlus1_) - 1) + ")");
    // Verification repairs a bad count or head, so a table under repair
    // opens with them.
    if (repairing)
        return;
    // A count the file cannot hold would make the next append grow the file
    // to it. Blocks are whole: a save writes every block the count includes
    // before the header, so a clean file holds at least that many. The file
    // size is asked only when the count moved (always on open). The open
    // looked at the very same file just before this read (a reopened kept
    // descriptor's name, or a fresh descriptor itself): a file only shrinks
    // below a clean header's count by damage, so a count that fits the
    // looked size fits the file (and one that does not is asked again, as
    // the file may have grown since).
    if (blockCountPlus1_ != knownCountPlus1 && GetBlockCount() > BlocksIn(lookedSize) &&
        GetBlockCount() > BlocksInFile())
        RaiseCorrupt("Invalid total " + GetBlockKindName() + " count (" +
                     std::to_string(GetBlockCount()) + ")");
    if (freeListHead_ < 0 || freeListHead_ > GetBlockCount())
        RaiseCorrupt("Invalid free " + GetBlockKindName() + " list head (" +
                     std::to_string(freeListHead_) + ")");
}

int64_t TVODTableFileManager::BlocksInFile() {
    return BlocksIn(stream_->GetSize());
}

int64_t TVODTableFileManager::BlocksIn(int64_t fileSize) {
    int64_t beyond = fileSize - GetFirstBlockOffset();
    return beyond > 0 ? beyond / std::max(GetBlockSize(), 1) : 0;
}

void TVODTableFileManager::CheckHeader() {
    TVODTableDef& table = Table();
    if (table.IsEncrypted()) {
        if (!encrypted_)
            tableManager_->RaiseMetadataError(kEncryptionStatusDetail);
        if (!storedPasswordDigest_.SameDigest(passwordDigest_))
            tableManager_->RaiseMetadataError(kPasswordDetail);
    }
    if (characterSet_ != 0)
        tableManager_->RaiseMetadataError(kCharacterSetDetail);
    if (!tableManager_->SignatureMatches(signatureDigest_))
        tableManager_->RaiseMetadataError(kSignatureDetail);
    if (!(table.GetState() & kTableStateAltering) &&
        structureChecksum_ != table.GetStructureChecksum())
        tableManager_->RaiseMetadataError(kStructureDetail);
}

void TVODTableFileManager::ReloadAll() {
    LoadHeader(false);
    DropAppendedBeyondCount();
    DiscardCache(true);
}

bool TVODTableFileManager::ReloadHeaderIfChanged() {
    // A file this handle holds without sharing (a temporary table's) has no
    // other writer: while the header in memory is the one last read or
    // written, it is the one on disk, and nothing needs reading.
    if (stream_ && stream_->Exclusive && !SaveIsPending())
        return false;
    // Every header write moves the change word; while the mapped word still
    // reads as it did before the last read, the header in memory is the one
    // on disk, and the read is saved.
    if (stream_ && headWordKnown_ && !SaveIsPending() && !HeaderMayHaveMoved())
        return false;
    int32_t before = changeCounter_;
    LoadHeader(false);
    if (changeCounter_ == before)
        return false;
    // Another writer saved the file. Its header is written clean before its
    // journal goes (the commit point): a writer killed between the two left
    // rows that are not committed, and its journal puts them back before
    // any of them is read. A live writer's journal is left alone.
    if (tableManager_->RecoverDeadWriters()) {
        LoadHeader(false);
        if (changeCounter_ == before)
            return false;
    }
    DiscardCache(false);
    return true;
}

bool TVODTableFileManager::HeaderMayHaveMoved() const {
    // A file this handle holds without sharing has no other writer.
    if (!stream_ || stream_->Exclusive)
        return false;
    uint64_t word = 0;
    return !headWordKnown_ || !stream_->File()->PeekHead(kChangeWordOffset, word) ||
           word != headWord_;
}

// ---- opening and closing ----------------------------------------------------

void TVODTableFileManager::Open() {
    TVODTableDef& table = Table();
    // The name follows the settings before it is looked for.
    SetFileExtension(GetFileExtension());
    if (!table.IsTransient() && FileExists()) {
        OpenExisting();
        return;
    }
    CreateNamed();
    TVODFileManager& files = tableManager_->GetFileManager();
    if (!files.IsMemoryBased() && !table.IsTransientOrTemporary() && !table.IsRestored())
        tableManager_->LogWarning(kOpenTableOperation,
                                  ComposeMessage(kFileCreatedWarning, {GetFileName()}));
}

void TVODTableFileManager::Create() {
    SetFileExtension(GetFileExtension());
    CreateNamed();
}

void TVODTableFileManager::CreateNamed() {
    TVODTableDef& table = Table();
    TVODFileManager& files = tableManager_->GetFileManager();
    std::string name = GetFileName();
    if (files.IsMemoryBased() || table.IsTransientOrTemporary()) {
        stream_ =
            files.CreateFile(name, table.IsTransientOrTemporary(), table.IsTransient(), false);
        flagOnDisk_ = flagIsOurs_ = false;
        InitHeader();
        headerDirty_ = true;
        SaveHeader(!table.IsTransientOrTemporary());
    } else {
        CreateUnderTemporaryName(name);
    }
}

void TVODTableFileManager::CreateUnderTemporaryName(const std::string& name) {
    // The file gets its name only once its first header is on disk, so a
    // creation cut short never leaves a file under the table's name that
    // cannot open; what it leaves under the temporary name is emptied by
    // the next creation.
    TVODFileManager& files = tableManager_->GetFileManager();
    std::string temporary = name + kNewFileSuffix;
    stream_ = files.CreateFile(temporary, true, false, false);
    flagOnDisk_ = flagIsOurs_ = false;
    InitHeader();
    headerDirty_ = true;
    try {
        SaveHeader(true);
        stream_.reset();
        files.RenameFile(temporary, name);
    } catch (...) {
        stream_.reset();
        try {
            if (files.FileExists(temporary, false))
                files.DeleteFile(temporary);
        } catch (...) {
            // The first failure is the one to report; the leftover is
            // emptied by the next creation.
        }
        throw;
    }
    files.SyncFolder(GetFolder());
    stream_ = files.OpenFile(name, false, false, false);
    InitHeader();
    LoadHeader(true);
}

void TVODTableFileManager::OpenExisting() {
    if (IsOpen())
        return;
    OpenStream(false);
    ReadOpenedHeader();
}

bool TVODTableFileManager::OpenStreamIfPresent() {
    if (IsOpen())
        return true;
    if (Table().IsTransient())
        return false;
    return OpenStream(true);
}

bool TVODTableFileManager::OpenStream(bool missingIsFalse) {
    TVODTableDef& table = Table();
    SetFileExtension(GetFileExtension());
    TVODFileManager& files = tableManager_->GetFileManager();
    // A system table in memory is read-only to users, but the engine fills
    // it again whenever it goes stale: its files stay writable.
    const bool readOnly = table.IsReadOnly() && !(table.IsSystem() && files.IsMemoryBased());
    stream_ = missingIsFalse ? files.OpenFileIfPresent(GetFileName(), false, readOnly, false)
                             : files.OpenFile(GetFileName(), false, readOnly, false);
    if (!stream_)
        return false;
    if (!table.IsReadOnly())
        table.SetReadOnly(stream_->WasOpenedReadOnly());
    return true;
}

void TVODTableFileManager::ReadOpenedHeader() {
    flagOnDisk_ = flagIsOurs_ = false;
    InitHeader();
    LoadHeader(true);
    if (holdFlag_ && writeInProgress_ == 1)
        flagOnDisk_ = flagIsOurs_ = true;
    const bool seenLast = TakeCachedBlocks();
    // A flagged header goes to the journals as it is read; a file with no
    // other writer has no dead one.
    headerAwaitsLook_ = !seenLast && writeInProgress_ == 0 && !stream_->Exclusive &&
                        !Table().IsTransientOrTemporary();
}

void TVODTableFileManager::DeadWriterLookDone(bool rolledBack) {
    headerAwaitsLook_ = false;
    if (!rolledBack)
        return;
    LoadHeader(true);
    DiscardCache(false);
}

void TVODTableFileManager::Close() {
    if (!IsOpen()) {
        DiscardCache(false);
        return;
    }
    struct Cleanup {
        TVODTableFileManager* self;
        ~Cleanup() {
            self->stream_.reset();
            self->flagOnDisk_ = self->flagIsOurs_ = false;
            self->holdFlag_ = false;
            self->DiscardCache(false);
        }
    } cleanup{this};
    if (cacheMode_ == kCacheExclusive)
        SaveHeader(false);
    // The file stays for the next open, which reads its header.
    WriteUnwrittenHeader();
    try {
        LeaveCachedBlocks();
    } catch (...) {
        // Only a copy for the next open failed (no memory): that open reads
        // the blocks from the file, as it would without one.
    }
}

void TVODTableFileManager::CloseKeepingBlocks() {
    keepBlocksHere_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{keepBlocksHere_};
    Close();
}

void TVODTableFileManager::DeleteFile() {
    unwrittenHeader_.clear();
    InitHeader();
    if (FileExists())
        tableManager_->GetFileManager().DeleteFile(GetFileName());
}

// ---- access bracket ---------------------------------------------------------

void TVODTableFileManager::BeginAccess() {
    ReloadHeaderIfChanged();
    SetCacheModeFromLocks();
}

void TVODTableFileManager::BeginRead() {
    if (cacheMode_ == kCacheShared)
        ReloadHeaderIfChanged();
}

void TVODTableFileManager::BeginWrite() {
    DropKeptRun();
    if (cacheMode_ == kCacheShared)
        ReloadHeaderIfChanged();
    else
        SaveHeader(false);
    cacheMode_ = kCacheWrite;
}

void TVODTableFileManager::EndWrite(bool flushToDisk, bool trim) {
    SaveHeader(flushToDisk);
    if (trim)
        TrimCache(false);
    SetCacheModeFromLocks();
}

void TVODTableFileManager::CancelWrite() {
    // The uncommitted blocks go and the mode is restored even when the
    // header cannot be read back.
    struct Cleanup {
        TVODTableFileManager* self;
        ~Cleanup() {
            self->DiscardCache(true);
            self->SetCacheModeFromLocks();
        }
    } cleanup{this};
    LoadHeader(false);
    DropAppendedBeyondCount();
}

void TVODTableFileManager::Reset() {
    int32_t mode = cacheMode_;
    // The changed blocks a statement snapshot lacks must outlive the reset.
    if (!snapshots_.empty()) {
        for (TVODTableFileBuffer* b = lruHead_; b; b = b->older_)
            if (b->modified_)
                RecordForSnapshots(b);
        for (int32_t blockNo = 1;
             spilledCount_ > 0 && static_cast<size_t>(blockNo) < spill_->slotOf.size(); ++blockNo) {
            if (!IsSpilled(blockNo))
                continue;
            std::string image;
            for (const auto& live : snapshots_)
                if (std::shared_ptr<TVODSnapshotBlocks> blocks = live.lock();
                    blocks && !blocks->Holds(blockNo)) {
                    if (image.empty())
                        image = ReadSpilledImage(spill_->slotOf[blockNo] - 1);
                    blocks->images.emplace(blockNo, image);
                }
        }
    }
    DiscardCache(false);
    InitHeader();
    cacheMode_ = mode;
    headerDirty_ = true;
    truncatePending_ = true;
}
