// The cursor stream: the rows a cursor shows, written to a memory stream
// and inserted from one into the cursor's table.
//
// Byte layout (integers little-endian; a chunk is an int32 length L, then L
// bytes):
//   offset  size       field
//   0       4          total length of what follows (only when saved
//                      WithLength; written after the chunks are done)
//   then    4 + 24     header chunk: the 16-byte MD5 of the engine's
//                      configured signature, then the int64 version 21300
//                      (2.13 in ten-thousandths)
//   then    4 + L      column chunk: int32 count N (at least 1), then N
//                      names, each an int32 length and its characters
//   then    (4 + L)*   row chunks: rows back to back, each the value images
//                      (TVODValue stream form) of the N named columns
//
// The columns written are every table column but the row identifier
// (position 0), in table order. A writer closes a row chunk once its
// content passes 65536 bytes, so a chunk holds at least one row and one
// row with a large BLOB makes a chunk as large as that row. A reader takes
// header and column chunks of at most 262144 bytes and a row chunk as long
// as the bytes that remain; every length and value image is checked
// against the bytes present before it is used, so a damaged stream raises
// 1003 and never reads or allocates past its end.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/foundation/voddigest.h"
#include "engine/foundation/vodtype.h"
#include "engine/storage/vodenginemgr.h"

namespace {

constexpr int32_t kHeaderChunkSize = 24;
constexpr int64_t kStreamVersion = 21300;
constexpr int32_t kRowChunkTarget = 65536;
constexpr int32_t kMaxChunkSize = 0x40000;

constexpr char kNotWritten[] = "The stream data could not be written";
constexpr char kTruncated[] = "The stream data is truncated or invalid";
constexpr char kBadSignature[] = "The stream signature is invalid";
constexpr char kBadColumnCount[] = "The stream column count is invalid";

int32_t ReadInt32At(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return static_cast<int32_t>(value);
}

// The size of the value image of a value of dataType at bytes, or -1 when
// the image does not fit in the available bytes.
int32_t ValueImageSize(int32_t dataType, const uint8_t* bytes, int32_t available) {
    if (available < 1)
        return -1;
    if (bytes[0] != 0)
        return 1;
    int32_t data = 0;
    switch (dataType) {
        case kDataTypeChar:
        case kDataTypeByte:
        case kDataTypeBlob: {
            if (available < 5)
                return -1;
            const int32_t length = ReadInt32At(bytes + 1);
            if (length < 0 || length > available - 5)
                return -1;
            data = 4 + length;
            break;
        }
        case kDataTypeBoolean:
            data = 1;
            break;
        case kDataTypeSmallInt:
            data = 2;
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            data = 4;
            break;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime:
        case kDataTypeFloat:
        case kDataTypeDecimal:
            data = 8;
            break;
        default:
            break;
    }
    return data > available - 1 ? -1 : 1 + data;
}

// Writes the buffer as one chunk (its size, then its bytes) and empties it.
void FlushChunk(TVODLocalCursor& cursor, TVODMemoryStream& stream, TVODMemoryStream& buffer,
                int64_t& total) {
    const int32_t size = static_cast<int32_t>(buffer.GetSize());
    uint8_t prefix[4];
    const uint32_t raw = static_cast<uint32_t>(size);
    std::memcpy(prefix, &raw, 4);
    if (stream.WriteData(prefix, 4) != 4 ||
        (size > 0 && stream.WriteData(buffer.Memory(), size) != size))
        cursor.RaiseStreamError(kNotWritten);
    total += int64_t{size} + 4;
    buffer.Clear();
}

// Reads chunks from a stream within a byte limit.
class TChunkReader {
public:
    TChunkReader(TVODLocalCursor& cursor, TVODMemoryStream& stream, int32_t size)
        : cursor_(cursor), stream_(stream) {
        const int64_t remaining = stream.GetSize() - stream.GetPosition();
        limit_ = size > 0 && size < remaining ? size : remaining;
    }

