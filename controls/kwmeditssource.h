#pragma once
// The flat text boxes of the system's forms: TkwmEdit (one line) and
// TkwmMemo (several lines). Both draw a one-pixel frame whose colour
// changes while the mouse is over them (the "hot" border), take
// ColorEditing as background while they have the focus, answer Ctrl+A
// (select all) and Ctrl+D (clear), and hand the right mouse button to
// OnRightClick and to their popup menu instead of the standard context
// handling. The edit can trim trailing blanks when the mouse or the focus
// leaves it, and cleans text pasted into it.

#include <string>
#include <string_view>

#include "platform/ui/edits.h"

// The hot-border state and colours the flat edits share (the lookup edits
// use it too).
class TkwmHotBorder {
public:
    TColor BorderColor = clSilver;
    TColor BorderColorHot = clBlack;
    TColor ColorEditing = 0x97FFFF;
    bool Hot = false;
    // The colour the control had when it received the focus.
    TColor FocusColor = clWindow;

    // The frame colour now: BorderColorHot while hot, else BorderColor, or
    // the control's own colour when BorderColor is clNone.
    TColor FrameColor(TColor controlColor) const;
    // The mouse entered: becomes hot when not hot, flat and enabled; stops
    // being hot when 3-D or disabled. True when the flag changed.
    bool MouseEntered(bool ctl3D, bool enabled);
    // Draws the one-pixel frame around client on canvas.
    void Draw(TCanvas* canvas, const TRect& client, TColor controlColor) const;
};

// Keeps the characters that may be pasted into a one-line edit: printable
// ASCII (32 to 126) and the code-page-1252 characters 0x80, 0x99, 0xA3,
// 0xA5, 0xA9, 0xAB, 0xAE and 0xBB. Line breaks and tabs go too.
std::string CleanPasteText(std::string_view text);

class TkwmEdit : public TEdit {
    VOD_CLASS(TkwmEdit, TEdit)

public:
    explicit TkwmEdit(TComponent* owner);
    ~TkwmEdit() override;

    TColor BorderColor() const { return border_.BorderColor; }
    void SetBorderColor(TColor value);
    TColor BorderColorHot() const { return border_.BorderColorHot; }
    void SetBorderColorHot(TColor value) { border_.BorderColorHot = value; }
    TColor ColorEditing() const { return border_.ColorEditing; }
    void SetColorEditing(TColor value) { border_.ColorEditing = value; }
    bool TrimOnExit() const { return trimOnExit_; }
    void SetTrimOnExit(bool value) { trimOnExit_ = value; }
    bool Hot() const { return border_.Hot; }

    TNotifyEvent OnRightClick;

protected:
    void WMPaint(TMessage& m) override;
    void CMEnter(TMessage& m) override;
    void CMExit(TMessage& m) override;
    void CMMouseEnter(TMessage& m) override;
    void CMMouseLeave(TMessage& m) override;
    void WMRButtonDown(TMessage& m) override;
    void WMRButtonUp(TMessage& m) override;
    void WMPaste(TMessage& m) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    // Redraws the frame in the colour the state asks for.
    void DrawBorder();

private:
    void TrimTrailing();

    TkwmHotBorder border_;
    bool trimOnExit_ = false;
    bool painted_ = false;  // the frame is drawn only once the control painted
};

class TkwmMemo : public TMemo {
    VOD_CLASS(TkwmMemo, TMemo)

public:
    explicit TkwmMemo(TComponent* owner);
    ~TkwmMemo() override;

    TColor BorderColor() const { return border_.BorderColor; }
    void SetBorderColor(TColor value);
    TColor BorderColorHot() const { return border_.BorderColorHot; }
    void SetBorderColorHot(TColor value) { border_.BorderColorHot = value; }
    TColor ColorEditing() const { return border_.ColorEditing; }
    void SetColorEditing(TColor value) { border_.ColorEditing = value; }
    bool Hot() const { return border_.Hot; }

    TNotifyEvent OnRightClick;

protected:
    void WMPaint(TMessage& m) override;
    void CMEnter(TMessage& m) override;
    void CMExit(TMessage& m) override;
    void CMMouseEnter(TMessage& m) override;
    void CMMouseLeave(TMessage& m) override;
    void WMRButtonDown(TMessage& m) override;
    void WMRButtonUp(TMessage& m) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void DrawBorder();

private:
    TkwmHotBorder border_;
    bool painted_ = false;
};
