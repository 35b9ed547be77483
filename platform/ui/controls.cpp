/*
 * Carries out the part of a control that needs no window: bounds, inherited looks, mouse messages
 * and dragging. Setters store a value and, where others must react, send a CM_ message through
 * Perform, so WindowProc, WndProc and Dispatch see changes and mouse input by one route. Mouse
 * handlers turn messages into the virtual MouseDown, Click and similar methods, which raise the
 * events. A single drag controller is shared by the controls; WndProc feeds it before normal
 * dispatch. Colour, font and hint settings follow the parent while their parent flags are set.
 */
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

#include "platform/rtl/properties.h"
#include "platform/ui/forms.h"
#include "platform/ui/uistate_p.h"
#include "platform/ui/winapi.h"

namespace {
// The names stand in the declaration order of TAlign, from alNone at 0 to alCustom at 6; a new
// enumerator needs its name at the same place. The two tables below follow their enums likewise.
const TEnumInfo kAlignInfo{
    "TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"}};
const TEnumInfo kAnchorInfo{"TAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"}};
const TEnumInfo kDragModeInfo{"TDragMode", {"dmManual", "dmAutomatic"}};
}  // namespace

VOD_IMPLEMENT_CLASS(
    TControl, Publish::Integer("Left", &TControl::Left, &TControl::SetLeft),
    Publish::Integer("Top", &TControl::Top, &TControl::SetTop),
    Publish::Integer("Width", &TControl::Width, &TControl::SetWidth),
    Publish::Integer("Height", &TControl::Height, &TControl::SetHeight),
    Publish::Enum("Align", kAlignInfo, &TControl::Align, &TControl::SetAlign),
    Publish::Set("Anchors", kAnchorInfo, &TControl::Anchors, &TControl::SetAnchors),
    Publish::Boolean("Visible", &TControl::Visible, &TControl::SetVisible),
    Publish::Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled),
    Publish::Color("Color", &TControl::Color, &TControl::SetColor),
    Publish::Boolean("ParentColor", &TControl::ParentColor, &TControl::SetParentColor),
    Publish::Object("Font", &TControl::FontObject, &TControl::SetFont),
    Publish::Boolean("ParentFont", &TControl::ParentFont, &TControl::SetParentFont),
    Publish::String("Caption", &TControl::Caption, &TControl::SetCaption),
    Publish::String("Hint", &TControl::Hint, &TControl::SetHint),
    Publish::Boolean("ShowHint", &TControl::ShowHint, &TControl::SetShowHint),
    Publish::Boolean("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint),
    Publish::Integer("Cursor", &TControl::Cursor, &TControl::SetCursor),
    Publish::Enum("DragMode", kDragModeInfo, &TControl::DragMode, &TControl::SetDragMode))

TShiftState KeysToShiftState(intptr_t keys) {
    // The MK_ bits cover Shift, Ctrl and the three buttons but have no bit for Alt, so Alt is
    // asked from Qt at the time of the call.
    TShiftState s;
    if (keys & MK_SHIFT)
        s.Include(ssShift);
    if (keys & MK_CONTROL)
        s.Include(ssCtrl);
    if (keys & MK_LBUTTON)
        s.Include(ssLeft);
    if (keys & MK_RBUTTON)
        s.Include(ssRight);
    if (keys & MK_MBUTTON)
        s.Include(ssMiddle);
    if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)
        s.Include(ssAlt);
    return s;
}

namespace {
// The modifiers of the key event being delivered, when there is one.
TShiftState gDeliveredKeyState;
// A separate flag is needed because an empty set is a valid answer: a key delivered with no
// modifiers must not fall back to the live keyboard.
bool gHasDeliveredKeyState = false;
}  // namespace

TKeyStateScope::TKeyStateScope(TShiftState state)
    : saved_(gDeliveredKeyState), hadSaved_(gHasDeliveredKeyState) {
    // The previous pair was saved in the initialiser list, so a key event delivered inside the
    // handling of another gets its own modifiers and the destructor gives the outer one back.
    gDeliveredKeyState = state;
    gHasDeliveredKeyState = true;
}

