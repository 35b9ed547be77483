/*
 * Checks how a log event is laid out as a 512-byte record and how TVODLogManager keeps such
 * records in a ring after a 4-byte header. LogFixture opens a lock manager and then a log over one
 * file manager, so several fixtures on the same manager act as separate sessions on one log. A
 * write takes the locks, stores the record, then the header, then flushes; ReadAll walks the ring
 * from the oldest record to the newest. Event numbers its records by Function, which is how the
 * tests recognise them.
 */
#include "engine/storage/vodlogmgr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "engine/foundation/vodstream.h"
#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "fake_lockable.h"
#include "platform/os/osfile.h"
#include "storage_test_util.h"

namespace {

TVODLogEvent Event(int32_t function, const std::string& description = "text") {
    TVODLogEvent event;
    event.Category = 1;
    event.Function = function;
    event.ErrorCode = 300;
    event.Description = description;
    event.LogTimeStamp = 63'000'000'000'000LL + function;
    event.Version = 21300;
    event.Build = 3;
    event.ProductType = "RADARA";
    event.User = "Admin";
    event.Process = "HOST:42";
    event.ThreadID = 7;
    event.SessionID = 9;
    event.SessionName = "S1";
    event.SessionDescription = "Session one";
    event.Encrypted = true;
    return event;
}

int32_t IntAt(const uint8_t* bytes, int32_t offset) {
    int32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

// A configuration with its lock manager and log, over one file manager.
class LogFixture {
public:
    // Members are built in the order of their declaration, not of this list, so config and
    // logObject stand ahead of the two managers that take their addresses. The log works through
    // locks, which is opened before it.
    explicit LogFixture(TVODFileManager& files, const std::string& folder = "/cfg")
        : locks(&config, &files), log(&logObject, &files, &locks) {
        locks.SetFileName(folder + "/VODConfig.VODLck");
        log.FileName = folder + "/VODConfig.VODLog";
        locks.Open();
        log.Open();
    }
    FakeLockable config = FakeLockable::Configuration();
    FakeLockable logObject = FakeLockable::Log();
    SlotLockManager locks;
    TVODLogManager log;
};

std::vector<int32_t> ReadAll(TVODLogManager& log) {
    std::vector<int32_t> functions;
    TVODLogEvent event;
    log.BeginRead();
    for (bool more = log.ReadFirstEvent(event); more; more = log.ReadNextEvent(event))
        functions.push_back(event.Function);
    log.EndRead();
    return functions;
}

}  // namespace

TEST(LogEvent, RecordIsOneSlotInFieldOrder) {
    TVODMemoryStream stream;
    Event(123).SaveToStream(stream);
    ASSERT_EQ(stream.GetSize(), 512);
    EXPECT_EQ(stream.GetPosition(), 512);
    const uint8_t* b = stream.Memory();
    EXPECT_EQ(IntAt(b, 0), 1);
    EXPECT_EQ(IntAt(b, 4), 123);
    EXPECT_EQ(IntAt(b, 8), 300);
    // Texts are stored as a length followed by their bytes, with no padding. The 4 bytes of text
    // at 16 put the timestamp at 20, and a longer description would push the later fields back.
    EXPECT_EQ(IntAt(b, 12), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 16), 4), "text");
    int64_t timestamp;
    std::memcpy(&timestamp, b + 20, 8);
    EXPECT_EQ(timestamp, 63'000'000'000'123LL);
    EXPECT_EQ(IntAt(b, 28), 21300);
    EXPECT_EQ(IntAt(b, 36), 3);
    EXPECT_EQ(IntAt(b, 40), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 44), 6), "RADARA");

    stream.SetPosition(0);
    TVODLogEvent back;
    back.LoadFromStream(stream);
    // The fields end well short of 512, yet loading moves past the whole slot so that the next
    // record starts in the right place.
    EXPECT_EQ(stream.GetPosition(), 512);
    EXPECT_EQ(back.Function, 123);
    EXPECT_EQ(back.GetOperationName(), "Open Table");
    EXPECT_EQ(back.GetKindName(), "Warning");
    EXPECT_EQ(back.SessionDescription, "Session one");
    EXPECT_TRUE(back.Encrypted);
}

