/*
 * Implements indexes as a tree: a list of indexes, each holding a list of index columns, each of
 * which refers to a table column by ID. Pointers to table columns, owner constraints and word
 * generators are resolved on first use and cached, while the streams carry IDs and names. Key size
 * and minimum page size are derived from the index type, the columns and the word length, and are
 * worked out again after a load or a change of type or word length. The list also chooses an index
 * for a set of wanted columns and collations, and a text index splits text into words.
 */
#include "engine/catalog/vodconfig_indexes.h"

#include <algorithm>

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodcursor.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

namespace {

// Bytes a text index key adds to the word.
constexpr int32_t kTextKeyExtra = 3;
// Bytes of page bookkeeping per key and per page.
constexpr int32_t kKeyEntryExtra = 2 + 8;
// The minimum page is sized so that four keys, each with its bookkeeping, fit beside the page
// header.
constexpr int32_t kKeysPerMinPage = 4;
constexpr int32_t kPageHeaderExtra = 11;

using Col = TVODSystemColumn;
constexpr Col::Kind kName = Col::Kind::Name;
constexpr Col::Kind kClob = Col::Kind::Clob;
constexpr Col::Kind kInteger = Col::Kind::Integer;
constexpr Col::Kind kBoolean = Col::Kind::Boolean;

// Gives the smallest page that holds kKeysPerMinPage keys, rounded up to a multiple of 8. A key of
// 20 bytes gives (20 + 10) * 4 + 11 = 131, so 136; a negative size counts as 0 and gives 51, so
// 56.
int32_t MinPageSizeFor(int32_t keySize) {
    // The sum is done in 64 bits because a key size near the int32 limit would overflow when
    // multiplied by four.
    int64_t size = (static_cast<int64_t>(std::max(keySize, 0)) + kKeyEntryExtra) * kKeysPerMinPage +
                   kPageHeaderExtra;
    // The cap of 1 << 30 is itself a multiple of 8, so rounding cannot push the result past the
    // int32 range.
    return RoundUpToMultiple(static_cast<int32_t>(std::min<int64_t>(size, 1 << 30)), 8);
}

bool IsCharOrClobType(const TVODColumn& column) {
    return column.IsCharOrClob();
}

TVODIndexes* ListOf(const TVODIndex& index) {
    // The indexes a statement's plan looks at are a cursor's: its list is
    // told by one type comparison, as a table's is, not by a dynamic_cast.
    TVODConfigObject* parent = index.Parent();
    // Only the exact type takes this shortcut. An object of a class derived from
    // TVODCursorIndexes, or a null parent, goes on to the general cast below.
    if (parent && typeid(*parent) == typeid(TVODCursorIndexes))
        return static_cast<TVODCursorIndexes*>(parent);
    return ExactOrDynamicCast<TVODIndexes>(parent);
}

// Null when the index is in no list or when the list's parent is not a base table, so callers must
// test the result before they use table settings or constraints.
TVODBaseTable* TableOf(const TVODIndex& index) {
    TVODIndexes* list = ListOf(index);
    return list ? ExactOrDynamicCast<TVODBaseTable>(list->Parent()) : nullptr;
}

}  // namespace

// ---- TVODIndexColumn ----------------------------------------------------

TVODIndex* TVODIndexColumn::OwnerIndex() const {
    // The path up is index column, column list, index. Null is a normal answer for a column that
    // is not yet in a list, or whose list has no index above it.
    auto* list = ExactOrDynamicCast<TVODIndexColumns>(Parent());
    return list ? ExactOrDynamicCast<TVODIndex>(list->Parent()) : nullptr;
}

// Resolves columnID_ through the owning index to the table's columns and keeps the pointer.
// Without a table to search it raises instead of returning null, so a detached index column can
// answer only if SetColumn gave it a pointer.
TVODColumn* TVODIndexColumn::GetColumn() const {
    if (column_)
        return column_;
    TVODIndex* index = OwnerIndex();
    TVODColumns* columns = index ? index->TableColumns() : nullptr;
    if (!columns)
        RaiseMetadataError("The index column belongs to no table");
    column_ = columns->FindColumnByID(columnID_, true);
    return column_;
}

// The name is not stored here but read from the table column, so a renamed column needs no update
// in the index.
std::string TVODIndexColumn::GetName() const {
    return GetColumn()->Name();
}

// Only the cached pointer is dropped. columnID_ stays, so the next GetColumn looks the column up
// afresh.
void TVODIndexColumn::ResetReferences() {
    TVODCatalogObject::ResetReferences();
    column_ = nullptr;
}

TVODConfigObject* TVODIndexColumn::GetOwningObject() {
    TVODIndex* index = OwnerIndex();
    return index ? index->GetOwningObject() : this;
}

// Adds the index, not this index column, to the dependents of the table column it uses. Internal
// indexes are left out, and the qualified call asks the base class directly, whatever TVODIndex
// itself answers.
void TVODIndexColumn::RegisterIfReferencing(TVODConfigObject& object) {
    TVODIndex* index = OwnerIndex();
    if (index && !index->TVODConfigObject::IsInternal() && dynamic_cast<TVODColumn*>(&object) &&
        object.ID() == columnID_)
        object.GetDependents().Add(index);
}

