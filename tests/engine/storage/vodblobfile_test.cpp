// The BLOB file: block layout on disk, chains across blocks, row versions,
// block reuse, and damaged chains refused with the corrupt-file error.

#include "engine/storage/vodblobfile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chain_fakes.h"
#include "engine/storage/vodmemfilemgr.h"
#include "storage_test_util.h"

namespace {

class BlobFileTest : public ::testing::Test {
protected:
    TVODMemoryFileManager files{nullptr};
    ChainTable table;
    ChainTableManager owner{table, files};
    FakeFileSession session;

    std::unique_ptr<TVODBlobManager> OpenBlobs() {
        auto blobs = std::make_unique<TVODBlobManager>(&owner, &session);
        blobs->Open();
        return blobs;
    }
    // Writes a BLOB in its own write bracket; answers its start block.
    int32_t Store(TVODBlobManager& blobs, const std::string& text, int32_t version = 1,
                  int32_t blockNo = 0) {
        TVODMemoryStream stream;
        FillStream(stream, text);
        blobs.BeginWrite();
        blobs.WriteBlob(version, blockNo, stream);
        blobs.EndWrite(true, false);
        return blockNo;
    }
    std::string Load(TVODBlobManager& blobs, int32_t blockNo, int32_t version = 1) {
        TVODMemoryStream stream;
        blobs.BeginRead();
        blobs.ReadBlob(version, blockNo, stream);
        EXPECT_EQ(stream.GetPosition(), 0);
        return StreamText(stream);
    }
};

TEST_F(BlobFileTest, StartAndContinuationBlockLayout) {
    auto blobs = OpenBlobs();
    EXPECT_EQ(blobs->GetFileName(), "DB/Customers.VODBlb");
    EXPECT_EQ(blobs->GetHeaderSize(), 56);
    std::string text = PatternText(4080);
    EXPECT_EQ(Store(*blobs, text, 7), 1);
    std::vector<uint8_t> bytes = ReadWholeFile(files, blobs->GetFileName());
    ASSERT_EQ(bytes.size(), 4096u + 2 * 4096u);
    EXPECT_EQ(IntAt(bytes, 49), 3);  // block count + 1
    const size_t start = 4096, next = 8192;
    EXPECT_EQ(IntAt(bytes, start + 0), 2);     // link
    EXPECT_EQ(bytes[start + 4], 1);            // start block
    EXPECT_EQ(IntAt(bytes, start + 5), 7);     // row version
    EXPECT_EQ(IntAt(bytes, start + 9), 4080);  // total size
    EXPECT_EQ(IntAt(bytes, start + 13), 4079);
    EXPECT_EQ(0, std::memcmp(bytes.data() + start + 17, text.data(), 4079));
    EXPECT_EQ(IntAt(bytes, next + 0), 0);
    EXPECT_EQ(bytes[next + 4], 0);  // continuation
    EXPECT_EQ(IntAt(bytes, next + 5), 1);
    EXPECT_EQ(bytes[next + 9], static_cast<uint8_t>(text[4079]));
}

TEST_F(BlobFileTest, SystemTableStartsAt1024) {
    table.system = true;
    auto blobs = OpenBlobs();
    Store(*blobs, "abc");
    std::vector<uint8_t> bytes = ReadWholeFile(files, blobs->GetFileName());
    ASSERT_EQ(bytes.size(), 1024u + 4096u);
    EXPECT_EQ(IntAt(bytes, 1024 + 9), 3);
}

TEST_F(BlobFileTest, SizesAroundOneBlockAndEmpty) {
    struct Case {
        size_t size;
        int32_t blocks;
    };
    for (Case c : {Case{0, 1}, Case{4079, 1}, Case{4080, 2}, Case{4079 + 4087, 2},
                   Case{4079 + 4087 + 1, 3}}) {
        SCOPED_TRACE(c.size);
        auto blobs = OpenBlobs();
        blobs->Reset();
        blobs->SaveHeader(true);
        std::string text = PatternText(c.size, static_cast<uint32_t>(c.size));
        int32_t start = Store(*blobs, text);
        EXPECT_EQ(blobs->GetBlockCount(), c.blocks);
        EXPECT_EQ(Load(*blobs, start), text);
    }
}

TEST_F(BlobFileTest, MegabyteRoundTripsThroughReopen) {
    std::string text = PatternText(1 << 20, 9);
    int32_t start;
    {
        auto blobs = OpenBlobs();
        start = Store(*blobs, text, 3);
        blobs->Close();
    }
    auto blobs = OpenBlobs();
    EXPECT_EQ(blobs->GetBlockCount(), 1 + ((1 << 20) - 4079 + 4086) / 4087);
    EXPECT_EQ(Load(*blobs, start, 3), text);
    EXPECT_LE(blobs->Statistics().Reads, 10);  // read ahead in long runs
}

// An enciphered chain reads back whole; its text is nowhere in the file.
TEST_F(BlobFileTest, EncryptedChainRoundTripsAndHidesItsText) {
    table.encrypted = true;
    std::string text = PatternText(20000, 5);
    int32_t start;
    {
        auto blobs = OpenBlobs();
        start = Store(*blobs, text, 2);
        blobs->Close();
    }
    std::vector<uint8_t> bytes = ReadWholeFile(files, "DB/Customers.VODBlb");
    ASSERT_GT(bytes.size(), text.size());
    std::string sample = text.substr(100, 16);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), sample.begin(), sample.end()), bytes.end());
    auto blobs = OpenBlobs();
    EXPECT_EQ(Load(*blobs, start, 2), text);
}

