/*
 * Runs a session from naming through login to shutdown, and keeps the list of databases that work
 * through it. The manager held in manager_ marks the session as connected: Connect builds it,
 * passes the settings on, hooks up the events and logs in, while Disconnect closes the databases
 * first and drops the manager last. OpenDatabase and ReleaseDatabase count the uses of a database
 * and create or delete temporary ones as needed. In auto-session mode the session name is derived
 * from the component name plus a number, and is handed to databases and datasets under the same
 * owner.
 */
#include "engine/components/vodcomps.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/session/vodmixed.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TVODSession)

TVODSession::TVODSession(TComponent* AOwner) : TComponent(AOwner) {
    // The test comes before AddSession, so a refused session has not been registered with the
    // engine instance.
    for (TVODSession* sibling : SiblingSessions()) {
        if (sibling->AutoSessionName())
            DatabaseError("This auto-session already exists");
    }
    TVODEngineInstance& instance = TVODEngine::Instance();
    // These are starting values. Connect applies local_ to the manager only when the instance says
    // that sessions use their own engine settings.
    local_ = instance.Values();
    remote_.RemoteSignature = instance.Values().Signature;
    remote_.RemoteEncryptionPassword = instance.Values().EncryptionPassword;
    instance.AddSession(this);
}

TVODSession::~TVODSession() {
    try {
        Disconnect();
    } catch (...) {
        // Freeing goes on; the manager is dropped below in any case.
    }
    manager_.reset();
    TVODEngine::Instance().ReleaseSessionNumber(autoSessionNumber_);
    VODForgetSession(this);
    // Placed databases bound here move to the default session.
    while (!databases_.empty()) {
        // RemoveDatabase erases by pointer and does nothing for an absent entry, so it does no
        // harm if SessionFreed has already taken the database off the list. The explicit call
        // makes sure the list shrinks and the loop ends.
        TVODDatabase* database = databases_.back();
        database->SessionFreed();
        RemoveDatabase(database);
    }
    TVODEngine::Instance().RemoveSession(this);
}

void TVODSession::CheckInactive() const {
    if (Connected())
        DatabaseError("Cannot perform this operation on an open session");
}

void TVODSession::ChangeCS(std::string& Field, const std::string& Value) {
    // An equal value returns without the inactive check, so assigning the current value to an open
    // session raises no error.
    if (!TextEqualCS(Field, Value)) {
        CheckInactive();
        Field = Value;
    }
}

void TVODSession::SetSessionName(const std::string& Value) {
    if (Value == sessionName_)
        return;
    // An auto-session refuses outside renames; autoNaming_ is set only while UpdateAutoSessionName
    // makes its own call. An empty name passes this method but is refused later by Connect.
    if (autoSessionName_ && !autoNaming_)
        DatabaseError("Cannot perform this operation on the open auto-session");
    CheckInactive();
    TVODSession* other = TVODEngine::Instance().FindSession(Value);
    if (!Value.empty() && other != nullptr && other != this)
        DatabaseErrorFmt("Session name '%s' already exists", {Value});
    sessionName_ = Value;
}

void TVODSession::SetConnected(bool Value) {
    if (ComponentState().Contains(csLoading)) {
        // While loading, other properties may not have been read yet, so the wish to connect is
        // only remembered and Loaded acts on it.
        streamedConnected_ = Value;
        return;
    }
    if (Value)
        Connect();
    else
        Disconnect();
}

void TVODSession::Loaded() {
    TComponent::Loaded();
    // A name read while loading did not rename the session yet.
    if (autoSessionName_)
        UpdateAutoSessionName();
    const bool value = streamedConnected_;
    // The flag is cleared before connecting, so a failed attempt leaves no request behind.
    streamedConnected_ = false;
    if (!value)
        return;
    try {
        Connect();
    } catch (...) {
        // At design time the error is shown and loading goes on; at run time it reaches the
        // caller.
        if (!ComponentState().Contains(csDesigning))
            throw;
        ApplicationHandleException(this);
    }
}

