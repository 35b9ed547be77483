/*
 * Exercises the file manager through its in-memory form, along with the path routines that work on
 * names alone. Opening a name gives a stream, and streams on the same name share one file object,
 * which holds the open count, the range locks and the contents, while each stream keeps its own
 * position. Resetting a stream closes it, so the tests use reset to move a file between open and
 * closed. Refusals of an open, create, rename or delete raise error 600, whereas failed reads,
 * writes, seeks and locks are reported by the return value.
 */
#include "engine/storage/vodfilemgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/vodstring.h"
#include "engine/storage/vodmemfilemgr.h"
#include "storage_test_util.h"

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    // Each test gets a new fixture and so an empty manager; short names such as "a" can be reused
    // between tests.
    TVODMemoryFileManager manager{nullptr};
};

TEST_F(FileManagerTest, OpensShareOneFileObjectAndExclusiveOpenIsRefused) {
    auto created = manager.CreateFile("/db/T.VODTbl", false, false, false);
    auto first = manager.OpenFile("/db/T.VODTbl", false, false, false);
    EXPECT_EQ(created->File(), first->File());
    EXPECT_EQ(first->File()->OpenCount, 2);
    EXPECT_EQ(manager.FileCount(), 1);
    // The second argument asks for exclusive access, which is refused while other streams hold the
    // file. Creating over an open name fails in the same way.
    EXPECT_VOD_ERROR(manager.OpenFile("/db/T.VODTbl", true, false, false), 600,
                     "File manager error (Access denied to the file /db/T.VODTbl)");
    EXPECT_VOD_ERROR(manager.CreateFile("/db/T.VODTbl", false, false, false), 600,
                     "File manager error (Access denied to the file /db/T.VODTbl)");
    first.reset();
    EXPECT_EQ(created->File()->OpenCount, 1);
}

TEST_F(FileManagerTest, CreateOnAClosedNameEmptiesTheSameObject) {
    auto stream = manager.CreateFile("a", false, false, false);
    // The file object outlives its stream: the pointer is compared after the only stream has
    // closed, and the same object must come back, emptied.
    TVODFile* file = stream->File();
    stream->WriteData("hello", 5);
    stream.reset();
    auto again = manager.CreateFile("a", false, false, false);
    EXPECT_EQ(again->File(), file);
    EXPECT_EQ(again->GetSize(), 0);
}

TEST_F(FileManagerTest, RenameAndDeleteRefuseOpenMissingAndTakenNames) {
    auto a = manager.CreateFile("a", false, false, false);
    // Created and closed at once, so the name exists but isn't open when it is used as a rename
    // target.
    manager.CreateFile("b", false, false, false).reset();
    EXPECT_VOD_ERROR(manager.RenameFile("a", "c"), 600,
                     "File manager error (Access denied to the file a)");
    a.reset();
    // The error names the target here, since it is the taken name that blocks the rename, not the
    // source.
    EXPECT_VOD_ERROR(manager.RenameFile("a", "b"), 600,
                     "File manager error (Access denied to the file b)");
    EXPECT_VOD_ERROR(manager.RenameFile("x", "y"), 600, "File manager error (File x not found)");
    manager.RenameFile("a", "c");
    EXPECT_FALSE(manager.FileExists("a", false));
    EXPECT_TRUE(manager.FileExists("c", false));
    manager.DeleteFile("c");
    EXPECT_VOD_ERROR(manager.DeleteFile("c"), 600, "File manager error (File c not found)");
    EXPECT_VOD_ERROR(manager.OpenFile("c", false, false, false), 600,
                     "File manager error (File c not found)");
}

