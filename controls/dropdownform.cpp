/*
 * Places a pop-up form at a control, runs a message loop of its own until something ends it, then
 * hides it and hands the focus back. DropDownAt drives the whole course, and the loop's messages
 * pass through FilterMessage. The filter leaves its verdict in reason_ and endedInParent_, from
 * which DropDownAt works out whether the form also closes. The mouse handlers maintain
 * buttonHeldInside_, so that a drag begun in the form does not end the drop-down. The form can be
 * freed while the loop runs, which the destructor reports through aliveFlag_.
 */
#include "controls/dropdownform.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "platform/rtl/properties.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/grids.h"
#include "platform/ui/winapi.h"

namespace {
const TEnumInfo kCloseActionInfo{"TCloseAction", {"caNone", "caHide", "caFree", "caMinimize"}};
// The names stand in the declaration order of TDropDownCloseMode; a new mode has to go into both
// lists at the same place.
const TEnumInfo kCloseModeInfo{
    "TDropDownCloseMode",
    {"ddfAll", "ddfNone", "ddfParentAll", "ddfParentSelf", "ddfParentNone", "ddfOutsideAll",
     "ddfOutsideSelf", "ddfOutsideNone"}};
const TEnumInfo kMiceInfo{"TDropDownMice", {"ddfEither", "ddfLeft", "ddfRight"}};
const TEnumInfo kPositionInfo{"TDropDownPosition", {"ddpBelow", "ddpAbove"}};

// The ranges leave out mouse moves, which therefore never end a drop-down. The wheel is included,
// so turning it outside the form counts like a button.
bool IsMouseButtonMessage(uint32_t msg) {
    return (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) || msg == WM_MOUSEWHEEL ||
           (msg >= WM_NCLBUTTONDOWN && msg <= WM_NCMBUTTONUP);
}

bool IsLeftButtonMessage(uint32_t msg) {
    return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_NCLBUTTONDOWN ||
           msg == WM_NCLBUTTONUP;
}

// Rounds to the nearest integer, halves to even.
int32_t RoundHalfEven(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

// The window that shows the form rolling down: the bottom rows of the
// form's picture at the form's top-left corner, more of them at each step.
// The layer offers no screen canvas to draw on, so a borderless window of
// growing height takes its place.
class TRollDownCurtain : public TForm {
public:
    // The picture is borrowed and must outlive the curtain. Without a border the window's height
    // equals the rows it can show.
    TRollDownCurtain(TBitmap* picture) : TForm(nullptr), picture_(picture) {
        SetBorderStyle(bsNone);
    }
    void ShowRows(int32_t rows) {
        rows_ = rows;
        SetHeight(rows);
        if (!Visible())
            ShowWithoutActivating();
        // Painted at once, because the roll-down handles no messages between its steps.
        Repaint();
    }

protected:
    void Paint() override {
        const int32_t w = picture_->Width();
        // With a picture 100 high and rows_ at 30, picture rows 70 to 99 land on window rows 0 to
        // 29, so the form seems to slide out from its top edge.
        Canvas()->CopyRect(Rect(0, 0, w, rows_), picture_->Canvas(),
                           Rect(0, picture_->Height() - rows_, w, picture_->Height()));
    }

private:
    TBitmap* picture_;
    int32_t rows_ = 0;
};

}  // namespace

VOD_IMPLEMENT_CLASS(
    TfmDropDown,
    Publish::Boolean("ClickOnClose", &TfmDropDown::ClickOnClose, &TfmDropDown::SetClickOnClose),
    Publish::Enum("WantOnClose", kCloseActionInfo, &TfmDropDown::WantOnClose,
                  &TfmDropDown::SetWantOnClose),
    Publish::Enum("CloseMode", kCloseModeInfo, &TfmDropDown::CloseMode, &TfmDropDown::SetCloseMode),
    Publish::Enum("CloseMice", kMiceInfo, &TfmDropDown::CloseMice, &TfmDropDown::SetCloseMice),
    Publish::Boolean("CloseAllOnEsc", &TfmDropDown::CloseAllOnEsc, &TfmDropDown::SetCloseAllOnEsc),
    Publish::Boolean("UserTopLeft", &TfmDropDown::UserTopLeft, &TfmDropDown::SetUserTopLeft),
    Publish::Boolean("PassMessagesOn", &TfmDropDown::PassMessagesOn,
                     &TfmDropDown::SetPassMessagesOn),
    Publish::Boolean("AnimateDropDown", &TfmDropDown::AnimateDropDown,
                     &TfmDropDown::SetAnimateDropDown),
    Publish::Integer("AnimationResolution", &TfmDropDown::AnimationResolution,
                     &TfmDropDown::SetAnimationResolution),
    Publish::Enum("DropDownPosition", kPositionInfo, &TfmDropDown::DropDownPosition),
    Publish::Boolean("DropShadow", &TfmDropDown::DropShadow, &TfmDropDown::SetDropShadow),
    Publish::Integer("RollDownSpeed", &TfmDropDown::RollDownSpeed, &TfmDropDown::SetRollDownSpeed),
    Publish::Boolean("Sizable", &TfmDropDown::Sizable, &TfmDropDown::SetSizable))

TfmDropDown::TfmDropDown(TComponent* owner) : TForm(owner) {
    if (!ComponentState().Contains(csDesigning))
        SetBorderStyle(bsNone);
    SetAutoScroll(false);
}

// DropDownAt may still be on the stack: clearing its flag tells it to return without touching the
// members. The hook must go too, since its lambda holds this form's pointer.
TfmDropDown::~TfmDropDown() {
    if (aliveFlag_)
        *aliveFlag_ = false;
    UnhookControl();
}

void TfmDropDown::CreateParams(TCreateParams& params) {
    TForm::CreateParams(params);
    // Assigned rather than added, so the style bits chosen by the base class are dropped at run
    // time; the designer keeps them.
    if (!ComponentState().Contains(csDesigning))
        params.Style = WS_POPUP | WS_CLIPCHILDREN | WS_BORDER;
    if (dropShadow_)
        params.WindowClassStyle |= CS_DROPSHADOW;
}

void TfmDropDown::SetDropShadow(bool v) {
    if (v == dropShadow_)
        return;
    // Stored before the window is made again, because CreateParams reads the field.
    dropShadow_ = v;
    // The class style is a creation setting: an existing window is made
    // again to take it.
    if (HandleAllocated())
        RecreateWnd();
}

void TfmDropDown::Notification(TComponent* component, TOperation operation) {
    TForm::Notification(component, operation);
    // Clearing hooked_ turns a later UnhookControl into a no-op, and the null control_ makes
    // DropDownAt skip its focus and notification steps.
    if (operation == opRemove && component == control_) {
        // The control is going away: its window procedure goes with it.
        hooked_ = false;
        savedWindowProc_ = nullptr;
        control_ = nullptr;
    }
}

void TfmDropDown::DoClose(TCloseAction& action) {
    // The published setting replaces whatever action the caller passed in, before the base class
    // sees it.
    action = wantOnClose_;
    TForm::DoClose(action);
    // Posted, not sent, so that it arrives through the message queue, where the close loops of
    // this form and of a form it dropped from can see it in FilterMessage.
    PostMessage(this, WM_DROPDOWNCLOSED, 0, 0);
}

// --- the control's window procedure ------------------------------------------------

void TfmDropDown::HookControl() {
    // Hooking twice would save the hook itself as the original procedure, which would then call
    // itself without end.
    if (!control_ || hooked_)
        return;
    savedWindowProc_ = control_->WindowProc;
    hooked_ = true;
    control_->WindowProc = [this](TMessage& m) {
        if (shown_ || dropping_) {
            // Keep the control's caption active while the form drops, and
            // keep the activation notification from it.
            if (m.Msg == WM_NCACTIVATE && m.WParam == 0 && dropping_)
                m.WParam = 1;
            if (m.Msg == CM_ACTIVATE)
                return;
        }
        savedWindowProc_(m);
    };
}

// Can be called repeatedly: after the first call hooked_ is false. The control may already be
// gone, in which case there is nothing to restore.
void TfmDropDown::UnhookControl() {
    if (!hooked_)
        return;
    hooked_ = false;
    if (control_)
        control_->WindowProc = savedWindowProc_;
    savedWindowProc_ = nullptr;
}

// --- DropDownAt ----------------------------------------------------------------------

TfmDropDown* TfmDropDown::DropDownAt(TControl* control, int32_t x, int32_t y, int32_t width,
                                     int32_t height) {
    // Stays set until the first mouse button message has gone through FilterMessage, so the
    // release of the click that opened the form does not end the drop-down at once.
    starting_ = true;
    if (!control) {
        starting_ = false;
        throw Exception("DropDownForm must have a parent form.");
    }
    // Lives on this stack frame and is cleared by the destructor. After each call that may run
    // foreign handlers it is tested before any member is used.
    bool alive = true;
    aliveFlag_ = &alive;
    control_ = control;
    control_->FreeNotification(this);
    closedByEscape_ = false;
    buttonHeldInside_ = false;

    dropping_ = true;
    hidden_ = false;
    // Hooked before the form is shown, since showing it is what makes the control's window lose
    // its active caption.
    if (passMessagesOn_)
        HookControl();

    if (!userTopLeft_) {
        dropDownPosition_ = ddpBelow;
        SetBounds(x, y, width >= 0 ? width : Width(), height >= 0 ? height : Height());
        const TRect area = Screen->WorkAreaRect();
        // With y 900, a height of 300 and a work area ending at 1000, the form would reach 1200,
        // so its top moves to 600 and it ends at y. If y itself lies below the work area, say
        // 1400, the top becomes 1000 - 300 = 700.
        if (y + Height() > area.Bottom) {
            int32_t top = y - Height();
            if (top + Height() > area.Bottom)
                top = area.Bottom - Height();
            SetTop(top);
            dropDownPosition_ = ddpAbove;
        }
    }

    const bool vertShown = VertScrollBar()->Visible();
    const bool horzShown = HorzScrollBar()->Visible();
    // The scroll bars stay out of the picture and the first display; their former state is put
    // back after showing, and again after hiding.
    VertScrollBar()->SetVisible(false);
    HorzScrollBar()->SetVisible(false);
    if (animateDropDown_)
        RollDown(dropDownPosition_ == ddpAbove);
    Show();
    if (!alive)
        return nullptr;
    VertScrollBar()->SetVisible(vertShown);
    HorzScrollBar()->SetVisible(horzShown);
    dropping_ = false;
    shown_ = true;

    parentArea_ = control_ ? control_->ClientRect() : TRect{};
    if (control_ && control_->Parent()) {
        // FilterMessage compares this area with screen positions. A client area of 100 by 20 with
        // its origin at (300, 200) becomes (300, 200) to (400, 220).
        const TPoint origin = control_->ClientOrigin();
        parentArea_ = OffsetRect(parentArea_, origin.X, origin.Y);
    }

    // The values for an ending that sets no reason, such as the application's deactivation.
    reason_ = crOther;
    endedInParent_ = false;
    {
        TMessageLoop loop;
        loop.Filter = [this](TLoopMessage& m) { return FilterMessage(m); };
        loop.Run();
    }
    if (!alive)
        return nullptr;
    // The flag is a local variable, so the pointer must not outlive this call, or a later
    // destructor would write to a dead stack frame.
    aliveFlag_ = nullptr;

    if (HandleAllocated()) {
        bool close = false;
        // Closing is separate from ending: a form that is not closed is merely hidden and can be
        // dropped again. With ddfParentSelf a click outside the control closes it, while one on
        // the control arrives here as crOther and only hides it. With ddfOutsideSelf a click
        // outside ends the loop but does not close.
        switch (reason_) {
            case crEscape:
                closedByEscape_ = true;
                close = closeAllOnEsc_ || closeMode_ == ddfAll;
                break;
            case crLeft:
            case crOtherButton:
                close = closeMode_ == ddfAll || closeMode_ == ddfParentAll ||
                        closeMode_ == ddfOutsideAll ||
                        (closeMode_ == ddfParentSelf && !endedInParent_);
                break;
            default:
                close = closeMode_ == ddfAll;
                break;
        }
        // Posted so that hiding, unhooking and the return of this pointer come before the close is
        // handled, which by default frees the form.
        if (close)
            PostMessage(this, WM_CLOSE, 0, 0);
        // The filter ate the click that ended the loop; this one, at the current cursor position,
        // takes its place. Endings without a click, apart from Escape, get it too.
        if (clickOnClose_ && reason_ != crEscape)
            SynthesizeClick(GetCursorPos(), mbLeft);

        // shown_ is still true during Hide, so the hook keeps holding CM_ACTIVATE back from the
        // control until the form has gone.
        Hide();
        shown_ = false;
        hidden_ = true;
        VertScrollBar()->SetVisible(vertShown);
        HorzScrollBar()->SetVisible(horzShown);
        UnhookControl();
        // The cast fails for a control that has been freed meanwhile and for one without a window,
        // and then no focus is moved.
        if (auto win = dynamic_cast<TWinControl*>(control_); win && win->CanFocus())
            FocusAfterDropDown(win);
    }
    shown_ = false;
    if (control_)
        control_->RemoveFreeNotification(this);
    control_ = nullptr;
    starting_ = false;
    return this;
}

// The keyboard goes back where it was before the form dropped down: to the
// control it dropped from, or, when that is a form, to the form's active
// control (an in-place editor's grid, whose editor the choice has just
// filled), so keys reach the grid the user was in without a click or Tab.
void TfmDropDown::FocusAfterDropDown(TWinControl* control) {
    if (auto* form = dynamic_cast<TCustomForm*>(control)) {
        TWinControl* active = form->ActiveControl();
        if (auto* editor = dynamic_cast<TInplaceEdit*>(active))
            active = editor->Grid();
        // Climbs from a control that cannot take the focus to the nearest parent that can;
        // reaching the form itself falls through to focusing the form.
        while (active != nullptr && active != form && !active->CanFocus())
            active = active->Parent();
        if (active != nullptr && active != form) {
            active->SetFocus();
            return;
        }
    }
    control->SetFocus();
}

// --- the close loop --------------------------------------------------------------------

TLoopAction TfmDropDown::FilterMessage(TLoopMessage& m) {
    if (IsMouseButtonMessage(m.Msg)) {
        const TPoint client = ScreenToClient(m.ScreenPos);
        // Null when the point is outside the client area. A press on the form's own border is
        // caught by the m.Window test below instead.
        const bool inForm = ChildWindowFromPoint(this, client) != nullptr;
        TLoopAction action = laDispatch;
        if (!inForm && m.Window != this) {
            // Either the opening click is still under way or the button went down in the form and
            // was dragged out. The release ends that state and is dispatched like any other
            // message.
            if (starting_ || buttonHeldInside_) {
                if (m.Msg == WM_LBUTTONUP || m.Msg == WM_NCLBUTTONUP)
                    buttonHeldInside_ = false;
            } else {
                // Set provisionally; it is put back to crOther if CloseMice does not count this
                // button, so that a later deactivation is not taken for a click.
                reason_ = IsLeftButtonMessage(m.Msg) ? crLeft : crOtherButton;
                const bool counts = closeMice_ == ddfEither ||
                                    (closeMice_ == ddfLeft && reason_ == crLeft) ||
                                    (closeMice_ == ddfRight && reason_ == crOtherButton);
                if (counts) {
                    if (parentArea_.Contains(m.ScreenPos)) {
                        endedInParent_ = true;
                        // crOther leads to the default case in DropDownAt, which does not close in
                        // this mode: the click on the control just hides the form.
                        if (closeMode_ == ddfParentSelf)
                            reason_ = crOther;
                        if (closeMode_ != ddfNone && closeMode_ != ddfParentNone)
                            action = laEatAndEnd;
                    } else {
                        endedInParent_ = false;
                        if (closeMode_ != ddfNone && closeMode_ != ddfOutsideNone)
                            action = laEatAndEnd;
                    }
                } else {
                    reason_ = crOther;
                }
            }
        }
        // A press on the form's own border already reaches the form: the
        // layer hands top-level windows their non-client messages itself.
        starting_ = false;
        return action;
    }
    if (m.Msg >= WM_KEYFIRST && m.Msg <= WM_SYSDEADCHAR) {
        // Escape is taken before any control in the form is offered the key.
        if (m.Msg == WM_KEYDOWN && m.WParam == VK_ESCAPE) {
            reason_ = crEscape;
            return laEatAndEnd;
        }
        // Without a focused window of the platform's own, keys go to the
        // active control of the active form, as the layer delivers them.
        TWinControl* window = m.Window ? m.Window : Screen->ActiveControl();
        if (!window)
            window = Screen->ActiveForm();
        // Keys for windows outside this form skip the offer and are dispatched as usual.
        if (window && (window == this || ContainsControl(window))) {
            // Offered first as a control notification; a key the control
            // handles is not dispatched.
            if (window->Perform(CN_BASE + m.Msg, m.WParam, m.LParam) != 0)
                return laEat;
        }
        return laDispatch;
    }
    if (m.Msg == WM_DROPDOWNCLOSED) {
        // With closeAllOnEsc_ set the form does not reclaim the focus, and the message is simply
        // dispatched.
        if (!closeAllOnEsc_ && m.Target != this && dynamic_cast<TfmDropDown*>(m.Target)) {
            // A picker dropped from this one has closed: take the focus back
            // and click into the form so that it becomes active again.
            if (CanFocus())
                SetFocus();
            const TPoint p = ClientToScreen(Point(1, 1));
            SetCursorPos(p.X, p.Y);
            SynthesizeClick(p, mbLeft);
            return laDispatch;
        }
        // The form closed by itself. The message is passed on as the loop ends, and DropDownAt
        // treats the reason like crOther.
        if (m.Target == this) {
            reason_ = crClosedMessage;
            return laEnd;
        }
        return laDispatch;
    }
    if (m.Msg == CM_DEACTIVATE)
        return laEnd;
    return laDispatch;
}

// --- roll-down ----------------------------------------------------------------------------

std::vector<int32_t> TfmDropDown::RollDownRows(int32_t height, int32_t resolution) {
    std::vector<int32_t> rows;
    if (height <= 0)
        return rows;
    resolution = std::max(resolution, 1);
    // Height 200 at resolution 16 gives 12.5, rounded to a step of 12, and 200 / 12 gives 17
    // steps; the last, 204, is cut to 200. Height 5 gives a step of 0, so it takes 5 steps of one
    // row. Rounding can also stop short: height 100 at resolution 3 ends at 99, and the form shown
    // afterwards supplies the last row.
    int32_t step = RoundHalfEven(static_cast<double>(height) / resolution);
    int32_t steps = 0;
    if (step < 1) {
        step = 1;
        steps = height;
    } else {
        steps = RoundHalfEven(static_cast<double>(height) / step);
    }
    for (int32_t i = 1; i <= steps; ++i)
        rows.push_back(std::min(i * step, height));
    return rows;
}

void TfmDropDown::RollDown(bool upwards) {
    (void)upwards;  // every step is limited to the form's height
    const int32_t w = Width(), h = Height();
    if (w <= 0 || h <= 0)
        return;
    TBitmap picture(w, h);
    // Filled first, so that parts PaintTo leaves unpainted have the form's colour.
    picture.Canvas()->Brush()->SetColor(Color());
    picture.Canvas()->FillRect(Rect(0, 0, w, h));
    HandleNeeded();
    PaintTo(picture.Canvas(), 0, 0);
    // Declared after the picture, so it is destroyed before the picture it points to. It also
    // stays up until the method returns, covering the spot while the form appears.
    auto curtain = std::make_unique<TRollDownCurtain>(&picture);
    curtain->SetBounds(Left(), Top(), w, 1);
    for (int32_t rows : RollDownRows(h, animationResolution_)) {
        curtain->ShowRows(rows);
        // Blocks the thread: 17 steps at the default 10 ms take about 170 ms. Zero or a negative
        // speed shows the steps without a pause.
        if (rollDownSpeed_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(rollDownSpeed_));
    }
    // The form itself then shows without taking the activation from its
    // control, where the curtain was.
    ShowWithoutActivating();
}

// --- message handlers ------------------------------------------------------------------

void TfmDropDown::Dispatch(TMessage& m) {
    if (m.Msg == WM_NCLBUTTONUP)
        buttonHeldInside_ = false;
    TForm::Dispatch(m);
}

void TfmDropDown::WMLButtonDown(TMessage& m) {
    buttonHeldInside_ = true;
    TForm::WMLButtonDown(m);
}

void TfmDropDown::WMLButtonUp(TMessage& m) {
    buttonHeldInside_ = false;
    TForm::WMLButtonUp(m);
}

void TfmDropDown::WMMouseMove(TMessage& m) {
    // The button is up although no release reached the form, so the flag is corrected here.
    if (!(m.WParam & MK_LBUTTON))
        buttonHeldInside_ = false;
    TForm::WMMouseMove(m);
}

void TfmDropDown::WMCaptureChanged(TMessage& m) {
    // A zero LParam means no window took over the capture; if another one did, the press may still
    // be going on and the flag stays.
    if (m.LParam == 0)
        buttonHeldInside_ = false;
    TForm::WMCaptureChanged(m);
}

void TfmDropDown::WMNCHitTest(TMessage& m) {
    TForm::WMNCHitTest(m);
    if (sizable_) {
        // Screen coordinates, read as signed values because monitors left of or above the main one
        // have negative positions.
        const TPoint p{LoSmall(m.LParam), HiSmall(m.LParam)};
        const TRect r = BoundsRect();
        const bool inRight = p.X >= r.Right - 5 && p.X < r.Right;
        if (dropDownPosition_ == ddpBelow) {
            // The corner is tested before the edges it overlaps. With Right 300 and Bottom 200,
            // the point (292, 193) is the corner, while (100, 197) is the bottom edge. Only the
            // right side and the side away from the control can be dragged, so the form stays
            // attached to its control.
            if (p.X >= r.Right - 10 && p.X < r.Right && p.Y >= r.Bottom - 10 && p.Y < r.Bottom)
                m.Result = HTBOTTOMRIGHT;
            else if (p.Y >= r.Bottom - 5 && p.Y < r.Bottom && p.X >= r.Left && p.X < r.Right)
                m.Result = HTBOTTOM;
            else if (inRight && p.Y >= r.Top && p.Y < r.Bottom) {
                m.Result = HTRIGHT;
                buttonHeldInside_ = false;
            }
        } else {
            if (p.X >= r.Right - 5 && p.X < r.Right && p.Y >= r.Top && p.Y < r.Top + 5)
                m.Result = HTTOPRIGHT;
            else if (p.Y >= r.Top && p.Y < r.Top + 5 && p.X >= r.Left && p.X < r.Right)
                m.Result = HTTOP;
            else if (inRight && p.Y >= r.Top && p.Y < r.Bottom) {
                m.Result = HTRIGHT;
                buttonHeldInside_ = false;
            }
        }
    }
    lastHitTest_ = m.Result;
}
