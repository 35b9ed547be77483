/*
 * Turns log events into 512-byte record images and back, and keeps the images in a ring inside one
 * file. WriteEvent takes the Transaction lock and re-reads the header through BeginWrite, then
 * EndWrite stores the record and the header under a Write lock. Reading runs from BeginRead
 * through ReadFirstEvent and repeated ReadNextEvent to EndRead. Both directions share nextSlot_,
 * while readSlot_, wrapped_ and the read buffer carry the reading position between calls.
 */
#include "engine/storage/vodlogmgr.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodlockmgr.h"
#include "engine/storage/vodopcodes.h"

namespace {

constexpr int32_t kReadBufferSize = kLogReadRecords * kLogRecordSize;  // 32,256

// Fixed part of a record: every field but the seven strings' characters.
constexpr int32_t kFixedRecordBytes = 4 + 4 + 4 + 4 + 8 + 8 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 1;

int32_t Clipped(const std::string& s, int32_t maximum) {
    return std::min<int32_t>(static_cast<int32_t>(s.size()), maximum);
}

// Reads the fields of one 512-byte record image; every length is clamped to
// its field's maximum and to what is left of the image.
class TRecordReader {
public:
    explicit TRecordReader(const uint8_t* bytes) : bytes_(bytes) {}

    template <class T>
    T Number() {
        T value{};
        // A number that no longer fits moves at_ to the end instead of reading past the image, so
        // it and every field after it come out as zero or empty. at_ never passes kLogRecordSize.
        if (kLogRecordSize - at_ >= static_cast<int32_t>(sizeof(T))) {
            std::memcpy(&value, bytes_ + at_, sizeof(T));
            at_ += sizeof(T);
        } else {
            at_ = kLogRecordSize;
        }
        return value;
    }

    std::string Text(int32_t maximum) {
        int32_t length = Number<int32_t>();
        // The length prefix has been read, so at_ already stands behind it. A negative length
        // becomes 0; a stored 5000 for User becomes 30 with 100 bytes left, and 12 with 12 left.
        length = std::clamp(length, 0, std::min(maximum, kLogRecordSize - at_));
        std::string text(reinterpret_cast<const char*>(bytes_ + at_), static_cast<size_t>(length));
        at_ += length;
        return text;
    }

private:
    const uint8_t* bytes_;
    int32_t at_ = 0;
};

}  // namespace

// ---- TVODLogEvent -----------------------------------------------------------

std::string TVODLogEvent::GetKindName() const {
    switch (Category) {
        case 0:
            return "Information";
        case 1:
            return "Warning";
        case 2:
            return "Error";
        default:
            return "";
    }
}

std::string TVODLogEvent::GetOperationName() const {
    return ::GetOperationName(Function);
}

void TVODLogEvent::SaveToStream(TVODMemoryStream& stream) const {
    int64_t start = stream.GetPosition();
    int32_t others = Clipped(ProductType, MaxProductType) + Clipped(User, MaxUser) +
                     Clipped(Process, MaxProcess) + Clipped(SessionName, MaxSessionName) +
                     Clipped(SessionDescription, MaxSessionDescription) +
                     Clipped(IPAddress, MaxIPAddress);
    // The description gives way to the other texts, which are clipped only to their own maximums.
    // The fixed part is 69 bytes and the others take at most 176, so at least 512 - 69 - 176 = 267
    // bytes remain and the result can't go negative.
    int32_t description =
        std::min(Clipped(Description, MaxDescription), kLogRecordSize - kFixedRecordBytes - others);
    auto writeText = [&](const std::string& s, int32_t length) {
        stream.WriteInteger(length);
        if (length > 0)
            stream.WriteData(s.data(), length);
    };
    stream.WriteInteger(Category);
    stream.WriteInteger(Function);
    stream.WriteInteger(ErrorCode);
    writeText(Description, description);
    stream.WriteInt64(LogTimeStamp);
    stream.WriteInt64(Version);
    stream.WriteInteger(Build);
    writeText(ProductType, Clipped(ProductType, MaxProductType));
    writeText(User, Clipped(User, MaxUser));
    writeText(Process, Clipped(Process, MaxProcess));
    stream.WriteInteger(ThreadID);
    stream.WriteInteger(SessionID);
    writeText(SessionName, Clipped(SessionName, MaxSessionName));
    writeText(SessionDescription, Clipped(SessionDescription, MaxSessionDescription));
    writeText(IPAddress, Clipped(IPAddress, MaxIPAddress));
    stream.WriteBoolean(Encrypted);
    static const uint8_t zeros[kLogRecordSize] = {};
    // Fills the slot to 512 bytes from start, so a reused record buffer keeps nothing of a longer
    // earlier event.
    int32_t filler = static_cast<int32_t>(start + kLogRecordSize - stream.GetPosition());
    if (filler > 0)
        stream.WriteData(zeros, filler);
}

