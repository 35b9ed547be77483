/*
 * Gives a control a window of its own: a Qt widget made on demand, an image to paint into,
 * children with their layout, tab order and message routing. HandleNeeded leads through
 * CreateHandle and CreateWnd to CreateWidget, and SyncWidget then copies the stored properties, so
 * they can be set before a widget exists. SetBounds moves anchored children and sends WM_SIZE,
 * which realigns the others. PaintBufferNow fills buffer_ through WM_ERASEBKGND and WM_PAINT. Keys
 * pass a previewing form, then the control's events, then the Qt widget.
 */
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "platform/rtl/properties.h"
#include "platform/ui/bridge_p.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/qtshape_p.h"
#include "platform/ui/uistate_p.h"

VOD_IMPLEMENT_CLASS(TWinControl,
                    Publish::Boolean("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop),
                    Publish::Integer("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder),
                    Publish::Integer("BorderWidth", &TWinControl::BorderWidth,
                                     &TWinControl::SetBorderWidth),
                    Publish::Boolean("AutoSize", &TWinControl::AutoSize, &TWinControl::SetAutoSize),
                    Publish::Boolean("DoubleBuffered", &TWinControl::DoubleBuffered,
                                     &TWinControl::SetDoubleBuffered))

namespace {
Qt::CursorShape CursorShapeOf(TCursor c) {
    switch (c) {
        case crCross:
            return Qt::CrossCursor;
        case crIBeam:
            return Qt::IBeamCursor;
        case crSizeNESW:
            return Qt::SizeBDiagCursor;
        case crSizeNS:
            return Qt::SizeVerCursor;
        case crSizeNWSE:
            return Qt::SizeFDiagCursor;
        case crSizeWE:
            return Qt::SizeHorCursor;
        case crUpArrow:
            return Qt::UpArrowCursor;
        case crHourGlass:
        case crSQLWait:
            return Qt::WaitCursor;
        case crDrag:
        case crMultiDrag:
            return Qt::DragMoveCursor;
        case crNoDrop:
        case crNo:
            return Qt::ForbiddenCursor;
        case crHSplit:
            return Qt::SplitHCursor;
        case crVSplit:
            return Qt::SplitVCursor;
        case crAppStart:
            return Qt::BusyCursor;
        case crHelp:
            return Qt::WhatsThisCursor;
        case crHandPoint:
            return Qt::PointingHandCursor;
        case crSizeAll:
            return Qt::SizeAllCursor;
        case crNone:
            return Qt::BlankCursor;
        // Pointers not listed above, crDefault among them, show as the arrow.
        default:
            return Qt::ArrowCursor;
    }
}
}  // namespace

// The image object is made once and later only assigned to, so the address handed to the canvas
// stays valid for the control's life.
TWinControl::TWinControl(TComponent* owner) : TControl(owner), buffer_(std::make_unique<QImage>()) {
    paintCanvas_.BindImage(buffer_.get());
}

TWinControl::~TWinControl() {
    // Children go with their parent, whoever owns them.
    while (!controls_.empty()) {
        TControl* c = controls_.back();
        // Takes the child off the list, which lets the loop end, and clears its parent_, so the
        // child's own destructor does not try to leave this control again.
        RemoveControl(c);
        delete c;
    }
    // Leave the parent while still a windowed control, so that it drops
    // this one from its tab order and its form forgets it as the active
    // control (the base destructor would see only a plain control).
    if (parent_)
        parent_->RemoveControl(this);
    // For a control that had a parent, RemoveControl has already destroyed the window and this
    // does nothing; it matters for one without a parent.
    DestroyHandle();
}

// --- the window ---------------------------------------------------------------

HWND TWinControl::Handle() {
    // The handle is the control itself, but asking for it guarantees that the widget exists.
    HandleNeeded();
    return this;
}

void TWinControl::HandleNeeded() {
    if (widget_)
        return;
    if (parent_)
        parent_->HandleNeeded();
    // Creating the parent's window also creates those of its children, usually this one too, hence
    // the second look.
    if (!widget_)
        CreateHandle();
}

void TWinControl::CreateHandle() {
    if (widget_)
        return;
    CreateWnd();
}

void TWinControl::DestroyHandle() {
    if (!widget_)
        return;
    DestroyWnd();
}

void TWinControl::RecreateWnd() {
    if (!widget_)
        return;
    // Takes the children's windows down as well; CreateWnd builds them again from the stored
    // properties.
    DestroyHandle();
    CreateHandle();
}

// Describes the window from the stored fields. CreateWnd acts on the result: WndParent selects the
// parent widget, Style and ExStyle the window flags.
void TWinControl::CreateParams(TCreateParams& params) {
    params.Caption = Text();
    params.Style = WS_CHILD | WS_CLIPSIBLINGS;
    if (tabStop_)
        params.Style |= WS_TABSTOP;
    params.X = left_;
    params.Y = top_;
    params.Width = width_;
    params.Height = height_;
    params.WndParent = parent_;
    params.WindowClassStyle = CS_DBLCLKS;
}

QWidget* TWinControl::CreateWidget(const TCreateParams& params) {
    QWidget* parentWidget = params.WndParent ? params.WndParent->widget_ : nullptr;
    return new TBridgeWidget<QWidget>(this, parentWidget);
}

void TWinControl::CreateWnd() {
    TCreateParams params;
    CreateParams(params);
    if (params.WndParent)
        params.WndParent->HandleNeeded();
    // Set before the children are created further down, because their CreateWidget takes this
    // widget as the parent.
    widget_ = CreateWidget(params);
    // No parent or WS_POPUP makes a top-level window. A popup is a frameless tool window; any
    // other loses its frame when it has neither caption, sizing border nor dialog frame.
    if (!params.WndParent || (params.Style & WS_POPUP)) {
        Qt::WindowFlags flags = Qt::Window;
        if (params.Style & WS_POPUP)
            flags = Qt::Tool | Qt::FramelessWindowHint;
        if (!(params.Style & (WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME)))
            flags |= Qt::FramelessWindowHint;
        if (params.ExStyle & WS_EX_TOPMOST)
            flags |= Qt::WindowStaysOnTopHint;
        // Must precede SyncWidget, whose geometry step asks isWindow() to choose between screen
        // and parent coordinates.
        widget_->setWindowFlags(flags);
    }
    // Remembered on the widget, where Invalidate and WMEraseBkgnd look it up.
    if (params.ExStyle & WS_EX_TRANSPARENT)
        widget_->setProperty("vodTransparent", true);
    widget_->setProperty("vodStyle", static_cast<qulonglong>(params.Style));
    SyncWidget();
    // Children inserted before this window existed get theirs now; CreateHandle returns at once
    // for a child that already has one.
    for (TControl* c : controls_)
        if (auto w = dynamic_cast<TWinControl*>(c))
            w->CreateHandle();
    // Qt can link only existing widgets, so the chain is built after the children have theirs.
    UpdateTabOrder();
    // A child widget shows with its parent unless hidden itself.
    if (parent_ && parent_->widget_ && !widget_->isWindow())
        widget_->setVisible(visible_);
}

void TWinControl::SyncWidget() {
    if (!widget_)
        return;
    SyncWidgetGeometry();
    widget_->setEnabled(Enabled());
    widget_->setFont(ToQFont(font_));
    if (!parent_)
        widget_->setWindowTitle(ToQString(Text()));
    widget_->setFocusPolicy(tabStop_ ? Qt::TabFocus : Qt::NoFocus);
    // With crDefault nothing is set, and Qt then shows the parent widget's pointer.
    if (Cursor() != crDefault)
        widget_->setCursor(CursorShapeOf(Cursor()));
}

void TWinControl::SyncWidgetGeometry() {
    // settingBounds_ stops a nested call made while the widget is being moved or resized.
    if (!widget_ || settingBounds_)
        return;
    settingBounds_ = true;
    if (widget_->isWindow()) {
        widget_->move(left_, top_);
        widget_->resize(width_, height_);
    } else {
        // Left and Top count from the parent's client area, inside its border: Left 10 in a parent
        // with border 2 puts the widget at 12.
        const int32_t inset = parent_ ? parent_->borderWidth_ : 0;
        widget_->setGeometry(left_ + inset, top_ + inset, width_, height_);
    }
    settingBounds_ = false;
}

// Only cuts the links between controls and widgets, through the whole subtree. Qt deletes child
// widgets together with their parent, so a child keeping its pointer would be left with a dangling
// one.
void TWinControl::WidgetDestroyed() {
    for (TControl* c : controls_)
        if (auto w = dynamic_cast<TWinControl*>(c))
            w->WidgetDestroyed();
    if (widget_) {
        if (auto b = dynamic_cast<TBridgeWidgetBase*>(widget_))
            b->Detach();
        widget_ = nullptr;
    }
}

void TWinControl::DestroyWnd() {
    // Kept in a local, since WidgetDestroyed clears widget_.
    QWidget* w = widget_;
    if (!w)
        return;
    // Done while the widget still exists, so a CM_MOUSELEAVE handler finds the window in place.
    if (uistate::MouseControl() == this)
        uistate::SetMouseControl(nullptr);
    WidgetDestroyed();
    w->hide();
    // Deletion waits for the event loop, because this may run inside an event handler of the same
    // widget.
    w->deleteLater();
}

// --- children -------------------------------------------------------------------

bool TWinControl::ContainsControl(const TControl* control) const {
    // A control contains itself; nullptr is contained nowhere.
    for (const TControl* c = control; c; c = c->Parent())
        if (c == this)
            return true;
    return false;
}

void TWinControl::InsertControl(TControl* control) {
    // Set before CreateHandle below, because CreateParams takes the parent window from it.
    control->parent_ = this;
    controls_.push_back(control);
    if (auto w = dynamic_cast<TWinControl*>(control)) {
        tabList_.push_back(w);
        if (widget_) {
            if (w->widget_) {
                w->widget_->setParent(widget_);
                w->SyncWidget();
                // setParent hides a widget in Qt, so its visibility has to be set again.
                w->widget_->setVisible(w->Visible());
            } else {
                w->CreateHandle();
            }
        }
        UpdateTabOrder();
    }
    Invalidate();
    // A hidden child without alignment takes no part in the layout, so inserting it moves nothing.
    if (control->Align() != alNone || control->Visible())
        AlignAll(control);
}

void TWinControl::RemoveControl(TControl* control) {
    auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it == controls_.end())
        return;
    // The leave message goes out while the control is still a child with a parent.
    if (uistate::MouseControl() == control)
        uistate::SetMouseControl(nullptr);
    controls_.erase(it);
    if (auto w = dynamic_cast<TWinControl*>(control)) {
        tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), w), tabList_.end());
        // The form forgets the control before its window goes, so it does not keep a removed
        // control as the active one.
        if (TCustomForm* form = GetParentForm(this))
            form->ControlRemoved(w);
        // The widget lies inside this control's widget, so it cannot stay; a later InsertControl
        // under a parent with a window creates a new one.
        w->DestroyHandle();
    }
    control->parent_ = nullptr;
    Invalidate();
    // The remaining children close the gap; nullptr gives none of them priority.
    AlignAll(nullptr);
}

