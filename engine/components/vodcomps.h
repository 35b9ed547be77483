#pragma once
// The components through which the application reaches the engine.
//
// TVODEngineInstance is the one process-wide holder of the engine settings,
// the engine manager and the list of session components; every TVODEngine
// component is a view of it. TVODSession stands for one engine session: its
// login, record-lock and local engine settings, the engine session manager
// while connected, and the database components bound to it. TVODDatabase
// opens one engine database through its session and runs transactions and
// single statements on it. EVODError carries an engine error into the
// data-access layer.
//
// The module creates, on first use, a default engine component and the
// session "Default", so that anything naming no session finds one.

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/vodcursor.h"
#include "engine/foundation/voderror.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodsessionmgr.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/fielddefs.h"
#include "platform/db/params.h"
#include "platform/rtl/component.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/variant.h"

class TVODDatabase;
class TVODEngine;
class TVODQuery;
class TVODSession;
class TVODSessionServices;

enum TVODEngineType { etClient, etServer };
enum TVODSessionType { stLocal, stRemote };
enum TVODRecordLockProtocol { lpPessimistic, lpOptimistic };
enum TVODLogCategory { lcInformation, lcWarning, lcError };
// A set of log categories: bit 0 information, bit 1 warning, bit 2 error.
using TVODLogCategories = uint32_t;
inline constexpr TVODLogCategories kVODAllLogCategories = 0x7;

using TVODProgressEvent = std::function<void(TObject* Sender, int32_t PercentDone, bool& Continue)>;
using TVODStatusMessageEvent = std::function<void(TObject* Sender, const std::string& Message)>;
using TVODLogMessageEvent = std::function<void(TObject* Sender, const std::string& Message)>;
using TVODSessionLoginEvent = std::function<void(TObject* Sender, std::string& UserName,
                                                 std::string& Password, bool& Continue)>;

// ---------------------------------------------------------------------------
// Engine errors in the data-access layer.

class EVODError : public EDatabaseError {
public:
    // All four fields copied; the message is the engine exception's own
    // (with its error-number prefix).
    explicit EVODError(const EVODException& E);
    // Any other exception: ErrorCode 9999, ErrorMsg its message.
    explicit EVODError(const std::exception& E);

    int32_t ErrorCode() const { return errorCode_; }
    const std::string& ErrorMsg() const { return errorMsg_; }
    int32_t Line() const { return line_; }
    int32_t Column() const { return column_; }

private:
    int32_t errorCode_ = 0;
    std::string errorMsg_;
    int32_t line_ = 0;
    int32_t column_ = 0;
};

// What an engine abort becomes in an operation: the silent abort (EAbort)
// or nothing at all.
enum class TVODAbortRule { Silent, Swallow };

// Runs Action converting what the engine raises: its abort as Rule says,
// EAbort, EDatabaseError (EVODError included) untouched, any other
// exception as EVODError. Answers False when an abort was swallowed.
bool VODGuard(const std::function<void()>& Action, TVODAbortRule Rule);
// Called inside a catch block of a guarded action: converts the exception
// being handled as VODGuard says. Answers False when an abort was swallowed.
bool VODGuardCaught(TVODAbortRule Rule);
// VODGuard for an action called in place, without a function object: the
// per-field reads of a result row pass through it.
template <class TAction>
bool VODGuardInPlace(TAction&& Action, TVODAbortRule Rule) {
    try {
        Action();
    } catch (...) {
        return VODGuardCaught(Rule);
    }
    return true;
}
// Called inside a catch block: raises the exception being handled, EAbort
// and EDatabaseError as they are, anything else as EVODError.
[[noreturn]] void VODRaiseConverted();

// ---------------------------------------------------------------------------
// Settings shared by the engine and a session's local engine settings.

struct TVODEngineSettingValues {
    std::string Signature = kVODDefaultSignature;
    std::string EncryptionPassword = kVODDefaultEncryptionPassword;
    bool LargeFileSupport = false;
    bool ExclusiveFileAccess = false;
    bool StandardNullBehavior = true;
    bool ConfigMemory = false;
    std::string ConfigPath;
    std::string ConfigName = "VODConfig";
    std::string ConfigExtension = ".VODCfg";
    std::string LockExtension = ".VODLck";
    std::string LogExtension = ".VODLog";
    int32_t MaxLogFileSize = 1048576;
    TVODLogCategories LogCategories = kVODAllLogCategories;
    std::string CatalogName = "VODDatabase";
    std::string CatalogExtension = ".VODCat";
    std::string BackupExtension = ".VODBkp";
    std::string UpdateExtension = ".VODUpd";
    std::string TableExtension = ".VODTbl";
    std::string TableIndexExtension = ".VODIdx";
    std::string TableBlobExtension = ".VODBlb";
    std::string TablePublishExtension = ".VODPbl";
    std::string TempTablesPath;
    // User passwords stay hidden unless asked for.
    bool ShowUserPasswords = false;
    bool ShowDatabaseCatalogVersions = true;

    TVODEngineSettingValues();
    // Copies the values into an engine manager's settings in the order the
    // engine start uses; a session has no exclusive-file-access setting.
    void ApplyTo(TVODEngineManagerSettings& Target, bool WithExclusiveFileAccess) const;
};

// ---------------------------------------------------------------------------

class TVODEngineInstance {
public:
    TVODEngineInstance();
    ~TVODEngineInstance();
    TVODEngineInstance(const TVODEngineInstance&) = delete;
    TVODEngineInstance& operator=(const TVODEngineInstance&) = delete;

    void ResetDefaults();
    bool Active() const { return manager_->IsActive(); }
    void SetActive(bool Value);

    void AddSession(TVODSession* Session);
    void RemoveSession(TVODSession* Session);
    TVODSession* FindSession(const std::string& Name);
    // Raises "Session name '%s' is not valid" for an unknown name.
    TVODSession* SessionByName(const std::string& Name);
    int32_t SessionCount();
    TVODSession* Sessions(int32_t Index);
    int32_t AllocateSessionNumber();
    void ReleaseSessionNumber(int32_t Number);
    void CloseAllSessions();
    void FreeAllSessions();

    TVODEngineManager& EngineManager() { return *manager_; }
    TVODSessionServices* Services() { return services_.get(); }
    const TVODEngineSettingValues& Values() const { return values_; }

    // ---- settings ----
    TVODEngineType EngineType() const { return engineType_; }
    void SetEngineType(TVODEngineType Value);
    bool UseLocalSessionEngineSettings() const { return useLocal_; }
    void SetUseLocalSessionEngineSettings(bool Value) { Change(useLocal_, Value); }
    bool StoreActive() const { return storeActive_; }
    void SetStoreActive(bool Value) { storeActive_ = Value; }

