/*
 * Runs a masked edit with a gradient button at its right end, and keeps the replaceable factories
 * that make the drop-down pickers. Focus and mouse messages show and hide the button, while the
 * button reports its own mouse moves back so that the edit's border can follow them. A button
 * click ends in the edit's virtual RunLookup. The edit holds the button's colours as its own
 * properties and passes changes down, along with the frame colour taken from its border.
 */
#include "controls/lucode.h"

#include <QApplication>

#include "controls/lucode_p.h"
#include "platform/rtl/properties.h"
#include "platform/ui/menus.h"
#include "platform/ui/winapi.h"

VOD_IMPLEMENT_CLASS(
    TluButton, Publish::Color("ColorBegin", &TluButton::ColorBegin, &TluButton::SetColorBegin),
    Publish::Color("ColorEnd", &TluButton::ColorEnd, &TluButton::SetColorEnd),
    Publish::Color("HotColorBegin", &TluButton::HotColorBegin, &TluButton::SetHotColorBegin),
    Publish::Color("HotColorEnd", &TluButton::HotColorEnd, &TluButton::SetHotColorEnd))
VOD_IMPLEMENT_CLASS(
    TluBaseClass,
    Publish::Boolean("LookupAllowed", &TluBaseClass::LookupAllowed,
                     &TluBaseClass::SetLookupAllowed),
    Publish::Color("BorderColor", &TluBaseClass::BorderColor, &TluBaseClass::SetBorderColor),
    Publish::Color("BorderColorHot", &TluBaseClass::BorderColorHot,
                   &TluBaseClass::SetBorderColorHot),
    Publish::Color("ColorEditing", &TluBaseClass::ColorEditing, &TluBaseClass::SetColorEditing),
    Publish::Color("ButtonColor", &TluBaseClass::ButtonColor, &TluBaseClass::SetButtonColor),
    Publish::Color("ButtonColorHot", &TluBaseClass::ButtonColorHot,
                   &TluBaseClass::SetButtonColorHot),
    Publish::Color("ButtonGradientTo", &TluBaseClass::ButtonGradientTo,
                   &TluBaseClass::SetButtonGradientTo))

// --- picker factories ----------------------------------------------------------------------

namespace {
// A static inside a function is made on first use, so a module may install its factory during
// start-up whatever the order of initialisation.
TluCalculatorFactory& CalculatorFactory() {
    static TluCalculatorFactory factory;
    return factory;
}
TluDateTimePickerFactory& DateTimePickerFactory() {
    static TluDateTimePickerFactory factory;
    return factory;
}
}  // namespace

TluCalculatorFactory SetluCalculatorFactory(TluCalculatorFactory factory) {
    // After the swap the parameter holds the previous factory, which the caller can keep and
    // install again later. An empty function removes the current one.
    std::swap(CalculatorFactory(), factory);
    return factory;
}

TluDateTimePickerFactory SetluDateTimePickerFactory(TluDateTimePickerFactory factory) {
    std::swap(DateTimePickerFactory(), factory);
    return factory;
}

std::unique_ptr<TluCalculatorLink> MakeluCalculator(TComponent* owner) {
    // The result is null without a factory, and an installed factory may return null too, so
    // callers must test it.
    return CalculatorFactory() ? CalculatorFactory()(owner) : nullptr;
}

std::unique_ptr<TluDateTimePickerLink> MakeluDateTimePicker(TComponent* owner) {
    return DateTimePickerFactory() ? DateTimePickerFactory()(owner) : nullptr;
}

// --- TluButton -------------------------------------------------------------------------------

TluButton::TluButton(TComponent* owner) : TCustomControl(owner) {
    TControlStyle style = ControlStyle();
    // Declares that the control fills its own area, in step with the empty WMEraseBkgnd; the
    // picture is built off screen and copied in one go.
    style.Include(csOpaque);
    SetControlStyle(style);
    SetTabStop(false);
    SetBounds(0, 0, 14, 14);
    Font()->SetColor(clBlack);
}

TluButton::~TluButton() = default;

void TluButton::SetColorBegin(TColor value) {
    colorBegin_ = value;
    Invalidate();
}
void TluButton::SetColorEnd(TColor value) {
    colorEnd_ = value;
    Invalidate();
}
void TluButton::SetHotColorBegin(TColor value) {
    hotColorBegin_ = value;
    Invalidate();
}
void TluButton::SetHotColorEnd(TColor value) {
    hotColorEnd_ = value;
    Invalidate();
}
void TluButton::SetFrameColor(TColor value) {
    frameColor_ = value;
    Invalidate();
}

