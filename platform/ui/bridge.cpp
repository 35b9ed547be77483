// The message bridge: Qt events of a control's widget become messages for
// its WindowProc.

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/ui/bridge_p.h"
#include "platform/ui/forms.h"
#include "platform/ui/qtshape_p.h"
#include "platform/ui/uistate_p.h"
#include "platform/ui/winapi.h"

namespace {

struct KeyPair {
    int qt;
    uint16_t vk;
};
// Both directions search this table from the top and take the first match, so order matters where
// a virtual key occurs twice: VK_TAB leads back to Key_Tab and not Key_Backtab, VK_RETURN to
// Key_Return and not Key_Enter.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_multiply, VK_MULTIPLY},
    {Qt::Key_Asterisk, VK_MULTIPLY},
    {Qt::Key_Plus, VK_ADD},
    {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Slash, VK_DIVIDE},
};

// Where the client area starts in the control's window (inside its border).
QPoint ClientOffsetOf(const TWinControl* control) {
    const TPoint o = control->ClientOffsetInWindow();
    return {o.X, o.Y};
}

// Rounds down instead of towards zero: x = -0.5 becomes -1, so a point just left of the client
// area stays outside it and does not land on column 0.
intptr_t PointParam(const QPointF& p) {
    return MakeLParam(static_cast<int32_t>(std::floor(p.x())),
                      static_cast<int32_t>(std::floor(p.y())));
}

// Relies on the down, up and double-click messages of a button having consecutive numbers, so a
// release of the left button is WM_LBUTTONDOWN + 1, which is WM_LBUTTONUP. Returns 0 for other
// buttons, which the caller takes as a sign to leave the event to Qt.
uint32_t ButtonMessage(QEvent::Type type, Qt::MouseButton button) {
    const int kind = type == QEvent::MouseButtonPress     ? 0
                     : type == QEvent::MouseButtonRelease ? 1
                                                          : 2;
    switch (button) {
        case Qt::LeftButton:
            return WM_LBUTTONDOWN + kind;
        case Qt::RightButton:
            return WM_RBUTTONDOWN + kind;
        case Qt::MiddleButton:
            return WM_MBUTTONDOWN + kind;
        default:
            return 0;
    }
}

// Whether a control survives the handling of a message.
class TAliveCheck {
public:
    // Must be constructed before the message is sent, while the control surely exists. Alive hands
    // over the pointer together with the serial and does not dereference it here, so it can be
    // asked after the control is gone.
    explicit TAliveCheck(const TControl* c) : control_(c), serial_(uistate::SerialOf(c)) {}
    bool Alive() const { return uistate::IsAlive(control_, serial_); }

private:
    const TControl* control_;
    uint64_t serial_;
};

}  // namespace

// Tries the table first, then the ranges; 0 means the key has no virtual key.
uint16_t VirtualKeyOf(int qtKey) {
    for (const KeyPair& k : kKeys)
        if (k.qt == qtKey)
            return k.vk;
    // Both sets number their function keys in sequence: Key_F5 is 4 past Key_F1 and gives VK_F1 +
    // 4, which is VK_F5. Keys from F13 up end in 0.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VK_F1 + (qtKey - Qt::Key_F1);
    // Digits and capital letters have their ASCII code in both sets, so the value passes
    // unchanged.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return static_cast<uint16_t>(qtKey);
    if (qtKey == Qt::Key_Period || qtKey == Qt::Key_Comma)
        return VK_DECIMAL;
    return 0;
}

// Not an exact inverse of VirtualKeyOf: several Qt keys share one virtual key, and VK_DECIMAL,
// which that method makes from period and comma, gives 0 here.
int QtKeyOf(uint16_t vk) {
    for (const KeyPair& k : kKeys)
        if (k.vk == vk)
            return k.qt;
    if (vk >= VK_F1 && vk <= VK_F12)
        return Qt::Key_F1 + (vk - VK_F1);
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk;
    return 0;
}