TKeyStateScope::~TKeyStateScope() {
    gDeliveredKeyState = saved_;
    gHasDeliveredKeyState = hadSaved_;
}

TShiftState KeyDataToShiftState() {
    // The delivered modifiers win over the live keyboard, which may have changed between the key
    // press and its handling.
    if (gHasDeliveredKeyState)
        return gDeliveredKeyState;
    TShiftState s;
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    if (m & Qt::ShiftModifier)
        s.Include(ssShift);
    if (m & Qt::ControlModifier)
        s.Include(ssCtrl);
    if (m & Qt::AltModifier)
        s.Include(ssAlt);
    return s;
}

// --- dragging ----------------------------------------------------------------

// The one drag operation of the process: a source control, the control it
// is over and whether that one accepts it.
class TDragController {
public:
    // A function-local static, made on the first call and shared by the whole process.
    static TDragController& Get() {
        static TDragController d;
        return d;
    }
    TControl* source = nullptr;
    TControl* target = nullptr;
    // The last answer of the target's DragOver; End drops on the target when this is true.
    bool accepted = false;
    // False while the pointer has not yet moved far enough; source is set from Begin on, so a
    // pending drag has a source but is not started.
    bool started = false;
    TPoint startPos{};
    int32_t threshold = 5;

    void Begin(TControl* src, bool immediate, int32_t thr) {
        source = src;
        target = nullptr;
        accepted = false;
        started = false;
        startPos = uistate::MousePos();
        // BeginDrag passes -1 by default, which gives 5 pixels here; 0 is kept and lets the first
        // move start the drag.
        threshold = thr < 0 ? 5 : thr;
        // Capture keeps the mouse messages coming to the source while the pointer is over other
        // controls; WndProc looks for drag moves on the source alone.
        uistate::SetCaptureControl(src);
        if (immediate)
            Start();
    }
    void Start() {
        started = true;
        source->DoStartDrag();
    }
    // Finds the window under the screen point first, then a child of it at that point. With no
    // such child the window itself is the target; with no window there is none.
    static TControl* ControlAt(TPoint screen) {
        TWinControl* w = WindowFromPoint(screen);
        if (!w)
            return nullptr;
        TControl* c = w->ControlAtPos(w->ScreenToClient(screen), false);
        return c ? c : w;
    }
    void Move() {
        TPoint p = uistate::MousePos();
        if (!started) {
            // The distance is tested on each axis by itself. With threshold 5 and a start at (100,
            // 100), a move to (104, 104) still waits, while (105, 100) starts the drag.
            if (std::abs(p.X - startPos.X) < threshold && std::abs(p.Y - startPos.Y) < threshold)
                return;
            Start();
        }
        TControl* now = ControlAt(p);
        // A change of target sends a leave to the old control and then an enter to the new one;
        // staying on the same control sends a move. Coordinates are client points of the control
        // being told.
        if (now != target) {
            if (target) {
                // The answer to a leave is thrown away, so it goes into a local and cannot alter
                // accepted.
                bool a = false;
                TPoint c = target->ScreenToClient(p);
                target->DragOver(source, c.X, c.Y, dsDragLeave, a);
            }
            target = now;
            accepted = false;
            if (target) {
                TPoint c = target->ScreenToClient(p);
                target->DragOver(source, c.X, c.Y, dsDragEnter, accepted);
            }
        } else if (target) {
            TPoint c = target->ScreenToClient(p);
            target->DragOver(source, c.X, c.Y, dsDragMove, accepted);
        }
    }
    // Finishes the drag, dropping if asked and if the target accepted. A drag that had not started
    // just gives up its source and capture, with no event raised.
    void End(bool drop) {
        TControl* src = source;
        if (!src)
            return;
        // Cleared before the handlers run, so an EndDrag called from one of them finds no source
        // and does nothing.
        source = nullptr;
        // Capture that has meanwhile passed to another control is left alone.
        if (uistate::CaptureControl() == src)
            uistate::SetCaptureControl(nullptr);
        if (!started)
            return;
        TPoint p = uistate::MousePos();
        // Null here means no drop took place, and DoEndDrag hands that null on to the source as
        // the target.
        TControl* tgt = (drop && accepted) ? target : nullptr;
        TPoint c = tgt ? tgt->ScreenToClient(p) : TPoint{};
        if (tgt)
            tgt->DragDrop(src, c.X, c.Y);
        // The source gets the end point in the target's client coordinates after a drop and in its
        // own otherwise.
        TPoint sc = src->ScreenToClient(p);
        src->DoEndDrag(tgt, tgt ? c.X : sc.X, tgt ? c.Y : sc.Y);
    }
    // Called from the destructor of TControl so that a control destroyed during a drag does not
    // stay behind as source or target.
    void Forget(TControl* c) {
        if (source == c)
            source = nullptr;
        if (target == c)
            target = nullptr;
    }
};

