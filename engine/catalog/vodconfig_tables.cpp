/*
 * Implements a base table of the catalog: it adds constraints, storage sizes, publishing state and
 * a structure checksum to what TVODVirtualTable keeps, and many overrides run the inherited step
 * first and then the constraints. The streams, Assign, IsEqual and the SQL text each go through
 * these fields by hand, so a new field has to be considered in each of them. Foreign keys tie
 * tables together; BuildReferencedTables gathers the tables on both sides of them into one list,
 * which the TVODReferencedTables methods sort and clear of duplicates.
 */
#include "engine/catalog/vodconfig_tables.h"

#include <algorithm>

#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_triggers.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"

namespace {

// Catalogs before these versions kept the table's version, and its
// triggers, in the table part.
constexpr int64_t kTableVersionBefore = kVODSchemaVersionVersion;
constexpr int64_t kTableTriggersBefore = 10300;
// The same version that drops the table's version from the table part adds the publish mode at its
// end, so a stream holds one or the other, never both.
constexpr int64_t kPublishModeVersion = kVODSchemaVersionVersion;

using Col = TVODSystemColumn;
constexpr Col::Kind kName = Col::Kind::Name;
constexpr Col::Kind kClob = Col::Kind::Clob;
constexpr Col::Kind kInteger = Col::Kind::Integer;
constexpr Col::Kind kBoolean = Col::Kind::Boolean;
constexpr Col::Kind kDecimal = Col::Kind::Decimal;
constexpr Col::Kind kTimestamp = Col::Kind::Timestamp;

// A size rounded up to a multiple of 8; a negative one stays to be refused
// by Validate, one that cannot be rounded is cut to the largest multiple.
int32_t RoundSize(int32_t size) {
    if (size < 0)
        return size;
    // 2147483640 is itself a multiple of 8, so capping there keeps the rounding inside 32 bits. A
    // size of 4100 becomes 4104, and 4104 stays.
    return RoundUpToMultiple(std::min(size, 2147483647 - 7), 8);
}

std::string Line(const std::string& text) {
    return "\r\n" + text;
}

}  // namespace

// ---- construction -------------------------------------------------------

TVODBaseTable::TVODBaseTable(TVODConfigRoot* config, TVODConfigRoot* catalog, TVODUser* owner)
    : TVODVirtualTable(config, catalog, owner) {
    SetDefaults();
}

TVODBaseTable::TVODBaseTable(TVODConfigRoot* config, TVODConfigRoot* catalog)
    : TVODVirtualTable(config, catalog) {
    SetDefaults();
}

TVODBaseTable::~TVODBaseTable() {
    referencedTables_.reset();
    constraints_.reset();
}

void TVODBaseTable::SetDefaults() {
    // Both constructors come through here, so the other methods use constraints_ without a null
    // check. referencedTables_, in contrast, stays null until GetReferencedTables is first called.
    constraints_ = std::make_unique<TVODConstraints>(Root(), Catalog());
    constraints_->SetParent(this);
}

void TVODBaseTable::ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) {
    TVODVirtualTable::ForEachOwnedChild(fn);
    fn(*constraints_);
}

std::string TVODBaseTable::GetTypeName() const {
    // A work copy may be transient or temporary itself but is still named as a plain table. The
    // qualified calls ask TVODConfigObject directly, past any override.
    if ((TVODConfigObject::IsTransient() || TVODConfigObject::IsTemporary()) && !IsWorkCopy())
        return "temporary table";
    return "table";
}

const TVODColumnDefs& TVODBaseTable::GetColumns() const {
    return Columns();
}

const TVODIndexDefs& TVODBaseTable::GetIndexes() const {
    return Indexes();
}

// ---- references ---------------------------------------------------------

void TVODBaseTable::ResetReferences() {
    TVODVirtualTable::ResetReferences();
    referencesChanged_ = false;
    alterFlags_ = 0;
}

void TVODBaseTable::RegisterIfReferencing(TVODConfigObject& object) {
    TVODVirtualTable::RegisterIfReferencing(object);
    constraints_->RegisterIfReferencing(object);
}

void TVODBaseTable::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    TVODVirtualTable::UpdateReferenceID(object, newID);
    constraints_->UpdateReferenceID(object, newID);
}

bool TVODBaseTable::IsReferencedBy(TVODConfigObject& object) {
    return TVODVirtualTable::IsReferencedBy(object) || constraints_->IsReferencedBy(object);
}

int64_t TVODBaseTable::GetMemorySize() const {
    int64_t size = TVODVirtualTable::GetMemorySize() + constraints_->GetMemorySize() +
                   TextMemorySize(publishID_);
    if (referencedTables_)
        size += referencedTables_->GetMemorySize();
    return size;
}

int32_t TVODBaseTable::GetObjectCount() const {
    return TVODVirtualTable::GetObjectCount() + constraints_->GetObjectCount();
}

// ---- copies -------------------------------------------------------------

