// A writer process killed (SIGKILL) while inserting rows leaves a row file
// that either opens with every committed row or refuses to open until it is
// repaired; it is never silently wrong. The child kills itself just before
// a chosen write or sync reaches the file system, which places the kill
// deterministically in each phase of a save cycle; one case is killed by the
// parent after some commits, wherever the child then is.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <functional>
#include <iterator>

#include "chain_fakes.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodverify.h"
#include "index_fakes.h"
#include "platform/os/osfile.h"
#include "storage_test_util.h"
#include "table_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/power_loss_filesystem.h"

namespace {

constexpr int32_t kCommits = 8;
constexpr int32_t kRowsPerCommit = 2;

std::vector<FakeColumnSpec> Columns() {
    return {{kDataTypeInteger, 0, 0}};
}

void WriteRow(TVODRowsetManager& rows, int32_t id) {
    TVODRowsetRow* row = rows.AllocateBlock();
    uint8_t* image = row->Image().Memory();
    int32_t value = id * 7;
    image[kRowHeaderSize] = 1;
    std::memcpy(image + kRowIDOffset, &id, 4);
    image[kRowIDOffset + 4] = 1;
    std::memcpy(image + kRowIDOffset + 5, &value, 4);
    row->IncUpdateCounter();
    rows.IncRowCount();
    rows.ReleaseBlock(row);
}

// The writer: commits kCommits cycles and reports each finished one on the
// pipe. Kills itself before the call whose record starts with killPrefix
// for the killAt-th time (0: never).
[[noreturn]] void Writer(const std::string& folder, int fd, const std::string& killPrefix,
                         int killAt) {
    try {
        TRecordingFileSystem recorder(PosixFileSystem());
        int seen = 0;
        recorder.FailWhen = [&](const std::string& record) {
            if (killAt > 0 && record.rfind(killPrefix, 0) == 0 && ++seen == killAt)
                raise(SIGKILL);
            return 0;
        };
        TVODOSFileManager files(nullptr, &recorder);
        FakeTable table(Columns());
        FakeTableManager owner(table, files, folder);
        TVODRowsetManager rows(&owner);
        rows.Open();
        for (int32_t commit = 1; commit <= kCommits; ++commit) {
            rows.BeginWrite();
            for (int32_t i = 0; i < kRowsPerCommit; ++i)
                WriteRow(rows, rows.NextRowID());
            rows.EndWrite(true, false);
            if (write(fd, &commit, sizeof commit) != sizeof commit)
                _exit(4);
        }
        _exit(0);
    } catch (...) {
        _exit(3);
    }
}

struct KillCase {
    const char* name;
    std::string prefix;   // the kind of call to die before
    int at;               // its occurrence
    int parentKillAfter;  // 0: the child dies by itself
    int expectedRows;     // rows the file opens with; kRefused; kEither
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kRefused = -1;
constexpr int kEither = -2;

class KilledWriterTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWriterTest, FileIsWholeOrRefused) {
    const KillCase& c = GetParam();
    ScratchFolder scratch;
    std::string folder = scratch.Path() + "/";
    int32_t committed = 0;
    int status = RunReportingChild([&](int fd) { Writer(folder, fd, c.prefix, c.at); },
                                   [&](pid_t pid, int32_t value) {
                                       committed = value;
                                       if (c.parentKillAfter > 0 && committed == c.parentKillAfter)
                                           kill(pid, SIGKILL);
                                   });
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "writer failed with " << status;

    TVODOSFileManager files(nullptr);
    FakeTable table(Columns());
    FakeTableManager owner(table, files, folder);
    TVODRowsetManager rows(&owner);
    try {
        rows.Open();
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 100);
        EXPECT_NE(e.ErrorMsg().find("A write operation did not complete and a repair is required"),
                  std::string::npos)
            << e.ErrorMsg();
        EXPECT_TRUE(c.expectedRows == kRefused || c.expectedRows == kEither);
        return;
    }
    if (c.expectedRows != kEither) {
        EXPECT_EQ(rows.GetRowCount(), c.expectedRows);
    }
    // Opened: every committed row is there, and nothing is half there.
    int32_t count = rows.GetRowCount();
    EXPECT_GE(count, committed * kRowsPerCommit);
    EXPECT_EQ(count % kRowsPerCommit, 0);
    EXPECT_EQ(rows.GetBlockCount(), count);
    EXPECT_EQ(rows.GetLastRowID(), count);
    for (int32_t n = 1; n <= count; ++n) {
        TVODRowsetRow* row = rows.ReadBlock(n, true, kDirectionForward, 64);
        const uint8_t* image = row->Image().Memory();
        int32_t stored;
        std::memcpy(&stored, image + kRowIDOffset + 5, 4);
        EXPECT_EQ(row->GetRowID(), n);
        EXPECT_EQ(stored, n * 7);
        EXPECT_EQ(row->GetStatus(), kRowLive);
        rows.ReleaseBlock(row);
    }
}

