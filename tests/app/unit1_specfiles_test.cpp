// Specification files through the generator's indicator menu: saved with
// an answered path and the file dialog's filter, loaded again on the next
// press (the filter yields the same rows), loaded on the query road (only
// the criteria), refused (nothing changes) and garbled (a message, the
// rows kept).

#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/app_fixture.h"

namespace apptest {
namespace {

class SpecFileTest : public AppTest {
protected:
    static TkwmDBGrid* Grid(TbrFilterForm& f) { return f.FilterMaker()->CriteriaGrid(); }
    // The criteria rows as the user sees them: field, test, criteria.
    static std::vector<std::string> Shown(TbrFilterForm& f) {
        TkwmStrTable& t = *f.FilterMaker()->CriteriaTable();
        std::vector<std::string> rows;
        t.First();
        while (!t.Eof()) {
            rows.push_back(t.FieldByName("_Field")->AsString() + "|" +
                           t.FieldByName("_Test")->AsString() + "|" +
                           t.FieldByName("_UICriteria")->AsString());
            t.Next();
        }
        return rows;
    }
    ScratchFolder files{"/dev/shm"};
};

TEST_F(SpecFileTest, SavedRowsComeBackOnTheNextPressAndFilterTheSameRows) {
    Start();
    const std::string path = files.File("names.brfr");
    dialogs->AnswerFile({path});
    dialogs->RefuseFile();
    std::vector<std::string> afterRefusal;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             Menu(Grid(f), {"Add Row"});
             PickInCell(Grid(f), 3, 1, {"Name"});
             PickInCell(Grid(f), 4, 1, {"starts with"});
             TypeInCell(Grid(f), 5, 1, "O'");
             Menu(Grid(f), {"File", "Save to file"});
             // A load whose dialog is refused changes nothing.
             Menu(Grid(f), {"File", "Load from file"});
             afterRefusal = Shown(f);
             ClickOn(f.Setter());
         }});
    ASSERT_EQ(dialogs->FileDialogs.size(), 2u);
    EXPECT_TRUE(dialogs->FileDialogs[0].Save);
    EXPECT_EQ(dialogs->FileDialogs[0].Filter, "Vqs Filter/Report|*.brfr");
    EXPECT_EQ(dialogs->FileDialogs[0].DefaultExt, "brfr");
    EXPECT_FALSE(dialogs->FileDialogs[1].Save);
    EXPECT_EQ(afterRefusal, std::vector<std::string>{"Name|starts with|O'"});
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    std::vector<int64_t> first = Ids(*form->VODTable1());
    ASSERT_FALSE(first.empty());

    // The next press starts empty; the file brings the row back.
    dialogs->AnswerFile({path});
    std::vector<std::string> loaded;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             EXPECT_TRUE(Shown(f).empty());
             Menu(Grid(f), {"File", "Load from file"});
             loaded = Shown(f);
             ClickOn(f.Setter());
         }});
    EXPECT_EQ(loaded, std::vector<std::string>{"Name|starts with|O'"});
    EXPECT_EQ(Ids(*form->VODTable1()), first);

    // On the query road the filter's file fills the criteria grid only.
    dialogs->AnswerFile({path});
    std::vector<std::string> criteria;
    int32_t reportRows = -1;
    Road(form->kwmButton2(), {[&](TbrFilterForm& f) {
             Menu(Grid(f), {"File", "Load from file"});
             criteria = Shown(f);
             TkwmBRIX& maker = *f.FilterMaker();
             reportRows = maker.SelectTable()->RecordCount() + maker.OrderTable()->RecordCount() +
                          maker.GroupTable()->RecordCount();
             ClickOn(f.Forgetter());
         }});
    EXPECT_EQ(criteria, std::vector<std::string>{"Name|starts with|O'"});
    EXPECT_EQ(reportRows, 0);
}

TEST_F(SpecFileTest, AGarbledFileShowsAMessageAndKeepsTheRows) {
    Start();
    const std::string path = files.File("garbled.brfr");
    std::ofstream(path) << "this is not a specification\r\n#$%^&*\r\n";
    dialogs->AnswerFile({path});
    std::vector<std::string> before, after;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             Menu(Grid(f), {"Add Row"});
             PickInCell(Grid(f), 3, 1, {"Name"});
             PickInCell(Grid(f), 4, 1, {"is not empty"});
             before = Shown(f);
             Menu(Grid(f), {"File", "Load from file"});
             CloseNotifiers();
             after = Shown(f);
             ClickOn(f.Forgetter());
         }});
    EXPECT_EQ(before, std::vector<std::string>{"Name|is not empty|"});
    EXPECT_EQ(after, before);
    EXPECT_EQ(notices.size() + dialogs->Messages.size(), 1u);
}

}  // namespace
}  // namespace apptest
