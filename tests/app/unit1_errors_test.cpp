// Failures on both roads: a value that does not convert and a text the
// engine refuses are shown by the error report, no memo claims success,
// the same form shows again with its rows, and Cancel leaves the table
// unfiltered and browsable (or the query closed and its grid hidden).

#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/app_fixture.h"

namespace apptest {
namespace {

class RoadErrorTest : public AppTest {
protected:
    static TkwmDBGrid* Grid(TbrFilterForm& f) { return f.FilterMaker()->CriteriaGrid(); }
    // The message the error report shows for e.
    static std::string Reported(const std::string& message) {
        return !message.empty() && static_cast<unsigned char>(message.back()) > '.' ? message + "."
                                                                                    : message;
    }
    // What the engine says when filter is set on a table of its own.
    std::string TableFilterMessage(const std::string& filter) {
        TVODTable table(nullptr);
        table.SetDatabaseName("DB");
        table.SetSessionName("S1");
        table.SetTableName("Companies");
        try {
            table.Open();
            table.SetFilter(filter);
            table.SetFiltered(true);
            table.First();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
    // Checks the form shows again with the row; then cancels.
    AppTest::Step ShowsAgainThenCancel(size_t rows, int32_t* seen) {
        return [this, rows, seen](TbrFilterForm& f) {
            *seen = f.FilterMaker()->CriteriaTable()->RecordCount();
            EXPECT_EQ(static_cast<size_t>(*seen), rows);
            ClickOn(f.Forgetter());
        };
    }
    void ExpectTableUnfilteredAndBrowsable() {
        EXPECT_EQ(Lines(form->TableStatus()), std::vector<std::string>{"Status: UNFILTERED"});
        EXPECT_FALSE(form->VODTable1()->Filtered());
        EXPECT_TRUE(form->VODTable1()->Active());
        EXPECT_GT(Ids(*form->VODTable1()).size(), 1000u);
    }
};

TEST_F(RoadErrorTest, NameExactlyNothingShowsTheEnginesMessageAndTheFormAgain) {
    Start();
    int32_t rows = -1;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
                                  Menu(Grid(f), {"Add Row"});
                                  PickInCell(Grid(f), 3, 1, {"Name"});
                                  PickInCell(Grid(f), 4, 1, {"is exactly"});
                                  ClickOn(f.Setter());
                              },
                              ShowsAgainThenCancel(1, &rows)});
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, Reported(TableFilterMessage(" _Name  = () ")));
    ExpectTableUnfilteredAndBrowsable();
}

TEST_F(RoadErrorTest, NameExactlyNothingOnTheQueryRoadLeavesTheQueryClosed) {
    Start();
    int32_t rows = -1;
    Road(form->kwmButton2(), {[&](TbrFilterForm& f) {
                                  Menu(Grid(f), {"Add Row"});
                                  PickInCell(Grid(f), 3, 1, {"Companies", "Name"});
                                  PickInCell(Grid(f), 4, 1, {"is exactly"});
                                  ClickOn(f.Setter());
                              },
                              ShowsAgainThenCancel(1, &rows)});
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    // The statement the query was given fails the same way on a query of
    // its own.
    std::string direct = "no error";
    try {
        Rows(form->VODQuery1()->SQL().Text());
    } catch (const std::exception& e) {
        direct = e.what();
    }
    EXPECT_EQ(dialogs->Messages[0].Text, Reported(direct));
    EXPECT_EQ(Lines(form->QueryStatus()), std::vector<std::string>{"Status: No open query"});
    EXPECT_FALSE(form->VODQuery1()->Active());
    EXPECT_FALSE(form->kwmDBGrid2()->Visible());
}

TEST_F(RoadErrorTest, ADateThatDoesNotExistInAPlainFileShowsTheConversionError) {
    Start();
    ScratchFolder files("/dev/shm");
    const std::string path = files.File("date.brfr");
    {
        // A plain specification written by hand.
        TkwmBRIXCore core(nullptr);
        core.SetDefinitions(form->brDemoDefs());
        TkwmStrTable& t = *core.CriteriaTable();
        for (const auto& [store, text] :
             {std::pair{"_Field", "Date created"}, std::pair{"_Test", "is exactly"},
              std::pair{"_UICriteria", "31/02/2020"}, std::pair{"_FTI", "No"}})
            t.SetStoredCell(t.IndexOfStore(store), 0, text);
        t.RebuildRowIndex();
        TStringList lines;
        core.SaveSpecLines(lines);
        std::ofstream(path) << lines.Text();
    }
    dialogs->AnswerFile({path});
    int32_t rows = -1;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
                                  Menu(Grid(f), {"File", "Load from file"});
                                  ClickOn(f.Setter());
                              },
                              ShowsAgainThenCancel(1, &rows)});
    CloseNotifiers();
    ASSERT_EQ(dialogs->Messages.size(), 1u) << (notices.empty() ? "" : notices[0]);
    EXPECT_NE(dialogs->Messages[0].Text.find("31/02/2020"), std::string::npos)
        << dialogs->Messages[0].Text;
    ExpectTableUnfilteredAndBrowsable();
}

}  // namespace
}  // namespace apptest
