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
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodsessionmgr.h"
#include "platform/db/connection.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/component.h"
#include "platform/rtl/variant.h"

class TVODDatabase;
class TVODEngine;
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
    void SetConfigPath(const std::string& Value) { ChangeCI(values_.ConfigPath, Value); }
    void SetConfigName(const std::string& Value) { ChangeCI(values_.ConfigName, Value); }
    void SetConfigExtension(const std::string& Value) {
        ChangeExtension(values_.ConfigExtension, Value);
    }
    void SetLockExtension(const std::string& Value) {
        ChangeExtension(values_.LockExtension, Value);
    }
    void SetLogExtension(const std::string& Value) { ChangeExtension(values_.LogExtension, Value); }
    void SetMaxLogFileSize(int32_t Value);
    void SetLogCategories(TVODLogCategories Value) { Change(values_.LogCategories, Value); }
    void SetCatalogName(const std::string& Value) { ChangeCI(values_.CatalogName, Value); }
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
    void SetTempTablesPath(const std::string& Value) { ChangeCI(values_.TempTablesPath, Value); }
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
    // As ChangeCI, with a "." put in front when missing.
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

    // Runs one statement on "Configuration"; answers the rows affected.
    int32_t Execute(const std::string& SQL);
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
    void SetLocalConfigPath(const std::string& Value) { ChangeCI(local_.ConfigPath, Value); }
    void SetLocalConfigName(const std::string& Value) { ChangeCI(local_.ConfigName, Value); }
    void SetLocalConfigExtension(const std::string& Value) {
        ChangeCI(local_.ConfigExtension, Value);
    }
    void SetLocalLockExtension(const std::string& Value) { ChangeCI(local_.LockExtension, Value); }
    void SetLocalLogExtension(const std::string& Value) { ChangeCI(local_.LogExtension, Value); }
    void SetLocalMaxLogFileSize(int32_t Value) { Change(local_.MaxLogFileSize, Value); }
    void SetLocalLogCategories(TVODLogCategories Value) { Change(local_.LogCategories, Value); }
    void SetLocalCatalogName(const std::string& Value) { ChangeCI(local_.CatalogName, Value); }
    void SetLocalCatalogExtension(const std::string& Value) {
        ChangeCI(local_.CatalogExtension, Value);
    }
    void SetLocalBackupExtension(const std::string& Value) {
        ChangeCI(local_.BackupExtension, Value);
    }
    void SetLocalUpdateExtension(const std::string& Value) {
        ChangeCI(local_.UpdateExtension, Value);
    }
    void SetLocalTableExtension(const std::string& Value) {
        ChangeCI(local_.TableExtension, Value);
    }
    void SetLocalTableIndexExtension(const std::string& Value) {
        ChangeCI(local_.TableIndexExtension, Value);
    }
    void SetLocalTableBlobExtension(const std::string& Value) {
        ChangeCI(local_.TableBlobExtension, Value);
    }
    void SetLocalTablePublishExtension(const std::string& Value) {
        ChangeCI(local_.TablePublishExtension, Value);
    }
    void SetLocalTempTablesPath(const std::string& Value) {
        ChangeCI(local_.TempTablesPath, Value);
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
    void ChangeCI(std::string& Field, const std::string& Value);
    void ChangeCS(std::string& Field, const std::string& Value);

    // The other session components of the owner.
    std::vector<TVODSession*> SiblingSessions() const;
    void UpdateAutoSessionName();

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

    // Runs one statement; answers the rows affected.
    int32_t Execute(const std::string& SQL);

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
};

// The module's default engine component and default session.
TVODEngine* DefaultEngine();
TVODSession* DefaultSession();
// A session being freed stops being the default one.
void VODForgetSession(TVODSession* Session);
