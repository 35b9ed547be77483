/*
 * Ties the lifetime of sessions, file managers and timestamps to one engine object. A session
 * enters the engine's table in its constructor and leaves it in its destructor, and its lock calls
 * pass back to the engine, which runs them on the table inside sessionsSection_. Walking the table
 * and locking a session take the read side; adding, removing and emptying take the write side.
 * Timestamps have a section of their own, so issuing one does not wait for table work.
 */
#include "engine/storage/vodenginemgr.h"

#include <vector>

#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voderror.h"
#include "platform/rtl/textcase.h"

// ---- operating-system file managers -----------------------------------------

TVODEngineOSFileManager::TVODEngineOSFileManager(TVODEnvironment* environment,
                                                 TVODEngineManager* engine,
                                                 TOSFileSystem* fileSystem)
    : TVODOSFileManager(environment, fileSystem), engine_(engine) {}

bool TVODEngineOSFileManager::IsExclusiveAccess() const {
    return engine_ && engine_->Settings().GetExclusiveFileAccess();
}

// Read from the settings at each call, so a changed size needs no new manager. Without an engine
// it is 0.
int32_t TVODEngineOSFileManager::GetClosedFileCacheSize() const {
    return engine_ ? engine_->Settings().GetClosedFileCacheSize() : 0;
}

// ---- TVODEngineManager ------------------------------------------------------

TVODEngineManager::TVODEngineManager(TOSFileSystem* fileSystem)
    : environment_(std::make_unique<TVODEnvironment>()),
      settings_(std::make_unique<TVODEngineManagerSettings>(this)),
      inMemoryFileManager_(std::make_unique<TVODMemoryFileManager>(environment_.get())),
      configFileManager_(std::make_unique<TVODMemoryFileManager>(environment_.get())),
      osFileManager_(
          std::make_unique<TVODEngineOSFileManager>(environment_.get(), this, fileSystem)),
      largeOSFileManager_(
          std::make_unique<TVODEngineLargeOSFileManager>(environment_.get(), this, fileSystem)),
      sessions_(std::make_unique<TVODHandleObjects>(SessionCapacity, true)),
      lastTimestamp_(GetCurrentTimestampValue(false)) {}

TVODEngineManager::~TVODEngineManager() {
    // In a destructor virtual calls reach this class's DoStop, not an override; a derived engine
    // that needs its own must stop before it gets here.
    Stop();
    // Sessions still registered while inactive go with the table.
    DoStop();
    // The environment goes last, since the file managers were built with a pointer to it.
    ReleaseObject(sessions_);
    ReleaseObject(largeOSFileManager_);
    ReleaseObject(osFileManager_);
    ReleaseObject(configFileManager_);
    ReleaseObject(inMemoryFileManager_);
    ReleaseObject(settings_);
    ReleaseObject(environment_);
}

// A literal, not built from EngineVersion (21300) and EngineBuild (3): a new version changes all
// three.
std::string TVODEngineManager::GetVersionText() {
    return "2.13 Build 3";
}

void TVODEngineManager::DoStop() {
    // The sessions are taken out of the table under its lock and freed after
    // it is released, since each one unregisters itself as it goes.
    std::vector<TVODHandleObject*> leaving;
    sessionsSection_.BeginWrite(0);
    int32_t handle = 0;
    TVODHandleObject* session = nullptr;
    while (sessions_->FindNextObject(handle, session)) {
        sessions_->UnlockHandle(session);
        leaving.push_back(session);
    }
    // Emptied before the deletes, so each destructor's UnregisterSession asks to remove a session
    // the table no longer lists.
    sessions_->Clear();
    sessionsSection_.EndWrite();
    for (TVODHandleObject* object : leaving)
        delete object;
}

void TVODEngineManager::RaiseSessionLockError(int32_t sessionID) {
    RaiseVODError(voderr::SessionLock, voderr::SessionLockMsg, {std::to_string(sessionID)});
}

void TVODEngineManager::Start() {
    if (isActive_)
        return;
    try {
        DoStart();
    } catch (...) {
        // A failed start also frees the sessions registered before Start was called, as DoStop
        // takes the whole table.
        DoStop();
        throw;
    }
    // Set only after DoStart succeeds, so IsActive still answers false while it runs.
    isActive_ = true;
}

void TVODEngineManager::Stop() {
    if (isActive_) {
        try {
            DoStop();
        } catch (...) {
            // Cleared on failure too, so a later Stop does not run DoStop again.
            isActive_ = false;
            throw;
        }
    }
    isActive_ = false;
}

int64_t TVODEngineManager::NewTimestamp() {
    timestampSection_.Enter();
    int64_t now = GetCurrentTimestampValue(false);
    // With 1000 issued last, a clock at 1000 gives 1001, a clock then back at 990 gives 1002, and
    // one at 1500 gives 1500.
    lastTimestamp_ = now > lastTimestamp_ ? now : lastTimestamp_ + 1;
    int64_t answer = lastTimestamp_;
    timestampSection_.Leave();
    return answer;
}

void TVODEngineManager::RaiseTimestampFloor(int64_t value) {
    timestampSection_.Enter();
    // A lower value changes nothing. After a floor of 5000 with the clock at 4000, the next
    // timestamp is 5001.
    if (value > lastTimestamp_)
        lastTimestamp_ = value;
    timestampSection_.Leave();
}

TVODFileManager* TVODEngineManager::GetFileManager(bool configInMemory, bool largeFiles) {
    if (configInMemory)
        return configFileManager_.get();
    return GetOSFileManager(largeFiles);
}

