// The configuration's file, lock-file and log-file managers of a local
// session, and the rule that turns their bare file names into paths.

#include "engine/session/vodlocalsessionmgr.h"

#include "engine/foundation/vodtextconv.h"
#include "engine/storage/vodfilemgr.h"

std::string TVODLocalSessionManager::GetConfigFilePath(const std::string& name) const {
    const TVODEngineManagerSettings& settings = *Settings;
    if (!settings.GetConfigMemory())
        return PathInFolder(settings.GetConfigPath(), name);
    if (settings.GetConfigFlag())
        // Private to the session: every session has its own files.
        return EnsureTrailingBackslash(ProcessText) +
               EnsureTrailingBackslash(IntToText(SessionID())) +
               EnsureTrailingBackslash(SessionName) + name;
    return name;
}

TVODConfigManager::TVODConfigManager(TVODConfig* config, TVODLocalSessionManager* session,
                                     TVODFileManager* fileManager, TVODLockManager* lockManager)
    : TVODConfigObjectManager(config, fileManager, lockManager), session_(session) {}

// The qualified base call supplies the bare name; an unqualified call would recurse into this
// override without end.
std::string TVODConfigManager::GetFileName() const {
    return session_->GetConfigFilePath(TVODConfigObjectManager::GetFileName());
}

std::string TVODConfigManager::GetBackupFileName() const {
    return session_->GetConfigFilePath(TVODConfigObjectManager::GetBackupFileName());
}

// Read from the session's settings at each call and not kept here, so a changed setting counts
// from the next call on.
TVODDigest TVODConfigManager::GetSignatureDigest() const {
    return session_->Settings->GetSignatureDigest();
}

bool TVODConfigManager::IsSignatureAccepted(const TVODDigest& digest) const {
    return session_->Settings->SignatureMatches(digest);
}

TVODDigest TVODConfigManager::GetEncryptionDigest() const {
    return session_->Settings->GetEncryptionPasswordDigest();
}

TVODConfigLockManager::TVODConfigLockManager(TVODConfig* config, TVODLocalSessionManager* session,
                                             TVODFileManager* fileManager)
    : TVODLockManager(config, fileManager), session_(session) {}

// The lock file name takes the same route as the configuration's, which keeps both in one place.
std::string TVODConfigLockManager::GetFileName() const {
    return session_->GetConfigFilePath(TVODLockManager::GetFileName());
}

TVODLocalLogManager::TVODLocalLogManager(TVODLog* log, TVODLocalSessionManager* session,
                                         TVODFileManager* fileManager, TVODLockManager* lockManager)
    : TVODLogManager(log, fileManager, lockManager), session_(session) {}

std::string TVODLocalLogManager::GetFileName() const {
    return session_->GetConfigFilePath(TVODLogManager::GetFileName());
}