    void SetSignature(const std::string& Value) { ChangeCS(values_.Signature, Value); }
    void SetEncryptionPassword(const std::string& Value) {
        ChangeCS(values_.EncryptionPassword, Value);
    }
    void SetLargeFileSupport(bool Value) { Change(values_.LargeFileSupport, Value); }
    void SetExclusiveFileAccess(bool Value) { Change(values_.ExclusiveFileAccess, Value); }
    void SetStandardNullBehavior(bool Value) { Change(values_.StandardNullBehavior, Value); }
    void SetConfigMemory(bool Value) { Change(values_.ConfigMemory, Value); }
    void SetConfigPath(const std::string& Value) { ChangeCS(values_.ConfigPath, Value); }
    void SetConfigName(const std::string& Value) { ChangeCS(values_.ConfigName, Value); }
    void SetConfigExtension(const std::string& Value) {
        ChangeExtension(values_.ConfigExtension, Value);
    }
    void SetLockExtension(const std::string& Value) {
        ChangeExtension(values_.LockExtension, Value);
    }
    void SetLogExtension(const std::string& Value) { ChangeExtension(values_.LogExtension, Value); }
    void SetMaxLogFileSize(int32_t Value);
    void SetLogCategories(TVODLogCategories Value) { Change(values_.LogCategories, Value); }
    void SetCatalogName(const std::string& Value) { ChangeCS(values_.CatalogName, Value); }
    void SetCatalogExtension(const std::string& Value) {
        ChangeExtension(values_.CatalogExtension, Value);
    }
    void SetBackupExtension(const std::string& Value) {
        ChangeExtension(values_.BackupExtension, Value);
    }
    void SetUpdateExtension(const std::string& Value) {
        ChangeExtension(values_.UpdateExtension, Value);
    }
    void SetTableExtension(const std::string& Value) {
        ChangeExtension(values_.TableExtension, Value);
    }
    void SetTableIndexExtension(const std::string& Value) {
        ChangeExtension(values_.TableIndexExtension, Value);
    }
    void SetTableBlobExtension(const std::string& Value) {
        ChangeExtension(values_.TableBlobExtension, Value);
    }
    void SetTablePublishExtension(const std::string& Value) {
        ChangeExtension(values_.TablePublishExtension, Value);
    }
    void SetTempTablesPath(const std::string& Value) { ChangeCS(values_.TempTablesPath, Value); }
    void SetShowUserPasswords(bool Value) { Change(values_.ShowUserPasswords, Value); }
    void SetShowDatabaseCatalogVersions(bool Value) {
        Change(values_.ShowDatabaseCatalogVersions, Value);
    }

    // Settings of the server engine, kept and clamped only: this system
    // runs no database server.
    struct TServerSettings {
        std::string ServerName = "VODSrvr";
        std::string ServerDescription = "VadorirOR Server";
        std::string ServerAddress;
        int32_t ServerPort = 12010;
        int32_t ServerThreadCacheSize = 10;
        bool ServerEncryptedOnly = false;
        int32_t ServerSessionTimeout = 180;
        int32_t ServerDeadSessionInterval = 30;
        int32_t ServerDeadSessionExpiration = 300;
        int32_t ServerMaxDeadSessions = 64;
        std::vector<std::string> ServerAuthorizedAddresses{"*"};
        std::vector<std::string> ServerBlockedAddresses;
        bool ServerRunJobs = true;
        std::string ServerJobCategory;
    };
    const TServerSettings& Server() const { return server_; }
    void SetServerName(const std::string& Value) { Change(server_.ServerName, Value); }
    void SetServerDescription(const std::string& Value) {
        Change(server_.ServerDescription, Value);
    }
    void SetServerAddress(const std::string& Value) { Change(server_.ServerAddress, Value); }
    void SetServerPort(int32_t Value) { Change(server_.ServerPort, Value); }
    void SetServerThreadCacheSize(int32_t Value) {
        Change(server_.ServerThreadCacheSize, std::max(Value, 1));
    }
    void SetServerEncryptedOnly(bool Value) { Change(server_.ServerEncryptedOnly, Value); }
    void SetServerSessionTimeout(int32_t Value) {
        Change(server_.ServerSessionTimeout, std::max(Value, 60));
    }
    void SetServerDeadSessionInterval(int32_t Value) {
        Change(server_.ServerDeadSessionInterval, std::max(Value, 30));
    }
    void SetServerDeadSessionExpiration(int32_t Value) {
        Change(server_.ServerDeadSessionExpiration, std::max(Value, 10));
    }
    void SetServerMaxDeadSessions(int32_t Value) {
        Change(server_.ServerMaxDeadSessions, std::max(Value, 1));
    }
    // Refused while started even when equal; the list is copied.
    void SetServerAuthorizedAddresses(const std::vector<std::string>& Value);
    void SetServerBlockedAddresses(const std::vector<std::string>& Value);
    void SetServerRunJobs(bool Value) { Change(server_.ServerRunJobs, Value); }
    void SetServerJobCategory(const std::string& Value) {
        ChangeCI(server_.ServerJobCategory, Value);
    }

    // Engine events; Sender is the engine component that assigned them.
    void SetEngineEvent(TNotifyEvent& Slot, TVODEngine*& SlotSender, TNotifyEvent Value,
                        TVODEngine* Sender);
    TNotifyEvent BeforeStart, AfterStart, BeforeStop, AfterStop;
    TVODEngine* BeforeStartSender = nullptr;
    TVODEngine* AfterStartSender = nullptr;
    TVODEngine* BeforeStopSender = nullptr;
    TVODEngine* AfterStopSender = nullptr;

private:
    // Raises "Cannot perform this operation when the engine has been
    // started" while the engine runs.
    void CheckNotStarted();
    template <class T>
    void Change(T& Field, const T& Value) {
        if (Field != Value) {
            CheckNotStarted();
            Field = Value;
        }
    }
    void ChangeCI(std::string& Field, const std::string& Value);
    void ChangeCS(std::string& Field, const std::string& Value);
    // As ChangeCS, with a "." put in front when missing: file names are
    // case-sensitive, so an extension differing only in case is another one.
    void ChangeExtension(std::string& Field, const std::string& Value);
    void Fire(const TNotifyEvent& Event, TVODEngine* Sender);

    std::unique_ptr<TVODEngineManager> manager_;
    std::unique_ptr<TVODSessionServices> services_;
    TVODEngineType engineType_ = etClient;
    bool useLocal_ = false;
    bool storeActive_ = true;
    TVODEngineSettingValues values_;
    TServerSettings server_;
    std::vector<TVODSession*> sessions_;
    std::set<int32_t> sessionNumbers_;
    // Re-entrant: freeing sessions unregisters them under the same lock.
    std::recursive_mutex section_;
};

// ---------------------------------------------------------------------------

class TVODEngine : public TComponent {
    VOD_CLASS(TVODEngine, TComponent)

public:
    explicit TVODEngine(TComponent* AOwner);
    ~TVODEngine() override;

    // The process-wide settings holder every engine component shows.
    static TVODEngineInstance& Instance();
    static const char* EngineVersion() { return "2.13 Build 3"; }

