// The indexed cursor of a table opened in a real session: positioning by
// row number keeps the index walk in step.

#include "engine/exec/vodindexedlocalcursor.h"

#include "engine/exec/vodexecservices.h"
#include "engine/exec/vodlocalcursor.h"
#include "tests/engine/exec/query_fixture.h"

namespace enginetest {
namespace {

class IndexedCursorTest : public DemoFixture {
protected:
    IndexedCursorTest() { services = &execution; }

    TVODLocalExecutionServices execution;
};

int32_t CurrentID(TVODCursor& cursor) {
    std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
    cursor.ReadCurrentRow(*row);
    // The row identifier comes first, then ID.
    return row->RowValues->GetValue(1)->GetAsInteger();
}

TEST_F(IndexedCursorTest, SetToRowIDMovesTheIndexWalkToThatRow) {
    demo->ExecuteSQL("CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, PRIMARY KEY (ID))");
    demo->ExecuteSQL("CREATE INDEX ByA ON T (A DESC)");
    for (int i = 1; i <= 6; ++i)
        demo->ExecuteSQL("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i) +
                         ")");
    std::unique_ptr<TVODCursor> cursor(demo->OpenTable("", "T", false, false));
    ASSERT_NE(dynamic_cast<TVODIndexedLocalCursor*>(cursor.get()), nullptr);
    cursor->SetActiveIndexByName("ByA");
    cursor->First();
    ASSERT_EQ(CurrentID(*cursor), 6);
    // Rows were inserted in ID order, so row number 3 holds ID 3.
    cursor->SetToRowID(3);
    EXPECT_EQ(CurrentID(*cursor), 3);
    EXPECT_EQ(cursor->GetCurrentRowID(), 3);
    cursor->Next();
    EXPECT_EQ(CurrentID(*cursor), 2);
    cursor->SetToRowID(5);
    cursor->Prior();
    EXPECT_EQ(CurrentID(*cursor), 6);
    cursor->SetToRowID(1);
    cursor->Next();
    EXPECT_TRUE(cursor->IsEOF());
}

// A cursor makes the walker of an index when it first uses it: on a table
// of three indexes, a walk, an index switch after another session's insert
// and a locate through an index that is not the active one each reach
// theirs, and the walk goes on in the active index's order.
TEST_F(IndexedCursorTest, EveryIndexServesItsFirstUseAfterAnotherSessionsInsert) {
    demo->ExecuteSQL(
        "CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, B VARCHAR(10), "
        "PRIMARY KEY (ID))");
    demo->ExecuteSQL("CREATE INDEX ByA ON T (A DESC)");
    demo->ExecuteSQL("CREATE INDEX ByB ON T (B)");
    // B runs against ID: row 1 holds 'f', row 6 'a'.
    for (int i = 1; i <= 6; ++i)
        demo->ExecuteSQL("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i) +
                         ", '" + std::string(1, static_cast<char>('g' - i)) + "')");
    std::unique_ptr<TVODCursor> opened(demo->OpenTable("", "T", false, false));
    auto* cursor = dynamic_cast<TVODLocalCursor*>(opened.get());
    ASSERT_NE(cursor, nullptr);
    cursor->First();
    cursor->Next();
    ASSERT_EQ(CurrentID(*cursor), 2);

    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    other.ExecuteSQL("INSERT INTO T VALUES (7, 7, '0')");
    cursor->SetActiveIndexByName("ByB");
    cursor->First();
    EXPECT_EQ(CurrentID(*cursor), 7) << "the new row's B sorts first";

    std::unique_ptr<TVODMappedCursorColumns> columns = cursor->ParseColumnList("A");
    ASSERT_GE(cursor->FindIndexForColumns(*columns, false), 0);
    TVODContainedCursorColumnValues values(*columns);
    values.GetValue(0)->SetAsInteger(3);
    ASSERT_TRUE(cursor->Locate(*columns, values, false, 0));
    EXPECT_EQ(CurrentID(*cursor), 3);
    cursor->Next();
    EXPECT_EQ(CurrentID(*cursor), 2) << "B order: 'd' then 'e'";

    cursor->SetActiveIndexByName("ByA");
    cursor->First();
    EXPECT_EQ(CurrentID(*cursor), 7);
    cursor->Last();
    EXPECT_EQ(CurrentID(*cursor), 1);
}

// Each cursor holds the column and index definitions it opened with:
// another session cannot change a table's indexes while a cursor of it is
// open, and the cursor walks on; a cursor opened after the change sees the
// new set with the table's key sizes, and both sessions go on reading and
// writing.
TEST_F(IndexedCursorTest, ACursorKeepsItsDefinitionsWhileAnotherSessionChangesTheIndexes) {
    demo->ExecuteSQL(
        "CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, B VARCHAR(10), "
        "PRIMARY KEY (ID))");
    demo->ExecuteSQL("CREATE INDEX ByA ON T (A DESC)");
    // B runs against ID: row 1 holds 'f', row 6 'a'.
    for (int i = 1; i <= 6; ++i)
        demo->ExecuteSQL("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i) +
                         ", '" + std::string(1, static_cast<char>('g' - i)) + "')");
    const std::string locked =
        "300 Cannot lock the table T in the schema Default for exclusive access";
    std::unique_ptr<TVODCursor> before(demo->OpenTable("", "T", false, false));
    ASSERT_EQ(before->Indexes().Count(), 2);
    before->SetActiveIndexByName("ByA");
    before->First();
    ASSERT_EQ(CurrentID(*before), 6);

    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    EXPECT_EQ(ErrorOf([&] { other.ExecuteSQL("CREATE INDEX ByB ON T (B)"); }), locked);
    EXPECT_EQ(before->Indexes().Count(), 2);
    before->Next();
    EXPECT_EQ(CurrentID(*before), 5);
    before.reset();
    ASSERT_EQ(ErrorOf([&] { other.ExecuteSQL("CREATE INDEX ByB ON T (B)"); }), "no error");

    std::unique_ptr<TVODCursor> after(demo->OpenTable("", "T", false, false));
    ASSERT_EQ(after->Indexes().Count(), 3);
    const TVODIndex& tableIndex =
        *static_cast<TVODIndex*>(Table(*demo, "T").Indexes().FindByName("ByB", true));
    const TVODIndex& cursorIndex =
        *static_cast<TVODIndex*>(after->Indexes().FindByName("ByB", true));
    EXPECT_EQ(cursorIndex.Columns().KeySize(), tableIndex.Columns().KeySize());
    EXPECT_EQ(cursorIndex.Columns().MinPageSize(), tableIndex.Columns().MinPageSize());
    after->SetActiveIndexByName("ByB");
    after->First();
    EXPECT_EQ(CurrentID(*after), 6);
    other.ExecuteSQL("INSERT INTO T VALUES (7, 7, '0')");
    after->First();
    EXPECT_EQ(CurrentID(*after), 7) << "the other session's row sorts first";
    EXPECT_EQ(ErrorOf([&] { other.ExecuteSQL("DROP INDEX ByA FROM T"); }), locked);
    demo->ExecuteSQL("UPDATE T SET B = 'z' WHERE ID = 7");
    after->First();
    EXPECT_EQ(CurrentID(*after), 6);
    after.reset();

    ASSERT_EQ(ErrorOf([&] { other.ExecuteSQL("DROP INDEX ByA FROM T"); }), "no error");
    std::unique_ptr<TVODCursor> dropped(demo->OpenTable("", "T", false, false));
    EXPECT_EQ(dropped->Indexes().Count(), 2);
    EXPECT_EQ(dropped->Indexes().FindByName("ByA", false), nullptr);
    dropped->SetActiveIndexByName("ByB");
    dropped->Last();
    EXPECT_EQ(CurrentID(*dropped), 7);
}

}  // namespace
}  // namespace enginetest
