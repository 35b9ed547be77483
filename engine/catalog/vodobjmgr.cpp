#include "engine/catalog/vodobjmgr.h"

#include <cstring>

#include "engine/catalog/vodconfig_lockable.h"
#include "engine/catalog/vodobjmgr_file.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodmath.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodlockmgr.h"

namespace {

constexpr char kEncryptionStatusDetail[] =
    "The encryption status does not match the encryption status in the configuration or catalog";
constexpr char kEncryptionPasswordDetail[] =
    "The encryption password does not match the default or current engine encryption password, "
    "which may be caused by the character set not matching the character set in use by the "
    "engine";
constexpr char kCharacterSetDetail[] =
    "The character set does not match the character set in use by the engine";
constexpr char kSignatureDetail[] =
    "The signature does not match the default or current engine signature";
constexpr char kShortFileDetail[] = "The file is shorter than its header";
constexpr char kContentLengthDetail[] = "The content length in the header does not match the file";
constexpr char kChecksumDetail[] = "The content does not match its checksum";
constexpr char kNotOpenDetail[] = "The file is not open";

// The content stream grows in steps of this many bytes.
constexpr int32_t kContentGrowthStep = 65536;
// Content is padded to whole cipher blocks.
constexpr int32_t kContentBlockSize = 8;
// A file up to this size that is about to be loaded is read whole, header
// and content in one read; a larger one reads its header first, so that
// nothing that large is allocated before the header is checked.
constexpr int64_t kWholeReadLimit = 1 << 20;

// Empties the content stream whatever way the load ends: the content is
// only needed while it loads.
struct TEmptyOnExit {
    TVODMemoryStream& stream;
    ~TEmptyOnExit() { stream.Clear(); }
};

}  // namespace

TVODConfigObjectManager::TVODConfigObjectManager(TVODLockableConfigObject* root,
                                                 TVODFileManager* fileManager,
                                                 TVODLockManager* lockManager)
    : root_(root), lockManager_(lockManager), fileManager_(fileManager) {
    if (fileManager_)
        access_ = NewConfigFileAccess(*fileManager_);
    contentStream_.GrowthStep = kContentGrowthStep;
    contentStream_.ShrinkOnResize = true;
}

TVODConfigObjectManager::~TVODConfigObjectManager() {
    // Freeing the access closes the file; a close failure cannot be
    // reported from here.
    access_.reset();
}

// ---- errors -------------------------------------------------------------

void TVODConfigObjectManager::RaiseMetadataError(const std::string& message) const {
    root_->RaiseMetadataError(message);
}

void TVODConfigObjectManager::RaiseReadOnlyError() const {
    RaiseVODError(voderr::Update, voderr::UpdateMsg,
                  {root_->GetTypeName(), root_->Name(), voderr::ReadOnlyFileDetail});
}

void TVODConfigObjectManager::RaiseCorrupt(const std::string& detail) const {
    RaiseVODError(voderr::Corrupt, voderr::CorruptMsg,
                  {root_->GetTypeName(), root_->Name(), detail});
}

void TVODConfigObjectManager::RaiseDamaged(const std::string& detail) {
    damage_ = detail;
    RaiseCorrupt(detail);
}

TVODConfigFileAccess& TVODConfigObjectManager::Access() const {
    if (!access_ || !access_->IsOpen())
        RaiseVODError(voderr::NotOpen, voderr::NotOpenMsg,
                      {root_->GetTypeName(), root_->Name(), kNotOpenDetail});
    return *access_;
}

// ---- locks --------------------------------------------------------------

bool TVODConfigObjectManager::LockRoot(int32_t kind) {
    return lockManager_ && lockManager_->LockObject(*root_, kind, -1);
}

void TVODConfigObjectManager::UnlockRoot(int32_t kind) {
    if (lockManager_)
        lockManager_->UnlockObject(*root_, kind);
}

// ---- header -------------------------------------------------------------

