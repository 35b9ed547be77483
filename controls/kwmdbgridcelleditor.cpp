// The cell editor: its parameters, its drop-down button, its frame, the
// pickers it opens for each editor kind and the results they write back.

#include "controls/kwmdbgridcelleditor.h"

#include <algorithm>

#include "controls/kwmdbgrid.h"
#include "platform/db/dataset.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/properties.h"
#include "platform/ui/menus.h"
#include "platform/ui/winapi.h"

namespace {
// The slot is a function-local static, so it is built at the first call and can be used from
// another file's static initializer. It owns the installed factory until the next exchange or
// program exit.
std::unique_ptr<TkwmCellPickerFactory>& FactorySlot() {
    static std::unique_ptr<TkwmCellPickerFactory> factory;
    return factory;
}

// The cast is unchecked. It holds because the predicates that call this are published for
// TkwmDBEditParams itself.
bool KindIs(const TObject& o, TkwmEditors kind) {
    return static_cast<const TkwmDBEditParams&>(o).CellEditor() == kind;
}
}  // namespace

// Installs a factory by exchanging it with the current one. The caller receives ownership of the
// previous factory, so dropping the return value destroys it and leaves pointers from
// CellPickerFactory dangling. Passing null uninstalls, and ShowPicker then opens no picker.
std::unique_ptr<TkwmCellPickerFactory> SetCellPickerFactory(
    std::unique_ptr<TkwmCellPickerFactory> factory) {
    std::swap(FactorySlot(), factory);
    return factory;
}

// The pointer is borrowed and is null while no factory is installed. ShowPicker fetches it anew on
// each call instead of keeping it.
TkwmCellPickerFactory* CellPickerFactory() {
    return FactorySlot().get();
}

// --- TkwmDBEditParams -----------------------------------------------------------------------

VOD_IMPLEMENT_CLASS(
    TkwmDBEditParams,
    Publish::Enum("AllowedInput", AfterKeyPressInfo(), &TkwmDBEditParams::AllowedInput,
                  &TkwmDBEditParams::SetAllowedInput),
    Publish::Enum("AutoEditType", AutoEditTypeInfo(), &TkwmDBEditParams::AutoEditType,
                  &TkwmDBEditParams::SetAutoEditType),
    Publish::Enum("CellEditor", EditorsInfo(), &TkwmDBEditParams::CellEditor,
                  &TkwmDBEditParams::SetCellEditor),
    Publish::Object("DateTime", &TkwmDBEditParams::DateTime, &TkwmDBEditParams::SetDateTime)
        .StoredIf([=](const TObject& o) { return KindIs(o, kwmEdDateTime); }),
    Publish::Object("Lookup", &TkwmDBEditParams::Lookup, &TkwmDBEditParams::SetLookup)
        .StoredIf([=](const TObject& o) { return KindIs(o, kwmEdLookup); }),
    Publish::Object("Numbers", &TkwmDBEditParams::Numbers, &TkwmDBEditParams::SetNumbers)
        .StoredIf([=](const TObject& o) { return KindIs(o, kwmEdNumeric); }),
    Publish::Object("Simple", &TkwmDBEditParams::Simple, &TkwmDBEditParams::SetSimple)
        .StoredIf([=](const TObject& o) { return KindIs(o, kwmEdAlpha) || KindIs(o, kwmEdMemo); }),
    Publish::Object("PickList", &TkwmDBEditParams::PickList, &TkwmDBEditParams::SetPickList)
        .StoredIf([=](const TObject& o) { return KindIs(o, kwmEdPickList); }),
    Publish::String("MultiDelim", &TkwmDBEditParams::MultiDelim, &TkwmDBEditParams::SetMultiDelim)
        .StoredIf([=](const TObject& o) {
            // This literal must equal the initial value of multiDelim_ in the header. If the two
            // differ, a column left at its default would be stored needlessly, or a changed
            // delimiter could be lost.
            return static_cast<const TkwmDBEditParams&>(o).MultiDelim() != "\r\n";
        }))

TkwmDBEditParams::TkwmDBEditParams()
    : dateTime_(std::make_unique<TDateTimeEditParams>()),
      lookup_(std::make_unique<TLookupEditParams>()),
      numbers_(std::make_unique<TNumericEditParams>()),
      simple_(std::make_unique<TSimpleEditParams>()),
      pickList_(std::make_unique<TMLPickParams>()) {}

