// BACKUP and RESTORE DATABASE through SQL on real folders: the file's
// layout, the log event, restoring rows, CLOBs and indexes at two
// compression levels, single tables and catalogs, the refusals that leave
// every table as it was, a stopped backup, and damaged backup files.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "engine/catalog/vodconfig_stores.h"
#include "engine/foundation/voddigest.h"
#include "tests/engine/session/engine_fixture.h"
#include "tests/engine/session/physical_rows.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;
using TRows = std::vector<std::vector<std::string>>;

// Runs BACKUP and RESTORE DATABASE as SQL text and judges them by the bytes in the store folder,
// the physical rows of the tables and the logged events. The fixture seeds 40 companies and
// creates store S before each test. A typical test backs up, changes the rows so that a restore
// has something to undo, restores, and compares the rows with those read earlier. The tests share
// the pointer demo, which Restore replaces, so a reference taken from it earlier must not be kept
// across a restore.
class BackupTest : public DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        Seed(40);
        RunConfigSQL(*session, "CREATE STORE S AS LOCAL PATH '" + StoreDir() + "'");
    }

    std::string StoreDir() const { return folder.Path() + "/store"; }
    std::string BackupFile(const std::string& name) const {
        return StoreDir() + "/" + name + ".VODBkp";
    }
    // Turns the outcome into text: "no error", or the error code, a space and the message, as in
    // "1301 Error restoring the database Demo (...)". Tests can therefore compare a refusal as a
    // string or check its code alone.
    std::string Sql(const std::string& sql) {
        return ErrorOf([&] { RunConfigSQL(*session, sql); });
    }
    void Demo(const std::string& sql) { RunSQL(*demo, sql); }
    // Other rows than Seed(40) made: 10 companies and their sites.
    void ChangeRows() {
        Demo("EMPTY TABLE Sites");
        Demo("EMPTY TABLE Companies");
        Seed(10);
    }
    // A restore needs the database to itself: this session's open of
    // Demo is closed around it.
    std::string Restore(const std::string& sql) {
        demo->Close();
        const std::string result = Sql(sql);
        // Runs after a refused restore as well, because Sql hands the error back as text. The
        // tests rely on this to read the rows right after a refusal.
        demo = &OpenDatabase(*session, "Demo");
        return result;
    }
    TRows Rows(const std::string& table) { return PhysicalRows(*demo, table); }
    // A file that cannot be opened gives an empty string, so equal results alone do not prove that
    // a file exists.
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const std::string& path, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the next statement reads it. Truncating matters where a name is used again
        // with shorter content, as "d" is by the damaged backups.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Collects the events of one function code, 51 for BACKUP and 53 for RESTORE in these tests.
    // Each text starts with the error code, so a success starts with "0 ".
    std::vector<std::string> Events(int32_t code) {
        std::vector<std::string> texts;
        for (const TVODLogEvent& event : LogEvents(*session))
            if (event.Function == code)
                texts.push_back(IntToText(event.ErrorCode) + " " + event.Description);
        return texts;
    }
};

// Reads little-endian fields of a byte string in order.
struct TFieldReader {
    // Only a reference is held, so the string must outlive the reader; the callers keep it in a
    // named variable for that reason.
    const std::string& Bytes;
    size_t Position = 0;
    // Copies the bytes instead of casting a pointer, since a field that follows a text can start
    // at any offset. The value takes the byte order of the machine, which must be little-endian to
    // match the file. The caller must know that four bytes are left.
    int32_t Int() {
        int32_t value = 0;
        std::memcpy(&value, Bytes.data() + Position, 4);
        Position += 4;
        return value;
    }
    int64_t Int64() {
        int64_t value = 0;
        std::memcpy(&value, Bytes.data() + Position, 8);
        Position += 8;
        return value;
    }
    // A text is a four-byte length followed by its bytes, without a terminator. From position 20,
    // an empty text moves to 24, and "Demo" after it moves to 32.
    std::string Text() {
        const int32_t length = Int();
        std::string text = Bytes.substr(Position, static_cast<size_t>(length));
        Position += static_cast<size_t>(length);
        return text;
    }
};

