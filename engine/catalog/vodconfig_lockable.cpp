/*
 * Implements what lockable objects add to the plain configuration object: the attributes text, the
 * set of lock kinds held, and the retry limits and errors used in locking. Assign, IsEqual, the
 * stream methods and GetMemorySize each run the base version first and then deal with the
 * attributes. The held locks are one bit per kind in a single byte and are neither copied,
 * compared nor streamed. The column lists of the data type and collation tables stand at the end.
 */
#include "engine/catalog/vodconfig_lockable.h"

#include "engine/catalog/vodconfig_systable.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"

namespace {

constexpr uint32_t kSharedRetryCount = 256;
constexpr uint32_t kAccessRetryCount = 32768;
constexpr uint32_t kRetryWait = 3;

}  // namespace

std::string LockKindName(int32_t kind) {
    // The array is indexed by lock kind, so its order must follow the kind numbers.
    static const char* const names[] = {"none", "shared", "exclusive",
                                        "read", "write",  "transaction"};
    return kind >= 0 && kind <= 5 ? names[kind] : "";
}

void TVODLockableConfigObject::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODConfigObject::Assign(source, copyCompiled);
    // A source that is not lockable leaves the attributes as they are. Held locks and the use
    // count stay with this object, as they describe its own state in this process.
    if (const auto* other = dynamic_cast<const TVODLockableConfigObject*>(&source))
        attributes_ = other->attributes_;
}

bool TVODLockableConfigObject::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (!TVODConfigObject::IsEqual(other, compareIDs))
        return false;
    const auto* lockable = dynamic_cast<const TVODLockableConfigObject*>(&other);
    // Case is ignored here but not in SetAttributes, so a change of case alone marks the object
    // modified and still compares equal.
    return !lockable || TextEqualCI(attributes_, lockable->attributes_);
}

void TVODLockableConfigObject::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODConfigObject::SaveToStream(stream, brief);
    // Written as the reader of the same version reads it.
    if (HasAttributes() && !brief && GetVersion() >= kVODAttributesVersion)
        stream.WriteString(attributes_);
}

void TVODLockableConfigObject::LoadFromStream(TVODMemoryStream& stream) {
    TVODConfigObject::LoadFromStream(stream);
    // There is no brief flag on reading: the text is expected whenever the kind and version have
    // it, so only the full form can be read back here.
    if (HasAttributes() && GetVersion() >= kVODAttributesVersion)
        stream.ReadString(attributes_, false);
}

int64_t TVODLockableConfigObject::GetMemorySize() const {
    // Adds only the bytes this class has beyond its base, so that the base part is not counted
    // twice.
    return TVODConfigObject::GetMemorySize() +
           static_cast<int64_t>(sizeof(TVODLockableConfigObject) - sizeof(TVODConfigObject)) +
           TextMemorySize(attributes_);
}

uint32_t TVODLockableConfigObject::GetLockRetryCount(int32_t kind) const {
    switch (kind) {
        case vodlock::Shared:
        case vodlock::Exclusive:
            return kSharedRetryCount;
        case vodlock::Read:
        case vodlock::Write:
        case vodlock::Transaction:
            return kAccessRetryCount;
        default:
            return 0;
    }
}

uint32_t TVODLockableConfigObject::GetLockRetryWait(int32_t kind) const {
    // The range test relies on Shared to Transaction being consecutive numbers, and must cover the
    // same kinds as the switch above.
    return kind >= vodlock::Shared && kind <= vodlock::Transaction ? kRetryWait : 0;
}

void TVODLockableConfigObject::AddHeldLock(int32_t kind) {
    // A bit, not a count: adding a kind twice and removing it once leaves it not held.
    heldLocks_ |= vodlock::HeldBit(kind);
}

void TVODLockableConfigObject::RemoveHeldLock(int32_t kind) {
    heldLocks_ &= static_cast<uint8_t>(~vodlock::HeldBit(kind));
}

void TVODLockableConfigObject::RaiseLockError(int32_t kind) {
    RaiseWithParent(voderr::Lock, voderr::LockMsg, voderr::LockInMsg, {GetTypeName(), Name()},
                    {LockKindName(kind)});
}

void TVODLockableConfigObject::RaiseUnlockError(int32_t kind) {
    RaiseWithParent(voderr::Unlock, voderr::UnlockMsg, voderr::UnlockInMsg, {GetTypeName(), Name()},
                    {LockKindName(kind)});
}

void TVODLockableConfigObject::SetAttributes(const std::string& text) {
    // Setting the same text again returns early, so it does not mark the object modified.
    if (attributes_ == text)
        return;
    attributes_ = text;
    SetModified(true);
}

// ---- data types and collations ------------------------------------------

int32_t TVODDataType::GetBinarySize() const {
    return GetDataTypeStorageSize(DataType, 0);
}

void TVODDataTypes::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"BinarySize", Kind::Integer, 0, false, false}});
}

void TVODCollations::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false}});
}