TEST(LogEvent, LongTextsAreCutToTheirFieldsAndTheSlot) {
    TVODLogEvent event = Event(1, std::string(400, 'd'));
    TVODMemoryStream stream;
    event.SaveToStream(stream);
    stream.SetPosition(0);
    TVODLogEvent back;
    back.LoadFromStream(stream);
    // The other texts are short here, so the description's own limit of 300 decides, not the slot.
    EXPECT_EQ(back.Description, std::string(300, 'd'));

    event.ProductType = std::string(20, 'p');
    event.User = event.Process = event.SessionName = std::string(40, 'u');
    event.SessionDescription = std::string(80, 's');
    event.IPAddress = std::string(20, 'i');
    TVODMemoryStream full;
    event.SaveToStream(full);
    EXPECT_EQ(full.GetSize(), 512);
    full.SetPosition(0);
    back.LoadFromStream(full);
    EXPECT_EQ(back.ProductType, std::string(10, 'p'));
    EXPECT_EQ(back.User, std::string(30, 'u'));
    EXPECT_EQ(back.SessionDescription, std::string(60, 's'));
    EXPECT_EQ(back.IPAddress, std::string(16, 'i'));
    // With the other texts at their limits, the rest of the record takes 245 bytes and leaves 512
    // - 245 = 267 for the description. It gives way so that the fields after it, down to
    // Encrypted, still fit.
    EXPECT_EQ(back.Description, std::string(267, 'd'));
    EXPECT_TRUE(back.Encrypted);
}

TEST(LogEvent, KindNames) {
    TVODLogEvent event;
    const char* names[] = {"Information", "Warning", "Error", "", ""};
    for (int32_t category = 0; category < 5; ++category) {
        event.Category = category == 4 ? -1 : category;
        EXPECT_EQ(event.GetKindName(), names[category]);
    }
}

TEST(LogManager, RingKeepsTheNewestRecordsOldestFirst) {
    TVODMemoryFileManager files(nullptr);
    LogFixture f(files);
    // This limit fits 511 slots: 4 + 511 * 512 is 261636, and one more record would reach 262148.
    f.log.MaxFileSize = 262144;
    TVODLogEvent none;
    f.log.BeginRead();
    EXPECT_FALSE(f.log.ReadFirstEvent(none));
    f.log.EndRead();

    int changes = 0;
    f.log.OnChange = [&](TVODLockableObject* log) {
        EXPECT_EQ(log, &f.logObject);
        ++changes;
    };
    for (int32_t i = 1; i <= 511; ++i)
        f.log.WriteEvent(Event(i));
    EXPECT_EQ(changes, 511);
    EXPECT_EQ(files.GetFileSize("/cfg/VODConfig.VODLog", false), 4 + 511 * 512);
    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= 511; ++i)
        expected.push_back(i);
    EXPECT_EQ(ReadAll(f.log), expected);

    f.log.WriteEvent(Event(512));
    // Slots count from 1. Event 512 overwrote event 1 in slot 1, so the next write goes to slot 2
    // and the file stays the same size.
    EXPECT_EQ(f.log.GetNextSlot(), 2);
    EXPECT_EQ(files.GetFileSize("/cfg/VODConfig.VODLog", false), 4 + 511 * 512);
    expected.erase(expected.begin());
    expected.push_back(512);
    EXPECT_EQ(ReadAll(f.log), expected);

    for (int32_t i = 513; i <= 600; ++i)
        f.log.WriteEvent(Event(i));
    std::vector<int32_t> after = ReadAll(f.log);
    ASSERT_EQ(after.size(), 511u);
    // Of 600 events the last 511 remain, and 600 - 511 + 1 = 90.
    EXPECT_EQ(after.front(), 90);
    EXPECT_EQ(after.back(), 600);
    EXPECT_EQ(f.logObject.Held, 0);
    EXPECT_EQ(f.logObject.UseCount, 0);
}

TEST(LogManager, AnotherWritersRecordsAreNoticed) {
    TVODMemoryFileManager files(nullptr);
    // Both logs open before either writes, so b must read the header again when it writes, or its
    // record would land on a's in slot 1.
    LogFixture a(files), b(files);
    a.log.WriteEvent(Event(1));
    b.log.WriteEvent(Event(2));
    EXPECT_TRUE(a.log.CheckForChanges());
    EXPECT_FALSE(a.log.CheckForChanges());
    EXPECT_EQ(ReadAll(a.log), (std::vector<int32_t>{1, 2}));
}

TEST(LogManager, ReadOnlyLogRefusesWrites) {
    TVODMemoryFileManager files(nullptr);
    LogFixture f(files);
    f.logObject.ReadOnly = true;
    EXPECT_VOD_ERROR(f.log.WriteEvent(Event(1)), 101,
                     "There was an error updating the log Log (The file is read-only)");
}