TEST_F(BlobFileTest, OtherRowVersionOrBlockBeyondFileReadsEmpty) {
    auto blobs = OpenBlobs();
    int32_t start = Store(*blobs, "contents", 5);
    EXPECT_EQ(Load(*blobs, start, 6), "");
    EXPECT_EQ(Load(*blobs, start + 1, 5), "");
    EXPECT_EQ(Load(*blobs, start, 5), "contents");
}

TEST_F(BlobFileTest, ReadStartsAgainWhenTheTableChangedUnderneath) {
    std::string text = PatternText(20000, 6);
    {
        auto blobs = OpenBlobs();
        Store(*blobs, text);
    }
    auto blobs = OpenBlobs();
    // The first disk read finds the table changed (at the start block), the
    // third again (in the middle of the chain); each time the read restarts.
    int32_t misses = 0;
    owner.detectChanges = [&] {
        ++misses;
        return misses == 1 || misses == 3;
    };
    blobs->DiscardCache(false);
    EXPECT_EQ(Load(*blobs, 1), text);
    EXPECT_GE(misses, 4);
}

TEST_F(BlobFileTest, RewritingReusesTheChain) {
    auto blobs = OpenBlobs();
    std::string longText = PatternText(10000, 1);
    int32_t start = Store(*blobs, longText);
    ASSERT_EQ(blobs->GetBlockCount(), 3);
    // Shorter: the rest of the old chain stays linked but is not read.
    EXPECT_EQ(Store(*blobs, "short", 2, start), start);
    EXPECT_EQ(Load(*blobs, start, 2), "short");
    // Longer again: the old continuation blocks are used before new ones.
    std::string longer = PatternText(13000, 2);
    Store(*blobs, longer, 3, start);
    EXPECT_EQ(blobs->GetBlockCount(), 4);
    EXPECT_EQ(Load(*blobs, start, 3), longer);
}

// A start block may hold more data than its item's total (an item written
// shorter over a longer one): the read gives the total, and nothing of the
// bytes after it.
TEST_F(BlobFileTest, AStartBlockHoldingMoreThanTheTotalGivesTheTotal) {
    std::string name;
    const std::string text = PatternText(100, 4);
    {
        auto blobs = OpenBlobs();
        ASSERT_EQ(Store(*blobs, text), 1);
        name = blobs->GetFileName();
    }
    PatchInt(files, name, 4096 + 13, 300);  // the data size
    auto blobs = OpenBlobs();
    EXPECT_EQ(Load(*blobs, 1), text);
}