void TVODLogEvent::LoadFromStream(TVODMemoryStream& stream) {
    uint8_t image[kLogRecordSize] = {};
    int64_t start = stream.GetPosition();
    stream.ReadData(image, kLogRecordSize);
    // The position is set from start, not from what the reader consumes, so the next record begins
    // on its 512-byte boundary whatever the stored lengths say.
    stream.SetPosition(std::min<int64_t>(start + kLogRecordSize, stream.GetSize()));
    TRecordReader reader(image);
    Category = reader.Number<int32_t>();
    Function = reader.Number<int32_t>();
    ErrorCode = reader.Number<int32_t>();
    Description = reader.Text(MaxDescription);
    LogTimeStamp = reader.Number<int64_t>();
    Version = reader.Number<int64_t>();
    Build = reader.Number<int32_t>();
    ProductType = reader.Text(MaxProductType);
    User = reader.Text(MaxUser);
    Process = reader.Text(MaxProcess);
    ThreadID = reader.Number<int32_t>();
    SessionID = reader.Number<int32_t>();
    SessionName = reader.Text(MaxSessionName);
    SessionDescription = reader.Text(MaxSessionDescription);
    IPAddress = reader.Text(MaxIPAddress);
    Encrypted = reader.Number<uint8_t>() != 0;
}

// ---- TVODLogManager ---------------------------------------------------------

TVODLogManager::TVODLogManager(TVODLockableObject* log, TVODFileManager* fileManager,
                               TVODLockManager* lockManager)
    : log_(log),
      fileManager_(fileManager),
      lockManager_(lockManager),
      readBuffer_(std::make_unique<TVODMemoryStream>()),
      recordBuffer_(std::make_unique<TVODMemoryStream>()) {
    readBuffer_->SetCapacity(kReadBufferSize);
    recordBuffer_->SetCapacity(kLogRecordSize);
}

TVODLogManager::~TVODLogManager() {
    stream_.reset();
}

void TVODLogManager::RaiseReadOnly() {
    RaiseVODError(voderr::Update, voderr::UpdateMsg,
                  {log_->GetTypeName(), log_->GetName(), voderr::ReadOnlyFileDetail});
}

void TVODLogManager::RaiseWriteError() {
    RaiseVODError(voderr::Update, voderr::UpdateMsg,
                  {log_->GetTypeName(), log_->GetName(),
                   ComposeMessage("Error writing to the file %s", {GetFileName()})});
}

void TVODLogManager::CheckOpen() const {
    if (!stream_)
        RaiseVODError(voderr::Update, voderr::UpdateMsg,
                      {log_->GetTypeName(), log_->GetName(), "The log file is not open"});
}

void TVODLogManager::OpenLogFile() {
    std::string name = GetFileName();
    if (fileManager_->FileExists(name, false)) {
        stream_ = fileManager_->OpenFile(name, false, false, false);
        if (!log_->IsReadOnly() && stream_->WasOpenedReadOnly())
            log_->SetReadOnly(true);
    } else {
        stream_ = fileManager_->CreateFile(name, false, false, false);
    }
}

void TVODLogManager::CloseLogFile() {
    // Moving the stream out first leaves stream_ null even if Close throws, so CheckOpen then
    // refuses further use.
    std::unique_ptr<TVODFileStream> stream = std::move(stream_);
    if (stream)
        stream->Close();
}

void TVODLogManager::Open() {
    if (isOpen_)
        return;
    OpenLogFile();
    nextSlot_ = 1;
    readSlot_ = 1;
    isOpen_ = true;
}