TkwmDBEditParams::~TkwmDBEditParams() = default;

// --- TedButton --------------------------------------------------------------------------------

VOD_IMPLEMENT_CLASS(TedButton)

TedButton::TedButton(TComponent* owner) : TCustomControl(owner) {
    // Paint covers the whole control, so the background behind it need not be drawn first.
    SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
    SetTabStop(false);
    SetBounds(0, 0, 14, 14);
}

void TedButton::SetColours(TColor normalTop, TColor normalBottom, TColor hotTop, TColor hotBottom) {
    normalTop_ = normalTop;
    normalBottom_ = normalBottom;
    hotTop_ = hotTop;
    hotBottom_ = hotBottom;
    Invalidate();
}

void TedButton::SetFrameColor(TColor v) {
    // DrawFrame passes the colour on at each editor paint. Without this test each of those paints
    // would invalidate the button again, although nothing changed.
    if (v == frameColor_)
        return;
    frameColor_ = v;
    Invalidate();
}

// Pressing swaps the two ends of whichever colour pair is current. With the editor's colours a hot
// face runs from red to silver, and while pressed from silver to red. FaceBottom must apply the
// same swap, or the gradient would collapse to one colour.
TColor TedButton::FaceTop() const {
    const TColor top = hot_ ? hotTop_ : normalTop_;
    const TColor bottom = hot_ ? hotBottom_ : normalBottom_;
    return pressed_ ? bottom : top;
}

TColor TedButton::FaceBottom() const {
    const TColor top = hot_ ? hotTop_ : normalTop_;
    const TColor bottom = hot_ ? hotBottom_ : normalBottom_;
    return pressed_ ? top : bottom;
}

// Keeps the button square: the width argument is ignored and the height is used for both sides, so
// a call with 30 x 14 gives 14 x 14.
void TedButton::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    TCustomControl::SetBounds(left, top, height, height);
}

void TedButton::Paint() {
    TCanvas* canvas = Canvas();
    const int32_t w = Width(), h = Height();
    // System colours hold an index instead of channel values, so both ends are resolved to RGB
    // before they are split into bytes.
    const TColor top = ColorToRGB(FaceTop()), bottom = ColorToRGB(FaceBottom());
    // A pressed face moves one pixel right and down. The row and column this uncovers are painted
    // by the frame below.
    const int32_t shift = pressed_ ? 1 : 0;
    auto channel = [](TColor c, int s) { return static_cast<int32_t>((c >> s) & 0xFF); };
    canvas->Brush()->SetStyle(bsSolid);
    // The face is cut into 256 bands, and each channel is interpolated so that band 0 has the
    // exact top colour and band 255 the exact bottom one. From silver to white, band 18 gives 192
    // + 63 * 18 / 255 = 196. The arithmetic is signed because a channel may fall from top to
    // bottom.
    for (int32_t i = 0; i < 256; ++i) {
        TColor band = 0;
        for (int s : {0, 8, 16}) {
            const int32_t a = channel(top, s), b = channel(bottom, s);
            band |= static_cast<TColor>(a + (b - a) * i / 255) << s;
        }
        // Integer division makes most bands empty on a small button. At height 14, bands 0 to 17
        // start and end at row 0 and are skipped, and band 18 is the first to fill a row.
        // Consecutive bands share their edge, so no row is left out.
        const int32_t y0 = h * i / 256 + shift, y1 = h * (i + 1) / 256 + shift;
        if (y1 <= y0)
            continue;
        canvas->Brush()->SetColor(band);
        canvas->FillRect(Rect(shift, y0, w, y1));
    }
    canvas->Brush()->SetColor(frameColor_);
    canvas->FrameRect(Rect(0, 0, w, h));
    // The left side of the frame is overdrawn in the parent's colour, so the button merges with
    // the editor's text area. This has to follow FrameRect, which would otherwise draw the side
    // back.
    canvas->Pen()->SetColor(Parent() ? Parent()->Color() : clWindow);
    canvas->MoveTo(0, 0);
    canvas->LineTo(0, h);
}

void TedButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (button == mbLeft) {
        pressed_ = true;
        Invalidate();
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TedButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // A press whose pointer left the button was already cancelled by CMMouseLeave, so a later
    // release changes nothing here.
    if (button == mbLeft && pressed_) {
        pressed_ = false;
        Invalidate();
    }
    TCustomControl::MouseUp(button, shift, x, y);
}

void TedButton::CMMouseEnter(TMessage& m) {
    TCustomControl::CMMouseEnter(m);
    hot_ = true;
    Invalidate();
    if (OnHotChanged)
        OnHotChanged(this);
}

void TedButton::CMMouseLeave(TMessage& m) {
    TCustomControl::CMMouseLeave(m);
    hot_ = false;
    // Leaving cancels the press as well, so the face does not stay swapped if the mouse button is
    // released elsewhere.
    pressed_ = false;
    Invalidate();
    if (OnHotChanged)
        OnHotChanged(this);
    // Leaving to the left goes into the editor's text; any other way hides
    // the button.
    const TPoint p = ScreenToClient(GetCursorPos());
    // A pointer now at x = -1 is over the editor's text and the button stays. One at x = 5, y = 20
    // left downwards, so the handler is called and the editor hides the button.
    if (p.X >= 0 && OnLeftAway)
        OnLeftAway(this);
}

void TedButton::CMVisibleChanged(TMessage& m) {
    TCustomControl::CMVisibleChanged(m);
    if (OnVisibleChanged)
        OnVisibleChanged(this);
}

// --- TkwmDBCellEditor: construction and looks -------------------------------------------------

VOD_IMPLEMENT_CLASS(TkwmDBCellEditor,
                    Publish::Color("ColorEditing", &TkwmDBCellEditor::ColorEditing,
                                   &TkwmDBCellEditor::SetColorEditing),
                    Publish::Boolean("ButtonWanted", &TkwmDBCellEditor::ButtonWanted,
                                     &TkwmDBCellEditor::SetButtonWanted))

TkwmDBCellEditor::TkwmDBCellEditor(TComponent* owner)
    : TInplaceEdit(owner),
      params_(std::make_unique<TkwmDBEditParams>()),
      popup_(std::make_unique<TPopupMenu>(nullptr)) {
    SetColor(clWindow);
    button_ = new TedButton(this);
    button_->SetParent(this);
    button_->SetAlign(alRight);
    button_->SetColours(clSilver, clWhite, clRed, clSilver);
    button_->SetFrameColor(colorEditing_);
    button_->SetVisible(false);
    // These handlers capture the editor by raw pointer. The destructor has to clear each of them,
    // so a handler added here needs a matching line there.
    button_->OnClick = [this](TObject* sender) { ButtonClick(sender); };
    button_->OnHotChanged = [this](TObject*) { DrawFrame(); };
    button_->OnLeftAway = [this](TObject*) {
        if (button_)
            button_->Hide();
    };
    button_->OnVisibleChanged = [this](TObject*) { UpdateTextRect(); };
    // The menu was created without a component owner, so popup_ is its sole owner.
    SetPopupMenu(popup_.get());
}

// The button is a child that outlives this class's own members during destruction. Its handlers
// are cleared first, because a hide or leave notification arriving then would call into a partly
// destroyed editor. The menu is detached for a similar reason, before popup_ frees it.
TkwmDBCellEditor::~TkwmDBCellEditor() {
    if (button_) {
        button_->OnClick = nullptr;
        button_->OnHotChanged = nullptr;
        button_->OnLeftAway = nullptr;
        button_->OnVisibleChanged = nullptr;
    }
    SetPopupMenu(nullptr);
}

// Null while the editor has no grid or sits in a grid of another class, so callers test the result
// before using it.
TkwmDBGrid* TkwmDBCellEditor::DBGrid() const {
    return dynamic_cast<TkwmDBGrid*>(Grid());
}

void TkwmDBCellEditor::SetColorEditing(TColor v) {
    colorEditing_ = v;
    if (button_)
        button_->SetFrameColor(v);
    DrawFrame();
}

void TkwmDBCellEditor::SetButtonWanted(bool v) {
    buttonWanted_ = v;
    if (button_)
        button_->SetVisible(v);
}

// Deletes the text through the selection instead of assigning an empty string. TypeIntoGrid and
// LongTextResult use it to drop the old text before the result arrives.
void TkwmDBCellEditor::Clear() {
    SelectAll();
    ClearSelection();
}

