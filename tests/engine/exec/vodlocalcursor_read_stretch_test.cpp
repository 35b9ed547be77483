// The read lock of a cursor operation that only reads: taken by its first
// read from the files, held for the reads after it, and given back when
// the operation ends, also when it fails. Session B reads files it has not
// read yet; session A, of the same process, writes between B's operations
// and after a failed one, and B's next operation sees each commit.

#include "tests/engine/exec/exec_fixture.h"

namespace exectest {
namespace vodlocalcursor_read_stretch_test {

// An indexed cursor that lets a test look in when a filter asks for the
// cursor's indexes, which the choice between indexes does once per
// condition, after the key counts of the conditions before it.
class TProbeCursor : public TVODIndexedLocalCursor {
public:
    using TVODIndexedLocalCursor::TVODIndexedLocalCursor;
    TVODIndexes& GetFilterIndexes() override {
        if (OnIndexes)
            OnIndexes();
        return TVODIndexedLocalCursor::GetFilterIndexes();
    }

    std::function<void()> OnIndexes;
};

class ReadStretchTest : public ExecFixture {
protected:
    std::unique_ptr<TProbeCursor> OpenProbe(Side& side) {
        auto& manager =
            static_cast<TVODVirtualTableManager&>(side.database->TableManagers->OpenManager(
                CatalogTable(side, "Companies"), vodlock::Shared));
        auto cursor = std::make_unique<TProbeCursor>(&manager, false, false, "Companies");
        cursor->SetActiveIndex(kPrimaryKey);
        cursor->BuildCursorColumns();
        return cursor;
    }

    bool BHoldsReadLock() { return CatalogTable(b, "Companies").HoldsLock(vodlock::Read); }

    // The count of a filter with its indexes chosen by key counts.
    static int32_t CountWhere(TVODLocalCursor& cursor, const std::string& text) {
        const int32_t id = cursor.CreateFilter(text, false, false, true);
        cursor.ActivateFilter(id);
        const int32_t count = cursor.GetRowCount();
        cursor.DropFilter(id);
        return count;
    }

    // A's write of one more company with Status 3.
    void InsertInA(int32_t id) {
        std::unique_ptr<TVODLocalCursor> writer = Open(a, "Companies");
        InsertCompany(*writer, id);
    }
};

TEST_F(ReadStretchTest, FilterChoiceHoldsOneReadLockAndGivesItBackAlsoOnFailure) {
    Build(600);
    std::unique_ptr<TProbeCursor> cursor = OpenProbe(b);
    // Status = 3 is counted first, through index pages B has not read: the
    // lock its first read took is still held when the next condition asks.
    std::vector<bool> heldAtAsks;
    cursor->OnIndexes = [&] { heldAtAsks.push_back(BHoldsReadLock()); };
    const std::string text = "Status = 3 AND Name = 'Acme 12'";
    const int32_t id = cursor->CreateFilter(text, false, false, true);
    ASSERT_FALSE(heldAtAsks.empty());
    EXPECT_TRUE(heldAtAsks.back());
    EXPECT_FALSE(BHoldsReadLock());
    cursor->DropFilter(id);

    // A failure while the lock is held ends the operation without it.
    InsertInA(1003);
    cursor->OnIndexes = [&] {
        if (BHoldsReadLock())
            throw EVODException(1001, "A filter error occurred (probe)");
    };
    bool failed = false;
    try {
        cursor->CreateFilter(text, false, false, true);
    } catch (const EVODException& error) {
        failed = error.ErrorCode() == 1001;
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(BHoldsReadLock());
    // Another session then writes at once, and B sees both commits.
    InsertInA(1013);
    cursor->OnIndexes = nullptr;
    EXPECT_EQ(CountWhere(*cursor, "Status = 3 AND ID > 600"), 2);
    EXPECT_FALSE(BHoldsReadLock());
}

TEST_F(ReadStretchTest, MovesOnAnIndexSeeCommitsBetweenThem) {
    Build(600);
    std::unique_ptr<TProbeCursor> cursor = OpenProbe(b);
    const int32_t id = cursor->CreateFilter("Status = 3", false, false, true);
    cursor->ActivateFilter(id);
    cursor->First();
    EXPECT_EQ(CurrentID(*cursor), 3);
    EXPECT_FALSE(BHoldsReadLock());
    // Between two moves A deletes the next row and adds one past the end.
    {
        std::unique_ptr<TVODLocalCursor> writer = Open(a, "Companies");
        writer->SetToRowID(13);
        std::unique_ptr<TVODCursorRow> row = writer->CreateRow();
        writer->GetCurrentRow(*row, false);
        ASSERT_TRUE(writer->DeleteRow(*row));
    }
    InsertInA(1003);
    cursor->Next();
    EXPECT_EQ(CurrentID(*cursor), 23);
    EXPECT_FALSE(BHoldsReadLock());
    cursor->Last();
    EXPECT_EQ(CurrentID(*cursor), 1003);
    cursor->Prior();
    EXPECT_EQ(CurrentID(*cursor), 593);
    EXPECT_FALSE(BHoldsReadLock());
    EXPECT_EQ(cursor->GetRowCount(), 60);
}

// A filter switched on looks for other writers' commits once, under the
// read lock it keeps for the evaluation: a commit made since the filters
// were last evaluated re-evaluates the active ones before the new filter
// narrows them, and the count needs no further look.
TEST_F(ReadStretchTest, SwitchingAFilterOnSeesCommitsMadeSinceTheLastLook) {
    Build(600);
    std::unique_ptr<TProbeCursor> cursor = OpenProbe(b);
    const int32_t status = cursor->CreateFilter("Status = 3", false, false, true);
    cursor->ActivateFilter(status);
    const int32_t past = cursor->CreateFilter("ID > 600", false, false, true);
    EXPECT_EQ(cursor->VisibleCount(), 60);
    InsertInA(1003);
    cursor->ActivateFilter(past);
    EXPECT_EQ(cursor->VisibleCount(), 1);
    EXPECT_FALSE(BHoldsReadLock());
    InsertInA(1013);
    cursor->DeactivateFilter(past);
    EXPECT_EQ(cursor->VisibleCount(), 62);
    EXPECT_FALSE(BHoldsReadLock());
    // Switched off, then on again after another commit.
    cursor->DeactivateFilter(status);
    InsertInA(1023);
    cursor->ActivateFilter(status);
    EXPECT_EQ(cursor->VisibleCount(), 63);
    cursor->First();
    EXPECT_EQ(CurrentID(*cursor), 3);
    cursor->Last();
    EXPECT_EQ(CurrentID(*cursor), 1023);
    EXPECT_FALSE(BHoldsReadLock());
}

}  // namespace vodlocalcursor_read_stretch_test
}  // namespace exectest
