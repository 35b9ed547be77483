#pragma once
// The block files of one stored table taken as a set, and the table
// manager's work on them that needs nothing of the manager but its files:
// renaming, backup copies, deleting, header counters and sizes, BLOB
// contents with their compression, and building one index from the rows.
//
// A set holds, in this order, the row file, the index file, the BLOB file
// (only when the table has BLOB columns) and the published-updates file
// (only when the table is published). Operations that select files by
// flags never reach a file the set does not hold, whatever the flags say.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TVODBlobManager;
class TVODCompressionManager;
class TVODIndexManager;
class TVODMemoryStream;
class TVODPublishedUpdatesManager;
class TVODRowsetManager;
class TVODRowsetRow;
class TVODRowsetRowValues;
class TVODTableFileManager;
class TVODTableFileSession;
class TVODTableServices;

class TVODTableFileSet {
public:
    // blobs and published are null when the table has no such file.
    TVODTableFileSet(TVODRowsetManager* rows, TVODIndexManager* indexes, TVODBlobManager* blobs,
                     TVODPublishedUpdatesManager* published);
    virtual ~TVODTableFileSet() = default;
    TVODTableFileSet(const TVODTableFileSet&) = delete;
    TVODTableFileSet& operator=(const TVODTableFileSet&) = delete;

    // The files of the set chosen by the flags, in set order.
    std::vector<TVODTableFileManager*> Select(bool rows, bool indexes, bool blobs,
                                              bool published) const;
    std::vector<TVODTableFileManager*> All() const { return Select(true, true, true, true); }

    // Renames each chosen file that exists to newName (the extension kept).
    void RenameFiles(TVODTableFileSession& session, const std::string& newName, bool rows,
                     bool indexes, bool blobs, bool published);
    // Makes (or puts back) the backup copy of each chosen file: by renaming,
    // or by copying under the file's lock.
    void BackupFiles(TVODTableFileSession& session, bool byRename, bool rows, bool indexes,
                     bool blobs, bool published);
    void RestoreFiles(TVODTableFileSession& session, bool byRename, bool rows, bool indexes,
                      bool blobs, bool published);
    // Delete the backup copies, or the files themselves, of the whole set;
    // a file that cannot be deleted (missing, open elsewhere) is left and
    // nothing is reported.
    void DeleteBackupFiles(TVODTableFileSession& session) noexcept;
    void DeleteFiles() noexcept;
    // Each file takes the header counters of the same file of source (row
    // file: next row ID, next version and the identity counters of columns
    // kept by old position); every header is marked dirty.
    void CopyHeaderCounters(const TVODTableFileSet& source);
    void MarkHeadersDirty();
    // Every file discards its cache and reloads its header.
    void ReloadHeaders();
    // Bytes of the row and index files, the BLOB file, and the
    // published-updates file when asked; a missing file counts 0.
    int64_t GetFilesSize(bool includePublished) const;

    TVODRowsetManager* Rows() const { return rows_; }
    TVODIndexManager* Indexes() const { return indexes_; }
    TVODBlobManager* Blobs() const { return blobs_; }
    TVODPublishedUpdatesManager* Published() const { return published_; }

private:
    TVODRowsetManager* rows_;
    TVODIndexManager* indexes_;
    TVODBlobManager* blobs_;
    TVODPublishedUpdatesManager* published_;
};

// A set of newly made file managers, none of them open: the table manager
// uses one for the file operations on a table whose manager is closed.
class TVODOwnedTableFileSet : public TVODTableFileSet {
public:
    TVODOwnedTableFileSet(TVODTableServices& table, TVODTableFileSession& session, bool hasBlobs,
                          bool published);
    ~TVODOwnedTableFileSet() override;

private:
    struct TFiles;
    static std::unique_ptr<TFiles> MakeFiles(TVODTableServices& table,
                                             TVODTableFileSession& session, bool hasBlobs,
                                             bool published);
    explicit TVODOwnedTableFileSet(std::unique_ptr<TFiles> files);
    std::unique_ptr<TFiles> files_;
};

// ---- BLOB contents --------------------------------------------------------------
//
// A BLOB column with a compression level stores the zlib form of its
// contents; the row then holds the stored (compressed) size. scratch is the
// table manager's reusable stream for the stored form; it is left empty.

// Reads the chain at block (of the row version) into stream, inflating it
// when compressed. A chain that reads as empty gives an empty stream.
void ReadTableBlob(TVODBlobManager& blobs, TVODCompressionManager& compression,
                   TVODMemoryStream& scratch, int32_t rowVersion, int32_t block, bool compressed,
                   TVODMemoryStream& stream);
// Writes the whole of stream as the BLOB of the row version (deflated at
// level when stream is not empty and level is above 0), reusing the chain at
// block when it is 1 or more; block receives the chain's first block and
// storedSize the bytes stored.
void WriteTableBlob(TVODBlobManager& blobs, TVODCompressionManager& compression,
                    TVODMemoryStream& scratch, int32_t rowVersion, int32_t& block,
                    int32_t& storedSize, int32_t level, TVODMemoryStream& stream);

// ---- building an index from the rows ----------------------------------------------

// What a build does with one live row: insert its keys into the index being
// built (values are bound to the row's block).
using TVODInsertRowKeys = std::function<void(TVODRowsetRowValues& values, int32_t rowNo)>;

struct TVODIndexBuild {
    bool StopOnCancel = true;
    // For a non-text index: a row whose key the index refuses as corrupt
    // (601) is deleted instead of failing the build.
    bool DeleteBadRows = false;
    bool TextIndex = false;
    // Set when a row was deleted for a bad key.
    bool KeysInvalid = false;
};

// Deletes a live row slot where it lies: marked deleted, put on the free
// list and no longer counted (its keys and BLOBs are the caller's).
void DeleteRowSlot(TVODRowsetManager& rows, TVODRowsetRow* row);

// Walks every row slot of the row file with read-ahead and gives each live
// row to insertKeys, reporting slot / slot count through the session's
// progress. For a non-text index a failure to insert a row's key is passed
// over (with DeleteBadRows, a 601 deletes the row); for a text index it
// propagates. Answers the last continue answer (True when StopOnCancel is
// off).
bool BuildIndexFromRowFile(TVODRowsetManager& rows, TVODRowsetRowValues& values,
                           TVODTableFileSession& session, TVODIndexBuild& build,
                           const TVODInsertRowKeys& insertKeys);