    bool Active() const { return Instance().Active(); }
    // While loading only the value is kept (and the engine stopped);
    // Loaded applies it.
    void SetActive(bool Value);
    void Loaded() override;

    void SetBeforeStart(TNotifyEvent Value);
    void SetAfterStart(TNotifyEvent Value);
    void SetBeforeStop(TNotifyEvent Value);
    void SetAfterStop(TNotifyEvent Value);

    void AddSession(TVODSession* Session) { Instance().AddSession(Session); }
    void RemoveSession(TVODSession* Session) { Instance().RemoveSession(Session); }
    TVODSession* FindSession(const std::string& Name) { return Instance().FindSession(Name); }
    TVODSession* SessionByName(const std::string& Name) { return Instance().SessionByName(Name); }
    int32_t AllocateSessionNumber() { return Instance().AllocateSessionNumber(); }
    void ReleaseSessionNumber(int32_t Number) { Instance().ReleaseSessionNumber(Number); }
    TVODEngineManager& EngineManager() { return Instance().EngineManager(); }

private:
    bool streamedActive_ = false;
};

// ---------------------------------------------------------------------------

class TVODSession : public TComponent {
    VOD_CLASS(TVODSession, TComponent)

public:
    explicit TVODSession(TComponent* AOwner);
    ~TVODSession() override;

    static const char* EngineVersion() { return "2.13 Build 3"; }

    bool Connected() const { return manager_ != nullptr; }
    void SetConnected(bool Value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    void Loaded() override;
    // An automatic session name follows the component's name.
    void SetName(const std::string& NewName) override;
    // A dataset or database put on the owner of an auto-session takes it.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The session of owner whose name is automatic, or none.
    static TVODSession* AutoSessionOf(const TComponent* owner);
    // Connects when not connected.
    TVODEngineSessionManager* GetSessionManager();
    // Raises "Cannot perform this operation on an open session".
    void CheckInactive() const;

    // ---- databases ----
    TVODDatabase* FindDatabase(const std::string& Name) const;
    // The database component named Name, made as a temporary one when none
    // exists; opened and its use count raised.
    TVODDatabase* OpenDatabase(const std::string& Name);
    void ReleaseDatabase(TVODDatabase* Database);
    int32_t DatabaseCount() const { return static_cast<int32_t>(databases_.size()); }
    TVODDatabase* Databases(int32_t Index) const { return databases_.at(Index); }

    // Runs one statement on "Configuration" through Query, or through a
    // temporary query when none is given; answers the rows affected. Params,
    // when given, go in and their output values come back.
    int32_t Execute(const std::string& SQL, TParams* Params = nullptr, TVODQuery* Query = nullptr);
    // The session manager's login callback.
    void LoginPrompt(bool& Handled, std::string& UserName, std::string& Password, bool& Continue);

    // ---- settings ----
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& Value);
    // An auto-session names itself "<component name>_<n>", n the lowest
    // free session number plus one, and hands that name to the database
    // components of its owner; it must be the owner's only session.
    bool AutoSessionName() const { return autoSessionName_; }
    void SetAutoSessionName(bool Value);
    const std::string& SessionDescription() const { return sessionDescription_; }
    void SetSessionDescription(const std::string& Value) { Change(sessionDescription_, Value); }
    TVODSessionType SessionType() const { return sessionType_; }
    void SetSessionType(TVODSessionType Value) { Change(sessionType_, Value); }
    bool KeepConnections() const { return keepConnections_; }
    void SetKeepConnections(bool Value) { keepConnections_ = Value; }
    bool KeepTablesOpen() const { return keepTablesOpen_; }
    void SetKeepTablesOpen(bool Value) { Change(keepTablesOpen_, Value); }
    int32_t ProgressTimeInterval() const { return progressTimeInterval_; }
    void SetProgressTimeInterval(int32_t Value) {
        Change(progressTimeInterval_, std::max(Value, 100));
    }
    bool ForceBufferFlush() const { return forceBufferFlush_; }
    void SetForceBufferFlush(bool Value) { Change(forceBufferFlush_, Value); }
    TVODRecordLockProtocol RecordLockProtocol() const { return recordLockProtocol_; }
    void SetRecordLockProtocol(TVODRecordLockProtocol Value) { Change(recordLockProtocol_, Value); }
    int32_t RecordLockRetryCount() const { return recordLockRetryCount_; }
    void SetRecordLockRetryCount(int32_t Value) {
        Change(recordLockRetryCount_, std::max(Value, 0));
    }
    int32_t RecordLockWaitTime() const { return recordLockWaitTime_; }
    void SetRecordLockWaitTime(int32_t Value) { Change(recordLockWaitTime_, std::max(Value, 0)); }
    bool RecordChangeDetection() const { return recordChangeDetection_; }
    void SetRecordChangeDetection(bool Value) { Change(recordChangeDetection_, Value); }
    const std::string& LoginUser() const { return loginUser_; }
    void SetLoginUser(const std::string& Value) { Change(loginUser_, Value); }
    void SetLoginPassword(const std::string& Value) { Change(loginPassword_, Value); }

    // The local engine settings, copied from the engine at construction.
    const TVODEngineSettingValues& Local() const { return local_; }
    void SetLocalSignature(const std::string& Value) { ChangeCS(local_.Signature, Value); }
    void SetLocalEncryptionPassword(const std::string& Value) {
        ChangeCS(local_.EncryptionPassword, Value);
    }
    void SetLocalLargeFileSupport(bool Value) { Change(local_.LargeFileSupport, Value); }
    void SetLocalStandardNullBehavior(bool Value) { Change(local_.StandardNullBehavior, Value); }
    void SetLocalConfigMemory(bool Value) { Change(local_.ConfigMemory, Value); }
    void SetLocalConfigPath(const std::string& Value) { ChangeCS(local_.ConfigPath, Value); }
    void SetLocalConfigName(const std::string& Value) { ChangeCS(local_.ConfigName, Value); }
    void SetLocalConfigExtension(const std::string& Value) {
        ChangeCS(local_.ConfigExtension, Value);
    }
    void SetLocalLockExtension(const std::string& Value) { ChangeCS(local_.LockExtension, Value); }
    void SetLocalLogExtension(const std::string& Value) { ChangeCS(local_.LogExtension, Value); }
    void SetLocalMaxLogFileSize(int32_t Value) { Change(local_.MaxLogFileSize, Value); }
    void SetLocalLogCategories(TVODLogCategories Value) { Change(local_.LogCategories, Value); }
    void SetLocalCatalogName(const std::string& Value) { ChangeCS(local_.CatalogName, Value); }
    void SetLocalCatalogExtension(const std::string& Value) {
        ChangeCS(local_.CatalogExtension, Value);
    }
    void SetLocalBackupExtension(const std::string& Value) {
        ChangeCS(local_.BackupExtension, Value);
    }
    void SetLocalUpdateExtension(const std::string& Value) {
        ChangeCS(local_.UpdateExtension, Value);
    }
    void SetLocalTableExtension(const std::string& Value) {
        ChangeCS(local_.TableExtension, Value);
    }
    void SetLocalTableIndexExtension(const std::string& Value) {
        ChangeCS(local_.TableIndexExtension, Value);
    }
    void SetLocalTableBlobExtension(const std::string& Value) {
        ChangeCS(local_.TableBlobExtension, Value);
    }
    void SetLocalTablePublishExtension(const std::string& Value) {
        ChangeCS(local_.TablePublishExtension, Value);
    }
    void SetLocalTempTablesPath(const std::string& Value) {
        ChangeCS(local_.TempTablesPath, Value);
    }
    void SetLocalShowUserPasswords(bool Value) { Change(local_.ShowUserPasswords, Value); }
    void SetLocalShowDatabaseCatalogVersions(bool Value) {
        Change(local_.ShowDatabaseCatalogVersions, Value);
    }