// Creating writes and syncs 1 header (no block goes with it, so no flag)
// and syncs the folder; commit c writes the flagged header (write 3c - 1,
// then sync 3c), its blocks (write 3c, then sync 3c + 1) and the clean
// header (write 3c + 1, then sync 3c + 2).
INSTANTIATE_TEST_SUITE_P(
    KillPoints, KilledWriterTest,
    ::testing::Values(KillCase{"BeforeFlaggedHeader", "write", 3 * 5 - 1, 0, 4 * kRowsPerCommit},
                      KillCase{"BeforeBlocks", "write", 3 * 5, 0, kRefused},
                      KillCase{"BeforeCleanHeader", "write", 3 * 5 + 1, 0, kRefused},
                      KillCase{"AfterFlaggedHeader", "sync", 3 * 3, 0, kRefused},
                      KillCase{"AfterBlocks", "sync", 3 * 3 + 1, 0, kRefused},
                      KillCase{"AfterCleanHeader", "sync", 3 * 5 + 2, 0, 5 * kRowsPerCommit},
                      KillCase{"ByTheParent", "", 0, 3, kEither}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// ---- the sweep: every write, sync, truncate and rename of a table's three files ----
//
// A table with a primary-key index and a BLOB column goes through ten
// commits (inserts, key and BLOB updates, deletes that free BLOB chains, a
// Reset), each batch larger than the caches. For every N, a child is killed
// just before the N-th write, sync, truncate or rename; each of the three
// files must then open holding exactly commit c or c + 1 (c: the commits the
// child finished) and verify clean, or refuse with the repair-required
// error, and a refused file must repair to a sound file whose row slots are
// whole.

enum class SweepMode { SharedBrackets, ExclusiveBrackets, ExclusiveLazy };

constexpr int32_t kSweepCommits = 10;
constexpr int32_t kCheckMask = 0x5A5A5A5A;
constexpr const char* kRepairRequired =
    "A write operation did not complete and a repair is required";

// Thousands of syncs: a memory file system keeps them cheap where there is one.
constexpr const char* kSweepBase = "/dev/shm";

enum SweepFile { kRowsFile, kIndexFile, kBlobFile, kSweepFiles };

// The table: C1 Integer (the key), C2 Integer (the key's check), C3 BLOB.
struct SweepTable {
    FakeIndexDefs indexes;
    FakeIndexedTable table{
        {{kDataTypeInteger, 0, 0}, {kDataTypeInteger, 0, 0}, {kDataTypeBlob, 0, 0}}, indexes};
    FakeFileSession session;
    ChainTableManager owner;

    SweepTable(TVODFileManager& files, const std::string& folder, SweepMode mode)
        : owner(table, files, folder) {
        indexes.Add("PK", kIndexTypePrimaryKey, {{1}});
        table.pageSize = 512;
        table.maxIndexBufferSize = 4096;
        table.maxRowBufferSize = 4096;
        if (mode != SweepMode::SharedBrackets)
            table.heldLocks = kHeldLockExclusive;
    }
    int32_t Offset(int32_t column) { return table.columns.At(column).rowOffset; }
};

struct SweepRow {
    int32_t id;
    int32_t key;
    int32_t blob;
    int32_t size;
    int32_t version;
};

// The writer's side: the three managers and what it put in them.
class SweepWriter {
public:
    SweepWriter(SweepTable& t, SweepMode mode)
        : t_(t), mode_(mode), rows_(&t.owner), index_(&t.owner), blobs_(&t.owner, &t.session) {}

    // commit(c) is called after commit c is saved (0: the files exist).
    void Run(const std::function<void(int32_t)>& committed) {
        Each([](TVODTableFileManager& f) { f.Open(); });
        committed(0);
        for (int32_t c = 1; c <= kSweepCommits; ++c) {
            if (mode_ != SweepMode::ExclusiveLazy)
                Each([](TVODTableFileManager& f) { f.BeginWrite(); });
            Commit(c);
            if (mode_ == SweepMode::ExclusiveLazy)
                Each([c](TVODTableFileManager& f) {
                    if (c == kSweepCommits)
                        f.Close();
                    else
                        f.SaveHeader(true);
                });
            else
                Each([](TVODTableFileManager& f) { f.EndWrite(true, false); });
            committed(c);
        }
    }

private:
    void Each(const std::function<void(TVODTableFileManager&)>& step) {
        step(rows_);
        step(index_);
        step(blobs_);
    }

    void Commit(int32_t c) {
        switch (c) {
            case 1:
                Insert(270);
                break;
            case 2:
                for (int32_t i = 0; i < 100; ++i)
                    UpdateKey(Nth(i));
                for (int32_t i = 50; i < 200; ++i)
                    UpdateBlob(Nth(i), c);
                break;
            case 3:
                while (live_.size() > 180)
                    Delete(Nth(static_cast<int32_t>(live_.size()) - 1));
                break;
            case 4:
                Insert(80);
                break;
            case 5:
                for (int32_t i = 0; i < static_cast<int32_t>(live_.size()); i += 3)
                    UpdateBlob(Nth(i), c);
                break;
            case 6:
                for (int32_t i = static_cast<int32_t>(live_.size()) - 1; i >= 0; i -= 4)
                    Delete(Nth(i));
                Insert(40);
                break;
            case 7:
                rows_.Reset();
                index_.Reset();
                blobs_.Reset();
                live_.clear();
                Insert(30);
                break;
            default:
                Insert(10 * c);
                for (int32_t i = 0; i < 10; ++i)
                    UpdateKey(Nth(i * 3));
                Delete(Nth(5));
                break;
        }
    }

    int32_t Nth(int32_t i) {
        auto it = live_.begin();
        std::advance(it, i);
        return it->first;
    }

    static std::string BlobText(int32_t id, int32_t generation) {
        return PatternText(static_cast<size_t>(100 + (id * 137 + generation * 61) % 700),
                           static_cast<uint32_t>(id * 31 + generation));
    }

    void PutInt(TVODRowsetRow* row, int32_t offset, int32_t value) {
        uint8_t* image = row->Image().Memory();
        image[offset] = 1;
        std::memcpy(image + offset + 1, &value, 4);
        row->SetModified(true);
    }

    void WriteRowBlob(SweepRow& r, int32_t generation) {
        TVODMemoryStream stream;
        FillStream(stream, BlobText(r.id, generation));
        blobs_.WriteBlob(r.version, r.blob, stream);
        r.size = static_cast<int32_t>(stream.GetSize());
    }

    void StoreRow(TVODRowsetRow* row, const SweepRow& r) {
        PutInt(row, kRowHeaderSize, r.id);
        PutInt(row, t_.Offset(1), r.key);
        PutInt(row, t_.Offset(2), r.key ^ kCheckMask);
        uint8_t* image = row->Image().Memory();
        int32_t at = t_.Offset(3);
        image[at] = 1;
        std::memcpy(image + at + 1, &r.blob, 4);
        std::memcpy(image + at + 5, &r.size, 4);
        row->SetVersion(r.version);
        row->IncUpdateCounter();
    }

    void IndexKey(const SweepRow& r, int32_t rowNo, bool insert) {
        TVODIndexNavigator nav(&index_, 0);
        TVODContainedIndexKeyValues& key = nav.Bounds();
        key.GetValue(0)->SetAsInteger(r.key);
        key.SetRowID(r.id);
        if (insert)
            nav.InsertKey(key, rowNo);
        else
            nav.DeleteKey(key);
    }

    void Insert(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            TVODRowsetRow* row = rows_.AllocateBlock();
            SweepRow r{rows_.NextRowID(), 0, 0, 0, rows_.NextVersion()};
            r.key = r.id * 16;
            WriteRowBlob(r, 0);
            StoreRow(row, r);
            int32_t rowNo = row->GetBlockNo();
            rows_.IncRowCount();
            rows_.ReleaseBlock(row);
            IndexKey(r, rowNo, true);
            live_[rowNo] = r;
        }
    }

    void UpdateKey(int32_t rowNo) {
        SweepRow& r = live_.at(rowNo);
        IndexKey(r, rowNo, false);
        ++r.key;
        TVODRowsetRow* row = rows_.ReadBlock(rowNo, false, kDirectionNone, 1);
        StoreRow(row, r);
        rows_.ReleaseBlock(row);
        IndexKey(r, rowNo, true);
    }

    void UpdateBlob(int32_t rowNo, int32_t generation) {
        SweepRow& r = live_.at(rowNo);
        WriteRowBlob(r, generation);
        TVODRowsetRow* row = rows_.ReadBlock(rowNo, false, kDirectionNone, 1);
        StoreRow(row, r);
        rows_.ReleaseBlock(row);
    }

    void Delete(int32_t rowNo) {
        SweepRow r = live_.at(rowNo);
        for (int32_t block = r.blob; block != 0;) {
            TVODChainBlock* b = blobs_.ReadBlock(block, false, 1);
            int32_t next = b->GetNextBlock();
            blobs_.FreeBlock(b);
            blobs_.ReleaseBlock(b);
            block = next;
        }
        IndexKey(r, rowNo, false);
        TVODRowsetRow* row = rows_.ReadBlock(rowNo, false, kDirectionNone, 1);
        row->SetStatus(kRowDeleted);
        row->IncUpdateCounter();
        rows_.FreeBlock(row);
        rows_.DecRowCount();
        rows_.ReleaseBlock(row);
        live_.erase(rowNo);
    }

    SweepTable& t_;
    SweepMode mode_;
    TVODRowsetManager rows_;
    TVODIndexManager index_;
    TVODBlobManager blobs_;
    std::map<int32_t, SweepRow> live_;  // by row number
};

const char* const kSweepExtensions[kSweepFiles] = {".VODTbl", ".VODIdx", ".VODBlb"};

std::string ReadDiskFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a committed file holds: the header's counters and free list (the
// change counter, the flag and the row file's write time left out) and the
// blocks it counts.
std::string CommittedState(const std::string& bytes, SweepFile kind, SweepTable& t) {
    int32_t headerSize, first, blockSize;
    std::string state;
    if (bytes.size() < 54)
        return "short";
    switch (kind) {
        case kRowsFile:
            headerSize = 54 + kRowFileHeaderExtension + 4 * t.table.columns.Count();
            first = kRowFirstBlockOffset;
            blockSize = t.table.columns.GetRowSize();
            state = bytes.substr(54, 13) + bytes.substr(75, headerSize - 75);
            break;
        case kIndexFile:
            first = 8192;
            blockSize = t.table.pageSize;
            state = bytes.substr(54, 20);
            break;
        default:
            first = kBlobFirstBlockOffset;
            blockSize = t.table.GetBlobBlockSize();
            break;
    }
    int32_t countPlus1 = IntAt(std::vector<uint8_t>(bytes.begin() + 49, bytes.begin() + 53), 0);
    state += bytes.substr(45, 8);
    size_t end = static_cast<size_t>(first) + static_cast<size_t>(countPlus1 - 1) * blockSize;
    if (bytes.size() < end)
        return "short blocks";
    return state + bytes.substr(static_cast<size_t>(first), end - first);
}

using SweepStates = std::vector<std::array<std::string, kSweepFiles>>;  // by commit

std::unique_ptr<TVODTableFileManager> NewManager(SweepFile kind, SweepTable& t) {
    if (kind == kRowsFile)
        return std::make_unique<TVODRowsetManager>(&t.owner);
    if (kind == kIndexFile)
        return std::make_unique<TVODIndexManager>(&t.owner);
    return std::make_unique<TVODBlobManager>(&t.owner, &t.session);
}

bool VerifiesClean(TVODTableFileManager& file, SweepTable& t, bool repair) {
    t.session.log.clear();
    bool errors = false;
    CreateTableFileVerifier(file, t.session)->Verify(errors, repair);
    return !errors;
}

struct SweepCounts {
    int points = 0;
    int opened = 0;
    int refused = 0;
    int missing = 0;
};

class CrashSweep {
public:
    explicit CrashSweep(SweepMode mode) : mode_(mode) {}

    // The states after each commit, from a run that is not killed.
    void RecordGolden() {
        ScratchFolder scratch(kSweepBase);
        std::string folder = scratch.Path() + "/";
        TRecordingFileSystem recorder(PosixFileSystem());
        TVODOSFileManager files(nullptr, &recorder);
        SweepTable t(files, folder, mode_);
        SweepWriter writer(t, mode_);
        writer.Run([&](int32_t) {
            std::array<std::string, kSweepFiles> snap;
            for (int k = 0; k < kSweepFiles; ++k)
                snap[k] = CommittedState(ReadDiskFile(folder + "Customers" + kSweepExtensions[k]),
                                         static_cast<SweepFile>(k), t);
            golden_.push_back(snap);
        });
        for (const std::string& r : recorder.Records())
            if (IsKillPoint(r))
                ++points_;
    }

    int Points() const { return points_; }

    static bool IsKillPoint(const std::string& record) {
        return record.rfind("write ", 0) == 0 || record == "sync" ||
               record.rfind("truncate ", 0) == 0 || record.rfind("rename ", 0) == 0;
    }

    void KillAt(int point, SweepCounts& counts) {
        ScratchFolder scratch(kSweepBase);
        std::string folder = scratch.Path() + "/";
        int32_t committed = -1;
        int status = RunReportingChild([&](int fd) { Child(folder, fd, point); },
                                       [&](pid_t, int32_t value) { committed = value; });
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFSIGNALED(status)) << "point " << point << ": writer ended with " << status;
        ++counts.points;
        for (int k = 0; k < kSweepFiles; ++k)
            CheckFile(folder, static_cast<SweepFile>(k), committed, point, counts);
    }

private:
    [[noreturn]] void Child(const std::string& folder, int fd, int point) {
        try {
            TRecordingFileSystem recorder(PosixFileSystem());
            int seen = 0;
            recorder.FailWhen = [&](const std::string& record) {
                if (IsKillPoint(record) && ++seen == point)
                    raise(SIGKILL);
                return 0;
            };
            TVODOSFileManager files(nullptr, &recorder);
            SweepTable t(files, folder, mode_);
            SweepWriter writer(t, mode_);
            writer.Run([&](int32_t c) {
                if (write(fd, &c, sizeof c) != sizeof c)
                    _exit(4);
            });
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    void CheckFile(const std::string& folder, SweepFile kind, int32_t committed, int point,
                   SweepCounts& counts) {
        SCOPED_TRACE("point " + std::to_string(point) + ", file " + kSweepExtensions[kind] +
                     ", commits " + std::to_string(committed));
        std::string path = folder + "Customers" + kSweepExtensions[kind];
        TVODOSFileManager files(nullptr);
        SweepTable t(files, folder, mode_);
        if (!files.FileExists(path, false)) {
            // Only a creation cut short leaves no file.
            EXPECT_EQ(committed, -1);
            ++counts.missing;
            return;
        }
        std::unique_ptr<TVODTableFileManager> file = NewManager(kind, t);
        try {
            file->Open();
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), 100);
            EXPECT_EQ(e.ErrorMsg(),
                      std::string("There is an error in the metadata for the table Customers (") +
                          kRepairRequired + ")");
            ++counts.refused;
            file.reset();
            Repair(folder, kind, committed);
            return;
        }
        ++counts.opened;
        std::string state = CommittedState(ReadDiskFile(path), kind, t);
        bool atC = committed >= 0 && state == golden_[committed][kind];
        bool atNext = committed + 1 <= kSweepCommits && state == golden_[committed + 1][kind];
        EXPECT_TRUE(atC || atNext) << "opened in neither commit's state";
        EXPECT_TRUE(VerifiesClean(*file, t, false)) << t.session.log.front();
    }

    void Repair(const std::string& folder, SweepFile kind, int32_t committed) {
        TVODOSFileManager files(nullptr);
        {
            SweepTable t(files, folder, mode_);
            t.table.state = kTableStateRepairing;
            std::unique_ptr<TVODTableFileManager> file = NewManager(kind, t);
            ASSERT_NO_THROW(file->Open());
            VerifiesClean(*file, t, true);
            file->SaveHeader(true);
        }
        SweepTable t(files, folder, mode_);
        std::unique_ptr<TVODTableFileManager> file = NewManager(kind, t);
        ASSERT_NO_THROW(file->Open());
        bool rebuild = kind == kIndexFile && t.indexes.items[0]->GetRebuild();
        bool clean = VerifiesClean(*file, t, false);
        // A damaged tree may instead be left to the table manager's rebuild.
        EXPECT_TRUE(clean || (kind == kIndexFile && t.indexes.items[0]->GetRebuild()))
            << t.session.log.front();
        (void)rebuild;
        if (kind == kRowsFile)
            CheckRowSlots(static_cast<TVODRowsetManager&>(*file), t, committed);
    }

    // Every slot is whole; with write brackets (where no block is written
    // before the commit's save) it is also as at commit c or c + 1, the
    // Reset commit excepted, which keeps no undo.
    void CheckRowSlots(TVODRowsetManager& rows, SweepTable& t, int32_t committed) {
        int32_t size = rows.GetBlockSize();
        for (int32_t n = 1; n <= rows.GetBlockCount(); ++n) {
            TVODRowsetRow* row = rows.ReadBlock(n, true, kDirectionForward, 64);
            const uint8_t* image = row->Image().Memory();
            std::string data(reinterpret_cast<const char*>(image) + kRowHeaderSize,
                             size - kRowHeaderSize);
            if (row->GetStatus() != kRowDeleted) {
                int32_t id, key, check;
                std::memcpy(&id, image + kRowHeaderSize + 1, 4);
                std::memcpy(&key, image + t.Offset(1) + 1, 4);
                std::memcpy(&check, image + t.Offset(2) + 1, 4);
                bool empty = std::all_of(data.begin(), data.end(), [](char c) { return c == 0; });
                EXPECT_TRUE(empty || (id > 0 && (key ^ kCheckMask) == check))
                    << "row slot " << n << " is torn";
            }
            if (mode_ != SweepMode::ExclusiveLazy && committed + 1 != 7) {
                auto slotOf = [&](int32_t c) {
                    const std::string& g = golden_[std::max(c, 0)][kRowsFile];
                    size_t at = 13 + 4 * static_cast<size_t>(t.table.columns.Count()) + 8 +
                                static_cast<size_t>(n - 1) * size + kRowHeaderSize;
                    return at + data.size() <= g.size() ? g.substr(at, data.size()) : std::string();
                };
                EXPECT_TRUE(data == slotOf(committed) ||
                            data == slotOf(std::min(committed + 1, kSweepCommits)))
                    << "row slot " << n << " holds neither commit's row";
            }
            rows.ReleaseBlock(row);
        }
    }

    SweepMode mode_;
    SweepStates golden_;
    int points_ = 0;
};

