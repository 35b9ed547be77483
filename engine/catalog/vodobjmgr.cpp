#include "engine/catalog/vodobjmgr.h"

#include <cstring>

#include "engine/catalog/vodconfig_lockable.h"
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
constexpr char kNotOpenDetail[] = "The file is not open";

// The content stream grows in steps of this many bytes.
constexpr int32_t kContentGrowthStep = 65536;
// Content is padded to whole cipher blocks.
constexpr int32_t kContentBlockSize = 8;

// Holds a file stream's own lock for a scope.
class TStreamLock {
public:
    explicit TStreamLock(TVODFileStream& stream) : stream_(stream) { stream_.Lock(); }
    ~TStreamLock() { stream_.Unlock(); }
    TStreamLock(const TStreamLock&) = delete;
    TStreamLock& operator=(const TStreamLock&) = delete;

private:
    TVODFileStream& stream_;
};

}  // namespace

TVODConfigObjectManager::TVODConfigObjectManager(TVODLockableConfigObject* root,
                                                 TVODFileManager* fileManager,
                                                 TVODLockManager* lockManager)
    : root_(root), lockManager_(lockManager), fileManager_(fileManager) {
    contentStream_.GrowthStep = kContentGrowthStep;
    contentStream_.ShrinkOnResize = true;
}

