#include "engine/storage/vodjournal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodtablefile.h"

namespace {

constexpr char kSignature[8] = {'V', 'O', 'D', 'J', 'n', 'l', 0x1A, 0x01};
constexpr uint32_t kFormatVersion = 1;
// A content record's payload before the bytes: file number (4) and offset (8).
constexpr size_t kContentHeadSize = 12;
// The waiting-records buffer keeps at most this much memory between writes;
// past it, it grows to a batch of write runs with their record heads at once.
constexpr size_t kKeptPendingCapacity = 64 * 1024;
constexpr size_t kBatchCapacity = kMaxWriteRunSize + kKeptPendingCapacity;
// The most original bytes one content record holds: a record with its heads
// fits the kept capacity.
constexpr int64_t kMaxContentBytes =
    kKeptPendingCapacity - kJournalRecordHeaderSize - kContentHeadSize;

// Empties the waiting records, written or dropped; a batch of large ranges
// does not keep its memory.
void EmptyPending(std::string& pending) {
    if (pending.capacity() > kKeptPendingCapacity)
        std::string().swap(pending);
    else
        pending.clear();
}

void PutInt32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutInt64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t GetUInt(const char* in, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[i]);
    return value;
}

uint32_t Checksum(const char* data, size_t size) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// Writes all of bytes at offset, raising the file's own error when it cannot.
void WriteAt(TVODFileManager& files, TVODFileStream& stream, int64_t offset, const char* bytes,
             int64_t size) {
    stream.Seek(offset, 0);
    while (size > 0) {
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(size, 1 << 30));
        if (stream.WriteData(bytes, chunk) != chunk)
            files.RaiseWriteError(*stream.File());
        bytes += chunk;
        size -= chunk;
    }
}

// The journal's name for a file: relative to the journal's folder when the
// file lies in it.
std::string StoredName(const std::string& name, const std::string& folder) {
    if (!folder.empty() && name.size() > folder.size() &&
        name.compare(0, folder.size(), folder) == 0 &&
        name.find(kPathDelimiter, folder.size()) == std::string::npos)
        return name.substr(folder.size());
    return name;
}

}  // namespace

namespace vodjournal {

// The bytes of a journal read in file order through one window of it, so
// that a rollback holds a window (or its longest record) in memory, never
// the whole journal.
class TRecordWindow {
public:
    TRecordWindow(TVODFileStream& stream, int64_t size) : stream_(stream), size_(size) {}

    // The journal's bytes [at, at + count), or nullptr where it ends sooner.
    const char* Bytes(int64_t at, uint64_t count) {
        if (at < start_ || static_cast<uint64_t>(at - start_) + count > length_) {
            if (at > size_ || count > static_cast<uint64_t>(size_ - at))
                return nullptr;
            const auto want = static_cast<size_t>(
                std::max<uint64_t>(count, std::min<int64_t>(kWindowBytes, size_ - at)));
            buffer_.resize(want);
            stream_.Seek(at, 0);
            const int32_t got =
                want == 0 ? 0 : stream_.ReadData(buffer_.data(), static_cast<int32_t>(want));
            start_ = at;
            length_ = static_cast<uint64_t>(std::max(got, 0));
            if (count > length_)
                return nullptr;
        }
        return buffer_.data() + (at - start_);
    }

private:
    static constexpr int64_t kWindowBytes = 64 * 1024;
    TVODFileStream& stream_;
    int64_t size_;
    std::string buffer_;
    int64_t start_ = 0;
    uint64_t length_ = 0;
};

}  // namespace vodjournal

TVODJournal::TVODJournal(TVODFileManager& files, std::string fileName)
    : files_(files), fileName_(std::move(fileName)) {
    folder_ = EnsureTrailingBackslash(PathWithoutFileName(fileName_));
}

TVODJournal::~TVODJournal() = default;

bool TVODJournal::HasFile(const TVODFileStream& stream) const {
    return entries_.count(stream.GetFileName()) != 0;
}

TVODJournal::TFileEntry& TVODJournal::Entry(TVODFileStream& stream) {
    const std::string& name = stream.GetFileName();
    auto found = entries_.find(name);
    if (found != entries_.end())
        return found->second;
    // A dead writer's journal that also holds this file is rolled back
    // before this transaction records (and then overwrites) any of it.
    if (recoverDead_)
        recoverDead_(fileName_);
    TFileEntry entry;
    entry.number = static_cast<int32_t>(entries_.size()) + 1;
    entry.originalLength = stream.GetSize();
    std::string payload;
    PutInt32(payload, static_cast<uint32_t>(entry.number));
    PutInt64(payload, static_cast<uint64_t>(entry.originalLength));
    payload += StoredName(name, folder_);
    AppendRecord(kJournalFileRecord, payload);
    return entries_.emplace(name, std::move(entry)).first->second;
}

