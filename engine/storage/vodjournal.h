#pragma once
// The rollback journal of a writing transaction. Before a save overwrites
// or cuts off a byte of a file that existed when the transaction began, the
// byte's original content is appended here, and so is the original length
// of every file the transaction touches; removing the journal is the
// commit point. A writer that dies part way leaves the journal behind, and
// whoever opens the files next puts every recorded byte and length back,
// so the files read exactly as at their last commit. A journal holds an
// exclusive open (flock) for as long as its writer lives: a journal that can
// be opened exclusively belongs to a writer that is gone.
//
// The journal lives beside the database catalog as
// "<catalog name>-<process ID>-<session ID>.VODJnl"; it is made at the first
// record of a transaction, so a transaction that overwrites nothing writes
// no journal.
//
// File layout (integers little-endian):
//   offset size field
//   0      8    signature "VODJnl" 0x1A 0x01
//   8      4    format version: 1
//   12     4    reserved, 0
//   16     ...  records, one after another to the end of the file
//
// Record:
//   0      1    kind: 1 file, 2 content, 3 alteration
//   1      4    payload size n
//   5      4    CRC-32 of the payload
//   9      n    payload
// File payload: 4 file number (1, 2, ... in order of first record),
//   8 original length, then the file name (the rest): relative to the
//   journal's folder when the file lies in it, else the full name.
// Content payload: 4 file number, 8 offset, then the original bytes (the
//   rest). The same byte is never recorded twice in one transaction.
// Alteration payload: the bytes of a definition statement's file change
//   (table files renamed, swapped for a work copy's or re-stamped), written
//   and synced before the first file changes. Whether the change is
//   finished or undone depends on the catalog, which this layer cannot
//   read: recovery hands the payload to the caller's resolver, after the
//   content records are put back. Without a resolver it is skipped.
//
// A record is complete on disk before the write it protects starts, and is
// synced first when the save flushes to disk. A record cut short or whose
// checksum fails therefore ends the journal: the write it was to protect
// never happened.
//
// Rolling back writes every content record back, sets every file to its
// original length, syncs the files, then removes the journal. Doing it
// twice does no harm, so a rollback cut short is finished by the next one.
//
// Callers other than table files may add files of their own: AddFile
// before the first change of the file, Preserve before each overwrite or
// truncation, and the transaction's Commit or Rollback covers them too.
//
// A writer may die with its journal written and no file changed yet: no
// file then shows an interrupted write, so nobody rolls the journal back on
// opening the files. Its original bytes must still never be put back over a
// later commit, so every transaction rolls back the journals of dead
// writers before it records a file of its own (the recovery callback):
// whatever they hold then is what the files still are.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/vodstream.h"
#include "engine/storage/vodfoldernames.h"
#include "platform/os/folderstamp.h"

class TVODFileManager;
class TVODFileStream;

inline constexpr char kJournalExtension[] = ".VODJnl";
inline constexpr int32_t kJournalHeaderSize = 16;
inline constexpr int32_t kJournalRecordHeaderSize = 1 + 4 + 4;
inline constexpr uint8_t kJournalFileRecord = 1;
inline constexpr uint8_t kJournalContentRecord = 2;
inline constexpr uint8_t kJournalAlterationRecord = 3;

// A caller's memory of its last look at a folder's journals. A journal
// comes into being as a new entry of the folder, which moves the folder's
// stamp; so while the stamp is the one taken just before a listing that
// found no journal at all (and that stamp was settled, see TOSFolderStamp),
// the folder still holds none, and the look answers without a listing.
// The same holds for every other name the listing did not find: while the
// stamp holds, no entry of that name came (a table's open asks it of the
// marks a change cut short leaves).
struct TJournalFolderLook {
    std::string Folder;      // the folder of the look that found none
    TOSFolderStamp Stamp;    // its stamp, taken just before the listing
    bool NoneFound = false;  // the listing after Stamp found no journal
    // The names of every entry that listing found, while NoneFound.
    TVODFolderNames Entries;
    // The next look takes a stamp to remember, even though the last one
    // found journals or a folder that had not settled.
    bool StampNext = false;
};

// A stamp of a folder that a caller took under a lock that has kept every
// writer of what it reads out since: a dead writer whose journal matters to
// that reader made it before the stamp, so a look for journals may take the
// stamp as its own.
struct TJournalFolderStamp {
    std::string_view Folder;
    TOSFolderStamp Stamp;
};

class TVODJournal {
public:
    // Finishes or undoes the file change an alteration record describes.
    using TAlterationResolver = std::function<void(const std::string& payload)>;

