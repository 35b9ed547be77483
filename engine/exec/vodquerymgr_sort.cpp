// The ordered rows of a result: held compact, sorted by reference, spilled
// to run files past the budget and merged (see vodquerymgr_sort.h).

#include "engine/exec/vodquerymgr_sort.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodcommon.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodspillfilemgr.h"

namespace {

// The bytes read from or written to a run file at a time.
constexpr size_t kRunBufferSize = 65536;
// The runs merged at once: more are first merged into fewer, so that the
// open files and their buffers stay few however large the result grows.
constexpr size_t kMaxMergedRuns = 32;
// A batch never spills below this many bytes, so that a budget of 0 still
// writes runs of many rows rather than a file per row.
constexpr int64_t kMinRunBytes = 65536;
// The bounds of the size of each chunk of held rows; a larger row has a
// chunk of its own.
constexpr int64_t kMinArenaChunkSize = 4096;
constexpr int64_t kMaxArenaChunkSize = 262144;

// The rows held in memory, the result table's caches and its files share
// the budget of the session's temporary data: while the sorted rows go to
// the result, its files keep in memory only what the rows and the caches
// leave of the budget (the rest of them goes to disk), and the whole budget
// is theirs again afterwards.
class TSharedTempBudget {
public:
    TSharedTempBudget(TVODFileManager& files, int64_t held)
        : spill_(dynamic_cast<TVODSpillFileManager*>(&files)) {
        if (!spill_)
            return;
        budget_ = spill_->Budget();
        spill_->SetBudget(std::max<int64_t>(budget_ - held, 0));
    }
    ~TSharedTempBudget() {
        if (spill_)
            spill_->SetBudget(budget_);
    }
    TSharedTempBudget(const TSharedTempBudget&) = delete;
    TSharedTempBudget& operator=(const TSharedTempBudget&) = delete;

private:
    TVODSpillFileManager* spill_;
    int64_t budget_ = 0;
};

}  // namespace

// Reads a run file's records one row at a time through a buffer.
class TVODQueryManager::TRowSorter::TRunReader {
public:
    TRunReader(TVODFileStream& stream, TVODFileManager& files, std::unique_ptr<TResultRow> row)
        : stream_(stream), files_(files), row_(std::move(row)) {
        stream_.SetPosition(0);
    }

    TResultRow& Row() { return *row_; }

    // Reads the next record into Row(); False at the end of the run.
    bool Next(int32_t itemCount) {
        uint32_t size = 0;
        if (!Fill(sizeof size))
            return false;
        std::memcpy(&size, buffer_.data() + start_, sizeof size);
        start_ += sizeof size;
        if (!Fill(size))
            files_.RaiseError("The sort run " + stream_.GetFileName() + " ends inside a row");
        view_.SetMemory(buffer_.data() + start_, static_cast<int32_t>(size));
        for (int32_t i = 0; i < itemCount; ++i)
            row_->Values[i].LoadFromStream(view_);
        start_ += size;
        return true;
    }

private:
    // Makes count bytes available from start_; False when the run ends first.
    bool Fill(size_t count) {
        if (end_ - start_ >= count)
            return true;
        if (end_ > start_)
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
        if (buffer_.size() < std::max(count, kRunBufferSize))
            buffer_.resize(std::max(count, kRunBufferSize));
        while (end_ < count) {
            const int32_t read = stream_.ReadData(buffer_.data() + end_,
                                                  static_cast<int32_t>(buffer_.size() - end_));
            if (read <= 0)
                return false;
            end_ += static_cast<size_t>(read);
        }
        return true;
    }

    TVODFileStream& stream_;
    TVODFileManager& files_;
    std::unique_ptr<TResultRow> row_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
    TVODMemoryStream view_;
};