void TVODBaseTable::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODVirtualTable::Assign(source, copyCompiled);
    const auto* other = dynamic_cast<const TVODBaseTable*>(&source);
    if (!other)
        return;
    // The structure checksum is not among the fields copied here; SetStructureChecksum and
    // LoadFromStream set it.
    encrypted_ = other->encrypted_;
    rowSize_ = other->rowSize_;
    indexPageSize_ = other->indexPageSize_;
    blobBlockSize_ = other->blobBlockSize_;
    publishBlockSize_ = other->publishBlockSize_;
    constraints_->Assign(*other->constraints_, copyCompiled);
    maxRowBufferSize_ = other->maxRowBufferSize_;
    maxIndexBufferSize_ = other->maxIndexBufferSize_;
    maxBlobBufferSize_ = other->maxBlobBufferSize_;
    maxPublishBufferSize_ = other->maxPublishBufferSize_;
    publishCompression_ = other->publishCompression_;
    published_ = other->published_;
    publishedOn_ = other->publishedOn_;
    publishID_ = other->publishID_;
    publishMode_ = other->publishMode_;
}

bool TVODBaseTable::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* t = dynamic_cast<const TVODBaseTable*>(&other);
    // The publishing compression, buffer size, state, time, id and mode are left out, so a
    // difference in those alone does not count in this comparison; the publish block size does
    // count.
    return t && TVODVirtualTable::IsEqual(other, compareIDs) &&
           structureChecksum_ == t->structureChecksum_ && encrypted_ == t->encrypted_ &&
           rowSize_ == t->rowSize_ && indexPageSize_ == t->indexPageSize_ &&
           blobBlockSize_ == t->blobBlockSize_ && publishBlockSize_ == t->publishBlockSize_ &&
           constraints_->IsEqual(*t->constraints_, compareIDs) &&
           maxRowBufferSize_ == t->maxRowBufferSize_ &&
           maxIndexBufferSize_ == t->maxIndexBufferSize_ &&
           maxBlobBufferSize_ == t->maxBlobBufferSize_;
}

// ---- streams ------------------------------------------------------------

void TVODBaseTable::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODVirtualTable::SaveToStream(stream, brief);
    // The brief form has no structure checksum, no constraints and no buffer sizes, so
    // LoadFromStream cannot read it back.
    if (brief) {
        stream.WriteBoolean(encrypted_);
        stream.WriteInteger(rowSize_);
        stream.WriteInteger(indexPageSize_);
        stream.WriteInteger(blobBlockSize_);
        stream.WriteInteger(publishBlockSize_);
        stream.WriteInteger(publishCompression_);
        // Publishing leaves the structure as it is: the catalog alone
        // records it, so a publish cut short never strands the files'
        // headers on another structure.
        return;
    }
    // LoadFromStream reads these fields by position, with nothing to resynchronise on, so both
    // methods must keep the same order. The constraints are written in full, between the publish
    // block size and the buffer sizes.
    stream.WriteLongWord(structureChecksum_);
    stream.WriteBoolean(encrypted_);
    stream.WriteInteger(rowSize_);
    stream.WriteInteger(indexPageSize_);
    stream.WriteInteger(blobBlockSize_);
    stream.WriteInteger(publishBlockSize_);
    constraints_->SaveToStream(stream, false);
    stream.WriteInteger(maxRowBufferSize_);
    stream.WriteInteger(maxIndexBufferSize_);
    stream.WriteInteger(maxBlobBufferSize_);
    stream.WriteInteger(maxPublishBufferSize_);
    stream.WriteInteger(publishCompression_);
    stream.WriteBoolean(published_);
    stream.WriteInt64(publishedOn_);
    stream.WriteString(publishID_);
    stream.WriteInteger(publishMode_);
}

void TVODBaseTable::LoadFromStream(TVODMemoryStream& stream) {
    TVODVirtualTable::LoadFromStream(stream);
    // The version is asked for after the inherited part is read and decides which of the fields
    // below are present. A field the stream lacks keeps the value it had before the load.
    int64_t version = GetVersion();
    structureChecksum_ = ReadCatalogLongWord(stream, *this);
    // Older streams hold the table's version between the checksum and the encryption flag. It has
    // to be consumed at this point, or each later field would be read from the wrong place.
    if (version < kTableVersionBefore)
        StoreObjectVersion(ReadCatalogInt64(stream, *this));
    encrypted_ = ReadCatalogBoolean(stream, *this);
    rowSize_ = ReadCatalogInteger(stream, *this);
    indexPageSize_ = ReadCatalogInteger(stream, *this);
    blobBlockSize_ = ReadCatalogInteger(stream, *this);
    if (version >= kVODPublishVersion)
        publishBlockSize_ = ReadCatalogInteger(stream, *this);
    constraints_->LoadFromStream(stream);
    if (version < kTableTriggersBefore)
        LoadTriggers(stream);
    // The test is strict: a stream of exactly this version is read without the three buffer sizes,
    // unlike the publishing tests, which include their own version.
    if (version > kVODBufferSizesVersion) {
        maxRowBufferSize_ = ReadCatalogInteger(stream, *this);
        maxIndexBufferSize_ = ReadCatalogInteger(stream, *this);
        maxBlobBufferSize_ = ReadCatalogInteger(stream, *this);
    }
    if (version >= kVODPublishVersion) {
        maxPublishBufferSize_ = ReadCatalogInteger(stream, *this);
        publishCompression_ = ReadCatalogInteger(stream, *this);
        published_ = ReadCatalogBoolean(stream, *this);
        publishedOn_ = ReadCatalogInt64(stream, *this);
        publishID_ = ReadCatalogString(stream, *this);
    }
    if (version >= kPublishModeVersion)
        publishMode_ = ReadCatalogInteger(stream, *this);
}

