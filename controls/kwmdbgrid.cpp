// TkwmDBGrid: columns, construction, options and extended options, the
// settings that repaint, and the module's class registration.

#include "controls/kwmdbgrid.h"

#include <algorithm>

#include "platform/db/dataset.h"
#include "platform/rtl/classregistry.h"
#include "platform/rtl/properties.h"
#include "platform/ui/winapi.h"

namespace {
// The names stand in the order of TExOption's enumerators, from eoAutoWidth at 0 to
// eoNoQuickSelectAll at 18. A new option has to go at the same place in both lists, or a name
// would stand for another option. The tables below follow their own enums in the same way.
const TEnumInfo kExOptionsInfo{
    "TExOptions",
    {"eoAutoWidth", "eoBooleanAsCheckBox", "eoCheckBoxSelect", "eoCellHint", "eoDisableDelete",
     "eoDisableInsert", "eoDrawGraphicField", "eoENTERlikeTAB", "eoFixedLikeColumn",
     "eoKeepSelection", "eoRowSizing", "eoSelectedTitle", "eoShowGlyphs", "eoTitleButtons",
     "eoTitleLines", "eoHideNoDataMsg", "eoAutoEditDropDown", "eoShowNullCheckState",
     "eoNoQuickSelectAll"}};
const TEnumInfo kAEFieldsInfo{"TAEFields",
                              {"aefAll", "aefString", "aefFixedChar", "aefInteger", "aefFloat",
                               "aefBCD", "aefMemo", "aefDate", "aefTime", "aefDateTime"}};
const TEnumInfo kSortTypeInfo{"TkwmSortType", {"stNone", "stAscending", "stDescending"}};
const TEnumInfo kEllipsisInfo{"TkwmTextEllipsis", {"teNone", "teEnd", "teMiddle"}};
const TEnumInfo kMemoDisplayInfo{"TMemoTextDisplay",
                                 {"mtdStandard", "mtdFull", "mtdCropped", "mtdLine1", "mtdPMark"}};
const TEnumInfo kAlignmentInfo{"TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}};
}  // namespace

// Published properties (as a stored form holds them).
VOD_IMPLEMENT_CLASS(
    TkwmDBColumn, Publish::Boolean("Filtered", &TkwmDBColumn::Filtered, &TkwmDBColumn::SetFiltered),
    Publish::Boolean("UseImages", &TkwmDBColumn::UseImages, &TkwmDBColumn::SetUseImages),
    Publish::Enum("SortType", kSortTypeInfo, &TkwmDBColumn::SortType, &TkwmDBColumn::SetSortType),
    Publish::Integer("Tag", &TkwmDBColumn::Tag, &TkwmDBColumn::SetTag),
    Publish::Enum("TextEllipsis", kEllipsisInfo, &TkwmDBColumn::TextEllipsis,
                  &TkwmDBColumn::SetTextEllipsis),
    Publish::Boolean("FixedWidth", &TkwmDBColumn::FixedWidth, &TkwmDBColumn::SetFixedWidth),
    Publish::Enum("MemoTextDisplay", kMemoDisplayInfo, &TkwmDBColumn::MemoTextDisplay,
                  &TkwmDBColumn::SetMemoTextDisplay),
    Publish::Boolean("ForceHint", &TkwmDBColumn::ForceHint, &TkwmDBColumn::SetForceHint),
    Publish::Object("EditorParams", &TkwmDBColumn::EditorParams, &TkwmDBColumn::SetEditorParams),
    Publish::Enum("gAlignH", kAlignmentInfo, &TkwmDBColumn::gAlignH, &TkwmDBColumn::SetgAlignH))
VOD_IMPLEMENT_CLASS(TkwmDBGridColumns)
VOD_IMPLEMENT_CLASS(
    TkwmDBGrid,
    Publish::Set("AEFieldList", kAEFieldsInfo, &TkwmDBGrid::AEFieldList,
                 &TkwmDBGrid::SetAEFieldList),
    Publish::Object("GridStyle", &TkwmDBGrid::GridStyle, &TkwmDBGrid::SetGridStyle),
    Publish::Color("GridLineColour", &TkwmDBGrid::GridLineColour, &TkwmDBGrid::SetGridLineColour),
    Publish::Set("ExOptions", kExOptionsInfo, &TkwmDBGrid::ExOptions, &TkwmDBGrid::SetExOptions),
    Publish::String("HintField", &TkwmDBGrid::HintField, &TkwmDBGrid::SetHintField),
    Publish::Integer("FixedCols", &TkwmDBGrid::FixedCols, &TkwmDBGrid::SetFixedCols),
    Publish::Integer("WidthOfIndicator", &TkwmDBGrid::WidthOfIndicator,
                     &TkwmDBGrid::SetWidthOfIndicator),
    Publish::Boolean("YesIsTick", &TkwmDBGrid::YesIsTick, &TkwmDBGrid::SetYesIsTick))

const TExOptions TkwmDBGrid::kDefaultExOptions{
    eoAutoWidth,     eoBooleanAsCheckBox, eoCellHint,   eoDisableDelete,
    eoDisableInsert, eoKeepSelection,     eoTitleLines, eoAutoEditDropDown};
// The indicator, editing, line and multi-select options are left out, so a new grid starts as a
// row-selecting list with titles.
const TDBGridOptions TkwmDBGrid::kDefaultOptions{
    dgTitles, dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit};

// The initialiser of a function-local static runs on the first call alone, which is what makes
// repeated calls harmless. Each grid constructor calls this, so the column classes are registered
// before a grid is used.
void RegisterKwmDBGridClasses() {
    static const bool registered = [] {
        RegisterClasses({&TkwmDBColumn::StaticClass(), &TkwmDBGridColumns::StaticClass()});
        return true;
    }();
    (void)registered;
}

// --- TkwmDBColumn -------------------------------------------------------------------------

TkwmDBColumn::TkwmDBColumn(TCollection* collection)
    : TColumn(collection), editorParams_(std::make_unique<TkwmDBEditParams>()) {}

TkwmDBColumn::~TkwmDBColumn() = default;

// The cast gives null when the column has no grid or sits in one of another kind, so callers test
// the result before using it.
TkwmDBGrid* TkwmDBColumn::KwmGrid() const {
    return dynamic_cast<TkwmDBGrid*>(Grid());
}

// Only row 0 is repainted, because the filter mark is part of the title.
void TkwmDBColumn::SetFiltered(bool v) {
    filtered_ = v;
    if (TkwmDBGrid* g = KwmGrid())
        g->InvalidateRow(0);
}

void TkwmDBColumn::SetWidth(int32_t value) {
    TkwmDBGrid* g = KwmGrid();
    // fittingColumns_ starts true and is cleared in CreateWnd, so widths set before the window
    // exists leave the base widths alone. The reset comes before the base class applies the width,
    // so a refit caused by the change already finds it done.
    if (value != Width() && (g == nullptr || !g->fittingColumns_)) {
        if (g)
            g->ResetColumnBaseWidths();
    }
    TColumn::SetWidth(value);
}

// The early return keeps OnSortChanged from firing when nothing changes. The new value is stored
// before the event, so a handler that reads SortType sees it. Without a TkwmDBGrid the value is
// stored and no event is raised.
void TkwmDBColumn::SetSortType(TkwmSortType v) {
    if (v == sortType_)
        return;
    sortType_ = v;
    if (TkwmDBGrid* g = KwmGrid()) {
        g->Invalidate();
        if (g->OnSortChanged)
            g->OnSortChanged(g, this);
    }
}

// The column keeps its own parameter object and copies into it, so the caller still owns v. Null
// and the column's own object are ignored.
void TkwmDBColumn::SetEditorParams(TkwmDBEditParams* v) {
    if (v == nullptr || v == editorParams_.get())
        return;
    // The stored settings, field by field (the parameters have no Assign).
    editorParams_->SetAllowedInput(v->AllowedInput());
    editorParams_->SetAutoEditType(v->AutoEditType());
    editorParams_->SetCellEditor(v->CellEditor());
    editorParams_->DateTime()->Assign(v->DateTime());
    editorParams_->Lookup()->Assign(v->Lookup());
    editorParams_->Numbers()->Assign(v->Numbers());
    editorParams_->Simple()->Assign(v->Simple());
    editorParams_->PickList()->Assign(v->PickList());
    editorParams_->SetMultiDelim(v->MultiDelim());
}

// A source of another class gets the base class copy alone. Otherwise the copying is bracketed by
// the collection's update calls, if there is a collection, so the changes count as one update.
void TkwmDBColumn::Assign(const TPersistent* source) {
    auto* s = dynamic_cast<const TkwmDBColumn*>(source);
    if (s == nullptr) {
        TColumn::Assign(source);
        return;
    }
    TCollection* c = Collection();
    if (c)
        c->BeginUpdate();
    try {
        TColumn::Assign(source);
        // This goes through the setter, so a differing sort type repaints the grid and raises
        // OnSortChanged while the update is still open.
        SetSortType(s->sortType_);
        tag_ = s->tag_;
        textEllipsis_ = s->textEllipsis_;
    } catch (...) {
        // The update is closed before the exception travels on; otherwise the collection would
        // stay locked in its updating state.
        if (c)
            c->EndUpdate();
        throw;
    }
    if (c)
        c->EndUpdate();
}

void TkwmDBColumn::RestoreDefaults() {
    TColumn::RestoreDefaults();
    // With -1 the next automatic sizing takes a fresh starting width instead of one from before
    // the reset.
    baseWidth_ = -1;
}

// Passing the item class makes the collection create TkwmDBColumn items, which the static casts in
// Add and GetColumn rely on.
TkwmDBGridColumns::TkwmDBGridColumns(TCustomDBGrid* grid)
    : TDBGridColumns(grid, TCollection::ItemsOf<TkwmDBColumn>()) {}

// --- construction -----------------------------------------------------------------------

TkwmDBGrid::TkwmDBGrid(TComponent* owner) : TDBGrid(owner, &TkwmDBGrid::CreateColumns) {
    RegisterKwmDBGridClasses();
    cellFont_.Assign(*Font());
    gridStyle_ = std::make_unique<TkwmDBGridStyle>(this);

    // Indicator images: the size of the arrow, white-on-olive art whose
    // corner colour is transparent.
    TBitmap arrow;
    // The arrow is loaded once just to give the image list its dimensions; the loop below loads it
    // again as the first image.
    arrow.LoadFromResourceName("KWM_DBGARROW");
    indicatorImages_ = std::make_unique<TImageList>(arrow.Width(), arrow.Height());
    // Load order fixes the image index, and TkwmIndicatorType values below indNone are used as
    // that index, so this list must keep the enum's order. For example, indEdit has the value 1
    // and finds the second bitmap, KWM_DBGEDIT.
    for (const char* name :
         {"KWM_DBGARROW", "KWM_DBGEDIT", "KWM_DBGINSERT", "KWM_MSDOT", "KWM_MSARROW"}) {
        TBitmap b;
        b.LoadFromResourceName(name);
        indicatorImages_->AddMasked(&b, clDefault);
    }

    // The indicator images must exist by now, because SetExOptions reads their width through
    // WideIndicatorWidth. exOptions_ is still empty here, so the defaults differ from it and get
    // past the equality test.
    SetExOptions(kDefaultExOptions);
    SetOptions(kDefaultOptions);
    SetCtl3D(false);
    SetParentCtl3D(false);
}

TkwmDBGrid::~TkwmDBGrid() {
    pressBookmark_.clear();
}

// This is static because the base constructor calls it through a pointer, at a time when a virtual
// call would not yet reach TkwmDBGrid.
std::unique_ptr<TDBGridColumns> TkwmDBGrid::CreateColumns(TCustomDBGrid* grid) {
    return std::make_unique<TkwmDBGridColumns>(grid);
}

// CellEditor casts the in-place editor without a check, so this must go on returning a
// TkwmDBCellEditor.
TInplaceEdit* TkwmDBGrid::CreateEditor() {
    return new TkwmDBCellEditor(this);
}

// The result is null until an editor has been created, as ColExit allows for.
TkwmDBCellEditor* TkwmDBGrid::CellEditor() const {
    return static_cast<TkwmDBCellEditor*>(InplaceEditor());
}

// The system metrics are read on the first call and kept for the rest of the run.
TPoint TkwmDBGrid::CheckBoxSize() {
    static const TPoint size{GetSystemMetrics(SM_CXMENUCHECK), GetSystemMetrics(SM_CYMENUCHECK)};
    return size;
}

// A bookmark means something only to the dataset that gave it, so it is dropped when the dataset
// or its source goes away. Both tests run before the base class handles the notice, while
// DataSource() can still be compared with the component.
void TkwmDBGrid::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove && DataSource() && component == DataSource()->DataSet())
        pressBookmark_.clear();
    if (operation == opRemove && component == DataSource())
        pressBookmark_.clear();
    TDBGrid::Notification(component, operation);
}

