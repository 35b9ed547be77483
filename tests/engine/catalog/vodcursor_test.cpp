/*
 * Checks a cursor over an in-memory list of rows: its columns, index choice, bookmarks and keys,
 * filtering, locks and the streaming of rows. The fixture defines a table, and Open copies its
 * columns and indexes into a new cursor, so a test changes the table first and opens afterwards. A
 * row created by a cursor holds five values: number 0 is the internal row ID and 1 to 4 are ID,
 * Name, Memo and Notes, whereas the cursor columns leave out the internal one and count from 0.
 * Choosing an active index decides which of those values form the bookmark and the key.
 */
#include "engine/catalog/vodcursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/voderror.h"
#include "memory_cursor.h"
#include "table_fixture.h"

namespace {

// Defines the table for the tests and opens cursors on it. The table starts with no indexes, so
// each test adds the ones it needs, and the order of adding them gives the index numbers used in
// the checks.
class CursorTest : public TableFixture {
protected:
    CursorTest() {
        table = NewTable("Companies");
        AddColumn(*table, {"ID", kDataTypeInteger});
        AddColumn(*table, {"Name", kDataTypeChar, 20});
        AddColumn(*table, {"Memo", kDataTypeBlob});
        AddColumn(*table, {"Notes", kDataTypeBlob});
        // Has to follow the last AddColumn; a test that adds a further column calls it again.
        table->Columns().UpdateLayout();
    }

    // A cursor with the table's columns and the indexes given.
    std::unique_ptr<MemoryCursor> Open(bool readOnly = false) {
        auto cursor = std::make_unique<MemoryCursor>(config.get(), &catalog, "C", readOnly, false);
        cursor->Columns().Assign(table->Columns(), false);
        cursor->Columns().UpdateLayout();
        // The cursor receives the indexes the table has at this moment, so an index added to the
        // table later calls for a new cursor.
        cursor->Indexes().Assign(table->Indexes(), false);
        // Comes after the columns are assigned, because the cursor columns are built from the
        // cursor's own columns.
        cursor->BuildCursorColumns();
        return cursor;
    }

    // Runs the action and compares both the code and the full message. FAIL returns from this
    // helper only, so the calling test carries on after a failure.
    static void ExpectError(int32_t code, const std::string& message,
                            const std::function<void()>& action) {
        try {
            action();
            FAIL() << "no error " << code;
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), code);
            EXPECT_EQ(e.ErrorMsg(), message);
        }
    }

    // Set from NewTable and not deleted by this class.
    TVODBaseTable* table;
};

TEST_F(CursorTest, ReadOnlyAndFilterErrors) {
    auto cursor = Open(true);
    ExpectError(1000,
                "An error occurred with the cursor C (An attempt was made to update a "
                "read-only cursor)",
                [&] { cursor->CheckReadOnly(); });
    ExpectError(1001, "A filter error occurred (x)", [&] { cursor->RaiseFilterError("x"); });
    cursor->ReadOnly = false;
    EXPECT_NO_THROW(cursor->CheckReadOnly());
}

TEST_F(CursorTest, CursorColumnsLeaveOutInternalOnes) {
    auto cursor = Open();
    // Four of the five columns: the internal row ID column is left out.
    ASSERT_EQ(cursor->CursorColumns().Count(), 4);
    EXPECT_EQ(cursor->CursorColumns().GetItem(0)->Name(), "ID");
    // The cursor column resolves to the cursor's copy, not the table's.
    TVODColumn* column = cursor->CursorColumns().GetItem(1)->GetColumn();
    EXPECT_EQ(column, cursor->Columns().FindByName("Name", true));
}