void TVODJournal::AddFile(TVODFileStream& stream) {
    Entry(stream);
}

bool TVODJournal::Preserve(TVODFileStream& stream, int64_t offset, int64_t length, bool writeNow) {
    bool known = HasFile(stream);
    TFileEntry& entry = Entry(stream);
    bool added = !known;
    int64_t end = std::min(offset + length, entry.originalLength);
    // The parts of [offset, end) not yet recorded, walked along the saved
    // ranges in order.
    int64_t at = offset;
    auto next = entry.saved.upper_bound(at);
    if (next != entry.saved.begin()) {
        auto before = std::prev(next);
        if (before->second > at)
            at = before->second;
    }
    while (at < end) {
        int64_t gapEnd = next != entry.saved.end() ? std::min(end, next->first) : end;
        if (gapEnd > at) {
            // A record per piece, so that a long gap is never held whole.
            int64_t piece = at;
            try {
                while (piece < gapEnd) {
                    const auto want =
                        static_cast<int32_t>(std::min(gapEnd - piece, kMaxContentBytes));
                    AppendContent(stream, entry.number, piece, want);
                    piece += want;
                }
            } catch (...) {
                // The pieces recorded stay recorded: none is recorded twice.
                if (piece > at)
                    entry.saved.emplace_hint(next, at, piece);
                throw;
            }
            // The gap joins the ranges it touches, so look-ups stay short.
            auto placed = entry.saved.emplace_hint(next, at, gapEnd);
            if (placed != entry.saved.begin()) {
                auto before = std::prev(placed);
                if (before->second == at) {
                    before->second = gapEnd;
                    entry.saved.erase(placed);
                    placed = before;
                }
            }
            added = true;
            if (next != entry.saved.end() && next->first == gapEnd) {
                // The range after is joined too; the walk goes on past it.
                placed->second = next->second;
                next = entry.saved.erase(next);
                at = placed->second;
                continue;
            }
        }
        if (next == entry.saved.end())
            break;
        at = std::max(at, next->second);
        ++next;
    }
    if (writeNow && !pending_.empty()) {
        WriteRecords();
        if (syncing_)
            Sync();
    }
    return added;
}

void TVODJournal::AppendContent(TVODFileStream& stream, int32_t number, int64_t offset,
                                int32_t length) {
    const size_t recordSize =
        kJournalRecordHeaderSize + kContentHeadSize + static_cast<size_t>(length);
    // A long range is held a piece at a time.
    MakeRoomFor(recordSize);
    // The content record is built in place among the waiting ones: a range
    // is not held twice.
    const size_t recordAt = pending_.size();
    // Growth stops at the kept capacity; past it (only before the file is
    // made), room for a whole batch of write runs at once rather than by
    // doubling (which holds both copies).
    const size_t needed = recordAt + recordSize;
    if (needed > pending_.capacity()) {
        if (needed > kKeptPendingCapacity)
            pending_.reserve(std::max(needed, kBatchCapacity));
        else if (2 * pending_.capacity() > kKeptPendingCapacity)
            pending_.reserve(kKeptPendingCapacity);
    }
    pending_.push_back(static_cast<char>(kJournalContentRecord));
    PutInt32(pending_, static_cast<uint32_t>(kContentHeadSize + static_cast<size_t>(length)));
    PutInt32(pending_, 0);  // the checksum, once the content is in
    const size_t payloadAt = pending_.size();
    PutInt32(pending_, static_cast<uint32_t>(number));
    PutInt64(pending_, static_cast<uint64_t>(offset));
    pending_.resize(payloadAt + kContentHeadSize + static_cast<size_t>(length));
    try {
        TVODStreamLock lock(&stream);
        stream.Seek(offset, 0);
        int32_t got = stream.ReadData(pending_.data() + payloadAt + kContentHeadSize, length);
        if (got != length)
            files_.RaiseError(
                ComposeMessage("Cannot read the file %s to keep its content for a rollback",
                               {stream.GetFileName()}));
    } catch (...) {
        // No half record is left to be written.
        pending_.resize(recordAt);
        throw;
    }
    const uint32_t checksum =
        Checksum(pending_.data() + payloadAt, kContentHeadSize + static_cast<size_t>(length));
    for (int i = 0; i < 4; ++i)
        pending_[payloadAt - 4 + static_cast<size_t>(i)] =
            static_cast<char>((checksum >> (8 * i)) & 0xFF);
}

bool TVODJournal::PreserveTruncation(TVODFileStream& stream, int64_t newSize) {
    int64_t size = stream.GetSize();
    return Preserve(stream, newSize, std::max<int64_t>(size - newSize, 0));
}

