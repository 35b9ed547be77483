/*
 * Implements the behaviour shared by every named engine object: composing errors, passing flags
 * down, tracking dependents, and copying, comparing and streaming. Version and modified state are
 * not held here but read from and written to the root's own object. The list of dependents is
 * built on demand by BuildDependents, which the reference checks call first, and ResetReferences
 * discards it when the object is loaded or assigned. One busy flag is shared by building,
 * searching, renaming and dropping, so a walk that comes back to an object already in progress
 * stops there.
 */
#include "engine/catalog/vodconfig_object.h"

#include <cassert>
#include <typeinfo>
#include <vector>

#include "engine/catalog/vodconfig_collection.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodcommon.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

namespace {

constexpr char kNewerVersionDetail[] =
    "The object has been updated by a newer version of the engine";

// Both texts must be present before a long message pattern is chosen, since that pattern consumes
// a type name and a name.
bool HasParentNames(const TVODConfigObject& object) {
    return !object.GetParentTypeName().empty() && !object.GetParentName().empty();
}

}  // namespace

TVODConfigObject::TVODConfigObject(TVODConfigRoot* root) : root_(root) {}

// Defined here because the header only forward-declares TVODSelectedConfigObjects, and the
// unique_ptr to it needs the complete type to delete it.
TVODConfigObject::~TVODConfigObject() = default;

// ---- errors -------------------------------------------------------------

void TVODConfigObject::RaiseWithParent(int32_t code, const char* shortPattern,
                                       const char* longPattern,
                                       std::initializer_list<std::string> head,
                                       std::initializer_list<std::string> tail) const {
    // The argument order is fixed as head, parent type, parent name, tail; a pattern's
    // placeholders must follow the same order in both its short and long form.
    std::vector<std::string> args(head);
    const char* pattern = shortPattern;
    if (HasParentNames(*this)) {
        pattern = longPattern;
        args.push_back(GetParentTypeName());
        args.push_back(GetParentName());
    }
    args.insert(args.end(), tail);
    throw EVODException(code, ComposeMessage(pattern, args));
}

void TVODConfigObject::RaiseMetadataError(const std::string& message, int32_t line,
                                          int32_t column) const {
    std::vector<std::string> args{GetTypeName(), name_};
    const char* pattern = voderr::MetadataMsg;
    if (HasParentNames(*this)) {
        pattern = voderr::MetadataInMsg;
        args.push_back(GetParentTypeName());
        args.push_back(GetParentName());
    }
    // The detail message goes last, after the optional parent pair, so it is the third argument
    // without a parent and the fifth with one.
    args.push_back(message);
    throw EVODException::CreateAtPosition(voderr::Metadata, ComposeMessage(pattern, args), line,
                                          column);
}

void TVODConfigObject::RaiseInvalidIdentifier(const std::string& name) const {
    RaiseWithParent(voderr::InvalidIdentifier, voderr::InvalidIdentifierMsg,
                    voderr::InvalidIdentifierInMsg, {GetTypeName(), name}, {});
}

void TVODConfigObject::RaiseSystemObjectError() const {
    RaiseWithParent(voderr::SystemObject, voderr::SystemObjectMsg, voderr::SystemObjectInMsg,
                    {GetTypeName(), name_}, {});
}

void TVODConfigObject::RaiseStillReferenced(const TVODConfigObject& dependent,
                                            const std::string& action) const {
    // Each side may or may not have a parent, which gives four patterns. The arguments are this
    // object's two or four names, the action, then the dependent's two or four names, so between
    // five and nine in total.
    bool own = HasParentNames(*this);
    bool theirs = HasParentNames(dependent);
    std::vector<std::string> args{GetTypeName(), name_};
    if (own) {
        args.push_back(GetParentTypeName());
        args.push_back(GetParentName());
    }
    args.push_back(action);
    args.push_back(dependent.GetTypeName());
    args.push_back(dependent.GetName());
    if (theirs) {
        args.push_back(dependent.GetParentTypeName());
        args.push_back(dependent.GetParentName());
    }
    const char* pattern =
        own ? (theirs ? voderr::StillReferencedInByInMsg : voderr::StillReferencedInMsg)
            : (theirs ? voderr::StillReferencedByInMsg : voderr::StillReferencedMsg);
    throw EVODException(voderr::StillReferenced, ComposeMessage(pattern, args));
}