TEST_F(BlobFileTest, FreedBlocksAreReusedLastFreedFirst) {
    auto blobs = OpenBlobs();
    int32_t a = Store(*blobs, "a");
    blobs->BeginWrite();
    TVODChainBlock* block = blobs->ReadBlock(a, false, 1);
    blobs->FreeBlock(block);
    EXPECT_EQ(block->GetNextBlock(), 0);  // the only free block ends the list
    blobs->ReleaseBlock(block);
    blobs->EndWrite(true, false);
    EXPECT_EQ(blobs->GetFreeListHead(), a);
    EXPECT_EQ(Store(*blobs, "b"), a);
    EXPECT_EQ(blobs->GetFreeListHead(), 0);
    EXPECT_EQ(blobs->GetBlockCount(), 1);
    EXPECT_EQ(Store(*blobs, "c"), 2);
}

// A chain's blocks pass through the cache once; read again while they are
// among the blocks passed lately, they are cached. Chain B lies 256 blocks
// after chain A, so that the blocks of both share the low bits of their
// numbers.
TEST_F(BlobFileTest, ABlockPassedLatelyIsCachedWhenReadAgain) {
    const std::string a = PatternText(4079 + 4087 * 9, 1);  // blocks 1 to 10
    const std::string b = PatternText(4079 + 4087 * 9, 2);  // blocks 257 to 266
    {
        auto blobs = OpenBlobs();
        ASSERT_EQ(Store(*blobs, a), 1);
        Store(*blobs, PatternText(4079 + 4087 * 245, 3));  // blocks 11 to 256
        ASSERT_EQ(Store(*blobs, b), 257);
        blobs->Close();
    }
    auto blobs = OpenBlobs();
    EXPECT_EQ(Load(*blobs, 1), a);
    EXPECT_EQ(Load(*blobs, 257), b);
    // A chain's start block may be cached by the first read already.
    const int32_t passed = blobs->GetBufferCount();
    EXPECT_LE(passed, 2);
    EXPECT_EQ(Load(*blobs, 1), a);
    EXPECT_GE(blobs->GetBufferCount(), passed + 9);
    EXPECT_EQ(Load(*blobs, 257), b);
    const int32_t cached = blobs->GetBufferCount();
    EXPECT_GE(cached, passed + 18);
    // Now both read from the cache alone.
    const int64_t reads = blobs->Statistics().Reads;
    EXPECT_EQ(Load(*blobs, 1), a);
    EXPECT_EQ(Load(*blobs, 257), b);
    EXPECT_EQ(blobs->GetBufferCount(), cached);
    EXPECT_EQ(blobs->Statistics().Reads, reads);
}

