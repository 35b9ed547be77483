// What a reader's results and tables show after another session or another
// process commits, when the reader's checks for such commits look at the
// tables' files only once something moved; and a result built for a user
// who may only read its source.

#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace result_checks_test {

using comptest::DemoComponentsTest;
using comptest::DemoQuery;
using comptest::ErrorOf;
using comptest::OpenDemoTable;

// The "ID|Name" of each row of dataset from its first row on.
std::vector<std::string> IdNames(TDataSet& dataset) {
    std::vector<std::string> rows;
    for (dataset.First(); !dataset.Eof(); dataset.Next())
        rows.push_back(dataset.FieldByName("ID")->AsString() + "|" +
                       dataset.FieldByName("Name")->AsString());
    return rows;
}

// The writer is a second session of this process (false) or a forked
// process with an engine of its own (true).
class ResultChecksTest : public DemoComponentsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResultChecksTest, ResultsAndTablesAfterAnotherWriterCommits) {
    DemoDatabase(4);
    // A key lookup, a copy of its row.
    auto byKey = DemoQuery("SELECT ID, Name FROM Companies WHERE ID = 2");
    byKey->Open();
    // A live result over the same table.
    auto live = DemoQuery("SELECT ID, Name FROM Companies WHERE ID >= 2");
    live->SetRequestSensitive(true);
    live->Open();
    auto table = OpenDemoTable("Companies");
    ASSERT_EQ(IdNames(*live),
              (std::vector<std::string>{"2|Company 2", "3|Company 3", "4|Company 4"}));
    ASSERT_EQ(table->RecordCount(), 4);

    RunAsOtherWriter(GetParam(), "UPDATE Companies SET Name = 'Changed' WHERE ID = 2");
    RunAsOtherWriter(GetParam(), "DELETE FROM Companies WHERE ID = 3");
    RunAsOtherWriter(GetParam(),
                     "INSERT INTO Companies (ID, Name, Status) VALUES (5, 'Company 5', 1)");

    // The copy keeps what it read; the live result and the table show the
    // commits once refreshed.
    EXPECT_EQ(IdNames(*byKey), (std::vector<std::string>{"2|Company 2"}));
    live->Refresh();
    EXPECT_EQ(IdNames(*live),
              (std::vector<std::string>{"2|Changed", "4|Company 4", "5|Company 5"}));
    table->Refresh();
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(IdNames(*table),
              (std::vector<std::string>{"1|Company 1", "2|Changed", "4|Company 4", "5|Company 5"}));

    // Asked again, the lookup answers from the committed rows, and a key
    // that went finds nothing.
    byKey->Close();
    byKey->Open();
    EXPECT_EQ(IdNames(*byKey), (std::vector<std::string>{"2|Changed"}));
    auto gone = DemoQuery("SELECT ID, Name FROM Companies WHERE ID = 3");
    gone->Open();
    EXPECT_TRUE(gone->Eof());

    // A second round of commits after the reader's files were looked at.
    RunAsOtherWriter(GetParam(), "UPDATE Companies SET Name = 'Again' WHERE ID = 4");
    byKey->Close();
    byKey->SQL().SetText("SELECT ID, Name FROM Companies WHERE ID = 4");
    byKey->Open();
    EXPECT_EQ(IdNames(*byKey), (std::vector<std::string>{"4|Again"}));
    table->Refresh();
    EXPECT_EQ(IdNames(*table),
              (std::vector<std::string>{"1|Company 1", "2|Changed", "4|Again", "5|Company 5"}));
}

INSTANTIATE_TEST_SUITE_P(Writers, ResultChecksTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ForkedProcess")
                                               : std::string("SecondSession");
                         });

// Bob may read Companies but neither write it nor create tables: the
// result the engine writes for him still answers, and stays his to read
// only.
TEST_F(DemoComponentsTest, AResultIsBuiltForAUserWhoMayOnlyRead) {
    TVODDatabase& db = DemoDatabase(3);
    TVODSession& admin = *sessions[0];
    admin.Execute("CREATE USER Bob PASSWORD 'sekrit99'");
    db.Execute("REVOKE INSERT, UPDATE, DELETE ON TABLE Companies FROM Public");
    TVODSession& bob = NewSession("S2");
    bob.SetLoginUser("Bob");
    bob.SetLoginPassword("sekrit99");
    TVODDatabase& bobDemo = NewDatabase("DB2", "Demo", "S2");
    auto query = DemoQuery("SELECT ID, Name FROM Companies WHERE ID = 3 OR ID = 1");
    query->SetSessionName("S2");
    query->SetDatabaseName("DB2");
    query->Open();
    EXPECT_EQ(IdNames(*query), (std::vector<std::string>{"1|Company 1", "3|Company 3"}));
    const std::string insert =
        ErrorOf([&] { bobDemo.Execute("INSERT INTO Companies (ID, Name) VALUES (9, 'Nine')"); });
    EXPECT_NE(insert.find("privilege"), std::string::npos) << insert;
    query->Close();
    query->SetRequestSensitive(true);
    query->Open();
    query->First();
    const std::string edit = ErrorOf([&] {
        query->Edit();
        query->FieldByName("Name")->SetAsString("Mine");
        query->Post();
    });
    EXPECT_EQ(edit, "EDatabaseError Cannot modify a read-only dataset");
    query->Cancel();
    EXPECT_EQ(comptest::QueryRows("SELECT ID, Name FROM Companies WHERE ID = 1"),
              (std::vector<std::string>{"1|Company 1"}));
}

}  // namespace result_checks_test
