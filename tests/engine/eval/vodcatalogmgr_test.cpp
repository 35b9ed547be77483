// Where a database keeps its catalog and lock files, on disk and in memory,
// and how the catalog file is written.

#include <filesystem>
#include <fstream>

#include "eval_services_fakes.h"

namespace evaltest {
namespace vodcatalogmgr_test {

// Reads in binary mode, so no byte is translated on the way in. A file that cannot be opened gives
// an empty vector rather than an error, so a caller must check the size before it indexes the
// bytes.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class CatalogManagerTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so no test sees another's files. The
    // databases are locals of the test bodies and are therefore destroyed before this member.
    EvalFiles files;
};

// The loop asks for the names without opening the database, so they must follow from the path
// given to the constructor alone. The second path drops the last character of `folder`, its
// separator, and must still give the same three names.
TEST_F(CatalogManagerTest, DiskDatabaseKeepsItsFilesInItsFolder) {
    const std::string folder = files.DatabaseFolder("Demo");
    // The folder given with and without its trailing separator.
    for (const std::string& path : {folder, folder.substr(0, folder.size() - 1)}) {
        SCOPED_TRACE(path);
        FakeSession session;
        FakeDatabase database(session, *files.OSFiles, "Demo", path);
        EXPECT_EQ(database.CatalogManager->GetFileName(), folder + "VODDatabase.VODCat");
        EXPECT_EQ(database.CatalogManager->GetBackupFileName(), folder + "VODDatabase.VODCat.Old");
        EXPECT_EQ(database.LockManager->GetFileName(), folder + "VODDatabase.VODLck");
    }

    FakeSession session;
    FakeDatabase database(session, *files.OSFiles, "Demo", folder);
    database.Open();
    database.NewTable("T");
    database.SaveCatalog();
    // The second save guarantees that a catalog file already exists when a new one is written,
    // which is what the check for the .Old file needs.
    database.SaveCatalog();
    EXPECT_TRUE(std::filesystem::exists(folder + "VODDatabase.VODCat"));
    EXPECT_TRUE(std::filesystem::exists(folder + "VODDatabase.VODCat.Old"));
    EXPECT_TRUE(std::filesystem::exists(folder + "VODDatabase.VODLck"));
}

TEST_F(CatalogManagerTest, MemoryDatabasesLieUnderTheirNameOrTheSessionsFolder) {
    struct Case {
        std::string Database;
        int32_t SessionID;
        std::string Expected;
    };
    // The session differs only in its number, so the database name decides the form. "M" becomes a
    // folder by itself, while the other two names are put under host, session number and session
    // name: "HOST:1234", 3 and "S1" give "HOST:1234/3/S1/Configuration/".
    const std::vector<Case> cases = {
        {"M", 3, "M/"},
        {"Configuration", 3, "HOST:1234/3/S1/Configuration/"},
        {"__Cursor__Cache", 4, "HOST:1234/4/S1/__Cursor__Cache/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Database);
        FakeSession session("HOST:1234", c.SessionID, "S1");
        FakeDatabase database(session, *files.MemoryFiles, c.Database, "", true);
        EXPECT_EQ(database.CatalogManager->GetFileName(), c.Expected + "VODDatabase.VODCat");
        EXPECT_EQ(database.CatalogManager->GetBackupFileName(),
                  c.Expected + "VODDatabase.VODCat.Old");
        EXPECT_EQ(database.LockManager->GetFileName(), c.Expected + "VODDatabase.VODLck");
    }
}

// Both databases use the same name and the same memory files, so only the session part of the path
// can keep them apart. If the paths were equal, the second Open(2) would meet the first one's
// exclusive lock.
TEST_F(CatalogManagerTest, TwoSessionsNeverShareTheirConfigurationCatalog) {
    FakeSession first("HOST:1234", 3, "S1");
    FakeSession second("HOST:1234", 4, "S2");
    FakeDatabase one(first, *files.MemoryFiles, "Configuration", "", true);
    FakeDatabase two(second, *files.MemoryFiles, "Configuration", "", true);
    one.Open(2);
    two.Open(2);  // an exclusive lock each: they do not meet
    one.NewTable("OnlyInFirst");
    one.SaveCatalog();
    two.SaveCatalog();
    EXPECT_TRUE(
        files.MemoryFiles->FileExists("HOST:1234/3/S1/Configuration/VODDatabase.VODCat", false));
    EXPECT_TRUE(
        files.MemoryFiles->FileExists("HOST:1234/4/S2/Configuration/VODDatabase.VODCat", false));
    // Closing and opening again makes the count come from a newly opened catalog, not from the
    // objects that were in memory when it was saved.
    two.CloseDatabase();
    two.Open(2);
    EXPECT_EQ(two.Catalog->DefaultSchema().BaseTables().Count(), 0);
}

TEST_F(CatalogManagerTest, LockFileUsesTheSessionsConfigurationSlot) {
    const std::string folder = files.DatabaseFolder("Demo");
    FakeSession first;
    // The slot must be set before the database opens, because opening is when the lock file's slot
    // is taken.
    first.ConfigurationLockSlot = 7;
    FakeDatabase one(first, *files.OSFiles, "Demo", folder);
    one.Open();
    EXPECT_EQ(one.LockManager->GetSessionSlot(), 7);

    // A session without a configuration slot takes a free one, and one whose
    // slot is taken meanwhile gives it up for a free one.
    FakeSession second;
    FakeDatabase two(second, *files.OSFiles, "Demo", folder);
    two.Open();
    // Database `one` is still open and holds slot 7, so slot 1 is free here.
    EXPECT_EQ(two.LockManager->GetSessionSlot(), 1);
    FakeSession third;
    third.ConfigurationLockSlot = 7;
    FakeDatabase three(third, *files.OSFiles, "Demo", folder);
    three.Open();
    // All three databases stay open to the end of the test, so slots 7 and 1 are both held. The
    // check rules out those two and leaves open which other slot is given.
    EXPECT_NE(three.LockManager->GetSessionSlot(), 7);
    EXPECT_NE(three.LockManager->GetSessionSlot(), 1);
}

TEST_F(CatalogManagerTest, EncryptedCatalogIsWrittenEnciphered) {
    // Copies 16 bytes without looking at the size, so it may only be called after the size check
    // below.
    const auto signatureAt = [](const std::vector<uint8_t>& bytes) {
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16);
    };
    FakeSession session;
    const auto& digest = session.Settings.GetSignatureDigest().Digest();
    const std::vector<uint8_t> plainSignature(digest.begin(), digest.end());
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        const std::string folder = files.DatabaseFolder(encrypted ? "Secret" : "Plain");
        {
            FakeDatabase database(session, *files.OSFiles, encrypted ? "Secret" : "Plain", folder);
            // The flag is set before Open, so the catalog is handled in the chosen form from the
            // first access on. The manager reports the flag even while the database is closed.
            database.Database->SetEncryptedCatalog(encrypted);
            EXPECT_EQ(database.CatalogManager->IsEncrypted(), encrypted);
            database.Open();
            database.NewTable("Hidden");
            database.SaveCatalog();
        }
        const std::vector<uint8_t> bytes = FileBytes(folder + "VODDatabase.VODCat");
        // An assertion that ends the test, because a missing or short file would make signatureAt
        // read past the end of the vector.
        ASSERT_GT(bytes.size(), 56u);
        // Compares two truth values: the plain file must start with the session's signature
        // digest, and the encrypted one must not.
        EXPECT_EQ(signatureAt(bytes) == plainSignature, !encrypted);
        const std::string text(bytes.begin(), bytes.end());
        // The plain round must find the table name in the bytes. That shows the search works, so
        // not finding it in the encrypted round means something.
        EXPECT_EQ(text.find("Hidden") == std::string::npos, encrypted);

        // Read back by a new manager of the same definition.
        FakeSession reader;
        FakeDatabase database(reader, *files.OSFiles, encrypted ? "Secret" : "Plain", folder);
        // The reader is told the same setting as the writer before it opens. Finding the table
        // afterwards shows that the written bytes can be turned back into a catalog.
        database.Database->SetEncryptedCatalog(encrypted);
        database.Open();
        EXPECT_NE(database.Catalog->DefaultSchema().BaseTables().FindByName("Hidden", false),
                  nullptr);
    }
}

}  // namespace vodcatalogmgr_test
}  // namespace evaltest