// A walk over BLOBs ten blocks apart (the CLOBs of rows a filter shows
// thinly) reads each BLOB whole and as it is. Through a borrowed buffer
// that an earlier read grew, its runs double with each miss up to what the
// buffer holds, so a screen of them takes a few reads; through a buffer of
// its own, which would grow in fresh memory, they stay short.
TEST_F(BlobFileTest, AThinWalkReadsLongerRunsIntoABorrowedBufferWithRoom) {
    table.blobBlockSize = 512;
    table.maxBlobBufferSize = 1 << 20;                // runs of up to 512 blocks
    const std::string chain = PatternText(99000, 4);  // blocks 1 to 197
    auto textOf = [](int32_t blockNo) { return "note " + std::to_string(blockNo) + " alpha"; };
    {
        auto blobs = OpenBlobs();
        ASSERT_EQ(Store(*blobs, chain), 1);
        ASSERT_EQ(blobs->GetBlockCount(), 197);
        for (int32_t blockNo = 198; blockNo <= 500; ++blockNo)
            ASSERT_EQ(Store(*blobs, textOf(blockNo)), blockNo);
        blobs->Close();
    }
    auto lender = OpenBlobs();
    ASSERT_EQ(Load(*lender, 1), chain);
    auto walk = [&](TVODBlobManager& blobs) {
        for (int32_t blockNo = 210; blockNo < 460; blockNo += 10)
            EXPECT_EQ(Load(blobs, blockNo), textOf(blockNo)) << "block " << blockNo;
        return blobs.Statistics().Reads;
    };
    auto borrower = OpenBlobs();
    borrower->BorrowReadBuffer(lender.get());
    const int64_t borrowedReads = walk(*borrower);
    auto own = OpenBlobs();
    const int64_t ownReads = walk(*own);
    EXPECT_LE(borrowedReads, 6);
    EXPECT_GE(ownReads, 10);
    // The own buffer grows no faster than its walk's short runs ask.
    EXPECT_LE(own->GetIdleBufferBytes(), 16384 + 1024);
}

