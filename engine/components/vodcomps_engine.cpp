/*
 * Keeps one engine instance for the whole process behind any number of TVODEngine components,
 * which forward their settings, events and starting or stopping to it. The first component creates
 * the instance and the last one destroyed frees it, along with the sessions still registered. If
 * none exists on first use, a module object makes a default engine and session. Settings are
 * collected in the instance and handed to the engine manager just before it starts, so the guarded
 * setters refuse changes while it runs. A recursive mutex guards the session list and session
 * numbers, but not the settings.
 */
#include <algorithm>

#include "engine/components/vodcomps.h"
#include "engine/exec/vodexecservices.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TVODEngine)

namespace {

constexpr char kEngineStartedMsg[] =
    "Cannot perform this operation when the engine has been started";

// Counts the living TVODEngine components; the shared instance lives exactly as long as this is
// above zero.
int32_t gEngineCount = 0;
TVODEngineInstance* gInstance = nullptr;
TVODEngine* gDefaultEngine = nullptr;
TVODSession* gDefaultSession = nullptr;
bool gModuleFinished = false;

// The module's own engine component and default session, made on first
// use; finishing the module frees the engine component (and, when it is
// the last one, the instance with every session).
struct TVODComponentsModule {
    TVODComponentsModule() {
        // The engine component comes first because its constructor creates the shared instance.
        gDefaultEngine = new TVODEngine(nullptr);
        gDefaultSession = new TVODSession(nullptr);
        gDefaultSession->SetSessionName("Default");
        gDefaultSession->SetSessionDescription("Auto-Created Default Session");
    }
    ~TVODComponentsModule() {
        // Set before the deletion, so a late request for the default engine or session during
        // shutdown does not start the module again.
        gModuleFinished = true;
        delete gDefaultEngine;
        gDefaultEngine = nullptr;
    }
};

void StartModule() {
    // The static object is built once, on the first call that gets here. Testing gDefaultEngine
    // also stops a call made while the default session is being built from entering the static's
    // initialization a second time.
    if (!gModuleFinished && gDefaultEngine == nullptr) {
        static TVODComponentsModule module;
    }
}

}  // namespace

TVODEngine* DefaultEngine() {
    StartModule();
    return gDefaultEngine;
}

TVODSession* DefaultSession() {
    StartModule();
    return gDefaultSession;
}

void VODForgetSession(TVODSession* Session) {
    // Clears the global only when the default session itself is going, so DefaultSession does not
    // return a dangling pointer.
    if (Session == gDefaultSession)
        gDefaultSession = nullptr;
}

// ---------------------------------------------------------------------------

TVODEngineSettingValues::TVODEngineSettingValues()
    : TempTablesPath(TVODEnvironment::TempDirectory()) {}

// Copies the collected values into the manager's settings. The caller decides whether exclusive
// file access is included, and log category bits outside kVODAllLogCategories are dropped.
void TVODEngineSettingValues::ApplyTo(TVODEngineManagerSettings& Target,
                                      bool WithExclusiveFileAccess) const {
    Target.SetSignature(Signature);
    Target.SetEncryptionPassword(EncryptionPassword);
    Target.SetLargeFileSupport(LargeFileSupport);
    if (WithExclusiveFileAccess)
        Target.SetExclusiveFileAccess(ExclusiveFileAccess);
    Target.SetStandardNullBehavior(StandardNullBehavior);
    Target.SetConfigMemory(ConfigMemory);
    Target.SetConfigPath(ConfigPath);
    Target.SetConfigName(ConfigName);
    Target.SetConfigExtension(ConfigExtension);
    Target.SetLockExtension(LockExtension);
    Target.SetLogExtension(LogExtension);
    Target.SetMaxLogFileSize(MaxLogFileSize);
    Target.SetLogCategories(LogCategories & kVODAllLogCategories);
    Target.SetCatalogName(CatalogName);
    Target.SetCatalogExtension(CatalogExtension);
    Target.SetBackupExtension(BackupExtension);
    Target.SetUpdateExtension(UpdateExtension);
    Target.SetTableExtension(TableExtension);
    Target.SetTableIndexExtension(TableIndexExtension);
    Target.SetTableBlobExtension(TableBlobExtension);
    Target.SetTablePublishExtension(TablePublishExtension);
    Target.SetTempTablesPath(TempTablesPath);
    Target.SetShowUserPasswords(ShowUserPasswords);
    Target.SetShowDatabaseCatalogVersions(ShowDatabaseCatalogVersions);
}

// ---------------------------------------------------------------------------

TVODEngineInstance::TVODEngineInstance()
    : manager_(std::make_unique<TVODEngineManager>()),
      services_(std::make_unique<TVODLocalExecutionServices>()) {
    ResetDefaults();
}

TVODEngineInstance::~TVODEngineInstance() {
    // Stopping fires events and closes sessions, either of which may raise, and a destructor must
    // not let that out.
    try {
        SetActive(false);
    } catch (...) {
        // The engine goes with the instance whatever stopping it raised.
    }
    // Sessions are freed while the manager and the execution services still exist, and the manager
    // goes before the services.
    FreeAllSessions();
    manager_.reset();
    services_.reset();
}

