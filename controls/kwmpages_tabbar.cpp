// The tab bar of the page holder: laying out and painting the tabs, the
// close cross and the scroll buttons, hit testing, and the bar's mouse.

#include <algorithm>

#include "controls/kwmpages.h"
#include "platform/ui/regions.h"
#include "platform/ui/winapi.h"

namespace {
// The side in pixels of the square close cross. On a top or bottom bar the active tab is widened
// by this plus one inset to make room for it.
constexpr int32_t kCloseCross = 12;
// The length of one scroll button along the bar; across the bar it takes the full depth. The pair
// covers the last 30 pixels, the next button at the very end.
constexpr int32_t kScrollButton = 15;

// Caps the rounding at 0.3 of the shorter side, cut to whole pixels. An 80 by 22 rectangle has a
// cap of 6.6, cut to 6, so a rounding of 10 becomes 6 while 4 stays 4.
int32_t Radius(int32_t rounding, const TRect& r) {
    return std::min(rounding, static_cast<int32_t>(0.3 * std::min(r.Width(), r.Height())));
}
}  // namespace

// --- TkwmTabBar ----------------------------------------------------------------------------------

TkwmTabBar::TkwmTabBar(TComponent* owner, TkwmPageHolder* holder)
    : TCustomControl(owner), holder_(holder) {
    // PaintBar may clear and repaint the bar several times in one paint; the buffer keeps those
    // passes from flickering on screen.
    SetDoubleBuffered(true);
}

void TkwmTabBar::Paint() {
    if (holder_)
        holder_->PaintBar(Canvas());
}

// Tests against the rectangles and the end point left by the last painting, so after a change of
// pages or settings the answer follows the old layout until the bar has repainted.
int32_t TkwmTabBar::TabAt(int32_t x, int32_t y) const {
    const TkwmPageHolder* h = holder_;
    if (!h || h->pages_.empty())
        return -1;
    const TkwmTabBarSettings* s = h->settings_.get();
    const int32_t top = s->TopOffset();
    // The strip of TopOffset pixels on the outer edge holds no tab, and the alignment decides
    // which edge that is. With tbaTop and an offset of 2, y from 0 to 2 misses and 3 is the first
    // row that can hit.
    switch (s->TabAlign()) {
        case tbaTop:
            if (y <= top)
                return -1;
            break;
        case tbaBottom:
            if (y > Height() - top)
                return -1;
            break;
        case tbaLeft:
            if (x <= top)
                return -1;
            break;
        case tbaRight:
            if (x >= Width() - top)
                return -1;
            break;
    }
    const bool horizontal = h->Horizontal();
    const int32_t along = horizontal ? x : y;
    const int32_t end = horizontal ? h->lastTabEnd_.X : h->lastTabEnd_.Y;
    if (along < s->StartOffset() || along >= end)
        return -1;
    // Tabs run along the bar in page order, so the first one ending beyond the point decides: the
    // point is inside it or in the gap before it. With tabs at 0 to 68 and 72 to 140, x = 70
    // passes the first, falls short of the second and gives -1.
    for (size_t i = 0; i < h->pages_.size(); ++i) {
        const TkwmPage* p = h->pages_[i];
        if (!p->shown_ || !p->tabVisible_ || p->tabRect_.IsEmpty())
            continue;
        const int32_t nearEdge = horizontal ? p->tabRect_.Left : p->tabRect_.Top;
        const int32_t farEdge = horizontal ? p->tabRect_.Right : p->tabRect_.Bottom;
        if (farEdge > along)
            return along < nearEdge ? -1 : static_cast<int32_t>(i);
    }
    return -1;
}

void TkwmTabBar::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (holder_)
        holder_->BarMouseDown(button, shift, x, y);
}

void TkwmTabBar::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    TCustomControl::MouseMove(shift, x, y);
    if (holder_)
        holder_->BarMouseMove(x, y);
}

void TkwmTabBar::CMMouseLeave(TMessage& m) {
    TCustomControl::CMMouseLeave(m);
    hover_ = -1;
    // With lastHover_ cleared as well, coming back onto the same tab counts as a change in
    // BarMouseMove and paints it as hovered again.
    lastHover_ = -1;
    if (holder_) {
        holder_->hotScroll_ = 2;
        holder_->RepaintTabBar();
    }
}

