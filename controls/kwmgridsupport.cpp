// Grid styles: copying settings and repainting the bound grid.

#include "controls/kwmgridsupport.h"

#include <algorithm>

#include "platform/rtl/properties.h"

// Publishes the properties of the style classes and implements how they are copied and when the
// grid repaints. A TkwmGridStyle owns the title, highlighting and stripes objects for its whole
// life; assigning one copies values into the existing object, so pointers handed out by the
// getters stay valid. The style's own setters and Assign finish with Changed, which invalidates
// the bound grid. Row colour sets and stripes know no grid, so changing a colour directly on them
// repaints nothing by itself. Each Assign passes a source of an unrelated class on to
// TPersistent::Assign.
VOD_IMPLEMENT_CLASS(TRowParams, Publish::Color("Color", &TRowParams::Color, &TRowParams::SetColor),
                    Publish::Color("FontColor", &TRowParams::FontColor, &TRowParams::SetFontColor))
VOD_IMPLEMENT_CLASS(TSelectedRowParams)
VOD_IMPLEMENT_CLASS(
    TActiveRowParams,
    Publish::Boolean("Bold", &TActiveRowParams::Bold, &TActiveRowParams::SetBold).WithDefault(1))
VOD_IMPLEMENT_CLASS(TEvenRowParams)
VOD_IMPLEMENT_CLASS(TOddRowParams)
VOD_IMPLEMENT_CLASS(TkwmDBGridHighlighting,
                    Publish::Boolean("UseSelected", &TkwmDBGridHighlighting::UseSelected,
                                     &TkwmDBGridHighlighting::SetUseSelected)
                        .WithDefault(1),
                    Publish::Object("Selected", &TkwmDBGridHighlighting::Selected,
                                    &TkwmDBGridHighlighting::SetSelected),
                    Publish::Object("Active", &TkwmDBGridHighlighting::Active,
                                    &TkwmDBGridHighlighting::SetActive))
VOD_IMPLEMENT_CLASS(TkwmDBGridStripes,
                    Publish::Object("EvenRows", &TkwmDBGridStripes::EvenRows,
                                    &TkwmDBGridStripes::SetEvenRows),
                    Publish::Object("OddRows", &TkwmDBGridStripes::OddRows,
                                    &TkwmDBGridStripes::SetOddRows))
VOD_IMPLEMENT_CLASS(TkwmGridStyle,
                    Publish::Boolean("UseStripes", &TkwmGridStyle::UseStripes,
                                     &TkwmGridStyle::SetUseStripes)
                        .WithDefault(0),
                    Publish::Object("Title", &TkwmGridStyle::Title, &TkwmGridStyle::SetTitle),
                    Publish::Object("Highlighting", &TkwmGridStyle::Highlighting,
                                    &TkwmGridStyle::SetHighlighting),
                    Publish::Object("Stripes", &TkwmGridStyle::Stripes, &TkwmGridStyle::SetStripes))
VOD_IMPLEMENT_CLASS(TkwmDBGridStyle,
                    Publish::Integer("TitleHeight", &TkwmDBGridStyle::TitleHeight,
                                     &TkwmDBGridStyle::SetTitleHeight)
                        .WithDefault(TkwmDBGridStyle::kMinTitleHeight),
                    Publish::Boolean("VScroller", &TkwmDBGridStyle::VScroller,
                                     &TkwmDBGridStyle::SetVScroller)
                        .WithDefault(0))

namespace {
// Does nothing for a style without a grid or a grid open in the form designer. Invalidate only
// marks the grid for painting, so several changes in a row can share one paint.
void Repaint(TControl* grid) {
    if (grid && !grid->ComponentState().Contains(csDesigning))
        grid->Invalidate();
}
}  // namespace

// Accepts any row colour set, not just the same class, so even-row colours can be copied onto the
// selected row.
void TRowParams::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TRowParams*>(source)) {
        color_ = s->color_;
        fontColor_ = s->fontColor_;
        return;
    }
    TPersistent::Assign(source);
}

