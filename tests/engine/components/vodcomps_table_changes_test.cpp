// An open table component sees what another session or another process
// committed on its next move, without Refresh: rows deleted and updated as
// well as inserted, through its plain and its indexed cursor, filtered and
// not.

#include <fcntl.h>

#include <algorithm>
#include <chrono>

#include "engine/exec/vodindexedlocalcursor.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/support/lock_range.h"

namespace comptest {
namespace vodcomps_table_changes_test {

enum class Writer { Session, Process };
enum class Order { Plain, Indexed };

struct ChangeCase {
    Writer writer;
    Order order;
    bool filtered;
};

std::string Describe(const ChangeCase& c) {
    return std::string(c.writer == Writer::Session ? "session" : "process") +
           (c.order == Order::Plain ? " plain" : " indexed") + (c.filtered ? " filtered" : "");
}

class TableChangesTest : public DemoComponentsTest {
protected:
    // T holds rows 1..4 with A = ID; Idx orders them by A descending.
    TVODDatabase& BuildT() {
        TVODDatabase& db = DemoDatabase(0);
        db.Execute("CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, PRIMARY KEY (ID))");
        db.Execute("CREATE INDEX ByA ON T (A DESC)");
        for (int i = 1; i <= 4; ++i)
            db.Execute("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i) +
                       ")");
        return db;
    }

