// A table closed and read again after another session or another process
// changed it: the engine keeps closed tables' descriptors for the next
// open, and what a reader sees must never depend on it.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/vodosfilemgr.h"
#include "tests/engine/components/components_fixture.h"

namespace kept_files_test {

using comptest::DemoComponentsTest;
using comptest::ErrorOf;
using comptest::ForTable;
using comptest::QueryRows;

// What another user does to table {T}, and the rows a reader of {T} then
// sees.
struct TableChange {
    const char* name;
    std::vector<const char*> statements;
    std::vector<std::string> rows;
};

const char kCreate[] = "CREATE TABLE {T} (ID INTEGER NOT NULL, Val VARCHAR(10), PRIMARY KEY (ID))";

std::vector<TableChange> Changes() {
    return {
        {"dropped and made anew",
         {"DROP TABLE {T}", kCreate, "INSERT INTO {T} VALUES (7, 'seven')"},
         {"7|seven"}},
        {"renamed, and the name made anew",
         {"RENAME TABLE {T} TO {T}Moved", kCreate, "INSERT INTO {T} VALUES (8, 'eight')"},
         {"8|eight"}},
        {"altered",
         {"ALTER TABLE {T} ADD COLUMN Extra INTEGER", "UPDATE {T} SET Extra = ID * 10"},
         {"1|one|10", "2|two|20", "3|three|30"}},
        {"emptied", {"EMPTY TABLE {T}"}, {}},
        {"restored from a backup",
         {"RESTORE DATABASE Demo FROM b{T} IN STORE S TABLES {T}"},
         {"1|one", "2|two"}},
    };
}

// A restore needs the database to itself: the reader closes it first
// (the engine's kept descriptors stay).
bool Restores(const std::string& statement) {
    return statement.rfind("RESTORE", 0) == 0;
}

class KeptFilesTest : public DemoComponentsTest {
protected:
    void SetUp() override {
        DemoComponentsTest::SetUp();
        db = &DemoDatabase(0);
        NewSession("S2");
        other = &NewDatabase("DB2", "Demo", "S2");
        sessions.front()->Execute("CREATE STORE S AS LOCAL PATH " +
                                  Quoted(folder.Path() + "/store"));
    }

    static TVODOSFileManager& Files() {
        return dynamic_cast<TVODOSFileManager&>(
            *Instance().EngineManager().GetFileManager(false, false));
    }

    // Table named table with rows 1 and 2, a backup of it with those rows
    // and a third row after the backup, read once so that its files are
    // closed with their descriptors kept.
    void MakeTable(const std::string& table) {
        db->Execute(ForTable(kCreate, table));
        db->Execute(ForTable("INSERT INTO {T} VALUES (1, 'one')", table));
        db->Execute(ForTable("INSERT INTO {T} VALUES (2, 'two')", table));
        sessions.front()->Execute(
            ForTable("BACKUP DATABASE Demo AS b{T} TO STORE S TABLES {T}", table));
        db->Execute(ForTable("INSERT INTO {T} VALUES (3, 'three')", table));
        EXPECT_EQ(Read(table), (std::vector<std::string>{"1|one", "2|two", "3|three"}));
        EXPECT_GT(Files().KeptFileCount(), 0);
    }

    static std::vector<std::string> Read(const std::string& table) {
        return QueryRows(ForTable("SELECT * FROM {T} ORDER BY ID", table));
    }

