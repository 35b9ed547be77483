// The session's database statements: CREATE, ALTER and RENAME DATABASE,
// the store settings, and what they leave in the configuration file.

#include "engine/catalog/vodconfig_root.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

// The tests run a statement and then look at what it left behind: the bytes of the configuration
// file, the last record of the engine log and the definition held by the session. A refused
// statement must leave the file identical, so most tests take a snapshot first and compare against
// it afterwards.
class DatabaseStatementTest : public EngineFixture {
protected:
    std::string ConfigFile() const { return folder.File("VODConfig.VODCfg"); }

    // Reads the counter from the file, not from a session's memory. Only the header of the local
    // copy is deciphered, with a key digested from the default encryption password, so this works
    // only while the file is enciphered under that password.
    int32_t ChangeCounter() const {
        std::vector<uint8_t> bytes = ReadBytes(ConfigFile());
        TVODDigest key;
        key.DigestText(kVODDefaultEncryptionPassword);
        sessiontest::Decipher(bytes, 0, kConfigFileHeaderSize, key);
        return sessiontest::IntAt(bytes, vodcfghdr::ChangeCounter);
    }

    // The reference points into the configuration of the session passed in, so asking a second
    // session shows what that session loaded. The result is dereferenced at once: the name must
    // exist.
    static TVODDatabaseContainer& Database(TVODLocalSessionManager& session,
                                           const std::string& name) {
        return *static_cast<TVODDatabaseContainer*>(
            session.Config()->Databases().FindByName(name, true));
    }
};

TEST_F(DatabaseStatementTest, AlterMovesTheCatalogAndKeepsTheOldConfiguration) {
    const std::string oldPath = folder.Path() + "/Old/";
    const std::string newPath = folder.Path() + "/New/";
    TVODLocalSessionManager& session = DiskSession();
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + oldPath + "' DESCRIPTION 'Demo data'");
    // CREATE DATABASE alone writes no catalog; the first open does. Opening once gives ALTER a
    // catalog to move, and closing again frees the database for the exclusive access that ALTER
    // asks for.
    TVODDatabaseManager* demo = session.OpenDatabase("Demo", 1);
    session.CloseDatabase(demo);
    ASSERT_TRUE(std::filesystem::exists(oldPath + "VODDatabase.VODCat"));

    // File and counter are read right before the ALTER: the statement must step the counter
    // exactly once and keep these very bytes as the .Old file.
    const std::vector<uint8_t> before = ReadBytes(ConfigFile());
    const int32_t counter = ChangeCounter();
    std::vector<std::string> messages;
    // Set only now, so the list holds the messages of the ALTER and none from CREATE DATABASE.
    session.OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    RunConfigSQL(session, "ALTER DATABASE Demo PATH '" + newPath + "' DESCRIPTION 'Moved'");
    EXPECT_EQ(ChangeCounter(), counter + 1);
    EXPECT_EQ(ReadBytes(ConfigFile() + ".Old"), before);
    EXPECT_EQ(messages, (std::vector<std::string>{"Altering the database Demo...",
                                                  "The database Demo was altered successfully"}));

    // The catalog was written at the new place, plain: zeros where an
    // enciphered file keeps the password digest, the version first.
    std::vector<uint8_t> catalog = ReadBytes(newPath + "VODDatabase.VODCat");
    // Guards the reads below, the last of which is byte 56 + 7 = 63.
    ASSERT_GE(catalog.size(), 64u);
    for (int i = 21; i <= 36; ++i)
        EXPECT_EQ(catalog[i], 0) << i;
    // The version is stored low byte first, so the loop starts at the highest byte and shifts down
    // to byte 56. For 20500 the bytes are 20, 80 and then zeros: 80 * 256 + 20 = 20500.
    int64_t version = 0;
    for (int i = 7; i >= 0; --i)
        version = version << 8 | catalog[56 + i];
    EXPECT_EQ(version, 20500);

    // A second session has to load the configuration from disk, which shows that the new path and
    // description were saved and not just changed in the first session's memory.
    TVODLocalSessionManager& fresh = DiskSession("S2");
    EXPECT_EQ(Database(fresh, "Demo").Path(), newPath);
    EXPECT_EQ(Database(fresh, "Demo").Description(), "Moved");
    TVODDatabaseManager* moved = fresh.OpenDatabase("Demo", 1);
    EXPECT_EQ(static_cast<TVODLocalDatabaseManager*>(moved)->GetCatalogVersion(), 20500);
    fresh.CloseDatabase(moved);
}

