/*
 * Keeps the stored procedures and functions of a schema and turns them into CREATE, ALTER and DROP
 * text. A routine owns its body text, parameters and result, and passes its flags on to the last
 * two. Compiling the body fills two lists of the routines it calls; those lists answer who depends
 * on an object and whose text a rename must rewrite. The lists belong to the compiled form, so new
 * text drops both and the next question about references compiles again. Loading reads the fields
 * in the order that saving wrote them.
 */
#include "engine/catalog/vodconfig_routines.h"

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"

namespace {

// The break goes in front, so a clause can be appended to a text that ends without one.
std::string Line(const std::string& text) {
    return "\r\n" + text;
}

}  // namespace

// ---- parameters ---------------------------------------------------------

void TVODRoutineParam::SetMode(int32_t mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    SetModified(true);
}

void TVODRoutineParam::SetDataType(int32_t type) {
    if (type == dataType_)
        return;
    // dataType_ is not assigned here: it goes to the helper together with the attributes that
    // depend on it, so that type and attributes change in one step. The other type setters work
    // the same way.
    AdjustAttributesForDataType(type, dataType_, subType_, length_, dataSize_, scale_, collation_);
    SetModified(true);
}

void TVODRoutineParam::SetSubType(int32_t subType) {
    if (subType == subType_)
        return;
    AdjustAttributesForSubType(dataType_, subType, subType_, length_, dataSize_, scale_,
                               collation_);
    SetModified(true);
}

void TVODRoutineParam::SetLength(int32_t length) {
    if (length == length_)
        return;
    AdjustAttributesForLength(dataType_, subType_, length, length_, dataSize_, true);
    SetModified(true);
}

void TVODRoutineParam::SetScale(int32_t scale) {
    if (scale == scale_)
        return;
    AdjustScaleForType(dataType_, subType_, scale, scale_);
    SetModified(true);
}

void TVODRoutineParam::SetCollation(uint32_t collation) {
    if (collation == collation_)
        return;
    AdjustCollationForType(dataType_, subType_, collation, collation_);
    SetModified(true);
}

// Writes the type fields directly instead of through the setters, because adjusting each one to a
// half-cleared type would serve no purpose.
void TVODRoutineParam::Reset() {
    SetName(std::string());
    mode_ = vodparammode::None;
    dataType_ = subType_ = length_ = dataSize_ = scale_ = 0;
    collation_ = 0;
}

void TVODRoutineParam::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODCatalogObject::Assign(source, copyCompiled);
    // A source of another class leaves these fields as they are; just the inherited part is taken
    // from it. The values are copied as a set that already fits together, so no adjustment runs.
    if (const auto* other = dynamic_cast<const TVODRoutineParam*>(&source)) {
        mode_ = other->mode_;
        dataType_ = other->dataType_;
        subType_ = other->subType_;
        length_ = other->length_;
        dataSize_ = other->dataSize_;
        scale_ = other->scale_;
        collation_ = other->collation_;
    }
}

bool TVODRoutineParam::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* param = dynamic_cast<const TVODRoutineParam*>(&other);
    return param && TVODCatalogObject::IsEqual(other, compareIDs) && mode_ == param->mode_ &&
           dataType_ == param->dataType_ && subType_ == param->subType_ &&
           length_ == param->length_ && dataSize_ == param->dataSize_ && scale_ == param->scale_ &&
           collation_ == param->collation_;
}

void TVODRoutineParam::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODCatalogObject::SaveToStream(stream, brief);
    // The order is the stream format and must match LoadFromStream. Seven values of four bytes add
    // 28 bytes to the named object's form. The collation is unsigned and travels as a signed
    // integer; the cast back on loading restores the same bits.
    for (int32_t value :
         {mode_, dataType_, subType_, length_, dataSize_, scale_, static_cast<int32_t>(collation_)})
        stream.WriteInteger(value);
}

