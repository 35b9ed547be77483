// The column, index and value lists that tie a cursor's rows to the
// catalog's column and index definitions.

#include "engine/catalog/vodcursor.h"
#include "engine/foundation/voderror.h"

// ---- TVODCursorColumn --------------------------------------------------------

TVODColumn* TVODCursorColumn::GetColumn() const {
    // column_ caches the lookup by columnID_: the first call finds the column and later calls
    // return the stored pointer, until a reset, an assignment or a load sets it back to null.
    if (column_)
        return column_;
    // The ID means something only within a cursor's catalog columns, so the lookup goes through
    // the parent list to its cursor. A column without such a parent can still return a pointer
    // already set, but cannot resolve an ID.
    auto* list = dynamic_cast<TVODCursorColumns*>(Parent());
    if (!list)
        RaiseMetadataError("The cursor column belongs to no cursor");
    column_ = list->Cursor().Columns().FindColumnByID(columnID_, true);
    return column_;
}

void TVODCursorColumn::SetColumn(TVODColumn* column) {
    // Pointer and ID change together so that they name the same column; a null column leaves ID 0.
    column_ = column;
    columnID_ = column ? column->ID() : 0;
}

void TVODCursorColumn::CopyTableColumn(TVODColumn& column) {
    TakeNamesForAdd(column);
    SetReadOnly(column.IsReadOnly());
    SetColumn(&column);
}

void TVODCursorColumn::ResetReferences() {
    TVODCatalogObject::ResetReferences();
    // Only the pointer goes. columnID_ stays, so the next GetColumn call finds the column again.
    column_ = nullptr;
}

void TVODCursorColumn::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODCatalogObject::Assign(source, copyCompiled);
    // A source of another type gives only its base part and leaves the column link as it was. From
    // a cursor column the ID is taken but not the pointer, so GetColumn resolves it against this
    // column's own cursor.
    if (const auto* other = dynamic_cast<const TVODCursorColumn*>(&source)) {
        columnID_ = other->columnID_;
        column_ = nullptr;
    }
}

bool TVODCursorColumn::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    // The comparison uses the stored IDs and needs no lookup, so a column that is not resolved yet
    // can equal one that is. The column ID counts even when compareIDs is false.
    const auto* column = dynamic_cast<const TVODCursorColumn*>(&other);
    return column && column->columnID_ == columnID_ &&
           TVODCatalogObject::IsEqual(other, compareIDs);
}

void TVODCursorColumn::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODCatalogObject::SaveToStream(stream, brief);
    // The ID follows the base part, and LoadFromStream must read the two in the same order.
    stream.WriteInteger(columnID_);
}

void TVODCursorColumn::LoadFromStream(TVODMemoryStream& stream) {
    TVODCatalogObject::LoadFromStream(stream);
    columnID_ = stream.ReadInteger();
    column_ = nullptr;
}

// ---- TVODCursorColumns -------------------------------------------------------

TVODCursorColumns::TVODCursorColumns(TVODCursor& cursor, bool ownsItems)
    : TVODCatalogObjects(cursor.Columns().Root(), cursor.Columns().Catalog(), ownsItems),
      cursor_(cursor) {}

std::unique_ptr<TVODConfigObject> TVODCursorColumns::CreateItem() {
    return std::make_unique<TVODCursorColumn>(Root(), Catalog());
}

// ---- TVODMappedCursorColumns -------------------------------------------------

void TVODMappedCursorColumns::SaveToStream(TVODMemoryStream& stream) const {
    // The stream holds a count and then numbers, not column definitions: columns at positions 2
    // and 0 are written as 2, 2, 0. Loading takes each number as an index into the cursor's own
    // column list, so that list must be in place, in the same order, beforehand.
    stream.WriteInteger(Count());
    for (int32_t i = 0; i < Count(); ++i)
        stream.WriteInteger(GetItem(i)->Position());
}

void TVODMappedCursorColumns::LoadFromStream(TVODMemoryStream& stream) {
    // The old entries go before anything is read, so a load that raises leaves the list empty or
    // partly filled.
    FreeAll();
    TVODCursorColumns& source = Cursor().CursorColumns();
    auto readNumber = [&stream]() {
        if (stream.GetSize() - stream.GetPosition() < 4)
            RaiseVODError(voderr::CursorStream, voderr::CursorStreamMsg,
                          {"The column list ends early"});
        return stream.ReadInteger();
    };
    int32_t count = readNumber();
    // With five cursor columns a count of 0 to 5 passes, while each column number below must lie
    // between 0 and 4.
    if (count < 0 || count > source.Count())
        RaiseVODError(voderr::CursorStream, voderr::CursorStreamMsg,
                      {"The column count is not valid"});
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = readNumber();
        if (number < 0 || number >= source.Count())
            RaiseVODError(voderr::CursorStream, voderr::CursorStreamMsg,
                          {"A column number lies outside the cursor"});
        Append(*source.GetItem(number));
    }
}

