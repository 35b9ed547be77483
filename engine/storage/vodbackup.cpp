// Backup copies of block files and the backup stream of one file (the
// stream's layout is drawn in vodbackup.h).

#include "engine/storage/vodbackup.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodcompressmgr.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodtablefile.h"
#include "engine/storage/vodtablefilesession.h"

namespace {

// The file's stream while the manager has it open, else one opened for the
// duration (created when missing and create is asked for).
class TFileAccess {
public:
    TFileAccess(TVODTableFileManager& file, bool readOnly, bool create) {
        stream_ = file.Stream();
        // A stream the manager already has open is borrowed: owned_ stays null, so nothing is
        // closed at the end of the scope, and readOnly and create have no effect on it.
        if (stream_)
            return;
        TVODFileManager& files = file.TableManager().GetFileManager();
        std::string name = file.GetFileName();
        if (create && !files.FileExists(name, false))
            owned_ = files.CreateFile(name, false, false, false);
        else
            owned_ = files.OpenFile(name, false, readOnly, false);
        stream_ = owned_.get();
    }
    ~TFileAccess() {
        // The destructor body runs before owned_ is destroyed, so an own stream is still open when
        // it is unlocked.
        if (locked_)
            stream_->Unlock();
    }
    // A copy would unlock the same stream a second time.
    TFileAccess(const TFileAccess&) = delete;
    TFileAccess& operator=(const TFileAccess&) = delete;

    TVODFileStream* operator->() const { return stream_; }
    TVODFileStream& operator*() const { return *stream_; }
    void Lock() {
        stream_->Lock();
        // Set only after Lock has returned, so a Lock that throws is not answered by an Unlock in
        // the destructor.
        locked_ = true;
    }

private:
    std::unique_ptr<TVODFileStream> owned_;
    TVODFileStream* stream_ = nullptr;
    bool locked_ = false;
};

// Copies the whole of source into target from position 0 on; answers False
// when a write fell short.
bool CopyWholeFile(TVODFileStream& source, TVODFileStream& target) {
    std::vector<uint8_t> chunk(kBackupChunkSize);
    source.Seek(0, 0);
    target.Seek(0, 0);
    // The size is taken once, before the loop. A file of 150,000 bytes is copied as 65,536, 65,536
    // and 18,928 bytes.
    int64_t left = source.GetSize();
    while (left > 0) {
        int32_t want = static_cast<int32_t>(std::min<int64_t>(left, kBackupChunkSize));
        int32_t got = source.ReadData(chunk.data(), want);
        // A read may bring less than asked for and the loop goes on with the rest, but no bytes at
        // all while some are still due ends the copy as a failure.
        if (got <= 0)
            return false;
        if (target.WriteData(chunk.data(), got) != got)
            return false;
        left -= got;
    }
    return true;
}

// Sets the session's compression level for a scope and puts the old one
// back; the deflate state the scope used goes with it, rather than staying
// with the session after its backup.
class TCompressionLevel {
public:
    TCompressionLevel(TVODCompressionManager& manager, int32_t level)
        : manager_(manager), old_(manager.GetLevel()) {
        // The old level was taken in the initialiser list, before this line replaces it.
        manager_.SetLevel(level);
    }
    ~TCompressionLevel() {
        // An exception that left a destructor would end the program, so a failing SetLevel is
        // swallowed here, and the deflate state is dropped either way.
        try {
            manager_.SetLevel(old_);
        } catch (...) {
            // The old level was valid; nothing to report here.
        }
        manager_.DropDeflate();
    }
    TCompressionLevel(const TCompressionLevel&) = delete;
    TCompressionLevel& operator=(const TCompressionLevel&) = delete;

private:
    TVODCompressionManager& manager_;
    int32_t old_;
};

}  // namespace

TVODTableFileBackup::TVODTableFileBackup(TVODTableFileManager& file, TVODTableFileSession& session)
    : file_(file), session_(session) {
    // The file's name follows the settings even before the file was first
    // opened (this changes nothing while it is open).
    file_.SetFileExtension(file_.GetFileExtension());
}