// Follows a table column that gets a new ID. The object must still carry its old ID when this is
// called, because the match is made on it.
void TVODIndexColumn::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    if (dynamic_cast<TVODColumn*>(&object) && object.ID() == columnID_)
        columnID_ = newID;
}

// Points the index column at a table column and takes over its collation. Null only clears the
// cached pointer and keeps the ID, and a column with the same ID only refreshes the pointer, so a
// collation set by hand survives.
void TVODIndexColumn::SetColumn(TVODColumn* column) {
    column_ = column;
    if (!column || column->ID() == columnID_)
        return;
    columnID_ = column->ID();
    if (IsCharOrClobType(*column)) {
        collation_ = column->GetCollation();
        TVODIndex* index = OwnerIndex();
        // A text index adds the case-insensitive bit to the collation it takes over.
        // TextColumnMatches relies on this when it compares an inherited collation without that
        // bit.
        if (index && index->IndexType() == kIndexTypeText)
            SetCollationFlag(collation_, kCollationCaseInsensitiveBit);
    }
    inheritedCollation_ = true;
    SetModified(true);
}

// Ignored for columns that hold no text. A real change ends the inheritance, after which text
// index matching demands exactly this collation.
void TVODIndexColumn::SetCollation(uint32_t collation) {
    if (collation == collation_ || !IsCharOrClobType(*GetColumn()))
        return;
    collation_ = collation;
    inheritedCollation_ = false;
    SetModified(true);
}

void TVODIndexColumn::SetDescending(bool flag) {
    if (flag == descending_)
        return;
    descending_ = flag;
    SetModified(true);
}

// Called for a table column whose type may have changed. If this index column uses it and it no
// longer holds text, the collation is cleared and counts as inherited again; for a text type
// nothing changes.
void TVODIndexColumn::ResetCollationForType(const TVODColumn& column) {
    if (column.ID() != columnID_ || IsCharOrClobType(column))
        return;
    collation_ = 0;
    inheritedCollation_ = true;
    SetModified(true);
}

void TVODIndexColumn::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODCatalogObject::Assign(source, copyCompiled);
    if (const auto* other = CastLike(source, *this)) {
        columnID_ = other->columnID_;
        collation_ = other->collation_;
        inheritedCollation_ = other->inheritedCollation_;
        descending_ = other->descending_;
    }
}

// With compareIDs the column IDs must agree. Without it the names are compared regardless of case,
// which lets indexes of two tables with different IDs be equal but needs both columns to be
// resolvable.
bool TVODIndexColumn::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* column = dynamic_cast<const TVODIndexColumn*>(&other);
    if (!column)
        return false;
    bool sameColumn =
        compareIDs ? columnID_ == column->columnID_ : TextEqualCI(GetName(), column->GetName());
    return sameColumn && collation_ == column->collation_ &&
           inheritedCollation_ == column->inheritedCollation_ && descending_ == column->descending_;
}

// The brief form writes the column name in place of the ID and leaves out the inheritance and
// direction flags. LoadFromStream reads only the full form, so a change to the order of its four
// fields must be made in both methods.
void TVODIndexColumn::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODCatalogObject::SaveToStream(stream, brief);
    if (brief) {
        stream.WriteString(GetName());
        stream.WriteInteger(static_cast<int32_t>(collation_));
        return;
    }
    stream.WriteInteger(columnID_);
    stream.WriteInteger(static_cast<int32_t>(collation_));
    stream.WriteBoolean(inheritedCollation_);
    stream.WriteBoolean(descending_);
}

void TVODIndexColumn::LoadFromStream(TVODMemoryStream& stream) {
    TVODCatalogObject::LoadFromStream(stream);
    // The pointer belongs to the previous ID; if it stayed, GetColumn would return the old column
    // after the load.
    column_ = nullptr;
    columnID_ = ReadCatalogInteger(stream, *this);
    collation_ = static_cast<uint32_t>(ReadCatalogInteger(stream, *this));
    inheritedCollation_ = ReadCatalogBoolean(stream, *this);
    descending_ = ReadCatalogBoolean(stream, *this);
}

// A text index accepts only character and CLOB columns, while the other index types refuse BLOB.
// The error is raised on the index where there is one, so that the message concerns the index and
// not its column.
void TVODIndexColumn::Validate() {
    TVODColumn* column = GetColumn();
    TVODIndex* index = OwnerIndex();
    if (index && index->IndexType() == kIndexTypeText) {
        if (!IsCharOrClobType(*column))
            index->RaiseMetadataError(
                "Columns that are not CHAR, VARCHAR, or CLOB columns "
                "cannot be included in a text index");
    } else if (column->GetDataType() == kDataTypeBlob) {
        (index ? static_cast<const TVODConfigObject&>(*index) : *this)
            .RaiseMetadataError("BLOB columns cannot be included in a non-text index");
    }
}