TVODEngineSessionManager* TVODSession::GetSessionManager() {
    // Asking for the manager opens the session when needed, so this call can fire the connect
    // events, show a login prompt or throw.
    Connect();
    return manager_.get();
}

void TVODSession::Connect() {
    if (manager_)
        return;
    TVODEngineInstance& instance = TVODEngine::Instance();
    // Both remote checks come before any event or engine activation, so a refused remote session
    // has changed nothing.
    if (instance.EngineType() == etServer && sessionType_ == stRemote)
        DatabaseError("Cannot connect a remote session with the server engine");
    if (sessionType_ == stRemote)
        DatabaseError(
            "A remote session cannot be connected: this system reaches no database server");
    DefaultEngine()->SetActive(true);
    // The name is tested only after this event, so a missing name is reported once the handler has
    // run.
    DoBeforeConnect();
    if (sessionName_.empty())
        DatabaseError("Session name is missing");
    try {
        VODGuard(
            [&] {
                // The manager is stored before it is set up. A nested Connect from one of the
                // callbacks below therefore returns at once, and Disconnect can find the manager
                // if a later step fails.
                manager_ = std::make_unique<TVODMixedSessionManager>(&instance.EngineManager(),
                                                                     true, instance.Services());
                TVODEngineSessionManager& manager = *manager_;
                manager.KeepTablesOpen = keepTablesOpen_;
                manager.RecordLockProtocol = static_cast<uint8_t>(recordLockProtocol_);
                manager.RecordLockRetryCount = static_cast<uint32_t>(recordLockRetryCount_);
                manager.RecordLockWaitTime = static_cast<uint32_t>(recordLockWaitTime_);
                manager.RecordChangeDetection = recordChangeDetection_;
                manager.ForceBufferFlush = forceBufferFlush_;
                manager.SetProgressInterval(static_cast<uint32_t>(progressTimeInterval_));
                if (instance.UseLocalSessionEngineSettings())
                    local_.ApplyTo(*manager.Settings, false);
                // The callbacks capture this session, so the manager must not outlive it; the
                // destructor resets the manager for that reason too.
                manager.OnProgress = [this](int32_t percent, bool& continueWork) {
                    DoProgress(percent, continueWork);
                };
                manager.OnStatusMessage = [this](const std::string& text) {
                    DoStatusMessage(text);
                };
                manager.OnLogMessage = [this](const std::string& text) { DoLogMessage(text); };
                manager.OpenSession(TVODEnvironment::MachineName() + ":" +
                                        std::to_string(TVODEnvironment::ProcessIdentifier()),
                                    sessionName_, sessionDescription_);
                // The prompt has to be in place before Login, which is the step that may need
                // credentials from it.
                manager.OnLogin = [this](std::string& user, std::string& password,
                                         bool& continueLogin, bool& handled) {
                    LoginPrompt(handled, user, password, continueLogin);
                };
                manager.Login(loginUser_, loginPassword_);
            },
            TVODAbortRule::Silent);
        DoAfterConnect();
    } catch (...) {
        // Cleaning up through Disconnect also logs out and closes an engine session that had
        // already opened, for instance when the after-connect handler threw. The disconnect events
        // fire in this case as well.
        try {
            Disconnect();
        } catch (...) {
            // The connect error is the one to report.
        }
        // Needed when Disconnect itself threw early, for example in the before-disconnect handler;
        // a manager left here would make the session look connected.
        manager_.reset();
        throw;
    }
}

