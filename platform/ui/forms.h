#pragma once
// Forms, the application object and the screen: top-level windows with
// modal showing and close actions, the message loop of the program, its
// exception report, and what is known of the screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/ui/controls.h"

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using enum TFormBorderStyle;
using TBorderStyle = TFormBorderStyle;
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using enum TCloseAction;
enum class TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
using enum TPosition;
enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
using enum TFormStyle;

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

// A form's scroll bar; forms of this layer show none, the setting is kept.
class TControlScrollBar {
public:
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }

private:
    bool visible_ = true;
};

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
    VOD_CLASS(TCustomForm, TWinControl)

public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;

    // Runs OnCreate; the application's CreateForm calls it once the form is
    // built (a form built elsewhere calls it itself when it has OnCreate).
    void AfterConstruction();

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle value);
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool value) { keyPreview_ = value; }
    TPosition Position() const { return position_; }
    void SetPosition(TPosition value) { position_ = value; }
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle value);
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult value) { modalResult_ = value; }
    bool Modal() const { return modal_; }
    bool AutoScroll() const { return autoScroll_; }
    void SetAutoScroll(bool value) { autoScroll_ = value; }
    TControlScrollBar* HorzScrollBar() { return &horzScrollBar_; }
    TControlScrollBar* VertScrollBar() { return &vertScrollBar_; }
    // Shows the window where it is without making it the active window.
    void ShowWithoutActivating();
    // Whether the form is the active window of the application.
    bool Active() const { return active_; }

    // Shows the form and runs a message loop until ModalResult is set (or
    // the application terminates: mrCancel); returns ModalResult.
    virtual TModalResult ShowModal();
    // Closes by the close action: modal forms set ModalResult to mrCancel.
    void Close();
    bool CloseQuery();
    // Frees the form once the messages now waiting are handled.
    void Release();

    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* control);
    TCanvas* Canvas();

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;

    // Key preview: the form's key events see keys of its controls first.
    bool DoKeyDown(TMessage& m) { return TWinControl::DoKeyDown(m); }
    bool DoKeyUp(TMessage& m) { return TWinControl::DoKeyUp(m); }
    bool DoKeyPress(TMessage& m) { return TWinControl::DoKeyPress(m); }

    // Internal to the layer.
    void ControlRemoved(TWinControl* control);
    void FocusMovedTo(TWinControl* control);
    void SetActiveState(bool active);
    void Dispatch(TMessage& message) override;
    bool Showing() const override;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void PaintWindow(TCanvas* canvas) override;
    void CMVisibleChanged(TMessage& m) override;
    virtual void DoClose(TCloseAction& action);
    virtual void DoShow();
    virtual void DoHide();
    virtual void Activate();
    virtual void Deactivate();
    virtual void Paint();
    void CloseModal();

private:
    void PlaceOnShow();
    TFormBorderStyle borderStyle_ = bsSizeable;
    bool keyPreview_ = false;
    TPosition position_ = poDesigned;
    TFormStyle formStyle_ = fsNormal;
    TModalResult modalResult_ = mrNone;
    bool modal_ = false;
    bool active_ = false;
    bool released_ = false;
    TWinControl* activeControl_ = nullptr;
    TCanvas canvas_;
    bool autoScroll_ = true;
    TControlScrollBar horzScrollBar_;
    TControlScrollBar vertScrollBar_;
};

class TForm : public TCustomForm {
    VOD_CLASS(TForm, TCustomForm)

public:
    explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

using TExceptionEvent = std::function<void(TObject* Sender, Exception& E)>;

// The program: its message loop, its main form and its error report.
class TApplication : public TComponent {
    VOD_CLASS(TApplication, TComponent)

public:
    explicit TApplication(TComponent* owner);
    ~TApplication() override;

    // Starts the window system (offscreen when QT_QPA_PLATFORM says so) and
    // installs the data-access layer's hooks: logins go to LoginDialog and
    // exceptions to HandleException.
    void Initialize();
    // Creates a form owned by the application; the first one is the main
    // form.
    template <class T>
    void CreateForm(T*& reference) {
        reference = new T(this);
        if (!mainForm_)
            mainForm_ = reference;
        reference->AfterConstruction();
    }
    TCustomForm* MainForm() const { return mainForm_; }
    // Shows the main form and handles messages until Terminate.
    void Run();
    // Handles every waiting message, then returns.
    void ProcessMessages();
    // Waits for and handles one batch of messages.
    void HandleMessage();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Clears a Terminate that a test's watchdog used to end its loops.
    void CancelTerminate() { terminated_ = false; }