    void RunElsewhere(Writer writer, const std::string& sql) {
        RunAsOtherWriter(writer == Writer::Process, sql);
    }
};

std::vector<std::string> Ids(TDataSet& table) {
    return Column(table, "ID");
}

// The values of a column of T in the rows a cursor shows from First, in
// ascending order (a plain cursor walks the row slots, which a row put
// back may change).
std::vector<int32_t> Sorted(TVODCursor& cursor, int32_t column) {
    std::vector<int32_t> values;
    for (cursor.First(); !cursor.IsEOF(); cursor.Next()) {
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        cursor.ReadCurrentRow(*row);
        values.push_back(row->RowValues->GetValue(column)->GetAsInteger());
    }
    std::sort(values.begin(), values.end());
    return values;
}

TEST_F(TableChangesTest, DeletesAndUpdatesOfOthersShowWithoutRefresh) {
    const ChangeCase cases[] = {
        {Writer::Session, Order::Plain, false},   {Writer::Session, Order::Plain, true},
        {Writer::Session, Order::Indexed, false}, {Writer::Session, Order::Indexed, true},
        {Writer::Process, Order::Plain, false},   {Writer::Process, Order::Plain, true},
        {Writer::Process, Order::Indexed, false}, {Writer::Process, Order::Indexed, true},
    };
    BuildT();
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(Describe(c));
        auto made = DemoTable("T");
        TVODTable& table = *made;
        if (c.order == Order::Indexed)
            table.SetIndexName("ByA");
        if (c.filtered) {
            // Every row passes until the update below moves one out.
            table.SetFilter("A < 10");
            table.SetFiltered(true);
        }
        table.Open();
        const std::vector<std::string> all = c.order == Order::Plain
                                                 ? std::vector<std::string>{"1", "2", "3", "4"}
                                                 : std::vector<std::string>{"4", "3", "2", "1"};
        ASSERT_EQ(Ids(table), all);
        ASSERT_EQ(table.RecordCount(), 4);
        table.First();
        TBookmark third;
        for (table.First(); !table.Eof(); table.Next())
            if (table.FieldByName("ID")->AsInteger() == 3)
                third = table.GetBookmark();
        ASSERT_TRUE(table.BookmarkValid(third));

        RunElsewhere(c.writer, "DELETE FROM T WHERE ID = 3");
        EXPECT_EQ(table.RecordCount(), 3);
        std::vector<std::string> left = all;
        left.erase(std::find(left.begin(), left.end(), "3"));
        EXPECT_EQ(Ids(table), left);
        EXPECT_FALSE(table.BookmarkValid(third));
        EXPECT_FALSE(table.Locate("ID", Variant(3), {}));

        RunElsewhere(c.writer, "UPDATE T SET A = 100 WHERE ID = 1");
        if (c.filtered) {
            std::vector<std::string> passing = left;
            passing.erase(std::find(passing.begin(), passing.end(), "1"));
            EXPECT_EQ(table.RecordCount(), 2);
            EXPECT_EQ(Ids(table), passing);
            EXPECT_FALSE(table.Locate("ID", Variant(1), {}));
        } else {
            ASSERT_TRUE(table.Locate("ID", Variant(1), {}));
            EXPECT_EQ(table.FieldByName("A")->AsInteger(), 100);
            if (c.order == Order::Indexed) {
                EXPECT_EQ(Ids(table), (std::vector<std::string>{"1", "4", "2"}));
            }
        }
        table.Close();
        // Back to the four rows for the next case.
        RunElsewhere(Writer::Session, "INSERT INTO T VALUES (3, 3)");
        RunElsewhere(Writer::Session, "UPDATE T SET A = 1 WHERE ID = 1");
    }
}

TEST_F(TableChangesTest, APlainCursorSeesDeletesAndUpdatesOfOthers) {
    TVODDatabase& db = BuildT();
    auto& demo = *dynamic_cast<TVODLocalDatabaseManager*>(db.DatabaseManager());
    // A cursor's row begins with the table's row identifier.
    constexpr int32_t kID = 1;
    constexpr int32_t kA = 2;
    for (Writer writer : {Writer::Session, Writer::Process}) {
        for (bool filtered : {false, true}) {
            SCOPED_TRACE(Describe({writer, Order::Plain, filtered}));
            std::unique_ptr<TVODCursor> cursor(demo.OpenTableCursor("", "T", true));
            ASSERT_EQ(dynamic_cast<TVODIndexedLocalCursor*>(cursor.get()), nullptr);
            if (filtered)
                cursor->ActivateFilter(cursor->CreateFilter("A < 10", false, false, false));
            ASSERT_EQ(Sorted(*cursor, kID), (std::vector<int32_t>{1, 2, 3, 4}));
            ASSERT_EQ(cursor->GetRowCount(), 4);

            RunElsewhere(writer, "DELETE FROM T WHERE ID = 3");
            EXPECT_EQ(Sorted(*cursor, kID), (std::vector<int32_t>{1, 2, 4}));
            EXPECT_EQ(cursor->GetRowCount(), 3);

            RunElsewhere(writer, "UPDATE T SET A = 100 WHERE ID = 1");
            if (filtered) {
                EXPECT_EQ(Sorted(*cursor, kID), (std::vector<int32_t>{2, 4}));
                EXPECT_EQ(cursor->GetRowCount(), 2);
            } else {
                EXPECT_EQ(Sorted(*cursor, kA), (std::vector<int32_t>{2, 4, 100}));
            }
            cursor.reset();
            RunElsewhere(Writer::Session, "INSERT INTO T VALUES (3, 3)");
            RunElsewhere(Writer::Session, "UPDATE T SET A = 1 WHERE ID = 1");
        }
    }
}

TEST_F(TableChangesTest, AFilterSeesAnUpdateThatMovesARowOut) {
    BuildT();
    auto table = OpenDemoTable("T");
    table->SetFilter("A < 10");
    table->SetFiltered(true);
    ASSERT_EQ(table->RecordCount(), 4);
    RunElsewhere(Writer::Process, "UPDATE T SET A = 100 WHERE ID = 1");
    table->First();
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(table->RecordCount(), 3);
    table->SetFiltered(false);
    ASSERT_TRUE(table->Locate("ID", Variant(1), {}));
    EXPECT_EQ(table->FieldByName("A")->AsInteger(), 100);
}

// The key check of a child row reads the parent table's headers again only
// when their change word moved: a parent that another session or process
// committed, or deleted, while this session holds the parent table open is
// still found, or missed.
TEST_F(TableChangesTest, AChildRowSeesParentsCommittedElsewhere) {
    TVODDatabase& db = DemoDatabase(1);
    auto companies = OpenDemoTable("Companies");
    db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1)");
    for (Writer writer : {Writer::Session, Writer::Process}) {
        const std::string id = writer == Writer::Session ? "2" : "3";
        const std::string site =
            "INSERT INTO Sites (ID, CompanyID) VALUES (" + id + "0, " + id + ")";
        EXPECT_NE(ErrorOf([&] { db.Execute(site); }), "no error") << id;
        RunElsewhere(writer, "INSERT INTO Companies (ID, Name) VALUES (" + id + ", 'New')");
        EXPECT_EQ(ErrorOf([&] { db.Execute(site); }), "no error") << id;
        RunElsewhere(writer, "DELETE FROM Sites WHERE ID = " + id + "0");
        RunElsewhere(writer, "DELETE FROM Companies WHERE ID = " + id);
        EXPECT_NE(ErrorOf([&] { db.Execute(site); }), "no error") << id;
    }
    EXPECT_EQ(companies->RecordCount(), 1);
}