void TVODLogManager::Close() {
    if (!isOpen_)
        return;
    isOpen_ = false;
    CloseLogFile();
}

void TVODLogManager::DeleteLogFile() {
    Close();
    fileManager_->DeleteFile(GetFileName());
}

void TVODLogManager::ReadHeader() {
    stream_->Lock();
    int64_t size = stream_->GetSize();
    if (size > 0) {
        int32_t slot = 1;
        stream_->Seek(0, 0);
        if (stream_->ReadData(&slot, 4) != 4)
            slot = 1;
        // A header that points outside the slots of the file is damaged; the
        // ring then starts again at slot 1.
        int64_t slots = size >= kLogHeaderSize ? (size - kLogHeaderSize) / kLogRecordSize : 0;
        // slots + 1 is allowed because the next record may go right behind the last one. A file of
        // 1540 bytes holds (1540 - 4) / 512 = 3 slots, so 1 to 4 are accepted and 5 falls back to
        // 1.
        nextSlot_ = slot >= 1 && slot <= slots + 1 ? slot : 1;
    }
    stream_->Unlock();
}

void TVODLogManager::WriteHeader() {
    stream_->Lock();
    try {
        stream_->Seek(0, 0);
        int32_t slot = nextSlot_;
        if (stream_->WriteData(&slot, 4) != 4)
            RaiseWriteError();
        stream_->Flush();
    } catch (...) {
        stream_->Unlock();
        throw;
    }
    stream_->Unlock();
}

void TVODLogManager::AppendRecord() {
    stream_->Lock();
    try {
        // Slot n begins at n x 512 - 508 and ends at n x 512 + 4, computed in 64 bits. With the
        // default MaxFileSize of 1048576, slot 2047 ends at 1048068 and fits; slot 2048 would end
        // at 1048580, so the file is cut to 1048068 bytes and the record goes to slot 1.
        int64_t recordEnd = static_cast<int64_t>(nextSlot_) * kLogRecordSize + kLogHeaderSize;
        if (MaxFileSize < recordEnd) {
            stream_->SetSize(static_cast<int64_t>(nextSlot_) * kLogRecordSize - 508);
            nextSlot_ = 1;
        }
        stream_->Seek(static_cast<int64_t>(nextSlot_) * kLogRecordSize - 508, 0);
        if (stream_->WriteData(recordBuffer_->Memory(), kLogRecordSize) != kLogRecordSize)
            RaiseWriteError();
        ++nextSlot_;
    } catch (...) {
        stream_->Unlock();
        throw;
    }
    stream_->Unlock();
    // Called after Unlock, so the callback runs without the stream lock, but EndWrite still holds
    // the object locks and hasn't stored the header yet.
    if (OnChange)
        OnChange(log_);
}

void TVODLogManager::BeginWrite() {
    if (log_->IsReadOnly())
        RaiseReadOnly();
    if (inWrite_)
        return;
    // Held until EndWrite or CancelWrite. The header is re-read under this lock because a stale
    // nextSlot_ would put the record over one that another writer has added.
    lockManager_->LockObject(*log_, vodlock::Transaction, -1);
    try {
        ReadHeader();
    } catch (...) {
        // WriteEvent calls BeginWrite outside its try block, so CancelWrite won't run for a
        // failure here and the lock has to be released on the spot.
        lockManager_->UnlockObject(*log_, vodlock::Transaction);
        throw;
    }
    inWrite_ = true;
}

void TVODLogManager::EndWrite() {
    lockManager_->LockObject(*log_, vodlock::Write, -1);
    try {
        // The record goes before the header: if work stops between the two, the header in the file
        // still names the old slot and the next write uses it again.
        AppendRecord();
        WriteHeader();
    } catch (...) {
        lockManager_->UnlockObject(*log_, vodlock::Write);
        throw;
    }
    lockManager_->UnlockObject(*log_, vodlock::Write);
    lockManager_->UnlockObject(*log_, vodlock::Transaction);
    inWrite_ = false;
}

void TVODLogManager::CancelWrite() {
    inWrite_ = false;
    lockManager_->UnlockObject(*log_, vodlock::Transaction);
}

