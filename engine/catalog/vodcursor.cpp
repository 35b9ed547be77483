// The cursor base: the operations every cursor shares.

#include "engine/catalog/vodcursor.h"

#include <algorithm>
#include <cassert>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"

namespace {

constexpr char kCursorMsg[] = "An error occurred with the cursor %s (%s)";
constexpr char kReadOnlyDetail[] = "An attempt was made to update a read-only cursor";
// SkipFilteredRows compares its direction with this value alone; any other value moves forward.
constexpr int32_t kDirectionBackward = 2;
constexpr int32_t kRowLockKind = 1;

// The columns of a mapped list seen as ascending key columns in the row.
class MappedKeyColumns : public TVODIndexColumnDefs {
public:
    // Keeps a reference, not a copy, so the mapped list must outlive this object.
    explicit MappedKeyColumns(const TVODColumns& columns) : columns_(columns) {}
    int32_t Count() const override { return columns_.Count(); }
    // Answers the column's position in the table's list, not its place in the mapped list, because
    // the row's values are laid out in table order.
    int32_t ColumnIndex(int32_t i) const override { return columns_.GetColumn(i)->Position(); }
    uint32_t GetCollation(int32_t i) const override {
        return columns_.GetColumn(i)->GetCollation();
    }
    // Sort direction has no bearing here: the one caller only asks whether the comparison gives 0.
    bool IsDescending(int32_t) const override { return false; }

private:
    const TVODColumns& columns_;
};

}  // namespace

TVODCursor::TVODCursor(TVODConfigRoot* config, TVODConfigRoot* catalog, const std::string& name,
                       bool readOnly, bool flag, bool sharesDefinitions)
    : Name(name), ReadOnly(readOnly), flag_(flag), listsForSharing_(sharesDefinitions) {
    columns_ = std::make_unique<TVODColumns>(config, catalog, !sharesDefinitions);
    indexes_ = std::make_unique<TVODCursorIndexes>(*this, !sharesDefinitions);
}

TVODCursor::~TVODCursor() {
    // Rows and lists refer to the columns: free them first, in reverse.
    filterRow_.reset();
    indexes_.reset();
    bookmarkColumns_.reset();
    cursorColumns_.reset();
    columns_.reset();
}

// Answers null when no index is active (-1) or the number lies outside the list, so callers test
// the result before using its columns.
TVODIndex* TVODCursor::ActiveIndex() const {
    int32_t number = GetActiveIndex();
    return number >= 0 && number < indexes_->Count() ? indexes_->GetIndex(number) : nullptr;
}

void TVODCursor::SetActiveIndex(int32_t indexNo) {
    // A number outside the list leaves the present order as it is, so passing -1 does not switch
    // back to having no active index.
    if (indexNo == GetActiveIndex() || indexNo < 0 || indexNo >= indexes_->Count())
        return;
    TVODIndex& index = *indexes_->GetIndex(indexNo);
    BookmarkColumns().Assign(index.Columns(), false);
    // Must move before any row binds again: a row compares this number with the one it last bound
    // for, and would otherwise keep values chosen for the previous index.
    ++bookmarkBinding_;
    BookmarkHasRowID = !index.IsPrimaryKey();
    ActiveIndexName = index.Name();
    activeIndex_ = indexNo;
    // Only the subclass's buffer is rebound here; other rows of this cursor catch up at their own
    // next BindBookmarkValues.
    if (CurrentRow)
        CurrentRow->BindBookmarkValues();
}

void TVODCursor::RaiseReadOnlyError() {
    RaiseVODError(voderr::Cursor, kCursorMsg, {Name, kReadOnlyDetail});
}

void TVODCursor::RaiseFilterError(const std::string& text) {
    RaiseVODError(voderr::Filter, voderr::FilterMsg, {text});
}

bool TVODCursor::IsCurrentRowLocked() {
    // Locks are filed under a row's RowNo, so this answer holds only where GetCurrentRowID numbers
    // rows the same way.
    return rowLocks_.IsLocked(GetCurrentRowID());
}

void TVODCursor::LockRow(TVODCursorRow& row) {
    rowLocks_.AddLock(this, row.RowNo, kRowLockKind);
}

