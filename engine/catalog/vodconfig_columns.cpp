/*
 * Holds the definition of a table column and of the list of columns that makes up a row. A
 * column's setters, stream loading and Assign fill the same fields; Validate then checks them as a
 * whole, Compile turns the generated, computed and default expressions into executable form, and
 * BuildDefinition writes the fields back out as SQL. The expressions keep lists of the columns and
 * functions they use, and the column list inverts those into dependents after compiling. The list
 * also owns the row layout: offsets, row size and selections of columns by trait are rebuilt by
 * UpdateLayout after loading and validating. A change to a column's size or traits therefore
 * reaches the layout only when UpdateLayout runs again.
 */
#include "engine/catalog/vodconfig_columns.h"

#include <algorithm>
#include <utility>

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"

namespace {

// Streams of this schema version or later carry the NOT NULL error code and message; saving and
// loading must test the same bound, or every field after them would be read from the wrong place.
constexpr int64_t kErrorCodeVersion = kVODSchemaVersionVersion;

using Col = TVODSystemColumn;
constexpr Col::Kind kName = Col::Kind::Name;
constexpr Col::Kind kClob = Col::Kind::Clob;
constexpr Col::Kind kInteger = Col::Kind::Integer;
constexpr Col::Kind kBoolean = Col::Kind::Boolean;

}  // namespace

// The cast is unchecked, so nothing but columns may be added to such a selection.
TVODColumn* TVODSelectedColumns::GetColumn(int32_t index) const {
    return static_cast<TVODColumn*>(GetItem(index));
}

// ---- TVODColumn ---------------------------------------------------------

TVODColumn::TVODColumn(TVODConfigRoot* config, TVODConfigRoot* catalog)
    : TVODCatalogObject(config, catalog) {
    // Dependents join only through GetDependentColumns.
    SetMayHaveDependents(false);
}

TVODColumn::~TVODColumn() = default;

// An unchanged value returns early so that it does not mark the definition as modified; most
// setters below follow the same pattern.
void TVODColumn::SetInternal(bool value) {
    if (value == TVODConfigObject::IsInternal())
        return;
    TVODConfigObject::SetInternal(value);
    SetModified(true);
}

void TVODColumn::SetReadOnly(bool value) {
    if (value == TVODConfigObject::IsReadOnly())
        return;
    TVODConfigObject::SetReadOnly(value);
    SetModified(true);
}

// Null when the parent is not a column list, for example for a column that stands alone; Compile
// relies on this.
TVODColumns* TVODColumn::OwnerList() const {
    return ExactOrDynamicCast<TVODColumns>(Parent());
}

// Gives an empty name when the column cannot reach a configuration, since only the configuration
// can turn the collation number into a name.
std::string TVODColumn::CollationName() const {
    TVODConfig* config = ConfigOf(*this);
    return config ? config->GetCollationName(static_cast<int32_t>(collation_)) : std::string();
}

// Shared by the plain integer setters: the field is written and the column marked modified only
// when the value differs. No range is checked here; that waits for Validate.
void TVODColumn::StoreInt(int32_t& field, int32_t value) {
    if (field == value)
        return;
    field = value;
    SetModified(true);
}

void TVODColumn::StoreBool(bool& field, bool value) {
    if (field == value)
        return;
    field = value;
    SetModified(true);
}

// The type is not stored directly: the adjusting call receives the new type together with the old
// fields by reference, so that sub-type, length, data size, scale and collation are brought in
// line with it. Set the type first and the finer attributes after it, or they may be overwritten.
void TVODColumn::SetDataType(int32_t type) {
    if (type == dataType_)
        return;
    AdjustAttributesForDataType(type, dataType_, subType_, length_, dataSize_, scale_, collation_);
    SetModified(true);
}

// Changes the sub-type within the current data type and lets the attributes that hang on it
// follow. The value kept in subType_ can differ from the one asked for, which is what
// CheckStorageSize uses to detect an invalid pair.
void TVODColumn::SetDataSubType(int32_t subType) {
    if (subType == subType_)
        return;
    AdjustAttributesForSubType(dataType_, subType, subType_, length_, dataSize_, scale_,
                               collation_);
    SetModified(true);
}

// Length and data size move together, because Validate refuses a column whose data size is not the
// one its type, sub-type and length lead to.
void TVODColumn::SetLength(int32_t length) {
    if (length == length_)
        return;
    AdjustAttributesForLength(dataType_, subType_, length, length_, dataSize_, true);
    SetModified(true);
}

void TVODColumn::SetScale(int32_t scale) {
    if (scale == scale_)
        return;
    AdjustScaleForType(dataType_, subType_, scale, scale_);
    SetModified(true);
}

// The requested collation passes through the type's own rules first, so PropagateCollation has to
// run last: it hands on the value that was stored, not the argument.
void TVODColumn::SetCollation(uint32_t collation) {
    if (collation == collation_)
        return;
    AdjustCollationForType(dataType_, subType_, collation, collation_);
    SetModified(true);
    PropagateCollation();
}

// Keeps key indexes in step with the column they are built on. It does nothing for a column
// outside a base table or for a type without text.
void TVODColumn::PropagateCollation() {
    auto* table = dynamic_cast<TVODBaseTable*>(OwningTable(*this));
    if (!table || !IsCharOrClob())
        return;
    for (int32_t i = 0; i < table->Indexes().Count(); ++i) {
        TVODIndex* index = table->Indexes().GetIndex(i);
        // Only index types from primary key to unique, both ends included, take the column's
        // collation; other indexes keep the one they have. The test relies on the order of the
        // index type constants.
        if (index->IndexType() < kIndexTypePrimaryKey || index->IndexType() > kIndexTypeUnique)
            continue;
        // Index columns refer to the table column by ID, not by pointer or position, so a column
        // with ID 3 updates each index column whose ColumnID is 3.
        for (int32_t k = 0; k < index->Columns().Count(); ++k) {
            TVODIndexColumn* column = index->Columns().GetIndexColumn(k);
            if (column->ColumnID() == ID())
                column->SetCollation(collation_);
        }
    }
}

