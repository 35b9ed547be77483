#pragma once
// The engine manager: one per engine. It owns the engine's settings, the
// environment, the four file managers every session and database uses
// (in-memory databases, the in-memory configuration with the per-session
// built-in databases, and the normal and large-file operating-system
// managers), the table of registered sessions and the source of unique
// timestamps. Settings may change only while the engine is inactive.
//
// The built-in signature and encryption password are settings with a
// default value kept in one place; they are never logged or shown, and only
// their MD5 digests leave this class.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/voddigest.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodhandles.h"
#include "engine/foundation/vodthread.h"
#include "engine/storage/vodloginthrottle.h"
#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodsessionmgr.h"

class TOSFileSystem;
class TVODEngineManager;
class TVODEngineSessionManager;

// Log category bits of LogCategories.
namespace vodlogcat {
inline constexpr int32_t Information = 0;
inline constexpr int32_t Warning = 1;
inline constexpr int32_t Error = 2;
}  // namespace vodlogcat

// The defaults of the engine's built-in secrets, the Signature,
// EncryptionPassword and AdministratorPassword settings; the only place
// they are written. Only digests of the first two are ever stored or
// compared; the administrator password becomes the login password of a new
// configuration's Administrator user, stored as a password hash.
inline constexpr char kVODDefaultSignature[] = "VadorirOR engine signature";
inline constexpr char kVODDefaultEncryptionPassword[] = "quarrystone";
inline constexpr char kVODDefaultAdministratorPassword[] = "QRVLantern";

// The cost of the login password hash (Argon2id): passes over memory and
// bytes of memory. The defaults are the hashing library's interactive
// limits, the minimums its smallest accepted values (the catalog checks
// both against the library).
inline constexpr uint64_t kVODDefaultPasswordHashOpsLimit = 2;
inline constexpr uint64_t kVODDefaultPasswordHashMemLimit = 67108864;
// The bytes a session's temporary and result tables may hold in memory
// before their files go to the temporary-tables folder.
inline constexpr int64_t kVODDefaultTempTablesMemoryBudget = 16777216;
// The bytes the groups of one GROUP BY may hold in memory; beyond them the
// grouping goes on in the query's result table.
inline constexpr int64_t kVODDefaultQueryGroupsMemoryBudget = 16777216;
// How many closed files an engine file manager keeps the descriptor of, for
// a reopen of the same name (TVODOSFileManager).
inline constexpr int32_t kVODDefaultClosedFileCacheSize = 64;
inline constexpr uint64_t kVODMinPasswordHashOpsLimit = 1;
inline constexpr uint64_t kVODMinPasswordHashMemLimit = 8192;

// The wait before a login check once a user name has failed three times in
// a row, doubled per further failure up to the cap (milliseconds).
inline constexpr uint32_t kVODDefaultLoginFailureDelay = 1000;
inline constexpr uint32_t kVODDefaultLoginFailureMaxDelay = 30000;

class TVODEngineManagerSettings {
public:
    static constexpr int32_t MinLogFileSize = 262144;

    // engine is not owned; null for settings that no engine guards.
    explicit TVODEngineManagerSettings(TVODEngineManager* engine);
    virtual ~TVODEngineManagerSettings() = default;

    // Error 408 "The %s %s cannot be open when performing this operation
    // (%s)" with "VadorirOR", "engine" and the operation.
    [[noreturn]] virtual void RaiseEngineActive(const std::string& operation);
    // Raises while the engine is active.
    virtual void CheckEngineInactive(const std::string& operation);

    // Copies every setting and digest; raises 408 while the engine is
    // active, even when nothing would change.
    void Assign(const TVODEngineManagerSettings* other);
    // True for the digest of the configured or of the default signature.
    bool SignatureMatches(const TVODDigest& digest) const;