void TVODConfigObjectManager::KeyCipher(TVODMemoryStream& stream) const {
    stream.SetCipherKey(GetEncryptionDigest());
}

void TVODConfigObjectManager::InitializeHeader() {
    signatureDigest_.Assign(GetSignatureDigest());
    characterSet_ = 0;
    passwordDigest_.Assign(GetEncryptionDigest());
    encrypted_ = IsEncrypted();
    headerStream_.SetSize(kConfigFileHeaderSize);
    if (encrypted_) {
        KeyCipher(headerStream_);
        KeyCipher(contentStream_);
    }
}

void TVODConfigObjectManager::ReadHeaderFields() {
    headerStream_.SetPosition(0);
    signatureDigest_.ReadFromStream(headerStream_);
    characterSet_ = headerStream_.ReadInteger();
    encryptedByte_ = headerStream_.ReadByte();
    encrypted_ = encryptedByte_ != 0;
    passwordDigest_.ReadFromStream(headerStream_);
    changeCounter_ = headerStream_.ReadInteger();
    checksum_ = static_cast<uint32_t>(headerStream_.ReadInteger());
    contentLength_ = headerStream_.ReadInteger();
}

void TVODConfigObjectManager::WriteHeaderFields() {
    encrypted_ = IsEncrypted();
    StepCounter(changeCounter_, 1);
    headerStream_.SetSize(kConfigFileHeaderSize);
    headerStream_.SetPosition(0);
    headerStream_.ZeroFill(0);
    headerStream_.SetPosition(0);
    signatureDigest_.WriteToStream(headerStream_);
    headerStream_.WriteInteger(characterSet_);
    headerStream_.WriteByte(encrypted_ ? 1 : 0);
    // Only an enciphered file carries the password digest; a plain one
    // keeps zeros there.
    if (encrypted_) {
        passwordDigest_.Assign(GetEncryptionDigest());
        passwordDigest_.WriteToStream(headerStream_);
    } else {
        headerStream_.SetPosition(vodcfghdr::ChangeCounter);
    }
    headerStream_.WriteInteger(changeCounter_);
    headerStream_.WriteInteger(static_cast<int32_t>(checksum_));
    headerStream_.WriteInteger(contentLength_);
}

void TVODConfigObjectManager::CheckFileHeader() {
    if (IsEncrypted()) {
        // A header that reads as a plain file of this engine is a file that
        // is not enciphered; any other mismatch means another password.
        TVODMemoryStream raw;
        raw.WriteData(rawHeader_, kConfigFileHeaderSize);
        raw.SetPosition(vodcfghdr::Signature);
        TVODDigest rawSignature;
        rawSignature.ReadFromStream(raw);
        bool plainFile = rawHeader_[vodcfghdr::Encrypted] == 0 && IsSignatureAccepted(rawSignature);
        if (plainFile)
            RaiseMetadataError(kEncryptionStatusDetail);
        if (!passwordDigest_.SameDigest(GetEncryptionDigest()))
            RaiseMetadataError(kEncryptionPasswordDetail);
        if (encryptedByte_ != 1)
            RaiseMetadataError(kEncryptionStatusDetail);
    } else if (encrypted_) {
        RaiseMetadataError(kEncryptionStatusDetail);
    }
    if (characterSet_ != 0)
        RaiseMetadataError(kCharacterSetDetail);
    if (!IsSignatureAccepted(signatureDigest_))
        RaiseMetadataError(kSignatureDetail);
}

void TVODConfigObjectManager::ReadFileHeader(bool sizeFromLook) {
    TVODConfigFileAccess& access = Access();
    uint8_t raw[kConfigFileHeaderSize];
    int64_t got = access.Read(raw, kConfigFileHeaderSize, 0);
    int64_t fileSize = sizeFromLook ? access.LookedSize() : access.Size();
    if (got != kConfigFileHeaderSize)
        RaiseDamaged(kShortFileDetail);
    ParseHeader(raw, fileSize);
}