// A filter that passes 2 of 200 rows bounds the index walk of its table by
// the keys of those rows. Rows that others insert beyond those keys, delete,
// and update into or out of the filter show on the next move, alone and
// with a key range on the same index, and the filter opened again after
// another session altered the table shows the same rows.
TEST_F(TableChangesTest, ASmallFilterResultFollowsChangesOfOthers) {
    TVODDatabase& db = DemoDatabase(0);
    for (Writer writer : {Writer::Session, Writer::Process}) {
        for (bool ranged : {false, true}) {
            SCOPED_TRACE(std::string(writer == Writer::Session ? "session" : "process") +
                         (ranged ? " ranged" : ""));
            // A = ID mod 100, indexed: A = 7 holds IDs 7 and 107.
            db.Execute("CREATE TABLE F (ID INTEGER NOT NULL, A INTEGER, PRIMARY KEY (ID))");
            db.Execute("CREATE INDEX ByA ON F (A)");
            std::string values;
            for (int i = 1; i <= 200; ++i)
                values += (i == 1 ? "(" : ", (") + std::to_string(i) + ", " +
                          std::to_string(i % 100) + ")";
            db.Execute("INSERT INTO F VALUES " + values);
            auto open = [&] {
                auto table = DemoTable("F");
                table->SetFilter("A = 7");
                table->SetFiltered(true);
                table->Open();
                if (ranged) {
                    table->SetRangeStart();
                    table->FieldByName("ID")->SetAsInteger(5);
                    table->SetRangeEnd();
                    table->FieldByName("ID")->SetAsInteger(150);
                    table->ApplyRange();
                }
                return table;
            };
            auto expect = [&](TVODTable& table, std::vector<std::string> all,
                              std::vector<std::string> inRange) {
                const std::vector<std::string>& shown = ranged ? inRange : all;
                EXPECT_EQ(table.RecordCount(), static_cast<int32_t>(shown.size()));
                EXPECT_EQ(Ids(table), shown);
                std::vector<std::string> backward;
                for (table.Last(); !table.Bof(); table.Prior())
                    backward.push_back(table.FieldByName("ID")->AsString());
                EXPECT_EQ(backward, std::vector<std::string>(shown.rbegin(), shown.rend()));
            };
            auto table = open();
            expect(*table, {"7", "107"}, {"7", "107"});
            RunElsewhere(writer, "INSERT INTO F VALUES (250, 7), (0, 7)");
            expect(*table, {"0", "7", "107", "250"}, {"7", "107"});
            RunElsewhere(writer, "DELETE FROM F WHERE ID = 7");
            RunElsewhere(writer, "UPDATE F SET A = 8 WHERE ID = 107");
            RunElsewhere(writer, "UPDATE F SET A = 7 WHERE ID IN (120, 160)");
            expect(*table, {"0", "120", "160", "250"}, {"120"});
            // A row this table itself adds and one it moves out.
            table->Append();
            table->FieldByName("ID")->SetAsInteger(7);
            table->FieldByName("A")->SetAsInteger(7);
            table->Post();
            ASSERT_TRUE(table->Locate("ID", Variant(160), {}) || ranged);
            if (!ranged) {
                table->Edit();
                table->FieldByName("A")->SetAsInteger(9);
                table->Post();
            }
            expect(*table, {"0", "7", "120", "250"}, {"7", "120"});
            table.reset();
            RunElsewhere(Writer::Session, "ALTER TABLE F ADD COLUMN B INTEGER");
            table = open();
            expect(*table, {"0", "7", "120", "250"}, {"7", "120"});
            table.reset();
            db.Execute("DROP TABLE F");
        }
    }
}