void TVODColumn::SetCaseInsensitive(bool flag) {
    if (flag)
        SetCollationFlag(collation_, kCollationCaseInsensitiveBit);
    else
        ClearCollationFlag(collation_, kCollationCaseInsensitiveBit);
    SetModified(true);
}

void TVODColumn::SetNotNull(bool flag) {
    StoreBool(notNull_, flag);
}
void TVODColumn::SetErrorCode(int32_t code) {
    StoreInt(errorCode_, code);
}
void TVODColumn::SetErrorMessage(const std::string& message) {
    if (message == errorMessage_.Get())
        return;
    errorMessage_ = message;
    SetModified(true);
}
// Accepts the flag whatever the data type or other rules of the column are; Validate later refuses
// an identity column that is not an integer or that also has a default or a generated expression.
void TVODColumn::SetIdentity(bool flag) {
    StoreBool(identity_, flag);
}
void TVODColumn::SetIdentityByDefault(bool flag) {
    StoreBool(identityByDefault_, flag);
}
void TVODColumn::SetIdentitySeed(int32_t seed) {
    StoreInt(identitySeed_, seed);
}
void TVODColumn::SetIdentityIncrement(int32_t increment) {
    StoreInt(identityIncrement_, increment);
}
// The level is stored unchecked; Validate limits it to 0 through kVODMaxCompression for blobs and
// to 0 for other types.
void TVODColumn::SetBlobCompression(int32_t level) {
    StoreInt(blobCompression_, level);
}

// Paths are compared without regard to case, so a path that differs only in case leaves the stored
// text as it was. A real change also clears sourceIdentityKept_, which was established for the
// former source.
void TVODColumn::SetSourcePath(const std::string& path) {
    if (TextEqualCI(path, sourcePath_.Get()))
        return;
    sourcePath_ = path;
    sourceIdentityKept_ = false;
    SetModified(true);
}

void TVODColumn::SetSourcePath(std::string&& path) {
    if (TextEqualCI(path, sourcePath_.Get()))
        return;
    sourcePath_ = std::move(path);
    sourceIdentityKept_ = false;
    SetModified(true);
}

// Does nothing when the lists exist, so callers may use it freely without losing references
// already collected.
void TVODColumn::CreateReferenceLists() {
    if (!references_)
        references_ = std::make_unique<TVODReferenceLists>(*this);
}

// Generated and computed expressions share one pair of lists, so it may go only when neither
// expression is left. The default expression has lists of its own and is not touched.
void TVODColumn::FreeReferenceListsUnlessUsed() {
    if (!generated_ && !computed_) {
        references_.reset();
        callsFunction_ = false;
    }
}

// Null means that the column has no lists at all, which is different from an empty list; callers
// such as BuildDependentColumns must test for it.
TVODSelectedConfigObjects* TVODColumn::ReferencedColumns() const {
    return references_ ? &references_->Columns() : nullptr;
}

TVODSelectedConfigObjects* TVODColumn::ReferencedFunctions() const {
    return references_ ? &references_->Functions() : nullptr;
}

TVODSelectedConfigObjects* TVODColumn::DefaultReferencedColumns() const {
    return defaultReferences_ ? &defaultReferences_->Columns() : nullptr;
}

// Generated and computed exclude each other. Switching one on first switches the other off, and
// since switching off never calls back, the two setters cannot recurse without end.
void TVODColumn::SetGenerated(bool flag) {
    if (flag == IsGenerated())
        return;
    if (flag) {
        // Must come before the new rule is made: it drops the computed expression and, as no
        // generated one exists yet, the shared reference lists too, so that the new rule starts
        // with empty lists.
        SetComputed(false);
        generated_ = std::make_unique<TVODStoredSQL>(TVODStoredSQLKind::GeneratedColumn);
        CreateReferenceLists();
        SetReadOnly(true);
    } else {
        generated_.reset();
        FreeReferenceListsUnlessUsed();
    }
    SetModified(true);
}

// Mirror of SetGenerated. Switching off also drops assignedComputed_, the expression copied from
// another column, which would otherwise outlive the rule it belongs to.
void TVODColumn::SetComputed(bool flag) {
    if (flag == Computed())
        return;
    if (flag) {
        SetGenerated(false);
        computed_ = std::make_unique<TVODStoredSQL>(TVODStoredSQLKind::ComputedColumn);
        CreateReferenceLists();
        SetReadOnly(true);
    } else {
        computed_.reset();
        assignedComputed_.reset();
        FreeReferenceListsUnlessUsed();
    }
    SetModified(true);
}

// The default's reference lists live exactly as long as its rule, and apart from the shared lists,
// so what a default uses never counts as what a generated or computed value uses.
void TVODColumn::SetHasDefault(bool flag) {
    if (flag == HasDefault())
        return;
    if (flag) {
        default_ = std::make_unique<TVODStoredSQL>(TVODStoredSQLKind::ColumnDefault);
        defaultReferences_ = std::make_unique<TVODReferenceLists>(*this);
    } else {
        default_.reset();
        defaultReferences_.reset();
    }
    SetModified(true);
}

// Clearing the flag is allowed for any column; only setting it needs an identity. The column is
// not marked modified, as the flag is a request and takes no part in IsEqual or the stream.
void TVODColumn::SetRestartIdentity(bool flag) {
    if (flag && !identity_)
        RaiseMetadataError("Only identity columns can have their sequence restarted");
    restartIdentity_ = flag;
}