// --- the holder's side of the bar
// -----------------------------------------------------------------

void TkwmPageHolder::BarMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // hotScroll_ is 0 for the next button, 1 for the previous one and 2 for neither;
    // PaintScrollButton compares it with the button it draws.
    hotScroll_ = 2;
    const bool plain =
        !shift.Contains(ssShift) && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt);
    const TPoint at{x, y};
    // The scroll buttons are tested before the tabs, and a press on them ends here. With Shift,
    // Ctrl or Alt held it only highlights the button.
    if (scrollShown_ && (nextRect_.Contains(at) || prevRect_.Contains(at))) {
        const bool next = nextRect_.Contains(at);
        hotScroll_ = next ? 0 : 1;
        if (button == mbLeft && plain) {
            // NextVisiblePage picks the page and brings its tab into the shown window but does not
            // activate it. It gives null when no page can be reached.
            if (TkwmPage* target = NextVisiblePage(active_, next))
                Activate(target);
        } else if (button == mbRight && plain) {
            PopupPageMenu();
        }
        RepaintTabBar();
        return;
    }
    const int32_t t = tabBar_->TabAt(x, y);
    if (t < 0 || t >= PageCount())
        return;
    // A press on an inactive tab only activates its page, whatever the button or modifier keys.
    // The close cross, the glyph click and the right-click event answer only on a tab that was
    // already active.
    if (pages_[t] != active_) {
        Activate(pages_[t]);
        return;
    }
    if (button == mbLeft && plain) {
        // The cross wins over the glyph where both contain the point. pages_[t] is not read again
        // after CloseActivePage, since closing may change the page list.
        if (closeButton_ && closeRect_.Contains(at))
            CloseActivePage();
        else if (!pages_[t]->imageRect_.IsEmpty() && pages_[t]->imageRect_.Contains(at) &&
                 OnPageGlyphClick)
            OnPageGlyphClick(this, t);
    } else if (button == mbRight && plain && OnTabRightClick) {
        OnTabRightClick(this, t);
    }
}

void TkwmPageHolder::BarMouseMove(int32_t x, int32_t y) {
    hotScroll_ = 2;
    const TPoint at{x, y};
    if (scrollShown_ && (nextRect_.Contains(at) || prevRect_.Contains(at))) {
        hotScroll_ = nextRect_.Contains(at) ? 0 : 1;
        // While the pointer is on a scroll button no tab may be painted as hovered.
        tabBar_->hover_ = -1;
        RepaintTabBar();
        return;
    }
    tabBar_->hover_ = tabBar_->TabAt(x, y);
    // Mouse moves arrive constantly, so moving within one tab must not repaint the bar.
    if (tabBar_->hover_ != tabBar_->lastHover_) {
        tabBar_->lastHover_ = tabBar_->hover_;
        RepaintTabBar();
    }
}

// Steps from page to the next or previous page that is enabled and has a visible tab, wrapping
// round and skipping the fixed tabs. It also changes which tabs are shown and repaints, so it is
// more than a query.
TkwmPage* TkwmPageHolder::NextVisiblePage(TkwmPage* page, bool forward) {
    const int32_t count = PageCount();
    if (count == 0)
        return nullptr;
    // The first page after the fixed ones, held inside the list. A fixedTabs_ of -1 gives 0; 3
    // fixed tabs among 3 pages give 2.
    const int32_t first = std::min(std::max(fixedTabs_, 0), count - 1);
    auto it = std::find(pages_.begin(), pages_.end(), page);
    // A page not in the list starts at the end of the range that the first step wraps from, so
    // going forward tries first and going backward tries the last page.
    int32_t index = it != pages_.end() ? static_cast<int32_t>(it - pages_.begin())
                                       : (forward ? count - 1 : first);
    TkwmPage* answer = nullptr;
    // Going forward from a fixed tab jumps straight to the first page after the fixed ones: with 2
    // fixed tabs among 5 pages and page 0 active, the answer is page 2.
    if (forward && activeIndex_ < fixedTabs_ && fixedTabs_ < count) {
        answer = pages_[fixedTabs_];
    } else {
        // At most one round: a list without a reachable page answers none.
        for (int32_t step = 0; step < count; ++step) {
            if (forward) {
                // With 5 pages and 2 fixed, a step forward from page 4 wraps to page 2, and a step
                // backward from page 2 wraps to page 4. The forward wrap also marks the tabs as
                // shown again, so the bar can fill from its start.
                if (++index >= count) {
                    index = first;
                    if (scrollShown_)
                        MarkAllShown();
                }
            } else if (--index < first) {
                index = count - 1;
            }
            if (pages_[index]->tabVisible_ && pages_[index]->Enabled()) {
                answer = pages_[index];
                break;
            }
        }
    }
    // The answer may be a page whose tab was left off the bar; the window of shown tabs is then
    // refilled around it before the repaint.
    if (answer && scrollShown_ && !answer->shown_) {
        const int32_t at = answer->pageIndex_;
        RefillWindow(at, forward && at != first);
    }
    RepaintTabBar();
    return answer;
}

