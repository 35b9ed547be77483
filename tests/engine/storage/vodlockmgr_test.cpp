/*
 * Runs SlotLockManager sessions over a lock file on disk or in memory and checks two sides: what
 * the lock manager reports, and which bytes or calls turn up at the file. A session needs its file
 * name and wanted slot before Open, which takes one byte for the slot; lock requests come after
 * that. FakeLockable objects stand for what is locked and carry the held kinds and the use count
 * between calls. Recording file systems and a counting sleeper show what a request cost in calls
 * and waits.
 */
#include "engine/storage/vodlockmgr.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "fake_lockable.h"
#include "platform/os/osfile.h"
#include "storage_test_util.h"

namespace vodlockmgr_test {

// Whether another open of the file finds the byte locked.
bool ProbeLocked(const std::string& path, int64_t offset) {
    int error = 0;
    // The probe needs an open of its own, since range locks are expected to conflict between two
    // opens even within one process.
    int fd = PosixFileSystem().Open(path, TOSOpenRequest{}, error);
    EXPECT_GE(fd, 0);
    // Zero from LockRange means the byte was free and now belongs to the probe. No unlock follows,
    // so the close has to give it back before the caller's next request.
    bool free = PosixFileSystem().LockRange(fd, offset, 1) == 0;
    PosixFileSystem().Close(fd);
    return !free;
}

class LockManagerTest : public ::testing::Test {
protected:
    std::string LockFile() const { return folder.File("VODConfig.VODLck"); }
    // Slot 0 asks for no particular slot, and Open then picks the lowest free one. Owner and file
    // manager go in by address, so a test declares them ahead of the session to have them
    // destroyed after it.
    std::unique_ptr<SlotLockManager> Session(TVODLockableObject& owner, TVODFileManager& files,
                                             int32_t slot = 0) {
        auto session = std::make_unique<SlotLockManager>(&owner, &files);
        session->SetFileName(LockFile());
        session->Slot = slot;
        session->Open();
        return session;
    }