void TVODMappedColumns::Assign(const TVODConfigObject& source, bool copyCompiled) {
    // A mapped list holds cursor columns, so each one is turned into its catalog column through
    // GetColumn, in list order. Any other source is left to the base class.
    const auto* mapped = dynamic_cast<const TVODMappedCursorColumns*>(&source);
    if (!mapped) {
        TVODColumns::Assign(source, copyCompiled);
        return;
    }
    FreeAll();
    for (int32_t i = 0; i < mapped->Count(); ++i)
        AppendItem(mapped->GetItem(i)->GetColumn());
}

// ---- TVODCursorIndexes, bookmark columns ------------------------------------

TVODCursorIndexes::TVODCursorIndexes(TVODCursor& cursor, bool ownsItems)
    : TVODIndexes(cursor.Columns().Root(), cursor.Columns().Catalog(), ownsItems),
      cursor_(cursor) {}

TVODColumns* TVODCursorIndexes::GetTableColumns() const {
    return &cursor_.Columns();
}

void TVODBookmarkColumn::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODIndexColumn::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODIndexColumn*>(&source))
        SetColumn(other->GetColumn());
}

TVODBookmarkColumns::TVODBookmarkColumns(TVODCursor& cursor)
    : TVODIndexColumns(cursor.Columns().Root(), cursor.Columns().Catalog()) {}

std::unique_ptr<TVODConfigObject> TVODBookmarkColumns::CreateItem() {
    return std::make_unique<TVODBookmarkColumn>(Root(), Catalog());
}

// ---- value lists ---------------------------------------------------------------

uint32_t TVODCursorKeyValues::GetCollation(int32_t index) const {
    // The collation belongs to the key position in whichever index is active at the time of the
    // call; without an active index it is 0.
    TVODIndex* active = row_.Cursor().ActiveIndex();
    return active ? active->Columns().GetCollation(index) : 0;
}

bool TVODCursorKeyValues::IsDescending(int32_t index) const {
    TVODIndex* active = row_.Cursor().ActiveIndex();
    return active && active->Columns().IsDescending(index);
}

int32_t TVODCursorKeyValues::GetRowID() const {
    TVODIndex* active = row_.Cursor().ActiveIndex();
    // The row ID is taken from the row's first value, and only for an active index that is neither
    // the primary key nor a text index. The other cases, and a row without values, give 0.
    if (!active || active->IsPrimaryKey() || active->IsTextIndex())
        return 0;
    TVODCursorRowValues& values = *row_.RowValues;
    return values.Count() > 0 ? values.GetValue(0)->GetAsInteger() : 0;
}

namespace {

// The new value takes its type, sub type, length and scale from the column. Collation is a
// separate argument because a key part uses the one its index gives, which need not be the
// column's.
std::unique_ptr<TVODContainedValue> ValueTypedLike(const TVODColumn& column, uint32_t collation) {
    auto value = std::make_unique<TVODContainedValue>();
    value->SetDataType(column.GetDataType());
    value->SetSubType(column.GetSubType());
    value->SetLength(column.GetLength());
    value->SetScale(column.GetScale());
    value->SetCollation(collation);
    return value;
}

}  // namespace

TVODContainedCursorColumnValues::TVODContainedCursorColumnValues(
    const TVODMappedCursorColumns& columns) {
    for (int32_t i = 0; i < columns.Count(); ++i) {
        const TVODColumn& column = *columns.GetItem(i)->GetColumn();
        AddOwned(ValueTypedLike(column, column.GetCollation()));
    }
}

TVODContainedCursorKeyValues::TVODContainedCursorKeyValues(TVODCursor& cursor) : cursor_(cursor) {
    TVODIndex* active = cursor.ActiveIndex();
    // Without an active index the list stays empty. Otherwise value i takes the type of index
    // column i, fixed here, while GetCollation and IsDescending ask for the active index anew at
    // each call.
    if (!active)
        return;
    TVODIndexColumns& columns = active->Columns();
    for (int32_t i = 0; i < columns.Count(); ++i)
        AddOwned(ValueTypedLike(*columns.GetIndexColumn(i)->GetColumn(), columns.GetCollation(i)));
}

uint32_t TVODContainedCursorKeyValues::GetCollation(int32_t index) const {
    TVODIndex* active = cursor_.ActiveIndex();
    return active ? active->Columns().GetCollation(index) : 0;
}

bool TVODContainedCursorKeyValues::IsDescending(int32_t index) const {
    TVODIndex* active = cursor_.ActiveIndex();
    return active && active->Columns().IsDescending(index);
}