// ---- failure reports ------------------------------------------------------------

namespace {

// The session raises the database's error; should an implementation return,
// the error is raised here all the same.
[[noreturn]] void RaiseBackupError(TVODTableFileSession& session, const std::string& detail) {
    session.RaiseBackupError(detail);
    // A [[noreturn]] function must not come back to its caller. The code voderr::Backup also
    // matters: BackupToStream recognises its own reports by it and passes them on unwrapped.
    RaiseVODError(voderr::Backup, voderr::BackupMsg, {"database", "", detail});
}

// The same for restores, with voderr::Restore as the code that RestoreFromStream lets through.
[[noreturn]] void RaiseRestoreError(TVODTableFileSession& session, const std::string& detail) {
    session.RaiseRestoreError(detail);
    RaiseVODError(voderr::Restore, voderr::RestoreMsg, {"database", "", detail});
}

}  // namespace

void TVODTableFileBackup::ReportReadError() {
    RaiseBackupError(session_, ComposeMessage("Error reading the file %s", {file_.GetFileName()}));
}

void TVODTableFileBackup::ReportBackupWriteError() {
    RaiseBackupError(
        session_, ComposeMessage("Error writing the file %s to the backup", {file_.GetFileName()}));
}

// Wraps errors that came from elsewhere, keeping their text in brackets after the file name.
void TVODTableFileBackup::ReportBackupError(const std::string& detail) {
    RaiseBackupError(session_, ComposeMessage("Unknown error occurred with the file %s (%s)",
                                              {file_.GetFileName(), detail}));
}

void TVODTableFileBackup::ReportBackupReadError() {
    RaiseRestoreError(session_, ComposeMessage("Error reading the file %s from the backup",
                                               {file_.GetFileName()}));
}

void TVODTableFileBackup::ReportRestoreWriteError() {
    RaiseRestoreError(
        session_, ComposeMessage("Error writing the backup to the file %s", {file_.GetFileName()}));
}

void TVODTableFileBackup::ReportRestoreError(const std::string& detail) {
    RaiseRestoreError(session_, ComposeMessage("Unknown error occurred with the file %s (%s)",
                                               {file_.GetFileName(), detail}));
}

// ---- the file and its backup copy -------------------------------------------------

void TVODTableFileBackup::RenameFile(const std::string& newName) {
    // InitHeader comes first, before the file's name and extension are asked for. The other
    // methods that rename or delete files keep the same order.
    file_.InitHeader();
    TVODFileManager& files = file_.TableManager().GetFileManager();
    std::string name = file_.GetFileName();
    if (file_.FileExists())
        files.RenameFile(name, file_.GetFolder() + newName + file_.GetFileExtension());
}

void TVODTableFileBackup::MakeBackupFile(bool byRename) {
    TVODFileManager& files = file_.TableManager().GetFileManager();
    if (byRename) {
        file_.InitHeader();
        std::string backup = file_.GetBackupFileName();
        // The older backup goes first, to free the name for the rename below. This happens even
        // when there is no file to take its place.
        if (files.FileExists(backup, false))
            files.DeleteFile(backup);
        if (file_.FileExists())
            files.RenameFile(file_.GetFileName(), backup);
        return;
    }
    // The copy is written under a temporary name and renamed once it is
    // whole and synced: a backup that exists is complete, so an open that
    // finds it after a crash may put it back.
    std::string backupName = file_.GetBackupFileName();
    std::string copyName = backupName + kNewFileSuffix;
    TFileAccess source(file_, true, false);
    std::unique_ptr<TVODFileStream> backup = files.CreateFile(copyName, true, false, false);
    {
        // The locks live in a block of their own, so that both are released before the backup
        // stream is closed and destroyed below.
        TVODStreamLock sourceLock(&*source);
        TVODStreamLock backupLock(backup.get());
        if (!CopyWholeFile(*source, *backup))
            files.RaiseError("Error copying the file " + file_.GetFileName() + " to " + backupName);
        // The data has to be on its way to the disk before the rename gives it the backup's name;
        // otherwise a crash could leave an incomplete file under that name.
        backup->Flush();
    }
    backup->Close();
    backup.reset();
    // The older backup is removed only now that the new copy is complete, so a failed copy leaves
    // it untouched.
    if (files.FileExists(backupName, false))
        files.DeleteFile(backupName);
    files.RenameFile(copyName, backupName);
    // The rename is a change to the folder, which flushing the file itself does not cover.
    files.SyncFolder(file_.GetFolder());
}

