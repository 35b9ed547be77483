#pragma once
// Backup copies of block files: a copy kept beside the file under the
// backup name (the file name plus the engine's old-file suffix, ".Old"),
// and the backup stream of one file, optionally compressed.
//
// Backup stream of one file, a sequence of chunks:
//   offset size field
//   0      4    length L of the chunk's bytes (signed, little-endian);
//               0 ends the stream
//   4      L    the chunk: at most 65,536 bytes of the file, in file order;
//               with a compression level above 0, the zlib form of at most
//               65,536 bytes (so L is at most 65,569, zlib's bound for that
//               input)
//   ...         further chunks, then a length 0
// An empty backup is the four bytes 00 00 00 00. Streams read back may come
// from anywhere: a negative length, a chunk longer than the bounds above or
// one that inflates past 65,536 bytes fails the restore.
//
// Backup failures raise error 1300 and restore failures 1301 (through the
// database, TVODTableFileSession), with the detail texts below; any other
// error met on the way becomes the "Unknown error" detail.

#include <cstdint>
#include <string>

class TVODStream;
class TVODTableFileManager;
class TVODTableFileSession;

inline constexpr int32_t kBackupChunkSize = 65536;
inline constexpr int32_t kBackupMaxCompressedChunk = 65569;

class TVODTableFileBackup {
public:
    TVODTableFileBackup(TVODTableFileManager& file, TVODTableFileSession& session);

    // Renames the file (when it exists) within its folder to newName plus
    // the file's extension.
    void RenameFile(const std::string& newName);
    // Keeps a copy of the file under the backup name: by renaming the file
    // (an older backup is deleted first), or by copying the whole file into
    // a new backup file flushed to the disk.
    void MakeBackupFile(bool byRename);
    // Puts the backup copy back, by renaming it over the file or by copying
    // it into the file; without a backup the file stays as it is. A manager
    // that has the file open reloads its header afterwards.
    void RestoreBackupFile(bool byRename);
    void DeleteBackupFile();

    // Writes the file as a backup stream (empty just writes the closing
    // length 0); done grows by the file bytes taken and progress reports
    // done against total. Answers False when a progress answer stopped it;
    // the stream is still closed by a length 0.
    bool BackupToStream(TVODStream& stream, int64_t& done, int64_t total, int32_t compressionLevel,
                        bool empty);
    // Rebuilds the file from a backup stream; done grows by the bytes
    // written. Answers False when a progress answer stopped it.
    bool RestoreFromStream(TVODStream& stream, int64_t& done, int64_t total,
                           int32_t compressionLevel);

    // The failure reports: backup (1300) and restore (1301).
    [[noreturn]] void ReportReadError();
    [[noreturn]] void ReportBackupWriteError();
    [[noreturn]] void ReportBackupError(const std::string& detail);
    [[noreturn]] void ReportBackupReadError();
    [[noreturn]] void ReportRestoreWriteError();
    [[noreturn]] void ReportRestoreError(const std::string& detail);

private:
    TVODTableFileManager& file_;
    TVODTableFileSession& session_;
};
