// The data-aware grid: columns, the data link, selected rows, layout,
// painting and editing. Keys and mouse are in dbgrids_input.cpp.

#include "platform/ui/dbgrids.h"

#include <algorithm>

#include "platform/db/dataset.h"
#include "platform/rtl/properties.h"

// Dataset events arrive through TGridDataLink, which hands them to the grid, and the grid then
// adjusts its rows and repaints. LayoutChanged is the central rebuild: it refills or clears
// default columns, drops cached fields, sets the column and row counts and ends in UpdateRowCount,
// which sizes the link's record buffer to the rows that fit. Three numberings meet here:
// collection index, raw grid column (shifted by the indicator, hidden columns skipped) and record
// slot (grid row less the title row). The flags inLayout_, syncing_ and rebuilding_ keep the
// code's own changes from being taken for outside ones. Typed text waits in editText_ until the
// link asks for it through UpdateData.
VOD_IMPLEMENT_CLASS(TColumnTitle)
VOD_IMPLEMENT_CLASS(TColumn)
VOD_IMPLEMENT_CLASS(TDBGridColumns)
VOD_IMPLEMENT_CLASS(TCustomDBGrid)
VOD_IMPLEMENT_CLASS(TDBGrid)

// --- TColumnTitle -------------------------------------------------------------------------

TColumnTitle::TColumnTitle(TColumn* column) : column_(column) {}
TColumnTitle::~TColumnTitle() = default;

// A caption that was set wins even when it is empty, because the flag decides and not the text.
// Otherwise the field's label is used, and the bare field name serves while no field can be found.
std::string TColumnTitle::Caption() const {
    if (captionSet_)
        return caption_;
    if (TField* f = column_->Field())
        return f->DisplayLabel();
    return column_->FieldName();
}

void TColumnTitle::SetCaption(const std::string& value) {
    caption_ = value;
    captionSet_ = true;
    column_->NotifyChanged(false);
}

// Until SetFont is called, the grid's title font is copied in again on each call, so a change of
// the grid's font reaches the title without any notification between them.
TFont* TColumnTitle::Font() {
    if (!fontSet_)
        if (TCustomDBGrid* g = column_->Grid())
            font_.Assign(*g->TitleFont());
    return &font_;
}

void TColumnTitle::SetFont(TFont* value) {
    // A null value copies nothing but still marks the font as set: the title then keeps what font_
    // last held and stops following the grid.
    if (value)
        font_.Assign(*value);
    fontSet_ = true;
    column_->NotifyChanged(false);
}

void TColumnTitle::SetAlignment(TAlignment value) {
    alignment_ = value;
    column_->NotifyChanged(false);
}

TColor TColumnTitle::Color() const {
    if (colorSet_)
        return color_;
    if (TCustomDBGrid* g = column_->Grid())
        return g->FixedColor();
    return clBtnFace;
}

void TColumnTitle::SetColor(TColor value) {
    color_ = value;
    colorSet_ = true;
    column_->NotifyChanged(false);
}

// The flags travel with the values, so a property that was inherited in the source stays inherited
// here. No change is announced from this method; TColumn::Assign wraps the call in the
// collection's update bracket.
void TColumnTitle::Assign(const TPersistent* source) {
    auto t = dynamic_cast<const TColumnTitle*>(source);
    if (!t) {
        TPersistent::Assign(source);
        return;
    }
    caption_ = t->caption_;
    captionSet_ = t->captionSet_;
    font_.Assign(t->font_);
    fontSet_ = t->fontSet_;
    alignment_ = t->alignment_;
    color_ = t->color_;
    colorSet_ = t->colorSet_;
}

// Clearing the flags is enough for caption, font and color, since the getters ignore the stored
// values without them. Alignment has no flag and so must be reset itself.
void TColumnTitle::RestoreDefaults() {
    captionSet_ = fontSet_ = colorSet_ = false;
    alignment_ = taLeftJustify;
}

// --- TColumn -------------------------------------------------------------------------

TColumn::TColumn(TCollection* collection)
    : TCollectionItem(nullptr),
      title_(std::make_unique<TColumnTitle>(this)),
      pickList_(std::make_unique<TStringList>()) {
    // Join only now, so that the collection sees a complete column.
    SetCollection(collection);
}

TColumn::~TColumn() = default;

TCustomDBGrid* TColumn::Grid() const {
    auto c = dynamic_cast<TDBGridColumns*>(Collection());
    return c ? c->Grid() : nullptr;
}

// The field is looked up by name on first use and then cached. A failed lookup is not remembered,
// so a column whose field is missing now can still find it later. The cached pointer is good only
// as long as the dataset keeps its field objects, which is why LayoutChanged clears it.
TField* TColumn::Field() const {
    if (!field_ && !fieldName_.empty()) {
        TCustomDBGrid* g = Grid();
        if (g && g->DataLink()->Active() && g->DataLink()->DataSet())
            field_ = g->DataLink()->DataSet()->FindField(fieldName_);
    }
    return field_;
}

// Passing null clears only the cached pointer. The name stays, so the next Field() call may find a
// field by that name again.
void TColumn::SetField(TField* value) {
    field_ = value;
    if (value)
        fieldName_ = value->FieldName();
    Changed(true);
}

void TColumn::SetFieldName(const std::string& value) {
    fieldName_ = value;
    field_ = nullptr;
    Changed(true);
}

// The wider of data and title wins, each with 4 pixels added. With a display width of 10, a "0"
// that is 7 pixels wide and a title of 40 pixels, the result is max(74, 44) = 74. Without a field
// the grid's default width is used, and without a grid 64. Measuring leaves the title font
// selected in the grid's canvas, so painting code must set its own font afterwards.
int32_t TColumn::DefaultWidth() const {
    TCustomDBGrid* g = Grid();
    TField* f = Field();
    if (!g || !f)
        return g ? g->DefaultColWidth() : 64;
    TCanvas* canvas = g->Canvas();
    canvas->Font()->Assign(const_cast<TColumn*>(this)->fontSet_ ? font_ : *g->Font());
    const int32_t text = f->DisplayWidth() * canvas->TextWidth("0") + 4;
    canvas->Font()->Assign(*g->TitleFont());
    const int32_t titleWidth = canvas->TextWidth(title_->Caption()) + 4;
    return std::max(text, titleWidth);
}

int32_t TColumn::Width() const {
    return widthSet_ ? width_ : DefaultWidth();
}