void TVODTableFileBackup::RestoreBackupFile(bool byRename) {
    TVODFileManager& files = file_.TableManager().GetFileManager();
    std::string backupName = file_.GetBackupFileName();
    if (byRename) {
        file_.InitHeader();
        // Composed again after InitHeader, so that the check and the rename use the name as it
        // stands then.
        backupName = file_.GetBackupFileName();
        // Without a backup there is nothing to put back: the file stays.
        if (!files.FileExists(backupName, false))
            return;
        if (file_.FileExists())
            files.DeleteFile(file_.GetFileName());
        files.RenameFile(backupName, file_.GetFileName());
        return;
    }
    // Checked before the target is opened, because opening it may create the file and SetSize then
    // empties it.
    if (!files.FileExists(backupName, false))
        return;
    std::unique_ptr<TVODFileStream> backup = files.OpenFile(backupName, true, true, false);
    {
        TFileAccess target(file_, false, true);
        TVODStreamLock backupLock(backup.get());
        TVODStreamLock targetLock(&*target);
        // Without this a longer file would keep its tail: a backup of 70,000 bytes copied over a
        // file of 100,000 would leave 30,000 old bytes at the end.
        target->SetSize(0);
        if (!CopyWholeFile(*backup, *target))
            files.RaiseError("Error copying the file " + backupName + " to " + file_.GetFileName());
        target->Flush();
    }
    backup->Close();
    // What the manager holds in memory describes the replaced contents, so the cache is discarded
    // before the header is loaded again. The target's lock was released with the block above.
    if (file_.IsOpen()) {
        file_.DiscardCache(false);
        file_.LoadHeader(false);
    }
}

void TVODTableFileBackup::DeleteBackupFile() {
    file_.InitHeader();
    TVODFileManager& files = file_.TableManager().GetFileManager();
    std::string backup = file_.GetBackupFileName();
    if (files.FileExists(backup, false))
        files.DeleteFile(backup);
}

// ---- backup streams -----------------------------------------------------------------

bool TVODTableFileBackup::BackupToStream(TVODStream& stream, int64_t& done, int64_t total,
                                         int32_t compressionLevel, bool empty) {
    bool aborted = false;
    try {
        TFileAccess file(file_, true, false);
        // Held until the try block is left, so the lock is already gone when a catch below reports
        // an error.
        file.Lock();
        std::unique_ptr<TCompressionLevel> level;
        // At level 0 the session's compression manager is not touched at all.
        if (compressionLevel > 0)
            level = std::make_unique<TCompressionLevel>(session_.GetCompressionManager(),
                                                        compressionLevel);
        TVODMemoryStream raw;
        TVODMemoryStream packed;
        if (!empty) {
            // An empty file skips the loop and gives the same stream as an empty backup.
            int64_t size = file->GetSize();
            file->Seek(0, 0);
            while (file->GetPosition() < size && !aborted) {
                int32_t want = static_cast<int32_t>(
                    std::min<int64_t>(size - file->GetPosition(), kBackupChunkSize));
                raw.SetSize(want);
                int32_t got = file->ReadData(raw.Memory(), want);
                if (got <= 0)
                    ReportReadError();
                // Cut to the bytes really read, so that Compress does not pack the unused end of
                // the buffer.
                raw.SetSize(got);
                const uint8_t* chunk = raw.Memory();
                int32_t length = got;
                if (compressionLevel > 0) {
                    // Compress starts from the rewound input, and packed is emptied so that its
                    // size afterwards is this chunk's length alone.
                    raw.SetPosition(0);
                    packed.SetSize(0);
                    packed.SetPosition(0);
                    session_.GetCompressionManager().Compress(raw, packed);
                    chunk = packed.Memory();
                    length = static_cast<int32_t>(packed.GetSize());
                }
                // The length written is that of the stored bytes, packed or not. Uncompressed, a
                // file of 150,000 bytes makes three chunks and a stream of 150,000 + 3 * 4 + 4 =
                // 150,016 bytes.
                if (stream.PutInteger(length) != 4 || stream.WriteData(chunk, length) != length)
                    ReportBackupWriteError();
                // Counts file bytes, not packed ones, and is never reset here, so a caller can
                // carry one count through several files.
                done += got;
                // Asked after the chunk is completely written, so a stop falls on a chunk boundary
                // and the closing 0 still follows correctly.
                aborted = !session_.UpdateProgressPercent(ProgressPercent(done, total));
            }
        }
        if (stream.PutInteger(0) != 4)
            ReportBackupWriteError();
    } catch (const EVODException& e) {
        // The reports raised inside the try block arrive here too; wrapping them again would bury
        // their detail in an "Unknown error" text.
        if (e.ErrorCode() == voderr::Backup)
            throw;
        ReportBackupError(e.ErrorMsg());
    } catch (const std::exception& e) {
        ReportBackupError(e.what());
    }
    return !aborted;
}