void TVODConfigObjectManager::ParseHeader(const uint8_t* raw, int64_t fileSize) {
    if (fileSize < kConfigFileHeaderSize)
        RaiseDamaged(kShortFileDetail);
    std::memcpy(rawHeader_, raw, kConfigFileHeaderSize);
    headerStream_.SetSize(kConfigFileHeaderSize);
    std::memcpy(headerStream_.Memory(), rawHeader_, kConfigFileHeaderSize);
    if (IsEncrypted()) {
        KeyCipher(headerStream_);
        headerStream_.SetPosition(0);
        headerStream_.DecryptData(kConfigFileHeaderSize);
    }
    ReadHeaderFields();
    CheckFileHeader();
    // The file holds exactly the header and the content: anything else is
    // a file cut short or grown by damage.
    if (contentLength_ < 0 || contentLength_ % kContentBlockSize != 0 ||
        contentLength_ != fileSize - kConfigFileHeaderSize)
        RaiseDamaged(kContentLengthDetail);
}

// ---- content ------------------------------------------------------------

void TVODConfigObjectManager::LoadContent() {
    TEmptyOnExit empty{contentStream_};
    TVODConfigFileAccess& access = Access();
    contentStream_.SetSizeForOverwrite(contentLength_);
    if (contentLength_ > 0 && access.Read(contentStream_.Memory(), contentLength_,
                                          kConfigFileHeaderSize) != contentLength_)
        RaiseDamaged(kContentLengthDetail);
    LoadStoredContent();
}

bool TVODConfigObjectManager::LoadWholeFile() {
    TVODConfigFileAccess& access = Access();
    const int64_t fileSize = access.LookedSize();
    if (fileSize < kConfigFileHeaderSize || fileSize > kWholeReadLimit)
        return false;
    TEmptyOnExit empty{contentStream_};
    contentStream_.SetSizeForOverwrite(fileSize);
    const int64_t got = access.Read(contentStream_.Memory(), fileSize, 0);
    // The checks and errors of ReadFileHeader and LoadContent, in order.
    if (got < kConfigFileHeaderSize)
        RaiseDamaged(kShortFileDetail);
    ParseHeader(contentStream_.Memory(), fileSize);
    if (got != fileSize)
        RaiseDamaged(kContentLengthDetail);
    // ParseHeader found the content to fill the rest of the file: it loads
    // where it stands, after the header.
    LoadStoredContent(kConfigFileHeaderSize);
    return true;
}

void TVODConfigObjectManager::LoadStoredContent(int32_t start) {
    if (checksum_ != 0 && UpdateCRC32(kCRC32Start, contentStream_.Memory() + start,
                                      static_cast<size_t>(contentLength_)) != checksum_)
        RaiseDamaged(kChecksumDetail);
    if (IsEncrypted()) {
        KeyCipher(contentStream_);
        contentStream_.SetPosition(start);
        contentStream_.DecryptData(contentLength_);
    }
    contentStream_.SetPosition(start);
    try {
        LoadRootObject();
    } catch (const EVODException& e) {
        // Content that passed the checks but does not load is corrupt too,
        // with the loader's own message.
        if (e.ErrorCode() == voderr::Corrupt)
            throw;
        RaiseCorrupt(e.ErrorMsg());
    }
}

void TVODConfigObjectManager::LoadRootObject() {
    if (OnBeforeLoad)
        OnBeforeLoad(*root_);
    root_->LoadFromStream(contentStream_);
    root_->Validate();
    root_->SetLoaded(true);
    if (OnAfterLoadOrSave)
        OnAfterLoadOrSave(*root_);
}

