// TkwmStrTable: sorting the view by up to three columns, locating rows by
// column values, and filling the table from another open dataset.

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/db/dberrors.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "querygen/kwmstrtable.h"

namespace {

constexpr int32_t kNoNumber = -2147483647;

// A cell read for sorting: unreadable or empty numbers sort as
// -2147483647, dates as the zero date, empty Booleans as true.
Variant SortValue(const std::string& text, TkwmStrType type, bool lowerText) {
    switch (type) {
        case sgString:
        case sgMemo:
            // With lowerText, "Abc" and "abc" become equal here, so the next sort level decides
            // between them.
            return Variant(lowerText ? AnsiLowerCase(text) : text);
        case sgBoolean:
            return Variant(LenientStrBoolean(text));
        case sgInteger:
            if (int32_t v; TryStrToInt(text, v)) {
                return Variant(v);
            }
            return Variant(kNoNumber);
        case sgFloat:
            if (double v; TryStrToFloat(text, v)) {
                return Variant(v);
            }
            return Variant(static_cast<double>(kNoNumber));
        case sgCurrency:
            if (Currency v; TryStrToCurr(text, v)) {
                return Variant(v.ToDouble());
            }
            return Variant(static_cast<double>(kNoNumber));
        case sgDateTime:
        case sgDate:
        case sgTime: {
            TDateTime v = 0;
            const bool ok = type == sgDate   ? TryStrToDate(text, v)
                            : type == sgTime ? TryStrToTime(text, v)
                                             : TryStrToDateTime(text, v);
            // A failed conversion yields 0 explicitly, so the result does not depend on what the
            // attempt left in v.
            return Variant::FromDateTime(ok ? v : 0);
        }
    }
    return Variant(text);
}

// Keeps empty pieces: "A;;B" gives "A", "" and "B", and an empty text gives one empty item.
// SortRows skips such blanks, while Locate counts them when it matches names against criteria.
std::vector<std::string> SplitSemicolons(const std::string& text) {
    std::vector<std::string> items;
    size_t from = 0;
    while (true) {
        const size_t semicolon = text.find(';', from);
        // On the last piece semicolon is npos, so the length is huge and substr cuts it to the
        // rest of the text. A trailing semicolon leaves from equal to the size, which substr still
        // accepts and returns as an empty item.
        items.push_back(text.substr(from, semicolon - from));
        if (semicolon == std::string::npos) {
            return items;
        }
        from = semicolon + 1;
    }
}

}  // namespace

// ---- sorting ------------------------------------------------------------------

void TkwmStrTable::SetSort(const std::string& Value) {
    if (Value == sort_) {
        return;
    }
    sort_ = Trim(Value);
    ApplySortSettings();
}

void TkwmStrTable::SetSorted(bool Value) {
    if (Value == sorted_) {
        return;
    }
    sorted_ = Value;
    ApplySortSettings();
}

// Brings the view in line with the sort and filter settings. A closed table only keeps them.
// Sorting reorders the rows already in the row index and does not run the filter again; with
// sorting off, the view is set through the filter or by showing all rows.
void TkwmStrTable::ApplySortSettings() {
    if (!Active()) {
        return;
    }
    if (sorted_ && !sort_.empty()) {
        SortRows(sort_);
    } else if (Filtered() && !Filter().empty()) {
        ApplyFilter();
    } else {
        ShowAllRows();
    }
}