// Gives one entry of the column list in CREATE INDEX: the quoted name, COLLATE for text columns
// only, and DESC when descending. Ascending order is not written out.
std::string TVODIndexColumn::GetCreateSQL(bool, bool) const {
    TVODColumn* column = GetColumn();
    std::string text = ConfigSQLName(column->Name());
    if (IsCharOrClobType(*column)) {
        TVODConfig* config = ConfigOf(*this);
        text += " COLLATE " +
                ConfigSQLName(config ? config->GetCollationName(static_cast<int32_t>(collation_))
                                     : std::string());
    }
    if (descending_)
        text += " DESC";
    return text;
}

// ---- TVODIndexColumns ---------------------------------------------------

std::unique_ptr<TVODConfigObject> TVODIndexColumns::CreateItem() {
    return std::make_unique<TVODIndexColumn>(Root(), Catalog());
}

// Copies the list and then its two sizes. The sizes are taken from the source and not worked out,
// because UpdateKeySize needs the table's columns, which a detached copy cannot reach.
void TVODIndexColumns::Assign(const TVODConfigObject& source, bool copyCompiled) {
    const auto* other = CastLike(source, *this);
    // copying_ is up only while the base class copies the items and must come down on both ways
    // out; an exception that left it set would make later changes look like part of a copy.
    copying_ = other != nullptr;
    try {
        TVODConfigObjects::Assign(source, copyCompiled);
    } catch (...) {
        copying_ = false;
        throw;
    }
    copying_ = false;
    if (other) {
        keySize_ = other->keySize_;
        minPageSize_ = other->minPageSize_;
    }
}

// The stored count is held against the column limit before the base class loads any item. The
// error is raised on the index when the list has one.
void TVODIndexColumns::LoadFromStream(TVODMemoryStream& stream) {
    PeekCatalogCount(stream, Parent() ? *Parent() : *this, kVODMaxColumns);
    TVODConfigObjects::LoadFromStream(stream);
}

void TVODIndexColumns::Validate() {
    TVODConfigObjects::Validate();
    // The sizes are refreshed here because the table's columns may have changed since they were
    // last worked out; TVODIndex::Validate reads the minimum page size right after this.
    UpdateKeySize();
}

// Maps place i in the index to the position of that column in the table, so the result follows the
// table's column order and not the index's.
int32_t TVODIndexColumns::ColumnIndex(int32_t i) const {
    return GetIndexColumn(i)->GetColumn()->Position();
}

// Sets column and direction before the item joins the list, so the list receives a finished item.
TVODIndexColumn* TVODIndexColumns::AddColumn(TVODColumn& column, bool descending) {
    std::unique_ptr<TVODConfigObject> made = NewItem();
    auto* item = static_cast<TVODIndexColumn*>(made.get());
    item->SetColumn(&column);
    item->SetDescending(descending);
    Add(item);
    // The pointer is let go only after Add has returned. If Add throws, made still owns the item
    // and frees it.
    made.release();
    return item;
}

// Works out the key size and the page size that follows from it. A text index has one word as its
// key, whatever its columns: a word length of 20 gives 20 + 3 = 23 bytes. Other types add up the
// key sizes of their columns.
void TVODIndexColumns::UpdateKeySize() {
    int64_t size = 0;
    auto* index = ExactOrDynamicCast<TVODIndex>(Parent());
    if (index && index->IndexType() == kIndexTypeText) {
        size = static_cast<int64_t>(index->GetWordLength()) + kTextKeyExtra;
    } else {
        TVODColumns* columns = index ? index->TableColumns() : nullptr;
        for (int32_t i = 0; i < Count() && columns; ++i) {
            // The lookup is made with false, and a column that is not found adds nothing. The size
            // can thus be worked out in the middle of a change or after a failed load, when
            // GetColumn would not do.
            TVODColumn* column = columns->FindColumnByID(GetIndexColumn(i)->ColumnID(), false);
            if (column)
                size += column->GetKeySize();
        }
    }
    // A damaged stream may hold any word length or size: Validate refuses
    // it, the arithmetic must not overflow before.
    SetKeySize(static_cast<int32_t>(std::clamp<int64_t>(size, 0, kVODMaxLayoutSize)));
    // SetKeySize returns early when the size is unchanged, so the page size is set here as well.
    // Otherwise an index whose key size stays at its starting value could keep a page size that
    // was never worked out.
    minPageSize_ = MinPageSizeFor(keySize_);
}

void TVODIndexColumns::SetKeySize(int32_t size) {
    if (size == keySize_)
        return;
    keySize_ = size;
    minPageSize_ = MinPageSizeFor(keySize_);
}

void TVODIndexColumns::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"TableName", kName, 40, true, true},
                                {"IndexName", kName, 40, true, true},
                                {"ColumnName", kName, 40, true, true},
                                {"Descending", kBoolean, 0, false, false},
                                {"Collation", kName, 40, true, false},
                                {"OrdinalPos", kInteger, 0, false, false}});
}

// ---- TVODIndex ----------------------------------------------------------

