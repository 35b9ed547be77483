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
    // Writes a plain specification file by hand: one criteria row of field,
    // test and shown value.
    void WritePlainSpec(const std::string& path, const char* field, const char* test,
                        const char* criteria) {
        TkwmBRIXCore core(nullptr);
        core.SetDefinitions(form->brDemoDefs());
        TkwmStrTable& t = *core.CriteriaTable();
        for (const auto& [store, text] :
             {std::pair{"_Field", field}, std::pair{"_Test", test},
              std::pair{"_UICriteria", criteria}, std::pair{"_FTI", "No"}})
            t.SetStoredCell(t.IndexOfStore(store), 0, text);
        t.RebuildRowIndex();
        TStringList lines;
        core.SaveSpecLines(lines);
        std::ofstream(path) << lines.Text();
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

// A row whose test needs a value and has none is named before any text is
// made, on both roads; the form shows again with the row to mend.
TEST_F(RoadErrorTest, AValuelessRowIsNamedAndTheFormShowsAgainWithIt) {
    Start();
    int32_t rows = -1;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
                                  Menu(Grid(f), {"Add Row"});
                                  PickInCell(Grid(f), 3, 1, {"Name"});
                                  PickInCell(Grid(f), 4, 1, {"is exactly"});
                                  ClickOn(f.Setter());
                              },
                              ShowsAgainThenCancel(1, &rows)});
    ExpectTableUnfilteredAndBrowsable();
    Road(form->kwmButton2(), {[&](TbrFilterForm& f) {
                                  Menu(Grid(f), {"Add Row"});
                                  PickInCell(Grid(f), 3, 1, {"Companies", "Name"});
                                  PickInCell(Grid(f), 4, 1, {"is exactly"});
                                  ClickOn(f.Setter());
                              },
                              ShowsAgainThenCancel(1, &rows)});
    EXPECT_EQ(Lines(form->QueryStatus()), std::vector<std::string>{"Status: No open query"});
    EXPECT_FALSE(form->VODQuery1()->Active());
    EXPECT_FALSE(form->kwmDBGrid2()->Visible());
    ASSERT_EQ(dialogs->Messages.size(), 2u);
    for (const TMessageRequest& m : dialogs->Messages) {
        EXPECT_NE(m.Text.find("Row 1: enter a value"), std::string::npos) << m.Text;
        EXPECT_EQ(m.Text.find("#700"), std::string::npos) << m.Text;
    }
}

// An error the engine still finds in a generated text is shown without a
// line and column of that text, which the user never saw.
TEST_F(RoadErrorTest, AnEngineErrorInTheGeneratedTextShowsNoPosition) {
    Start();
    ScratchFolder files("/dev/shm");
    const std::string path = files.File("id.brfr");
    // A number compared with words.
    WritePlainSpec(path, "ID (companies)", "is exactly", "twelve");
    dialogs->AnswerFile({path});
    int32_t rows = -1;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
                                  Menu(Grid(f), {"File", "Load from file"});
                                  ClickOn(f.Setter());
                              },
                              ShowsAgainThenCancel(1, &rows)});
    CloseNotifiers();
    ASSERT_EQ(dialogs->Messages.size(), 1u) << (notices.empty() ? "" : notices[0]);
    const std::string& text = dialogs->Messages[0].Text;
    EXPECT_NE(text.find("VadorirOR Error #"), std::string::npos) << text;
    EXPECT_EQ(text.find(" at line "), std::string::npos) << text;
    EXPECT_EQ(text.find(" column "), std::string::npos) << text;
    ExpectTableUnfilteredAndBrowsable();
}

TEST_F(RoadErrorTest, ADateThatDoesNotExistInAPlainFileShowsTheConversionError) {
    Start();
    ScratchFolder files("/dev/shm");
    const std::string path = files.File("date.brfr");
    WritePlainSpec(path, "Date created", "is exactly", "31/02/2020");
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
