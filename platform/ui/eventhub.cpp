// The application-wide side of the message bridge: one event filter on the
// Qt application that keeps the mouse position, reports the application's
// deactivation, hands input to the innermost nested loop, and delivers
// posted messages and synthesized input; and the window services built on
// it.

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/bridge_p.h"
#include "platform/ui/forms.h"
#include "platform/ui/msgloop.h"
#include "platform/ui/qtshape_p.h"
#include "platform/ui/uistate_p.h"
#include "platform/ui/winapi.h"

namespace {

// Synthesized mouse input and synthesized keys are events of their own
// types, so that queued mouse input can be dropped while keys stay queued.
constexpr QEvent::Type kSynthMouseEvent = static_cast<QEvent::Type>(QEvent::User + 102);
constexpr QEvent::Type kSynthKeyEvent = static_cast<QEvent::Type>(QEvent::User + 103);

// A message posted to a control.
class TPostedMessage : public QEvent {
public:
    // The serial is taken when the message is posted. With it, a control that was freed can be
    // told from a new one that got the same address.
    TPostedMessage(TControl* c, uint32_t msg, intptr_t w, intptr_t l)
        : QEvent(kPostedMessageEvent),
          control(c),
          serial(uistate::SerialOf(c)),
          message{msg, w, l, 0, nullptr} {}
    TControl* control;
    uint64_t serial;
    TMessage message;
};

// Input synthesized in the process, resolved to a window when handled.
class TSynthInput : public QEvent {
public:
    enum Kind { Press, Release, Move, Key };
    // The kind picks the event type, which FlushMouseInput relies on to remove mouse input and
    // leave keys. Keys carry no position of interest; pos and button are read for mouse input.
    TSynthInput(Kind k, TPoint p, TMouseButton b, uint16_t vk = 0, TShiftState s = {})
        : QEvent(k == Key ? kSynthKeyEvent : kSynthMouseEvent),
          kind(k),
          pos(p),
          button(b),
          key(vk),
          shift(s) {}
    Kind kind;
    TPoint pos;
    TMouseButton button;
    uint16_t key;
    TShiftState shift;
};

Qt::MouseButton QtButton(TMouseButton b) {
    switch (b) {
        case mbRight:
            return Qt::RightButton;
        case mbMiddle:
            return Qt::MiddleButton;
        default:
            return Qt::LeftButton;
    }
}

// Buttons held by synthesized presses. A press, a move and a release of the left button report
// left, left and none, so the move looks like a drag.
Qt::MouseButtons gSynthButtons = Qt::NoButton;

// The top-level widget of ours that shows at a screen point, topmost first.
QWidget* TopLevelAt(TPoint p) {
    // The forms of Screen come first in their own order, then top-level widgets not yet listed.
    std::vector<QWidget*> candidates;
    if (Screen)
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (QWidget* w = Screen->Forms(i)->Widget())
                candidates.push_back(w);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (std::find(candidates.begin(), candidates.end(), w) == candidates.end())
            candidates.push_back(w);
    // Modal and popup windows lie above the others.
    std::stable_partition(candidates.begin(), candidates.end(), [](QWidget* w) {
        // Qt::Tool consists of several bits, one of which ordinary windows have too, so the whole
        // mask is compared. stable_partition keeps the order inside both groups.
        return w->isModal() || (w->windowFlags() & Qt::Tool) == Qt::Tool;
    });
    for (QWidget* w : candidates)
        if (w->isVisible() && w->frameGeometry().contains(QPoint(p.X, p.Y)))
            return w;
    return nullptr;
}

// Serves both as the filter of the whole application and as the receiver of the events posted in
// this file. A posted message therefore passes twice: eventFilter offers it to the innermost
// running loop through Posted, and if it is not eaten, event hands it to the control.
class TEventHub : public QObject {
public:
    // Outermost loop first, innermost last. The loops are not owned: Run adds and removes them,
    // and the destructor of a loop removes it as well.
    std::vector<TMessageLoop*> loops;

