// A closed table opened again after another user changed it: the engine
// keeps a closed table's file managers for its next open, and what a
// reader sees must be what the files and the catalog hold now, whatever
// another session or another process did in between (a new definition,
// new files under the same name, new rows, the rows moved by a pack).

#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace parked_tables_test {

using comptest::DemoComponentsTest;
using comptest::ErrorOf;
using comptest::ForTable;
using comptest::QueryRows;

// What another user does to {T} between two reads, and what the reads
// below then give: every row by ID, the row of ID 2 through the primary
// key, and the IDs in the order of the index on Val.
struct TableChange {
    const char* name;
    std::vector<const char*> statements;
    std::vector<std::string> rows;
    std::vector<std::string> second;
    std::vector<std::string> byVal;
};

const char kCreate[] = "CREATE TABLE {T} (ID INTEGER NOT NULL, Val VARCHAR(10), PRIMARY KEY (ID))";

std::vector<TableChange> Changes() {
    return {
        {"altered",
         {"ALTER TABLE {T} ADD COLUMN Extra INTEGER", "UPDATE {T} SET Extra = ID * 10"},
         {"1|one|10", "2|two|20", "3|three|30"},
         {"2|two|20"},
         {"1", "3", "2"}},
        // The kept managers have none for BLOBs: the next open makes it.
        {"given a CLOB column and its first CLOB",
         {"ALTER TABLE {T} ADD COLUMN Note CLOB", "UPDATE {T} SET Note = 'a note' WHERE ID = 2"},
         {"1|one|NULL", "2|two|a note", "3|three|NULL"},
         {"2|two|a note"},
         {"1", "3", "2"}},
        {"its index made anew on another column",
         {"DROP INDEX ByVal FROM {T}", "CREATE INDEX ByVal ON {T} (ID)"},
         {"1|one", "2|two", "3|three"},
         {"2|two"},
         {"1", "3", "2"}},
        {"dropped and made anew",
         {"DROP TABLE {T}", kCreate, "CREATE INDEX ByVal ON {T} (Val)",
          "INSERT INTO {T} VALUES (2, 'zwei')", "INSERT INTO {T} VALUES (7, 'sieben')"},
         {"2|zwei", "7|sieben"},
         {"2|zwei"},
         {"7", "2"}},
        {"rows written",
         {"INSERT INTO {T} VALUES (4, 'four')", "UPDATE {T} SET Val = 'deux' WHERE ID = 2",
          "DELETE FROM {T} WHERE ID = 1"},
         {"2|deux", "3|three", "4|four"},
         {"2|deux"},
         {"2", "4", "3"}},
        // The packed files take the old files' counters: only their
        // identity tells them apart, and the rows sit in other slots.
        {"packed in the order of Val",
         {"OPTIMIZE TABLE {T} USING ByVal"},
         {"1|one", "2|two", "3|three"},
         {"2|two"},
         {"1", "3", "2"}},
        {"emptied", {"EMPTY TABLE {T}"}, {}, {}, {}},
        // The emptied files start their counters afresh, and the same
        // number of rows comes back under the same keys.
        {"emptied and written anew",
         {"EMPTY TABLE {T}", "INSERT INTO {T} VALUES (1, 'uno')",
          "INSERT INTO {T} VALUES (2, 'dos')", "INSERT INTO {T} VALUES (3, 'tres')"},
         {"1|uno", "2|dos", "3|tres"},
         {"2|dos"},
         {"2", "3", "1"}},
        {"restructured, a column retyped",
         {"ALTER TABLE {T} ALTER COLUMN Val AS VARCHAR(20)",
          "UPDATE {T} SET Val = 'a longer value' WHERE ID = 2"},
         {"1|one", "2|a longer value", "3|three"},
         {"2|a longer value"},
         {"2", "1", "3"}},
        {"a row deleted and packed",
         {"DELETE FROM {T} WHERE ID = 1", "OPTIMIZE TABLE {T}"},
         {"2|two", "3|three"},
         {"2|two"},
         {"3", "2"}},
    };
}

class ParkedTablesTest : public DemoComponentsTest {
protected:
    void SetUp() override {
        DemoComponentsTest::SetUp();
        db = &DemoDatabase(0);
    }