TControl* TWinControl::ControlAtPos(TPoint pos, bool allowDisabled, bool allowWinControls) const {
    // Searches from the end, so where children overlap the one inserted last wins.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl* c = *it;
        if (!allowWinControls && c->IsWindowed())
            continue;
        if (!c->Visible() || (!allowDisabled && !c->Enabled()))
            continue;
        if (!c->BoundsRect().Contains(pos))
            continue;
        // A child can decline a point inside its bounds by answering 0. It is asked in its own
        // coordinates: (50, 40) on a child at (30, 10) becomes (20, 30).
        if (c->Perform(CM_HITTEST, 0, MakeLParam(pos.X - c->Left(), pos.Y - c->Top())) == 0)
            continue;
        return c;
    }
    return nullptr;
}

// Calls nest: after two DisableAlign calls only the second EnableAlign realigns.
void TWinControl::DisableAlign() {
    ++alignLevel_;
}

void TWinControl::EnableAlign() {
    if (--alignLevel_ <= 0) {
        // A surplus EnableAlign must not leave the level negative, or the next DisableAlign would
        // have no effect.
        alignLevel_ = 0;
        Realign();
    }
}

void TWinControl::Realign() {
    AlignAll(nullptr);
}

// The border lies outside the client area already; controls that draw a
// frame inside it (panels) take the frame off here.
void TWinControl::AdjustClientRect(TRect&) const {}

