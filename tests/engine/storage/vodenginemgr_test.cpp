/*
 * Checks the engine manager and its settings: default values, which changes are refused while the
 * engine runs, timestamps, the choice of file manager, collation names and the life of sessions.
 * CountedSession is a minimal session that registers itself with the engine and reports its own
 * destruction, and FixedClock replaces the process clock so that timestamps can be predicted.
 * Error 408 marks a change refused for an active engine or an open session, so several tests go
 * through Start and Stop to reach both states. Sessions are created with plain new because the
 * engine frees those still registered.
 */
#include "engine/storage/vodenginemgr.h"

#include <gtest/gtest.h>

#include "engine/foundation/voddatetime.h"
#include "platform/os/clock.h"
#include "storage_test_util.h"

namespace {

// A session with nothing but its registration, counting its destruction.
class CountedSession : public TVODEngineSessionManager {
public:
    CountedSession(TVODEngineManager* engine, int* freed, bool lock = false)
        : TVODEngineSessionManager(engine, lock), freed_(freed) {}
    // The counter is optional: a test that doesn't count destructions passes null.
    ~CountedSession() override {
        if (freed_)
            ++*freed_;
    }
    std::string GetCurrentUserName() override { return "Admin"; }
    uint32_t GetTickCount() override { return 0; }
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFE to 3 gives 5.
    uint32_t GetElapsedTicks(uint32_t start, uint32_t stop) override { return stop - start; }
    void Login(const std::string&, const std::string&) override {}
    void Logout() override {}
    TVODDatabaseManager* OpenDatabase(const std::string&, int32_t) override { return nullptr; }
    TVODStoreManager* OpenStore(const std::string&) override { return nullptr; }

private:
    int* freed_;
};

// Installs a clock that shows a fixed local time for the life of the object.
class FixedClock {
public:
    // The time is filled in before the clock is installed, so no caller can read an unset one. The
    // earlier clock is kept for the destructor.
    FixedClock() {
        clock.Time = {2026, 3, 14, 15, 9, 26, 535};
        previous_ = SetClock(&clock);
    }
    // The clock is global to the process, so the earlier one must come back for later tests. This
    // runs before the clock member is destroyed, so the installed pointer never dangles.
    ~FixedClock() { SetClock(previous_); }
    TManualClock clock;

private:
    TClock* previous_;
};

}  // namespace

TEST(EngineSettings, Defaults) {
    TVODEngineManager engine;
    TVODEngineManagerSettings& s = engine.Settings();
    EXPECT_TRUE(s.GetStandardNullBehavior());
    EXPECT_FALSE(s.GetLargeFileSupport());
    EXPECT_FALSE(s.GetExclusiveFileAccess());
    EXPECT_FALSE(s.GetConfigMemory());
    EXPECT_FALSE(s.GetConfigFlag());
    EXPECT_EQ(s.GetConfigPath(), "");
    EXPECT_EQ(s.GetConfigName(), "VODConfig");
    EXPECT_EQ(s.GetConfigExtension(), ".VODCfg");
    EXPECT_EQ(s.GetLockExtension(), ".VODLck");
    EXPECT_EQ(s.GetLogExtension(), ".VODLog");
    EXPECT_EQ(s.GetMaxLogFileSize(), 1048576);
    // 7 sets the three lowest category bits, and the warning category must be among them.
    EXPECT_EQ(s.GetLogCategories(), 7u);
    EXPECT_TRUE(s.HasLogCategory(vodlogcat::Warning));
    EXPECT_EQ(s.GetCatalogName(), "VODDatabase");
    EXPECT_EQ(s.GetCatalogExtension(), ".VODCat");
    EXPECT_EQ(s.GetTableExtension(), ".VODTbl");
    EXPECT_EQ(s.GetTableIndexExtension(), ".VODIdx");
    EXPECT_EQ(s.GetTableBlobExtension(), ".VODBlb");
    EXPECT_EQ(s.GetTablePublishExtension(), ".VODPbl");
    EXPECT_EQ(s.GetOldFileSuffix(), ".Old");
    EXPECT_EQ(s.GetBackupExtension(), ".VODBkp");
    EXPECT_EQ(s.GetUpdateExtension(), ".VODUpd");
    // The expected folder is asked for at run time because it depends on the machine.
    EXPECT_EQ(s.GetTempTablesPath(), TVODEnvironment::TempDirectory());
    EXPECT_FALSE(s.GetShowUserPasswords());
    EXPECT_TRUE(s.GetShowDatabaseCatalogVersions());
    EXPECT_EQ(TVODEngineManager::EngineVersion, 21300);
    EXPECT_EQ(TVODEngineManager::EngineBuild, 3);
    EXPECT_EQ(TVODEngineManager::MetadataVersion, 20500);
    // The text agrees with the numbers above: 21300 splits into 2, 13 and 00, and the build number
    // follows.
    EXPECT_EQ(TVODEngineManager::GetVersionText(), "2.13 Build 3");

    TVODDigest quarrystone;
    quarrystone.DigestText("quarrystone");
    // The setting gives out a digest and not the text, so the expected text is digested here and
    // the digests compared.
    EXPECT_TRUE(s.GetEncryptionPasswordDigest().SameDigest(quarrystone));
    EXPECT_TRUE(s.SignatureMatches(s.GetDefaultSignatureDigest()));
    EXPECT_FALSE(s.SignatureMatches(quarrystone));
    EXPECT_EQ(s.GetAdministratorPassword(), "QRVLantern");
    EXPECT_EQ(s.GetPasswordHashOpsLimit(), 2u);
    EXPECT_EQ(s.GetPasswordHashMemLimit(), 67108864u);
}