    bool event(QEvent* e) override {
        if (e->type() == kPostedMessageEvent) {
            auto pm = static_cast<TPostedMessage*>(e);
            // Checked again although Posted has just done so, because the loop's filter ran in
            // between and may have freed the control.
            if (!uistate::IsAlive(pm->control, pm->serial))
                return true;
            try {
                // The poster has long gone on, so a result left in the message is dropped with the
                // event.
                pm->control->WindowProc(pm->message);
            } catch (...) {
                Application->HandleException(pm->control);
            }
            return true;
        }
        if (e->type() == kSynthMouseEvent || e->type() == kSynthKeyEvent) {
            Deliver(*static_cast<TSynthInput*>(e));
            return true;
        }
        return QObject::event(e);
    }

    // Sends the input to the QWindow and not to a widget. That way it passes eventFilter like real
    // input, is offered to the running loop, and Qt finds the receiving widget itself. Input that
    // finds no window is dropped.
    void Deliver(const TSynthInput& in) {
        if (in.kind == TSynthInput::Key) {
            // The key goes to the window with the focus, else to the active
            // form (whose own focus widget takes it).
            QWidget* focus = QApplication::focusWidget();
            if (!focus && Screen && Screen->ActiveForm())
                focus = Screen->ActiveForm()->Widget();
            QWindow* window = focus ? focus->window()->windowHandle() : nullptr;
            if (!window)
                return;
            Qt::KeyboardModifiers mods;
            if (in.shift.Contains(ssShift))
                mods |= Qt::ShiftModifier;
            if (in.shift.Contains(ssCtrl))
                mods |= Qt::ControlModifier;
            if (in.shift.Contains(ssAlt))
                mods |= Qt::AltModifier;
            const int key = QtKeyOf(in.key);
            // Text widgets insert the event's text and do not go by the key code, so it has to be
            // supplied. The A key gives "a", or "A" with Shift.
            QString text;
            if (in.key == VK_RETURN)
                text = "\r";
            else if (in.key == VK_ESCAPE)
                text = QString(QChar(27));
            else if (in.key == VK_SPACE)
                text = " ";
            else if (in.key == VK_BACK)
                text = "\b";
            else if (in.key == VK_TAB)
                text = "\t";
            else if ((in.key >= '0' && in.key <= '9') || (in.key >= 'A' && in.key <= 'Z'))
                text = in.shift.Contains(ssShift) ? QString(QChar(in.key))
                                                  : QString(QChar(in.key)).toLower();
            // With Ctrl or Alt the key is a shortcut; text left in place could be typed, such as
            // an "a" for Ctrl+A.
            if (mods & (Qt::ControlModifier | Qt::AltModifier))
                text.clear();
            QKeyEvent press(QEvent::KeyPress, key, mods, text);
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, key, mods, text);
            if (window)
                QCoreApplication::sendEvent(window, &release);
            return;
        }
        // Done before the lookup and the event, so that handlers asking GetCursorPos find the new
        // position.
        SetCursorPos(in.pos.X, in.pos.Y);
        QWidget* top = TopLevelAt(in.pos);
        QWindow* window = top ? top->windowHandle() : nullptr;
        if (!window)
            return;
        const QPointF global(in.pos.X, in.pos.Y);
        const QPointF local = window->mapFromGlobal(QPoint(in.pos.X, in.pos.Y));
        const Qt::MouseButton b = QtButton(in.button);
        QEvent::Type type = QEvent::MouseMove;
        Qt::MouseButton which = Qt::NoButton;
        // The held buttons are updated before the event is built, as Qt expects: a press lists its
        // own button among them, a release no longer does. A move keeps NoButton as its cause.
        if (in.kind == TSynthInput::Press) {
            type = QEvent::MouseButtonPress;
            which = b;
            gSynthButtons |= b;
        } else if (in.kind == TSynthInput::Release) {
            type = QEvent::MouseButtonRelease;
            which = b;
            gSynthButtons &= ~b;
        }
        QMouseEvent me(type, local, local, global, which, gSynthButtons,
                       QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(window, &me);
    }