void TWinControl::AlignAll(TControl* control) {
    // Moving a child requests alignment again, and aligning_ cuts that recursion short. While
    // loading, positions are not all in yet; Loaded aligns once at the end.
    if (alignLevel_ > 0 || aligning_ || ComponentState().Contains(csLoading) ||
        ComponentState().Contains(csDestroying))
        return;
    aligning_ = true;
    TRect r = ClientRect();
    AdjustClientRect(r);
    try {
        AlignControls(control, r);
    } catch (...) {
        // Without this reset, one exception would switch alignment off for good.
        aligning_ = false;
        throw;
    }
    aligning_ = false;
    // Runs after the flag is cleared, because a changed size has to align the children again
    // through WMSize.
    if (autoSize_)
        DoAutoSize();
}

// Places the aligned children: top ones first, then bottom, left, right and
// the client one in what remains. Within one alignment the children follow
// their positions from the edge inwards, so a control moved next to another
// (a splitter put just below a grid) stays on that side of it; among
// children at the same position the control that asked comes first.
void TWinControl::AlignControls(TControl* control, TRect& rect) {
    static const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
    // Each pass takes its strip off rect. In a client area of 200 by 100, a top child 20 high
    // leaves 200 by 80; a left child 50 wide then gets height 80, and the client child 150 by 80
    // at (50, 20).
    for (TAlign align : order) {
        std::vector<TControl*> list;
        if (control && control->Align() == align && control->Visible() &&
            std::find(controls_.begin(), controls_.end(), control) != controls_.end())
            list.push_back(control);
        for (TControl* c : controls_) {
            if (c == control || c->Align() != align || !c->Visible())
                continue;
            auto before = [&](TControl* c1, TControl* c2) {
                switch (align) {
                    case alTop:
                        return c1->Top() < c2->Top();
                    case alBottom:
                        // For the bottom and right edges the outermost child has the largest far
                        // edge, so the comparison turns round.
                        return c1->Top() + c1->Height() > c2->Top() + c2->Height();
                    case alLeft:
                        return c1->Left() < c2->Left();
                    case alRight:
                        return c1->Left() + c1->Width() > c2->Left() + c2->Width();
                    default:
                        return false;
                }
            };
            size_t i = 0;
            // Inserts before the first entry that c strictly precedes. With the asking control at
            // Top 20, another at 20 goes after it and one at 5 goes before. Equal children keep
            // their order in controls_.
            while (i < list.size() && !before(c, list[i]))
                ++i;
            list.insert(list.begin() + i, c);
        }
        for (TControl* c : list) {
            const int32_t w = c->Width(), h = c->Height();
            switch (align) {
                case alTop:
                    c->SetBounds(rect.Left, rect.Top, rect.Width(), h);
                    rect.Top += h;
                    break;
                case alBottom:
                    c->SetBounds(rect.Left, rect.Bottom - h, rect.Width(), h);
                    rect.Bottom -= h;
                    break;
                case alLeft:
                    c->SetBounds(rect.Left, rect.Top, w, rect.Height());
                    rect.Left += w;
                    break;
                case alRight:
                    c->SetBounds(rect.Right - w, rect.Top, w, rect.Height());
                    rect.Right -= w;
                    break;
                case alClient:
                    // rect is not reduced here, so several visible client children all get the
                    // same area and lie over each other.
                    c->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
                    break;
                default:
                    break;
            }
        }
    }
}

