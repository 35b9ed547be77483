// Row values over a row image: slot layout, truncation, computed columns,
// change tracking, BLOB contents and the row list operations.

#include "engine/storage/vodrow.h"

#include <gtest/gtest.h>

#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodrowfile.h"
#include "storage_test_util.h"
#include "table_fakes.h"

namespace {

// __RowID Integer, VARCHAR(10), CHAR(4), BLOB, computed Integer (the length
// of the VARCHAR), at offsets 17, 22, 35, 40; rows of 49 -> 56 bytes.
class RowValuesTest : public ::testing::Test {
protected:
    RowValuesTest() {
        FakeColumn& computed = table.columns.At(4);
        // The expression reads column 1 through the row it is handed, so each row computes from
        // its own data.
        computed.expression->evaluate = [](TVODRowValues& row, TVODContainedValue& result) {
            result.SetAsInteger(static_cast<int32_t>(row.GetValue(1)->GetAsString().size()));
        };
        // This link makes a write to the VARCHAR drop the value computed from it; the computed
        // value is otherwise kept after its first evaluation.
        table.columns.At(1).dependents = {4};
        // The image needs its full row size before SetStream, since the values read and write
        // their slots directly in its memory.
        image.SetSize(table.columns.GetRowSize());
        values = std::make_unique<TVODRowsetRowValues>(table.columns, &owner);
        values->SetStream(&image);
    }
    TVODRowValue& V(int i) { return *values->RowValue(i); }
    // Copies count bytes from offset from, so Bytes(17, 5) covers 17 to 21, the whole slot of the
    // row ID.
    std::vector<uint8_t> Bytes(int from, int count) {
        return std::vector<uint8_t>(image.Memory() + from, image.Memory() + from + count);
    }