TVODIndex::TVODIndex(TVODConfigRoot* config, TVODConfigRoot* catalog)
    : TVODCatalogObject(config, catalog), columns_(config, catalog) {
    // The column list is a member and not an allocated child, so it must be told its parent here.
    // The index columns find their index, and through it their table, by this link.
    columns_.SetParent(this);
}

TVODIndex::~TVODIndex() = default;

TVODColumns* TVODIndex::TableColumns() const {
    TVODIndexes* list = ListOf(*this);
    return list ? list->GetTableColumns() : nullptr;
}

// Compares with the flag held by the base class, so that setting the value it already has does not
// mark the index as modified.
void TVODIndex::SetInternal(bool value) {
    if (value == TVODConfigObject::IsInternal())
        return;
    TVODConfigObject::SetInternal(value);
    SetModified(true);
}

// Drops the pointers the index itself caches; the IDs and the word generator name remain for the
// next lookup. The index columns have their own pointers, which ResetAllReferences reaches.
void TVODIndex::ResetReferences() {
    TVODCatalogObject::ResetReferences();
    ownerConstraint_ = nullptr;
    filterTypeColumn_ = nullptr;
    wordGenerator_ = nullptr;
}

// The owner is the object above the list, such as the table. An index outside a list, or in a list
// without a parent, answers with itself.
TVODConfigObject* TVODIndex::GetOwningObject() {
    TVODIndexes* list = ListOf(*this);
    return list && list->Parent() ? list->Parent() : this;
}

// Registers this index with an object it depends on. Indexes of the constraint types return at
// once and register nothing. Columns are matched by ID and word generators by name, and the last
// two checks apply to text indexes alone.
void TVODIndex::RegisterIfReferencing(TVODConfigObject& object) {
    if (indexType_ != kIndexTypeIndex && indexType_ != kIndexTypeText)
        return;
    columns_.RegisterIfReferencing(object);
    if (indexType_ != kIndexTypeText)
        return;
    if (dynamic_cast<TVODColumn*>(&object) && filterTypeColumnID_ != 0 &&
        object.ID() == filterTypeColumnID_)
        object.GetDependents().Add(this);
    if (dynamic_cast<TVODWordGenerator*>(&object) && !wordGeneratorName_.empty() &&
        TextEqualCI(object.Name(), wordGeneratorName_))
        object.GetDependents().Add(this);
}

void TVODIndex::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    columns_.UpdateReferenceID(object, newID);
    if (indexType_ == kIndexTypeText && dynamic_cast<TVODColumn*>(&object) &&
        object.ID() == filterTypeColumnID_)
        filterTypeColumnID_ = newID;
}

// Only the word generator is referred to by name. The object must still have its old name at this
// point, since that is what the stored name is compared with.
void TVODIndex::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    if (indexType_ == kIndexTypeText && dynamic_cast<TVODWordGenerator*>(&object) &&
        TextEqualCI(object.Name(), wordGeneratorName_)) {
        wordGeneratorName_ = newName;
        SetModified(true);
    }
}

// Clears both the name and the cached pointer. If the pointer stayed, GetWordGenerator would go on
// returning the removed object; with both gone it falls back to the default generator.
void TVODIndex::RemoveReference(TVODConfigObject& object) {
    if (indexType_ == kIndexTypeText && dynamic_cast<TVODWordGenerator*>(&object) &&
        TextEqualCI(object.Name(), wordGeneratorName_)) {
        wordGeneratorName_.clear();
        wordGenerator_ = nullptr;
        SetModified(true);
    }
}

// Indexes that belong to a constraint are kept out of the selection.
void TVODIndex::SelectInto(TVODConfigObjects& list) {
    if (ownerConstraintID_ == 0)
        TVODCatalogObject::SelectInto(list);
}

// The base class and the column list report their own sizes, so both are taken out of sizeof here;
// otherwise they would be counted twice.
int64_t TVODIndex::GetMemorySize() const {
    return TVODCatalogObject::GetMemorySize() +
           static_cast<int64_t>(sizeof(TVODIndex) - sizeof(TVODCatalogObject) -
                                sizeof(TVODIndexColumns)) +
           columns_.GetMemorySize() + TextMemorySize(wordGeneratorName_);
}

int32_t TVODIndex::GetObjectCount() const {
    return TVODCatalogObject::GetObjectCount() + columns_.GetObjectCount();
}

void TVODIndex::ResetAllReferences() {
    TVODCatalogObject::ResetAllReferences();
    columns_.ResetAllReferences();
}

void TVODIndex::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODCatalogObject::Assign(source, copyCompiled);
    if (const auto* other = CastLike(source, *this)) {
        indexType_ = other->indexType_;
        columns_.Assign(other->columns_, copyCompiled);
        ownerConstraintID_ = other->ownerConstraintID_;
        wordLength_ = other->wordLength_;
        filterTypeColumnID_ = other->filterTypeColumnID_;
        wordGeneratorID_ = other->wordGeneratorID_;
        wordGeneratorName_ = other->wordGeneratorName_;
    }
}

