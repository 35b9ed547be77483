#pragma once
// The start that backup and update files share: a 4-byte header length,
// then a header that opens with the signature digest, the description, the
// database's name and path, the timestamp, the user and the compression
// level. What follows differs by kind and is read by each operation.

#include <cstdint>
#include <string>
#include <vector>

class TVODCheckedReader;
class TVODDigest;
class TVODFileStream;
class TVODMemoryStream;

struct TVODStoreFileHead {
    std::string Description;
    std::string DatabaseName;
    std::string DatabasePath;
    int64_t Timestamp = 0;
    std::string User;
    int32_t Compression = 0;
};

// The highest compression level a header may name.
inline constexpr int32_t kVODMaxStoreCompression = 9;

// Starts the header afresh with the digest and the head.
void WriteStoreFileHead(TVODMemoryStream& header, const TVODDigest& digest,
                        const TVODStoreFileHead& head);

// Reads the digest and the head; false when the digest is not the
// signature's. A read past the header's end raises through the reader.
bool ReadStoreFileHead(TVODCheckedReader& reader, const TVODDigest& signature,
                       TVODStoreFileHead& head);

// The length-prefixed header block at the file's current position, its
// length checked against the file before anything is allocated; false
// when the block is short or runs past the file.
bool ReadStoreHeaderBlock(TVODFileStream& file, int64_t fileSize, std::vector<uint8_t>& bytes);