void TVODCursor::UnlockRow(TVODCursorRow& row) {
    rowLocks_.RemoveLock(row.RowNo);
}

void TVODCursor::UnlockAllRows() {
    rowLocks_.Clear();
}

std::unique_ptr<TVODCursorRow> TVODCursor::CreateRow() {
    return std::make_unique<TVODCursorRow>(*this);
}

// Reads the current row, then strips what ties it to its stored place: the row number, the update
// counter and the first value become 0. Loading the BLOBs and marking every value modified makes
// the copy carry its full contents into an insert.
void TVODCursor::CopyCurrentRow(TVODCursorRow& row) {
    GetCurrentRow(row, false);
    row.RowNo = 0;
    row.UpdateCounter = 0;
    TVODCursorRowValues& values = *row.RowValues;
    if (values.Count() > 0)
        values.GetValue(0)->SetAsInteger(0);
    values.LoadBlobs();
    values.SetAllModified(true);
}

int32_t TVODCursor::GetRowKeyValues(TVODCursorRow& row, int32_t count) {
    TVODCursorKeyValues& keyValues = row.KeyValues();
    // Cleared before the index is looked up, so a cursor without an active index leaves an empty
    // key and not the one built earlier.
    keyValues.Clear();
    TVODIndex* index = ActiveIndex();
    if (!index)
        return 0;
    TVODIndexColumns& columns = index->Columns();
    // Counts other than -1 are forced into range: with three key columns, 5 gives 3 and -2 gives
    // 0.
    int32_t n = count == -1 ? columns.Count() : std::clamp(count, 0, columns.Count());
    for (int32_t i = 0; i < n; ++i)
        keyValues.Add(row.RowValues->GetValue(columns.ColumnIndex(i)));
    return n;
}

bool TVODCursor::DoRowFilter() {
    // Without a handler, or with one that leaves its argument alone, the row is accepted.
    bool accept = true;
    if (OnRowFilter)
        OnRowFilter(accept);
    return accept;
}

TVODCursorRow& TVODCursor::FilterRow() {
    if (CurrentRow)
        return *CurrentRow;
    if (!filterRow_)
        filterRow_ = CreateRow();
    return *filterRow_;
}

// Overwrites the contents of CurrentRow when one is set, so after a skip that buffer holds the
// last row tested.
bool TVODCursor::CurrentRowAccepted() {
    ReadCurrentRow(FilterRow());
    return DoRowFilter();
}

// Searches in up to two passes. With rows 1 to 4, only row 2 accepted and a forward move standing
// on 3, the first pass rejects 3 and 4 and reaches EOF; the second steps back over 4 and 3 and
// rests on 2, answering False.
bool TVODCursor::SkipFilteredRows(int32_t direction) {
    RefreshBounds();
    if (!OnRowFilter || GetRowCount() < 1)
        return true;
    bool backward = direction == kDirectionBackward;
    // First towards the end the move went, then back the other way to the
    // nearest accepted row.
    bool stepped = false;
    // A reference, so the update of Bof or Eof inside the loop is what ends it.
    bool& ahead = backward ? Bof : Eof;
    while (!ahead) {
        if (CurrentRowAccepted())
            return !stepped;
        if (backward) {
            StepPrior();
            Bof = IsBOF();
        } else {
            StepNext();
            Eof = IsEOF();
        }
        stepped = true;
    }
    // The second pass refreshes only this flag. The flag of the end first reached stays set even
    // when the cursor comes to rest on a row, and if no row is accepted both end up set.
    bool& behind = backward ? Eof : Bof;
    while (true) {
        if (backward) {
            StepNext();
            Eof = IsEOF();
        } else {
            StepPrior();
            Bof = IsBOF();
        }
        // The bound is tested first, so no row is read once the step has left the rows.
        if (behind || CurrentRowAccepted())
            break;
    }
    return false;
}

