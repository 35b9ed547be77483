// The generator panel filled as a user fills it: clicks on the criteria
// cells open the real pick lists, a choice is clicked, the criteria value is
// typed; the row then gives the same filter as one built by the program.

#include <QTimer>

#include "controls/kwmmlpick.h"
#include "tests/controls/installedpickers.h"
#include "tests/platform/ui/uievents.h"
#include "tests/platform/ui/uirender.h"
#include "tests/querygen/kwmbrix_fixture.h"

namespace {

class BrixInUseTest : public BrixTest {
protected:
    // Clicks a criteria cell and, in the pick list that drops down, the
    // line with the caption.
    void PickInCell(int32_t col, int32_t row, const std::string& caption) {
        SCOPED_TRACE(caption);
        bool picked = false;
        QTimer::singleShot(20, [&] {
            auto* pick = ShowingDropDown<TkwmMLPickForm>();
            ASSERT_NE(pick, nullptr);
            for (int32_t r = pick->FixedRows(); r < pick->FixedRows() + pick->RowsInUse(); ++r)
                if (pick->Items()[pick->ItemAtRow(r)].Caption == caption) {
                    picked = true;
                    ClickOnCell(pick->Selections(), 1, r);
                    return;
                }
            pick->Close();
        });
        ClickOnCell(brix->CriteriaGrid(), col, row);
        EXPECT_TRUE(picked);
    }
    TInstalledPickers pickers;
};

TEST_F(BrixInUseTest, ARowFilledWithClicksAndKeysGivesTheFilter) {
    TWatchdog watchdog;
    form->SetBounds(0, 0, 800, 400);
    brix->SetBounds(0, 0, 692, 200);
    Show();
    form->Widget()->activateWindow();
    Application->ProcessMessages();
    AddCriteria("");
    PickInCell(3, 1, "Name");
    PickInCell(4, 1, "is exactly");
    ClickOnCell(brix->CriteriaGrid(), 5, 1);
    TypeText("Smith");
    PressKey(Qt::Key_Return);
    const QImage image = Render(brix, "brix_row_filled_by_user");
    for (int32_t col : {3, 4, 5})
        EXPECT_GT(Ink(image, CellIn(brix, brix->CriteriaGrid(), col, 1)), 3) << col;

    EXPECT_EQ(Criteria().FieldByName("_Field")->AsString(), "Name");
    EXPECT_EQ(Criteria().FieldByName("_Test")->AsString(), "is exactly");
    EXPECT_EQ(Criteria().FieldByName("_UICriteria")->AsString(), "Smith");
    EXPECT_EQ(brix->GetFilterText(), " _Name  = 'Smith'  ");
}

}  // namespace
