// The rollback journal: what it records puts the files back exactly (bytes
// and lengths), a journal cut short applies only its whole records, and a
// journal whose writer still holds it is left alone; a folder that cannot
// be listed whole stops the look for dead writers' journals.

#include "engine/storage/vodjournal.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodtablefile.h"
#include "platform/os/osfile.h"
#include "tests/engine/storage/storage_test_util.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Pattern(size_t size, char seed) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(seed + i % 23);
    return text;
}

// Fails the calls it is told to, and may fail a folder's listing after it
// delivered the entries, as a read of the entries can fail part way.
class TListingFileSystem : public TRecordingFileSystem {
public:
    using TRecordingFileSystem::TRecordingFileSystem;
    int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
        const int error = TRecordingFileSystem::ListDirectory(path, names);
        return error != 0 ? error : FailAfterListing;
    }
    int FailAfterListing = 0;
};

class JournalTest : public ::testing::Test {
protected:
    JournalTest() : files(nullptr), folder(scratch.Path() + "/") {
        WriteFile(folder + "A.VODTbl", Pattern(10000, 'a'));
        WriteFile(folder + "B.VODIdx", Pattern(3000, 'k'));
    }

    // Overwrites [offset, offset + size) of the open file after recording
    // it, as a save does.
    void Overwrite(TVODJournal& journal, TVODFileStream& stream, int64_t offset, size_t size,
                   char seed) {
        journal.Preserve(stream, offset, static_cast<int64_t>(size));
        std::string bytes = Pattern(size, seed);
        stream.Seek(offset, 0);
        ASSERT_EQ(stream.WriteData(bytes.data(), static_cast<int32_t>(size)),
                  static_cast<int32_t>(size));
    }

    // A journal over both files with overlapping overwrites, a growth of A
    // and a cut of B; the streams are closed again.
    void Scribble(TVODJournal& journal) {
        auto a = files.OpenFile(folder + "A.VODTbl", false, false, false);
        auto b = files.OpenFile(folder + "B.VODIdx", false, false, false);
        Overwrite(journal, *a, 0, 88, 'X');
        Overwrite(journal, *a, 4096, 2048, 'Y');
        Overwrite(journal, *a, 5000, 2048, 'Z');  // overlaps the one before
        Overwrite(journal, *a, 3000, 5000, 'V');  // spans both, with gaps around
        Overwrite(journal, *a, 8000, 100, 'U');   // adjacent to the one before
        Overwrite(journal, *a, 9000, 4000, 'W');  // grows the file
        Overwrite(journal, *b, 100, 50, 'Q');
        journal.PreserveTruncation(*b, 1000);
        b->SetSize(1000);
    }

    // Every recovery syncs: a memory file system keeps that cheap.
    ScratchFolder scratch{"/dev/shm"};
    TVODOSFileManager files;
    std::string folder;
};

TEST_F(JournalTest, RollbackPutsBackEveryByteAndLength) {
    const std::string a = ReadFile(folder + "A.VODTbl");
    const std::string b = ReadFile(folder + "B.VODIdx");
    TVODJournal journal(files, folder + "Cat-1-1" + kJournalExtension);
    EXPECT_FALSE(journal.IsActive());
    Scribble(journal);
    EXPECT_TRUE(journal.IsActive());
    // Each original byte once: A's [0, 88), [3000, 8100) and [9000, 10000),
    // B's [100, 150) and [1000, 3000), and little beside them.
    const auto journalSize = std::filesystem::file_size(journal.FileName());
    EXPECT_GE(journalSize, 88u + 5100 + 1000 + 50 + 2000);
    EXPECT_LT(journalSize, 88u + 5100 + 1000 + 50 + 2000 + 400);
    EXPECT_NE(ReadFile(folder + "A.VODTbl"), a);
    journal.Rollback();
    EXPECT_FALSE(journal.IsActive());
    EXPECT_EQ(ReadFile(folder + "A.VODTbl"), a);
    EXPECT_EQ(ReadFile(folder + "B.VODIdx"), b);
    EXPECT_FALSE(std::filesystem::exists(journal.FileName()));

    // A commit keeps the new bytes and removes the journal.
    Scribble(journal);
    const std::string written = ReadFile(folder + "A.VODTbl");
    journal.Commit(true);
    EXPECT_FALSE(std::filesystem::exists(journal.FileName()));
    EXPECT_EQ(ReadFile(folder + "A.VODTbl"), written);
}