bool TVODCursor::CurrentRowMatchesValues(const TVODMappedCursorColumns& columns,
                                         const TVODValues& keyValues, int32_t partialLength,
                                         bool noCase) {
    // Only both flags together mean there is no row to compare; one alone may be set while the
    // cursor stands on its first or last row.
    if (Bof && Eof)
        return false;
    // A separate row keeps the comparison from overwriting CurrentRow.
    std::unique_ptr<TVODCursorRow> row = CreateRow();
    ReadCurrentRow(*row);
    TVODMappedColumns tableColumns(columns_->Root(), columns_->Catalog());
    tableColumns.Assign(columns, false);
    return row->RowValues->CompareIndexColumns(keyValues, partialLength, noCase,
                                               MappedKeyColumns(tableColumns)) == 0;
}

// Answers the length of the last given key value when its index column is of type CHAR, else 0.
// For an index on an integer and a CHAR column, the values 7 and "Sm" give 2, while 7 alone gives
// 0. No index, no values or more values than key columns also give 0.
int32_t TVODCursor::GetPartialKeyLength(const TVODKeyValues& keyValues) const {
    TVODIndex* index = ActiveIndex();
    int32_t given = keyValues.Count();
    if (!index || given < 1 || given > index->Columns().Count())
        return 0;
    const TVODColumn& column = *index->Columns().GetIndexColumn(given - 1)->GetColumn();
    if (column.GetDataType() != kDataTypeChar)
        return 0;
    return static_cast<int32_t>(keyValues.GetValue(given - 1)->GetAsString().size());
}

void TVODCursor::BuildCursorColumns() {
    cursorColumnsDeferred_ = false;
    if (!cursorColumns_)
        cursorColumns_ = std::make_unique<TVODCursorColumns>(*this);
    cursorColumns_->Clear();
    for (int32_t i = 0; i < columns_->Count(); ++i) {
        TVODColumn& column = *columns_->GetColumn(i);
        // Skipping internal columns makes cursor positions differ from table positions, which is
        // why other methods match the two by column ID.
        if (column.IsInternal())
            continue;
        std::unique_ptr<TVODConfigObject> made = cursorColumns_->NewItem();
        auto* item = static_cast<TVODCursorColumn*>(made.get());
        item->CopyTableColumn(column);
        // The table's list checked the names already.
        cursorColumns_->AddUnique(item);
        // Given up only after the list has taken the item, so an exception before that still frees
        // it.
        made.release();
    }
}

void TVODCursor::BuildCursorColumnsWhenRead() {
    // A list some caller already made (and may hold) is built now.
    if (listsForSharing_ && !cursorColumns_)
        cursorColumnsDeferred_ = true;
    else
        BuildCursorColumns();
}

void TVODCursor::MakeCursorColumns() const {
    // The lists are the cursor's state, not its constness: the columns are
    // those an eager build would have made, as the shared definitions do
    // not change while the cursor lives.
    auto& cursor = const_cast<TVODCursor&>(*this);
    if (cursorColumnsDeferred_)
        cursor.BuildCursorColumns();
    else
        cursorColumns_ = std::make_unique<TVODCursorColumns>(cursor);
}

void TVODCursor::MakeBookmarkColumns() const {
    bookmarkColumns_ = std::make_unique<TVODBookmarkColumns>(const_cast<TVODCursor&>(*this));
}

void TVODCursor::CopyDefinitions(const TVODColumns& columns, const TVODIndexes& indexes) {
    if (listsForSharing_) {
        // Lists made for lent definitions own nothing: copies need lists
        // of their own.
        indexes_ = std::make_unique<TVODCursorIndexes>(*this);
        columns_ = std::make_unique<TVODColumns>(columns.Root(), columns.Catalog());
        listsForSharing_ = false;
    }
    columns_->Assign(columns, false);  // lays the columns out too
    // The copies are not compiled, so they have no reference lists to build
    // their dependents from: they take the table's, so that a change to a
    // column of a cursor row passes on to the computed and generated
    // columns that read it, as it does in a row of the table.
    columns_->CopyDependentColumns(columns);
    // Comes after the columns are in place, because the copied indexes resolve against the
    // cursor's own column list.
    indexes_->Assign(indexes, false);
}