bool TVODTableFileBackup::RestoreFromStream(TVODStream& stream, int64_t& done, int64_t total,
                                            int32_t compressionLevel) {
    bool aborted = false;
    try {
        TFileAccess file(file_, false, true);
        file.Lock();
        // The old contents are gone from here on; a restore that fails or is stopped leaves only
        // the chunks written so far.
        file->SetSize(0);
        file->Seek(0, 0);
        TVODMemoryStream packed;
        // Inflated chunks land in a buffer of one chunk's size, which a
        // stream cannot grow.
        std::vector<uint8_t> inflated(kBackupChunkSize);
        TVODMemoryStream unpacked;
        const int32_t limit = compressionLevel > 0 ? kBackupMaxCompressedChunk : kBackupChunkSize;
        while (!aborted) {
            int32_t length = 0;
            // The length is checked before it sizes the buffer. At level 0 a length of 65,537
            // fails; with compression up to 65,569 passes, as data that does not shrink grows
            // slightly when packed.
            if (stream.GetInteger(length) != 4 || length < 0 || length > limit)
                ReportBackupReadError();
            if (length == 0)
                break;
            packed.SetSize(length);
            if (stream.ReadData(packed.Memory(), length) != length)
                ReportBackupReadError();
            const uint8_t* chunk = packed.Memory();
            int32_t size = length;
            // Only whether the level is above 0 counts here, and it must agree with the way the
            // stream was written, since the stream does not record it.
            if (compressionLevel > 0) {
                // Set up anew for each chunk, because the position after Uncompress is taken as
                // the chunk's inflated size.
                unpacked.SetMemory(inflated.data(), kBackupChunkSize);
                packed.SetPosition(0);
                try {
                    session_.GetCompressionManager().Uncompress(packed, unpacked);
                } catch (const EVODException&) {
                    // Passed to the outer handler, which keeps the error's own message as the
                    // detail.
                    throw;
                } catch (const std::exception&) {
                    // The chunk inflates past the chunk size.
                    ReportBackupReadError();
                }
                chunk = inflated.data();
                size = static_cast<int32_t>(unpacked.GetPosition());
            }
            if (size > 0 && file->WriteData(chunk, size) != size)
                ReportRestoreWriteError();
            // Grows by inflated bytes, matching what BackupToStream counts, so both can be
            // measured against the same total.
            done += size;
            aborted = !session_.UpdateProgressPercent(ProgressPercent(done, total));
        }
    } catch (const EVODException& e) {
        if (e.ErrorCode() == voderr::Restore)
            throw;
        ReportRestoreError(e.ErrorMsg());
    } catch (const std::exception& e) {
        ReportRestoreError(e.what());
    }
    return !aborted;
}