bool TVODConfigObjectManager::WriteFile(bool create) {
    TEmptyOnExit empty{contentStream_};
    // The fields as they were, for a write that fails.
    int32_t counter = changeCounter_;
    int32_t length = contentLength_;
    uint32_t checksum = checksum_;
    try {
        contentStream_.Clear();
        contentStream_.SetCapacity(contentLength_);
        SaveRootObject();
        int64_t size = contentStream_.GetSize();
        int64_t padded = (size + kContentBlockSize - 1) / kContentBlockSize * kContentBlockSize;
        contentStream_.SetSize(padded);
        contentLength_ = static_cast<int32_t>(padded);
        if (IsEncrypted()) {
            KeyCipher(contentStream_);
            contentStream_.SetPosition(0);
            contentStream_.EncryptData(contentLength_);
        }
        checksum_ =
            UpdateCRC32(kCRC32Start, contentStream_.Memory(), static_cast<size_t>(contentLength_));
        WriteHeaderFields();
        if (IsEncrypted()) {
            KeyCipher(headerStream_);
            headerStream_.SetPosition(0);
            headerStream_.EncryptData(kConfigFileHeaderSize);
        }
        std::vector<uint8_t> image(static_cast<size_t>(kConfigFileHeaderSize) + contentLength_);
        std::memcpy(image.data(), headerStream_.Memory(), kConfigFileHeaderSize);
        if (contentLength_ > 0)
            std::memcpy(image.data() + kConfigFileHeaderSize, contentStream_.Memory(),
                        static_cast<size_t>(contentLength_));
        std::string backup = fileManager_->IsMemoryBased() ? std::string() : GetBackupFileName();
        if (!access_->Write(GetFileName(), backup, image, create)) {
            // Nothing of this image reached the file: the header fields
            // stay those of what was last read.
            changeCounter_ = counter;
            contentLength_ = length;
            checksum_ = checksum;
            return false;
        }
    } catch (...) {
        changeCounter_ = counter;
        contentLength_ = length;
        checksum_ = checksum;
        throw;
    }
    // The name now leads to the new file: read from it from now on.
    OpenMainFile();
    loadedFromOpenFile_ = true;
    return true;
}

void TVODConfigObjectManager::SaveRootObject() {
    if (OnBeforeSave)
        OnBeforeSave(*root_);
    root_->SaveToStream(contentStream_, false);
    if (OnAfterLoadOrSave)
        OnAfterLoadOrSave(*root_);
}

bool TVODConfigObjectManager::RefreshIfChanged() {
    if (root_->IsTransient())
        return false;
    int32_t previous = changeCounter_;
    damage_.clear();
    try {
        // Another process replaced the file: read the new one. Its counter
        // is compared all the same, but a restored older file may repeat a
        // counter, so a new file is always loaded.
        bool reopened = false;
        switch (Access().StateOf(GetFileName())) {
            case TVODConfigFileAccess::TState::Replaced:
                OpenMainFile();
                reopened = true;
                break;
            case TVODConfigFileAccess::TState::Unchanged:
                // Nothing wrote the file since it was read: what was loaded
                // from it stands, and its header needs no reading.
                if (previous != 0 && loadedFromOpenFile_)
                    return false;
                break;
            case TVODConfigFileAccess::TState::Unknown:
                break;
        }
        // Nothing was loaded from this file yet: whatever its header holds,
        // its content is loaded, and is read with the header.
        if ((previous == 0 || reopened) && LoadWholeFile()) {
            loadedFromOpenFile_ = true;
            return true;
        }
        // The look at the name just made (or the reopen) found the size.
        ReadFileHeader(true);
        // Counter 0 means nothing was ever loaded (or the last load failed).
        if (changeCounter_ == previous && previous != 0 && !reopened) {
            loadedFromOpenFile_ = true;
            return false;
        }
        LoadContent();
        loadedFromOpenFile_ = true;
    } catch (...) {
        // A failed read must be retried by the next reader, not mistaken
        // for a root that is up to date.
        changeCounter_ = 0;
        throw;
    }
    return true;
}

// ---- open, close, delete ------------------------------------------------

void TVODConfigObjectManager::OpenMainFile() {
    loadedFromOpenFile_ = false;
    bool readOnly = access_->Open(GetFileName());
    if (!root_->IsReadOnly() && readOnly)
        root_->SetReadOnly(true);
}