TEST_F(CursorTest, CursorColumnsCopyTheTableColumnsAndTakeIDs) {
    auto& name = static_cast<TVODColumn&>(*table->Columns().FindByName("Name", true));
    name.SetDescription("The company's name");
    name.SetReadOnly(true);
    // Built by hand instead of with Open, so that the modified flag can be cleared right before
    // BuildCursorColumns; the final check then sees the effect of that call alone.
    auto cursor = std::make_unique<MemoryCursor>(config.get(), &catalog, "C", false, false);
    cursor->Columns().Assign(table->Columns(), false);
    cursor->Columns().UpdateLayout();
    catalog.SetModified(false);
    cursor->BuildCursorColumns();
    const TVODCursorColumns& items = cursor->CursorColumns();
    ASSERT_EQ(items.Count(), 4);
    EXPECT_EQ(items.GetItem(1)->Name(), "Name");
    EXPECT_EQ(items.GetItem(1)->Description(), "The company's name");
    EXPECT_TRUE(items.GetItem(1)->IsReadOnly());
    EXPECT_EQ(items.GetItem(0)->Description(), "");
    EXPECT_FALSE(items.GetItem(0)->IsReadOnly());
    // ColumnID refers to the table column the copy was made from, while the copy's own ID is a new
    // one.
    EXPECT_EQ(items.GetItem(1)->ColumnID(), name.ID());
    // Each copy takes an ID of the catalog's and its place; the IDs taken
    // mark the catalog modified.
    EXPECT_EQ(items.GetItem(3)->Position(), 3);
    EXPECT_NE(items.GetItem(0)->ID(), 0);
    EXPECT_NE(items.GetItem(0)->ID(), items.GetItem(1)->ID());
    EXPECT_TRUE(catalog.IsModified());
}

TEST_F(CursorTest, SetActiveIndexByName) {
    AddIndex(*table, "ByName", kIndexTypeIndex, {"Name"});
    {
        auto cursor = Open();
        cursor->SetActiveIndexByName("");
        EXPECT_EQ(cursor->GetActiveIndex(), 0) << "without a primary key: the first plain index";
        EXPECT_EQ(cursor->ActiveIndexName, "ByName");
        // A plain index may hold equal keys, so the bookmark needs the row ID to tell such rows
        // apart. With the primary key, further down, the key alone is enough.
        EXPECT_TRUE(cursor->BookmarkHasRowID);
        ASSERT_EQ(cursor->BookmarkColumns().Count(), 1);
        // Name is column 2 of the cursor's full list, after the internal row ID column and ID.
        EXPECT_EQ(cursor->BookmarkColumns().ColumnIndex(0), 2);
    }
    AddKey(*table, "PK", vodconstraint::PrimaryKey, {"ID"});
    // The cursor opened before has no copy of the new key, hence a second one.
    auto cursor = Open();
    // An empty name now selects the primary key, although ByName was added first.
    cursor->SetActiveIndexByName("");
    EXPECT_EQ(cursor->ActiveIndexName, "PK");
    EXPECT_FALSE(cursor->BookmarkHasRowID);
    // Index names are matched without letter case.
    cursor->SetActiveIndexByName("byname");
    EXPECT_EQ(cursor->GetActiveIndex(), 0);
    try {
        cursor->SetActiveIndexByName("Nope");
        FAIL();
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 401);
    }
    // A failed lookup leaves the index chosen before active.
    EXPECT_EQ(cursor->GetActiveIndex(), 0);
}

TEST_F(CursorTest, SetActiveIndexIgnoresMinusOneAndTheCurrentIndex) {
    AddIndex(*table, "ByName", kIndexTypeIndex, {"Name"});
    AddIndex(*table, "ByID", kIndexTypeIndex, {"ID", "Name"});
    auto cursor = Open();
    cursor->SetActiveIndex(1);
    auto row = cursor->CreateRow();
    // Has to be set before the switch to index 0 below, because only the row the cursor knows as
    // current is rebound at once.
    cursor->CurrentRow = row.get();
    // A name no index has: if a call below did more than return early, it would overwrite the
    // marker with a real index name.
    cursor->ActiveIndexName = "marker";
    // With two indexes the valid numbers are 0 and 1, so 2 lies just past the end and is ignored
    // as well, without an error.
    for (int32_t number : {-1, 1, 2}) {
        cursor->SetActiveIndex(number);
        EXPECT_EQ(cursor->GetActiveIndex(), 1) << number;
        EXPECT_EQ(cursor->ActiveIndexName, "marker") << number;
    }
    cursor->SetActiveIndex(0);
    EXPECT_EQ(cursor->ActiveIndexName, "ByName");
    // ByName has one key column, so one value is bound, where ByID would have two.
    EXPECT_EQ(row->BookmarkValues().Count(), 1) << "the current row's bookmark is rebound";
}

