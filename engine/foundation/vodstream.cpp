/*
 * Implements the streams that hold and move binary data. The base class builds its checksum,
 * 4-byte numbers and stream copy on the virtual reads and writes, so they work for other stream
 * kinds too. The memory stream keeps a buffer, a size and one position shared by reading and
 * writing. Its writes go through PrepareWrite, which makes room and sets writeEnd_, then fill the
 * bytes and move the position to writeEnd_; reads are limited to what lies between position and
 * size. Memory lent by a caller can be read and written but not resized.
 */
#include "engine/foundation/vodstream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/foundation/voddigest.h"

static_assert(std::endian::native == std::endian::little,
              "stream forms are little-endian and copied as they lie in memory");

namespace {

constexpr char kNotOwnerMsg[] = "Cannot reallocate memory stream when stream does not own memory";
constexpr char kPositionMsg[] = "Stream position or range out of bounds";
constexpr char kTooLargeMsg[] = "Stream size exceeds the largest memory stream";
constexpr char kShortPrefixMsg[] = "Text too long for a 2-byte length prefix";
constexpr char kOriginMsg[] = "Invalid stream seek origin";
// The most that the base class checksum and CopyFromStream move in one step.
constexpr int32_t kChunkSize = 65536;

// Saturates instead of wrapping, so a far seek stays on its own side of the buffer.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Keeps a stream's position across an operation, also when it raises.
class PositionKeeper {
public:
    explicit PositionKeeper(TVODStream& stream) : stream_(stream), saved_(stream.GetPosition()) {}
    ~PositionKeeper() { stream_.SetPosition(saved_); }

private:
    TVODStream& stream_;
    int64_t saved_;
};

}  // namespace

// ---- TVODStream ----------------------------------------------------------

uint32_t TVODStream::CalcCRC32(int64_t count) {
    // Works through the stream in chunks: 150,000 bytes are folded as 65,536, 65,536 and 18,928. A
    // stream that ends early gives the checksum of what was there.
    PositionKeeper keep(*this);
    if (count == 0)
        count = GetSize();
    uint32_t crc = kCRC32Start;
    if (count <= 0)
        return crc;
    SetPosition(0);
    TVODMemoryStream chunk;
    chunk.GrowthStep = kChunkSize;
    chunk.SetCapacity(kChunkSize);
    int64_t done = 0;
    while (done < count) {
        // Clear keeps the allocation, as ShrinkOnResize is off, and brings the position back to 0,
        // so each chunk lands at the start of Memory().
        chunk.Clear();
        // The count passed here is above 0 in every round, which matters because CopyFromStream
        // takes 0 as "rewind and copy everything".
        int64_t copied = chunk.CopyFromStream(*this, std::min<int64_t>(kChunkSize, count - done));
        if (copied <= 0)
            break;
        crc = UpdateCRC32(crc, chunk.Memory(), static_cast<size_t>(copied));
        done += copied;
    }
    return crc;
}

int32_t TVODStream::GetInteger(int32_t& value) {
    uint32_t v;
    int32_t n = GetLongWord(v);
    value = static_cast<int32_t>(v);
    return n;
}

// A short read still consumes its bytes: with 3 left in a memory stream this returns 3 and sets
// value to 0, and the position is at the end. ReadInteger would leave the position alone.
int32_t TVODStream::GetLongWord(uint32_t& value) {
    TVODBytes bytes(4);
    int32_t n = ReadDataToBytes(bytes, 0, 4);
    // The shifts fix the byte order whatever the machine: 01 02 00 00 reads as 513.
    value = n == 4 ? (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                      uint32_t{bytes[3]} << 24)
                   : 0;
    return n;
}

int32_t TVODStream::PutInteger(int32_t value) {
    return PutLongWord(static_cast<uint32_t>(value));
}

int32_t TVODStream::PutLongWord(uint32_t value) {
    TVODBytes bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteDataFromBytes(bytes, 0, 4);
}

int64_t TVODStream::CopyFromStream(TVODStream& source, int64_t count) {
    // Only a count of 0 rewinds the source; any other count reads on from where the source stands.
    // Writing starts at this stream's own position in both cases.
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    if (count <= 0)
        return 0;
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, kChunkSize));
    TVODBytes buffer(static_cast<size_t>(chunk));
    int64_t total = 0;
    while (total < count) {
        int32_t want = static_cast<int32_t>(std::min<int64_t>(chunk, count - total));
        int32_t read = source.ReadDataToBytes(buffer, 0, want);
        if (read <= 0)
            break;
        total += WriteDataFromBytes(buffer, 0, read);
    }
    return total;
}