    // Table named table with rows 1 to 3 and an index on Val, read once so
    // that it is closed with its structures kept.
    void MakeTable(const std::string& table) {
        db->Execute(ForTable(kCreate, table));
        db->Execute(ForTable("CREATE INDEX ByVal ON {T} (Val)", table));
        db->Execute(ForTable("INSERT INTO {T} VALUES (1, 'one')", table));
        db->Execute(ForTable("INSERT INTO {T} VALUES (2, 'two')", table));
        db->Execute(ForTable("INSERT INTO {T} VALUES (3, 'three')", table));
        ExpectReads(table, {"1|one", "2|two", "3|three"}, {"2|two"}, {"1", "3", "2"});
    }

    static void ExpectReads(const std::string& table, const std::vector<std::string>& rows,
                            const std::vector<std::string>& second,
                            const std::vector<std::string>& byVal) {
        EXPECT_EQ(QueryRows(ForTable("SELECT * FROM {T} ORDER BY ID", table)), rows);
        EXPECT_EQ(QueryRows(ForTable("SELECT * FROM {T} WHERE ID = 2", table)), second);
        EXPECT_EQ(QueryRows(ForTable("SELECT ID FROM {T} ORDER BY Val", table)), byVal);
    }

    TVODDatabase* db = nullptr;
};

TEST_F(ParkedTablesTest, AnotherUsersChangesAreSeenOnTheNextOpen) {
    int n = 0;
    for (bool forked : {false, true}) {
        for (const TableChange& change : Changes()) {
            SCOPED_TRACE(std::string(change.name) + (forked ? " by another process" : ""));
            const std::string table = "P" + std::to_string(++n);
            MakeTable(table);
            for (const char* statement : change.statements)
                RunAsOtherWriter(forked, ForTable(statement, table));
            ExpectReads(table, change.rows, change.second, change.byVal);
        }
    }
}

// A closed table keeps for its next open the blocks its last statement
// read, in its kept managers: the first statement after another user's
// change reads those very blocks again (index pages of the same path, the
// row and its CLOB), so a block kept past the change would show.
TEST_F(ParkedTablesTest, TheSameReadRightAfterAnotherUsersChangeSeesIt) {
    struct Change {
        const char* name;
        const char* query;
        const char* statement;
        std::vector<std::string> after;
    };
    const char* byKey = "SELECT ID FROM {T} WHERE ID >= 2";
    const char* byVal = "SELECT ID FROM {T} WHERE Val >= 'o' ORDER BY Val";
    const char* second = "SELECT * FROM {T} WHERE ID = 2";
    const char* all = "SELECT ID, Val FROM {T}";
    const std::vector<Change> changes = {
        {"a row inserted", byKey, "INSERT INTO {T} VALUES (4, 'four', 'n4')", {"2", "3", "4"}},
        {"a key moved", byVal, "UPDATE {T} SET Val = 'aaa' WHERE ID = 3", {"1", "2"}},
        {"a CLOB rewritten",
         second,
         "UPDATE {T} SET Note = 'a longer note' WHERE ID = 2",
         {"2|two|a longer note"}},
        // Every query reads the table's first row at its open, and the row
        // it ended on: both are kept.
        {"the row read rewritten",
         second,
         "UPDATE {T} SET Val = 'deux' WHERE ID = 2",
         {"2|deux|n2"}},
        {"the first row deleted", all, "DELETE FROM {T} WHERE ID = 1", {"2|two", "3|three"}},
        {"the first row rewritten",
         all,
         "UPDATE {T} SET Val = 'eins' WHERE ID = 1",
         {"1|eins", "2|two", "3|three"}},
    };
    int n = 0;
    for (bool forked : {false, true}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (forked ? " by another process" : ""));
            const std::string table = "R" + std::to_string(++n);
            db->Execute(
                ForTable("CREATE TABLE {T} (ID INTEGER NOT NULL, Val VARCHAR(10), "
                         "Note CLOB, PRIMARY KEY (ID))",
                         table));
            db->Execute(ForTable("CREATE INDEX ByVal ON {T} (Val)", table));
            db->Execute(ForTable("INSERT INTO {T} VALUES (1, 'one', 'n1')", table));
            db->Execute(ForTable("INSERT INTO {T} VALUES (2, 'two', 'n2')", table));
            db->Execute(ForTable("INSERT INTO {T} VALUES (3, 'three', 'n3')", table));
            const std::vector<std::string> before =
                change.query == byKey   ? std::vector<std::string>{"2", "3"}
                : change.query == byVal ? std::vector<std::string>{"1", "3", "2"}
                : change.query == all   ? std::vector<std::string>{"1|one", "2|two", "3|three"}
                                        : std::vector<std::string>{"2|two|n2"};
            EXPECT_EQ(QueryRows(ForTable(change.query, table)), before);
            RunAsOtherWriter(forked, ForTable(change.statement, table));
            EXPECT_EQ(QueryRows(ForTable(change.query, table)), change.after);
        }
    }
}

