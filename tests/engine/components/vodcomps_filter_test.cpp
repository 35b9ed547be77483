// Dataset filters and record search over the table component: Filter and
// Filtered through the engine filter, OnFilterRecord, FindFirst and its
// siblings, Locate and Lookup.

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class FilterTest : public DemoComponentsTest {
protected:
    // Companies on "DB" with these names as IDs 1, 2, ... and Town
    // "Town <ID>", opened on its primary key.
    TVODTable& Companies(const std::vector<std::string>& names) {
        TVODDatabase& db = DemoDatabase(0);
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string id = std::to_string(i + 1);
            db.Execute("INSERT INTO Companies (ID, Name, Status, Town) VALUES (" + id + ", " +
                       Quoted(names[i]) + ", " + std::to_string(i % 2) + ", 'Town " + id + "')");
        }
        table = &Keep(OpenDemoTable("Companies"));
        return *table;
    }

    // The names the table shows from its first row.
    static std::vector<std::string> Names(TDataSet& t) { return Column(t, "Name"); }

    static std::string Current(TDataSet& t) { return t.FieldByName("Name")->AsString(); }

    TVODTable* table = nullptr;
};

using Strings = std::vector<std::string>;
const Strings kNames = {"Bravo", "acme", "Abbott", "Acorn", "ACE", "Zulu", "Abacus"};

TEST_F(FilterTest, FilteredShowsOnlyPassingRowsAndEmptyTextDropsTheEngineFilter) {
    TVODTable& t = Companies(kNames);
    t.SetFilter("Name = 'AC*'");
    EXPECT_EQ(t.FilterHandle(), 0);
    t.SetFiltered(true);
    EXPECT_NE(t.FilterHandle(), 0);
    EXPECT_EQ(Names(t), (Strings{"acme", "Acorn", "ACE"}));
    EXPECT_EQ(t.RecordCount(), 3);

    // Filtered True again still moves to the first row.
    t.Last();
    t.SetFiltered(true);
    EXPECT_EQ(Current(t), "acme");

    // A new text on a filtered table applies at once, from the first row.
    t.SetFilter("Name = 'Ab*'");
    EXPECT_EQ(Current(t), "Abbott");
    EXPECT_EQ(Names(t), (Strings{"Abbott", "Abacus"}));

    t.Last();
    t.SetFilter("");
    EXPECT_EQ(t.FilterHandle(), 0);
    EXPECT_TRUE(t.Filtered());
    EXPECT_EQ(Current(t), "Bravo");
    EXPECT_EQ(Names(t), kNames);
    EXPECT_EQ(t.RecordCount(), 7);
}

TEST_F(FilterTest, SwitchingFilteredOffKeepsTheHandleAndShowsEveryRow) {
    TVODTable& t = Companies(kNames);
    t.SetFilter("Status = 1");
    t.SetFiltered(true);
    EXPECT_EQ(Names(t), (Strings{"acme", "Acorn", "Zulu"}));
    const int32_t handle = t.FilterHandle();
    t.SetFiltered(false);
    EXPECT_EQ(t.FilterHandle(), handle);
    EXPECT_EQ(Names(t), kNames);
    EXPECT_EQ(t.RecordCount(), 7);
    t.SetFiltered(true);
    EXPECT_EQ(Names(t), (Strings{"acme", "Acorn", "Zulu"}));
}