    // files is not owned; fileName is the journal's full name.
    TVODJournal(TVODFileManager& files, std::string fileName);
    // Closes the journal and leaves it on disk, as a crash would.
    ~TVODJournal();
    TVODJournal(const TVODJournal&) = delete;
    TVODJournal& operator=(const TVODJournal&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Rolls back the journals that dead writers left in the folder (the
    // owner's recovery); called before each file's first record of a
    // transaction, with this journal's full name.
    using TDeadJournalRecovery = std::function<void(const std::string& own)>;
    void SetDeadJournalRecovery(TDeadJournalRecovery recover) { recoverDead_ = std::move(recover); }
    // Opens the writing transaction: only between Begin and its Commit or
    // Rollback do table saves record what they overwrite (a save outside,
    // such as a file's own save when it closes, commits as it always has).
    // A second Begin joins the open one.
    void Begin() { begun_ = true; }
    bool IsBegun() const { return begun_; }
    // True once something is recorded (the journal file exists).
    bool IsActive() const { return stream_ != nullptr; }
    // True when the file stream's file is recorded in this transaction.
    bool HasFile(const TVODFileStream& stream) const;

    // Records the file's current length as its original one (once per
    // transaction; later calls do nothing).
    void AddFile(TVODFileStream& stream);
    // Records the original bytes of [offset, offset + length) that lie below
    // the file's original length and are not recorded yet; the file is added
    // first when needed. With writeNow False the records wait in memory for
    // WriteRecords (a batch of blocks costs one write). Answers whether
    // anything new was recorded.
    bool Preserve(TVODFileStream& stream, int64_t offset, int64_t length, bool writeNow = true);
    // Before the file is cut to newSize.
    bool PreserveTruncation(TVODFileStream& stream, int64_t newSize);
    // Appends the waiting records to the journal file (making it first).
    void WriteRecords();
    // Makes the journal file when there is none yet, writing nothing: its
    // header goes with the next WriteRecords, in the same write as the
    // records that follow it.
    void MakeFile();
    // Appends an alteration record and forces it to disk: the file change
    // it describes may start once this returns. Commit ends it.
    void RecordAlteration(const std::string& payload);
    // Forces the journal to disk, with its name in the folder the first
    // time. Once a transaction synced, every later record is synced before
    // the write it protects.
    void Sync();
    bool IsSyncing() const { return syncing_; }

    // The commit point: the journal goes and the transaction ends. With
    // flushToDisk the removal is made durable too.
    void Commit(bool flushToDisk);
    // Puts every recorded byte and length back, then removes the journal;
    // the transaction ends either way. Nothing to do without records.
    void Rollback();

    // Rolls back the journals of dead writers among the folder's journals
    // but own (the caller's own journal's full name). A journal whose
    // exclusive open fails belongs to a live writer and is left. Answers the
    // number rolled back; busy counts the journals left. Given the caller's
    // look, a folder whose stamp shows no entry came or went since a
    // listing that found no journal is not listed again. Given taken, a
    // stamp of the folder, the look takes it instead of a stamp of its own.
    static int32_t RecoverFolder(TVODFileManager& files, const std::string& folder,
                                 const std::string& own, int32_t& busy,
                                 const TAlterationResolver& resolve = {},
                                 TJournalFolderLook* look = nullptr,
                                 const TJournalFolderStamp* taken = nullptr);
    // Rolls back one journal file open exclusively on stream; answers False
    // when it holds no valid header (nothing of it is applied then).
    static bool ApplyJournal(TVODFileManager& files, TVODFileStream& stream,
                             const std::string& folder, const TAlterationResolver& resolve = {});

private:
    struct TFileEntry {
        int32_t number = 0;
        int64_t originalLength = 0;
        // Recorded ranges, start to end (exclusive), never overlapping.
        std::map<int64_t, int64_t> saved;
    };

    TFileEntry& Entry(TVODFileStream& stream);
    // Writes the waiting records first when a record of recordSize bytes
    // would take them past the memory they keep.
    void MakeRoomFor(size_t recordSize);
    void AppendRecord(uint8_t kind, const std::string& payload);
    // Appends a content record of the file's bytes [offset, offset + length).
    void AppendContent(TVODFileStream& stream, int32_t number, int64_t offset, int32_t length);
    void Reset();
    void CreateJournalFile();

    TVODFileManager& files_;
    std::string fileName_;
    std::string folder_;
    std::unique_ptr<TVODFileStream> stream_;
    std::map<std::string, TFileEntry> entries_;  // by full file name
    std::string pending_;                        // records not yet written
    int64_t size_ = 0;                           // bytes of the journal file
    bool syncing_ = false;
    bool nameSynced_ = false;
    bool begun_ = false;
    TDeadJournalRecovery recoverDead_;
};