void TkwmDBCellEditor::CreateParams(TCreateParams& params) {
    TInplaceEdit::CreateParams(params);
    // The button is a child window. Clipping it out keeps the editor's own painting from drawing
    // over it.
    params.Style |= WS_CLIPCHILDREN;
}

void TkwmDBCellEditor::CreateWnd() {
    TInplaceEdit::CreateWnd();
    // The text rectangle belongs to the window and is lost with it, so it is set again each time
    // the window is created.
    UpdateTextRect();
    if (button_)
        button_->Hide();
}

// The text keeps clear of the drop-down button only while the button
// shows: a hidden button's room would leave a narrow cell (a bracket, a
// link) no room for its value.
void TkwmDBCellEditor::UpdateTextRect() {
    // With a client width of 100 and a visible 14-pixel button the text ends at 100 - 14 - 2 = 84,
    // and with the button hidden at 98. The button's OnVisibleChanged handler calls this, which
    // keeps the two in step.
    const int32_t bw = button_ && button_->Visible() ? button_->Width() : 0;
    SetTextRect(Rect(0, 0, ClientWidth() - bw - 2, ClientHeight() + 1));
}

// Keeps the button fitted to the right edge and enforces a minimum height of 17. Setting 17 passes
// the test above 16, so the correction cannot repeat itself. At that height the button's side is
// 17 - 3 = 14.
void TkwmDBCellEditor::BoundsChanged() {
    if (Height() > 16) {
        if (button_) {
            // The constructor aligned the button to the right. Alignment has to be off here, or it
            // would override the bounds set next.
            button_->SetAlign(alNone);
            const int32_t h = Height() - 3;
            button_->SetBounds(Width() - h, 1, h, h);
        }
        UpdateTextRect();
    } else {
        SetHeight(17);
    }
}

void TkwmDBCellEditor::DrawFrame() {
    // The colour can be set before the window exists, and there is nothing to draw on until then.
    // The first WMPaint draws the frame.
    if (!HandleAllocated())
        return;
    TCanvas* canvas = OverlayCanvas();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(colorEditing_);
    canvas->FrameRect(Rect(0, 0, Width(), Height()));
    if (button_)
        button_->SetFrameColor(colorEditing_);
}

void TkwmDBCellEditor::WMPaint(TMessage& m) {
    // The inherited painting comes first, since it would otherwise cover the frame.
    TInplaceEdit::WMPaint(m);
    DrawFrame();
}

void TkwmDBCellEditor::CMMouseEnter(TMessage& m) {
    TInplaceEdit::CMMouseEnter(m);
    DrawFrame();
    if (buttonWanted_ && button_)
        button_->Show();
}

void TkwmDBCellEditor::CMMouseLeave(TMessage& m) {
    TInplaceEdit::CMMouseLeave(m);
    // Only when the pointer really left the editor (not into its button).
    const TPoint p = ScreenToClient(GetCursorPos());
    // Moving onto the button also counts as leaving the editor, though the pointer is still within
    // its bounds. Without this return the button would vanish just as the user reaches for it.
    if (p.X >= 0 && p.Y >= 0 && p.X < Width() && p.Y < Height())
        return;
    DrawFrame();
    if (button_)
        button_->Hide();
}

void TkwmDBCellEditor::CMExit(TMessage& m) {
    TInplaceEdit::CMExit(m);
    if (button_)
        button_->Hide();
    DrawFrame();
}

void TkwmDBCellEditor::ButtonClick(TObject*) {
    if (!params_->Editable)
        return;
    if (TkwmDBGrid* g = DBGrid())
        g->SetFocus();
    // Without this request ShowPicker would skip the date and calculator pickers for a column
    // whose AllowedInput is akpAllow. Left and Top are the editor's position inside the grid,
    // which is the coordinate system ShowPicker expects.
    dropDownRequested_ = true;
    ShowPicker(Left(), Top());
}

void TkwmDBCellEditor::DblClick() {
    // Unlike the button, a double click also needs a bound field and leaves the focus in the
    // editor. In other cases it keeps its ordinary text-editing meaning.
    if (params_->Field && params_->Editable) {
        SetFocus();
        dropDownRequested_ = true;
        ShowPicker(Left(), Top());
        return;
    }
    TInplaceEdit::DblClick();
}

