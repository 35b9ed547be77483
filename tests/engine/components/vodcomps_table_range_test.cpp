/*
 * Checks how an open table narrows its rows to a key range on its index, set either by hand
 * through start and end bounds or by a master table whose current row supplies the key. The tests
 * build small tables with known IDs, move or rebind the range, and compare the IDs shown with
 * lists worked out in advance. Several also look at the cursor beneath the table, because the
 * table remembers its own bounds and the two can differ. Range edits follow a fixed order: start
 * bound, end bound, then apply.
 */
#include <optional>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class TableRangeTest : public DemoComponentsTest {
protected:
    // Sets the range bounds on ID (an absent bound is left unset) and
    // applies them.
    static void RangeOnID(TVODTable& Table, std::optional<int> Start, std::optional<int> End) {
        // From here until the range is applied or cancelled, a value set on ID goes into the bound
        // and not into the current record.
        Table.SetRangeStart();
        if (Start)
            Table.FieldByName("ID")->SetAsInteger(*Start);
        // Ends the edit of the start bound and begins the end bound, so the start value has to be
        // written before this call.
        Table.SetRangeEnd();
        if (End)
            Table.FieldByName("ID")->SetAsInteger(*End);
        Table.ApplyRange();
    }
};

using Ids = std::vector<std::string>;

// A table whose filter-state operations the test calls directly.
class StateTable : public TVODTable {
public:
    using TVODTable::ClearFilterState;
    using TVODTable::RestoreFilterState;
    using TVODTable::SaveFilterState;
    using TVODTable::TVODTable;
};

// The table comes back closed, so a caller can still choose an index and a master link before
// calling Open.
std::unique_ptr<StateTable> OpenStateTable(const std::string& name) {
    auto table = std::make_unique<StateTable>(nullptr);
    table->SetSessionName("S1");
    table->SetDatabaseName("DB");
    table->SetTableName(name);
    return table;
}