    // Handles the exception being caught: EAbort is silent; others go to
    // OnException when assigned, else to ShowException. Call it only from
    // inside a catch block.
    void HandleException(TObject* sender);
    void ShowException(const Exception& e);
    // How many exceptions HandleException has seen (the nested loops end on
    // a new one).
    uint64_t ExceptionCount() const { return exceptionCount_; }

    // A message box with the platform's MB_ flags; returns the ID of the
    // button pressed.
    int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags);

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value) { title_ = value; }
    // The program file's full path.
    std::string ExeName() const;
    bool Active() const { return active_; }

    // Hints.
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value) { showHint_ = value; }
    TColor HintColor() const { return hintColor_; }
    void SetHintColor(TColor value) { hintColor_ = value; }
    int32_t HintPause() const { return hintPause_; }
    void SetHintPause(int32_t value) { hintPause_ = value; }
    int32_t HintHidePause() const { return hintHidePause_; }
    void SetHintHidePause(int32_t value) { hintHidePause_ = value; }
    int32_t HintShortPause() const { return hintShortPause_; }
    void SetHintShortPause(int32_t value) { hintShortPause_ = value; }
    // Shows the hint of the control under the mouse now (CM_HINTSHOW lets
    // it change or cancel the hint).
    void ActivateHint(TPoint cursorPos);
    void CancelHint();
    // The text of the hint showing, empty when none.
    const std::string& HintShowing() const { return hintShowing_; }

    TExceptionEvent OnException;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

    // Internal to the layer.
    void SetActive(bool active);
    void MouseControlChanged(TControl* control);

private:
    TCustomForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool active_ = false;
    uint64_t exceptionCount_ = 0;
    std::string title_;
    bool showHint_ = true;
    TColor hintColor_ = clInfoBk;
    int32_t hintPause_ = 500;
    int32_t hintHidePause_ = 2500;
    int32_t hintShortPause_ = 50;
    std::string hintShowing_;
    struct HintTimer;
    std::unique_ptr<HintTimer> hintTimer_;
};

// The screen: its size and work area, the forms, the active form and
// control, and the cursor shown over the whole application.
class TScreen : public TComponent {
    VOD_CLASS(TScreen, TComponent)

public:
    explicit TScreen(TComponent* owner);
    ~TScreen() override;
    int32_t Width() const;
    int32_t Height() const;
    // The screen without task bars; a test may set its own.
    TRect WorkAreaRect() const;
    int32_t WorkAreaLeft() const { return WorkAreaRect().Left; }
    int32_t WorkAreaTop() const { return WorkAreaRect().Top; }
    int32_t WorkAreaWidth() const { return WorkAreaRect().Width(); }
    int32_t WorkAreaHeight() const { return WorkAreaRect().Height(); }
    void SetWorkAreaOverride(const TRect& r);
    void ClearWorkAreaOverride();
    int32_t PixelsPerInch() const { return 96; }

    int32_t FormCount() const { return static_cast<int32_t>(forms_.size()); }
    TCustomForm* Forms(int32_t index) const { return forms_.at(index); }
    TCustomForm* ActiveForm() const { return activeForm_; }
    TWinControl* ActiveControl() const;
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value);
    // The font of icon titles (the system's small interface font).
    TFont* IconFont() { return &iconFont_; }
    TFont* HintFont() { return &hintFont_; }

    // Internal to the layer.
    void AddForm(TCustomForm* form);
    void RemoveForm(TCustomForm* form);
    void SetActiveForm(TCustomForm* form);

private:
    std::vector<TCustomForm*> forms_;
    TCustomForm* activeForm_ = nullptr;
    TCursor cursor_ = crDefault;
    bool hasOverride_ = false;
    TRect override_{};
    TFont iconFont_;
    TFont hintFont_;
};

extern TApplication* Application;
extern TScreen* Screen;