// Compares type, columns, word length, filter column and word generator name. The owner constraint
// ID and the word generator ID count only when compareIDs is set, as they can differ between two
// catalogs with the same definitions.
bool TVODIndex::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* index = dynamic_cast<const TVODIndex*>(&other);
    if (!index || !TVODCatalogObject::IsEqual(other, compareIDs) ||
        indexType_ != index->indexType_ || !columns_.IsEqual(index->columns_, compareIDs))
        return false;
    if (compareIDs && ownerConstraintID_ != index->ownerConstraintID_)
        return false;
    if (wordLength_ != index->wordLength_ || filterTypeColumnID_ != index->filterTypeColumnID_)
        return false;
    if (!compareIDs && filterTypeColumnID_ != 0 && index->filterTypeColumnID_ != 0 &&
        !TextEqualCI(GetFilterTypeColumn()->Name(), index->GetFilterTypeColumn()->Name()))
        return false;
    if (compareIDs && wordGeneratorID_ != index->wordGeneratorID_)
        return false;
    return TextEqualCI(wordGeneratorName_, index->wordGeneratorName_);
}

// The fields written depend on the index type and the catalog version, and LoadFromStream must
// test the same conditions in the same order. Constraint types add the owner's ID, text indexes
// add their settings, and a plain index has nothing after its columns.
void TVODIndex::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODCatalogObject::SaveToStream(stream, brief);
    stream.WriteInteger(indexType_);
    columns_.SaveToStream(stream, brief);
    if (brief) {
        if (indexType_ == kIndexTypeText)
            stream.WriteInteger(wordLength_);
        return;
    }
    if (indexType_ >= kIndexTypePrimaryKey && indexType_ <= kIndexTypeUnique)
        stream.WriteInteger(ownerConstraintID_);
    if (indexType_ == kIndexTypeText) {
        stream.WriteInteger(wordLength_);
        stream.WriteInteger(filterTypeColumnID_);
        // From this version on the word generator is stored by name, before it by ID. Exactly one
        // of the two is in the stream, so the version must be known before the load reaches this
        // field.
        if (GetVersion() >= kVODWordGeneratorNameVersion)
            stream.WriteString(wordGeneratorName_);
        else
            stream.WriteInteger(wordGeneratorID_);
    }
}

void TVODIndex::LoadFromStream(TVODMemoryStream& stream) {
    TVODCatalogObject::LoadFromStream(stream);
    ResetReferences();
    indexType_ = ReadCatalogInteger(stream, *this);
    // The type is checked before anything else is read, because it decides which fields follow. An
    // unknown type would make the rest of the stream be read out of step.
    if (indexType_ < kIndexTypeIndex || indexType_ > kIndexTypeText)
        RaiseMetadataError("The index type " + std::to_string(indexType_) + " is invalid");
    // The key size depends on the columns and on the word length read after
    // them: it is worked out once, at the end, or when the load fails.
    columns_.loadingIndex_ = true;
    try {
        columns_.LoadFromStream(stream);
        // Cleared first because a plain or text index has no such field in the stream, and an ID
        // from an earlier state of this object would otherwise remain and mark it as owned by a
        // constraint.
        ownerConstraintID_ = 0;
        if (indexType_ >= kIndexTypePrimaryKey && indexType_ <= kIndexTypeUnique)
            ownerConstraintID_ = ReadCatalogInteger(stream, *this);
        if (indexType_ == kIndexTypeText) {
            wordLength_ = ReadCatalogInteger(stream, *this);
            filterTypeColumnID_ = ReadCatalogInteger(stream, *this);
            if (GetVersion() >= kVODWordGeneratorNameVersion)
                wordGeneratorName_ = ReadCatalogString(stream, *this);
            else
                wordGeneratorID_ = ReadCatalogInteger(stream, *this);
        }
    } catch (...) {
        // The flag must come down before UpdateKeySize on this path too, so that a failed load
        // leaves the list in its normal state with sizes that fit what was read.
        columns_.loadingIndex_ = false;
        columns_.UpdateKeySize();
        throw;
    }
    columns_.loadingIndex_ = false;
    columns_.UpdateKeySize();
}

// Checks the index against its table and its type. The columns go first, because their validation
// brings the minimum page size up to date. With a key of 20 bytes, for example, a table whose
// index pages are smaller than 136 bytes is refused.
void TVODIndex::Validate() {
    TVODCatalogObject::Validate();
    columns_.Validate();
    TVODBaseTable* table = TableOf(*this);
    if (table && table->GetIndexPageSize() < columns_.MinPageSize())
        RaiseMetadataError(ComposeMessage("The index page size is below the required of %s",
                                          {std::to_string(columns_.MinPageSize())}));
    // isPrimaryKey_ is derived from the type and is set here, ahead of the return for types other
    // than text, so it holds for each type that passes the checks above.
    isPrimaryKey_ = indexType_ == kIndexTypePrimaryKey;
    if (indexType_ != kIndexTypeText)
        return;
    if (wordLength_ <= 0)
        RaiseMetadataError("The word size is below the minimum of 1");
    if (wordLength_ > kVODMaxWordLength)
        RaiseMetadataError("The word size is above the maximum of 1024");
    TVODColumn* filter = GetFilterTypeColumn();
    if (filter && filter->GetDataType() != kDataTypeChar)
        RaiseMetadataError("The text filter type column must be a CHAR column");
    // Which field tells whether a generator was chosen depends on the version, as in the stream.
    // If none was, the configuration's default is written into the index, which also marks it as
    // modified.
    bool named = GetVersion() >= kVODWordGeneratorNameVersion ? !wordGeneratorName_.empty()
                                                              : wordGeneratorID_ != 0;
    if (!named) {
        TVODConfig* config = ConfigOf(*this);
        if (config && config->DefaultWordGenerator())
            SetWordGenerator(config->DefaultWordGenerator());
    }
}

