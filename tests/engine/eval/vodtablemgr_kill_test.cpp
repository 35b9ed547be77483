// A session killed (SIGKILL) while its bulk update flushes leaves a table
// that opens with every row its flushes finished, or that refuses to open
// until it is repaired; it never opens with wrong rows. A repair of a
// refusing table leaves one that opens and verifies clean, each row with
// its own values. A child process runs
// the bulk update and kills itself just before its N-th write or sync
// reaches the file system; the parent then opens the table in a session of
// its own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/storage/vodosfilemgr.h"
#include "platform/os/osfile.h"
#include "tests/engine/eval/tablemgr_fixture.h"
#include "tests/support/child_process.h"

namespace evaltest {
namespace vodtablemgr_kill_test {

constexpr int32_t kBatches = 5;
constexpr int32_t kRowsPerBatch = 40;
constexpr const char* kRepairRequired =
    "A write operation did not complete and a repair is required";

// Thousands of syncs over a sweep: a memory file system keeps them cheap
// where there is one.
std::string ScratchBase() {
    return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
}

// K (ID primary key, V = ID x 7, Doc a CLOB with DocText(ID)).
void DefineTable(FakeDatabase& database) {
    TVODBaseTable& k = database.NewTable("K");
    CatalogBuild::AddColumn(k, {"ID", kDataTypeInteger});
    CatalogBuild::AddColumn(k, {"V", kDataTypeInteger});
    CatalogBuild::AddColumn(k, {"Doc", kDataTypeBlob, 0, kSubTypeCLOB});
    CatalogBuild::AddKey(k, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
    k.Validate();
    k.UpdateStructureChecksum();
}

// Long enough that every row's chain takes more than one BLOB block.
std::string DocText(int32_t id) {
    std::string text;
    while (text.size() < 600)
        text += "document " + std::to_string(id) + "; ";
    return text;
}

std::string BlobText(TVODRowValue& value) {
    TVODMemoryStream* stream = value.GetBlobStream();
    return std::string(reinterpret_cast<const char*>(stream->Memory()),
                       static_cast<size_t>(stream->GetSize()));
}

void Report(int fd, int32_t value) {
    if (write(fd, &value, sizeof value) != sizeof value)
        _exit(4);
}

class BulkFlushKillTest : public ::testing::Test {
protected:
    BulkFlushKillTest() : scratch(ScratchBase()), folder(scratch.Path() + "/Demo/") {
        std::filesystem::create_directories(folder);
        // The table and its empty files exist before the bulk update.
        TableSession setup(files, 1, folder);
        setup.Database->Open();
        DefineTable(*setup.Database);
        setup.Database->SaveCatalog();
        setup.Open("K").Close(false, true);
    }

    // The child: a session that bulk-inserts kBatches batches, flushing
    // after each (reported as the batch number) and committing at the end
    // (reported as kBatches + 1), then reports how many writes and syncs
    // it made. It kills itself before the killAt-th of them (0: never).
    [[noreturn]] void Writer(int fd, int32_t killAt) {
        try {
            TRecordingFileSystem recorder(PosixFileSystem());
            bool armed = false;
            int32_t seen = 0;
            recorder.FailWhen = [&](const std::string& record) {
                if (armed && (record.rfind("write", 0) == 0 || record.rfind("sync", 0) == 0) &&
                    ++seen == killAt)
                    raise(SIGKILL);
                return 0;
            };
            files.OSFiles = std::make_unique<TVODOSFileManager>(files.Environment.get(), &recorder);
            TableSession session(files, 1, folder);
            session.Session.ForceBufferFlush = true;
            session.Database->Open();
            TVODTableManager& k = session.Open("K");
            armed = true;
            k.BeginBulkUpdate();
            for (int32_t batch = 1; batch <= kBatches; ++batch) {
                for (int32_t i = 1; i <= kRowsPerBatch; ++i) {
                    int32_t id = (batch - 1) * kRowsPerBatch + i;
                    TestRow row(k);
                    row["ID"].SetAsInteger(id);
                    row["V"].SetAsInteger(id * 7);
                    std::string doc = DocText(id);
                    row.Values.RowValue(3)->GetBlobStream()->WriteData(
                        doc.data(), static_cast<int32_t>(doc.size()));
                    k.InsertRow(row.Values, row.RowNo, row.Version, row.UpdateCount, false);
                }
                k.FlushBulkUpdate();
                Report(fd, batch);
            }
            k.CommitBulkUpdate();
            Report(fd, kBatches + 1);
            armed = false;
            Report(fd, -seen);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    struct Outcome {
        bool refused = false;
        int32_t rows = 0;
        int32_t keys = 0;
    };

    // Kills a writer at the point and checks what the table opens with.
    Outcome KillAt(int32_t point) {
        int32_t flushed = 0;
        int status = RunReportingChild([&](int fd) { Writer(fd, point); },
                                       [&](pid_t, int32_t value) {
                                           if (value > 0)
                                               flushed = std::min(value, kBatches);
                                       });
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "writer failed with " << status;
        return Check(flushed);
    }

    Outcome Check(int32_t flushed) {
        Outcome outcome;
        TableSession reader(files, 2, folder);
        reader.Database->Open();
        TVODTableManager* k = nullptr;
        try {
            k = &reader.Open("K");
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), 100) << e.ErrorMsg();
            EXPECT_NE(e.ErrorMsg().find(kRepairRequired), std::string::npos) << e.ErrorMsg();
            outcome.refused = true;
        }
        if (outcome.refused) {
            // A repair opens it as it is and leaves a table that opens.
            TVODBaseTable& table = reader.Table("K");
            table.SetRepairing();
            auto& repairing = dynamic_cast<TVODTableManager&>(
                reader.Database->TableManagers->OpenManager(table, vodlock::Exclusive));
            bool errors = false;
            EXPECT_TRUE(repairing.VerifyTable(errors, true, false));
            EXPECT_TRUE(errors);
            repairing.ForceClose();
            table.ClearRepairing();
            k = &reader.Open("K");
            bool again = false;
            EXPECT_TRUE(k->VerifyTable(again, false, false));
            EXPECT_FALSE(again);
        }
        // Opened: whole batches, every flushed one among them, and each row
        // the one inserted with its ID.
        outcome.rows = k->GetRowCount();
        EXPECT_GE(outcome.rows, outcome.refused ? 0 : flushed * kRowsPerBatch);
        if (!outcome.refused) {
            EXPECT_EQ(outcome.rows % kRowsPerBatch, 0);
        }
        EXPECT_LE(outcome.rows, kBatches * kRowsPerBatch);
        std::map<int32_t, int32_t> rowOfID;
        TVODRowsetRowValues values(k->Table().GetColumns(), k);
        for (int32_t rowNo = 1; rowNo <= k->GetRowSlotCount(); ++rowNo) {
            TVODRowsetRow* row = k->ReadRow(rowNo, true);
            values.SetRow(row);
            if (row->GetStatus() != kRowDeleted) {
                int32_t id = values.GetValue(1)->GetAsInteger();
                EXPECT_EQ(values.GetValue(2)->GetAsInteger(), id * 7) << "row " << rowNo;
                // A repair clears a BLOB whose chain the flush had not
                // written; it never gives a row another's.
                const std::string doc = BlobText(*values.RowValue(3));
                EXPECT_TRUE(doc == DocText(id) || (outcome.refused && doc.empty()))
                    << "row " << rowNo;
                const int32_t highest = outcome.refused ? kBatches * kRowsPerBatch : outcome.rows;
                EXPECT_TRUE(id >= 1 && id <= highest) << "row " << rowNo << " ID " << id;
                EXPECT_TRUE(rowOfID.emplace(id, rowNo).second) << "ID " << id << " twice";
            }
            values.SetRow(nullptr);
            k->ReleaseRow(row);
        }
        EXPECT_EQ(static_cast<int32_t>(rowOfID.size()), outcome.rows);
        // The primary key leads to every row and never to a wrong one: each
        // key finds the row of its ID.
        TVODIndexNavigator nav(k->GetIndexManager(), 0);
        bool retry = false;
        for (bool more = nav.First(retry); more; more = nav.Next(retry)) {
            int32_t id = nav.CurrentKey().GetValue(0)->GetAsInteger();
            auto found = rowOfID.find(id);
            EXPECT_TRUE(found != rowOfID.end() && found->second == nav.GetCurrentRowNo())
                << "key " << id;
            ++outcome.keys;
        }
        EXPECT_EQ(outcome.keys, outcome.rows);
        return outcome;
    }

    ScratchFolder scratch;
    std::string folder;
    EvalFiles files;
};

// How many writes and syncs a whole run makes.
int32_t CountPoints(const std::function<void(int fd)>& writer) {
    int32_t points = 0;
    RunReportingChild(writer, [&](pid_t, int32_t value) {
        if (value <= 0)
            points = -value;
    });
    return points;
}

// Each point forks a writer, so the whole sweep takes a while: the suite
// samples every 11th point (a prime, so the samples fall in every phase of
// the flushes); VOD_CRASH_SWEEP_STEP=1 runs them all.
int32_t SweepStep() {
    const char* step = getenv("VOD_CRASH_SWEEP_STEP");
    int value = step ? std::atoi(step) : 0;
    return value > 0 ? value : 11;
}

TEST_F(BulkFlushKillTest, EveryKillLeavesFlushedRowsOrARefusal) {
    int32_t points = CountPoints([&](int fd) { Writer(fd, 0); });
    // Five flushes and a commit of three files, each a flagged header, blocks
    // and a clean header with their syncs.
    ASSERT_GT(points, 6 * 3 * 4);
    Outcome whole = Check(kBatches);
    EXPECT_FALSE(whole.refused);
    EXPECT_EQ(whole.rows, kBatches * kRowsPerBatch);
    EXPECT_EQ(whole.keys, whole.rows);

    int32_t killed = 0, opened = 0, refused = 0;
    for (int32_t point = 1; point <= points; point += SweepStep()) {
        // Each run starts from the empty table again.
        for (const char* ext : {"K.VODTbl", "K.VODIdx", "K.VODBlb"})
            std::filesystem::remove(folder + ext);
        {
            TableSession setup(files, 1, folder);
            setup.Database->Open();
            setup.Open("K").Close(false, true);
        }
        SCOPED_TRACE("kill point " + std::to_string(point));
        Outcome outcome = KillAt(point);
        ++killed;
        if (outcome.refused) {
            ++refused;
        } else {
            ++opened;
        }
        if (HasFailure())
            return;
    }
    std::printf("[   SWEEP  ] %d kill points of %d: %d tables opened, %d refused and repaired\n",
                killed, points, opened, refused);
}

}  // namespace vodtablemgr_kill_test
}  // namespace evaltest