TEST(EngineSettings, AdministratorPasswordAndHashCost) {
    TVODEngineManager engine;
    TVODEngineManagerSettings& s = engine.Settings();
    s.SetAdministratorPassword("qrvlantern");  // compared exactly
    EXPECT_EQ(s.GetAdministratorPassword(), "qrvlantern");
    // Values under the minimum are raised to it without an error, so a caller who needs the
    // effective cost must read it back.
    s.SetPasswordHashOpsLimit(0);
    s.SetPasswordHashMemLimit(1024);
    EXPECT_EQ(s.GetPasswordHashOpsLimit(), kVODMinPasswordHashOpsLimit);
    EXPECT_EQ(s.GetPasswordHashMemLimit(), kVODMinPasswordHashMemLimit);
    engine.Start();
    EXPECT_VOD_ERROR(s.SetAdministratorPassword("other"), 408, "");
    EXPECT_VOD_ERROR(s.SetPasswordHashOpsLimit(3), 408, "");
    engine.Stop();
}

TEST(EngineSettings, ChangesWhileActiveAreRefused) {
    TVODEngineManager engine;
    TVODEngineManagerSettings& s = engine.Settings();
    s.SetMaxLogFileSize(1000);
    // 1000 is too small and is raised to 262144 instead of being refused.
    EXPECT_EQ(s.GetMaxLogFileSize(), 262144);
    // Taken before the signature changes, to show later that the former digest is still accepted
    // beside the new one.
    TVODDigest old = s.GetSignatureDigest();
    s.SetSignature("Our own");
    TVODDigest own;
    own.DigestText("Our own");
    EXPECT_TRUE(s.SignatureMatches(own));
    EXPECT_TRUE(s.SignatureMatches(old));  // files of the default signature stay readable

    engine.Start();
    EXPECT_VOD_ERROR(s.SetConfigExtension(".Cfg"), 408,
                     "The VadorirOR engine cannot be open when performing this operation "
                     "(MODIFY ENGINE)");
    EXPECT_VOD_ERROR(s.SetEncryptionPassword("other"), 408, "");
    EXPECT_VOD_ERROR(s.SetShowUserPasswords(true), 408, "");
    // The new spelling differs only in case, so it counts as no change even while the engine runs,
    // and the stored spelling stays as it was.
    s.SetConfigName("vodconfig");  // the same name: nothing changes, nothing raises
    EXPECT_EQ(s.GetConfigName(), "VODConfig");
    s.SetSignature("Our own");
    TVODEngineManagerSettings copy(nullptr);
    // Unlike the single setters, Assign is refused on a running engine even when nothing would
    // change, as when the source is the object itself.
    EXPECT_VOD_ERROR(s.Assign(&s), 408, "");
    EXPECT_VOD_ERROR(s.Assign(&copy), 408, "");
    engine.Stop();
    copy.SetLockExtension(".Lck");
    s.Assign(&copy);
    EXPECT_EQ(s.GetLockExtension(), ".Lck");
    // Assign replaces the signature too: the copy still has the default one, so the signature set
    // earlier no longer matches.
    EXPECT_FALSE(s.SignatureMatches(own));
}

// Each new timestamp is the clock's value or the last one plus one, whichever is greater. The
// steps here hold the clock still, move it back, raise the floor past it and finally let it
// overtake.
TEST(EngineManager, TimestampsStrictlyIncrease) {
    FixedClock fixed;
    TVODEngineManager engine;
    int64_t first = engine.NewTimestamp();
    EXPECT_EQ(engine.NewTimestamp(), first + 1);  // the same millisecond
    fixed.clock.Time.Hour = 10;                   // the clock steps back
    EXPECT_EQ(engine.NewTimestamp(), first + 2);
    // The floor counts as already used, so the next value is one above it.
    engine.RaiseTimestampFloor(first + 10000);
    EXPECT_EQ(engine.NewTimestamp(), first + 10001);
    engine.RaiseTimestampFloor(5);  // never lowers
    EXPECT_EQ(engine.NewTimestamp(), first + 10002);
    // A year ahead, the clock is past every value given out, so its own reading is used again
    // without an increment.
    fixed.clock.Time.Year = 2027;
    EXPECT_EQ(engine.NewTimestamp(), GetCurrentTimestampValue(false));
}