    // Remote settings: kept only, since this system reaches no database
    // server (connecting an stRemote session is refused).
    struct TRemoteSettings {
        int32_t RemoteCompression = 0;
        std::string RemoteSignature;
        std::string RemoteEncryptionPassword;
        bool RemoteEncryption = false;
        std::string RemoteHost;
        std::string RemoteAddress = "127.0.0.1";
        int32_t RemotePort = 12010;
        std::string RemoteService;
        bool RemoteTrace = false;
        int32_t RemoteTimeout = 180;
        bool RemotePing = true;
        int32_t RemotePingInterval = 60;
    };
    const TRemoteSettings& Remote() const { return remote_; }
    void SetRemoteCompression(int32_t Value) {
        remote_.RemoteCompression = std::min(std::max(Value, 0), 9);
    }
    void SetRemoteSignature(const std::string& Value) { ChangeCS(remote_.RemoteSignature, Value); }
    void SetRemoteEncryptionPassword(const std::string& Value) {
        ChangeCS(remote_.RemoteEncryptionPassword, Value);
    }
    void SetRemoteEncryption(bool Value) { Change(remote_.RemoteEncryption, Value); }
    void SetRemoteHost(const std::string& Value) { Change(remote_.RemoteHost, Value); }
    void SetRemoteAddress(const std::string& Value) { Change(remote_.RemoteAddress, Value); }
    void SetRemotePort(int32_t Value) { Change(remote_.RemotePort, Value); }
    void SetRemoteService(const std::string& Value) { Change(remote_.RemoteService, Value); }
    void SetRemoteTrace(bool Value) { remote_.RemoteTrace = Value; }
    void SetRemoteTimeout(int32_t Value) { remote_.RemoteTimeout = std::max(Value, 60); }
    void SetRemotePing(bool Value) { remote_.RemotePing = Value; }
    void SetRemotePingInterval(int32_t Value) { remote_.RemotePingInterval = std::max(Value, 30); }

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
    TVODProgressEvent OnProgress;
    TVODStatusMessageEvent OnStatusMessage;
    TVODLogMessageEvent OnLogMessage;
    TVODSessionLoginEvent OnLogin;

protected:
    virtual void DoBeforeConnect() { Fire(BeforeConnect); }
    virtual void DoAfterConnect() { Fire(AfterConnect); }
    virtual void DoBeforeDisconnect() { Fire(BeforeDisconnect); }
    virtual void DoAfterDisconnect() { Fire(AfterDisconnect); }
    virtual void DoProgress(int32_t PercentDone, bool& Continue);
    virtual void DoStatusMessage(const std::string& Message);
    virtual void DoLogMessage(const std::string& Message);

private:
    friend class TVODDatabase;

    void Connect();
    void Disconnect();
    void AddDatabase(TVODDatabase* Database);
    void RemoveDatabase(TVODDatabase* Database);
    void Fire(const TNotifyEvent& Event) {
        if (Event) {
            Event(this);
        }
    }
    template <class T>
    void Change(T& Field, const T& Value) {
        if (Field != Value) {
            CheckInactive();
            Field = Value;
        }
    }
    void ChangeCS(std::string& Field, const std::string& Value);

    // The other session components of the owner.
    std::vector<TVODSession*> SiblingSessions() const;
    void UpdateAutoSessionName();
    // Gives a dataset or database component this session's name.
    void GiveSessionName(TComponent* component);

    std::unique_ptr<TVODEngineSessionManager> manager_;
    std::vector<TVODDatabase*> databases_;
    bool streamedConnected_ = false;
    bool autoSessionName_ = false;
    bool autoNaming_ = false;
    int32_t autoSessionNumber_ = -1;
    bool keepConnections_ = true;
    bool keepTablesOpen_ = false;
    std::string sessionName_;
    std::string sessionDescription_;
    int32_t progressTimeInterval_ = 1000;
    bool forceBufferFlush_ = false;
    TVODRecordLockProtocol recordLockProtocol_ = lpPessimistic;
    int32_t recordLockRetryCount_ = 15;
    int32_t recordLockWaitTime_ = 100;
    bool recordChangeDetection_ = false;
    std::string loginUser_;
    std::string loginPassword_;
    TVODSessionType sessionType_ = stLocal;
    TVODEngineSettingValues local_;
    TRemoteSettings remote_;
};

// ---------------------------------------------------------------------------

class TVODDatabase : public TCustomConnection {
    VOD_CLASS(TVODDatabase, TCustomConnection)

public:
    explicit TVODDatabase(TComponent* AOwner);
    ~TVODDatabase() override;

    static const char* EngineVersion() { return "2.13 Build 3"; }

    // Raise "Cannot perform this operation on a closed database", "... on
    // an open database" and "Database name is missing".
    void CheckOpen() const;
    void CheckClosed() const;
    void CheckDatabaseName() const;

    virtual void StartTransaction(const std::vector<std::string>& Tables, int32_t Timeout = -1);
    // Each entry must be text (Variant strings); another kind raises
    // "Invalid table name passed to StartTransaction in position %s".
    virtual void StartTransaction(const std::vector<Variant>& Tables, int32_t Timeout);
    virtual void Commit(bool ForceFlush = false);
    virtual void Rollback();
    bool InTransaction() const { return inTransaction_; }
    const std::vector<std::string>& TransactionTables() const { return transactionTables_; }

    // Runs one statement through Query, or through a temporary query when
    // none is given; answers the rows affected. Params, when given, go in
    // and their output values come back.
    int32_t Execute(const std::string& SQL, TParams* Params = nullptr, TVODQuery* Query = nullptr);

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& Value);
    const std::string& Database() const { return database_; }
    void SetDatabase(const std::string& Value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& Value);
    bool KeepConnection() const { return keepConnection_; }
    void SetKeepConnection(bool Value);
    bool Temporary() const { return temporary_; }
    int32_t UseCount() const { return useCount_; }
    TVODSession* Session() const { return session_; }
    TVODDatabaseManager* DatabaseManager() const { return manager_; }
    void Loaded() override;

    TVODProgressEvent OnProgress;
    TVODStatusMessageEvent OnStatusMessage;
    TVODLogMessageEvent OnLogMessage;