void TVODRoutineParam::LoadFromStream(TVODMemoryStream& stream) {
    TVODCatalogObject::LoadFromStream(stream);
    mode_ = ReadCatalogInteger(stream, *this);
    dataType_ = ReadCatalogInteger(stream, *this);
    subType_ = ReadCatalogInteger(stream, *this);
    length_ = ReadCatalogInteger(stream, *this);
    dataSize_ = ReadCatalogInteger(stream, *this);
    scale_ = ReadCatalogInteger(stream, *this);
    collation_ = static_cast<uint32_t>(ReadCatalogInteger(stream, *this));
    // Checked after the seven reads, so the fields already hold the stream's values when this
    // raises. Modes 0 to 4 pass; 5 or -1 is refused.
    if (mode_ < vodparammode::None || mode_ > vodparammode::Result)
        RaiseMetadataError("Invalid parameter mode " + std::to_string(mode_));
}

// ---- routines -----------------------------------------------------------

TVODRoutine::TVODRoutine(TVODConfigRoot* config, TVODConfigRoot* catalog, TVODUser* owner)
    : TVODPrivilegedSchemaObject(config, catalog, owner) {
    CreateParts();
}

TVODRoutine::TVODRoutine(TVODConfigRoot* config, TVODConfigRoot* catalog)
    : TVODPrivilegedSchemaObject(config, catalog) {
    CreateParts();
}

TVODRoutine::~TVODRoutine() = default;

// Shared by both constructors, so that the other methods can use the parts without testing for
// null. Setting the parent lets a part find its way up to this routine.
void TVODRoutine::CreateParts() {
    definition_ = std::make_unique<TVODStoredSQL>(TVODStoredSQLKind::RoutineBody);
    params_ = std::make_unique<TVODRoutineParams>(Root(), Catalog());
    params_->SetParent(this);
    result_ = std::make_unique<TVODRoutineParam>(Root(), Catalog());
    result_->SetParent(this);
    referencedFunctions_ = std::make_unique<TVODSelectedConfigObjects>(Root());
    referencedFunctions_->SetParent(this);
    referencedProcedures_ = std::make_unique<TVODSelectedConfigObjects>(Root());
    referencedProcedures_->SetParent(this);
    definitionVersion_ = GetVersion();
}

// Marking the routine modified also stamps the definition with the current version, whichever
// attribute changed, a lock slot included. Clearing the flag leaves the stamp alone.
void TVODRoutine::SetModified(bool value) {
    TVODPrivilegedSchemaObject::SetModified(value);
    if (value)
        definitionVersion_ = GetVersion();
}

// The parameters and the result are separate objects with flags of their own, so this setter and
// the next two repeat the value on them to keep them in step with the routine.
void TVODRoutine::SetSystem(bool value) {
    TVODPrivilegedSchemaObject::SetSystem(value);
    params_->SetSystem(value);
    result_->SetSystem(value);
}

void TVODRoutine::SetTransient(bool value) {
    TVODPrivilegedSchemaObject::SetTransient(value);
    params_->SetTransient(value);
    result_->SetTransient(value);
}

void TVODRoutine::SetTemporary(bool value) {
    TVODPrivilegedSchemaObject::SetTemporary(value);
    params_->SetTemporary(value);
    result_->SetTemporary(value);
}

// Asks the tables, views and routines of the same schema to register themselves if they use this
// one. A routine outside a schema has nobody to ask.
void TVODRoutine::FindDependents() {
    TVODSchema* schema = OwningSchema(*this);
    if (!schema)
        return;
    schema->VirtualTables().RegisterIfReferencing(*this);
    schema->Routines().RegisterIfReferencing(*this);
}

// Must run while the routine still has its old name, because UpdateReferenceName takes the name to
// look for from Name(). The schema's routines include this one, which is how its own text gets the
// new name too.
void TVODRoutine::NotifyRename(const std::string& newName) {
    TVODSchema* schema = OwningSchema(*this);
    if (!schema)
        return;
    schema->VirtualTables().UpdateReferenceName(*this, newName);
    schema->Routines().UpdateReferenceName(*this, newName);
}

void TVODRoutine::RegisterIfReferencing(TVODConfigObject& object) {
    TVODPrivilegedSchemaObject::RegisterIfReferencing(object);
    // A routine that calls itself is not its own dependent.
    if (&object == this)
        return;
    // The lists are filled by compiling, so before that they would wrongly show no calls. A body
    // held in an external module (implementation 1) has no SQL to compile.
    if (implementation_ == 0 && !definition_->IsCompiled())
        Compile();
    referencedFunctions_->RegisterIfReferencing(object);
    referencedProcedures_->RegisterIfReferencing(object);
}