namespace {

// Shared by the three text setters. The rule must already exist, made by SetGenerated, SetComputed
// or SetHasDefault; the raise has to leave the function, because the next statement dereferences
// the rule.
void SetRuleText(TVODColumn& column, TVODStoredSQL* rule, const std::string& text) {
    if (!rule)
        column.RaiseMetadataError("The column has no such expression");
    if (rule->Text() == text)
        return;
    rule->SetText(text);
    column.SetModified(true);
}

}  // namespace

void TVODColumn::SetGenerateText(const std::string& text) {
    SetRuleText(*this, generated_.get(), text);
}
// An expression taken over from another column matches only the text it came with, so it is
// dropped before a different text is stored. With the same text it stays usable.
void TVODColumn::SetComputeText(const std::string& text) {
    if (computed_ && computed_->Text() != text)
        assignedComputed_.reset();
    SetRuleText(*this, computed_.get(), text);
}
void TVODColumn::SetDefaultText(const std::string& text) {
    SetRuleText(*this, default_.get(), text);
}

// Prefers the column's own compiled expression and falls back to the copy taken by Assign. A
// column that was assigned but not yet compiled can thus still supply its expression; null means
// it is not computed or has neither.
const TVODColumnExpression* TVODColumn::GetComputedExpression() const {
    if (!computed_)
        return nullptr;
    if (!computed_->Compiled())
        return assignedComputed_.get();
    return computed_->Compiled()->GetColumnExpression();
}

int32_t TVODColumn::GetDependentCount() const {
    return dependentColumns_ ? dependentColumns_->Count() : 0;
}

// Returns the position of the dependent in its list, not its ID. The caller must keep i below
// GetDependentCount, since a missing dependents list is not checked for here.
int32_t TVODColumn::GetDependentIndex(int32_t i) const {
    return dependentColumns_->GetItem(i)->Position();
}

// Both pairs of lists are asked, because the object may be used by the column's value expression,
// by its default, or by both.
void TVODColumn::RegisterIfReferencing(TVODConfigObject& object) {
    if (references_)
        references_->RegisterIfReferencing(object);
    if (defaultReferences_)
        defaultReferences_->RegisterIfReferencing(object);
}

void TVODColumn::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    if (references_)
        references_->UpdateReferenceID(object, newID);
    if (defaultReferences_)
        defaultReferences_->UpdateReferenceID(object, newID);
}

// A column that mentions itself is left out, so it never becomes its own dependent.
void TVODColumn::AddReferencedColumn(TVODColumn& column) {
    if (&column == this)
        return;
    CreateReferenceLists();
    references_->AddColumn(column);
}

// A null function still records that the expression calls one, but adds nothing to the lists. Code
// that needs to know about calls must therefore look at callsFunction_ and not only at the
// function list.
void TVODColumn::AddReferencedFunction(TVODConfigObject* function) {
    callsFunction_ = true;
    if (!function)
        return;
    CreateReferenceLists();
    references_->AddFunction(*function);
}

// Unlike AddReferencedColumn, this never creates the lists: without a default there is nothing to
// collect for, and the call is ignored.
void TVODColumn::AddDefaultReferencedColumn(TVODColumn& column) {
    if (defaultReferences_)
        defaultReferences_->AddColumn(column);
}

void TVODColumn::AddDefaultReferencedFunction(TVODConfigObject& function) {
    if (defaultReferences_)
        defaultReferences_->AddFunction(function);
}

void TVODColumn::PrepareReferenceLists() {
    if (references_)
        references_->Prepare();
}

void TVODColumn::PrepareDefaultReferenceLists() {
    if (defaultReferences_)
        defaultReferences_->Prepare();
}

// Undoes both sides of the link: this column is taken out of the dependents of each column it
// uses, then its own lists are emptied.
void TVODColumn::ClearReferenceLists() {
    if (!references_)
        return;
    TVODSelectedConfigObjects& used = references_->Columns();
    for (int32_t i = 0; i < used.Count(); ++i) {
        auto* column = dynamic_cast<TVODColumn*>(used.GetItem(i));
        if (!column || !column->dependentColumns_)
            continue;
        // One removal per used column is enough, as BuildDependentColumns leaves each ID at most
        // once in a dependents list. The break also avoids going on with an index that the
        // deletion has shifted.
        for (int32_t k = 0; k < column->dependentColumns_->Count(); ++k) {
            if (column->dependentColumns_->GetItem(k)->ID() == ID()) {
                column->dependentColumns_->Delete(k);
                break;
            }
        }
    }
    // Has to follow the loop above, which finds the columns to visit through this very list.
    references_->Clear();
    callsFunction_ = false;
}

void TVODColumn::ClearDefaultReferenceLists() {
    if (defaultReferences_)
        defaultReferences_->Clear();
}

bool TVODColumn::ReferenceListsEmpty() const {
    return (!references_ || references_->IsEmpty()) &&
           (!defaultReferences_ || defaultReferences_->IsEmpty());
}

// Gives the bytes the column takes in a row: a fixed slot for a blob whatever its size, else the
// data size plus one. A data size of 4 gives 5; a negative or too large one gives
// kVODMaxLayoutSize.
int32_t TVODColumn::GetRowBytes() const {
    if (dataType_ == kDataTypeBlob)
        return kVODBlobSlotSize;
    // A size read from a damaged stream is refused by Validate; until then
    // it must not overflow.
    return dataSize_ >= 0 && dataSize_ < kVODMaxLayoutSize ? dataSize_ + 1 : kVODMaxLayoutSize;
}

bool TVODColumn::IsCharOrClob() const {
    return dataType_ == kDataTypeChar || (dataType_ == kDataTypeBlob && subType_ == kSubTypeCLOB);
}

// Creates the list on first use and lets the column have dependents from then on. Callers that
// only want to look should test HasDependentColumns first, or they leave an empty list behind.
TVODSelectedColumns& TVODColumn::GetDependentColumns() {
    SetMayHaveDependents(true);
    if (!dependentColumns_)
        dependentColumns_ = std::make_unique<TVODSelectedColumns>(Root());
    return *dependentColumns_;
}