// Switching Filtered back on activates the filter compiled before, which
// evaluates it again over the rows as they are now; a text changed
// meanwhile is compiled anew, and a table reopened after another session
// changed its structure compiles the same text against the new columns.
TEST_F(FilterTest, FilteredOnAgainReusesTheFilterOfTheSameTextOverTodaysRows) {
    TVODTable& t = Companies(kNames);
    t.SetFilter("Status = 1");
    t.SetFiltered(true);
    const int32_t handle = t.FilterHandle();
    t.SetFiltered(false);
    NewSession("S2");
    TVODDatabase& other = NewDatabase("DB2", "Demo", "S2");
    other.Execute("INSERT INTO Companies (ID, Name, Status) VALUES (8, 'Yankee', 1)");
    other.Execute("DELETE FROM Companies WHERE Name = 'Acorn'");
    t.SetFiltered(true);
    EXPECT_EQ(t.FilterHandle(), handle);
    EXPECT_EQ(Names(t), (Strings{"acme", "Zulu", "Yankee"}));
    EXPECT_EQ(t.RecordCount(), 3);

    t.SetFiltered(false);
    t.SetFilter("Status = 0");
    t.SetFiltered(true);
    EXPECT_NE(t.FilterHandle(), handle);
    EXPECT_EQ(Names(t), (Strings{"Bravo", "Abbott", "ACE", "Abacus"}));

    t.Close();
    other.Execute("ALTER TABLE Companies DROP COLUMN Town");
    other.Execute("UPDATE Companies SET Status = 0 WHERE Name = 'Zulu'");
    t.Open();
    EXPECT_EQ(Names(t), (Strings{"Bravo", "Abbott", "ACE", "Zulu", "Abacus"}));
    t.SetFiltered(false);
    t.SetFiltered(true);
    EXPECT_EQ(t.RecordCount(), 5);
}

TEST_F(FilterTest, ABadFilterRaisesAndKeepsThePreviousHandle) {
    TVODTable& t = Companies(kNames);
    t.SetFilter("Status = 1");
    t.SetFiltered(true);
    const int32_t handle = t.FilterHandle();
    EXPECT_EQ(ErrorOf([&] { t.SetFilter("Status = = 1"); }).substr(0, 14), "EVODError 700 ");
    EXPECT_EQ(t.FilterHandle(), handle);
    EXPECT_EQ(t.Filter(), "Status = 1");
    EXPECT_EQ(Names(t), (Strings{"acme", "Acorn", "Zulu"}));

    // Switching on a filter that does not compile leaves the table
    // unfiltered and browsing.
    t.SetFiltered(false);
    t.SetFilter("Nope > 1");
    EXPECT_EQ(ErrorOf([&] { t.SetFiltered(true); }).substr(0, 10), "EVODError ");
    EXPECT_FALSE(t.Filtered());
    EXPECT_EQ(Names(t), kNames);
}

TEST_F(FilterTest, AFilterSetWhileClosedAppliesBeforeTheFirstRow) {
    TVODTable& t = Companies(kNames);
    t.Close();
    t.SetFilter("Name = 'Ab*'");
    t.SetFiltered(true);
    t.Open();
    EXPECT_EQ(Current(t), "Abbott");
    EXPECT_EQ(t.RecordCount(), 2);
    t.Close();
    EXPECT_EQ(t.FilterHandle(), 0);
}

TEST_F(FilterTest, OnFilterRecordJudgesEachRowInTheFilterState) {
    TVODTable& t = Companies(kNames);
    std::vector<TDataSetState> states;
    t.SetFiltered(true);
    t.SetOnFilterRecord([&](TDataSet* DataSet, bool& Accept) {
        states.push_back(DataSet->State());
        Accept = DataSet->FieldByName("Name")->AsString().size() == 4;
    });
    EXPECT_EQ(Names(t), (Strings{"acme", "Zulu"}));
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), dsFilter);
    EXPECT_EQ(t.State(), dsBrowse);
    // Combined with the engine filter, and rejecting everything.
    t.SetFilter("Status = 1");
    EXPECT_EQ(Names(t), (Strings{"acme", "Zulu"}));
    t.SetOnFilterRecord([](TDataSet*, bool& Accept) { Accept = false; });
    EXPECT_TRUE(Names(t).empty());
    EXPECT_TRUE(t.IsEmpty());
    t.SetOnFilterRecord(nullptr);
    EXPECT_EQ(Names(t), (Strings{"acme", "Acorn", "Zulu"}));
}

