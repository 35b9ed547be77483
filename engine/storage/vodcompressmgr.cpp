#include "engine/storage/vodcompressmgr.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <vector>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"

namespace {

constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr uInt kChunk = 65536;
// Sources up to this size are deflated by a second state of memory level 4:
// resetting a state clears its hash table, 64 KB at level 8 and 4 KB at
// level 4, which for a small source costs more than deflating it. Its
// symbol buffer (1,024 entries) still holds such a source whole, so the
// source goes into one block as it would at level 8.
constexpr int32_t kSmallSource = 512;
constexpr int kSmallMemoryLevel = 4;

// The decoder's own texts, as the engine reports them.
std::string DecoderText(int result, const char* message) {
    static const char* const known[][2] = {
        {"unknown compression method", "Unknown compression method"},
        {"invalid window size", "Invalid window size"},
        {"incorrect header check", "Incorrect header check"},
        {"invalid block type", "Invalid block type"},
        {"invalid stored block lengths", "Invalid stored block lengths"},
        {"too many length or distance symbols", "Too many length or distance symbols"},
        {"invalid bit length repeat", "Invalid bit length repeat"},
        {"invalid literal/length code", "Invalid literal/length code"},
        {"invalid distance code", "Invalid distance code"},
        {"incorrect data check", "Incorrect data check"},
    };
    switch (result) {
        case Z_NEED_DICT:
            return "Missing dictionary";
        case Z_MEM_ERROR:
            return "Memory error";
        case Z_BUF_ERROR:
            return "Buffer error";
        case Z_STREAM_ERROR:
            return "Stream error";
        default:
            break;
    }
    if (message)
        for (const auto& entry : known)
            if (std::strcmp(message, entry[0]) == 0)
                return entry[1];
    return "Data error";
}

}  // namespace

// The states and the chunk buffer are made on first use: a session that
// never compresses or uncompresses does not pay for them (a deflate state
// of memory level 8 takes about 270 KB, whose hash table is cleared when it
// is made).
struct TVODCompressionManager::TZState {
    z_stream Deflate{};
    z_stream SmallDeflate{};
    z_stream Inflate{};
    bool DeflateReady = false;
    bool SmallDeflateReady = false;
    bool InflateReady = false;
    std::vector<uint8_t> Buffer;
};

TVODCompressionManager::TVODCompressionManager() : state_(std::make_unique<TZState>()) {}

TVODCompressionManager::~TVODCompressionManager() {
    DropDeflate();
    if (state_->InflateReady)
        inflateEnd(&state_->Inflate);
}

void TVODCompressionManager::DropDeflate() {
    if (state_->DeflateReady)
        deflateEnd(&state_->Deflate);
    state_->Deflate = z_stream{};
    state_->DeflateReady = false;
    if (state_->SmallDeflateReady)
        deflateEnd(&state_->SmallDeflate);
    state_->SmallDeflate = z_stream{};
    state_->SmallDeflateReady = false;
}

uint8_t* TVODCompressionManager::ChunkBuffer() {
    if (state_->Buffer.empty())
        state_->Buffer.resize(kChunk);
    return state_->Buffer.data();
}

void TVODCompressionManager::RaiseCompressError(const std::string& text) {
    RaiseVODError(voderr::Compress, voderr::CompressMsg, {text});
}

void TVODCompressionManager::RaiseUncompressError(const std::string& text) {
    RaiseVODError(voderr::Uncompress, voderr::UncompressMsg, {text});
}

void TVODCompressionManager::SetLevel(int32_t level) {
    if (level < 0 || level > 9)
        RaiseCompressError("Invalid compression level");
    if (level == level_)
        return;
    level_ = level;
    // The deflate states are made again, at the new level, on next use.
    DropDeflate();
}

void TVODCompressionManager::Compress(TVODMemoryStream& source, TVODMemoryStream& destination) {
    int32_t available = source.GetRemaining();
    const bool small = available <= kSmallSource;
    z_stream& z = small ? state_->SmallDeflate : state_->Deflate;
    bool& ready = small ? state_->SmallDeflateReady : state_->DeflateReady;
    if (ready) {
        deflateReset(&z);
    } else {
        // A state just made is reset already.
        z = z_stream{};
        ready = deflateInit2(&z, level_, Z_DEFLATED, kWindowBits,
                             small ? kSmallMemoryLevel : kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
        if (!ready)
            RaiseCompressError("Memory error");
    }
    uint8_t* chunk = ChunkBuffer();
    z.next_in =
        const_cast<Bytef*>(source.Memory() ? source.Memory() + source.GetPosition() : nullptr);
    z.avail_in = static_cast<uInt>(available > 0 ? available : 0);
    int result;
    do {
        z.next_out = chunk;
        z.avail_out = kChunk;
        result = deflate(&z, Z_FINISH);
        if (result == Z_STREAM_ERROR)
            RaiseCompressError("Stream error");
        int32_t produced = static_cast<int32_t>(kChunk - z.avail_out);
        if (produced > 0 && destination.WriteData(chunk, produced) != produced)
            RaiseCompressError("Buffer error");
    } while (result != Z_STREAM_END);
    source.Seek(0, 2);
}

void TVODCompressionManager::Uncompress(TVODMemoryStream& source, TVODMemoryStream& destination) {
    z_stream& z = state_->Inflate;
    if (state_->InflateReady) {
        inflateReset(&z);
    } else {
        z = z_stream{};
        state_->InflateReady = inflateInit2(&z, kWindowBits) == Z_OK;
        if (!state_->InflateReady)
            RaiseUncompressError("Memory error");
    }
    uint8_t* chunk = ChunkBuffer();
    int64_t start = source.GetPosition();
    int32_t available = source.GetRemaining();
    z.next_in = const_cast<Bytef*>(source.Memory() ? source.Memory() + start : nullptr);
    z.avail_in = static_cast<uInt>(available > 0 ? available : 0);
    int result;
    do {
        z.next_out = chunk;
        z.avail_out = kChunk;
        result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
            result == Z_STREAM_ERROR)
            RaiseUncompressError(DecoderText(result, z.msg));
        int32_t produced = static_cast<int32_t>(kChunk - z.avail_out);
        // A memory stream holds less than 2 GB; a stream that inflates past
        // that is refused rather than overflowing the destination.
        if (produced > 0 && (destination.GetPosition() > INT32_MAX - produced ||
                             destination.WriteData(chunk, produced) != produced))
            RaiseUncompressError("Buffer error");
        // No progress with input used up: the stream was cut short.
        if (result == Z_BUF_ERROR || (result == Z_OK && z.avail_in == 0 && produced == 0))
            RaiseUncompressError("Buffer error");
    } while (result != Z_STREAM_END);
    source.SetPosition(start + static_cast<int64_t>(z.total_in));
}
