/*
 * Implements a one-line edit and a memo that paint their own flat frame over the standard control.
 * Both keep their colours and hot state in a TkwmHotBorder and share the template helpers for
 * drawing, focus and shortcuts, so a change there affects both. Mouse and focus messages change
 * that state and then call DrawBorder, which draws at once and invalidates; WMPaint draws the
 * frame again after the base class has painted. Entering stores the background colour that leaving
 * restores, so the two must stay paired. The edit alone trims trailing blanks and filters pasted
 * text.
 */
#include "controls/kwmeditssource.h"

#include "platform/rtl/properties.h"
#include "platform/ui/menus.h"
#include "platform/ui/winapi.h"

VOD_IMPLEMENT_CLASS(
    TkwmEdit, Publish::Color("BorderColor", &TkwmEdit::BorderColor, &TkwmEdit::SetBorderColor),
    Publish::Color("BorderColorHot", &TkwmEdit::BorderColorHot, &TkwmEdit::SetBorderColorHot),
    Publish::Color("ColorEditing", &TkwmEdit::ColorEditing, &TkwmEdit::SetColorEditing),
    Publish::Boolean("TrimOnExit", &TkwmEdit::TrimOnExit, &TkwmEdit::SetTrimOnExit))
VOD_IMPLEMENT_CLASS(
    TkwmMemo, Publish::Color("BorderColor", &TkwmMemo::BorderColor, &TkwmMemo::SetBorderColor),
    Publish::Color("BorderColorHot", &TkwmMemo::BorderColorHot, &TkwmMemo::SetBorderColorHot),
    Publish::Color("ColorEditing", &TkwmMemo::ColorEditing, &TkwmMemo::SetColorEditing))

// --- TkwmHotBorder ----------------------------------------------------------------------

TColor TkwmHotBorder::FrameColor(TColor controlColor) const {
    // Hot wins over the clNone case, so a box whose frame normally blends into its background
    // still shows one under the mouse.
    if (Hot)
        return BorderColorHot;
    return BorderColor == clNone ? controlColor : BorderColor;
}

bool TkwmHotBorder::MouseEntered(bool ctl3D, bool enabled) {
    if (!Hot && !ctl3D && enabled) {
        Hot = true;
        return true;
    }
    // A box that was disabled or made 3-D while hot is corrected on the next entry. Entering again
    // with nothing changed returns false and spares a redraw.
    if (Hot && (ctl3D || !enabled)) {
        Hot = false;
        return true;
    }
    return false;
}

void TkwmHotBorder::Draw(TCanvas* canvas, const TRect& client, TColor controlColor) const {
    // FrameRect paints with the brush, not the pen, so the frame colour has to go there.
    canvas->Brush()->SetColor(FrameColor(controlColor));
    canvas->Brush()->SetStyle(bsSolid);
    canvas->FrameRect(client);
}

// --- pasted text ------------------------------------------------------------------------

std::string CleanPasteText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, bytes above 127 are negative and would match none of the
        // hexadecimal values; the cast prevents that. Dropped characters leave no gap: "a", tab,
        // "b" becomes "ab".
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 32 && c <= 126) || c == 0x80 || c == 0x99 || c == 0xA3 ||
                          c == 0xA5 || c == 0xA9 || c == 0xAB || c == 0xAE || c == 0xBB;
        if (keep)
            out += ch;
    }
    return out;
}

namespace {

// The screen position of the mouse, where a control's popup menu opens.
void PopupAtCursor(TControl* control) {
    TPopupMenu* menu = control->PopupMenu();
    if (!menu)
        return;
    const TPoint at = GetCursorPos();
    // Set before the menu opens, so that its item handlers can tell which control it was opened
    // for.
    menu->SetPopupComponent(control);
    menu->Popup(at.X, at.Y);
}

bool IsCtrlKey(uint16_t key, TShiftState shift, char letter) {
    // Virtual key codes of letters equal the upper-case ASCII letters, so letter must be given in
    // upper case. Other modifiers are not looked at: Ctrl+Shift+A matches as well.
    return shift.Contains(ssCtrl) && key == static_cast<uint16_t>(letter);
}

// What the flat edit and the flat memo do alike, over either box.

// Draws the frame over box once it has painted and while it is flat; true
// when it drew.
template <class Box>
bool DrawFlatFrame(Box& box, const TkwmHotBorder& border, bool painted) {
    if (box.Ctl3D() || !painted)
        return false;
    border.Draw(box.OverlayCanvas(), box.ClientRect(), box.Color());
    return true;
}

// The focus arrives: the colour to restore is kept and, unless the box is
// read-only, ColorEditing shows.
template <class Box>
void EnterFlat(Box& box, TkwmHotBorder& border) {
    // The colour must be read before ColorEditing is set, or ExitFlat would restore the editing
    // colour. It is kept for a read-only box too, because ExitFlat restores it without asking.
    border.FocusColor = box.Color();
    if (!box.ReadOnly())
        box.SetColor(border.ColorEditing);
}

// The focus leaves: the kept colour comes back and the frame stops being hot.
template <class Box>
void ExitFlat(Box& box, TkwmHotBorder& border) {
    box.SetColor(border.FocusColor);
    border.Hot = false;
}

// Ctrl+A selects all and Ctrl+D clears; true (and key emptied) for either.
template <class Box>
bool SelectOrClearKey(Box& box, uint16_t& key, TShiftState shift) {
    if (IsCtrlKey(key, shift, 'A'))
        box.SelectAll();
    else if (IsCtrlKey(key, shift, 'D'))
        box.Clear();
    else
        return false;
    // With the key emptied and true returned, the KeyDown of either box leaves out its base class.
    key = 0;
    return true;
}

}  // namespace

