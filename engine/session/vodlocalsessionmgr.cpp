// The local session: its objects, opening and closing, login and logout,
// the user stack, rights checks, databases and stores, and the callbacks
// through which the configuration reaches the session.

#include "engine/session/vodlocalsessionmgr.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <typeinfo>

#include "engine/eval/vodeval_stmt.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodcachedupdatesmgr.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodsessionservices.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_parser.h"
#include "engine/sql/vodexpr_valid.h"
#include "engine/storage/vodfilemgr.h"
#include "platform/rtl/textcase.h"

namespace {

// Each text goes to a raising call: the first when a configuration on disk has a blank path, the
// other three from Login, where they tell apart missing credentials, an abandoned dialog and too
// many wrong attempts.
constexpr char kEmptyConfigPath[] = "The configuration path is empty";
constexpr char kWrongLogin[] = "The user name or password is incorrect";
constexpr char kLoginAborted[] = "Login aborted";
constexpr char kTooManyLogins[] = "The maximum number of login attempts has been exceeded";
// Login raises when the count goes above this number, not when it reaches it: wrong attempts 1 and
// 2 lead back to the login dialog, and attempt 3 (3 > 2) ends the call.
constexpr int32_t kMaxLoginFailures = 2;
constexpr int32_t kNoTimeLimit = -1;

// Module callback kinds.
constexpr int32_t kCallbackConfigPath = 1;
constexpr int32_t kCallbackTempPath = 2;
constexpr int32_t kCallbackProgress = 3;
constexpr int32_t kCallbackStatusMessage = 4;
constexpr int32_t kCallbackLogMessage = 5;

constexpr int32_t kRemoteStore = 2;

}  // namespace

// No session object is made here. CreateSessionObjects reads Settings when the session opens, so a
// setting changed between construction and OpenSession still takes effect. The services may be
// null; the places that use them test for that.
TVODLocalSessionManager::TVODLocalSessionManager(TVODEngineManager* engine,
                                                 bool withConfigurationTables,
                                                 TVODSessionServices* services)
    : TVODEngineSessionManager(engine, false),
      withConfigurationTables_(withConfigurationTables),
      services_(services) {
    Settings->Assign(&engine->Settings());
}

// CloseSession raises a failure only after its cleanup is done, so swallowing it here loses the
// report and not the cleanup. By the time this runs a derived class is already destroyed, so its
// overrides do not take part.
TVODLocalSessionManager::~TVODLocalSessionManager() {
    try {
        CloseSession();
    } catch (...) {
        // A destructor cannot report the failure; the session is closed and
        // its objects are freed all the same.
    }
}

// ---- session objects -----------------------------------------------------------

void TVODLocalSessionManager::CheckConfigurationPath() {
    // A configuration kept in memory needs no path. For one on disk, a path of blanks counts as
    // empty and is refused before an object is made.
    if (!Settings->GetConfigMemory() && TrimBlanks(Settings->GetConfigPath()).empty())
        RaiseConfigurationError(kEmptyConfigPath);
}