int64_t TVODColumn::GetMemorySize() const {
    // The base call accounts for the base part of the object, so only the difference between the
    // two sizes is added; the full size of TVODColumn would count that part twice.
    int64_t size = TVODConfigObject::GetMemorySize() +
                   static_cast<int64_t>(sizeof(TVODColumn) - sizeof(TVODConfigObject)) +
                   errorMessage_.ExtraMemorySize() + sourcePath_.ExtraMemorySize();
    for (const auto* rule : {generated_.get(), computed_.get(), default_.get()}) {
        if (rule)
            size += rule->GetMemorySize();
    }
    if (references_)
        size += references_->GetMemorySize();
    if (defaultReferences_)
        size += defaultReferences_->GetMemorySize();
    if (dependentColumns_)
        size += dependentColumns_->GetMemorySize();
    return size;
}

namespace {

// Makes the target match the source: no source rule frees the target's, otherwise an existing
// target object is reused and overwritten.
void CopyRule(std::unique_ptr<TVODStoredSQL>& target, const TVODStoredSQL* source) {
    if (!source) {
        target.reset();
        return;
    }
    if (!target)
        target = std::make_unique<TVODStoredSQL>(source->Kind());
    target->Assign(*source);
}

// When either side is missing, the pointer comparison is true only if both are, so a column
// without a rule equals only another one without it.
bool SameRule(const TVODStoredSQL* a, const TVODStoredSQL* b) {
    if (!a || !b)
        return a == b;
    return a->Equal(*b);
}

}  // namespace

// Copies the definition but not the reference lists, whose entries belong to the source's
// surroundings; empty ones are made wherever a copied rule needs them, to be filled again by
// compiling.
void TVODColumn::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODConfigObject::Assign(source, copyCompiled);
    const auto* other = CastLike(source, *this);
    if (other) {
        rowOffset_ = other->rowOffset_;
        dataType_ = other->dataType_;
        subType_ = other->subType_;
        length_ = other->length_;
        dataSize_ = other->dataSize_;
        scale_ = other->scale_;
        collation_ = other->collation_;
        notNull_ = other->notNull_;
        errorCode_ = other->errorCode_;
        errorMessage_ = other->errorMessage_;
        CopyRule(generated_, other->generated_.get());
        identity_ = other->identity_;
        identityByDefault_ = other->identityByDefault_;
        identitySeed_ = other->identitySeed_;
        identityIncrement_ = other->identityIncrement_;
        CopyRule(computed_, other->computed_.get());
        // Taken through GetComputedExpression, so a source that is itself only assigned passes its
        // copy on. The expression is copied because each column owns its own.
        const TVODColumnExpression* compiled = other->GetComputedExpression();
        assignedComputed_ = compiled ? compiled->Copy() : nullptr;
        references_.reset();
        callsFunction_ = false;
        if (generated_ || computed_)
            CreateReferenceLists();
        CopyRule(default_, other->default_.get());
        defaultReferences_.reset();
        if (default_)
            defaultReferences_ = std::make_unique<TVODReferenceLists>(*this);
        blobCompression_ = other->blobCompression_;
        sourcePath_ = other->sourcePath_;
        sourceInUniqueKey_ = other->sourceInUniqueKey_;
        sourceInPrimaryKey_ = other->sourceInPrimaryKey_;
        sourceIdentityKept_ = other->sourceIdentityKept_;
        sourceIsIdentity_ = other->sourceIsIdentity_;
    }
    // The collation was written straight into the field above, without SetCollation, so the
    // indexes have to be told here.
    PropagateCollation();
}

// Compares what defines the column. The row offset, the source path with its flags and the restart
// request are left out, so two columns that differ only in where their data comes from are equal.
bool TVODColumn::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* column = dynamic_cast<const TVODColumn*>(&other);
    if (!column || !TVODConfigObject::IsEqual(other, compareIDs))
        return false;
    return dataType_ == column->dataType_ && subType_ == column->subType_ &&
           length_ == column->length_ && dataSize_ == column->dataSize_ &&
           scale_ == column->scale_ && collation_ == column->collation_ &&
           notNull_ == column->notNull_ && errorCode_ == column->errorCode_ &&
           errorMessage_.Get() == column->errorMessage_.Get() &&
           SameRule(generated_.get(), column->generated_.get()) && identity_ == column->identity_ &&
           identityByDefault_ == column->identityByDefault_ &&
           identitySeed_ == column->identitySeed_ &&
           identityIncrement_ == column->identityIncrement_ &&
           SameRule(computed_.get(), column->computed_.get()) &&
           SameRule(default_.get(), column->default_.get()) &&
           blobCompression_ == column->blobCompression_;
}

// ---- streams ------------------------------------------------------------