bool TVODConfigObjectManager::OpenMainFileIfExists() {
    loadedFromOpenFile_ = false;
    bool readOnly = false;
    if (!access_->OpenIfExists(GetFileName(), readOnly))
        return false;
    if (!root_->IsReadOnly() && readOnly)
        root_->SetReadOnly(true);
    return true;
}

void TVODConfigObjectManager::OpenExisting() {
    OpenMainFile();
    ReadOpenedFile();
}

void TVODConfigObjectManager::ReadOpenedFile() {
    try {
        BeginRead();
        EndRead();
    } catch (const EVODException& e) {
        if (e.ErrorCode() != voderr::Corrupt || damage_.empty() || !RestoreFromBackup())
            throw;
    }
}

bool TVODConfigObjectManager::RestoreFromBackup() {
    if (fileManager_->IsMemoryBased() || root_->IsReadOnly())
        return false;
    std::string detail = damage_;
    std::string backupName = GetBackupFileName();
    if (backupName.empty())
        return false;
    bool transaction = LockRoot(vodlock::Transaction);
    bool wrote = LockRoot(vodlock::Write);
    struct TUnlock {
        TVODConfigObjectManager& manager;
        bool transaction, wrote;
        ~TUnlock() {
            if (wrote)
                manager.UnlockRoot(vodlock::Write);
            if (transaction)
                manager.UnlockRoot(vodlock::Transaction);
        }
    } unlock{*this, transaction, wrote};
    std::vector<uint8_t> backup;
    try {
        if (!access_->ReadWhole(backupName, backup) ||
            backup.size() < static_cast<size_t>(kConfigFileHeaderSize))
            return false;
        ParseHeader(backup.data(), static_cast<int64_t>(backup.size()));
        TEmptyOnExit empty{contentStream_};
        contentStream_.SetSize(contentLength_);
        if (contentLength_ > 0)
            std::memcpy(contentStream_.Memory(), backup.data() + kConfigFileHeaderSize,
                        static_cast<size_t>(contentLength_));
        LoadStoredContent();
        // The backup itself stays: it is the good copy.
        access_->Write(GetFileName(), std::string(), backup, false);
        OpenMainFile();
        loadedFromOpenFile_ = true;
    } catch (const std::exception&) {
        // The main file's own error is the one to report.
        changeCounter_ = 0;
        return false;
    }
    if (OnLogWarning)
        OnLogWarning(ComposeMessage("The %s file %s was damaged (%s) and was restored from %s",
                                    {root_->GetTypeName(), GetFileName(), detail, backupName}));
    return true;
}

void TVODConfigObjectManager::OpenOrCreateFile() {
    if (root_->IsTransient())
        return;
    std::string name = GetFileName();
    try {
        if (OpenMainFileIfExists()) {
            ReadOpenedFile();
            return;
        }
        LockRoot(vodlock::Transaction);
        try {
            if (access_->Exists(name)) {
                OpenExisting();
            } else {
                bool wrote = LockRoot(vodlock::Write);
                bool created = false;
                try {
                    created = WriteFile(true);
                } catch (...) {
                    if (wrote)
                        UnlockRoot(vodlock::Write);
                    throw;
                }
                if (wrote)
                    UnlockRoot(vodlock::Write);
                // Another process made the file meanwhile: its file wins,
                // and is read whatever its change counter (it may equal the
                // one this image would have had).
                if (!created) {
                    changeCounter_ = 0;
                    OpenExisting();
                }
            }
        } catch (...) {
            UnlockRoot(vodlock::Transaction);
            throw;
        }
        UnlockRoot(vodlock::Transaction);
    } catch (...) {
        access_->Close();
        changeCounter_ = 0;
        throw;
    }
}

void TVODConfigObjectManager::CloseFile() {
    if (access_)
        access_->Close();
}

void TVODConfigObjectManager::Open() {
    if (isOpen_) {
        BeginRead();
        EndRead();
        return;
    }
    OpenOrCreateFile();
    isOpen_ = true;
}