// ---- root and flags -----------------------------------------------------

int64_t TVODConfigObject::GetVersion() const {
    // An object without a root answers version 0, and IsModified likewise answers false.
    return root_ ? root_->GetRootObject().GetVersion() : 0;
}

bool TVODConfigObject::IsModified() const {
    return root_ ? root_->GetRootObject().IsModified() : false;
}

void TVODConfigObject::SetModified(bool value) {
    if (root_ && parent_ && !system_ && !transient_ && !temporary_)
        root_->GetRootObject().SetModified(value);
}

// Unlike the plain setters, this and SetReadOnly do not mark the object modified; a caller that
// needs the mark must set it.
void TVODConfigObject::SetInternal(bool value) {
    internal_ = value;
}

void TVODConfigObject::SetReadOnly(bool value) {
    readOnly_ = value;
}

void TVODConfigObject::SetSystem(bool value) {
    system_ = value;
    // Clearing is passed down as well as setting, and each child's own SetSystem carries the value
    // on to its children.
    ForEachOwnedChild([value](TVODConfigObject& child) { child.SetSystem(value); });
}

void TVODConfigObject::SetTransient(bool value) {
    transient_ = value;
    ForEachOwnedChild([value](TVODConfigObject& child) { child.SetTransient(value); });
}

void TVODConfigObject::SetTemporary(bool value) {
    temporary_ = value;
    ForEachOwnedChild([value](TVODConfigObject& child) { child.SetTemporary(value); });
}

// ---- names --------------------------------------------------------------

std::string TVODConfigObject::GetName() const {
    return name_;
}

std::string TVODConfigObject::GetParentName() const {
    if (!parent_)
        return {};
    // A list is skipped in favour of what contains it, so an item of a list inside a table reports
    // the table and not the list. GetParentTypeName skips in the same way, which keeps the two
    // answers about the same object.
    if (dynamic_cast<const TVODConfigObjects*>(parent_))
        return parent_->GetParentName();
    return parent_->GetName();
}

std::string TVODConfigObject::GetParentTypeName() const {
    if (!parent_)
        return {};
    if (dynamic_cast<const TVODConfigObjects*>(parent_))
        return parent_->GetParentTypeName();
    return parent_->GetTypeName();
}

// ---- dependencies -------------------------------------------------------

void TVODConfigObject::ResetReferences() {
    if (dependents_)
        dependents_->Clear();
    // The emptied list object is kept for reuse; clearing this flag is what makes the next
    // BuildDependents search again.
    dependentsBuilt_ = false;
}

bool TVODConfigObject::HasDependents() const {
    return dependents_ && dependents_->Count() > 0;
}

TVODSelectedConfigObjects& TVODConfigObject::GetDependents() {
    if (!dependents_)
        dependents_ = std::make_unique<TVODSelectedConfigObjects>(root_);
    return *dependents_;
}

void TVODConfigObject::BuildDependents() {
    // A nested call during a build returns at once, so the caller may then see a list that is
    // still being filled.
    if (dependentsBuilt_ || busy_)
        return;
    {
        TVODFlagScope busy(busy_);
        FindDependents();
        if (HasDependents()) {
            // Sorting puts the lowest ID at index 0, the one CheckNotReferenced names in its
            // error.
            dependents_->SortByID();
            dependents_->RemoveDuplicateIDs();
        }
    }
    // Set only after the search has finished, so an exception in FindDependents leaves the list
    // marked as not built.
    dependentsBuilt_ = true;
}

bool TVODConfigObject::IsReferencedBy(TVODConfigObject& object) {
    BuildDependents();
    // An object already being walked answers false, which ends the recursion when references form
    // a loop.
    if (busy_)
        return false;
    TVODFlagScope busy(busy_);
    if (!HasDependents())
        return false;
    for (int32_t i = 0; i < dependents_->Count(); ++i) {
        if (dependents_->GetItem(i)->MatchesObject(&object))
            return true;
    }
    return false;
}