// A and B are physical rows, not view positions. Levels are tried in order and the first that
// differs decides; 0 means the rows tie on every level, or that no level is set.
int TkwmStrTable::CompareRows(int32_t A, int32_t B) const {
    const bool lower = CaseInsensitive();
    for (int32_t level = 0; level < sortLevelCount_; ++level) {
        const SortLevel& l = sortLevels_[level];
        auto text = [&](int32_t row) {
            if (l.Store < 0 || l.Store >= stores_->Count()) {
                return std::string();
            }
            const TStringList& lines = Store(l.Store)->Data();
            // Stores may hold different numbers of lines. A row past the end of a store reads as
            // empty and sorts as SortValue ranks an empty cell.
            return row >= 0 && row < lines.Count() ? lines[row] : std::string();
        };
        const TVariantRelationship r =
            VarCompareValue(SortValue(text(A), l.Type, lower), SortValue(text(B), l.Type, lower));
        int result = 0;
        if (r == vrGreaterThan) {
            result = 1;
        } else if (r == vrLessThan) {
            result = -1;
        }
        if (!l.Ascending) {
            result = -result;
        }
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

// Sorts rowIndex_ from Low to High in place; the stores themselves are not touched. It recurses
// into the left part and loops over the right one. Rows that tie may change their relative order.
// The range must not be empty, which SortRows ensures by requiring at least two rows.
void TkwmStrTable::QuickSort(int32_t Low, int32_t High) {
    int32_t i;
    do {
        i = Low;
        int32_t j = High;
        // The pivot is held as a physical row number, not as a position, so it stays the same row
        // when the swaps below move it.
        const int32_t pivot = rowIndex_[(Low + High) >> 1];
        do {
            // The strict comparisons stop both scans at rows equal to the pivot, which keeps i and
            // j inside the range without a bounds check.
            while (CompareRows(rowIndex_[i], pivot) < 0) {
                ++i;
            }
            while (CompareRows(rowIndex_[j], pivot) > 0) {
                --j;
            }
            // Equality must be included: when i and j meet on one entry, the swap does nothing but
            // both indexes still move on, which ends the loop.
            if (i <= j) {
                const int32_t t = rowIndex_[i];
                rowIndex_.SetItems(i, rowIndex_[j]);
                rowIndex_.SetItems(j, t);
                ++i;
                --j;
            }
        } while (i <= j);
        // Now Low..j sorts no later than the pivot and i..High no earlier. For keys 3, 1, 2 the
        // pivot is 1: the first pass gives 1, 3, 2 with i = 1 and j = 0, so the left part needs no
        // call and the loop goes on with 1..2, giving 1, 2, 3.
        if (Low < j) {
            QuickSort(Low, j);
        }
        Low = i;
    } while (i < High);
}

void TkwmStrTable::SortRows(const std::string& Specification) {
    // While opening, the platform's position flags are not set up yet; the
    // stored rows decide then.
    const bool opening = !Active() && IsDataOpen();
    // With nothing to sort, sorted_ is switched off as well, so a later load with live sorting
    // does not sort until Sorted is set again.
    if (!IsDataOpen() || rowIndex_.Count() < 2 || Specification.empty() ||
        (!opening && (currentRow_ == -1 || (Bof() && Eof())))) {
        sorted_ = false;
        return;
    }
    // The old levels are dropped first and the new ones are built in a local array. An error in
    // the specification therefore leaves no levels rather than half of them.
    sortLevels_.fill(SortLevel());
    sortLevelCount_ = 0;
    std::array<SortLevel, kMaxSortLevels> levels;
    int32_t count = 0;
    for (const std::string& raw : SplitSemicolons(Specification)) {
        const std::string item = Trim(raw);
        if (item.empty()) {
            continue;
        }
        // The name ends at the first blank, and only the character right after that blank sets the
        // direction: "Qty desc" gives column Qty, descending, while "Qty" or "Qty asc" sorts
        // ascending.
        const size_t blank = item.find(' ');
        const std::string name = Trim(item.substr(0, blank));
        const int32_t store = IndexOfStore(name);
        if (store < 0) {
            TableError("Invalid column reference: " + name);
        }
        // Counted after empty items are skipped and checked before levels is written, so the index
        // count - 1 stays in range.
        if (++count > kMaxSortLevels) {
            TableError("Maximum sort levels exceeded");
        }
        if (Store(store)->SGType() == sgMemo) {
            TableError("Sorting on memo columns is not permitted");
        }
        SortLevel& level = levels[count - 1];
        level.Store = store;
        level.Type = Store(store)->SGType();
        level.Ascending = !(blank != std::string::npos && blank + 1 < item.size() &&
                            (item[blank + 1] == 'd' || item[blank + 1] == 'D'));
    }
    sortLevels_ = levels;
    sortLevelCount_ = count;
    // The current row is remembered by its physical number because its view position is about to
    // change; MoveToNearestEntry uses that number after the sort to find it again.
    const int32_t remembered = PhysicalRowOf(currentRow_);
    // A specification of nothing but semicolons yields no levels, and the rows keep their order.
    if (count > 0) {
        QuickSort(0, rowIndex_.Count() - 1);
    }
    if (remembered >= 0) {
        MoveToNearestEntry(remembered);
    }
    SyncView();
}

// ---- locating -----------------------------------------------------------------

bool TkwmStrTable::RowMatchesLocate(int32_t PhysicalRow) const {
    // Tests one physical row against the columns, values and options that Locate prepared; every
    // column must match.
    const bool lower = locateOptions_.Contains(loCaseInsensitive);
    const bool partial = locateOptions_.Contains(loPartialKey);
    for (int32_t i = 0; i < locateColumnCount_; ++i) {
        const LocateColumn& column = locateColumns_[i];
        const std::string text = StoredCellText(column.Store, PhysicalRow);
        if (IsTextStrType(column.Type)) {
            const std::string cell = lower ? AnsiLowerCase(text) : text;
            const std::string value = VarToStr(column.Value);
            // A partial match compares only the start of the cell, so "Smi" finds "Smith", and an
            // empty value matches any text. Only the cell is lowered here, because Locate has
            // already lowered the value.
            if (partial ? cell.compare(0, value.size(), value) != 0 : cell != value) {
                return false;
            }
            continue;
        }
        // For typed columns, a null criterion looks for empty cells.
        if (column.Value.IsNull()) {
            if (!text.empty()) {
                return false;
            }
            continue;
        }
        // An empty or unreadable cell matches no value of a typed column.
        Variant cell;
        try {
            if (text.empty()) {
                return false;
            }
            cell = ParseStrCell(text, column.Type, false);
        } catch (const EConvertError&) {
            return false;
        }
        if (VarCompareValue(cell, column.Value) != vrEqual) {
            return false;
        }
    }
    return true;
}

bool TkwmStrTable::Locate(const std::string& KeyFields, const Variant& KeyValues,
                          TLocateOptions Options) {
    // Cleared before any check, so a call that ends in an error also leaves Found false.
    SetFound(false);
    CheckBrowseMode();
    CursorPosChanged();
    if (Trim(KeyFields).empty()) {
        TableError("One or more column names must be supplied");
    }
    if (KeyValues.IsNull() || KeyValues.IsEmpty()) {
        TableError("No criteria supplied for Find");
    }
    std::vector<std::string> names;
    std::vector<Variant> values;
    if (KeyFields.find(';') != std::string::npos) {
        if (!KeyValues.IsArray()) {
            TableError("A different number of columns and criteria specified");
        }
        names = SplitSemicolons(KeyFields);
        // The count comes from the array bounds, so arrays need not start at 0: bounds 1 and 2
        // give 2 - 1 + 1 = 2 values for "A;B". The 64-bit arithmetic keeps extreme bounds from
        // overflowing.
        if (static_cast<int64_t>(names.size()) !=
            static_cast<int64_t>(KeyValues.ArrayHighBound()) - KeyValues.ArrayLowBound() + 1) {
            TableError("A different number of columns and criteria specified");
        }
        // Must come before the columns are prepared, since locateColumns_ is indexed by name
        // position without a further check.
        if (names.size() > static_cast<size_t>(kMaxLocateColumns)) {
            TableError("To many columns specified for find operation");
        }
        for (int32_t i = KeyValues.ArrayLowBound(); i <= KeyValues.ArrayHighBound(); ++i) {
            values.push_back(KeyValues[i]);
        }
    } else {
        // A single column name takes a plain value; even an array of one element is refused.
        if (KeyValues.IsArray()) {
            TableError("More criteria than columns specified");
        }
        names.push_back(KeyFields);
        values.push_back(KeyValues);
    }
    const bool lower = Options.Contains(loCaseInsensitive);
    locateColumnCount_ = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = Trim(names[i]);
        const int32_t store = IndexOfStore(name);
        if (store < 0) {
            TableError("Invalid column name \"" + name + "\" supplied for Find");
        }
        LocateColumn& column = locateColumns_[i];
        column.Store = store;
        column.Type = Store(store)->SGType();
        const Variant& value = values[i];
        if (IsTextStrType(column.Type)) {
            column.Value = Variant(lower ? AnsiLowerCase(VarToStr(value)) : VarToStr(value));
        } else if (value.IsNull() || value.IsEmpty()) {
            column.Value = Variant::Null();
        } else if (value.VarType() == varString) {
            // Text given for a typed column is converted once, before the scan. A conversion error
            // here reaches the caller, whereas one in a cell merely makes that row not match.
            column.Value = ParseStrCell(VarToStr(value), column.Type, false);
        } else {
            column.Value = value;
        }
        ++locateColumnCount_;
    }
    locateOptions_ = Options;
    // Walks the view, not the stores: rows that are filtered out are not found, and the first
    // match in the current sort order wins. Without a match the scan leaves the record position
    // alone.
    for (int32_t v = 0; v < rowIndex_.Count(); ++v) {
        if (RowMatchesLocate(rowIndex_[v])) {
            SetRecNo(v);
            SetFound(true);
            return true;
        }
    }
    return false;
}

// ---- making stores from another dataset and cloning it ------------------------

namespace {

// Store type and size that keep a field's values.
void StoreKindOf(const TField* field, TkwmStrType& type, int32_t& size) {
    size = 0;
    switch (field->DataType()) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            type = sgString;
            size = static_cast<int32_t>(field->DataSize());
            return;
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
            type = sgInteger;
            return;
        case ftLargeint:
        case ftBCD:
            // Kept as text because integer stores are read as 32-bit numbers, which a large value
            // would not fit. A 64-bit integer needs at most 20 characters. Such columns sort as
            // text, so "10" comes before "9".
            type = sgString;
            size = 32;
            return;
        case ftBoolean:
            type = sgBoolean;
            return;
        case ftFloat:
            type = sgFloat;
            return;
        case ftCurrency:
            type = sgCurrency;
            return;
        case ftDate:
            type = sgDate;
            return;
        case ftTime:
            type = sgTime;
            return;
        case ftDateTime:
            type = sgDateTime;
            return;
        case ftMemo:
        case ftFmtMemo:
            type = sgMemo;
            return;
        default:
            type = sgString;
            size = 255;
            return;
    }
}

// A field's value as the cell text of a store of type.
std::string CellTextOf(const TField* field, TkwmStrType type, char crlfAlias) {
    // The field is null when the source has no field named like the store's caption; the cell is
    // then empty, just as for a null value.
    if (field == nullptr || field->IsNull()) {
        return std::string();
    }
    switch (type) {
        case sgBoolean:
            return field->AsBoolean() ? "Yes" : "No";
        case sgInteger:
            return IntToStr(field->AsInteger());
        case sgFloat:
            return FloatToStr(field->AsFloat());
        case sgCurrency:
            return CurrToStr(field->AsCurrency());
        case sgDateTime:
            return DateTimeToStr(field->AsDateTime());
        case sgDate:
            // A zero date is stored as an empty cell, which SortValue reads back as the zero date.
            return field->AsDateTime() == 0 ? std::string() : DateToStr(field->AsDateTime());
        case sgTime:
            return TimeToStr(field->AsDateTime());
        case sgMemo:
            // Each CR LF pair becomes the one alias character, so those breaks do not split the
            // memo's single entry over several lines in the text forms.
            return StringReplace(field->AsString(), "\r\n", std::string(1, crlfAlias),
                                 rfReplaceAll);
        case sgString:
            break;
    }
    return field->AsString();
}

}  // namespace