void TVODColumn::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODConfigObject::SaveToStream(stream, brief);
    // The brief form ends here and holds only whether the column is computed, not the expression.
    // LoadFromStream cannot read it: it expects the collation right after the scale, where this
    // form has the identity flag.
    if (brief) {
        stream.WriteInteger(dataType_);
        stream.WriteInteger(subType_);
        stream.WriteInteger(length_);
        stream.WriteInteger(dataSize_);
        stream.WriteInteger(scale_);
        stream.WriteBoolean(identity_);
        stream.WriteBoolean(Computed());
        stream.WriteInteger(blobCompression_);
        return;
    }
    // From here on the order and the version tests must match LoadFromStream field by field, as
    // the stream carries no field names. Each optional text follows its own flag.
    int64_t version = GetVersion();
    stream.WriteInteger(dataType_);
    stream.WriteInteger(subType_);
    stream.WriteInteger(length_);
    stream.WriteInteger(dataSize_);
    stream.WriteInteger(scale_);
    stream.WriteInteger(static_cast<int32_t>(collation_));
    stream.WriteBoolean(notNull_);
    if (version >= kErrorCodeVersion) {
        stream.WriteInteger(errorCode_);
        stream.WriteString(errorMessage_);
    }
    // This bound is exclusive, unlike the other two version tests: a stream of exactly
    // kVODGeneratedVersion has no generated flag. The loader tests it the same way.
    if (version > kVODGeneratedVersion) {
        stream.WriteBoolean(IsGenerated());
        if (generated_)
            stream.WriteString(generated_->Text());
    }
    stream.WriteBoolean(identity_);
    stream.WriteBoolean(identityByDefault_);
    stream.WriteInteger(identitySeed_);
    stream.WriteInteger(identityIncrement_);
    stream.WriteBoolean(Computed());
    if (computed_)
        stream.WriteString(computed_->Text());
    stream.WriteBoolean(HasDefault());
    if (default_)
        stream.WriteString(default_->Text());
    stream.WriteInteger(blobCompression_);
    stream.WriteString(sourcePath_);
    if (version >= kVODSourceKeyVersion) {
        stream.WriteBoolean(sourceInUniqueKey_);
        stream.WriteBoolean(sourceInPrimaryKey_);
    }
}

namespace {

// Reads a rule's flag and, when set, its text; a False flag frees the rule.
void LoadRule(TVODMemoryStream& stream, const TVODColumn& owner, TVODStoredSQLKind kind,
              std::unique_ptr<TVODStoredSQL>& rule) {
    // The flag is read in any case and the text only after a True one, which is how SaveToStream
    // writes them; reading a text after False would consume the next field.
    if (!ReadCatalogBoolean(stream, owner)) {
        rule.reset();
        return;
    }
    if (!rule)
        rule = std::make_unique<TVODStoredSQL>(kind);
    rule->SetText(ReadCatalogString(stream, owner));
}

}  // namespace

// Fills the fields directly, without the setters, so nothing is adjusted or marked modified and
// inconsistent values can get in. Validate, through CheckStorageSize, is what refuses those.
void TVODColumn::LoadFromStream(TVODMemoryStream& stream) {
    TVODConfigObject::LoadFromStream(stream);
    int64_t version = GetVersion();
    dataType_ = ReadCatalogInteger(stream, *this);
    subType_ = ReadCatalogInteger(stream, *this);
    length_ = ReadCatalogInteger(stream, *this);
    dataSize_ = ReadCatalogInteger(stream, *this);
    scale_ = ReadCatalogInteger(stream, *this);
    collation_ = static_cast<uint32_t>(ReadCatalogInteger(stream, *this));
    notNull_ = ReadCatalogBoolean(stream, *this);
    // Streams from before the error code hold neither value, so both are reset first; otherwise
    // loading into a used column would keep its former ones.
    errorCode_ = 0;
    errorMessage_.Clear();
    if (version >= kErrorCodeVersion) {
        errorCode_ = ReadCatalogInteger(stream, *this);
        errorMessage_ = ReadCatalogString(stream, *this);
    }
    if (version > kVODGeneratedVersion)
        LoadRule(stream, *this, TVODStoredSQLKind::GeneratedColumn, generated_);
    identity_ = ReadCatalogBoolean(stream, *this);
    identityByDefault_ = ReadCatalogBoolean(stream, *this);
    identitySeed_ = ReadCatalogInteger(stream, *this);
    identityIncrement_ = ReadCatalogInteger(stream, *this);
    LoadRule(stream, *this, TVODStoredSQLKind::ComputedColumn, computed_);
    // The setters keep the two apart, but a stream can carry both flags. It is refused here
    // because both rules would share one pair of reference lists.
    if (generated_ && computed_)
        RaiseMetadataError("The column cannot be both generated and computed");
    references_.reset();
    callsFunction_ = false;
    if (generated_ || computed_)
        CreateReferenceLists();
    LoadRule(stream, *this, TVODStoredSQLKind::ColumnDefault, default_);
    defaultReferences_.reset();
    if (default_)
        defaultReferences_ = std::make_unique<TVODReferenceLists>(*this);
    blobCompression_ = ReadCatalogInteger(stream, *this);
    sourcePath_ = ReadCatalogString(stream, *this);
    sourceIdentityKept_ = false;
    // The same treatment for older streams: without stored key flags the source column counts as
    // being in no key.
    sourceInUniqueKey_ = false;
    sourceInPrimaryKey_ = false;
    if (version >= kVODSourceKeyVersion) {
        sourceInUniqueKey_ = ReadCatalogBoolean(stream, *this);
        sourceInPrimaryKey_ = ReadCatalogBoolean(stream, *this);
    }
}

// ---- checks -------------------------------------------------------------

void TVODColumn::RaiseInvalidCompression() const {
    RaiseMetadataError(
        ComposeMessage("The compression %s is invalid", {std::to_string(blobCompression_)}));
}

