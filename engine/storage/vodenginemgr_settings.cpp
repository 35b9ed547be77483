/*
 * Holds the options an engine runs with and guards them against change while that engine is
 * active; the two memory budgets and the closed file cache size are exempt. A setter raises its
 * value to the lower limit where one applies, then hands it to Change or ChangeName, which skip
 * equal values, check the engine and store. The signature and the encryption password have setters
 * of their own, because a digest is kept beside each text and must be renewed with it.
 */
#include <algorithm>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodenginemgr.h"
#include "platform/rtl/textcase.h"

namespace {

const char kModifyEngine[] = "MODIFY ENGINE";

}  // namespace

TVODEngineManagerSettings::TVODEngineManagerSettings(TVODEngineManager* engine)
    : engine_(engine),
      signature_(kVODDefaultSignature),
      encryptionPassword_(kVODDefaultEncryptionPassword),
      tempTablesPath_(TVODEnvironment::TempDirectory()) {
    // The digests are taken in the body, once the initializers have set the texts, so both agree
    // from the start. The default signature's digest is kept too, since SignatureMatches needs it
    // after signature_ changes.
    signatureDigest_.DigestText(signature_);
    defaultSignatureDigest_.DigestText(kVODDefaultSignature);
    encryptionPasswordDigest_.DigestText(encryptionPassword_);
}

void TVODEngineManagerSettings::RaiseEngineActive(const std::string& operation) {
    RaiseVODError(voderr::MustBeClosed, voderr::MustBeClosedMsg,
                  {"VadorirOR", "engine", operation});
}

void TVODEngineManagerSettings::CheckEngineInactive(const std::string& operation) {
    // Settings without an engine have nothing running to protect and can be changed freely.
    if (engine_ && engine_->IsActive())
        RaiseEngineActive(operation);
}

template <class T>
void TVODEngineManagerSettings::Change(T& field, const T& value) {
    // The comparison comes before the engine check, so storing the value already held succeeds
    // even on an active engine; a real change raises there and leaves the field as it was.
    if (field == value)
        return;
    CheckEngineInactive(kModifyEngine);
    field = value;
}

void TVODEngineManagerSettings::ChangeName(std::string& field, const std::string& value) {
    // Names compare without regard to case: with ".dat" stored, ".DAT" counts as unchanged and the
    // old spelling stays.
    if (AnsiSameText(field, value))
        return;
    CheckEngineInactive(kModifyEngine);
    field = value;
}

void TVODEngineManagerSettings::Assign(const TVODEngineManagerSettings* other) {
    if (!other)
        return;
    CheckEngineInactive(kModifyEngine);
    if (other == this)
        return;
    // The copy overwrites engine_ with the other object's pointer, so this object's own is saved
    // first and put back. The digests travel with their texts.
    TVODEngineManager* engine = engine_;
    *this = *other;
    engine_ = engine;
}

bool TVODEngineManagerSettings::SignatureMatches(const TVODDigest& digest) const {
    // Two digests are accepted: that of the current signature and that of the default one, which
    // stays valid after SetSignature.
    return digest.SameDigest(signatureDigest_) || digest.SameDigest(defaultSignatureDigest_);
}

bool TVODEngineManagerSettings::HasLogCategory(int32_t category) const {
    // The range test comes first because shifting a 32-bit value by a negative count or by 32 or
    // more is undefined. Category 3 tests the mask 1 << 3 = 8.
    return category >= 0 && category < 32 && (logCategories_ & (1u << category)) != 0;
}

void TVODEngineManagerSettings::SetSignature(const std::string& value) {
    if (value == signature_)
        return;
    CheckEngineInactive(kModifyEngine);
    signature_ = value;
    signatureDigest_.DigestText(signature_);
}

void TVODEngineManagerSettings::SetEncryptionPassword(const std::string& value) {
    if (value == encryptionPassword_)
        return;
    CheckEngineInactive(kModifyEngine);
    encryptionPassword_ = value;
    encryptionPasswordDigest_.DigestText(encryptionPassword_);
}

void TVODEngineManagerSettings::SetAdministratorPassword(const std::string& value) {
    Change(administratorPassword_, value);
}

void TVODEngineManagerSettings::SetPasswordHashOpsLimit(uint64_t value) {
    // The value is raised to the minimum before the comparison, so a request below it counts as no
    // change when the minimum is already stored.
    Change(passwordHashOpsLimit_, std::max(value, kVODMinPasswordHashOpsLimit));
}