// Reads the header field by field in the order it is stored, so a field that is added, dropped or
// moved shifts all reads after it and shows up at the latest in the check of the end position.
TEST_F(BackupTest, TheBackupFileHasItsLayoutAndTheStatementLogsItsSettings) {
    ASSERT_EQ(Sql("BACKUP DATABASE Demo AS b1 TO STORE S"), "no error");
    EXPECT_EQ(fs::directory_iterator(StoreDir())->path().filename(), "b1.VODBkp");
    // Counts the folder's entries; exactly one means that no temporary file stayed beside the
    // backup.
    EXPECT_EQ(std::distance(fs::directory_iterator(StoreDir()), fs::directory_iterator()), 1);

    const std::string bytes = Bytes(BackupFile("b1"));
    TFieldReader read{bytes};
    // The length does not count its own four bytes, so the header ends at 4 + headerLength.
    const int32_t headerLength = read.Int();
    const auto& digest = session->Settings->GetSignatureDigest().Digest();
    EXPECT_EQ(bytes.substr(4, 16), std::string(digest.begin(), digest.end()));
    // Skips the length (4 bytes) and the signature digest (16 bytes), which was compared above
    // without moving the reader.
    read.Position = 20;
    EXPECT_EQ(read.Text(), "");
    EXPECT_EQ(read.Text(), "Demo");
    EXPECT_EQ(read.Text(), DemoPath());
    EXPECT_GT(read.Int64(), 0);
    EXPECT_EQ(read.Text(), "Administrator");
    // The statement names no compression, so this is the default, the same 6 that the log event
    // shows.
    EXPECT_EQ(read.Int(), 6);
    EXPECT_EQ(bytes[read.Position++], 0);
    EXPECT_EQ(read.Int(), 0);
    // Stops the test on another count, because the loop below reads exactly two table entries.
    ASSERT_EQ(read.Int(), 2);
    std::vector<std::string> names;
    std::vector<int64_t> offsets;
    for (int i = 0; i < 2; ++i) {
        names.push_back(read.Text());
        // The field is read as signed and cast back, so a checksum with its top bit set still
        // compares equal.
        EXPECT_EQ(static_cast<uint32_t>(read.Int()),
                  Table(*demo, names.back()).GetStructureChecksum());
        offsets.push_back(read.Int64());
        EXPECT_GT(read.Int64(), 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Companies", "Sites"}));
    // The header must end right after the last table entry, with no bytes left over.
    EXPECT_EQ(read.Position, 4u + static_cast<size_t>(headerLength));
    // Offsets count from the start of the file: the first table's data follows the header
    // directly.
    EXPECT_EQ(offsets[0], 4 + headerLength);
    EXPECT_GT(offsets[1], offsets[0]);

    // Comparing the whole list also proves that one backup logs one event. The two spaces after
    // "Description:" surround an empty description.
    EXPECT_EQ(Events(51), std::vector<std::string>{
                              "0 Database: Demo Backup Name: b1 Destination: S Tables: All "
                              "Tables Description:  Compression: 6 Catalog Included: No "
                              "Published Updates Excluded: No"});

    // With the catalog: the byte is 1 and the catalog stream starts with
    // its version.
    ASSERT_EQ(Sql("BACKUP DATABASE Demo AS b2 TO STORE S TABLES Sites DESCRIPTION 'nightly' "
                  "COMPRESSION 0 INCLUDE CATALOG"),
              "no error");
    const std::string withCatalog = Bytes(BackupFile("b2"));
    TFieldReader second{withCatalog};
    second.Position = 20;
    EXPECT_EQ(second.Text(), "nightly");
    second.Text();
    second.Text();
    second.Int64();
    second.Text();
    EXPECT_EQ(second.Int(), 0);
    EXPECT_EQ(withCatalog[second.Position++], 1);
    // The length of the catalog stream, which was 0 in b1. It must exceed 8 because the version
    // read next takes eight bytes by itself.
    EXPECT_GT(second.Int(), 8);
    EXPECT_EQ(second.Int64(), 20500);
    // The Backups table lists what the headers say.
    ASSERT_EQ(Sql("SET BACKUPS STORE TO S"), "no error");
    // Has the backup extension in lower case but no valid header. It must still be listed, with
    // its size of 12 bytes and without the columns that come from a header.
    Put(StoreDir() + "/x.vodbkp", "not a backup");
    // Keyed by name, so the checks do not depend on the order in which the folder is listed.
    std::map<std::string, TSystemTableRow> backups;
    for (const TSystemTableRow& row :
         SystemTableRows(*session->ConfigurationDatabaseManager(), "", "Backups"))
        backups[row.at("Name")] = row;
    ASSERT_EQ(backups.size(), 3u);
    EXPECT_EQ(backups["b1"]["NumTables"], "2");
    EXPECT_EQ(backups["b1"]["DatabaseName"], "Demo");
    EXPECT_EQ(backups["b1"]["IncludesCatalog"], "FALSE");
    EXPECT_EQ(backups["b2"]["NumTables"], "1");
    EXPECT_EQ(backups["b2"]["Description"], "nightly");
    EXPECT_EQ(backups["b2"]["Tables"].substr(0, 6), "Sites\t");
    EXPECT_EQ(backups["x"].count("DatabaseName"), 0u);
    EXPECT_EQ(backups["x"]["Size"], "12");
    EXPECT_EQ(Events(51).back(),
              "0 Database: Demo Backup Name: b2 Destination: S Tables: Sites Description: "
              "nightly Compression: 0 Catalog Included: Yes Published Updates Excluded: No");
}

TEST_F(BackupTest, RestoreBringsBackEveryRowAtBothCompressionLevels) {
    // Read once before the loop: the first round restores these rows, so the second round backs up
    // the same ones and can be held to the same values.
    const TRows companies = Rows("Companies");
    const TRows sites = Rows("Sites");
    for (const char* level : {"0", "6"}) {
        SCOPED_TRACE(std::string("compression ") + level);
        ASSERT_EQ(Sql(std::string("BACKUP DATABASE Demo AS b1 TO STORE S COMPRESSION ") + level),
                  "no error");
        // Without this change a restore that did nothing would pass the comparisons below.
        ChangeRows();
        ASSERT_EQ(Restore("RESTORE DATABASE Demo FROM b1 IN STORE S"), "no error");
        EXPECT_EQ(Rows("Companies"), companies);
        EXPECT_EQ(Rows("Sites"), sites);
        EXPECT_FALSE(demo->VerifyTable("Companies", false));
        EXPECT_FALSE(demo->VerifyTable("Sites", false));
        EXPECT_EQ(RowCount(*demo, "Companies"), 40);
    }
    // One event for each pass of the loop; the backups log under another code and do not count
    // here.
    EXPECT_EQ(Events(53).size(), 2u);
    EXPECT_EQ(Events(53).back(),
              "0 Database: Demo Backup Name: b1 Destination: S Tables: All Tables Catalog "
              "Included: No Published Tables Reset: No");

    // TABLES (Sites) restores Sites alone.
    ASSERT_EQ(Sql("BACKUP DATABASE Demo AS b1 TO STORE S"), "no error");
    Demo("EMPTY TABLE Sites");
    ASSERT_EQ(Restore("RESTORE DATABASE Demo FROM b1 IN STORE S TABLES Sites"), "no error");
    EXPECT_EQ(Rows("Sites"), sites);
    // The restore above would look the same if it had also rewritten Companies with equal rows.
    // With both tables empty, Companies must stay empty, which shows that it was not restored.
    Demo("EMPTY TABLE Sites");
    Demo("EMPTY TABLE Companies");
    ASSERT_EQ(Restore("RESTORE DATABASE Demo FROM b1 IN STORE S TABLES Sites"), "no error");
    EXPECT_EQ(Rows("Sites"), sites);
    EXPECT_TRUE(Rows("Companies").empty());
}

TEST_F(BackupTest, RefusedRestoresChangeNoTableAndLogOneError) {
    ASSERT_EQ(Sql("BACKUP DATABASE Demo AS b1 TO STORE S"), "no error");
    const std::string good = Bytes(BackupFile("b1"));
    // A copy of the good backup that differs only in bytes 4 to 19, the signature digest, so
    // nothing else can cause the refusal.
    std::string foreign = good;
    TVODDigest other;
    other.DigestText("another engine");
    std::memcpy(foreign.data() + 4, other.Digest().data(), 16);
    Put(BackupFile("foreign"), foreign);
    // The tables now hold 10 companies and the backup 40, so a refused restore that wrote rows
    // anyway would be seen.
    ChangeRows();
    const TRows sites = Rows("Sites");
    const TRows companies = Rows("Companies");
    const size_t events = Events(53).size();

    // Prepare is a statement to run on Demo before the restore, or null for none; Detail is the
    // part of the message between the parentheses.
    struct TCase {
        const char* Prepare;
        const char* Sql;
        const char* Detail;
    } cases[] = {
        {nullptr, "RESTORE DATABASE Demo FROM foreign IN STORE S",
         "Invalid backup header signature"},
        {nullptr, "RESTORE DATABASE Demo FROM b1 IN STORE S TABLES Sites INCLUDE CATALOG",
         "Restoration of individual tables is not permitted when also restoring the database "
         "catalog"},
        {"CREATE INDEX Town ON Sites (Town)", "RESTORE DATABASE Demo FROM b1 IN STORE S",
         "The table Sites version in the backup does not match the version in the database "
         "catalog"},
    };
    // The cases share one database and nothing is undone between them. The index made for the last
    // case stays, so a case added after it would meet the changed Sites as well.
    for (const TCase& c : cases) {
        if (c.Prepare)
            Demo(c.Prepare);
        EXPECT_EQ(Restore(c.Sql),
                  std::string("1301 Error restoring the database Demo (") + c.Detail + ")")
            << c.Sql;
        EXPECT_EQ(Rows("Sites"), sites) << c.Sql;
        EXPECT_EQ(Rows("Companies"), companies) << c.Sql;
    }
    const std::vector<std::string> logged = Events(53);
    ASSERT_EQ(logged.size(), events + 3);
    // Starts at the count taken before the cases, so only the events of the three refusals are
    // checked.
    for (size_t i = events; i < logged.size(); ++i)
        EXPECT_EQ(logged[i].substr(0, 5), "1301 ");
}

TEST_F(BackupTest, AStoppedBackupKeepsTheOldFileAndLeavesNoTemporaryFile) {
    ASSERT_EQ(Sql("BACKUP DATABASE Demo AS b1 TO STORE S COMPRESSION 0"), "no error");
    const std::string old = Bytes(BackupFile("b1"));
    // Makes the second backup differ from the first, so that a replaced file could not pass for
    // the old one.
    ChangeRows();
    std::vector<std::string> messages;
    session->OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    // The test relies on OnProgress being called even in a backup as short as this one.
    session->Progress->Interval = 0;
    session->OnProgress = [](int32_t, bool& carryOn) { carryOn = false; };
    // Stopping is not an error for the statement; only the last status message tells that the
    // backup did not complete.
    EXPECT_EQ(Sql("BACKUP DATABASE Demo AS b1 TO STORE S"), "no error");
    session->OnProgress = nullptr;
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "The back up of the database Demo did not complete");
    EXPECT_EQ(Bytes(BackupFile("b1")), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(StoreDir()), fs::directory_iterator()), 1);
}