void TVODSession::Disconnect() {
    if (!manager_)
        return;
    DoBeforeDisconnect();
    // Closing or deleting one database may remove others from the list, so the index is checked
    // again on each pass. With three entries, if handling index 2 leaves only one, index 1 is
    // skipped and index 0 is still handled.
    for (size_t i = databases_.size(); i-- > 0;) {
        if (i >= databases_.size())
            continue;
        TVODDatabase* database = databases_[i];
        // Temporary databases were created by OpenDatabase and belong to the session, so they are
        // deleted; placed ones are only closed and can be opened again.
        if (database->Temporary())
            delete database;
        else
            database->Close();
    }
    VODGuard(
        [&] {
            // After a failed connect the manager may exist without an open session, and then there
            // is nothing to log out from.
            if (manager_->IsOpen) {
                manager_->Logout();
                manager_->CloseSession();
            }
            manager_.reset();
        },
        TVODAbortRule::Swallow);
    // Does nothing after a normal run, but drops the manager if the guarded block ended before its
    // own reset.
    manager_.reset();
    DoAfterDisconnect();
}

void TVODSession::LoginPrompt(bool& Handled, std::string& UserName, std::string& Password,
                              bool& Continue) {
    // A handler replaces the dialog completely. Without one, the dialog works on copies, so an
    // exception from it leaves the caller's user name and password unchanged.
    if (OnLogin) {
        Handled = true;
        OnLogin(this, UserName, Password, Continue);
        return;
    }
    std::string user = UserName;
    std::string password = Password;
    Handled = RunLoginDialog(sessionName_, user, password, Continue);
    UserName = user;
    Password = password;
}

void TVODSession::DoProgress(int32_t PercentDone, bool& Continue) {
    if (OnProgress)
        OnProgress(this, PercentDone, Continue);
}

void TVODSession::DoStatusMessage(const std::string& Message) {
    if (OnStatusMessage)
        OnStatusMessage(this, Message);
}

void TVODSession::DoLogMessage(const std::string& Message) {
    if (OnLogMessage)
        OnLogMessage(this, Message);
}

// ---- databases ----

void TVODSession::AddDatabase(TVODDatabase* Database) {
    // A database is listed once at most, so adding it twice is harmless.
    if (std::find(databases_.begin(), databases_.end(), Database) == databases_.end())
        databases_.push_back(Database);
}

void TVODSession::RemoveDatabase(TVODDatabase* Database) {
    databases_.erase(std::remove(databases_.begin(), databases_.end(), Database), databases_.end());
}

TVODDatabase* TVODSession::FindDatabase(const std::string& Name) const {
    for (TVODDatabase* database : databases_) {
        if (TextEqualCI(database->DatabaseName(), Name))
            return database;
    }
    return nullptr;
}

TVODDatabase* TVODSession::OpenDatabase(const std::string& Name) {
    Open();
    TVODDatabase* database = FindDatabase(Name);
    TVODDatabase* made = nullptr;
    if (database == nullptr) {
        // The new database is tracked in made as well, so the error path deletes only what this
        // call created; for a database that was found, made stays null and the delete does
        // nothing.
        made = database = new TVODDatabase(this);
        database->temporary_ = true;
        database->databaseName_ = Name;
        database->database_ = Name;
        database->keepConnection_ = keepConnections_;
    }
    try {
        database->Open();
    } catch (...) {
        delete made;
        throw;
    }
    // Counted only after a successful open. Each OpenDatabase needs one ReleaseDatabase: two opens
    // give a count of 2, and the second release brings it to 0.
    ++database->useCount_;
    return database;
}

void TVODSession::ReleaseDatabase(TVODDatabase* Database) {
    if (Database == nullptr)
        return;
    // The count never drops below zero, and a release at zero still goes on to the closing test
    // below.
    if (Database->useCount_ > 0)
        --Database->useCount_;
    // Datasets closed by their database's disconnection give it back
    // while it closes: nothing more to do then.
    if (Database->useCount_ == 0 && !Database->keepConnection_ && !Database->disconnecting_) {
        // A placed database is closed but kept. A temporary one is deleted unless its destruction
        // is already under way, which would otherwise delete it twice.
        if (!Database->temporary_)
            Database->Close();
        else if (!Database->destroying_)
            delete Database;
    }
}