    // Every event of the application passes here first.
    bool eventFilter(QObject* receiver, QEvent* e) override {
        // Returning true eats the event. Input is looked at only on its way to a QWindow: Qt
        // passes the same press on to widgets and perhaps to their parents, and the loop would be
        // offered it repeatedly.
        switch (static_cast<int>(e->type())) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
                if (receiver->isWindowType())
                    return MouseInput(e);
                break;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                if (receiver->isWindowType())
                    return KeyInput(static_cast<QKeyEvent*>(e));
                break;
            case QEvent::ApplicationDeactivate:
                if (receiver == qApp)
                    return Deactivated();
                break;
            case QEvent::ApplicationActivate:
                if (receiver == qApp)
                    Application->SetActive(true);
                break;
            case kPostedMessageEvent:
                if (receiver == this)
                    return Posted(static_cast<TPostedMessage*>(e));
                break;
            default:
                break;
        }
        return false;
    }

private:
    // Turns a mouse event into a loop message; true means that the loop ate it.
    bool MouseInput(QEvent* e) {
        QPointF global;
        uint32_t msg = 0;
        if (e->type() == QEvent::Wheel) {
            global = static_cast<QWheelEvent*>(e)->globalPosition();
            msg = WM_MOUSEWHEEL;
        } else {
            auto me = static_cast<QMouseEvent*>(e);
            global = me->globalPosition();
            // The down, up and double-click messages of a button have consecutive numbers, so kind
            // is added to the first: a right release is WM_RBUTTONDOWN + 1, which is WM_RBUTTONUP.
            const int kind = e->type() == QEvent::MouseButtonPress     ? 0
                             : e->type() == QEvent::MouseButtonRelease ? 1
                                                                       : 2;
            switch (me->button()) {
                case Qt::LeftButton:
                    msg = WM_LBUTTONDOWN + kind;
                    break;
                case Qt::RightButton:
                    msg = WM_RBUTTONDOWN + kind;
                    break;
                case Qt::MiddleButton:
                    msg = WM_MBUTTONDOWN + kind;
                    break;
                default:
                    // A plain move has no causing button and ends up here. Presses of further
                    // buttons give 0 and are not offered.
                    msg = e->type() == QEvent::MouseMove ? WM_MOUSEMOVE : 0;
            }
        }
        const TPoint p{static_cast<int32_t>(global.x()), static_cast<int32_t>(global.y())};
        // Stored before the loop is asked, and for moves too, since GetCursorPos reads this value.
        uistate::SetMousePos(p);
        if (msg == 0 || msg == WM_MOUSEMOVE)
            return false;
        TLoopMessage lm;
        lm.Msg = msg;
        lm.ScreenPos = p;
        lm.Window = WindowFromPoint(p);
        return TMessageLoop::Offer(lm);
    }

    bool KeyInput(QKeyEvent* ke) {
        // A held key repeats its press, but Qt also reports a release for each repeat. These are
        // not offered, so a loop sees one key-up at the real end.
        if (ke->type() == QEvent::KeyRelease && ke->isAutoRepeat())
            return false;
        TLoopMessage lm;
        // With Alt held the message takes its SYS form, as on Windows.
        const bool alt = ke->modifiers() & Qt::AltModifier;
        lm.Msg = ke->type() == QEvent::KeyPress ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                                : (alt ? WM_SYSKEYUP : WM_KEYUP);
        lm.WParam = VirtualKeyOf(ke->key());
        // Keys belong to the control with the focus, whereas MouseInput names the one under the
        // pointer.
        lm.Window = TBridgeWidgetBase::ControlOf(QApplication::focusWidget());
        return TMessageLoop::Offer(lm);
    }

    // Marks the application inactive before the loop hears of it. The loop's answer is ignored,
    // because Qt has to see the deactivation in any case.
    bool Deactivated() {
        Application->SetActive(false);
        TLoopMessage lm;
        lm.Msg = CM_DEACTIVATE;
        TMessageLoop::Offer(lm);
        return false;
    }