// Combines the held buttons with Shift and Control into one set of flags; left button plus Control
// gives MK_LBUTTON | MK_CONTROL. Alt has no flag here and is ignored.
intptr_t MouseKeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    intptr_t k = 0;
    if (buttons & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        k |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// Climbs the parent chain from the object itself, so an inner widget without a bridge resolves to
// the control around it. A bridge that has no control is passed over and the climb goes on; null
// means that no ancestor has one.
TWinControl* TBridgeWidgetBase::ControlOf(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        if (auto b = dynamic_cast<const TBridgeWidgetBase*>(o)) {
            if (b->Control())
                return b->Control();
        }
    }
    return nullptr;
}

namespace {

// Delivers a message to the control, exceptions to the application.
void Deliver(TWinControl* control, TMessage& m) {
    // Exceptions are stopped here because they must not travel through Qt's event dispatch. The
    // message is passed by reference, so callers can read back what the handler left in WParam or
    // Result.
    try {
        control->WindowProc(m);
    } catch (...) {
        Application->HandleException(control);
    }
}

// A press becomes a key-down and, unless that is consumed, one WM_CHAR for each byte of its text.
// Pressing A without Alt sends WM_KEYDOWN with the code of 'A' and then WM_CHAR with the typed
// character; Left has no text, so it sends the key-down alone.
void DeliverKey(TWinControl* control, QKeyEvent* ke, QEvent::Type type) {
    const uint16_t vk = VirtualKeyOf(ke->key());
    const bool alt = ke->modifiers() & Qt::AltModifier;
    TShiftState state;
    if (ke->modifiers() & Qt::ShiftModifier)
        state.Include(ssShift);
    if (ke->modifiers() & Qt::ControlModifier)
        state.Include(ssCtrl);
    if (alt)
        state.Include(ssAlt);
    // Makes the event's modifiers the current key state for as long as the handlers run.
    const TKeyStateScope keyState(state);
    TAliveCheck alive(control);
    if (type == QEvent::KeyPress) {
        bool consumed = false;
        if (vk != 0) {
            // Bit 30 marks a repeat, as the window system does for a key that was already down.
            TMessage m{alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, ke->isAutoRepeat() ? (1 << 30) : 0, 0,
                       nullptr};
            // Keys without text are the widget's own keys (arrows, Delete):
            // its default handling gets them with the key-down.
            if (ke->text().isEmpty())
                m.Native = ke;
            Deliver(control, m);
            // A handler consumes the key by setting WParam to 0, which also suppresses the
            // characters that would follow.
            consumed = m.WParam == 0;
            // The handler may have destroyed the control, for example by closing its form, so
            // nothing may touch it after a failed check. The same holds after each character.
            if (!alive.Alive())
                return;
        }
        const QString text = ke->text();
        if (!consumed && !text.isEmpty() && !alt) {
            const std::string bytes = FromQString(text);
            for (char ch : bytes) {
                TMessage c{WM_CHAR, static_cast<unsigned char>(ch), 0, 0, nullptr};
                // The Qt event goes along only when the text is a single byte. With several bytes
                // it would otherwise be attached to each of their messages.
                if (bytes.size() == 1)
                    c.Native = ke;
                Deliver(control, c);
                if (!alive.Alive())
                    return;
                if (c.WParam != 0 && c.Native == nullptr && control->Widget()) {
                    // A changed character reaches the widget as its own key.
                }
            }
        } else if (vk == 0 && !consumed && !text.isEmpty()) {
            // nothing: an Alt character
        }
    } else {
        // Qt sends a release before each repeated press; dropping those leaves one key-up for a
        // held key, when it is really let go.
        if (ke->isAutoRepeat() || vk == 0)
            return;
        TMessage m{alt ? WM_SYSKEYUP : WM_KEYUP, vk, 0, 0, ke};
        Deliver(control, m);
    }
}

}  // namespace