// An index owned by a constraint counts as a system object here, so operations that call this
// refuse it.
void TVODIndex::CheckNotSystem() const {
    if (ownerConstraintID_ != 0)
        RaiseSystemObjectError();
}

// The type decides whether the key is one word or the sum of the columns, so the sizes must be
// worked out again after the new type is in place.
void TVODIndex::SetIndexType(int32_t type) {
    if (type == indexType_)
        return;
    indexType_ = type;
    columns_.UpdateKeySize();
    SetModified(true);
}

// Takes any length. The range is checked in Validate, and UpdateKeySize clamps the resulting size
// until then.
void TVODIndex::SetWordLength(int32_t length) {
    if (length == wordLength_)
        return;
    wordLength_ = length;
    columns_.UpdateKeySize();
    SetModified(true);
}

void TVODIndex::SetOwnerConstraint(TVODConstraint* constraint) {
    SetReference(ownerConstraint_, ownerConstraintID_, constraint);
}

// Looks the constraint up by ID in the base table and caches it. An ID of 0 means there is no
// owner. A lookup that finds nothing leaves the pointer null, so the next call searches again.
TVODConstraint* TVODIndex::GetOwnerConstraint() const {
    if (ownerConstraint_ || ownerConstraintID_ == 0)
        return ownerConstraint_;
    TVODBaseTable* table = TableOf(*this);
    if (!table)
        return nullptr;
    ownerConstraint_ = static_cast<TVODConstraint*>(
        table->Constraints().FindByID(ownerConstraintID_, !table->IsWorkCopy()));
    return ownerConstraint_;
}

// Null means that no filter column is set. If one is set but the index belongs to no table, this
// raises an error, so a null result is not a sign of a failed lookup.
TVODColumn* TVODIndex::GetFilterTypeColumn() const {
    if (filterTypeColumnID_ == 0)
        return nullptr;
    if (!filterTypeColumn_) {
        TVODColumns* columns = TableColumns();
        if (!columns)
            RaiseMetadataError("The index belongs to no table");
        filterTypeColumn_ = columns->FindColumnByID(filterTypeColumnID_, true);
    }
    return filterTypeColumn_;
}

void TVODIndex::SetFilterTypeColumn(TVODColumn* column) {
    SetReference(filterTypeColumn_, filterTypeColumnID_, column);
}

// Finds the generator by name or by ID, depending on the version, and caches it. An empty name, an
// ID of 0 or a failed lookup all end in the configuration's default, which is cached too. Without
// a configuration the result is null, and BuildWordList then uses the built-in extraction.
TVODWordGenerator* TVODIndex::GetWordGenerator() const {
    if (wordGenerator_)
        return wordGenerator_;
    TVODConfig* config = ConfigOf(*this);
    if (!config)
        return nullptr;
    if (GetVersion() >= kVODWordGeneratorNameVersion) {
        if (!wordGeneratorName_.empty())
            wordGenerator_ = static_cast<TVODWordGenerator*>(
                config->WordGenerators().FindByName(wordGeneratorName_, false));
    } else if (wordGeneratorID_ != 0) {
        wordGenerator_ = static_cast<TVODWordGenerator*>(
            config->WordGenerators().FindByID(wordGeneratorID_, false));
    }
    if (!wordGenerator_)
        wordGenerator_ = config->DefaultWordGenerator();
    return wordGenerator_;
}

void TVODIndex::SetWordGenerator(TVODWordGenerator* generator) {
    // The pointer is replaced even when the name or ID turns out to be the same, since the
    // generator may be a new object with the old identity. In that case the index is not marked as
    // modified.
    wordGenerator_ = generator;
    if (!generator) {
        wordGeneratorName_.clear();
        SetModified(true);
        return;
    }
    if (GetVersion() >= kVODWordGeneratorNameVersion) {
        if (TextEqualCI(generator->Name(), wordGeneratorName_))
            return;
        wordGeneratorName_ = generator->Name();
    } else {
        if (generator->ID() == wordGeneratorID_)
            return;
        wordGeneratorID_ = generator->ID();
    }
    SetModified(true);
}