// --- painting ------------------------------------------------------------------------------------

void TkwmPageHolder::PaintBar(TCanvas* c) {
    if (destroying_)
        return;
    // While the tabs do not fit, the active tab is kept on the bar: the
    // shown tabs before it are hidden, first one first, until it is
    // painted (a resize shows every tab again from the first).
    for (;;) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(tabBar_->Color());
        c->FillRect(tabBar_->ClientRect());
        scrollShown_ = false;
        scrollDrawn_ = false;
        // Each pass starts with empty button rectangles, and only PaintScrollButton fills them, so
        // clicks cannot hit buttons that are no longer drawn.
        nextRect_ = prevRect_ = TRect{};
        if (pages_.empty())
            return;
        LayoutAndPaintTabs(c);
        // An empty tabRect_ is the sign that the layout found no room for the active tab. With no
        // active page, or one whose tab is switched off, a single pass is enough.
        if (active_ == nullptr || !active_->tabVisible_ || !active_->tabRect_.IsEmpty())
            return;
        const auto activeAt = std::find(pages_.begin(), pages_.end(), active_);
        // Fixed tabs are passed over when choosing a tab to give up. The bounds turn a fixedTabs_
        // of -1 into 0 and keep a value above the page count from running past the end.
        auto hide = pages_.begin() + std::min<size_t>(std::max(fixedTabs_, 0), pages_.size());
        while (hide < activeAt && !((*hide)->shown_ && (*hide)->tabVisible_))
            ++hide;
        // Nothing is left to hide before the active tab, so it stays off the bar. Each further
        // pass hides one more tab ahead of it and shows none there again, which is why the loop
        // ends.
        if (hide >= activeAt)
            return;
        (*hide)->shown_ = false;
        // The active tab and those after it get their room back.
        for (auto after = activeAt; after != pages_.end(); ++after)
            (*after)->shown_ = true;
    }
}