bool uistate::DragActive() {
    // True from Begin on, even before the threshold is passed; TControl::Dragging also wants the
    // drag to have started.
    return TDragController::Get().source != nullptr;
}

// --- TControl ----------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
    uistate::ControlCreated(this);
    // The lambda calls the virtual WndProc, so a descendant's override is reached until someone
    // replaces WindowProc.
    WindowProc = [this](TMessage& m) { WndProc(m); };
    font_.OnChange = [this](TGraphicsObject*) { FontChanged(); };
}

TControl::~TControl() {
    // The drag controller and the parent both hold plain pointers to this control, so both must
    // let go of it here.
    TDragController::Get().Forget(this);
    if (parent_)
        parent_->RemoveControl(this);
    uistate::ControlDestroyed(this);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_)
        return;
    if (parent == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    if (parent_)
        parent_->RemoveControl(this);
    if (parent) {
        parent->InsertControl(this);
        // These messages follow the insertion because their handlers return at once while parent_
        // is null.
        if (parentFont_)
            Perform(CM_PARENTFONTCHANGED, 0, 0);
        if (parentColor_)
            Perform(CM_PARENTCOLORCHANGED, 0, 0);
    }
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Clamped before the comparison, so setting a width of -5 on a control that is already 0 wide
    // counts as no change.
    width = std::max(0, width);
    height = std::max(0, height);
    if (left == left_ && top == top_ && width == width_ && height == height_)
        return;
    const bool resized = width != width_ || height != height_;
    if (parent_)
        parent_->Invalidate();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (parent_)
        parent_->Invalidate();
    // A pure move raises no OnResize, but it does ask the parent to align again, just as a new
    // size does.
    if (resized)
        Resize();
    RequestAlign();
}

TRect TControl::ClientRect() const {
    return {0, 0, width_, height_};
}

void TControl::SetClientSize(int32_t width, int32_t height) {
    // Keeps the difference between outer and client size. If a descendant 100 wide has a client
    // width of 96, asking for 200 gives 100 - 96 + 200 = 204.
    TRect c = ClientRect();
    SetBounds(left_, top_, width_ - c.Width() + width, height_ - c.Height() + height);
}

TPoint TControl::ClientOrigin() const {
    if (!parent_)
        return {left_, top_};
    // Adds up the offsets along the parents: a parent origin of (100, 50) and a control at (10, 5)
    // give (110, 55). Without a parent, Left and Top count as screen coordinates.
    TPoint p = parent_->ClientOrigin();
    return {p.X + left_, p.Y + top_};
}

TPoint TControl::ClientToScreen(TPoint p) const {
    TPoint o = ClientOrigin();
    return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
    TPoint o = ClientOrigin();
    return {p.X - o.X, p.Y - o.Y};
}

void TControl::SetAlign(TAlign value) {
    if (value == align_)
        return;
    const TAlign old = align_;
    align_ = value;
    // A control moved from a side edge to the top or bottom edge (or back)
    // turns with it: a bar 3 wide and 100 high becomes 100 wide and 3 high,
    // so it stays a bar instead of taking 100 pixels of the new edge.
    const auto sideways = [](TAlign a) { return a == alLeft || a == alRight; };
    const auto lengthways = [](TAlign a) { return a == alTop || a == alBottom; };
    // The swap is skipped while loading, so bounds being read in are not turned round.
    if (!ComponentState().Contains(csLoading) &&
        ((sideways(old) && lengthways(value)) || (lengthways(old) && sideways(value))))
        SetBounds(left_, top_, height_, width_);
    // Needed besides SetBounds, which is skipped for other changes of alignment and returns early
    // when the bounds stay the same.
    RequestAlign();
}