// Must run before an index is activated or cursor columns are built. The lists receive pointers to
// the table's own objects, so the table has to outlive the cursor.
void TVODCursor::ShareDefinitions(TVODColumns& columns, TVODIndexes& indexes) {
    // Nothing refers to the cursor's lists yet: they are replaced whole.
    assert((!cursorColumns_ || cursorColumns_->Count() == 0) &&
           (!bookmarkColumns_ || bookmarkColumns_->Count() == 0) && activeIndex_ < 0);
    // The empty lists the constructor made for sharing are used as they are; owning or already
    // filled lists are replaced.
    if (!listsForSharing_ || columns_->Count() != 0 || indexes_->Count() != 0) {
        // The index list refers to the columns, so it goes first and is made again last.
        indexes_.reset();
        columns_ = std::make_unique<TVODColumns>(columns.Root(), columns.Catalog(), false);
        indexes_ = std::make_unique<TVODCursorIndexes>(*this, false);
        listsForSharing_ = true;
    }
    columns_->Assign(columns, false);  // lays the list out: the same offsets as the table's
    for (int32_t i = 0; i < indexes.Count(); ++i)
        indexes_->AppendItem(indexes.GetItem(i));
}

void TVODCursor::SetActiveIndexByName(const std::string& name) {
    if (!ActiveIndexName.empty() && TextEqualCI(name, ActiveIndexName))
        return;
    int32_t number = -1;
    // An empty name asks for the default order: the primary key, else an index of the plain type.
    // With neither, the number stays -1 and SetActiveIndex ignores it.
    if (name.empty()) {
        number = indexes_->FindIndexByType(kIndexTypePrimaryKey);
        if (number < 0)
            number = indexes_->FindIndexByType(kIndexTypeIndex);
    } else {
        number = indexes_->FindByName(name, true)->Position();
    }
    SetActiveIndex(number);
}

std::unique_ptr<TVODMappedCursorColumns> TVODCursor::ParseColumnList(const std::string& text) {
    auto list = std::make_unique<TVODMappedCursorColumns>(*this);
    size_t start = 0;
    // The bound includes the text's size, so "ID;Name;" yields a last, empty piece at position 8.
    // Empty pieces are skipped, and empty text gives an empty list.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = TrimBlanks(text.substr(start, end - start));
        if (!name.empty())
            list->Append(*static_cast<TVODCursorColumn*>(CursorColumns().FindByName(name, true)));
        start = end + 1;
    }
    return list;
}

// Lists the cursor columns in key order. A key column without a visible counterpart, such as an
// internal one, is left out silently, so the list can be shorter than the key.
std::unique_ptr<TVODMappedCursorColumns> TVODCursor::GetIndexColumns() {
    auto list = std::make_unique<TVODMappedCursorColumns>(*this);
    TVODIndex* index = ActiveIndex();
    if (!index)
        return list;
    TVODIndexColumns& columns = index->Columns();
    for (int32_t i = 0; i < columns.Count(); ++i) {
        int32_t id = columns.GetIndexColumn(i)->ColumnID();
        TVODCursorColumns& shown = CursorColumns();
        for (int32_t j = 0; j < shown.Count(); ++j) {
            if (shown.GetItem(j)->ColumnID() == id) {
                list->Append(*shown.GetItem(j));
                break;
            }
        }
    }
    return list;
}

// Order counts: an index on City, Name serves the list City or City, Name, but not Name alone. An
// empty list matches the first index that is not a text index.
int32_t TVODCursor::FindIndexForColumns(const TVODMappedCursorColumns& columns, bool noCase) const {
    for (int32_t i = 0; i < indexes_->Count(); ++i) {
        TVODIndex& index = *indexes_->GetIndex(i);
        TVODIndexColumns& keys = index.Columns();
        if (index.IsTextIndex() || keys.Count() < columns.Count())
            continue;
        bool matches = true;
        for (int32_t c = 0; c < columns.Count() && matches; ++c) {
            const TVODIndexColumn& key = *keys.GetIndexColumn(c);
            matches = key.ColumnID() == columns.GetItem(c)->ColumnID();
            // Case matters only for CHAR string columns; other key columns match by ID whatever
            // noCase says.
            if (matches && key.GetColumn()->IsString() &&
                key.GetColumn()->GetDataType() == kDataTypeChar)
                matches =
                    ((key.Collation() >> kCollationCaseInsensitiveBit) & 1u) == (noCase ? 1u : 0u);
        }
        if (matches)
            return i;
    }
    return -1;
}