TVODQueryManager::TRowSorter::TPackedKeys::TPackedKeys(const TIndexOrder& order,
                                                       const TTypeValue& typeValue)
    : order_(order) {
    for (const TIndexOrder::TKey& key : order_.Keys) {
        auto value = std::make_unique<TVODContainedValue>();
        typeValue(*value, key.Position);
        TKeyKind kind = TKeyKind::Unordered;
        switch (value->DataType()) {
            case kDataTypeChar:
            case kDataTypeBlob:
                if (!value->IsTextType())
                    kind = TKeyKind::Bytes;
                else
                    kind = HasByteSortKey(key.Collation) ? TKeyKind::TextKey : TKeyKind::Text;
                break;
            case kDataTypeByte:
                kind = TKeyKind::Bytes;
                break;
            case kDataTypeBoolean:
            case kDataTypeSmallInt:
            case kDataTypeInteger:
            case kDataTypeDate:
            case kDataTypeTime:
            case kDataTypeIntervalYearMonth:
            case kDataTypeBigInt:
            case kDataTypeTimestamp:
            case kDataTypeIntervalDayTime:
            case kDataTypeDecimal:
                kind = TKeyKind::Integer;
                break;
            case kDataTypeFloat:
                kind = TKeyKind::Float;
                break;
            default:
                break;
        }
        columns_.push_back({kind, key.Collation, key.Descending});
        values_.push_back(std::move(value));
    }
}

int64_t TVODQueryManager::TRowSorter::TPackedKeys::Add(const TResultRow& row) {
    int64_t bytes = 0;
    for (size_t k = 0; k < columns_.size(); ++k) {
        // Converted to the row's type first, so that the key compares as
        // the value the result table holds.
        TVODContainedValue& value = *values_[k];
        value.Assign(row.Values[order_.Keys[k].Position]);
        TPackedKey& key = keys_.emplace_back();
        key.Integer = 0;
        key.TextLength = 0;
        key.Null = value.IsNull();
        if (key.Null)
            continue;
        switch (columns_[k].Kind) {
            case TKeyKind::TextKey: {
                int32_t length = 0;
                const char* chars = value.GetRawStringBuffer(length);
                key.TextOffset = text_.size();
                AppendByteSortKey(columns_[k].Collation, chars, length, text_);
                key.TextLength = static_cast<uint32_t>(text_.size() - key.TextOffset);
                bytes += key.TextLength;
                break;
            }
            case TKeyKind::Text:
            case TKeyKind::Bytes: {
                int32_t length = 0;
                const char* chars = nullptr;
                if (columns_[k].Kind == TKeyKind::Text)
                    chars = value.GetRawStringBuffer(length);
                else
                    chars = reinterpret_cast<const char*>(value.GetRawBytesBuffer(length));
                key.TextOffset = text_.size();
                key.TextLength = static_cast<uint32_t>(length);
                text_.insert(text_.end(), chars, chars + length);
                bytes += length;
                break;
            }
            case TKeyKind::Integer:
                switch (value.DataType()) {
                    case kDataTypeBoolean:
                        key.Integer = value.GetRawBoolean() ? 1 : 0;
                        break;
                    case kDataTypeSmallInt:
                        key.Integer = value.GetRawSmallInt();
                        break;
                    case kDataTypeBigInt:
                    case kDataTypeTimestamp:
                    case kDataTypeIntervalDayTime:
                        key.Integer = value.GetRawBigInt();
                        break;
                    case kDataTypeDecimal:
                        key.Integer = value.GetRawDecimal();
                        break;
                    default:
                        key.Integer = value.GetRawInteger();
                        break;
                }
                break;
            case TKeyKind::Float:
                key.Float = value.GetRawFloat();
                break;
            case TKeyKind::Unordered:
                break;
        }
    }
    ++rows_;
    return bytes + static_cast<int64_t>(columns_.size() * sizeof(TPackedKey));
}

std::vector<uint32_t> TVODQueryManager::TRowSorter::TPackedKeys::Sorted() const {
    const size_t keyCount = columns_.size();
    // Never null, so that empty keys compare through valid pointers.
    const char* text = text_.empty() ? "" : text_.data();
    std::vector<uint32_t> sorted(rows_);
    for (uint32_t i = 0; i < rows_; ++i)
        sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
        for (size_t k = 0; k < keyCount; ++k)
            if (const int result = ComparePacked(columns_[k], keys_[a * keyCount + k],
                                                 keys_[b * keyCount + k], text);
                result != 0)
                return result < 0;
        return false;
    });
    return sorted;
}

void TVODQueryManager::TRowSorter::TPackedKeys::Clear() {
    keys_.clear();
    keys_.shrink_to_fit();
    text_.clear();
    text_.shrink_to_fit();
    rows_ = 0;
}