// --- TkwmEdit -----------------------------------------------------------------------------

TkwmEdit::TkwmEdit(TComponent* owner) : TEdit(owner) {
    // The frame is drawn only on a box that is not 3-D, so the flat look is switched on here and
    // kept from following the parent.
    SetCtl3D(false);
    SetParentCtl3D(false);
    // Automatic sizing goes off first, or the font could override the height set next.
    SetAutoSize(false);
    SetHeight(19);
}

TkwmEdit::~TkwmEdit() = default;

void TkwmEdit::SetBorderColor(TColor value) {
    border_.BorderColor = value;
    DrawBorder();
}

void TkwmEdit::DrawBorder() {
    if (DrawFlatFrame(*this, border_, painted_))
        Invalidate();
}

void TkwmEdit::WMPaint(TMessage& m) {
    TEdit::WMPaint(m);
    painted_ = true;
    // Draws directly instead of through DrawBorder, whose Invalidate would ask for another paint
    // from within each paint.
    DrawFlatFrame(*this, border_, painted_);
}

void TkwmEdit::CMEnter(TMessage& m) {
    EnterFlat(*this, border_);
    TEdit::CMEnter(m);
}

void TkwmEdit::CMExit(TMessage& m) {
    // Trimming comes before the base class handles the exit, so code that runs on leaving sees the
    // final text. ExitFlat then clears Hot before DrawBorder picks the frame colour.
    if (trimOnExit_)
        TrimTrailing();
    ExitFlat(*this, border_);
    DrawBorder();
    TEdit::CMExit(m);
}

void TkwmEdit::CMMouseEnter(TMessage& m) {
    TEdit::CMMouseEnter(m);
    if (border_.MouseEntered(Ctl3D(), Enabled()))
        DrawBorder();
}

void TkwmEdit::CMMouseLeave(TMessage& m) {
    TEdit::CMMouseLeave(m);
    if (trimOnExit_)
        TrimTrailing();
    border_.Hot = false;
    DrawBorder();
}

void TkwmEdit::WMRButtonDown(TMessage&) {
    if (OnRightClick)
        OnRightClick(this);
}

void TkwmEdit::WMRButtonUp(TMessage&) {
    PopupAtCursor(this);
}

// The cleaned text goes into the edit; the clipboard keeps what the user
// copied, for pasting elsewhere.
void TkwmEdit::WMPaste(TMessage&) {
    // The cleaned text replaces the current selection, as an ordinary paste would.
    if (!ReadOnly())
        SetSelText(CleanPasteText(Clipboard()->AsText()));
}

void TkwmEdit::KeyDown(uint16_t& key, TShiftState shift) {
    if (!SelectOrClearKey(*this, key, shift))
        TEdit::KeyDown(key, shift);
}

void TkwmEdit::TrimTrailing() {
    const std::string& text = Text();
    // Returning early when there is nothing to trim also leaves the caret where it is, since the
    // lines below move it to the end.
    if (text.empty() || text.back() != ' ')
        return;
    const size_t end = text.find_last_not_of(' ');
    // For "ab" and two blanks the last other character is at 1, so two characters stay. A text of
    // blanks alone becomes empty.
    SetText(end == std::string::npos ? std::string() : text.substr(0, end + 1));
    SetSelStart(static_cast<int32_t>(Text().size()));
}

// --- TkwmMemo -----------------------------------------------------------------------------

TkwmMemo::TkwmMemo(TComponent* owner) : TMemo(owner) {
    SetCtl3D(false);
    SetParentCtl3D(false);
}

TkwmMemo::~TkwmMemo() = default;

void TkwmMemo::SetBorderColor(TColor value) {
    border_.BorderColor = value;
    DrawBorder();
}

void TkwmMemo::DrawBorder() {
    if (DrawFlatFrame(*this, border_, painted_))
        Invalidate();
}

void TkwmMemo::WMPaint(TMessage& m) {
    // The base class paints first, as it would otherwise cover the frame.
    TMemo::WMPaint(m);
    painted_ = true;
    DrawFlatFrame(*this, border_, painted_);
}

void TkwmMemo::CMEnter(TMessage& m) {
    EnterFlat(*this, border_);
    TMemo::CMEnter(m);
}

void TkwmMemo::CMExit(TMessage& m) {
    // Restores the colour and clears Hot first, so that DrawBorder already uses the resting frame
    // colour.
    ExitFlat(*this, border_);
    DrawBorder();
    TMemo::CMExit(m);
}

void TkwmMemo::CMMouseEnter(TMessage& m) {
    TMemo::CMMouseEnter(m);
    if (border_.MouseEntered(Ctl3D(), Enabled()))
        DrawBorder();
}

void TkwmMemo::CMMouseLeave(TMessage& m) {
    TMemo::CMMouseLeave(m);
    border_.Hot = false;
    DrawBorder();
}

void TkwmMemo::WMRButtonDown(TMessage&) {
    if (OnRightClick)
        OnRightClick(this);
}

void TkwmMemo::WMRButtonUp(TMessage&) {
    PopupAtCursor(this);
}

void TkwmMemo::KeyDown(uint16_t& key, TShiftState shift) {
    if (!SelectOrClearKey(*this, key, shift))
        TMemo::KeyDown(key, shift);
}