TVODConfigObjectManager::~TVODConfigObjectManager() {
    // Freeing the stream closes the file; a close failure cannot be
    // reported from here.
    fileStream_.reset();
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

TVODFileStream& TVODConfigObjectManager::Stream() const {
    if (!fileStream_)
        RaiseVODError(voderr::NotOpen, voderr::NotOpenMsg,
                      {root_->GetTypeName(), root_->Name(), kNotOpenDetail});
    return *fileStream_;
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
    reserved_ = headerStream_.ReadInteger();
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
    headerStream_.WriteInteger(reserved_);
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

void TVODConfigObjectManager::ReadFileHeader() {
    TVODFileStream& stream = Stream();
    int64_t fileSize = 0;
    {
        TStreamLock lock(stream);
        stream.Seek(0, 0);
        if (stream.ReadData(rawHeader_, kConfigFileHeaderSize) != kConfigFileHeaderSize)
            RaiseCorrupt(kShortFileDetail);
        fileSize = stream.GetSize();
    }
    headerStream_.SetSize(kConfigFileHeaderSize);
    std::memcpy(headerStream_.Memory(), rawHeader_, kConfigFileHeaderSize);
    if (IsEncrypted()) {
        KeyCipher(headerStream_);
        headerStream_.SetPosition(0);
        headerStream_.DecryptData(kConfigFileHeaderSize);
    }
    ReadHeaderFields();
    CheckFileHeader();
    if (contentLength_ < 0 || contentLength_ % kContentBlockSize != 0 ||
        contentLength_ > fileSize - kConfigFileHeaderSize)
        RaiseCorrupt(kContentLengthDetail);
}

void TVODConfigObjectManager::WriteFileHeader() {
    WriteHeaderFields();
    if (IsEncrypted()) {
        KeyCipher(headerStream_);
        headerStream_.SetPosition(0);
        headerStream_.EncryptData(kConfigFileHeaderSize);
    }
    TVODFileStream& stream = Stream();
    TStreamLock lock(stream);
    stream.Seek(0, 0);
    if (stream.WriteData(headerStream_.Memory(), kConfigFileHeaderSize) != kConfigFileHeaderSize)
        fileManager_->RaiseError("Cannot write the header of " + GetFileName());
    stream.Flush();
}

// ---- content ------------------------------------------------------------

void TVODConfigObjectManager::LoadContent() {
    struct TEmpty {
        TVODMemoryStream& stream;
        ~TEmpty() { stream.Clear(); }
    } empty{contentStream_};
    TVODFileStream& stream = Stream();
    contentStream_.SetSize(contentLength_);
    if (contentLength_ > 0) {
        TStreamLock lock(stream);
        stream.Seek(kConfigFileHeaderSize, 0);
        if (stream.ReadData(contentStream_.Memory(), contentLength_) != contentLength_)
            RaiseCorrupt(kContentLengthDetail);
    }
    if (IsEncrypted()) {
        KeyCipher(contentStream_);
        contentStream_.SetPosition(0);
        contentStream_.DecryptData(contentLength_);
    }
    contentStream_.SetPosition(0);
    LoadRootObject();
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

void TVODConfigObjectManager::WriteContent() {
    struct TEmpty {
        TVODMemoryStream& stream;
        ~TEmpty() { stream.Clear(); }
    } empty{contentStream_};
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
    TVODFileStream& stream = Stream();
    TStreamLock lock(stream);
    stream.SetSize(kConfigFileHeaderSize);
    stream.Seek(kConfigFileHeaderSize, 0);
    if (contentLength_ > 0 &&
        stream.WriteData(contentStream_.Memory(), contentLength_) != contentLength_)
        fileManager_->RaiseError("Cannot write the contents of " + GetFileName());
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
    try {
        ReadFileHeader();
        // Counter 0 means nothing was ever loaded (or the last load failed).
        if (changeCounter_ == previous && previous != 0)
            return false;
        LoadContent();
    } catch (...) {
        // A failed read must be retried by the next reader, not mistaken
        // for a root that is up to date.
        changeCounter_ = 0;
        throw;
    }
    return true;
}

// ---- open, close, delete ------------------------------------------------

void TVODConfigObjectManager::OpenExisting() {
    fileStream_ = fileManager_->OpenFile(GetFileName(), false, false, false);
    if (!root_->IsReadOnly() && fileStream_->WasOpenedReadOnly())
        root_->SetReadOnly(true);
    BeginRead();
    EndRead();
}

void TVODConfigObjectManager::OpenOrCreateFile() {
    if (root_->IsTransient())
        return;
    std::string name = GetFileName();
    try {
        if (fileManager_->FileExists(name, false)) {
            OpenExisting();
            return;
        }
        LockRoot(vodlock::Transaction);
        try {
            if (fileManager_->FileExists(name, false)) {
                OpenExisting();
            } else {
                bool wrote = LockRoot(vodlock::Write);
                try {
                    fileStream_ = fileManager_->CreateFile(name, false, false, false);
                    WriteContent();
                    WriteFileHeader();
                } catch (...) {
                    // A file whose creation failed would be refused by every
                    // later open; it goes.
                    if (fileStream_) {
                        fileStream_.reset();
                        try {
                            fileManager_->DeleteFile(name);
                        } catch (const std::exception&) {
                        }
                    }
                    if (wrote)
                        UnlockRoot(vodlock::Write);
                    throw;
                }
                if (wrote)
                    UnlockRoot(vodlock::Write);
            }
        } catch (...) {
            UnlockRoot(vodlock::Transaction);
            throw;
        }
        UnlockRoot(vodlock::Transaction);
    } catch (...) {
        fileStream_.reset();
        changeCounter_ = 0;
        throw;
    }
}

void TVODConfigObjectManager::CloseFile() {
    std::unique_ptr<TVODFileStream> stream = std::move(fileStream_);
    if (stream)
        stream->Close();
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
    // Deleting is tidying up: every failure on the way is ignored, each
    // step on its own so that one failure does not keep the file.
    try {
        if (fileStream_)
            CopyToBackup();
    } catch (const std::exception&) {
    }
    try {
        Close();
    } catch (const std::exception&) {
    }
    try {
        fileManager_->DeleteFile(GetFileName());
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
            CopyToBackup();
        } catch (...) {
            // Nothing was written yet: the file stays as it was.
            if (wrote)
                UnlockRoot(vodlock::Write);
            throw;
        }
        try {
            WriteContent();
            WriteFileHeader();
        } catch (...) {
            try {
                RestoreFromBackup();
                RemoveBackup();
            } catch (const std::exception&) {
                // The write's own error is the one to report; the backup
                // stays on disk so that the file can still be recovered.
            }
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

// ---- backup -------------------------------------------------------------

void TVODConfigObjectManager::CopyToBackup() {
    if (fileManager_->IsMemoryBased())
        return;
    TVODFileStream& stream = Stream();
    std::unique_ptr<TVODFileStream> backup =
        fileManager_->CreateFile(GetBackupFileName(), true, false, false);
    {
        TStreamLock lock(stream);
        stream.Seek(0, 0);
        backup->CopyFromStream(stream, 0);
    }
    backup->Flush();
    backup->Close();
}

void TVODConfigObjectManager::RestoreFromBackup() {
    if (fileManager_->IsMemoryBased() || !fileManager_->FileExists(GetBackupFileName(), false))
        return;
    TVODFileStream& stream = Stream();
    std::unique_ptr<TVODFileStream> backup =
        fileManager_->OpenFile(GetBackupFileName(), true, false, false);
    {
        TStreamLock lock(stream);
        stream.SetSize(0);
        stream.Seek(0, 0);
        backup->Seek(0, 0);
        stream.CopyFromStream(*backup, 0);
        stream.Flush();
    }
    backup->Close();
}

void TVODConfigObjectManager::RemoveBackup() {
    if (fileManager_->IsMemoryBased() || !fileManager_->FileExists(GetBackupFileName(), false))
        return;
    fileManager_->DeleteFile(GetBackupFileName());
}