// Moves or stretches the unaligned children after this control's size changed by dw and dh, which
// are negative when it shrank.
void TWinControl::ApplyAnchors(int32_t dw, int32_t dh) {
    for (TControl* c : controls_) {
        if (c->Align() != alNone)
            continue;
        const TAnchors a = c->Anchors();
        int32_t l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
        // If the parent widens by 10, a child anchored left and right widens by 10, one anchored
        // only right moves by 10, and one anchored to neither moves by 5. The vertical case below
        // works the same way.
        if (a.Contains(akRight)) {
            if (a.Contains(akLeft))
                w += dw;
            else
                l += dw;
        } else if (!a.Contains(akLeft)) {
            // Integer division drops the fraction, so a change of one pixel moves nothing.
            l += dw / 2;
        }
        if (a.Contains(akBottom)) {
            if (a.Contains(akTop))
                h += dh;
            else
                t += dh;
        } else if (!a.Contains(akTop)) {
            t += dh / 2;
        }
        c->SetBounds(l, t, w, h);
    }
}

// Grows or shrinks so the client area holds the visible children plus the
// frame the control draws inside it on the right and bottom (a panel's
// bevels); the border lies outside the client area and is added around it.
void TWinControl::DoAutoSize() {
    int32_t right = 0, bottom = 0;
    bool any = false;
    for (TControl* c : controls_) {
        if (!c->Visible())
            continue;
        any = true;
        right = std::max(right, c->Left() + c->Width());
        bottom = std::max(bottom, c->Top() + c->Height());
    }
    // Without visible children the size stays, instead of collapsing to zero.
    if (!any)
        return;
    const TRect client = ClientRect();
    TRect inner = client;
    AdjustClientRect(inner);
    // The frame's share is the difference between the client and inner edges: client right 100,
    // inner right 98 and a child ending at 60 give a client width of 62.
    SetClientSize(right + client.Right - inner.Right, bottom + client.Bottom - inner.Bottom);
}

void TWinControl::SetBorderWidth(int32_t value) {
    if (value == borderWidth_)
        return;
    // Negative widths are stored as 0.
    borderWidth_ = std::max(0, value);
    // The client area and the child windows' places in the window move.
    ResizeBuffer();
    // Windowed children keep their Left and Top, but their widgets sit at an offset of the border
    // width, so each has to be placed again.
    for (TControl* c : controls_)
        if (auto w = dynamic_cast<TWinControl*>(c))
            w->SyncWidgetGeometry();
    Realign();
    Invalidate();
}

void TWinControl::SetAutoSize(bool value) {
    if (value == autoSize_)
        return;
    autoSize_ = value;
    // AlignAll finishes with DoAutoSize, so realigning is enough to take on the fitted size.
    if (value)
        Realign();
}

// --- geometry ---------------------------------------------------------------------

TRect TWinControl::ClientRect() const {
    // The border counts on both sides: width 100 with border 2 leaves 96. A border wider than the
    // control gives 0, never a negative size.
    return {0, 0, std::max(0, width_ - 2 * borderWidth_), std::max(0, height_ - 2 * borderWidth_)};
}

TPoint TWinControl::ClientOrigin() const {
    // With real widgets Qt knows the screen position; otherwise the base class supplies the corner
    // and the border is added to it.
    if (widget_ && (!parent_ || parent_->widget_)) {
        QPoint p = widget_->mapToGlobal(QPoint(borderWidth_, borderWidth_));
        return {p.x(), p.y()};
    }
    const TPoint p = TControl::ClientOrigin();
    return {p.X + borderWidth_, p.Y + borderWidth_};
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    width = std::max(0, width);
    height = std::max(0, height);
    // Returning on unchanged bounds is what lets layout settle, since each real change sends
    // messages and requests alignment.
    if (left == left_ && top == top_ && width == width_ && height == height_)
        return;
    // Taken before the fields are overwritten, because the anchors need the difference.
    const int32_t dw = width - width_, dh = height - height_;
    const bool moved = left != left_ || top != top_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // The widget follows before any message goes out, so handlers find it in its new place.
    SyncWidgetGeometry();
    if (parent_ && !IsWindowed())
        parent_->Invalidate();
    if (dw || dh) {
        // Anchored children move first; WM_SIZE then realigns the aligned ones and calls Resize
        // with the layout done.
        ApplyAnchors(dw, dh);
        Perform(WM_SIZE, 0, MakeLParam(width, height));
    }
    if (moved)
        Perform(WM_MOVE, 0, MakeLParam(left, top));
    RequestAlign();
}