// Rewrites the body when it calls the renamed routine or when this is the renamed routine itself.
// Renamed objects of other kinds and external modules end after the inherited step.
void TVODRoutine::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    TVODPrivilegedSchemaObject::UpdateReferenceName(object, newName);
    auto* routine = dynamic_cast<TVODRoutine*>(&object);
    if (!routine || implementation_ != 0)
        return;
    // Compares by ID and not by address, in line with the lists, which are sorted and cleared of
    // duplicates by ID.
    auto listed = [routine](TVODSelectedConfigObjects& list) {
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list.GetItem(i)->ID() == routine->ID())
                return true;
        return false;
    };
    // Compiles against the old name, which the catalog still knows at this point; the lists and
    // the body used below come from it.
    if (!definition_->IsCompiled())
        Compile();
    // The routine itself is tested separately because AddReferencedFunction and
    // AddReferencedProcedure leave it out of the lists.
    const bool calls = routine == this || listed(routine->IsFunction() ? *referencedFunctions_
                                                                       : *referencedProcedures_);
    if (!calls)
        return;
    // The compiled body is dropped with the new text right after.
    auto* body = dynamic_cast<TVODCompiledRoutineBody*>(
        const_cast<TVODCompiledSQL*>(definition_->Compiled()));
    if (!body)
        return;
    // Calls are renamed first and the routine's own heading second, on the text the first step
    // returned. If procedure A calls itself and becomes B, the first step changes the calls in the
    // body and the second the name after PROCEDURE.
    std::string text = body->TextWithRenamedCalls(routine->IsFunction(), routine->Name(), newName);
    if (routine == this)
        text = body->TextWithRoutineName(text, newName);
    // This destroys the object that body points to, so body must not be used afterwards. It also
    // empties the call lists and marks the routine modified.
    SetDefinitionText(text);
}

int64_t TVODRoutine::GetMemorySize() const {
    return TVODPrivilegedSchemaObject::GetMemorySize() + definition_->GetMemorySize() +
           static_cast<int64_t>(moduleName_.size()) + params_->GetMemorySize() +
           result_->GetMemorySize();
}

// Adds one for each parameter; the result is not counted.
int32_t TVODRoutine::GetObjectCount() const {
    return TVODPrivilegedSchemaObject::GetObjectCount() + params_->Count();
}

// The lock slot is not copied: it gives the routine its place in the lock file, and two routines
// with one slot would share a lock range.
void TVODRoutine::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODPrivilegedSchemaObject::Assign(source, copyCompiled);
    const auto* other = dynamic_cast<const TVODRoutine*>(&source);
    if (!other)
        return;
    implementation_ = other->implementation_;
    reserved_ = other->reserved_;
    // Takes over the text alone. If it differs from the present one, the compiled form is dropped;
    // if it is the same, that form stays.
    definition_->Assign(*other->definition_);
    moduleName_ = other->moduleName_;
    params_->Assign(*other->params_, copyCompiled);
    result_->Assign(*other->result_, copyCompiled);
    // Comes last, so that the source's stamp stands even if an earlier step ran SetModified.
    definitionVersion_ = other->definitionVersion_;
}

// Compares what defines the routine. The lock slot and the definition version are left out, line
// breaks in the body do not count, and module names match without regard to case.
bool TVODRoutine::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* routine = dynamic_cast<const TVODRoutine*>(&other);
    return routine && TVODPrivilegedSchemaObject::IsEqual(other, compareIDs) &&
           implementation_ == routine->implementation_ && reserved_ == routine->reserved_ &&
           definition_->Equal(*routine->definition_) &&
           TextEqualCI(moduleName_, routine->moduleName_) &&
           params_->IsEqual(*routine->params_, compareIDs) &&
           result_->IsEqual(*routine->result_, compareIDs);
}

void TVODRoutine::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODPrivilegedSchemaObject::SaveToStream(stream, brief);
    stream.WriteInteger(implementation_);
    stream.WriteInteger(reserved_);
    // The text goes out as it stands, trailing blanks included, so that loading it again compares
    // equal in SetText and the compiled form can stay.
    stream.WriteString(definition_->Text());
    stream.WriteString(moduleName_);
    params_->SaveToStream(stream, brief);
    result_->SaveToStream(stream, brief);
    stream.WriteCurrency(definitionVersion_);
    stream.WriteInteger(lockSlot_);
}

