#pragma once
// What the tests of configuration files share: a lock manager whose session
// slot is a plain field, and a file manager of a root whose digests come
// from engine settings and whose encryption the test chooses.

#include <cstdint>

#include "engine/catalog/vodconfig_lockable.h"
#include "engine/catalog/vodobjmgr.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodlockmgr.h"

class SlotLocks : public TVODLockManager {
public:
    using TVODLockManager::TVODLockManager;
    int32_t GetSessionSlot() const override { return slot_; }
    void SetSessionSlot(int32_t slot) override { slot_ = slot; }

private:
    int32_t slot_ = 0;
};

class TestConfigManager : public TVODConfigObjectManager {
public:
    TestConfigManager(TVODLockableConfigObject& root, TVODFileManager& files,
                      TVODLockManager& locks, const TVODEngineManagerSettings& settings,
                      bool encrypted)
        : TVODConfigObjectManager(&root, &files, &locks),
          settings_(settings),
          encrypted_(encrypted) {}

    TVODDigest GetSignatureDigest() const override { return settings_.GetSignatureDigest(); }
    bool IsSignatureAccepted(const TVODDigest& digest) const override {
        return settings_.SignatureMatches(digest);
    }
    bool IsEncrypted() const override { return encrypted_; }
    TVODDigest GetEncryptionDigest() const override {
        return settings_.GetEncryptionPasswordDigest();
    }

private:
    const TVODEngineManagerSettings& settings_;
    bool encrypted_;
};