void TColumn::SetWidth(int32_t value) {
    width_ = value;
    widthSet_ = true;
    Changed(false);
}

TAlignment TColumn::Alignment() const {
    if (alignmentSet_)
        return alignment_;
    if (TField* f = Field())
        return f->Alignment();
    return taLeftJustify;
}

void TColumn::SetAlignment(TAlignment value) {
    alignment_ = value;
    alignmentSet_ = true;
    Changed(false);
}

TColor TColumn::Color() const {
    if (colorSet_)
        return color_;
    if (TCustomDBGrid* g = Grid())
        return g->Color();
    return clWindow;
}

void TColumn::SetColor(TColor value) {
    color_ = value;
    colorSet_ = true;
    Changed(false);
}

TFont* TColumn::Font() {
    if (!fontSet_)
        if (TCustomDBGrid* g = Grid())
            font_.Assign(*g->Font());
    return &font_;
}

void TColumn::SetFont(TFont* value) {
    if (value)
        font_.Assign(*value);
    fontSet_ = true;
    Changed(false);
}

// A value set on the column overrides the field's in both directions. Setting false does not by
// itself make a field editable, though: CanEditShow and CanEditModify also ask the field's
// CanModify.
bool TColumn::ReadOnly() const {
    if (readOnlySet_)
        return readOnly_;
    TField* f = Field();
    return f && f->ReadOnly();
}

void TColumn::SetReadOnly(bool value) {
    readOnly_ = value;
    readOnlySet_ = true;
    Changed(false);
}

// Hiding or showing a column shifts the raw numbers of those after it, so this asks for a change
// of the whole collection, not of one item.
void TColumn::SetVisible(bool value) {
    if (value == visible_)
        return;
    visible_ = value;
    Changed(true);
}

void TColumn::SetPickList(TStrings* value) {
    if (value)
        pickList_->Assign(value);
    else
        pickList_->Clear();
}

// A column without a field counts as shown, so it keeps its place while the dataset is closed or
// the name matches nothing. The conversions between raw and data columns and the count in
// LayoutChanged all rest on this test and must agree on it.
bool TColumn::Showing() const {
    if (!visible_)
        return false;
    TField* f = Field();
    return !f || f->Visible();
}

// Field name, visibility, pick list and button settings are not touched; just the properties that
// can be inherited go back to their inherited values.
void TColumn::RestoreDefaults() {
    widthSet_ = alignmentSet_ = colorSet_ = fontSet_ = readOnlySet_ = false;
    title_->RestoreDefaults();
    Changed(false);
}

void TColumn::Assign(const TPersistent* source) {
    auto c = dynamic_cast<const TColumn*>(source);
    if (!c) {
        TCollectionItem::Assign(source);
        return;
    }
    // The update bracket joins the changes made below into one notification. A column outside a
    // collection has nobody to notify.
    if (Collection())
        Collection()->BeginUpdate();
    fieldName_ = c->fieldName_;
    // The source may belong to a grid with another dataset, so its field pointer is not taken
    // over; Field() looks the copied name up in this column's own dataset.
    field_ = nullptr;
    title_->Assign(c->title_.get());
    width_ = c->width_;
    widthSet_ = c->widthSet_;
    alignment_ = c->alignment_;
    alignmentSet_ = c->alignmentSet_;
    color_ = c->color_;
    colorSet_ = c->colorSet_;
    font_.Assign(c->font_);
    fontSet_ = c->fontSet_;
    readOnly_ = c->readOnly_;
    readOnlySet_ = c->readOnlySet_;
    visible_ = c->visible_;
    pickList_->Assign(c->pickList_.get());
    buttonStyle_ = c->buttonStyle_;
    dropDownRows_ = c->dropDownRows_;
    if (Collection())
        Collection()->EndUpdate();
}

std::string TColumn::DisplayName() const {
    return fieldName_.empty() ? ClassName() : fieldName_;
}

// --- TDBGridColumns -----------------------------------------------------------------

TDBGridColumns::TDBGridColumns(TCustomDBGrid* grid, TItemFactory itemFactory)
    : TCollection(std::move(itemFactory), grid), grid_(grid) {}

TDBGridColumnsState TDBGridColumns::State() const {
    return defaultState_ ? csDefault : csCustomized;
}

// Going back to the default state lays the grid out at once, which replaces the columns by those
// of the dataset. Going to the customized state changes nothing visible: the present columns
// become the starting point.
void TDBGridColumns::SetState(TDBGridColumnsState value) {
    if (value == State())
        return;
    if (value == csDefault) {
        defaultState_ = true;
        if (grid_)
            grid_->LayoutChanged();
    } else {
        defaultState_ = false;
    }
}

// Makes one column for each field of the dataset, hidden fields included, since Showing() filters
// those later. While rebuilding_ is set, Notify does not take the added items for customizing;
// without it the default state would end with the first Add. Without a dataset the collection is
// left empty.
void TDBGridColumns::RebuildColumns() {
    BeginUpdate();
    rebuilding_ = true;
    try {
        Clear();
        TDataSet* ds = grid_ ? grid_->DataLink()->DataSet() : nullptr;
        if (ds)
            for (TField* f : ds->Fields()->Items()) {
                TColumn* c = Add();
                // The members are written directly because SetField would announce a change for
                // each column.
                c->fieldName_ = f->FieldName();
                c->field_ = f;
            }
    } catch (...) {
        rebuilding_ = false;
        EndUpdate();
        throw;
    }
    rebuilding_ = false;
    EndUpdate();
}

// An item added from outside a rebuild turns the columns into customized ones, so that the next
// LayoutChanged does not throw it away. Removing an item does not change the state.
void TDBGridColumns::Notify(TCollectionItem* item, TCollectionNotification action) {
    TCollection::Notify(item, action);
    if (action == cnAdded && !rebuilding_)
        defaultState_ = false;
}

void TDBGridColumns::RestoreDefaults() {
    BeginUpdate();
    for (int32_t i = 0; i < Count(); ++i)
        Items(i)->RestoreDefaults();
    EndUpdate();
}

// A null item stands for a change to the collection as a whole and needs a full layout; a single
// item needs just new widths and a repaint. During a layout or while loading nothing is done, as
// the running layout, or the one that Loaded starts, covers the change.
void TDBGridColumns::Update(TCollectionItem* item) {
    if (!grid_ || grid_->inLayout_ || grid_->ComponentState().Contains(csLoading))
        return;
    if (item == nullptr)
        grid_->LayoutChanged();
    else
        grid_->SetColumnAttributes(), grid_->Invalidate();
}

