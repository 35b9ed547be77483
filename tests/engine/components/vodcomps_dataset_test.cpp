/*
 * Drives datasets at two levels. The tests built on DataSetTest open real tables and queries on a
 * demo database and check fields, bookmarks, edits, filters and closing through the public
 * component calls, with ProbeTable exposing the record protocol where a test needs it. The tests
 * built on CursorFailureTest swap the engine's cursor for a scripted one in memory, so that a
 * chosen operation raises at a chosen moment. There the dataset obtains its cursor from a factory
 * function at open, and the test keeps a borrowed pointer to it to plant failures afterwards.
 */
#include <cstring>
#include <map>

#include "engine/foundation/vodcommon.h"
#include "platform/db/fields.h"
#include "platform/rtl/textcase.h"
#include "tests/engine/catalog/memory_cursor.h"
#include "tests/engine/catalog/table_fixture.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

// A table whose record protocol the tests drive directly.
class ProbeTable : public TVODTable {
public:
    using TVODTable::AllocRecordBuffer;
    using TVODTable::FreeRecordBuffer;
    using TVODTable::GetRecord;
    using TVODTable::SetBufferCount;
    using TVODTable::TVODTable;
};

// An update object that only remembers its dataset.
class RecordingUpdateObject : public TVODDataSetUpdateObject {
public:
    using TVODDataSetUpdateObject::TVODDataSetUpdateObject;
    TDataSet* GetDataSet() override { return dataSet; }
    void SetDataSet(TDataSet* Value) override { dataSet = Value; }
    void Apply(TUpdateKind) override {}
    // Borrowed, never freed here. The tests compare it with a dataset's address to see which one
    // attached the object last, and with null to see that it was let go.
    TDataSet* dataSet = nullptr;
};

class DataSetTest : public DemoComponentsTest {
protected:
    // Needs DemoDatabase to have run first, as each test here does, because the table finds its
    // session and database by name. The index name is set before Open, and the caller owns the
    // table.
    std::unique_ptr<ProbeTable> OpenTable(const std::string& indexName = "",
                                          const std::string& session = "S1",
                                          const std::string& database = "DB") {
        auto table = std::make_unique<ProbeTable>(nullptr);
        table->SetSessionName(session);
        table->SetDatabaseName(database);
        table->SetTableName("Companies");
        table->SetIndexName(indexName);
        table->Open();
        return table;
    }

    static std::vector<std::string> Names(TDataSet& dataSet) { return Column(dataSet, "Name"); }
};

TEST_F(DataSetTest, TableBrowsesWithFieldsOfItsColumns) {
    DemoDatabase(3);
    auto table = OpenTable();
    EXPECT_EQ((std::vector<std::string>{"Company 1", "Company 2", "Company 3"}), Names(*table));
    EXPECT_EQ(table->RecordCount(), 3);
    // Read after Names has been through the rows, so the expected 0 is what a table answers even
    // when it has been browsed.
    EXPECT_EQ(table->RecNo(), 0);
    EXPECT_FALSE(table->ReadOnly());
    EXPECT_TRUE(table->CanModify());
    EXPECT_EQ(table->FieldByName("Name")->DataType(), ftString);
    EXPECT_EQ(table->FieldByName("Name")->Size(), 40);
    EXPECT_EQ(table->FieldByName("Amount")->DataType(), ftBCD);
    EXPECT_EQ(table->FieldByName("Notes")->DataType(), ftMemo);
    // FindField answers null for a name it does not know instead of raising, which lets the test
    // show that no field is made for this column.
    EXPECT_EQ(table->FindField("__RowID"), nullptr);
    EXPECT_EQ(table->FieldByName("Town")->Origin, "Companies.Town");
    table->Last();
    EXPECT_EQ(table->FieldByName("Amount")->AsString(), "3.25");
}