TVODQueryManager::TRowSorter::TRowSorter(const TIndexOrder& order, int32_t itemCount,
                                         TNewRow newRow, TTypeValue typeValue, int64_t budget,
                                         TVODFileManager& files, std::string runPrefix)
    : order_(order),
      itemCount_(itemCount),
      newRow_(std::move(newRow)),
      typeValue_(std::move(typeValue)),
      budget_(std::max(budget, kMinRunBytes)),
      files_(files),
      runPrefix_(std::move(runPrefix)),
      keys_(order_, typeValue_),
      scratch_(std::make_unique<TVODMemoryStream>()) {}

int TVODQueryManager::TRowSorter::ComparePacked(const TKeyColumn& column, const TPackedKey& a,
                                                const TPackedKey& b, const char* text) {
    int result = 0;
    if (a.Null || b.Null) {
        result = a.Null == b.Null ? 0 : (a.Null ? -1 : 1);
    } else {
        switch (column.Kind) {
            case TKeyKind::Text:
                result = CompareCharsCollated(
                    column.Collation, text + a.TextOffset, static_cast<int32_t>(a.TextLength),
                    text + b.TextOffset, static_cast<int32_t>(b.TextLength), 0, false);
                break;
            case TKeyKind::TextKey:
            case TKeyKind::Bytes:
                result =
                    CompareByteBuffers(text + a.TextOffset, static_cast<int32_t>(a.TextLength),
                                       text + b.TextOffset, static_cast<int32_t>(b.TextLength));
                break;
            case TKeyKind::Integer:
                result = a.Integer < b.Integer ? -1 : (b.Integer < a.Integer ? 1 : 0);
                break;
            case TKeyKind::Float:
                // Not-a-number is neither less nor greater, so it compares equal.
                result = a.Float < b.Float ? -1 : (b.Float < a.Float ? 1 : 0);
                break;
            case TKeyKind::Unordered:
                break;
        }
    }
    return column.Descending ? (result > 0 ? -1 : (result < 0 ? 1 : 0)) : result;
}

TVODQueryManager::TRowSorter::~TRowSorter() {
    // A run left by a failed build: its stream's close deletes the file.
    runs_.clear();
}

void TVODQueryManager::TRowSorter::Add(const TResultRow& row) {
    scratch_->Clear();
    for (int32_t i = 0; i < itemCount_; ++i)
        row.Values[i].SaveToStream(*scratch_);
    const auto size = static_cast<size_t>(scratch_->GetSize());
    held_.push_back({Hold(scratch_->Memory(), size), static_cast<uint32_t>(size)});
    const int64_t bytes = static_cast<int64_t>(sizeof(THeldRow)) + keys_.Add(row);
    heldBytes_ += bytes;
    // The arena's offsets are 32-bit: a batch never nears 4 GB.
    if (heldBytes_ > budget_)
        WriteRun();
}

uint8_t* TVODQueryManager::TRowSorter::Hold(const uint8_t* data, size_t size) {
    if (size > chunkFree_) {
        // A batch holds many chunks however small its budget, so that the
        // chunk charged at once never spills a batch of a few rows.
        const auto chunkSize = static_cast<size_t>(
            std::clamp<int64_t>(budget_ / 16, kMinArenaChunkSize, kMaxArenaChunkSize));
        const size_t chunk = std::max(size, chunkSize);
        chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(chunk));
        chunkNext_ = chunks_.back().get();
        chunkFree_ = chunk;
        // The chunk is charged whole, so that the budget counts the memory
        // taken, not only the rows' bytes.
        heldBytes_ += static_cast<int64_t>(chunk);
    }
    uint8_t* place = chunkNext_;
    if (size > 0)
        std::memcpy(place, data, size);
    chunkNext_ += size;
    chunkFree_ -= size;
    return place;
}

void TVODQueryManager::TRowSorter::LoadHeld(uint32_t i, TResultRow& row) {
    TVODMemoryStream view;
    view.SetMemory(held_[i].Data, static_cast<int32_t>(held_[i].Size));
    for (int32_t v = 0; v < itemCount_; ++v)
        row.Values[v].LoadFromStream(view);
}

