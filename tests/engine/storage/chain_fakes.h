/*
 * Test doubles whose answers are plain public fields, together with helpers that move whole files
 * and streams through memory. A test sets the fields, runs the storage code, and then reads what
 * the session recorded or what bytes the file holds. The file helpers open their own stream on
 * each call and let it go on return, so they keep no state between calls. Damage is made by
 * writing a file first and patching bytes at a known offset afterwards.
 */
#pragma once
// Fakes for the BLOB, published-updates, verification and backup tests: a
// table with settable BLOB and publish block sizes, a table manager that
// gives each kind of file its own extension, a session that records status,
// log and progress, and raw access to the bytes of a file.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodcompressmgr.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodtablefilesession.h"
#include "table_fakes.h"

class ChainTable : public FakeTable {
public:
    ChainTable() : FakeTable({{kDataTypeInteger, 0, 0}}) {}
    // The overrides read these sizes on every call. Set them before a file manager is built on the
    // table, as the fuzz World does with 64.
    int32_t blobBlockSize = 4096;
    int32_t publishBlockSize = 16384;
    int32_t maxBlobBufferSize = 32768;
    int32_t GetBlobBlockSize() const override { return blobBlockSize; }
    int32_t GetMaxBlobBufferSize() const override { return maxBlobBufferSize; }
    int32_t GetPublishBlockSize() const override { return publishBlockSize; }
};

class ChainTableManager : public FakeTableManager {
public:
    using FakeTableManager::FakeTableManager;
    std::string GetFileExtension(TVODTableFileKind kind) override {
        switch (kind) {
            case TVODTableFileKind::Rows:
                return ".VODTbl";
            case TVODTableFileKind::Index:
                return ".VODIdx";
            case TVODTableFileKind::Blob:
                return ".VODBlb";
            // Takes every kind not named above, so a kind added later would share this extension
            // with the published updates.
            default:
                return ".VODPbl";
        }
    }
};

class FakeFileSession : public TVODTableFileSession {
public:
    void ReportVerifying(const std::string& phase, const std::string& object,
                         const std::string& detail) override {
        status.push_back(phase + " " + object + " (" + detail + ")");
    }
    void LogMessage(const std::string& text) override { log.push_back(text); }
    void StartProgress() override { ++progressRuns; }
    bool UpdateProgressPercent(int32_t percent) override {
        // Recorded before the callback runs, so the last entry is the percent at which a test
        // answered false. Without a callback the answer is true.
        percents.push_back(percent);
        return onProgress ? onProgress(percent) : true;
    }
    void FinishProgress() override { ++finishedRuns; }
    TVODCompressionManager& GetCompressionManager() override { return compression; }
    void RaiseBackupError(const std::string& detail) override {
        RaiseVODError(voderr::Backup, voderr::BackupMsg, {"database", "DB", detail});
    }
    void RaiseRestoreError(const std::string& detail) override {
        RaiseVODError(voderr::Restore, voderr::RestoreMsg, {"database", "DB", detail});
    }
    void RaiseTimestampFloor(int64_t value) override {
        // The floor can rise but not fall: after 5, 3 and 9 it has been 5, 5 and 9. onFloor still
        // gets each raw value, also the 3.
        floor = std::max(floor, value);
        if (onFloor)
            onFloor(value);
    }

    std::vector<std::string> status;
    std::vector<std::string> log;
    std::vector<int32_t> percents;
    std::function<bool(int32_t)> onProgress;
    std::function<void(int64_t)> onFloor;
    // Starts and finishes are counted apart, so a run left unfinished shows as a difference.
    int32_t progressRuns = 0;
    int32_t finishedRuns = 0;
    int64_t floor = 0;
    // Owned by the session, so a reference from GetCompressionManager is valid as long as the
    // session lives.
    TVODCompressionManager compression;
};

// The whole contents of a file of the manager.
inline std::vector<uint8_t> ReadWholeFile(TVODFileManager& files, const std::string& name) {
    auto stream = files.OpenFile(name, false, true, false);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
    // An empty vector may have a null data pointer, so an empty file skips the read.
    if (!bytes.empty())
        stream->ReadData(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

inline void WriteWholeFile(TVODFileManager& files, const std::string& name,
                           const std::vector<uint8_t>& bytes) {
    auto stream = files.FileExists(name, false) ? files.OpenFile(name, false, false, false)
                                                : files.CreateFile(name, false, false, false);
    // Cuts off the old content first. Otherwise 40 bytes written over a file of 100 would leave 60
    // old ones behind.
    stream->SetSize(0);
    if (!bytes.empty())
        stream->WriteData(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Overwrites bytes of a file at an offset.
inline void PatchFile(TVODFileManager& files, const std::string& name, int64_t offset,
                      const void* data, int32_t count) {
    auto stream = files.OpenFile(name, false, false, false);
    stream->Seek(offset, 0);
    // A short write fails the test. ASSERT returns from this helper alone, so the calling test
    // goes on, and it requires the helper to return void.
    ASSERT_EQ(stream->WriteData(data, count), count);
}

inline void PatchInt(TVODFileManager& files, const std::string& name, int64_t offset,
                     int32_t value) {
    // Writes the four bytes in the byte order of the machine, which IntAt reads back the same way.
    PatchFile(files, name, offset, &value, 4);
}

inline void PatchByte(TVODFileManager& files, const std::string& name, int64_t offset,
                      uint8_t value) {
    PatchFile(files, name, offset, &value, 1);
}

inline int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset) {
    int32_t value = 0;
    // Copied because the offset need not be aligned for an int32_t. The caller must make sure that
    // offset + 4 lies within bytes.
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline std::string StreamText(const TVODMemoryStream& stream) {
    // The size is passed explicitly, so zero bytes inside the stream are kept.
    return std::string(reinterpret_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

inline void FillStream(TVODMemoryStream& stream, const std::string& text) {
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteData(text.data(), static_cast<int32_t>(text.size()));
    // Rewinds, so that the code under test reads from the first byte.
    stream.SetPosition(0);
}

// Bytes that differ from block to block, so that misplaced data shows.
inline std::string PatternText(size_t size, uint32_t seed = 1) {
    std::string text(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : text) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte, because the lowest eight bits of such a generator repeat every 256
        // steps and would make blocks of 4096 bytes look alike. The same seed gives the same text:
        // with seed 0, x goes from 1 to 1103527590, whose top byte is 65, an 'A'.
        c = static_cast<char>(x >> 24);
    }
    return text;
}