void TVODEngineManagerSettings::SetPasswordHashMemLimit(uint64_t value) {
    Change(passwordHashMemLimit_, std::max(value, kVODMinPasswordHashMemLimit));
}

void TVODEngineManagerSettings::SetLoginFailureDelay(uint32_t value) {
    Change(loginFailureDelay_, value);
}

void TVODEngineManagerSettings::SetLoginFailureMaxDelay(uint32_t value) {
    Change(loginFailureMaxDelay_, value);
}

void TVODEngineManagerSettings::SetStandardNullBehavior(bool value) {
    Change(standardNullBehavior_, value);
}

void TVODEngineManagerSettings::SetLargeFileSupport(bool value) {
    Change(largeFileSupport_, value);
}

void TVODEngineManagerSettings::SetExclusiveFileAccess(bool value) {
    Change(exclusiveFileAccess_, value);
}

void TVODEngineManagerSettings::SetConfigMemory(bool value) {
    Change(configMemory_, value);
}

void TVODEngineManagerSettings::SetConfigFlag(bool value) {
    Change(configFlag_, value);
}

void TVODEngineManagerSettings::SetConfigPath(const std::string& value) {
    ChangeName(configPath_, value);
}

void TVODEngineManagerSettings::SetConfigName(const std::string& value) {
    ChangeName(configName_, value);
}

void TVODEngineManagerSettings::SetConfigExtension(const std::string& value) {
    ChangeName(configExtension_, value);
}

void TVODEngineManagerSettings::SetLockExtension(const std::string& value) {
    ChangeName(lockExtension_, value);
}

void TVODEngineManagerSettings::SetLogExtension(const std::string& value) {
    ChangeName(logExtension_, value);
}

void TVODEngineManagerSettings::SetMaxLogFileSize(int32_t value) {
    // A value under MinLogFileSize is stored as MinLogFileSize rather than rejected, so callers
    // may read back more than they set.
    Change(maxLogFileSize_, value < MinLogFileSize ? MinLogFileSize : value);
}

void TVODEngineManagerSettings::SetLogCategories(uint32_t value) {
    Change(logCategories_, value);
}

void TVODEngineManagerSettings::SetCatalogName(const std::string& value) {
    ChangeName(catalogName_, value);
}

void TVODEngineManagerSettings::SetCatalogExtension(const std::string& value) {
    ChangeName(catalogExtension_, value);
}

void TVODEngineManagerSettings::SetTableExtension(const std::string& value) {
    ChangeName(tableExtension_, value);
}

void TVODEngineManagerSettings::SetTableIndexExtension(const std::string& value) {
    ChangeName(tableIndexExtension_, value);
}

void TVODEngineManagerSettings::SetTableBlobExtension(const std::string& value) {
    ChangeName(tableBlobExtension_, value);
}

void TVODEngineManagerSettings::SetTablePublishExtension(const std::string& value) {
    ChangeName(tablePublishExtension_, value);
}

void TVODEngineManagerSettings::SetBackupExtension(const std::string& value) {
    ChangeName(backupExtension_, value);
}

void TVODEngineManagerSettings::SetUpdateExtension(const std::string& value) {
    ChangeName(updateExtension_, value);
}

void TVODEngineManagerSettings::SetTempTablesPath(const std::string& value) {
    ChangeName(tempTablesPath_, value);
}

void TVODEngineManagerSettings::SetTempTablesMemoryBudget(int64_t value) {
    // A budget only bounds what later writes keep in memory: it may change
    // while the engine runs.
    tempTablesMemoryBudget_ = std::max<int64_t>(value, 0);
}

void TVODEngineManagerSettings::SetQueryGroupsMemoryBudget(int64_t value) {
    queryGroupsMemoryBudget_ = std::max<int64_t>(value, 0);
}

void TVODEngineManagerSettings::SetClosedFileCacheSize(int32_t value) {
    // Only bounds what later closes keep: it may change while the engine
    // runs.
    closedFileCacheSize_ = std::max<int32_t>(value, 0);
}

void TVODEngineManagerSettings::SetShowUserPasswords(bool value) {
    Change(showUserPasswords_, value);
}

void TVODEngineManagerSettings::SetShowDatabaseCatalogVersions(bool value) {
    Change(showDatabaseCatalogVersions_, value);
}

void TVODLocalSessionEngineManagerSettings::CheckEngineInactive(const std::string& operation) {
    // The test is on the session here: an open one blocks changes, a null one allows them.
    if (session_ && session_->IsOpen)
        RaiseEngineActive(operation);
}