// A filter on a name prefix whose keys fill many leaves of a
// case-insensitive index (its walk adds the leaves after the first from the
// cached pages, one at a time, without a copy) counts and shows what another
// session or process committed: rows inserted inside the run and at both of
// its ends (splitting its leaves), deleted, and updated into and out of it.
TEST_F(TableChangesTest, APrefixFilterOverManyLeavesFollowsChangesOfOthers) {
    TVODDatabase& db = DemoDatabase(0);
    for (Writer writer : {Writer::Session, Writer::Process}) {
        SCOPED_TRACE(writer == Writer::Session ? "session" : "process");
        db.Execute(
            "CREATE TABLE P (ID INTEGER NOT NULL, Name VARCHAR(30) COLLATE ANSI_CI, "
            "PRIMARY KEY (ID))");
        db.Execute("CREATE INDEX ByName ON P (Name)");
        // 'Name 1*' holds 1, 10..19, 100..199 and 1000..1999: 1,111 rows.
        for (int start = 1; start <= 3000; start += 500) {
            std::string values;
            for (int i = start; i < start + 500; ++i)
                values += (i == start ? "(" : ", (") + std::to_string(i) + ", 'Name " +
                          std::to_string(i) + "')";
            db.Execute("INSERT INTO P VALUES " + values);
        }
        auto table = DemoTable("P");
        table->SetFilter("Name = 'name 1*'");
        table->SetFiltered(true);
        table->Open();
        auto firstIds = [&](int count) {
            std::vector<std::string> ids;
            for (table->First(); !table->Eof() && static_cast<int>(ids.size()) < count;
                 table->Next())
                ids.push_back(table->FieldByName("ID")->AsString());
            return ids;
        };
        EXPECT_EQ(table->RecordCount(), 1111);
        EXPECT_EQ(firstIds(3), (std::vector<std::string>{"1", "10", "11"}));
        // In the run: 'NAME 1500x' sorts among 'Name 15..'; at its ends:
        // 'name 1' before every key of it, 'Name 1zz' after.
        std::string inserted;
        for (int i = 0; i < 300; ++i)
            inserted += (i == 0 ? "(" : ", (") + std::to_string(5000 + i) + ", 'NAME 1500" +
                        std::to_string(i) + "')";
        RunElsewhere(writer, "INSERT INTO P VALUES " + inserted);
        RunElsewhere(writer, "INSERT INTO P VALUES (0, 'name 1'), (9000, 'Name 1zz')");
        EXPECT_EQ(table->RecordCount(), 1413);
        EXPECT_EQ(firstIds(3), (std::vector<std::string>{"0", "1", "10"}));
        RunElsewhere(writer, "DELETE FROM P WHERE ID BETWEEN 1000 AND 1499 OR ID = 0");
        RunElsewhere(writer, "UPDATE P SET Name = 'Other' WHERE ID IN (1, 10)");
        RunElsewhere(writer, "UPDATE P SET Name = 'name 1a' WHERE ID IN (2, 2999)");
        EXPECT_EQ(table->RecordCount(), 1413 - 501 - 2 + 2);
        EXPECT_EQ(firstIds(3), (std::vector<std::string>{"2", "11", "12"}));
        table.reset();
        db.Execute("DROP TABLE P");
    }
}

