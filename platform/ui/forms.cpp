/*
 * Implements top-level forms on Qt widgets: creating the window, showing and centring it, running
 * it modally, closing it and tracking its active control. Visibility changes arrive in
 * CMVisibleChanged, which places the form, creates its widget, shows and activates it, and then
 * fires the event. Closing passes through CloseQuery and DoClose, and a form that is to be freed
 * is deleted later, when Dispatch receives CM_RELEASE. ShowModal runs its own message loop until
 * modalResult_ holds an accepted value, so Close on a modal form only sets that field.
 */
#include "platform/ui/forms.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "platform/rtl/properties.h"
#include "platform/ui/bridge_p.h"
#include "platform/ui/qtshape_p.h"
#include "platform/ui/uistate_p.h"
#include "platform/ui/winapi.h"

namespace {
const TEnumInfo kBorderStyleInfo{
    "TFormBorderStyle",
    {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}};
const TEnumInfo kPositionInfo{
    "TPosition",
    {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
     "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"}};
}  // namespace

// Properties are published as getter and setter pairs, so a value written by name has the setter's
// effects too; a new BorderStyle, for instance, rebuilds the window.
VOD_IMPLEMENT_CLASS(TCustomForm,
                    Publish::Enum("BorderStyle", kBorderStyleInfo, &TCustomForm::BorderStyle,
                                  &TCustomForm::SetBorderStyle),
                    Publish::Boolean("KeyPreview", &TCustomForm::KeyPreview,
                                     &TCustomForm::SetKeyPreview),
                    Publish::Enum("Position", kPositionInfo, &TCustomForm::Position,
                                  &TCustomForm::SetPosition))
VOD_IMPLEMENT_CLASS(TForm)

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
    // A form starts hidden, so its first show goes through the whole path in CMVisibleChanged.
    SetVisible(false);
    SetColor(clBtnFace);
    SetBounds(0, 0, 320, 240);
    // Drawing on the canvas lands in the paint buffer, and the change hook reports drawing done
    // outside a paint.
    canvas_.BindImage(PaintBuffer());
    canvas_.OnChange = [this](TCanvas*) { BufferDrawnOutsidePaint(); };
    if (Screen)
        Screen->AddForm(this);
}

TCustomForm::~TCustomForm() {
    // The handler runs while the form is still registered with Screen. Its exceptions must be
    // caught here, because one that leaves a destructor ends the program.
    if (OnDestroy) {
        try {
            OnDestroy(this);
        } catch (...) {
            Application->HandleException(this);
        }
    }
    if (Screen)
        Screen->RemoveForm(this);
}

void TCustomForm::AfterConstruction() {
    if (OnCreate)
        OnCreate(this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
    if (value == borderStyle_)
        return;
    borderStyle_ = value;
    // CreateParams reads the border style only when the window is made, so a change needs a new
    // window. The test above avoids rebuilding for an equal value.
    RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle value) {
    if (value == formStyle_)
        return;
    formStyle_ = value;
    RecreateWnd();
}

// Turns the border and form styles into window style bits. A form has no parent window here, so
// the child and tab-stop bits from the base class are cleared. For example, bsSizeToolWin yields
// WS_CAPTION and WS_THICKFRAME plus WS_EX_TOOLWINDOW.
void TCustomForm::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    params.WndParent = nullptr;
    params.Style &= ~(WS_CHILD | WS_TABSTOP);
    switch (borderStyle_) {
        case bsNone:
            params.Style |= WS_POPUP;
            break;
        case bsSingle:
        case bsToolWindow:
            params.Style |= WS_CAPTION | WS_BORDER;
            break;
        case bsSizeable:
        case bsSizeToolWin:
            params.Style |= WS_CAPTION | WS_THICKFRAME;
            break;
        case bsDialog:
            params.Style |= WS_CAPTION | WS_DLGFRAME;
            break;
    }
    if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin)
        params.ExStyle |= WS_EX_TOOLWINDOW;
    if (formStyle_ == fsStayOnTop)
        params.ExStyle |= WS_EX_TOPMOST;
}

void TCustomForm::CreateWnd() {
    // A form built by the layer is a top-level window even when it sits on
    // no parent.
    TWinControl::CreateWnd();
    QWidget* w = Widget();
    if (!w->isWindow())
        w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    w->setWindowTitle(ToQString(Text()));
    SyncWidgetGeometry();
    // Shown last, because setWindowFlags hides a widget, and so that title and geometry are
    // already in place.
    if (Visible())
        w->show();
}

// A form placed on a parent follows the rules of an ordinary control; a top-level one must also
// have a widget that Qt reports as visible.
bool TCustomForm::Showing() const {
    if (Parent())
        return TWinControl::Showing();
    return Visible() && Widget() && Widget()->isVisible();
}