// Builds the objects in order of dependence: the configuration takes pointers to the parser,
// validater and builder, and the lock, configuration and log managers take pointers to the
// configuration. A line moved upwards may therefore hand over a null pointer. FreeSessionObjects
// takes things down by the same dependencies.
void TVODLocalSessionManager::CreateSessionObjects() {
    if (started_)
        return;
    CheckConfigurationPath();
    const TVODEngineManagerSettings& settings = *Settings;
    try {
        evaluator_ = std::make_unique<TVODLocalExprEvaluator>(
            settings.GetStandardNullBehavior(),
            services_ ? services_->GetEvalExecutionFactory() : nullptr);
        evaluator_->Session = this;
        context_ = std::make_unique<TVODEvaluatorContext>();
        context_->OnProgress = [this](const std::string&, int32_t percent) {
            return ReportProgress(percent);
        };
        context_->OnStatusMessage = [this](const std::string& text) { StatusMessage(text, false); };
        context_->OnLogMessage = [this](const std::string& text) { LogMessage(text); };
        // The evaluator gets a plain pointer while context_ keeps the ownership, which is why
        // FreeSessionObjects takes the context out of the evaluator before destroying it.
        evaluator_->SwapContext(context_.get());
        InstallStatementHandlers(*evaluator_, *this);

        compression_ = std::make_unique<TVODCompressionManager>();
        parser_ = std::make_unique<TVODExprParser>();
        validater_ = std::make_unique<TVODExprValidater>(settings.GetStandardNullBehavior());
        builder_ = std::make_unique<TVODExprBuilder>();

        // The administrator password and the hash cost reach the root
        // before it makes its built-in users.
        TVODConfigSettings configSettings;
        configSettings.DefaultAdministratorPassword = settings.GetAdministratorPassword();
        configSettings.PasswordHashOpsLimit = settings.GetPasswordHashOpsLimit();
        configSettings.PasswordHashMemLimit = settings.GetPasswordHashMemLimit();
        configSettings.ShowUserPasswords = settings.GetShowUserPasswords();
        config_ = std::make_unique<TVODConfig>(configSettings);
        config_->SetName(settings.GetConfigName());
        config_->ConfigPath = settings.GetConfigPath();
        // These are borrowed pointers: the parser, validater and builder have to outlive config_,
        // and FreeSessionObjects resets them after it.
        config_->Parser = parser_.get();
        config_->Validater = validater_.get();
        config_->Builder = builder_.get();
        // The stored SQL of catalog objects (column rules, checks) compiles
        // against the catalog that holds it.
        sqlCompiler_ = std::make_unique<TVODCatalogSQLCompiler>();
        config_->StoredSQLCompiler = sqlCompiler_.get();
        jobCompiler_ = NewJobCompiler(*this);
        config_->RoutineCompiler = jobCompiler_.get();
        // Installed before the configuration manager exists, so that the hooks are in place when
        // OpenConfiguration later opens it.
        InstallConfigurationHooks();

        // The file manager comes from the engine and is not owned by the session;
        // FreeSessionObjects only clears the pointer.
        fileManager_ =
            Engine()->GetFileManager(settings.GetConfigMemory(), settings.GetLargeFileSupport());
        AddDataTypesAndCollations();

        lockManager_ = CreateConfigLockManager();
        lockManager_->SetFileName(settings.GetConfigName() + settings.GetLockExtension());

        configManager_ = std::make_unique<TVODConfigManager>(config_.get(), this, fileManager_,
                                                             lockManager_.get());
        configManager_->InitializeHeader();
        // The backup name is the full file name with the suffix added, not a replaced extension: a
        // name "Main", an extension ".cfg" and a suffix ".old" would give "Main.cfg" and
        // "Main.cfg.old".
        const std::string configFile = settings.GetConfigName() + settings.GetConfigExtension();
        configManager_->SetFileName(configFile);
        configManager_->SetBackupFileName(configFile + settings.GetOldFileSuffix());
        configManager_->OnAfterLoadOrSave = [this](TVODConfigObject&) {
            InvalidateConfigurationTables();
        };
        // Every write carries the metadata version of this engine.
        configManager_->OnBeforeSave = [this](TVODConfigObject&) {
            config_->SetVersion(kVODConfigMetadataVersion);
        };
        configManager_->OnLogWarning = [this](const std::string& text) {
            LogRestoredFile(vodlogop::OpenSession, text);
        };

        log_ = std::make_unique<TVODLog>(config_.get());
        logManager_ = std::make_unique<TVODLocalLogManager>(log_.get(), this, fileManager_,
                                                            lockManager_.get());
        logManager_->FileName = settings.GetConfigName() + settings.GetLogExtension();
        logManager_->MaxFileSize = settings.GetMaxLogFileSize();
        logManager_->OnChange = [this](TVODLockableObject*) { InvalidateLogEventsTable(); };

        logEvent_ = std::make_unique<TVODLogEvent>();
        // A session that is closed and opened again passes through here once more, so names set
        // during its former run do not carry over.
        BackupsStoreName.clear();
        FilesStoreName.clear();
        UpdatesStoreName.clear();
        MigratorName.clear();
        // Set last, so that the flag means a complete set of objects. An exception on the way
        // leaves it False, and the next attempt builds everything again.
        started_ = true;
    } catch (...) {
        // Works on a half-built set: resetting an empty pointer does nothing, and the evaluator is
        // tested before it is used.
        FreeSessionObjects();
        throw;
    }
}