// --- options ------------------------------------------------------------------------------

TDBGridOptions TkwmDBGrid::Options() const {
    TDBGridOptions o = TDBGrid::Options();
    o.Exclude(dgMultiSelect);
    if (multiSelect_)
        o.Include(dgMultiSelect);
    return o;
}

// Multi-selection is split off before the base class sees the options, because this grid does its
// own. Switching it off also empties the selected rows, and a switch either way forgets the range
// anchor.
void TkwmDBGrid::SetOptions(TDBGridOptions value) {
    const bool multi = value.Contains(dgMultiSelect);
    value.Exclude(dgMultiSelect);
    // A stored form that asks for the editor at once gets it after loading.
    if (value.Contains(dgAlwaysShowEditor) && ComponentState().Contains(csLoading)) {
        // The request is kept in the flag and carried out by CreateWnd or Loaded.
        value.Exclude(dgAlwaysShowEditor);
        showEditorAfterLoading_ = true;
    }
    TDBGrid::SetOptions(value);
    if (multi != multiSelect_) {
        multiSelect_ = multi;
        if (!multi)
            SelectedRows()->Clear();
        rangeAnchorSet_ = false;
    }
}

// This is the room for a check box beside an indicator image. With both line options on, a check
// box 13 wide and images 11 wide give 4 + 13 + 11 = 28; if either line option is off, the margin
// is 8 and the result 32.
int32_t TkwmDBGrid::WideIndicatorWidth() const {
    const TDBGridOptions o = TDBGrid::Options();
    const int32_t margin = o.Contains(dgColLines) && o.Contains(dgRowLines) ? 4 : 8;
    return margin + CheckBoxSize().X + indicatorImages_->Width();
}