// Walking backward under OnFilterRecord shows each accepted row once, as
// walking forward does.
TEST_F(FilterTest, OnFilterRecordShowsTheSameRowsBackward) {
    TVODTable& t = Companies(kNames);
    auto backward = [&] {
        Strings names;
        for (t.Last(); !t.Bof() && names.size() <= kNames.size(); t.Prior())
            names.push_back(Current(t));
        return names;
    };
    t.SetFiltered(true);
    for (int32_t kept : {-1, 0, 1}) {
        SCOPED_TRACE(kept);
        t.SetOnFilterRecord([kept](TDataSet* DataSet, bool& Accept) {
            Accept = kept < 0 || DataSet->FieldByName("ID")->AsInteger() % 2 == kept;
        });
        Strings forward = Names(t);
        EXPECT_EQ(forward.size(), kept < 0 ? kNames.size() : kept == 0 ? 3u : 4u);
        std::reverse(forward.begin(), forward.end());
        EXPECT_EQ(backward(), forward);
    }
}

TEST_F(FilterTest, FindSearchesThroughTheFilterOfAnUnfilteredTable) {
    TVODTable& t = Companies(kNames);
    t.SetFilter("Name = 'A*'");
    EXPECT_TRUE(t.FindFirst());
    EXPECT_EQ(Current(t), "acme");
    EXPECT_FALSE(t.Filtered());
    // Unfiltered again: the next row is the next of all rows.
    t.Next();
    EXPECT_EQ(Current(t), "Abbott");
    t.Next();
    EXPECT_EQ(Current(t), "Acorn");
    t.Next();
    EXPECT_EQ(Current(t), "ACE");
    t.Next();
    EXPECT_EQ(Current(t), "Zulu");
    EXPECT_TRUE(t.FindPrior());
    EXPECT_EQ(Current(t), "ACE");
    EXPECT_TRUE(t.FindNext());
    EXPECT_EQ(Current(t), "Abacus");
    EXPECT_FALSE(t.FindNext());
    EXPECT_EQ(Current(t), "Abacus");
    EXPECT_TRUE(t.FindLast());
    EXPECT_EQ(Current(t), "Abacus");
    EXPECT_EQ(t.RecordCount(), 7);

    t.SetFilter("Name = 'Q*'");
    EXPECT_FALSE(t.FindFirst());
    EXPECT_FALSE(t.Found());
}

TEST_F(FilterTest, LocateSearchesByValueAndPartialKey) {
    TVODTable& t = Companies(kNames);
    int scrolls = 0;
    t.AfterScroll = [&](TDataSet*) { ++scrolls; };
    EXPECT_TRUE(t.Locate("Name", Variant("Ab"), TLocateOptions{loPartialKey}));
    EXPECT_EQ(Current(t), "Abbott");
    EXPECT_EQ(scrolls, 1);
    EXPECT_FALSE(t.Locate("Name", Variant("Ab"), TLocateOptions{}));
    EXPECT_EQ(Current(t), "Abbott");
    EXPECT_TRUE(t.Locate("Name", Variant("ZULU"), TLocateOptions{loCaseInsensitive}));
    EXPECT_EQ(Current(t), "Zulu");
    // Two fields with one value compare the first only; an array gives
    // one value per field.
    EXPECT_TRUE(t.Locate("Name;Town", Variant("Acorn"), TLocateOptions{}));
    EXPECT_EQ(Current(t), "Acorn");
    EXPECT_TRUE(
        t.Locate(" Status ; Town ", VarArrayOf({Variant(0), Variant("Town 5")}), TLocateOptions{}));
    EXPECT_EQ(Current(t), "ACE");
    EXPECT_FALSE(
        t.Locate("Status;Town", VarArrayOf({Variant(1), Variant("Town 5")}), TLocateOptions{}));
    EXPECT_EQ(Current(t), "ACE");
    EXPECT_TRUE(t.Locate("ID", Variant(7), TLocateOptions{}));
    EXPECT_EQ(Current(t), "Abacus");

    for (const char* blank : {"", "  ", " ; "})
        EXPECT_EQ(ErrorOf([&] { t.Locate(blank, Variant("x"), TLocateOptions{}); }),
                  "EDatabaseError No fields specified for locate")
            << "'" << blank << "'";
    EXPECT_EQ(ErrorOf([&] { t.Locate("Nope", Variant("x"), TLocateOptions{}); }).substr(0, 10),
              "EVODError ");
}