// Each damage is done on disk to a stored chain of three blocks (1 -> 2 ->
// 3), or to one that fits its start block; a fresh manager then reads it.
TEST_F(BlobFileTest, DamagedChainsRaiseCorruptFileError) {
    const std::string notFound =
        "The table Customers is corrupt (Cannot find BLOB block during "
        "retrieval from cache)";
    const std::string badType = "The table Customers is corrupt (Invalid BLOB block type found)";
    struct Case {
        const char* name;
        int64_t offset;
        int32_t value;
        bool byte;
        std::string message;
        size_t stored = 10000;  // the size of the stored item
    };
    const int64_t b1 = 4096, b2 = 8192, b3 = 12288;
    std::vector<Case> cases = {
        {"start block of type 0", b1 + 4, 0, true, badType},
        {"continuation of type 1", b2 + 4, 1, true, badType},
        {"chain ends early", b2, 0, false, notFound},
        {"data size above the payload", b1 + 13, 4080, false, notFound},
        {"data size far above the total", b1 + 13, 0x7FFFFFF0, false, notFound},
        {"negative data size", b3 + 5, -1, false, notFound},
        {"link beyond the block count", b2, 4, false, notFound},
        {"negative link", b1, -7, false, notFound},
        {"link back to the start", b2, 1, false, notFound},
        {"link to itself", b2, 2, false, notFound},
        {"total above what the blocks hold", b1 + 9, 0x7FFFFFFF, false, notFound},
        {"negative total", b1 + 9, -5, false, notFound},
        // An item within its start block is read without a walk; its
        // header is checked all the same.
        {"one block: type 0", b1 + 4, 0, true, badType, 100},
        {"one block: data size above the payload", b1 + 13, 4080, false, notFound, 100},
        {"one block: data size far above the total", b1 + 13, 0x7FFFFFF0, false, notFound, 100},
        {"one block: data size below the total", b1 + 13, 99, false, notFound, 100},
        {"one block: negative data size", b1 + 13, -1, false, notFound, 100},
        {"one block: total above what the block holds", b1 + 9, 4080, false, notFound, 100},
        {"one block: negative total", b1 + 9, -5, false, notFound, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name;
        {
            auto blobs = OpenBlobs();
            blobs->Reset();
            blobs->SaveHeader(true);
            ASSERT_EQ(Store(*blobs, PatternText(c.stored)), 1);
            name = blobs->GetFileName();
        }
        if (c.byte)
            PatchByte(files, name, c.offset, static_cast<uint8_t>(c.value));
        else
            PatchInt(files, name, c.offset, c.value);
        auto blobs = OpenBlobs();
        TVODMemoryStream stream;
        EXPECT_VOD_ERROR(blobs->ReadBlob(1, 1, stream), voderr::Corrupt, c.message);
        // Nothing stays pinned: the file still saves.
        blobs->MarkHeaderDirty();
        EXPECT_NO_THROW(blobs->SaveHeader(true));
    }
}

// BLOBs read one after another from the run that the first read kept (512-
// byte blocks, runs of a page): each reads as the chain path does, whether
// its start block holds it whole or not, and a damaged header still raises.
// A block taken from the run twice lately is cached the second time.
TEST_F(BlobFileTest, BlobsReadFromTheKeptRunReadAsStored) {
    table.blobBlockSize = 512;
    const std::string chain = PatternText(1200, 3);  // blocks 3 to 5
    std::string name;
    {
        auto blobs = OpenBlobs();
        ASSERT_EQ(Store(*blobs, "first note"), 1);
        ASSERT_EQ(Store(*blobs, ""), 2);
        ASSERT_EQ(Store(*blobs, chain), 3);
        ASSERT_EQ(Store(*blobs, "note of version 7", 7), 6);
        ASSERT_EQ(Store(*blobs, "shorter than its block holds"), 7);
        ASSERT_EQ(Store(*blobs, "note of version 2", 2), 8);
        ASSERT_EQ(Store(*blobs, PatternText(495, 5)), 9);  // fills its block
        ASSERT_EQ(Store(*blobs, "damaged data size"), 10);
        name = blobs->GetFileName();
    }
    PatchInt(files, name, 4096 + 6 * 512 + 13, 300);  // block 7 holds 300 bytes
    PatchInt(files, name, 4096 + 9 * 512 + 13, 496);  // block 10: above the payload
    auto blobs = OpenBlobs();
    ASSERT_EQ(Load(*blobs, 1), "first note");  // the miss that keeps blocks 1 to 8
    struct Case {
        int32_t blockNo;
        int32_t version;
        std::string text;
    };
    for (const Case& c :
         {Case{2, 1, ""}, Case{3, 1, chain}, Case{6, 1, ""}, Case{6, 7, "note of version 7"},
          Case{7, 1, "shorter than its block holds"}, Case{8, 2, "note of version 2"},
          Case{9, 1, PatternText(495, 5)}}) {
        SCOPED_TRACE(c.blockNo);
        EXPECT_EQ(Load(*blobs, c.blockNo, c.version), c.text);
    }
    const int32_t cached = blobs->GetBufferCount();
    EXPECT_EQ(Load(*blobs, 8, 2), "note of version 2");
    EXPECT_EQ(blobs->GetBufferCount(), cached + 1);
    // Rewritten, a BLOB reads from its cached block, not from the run.
    ASSERT_EQ(Store(*blobs, "rewritten", 1, 2), 2);
    EXPECT_EQ(Load(*blobs, 2), "rewritten");
    TVODMemoryStream stream;
    EXPECT_VOD_ERROR(blobs->ReadBlob(1, 10, stream), voderr::Corrupt,
                     "The table Customers is corrupt (Cannot find BLOB block during "
                     "retrieval from cache)");
}

TEST_F(BlobFileTest, RewriteIntoADamagedChainIsRefused) {
    std::string name;
    {
        auto blobs = OpenBlobs();
        Store(*blobs, PatternText(10000));
        name = blobs->GetFileName();
    }
    PatchInt(files, name, 8192, 1);  // block 2 links back to the start
    auto blobs = OpenBlobs();
    TVODMemoryStream stream;
    FillStream(stream, PatternText(12000));
    int32_t start = 1;
    blobs->BeginWrite();
    EXPECT_VOD_ERROR(blobs->WriteBlob(1, start, stream), voderr::Corrupt, "");
    blobs->CancelWrite();
    start = 2;  // a continuation block is no start block
    blobs->BeginWrite();
    EXPECT_VOD_ERROR(blobs->WriteBlob(1, start, stream), voderr::Corrupt,
                     "The table Customers is corrupt (Invalid BLOB block type found)");
    blobs->CancelWrite();
}

}  // namespace
