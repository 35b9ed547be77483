// BLOB streams of the table component's memo field, and values longer than
// their field copied into a record buffer of exactly the field's size.

#include <cstring>

#include "platform/db/fields.h"

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

// Notes of company 1: line breaks, a quote and bytes above 127.
const std::string kNotes = "first line\r\nsecond 'line' \xA7\xAC\xFF end";

// Companies() must run first in a test: it sets the table pointer that Notes() and NotesModified()
// follow.
class BlobStreamTest : public DemoComponentsTest {
protected:
    // The notes are stored through SQL before the table opens, so its first record, company 1,
    // already holds kNotes and no edit of the table itself is pending.
    TVODTable& Companies() {
        TVODDatabase& db = DemoDatabase(2);
        db.Execute("UPDATE Companies SET Notes = " + Quoted(kNotes) + " WHERE ID = 1");
        table = &Keep(OpenDemoTable("Companies"));
        return *table;
    }

    TField* Notes() const { return table->FieldByName("Notes"); }
    bool NotesModified() const { return dynamic_cast<TBlobField*>(Notes())->Modified(); }

    // Rewinds first, so the stream may stand anywhere, and leaves it at its end. The extra
    // one-byte read must give 0, which shows that Size() did not understate the contents.
    static std::string ReadAll(TStream& stream) {
        std::string read(static_cast<size_t>(stream.Size()), '\0');
        stream.SetPosition(0);
        EXPECT_EQ(stream.Read(read.data(), static_cast<int64_t>(read.size())),
                  static_cast<int64_t>(read.size()));
        char extra = 0;
        EXPECT_EQ(stream.Read(&extra, 1), 0);
        return read;
    }

    TVODTable* table = nullptr;
};

TEST_F(BlobStreamTest, AReadStreamGivesTheContentsByteForByteAndChangesNothing) {
    TVODTable& t = Companies();
    {
        std::unique_ptr<TStream> stream = t.CreateBlobStream(Notes(), bmRead);
        EXPECT_EQ(ReadAll(*stream), kNotes);
        // kNotes has 33 bytes, so the end is at 33, three back is 30, and the next three bytes are
        // "end".
        EXPECT_EQ(stream->Seek(0, soFromEnd), static_cast<int64_t>(kNotes.size()));
        EXPECT_EQ(stream->Seek(-3, soFromCurrent), static_cast<int64_t>(kNotes.size()) - 3);
        char tail[3];
        EXPECT_EQ(stream->Read(tail, 3), 3);
        EXPECT_EQ(std::string(tail, 3), "end");
        // An origin outside the enumeration gives 0, neither the offset 5 nor 38, the position
        // after the read plus 5.
        EXPECT_EQ(stream->Seek(5, static_cast<TSeekOrigin>(7)), 0);

        EXPECT_EQ(ErrorOf([&] { stream->Write("x", 1); }),
                  "EDatabaseError Field 'Notes' cannot be modified");
        EXPECT_EQ(ErrorOf([&] { stream->SetSize(0); }),
                  "EDatabaseError Field 'Notes' cannot be modified");
        EXPECT_EQ(stream->Size(), static_cast<int64_t>(kNotes.size()));
    }
    // Checked once the stream is destroyed, so a change made on its release would show too. The
    // Refresh below then compares the notes again after a reread.
    EXPECT_FALSE(NotesModified());
    EXPECT_FALSE(t.Modified());
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(Notes()->AsString(), kNotes);
    t.Refresh();
    EXPECT_EQ(Notes()->AsString(), kNotes);
}

TEST_F(BlobStreamTest, WritingNeedsEditStateAndAWriteStreamStartsEmpty) {
    TVODTable& t = Companies();
    EXPECT_EQ(ErrorOf([&] { t.CreateBlobStream(Notes(), bmWrite); }),
              "EDatabaseError Table is not in edit or insert mode");
    EXPECT_EQ(ErrorOf([&] { t.CreateBlobStream(Notes(), bmReadWrite); }),
              "EDatabaseError Table is not in edit or insert mode");

    t.Edit();
    // The stream is destroyed at once with nothing written: opening it with bmWrite is enough to
    // drop the old contents and mark the field modified.
    t.CreateBlobStream(Notes(), bmWrite).reset();
    EXPECT_TRUE(NotesModified());
    EXPECT_TRUE(Notes()->IsNull());
    t.Post();
    t.Refresh();
    EXPECT_TRUE(Notes()->IsNull());
}

TEST_F(BlobStreamTest, WrittenContentsArePostedAndReadBack) {
    TVODTable& t = Companies();
    t.Next();
    t.Edit();
    {
        std::unique_ptr<TStream> stream = t.CreateBlobStream(Notes(), bmReadWrite);
        EXPECT_EQ(ReadAll(*stream), "note 2 alpha");
        // Writing "two" at offset 5 overwrites "2 a", giving "note twolpha"; cutting that to 8
        // bytes leaves "note two".
        stream->Seek(5, soFromBeginning);
        stream->WriteBuffer("two", 3);
        stream->SetSize(8);
    }
    EXPECT_TRUE(NotesModified());
    EXPECT_EQ(Notes()->AsString(), "note two");
    t.Post();
    // Moving to company 1 and back shows that the post changed only the second record.
    t.First();
    EXPECT_EQ(Notes()->AsString(), kNotes);
    t.Next();
    EXPECT_EQ(Notes()->AsString(), "note two");
    // Without an active record the stream reads nothing.
    t.SetFilter("ID = 99");
    t.SetFiltered(true);
    std::unique_ptr<TStream> empty = t.CreateBlobStream(Notes(), bmRead);
    char byte = 0;
    EXPECT_EQ(empty->Read(&byte, 1), 0);
    EXPECT_EQ(empty->Seek(0, soFromEnd), 0);
}

TEST_F(BlobStreamTest, AValueLongerThanItsFieldIsCutAndTerminated) {
    TVODTable& t = Companies();
    TField* name = t.FieldByName("Name");
    ASSERT_EQ(name->AsString(), "Company 1");
    // A field narrower than the value: the copy fills exactly the field's
    // buffer (heap-allocated to its size, so an overrun shows under the
    // address sanitizer) and ends with the terminator.
    name->SetSize(4);
    // Four characters plus the terminator make 5 bytes.
    const size_t size = static_cast<size_t>(name->DataSize());
    ASSERT_EQ(size, 5u);
    auto buffer = std::make_unique<char[]>(size);
    // The filler holds no zero byte, so a terminator found afterwards was written by GetFieldData.
    std::memset(buffer.get(), 'x', size);
    EXPECT_TRUE(t.GetFieldData(name, buffer.get()));
    EXPECT_EQ(std::string(buffer.get()), "Comp");
}

}  // namespace
}  // namespace comptest