// Each point forks a writer that runs the workload up to it, so the whole
// sweep takes minutes: the suite samples every 29th point (a prime, so the
// samples fall in every phase of the save cycles); VOD_CRASH_SWEEP_STEP=1
// runs them all.
int SweepStep() {
    const char* step = getenv("VOD_CRASH_SWEEP_STEP");
    int value = step ? std::atoi(step) : 0;
    return value > 0 ? value : 29;
}

class CrashSweepTest : public ::testing::TestWithParam<SweepMode> {};

TEST_P(CrashSweepTest, EveryFileHoldsACommitOrRefusesAndRepairs) {
    CrashSweep sweep(GetParam());
    sweep.RecordGolden();
    ASSERT_GT(sweep.Points(), 100);
    SweepCounts counts;
    for (int point = 1; point <= sweep.Points(); point += SweepStep()) {
        sweep.KillAt(point, counts);
        if (HasFatalFailure())
            return;
    }
    std::printf(
        "[   SWEEP  ] %d kill points of %d: %d files opened, %d refused and repaired, "
        "%d not yet created\n",
        counts.points, sweep.Points(), counts.opened, counts.refused, counts.missing);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashSweepTest,
                         ::testing::Values(SweepMode::SharedBrackets, SweepMode::ExclusiveBrackets,
                                           SweepMode::ExclusiveLazy),
                         [](const ::testing::TestParamInfo<SweepMode>& info) {
                             switch (info.param) {
                                 case SweepMode::SharedBrackets:
                                     return std::string("SharedWithBrackets");
                                 case SweepMode::ExclusiveBrackets:
                                     return std::string("ExclusiveWithBrackets");
                                 default:
                                     return std::string("ExclusiveWithoutBrackets");
                             }
                         });

