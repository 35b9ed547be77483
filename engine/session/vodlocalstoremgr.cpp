/*
 * Serves one session's view of a store folder: opening under configuration locks, listing, chunked
 * transfers and whole-file operations. Open pushes one entry on locks_ and counts up, and
 * CloseStore undoes one such step or, with force, all of them. A read or a write owns the single
 * stream_, so beginning either one abandons whatever transfer was under way. Writes go to a
 * temporary name that EndWriteFile swaps in, and CopyFile is built from the same begin and end
 * calls. Listing opens each file and lets ClassifyFile parse its header through TVODCheckedReader,
 * falling back to plain file data when the header does not hold.
 */
#include "engine/session/vodlocalstoremgr.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "engine/catalog/vodconfig_stores.h"
#include "engine/foundation/voddigest.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodstorefilehead.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "platform/os/osfile.h"
#include "platform/rtl/textcase.h"

namespace {

constexpr int32_t kNoTimeLimit = -1;
// Upper bound on the table count ClassifyFile accepts from a header; a larger count makes the file
// a plain one instead of driving a long loop.
constexpr int32_t kMaxTables = 4096;
constexpr char kTemporarySuffix[] = ".Tmp";

// A header that does not hold: the file is listed as a plain file.
struct TInvalidHeader {};

// Handed to TVODCheckedReader as its fail callback. TInvalidHeader does not derive from
// std::exception, so ClassifyFile can tell a bad header (plain file) from an I/O error, which
// passes on to ListFiles and drops the entry.
void RaiseInvalidHeader(const std::string&) {
    throw TInvalidHeader{};
}

// These three forms are all listed with "*", so that "*.*" also finds names without a dot.
bool IsWholeMask(const std::string& mask) {
    return mask.empty() || mask == "*" || mask == "*.*";
}

}  // namespace

// The suffix is appended, not swapped for the extension: "a.bak" gives "a.bak.Tmp", so two files
// differing only in extension get different temporaries, in the same folder as their targets.
std::string StoreTemporaryName(const std::string& fileName) {
    return fileName + kTemporarySuffix;
}

// ---- TVODCheckedReader ----------------------------------------------------------

void TVODCheckedReader::Fail() const {
    fail_(failText_);
    // fail_ raises; this keeps the promise should it not.
    throw Exception(failText_);
}

// Every read and skip passes through here before position_ moves. Negative counts are refused as
// well, because lengths come straight from the data; a count equal to Remaining() is allowed and
// leaves the reader at the end.
void TVODCheckedReader::Need(int64_t count) const {
    if (count < 0 || count > Remaining())
        Fail();
}

void TVODCheckedReader::Skip(int64_t count) {
    Need(count);
    position_ += count;
}

void TVODCheckedReader::ReadBytes(void* target, int64_t count) {
    Need(count);
    if (count == 0)
        return;
    // Copying byte by byte lets the integer readers work at any offset without alignment; the
    // value is taken in the machine's own byte order.
    std::memcpy(target, data_ + position_, static_cast<size_t>(count));
    position_ += count;
}

uint8_t TVODCheckedReader::ReadByte() {
    uint8_t value = 0;
    ReadBytes(&value, 1);
    return value;
}

int32_t TVODCheckedReader::ReadInteger() {
    int32_t value = 0;
    ReadBytes(&value, 4);
    return value;
}

uint32_t TVODCheckedReader::ReadLongWord() {
    uint32_t value = 0;
    ReadBytes(&value, 4);
    return value;
}

int64_t TVODCheckedReader::ReadInt64() {
    int64_t value = 0;
    ReadBytes(&value, 8);
    return value;
}

std::string TVODCheckedReader::ReadString() {
    const int32_t length = ReadInteger();
    // The length is checked before the string is built, so a negative or oversized value fails
    // without allocating for it. A length of 0 gives an empty string.
    Need(length);
    std::string text(reinterpret_cast<const char*>(data_ + position_), static_cast<size_t>(length));
    position_ += length;
    return text;
}