// --- TGridDataLink ------------------------------------------------------------------

void TGridDataLink::Reset() {
    // The edit is given up before the editor reloads, so the text it shows again is the field's
    // and no longer counts as modified.
    modified_ = false;
    if (grid_->InplaceEditor() && grid_->EditorMode())
        grid_->InplaceEditor()->UpdateContents();
}

void TGridDataLink::ActiveChanged() {
    grid_->LinkActive(Active());
}
void TGridDataLink::DataSetChanged() {
    grid_->DataChanged();
}
void TGridDataLink::DataSetScrolled(int32_t Distance) {
    grid_->Scroll(Distance);
}
void TGridDataLink::LayoutChanged() {
    grid_->LayoutChanged();
}
void TGridDataLink::EditingChanged() {
    grid_->EditingChanged();
}
void TGridDataLink::RecordChanged(TField* Field) {
    grid_->RecordChanged(Field);
}
// Writing the text into the field can make the dataset ask for pending data again; the flag turns
// such a nested request into a no-op. It must be cleared on an exception too, or later edits would
// never be written.
void TGridDataLink::UpdateData() {
    if (inUpdateData_)
        return;
    inUpdateData_ = true;
    try {
        grid_->UpdateData();
    } catch (...) {
        inUpdateData_ = false;
        throw;
    }
    inUpdateData_ = false;
}
// The first column bound to the field is selected before the grid takes the focus. If no column
// has the field, the focus stays where it is.
void TGridDataLink::FocusControl(TField* Field) {
    if (Field && grid_->CanFocus()) {
        for (int32_t i = 0; i < grid_->Columns()->Count(); ++i)
            if (grid_->Columns()->Items(i)->Field() == Field) {
                grid_->SetSelectedIndex(i);
                grid_->SetFocus();
                return;
            }
    }
}

// --- TBookmarkList ------------------------------------------------------------------

namespace {
TDataSet* GridDataSet(TCustomDBGrid* grid);
}