// --- pickers ----------------------------------------------------------------------------------

TPoint TkwmDBCellEditor::PlacePicker(int32_t x, int32_t y, int32_t width, int32_t height) const {
    TkwmDBGrid* g = DBGrid();
    // Without a grid there is nothing to convert from, so the point is taken as a screen point
    // already.
    TPoint p = g ? g->ClientToScreen(TPoint{x, y}) : TPoint{x, y};
    const TRect work = Screen->WorkAreaRect();
    // A picker too wide for the space on the right is aligned with the editor's right edge
    // instead. With a work area 1920 wide, a cell at 1800 that is 100 wide and a 300-wide picker,
    // x becomes 1800 + 100 - 300 = 1600 and both end at 1900.
    if (p.X + width > work.Width())
        p.X = p.X + Width() - width;
    if (p.Y + height > work.Height())
        p.Y = work.Height() - height;
    // These limits come last because the shifts above can go negative. A picker 1100 high in a
    // work area of 1040 would start at -60 and is put at 1, so its top stays reachable.
    if (p.Y < 0)
        p.Y = 1;
    if (p.X < 0)
        p.X = 1;
    return p;
}

// Shows a picker and does not return until its drop-down has ended. The result callbacks run
// inside that call and find the picker through openPicker_. The caller keeps ownership and frees
// the picker afterwards.
template <class Picker>
void TkwmDBCellEditor::RunPicker(Picker* picker, int32_t x, int32_t y) {
    FlushMouseInput();
    const TPoint p = PlacePicker(x, y, picker->Width(), picker->Height());
    TControl* form = GetParentForm(this);
    // This has to be set before the drop-down starts, since the date, calculator and long text
    // results return at once when it is null.
    openPicker_ = picker;
    try {
        picker->DropDownAt(form ? static_cast<TControl*>(form) : DBGrid(), p.X, p.Y);
    } catch (...) {
        // The caller's unique_ptr frees the picker while the exception unwinds, so the pointer is
        // cleared on this path too.
        openPicker_ = nullptr;
        throw;
    }
    openPicker_ = nullptr;
}