    // A changed value raises 408 while the engine is active; names, paths
    // and extensions compare without regard to case, the signature and the
    // password exactly.
    void SetSignature(const std::string& value);
    void SetEncryptionPassword(const std::string& value);
    // The password a new configuration gives its Administrator user; an
    // existing configuration keeps its own. Compared exactly.
    void SetAdministratorPassword(const std::string& value);
    // The login password hash cost; values below the minimums store the
    // minimums.
    void SetPasswordHashOpsLimit(uint64_t value);
    void SetPasswordHashMemLimit(uint64_t value);
    void SetLoginFailureDelay(uint32_t value);
    void SetLoginFailureMaxDelay(uint32_t value);
    void SetStandardNullBehavior(bool value);
    void SetLargeFileSupport(bool value);
    void SetExclusiveFileAccess(bool value);
    void SetConfigMemory(bool value);
    void SetConfigFlag(bool value);
    void SetConfigPath(const std::string& value);
    void SetConfigName(const std::string& value);
    void SetConfigExtension(const std::string& value);
    void SetLockExtension(const std::string& value);
    void SetLogExtension(const std::string& value);
    // Values below 262,144 store 262,144.
    void SetMaxLogFileSize(int32_t value);
    void SetLogCategories(uint32_t value);
    void SetCatalogName(const std::string& value);
    void SetCatalogExtension(const std::string& value);
    void SetTableExtension(const std::string& value);
    void SetTableIndexExtension(const std::string& value);
    void SetTableBlobExtension(const std::string& value);
    void SetTablePublishExtension(const std::string& value);
    void SetBackupExtension(const std::string& value);
    void SetUpdateExtension(const std::string& value);
    void SetTempTablesPath(const std::string& value);
    // Negative values store 0 (every temporary table file on disk). The
    // one setting that may change while the engine is active.
    void SetTempTablesMemoryBudget(int64_t value);
    // Negative values store 0 (every group in the result table); may
    // change while the engine is active.
    void SetQueryGroupsMemoryBudget(int64_t value);
    // Negative values store 0 (every closed file's descriptor closed at
    // once); may change while the engine is active.
    void SetClosedFileCacheSize(int32_t value);
    void SetShowUserPasswords(bool value);
    void SetShowDatabaseCatalogVersions(bool value);

    const TVODDigest& GetSignatureDigest() const { return signatureDigest_; }
    const TVODDigest& GetEncryptionPasswordDigest() const { return encryptionPasswordDigest_; }
    const TVODDigest& GetDefaultSignatureDigest() const { return defaultSignatureDigest_; }
    // Only the configuration reads it, when it makes its built-in users.
    const std::string& GetAdministratorPassword() const { return administratorPassword_; }
    uint64_t GetPasswordHashOpsLimit() const { return passwordHashOpsLimit_; }
    uint64_t GetPasswordHashMemLimit() const { return passwordHashMemLimit_; }
    uint32_t GetLoginFailureDelay() const { return loginFailureDelay_; }
    uint32_t GetLoginFailureMaxDelay() const { return loginFailureMaxDelay_; }
    bool GetStandardNullBehavior() const { return standardNullBehavior_; }
    bool GetLargeFileSupport() const { return largeFileSupport_; }
    bool GetExclusiveFileAccess() const { return exclusiveFileAccess_; }
    bool GetConfigMemory() const { return configMemory_; }
    bool GetConfigFlag() const { return configFlag_; }
    const std::string& GetConfigPath() const { return configPath_; }
    const std::string& GetConfigName() const { return configName_; }
    const std::string& GetConfigExtension() const { return configExtension_; }
    const std::string& GetLockExtension() const { return lockExtension_; }
    const std::string& GetLogExtension() const { return logExtension_; }
    int32_t GetMaxLogFileSize() const { return maxLogFileSize_; }
    uint32_t GetLogCategories() const { return logCategories_; }
    bool HasLogCategory(int32_t category) const;
    const std::string& GetCatalogName() const { return catalogName_; }
    const std::string& GetCatalogExtension() const { return catalogExtension_; }
    const std::string& GetTableExtension() const { return tableExtension_; }
    const std::string& GetTableIndexExtension() const { return tableIndexExtension_; }
    const std::string& GetTableBlobExtension() const { return tableBlobExtension_; }
    const std::string& GetTablePublishExtension() const { return tablePublishExtension_; }
    const std::string& GetOldFileSuffix() const { return oldFileSuffix_; }
    const std::string& GetBackupExtension() const { return backupExtension_; }
    const std::string& GetUpdateExtension() const { return updateExtension_; }
    const std::string& GetTempTablesPath() const { return tempTablesPath_; }
    int64_t GetTempTablesMemoryBudget() const { return tempTablesMemoryBudget_; }
    int64_t GetQueryGroupsMemoryBudget() const { return queryGroupsMemoryBudget_; }
    int32_t GetClosedFileCacheSize() const { return closedFileCacheSize_; }
    bool GetShowUserPasswords() const { return showUserPasswords_; }
    bool GetShowDatabaseCatalogVersions() const { return showDatabaseCatalogVersions_; }

protected:
    TVODEngineManager* Engine() const { return engine_; }

private:
    // Stores a changed value after the engine check.
    template <class T>
    void Change(T& field, const T& value);
    void ChangeName(std::string& field, const std::string& value);