// ---- TVODLocalStoreManager ------------------------------------------------------

TVODLocalStoreManager::TVODLocalStoreManager(TVODStore* store, TVODLocalSessionManager* session,
                                             TVODFileManager* fileManager)
    : store_(store), session_(session), fileManager_(fileManager) {}

TVODLocalStoreManager::~TVODLocalStoreManager() {
    try {
        CloseStore(true);
    } catch (...) {
        // Nothing can report a failure from here; the locks go with the
        // session's lock file.
    }
}

// Null when the file manager is not the operating-system one. ReplaceFile and DeleteFile test for
// that and then work through fileManager_ alone.
TOSFileSystem* TVODLocalStoreManager::FileSystem() const {
    auto* os = dynamic_cast<TVODOSFileManager*>(fileManager_);
    return os ? &os->FileSystem() : nullptr;
}

std::string TVODLocalStoreManager::GetStorePath() const {
    std::string path = store_->Path();
    // With a configuration path of /srv/cfg, a store path of "backups" becomes /srv/cfg/backups
    // plus the trailing delimiter; an absolute path is kept. FilePath relies on that delimiter,
    // since it only concatenates.
    if (IsRelativePath(path))
        path = EnsureTrailingBackslash(session_->Settings->GetConfigPath()) + path;
    return EnsureTrailingBackslash(path);
}

// FilePath joins folder and name without further checks, so a delimiter or ".." in the name would
// lead out of the store folder. An embedded zero byte is refused too, since a C string ends there
// and would name another file.
void TVODLocalStoreManager::CheckFileName(const std::string& name) const {
    const bool invalid = name.empty() || name == "." || name == ".." ||
                         name.find_first_of("/\\:") != std::string::npos ||
                         name.find('\0') != std::string::npos;
    if (invalid)
        session_->RaiseStoreObjectError(*store_, ComposeMessage("Invalid file name %s", {name}));
}

void TVODLocalStoreManager::RaiseNotOpen(const std::string& operation) const {
    RaiseVODError(voderr::NotOpen, voderr::NotOpenMsg,
                  {store_->GetTypeName(), store_->GetName(), operation});
}

void TVODLocalStoreManager::RaisePathNotFound(const std::string& path) const {
    RaiseVODError(voderr::NotFound, voderr::PathNotFoundMsg,
                  {store_->GetTypeName(), store_->GetName(), path});
}

// The folder is created only when it is missing, and the error is raised only when that creation
// reports failure.
void TVODLocalStoreManager::CheckStorePath() {
    const std::string path = GetStorePath();
    if (!fileManager_->DirectoryExists(StripTrailingBackslash(path)) &&
        !fileManager_->CreateDirectory(path))
        RaisePathNotFound(StripTrailingBackslash(path));
}

// Pushes exactly one entry for each successful call, 0 when nothing was taken, so that locks_
// stays in step with the opens. If LockObject raises, nothing is pushed and Open has nothing to
// undo.
void TVODLocalStoreManager::Lock(int32_t lockType) {
    TVODConfigLockManager* locks = session_->ConfigLockManager();
    if (lockType == 0 || !locks) {
        locks_.push_back(0);
        return;
    }
    // Only a lock taken now is released by the matching close.
    locks_.push_back(locks->LockObject(*store_, lockType, kNoTimeLimit) ? lockType : 0);
}

void TVODLocalStoreManager::Unlock(int32_t lockType) {
    if (lockType != 0 && session_->ConfigLockManager())
        session_->ConfigLockManager()->UnlockObject(*store_, lockType);
}

void TVODLocalStoreManager::Open(int32_t lockType) {
    // Stays outside the try: the handler pops locks_.back(), which must be the entry this call
    // pushed.
    Lock(lockType);
    try {
        // Nested opens only add a lock and a count. A shared open followed by an exclusive one
        // leaves locks_ as {1, 2}, and the closes release 2 first, then 1.
        if (!IsOpen) {
            CheckStorePath();
            TVODStoreManager::Open();
        }
    } catch (...) {
        const int32_t taken = locks_.back();
        locks_.pop_back();
        Unlock(taken);
        throw;
    }
    ++openCount_;
}