// A row other than the current one is bound when it is read: its bookmark
// values are the row's own values of the active index's columns, rebuilt
// after each switch of the index and kept while it stays.
TEST_F(CursorTest, ARowsBookmarkValuesFollowTheActiveIndex) {
    AddIndex(*table, "ByName", kIndexTypeIndex, {"Name"});
    AddIndex(*table, "ByIDName", kIndexTypeIndex, {"ID", "Name"});
    auto cursor = Open();
    auto row = cursor->CreateRow();
    // Collects the addresses of the bound values, so the checks prove that the bookmark refers to
    // the row's own values and not to equal copies.
    auto bound = [&] {
        std::vector<const TVODValue*> values;
        for (int32_t i = 0; i < row->BookmarkValues().Count(); ++i)
            values.push_back(row->BookmarkValues().GetValue(i));
        return values;
    };
    const TVODValue* id = row->RowValues->GetValue(1);
    const TVODValue* name = row->RowValues->GetValue(2);
    row->BindBookmarkValues();
    EXPECT_TRUE(bound().empty()) << "no active index";
    cursor->SetActiveIndex(0);
    // The second pass shows that binding again under the same index does not add the value twice.
    for (int32_t read = 0; read < 2; ++read) {
        row->BindBookmarkValues();
        EXPECT_EQ(bound(), (std::vector<const TVODValue*>{name})) << read;
    }
    cursor->SetActiveIndex(1);
    row->BindBookmarkValues();
    EXPECT_EQ(bound(), (std::vector<const TVODValue*>{id, name}));
    cursor->SetActiveIndex(0);
    row->BindBookmarkValues();
    EXPECT_EQ(bound(), (std::vector<const TVODValue*>{name}));
}

TEST_F(CursorTest, GetRowKeyValues) {
    AddIndex(*table, "ByIDName", kIndexTypeIndex, {"ID", "Name"});
    auto cursor = Open();
    auto row = cursor->CreateRow();
    EXPECT_EQ(cursor->GetRowKeyValues(*row, 10), 0) << "no active index";
    cursor->SetActiveIndex(0);
    // Value 0 holds the row ID, which is why 77 comes back from GetRowID below, while 5 is the ID
    // column's value.
    row->RowValues->GetValue(0)->SetAsInteger(77);
    row->RowValues->GetValue(1)->SetAsInteger(5);
    // A count beyond the two key columns is cut to 2, and -1 stands for all of them. The list is
    // rebuilt by each call: after the count of 1 it holds one value, not five.
    for (auto [count, added] :
         std::vector<std::pair<int32_t, int32_t>>{{10, 2}, {-1, 2}, {1, 1}, {0, 0}}) {
        EXPECT_EQ(cursor->GetRowKeyValues(*row, count), added) << count;
        EXPECT_EQ(row->KeyValues().Count(), added) << count;
    }
    // The loop ended with a count of 0, which left the list empty, so the key is built once more.
    cursor->GetRowKeyValues(*row, -1);
    EXPECT_EQ(row->KeyValues().GetValue(0)->GetAsInteger(), 5);
    EXPECT_EQ(row->KeyValues().GetRowID(), 77) << "a plain index keys with the row ID";
}