TEST_F(DatabaseStatementTest, RefusalsLeaveTheConfigurationFileAlone) {
    TVODLocalSessionManager& session = DiskSession();
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    const std::vector<uint8_t> before = ReadBytes(ConfigFile());
    // Each of the two refusals that follow must add exactly one log record, hence the count of
    // logged + 2.
    const size_t logged = LogEvents(session).size();

    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(session, "ALTER DATABASE Configuration IN MEMORY"); }),
              "200 This operation cannot be performed on the system database Configuration or "
              "any privileges granted to it");
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(session, "ALTER DATABASE Nope PATH '/x/'"); }),
              "401 The database Nope does not exist");
    std::vector<TVODLogEvent> events = LogEvents(session);
    ASSERT_EQ(events.size(), logged + 2);
    // The function code in the log tells which statement was refused: 31 for ALTER here, 30 for
    // CREATE and 35 for RENAME further down.
    EXPECT_EQ(events.back().Function, 31);
    EXPECT_EQ(events.back().ErrorCode, 401);

    EXPECT_EQ(
        ErrorOf([&] { RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'"); }),
        "400 The database Demo already exists");
    EXPECT_EQ(LogEvents(session).back().Function, 30);
    EXPECT_EQ(ReadBytes(ConfigFile()), before);
    EXPECT_EQ(
        ErrorOf([&] { RunConfigSQL(session, "RENAME DATABASE Configuration TO X"); }).substr(0, 4),
        "200 ");
    RunConfigSQL(session, "CREATE DATABASE Other IN MEMORY");
    // Creating Other is a valid change to the file, so the rename checks need a new baseline; the
    // old snapshot would no longer match.
    const std::vector<uint8_t> withOther = ReadBytes(ConfigFile());
    // The target differs from Demo only in case and still counts as taken.
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(session, "RENAME DATABASE Other TO demo"); }).substr(0, 4),
              "400 ");
    EXPECT_EQ(LogEvents(session).back().Function, 35);
    EXPECT_EQ(ReadBytes(ConfigFile()), withOther);
    // Shows that the byte comparison does notice a real change, so the equalities above mean
    // something.
    EXPECT_NE(before, withOther);

    // The same database takes a free name without trouble, so the refusal above was about the
    // name.
    RunConfigSQL(session, "RENAME DATABASE Other TO Fine");
    EXPECT_EQ(Database(session, "Fine").GetName(), "Fine");
}

// Demo is never opened here, so no folder or catalog exists and ALTER has nothing to move. Both
// settings from CREATE are replaced: IN MEMORY empties the path, and ENCRYPTED CATALOG overrides
// UNENCRYPTED.
TEST_F(DatabaseStatementTest, AlterWithoutAFolderOnlyChangesTheDefinition) {
    TVODLocalSessionManager& session = DiskSession();
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "' UNENCRYPTED CATALOG");
    RunConfigSQL(session, "ALTER DATABASE Demo IN MEMORY ENCRYPTED CATALOG ATTRIBUTES 'a=1'");
    TVODDatabaseContainer& demo = Database(session, "Demo");
    EXPECT_TRUE(demo.InMemory());
    EXPECT_EQ(demo.Path(), "");
    EXPECT_TRUE(demo.EncryptedCatalog());
    EXPECT_FALSE(std::filesystem::exists(DemoPath()));
}

// ALTER DATABASE takes the database's manager for itself only when the
// session had none: a manager the session holds, open or closed, stays
// registered and usable.
TEST_F(DatabaseStatementTest, AlterKeepsTheManagerTheSessionHeld) {
    TVODLocalSessionManager& session = DiskSession();
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    // This pointer is kept for the whole test, because the checks below compare the manager's
    // identity, not just its name.
    auto* demo = static_cast<TVODLocalDatabaseManager*>(session.OpenDatabase("Demo", 1));
    RunSQL(*demo, "CREATE TABLE T (ID INTEGER)");
    // Open in this session: the exclusive open fails, the manager stays.
    EXPECT_EQ(ErrorOf([&] {
                  RunConfigSQL(session,
                               "ALTER DATABASE Demo PATH '" + DemoPath() + "' DESCRIPTION 'Open'");
              }),
              "300 Cannot lock the database Demo for exclusive access");
    EXPECT_EQ(session.FindDatabaseManager(Database(session, "Demo")), demo);
    RunSQL(*demo, "CREATE TABLE U (ID INTEGER)");
    // CloseDatabase takes the pointer by reference and sets it to null, so a copy is passed and
    // demo stays usable for the later comparisons.
    TVODDatabaseManager* closing = demo;
    session.CloseDatabase(closing);

    // Closed but registered: the statement runs and leaves it registered.
    RunConfigSQL(session, "ALTER DATABASE Demo PATH '" + DemoPath() + "' DESCRIPTION 'Closed'");
    EXPECT_EQ(Database(session, "Demo").Description(), "Closed");
    // An ASSERT, since the lines below use demo: if the session had replaced its manager, the old
    // pointer must not be followed.
    ASSERT_EQ(session.FindDatabaseManager(Database(session, "Demo")), demo);
    EXPECT_EQ(session.OpenDatabase("Demo", 1), demo);
    // U was created after the refused ALTER; finding it, empty, shows that the manager went on
    // writing to the real catalog and that the second ALTER kept it.
    EXPECT_EQ(RowCount(*demo, "U"), 0);
    closing = demo;
    session.CloseDatabase(closing);
}

