#pragma once
// Controls: TControl (a rectangle on its parent with colour, font, caption,
// mouse handling and a replaceable window procedure), TWinControl (a
// control with a window of its own, children, focus and keys),
// TCustomControl (a windowed control that paints itself on its Canvas) and
// TGraphicControl (a control without a window, painted and fed with mouse
// messages by its parent).
//
// Every event of the window system reaches a control as a TMessage through
// WindowProc. WindowProc starts as WndProc, which may be replaced (and the
// old value kept and restored) to watch or change a control's messages.
// WndProc hands the message to Dispatch, which calls the control's message
// handler for it (the virtual WM... and CM... members below; a descendant
// overrides a handler and calls the inherited one to go on) or
// DefaultHandler for messages without one. DefaultHandler is the
// window system's own handling.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/enumset.h"
#include "platform/ui/graphics.h"
#include "platform/ui/messages.h"
#include "platform/ui/types.h"

class QWidget;
class QImage;
class TWinControl;
class TPopupMenu;
class TBridgeWidgetBase;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
using enum TAlign;
enum class TAnchorKind { akLeft, akTop, akRight, akBottom };
using enum TAnchorKind;
using TAnchors = TSet<TAnchorKind>;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using enum TMouseButton;
enum class TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using enum TShiftStateItem;
using TShiftState = TSet<TShiftStateItem>;

enum class TControlStyleItem {
    csAcceptsControls,
    csCaptureMouse,
    csDesignInteractive,
    csClickEvents,
    csFramed,
    csSetCaption,
    csOpaque,
    csDoubleClicks,
    csFixedWidth,
    csFixedHeight,
    csNoDesignVisible,
    csReplicatable,
    csNoStdEvents,
    csDisplayDragImage,
    csReflector,
    csActionClient,
    csMenuEvents,
    csParentBackground
};
using enum TControlStyleItem;
using TControlStyle = TSet<TControlStyleItem>;

enum class TControlStateItem {
    csLButtonDown,
    csClicked,
    csPalette,
    csReadingState,
    csAlignmentNeeded,
    csFocusing,
    csCreating,
    csPaintCopy,
    csCustomPaint,
    csDestroyingHandle,
    csDocking
};
using enum TControlStateItem;
using TControlState = TSet<TControlStateItem>;

enum class TDragMode { dmManual, dmAutomatic };
using enum TDragMode;
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
using enum TDragState;

// Cursors: the shapes of the mouse pointer.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                       int32_t X, int32_t Y)>;
using TMouseMoveEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta,
                                            TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TDragOverEvent = std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y,
                                          TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int32_t X, int32_t Y)>;
using TStartDragEvent = std::function<void(TObject* Sender)>;

// What a control may change before its hint shows (CM_HINTSHOW carries a
// pointer to one in LParam; a non-zero Result cancels the hint).
struct THintInfo {
    class TControl* HintControl = nullptr;
    TPoint HintPos;  // screen point of the hint window
    int32_t HintMaxWidth = 0;
    TColor HintColor = clInfoBk;
    TRect CursorRect;  // client area in which the hint stays
    TPoint CursorPos;  // client point of the mouse
    int32_t ReshowTimeout = 0;
    int32_t HideTimeout = 0;
    std::string HintStr;
};

// The key and button state as a shift state.
TShiftState KeysToShiftState(intptr_t keys);
// The shift state of the key message being handled: the modifiers that
// came with its key event while the bridge delivers it, otherwise the
// keyboard's present state.
TShiftState KeyDataToShiftState();

// Makes KeyDataToShiftState answer the modifiers of the key event being
// delivered, for the life of the scope (scopes nest).
class TKeyStateScope {
public:
    explicit TKeyStateScope(TShiftState state);
    ~TKeyStateScope();
    TKeyStateScope(const TKeyStateScope&) = delete;
    TKeyStateScope& operator=(const TKeyStateScope&) = delete;

private:
    TShiftState saved_;
    bool hadSaved_;
};