TEST_F(CursorTest, SkipFilteredRows) {
    auto cursor = Open();
    cursor->Rows = {1, 2, 3, 4};
    cursor->Position = 1;
    EXPECT_TRUE(cursor->SkipFilteredRows(0)) << "no filter";
    EXPECT_EQ(cursor->Position, 1);
    // Without a filter no row is read at all.
    EXPECT_EQ(cursor->Reads, 0);

    auto row = cursor->CreateRow();
    // The filter looks at this row, so the cursor must have it as its current row before it tests
    // a position.
    cursor->CurrentRow = row.get();
    auto onlyAbove = [&](int32_t limit) {
        // The limit is captured by value because it is a parameter of onlyAbove and is gone by the
        // time the cursor calls the filter.
        cursor->OnRowFilter = [&row, limit](bool& accept) {
            accept = row->RowValues->GetValue(1)->GetAsInteger() > limit;
        };
    };
    onlyAbove(2);
    cursor->Position = 0;
    // False tells the caller that the position had to change. Rows 1 and 2 are rejected and row 3,
    // at position 2, is the first above the limit.
    EXPECT_FALSE(cursor->SkipFilteredRows(0));
    EXPECT_EQ(cursor->Position, 2) << "forward to the first accepted row";
    EXPECT_TRUE(cursor->SkipFilteredRows(0)) << "standing on an accepted row";

    cursor->Position = 1;
    // The argument 2 searches backward. From position 1 it meets rows 2 and 1, both rejected,
    // reaches the beginning, and then turns forward to row 3 at position 2.
    EXPECT_FALSE(cursor->SkipFilteredRows(2));
    EXPECT_EQ(cursor->Position, 2) << "backward hits BOF, then forward";

    onlyAbove(100);
    cursor->Position = 1;
    EXPECT_FALSE(cursor->SkipFilteredRows(0));
    // When no row passes, both ends are flagged whichever way the search started, which is how the
    // cursor shows that there is no row to stand on.
    EXPECT_TRUE(cursor->Bof);
    EXPECT_TRUE(cursor->Eof);
    cursor->Position = 2;
    EXPECT_FALSE(cursor->SkipFilteredRows(2));
    EXPECT_TRUE(cursor->Bof);
    EXPECT_TRUE(cursor->Eof);
}

TEST_F(CursorTest, ParseColumnList) {
    auto cursor = Open();
    // Blanks around a name are dropped, letter case is ignored, and the order of the text is kept.
    auto list = cursor->ParseColumnList("ID; Name ;memo");
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->GetItem(2)->Name(), "Memo");
    EXPECT_EQ(cursor->CursorColumns().Count(), 4) << "the mapped list owns nothing";
    list.reset();
    EXPECT_EQ(cursor->CursorColumns().GetItem(0)->Name(), "ID");
    try {
        cursor->ParseColumnList("ID;Missing;Name");
        FAIL();
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 401);
        EXPECT_NE(e.ErrorMsg().find("Missing"), std::string::npos) << e.ErrorMsg();
    }
}

TEST_F(CursorTest, MappedColumnsStream) {
    auto cursor = Open();
    auto list = cursor->ParseColumnList("Memo;ID");
    TVODMemoryStream stream;
    list->SaveToStream(stream);
    TVODMappedCursorColumns loaded(*cursor);
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.GetItem(0)->Name(), "Memo");
    EXPECT_EQ(loaded.GetItem(1)->Name(), "ID");
    // A position outside the cursor's columns.
    stream.SetPosition(8);
    stream.WriteInteger(4);
    stream.SetPosition(0);
    EXPECT_THROW(loaded.LoadFromStream(stream), EVODException);
}

TEST_F(CursorTest, RowLocks) {
    auto cursor = Open();
    cursor->Rows = {1, 2, 3};
    auto row = cursor->CreateRow();
    row->RowNo = 2;
    cursor->LockRow(*row);
    // Position 1 stands on row number 2, the number given to the locked row. Locks go by that
    // number; the row object was never made the cursor's current row.
    cursor->Position = 1;
    EXPECT_TRUE(cursor->IsCurrentRowLocked());
    cursor->UnlockRow(*row);
    EXPECT_FALSE(cursor->IsCurrentRowLocked());
}

