/*
 * Turns the description of a store's files, one entry or a whole list, into a flat stream and
 * back. The list writes its count and lets each entry write itself; loading mirrors that order
 * field by field, so a change to one side must be made to the other. The kind comes first because
 * it decides which fields follow. Counts are checked against the bytes left before anything is
 * sized by them, and a bad one raises the corrupt-stream error.
 */
#include "engine/storage/vodstoremgr.h"

#include "engine/foundation/vodcommon.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"

namespace {

constexpr int32_t kListCapacityStep = 64;
// The fewest bytes an entry can take: kind, an empty name and three 8-byte
// values.
constexpr int32_t kSmallestEntry = 4 + 4 + 8 + 8 + 8;

[[noreturn]] void RaiseCorruptStream(const std::string& detail) {
    RaiseVODError(voderr::Corrupt, voderr::CorruptMsg, {"store file list", "stream", detail});
}

}  // namespace

void TVODStoreFile::SaveToStream(TVODMemoryStream& stream) const {
    stream.WriteInteger(Kind);
    stream.WriteString(Name);
    if (Kind == KindPlain) {
        stream.WriteInt64(CreatedOn);
        stream.WriteInt64(Size);
        stream.WriteInt64(ModifiedOn);
        return;
    }
    stream.WriteString(DatabaseName);
    stream.WriteString(DatabasePath);
    stream.WriteInt64(CreatedOn);
    stream.WriteString(CreatedBy);
    stream.WriteInteger(CompressionLevel);
    stream.WriteInt64(Size);
    stream.WriteInt64(ModifiedOn);
    // Only a backup carries these 9 bytes; an update goes straight on to its table count.
    if (Kind == KindBackup) {
        stream.WriteBoolean(IncludesCatalog);
        stream.WriteInt64(CatalogVersion);
    }
    stream.WriteInteger(TableCount());
    for (const std::string& table : Tables)
        stream.WriteString(table);
}

// Fields the kind does not carry keep their earlier values, so the list reads each entry into a
// new object.
void TVODStoreFile::LoadFromStream(TVODMemoryStream& stream) {
    if (stream.GetRemaining() < kSmallestEntry)
        RaiseCorruptStream("An entry is cut short");
    Kind = stream.ReadInteger();
    if (Kind != KindPlain && Kind != KindBackup && Kind != KindUpdate)
        RaiseCorruptStream(ComposeMessage("Unknown file kind %s", {std::to_string(Kind)}));
    stream.ReadString(Name, false);
    if (Kind == KindPlain) {
        CreatedOn = stream.ReadInt64();
        Size = stream.ReadInt64();
        ModifiedOn = stream.ReadInt64();
        return;
    }
    stream.ReadString(DatabaseName, false);
    stream.ReadString(DatabasePath, false);
    CreatedOn = stream.ReadInt64();
    stream.ReadString(CreatedBy, false);
    CompressionLevel = stream.ReadInteger();
    Size = stream.ReadInt64();
    ModifiedOn = stream.ReadInt64();
    if (Kind == KindBackup) {
        IncludesCatalog = stream.ReadBoolean();
        CatalogVersion = stream.ReadInt64();
    }
    // With 40 bytes left at most 10 names can follow, so a count of 11 is refused before the
    // vector is resized.
    int32_t count = stream.ReadInteger();
    // Each table name takes at least its 4-byte length.
    if (count < 0 || count > stream.GetRemaining() / 4)
        RaiseCorruptStream(ComposeMessage("Invalid table count %s", {std::to_string(count)}));
    SetTableCount(count);
    for (std::string& table : Tables)
        stream.ReadString(table, false);
}

void TVODStoreFilesList::Clear() {
    items_.clear();
}

void TVODStoreFilesList::Add(std::unique_ptr<TVODStoreFile> file) {
    // The first entry reserves 64 places and the 65th raises that to 128. Clear leaves capacity_
    // alone, so a refilled list grows only past its earlier peak.
    int32_t needed = Count() + 1;
    if (needed > capacity_) {
        capacity_ = RoundUpToMultiple(needed, kListCapacityStep);
        items_.reserve(static_cast<size_t>(capacity_));
    }
    items_.push_back(std::move(file));
}

void TVODStoreFilesList::Assign(const TVODStoreFilesList& other) {
    // Without this, Clear would empty the very list about to be copied.
    if (&other == this)
        return;
    Clear();
    for (const std::unique_ptr<TVODStoreFile>& item : other.items_)
        Add(std::make_unique<TVODStoreFile>(*item));
}

void TVODStoreFilesList::SaveToStream(TVODMemoryStream& stream) const {
    stream.WriteInteger(Count());
    for (const std::unique_ptr<TVODStoreFile>& item : items_)
        item->SaveToStream(stream);
}

void TVODStoreFilesList::LoadFromStream(TVODMemoryStream& stream) {
    Clear();
    int32_t count = stream.ReadInteger();
    // An entry takes at least 28 bytes, so 280 bytes left allow a count of 10 at most. An entry
    // that fails later leaves those before it in the list.
    if (count < 0 || count > stream.GetRemaining() / kSmallestEntry)
        RaiseCorruptStream(ComposeMessage("Invalid entry count %s", {std::to_string(count)}));
    for (int32_t i = 0; i < count; ++i) {
        auto file = std::make_unique<TVODStoreFile>();
        file->LoadFromStream(stream);
        Add(std::move(file));
    }
}

// The list exists, empty, from construction on, before any listing fills it.
TVODStoreManager::TVODStoreManager() : Files(std::make_unique<TVODStoreFilesList>()) {}

TVODStoreManager::~TVODStoreManager() = default;