// ---- checks -------------------------------------------------------------

void TVODBaseTable::RaiseSizeError(const char* pattern, int32_t argument) const {
    RaiseMetadataError(ComposeMessage(pattern, {std::to_string(argument)}));
}

void TVODBaseTable::Validate() {
    TVODVirtualTable::Validate();
    constraints_->Validate();
    // A work copy skips this step, which reaches beyond the table itself: it also writes this
    // table's id into source constraints of the tables it refers to.
    if (!IsWorkCopy())
        LinkForeignKeys();
    // The row size is derived from the columns each time, so a value loaded from a stream or
    // copied by Assign is replaced here.
    rowSize_ = Columns().GetRowSize();
    if (indexPageSize_ < kVODMinIndexPageSize)
        RaiseSizeError("The index page size is below the minimum of %s", kVODMinIndexPageSize);
    if (indexPageSize_ > kVODMaxIndexPageSize)
        RaiseSizeError("The index page size is above the maximum of %s", kVODMaxIndexPageSize);
    // The setter rounds to 8 already, but a size from a stream arrives unrounded. A loaded 4100 is
    // refused, while SetIndexPageSize would have stored 4104.
    if (indexPageSize_ % 8 != 0)
        RaiseSizeError("The index page size must be a multiple of %s", 8);
    if (blobBlockSize_ < kVODMinBlockSize)
        RaiseSizeError("The BLOB block size is below the minimum of %s", kVODMinBlockSize);
    if (blobBlockSize_ > kVODMaxBlockSize)
        RaiseSizeError("The BLOB block size is above the maximum of %s", kVODMaxBlockSize);
    if (blobBlockSize_ % 8 != 0)
        RaiseSizeError("The BLOB block size must be a multiple of %s", 8);
    if (publishBlockSize_ < kVODMinBlockSize)
        RaiseSizeError("The published updates log block size is below the minimum of %s",
                       kVODMinBlockSize);
    if (publishBlockSize_ > kVODMaxBlockSize)
        RaiseSizeError("The published updates log block size is above the maximum of %s",
                       kVODMaxBlockSize);
    if (publishBlockSize_ % 8 != 0)
        RaiseSizeError("The published updates log block size must be a multiple of %s", 8);
    // Buffers have a minimum but no maximum or multiple. The setters raise a small value to the
    // minimum without an error, so these tests catch values that arrived another way, such as from
    // a stream.
    if (maxRowBufferSize_ < kVODMinBufferSize)
        RaiseSizeError("The row buffer size is below the minimum of %s", kVODMinBufferSize);
    if (maxIndexBufferSize_ < kVODMinIndexBufferSize)
        RaiseSizeError("The index buffer size is below the minimum of %s", kVODMinIndexBufferSize);
    if (maxBlobBufferSize_ < kVODMinBufferSize)
        RaiseSizeError("The BLOB buffer size is below the minimum of %s", kVODMinBufferSize);
    if (maxPublishBufferSize_ < kVODMinBufferSize)
        RaiseSizeError("The published updates log buffer size is below the minimum of %s",
                       kVODMinBufferSize);
    // SetPublishCompression stores any level it is given, so one outside the range is refused here
    // and not at the call.
    if (publishCompression_ < 0 || publishCompression_ > kVODMaxCompression)
        RaiseSizeError("The compression %s is invalid", publishCompression_);
}

void TVODBaseTable::Compile() {
    TVODVirtualTable::Compile();
    constraints_->Compile();
}

void TVODBaseTable::Uncompile() {
    TVODVirtualTable::Uncompile();
    constraints_->Uncompile();
}

// ---- SQL text -----------------------------------------------------------

std::string TVODBaseTable::SettingsText() const {
    std::string text = Line("INDEX PAGE SIZE " + std::to_string(indexPageSize_)) +
                       Line("BLOB BLOCK SIZE " + std::to_string(blobBlockSize_)) +
                       Line("PUBLISH BLOCK SIZE " + std::to_string(publishBlockSize_)) +
                       Line("PUBLISH COMPRESSION " + std::to_string(publishCompression_)) +
                       Line("MAX ROW BUFFER SIZE " + std::to_string(maxRowBufferSize_)) +
                       Line("MAX INDEX BUFFER SIZE " + std::to_string(maxIndexBufferSize_)) +
                       Line("MAX BLOB BUFFER SIZE " + std::to_string(maxBlobBufferSize_)) +
                       Line("MAX PUBLISH BUFFER SIZE " + std::to_string(maxPublishBufferSize_));
    return text;
}

std::string TVODBaseTable::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    std::string text = "CREATE TABLE " + ConfigSQLName(Name()) + "\r\n(";
    text += "\r\n" + Columns().GetCreateSQL(includeReferences, referencesOnly);
    std::string constraints = constraints_->GetCreateSQL(includeReferences, referencesOnly);
    // An empty constraint text must not leave a comma behind the last column.
    if (!constraints.empty())
        text += ",\r\n" + constraints;
    text += "\r\n)";
    text += ConfigDescriptionLine(Description());
    text += Line("VERSION " + DecimalToText(2, ObjectVersion()));
    text += Line(TVODConfigObject::IsReadOnly() ? "READONLY" : "READWRITE");
    text += Line(encrypted_ ? "ENCRYPTED" : "UNENCRYPTED");
    text += SettingsText();
    if (!Attributes().empty())
        text += Line("ATTRIBUTES " + ConfigSQLLiteral(TrimTrailingBlanks(Attributes())));
    return text;
}

