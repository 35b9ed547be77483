#pragma once
// The engine's event log: a ring of fixed-size records in one log file per
// configuration. TVODLogEvent is one record in memory and knows its 512-byte
// file form; TVODLogManager appends records under the log object's locks
// and reads them back oldest first.
//
// Log file (integers little-endian):
//   OFFSET               SIZE  DESCRIPTION
//   0                    4     NextSlot: the 1-based slot the next record goes
//                              to. A file of size 0 has no header yet and
//                              reads as NextSlot 1.
//   4 + (n - 1) x 512    512   record slot n (n from 1)
// The file never grows beyond the largest whole number of slots that fits
// the maximum log file size: once the next record would pass it, the file
// is cut where that slot would begin and writing starts again at slot 1,
// over the oldest record. Readers start at NextSlot (the oldest surviving
// record) and stop before it.
//
// Log record (512 bytes; a string is a 4-byte length and that many ANSI
// characters, at most the maximum given):
//   #   FIELD               FORM
//   1   Category            4   0 information, 1 warning, 2 error
//   2   Function            4   operation code
//   3   ErrorCode           4   engine error code, 0 for none
//   4   Description         string, at most 300 characters
//   5   LogTimeStamp        8   engine timestamp, local time
//   6   Version             8   fixed point, four decimals (21300 = 2.13)
//   7   Build               4
//   8   ProductType         string, at most 10
//   9   User                string, at most 30
//   10  Process             string, at most 30
//   11  ThreadID            4
//   12  SessionID           4
//   13  SessionName         string, at most 30
//   14  SessionDescription  string, at most 60
//   15  IPAddress           string, at most 16
//   16  Encrypted           1   Boolean
//   filler up to 512 bytes, zeros.
// With every text at its maximum the fields take 545 bytes, so the
// description is cut to what fits the slot. Readers clamp every stored
// length to its maximum and to the slot.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TVODFileManager;
class TVODFileStream;
class TVODLockManager;
class TVODLockableObject;
class TVODMemoryStream;

inline constexpr int32_t kLogRecordSize = 512;
inline constexpr int32_t kLogHeaderSize = 4;
inline constexpr int32_t kLogReadRecords = 63;  // records fetched per file access

class TVODLogEvent {
public:
    static constexpr int32_t MaxDescription = 300;
    static constexpr int32_t MaxProductType = 10;
    static constexpr int32_t MaxUser = 30;
    static constexpr int32_t MaxProcess = 30;
    static constexpr int32_t MaxSessionName = 30;
    static constexpr int32_t MaxSessionDescription = 60;
    static constexpr int32_t MaxIPAddress = 16;

    int32_t Category = 0;
    int32_t Function = 0;
    int32_t ErrorCode = 0;
    std::string Description;
    int64_t LogTimeStamp = 0;
    int64_t Version = 0;
    int32_t Build = 0;
    std::string ProductType;
    std::string User;
    std::string Process;
    int32_t ThreadID = 0;
    int32_t SessionID = 0;
    std::string SessionName;
    std::string SessionDescription;
    std::string IPAddress;
    bool Encrypted = false;

    // "Information", "Warning", "Error"; empty for other categories.
    std::string GetKindName() const;
    std::string GetOperationName() const;
    // Writes the record at the stream's position and leaves it 512 bytes on.
    void SaveToStream(TVODMemoryStream& stream) const;
    // Reads the record at the stream's position (missing bytes read as
    // zeros) and leaves it 512 bytes on, never past the stream's end.
    void LoadFromStream(TVODMemoryStream& stream);
};

class TVODLogManager {
public:
    // log, fileManager and lockManager are not owned.
    TVODLogManager(TVODLockableObject* log, TVODFileManager* fileManager,
                   TVODLockManager* lockManager);
    virtual ~TVODLogManager();
    TVODLogManager(const TVODLogManager&) = delete;
    TVODLogManager& operator=(const TVODLogManager&) = delete;

    virtual std::string GetFileName() const { return FileName; }
    // Error 101 "There was an error updating the %s %s (%s)" with the log
    // object and "The file is read-only".
    [[noreturn]] void RaiseReadOnly();
    virtual void OpenLogFile();
    virtual void CloseLogFile();

    void Open();
    void Close();
    // Closes and deletes the log file.
    void DeleteLogFile();
    // Appends one record under the log's transaction and write locks.
    void WriteEvent(const TVODLogEvent& event);
    // Bracket any reading; nested calls are counted.
    void BeginRead();
    void EndRead();
    // The oldest record; False when the log is empty.
    bool ReadFirstEvent(TVODLogEvent& event);
    // The next record in ring order; False after the newest.
    bool ReadNextEvent(TVODLogEvent& event);
    // Re-reads the header; when NextSlot moved, calls OnChange and answers True.
    bool CheckForChanges();

    bool IsOpen() const { return isOpen_; }
    int32_t GetNextSlot() const { return nextSlot_; }

    std::string FileName;
    int32_t MaxFileSize = 1048576;
    // Called whenever NextSlot is found or made to move.
    std::function<void(TVODLockableObject* log)> OnChange;

private:
    void ReadHeader();
    void WriteHeader();
    void AppendRecord();
    bool ReadBlock();
    void BeginWrite();
    void EndWrite();
    void CancelWrite();
    [[noreturn]] void RaiseWriteError();
    void CheckOpen() const;

    TVODLockableObject* log_;
    TVODFileManager* fileManager_;
    TVODLockManager* lockManager_;
    std::unique_ptr<TVODFileStream> stream_;
    std::unique_ptr<TVODMemoryStream> readBuffer_;
    std::unique_ptr<TVODMemoryStream> recordBuffer_;
    int32_t nextSlot_ = 1;
    int32_t readSlot_ = 1;
    bool wrapped_ = false;
    bool isOpen_ = false;
    bool inWrite_ = false;
    int32_t readDepth_ = 0;
};
