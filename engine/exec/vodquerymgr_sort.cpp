// The ordered rows of a result: held compact, sorted by reference, spilled
// to run files past the budget and merged (see vodquerymgr_sort.h).

#include "engine/exec/vodquerymgr_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <typeinfo>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodcommon.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodrow.h"
#include "engine/storage/vodspillfilemgr.h"

namespace vodquerymgr_sort {

// The bytes read from or written to a run file at a time.
constexpr size_t kRunBufferSize = 65536;
// The runs merged at once: more are first merged into fewer, so that the
// open files and their buffers stay few however large the result grows.
constexpr size_t kMaxMergedRuns = 32;
// A batch never spills below this many bytes, so that a budget of 0 still
// writes runs of many rows rather than a file per row.
constexpr int64_t kMinRunBytes = 65536;
// The bounds of the size of each chunk of held rows; a larger row has a
// chunk of its own. The largest stays below the size the allocator maps on
// its own, so that the chunks, held until the rows reached the result, lie
// between the sorter's other memory and keep it with the allocator once
// freed (see TPackedKeys).
constexpr int64_t kMinArenaChunkSize = 4096;
constexpr int64_t kMaxArenaChunkSize = 96 * 1024;

// Writes count in 7-bit groups, lowest first, the top bit set on every
// byte but the last; answers the bytes written (at most 5).
size_t PutCount(uint8_t* out, uint32_t count) {
    size_t n = 0;
    for (;; count >>= 7) {
        out[n++] = static_cast<uint8_t>((count & 0x7F) | (count > 0x7F ? 0x80 : 0));
        if (count <= 0x7F)
            return n;
    }
}

// Reads a count PutCount wrote from at most available bytes at data;
// answers the bytes read, 0 when the count does not end within them.
size_t GetCount(const uint8_t* data, size_t available, uint32_t& count) {
    count = 0;
    for (size_t n = 0; n < std::min<size_t>(available, 5); ++n) {
        count |= static_cast<uint32_t>(data[n] & 0x7F) << (7 * n);
        if ((data[n] & 0x80) == 0)
            return n + 1;
    }
    return 0;
}

// The bytes of the stream form's data of a value of type that has a
// fixed size (past its NULL flag); 0 for any other type.
size_t FixedSize(int32_t type) {
    switch (type) {
        case kDataTypeBoolean:
            return 1;
        case kDataTypeSmallInt:
            return sizeof(int16_t);
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            return sizeof(int32_t);
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime:
        case kDataTypeFloat:
        case kDataTypeDecimal:
            return sizeof(int64_t);
        default:
            return 0;
    }
}

// Writes a number in the stream form's byte order, the machine's own.
template <class T>
void PutFixed(uint8_t* out, T value) {
    std::memcpy(out, &value, sizeof value);
}

// Reads a number PutFixed wrote.
template <class T>
T GetFixed(const uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The value as a row value of a table whose slot in the row image it reads
// and writes straight, or null: the values of most rows that reach the
// sorter and of every result row it fills. Only that class itself, not a
// class made from it, is taken so.
inline const TVODStaticRowValue* AsStaticRowValue(const TVODValue& value) {
    return typeid(value) == typeid(TVODStaticRowValue)
               ? static_cast<const TVODStaticRowValue*>(&value)
               : nullptr;
}
inline TVODStaticRowValue* AsStaticRowValue(TVODValue& value) {
    return typeid(value) == typeid(TVODStaticRowValue) ? static_cast<TVODStaticRowValue*>(&value)
                                                       : nullptr;
}

// Whether a decimal's raw value is kept as it is by rounding to scale
// digits, as every decimal of a value of that scale is: the rounding of
// the value's setter can be left out.
bool HoldsDecimalScale(int64_t raw, int32_t scale) {
    // The raw value counts ten-thousandths.
    static constexpr int64_t kSteps[] = {10000, 1000, 100, 10};
    if (scale > 3)
        return true;
    return raw % kSteps[scale < 0 ? 0 : scale] == 0;
}

// The rows held in memory, the result table's caches and its files share
// the budget of the session's temporary data: while the sorted rows go to
// the result, its files keep in memory only what the rows and the caches
// leave of the budget (the rest of them goes to disk), and the whole budget
// is theirs again afterwards.
//
// Files that will grow past what is left (filled bytes, at least) would
// fill memory only to be copied to disk once full: they go to disk from the
// start, and what is left stays for the memory charged beside them (the
// result's kept BLOBs).
class TSharedTempBudget {
public:
    TSharedTempBudget(TVODFileManager& files, int64_t held, int64_t filled = 0)
        : spill_(dynamic_cast<TVODSpillFileManager*>(&files)) {
        if (!spill_)
            return;
        budget_ = spill_->Budget();
        growsOnDisk_ = spill_->GrowsOnDisk();
        const int64_t left = std::max<int64_t>(budget_ - held, 0);
        spill_->SetBudget(left);
        if (filled > left)
            spill_->SetGrowsOnDisk(true);
    }
    ~TSharedTempBudget() {
        if (!spill_)
            return;
        spill_->SetBudget(budget_);
        spill_->SetGrowsOnDisk(growsOnDisk_);
    }
    TSharedTempBudget(const TSharedTempBudget&) = delete;
    TSharedTempBudget& operator=(const TSharedTempBudget&) = delete;

private:
    TVODSpillFileManager* spill_;
    int64_t budget_ = 0;
    bool growsOnDisk_ = false;
};

// Whether a and b have the same data type, subtype and scale, and a fixed
// string the same declared length, which it answers.
bool SameDataType(const TVODValue& a, const TVODValue& b) {
    if (a.DataType() != b.DataType() || a.SubType() != b.SubType() || a.Scale() != b.Scale())
        return false;
    const bool fixed = (a.DataType() == kDataTypeChar || a.DataType() == kDataTypeByte) &&
                       a.SubType() != kSubTypeVariable;
    return !fixed || a.GetLength() == b.GetLength();
}

// Whether a and b hold a value alike: the same type, length and
// collation, so that assigning one to the other copies it unchanged.
bool SameStoredType(const TVODContainedValue& a, const TVODContainedValue& b) {
    return a.Collation() == b.Collation() && a.GetLengthLimit() == b.GetLengthLimit() &&
           SameDataType(a, b);
}

// The 8 bytes at bytes as a big-endian number, in one load.
inline uint64_t LoadBigEndianWord(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// Orders rows (every row number of images, ascending) by the words
// images[2 * row] and images[2 * row + 1], the first the more significant,
// keeping the order rows of equal words stand in: a radix sort over the
// words' bytes, the lowest first, which passes over every byte all the
// rows share. spare is scratch room of the same length.
void SortByImageWords(std::vector<uint32_t>& rows, const std::vector<uint64_t>& images,
                      std::vector<uint32_t>& spare) {
    const size_t count = rows.size();
    // Digit d is byte d % 8 of the second word for d < 8, of the first
    // word after: the lowest first.
    constexpr int kDigits = 16;
    std::vector<uint32_t> counts(static_cast<size_t>(kDigits) * 256, 0);
    uint32_t* const low = counts.data();
    uint32_t* const high = counts.data() + 8 * 256;
    for (size_t i = 0; i + 1 < images.size(); i += 2) {
        const uint64_t first = images[i];
        const uint64_t second = images[i + 1];
        for (int b = 0; b < 8; ++b) {
            ++low[b * 256 + ((second >> (8 * b)) & 0xFF)];
            ++high[b * 256 + ((first >> (8 * b)) & 0xFF)];
        }
    }
    spare.resize(count);
    for (int d = 0; d < kDigits; ++d) {
        uint32_t* bucket = counts.data() + static_cast<size_t>(d) * 256;
        // A byte every row has leaves the order as it is.
        if (std::find(bucket, bucket + 256, static_cast<uint32_t>(count)) != bucket + 256)
            continue;
        uint32_t next = 0;
        for (int v = 0; v < 256; ++v) {
            const uint32_t n = bucket[v];
            bucket[v] = next;
            next += n;
        }
        const size_t word = d < 8 ? 1 : 0;
        const int shift = 8 * (d % 8);
        for (uint32_t row : rows)
            spare[bucket[(images[2 * static_cast<size_t>(row) + word] >> shift) & 0xFF]++] = row;
        rows.swap(spare);
    }
}

}  // namespace vodquerymgr_sort

// Reads a run file's records one at a time through a buffer: the row's
// stream form and its packed key stay in the buffer until the next record.
class TVODQueryManager::TRowSorter::TRunReader {
public:
    TRunReader(TVODFileStream& stream, TVODFileManager& files, const TPackedKeys& keys)
        : stream_(stream), files_(files), keys_(keys) {
        stream_.SetPosition(0);
    }

    // The record read last, whole as the run file holds it.
    const uint8_t* Record() const { return buffer_.data() + start_; }
    size_t RecordSize() const { return recordSize_; }
    // Its row's stream form.
    const uint8_t* RowData() const { return Record() + kHeaderSize; }
    uint32_t RowSize() const { return rowSize_; }
    // Its key values, their text in the buffer.
    const std::vector<TPackedKey>& Keys() const { return packed_; }

    // Reads the next record; False at the end of the run.
    bool Next() {
        start_ += recordSize_;
        recordSize_ = 0;
        if (!Fill(kHeaderSize))
            return false;
        uint32_t rowSize = 0;
        uint32_t keySize = 0;
        std::memcpy(&rowSize, buffer_.data() + start_, sizeof rowSize);
        std::memcpy(&keySize, buffer_.data() + start_ + sizeof rowSize, sizeof keySize);
        if (!Fill(kHeaderSize + static_cast<size_t>(rowSize) + keySize))
            files_.RaiseError("The sort run " + stream_.GetFileName() + " ends inside a row");
        rowSize_ = rowSize;
        keySize_ = keySize;
        recordSize_ = kHeaderSize + static_cast<size_t>(rowSize) + keySize;
        if (!keys_.ReadKey(Record() + kHeaderSize + rowSize_, keySize_, packed_))
            files_.RaiseError("The sort run " + stream_.GetFileName() + " holds a broken key");
        return true;
    }

    static constexpr size_t kHeaderSize = 2 * sizeof(uint32_t);

private:
    // Makes count bytes available from start_; False when the run ends first.
    bool Fill(size_t count) {
        if (end_ - start_ >= count)
            return true;
        if (end_ > start_)
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
        if (buffer_.size() < std::max(count, vodquerymgr_sort::kRunBufferSize))
            buffer_.resize(std::max(count, vodquerymgr_sort::kRunBufferSize));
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
    const TPackedKeys& keys_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;  // of the current record, then the bytes not yet read
    size_t end_ = 0;
    size_t recordSize_ = 0;  // its bytes, 0 before the first
    uint32_t rowSize_ = 0;
    uint32_t keySize_ = 0;
    std::vector<TPackedKey> packed_;
};

// Writes records to a new run file through a buffer.
class TVODQueryManager::TRowSorter::TRunWriter {
public:
    TRunWriter(TVODFileManager& files, TRun& run)
        : files_(files), run_(run), out_(vodquerymgr_sort::kRunBufferSize) {}

    // Appends the record of a held row: its two counts, the row's stream
    // form and the key of row number row of keys.
    void Add(const uint8_t* data, uint32_t rowSize, const TPackedKeys& keys, uint32_t row) {
        const auto keySize = static_cast<uint32_t>(keys.KeySize(row));
        uint8_t header[TRunReader::kHeaderSize];
        std::memcpy(header, &rowSize, sizeof rowSize);
        std::memcpy(header + sizeof rowSize, &keySize, sizeof keySize);
        const size_t size = sizeof header + size_t{rowSize} + keySize;
        if (size > out_.size()) {
            // Larger than the buffer: written as it lies, past the buffer.
            Flush();
            std::vector<uint8_t> key(keySize);
            keys.WriteKey(row, key.data());
            Write(header, sizeof header);
            Write(data, rowSize);
            Write(key.data(), key.size());
            return;
        }
        uint8_t* place = Room(size);
        std::memcpy(place, header, sizeof header);
        place += sizeof header;
        if (rowSize > 0)
            std::memcpy(place, data, rowSize);
        keys.WriteKey(row, place + rowSize);
    }
    // Appends a record as a reader holds it.
    void Add(const TRunReader& reader) {
        const size_t size = reader.RecordSize();
        if (size > out_.size()) {
            Flush();
            Write(reader.Record(), size);
            return;
        }
        std::memcpy(Room(size), reader.Record(), size);
    }

    void Flush() {
        if (used_ > 0)
            Write(out_.data(), used_);
        used_ = 0;
    }

private:
    // Room for size bytes, no more than the buffer holds, at its end; what
    // it holds is written out first when they do not fit.
    uint8_t* Room(size_t size) {
        if (used_ + size > out_.size())
            Flush();
        uint8_t* place = out_.data() + used_;
        used_ += size;
        return place;
    }
    void Write(const uint8_t* data, size_t size) {
        if (size > 0 &&
            run_.Stream->WriteData(data, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
            files_.RaiseWriteError(*run_.Stream->File());
    }

    TVODFileManager& files_;
    TRun& run_;
    std::vector<uint8_t> out_;
    size_t used_ = 0;  // the bytes of out_ not yet written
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

uint8_t* TVODQueryManager::TRowSorter::TChunks::Take(size_t size, size_t chunkSize,
                                                     int64_t& charged) {
    if (size > free_) {
        size_t found = inUse_;
        while (found < chunks_.size() && chunks_[found].Size < size)
            ++found;
        if (found == chunks_.size()) {
            const size_t bytes = std::max(size, chunkSize);
            chunks_.push_back({std::make_unique_for_overwrite<uint8_t[]>(bytes), bytes});
        }
        std::swap(chunks_[inUse_], chunks_[found]);
        TChunk& chunk = chunks_[inUse_++];
        next_ = chunk.Data.get();
        free_ = chunk.Size;
        charged += static_cast<int64_t>(chunk.Size);
    }
    uint8_t* place = next_;
    next_ += size;
    free_ -= size;
    return place;
}

int64_t TVODQueryManager::TRowSorter::TChunks::Bytes() const {
    int64_t bytes = 0;
    for (const TChunk& chunk : chunks_)
        bytes += static_cast<int64_t>(chunk.Size);
    return bytes;
}

const char* TVODQueryManager::TRowSorter::TPackedKeys::StoreText(const char* data, size_t size) {
    if (size == 0)
        return "";
    char* place = TakeText(size);
    std::memcpy(place, data, size);
    return place;
}

char* TVODQueryManager::TRowSorter::TPackedKeys::TakeText(size_t size) {
    // The first chunk has room for the keys Reserve expects, if they are
    // about as long as this one.
    size_t chunk = kTextChunkBytes;
    if (text_.NoneInUse())
        chunk = std::min(chunk, textRows_ > 0
                                    ? std::min(maxText_, textRows_ * 2 * std::max<size_t>(size, 8))
                                    : 4096);
    // The key's bytes are charged where it is added, not its chunk's.
    int64_t charged = 0;
    return reinterpret_cast<char*>(text_.Take(size, chunk, charged));
}

TVODQueryManager::TRowSorter::TPackedKey& TVODQueryManager::TRowSorter::TPackedKeys::NewKey() {
    if (keyCount_ % kKeysPerChunk == 0 && keyCount_ / kKeysPerChunk == keyChunks_.size())
        keyChunks_.push_back(std::make_unique_for_overwrite<TPackedKey[]>(kKeysPerChunk));
    const size_t at = keyCount_++;
    return keyChunks_[at / kKeysPerChunk][at % kKeysPerChunk];
}

template <class ValueAt>
int64_t TVODQueryManager::TRowSorter::TPackedKeys::AddKey(const ValueAt& valueAt, bool contained) {
    int64_t bytes = 0;
    for (size_t k = 0; k < columns_.size(); ++k) {
        // Converted to the row's type first, so that the key compares as
        // the value the result table holds; a row value of that type
        // already is read as it stands, as is a value given per item,
        // which has its item's length (the key's collation is the
        // order's, whatever the value's).
        const TVODValue& source = valueAt(order_.Keys[k].Position);
        const TVODValue* typed = &source;
        const bool same = contained
                              ? vodquerymgr_sort::SameStoredType(
                                    static_cast<const TVODContainedValue&>(source), *values_[k])
                              : vodquerymgr_sort::SameDataType(source, *values_[k]);
        if (!same) {
            values_[k]->Assign(source);
            typed = values_[k].get();
        }
        const TVODValue& value = *typed;
        TPackedKey& key = NewKey();
        key.Integer = 0;
        key.TextLength = 0;
        key.Null = value.IsNull();
        if (key.Null)
            continue;
        switch (columns_[k].Kind) {
            case TKeyKind::TextKey: {
                int32_t length = 0;
                const char* chars = value.GetRawStringBuffer(length);
                // Written straight into the keys' text, not made apart
                // and copied.
                const int32_t size = ByteSortKeySize(chars, length);
                if (size == 0) {
                    key.Text = "";
                } else {
                    char* place = TakeText(static_cast<size_t>(size));
                    WriteByteSortKey(columns_[k].Collation, chars, size, place);
                    key.Text = place;
                }
                key.TextLength = static_cast<uint32_t>(size);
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
                key.Text = StoreText(chars, static_cast<size_t>(length));
                key.TextLength = static_cast<uint32_t>(length);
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

int64_t TVODQueryManager::TRowSorter::TPackedKeys::Add(const TResultRow& row) {
    return AddKey([&row](int32_t position) -> const TVODValue& { return row.Values[position]; },
                  true);
}

int64_t TVODQueryManager::TRowSorter::TPackedKeys::Add(const TVODValue* const* values) {
    return AddKey([values](int32_t position) -> const TVODValue& { return *values[position]; },
                  false);
}

uint64_t TVODQueryManager::TRowSorter::KeyImage(const TKeyColumn& column, const TPackedKey& key) {
    uint64_t image = 0;
    switch (column.Kind) {
        case TKeyKind::TextKey:
        case TKeyKind::Bytes:
            if (!key.Null) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(key.Text);
                if (key.TextLength >= 8)
                    image = vodquerymgr_sort::LoadBigEndianWord(bytes);
                else
                    for (uint32_t i = 0; i < key.TextLength; ++i)
                        image |= static_cast<uint64_t>(bytes[i]) << (56 - 8 * i);
            }
            break;
        case TKeyKind::Integer:
            if (!key.Null)
                image = static_cast<uint64_t>(key.Integer) ^ (uint64_t{1} << 63);
            break;
        default:
            return 0;
    }
    return column.Descending ? ~image : image;
}

uint64_t TVODQueryManager::TRowSorter::KeyTail(const TKeyColumn& column, const TPackedKey& key) {
    uint64_t tail = 0;
    if (!key.Null) {
        switch (column.Kind) {
            case TKeyKind::TextKey:
            case TKeyKind::Bytes: {
                const auto* bytes = reinterpret_cast<const uint8_t*>(key.Text);
                // Bytes 7 to 14 in one load, byte 7 shifted out.
                if (key.TextLength >= 15)
                    tail = vodquerymgr_sort::LoadBigEndianWord(bytes + 7) << 8;
                else
                    for (uint32_t i = 8; i < key.TextLength; ++i)
                        tail |= static_cast<uint64_t>(bytes[i]) << (56 - 8 * (i - 8));
                tail |= std::min<uint64_t>(key.TextLength, 16) + 1;
                break;
            }
            case TKeyKind::Integer:
                tail = 1;
                break;
            default:
                return 0;
        }
    } else if (column.Kind != TKeyKind::TextKey && column.Kind != TKeyKind::Bytes &&
               column.Kind != TKeyKind::Integer) {
        return 0;
    }
    return column.Descending ? ~tail : tail;
}

void TVODQueryManager::TRowSorter::TPackedKeys::Sorted(std::vector<uint32_t>& sorted) {
    const size_t keyCount = columns_.size();
    sorted.resize(rows_);
    for (uint32_t i = 0; i < rows_; ++i)
        sorted[i] = i;
    if (keyCount == 0)
        return;
    // The first key's image and tail put the rows in order, rows of equal
    // words in the order they came. Only such rows may still differ in
    // their keys, and a stable sort of each such run by the whole keys
    // keeps equal keys in the order they came; a run whose words show its
    // keys equal is left as it is.
    std::vector<uint64_t>& images = images_;
    images.resize(2 * static_cast<size_t>(rows_));
    for (uint32_t i = 0; i < rows_; ++i) {
        const TPackedKey& first = Key(i * keyCount);
        images[2 * static_cast<size_t>(i)] = KeyImage(columns_[0], first);
        images[2 * static_cast<size_t>(i) + 1] = KeyTail(columns_[0], first);
    }
    vodquerymgr_sort::SortByImageWords(sorted, images, spare_);
    const TKeyColumn& column = columns_[0];
    const bool textTail = column.Kind == TKeyKind::TextKey || column.Kind == TKeyKind::Bytes;
    const bool exactWords = keyCount == 1 && (textTail || column.Kind == TKeyKind::Integer);
    auto keysLess = [&](uint32_t a, uint32_t b) {
        for (size_t k = 0; k < keyCount; ++k)
            if (const int result =
                    CompareKeys(columns_[k], Key(a * keyCount + k), Key(b * keyCount + k));
                result != 0)
                return result < 0;
        return false;
    };
    auto sameWords = [&images](uint32_t a, uint32_t b) {
        return images[2 * static_cast<size_t>(a)] == images[2 * static_cast<size_t>(b)] &&
               images[2 * static_cast<size_t>(a) + 1] == images[2 * static_cast<size_t>(b) + 1];
    };
    for (size_t start = 0; start < sorted.size();) {
        size_t end = start + 1;
        while (end < sorted.size() && sameWords(sorted[start], sorted[end]))
            ++end;
        bool keysEqual = exactWords;
        if (keysEqual && textTail) {
            uint64_t tail = images[2 * static_cast<size_t>(sorted[start]) + 1];
            if (column.Descending)
                tail = ~tail;
            keysEqual = (tail & 0xFF) != kLongKeyTail;
        }
        if (end - start > 1 && !keysEqual)
            std::stable_sort(sorted.begin() + static_cast<std::ptrdiff_t>(start),
                             sorted.begin() + static_cast<std::ptrdiff_t>(end), keysLess);
        start = end;
    }
}

void TVODQueryManager::TRowSorter::TPackedKeys::Clear() {
    Reuse();
    keyChunks_.clear();
    keyChunks_.shrink_to_fit();
    text_.Release();
    images_.clear();
    images_.shrink_to_fit();
    spare_.clear();
    spare_.shrink_to_fit();
}

void TVODQueryManager::TRowSorter::TPackedKeys::Reuse() {
    textRows_ = 0;
    keyCount_ = 0;
    text_.Reuse();
    rows_ = 0;
}

size_t TVODQueryManager::TRowSorter::TPackedKeys::KeySize(uint32_t row) const {
    return WriteKey(row, nullptr);
}

size_t TVODQueryManager::TRowSorter::TPackedKeys::WriteKey(uint32_t row, uint8_t* out) const {
    const size_t keyCount = columns_.size();
    size_t size = 0;
    // Each part is copied when there is somewhere to copy it to.
    auto put = [&](const void* data, size_t count) {
        if (out != nullptr && count > 0)
            std::memcpy(out + size, data, count);
        size += count;
    };
    for (size_t k = 0; k < keyCount; ++k) {
        const TPackedKey& key = Key(row * keyCount + k);
        const uint8_t null = key.Null ? 1 : 0;
        put(&null, 1);
        if (key.Null)
            continue;
        switch (columns_[k].Kind) {
            case TKeyKind::Text:
            case TKeyKind::TextKey:
            case TKeyKind::Bytes:
                put(&key.TextLength, sizeof key.TextLength);
                put(key.Text, key.TextLength);
                break;
            case TKeyKind::Integer:
            case TKeyKind::Float:
                put(&key.Integer, sizeof key.Integer);
                break;
            case TKeyKind::Unordered:
                break;
        }
    }
    return size;
}

bool TVODQueryManager::TRowSorter::TPackedKeys::ReadKey(const uint8_t* data, size_t size,
                                                        std::vector<TPackedKey>& keys) const {
    keys.resize(columns_.size());
    size_t at = 0;
    for (size_t k = 0; k < columns_.size(); ++k) {
        TPackedKey& key = keys[k];
        key.Integer = 0;
        key.TextLength = 0;
        if (at >= size)
            return false;
        key.Null = data[at++] != 0;
        if (key.Null)
            continue;
        // Copies the next bytes of the record into a field of the key.
        auto take = [&](void* to, size_t count) {
            if (size - at < count)
                return false;
            std::memcpy(to, data + at, count);
            at += count;
            return true;
        };
        switch (columns_[k].Kind) {
            case TKeyKind::Text:
            case TKeyKind::TextKey:
            case TKeyKind::Bytes:
                if (!take(&key.TextLength, sizeof key.TextLength) || size - at < key.TextLength)
                    return false;
                key.Text = reinterpret_cast<const char*>(data + at);
                at += key.TextLength;
                break;
            case TKeyKind::Integer:
            case TKeyKind::Float:
                if (!take(&key.Integer, sizeof key.Integer))
                    return false;
                break;
            case TKeyKind::Unordered:
                break;
        }
    }
    return at == size;
}

TVODQueryManager::TRowSorter::TRowSorter(const TIndexOrder& order, int32_t itemCount,
                                         TNewRow newRow, TTypeValue typeValue, int64_t budget,
                                         TVODFileManager& files, std::string runPrefix)
    : order_(order),
      itemCount_(itemCount),
      newRow_(std::move(newRow)),
      typeValue_(std::move(typeValue)),
      budget_(std::max(budget, vodquerymgr_sort::kMinRunBytes)),
      files_(files),
      runPrefix_(std::move(runPrefix)),
      keys_(order_, typeValue_) {}

int TVODQueryManager::TRowSorter::CompareKeys(const TKeyColumn& column, const TPackedKey& a,
                                              const TPackedKey& b) {
    int result = 0;
    if (a.Null || b.Null) {
        result = a.Null == b.Null ? 0 : (a.Null ? -1 : 1);
    } else {
        switch (column.Kind) {
            case TKeyKind::Text:
                result = CompareCharsCollated(column.Collation, a.Text,
                                              static_cast<int32_t>(a.TextLength), b.Text,
                                              static_cast<int32_t>(b.TextLength), 0, false);
                break;
            case TKeyKind::TextKey:
            case TKeyKind::Bytes:
                result = CompareByteBuffers(a.Text, static_cast<int32_t>(a.TextLength), b.Text,
                                            static_cast<int32_t>(b.TextLength));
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

void TVODQueryManager::TRowSorter::Expect(int64_t rows) {
    const auto perRow =
        static_cast<int64_t>(sizeof(uint8_t*) + keys_.Columns().size() * sizeof(TPackedKey));
    const auto room = static_cast<size_t>(std::clamp<int64_t>(rows, 0, budget_ / perRow));
    if (room <= held_.size())
        return;
    held_.reserve(room);
    keys_.Reserve(room, static_cast<size_t>(budget_));
}

void TVODQueryManager::TRowSorter::Add(const TResultRow& row) {
    scratchUsed_ = 0;
    for (int32_t i = 0; i < itemCount_; ++i)
        SaveValue(row.Values[i]);
    Keep(keys_.Add(row));
}

void TVODQueryManager::TRowSorter::Add(const TVODValue* const* values,
                                       const TVODValue* const* stored) {
    scratchUsed_ = 0;
    for (int32_t i = 0; i < itemCount_; ++i)
        SaveValue(*stored[i]);
    Keep(keys_.Add(values));
}

inline uint8_t* TVODQueryManager::TRowSorter::ScratchRoom(size_t size) {
    if (scratchUsed_ + size > scratch_.size())
        scratch_.resize(std::max(scratch_.size() * 2, scratchUsed_ + size));
    uint8_t* place = scratch_.data() + scratchUsed_;
    scratchUsed_ += size;
    return place;
}

inline void TVODQueryManager::TRowSorter::SaveBytes(const void* data, int32_t length) {
    if (!data) {
        *ScratchRoom(1) = 0;
        return;
    }
    const auto size = static_cast<uint32_t>(std::max(length, 0));
    uint8_t count[5];
    const size_t countBytes = vodquerymgr_sort::PutCount(count, size + 1);
    uint8_t* out = ScratchRoom(countBytes + size);
    std::memcpy(out, count, countBytes);
    if (size > 0)
        std::memcpy(out + countBytes, data, size);
}

void TVODQueryManager::TRowSorter::SaveValue(const TVODValue& value) {
    const int32_t type = value.DataType();
    const bool counted = type == kDataTypeChar || type == kDataTypeByte || type == kDataTypeBlob;
    // A table's row value hands over its bytes as they lie in its row
    // image. A boolean goes through its getter, which makes any byte but 0
    // true.
    if (const TVODStaticRowValue* row = vodquerymgr_sort::AsStaticRowValue(value);
        row && type != kDataTypeBoolean) {
        int32_t length = 0;
        const uint8_t* data = row->RawData(length);
        if (counted) {
            SaveBytes(data, length);
            return;
        }
        if (!data) {
            *ScratchRoom(1) = 1;
            return;
        }
        const size_t size = vodquerymgr_sort::FixedSize(type);
        if (size != 0 && static_cast<size_t>(length) == size) {
            uint8_t* out = ScratchRoom(1 + size);
            out[0] = 0;
            std::memcpy(out + 1, data, size);
            return;
        }
    }
    if (!counted) {
        // The value's stream form, written here rather than through a
        // stream: its NULL flag, then its raw data.
        if (value.IsNull()) {
            *ScratchRoom(1) = 1;
            return;
        }
        uint8_t* out = ScratchRoom(1 + vodquerymgr_sort::FixedSize(type));
        *out++ = 0;
        switch (type) {
            case kDataTypeBoolean:
                *out = value.GetRawBoolean() ? 1 : 0;
                break;
            case kDataTypeSmallInt:
                vodquerymgr_sort::PutFixed(out, value.GetRawSmallInt());
                break;
            case kDataTypeInteger:
            case kDataTypeDate:
            case kDataTypeTime:
            case kDataTypeIntervalYearMonth:
                vodquerymgr_sort::PutFixed(out, value.GetRawInteger());
                break;
            case kDataTypeBigInt:
            case kDataTypeTimestamp:
            case kDataTypeIntervalDayTime:
                vodquerymgr_sort::PutFixed(out, value.GetRawBigInt());
                break;
            case kDataTypeFloat:
                vodquerymgr_sort::PutFixed(out, value.GetRawFloat());
                break;
            case kDataTypeDecimal:
                vodquerymgr_sort::PutFixed(out, value.GetRawDecimal());
                break;
            default:
                break;
        }
        return;
    }
    if (value.IsNull()) {
        SaveBytes(nullptr, 0);
        return;
    }
    int32_t length = 0;
    const void* data = nullptr;
    if (type == kDataTypeChar) {
        data = value.GetRawStringBuffer(length);
    } else if (type == kDataTypeByte) {
        data = value.GetRawBytesBuffer(length);
    } else if (TVODMemoryStream* blob = value.GetRawBlob()) {
        length = static_cast<int32_t>(blob->GetSize());
        data = blob->Memory();
    }
    // Not NULL, however few its bytes.
    static const uint8_t kNoBytes[1] = {0};
    SaveBytes(data ? data : kNoBytes, data ? length : 0);
}

void TVODQueryManager::TRowSorter::LoadValue(TVODValue& value, TLoadStep& step,
                                             TVODMemoryStream& values) {
    if (step.Value != &value || step.Type != value.DataType()) [[unlikely]]
        step = {&value, value.DataType(), vodquerymgr_sort::FixedSize(value.DataType()),
                vodquerymgr_sort::AsStaticRowValue(value)};
    const int32_t type = step.Type;
    // A result row's value is written straight into its slot where the
    // value's type lets it take the bytes as they are. The stream is a
    // plain memory stream: its position is read and set without a virtual
    // call.
    TVODStaticRowValue* row = step.Row;
    const int64_t at = values.TVODMemoryStream::GetPosition();
    const auto left = static_cast<int64_t>(std::max(values.GetRemaining(), 0));
    const uint8_t* form = values.Memory() + at;
    if (type != kDataTypeChar && type != kDataTypeByte && type != kDataTypeBlob) {
        // The stream form SaveValue wrote, read where it lies rather than
        // through the stream; one cut short reads as the stream reads it.
        const size_t size = step.Size;
        if (size == 0 || left < static_cast<int64_t>(1 + size)) {
            value.LoadFromStream(values);
            return;
        }
        const int64_t next = at + 1 + static_cast<int64_t>(size);
        if (form[0] != 0) {
            if (row)
                row->PutNull();
            else
                value.SetNull(true);
            values.TVODMemoryStream::SetPosition(at + 1);
            return;
        }
        const uint8_t* data = form + 1;
        if (row) {
            // A boolean's setter stores any true as 1; a decimal's rounds
            // to the value's scale, which leaves most as they are.
            bool put = false;
            if (type == kDataTypeBoolean) {
                const uint8_t flag = data[0] != 0 ? 1 : 0;
                put = row->PutFixed(&flag, 1);
            } else if (type != kDataTypeDecimal ||
                       vodquerymgr_sort::HoldsDecimalScale(
                           vodquerymgr_sort::GetFixed<int64_t>(data), value.Scale())) {
                put = row->PutFixed(data, size);
            }
            if (put) {
                values.TVODMemoryStream::SetPosition(next);
                return;
            }
        }
        value.SetNull(false);
        switch (type) {
            case kDataTypeBoolean:
                value.SetRawBoolean(data[0] != 0);
                break;
            case kDataTypeSmallInt:
                value.SetRawSmallInt(vodquerymgr_sort::GetFixed<int16_t>(data));
                break;
            case kDataTypeBigInt:
            case kDataTypeTimestamp:
            case kDataTypeIntervalDayTime:
                value.SetRawBigInt(vodquerymgr_sort::GetFixed<int64_t>(data));
                break;
            case kDataTypeFloat:
                value.SetRawFloat(vodquerymgr_sort::GetFixed<double>(data));
                break;
            case kDataTypeDecimal:
                // As the stream form loads: rounded to the value's scale.
                value.SetAsDecimal(vodquerymgr_sort::GetFixed<int64_t>(data));
                break;
            default:
                value.SetRawInteger(vodquerymgr_sort::GetFixed<int32_t>(data));
                break;
        }
        values.TVODMemoryStream::SetPosition(next);
        return;
    }
    uint32_t count = 0;
    const size_t countBytes = vodquerymgr_sort::GetCount(form, static_cast<size_t>(left), count);
    // A count that does not end within the row reads as NULL, as does the
    // row's end; the bytes never go past it.
    const auto length = static_cast<int32_t>(
        std::min<size_t>(count > 0 ? count - 1 : 0, static_cast<size_t>(left) - countBytes));
    const int64_t data = at + static_cast<int64_t>(countBytes);
    if (count == 0) {
        values.TVODMemoryStream::SetPosition(data);
        if (row)
            row->PutNull();
        else
            value.SetNull(true);
        return;
    }
    const char* bytes = reinterpret_cast<const char*>(values.Memory() + data);
    // A string longer than the column's length is left to the setter,
    // which refuses or cuts it.
    if (row && (type == kDataTypeBlob ? row->PutLargeObject(bytes, length)
                                      : row->PutChars(bytes, length))) {
        values.TVODMemoryStream::SetPosition(data + length);
        return;
    }
    value.SetNull(false);
    if (type == kDataTypeChar) {
        text_.assign(bytes, static_cast<size_t>(length));
        value.SetRawString(text_);
    } else if (type == kDataTypeByte) {
        bytes_.assign(bytes, bytes + length);
        value.SetRawBytes(bytes_);
    } else if (length <= 0) {
        value.SetRawBlob(nullptr, 0);
    } else {
        values.TVODMemoryStream::SetPosition(data);
        value.SetRawBlob(&values, length);
    }
    values.TVODMemoryStream::SetPosition(data + length);
}

void TVODQueryManager::TRowSorter::Keep(int64_t keyBytes) {
    held_.push_back(Hold(scratch_.data(), scratchUsed_));
    ++rowsAdded_;
    heldBytes_ += static_cast<int64_t>(sizeof(uint8_t*)) + keyBytes;
    if (heldBytes_ > budget_)
        WriteRun();
}

uint8_t* TVODQueryManager::TRowSorter::Hold(const uint8_t* data, size_t size) {
    // A batch holds many chunks however small its budget, so that the
    // chunk charged at once never spills a batch of a few rows. A chunk is
    // charged whole, so that the budget counts the memory taken, not only
    // the rows' bytes.
    const auto chunkSize = static_cast<size_t>(std::clamp<int64_t>(
        budget_ / 16, vodquerymgr_sort::kMinArenaChunkSize, vodquerymgr_sort::kMaxArenaChunkSize));
    uint8_t count[5];
    const size_t countBytes = vodquerymgr_sort::PutCount(count, static_cast<uint32_t>(size));
    uint8_t* place = arena_.Take(countBytes + size, chunkSize, heldBytes_);
    std::memcpy(place, count, countBytes);
    if (size > 0)
        std::memcpy(place + countBytes, data, size);
    return place;
}

TVODQueryManager::TRowSorter::THeldRow TVODQueryManager::TRowSorter::Held(const uint8_t* place) {
    // Written by Hold: the count ends within its 5 bytes.
    uint32_t size = 0;
    const size_t countBytes = vodquerymgr_sort::GetCount(place, 5, size);
    return {place + countBytes, size};
}

void TVODQueryManager::TRowSorter::LoadHeld(uint32_t i, TResultRow& row) {
    TVODMemoryStream view;
    const THeldRow held = Held(held_[i]);
    view.SetMemory(const_cast<uint8_t*>(held.Data), static_cast<int32_t>(held.Size));
    loadSteps_.resize(static_cast<size_t>(itemCount_));
    for (int32_t v = 0; v < itemCount_; ++v)
        LoadValue(row.Values[v], loadSteps_[v], view);
}

void TVODQueryManager::TRowSorter::WriteRun() {
    if (held_.empty())
        return;
    // The batch and its run share the budget too: a run written while the
    // batch fills the budget goes to disk rather than doubling the memory.
    vodquerymgr_sort::TSharedTempBudget share(files_, heldBytes_);
    TRun run;
    run.Name = runPrefix_ + IntToText(++runsMade_);
    run.Stream = files_.CreateFile(run.Name, true, true, false);
    TRunWriter writer(files_, run);
    keys_.Sorted(sorted_);
    for (uint32_t i : sorted_) {
        const THeldRow held = Held(held_[i]);
        writer.Add(held.Data, held.Size, keys_, i);
    }
    writer.Flush();
    runs_.push_back(std::move(run));
    // The next batch fills the memory of this one rather than fresh.
    ClearBatch(true);
}

void TVODQueryManager::TRowSorter::ClearBatch(bool keepMemory) {
    held_.clear();
    heldBytes_ = 0;
    if (keepMemory) {
        arena_.Reuse();
        keys_.Reuse();
        return;
    }
    arena_.Release();
    held_.shrink_to_fit();
    keys_.Clear();
    sorted_.clear();
    sorted_.shrink_to_fit();
}

void TVODQueryManager::TRowSorter::Merge(size_t first, size_t end,
                                         const std::function<void(TRunReader&)>& take) {
    std::vector<std::unique_ptr<TRunReader>> readers;
    for (size_t r = first; r < end; ++r)
        readers.push_back(std::make_unique<TRunReader>(*runs_[r].Stream, files_, keys_));
    const std::vector<TKeyColumn>& columns = keys_.Columns();
    // The image of each reader's first key, which settles most comparisons
    // before the keys are read.
    std::vector<uint64_t> images(readers.size(), 0);
    auto next = [&](size_t r) {
        if (!readers[r]->Next())
            return false;
        if (!columns.empty())
            images[r] = KeyImage(columns[0], readers[r]->Keys()[0]);
        return true;
    };
    // Whether reader a's row goes after reader b's: a greater key, or of
    // equal keys the later run, whose rows came later.
    auto after = [&](size_t a, size_t b) {
        if (images[a] != images[b])
            return images[a] > images[b];
        const TRunReader& x = *readers[a];
        const TRunReader& y = *readers[b];
        for (size_t k = 0; k < columns.size(); ++k)
            if (const int result = CompareKeys(columns[k], x.Keys()[k], y.Keys()[k]); result != 0)
                return result > 0;
        return a > b;
    };
    // The readers with a row, as a heap whose top is the reader whose row
    // goes next. A reader that read its next row goes down from the top
    // as far as it must, rather than out of the heap and in again.
    std::vector<size_t> heap;
    for (size_t r = 0; r < readers.size(); ++r)
        if (next(r))
            heap.push_back(r);
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
        const size_t r = heap.front();
        take(*readers[r]);
        if (!next(r)) {
            std::pop_heap(heap.begin(), heap.end(), after);
            heap.pop_back();
            continue;
        }
        size_t at = 0;
        for (;;) {
            size_t child = 2 * at + 1;
            if (child >= heap.size())
                break;
            if (child + 1 < heap.size() && after(heap[child], heap[child + 1]))
                ++child;
            if (!after(r, heap[child]))
                break;
            heap[at] = heap[child];
            at = child;
        }
        heap[at] = r;
    }
}

void TVODQueryManager::TRowSorter::Finish(const TSink& sink, const THeldSink& heldSink,
                                          int64_t sinkCacheBytes, int64_t sinkRowBytes) {
    if (runs_.empty()) {
        std::unique_ptr<TResultRow> row = heldSink ? nullptr : newRow_();
        std::vector<uint32_t> sorted;
        keys_.Sorted(sorted);
        // The keys are not needed once sorted: their memory goes before the
        // rows reach the result table, which then grows, and what the rows
        // still take is all the sorter holds meanwhile.
        keys_.Clear();
        const int64_t held =
            arena_.Bytes() + static_cast<int64_t>(held_.capacity() * sizeof(uint8_t*) +
                                                  sorted.capacity() * sizeof(uint32_t));
        vodquerymgr_sort::TSharedTempBudget share(files_, held + sinkCacheBytes,
                                                  rowsAdded_ * sinkRowBytes);
        TVODMemoryStream view;
        for (uint32_t i : sorted) {
            if (heldSink) {
                const THeldRow held = Held(held_[i]);
                view.SetMemory(const_cast<uint8_t*>(held.Data), static_cast<int32_t>(held.Size));
                heldSink(view);
            } else {
                LoadHeld(i, *row);
                sink(*row);
            }
        }
        ClearBatch(false);
        rowsAdded_ = 0;
        return;
    }
    WriteRun();
    // The runs are merged from their files: the batch's memory goes back.
    ClearBatch(false);
    // Too many runs to read at once: the earliest are merged into one run
    // first, which keeps equal keys in the order they came.
    while (runs_.size() > vodquerymgr_sort::kMaxMergedRuns) {
        const size_t merged = std::min(runs_.size() - vodquerymgr_sort::kMaxMergedRuns + 1,
                                       vodquerymgr_sort::kMaxMergedRuns);
        TRun run;
        run.Name = runPrefix_ + IntToText(++runsMade_);
        run.Stream = files_.CreateFile(run.Name, true, true, false);
        TRunWriter writer(files_, run);
        Merge(0, merged, [&](const TRunReader& reader) { writer.Add(reader); });
        writer.Flush();
        runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(merged));
        runs_.insert(runs_.begin(), std::move(run));
    }
    {
        vodquerymgr_sort::TSharedTempBudget share(files_, sinkCacheBytes,
                                                  rowsAdded_ * sinkRowBytes);
        // Each merged row goes on in its stream form, as a held row does.
        std::unique_ptr<TResultRow> row = heldSink ? nullptr : newRow_();
        TVODMemoryStream view;
        Merge(0, runs_.size(), [&](const TRunReader& reader) {
            view.SetMemory(const_cast<uint8_t*>(reader.RowData()),
                           static_cast<int32_t>(reader.RowSize()));
            if (heldSink) {
                heldSink(view);
            } else {
                loadSteps_.resize(static_cast<size_t>(itemCount_));
                for (int32_t i = 0; i < itemCount_; ++i)
                    LoadValue(row->Values[i], loadSteps_[i], view);
                sink(*row);
            }
        });
    }
    runs_.clear();
    rowsAdded_ = 0;
}