    TVODDatabase* db = nullptr;
    TVODDatabase* other = nullptr;
};

TEST_F(KeptFilesTest, AnotherSessionsChangesAreSeen) {
    int n = 0;
    for (const TableChange& change : Changes()) {
        SCOPED_TRACE(change.name);
        const std::string table = "K" + std::to_string(++n);
        MakeTable(table);
        for (const char* statement : change.statements) {
            if (!Restores(statement)) {
                other->Execute(ForTable(statement, table));
                continue;
            }
            db->Close();
            other->Close();
            sessions.back()->Execute(ForTable(statement, table));
        }
        EXPECT_EQ(Read(table), change.rows);
    }
}

TEST_F(KeptFilesTest, AnotherProcesssChangesAreSeen) {
    int n = 0;
    for (const TableChange& change : Changes()) {
        // This process's sessions keep the database from another process's
        // restore: the other session above restores it.
        if (Restores(change.statements.front()))
            continue;
        SCOPED_TRACE(change.name);
        const std::string table = "K" + std::to_string(++n);
        MakeTable(table);
        for (const char* statement : change.statements)
            RunInChildProcess(false, ForTable(statement, table));
        EXPECT_EQ(Read(table), change.rows);
    }
}

TEST_F(KeptFilesTest, ExclusiveOpensElsewhereSucceedAndOurReopenFailsAsBefore) {
    MakeTable("K");
    auto exclusive = std::make_unique<TVODTable>(nullptr);
    exclusive->SetSessionName("S2");
    exclusive->SetDatabaseName("DB2");
    exclusive->SetTableName("K");
    exclusive->SetExclusive(true);
    EXPECT_EQ(ErrorOf([&] { exclusive->Open(); }), "no error");
    const std::string refused = ErrorOf([&] { Read("K"); });
    EXPECT_EQ(refused.rfind("EVODError ", 0), 0u) << refused;
    Instance().EngineManager().Settings().SetClosedFileCacheSize(0);
    EXPECT_EQ(ErrorOf([&] { Read("K"); }), refused);
    Instance().EngineManager().Settings().SetClosedFileCacheSize(kVODDefaultClosedFileCacheSize);
    exclusive->Close();
    EXPECT_EQ(Read("K"), (std::vector<std::string>{"1|one", "2|two", "3|three"}));
}

TEST_F(KeptFilesTest, AnotherProcesssExclusiveOpenSucceedsAndOurReopenFailsAsBefore) {
    MakeTable("K");
    const std::string release = folder.Path() + "/release";
    std::string withKept;
    std::string withoutKept;
    int status = RunReportingChild(
        [&](int fd) {
            int32_t answer = 1;
            try {
                TChildEngine child(folder.Path());
                auto& demo =
                    *static_cast<TVODLocalDatabaseManager*>(child.Session->OpenDatabase("Demo", 1));
                demo.OpenTable("", "K", false, true);
                answer = 0;
                if (write(fd, &answer, sizeof answer) != sizeof answer)
                    _exit(4);
                // Holds the table until the parent has tried it.
                for (int i = 0; i < 1000 && access(release.c_str(), F_OK) != 0; ++i)
                    usleep(10000);
                _exit(0);
            } catch (...) {
                // Reported as the answer 1.
            }
            if (write(fd, &answer, sizeof answer) != sizeof answer)
                _exit(4);
            _exit(0);
        },
        [&](pid_t, int32_t value) {
            EXPECT_EQ(value, 0);
            withKept = ErrorOf([&] { Read("K"); });
            Instance().EngineManager().Settings().SetClosedFileCacheSize(0);
            withoutKept = ErrorOf([&] { Read("K"); });
            Instance().EngineManager().Settings().SetClosedFileCacheSize(
                kVODDefaultClosedFileCacheSize);
            std::ofstream(release) << "go";
        });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(withKept.rfind("EVODError ", 0), 0u) << withKept;
    EXPECT_EQ(withKept, withoutKept);
    EXPECT_EQ(Read("K"), (std::vector<std::string>{"1|one", "2|two", "3|three"}));
}

// A table file that is gone when the table is next opened: the open must
// not leave the files it found open (no other user may be kept from them),
// and it must finish what a change cut short left, or report the missing
// file, exactly as when every file was looked for first.
TEST_F(KeptFilesTest, AFileMissingAtTheNextOpenLeavesNothingOpenAndIsHandledAsBefore) {
    MakeTable("K");
    const TVODEngineManagerSettings& settings = Instance().EngineManager().Settings();
    const std::string index = DemoPath() + "K" + settings.GetTableIndexExtension();
    const std::string backup = index + settings.GetOldFileSuffix();
    const std::string saved = folder.Path() + "/K.index.saved";
    ASSERT_TRUE(std::filesystem::exists(index)) << index;
    const std::vector<std::string> all{"1|one", "2|two", "3|three"};

    // Moved to its backup name, as a DROP cut short leaves it: put back.
    std::filesystem::rename(index, backup);
    EXPECT_EQ(Read("K"), all);
    EXPECT_TRUE(std::filesystem::exists(index));
    EXPECT_FALSE(std::filesystem::exists(backup));

    // Gone with no backup: the open fails and names the file.
    std::filesystem::copy_file(index, saved);
    std::filesystem::remove(index);
    const std::string missing = ErrorOf([&] { Read("K"); });
    EXPECT_NE(missing.find("not present on disk"), std::string::npos) << missing;
    EXPECT_NE(missing.find(index), std::string::npos) << missing;
    // Every other file of the table is free for another process to take
    // whole.
    for (const auto& entry : std::filesystem::directory_iterator(DemoPath())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("K.", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        const std::string path = entry.path().string();
        int status = RunReportingChild(
            [&](int fd) {
                int32_t answer = 1;
                int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
                if (file >= 0 && flock(file, LOCK_EX | LOCK_NB) == 0)
                    answer = 0;
                if (write(fd, &answer, sizeof answer) != sizeof answer)
                    _exit(4);
                _exit(0);
            },
            [&](pid_t, int32_t value) { EXPECT_EQ(value, 0); });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Back again: read as before.
    std::filesystem::copy_file(saved, index);
    EXPECT_EQ(Read("K"), all);
}

// A table file cut short while the table was closed, its header left whole:
// the next open finds it damaged (its block count is more than the file
// holds), through the kept descriptor exactly as through a fresh one.
TEST_F(KeptFilesTest, AFileCutShortWhileClosedIsFoundDamagedAtTheNextOpen) {
    MakeTable("K");
    const std::string rows =
        DemoPath() + "K" + Instance().EngineManager().Settings().GetTableExtension();
    std::filesystem::resize_file(rows, std::filesystem::file_size(rows) - 1);
    const std::string withKept = ErrorOf([&] { Read("K"); });
    EXPECT_NE(withKept.find("Invalid total"), std::string::npos) << withKept;
    Instance().EngineManager().Settings().SetClosedFileCacheSize(0);
    EXPECT_EQ(ErrorOf([&] { Read("K"); }), withKept);
    Instance().EngineManager().Settings().SetClosedFileCacheSize(kVODDefaultClosedFileCacheSize);
}

// The same with no descriptor ever kept: each open is a fresh one, which
// looks at its descriptor rather than at the name, and the size it finds
// there must still show the count the file cannot hold.
TEST_F(KeptFilesTest, AFileCutShortIsFoundDamagedByAFreshOpen) {
    Instance().EngineManager().Settings().SetClosedFileCacheSize(0);
    MakeTable("K");
    const std::string rows =
        DemoPath() + "K" + Instance().EngineManager().Settings().GetTableExtension();
    std::filesystem::resize_file(rows, std::filesystem::file_size(rows) - 1);
    const std::string fresh = ErrorOf([&] { Read("K"); });
    Instance().EngineManager().Settings().SetClosedFileCacheSize(kVODDefaultClosedFileCacheSize);
    EXPECT_NE(fresh.find("Invalid total"), std::string::npos) << fresh;
}

// The header of a table file changed in place while the table was closed,
// after reads enough for the kept descriptor to carry a view of the first
// page: the next open reads the header as the file holds it now, damaged,
// cut shorter than the header, or put back, exactly as a fresh descriptor
// reads it.
TEST_F(KeptFilesTest, AHeaderChangedInPlaceWhileClosedIsReadAsTheFileHoldsIt) {
    MakeTable("H");
    const TVODEngineManagerSettings& settings = Instance().EngineManager().Settings();
    const std::vector<std::string> all{"1|one", "2|two", "3|three"};
    auto readOften = [&] {
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(Read("H"), all);
    };
    // The error of the next read, which must be the one a fresh descriptor
    // meets too.
    auto failure = [&] {
        const std::string withKept = ErrorOf([&] { Read("H"); });
        Instance().EngineManager().Settings().SetClosedFileCacheSize(0);
        const std::string fresh = ErrorOf([&] { Read("H"); });
        Instance().EngineManager().Settings().SetClosedFileCacheSize(
            kVODDefaultClosedFileCacheSize);
        EXPECT_EQ(withKept, fresh);
        return withKept;
    };
    for (const std::string& extension :
         {settings.GetTableExtension(), settings.GetTableIndexExtension()}) {
        const std::string path = DemoPath() + "H" + extension;
        SCOPED_TRACE(path);
        std::string original;
        {
            std::ifstream in(path, std::ios::binary);
            original.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_GT(original.size(), 64u);
        auto writeInPlace = [&](const std::string& bytes) {
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(out.good());
        };
        const struct stat before = [&] {
            struct stat info {};
            EXPECT_EQ(stat(path.c_str(), &info), 0);
            return info;
        }();

        readOften();
        std::filesystem::resize_file(path, 10);
        EXPECT_NE(failure().find("repair"), std::string::npos);
        std::filesystem::resize_file(path, original.size());
        writeInPlace(original);
        readOften();

        // A block count (offset 49) past the file's end, the change word
        // (offsets 40 to 47) left as it was.
        std::string damaged = original;
        damaged.replace(49, 4, "\x7F\x7F\x7F\x7F");
        writeInPlace(damaged);
        EXPECT_NE(failure().find("Invalid total"), std::string::npos);
        writeInPlace(original);
        readOften();

        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
}

// A table kept open while another session, or another process, commits
// between two of its positionings: its files' change words are soon read
// through views that the kept descriptors carry, and each positioning
// still sees the last commit, row updates and new rows alike.
TEST_F(KeptFilesTest, AnOpenTableSeesEachCommitBetweenTwoPositionings) {
    for (bool forked : {false, true}) {
        SCOPED_TRACE(forked ? "another process" : "another session");
        const std::string table = forked ? "PP" : "PS";
        db->Execute(ForTable(kCreate, table));
        db->Execute(ForTable("INSERT INTO {T} VALUES (1, 'one')", table));
        auto reader = comptest::OpenDemoTable(table);
        std::vector<std::string> expected = {"one"};
        EXPECT_EQ(comptest::Column(*reader, "Val"), expected);
        for (int k = 2; k <= 5; ++k) {
            const std::string n = std::to_string(k);
            const std::string update = "UPDATE {T} SET Val = 'v" + n + "' WHERE ID = 1";
            const std::string insert = "INSERT INTO {T} VALUES (" + n + ", 'r" + n + "')";
            for (const std::string& statement : {update, insert}) {
                if (forked)
                    RunInChildProcess(false, ForTable(statement, table));
                else
                    other->Execute(ForTable(statement, table));
            }
            expected.front() = "v" + n;
            expected.push_back("r" + n);
            EXPECT_EQ(comptest::Column(*reader, "Val"), expected) << k;
        }
        reader->Close();
    }
}

}  // namespace kept_files_test