TEST_F(DataSetTest, NextFromBeforeTheOnlyRowAnswersItAndStaysOnIt) {
    DemoDatabase(1);
    auto table = OpenTable();
    TVODCursor& cursor = *table->Cursor();
    cursor.First();
    // Stepping back from the only row puts the cursor before it: BOF is set and EOF is not. The
    // two assertions that follow guard this starting point, without which the fetch below would
    // prove nothing.
    cursor.Prior();
    ASSERT_TRUE(cursor.IsBOF());
    ASSERT_FALSE(cursor.IsEOF());
    TRecordBuffer buffer = table->AllocRecordBuffer();
    EXPECT_EQ(table->GetRecord(buffer, gmNext, false), grOK);
    EXPECT_EQ(table->BufferRow(buffer)->RowValues->GetValue(1)->GetAsInteger(), 1);
    EXPECT_FALSE(cursor.IsBOF());
    EXPECT_FALSE(cursor.IsEOF());
    // The cursor itself must stand on the row it delivered, not one past it, or the next fetch
    // would skip or repeat a row.
    EXPECT_EQ(cursor.GetCurrentRowID(), table->BufferRow(buffer)->RowNo);
    // The mirror image from after the last row.
    cursor.Last();
    cursor.Next();
    ASSERT_TRUE(cursor.IsEOF());
    EXPECT_EQ(table->GetRecord(buffer, gmPrior, false), grOK);
    EXPECT_FALSE(cursor.IsEOF());
    // The cursor is now on the row with no flag set, so going forward really runs off the end. The
    // same row must not be answered a second time.
    EXPECT_EQ(table->GetRecord(buffer, gmNext, false), grEOF);
    table->FreeRecordBuffer(buffer);
}

TEST_F(DataSetTest, BookmarksCompareByKeyThenRowID) {
    DemoDatabase(6);
    auto table = OpenTable("Status");
    // The byte patching further down relies on this: only when the bookmark carries a row ID are
    // its last four bytes that ID.
    ASSERT_TRUE(table->Cursor()->BookmarkHasRowID);
    table->First();
    const TBookmark first = table->GetBookmark();
    ASSERT_EQ(static_cast<int32_t>(first.size()), table->BookmarkSize());
    table->Last();
    const TBookmark last = table->GetBookmark();
    EXPECT_EQ(table->CompareBookmarks(first, last), -1);
    EXPECT_EQ(table->CompareBookmarks(last, first), 1);
    EXPECT_EQ(table->CompareBookmarks(first, first), 0);
    // An empty bookmark sorts after a filled one, and two empty ones are equal, so the comparison
    // gives an answer for each combination.
    EXPECT_EQ(table->CompareBookmarks(first, {}), -1);
    EXPECT_EQ(table->CompareBookmarks({}, first), 1);
    EXPECT_EQ(table->CompareBookmarks({}, {}), 0);
    // Equal keys: the row ID, stored last, decides.
    TBookmark three = first, seven = first;
    // Both bookmarks are copies of the same one, so their keys match and only the patched IDs
    // differ: 3 against 7 must give -1, and 7 against 3 must give 1. They are only compared, never
    // used to move the table.
    const int32_t ids[] = {3, 7};
    std::memcpy(three.data() + three.size() - 4, &ids[0], 4);
    std::memcpy(seven.data() + seven.size() - 4, &ids[1], 4);
    EXPECT_EQ(table->CompareBookmarks(three, seven), -1);
    EXPECT_EQ(table->CompareBookmarks(seven, three), 1);
    // A bookmark leads back to its row.
    table->GotoBookmark(first);
    // The table stood on its last row before the jump, so equal bytes here mean that it moved and
    // that a bookmark taken again on the same row is identical.
    EXPECT_EQ(table->GetBookmark(), first);
    EXPECT_TRUE(table->BookmarkValid(last));
}

TEST_F(DataSetTest, AnUpdateObjectFollowsItsDataSetAndIsForgottenWhenFreed) {
    DemoDatabase(1);
    auto first = OpenTable();
    auto second = OpenTable();
    auto update = std::make_unique<RecordingUpdateObject>(nullptr);
    // The dataset gets a plain pointer while the test's unique_ptr keeps ownership, so either side
    // can be destroyed first. Both orders are tried below.
    first->SetUpdateObject(update.get());
    EXPECT_EQ(update->dataSet, first.get());
    // Taken over by another dataset, it leaves the first.
    second->SetUpdateObject(update.get());
    EXPECT_EQ(update->dataSet, second.get());
    EXPECT_EQ(first->UpdateObject(), nullptr);
    // Freed before its dataset, it is forgotten; the dataset then frees
    // without touching it.
    update.reset();
    EXPECT_EQ(second->UpdateObject(), nullptr);
    second.reset();
    // Freed after its dataset, it no longer points to it.
    auto later = std::make_unique<RecordingUpdateObject>(nullptr);
    first->SetUpdateObject(later.get());
    first.reset();
    EXPECT_EQ(later->dataSet, nullptr);
}