void TVODJournal::MakeRoomFor(size_t recordSize) {
    // Once the journal file is made, the waiting records go to it before
    // they would pass the kept capacity. Writing a record early only puts it
    // on disk sooner.
    if (stream_ && !pending_.empty() && pending_.size() + recordSize > kKeptPendingCapacity)
        WriteRecords();
}

void TVODJournal::AppendRecord(uint8_t kind, const std::string& payload) {
    MakeRoomFor(kJournalRecordHeaderSize + payload.size());
    pending_.push_back(static_cast<char>(kind));
    PutInt32(pending_, static_cast<uint32_t>(payload.size()));
    PutInt32(pending_, Checksum(payload.data(), payload.size()));
    pending_ += payload;
}

void TVODJournal::CreateJournalFile() {
    stream_ = files_.CreateFile(fileName_, true, false, false);
    // The header goes with the first records, in one write.
    std::string header(kSignature, sizeof kSignature);
    PutInt32(header, kFormatVersion);
    PutInt32(header, 0);
    pending_.insert(0, header);
    size_ = 0;
    nameSynced_ = false;
}

void TVODJournal::MakeFile() {
    if (!stream_)
        CreateJournalFile();
}

void TVODJournal::WriteRecords() {
    if (pending_.empty())
        return;
    if (!stream_)
        CreateJournalFile();
    WriteAt(files_, *stream_, size_, pending_.data(), static_cast<int64_t>(pending_.size()));
    size_ += static_cast<int64_t>(pending_.size());
    EmptyPending(pending_);
}

void TVODJournal::RecordAlteration(const std::string& payload) {
    AppendRecord(kJournalAlterationRecord, payload);
    Sync();
}

void TVODJournal::Sync() {
    WriteRecords();
    syncing_ = true;
    if (!stream_)
        return;
    stream_->Flush();
    if (!nameSynced_) {
        files_.SyncFolder(folder_);
        nameSynced_ = true;
    }
}

void TVODJournal::Reset() {
    begun_ = false;
    entries_.clear();
    EmptyPending(pending_);
    size_ = 0;
    syncing_ = false;
    nameSynced_ = false;
}

void TVODJournal::Commit(bool flushToDisk) {
    pending_.clear();
    if (stream_) {
        // The journal is removed while still held, so no other session can
        // take it for a dead writer's before the commit point; a removal
        // that fails leaves it held, for the caller's rollback.
        files_.DeleteHeldFile(stream_);
        if (flushToDisk)
            files_.SyncFolder(folder_);
    }
    Reset();
}

void TVODJournal::Rollback() {
    // Records still in memory protect writes that never started.
    pending_.clear();
    if (stream_) {
        try {
            ApplyJournal(files_, *stream_, folder_);
            files_.DeleteHeldFile(stream_);
            files_.SyncFolder(folder_);
        } catch (...) {
            // Left on disk, no longer held: the next open finishes it.
            stream_.reset();
            Reset();
            throw;
        }
    }
    Reset();
}

