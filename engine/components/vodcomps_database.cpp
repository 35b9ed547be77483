/*
 * Ties a named database component to a session and holds the engine manager that represents its
 * open connection. Connecting checks the name, binds to the session found by name, opens that
 * session and asks its manager for the database; disconnecting first closes the client datasets
 * and then gives the manager back. Transactions go straight to the manager, while a flag here
 * records whether one is active. Database names must be unique within a session regardless of
 * case, and the name, path and session change only while the database is closed, except during
 * loading.
 */
#include "engine/catalog/vodcursor.h"
#include "engine/components/vodcomps.h"
#include "engine/foundation/vodcollate.h"
#include "platform/db/dataset.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TVODDatabase)

TVODDatabase::TVODDatabase(TComponent* AOwner) : TCustomConnection(AOwner) {
    auto* owner = dynamic_cast<TVODSession*>(AOwner);
    // An owner that is itself a session wins; the default session is a fallback that the
    // auto-session lookup below may replace.
    session_ = owner != nullptr ? owner : DefaultSession();
    // An auto-session of the same owner takes the databases placed with it.
    if (TVODSession* automatic = owner == nullptr ? TVODSession::AutoSessionOf(AOwner) : nullptr)
        session_ = automatic;
    if (session_ != nullptr) {
        sessionName_ = session_->SessionName();
        session_->AddDatabase(this);
    }
}

TVODDatabase::~TVODDatabase() {
    // Set before Close so that BindSession returns at once and cannot attach a dying database to a
    // session.
    destroying_ = true;
    try {
        Close();
    } catch (...) {
        // Freeing goes on; the engine took the database back or never had it.
    }
    // Done after Close, because DoDisconnect needs session_ to give the manager back.
    if (session_ != nullptr)
        session_->RemoveDatabase(this);
}

void TVODDatabase::CheckOpen() const {
    if (!Connected())
        DatabaseError("Cannot perform this operation on a closed database");
}

void TVODDatabase::CheckClosed() const {
    if (Connected())
        DatabaseError("Cannot perform this operation on an open database");
}

void TVODDatabase::CheckDatabaseName() const {
    if (databaseName_.empty())
        DatabaseError("Database name is missing");
}

// Moves the database to the session its name refers to. When the lookup answers null, the present
// session stays; only MustExist also opens the session.
void TVODDatabase::BindSession(bool MustExist) {
    if (destroying_)
        return;
    TVODEngineInstance& instance = TVODEngine::Instance();
    TVODSession* found =
        MustExist ? instance.SessionByName(sessionName_) : instance.FindSession(sessionName_);
    if (found != nullptr && found != session_) {
        if (session_ != nullptr)
            session_->RemoveDatabase(this);
        session_ = found;
        session_->AddDatabase(this);
    }
    // Names are unique per session, so the check is repeated after a move. A clash leaves the
    // database in the new session but without a name.
    try {
        CheckDuplicateName(databaseName_);
    } catch (...) {
        databaseName_.clear();
        throw;
    }
    if (MustExist && session_ != nullptr)
        session_->Open();
}

void TVODDatabase::CheckDuplicateName(const std::string& Name) {
    if (session_ == nullptr || Name.empty())
        return;
    // Runs from the back because deleting a database makes its destructor call RemoveDatabase on
    // the session whose list is being walked.
    for (size_t i = session_->databases_.size(); i-- > 0;) {
        TVODDatabase* other = session_->databases_[i];
        if (other == this || !TextEqualCI(other->databaseName_, Name))
            continue;
        // An idle temporary database gives way to the new holder of the name; any other match,
        // such as "Sales" against "SALES", is an error.
        if (other->temporary_ && other->useCount_ == 0)
            delete other;
        else
            DatabaseErrorFmt("Database name '%s' already exists", {Name});
    }
}

void TVODDatabase::SessionFreed() {
    try {
        Close();
    } catch (...) {
        // The session is going; its databases are released with it.
    }
    TVODSession* old = session_;
    session_ = nullptr;
    if (old != nullptr)
        old->RemoveDatabase(this);
    // After losing any other session the database looks for a new one under a cleared name. When
    // the default session itself goes, it stays without one.
    if (old != DefaultSession()) {
        sessionName_.clear();
        BindSession(false);
    }
}

void TVODDatabase::Loaded() {
    TCustomConnection::Loaded();
    // A database streamed as connected is bound by DoConnect instead, which also opens the
    // session.
    if (!StreamedConnected())
        BindSession(false);
}

void TVODDatabase::DoConnect() {
    if (manager_ != nullptr)
        return;
    CheckDatabaseName();
    // Must come before GetSessionManager, since this call settles session_ and opens it.
    BindSession(true);
    TVODEngineSessionManager* sessionManager = session_->GetSessionManager();
    VODGuard([&] { manager_ = sessionManager->OpenDatabase(database_, 1); }, TVODAbortRule::Silent);
}