class TControl : public TComponent {
    VOD_CLASS(TControl, TComponent)

public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    // --- parent and geometry ---------------------------------------------
    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);
    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    // The client area in client coordinates.
    virtual TRect ClientRect() const;
    int32_t ClientWidth() const { return ClientRect().Width(); }
    int32_t ClientHeight() const { return ClientRect().Height(); }
    void SetClientWidth(int32_t v) { SetClientSize(v, ClientHeight()); }
    void SetClientHeight(int32_t v) { SetClientSize(ClientWidth(), v); }
    virtual void SetClientSize(int32_t width, int32_t height);
    // The screen point of the client area's top-left corner.
    virtual TPoint ClientOrigin() const;
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;
    TAlign Align() const { return align_; }
    void SetAlign(TAlign value);
    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors value) { anchors_ = value; }

    // --- state and looks ---------------------------------------------------
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible here and in every parent up to a shown top-level window.
    virtual bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value);
    TFont* Font() { return &font_; }
    const TFont* Font() const { return &font_; }
    void SetFont(TFont* value) {
        if (value)
            font_.Assign(*value);
    }
    // The font as a published object property.
    TFont* FontObject() const { return const_cast<TFont*>(&font_); }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool value);
    // Caption and Text are one string.
    const std::string& Caption() const { return text_; }
    void SetCaption(const std::string& value) { SetText(value); }
    const std::string& Text() const { return text_; }
    void SetText(const std::string& value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value) { hint_ = value; }
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool value);
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* value);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value);
    TControlStyle ControlStyle() const { return controlStyle_; }
    void SetControlStyle(TControlStyle value) { controlStyle_ = value; }
    TControlState ControlState() const { return controlState_; }
    void SetControlState(TControlState value) { controlState_ = value; }
    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode value) { dragMode_ = value; }
    TCursor DragCursor() const { return dragCursor_; }
    void SetDragCursor(TCursor value) { dragCursor_ = value; }

    // --- painting ------------------------------------------------------------
    virtual void Invalidate();
    // Paints what is invalid now.
    virtual void Update();
    virtual void Repaint();
    void Refresh() { Repaint(); }
    void BringToFront();
    void SendToBack();

    // --- messages --------------------------------------------------------------
    std::function<void(TMessage&)> WindowProc;
    intptr_t Perform(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
    virtual void WndProc(TMessage& message);
    virtual void Dispatch(TMessage& message);
    virtual void DefaultHandler(TMessage& message);

    bool MouseCapture() const;
    void SetMouseCapture(bool value);

    // --- dragging --------------------------------------------------------------
    void BeginDrag(bool immediate, int32_t threshold = -1);
    void EndDrag(bool drop);
    bool Dragging() const;

    // --- events ----------------------------------------------------------------
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnResize;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TEndDragEvent OnEndDrag;
    TStartDragEvent OnStartDrag;

    void Notification(TComponent* component, TOperation operation) override;
    void Loaded() override;

    virtual void Click();
    virtual void DblClick();

    // Called by the owning window of the layer (internal).
    virtual bool IsWindowed() const { return false; }

protected:
    virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
    virtual bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos);
    virtual void Resize();
    virtual void DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept);
    virtual void DragDrop(TObject* source, int32_t x, int32_t y);
    virtual void DoEndDrag(TObject* target, int32_t x, int32_t y);
    virtual void DoStartDrag();
    // The font or colour of the parent changed and this control follows it.
    virtual void ParentChanged() {}

    // Message handlers.
    virtual void WMLButtonDown(TMessage& m);
    virtual void WMLButtonUp(TMessage& m);
    virtual void WMLButtonDblClk(TMessage& m);
    virtual void WMRButtonDown(TMessage& m);
    virtual void WMRButtonUp(TMessage& m);
    virtual void WMRButtonDblClk(TMessage& m);
    virtual void WMMButtonDown(TMessage& m);
    virtual void WMMButtonUp(TMessage& m);
    virtual void WMMouseMove(TMessage& m);
    virtual void WMMouseWheel(TMessage& m);
    virtual void WMCancelMode(TMessage& m);
    virtual void WMCaptureChanged(TMessage& m);
    virtual void CMMouseEnter(TMessage& m);
    virtual void CMMouseLeave(TMessage& m);
    virtual void CMEnabledChanged(TMessage& m);
    virtual void CMVisibleChanged(TMessage& m);
    virtual void CMFontChanged(TMessage& m);
    virtual void CMColorChanged(TMessage& m);
    virtual void CMTextChanged(TMessage& m);
    virtual void CMParentFontChanged(TMessage& m);
    virtual void CMParentColorChanged(TMessage& m);
    virtual void CMParentShowHintChanged(TMessage& m);
    virtual void CMHintShow(TMessage& m);
    virtual void CMHitTest(TMessage& m);

    // Paint surface of a control without a window (internal).
    friend class TWinControl;
    friend class TApplication;
    friend class TDragController;
    // Asks the parent to realign after the alignment, bounds or visibility
    // changed.
    virtual void RequestAlign();
    void UpdateAnchorRules();

    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TWinControl* parent_ = nullptr;
    TFont font_;

