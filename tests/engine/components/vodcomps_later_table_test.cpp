// A transaction over every table holds the database's transaction range,
// which covers the transaction byte of every table, those made after it
// began included. Such a table, made by another session or process, joins
// the transaction at its first use in it: its rows are read and written at
// once, commit with the other tables' and go with a rollback, and the table
// is free again for the others when the transaction ends.

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

class LaterTableTest : public DemoComponentsTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Forked() const { return GetParam(); }
};

TEST_P(LaterTableTest, ATableMadeAfterATransactionOverEveryTableBeganJoinsIt) {
    TVODDatabase& db = DemoDatabase(2);
    auto run = [&](const std::string& sql) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(ErrorOf([&] { db.Execute(sql); }), "no error");
    };
    db.StartTransaction(std::vector<std::string>{});
    RunAsOtherWriter(
        Forked(), "CREATE TABLE Later (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
    run("INSERT INTO Later (ID, Name) VALUES (1, 'one')");
    run("INSERT INTO Later (ID, Name) VALUES (2, 'two')");
    run("UPDATE Later SET Name = 'first' WHERE ID = 1");
    run("UPDATE Companies SET Status = 7 WHERE ID = 1");
    EXPECT_EQ(QueryRows("SELECT ID, Name FROM Later ORDER BY ID"), (Strings{"1|first", "2|two"}));
    db.Commit();
    // The other writer finds the committed rows, and Later no longer held.
    RunAsOtherWriter(Forked(), "INSERT INTO Later (ID, Name) SELECT ID + 10, Name FROM Later");
    EXPECT_EQ(QueryRows("SELECT ID, Name FROM Later ORDER BY ID"),
              (Strings{"1|first", "2|two", "11|first", "12|two"}));
    EXPECT_EQ(QueryRows("SELECT Status FROM Companies WHERE ID = 1"), Strings{"7"});

    // A rollback takes back Later's changes with the others'.
    db.StartTransaction(std::vector<std::string>{});
    RunAsOtherWriter(Forked(), "CREATE TABLE Later2 (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
    run("DELETE FROM Later WHERE ID = 2");
    run("INSERT INTO Later2 (ID) VALUES (5)");
    run("UPDATE Companies SET Status = 8 WHERE ID = 1");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Later2"), Strings{"1"});
    db.Rollback();
    RunAsOtherWriter(Forked(), "INSERT INTO Later2 (ID) VALUES (6)");
    EXPECT_EQ(QueryRows("SELECT ID FROM Later2"), Strings{"6"});
    EXPECT_EQ(QueryRows("SELECT ID FROM Later ORDER BY ID"), (Strings{"1", "2", "11", "12"}));
    EXPECT_EQ(QueryRows("SELECT Status FROM Companies WHERE ID = 1"), Strings{"7"});
}

INSTANTIATE_TEST_SUITE_P(Writers, LaterTableTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AnotherProcess" : "AnotherSession");
                         });

}  // namespace
}  // namespace comptest