// Adds a store per source field and opens the table. Any exception becomes false, and the stores
// added before it stay; CloneFromDataset looks at their number to choose its error.
bool TkwmStrTable::CreateStoresFromFields(TDataSet* Source, bool AllFields) {
    try {
        for (TField* field : Source->Fields()->Items()) {
            if (!AllFields &&
                (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup)) {
                continue;
            }
            TkwmStrDataStore* store = stores_->Add();
            if (store == nullptr) {
                return false;
            }
            store->SetCaption(field->FieldName());
            TkwmStrType type;
            int32_t size;
            StoreKindOf(field, type, size);
            store->SetSGType(type);
            store->SetSize(size);
        }
        Open();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TkwmStrTable::CloneFromDataset(TDataSet* Source, bool AllFields) {
    if (Source == nullptr || !Source->Active()) {
        TableError("Source dataset is not open");
    }
    Source->FieldDefs()->Update();
    // Stores are made only when the table has none. Existing stores are kept and filled from the
    // fields whose names match their captions.
    if (stores_->Count() == 0 && !CreateStoresFromFields(Source, AllFields)) {
        const int32_t made = stores_->Count();
        if (made > 0 && made != Source->FieldDefs()->Count() && AllFields) {
            TableError("Mismatch in the field definitions");
        }
        if (made == 0) {
            TableError("Unable to create datastores");
        }
        // Reached when some stores were made but neither error applies, for instance when all of
        // them exist and opening the table failed.
        return false;
    }
    const TBookmark bookmark = Source->GetBookmark();
    Source->DisableControls();
    // Runs on success and on failure. EnableControls must balance DisableControls even when going
    // back to the bookmark raises an error, hence the catch that rethrows.
    auto restore = [&] {
        try {
            if (!bookmark.empty() && Source->BookmarkValid(bookmark)) {
                Source->GotoBookmark(bookmark);
            }
        } catch (...) {
            Source->EnableControls();
            throw;
        }
        Source->EnableControls();
        RebuildRowIndex();
    };
    try {
        Source->First();
        const int32_t records = Source->RecordCount();
        SetMaxRows(records + 5);
        int32_t interval = 10;
        int32_t divisor = 10;
        if (OnCloningProgress) {
            // With a progress handler, about one percent of the records becomes the divisor, and
            // reports come at least 10 rows apart. For 2000 records n is 20, so row 20 reports 1
            // and row 2000 reports 100. For 500 records n is 5, so row 10 reports 2. Below 50
            // records n is 0 and the defaults report 1, 2, 3 for each ten rows.
            const auto n = static_cast<int32_t>(std::lround(records / 100.0));
            if (n >= 1) {
                interval = std::max(n, 10);
                divisor = n;
            }
        }
        // Fields are looked up once, before the loop, instead of for every record.
        std::vector<std::pair<TkwmStrDataStore*, TField*>> columns;
        for (int32_t i = 0; i < stores_->Count(); ++i) {
            columns.emplace_back(Store(i), Source->FindField(Store(i)->Caption()));
        }
        int32_t done = 0;
        while (!Source->Eof()) {
            for (auto& [store, field] : columns) {
                // Every store gets one line per record, even an empty one, so a record lands on
                // the same physical row in stores that began with equal line counts. Lines are
                // appended; rows already present stay.
                store->Data().Add(CellTextOf(field, store->SGType(), delimiters_->CRLFAlias));
            }
            Source->Next();
            ++done;
            if (OnCloningProgress && done % interval == 0) {
                OnCloningProgress(this, done / divisor);
            }
        }
    } catch (...) {
        // The rows copied before the error stay in the stores, and restore rebuilds the row index
        // over them before the error goes on to the caller.
        restore();
        throw;
    }
    restore();
    return true;
}