void TVODDatabase::DoDisconnect() {
    if (manager_ == nullptr)
        return;
    disconnecting_ = true;
    // Shared by both ways out, so the use count and both flags are reset even when closing throws.
    auto finish = [this] {
        useCount_ = 0;
        inTransaction_ = false;
        disconnecting_ = false;
    };
    try {
        VODGuard(
            [&] {
                // The loop works on its own copy of the list, so clients that detach while closing
                // do not shift its indexes.
                const std::vector<TObject*> clients = Clients();
                for (size_t i = clients.size(); i-- > 0;) {
                    if (auto* bound = dynamic_cast<TVODDBDataSet*>(clients[i])) {
                        // Also gives back a prepared query's statement,
                        // which the engine database frees with itself.
                        bound->CancelAndClose();
                    } else if (auto* dataSet = dynamic_cast<TDataSet*>(clients[i])) {
                        // A pending edit or insert is dropped, not posted.
                        if (dataSet->State() == dsEdit || dataSet->State() == dsInsert)
                            dataSet->Cancel();
                        dataSet->Close();
                    }
                }
                if (manager_ != nullptr && session_ != nullptr && session_->Connected())
                    session_->manager_->CloseDatabase(manager_);
            },
            TVODAbortRule::Swallow);
    } catch (...) {
        finish();
        throw;
    }
    // A database whose session already went has no manager to give back.
    manager_ = nullptr;
    finish();
}

void TVODDatabase::StartTransaction(const std::vector<std::string>& Tables, int32_t Timeout) {
    CheckOpen();
    if (inTransaction_)
        DatabaseErrorFmt("Database '%s' already has an active transaction", {databaseName_});
    VODGuard([&] { manager_->StartTransaction(Tables, Timeout); }, TVODAbortRule::Silent);
    // Recorded only after the guarded call, so an exception leaving it does not mark a transaction
    // as active.
    transactionTables_ = Tables;
    inTransaction_ = true;
}

void TVODDatabase::StartTransaction(const std::vector<Variant>& Tables, int32_t Timeout) {
    std::vector<std::string> names;
    for (size_t i = 0; i < Tables.size(); ++i) {
        // Flag bits are masked off before the type test. The position reported is zero-based: a
        // number as third element is reported as position 2.
        const TVarType type = Tables[i].VarType() & varTypeMask;
        if (type != varString && type != varOleStr)
            DatabaseErrorFmt("Invalid table name passed to StartTransaction in position %s",
                             {std::to_string(i)});
        std::string name = Tables[i].AsString();
        // Cuts the name at its first NUL; without one, find returns npos and the whole name is
        // kept.
        name = name.substr(0, name.find('\0'));
        names.push_back(name);
    }
    StartTransaction(names, Timeout);
}

void TVODDatabase::Commit(bool ForceFlush) {
    CheckOpen();
    if (!inTransaction_)
        DatabaseErrorFmt("Database '%s' has no active transaction", {databaseName_});
    VODGuard([&] { manager_->Commit(ForceFlush, false); }, TVODAbortRule::Swallow);
    // An exception leaving the guard skips this, so the transaction still counts as active and
    // Rollback stays possible.
    inTransaction_ = false;
}

void TVODDatabase::Rollback() {
    CheckOpen();
    if (!inTransaction_)
        DatabaseErrorFmt("Database '%s' has no active transaction", {databaseName_});
    VODGuard([&] { manager_->Rollback(); }, TVODAbortRule::Swallow);
    inTransaction_ = false;
}

int32_t TVODDatabase::Execute(const std::string& SQL, TParams* Params, TVODQuery* Query) {
    // Opens a closed database on demand; the statement then runs by session and database name, not
    // through manager_.
    Open();
    return VODExecuteThrough(SQL, Params, Query, sessionName_, databaseName_, OnProgress,
                             OnStatusMessage, OnLogMessage);
}

void TVODDatabase::SetDatabaseName(const std::string& Value) {
    if (ComponentState().Contains(csLoading)) {
        databaseName_ = Value;
        return;
    }
    // Compared before CheckClosed, so setting the same name on an open database is accepted. A
    // change of case alone is ignored and the old spelling stays.
    if (TextEqualCI(Value, databaseName_))
        return;
    CheckClosed();
    CheckDuplicateName(Value);
    databaseName_ = Value;
}

void TVODDatabase::SetDatabase(const std::string& Value) {
    if (TextEqualCI(Value, database_))
        return;
    CheckClosed();
    database_ = Value;
}

void TVODDatabase::SetKeepConnection(bool Value) {
    keepConnection_ = Value;
    // Once connections are no longer kept, one without users is closed right away.
    if (!Value && useCount_ == 0)
        Close();
}

void TVODDatabase::SetSessionName(const std::string& Value) {
    if (ComponentState().Contains(csLoading)) {
        sessionName_ = Value;
        return;
    }
    if (Value == sessionName_)
        return;
    CheckClosed();
    sessionName_ = Value;
    // If no session has this name yet, the old one stays bound and DoConnect looks the name up
    // again.
    BindSession(false);
}
