/*
 * Writes and reads the fields that open a store file's header, one after another in a fixed order
 * with no tags, so the writer and the reader must change together. A caller loads the block with
 * ReadStoreHeaderBlock, then passes a reader over those bytes to ReadStoreFileHead.
 */
#include "engine/session/vodstorefilehead.h"

#include <array>

#include "engine/foundation/voddigest.h"
#include "engine/foundation/vodstream.h"
#include "engine/session/vodlocalstoremgr.h"
#include "engine/storage/vodfilemgr.h"

void WriteStoreFileHead(TVODMemoryStream& header, const TVODDigest& digest,
                        const TVODStoreFileHead& head) {
    header.SetSize(0);
    header.SetPosition(0);
    digest.WriteToStream(header);
    header.WriteString(head.Description);
    header.WriteString(head.DatabaseName);
    header.WriteString(head.DatabasePath);
    header.WriteInt64(head.Timestamp);
    header.WriteString(head.User);
    header.WriteInteger(head.Compression);
}

bool ReadStoreFileHead(TVODCheckedReader& reader, const TVODDigest& signature,
                       TVODStoreFileHead& head) {
    std::array<uint8_t, 16> digest{};
    reader.ReadBytes(digest.data(), 16);
    // On a foreign digest the head is left untouched, since no field has been assigned yet.
    if (digest != signature.Digest())
        return false;
    head.Description = reader.ReadString();
    head.DatabaseName = reader.ReadString();
    head.DatabasePath = reader.ReadString();
    head.Timestamp = reader.ReadInt64();
    head.User = reader.ReadString();
    head.Compression = reader.ReadInteger();
    return true;
}

bool ReadStoreHeaderBlock(TVODFileStream& file, int64_t fileSize, std::vector<uint8_t>& bytes) {
    int32_t length = 0;
    // A block under 16 bytes could not hold the digest; in a 100-byte file the largest accepted
    // length is 96.
    if (file.ReadData(&length, 4) != 4 || length < 16 || length > fileSize - 4)
        return false;
    bytes.resize(static_cast<size_t>(length));
    return file.ReadData(bytes.data(), length) == length;
}