// Finds direct pairs: if B references A, then B is among A's dependents, and B.IsReferencedBy(A)
// is true when A also references B. The owning object is asked, since a dependent may be only a
// part of it.
bool TVODConfigObject::HasCircularReference() {
    BuildDependents();
    if (!HasDependents())
        return false;
    for (int32_t i = 0; i < dependents_->Count(); ++i) {
        TVODConfigObject* owner = dependents_->GetItem(i)->GetOwningObject();
        if (owner && owner->IsReferencedBy(*this))
            return true;
    }
    return false;
}

// A part matches both itself and the object that owns it, so a search for a table, say, can
// succeed through one of its parts.
bool TVODConfigObject::MatchesObject(TVODConfigObject* object) {
    if (object == this)
        return true;
    TVODConfigObject* owner = GetOwningObject();
    return owner && owner != this && object == owner;
}

void TVODConfigObject::SelectInto(TVODConfigObjects& list) {
    if (internal_)
        return;
    orderNumber_ = 0;
    list.Add(this);
}

void TVODConfigObject::CheckNotReferenced(const std::string& action) {
    BuildDependents();
    if (HasDependents())
        RaiseStillReferenced(*dependents_->GetItem(0), action);
}

void TVODConfigObject::PropagateRename(const std::string& newName) {
    if (busy_)
        return;
    // Held while the dependents are notified, so a rename that travels round a loop of references
    // returns without notifying again. The object's own name is not changed here.
    TVODFlagScope busy(busy_);
    NotifyRename(newName);
}

void TVODConfigObject::PropagateDrop() {
    if (busy_)
        return;
    {
        TVODFlagScope busy(busy_);
        NotifyDrop();
    }
    // The references are expected to have changed, so the next check searches afresh.
    dependentsBuilt_ = false;
}

// ---- identity, size, copies ---------------------------------------------

void TVODConfigObject::AllocateID() {
    if (root_ && id_ == 0)
        id_ = root_->NextObjectID();
}

// Only flags that are on are passed, so a flag the child already carries is not cleared.
void TVODConfigObject::PassFlagsTo(TVODConfigObject& child) const {
    if (system_)
        child.SetSystem(true);
    if (transient_)
        child.SetTransient(true);
    if (temporary_)
        child.SetTemporary(true);
}

int64_t TVODSparseText::ExtraMemorySize() const {
    // Counts the separately allocated string object and its characters; the pointer itself is
    // already in the owner's sizeof.
    return text_ ? static_cast<int64_t>(sizeof(std::string)) + TextMemorySize(*text_) : 0;
}

int64_t TVODConfigObject::GetMemorySize() const {
    int64_t size = static_cast<int64_t>(sizeof(TVODConfigObject)) + TextMemorySize(name_);
    size += storedName_.ExtraMemorySize() + description_.ExtraMemorySize();
    if (dependents_)
        size += dependents_->GetMemorySize();
    return size;
}

void TVODConfigObject::CheckIdentifier(const std::string& name) const {
    if (IsNamed() && name.empty())
        RaiseInvalidIdentifier(name);
    if (!name.empty() && RequiresIdentifier()) {
        // A 41-character identifier is refused for a stored object but accepted for a transient
        // one. Kinds that need no identifier skip both tests, and only the named ones still refuse
        // an empty name.
        if (!IsIdentifier(name) || (!transient_ && TextLength(name) > kVODMaxIdentifierLength))
            RaiseInvalidIdentifier(name);
    }
}

void TVODConfigObject::AssignNewID() {
    int32_t oldID = id_;
    // AllocateID acts only on an ID of 0, so the old one is set aside first and then put back.
    // With old ID 7 and new ID 12, NotifyIDChange(12) runs while ID() still answers 7, and 12 is
    // stored on leaving.
    id_ = 0;
    AllocateID();
    int32_t newID = id_;
    id_ = oldID;
    // The new ID is stored also when a notified object fails.
    struct TStore {
        int32_t& id;
        int32_t value;
        ~TStore() { id = value; }
    } store{id_, newID};
    NotifyIDChange(newID);
}

// The parent, the root and the system, transient and temporary flags stay those of the target. The
// ID is copied as it is, without taking a new one from the root.
void TVODConfigObject::Assign(const TVODConfigObject& source, bool copyCompiled) {
    position_ = source.position_;
    id_ = source.id_;
    // Must come before the name is overwritten, or a stored name that follows it would change too.
    DetachStoredName();
    name_ = source.name_;
    description_ = source.Description();
    internal_ = source.internal_;
    readOnly_ = source.readOnly_;
    SetModified(true);
    ResetReferences();
}

