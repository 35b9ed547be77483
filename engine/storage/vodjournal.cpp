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

uint64_t GetUInt(const std::string& in, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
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
            // The content record is built in place among the waiting ones:
            // a range of a megabyte is not held twice.
            const size_t recordAt = pending_.size();
            const auto want = static_cast<int32_t>(gapEnd - at);
            // Past the small batches, room for a whole batch of write runs
            // at once rather than by doubling (which holds both copies).
            const size_t needed =
                recordAt + kJournalRecordHeaderSize + kContentHeadSize + static_cast<size_t>(want);
            if (needed > pending_.capacity() && needed > kKeptPendingCapacity)
                pending_.reserve(std::max(needed, kBatchCapacity));
            pending_.push_back(static_cast<char>(kJournalContentRecord));
            PutInt32(pending_, static_cast<uint32_t>(kContentHeadSize + want));
            PutInt32(pending_, 0);  // the checksum, once the content is in
            const size_t payloadAt = pending_.size();
            PutInt32(pending_, static_cast<uint32_t>(entry.number));
            PutInt64(pending_, static_cast<uint64_t>(at));
            pending_.resize(payloadAt + kContentHeadSize + static_cast<size_t>(want));
            try {
                TVODStreamLock lock(&stream);
                stream.Seek(at, 0);
                int32_t got = stream.ReadData(pending_.data() + payloadAt + kContentHeadSize, want);
                if (got != want)
                    files_.RaiseError(
                        ComposeMessage("Cannot read the file %s to keep its content for a rollback",
                                       {stream.GetFileName()}));
            } catch (...) {
                // No half record is left to be written.
                pending_.resize(recordAt);
                throw;
            }
            const uint32_t checksum =
                Checksum(pending_.data() + payloadAt, kContentHeadSize + static_cast<size_t>(want));
            for (int i = 0; i < 4; ++i)
                pending_[payloadAt - 4 + static_cast<size_t>(i)] =
                    static_cast<char>((checksum >> (8 * i)) & 0xFF);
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

bool TVODJournal::PreserveTruncation(TVODFileStream& stream, int64_t newSize) {
    int64_t size = stream.GetSize();
    return Preserve(stream, newSize, std::max<int64_t>(size - newSize, 0));
}

void TVODJournal::AppendRecord(uint8_t kind, const std::string& payload) {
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
    std::string image(static_cast<size_t>(std::max<int64_t>(stream.GetSize(), 0)), '\0');
    stream.Seek(0, 0);
    int32_t got =
        image.empty() ? 0 : stream.ReadData(image.data(), static_cast<int32_t>(image.size()));
    if (got < kJournalHeaderSize || std::memcmp(image.data(), kSignature, sizeof kSignature) != 0 ||
        GetUInt(image, 8, 4) != kFormatVersion)
        return false;
    image.resize(static_cast<size_t>(got));
    struct TTarget {
        std::unique_ptr<TVODFileStream> stream;
        int64_t originalLength = 0;
    };
    struct TContent {
        uint32_t number;
        int64_t offset;
        size_t at;  // of the bytes in image
        size_t size;
    };
    std::map<uint32_t, TTarget> targets;
    std::vector<TContent> contents;
    std::vector<std::string> alterations;
    size_t at = kJournalHeaderSize;
    while (at + kJournalRecordHeaderSize <= image.size()) {
        uint8_t kind = static_cast<uint8_t>(image[at]);
        uint64_t size = GetUInt(image, at + 1, 4);
        uint32_t sum = static_cast<uint32_t>(GetUInt(image, at + 5, 4));
        size_t payload = at + kJournalRecordHeaderSize;
        if (size > image.size() - payload || Checksum(image.data() + payload, size) != sum)
            break;
        if (kind == kJournalAlterationRecord) {
            alterations.push_back(image.substr(payload, size));
            at = payload + size;
            continue;
        }
        if (size < 12)
            break;
        uint32_t number = static_cast<uint32_t>(GetUInt(image, payload, 4));
        if (kind == kJournalFileRecord) {
            TTarget target;
            target.originalLength = static_cast<int64_t>(GetUInt(image, payload + 4, 8));
            std::string name = image.substr(payload + 12, size - 12);
            if (name.find(kPathDelimiter) == std::string::npos)
                name = folder + name;
            // A file that is gone has nothing left to put back.
            if (files.FileExists(name, false))
                target.stream = files.OpenFile(name, false, false, false);
            targets[number] = std::move(target);
        } else if (kind == kJournalContentRecord) {
            contents.push_back({number, static_cast<int64_t>(GetUInt(image, payload + 4, 8)),
                                payload + 12, static_cast<size_t>(size - 12)});
        } else {
            break;
        }
        at = payload + size;
    }
    // The blocks and lengths first, the headers (offset 0) last: until a
    // file's header is back it still shows the interrupted write, so a
    // reader of another process never takes a clean header over blocks not
    // yet put back.
    auto put = [&](bool headers) {
        for (const TContent& content : contents) {
            auto target = targets.find(content.number);
            if ((content.offset == 0) != headers || target == targets.end() ||
                !target->second.stream)
                continue;
            TVODStreamLock lock(target->second.stream.get());
            WriteAt(files, *target->second.stream, content.offset, image.data() + content.at,
                    static_cast<int64_t>(content.size));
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
                                   const TAlterationResolver& resolve) {
    busy = 0;
    if (files.IsMemoryBased())
        return 0;
    std::string path = EnsureTrailingBackslash(folder);
    TVODStringsList names;
    // A journal missed here would let its dead writer's half-applied
    // changes be read: a folder that cannot be listed whole raises.
    files.ListAllFiles(path + "*" + kJournalExtension, true, names);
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