TEST_F(JournalTest, AJournalCutShortAppliesOnlyItsWholeRecords) {
    const std::string a = ReadFile(folder + "A.VODTbl");
    const std::string b = ReadFile(folder + "B.VODIdx");
    std::string journalBytes;
    std::string scribbledA, scribbledB;
    {
        // Left on disk as a dead writer leaves it.
        TVODJournal journal(files, folder + "Cat-1-1" + kJournalExtension);
        Scribble(journal);
        journalBytes = ReadFile(journal.FileName());
        scribbledA = ReadFile(folder + "A.VODTbl");
        scribbledB = ReadFile(folder + "B.VODIdx");
    }
    int32_t busy = -1;
    EXPECT_EQ(TVODJournal::RecoverFolder(files, folder, "", busy), 1);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(ReadFile(folder + "A.VODTbl"), a);
    EXPECT_EQ(ReadFile(folder + "B.VODIdx"), b);

    // Every cut: no crash, nothing but original bytes written, and the
    // whole journal always wins.
    for (size_t cut = 0; cut <= journalBytes.size(); cut += 29) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteFile(folder + "A.VODTbl", scribbledA);
        WriteFile(folder + "B.VODIdx", scribbledB);
        WriteFile(folder + "Cat-1-1" + kJournalExtension, journalBytes.substr(0, cut));
        ASSERT_EQ(TVODJournal::RecoverFolder(files, folder, "", busy), 1);
        const std::string now = ReadFile(folder + "A.VODTbl");
        for (size_t i = 0; i < std::min(now.size(), a.size()); ++i)
            if (now[i] != scribbledA[i] && now[i] != a[i])
                FAIL() << "byte " << i << " is neither old nor new";
        EXPECT_FALSE(std::filesystem::exists(folder + "Cat-1-1" + kJournalExtension));
    }
    WriteFile(folder + "Cat-1-1" + kJournalExtension, journalBytes);
    ASSERT_EQ(TVODJournal::RecoverFolder(files, folder, "", busy), 1);
    EXPECT_EQ(ReadFile(folder + "A.VODTbl"), a);
}

TEST_F(JournalTest, AJournalItsWriterHoldsIsLeftAlone) {
    const std::string a = ReadFile(folder + "A.VODTbl");
    TVODJournal live(files, folder + "Cat-1-1" + kJournalExtension);
    Scribble(live);
    // Another file manager stands in for another process.
    TVODOSFileManager other(nullptr);
    int32_t busy = 0;
    EXPECT_EQ(TVODJournal::RecoverFolder(other, folder, "", busy), 0);
    EXPECT_EQ(busy, 1);
    // Its own journal a writer skips by name.
    EXPECT_EQ(TVODJournal::RecoverFolder(files, folder, live.FileName(), busy), 0);
    EXPECT_EQ(busy, 0);
    EXPECT_NE(ReadFile(folder + "A.VODTbl"), a);
    live.Rollback();
    EXPECT_EQ(ReadFile(folder + "A.VODTbl"), a);
}

TEST_F(JournalTest, AContentThatCannotBeReadLeavesNoRecordBehind) {
    const std::string a = ReadFile(folder + "A.VODTbl");
    TRecordingFileSystem recording(PosixFileSystem());
    TVODOSFileManager writer(nullptr, &recording);
    TVODJournal journal(writer, folder + "Cat-1-1" + kJournalExtension);
    {
        auto stream = writer.OpenFile(folder + "A.VODTbl", false, false, false);
        Overwrite(journal, *stream, 0, 88, 'X');
        recording.FailWhen = [](const std::string& record) {
            return record.rfind("read 4096 ", 0) == 0 ? EIO : 0;
        };
        EXPECT_THROW(journal.Preserve(*stream, 4096, 2048), EVODException);
        recording.FailWhen = nullptr;
        // The range is recorded once it can be read, and the records after
        // the failure still put it back.
        Overwrite(journal, *stream, 4096, 2048, 'Y');
        Overwrite(journal, *stream, 9000, 4000, 'W');
    }
    journal.Rollback();
    EXPECT_EQ(ReadFile(folder + "A.VODTbl"), a);
}

// Reads and writes of the recording file system larger than a piece.
std::vector<std::string> LargeTransfers(const TRecordingFileSystem& recording) {
    std::vector<std::string> large;
    for (const std::string& record : recording.Records())
        if ((record.rfind("read ", 0) == 0 || record.rfind("write ", 0) == 0) &&
            std::stoll(record.substr(record.rfind(' ') + 1)) > 64 * 1024)
            large.push_back(record);
    return large;
}