TEST_F(FilterTest, LocateWithAPartialKeyOnAClobMatchesTheStartOfTheText) {
    DemoDatabase(12);
    TVODTable& t = Keep(OpenDemoTable("Companies"));
    // Notes are "note <ID> alpha": "note 1" starts rows 1, 10, 11 and 12.
    ASSERT_TRUE(t.Locate("Notes", Variant("note 1"), TLocateOptions{loPartialKey}));
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1);
    ASSERT_TRUE(
        t.Locate("Notes", Variant("NOTE 11"), TLocateOptions{loPartialKey, loCaseInsensitive}));
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 11);
    EXPECT_FALSE(t.Locate("Notes", Variant("note 1"), TLocateOptions{}));
    ASSERT_TRUE(t.Locate("Notes", Variant("note 7 alpha"), TLocateOptions{}));
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 7);
    EXPECT_FALSE(t.Locate("Notes", Variant("alpha"), TLocateOptions{loPartialKey}));

    // A table without a text index, and a long text.
    TVODDatabase& db = *databases.back();
    db.Execute("CREATE TABLE N (ID INTEGER NOT NULL, Notes CLOB, M VARCHAR(20), PRIMARY KEY (ID))");
    db.Execute("INSERT INTO N VALUES (1, 'other', 'x')");
    db.Execute("INSERT INTO N VALUES (2, 'note 1 and ' || REPEAT('z', 5000), 'y')");
    TVODTable& n = Keep(OpenDemoTable("N"));
    ASSERT_TRUE(n.Locate("Notes", Variant("note 1"), TLocateOptions{loPartialKey}));
    EXPECT_EQ(n.FieldByName("ID")->AsInteger(), 2);
    ASSERT_TRUE(n.Locate("M;Notes", VarArrayOf({Variant("y"), Variant("note 1")}),
                         TLocateOptions{loPartialKey}));

    // A query's result the same.
    TVODQuery& q = Keep(DemoQuery("SELECT ID, Notes FROM Companies"));
    q.Open();
    ASSERT_TRUE(q.Locate("Notes", Variant("note 1"), TLocateOptions{loPartialKey}));
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 1);
    TVODQuery& live = Keep(DemoQuery("SELECT ID, Notes FROM Companies"));
    live.SetRequestSensitive(true);
    live.Open();
    ASSERT_TRUE(live.Locate("Notes", Variant("note 11"), TLocateOptions{loPartialKey}));
    EXPECT_EQ(live.FieldByName("ID")->AsInteger(), 11);
}

TEST_F(FilterTest, LookupAnswersValuesWithoutMovingTheActiveRecord) {
    TVODTable& t = Companies(kNames);
    t.Locate("Name", Variant("Acorn"), TLocateOptions{});
    EXPECT_EQ(VarToStr(t.Lookup("Name", Variant("Zulu"), "Town")), "Town 6");
    EXPECT_EQ(Current(t), "Acorn");
    Variant both = t.Lookup("ID", Variant(2), "Name;Town");
    ASSERT_TRUE(VarIsArray(both));
    EXPECT_EQ(VarToStr(both[0]), "acme");
    EXPECT_EQ(VarToStr(both[1]), "Town 2");
    EXPECT_TRUE(VarIsNull(t.Lookup("Name", Variant("Nobody"), "Town")));
    EXPECT_EQ(Current(t), "Acorn");
    t.Next();
    EXPECT_EQ(Current(t), "ACE");
}