// The visible flags decide up the parent chain, and at the top the actual widget: a form not yet
// shown makes its children count as not showing.
bool TWinControl::Showing() const {
    if (!Visible())
        return false;
    if (parent_)
        return parent_->Showing();
    return widget_ && widget_->isVisible();
}

// --- painting ---------------------------------------------------------------------

void TWinControl::ResizeBuffer() {
    TRect c = ClientRect();
    const int w = std::max(0, c.Width()), h = std::max(0, c.Height());
    // An unchanged size keeps the picture and its valid state, so calling this before each paint
    // costs little.
    if (buffer_->width() == w && buffer_->height() == h)
        return;
    // A null image stands for an empty client area; PaintBufferNow and WMEraseBkgnd test for it.
    if (w == 0 || h == 0) {
        *buffer_ = QImage();
    } else {
        *buffer_ = QImage(w, h, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it starts out in the control's colour.
        buffer_->fill(ToQColor(Color()));
    }
    bufferInvalid_ = true;
}

// Only marks the picture as stale and asks Qt for an update; the drawing itself happens in
// PaintBufferNow.
void TWinControl::Invalidate() {
    bufferInvalid_ = true;
    // Children that show this control's background must follow.
    for (TControl* c : controls_)
        if (auto w = dynamic_cast<TWinControl*>(c))
            if (w->widget_ && w->widget_->property("vodTransparent").toBool())
                w->Invalidate();
    if (widget_)
        widget_->update();
}

void TWinControl::Update() {
    // Paints into the buffer at once, whereas widget_->update() lets Qt bring it to the screen
    // later.
    PaintBufferNow();
    if (widget_ && widget_->isVisible())
        widget_->update();
}

void TWinControl::PaintBufferNow() {
    // Controls drawn by their Qt widget have no use for the buffer.
    if (!PaintsItself())
        return;
    ResizeBuffer();
    if (buffer_->isNull() || !bufferInvalid_)
        return;
    // Cleared before painting, so an Invalidate from a paint handler survives for the next pass
    // and a nested call does not start painting again.
    bufferInvalid_ = false;
    // Earlier drawing may have left a clip or a shifted origin on the canvas; each pass starts
    // from neither.
    paintCanvas_.SelectClipRgn(nullptr);
    paintCanvas_.SetWindowOrg(0, 0);
    Perform(WM_ERASEBKGND, reinterpret_cast<intptr_t>(&paintCanvas_), 0);
    Perform(WM_PAINT, reinterpret_cast<intptr_t>(&paintCanvas_), 0);
}

// The buffer already holds the new drawing, so it is not marked invalid: a repaint would wipe that
// drawing out.
void TWinControl::BufferDrawnOutsidePaint() {
    if (widget_)
        widget_->update();
}

void TWinControl::PaintControls(TCanvas* canvas) {
    // In list order, so later children are drawn over earlier ones.
    for (TControl* c : controls_) {
        auto g = dynamic_cast<TGraphicControl*>(c);
        if (!g || !g->Visible())
            continue;
        // Children without a window draw into this control's buffer through their own canvas,
        // which is bound again at each pass.
        TCanvas* gc = &g->canvas_;
        gc->BindImage(buffer_.get());
        gc->SelectClipRgn(nullptr);
        // A negative origin shifts the drawing: for a child at (30, 10) its point (0, 0) lands on
        // buffer pixel (30, 10). The clip then keeps it inside its bounds.
        gc->SetWindowOrg(-g->Left(), -g->Top());
        gc->IntersectClipRect(Rect(0, 0, g->Width(), g->Height()));
        g->Perform(WM_PAINT, reinterpret_cast<intptr_t>(gc), 0);
    }
}

void TWinControl::PaintTo(TCanvas* canvas, int32_t x, int32_t y) {
    if (!canvas || !canvas->Image())
        return;
    if (widget_ && !PaintsItself()) {
        QPainter p(canvas->Image());
        // Subtracting the origin turns canvas coordinates into image pixels. Qt renders the child
        // widgets too, so the walk over the children below is not needed here.
        widget_->render(&p, QPoint(x - canvas->WindowOrg().X, y - canvas->WindowOrg().Y));
        return;
    }
    // Forces a fresh picture, even if the buffer counted as up to date.
    Invalidate();
    PaintBufferNow();
    QPainter p(canvas->Image());
    const int32_t left = x - canvas->WindowOrg().X, top = y - canvas->WindowOrg().Y;
    // The buffer covers only the client area, so the border is filled separately, underneath it.
    if (borderWidth_ > 0)
        p.fillRect(left, top, width_, height_, ToQColor(Color()));
    p.drawImage(left + borderWidth_, top + borderWidth_, *buffer_);
    // Qt allows one painter at a time on an image, and the children open their own on this one.
    p.end();
    for (TControl* c : controls_)
        if (auto w = dynamic_cast<TWinControl*>(c); w && w->Visible())
            w->PaintTo(canvas, x + borderWidth_ + w->Left(), y + borderWidth_ + w->Top());
}

// --- focus and tab order -------------------------------------------------------------

void TWinControl::SetTabStop(bool value) {
    if (value == tabStop_)
        return;
    tabStop_ = value;
    if (widget_)
        widget_->setFocusPolicy(value ? Qt::TabFocus : Qt::NoFocus);
}

int32_t TWinControl::TabOrder() const {
    if (!parent_)
        return -1;
    auto& list = parent_->tabList_;
    auto it = std::find(list.begin(), list.end(), this);
    // The order is simply the place in the parent's tabList_; -1 means no parent or not in the
    // list.
    return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

void TWinControl::SetTabOrder(int32_t value) {
    if (!parent_)
        return;
    auto& list = parent_->tabList_;
    // Taken out first, so value is a place among the others. With three controls and value 9, two
    // remain, 9 becomes 2, and this one goes last.
    list.erase(std::find(list.begin(), list.end(), this));
    value = std::clamp<int32_t>(value, 0, static_cast<int32_t>(list.size()));
    list.insert(list.begin() + value, this);
    parent_->UpdateTabOrder();
}

void TWinControl::UpdateTabOrder() {
    QWidget* prev = nullptr;
    for (TWinControl* w : tabList_) {
        // Controls without a widget are passed over, and their neighbours are linked to each
        // other.
        if (!w->widget_)
            continue;
        if (prev)
            QWidget::setTabOrder(prev, w->widget_);
        prev = w->widget_;
    }
}

bool TWinControl::Focused() const {
    return widget_ && widget_->hasFocus();
}

bool TWinControl::CanFocus() const {
    // Starts with this control and climbs: one hidden or disabled ancestor is enough to refuse the
    // focus.
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

void TWinControl::SetFocus() {
    if (!CanFocus())
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    // The lines below use widget_ unchecked, so it has to exist by now.
    HandleNeeded();
    // A form is never its own active control: focusing the form (a
    // drop-down handing the focus back to the form it dropped from) leaves
    // its active control in place, so that control gets no CM_EXIT.
    if (TCustomForm* form = GetParentForm(this); form && form != this)
        form->SetActiveControl(this);
    // SyncWidget gives controls without a tab stop NoFocus. ClickFocus lets them take the focus
    // while the Tab key still passes them by.
    if (widget_->focusPolicy() == Qt::NoFocus)
        widget_->setFocusPolicy(Qt::ClickFocus);
    // Focusing a control of an inactive window activates that window, as
    // the keyboard goes to the active window only (a drop-down that closes
    // hands the focus back to the form it dropped from).
    if (widget_->isVisible() && !widget_->isActiveWindow())
        widget_->activateWindow();
    widget_->setFocus(Qt::OtherFocusReason);
}

// --- messages ------------------------------------------------------------------------

void TWinControl::WndProc(TMessage& m) {
    // The wheel is left out of this forwarding and is handled by this control.
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST && m.Msg != WM_MOUSEWHEEL) {
        // Mouse messages of a child without a window go to that child.
        const TPoint pos{LoSmall(m.LParam), HiSmall(m.LParam)};
        TControl* capture = uistate::CaptureControl();
        TControl* target = nullptr;
        // A capturing child without a window gets the messages even outside its bounds. If some
        // other control holds the capture, target stays nullptr and no child is looked up.
        if (capture && capture->Parent() == this && !capture->IsWindowed())
            target = capture;
        else if (!capture || capture == this)
            target = ControlAtPos(pos, false);
        // During another control's capture the mouse-over mark stays put, so no enter or leave
        // messages are sent.
        if (m.Msg == WM_MOUSEMOVE && (!capture || capture == this || capture == target))
            uistate::SetMouseControl(target ? target : this);
        if (target) {
            // Works on a copy because the position is rewritten for the child; only Result travels
            // back to the caller.
            TMessage child = m;
            child.LParam = MakeLParam(pos.X - target->Left(), pos.Y - target->Top());
            target->WindowProc(child);
            m.Result = child.Result;
            return;
        }
    }
    TControl::WndProc(m);
}

void TWinControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
        case WM_PAINT:
            WMPaint(m);
            break;
        case WM_ERASEBKGND:
            WMEraseBkgnd(m);
            break;
        case WM_SIZE:
            WMSize(m);
            break;
        case WM_MOVE:
            WMMove(m);
            break;
        case WM_SETFOCUS:
            WMSetFocus(m);
            break;
        case WM_KILLFOCUS:
            WMKillFocus(m);
            break;
        case WM_KEYDOWN:
            WMKeyDown(m);
            break;
        case WM_KEYUP:
            WMKeyUp(m);
            break;
        case WM_CHAR:
            WMChar(m);
            break;
        case WM_SYSKEYDOWN:
            WMSysKeyDown(m);
            break;
        case WM_SYSKEYUP:
            WMSysKeyUp(m);
            break;
        case WM_NCHITTEST:
            WMNCHitTest(m);
            break;
        case WM_SETCURSOR:
            WMSetCursor(m);
            break;
        case WM_GETDLGCODE:
            WMGetDlgCode(m);
            break;
        case CM_ENTER:
            CMEnter(m);
            break;
        case CM_EXIT:
            CMExit(m);
            break;
        case CM_DIALOGKEY:
            CMDialogKey(m);
            break;
        case CM_DIALOGCHAR:
            CMDialogChar(m);
            break;
        case CN_KEYDOWN:
            CNKeyDown(m);
            break;
        case CN_KEYUP:
            CNKeyUp(m);
            break;
        case CN_CHAR:
            CNChar(m);
            break;
        case CM_RECREATEWND:
            CMRecreateWnd(m);
            break;
        case CM_CURSORCHANGED:
            CMCursorChanged(m);
            break;
        default:
            TControl::Dispatch(m);
            break;
    }
}