void TControl::RequestAlign() {
    // Requests made while loading are dropped; Loaded makes one at the end in their place.
    if (parent_ && !ComponentState().Contains(csLoading))
        parent_->AlignAll(this);
}

void TControl::UpdateAnchorRules() {}

void TControl::SetVisible(bool value) {
    if (value == visible_)
        return;
    visible_ = value;
    Perform(CM_VISIBLECHANGED, value ? 1 : 0, 0);
    RequestAlign();
}

bool TControl::Showing() const {
    // A control without a parent does not show by this rule; TWinControl has its own override.
    return visible_ && parent_ && parent_->Showing();
}

void TControl::SetEnabled(bool value) {
    if (value == enabled_)
        return;
    enabled_ = value;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor value) {
    if (value == color_)
        return;
    color_ = value;
    // A colour set directly ends the following of the parent. Setting the present colour returns
    // above and leaves ParentColor as it was.
    parentColor_ = false;
    Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool value) {
    if (value == parentColor_)
        return;
    parentColor_ = value;
    // Turning the flag on takes the parent's colour at once. With no parent yet, the flag is just
    // stored and SetParent applies it later.
    if (value && parent_)
        Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::FontChanged() {
    // Runs on font_.OnChange. The flag is set while CMParentFontChanged copies the parent's font;
    // without this test that copy would count as the control's own font and clear parentFont_.
    if (fontChanging_)
        return;
    parentFont_ = false;
    Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool value) {
    if (value == parentFont_)
        return;
    parentFont_ = value;
    if (value && parent_)
        Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetText(const std::string& value) {
    if (value == text_)
        return;
    text_ = value;
    Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetShowHint(bool value) {
    // Cleared before the comparison, so even setting the present value stops the control from
    // following its parent, unlike SetColor.
    parentShowHint_ = false;
    if (value == showHint_)
        return;
    showHint_ = value;
    Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool value) {
    if (value == parentShowHint_)
        return;
    parentShowHint_ = value;
    if (value && parent_)
        Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetPopupMenu(TPopupMenu* value) {
    popupMenu_ = value;
    // Asks the menu to report its end, so that Notification can clear popupMenu_ and no dangling
    // pointer remains.
    if (value)
        value->FreeNotification(this);
}

void TControl::SetCursor(TCursor value) {
    if (value == cursor_)
        return;
    cursor_ = value;
    Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::Invalidate() {
    // A control without a window has no surface of its own, so its whole parent is repainted.
    if (parent_)
        parent_->Invalidate();
}

void TControl::Update() {
    if (parent_)
        parent_->Update();
}

void TControl::Repaint() {
    Invalidate();
    Update();
}

void TControl::BringToFront() {
    if (!parent_)
        return;
    auto& list = parent_->controls_;
    // Relies on the parent's list holding this control whenever parent_ is set; erasing the end
    // iterator of a failed search would be undefined.
    list.erase(std::find(list.begin(), list.end(), this));
    list.push_back(this);
    parent_->Invalidate();
    parent_->Realign();
}

void TControl::SendToBack() {
    if (!parent_)
        return;
    auto& list = parent_->controls_;
    list.erase(std::find(list.begin(), list.end(), this));
    // The list runs from bottom to top, so the front of the vector is the back of the z-order.
    list.insert(list.begin(), this);
    parent_->Invalidate();
    parent_->Realign();
}

intptr_t TControl::Perform(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    TMessage m{msg, wParam, lParam, 0, nullptr};
    // Goes through WindowProc rather than WndProc, so a replaced procedure also sees messages sent
    // by the setters. The call is synchronous, and Result stays 0 unless a handler sets it.
    WindowProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& m) {
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) {
        // Stored before the drag code below, because Begin, Move and End read the pointer from
        // uistate::MousePos and not from the message.
        uistate::SetMousePos(ClientToScreen({LoSmall(m.LParam), HiSmall(m.LParam)}));
        TDragController& drag = TDragController::Get();
        if (drag.source == this) {
            if (m.Msg == WM_MOUSEMOVE) {
                drag.Move();
                // A started drag swallows the move. Below the threshold it goes on to Dispatch as
                // an ordinary mouse move.
                if (drag.started)
                    return;
            } else if (m.Msg == WM_LBUTTONUP) {
                // Read before End, whose handlers may begin another drag and so reset the flag. A
                // release before the drag started is dispatched normally and can still be a click.
                const bool started = drag.started;
                drag.End(true);
                if (started)
                    return;
            }
        } else if (m.Msg == WM_LBUTTONDOWN && dragMode_ == dmAutomatic && enabled_) {
            // The press is handled first, so OnMouseDown comes before the drag. BeginDrag(false)
            // then waits for the threshold, which lets a press without movement remain a click.
            Dispatch(m);
            BeginDrag(false);
            return;
        }
    }
    Dispatch(m);
}

void TControl::Dispatch(TMessage& m) {
    // Each handler is virtual, so a descendant changes the reaction to a message by overriding it,
    // without touching this switch. A message with no case, such as CM_CURSORCHANGED, goes to
    // DefaultHandler.
    switch (m.Msg) {
        case WM_LBUTTONDOWN:
            WMLButtonDown(m);
            break;
        case WM_LBUTTONUP:
            WMLButtonUp(m);
            break;
        case WM_LBUTTONDBLCLK:
            WMLButtonDblClk(m);
            break;
        case WM_RBUTTONDOWN:
            WMRButtonDown(m);
            break;
        case WM_RBUTTONUP:
            WMRButtonUp(m);
            break;
        case WM_RBUTTONDBLCLK:
            WMRButtonDblClk(m);
            break;
        case WM_MBUTTONDOWN:
            WMMButtonDown(m);
            break;
        case WM_MBUTTONUP:
            WMMButtonUp(m);
            break;
        case WM_MOUSEMOVE:
            WMMouseMove(m);
            break;
        case WM_MOUSEWHEEL:
            WMMouseWheel(m);
            break;
        case WM_CANCELMODE:
            WMCancelMode(m);
            break;
        case WM_CAPTURECHANGED:
            WMCaptureChanged(m);
            break;
        case CM_MOUSEENTER:
            CMMouseEnter(m);
            break;
        case CM_MOUSELEAVE:
            CMMouseLeave(m);
            break;
        case CM_ENABLEDCHANGED:
            CMEnabledChanged(m);
            break;
        case CM_VISIBLECHANGED:
            CMVisibleChanged(m);
            break;
        case CM_FONTCHANGED:
            CMFontChanged(m);
            break;
        case CM_COLORCHANGED:
            CMColorChanged(m);
            break;
        case CM_TEXTCHANGED:
            CMTextChanged(m);
            break;
        case CM_PARENTFONTCHANGED:
            CMParentFontChanged(m);
            break;
        case CM_PARENTCOLORCHANGED:
            CMParentColorChanged(m);
            break;
        case CM_PARENTSHOWHINTCHANGED:
            CMParentShowHintChanged(m);
            break;
        case CM_HINTSHOW:
            CMHintShow(m);
            break;
        case CM_HITTEST:
            CMHitTest(m);
            break;
        default:
            DefaultHandler(m);
            break;
    }
}

// Empty here, but the handlers call it so that an override gets its turn: after the event for a
// button press, before it for a release.
void TControl::DefaultHandler(TMessage& m) {}

bool TControl::MouseCapture() const {
    return uistate::CaptureControl() == this;
}

void TControl::SetMouseCapture(bool value) {
    // Also means that passing false while another control holds the capture does not take it away
    // from that control.
    if (value == MouseCapture())
        return;
    uistate::SetCaptureControl(value ? this : nullptr);
}

void TControl::BeginDrag(bool immediate, int32_t threshold) {
    // One drag at a time: a request made while any control is the source is ignored.
    if (!TDragController::Get().source)
        TDragController::Get().Begin(this, immediate, threshold);
}

void TControl::EndDrag(bool drop) {
    if (TDragController::Get().source == this)
        TDragController::Get().End(drop);
}

bool TControl::Dragging() const {
    return TDragController::Get().source == this && TDragController::Get().started;
}

void TControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // The menu is going away, so WMRButtonUp must find null afterwards.
    if (operation == opRemove && component == reinterpret_cast<TComponent*>(popupMenu_))
        popupMenu_ = nullptr;
}

void TControl::Loaded() {
    TComponent::Loaded();
    if (parent_) {
        // Takes the parent's font and colour again after loading, since the parent's own values
        // may have changed since this control was inserted.
        if (parentFont_)
            Perform(CM_PARENTFONTCHANGED, 0, 0);
        if (parentColor_)
            Perform(CM_PARENTCOLORCHANGED, 0, 0);
    }
    RequestAlign();
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) {
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    // False with no handler, which makes WMMouseWheel pass the message on to the parent.
    return handled;
}

void TControl::Resize() {
    if (OnResize)
        OnResize(this);
}

void TControl::DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept) {
    // A handler starts with accept already true and must set it to false to refuse; a control
    // without a handler refuses.
    accept = static_cast<bool>(OnDragOver);
    if (OnDragOver)
        OnDragOver(this, source, x, y, state, accept);
}

void TControl::DragDrop(TObject* source, int32_t x, int32_t y) {
    if (OnDragDrop)
        OnDragDrop(this, source, x, y);
}

void TControl::DoEndDrag(TObject* target, int32_t x, int32_t y) {
    if (OnEndDrag)
        OnEndDrag(this, target, x, y);
}

void TControl::DoStartDrag() {
    if (OnStartDrag)
        OnStartDrag(this);
}

void TControl::DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra) {
    // The extra set adds what the message keys do not carry: ssDouble for the second press of a
    // double click.
    MouseDown(button, KeysToShiftState(m.WParam) + extra, LoSmall(m.LParam), HiSmall(m.LParam));
}

void TControl::DoMouseUp(TMessage& m, TMouseButton button) {
    MouseUp(button, KeysToShiftState(m.WParam), LoSmall(m.LParam), HiSmall(m.LParam));
}

void TControl::WMLButtonDown(TMessage& m) {
    // Capture brings the release back here even if the pointer has left the control, so the
    // pressed state can be ended.
    if (controlStyle_.Contains(csCaptureMouse))
        SetMouseCapture(true);
    // Remembers that the press began on this control; WMLButtonUp needs it to make a click of the
    // release.
    if (controlStyle_.Contains(csClickEvents))
        controlState_.Include(csClicked);
    controlState_.Include(csLButtonDown);
    DoMouseDown(m, mbLeft, {});
    DefaultHandler(m);
}

void TControl::WMLButtonUp(TMessage& m) {
    DefaultHandler(m);
    // Capture and the pressed flags are given up before Click runs, so a handler that opens a
    // window or sends messages does not find the control still pressed.
    if (controlStyle_.Contains(csCaptureMouse))
        SetMouseCapture(false);
    controlState_.Exclude(csLButtonDown);
    if (controlState_.Contains(csClicked)) {
        controlState_.Exclude(csClicked);
        // A release outside cancels the click: on a control 97 by 17, letting go at (120, 5)
        // raises OnMouseUp but not OnClick. When both are raised, OnClick comes first.
        if (ClientRect().Contains({LoSmall(m.LParam), HiSmall(m.LParam)}))
            Click();
    }
    DoMouseUp(m, mbLeft);
}

void TControl::WMLButtonDblClk(TMessage& m) {
    if (controlStyle_.Contains(csCaptureMouse))
        SetMouseCapture(true);
    // Does not set csClicked, so a double click gives one OnClick from the first release, then
    // OnDblClick, and no OnClick from the second release.
    if (controlStyle_.Contains(csClickEvents))
        DblClick();
    DoMouseDown(m, mbLeft, {ssDouble});
    DefaultHandler(m);
}

void TControl::WMRButtonDown(TMessage& m) {
    DoMouseDown(m, mbRight, {});
    DefaultHandler(m);
}

void TControl::WMRButtonUp(TMessage& m) {
    DefaultHandler(m);
    DoMouseUp(m, mbRight);
    // The control's popup menu shows at the pointer.
    if (popupMenu_ && popupMenu_->AutoPopup()) {
        // The message holds a client point, while Popup is given a screen point.
        const TPoint at = ClientToScreen({LoSmall(m.LParam), HiSmall(m.LParam)});
        // Set before Popup, so that the menu's handlers can tell which control it was opened for.
        popupMenu_->SetPopupComponent(this);
        popupMenu_->Popup(at.X, at.Y);
    }
}

void TControl::WMRButtonDblClk(TMessage& m) {
    DoMouseDown(m, mbRight, {ssDouble});
    DefaultHandler(m);
}

void TControl::WMMButtonDown(TMessage& m) {
    DoMouseDown(m, mbMiddle, {});
    DefaultHandler(m);
}

void TControl::WMMButtonUp(TMessage& m) {
    DefaultHandler(m);
    DoMouseUp(m, mbMiddle);
}

void TControl::WMMouseMove(TMessage& m) {
    MouseMove(KeysToShiftState(m.WParam), LoSmall(m.LParam), HiSmall(m.LParam));
    DefaultHandler(m);
}

void TControl::WMMouseWheel(TMessage& m) {
    // Unlike the button messages, the wheel message carries a screen point. The low word of WParam
    // holds the keys and the high word the wheel distance.
    const TPoint screen{LoSmall(m.LParam), HiSmall(m.LParam)};
    if (!DoMouseWheel(KeysToShiftState(LoSmall(m.WParam)), HiSmall(m.WParam), screen)) {
        // Not handled here: the parent may scroll.
        if (parent_)
            m.Result = parent_->Perform(WM_MOUSEWHEEL, m.WParam, m.LParam);
        else
            DefaultHandler(m);
    } else {
        // Tells the sender the wheel was used; a child that passed the message up copies this
        // result into its own message.
        m.Result = 1;
    }
}

void TControl::WMCancelMode(TMessage& m) {
    if (MouseCapture())
        SetMouseCapture(false);
    // Dropping the flag keeps a release that arrives after the cancel from counting as a click.
    controlState_.Exclude(csClicked);
    controlState_.Exclude(csLButtonDown);
    DefaultHandler(m);
}

void TControl::WMCaptureChanged(TMessage& m) {
    DefaultHandler(m);
}
void TControl::CMMouseEnter(TMessage& m) {}
void TControl::CMMouseLeave(TMessage& m) {}
void TControl::CMEnabledChanged(TMessage& m) {
    Invalidate();
}
void TControl::CMVisibleChanged(TMessage& m) {
    Invalidate();
}
void TControl::CMFontChanged(TMessage& m) {
    Invalidate();
}
void TControl::CMColorChanged(TMessage& m) {
    Invalidate();
}
void TControl::CMTextChanged(TMessage& m) {
    Invalidate();
}

void TControl::CMParentFontChanged(TMessage& m) {
    if (!parentFont_ || !parent_)
        return;
    // Assign triggers FontChanged, which the flag silences; the CM_FONTCHANGED message is then
    // sent by hand, once the copy is complete.
    fontChanging_ = true;
    font_.Assign(*parent_->Font());
    fontChanging_ = false;
    Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::CMParentColorChanged(TMessage& m) {
    if (!parentColor_ || !parent_)
        return;
    // Written straight to the field, because SetColor would clear parentColor_ and end the
    // following.
    color_ = parent_->Color();
    Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::CMParentShowHintChanged(TMessage& m) {
    // Sets the field directly for the same reason: SetShowHint would clear parentShowHint_.
    if (parentShowHint_ && parent_)
        showHint_ = parent_->ShowHint();
}

void TControl::CMHintShow(TMessage& m) {}

void TControl::CMHitTest(TMessage& m) {
    // Counts any point asked about as part of the control; a descendant with holes or another
    // shape can override this.
    m.Result = HTCLIENT;
}

TCustomForm* GetParentForm(const TControl* control) {
    const TControl* c = control;
    // Climbs to the topmost parent and tests just that one, so a form placed inside another form
    // yields the outer one. A null control, or a top that is not a form, gives nullptr.
    while (c && c->Parent())
        c = c->Parent();
    return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(c));
}
