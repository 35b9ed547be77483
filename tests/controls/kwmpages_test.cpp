// The page holder and its tab bar: page order after loading, activation
// with its events and history, closing, settings, tab layout, scroll
// buttons with the page menu, and clicks on tabs, crosses and images.

#include "controls/kwmpages.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "platform/ui/bitmap.h"
#include "tests/platform/ui/uirender.h"
#include "tests/platform/ui/uitest.h"

namespace {

// A form with a 400 pixel wide page holder. The form owns the holder and the pages, so deleting it
// in TearDown frees whatever a test has not closed.
class PagesTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 500, 300);
        holder = new TkwmPageHolder(form);
        // The page menu builds the names of its items from this name, as in "HolderR" and
        // "Holder3".
        holder->SetName("Holder");
        holder->SetParent(form);
        holder->SetBounds(0, 0, 400, 200);
        form->Show();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    TkwmPage* AddPage(const std::string& caption, int32_t pageIndex) {
        auto page = new TkwmPage(form);
        page->SetParent(holder);
        page->SetCaption(caption);
        page->SetPageIndex(pageIndex);
        return page;
    }
    // Three pages stored with page indexes 1, 2 and 0, then loaded.
    void LoadMainPages() {
        // The pages are made out of order on purpose: Loaded sorts them by their stored index, so
        // the tests find Information at 0, Filters at 1 and Queries at 2.
        AddPage("Filters", 1);
        AddPage("Queries", 2);
        AddPage("Information & Instructions", 0);
        holder->Loaded();
        Application->ProcessMessages();
        holder->RepaintTabBar();
    }
    std::vector<std::string> Captions() {
        std::vector<std::string> c;
        for (int i = 0; i < holder->PageCount(); ++i)
            c.push_back(holder->Pages(i)->Caption());
        return c;
    }
    void BarClick(TPoint p, TMouseButton button = mbLeft) {
        const uint32_t down = button == mbLeft ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
        holder->TabBar()->Perform(down, button == mbLeft ? MK_LBUTTON : MK_RBUTTON,
                                  MakeLParam(p.X, p.Y));
        // In the Windows messages the button-up code follows directly on the button-down code, for
        // the left and the right button alike, so down + 1 is the matching release. Its key state
        // is 0 because the button is no longer held.
        holder->TabBar()->Perform(down + 1, 0, MakeLParam(p.X, p.Y));
    }
    TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
    TForm* form = nullptr;
    TkwmPageHolder* holder = nullptr;
};