TEST_F(BackupTest, AnEmptyDatabasesCatalogComesBackAsItWas) {
    RunConfigSQL(*session, "CREATE DATABASE Empty PATH '" + folder.Path() + "/Empty/'");
    auto& empty = OpenDatabase(*session, "Empty");
    ASSERT_EQ(Sql("BACKUP DATABASE Empty AS e1 TO STORE S INCLUDE CATALOG"), "no error");
    const std::string bytes = Bytes(BackupFile("e1"));
    // With no tables there is no table data either, so the file ends with the table count of the
    // header.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));  // N = 0
    // Made after the backup, so the restored catalog must lose it: the count goes from 1 back to
    // 0.
    RunSQL(empty, "CREATE TABLE Later (ID INTEGER)");
    EXPECT_EQ(empty.Catalog().DefaultSchema().BaseTables().Count(), 1);
    // Closed by hand because Restore does so only for Demo; the reference must not be used after
    // this.
    empty.Close();
    ASSERT_EQ(Sql("RESTORE DATABASE Empty FROM e1 IN STORE S INCLUDE CATALOG"), "no error");
    auto& reopened = OpenDatabase(*session, "Empty");
    EXPECT_EQ(reopened.Catalog().DefaultSchema().BaseTables().Count(), 0);
    reopened.Close();
    EXPECT_EQ(Sql("RESTORE DATABASE Empty FROM b0 IN STORE S").substr(0, 4), "600 ");
}