private:
    void DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra);
    void DoMouseUp(TMessage& m, TMouseButton button);
    void FontChanged();

    TAlign align_ = alNone;
    TAnchors anchors_{akLeft, akTop};
    bool visible_ = true;
    bool enabled_ = true;
    TColor color_ = clWindow;
    bool parentColor_ = false;
    bool parentFont_ = true;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    std::string text_;
    std::string hint_;
    TPopupMenu* popupMenu_ = nullptr;
    TCursor cursor_ = crDefault;
    TCursor dragCursor_ = crDrag;
    TDragMode dragMode_ = dmManual;
    TControlStyle controlStyle_{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    TControlState controlState_;
    bool fontChanging_ = false;
};

// Window creation settings a control may adjust before its window exists.
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000u;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_BORDER = 0x00800000u;
constexpr uint32_t WS_DLGFRAME = 0x00400000u;
constexpr uint32_t WS_VSCROLL = 0x00200000u;
constexpr uint32_t WS_HSCROLL = 0x00100000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_TABSTOP = 0x00010000u;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020u;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200u;
constexpr uint32_t CS_DBLCLKS = 0x0008u;
constexpr uint32_t CS_DROPSHADOW = 0x00020000u;

struct TCreateParams {
    std::string Caption;
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    TWinControl* WndParent = nullptr;
    uint32_t WindowClassStyle = 0;
};

// A window handle: the windowed control itself.
using HWND = TWinControl*;

class TWinControl : public TControl {
    VOD_CLASS(TWinControl, TControl)

public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    bool IsWindowed() const override { return true; }

    // --- the window --------------------------------------------------------
    // The window; made on first use.
    HWND Handle();
    bool HandleAllocated() const { return widget_ != nullptr; }
    void HandleNeeded();
    // Destroys and makes the window again so that new creation settings
    // apply.
    void RecreateWnd();
    QWidget* Widget() const { return widget_; }

    // --- children ---------------------------------------------------------
    int32_t ControlCount() const { return static_cast<int32_t>(controls_.size()); }
    TControl* Controls(int32_t index) const { return controls_.at(index); }
    bool ContainsControl(const TControl* control) const;
    // The child control (windowed or not) at a client point, or nullptr.
    TControl* ControlAtPos(TPoint pos, bool allowDisabled, bool allowWinControls = false) const;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void DisableAlign();
    void EnableAlign();
    void Realign();