// A linear search, as the list is kept in the order of selection. When nothing matches, index is
// set to the list's size, so callers must test the result before they use it. With a dataset the
// comparison is left to it, and an empty bookmark matches nothing; without one the values are
// compared directly.
bool TBookmarkList::Find(const TBookmark& bookmark, int32_t& index) const {
    TDataSet* ds = GridDataSet(grid_);
    for (size_t i = 0; i < list_.size(); ++i) {
        const bool same = ds ? ds->CompareBookmarks(list_[i], bookmark) == 0 && !bookmark.empty()
                             : list_[i] == bookmark;
        if (same) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    index = static_cast<int32_t>(list_.size());
    return false;
}

int32_t TBookmarkList::IndexOf(const TBookmark& bookmark) const {
    int32_t index = -1;
    return Find(bookmark, index) ? index : -1;
}

// While a cell is painted, DrawCell has set the link's active record to that cell's row, and
// HighlightCell asks here about that row and not about the one the user is on.
bool TBookmarkList::CurrentRowSelected() const {
    TDataSet* ds = GridDataSet(grid_);
    if (!ds || !ds->Active() || ds->IsEmpty())
        return false;
    return IndexOf(ds->GetBookmark()) >= 0;
}

void TBookmarkList::SetCurrentRowSelected(bool value) {
    TDataSet* ds = GridDataSet(grid_);
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    const TBookmark bm = ds->GetBookmark();
    if (bm.empty())
        return;
    // Comparing found with the wanted state keeps the list free of duplicates and makes a repeated
    // call harmless. When a row is deselected, index is the position that Find has just returned.
    int32_t index = 0;
    const bool found = Find(bm, index);
    if (found == value)
        return;
    if (value)
        list_.push_back(bm);
    else
        list_.erase(list_.begin() + index);
    grid_->Invalidate();
}

void TBookmarkList::Clear() {
    if (list_.empty())
        return;
    list_.clear();
    grid_->Invalidate();
}

// Deletes the selected records from the dataset, the last selected first. Each bookmark leaves the
// list before its record is deleted, so if the dataset refuses one, those not yet reached remain
// selected. Bookmarks that no longer lead to a record are skipped.
void TBookmarkList::Delete() {
    TDataSet* ds = GridDataSet(grid_);
    if (!ds)
        return;
    // Linked controls are held still during the loop, as each GotoBookmark and Delete would
    // otherwise update them. Both ways out must undo this.
    ds->DisableControls();
    try {
        while (!list_.empty()) {
            const TBookmark bm = list_.back();
            list_.pop_back();
            if (ds->BookmarkValid(bm)) {
                ds->GotoBookmark(bm);
                ds->Delete();
            }
        }
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
    grid_->Invalidate();
}

// Drops bookmarks whose records are gone and tells whether there were any: with three selected
// rows, one of them deleted elsewhere, two stay and the result is true.
bool TBookmarkList::Refresh() {
    TDataSet* ds = GridDataSet(grid_);
    if (!ds)
        return false;
    const size_t before = list_.size();
    std::erase_if(list_, [ds](const TBookmark& b) { return !ds->BookmarkValid(b); });
    if (list_.size() != before)
        grid_->Invalidate();
    return list_.size() != before;
}

namespace {
TDataSet* GridDataSet(TCustomDBGrid* grid) {
    TDataSource* src = grid ? grid->DataSource() : nullptr;
    return src ? src->DataSet() : nullptr;
}
}  // namespace

// --- TCustomDBGrid: construction, settings and layout ----------------------------------

TCustomDBGrid::TCustomDBGrid(TComponent* owner) : TCustomDBGrid(owner, TDBGridColumnsFactory()) {}

TCustomDBGrid::TCustomDBGrid(TComponent* owner, const TDBGridColumnsFactory& createColumns)
    : TCustomGrid(owner), dataLink_(std::make_unique<TGridDataLink>(this)), selectedRows_(this) {
    // The factory may be empty or return null; the standard collection then steps in, so columns_
    // is set before the grid settings below are applied.
    if (createColumns)
        columns_ = createColumns(this);
    if (!columns_)
        columns_ = std::make_unique<TDBGridColumns>(this, TCollection::ItemsOf<TColumn>());
    titleFont_.Assign(*Font());
    // Connected after the first Assign, so that copying the initial font does not start a layout
    // in a half-built grid.
    titleFont_.OnChange = [this](TGraphicsObject*) { LayoutChanged(); };
    SetDefaultColWidth(64);
    SetDefaultRowHeightValue(18);
    ApplyGridOptions();
    // The counts come before the fixed counts, as the fixed part must be smaller than the whole.
    SetColCount(2);
    SetRowCount(2);
    SetFixedColsInternal(1);
    SetFixedRows(1);
}

TCustomDBGrid::~TCustomDBGrid() {
    // The link is detached while the columns still exist, since its notifications can lead into
    // LinkActive and from there into code that uses them.
    dataLink_->SetDataSource(nullptr);
    columns_.reset();
}

// The selected bookmarks belong to the old dataset and are dropped before the switch. Free
// notifications are moved along with the source, so that Notification can let go of a source that
// is destroyed first. LinkActive is called here directly, which renews the layout also when the
// old and the new source are both active.
void TCustomDBGrid::SetDataSource(TDataSource* value) {
    if (value == DataSource())
        return;
    selectedRows_.Clear();
    if (DataSource())
        DataSource()->RemoveFreeNotification(this);
    dataLink_->SetDataSource(value);
    if (value)
        value->FreeNotification(this);
    LinkActive(dataLink_->Active());
}

void TCustomDBGrid::Notification(TComponent* component, TOperation operation) {
    TCustomGrid::Notification(component, operation);
    if (operation == opRemove && dataLink_ && component == DataSource())
        SetDataSource(nullptr);
}

// Builds the base grid's options afresh from dbOptions_. Row sizing has no counterpart there, so
// its present value is carried over. Row selection shuts out the editing options: dgRowSelect
// together with dgEditing yields goRowSelect without goEditing.
void TCustomDBGrid::ApplyGridOptions() {
    TGridOptions o{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine};
    const TGridOptions keep = OptionsValue() * TGridOptions{goRowSizing};
    if (!dbOptions_.Contains(dgColLines)) {
        o.Exclude(goFixedVertLine);
        o.Exclude(goVertLine);
    }
    if (!dbOptions_.Contains(dgRowLines)) {
        o.Exclude(goFixedHorzLine);
        o.Exclude(goHorzLine);
    }
    if (dbOptions_.Contains(dgColumnResize)) {
        o.Include(goColSizing);
        o.Include(goColMoving);
    }
    if (dbOptions_.Contains(dgTabs))
        o.Include(goTabs);
    if (dbOptions_.Contains(dgRowSelect)) {
        o.Include(goRowSelect);
    } else {
        if (dbOptions_.Contains(dgEditing))
            o.Include(goEditing);
        if (dbOptions_.Contains(dgAlwaysShowEditor))
            o.Include(goAlwaysShowEditor);
    }
    SetOptionsValue(o + keep);
}

void TCustomDBGrid::SetOptions(TDBGridOptions value) {
    if (value == dbOptions_)
        return;
    // Done before the new value is stored, so that reading the options back shows what is in
    // effect.
    if (value.Contains(dgRowSelect)) {
        value.Exclude(dgAlwaysShowEditor);
        value.Exclude(dgEditing);
    }
    // Indicator and titles change the offsets between grid cells and data, so they need a new
    // layout; for the other options a repaint is enough.
    const bool layout = value.Contains(dgIndicator) != dbOptions_.Contains(dgIndicator) ||
                        value.Contains(dgTitles) != dbOptions_.Contains(dgTitles);
    // Only switching multi-selection off drops the selected rows.
    const bool multiSelectOff =
        dbOptions_.Contains(dgMultiSelect) && !value.Contains(dgMultiSelect);
    dbOptions_ = value;
    if (multiSelectOff)
        selectedRows_.Clear();
    ApplyGridOptions();
    if (layout)
        LayoutChanged();
    Invalidate();
}

void TCustomDBGrid::SetReadOnly(bool value) {
    readOnly_ = value;
    if (value)
        HideEditor();
}

// No layout call is needed, as the OnChange handler set in the constructor starts one when the
// font changes.
void TCustomDBGrid::SetTitleFont(TFont* value) {
    if (value)
        titleFont_.Assign(*value);
}

void TCustomDBGrid::SetDefaultRowHeight(int32_t value) {
    SetDefaultRowHeightValue(value);
    // A different row height changes how many records fit, and with it the size of the link's
    // buffer.
    UpdateRowCount();
}

// Locks nest, and only the release of the last one runs the layout, once, however many requests
// came in meanwhile. A call without a lock does nothing.
void TCustomDBGrid::EndLayout() {
    if (layoutLock_ > 0 && --layoutLock_ == 0 && layoutPending_) {
        layoutPending_ = false;
        LayoutChanged();
    }
}

void TCustomDBGrid::Loaded() {
    TCustomGrid::Loaded();
    LayoutChanged();
}

// Opening or closing the dataset makes the collected bookmarks useless, so the selection goes in
// both cases. The editor is hidden first when closing, before the layout takes its record away.
void TCustomDBGrid::LinkActive(bool value) {
    if (!value)
        HideEditor();
    selectedRows_.Clear();
    LayoutChanged();
    UpdateScrollBars();
}

void TCustomDBGrid::LayoutChanged() {
    if (inLayout_ || ComponentState().Contains(csDestroying))
        return;
    // A request that comes too early is noted, not lost: EndLayout runs it after a lock, and
    // Loaded lays the grid out after loading.
    if (layoutLock_ > 0 || ComponentState().Contains(csLoading)) {
        layoutPending_ = true;
        return;
    }
    inLayout_ = true;
    try {
        // Default columns mirror the dataset: rebuilt while it is open, removed when it is closed.
        // Customized columns are left as they are.
        if (columns_->defaultState_ && dataLink_->Active())
            columns_->RebuildColumns();
        else if (columns_->defaultState_)
            columns_->Clear();
        // A dataset may have made new field objects since the last layout, so no cached pointer is
        // kept; each column finds its field again by name.
        for (int32_t i = 0; i < columns_->Count(); ++i)
            columns_->Items(i)->field_ = nullptr;
        indicatorOffset_ = dbOptions_.Contains(dgIndicator) ? 1 : 0;
        titleOffset_ = dbOptions_.Contains(dgTitles) ? 1 : 0;
        int32_t shown = 0;
        for (int32_t i = 0; i < columns_->Count(); ++i)
            if (columns_->Items(i)->Showing())
                ++shown;
        // At least one data column remains, even if none is shown. With the indicator, three shown
        // columns give 4 and none give 2.
        const int32_t cols = indicatorOffset_ + std::max(1, shown);
        // The fixed count is lowered before the total changes, so that the grid never has as many
        // fixed columns as columns. For a change from 4 columns to 1 with the indicator switched
        // off, it goes to 0 first. The rows below follow the same order.
        if (FixedCols() > indicatorOffset_ || FixedCols() >= cols)
            SetFixedColsInternal(0);
        SetColCount(cols);
        SetFixedColsInternal(indicatorOffset_);
        if (FixedRows() > titleOffset_)
            SetFixedRows(0);
        SetRowCount(titleOffset_ + std::max(1, RowCount() - titleOffset_));
        SetFixedRows(titleOffset_);
        SetColumnAttributes();
        UpdateRowCount();
    } catch (...) {
        inLayout_ = false;
        throw;
    }
    inLayout_ = false;
    Invalidate();
}

void TCustomDBGrid::SetColumnAttributes() {
    for (int32_t i = 0; i < columns_->Count(); ++i) {
        // Hidden columns give -1 and are passed over, since they have no grid column to size.
        const int32_t raw = DataToRawColumn(i);
        if (raw >= 0 && raw < ColCount())
            SetColWidths(raw, columns_->Items(i)->Width());
    }
    if (indicatorOffset_ > 0)
        SetColWidths(0, 11);
}

void TCustomDBGrid::UpdateRowCount() {
    if (inLayout_ && !dataLink_->Active()) {
        SetRowCount(titleOffset_ + 1);
        return;
    }
    // As many records as whole rows fit under the titles.
    int32_t titleHeight = 0;
    for (int32_t r = 0; r < titleOffset_; ++r)
        titleHeight += RowHeights(r) + (dbOptions_.Contains(dgRowLines) ? GridLineWidth() : 0);
    const int32_t rowHeight =
        DefaultRowHeightValue() + (dbOptions_.Contains(dgRowLines) ? GridLineWidth() : 0);
    // With a client height of 200, one title of 18 plus a line of 1, and rows of 19, (200 - 19) /
    // 19 gives 9 records. The inner max avoids a division by zero, and the outer one keeps one row
    // in a window too small for any.
    const int32_t fit = std::max(1, (ClientHeight() - titleHeight) / std::max(1, rowHeight));
    if (dataLink_->Active()) {
        // The buffer is sized before RecordCount is read, because that count covers the records in
        // the buffer and not the whole dataset. With room for 9 but only 4 records, the grid gets
        // the titles and 4 rows; an empty dataset still gets one row.
        dataLink_->SetBufferCount(fit);
        SetRowCount(titleOffset_ + std::max(1, dataLink_->RecordCount()));
    } else {
        SetRowCount(titleOffset_ + 1);
    }
    SyncGridRow();
}

// The grid's current row follows the dataset's active record.
void TCustomDBGrid::SyncGridRow() {
    if (!dataLink_->Active() || syncing_)
        return;
    const int32_t r = titleOffset_ + dataLink_->ActiveRecord();
    if (r >= 0 && r < RowCount() && r != Row()) {
        // The move only repeats what the dataset has already done. The flag stops it from starting
        // another sync, and tells SelectCell that no edit has to be written for it.
        syncing_ = true;
        try {
            MoveColRow(Col(), r, true, false);
        } catch (...) {
            syncing_ = false;
            throw;
        }
        syncing_ = false;
    }
}

// Counts the shown columns until the raw number is reached. With the indicator and columns A, B
// (hidden) and C, raw 1 gives index 0 and raw 2 gives index 2. The indicator itself and numbers
// past the end give -1.
int32_t TCustomDBGrid::RawToDataColumn(int32_t aCol) const {
    int32_t raw = indicatorOffset_;
    for (int32_t i = 0; i < columns_->Count(); ++i) {
        if (!columns_->Items(i)->Showing())
            continue;
        if (raw == aCol)
            return i;
        ++raw;
    }
    return -1;
}

// The inverse of RawToDataColumn: in the same example index 2 gives raw 2, while the hidden index
// 1 gives -1, as does an index out of range.
int32_t TCustomDBGrid::DataToRawColumn(int32_t aCol) const {
    if (aCol < 0 || aCol >= columns_->Count() || !columns_->Items(aCol)->Showing())
        return -1;
    int32_t raw = indicatorOffset_;
    for (int32_t i = 0; i < aCol; ++i)
        if (columns_->Items(i)->Showing())
            ++raw;
    return raw;
}

TColumn* TCustomDBGrid::ColumnAt(int32_t rawCol) const {
    const int32_t i = RawToDataColumn(rawCol);
    return i >= 0 ? columns_->Items(i) : nullptr;
}

int32_t TCustomDBGrid::SelectedIndex() const {
    return RawToDataColumn(Col());
}

// A hidden column or an index out of range leaves the selection unchanged.
void TCustomDBGrid::SetSelectedIndex(int32_t value) {
    const int32_t raw = DataToRawColumn(value);
    if (raw >= 0)
        MoveCol(raw);
}

TField* TCustomDBGrid::SelectedField() const {
    const int32_t i = SelectedIndex();
    return i >= 0 ? columns_->Items(i)->Field() : nullptr;
}

void TCustomDBGrid::SetSelectedField(TField* value) {
    for (int32_t i = 0; i < columns_->Count(); ++i)
        if (columns_->Items(i)->Field() == value) {
            SetSelectedIndex(i);
            return;
        }
}

int32_t TCustomDBGrid::FieldCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < columns_->Count(); ++i)
        if (columns_->Items(i)->Showing())
            ++n;
    return n;
}