// Only the four centring positions move the form; for the others its bounds stay as they are.
void TCustomForm::PlaceOnShow() {
    if (position_ != poScreenCenter && position_ != poDesktopCenter &&
        position_ != poMainFormCenter && position_ != poOwnerFormCenter)
        return;
    TRect area = Screen->WorkAreaRect();
    TCustomForm* center = nullptr;
    if (position_ == poMainFormCenter)
        center = Application->MainForm();
    // The cast gives null when the owner is not a form, and the work area is then used.
    if (position_ == poOwnerFormCenter)
        center = dynamic_cast<TCustomForm*>(Owner());
    // A missing or hidden form, or the form itself, is no use as a centre, so the work area stands
    // in.
    if (center && center != this && center->Visible())
        area = center->BoundsRect();
    // In a work area of 1920 by 1040 at the origin, a 320 by 240 form lands at (1920 - 320) / 2 =
    // 800 and (1040 - 240) / 2 = 400.
    SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2,
              Width(), Height());
}

void TCustomForm::CMVisibleChanged(TMessage& m) {
    // A form embedded in a parent shows and hides like any other control, without placement,
    // activation or the show and hide events below.
    if (Parent()) {
        TWinControl::CMVisibleChanged(m);
        return;
    }
    if (Visible()) {
        // Placed before the widget is needed, so a new window does not first appear elsewhere.
        PlaceOnShow();
        HandleNeeded();
        Widget()->show();
        Widget()->raise();
        if (!Widget()->testAttribute(Qt::WA_ShowWithoutActivating)) {
            Widget()->activateWindow();
            Screen->SetActiveForm(this);
            // A form that shows active takes the keys in its active control.
            if (activeControl_ != nullptr && activeControl_->CanFocus())
                activeControl_->SetFocus();
        }
        DoShow();
    } else {
        // The form may be hidden before a widget was ever created.
        if (Widget())
            Widget()->hide();
        if (Screen->ActiveForm() == this)
            Screen->SetActiveForm(nullptr);
        DoHide();
    }
}

