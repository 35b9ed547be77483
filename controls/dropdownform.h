#pragma once
// TfmDropDown: the borderless pop-up form every picker drops from its
// control. DropDownAt places the form below the control (above when the
// screen's work area has no room below), optionally rolls it down, and runs
// a message loop of its own until a click, Escape, the application's
// deactivation or the form's own closing ends the drop-down; CloseMode and
// CloseMice decide which clicks end it and whether the form then closes.
// A descendant fills in the contents; the caller creates the form,
// prepares it and calls DropDownAt, which returns when the drop-down ends.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/msgloop.h"

enum class TDropDownCloseMode {
    ddfAll,
    ddfNone,
    ddfParentAll,
    ddfParentSelf,
    ddfParentNone,
    ddfOutsideAll,
    ddfOutsideSelf,
    ddfOutsideNone
};
using enum TDropDownCloseMode;
enum class TDropDownMice { ddfEither, ddfLeft, ddfRight };
using enum TDropDownMice;
enum class TDropDownPosition { ddpBelow, ddpAbove };
using enum TDropDownPosition;

// Posted by a drop-down form to its own window once it has closed.
constexpr uint32_t WM_DROPDOWNCLOSED = WM_USER + 700;

class TfmDropDown : public TForm {
    VOD_CLASS(TfmDropDown, TForm)

public:
    explicit TfmDropDown(TComponent* owner);
    ~TfmDropDown() override;

    bool ClickOnClose() const { return clickOnClose_; }
    void SetClickOnClose(bool v) { clickOnClose_ = v; }
    TCloseAction WantOnClose() const { return wantOnClose_; }
    void SetWantOnClose(TCloseAction v) { wantOnClose_ = v; }
    TDropDownCloseMode CloseMode() const { return closeMode_; }
    void SetCloseMode(TDropDownCloseMode v) { closeMode_ = v; }
    TDropDownMice CloseMice() const { return closeMice_; }
    void SetCloseMice(TDropDownMice v) { closeMice_ = v; }
    bool CloseAllOnEsc() const { return closeAllOnEsc_; }
    void SetCloseAllOnEsc(bool v) { closeAllOnEsc_ = v; }
    bool UserTopLeft() const { return userTopLeft_; }
    void SetUserTopLeft(bool v) { userTopLeft_ = v; }
    bool PassMessagesOn() const { return passMessagesOn_; }
    void SetPassMessagesOn(bool v) { passMessagesOn_ = v; }
    bool AnimateDropDown() const { return animateDropDown_; }
    void SetAnimateDropDown(bool v) { animateDropDown_ = v; }
    int32_t AnimationResolution() const { return animationResolution_; }
    // Values below 1 become 1.
    void SetAnimationResolution(int32_t v) { animationResolution_ = v < 1 ? 1 : v; }
    TDropDownPosition DropDownPosition() const { return dropDownPosition_; }
    bool DropShadow() const { return dropShadow_; }
    void SetDropShadow(bool v);
    int32_t RollDownSpeed() const { return rollDownSpeed_; }
    void SetRollDownSpeed(int32_t v) { rollDownSpeed_ = v; }
    bool Sizable() const { return sizable_; }
    void SetSizable(bool v) { sizable_ = v; }

    // Drops the form down at (x, y) under control (width and height of -1
    // keep the form's own) and returns once the drop-down has ended: the
    // form itself, or nullptr when it was freed meanwhile. Raises Exception
    // without a control.
    TfmDropDown* DropDownAt(TControl* control, int32_t x, int32_t y, int32_t width, int32_t height);

    // The row counts the roll-down shows at each step for a form height
    // pixels high.
    static std::vector<int32_t> RollDownRows(int32_t height, int32_t resolution);

    // Whether the close loop runs now.
    bool Dropped() const { return shown_; }
    // Whether the last drop-down ended by Escape.
    bool ClosedByEscape() const { return closedByEscape_; }
    // The control the form drops from while it is down.
    TControl* DropControl() const { return control_; }
    intptr_t LastHitTest() const { return lastHitTest_; }

    void Notification(TComponent* component, TOperation operation) override;
    void Dispatch(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;
    void DoClose(TCloseAction& action) override;
    void WMLButtonDown(TMessage& m) override;
    void WMLButtonUp(TMessage& m) override;
    void WMMouseMove(TMessage& m) override;
    void WMCaptureChanged(TMessage& m) override;
    void WMNCHitTest(TMessage& m) override;

private:
    enum TCloseReason {
        crClosedMessage = 0,
        crOther = 1,
        crEscape = 2,
        crLeft = 3,
        crOtherButton = 4
    };
    TLoopAction FilterMessage(TLoopMessage& m);
    void HookControl();
    static void FocusAfterDropDown(TWinControl* control);
    void UnhookControl();
    void RollDown(bool upwards);

    bool clickOnClose_ = false;
    TCloseAction wantOnClose_ = caFree;
    TDropDownCloseMode closeMode_ = ddfAll;
    TDropDownMice closeMice_ = ddfEither;
    bool closeAllOnEsc_ = false;
    bool userTopLeft_ = false;
    bool passMessagesOn_ = false;
    bool animateDropDown_ = false;
    int32_t animationResolution_ = 16;
    TDropDownPosition dropDownPosition_ = ddpBelow;
    bool dropShadow_ = false;
    int32_t rollDownSpeed_ = 10;
    bool sizable_ = true;

    // Run-time state of one drop-down.
    TControl* control_ = nullptr;
    bool starting_ = false;
    bool buttonHeldInside_ = false;
    bool closedByEscape_ = false;
    bool dropping_ = false, shown_ = false, hidden_ = true;
    bool hooked_ = false;
    std::function<void(TMessage&)> savedWindowProc_;
    intptr_t lastHitTest_ = HTNOWHERE;
    TRect parentArea_{};
    TCloseReason reason_ = crOther;
    bool endedInParent_ = false;
    bool* aliveFlag_ = nullptr;  // cleared by the destructor while DropDownAt runs
};