// Checks the column on its own, going from the type to its limits, storage size, compression and
// finally the combinations of rules. The order matters, as later checks assume that the type is a
// known one.
void TVODColumn::Validate() {
    TVODConfigObject::Validate();
    if (dataType_ == kDataTypeUnknown || dataType_ < 0 || dataType_ > kDataTypeIntervalDayTime)
        RaiseMetadataError(ComposeMessage("The data type %s is invalid",
                                          {GetDataTypeDisplayName(dataType_, subType_)}));
    // Both ends are allowed: length 1 and length kVODMaxCharLength pass, 0 and one above the
    // maximum fail. Other types have no length limit here and depend on CheckStorageSize.
    if (dataType_ == kDataTypeChar || dataType_ == kDataTypeByte) {
        if (length_ < 1)
            RaiseMetadataError("The size is below the minimum of 1");
        if (length_ > kVODMaxCharLength)
            RaiseMetadataError("The size is above the maximum of 1024");
    } else if (dataType_ == kDataTypeDecimal) {
        if (scale_ < 0)
            RaiseMetadataError("The scale is below the minimum of 0");
        if (scale_ > kMaxDecimalScale)
            RaiseMetadataError("The scale is above the maximum of 4");
    }
    CheckStorageSize();
    if (dataType_ == kDataTypeBlob) {
        if (blobCompression_ < 0 || blobCompression_ > kVODMaxCompression)
            RaiseInvalidCompression();
    } else if (blobCompression_ != 0) {
        // Compression has a meaning for blobs alone, so any other type must carry 0.
        RaiseInvalidCompression();
    }
    if (identity_) {
        if (dataType_ != kDataTypeInteger)
            RaiseMetadataError(ComposeMessage("The data type %s is invalid for an identity column",
                                              {GetDataTypeDisplayName(dataType_, subType_)}));
        if (HasDefault())
            RaiseMetadataError("Default expressions cannot be specified for identity columns");
    }
    if (IsGenerated()) {
        if (identity_)
            RaiseMetadataError("Identity columns cannot be also generated columns");
        if (HasDefault())
            RaiseMetadataError("Default expressions cannot be specified for generated columns");
    }
}

// Builds the attributes anew in local variables, in the order a caller would use the setters, and
// compares the outcome with the stored fields. Only sub-type, length and data size are compared;
// scale and collation are there because the adjusting calls need them.
void TVODColumn::CheckStorageSize() const {
    // What the setters would make of this type, sub-type and length.
    int32_t type = 0, subType = 0, length = 0, dataSize = 0, scale = 0;
    uint32_t collation = 0;
    AdjustAttributesForDataType(dataType_, type, subType, length, dataSize, scale, collation);
    AdjustAttributesForSubType(type, subType_, subType, length, dataSize, scale, collation);
    // An invalid sub-type shows by coming back different from the one passed in. This is tested
    // before the length, since the length rules depend on the sub-type.
    if (subType != subType_)
        RaiseMetadataError(
            ComposeMessage("The sub-type %s is invalid for the data type %s",
                           {std::to_string(subType_), GetDataTypeDisplayName(dataType_, 0)}));
    AdjustAttributesForLength(type, subType, length_, length, dataSize, true);
    if (length != length_ || dataSize != dataSize_)
        RaiseMetadataError(ComposeMessage(
            "The storage size %s does not fit the data type %s",
            {std::to_string(dataSize_), GetDataTypeDisplayName(dataType_, subType_)}));
}

// Compares without regard to case, so any spelling of the row ID column's name counts as the
// system column.
void TVODColumn::CheckNotSystem() const {
    if (TextEqualCI(Name(), kVODRowIDColumnName))
        RaiseSystemObjectError();
}

void TVODColumn::Compile() {
    // A generated expression is compiled only when the column is in a list that itself has a
    // parent; for a column standing alone it is passed over, while computed and default
    // expressions are compiled anyway.
    if (generated_ && OwnerList() && OwnerList()->Parent())
        generated_->Compile(*this);
    if (computed_)
        computed_->Compile(*this);
    if (default_)
        default_->Compile(*this);
}

// Also drops the copied expression, so that GetComputedExpression returns null until the next
// Compile, and clears the links that compiling had collected in both directions.
void TVODColumn::Uncompile() {
    assignedComputed_.reset();
    for (auto* rule : {generated_.get(), computed_.get(), default_.get()}) {
        if (rule)
            rule->Uncompile();
    }
    ClearReferenceLists();
    ClearDefaultReferenceLists();
}

// ---- SQL text -----------------------------------------------------------

std::string TVODColumn::BuildDefinition(bool includeDescription) const {
    std::string text = GetDataTypeDeclaration(dataType_, subType_, length_, scale_);
    if (IsCharOrClob())
        text += " COLLATE " + ConfigSQLName(CollationName());
    if (dataType_ == kDataTypeBlob && blobCompression_ != 0)
        text += " COMPRESSION " + std::to_string(blobCompression_);
    // Used only in the identity branch below. With seed 1 and increment 1 the column reads
    // GENERATED ALWAYS AS IDENTITY (START WITH 1, INCREMENT BY 1), or BY DEFAULT in place of
    // ALWAYS.
    std::string identityClause = " AS IDENTITY (START WITH " + std::to_string(identitySeed_) +
                                 ", INCREMENT BY " + std::to_string(identityIncrement_) + ")";
    // At most one value clause is written, in the order generated, identity, computed, default.
    // Validate refuses a default next to an identity or a generated expression, so none is lost
    // for a valid column of those kinds.
    if (generated_)
        text += " GENERATED ALWAYS AS " + generated_->TrimmedText();
    else if (identity_)
        text +=
            (identityByDefault_ ? " GENERATED BY DEFAULT" : " GENERATED ALWAYS") + identityClause;
    else if (computed_)
        text += " COMPUTED ALWAYS AS " + computed_->TrimmedText();
    else if (default_)
        text += " DEFAULT " + default_->TrimmedText();
    // The error code and message belong to the NOT NULL clause: they are written only with it, and
    // only for a code other than 0. A message without a code does not appear in the text.
    if (notNull_) {
        text += " NOT NULL";
        if (errorCode_ != 0)
            text += " ERROR CODE " + std::to_string(errorCode_) + " MESSAGE " +
                    ConfigSQLLiteral(TrimTrailingBlanks(errorMessage_.Get()));
    }
    if (includeDescription && !Description().empty())
        text += " DESCRIPTION " + ConfigSQLLiteral(TrimTrailingBlanks(Description()));
    return text;
}

