#include "engine/storage/vodlockmgr.h"

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodthread.h"
#include "engine/storage/vodfilemgr.h"

namespace {

// A use counted on an object for a lock still being taken; it is given
// back unless the lock is taken.
class TVODTakenUse {
public:
    explicit TVODTakenUse(TVODLockableObject& object) : object_(&object) {}
    ~TVODTakenUse() {
        if (object_)
            object_->DecUseCount();
    }
    TVODTakenUse(const TVODTakenUse&) = delete;
    TVODTakenUse& operator=(const TVODTakenUse&) = delete;

    void Keep() { object_ = nullptr; }

private:
    TVODLockableObject* object_;
};

}  // namespace

TVODLockManager::TVODLockManager(TVODLockableObject* owner, TVODFileManager* fileManager)
    : owner_(owner), fileManager_(fileManager) {}

TVODLockManager::~TVODLockManager() {
    // Freeing the stream closes the file and with it every lock it holds.
    stream_.reset();
}

void TVODLockManager::RaiseSessionSlotsExhausted(int32_t count) {
    RaiseVODError(voderr::MaxSessions, voderr::MaxSessionsMsg, {std::to_string(count)});
}

void TVODLockManager::SetFileName(const std::string& name) {
    if (!isOpen_)
        fileName_ = name;
}

void TVODLockManager::OpenLockFile() {
    if (owner_->IsTransient())
        return;
    std::string name = GetFileName();
    if (fileManager_->FileExists(name, true)) {
        stream_ = fileManager_->OpenFile(name, false, false, true);
        if (!owner_->IsReadOnly() && stream_->WasOpenedReadOnly())
            owner_->SetReadOnly(true);
        return;
    }
    try {
        stream_ = fileManager_->CreateFile(name, false, false, true);
    } catch (const EVODException&) {
        // A lock file that cannot be made switches locking off for the
        // owner instead of failing: it becomes read-only.
        owner_->SetReadOnly(true);
    }
}

void TVODLockManager::CloseLockFile() {
    std::unique_ptr<TVODFileStream> stream = std::move(stream_);
    if (stream)
        stream->Close();
}

void TVODLockManager::AcquireSessionSlot() {
    int32_t count = GetMaxSessionSlots();
    for (int32_t slot = 1; slot <= count; ++slot) {
        if (LockSessionSlot(slot)) {
            SetSessionSlot(slot);
            return;
        }
    }
    RaiseSessionSlotsExhausted(count);
}

void TVODLockManager::ReleaseSessionSlot() {
    UnlockSessionSlot(GetSessionSlot());
}

bool TVODLockManager::LockSessionSlot(int32_t slot) {
    if (owner_->IsReadOnly() || owner_->IsTransient())
        return true;
    return stream_ && slot > 0 && stream_->LockRange(true, slot - 1, 1);
}

bool TVODLockManager::UnlockSessionSlot(int32_t slot) {
    if (owner_->IsReadOnly() || owner_->IsTransient())
        return true;
    return stream_ && slot > 0 && stream_->LockRange(false, slot - 1, 1);
}

// A kind the object has no byte range for (length 0) is never locked and
// always succeeds, in both the slot and the range form.
bool TVODLockManager::SkipsLocking(const TVODLockableObject& object, int32_t kind) const {
    return owner_->IsReadOnly() || owner_->IsTransient() || object.IsTransient() ||
           object.IsTemporary() || object.GetLockLength(kind) <= 0;
}

bool TVODLockManager::TryLock(int64_t offset, int64_t length, uint32_t tries, uint32_t wait,
                              int32_t maxWait) {
    if (!stream_)
        return false;
    uint32_t failures = 0;
    int64_t waited = 0;
    for (;;) {
        if (stream_->LockRange(true, offset, length))
            return true;
        ++failures;
        if (failures > tries || (maxWait != -1 && waited >= maxWait))
            return false;
        SleepFor(wait);
        waited += wait;
    }
}

bool TVODLockManager::LockObjectSlot(TVODLockableObject& object, int32_t kind, int32_t maxWait) {
    if (SkipsLocking(object, kind))
        return true;
    int64_t offset = object.GetLockOffset(kind) + GetSessionSlot() - 1;
    return TryLock(offset, 1, object.GetLockRetryCount(kind), object.GetLockRetryWait(kind),
                   maxWait);
}

bool TVODLockManager::UnlockObjectSlot(TVODLockableObject& object, int32_t kind) {
    if (SkipsLocking(object, kind))
        return true;
    int64_t offset = object.GetLockOffset(kind) + GetSessionSlot() - 1;
    return stream_ && stream_->LockRange(false, offset, 1);
}