protected:
    bool GetConnected() const override { return manager_ != nullptr; }
    void DoConnect() override;
    void DoDisconnect() override;

private:
    friend class TVODSession;

    void BindSession(bool MustExist);
    void CheckDuplicateName(const std::string& Name);
    // The bound session is going away.
    void SessionFreed();

    bool keepConnection_ = true;
    int32_t useCount_ = 0;
    TVODDatabaseManager* manager_ = nullptr;
    bool inTransaction_ = false;
    std::vector<std::string> transactionTables_;
    TVODSession* session_ = nullptr;
    std::string sessionName_;
    std::string databaseName_;
    std::string database_;
    bool temporary_ = false;
    bool destroying_ = false;
    bool disconnecting_ = false;
};

// Runs SQL through Query, or through a temporary query freed at the end
// (also on failure), on the named session and database; a temporary query
// reports through the given handlers. Answers the rows affected; Params,
// when given, go in and take the output values back.
int32_t VODExecuteThrough(const std::string& SQL, TParams* Params, TVODQuery* Query,
                          const std::string& SessionName, const std::string& DatabaseName,
                          const TVODProgressEvent& OnProgress,
                          const TVODStatusMessageEvent& OnStatusMessage,
                          const TVODLogMessageEvent& OnLogMessage);

// The module's default engine component and default session.
TVODEngine* DefaultEngine();
TVODSession* DefaultSession();
// A session being freed stops being the default one.
void VODForgetSession(TVODSession* Session);

// ---------------------------------------------------------------------------
// Datasets over engine cursors.

// Field types of engine data types and back. An identity Integer column is
// an auto-increment field; subtypes refine character, byte and BLOB types.
TFieldType VODFieldTypeOf(int32_t DataType, int32_t SubType, bool Identity);
void VODEngineTypeOf(TFieldType FieldType, int32_t& DataType, int32_t& SubType);
// The parameter type of an engine parameter mode and back (1 input, 2
// output, 3 input-output, 4 result).
TParamType VODParamTypeOf(int32_t Mode);
int32_t VODParamModeOf(TParamType ParamType);

class TVODDataSet;

// Applies a dataset's cached updates; no kind of it is part of this system.
class TVODDataSetUpdateObject : public TComponent {
    VOD_CLASS(TVODDataSetUpdateObject, TComponent)

public:
    using TComponent::TComponent;
    virtual TDataSet* GetDataSet() = 0;
    virtual void SetDataSet(TDataSet* Value) = 0;
    virtual void Apply(TUpdateKind UpdateKind) = 0;
};

using TVODUpdateRecordEvent =
    std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// The dataset over one engine cursor. A record buffer holds the slot of the
// cursor row with its column values, the calculated fields, the record
// information and the bookmark:
//   offset                 size            field
//   0                      4               row slot in the row pool
//   4                      CalcFieldsSize  calculated fields: per field a
//                                          not-null byte, then its data
//   4 + CalcFieldsSize     4               record number (always 0)
//   8 + CalcFieldsSize     1               bookmark flag
//   9 + CalcFieldsSize     BookmarkSize    bookmark
// A bookmark holds, per bookmark column, a null byte and the value in the
// engine's record form in the column's key width, then the 32-bit row ID
// when the cursor's bookmarks carry one.
class TVODDataSet : public TDataSet {
    VOD_CLASS(TVODDataSet, TDataSet)

public:
    explicit TVODDataSet(TComponent* AOwner);
    ~TVODDataSet() override;

    TVODCursor* Cursor() const { return cursor_.get(); }
    // The engine filter handle held for Filter (0 for none).
    int32_t FilterHandle() const { return filterHandle_; }
    bool CopyOnAppend() const { return copyOnAppend_; }
    void SetCopyOnAppend(bool Value) { copyOnAppend_ = Value; }
    int32_t ReadAheadCount() const { return readAheadCount_; }
    TVODDataSetUpdateObject* UpdateObject() const { return updateObject_; }
    void SetUpdateObject(TVODDataSetUpdateObject* Value);
    TVODUpdateRecordEvent OnUpdateRecord;
    // Forgets the update object when it is freed.
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // The record buffer field values are read from and written to in the
    // current state; nullptr when there is none.
    virtual TRecordBuffer GetActiveBuffer();
    // The cursor row of a record buffer.
    TVODCursorRow* BufferRow(TRecordBuffer Buffer) const;

    // ---- the record protocol's public part ----
    bool GetCurrentRecord(TRecordBuffer Buffer) override;
    bool GetFieldData(TField* Field, void* Buffer) override;
    bool GetFieldScaled(TField* Field, int64_t& Scaled, bool& IsNull) override;
    bool GetFieldText(TField* Field, std::string& Text, bool& IsNull) override;
    bool GetFieldInteger(TField* Field, int64_t& Value, bool& IsNull) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
    // Copies the contents straight from the field's row value, as a read
    // stream would give them, without making the stream.
    std::string GetBlobText(TField* Field) override;
    void CloseBlob(TField* Field) override;
    bool BookmarkValid(const TBookmark& Bookmark) override;
    int32_t CompareBookmarks(const TBookmark& A, const TBookmark& B) override;
    void SetBlockReadSize(int32_t Value) override;
    void SetRecNo(int32_t Value) override;
    bool IsSequenced() override;

    // ---- filters and record search ----
    void SetFilterText(const std::string& Value) override;
    void SetFilterOptions(TFilterOptions Value) override;
    void SetFiltered(bool Value) override;
    void SetOnFilterRecord(TFilterRecordEvent Value) override;
    bool FindRecord(bool Restart, bool GoForward) override;
    bool Locate(const std::string& KeyFields, const Variant& KeyValues,
                TLocateOptions Options) override;
    Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                   const std::string& ResultFields) override;

    // ---- provider support ----
    // An engine error becomes an update error with the engine's code.
    EUpdateError PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) override;
    bool PSIsSQLSupported() override { return true; }
    std::string PSGetQuoteChar() override { return "\""; }
    // The cursor refreshed from its table, then the base's re-read.
    void PSReset() override;
    // Hands the update to OnUpdateRecord; true when it answers applied.
    bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;