void TVODQueryManager::TRowSorter::WriteRun() {
    if (held_.empty())
        return;
    TRun run;
    run.Name = runPrefix_ + IntToText(++runsMade_);
    run.Stream = files_.CreateFile(run.Name, true, true, false);
    std::vector<uint8_t> out;
    out.reserve(kRunBufferSize);
    auto flush = [&] {
        if (!out.empty() && run.Stream->WriteData(out.data(), static_cast<int32_t>(out.size())) !=
                                static_cast<int32_t>(out.size()))
            files_.RaiseWriteError(*run.Stream->File());
        out.clear();
    };
    for (uint32_t i : keys_.Sorted()) {
        const uint32_t size = held_[i].Size;
        if (out.size() + sizeof size + size > kRunBufferSize)
            flush();
        const auto* sizeBytes = reinterpret_cast<const uint8_t*>(&size);
        out.insert(out.end(), sizeBytes, sizeBytes + sizeof size);
        if (sizeof size + size > kRunBufferSize) {
            flush();
            if (run.Stream->WriteData(held_[i].Data, static_cast<int32_t>(size)) !=
                static_cast<int32_t>(size))
                files_.RaiseWriteError(*run.Stream->File());
        } else {
            out.insert(out.end(), held_[i].Data, held_[i].Data + size);
        }
    }
    flush();
    runs_.push_back(std::move(run));
    ClearBatch();
}

void TVODQueryManager::TRowSorter::ClearBatch() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    chunkNext_ = nullptr;
    chunkFree_ = 0;
    held_.clear();
    held_.shrink_to_fit();
    keys_.Clear();
    heldBytes_ = 0;
}

void TVODQueryManager::TRowSorter::Merge(size_t first, size_t end, const TSink& sink) {
    std::vector<std::unique_ptr<TRunReader>> readers;
    for (size_t r = first; r < end; ++r)
        readers.push_back(std::make_unique<TRunReader>(*runs_[r].Stream, files_, newRow_()));
    // The heap's top is the reader whose row goes next: the least key, and
    // of equal keys the earliest run, whose rows came first. One comparison
    // of the keys serves both ways.
    auto after = [&](size_t a, size_t b) {
        const int result = order_.Compare(&readers[a]->Row(), &readers[b]->Row());
        return result != 0 ? result > 0 : a > b;
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(after)> heap(after);
    for (size_t r = 0; r < readers.size(); ++r)
        if (readers[r]->Next(itemCount_))
            heap.push(r);
    while (!heap.empty()) {
        const size_t r = heap.top();
        heap.pop();
        sink(readers[r]->Row());
        if (readers[r]->Next(itemCount_))
            heap.push(r);
    }
}

void TVODQueryManager::TRowSorter::Finish(const TSink& sink, const THeldSink& heldSink,
                                          int64_t sinkCacheBytes) {
    if (runs_.empty()) {
        std::unique_ptr<TResultRow> row = heldSink ? nullptr : newRow_();
        const std::vector<uint32_t> sorted = keys_.Sorted();
        // The keys are not needed once sorted: their memory goes before the
        // rows reach the result table, which then grows.
        keys_.Clear();
        TSharedTempBudget share(files_, heldBytes_ + sinkCacheBytes);
        TVODMemoryStream view;
        for (uint32_t i : sorted) {
            if (heldSink) {
                view.SetMemory(held_[i].Data, static_cast<int32_t>(held_[i].Size));
                heldSink(view);
            } else {
                LoadHeld(i, *row);
                sink(*row);
            }
        }
        ClearBatch();
        return;
    }
    WriteRun();
    // Too many runs to read at once: the earliest are merged into one run
    // first, which keeps equal keys in the order they came.
    while (runs_.size() > kMaxMergedRuns) {
        const size_t merged = std::min(runs_.size() - kMaxMergedRuns + 1, kMaxMergedRuns);
        TRun run;
        run.Name = runPrefix_ + IntToText(++runsMade_);
        run.Stream = files_.CreateFile(run.Name, true, true, false);
        Merge(0, merged, [&](const TResultRow& row) {
            scratch_->Clear();
            const uint32_t zero = 0;
            scratch_->WriteData(&zero, sizeof zero);
            for (int32_t i = 0; i < itemCount_; ++i)
                row.Values[i].SaveToStream(*scratch_);
            const auto size = static_cast<uint32_t>(scratch_->GetSize() - sizeof zero);
            std::memcpy(scratch_->Memory(), &size, sizeof size);
            const auto total = static_cast<int32_t>(scratch_->GetSize());
            if (run.Stream->WriteData(scratch_->Memory(), total) != total)
                files_.RaiseWriteError(*run.Stream->File());
        });
        runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(merged));
        runs_.insert(runs_.begin(), std::move(run));
    }
    {
        TSharedTempBudget share(files_, sinkCacheBytes);
        Merge(0, runs_.size(), sink);
    }
    runs_.clear();
}