// Switching a filter on settles the dataset on the first row it shows:
// with no row, one row at either end or inside, rows at both ends; on a
// table (walked through its primary index) and on a query's result, each
// alone and with a link that fills three record buffers at once.
TEST_F(FilterTest, SwitchingAFilterOnSettlesOnItsFirstRow) {
    Companies(kNames);
    TVODQuery& query = Keep(DemoQuery("SELECT ID, Name, Status FROM Companies"));
    query.Open();
    struct Case {
        const char* filter;
        Strings shown;
    };
    const Case cases[] = {
        {"ID > 7", {}},
        {"ID = 1", {"Bravo"}},
        {"ID = 7", {"Abacus"}},
        {"ID = 4", {"Acorn"}},
        {"ID = 1 OR ID = 7", {"Bravo", "Abacus"}},
        {"Status = 1", {"acme", "Acorn", "Zulu"}},
    };
    for (TVODDataSet* dataSet :
         {static_cast<TVODDataSet*>(table), static_cast<TVODDataSet*>(&query)})
        for (int32_t buffers : {1, 3})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(dataSet == table ? "table " : "query ") + c.filter +
                             " buffers " + std::to_string(buffers));
                TVODDataSet& d = *dataSet;
                TDataSource source(nullptr);
                TDataLink link;
                if (buffers > 1) {
                    source.SetDataSet(&d);
                    link.SetDataSource(&source);
                    link.SetBufferCount(buffers);
                }
                d.SetFiltered(false);
                d.Last();
                d.SetFilter(c.filter);
                d.SetFiltered(true);
                EXPECT_TRUE(d.Bof());
                EXPECT_EQ(d.Eof(), c.shown.empty());
                EXPECT_EQ(d.IsEmpty(), c.shown.empty());
                EXPECT_EQ(d.RecNo(), 0);
                EXPECT_EQ(d.RecordCount(), static_cast<int32_t>(c.shown.size()));
                if (!c.shown.empty()) {
                    EXPECT_EQ(Current(d), c.shown[0]);
                    // The step after the first row reaches the second, or
                    // the end with the only row still current.
                    d.Next();
                    EXPECT_EQ(d.Eof(), c.shown.size() == 1);
                    EXPECT_EQ(Current(d), c.shown[std::min<size_t>(1, c.shown.size() - 1)]);
                    d.Prior();
                    EXPECT_EQ(Current(d), c.shown[0]);
                }
                // Both ways, with a bound that a walk stuck on one row meets.
                Strings forward, backward;
                for (d.First(); !d.Eof() && forward.size() <= kNames.size(); d.Next())
                    forward.push_back(Current(d));
                for (d.Last(); !d.Bof() && backward.size() <= kNames.size(); d.Prior())
                    backward.push_back(Current(d));
                std::reverse(backward.begin(), backward.end());
                EXPECT_EQ(forward, c.shown);
                EXPECT_EQ(backward, c.shown);
                source.SetDataSet(nullptr);
            }
}

// An OnFilterRecord handler sees the rows the dataset passes as it settles
// on its first row, each time in the same order.
TEST_F(FilterTest, OnFilterRecordSeesTheSameCallsAsTheDataSetSettles) {
    TVODTable& t = Companies(kNames);
    std::vector<int32_t> calls;
    int32_t kept = 1;
    t.SetOnFilterRecord([&](TDataSet* DataSet, bool& Accept) {
        const int32_t id = DataSet->FieldByName("ID")->AsInteger();
        calls.push_back(id);
        Accept = kept == 0 ? id == 7 : DataSet->FieldByName("Status")->AsInteger() == kept;
    });
    auto take = [&] { return std::exchange(calls, {}); };
    using Ids = std::vector<int32_t>;
    t.SetFiltered(true);
    EXPECT_EQ(Current(t), "acme");
    EXPECT_EQ(take(), (Ids{1, 2, 2, 3, 4, 3, 2}));
    t.Next();
    EXPECT_EQ(take(), (Ids{3, 4, 4}));
    t.Last();
    EXPECT_EQ(Current(t), "Zulu");
    EXPECT_EQ(take(), (Ids{7, 6, 6, 5, 4, 5, 6}));
    t.First();
    EXPECT_EQ(take(), (Ids{1, 2, 2, 3, 4, 3, 2}));
    // One row accepted, at the end.
    kept = 0;
    t.SetFilter("ID > 2");
    EXPECT_EQ(Current(t), "Abacus");
    EXPECT_EQ(take(), (Ids{3, 4, 5, 6, 7, 7, 7, 7}));
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(take(), (Ids{7}));
    // None accepted.
    kept = 2;
    t.First();
    EXPECT_TRUE(t.Bof() && t.Eof());
    EXPECT_EQ(take(), (Ids{3, 4, 5, 6, 7, 6, 5, 4, 3}));
}