void TVODLocalStoreManager::CloseStore(bool force) {
    // closing_ turns a call that arrives during a close into a no-op, so the count and the locks
    // are not taken down twice.
    if (closing_ || !IsOpen)
        return;
    closing_ = true;
    try {
        if (openCount_ > 0)
            --openCount_;
        // With two opens, the first unforced close brings openCount_ to 1 and releases only the
        // newest lock; the store and any transfer stay as they are. The second reaches 0 and shuts
        // everything down.
        if (force || openCount_ == 0) {
            openCount_ = 0;
            // The transfer ends and the base class closes before the locks go, so this session's
            // unfinished temporary file is removed while the store is still locked.
            AbortTransfer();
            TVODStoreManager::Close();
            while (!locks_.empty()) {
                const int32_t taken = locks_.back();
                // Popped before the unlock, so an entry whose release raises is not released again
                // by a later close.
                locks_.pop_back();
                Unlock(taken);
            }
        } else if (!locks_.empty()) {
            const int32_t taken = locks_.back();
            locks_.pop_back();
            Unlock(taken);
        }
    } catch (const std::exception& error) {
        closing_ = false;
        session_->LogError(error, vodlogop::CloseStore);
        throw;
    }
    closing_ = false;
}

void TVODLocalStoreManager::AbortTransfer() {
    if (reading_)
        CancelReadFile();
    else if (writing_)
        CancelWriteFile();
}

// ---- listing ----------------------------------------------------------------------

bool TVODLocalStoreManager::ClassifyFile(TVODStoreFile& entry, TVODFileStream& stream) {
    const TVODEngineManagerSettings& settings = *session_->Settings;
    const std::string extension = ExtensionOfFileName(entry.Name);
    // The extension decides which header layout is expected, ignoring case. Should both settings
    // hold the same extension, backup wins.
    const bool backup = AnsiSameText(extension, settings.GetBackupExtension());
    const bool update = !backup && AnsiSameText(extension, settings.GetUpdateExtension());
    if (!backup && !update)
        return false;
    try {
        stream.Lock();
        // Releases the stream lock on every way out, including the early returns and a raised
        // TInvalidHeader.
        struct TUnlock {
            TVODFileStream& stream;
            ~TUnlock() { stream.Unlock(); }
        } unlock{stream};
        const int64_t fileSize = stream.GetSize();
        stream.SetPosition(0);
        std::vector<uint8_t> header;
        if (!ReadStoreHeaderBlock(stream, fileSize, header))
            return false;
        TVODCheckedReader reader(header.data(), static_cast<int64_t>(header.size()),
                                 RaiseInvalidHeader, std::string());
        TVODStoreFileHead head;
        if (!ReadStoreFileHead(reader, settings.GetSignatureDigest(), head))
            return false;
        // Fields are gathered in a local entry and moved out only once the whole header has been
        // read, so a false result leaves the caller's entry with just the name it came with.
        TVODStoreFile read;
        read.Kind = backup ? TVODStoreFile::KindBackup : TVODStoreFile::KindUpdate;
        read.Name = entry.Name;
        read.Size = fileSize;
        read.ModifiedOn = stream.GetFileModified();
        read.Description = head.Description;
        read.DatabaseName = head.DatabaseName;
        read.DatabasePath = head.DatabasePath;
        read.CreatedOn = head.Timestamp;
        read.CreatedBy = head.User;
        read.CompressionLevel = head.Compression;
        if (backup) {
            read.IncludesCatalog = reader.ReadByte() != 0;
            // The catalog length includes the 8-byte version. For a length of 108 with a catalog,
            // the version is read and 100 bytes are skipped; a length under 8 turns negative and
            // Skip rejects it.
            int32_t catalogLength = reader.ReadInteger();
            if (read.IncludesCatalog) {
                read.CatalogVersion = reader.ReadInt64();
                catalogLength -= 8;
            }
            reader.Skip(catalogLength);
        }
        const int32_t count = reader.ReadInteger();
        if (count < 0 || count > kMaxTables)
            return false;
        // Each record is a name, 4 more bytes in a backup only, 8 bytes passed over, and an 8-byte
        // length. The passed-over fields must still be read to keep the position right. A table
        // "Orders" of length 2048 is stored as "Orders", a tab and "2048".
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = reader.ReadString();
            if (backup)
                reader.ReadLongWord();
            reader.ReadInt64();
            const int64_t length = reader.ReadInt64();
            read.Tables.push_back(name + "\t" + std::to_string(length));
        }
        entry = std::move(read);
        return true;
    } catch (const TInvalidHeader&) {
        return false;
    }
}