namespace {
// Depends on the eight border codes being consecutive, from HTLEFT (10) to HTBOTTOMRIGHT (17).
bool IsSizingHit(intptr_t hit) {
    return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}
}  // namespace

// Top-level windows get the non-client hit test for every mouse message; a
// sizing grip turns a left press into a non-client press that sizes the
// window until the release, as the window system does for its frame.
bool TBridgeWidgetBase::NonClientMouse(QEvent* e) {
    // Returns true when the event has been used up here, false when it should go on as a client
    // mouse message.
    TWinControl* control = control_;
    auto me = static_cast<QMouseEvent*>(e);
    const QPoint global = me->globalPosition().toPoint();
    const intptr_t screen = MakeLParam(global.x(), global.y());
    // A nonzero sizingHit_ means that a sizing drag is running and names the edge or corner being
    // pulled.
    if (sizingHit_ != 0) {
        if (e->type() == QEvent::MouseMove) {
            // Measured from the point of the press and applied to the bounds of that moment, so
            // rounding and refused sizes do not add up from move to move. With the right edge
            // pressed at x = 500 and the mouse at 530, a width of 200 becomes 230; on the left
            // edge the same move gives 170.
            const QPoint d = global - sizingStart_;
            QRect r = sizingBounds_;
            const intptr_t h = sizingHit_;
            if (h == HTLEFT || h == HTTOPLEFT || h == HTBOTTOMLEFT)
                r.setLeft(r.left() + d.x());
            if (h == HTRIGHT || h == HTTOPRIGHT || h == HTBOTTOMRIGHT)
                r.setRight(r.right() + d.x());
            if (h == HTTOP || h == HTTOPLEFT || h == HTTOPRIGHT)
                r.setTop(r.top() + d.y());
            if (h == HTBOTTOM || h == HTBOTTOMLEFT || h == HTBOTTOMRIGHT)
                r.setBottom(r.bottom() + d.y());
            try {
                // Pulling an edge past the opposite one makes the rectangle's size zero or
                // negative, so each side is held at 1 or more.
                control->SetBounds(r.x(), r.y(), std::max(1, r.width()), std::max(1, r.height()));
            } catch (...) {
                Application->HandleException(control);
            }
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
            TMessage up{WM_NCLBUTTONUP, sizingHit_, screen, 0, nullptr};
            // Cleared before the message goes out, so mouse events that arrive while the handler
            // runs are no longer taken for sizing. The message already holds its own copy of the
            // hit code.
            sizingHit_ = 0;
            Deliver(control, up);
            return true;
        }
        // Other presses and releases during the drag are swallowed, so the client area does not
        // see them.
        return true;
    }
    TMessage hit{WM_NCHITTEST, 0, screen, 0, nullptr};
    Deliver(control, hit);
    // The hit-test handler may have detached the control, so the member is read again here instead
    // of relying on the local copy.
    if (!control_ || !IsSizingHit(hit.Result)) {
        // The property records that the sizing cursor was set here; without it, leaving the grip
        // could remove a cursor that other code had chosen.
        if (e->type() == QEvent::MouseMove && AsWidget()->testAttribute(Qt::WA_SetCursor) &&
            AsWidget()->property("vodSizingCursor").toBool()) {
            AsWidget()->unsetCursor();
            AsWidget()->setProperty("vodSizingCursor", false);
        }
        return false;
    }
    if (e->type() == QEvent::MouseMove) {
        static const Qt::CursorShape shapes[] = {
            Qt::SizeHorCursor,   Qt::SizeHorCursor, Qt::SizeVerCursor,   Qt::SizeFDiagCursor,
            Qt::SizeBDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
        // The table follows the order of the hit codes: HTTOPRIGHT is 14, so 14 - 10 picks entry
        // 4, the diagonal that rises to the right.
        AsWidget()->setCursor(shapes[hit.Result - HTLEFT]);
        AsWidget()->setProperty("vodSizingCursor", true);
        return true;
    }
    if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
        // The drag's start state is stored before the message is delivered, so events that arrive
        // during the handler already find the drag running.
        sizingHit_ = hit.Result;
        sizingStart_ = global;
        sizingBounds_ = QRect(control->Left(), control->Top(), control->Width(), control->Height());
        TMessage down{WM_NCLBUTTONDOWN, hit.Result, screen, 0, nullptr};
        Deliver(control, down);
        return true;
    }
    return false;
}

