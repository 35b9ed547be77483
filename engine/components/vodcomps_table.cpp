// TVODTable: one engine table or view opened by name, with its index
// selection and its field and index definitions.

#include <memory>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/components/vodcomps.h"
#include "engine/foundation/vodenv.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TVODTable)

namespace {

constexpr char kMissingTableName[] = "Missing table name";

// Clears a hold bit when it goes out of scope, whatever happens.
class THeldBit {
public:
    // Create it right after setting the bit, so that early returns and exceptions both clear it.
    // Errors from the release function are swallowed because an exception leaving a destructor
    // would end the program.
    THeldBit(std::function<void()> Release) : release_(std::move(Release)) {}
    ~THeldBit() {
        try {
            release_();
        } catch (...) {
        }
    }

private:
    std::function<void()> release_;
};

}  // namespace

// Frees a temporary cursor of the table when it goes out of scope.
class TVODTable::THeldCursor {
public:
    // The cursor can be null: UpdateIndexDefs passes null when it works on the table's own cursor,
    // which must not be freed here.
    THeldCursor(TVODTable* Table, TVODCursor* Cursor) : table_(Table), cursor_(Cursor) {}
    ~THeldCursor() { table_->FreeCursor(cursor_); }

private:
    TVODTable* table_;
    TVODCursor* cursor_;
};