    TVODMemoryFileManager files{nullptr};
    FakeTable table{{{kDataTypeChar, 10, 0},
                     {kDataTypeChar, 4, 0, kSubTypeFixed},
                     {kDataTypeBlob, 0, 0},
                     {kDataTypeInteger, 0, kFakeComputed}}};
    FakeTableManager owner{table, files};
    TVODMemoryStream image;
    std::unique_ptr<TVODRowsetRowValues> values;
};

TEST_F(RowValuesTest, SlotsLieAtTheColumnOffsets) {
    ASSERT_EQ(table.columns.GetRowSize(), 56);
    EXPECT_EQ(table.columns.At(2).rowOffset, 35);
    EXPECT_EQ(table.columns.At(3).rowOffset, 40);
    V(1).SetAsString("abc");
    // A VARCHAR slot is a set flag, a two-byte length with the low byte first, and the characters.
    // With room for 10 characters it takes 13 bytes, from 22 to 34.
    EXPECT_EQ(Bytes(22, 6), (std::vector<uint8_t>{1, 3, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(V(1).GetLength(), 3);
    V(0).SetAsInteger(0x01020304);
    EXPECT_EQ(Bytes(17, 5), (std::vector<uint8_t>{1, 4, 3, 2, 1}));
    V(2).SetAsString("xy");
    // A CHAR slot has no length: the value is padded with blanks to the declared four characters.
    EXPECT_EQ(Bytes(35, 5), (std::vector<uint8_t>{1, 'x', 'y', ' ', ' '}));
    // The computed column has no slot: nothing is written behind the BLOB.
    EXPECT_EQ(V(4).GetAsInteger(), 3);
    // The slots end at 49; the seven bytes up to 56 only round the row size up to a multiple of
    // eight.
    EXPECT_EQ(Bytes(49, 7), std::vector<uint8_t>(7, 0));

    V(1).SetNull(true);
    EXPECT_EQ(image.Memory()[22], 0);
    // Setting NULL clears the flag byte only. The old length and characters stay in the image, so
    // the flag must be tested before the rest of a slot is used.
    EXPECT_EQ(Bytes(23, 5), (std::vector<uint8_t>{3, 0, 'a', 'b', 'c'}));
    EXPECT_TRUE(V(1).IsNull());
}

TEST_F(RowValuesTest, TruncationRaisesOrCuts) {
    EXPECT_VOD_ERROR(V(1).SetAsString("abcdefghijkl"), 1011,
                     "An error occurred with the column C1 (The value abcdefghijkl would result "
                     "in truncation)");
    // Twelve characters are given, but without the two blanks at the end ten remain, which just
    // fit.
    V(1).SetAsString("abcdefghij  ");  // trailing blanks do not count
    EXPECT_EQ(V(1).GetAsString(), "abcdefghij");
    // With the errors switched off, the excess is cut to the declared length: ten characters for
    // the VARCHAR, four for the CHAR.
    values->TruncationErrors = false;
    V(1).SetAsString("abcdefghijkl");
    EXPECT_EQ(V(1).GetAsString(), "abcdefghij");
    V(2).SetAsString("abcdef");
    EXPECT_EQ(V(2).GetAsString(), "abcd");
}

TEST_F(RowValuesTest, StoredLengthAboveTheDeclaredOneIsClamped) {
    V(1).SetAsString("abc");
    // Offsets 23 and 24 hold the VARCHAR's length, which now reads 65535. Taken as it stands, it
    // would carry the read through the following slots and past the end of the image; the declared
    // 10 bounds it.
    image.Memory()[23] = 0xFF;
    image.Memory()[24] = 0xFF;
    EXPECT_EQ(V(1).GetLength(), 10);
    EXPECT_EQ(V(1).GetAsString().size(), 10u);
}

TEST_F(RowValuesTest, ComputedValueEvaluatesOncePerChange) {
    V(1).SetAsString("abcd");
    EXPECT_EQ(V(4).GetAsInteger(), 4);
    EXPECT_EQ(V(4).GetAsInteger(), 4);
    // Two reads cost one evaluation, since the second takes the kept result. The write below drops
    // that result, but the expression runs again only at the next read.
    EXPECT_EQ(owner.evaluations, 1);
    V(1).SetAsString("ab");
    EXPECT_EQ(V(4).GetAsInteger(), 2);
    EXPECT_EQ(owner.evaluations, 2);
    // Writing a computed column does nothing and raises nothing.
    EXPECT_NO_THROW(V(4).SetAsInteger(99));
    EXPECT_EQ(V(4).GetAsInteger(), 2);
}

TEST_F(RowValuesTest, SetAllNullClearsEveryValueAndFlag) {
    V(0).SetAsInteger(5);
    V(1).SetAsString("q");
    EXPECT_TRUE(values->Modified);
    values->SetAllNull();
    // The loop covers the four stored columns; the computed one has no slot to clear.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(V(i).IsNull()) << i;
        EXPECT_FALSE(V(i).IsModified()) << i;
    }
    EXPECT_FALSE(values->Modified);
}

TEST_F(RowValuesTest, AssignCopiesStoredColumnsOnly) {
    V(0).SetAsInteger(7);
    V(1).SetAsString("hello");
    // Reading here evaluates the source's value once, so the count of 2 at the end shows that the
    // other row ran the expression itself and did not take over the result.
    EXPECT_EQ(V(4).GetAsInteger(), 5);
    TVODMemoryStream otherImage;
    otherImage.SetSize(56);
    TVODRowsetRowValues other(table.columns, &owner);
    other.SetStream(&otherImage);
    other.Assign(*values);
    EXPECT_EQ(other.GetValue(0)->GetAsInteger(), 7);
    EXPECT_EQ(other.GetValue(1)->GetAsString(), "hello");
    // The comparison starts at 17, behind the row header, and runs to the end of the image: 56 -
    // 17 = 39 bytes.
    EXPECT_EQ(std::vector<uint8_t>(otherImage.Memory() + 17, otherImage.Memory() + 56),
              Bytes(17, 39));
    // Its computed value is evaluated against its own row.
    EXPECT_EQ(other.GetValue(4)->GetAsInteger(), 5);
    EXPECT_EQ(owner.evaluations, 2);
}

// A list of other values is copied value by value into the row's own
// values, which keep their places: the row never takes the list's values.
TEST_F(RowValuesTest, AssignFromOtherValuesCopiesIntoTheRow) {
    // The address is kept to show that Assign leaves the row's own value object in place.
    TVODValue* firstValue = values->GetValue(0);
    TVODValues source;
    for (auto [type, text] : {std::pair{kDataTypeInteger, "12"}, std::pair{kDataTypeChar, "hi"}}) {
        auto value = std::make_unique<TVODContainedValue>();
        value->SetDataType(type);
        // The text is converted to the type set just before, so "12" is held as the integer 12.
        value->SetAsString(text);
        source.AddOwned(std::move(value));
    }
    values->Assign(source);
    // Changing the source afterwards must not reach the row, which holds a copy.
    source.GetValue(0)->SetAsInteger(99);
    EXPECT_EQ(values->GetValue(0), firstValue);
    EXPECT_EQ(V(0).GetAsInteger(), 12);
    EXPECT_EQ(V(1).GetAsString(), "hi");
    EXPECT_EQ(Bytes(17, 5), (std::vector<uint8_t>{1, 12, 0, 0, 0}));
    // The list has two values for five columns; the column behind them reads NULL and the row
    // keeps its count.
    EXPECT_TRUE(V(2).IsNull());
    EXPECT_EQ(values->Count(), 5);
}

TEST_F(RowValuesTest, StreamWithModifiedFlagsSkipsComputedAndGenerated) {
    table.columns.At(2).flags = kFakeGenerated;
    V(0).SetAsInteger(1);
    V(1).SetAsString("k");
    V(2).SetAsString("gen");
    // The flag is set by hand so that the saved row holds one for the computed column, which
    // loading then has to ignore.
    values->RowValue(4)->SetModified(true);
    TVODMemoryStream saved;
    values->SaveToStream(saved, true);
    // The saved form leaves out the 17-byte row header and adds one flag byte for each of the five
    // columns: 39 + 5 = 44.
    EXPECT_EQ(saved.GetSize(), 56 - 17 + 5);
    TVODMemoryStream otherImage;
    otherImage.SetSize(56);
    TVODRowsetRowValues other(table.columns, &owner);
    other.SetStream(&otherImage);
    // Saving left the position at the end of the stream, so it has to go back to the start before
    // loading.
    saved.SetPosition(0);
    other.LoadFromStream(saved, true);
    EXPECT_EQ(other.GetValue(2)->GetAsString(), "gen ");
    std::vector<bool> modified;
    for (int i = 0; i < 5; ++i)
        modified.push_back(other.RowValue(i)->IsModified());
    // The generated column ignores its flag; the computed one ignores its
    // own too but follows C1, on which it depends.
    EXPECT_EQ(modified, (std::vector<bool>{true, true, false, false, true}));
    // Loading marks the computed value as changed but does not run its expression.
    EXPECT_FALSE(static_cast<TVODComputedRowValue*>(other.RowValue(4))->IsEvaluated());
}

TEST_F(RowValuesTest, CompareIgnoresInternalColumns) {
    TVODMemoryStream otherImage;
    otherImage.SetSize(56);
    TVODRowsetRowValues other(table.columns, &owner);
    other.SetStream(&otherImage);
    V(0).SetAsInteger(1);
    // The row IDs differ, 1 against 2, and yet the rows compare as equal, because the internal
    // column takes no part.
    other.GetValue(0)->SetAsInteger(2);
    V(1).SetAsString("abc");
    other.GetValue(1)->SetAsString("abc");
    V(2).SetAsString("x");
    other.GetValue(2)->SetAsString("x");
    EXPECT_EQ(values->Compare(other, 0, false), 0);
    other.GetValue(1)->SetAsString("abd");
    EXPECT_EQ(values->Compare(other, 0, false), -1);
}

// Maps a position in the key to a column of the row, with every key column ascending and under
// collation 0.
class FakeIndexColumns : public TVODIndexColumnDefs {
public:
    std::vector<int32_t> columns;
    int32_t Count() const override { return static_cast<int32_t>(columns.size()); }
    int32_t ColumnIndex(int32_t i) const override { return columns[i]; }
    uint32_t GetCollation(int32_t i) const override { return 0; }
    bool IsDescending(int32_t i) const override { return false; }
};

TEST_F(RowValuesTest, CompareIndexColumnsInKeyOrderWithPartialLast) {
    V(1).SetAsString("abcdef");
    V(2).SetAsString("zz");
    FakeIndexColumns index;
    // The key runs over column 2 first and column 1 second, against the order in the row, so the
    // key's values must be given in that order too.
    index.columns = {2, 1};
    TVODValues key;
    auto first = std::make_unique<TVODContainedValue>();
    first->SetDataType(kDataTypeChar);
    first->SetAsString("zz");
    auto second = std::make_unique<TVODContainedValue>();
    second->SetDataType(kDataTypeChar);
    second->SetAsString("abc");
    key.AddOwned(std::move(first));
    key.AddOwned(std::move(second));
    // The partial length of 3 applies to the last key column: "abcdef" is compared by its first
    // three characters and equals "abc". With 0 the whole text counts and is the greater one. The
    // blanks that pad "zz" in the CHAR slot make no difference.
    EXPECT_EQ(values->CompareIndexColumns(key, 3, false, index), 0);
    EXPECT_EQ(values->CompareIndexColumns(key, 0, false, index), 1);
}

// Asks for the contents through GetBlobStream, which loads or builds them if need be. The column
// must be a string or a BLOB, because an Integer answers null.
std::string BlobText(TVODRowValues& row, int i) {
    TVODMemoryStream* s = row.RowValue(i)->GetBlobStream();
    return std::string(reinterpret_cast<const char*>(s->Memory()),
                       static_cast<size_t>(s->GetSize()));
}

TEST_F(RowValuesTest, BlobContentsLoadWriteAndSave) {
    TVODRowValue& blob = V(3);
    // Block 0: empty contents, and loading marks nothing.
    EXPECT_EQ(blob.GetBlobStream()->GetSize(), 0);
    EXPECT_FALSE(blob.IsModified());
    // Writing to the stream is enough to mark the value as changed and no longer NULL; no setter
    // is called.
    blob.GetBlobStream()->WriteData("hello", 5);
    EXPECT_TRUE(blob.IsModified());
    EXPECT_FALSE(blob.IsNull());
    values->SaveBlobs(3);
    EXPECT_EQ(owner.blobWrites, 1);
    EXPECT_EQ(blob.GetBlobBlock(), 1);
    EXPECT_EQ(blob.GetBlobSize(), 5);

    // Read back on a fresh binding: loaded from the BLOB file, unchanged.
    values->ClearModified();
    TVODRowsetRowValues again(table.columns, &owner);
    // The second binding shares the image, so it finds block 1 in the slot but holds no contents
    // until they are asked for.
    again.SetStream(&image);
    EXPECT_EQ(BlobText(again, 3), "hello");
    EXPECT_EQ(owner.blobReads, 1);
    EXPECT_FALSE(again.RowValue(3)->IsModified());
    again.SaveBlobs(3);
    EXPECT_EQ(owner.blobWrites, 1);  // nothing changed, nothing written
    // Releasing drops the loaded contents and keeps the reference in the slot, so the next request
    // reads the BLOB file a second time.
    again.ReleaseBlobs();
    EXPECT_EQ(BlobText(again, 3), "hello");
    EXPECT_EQ(owner.blobReads, 2);

    TVODMemoryStream otherImage;
    otherImage.SetSize(56);
    TVODRowsetRowValues other(table.columns, &owner);
    other.SetStream(&otherImage);
    // Only the reference is copied: both rows now name block 1. Clearing it in the other row sets
    // its block back to 0.
    other.CopyBlobReferences(*values);
    EXPECT_EQ(other.RowValue(3)->GetBlobBlock(), 1);
    other.ClearBlobReferences();
    EXPECT_EQ(other.RowValue(3)->GetBlobBlock(), 0);
}

// A string value keeps no copy of its characters until one is asked for:
// releasing, loading from a stream and rewriting the value work either way.
TEST_F(RowValuesTest, StringCopyIsMadeWhenFirstAsked) {
    V(1).SetAsString("abc");
    // No copy exists yet, so there is nothing to release; the request after it builds one from the
    // slot.
    values->ReleaseBlobs();
    EXPECT_EQ(BlobText(*values, 1), "abc");
    V(1).SetAsString("de");
    EXPECT_EQ(BlobText(*values, 1), "de");  // the old copy went with the change
    EXPECT_EQ(V(0).GetBlobStream(), nullptr);

    TVODRowsetRowValues again(table.columns, &owner);
    again.SetStream(&image);
    auto* text = dynamic_cast<TVODStaticRowValue*>(again.RowValue(2));
    ASSERT_NE(text, nullptr);
    TVODMemoryStream source;
    source.WriteData("wxyz", 4);
    source.SetPosition(0);
    // Takes four bytes from the stream's current position, hence the rewind above. The value
    // counts as loaded but not as changed.
    text->LoadBlobFromStream(source, 4);
    EXPECT_TRUE(text->IsLoaded());
    EXPECT_EQ(BlobText(again, 2), "wxyz");
    EXPECT_FALSE(text->IsModified());
}

}  // namespace