// Hands the Qt event carried in Native to the widget's own class. A message without an event, or a
// control without a widget, leaves nothing to do.
void TWinControl::DefaultHandler(TMessage& m) {
    // The window system's own handling: the Qt class of the widget.
    if (!m.Native || !widget_)
        return;
    auto b = dynamic_cast<TBridgeWidgetBase*>(widget_);
    if (!b)
        return;
    auto e = static_cast<QEvent*>(m.Native);
    if (m.Msg == WM_CHAR && e->type() == QEvent::KeyPress) {
        // A character changed by KeyPress reaches the widget as typed.
        auto ke = static_cast<QKeyEvent*>(e);
        const std::string now(1, static_cast<char>(m.WParam));
        if (FromQString(ke->text()) != now) {
            // If KeyPress turned "a" into "A", the text differs from the original event, so a new
            // one carrying "A" takes its place. Key code 0 leaves only the text to act on.
            QKeyEvent changed(QEvent::KeyPress, 0, ke->modifiers(), ToQString(now));
            m.Result = b->BaseEvent(&changed) ? 1 : 0;
            return;
        }
    }
    m.Result = b->BaseEvent(e) ? 1 : 0;
}

void TWinControl::WMPaint(TMessage& m) {
    if (!PaintsItself()) {
        DefaultHandler(m);
        return;
    }
    // WParam carries the canvas when PaintBufferNow sends the message; 0 selects the control's
    // own.
    auto canvas = reinterpret_cast<TCanvas*>(m.WParam);
    if (!canvas)
        canvas = &paintCanvas_;
    // The control's own picture comes first, because its graphic children are drawn on top.
    PaintWindow(canvas);
    PaintControls(canvas);
}