// Walks the pages once, with p as the running position along the bar. Each tab is measured, then
// either painted or marked as not shown; the first one not shown brings up the scroll buttons. The
// page border comes last because it must lie over the finished tabs.
void TkwmPageHolder::LayoutAndPaintTabs(TCanvas* c) {
    const TkwmTabBarSettings& s = *settings_;
    const bool horizontal = Horizontal();
    const int32_t barW = tabBar_->Width(), barH = tabBar_->Height();
    const int32_t inset = s.Inset();
    int32_t p = s.StartOffset();
    activeSpanSet_ = false;
    closeRect_ = TRect{};
    lastTabEnd_ = {0, 0};
    for (size_t i = 0; i < pages_.size(); ++i) {
        TkwmPage* page = pages_[i];
        if (!page->tabVisible_) {
            page->tabRect_ = TRect{};
            continue;
        }
        // Set again for each tab because PaintTab changes the canvas font.
        c->Font()->Assign(*Font());
        const TSize text = c->TextExtent(page->Caption());
        int32_t th = text.cy;
        if (!horizontal) {
            if (images_)
                th = std::max(th, images_->Height());
            th = std::max(th, 20);
        }
        const bool active = page == active_;
        const bool enabled = page->Enabled();
        // Measuring uses the active, up or disabled style but never the hover or fixed one, so a
        // tab does not change size when the pointer enters it.
        const TkwmBaseButtonStyle* borderStyle =
            active ? (enabled ? static_cast<TkwmBaseButtonStyle*>(tabActive_.get())
                              : disabledStyle_.get())
                   : (enabled ? static_cast<TkwmBaseButtonStyle*>(tabUp_.get())
                              : disabledStyle_.get());
        const int32_t B = borderStyle->BorderStyle() == bsSingle ? 1 : 0;
        int32_t W = 0, H = 0;
        if (horizontal) {
            // A TabWidth of 0 fits the tab to its caption: a 50 pixel text with inset 8 and a
            // single border gives 50 + 16 + 2 = 68. Room for an image is added later in
            // PlaceTabContent.
            W = s.TabWidth() >= 1 ? s.TabWidth() : text.cx + 2 * inset + 2 * B;
        } else {
            H = th + 2 * inset + 2;
            W = s.TabWidth() >= 1 ? s.TabWidth() : s.BarSize() - s.TopOffset() - 2 * B;
        }
        TRect r;
        switch (s.TabAlign()) {
            case tbaTop:
                r = Rect(p, s.TopOffset(), p + W, barH);
                break;
            case tbaBottom:
                r = Rect(p, 0, p + W, barH - s.TopOffset());
                break;
            default:
                r = Rect(0, p, W, p + H);
                break;
        }
        const int32_t length = horizontal ? W : H;
        const int32_t limit = (horizontal ? Width() : Height()) - 2;
        // The limit comes from the holder's size, and the sum must stay strictly below it. In a
        // 300 pixel holder the limit is 298: at position 230 with border 1 and no gap, a length of
        // 66 fits and 67 does not.
        if (page->shown_ && p + length + s.Gap() + B < limit) {
            if (active) {
                // This counts only for top and bottom bars; on left and right bars PaintTab
                // rebuilds the rectangle from the bar's width.
                if (closeButton_)
                    r.Right += kCloseCross + inset;
                PaintTab(c, page, r, enabled ? *tabActive_ : *disabledStyle_, true, th);
                activeSpanStart_ = horizontal ? r.Left : r.Top;
                activeSpanEnd_ = horizontal ? r.Right : r.Bottom;
                activeSpanSet_ = true;
            } else {
                const TkwmBaseButtonStyle* style = disabledStyle_.get();
                if (enabled)
                    style = static_cast<int32_t>(i) == tabBar_->hover_ ? tabOver_.get()
                            : static_cast<int32_t>(i) < fixedTabs_     ? tabFixedUp_.get()
                                                                       : tabUp_.get();
                PaintTab(c, page, r, *style, false, th);
            }
            // PaintTab may have resized r, so the next tab starts from the painted rectangle and
            // not from the measured length.
            p = (horizontal ? r.Right : r.Bottom) + s.Gap();
            lastTabEnd_ = {r.Right, r.Bottom};
        } else {
            page->tabRect_ = TRect{};
            page->shown_ = false;
            // A page stays visible while it is active even if its tab found no place on the bar.
            page->SetVisible(active);
            if (!scrollDrawn_) {
                if (i > 0) {
                    TkwmPage* prev = pages_[i - 1];
                    const int32_t farEdge =
                        horizontal ? prev->tabRect_.Right : prev->tabRect_.Bottom;
                    const int32_t barLength = horizontal ? barW : barH;
                    // The buttons need the last 30 pixels, so a tab reaching into them is taken
                    // off again: on a 300 pixel bar one ending at 280 goes, one ending at 270
                    // stays. If it was the active tab, its emptied rectangle makes PaintBar run
                    // another pass.
                    if (prev->shown_ && !prev->tabRect_.IsEmpty() &&
                        farEdge > barLength - 2 * kScrollButton) {
                        lastTabEnd_ = {prev->tabRect_.Left, prev->tabRect_.Top};
                        prev->shown_ = false;
                        prev->tabRect_ = TRect{};
                    }
                }
                PaintScrollButton(c, 1);
                PaintScrollButton(c, 0);
            }
        }
    }
    if (active_ && activeSpanSet_) {
        const TkwmTabStyle& st = *tabActive_;
        const int32_t B =
            (active_->Enabled() ? st.BorderStyle() : disabledStyle_->BorderStyle()) == bsSingle ? 1
                                                                                                : 0;
        c->Pen()->SetColor(st.BorderColor());
        c->Pen()->SetWidth(1);
        auto line = [c](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
            c->MoveTo(x1, y1);
            c->LineTo(x2, y2);
        };
        const TPageBorder borders = s.PageBorders();
        switch (s.TabAlign()) {
            case tbaTop:
                if (borders.Contains(pbTop)) {
                    line(0, barH - 1, barW, barH - 1);
                    // Copies the row of pixels next to the border line over the line itself, below
                    // the active tab only, so the tab opens into the page. A bordered tab from 10
                    // to 78 gets columns 11 to 76 copied, which leaves its side borders intact.
                    // The other alignments do the same on their own edge.
                    c->CopyRect(Rect(activeSpanStart_ + B, barH - 1, activeSpanEnd_ - 1, barH), c,
                                Rect(activeSpanStart_ + B, barH - 2, activeSpanEnd_ - 1, barH - 1));
                }
                break;
            case tbaBottom:
                if (borders.Contains(pbBottom)) {
                    line(0, 0, barW, 0);
                    c->CopyRect(Rect(activeSpanStart_ + B, 0, activeSpanEnd_ - 1, 1), c,
                                Rect(activeSpanStart_ + B, 1, activeSpanEnd_ - 1, 2));
                }
                break;
            case tbaLeft:
                if (borders.Contains(pbLeft)) {
                    line(barW - 1, 0, barW - 1, barH);
                    c->CopyRect(Rect(barW - 1, activeSpanStart_ + B, barW, activeSpanEnd_ - 2), c,
                                Rect(barW - 2, activeSpanStart_ + B, barW - 1, activeSpanEnd_ - 2));
                }
                break;
            case tbaRight:
                if (borders.Contains(pbRight)) {
                    line(0, 0, 0, barH);
                    c->CopyRect(Rect(0, activeSpanStart_ + B, 1, activeSpanEnd_ - 2), c,
                                Rect(1, activeSpanStart_ + B, 2, activeSpanEnd_ - 2));
                }
                break;
        }
    }
}

