// TVODDBDataSet: a dataset bound to a session and a database by name.

#include "engine/components/vodcomps.h"
#include "engine/foundation/vodcollate.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TVODDBDataSet)

TVODDBDataSet::TVODDBDataSet(TComponent* AOwner) : TVODDataSet(AOwner) {
    // When no session is found for the owner, the session name is left alone. FindSession resolves
    // an empty name to the default session.
    if (TVODSession* automatic = TVODSession::AutoSessionOf(AOwner))
        sessionName_ = automatic->SessionName();
}

TVODDBDataSet::~TVODDBDataSet() {
    // A dataset freed while holding its database hands it back.
    if (database_ != nullptr) {
        // The destructor must not let an exception out, since that would end the program, so
        // errors from unregistering or releasing are dropped.
        try {
            database_->UnRegisterClient(this);
            if (TVODSession* session = database_->Session())
                session->ReleaseDatabase(database_);
        } catch (...) {
        }
        database_ = nullptr;
        databaseFlags_ = 0;
    }
    FreeCursor(attachedCursor_);
}

void TVODDBDataSet::FreeCursor(TVODCursor* Cursor) {
    // A cursor leaves the engine's cursor tables itself when it is freed.
    delete Cursor;
}

void TVODDBDataSet::DestroyHandle() {
    FreeCursor(ReleaseCursor());
    TVODDataSet::DestroyHandle();
}

// Each bit is one reason to hold the database. The first bit set opens and registers with it, and
// clearing the last one releases it. Bit must be 0 to 7 to fit the mask: with flags 1, setting bit
// 2 gives 5, and clearing bit 0 leaves 4, so the database stays held. The result is the bit's
// former state.
bool TVODDBDataSet::SetDatabaseFlag(int32_t Bit, bool On) {
    const auto mask = static_cast<uint8_t>(1u << Bit);
    const bool previous = (databaseFlags_ & mask) != 0;
    if (On) {
        if (databaseFlags_ == 0) {
            TVODSession* session = TVODEngine::Instance().SessionByName(sessionName_);
            database_ = session->OpenDatabase(databaseName_);
            database_->RegisterClient(this);
        }
        // The bit is noted only after opening succeeded, so a failed open leaves the flags at zero
        // and the next call tries again.
        databaseFlags_ |= mask;
    } else if (previous) {
        databaseFlags_ &= static_cast<uint8_t>(~mask);
        if (databaseFlags_ == 0 && database_ != nullptr) {
            TVODDatabase* database = database_;
            // The member is cleared before the release, so code called back from it no longer sees
            // a held database.
            database_ = nullptr;
            database->UnRegisterClient(this);
            if (TVODSession* session = database->Session())
                session->ReleaseDatabase(database);
        }
    }
    return previous;
}

void TVODDBDataSet::OpenCursor(bool InfoQuery) {
    // The database must be held before the base class opens a cursor on it. CloseCursor goes the
    // other way round and gives up its hold last.
    SetDatabaseFlag(0, true);
    TVODDataSet::OpenCursor(InfoQuery);
}

void TVODDBDataSet::CloseCursor() {
    TVODDataSet::CloseCursor();
    SetDatabaseFlag(0, false);
}

// Takes ownership of Cursor. Whatever TakeAttachedCursor has not claimed by the time Open returns
// or throws is freed here; once claimed, the member is null and the free does nothing. A null
// Cursor only drops the hold of bit 0.
void TVODDBDataSet::AttachCursor(TVODCursor* Cursor) {
    if (Cursor == nullptr) {
        SetDatabaseFlag(0, false);
        return;
    }
    attachedCursor_ = Cursor;
    attaching_ = true;
    try {
        Open();
    } catch (...) {
        attaching_ = false;
        FreeCursor(attachedCursor_);
        attachedCursor_ = nullptr;
        throw;
    }
    attaching_ = false;
    FreeCursor(attachedCursor_);
    attachedCursor_ = nullptr;
}

// Ownership passes to the caller. Clearing the member keeps AttachCursor and the destructor from
// freeing the same cursor.
TVODCursor* TVODDBDataSet::TakeAttachedCursor() {
    TVODCursor* cursor = attachedCursor_;
    attachedCursor_ = nullptr;
    return cursor;
}

void TVODDBDataSet::CancelAndClose() {
    if (State() == dsEdit || State() == dsInsert || State() == dsSetKey)
        Cancel();
    Close();
}

void TVODDBDataSet::SetDatabaseName(const std::string& Value) {
    // While properties are being streamed in, the name is stored without checks or notification.
    if (ComponentState().Contains(csLoading)) {
        databaseName_ = Value;
        return;
    }
    // Names differing only in case count as the same database, so no change is made. Session
    // names, in SetSessionName, are compared exactly.
    if (TextEqualCI(Value, databaseName_))
        return;
    CheckInactive();
    if (auto* query = dynamic_cast<TVODQuery*>(this))
        query->UnPrepare();
    if (database_ != nullptr)
        DatabaseError("Cannot perform this operation on an open database", this);
    databaseName_ = Value;
    DataEvent(dePropertyChange, 0);
}

void TVODDBDataSet::SetSessionName(const std::string& Value) {
    if (Value == sessionName_)
        return;
    CheckInactive();
    if (auto* query = dynamic_cast<TVODQuery*>(this))
        query->UnPrepare();
    sessionName_ = Value;
    DataEvent(dePropertyChange, 0);
}