// ---- power loss: what a FlushToDisk cycle leaves when the machine stops ----
//
// The file system keeps, per file, the writes, truncations and syncs in the
// order they happened, with the bytes written. A power loss after any of
// them leaves what was synced plus, of the later changes, none, all, or the
// header writes only (the writes at offset 0).

void Apply(std::string& image, const TPowerLossFileSystem::TChange& c) {
    if (c.kind == TPowerLossFileSystem::TChange::Truncate) {
        image.resize(static_cast<size_t>(c.offset));
    } else if (c.kind == TPowerLossFileSystem::TChange::Write) {
        size_t end = static_cast<size_t>(c.offset) + c.bytes.size();
        if (image.size() < end)
            image.resize(end);
        image.replace(static_cast<size_t>(c.offset), c.bytes.size(), c.bytes);
    }
}

TEST(PowerLoss, EveryPointOfAFlushedCycleKeepsACommitOrRefuses) {
    ScratchFolder scratch(kSweepBase);
    std::string folder = scratch.Path() + "/";
    TPowerLossFileSystem recorder;
    SweepStates golden;
    {
        TVODOSFileManager files(nullptr, &recorder);
        SweepTable t(files, folder, SweepMode::SharedBrackets);
        SweepWriter writer(t, SweepMode::SharedBrackets);
        writer.Run([&](int32_t) {
            recorder.MarkCommit();
            std::array<std::string, kSweepFiles> snap;
            for (int k = 0; k < kSweepFiles; ++k)
                snap[k] = CommittedState(ReadDiskFile(folder + "Customers" + kSweepExtensions[k]),
                                         static_cast<SweepFile>(k), t);
            golden.push_back(snap);
        });
    }
    const auto& changes = recorder.changes;
    int checked = 0, opened = 0, refused = 0;
    std::string replay = folder + "replay/";
    ASSERT_EQ(mkdir(replay.c_str(), 0700), 0);
    for (int k = 0; k < kSweepFiles; ++k) {
        std::string path = folder + "Customers" + kSweepExtensions[k];
        std::string durable, pending;  // images after the last sync and after every change
        std::string headerOnly;
        int32_t commits = -1;
        for (size_t i = 0; i < changes.size(); ++i) {
            const auto& c = changes[i];
            if (c.kind == TPowerLossFileSystem::TChange::Commit) {
                ++commits;
                continue;
            }
            if (c.path != path)
                continue;
            if (c.kind == TPowerLossFileSystem::TChange::Sync) {
                durable = pending;
                headerOnly = pending;
            } else {
                Apply(pending, c);
                if (c.kind == TPowerLossFileSystem::TChange::Write && c.offset == 0)
                    Apply(headerOnly, c);
            }
            if (durable.empty())
                continue;  // the name appears only once its first header is synced
            for (const std::string* image : {&durable, &pending, &headerOnly}) {
                SCOPED_TRACE("file " + std::string(kSweepExtensions[k]) + ", change " +
                             std::to_string(i) + ", commits " + std::to_string(commits));
                std::string copy = replay + "Customers" + kSweepExtensions[k];
                std::ofstream(copy, std::ios::binary | std::ios::trunc) << *image;
                TVODOSFileManager files(nullptr);
                SweepTable t(files, replay, SweepMode::SharedBrackets);
                std::unique_ptr<TVODTableFileManager> file =
                    NewManager(static_cast<SweepFile>(k), t);
                ++checked;
                try {
                    file->Open();
                } catch (const EVODException& e) {
                    EXPECT_EQ(e.ErrorCode(), 100) << e.ErrorMsg();
                    ++refused;
                    continue;
                }
                ++opened;
                std::string state = CommittedState(*image, static_cast<SweepFile>(k), t);
                bool atC = commits >= 0 && state == golden[commits][k];
                bool atNext = commits + 1 < static_cast<int32_t>(golden.size()) &&
                              state == golden[commits + 1][k];
                EXPECT_TRUE(atC || atNext) << "opened clean in neither commit's state";
                EXPECT_TRUE(VerifiesClean(*file, t, false)) << t.session.log.front();
                if (HasFailure())
                    return;
            }
        }
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    std::printf("[ POWER    ] %d images: %d opened, %d refused\n", checked, opened, refused);
}

}  // namespace
