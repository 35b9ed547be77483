#pragma once
// TVODConfigObjectManager keeps one root object (the configuration root or
// a database's catalog root) in step with its file: it creates the file when
// it is missing, reads it under the root's read lock, reads it again
// whenever another process changed it (the header's change counter moved,
// or the name now leads to a new file), and writes it back at the end of an
// update under the transaction and write locks.
//
// Configuration and catalog file:
//
//   OFFSET  SIZE  FIELD
//   0       16    signature digest: identifies files of this engine; the
//                 digest of the engine's configured or default signature
//   16      4     character set, int32; always 0 (the engine's ANSI set)
//   20      1     encrypted flag: 1 enciphered, 0 plain
//   21      16    password digest: MD5 of the encryption password in an
//                 enciphered file; zeros in a plain one (never the password)
//   37      4     change counter, int32: 1 after the first write, stepped
//                 at every write (2,147,483,647 wraps to 1); other
//                 processes compare it to notice a change
//   41      4     content checksum: CRC-32 (UpdateCRC32 from kCRC32Start) of
//                 the content bytes as stored, enciphered or not; 0 = none
//                 (files of older engines)
//   45      4     content length in bytes, int32, a multiple of 8
//   49      7     zero bytes up to the header size of 56
//   56      n     the root object's full stream form, zero-padded to the
//                 content length
//
// Integers are little-endian. In an enciphered file the 56 header bytes are
// one Blowfish CBC run of seven blocks and the content a second run, both
// keyed by the password digest from a zero vector; whether to decipher is
// the manager's setting (IsEncrypted), never the file's.
//
// The file is never changed in place: every write makes a new file and
// renames it over the main name (vodobjmgr_file.h), keeping the previous
// complete file under the backup name ("<file>.Old"). A writer stopped at
// any moment leaves the old or the new file under the main name.
//
// Damage is error 601: a file shorter than its header, a content length
// that does not match the file, a checksum that does not match the content
// (checked before deciphering), or content that does not load (the loader's
// message). When the main file is physically damaged (one of the first
// three) and the backup passes every check and loads, the backup is
// restored under the main name and a warning is logged. Content that does
// not load with an intact checksum (a newer engine's file) never restores:
// nothing a newer engine wrote is replaced by an older copy. A damaged file
// never crashes, hangs or makes the reader allocate without bound.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/foundation/voddigest.h"
#include "engine/foundation/vodstream.h"

class TVODConfigFileAccess;
class TVODConfigObject;
class TVODFileManager;
class TVODLockManager;
class TVODLockableConfigObject;

inline constexpr int32_t kConfigFileHeaderSize = 56;
// Offsets of the header fields.
namespace vodcfghdr {
inline constexpr int32_t Signature = 0;
inline constexpr int32_t CharacterSet = 16;
inline constexpr int32_t Encrypted = 20;
inline constexpr int32_t Password = 21;
inline constexpr int32_t ChangeCounter = 37;
inline constexpr int32_t Checksum = 41;
inline constexpr int32_t ContentLength = 45;
}  // namespace vodcfghdr

class TVODConfigObjectManager {
public:
    using TRootEvent = std::function<void(TVODConfigObject& root)>;
    using TMessageEvent = std::function<void(const std::string& text)>;

    // None of the three is owned.
    TVODConfigObjectManager(TVODLockableConfigObject* root, TVODFileManager* fileManager,
                            TVODLockManager* lockManager);
    // Closes the file; the root stays.
    virtual ~TVODConfigObjectManager();
    TVODConfigObjectManager(const TVODConfigObjectManager&) = delete;
    TVODConfigObjectManager& operator=(const TVODConfigObjectManager&) = delete;

    // ---- virtual operations ---------------------------------------------
    // Reads the header and, when its change counter moved, the content;
    // answers whether the root was reloaded. Never for a transient root.
    virtual bool RefreshIfChanged();
    // The full file names (the subclasses add the folder).
    virtual std::string GetFileName() const { return fileName_; }
    virtual std::string GetBackupFileName() const { return backupFileName_; }
    // Error 100 naming the root.
    [[noreturn]] virtual void RaiseMetadataError(const std::string& message) const;
    // Error 101 "The file is read-only" naming the root.
    [[noreturn]] virtual void RaiseReadOnlyError() const;
    virtual void OpenOrCreateFile();
    virtual void CloseFile();
    // The digest of the engine's configured signature.
    virtual TVODDigest GetSignatureDigest() const = 0;
    // True for the digest of the configured or of the default signature.
    virtual bool IsSignatureAccepted(const TVODDigest& digest) const = 0;
    virtual bool IsEncrypted() const = 0;
    // The digest of the engine's encryption password.
    virtual TVODDigest GetEncryptionDigest() const = 0;