// Gives the column's clause as it stands inside a table definition, not a full statement;
// PrepareSQL puts ADD COLUMN before it. Both parameters are ignored.
std::string TVODColumn::GetCreateSQL(bool, bool) const {
    return ConfigSQLName(Name()) + " " + BuildDefinition(true);
}

void TVODColumn::PrepareSQL(int32_t kind, TVODConfigObject* other, char) {
    // For an alteration the other object must be a column and not null, as the cast is unchecked.
    // Other kinds do not look at it.
    if (kind == vodsql::Alter) {
        preparedSQL_ = BuildAlterText(*static_cast<TVODColumn*>(other));
        return;
    }
    preparedSQL_ = PrepareCatalogSQL(*this, kind, "ADD COLUMN " + GetCreateSQL(true, false),
                                     GetDropSQL(true, false));
}

std::string TVODColumn::GetDropSQL(bool, bool) const {
    return "DROP COLUMN " + ConfigSQLName(Name());
}

// ---- TVODColumns --------------------------------------------------------

TVODColumns::TVODColumns(TVODConfigRoot* config, TVODConfigRoot* catalog, bool ownsItems)
    : TVODCatalogObjects(config, catalog, ownsItems) {}

TVODColumns::~TVODColumns() {
    // The selections point at the columns: they go first.
    for (auto& selection : selections_)
        selection.reset();
    FreeAll();
}

std::unique_ptr<TVODConfigObject> TVODColumns::CreateItem() {
    return std::make_unique<TVODColumn>(Root(), Catalog());
}

int64_t TVODColumns::GetMemorySize() const {
    int64_t size = TVODConfigObjects::GetMemorySize();
    for (const auto& selection : selections_) {
        if (selection)
            size += selection->GetMemorySize();
    }
    return size;
}

void TVODColumns::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODConfigObjects::Assign(source, copyCompiled);
    // A list that owns no columns holds another list's own: only a cursor
    // sharing its table's definitions makes one (a query's on its result
    // table or on a source table), and the table laid its columns out when
    // it was validated or loaded, before any cursor was made on it. The
    // offsets are in the shared columns already, so the row size and the
    // selections are taken over rather than worked out again.
    const auto* other = OwnsItems() ? nullptr : ExactOrDynamicCast<const TVODColumns>(&source);
    // A row size below the header means the other list was never laid out, so there is nothing to
    // take over and the layout is worked out here.
    if (!other || other->rowSize_ < kVODRowHeaderSize) {
        UpdateLayout();
        return;
    }
    rowSize_ = other->rowSize_;
    // The bound must equal the number of selections, one for each trait sorted in UpdateLayout:
    // blob, required, generated, identity, computed and default. A new trait needs it raised.
    for (int32_t which = 0; which < 6; ++which) {
        if (selections_[which])
            selections_[which]->Clear();
        // Tested first because Selection creates what it is asked for; a selection the source
        // lacks is only emptied here, not made.
        if (!other->HasSelection(which))
            continue;
        const TVODSelectedColumns& taken = *other->selections_[which];
        TVODSelectedColumns& selection = Selection(which);
        for (int32_t i = 0; i < taken.Count(); ++i)
            selection.Add(taken.GetItem(i));
    }
}

void TVODColumns::LoadFromStream(TVODMemoryStream& stream) {
    // Looks at the count against the column limit before the base class starts to create columns
    // from it.
    PeekCatalogCount(stream, Parent() ? *Parent() : *this, kVODMaxColumns);
    TVODConfigObjects::LoadFromStream(stream);
    UpdateLayout();
}

void TVODColumns::Validate() {
    // A query's result table names its columns "__RowID" and the aliases of
    // its validated select list, which the validater made different from
    // each other and from "__RowID" under the comparison the duplicate
    // check makes (trailing blanks dropped, ANSI upper case): the search for
    // equal names could find none and is left out. Each column is still
    // checked on its own.
    const auto* table = ExactOrDynamicCast<const TVODBaseTable>(Parent());
    if (table && table->QueryResult && OwnsItems()) {
        // Calls the base object's check directly, past the list's own one, which is where the
        // duplicate search sits; the count and the columns must then be checked here by hand.
        TVODConfigObject::Validate();
        CheckMaxCount();
        for (int32_t i = 0; i < Count(); ++i)
            GetItem(i)->Validate();
    } else {
        TVODConfigObjects::Validate();
    }
    // Comes after the checks so that offsets are computed from sizes that have passed them; when a
    // check raises, the former layout stays.
    UpdateLayout();
}

void TVODColumns::Compile() {
    // A table of plain columns compiles to nothing: no rule to compile, no
    // column that uses another, no dependents to clear.
    bool plain = true;
    // Stops at the first column that needs work. Existing dependents count as work too: even when
    // no rule is left, the rebuild has to run to clear them.
    for (int32_t i = 0; i < Count() && plain; ++i) {
        const TVODColumn* column = GetColumn(i);
        plain = column->HoldsNoCompiledState() && !column->HasDependentColumns();
    }
    if (plain)
        return;
    // Compiling fills the reference lists that BuildDependentColumns reads, so the two calls
    // cannot change places.
    TVODConfigObjects::Compile();
    BuildDependentColumns();
}

void TVODColumns::Uncompile() {
    for (int32_t i = 0; i < Count(); ++i) {
        TVODColumn* column = GetColumn(i);
        if (!column->HoldsNoCompiledState())
            column->Uncompile();
    }
}

// The stored size is the exact end of the last column; the rounding is applied only on the way
// out, so 29 is reported as 32 while offsets stay unrounded.
int32_t TVODColumns::GetRowSize() const {
    return RoundUpToMultiple(rowSize_, 8);
}

// Creates a selection on first use, so a list without, say, blob columns holds no object for them.
// The index must be within selections_.
TVODSelectedColumns& TVODColumns::Selection(int32_t which) {
    if (!selections_[which])
        selections_[which] = std::make_unique<TVODSelectedColumns>(Root());
    return *selections_[which];
}

