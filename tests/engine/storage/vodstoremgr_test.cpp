/*
 * Checks that a list of store files survives saving and loading, copies deeply and rejects damaged
 * input. The helpers build a backup, a plain file and an update with known values, and one
 * comparison covers the fields that are streamed. The later tests corrupt the saved bytes, first
 * at chosen counts and then at random, and accept no error from loading but 601.
 */
#include "engine/storage/vodstoremgr.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/foundation/vodstream.h"
#include "storage_test_util.h"

namespace {

// The two timestamps differ by one, so swapping them would show, and Size does not fit in 32 bits,
// so a narrowed write would too.
std::unique_ptr<TVODStoreFile> Backup(const std::string& name) {
    auto file = std::make_unique<TVODStoreFile>();
    file->Kind = TVODStoreFile::KindBackup;
    file->Name = name;
    file->Description = "not streamed";
    file->DatabaseName = "Demo";
    file->DatabasePath = "/data/demo";
    file->CreatedOn = 63'800'000'000'000LL;
    file->CreatedBy = "Admin";
    file->CompressionLevel = 6;
    file->Size = 123456789012LL;
    file->ModifiedOn = 63'800'000'000'001LL;
    file->IncludesCatalog = true;
    file->CatalogVersion = 20500;
    file->Tables = {"Customers", "Orders"};
    return file;
}

std::unique_ptr<TVODStoreFile> Plain(const std::string& name, int64_t size) {
    auto file = std::make_unique<TVODStoreFile>();
    file->Name = name;
    file->Size = size;
    file->CreatedOn = 5;
    file->ModifiedOn = 6;
    return file;
}

// Starts from a backup and resets the two catalog fields, so a loaded update is expected to hold
// false and 0 there.
std::unique_ptr<TVODStoreFile> Update(const std::string& name) {
    auto file = Backup(name);
    file->Kind = TVODStoreFile::KindUpdate;
    file->IncludesCatalog = false;
    file->CatalogVersion = 0;
    return file;
}

// Description is left out because it is not saved; the round trip checks separately that it comes
// back empty.
void ExpectSameStreamedFields(const TVODStoreFile& a, const TVODStoreFile& b) {
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.DatabaseName, b.DatabaseName);
    EXPECT_EQ(a.DatabasePath, b.DatabasePath);
    EXPECT_EQ(a.CreatedOn, b.CreatedOn);
    EXPECT_EQ(a.CreatedBy, b.CreatedBy);
    EXPECT_EQ(a.CompressionLevel, b.CompressionLevel);
    EXPECT_EQ(a.Size, b.Size);
    EXPECT_EQ(a.ModifiedOn, b.ModifiedOn);
    EXPECT_EQ(a.IncludesCatalog, b.IncludesCatalog);
    EXPECT_EQ(a.CatalogVersion, b.CatalogVersion);
    EXPECT_EQ(a.Tables, b.Tables);
}

}  // namespace

TEST(StoreFiles, EveryKindRoundtripsExceptTheDescription) {
    TVODStoreFilesList list;
    list.Add(Backup("b1.VODBkp"));
    list.Add(Plain("notes.txt", 42));
    list.Add(Update("u1.VODUpd"));
    TVODMemoryStream stream;
    list.SaveToStream(stream);
    stream.SetPosition(0);
    TVODStoreFilesList back;
    // Loading must replace what the list held: were this entry kept, the count would be 4 instead
    // of 3.
    back.Add(Plain("stale", 1));
    back.LoadFromStream(stream);
    // Leftover bytes would mean that the reader and the writer disagree about the layout.
    EXPECT_EQ(stream.GetRemaining(), 0);
    ASSERT_EQ(back.Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        ExpectSameStreamedFields(back.Items(i), list.Items(i));
    EXPECT_EQ(back.Items(0).Description, "");
}

TEST(StoreFiles, AssignMakesIndependentCopiesAndCapacityGrowsBy64) {
    TVODStoreFilesList source, target;
    for (int i = 0; i < 3; ++i)
        source.Add(Backup("b" + std::to_string(i)));
    for (int i = 0; i < 5; ++i)
        target.Add(Plain("p" + std::to_string(i), i));
    // The target shrinks from five entries to three; the edits that follow must not reach the
    // source, including its nested table names.
    target.Assign(source);
    ASSERT_EQ(target.Count(), 3);
    target.Items(0).Tables.push_back("Extra");
    target.Items(1).Name = "changed";
    EXPECT_EQ(source.Items(0).Tables.size(), 2u);
    EXPECT_EQ(source.Items(1).Name, "b1");

    TVODStoreFilesList big;
    for (int i = 0; i < 65; ++i)
        big.Add(Plain("f", i));
    // The 65th entry no longer fits in the first 64 places, so one more step of 64 is added.
    EXPECT_EQ(big.GetCapacity(), 128);
}

TEST(StoreFiles, HostileCountsAreRefused) {
    TVODMemoryStream stream;
    stream.WriteInteger(1000000);  // entries the stream cannot hold
    stream.SetPosition(0);
    TVODStoreFilesList list;
    EXPECT_VOD_ERROR(list.LoadFromStream(stream), 601, "");

    TVODMemoryStream tables;
    tables.WriteInteger(1);
    auto file = Update("u");
    file->Tables.clear();
    file->SaveToStream(tables);
    // With no tables, the entry ends in its four-byte table count, which is overwritten here with
    // the largest positive value.
    tables.SetPosition(tables.GetSize() - 4);
    tables.WriteInteger(0x7FFFFFFF);
    tables.SetPosition(0);
    EXPECT_VOD_ERROR(list.LoadFromStream(tables), 601, "");
}

// Random damage to a stored list must raise at worst, never crash, hang or
// allocate without bound (the sanitizer build runs this under
// AddressSanitizer).
TEST(StoreFiles, DamagedStreamsAreReadSafely) {
    TVODStoreFilesList list;
    for (int i = 0; i < 10; ++i) {
        list.Add(Backup("b" + std::to_string(i)));
        list.Add(Plain("p" + std::to_string(i), i));
        list.Add(Update("u" + std::to_string(i)));
    }
    TVODMemoryStream good;
    list.SaveToStream(good);
    // The fixed seed makes each run repeat the same damage, so a failing round can be reproduced.
    std::mt19937 random(99);
    for (int round = 0; round < 2000; ++round) {
        TVODMemoryStream bad;
        bad.WriteData(good.Memory(), static_cast<int32_t>(good.GetSize()));
        int mutations = 1 + static_cast<int>(random() % 8);
        for (int m = 0; m < mutations; ++m) {
            int64_t at = random() % bad.GetSize();
            bad.Memory()[at] = random() % 3 == 0 ? 0xFF : static_cast<uint8_t>(random());
        }
        // About one round in four is also cut to a random shorter length, possibly 0.
        if (random() % 4 == 0)
            bad.SetSize(random() % bad.GetSize());
        bad.SetPosition(0);
        TVODStoreFilesList back;
        try {
            back.LoadFromStream(bad);
            // Damage may still leave a loadable list, but its count is bounded by the bytes
            // available: 3200 bytes would allow at most 100 entries.
            EXPECT_LE(back.Count(), good.GetSize() / 32);  // the smallest entry
        } catch (const EVODException& e) {
            // An exception of another type, such as a failed allocation, is not caught here and
            // fails the test.
            EXPECT_EQ(e.ErrorCode(), 601);
        }
    }
}
