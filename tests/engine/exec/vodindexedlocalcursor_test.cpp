// The indexed cursor of a table opened in a real session: positioning by
// row number keeps the index walk in step.

#include "engine/exec/vodindexedlocalcursor.h"

#include "engine/exec/vodexecservices.h"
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

}  // namespace
}  // namespace enginetest