// Needs config_ and fileManager_ to be set already, which fixes the place of its call in
// CreateSessionObjects.
std::unique_ptr<TVODConfigLockManager> TVODLocalSessionManager::CreateConfigLockManager() {
    return std::make_unique<TVODConfigLockManager>(config_.get(), this, fileManager_);
}

// Frees users before what they use: the log and configuration managers go before the lock manager,
// and those three before the configuration they point to. It serves both a normal close and a
// failed opening, so it may not assume that an object exists.
void TVODLocalSessionManager::FreeSessionObjects() {
    cachedUpdates_.reset();
    // Users belong to config_, so the pointer must be cleared before the configuration goes.
    // Setting the count to zero is enough for the stack: entries at or above userCount_ are not
    // read, and PushUser overwrites them.
    currentUser_ = nullptr;
    userCount_ = 0;
    RefreshCurrentUserName();
    pendingWarnings_.clear();
    logEvent_.reset();
    logManager_.reset();
    log_.reset();
    configManager_.reset();
    lockManager_.reset();
    config_.reset();
    sqlCompiler_.reset();
    fileManager_ = nullptr;
    builder_.reset();
    validater_.reset();
    parser_.reset();
    compression_.reset();
    // The evaluator must let go of the context before the context is destroyed. The test covers a
    // creation that failed before the evaluator was made.
    if (evaluator_)
        evaluator_->SwapContext(nullptr);
    context_.reset();
    evaluator_.reset();
    started_ = false;
}

// The hooks capture this session by pointer. That holds because the session owns config_, so the
// hooks cannot outlive it.
void TVODLocalSessionManager::InstallConfigurationHooks() {
    TVODConfig& config = *config_;
    config.OnObjectRemoved = [this](TVODConfigObject& object) { ReleaseObjectManager(object); };
    config.OnOpenDatabase = [this](TVODDatabaseContainer& d) { BeginDatabaseCatalogRead(d); };
    config.OnCloseDatabase = [this](TVODDatabaseContainer& d) { EndDatabaseCatalogRead(d); };
    config.OnBeginCatalogUpdate = [this](TVODDatabaseContainer& d) {
        BeginDatabaseCatalogUpdate(d);
    };
    config.OnCancelCatalogUpdate = [this](TVODDatabaseContainer& d) {
        CancelDatabaseCatalogUpdate(d);
    };
    config.OnEndCatalogUpdate = [this](TVODDatabaseContainer& d) { EndDatabaseCatalogUpdate(d); };
    config.OnGetCollationName = [this](int32_t collation, std::string& name) {
        name = GetCollationName(static_cast<uint32_t>(collation));
    };
    // Loading takes a shared lock on the module, and it is given back either by the unloaded hook
    // or, when loading fails, inside ConfigObjectLoadFailed.
    config.OnModuleLoading = [this](TVODModule& module) { LockConfigObject(module); };
    config.OnModuleUnloaded = [this](TVODModule& module) { UnlockConfigObject(module); };
    config.OnModuleLoadError = [this](TVODModule& module, const EVODException& error) {
        ConfigObjectLoadFailed(module, error);
    };
    config.OnModuleCallback = [this](TVODModule&, int32_t kind, void* data, int32_t& value) {
        ModuleCallback(kind, data, value);
    };
}

// ---- opening and closing -------------------------------------------------------

void TVODLocalSessionManager::OpenSession(const std::string& processText,
                                          const std::string& sessionName,
                                          const std::string& sessionDescription) {
    // Opening an open session does nothing, and the texts passed in are then ignored.
    if (IsOpen)
        return;
    CreateSessionObjects();
    TVODEngineSessionManager::OpenSession(processText, sessionName, sessionDescription);
    try {
        OpenConfiguration();
    } catch (...) {
        // The inner handler ends before the last throw of the outer one, so that throw raises the
        // opening's own exception again and not one from CloseConfiguration.
        try {
            CloseConfiguration();
        } catch (...) {
            // The failure to open is what the caller must see.
        }
        TVODEngineSessionManager::CloseSession();
        FreeSessionObjects();
        throw;
    }
}