TEST_F(BackupTest, ADatabaseOpenElsewhereIsNotRestored) {
    ASSERT_EQ(Sql("BACKUP DATABASE Demo AS b1 TO STORE S"), "no error");
    TVODLocalSessionManager& other = SecondSession();
    OpenDatabase(other, "Demo");
    EXPECT_EQ(Sql("RESTORE DATABASE Demo FROM b1 IN STORE S").substr(0, 4), "300 ");
}

// Damaged backup files: a restore either succeeds (the rows are those
// backed up, which equal the current ones) or fails with the tables
// unchanged; nothing crashes, hangs or allocates beyond the file.
TEST_F(BackupTest, DamagedBackupsNeverHarmTheTables) {
    ASSERT_EQ(Sql("BACKUP DATABASE Demo AS b1 TO STORE S"), "no error");
    const std::string good = Bytes(BackupFile("b1"));
    const TRows companies = Rows("Companies");
    const TRows sites = Rows("Sites");
    const char* rounds = std::getenv("VOD_FUZZ_ROUNDS");
    // A value that is not a number gives 0 rounds, and the check at the end that some restore
    // failed then fails.
    const int count = rounds ? std::atoi(rounds) : 30;
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(DemoPath()))
            names.insert(item.path().filename().string());
        return names;
    };
    const std::set<std::string> before = files();
    // The fixed seed gives the same random sequence in each run, which helps to repeat a round
    // named in a failure.
    std::mt19937 random(46);
    int failed = 0;
    for (int round = 0; round < count; ++round) {
        std::string damaged = good;
        // Kind 0 changes one byte, kind 1 cuts the file to its first "at" bytes, possibly none,
        // and kind 2 sets up to four bytes to FF, which read as -1 where they cover a length. XOR
        // with 1 to 255 cannot leave a byte as it was, while kind 2 can if the bytes were FF
        // already.
        const int kind = round % 3;
        const size_t at = random() % damaged.size();
        if (kind == 0)
            damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
        else if (kind == 1)
            damaged.resize(at);
        else
            for (size_t i = at; i < std::min(damaged.size(), at + 4); ++i)
                damaged[i] = static_cast<char>(0xFF);
        Put(BackupFile("d"), damaged);
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string error = Restore("RESTORE DATABASE Demo FROM d IN STORE S");
        if (error != "no error")
            ++failed;
        EXPECT_EQ(Rows("Companies"), companies) << error;
        EXPECT_EQ(Rows("Sites"), sites) << error;
        if (HasFailure())
            return;
        // A restore that took damaged bytes into a table is undone for the
        // next round from the good backup.
        Put(BackupFile("g"), good);
        // Must succeed whatever the damaged file led to, so it also shows that a refused restore
        // does not block the next one.
        ASSERT_EQ(Restore("RESTORE DATABASE Demo FROM g IN STORE S"), "no error");
    }
    // If no damage were refused, the rounds would not have tested the refusal at all.
    EXPECT_GT(failed, 0);
    // Nothing of the refused restores stays behind.
    EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Writing a backup into a store needs Create on the store as well as
