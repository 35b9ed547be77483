// The splitter: which control it resizes, the drag on each edge with its
// limits, the pointer shape by alignment, and a control freed mid-drag.

#include "platform/ui/splitter.h"

#include <gtest/gtest.h>

#include "platform/ui/extctrls.h"
#include "tests/platform/ui/uitest.h"

namespace {

class SplitterTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 300, 200);
        form->Show();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    TPanel* AddPanel(TAlign align, int32_t size) {
        auto p = new TPanel(form);
        p->SetParent(form);
        if (align == alLeft || align == alRight)
            p->SetWidth(size);
        else
            p->SetHeight(size);
        p->SetAlign(align);
        return p;
    }
    // A splitter put just inside the control and then aligned, as a form
    // built in code does it; alignment keeps the order of positions.
    TSplitter* AddSplitter(TAlign align, const TControl* beside) {
        auto s = new TSplitter(form);
        s->SetAlign(alNone);
        s->SetParent(form);
        const TRect b = beside->BoundsRect();
        switch (align) {
            case alLeft:
                s->SetBounds(b.Right + 1, 0, 3, 100);
                break;
            case alRight:
                s->SetBounds(b.Left - 4, 0, 3, 100);
                break;
            case alTop:
                s->SetBounds(0, b.Bottom + 1, 100, 3);
                break;
            default:
                s->SetBounds(0, b.Top - 4, 100, 3);
                break;
        }
        s->SetAlign(align);
        return s;
    }
    // A press at (x, y) of the splitter, then moves by the given steps, all
    // in client points of the splitter where it stands at each step.
    void Drag(TSplitter* s, TPoint by) {
        s->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(1, 1));
        const TPoint start = s->ClientToScreen(Point(1, 1));
        const TPoint to = s->ScreenToClient(Point(start.X + by.X, start.Y + by.Y));
        s->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(to.X, to.Y));
    }
    void Release(TSplitter* s) { s->Perform(WM_LBUTTONUP, 0, MakeLParam(1, 1)); }
    TForm* form = nullptr;
};

TEST_F(SplitterTest, ClassDefaults) {
    TSplitter s(nullptr);
    EXPECT_EQ(s.Align(), alLeft);
    EXPECT_EQ(s.Width(), 3);
    EXPECT_EQ(s.MinSize(), 30);
    EXPECT_EQ(s.Cursor(), crHSplit);
    s.SetMinSize(0);
    EXPECT_EQ(s.MinSize(), 1);
}

TEST_F(SplitterTest, DragOnEachEdgeResizesTheControlItLiesAgainst) {
    struct Case {
        TAlign align;
        TPoint by;  // the mouse's travel
        int32_t expected;
    };
    // Start at 80; a drag towards the parent's middle grows the control.
    for (Case c : {Case{alLeft, {25, 7}, 105}, Case{alRight, {25, 7}, 55},
                   Case{alTop, {7, -20}, 60}, Case{alBottom, {7, -20}, 100}}) {
        TPanel* panel = AddPanel(c.align, 80);
        TSplitter* splitter = AddSplitter(c.align, panel);
        const bool vertical = c.align == alLeft || c.align == alRight;
        EXPECT_EQ(splitter->Cursor(), vertical ? crHSplit : crVSplit);
        ASSERT_EQ(splitter->FindResizeControl(), panel);
        Drag(splitter, c.by);
        EXPECT_TRUE(splitter->Resizing());
        EXPECT_EQ(vertical ? panel->Width() : panel->Height(), c.expected);
        // The bar follows the control's new edge.
        if (c.align == alLeft) {
            EXPECT_EQ(splitter->Left(), panel->Left() + panel->Width());
        } else if (c.align == alBottom) {
            EXPECT_EQ(splitter->Top() + splitter->Height(), panel->Top());
        }
        Release(splitter);
        EXPECT_FALSE(splitter->Resizing());
        delete splitter;
        delete panel;
    }
}

TEST_F(SplitterTest, NeitherSideGoesBelowMinSize) {
    TPanel* panel = AddPanel(alLeft, 100);
    TSplitter* splitter = AddSplitter(alLeft, panel);
    TPanel* right = AddPanel(alRight, 50);
    splitter->SetMinSize(40);
    Drag(splitter, {-500, 0});
    EXPECT_EQ(panel->Width(), 40);
    Release(splitter);
    // 300 wide: the splitter's 3 and the right panel's 50 leave 247, of
    // which 40 stay free for the rest of the form.
    Drag(splitter, {500, 0});
    EXPECT_EQ(panel->Width(), 300 - 3 - 50 - 40);
    Release(splitter);
    EXPECT_EQ(right->Width(), 50);
}

TEST_F(SplitterTest, NothingToResize) {
    // Not aligned to an edge, or no control on that side: a drag changes
    // nothing.
    TPanel* panel = AddPanel(alTop, 80);
    TSplitter* splitter = AddSplitter(alClient, panel);
    EXPECT_EQ(splitter->FindResizeControl(), nullptr);
    splitter->SetAlign(alBottom);
    EXPECT_EQ(splitter->FindResizeControl(), nullptr);
    Drag(splitter, {0, -30});
    EXPECT_FALSE(splitter->Resizing());
    Release(splitter);
    EXPECT_EQ(panel->Height(), 80);
    // A cursor of the user's own stays whatever the alignment.
    splitter->SetCursor(crHandPoint);
    splitter->SetAlign(alLeft);
    EXPECT_EQ(splitter->Cursor(), crHandPoint);
}

TEST_F(SplitterTest, ControlFreedWhileDraggingEndsTheDrag) {
    TPanel* panel = AddPanel(alTop, 80);
    TSplitter* splitter = AddSplitter(alTop, panel);
    Drag(splitter, {0, 10});
    ASSERT_TRUE(splitter->Resizing());
    delete panel;
    EXPECT_FALSE(splitter->Resizing());
    splitter->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(1, 40));
    Release(splitter);
}

}  // namespace