protected:
    // ---- the record protocol ----
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    int32_t GetRecordSize() override;
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalRefresh() override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void InternalGotoBookmark(const uint8_t* Bookmark) override;
    void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) override;
    void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    void InitRecord(TRecordBuffer Buffer) override;
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void DoOnNewRecord() override;
    void InternalEdit() override;
    void InternalCancel() override;
    void InternalPost() override;
    void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
    void DoBeforeDelete() override;
    void InternalDelete() override;
    bool GetCanModify() override { return canModify_; }
    void ClearCalcFields(TRecordBuffer Buffer) override;
    void InternalHandleException() override;
    int32_t GetRecordCount() override;
    int32_t GetRecNo() override;
    int32_t GetNextRecords() override;
    int32_t GetPriorRecords() override;

    // ---- added operations ----
    virtual void SaveFilterState();
    virtual void ClearFilterState();
    virtual void RestoreFilterState();
    virtual void RecreateRows();
    // Makes the cursor the dataset opens on; the base makes none.
    virtual TVODCursor* CreateHandle() { return nullptr; }
    virtual void DestroyHandle();
    virtual void AfterOpenCursor() {}
    virtual void BeforeCloseCursor() {}
    virtual void SetFieldOrigins();
    virtual void AddParam(const std::string& Name, int32_t Mode, TParams& Collection);
    virtual void SetSequenceField(TField* Field) {}
    virtual void DoSequenceChange() {}

    // A field definition for the cursor column at Position (0-based).
    static void AddFieldDef(TFieldDefs& Defs, TVODCursor& Cursor, int32_t Position);
    // Hands the cursor over (the dataset owns it from then on).
    void SetCursor(TVODCursor* Value) {
        fieldPositions_.clear();
        cursor_.reset(Value);
    }
    TVODCursor* ReleaseCursor() {
        fieldPositions_.clear();
        return cursor_.release();
    }
    // Bookmark size and buffer layout from the cursor's bookmark columns;
    // the bookmark value sets made anew.
    void ComputeBufferLayout();
    // The filter and old-value buffers are made on first use: a dataset
    // that is only read never needs them.
    void AllocateExtraBuffers();
    void FreeExtraBuffers();
    void CreateBookmarkValues();
    void FreeBookmarkValues();
    // The first (second false: the second) scratch bookmark values.
    TVODContainedBookmarkValues& BookmarkValues(bool first);
    // Frees every row of the pool.
    void FreeAllRows();
    // The cursor's current row into Buffer (record number 0, flag current,
    // calculated fields, bookmark).
    void ReadRow(TRecordBuffer Buffer);
    void EncodeBookmark(TVODKeyValues& Values, uint8_t* Data) const;
    // A missing bookmark (nullptr) makes every value NULL.
    void DecodeBookmark(const uint8_t* Data, TVODKeyValues& Values) const;
    int32_t BookmarkOffset() const { return bookmarkOffset_; }
    TRecordBuffer FilterBuffer() { return ExtraBuffer(filterBuffer_); }
    TRecordBuffer OldValueBuffer() { return ExtraBuffer(oldValueBuffer_); }
    // Buffer, made now if the layout allows and it is not made yet.
    TRecordBuffer ExtraBuffer(TRecordBuffer& Buffer);
    // Hands the exception being handled to the application's handler (call
    // inside a catch block).
    void HandleReadFailure();
    int32_t WithReadAhead(const std::function<int32_t()>& Fill);
    // The read-ahead count, the open cursor's too.
    void SetCursorReadAhead(int32_t Count);
    // A setting that may change only while the dataset is closed.
    template <class T>
    void ChangeWhileClosed(T& Field, const T& Value) {
        if (Field != Value) {
            CheckInactive();
            Field = Value;
        }
    }

    // ---- filters and record search ----
    int32_t CreateEngineFilter(const std::string& Text, TFilterOptions Options);
    void SwapFilter(int32_t NewHandle);
    void ActivateFilters();
    void DeactivateFilters();
    void SetFilterData(const std::string& Text, TFilterOptions Options);
    void SetFindFilter(bool Value);
    void InstallRowFilter();
    void ClearRowFilter();
    void FilterRecordCallback(bool& Accept);
    bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues,
                      TLocateOptions Options);

    // The filter state put aside by SaveFilterState.
    struct TSavedFilterState {
        bool Filtered = false;
        bool FindFilter = false;
        std::string Filter;
        TFilterOptions FilterOptions;
        int32_t Handle = 0;
        std::string HandleText;
        TFilterOptions HandleOptions;
        TFilterRecordEvent OnFilterRecord;
    };

private:
    friend class TVODBlobStream;

    // The row value GetFieldText and GetFieldInteger read (nullptr for a
    // null, with IsNull set); Answered false for a field they leave to its
    // record.
    TVODRowValue* DirectFieldValue(TField* Field, bool& Answered, bool& IsNull);
    // The row value of Field's column in Row, as vodcomps::FieldValue finds
    // it, through the column's position in the row found once per cursor.
    TVODRowValue* RowFieldValue(TVODCursorRow* Row, const TField& Field) const;

    std::unique_ptr<TVODCursor> cursor_;
    // The row-value position of each cursor column, by FieldNo - 1, found
    // at its first read (-1 until then); emptied whenever cursor_ changes.
    mutable std::vector<int32_t> fieldPositions_;
    // The row pool: the rows of the record buffers, by slot. A slot whose
    // buffer was made with a cursor is wanted; its row is made when the
    // buffer is first used (BufferRow).
    mutable std::vector<std::unique_ptr<TVODCursorRow>> rows_;
    std::vector<char> rowWanted_;
    int32_t liveRows_ = 0;
    // The scratch values bookmarks are decoded into, made at their first
    // use after CreateBookmarkValues wanted them (BookmarkValues).
    std::unique_ptr<TVODContainedBookmarkValues> bookmarkValues1_;
    std::unique_ptr<TVODContainedBookmarkValues> bookmarkValues2_;
    bool bookmarkValuesWanted_ = false;
    bool findFilter_ = false;
    int32_t filterHandle_ = 0;
    // The text and options filterHandle_ was compiled from: while they stay
    // the same, activating the filter again reuses it.
    std::string filterHandleText_;
    TFilterOptions filterHandleOptions_;
    TSavedFilterState savedFilterState_;
    bool canModify_ = false;
    // Read through FilterBuffer() and OldValueBuffer(), which make them.
    TRecordBuffer filterBuffer_ = nullptr;
    TRecordBuffer oldValueBuffer_ = nullptr;
    // Set while the buffer layout holds: an extra buffer may be made.
    bool extraBuffersAllowed_ = false;
    int32_t recordInfoOffset_ = 0;
    int32_t bookmarkOffset_ = 0;
    int32_t recordBufferSize_ = 0;
    // Per bookmark column, the width of its value in a bookmark.
    std::vector<int32_t> bookmarkWidths_;
    bool copyOnAppend_ = false;
    int32_t readAheadCount_ = 10;
    TVODDataSetUpdateObject* updateObject_ = nullptr;
};

