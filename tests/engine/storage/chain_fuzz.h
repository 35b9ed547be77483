#pragma once
// Drivers that feed arbitrary bytes to the BLOB-file, published-updates and
// backup-stream readers: as a file they are opened, read, written, verified
// with repair and read again; as a backup stream they are restored. Engine
// errors (EVODException) are the expected answer to damaged input; any
// other exception escapes to the caller, and a crash or hang is a fault.
// Used by the seeded mutation test (vodchainfuzz_test.cpp) and by the
// libFuzzer target in tests/fuzz.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chain_fakes.h"
#include "engine/storage/vodbackup.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodpublishfile.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodverify.h"
#include "index_fakes.h"

namespace chainfuzz {

// A table with small blocks, so that short inputs hold several of them.
struct World {
    World() {
        table.blobBlockSize = 64;
        table.publishBlockSize = 64;
        table.state = kTableStateRepairing;
    }
    TVODMemoryFileManager files{nullptr};
    ChainTable table;
    ChainTableManager owner{table, files};
    FakeFileSession session;
};

// Runs step; an engine error ends it quietly.
template <class Step>
bool Try(Step step) {
    try {
        step();
        return true;
    } catch (const EVODException&) {
        return false;
    }
}

// The blocks worth reading: a damaged header may claim billions.
inline int32_t BlocksToTry(TVODChainFileManager& file) {
    int64_t inFile = file.Stream()->GetSize() / std::max(file.GetBlockSize(), 1) + 2;
    return static_cast<int32_t>(std::min<int64_t>(file.GetBlockCount() + 1, inFile));
}

// Writing is tried only while the header's block count fits the file: an
// append behind a count claimed by a damaged header (the block-file manager
// does not check it on open) would grow the file to that size.
inline bool WorthWriting(TVODChainFileManager& file) {
    return BlocksToTry(file) == file.GetBlockCount() + 1;
}

inline void ExerciseBlobs(TVODBlobManager& blobs) {
    int32_t count = BlocksToTry(blobs);
    for (int32_t b = 1; b <= count; ++b) {
        TVODMemoryStream stream;
        Try([&] { blobs.ReadBlob(b & 3, b, stream); });
    }
    if (!WorthWriting(blobs))
        return;
    Try([&] {
        TVODMemoryStream stream;
        FillStream(stream, PatternText(150, static_cast<uint32_t>(count)));
        int32_t start = count > 1 ? 1 : 0;
        blobs.BeginWrite();
        if (!Try([&] { blobs.WriteBlob(1, start, stream); })) {
            blobs.CancelWrite();
            return;
        }
        blobs.EndWrite(false, false);
    });
}

inline void ExerciseUpdates(TVODPublishedUpdatesManager& updates) {
    int32_t blockNo = 1;
    TVODMemoryStream stream;
    // Each call moves forward, so at most one call per block.
    for (int32_t i = 0, n = BlocksToTry(updates); i <= n; ++i) {
        if (!Try([&] { updates.ReadUpdate(blockNo, stream); }) || stream.GetSize() == 0)
            break;
    }
    if (!WorthWriting(updates))
        return;
    Try([&] {
        FillStream(stream, PatternText(100));
        updates.BeginWrite();
        if (!Try([&] { updates.WriteUpdate(stream); })) {
            updates.CancelWrite();
            return;
        }
        updates.EndWrite(false, false);
    });
}

inline void VerifyTwice(World& w, TVODTableFileManager& file) {
    Try([&] {
        bool errors = false;
        CreateTableFileVerifier(file, w.session)->Verify(errors, true);
        file.SaveHeader(false);
        CreateTableFileVerifier(file, w.session)->Verify(errors, false);
    });
}

// The bytes as a BLOB file (publish: as a published-updates file).
inline void RunFile(const uint8_t* data, size_t size, bool publish) {
    World w;
    std::unique_ptr<TVODChainFileManager> file;
    if (publish)
        file = std::make_unique<TVODPublishedUpdatesManager>(&w.owner, &w.session);
    else
        file = std::make_unique<TVODBlobManager>(&w.owner, &w.session);
    file->InitHeader();
    WriteWholeFile(w.files, file->GetFileName(), std::vector<uint8_t>(data, data + size));
    if (!Try([&] { file->Open(); }))
        return;
    for (int round = 0; round < 2; ++round) {
        if (publish)
            ExerciseUpdates(static_cast<TVODPublishedUpdatesManager&>(*file));
        else
            ExerciseBlobs(static_cast<TVODBlobManager&>(*file));
        if (round == 0)
            VerifyTwice(w, *file);
    }
    Try([&] { file->Close(); });
}

// The bytes as a backup stream, restored raw and compressed.
inline void RunBackupStream(const uint8_t* data, size_t size) {
    for (int32_t level : {0, 6}) {
        World w;
        TVODBlobManager blobs(&w.owner, &w.session);
        blobs.InitHeader();
        TVODTableFileBackup backup(blobs, w.session);
        TVODMemoryStream stream;
        stream.WriteData(data, static_cast<int32_t>(size));
        stream.SetPosition(0);
        int64_t done = 0;
        try {
            backup.RestoreFromStream(stream, done, static_cast<int64_t>(size), level);
        } catch (const EVODException& e) {
            if (e.ErrorCode() != voderr::Restore)
                throw;
        }
    }
}

// Valid inputs to start mutating from.
inline std::vector<uint8_t> SampleBlobFile() {
    World w;
    TVODBlobManager blobs(&w.owner, &w.session);
    blobs.Open();
    std::vector<int32_t> starts;
    for (size_t size : {0, 10, 47, 48, 200, 500}) {
        TVODMemoryStream stream;
        FillStream(stream, PatternText(size, static_cast<uint32_t>(size)));
        int32_t start = 0;
        blobs.BeginWrite();
        blobs.WriteBlob(1, start, stream);
        blobs.EndWrite(true, false);
        starts.push_back(start);
    }
    // Free the 200-byte chain so the file has a free list.
    blobs.BeginWrite();
    for (int32_t b = starts[4]; b > 0;) {
        TVODChainBlock* block = blobs.ReadBlock(b, false, 1);
        int32_t next = block->GetNextBlock();
        blobs.FreeBlock(block);
        blobs.ReleaseBlock(block);
        b = next;
    }
    blobs.EndWrite(true, false);
    std::string name = blobs.GetFileName();
    blobs.Close();
    return ReadWholeFile(w.files, name);
}

inline std::vector<uint8_t> SamplePublishFile() {
    World w;
    TVODPublishedUpdatesManager updates(&w.owner, &w.session);
    updates.Open();
    for (size_t size : {5, 51, 52, 300}) {
        TVODMemoryStream stream;
        FillStream(stream, PatternText(size, static_cast<uint32_t>(size)));
        updates.BeginWrite();
        updates.WriteUpdate(stream);
        updates.EndWrite(true, false);
    }
    updates.SetLastUpdateTimestamp(123456789);
    updates.SaveHeader(true);
    std::string name = updates.GetFileName();
    updates.Close();
    return ReadWholeFile(w.files, name);
}

inline std::vector<uint8_t> SampleBackupStream(int32_t level) {
    World w;
    TVODBlobManager blobs(&w.owner, &w.session);
    blobs.InitHeader();
    std::string text = std::string(70000, 'q') + PatternText(3000);
    WriteWholeFile(w.files, blobs.GetFileName(), std::vector<uint8_t>(text.begin(), text.end()));
    TVODTableFileBackup backup(blobs, w.session);
    TVODMemoryStream stream;
    int64_t done = 0;
    backup.BackupToStream(stream, done, static_cast<int64_t>(text.size()), level, false);
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

// ---- row and index files: verified and repaired ------------------------------

struct IndexWorld {
    IndexWorld() {
        indexes.Add("PK", kIndexTypePrimaryKey, {{1}});
        indexes.Add("ByInt", kIndexTypeIndex, {{1}});
        table.pageSize = 256;
        table.state = kTableStateRepairing;
    }
    TVODMemoryFileManager files{nullptr};
    FakeIndexDefs indexes;
    FakeIndexedTable table{{{kDataTypeInteger, 0, kFakeIdentity}}, indexes};
    ChainTableManager owner{table, files};
    FakeFileSession session;
};

// The bytes as a row file (index: as an index file), verified with repair
// and then without; answers the number of findings logged.
inline size_t RunVerifiedFile(const uint8_t* data, size_t size, bool index) {
    IndexWorld w;
    std::unique_ptr<TVODTableFileManager> file;
    if (index)
        file = std::make_unique<TVODIndexManager>(&w.owner);
    else
        file = std::make_unique<TVODRowsetManager>(&w.owner);
    file->SetFileExtension(file->GetFileExtension());
    WriteWholeFile(w.files, file->GetFileName(), std::vector<uint8_t>(data, data + size));
    if (!Try([&] { file->Open(); }))
        return 0;
    Try([&] {
        bool errors = false;
        CreateTableFileVerifier(*file, w.session)->Verify(errors, true);
        file->SaveHeader(false);
        CreateTableFileVerifier(*file, w.session)->Verify(errors, false);
    });
    Try([&] { file->Close(); });
    return w.session.log.size();
}

inline std::vector<uint8_t> SampleRowFile() {
    IndexWorld w;
    TVODRowsetManager rows(&w.owner);
    rows.Open();
    rows.BeginWrite();
    for (int32_t i = 1; i <= 12; ++i) {
        TVODRowsetRow* row = rows.AllocateBlock();
        uint8_t* image = row->Image().Memory();
        int32_t id = rows.NextRowID();
        int32_t identity = rows.NextIdentity(1);
        image[kRowHeaderSize] = 1;
        std::memcpy(image + kRowIDOffset, &id, 4);
        int32_t offset = w.table.columns.At(1).GetRowOffset();
        image[offset] = 1;
        std::memcpy(image + offset + 1, &identity, 4);
        row->SetVersion(rows.NextVersion());
        rows.IncRowCount();
        if (i % 4 == 0) {
            row->SetStatus(kRowDeleted);
            rows.FreeBlock(row);
            rows.DecRowCount();
        }
        rows.ReleaseBlock(row);
    }
    rows.EndWrite(true, false);
    std::string name = rows.GetFileName();
    rows.Close();
    return ReadWholeFile(w.files, name);
}

inline std::vector<uint8_t> SampleIndexFile() {
    IndexWorld w;
    TVODIndexManager manager(&w.owner);
    manager.Open();
    manager.BeginWrite();
    for (int32_t indexNo = 0; indexNo < 2; ++indexNo) {
        TVODIndexNavigator nav(&manager, indexNo);
        for (int32_t v = 1; v <= 60; ++v) {
            TVODContainedIndexKeyValues& key = nav.Bounds();
            key.GetValue(0)->SetAsInteger(indexNo == 0 ? v : v % 7);
            key.SetRowID(v);
            nav.InsertKey(key, v);
        }
        for (int32_t v = 10; v <= 20; ++v) {
            TVODContainedIndexKeyValues& key = nav.Bounds();
            key.GetValue(0)->SetAsInteger(indexNo == 0 ? v : v % 7);
            key.SetRowID(v);
            nav.DeleteKey(key);
        }
    }
    manager.EndWrite(true, false);
    std::string name = manager.GetFileName();
    manager.Close();
    return ReadWholeFile(w.files, name);
}

}  // namespace chainfuzz