    // ---- use by the owners ------------------------------------------------
    // Create, InitializeHeader, set the names and events, Open; BeginRead ..
    // EndRead around every use; BeginUpdate, changes, EndUpdate (or
    // CancelUpdate after a failure) around every change; Close at the end.
    void InitializeHeader();
    void Open();
    void Close();
    void BeginRead();
    void EndRead();
    // For a caller that only needs the root up to date: when a look at the
    // file's name (without the read lock) finds the very file the root was
    // loaded from, unwritten since, answers False and takes nothing, and
    // the caller must not call EndRead; otherwise BeginRead and True.
    bool BeginReadUnlessUnchanged();
    void BeginUpdate();
    void EndUpdate();
    void CancelUpdate();
    // Keeps the file as its backup, closes and deletes it; errors are
    // ignored.
    void DeleteFile();

    // The next read loads the file whatever its change counter: the file
    // the root came from is no longer the one the name leads to.
    void ForgetLoadedContent() { changeCounter_ = 0; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    void SetBackupFileName(const std::string& name) { backupFileName_ = name; }

    TRootEvent OnAfterLoadOrSave;
    TRootEvent OnBeforeLoad;
    TRootEvent OnBeforeSave;
    // Receives the warnings the owner logs (a file restored from its backup).
    TMessageEvent OnLogWarning;

    TVODLockableConfigObject* RootObject() const { return root_; }
    TVODLockManager* LockManager() const { return lockManager_; }
    TVODFileManager* FileManager() const { return fileManager_; }
    bool IsOpen() const { return isOpen_; }
    bool IsUpdating() const { return updating_; }
    int32_t ReadCount() const { return readCount_; }
    int32_t ChangeCounter() const { return changeCounter_; }
    int32_t ContentLength() const { return contentLength_; }
    int32_t CharacterSet() const { return characterSet_; }
    bool Encrypted() const { return encrypted_; }
    int32_t GetHeaderSize() const { return kConfigFileHeaderSize; }

protected:
    void ReadHeaderFields();
    void WriteHeaderFields();
    void CheckFileHeader();
    // Reads and checks the header of the open file.
    // With sizeFromLook the file's size is the one the look just made at
    // it found (see TVODConfigFileAccess::LookedSize).
    void ReadFileHeader(bool sizeFromLook = false);
    // Reads the content of the open file, checks it and loads the root.
    void LoadContent();
    // ReadFileHeader and LoadContent in one read of the whole file, sized
    // by the last look at it; False, having read nothing, for a file too
    // short or too large for that.
    bool LoadWholeFile();
    // Saves the root and replaces the file with the new image; with create
    // the file must not exist yet (answers False when another process made
    // it meanwhile, which is then opened instead).
    bool WriteFile(bool create);
    void SaveRootObject();
    void LoadRootObject();
    // Restores a physically damaged main file from a backup that passes
    // every check and loads; answers whether it did.
    bool RestoreFromBackup();

private:
    void OpenExisting();
    // Reads the main file just opened, restoring it from its backup where
    // it is damaged and the backup is good.
    void ReadOpenedFile();
    // Opens (or opens again) the main file for reading.
    void OpenMainFile();
    // OpenMainFile where a file is under the main name; False otherwise.
    bool OpenMainFileIfExists();
    // The header fields from a raw header image of a file of fileSize bytes.
    void ParseHeader(const uint8_t* raw, int64_t fileSize);
    // Checks contentStream_ (the content as stored, from start to its end)
    // against the header, deciphers and loads it.
    void LoadStoredContent(int32_t start = 0);
    // Error 601 naming the root: the file is damaged. Physical damage (the
    // file's bytes do not match its header) may be mended from the backup.
    [[noreturn]] void RaiseDamaged(const std::string& detail);
    [[noreturn]] void RaiseCorrupt(const std::string& detail) const;
    // The file must be open: an operation on a closed file is error 402.
    TVODConfigFileAccess& Access() const;
    // Keys a stream with the current encryption digest.
    void KeyCipher(TVODMemoryStream& stream) const;
    bool LockRoot(int32_t kind);
    void UnlockRoot(int32_t kind);

    TVODLockableConfigObject* root_;
    TVODLockManager* lockManager_;
    TVODFileManager* fileManager_;
    std::string fileName_;
    std::unique_ptr<TVODConfigFileAccess> access_;
    std::string backupFileName_;
    TVODMemoryStream headerStream_;
    // The header as read, before deciphering (tells a plain file from one
    // enciphered with another password).
    uint8_t rawHeader_[kConfigFileHeaderSize] = {};
    int32_t contentLength_ = 0;
    TVODMemoryStream contentStream_;
    TVODDigest signatureDigest_;
    int32_t characterSet_ = 0;
    bool encrypted_ = false;
    uint8_t encryptedByte_ = 0;  // the flag byte exactly as read
    TVODDigest passwordDigest_;
    bool isOpen_ = false;
    int32_t readCount_ = 0;
    int32_t changeCounter_ = 0;
    // The root holds what the open file holds: it was loaded from this
    // handle, or written and then opened.
    bool loadedFromOpenFile_ = false;
    uint32_t checksum_ = 0;
    bool updating_ = false;
    // The detail of the last physical damage found, empty when the last
    // failure was of another kind.
    std::string damage_;
};