// More closed tables than keep their structures: each is read in turn,
// changed by another session, and read again.
TEST_F(ParkedTablesTest, ManyClosedTablesEachSeeTheirChanges) {
    std::vector<std::string> tables;
    for (int i = 0; i < 12; ++i) {
        tables.push_back("M" + std::to_string(i));
        MakeTable(tables.back());
    }
    for (const std::string& table : tables)
        RunAsOtherWriter(false, ForTable("UPDATE {T} SET Val = 'zz' WHERE ID = 1", table));
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        ExpectReads(table, {"1|zz", "2|two", "3|three"}, {"2|two"}, {"3", "2", "1"});
    }
}

// What another user adds around a closed table that acts on our next
// write of it: a trigger on it, a foreign key of another table naming its
// rows. The kept table had neither, so it made no trigger list and no list
// of related tables; its next open must find them.
TEST_F(ParkedTablesTest, WhatAnotherUserAddsActsOnOurNextWrite) {
    struct Addition {
        const char* name;
        std::vector<const char*> statements;
        const char* write;
        const char* error;  // the start of the write's error, "" for none
        const char* check;
        std::vector<std::string> after;
    };
    const std::vector<Addition> additions = {
        {"a trigger",
         {"CREATE TABLE {T}Log (ID INTEGER)",
          "CREATE TRIGGER Logged AFTER INSERT ON {T} BEGIN EXECUTE IMMEDIATE 'INSERT INTO "
          "{T}Log VALUES (' || CAST(NewRow.ID AS VARCHAR(9)) || ')'; END"},
         "INSERT INTO {T} VALUES (4, 'four')",
         "",
         "SELECT ID FROM {T}Log",
         {"4"}},
        {"a foreign key naming its rows",
         {"CREATE TABLE {T}Child (ID INTEGER NOT NULL, ParentID INTEGER, PRIMARY KEY (ID), "
          "FOREIGN KEY (ParentID) REFERENCES {T} (ID))",
          "INSERT INTO {T}Child VALUES (1, 2)"},
         "DELETE FROM {T} WHERE ID = 2",
         "EVODError 1004 The foreign key constraint",
         "SELECT ID FROM {T} ORDER BY ID",
         {"1", "2", "3"}},
    };
    int n = 0;
    for (bool forked : {false, true}) {
        for (const Addition& addition : additions) {
            SCOPED_TRACE(std::string(addition.name) + (forked ? " by another process" : ""));
            const std::string table = "A" + std::to_string(++n);
            MakeTable(table);
            for (const char* statement : addition.statements)
                RunAsOtherWriter(forked, ForTable(statement, table));
            const std::string error =
                ErrorOf([&] { db->Execute(ForTable(addition.write, table)); });
            if (*addition.error == 0)
                EXPECT_EQ(error, "no error");
            else
                EXPECT_EQ(error.substr(0, std::string(addition.error).size()), addition.error)
                    << error;
            EXPECT_EQ(QueryRows(ForTable(addition.check, table)), addition.after);
        }
    }
}