// ---- TVODMemoryStream: memory and size ----------------------------------

TVODMemoryStream::TVODMemoryStream() = default;

// Defined here because the header only declares TVODBlowfish, and deleting it through the
// unique_ptr needs the complete type.
TVODMemoryStream::~TVODMemoryStream() = default;

// Guards changes of size and allocation only; writes inside the size of lent memory do not come
// here.
void TVODMemoryStream::CheckOwnership() const {
    if (!ownsMemory_)
        throw Exception(kNotOwnerMsg);
}

// The caller keeps the buffer alive and releases it. A null buffer or a negative size gives an
// empty stream, and no method turns ownership back on afterwards.
void TVODMemoryStream::SetMemory(uint8_t* buffer, int32_t size) {
    owned_.reset();
    buffer_ = buffer;
    ownsMemory_ = false;
    size_ = capacity_ = buffer ? std::max(size, 0) : 0;
    position_ = writeEnd_ = 0;
}

void TVODMemoryStream::SetCapacity(int32_t count) {
    // With a GrowthStep of 8, a count of 10 asks for 16 bytes, and 25 asks for 32, which no longer
    // fits inline_.
    int32_t capacity = RoundUpToMultiple(std::max(count, 0), std::max(GrowthStep, 1));
    if (capacity == capacity_ || (capacity < capacity_ && !ShrinkOnResize))
        return;
    CheckOwnership();
    if (capacity <= 0) {
        owned_.reset();
        buffer_ = nullptr;
        capacity_ = size_ = 0;
        // A positive position falls to 0, while a negative one left by Seek stays negative.
        position_ = std::min(position_, 0);
        return;
    }
    // Not zero-filled: SetSize clears whatever growth of the size exposes,
    // and a buffer about to be overwritten is not cleared twice.
    std::unique_ptr<uint8_t[]> grown;
    uint8_t* target = inline_;
    if (capacity > kInlineBytes) {
        grown = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
        target = grown.get();
    }
    // When one inline capacity replaces another, the bytes are already in place, and memcpy may
    // not be given overlapping ranges.
    if (buffer_ && buffer_ != target)
        std::memcpy(target, buffer_, static_cast<size_t>(std::min(capacity, capacity_)));
    // This releases the previous allocation, so it has to follow the copy. For an inline target it
    // stores null, which is how GetHeapCapacity knows to report 0.
    owned_ = std::move(grown);
    buffer_ = target;
    capacity_ = capacity;
    if (count < size_)
        size_ = count;
}

void TVODMemoryStream::SetSize(int64_t size) {
    if (size < 0)
        size = 0;
    // Tested before ownership, so setting the present size is allowed on lent memory; any other
    // size raises there.
    if (size == size_)
        return;
    CheckOwnership();
    if (size > INT32_MAX)
        throw Exception(kTooLargeMsg);
    int32_t newSize = static_cast<int32_t>(size);
    int32_t oldSize = size_;
    // A size within the allocation that keeps it (values emptied and filled
    // again for every row) leaves the allocation as it is.
    if (ShrinkOnResize || newSize > capacity_)
        SetCapacity(newSize);
    // Growth within the allocation shows zeros, never earlier contents.
    if (newSize > oldSize)
        std::memset(buffer_ + oldSize, 0, static_cast<size_t>(newSize - oldSize));
    // After shrinking, a position beyond the new end is pulled back to it.
    size_ = newSize;
    if (position_ > size_)
        position_ = size_;
}

void TVODMemoryStream::SetSizeForOverwrite(int64_t size) {
    // Lent memory that is too small goes on to SetSize, which raises.
    if (size > capacity_ && ownsMemory_) {
        // Nothing of the old allocation is kept: SetCapacity has nothing to
        // copy, and SetSize nothing to clear.
        if (size > INT32_MAX)
            throw Exception(kTooLargeMsg);
        // The old block is released before the new one is requested, so both are never held at
        // once; if the request fails, the stream is left empty. The position is not reset.
        owned_.reset();
        buffer_ = nullptr;
        capacity_ = size_ = 0;
        SetCapacity(static_cast<int32_t>(size));
        size_ = static_cast<int32_t>(size);
        return;
    }
    SetSize(size);
}