// A dataset bound to a session and a database by name. It holds the
// database component while any of its hold bits is set: 0 open, 1 query
// prepared, 3 reading field definitions, 4 reading index definitions.
class TVODDBDataSet : public TVODDataSet {
    VOD_CLASS(TVODDBDataSet, TVODDataSet)

public:
    // Placed with an auto-session, the dataset takes its name.
    explicit TVODDBDataSet(TComponent* AOwner);
    ~TVODDBDataSet() override;

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& Value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& Value);
    // The database component held (nullptr while no bit is set).
    TVODDatabase* Database() const { return database_; }
    uint8_t DatabaseFlags() const { return databaseFlags_; }

    // Opens the dataset on Cursor (taking it over); nullptr only releases
    // the open bit.
    void AttachCursor(TVODCursor* Cursor);
    // Cancels a pending edit or insert, then closes.
    virtual void CancelAndClose();

    // ---- provider support ----
    // Hold bit 5 keeps the database while a provider's transaction or
    // statement runs.

    // Whether the database component named DatabaseName of the session
    // named SessionName is in a transaction; nothing is opened to find out.
    bool PSInTransaction() override;
    void PSStartTransaction() override;
    // Commits (flushing) or rolls back; bit 5 is released either way.
    void PSEndTransaction(bool Commit) override;
    // Runs SQL on the held database; parameters of unknown direction go in
    // as input. A result set opens in a new query without owner.
    int32_t PSExecuteStatement(const std::string& SQL, TParams* Params,
                               std::unique_ptr<TDataSet>* ResultSet = nullptr) override;

protected:
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;
    void DestroyHandle() override;
    // Frees a cursor this dataset's database opened.
    void FreeCursor(TVODCursor* Cursor);
    // Sets or clears hold bit Bit; answers its previous state. The first bit
    // set takes the database, the last cleared hands it back.
    virtual bool SetDatabaseFlag(int32_t Bit, bool On);
    bool Attaching() const { return attaching_; }
    // The cursor being attached, handed to CreateHandle.
    TVODCursor* TakeAttachedCursor();

private:
    std::string databaseName_;
    std::string sessionName_;
    uint8_t databaseFlags_ = 0;
    TVODDatabase* database_ = nullptr;
    bool attaching_ = false;
    TVODCursor* attachedCursor_ = nullptr;
};

// One engine table or view opened by name.
class TVODTable : public TVODDBDataSet {
    VOD_CLASS(TVODTable, TVODDBDataSet)

public:
    explicit TVODTable(TComponent* AOwner);
    ~TVODTable() override;

    static const char* EngineVersion() { return "2.13 Build 3"; }

    // "Schema.Table" or "Table".
    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& Value);
    std::string IndexName() const { return fieldsIndex_ ? std::string() : indexText_; }
    void SetIndexName(const std::string& Value) { SetIndex(Value, false); }
    std::string IndexFieldNames() const { return fieldsIndex_ ? indexText_ : std::string(); }
    void SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value) { ChangeWhileClosed(readOnly_, Value); }
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool Value) { ChangeWhileClosed(exclusive_, Value); }
    bool StoreDefs() const { return storeDefs_; }
    void SetStoreDefs(bool Value) { storeDefs_ = Value; }

    TIndexDefs* IndexDefs() const { return indexDefs_.get(); }
    void SetIndexDefs(const TIndexDefs& Value);
    void UpdateIndexDefs() override;
    void InitFieldDefs() override;
    // The field of the active index's column Index (0-based).
    TField* GetIndexField(int32_t Index);
    bool GetIsIndexField(TField* Field) override;
    int32_t IndexFieldCount() const { return indexFieldCount_; }
    void DataEvent(TDataEvent Event, intptr_t Info) override;

    // ---- ranges ----
    // Enter the set-key state with a cleared bound: field writes go to the
    // bound's key buffer until Post (keep) or Cancel (restore).
    void SetRangeStart();
    void SetRangeEnd();
    // Sets the bounds on the cursor and moves to the first row; nothing
    // when they equal the bounds in force.
    void ApplyRange();
    void CancelRange();
    void Post() override;
    void Cancel() override;
    TRecordBuffer GetActiveBuffer() override;

    // ---- master-detail ----
    TDataSource* MasterSource() const { return masterLink_->DataSource(); }
    void SetMasterSource(TDataSource* Value);
    const std::string& MasterFields() const { return masterLink_->FieldNames(); }
    void SetMasterFields(const std::string& Value) { masterLink_->SetFieldNames(Value); }
    TDataSource* DataSource() const override { return MasterSource(); }
    void GetDetailLinkFields(std::vector<TField*>& MasterFields,
                             std::vector<TField*>& DetailFields) override;

    // ---- provider support ----
    std::string PSGetTableName() override;
    // A non-empty text becomes TableName.
    void PSSetCommandText(const std::string& CommandText) override;
    // The selected index, else the primary, else the first unique index,
    // each only when all its fields exist.
    std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
    std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes) override;
    // The fields marked as key, else those of the first unique or primary
    // index whose fields all exist.
    std::string PSGetKeyFields() override;
    // Parameters become a range on the active index (by field name, an
    // unnamed one by index field position); none cancels the range.
    void PSSetParams(const TParams* Params) override;

protected:
    // ---- the filter state ----
    // Besides the filter: the master link's fields and source are put aside
    // and cleared, and the key buffers copied aside.
    void SaveFilterState() override;
    // Besides the filter: the cursor's range goes.
    void ClearFilterState() override;
    // Besides the filter: the master link, the key buffers and the range in
    // force come back.
    void RestoreFilterState() override;

    TVODCursor* CreateHandle() override;
    void AfterOpenCursor() override;
    void BeforeCloseCursor() override;
    bool GetCanModify() override;
    // Opens the table through the held database's manager.
    TVODCursor* OpenTable(bool OpenReadOnly, bool OpenExclusive);
    void SetIndex(const std::string& Text, bool FieldNames);
    // The index name Text stands for ("" for the primary key).
    std::string ResolveIndexName(const std::string& Text, bool FieldNames);
    void SwitchIndex(const std::string& Name);
    void AddIndexDef(TVODIndex& Index);
    void DoOnNewRecord() override;

