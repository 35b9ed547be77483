#pragma once
// The compression manager: compresses and uncompresses the contents of
// engine memory streams in the zlib format (RFC 1950 framing around deflate
// data, RFC 1951, with the Adler-32 check: a 2-byte header, the deflate
// blocks, then the 4-byte Adler-32 of the uncompressed bytes, most
// significant byte first), with a 32 KB window and memory level 8 (4 for
// sources of at most 512 bytes, which a reader cannot tell apart).
//
// One object serves one session; a call is not re-entrant. The deflate and
// inflate states are made on first use and reset for every later call.

#include <cstdint>
#include <memory>
#include <string>

class TVODMemoryStream;

class TVODCompressionManager {
public:
    TVODCompressionManager();
    virtual ~TVODCompressionManager();
    TVODCompressionManager(const TVODCompressionManager&) = delete;
    TVODCompressionManager& operator=(const TVODCompressionManager&) = delete;

    // Error 1200 "An error occurred while compressing data (%s)".
    [[noreturn]] void RaiseCompressError(const std::string& text);
    // Error 1201 "An error occurred while uncompressing data (%s)".
    [[noreturn]] void RaiseUncompressError(const std::string& text);

    int32_t GetLevel() const { return level_; }
    // 0 to 9; anything else raises 1200 "Invalid compression level".
    void SetLevel(int32_t level);

    // Deflates source from its position to its end into one complete zlib
    // stream written at destination's position (an empty source too).
    // Source ends at its end.
    void Compress(TVODMemoryStream& source, TVODMemoryStream& destination);
    // Inflates one zlib stream read from source's position into destination
    // at its position; source ends just after the stream's check value.
    void Uncompress(TVODMemoryStream& source, TVODMemoryStream& destination);

    // Ends both deflate states (about 270 KB at memory level 8); the next
    // Compress makes the one it needs. For a caller whose compressing is over
    // for a while, such as a backup.
    void DropDeflate();

private:
    struct TZState;
    // The buffer each call deflates or inflates into, chunk by chunk.
    uint8_t* ChunkBuffer();

    int32_t level_ = 6;
    std::unique_ptr<TZState> state_;
};