void TkwmDBGrid::SetExOptions(TExOptions v) {
    if (v == exOptions_)
        return;
    exOptions_ = v;
    // Row sizing is carried out by the underlying grid, so the extended option is mirrored into
    // its own option set.
    TGridOptions g = OptionsValue();
    if (v.Contains(eoRowSizing))
        g.Include(goRowSizing);
    else
        g.Exclude(goRowSizing);
    SetOptionsValue(g);
    // The width switches only between the two standard values, so a width the user or a form has
    // set otherwise is kept. If the wide value is 28, turning on eoCheckBoxSelect takes 11 to 28
    // and turning it off takes 28 back to 11.
    const int32_t wide = WideIndicatorWidth();
    if (!v.Contains(eoCheckBoxSelect) && widthOfIndicator_ == wide)
        SetWidthOfIndicator(kIndicatorWidth);
    else if (v.Contains(eoCheckBoxSelect) && widthOfIndicator_ == kIndicatorWidth)
        SetWidthOfIndicator(wide);
    // Fitting waits until the indicator width is settled, since that column takes part of the
    // client width.
    if (exOptions_.Contains(eoAutoWidth))
        FitColumnsToWidth();
    ApplyTitleHeight();
    ApplyTitleLines();
    Invalidate();
}

// Null or the grid's own style copies nothing, but the title height and lines are still applied
// again.
void TkwmDBGrid::SetGridStyle(TkwmDBGridStyle* v) {
    if (v && v != gridStyle_.get())
        gridStyle_->Assign(v);
    ApplyTitleHeight();
    ApplyTitleLines();
}