// A table written by one long statement after another: each statement
// writes runs longer than a closed table's managers may keep buffers for,
// and the close gives those buffers back rather than the managers, so the
// next statement starts from the index pages the last one cached. Another
// user's change right after our long write (the highest key taken away
// from the page our insert cached last), a statement that fails on its
// last row, and our own next long write must all show in what is read.
TEST_F(ParkedTablesTest, LongWritesStatementAfterStatementSeeEveryChange) {
    const auto insertRows = [](const std::string& table, int first, int count) {
        std::string sql = ForTable("INSERT INTO {T} VALUES ", table);
        for (int id = first; id < first + count; ++id)
            sql += (id == first ? "(" : ", (") + std::to_string(id) + ", 'val " +
                   std::to_string(id) + std::string(150, 'x') + "', 'note " + std::to_string(id) +
                   std::string(300, 'n') + "')";
        return sql;
    };
    // The highest key first: the page our last statement cached.
    const auto expectRows = [](const std::string& table, const std::string& last,
                               const std::string& count, const std::string& second) {
        EXPECT_EQ(QueryRows(ForTable("SELECT MAX(ID) FROM {T}", table)),
                  std::vector<std::string>{last});
        EXPECT_EQ(QueryRows(ForTable("SELECT COUNT(*) FROM {T}", table)),
                  std::vector<std::string>{count});
        EXPECT_EQ(QueryRows(ForTable("SELECT ID, SUBSTRING(Val FROM 1 FOR 8), "
                                     "SUBSTRING(Note FROM 1 FOR 9) FROM {T} WHERE ID = 2",
                                     table)),
                  std::vector<std::string>{second});
    };
    int n = 0;
    for (bool forked : {false, true}) {
        SCOPED_TRACE(forked ? "by another process" : "by another session");
        const std::string table = "W" + std::to_string(++n);
        db->Execute(
            ForTable("CREATE TABLE {T} (ID INTEGER NOT NULL, Val VARCHAR(200), "
                     "Note CLOB, PRIMARY KEY (ID)) MAX ROW BUFFER SIZE 4194304 "
                     "MAX INDEX BUFFER SIZE 4194304 MAX BLOB BUFFER SIZE 1048576",
                     table));
        db->Execute(ForTable("CREATE INDEX ByVal ON {T} (Val)", table));
        db->Execute(insertRows(table, 1, 400));
        db->Execute(insertRows(table, 401, 400));
        RunAsOtherWriter(forked, ForTable("DELETE FROM {T} WHERE ID = 800", table));
        RunAsOtherWriter(
            forked, ForTable("UPDATE {T} SET Val = 'other', Note = 'changed' WHERE ID = 2", table));
        expectRows(table, "799", "799", "2|other|changed");
        // The last row's key is taken: nothing of the statement stays.
        EXPECT_EQ(ErrorOf([&] { db->Execute(insertRows(table, 1000, 400) + ", (1, 'd', 'd')"); }),
                  "EVODError 1004 The primary key constraint PrimaryKey for the table " + table +
                      " has been violated (Duplicate key 1 found)");
        RunAsOtherWriter(forked, insertRows(table, 2000, 10));
        expectRows(table, "2009", "809", "2|other|changed");
        db->Execute(insertRows(table, 3000, 400));
        RunAsOtherWriter(forked, ForTable("DELETE FROM {T} WHERE ID = 3399", table));
        expectRows(table, "3398", "1208", "2|other|changed");
        EXPECT_EQ(QueryRows(ForTable("SELECT COUNT(*) FROM {T} WHERE Val >= 'val 3'", table)),
                  std::vector<std::string>{"976"});
    }
}

// Our own session's changes of the definition between two reads.
TEST_F(ParkedTablesTest, OurOwnChangesAreSeenOnTheNextOpen) {
    MakeTable("O");
    db->Execute("ALTER TABLE O ADD COLUMN Extra INTEGER");
    db->Execute("UPDATE O SET Extra = 5 WHERE ID = 2");
    ExpectReads("O", {"1|one|NULL", "2|two|5", "3|three|NULL"}, {"2|two|5"}, {"1", "3", "2"});
    db->Execute("DROP INDEX ByVal FROM O");
    db->Execute("CREATE INDEX ByVal ON O (Extra, Val)");
    ExpectReads("O", {"1|one|NULL", "2|two|5", "3|three|NULL"}, {"2|two|5"}, {"1", "3", "2"});
}

// A table renamed between two reads is the same table under another name:
// its files go by the new name, and the managers kept from the read under
// the old one must not open the old names (another table now holds them).
TEST_F(ParkedTablesTest, ARenamedTableIsReadUnderItsNewName) {
    int n = 0;
    for (bool ours : {true, false}) {
        for (bool forked : {false, true}) {
            if (ours && forked)
                continue;
            SCOPED_TRACE(ours     ? "by our session"
                         : forked ? "by another process"
                                  : "by another session");
            const std::string table = "R" + std::to_string(++n);
            const std::string moved = table + "Moved";
            MakeTable(table);
            const std::vector<std::string> rename = {
                "RENAME TABLE " + table + " TO " + moved, ForTable(kCreate, table),
                ForTable("INSERT INTO {T} VALUES (9, 'nine')", table)};
            for (const std::string& statement : rename)
                if (ours)
                    db->Execute(statement);
                else
                    RunAsOtherWriter(forked, statement);
            ExpectReads(moved, {"1|one", "2|two", "3|three"}, {"2|two"}, {"1", "3", "2"});
            EXPECT_EQ(QueryRows(ForTable("SELECT * FROM {T}", table)),
                      std::vector<std::string>{"9|nine"});
        }
    }
}

}  // namespace parked_tables_test