void TVODLocalStoreManager::ListFiles(const std::string& mask) {
    if (!IsOpen)
        RaiseNotOpen("LIST FILES");
    Files->Clear();
    TVODStringsList names;
    const std::string folder = GetStorePath();
    fileManager_->ListFiles(folder + (IsWholeMask(mask) ? "*" : mask), true, names);
    for (int32_t i = 0; i < names.Count(); ++i) {
        auto entry = std::make_unique<TVODStoreFile>();
        entry->Name = names.Items(i);
        const std::string path = folder + entry->Name;
        try {
            std::unique_ptr<TVODFileStream> stream =
                fileManager_->OpenFile(path, false, true, false);
            if (!ClassifyFile(*entry, *stream)) {
                entry->Kind = TVODStoreFile::KindPlain;
                entry->CreatedOn = stream->GetFileCreated();
                entry->ModifiedOn = stream->GetFileModified();
                entry->Size = stream->GetSize();
            }
        } catch (const std::exception&) {
            // A file that cannot be opened or read is left out.
            continue;
        }
        Files->Add(std::move(entry));
    }
}

// ---- transfers --------------------------------------------------------------------

int64_t TVODLocalStoreManager::BeginReadFile(const std::string& name) {
    if (!IsOpen)
        RaiseNotOpen("READ FILE");
    // Aborting comes before the name check, so even a refused name ends the earlier transfer.
    AbortTransfer();
    CheckFileName(name);
    stream_ = fileManager_->OpenFile(FilePath(name), false, true, false);
    reading_ = true;
    return stream_->GetSize();
}

int32_t TVODLocalStoreManager::ReadFile(TVODMemoryStream& stream, int32_t count) {
    if (!reading_ || !stream_ || count <= 0)
        return 0;
    const int64_t start = stream.GetPosition();
    // Room for the full count is made first and trimmed to what arrived. From position 10 with
    // count 100 and 40 bytes read, the stream ends with size and position 50; anything it held
    // beyond that is cut off.
    if (stream.GetSize() < start + count)
        stream.SetSize(start + count);
    const int32_t read = stream_->ReadData(stream.Memory() + start, count);
    const int32_t got = std::max(read, 0);
    stream.SetSize(start + got);
    stream.SetPosition(start + got);
    return got;
}

void TVODLocalStoreManager::CancelReadFile() {
    stream_.reset();
    reading_ = false;
}

void TVODLocalStoreManager::EndReadFile() {
    CancelReadFile();
}

void TVODLocalStoreManager::BeginWriteFile(const std::string& name) {
    if (!IsOpen)
        RaiseNotOpen("WRITE FILE");
    AbortTransfer();
    CheckFileName(name);
    // Remembered before the file is created, so that CancelWriteFile can find the temporary file
    // even if a later step fails.
    writeName_ = name;
    const std::string temporary = FilePath(StoreTemporaryName(name));
    // A temporary file left by a writer that died is replaced.
    RemoveIfExists(temporary);
    stream_ = fileManager_->CreateFile(temporary, true, false, false);
    writing_ = true;
}