void TkwmDBGrid::SetGridLineColour(TColor v) {
    if (v == gridLineColour_)
        return;
    gridLineColour_ = v;
    Invalidate();
}

void TkwmDBGrid::SetImages(TImageList* v) {
    images_ = v;
    Invalidate();
}

void TkwmDBGrid::SetYesIsTick(bool v) {
    if (v == yesIsTick_)
        return;
    yesIsTick_ = v;
    Invalidate();
}

// The source and its dataset are tested first, so the link is asked only when both exist.
bool TkwmDBGrid::HasActiveData() const {
    TDataSource* src = DataSource();
    return src && src->DataSet() && DataLink()->Active();
}

TRect TkwmDBGrid::ClientRect() const {
    return TDBGrid::ClientRect();
}

void TkwmDBGrid::CreateParams(TCreateParams& params) {
    TDBGrid::CreateParams(params);
    params.Style |= WS_TABSTOP;
}

void TkwmDBGrid::CreateWnd() {
    TDBGrid::CreateWnd();
    // From here on, a width set on a column counts as a deliberate change and resets the base
    // widths.
    fittingColumns_ = false;
    if (exOptions_.Contains(eoAutoWidth))
        FitColumnsToWidth();
    if (showEditorAfterLoading_) {
        // The flag is cleared before SetOptions, which may set it again: if the window is created
        // while the form is still loading, the request is postponed once more and Loaded completes
        // it.
        showEditorAfterLoading_ = false;
        // The overridden Options() is used so that dgMultiSelect survives the round trip; with the
        // base set, SetOptions would switch multi-selection off and clear the selected rows.
        SetOptions(Options() + TDBGridOptions{dgAlwaysShowEditor});
    }
    SetDefaultDrawing(false);
}