// Another user's commit between the switch and the next First shows at
// once: a row put before the first shown row, and the first row deleted.
TEST_F(FilterTest, FirstAfterTheSwitchShowsWhatAnotherWriterCommitted) {
    TVODTable& t = Companies(kNames);
    t.SetFilter("Status = 1");
    for (bool forked : {false, true}) {
        SCOPED_TRACE(forked ? "forked process" : "second session");
        const std::string id = forked ? "-1" : "0";
        t.SetFiltered(false);
        t.SetFiltered(true);
        EXPECT_EQ(Current(t), "acme");
        RunAsOtherWriter(
            forked, "INSERT INTO Companies (ID, Name, Status) VALUES (" + id + ", 'Early', 1)");
        EXPECT_EQ(t.RecordCount(), 4);
        t.First();
        EXPECT_TRUE(t.Bof());
        EXPECT_EQ(Current(t), "Early");
        t.Next();
        EXPECT_EQ(Current(t), "acme");
        EXPECT_EQ(Names(t), (Strings{"Early", "acme", "Acorn", "Zulu"}));

        t.First();
        RunAsOtherWriter(forked, "DELETE FROM Companies WHERE ID = " + id);
        EXPECT_EQ(t.RecordCount(), 3);
        t.First();
        EXPECT_EQ(Current(t), "acme");
        t.Next();
        EXPECT_EQ(Current(t), "Acorn");

        // The row the switch settled on leaves the filter.
        t.SetFiltered(false);
        t.SetFiltered(true);
        RunAsOtherWriter(forked, "UPDATE Companies SET Status = 0 WHERE Name = 'acme'");
        t.First();
        EXPECT_EQ(Current(t), "Acorn");
        EXPECT_EQ(t.RecordCount(), 2);
        EXPECT_EQ(Names(t), (Strings{"Acorn", "Zulu"}));
        RunAsOtherWriter(forked, "UPDATE Companies SET Status = 1 WHERE Name = 'acme'");
    }
}

// Notes read on every row of a screen, the rows far apart in the BLOB
// file: another user's commit between a move and the read of the new
// row's Notes shows in what the read answers, as it does for a row whose
// BLOB the session has not read yet.
TEST_F(FilterTest, NotesReadAfterAMoveShowWhatAnotherWriterCommittedSinceTheMove) {
    TVODDatabase& db = DemoDatabase(0);
    // Notes of a few BLOB blocks each, so that the shown rows' BLOBs lie
    // further apart than a read of the file takes along.
    auto notes = [](int id, const std::string& word) {
        return word + " " + std::to_string(id) + std::string(1500, 'x');
    };
    for (int id = 1; id <= 60; ++id)
        db.Execute("INSERT INTO Companies (ID, Name, Status, Notes) VALUES (" + std::to_string(id) +
                   ", 'C" + std::to_string(id) + "', " + std::to_string(id % 20 == 1 ? 1 : 0) +
                   ", " + Quoted(notes(id, "note")) + ")");
    TVODTable& t = Keep(OpenDemoTable("Companies"));
    t.SetFilter("Status = 1");
    t.SetFiltered(true);
    TField& field = *t.FieldByName("Notes");
    int round = 0;
    for (bool forked : {false, true}) {
        SCOPED_TRACE(forked ? "forked process" : "second session");
        const std::string word = "changed" + std::to_string(++round);
        t.First();
        EXPECT_EQ(field.AsString(), notes(1, round == 1 ? "note" : "changed1"));
        t.Next();
        ASSERT_EQ(t.FieldByName("ID")->AsInteger(), 21);
        RunAsOtherWriter(
            forked, "UPDATE Companies SET Notes = " + Quoted(notes(21, word)) + " WHERE ID = 21");
        EXPECT_EQ(field.AsString(), notes(21, word));
        t.Next();
        ASSERT_EQ(t.FieldByName("ID")->AsInteger(), 41);
        RunAsOtherWriter(forked, "DELETE FROM Companies WHERE ID = 41");
        EXPECT_EQ(field.AsString(), notes(41, "note"));
        RunAsOtherWriter(forked,
                         "INSERT INTO Companies (ID, Name, Status, Notes) VALUES (41, "
                         "'C41', 1, " +
                             Quoted(notes(41, "note")) + ")");
        t.First();
        RunAsOtherWriter(
            forked, "UPDATE Companies SET Notes = " + Quoted(notes(1, word)) + " WHERE ID = 1");
    }
}