void TVODRoutine::LoadFromStream(TVODMemoryStream& stream) {
    TVODPrivilegedSchemaObject::LoadFromStream(stream);
    implementation_ = ReadCatalogInteger(stream, *this);
    // Refused before the rest is read, because other methods take every value except 0 to mean
    // that there is no SQL body.
    if (implementation_ != 0 && implementation_ != 1)
        RaiseMetadataError("Invalid routine implementation " + std::to_string(implementation_));
    reserved_ = ReadCatalogInteger(stream, *this);
    definition_->SetText(ReadCatalogString(stream, *this));
    moduleName_ = ReadCatalogString(stream, *this);
    params_->LoadFromStream(stream);
    result_->LoadFromStream(stream);
    // Streams before 2.04 (20400) do not hold this value. Reading it there would swallow eight
    // bytes that belong to the lock slot, so the catalog's version stands in.
    if (GetVersion() >= kVODRoutineDefinitionVersion)
        definitionVersion_ = ReadCatalogInt64(stream, *this);
    else
        definitionVersion_ = GetVersion();
    lockSlot_ = ReadCatalogInteger(stream, *this);
    // A body read again with the same text keeps its compiled form and the
    // calls it recorded.
    if (!definition_->IsCompiled())
        ClearReferenceLists();
}

// May be called at any time: it does nothing for an external module or a body already compiled.
void TVODRoutine::Compile() {
    if (implementation_ != 0 || definition_->IsCompiled())
        return;
    // Must come before compiling, which adds the calls as it meets them. It also removes what a
    // failed earlier attempt may have left behind.
    ClearReferenceLists();
    definition_->Compile(*this);
}

void TVODRoutine::Uncompile() {
    definition_->Uncompile();
    ClearReferenceLists();
}

// An unchanged text returns early, which saves the compiled body and keeps the routine unmodified.
void TVODRoutine::SetDefinitionText(const std::string& text) {
    if (text == definition_->Text())
        return;
    definition_->SetText(text);
    ClearReferenceLists();
    SetModified(true);
}

std::string TVODRoutine::BuildDefinition(bool includeExtras) const {
    // Trailing blanks go first, so that the clauses below follow directly on the last line of the
    // body.
    std::string text = definition_->TrimmedText();
    if (!includeExtras)
        return text;
    text += ConfigDescriptionLine(Description());
    text += Line("VERSION " + DecimalToText(2, ObjectVersion()));
    // Attributes made up of blanks give no line at all.
    if (!TrimTrailingBlanks(Attributes()).empty())
        text += Line("ATTRIBUTES " + ConfigSQLLiteral(TrimTrailingBlanks(Attributes())));
    return text;
}

std::string TVODRoutine::GetCreateSQL(bool, bool) const {
    // The stored text begins with PROCEDURE or FUNCTION, so one word in front makes it a full
    // statement.
    return "CREATE " + BuildDefinition(true);
}

// Writes a clause for each value that differs, taken from other. A description that other has
// emptied still gives a clause, with an empty literal, since leaving it out would keep the old
// one.
std::string TVODRoutine::BuildAlterClauses(const TVODRoutine& other) const {
    std::string text;
    if (Description() != other.Description())
        text += Line("DESCRIPTION " + ConfigSQLLiteral(TrimTrailingBlanks(other.Description())));
    if (ObjectVersion() != other.ObjectVersion())
        text += Line("VERSION " + DecimalToText(2, other.ObjectVersion()));
    if (Attributes() != other.Attributes())
        text += Line("ATTRIBUTES " + ConfigSQLLiteral(TrimTrailingBlanks(other.Attributes())));
    return text;
}

std::string TVODRoutine::GetAlterSQLFor(const TVODRoutine& other) const {
    // IDs are ignored, as the two routines may come from different catalogs.
    if (IsEqual(other, false))
        return {};
    // The whole body of other is repeated even if just a clause differs, because ALTER restates
    // the definition.
    return "ALTER " + other.BuildDefinition(false) + BuildAlterClauses(other);
}

