/*
 * Checks that memory, string and file streams follow one contract for reading, writing, seeking
 * and resizing. The typed tests run the same steps on both in-memory kinds; the rest cover copying
 * between streams, string access, and file modes and errors. Read may return fewer bytes than
 * asked, while ReadBuffer throws unless it gets them all. The steps of a test build on the
 * position left by the one before, so their order matters.
 */
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/rtl/exceptions.h"

namespace {

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + name;
}

// The same contract over each in-memory stream kind.
template <class T>
class MemoryStreams : public ::testing::Test {};
using MemoryKinds = ::testing::Types<TMemoryStream, TStringStream>;
TYPED_TEST_SUITE(MemoryStreams, MemoryKinds);

TYPED_TEST(MemoryStreams, ReadWriteSeekAndSize) {
    TypeParam s;
    s.WriteBuffer("hello", 5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 5);
    // Offsets from the end are negative to move back: 5 - 2 is 3, and one back from there is 2,
    // where the next write lands.
    EXPECT_EQ(s.Seek(-2, soFromEnd), 3);
    EXPECT_EQ(s.Seek(-1, soFromCurrent), 2);
    s.WriteBuffer("LL", 2);  // overwrites inside
    s.SetPosition(0);
    char buffer[8] = {};
    // The buffer is zeroed and longer than the data, which leaves a terminator for the string
    // comparison.
    EXPECT_EQ(s.Read(buffer, 8), 5);  // a short read at the end
    EXPECT_STREQ(buffer, "heLLo");
    EXPECT_EQ(s.Read(buffer, 1), 0);
    EXPECT_THROW(s.ReadBuffer(buffer, 1), EReadError);
    // A refused seek must not move the stream; the position is checked right after.
    EXPECT_THROW(s.Seek(-1, soFromBeginning), EStreamError);
    EXPECT_EQ(s.Position(), 5);
    // Writing past the end fills the gap with zeros.
    s.Seek(2, soFromEnd);
    s.WriteBuffer("!", 1);
    EXPECT_EQ(s.Size(), 8);
    s.SetPosition(5);
    s.ReadBuffer(buffer, 3);
    EXPECT_EQ(std::memcmp(buffer, "\0\0!", 3), 0);
    // Truncation also pulls the position back, here from 8 to the new end at 2.
    s.SetSize(2);
    EXPECT_EQ(s.Size(), 2);
    EXPECT_EQ(s.Position(), 2);
}

TEST(MemoryStream, CopyFromAndLoadSave) {
    TStringStream source("0123456789");
    source.SetPosition(4);
    TMemoryStream m;
    EXPECT_EQ(m.CopyFrom(source, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 3), "456");
    EXPECT_THROW(m.CopyFrom(source, 4), EReadError);  // only 3 left
    EXPECT_EQ(m.CopyFrom(source, 0), 10);             // 0 copies all from the start

    TMemoryStream loaded;
    // The source has just been read to its end, so getting all ten bytes shows that loading starts
    // from its beginning.
    loaded.LoadFromStream(source);
    EXPECT_EQ(loaded.Size(), 10);
    EXPECT_EQ(loaded.Position(), 0);
    TStringStream out;
    loaded.SaveToStream(out);
    EXPECT_EQ(out.DataString(), "0123456789");

    const std::string path = TempPath("memorystream_test.bin");
    loaded.SaveToFile(path);
    TMemoryStream back;
    back.LoadFromFile(path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Memory()), 10), "0123456789");
    back.Clear();
    EXPECT_EQ(back.Size(), 0);
    EXPECT_EQ(back.Position(), 0);
    std::remove(path.c_str());
}

TEST(StringStream, DataStringAndReadString) {
    TStringStream s("abc");
    EXPECT_EQ(s.ReadString(2), "ab");
    EXPECT_EQ(s.ReadString(5), "c");
    s.WriteString("\xA7\xAC");
    EXPECT_EQ(s.DataString(), "abc\xA7\xAC");
    s.SetPosition(1);
    s.WriteString("X");  // overwrites, keeps the rest
    EXPECT_EQ(s.DataString(), "aXc\xA7\xAC");
}

TEST(FileStream, CreateWriteReopenAndModes) {
    // The name is given in a single-byte character set; \xE9 becomes the two bytes \xC3\xA9 on
    // disk, as the stat call at the end confirms.
    const std::string path = TempPath("filestream_test \xE9.bin");
    {
        // Each stream lives in its own block so that it is closed before the next one opens the
        // file.
        TFileStream f(path, fmCreate | fmShareExclusive);
        f.WriteBuffer("abcdef", 6);
        EXPECT_EQ(f.Size(), 6);
        f.SetSize(4);
        EXPECT_EQ(f.Position(), 4);
    }
    {
        TFileStream f(path, fmOpenRead | fmShareDenyNone);
        char buffer[8] = {};
        EXPECT_EQ(f.Read(buffer, 8), 4);
        EXPECT_STREQ(buffer, "abcd");
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);  // opened for reading
        // The descriptor must not leak into a program started by exec.
        EXPECT_EQ(fcntl(f.Handle(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    {
        TFileStream f(path, fmOpenReadWrite);
        f.Seek(0, soFromEnd);
        f.WriteBuffer("Z", 1);
    }
    {
        // Opening for writing keeps the content: the four bytes and the appended Z are still
        // there. Reading answers 0 here instead of throwing.
        TFileStream f(path, fmOpenWrite);
        char c;
        EXPECT_EQ(f.Read(&c, 1), 0);  // opened for writing only
        EXPECT_EQ(f.Size(), 5);
    }
    // The name reaches the system as UTF-8.
    struct stat info {};
    EXPECT_EQ(::stat((::testing::TempDir() + "filestream_test \xC3\xA9.bin").c_str(), &info), 0);
    std::remove((::testing::TempDir() + "filestream_test \xC3\xA9.bin").c_str());
}

TEST(FileStream, FailuresNameTheFile) {
    const std::string missing = TempPath("no_such_dir/file.txt");
    try {
        TFileStream f(missing, fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        // Only the start of the message is compared, since what follows it is not fixed by the
        // test.
        EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + missing + "\". "),
                  std::string::npos);
    }
    try {
        TFileStream f(missing, fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + missing + "\""),
                  std::string::npos);
    }
    // A folder is not a file, even for reading.
    EXPECT_THROW(TFileStream(::testing::TempDir(), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(missing, 3), EFOpenError);
}

}  // namespace