// Finds where the image and caption go. On top and bottom bars with a TabWidth of 0 it also widens
// r for the image, so it must run before anything is drawn from r. An iw of 0 means no image.
void TkwmPageHolder::PlaceTabContent(TRect& r, int32_t iw, int32_t ih, int32_t th,
                                     const std::string& caption, TPoint& imagePos,
                                     TPoint& captionPos) const {
    const TkwmTabBarSettings& s = *settings_;
    const int32_t inset = s.Inset();
    imagePos = {r.Left + inset, 0};
    int32_t offset = 0;
    if (iw >= 1) {
        const int32_t h = r.Height();
        switch (s.TabAlign()) {
            case tbaTop:
            case tbaBottom:
                imagePos.Y = static_cast<int32_t>((h - inset) / 2.0 - ih / 2.0) + inset;
                if (s.TabAlign() == tbaBottom)
                    imagePos.Y -= s.TopOffset();
                if (s.TabWidth() == 0)
                    r.Right += iw + inset;
                break;
            case tbaLeft:
                imagePos.Y = r.Top + h / 2 - ih / 2;
                break;
            case tbaRight:
                imagePos.X = inset;
                imagePos.Y = r.Top + h / 2 - ih / 2;
                break;
        }
        // The caption moves past the image and one more inset; a 16 pixel image with inset 8
        // shifts it by 24.
        if (!caption.empty())
            offset = iw + inset;
    }
    captionPos = {imagePos.X + offset, r.Top + static_cast<int32_t>(r.Height() / 2.0 - th / 2.0)};
}

void TkwmPageHolder::FillRegion(TCanvas* c, const TRegion& region, const TRect& r,
                                const TkwmBaseButtonStyle& style) {
    // The fill covers the whole rectangle; the clip region is what gives it rounded corners.
    c->SelectClipRgn(&region);
    if (style.Transparent()) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(settings_->Color());
        c->FillRect(r);
    } else {
        FillWithStyle(c, r, style);
    }
    // Without dropping the clip, the frame, image and caption drawn next would be cut to this
    // shape, and so would later tabs.
    c->SelectClipRgn(nullptr);
}