// A commit gathers a long run of original bytes with the journal file made:
// they go to it a piece at a time (neither the records waiting in memory nor
// a read or write grows with the run), and a rollback reads the journal a
// window at a time, records across the windows' edges included.
TEST_F(JournalTest, ALongJournalIsWrittenAndReadBackAPieceAtATime) {
    WriteFile(folder + "C.VODTbl", Pattern(300000, 'c'));
    const std::string c = ReadFile(folder + "C.VODTbl");
    TRecordingFileSystem recording(PosixFileSystem());
    TVODOSFileManager writer(nullptr, &recording);
    TVODJournal journal(writer, folder + "Cat-1-1" + kJournalExtension);
    {
        auto stream = writer.OpenFile(folder + "C.VODTbl", false, false, false);
        journal.AddFile(*stream);
        journal.MakeFile();
        recording.ClearRecords();
        EXPECT_TRUE(journal.Preserve(*stream, 1000, 250000, false));
        journal.WriteRecords();
        EXPECT_EQ(LargeTransfers(recording), std::vector<std::string>());
        EXPECT_GE(recording.CountRecords("write "), 3);
        // Recorded once: recording it again adds nothing.
        EXPECT_FALSE(journal.Preserve(*stream, 2000, 100000));
        Overwrite(journal, *stream, 1000, 250000, 'Z');
        // Many short records after the long ones.
        for (int64_t at = 260000; at < 300000; at += 150)
            Overwrite(journal, *stream, at, 100, 'S');
    }
    const auto journalSize = std::filesystem::file_size(journal.FileName());
    EXPECT_GE(journalSize, 250000u + 26700);
    EXPECT_LT(journalSize, 250000u + 26700 + 267 * 21 + 400);
    EXPECT_TRUE(ReadFile(folder + "C.VODTbl") != c);
    recording.ClearRecords();
    journal.Rollback();
    EXPECT_EQ(LargeTransfers(recording), std::vector<std::string>());
    EXPECT_TRUE(ReadFile(folder + "C.VODTbl") == c);
}

TEST_F(JournalTest, ACommittingJournalIsHeldUntilItsNameIsGone) {
    TRecordingFileSystem recording(PosixFileSystem());
    TVODOSFileManager writer(nullptr, &recording);
    const std::string name = folder + "Cat-1-1" + kJournalExtension;
    TVODJournal journal(writer, name);
    {
        auto a = writer.OpenFile(folder + "A.VODTbl", false, false, false);
        Overwrite(journal, *a, 0, 88, 'X');
    }
    const std::string committed = ReadFile(folder + "A.VODTbl");
    // Another process looking for dead writers' journals as the name goes
    // must find this one still held, or it would undo the commit.
    TVODOSFileManager other(nullptr);
    int32_t recovered = -1;
    int32_t busy = 0;
    recording.FailWhen = [&](const std::string& record) {
        if (record == "remove " + name)
            recovered = TVODJournal::RecoverFolder(other, folder, "", busy);
        return 0;
    };
    recording.ClearRecords();
    journal.Commit(false);
    EXPECT_EQ(recovered, 0);
    EXPECT_EQ(busy, 1);
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(ReadFile(folder + "A.VODTbl"), committed);
    // The journal's descriptor is closed, not kept for a later open.
    EXPECT_EQ(recording.CountRecords("unshare"), 0);
}

// Missing a dead writer's journal would let a session read its half-applied
// changes: a look that cannot be sure it saw every journal raises instead.
TEST_F(JournalTest, AFolderThatCannotBeListedWholeStopsTheLookForDeadJournals) {
    const std::string a = ReadFile(folder + "A.VODTbl");
    const std::string dead = folder + "Cat-1-1" + kJournalExtension;
    {
        TVODJournal journal(files, dead);
        Scribble(journal);
    }
    const std::string scribbled = ReadFile(folder + "A.VODTbl");
    const std::string listed = "list " + scratch.Path();
    struct TCase {
        const char* what;
        std::string failingCall;
        int error;
        bool failsAfterListing;
        bool raises;
    };
    const TCase cases[] = {
        {"the folder cannot be read", listed, EACCES, false, true},
        {"the folder's read fails", listed, EIO, false, true},
        {"the listing fails part way", "", EIO, true, true},
        {"a journal's status cannot be read", "pathinfo " + dead, EACCES, false, true},
        {"a journal went since the listing", "pathinfo " + dead, ENOENT, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TListingFileSystem failing(PosixFileSystem());
        failing.FailWhen = [&](const std::string& record) {
            return record == c.failingCall ? c.error : 0;
        };
        failing.FailAfterListing = c.failsAfterListing ? c.error : 0;
        TVODOSFileManager reader(nullptr, &failing);
        int32_t busy = -1;
        if (c.raises)
            EXPECT_VOD_ERROR(TVODJournal::RecoverFolder(reader, folder, "", busy), 600,
                             "File manager error (Cannot list the folder " + scratch.Path() +
                                 " (OS Error: " + reader.OSErrorText(c.error) + "))");
        else
            EXPECT_EQ(TVODJournal::RecoverFolder(reader, folder, "", busy), 0);
        EXPECT_TRUE(std::filesystem::exists(dead));
        EXPECT_EQ(ReadFile(folder + "A.VODTbl"), scribbled);
    }
    // A folder that does not exist holds no journal.
    int32_t busy = -1;
    EXPECT_EQ(TVODJournal::RecoverFolder(files, folder + "missing/", "", busy), 0);
    // Listed whole, the journal is found and rolled back.
    EXPECT_EQ(TVODJournal::RecoverFolder(files, folder, "", busy), 1);
    EXPECT_EQ(ReadFile(folder + "A.VODTbl"), a);
}

}  // namespace