// Event handlers and their senders are cleared along with the settings, so handlers set by an
// earlier component are lost too.
void TVODEngineInstance::ResetDefaults() {
    engineType_ = etClient;
    useLocal_ = false;
    storeActive_ = true;
    values_ = TVODEngineSettingValues();
    server_ = TServerSettings();
    BeforeStart = AfterStart = BeforeStop = AfterStop = nullptr;
    BeforeStartSender = AfterStartSender = BeforeStopSender = AfterStopSender = nullptr;
}

void TVODEngineInstance::CheckNotStarted() {
    if (manager_->IsActive())
        DatabaseError(kEngineStartedMsg);
}

// Setting an equal value is accepted even while the engine runs; only a real change is checked.
// Here a difference in case alone is not a change, whereas ChangeCS treats it as one.
void TVODEngineInstance::ChangeCI(std::string& Field, const std::string& Value) {
    if (!TextEqualCI(Field, Value)) {
        CheckNotStarted();
        Field = Value;
    }
}

void TVODEngineInstance::ChangeCS(std::string& Field, const std::string& Value) {
    if (!TextEqualCS(Field, Value)) {
        CheckNotStarted();
        Field = Value;
    }
}

void TVODEngineInstance::ChangeExtension(std::string& Field, const std::string& Value) {
    // Adds the leading dot when it is missing: "log" becomes ".log", ".log" stays as it is, and an
    // empty value becomes ".".
    ChangeCS(Field, Value.empty() || Value[0] != '.' ? "." + Value : Value);
}

void TVODEngineInstance::SetMaxLogFileSize(int32_t Value) {
    // Values below the minimum are raised to it before the comparison, so asking again for a too
    // small size is no change.
    Change(values_.MaxLogFileSize, std::max(Value, TVODEngineManagerSettings::MinLogFileSize));
}

void TVODEngineInstance::SetEngineType(TVODEngineType Value) {
    if (Value == engineType_)
        return;
    CheckNotStarted();
    // A server engine would need a server engine manager this system does
    // not have: the type is kept, and starting refuses it.
    engineType_ = Value;
}

void TVODEngineInstance::SetServerAuthorizedAddresses(const std::vector<std::string>& Value) {
    // The address lists are not compared first, so even setting the same list is refused while the
    // engine runs.
    CheckNotStarted();
    server_.ServerAuthorizedAddresses = Value;
}

void TVODEngineInstance::SetServerBlockedAddresses(const std::vector<std::string>& Value) {
    CheckNotStarted();
    server_.ServerBlockedAddresses = Value;
}

void TVODEngineInstance::SetEngineEvent(TNotifyEvent& Slot, TVODEngine*& SlotSender,
                                        TNotifyEvent Value, TVODEngine* Sender) {
    Slot = std::move(Value);
    // The test uses Slot because Value has been moved from. An empty handler also clears the
    // sender, so no pointer to a component is kept without need.
    SlotSender = Slot ? Sender : nullptr;
}

void TVODEngineInstance::Fire(const TNotifyEvent& Event, TVODEngine* Sender) {
    if (Event)
        Event(Sender);
}

// Asking for the present state does nothing and fires no events. Starting a server engine is
// refused before BeforeStart fires.
void TVODEngineInstance::SetActive(bool Value) {
    if (Value == manager_->IsActive())
        return;
    if (Value) {
        if (engineType_ == etServer)
            DatabaseError(
                "The server engine cannot be started: this system runs no database server");
        Fire(BeforeStart, BeforeStartSender);
        try {
            values_.ApplyTo(manager_->Settings(), true);
            manager_->Start();
            Fire(AfterStart, AfterStartSender);
        } catch (...) {
            // A failed start still fires both stop events, so handlers can undo what they did in
            // BeforeStart. An exception from BeforeStart itself is outside the try and fires
            // neither.
            Fire(BeforeStop, BeforeStopSender);
            Fire(AfterStop, AfterStopSender);
            VODRaiseConverted();
        }
    } else {
        Fire(BeforeStop, BeforeStopSender);
        // Sessions are closed while the manager is still running, since Stop ends the engine they
        // work with.
        CloseAllSessions();
        manager_->Stop();
        Fire(AfterStop, AfterStopSender);
    }
}

void TVODEngineInstance::AddSession(TVODSession* Session) {
    std::lock_guard<std::recursive_mutex> lock(section_);
    // A session is listed once, however often it is added.
    if (std::find(sessions_.begin(), sessions_.end(), Session) == sessions_.end())
        sessions_.push_back(Session);
}

void TVODEngineInstance::RemoveSession(TVODSession* Session) {
    std::lock_guard<std::recursive_mutex> lock(section_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), Session), sessions_.end());
}