TEST(EngineManager, FileManagersByUse) {
    TVODEngineManager engine;
    TVODFileManager* config = &engine.ConfigFileManager();
    EXPECT_EQ(engine.GetFileManager(true, false), config);
    // Both of these database names lead to the configuration file manager, the second even though
    // it asks for large files.
    EXPECT_EQ(engine.GetDatabaseFileManager("configuration", false, false), config);
    EXPECT_EQ(engine.GetDatabaseFileManager("__CURSOR__CACHE", false, true), config);
    // The first flag selects the in-memory manager and the second the large-file one; with neither
    // set, the normal manager is returned.
    EXPECT_EQ(engine.GetDatabaseFileManager("Demo", true, false), &engine.InMemoryFileManager());
    TVODFileManager* normal = engine.GetDatabaseFileManager("Demo", false, false);
    TVODFileManager* large = engine.GetDatabaseFileManager("Demo", false, true);
    EXPECT_EQ(engine.GetFileManager(false, false), normal);
    EXPECT_FALSE(normal->IsMemoryBased());
    // Locks are placed at very high offsets, and large files need a higher base than normal ones:
    // 128 billion against 4 billion.
    EXPECT_EQ(normal->GetLockBaseOffset(), 4'000'000'000LL);
    EXPECT_EQ(large->GetLockBaseOffset(), 128'000'000'000LL);
    EXPECT_EQ(large->GetMaxFileSize(), 1'000'000'000'000LL);
    EXPECT_FALSE(normal->IsExclusiveAccess());
    // Set after both managers were handed out: the pointers already held must show the change too.
    engine.Settings().SetExclusiveFileAccess(true);
    EXPECT_TRUE(normal->IsExclusiveAccess());
    EXPECT_TRUE(large->IsExclusiveAccess());
}

TEST(EngineManager, CollationNames) {
    TVODEngineManager engine;
    // The flags are single bits, so a collation is built by joining them; zero has no suffix.
    uint32_t ciai = (1u << kCollationCaseInsensitiveBit) | (1u << kCollationAccentInsensitiveBit);
    EXPECT_EQ(engine.GetCollationName(0), "ANSI");
    EXPECT_EQ(engine.GetCollationName(ciai), "ANSI_CI_AI");
    // Four bits are set, and each adds its suffix in a fixed order.
    EXPECT_EQ(engine.GetCollationName(0xF00000u), "ANSI_CI_AI_KI_WI");
}

TEST(EngineManager, SessionsRegisterLockAndGoWithStop) {
    TVODEngineManager engine;
    int freed = 0;
    auto* a = new CountedSession(&engine, &freed);
    // The last argument creates this session already locked, which is why the LockSession call
    // below fails until UnlockSession is called.
    auto* b = new CountedSession(&engine, &freed, true);
    EXPECT_EQ(a->SessionID(), 1);
    EXPECT_EQ(b->SessionID(), 2);
    EXPECT_VOD_ERROR(b->LockSession(1, 0), 506, "Cannot lock the session manager (ID: 2)");
    b->UnlockSession();
    EXPECT_TRUE(b->TryLockSession(1, 0));
    b->UnlockSession();

    // The ID is both input and output: starting from 0, each call moves on to the next session, so
    // it must be passed back unchanged. The search returns false after the last one.
    int32_t id = 0;
    TVODEngineSessionManager* found = nullptr;
    EXPECT_TRUE(engine.FindNextSession(id, found, 0, 1, true, 0));
    EXPECT_EQ(found, a);
    EXPECT_TRUE(engine.FindNextSession(id, found, 0, 1, true, 0));
    EXPECT_EQ(found, b);
    EXPECT_FALSE(engine.FindNextSession(id, found, 0, 1, true, 0));

    delete a;  // unregisters itself
    EXPECT_EQ(engine.SessionCount(), 1);
    auto* c = new CountedSession(&engine, &freed);
    EXPECT_EQ(c->SessionID(), 1);  // lowest free ID again
    engine.Start();
    engine.Stop();
    // One session was deleted by hand and Stop freed the other two, so neither b nor c may be used
    // after it.
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(engine.SessionCount(), 0);
    new CountedSession(&engine, &freed);  // freed with the engine
}

// A session has settings of its own, and what locks them is opening that session, not starting the
// engine. The same setter works before OpenSession and raises 408 after it.
TEST(EngineManager, SessionSettingsFollowTheSessionNotTheEngine) {
    TVODEngineManager engine;
    engine.Start();
    CountedSession* session = new CountedSession(&engine, nullptr);
    session->Settings->SetStandardNullBehavior(false);  // the engine runs: still allowed
    EXPECT_FALSE(session->Settings->GetStandardNullBehavior());
    session->OpenSession("HOST:1", "S1", "");
    EXPECT_VOD_ERROR(session->Settings->SetStandardNullBehavior(true), 408,
                     "The VadorirOR engine cannot be open when performing this operation "
                     "(MODIFY ENGINE)");
    engine.Stop();
}