void TWinControl::WMEraseBkgnd(TMessage& m) {
    // Opaque controls cover their whole area themselves, so filling it first would be wasted;
    // Result 1 reports the background as done.
    if (ControlStyle().Contains(csOpaque) || buffer_->isNull()) {
        m.Result = 1;
        return;
    }
    const bool transparent = (widget_ && widget_->property("vodTransparent").toBool()) ||
                             ControlStyle().Contains(csParentBackground);
    if (transparent && parent_ && parent_->PaintsItself()) {
        // Show the parent's painting under this control.
        parent_->PaintBufferNow();
        QPainter p(buffer_.get());
        // Replaces the pixels instead of blending them with what the buffer held before.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // A control at (30, 10) copies the parent's pixels from (30, 10) onwards to its own (0,
        // 0).
        p.drawImage(QPoint(0, 0), *parent_->buffer_, QRect(left_, top_, width_, height_));
    } else {
        buffer_->fill(ToQColor(Color()));
    }
    m.Result = 1;
}

void TWinControl::WMSize(TMessage& m) {
    // Resize comes last, so its handlers see the new buffer and the children in place.
    ResizeBuffer();
    Realign();
    Resize();
}

void TWinControl::WMMove(TMessage& m) {}

void TWinControl::WMSetFocus(TMessage& m) {
    DefaultHandler(m);
}
void TWinControl::WMKillFocus(TMessage& m) {
    DefaultHandler(m);
}

// Returns true when the key is used up, which a handler signals by setting it to 0.
bool TWinControl::DoKeyDown(TMessage& m) {
    TShiftState shift = KeyDataToShiftState();
    TCustomForm* form = GetParentForm(this);
    // A form with KeyPreview goes first, and any change it makes to the key is in m when the
    // control's turn comes. The test against this keeps a form from calling itself.
    if (form && form != this && form->KeyPreview() && form->DoKeyDown(m))
        return true;
    uint16_t key = static_cast<uint16_t>(m.WParam);
    KeyDown(key, shift);
    m.WParam = key;
    return key == 0;
}