void TkwmDBGrid::Loaded() {
    TDBGrid::Loaded();
    // Without a window handle the flag stays set, and CreateWnd shows the editor later.
    if (showEditorAfterLoading_ && HandleAllocated()) {
        showEditorAfterLoading_ = false;
        SetOptions(Options() + TDBGridOptions{dgAlwaysShowEditor});
    }
}

// --- reactions of the base grid ------------------------------------------------------------

void TkwmDBGrid::WMSize(TMessage& m) {
    TDBGrid::WMSize(m);
    if (!ComponentState().Contains(csLoading))
        Invalidate();
}

void TkwmDBGrid::WMHScroll(TMessage& m) {
    TDBGrid::WMHScroll(m);
    // Scrolling can shift pixels that are already painted, and stripes moved along with them would
    // no longer match, so the whole grid is repainted.
    if (gridStyle_->UseStripes())
        Invalidate();
}

void TkwmDBGrid::Scroll(int32_t distance) {
    if (gridStyle_->UseStripes())
        Invalidate();
    TDBGrid::Scroll(distance);
    // Column 0 holds the indicators, whose marks depend on both the current row and the selection,
    // so it is redrawn when the current row moves.
    if (TDBGrid::Options().Contains(dgIndicator) && HandleAllocated() && multiSelect_)
        InvalidateCol(0);
}

// The columns are refitted before OnTopLeftChanged is raised, so a handler sees the final widths.
// A title button still held down is released, because another column may now lie under it.
void TkwmDBGrid::TopLeftChanged() {
    if (TDBGrid::Options().Contains(dgRowSelect) && DefaultDrawing())
        InvalidateRow(Row());
    TDBGrid::TopLeftChanged();
    ReleaseTitleButton();
    if (exOptions_.Contains(eoAutoWidth))
        FitColumnsToWidth();
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
}

void TkwmDBGrid::ColExit() {
    TDBGrid::ColExit();
    // The editor is unbound from its field before it is hidden, so it cannot go on working for the
    // column just left.
    if (TkwmDBCellEditor* e = CellEditor()) {
        e->Params()->Editable = false;
        e->Params()->Field = nullptr;
        e->Hide();
    }
}

bool TkwmDBGrid::RowIsSelected() const {
    if (!(multiSelect_ || exOptions_.Contains(eoCheckBoxSelect)))
        return false;
    // This asks about the dataset's current record, so it answers for a given row only while the
    // data link stands on that row. The cast is needed because SelectedRows() is not const.
    return const_cast<TkwmDBGrid*>(this)->SelectedRows()->CurrentRowSelected();
}

// A selected row is highlighted whatever the base class would decide; other cells follow the base
// rule.
bool TkwmDBGrid::HighlightCell(int32_t dataCol, int32_t dataRow, const std::string& value,
                               TGridDrawState state) {
    if (RowIsSelected())
        return true;
    return TDBGrid::HighlightCell(dataCol, dataRow, value, state);
}

// A handler that sets handled replaces the move. Otherwise the cursor goes one record on, and the
// result is true only if it moved: on the last record MoveBy returns 0 and the wheel turn counts
// as unhandled.
bool TkwmDBGrid::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
    bool handled = false;
    if (OnMouseWheelDown)
        OnMouseWheelDown(this, shift, mousePos, handled);
    if (!handled && AcquireFocus() && DataLink()->Active())
        handled = DataLink()->DataSet()->MoveBy(1) != 0;
    return handled;
}

bool TkwmDBGrid::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
    bool handled = false;
    if (OnMouseWheelUp)
        OnMouseWheelUp(this, shift, mousePos, handled);
    // MoveBy returns 0 on the first record, so there the turn is reported as unhandled.
    if (!handled && AcquireFocus() && DataLink()->Active())
        handled = DataLink()->DataSet()->MoveBy(-1) != 0;
    return handled;
}

// True means the caller may go on, not that the grid has the focus: it is also returned when focus
// is not wanted, not possible or the form is being designed. Otherwise focus is requested and the
// outcome checked, with focus in the in-place editor counting as the grid's own.
bool TkwmDBGrid::AcquireFocus() {
    if (!acquireFocus_ || !CanFocus() || ComponentState().Contains(csDesigning))
        return true;
    if (!IsActiveControl())
        SetFocus();
    return IsActiveControl() || (InplaceEditor() && InplaceEditor()->Focused());
}