    bool Posted(TPostedMessage* pm) {
        // True drops the event before it gets to event(), so no loop sees a message for a freed
        // control.
        if (!uistate::IsAlive(pm->control, pm->serial))
            return true;
        TLoopMessage lm;
        lm.Msg = pm->message.Msg;
        lm.Target = pm->control;
        // Null for a control without a window of its own; Target names the control either way.
        lm.Window = dynamic_cast<TWinControl*>(pm->control);
        lm.WParam = pm->message.WParam;
        lm.LParam = pm->message.LParam;
        return TMessageLoop::Offer(lm);
    }
};

TEventHub* gHub = nullptr;

// Creates and installs the hub at the first call after the Qt application exists. Earlier calls
// get null, which callers have to test.
TEventHub* Hub() {
    if (!gHub && QCoreApplication::instance()) {
        gHub = new TEventHub;
        qApp->installEventFilter(gHub);
    }
    return gHub;
}

}  // namespace

// Lets the start of the program install the filter, so that mouse position and activation are
// followed before the first message is posted or loop is run.
void InstallEventHub() {
    Hub();
}

// --- nested loops -------------------------------------------------------------------

TMessageLoop::TMessageLoop() = default;

// Takes a loop that is destroyed while still listed out of the list, so Offer does not reach it.
// After a finished Run there is nothing left to remove.
TMessageLoop::~TMessageLoop() {
    if (gHub)
        gHub->loops.erase(std::remove(gHub->loops.begin(), gHub->loops.end(), this),
                          gHub->loops.end());
}

// Asks one loop at most: if the innermost running loop has no Filter, outer loops are not asked
// and the message goes its normal way. True tells the caller to eat the message.
bool TMessageLoop::Offer(TLoopMessage& message) {
    if (!gHub)
        return false;
    // The innermost loop that still runs: a loop that has ended leaves the
    // rest of the queue to the loop outside it, even while its last batch of
    // events is being handled.
    TMessageLoop* loop = nullptr;
    for (auto it = gHub->loops.rbegin(); it != gHub->loops.rend(); ++it) {
        if (!(*it)->quit_) {
            loop = *it;
            break;
        }
    }
    if (!loop || !loop->Filter)
        return false;
    TLoopAction action = laDispatch;
    try {
        action = loop->Filter(message);
    } catch (...) {
        // A filter that throws ends its loop and the message counts as eaten. filterEnded_ stays
        // false, so Run reports leQuit and not leFilter.
        Application->HandleException(nullptr);
        loop->quit_ = true;
        return true;
    }
    // Ending and eating are separate: laEnd ends the loop but still lets the message reach its
    // target, laEatAndEnd does both.
    if (action == laEnd || action == laEatAndEnd) {
        loop->filterEnded_ = true;
        loop->quit_ = true;
    }
    return action == laEat || action == laEatAndEnd;
}