    TVODEngineManager* engine_;
    bool standardNullBehavior_ = true;
    bool largeFileSupport_ = false;
    bool exclusiveFileAccess_ = false;
    std::string signature_;
    TVODDigest signatureDigest_;
    std::string encryptionPassword_;
    TVODDigest encryptionPasswordDigest_;
    TVODDigest defaultSignatureDigest_;
    std::string administratorPassword_ = kVODDefaultAdministratorPassword;
    uint64_t passwordHashOpsLimit_ = kVODDefaultPasswordHashOpsLimit;
    uint64_t passwordHashMemLimit_ = kVODDefaultPasswordHashMemLimit;
    uint32_t loginFailureDelay_ = kVODDefaultLoginFailureDelay;
    uint32_t loginFailureMaxDelay_ = kVODDefaultLoginFailureMaxDelay;
    bool configMemory_ = false;
    bool configFlag_ = false;
    std::string configPath_;
    std::string configName_ = "VODConfig";
    std::string configExtension_ = ".VODCfg";
    std::string lockExtension_ = ".VODLck";
    std::string logExtension_ = ".VODLog";
    int32_t maxLogFileSize_ = 1048576;
    uint32_t logCategories_ = 0x7;  // information, warning and error
    std::string catalogName_ = "VODDatabase";
    std::string catalogExtension_ = ".VODCat";
    std::string tableExtension_ = ".VODTbl";
    std::string tableIndexExtension_ = ".VODIdx";
    std::string tableBlobExtension_ = ".VODBlb";
    std::string tablePublishExtension_ = ".VODPbl";
    std::string oldFileSuffix_ = ".Old";
    std::string backupExtension_ = ".VODBkp";
    std::string updateExtension_ = ".VODUpd";
    std::string tempTablesPath_;
    int64_t tempTablesMemoryBudget_ = kVODDefaultTempTablesMemoryBudget;
    int64_t queryGroupsMemoryBudget_ = kVODDefaultQueryGroupsMemoryBudget;
    int32_t closedFileCacheSize_ = kVODDefaultClosedFileCacheSize;
    bool showUserPasswords_ = false;
    bool showDatabaseCatalogVersions_ = true;
};