bool TVODLockManager::LockObjectRange(TVODLockableObject& object, int32_t kind, int32_t maxWait) {
    if (SkipsLocking(object, kind))
        return true;
    return TryLock(object.GetLockOffset(kind), object.GetLockLength(kind),
                   object.GetLockRetryCount(kind), object.GetLockRetryWait(kind), maxWait);
}

bool TVODLockManager::UnlockObjectRange(TVODLockableObject& object, int32_t kind) {
    if (SkipsLocking(object, kind))
        return true;
    return stream_ &&
           stream_->LockRange(false, object.GetLockOffset(kind), object.GetLockLength(kind));
}

void TVODLockManager::Open() {
    if (isOpen_)
        return;
    try {
        OpenLockFile();
        int32_t slot = GetSessionSlot();
        // A remembered slot that another session has taken meanwhile is given
        // up for a free one, so two sessions never share a slot.
        if (slot == 0 || !LockSessionSlot(slot))
            AcquireSessionSlot();
    } catch (...) {
        CloseLockFile();
        throw;
    }
    isOpen_ = true;
}

void TVODLockManager::Close() {
    if (!isOpen_)
        return;
    ReleaseLingeringRead();
    isOpen_ = false;
    ReleaseSessionSlot();
    CloseLockFile();
}

void TVODLockManager::DeleteLockFile() {
    if (owner_->IsTransient())
        return;
    // Deleting is tidying up: a file another session still holds, or one
    // already gone, is left as it is.
    try {
        Close();
        fileManager_->DeleteFile(GetFileName());
    } catch (const std::exception&) {
    }
}

bool TVODLockManager::EnlistCovered(TVODLockableObject& object, int32_t kind) {
    using namespace vodlock;
    if (&object == owner_ || SkipsLocking(object, kind))
        return false;
    for (const int32_t covering : {Transaction, Write}) {
        // An object holding the kind follows the owner already.
        if (owner_->HoldsLock(covering) && !object.HoldsLock(covering) &&
            OwnerRangeCovers(object, kind, covering))
            return owner_->Enlist(object);
    }
    return false;
}

bool TVODLockManager::OwnerRangeCovers(const TVODLockableObject& object, int32_t kind,
                                       int32_t covering) const {
    using namespace vodlock;
    int64_t offset = object.GetLockOffset(kind);
    int64_t length = object.GetLockLength(kind);
    // Shared and read locks take the session's slot byte of the range.
    if (kind == Shared || kind == Read) {
        offset += GetSessionSlot() - 1;
        length = 1;
    }
    const int64_t start = owner_->GetLockOffset(covering);
    return length > 0 && offset >= start &&
           offset + length <= start + owner_->GetLockLength(covering);
}

void TVODLockManager::TakeRange(TVODLockableObject& object, int32_t kind, int32_t maxWait,
                                TVODLockableObject& raiser) {
    ReleaseLingeringReadFor(object, kind);
    if (!LockObjectRange(object, kind, maxWait))
        raiser.RaiseLockError(kind);
}

TVODLockableObject* TVODLockManager::LockWriteForChange(TVODLockableObject& object,
                                                        int32_t maxWait) {
    using namespace vodlock;
    if (object.IsReadOnly() || object.HoldsLock(Exclusive) || object.HoldsLock(Write) ||
        SkipsLocking(object, Write))
        return nullptr;
    TVODLockableObject* target = &object;
    if (&object != owner_ && owner_->HoldsLock(Transaction) && object.HoldsLock(Transaction) &&
        OwnerRangeCovers(object, Write, Write))
        target = owner_;
    TakeRange(*target, Write, maxWait, object);
    target->AddHeldLock(Write);
    ++locksTaken_;
    return target;
}