void TkwmPageHolder::PaintTab(TCanvas* c, TkwmPage* page, TRect& r,
                              const TkwmBaseButtonStyle& style, bool active, int32_t th) {
    // Until the holder is loaded nothing is painted and the stored rectangles and page visibility
    // stay as they are.
    if (!loaded_)
        return;
    const TkwmTabBarSettings& s = *settings_;
    const int32_t inset = s.Inset();
    const int32_t barW = tabBar_->Width();
    // Vertical tabs get their final size here, with 2 pixels left free on the outer side. A th of
    // 20 and inset 8 give a height of 36.
    if (s.TabAlign() == tbaLeft)
        r = Rect(2, r.Top, barW, r.Top + th + 2 * inset);
    else if (s.TabAlign() == tbaRight)
        r = Rect(r.Left, r.Top, barW - 2, r.Top + th + 2 * inset);
    const bool hasImage = page->imageIndex_ >= 0 && images_ && page->imageIndex_ < images_->Count();
    TPoint imagePos, captionPos;
    PlaceTabContent(r, hasImage ? images_->Width() : 0, hasImage ? images_->Height() : 0, th,
                    page->Caption(), imagePos, captionPos);
    const int32_t R = Radius(s.CornerRounding(), r);
    const int32_t B = style.BorderStyle() == bsSingle ? 1 : 0;
    TRegion round;
    TRect clip = r;
    // The rounded shape is made longer than the tab on the side facing the page, then cut to the
    // tab, so only the outer corners come out round. For tbaTop it runs 50 pixels past the bottom.
    switch (s.TabAlign()) {
        case tbaTop:
            round = TRegion::FromRoundRect(r.Left, r.Top + B, r.Right, r.Bottom + 50, R, R);
            clip.Top += B;
            break;
        case tbaBottom:
            round = TRegion::FromRoundRect(r.Left, r.Top + B, r.Right, 2 * r.Bottom, R, R);
            // Moves the rounded end onto the tab's lower edge: with a border and a bottom of 22,
            // the shape from 1 to 44 becomes -21 to 22, and the cut leaves its round top outside.
            round.Offset(0, -r.Bottom);
            break;
        case tbaLeft:
            round = TRegion::FromRoundRect(r.Left, r.Top, r.Right + 50, r.Bottom, R, R);
            break;
        case tbaRight:
            round = TRegion::FromRoundRect(r.Left, r.Top, r.Right + 50, r.Bottom, R, R);
            // The extra 50 pixels move to the left of the tab, leaving the round corners on its
            // right edge.
            round.Offset(-50, 0);
            break;
    }
    TRegion region;
    region.Combine(round, TRegion::FromRect(clip), RGN_AND);
    FillRegion(c, region, r, style);
    if (style.BorderStyle() == bsSingle)
        c->FrameRgn(region, style.BorderColor(), 1, 1);
    if (hasImage)
        images_->Draw(c, imagePos.X, imagePos.Y, page->imageIndex_, page->Enabled());
    if (!page->Caption().empty()) {
        c->Font()->Assign(*Font());
        c->Font()->SetColor(style.FontColor());
        // A clear brush keeps TextOut from painting a box over the tab's fill.
        c->Brush()->SetStyle(bsClear);
        c->TextOut(captionPos.X, captionPos.Y, page->Caption());
    }
    if (active && closeButton_)
        PaintCloseCross(c, r);
    // Painting the tabs is also what shows the active page and hides the others.
    page->SetVisible(active);
    // Stored for TabAt and for PaintBar, which takes a filled rectangle as proof that the tab was
    // painted.
    page->tabRect_ = r;
    if (images_ && page->imageIndex_ >= 0)
        page->imageRect_ = Rect(imagePos.X, imagePos.Y, imagePos.X + images_->Width(),
                                imagePos.Y + images_->Height());
    else
        page->imageRect_ = TRect{};
}