    ScratchFolder folder;
    TVODOSFileManager files{nullptr};
    CountingSleeper sleeper;
};

// Slot bytes lie at the start of the file, one per slot, and the configuration's lock ranges
// follow from byte 4096 on.
TEST_F(LockManagerTest, ConfigurationLocksTakeTheirBytes) {
    FakeLockable config = FakeLockable::Configuration();
    auto session = Session(config, files, 3);
    EXPECT_EQ(session->Slot, 3);
    EXPECT_TRUE(ProbeLocked(LockFile(), 2));  // slot 3 is byte 2

    EXPECT_TRUE(session->LockObject(config, vodlock::Read, -1));
    // The read byte is 4096 plus the slot number, so slot 3 takes 4099 while 4098 stays free for
    // slot 2.
    EXPECT_TRUE(ProbeLocked(LockFile(), 4099));
    EXPECT_FALSE(ProbeLocked(LockFile(), 4098));
    session->UnlockObject(config, vodlock::Read);
    EXPECT_FALSE(ProbeLocked(LockFile(), 4099));

    EXPECT_TRUE(session->LockObject(config, vodlock::Transaction, -1));
    EXPECT_TRUE(ProbeLocked(LockFile(), 4096));
    // Write covers the 4096 bytes from 4097 to 8192, which are the read bytes of slots 1 to 4096.
    // One reader in another slot is thus enough to block it.
    EXPECT_TRUE(session->LockObject(config, vodlock::Write, -1));
    EXPECT_TRUE(ProbeLocked(LockFile(), 4097));
    EXPECT_TRUE(ProbeLocked(LockFile(), 8192));
    EXPECT_FALSE(ProbeLocked(LockFile(), 8193));
    session->UnlockObject(config, vodlock::Write);
    session->UnlockObject(config, vodlock::Transaction);
    EXPECT_FALSE(ProbeLocked(LockFile(), 4096));
    EXPECT_FALSE(ProbeLocked(LockFile(), 4097));
    EXPECT_EQ(config.Held, 0);
    session->Close();
    EXPECT_FALSE(ProbeLocked(LockFile(), 2));
    EXPECT_EQ(session->Slot, 3);  // the slot number stays recorded
}

// A database's shared bytes start at 4096 for slot 1, one lower than the configuration's read
// bytes, so slot 3 takes 4098. The catalog's read byte is 8192 plus the slot, here 8195.
TEST_F(LockManagerTest, DatabaseLockFileOffsets) {
    FakeLockable database = FakeLockable::Database();
    FakeLockable catalog = FakeLockable::Catalog();
    auto session = Session(database, files, 3);
    EXPECT_TRUE(session->LockObject(database, vodlock::Shared, -1));
    EXPECT_TRUE(ProbeLocked(LockFile(), 4098));
    EXPECT_FALSE(session->LockObject(database, vodlock::Shared, -1));  // already held
    EXPECT_TRUE(session->LockObject(catalog, vodlock::Read, -1));
    EXPECT_TRUE(ProbeLocked(LockFile(), 8195));
    // A database open in the session can only be opened again shared.
    EXPECT_VOD_ERROR(session->LockObject(database, vodlock::Exclusive, -1), 300,
                     "Cannot lock the database DB for exclusive access");
}

// Session A in slot 1 holds byte 4096. The exclusive range spans bytes 4096 to 8191, the shared
// bytes of all slots, so that single byte blocks session B.
TEST_F(LockManagerTest, ExclusiveAgainstAnotherSessionsSharedLockGivesUpAfterItsTries) {
    FakeLockable databaseA = FakeLockable::Database();
    auto sessionA = Session(databaseA, files);
    ASSERT_TRUE(sessionA->LockObject(databaseA, vodlock::Shared, -1));

    TRecordingFileSystem recording(PosixFileSystem());
    TVODOSFileManager otherFiles(nullptr, &recording);
    FakeLockable databaseB = FakeLockable::Database();
    auto sessionB = Session(databaseB, otherFiles);
    recording.ClearRecords();
    sleeper.Count = sleeper.Total = 0;
    EXPECT_VOD_ERROR(sessionB->LockObject(databaseB, vodlock::Exclusive, -1), 300, "");
    // With -1 as the wait limit, one first try is followed by 256 more, each after a sleep of 3,
    // which gives 257 lock calls and a total of 768.
    EXPECT_EQ(recording.CountRecords("lock 4096 4096"), 257);
    EXPECT_EQ(sleeper.Count, 256);
    EXPECT_EQ(sleeper.Total, 256 * 3);
    EXPECT_EQ(databaseB.Held, 0);

    // A wait limit ends the tries sooner.
    sleeper.Count = 0;
    // A limit of 30 is used up by ten sleeps of 3.
    EXPECT_VOD_ERROR(sessionB->LockObject(databaseB, vodlock::Exclusive, 30), 300, "");
    EXPECT_EQ(sleeper.Count, 10);

    sessionA->UnlockObject(databaseA, vodlock::Shared);
    EXPECT_TRUE(sessionB->LockObject(databaseB, vodlock::Exclusive, -1));
}

// UseCount holds the depth of nested transactions. The file lock is taken at the first level and
// given back at the last, and the levels between only change the count.
TEST_F(LockManagerTest, NestedTransactionsAndTheWriteLock) {
    FakeLockable config = FakeLockable::Configuration();
    auto session = Session(config, files);
    EXPECT_TRUE(session->LockObject(config, vodlock::Transaction, -1));
    EXPECT_FALSE(session->LockObject(config, vodlock::Transaction, -1));
    EXPECT_EQ(config.UseCount, 2);
    EXPECT_FALSE(session->LockObject(config, vodlock::Write, -1));  // not the outermost level
    EXPECT_FALSE(ProbeLocked(LockFile(), 4097));
    session->UnlockObject(config, vodlock::Transaction);
    EXPECT_TRUE(ProbeLocked(LockFile(), 4096));
    EXPECT_EQ(config.UseCount, 1);
    EXPECT_TRUE(session->LockObject(config, vodlock::Write, -1));
    EXPECT_FALSE(session->LockObject(config, vodlock::Read, -1));  // write held: no read lock
    session->UnlockObject(config, vodlock::Write);
    session->UnlockObject(config, vodlock::Transaction);
    EXPECT_FALSE(ProbeLocked(LockFile(), 4096));
    EXPECT_EQ(config.UseCount, 0);
    // An unlock without a matching lock must not push the count to -1, or the next transaction
    // would bring it only to 0 instead of 1.
    session->UnlockObject(config, vodlock::Transaction);
    EXPECT_EQ(config.UseCount, 0);
}

// Memory running out while a transaction lock's range is recorded: the use
// it counted is given back, so the next transaction lock is released again
// when it ends instead of staying held for every other session.
TEST_F(LockManagerTest, TransactionLockThatRaisesLeavesNoUseBehind) {
    // Throws in place of the first range lock, at a point where LockObject has already counted the
    // use, and passes later calls on to the real method.
    class ShortOfMemory : public SlotLockManager {
    public:
        using SlotLockManager::SlotLockManager;
        bool LockObjectRange(TVODLockableObject& object, int32_t kind, int32_t maxWait) override {
            if (Fail) {
                Fail = false;
                throw std::bad_alloc();
            }
            return SlotLockManager::LockObjectRange(object, kind, maxWait);
        }
        bool Fail = true;
    };
    FakeLockable config = FakeLockable::Configuration();
    ShortOfMemory session(&config, &files);
    session.SetFileName(LockFile());
    session.Open();
    EXPECT_THROW(session.LockObject(config, vodlock::Transaction, -1), std::bad_alloc);
    EXPECT_EQ(config.UseCount, 0);
    EXPECT_FALSE(config.HoldsLock(vodlock::Transaction));
    // A use left over from the failure would make this a nested request, which answers false and
    // takes no byte.
    ASSERT_TRUE(session.LockObject(config, vodlock::Transaction, -1));
    EXPECT_TRUE(ProbeLocked(LockFile(), 4096));
    session.UnlockObject(config, vodlock::Transaction);
    EXPECT_FALSE(ProbeLocked(LockFile(), 4096));
    EXPECT_EQ(config.UseCount, 0);
}

// Both sessions get the same underlying file object from one file manager, so here the conflict
// cannot come from two separate opens as it does in the exclusive lock test.
TEST_F(LockManagerTest, TwoSessionsOfOneProcessExcludeEachOther) {
    FakeLockable configA = FakeLockable::Configuration();
    FakeLockable configB = FakeLockable::Configuration();
    auto a = Session(configA, files);
    auto b = Session(configB, files);
    EXPECT_EQ(a->Slot, 1);
    EXPECT_EQ(b->Slot, 2);
    EXPECT_EQ(a->Stream()->File(), b->Stream()->File());
    ASSERT_TRUE(a->LockObject(configA, vodlock::Read, -1));
    // The write lock wants a use count of 1. Counting the use by hand reaches that without a
    // transaction lock, so the read byte of session A, 4097, is what the write range runs into.
    configB.IncUseCount();
    EXPECT_VOD_ERROR(b->LockObject(configB, vodlock::Write, -1), 300,
                     "Cannot lock the configuration VODConfig for write access");
    // A configuration write lock retries far longer than a database exclusive lock does: 32768
    // waits against 256 when no limit is given.
    EXPECT_EQ(sleeper.Count, 32768);
}

// A read lock released lingering leaves its byte taken in the lock file,
// so another session's write waits, while the object holds nothing: the
// next read of that object takes the byte over without a call, and any
// other lock, an explicit release or Close gives it back first.
TEST_F(LockManagerTest, ALingeringReadByteServesOnlyTheNextReadOfItsObject) {
    TRecordingFileSystem recording(PosixFileSystem());
    TVODOSFileManager recordedFiles(nullptr, &recording);
    FakeLockable database = FakeLockable::Database();
    FakeLockable catalog = FakeLockable::Catalog();
    auto session = Session(database, recordedFiles, 1);
    FakeLockable otherCatalog = FakeLockable::Catalog();
    auto other = Session(otherCatalog, files, 2);
    otherCatalog.IncUseCount();
    auto calls = [&] {
        return recording.CountRecords("lock ") + recording.CountRecords("unlock ");
    };

    ASSERT_TRUE(session->LockObject(catalog, vodlock::Read, -1));
    // GetLocksTaken counts granted requests rather than file calls: the takeover below raises it
    // by one while calls() stays at 0.
    const uint64_t taken = session->GetLocksTaken();
    recording.ClearRecords();
    session->UnlockObjectLingering(catalog, vodlock::Read);
    EXPECT_EQ(catalog.Held, 0);
    EXPECT_TRUE(session->HasLingeringRead());
    EXPECT_TRUE(ProbeLocked(LockFile(), 8193));
    EXPECT_VOD_ERROR(other->LockObject(otherCatalog, vodlock::Write, 30), 300, "");
    EXPECT_TRUE(session->LockObject(catalog, vodlock::Read, -1));
    EXPECT_EQ(catalog.Held, vodlock::HeldBit(vodlock::Read));
    EXPECT_EQ(session->GetLocksTaken(), taken + 1);
    EXPECT_EQ(calls(), 0);
    session->UnlockObject(catalog, vodlock::Read);
    EXPECT_FALSE(ProbeLocked(LockFile(), 8193));

    // Requests that reach the lock file and may wait give the byte back
    // first; a shared slot byte had at the first try, and answers made
    // without the lock file, leave it lingering.
    FakeLockable otherDatabase = FakeLockable::Database();
    FakeLockable temporary = FakeLockable::Catalog();
    temporary.Temporary = true;
    struct Case {
        const char* name;
        std::function<void()> request;
        int32_t released;  // 1: given back, 0: still lingering
    };
    // Each request runs with the catalog's read byte 8193 lingering. The cases share the same
    // sessions and objects, so the loop has to rebuild the starting state before a request and
    // clear it afterwards.
    const std::vector<Case> cases = {
        {"read of another object", [&] { session->LockObject(database, vodlock::Read, -1); }, 1},
        {"shared lock that waits",
         [&] {
             // The exclusive range ends at 8191, short of the lingering byte 8193, so the other
             // session can take it and force the shared request to wait.
             ASSERT_TRUE(other->LockObject(otherDatabase, vodlock::Exclusive, -1));
             EXPECT_VOD_ERROR(session->LockObject(database, vodlock::Shared, 30), 300, "");
             other->UnlockObject(otherDatabase, vodlock::Exclusive);
         },
         1},
        {"shared lock free at once", [&] { session->LockObject(database, vodlock::Shared, -1); },
         0},
        {"own transaction", [&] { session->LockObject(catalog, vodlock::Transaction, -1); }, 1},
        {"release", [&] { session->ReleaseLingeringRead(); }, 1},
        {"close", [&] { session->Close(); }, 1},
        {"temporary object's transaction",
         [&] {
             EXPECT_TRUE(session->LockObject(temporary, vodlock::Transaction, -1));
             session->UnlockObject(temporary, vodlock::Transaction);
         },
         0},
        {"read already held", [&] { session->LockObject(database, vodlock::Read, -1); }, 0},
        {"unlock", [&] { session->UnlockObject(database, vodlock::Read); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!session->IsOpen())
            session->Open();
        database.Held = 0;
        catalog.Held = 0;
        catalog.UseCount = 0;
        // The last two cases need the database read held beforehand. It is taken ahead of the
        // catalog's, because a read of another object would give the lingering byte back.
        if (c.released == 0) {
            ASSERT_TRUE(session->LockObject(database, vodlock::Read, -1));
        }
        ASSERT_TRUE(session->LockObject(catalog, vodlock::Read, -1));
        session->UnlockObjectLingering(catalog, vodlock::Read);
        ASSERT_TRUE(session->HasLingeringRead());
        recording.ClearRecords();
        c.request();
        EXPECT_EQ(session->HasLingeringRead(), c.released == 0);
        EXPECT_EQ(recording.CountRecords("unlock 8193 1"), c.released);
        EXPECT_EQ(ProbeLocked(LockFile(), 8193), c.released == 0);
        session->ReleaseLingeringRead();
        if (session->IsOpen()) {
            session->UnlockObject(database, vodlock::Read);
            session->UnlockObject(database, vodlock::Shared);
            session->UnlockObject(catalog, vodlock::Transaction);
        }
    }
    otherCatalog.DecUseCount();
}

TEST_F(LockManagerTest, TakenSlotIsReplacedAtOpen) {
    FakeLockable configA = FakeLockable::Configuration();
    FakeLockable configB = FakeLockable::Configuration();
    auto a = Session(configA, files, 1);
    auto b = Session(configB, files, 1);  // remembers slot 1, which a holds
    EXPECT_EQ(b->Slot, 2);
}

TEST_F(LockManagerTest, SkippedLocksNeedNoFile) {
    FakeLockable transientOwner = FakeLockable::Configuration();
    transientOwner.Transient = true;
    auto session = Session(transientOwner, files);
    EXPECT_FALSE(files.FileExists(LockFile(), true));
    EXPECT_TRUE(session->LockObject(transientOwner, vodlock::Read, -1));

    FakeLockable config = FakeLockable::Configuration();
    auto real = Session(config, files);
    FakeLockable temporary = FakeLockable::Log();
    temporary.Temporary = true;
    FakeLockable other = FakeLockable::Log();
    auto rival = Session(other, files);
    other.UseCount = 1;
    // The rival's write range on an ordinary log is the one the temporary log would ask for, so
    // going to the file would show up below as waits or an error.
    ASSERT_TRUE(rival->LockObject(other, vodlock::Write, -1));
    temporary.UseCount = 1;
    EXPECT_TRUE(real->LockObject(temporary, vodlock::Write, -1));  // no file lock taken
    EXPECT_EQ(sleeper.Count, 0);
}

TEST_F(LockManagerTest, ReadOnlyLockFileMakesTheOwnerReadOnly) {
    { std::ofstream(LockFile()) << ""; }
    chmod(LockFile().c_str(), 0444);
    FakeLockable config = FakeLockable::Configuration();
    auto session = Session(config, files);
    EXPECT_TRUE(config.ReadOnly);
    EXPECT_FALSE(session->LockObject(config, vodlock::Read, -1));
    EXPECT_FALSE(session->LockObject(config, vodlock::Write, -1));
    EXPECT_FALSE(session->LockObject(config, vodlock::Transaction, -1));
    EXPECT_EQ(config.Held, 0);

    // A lock file that cannot be created does the same.
    FakeLockable elsewhere = FakeLockable::Configuration();
    SlotLockManager nowhere(&elsewhere, &files);
    nowhere.SetFileName(folder.File("missing/folder/x.VODLck"));
    nowhere.Open();
    EXPECT_TRUE(elsewhere.ReadOnly);
    EXPECT_TRUE(nowhere.IsOpen());
}

TEST(LockManagerSlots, AllSlotsTakenRaises504AndClosesTheFile) {
    TVODMemoryFileManager files(nullptr);
    std::vector<std::unique_ptr<FakeLockable>> owners;
    std::vector<std::unique_ptr<SlotLockManager>> sessions;
    for (int i = 0; i < 4096; ++i) {
        owners.push_back(std::make_unique<FakeLockable>(FakeLockable::Configuration()));
        sessions.push_back(std::make_unique<SlotLockManager>(owners.back().get(), &files));
        sessions.back()->Open();
    }
    EXPECT_EQ(sessions.back()->Slot, 4096);
    FakeLockable last = FakeLockable::Configuration();
    SlotLockManager extra(&last, &files);
    // Slots 1 to 4096 are taken by now, so the search finds none left. The failed Open must drop
    // the stream too, and the same object can try again later.
    EXPECT_VOD_ERROR(extra.Open(), 504,
                     "The maximum number of concurrent sessions (4096) has been reached");
    EXPECT_FALSE(extra.IsOpen());
    EXPECT_EQ(extra.Stream(), nullptr);
    // Index 7 holds slot 8, so closing it frees the one slot the retry can find.
    sessions[7]->Close();
    extra.Open();
    EXPECT_EQ(extra.Slot, 8);
}

// A kind for which the object has no range is granted without being held: the answer is true, yet
// Held stays 0 and the file sees no call.
TEST_F(LockManagerTest, KindWithoutARangeIsNeverLocked) {
    TRecordingFileSystem recording(PosixFileSystem());
    TVODOSFileManager recorded(nullptr, &recording);
    FakeLockable config = FakeLockable::Configuration();  // no shared or exclusive range
    auto session = Session(config, recorded);
    recording.ClearRecords();
    EXPECT_TRUE(session->LockObject(config, vodlock::Shared, -1));
    session->UnlockObject(config, vodlock::Shared);
    EXPECT_TRUE(session->LockObject(config, vodlock::Exclusive, -1));
    session->UnlockObject(config, vodlock::Exclusive);
    EXPECT_EQ(recording.CountRecords("lock"), 0);
    EXPECT_EQ(recording.CountRecords("unlock"), 0);
    EXPECT_EQ(config.Held, 0);
    EXPECT_EQ(sleeper.Count, 0);
}

}  // namespace vodlockmgr_test