TEST_F(DataSetTest, TextThatIsNoNumberRaisesADatabaseErrorAndKeepsTheValue) {
    DemoDatabase(1);
    auto table = OpenTable();
    // A field write outside edit mode raises an EDatabaseError as well, so without this call the
    // check for a throw could pass for the wrong reason.
    table->Edit();
    TField& status = *table->FieldByName("Status");
    ASSERT_EQ(status.DataType(), ftSmallint);
    EXPECT_THROW(status.SetText("abc"), EDatabaseError);
    EXPECT_EQ(status.AsInteger(), 1);
    // ErrorOf puts the class name before the message, so this pins both the exception type and the
    // full text, including the field's name.
    EXPECT_EQ(ErrorOf([&] { table->FieldByName("Amount")->SetAsString("1.2.3"); }),
              "EDatabaseError '1.2.3' is not a valid value for field 'Amount'");
    table->Cancel();
}

TEST_F(DataSetTest, TheReadAheadCountReachesTheCursor) {
    DemoDatabase(30);
    auto table = std::make_unique<ProbeTable>(nullptr);
    table->SetSessionName("S1");
    table->SetDatabaseName("DB");
    table->SetTableName("Companies");
    table->Open();
    ASSERT_NE(table->Cursor(), nullptr);
    EXPECT_EQ(table->Cursor()->RowsReadAhead, 10);
    // Set while the table is open, the count must reach the cursor that already exists, not just
    // the next one made.
    table->SetBlockReadSize(25);
    EXPECT_EQ(table->Cursor()->RowsReadAhead, 25);
    table->SetBlockReadSize(0);
    EXPECT_EQ(table->Cursor()->RowsReadAhead, 25) << "0 or less is ignored";
    // Filling more buffers than that raises it only while they fill.
    table->SetBufferCount(40);
    table->First();
    EXPECT_EQ(table->Cursor()->RowsReadAhead, 25);
    EXPECT_EQ(table->ReadAheadCount(), 25);
}

TEST_F(DataSetTest, EditAndPostReachAnotherSession) {
    DemoDatabase(3);
    auto table = OpenTable();
    // The table is still browsing here, so the assignment must be refused before it can change the
    // row.
    EXPECT_EQ(ErrorOf([&] { table->FieldByName("Name")->SetAsString("x"); }),
              "EDatabaseError Table is not in edit or insert mode");
    table->Next();
    table->Edit();
    table->FieldByName("Name")->SetAsString("Acme");
    EXPECT_EQ(table->FieldByName("Name")->OldValue().AsString(), "Company 2");
    table->Post();
    table->Append();
    table->FieldByName("ID")->SetAsInteger(10);
    table->FieldByName("Name")->SetAsString("Newco");
    table->Post();
    table->First();
    table->Delete();

    // A second session with its own database component on the same Demo database sees what was
    // posted, not the first table's buffers. Of the three rows, the second was renamed, one with
    // ID 10 was added and the first was deleted, which leaves Acme, Company 3 and Newco.
    NewSession("S2");
    NewDatabase("DB2", "Demo", "S2");
    auto other = OpenTable("", "S2", "DB2");
    EXPECT_EQ((std::vector<std::string>{"Acme", "Company 3", "Newco"}), Names(*other));
}