bool TVODLockManager::LockObject(TVODLockableObject& object, int32_t kind, int32_t maxWait) {
    using namespace vodlock;
    EnlistIfCovered(object, kind);
    switch (kind) {
        case Shared:
            if (object.HoldsLock(Shared))
                return false;
            if (object.HoldsLock(Exclusive))
                object.RaiseLockError(kind);
            // A slot byte free at the first try is taken beside a lingering
            // read byte: nothing waits while that byte is held. Only a
            // request that must wait gives it back first (a wait of 0 is
            // one try).
            if (lingeringOffset_ >= 0 && LockObjectSlot(object, kind, 0))
                break;
            ReleaseLingeringReadFor(object, kind);
            if (!LockObjectSlot(object, kind, maxWait))
                object.RaiseLockError(kind);
            break;
        case Exclusive:
            if (object.HoldsLock(Exclusive) || object.HoldsLock(Shared))
                object.RaiseLockError(kind);
            TakeRange(object, kind, maxWait);
            break;
        case Read:
            if (object.ReadIsCovered())
                return false;
            // A lingering byte serves only the next read lock of its own
            // object; any other lock the lock file is asked for gives it
            // back first.
            if (lingeringOffset_ >= 0 && !SkipsLocking(object, kind) &&
                object.GetLockOffset(kind) + GetSessionSlot() - 1 == lingeringOffset_) {
                // Taken in the lock file all along: no other session has
                // written the object since it was released.
                lingeringOffset_ = -1;
                lingeringObject_ = nullptr;
                break;
            }
            ReleaseLingeringRead();
            if (!LockObjectSlot(object, kind, maxWait))
                object.RaiseLockError(kind);
            readTakenOffset_ =
                SkipsLocking(object, kind) ? -1 : object.GetLockOffset(kind) + GetSessionSlot() - 1;
            readTakenAt_ = TClock::now();
            break;
        case Write:
            if (object.IsReadOnly() || object.HoldsLock(Exclusive) || object.GetUseCount() != 1 ||
                object.HoldsLock(Write))
                return false;
            TakeRange(object, kind, maxWait);
            break;
        case Transaction: {
            if (object.IsReadOnly() || object.HoldsLock(Exclusive))
                return false;
            object.IncUseCount();
            if (object.HoldsLock(Transaction))
                return false;
            // Taking the range can fail by raising (memory running out in
            // the lock list) as well as by returning false; the use is
            // given back either way, or the unlock that releases the range
            // at a use count of one would never come.
            TVODTakenUse use(object);
            TakeRange(object, kind, maxWait);
            use.Keep();
            break;
        }
        default:
            return false;
    }
    object.AddHeldLock(kind);
    ++locksTaken_;
    return true;
}

void TVODLockManager::UnlockObject(TVODLockableObject& object, int32_t kind) {
    using namespace vodlock;
    switch (kind) {
        case Shared:
            if (!object.HoldsLock(Shared))
                return;
            if (!UnlockObjectSlot(object, kind))
                object.RaiseUnlockError(kind);
            break;
        case Exclusive:
            if (!object.HoldsLock(Exclusive))
                return;
            if (!UnlockObjectRange(object, kind))
                object.RaiseUnlockError(kind);
            break;
        case Read:
            if (object.IsReadOnly() || object.HoldsLock(Exclusive) || !object.HoldsLock(Read))
                return;
            if (!UnlockObjectSlot(object, kind))
                object.RaiseUnlockError(kind);
            break;
        case Write:
            if (object.IsReadOnly() || object.HoldsLock(Exclusive) || !object.HoldsLock(Write))
                return;
            if (!UnlockObjectRange(object, kind))
                object.RaiseUnlockError(kind);
            break;
        case Transaction:
            if (object.IsReadOnly() || object.HoldsLock(Exclusive))
                return;
            if (object.HoldsLock(Transaction) && object.GetUseCount() == 1) {
                if (!UnlockObjectRange(object, kind))
                    object.RaiseUnlockError(kind);
                object.RemoveHeldLock(kind);
            }
            object.DecUseCount();
            return;
        default:
            return;
    }
    object.RemoveHeldLock(kind);
}

void TVODLockManager::UnlockObjectLingering(TVODLockableObject& object, int32_t kind) {
    using namespace vodlock;
    if (kind != Read || object.IsReadOnly() || object.HoldsLock(Exclusive) ||
        !object.HoldsLock(Read) || SkipsLocking(object, kind) || !stream_) {
        UnlockObject(object, kind);
        return;
    }
    const int64_t offset = object.GetLockOffset(kind) + GetSessionSlot() - 1;
    const TClock::time_point now = TClock::now();
    if (offset != readTakenOffset_ || now < lingerAgainAt_) {
        UnlockObject(object, kind);
        return;
    }
    if (now - readTakenAt_ >= kLingerLimit) {
        lingerAgainAt_ = now + kLingerPause;
        UnlockObject(object, kind);
        return;
    }
    ReleaseLingeringRead();
    lingeringOffset_ = offset;
    lingeringObject_ = &object;
    object.RemoveHeldLock(kind);
}

void TVODLockManager::ReleaseLingeringReadFor(const TVODLockableObject& object, int32_t kind) {
    // A lock kept by the held-locks byte alone never waits.
    if (!SkipsLocking(object, kind))
        ReleaseLingeringRead();
}

void TVODLockManager::ReleaseLingeringRead() {
    if (lingeringOffset_ < 0)
        return;
    const int64_t offset = lingeringOffset_;
    TVODLockableObject* object = lingeringObject_;
    lingeringOffset_ = -1;
    lingeringObject_ = nullptr;
    readTakenOffset_ = -1;
    if (!stream_ || !stream_->LockRange(false, offset, 1))
        object->RaiseUnlockError(vodlock::Read);
}