void TVODConfigObjectManager::Close() {
    if (!isOpen_)
        return;
    isOpen_ = false;
    CloseFile();
}

void TVODConfigObjectManager::DeleteFile() {
    if (root_->IsTransient())
        return;
    // Deleting is tidying up: every failure on the way is ignored.
    try {
        Close();
    } catch (const std::exception&) {
    }
    try {
        std::string backup = fileManager_->IsMemoryBased() ? std::string() : GetBackupFileName();
        access_->Delete(GetFileName(), backup);
    } catch (const std::exception&) {
    }
}

// ---- reads and updates --------------------------------------------------

void TVODConfigObjectManager::BeginRead() {
    bool took = LockRoot(vodlock::Read);
    ++readCount_;
    if (took || contentLength_ == 0) {
        try {
            RefreshIfChanged();
        } catch (...) {
            --readCount_;
            if (took)
                UnlockRoot(vodlock::Read);
            throw;
        }
    }
    // A read nested in an update must not drop the update's changes.
    if (!updating_)
        root_->SetModified(false);
}

bool TVODConfigObjectManager::BeginReadUnlessUnchanged() {
    // Only where BeginRead would take the read lock and look at the file:
    // a read already begun, an update, a read-only or transient root, or
    // nothing loaded yet go the usual way (and look at no file here).
    if (readCount_ == 0 && lockManager_ && lockManager_->IsOpen() && !root_->ReadIsCovered() &&
        !root_->IsTransient() && changeCounter_ != 0 && contentLength_ != 0 &&
        loadedFromOpenFile_ && access_ && access_->IsOpen() &&
        access_->StateOf(GetFileName()) == TVODConfigFileAccess::TState::Unchanged) {
        // The name leads to the file the root was loaded from, which
        // nobody wrote since (files are replaced whole, never written in
        // place): the root holds what the file holds. A writer's change
        // counts from its file's rename on, which a look under the read
        // lock would have found no sooner, and no file is read here for
        // the lock to guard.
        root_->SetModified(false);
        return false;
    }
    BeginRead();
    return true;
}

void TVODConfigObjectManager::EndRead() {
    if (readCount_ <= 0)
        return;
    if (--readCount_ == 0)
        UnlockRoot(vodlock::Read);
}

void TVODConfigObjectManager::BeginUpdate() {
    if (root_->IsReadOnly())
        RaiseReadOnlyError();
    if (updating_)
        return;
    LockRoot(vodlock::Transaction);
    try {
        RefreshIfChanged();
    } catch (...) {
        UnlockRoot(vodlock::Transaction);
        throw;
    }
    root_->SetModified(false);
    updating_ = true;
}

void TVODConfigObjectManager::EndUpdate() {
    if (!updating_)
        return;
    if (root_->IsModified() && !root_->IsTransient()) {
        bool wrote = LockRoot(vodlock::Write);
        try {
            // A failed write leaves the file as it was; the transaction lock
            // and the update stay for the owner's CancelUpdate.
            WriteFile(false);
        } catch (...) {
            if (wrote)
                UnlockRoot(vodlock::Write);
            throw;
        }
        if (wrote)
            UnlockRoot(vodlock::Write);
    }
    root_->ResetAllReferences();
    UnlockRoot(vodlock::Transaction);
    updating_ = false;
}

void TVODConfigObjectManager::CancelUpdate() {
    if (!updating_)
        return;
    try {
        if (root_->IsModified() && !root_->IsTransient()) {
            try {
                ReadFileHeader();
                LoadContent();
                loadedFromOpenFile_ = true;
            } catch (...) {
                changeCounter_ = 0;
                throw;
            }
        } else {
            root_->ResetAllReferences();
        }
    } catch (...) {
        updating_ = false;
        UnlockRoot(vodlock::Transaction);
        throw;
    }
    UnlockRoot(vodlock::Transaction);
    updating_ = false;
}
