/*
 * Drives the program's event loop, its last-resort exception reporting and its hints, and keeps
 * the screen-wide state of forms, cursor and work area. Initialize comes first: it creates the Qt
 * application if there is none, sets the hooks and makes the hint timer, without which hints stay
 * off. Run then pumps Qt events until Terminate sets its flag. For hints, MouseControlChanged
 * starts the timer, its timeout calls ActivateHint, and CancelHint undoes both. Exceptions arrive
 * at HandleException, which passes them to OnException or shows a message box.
 */
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <climits>

#include "platform/db/dberrors.h"
#include "platform/rtl/properties.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/qtshape_p.h"
#include "platform/ui/uistate_p.h"
#include "platform/ui/winapi.h"

VOD_IMPLEMENT_CLASS(TApplication)
VOD_IMPLEMENT_CLASS(TScreen)

void InstallEventHub();  // eventhub.cpp

// Both objects are created during static initialization, before any QApplication exists, so their
// constructors must not depend on one.
TApplication* Application = new TApplication(nullptr);
TScreen* Screen = new TScreen(nullptr);

// --- TApplication ----------------------------------------------------------------

struct TApplication::HintTimer {
    QTimer timer;
    TControl* control = nullptr;
    // Stored together with the pointer; uistate::IsAlive gets both before the control is used, as
    // it may be destroyed while the timer runs.
    uint64_t serial = 0;
};

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    if (!QApplication::instance()) {
        // QApplication keeps references to argc and argv, so they must live as long as it does;
        // hence the statics.
        static int argc = 1;
        static std::string exe = ExeName();
        static char* argv[] = {exe.data(), nullptr};
        new QApplication(argc, argv);
    }
    InstallEventHub();
    // The data-access layer asks for logins and reports the exceptions of
    // its events through hooks; a program answers them with the login dialog
    // and its own exception handler. Without an application they keep their
    // headless defaults.
    SetLoginDialogHook(LoginDialog);
    // HandleException reads the exception in flight, but the hook receives a stored one.
    // Rethrowing and catching it makes it current again for the call.
    SetApplicationExceptionHook([](TObject* sender, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (...) {
            Application->HandleException(sender);
        }
    });
    // The timer is made here because the Application object is older than QApplication. The test
    // keeps a second Initialize from connecting the timeout twice.
    if (!hintTimer_) {
        hintTimer_ = std::make_unique<HintTimer>();
        hintTimer_->timer.setSingleShot(true);
        QObject::connect(&hintTimer_->timer, &QTimer::timeout, [this] {
            if (uistate::IsAlive(hintTimer_->control, hintTimer_->serial))
                ActivateHint(GetCursorPos());
        });
    }
}

void TApplication::Run() {
    if (mainForm_)
        mainForm_->Show();
    // The flag is looked at between calls of HandleMessage, so Terminate does not interrupt the
    // handler that calls it.
    while (!terminated_)
        HandleMessage();
}

// Handles what is pending and returns, unlike HandleMessage, which waits when there is nothing to
// do.
void TApplication::ProcessMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TApplication::Terminate() {
    terminated_ = true;
}

void TApplication::HandleException(TObject* sender) {
    // Works only inside a catch block; elsewhere there is no current exception and the call does
    // nothing.
    std::exception_ptr current = std::current_exception();
    if (!current)
        return;
    // Counts silent EAbort exceptions too, as it comes before the sorting by type.
    ++exceptionCount_;
    try {
        // Rethrown to sort it by type. EAbort ends silently; exceptions of other types are wrapped
        // in an Exception so that OnException has one signature to serve.
        std::rethrow_exception(current);
    } catch (EAbort&) {
    } catch (Exception& e) {
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e);
    } catch (std::exception& e) {
        Exception wrapped(e.what());
        if (OnException)
            OnException(sender, wrapped);
        else
            ShowException(wrapped);
    } catch (...) {
        Exception wrapped("Unknown exception");
        if (OnException)
            OnException(sender, wrapped);
        else
            ShowException(wrapped);
    }
}

void TApplication::ShowException(const Exception& e) {
    std::string text = e.Message();
    // Letters and digits lie above '.' in the code page, so "File not found" gains a full stop,
    // while text ending in '.', '!' or ')' stays as it is. The cast makes bytes from 0x80 up
    // compare as large, not negative.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    MessageBox(text, title_, MB_OK | MB_ICONSTOP);
}

int32_t TApplication::MessageBox(const std::string& text, const std::string& caption,
                                 uint32_t flags) {
    return MessageBoxWithFlags(text, caption, flags);
}

std::string TApplication::ExeName() const {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    return win1252::FromUtf8(std::string(buf, static_cast<size_t>(n)));
}

void TApplication::SetActive(bool active) {
    if (active == active_)
        return;
    // Set before the handler runs, so a handler that asks sees the new state, and a repeated call
    // with the same value raises no event.
    active_ = active;
    if (!active)
        CancelHint();
    TNotifyEvent& handler = active ? OnActivate : OnDeactivate;
    if (handler)
        handler(this);
}

