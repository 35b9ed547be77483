/*
 * Keeps a dataset in memory as text: a column is a string list owned by a store, and a cell is one
 * line of that list. Between the dataset and the lists stands rowIndex_, which gives the stored
 * (physical) row behind a view row, so a row can be hidden or shown elsewhere without touching the
 * lists. currentRow_ is a position in that index: StepRecord moves it, and field reads and writes
 * turn it into a stored row and convert the text from or to the column's type. Bookmark numbers
 * lie in a list parallel to the stored rows. Code that adds, removes or moves stored rows must
 * bring index and cursor into line before the view is resynced.
 */
#include "querygen/kwmstrtable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/db/dberrors.h"
#include "platform/db/nativeforms.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "platform/ui/dialogs.h"

VOD_IMPLEMENT_CLASS(TkwmStrDelimiters)
VOD_IMPLEMENT_CLASS(TkwmStrDataStore)
VOD_IMPLEMENT_CLASS(TkwmStrDataStores)
VOD_IMPLEMENT_CLASS(TkwmStrTable)

// ---- messages -----------------------------------------------------------------

namespace {

constexpr char kStoreNameChars[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

TFieldType FieldTypeOf(TkwmStrType type) {
    switch (type) {
        case sgString:
            return ftString;
        case sgBoolean:
            return ftBoolean;
        case sgInteger:
            return ftInteger;
        case sgFloat:
            return ftFloat;
        case sgCurrency:
            return ftCurrency;
        case sgMemo:
            return ftMemo;
        case sgDateTime:
            return ftDateTime;
        case sgDate:
            return ftDate;
        case sgTime:
            return ftTime;
    }
    // Reached only by a value outside the enumerators above; such a column is treated as text.
    return ftString;
}

}  // namespace

// Both branches just tell the user and come back, so a caller that wants to refuse something must
// return by itself afterwards.
void ShowStrTableMessage(const std::string& Text, bool Warning) {
    if (Warning) {
        MessageDlg(Text, mtWarning, {mbOK});
    } else {
        ShowMessage(Text);
    }
}

// ---- delimiters ---------------------------------------------------------------

void TkwmStrDelimiters::Assign(const TPersistent* Source) {
    if (const auto* other = dynamic_cast<const TkwmStrDelimiters*>(Source)) {
        RecordMark = other->RecordMark;
        CRLFAlias = other->CRLFAlias;
        FieldNameStart = other->FieldNameStart;
        FieldNameEnd = other->FieldNameEnd;
        return;
    }
    TPersistent::Assign(Source);
}

// ---- stores -------------------------------------------------------------------

TkwmStrDataStore::TkwmStrDataStore(TCollection* Collection)
    : TCollectionItem(Collection), data_(std::make_unique<TStringList>()) {
    if (Collection == nullptr) {
        return;
    }
    // "Store" n, n from the number of stores before this one, skipping
    // captions already taken. A store made by the collection's Add joins
    // the list only after its constructors ran, so it may not count itself.
    const bool joined = this->Collection() == Collection;
    // With three stores before this one n starts at 3 in both cases: a count of 3 when not yet
    // joined, or 4 less 1 when joined. If Store3 is taken, Store4 is tried next.
    int32_t n = Collection->Count() - (joined ? 1 : 0);
    auto taken = [&](const std::string& caption) {
        for (int32_t i = 0; i < Collection->Count(); ++i) {
            auto* store = static_cast<TkwmStrDataStore*>(Collection->Items(i));
            // The comparison ignores case, so a store named "store3" also blocks "Store3".
            if (store != this && AnsiSameText(store->caption_, caption)) {
                return true;
            }
        }
        return false;
    };
    while (taken("Store" + IntToStr(n))) {
        ++n;
    }
    caption_ = "Store" + IntToStr(n);
}

TkwmStrDataStore::~TkwmStrDataStore() = default;

// An empty or unchanged name is ignored and a duplicate is reported in a message, both leaving the
// old caption. A character outside kStoreNameChars, such as a space, throws instead. caption_ is
// written only after all the checks have passed.
void TkwmStrDataStore::SetCaption(const std::string& Value) {
    if (Value == caption_ || Value.empty()) {
        return;
    }
    if (TCollection* c = Collection()) {
        for (int32_t i = 0; i < c->Count(); ++i) {
            if (AnsiSameText(static_cast<TkwmStrDataStore*>(c->Items(i))->caption_, Value)) {
                ShowStrTableMessage("Duplicate store name", false);
                return;
            }
        }
    }
    for (char ch : Value) {
        if (std::string_view(kStoreNameChars).find(ch) == std::string_view::npos) {
            throw Exception(std::string("Invalid character in store name: {") + ch + "}");
        }
    }
    caption_ = Value;
    Changed(false);
}

// A size has a meaning for sgString alone, so the type has to be set first: a size given while
// another type is in force is stored as 0.
void TkwmStrDataStore::SetSize(int32_t Value) {
    size_ = sgType_ == sgString ? Value : 0;
}

void TkwmStrDataStore::SetSGType(TkwmStrType Value) {
    sgType_ = Value;
    // Leaving sgString drops the size for good; going back to sgString later does not restore it.
    if (Value != sgString) {
        size_ = 0;
    }
}

std::string TkwmStrDataStore::DisplayName() const {
    return caption_.empty() ? TCollectionItem::DisplayName() : caption_;
}

void TkwmStrDataStore::Assign(const TPersistent* Source) {
    if (const auto* other = dynamic_cast<const TkwmStrDataStore*>(Source)) {
        // The members are copied directly, so SetCaption's duplicate and character checks do not
        // run here. The lines go into this store's own list; the two stores share nothing
        // afterwards.
        caption_ = other->caption_;
        sgType_ = other->sgType_;
        tag_ = other->tag_;
        size_ = other->size_;
        data_->Assign(other->data_.get());
        return;
    }
    TCollectionItem::Assign(Source);
}

TkwmStrDataStores::TkwmStrDataStores(TkwmStrTable* Table)
    : TCollection(TCollection::ItemsOf<TkwmStrDataStore>(), Table), table_(Table) {}

TkwmStrDataStore* TkwmStrDataStores::Add() {
    // The limit is read from the table at each call. At the limit the result is null, and the
    // caller has to test for it as AddDataStore does.
    if (Count() >= table_->MaxColumns()) {
        ShowStrTableMessage("Maximum column count exceeded", true);
        return nullptr;
    }
    return static_cast<TkwmStrDataStore*>(TCollection::Add());
}

TkwmStrDataStore* TkwmStrDataStores::GetItem(int32_t Index) const {
    return static_cast<TkwmStrDataStore*>(Items(Index));
}

// ---- table --------------------------------------------------------------------

TkwmStrTable::TkwmStrTable(TComponent* AOwner)
    : TGXBaseDataset(AOwner),
      delimiters_(std::make_unique<TkwmStrDelimiters>()),
      stores_(std::make_unique<TkwmStrDataStores>(this)),
      bookmarks_(std::make_unique<TStringList>()) {
    // The index takes its limit from maxRows_ at once, because FillRowIndex cuts the view off at
    // that capacity.
    rowIndex_.SetMaxCapacity(maxRows_);
    TGXBaseDataset::SetFilterOptions(TFilterOptions{foCaseInsensitive, foNoPartialCompare});
}

TkwmStrTable::~TkwmStrTable() {
    // Must be set before Close: closing can lead through CloseData to EmptyTable, which leaves the
    // rows alone and does not reopen the table while this flag is up.
    destroying_ = true;
    Close();
}

void TkwmStrTable::TableError(const std::string& Message) const {
    DatabaseError(Message, this);
}

void TkwmStrTable::SetInitialCapacity(int32_t Value) {
    // The row index cannot hold fewer entries than it has: a capacity below
    // the rows in use reserves nothing less.
    initialCapacity_ = Value;
    // With 10 rows in use and a limit of 100, a value of 5 reserves 10 and a value of 500 reserves
    // 100; initialCapacity_ keeps the number as given.
    rowIndex_.SetCapacity(std::clamp(Value, rowIndex_.Count(), rowIndex_.MaxCapacity()));
}

void TkwmStrTable::SetMaxRows(int32_t Value) {
    // The field and the index limit have to change together: cell range checks and
    // StartWriteRecord use maxRows_, while FillRowIndex uses the index's own capacity.
    maxRows_ = Value;
    rowIndex_.SetMaxCapacity(Value);
}

void TkwmStrTable::SetMaxColumns(int32_t Value) {
    // A value over the limit leaves the old one in force. A lower value removes no existing
    // stores; it is first felt at the next Add.
    if (Value > kMaxStores) {
        ShowStrTableMessage("Maximum number of datastores / columns allowed is 254", false);
        return;
    }
    maxColumns_ = Value;
}

void TkwmStrTable::Loaded() {
    TGXBaseDataset::Loaded();
    // The limit is raised before the capacity is set, so that an initial capacity above maxRows_
    // still fits. The count goes to 0 in between because the capacity may not fall below the rows
    // in use, and the index is then filled again from the stored lines.
    rowIndex_.SetMaxCapacity(std::max(initialCapacity_, maxRows_));
    rowIndex_.SetCount(0);
    rowIndex_.SetCapacity(std::min(initialCapacity_, rowIndex_.MaxCapacity()));
    FillRowIndex();
}

// ---- columns ------------------------------------------------------------------

int32_t TkwmStrTable::IndexOfStore(const std::string& Caption) const {
    // Matches without regard to case. The -1 for an unknown caption matters to the callers:
    // ReadFieldValue then gives null, while WriteFieldValue throws.
    for (int32_t i = 0; i < stores_->Count(); ++i) {
        if (AnsiSameText(Store(i)->Caption(), Caption)) {
            return i;
        }
    }
    return -1;
}

TkwmStrType TkwmStrTable::StoreType(int32_t Index) const {
    return Store(Index)->SGType();
}

void TkwmStrTable::AddDataStore(const std::string& Caption, TkwmStrType SGType,
                                std::string& ActualCaption, int32_t Size) {
    ActualCaption = Caption;
    // A taken caption gets a number: if "Total" and "Total1" exist, the new column becomes
    // "Total2". The caller learns the final name through ActualCaption.
    for (int32_t n = 1; IndexOfStore(ActualCaption) >= 0; ++n) {
        ActualCaption = Caption + IntToStr(n);
    }
    // While this flag is up EmptyTable returns before clearing anything, so the Close below keeps
    // the rows even in a table that empties itself on closing.
    structure_ = true;
    const bool wasOpen = Active();
    try {
        Close();
        // When the column limit refuses the store, nothing is added, but a table that was open is
        // still opened again.
        if (TkwmStrDataStore* store = stores_->Add()) {
            store->caption_ = ActualCaption;
            store->sgType_ = SGType;
            store->size_ = Size;
            FieldDefs()->Add(ActualCaption, FieldTypeOf(SGType), Size, false);
        }
        if (wasOpen) {
            Open();
        }
    } catch (...) {
        // The flag must come down on failure too, or later calls of EmptyTable would go on leaving
        // the rows in place.
        structure_ = false;
        throw;
    }
    structure_ = false;
}

// ---- cells --------------------------------------------------------------------

int32_t TkwmStrTable::GetStoredRowCount() const {
    // Columns may differ in length, since SetStoredCell does not store empty text past the end of
    // a list. The longest one decides: lists of 5 and 3 lines make 5 rows.
    int32_t rows = 0;
    for (int32_t i = 0; i < stores_->Count(); ++i) {
        rows = std::max(rows, Store(i)->Data().Count());
    }
    return rows;
}

void TkwmStrTable::GetStoredCell(int32_t StoreIndex, int32_t PhysicalRow, std::string& Text) const {
    Text.clear();
    // The row is checked against maxRows_ and not against the lines present. An index outside the
    // bounds throws, except at design time, where the text just stays empty.
    if (StoreIndex < 0 || StoreIndex >= stores_->Count() || PhysicalRow < 0 ||
        PhysicalRow >= maxRows_) {
        if (Designing()) {
            return;
        }
        throw Exception("Cell index [" + IntToStr(StoreIndex) + "," + IntToStr(PhysicalRow) +
                        "] out of bounds");
    }
    const TStringList& lines = Store(StoreIndex)->Data();
    // A row within the limit but past the end of this column's list is a valid empty cell, the
    // counterpart of the early return in SetStoredCell.
    if (PhysicalRow < lines.Count()) {
        Text = lines[PhysicalRow];
    }
}

std::string TkwmStrTable::StoredCellText(int32_t StoreIndex, int32_t PhysicalRow) const {
    std::string text;
    GetStoredCell(StoreIndex, PhysicalRow, text);
    return text;
}

void TkwmStrTable::SetStoredCell(int32_t StoreIndex, int32_t PhysicalRow, const std::string& Text) {
    if (StoreIndex < 0 || StoreIndex >= stores_->Count() || PhysicalRow < 0 ||
        PhysicalRow >= maxRows_) {
        if (Designing()) {
            return;
        }
        throw Exception("Cell index out of bounds");
    }
    TStringList& lines = Store(StoreIndex)->Data();
    if (PhysicalRow >= lines.Count()) {
        // Empty text past the end needs no line, because GetStoredCell reads a missing line as
        // empty anyway.
        if (Text.empty()) {
            return;
        }
        while (lines.Count() < PhysicalRow) {
            lines.Add("");
        }
        lines.Add(Text);
        return;
    }
    lines.SetStrings(PhysicalRow, Text);
}

void TkwmStrTable::GetStoredCellByName(const std::string& Caption, int32_t PhysicalRow,
                                       std::string& Text) const {
    // An unknown caption arrives as -1 and fails the range check in GetStoredCell, so it throws,
    // or gives empty text at design time.
    GetStoredCell(IndexOfStore(Caption), PhysicalRow, Text);
}

void TkwmStrTable::SetStoredCellByName(const std::string& Caption, int32_t PhysicalRow,
                                       const std::string& Text) {
    SetStoredCell(IndexOfStore(Caption), PhysicalRow, Text);
}

void TkwmStrTable::GetCell(int32_t StoreIndex, int32_t Row, std::string& Text) const {
    Text.clear();
    // Row is a view row here, translated through rowIndex_, whereas GetStoredCell takes a stored
    // row. The two differ as soon as the index leaves rows out or reorders them.
    if (Row < 0 || Row >= rowIndex_.Count()) {
        if (Designing()) {
            return;
        }
        throw Exception("Redirected cell index [" + IntToStr(StoreIndex) + "," + IntToStr(Row) +
                        "] out of bounds");
    }
    GetStoredCell(StoreIndex, rowIndex_[Row], Text);
}

void TkwmStrTable::SetCell(int32_t StoreIndex, int32_t Row, const std::string& Text) {
    if (Row < 0 || Row >= rowIndex_.Count()) {
        if (Designing()) {
            return;
        }
        throw Exception("Redirected cell index [" + IntToStr(StoreIndex) + "," + IntToStr(Row) +
                        "] out of bounds");
    }
    SetStoredCell(StoreIndex, rowIndex_[Row], Text);
}

int32_t TkwmStrTable::PhysicalRowOf(int32_t ViewRow) const {
    // Unlike GetCell it does not throw for a row outside the view; -1 lets callers treat a cursor
    // before the first or past the last record as having no stored row.
    return ViewRow >= 0 && ViewRow < rowIndex_.Count() ? rowIndex_[ViewRow] : -1;
}

// ---- the view -----------------------------------------------------------------

void TkwmStrTable::FillRowIndex() {
    // Sets the plain order again, view row n showing stored row n. Whatever selection or order the
    // index held is lost, so callers apply the filter and sort afterwards.
    rowIndex_.SetCount(0);
    // Rows past the table's limit cannot be shown; they stay stored.
    const int32_t rows = std::min(GetStoredRowCount(), rowIndex_.MaxCapacity());
    for (int32_t row = 0; row < rows; ++row) {
        rowIndex_.Add(row);
    }
}

void TkwmStrTable::SyncView() {
    // Resync fetches the visible records again from the index; a record being edited or inserted
    // is left undisturbed by the state test.
    if (Active() && State() == dsBrowse) {
        Resync({});
    }
}

void TkwmStrTable::MoveToPhysicalRow(int32_t PhysicalRow) {
    // Its position when visible, else the nearest visible row before it.
    int32_t best = 0;
    // With stored rows 0, 2 and 7 in view, asking for 5 ends at view row 1, which shows stored row
    // 2. If no visible row comes before it the cursor goes to view row 0, and an empty view gives
    // -1.
    for (int32_t v = 0; v < rowIndex_.Count(); ++v) {
        const int32_t row = rowIndex_[v];
        if (row == PhysicalRow) {
            best = v;
            break;
        }
        if (row < PhysicalRow && row > PhysicalRowOf(best)) {
            best = v;
        }
    }
    currentRow_ = rowIndex_.Count() == 0 ? -1 : best;
}

void TkwmStrTable::MoveToNearestEntry(int32_t PhysicalRow) {
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (int32_t v = 0; v < rowIndex_.Count(); ++v) {
        // Looks in both directions and works in 64 bits so that the difference cannot overflow. On
        // a tie the earlier view row stays: with stored rows 2 and 8 in view, 5 is at distance 3
        // from both and view row 0 is kept. An empty view leaves -1.
        const int64_t distance = std::llabs(static_cast<int64_t>(rowIndex_[v]) - PhysicalRow);
        if (best < 0 || distance < bestDistance) {
            best = v;
            bestDistance = distance;
            if (distance == 0) {
                break;
            }
        }
    }
    currentRow_ = best;
}

void TkwmStrTable::RefreshView(bool ApplyFilter, bool ApplySort) {
    // Data that is open is enough even when Active is still false, which matters to InternalOpen,
    // as it calls this during opening.
    if (!Active() && !IsDataOpen()) {
        return;
    }
    // An empty index is left empty, so a caller that wants hidden rows back must fill it first, as
    // RebuildRowIndex does.
    if (rowIndex_.Count() == 0) {
        return;
    }
    if ((ApplyFilter || liveFiltering_) && Filtered()) {
        // The parameter hides the method of the same name, hence the explicit this.
        this->ApplyFilter();
    } else {
        FillRowIndex();
        // The refilled index may have a different length, so the cursor is brought back into it; a
        // cursor of -1 becomes 0.
        currentRow_ = std::clamp(currentRow_, 0, std::max(rowIndex_.Count() - 1, 0));
    }
    // Sorting has to come last, because refilling the index above puts it back into stored order.
    if ((ApplySort || liveSorting_) && sorted_) {
        SortRows(sort_);
    }
}

void TkwmStrTable::RebuildRowIndex() {
    // The cursor is reset to the first row here, so callers such as InsertRow and MoveRow set
    // currentRow_ again afterwards and resync once more. A closed table is opened by this call,
    // and InternalOpen then does the refresh.
    FillRowIndex();
    currentRow_ = 0;
    if (Active()) {
        RefreshView(Filtered(), sorted_);
    } else {
        Open();
    }
    SyncView();
}

void TkwmStrTable::BeginUpdate() {
    DisableControls();
    // While this is set FillBookmarkData hands out no bookmarks. A field write through
    // WriteFieldValue or WriteBlobField clears it before EndUpdate does.
    bulkUpdate_ = true;
}

void TkwmStrTable::EndUpdate() {
    EnableControls();
    // Has to be cleared before the resyncs below, as they fetch records that need their bookmarks.
    // Note that a closed table comes out of EndUpdate open.
    bulkUpdate_ = false;
    if (rowIndex_.Count() > 0) {
        SyncView();
    }
    if (Active()) {
        RefreshView(Filtered(), sorted_);
        SyncView();
    } else {
        Open();
    }
}

void TkwmStrTable::SetRecNo(int32_t Value) {
    // Value is a view position counted from 0; one outside the view is ignored without an error.
    if (!Active() || Value < 0 || Value >= rowIndex_.Count()) {
        return;
    }
    // Settles a pending edit while the cursor still stands on the edited row; moving currentRow_
    // first would send the values to another row.
    CheckBrowseMode();
    DoBeforeScroll();
    currentRow_ = Value;
    Resync(TResyncMode{rmCenter});
    DoAfterScroll();
}

void TkwmStrTable::EmptyTable() {
    const bool wasOpen = Active();
    Close();
    // While a column is being added or the table destroyed, only the Close has an effect and the
    // lines are kept.
    if (structure_ || destroying_) {
        return;
    }
    rowIndex_.SetCount(0);
    for (int32_t i = 0; i < stores_->Count(); ++i) {
        Store(i)->Data().Clear();
    }
    // Entries belong to stored rows by position, so they go with the rows. bookmarkCounter_ runs
    // on here, so a bookmark taken earlier does not match a row added later.
    bookmarks_->Clear();
    currentRow_ = -1;
    if (wasOpen) {
        Open();
        SyncView();
    }
}

// ---- rows ---------------------------------------------------------------------

void TkwmStrTable::InsertRow(bool After) {
    CheckBrowseMode();
    // Fetching rows for a grid moves the cursor: put it back on the
    // current record, the one the new row goes beside.
    UpdateCursorPos();
    const int32_t target = std::max(0, currentRow_ + (After ? 1 : -1));
    if (target >= rowIndex_.Count()) {
        Append();
        return;
    }
    for (int32_t i = 0; i < stores_->Count(); ++i) {
        TStringList& lines = Store(i)->Data();
        // Columns can be shorter than the view; padding them first keeps the insertion point
        // inside the list and the cells of a row at the same line in each column.
        while (lines.Count() < rowIndex_.Count()) {
            lines.Add("");
        }
        lines.Insert(target, "");
    }
    RebuildRowIndex();
    // RebuildRowIndex left the cursor on the first row, so it is placed again and the view
    // resynced a second time.
    currentRow_ = target;
    SyncView();
}

void TkwmStrTable::MoveRow(int32_t From, int32_t To) {
    if (stores_->Count() == 0 || From < 0 || To < 0 || From == To) {
        return;
    }
    // Both positions must exist in each column before the move: from 2 to 6 needs 7 lines. From
    // and To are stored rows, not view rows.
    const int32_t needed = std::max(From, To) + 1;
    for (int32_t i = 0; i < stores_->Count(); ++i) {
        TStringList& lines = Store(i)->Data();
        while (lines.Count() < needed) {
            lines.Add("");
        }
        lines.Move(From, To);
    }
    RebuildRowIndex();
    currentRow_ = To;
    SyncView();
}

void TkwmStrTable::Assign(const TPersistent* Source) {
    if (const auto* other = dynamic_cast<const TkwmStrTable*>(Source)) {
        readOnly_ = other->readOnly_;
        stores_->Assign(other->stores_.get());
        // Goes through the setter, unlike its neighbours, so that the capacity limit of the index
        // follows as well.
        SetMaxRows(other->maxRows_);
        initialCapacity_ = other->initialCapacity_;
        maxColumns_ = other->maxColumns_;
        sort_ = other->sort_;
        sorted_ = other->sorted_;
        liveSorting_ = other->liveSorting_;
        liveFiltering_ = other->liveFiltering_;
        return;
    }
    TGXBaseDataset::Assign(Source);
}

// ---- data hooks ---------------------------------------------------------------

bool TkwmStrTable::OpenData() {
    // Stands before the first record, so that the first gmNext step in StepRecord arrives at view
    // row 0.
    currentRow_ = -1;
    return stores_->Count() > 0;
}

void TkwmStrTable::CloseData() {
    if (emptyOnClose_ && !Designing()) {
        EmptyTable();
    }
}

void TkwmStrTable::InternalOpen() {
    TGXBaseDataset::InternalOpen();
    // Follows the base call because RefreshView does nothing until the table is active or its data
    // is open.
    RefreshView(Filtered(), sorted_);
}

void TkwmStrTable::CheckActive() {
    // Opens a closed table on first use when allowed. The base check still runs afterwards and has
    // the last word.
    if (allowAutoOpen_ && !Active()) {
        Open();
    }
    TGXBaseDataset::CheckActive();
}

void TkwmStrTable::DefineFieldDefs() {
    // Rebuilt from the stores in their order. The field name is the store's caption, and that is
    // how the field reads and writes find the store again.
    FieldDefs()->Clear();
    for (int32_t i = 0; i < stores_->Count(); ++i) {
        const TkwmStrDataStore* store = Store(i);
        FieldDefs()->Add(store->Caption(), FieldTypeOf(store->SGType()), store->Size(), false);
    }
}

void TkwmStrTable::ReadFieldValue(TField* Field, Variant& Value) {
    Value = Variant::Null();
    const int32_t index = IndexOfStore(Field->FieldName());
    if (index < 0) {
        return;
    }
    const int32_t row = PhysicalRowOf(currentRow_);
    const std::string text = row < 0 ? std::string() : StoredCellText(index, row);
    const TkwmStrType type = Store(index)->SGType();
    // Empty text reads as an empty string in a string column and as false in a boolean one; for
    // the other types, memo included, the value stays null.
    if (text.empty()) {
        if (type == sgString) {
            Value = Variant(std::string());
        } else if (type == sgBoolean) {
            Value = Variant(false);
        }
        return;
    }
    // A cell that does not read as its type (text loaded from outside)
    // shows as no value rather than stopping the view.
    switch (type) {
        case sgString:
        case sgMemo:
            Value = Variant(text);
            break;
        case sgBoolean:
            Value = Variant(StrictStrBoolean(text));
            break;
        case sgInteger:
            if (int32_t v; TryStrToInt(text, v)) {
                Value = Variant(v);
            }
            break;
        case sgFloat:
            if (double v; TryStrToFloat(text, v)) {
                Value = Variant(v);
            }
            break;
        case sgCurrency:
            if (Currency v; TryStrToCurr(text, v)) {
                Value = Variant(v);
            }
            break;
        case sgDateTime:
            if (TDateTime v; TryStrToDateTime(text, v)) {
                Value = Variant::FromDateTime(v);
            }
            break;
        case sgDate:
            if (TDateTime v; TryStrToDate(text, v)) {
                // Dates and times are passed on in the native integer form, not as a TDateTime;
                // WriteFieldValue converts back the same way.
                Value = Variant(nativeform::DateTimeToDate(v));
            }
            break;
        case sgTime:
            if (TDateTime v; TryStrToTime(text, v)) {
                Value = Variant(nativeform::DateTimeToTime(v));
            }
            break;
    }
}

int32_t TkwmStrTable::PhysicalRowForWrite() {
    if (currentRow_ > maxRows_) {
        TableError("Maximum number of rows exceeded");
    }
    // StartWriteRecord leaves the cursor one past the last view row, and the first field written
    // then creates the row. With 5 stored rows and 3 in view, the new stored row is 5, shown as
    // view row 3, and the columns are filled up to 6 lines. The cursor then points at it, so the
    // record's other fields use the same row.
    if (currentRow_ >= rowIndex_.Count()) {
        // The new record gets a stored row of its own, even when all its
        // values are empty, so two view rows never share one stored row.
        const int32_t row = GetStoredRowCount();
        rowIndex_.Add(row);
        for (int32_t i = 0; i < stores_->Count(); ++i) {
            TStringList& lines = Store(i)->Data();
            while (lines.Count() <= row) {
                lines.Add("");
            }
        }
        currentRow_ = rowIndex_.Count() - 1;
    }
    return rowIndex_[std::max(currentRow_, 0)];
}

void TkwmStrTable::WriteFieldValue(TField* Field, const Variant& Value) {
    const int32_t index = IndexOfStore(Field->FieldName());
    if (index < 0) {
        throw Exception("Invalid store [" + Field->FieldName() + ": " + IntToStr(index) + "]");
    }
    const int32_t row = PhysicalRowForWrite();
    std::string text;
    // Null is stored as empty text. Reading it back gives null again except for string and boolean
    // columns, which return an empty string and false.
    if (!Value.IsNull() && !Value.IsEmpty()) {
        switch (Store(index)->SGType()) {
            case sgString:
            case sgMemo:
                text = VarToStr(Value);
                break;
            case sgBoolean:
                text = Value.VarType() == varBoolean ? (Value.AsBoolean() ? "Yes" : "No") : "";
                break;
            case sgInteger:
                text = IntToStr(Value.AsInteger());
                break;
            case sgFloat:
                text = FloatToStr(Value.AsDouble());
                break;
            case sgCurrency:
                text = CurrToStr(FloatToCurr(Value.AsDouble()));
                break;
            case sgDateTime:
                text = DateTimeToStr(Value.AsDateTime());
                break;
            case sgDate: {
                const double date = nativeform::DateToDateTime(Value.AsInteger());
                // Day zero counts as no date and is stored as an empty cell, which reads back as
                // null.
                text = date == 0 ? std::string() : DateToStr(date);
                break;
            }
            case sgTime:
                text = TimeToStr(nativeform::TimeToDateTime(Value.AsInteger()));
                break;
        }
    }
    bulkUpdate_ = false;
    SetStoredCell(index, row, text);
    // Tells DoAfterPost that a value has reached the row, so live filtering and sorting may run.
    // If storing the cell throws, the flag stays as it was.
    appending_ = false;
}

void TkwmStrTable::ReadBlobField(TField* Field, TStream& Stream) {
    const int32_t index = IndexOfStore(Field->FieldName());
    const int32_t row = PhysicalRowOf(currentRow_);
    if (index < 0 || row < 0) {
        return;
    }
    // A cell is a single line of a list, so line breaks are kept as the one-character CRLFAlias
    // and turned back here. The alias should be a character the memo text does not use, since it
    // comes back as a line break.
    const std::string text = StringReplace(
        StoredCellText(index, row), std::string(1, delimiters_->CRLFAlias), "\r\n", rfReplaceAll);
    if (!text.empty()) {
        Stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
}

void TkwmStrTable::WriteBlobField(TField* Field, TStream& Stream) {
    const int32_t index = IndexOfStore(Field->FieldName());
    if (index < 0) {
        throw Exception("Invalid store [" + Field->FieldName() + ": " + IntToStr(index) + "]");
    }
    const int32_t row = PhysicalRowForWrite();
    std::string text(static_cast<size_t>(Stream.Size()), '\0');
    // The stream may have been left at its end by whoever filled it; the whole content is wanted.
    // An empty stream skips the read and stores empty text.
    Stream.SetPosition(0);
    if (!text.empty()) {
        Stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
    bulkUpdate_ = false;
    SetStoredCell(
        index, row,
        StringReplace(text, "\r\n", std::string(1, delimiters_->CRLFAlias), rfReplaceAll));
    appending_ = false;
}

void TkwmStrTable::StartWriteRecord(bool Appending) {
    appending_ = Appending;
    if (!Appending) {
        return;
    }
    // The view is full: the user is told, the write is cancelled and no row is created.
    if (rowIndex_.Count() >= maxRows_) {
        ShowStrTableMessage("Maximum row count exceeded. Data will not be included", false);
        --currentRow_;
        CancelWrite();
        return;
    }
    // One past the last view row is the sign by which PhysicalRowForWrite knows that it must
    // create the row.
    currentRow_ = rowIndex_.Count();
}

void TkwmStrTable::DeleteCurrentRecord() {
    // Taken before the index changes, as the stored row is needed for the columns, the bookmarks
    // and the renumbering below.
    const int32_t p = PhysicalRowOf(currentRow_);
    if (p >= 0) {
        for (int32_t i = 0; i < stores_->Count(); ++i) {
            TStringList& lines = Store(i)->Data();
            if (lines.Count() > p) {
                lines.Delete(p);
            }
        }
        // Removed along with the lines, otherwise the bookmarks of all later rows would point one
        // row too far.
        if (bookmarks_->Count() > p) {
            bookmarks_->Delete(p);
        }
        rowIndex_.Delete(currentRow_);
        // The stored rows behind the deleted one moved up by one. With an index of 4, 1, 6,
        // deleting view row 1 leaves 4, 6, which becomes 3, 5.
        for (int32_t v = 0; v < rowIndex_.Count(); ++v) {
            if (rowIndex_[v] > p) {
                rowIndex_.SetItems(v, rowIndex_[v] - 1);
            }
        }
    }
    // The cursor keeps its position and so stands on the record that followed. After deleting the
    // last row it equals the count, which StepRecord answers with grError for gmCurrent.
    currentRow_ = std::max(currentRow_, 0);
    TGXBaseDataset::DeleteCurrentRecord();
}

TGetResult TkwmStrTable::StepRecord(TGetMode GetMode) {
    const int32_t count = rowIndex_.Count();
    if (count == 0 || currentRow_ > count) {
        return grEOF;
    }
    switch (GetMode) {
        case gmNext:
            // The cursor stays on the last row at the end: with 3 rows it goes from -1 through 0
            // and 1 to 2, and the next step returns grEOF with the cursor still at 2.
            if (currentRow_ >= count - 1) {
                return grEOF;
            }
            ++currentRow_;
            return grOK;
        case gmPrior:
            if (currentRow_ < 1) {
                currentRow_ = 0;
                return grBOF;
            }
            --currentRow_;
            return grOK;
        case gmCurrent:
            return currentRow_ < 0 || currentRow_ >= count ? grError : grOK;
    }
    return grError;
}

// ---- bookmarks ----------------------------------------------------------------

void TkwmStrTable::FillBookmarkData(int32_t RecordId, uint8_t* Bookmark) {
    const int32_t p = PhysicalRowOf(RecordId);
    // RecordId is a view row. During a bulk update, or for a row outside the view, the buffer is
    // left as it was.
    if (bulkUpdate_ || p < 0) {
        return;
    }
    int32_t number = 0;
    if (p < bookmarks_->Count() && !(*bookmarks_)[p].empty()) {
        number = StrToIntDef((*bookmarks_)[p], 0);
    } else {
        while (bookmarks_->Count() <= p) {
            bookmarks_->Add("");
        }
        // A row gets its number when first asked for and keeps it by stored position, so the
        // bookmark still finds the record after sorting or filtering has moved it in the view.
        number = bookmarkCounter_++;
        bookmarks_->SetStrings(p, IntToStr(number));
    }
    std::memcpy(Bookmark, &number, sizeof number);
}

void TkwmStrTable::GotoBookmarkData(const uint8_t* Bookmark) {
    int32_t number;
    std::memcpy(&number, Bookmark, sizeof number);
    // The place of the number in the list is the stored row; what follows turns that into a view
    // position.
    const int32_t p = bookmarks_->IndexOf(IntToStr(number));
    if (p < 0) {
        return;
    }
    int32_t position = -1;
    if (sorted_) {
        // A sorted index can hold the row anywhere, so all of it is searched.
        for (int32_t v = 0; v < rowIndex_.Count(); ++v) {
            if (rowIndex_[v] == p) {
                position = v;
                break;
            }
        }
    } else if (Filtered()) {
        // With rows merely left out, a row cannot stand later in the view than in storage, so the
        // search runs down from there. For stored rows 0, 3 and 5 in view and p at 3 it starts at
        // 2 and finds view row 1. This relies on the filtered index being in stored order.
        for (int32_t v = std::min(p, rowIndex_.Count() - 1); v >= 0; --v) {
            if (rowIndex_[v] == p) {
                position = v;
                break;
            }
        }
    } else {
        position = p;
    }
    // A row that is not in the view leaves the cursor where it was.
    if (position >= 0) {
        currentRow_ = position;
    }
}

bool TkwmStrTable::IsBookmarkKnown(const uint8_t* Bookmark) {
    int32_t number;
    std::memcpy(&number, Bookmark, sizeof number);
    // Answers for stored rows, so a bookmark of a record hidden by the filter is still known.
    return bookmarks_->IndexOf(IntToStr(number)) >= 0;
}

// ---- posting ------------------------------------------------------------------

void TkwmStrTable::DoBeforePost() {
    if (uniqueStoreZero_ && stores_->Count() > 0 && FieldCount() > 0) {
        const std::string value = Fields()->Fields(0)->AsString();
        // Stays -1 for a new record, so a match with any stored row is refused; when editing, the
        // record's own stored row is let through.
        int32_t own = -1;
        if (State() == dsEdit) {
            UpdateCursorPos();
            own = PhysicalRowOf(currentRow_);
        }
        // Goes through the stored lines and not the view, so values in rows hidden by the filter
        // count as duplicates too, without regard to case.
        const TStringList& lines = Store(0)->Data();
        for (int32_t i = 0; i < lines.Count(); ++i) {
            if (AnsiSameText(lines[i], value)) {
                if (i != own) {
                    TableError("\"" + value + "\" duplicates an entry already in store <" +
                               Store(0)->Caption() + ">");
                }
                break;
            }
        }
    }
    TGXBaseDataset::DoBeforePost();
}

void TkwmStrTable::DoAfterPost() {
    if (!appending_) {
        if (liveFiltering_ && Filtered()) {
            // A filter that mentions "current_", in any case, is compiled again at each post;
            // others are compiled only when nothing is compiled yet.
            if (Pos("current_", AnsiLowerCase(Filter())) > 0 || filter_.Count() == 0) {
                filter_.Compile(Filter(), *this, CaseInsensitive(),
                                FilterOptions().Contains(foNoPartialCompare));
            }
            const int32_t p = PhysicalRowOf(currentRow_);
            if (p >= 0 && !RowMatchesFilter(p)) {
                // The posted record no longer matches, so it leaves the view; its stored lines
                // remain.
                rowIndex_.Delete(currentRow_);
                SyncView();
            }
        }
        if (liveSorting_ && sorted_) {
            // Remembers the record by stored row, because sorting rearranges the index under an
            // unchanged cursor. If stored row 7 moves from view row 2 to 0, the cursor is moved to
            // 0 as well.
            const int32_t p = PhysicalRowOf(currentRow_);
            SortRows(sort_);
            if (p >= 0 && PhysicalRowOf(currentRow_) != p) {
                MoveToNearestEntry(p);
                SyncView();
            }
        }
    }
    TGXBaseDataset::DoAfterPost();
}
