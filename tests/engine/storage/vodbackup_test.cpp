// Backup copies of a table file beside it, and the backup stream of one
// file: chunk lengths, compression, stopping by progress, and streams from
// elsewhere that must fail the restore cleanly.

#include "engine/storage/vodbackup.h"

#include <gtest/gtest.h>

#include "chain_fakes.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodmemfilemgr.h"
#include "storage_test_util.h"

namespace {

// Both names must equal those that the backup object builds for the fixture's table, because the
// tests read and write these files directly through the file manager.
const std::string kFile = "DB/Customers.VODBlb";
const std::string kBackup = "DB/Customers.VODBlb.Old";

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The chunk lengths of a backup stream.
std::vector<int32_t> ChunkLengths(const TVODMemoryStream& stream) {
    std::vector<int32_t> lengths;
    size_t at = 0;
    std::vector<uint8_t> bytes(stream.Memory(), stream.Memory() + stream.GetSize());
    // Stops when fewer than four bytes are left, so a stream without a closing length still ends
    // the walk. A chunk of 3 bytes moves from offset 0 to 7.
    while (at + 4 <= bytes.size()) {
        int32_t length = IntAt(bytes, at);
        lengths.push_back(length);
        // The length is recorded before this test, so the closing 0 appears in the list. Stopping
        // here also keeps a negative length from being added to the offset.
        if (length <= 0)
            break;
        at += 4 + static_cast<size_t>(length);
    }
    return lengths;
}

class BackupTest : public ::testing::Test {
protected:
    // The order matters: members are built from top to bottom, and the later ones are handed
    // references or pointers to the earlier ones. They are destroyed in reverse, so nothing
    // outlives what it uses.
    TVODMemoryFileManager files{nullptr};
    ChainTable table;
    ChainTableManager owner{table, files};
    FakeFileSession session;
    TVODBlobManager blobs{&owner, &session};
    TVODTableFileBackup backup{blobs, session};