std::string TVODBaseTable::GetPostCreateSQL() const {
    // The cast is there because HasCircularReference is not const. Tables that refer to each other
    // in a circle cannot each be created after the other, so their reference constraints are added
    // by a second statement once the tables exist; without a circle the text is empty.
    auto* self = const_cast<TVODBaseTable*>(this);
    if (!self->HasCircularReference())
        return {};
    return "ALTER TABLE " + ConfigSQLName(Name()) + "\r\n" + constraints_->GetCreateSQL(true, true);
}

std::string TVODBaseTable::GetPreDropSQL() const {
    // The mirror of GetPostCreateSQL: dropping the reference constraints first breaks the circle,
    // so that the tables can then be dropped one by one.
    auto* self = const_cast<TVODBaseTable*>(this);
    if (!self->HasCircularReference())
        return {};
    return "ALTER TABLE " + ConfigSQLName(Name()) + "\r\n" + constraints_->GetDropSQL(true, true);
}

void TVODBaseTable::PrepareSQL(int32_t kind, TVODConfigObject* other, char separator) {
    // An alter script is built from this table and another one, so other must point to a base
    // table here: the cast is unchecked and the pointer is dereferenced. For the remaining kinds
    // it is not used.
    if (kind == vodsql::Alter) {
        preparedSQL_ = BuildAlterScript(*static_cast<TVODBaseTable*>(other), separator);
        return;
    }
    std::string create;
    if (kind == vodsql::Create) {
        create = GetCreateSQL(true, false);
        // Indexes with an empty text are passed over, so no stray separator appears. With ';' as
        // separator, a table with one such index and one trigger gives the CREATE TABLE text, ';',
        // a blank line and the trigger.
        for (int32_t i = 0; i < Indexes().Count(); ++i) {
            std::string index = Indexes().GetIndex(i)->GetCreateSQL(true, false);
            if (!index.empty())
                create += std::string(1, separator) + "\r\n\r\n" + index;
        }
        for (int32_t i = 0; i < Triggers().Count(); ++i)
            create += std::string(1, separator) + "\r\n\r\n" +
                      Triggers().GetTrigger(i)->GetCreateSQL(true, false);
    }
    preparedSQL_ = PrepareCatalogSQL(*this, kind, create, GetDropSQL(true, false));
}

std::string TVODBaseTable::GetDropSQL(bool, bool) const {
    return "DROP TABLE " + ConfigSQLName(Name());
}

// ---- information tables -------------------------------------------------

void TVODBaseTable::Initialize() {
    // Only a table given a layout function runs this part. The order counts: AddRowIDPrimaryKey
    // takes the first column as row identifier, so that column has to be there before the layout
    // adds its own, and Validate runs once the columns and indexes are in place.
    if (layoutClass_) {
        AddRowIDColumn();
        AddRowIDPrimaryKey(false);
        GrantDefaultPrivileges();
        if (TVODConfig* config = ConfigOf(*this)) {
            // Both have to exist for the grant to have a giver and a receiver; without a
            // configuration, or without either of them, the table goes without this grant.
            if (config->SystemUser() && config->PublicRole())
                GrantPrivilege(config->SystemUser(), config->PublicRole(), vodpriv::Select);
        }
        layoutClass_(*this);
        Validate();
    }
    TVODVirtualTable::Initialize();
}

void TVODBaseTable::GrantAllPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) {
    // Runs over each value from Select to Drop, so the vodpriv constants must stay consecutive,
    // and a new privilege placed inside that span is granted here too.
    for (int32_t p = vodpriv::Select; p <= vodpriv::Drop; ++p)
        GrantPrivilege(grantedBy, grantedTo, p);
}

void TVODBaseTable::GrantPublicPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) {
    GrantPrivilege(grantedBy, grantedTo, vodpriv::Select);
    // System tables stop at Select, so this method gives the public no right to change their rows.
    if (TVODConfigObject::IsSystem())
        return;
    for (int32_t p = vodpriv::Insert; p <= vodpriv::Delete; ++p)
        GrantPrivilege(grantedBy, grantedTo, p);
}

void TVODBaseTable::AddColumn(const std::string& name, int32_t dataType, int32_t subType,
                              int32_t length, int32_t scale, uint32_t collation) {
    // The smart pointer owns the column until the list has taken it, so an error in a setter frees
    // it; release comes last because from then on the list is the owner. The same pattern is used
    // for indexes and keys below.
    std::unique_ptr<TVODConfigObject> made = Columns().NewItem();
    auto* column = static_cast<TVODColumn*>(made.get());
    column->SetName(name);
    column->SetDataType(dataType);
    column->SetDataSubType(subType);
    column->SetLength(length);
    column->SetScale(scale);
    column->SetCollation(collation);
    Columns().Add(column);
    made.release();
}