void TkwmDBCellEditor::ShowPicker(int32_t x, int32_t y) {
    TkwmDBGrid* grid = DBGrid();
    TkwmDBEditParams* p = params_.get();
    // A read-only cell, or an editor without a DB grid, has nothing to open, so the editor itself
    // is hidden.
    if (!p->Editable || !grid) {
        Hide();
        return;
    }
    // One editor serves many columns. Resetting the case here keeps an upper-case text column from
    // affecting the next cell, and the kwmEdAlpha branch then sets its own.
    SetCharCase(ecNormal);
    TkwmCellPickerFactory* factory = CellPickerFactory();
    TField* field = p->Field;
    // This gates the date-time and numeric kinds alone, because those can also be typed. Lookup,
    // multi-pick, memo and pick list open their picker on each call.
    const bool dropWanted = dropDownRequested_ || p->AllowedInput() != akpAllow;
    switch (p->CellEditor()) {
        case kwmEdDateTime: {
            if (!dropWanted || !factory)
                break;
            auto picker = factory->CreateDateTimePicker(grid);
            if (!picker)
                break;
            picker->OnSetDateAndTime = [this] { DateTimeResult(); };
            const TkwmDateTimeKind kind = p->DateTime()->Kind();
            TDateTime start = 0;
            // Empty text, or text that does not parse as a date and time, starts the picker at the
            // present moment.
            if (Text().empty() || !TryStrToDateTime(Text(), start))
                start = Now();
            // The flags select the date part and the time part: kwmkDate passes true and false,
            // kwmkTime false and true, and any other kind true for both.
            picker->Setup(kind != kwmkTime, kind != kwmkDate, start);
            RunPicker(picker.get(), x, y);
            break;
        }
        case kwmEdNumeric: {
            if (!dropWanted || !factory)
                break;
            auto picker = factory->CreateCalculator(grid);
            if (!picker)
                break;
            picker->OnSaveValue = [this] { CalculatorResult(); };
            // A pending expression takes precedence over the cell's text. It is cleared straight
            // afterwards so that the next opening does not start with it again.
            picker->SetExpression(pendingExpression_.empty() ? Text() : pendingExpression_);
            pendingExpression_.clear();
            // An integer column gets zero decimals whatever its Decimals setting says.
            // CalculatorResult still cuts off a fraction, because the result handler may add one.
            picker->SetDecimals(p->Numbers()->IsInteger() ? 0 : p->Numbers()->Decimals());
            RunPicker(picker.get(), x, y);
            break;
        }
        case kwmEdLookup:
        case kwmEdMultiPick: {
            auto picker = factory ? factory->CreateLookup(grid) : nullptr;
            if (!picker)
                break;
            TkwmLookupSetup s;
            s.MultiDelim = p->MultiDelim();
            if (p->CellEditor() == kwmEdLookup) {
                const TLookupEditParams* l = p->Lookup();
                s.SessionName = l->SessionName();
                s.DatabaseName = l->DatabaseName();
                s.TableName = l->TableName();
                s.Map = l->Map();
                s.SQL = l->SQL();
                s.MultiSelect = l->MultiSelect();
                s.AddRecord = l->AddRecord();
                // The test reads as (MultiSelect and field) before the question mark. A
                // single-choice lookup therefore gets an empty Current, and a missing field is not
                // dereferenced.
                s.Current = l->MultiSelect() && field ? field->Text() : std::string();
            } else {
                s.MultiSelect = true;
                s.PickList = p->PickItems;
                s.Current = field ? field->Text() : std::string();
            }
            picker->OnResult = [this](const std::string& key, const std::string& display,
                                      const std::string& target) {
                LookupResult(key, display, target);
            };
            picker->Setup(s);
            RunPicker(picker.get(), x, y);
            break;
        }
        case kwmEdAlpha:
            // The spelling component is shared between columns through this one editor, so the
            // editor is registered or removed according to the present column.
            if (p->Spell) {
                if (p->Simple()->EnableSpelling())
                    p->Spell->AddControl(this);
                else
                    p->Spell->RemoveControl(this);
            }
            SetCharCase(p->Simple()->CharCase());
            dropDownRequested_ = false;
            // An empty cell is put into editing with Enter, unless the grid
            // already edits it: a second Enter would close the editor again
            // and the keys typed next would be lost.
            if (field && field->IsNull() && !grid->EditorMode())
                SynthesizeKey(VK_RETURN);
            break;
        case kwmEdMemo: {
            auto picker = factory ? factory->CreateLongText(grid) : nullptr;
            if (!picker)
                break;
            const bool spelling = p->Simple()->EnableSpelling() && p->Spell;
            // Live spelling needs both the column's setting and a spelling component. Without a
            // component the second call passes null, with both flags off.
            if (spelling)
                picker->SetSpelling(p->Spell, true, !p->Spell->LiveSpelling());
            else
                picker->SetSpelling(p->Spell, false, false);
            picker->SetCharCase(p->Simple()->CharCase());
            // The memo is loaded through AsString, the counterpart of the SetAsString that
            // WriteField uses for blobs, so whole contents are read and written.
            picker->SetText(field ? field->AsString() : std::string());
            // The width follows the column but is at least 200: a column of 120 gives 200, one of
            // 350 gives 350.
            picker->SetSize(std::max(p->ColumnWidth, 200), grid->Height());
            picker->OnAcceptEdits = [this] { LongTextResult(); };
            RunPicker(picker.get(), x, y);
            break;
        }
        case kwmEdPickList: {
            auto picker = factory ? factory->CreatePickList(grid) : nullptr;
            if (!picker)
                break;
            picker->OnResult = [this](const std::string& key, const std::string& path,
                                      int32_t tag) { PickListResult(key, path, tag); };
            picker->Setup(p->PickItems, grid->Images(), false);
            RunPicker(picker.get(), x, y);
            break;
        }
        case kwmEdProg:
            grid->SetFocus();
            FlushMouseInput();
            SynthesizeClick(GetCursorPos());
            // This kind opens no picker. The column's routine does the editing and receives the
            // editor's working parameters, not the column's own.
            if (p->EditProg)
                p->EditProg(grid, field, p);
            break;
        default:
            break;
    }
    // TypeIntoGrid and LongTextResult raise this flag while a picker is open. It is lowered here,
    // after the drop-down has returned.
    resultWriting_ = false;
}