// The index counts shown columns from 0 to FieldCount() - 1, so it can differ from the index in
// Columns(). The result is null for a column without a field.
TField* TCustomDBGrid::Fields(int32_t index) const {
    const int32_t i = RawToDataColumn(index + indicatorOffset_);
    return i >= 0 ? columns_->Items(i)->Field() : nullptr;
}

// The target is limited to the data columns, so the indicator cannot become current. ColExit runs
// while the old column is still selected and ColEnter after the move, so each handler finds its
// own column in SelectedIndex. A move to the same column raises neither.
void TCustomDBGrid::MoveCol(int32_t rawCol) {
    rawCol = std::max(indicatorOffset_, std::min(rawCol, ColCount() - 1));
    if (rawCol == Col())
        return;
    ColExit();
    MoveColRow(rawCol, Row(), true, true);
    ColEnter();
}

// --- data link reactions -------------------------------------------------------------

void TCustomDBGrid::DataChanged() {
    if (!HandleAllocated() && !Parent())
        return;
    UpdateRowCount();
    Invalidate();
    // Text the user has begun to type is not overwritten; the editor is reloaded just while it
    // holds no unsaved change.
    if (EditorMode() && !dataLink_->Modified() && InplaceEditor())
        InplaceEditor()->UpdateContents();
    UpdateScrollBars();
}