TEST_F(CursorTest, FindIndexForColumnsAndIndexColumns) {
    // The one column with a collation that ignores letter case, needed for the NoCase cases below.
    AddColumn(*table, {"Code", kDataTypeChar, 10, 0, kAnsiCI});
    AddIndex(*table, "ByText", kIndexTypeText, {"Name"});
    AddIndex(*table, "ByNameID", kIndexTypeIndex, {"Name", "ID"});
    AddIndex(*table, "ByCode", kIndexTypeIndex, {"Code"});
    table->Columns().UpdateLayout();
    auto cursor = Open();
    struct Case {
        const char* Columns;
        bool NoCase;
        int32_t Index;
    };
    // Index 0 is the text index and is not considered, so Name finds ByNameID at 1. The columns
    // must be the leading ones of an index: ID alone comes second in ByNameID and gives -1, and
    // three columns are more than any index has. The letter case asked for must agree with the
    // column's collation, so Code is found only with NoCase and Name only without it.
    for (const Case& c : {Case{"Name", false, 1}, Case{"Name;ID", false, 1}, Case{"Name", true, -1},
                          Case{"ID", false, -1}, Case{"Code", true, 2}, Case{"Code", false, -1},
                          Case{"Name;ID;Code", false, -1}}) {
        auto columns = cursor->ParseColumnList(c.Columns);
        EXPECT_EQ(cursor->FindIndexForColumns(*columns, c.NoCase), c.Index)
            << c.Columns << " " << c.NoCase;
    }
    // The result is an empty list and not a null pointer, so callers can count it directly.
    EXPECT_EQ(cursor->GetIndexColumns()->Count(), 0) << "no active index";
    cursor->SetActiveIndexByName("ByNameID");
    auto keys = cursor->GetIndexColumns();
    ASSERT_EQ(keys->Count(), 2);
    EXPECT_EQ(keys->GetItem(0)->Name(), "Name");
    EXPECT_EQ(keys->GetItem(1)->Name(), "ID");
}

TEST_F(CursorTest, PartialKeyLengthCountsOnlyACharacterLastKey) {
    AddIndex(*table, "ByNameID", kIndexTypeIndex, {"Name", "ID"});
    auto cursor = Open();
    cursor->SetActiveIndex(0);
    TVODContainedCursorKeyValues key(*cursor);
    ASSERT_EQ(key.Count(), 2);
    key.GetValue(0)->SetAsString("Acm");
    key.GetValue(1)->SetAsInteger(7);
    TVODContainedCursorKeyValues none(*cursor);
    // Leaves the key without values, for which the length is 0.
    none.FreeValues();
    EXPECT_EQ(cursor->GetPartialKeyLength(none), 0);
    EXPECT_EQ(cursor->GetPartialKeyLength(key), 0) << "the last given value is an integer";
    // Delete hands the value back to the caller.
    std::unique_ptr<TVODValue> last(key.GetValue(1));
    key.Delete(1);
    // "Acm" is now the last value given, so its three characters count and not the column's length
    // of 20.
    EXPECT_EQ(cursor->GetPartialKeyLength(key), 3);
}

TEST_F(CursorTest, CopyCurrentRowPreparesAnInsert) {
    auto cursor = Open();
    cursor->Rows = {5};
    auto row = cursor->CreateRow();
    // The row ID and the counter get values other than 0 so that the checks can tell that the copy
    // resets them.
    row->RowValues->GetValue(0)->SetAsInteger(99);
    row->UpdateCounter = 4;
    cursor->CopyCurrentRow(*row);
    EXPECT_EQ(row->RowNo, 0);
    EXPECT_EQ(row->UpdateCounter, 0);
    EXPECT_EQ(row->RowValues->GetValue(0)->GetAsInteger(), 0);
    EXPECT_EQ(row->RowValues->GetValue(1)->GetAsInteger(), 5);
    // Starts at 1 because value 0, the row ID, is reset and not copied. The others are marked
    // modified so that they count as given values of the new row.
    for (int32_t i = 1; i < row->RowValues->Count(); ++i)
        EXPECT_TRUE(row->RowValues->RowValue(i)->IsModified()) << i;
}