void TVODMemoryStream::SetPosition(int64_t position) {
    // Unlike Seek, this keeps the position between 0 and the size.
    position_ = static_cast<int32_t>(std::clamp<int64_t>(position, 0, size_));
}

// The position may end up negative or beyond the size. Reads then return nothing, a write at a
// negative position raises, and a write beyond the end fills the gap with zeros: with size 10,
// Seek(15, 0) and WriteByte give size 16 with bytes 10 to 14 zero.
int64_t TVODMemoryStream::Seek(int64_t offset, int32_t origin) {
    switch (origin) {
        case 0:
            position_ = ClampToInt32(offset);
            break;
        case 1:
            position_ = ClampToInt32(position_ + offset);
            break;
        case 2:
            position_ = ClampToInt32(size_ + offset);
            break;
        default:
            throw Exception(kOriginMsg);
    }
    return position_;
}

// Reads the buffer directly, so unlike the base version it needs neither chunks nor saving the
// position. A count above the size is cut to it.
uint32_t TVODMemoryStream::CalcCRC32(int64_t count) {
    if (count == 0 || count > size_)
        count = size_;
    if (count <= 0)
        return kCRC32Start;
    return UpdateCRC32(kCRC32Start, buffer_, static_cast<size_t>(count));
}

// ---- raw reads and writes -------------------------------------------------

void TVODMemoryStream::PrepareWrite(int32_t count) {
    // Summed in 64 bits so that position plus count cannot wrap. On return the bytes from
    // position_ to writeEnd_ may be written and size_ already includes them, so a writer that
    // leaves some of them unfilled must note the old size beforehand.
    int64_t end = int64_t{position_} + std::max(count, 0);
    if (position_ < 0)
        throw Exception(kPositionMsg);
    if (end > INT32_MAX)
        throw Exception(kTooLargeMsg);
    writeEnd_ = static_cast<int32_t>(end);
    if (size_ >= writeEnd_)
        return;
    // A stream built from many small writes (records, keys) grows by a few
    // bytes a write: within the allocation only the size moves, and the
    // write fills what it adds (the writes of no bytes zero it themselves).
    if (ownsMemory_ && position_ <= size_ && writeEnd_ <= capacity_) {
        // The bytes added here still hold whatever the allocation had before.
        size_ = writeEnd_;
        return;
    }
    // Reached when the allocation is too small, when the position lies beyond the end and the gap
    // must become zeros, or on lent memory, where it raises.
    SetSize(writeEnd_);
}