void TCustomDBGrid::Scroll(int32_t distance) {
    // The editor belongs to the record that was left, so it closes on a real move unless it is to
    // stay open; then it is repainted below.
    if (distance != 0 && EditorMode() && !dbOptions_.Contains(dgAlwaysShowEditor))
        HideEditor();
    UpdateRowCount();
    Invalidate();
    UpdateScrollBars();
    if (EditorMode())
        InvalidateEditor();
}

void TCustomDBGrid::RecordChanged(TField* field) {
    Invalidate();
    // A null field means that the whole record changed. A change in another column does not
    // concern the editor.
    if (EditorMode() && InplaceEditor() && (field == nullptr || field == SelectedField()) &&
        !dataLink_->Modified())
        InplaceEditor()->UpdateContents();
}

void TCustomDBGrid::EditingChanged() {
    if (dbOptions_.Contains(dgIndicator))
        Invalidate();
}

void TCustomDBGrid::UpdateData() {
    TField* f = SelectedField();
    if (f && dataLink_->Modified()) {
        // Cleared before SetText, so that a RecordChanged set off by it sees no pending edit and
        // loads the editor with the text as the field now holds it.
        dataLink_->Modified(false);
        f->SetText(editText_);
    }
}

void TCustomDBGrid::CancelEdit() {
    TDataSet* ds = dataLink_->DataSet();
    if (!ds)
        return;
    // The typed text is dropped before the dataset cancels, so nothing is left that could still be
    // written. The dataset is cancelled just in the edit and insert states.
    dataLink_->Reset();
    if (ds->State() == dsEdit || ds->State() == dsInsert)
        ds->Cancel();
}

// --- columns moving and sizing ----------------------------------------------------------

void TCustomDBGrid::ColWidthsChanged() {
    TCustomGrid::ColWidthsChanged();
    // Widths set by SetColumnAttributes during a layout come from the columns themselves and must
    // not be stored back as if the user had chosen them.
    if (inLayout_ || !columns_)
        return;
    inLayout_ = true;
    for (int32_t raw = indicatorOffset_; raw < ColCount(); ++raw)
        if (TColumn* c = ColumnAt(raw); c && c->Width() != ColWidths(raw)) {
            // Just a width that differs is stored as set, so other columns keep following their
            // defaults. Writing the members directly avoids the notification that SetWidth would
            // send.
            c->width_ = ColWidths(raw);
            c->widthSet_ = true;
        }
    inLayout_ = false;
}

void TCustomDBGrid::SizeChanged(int32_t oldColCount, int32_t oldRowCount) {
    TCustomGrid::SizeChanged(oldColCount, oldRowCount);
}

void TCustomDBGrid::ColumnMoved(int32_t fromIndex, int32_t toIndex) {
    const int32_t from = RawToDataColumn(fromIndex);
    // The target is the column now shown at toIndex before the move.
    int32_t to = RawToDataColumn(toIndex);
    if (from < 0 || to < 0)
        return;
    // From now on the order is the user's; in the default state the next layout would restore that
    // of the dataset.
    columns_->defaultState_ = false;
    inLayout_ = true;
    try {
        // Hidden columns are counted in the collection index. With the indicator and A, B
        // (hidden), C, dragging raw 2 to raw 1 moves index 2 to index 0 and gives C, A, B. The
        // inLayout_ flag keeps the collection's Update from laying the grid out in the middle of
        // the move. The event afterwards still gets the raw numbers.
        columns_->Items(from)->SetIndex(to);
    } catch (...) {
        inLayout_ = false;
        throw;
    }
    inLayout_ = false;
    if (OnColumnMoved)
        OnColumnMoved(this, fromIndex, toIndex);
}

void TCustomDBGrid::TopLeftChanged() {
    TCustomGrid::TopLeftChanged();
}

// --- scroll bars ------------------------------------------------------------------------

void TCustomDBGrid::UpdateScrollBars() {
    TCustomGrid::UpdateScrollBars();
    TDataSet* ds = dataLink_ ? dataLink_->DataSet() : nullptr;
    if (!ds || !dataLink_->Active() || !ScrollBarShowing(SB_VERT))
        return;
    if (ds->IsSequenced()) {
        // The bar counts from 0 and records from 1: record 10 of 50 gives a range up to 49 and
        // position 9.
        const int32_t count = std::max(1, ds->RecordCount());
        SetScrollBarParams(SB_VERT, count - 1, 1, std::max(0, ds->RecNo() - 1));
    } else {
        // Without record numbers the thumb shows first, somewhere between, or last, as 0, 2 or 4.
        SetScrollBarParams(SB_VERT, 4, 1, ds->Bof() ? 0 : ds->Eof() ? 4 : 2);
    }
}

void TCustomDBGrid::WMVScroll(TMessage& m) {
    TDataSet* ds = dataLink_->DataSet();
    if (!dataLink_->Active() || !ds) {
        TCustomGrid::WMVScroll(m);
        return;
    }
    // If another control does not give up the focus, the dataset must not move, so the scroll is
    // dropped.
    if (!AcquireFocus())
        return;
    intptr_t code = m.WParam & 0xFFFF;
    const int32_t pos = ScrollPosOf(m);
    const int32_t page = std::max(1, VisibleRowCount());
    // Without record numbers the bar has five places: first, a page up,
    // where it is, a page down, last.
    if (code == SB_THUMBPOSITION && !ds->IsSequenced()) {
        constexpr intptr_t places[] = {SB_TOP, SB_PAGEUP, -1, SB_PAGEDOWN, SB_BOTTOM};
        code = pos >= 0 && pos < 5 ? places[pos] : -1;
    }
    switch (code) {
        case SB_LINEUP:
            // Moves are relative to the active record, not to the top row. With the active record
            // in slot 3, -4 leads to the record just above the first visible one, so the view
            // shifts by one row.
            ds->MoveBy(-dataLink_->ActiveRecord() - 1);
            break;
        case SB_LINEDOWN:
            // With 10 records in view and slot 3 active, 7 leads to slot 10, the first record
            // below the view.
            ds->MoveBy(dataLink_->RecordCount() - dataLink_->ActiveRecord());
            break;
        case SB_PAGEUP:
            // A page keeps one row in common. With pages of 10 and slot 3 active, -12 leads nine
            // records above the top, and the former top row becomes the last.
            ds->MoveBy(-dataLink_->ActiveRecord() - page + 1);
            break;
        case SB_PAGEDOWN:
            // In the same view the move is 10 - 3 + 10 - 2 = 15, which leads to slot 18, and the
            // former last row becomes the first.
            ds->MoveBy(dataLink_->RecordCount() - dataLink_->ActiveRecord() + page - 2);
            break;
        case SB_THUMBPOSITION:
            // The position counts from 0 and RecNo from 1: position 9 with record 4 current gives
            // a move of 6, to record 10.
            ds->MoveBy(pos + 1 - ds->RecNo());
            break;
        case SB_TOP:
            ds->First();
            break;
        case SB_BOTTOM:
            ds->Last();
            break;
        default:
            break;
    }
    // Puts the thumb where the dataset really ended up, which may be short of the request at
    // either end.
    UpdateScrollBars();
}