int32_t TVODLocalStoreManager::WriteFile(TVODMemoryStream& stream, int32_t count) {
    if (!writing_ || !stream_ || count <= 0)
        return 0;
    // Limited to the bytes after the stream's position, which then advances by what was written; a
    // caller can repeat the call to send the rest.
    count = std::min<int32_t>(count, static_cast<int32_t>(stream.GetSize() - stream.GetPosition()));
    const int32_t written =
        stream_->WriteData(stream.Memory() + stream.GetPosition(), std::max(count, 0));
    if (written > 0)
        stream.SetPosition(stream.GetPosition() + written);
    return std::max(written, 0);
}

void TVODLocalStoreManager::CancelWriteFile() {
    // The stream is let go before its file is deleted. With writeName_ empty, a repeated call
    // deletes nothing, which CopyFile relies on when EndWriteFile has already cancelled.
    stream_.reset();
    writing_ = false;
    if (!writeName_.empty()) {
        const std::string temporary = FilePath(StoreTemporaryName(writeName_));
        writeName_.clear();
        RemoveIfExists(temporary);
    }
}

void TVODLocalStoreManager::EndWriteFile() {
    if (!writing_ || !stream_)
        return;
    try {
        // The data is flushed and the stream closed before the rename; otherwise the final name
        // could point to contents that had not reached the disk.
        stream_->Flush();
        stream_->Close();
        stream_.reset();
        ReplaceFile(FilePath(StoreTemporaryName(writeName_)), FilePath(writeName_));
    } catch (...) {
        CancelWriteFile();
        throw;
    }
    writing_ = false;
    writeName_.clear();
}

TVODFileStream* TVODLocalStoreManager::Stream() const {
    return stream_.get();
}

void TVODLocalStoreManager::ReplaceFile(const std::string& source, const std::string& target) {
    TOSFileSystem* fs = FileSystem();
    if (!fs) {
        if (fileManager_->FileExists(target, false))
            fileManager_->DeleteFile(target);
        fileManager_->RenameFile(source, target);
        return;
    }
    // Replace returns an operating-system error code, 0 for success. The folder is synced
    // afterwards because the rename changes the folder, not the file's data.
    if (int error = fs->Replace(source, target))
        fileManager_->RaiseRenameError(source, target, fileManager_->OSErrorText(error));
    fileManager_->SyncFolder(GetStorePath());
}

void TVODLocalStoreManager::RemoveIfExists(const std::string& path) {
    if (fileManager_->FileExists(path, false))
        fileManager_->DeleteFile(path);
}

// ---- copy, rename, delete -----------------------------------------------------------

void TVODLocalStoreManager::CopyFile(const std::string& name, const std::string& newName) {
    if (!IsOpen)
        RaiseNotOpen("COPY FILE");
    CheckFileName(name);
    CheckFileName(newName);
    if (name == newName)
        session_->RaiseStoreObjectError(
            *store_, ComposeMessage("The file %s cannot be copied onto itself", {name}));
    session_->ReportCopyingFile(vodphase::Started, *store_, name);
    bool carryOn = true;
    session_->StartProgress();
    try {
        const int64_t size = BeginReadFile(name);
        // Read and write through one manager: the source is held here and
        // the target through a second stream.
        std::unique_ptr<TVODFileStream> source = std::move(stream_);
        // stream_ now has to serve the target, so the source moves to a local and reading_ is
        // cleared; BeginWriteFile then finds no transfer to abort.
        reading_ = false;
        try {
            BeginWriteFile(newName);
            TVODMemoryStream buffer;
            buffer.SetSize(kChunkSize);
            int64_t copied = 0;
            // An empty source skips the loop, so the division by size is not reached with 0, and
            // an empty target is written.
            while (carryOn && copied < size) {
                const int32_t read = source->ReadData(
                    buffer.Memory(),
                    static_cast<int32_t>(std::min<int64_t>(kChunkSize, size - copied)));
                if (read <= 0)
                    session_->RaiseStoreFileReadError(*store_, name);
                copied += read;
                // For 100000 bytes the chunks are 65536 and 34464, reported as 65 and 100 percent.
                // A stop requested at the last chunk still discards the copy, since carryOn is
                // tested after the loop.
                carryOn =
                    session_->UpdateProgressPercent(static_cast<int32_t>(copied * 100 / size));
                if (stream_->WriteData(buffer.Memory(), read) != read)
                    session_->RaiseStoreFileWriteError(*store_, newName);
            }
            if (carryOn)
                EndWriteFile();
            else
                CancelWriteFile();
        } catch (...) {
            CancelWriteFile();
            throw;
        }
    } catch (...) {
        session_->FinishProgress();
        session_->ReportCopyingFile(vodphase::Failed, *store_, name);
        throw;
    }
    session_->FinishProgress();
    session_->ReportCopyingFile(carryOn ? vodphase::Completed : vodphase::Failed, *store_, name);
}