TVODSession* TVODEngineInstance::FindSession(const std::string& Name) {
    // The default session is fetched before the lock is taken, as this may start the module and
    // create it. Other names ignore case, and the earliest registered match wins.
    if (Name.empty())
        return DefaultSession();
    std::lock_guard<std::recursive_mutex> lock(section_);
    for (TVODSession* session : sessions_) {
        if (TextEqualCI(session->SessionName(), Name))
            return session;
    }
    return nullptr;
}

// Unlike FindSession, this raises an error for an unknown name, so callers can use the result
// without a null check.
TVODSession* TVODEngineInstance::SessionByName(const std::string& Name) {
    TVODSession* session = FindSession(Name);
    if (session == nullptr)
        DatabaseErrorFmt("Session name '%s' is not valid", {Name});
    return session;
}

int32_t TVODEngineInstance::SessionCount() {
    std::lock_guard<std::recursive_mutex> lock(section_);
    return static_cast<int32_t>(sessions_.size());
}

TVODSession* TVODEngineInstance::Sessions(int32_t Index) {
    std::lock_guard<std::recursive_mutex> lock(section_);
    // An index out of range throws std::out_of_range.
    return sessions_.at(Index);
}

int32_t TVODEngineInstance::AllocateSessionNumber() {
    std::lock_guard<std::recursive_mutex> lock(section_);
    // The lowest free number is given out, so released numbers are used again: with 0, 1 and 3
    // taken, the result is 2.
    int32_t number = 0;
    while (sessionNumbers_.count(number) != 0)
        ++number;
    sessionNumbers_.insert(number);
    return number;
}

void TVODEngineInstance::ReleaseSessionNumber(int32_t Number) {
    std::lock_guard<std::recursive_mutex> lock(section_);
    // A negative number stands for none allocated and is ignored.
    if (Number >= 0)
        sessionNumbers_.erase(Number);
}

void TVODEngineInstance::CloseAllSessions() {
    std::lock_guard<std::recursive_mutex> lock(section_);
    // Goes from the last session to the first. The index is tested before it is lowered, so three
    // sessions are visited as 2, 1, 0, and an empty list never wraps the unsigned index.
    for (size_t i = sessions_.size(); i-- > 0;)
        sessions_[i]->Close();
}

void TVODEngineInstance::FreeAllSessions() {
    // Deleting a session makes it call RemoveSession while this lock is held, which works only
    // because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(section_);
    while (!sessions_.empty()) {
        TVODSession* session = sessions_.back();
        delete session;
        // A session unregisters itself; make sure the loop ends anyway.
        RemoveSession(session);
    }
}

// ---------------------------------------------------------------------------

TVODEngine::TVODEngine(TComponent* AOwner) : TComponent(AOwner) {
    if (gInstance == nullptr)
        gInstance = new TVODEngineInstance();
    else if (ComponentState().Contains(csDesigning) && gEngineCount == 1) {
        gInstance->SetActive(false);
        gInstance->ResetDefaults();
    }
    ++gEngineCount;
}

TVODEngine::~TVODEngine() {
    if (--gEngineCount == 0) {
        // The global is cleared after the deletion, so sessions closing inside the instance's
        // destructor can still reach it through Instance().
        TVODEngineInstance* instance = gInstance;
        delete instance;
        gInstance = nullptr;
    }
}

TVODEngineInstance& TVODEngine::Instance() {
    // Starting the module constructs the default engine component, and its constructor sets
    // gInstance.
    if (gInstance == nullptr)
        StartModule();
    return *gInstance;
}

void TVODEngine::SetActive(bool Value) {
    // During loading the wanted state is only remembered and the engine is kept stopped, because
    // settings still to be read could not be changed on a running engine. Loaded applies it
    // afterwards.
    if (ComponentState().Contains(csLoading)) {
        streamedActive_ = Value;
        Instance().SetActive(false);
        return;
    }
    Instance().SetActive(Value);
}

void TVODEngine::Loaded() {
    TComponent::Loaded();
    const bool value = streamedActive_;
    streamedActive_ = false;
    try {
        Instance().SetActive(value);
    } catch (...) {
        // At design time a failed start is shown to the user, so the form can still be loaded; at
        // run time the exception goes on to the caller.
        if (!ComponentState().Contains(csDesigning))
            throw;
        ApplicationHandleException(this);
    }
}

// The handler is stored in the shared instance, so setting it on a second engine component
// replaces the first one's. This component is recorded as the sender passed to the handler.
void TVODEngine::SetBeforeStart(TNotifyEvent Value) {
    Instance().SetEngineEvent(Instance().BeforeStart, Instance().BeforeStartSender,
                              std::move(Value), this);
}
void TVODEngine::SetAfterStart(TNotifyEvent Value) {
    Instance().SetEngineEvent(Instance().AfterStart, Instance().AfterStartSender, std::move(Value),
                              this);
}
void TVODEngine::SetBeforeStop(TNotifyEvent Value) {
    Instance().SetEngineEvent(Instance().BeforeStop, Instance().BeforeStopSender, std::move(Value),
                              this);
}
void TVODEngine::SetAfterStop(TNotifyEvent Value) {
    Instance().SetEngineEvent(Instance().AfterStop, Instance().AfterStopSender, std::move(Value),
                              this);
}