void TCustomDBGrid::WMSize(TMessage& m) {
    TCustomGrid::WMSize(m);
    // A layout in progress calls UpdateRowCount itself as its last step.
    if (!inLayout_)
        UpdateRowCount();
}

// --- painting -----------------------------------------------------------------------------

bool TCustomDBGrid::HighlightCell(int32_t dataCol, int32_t dataRow, const std::string& value,
                                  TGridDrawState state) {
    // Rows of a multiple selection are highlighted without regard to focus. The test holds for the
    // row being painted because DrawCell has made it the link's active record.
    if (dbOptions_.Contains(dgMultiSelect) && selectedRows_.CurrentRowSelected())
        return true;
    const bool current = dataRow + titleOffset_ == Row();
    // The in-place editor has the focus while the user types, and this still counts as the grid
    // being focused.
    const bool selectionShown = Focused() || dbOptions_.Contains(dgAlwaysShowSelection) ||
                                (InplaceEditor() && InplaceEditor()->Focused());
    if (!selectionShown || !current)
        return false;
    return dbOptions_.Contains(dgRowSelect) || state.Contains(gdSelected) ||
           dataCol + indicatorOffset_ == Col();
}

// The offset dx matters for left alignment alone. In a cell from 0 to 100, a text of 30 pixels
// starts at 67 when right-aligned and at 35 when centered. A text wider than the cell can start
// left of it; the rectangle passed to TextRect bounds what is drawn.
void TCustomDBGrid::WriteCellText(const TRect& rect, int32_t dx, int32_t dy,
                                  const std::string& text, TAlignment alignment) {
    TCanvas* canvas = Canvas();
    const int32_t width = canvas->TextWidth(text);
    int32_t x = rect.Left + dx;
    if (alignment == taRightJustify)
        x = rect.Right - width - 3;
    else if (alignment == taCenter)
        x = rect.Left + (rect.Width() - width) / 2;
    canvas->TextRect(rect, x, rect.Top + dy, text);
}

// Draws the text and leaves font, brush and background to the caller. The field gives the text of
// the link's active record, so this shows the right row only while DrawCell has that record
// selected.
void TCustomDBGrid::DefaultDrawColumnCell(const TRect& rect, int32_t dataCol, TColumn* column,
                                          TGridDrawState state) {
    TField* f = column ? column->Field() : nullptr;
    const std::string text = f ? f->DisplayText() : std::string();
    WriteCellText(rect, 2, 2, text, column ? column->Alignment() : taLeftJustify);
}

void TCustomDBGrid::DefaultDrawDataCell(const TRect& rect, TField* field, TGridDrawState state) {
    WriteCellText(rect, 2, 2, field ? field->DisplayText() : std::string(),
                  field ? field->Alignment() : taLeftJustify);
}

void TCustomDBGrid::DrawColumnCell(const TRect& rect, int32_t dataCol, TColumn* column,
                                   TGridDrawState state) {
    if (OnDrawColumnCell)
        OnDrawColumnCell(this, rect, dataCol, column, state);
}

void TCustomDBGrid::DrawDataCell(const TRect& rect, TField* field, TGridDrawState state) {
    if (OnDrawDataCell)
        OnDrawDataCell(this, rect, field, state);
}

void TCustomDBGrid::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect,
                             TGridDrawState AState) {
    TCanvas* canvas = Canvas();
    const bool drawing = DefaultDrawing();
    if (ACol < indicatorOffset_) {
        // The indicator: an arrow on the current record, a bar while
        // editing, a star while inserting.
        if (!drawing || ARow < titleOffset_ || !dataLink_->Active())
            return;
        // Other rows show no mark, so the state checked below is that of the current record.
        if (ARow - titleOffset_ != dataLink_->ActiveRecord())
            return;
        TDataSet* ds = dataLink_->DataSet();
        const int32_t cx = ARect.Left + ARect.Width() / 2, cy = ARect.Top + ARect.Height() / 2;
        canvas->Brush()->SetColor(clBlack);
        canvas->Pen()->SetColor(clBlack);
        if (ds->State() == dsEdit) {
            canvas->FillRect(Rect(cx - 1, cy - 5, cx + 1, cy + 5));
        } else if (ds->State() == dsInsert) {
            canvas->FillRect(Rect(cx - 3, cy - 1, cx + 3, cy + 1));
            canvas->FillRect(Rect(cx - 1, cy - 3, cx + 1, cy + 3));
        } else {
            canvas->Polygon({{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}});
        }
        return;
    }
    const int32_t dataCol = RawToDataColumn(ACol);
    TColumn* column = dataCol >= 0 ? columns_->Items(dataCol) : nullptr;
    if (ARow < titleOffset_) {
        if (!drawing || !column)
            return;
        canvas->Font()->Assign(*column->Title()->Font());
        canvas->Brush()->SetColor(column->Title()->Color());
        canvas->FillRect(ARect);
        // The background is already filled, so the text is drawn without one. The style goes back
        // to solid because the cells painted next fill with the same brush.
        canvas->Brush()->SetStyle(bsClear);
        WriteCellText(ARect, 2, 2, column->Title()->Caption(), column->Title()->Alignment());
        canvas->Brush()->SetStyle(bsSolid);
        return;
    }
    // Rows without a record are filled with the background color, and no drawing event is raised,
    // as there would be no data behind it.
    if (!dataLink_->Active() || ARow - titleOffset_ >= dataLink_->RecordCount()) {
        if (drawing) {
            canvas->Brush()->SetColor(column ? column->Color() : Color());
            canvas->FillRect(ARect);
        }
        return;
    }
    // Fields give the values of the active record, so the link is pointed at the painted row for
    // the time of drawing. It must be set back on every way out, including an exception from an
    // event handler, or the grid would take the last painted row for the current one.
    const int32_t old = dataLink_->ActiveRecord();
    dataLink_->SetActiveRecord(ARow - titleOffset_);
    try {
        if (drawing && column) {
            canvas->Font()->Assign(*column->Font());
            TField* f = column->Field();
            const std::string value = f ? f->DisplayText() : std::string();
            if (HighlightCell(dataCol, ARow - titleOffset_, value, AState)) {
                canvas->Brush()->SetColor(clHighlight);
                canvas->Font()->SetColor(clHighlightText);
            } else {
                canvas->Brush()->SetColor(column->Color());
            }
            canvas->FillRect(ARect);
            canvas->Brush()->SetStyle(bsClear);
            DefaultDrawColumnCell(ARect, dataCol, column, AState);
            canvas->Brush()->SetStyle(bsSolid);
        }
        // The events come after the default drawing, so handlers can paint over it, and they are
        // raised also when default drawing is off. The field event needs a column; the column
        // event may receive null.
        if (column)
            DrawDataCell(ARect, column->Field(), AState);
        DrawColumnCell(ARect, dataCol, column, AState);
    } catch (...) {
        dataLink_->SetActiveRecord(old);
        throw;
    }
    dataLink_->SetActiveRecord(old);
}