bool TWinControl::DoKeyUp(TMessage& m) {
    TShiftState shift = KeyDataToShiftState();
    TCustomForm* form = GetParentForm(this);
    if (form && form != this && form->KeyPreview() && form->DoKeyUp(m))
        return true;
    uint16_t key = static_cast<uint16_t>(m.WParam);
    KeyUp(key, shift);
    m.WParam = key;
    return key == 0;
}

bool TWinControl::DoKeyPress(TMessage& m) {
    TCustomForm* form = GetParentForm(this);
    if (form && form != this && form->KeyPreview() && form->DoKeyPress(m))
        return true;
    char key = static_cast<char>(m.WParam);
    KeyPress(key);
    // Goes through unsigned char so that codes above 127 stay positive: 0xE9 is stored as 233.
    m.WParam = static_cast<unsigned char>(key);
    return key == 0;
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TWinControl::WMKeyDown(TMessage& m) {
    // A key used up by the form or an event handler never reaches the Qt widget.
    if (!DoKeyDown(m))
        DefaultHandler(m);
}

void TWinControl::WMKeyUp(TMessage& m) {
    if (!DoKeyUp(m))
        DefaultHandler(m);
}

void TWinControl::WMChar(TMessage& m) {
    if (!DoKeyPress(m))
        DefaultHandler(m);
}

void TWinControl::WMSysKeyDown(TMessage& m) {
    if (!DoKeyDown(m))
        DefaultHandler(m);
}

void TWinControl::WMSysKeyUp(TMessage& m) {
    if (!DoKeyUp(m))
        DefaultHandler(m);
}

void TWinControl::WMNCHitTest(TMessage& m) {
    m.Result = HTCLIENT;
}

void TWinControl::Loaded() {
    TControl::Loaded();
    // AlignAll refuses to work while csLoading is set, so the children are placed now, after the
    // inherited part of loading.
    Realign();
}
void TWinControl::WMSetCursor(TMessage& m) {
    DefaultHandler(m);
}
void TWinControl::WMGetDlgCode(TMessage& m) {
    m.Result = 0;
}
void TWinControl::CMEnter(TMessage& m) {
    DoEnter();
}
void TWinControl::CMExit(TMessage& m) {
    DoExit();
}
void TWinControl::CMDialogKey(TMessage& m) {}
void TWinControl::CMDialogChar(TMessage& m) {}
void TWinControl::CNKeyDown(TMessage& m) {
    m.Result = 0;
}
void TWinControl::CNKeyUp(TMessage& m) {
    m.Result = 0;
}
void TWinControl::CNChar(TMessage& m) {
    m.Result = 0;
}
void TWinControl::CMRecreateWnd(TMessage& m) {
    RecreateWnd();
}

void TWinControl::DoEnter() {
    if (OnEnter)
        OnEnter(this);
}

void TWinControl::DoExit() {
    if (OnExit)
        OnExit(this);
}

void TWinControl::CMEnabledChanged(TMessage& m) {
    if (widget_)
        widget_->setEnabled(Enabled());
    Invalidate();
}

void TWinControl::CMVisibleChanged(TMessage& m) {
    if (widget_) {
        if (!parent_) {
            widget_->setVisible(Visible());
        } else if (parent_->widget_) {
            // Under a parent without a widget nothing is done yet; CreateWnd applies the
            // visibility later.
            widget_->setVisible(Visible());
        }
    } else if (Visible() && parent_ && parent_->widget_) {
        // A control that becomes visible under a parent with a window gets its own window now if
        // it had none.
        CreateHandle();
    }
    // The parent repaints the area that was covered or uncovered.
    if (parent_)
        parent_->Invalidate();
}

void TWinControl::CMFontChanged(TMessage& m) {
    if (widget_)
        widget_->setFont(ToQFont(font_));
    // Each child decides for itself in CM_PARENTFONTCHANGED whether to follow.
    for (TControl* c : controls_)
        c->Perform(CM_PARENTFONTCHANGED, 0, 0);
    Invalidate();
}

void TWinControl::CMColorChanged(TMessage& m) {
    for (TControl* c : controls_)
        c->Perform(CM_PARENTCOLORCHANGED, 0, 0);
    Invalidate();
}

void TWinControl::CMTextChanged(TMessage& m) {
    // Only a control without a parent shows its text as a window title.
    if (widget_ && !parent_)
        widget_->setWindowTitle(ToQString(Text()));
    Invalidate();
}

void TWinControl::CMParentFontChanged(TMessage& m) {
    TControl::CMParentFontChanged(m);
}
void TWinControl::CMParentColorChanged(TMessage& m) {
    TControl::CMParentColorChanged(m);
}

void TWinControl::CMCursorChanged(TMessage& m) {
    // Unlike SyncWidget this also applies crDefault, as the arrow, because a pointer set earlier
    // has to be replaced.
    if (widget_)
        widget_->setCursor(CursorShapeOf(Cursor()));
}