private:
    class THeldCursor;
    // The kinds of key buffer, in the order they are kept.
    enum TKeyKind {
        kkLookup,
        kkRangeStart,
        kkRangeEnd,
        kkCurRangeStart,
        kkCurRangeEnd,
        kkSave,
        kKeyKinds
    };
    // Index key values being edited or in force: the leading FieldCount
    // index fields (0 = all) of the row of Buffer.
    struct TKeyBuffer {
        bool Modified = false;
        int32_t FieldCount = 0;
        TRecordBuffer Buffer = nullptr;
    };

    void SetIndexFieldCount();
    void CreateKeyBuffers();
    void FreeKeyBuffers();
    void ClearKeyBuffer(TKeyBuffer& Key);
    void CopyKeyBuffer(const TKeyBuffer& From, TKeyBuffer& To);
    bool KeyBuffersEqual(const TKeyBuffer& A, const TKeyBuffer& B);
    void SetKeyBuffer(TKeyKind Kind, bool Clear);
    void PostKeyBuffer(bool Commit);
    // Sets the cursor range from the two buffers.
    void SetCursorRange(TKeyBuffer& Start, TKeyBuffer& End);
    bool ApplyRangeInternal();
    bool ResetCursorRange();
    void SetLinkRanges(const std::vector<TField*>& MasterFields);
    void CheckMasterRange();
    void MasterChanged();
    void MasterDisabled();

    bool storeDefs_ = false;
    std::unique_ptr<TIndexDefs> indexDefs_;
    bool exclusive_ = false;
    bool readOnly_ = false;
    std::string indexText_;
    bool fieldsIndex_ = false;
    std::string tableName_;
    int32_t indexFieldCount_ = 0;
    std::unique_ptr<TMasterDataLink> masterLink_;
    std::array<TKeyBuffer, kKeyKinds> keyBuffers_;
    std::array<TKeyBuffer, kKeyKinds> keyCopies_;
    TKeyBuffer* keyBuffer_ = nullptr;
    // The master link put aside by SaveFilterState.
    std::string savedMasterFields_;
    TDataSource* savedMasterSource_ = nullptr;
};

// Takes a query's parameter values from a master dataset.
class TVODQueryDataLink : public TDetailDataLink {
public:
    explicit TVODQueryDataLink(TVODQuery* Query) : query_(Query) {}
    TDataSet* DetailDataSet() const override;

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* Field) override;
    void CheckBrowseMode() override;

private:
    TVODQuery* query_;
};

// The dataset of one SQL statement with ":name" parameters.
class TVODQuery : public TVODDBDataSet {
    VOD_CLASS(TVODQuery, TVODDBDataSet)

public:
    explicit TVODQuery(TComponent* AOwner);
    ~TVODQuery() override;

    static const char* EngineVersion() { return "2.13 Build 3"; }

    // The SQL text; changing it closes, unprepares and rescans parameters.
    TStrings& SQL() const { return *sql_; }
    void SetSQL(const TStrings& Value);
    // The SQL text with each parameter replaced by "?".
    const std::string& ProcessedSQL() const { return processedSQL_; }
    TParams& Params() const { return *params_; }
    // Copies the values of same-named parameters.
    void SetParams(const TParams& Value);
    // Raises "Parameter 'Name' not found" for a missing name.
    TParam* GetParamByName(const std::string& Name) const { return params_->ParamByName(Name); }
    int32_t ParamCount() const { return params_->Count(); }

    void Prepare();
    void UnPrepare();
    bool Prepared() const { return prepared_; }
    void SetPrepared(bool Value);
    // Runs the statement; a result set opens the dataset on it.
    void ExecuteStatement();
    TVODStatementManager* StatementManager() const { return statement_.get(); }

    const std::vector<std::string>& Plan() const { return plan_; }
    int32_t RowsAffected() const { return rowsAffected_; }
    double ExecutionTime() const { return executionTime_; }
    bool ExecutionResult() const { return executionResult_; }

    bool RequestSensitive() const { return requestSensitive_; }
    void SetRequestSensitive(bool Value);
    bool Constrained() const { return constrained_; }
    void SetConstrained(bool Value) { constrained_ = Value; }
    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool Value) { paramCheck_ = Value; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value) { ChangeWhileClosed(readOnly_, Value); }
    TDataSource* DataSource() const override { return dataLink_->DataSource(); }
    void SetDataSource(TDataSource* Value);
    void GetDetailLinkFields(std::vector<TField*>& MasterFields,
                             std::vector<TField*>& DetailFields) override;
    // Closes and reopens with the master's values (from the data link).
    void RefreshParams();
    void CancelAndClose() override;

    // ---- provider support ----
    // With no order of its own, the order of the SQL text's ORDER BY.
    std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
    TParams* PSGetParams() override;
    // A non-empty list replaces Params; the query closes.
    void PSSetParams(const TParams* Params) override;
    void PSExecute() override;
    // The first table after FROM of the SQL text.
    std::string PSGetTableName() override;
    // A non-empty text becomes the SQL text.
    void PSSetCommandText(const std::string& CommandText) override;

    TVODProgressEvent OnProgress;
    TVODStatusMessageEvent OnStatusMessage;
    TVODLogMessageEvent OnLogMessage;
    TNotifyEvent BeforePrepare, AfterPrepare, BeforeUnPrepare, AfterUnPrepare;

protected:
    TVODCursor* CreateHandle() override;
    bool SetDatabaseFlag(int32_t Bit, bool On) override;
    bool GetCanModify() override;

    virtual void DoProgress(int32_t PercentDone, bool& Continue);
    virtual void DoStatusMessage(const std::string& Message);
    virtual void DoLogMessage(const std::string& Message);
    virtual void DoBeforePrepare() { Fire(BeforePrepare); }
    virtual void DoAfterPrepare() { Fire(AfterPrepare); }
    virtual void DoBeforeUnPrepare() { Fire(BeforeUnPrepare); }
    virtual void DoAfterUnPrepare() { Fire(AfterUnPrepare); }

    void SQLChanged();
    void ScanParams(bool CreateParams, std::string_view Text);
    void PrepareEngineStatement();
    static void ParamFromEngine(TParam& Param, const TVODValue& Value);
    TVODCursor* PrepareAndExecute();
    void SetParamsFromMaster();
    TVODCursor* ExecuteInternal();
    void ParamsToEngine();
    void ParamsFromEngine();

private:
    friend class TVODQueryDataLink;
    void Fire(const TNotifyEvent& Event) {
        if (Event)
            Event(this);
    }

    std::unique_ptr<TVODStatementManager> statement_;
    std::vector<std::string> plan_;
    std::unique_ptr<TStringList> sql_;
    std::string lastSQL_;
    bool prepared_ = false;
    std::string processedSQL_;
    std::unique_ptr<TParams> params_;
    std::unique_ptr<TVODQueryDataLink> dataLink_;
    bool requestSensitive_ = false;
    bool constrained_ = false;
    int32_t rowsAffected_ = 0;
    double executionTime_ = 0;
    bool executionResult_ = false;
    bool paramCheck_ = true;
    bool readOnly_ = false;
};

// Reads and writes the contents of a BLOB or memo field of a TVODDataSet
// straight in the row value of the record's cursor row.
class TVODBlobStream : public TStream {
    VOD_CLASS(TVODBlobStream, TStream)

public:
    TVODBlobStream(TField* Field, TBlobStreamMode Mode);
    // For a field of dataSet, known to the caller: no look-up of the
    // field's dataset's class per stream.
    TVODBlobStream(TVODDataSet* dataSet, TField* Field, TBlobStreamMode Mode);
    ~TVODBlobStream() override;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

private:
    TField* field_;
    TVODDataSet* dataSet_;
    TRecordBuffer buffer_ = nullptr;
    int32_t fieldNo_ = 0;
    TBlobStreamMode mode_;
    bool modified_ = false;
    TVODRowValue* value_ = nullptr;
};