bool TVODJournal::ApplyJournal(TVODFileManager& files, TVODFileStream& stream,
                               const std::string& folder, const TAlterationResolver& resolve) {
    vodjournal::TRecordWindow window(stream, std::max<int64_t>(stream.GetSize(), 0));
    const char* header = window.Bytes(0, kJournalHeaderSize);
    if (!header || std::memcmp(header, kSignature, sizeof kSignature) != 0 ||
        GetUInt(header + 8, 4) != kFormatVersion)
        return false;
    struct TTarget {
        std::unique_ptr<TVODFileStream> stream;
        int64_t originalLength = 0;
    };
    std::map<uint32_t, TTarget> targets;
    std::vector<std::string> alterations;
    // The whole records, checked once: the file records open their files,
    // and the records end at the first one cut short, failing its
    // checksum or of no known kind.
    int64_t end = kJournalHeaderSize;
    for (;;) {
        const char* head = window.Bytes(end, kJournalRecordHeaderSize);
        if (!head)
            break;
        const auto kind = static_cast<uint8_t>(head[0]);
        const uint64_t size = GetUInt(head + 1, 4);
        const auto sum = static_cast<uint32_t>(GetUInt(head + 5, 4));
        const char* payload = window.Bytes(end + kJournalRecordHeaderSize, size);
        if (!payload || Checksum(payload, size) != sum)
            break;
        if (kind == kJournalAlterationRecord) {
            alterations.emplace_back(payload, size);
        } else {
            if (size < 12 || (kind != kJournalFileRecord && kind != kJournalContentRecord))
                break;
            if (kind == kJournalFileRecord) {
                TTarget target;
                target.originalLength = static_cast<int64_t>(GetUInt(payload + 4, 8));
                std::string name(payload + 12, size - 12);
                if (name.find(kPathDelimiter) == std::string::npos)
                    name = folder + name;
                // A file that is gone has nothing left to put back.
                if (files.FileExists(name, false))
                    target.stream = files.OpenFile(name, false, false, false);
                targets[static_cast<uint32_t>(GetUInt(payload, 4))] = std::move(target);
            }
        }
        end += kJournalRecordHeaderSize + static_cast<int64_t>(size);
    }
    // The blocks and lengths first, the headers (offset 0) last: until a
    // file's header is back it still shows the interrupted write, so a
    // reader of another process never takes a clean header over blocks not
    // yet put back.
    auto put = [&](bool headers) {
        for (int64_t at = kJournalHeaderSize; at < end;) {
            // The head's fields are taken before the payload moves the window.
            const char* head = window.Bytes(at, kJournalRecordHeaderSize);
            const auto kind = head ? static_cast<uint8_t>(head[0]) : uint8_t{0};
            const uint64_t size = head ? GetUInt(head + 1, 4) : 0;
            const char* payload =
                head ? window.Bytes(at + kJournalRecordHeaderSize, size) : nullptr;
            if (!payload)
                files.RaiseError(
                    ComposeMessage("Cannot read the journal %s again", {stream.GetFileName()}));
            if (kind == kJournalContentRecord) {
                const auto offset = static_cast<int64_t>(GetUInt(payload + 4, 8));
                auto target = targets.find(static_cast<uint32_t>(GetUInt(payload, 4)));
                if ((offset == 0) == headers && target != targets.end() && target->second.stream) {
                    TVODStreamLock lock(target->second.stream.get());
                    WriteAt(files, *target->second.stream, offset, payload + 12,
                            static_cast<int64_t>(size - 12));
                }
            }
            at += kJournalRecordHeaderSize + static_cast<int64_t>(size);
        }
        for (auto& [number, target] : targets) {
            if (!target.stream)
                continue;
            TVODStreamLock lock(target.stream.get());
            if (!headers && target.stream->GetSize() != target.originalLength)
                target.stream->SetSize(target.originalLength);
            target.stream->Flush();
        }
    };
    put(false);
    put(true);
    targets.clear();
    if (resolve)
        for (const std::string& alteration : alterations)
            resolve(alteration);
    return true;
}

int32_t TVODJournal::RecoverFolder(TVODFileManager& files, const std::string& folder,
                                   const std::string& own, int32_t& busy,
                                   const TAlterationResolver& resolve, TJournalFolderLook* look,
                                   const TJournalFolderStamp* taken) {
    busy = 0;
    if (files.IsMemoryBased())
        return 0;
    std::string path = EnsureTrailingBackslash(folder);
    // The stamp is taken before the listing: a journal made after it moves
    // the stamp, one made before it is listed. It is taken only while a
    // look that found none is remembered, or when the caller asks for a new
    // one: a folder that keeps changing is listed as before, at no extra
    // cost.
    TOSFolderStamp stamp;
    bool stamped = false;
    if (look && (look->NoneFound || look->StampNext)) {
        if (taken && taken->Folder == path) {
            stamp = taken->Stamp;
            stamped = true;
        } else {
            stamped = files.LookAtFolder(path, stamp, nullptr);
        }
        if (stamped && look->NoneFound && look->Folder == path && stamp.SameAs(look->Stamp))
            return 0;
    }
    if (look) {
        look->NoneFound = false;
        look->StampNext = false;
    }
    TVODStringsList names;
    // A journal missed here would let its dead writer's half-applied
    // changes be read: a folder that cannot be listed whole raises.
    files.ListAllFiles(path + "*" + kJournalExtension, true, names,
                       look && stamped ? &look->Entries : nullptr);
    // Only a settled stamp is sure to move at the next entry made.
    if (look && stamped && names.Count() == 0 && stamp.Settled()) {
        look->Folder = path;
        look->Stamp = stamp;
        look->NoneFound = true;
    } else if (look) {
        look->Entries.Clear();
    }
    int32_t recovered = 0;
    for (int32_t i = 0; i < names.Count(); ++i) {
        std::string name = path + names.Items(i);
        if (name == own)
            continue;
        std::unique_ptr<TVODFileStream> stream;
        try {
            stream = files.OpenFile(name, true, false, false);
        } catch (const EVODException&) {
            // Held by its writer (or by another session finishing it), or
            // gone meanwhile.
            if (files.FileExists(name, false))
                ++busy;
            continue;
        }
        ApplyJournal(files, *stream, path, resolve);
        files.DeleteHeldFile(stream);
        files.SyncFolder(path);
        ++recovered;
    }
    return recovered;
}