// Persistent fields bind to the result columns of their names, whatever
// their order, letter case or the calculated fields among them, with the
// column's size and number.
TEST_F(DataSetTest, PersistentFieldsBindToTheColumnsOfTheirNamesInAnyOrder) {
    struct Case {
        std::vector<std::string> names;  // "+" a calculated field
    };
    DemoDatabase(3);
    // Keyed by upper-case column name: the text expected in the row with ID 2, then the column's
    // position in the SELECT, counted from 1.
    const std::map<std::string, std::pair<std::string, int32_t>> expected = {
        {"ID", {"2", 1}}, {"NAME", {"Company 2", 2}}, {"TOWN", {"Town 2", 3}}};
    // A size of 0 marks a column whose size is not checked.
    const std::map<std::string, int32_t> sizes = {{"ID", 0}, {"NAME", 40}, {"TOWN", 30}};
    for (const Case& c :
         {Case{{"ID", "Name", "Town"}}, Case{{"id", "TOWN", "Name"}}, Case{{"Town", "ID"}},
          Case{{"Name"}}, Case{{"+", "ID", "Name", "Town"}}, Case{{"ID", "+", "Town", "Name"}}}) {
        TVODQuery& query = Keep(DemoQuery("SELECT ID, Name, Town FROM Companies WHERE ID = 2"));
        std::string label;
        for (const std::string& name : c.names) {
            label += name + " ";
            TField* field = name == "ID" || name == "id"
                                ? static_cast<TField*>(new TIntegerField(&query))
                                : new TStringField(&query);
            // The calculated field takes a name that is not among the result columns, so it has
            // nothing to bind to.
            field->SetFieldName(name == "+" ? "Calc" : name);
            if (name == "+")
                field->SetFieldKind(fkCalculated);
            // Fields must be attached before Open, since the query makes its own only when it has
            // none. The count check after Open shows this: the case with Name alone must give one
            // field, not three.
            field->SetDataSet(&query);
        }
        query.Open();
        ASSERT_EQ(query.FieldCount(), static_cast<int32_t>(c.names.size())) << label;
        for (int32_t i = 0; i < query.FieldCount(); ++i) {
            TField& field = *query.Fields()->Fields(i);
            if (field.FieldKind() == fkCalculated) {
                // A calculated field has no column and so no number. The loop must skip it,
                // because the lookup of its name in the maps below would throw.
                EXPECT_EQ(field.FieldNo(), -1) << label;
                continue;
            }
            // Upper-casing lets a field named "id" or "TOWN" find the same expectations as "ID" or
            // "Town".
            const std::string key = UpperCase(field.FieldName());
            EXPECT_EQ(field.AsString(), expected.at(key).first) << label << field.FieldName();
            EXPECT_EQ(field.FieldNo(), expected.at(key).second) << label << field.FieldName();
            if (sizes.at(key) > 0) {
                EXPECT_EQ(field.Size(), sizes.at(key)) << label << field.FieldName();
            }
        }
        query.Close();
    }
}