void TVODBaseTable::AddColumnIndex(const std::string& columnName) {
    // The column has to be in the table already, which is why DefineSystemColumns adds indexes in
    // a second pass.
    auto* column = static_cast<TVODColumn*>(Columns().FindByName(columnName, true));
    std::unique_ptr<TVODConfigObject> made = Indexes().NewItem();
    auto* index = static_cast<TVODIndex*>(made.get());
    index->SetName(columnName);
    index->SetIndexType(kIndexTypeIndex);
    // The index joins its list before its column, which is looked up
    // through the list's table.
    index->SetParent(&Indexes());
    index->Columns().AddColumn(*column);
    Indexes().Add(index);
    made.release();
}

void TVODBaseTable::SetStorageSizes(int32_t blobBlockSize, int32_t maxRowBuffer,
                                    int32_t maxIndexBuffer, int32_t maxBlobBuffer) {
    // Going through the setters applies their adjustments: a block size of 64 is a multiple of 8
    // and stays, while a buffer size below its minimum is raised.
    SetBlobBlockSize(blobBlockSize);
    SetMaxRowBufferSize(maxRowBuffer);
    SetMaxIndexBufferSize(maxIndexBuffer);
    SetMaxBlobBufferSize(maxBlobBuffer);
}

// ---- setters ------------------------------------------------------------

void TVODBaseTable::StoreSize(int32_t& field, int32_t value) {
    // The comparison is with the adjusted value: if the field holds 4104, SetIndexPageSize(4100)
    // rounds to 4104, finds no change and leaves the modified mark alone.
    if (field == value)
        return;
    field = value;
    SetModified(true);
}

void TVODBaseTable::SetEncrypted(bool flag) {
    if (flag == encrypted_)
        return;
    encrypted_ = flag;
    SetModified(true);
}

void TVODBaseTable::SetPublishCompression(int32_t level) {
    StoreSize(publishCompression_, level);
}
void TVODBaseTable::SetIndexPageSize(int32_t size) {
    StoreSize(indexPageSize_, RoundSize(size));
}
void TVODBaseTable::SetBlobBlockSize(int32_t size) {
    StoreSize(blobBlockSize_, RoundSize(size));
}
void TVODBaseTable::SetPublishBlockSize(int32_t size) {
    StoreSize(publishBlockSize_, RoundSize(size));
}
void TVODBaseTable::SetMaxRowBufferSize(int32_t size) {
    StoreSize(maxRowBufferSize_, std::max(size, kVODMinBufferSize));
}
void TVODBaseTable::SetMaxIndexBufferSize(int32_t size) {
    StoreSize(maxIndexBufferSize_, std::max(size, kVODMinIndexBufferSize));
}
void TVODBaseTable::SetMaxBlobBufferSize(int32_t size) {
    StoreSize(maxBlobBufferSize_, std::max(size, kVODMinBufferSize));
}
void TVODBaseTable::SetMaxPublishBufferSize(int32_t size) {
    StoreSize(maxPublishBufferSize_, std::max(size, kVODMinBufferSize));
}
void TVODBaseTable::SetPublishMode(int32_t mode) {
    StoreSize(publishMode_, mode);
}

void TVODBaseTable::SetPublished(bool flag) {
    // Setting the flag it already has must return early: going on would replace the time and the
    // id of a table that is already published.
    if (flag == published_)
        return;
    published_ = flag;
    publishedOn_ = flag ? GetCurrentTimestampValue(false) : 0;
    publishID_ = flag ? NewGUIDText() : std::string();
    SetModified(true);
}

void TVODBaseTable::RenewPublishID() {
    // An unpublished table has its id cleared and must not gain one here; RenewPublishIDs calls
    // this on each table of a list without looking at the flag.
    if (!published_)
        return;
    publishID_ = NewGUIDText();
    SetModified(true);
}

void TVODBaseTable::SetStructureChecksum(uint32_t value) {
    // Marks the table modified even if the value is the same, unlike the other setters here.
    structureChecksum_ = value;
    SetModified(true);
}

void TVODBaseTable::UpdateStructureChecksum() {
    SetStructureChecksum(ComputeStructureChecksum());
}

// ---- keys ---------------------------------------------------------------

void TVODBaseTable::AddRowIDPrimaryKey(bool constraintOnly) {
    // The row identifier is recognised by position alone, as column 0, so it must have been added
    // before any other column.
    TVODColumn* rowID = Columns().Count() > 0 ? Columns().GetColumn(0) : nullptr;
    if (!rowID)
        RaiseMetadataError("The table has no row identifier column");
    std::unique_ptr<TVODConfigObject> made = constraints_->NewItem();
    auto* key = static_cast<TVODConstraint*>(made.get());
    key->SetName(kVODPrimaryKeyName);
    key->SetInternal(true);
    key->SetConstraintType(vodconstraint::PrimaryKey);
    key->Columns()->AddColumn(*rowID);
    constraints_->Add(key);
    made.release();
    if (constraintOnly)
        return;
    std::unique_ptr<TVODConfigObject> madeIndex = Indexes().NewItem();
    auto* index = static_cast<TVODIndex*>(madeIndex.get());
    index->SetName(kVODPrimaryKeyName);
    index->SetInternal(true);
    index->SetIndexType(kIndexTypePrimaryKey);
    index->SetParent(&Indexes());
    index->Columns().AddColumn(*rowID);
    // Key and index point at each other: this side is set before the index joins its list, the
    // other at the end, once the list owns the index.
    index->SetOwnerConstraint(key);
    Indexes().Add(index);
    madeIndex.release();
    key->SetIndex(index);
}