TEST(LogManager, RecordThenHeaderThenFlushAndFailuresReleaseTheLocks) {
    ScratchFolder folder;
    TRecordingFileSystem recording(PosixFileSystem());
    TVODOSFileManager files(nullptr, &recording);
    LogFixture f(files, folder.Path());
    recording.ClearRecords();
    f.log.WriteEvent(Event(1));
    std::vector<std::string> io;
    for (const std::string& record : recording.Records())
        if (record.rfind("write", 0) == 0 || record == "sync" || record.rfind("lock 8", 0) == 0 ||
            record.rfind("unlock 8", 0) == 0)
            io.push_back(record);
    // The transaction byte 8193 encloses the write range that starts at 8194. The header goes out
    // after the record, so it does not count a record that was not stored.
    EXPECT_EQ(io,
              (std::vector<std::string>{"lock 8193 1", "lock 8194 4096", "write 4 512", "write 0 4",
                                        "sync", "unlock 8194 4096", "unlock 8193 1"}));

    recording.FailWhen = [](const std::string& record) {
        // The second record belongs at 4 + 512 = 516, so only that write fails and the header
        // stays as the first event left it.
        return record == "write 516 512" ? EIO : 0;
    };
    EXPECT_VOD_ERROR(f.log.WriteEvent(Event(2)), 101, "");
    EXPECT_EQ(f.logObject.Held, 0);
    EXPECT_EQ(f.logObject.UseCount, 0);
    recording.FailWhen = nullptr;
    EXPECT_FALSE(f.log.CheckForChanges());  // the header on disk did not move
    f.log.WriteEvent(Event(3));
    EXPECT_EQ(ReadAll(f.log), (std::vector<int32_t>{1, 3}));
}

// Random damage to a log file must never crash, hang or read past a buffer
// (the sanitizer build runs this under AddressSanitizer).
TEST(LogManager, DamagedFilesAreReadSafely) {
    std::mt19937 random(1234);
    TVODMemoryFileManager files(nullptr);
    std::vector<uint8_t> good;
    {
        LogFixture f(files);
        f.log.MaxFileSize = 262144;
        // Description lengths run from 0 to 299, which varies where the later fields lie in their
        // slots.
        for (int32_t i = 1; i <= 600; ++i)
            f.log.WriteEvent(Event(i, std::string(static_cast<size_t>(i % 300), 'x')));
    }
    {
        auto stream = files.OpenFile("/cfg/VODConfig.VODLog", false, false, false);
        good.resize(static_cast<size_t>(stream->GetSize()));
        stream->ReadData(good.data(), static_cast<int32_t>(good.size()));
    }
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bad = good;
        int mutations = 1 + static_cast<int>(random() % 20);
        for (int m = 0; m < mutations; ++m) {
            size_t at = random() % bad.size();
            switch (random() % 4) {
                case 0:
                    bad[at] = static_cast<uint8_t>(random());
                    break;
                case 1:  // a hostile length or header
                    // Rounding down to a multiple of 4 hits whole 4-byte fields such as the
                    // header; four 0xFF bytes read as -1 in a signed length.
                    std::memset(&bad[at & ~size_t(3)], 0xFF, std::min<size_t>(4, bad.size() - at));
                    break;
                case 2:
                    bad.resize(at);
                    break;
                default:
                    bad[at & ~size_t(3)] = 0x7F;
            }
            // An empty vector would make the next modulo divide by zero.
            if (bad.empty())
                break;
        }
        {
            auto stream = files.CreateFile("/cfg/VODConfig.VODLog", false, false, false);
            if (!bad.empty())
                stream->WriteData(bad.data(), static_cast<int32_t>(bad.size()));
        }
        LogFixture f(files);
        std::vector<int32_t> read = ReadAll(f.log);
        // Damage changes or cuts bytes but never adds any, so the file still has room for at most
        // 511 records.
        EXPECT_LE(read.size(), 511u);
        TVODLogEvent any;
        f.log.BeginRead();
        if (f.log.ReadFirstEvent(any)) {
            // Lengths read from the damaged file must be held to the field limits, whatever number
            // stands there.
            EXPECT_LE(any.Description.size(), 300u);
            EXPECT_LE(any.SessionDescription.size(), 60u);
        }
        f.log.EndRead();
        f.log.WriteEvent(Event(9999));  // writing goes on after damage
    }
}

TEST(LogManager, ReadOnlyLogIsReadFromItsOldestRecord) {
    TVODMemoryFileManager files(nullptr);
    LogFixture writer(files);
    writer.log.MaxFileSize = 262144;
    for (int32_t i = 1; i <= 520; ++i)
        writer.log.WriteEvent(Event(i));
    LogFixture reader(files);
    reader.logObject.ReadOnly = true;
    std::vector<int32_t> read = ReadAll(reader.log);
    ASSERT_EQ(read.size(), 511u);
    // Events 512 to 520 went over slots 1 to 9, so reading has to start at slot 10 in the middle
    // of the file, and 520 - 511 + 1 = 10 comes first.
    EXPECT_EQ(read.front(), 10);
    EXPECT_EQ(read.back(), 520);
}