// Fields made for a query or a table at each open are those of its columns
// then: another session or another process that adds, drops or changes a
// column in between, or a new statement, shows at the next open.
TEST_F(DataSetTest, DefaultFieldsFollowTheColumnsOfEachOpen) {
    TVODDatabase& db = DemoDatabase(0);
    // Turns the fields and the current row into one text, each field as name:type:size=value and a
    // space, so a single comparison catches a missing, reordered, retyped or resized column.
    const auto shape = [](TDataSet& dataSet) {
        std::string text;
        for (int32_t i = 0; i < dataSet.FieldCount(); ++i) {
            TField& field = *dataSet.Fields()->Fields(i);
            text += field.FieldName() + ":" + std::to_string(static_cast<int>(field.DataType())) +
                    ":" + std::to_string(field.Size()) + "=" +
                    (field.IsNull() ? "NULL" : field.AsString()) + " ";
        }
        return text;
    };
    const std::string integer = std::to_string(static_cast<int>(ftInteger));
    const std::string string = std::to_string(static_cast<int>(ftString));
    // The first round makes the changes from another session of this process, the second from a
    // forked one.
    for (bool forked : {false, true}) {
        db.Execute("CREATE TABLE T (ID INTEGER, Txt VARCHAR(10))");
        db.Execute("INSERT INTO T (ID, Txt) VALUES (1, 'a')");
        // The query and the table are made once per round and opened again after each change. New
        // components would have no earlier fields to replace and would test nothing.
        TVODQuery& query = Keep(DemoQuery("SELECT * FROM T WHERE ID = 1"));
        std::unique_ptr<TVODTable> table = DemoTable("T");
        // Opens both, checks that they show the same fields and row, and closes both again, so
        // neither holds T open while the next statement alters it.
        const auto both = [&] {
            query.Open();
            table->Open();
            const std::string seen = shape(query);
            EXPECT_EQ(shape(*table), seen) << forked;
            query.Close();
            table->Close();
            return seen;
        };
        EXPECT_EQ(both(), "ID:" + integer + ":0=1 Txt:" + string + ":10=a ") << forked;
        RunAsOtherWriter(forked, "ALTER TABLE T ADD COLUMN Extra VARCHAR(4) DEFAULT 'x'");
        RunAsOtherWriter(forked, "UPDATE T SET Extra = 'yz'");
        // The value yz rather than the column's default x shows that the reopened datasets read
        // the later UPDATE too, not just the new column.
        EXPECT_EQ(both(),
                  "ID:" + integer + ":0=1 Txt:" + string + ":10=a Extra:" + string + ":4=yz ")
            << forked;
        RunAsOtherWriter(forked, "ALTER TABLE T DROP COLUMN Txt");
        RunAsOtherWriter(forked, "ALTER TABLE T ALTER COLUMN Extra AS VARCHAR(6)");
        EXPECT_EQ(both(), "ID:" + integer + ":0=1 Extra:" + string + ":6=yz ") << forked;
        // The new statement renames one column and swaps the order, so fields kept from the last
        // open would show the wrong names or places. Only the query is opened, as the table has no
        // statement to change.
        query.SQL().SetText("SELECT Extra AS E, ID FROM T");
        query.Open();
        EXPECT_EQ(shape(query), "E:" + string + ":6=yz ID:" + integer + ":0=1 ") << forked;
        query.Close();
        // The second round creates T again, so it has to be gone by then.
        db.Execute("DROP TABLE T");
    }
}

// The old values and the row filter keep their own record buffers, made
// when first needed: old values read while browsing, kept by an edit, by a
// delete and after an index switch, and a row filter installed after it.
TEST_F(DataSetTest, OldValuesAndRowFiltersFindTheirBuffersWhateverComesFirst) {
    DemoDatabase(3);
    auto table = OpenTable();
    TField& name = *table->FieldByName("Name");
    // Read before an edit has stored old values, so this must work without a buffer made earlier.
    // Only whether it is null is used later.
    const Variant browsing = name.OldValue();
    table->Next();
    table->Edit();
    name.SetAsString("Acme");
    EXPECT_EQ(name.OldValue().AsString(), "Company 2");
    table->Cancel();
    EXPECT_EQ(name.OldValue().AsString(), "Company 2") << "an edit's old values outlive it";

    table->SetIndexName("Name");
    EXPECT_EQ(name.OldValue().IsNull(), browsing.IsNull()) << "a switch starts them afresh";
    std::vector<std::string> judged;
    table->SetFiltered(true);
    // The handler reads the name through the dataset's fields, so during the call they must show
    // the row being judged, not the one the user stands on.
    table->SetOnFilterRecord([&](TDataSet* DataSet, bool& Accept) {
        judged.push_back(DataSet->FieldByName("Name")->AsString());
        Accept = judged.back() != "Company 2";
    });
    EXPECT_EQ((std::vector<std::string>{"Company 1", "Company 3"}), Names(*table));
    EXPECT_FALSE(judged.empty());
    table->Last();
    table->Edit();
    name.SetAsString("Zeta");
    EXPECT_EQ(name.OldValue().AsString(), "Company 3");
    table->Post();
    table->First();
    table->Delete();
    EXPECT_EQ(name.OldValue().AsString(), "Company 1") << "a delete keeps the row it removed";
    // Without the handler Company 2 shows again, as it was hidden and not removed. Company 1 was
    // deleted and Company 3 became Zeta, which leaves two rows.
    table->SetOnFilterRecord(nullptr);
    EXPECT_EQ((std::vector<std::string>{"Company 2", "Zeta"}), Names(*table));
}