void TVODBaseTable::EnsurePrimaryKey() {
    // Any primary key will do, whether internal or not, so calling this twice adds nothing the
    // second time.
    for (int32_t i = 0; i < constraints_->Count(); ++i) {
        if (constraints_->GetConstraint(i)->ConstraintType() == vodconstraint::PrimaryKey)
            return;
    }
    AddRowIDPrimaryKey(false);
}

bool TVODBaseTable::RemoveRowIDPrimaryKey(bool constraintOnly) {
    for (int32_t i = 0; i < constraints_->Count(); ++i) {
        TVODConstraint* key = constraints_->GetConstraint(i);
        // Both marks are needed: a key of this name that is not internal, or an internal
        // constraint of another name, is left alone.
        if (!key->TVODConfigObject::IsInternal() || !TextEqualCI(key->Name(), kVODPrimaryKeyName))
            continue;
        // The index goes before the key because it is reached through the key. With constraintOnly
        // set it stays in the index list.
        if (!constraintOnly && key->HasIndex()) {
            TVODIndex* index = key->GetIndex();
            Indexes().Delete(index->Position());
        }
        constraints_->Delete(i);
        return true;
    }
    return false;
}

// Finds the primary or unique key that a foreign key may refer to. The columns must match in
// number, order, id and data type: for targets (A, B) a key on (B, A) or on (A, B, C) is passed
// over. The first match wins, and with none an error is raised, so the result is never null.
TVODConstraint* TVODBaseTable::FindCandidateKey(const std::vector<TVODColumn*>& targetColumns) {
    for (int32_t i = 0; i < constraints_->Count(); ++i) {
        TVODConstraint* key = constraints_->GetConstraint(i);
        if (key->ConstraintType() != vodconstraint::PrimaryKey &&
            key->ConstraintType() != vodconstraint::Unique)
            continue;
        TVODConstraintColumns& columns = *key->Columns();
        if (columns.Count() != static_cast<int32_t>(targetColumns.size()))
            continue;
        bool same = true;
        for (int32_t c = 0; c < columns.Count() && same; ++c) {
            TVODColumn* column = columns.GetConstraintColumn(c)->GetColumn();
            same = column->ID() == targetColumns[c]->ID() &&
                   column->GetDataType() == targetColumns[c]->GetDataType();
        }
        if (same)
            return key;
    }
    RaiseNoCandidateKey(targetColumns);
}

void TVODBaseTable::RaiseNoCandidateKey(const std::vector<TVODColumn*>& targetColumns) const {
    std::string names;
    for (size_t i = 0; i < targetColumns.size(); ++i) {
        if (i > 0)
            names += ",";
        names += targetColumns[i]->Name();
    }
    RaiseMetadataError(
        ComposeMessage("No candidate keys exist in the %s table for the foreign key columns [%s]",
                       {Name(), names}));
}

void TVODBaseTable::FitIndexPageSize(const TVODIndex& index) {
    // The page size only grows here. An index that needs 5000 bytes asks for 8192; a table at 4096
    // goes up to that, one at 16384 stays.
    indexPageSize_ =
        std::max(indexPageSize_, RoundUpToMultiple(index.Columns().MinPageSize(), 4096));
}

void TVODBaseTable::LinkForeignKeys() {
    for (int32_t i = 0; i < constraints_->Count(); ++i) {
        TVODConstraint* key = constraints_->GetConstraint(i);
        if (key->ConstraintType() != vodconstraint::ForeignKey)
            continue;
        // A foreign key without a target table id is taken as one to its own table. This has to
        // precede GetTargetTable, so that the lookup has an id to work with.
        key->SetTargetTableIDIfUnset(ID());
        TVODBaseTable* target = key->GetTargetTable();
        if (!target)
            continue;
        for (int32_t k = 0; k < target->constraints_->Count(); ++k) {
            TVODConstraint* referenced = target->constraints_->GetConstraint(k);
            // Source constraints describe the foreign keys that point at a key. Entries still
            // without a table id get this table's, and entries that have one are left as they are,
            // so linking again changes nothing.
            if (TVODSourceConstraints* sources = referenced->SourceConstraints()) {
                for (int32_t s = 0; s < sources->Count(); ++s)
                    sources->GetSource(s)->SetTableIDIfUnset(ID());
            }
        }
    }
}

void TVODBaseTable::DetachForeignKeys() {
    for (int32_t i = 0; i < constraints_->Count(); ++i) {
        TVODConstraint* key = constraints_->GetConstraint(i);
        if (key->ConstraintType() != vodconstraint::ForeignKey)
            continue;
        TVODBaseTable* target = key->GetTargetTable();
        if (!target)
            continue;
        // The flag is raised before the target constraint is looked up, so the target counts as
        // changed even if no such constraint is found.
        target->referencesChanged_ = true;
        if (TVODConstraint* referenced = key->GetTargetConstraint())
            referenced->RemoveSourceConstraint(*key);
    }
}

bool TVODBaseTable::HasReferencedTables() const {
    // Answers from the list as last built and neither makes nor fills it.
    return referencedTables_ && referencedTables_->Count() > 0;
}