void TApplication::MouseControlChanged(TControl* control) {
    if (!hintTimer_)
        return;
    // The old hint goes before the new control is recorded, even if that control is null or has no
    // hint.
    CancelHint();
    hintTimer_->control = control;
    hintTimer_->serial = uistate::SerialOf(control);
    if (!control || !showHint_)
        return;
    bool show = control->ShowHint() && !control->Hint().empty();
    if (show)
        hintTimer_->timer.start(hintPause_);
}

// Checks the control again for itself, since it can be called without the timer.
void TApplication::ActivateHint(TPoint cursorPos) {
    TControl* control = hintTimer_ ? hintTimer_->control : nullptr;
    if (!control || !uistate::IsAlive(control, hintTimer_->serial))
        return;
    THintInfo info;
    info.HintControl = control;
    info.HintStr = control->Hint();
    info.HintColor = hintColor_;
    info.CursorPos = control->ScreenToClient(cursorPos);
    info.CursorRect = control->ClientRect();
    // Places the hint 20 pixels below the cursor: a cursor at (100, 50) gives (100, 70).
    info.HintPos = {cursorPos.X, cursorPos.Y + 20};
    info.HideTimeout = hintHidePause_;
    // The control receives the address of info and may change its fields, so text, position and
    // timeout are read from info afterwards. A nonzero result suppresses the hint. The address is
    // valid only during the call.
    if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<intptr_t>(&info)) != 0)
        return;
    if (info.HintStr.empty())
        return;
    // Nonempty text here tells CancelHint that there is a tooltip to hide.
    hintShowing_ = info.HintStr;
    QToolTip::showText(QPoint(info.HintPos.X, info.HintPos.Y), ToQString(info.HintStr), nullptr,
                       QRect(), info.HideTimeout);
}

void TApplication::CancelHint() {
    if (hintTimer_)
        hintTimer_->timer.stop();
    if (!hintShowing_.empty()) {
        hintShowing_.clear();
        QToolTip::hideText();
    }
}

// --- TScreen ------------------------------------------------------------------------

TScreen::TScreen(TComponent* owner) : TComponent(owner) {
    iconFont_.SetName("Segoe UI");
    iconFont_.SetHeight(-12);
    hintFont_.Assign(iconFont_);
}

TScreen::~TScreen() = default;

int32_t TScreen::Width() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int32_t TScreen::Height() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

TRect TScreen::WorkAreaRect() const {
    // The override wins over the real screen until it is cleared, and needs no screen at all.
    if (hasOverride_)
        return override_;
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? FromQRect(s->availableGeometry()) : TRect{};
}

void TScreen::SetWorkAreaOverride(const TRect& r) {
    hasOverride_ = true;
    override_ = r;
}

void TScreen::ClearWorkAreaOverride() {
    hasOverride_ = false;
}

TWinControl* TScreen::ActiveControl() const {
    return activeForm_ ? activeForm_->ActiveControl() : nullptr;
}

void TScreen::SetCursor(TCursor value) {
    if (value == cursor_)
        return;
    // Qt stacks override cursors. The previous one is taken off before the next is set, so going
    // from crHourGlass to crCross leaves one entry and crDefault then empties the stack.
    const bool had = cursor_ != crDefault;
    cursor_ = value;
    if (!QGuiApplication::instance())
        return;
    if (had)
        QGuiApplication::restoreOverrideCursor();
    if (value != crDefault) {
        static const std::pair<TCursor, Qt::CursorShape> shapes[] = {
            {crHourGlass, Qt::WaitCursor}, {crSQLWait, Qt::WaitCursor},
            {crAppStart, Qt::BusyCursor},  {crArrow, Qt::ArrowCursor},
            {crCross, Qt::CrossCursor},    {crHandPoint, Qt::PointingHandCursor}};
        // A cursor value missing from the table shows as an arrow.
        Qt::CursorShape shape = Qt::ArrowCursor;
        for (auto& s : shapes)
            if (s.first == value)
                shape = s.second;
        QGuiApplication::setOverrideCursor(QCursor(shape));
    }
}

void TScreen::AddForm(TCustomForm* form) {
    forms_.push_back(form);
}

void TScreen::RemoveForm(TCustomForm* form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    // Clears the active form along with the list entry, so ActiveControl does not follow a pointer
    // to a removed form.
    if (activeForm_ == form)
        activeForm_ = nullptr;
}

void TScreen::SetActiveForm(TCustomForm* form) {
    // Null only clears the active form and leaves the order alone. Otherwise the form is erased
    // and put in front, which keeps it listed once, even if AddForm was not called for it.
    if (form) {
        // The active form is also the topmost of the forms.
        forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
        forms_.insert(forms_.begin(), form);
    }
    activeForm_ = form;
}