// A database never takes the folder of another: ALTER and CREATE onto it are
// refused before any file changes, however the folder is spelled.
TEST_F(DatabaseStatementTest, NoDatabaseTakesAnotherDatabasesFolder) {
    const std::string otherPath = folder.Path() + "/Other/";
    TVODLocalSessionManager& session = DiskSession();
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    RunConfigSQL(session, "CREATE DATABASE Other PATH '" + otherPath + "'");
    RunConfigSQL(session, "CREATE DATABASE Later PATH '" + folder.Path() + "/Later/'");
    // Opening Demo and Other creates their folders, and a table of its own makes each catalog
    // distinct, so one written over the other would show. Later is left unopened on purpose.
    for (const char* name : {"Demo", "Other"}) {
        TVODDatabaseManager* opened = session.OpenDatabase(name, 1);
        RunSQL(*static_cast<TVODLocalDatabaseManager*>(opened),
               std::string("CREATE TABLE ") + name + "Table (ID INTEGER)");
        session.CloseDatabase(opened);
    }
    const std::vector<uint8_t> otherCatalog = ReadBytes(otherPath + "VODDatabase.VODCat");
    const std::vector<uint8_t> config = ReadBytes(ConfigFile());
    const std::string taken = "202 An error occurred with the database %s (The folder " +
                              otherPath + " is the folder of the database Other)";
    // Works on a copy, so the template keeps its %s for the next name. The message quotes the
    // folder as Other's definition spells it, whichever spelling the statement used.
    auto refusal = [&](const char* name) {
        std::string text = taken;
        return text.replace(text.find("%s"), 2, name);
    };
    // All three lead to the same folder: the stored path, a detour through Demo without the final
    // slash, and one with a doubled slash and a dot. Comparing the plain texts would catch only
    // the first.
    for (const std::string& spelling :
         {otherPath, folder.Path() + "/Demo/../Other", folder.Path() + "//Other/./"}) {
        SCOPED_TRACE(spelling);
        // Demo has its folder and would write its catalog there; Later has
        // none yet and would only take the definition.
        EXPECT_EQ(
            ErrorOf([&] { RunConfigSQL(session, "ALTER DATABASE Demo PATH '" + spelling + "'"); }),
            refusal("Demo"));
        EXPECT_EQ(
            ErrorOf([&] { RunConfigSQL(session, "ALTER DATABASE Later PATH '" + spelling + "'"); }),
            refusal("Later"));
        EXPECT_EQ(ErrorOf([&] {
                      RunConfigSQL(session, "CREATE DATABASE Third PATH '" + spelling + "'");
                  }),
                  refusal("Third"));
    }
    // The last refusal of the loop was a CREATE, hence 30.
    EXPECT_EQ(LogEvents(session).back().Function, 30);
    EXPECT_EQ(ReadBytes(otherPath + "VODDatabase.VODCat"), otherCatalog);
    EXPECT_EQ(ReadBytes(ConfigFile()), config);
    // With false, a missing name gives null instead of an error; the refused CREATE must not leave
    // an entry in memory either.
    EXPECT_EQ(session.Config()->Databases().FindByName("Third", false), nullptr);

    // A move to a folder of its own: the session's manager of Demo, kept
    // through the statement, reads the catalog at the new folder.
    const std::string movedPath = folder.Path() + "/Moved/";
    RunConfigSQL(session, "ALTER DATABASE Demo PATH '" + movedPath + "'");
    EXPECT_EQ(Database(session, "Demo").Path(), movedPath);
    // With the old catalog gone, the open below can only succeed by reading the one at the new
    // folder.
    std::filesystem::remove(DemoPath() + "VODDatabase.VODCat");
    auto* demo = static_cast<TVODLocalDatabaseManager*>(session.OpenDatabase("Demo", 1));
    EXPECT_EQ(demo->GetDatabasePath(), movedPath);
    // The move takes the catalog only: the table is known there, and its
    // files, left at the old folder, are reported missing, never made anew.
    const std::string missing = ErrorOf([&] { RowCount(*demo, "DemoTable"); });
    EXPECT_EQ(missing.substr(0, 4), "100 ") << missing;
    EXPECT_NE(missing.find(movedPath + "DemoTable.VODTbl is not present"), std::string::npos)
        << missing;
    EXPECT_FALSE(std::filesystem::exists(movedPath + "DemoTable.VODTbl"));
    TVODDatabaseManager* closing = demo;
    session.CloseDatabase(closing);
}

TEST_F(DatabaseStatementTest, StoreSettingsNeedAStoreTheUserMayUse) {
    TVODLocalSessionManager& session = DiskSession();
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(session, "SET BACKUPS STORE TO Nope"); }),
              "401 The store Nope does not exist in the configuration VODConfig");
    // The two settings log different function codes, 52 for the backups store and 58 for the
    // updates store.
    EXPECT_EQ(LogEvents(session).back().Function, 52);
    // The unknown name must not be kept by the session after the refusal.
    EXPECT_EQ(session.BackupsStoreName, "");
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(session, "SET UPDATES STORE TO Nope"); }).substr(0, 4),
              "401 ");
    EXPECT_EQ(LogEvents(session).back().Function, 58);
}

}  // namespace
}  // namespace enginetest