// DeleteHeldFile takes the stream by reference. On success it closes the stream and leaves the
// pointer null; on refusal the stream stays usable and the file remains.
TEST_F(FileManagerTest, DeleteHeldFileRemovesOnlyAFileItsStreamAloneHolds) {
    auto held = manager.CreateFile("j", true, false, false);
    auto a = manager.CreateFile("shared", false, false, false);
    auto b = manager.OpenFile("shared", false, false, false);
    EXPECT_VOD_ERROR(manager.DeleteHeldFile(a), 600,
                     "File manager error (Access denied to the file shared)");
    EXPECT_NE(a, nullptr);
    EXPECT_TRUE(manager.FileExists("shared", false));
    manager.DeleteHeldFile(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_FALSE(manager.FileExists("j", false));
    // The name is free for a new file at once.
    manager.CreateFile("j", true, false, false).reset();
    EXPECT_TRUE(manager.FileExists("j", false));
}

TEST_F(FileManagerTest, TemporaryFileGoesWithItsLastStream) {
    auto a = manager.CreateFile("tmp", false, true, false);
    // Opened without any temporary flag: being temporary belongs to the file object, so the file
    // goes when the last stream closes, whichever stream that is.
    auto b = manager.OpenFile("tmp", false, false, false);
    a.reset();
    EXPECT_TRUE(manager.FileExists("tmp", false));
    b.reset();
    EXPECT_FALSE(manager.FileExists("tmp", false));
}

// A stream's close finds its own entry whether the table is small enough
// to scan or large enough to search by name: each temporary file goes with
// its last stream, a file another stream holds stays, and every other
// entry stays open.
TEST(FileManagerCloses, EachCloseFindsItsOwnFileAmongFewOrMany) {
    for (int count : {5, 64, 65, 150}) {
        SCOPED_TRACE(count);
        // A new manager for every count keeps the file totals exact. It is declared before the
        // streams, so any still open at the end of the round close while it exists.
        TVODMemoryFileManager files{nullptr};
        std::vector<std::string> names;
        std::vector<std::unique_ptr<TVODFileStream>> streams;
        for (int i = 0; i < count; ++i) {
            names.push_back("/db/T" + std::to_string(i) + ".tmp");
            streams.push_back(files.CreateFile(names.back(), false, true, false));
        }
        // A second stream on the last file: its close leaves the file open.
        auto second = files.OpenFile(names.back(), false, false, false);
        second.reset();
        // The second stream must add no entry and its close must remove none; only the open count
        // of the shared file goes back to 1.
        ASSERT_EQ(files.FileCount(), count);
        EXPECT_EQ(streams.back()->File()->OpenCount, 1);
        // Every other file closes, from the last one back.
        for (int i = count - 1; i >= 0; i -= 2)
            streams[i].reset();
        int32_t index = 0;
        for (int i = 0; i < count; ++i) {
            // This repeats the closing loop's choice. With 5 files, 4, 2 and 0 are closed and 1
            // and 3 stay, which is the 5 / 2 = 2 expected below; with 64, the odd ones close and
            // 32 stay.
            const bool closed = (count - 1 - i) % 2 == 0;
            EXPECT_EQ(files.FindFile(names[i], index), !closed) << names[i];
            if (!closed) {
                EXPECT_EQ(streams[i]->File()->OpenCount, 1) << names[i];
            }
        }
        EXPECT_EQ(files.FileCount(), count / 2);
    }
}

// Locks are given as an offset and a length. Neighbouring ranges may both be held, but an
// overlapping one is refused even to the stream that holds the first.
TEST_F(FileManagerTest, InProcessRangeLocks) {
    auto stream = manager.CreateFile("locks", false, false, false);
    EXPECT_TRUE(stream->LockRange(true, 0, 1));
    EXPECT_TRUE(stream->LockRange(true, 1, 1));
    // Covers bytes 0 and 1, both already locked.
    EXPECT_FALSE(stream->LockRange(true, 0, 2));
    EXPECT_FALSE(stream->LockRange(true, 1, 5));
    EXPECT_FALSE(stream->LockRange(true, 5, 0));    // no length: refused
    EXPECT_TRUE(stream->LockRange(false, 1, 999));  // unlock ignores the length
    EXPECT_TRUE(stream->LockRange(true, 1, 5));
    // Unlocking goes by the exact start: byte 2 lies inside the lock on 1 to 5, but no lock begins
    // there.
    EXPECT_FALSE(stream->LockRange(false, 2, 1));
    // A second stream over the same file object sees the same list.
    auto other = manager.OpenFile("locks", false, false, false);
    // Byte 3 is inside the range locked through the first stream, while byte 6 is just past its
    // end.
    EXPECT_FALSE(other->LockRange(true, 3, 1));
    EXPECT_TRUE(other->LockRange(true, 6, 1));
}

TEST_F(FileManagerTest, StreamsKeepTheirOwnPositions) {
    auto a = manager.CreateFile("f", false, false, false);
    auto b = manager.OpenFile("f", false, false, false);
    a->WriteData("abcdef", 6);
    char c = 0;
    b->Lock();
    EXPECT_EQ(b->ReadData(&c, 1), 1);
    EXPECT_EQ(c, 'a');
    b->Unlock();
    // The write left a at 6, so this moves it to 4. Reading 'e' takes it to 5, and the later read
    // must find 'f' there although b has gone back to 0.
    a->Seek(-2, 1);  // relative to a's own position
    EXPECT_EQ(a->GetPosition(), 4);
    EXPECT_EQ(a->ReadData(&c, 1), 1);
    EXPECT_EQ(c, 'e');
    a->Lock();  // the file pointer was moved by b: a still reads at its own place
    b->Seek(0, 0);
    EXPECT_EQ(a->ReadData(&c, 1), 1);
    EXPECT_EQ(c, 'f');
    a->Unlock();
    a->SetSize(2);
    // Shrinking the file pulls the position back from 6 to the new end.
    EXPECT_EQ(a->GetPosition(), 2);
    // A target before the start gives -1 and leaves the position alone.
    EXPECT_EQ(a->Seek(-5, 0), -1);
    EXPECT_EQ(a->GetPosition(), 2);
}

TEST_F(FileManagerTest, ReadOnlyStreamRefusesWritesAndFailedTransfersKeepPosition) {
    manager.CreateFile("f", false, false, false).reset();
    auto ro = manager.OpenFile("f", false, true, false);
    // The third argument of OpenFile makes the stream read-only; a write then returns -1 instead
    // of raising an error.
    EXPECT_EQ(ro->WriteData("x", 1), -1);
    TVODBytes bytes(4);
    EXPECT_EQ(ro->ReadDataToBytes(bytes, 9, 1), -1);  // offset outside the array
    EXPECT_EQ(ro->GetPosition(), 0);
    EXPECT_EQ(ro->GetSize(), 0);
}

TEST_F(FileManagerTest, NamesDifferingInCaseAreTwoFiles) {
    CheckCaseTwins(manager, "/db/");
}

TEST_F(FileManagerTest, ListFilesMatchesMasksWithoutRegardToCase) {
    manager.CreateFile("/d/One.VODTbl", false, false, false).reset();
    manager.CreateFile("/d/two.vodtbl", false, false, false).reset();
    manager.CreateFile("/d/three.VODIdx", false, false, false).reset();
    TVODStringsList list;
    // The mask picks files by folder and extension, and the list gets bare names without either.
    // Closed files are listed too.
    manager.ListFiles("/d/*.VODTBL", false, list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0), "One");
    EXPECT_EQ(list.Items(1), "two");
}

