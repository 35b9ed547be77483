// Cached updates through cursors of a real session on disk: changes made
// through the cache cursor stay private until applied (a second session
// looks), cancel and restart, applying once, an apply that a neighbour's
// duplicate makes fail, the failure records, and the rule that nothing of
// the cache reaches the disk.

#include <filesystem>
#include <set>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/session/vodcachedupdatesmgr.h"
#include "tests/engine/exec/query_fixture.h"

namespace cached_updates_test {

using enginetest::ErrorOf;
using querytest::TRows;

class CachedUpdatesTest : public querytest::QueryFixture {
protected:
    void SetUp() override {
        session = &DiskSession();
        RunConfigSQL(*session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        db = &OpenDatabase(*session, "D");
        querytest::RunSQL(*db,
                          "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), "
                          "Kind INTEGER DEFAULT 7, PRIMARY KEY (ID))");
        Run(*db, "INSERT INTO T VALUES (1, 'a', 1), (2, 'b', 2), (3, NULL, 3)");
    }

    std::unique_ptr<TVODLocalCursor> Cursor(TVODLocalDatabaseManager& database) {
        return std::unique_ptr<TVODLocalCursor>(
            static_cast<TVODLocalCursor*>(database.OpenTableCursor("", "T", false)));
    }

    static TRows Rows(TVODLocalDatabaseManager& database) {
        return Query(database, "SELECT ID, Name, Kind FROM T ORDER BY ID");
    }

    TVODLocalDatabaseManager& Neighbour() {
        if (!neighbour)
            neighbour = &OpenDatabase(DiskSession("S2"), "D");
        return *neighbour;
    }

    int32_t LoggedUnder(int32_t code) {
        int32_t count = 0;
        for (const TVODLogEvent& event : enginetest::LogEvents(*session))
            count += event.Function == code ? 1 : 0;
        return count;
    }

    // Row work through a cursor, as a dataset does it (an empty name is
    // left NULL).
    static void Insert(TVODCursor& cursor, int32_t id, const std::string& name) {
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        cursor.InitializeRow(*row);
        row->RowValues->GetValue(1)->SetAsInteger(id);
        if (!name.empty())
            row->RowValues->GetValue(2)->SetAsString(name);
        ASSERT_TRUE(cursor.InsertRow(*row));
    }
    // Positions on the row of id and reads it for an edit.
    static std::unique_ptr<TVODCursorRow> Seek(TVODCursor& cursor, int32_t id) {
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        for (cursor.First(); !cursor.IsEOF(); cursor.Next()) {
            cursor.ReadCurrentRow(*row);
            if (row->RowValues->GetValue(1)->GetAsInteger() == id) {
                cursor.GetCurrentRow(*row, true);
                return row;
            }
        }
        ADD_FAILURE() << "no row " << id;
        return nullptr;
    }
    static void Rename(TVODCursor& cursor, int32_t id, const std::string& name) {
        std::unique_ptr<TVODCursorRow> row = Seek(cursor, id);
        ASSERT_TRUE(row);
        row->RowValues->GetValue(2)->SetAsString(name);
        ASSERT_TRUE(cursor.UpdateRow(*row));
    }
    static void Delete(TVODCursor& cursor, int32_t id) {
        std::unique_ptr<TVODCursorRow> row = Seek(cursor, id);
        ASSERT_TRUE(row);
        ASSERT_TRUE(cursor.DeleteRow(*row));
    }

    // Every file under the scratch folder.
    std::set<std::string> Files() const {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
            files.insert(entry.path().string());
        return files;
    }

    TVODLocalSessionManager* session = nullptr;
    TVODLocalDatabaseManager* db = nullptr;
    TVODLocalDatabaseManager* neighbour = nullptr;
};

const TRows kOriginal = {{"1", "a", "1"}, {"2", "b", "2"}, {"3", "NULL", "3"}};

TEST_F(CachedUpdatesTest, ATableKeyedOnlyByItsRowIDCannotCache) {
    querytest::RunSQL(*db, "CREATE TABLE R (ID INTEGER, Name VARCHAR(20))");
    std::unique_ptr<TVODCursor> cursor(db->OpenTableCursor("", "R", false));
    EXPECT_EQ(ErrorOf([&] { cursor->StartCachedUpdates(); }),
              "1307 Error caching updates for the cursor R (Cursor does not have access to a "
              "primary key for the underlying table, view, or query)");
    EXPECT_EQ(LoggedUnder(242), 1);
}

TEST_F(CachedUpdatesTest, ChangesStayPrivateUntilAppliedAndApplyOnce) {
    std::unique_ptr<TVODLocalCursor> cursor = Cursor(*db);
    const std::set<std::string> filesBefore = Files();
    cursor->StartCachedUpdates();
    TVODCursor& cache = *cursor->CacheCursor();
    // The cache holds a copy of the rows, NULLs and all (no default
    // fills them).
    EXPECT_EQ(querytest::ReadRows(cache), kOriginal);

    Insert(cache, 4, "d");
    Rename(cache, 2, "B");
    Delete(cache, 3);
    EXPECT_EQ(querytest::ReadRows(cache),
              (TRows{{"1", "a", "1"}, {"2", "B", "2"}, {"4", "d", "NULL"}}));
    // Neither this session's table nor a neighbour sees them.
    EXPECT_EQ(Rows(*db), kOriginal);
    EXPECT_EQ(Rows(Neighbour()), kOriginal);
    // The cache lives in memory only: no file appeared anywhere.
    EXPECT_EQ(Files(), filesBefore);

    cursor->ApplyCachedUpdates(false);
    // The insert takes the real table's default, as an insert there would.
    const TRows applied = {{"1", "a", "1"}, {"2", "B", "2"}, {"4", "d", "7"}};
    EXPECT_EQ(Rows(*db), applied);
    EXPECT_EQ(Rows(Neighbour()), applied);
    EXPECT_EQ(querytest::ReadRows(*cursor).size(), 3u);

    // The changes went with the apply: a second one changes nothing.
    Run(Neighbour(), "UPDATE T SET Name = 'n' WHERE ID = 1");
    cursor->ApplyCachedUpdates(false);
    EXPECT_EQ(Rows(*db), (TRows{{"1", "n", "1"}, {"2", "B", "2"}, {"4", "d", "7"}}));
}

TEST_F(CachedUpdatesTest, CancelDiscardsAndASecondStartReloadsTheSameCache) {
    std::unique_ptr<TVODLocalCursor> cursor = Cursor(*db);
    cursor->StartCachedUpdates();
    TVODCursor* cache = cursor->CacheCursor();
    Insert(*cache, 9, "z");
    Delete(*cache, 1);
    cursor->CancelCachedUpdates();
    EXPECT_EQ(querytest::ReadRows(*cache), kOriginal);
    cursor->ApplyCachedUpdates(false);
    EXPECT_EQ(Rows(*db), kOriginal);

    // A change recorded before a restart is dropped with the reload, and
    // the restart shows what a neighbour committed meanwhile.
    Rename(*cache, 2, "lost");
    Run(Neighbour(), "INSERT INTO T VALUES (5, 'e', 5)");
    cursor->StartCachedUpdates();
    EXPECT_EQ(cursor->CacheCursor(), cache);
    EXPECT_EQ(querytest::ReadRows(*cache).back(), (std::vector<std::string>{"5", "e", "5"}));
    cursor->ApplyCachedUpdates(false);
    EXPECT_EQ(Rows(*db)[1], (std::vector<std::string>{"2", "b", "2"}));
}

TEST_F(CachedUpdatesTest, TheCopyKeepsItsIdentityValues) {
    querytest::RunSQL(*db,
                      "CREATE TABLE S (ID INTEGER NOT NULL, N INTEGER GENERATED ALWAYS AS "
                      "IDENTITY, PRIMARY KEY (ID))");
    Run(*db, "INSERT INTO S (ID) VALUES (10), (20), (30)");
    Run(*db, "DELETE FROM S WHERE ID = 10");
    // An indexed cursor this time: the cache follows its order.
    std::unique_ptr<TVODLocalCursor> cursor(
        static_cast<TVODLocalCursor*>(db->OpenTable("", "S", false, false)));
    cursor->StartCachedUpdates();
    EXPECT_EQ(cursor->CacheCursor()->GetActiveIndex(), cursor->GetActiveIndex());
    EXPECT_EQ(querytest::ReadRows(*cursor->CacheCursor()), (TRows{{"20", "2"}, {"30", "3"}}));
    // A row inserted in the cache takes the real table's identity when
    // applied.
    Insert(*cursor->CacheCursor(), 40, "");
    cursor->ApplyCachedUpdates(false);
    EXPECT_EQ(Query(*db, "SELECT ID, N FROM S ORDER BY ID"),
              (TRows{{"20", "2"}, {"30", "3"}, {"40", "4"}}));
}

TEST_F(CachedUpdatesTest, ATableWithTextIndexAndForeignKeyCaches) {
    RunScript(*db, enginetest::kDemoTables);
    Run(*db,
        "INSERT INTO Companies (ID, Name, Notes) VALUES (1, 'One', 'alpha text'), "
        "(2, 'Two', 'beta text')");
    Run(*db, "INSERT INTO Sites (ID, CompanyID, Town) VALUES (1, 1, 'X')");
    for (const char* table : {"Companies", "Sites"}) {
        SCOPED_TRACE(table);
        std::unique_ptr<TVODLocalCursor> cursor(
            static_cast<TVODLocalCursor*>(db->OpenTable("", table, false, false)));
        cursor->StartCachedUpdates();
        TVODCursor& cache = *cursor->CacheCursor();
        std::unique_ptr<TVODCursorRow> row = Seek(cache, 1);
        ASSERT_TRUE(row);
        row->RowValues->GetValue(cache.Columns().FindByName("Town", true)->Position())
            ->SetAsString("Cached");
        ASSERT_TRUE(cache.UpdateRow(*row));
        cursor->ApplyCachedUpdates(false);
    }
    EXPECT_EQ(Query(*db,
                    "SELECT C.Town, S.Town, C.Notes FROM Companies C, Sites S WHERE "
                    "S.CompanyID = C.ID AND C.Notes CONTAINS 'alpha'"),
              (TRows{{"Cached", "Cached", "alpha text"}}));
}

TEST_F(CachedUpdatesTest, AnApplyWithNothingChangedWritesNoUpdateRecord) {
    Run(*db, "PUBLISH DATABASE D TABLES T");
    std::unique_ptr<TVODLocalCursor> cursor = Cursor(*db);
    auto& table = dynamic_cast<TVODTableManager&>(cursor->Table());
    const int64_t published = table.GetPublishedSize();
    cursor->StartCachedUpdates();
    cursor->ApplyCachedUpdates(false);
    EXPECT_EQ(table.GetPublishedSize(), published);
    TVODMemoryStream records;
    table.SaveAllUpdatesToStream(records, false);
    EXPECT_EQ(records.GetSize(), 0);

    // A change applied is recorded once in the real table.
    Rename(*cursor->CacheCursor(), 1, "x");
    cursor->ApplyCachedUpdates(false);
    table.SaveAllUpdatesToStream(records, false);
    EXPECT_GT(records.GetSize(), 0);
    EXPECT_EQ(Rows(*db)[0], (std::vector<std::string>{"1", "x", "1"}));
}

TEST_F(CachedUpdatesTest, AnApplyThatFailsChangesNothingAndKeepsTheCache) {
    std::unique_ptr<TVODLocalCursor> cursor = Cursor(*db);
    cursor->StartCachedUpdates();
    TVODCursor& cache = *cursor->CacheCursor();
    Rename(cache, 1, "first");
    Delete(cache, 2);
    Insert(cache, 8, "mine");
    // A neighbour makes the key meanwhile.
    Run(Neighbour(), "INSERT INTO T VALUES (8, 'theirs', 0)");
    const TRows before = Rows(*db);

    const std::string error = ErrorOf([&] { cursor->ApplyCachedUpdates(false); });
    EXPECT_EQ(error.substr(0, 5), "1305 ") << error;
    EXPECT_EQ(LoggedUnder(243), 1);
    EXPECT_EQ(Rows(*db), before);
    EXPECT_EQ(Rows(Neighbour()), before);

    // The changes are still cached: with the neighbour's row gone they
    // apply.
    Run(Neighbour(), "DELETE FROM T WHERE ID = 8");
    cursor->ApplyCachedUpdates(false);
    EXPECT_EQ(Rows(*db), (TRows{{"1", "first", "1"}, {"3", "NULL", "3"}, {"8", "mine", "7"}}));
}

TEST_F(CachedUpdatesTest, AStreamOfRecordsFailsWholeUnlessMissingRowsAreIgnored) {
    // Records of a cache with one good change and one update of a missing
    // row: nothing lands unless missing rows are ignored.
    TVODMemoryStream stream;
    std::unique_ptr<TVODLocalCursor> cursor = Cursor(*db);
    cursor->StartCachedUpdates();
    Insert(*cursor->CacheCursor(), 6, "f");
    Rename(*cursor->CacheCursor(), 3, "C");
    Run(*db, "DELETE FROM T WHERE ID = 3");
    const TRows before = Rows(*db);
    cursor->CachedUpdates->Manager()->SaveCachedUpdates(*cursor->CachedUpdates, stream, false);
    const auto size = static_cast<int32_t>(stream.GetSize());
    stream.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { cursor->ApplyUpdatesFromStream(stream, size, false); }).substr(0, 5),
              "1305 ");
    EXPECT_EQ(Rows(*db), before);
    EXPECT_EQ(LoggedUnder(243), 1);
    stream.SetPosition(0);
    cursor->ApplyUpdatesFromStream(stream, size, true);
    EXPECT_EQ(Rows(*db), (TRows{{"1", "a", "1"}, {"2", "b", "2"}, {"6", "f", "7"}}));
}

