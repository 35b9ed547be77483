// The tick list: tick states in the item slots, single and multiple
// ticking, clicks and the space bar, and the fitted item height.

#include "controls/kwmticklist.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/uitest.h"

namespace {

class TickListTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 300, 200);
        list = new TkwmTickList(form);
        list->SetParent(form);
        list->SetBounds(0, 0, 200, 120);
        for (const char* s : {"Criteria", "Select", "Sort", "Group"})
            list->Items()->Add(s);
        form->Show();
        Application->ProcessMessages();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    void Click(int index) {
        const TRect r = list->ItemRect(index);
        list->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(r.Left + 40, r.Top + 5));
        list->Perform(WM_LBUTTONUP, 0, MakeLParam(r.Left + 40, r.Top + 5));
    }
    std::vector<int> States() {
        std::vector<int> s;
        for (int i = 0; i < list->Items()->Count(); ++i)
            s.push_back(list->GetTickState(i));
        return s;
    }
    TForm* form = nullptr;
    TkwmTickList* list = nullptr;
};

TEST_F(TickListTest, StatesAndTheirBounds) {
    EXPECT_TRUE(list->MultiSelect());
    EXPECT_EQ(list->ItemHeight(), 17);
    list->SetTickState(1, 2);
    list->SetTickState(2, 7);  // anything else is unticked
    list->SetTickState(9, 1);  // outside the items: nothing
    EXPECT_EQ(States(), (std::vector<int>{0, 2, 0, 0}));
    EXPECT_FALSE(list->GetTicked(1));
    EXPECT_FALSE(list->GetTicked(-1));
    EXPECT_EQ(list->GetTickState(4), 0);
    list->TickAll();
    EXPECT_EQ(States(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(list->ItemIndex(), -1);
    list->UntickAll();
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(TickListTest, SingleSelectionTicksOneItem) {
    list->SetMultiSelect(false);
    list->TickAll();
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 0}));
    list->SetItemIndex(2);
    EXPECT_EQ(list->ItemIndex(), 2);
    Click(0);
    EXPECT_EQ(States(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(list->ItemIndex(), 0);
    // The space bar toggles the ticked item.
    uint16_t key = VK_SPACE;
    list->Perform(WM_KEYUP, key, 0);
    EXPECT_EQ(list->ItemIndex(), -1);
}

TEST_F(TickListTest, GrayedCycleLeavesOtherItemsAlone) {
    list->TickControl()->SetAllowGrayed(true);
    list->SetTickState(3, 1);
    Click(1);
    EXPECT_EQ(States(), (std::vector<int>{0, 2, 0, 1}));
    Click(1);
    Click(1);
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 1}));
    // With MultiSelect the space bar does nothing.
    list->Perform(WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 1}));
}

TEST_F(TickListTest, PreciseClickNeedsTheBox) {
    list->TickControl()->SetPreciseClick(true);
    Click(0);
    EXPECT_EQ(list->GetTickState(0), 0);
    // Inside the list's one-pixel border: Inset 3 from the item's left,
    // centred in its 17 pixels.
    const TRect box = list->TickBoxRect(0);
    EXPECT_EQ(box, Rect(1 + 3, 1 + 2, 1 + 16, 1 + 15));
    list->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(box.Left + 5, box.Top + 5));
    EXPECT_EQ(list->GetTickState(0), 1);
    list->Repaint();
    // The tick's stroke shows at the box.
    EXPECT_EQ(list->Canvas()->Pixels(box.Left + 6, box.Top + 8), clBlack);
}

TEST_F(TickListTest, ItemHeightFitsTheColumns) {
    list->Items()->Clear();
    for (const char* s : {"a", "b", "c"})
        list->Items()->Add(s);
    // Heights inside the one-pixel border of the list.
    list->SetBounds(0, 0, 200, 25 + 2);
    list->SetColumns(3);
    list->Loaded();
    EXPECT_EQ(list->ItemHeight(), 25);
    list->SetBounds(0, 0, 200, 10 + 2);
    list->Loaded();
    EXPECT_EQ(list->ItemHeight(), 17);
    // Two columns for three items: two rows of 40 / 2.
    list->SetColumns(2);
    list->SetBounds(0, 0, 200, 40 + 2);
    list->Repaint();  // a draw after the count changed fits again
    list->Items()->Add("d");
    list->Repaint();
    EXPECT_EQ(list->ItemHeight(), 20);
}

}  // namespace