    bool Backup(TVODMemoryStream& stream, int32_t level = 0, bool empty = false) {
        int64_t done = 0;
        int64_t total = files.FileExists(kFile, false) ? files.GetFileSize(kFile, false) : 0;
        bool completed = backup.BackupToStream(stream, done, total, level, empty);
        // A stopped backup ends short of the total, and an empty one copies none of the file, so
        // the counts are compared just for a full run.
        if (completed && !empty) {
            EXPECT_EQ(done, total);
        }
        return completed;
    }
    bool Restore(TVODMemoryStream& stream, int32_t level = 0) {
        int64_t done = 0;
        // A backup leaves the stream at its end; without this the restore would find no length to
        // read.
        stream.SetPosition(0);
        return backup.RestoreFromStream(stream, done, stream.GetSize(), level);
    }
};

TEST_F(BackupTest, ChunksOfAFile) {
    WriteWholeFile(files, kFile, Bytes(PatternText(150000)));
    TVODMemoryStream stream;
    EXPECT_TRUE(Backup(stream));
    // 150000 is two chunks of 65536 and a rest of 18928; the closing 0 is the fourth length.
    EXPECT_EQ(ChunkLengths(stream), (std::vector<int32_t>{65536, 65536, 18928, 0}));
    EXPECT_EQ(stream.GetSize(), 4 * 4 + 150000);
    // Progress is reported after each chunk and rounded: 65536 of 150000 is 43.7, giving 44, and
    // 131072 is 87.4, giving 87. This is checked before the restore can add percentages of its
    // own.
    EXPECT_EQ(session.percents, (std::vector<int32_t>{44, 87, 100}));
    // Emptied first, so that the bytes compared below can come from nowhere but the restore.
    WriteWholeFile(files, kFile, {});
    EXPECT_TRUE(Restore(stream));
    EXPECT_EQ(ReadWholeFile(files, kFile), Bytes(PatternText(150000)));
}

TEST_F(BackupTest, EmptyBackupIsOneClosingLength) {
    WriteWholeFile(files, kFile, Bytes("contents"));
    TVODMemoryStream stream;
    EXPECT_TRUE(Backup(stream, 0, true));
    ASSERT_EQ(stream.GetSize(), 4);
    EXPECT_EQ(IntAt(std::vector<uint8_t>(stream.Memory(), stream.Memory() + 4), 0), 0);
    EXPECT_TRUE(Restore(stream));
    // The file held 8 bytes, so a size of 0 shows that restoring an empty backup cuts off the old
    // contents.
    EXPECT_EQ(files.GetFileSize(kFile, false), 0);
}

TEST_F(BackupTest, CompressedRoundTripIsByteIdentical) {
    // Repetitive and random parts, so that chunks shrink unevenly.
    std::string text = std::string(100000, 'x') + PatternText(70000, 4);
    WriteWholeFile(files, kFile, Bytes(text));
    // Differs from the level 6 of the backup, so a level left behind in the session would show.
    session.compression.SetLevel(2);
    TVODMemoryStream stream;
    EXPECT_TRUE(Backup(stream, 6));
    std::vector<int32_t> lengths = ChunkLengths(stream);
    // The 170000 bytes make chunks of 65536, 65536 and 38928 before compression, plus the closing
    // length. The first is nothing but 'x' and shrinks to under 1000 bytes; the second changes to
    // the pattern after 34464 bytes.
    ASSERT_EQ(lengths.size(), 4u);
    EXPECT_LT(lengths[0], 1000);
    EXPECT_LE(lengths[2], kBackupMaxCompressedChunk);
    EXPECT_EQ(session.compression.GetLevel(), 2);  // the session's level is kept
    WriteWholeFile(files, kFile, Bytes("other"));
    EXPECT_TRUE(Restore(stream, 6));
    EXPECT_EQ(ReadWholeFile(files, kFile), Bytes(text));
}

TEST_F(BackupTest, StopByProgressStillClosesTheStream) {
    WriteWholeFile(files, kFile, Bytes(PatternText(150000)));
    session.onProgress = [](int32_t) { return false; };
    TVODMemoryStream stream;
    EXPECT_FALSE(Backup(stream));
    // The chunk already written stays, and the closing 0 makes the shortened stream readable.
    EXPECT_EQ(ChunkLengths(stream), (std::vector<int32_t>{65536, 0}));
    // The callback still answers false, so the restore stops as well, after its one chunk. The
    // file shrinks from 150000 bytes to 65536.
    EXPECT_FALSE(Restore(stream));
    EXPECT_EQ(files.GetFileSize(kFile, false), 65536);
}

TEST_F(BackupTest, ProgressOfNothingIsComplete) {
    // A total of 0 counts as complete, which avoids a division by zero. Other results are rounded
    // to the nearest percent and held between 0 and 100: 7 of 3 would be 233 and gives 100.
    EXPECT_EQ(ProgressPercent(0, 0), 100);
    EXPECT_EQ(ProgressPercent(5, 0), 100);
    EXPECT_EQ(ProgressPercent(1, 3), 33);
    EXPECT_EQ(ProgressPercent(2, 3), 67);
    EXPECT_EQ(ProgressPercent(7, 3), 100);
    EXPECT_EQ(ProgressPercent(-7, 3), 0);
}

TEST_F(BackupTest, MalformedStreamsFailTheRestore) {
    // Takes the length apart from the bytes, so that a case can announce a length its data does
    // not have.
    auto chunk = [](int32_t length, const std::string& bytes) {
        std::string s(4, '\0');
        std::memcpy(s.data(), &length, 4);
        return s + bytes;
    };
    auto packed = [&](const std::string& raw) {
        TVODMemoryStream source, target;
        FillStream(source, raw);
        session.compression.Compress(source, target);
        return StreamText(target);
    };
    std::string end = chunk(0, "");
    // Zeros compress to far less than the limit on a compressed chunk, so the length is accepted
    // and the failure comes from inflating to one byte more than 65536.
    std::string bomb = packed(std::string(65537, '\0'));
    struct Case {
        const char* name;
        std::string stream;
        int32_t level;
        // Null where a case states no exact text; the check is then given an empty message.
        const char* detail;
    };
    const char* readError = "Error reading the file DB/Customers.VODBlb from the backup";
    // The oversized lengths are one above their limits, and their data and closing length are
    // complete, so nothing but the limit can reject them.
    std::vector<Case> cases = {
        {"no length at all", "", 0, readError},
        {"a cut length", "\x01\x00", 0, readError},
        {"negative length", chunk(-1, "") + end, 0, readError},
        {"raw chunk above 65,536", chunk(65537, std::string(65537, 'a')) + end, 0, readError},
        {"compressed chunk above 65,569", chunk(65570, std::string(65570, 'a')) + end, 1,
         readError},
        {"chunk shorter than its length", chunk(100, "abc"), 0, readError},
        {"missing closing length", chunk(3, "abc"), 0, readError},
        {"inflates past 65,536", chunk(static_cast<int32_t>(bomb.size()), bomb) + end, 6,
         readError},
        {"not zlib data", chunk(5, "hello") + end, 6, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVODMemoryStream stream;
        FillStream(stream, c.stream);
        std::string message = "Error restoring the database DB (";
        EXPECT_VOD_ERROR(Restore(stream, c.level), voderr::Restore,
                         c.detail ? message + c.detail + ")" : "");
    }
}

TEST_F(BackupTest, CompressionFailureBecomesABackupError) {
    // The file needs contents, or there would be no chunk to compress and no failure.
    WriteWholeFile(files, kFile, Bytes("abc"));
    TVODMemoryStream stream;
    // Level 12 is outside zlib's range, which ends at 9. The message nests the causes: the backup
    // error holds the file error, which holds the compression error.
    EXPECT_VOD_ERROR(Backup(stream, 12), voderr::Backup,
                     "Error backing up the database DB (Unknown error occurred with the file "
                     "DB/Customers.VODBlb (An error occurred while compressing data (Invalid "
                     "compression level)))");
}

TEST_F(BackupTest, BackupCopyByRename) {
    WriteWholeFile(files, kFile, Bytes("current"));
    // An older backup must give way to the new one and not block the rename.
    WriteWholeFile(files, kBackup, Bytes("stale backup"));
    backup.MakeBackupFile(true);
    EXPECT_FALSE(files.FileExists(kFile, false));
    EXPECT_EQ(ReadWholeFile(files, kBackup), Bytes("current"));
    WriteWholeFile(files, kFile, Bytes("damaged"));
    // Renaming back uses up the backup and replaces the damaged file.
    backup.RestoreBackupFile(true);
    EXPECT_FALSE(files.FileExists(kBackup, false));
    EXPECT_EQ(ReadWholeFile(files, kFile), Bytes("current"));
    // Without a backup the file stays as it is.
    backup.RestoreBackupFile(true);
    EXPECT_EQ(ReadWholeFile(files, kFile), Bytes("current"));
}

TEST_F(BackupTest, BackupCopyByCopying) {
    std::string text = PatternText(200000, 5);
    WriteWholeFile(files, kFile, Bytes(text));
    backup.MakeBackupFile(false);
    EXPECT_EQ(ReadWholeFile(files, kBackup), Bytes(text));
    EXPECT_EQ(ReadWholeFile(files, kFile), Bytes(text));
    // Longer than the backup, so the restore must also cut the file from 300000 bytes to 200000
    // and not merely overwrite its start.
    WriteWholeFile(files, kFile, Bytes(std::string(300000, 'z')));
    backup.RestoreBackupFile(false);
    EXPECT_EQ(ReadWholeFile(files, kFile), Bytes(text));
    backup.DeleteBackupFile();
    EXPECT_FALSE(files.FileExists(kBackup, false));
    // Nothing to put back: the file stays.
    backup.RestoreBackupFile(false);
    EXPECT_EQ(ReadWholeFile(files, kFile), Bytes(text));
}

TEST_F(BackupTest, RenameKeepsFolderAndExtension) {
    WriteWholeFile(files, kFile, Bytes("x"));
    // Takes the bare table name; the folder "DB/" and the extension come from the old file.
    backup.RenameFile("Clients");
    EXPECT_FALSE(files.FileExists(kFile, false));
    EXPECT_EQ(ReadWholeFile(files, "DB/Clients.VODBlb"), Bytes("x"));
}

TEST_F(BackupTest, OpenTableFileRoundTripsThroughItsBackup) {
    blobs.Open();
    TVODMemoryStream value;
    FillStream(value, PatternText(9000));
    // WriteBlob replaces the 0 with the first block of the new BLOB, which the read at the end
    // needs.
    int32_t start = 0;
    blobs.BeginWrite();
    blobs.WriteBlob(1, start, value);
    blobs.EndWrite(true, false);
    TVODMemoryStream stream;
    int64_t done = 0;
    // Nothing has been counted yet, so the total passed is 0, as it is for the restore below.
    ASSERT_TRUE(backup.BackupToStream(stream, done, done, 6, false));
    // Empties the file through the open manager, so that the value read later must come from the
    // backup.
    blobs.Reset();
    blobs.SaveHeader(true);
    EXPECT_EQ(blobs.GetBlockCount(), 0);
    stream.SetPosition(0);
    ASSERT_TRUE(backup.RestoreFromStream(stream, done, 0, 6));
    // The restore replaces the file beneath the open manager, whose cache and header still
    // describe the emptied one. Both must be renewed before reading; start is valid again because
    // the same blocks are back.
    blobs.DiscardCache(false);
    blobs.LoadHeader(true);
    TVODMemoryStream read;
    blobs.ReadBlob(1, start, read);
    EXPECT_EQ(StreamText(read), PatternText(9000));
}

}  // namespace