TEST_F(CachedUpdatesTest, ThePrivateSessionGoesWithTheSession) {
    std::unique_ptr<TVODLocalCursor> cursor = Cursor(*db);
    cursor->StartCachedUpdates();
    TVODCachedUpdatesManager& manager = *session->GetCachedUpdatesManager();
    EXPECT_TRUE(manager.Started());
    TVODCachedUpdatesSessionManager& cacheSession = manager.CacheSession();
    EXPECT_EQ(cacheSession.SessionName, "CacheManager");
    EXPECT_TRUE(cacheSession.Settings->GetConfigMemory());
    EXPECT_NE(cacheSession.SessionID(), session->SessionID());
    // The cache table is the cache database's, marked and published.
    TVODBaseTable* table = cursor->CachedUpdates->Table();
    EXPECT_TRUE(table->CachedUpdates);
    EXPECT_TRUE(table->Published());
    EXPECT_FALSE(table->LoadingCache);

    // Freeing the cursor discards its cache table; stopping closes the
    // private session, and a new start makes a fresh cache.
    cursor.reset();
    EXPECT_EQ(cacheSession.CacheDatabase()->Catalog().DefaultSchema().TemporaryTables().Count(), 0);
    manager.StopCacheSession();
    EXPECT_FALSE(cacheSession.IsOpen);
    cursor = Cursor(*db);
    cursor->StartCachedUpdates();
    Insert(*cursor->CacheCursor(), 4, "d");
    cursor->ApplyCachedUpdates(false);
    EXPECT_EQ(Rows(*db).size(), 4u);

    // Closing the session closes the private one and frees it with the
    // manager (the session itself stays registered until destroyed); the
    // session frees the caching cursor, whose area was released before.
    const int32_t sessionsBefore = engine.SessionCount();
    static_cast<void>(cursor.release());
    session->CloseSession();
    EXPECT_EQ(engine.SessionCount(), sessionsBefore - 1);
}

}  // namespace cached_updates_test