// Handles events until the loop is told to stop, and returns why. It blocks its caller while the
// rest of the application goes on working, and a handler may run a further loop inside it.
TLoopEnd TMessageLoop::Run() {
    TEventHub* hub = Hub();
    if (!hub)
        return leQuit;
    running_ = true;
    // Cleared at each start, so a loop object can be run again; a Quit made before Run has no
    // effect.
    quit_ = false;
    filterEnded_ = false;
    hub->loops.push_back(this);
    // Only a count that changes from here on ends this loop; exceptions from before do not matter.
    const uint64_t exceptions = Application->ExceptionCount();
    TLoopEnd end = leQuit;
    for (;;) {
        // Tested first, so a loop that was told to quit reports that even if the application is
        // terminating too.
        if (quit_) {
            end = filterEnded_ ? leFilter : leQuit;
            break;
        }
        if (Application->Terminated()) {
            end = leTerminated;
            break;
        }
        if (Application->ExceptionCount() != exceptions) {
            end = leException;
            break;
        }
        // Sleeps until something arrives and then handles all that is waiting. The tests above run
        // only between such batches, which is why Quit has to post an event.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // Removed by value and not as the last entry, so it holds whatever the order in which loops
    // end.
    hub->loops.erase(std::remove(hub->loops.begin(), hub->loops.end(), this), hub->loops.end());
    running_ = false;
    return end;
}

void TMessageLoop::Quit() {
    quit_ = true;
    // Wake the loop if it waits for events.
    if (QCoreApplication::instance())
        QCoreApplication::postEvent(Hub(), new QEvent(QEvent::User));
}

// --- window services ------------------------------------------------------------------

TMouse* Mouse = new TMouse;

TControl* TMouse::Capture() const {
    return uistate::CaptureControl();
}

TPoint GetCursorPos() {
    // The position last seen by the event filter or set by SetCursorPos, not a question to the
    // window system; synthesized input moves it as well.
    return uistate::MousePos();
}

void SetCursorPos(int32_t x, int32_t y) {
    // Recorded first, so GetCursorPos agrees even where the pointer itself cannot be moved.
    uistate::SetMousePos({x, y});
    if (QGuiApplication::instance())
        QCursor::setPos(x, y);
}

HWND WindowFromPoint(TPoint screen) {
    QWidget* top = TopLevelAt(screen);
    if (!top)
        return nullptr;
    // childAt finds the innermost visible child, or null where the window shows only itself; then
    // the top-level widget is used.
    QWidget* w = top->childAt(top->mapFromGlobal(QPoint(screen.X, screen.Y)));
    return TBridgeWidgetBase::ControlOf(w ? w : top);
}

// Looks among the direct children, with client in the parent's client coordinates. A point outside
// the client area gives null, a point on no child gives the parent.
HWND ChildWindowFromPoint(HWND parent, TPoint client) {
    if (!parent || !parent->ClientRect().Contains(client))
        return nullptr;
    // From last to first, because later controls lie above earlier ones. Controls without a window
    // are passed over by the cast.
    for (int i = parent->ControlCount() - 1; i >= 0; --i) {
        auto w = dynamic_cast<TWinControl*>(parent->Controls(i));
        if (w && w->Visible() && w->BoundsRect().Contains(client))
            return w;
    }
    return parent;
}

// True means that the message was queued, not that it was handled: it is dropped if the control is
// gone by then or a loop eats it.
bool PostMessage(TControl* control, uint32_t msg, intptr_t wParam, intptr_t lParam) {
    if (!control || !Hub())
        return false;
    QCoreApplication::postEvent(Hub(), new TPostedMessage(control, msg, wParam, lParam));
    return true;
}

// Runs the handler before it returns and gives back its result. It does not pass the hub, so no
// loop's Filter sees the message.
intptr_t SendMessage(TControl* control, uint32_t msg, intptr_t wParam, intptr_t lParam) {
    return control ? control->Perform(msg, wParam, lParam) : 0;
}

// The exit code is not used. Running nested loops learn of the end from Application->Terminated()
// on their next round.
void PostQuitMessage(int32_t) {
    Application->Terminate();
}

// Queues the press and returns at once; it is delivered when events are next handled, in the order
// posted.
void SynthesizeMouseDown(TPoint screen, TMouseButton button) {
    if (Hub())
        QCoreApplication::postEvent(Hub(), new TSynthInput(TSynthInput::Press, screen, button));
}

void SynthesizeMouseUp(TPoint screen, TMouseButton button) {
    if (Hub())
        QCoreApplication::postEvent(Hub(), new TSynthInput(TSynthInput::Release, screen, button));
}

// The button is only a filler here, since Deliver reads it for presses and releases.
void SynthesizeMouseMove(TPoint screen) {
    if (Hub())
        QCoreApplication::postEvent(Hub(), new TSynthInput(TSynthInput::Move, screen, mbLeft));
}

void SynthesizeClick(TPoint screen, TMouseButton button) {
    SynthesizeMouseDown(screen, button);
    SynthesizeMouseUp(screen, button);
}

void SynthesizeKey(uint16_t vk, TShiftState shift) {
    if (Hub())
        QCoreApplication::postEvent(Hub(),
                                    new TSynthInput(TSynthInput::Key, {}, mbLeft, vk, shift));
}

// Without a hub nothing can have been queued, so none is created for this.
void FlushMouseInput() {
    if (!gHub)
        return;
    // Synthesized mouse input still queued is dropped; keys stay.
    QCoreApplication::removePostedEvents(gHub, kSynthMouseEvent);
    // A dropped release would otherwise leave its button held in every later synthesized event.
    gSynthButtons = Qt::NoButton;
}

// Sizes of bars, borders and check marks are fixed numbers that do not follow the desktop's style;
// an index not listed gives 0. The first two need Screen to exist.
int32_t GetSystemMetrics(int32_t index) {
    switch (index) {
        case SM_CXSCREEN:
            return Screen->Width();
        case SM_CYSCREEN:
            return Screen->Height();
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXMENUCHECK:
        case SM_CYMENUCHECK:
            return 13;
        default:
            return 0;
    }
}

// --- clipboard ----------------------------------------------------------------------------

std::string TClipboard::AsText() const {
    // Qt's clipboard needs a running GUI application; without one the text reads as empty and
    // setting it does nothing.
    if (!QGuiApplication::instance())
        return {};
    return FromQString(QGuiApplication::clipboard()->text());
}

void TClipboard::SetAsText(const std::string& text) {
    if (QGuiApplication::instance())
        QGuiApplication::clipboard()->setText(ToQString(text));
}

bool TClipboard::HasText() const {
    return !AsText().empty();
}

void TClipboard::Clear() {
    if (QGuiApplication::instance())
        QGuiApplication::clipboard()->clear();
}

TClipboard* Clipboard() {
    // Created at the first call and shared by all callers, who must not delete it.
    static TClipboard clipboard;
    return &clipboard;
}

// --- screenshots and icons -------------------------------------------------------------------

void SaveScreenshot(TControl* control, const std::string& fileName) {
    if (!control)
        return;
    TWinControl* win = dynamic_cast<TWinControl*>(control);
    // A control without a window cannot be painted by itself, so its parent is painted and the
    // control's part cut out of that picture.
    TWinControl* host = win ? win : control->Parent();
    if (!host)
        return;
    TBitmap shot(host->Width(), host->Height());
    host->PaintTo(shot.Canvas(), 0, 0);
    if (!win) {
        // BoundsRect is in the parent's coordinates: a control at 10, 20 of size 50 by 15 is
        // copied from 10, 20 to 60, 35 into a picture starting at 0, 0.
        TBitmap part(control->Width(), control->Height());
        part.Canvas()->CopyRect(Rect(0, 0, control->Width(), control->Height()), shot.Canvas(),
                                control->BoundsRect());
        part.SaveToFile(fileName);
        return;
    }
    shot.SaveToFile(fileName);
}

void DrawStandardIcon(TStandardIcon icon, TBitmap* bitmap) {
    if (!bitmap)
        return;
    bitmap->SetSize(32, 32);
    TCanvas* c = bitmap->Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, 32, 32));
    c->Font()->SetName("Arial");
    c->Font()->SetHeight(-22);
    c->Font()->SetStyle({fsBold});
    // White suits the blue and red discs; the yellow warning triangle switches to black below.
    c->Font()->SetColor(clWhite);
    const char* mark = "i";
    switch (icon) {
        case siInformation:
            c->Pen()->SetColor(clBlue);
            c->Brush()->SetColor(clBlue);
            c->Ellipse(1, 1, 31, 31);
            break;
        case siQuestion:
            c->Pen()->SetColor(clBlue);
            c->Brush()->SetColor(clBlue);
            c->Ellipse(1, 1, 31, 31);
            mark = "?";
            break;
        case siError:
            c->Pen()->SetColor(clRed);
            c->Brush()->SetColor(clRed);
            c->Ellipse(1, 1, 31, 31);
            mark = "X";
            break;
        case siWarning:
            c->Pen()->SetColor(clBlack);
            c->Brush()->SetColor(clYellow);
            c->Polygon({{16, 1}, {31, 30}, {1, 30}});
            c->Font()->SetColor(clBlack);
            mark = "!";
            break;
    }
    // A solid brush would fill the background of the letter and cover part of the shape.
    c->Brush()->SetStyle(bsClear);
    // Starting at 2 instead of 0 moves the centre of the mark from 16 down to 17.
    TRect r = Rect(0, 2, 32, 32);
    c->DrawText(std::string(mark), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