// --- editing --------------------------------------------------------------------------------

bool TCustomDBGrid::SelectCell(int32_t ACol, int32_t ARow) {
    if (ACol != Col() && !syncing_) {
        // Leaving a column writes its edit first.
        if (dataLink_->Active() && dataLink_->Modified())
            dataLink_->UpdateRecord();
    }
    // No cell is refused through the result. An exception from UpdateRecord above is what keeps
    // the user in a column whose text the field does not accept.
    return true;
}

// Only asks whether an editor may appear; it does not put the dataset into the edit state. That is
// left to CanEditModify, when the user actually changes something.
bool TCustomDBGrid::CanEditShow() const {
    if (!TCustomGrid::CanEditShow() || readOnly_ || !dataLink_->Active() || dataLink_->ReadOnly())
        return false;
    const int32_t i = SelectedIndex();
    if (i < 0)
        return false;
    TColumn* c = columns_->Items(i);
    TField* f = c->Field();
    return f && !c->ReadOnly() && f->CanModify();
}

bool TCustomDBGrid::CanEditModify() {
    if (readOnly_ || !dataLink_->Active() || dataLink_->ReadOnly())
        return false;
    const int32_t i = SelectedIndex();
    if (i < 0)
        return false;
    TColumn* c = columns_->Items(i);
    TField* f = c->Field();
    if (c->ReadOnly() || !f || !f->CanModify())
        return false;
    // Edit may leave the dataset unchanged, so the state is checked after it. The edit is marked
    // as modified only once editing has begun; this mark later lets UpdateData write the text.
    dataLink_->Edit();
    if (!dataLink_->Editing())
        return false;
    dataLink_->MarkModified();
    return true;
}

bool TCustomDBGrid::CanEditAcceptKey(char key) {
    TField* f = SelectedField();
    return f && f->IsValidChar(key);
}

// The cell arguments are not used: the editor sits on the selected column and the active record.
// Text() is the form for editing, as opposed to the DisplayText() that is painted. The copy in
// editText_ makes sure that an UpdateData before any typing writes back the same text.
std::string TCustomDBGrid::GetEditText(int32_t ACol, int32_t ARow) {
    TField* f = SelectedField();
    if (!f || !dataLink_->Active())
        return {};
    editText_ = f->Text();
    return editText_;
}

int32_t TCustomDBGrid::GetEditLimit() {
    TField* f = SelectedField();
    // Size is used as a limit just for the two string types; for the others, and without a field,
    // the result is 0.
    if (f != nullptr && (f->DataType() == ftString || f->DataType() == ftFixedChar))
        return f->Size();
    return 0;
}

void TCustomDBGrid::SetEditText(int32_t ACol, int32_t ARow, const std::string& value) {
    // Keystrokes reach only this buffer. The field changes when the link calls UpdateData, for
    // instance on leaving the column or the grid.
    editText_ = value;
}

// True means that the caller may go on, which includes the cases where no focus is wanted or
// possible. After SetFocus the result is checked again, since the control that had the focus may
// have kept it.
bool TCustomDBGrid::AcquireFocus() {
    if (!acquireFocus_ || ComponentState().Contains(csDesigning) || !CanFocus())
        return true;
    if (!IsActiveControl())
        SetFocus();
    return IsActiveControl();
}

void TCustomDBGrid::CMExit(TMessage& m) {
    try {
        if (dataLink_->Active()) {
            // The typed text is written first, so that it counts when the dataset is asked for
            // changes below. An inserted record is cancelled just when it is still untouched.
            if (dataLink_->Modified())
                dataLink_->UpdateRecord();
            TDataSet* ds = dataLink_->DataSet();
            if (dbOptions_.Contains(dgCancelOnExit) && ds->State() == dsInsert && !ds->Modified())
                ds->Cancel();
        }
    } catch (...) {
        // The base class handles the exit on failure as well, before the exception goes on to the
        // caller.
        TCustomGrid::CMExit(m);
        throw;
    }
    TCustomGrid::CMExit(m);
}

void TCustomDBGrid::ColEnter() {
    if (OnColEnter)
        OnColEnter(this);
}

void TCustomDBGrid::ColExit() {
    if (OnColExit)
        OnColExit(this);
}

// Cell and title clicks hand the column itself to the handler, while the other column events pass
// the grid, where SelectedIndex tells the column.
void TCustomDBGrid::CellClick(TColumn* column) {
    if (OnCellClick)
        OnCellClick(column);
}

void TCustomDBGrid::TitleClick(TColumn* column) {
    if (OnTitleClick)
        OnTitleClick(column);
}

void TCustomDBGrid::EditButtonClick() {
    if (OnEditButtonClick)
        OnEditButtonClick(this);
}