void TluButton::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Square: the width follows the height.
    TCustomControl::SetBounds(left, top, height, height);
}

TluBaseClass* TluButton::Edit() const {
    // Null when the parent is not a lookup edit, so the button also works elsewhere.
    return dynamic_cast<TluBaseClass*>(Parent());
}

// The pressed look lives in the colour fields themselves. Each swap must go with a change of up_,
// or the gradient stays upside down after the release.
void TluButton::SwapColors() {
    std::swap(colorBegin_, colorEnd_);
    std::swap(hotColorBegin_, hotColorEnd_);
}

void TluButton::Paint() {
    const int32_t w = Width(), h = Height();
    if (w <= 0 || h <= 0)
        return;
    if (!bitmap_)
        bitmap_ = std::make_unique<TBitmap>();
    bitmap_->SetSize(w, h);
    TCanvas* c = bitmap_->Canvas();
    const TColor from = ColorToRGB(notHot_ ? colorBegin_ : hotColorBegin_);
    const TColor to = ColorToRGB(notHot_ ? colorEnd_ : hotColorEnd_);
    // While pressed, gradient and frame move one pixel right and down.
    const int32_t o = up_ ? 0 : 1;
    auto channel = [](int32_t begin, int32_t end, int32_t i) {
        // The sum is signed so that a channel can fall as well as rise: from 128 to 0 at step 100
        // it gives 128 - 50 = 78.
        return static_cast<uint8_t>(begin + i * (end - begin) / 255);
    };
    c->Brush()->SetStyle(bsSolid);
    for (int32_t i = 0; i <= 255; ++i) {
        // Spreads 256 colour steps over h rows. With a height of 14, steps 0 to 17 cover no whole
        // row and are skipped, and step 18 paints row 0.
        const int32_t y0 = o + i * h / 256, y1 = o + (i + 1) * h / 256;
        if (y1 <= y0)
            continue;
        c->Brush()->SetColor(RGB(channel(GetRValue(from), GetRValue(to), i),
                                 channel(GetGValue(from), GetGValue(to), i),
                                 channel(GetBValue(from), GetBValue(to), i)));
        c->FillRect(Rect(o, y0, o + w, y1));
    }
    c->Brush()->SetColor(frameColor_);
    c->FrameRect(Rect(o, o, w + o, h + o));
    // Covers the leftmost column with the parent's colour; when the button is up this replaces the
    // left side of the frame.
    c->Pen()->SetColor(Parent() ? Parent()->Color() : Color());
    c->MoveTo(0, 0);
    c->LineTo(0, h);
    Canvas()->Draw(0, 0, bitmap_.get());
    // Called after the bitmap is copied, or the gradient would cover the caption.
    if (OnDrawCaption)
        OnDrawCaption(Canvas(), ClientRect());
}

void TluButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    TCustomControl::MouseDown(button, shift, x, y);
    // The focus stays in the edit: moving it here would end the edit's
    // focus and hide this button under the pressed mouse.
    if (up_ && button == mbLeft) {
        up_ = false;
        SwapColors();
        Repaint();
    }
}

void TluButton::Click() {
    // Tells MouseUp that this release is already dealt with.
    clicked_ = true;
    if (!up_) {
        SwapColors();
        up_ = true;
    }
    // Painted before the inherited Click, because that runs OnClick and so the lookup; the button
    // should look released by then.
    Repaint();
    TCustomControl::Click();
}

void TluButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    TCustomControl::MouseUp(button, shift, x, y);
    if (clicked_) {
        clicked_ = false;
    } else if (!up_) {
        SwapColors();
        up_ = true;
        Invalidate();
    }
}

void TluButton::CMMouseEnter(TMessage& m) {
    TCustomControl::CMMouseEnter(m);
    notHot_ = false;
    Invalidate();
    if (TluBaseClass* edit = Edit())
        edit->ButtonMouseEntered();
}

void TluButton::CMMouseLeave(TMessage& m) {
    TCustomControl::CMMouseLeave(m);
    notHot_ = true;
    Invalidate();
    // Leaving to the right (out of the edit) hides the button; leaving to
    // the left goes back into the edit, which keeps it.
    if (ScreenToClient(GetCursorPos()).X > 0)
        Hide();
    if (TluBaseClass* edit = Edit())
        edit->ButtonMouseLeft();
}