bool TVODConfigObject::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (compareIDs && id_ != other.id_)
        return false;
    // Names compare without regard to case but descriptions exactly; the flags are not compared.
    return TextEqualCI(name_, other.name_) && Description() == other.Description();
}

bool TVODConfigObject::IsSameObject(const TVODConfigObject& other) const {
    return typeid(*this) == typeid(other) && TextEqualCI(name_, other.name_);
}

// ---- streams ------------------------------------------------------------

void TVODConfigObject::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    if (brief) {
        if (IsNamed())
            stream.WriteString(name_);
        stream.WriteBoolean(internal_);
        return;
    }
    stream.WriteInteger(id_);
    if (IsNamed()) {
        stream.WriteString(name_);
        stream.WriteString(Description());
    }
    stream.WriteBoolean(internal_);
    stream.WriteBoolean(readOnly_);
}

// Reads must follow the order of the full form in SaveToStream. Loading does not mark the object
// modified.
void TVODConfigObject::LoadFromStream(TVODMemoryStream& stream) {
    id_ = stream.ReadInteger();
    if (IsNamed()) {
        stream.ReadString(name_, false);
        storedName_.Clear();
        // StoredName now answers the loaded name without holding a second copy; the copy is made
        // only when the name later changes.
        storedNameIsName_ = true;
        std::string description;
        stream.ReadString(description, false);
        description_ = std::move(description);
    }
    internal_ = stream.ReadBoolean();
    readOnly_ = stream.ReadBoolean();
    ResetReferences();
    loaded_ = true;
}

int32_t TVODConfigObject::PeekStreamID(TVODMemoryStream& stream) {
    int64_t position = stream.GetPosition();
    int32_t id = stream.ReadInteger();
    stream.SetPosition(position);
    return id;
}

std::string TVODConfigObject::PeekStreamName(TVODMemoryStream& stream) {
    int64_t position = stream.GetPosition();
    stream.ReadInteger();
    std::string name;
    try {
        stream.ReadString(name, false);
    } catch (...) {
        // The position is restored on failure too, so the caller can still read the object from
        // its start.
        stream.SetPosition(position);
        throw;
    }
    stream.SetPosition(position);
    return name;
}

uint32_t TVODConfigObject::ComputeStructureChecksum() const {
    TVODMemoryStream stream;
    stream.GrowthStep = 16384;
    // The brief form omits the ID and description, so objects differing only in those give the
    // same checksum, while a changed name alters it.
    SaveToStream(stream, true);
    return stream.CalcCRC32(0);
}

// ---- checks -------------------------------------------------------------

void TVODConfigObject::Validate() {
    CheckIdentifier(name_);
}

void TVODConfigObject::CheckNotSystem() const {
    if (system_)
        RaiseSystemObjectError();
}

void TVODConfigObject::CheckVersion(int64_t version) const {
    // 20500 passes and 20501 raises the error.
    if (version > kVODMaxObjectVersion)
        RaiseMetadataError(kNewerVersionDetail);
}

// ---- plain setters ------------------------------------------------------

void TVODConfigObject::SetID(int32_t id) {
    if (id_ == id)
        return;
    id_ = id;
    SetModified(true);
}

void TVODConfigObject::SetName(const std::string& name) {
    if (name_ == name)
        return;
    // After loading "Orders", SetName("Sales") leaves StoredName() at "Orders", so the object's
    // files are still found under the old name.
    DetachStoredName();
    name_ = name;
    SetModified(true);
}

void TVODConfigObject::TakeNamesForAdd(const TVODConfigObject& source) {
    // The object must be fresh, with no ID and no place in a list yet.
    assert(id_ == 0 && position_ < 0);
    DetachStoredName();
    name_ = source.name_;
    description_ = source.Description();
}

void TVODConfigObject::SetDescription(const std::string& text) {
    if (Description() == text)
        return;
    description_ = text;
    SetModified(true);
}

void TVODConfigObject::SetStoredName(const std::string& name) {
    // Stops the stored name from following the name, so a later rename does not overwrite the text
    // given here.
    storedNameIsName_ = false;
    storedName_ = name;
}