// The engine's operating-system file managers: exclusive access follows the
// engine setting; the two differ in their lock base and size limit.
class TVODEngineOSFileManager : public TVODOSFileManager {
public:
    TVODEngineOSFileManager(TVODEnvironment* environment, TVODEngineManager* engine,
                            TOSFileSystem* fileSystem = nullptr);
    bool IsExclusiveAccess() const override;
    int32_t GetClosedFileCacheSize() const override;
    int64_t GetLockBaseOffset() const override { return 4'000'000'000LL; }
    int64_t GetMaxFileSize() const override { return 4'000'000'000LL; }

private:
    TVODEngineManager* engine_;
};

class TVODEngineLargeOSFileManager : public TVODEngineOSFileManager {
public:
    using TVODEngineOSFileManager::TVODEngineOSFileManager;
    int64_t GetLockBaseOffset() const override { return 128'000'000'000LL; }
    int64_t GetMaxFileSize() const override { return 1'000'000'000'000LL; }
};

class TVODEngineManager {
public:
    static constexpr int64_t EngineVersion = 21300;  // 2.13, four decimals
    static constexpr int32_t EngineBuild = 3;
    // The highest object version the configuration and catalog accept.
    static constexpr int64_t MetadataVersion = 20500;
    static constexpr int32_t SessionCapacity = 4098;

    // fileSystem (not owned) serves the operating-system managers; null
    // means the real one.
    explicit TVODEngineManager(TOSFileSystem* fileSystem = nullptr);
    virtual ~TVODEngineManager();
    TVODEngineManager(const TVODEngineManager&) = delete;
    TVODEngineManager& operator=(const TVODEngineManager&) = delete;

    // "2.13 Build 3".
    static std::string GetVersionText();

    virtual void DoStart() {}
    // Frees every registered session.
    virtual void DoStop();
    // Error 506 "Cannot lock the session manager (ID: %s)".
    [[noreturn]] void RaiseSessionLockError(int32_t sessionID);
    void Start();
    void Stop();
    // Strictly increasing local timestamps, also within one millisecond or
    // when the clock steps back.
    int64_t NewTimestamp();
    // The last issued timestamp becomes at least value.
    void RaiseTimestampFloor(int64_t value);
    // Scheduled jobs run only in a server engine: these do nothing here.
    virtual void EnableJob(const std::string& name) {}
    virtual void EnableAllJobs() {}
    virtual void DisableJob(const std::string& name) {}
    virtual void DisableAllJobs() {}
    virtual bool IsJobActive(const std::string& name) { return false; }

    TVODFileManager* GetFileManager(bool configInMemory, bool largeFiles);
    // In-memory databases get the in-memory manager; the built-in
    // "Configuration" and "__Cursor__Cache" databases the configuration
    // memory manager.
    TVODFileManager* GetDatabaseFileManager(const std::string& databaseName, bool inMemory,
                                            bool largeFiles);
    TVODFileManager* GetOSFileManager(bool largeFiles);
    // The locale's abbreviation followed by "_CI", "_AI", "_KI", "_WI" for
    // the flags that are set.
    std::string GetCollationName(uint32_t collation) const;

    // Session registration; a session's handle is its session ID.
    void RegisterSession(TVODEngineSessionManager* session, bool lock);
    void UnregisterSession(TVODEngineSessionManager* session);
    void LockSession(TVODEngineSessionManager* session, uint32_t tries, uint32_t sleepMs);
    bool TryLockSession(TVODEngineSessionManager* session, uint32_t tries, uint32_t sleepMs);
    void UnlockSession(TVODEngineSessionManager* session);
    // The next registered session after sessionID (0 from the start);
    // False when there is none. tries of all ones means no limit.
    bool FindNextSession(int32_t& sessionID, TVODEngineSessionManager*& session, uint32_t waitMs,
                         uint32_t tries, bool lock, int32_t exceptID);
    int32_t SessionCount();

    bool IsActive() const { return isActive_; }
    TVODEnvironment& Environment() { return *environment_; }
    TVODEngineManagerSettings& Settings() { return *settings_; }
    TVODMemoryFileManager& InMemoryFileManager() { return *inMemoryFileManager_; }
    TVODMemoryFileManager& ConfigFileManager() { return *configFileManager_; }
    // The counts of failed logins of every session of this engine.
    TVODLoginThrottle& LoginThrottle() { return loginThrottle_; }

private:
    std::unique_ptr<TVODEnvironment> environment_;
    std::unique_ptr<TVODEngineManagerSettings> settings_;
    std::unique_ptr<TVODMemoryFileManager> inMemoryFileManager_;
    std::unique_ptr<TVODMemoryFileManager> configFileManager_;
    std::unique_ptr<TVODEngineOSFileManager> osFileManager_;
    std::unique_ptr<TVODEngineLargeOSFileManager> largeOSFileManager_;
    TVODReadWriteSection sessionsSection_;
    std::unique_ptr<TVODHandleObjects> sessions_;
    TVODCriticalSection timestampSection_;
    int64_t lastTimestamp_ = 0;
    bool isActive_ = false;
    TVODLoginThrottle loginThrottle_;
};

// The settings a session keeps for itself: they may change while the
// engine runs, but not while the session is open (error 408, as for the
// engine's own settings).
class TVODLocalSessionEngineManagerSettings : public TVODEngineManagerSettings {
public:
    TVODLocalSessionEngineManagerSettings(TVODEngineManager* engine, TVODSessionManager* session)
        : TVODEngineManagerSettings(engine), session_(session) {}
    void CheckEngineInactive(const std::string& operation) override;

private:
    TVODSessionManager* session_;
};

// The session manager a session component owns: registered in the engine's
// session table from creation to destruction.
class TVODEngineSessionManager : public TVODSessionManager {
public:
    TVODEngineSessionManager(TVODEngineManager* engine, bool lock);
    ~TVODEngineSessionManager() override;

    virtual int32_t GetConnectionID() { return 0; }
    virtual bool IsServerSession() { return false; }
    int32_t SessionID() const { return Handle; }

    void LockSession(uint32_t tries, uint32_t sleepMs) override;
    bool TryLockSession(uint32_t tries, uint32_t sleepMs) override;
    void UnlockSession() override;
    std::string GetCollationName(uint32_t collation) override;

    TVODEngineManager* EngineManager() const { return engine_; }
    std::unique_ptr<TVODLocalSessionEngineManagerSettings> Settings;

private:
    TVODEngineManager* engine_;
};