void TluButton::WMSetFocus(TMessage& m) {
    TCustomControl::WMSetFocus(m);
    Invalidate();
}

void TluButton::WMKillFocus(TMessage& m) {
    TCustomControl::WMKillFocus(m);
    Invalidate();
}

// --- TluBaseClass ----------------------------------------------------------------------------

TluBaseClass::TluBaseClass(TComponent* owner) : TCustomMaskEdit(owner) {
    SetCtl3D(false);
    SetParentCtl3D(false);
    // FocusColor holds the normal background, which CMExit puts back.
    border_.FocusColor = Color();
    button_ = new TluButton(this);
    button_->SetParent(this);
    button_->SetColorBegin(buttonColor_);
    button_->SetHotColorBegin(buttonColorHot_);
    button_->SetColorEnd(buttonGradientTo_);
    button_->SetHotColorEnd(buttonGradientTo_);
    // RunLookup is virtual, so the click reaches the lookup of the subclass.
    button_->OnClick = [this](TObject*) { RunLookup(); };
    button_->Hide();
    TControlStyle style = ControlStyle();
    // Keeps the component's name from being filled in as the edit's text.
    style.Exclude(csSetCaption);
    SetControlStyle(style);
    // Switched off before the height is set, so that the font does not decide the height.
    SetAutoSize(false);
    SetHeight(19);
    SetHint(kDefaultHint);
}

TluBaseClass::~TluBaseClass() = default;

void TluBaseClass::SetLookupAllowed(bool value) {
    lookupAllowed_ = value;
    button_->SetVisible(value);
}

void TluBaseClass::SetBorderColor(TColor value) {
    border_.BorderColor = value;
    DrawBorder();
}

void TluBaseClass::SetButtonColor(TColor value) {
    buttonColor_ = value;
    button_->SetColorBegin(value);
}

void TluBaseClass::SetButtonColorHot(TColor value) {
    buttonColorHot_ = value;
    button_->SetHotColorBegin(value);
}

void TluBaseClass::SetButtonGradientTo(TColor value) {
    buttonGradientTo_ = value;
    // Both gradients, normal and hot, end in the same colour.
    button_->SetColorEnd(value);
    button_->SetHotColorEnd(value);
}

void TluBaseClass::Clear() {
    TCustomMaskEdit::Clear();
    lookupKey_ = Variant::Null();
    lookupData_ = Variant::Null();
}

void TluBaseClass::CreateWnd() {
    TCustomMaskEdit::CreateWnd();
    // Worked out again for each window created, as the text area must leave the button free.
    UpdateTextRect();
    button_->Hide();
}

void TluBaseClass::UpdateTextRect() {
    // With a client width of 100, a button 14 wide and a frame of 1, the text gets 100 - 14 - 2 =
    // 84 pixels.
    SetTextRect(Rect(0, 0, ClientWidth() - button_->Width() - 2 * button_->FrameWidth(),
                     ClientHeight() + 1));
}

void TluBaseClass::Resize() {
    TCustomMaskEdit::Resize();
    if (resizing_ || !button_)
        return;
    // SetHeight can bring control back into Resize; the flag makes that inner call return at once.
    resizing_ = true;
    if (Height() <= 16)
        SetHeight(17);
    resizing_ = false;
    if (Ctl3D())
        button_->SetBounds(Width() - button_->Width() - 5, 0, Height() - 5, Height() - 5);
    else
        button_->SetBounds(Width() - (Height() - 3), 1, Height() - 3, Height() - 3);
    // Must follow the button's SetBounds, since the text width depends on the button's width.
    UpdateTextRect();
}

void TluBaseClass::DrawBorder() {
    // Until the first WMPaint nothing is drawn here; WMPaint draws the border itself.
    if (Ctl3D() || !painted_)
        return;
    border_.Draw(OverlayCanvas(), ClientRect(), Color());
    button_->SetFrameColor(border_.FrameColor(Color()));
    Invalidate();
}

void TluBaseClass::WMPaint(TMessage& m) {
    TCustomMaskEdit::WMPaint(m);
    painted_ = true;
    if (!Ctl3D()) {
        // Drawn after the inherited painting so that the border ends up on top.
        border_.Draw(OverlayCanvas(), ClientRect(), Color());
        // SetFrameColor always invalidates the button, so it is called only when the colour
        // differs; otherwise each paint would cause another.
        if (button_->FrameColor() != border_.FrameColor(Color()))
            button_->SetFrameColor(border_.FrameColor(Color()));
    }
}