TVODFileManager* TVODEngineManager::GetDatabaseFileManager(const std::string& databaseName,
                                                           bool inMemory, bool largeFiles) {
    // Tested before the name, so an in-memory database called "Configuration" still gets the
    // in-memory manager.
    if (inMemory)
        return inMemoryFileManager_.get();
    if (AnsiSameText(databaseName, "Configuration") ||
        AnsiSameText(databaseName, "__Cursor__Cache"))
        return configFileManager_.get();
    return GetOSFileManager(largeFiles);
}

TVODFileManager* TVODEngineManager::GetOSFileManager(bool largeFiles) {
    if (largeFiles)
        return largeOSFileManager_.get();
    return osFileManager_.get();
}

std::string TVODEngineManager::GetCollationName(uint32_t collation) const {
    std::string name;
    environment_->GetLocaleAbbrev(collation & kCollationLocaleMask, name);
    static const char* const suffixes[] = {"_CI", "_AI", "_KI", "_WI"};
    // The suffix is picked by the bit's distance from the first one, so the four flag bits must
    // stay consecutive and in the array's order; the first and third set append "_CI_KI".
    for (int32_t bit = kCollationCaseInsensitiveBit; bit <= kCollationWidthInsensitiveBit; ++bit)
        if (CollationHasFlag(collation, bit))
            name += suffixes[bit - kCollationCaseInsensitiveBit];
    return name;
}

void TVODEngineManager::RegisterSession(TVODEngineSessionManager* session, bool lock) {
    sessionsSection_.BeginWrite(0);
    try {
        sessions_->Add(session, lock);
    } catch (...) {
        // Without this release a failed Add would leave the table closed to every other session.
        // The constructor then fails, so no destructor runs to unregister.
        sessionsSection_.EndWrite();
        throw;
    }
    sessionsSection_.EndWrite();
}

void TVODEngineManager::UnregisterSession(TVODEngineSessionManager* session) {
    sessionsSection_.BeginWrite(0);
    sessions_->Remove(session, true);
    sessionsSection_.EndWrite();
}

bool TVODEngineManager::TryLockSession(TVODEngineSessionManager* session, uint32_t tries,
                                       uint32_t sleepMs) {
    sessionsSection_.BeginRead(0);
    // All tries and their sleeps run inside the read section, so registering and unregistering
    // wait until they end.
    bool locked = sessions_->LockHandle(session, tries, sleepMs);
    sessionsSection_.EndRead();
    return locked;
}

void TVODEngineManager::LockSession(TVODEngineSessionManager* session, uint32_t tries,
                                    uint32_t sleepMs) {
    if (!TryLockSession(session, tries, sleepMs))
        RaiseSessionLockError(session->SessionID());
}

void TVODEngineManager::UnlockSession(TVODEngineSessionManager* session) {
    sessionsSection_.BeginRead(0);
    sessions_->UnlockHandle(session);
    sessionsSection_.EndRead();
}

bool TVODEngineManager::FindNextSession(int32_t& sessionID, TVODEngineSessionManager*& session,
                                        uint32_t waitMs, uint32_t tries, bool lock,
                                        int32_t exceptID) {
    session = nullptr;
    for (uint32_t round = 0; tries == 0xFFFFFFFFu || round < tries; ++round) {
        // FindNextObject moves sessionID on, so the start is kept for a repeat of the search.
        int32_t start = sessionID;
        TVODHandleObject* found = nullptr;
        sessionsSection_.BeginRead(0);
        bool any = sessions_->FindNextObject(sessionID, found);
        bool granted = true;
        if (any) {
            session = static_cast<TVODEngineSessionManager*>(found);
            // Only a server session other than exceptID is locked; others are returned unlocked
            // even when lock is set. One try without sleep keeps the section short.
            if (session->IsServerSession() && lock && sessionID != exceptID)
                granted = sessions_->LockHandle(session, 1, 0);
        }
        sessionsSection_.EndRead();
        if (!any) {
            session = nullptr;
            return false;
        }
        if (granted)
            return true;
        // Starting from 3, if session 5 is found but busy, the ID goes back to 3 and the next
        // round finds 5 again, or its successor if it has left. The sleep comes after EndRead, so
        // sessions can leave meanwhile.
        sessionID = start;
        SleepFor(waitMs);
    }
    RaiseSessionLockError(sessionID);
}

int32_t TVODEngineManager::SessionCount() {
    int32_t count = 0;
    sessionsSection_.BeginRead(0);
    int32_t handle = 0;
    TVODHandleObject* session = nullptr;
    while (sessions_->FindNextObject(handle, session))
        ++count;
    sessionsSection_.EndRead();
    return count;
}

// ---- TVODEngineSessionManager -----------------------------------------------

TVODEngineSessionManager::TVODEngineSessionManager(TVODEngineManager* engine, bool lock)
    : Settings(std::make_unique<TVODLocalSessionEngineManagerSettings>(engine, this)),
      engine_(engine) {
    // Comes last because other threads can find the session from here on; Settings is already
    // made.
    engine_->RegisterSession(this, lock);
}

TVODEngineSessionManager::~TVODEngineSessionManager() {
    // The members, Settings among them, are destroyed only after this body, so they outlast the
    // session's table entry.
    engine_->UnregisterSession(this);
}

void TVODEngineSessionManager::LockSession(uint32_t tries, uint32_t sleepMs) {
    engine_->LockSession(this, tries, sleepMs);
}

bool TVODEngineSessionManager::TryLockSession(uint32_t tries, uint32_t sleepMs) {
    return engine_->TryLockSession(this, tries, sleepMs);
}

void TVODEngineSessionManager::UnlockSession() {
    engine_->UnlockSession(this);
}

std::string TVODEngineSessionManager::GetCollationName(uint32_t collation) {
    return engine_->GetCollationName(collation);
}