// Runs the text through the filter found for this type. With no configuration or no matching
// filter, the text passes through unchanged.
void TVODIndex::FilterText(const std::string& filterType, const std::string& text,
                           std::string& result) const {
    TVODConfig* config = ConfigOf(*this);
    TVODTextFilter* filter = config ? config->TextFilters().FindByFilterType(filterType) : nullptr;
    if (filter)
        filter->Filter(filterType, text, result);
    else
        result = text;
}

// Splits text into the words a text index stores or searches for; the caller owns the list. The
// first index column's collation is used for all of the text, or 0 when there are no columns.
std::unique_ptr<TVODWordList> TVODIndex::BuildWordList(const std::string& text,
                                                       bool allowWildcards) const {
    uint32_t collation = columns_.Count() > 0 ? columns_.GetIndexColumn(0)->Collation() : 0;
    auto list = std::make_unique<TVODWordList>(collation);
    TVODWordGenerator* generator = GetWordGenerator();
    // A system generator is handled by ExtractNextWord just as a missing one is; only generators
    // that are not system objects are called themselves.
    bool builtIn = !generator || generator->IsSystem();
    // Positions count from 1. The same variable goes into each call, so the next word is sought
    // from where the last one ended, and an empty word ends the loop.
    int32_t position = 1;
    std::string word;
    for (;;) {
        if (builtIn)
            ExtractNextWord(collation, text, position, word, allowWildcards);
        else
            generator->GenerateWord(static_cast<int32_t>(collation), text, allowWildcards, word,
                                    position);
        if (word.empty())
            break;
        // Words that are too long are cut and not dropped: with a word length of 5, "running"
        // becomes "runni". Text and search words go through the same cut, so they still meet in
        // the index.
        if (TextLength(word) > wordLength_)
            word.resize(static_cast<size_t>(wordLength_ > 0 ? wordLength_ : 0));
        list->AddWord(word);
    }
    return list;
}

// The names count only for internal indexes, so a user's index that happens to be called
// "__OrderBy" is not taken for a temporary one.
bool TVODIndex::IsTemporaryIndex() const {
    if (!TVODConfigObject::IsInternal())
        return false;
    return TextEqualCI(Name(), "__OrderBy") || TextEqualCI(Name(), "__Distinct") ||
           TextEqualCI(Name(), "__GroupBy");
}

void TVODIndex::ResetCollationsForType(const TVODColumn& column) {
    for (int32_t i = 0; i < columns_.Count(); ++i)
        columns_.GetIndexColumn(i)->ResetCollationForType(column);
}

// Builds the definition without the leading CREATE. Without settings it stops after the column
// list; with them it adds the description and, for a text index, word length, filter column and
// word generator. The generator shown is the one in effect, so it may be the default.
std::string TVODIndex::BuildDefinition(bool includeSettings) const {
    std::string text;
    if (indexType_ == kIndexTypeIndex)
        text = "INDEX";
    else if (indexType_ == kIndexTypeText)
        text = "TEXT INDEX";
    text += " " + ConfigSQLName(Name()) + " ON " + ConfigSQLName(GetParentName()) + " (" +
            columns_.GetCreateSQL(false, false) + ")";
    if (!includeSettings)
        return text;
    text += ConfigDescriptionLine(Description());
    if (indexType_ == kIndexTypeText) {
        text += "\r\nINDEXED WORD LENGTH " + std::to_string(wordLength_);
        if (TVODColumn* filter = GetFilterTypeColumn())
            text += "\r\nFILTER TYPE COLUMN " + ConfigSQLName(filter->Name());
        TVODWordGenerator* generator = GetWordGenerator();
        text += "\r\nWORD GENERATOR " + ConfigSQLName(generator ? generator->Name() : "");
    }
    return text;
}

// Indexes of the constraint types give an empty string, as BuildDefinition has no leading keyword
// for them.
std::string TVODIndex::GetCreateSQL(bool, bool) const {
    if (indexType_ != kIndexTypeIndex && indexType_ != kIndexTypeText)
        return {};
    return "CREATE " + BuildDefinition(true);
}

// For Alter, other must be a TVODIndex, since the cast is not checked. For other kinds, both the
// create and the drop text are built and PrepareCatalogSQL works with the kind.
void TVODIndex::PrepareSQL(int32_t kind, TVODConfigObject* other, char) {
    if (kind == vodsql::Alter) {
        preparedSQL_ = BuildAlterText(*static_cast<TVODIndex*>(other));
        return;
    }
    preparedSQL_ =
        PrepareCatalogSQL(*this, kind, GetCreateSQL(true, false), GetDropSQL(true, false));
}

std::string TVODIndex::GetDropSQL(bool, bool) const {
    return "DROP INDEX " + ConfigSQLName(Name()) + " FROM " + ConfigSQLName(GetParentName());
}

// ---- TVODIndexes --------------------------------------------------------

std::unique_ptr<TVODConfigObject> TVODIndexes::CreateItem() {
    return std::make_unique<TVODIndex>(Root(), Catalog());
}