// --- results ----------------------------------------------------------------------------------

void TkwmDBCellEditor::WriteField(TField* field, const std::string& text) {
    if (!field)
        return;
    TDataSet* ds = field->DataSet();
    // A field takes a value only while its dataset is being edited, so a browsing dataset is put
    // into edit state first. An insert or key search under way is left alone, because Edit would
    // be wrong for it.
    if (ds && ds->State() != dsEdit && ds->State() != dsInsert && ds->State() != dsSetKey)
        ds->Edit();
    // A memo takes its contents as a whole; its display text would be ignored.
    if (field->IsBlob())
        field->SetAsString(text);
    else
        field->SetText(text);
}

// Reports whether it wrote anything. Unmodified text, or text equal to what the field displays, is
// refused so that merely visiting a memo does not put the record into edit state. Fields with an
// OnSetText handler are refused as well.
bool TkwmDBCellEditor::CommitTypedBlob() {
    TField* field = params_->Field;
    if (!keyModified_ || !field || !field->IsBlob() || field->OnSetText || Text() == field->Text())
        return false;
    WriteField(field, TypedText(field));
    return true;
}

std::string TkwmDBCellEditor::TypedText(TField* field) const {
    TkwmDBGrid* grid = DBGrid();
    // The line-break marking belongs to a column, so it can be undone only when the grid's
    // selected column shows this very field. Otherwise the text is returned as it stands.
    if (!field->IsBlob() || !grid || grid->SelectedIndex() < 0 || grid->SelectedField() != field)
        return Text();
    return grid->MemoTextFromEdit(grid->Columns()->Items(grid->SelectedIndex()), Text());
}

void TkwmDBCellEditor::DateTimeResult() {
    auto* picker = dynamic_cast<TkwmDateTimePickerHook*>(openPicker_);
    if (!picker)
        return;
    const TDateTime value = picker->Value();
    std::string text;
    // A value of zero leaves the text empty, which writes an empty value to the field instead of a
    // zero date.
    if (value != 0) {
        const TkwmDateTimeKind kind = params_->DateTime()->Kind();
        // A fixed kind decides by itself. For kwmkDateTime the picker's own switches count, so
        // with the date shown and the time off, only the date is written.
        const bool showTime = kind == kwmkTime || (kind == kwmkDateTime && picker->ShowsTime());
        const bool showDate = kind == kwmkDate || (kind == kwmkDateTime && picker->ShowsDate());
        if (showDate && showTime)
            text = DateTimeToStr(value);
        else if (showDate)
            text = DateToStr(value);
        else if (showTime)
            text = TimeToStr(value);
    }
    // Closing does not free the picker, since RunPicker is still waiting in its drop-down.
    // Everything needed from it was read above.
    picker->Close();
    std::string additional;
    // The handler changes the text in place, and whatever it leaves there is stored and shown. The
    // second string has no use for this kind and is dropped.
    if (params_->OnEditResult)
        params_->OnEditResult(params_->Field, text, additional);
    WriteField(params_->Field, text);
    SetText(text);
    if (button_)
        button_->Hide();
}

void TkwmDBCellEditor::CalculatorResult() {
    auto* picker = dynamic_cast<TkwmCalculatorHook*>(openPicker_);
    if (!picker)
        return;
    std::string text = picker->ResultText();
    std::string additional;
    // A refused result leaves the calculator open, so this handler can run again for the same edit
    // and should tolerate repeated calls.
    if (params_->OnEditResult)
        params_->OnEditResult(params_->Field, text, additional);
    const char sep = FormatSettings.DecimalSeparator;
    // Keeps signs, digits and the decimal separator, and drops the rest. With a point as
    // separator, "1,234.50" becomes "1234.50". This runs after the handler, so text the handler
    // supplies is filtered too.
    std::string kept;
    for (char c : text)
        if (c == '+' || c == '-' || c == sep || (c >= '0' && c <= '9'))
            kept += c;
    text = kept;
    const TNumericEditParams* n = params_->Numbers();
    double value = 0;
    TFormatSettings fs = FormatSettings;
    if (!TryStrToFloat(text, value, fs))
        value = 0;
    const bool negative = !text.empty() && text[0] == '-';
    // The sign is judged by the first character. A column with positives alone takes "5" and
    // refuses "-5", and one with negatives alone does the reverse. Empty text and zero pass under
    // any setting.
    const bool accepted = text.empty() || (n->Positives() && n->Negatives()) ||
                          (n->Positives() && !n->Negatives() && !negative) ||
                          (n->Negatives() && !n->Positives() && negative) || value == 0;
    if (!accepted)
        return;  // the calculator stays open for correction
    // The fraction is cut off, not rounded: "12.9" is stored as "12".
    if (n->IsInteger()) {
        const size_t at = text.find(sep);
        if (at != std::string::npos)
            text.erase(at);
    }
    WriteField(params_->Field, text);
    SetText(text);
    if (button_)
        button_->Hide();
    // The close comes last because a refused value must leave the calculator open.
    picker->Close();
    resultWriting_ = false;
}