TEST_F(CursorTest, CurrentRowMatchesValues) {
    auto cursor = Open();
    cursor->Rows = {5, 6};
    cursor->Position = 1;
    auto columns = cursor->ParseColumnList("ID");
    TVODMappedColumns mapped(config.get(), &catalog);
    mapped.Assign(*columns, false);
    ASSERT_EQ(mapped.Count(), 1);
    // The mapped list resolves to the cursor's own column object, found by name, and not to a
    // copy.
    EXPECT_EQ(mapped.GetColumn(0), cursor->Columns().FindByName("ID", true));
    TVODContainedCursorColumnValues values(*columns);
    ASSERT_EQ(values.Count(), 1);
    // Position 1 holds row 6, so 6 matches and 5, the value of the row before it, does not.
    values.GetValue(0)->SetAsInteger(6);
    EXPECT_TRUE(cursor->CurrentRowMatchesValues(*columns, values, 0, false));
    values.GetValue(0)->SetAsInteger(5);
    EXPECT_FALSE(cursor->CurrentRowMatchesValues(*columns, values, 0, false));
    cursor->Bof = true;
    cursor->Eof = true;
    EXPECT_FALSE(cursor->CurrentRowMatchesValues(*columns, values, 0, false)) << "off the rows";
}

// Adds a source row with two changed values, already saved to a stream in the long form. The tests
// load that stream, cut it short or overwrite parts of it.
class CursorRowStreamTest : public CursorTest {
protected:
    CursorRowStreamTest() {
        cursor = Open();
        source = cursor->CreateRow();
        source->RowNo = 12;
        source->Status = 4;
        source->Version = 3;
        source->UpdateCounter = 9;
        source->Reserved = 1;
        source->RowValues->GetValue(1)->SetAsInteger(42);
        source->RowValues->GetValue(2)->SetAsString("Acme");
        // Without this the ID set above would count as modified. Only what follows is flagged:
        // Memo through its BLOB stream and Name through its second value.
        source->RowValues->ClearModified();
        TVODMemoryStream& memo = *source->RowValues->RowValue(3)->GetBlobStream();
        memo.WriteData("changed memo", 12);
        source->RowValues->GetValue(2)->SetAsString("Acme Ltd");
        source->SaveToStreamEx(stream, true, true);
    }

    // Declared before the row so that it is destroyed after it, since members go in reverse order.
    std::unique_ptr<MemoryCursor> cursor;
    std::unique_ptr<TVODCursorRow> source;
    TVODMemoryStream stream;
};