TEST_F(DataSetTest, LongTextIsCutToTheFieldInBuffers) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE Short (ID INTEGER NOT NULL, Code CHAR(4), PRIMARY KEY (Code))");
    db.Execute("INSERT INTO Short VALUES (1, 'ABCD')");
    auto shortTable = OpenDemoTable("Short");
    TVODTable& table = *shortTable;
    // The field is declared shorter than the column: reads are cut to it and
    // terminated, never written past the field's buffer.
    ASSERT_EQ(table.FieldByName("Code")->Size(), 4);
    TField* code = table.FieldByName("Code");
    // Room for two characters and a terminator. The fill of x means that the terminator must come
    // from GetData, since a zero-filled buffer would hide a missing one.
    std::vector<char> small(3, 'x');
    code->SetSize(2);
    ASSERT_TRUE(code->GetData(small.data()));
    EXPECT_EQ(std::string(small.data()), "AB");
    // Widening the field again brings back all four characters, so the shorter read cut only the
    // copy and not the row's data.
    code->SetSize(4);
    EXPECT_EQ(code->AsString(), "ABCD");
    EXPECT_EQ(static_cast<int32_t>(table.GetBookmark().size()), table.BookmarkSize());
}

TEST_F(DataSetTest, ClosingTheDatabaseCancelsEditsAndGivesPreparedQueriesBack) {
    TVODDatabase& db = DemoDatabase(2);
    auto table = OpenTable();
    table->Edit();
    // Left unposted on purpose, so that closing the database meets a table in the middle of an
    // edit.
    table->FieldByName("Name")->SetAsString("Lost");
    auto made = DemoQuery("SELECT * FROM Companies WHERE ID = :id");
    TVODQuery& query = *made;
    query.Prepare();
    db.Close();
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(query.Prepared());
    EXPECT_FALSE(db.Connected());
    // Nothing reconnects the database explicitly: opening the table has to do it. The first row
    // still reads Company 1, so the pending edit was dropped and not posted.
    table->Open();
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Company 1");
    // Closing the session closes its databases and their datasets first.
    query.ExecuteStatement();
    sessions[0]->Close();
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
}

// ---- failures of the cursor ---------------------------------------------------------------

// A memory cursor whose operations can be made to raise. As the engine's
// cursors do, First and Last leave it on the first or last row with the BOF
// or EOF flag still set until it moves.
class ScriptedCursor : public MemoryCursor {
public:
    using MemoryCursor::MemoryCursor;
    // Hooks left empty do nothing. Each runs before the operation it is named after, so when it
    // throws, the cursor's position and flags stay as they were.
    std::function<void()> OnFirst, OnRead, OnUpdate;

    // True either on the flagged first row or when the memory cursor is really before its rows.
    // With rows 11 and 12, First gives 11 with BOF set, and Next gives 12 with it cleared.
    bool IsBOF() override { return atFirst_ || MemoryCursor::IsBOF(); }
    bool IsEOF() override { return atLast_ || MemoryCursor::IsEOF(); }
    void First() override {
        if (OnFirst)
            OnFirst();
        MemoryCursor::First();
        atFirst_ = true;
        atLast_ = false;
    }
    void Last() override {
        MemoryCursor::Last();
        atLast_ = true;
        atFirst_ = false;
    }
    // Drops both flags without moving, so the cursor stays on its row as an ordinary one.
    void ClearBounds() override { atFirst_ = atLast_ = false; }
    void Next() override {
        atFirst_ = atLast_ = false;
        MemoryCursor::Next();
    }
    void Prior() override {
        atFirst_ = atLast_ = false;
        MemoryCursor::Prior();
    }
    void GetCurrentRow(TVODCursorRow& row, bool refresh) override {
        if (OnRead)
            OnRead();
        MemoryCursor::GetCurrentRow(row, refresh);
    }
    bool UpdateRow(TVODCursorRow& row) override {
        if (OnUpdate)
            OnUpdate();
        return MemoryCursor::UpdateRow(row);
    }

private:
    bool atFirst_ = false;
    bool atLast_ = false;
};