TEST_F(PagesTest, LoadingOrdersAndRenumbersThePages) {
    LoadMainPages();
    EXPECT_EQ(Captions(),
              (std::vector<std::string>{"Information & Instructions", "Filters", "Queries"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(holder->Pages(i)->PageIndex(), i);
    EXPECT_EQ(holder->ActivePageIndex(), 0);
    EXPECT_TRUE(holder->Pages(0)->Visible());
    EXPECT_FALSE(holder->Pages(1)->Visible());
    // Moving a page past the end puts it last.
    holder->Pages(0)->SetPageIndex(10);
    EXPECT_EQ(Captions(),
              (std::vector<std::string>{"Filters", "Queries", "Information & Instructions"}));
    // The index 10 is cut to the last place, 2, and the other pages move up. The moved page stays
    // active, so the active index goes with it from 0 to 2.
    EXPECT_EQ(holder->Pages(2)->PageIndex(), 2);
    EXPECT_EQ(holder->ActivePageIndex(), 2);
}

TEST_F(PagesTest, FirstVisiblePageIsActiveAfterLoading) {
    // The lowest index does not make a page active when its tab is hidden; the next visible one is
    // taken.
    AddPage("Hidden", 0)->SetTabVisible(false);
    AddPage("Shown", 1);
    holder->Loaded();
    EXPECT_EQ(holder->ActivePage()->Caption(), "Shown");
}

TEST_F(PagesTest, BeforeChangeCanRefuse) {
    LoadMainPages();
    int afters = 0;
    std::vector<std::pair<int, int>> asked;
    holder->BeforeChange = [&](TObject*, int32_t index, int32_t wanted, bool& canChange) {
        asked.push_back({index, wanted});
        // Refuses page 2 and lets the others through. A refused change leaves the active page
        // alone and does not reach AfterChange.
        canChange = wanted != 2;
    };
    holder->AfterChange = [&](TObject*, int32_t) { ++afters; };
    holder->ActivateIndex(2);
    EXPECT_EQ(holder->ActivePageIndex(), 0);
    EXPECT_EQ(afters, 0);
    holder->ActivateIndex(1);
    EXPECT_EQ(holder->ActivePageIndex(), 1);
    EXPECT_EQ(afters, 1);
    // The handler gets the active index first and the wanted one second. The second pair starts
    // from 0 again because the first change was refused.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}}));
}

TEST_F(PagesTest, ClosingReturnsThroughTheHistory) {
    LoadMainPages();
    holder->SetCloseButton(true);
    TkwmPage* a = holder->Pages(0);
    TkwmPage* b = holder->Pages(1);
    // Builds the history: A is active after loading, then B, then the third page. Each close below
    // takes the page away and goes back one step.
    holder->Activate(b);
    holder->ActivateIndex(2);
    holder->CloseActivePage();  // C: freed, back to B
    EXPECT_EQ(holder->PageCount(), 2);
    EXPECT_EQ(holder->ActivePage(), b);
    holder->CloseActivePage();  // B: back to A
    EXPECT_EQ(holder->ActivePage(), a);
    EXPECT_EQ(holder->PageCount(), 1);
    EXPECT_EQ(a->PageIndex(), 0);
}

TEST_F(PagesTest, DeStackKeepsThePageAndF4NeedsTheCloseButton) {
    LoadMainPages();
    holder->SetCloseButton(true);
    // With pcaDeStack a close keeps the page but leaves it for the one before in the history, so
    // F4 on page 2 leads back to page 1 and the count stays at 3.
    holder->OnPageClose = [](TObject*, int32_t, TPageCloseAction& action) { action = pcaDeStack; };
    holder->ActivateIndex(1);
    holder->ActivateIndex(2);
    uint16_t key = VK_F4;
    holder->Perform(WM_KEYDOWN, key, 0);
    EXPECT_EQ(holder->PageCount(), 3);
    EXPECT_EQ(holder->ActivePageIndex(), 1);
    // Without the close button F4 goes back only after a de-stacking close.
    holder->SetCloseButton(false);
    holder->Perform(WM_KEYDOWN, VK_F4, 0);
    EXPECT_EQ(holder->ActivePageIndex(), 0);
    // With pcaNone the close is called off and the page stays.
    holder->OnPageClose = [](TObject*, int32_t, TPageCloseAction& action) { action = pcaNone; };
    holder->SetCloseButton(true);
    holder->Perform(WM_KEYDOWN, VK_F4, 0);
    EXPECT_EQ(holder->PageCount(), 3);
}

TEST_F(PagesTest, BarSizeBelow24IsIgnored) {
    holder->Settings()->SetBarSize(20);
    // A size that is too small is dropped and the old value kept, here the 24 the bar starts with.
    EXPECT_EQ(holder->Settings()->BarSize(), 24);
    EXPECT_EQ(holder->TabBar()->Height(), 24);
    holder->Settings()->SetBarSize(30);
    EXPECT_EQ(holder->TabBar()->Height(), 30);
    holder->Settings()->SetTabAlign(tbaLeft);
    EXPECT_EQ(holder->TabBar()->Align(), alLeft);
    // The bar size is the thickness of the bar, so with the tabs at the left it becomes the width,
    // and the 30 set above carries over.
    EXPECT_EQ(holder->TabBar()->Width(), 30);
}

TEST_F(PagesTest, TabsAreSizedByTheirCaptions) {
    LoadMainPages();
    TCanvas* c = holder->TabBar()->Canvas();
    // Text is measured with the font of the canvas, so it must first be given the holder's font
    // for the widths to agree with the tabs.
    c->Font()->Assign(*holder->Font());
    const TRect first = holder->Pages(0)->TabRect();
    const TRect filters = holder->Pages(1)->TabRect();
    // A margin of 8 on both sides of the caption and 2 pixels more.
    EXPECT_EQ(filters.Width(), c->TextWidth("Filters") + 2 * 8 + 2);
    // The tabs begin two pixels below the top of the bar, which is why a point at height 1 hits
    // none of them.
    EXPECT_EQ(filters.Top, 2);
    EXPECT_EQ(filters.Bottom, holder->TabBar()->Height());
    EXPECT_EQ(filters.Left, first.Right);
    EXPECT_EQ(first.Left, 0);
    // Clicking a tab activates its page.
    BarClick(Centre(holder->Pages(2)->TabRect()));
    EXPECT_EQ(holder->ActivePageIndex(), 2);
    EXPECT_EQ(holder->TabBar()->TabAt(5, 1), -1);  // above the tabs
}

TEST_F(PagesTest, CloseCrossWidensTheActiveTabAndFreesThePage) {
    LoadMainPages();
    holder->ActivateIndex(1);
    // Measured after the page was activated, so the difference found below comes from the cross
    // alone: 12 pixels plus a gap of 8.
    const int32_t plain = holder->Pages(1)->TabRect().Width();
    holder->SetCloseButton(true);
    EXPECT_EQ(holder->Pages(1)->TabRect().Width(), plain + 12 + 8);
    const TRect cross = holder->CloseCrossRect();
    EXPECT_EQ(cross.Width(), 12);
    // The middle of the 12 pixel cross, where its two strokes meet.
    EXPECT_EQ(holder->TabBar()->Canvas()->Pixels(cross.Left + 6, cross.Top + 6), clBlack);
    bool freed = false;
    holder->Pages(1)->OnResize = nullptr;
    // This pointer is dead after the click on the cross and must not be used from there on.
    TkwmPage* page = holder->Pages(1);
    // Learns of the page's end through Notification, which a component gets with opRemove when one
    // it registered with is freed. The page count alone would show that the page left the holder,
    // not that it was freed.
    struct Watch : TComponent {
        bool* flag;
        Watch(bool* f) : TComponent(nullptr), flag(f) {}
        void Notification(TComponent* c, TOperation op) override {
            if (op == opRemove)
                *flag = true;
        }
    } watch(&freed);
    page->FreeNotification(&watch);
    BarClick(Centre(cross));
    EXPECT_TRUE(freed);
    EXPECT_EQ(holder->PageCount(), 2);
    EXPECT_EQ(holder->ActivePageIndex(), 0);
}

TEST_F(PagesTest, ScrollButtonsWrapAndOpenThePageMenu) {
    // Eight tabs don't fit into 400 pixels, so the scroll buttons appear.
    for (int i = 0; i < 8; ++i)
        AddPage("Page number " + std::to_string(i), i);
    holder->Loaded();
    holder->RepaintTabBar();
    ASSERT_TRUE(holder->ScrollButtonsShown());
    const int32_t barW = holder->TabBar()->Width();
    // Both buttons are 15 wide: Next ends at the right edge and Prev lies beside it. The tabs have
    // to stop before these 30 pixels.
    EXPECT_EQ(holder->NextButtonRect(), Rect(barW - 15, 0, barW, 24));
    EXPECT_EQ(holder->PrevButtonRect(), Rect(barW - 30, 0, barW - 15, 24));
    int shownTabs = 0;
    for (int i = 0; i < holder->PageCount(); ++i) {
        const TRect r = holder->Pages(i)->TabRect();
        // A tab that is scrolled out of the window has an empty rectangle.
        if (!r.IsEmpty()) {
            ++shownTabs;
            EXPECT_LE(r.Right, barW - 30) << i;
        }
    }
    EXPECT_GT(shownTabs, 0);
    EXPECT_LT(shownTabs, 8);

    holder->ActivateIndex(7);
    EXPECT_FALSE(holder->Pages(7)->TabRect().IsEmpty());  // brought into the window
    // Stepping wraps at both ends: Next on page 7 goes to page 0, and Prev on page 0 goes back to
    // page 7.
    BarClick(Centre(holder->NextButtonRect()));
    EXPECT_EQ(holder->ActivePageIndex(), 0);
    BarClick(Centre(holder->PrevButtonRect()));
    EXPECT_EQ(holder->ActivePageIndex(), 7);

    BarClick(Centre(holder->NextButtonRect()), mbRight);
    TPopupMenu* menu = holder->PageMenu();
    auto window = qobject_cast<QMenu*>(menu->MenuWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    TMenuItem* items = menu->Items();
    // Reset, a separator and the eight pages. Page i is therefore item i + 2, and its index is
    // kept in Tag: item 5 is page 3.
    ASSERT_EQ(items->Count(), 10);
    ASSERT_EQ(window->actions().size(), 10);
    EXPECT_EQ(items->Items(0)->Caption(), "Reset");
    EXPECT_EQ(items->Items(0)->Name(), "HolderR");
    EXPECT_EQ(items->Items(1)->Caption(), "-");
    EXPECT_EQ(items->Items(5)->Caption(), "Page number 3");
    EXPECT_EQ(items->Items(5)->Tag(), 3);
    EXPECT_EQ(items->Items(5)->Name(), "Holder3");
    window->actions()[5]->trigger();  // chosen in the shown menu
    EXPECT_EQ(holder->ActivePageIndex(), 3);
    // Reset goes to the first page.
    items->Items(0)->Click();
    EXPECT_EQ(holder->ActivePageIndex(), 0);
    // The first argument is a page index, the second tells whether the item is selected. Page 0 is
    // active after the Reset, and page 4 takes the hover style when selected and the plain one
    // otherwise.
    EXPECT_EQ(holder->MenuItemStyle(0, false), holder->TabActive());
    EXPECT_EQ(holder->MenuItemStyle(4, true), holder->TabOver());
    EXPECT_EQ(holder->MenuItemStyle(4, false), holder->TabUp());

    // The items are drawn with those styles' gradients.
    ASSERT_TRUE(menu->OwnerDraw());
    for (TkwmTabStyle* style : {holder->TabActive(), holder->TabUp(), holder->TabOver()}) {
        style->SetDirection(fdTopToBottom);
        style->SetColorFrom(style == holder->TabActive() ? clRed
                            : style == holder->TabUp()   ? clLime
                                                         : clBlue);
        // With the same colour at both ends the gradient is one flat colour, so a single pixel
        // tells which style was used.
        style->SetColorTo(style->ColorFrom());
    }
    TBitmap surface(100, 20);
    auto drawnColour = [&](int item, bool selected) {
        items->Items(item)->OnDrawItem(items->Items(item), surface.Canvas(), Rect(0, 0, 100, 20),
                                       selected);
        return surface.Canvas()->Pixels(90, 18);
    };
    EXPECT_EQ(drawnColour(2, false), clRed);  // the active page
    EXPECT_EQ(drawnColour(5, false), clLime);
    EXPECT_EQ(drawnColour(5, true), clBlue);

    // An unnamed holder fills its menu with unnamed items.
    holder->SetName("");
    BarClick(Centre(holder->NextButtonRect()), mbRight);
    ASSERT_EQ(items->Count(), 10);
    EXPECT_EQ(items->Items(5)->Name(), "");
    menu->CloseMenu();
}

TEST_F(PagesTest, ImagesWidenTheTabAndTheirClickIsReported) {
    TImageList images(16, 16);
    TBitmap strip(64, 16);
    strip.Canvas()->Brush()->SetColor(clRed);
    strip.Canvas()->FillRect(Rect(0, 0, 64, 16));
    images.Add(&strip, nullptr);
    // The strip is 64 pixels wide and is cut into images of 16, which makes four, so index 3 is
    // the last valid one.
    ASSERT_EQ(images.Count(), 4);
    LoadMainPages();
    const int32_t plain = holder->Pages(1)->TabRect().Width();
    holder->SetImages(&images);
    holder->Pages(1)->SetImageIndex(3);
    // The image adds its width of 16 and a gap of 8.
    EXPECT_EQ(holder->Pages(1)->TabRect().Width(), plain + 16 + 8);
    std::vector<int> glyphClicks;
    holder->OnPageGlyphClick = [&](TObject*, int32_t index) { glyphClicks.push_back(index); };
    const TRect image = holder->Pages(1)->ImageRect();
    BarClick(Centre(image));  // activates the page first
    EXPECT_TRUE(glyphClicks.empty());
    // The rectangle is read again, since activating the page may have moved its tab. Only a click
    // on the image of the active page is reported; the one before merely activated it.
    BarClick(Centre(holder->Pages(1)->ImageRect()));
    EXPECT_EQ(glyphClicks, (std::vector<int>{1}));
    int rightClicks = 0;
    holder->OnTabRightClick = [&](TObject*, int32_t) { ++rightClicks; };
    BarClick(Centre(holder->Pages(1)->TabRect()), mbRight);
    EXPECT_EQ(rightClicks, 1);
    // The image list is a local and ends before the holder does, so it has to be detached here.
    holder->SetImages(nullptr);
}

TEST_F(PagesTest, HoverFollowsTheMouseAcrossTabs) {
    LoadMainPages();
    const TPoint second = Centre(holder->Pages(1)->TabRect());
    holder->TabBar()->Perform(WM_MOUSEMOVE, 0, MakeLParam(second.X, second.Y));
    EXPECT_EQ(holder->TabBar()->HoverTab(), 1);
    // Leaving the bar sets the hover tab back to -1, the value for no tab.
    holder->TabBar()->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(holder->TabBar()->HoverTab(), -1);
}

// The active tab stays on the bar when the holder becomes too narrow for
// all the tabs: tabs before it make way.
TEST_F(PagesTest, TheActiveTabStaysOnTheBarAfterAResize) {
    // The form and the holder are widened first, so that the Filters tab is on the bar before the
    // holder shrinks.
    form->SetBounds(0, 0, 700, 300);
    holder->SetBounds(0, 0, 640, 200);
    LoadMainPages();
    ASSERT_EQ(holder->Pages(1)->Caption(), "Filters");
    const TRect before = holder->Pages(1)->TabRect();
    ASSERT_FALSE(before.IsEmpty());
    const TPoint at = Centre(before);
    QWidget* bar = holder->TabBar()->Widget();
    // Clicks through the Qt widget, the way a real mouse event arrives, not through Perform as
    // BarClick does.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(at.X, at.Y));
    Application->ProcessMessages();
    ASSERT_EQ(holder->ActivePageIndex(), 1);

    holder->SetBounds(0, 0, 230, 200);
    Application->ProcessMessages();
    const QImage image = Render(holder, "pages_active_after_resize");
    const TRect tab = holder->Pages(1)->TabRect();
    ASSERT_FALSE(tab.IsEmpty());
    EXPECT_LE(tab.Right, holder->TabBar()->Width());
    // The hit test has to agree with the new place of the tab, not with the one before the resize.
    EXPECT_EQ(holder->TabBar()->TabAt(Centre(tab).X, Centre(tab).Y), 1);
    EXPECT_GT(Ink(image, PlaceIn(holder, holder->TabBar(), tab)), 3) << "its caption is painted";
}

}  // namespace
