// List boxes, check list boxes, popup menus, panels and labels.

#include "platform/ui/listboxes.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

#include "platform/ui/checkbox.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/menus.h"
#include "tests/platform/ui/uiinput.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Builds controls in code on the fixture's form, drives them with Qt mouse and key events or with
// property setters, and checks the resulting state, geometry, pixels and handler calls. Click
// positions for list items are worked out from ItemRect, so they follow the layout the control
// reports. Handlers count or record into locals captured by reference, and the later expectations
// compare those totals, so an added step that fires a handler changes the numbers further down.
class ListBoxesTest : public FormTest {};

TEST_F(ListBoxesTest, ColumnsFlowDownThenAcross) {
    auto box = new TListBox(form);
    box->SetParent(form);
    box->SetBounds(0, 0, 182, 52);  // 180 x 50 inside the border
    box->SetItemHeight(17);
    box->SetColumns(3);
    for (const char* s : {"Select", "Order", "Group", "Four"})
        box->Items()->Add(s);
    // Two rows of 17 fit: items 0 and 1 in column 0, 2 and 3 in column 1.
    EXPECT_EQ(box->ItemRect(0), Rect(1, 1, 61, 18));
    // Each column is 180 / 3 = 60 wide, so column 1 starts at 1 + 60 = 61, and its second row
    // starts at 1 + 17 = 18.
    EXPECT_EQ(box->ItemRect(3), Rect(61, 18, 121, 35));
    // x 70 lies in column 1 and y 5 in row 0, which gives 1 * 2 + 0 = 2.
    EXPECT_EQ(box->ItemAtPos({70, 5}, true), 2);
    // x 130 falls in column 2, whose first slot would be item 4, one past the last. With true the
    // empty slot gives -1; with false it gives the item count.
    EXPECT_EQ(box->ItemAtPos({130, 5}, true), -1);
    EXPECT_EQ(box->ItemAtPos({130, 5}, false), 4);
}

TEST_F(ListBoxesTest, ClicksSelectAndOwnerDrawingPaintsEachItem) {
    auto box = new TListBox(form);
    box->SetParent(form);
    box->SetStyle(lbOwnerDrawFixed);
    for (const char* s : {"a", "b", "c"})
        box->Items()->Add(s);
    std::vector<std::pair<int, bool>> drawn;
    box->OnDrawItem = [&](TWinControl*, int32_t i, TRect r, TOwnerDrawState st) {
        drawn.push_back({i, st.Contains(odSelected)});
    };
    int clicks = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    const TRect r = box->ItemRect(1);
    Click(box->Widget(), QPoint(r.Left + 3, r.Top + 3));
    EXPECT_EQ(box->ItemIndex(), 1);
    EXPECT_TRUE(box->Selected(1));
    EXPECT_EQ(clicks, 1);
    box->Repaint();
    // Exactly one pass of three items is expected, so neither the click nor the earlier setup may
    // have painted before Repaint; one more paint would append further entries.
    EXPECT_EQ(drawn, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}}));
    box->SetMultiSelect(true);
    box->SetSelected(2, true);
    // Item 1 stays selected from the click when multiple selection is switched on, and item 2
    // joins it.
    EXPECT_EQ(box->SelCount(), 2);
    EXPECT_THROW(box->Selected(5), EListError);
}

TEST_F(ListBoxesTest, CheckListBoxTogglesOnTheBoxAndOnSpace) {
    auto box = new TCheckListBox(form);
    box->SetParent(form);
    box->Items()->Add("one");
    box->Items()->Add("two");
    int checks = 0;
    box->OnClickCheck = [&](TObject*) { ++checks; };
    const TRect r = box->ItemRect(0);
    Click(box->Widget(), QPoint(r.Left + 5, r.Top + 5));
    EXPECT_TRUE(box->Checked(0));
    // 60 pixels in is past the check box, while 5 pixels in was on it.
    Click(box->Widget(), QPoint(r.Left + 60, r.Top + 5));
    EXPECT_TRUE(box->Checked(0)) << "a click on the text only selects";
    box->SetItemIndex(1);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(box->Widget(), &space);
    EXPECT_TRUE(box->Checked(1));
    box->SetItemEnabled(1, false);
    QCoreApplication::sendEvent(box->Widget(), &space);
    EXPECT_TRUE(box->Checked(1)) << "a disabled item keeps its state";
    // The click on the box and the first space count; the click on the text and the space on the
    // disabled item do not.
    EXPECT_EQ(checks, 2);
}

