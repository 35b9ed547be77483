// Start-up of the main form: the tick list, the session's paths and Demo's
// path on the program folder (whose name holds a quote), the timer that
// opens Companies once, the memos; without Demo the engine's message and a
// window that stays. The filter form's layout as it opens on the filter
// road.

#include <gtest/gtest.h>

#include "controls/kwmpages.h"
#include "controls/kwmticklist.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/timer.h"
#include "tests/app/app_fixture.h"

namespace apptest {
namespace {

TEST_F(AppTest, StartUpPointsTheSessionAndDemoAtTheProgramFolderAndOpensCompanies) {
    Start();
    ASSERT_NE(DemoFolder().find("q'demo/"), std::string::npos);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(form->VisGrids()->GetTicked(i)) << i;
    EXPECT_EQ(form->VODSession1()->Local().ConfigPath, DemoFolder());
    EXPECT_EQ(form->VODSession1()->Local().TempTablesPath, DemoFolder());
    EXPECT_EQ(form->Timer1()->Interval(), 200u);
    EXPECT_FALSE(form->Timer1()->Enabled());
    ASSERT_TRUE(form->VODTable1()->Active());
    auto* demo = dynamic_cast<TVODLocalDatabaseManager*>(form->VODDatabase1()->DatabaseManager());
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->GetDatabasePath(), DemoFolder());
    EXPECT_EQ(form->kwmDBGrid1()->DataSource(), form->DataSource1());
    EXPECT_EQ(form->DataSource1()->DataSet(), form->VODTable1());
    EXPECT_EQ(form->VODTable1()->TableName(), "Companies");
    EXPECT_GT(form->VODTable1()->RecordCount(), 1000);
    EXPECT_FALSE(form->kwmDBGrid2()->Visible());
    EXPECT_EQ(Lines(form->TableStatus()), std::vector<std::string>{"Status: UNFILTERED"});
    EXPECT_EQ(Lines(form->QueryStatus()), std::vector<std::string>{"Status: No Query"});
    EXPECT_TRUE(dialogs->Messages.empty());
    // The timer fired once: another wait opens nothing again.
    form->VODTable1()->Close();
    WaitUntil([] { return false; }, 300);
    EXPECT_FALSE(form->VODTable1()->Active());
}

TEST_F(AppTest, WithoutDemoTheEnginesMessageShowsAndTheWindowStays) {
    ScratchFolder empty("/dev/shm");
    Start(empty.Path() + "/");
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    const std::string& text = dialogs->Messages[0].Text;
    EXPECT_NE(text.find("Demo"), std::string::npos) << text;
    EXPECT_NE(text.find("does not exist"), std::string::npos) << text;
    EXPECT_TRUE(form->Visible());
    EXPECT_FALSE(form->Timer1()->Enabled());
    EXPECT_FALSE(form->VODTable1()->Active());
    const QImage image = Render(form, "app_without_demo");
    EXPECT_GT(Ink(image, PlaceIn(form, form->kwmPageHolder1()->TabBar())), 20);
}

TEST_F(AppTest, TheFilterFormOpensAtThePointerWithTheFilterRoadsTexts) {
    Start();
    TRect bounds{}, panel{}, maker{}, setter{}, forgetter{};
    TPoint outer{};
    // Where the button is clicked, the pointer is.
    QWidget* button = form->kwmButton1()->Widget();
    const QPoint pointer = button->mapToGlobal(button->rect().center());
    std::string title, setterCaption, forgetterCaption;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             EXPECT_EQ(f.Caption(), "KVD filter definition");
             EXPECT_EQ(f.BorderStyle(), bsNone);
             EXPECT_TRUE(f.KeyPreview());
             bounds = {f.Left(), f.Top(), f.ClientWidth(), f.ClientHeight()};
             panel = f.FilterMaker()->Parent()->BoundsRect();
             outer = {f.Width(), f.Height()};
             maker = f.FilterMaker()->BoundsRect();
             setter = f.Setter()->BoundsRect();
             forgetter = f.Forgetter()->BoundsRect();
             title = f.FilterMaker()->Title();
             setterCaption = f.Setter()->Caption();
             forgetterCaption = f.Forgetter()->Caption();
             EXPECT_EQ(f.FilterMaker()->brixType(), brixFilter);
             EXPECT_EQ(f.FilterMaker()->Definitions(), form->brDemoDefs());
             ClickOn(f.Forgetter());
         }});
    EXPECT_EQ(bounds.Left, pointer.x());
    EXPECT_EQ(bounds.Top, pointer.y());
    // The form's client area fits its panel, which fits the generator and
    // the buttons (695 x 540) inside its one-pixel bevel; the form's border
    // lies around the client area.
    EXPECT_EQ(bounds.Right, 696);
    EXPECT_EQ(bounds.Bottom, 541);
    EXPECT_EQ(panel, (TRect{0, 0, 696, 541}));
    EXPECT_EQ(outer, (TPoint{700, 545}));
    EXPECT_EQ(maker, (TRect{1, 1, 693, 498}));
    EXPECT_EQ(setter, (TRect{2, 499, 102, 540}));
    EXPECT_EQ(forgetter, (TRect{595, 499, 695, 540}));
    EXPECT_EQ(title, "Creating table filter");
    EXPECT_EQ(setterCaption, "Filter table");
    EXPECT_EQ(forgetterCaption, "Remove filter");
    // Cancelled: the table stays unfiltered.
    EXPECT_EQ(Lines(form->TableStatus()), std::vector<std::string>{"Status: UNFILTERED"});
    EXPECT_FALSE(form->VODTable1()->Filtered());
    EXPECT_EQ(form->FilterForm(), nullptr);
}

}  // namespace
}  // namespace apptest