// Translates one Qt event for the control. True means that it was dealt with here; BaseEvent
// leaves it to the widget's own Qt handling. Without a control, everything goes to Qt.
bool TBridgeWidgetBase::HandleEvent(QEvent* e) {
    TWinControl* control = control_;
    if (!control)
        return BaseEvent(e);
    QWidget* self = AsWidget();
    const QEvent::Type type = e->type();
    // A disabled window (or one inside a disabled window) takes no input.
    if (!self->isEnabled() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove ||
         type == QEvent::Wheel || type == QEvent::KeyPress || type == QEvent::KeyRelease))
        return BaseEvent(e);
    if (self->isWindow() && (type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                             type == QEvent::MouseButtonRelease)) {
        if (NonClientMouse(e)) {
            e->accept();
            return true;
        }
        // The hit test may have detached the control even though it did not claim the event, and
        // then there is nobody left to deliver to.
        if (!control_)
            return true;
    }
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto me = static_cast<QMouseEvent*>(e);
            const uint32_t msg = ButtonMessage(e->type(), me->button());
            if (!msg)
                return BaseEvent(e);
            Qt::MouseButtons buttons = me->buttons();
            // Qt's position counts from the widget's corner, the message's from the client area:
            // with a border of 2, widget point (10, 10) is sent as (8, 8). On a release, buttons()
            // no longer includes the released button.
            TMessage m{msg, MouseKeysOf(buttons, me->modifiers()),
                       PointParam(me->position() - ClientOffsetOf(control)), 0, e};
            Deliver(control, m);
            // An ignored mouse event would be offered to the parent widget and could be delivered
            // a second time there.
            e->accept();
            return true;
        }
        case QEvent::MouseMove: {
            auto me = static_cast<QMouseEvent*>(e);
            TMessage m{WM_MOUSEMOVE, MouseKeysOf(me->buttons(), me->modifiers()),
                       PointParam(me->position() - ClientOffsetOf(control)), 0, e};
            Deliver(control, m);
            e->accept();
            return true;
        }
        case QEvent::Wheel: {
            auto we = static_cast<QWheelEvent*>(e);
            // Horizontal movement is used only when there is no vertical movement.
            const int delta =
                we->angleDelta().y() != 0 ? we->angleDelta().y() : we->angleDelta().x();
            // The low half of WParam carries the key flags and the high half the rotation, usually
            // 120 for one notch. Unlike the other mouse messages, the point is in screen
            // coordinates.
            TMessage m{WM_MOUSEWHEEL,
                       MakeLParam(static_cast<int32_t>(MouseKeysOf(we->buttons(), we->modifiers())),
                                  delta),
                       PointParam(we->globalPosition()), 0, e};
            Deliver(control, m);
            e->accept();
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Keys stay with the window they are for: Qt must not pass them on
            // to the parent widgets.
            DeliverKey(control, static_cast<QKeyEvent*>(e), e->type());
            e->accept();
            return true;
        case QEvent::ShortcutOverride:
            return BaseEvent(e);
        case QEvent::FocusIn: {
            // WM_SETFOCUS goes first and may destroy the control, so the form is told of the new
            // focus only if the control is still there.
            TAliveCheck alive(control);
            TMessage m{WM_SETFOCUS, 0, 0, 0, e};
            Deliver(control, m);
            if (alive.Alive())
                if (TCustomForm* form = GetParentForm(control)) {
                    try {
                        form->FocusMovedTo(control);
                    } catch (...) {
                        Application->HandleException(control);
                    }
                }
            return true;
        }
        case QEvent::FocusOut: {
            TMessage m{WM_KILLFOCUS, 0, 0, 0, e};
            Deliver(control, m);
            return true;
        }
        case QEvent::Enter: {
            // The cursor position is a fallback for an event that is not a QEnterEvent and so
            // carries no position of its own.
            QPoint local = self->mapFromGlobal(QCursor::pos());
            if (auto ee = dynamic_cast<QEnterEvent*>(e))
                local = ee->position().toPoint();
            local -= ClientOffsetOf(control);
            TControl* target = control->ControlAtPos({local.x(), local.y()}, false);
            try {
                // Children without a widget get no Enter event of their own, so the one under the
                // mouse is looked up here; the control itself stands in when there is none.
                uistate::SetMouseControl(target ? target : control);
            } catch (...) {
                Application->HandleException(control);
            }
            return true;
        }
        case QEvent::Leave: {
            TControl* now = uistate::MouseControl();
            // Clears the mouse control only if it is this control or one of its children without a
            // widget. If another control has already taken over, this late Leave must not undo
            // that.
            if (now == control || (now && now->Parent() == control && !now->IsWindowed())) {
                try {
                    uistate::SetMouseControl(nullptr);
                } catch (...) {
                    Application->HandleException(control);
                }
            }
            return true;
        }
        case QEvent::Paint: {
            // Two ways to paint: a control that does not paint itself gets WM_PAINT with the Qt
            // event attached; any other fills its buffer, which is then copied to the widget.
            if (!control->PaintsItself()) {
                TMessage m{WM_PAINT, 0, 0, 0, e};
                Deliver(control, m);
                return true;
            }
            try {
                control->PaintBufferNow();
            } catch (...) {
                Application->HandleException(control);
            }
            // Painting runs the control's code, which may detach it, so the control and its buffer
            // are checked again before the copy.
            if (control_ && control->PaintBuffer() && !control->PaintBuffer()->isNull()) {
                QPainter p(self);
                // The border around the client area takes the window's colour.
                const QPoint offset = ClientOffsetOf(control);
                if (offset.x() > 0)
                    p.fillRect(self->rect(), ToQColor(control->Color()));
                p.drawImage(offset, *control->PaintBuffer());
            }
            return true;
        }
        case QEvent::Resize:
        case QEvent::Move: {
            // A window moved or sized from outside (the window manager).
            if (!control->settingBounds_ && self->isWindow()) {
                const QRect g = self->geometry();
                try {
                    // The flag marks the bounds change as already under way, so the move or resize
                    // events it sets off are not fed back into SetBounds. It has to be reset on
                    // the exception path too, or later moves by the window manager would be
                    // ignored.
                    control->settingBounds_ = true;
                    control->SetBounds(g.x(), g.y(), g.width(), g.height());
                    control->settingBounds_ = false;
                } catch (...) {
                    control->settingBounds_ = false;
                    Application->HandleException(control);
                }
            }
            return BaseEvent(e);
        }
        case QEvent::Close: {
            if (auto form = dynamic_cast<TCustomForm*>(control)) {
                // Ignoring the event keeps Qt from closing the widget by itself; what happens to
                // the window is left to the form's Close.
                e->ignore();
                try {
                    form->Close();
                } catch (...) {
                    Application->HandleException(control);
                }
                return true;
            }
            return BaseEvent(e);
        }
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate: {
            if (auto form = dynamic_cast<TCustomForm*>(control)) {
                try {
                    // The form learns of the change first, then Qt handles the event as usual,
                    // even if the form's handler threw.
                    form->SetActiveState(e->type() == QEvent::WindowActivate);
                } catch (...) {
                    Application->HandleException(control);
                }
            }
            return BaseEvent(e);
        }
        default:
            return BaseEvent(e);
    }
}