TVODTable::TVODTable(TComponent* AOwner)
    : TVODDBDataSet(AOwner),
      indexDefs_(std::make_unique<TIndexDefs>(this)),
      masterLink_(std::make_unique<TMasterDataLink>(this)) {
    masterLink_->OnMasterChange = [this](TObject*) { MasterChanged(); };
    masterLink_->OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

TVODTable::~TVODTable() {
    // The callbacks are removed before the data source is detached, so that detaching cannot call
    // MasterChanged or MasterDisabled on a table being destroyed.
    masterLink_->OnMasterChange = nullptr;
    masterLink_->OnMasterDisable = nullptr;
    masterLink_->SetDataSource(nullptr);
    try {
        CancelAndClose();
    } catch (...) {
    }
}

// ---- opening ------------------------------------------------------------------------

TVODCursor* TVODTable::OpenTable(bool OpenReadOnly, bool OpenExclusive) {
    std::string schema;
    std::string table = tableName_;
    // The name is split at its first point: sales.orders gives schema sales and table orders, and
    // a.b.c gives schema a and table b.c. Without a point the schema stays empty.
    if (const size_t point = tableName_.find('.'); point != std::string::npos) {
        schema = tableName_.substr(0, point);
        table = tableName_.substr(point + 1);
    }
    // Stays null if the guard returns without completing the open, so callers must test the
    // result.
    TVODCursor* cursor = nullptr;
    VODGuard(
        [&] {
            TVODDatabase* database = Database();
            if (database == nullptr || database->DatabaseManager() == nullptr)
                DatabaseError("Cannot perform this operation on a closed database", this);
            cursor =
                database->DatabaseManager()->OpenTable(schema, table, OpenReadOnly, OpenExclusive);
        },
        TVODAbortRule::Silent);
    return cursor;
}

TVODCursor* TVODTable::CreateHandle() {
    if (tableName_.empty())
        DatabaseError(kMissingTableName, this);
    // Definitions read earlier may no longer match the table, so they are marked stale and read
    // again on the next need.
    indexDefs_->SetUpdated(false);
    TVODCursor* cursor = OpenTable(readOnly_, exclusive_);
    if (cursor == nullptr)
        return nullptr;
    // Takes over the mode the cursor really opened in, which GetCanModify then relies on.
    readOnly_ = cursor->ReadOnly;
    // The cursor is installed before the index name is resolved, because UpdateIndexDefs then
    // reads from it instead of opening a second one.
    SetCursor(cursor);
    try {
        const std::string name = ResolveIndexName(indexText_, fieldsIndex_);
        if (!name.empty())
            VODGuard([&] { cursor->SetActiveIndexByName(name); }, TVODAbortRule::Silent);
    } catch (...) {
        // The cursor is already installed at this point, so a failed index selection has to take
        // it down again before the error goes on.
        DestroyHandle();
        throw;
    }
    return cursor;
}

void TVODTable::AfterOpenCursor() {
    SetIndexFieldCount();
    CreateKeyBuffers();
    CheckMasterRange();
}

void TVODTable::BeforeCloseCursor() {
    FreeKeyBuffers();
    // With a count of zero, GetIndexField refuses every index, so it never reaches for the closed
    // cursor.
    indexFieldCount_ = 0;
}

void TVODTable::SetIndexFieldCount() {
    TVODIndex* index = Cursor() != nullptr ? Cursor()->ActiveIndex() : nullptr;
    indexFieldCount_ = index != nullptr ? index->Columns().Count() : 0;
}

bool TVODTable::GetCanModify() {
    return TVODDBDataSet::GetCanModify() && !readOnly_;
}

// ---- properties -----------------------------------------------------------------------

void TVODTable::SetTableName(const std::string& Value) {
    // While loading, the name is stored without the inactive check and without a change event.
    if (ComponentState().Contains(csLoading)) {
        tableName_ = Value;
        return;
    }
    if (Value == tableName_)
        return;
    CheckInactive();
    tableName_ = Value;
    // The event passes through DataEvent below, which marks the index definitions as stale for the
    // new table.
    DataEvent(dePropertyChange, 0);
}

void TVODTable::SetIndexDefs(const TIndexDefs& Value) {
    indexDefs_->Assign(Value);
}

void TVODTable::DataEvent(TDataEvent Event, intptr_t Info) {
    if (Event == dePropertyChange)
        indexDefs_->SetUpdated(false);
    TVODDBDataSet::DataEvent(Event, Info);
}

// ---- indexes ----------------------------------------------------------------------------

std::string TVODTable::ResolveIndexName(const std::string& Text, bool FieldNames) {
    // An empty text means that no index is chosen. A list of field names is turned into the name
    // of a matching index, which needs current index definitions.
    if (Text.empty())
        return std::string();
    UpdateIndexDefs();
    if (!FieldNames)
        return Text;
    return indexDefs_->FindIndexForFields(Text)->Name;
}

void TVODTable::SetIndex(const std::string& Text, bool FieldNames) {
    // Leaves edit or insert mode first, since switching the index discards the record buffers.
    if (Active())
        CheckBrowseMode();
    if (Text == indexText_ && FieldNames == fieldsIndex_)
        return;
    if (Active()) {
        // The switch runs before the new text is stored, so if it throws, the properties still
        // describe the previous choice. On a closed table the choice is only stored, and
        // CreateHandle applies it at the next open.
        SwitchIndex(ResolveIndexName(Text, FieldNames));
        CheckMasterRange();
    }
    indexText_ = Text;
    fieldsIndex_ = FieldNames;
    if (Active())
        Resync({});
}

void TVODTable::SwitchIndex(const std::string& Name) {
    // The range and cursor position are settled while the old index is still active.
    ResetCursorRange();
    UpdateCursorPos();
    VODGuard(
        [&] {
            Cursor()->SetActiveIndexByName(Name);
            CreateBookmarkValues();
        },
        TVODAbortRule::Silent);
    // The existing buffers follow the old layout, so they are released before the layout is
    // computed again and then allocated anew.
    SetBufListSize(0);
    FreeExtraBuffers();
    ComputeBufferLayout();
    AllocateExtraBuffers();
    if (Filtered() && OnFilterRecord)
        InstallRowFilter();
    try {
        SetBufListSize(BufferCount() + 1);
    } catch (...) {
        // If the buffers cannot be rebuilt the table cannot stay open, so it is made inactive and
        // its cursor closed before the error is passed on.
        SetTempState(dsInactive);
        CloseCursor();
        throw;
    }
    CursorPosChanged();
    SetIndexFieldCount();
}

TField* TVODTable::GetIndexField(int32_t Index) {
    // Valid positions run from 0 to indexFieldCount_ - 1, so an index on two columns accepts 0 and
    // 1. Without an active index the count is 0 and the cursor below is not touched.
    if (Index < 0 || Index >= indexFieldCount_)
        DatabaseError("Field index out of range", this);
    TVODIndex* index = Cursor()->ActiveIndex();
    const int32_t columnID = index->Columns().GetIndexColumn(Index)->ColumnID();
    TVODCursorColumns& columns = Cursor()->CursorColumns();
    for (int32_t i = 0; i < columns.Count(); ++i) {
        if (columns.GetItem(i)->ColumnID() != columnID)
            continue;
        // Field numbers start at 1 and cursor columns at 0, so column 0 belongs to field number 1.
        // GetIsIndexField makes the reverse step.
        TField* field = Fields()->FieldByNumber(i + 1);
        if (field == nullptr)
            DatabaseErrorFmt("Cannot access index field '%s'", {FieldDefs()->Items(i)->Name}, this);
        return field;
    }
    // Reached when the indexed column is not among the cursor's columns.
    DatabaseErrorFmt("Cannot access index field '%s'", {"__RowID"}, this);
}

bool TVODTable::GetIsIndexField(TField* Field) {
    // A field number of zero or less has no cursor column behind it, so it cannot be part of an
    // index.
    if (Field->FieldNo() <= 0 || Cursor() == nullptr || Cursor()->ActiveIndex() == nullptr)
        return false;
    TVODCursorColumns& columns = Cursor()->CursorColumns();
    if (Field->FieldNo() > columns.Count())
        return false;
    const int32_t columnID = columns.GetItem(Field->FieldNo() - 1)->ColumnID();
    TVODIndexColumns& indexColumns = Cursor()->ActiveIndex()->Columns();
    for (int32_t i = 0; i < indexColumns.Count(); ++i)
        if (indexColumns.GetIndexColumn(i)->ColumnID() == columnID)
            return true;
    return false;
}

// ---- definitions without opening --------------------------------------------------------

void TVODTable::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    SetDatabaseFlag(3, true);
    THeldBit held([this] { SetDatabaseFlag(3, false); });
    if (tableName_.empty())
        DatabaseError(kMissingTableName, this);
    TVODCursor* cursor = OpenTable(true, false);
    if (cursor == nullptr)
        return;
    // Declared after held, so it is destroyed first: the temporary cursor is freed while the
    // database flag is still set.
    THeldCursor temporary(this, cursor);
    FieldDefs()->Clear();
    for (int32_t i = 0; i < cursor->CursorColumns().Count(); ++i)
        AddFieldDef(*FieldDefs(), *cursor, i);
    storeDefs_ = true;
}