    // The next chunk's content into chunk. False at a clean end (the limit
    // reached) when end is allowed; a partial length, a length above max
    // or past the bytes that remain raises 1003.
    bool Next(TVODMemoryStream& chunk, int64_t max, bool endAllowed) {
        const int64_t left = limit_ - consumed_;
        if (left == 0 && endAllowed)
            return false;
        if (left < 4)
            cursor_.RaiseStreamError(kTruncated);
        uint8_t prefix[4];
        stream_.ReadData(prefix, 4);
        consumed_ += 4;
        const int32_t length = ReadInt32At(prefix);
        if (length < 0 || length > max || length > limit_ - consumed_)
            cursor_.RaiseStreamError(kTruncated);
        chunk.SetSize(length);
        chunk.SetPosition(0);
        if (length > 0 && stream_.ReadData(chunk.Memory(), length) != length)
            cursor_.RaiseStreamError(kTruncated);
        consumed_ += length;
        return true;
    }

private:
    TVODLocalCursor& cursor_;
    TVODMemoryStream& stream_;
    int64_t limit_ = 0;
    int64_t consumed_ = 0;
};

}  // namespace

void TVODLocalCursor::SaveToStream(TVODMemoryStream& stream, bool withLength) {
    Logged(vodcursorop::SaveToStream, [&] {
        TVODMemoryStream buffer;
        buffer.SetCapacity(kRowChunkTarget);
        int64_t total = 0;
        const int64_t lengthAt = stream.GetPosition();
        if (withLength)
            stream.WriteInteger(0);

        TableManager->Session().GetEngineSettings().GetSignatureDigest().WriteToStream(buffer);
        buffer.WriteInt64(kStreamVersion);
        FlushChunk(*this, stream, buffer, total);

        const int32_t columnCount = Columns().Count();
        buffer.WriteInteger(columnCount - 1);
        for (int32_t c = 1; c < columnCount; ++c)
            buffer.WriteString(Columns().GetItem(c)->GetName());
        FlushChunk(*this, stream, buffer, total);

        std::unique_ptr<TVODCursorRow> row = CreateRow();
        First();
        while (!IsEOF()) {
            while (!IsEOF() && buffer.GetSize() <= kRowChunkTarget) {
                GetCurrentRow(*row, false);
                for (int32_t c = 1; c < columnCount; ++c)
                    row->RowValues->GetValue(c)->SaveToStream(buffer);
                Next();
            }
            FlushChunk(*this, stream, buffer, total);
        }

        if (withLength) {
            const int64_t end = stream.GetPosition();
            stream.SetPosition(lengthAt);
            stream.WriteInteger(static_cast<int32_t>(total));
            stream.SetPosition(end);
        }
    });
}

void TVODLocalCursor::LoadFromStream(TVODMemoryStream& stream, int32_t size) {
    Logged(vodcursorop::LoadFromStream, [&] {
        CheckReadOnly();
        BeginBulkUpdate();
        try {
            TChunkReader reader(*this, stream, size);
            TVODMemoryStream chunk;
            reader.Next(chunk, kMaxChunkSize, false);
            if (chunk.GetSize() != kHeaderChunkSize)
                RaiseStreamError(kTruncated);
            TVODDigest digest;
            digest.ReadFromStream(chunk);
            if (!TableManager->Session().GetEngineSettings().SignatureMatches(digest))
                RaiseStreamError(kBadSignature);

            reader.Next(chunk, kMaxChunkSize, false);
            if (chunk.GetRemaining() < 4)
                RaiseStreamError(kTruncated);
            const int32_t count = chunk.ReadInteger();
            // Each name takes at least its 4-byte length.
            if (count < 1 || count > chunk.GetRemaining() / 4)
                RaiseStreamError(kBadColumnCount);
            std::vector<int32_t> positions;
            std::string name;
            for (int32_t i = 0; i < count; ++i) {
                if (chunk.GetRemaining() < 4)
                    RaiseStreamError(kTruncated);
                const int32_t length = ReadInt32At(chunk.Memory() + chunk.GetPosition());
                if (length < 0 || length > chunk.GetRemaining() - 4)
                    RaiseStreamError(kTruncated);
                chunk.ReadString(name, false);
                positions.push_back(Columns().FindByName(name, true)->Position());
            }

            std::unique_ptr<TVODCursorRow> row = CreateRow();
            while (reader.Next(chunk, INT32_MAX, true)) {
                while (chunk.GetRemaining() > 0) {
                    row->Clear();
                    for (int32_t position : positions) {
                        TVODValue& value = *row->RowValues->GetValue(position);
                        const int32_t image =
                            ValueImageSize(value.DataType(), chunk.Memory() + chunk.GetPosition(),
                                           chunk.GetRemaining());
                        if (image < 0)
                            RaiseStreamError(kTruncated);
                        value.LoadFromStream(chunk);
                    }
                    InsertRowUnlogged(*row);
                }
            }
            RestorePosition();
            CommitBulkUpdate();
        } catch (...) {
            RollbackBulkUpdate();
            throw;
        }
    });
}