void TluBaseClass::CMEnter(TMessage& m) {
    // Taken before SetColor below, or the editing colour would be kept as the normal one. A
    // read-only edit keeps its normal colour.
    border_.FocusColor = Color();
    if (!ReadOnly())
        SetColor(border_.ColorEditing);
    button_->SetVisible(lookupAllowed_);
    // The base selects all text when AutoSelect is set and the left button
    // is not held.
    TCustomMaskEdit::CMEnter(m);
}

void TluBaseClass::CMExit(TMessage& m) {
    SetColor(border_.FocusColor);
    button_->Hide();
    border_.Hot = false;
    DrawBorder();
    TCustomMaskEdit::CMExit(m);
}

void TluBaseClass::CMMouseEnter(TMessage& m) {
    TCustomMaskEdit::CMMouseEnter(m);
    if (border_.MouseEntered(Ctl3D(), Enabled()))
        DrawBorder();
    button_->Show();
}

void TluBaseClass::CMMouseLeave(TMessage& m) {
    // The mouse still strictly inside the edit has moved onto the button.
    const TPoint p = ScreenToClient(GetCursorPos());
    // For a width of 100, x from 1 to 98 counts as inside. Returning before the inherited call
    // leaves the border hot and the button visible, so it can be clicked.
    if (p.X > 0 && p.X < Width() - 1 && p.Y > 0 && p.Y < Height() - 1)
        return;
    TCustomMaskEdit::CMMouseLeave(m);
    border_.Hot = false;
    DrawBorder();
    button_->Hide();
}

void TluBaseClass::ButtonMouseEntered() {
    if (border_.MouseEntered(Ctl3D(), Enabled()))
        DrawBorder();
}

void TluBaseClass::ButtonMouseLeft() {
    border_.Hot = false;
    DrawBorder();
}

// The inherited handler is not called: the press only raises OnRightClick, and the menu follows on
// release in WMRButtonUp.
void TluBaseClass::WMRButtonDown(TMessage&) {
    if (OnRightClick)
        OnRightClick(this);
}

void TluBaseClass::WMRButtonUp(TMessage&) {
    if (TPopupMenu* menu = PopupMenu()) {
        const TPoint at = GetCursorPos();
        // Set before Popup so that the menu's handlers can tell which edit they serve.
        menu->SetPopupComponent(this);
        menu->Popup(at.X, at.Y);
    }
}

void TluBaseClass::KeyDown(uint16_t& key, TShiftState shift) {
    if (shift.Contains(ssCtrl)) {
        switch (key) {
            case 'A':
                SelectAll();
                // Zeroing the key marks it as used, so the inherited handler below does not act on
                // it again.
                key = 0;
                break;
            case 'C':
                CopyToClipboard();
                key = 0;
                break;
            case 'X':
                CutToClipboard();
                key = 0;
                break;
            case 'D':
                Clear();
                // Clear raises no event itself, so the handler is called here, once text, key and
                // data are empty.
                if (OnClear)
                    OnClear(this);
                key = 0;
                break;
            default:
                break;
        }
    }
    TCustomMaskEdit::KeyDown(key, shift);
}

void TluBaseClass::KeyPress(char& key) {
    // Enter is swallowed: no beep and no default button.
    if (key == '\r')
        key = 0;
    TCustomMaskEdit::KeyPress(key);
}

TPoint TluBaseClass::PlaceDropDown(const TControl* picker, TCustomForm** owningForm) const {
    // Left and Top count from the parent, so the parent turns them into screen coordinates.
    TPoint p{Left(), Top() + Height()};
    if (Parent())
        p = Parent()->ClientToScreen(p);
    const TRect area = Screen->WorkAreaRect();
    if (p.X + picker->Width() > area.Width())
        p.X -= picker->Width() - Width();
    if (p.Y + picker->Height() > area.Height())
        p.Y -= picker->Height();
    if (p.X < 0)
        p.X = 1;
    if (p.Y < 0)
        p.Y = 1;
    if (owningForm)
        *owningForm = GetParentForm(this);
    return p;
}

void TluBaseClass::DoBeforeLookup() {
    if (BeforeLookup)
        BeforeLookup(this);
}

void TluBaseClass::DoAfterLookup(const Variant& key, const Variant& data, TAfterLookupMode mode) {
    if (AfterLookup)
        AfterLookup(this, key, data, mode);
}