TEST_F(ListBoxesTest, RightClickShowsThePopupMenuAndAChoiceRunsTheItem) {
    auto panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(0, 0, 100, 50);
    auto menu = new TPopupMenu(form);
    auto add = new TMenuItem(menu);
    add->SetCaption("Add Row");
    add->SetTag(5);
    auto line = new TMenuItem(menu);
    // A caption of a single dash turns the item into a separator, checked below through
    // isSeparator.
    line->SetCaption("-");
    auto sub = new TMenuItem(menu);
    sub->SetCaption("File");
    auto load = new TMenuItem(menu);
    load->SetCaption("Load");
    sub->Add(load);
    menu->Items()->Add(add);
    menu->Items()->Add(line);
    menu->Items()->Add(sub);
    std::vector<int32_t> chosen;
    add->OnClick = [&](TObject* s) { chosen.push_back(static_cast<TMenuItem*>(s)->Tag()); };
    int popups = 0;
    menu->OnPopup = [&](TObject*) { ++popups; };
    panel->SetPopupMenu(menu);
    // Click has to return while the menu is still open, because the choice is made further down by
    // triggering an action; a menu that blocked here would hang the test.
    Click(panel->Widget(), QPoint(10, 10), Qt::RightButton);
    EXPECT_EQ(popups, 1);
    auto window = qobject_cast<QMenu*>(menu->MenuWindow());
    // The cast gives null when the menu window is not a QMenu, and the action indexes below need
    // three entries, so both checks stop the test rather than let it read past them.
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->actions().size(), 3);
    EXPECT_TRUE(window->actions()[1]->isSeparator());
    EXPECT_NE(window->actions()[2]->menu(), nullptr);
    window->actions()[0]->trigger();
    EXPECT_EQ(chosen, (std::vector<int32_t>{5}));
    EXPECT_EQ(menu->PopupComponent(), panel);
    // Freeing the menu clears the control's reference.
    delete menu;
    EXPECT_EQ(panel->PopupMenu(), nullptr);
}

TEST_F(ListBoxesTest, PanelFrameShrinksTheAreaOfAlignedChildren) {
    auto panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(0, 0, 100, 60);
    panel->SetBorderStyle(bsSingle);
    panel->SetBevelOuter(bvNone);
    panel->SetBevelInner(bvLowered);
    auto child = new TPanel(form);
    child->SetParent(panel);
    child->SetAlign(alClient);
    // The single border takes one pixel and the inner bevel another, with no outer bevel, so 100 x
    // 60 loses 2 on each side.
    EXPECT_EQ(child->BoundsRect(), Rect(2, 2, 98, 58));
    panel->SetColor(clYellow);
    panel->Repaint();
    // Column 0 is the border and column 1 the lowered bevel; y 30 is half way down, clear of the
    // corners.
    EXPECT_EQ(panel->Canvas()->Pixels(0, 30), ColorToRGB(clWindowFrame));
    EXPECT_EQ(panel->Canvas()->Pixels(1, 30), ColorToRGB(clBtnShadow));
}

TEST_F(ListBoxesTest, LabelSizesItselfToItsCaption) {
    auto label = new TLabel(form);
    label->SetParent(form);
    label->SetCaption("between");
    const int32_t w = label->Width();
    label->SetCaption("between and more");
    EXPECT_GT(label->Width(), w);
    label->SetAutoSize(false);
    label->SetCaption("x");
    // With sizing off the width of the longer caption stays. Were it still on, the single letter
    // would shrink the label below w.
    EXPECT_GT(label->Width(), w);
}

}  // namespace

namespace {

TEST_F(ListBoxesTest, CheckBoxTicksOnAClickAndOnSpace) {
    auto box = new TCheckBox(form);
    box->SetParent(form);
    box->SetCaption("Avoid weekends");
    int clicks = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    Click(box->Widget(), QPoint(5, 8));
    EXPECT_TRUE(box->Checked());
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(box->Widget(), &space);
    EXPECT_FALSE(box->Checked());
    box->SetChecked(true);
    // The mouse ticks the box, space clears it and SetChecked ticks it again: a change made in
    // code fires OnClick as well.
    EXPECT_EQ(clicks, 3);
    box->SetChecked(true);
    EXPECT_EQ(clicks, 3) << "setting the same state is no click";
}

}  // namespace