int32_t TVODSession::Execute(const std::string& SQL, TParams* Params, TVODQuery* Query) {
    Open();
    return VODExecuteThrough(SQL, Params, Query, sessionName_, "Configuration", OnProgress,
                             OnStatusMessage, OnLogMessage);
}

// ---- auto-sessions ----

std::vector<TVODSession*> TVODSession::SiblingSessions() const {
    std::vector<TVODSession*> siblings;
    // Without an owner there are no siblings, so such a session passes the auto-session checks.
    if (Owner() == nullptr)
        return siblings;
    for (int32_t i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* session = dynamic_cast<TVODSession*>(Owner()->Components(i));
        if (session != nullptr && session != this)
            siblings.push_back(session);
    }
    return siblings;
}

void TVODSession::SetAutoSessionName(bool Value) {
    if (Value == autoSessionName_)
        return;
    TVODEngineInstance& instance = TVODEngine::Instance();
    if (!Value) {
        // Turning the mode off frees the number but leaves the current session name as it is.
        instance.ReleaseSessionNumber(autoSessionNumber_);
        autoSessionNumber_ = -1;
        autoSessionName_ = false;
        return;
    }
    CheckInactive();
    if (!SiblingSessions().empty())
        DatabaseError("The open auto-session can be the only open session");
    // The number is taken first because the name is built from it. If naming fails the number is
    // given back, and autoSessionName_ becomes true only when everything has worked.
    autoSessionNumber_ = instance.AllocateSessionNumber();
    try {
        UpdateAutoSessionName();
    } catch (...) {
        instance.ReleaseSessionNumber(autoSessionNumber_);
        autoSessionNumber_ = -1;
        throw;
    }
    autoSessionName_ = true;
}

void TVODSession::UpdateAutoSessionName() {
    autoNaming_ = true;
    try {
        // The stored number counts from 0 and the name from 1: a component called Main with number
        // 0 gets the session name Main_1.
        SetSessionName(Name() + "_" + std::to_string(autoSessionNumber_ + 1));
    } catch (...) {
        autoNaming_ = false;
        throw;
    }
    autoNaming_ = false;
    if (Owner() == nullptr)
        return;
    for (int32_t i = 0; i < Owner()->ComponentCount(); ++i)
        GiveSessionName(Owner()->Components(i));
}

void TVODSession::GiveSessionName(TComponent* component) {
    // Components that already carry the name are skipped, so their setters are not called without
    // need.
    if (auto* database = dynamic_cast<TVODDatabase*>(component);
        database != nullptr && !TextEqualCI(database->SessionName(), sessionName_))
        database->SetSessionName(sessionName_);
    if (auto* dataSet = dynamic_cast<TVODDBDataSet*>(component);
        dataSet != nullptr && !TextEqualCI(dataSet->SessionName(), sessionName_))
        dataSet->SetSessionName(sessionName_);
}

TVODSession* TVODSession::AutoSessionOf(const TComponent* owner) {
    for (int32_t i = 0; owner != nullptr && i < owner->ComponentCount(); ++i) {
        auto* session = dynamic_cast<TVODSession*>(owner->Components(i));
        if (session != nullptr && session->AutoSessionName())
            return session;
    }
    return nullptr;
}

void TVODSession::SetName(const std::string& NewName) {
    if (NewName == Name())
        return;
    // During loading the rename is left to Loaded, which derives the session name once the
    // component has been read.
    const bool follow = autoSessionName_ && !ComponentState().Contains(csLoading);
    // The session name changes with the component's: refused while open,
    // before anything is renamed.
    if (follow)
        CheckInactive();
    TComponent::SetName(NewName);
    if (follow)
        UpdateAutoSessionName();
}

void TVODSession::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Covers components added after the name was given out; those under another owner are left
    // alone.
    if (Operation == opInsert && autoSessionName_ && AComponent != this &&
        AComponent->Owner() == Owner())
        GiveSessionName(AComponent);
}