// A filter on a column no index holds scans every row, and the first rows
// that pass stay cached for the screen shown next: every row shows its own
// values forward and backward, past the cached ones too, and another
// user's commit after the count shows in the next screen, a changed value
// and a row that leaves the filter alike.
TEST_F(FilterTest, AScannedFiltersScreenShowsEachRowAsLastCommitted) {
    constexpr int kRows = 200;
    DemoDatabase(kRows);  // Town "Town <ID mod 5>", Name "Company <ID>"
    std::map<int, std::pair<std::string, int>> model;  // ID: Name, ID mod 5 of Town
    for (int id = 1; id <= kRows; ++id)
        model[id] = {"Company " + std::to_string(id), id % 5};
    auto expected = [&model] {
        Strings rows;
        for (const auto& [id, row] : model)
            if (row.second < 2)
                rows.push_back(std::to_string(id) + " " + row.first);
        return rows;
    };
    TVODTable& t = Keep(OpenDemoTable("Companies"));
    t.SetFilter("Town < 'Town 2'");
    auto shown = [&t] {
        Strings rows;
        for (t.First(); !t.Eof(); t.Next())
            rows.push_back(t.FieldByName("ID")->AsString() + " " + Current(t));
        return rows;
    };
    for (bool forked : {false, true}) {
        SCOPED_TRACE(forked ? "forked process" : "second session");
        t.SetFiltered(false);
        t.SetFiltered(true);
        EXPECT_EQ(t.RecordCount(), static_cast<int32_t>(expected().size()));
        EXPECT_EQ(shown(), expected());
        Strings backward;
        for (t.Last(); !t.Bof(); t.Prior())
            backward.push_back(t.FieldByName("ID")->AsString() + " " + Current(t));
        const Strings rows = expected();
        EXPECT_EQ(backward, Strings(rows.rbegin(), rows.rend()));

        // Rows of the first screen: one renamed, one moved out of the
        // filter, both after the count that cached them.
        t.SetFiltered(false);
        t.SetFiltered(true);
        ASSERT_EQ(t.RecordCount(), static_cast<int32_t>(expected().size()));
        const int renamedID = forked ? 20 : 6;
        const int movedID = forked ? 15 : 11;
        RunAsOtherWriter(forked, "UPDATE Companies SET Name = 'Renamed' WHERE ID = " +
                                     std::to_string(renamedID));
        RunAsOtherWriter(
            forked, "UPDATE Companies SET Town = 'Town 4' WHERE ID = " + std::to_string(movedID));
        model[renamedID].first = "Renamed";
        model[movedID].second = 4;
        EXPECT_EQ(shown(), expected());
        EXPECT_EQ(t.RecordCount(), static_cast<int32_t>(expected().size()));
    }
}