// Leaves its result in preparedSQL_, where GetAlterSQL reads it, for CREATE and DROP as well. Any
// other kind is taken as ALTER; if other is null or not a routine, the text stays empty.
void TVODRoutine::PrepareSQL(int32_t kind, TVODConfigObject* other, char) {
    preparedSQL_.clear();
    if (kind == vodsql::Create)
        preparedSQL_ = GetCreateSQL(true, false);
    else if (kind == vodsql::Drop)
        preparedSQL_ = GetDropSQL(true, false);
    else if (const auto* target = dynamic_cast<const TVODRoutine*>(other))
        preparedSQL_ = GetAlterSQLFor(*target);
}

void TVODRoutine::GrantAllPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) {
    GrantPrivilege(grantedBy, grantedTo, vodpriv::Execute);
}

void TVODRoutine::GrantPublicPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) {
    GrantPrivilege(grantedBy, grantedTo, vodpriv::Execute);
}

void TVODRoutine::SetImplementation(int32_t implementation) {
    if (implementation == implementation_)
        return;
    implementation_ = implementation;
    SetModified(true);
}

// Compares exactly, unlike IsEqual: changing "Mod" to "MOD" marks the routine modified although
// both forms count as equal.
void TVODRoutine::SetModuleName(const std::string& name) {
    if (name == moduleName_)
        return;
    moduleName_ = name;
    SetModified(true);
}

void TVODRoutine::SetLockSlot(int32_t slot) {
    if (slot == lockSlot_)
        return;
    lockSlot_ = slot;
    SetModified(true);
}

// Slots count from 1 to 4096, and kinds 1 and 2 share a range. Slot 1 starts at 33570817, the
// base, and slot 2 at 33574913. Zero can mean "no range" because the base is far above it.
int64_t TVODRoutine::GetLockOffset(int32_t kind) const {
    if ((kind != 1 && kind != 2) || lockSlot_ < 1 || lockSlot_ > kVODMaxRoutines)
        return 0;
    return static_cast<int64_t>(lockSlot_ - 1) * 4096 + kVODRoutineLockBase;
}

// Follows the offset, so an unknown kind or a slot out of range gives length 0 as well.
int64_t TVODRoutine::GetLockLength(int32_t kind) const {
    return GetLockOffset(kind) != 0 ? 4096 : 0;
}

void TVODRoutine::AddReferencedFunction(const std::string& name) {
    TVODSchema* schema = OwningSchema(*this);
    TVODCatalog* catalog = CatalogOf(*this);
    // The routine's own schema comes first; the catalog's default schema serves a routine that has
    // none.
    if (!schema && catalog)
        schema = &catalog->DefaultSchema();
    if (!schema)
        return;
    TVODConfigObject* function = schema->Functions().FindByName(name, true);
    // A body that calls the same function twice adds it twice; PrepareReferenceLists removes the
    // extra entry.
    if (function != this)
        referencedFunctions_->Add(function);
}

void TVODRoutine::AddReferencedProcedure(const std::string& name) {
    TVODSchema* schema = OwningSchema(*this);
    TVODCatalog* catalog = CatalogOf(*this);
    if (!schema && catalog)
        schema = &catalog->DefaultSchema();
    if (!schema)
        return;
    TVODConfigObject* procedure = schema->Procedures().FindByName(name, true);
    if (procedure != this)
        referencedProcedures_->Add(procedure);
}

// To be run after the last call is added. Sorting first puts equal IDs side by side: of the IDs 7,
// 3, 7 the two 7s meet and one of them goes.
void TVODRoutine::PrepareReferenceLists() {
    for (TVODSelectedConfigObjects* list :
         {referencedFunctions_.get(), referencedProcedures_.get()}) {
        list->SortByID();
        list->RemoveDuplicateIDs();
    }
}

void TVODRoutine::ClearReferenceLists() {
    referencedFunctions_->Clear();
    referencedProcedures_->Clear();
}

std::string TVODProcedure::GetDropSQL(bool, bool) const {
    return "DROP PROCEDURE " + ConfigSQLName(Name());
}

std::string TVODFunction::GetDropSQL(bool, bool) const {
    return "DROP FUNCTION " + ConfigSQLName(Name());
}