// The base call copies the colours and also deals with foreign sources. Bold is copied only from
// another active-row set; from a plain colour set the present value stays.
void TActiveRowParams::Assign(const TPersistent* source) {
    TRowParams::Assign(source);
    if (auto* s = dynamic_cast<const TActiveRowParams*>(source))
        bold_ = s->bold_;
}

// The grid is referenced, not owned. Both colour sets are created here and never replaced, so
// Selected and Active do not return null.
TkwmDBGridHighlighting::TkwmDBGridHighlighting(TControl* grid)
    : grid_(grid),
      selected_(std::make_unique<TSelectedRowParams>()),
      active_(std::make_unique<TActiveRowParams>()) {}
TkwmDBGridHighlighting::~TkwmDBGridHighlighting() = default;

// Copies the settings but keeps its own grid_, so the target stays bound to its grid. It does not
// repaint; the owning style calls Changed after using it.
void TkwmDBGridHighlighting::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TkwmDBGridHighlighting*>(source)) {
        useSelected_ = s->useSelected_;
        selected_->Assign(s->selected_.get());
        active_->Assign(s->active_.get());
        return;
    }
    TPersistent::Assign(source);
}

// Setting the same value again returns early and costs no repaint.
void TkwmDBGridHighlighting::SetUseSelected(bool v) {
    if (v == useSelected_)
        return;
    useSelected_ = v;
    Repaint(grid_);
}

TkwmDBGridStripes::TkwmDBGridStripes()
    : evenRows_(std::make_unique<TEvenRowParams>()), oddRows_(std::make_unique<TOddRowParams>()) {}
TkwmDBGridStripes::~TkwmDBGridStripes() = default;

// Copies colours only. The repaint comes from TkwmGridStyle, which calls Changed after assigning
// stripes.
void TkwmDBGridStripes::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TkwmDBGridStripes*>(source)) {
        evenRows_->Assign(s->evenRows_.get());
        oddRows_->Assign(s->oddRows_.get());
        return;
    }
    TPersistent::Assign(source);
}

// The title and highlighting objects receive the grid as well; the stripes do not need it.
TkwmGridStyle::TkwmGridStyle(TControl* grid)
    : grid_(grid),
      title_(std::make_unique<TkwmGradientDraw>(grid)),
      highlighting_(std::make_unique<TkwmDBGridHighlighting>(grid)),
      stripes_(std::make_unique<TkwmDBGridStripes>()) {}
TkwmGridStyle::~TkwmGridStyle() = default;

void TkwmGridStyle::Changed() {
    Repaint(grid_);
}

// Copies everything except the grid binding. The parts are filled first and Changed comes last, so
// the repaint is requested when the whole style is in place.
void TkwmGridStyle::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TkwmGridStyle*>(source)) {
        useStripes_ = s->useStripes_;
        title_->Assign(s->title_.get());
        highlighting_->Assign(s->highlighting_.get());
        stripes_->Assign(s->stripes_.get());
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TkwmGridStyle::SetUseStripes(bool v) {
    if (v == useStripes_)
        return;
    useStripes_ = v;
    Changed();
}

// Copies from v and leaves the caller's object alone. The highlighting and stripes setters work
// the same way.
void TkwmGridStyle::SetTitle(TkwmGradientDraw* v) {
    title_->Assign(v);
    Changed();
}

void TkwmGridStyle::SetHighlighting(TkwmDBGridHighlighting* v) {
    highlighting_->Assign(v);
    Changed();
}

void TkwmGridStyle::SetStripes(TkwmDBGridStripes* v) {
    stripes_->Assign(v);
    Changed();
}

// The own fields go first because the base Assign ends with the repaint request. A plain
// TkwmGridStyle source is accepted too: it supplies the shared settings and leaves title height
// and scroll bar policy unchanged.
void TkwmDBGridStyle::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TkwmDBGridStyle*>(source)) {
        titleHeight_ = s->titleHeight_;
        vScroller_ = s->vScroller_;
    }
    TkwmGridStyle::Assign(source);
}

void TkwmDBGridStyle::SetTitleHeight(int32_t v) {
    // Raises 12 to 20 and leaves 34 as it is. The field starts at the minimum and is otherwise
    // copied only from another style, so a stored height is never below 20.
    titleHeight_ = std::max(v, kMinTitleHeight);
    Changed();
}