    // --- focus and tab order ------------------------------------------------
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value);
    int32_t TabOrder() const;
    void SetTabOrder(int32_t value);
    bool Focused() const;
    virtual bool CanFocus() const;
    virtual void SetFocus();
    int32_t BorderWidth() const { return borderWidth_; }
    // The border lies outside the client area: client coordinates start
    // this far into the window.
    TPoint ClientOffsetInWindow() const { return {borderWidth_, borderWidth_}; }
    void SetBorderWidth(int32_t value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool DoubleBuffered() const { return doubleBuffered_; }
    void SetDoubleBuffered(bool value) { doubleBuffered_ = value; }

    TRect ClientRect() const override;
    TPoint ClientOrigin() const override;
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void Invalidate() override;
    void Update() override;
    bool Showing() const override;
    void Loaded() override;

    // Renders the control and its children into canvas at (x, y).
    void PaintTo(TCanvas* canvas, int32_t x, int32_t y);

    // --- events ----------------------------------------------------------------
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    void WndProc(TMessage& message) override;
    void Dispatch(TMessage& message) override;
    void DefaultHandler(TMessage& message) override;

    // The paint buffer of the client area (internal).
    QImage* PaintBuffer() { return buffer_.get(); }
    // Paints the invalid buffer now (internal to the layer).
    void PaintBufferNow();
    void BufferDrawnOutsidePaint();

protected:
    virtual void CreateParams(TCreateParams& params);
    virtual void CreateWnd();
    virtual void DestroyWnd();
    void CreateHandle();
    void DestroyHandle();
    // Makes the widget of the window; controls over a native Qt widget
    // override it (internal to the layer).
    virtual QWidget* CreateWidget(const TCreateParams& params);
    // Whether the control paints its client area itself through the paint
    // buffer (false for controls over native widgets).
    virtual bool PaintsItself() const { return true; }
    virtual void AlignControls(TControl* control, TRect& rect);
    virtual void AdjustClientRect(TRect& rect) const;
    // The window paints its client area (TCustomControl: Paint).
    virtual void PaintWindow(TCanvas* canvas) {}
    void PaintControls(TCanvas* canvas);
    virtual void DoAutoSize();

    virtual void KeyDown(uint16_t& key, TShiftState shift);
    virtual void KeyUp(uint16_t& key, TShiftState shift);
    virtual void KeyPress(char& key);
    virtual void DoEnter();
    virtual void DoExit();
    bool DoKeyDown(TMessage& m);
    bool DoKeyUp(TMessage& m);
    bool DoKeyPress(TMessage& m);

    virtual void WMPaint(TMessage& m);
    virtual void WMEraseBkgnd(TMessage& m);
    virtual void WMSize(TMessage& m);
    virtual void WMMove(TMessage& m);
    virtual void WMSetFocus(TMessage& m);
    virtual void WMKillFocus(TMessage& m);
    virtual void WMKeyDown(TMessage& m);
    virtual void WMKeyUp(TMessage& m);
    virtual void WMChar(TMessage& m);
    virtual void WMSysKeyDown(TMessage& m);
    virtual void WMSysKeyUp(TMessage& m);
    virtual void WMNCHitTest(TMessage& m);
    virtual void WMSetCursor(TMessage& m);
    virtual void WMGetDlgCode(TMessage& m);
    virtual void CMEnter(TMessage& m);
    virtual void CMExit(TMessage& m);
    virtual void CMDialogKey(TMessage& m);
    virtual void CMDialogChar(TMessage& m);
    virtual void CNKeyDown(TMessage& m);
    virtual void CNKeyUp(TMessage& m);
    virtual void CNChar(TMessage& m);
    virtual void CMRecreateWnd(TMessage& m);
    void CMEnabledChanged(TMessage& m) override;
    void CMVisibleChanged(TMessage& m) override;
    void CMFontChanged(TMessage& m) override;
    void CMColorChanged(TMessage& m) override;
    void CMTextChanged(TMessage& m) override;
    void CMParentFontChanged(TMessage& m) override;
    void CMParentColorChanged(TMessage& m) override;
    void CMCursorChanged(TMessage& m);

    // Applies our state to the widget (internal).
    virtual void SyncWidget();
    void SyncWidgetGeometry();
    bool InvalidBuffer() const { return bufferInvalid_; }
    // Sizes the paint buffer to the client area (internal).
    void ResizeBuffer();

private:
    friend class TBridgeWidgetBase;
    friend class TControl;
    friend class TCustomForm;
    void AlignAll(TControl* control);
    void WidgetDestroyed();
    void ApplyAnchors(int32_t dw, int32_t dh);
    void UpdateTabOrder();

    std::vector<TControl*> controls_;  // z-order, bottom first (not owned)
    std::vector<TWinControl*> tabList_;
    QWidget* widget_ = nullptr;  // owned; deleted with DestroyWnd
    std::unique_ptr<QImage> buffer_;
    bool bufferInvalid_ = true;
    bool tabStop_ = false;
    int32_t borderWidth_ = 0;
    bool autoSize_ = false;
    bool doubleBuffered_ = false;
    int32_t alignLevel_ = 0;
    bool aligning_ = false;
    bool settingBounds_ = false;
    TCanvas paintCanvas_;  // bound to the buffer while painting children
    friend class TGraphicControl;
};

// A windowed control that paints itself: Paint draws on Canvas.
class TCustomControl : public TWinControl {
    VOD_CLASS(TCustomControl, TWinControl)

public:
    explicit TCustomControl(TComponent* owner);
    ~TCustomControl() override;
    TCanvas* Canvas();
    std::function<void(TObject* Sender)> OnPaint;

protected:
    virtual void Paint();
    void PaintWindow(TCanvas* canvas) override;

private:
    TCanvas canvas_;
};

// A control without a window: drawn on its parent's buffer, fed with mouse
// messages by its parent.
class TGraphicControl : public TControl {
    VOD_CLASS(TGraphicControl, TControl)

public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    TCanvas* Canvas();

protected:
    virtual void Paint() {}
    void Dispatch(TMessage& message) override;
    virtual void WMPaint(TMessage& m);

private:
    friend class TWinControl;
    TCanvas canvas_;
};

// The form the control sits on, or nullptr.
class TCustomForm* GetParentForm(const TControl* control);
// The control whose window is window, or nullptr.
inline TWinControl* FindControl(HWND window) {
    return window;
}