void TkwmDBCellEditor::LookupResult(const std::string& key, const std::string& display,
                                    const std::string& targetField) {
    // Copies are made because the handler may change both. The key then goes to the edited field,
    // and the display text to the target field if one is named.
    std::string k = key, d = display;
    if (params_->OnEditResult)
        params_->OnEditResult(params_->Field, k, d);
    WriteField(params_->Field, k);
    std::string shown = params_->Lookup()->ShowTextAs() == ludCol1 ? d : k;
    if (!targetField.empty() && params_->Field && params_->Field->DataSet())
        if (TField* target = params_->Field->DataSet()->FindField(targetField)) {
            WriteField(target, d);
            // Where the cell is the target's, the editor shows the value as
            // the grid starts editing it (several values of a memo one to a
            // line appear joined by " \xA7 "), not as the choice stored it.
            TkwmDBGrid* grid = DBGrid();
            if (params_->Lookup()->ShowTextAs() == ludCol1 && grid && grid->SelectedIndex() >= 0 &&
                grid->SelectedField() == target &&
                (target->DataType() == ftMemo || target->DataType() == ftFmtMemo))
                shown = grid->MemoEditText(grid->Columns()->Items(grid->SelectedIndex()), display,
                                           display);
        }
    SetText(shown);
    // This is tested because, unlike the results that read from the picker, this one gets its
    // values as arguments and works without an open picker.
    if (openPicker_)
        openPicker_->Close();
    if (button_)
        button_->Hide();
}

// Enters a result as if the user had typed it: the old text is cleared, then each byte is sent to
// the grid as a character message. Empty text just clears the editor.
void TkwmDBCellEditor::TypeIntoGrid(const std::string& text) {
    resultWriting_ = true;
    Clear();
    TkwmDBGrid* grid = DBGrid();
    if (text.empty() || !grid)
        return;
    grid->SetFocus();
    for (char c : text)
        grid->Perform(WM_CHAR, static_cast<unsigned char>(c), 0);
}

void TkwmDBCellEditor::PickListResult(const std::string& resultKey, const std::string& resultPath,
                                      int32_t tag) {
    std::string key = resultKey, path = resultPath;
    if (params_->OnEditResult)
        params_->OnEditResult(params_->Field, key, path);
    // The key is typed through the grid rather than stored with WriteField, so it takes the same
    // route as keyboard input.
    TypeIntoGrid(key);
    TDataSet* ds = params_->Field ? params_->Field->DataSet() : nullptr;
    for (const std::string& name : {params_->PickList()->DataFld(), params_->PickList()->TagFld()})
        if (ds && !name.empty())
            if (TField* f = ds->FindField(name))
                WriteField(f, path);
    if (button_)
        button_->Hide();
}

void TkwmDBCellEditor::LongTextResult() {
    auto* picker = dynamic_cast<TkwmLongTextHook*>(openPicker_);
    if (!picker)
        return;
    resultWriting_ = true;
    Clear();
    // The text is taken before the picker closes. The handler may still change it, and the field
    // and the editor then receive the same final string.
    std::string text = picker->Text();
    if (params_->OnEditResult) {
        std::string additional;
        params_->OnEditResult(params_->Field, text, additional);
    }
    WriteField(params_->Field, text);
    SetText(text);
    picker->Close();
    // The focus returns to the grid after the close, so that keys typed next reach the grid and
    // not the closed picker.
    if (TkwmDBGrid* g = DBGrid())
        g->SetFocus();
    if (button_)
        button_->Hide();
}