int32_t TVODMemoryStream::ReadData(void* buffer, int32_t count) {
    int32_t n = std::min(count, Available());
    if (n <= 0)
        return 0;
    std::memmove(buffer, buffer_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

// The array is not resized. The bounds test uses what will really be read, so a count of 100 with
// 3 bytes left needs room for only 3.
int32_t TVODMemoryStream::ReadDataToBytes(TVODBytes& bytes, int32_t offset, int32_t count) {
    int32_t n = std::min(count, Available());
    if (n <= 0)
        return 0;
    if (offset < 0 || int64_t{offset} + n > static_cast<int64_t>(bytes.size()))
        throw Exception(kPositionMsg);
    return ReadData(bytes.data() + offset, n);
}

int32_t TVODMemoryStream::WriteData(const void* buffer, int32_t count) {
    if (count <= 0)
        return 0;
    // Taken before PrepareWrite moves size_. With a null buffer, only bytes beyond the old size
    // are zeroed: size 10, position 8 and count 4 clear bytes 10 and 11 and leave 8 and 9 as they
    // were.
    const int32_t grownFrom = size_;
    PrepareWrite(count);
    if (buffer)
        std::memmove(buffer_ + position_, buffer, static_cast<size_t>(count));
    else if (writeEnd_ > grownFrom)
        std::memset(buffer_ + grownFrom, 0, static_cast<size_t>(writeEnd_ - grownFrom));
    position_ = writeEnd_;
    return count;
}

int32_t TVODMemoryStream::WriteDataFromBytes(const TVODBytes& bytes, int32_t offset,
                                             int32_t count) {
    if (count <= 0)
        return 0;
    if (bytes.empty())
        return WriteData(nullptr, count);  // the space is still taken
    if (offset < 0 || int64_t{offset} + count > static_cast<int64_t>(bytes.size()))
        throw Exception(kPositionMsg);
    return WriteData(bytes.data() + offset, count);
}

void TVODMemoryStream::ZeroFill(int32_t count) {
    int32_t n = count == 0 ? Available() : std::min(count, Available());
    if (n <= 0)
        return;
    std::memset(buffer_ + position_, 0, static_cast<size_t>(n));
    position_ += n;
}

// The gap keeps its old bytes for the caller to overwrite, and neither position nor size moves.
// With "ABCDE" in 8 bytes, position 1, count 2 and endOffset 5, "BCDE" moves to offset 3; the 2
// bytes behind endOffset are overwritten.
void TVODMemoryStream::OpenGap(int32_t count, int32_t endOffset) {
    if (count <= 0)
        return;
    if (position_ < 0 || endOffset < position_ || int64_t{endOffset} + count > size_)
        throw Exception(kPositionMsg);
    std::memmove(buffer_ + position_ + count, buffer_ + position_,
                 static_cast<size_t>(endOffset - position_));
}

// The reverse of OpenGap: "ABCDE" with position 1, count 2 and endOffset 5 becomes "ADE" and two
// zero bytes. The size stays, so a caller that wants it smaller sets it.
void TVODMemoryStream::CloseGap(int32_t count, int32_t endOffset) {
    if (count <= 0)
        return;
    if (position_ < 0 || int64_t{position_} + count > endOffset || endOffset > size_)
        throw Exception(kPositionMsg);
    std::memmove(buffer_ + position_, buffer_ + position_ + count,
                 static_cast<size_t>(endOffset - position_ - count));
    std::memset(buffer_ + endOffset - count, 0, static_cast<size_t>(count));
}

void TVODMemoryStream::CopyBytesTo(TVODMemoryStream& target, int32_t count) {
    if (count == 0)
        count = Available();
    if (count <= 0)
        return;
    // Too large a count raises here, where the reads would shorten it, and the target is not
    // grown: its size must already cover the range.
    if (count > Available() || target.position_ < 0 ||
        int64_t{target.position_} + count > target.size_)
        throw Exception(kPositionMsg);
    std::memmove(target.buffer_ + target.position_, buffer_ + position_,
                 static_cast<size_t>(count));
}

// ---- stream to stream -------------------------------------------------------

int32_t TVODMemoryStream::WriteToStream(TVODStream& target, int32_t count) {
    int32_t n = count == 0 ? Available() : std::min(count, Available());
    if (n <= 0)
        return 0;
    int32_t written;
    if (&target == this) {
        std::vector<uint8_t> copy(buffer_ + position_, buffer_ + position_ + n);
        written = target.WriteData(copy.data(), n);
    } else {
        // The position then moves by what the target reports as written, so bytes it did not take
        // remain unread.
        written = target.WriteData(buffer_ + position_, n);
    }
    position_ += written;
    return written;
}

int32_t TVODMemoryStream::SaveToStream(TVODStream& target, int32_t count) {
    int32_t n = count == 0 ? size_ : std::min(count, size_);
    if (n <= 0)
        return 0;
    // Writing to itself may grow the stream, and that releases the old allocation before the bytes
    // are copied; the source therefore has to be a separate copy.
    if (&target == this) {
        std::vector<uint8_t> copy(buffer_, buffer_ + n);
        return target.WriteData(copy.data(), n);
    }
    return target.WriteData(buffer_, n);
}

int32_t TVODMemoryStream::ReadFromStream(TVODStream& source, int32_t count) {
    // The stream is not grown, so its size must be set first. With 100 bytes left in the source
    // and 20 here, 20 are read.
    if (count == 0) {
        int64_t sourceLeft = std::max<int64_t>(source.GetSize() - source.GetPosition(), 0);
        count = static_cast<int32_t>(std::min<int64_t>(sourceLeft, Available()));
    } else {
        count = std::min(count, Available());
    }
    if (count <= 0)
        return 0;
    int32_t read = source.ReadData(buffer_ + position_, count);
    // A negative result is passed on to the caller without moving the position.
    position_ += std::max(read, 0);
    return read;
}

int32_t TVODMemoryStream::LoadFromStream(TVODStream& source, int32_t count) {
    if (count == 0) {
        source.SetPosition(0);
        int64_t size = source.GetSize();
        if (size > INT32_MAX)
            throw Exception(kTooLargeMsg);
        count = static_cast<int32_t>(size);
    }
    if (count <= 0)
        return 0;
    // The size grows but does not shrink: loading 4 bytes into a stream of 10 leaves bytes 4 to 9
    // as they were. After a short read, the part that was added beyond what arrived stays zero.
    if (size_ < count)
        SetSize(count);
    return source.ReadData(buffer_, count);
}

// ---- typed reads and writes ---------------------------------------------

template <class T>
void TVODMemoryStream::WriteFixed(T value) {
    // The type T alone decides how many bytes are written, so each caller's parameter type fixes
    // the stored form. The body is visible only in this source file, so a new typed write has to
    // be defined here as well.
    PrepareWrite(sizeof(T));
    std::memcpy(buffer_ + position_, &value, sizeof(T));
    position_ = writeEnd_;
}

double TVODMemoryStream::ReadDouble() {
    return ReadFixed<double>();
}
int64_t TVODMemoryStream::ReadCurrency() {
    return ReadFixed<int64_t>();
}

void TVODMemoryStream::WriteByte(uint8_t value) {
    WriteFixed(value);
}
void TVODMemoryStream::WriteBoolean(bool value) {
    // uint8_t is named because the size of bool is left to the implementation, and the stored form
    // is one byte.
    WriteFixed<uint8_t>(value ? 1 : 0);
}
void TVODMemoryStream::WriteSmallInt(int16_t value) {
    WriteFixed(value);
}
void TVODMemoryStream::WriteWord(uint16_t value) {
    WriteFixed(value);
}
void TVODMemoryStream::WriteInteger(int32_t value) {
    WriteFixed(value);
}
void TVODMemoryStream::WriteLongWord(uint32_t value) {
    WriteFixed(value);
}
void TVODMemoryStream::WriteInt64(int64_t value) {
    WriteFixed(value);
}
void TVODMemoryStream::WriteDouble(double value) {
    WriteFixed(value);
}
// The value arrives already scaled and is stored as it is: 12.5 is passed as 125000.
void TVODMemoryStream::WriteCurrency(int64_t value) {
    WriteFixed(value);
}

// Consumes the prefix, then limits it to what follows: a prefix of 10 with 6 bytes left gives 6,
// and a negative one gives 0. If the prefix itself does not fit, the result is 0 and the position
// stays.
int32_t TVODMemoryStream::ReadLength(bool shortPrefix) {
    int32_t length = shortPrefix ? ReadWord() : ReadInteger();
    return std::clamp(length, 0, Available());
}

void TVODMemoryStream::ReadString(std::string& s, bool shortPrefix) {
    int32_t n = ReadLength(shortPrefix);
    // The length alone decides the end, so zero characters inside the text are kept.
    s.assign(reinterpret_cast<const char*>(buffer_) + position_, static_cast<size_t>(n));
    position_ += n;
}

void TVODMemoryStream::ReadBytes(TVODBytes& b, bool shortPrefix) {
    int32_t n = ReadLength(shortPrefix);
    b.assign(buffer_ + position_, buffer_ + position_ + n);
    position_ += n;
}

// Padding is not removed: "ab" written with width 5 comes back with its three blanks.
void TVODMemoryStream::ReadFixedString(std::string& s, int32_t width) {
    int32_t n = std::clamp(width, 0, Available());
    s.assign(reinterpret_cast<const char*>(buffer_) + position_, static_cast<size_t>(n));
    position_ += n;
}

void TVODMemoryStream::ReadFixedBytes(TVODBytes& b, int32_t width) {
    int32_t n = std::clamp(width, 0, Available());
    b.assign(buffer_ + position_, buffer_ + position_ + n);
    position_ += n;
}

void TVODMemoryStream::WriteLengthPrefixed(const void* data, int32_t available, int32_t length,
                                           bool shortPrefix) {
    int32_t n = length <= 0 ? available : std::min(length, available);
    // Checked after the limit is applied, so a text of 70,000 characters with length 100 still
    // fits the short prefix.
    if (shortPrefix && n > 0xFFFF)
        throw Exception(kShortPrefixMsg);
    int32_t prefix = shortPrefix ? 2 : 4;
    if (int64_t{n} + prefix > INT32_MAX)
        throw Exception(kTooLargeMsg);
    const int32_t grownFrom = size_;
    PrepareWrite(prefix + n);
    uint32_t value = static_cast<uint32_t>(n);
    // Copies the low bytes of the number, which come first in little-endian order: 300 with the
    // short prefix is stored as 2C 01.
    std::memcpy(buffer_ + position_, &value, static_cast<size_t>(prefix));
    // Without data, only newly added bytes behind the prefix are zeroed. An empty array with
    // length 3 in an empty stream writes 03 00 00 00 and three zeros.
    if (data && n > 0)
        std::memcpy(buffer_ + position_ + prefix, data, static_cast<size_t>(n));
    else if (const int32_t from = std::max(grownFrom, position_ + prefix); writeEnd_ > from)
        std::memset(buffer_ + from, 0, static_cast<size_t>(writeEnd_ - from));
    position_ = writeEnd_;
}

void TVODMemoryStream::WriteString(const std::string& s, int32_t length, bool shortPrefix) {
    // Tested before the cast, which would otherwise turn a larger size into a wrong or negative
    // length.
    if (s.size() > INT32_MAX)
        throw Exception(kTooLargeMsg);
    WriteLengthPrefixed(s.data(), static_cast<int32_t>(s.size()), length, shortPrefix);
}

void TVODMemoryStream::WriteBytes(const TVODBytes& b, int32_t length, bool shortPrefix) {
    if (b.size() > INT32_MAX)
        throw Exception(kTooLargeMsg);
    // Nothing is copied from an empty array, but a given length still takes
    // its space.
    if (b.empty())
        WriteLengthPrefixed(nullptr, std::max(length, 0), length, shortPrefix);
    else
        WriteLengthPrefixed(b.data(), static_cast<int32_t>(b.size()), length, shortPrefix);
}

// No length is stored, so the reader must know the width. With width 5, "abcdef" is cut to "abcde"
// and "abc" gets two blanks.
void TVODMemoryStream::WriteFixedString(const std::string& s, int32_t width) {
    if (width <= 0)
        return;
    PrepareWrite(width);
    size_t n = std::min(s.size(), static_cast<size_t>(width));
    std::memcpy(buffer_ + position_, s.data(), n);
    std::memset(buffer_ + position_ + n, ' ', static_cast<size_t>(width) - n);
    position_ = writeEnd_;
}

void TVODMemoryStream::WriteFixedBytes(const TVODBytes& b, int32_t width) {
    if (width <= 0)
        return;
    PrepareWrite(width);
    size_t n = std::min(b.size(), static_cast<size_t>(width));
    // An empty array may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (n > 0)
        std::memcpy(buffer_ + position_, b.data(), n);
    std::memset(buffer_ + position_ + n, 0, static_cast<size_t>(width) - n);
    position_ = writeEnd_;
}

// ---- enciphering ----------------------------------------------------------

TVODBlowfish& TVODMemoryStream::Cipher() {
    // Made on first use: most streams (every cached block image among them)
    // never encipher, and a cipher's tables weigh about 4 KB.
    if (!cipher_)
        cipher_ = std::make_unique<TVODBlowfish>();
    return *cipher_;
}

void TVODMemoryStream::SetCipherKey(const TVODDigest& digest) {
    // Later calls key the same cipher object again, so the stream holds at most one.
    Cipher().SetKey(digest.Digest().data(), static_cast<int32_t>(digest.Digest().size()), nullptr);
}

namespace {

// Every call is one CBC message: the chain goes back to the vector at the
// end, also when the call is interrupted.
class ChainRestarter {
public:
    explicit ChainRestarter(TVODBlowfish& cipher) : cipher_(cipher) {}
    ~ChainRestarter() { cipher_.ResetChain(); }

private:
    TVODBlowfish& cipher_;
};

}  // namespace

// A count of 20 enciphers 16 bytes, moves the position by 16 and leaves it before the 4 plain
// ones. The same span must later be deciphered in one call: split in two, the second part would
// start from the vector instead of the block before it.
void TVODMemoryStream::EncryptData(int32_t count) {
    TVODBlowfish& cipher = Cipher();
    ChainRestarter restart(cipher);
    int32_t n = count == 0 ? Available() : std::min(count, Available());
    for (int32_t blocks = std::max(n, 0) / 8; blocks > 0; --blocks) {
        cipher.EncryptCBC(buffer_, position_);
        position_ += 8;
    }
}

// The position has to be back at the start of the enciphered span first, since EncryptData leaves
// it behind the last whole block.
void TVODMemoryStream::DecryptData(int32_t count) {
    TVODBlowfish& cipher = Cipher();
    ChainRestarter restart(cipher);
    int32_t n = count == 0 ? Available() : std::min(count, Available());
    for (int32_t blocks = std::max(n, 0) / 8; blocks > 0; --blocks) {
        cipher.DecryptCBC(buffer_, position_);
        position_ += 8;
    }
}