void TVODTable::UpdateIndexDefs() {
    if (indexDefs_->Updated())
        return;
    SetDatabaseFlag(4, true);
    THeldBit held([this] { SetDatabaseFlag(4, false); });
    FieldDefs()->Update();
    TVODCursor* cursor = Cursor();
    TVODCursor* opened = nullptr;
    // An open table lends its own cursor; only a closed one opens a temporary read-only cursor,
    // which is freed on the way out.
    if (cursor == nullptr) {
        if (tableName_.empty())
            DatabaseError(kMissingTableName, this);
        cursor = opened = OpenTable(true, false);
    }
    THeldCursor temporary(this, opened);
    // Leaving here keeps the definitions marked as not updated, so the next call tries again.
    if (cursor == nullptr)
        return;
    indexDefs_->Clear();
    TVODCursorIndexes& indexes = cursor->Indexes();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
        TVODIndex& index = *indexes.GetIndex(i);
        // Internal and text indexes get no definition, so a search by field names cannot choose
        // them.
        if (index.IsInternal() || index.GetIndexType() == kIndexTypeText)
            continue;
        AddIndexDef(index);
    }
    // Set only after the whole list is built; an exception halfway leaves it stale and it is read
    // again.
    indexDefs_->SetUpdated(true);
    storeDefs_ = true;
}

void TVODTable::AddIndexDef(TVODIndex& Index) {
    TIndexDef* def = indexDefs_->AddIndexDef();
    def->Name = Index.Name();
    if (Index.GetIndexType() == kIndexTypePrimaryKey)
        def->Options.Include(ixPrimary);
    if (Index.GetIndexType() == kIndexTypeUnique)
        def->Options.Include(ixUnique);
    auto join = [](std::string& list, const std::string& name) {
        if (!list.empty())
            list += ';';
        list += name;
    };
    TVODIndexColumns& columns = Index.Columns();
    // Fields lists the columns in index order, and the other two lists hold subsets of it. For
    // column A ascending and B descending, Fields becomes A;B and DescFields becomes B.
    for (int32_t i = 0; i < columns.Count(); ++i) {
        TVODIndexColumn& column = *columns.GetIndexColumn(i);
        const std::string name = column.GetColumn()->Name();
        join(def->Fields, name);
        if (column.Descending())
            join(def->DescFields, name);
        if (CollationHasFlag(columns.GetCollation(i), 20))
            join(def->CaseInsFields, name);
    }
}