// The lock manager opens first and, in CloseConfiguration, closes last, so it is open for as long
// as the configuration and log managers are.
void TVODLocalSessionManager::OpenConfiguration() {
    lockManager_->Open();
    configManager_->Open();
    logManager_->Open();
    std::vector<std::pair<int32_t, std::string>> pending;
    // Warnings collected earlier can be written now that the log is open. Swapping them into a
    // local list empties the member first, so each is logged once and a warning added meanwhile
    // cannot disturb the loop.
    pending.swap(pendingWarnings_);
    for (const auto& [operationCode, text] : pending)
        LogEvent(vodlogcat::Warning, operationCode, text, 0);
    OpenConfigurationDatabase();
    // The system tables are registered when the "Configuration" catalog is
    // first used, not at every login.
    if (withConfigurationTables_ && configDatabase_)
        configDatabase_->BeforeFirstCatalogUse = [this] { AddConfigurationTables(); };
    if (cachedUpdates_)
        cachedUpdates_->StartCacheSession();
}

// Runs each step in its own try block, so that a failing one does not keep the next from running.
// If both Logout and CloseConfiguration fail, the caller gets the exception from Logout.
void TVODLocalSessionManager::CloseSession() {
    if (!IsOpen)
        return;
    // The session ends closed with its objects freed whatever fails; the
    // first failure is raised afterwards.
    std::exception_ptr failure;
    try {
        // Logging out comes first because it releases the user's lock and writes a log event, for
        // which the managers closed further down are still needed. Should it fail with the user
        // still current, FreeSessionObjects clears the pointer.
        Logout();
    } catch (...) {
        failure = std::current_exception();
    }
    // The private cache session closes first, as the configuration's
    // first step; its failure keeps nothing else open.
    try {
        if (cachedUpdates_)
            cachedUpdates_->StopCacheSession();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        CloseConfiguration();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    TVODEngineSessionManager::CloseSession();
    FreeSessionObjects();
    // Raised only now, when the session is already closed; a caller that catches it can open the
    // session again.
    if (failure)
        std::rethrow_exception(failure);
}

// A present config_ implies that the configuration, log and lock managers exist too, since
// CreateSessionObjects frees them together if it fails. They need not be open, because OpenSession
// also calls this after an opening that stopped halfway.
void TVODLocalSessionManager::CloseConfiguration() {
    if (!config_)
        return;
    for (int32_t i = 0; i < config_->TextFilters().Count(); ++i)
        if (TVODTextFilter* filter = config_->TextFilters().GetItem(i); filter->IsOpen())
            filter->Close();
    for (int32_t i = 0; i < config_->WordGenerators().Count(); ++i)
        if (TVODWordGenerator* generator = config_->WordGenerators().GetItem(i);
            generator->IsOpen())
            generator->Close();
    // Statements close before the databases, and the databases before the stores. The managers are
    // only closed here and are freed further down, after the configuration database has been
    // dropped.
    CloseDatabaseStatements();
    CloseDatabaseManagers();
    CloseStoreManagers();
    CloseConfigurationDatabase();
    // The drop runs as the system user. Nobody is normally logged in by now, so the stack keeps a
    // null user and PopUser brings that null back. Both ways out must pop, or the session would go
    // on with the system user's rights.
    PushUser();
    SetCurrentUser(config_->SystemUser());
    try {
        DropConfigurationDatabase();
    } catch (...) {
        PopUser();
        throw;
    }
    PopUser();
    FreeDatabaseManagers();
    FreeStoreManagers();

    if (Settings->GetConfigMemory() && Settings->GetConfigFlag()) {
        // A private in-memory configuration goes with its session.
        const std::string backup = configManager_->GetBackupFileName();
        // The backup file may not exist, so it is looked for before it is deleted, while the
        // manager is asked to delete its own file without such a test.
        configManager_->DeleteFile();
        if (fileManager_->FileExists(backup, false))
            fileManager_->DeleteFile(backup);
        logManager_->DeleteLogFile();
        lockManager_->DeleteLockFile();
        return;
    }
    // The tests matter after a failed opening: if the lock manager could not open, neither of the
    // other two was opened, and none of the three is closed here.
    if (configManager_->IsOpen())
        configManager_->Close();
    if (logManager_->IsOpen())
        logManager_->Close();
    if (lockManager_->IsOpen())
        lockManager_->Close();
}

// ---- login and logout ----------------------------------------------------------

void TVODLocalSessionManager::Login(const std::string& userName, const std::string& password) {
    // With a user already current the call returns without looking at the name or password;
    // changing users takes a Logout first.
    if (currentUser_)
        return;
    if (!IsOpen || !configManager_)
        RaiseVODError(voderr::NotOpen, voderr::NotOpenMsg, {"session", SessionName, "LOGIN"});
    std::string user = userName;
    std::string pass = password;
    // Both parts are needed to skip the dialog: a name passed with an empty password goes to
    // DoLogin just as an empty name does.
    bool haveCredentials = !user.empty() && !pass.empty();
    bool continueLogin = true;
    int32_t failures = 0;
    // Follows whether the read access is held, so that the handler at the end gives it back only
    // in that case. Each BeginRead and EndRead in the loop has to be matched by a change of this
    // flag.
    bool reading = false;
    try {
        configManager_->BeginRead();
        reading = true;
        while (!currentUser_) {
            if (!haveCredentials) {
                // Other sessions' configuration changes must not wait on a
                // login dialog: the read access is given up meanwhile.
                configManager_->EndRead();
                reading = false;
                haveCredentials = DoLogin(user, pass, continueLogin);
                configManager_->BeginRead();
                reading = true;
            }
            // The order decides the message: when DoLogin returns no credentials and also clears
            // continueLogin, the wrong login text is raised, not the aborted one.
            if (!haveCredentials)
                RaiseLoginFailed(kWrongLogin);
            if (!continueLogin)
                RaiseLoginFailed(kLoginAborted);
            // A name that failed too often waits before its check, without
            // the configuration access, so that nobody else waits with it.
            TVODLoginThrottle& throttle = Engine()->LoginThrottle();
            // The throttle belongs to the engine and goes by the name entered, so its delay does
            // not depend on this call's failure count. A delay of 0 skips the wait. The user is
            // looked up after the access is taken back, so a change made during the sleep is seen.
            if (const uint32_t delay = throttle.GetDelay(user, Settings->GetLoginFailureDelay(),
                                                         Settings->GetLoginFailureMaxDelay())) {
                configManager_->EndRead();
                reading = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                configManager_->BeginRead();
                reading = true;
            }
            // An unknown name gives null here and then takes the same path as a wrong password: a
            // failure is recorded and the dialog comes back, with nothing to tell the caller which
            // of the two was wrong.
            auto* found = static_cast<TVODUser*>(config_->Users().FindByName(user, false));
            if (found && found->IsValidLogin(pass)) {
                // Locked before it becomes current: a user held exclusively
                // elsewhere (being altered or dropped) cannot log in.
                lockManager_->LockObject(*found, vodlock::Shared, kNoTimeLimit);
                currentUser_ = found;
                RefreshCurrentUserName();
                throttle.RecordSuccess(user);
                LogEvent(vodlogcat::Information, vodlogop::Login, std::string(), 0);
                break;
            }
            // Recorded before the attempts are counted, so the attempt that ends the call also
            // counts for the throttle. Name and password are cleared so that DoLogin does not
            // start from the rejected values.
            throttle.RecordFailure(user);
            user.clear();
            pass.clear();
            if (++failures > kMaxLoginFailures)
                RaiseLoginFailed(kTooManyLogins);
            haveCredentials = false;
        }
        // Cleared before the access is given back, so that an EndRead that throws is not called a
        // second time by the handler.
        reading = false;
        configManager_->EndRead();
    } catch (const std::exception& error) {
        if (reading)
            configManager_->EndRead();
        LogError(error, vodlogop::Login);
        throw;
    }
}

void TVODLocalSessionManager::Logout() {
    if (!currentUser_)
        return;
    try {
        // The user must still be current here, for the unlock and for the logout event. If the
        // unlock fails, the user stays current and the exception goes on to the caller after being
        // logged.
        lockManager_->UnlockObject(*currentUser_, vodlock::Shared);
        LogEvent(vodlogcat::Information, vodlogop::Logout, std::string(), 0);
        currentUser_ = nullptr;
        RefreshCurrentUserName();
    } catch (const std::exception& error) {
        LogError(error, vodlogop::Logout);
        throw;
    }
}

// ---- the user stack and rights -------------------------------------------------

void TVODLocalSessionManager::RefreshCurrentUserName() {
    // Takes the bottom of the stack, the user who was current before the first push, so the name
    // stays that of the person logged in while the engine works as someone else. With Ann logged
    // in, PushUser followed by SetCurrentUser(system user) still gives "Ann".
    const TVODUser* user = userCount_ > 0 ? userStack_[0] : currentUser_;
    currentUserName_ = user ? user->GetName() : std::string();
}

// Saves the current user without changing it; the caller then sets another with SetCurrentUser and
// must call PopUser on every way out, exceptions included. The vector grows when needed and is not
// shrunk, so userCount_ and not its size is the depth.
void TVODLocalSessionManager::PushUser() {
    ++userCount_;
    if (static_cast<int32_t>(userStack_.size()) < userCount_)
        userStack_.resize(userCount_);
    userStack_[userCount_ - 1] = currentUser_;
    RefreshCurrentUserName();
}

// Restores what the matching PushUser saved, however often SetCurrentUser was called in between.
// On an empty stack it does nothing and the current user stays.
void TVODLocalSessionManager::PopUser() {
    if (userCount_ <= 0)
        return;
    currentUser_ = userStack_[userCount_ - 1];
    --userCount_;
    RefreshCurrentUserName();
}

void TVODLocalSessionManager::SetCurrentUser(TVODUser* user) {
    currentUser_ = user;
    RefreshCurrentUserName();
}

// Answers the top of the stack, the user from just before the latest push, whereas the current
// user name comes from the bottom. After pushing Ann, switching to the system user and pushing
// again, this gives the system user while the name is still Ann's.
TVODUser* TVODLocalSessionManager::GetStackedUser() const {
    return userCount_ > 0 ? userStack_[userCount_ - 1] : nullptr;
}

// A null argument stands for the current user. The test compares pointers, so it holds for the
// configuration's own system user object and not for another user of the same name. Without a user
// or a configuration the answer is False.
bool TVODLocalSessionManager::IsSystemUser(const TVODUser* user) const {
    const TVODUser* subject = user ? user : currentUser_;
    return subject && config_ && subject == config_->SystemUser();
}

bool TVODLocalSessionManager::IsAdministrator(const TVODUser* user) const {
    const TVODUser* subject = user ? user : currentUser_;
    return subject && config_ && config_->IsAdministrator(*subject);
}

void TVODLocalSessionManager::RequireLogin(const std::string& operation) {
    if (!IsLoggedIn())
        RaiseNotLoggedIn(operation);
}

void TVODLocalSessionManager::RequireAdministrator(const std::string& operation) {
    if (!IsAdministrator())
        RaiseAdministratorRequired(operation);
}

// Raises only for a configuration that exists and is read-only; before the session objects are
// made, the check passes.
void TVODLocalSessionManager::RequireWritableConfiguration(const std::string& operation) {
    if (config_ && config_->IsReadOnly())
        RaiseConfigurationReadOnly(operation);
}

void TVODLocalSessionManager::RefreshGrantsOf(const TVODPrivilegedConfigObject& object) {
    // Grants on databases and stores live in the configuration: what other
    // sessions and processes granted or revoked since it was read counts.
    // Neither class has descendants, so comparing the exact type answers
    // as a cast would, at a fraction of its cost on every row's check.
    const std::type_info& type = typeid(object);
    // True from BeginReadUnlessUnchanged means that read access was taken and must be ended. The
    // access is opened only for the refresh it brings, so it is given back at once; on False there
    // is nothing to end.
    if (configManager_ && (type == typeid(TVODDatabaseContainer) || type == typeid(TVODStore)) &&
        configManager_->BeginReadUnlessUnchanged())
        configManager_->EndRead();
}

// The grants are refreshed before they are tested, so a privilege revoked by another session is
// refused here. Having no current user is reported as missing privileges, not as a missing login.
void TVODLocalSessionManager::RequirePrivilege(TVODPrivilegedConfigObject& object,
                                               int32_t privilege, const std::string& operation) {
    RefreshGrantsOf(object);
    if (!currentUser_ || !object.HasPrivilege(*currentUser_, privilege))
        RaiseInsufficientPrivileges(operation);
}

// ---- databases and stores ------------------------------------------------------

TVODDatabaseManager* TVODLocalSessionManager::OpenDatabase(const std::string& name, int32_t mode) {
    try {
        // The operation's text is composed only for the error.
        if (!IsLoggedIn())
            RaiseNotLoggedIn(ComposeMessage("OPEN DATABASE %s", {name}));
        const bool reading = configManager_->BeginReadUnlessUnchanged();
        TVODDatabaseContainer* database = nullptr;
        try {
            // The result is used below without a null test, so this relies on the lookup raising
            // an error for a name it cannot resolve. The handler then ends the read access if it
            // was taken.
            database = static_cast<TVODDatabaseContainer*>(
                config_->Databases().FindByNameFor(name, currentUser_, true));
        } catch (...) {
            if (reading)
                configManager_->EndRead();
            throw;
        }
        if (reading)
            configManager_->EndRead();
        // Runs after the read access has been given up, so opening the database does not hold it.
        return OpenDatabaseManager(*database, mode);
    } catch (const std::exception& error) {
        LogError(error, vodlogop::OpenDatabase);
        throw;
    }
}

// The manager is already known, so there is no lookup and no read access; the login is checked
// again, and a failure is logged under the same operation as a first opening.
void TVODLocalSessionManager::OpenDatabaseAgain(TVODLocalDatabaseManager& database, int32_t mode) {
    try {
        if (!IsLoggedIn())
            RaiseNotLoggedIn(ComposeMessage("OPEN DATABASE %s", {database.GetName()}));
        database.OpenAgain(mode);
    } catch (const std::exception& error) {
        LogError(error, vodlogop::OpenDatabase);
        throw;
    }
}

TVODStoreManager* TVODLocalSessionManager::OpenStore(const std::string& name, int32_t lockType,
                                                     bool rejectRemote) {
    try {
        return OpenStoreUnlogged(name, lockType, rejectRemote);
    } catch (const std::exception& error) {
        LogError(error, vodlogop::OpenStore);
        throw;
    }
}

// Does the work of OpenStore but leaves logging to the caller, so a failure raised here reaches
// the log only if the caller writes it.
TVODStoreManager* TVODLocalSessionManager::OpenStoreUnlogged(const std::string& name,
                                                             int32_t lockType, bool rejectRemote) {
    RequireLogin(ComposeMessage("OPEN STORE %s", {name}));
    configManager_->BeginRead();
    TVODStore* store = nullptr;
    try {
        store = static_cast<TVODStore*>(config_->Stores().FindByNameFor(name, currentUser_, true));
    } catch (...) {
        configManager_->EndRead();
        throw;
    }
    configManager_->EndRead();
    // Checked before the store manager is opened, so a remote store is turned down without being
    // opened.
    if (rejectRemote && store->StoreType() == kRemoteStore)
        RaiseRemoteStoreTarget(*store);
    return OpenStoreManager(*store, lockType);
}

TVODProgress* TVODLocalSessionManager::GetProgress() {
    return Progress.get();
}

int32_t TVODLocalSessionManager::GetConfigurationLockSlot() {
    // A configuration in memory shared by the process's sessions has no
    // slot of the session's own.
    if (Settings->GetConfigMemory() && !Settings->GetConfigFlag())
        return 0;
    // Zero is also the answer while there is no lock manager, so a caller cannot tell that case
    // from the shared one above.
    return lockManager_ ? lockManager_->GetSessionSlot() : 0;
}

void TVODLocalSessionManager::RefreshConfigurationIfChanged(TVODBaseTable& table) {
    // LogEvents shows the log: records written by other sessions and
    // processes make it stale.
    if (AnsiSameText(table.GetName(), "LogEvents")) {
        // The name is compared without regard to case. A log that is not open is skipped, and the
        // return below still applies: LogEvents does not depend on the configuration's state.
        if (logManager_ && logManager_->IsOpen()) {
            logManager_->BeginRead();
            try {
                logManager_->CheckForChanges();
            } catch (...) {
                logManager_->EndRead();
                throw;
            }
            logManager_->EndRead();
        }
        return;
    }
    if (configManager_ && configManager_->IsOpen())
        configManager_->RefreshIfChanged();
}

TVODEvalExecutionServices* TVODLocalSessionManager::GetExecutionServices() {
    return services_ ? services_->GetExecutionServices() : nullptr;
}

std::string TVODLocalSessionManager::GetCollationName(uint32_t collation) {
    return TVODEngineSessionManager::GetCollationName(collation);
}

uint32_t TVODLocalSessionManager::GetTickCount() {
    return TVODEnvironment::CurrentTicks();
}

// ---- configuration callbacks ---------------------------------------------------

void TVODLocalSessionManager::ModuleCallback(int32_t kind, void* data, int32_t& value) {
    switch (kind) {
        case kCallbackConfigPath:
        case kCallbackTempPath: {
            const std::string& path = kind == kCallbackConfigPath ? Settings->GetConfigPath()
                                                                  : Settings->GetTempTablesPath();
            const auto length = static_cast<int32_t>(path.size());
            // Meant for two calls: with null data, value receives the length in bytes; with a
            // buffer, value is its size on entry. For a path of 7 bytes, a size of 7 copies it and
            // a size of 6 copies nothing, leaving value at 6. No terminating zero is written, so
            // the module must add its own.
            if (!data)
                value = length;
            else if (value >= length)
                std::memcpy(data, path.data(), path.size());
            break;
        }
        case kCallbackProgress: {
            // Null data counts as 0 percent. The answer of ReportProgress goes back to the module
            // as 1 or 0.
            const int32_t percent = data ? *static_cast<const int32_t*>(data) : 0;
            value = ReportProgress(percent) ? 1 : 0;
            break;
        }
        case kCallbackStatusMessage:
            // The text must end in a zero byte, since no length is passed; the log message below
            // needs the same.
            if (data)
                StatusMessage(static_cast<const char*>(data), true);
            break;
        case kCallbackLogMessage:
            if (data)
                LogMessage(static_cast<const char*>(data));
            break;
        default:
            break;
    }
}

// An object held exclusively takes no shared lock as well. UnlockConfigObject makes the same test,
// so the two stay paired as long as the exclusive lock is neither gained nor lost between them.
void TVODLocalSessionManager::LockConfigObject(TVODLockableConfigObject& object) {
    if (object.HoldsLock(vodlock::Exclusive) || !lockManager_)
        return;
    lockManager_->LockObject(object, vodlock::Shared, kNoTimeLimit);
}

void TVODLocalSessionManager::UnlockConfigObject(TVODLockableConfigObject& object) {
    if (object.HoldsLock(vodlock::Exclusive) || !lockManager_)
        return;
    lockManager_->UnlockObject(object, vodlock::Shared);
}

void TVODLocalSessionManager::ConfigObjectLoadFailed(TVODLockableConfigObject& object,
                                                     const std::exception& error) {
    // Gives back the lock taken when loading began, and does so before logging, so that a failure
    // to log cannot leave it held. The error is logged and not raised again here.
    UnlockConfigObject(object);
    LogError(error, vodlogop::OpenSession);
}