// Places the cross at the far end of the active tab and records the square in closeRect_, which
// BarMouseDown uses as the click area.
void TkwmPageHolder::PaintCloseCross(TCanvas* c, const TRect& r) {
    const TkwmTabBarSettings& s = *settings_;
    const int32_t inset = s.Inset();
    const int32_t h = r.Height();
    int32_t top = 0, left = r.Right - kCloseCross - inset;
    switch (s.TabAlign()) {
        case tbaTop:
            // Centred on the tab's height, with the offset added because h leaves it out: a 22
            // pixel tab below an offset of 2 gives 11 - 6 + 2 = 7, so the cross runs from 7 to 19.
            top = static_cast<int32_t>(h / 2.0 - 6) + s.TopOffset();
            break;
        case tbaBottom:
            top = static_cast<int32_t>(h / 2.0 - 6);
            break;
        case tbaLeft:
            top = r.Top + inset;
            left = r.Right - kCloseCross - 2;
            break;
        case tbaRight:
            top = r.Top + h / 2 - 6;
            break;
    }
    closeRect_ = Bounds(left, top, kCloseCross, kCloseCross);
    // The strokes span only the middle 6 by 6 pixels, while the whole 12 pixel square takes
    // clicks.
    const TRect inner = InflateRect(closeRect_, -3, -3);
    // Only the pen width is put back afterwards; the border drawing in LayoutAndPaintTabs sets its
    // own colour.
    const int32_t width = c->Pen()->Width();
    c->Pen()->SetColor(clBlack);
    c->Pen()->SetWidth(2);
    c->MoveTo(inner.Left, inner.Top);
    c->LineTo(inner.Right, inner.Bottom);
    c->MoveTo(inner.Right, inner.Top);
    c->LineTo(inner.Left, inner.Bottom);
    c->Pen()->SetWidth(width);
}

void TkwmPageHolder::PaintScrollButton(TCanvas* c, int32_t which) {
    // scrollShown_ switches on the mouse handling of the buttons; scrollDrawn_ keeps the layout
    // from drawing them twice in one pass.
    scrollShown_ = true;
    scrollDrawn_ = true;
    const int32_t barW = tabBar_->Width(), barH = tabBar_->Height();
    const bool horizontal = Horizontal();
    TRect r;
    // On a 300 pixel wide bar, next takes 285 to 300 and previous 270 to 285.
    if (horizontal)
        r = which == 0 ? Rect(barW - kScrollButton, 0, barW, barH)
                       : Rect(barW - 2 * kScrollButton, 0, barW - kScrollButton, barH);
    else
        r = which == 0 ? Rect(0, barH - kScrollButton, barW, barH)
                       : Rect(0, barH - 2 * kScrollButton, barW, barH - kScrollButton);
    (which == 0 ? nextRect_ : prevRect_) = r;
    const TkwmBaseButtonStyle& style = hotScroll_ == which ? *tabOver_ : *tabUp_;
    const int32_t R = Radius(settings_->CornerRounding(), r);
    TRegion region = settings_->TabAlign() == tbaBottom
                         ? TRegion::FromRoundRect(r.Left, r.Top, r.Right, 2 * r.Bottom, R, R)
                         : TRegion::FromRoundRect(r.Left, r.Top, r.Right, r.Bottom, R, R);
    TRegion clipped;
    clipped.Combine(region, TRegion::FromRect(r), RGN_AND);
    FillRegion(c, clipped, r, style);
    c->FrameRgn(clipped, style.BorderColor(), 1, 1);
    TBitmap arrow;
    int32_t x = 0, y = 0;
    if (horizontal) {
        arrow.LoadFromResourceName(which == 0 ? "SDRIGHT" : "SDLEFT");
        // Centring counts the arrow as 7 pixels along the bar and 11 across it, which leaves 4
        // pixels before it in a 15 pixel button.
        x = r.Left + (kScrollButton - 7) / 2;
        y = (barH - 11) / 2;
    } else {
        arrow.LoadFromResourceName(which == 0 ? "SDDOWN" : "SDUP");
        x = (barW - 11) / 2;
        y = r.Top + (kScrollButton - 7) / 2;
    }
    // SRCAND leaves the button's fill unchanged under white pixels of the arrow bitmap and turns
    // it black under black ones, so no mask is needed.
    c->BitBlt(x, y, arrow.Width(), arrow.Height(), arrow.Canvas(), 0, 0, SRCAND);
}