TEST_F(TableRangeTest, RangeShowsOnlyItsKeysAndCancelShowsAll) {
    DemoDatabase(10);
    auto& companies = Keep(OpenDemoTable("Companies"));
    // Both bounds are inclusive, and nullopt leaves that side open.
    struct Case {
        std::optional<int> start, end;
        Ids expected;
    };
    // Bounds need not be existing keys: 0..100 shows all ten rows. A start beyond the end, 7..2,
    // is no error and gives an empty range with a record count of 0.
    const Case cases[] = {
        {3, 6, {"3", "4", "5", "6"}},
        {5, 5, {"5"}},
        {7, 2, {}},
        {8, std::nullopt, {"8", "9", "10"}},
        {std::nullopt, 2, {"1", "2"}},
        {0, 100, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    // The cases share one table, so each range must fully replace the one before. 8 with no end
    // follows 7..2 and shows 8, 9, 10, which would be empty if the old end of 2 were still there.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.start) + ".." + ::testing::PrintToString(c.end));
        RangeOnID(companies, c.start, c.end);
        EXPECT_EQ(companies.State(), dsBrowse);
        EXPECT_EQ(Column(companies, "ID"), c.expected);
        EXPECT_EQ(companies.RecordCount(), static_cast<int32_t>(c.expected.size()));
    }
    // The last case covered all rows, so a narrower range is needed for the cancel to have a
    // visible effect.
    RangeOnID(companies, 3, 4);
    companies.CancelRange();
    EXPECT_EQ(Column(companies, "ID").size(), 10u);
    EXPECT_FALSE(companies.Cursor()->IsRangeSet());

    // Switching the index cancels the range in force.
    RangeOnID(companies, 3, 4);
    companies.SetIndexName("Name");
    EXPECT_FALSE(companies.Cursor()->IsRangeSet());
    EXPECT_EQ(Column(companies, "ID").size(), 10u);
}

// A bound left unset reaches the first (or last) key in either direction
// of the index.
TEST_F(TableRangeTest, AnUnsetBoundLeavesItsSideOpenOnADescendingIndex) {
    TVODDatabase& db = DemoDatabase(10);
    db.Execute("CREATE INDEX IDDown ON Companies (ID DESC)");
    auto& companies = Keep(OpenDemoTable("Companies"));
    companies.SetIndexName("IDDown");
    // Start and end follow the order of the index, not the size of the key. With IDs running 10
    // down to 1, an end of 8 keeps 10, 9, 8, and a start of 3 keeps 3, 2, 1.
    RangeOnID(companies, std::nullopt, 8);
    EXPECT_EQ(Column(companies, "ID"), (Ids{"10", "9", "8"}));
    RangeOnID(companies, 3, std::nullopt);
    EXPECT_EQ(Column(companies, "ID"), (Ids{"3", "2", "1"}));
    RangeOnID(companies, std::nullopt, std::nullopt);
    EXPECT_EQ(companies.RecordCount(), 10);
}

TEST_F(TableRangeTest, UnchangedBoundsMakeNoCursorCall) {
    DemoDatabase(10);
    auto& companies = Keep(OpenDemoTable("Companies"));
    RangeOnID(companies, 3, 6);
    // Two steps from 3 land on 5, a row that is not the first of the range, so a needless reapply
    // would show as a jump back to 3.
    companies.Next();
    companies.Next();
    ASSERT_EQ(companies.FieldByName("ID")->AsInteger(), 5);

    // The same bounds again: the dataset stays where it is.
    RangeOnID(companies, 3, 6);
    EXPECT_EQ(companies.FieldByName("ID")->AsInteger(), 5);

    // A bound edited and then cancelled keeps the bounds in force.
    companies.SetRangeStart();
    companies.FieldByName("ID")->SetAsInteger(9);
    companies.Cancel();
    EXPECT_EQ(companies.State(), dsBrowse);
    companies.ApplyRange();
    EXPECT_EQ(companies.FieldByName("ID")->AsInteger(), 5);

    // With the cursor's range lifted behind the dataset's back, applying the
    // unchanged bounds does not set it again: no cursor call was made.
    companies.Cursor()->CancelRange();
    RangeOnID(companies, 3, 6);
    // The bounds are compared with those the table last applied, not with the state of the cursor,
    // so the cursor stays without a range.
    EXPECT_FALSE(companies.Cursor()->IsRangeSet());

    // Changed bounds do reach the cursor and move to the first row.
    RangeOnID(companies, 3, 7);
    EXPECT_TRUE(companies.Cursor()->IsRangeSet());
    EXPECT_EQ(companies.FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(Column(companies, "ID"), (Ids{"3", "4", "5", "6", "7"}));
}

TEST_F(TableRangeTest, TheFilterStatePutsARangeAndAMasterLinkAsideAndBack) {
    TVODDatabase& db = DemoDatabase(6);
    db.Execute("CREATE INDEX SiteCompany ON Sites (CompanyID, Town)");
    // The company is id % 2 + 1, so sites 2 and 4 belong to company 1, and sites 1 and 3 to
    // company 2.
    for (int id = 1; id <= 4; ++id)
        db.Execute("INSERT INTO Sites (ID, CompanyID, Town) VALUES (" + std::to_string(id) + ", " +
                   std::to_string(id % 2 + 1) + ", 'T" + std::to_string(id) + "')");

    auto& companies = Keep(OpenStateTable("Companies"));
    companies.Open();
    RangeOnID(companies, 2, 4);
    ASSERT_EQ(Column(companies, "ID"), (Ids{"2", "3", "4"}));
    // Saving comes before clearing, since restoring brings back what was saved.
    companies.SaveFilterState();
    companies.ClearFilterState();
    EXPECT_FALSE(companies.Cursor()->IsRangeSet());
    EXPECT_EQ(Column(companies, "ID"), (Ids{"1", "2", "3", "4", "5", "6"}));
    companies.RestoreFilterState();
    EXPECT_TRUE(companies.Cursor()->IsRangeSet());
    EXPECT_EQ(Column(companies, "ID"), (Ids{"2", "3", "4"}));
    // The restored bounds are the ones in force: applying them again
    // changes nothing, cancelling shows every row.
    companies.CancelRange();
    EXPECT_EQ(Column(companies, "ID").size(), 6u);

    // Declared before the detail, which receives it as a raw pointer, so it is destroyed after the
    // detail.
    auto source = std::make_unique<TDataSource>(nullptr);
    source->SetDataSet(&companies);
    // The detail rows expected below hold only while the master stands on company 1.
    companies.First();
    auto detail = OpenStateTable("Sites");
    detail->SetIndexName("SiteCompany");
    detail->SetMasterFields("ID");
    detail->SetMasterSource(source.get());
    detail->Open();
    ASSERT_EQ(Column(*detail, "ID"), (Ids{"2", "4"}));
    detail->SaveFilterState();
    // Saving alone already detaches the master link; the range it produced is checked only after
    // the clear.
    EXPECT_EQ(detail->MasterSource(), nullptr);
    EXPECT_EQ(detail->MasterFields(), "");
    detail->ClearFilterState();
    EXPECT_EQ(Column(*detail, "ID").size(), 4u);
    detail->RestoreFilterState();
    EXPECT_EQ(detail->MasterSource(), source.get());
    EXPECT_EQ(detail->MasterFields(), "ID");
    EXPECT_EQ(Column(*detail, "ID"), (Ids{"2", "4"}));
    // Moving the master to company 2 shows that the restored link is live and not just a restored
    // range.
    companies.Next();
    EXPECT_EQ(Column(*detail, "ID"), (Ids{"1", "3"}));
    detail->Close();
}

TEST_F(TableRangeTest, DetailFollowsItsMaster) {
    TVODDatabase& db = DemoDatabase(3);
    // CompanyID must lead the index, as the master's ID is matched to its first column; Town then
    // orders the sites within a company.
    db.Execute("CREATE INDEX SiteCompany ON Sites (CompanyID, Town)");
    const char* sites[][3] = {{"1", "1", "Aa"}, {"2", "2", "Ba"}, {"3", "1", "Ab"},
                              {"4", "2", "Bb"}, {"5", "2", "Bc"}, {"6", "", "Xx"}};
    // An empty company string becomes NULL, so site 6 belongs to no master row.
    for (const auto& site : sites)
        db.Execute(std::string("INSERT INTO Sites (ID, CompanyID, Town) VALUES (") + site[0] +
                   ", " + (*site[1] ? std::string(site[1]) : std::string("NULL")) + ", '" +
                   site[2] + "')");

    auto source = std::make_unique<TDataSource>(nullptr);
    auto master = OpenDemoTable("Companies");
    source->SetDataSet(master.get());
    auto detail = DemoTable("Sites");
    detail->SetIndexName("SiteCompany");
    detail->SetMasterFields("ID");
    detail->SetMasterSource(source.get());
    detail->Open();

    EXPECT_EQ(Column(*detail, "ID"), (Ids{"1", "3"}));
    master->Next();
    EXPECT_EQ(Column(*detail, "ID"), (Ids{"2", "4", "5"}));
    // Company 3 has no sites yet, so the detail is empty but still open and can take a new record.
    master->Next();
    EXPECT_TRUE(detail->IsEmpty());

    // A new detail record starts with the master's key.
    detail->Append();
    EXPECT_EQ(detail->FieldByName("CompanyID")->AsInteger(), 3);
    detail->FieldByName("ID")->SetAsInteger(7);
    detail->FieldByName("Town")->SetAsString("Ca");
    detail->Post();
    EXPECT_EQ(Column(*detail, "ID"), (Ids{"7"}));
    master->First();
    EXPECT_EQ(Column(*detail, "ID"), (Ids{"1", "3"}));

    std::vector<TField*> masterFields, detailFields;
    detail->GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0], master->FieldByName("ID"));
    // Both columns of SiteCompany are returned, though the master supplies one field; they pair by
    // position, ID with CompanyID.
    ASSERT_EQ(detailFields.size(), 2u);
    EXPECT_EQ(detailFields[0], detail->FieldByName("CompanyID"));

    // The master fed by its own detail would be a loop.
    auto detailSource = std::make_unique<TDataSource>(nullptr);
    detailSource->SetDataSet(detail.get());
    EXPECT_EQ(ErrorOf([&] { master->SetMasterSource(detailSource.get()); }),
              "EDatabaseError Circular data links are not allowed");

    // A closed master lifts the range.
    master->Close();
    // Seven rows are the six inserted at the start, including site 6 with its NULL company, and
    // site 7 posted through the detail.
    EXPECT_EQ(Column(*detail, "ID").size(), 7u);
    detail->Close();
}

}  // namespace
}  // namespace comptest