// Walks the columns in order, giving each the running total as its offset and entering it in each
// selection it fits. The selections are emptied first, so repeated calls do not add a column
// twice.
void TVODColumns::UpdateLayout() {
    rowSize_ = kVODRowHeaderSize;
    for (auto& selection : selections_) {
        if (selection)
            selection->Clear();
    }
    for (int32_t i = 0; i < Count(); ++i) {
        TVODColumn* column = GetColumn(i);
        column->SetRowOffset(rowSize_);
        if (column->GetDataType() == kDataTypeBlob)
            GetBlobColumns().Add(column);
        if (column->NotNull())
            GetRequiredColumns().Add(column);
        if (column->IsGenerated())
            GetGeneratedColumns().Add(column);
        if (column->Identity())
            GetIdentityColumns().Add(column);
        if (column->Computed())
            GetComputedColumns().Add(column);
        if (column->HasDefault())
            GetDefaultColumns().Add(column);
        // A computed column takes no room: it gets an offset, but the next column gets the same
        // one. With offsets starting at H and two 4-byte columns around a computed one, they are
        // H, H+5 and H+5. The total stops at kVODMaxLayoutSize, so damaged sizes cannot make it
        // overflow.
        if (!column->Computed())
            rowSize_ = std::min(rowSize_ + column->GetRowBytes(), kVODMaxLayoutSize);
    }
}

// Turns "uses" into "is used by". If column C refers to A and B, then A and B each get C as a
// dependent. It needs complete reference lists, and clears the old dependents first so that
// dropped references disappear.
void TVODColumns::BuildDependentColumns() {
    for (int32_t i = 0; i < Count(); ++i) {
        TVODColumn* column = GetColumn(i);
        if (column->HasDependentColumns())
            column->GetDependentColumns().Clear();
    }
    for (int32_t g = 0; g < Count(); ++g) {
        TVODColumn* user = GetColumn(g);
        TVODSelectedConfigObjects* used = user->ReferencedColumns();
        if (!used)
            continue;
        for (int32_t k = 0; k < used->Count(); ++k) {
            // Looks the column up by ID in this list instead of taking the referenced object
            // itself; one that is not found here is skipped.
            TVODColumn* source = FindColumnByID(used->GetItem(k)->ID(), false);
            if (source && source != user)
                source->GetDependentColumns().Add(user);
        }
    }
    for (int32_t i = 0; i < Count(); ++i) {
        TVODColumn* column = GetColumn(i);
        if (column->HasDependentColumns()) {
            // Sorting brings equal IDs together before the duplicates are removed, and gives the
            // dependents a fixed order. ClearReferenceLists relies on each ID being there only
            // once.
            column->GetDependentColumns().SortByID();
            column->GetDependentColumns().RemoveDuplicateIDs();
        }
    }
}

// Rebuilds the source's dependents among this list's own columns, matched by position, without
// compiling. If the source's column 0 has its column 2 as a dependent, this list's column 0 gets
// this list's column 2. Both lists must have the same column order.
void TVODColumns::CopyDependentColumns(const TVODColumns& source) {
    // A list that only points at another's columns has their dependents
    // already: clearing them here would clear the source's.
    if (!OwnsItems() || &source == this)
        return;
    for (int32_t i = 0; i < Count(); ++i) {
        TVODColumn* column = GetColumn(i);
        if (column->HasDependentColumns())
            column->GetDependentColumns().Clear();
    }
    for (int32_t i = 0; i < Count() && i < source.Count(); ++i) {
        const TVODSelectedColumns* dependents = source.GetColumn(i)->DependentColumns();
        for (int32_t k = 0; dependents && k < dependents->Count(); ++k) {
            // The dependent's place in the source list: its position there
            // when it is the source's own column, else found by a walk.
            const TVODColumn* dependent = dependents->GetColumn(k);
            int32_t at = dependent->Position();
            if (at < 0 || at >= source.Count() || source.GetColumn(at) != dependent) {
                at = -1;
                for (int32_t j = 0; j < source.Count() && at < 0; ++j)
                    if (source.GetColumn(j) == dependent)
                        at = j;
            }
            // A dependent that is not in the source list, or whose place lies beyond the end of
            // this one, is left out.
            if (at >= 0 && at < Count())
                GetColumn(i)->GetDependentColumns().Add(GetColumn(at));
        }
    }
}

// Each row gives a system table column its name, kind and length; only the Name kind has a length,
// the others pass 0. The text columns CreateSQL and DropSQL correspond to the SQL text methods of
// TVODColumn.
void TVODColumns::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"TableName", kName, 40, true, true},
                                {"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"Type", kName, 30, true, false},
                                {"Collation", kName, 40, true, false},
                                {"Length", kInteger, 0, false, false},
                                {"Precision", kInteger, 0, false, false},
                                {"Scale", kInteger, 0, false, false},
                                {"BlobCompression", kInteger, 0, false, false},
                                {"Nullable", kBoolean, 0, false, false},
                                {"ErrorCode", kInteger, 0, false, false},
                                {"ErrorMessage", kClob, 0, false, false},
                                {"Generated", kBoolean, 0, false, false},
                                {"GeneratedWhen", kName, 15, true, false},
                                {"GenerateExpr", kClob, 0, false, false},
                                {"Identity", kBoolean, 0, false, false},
                                {"IdentitySeed", kInteger, 0, false, false},
                                {"IdentityIncrement", kInteger, 0, false, false},
                                {"Computed", kBoolean, 0, false, false},
                                {"ComputeExpr", kClob, 0, false, false},
                                {"DefaultExpr", kClob, 0, false, false},
                                {"OrdinalPos", kInteger, 0, false, false},
                                {"CreateSQL", kClob, 0, true, false},
                                {"DropSQL", kClob, 0, true, false}});
}