// The limit is checked before the items are loaded, and the error is raised on the owner of the
// list where there is one.
void TVODIndexes::LoadFromStream(TVODMemoryStream& stream) {
    PeekCatalogCount(stream, Parent() ? *Parent() : *this, kVODMaxIndexes);
    TVODConfigObjects::LoadFromStream(stream);
}

// Null when the list has no parent or the parent is not a table or view. UpdateKeySize then counts
// no columns, and GetColumn raises.
TVODColumns* TVODIndexes::GetTableColumns() const {
    // Asked for every key size and index column resolved: the owner answers
    // whether it is a table or view without a walk of the class tree.
    TVODVirtualTable* table = Parent() ? Parent()->AsVirtualTable() : nullptr;
    return table ? &table->Columns() : nullptr;
}

// Returns the place of the first index of this type, or -1. Later indexes of the same type are not
// reported.
int32_t TVODIndexes::FindIndexByType(int32_t type) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (GetIndex(i)->IndexType() == type)
            return i;
    }
    return -1;
}

namespace {

// Index column j of index matches item: same name, and the same collation
// where the column is a Char column.
bool PlainColumnMatches(const TVODIndexColumn& column, const TVODIndexMatchItem& item) {
    TVODColumn* tableColumn = column.GetColumn();
    if (!TextEqualCI(tableColumn->Name(), item.Name))
        return false;
    return tableColumn->GetDataType() != kDataTypeChar || column.Collation() == item.Collation;
}

// A text index column matches when the names and the collations are equal;
// an inherited collation is compared without the case-insensitive bit,
// which text indexes add to the column's.
bool TextColumnMatches(const TVODIndexColumn& column, const TVODIndexMatchItem& item) {
    if (!TextEqualCI(column.GetColumn()->Name(), item.Name))
        return false;
    // Works on a copy, and clears the bit only after a plain comparison has failed. An inherited
    // collation therefore matches the item both with and without the bit, while one set by
    // SetCollation must match exactly.
    uint32_t collation = column.Collation();
    if (collation != item.Collation && column.InheritedCollation())
        ClearCollationFlag(collation, kCollationCaseInsensitiveBit);
    return collation == item.Collation;
}

}  // namespace

// Finds the index with the smallest key whose leading columns match the items in order, or -1.
// With key sizes 24, 12 and 12 all fitting, the second is chosen, since a tie keeps the earlier
// one. Text indexes are passed over.
int32_t TVODIndexes::FindIndex(const std::vector<TVODIndexMatchItem>& items, bool rowValue) const {
    int32_t best = -1;
    // Only a row value uses all the items; otherwise the first alone is matched and the rest are
    // ignored.
    int32_t n = rowValue ? static_cast<int32_t>(items.size()) : 1;
    if (items.empty())
        return -1;
    for (int32_t i = 0; i < Count(); ++i) {
        TVODIndex* index = GetIndex(i);
        const TVODIndexColumns& columns = index->Columns();
        // An index may have more columns than asked for, as only its first n are compared, but one
        // with fewer cannot match.
        if (index->IndexType() == kIndexTypeText || columns.Count() < n)
            continue;
        bool qualifies = true;
        for (int32_t j = 0; j < n && qualifies; ++j) {
            const TVODIndexColumn& column = *columns.GetIndexColumn(j);
            // The columns compared must all run in the same direction as the first. An index on A,
            // B DESC therefore fails for a row value of A and B, but still serves a search on A
            // alone.
            qualifies = PlainColumnMatches(column, items[j]) &&
                        column.Descending() == columns.GetIndexColumn(0)->Descending();
        }
        if (qualifies && (best < 0 || columns.KeySize() < GetIndex(best)->Columns().KeySize()))
            best = i;
    }
    return best;
}

// Matches items as FindIndex does, but among text indexes only and with the looser collation rule
// of TextColumnMatches. It takes the first that fits, without comparing key sizes or directions.
int32_t TVODIndexes::FindTextIndex(const std::vector<TVODIndexMatchItem>& items,
                                   bool rowValue) const {
    int32_t n = rowValue ? static_cast<int32_t>(items.size()) : 1;
    if (items.empty())
        return -1;
    for (int32_t i = 0; i < Count(); ++i) {
        TVODIndex* index = GetIndex(i);
        const TVODIndexColumns& columns = index->Columns();
        if (index->IndexType() != kIndexTypeText || columns.Count() < n)
            continue;
        bool qualifies = true;
        for (int32_t j = 0; j < n && qualifies; ++j)
            qualifies = TextColumnMatches(*columns.GetIndexColumn(j), items[j]);
        if (qualifies)
            return i;
    }
    return -1;
}

void TVODIndexes::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"TableName", kName, 40, true, true},
                                {"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"Type", kName, 15, true, true},
                                {"OwnerConstraint", kName, 40, true, false},
                                {"IndexedWordLength", kInteger, 0, false, false},
                                {"FilterTypeColumn", kName, 40, true, false},
                                {"WordGenerator", kName, 40, true, false},
                                {"CreateSQL", kClob, 0, true, false},
                                {"DropSQL", kClob, 0, true, false}});
}