TEST_F(CursorRowStreamTest, RoundTripWithFlagsAndChangedBlobs) {
    // Header, image, one flag per value, one BLOB entry: the unchanged
    // Notes BLOB is not in the stream.
    int64_t imageBytes = source->Image->GetSize() - 17;
    // After the 17 bytes of header and the image come 5 flags, a BLOB count of 4 bytes, a column
    // number and a size of 4 bytes each, and the 12 bytes of "changed memo".
    EXPECT_EQ(stream.GetSize(), 17 + imageBytes + 5 + 4 + 8 + 12);

    auto target = cursor->CreateRow();
    stream.SetPosition(0);
    target->LoadFromStreamEx(stream, true, true);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(target->RowNo, 12);
    EXPECT_EQ(target->Status, 4);
    EXPECT_EQ(target->Version, 3);
    EXPECT_EQ(target->UpdateCounter, 9);
    EXPECT_EQ(target->Reserved, 1);
    EXPECT_EQ(target->RowValues->GetValue(1)->GetAsInteger(), 42);
    EXPECT_EQ(target->RowValues->GetValue(2)->GetAsString(), "Acme Ltd");
    std::vector<bool> modified;
    for (int32_t i = 0; i < 5; ++i)
        modified.push_back(target->RowValues->RowValue(i)->IsModified());
    // The flags come from the stream. Loading by itself leaves the ID unmarked, although its value
    // was set too.
    EXPECT_EQ(modified, (std::vector<bool>{false, false, true, true, false}));
    TVODMemoryStream& memo = *target->RowValues->RowValue(3)->GetBlobStream();
    // The BLOB's memory has no terminating zero to rely on, so the length is passed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memo.Memory()), memo.GetSize()),
              "changed memo");

    // The plain form: header and image only.
    TVODMemoryStream plain;
    source->SaveToStream(plain);
    EXPECT_EQ(plain.GetSize(), 17 + imageBytes);
    auto third = cursor->CreateRow();
    plain.SetPosition(0);
    third->LoadFromStream(plain);
    EXPECT_EQ(third->RowValues->GetValue(2)->GetAsString(), "Acme Ltd");
}

TEST_F(CursorRowStreamTest, EveryTruncatedPrefixRaises1003) {
    // Runs from the empty stream up to one byte short of the full one, so the cut falls inside
    // each part in turn: header, image, flags, count, BLOB entry and data.
    for (int64_t size = 0; size < stream.GetSize(); ++size) {
        TVODMemoryStream prefix;
        prefix.WriteData(stream.Memory(), static_cast<int32_t>(size));
        prefix.SetPosition(0);
        // A new row for each prefix, so that nothing from a partial load carries over to the next.
        auto target = cursor->CreateRow();
        try {
            target->LoadFromStreamEx(prefix, true, true);
            FAIL() << "prefix " << size;
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), 1003) << "prefix " << size;
        }
    }
}

TEST_F(CursorRowStreamTest, BadBlobSectionsRaise1003) {
    // Offset of the BLOB count, right after the flags. The column number follows at + 4 and the
    // size at + 8.
    int64_t section = 17 + (source->Image->GetSize() - 17) + 5;
    struct Case {
        const char* What;
        int64_t Offset;
        int32_t Value;
    };
    // Each case breaks one field. The row has two BLOB columns, so a count of 3 is too high; its
    // values are numbered 0 to 4, so 5 lies outside; and value 1 is the integer ID. A size of 1 <<
    // 30 far exceeds the 12 bytes present.
    for (const Case& c :
         {Case{"count above the BLOB columns", section, 3}, Case{"negative count", section, -1},
          Case{"column outside the row", section + 4, 5}, Case{"negative column", section + 4, -1},
          Case{"not a BLOB column", section + 4, 1},
          Case{"size beyond the stream", section + 8, 1 << 30},
          Case{"negative size", section + 8, -4}}) {
        TVODMemoryStream bad;
        bad.WriteData(stream.Memory(), static_cast<int32_t>(stream.GetSize()));
        bad.SetPosition(c.Offset);
        // Overwrites four bytes in place, so the length of the stream and the rest of its contents
        // stay as they were.
        bad.WriteInteger(c.Value);
        bad.SetPosition(0);
        auto target = cursor->CreateRow();
        // The value -1 is used both as a count and as a column number, so the expected message
        // depends on the offset as well as on the value.
        ExpectError(1003,
                    "An error occurred in the cursor stream (" +
                        std::string(c.Value == 3 || (c.Value == -1 && c.Offset == section)
                                        ? "The BLOB count is not valid"
                                    : c.Offset == section + 4 ? "A BLOB column number is not valid"
                                                              : "A BLOB is incomplete") +
                        ")",
                    [&] { target->LoadFromStreamEx(bad, true, true); });
    }
}

}  // namespace