TEST(FilePaths, RoutinesTable) {
    EXPECT_FALSE(IsRelativePath("/abs/path"));
    EXPECT_TRUE(IsRelativePath("rel/path"));
    EXPECT_TRUE(IsRelativePath(""));
    EXPECT_EQ(PathWithoutFileName("/a/b/c.txt"), "/a/b");
    // With no folder in the path the whole text comes back, not an empty string.
    EXPECT_EQ(PathWithoutFileName("c.txt"), "c.txt");
    EXPECT_EQ(FileNameOfPath("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(RemoveFileExtension("/a/T.VODTbl", ".VODTbl"), "/a/T");
    EXPECT_EQ(RemoveFileExtension("/a/T.VODTbl", ".vodtbl"), "/a/T.VODTbl");  // exact bytes
    EXPECT_EQ(RemoveFileExtension("/a/T.VODTbl", ".VODIdx"), "/a/T.VODTbl");
    // An empty extension means whichever one the name has, but a dot in a folder name, as in the
    // next case, doesn't count.
    EXPECT_EQ(RemoveFileExtension("/a/T.VODTbl", ""), "/a/T");
    EXPECT_EQ(RemoveFileExtension("/a.b/T", ""), "/a.b/T");
    EXPECT_EQ(ExtensionOfFileName("T.VODTbl"), ".VODTbl");
    EXPECT_EQ(ExtensionOfFileName("T"), "");
    EXPECT_EQ(ChangeFileExtension("/a.b/T", ".x"), "/a.b/T");  // a folder's dot is no extension
    EXPECT_EQ(ReplaceFileExtension(" T.VODTbl ", ".VODTbl", ".VODIdx"), "T.VODIdx");
    // When the old extension doesn't match exactly, or is empty, the new one is appended and
    // nothing is removed. Here the case differs, so the result carries both.
    EXPECT_EQ(ReplaceFileExtension("T.VODTbl", ".VODTBL", ".VODIdx"), "T.VODTbl.VODIdx");
    EXPECT_EQ(ReplaceFileExtension("T.VODTbl", ".VODBlb", ".Old"), "T.VODTbl.Old");
    EXPECT_EQ(ReplaceFileExtension("T.VODTbl", "", ".Old"), "T.VODTbl.Old");
    // Outer blanks are trimmed before the separator is added, and the separator is a forward
    // slash.
    EXPECT_EQ(EnsureTrailingBackslash(" /a/b "), "/a/b/");
    EXPECT_EQ(EnsureTrailingBackslash("/a/b/"), "/a/b/");
    // A blank path stays empty; adding a separator would turn it into the root folder.
    EXPECT_EQ(EnsureTrailingBackslash("  "), "");
    EXPECT_EQ(StripTrailingBackslash("/a/b/"), "/a/b");
    // Only one separator is removed, so a doubled one leaves a single slash.
    EXPECT_EQ(StripTrailingBackslash("/a/b//"), "/a/b/");
    EXPECT_EQ(StripTrailingBackslash(""), "");
}

}  // namespace