void TVODLogManager::WriteEvent(const TVODLogEvent& event) {
    CheckOpen();
    BeginWrite();
    try {
        recordBuffer_->SetPosition(0);
        event.SaveToStream(*recordBuffer_);
        EndWrite();
    } catch (...) {
        try {
            CancelWrite();
        } catch (...) {
            // The write's own failure is the one to report.
        }
        throw;
    }
}

// The outermost level always re-reads the header, also when no read lock
// was needed (a read-only log), so reading starts at the current oldest
// record.
void TVODLogManager::BeginRead() {
    CheckOpen();
    bool locked = lockManager_->LockObject(*log_, vodlock::Read, -1);
    ++readDepth_;
    if (!locked && readDepth_ != 1)
        return;
    try {
        CheckForChanges();
    } catch (...) {
        --readDepth_;
        if (locked)
            lockManager_->UnlockObject(*log_, vodlock::Read);
        throw;
    }
}

void TVODLogManager::EndRead() {
    if (readDepth_ <= 0)
        return;
    --readDepth_;
    if (readDepth_ == 0)
        lockManager_->UnlockObject(*log_, vodlock::Read);
}

bool TVODLogManager::CheckForChanges() {
    CheckOpen();
    int32_t before = nextSlot_;
    ReadHeader();
    if (nextSlot_ == before)
        return false;
    if (OnChange)
        OnChange(log_);
    return true;
}

// Loads the next block of up to 63 records into the read buffer. Before the
// ring has wrapped a block may end at the end of the file; its records are
// returned and reading goes on at slot 1, up to NextSlot.
bool TVODLogManager::ReadBlock() {
    int32_t records = 0;
    // In a full ring of 5 slots with nextSlot_ 3, the first block asks for 63 records, gets slots
    // 3 to 5 and sets readSlot_ to 1. The second asks for (3 - 1) x 512 = 1024 bytes and gets
    // slots 1 and 2. The third wants 0 bytes and ends the reading.
    for (;;) {
        int64_t want = kReadBufferSize;
        if (wrapped_)
            want = std::min<int64_t>(
                want, (static_cast<int64_t>(nextSlot_) - readSlot_) * kLogRecordSize);
        if (want <= 0)
            break;
        readBuffer_->SetSize(want);
        stream_->Seek(static_cast<int64_t>(readSlot_) * kLogRecordSize - 508, 0);
        int32_t got = stream_->ReadData(readBuffer_->Memory(), static_cast<int32_t>(want));
        records = got > 0 ? got / kLogRecordSize : 0;
        if (got == want || wrapped_) {
            readSlot_ += records;
            break;
        }
        // A short read here means the end of the file. If it gave no whole record, as when
        // nextSlot_ lies right behind the last slot, the loop tries again from slot 1, so an empty
        // block isn't taken for the end of the log.
        readSlot_ = 1;
        wrapped_ = true;
        if (records > 0)
            break;
    }
    // Cuts the buffer to whole records, so GetRemaining in ReadNextEvent counts only what was
    // read.
    readBuffer_->SetSize(static_cast<int64_t>(records) * kLogRecordSize);
    readBuffer_->SetPosition(0);
    return records > 0;
}

bool TVODLogManager::ReadFirstEvent(TVODLogEvent& event) {
    CheckOpen();
    stream_->Lock();
    bool found;
    try {
        // Restarts the position that ReadBlock keeps. nextSlot_ is used as it stands, so BeginRead
        // must have refreshed it.
        wrapped_ = false;
        readSlot_ = nextSlot_;
        found = ReadBlock();
    } catch (...) {
        stream_->Unlock();
        throw;
    }
    stream_->Unlock();
    if (found)
        event.LoadFromStream(*readBuffer_);
    return found;
}

bool TVODLogManager::ReadNextEvent(TVODLogEvent& event) {
    CheckOpen();
    // The file is touched only when the buffered block is used up. The event itself is decoded
    // from memory, after the stream lock is released.
    if (readBuffer_->GetRemaining() < kLogRecordSize) {
        stream_->Lock();
        bool found;
        try {
            found = ReadBlock();
        } catch (...) {
            stream_->Unlock();
            throw;
        }
        stream_->Unlock();
        if (!found)
            return false;
    }
    event.LoadFromStream(*readBuffer_);
    return true;
}