void TVODLocalStoreManager::RenameFile(const std::string& name, const std::string& newName) {
    if (!IsOpen)
        RaiseNotOpen("RENAME FILE");
    CheckFileName(name);
    CheckFileName(newName);
    fileManager_->RenameFile(FilePath(name), FilePath(newName));
    fileManager_->SyncFolder(GetStorePath());
}

void TVODLocalStoreManager::DeleteFile(const std::string& name) {
    if (!IsOpen)
        RaiseNotOpen("DELETE FILE");
    CheckFileName(name);
    const std::string path = FilePath(name);
    TOSFileInfo info;
    TOSFileSystem* fs = FileSystem();
    // A directory of that name, or a path whose information cannot be had, ends the call quietly.
    if (fs ? fs->PathInfo(path, info) != 0 || info.IsDirectory
           : !fileManager_->FileExists(path, false))
        return;
    fileManager_->DeleteFile(path);
    fileManager_->SyncFolder(GetStorePath());
}

// ---- the store itself ----------------------------------------------------------------

void TVODLocalStoreManager::DeleteStore(bool keepFiles) {
    Open(vodlock::Exclusive);
    try {
        const std::string folder = StripTrailingBackslash(GetStorePath());
        if (store_->StoreType() == vodstore::Local && !keepFiles &&
            fileManager_->DirectoryExists(folder)) {
            namespace fs = std::filesystem;
            std::error_code error;
            std::vector<fs::path> regular;
            bool refused = false;
            const TVODEngineManagerSettings& settings = *session_->Settings;
            const std::string catalogFile =
                settings.GetCatalogName() + settings.GetCatalogExtension();
            const std::string configFile = settings.GetConfigName() + settings.GetConfigExtension();
            // The whole folder is scanned before anything is removed, so a refusal leaves every
            // file in place. Subfolders are not collected.
            for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
                std::error_code statError;
                // symlink_status: a link is removed as a link, never followed.
                const fs::file_status status = item.symlink_status(statError);
                const std::string name = item.path().filename().string();
                if (AnsiSameText(name, configFile) || AnsiSameText(name, catalogFile))
                    refused = true;
                if (fs::is_regular_file(status) || fs::is_symlink(status))
                    regular.push_back(item.path());
            }
            if (refused)
                session_->RaiseStoreObjectError(
                    *store_, ComposeMessage("The folder %s holds the configuration or a database "
                                            "catalog and cannot be deleted",
                                            {folder}));
            for (const fs::path& path : regular)
                fs::remove(path, error);
            Files->Clear();
            fileManager_->RemoveDirectory(folder);
        }
    } catch (...) {
        // Undoes only the open made above; opens the caller already held, with their locks,
        // remain.
        CloseStore(false);
        throw;
    }
    CloseStore(false);
}

void TVODLocalStoreManager::RenameStore(const std::string& name) {
    // The exclusive lock is held across the name change and given back on both paths; this method
    // itself touches no file or folder.
    Open(vodlock::Exclusive);
    try {
        store_->SetName(name);
    } catch (...) {
        CloseStore(false);
        throw;
    }
    CloseStore(false);
}