TVODReferencedTables& TVODBaseTable::GetReferencedTables() {
    if (!referencedTables_)
        referencedTables_ = std::make_unique<TVODReferencedTables>(Root(), Catalog());
    return *referencedTables_;
}

namespace {

// Sets a guard for the life of a scope, also when it is left by an error.
struct TGuard {
    explicit TGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TGuard() { flag_ = false; }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;
    // The destructor sets the flag to false whatever it was before, so a nested guard on the same
    // flag would clear it too early. The users of this type return first if the flag is already
    // set.
    bool& flag_;
};

}  // namespace

void TVODBaseTable::BuildReferencedTables() {
    // A call that comes back to this table during its own walk ends here, with the list still in
    // the making.
    if (walking_)
        return;
    referencedByForeignKeys_ = false;
    // A table without constraints (a query's result among them) references
    // none: a list it never had is not made only to stay empty.
    if (constraints_->Count() == 0) {
        if (referencedTables_)
            referencedTables_->Clear();
        return;
    }
    TGuard guard(walking_);
    if (referencedTables_)
        referencedTables_->Clear();
    // The list is made at the first table it takes: the keys of most tables
    // (a primary key alone) reference none.
    for (int32_t i = 0; i < constraints_->Count(); ++i) {
        TVODConstraint* key = constraints_->GetConstraint(i);
        key->ResetReferences();
        if (TVODSourceConstraints* sources = key->SourceConstraints()) {
            if (sources->Count() > 0)
                referencedByForeignKeys_ = true;
            for (int32_t s = 0; s < sources->Count(); ++s) {
                TVODSourceConstraint* source = sources->GetSource(s);
                source->ResetReferences();
                // A source is a foreign key that points here, so its table is a dependent one; the
                // branch below adds the opposite side, the table this key points to. The finished
                // list holds both.
                GetReferencedTables().Add(source->GetTable());
                source->GetConstraint()->ResetReferences();
            }
        } else if (key->ConstraintType() == vodconstraint::ForeignKey) {
            GetReferencedTables().Add(key->GetTargetTable());
        }
    }
    if (referencedTables_) {
        // Sorting puts repeated entries side by side, which RemoveDuplicateIDs depends on. Tables
        // with ids 7, 3, 7 and lock slots 2, 1, 2 become 3, 7, 7 and then 3, 7.
        referencedTables_->SortByLockSlot();
        referencedTables_->RemoveDuplicateIDs();
    }
}

// Drops what BuildReferencedTables found without building anew: the list is emptied but kept for
// the next use.
void TVODBaseTable::ResetConstraintReferences() {
    if (walking_)
        return;
    TGuard guard(walking_);
    referencedByForeignKeys_ = false;
    if (referencedTables_)
        referencedTables_->Clear();
    for (int32_t i = 0; i < constraints_->Count(); ++i) {
        TVODConstraint* key = constraints_->GetConstraint(i);
        key->ResetReferences();
        if (TVODSourceConstraints* sources = key->SourceConstraints()) {
            for (int32_t s = 0; s < sources->Count(); ++s)
                sources->GetSource(s)->ResetReferences();
        }
    }
}

bool TVODBaseTable::DependsOn(const TVODBaseTable& other) const {
    std::vector<const TVODBaseTable*> walk;
    return DependsOnWalk(other, walk);
}

bool TVODBaseTable::DependsOnWalk(const TVODBaseTable& other,
                                  std::vector<const TVODBaseTable*>& walk) const {
    // A table already visited either gave no result or is still being searched further up, so it
    // can be left out; without this a circle of foreign keys would recurse without end.
    if (std::find(walk.begin(), walk.end(), this) != walk.end())
        return false;
    walk.push_back(this);
    for (int32_t i = 0; i < constraints_->Count(); ++i) {
        TVODConstraint* key = constraints_->GetConstraint(i);
        if (key->ConstraintType() != vodconstraint::ForeignKey)
            continue;
        TVODBaseTable* target = key->GetTargetTable();
        if (!target || target == this)
            continue;
        // Dependence may be indirect: if A refers to B and B to C, A asks B, B finds C as its
        // target, and A depends on C.
        if (target == &other || target->DependsOnWalk(other, walk))
            return true;
    }
    return false;
}

// ---- lists --------------------------------------------------------------

std::unique_ptr<TVODConfigObject> TVODBaseTables::CreateItem() {
    return std::make_unique<TVODBaseTable>(Root(), Catalog());
}

std::unique_ptr<TVODConfigObject> TVODBaseTables::CreateOwnedItem(TVODUser* owner) {
    return std::make_unique<TVODBaseTable>(Root(), Catalog(), owner);
}

void TVODBaseTables::CheckDuplicate(const TVODConfigObject& item) const {
    auto* schema = dynamic_cast<TVODSchema*>(Parent());
    // The schema's two lists are told apart from others by address. Names in these two are checked
    // by the schema; any other list of tables, such as one without a schema as parent, uses the
    // inherited check.
    if (schema && (this == &schema->BaseTables() || this == &schema->TemporaryTables()))
        schema->CheckTableName(*this, item);
    else
        TVODPrivilegedCatalogObjects::CheckDuplicate(item);
}