// A small filter result walked on an index with many equal keys (G = ID mod
// 3 over 6,000 rows; A = 7 holds every 1000th row, each in another leaf):
// equal keys lie in row order, and the walk from shown row to shown row
// keeps that order forward, backward and turning round.
TEST_F(FilterTest, AWalkOverFarApartRowsOnEqualKeysKeepsTheirRowOrder) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE G (ID INTEGER NOT NULL, A INTEGER, G INTEGER, PRIMARY KEY (ID))");
    db.Execute("CREATE INDEX ByG ON G (G)");
    std::string values;
    for (int i = 1; i <= 6000; ++i)
        values += (i == 1 ? "(" : ", (") + std::to_string(i) + ", " + std::to_string(i % 1000) +
                  ", " + std::to_string(i % 3) + ")";
    db.Execute("INSERT INTO G VALUES " + values);
    auto g = DemoTable("G");
    g->SetIndexName("ByG");
    g->SetFilter("A = 7");
    g->SetFiltered(true);
    g->Open();
    const Strings expected = {"2007", "5007", "7", "3007", "1007", "4007"};
    EXPECT_EQ(Column(*g, "ID"), expected);
    Strings backward;
    for (g->Last(); !g->Bof(); g->Prior())
        backward.push_back(g->FieldByName("ID")->AsString());
    EXPECT_EQ(backward, Strings(expected.rbegin(), expected.rend()));
    Strings zigzag;
    g->First();
    for (char move : std::string("NNPNNPPNNN")) {
        if (move == 'N')
            g->Next();
        else
            g->Prior();
        zigzag.push_back(g->FieldByName("ID")->AsString());
    }
    EXPECT_EQ(zigzag,
              (Strings{"5007", "7", "5007", "7", "3007", "7", "5007", "7", "3007", "1007"}));
}

// A table component opened on a view filters inside the view's rows: the
// view's own WHERE and RANGE hold while a user filter is on, after it is
// switched off, and when it is switched on again with another text.
TEST_F(FilterTest, AFilterOnAViewNeverShowsRowsTheViewHides) {
    TVODDatabase& db = DemoDatabase(20);
    db.Execute("CREATE VIEW V AS SELECT ID, Name FROM Companies WHERE ID > 10 AND ID <> 13");
    db.Execute("CREATE VIEW VV AS SELECT ID, Name FROM V WHERE ID < 19");
    db.Execute("CREATE VIEW VR AS SELECT ID, Name FROM Companies ORDER BY ID DESC RANGE 6 TO 9");
    const auto pick = [](const Strings& rows, const std::function<bool(int)>& keep) {
        Strings kept;
        for (const std::string& id : rows)
            if (keep(std::stoi(id)))
                kept.push_back(id);
        return kept;
    };
    const std::vector<std::pair<std::string, Strings>> views = {
        {"V", {"11", "12", "14", "15", "16", "17", "18", "19", "20"}},
        {"VV", {"11", "12", "14", "15", "16", "17", "18"}},
        {"VR", {"15", "14", "13", "12"}}};
    for (const auto& [view, rows] : views) {
        SCOPED_TRACE(view);
        auto t = OpenDemoTable(view);
        EXPECT_EQ(Column(*t, "ID"), rows);
        t->SetFilter("ID < 15 OR ID = 3");
        t->SetFiltered(true);
        const Strings first = pick(rows, [](int id) { return id < 15 || id == 3; });
        EXPECT_EQ(Column(*t, "ID"), first);
        EXPECT_EQ(t->RecordCount(), static_cast<int32_t>(first.size()));
        t->SetFiltered(false);
        EXPECT_EQ(Column(*t, "ID"), rows);
        EXPECT_EQ(t->RecordCount(), static_cast<int32_t>(rows.size()));
        t->SetFilter("ID <= 13");
        t->SetFiltered(true);
        EXPECT_EQ(Column(*t, "ID"), pick(rows, [](int id) { return id <= 13; }));
        t->SetFilter("");
        EXPECT_EQ(Column(*t, "ID"), rows);
        EXPECT_EQ(t->RecordCount(), static_cast<int32_t>(rows.size()));
    }
}

}  // namespace
}  // namespace comptest