// A forked process holds a byte range of Demo's lock file, as a writer
// holds a table's write range while it commits, for holdMs, and answers
// (steady clock, nanoseconds) when it let go.
class TForeignRangeHolder {
public:
    TForeignRangeHolder(const std::string& lockFile, int64_t offset, int64_t length, int holdMs) {
        if (pipe(fds_) != 0)
            return;
        pid_ = fork();
        if (pid_ != 0) {
            close(fds_[1]);
            return;
        }
        close(fds_[0]);
        const int fd = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        int64_t answer = fd >= 0 && TakeWriteRange(fd, offset, length) ? 0 : -1;
        if (write(fds_[1], &answer, sizeof answer) != sizeof answer || answer != 0)
            _exit(1);
        usleep(holdMs * 1000);
        answer = std::chrono::steady_clock::now().time_since_epoch().count();
        if (!GiveBackRange(fd, offset, length) ||
            write(fds_[1], &answer, sizeof answer) != sizeof answer)
            _exit(1);
        _exit(0);
    }
    ~TForeignRangeHolder() {
        if (pid_ > 0) {
            close(fds_[0]);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Whether the child holds the range now.
    bool Held() { return pid_ > 0 && Next() == 0; }
    // When the child let go, -1 when it failed.
    int64_t ReleasedAt() { return Next(); }

private:
    int64_t Next() {
        int64_t value = -1;
        return read(fds_[0], &value, sizeof value) == sizeof value ? value : -1;
    }
    int fds_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// Reads of an open table take its read lock in the lock file whatever the
// session holds of the table already (its open's shared lock): a move that
// reads the files waits while another process holds the table's write
// range, and ends after that process let go.
TEST_F(TableChangesTest, AMoveWaitsWhileAnotherProcessHoldsTheWriteRange) {
    TVODDatabase& db = DemoDatabase(400);
    auto& database = dynamic_cast<TVODLocalDatabaseManager&>(*db.DatabaseManager());
    auto& catalogTable = *static_cast<TVODBaseTable*>(
        database.Catalog().DefaultSchema().BaseTables().FindByName("Companies", true));
    auto table = DemoTable("Companies");
    table->SetFilter("Amount = 7.25 OR Amount = 390.25");
    table->SetFiltered(true);
    table->Open();
    table->First();
    ASSERT_EQ(table->FieldByName("ID")->AsInteger(), 7);
    ASSERT_TRUE(catalogTable.HoldsLock(vodlock::Shared));
    ASSERT_FALSE(catalogTable.HoldsLock(vodlock::Read));

    TForeignRangeHolder writer(DemoPath() + "VODDatabase.VODLck",
                               catalogTable.GetLockOffset(vodlock::Write),
                               catalogTable.GetLockLength(vodlock::Write), 300);
    ASSERT_TRUE(writer.Held());
    table->Next();
    const int64_t moved = std::chrono::steady_clock::now().time_since_epoch().count();
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 390);
    const int64_t released = writer.ReleasedAt();
    ASSERT_GT(released, 0);
    EXPECT_GE(moved, released) << "the move read the table under another's write";
    EXPECT_FALSE(catalogTable.HoldsLock(vodlock::Read));
}

// A filter result whose rows lie far apart in the primary key (A = 7 holds
// every 1000th of 6,000 IDs, each in another leaf): the walk moves from one
// shown key to the next by the filter's kept keys. What another writer
// commits between two moves shows on the next one, the moves around the
// row the walk stands on go to its true neighbours, and a bookmark and an
// edit of that row work as anywhere else.
TEST_F(TableChangesTest, AWalkOverFarApartRowsFollowsChangesBetweenMoves) {
    TVODDatabase& db = DemoDatabase(0);
    // The writer: another session or process, or a statement of the walk's
    // own session.
    enum class By { Session, Process, Own };
    struct WalkCase {
        const char* name;
        By writer;
        // Run by the other writer while the walk stands on ID 2007.
        const char* sql;
        // The moves after it ('N' Next, 'P' Prior) and the ID each shows
        // ("EOF"/"BOF" at an end).
        const char* moves;
        std::vector<std::string> shown;
    };
    const std::vector<WalkCase> cases = {
        {"nothing",
         By::Session,
         "",
         "NNNPPPPP",
         {"3007", "4007", "5007", "4007", "3007", "2007", "1007", "7"}},
        {"next deleted",
         By::Session,
         "DELETE FROM F WHERE ID = 3007",
         "NPP",
         {"4007", "2007", "1007"}},
        {"inserted between",
         By::Process,
         "INSERT INTO F VALUES (2500, 7)",
         "NNPP",
         {"2500", "3007", "2500", "2007"}},
        {"next moved out",
         By::Process,
         "UPDATE F SET A = 8 WHERE ID = 3007",
         "NP",
         {"4007", "2007"}},
        {"moved in",
         By::Session,
         "UPDATE F SET A = 7 WHERE ID IN (3500, 1500)",
         "NNNPPPP",
         {"3007", "3500", "4007", "3500", "3007", "2007", "1500"}},
        {"current deleted",
         By::Process,
         "DELETE FROM F WHERE ID = 2007",
         "NPP",
         {"3007", "1007", "7"}},
        {"current deleted, back",
         By::Session,
         "DELETE FROM F WHERE ID = 2007",
         "PN",
         {"1007", "3007"}},
        {"key changed",
         By::Session,
         "UPDATE F SET ID = 6500 WHERE ID = 4007",
         "NNNN",
         {"3007", "5007", "6500", "EOF"}},
        {"own delete",
         By::Own,
         "DELETE FROM F WHERE ID IN (1007, 3007)",
         "NPP",
         {"4007", "2007", "7"}},
        {"own insert", By::Own, "INSERT INTO F VALUES (2500, 7)", "NPN", {"2500", "2007", "2500"}},
    };
    db.Execute("CREATE TABLE F (ID INTEGER NOT NULL, A INTEGER, PRIMARY KEY (ID))");
    // ID 2500 is left free for a row to come.
    std::string values;
    for (int i = 1; i <= 6000; ++i)
        if (i != 2500)
            values +=
                (i == 1 ? "(" : ", (") + std::to_string(i) + ", " + std::to_string(i % 1000) + ")";
    db.Execute("INSERT INTO F VALUES " + values);
    db.Execute("CREATE TABLE Kept (ID INTEGER NOT NULL, A INTEGER, PRIMARY KEY (ID))");
    db.Execute("INSERT INTO Kept SELECT ID, A FROM F");
    // Rows put back into the freed slots take new row IDs: a row's ID and
    // its slot differ from here on.
    auto putBack = [&] {
        db.Execute("DELETE FROM F WHERE ID > 0");
        db.Execute("INSERT INTO F SELECT ID, A FROM Kept");
    };
    putBack();
    auto id = [](TVODTable& table) { return table.FieldByName("ID")->AsString(); };
    // The filtered table, walked to the third row it shows.
    auto openOn2007 = [&] {
        auto table = DemoTable("F");
        table->SetFilter("A = 7");
        table->SetFiltered(true);
        table->Open();
        table->First();
        table->Next();
        table->Next();
        return table;
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = openOn2007();
        ASSERT_EQ(id(*table), "2007");
        if (c.writer == By::Own)
            db.Execute(c.sql);
        else if (*c.sql)
            RunElsewhere(c.writer == By::Process ? Writer::Process : Writer::Session, c.sql);
        std::vector<std::string> shown;
        for (const char* move = c.moves; *move; ++move) {
            if (*move == 'N')
                table->Next();
            else
                table->Prior();
            shown.push_back(table->Eof() && *move == 'N'   ? "EOF"
                            : table->Bof() && *move == 'P' ? "BOF"
                                                           : id(*table));
        }
        EXPECT_EQ(shown, c.shown);
        table.reset();
        putBack();
    }
    // A bookmark taken on a row the walk reached by the kept keys, and an
    // edit of that row that moves it out of the filter.
    auto table = openOn2007();
    TBookmark mark = table->GetBookmark();
    table->Next();
    table->Next();
    ASSERT_EQ(id(*table), "4007");
    table->GotoBookmark(mark);
    EXPECT_EQ(id(*table), "2007");
    table->Next();
    EXPECT_EQ(id(*table), "3007");
    table->Edit();
    table->FieldByName("A")->SetAsInteger(9);
    table->Post();
    EXPECT_EQ(Ids(*table), (std::vector<std::string>{"7", "1007", "2007", "4007", "5007"}));
    // The row the walk stands on, deleted through the table: the next row
    // shows, and the row before it lies where it did.
    table->First();
    table->Next();
    table->Next();
    ASSERT_EQ(id(*table), "2007");
    table->Delete();
    EXPECT_EQ(id(*table), "4007");
    table->Prior();
    EXPECT_EQ(id(*table), "1007");
    table->Next();
    table->Next();
    EXPECT_EQ(id(*table), "5007");
}

}  // namespace vodcomps_table_changes_test
}  // namespace comptest