class ScriptedDataSet : public TVODDataSet {
public:
    using TVODDataSet::GetRecord;
    using TVODDataSet::TVODDataSet;
    // Must be set before the dataset opens, since CreateHandle calls it unconditionally and an
    // empty std::function throws when called.
    std::function<TVODCursor*()> Make;

protected:
    TVODCursor* CreateHandle() override { return Make(); }
};

class CursorFailureTest : public TableFixture {
protected:
    CursorFailureTest() {
        table = NewTable("Companies");
        AddColumn(*table, {"ID", kDataTypeInteger});
        table->Columns().UpdateLayout();
        // Runs at each open and builds a new cursor with the table's columns and two rows. The
        // unique_ptr frees it if a step of the setup throws, and release then hands it to the
        // dataset. The test's own pointer is borrowed and good only while that cursor lives.
        dataSet.Make = [this] {
            auto made = std::make_unique<ScriptedCursor>(config.get(), &catalog, "C", false, false);
            made->Columns().Assign(table->Columns(), false);
            made->Columns().UpdateLayout();
            made->BuildCursorColumns();
            made->Rows = {11, 12};
            cursor = made.get();
            return made.release();
        };
        // The hook receives an exception_ptr, which has to be rethrown to get at its text. What
        // lands in the list is exactly what the application's handler would be told.
        SetApplicationExceptionHook([this](TObject*, std::exception_ptr E) {
            try {
                std::rethrow_exception(E);
            } catch (const std::exception& e) {
                handled.push_back(e.what());
            }
        });
    }
    // The hook captures this fixture, so it is cleared before the members are destroyed. Otherwise
    // a later error would write to a list that is gone.
    ~CursorFailureTest() override { SetApplicationExceptionHook(nullptr); }

    TVODBaseTable* table;
    ScriptedDataSet dataSet{nullptr};
    ScriptedCursor* cursor = nullptr;
    std::vector<std::string> handled;
};

TEST_F(CursorFailureTest, ReadFailuresAnswerAnErrorAndReachTheHandlerOnce) {
    dataSet.Open();
    EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), 11);
    // Planted after the open, which needs working reads to show its first row.
    cursor->OnRead = [] { RaiseVODError(601, "The file is corrupt"); };
    TRecordBuffer buffer = dataSet.TempBuffer();
    EXPECT_EQ(dataSet.GetRecord(buffer, gmCurrent, true), grError);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], "VadorirOR Error #601 The file is corrupt");
    // A second failed read is reported again, which takes the count to 2: the handler hears of
    // each failure once, not of the first one only.
    EXPECT_FALSE(dataSet.GetCurrentRecord(buffer));
    EXPECT_EQ(handled.size(), 2u);
}

TEST_F(CursorFailureTest, EngineAbortsAreSwallowedOrSilentAsTheOperationAllows) {
    dataSet.Open();
    dataSet.Next();
    // First has no result to spoil, so an engine abort inside it just ends the operation, and the
    // caller sees no exception.
    cursor->OnFirst = [] { throw EVODAbortException("stop"); };
    EXPECT_NO_THROW(dataSet.First());
    cursor->OnFirst = nullptr;
    dataSet.First();
    cursor->OnUpdate = [] { throw EVODAbortException("stop"); };
    dataSet.Edit();
    dataSet.FieldByName("ID")->SetAsInteger(5);
    // A Post that was stopped must not look like a success, so here the abort does reach the
    // caller, as the platform's silent EAbort.
    EXPECT_THROW(dataSet.Post(), EAbort);
    cursor->OnUpdate = [] { RaiseVODError(1004, "x"); };
    try {
        // No new Edit is needed: the failed Post left the dataset in edit mode, so this one
        // reaches the cursor's update again. An ordinary engine error passes through with its code
        // intact.
        dataSet.Post();
        FAIL() << "no error";
    } catch (const EVODError& e) {
        EXPECT_EQ(e.ErrorCode(), 1004);
    }
    // Errors thrown to the caller must not be reported to the application's handler as well, or
    // the user would be told twice.
    EXPECT_TRUE(handled.empty());
}

}  // namespace
}  // namespace comptest