// Backup on the database; names stay inside the store.
TEST_F(BackupTest, ABackupNeedsCreateOnTheStoreAndAPlainName) {
    TVODUser& user = AddUser(*session, "Clerk", "pw");
    TVODConfig& config = *session->Config();
    auto* store = static_cast<TVODStore*>(config.Stores().FindByName("S", true));
    session->ConfigManager()->BeginUpdate();
    user.GrantRole(config.SystemUser(), config.PublicRole());
    // The grant on the database stays the same throughout. Only the store's changes, from 0, where
    // the backup is refused, to 4, where it succeeds, so the store's privilege alone decides.
    static_cast<TVODDatabaseContainer*>(config.Databases().FindByName("Demo", true))
        ->GrantPrivilege(config.SystemUser(), &user, 8);
    store->GrantPrivilege(config.SystemUser(), &user, 0);
    session->ConfigManager()->EndUpdate();
    TVODLocalSessionManager& clerk = DiskSession("S2", "Clerk", "pw");
    auto run = [&](const std::string& sql) { return ErrorOf([&] { RunConfigSQL(clerk, sql); }); };
    EXPECT_EQ(run("BACKUP DATABASE Demo AS b1 TO STORE S"),
              "503 The current user does not have the proper privileges to perform this "
              "operation (BACKUP DATABASE Demo)");
    // The store folder may not exist yet, which is accepted too; testing that first keeps is_empty
    // from throwing on a path that is not there.
    EXPECT_FALSE(fs::exists(StoreDir()) && !fs::is_empty(StoreDir()));
    session->ConfigManager()->BeginUpdate();
    // The clerk's session is already open, so its next statement must take notice of a grant made
    // by another session.
    store->GrantPrivilege(config.SystemUser(), &user, 4);
    session->ConfigManager()->EndUpdate();
    EXPECT_EQ(run("BACKUP DATABASE Demo AS b1 TO STORE S"), "no error");
    EXPECT_TRUE(fs::exists(BackupFile("b1")));
    // Run by the fixture's own session, which has made backups in S before, so the name is what
    // gets refused. From the folder "store" the path would lead to its parent, where the next
    // check looks.
    EXPECT_EQ(Sql("BACKUP DATABASE Demo AS \"../b2\" TO STORE S"),
              "1306 Error with the store S (Invalid file name ../b2.VODBkp)");
    EXPECT_FALSE(fs::exists(folder.Path() + "/b2.VODBkp"));
}

}  // namespace
}  // namespace enginetest