// The attribute must be set before SetVisible, because CMVisibleChanged tests it to decide on
// activation. It needs a widget, hence HandleNeeded, and is cleared afterwards so that the next
// ordinary show activates again.
void TCustomForm::ShowWithoutActivating() {
    HandleNeeded();
    Widget()->setAttribute(Qt::WA_ShowWithoutActivating, true);
    SetVisible(true);
    Widget()->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void TCustomForm::DoShow() {
    if (OnShow)
        OnShow(this);
}

void TCustomForm::DoHide() {
    if (OnHide)
        OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& action) {
    if (OnClose)
        OnClose(this, action);
}

bool TCustomForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::Close() {
    // The modal loop notices the result and calls CloseModal, which asks CloseQuery, so nothing is
    // asked here.
    if (modal_) {
        modalResult_ = mrCancel;
        return;
    }
    if (!CloseQuery())
        return;
    // The default action, which OnClose may change: the main form is freed, others are only
    // hidden.
    TCloseAction action = (Application && Application->MainForm() == this) ? caFree : caHide;
    DoClose(action);
    if (action == caNone)
        return;
    // For the main form, any action but caNone hides it and ends the application.
    if (Application && Application->MainForm() == this) {
        Hide();
        Application->Terminate();
        return;
    }
    if (action == caHide || action == caMinimize)
        Hide();
    else if (action == caFree)
        Release();
}

void TCustomForm::CloseModal() {
    try {
        // Starting from caNone means a refusal by CloseQuery and a caNone from OnClose end alike:
        // the result returns to mrNone and the modal loop goes on. An exception has the same
        // effect.
        TCloseAction action = caNone;
        if (CloseQuery()) {
            action = caHide;
            DoClose(action);
        }
        if (action == caNone)
            modalResult_ = mrNone;
        else if (action == caFree)
            Release();
    } catch (...) {
        modalResult_ = mrNone;
        Application->HandleException(this);
    }
}

// Deletion is posted, not done at once, so that the form's running methods can finish first. The
// flag lets only one message be posted; a second would reach a deleted form.
void TCustomForm::Release() {
    if (released_)
        return;
    released_ = true;
    PostMessage(this, CM_RELEASE, 0, 0);
}

TModalResult TCustomForm::ShowModal() {
    // The form must be hidden, enabled and not already modal.
    if (Visible() || !Enabled() || modal_)
        throw EInvalidOperation("Cannot make a visible window modal");
    if (uistate::CaptureControl())
        uistate::SetCaptureControl(nullptr);
    modal_ = true;
    modalResult_ = mrNone;
    HandleNeeded();
    // The other windows are disabled while the form is modal, as on the
    // platform; windows opened meanwhile (drop-downs) stay usable.
    std::vector<QPointer<QWidget>> disabled;
    for (int i = 0; i < Screen->FormCount(); ++i) {
        QWidget* w = Screen->Forms(i)->Widget();
        // Only windows that are visible and enabled are recorded, so one that was already disabled
        // stays so afterwards. QPointer turns null if a widget is destroyed during the loop, and
        // the re-enabling skips it.
        if (w && w != Widget() && w->isVisible() && w->isEnabled()) {
            w->setEnabled(false);
            disabled.push_back(w);
        }
    }
    auto enableOthers = [&disabled] {
        for (auto& w : disabled)
            if (w)
                w->setEnabled(true);
    };
    // The modal form stays above the form that was active when it opened,
    // as its owned window, under every window manager.
    QWidget* active = QApplication::activeWindow();
    if (active == nullptr && Screen->ActiveForm() != nullptr)
        active = Screen->ActiveForm()->Widget();
    QWindow* owner = nullptr;
    if (active != nullptr && active != Widget()) {
        // winId forces a native window to exist; without one, windowHandle could return null.
        active->winId();
        owner = active->windowHandle();
    }
    Widget()->winId();
    if (QWindow* window = Widget()->windowHandle())
        window->setTransientParent(owner);
    try {
        Show();
        // Each turn handles messages and then checks the result. If CloseModal refuses, it resets
        // the result to mrNone and the loop continues. Termination sets mrCancel without asking,
        // so a refusal cannot hold up the exit.
        do {
            Application->HandleMessage();
            if (Application->Terminated())
                modalResult_ = mrCancel;
            else if (modalResult_ != mrNone)
                CloseModal();
        } while (modalResult_ == mrNone);
    } catch (...) {
        modal_ = false;
        enableOthers();
        Hide();
        throw;
    }
    modal_ = false;
    // The others are enabled before this form hides, so that one of them can take the activation.
    enableOthers();
    Hide();
    return modalResult_;
}

void TCustomForm::SetActiveControl(TWinControl* control) {
    if (control == activeControl_)
        return;
    // Null is accepted and clears the active control; a control outside this form is rejected.
    if (control && !ContainsControl(control))
        throw EInvalidOperation("Invalid control for the active control of the form");
    TWinControl* old = activeControl_;
    // Stored before the messages go out, so an exit handler already sees the new control.
    activeControl_ = control;
    // Focus moving into a control's own child (a grid's in-place editor)
    // does not leave the control.
    if (old && !(control && old->ContainsControl(control)))
        old->Perform(CM_EXIT, 0, 0);
    // An exit handler may have moved the focus again; the enter message is then skipped for a
    // control that is no longer active.
    if (control && activeControl_ == control)
        control->Perform(CM_ENTER, 0, 0);
}

void TCustomForm::FocusMovedTo(TWinControl* control) {
    // Focus on the form itself does not change which control is active.
    if (control == this)
        return;
    SetActiveControl(control);
}

void TCustomForm::ControlRemoved(TWinControl* control) {
    // Also covers removing a container that holds the active control. The pointer is cleared
    // without CM_EXIT, so it cannot outlive the control.
    if (activeControl_ && control->ContainsControl(activeControl_))
        activeControl_ = nullptr;
}

void TCustomForm::SetActiveState(bool active) {
    // Repeated reports of the same state are dropped, so the events fire once per change.
    if (active == active_)
        return;
    active_ = active;
    if (active) {
        // Screen is updated first, so OnActivate handlers find this form as the active one.
        Screen->SetActiveForm(this);
        Perform(CM_ACTIVATE, 0, 0);
    } else {
        Perform(CM_DEACTIVATE, 0, 0);
    }
}

void TCustomForm::Activate() {
    if (OnActivate)
        OnActivate(this);
}

void TCustomForm::Deactivate() {
    if (OnDeactivate)
        OnDeactivate(this);
}

TCanvas* TCustomForm::Canvas() {
    ResizeBuffer();
    return &canvas_;
}

void TCustomForm::Paint() {
    if (OnPaint)
        OnPaint(this);
}

void TCustomForm::PaintWindow(TCanvas* canvas) {
    // The canvas lives on between paints, so clipping, origin, font and brush colour are reset
    // before OnPaint can draw.
    canvas_.SelectClipRgn(nullptr);
    canvas_.SetWindowOrg(0, 0);
    canvas_.Font()->Assign(*Font());
    canvas_.Brush()->SetColor(Color());
    Paint();
}

void TCustomForm::Dispatch(TMessage& m) {
    switch (m.Msg) {
        case CM_RELEASE:
            // No member may be touched after this, so the method returns at once.
            delete this;
            return;
        case WM_CLOSE:
            Close();
            return;
        case CM_ACTIVATE:
            Activate();
            return;
        case CM_DEACTIVATE:
            Deactivate();
            return;
        default:
            TWinControl::Dispatch(m);
    }
}