void TVODBaseTables::CheckRoomForAdd() const {
    TVODPrivilegedCatalogObjects::CheckRoomForAdd();
    auto* schema = dynamic_cast<TVODSchema*>(Parent());
    // Only the schema's own base tables are held against the shared room for tables and views; its
    // temporary tables do not reach this check.
    if (schema && this == &schema->BaseTables())
        schema->CheckRoomForTableOrView();
}

void TVODBaseTables::Changed() {
    auto* schema = dynamic_cast<TVODSchema*>(Parent());
    if (schema && this == &schema->BaseTables())
        schema->RebuildVirtualTables();
}

void TVODBaseTables::RenewPublishIDs() {
    for (int32_t i = 0; i < Count(); ++i)
        GetTable(i)->RenewPublishID();
}

void TVODBaseTables::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"Attributes", kClob, 0, false, false},
                                {"Version", kDecimal, 2, false, false},
                                {"ReadOnly", kBoolean, 0, false, false},
                                {"Encrypted", kBoolean, 0, false, false},
                                {"RowSize", kInteger, 0, false, false},
                                {"IndexPageSize", kInteger, 0, false, false},
                                {"BlobBlockSize", kInteger, 0, false, false},
                                {"PublishBlockSize", kInteger, 0, false, false},
                                {"PublishCompression", kInteger, 0, false, false},
                                {"MaxRowBufferSize", kInteger, 0, false, false},
                                {"MaxIndexBufferSize", kInteger, 0, false, false},
                                {"MaxBlobBufferSize", kInteger, 0, false, false},
                                {"MaxPublishBufferSize", kInteger, 0, false, false},
                                {"Published", kBoolean, 0, false, false},
                                {"PublishedOn", kTimestamp, 0, false, false},
                                {"PublishID", kName, 60, true, false},
                                {"CreateSQL", kClob, 0, true, false},
                                {"DropSQL", kClob, 0, true, false}});
}

void TVODTemporaryTables::DefineSystemTable(TVODSystemTableDefinition& table) const {
    // Follows the base table layout but has no publishing columns and no SQL text columns.
    DefineSystemColumns(table, {{"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"Attributes", kClob, 0, false, false},
                                {"Version", kDecimal, 2, false, false},
                                {"ReadOnly", kBoolean, 0, false, false},
                                {"Encrypted", kBoolean, 0, false, false},
                                {"RowSize", kInteger, 0, false, false},
                                {"IndexPageSize", kInteger, 0, false, false},
                                {"BlobBlockSize", kInteger, 0, false, false},
                                {"MaxRowBufferSize", kInteger, 0, false, false},
                                {"MaxIndexBufferSize", kInteger, 0, false, false},
                                {"MaxBlobBufferSize", kInteger, 0, false, false}});
}

void TVODReferencedTables::SortByLockSlot() {
    Sort([](const TVODConfigObject& a, const TVODConfigObject& b) {
        int32_t x = static_cast<const TVODBaseTable&>(a).LockSlot();
        int32_t y = static_cast<const TVODBaseTable&>(b).LockSlot();
        return x < y ? -1 : x > y ? 1 : 0;
    });
}

void TVODReferencedTables::SortByLoadPosition() {
    std::vector<TVODBaseTable*> tables;
    for (int32_t i = 0; i < Count(); ++i)
        tables.push_back(GetTable(i));
    // A stable sort keeps tables of equal position in list order, which the step below uses to
    // choose between them.
    std::stable_sort(tables.begin(), tables.end(),
                     [](const TVODBaseTable* a, const TVODBaseTable* b) {
                         return a->NextUpdatePosition() < b->NextUpdatePosition();
                     });
    // Dependence orders only part of a run of equal positions, so the run is
    // taken apart in list order: each time the first table that depends on
    // none of the rest (on a cycle, the first table) comes next.
    std::vector<TVODBaseTable*> sorted;
    for (size_t first = 0; first < tables.size();) {
        size_t last = first;
        while (last < tables.size() &&
               tables[last]->NextUpdatePosition() == tables[first]->NextUpdatePosition())
            ++last;
        std::vector<TVODBaseTable*> run(tables.begin() + first, tables.begin() + last);
        while (!run.empty()) {
            // Stays 0 if every table waits, which happens only on a circle, so each round still
            // removes one table and the loop ends. For A referring to B and B to C, listed A, B,
            // C, the rounds pick C, B and A: a table comes after those it refers to.
            size_t pick = 0;
            for (size_t i = 0; i < run.size(); ++i) {
                bool waits = false;
                for (size_t k = 0; k < run.size() && !waits; ++k)
                    waits = k != i && run[i]->DependsOn(*run[k]);
                if (!waits) {
                    pick = i;
                    break;
                }
            }
            sorted.push_back(run[pick]);
            run.erase(run.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        first = last;
    }
    // The same pointers go back after the list is emptied, so this list must not own its tables:
    // FreeAll may drop the entries but not the tables behind them.
    FreeAll();
    for (TVODBaseTable* table : sorted)
        AppendItem(table);
}

void TVODReferencedTables::RemoveDuplicateIDs() {
    // Compares neighbours only, so equal ids have to stand together beforehand. Going from the end
    // keeps the positions still to be visited unchanged by Delete, and a list of none or one skips
    // the loop.
    for (int32_t i = Count() - 1; i >= 1; --i) {
        if (GetItem(i)->ID() == GetItem(i - 1)->ID())
            Delete(i);
    }
}
