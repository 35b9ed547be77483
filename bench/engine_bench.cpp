// The engine benchmark: the workloads of a query-building front end, ours
// through the dataset components (TVODTable with Filter and Filtered,
// TVODQuery with SQL) and SQLite's through prepared statements, on the
// same Companies and Sites rows on disk. The data is loaded once per engine
// ("load", in one transaction each); the same load with every statement its
// own transaction is a comparison of its own ("autocommit", into folders of
// its own); then every workload is a comparison of its own, each engine's
// part in a child process of its own that opens the loaded database, so
// its peak memory is that workload's (bench_harness.h).
//
//   filters   count and first screen of a filtered table: ours Filter,
//             Filtered True and RecordCount ("count"), then First and 24
//             Next reading every field ("screen"); SQLite SELECT COUNT(*)
//             and SELECT * ... ORDER BY ID LIMIT 25
//   queries   ORDER BY an unindexed column, GROUP BY Status (10 groups) and
//             Town (10,000 groups), and the join of Companies to Sites on
//             the foreign key, every result row read; joins of eight
//             ten-row tables J1..J8 over indexed join columns, written
//             with INNER JOIN ... ON and with the conditions in WHERE
//   backup    ours BACKUP DATABASE into a store and RESTORE DATABASE from it,
//             at compression 0 and 6; SQLite's online backup of the whole
//             database file into another file and back
//   point-selects  10,000 SELECTs of one row by key, each compiled, opened,
//             read and closed (ours a TVODQuery, SQLite prepare and step)
//   updates   every row of a table of VOD_BENCH_CHANGES rows (default
//             100,000) updated once and logged, the log saved to a file and
//             applied to a copy: ours a published table, SAVE and LOAD
//             UPDATES; SQLite a trigger into a log table, the table copied
//             into another file and applied row by row by key
//
// N companies (VOD_BENCH_ROWS, default 100,000) with 4 sites each;
// VOD_BENCH_ROUNDS sets the rounds, an argument picks the workloads whose
// name holds it. Every answer is checked against the count the data makes.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "engine/components/vodcomps.h"

namespace {

// The cache budget of each engine, in bytes: SQLite's page cache, and the
// MAX ROW, INDEX and BLOB BUFFER SIZE of our two tables together.
constexpr int32_t kCacheBudget = 16 * 1024 * 1024;
constexpr int32_t kCompaniesRows = 4 * 1024 * 1024;
constexpr int32_t kCompaniesIndex = 5 * 1024 * 1024;
constexpr int32_t kCompaniesBlob = 1024 * 1024;
constexpr int32_t kSitesRows = 2 * 1024 * 1024;
constexpr int32_t kSitesIndex = 3 * 1024 * 1024;
constexpr int32_t kSitesBlob = 1024 * 1024;
static_assert(kCompaniesRows + kCompaniesIndex + kCompaniesBlob + kSitesRows + kSitesIndex +
                  kSitesBlob ==
              kCacheBudget);
constexpr int32_t kSitesPerCompany = 4;
constexpr int32_t kScreen = 25;

int32_t RowCount() {
    const char* text = getenv("VOD_BENCH_ROWS");
    int32_t n = text ? atoi(text) : 0;
    return n > 0 ? n : 100000;
}

// ---- the data -----------------------------------------------------------------------------

// Company i: Name "Company <i>", Status i mod 10, Amount (i mod 1000).25,
// Town "Town <i mod 10000>", Notes "note <i> alpha"; site (i-1)*4+k of
// company i: Town "T<k>", Size id mod 7.
std::string NameOf(int32_t i) {
    return "Company " + std::to_string(i);
}
int32_t StatusOf(int32_t i) {
    return i % 10;
}
std::string TownOf(int32_t i) {
    return "Town " + std::to_string(i % 10000);
}

std::string CompanyValues(int32_t i) {
    return "(" + std::to_string(i) + ", '" + NameOf(i) + "', " + std::to_string(StatusOf(i)) +
           ", " + std::to_string(i % 1000) + ".25, '" + TownOf(i) + "', 'note " +
           std::to_string(i) + " alpha')";
}

std::string SiteValues(int32_t id, int32_t company, int32_t k) {
    return "(" + std::to_string(id) + ", " + std::to_string(company) + ", 'T" + std::to_string(k) +
           "', " + std::to_string(id % 7) + ")";
}

const char* const kCompanyColumns =
    "INSERT INTO Companies (ID, Name, Status, Amount, Town, Notes) VALUES ";
const char* const kSiteColumns = "INSERT INTO Sites (ID, CompanyID, Town, Size) VALUES ";

// The INSERT statements that load the data, 200 rows each.
std::vector<std::string> LoadStatements() {
    std::vector<std::string> statements;
    const int32_t n = RowCount();
    for (int32_t start = 1; start <= n; start += 200) {
        std::string sql = kCompanyColumns;
        for (int32_t i = start; i < std::min(n + 1, start + 200); ++i)
            sql += (i == start ? "" : ", ") + CompanyValues(i);
        statements.push_back(sql);
    }
    for (int32_t start = 1; start <= n; start += 50) {
        std::string sql = kSiteColumns;
        for (int32_t c = start; c < std::min(n + 1, start + 50); ++c)
            for (int32_t k = 1; k <= kSitesPerCompany; ++k)
                sql += (c == start && k == 1 ? "" : ", ") +
                       SiteValues((c - 1) * kSitesPerCompany + k, c, k);
        statements.push_back(sql);
    }
    return statements;
}

// The eight small tables of the many-table joins, each with its index on
// the join column, and their rows: J<t> (ID 1..10, Label).
constexpr int32_t kJoinTables = 8;
std::vector<std::string> JoinTableStatements() {
    std::vector<std::string> statements;
    for (int32_t t = 1; t <= kJoinTables; ++t) {
        const std::string name = "J" + std::to_string(t);
        statements.push_back("CREATE TABLE " + name + " (ID INTEGER, Label VARCHAR(10))");
        statements.push_back("CREATE INDEX " + name + "_ID ON " + name + " (ID)");
        std::string insert = "INSERT INTO " + name + " (ID, Label) VALUES ";
        for (int32_t i = 1; i <= 10; ++i)
            insert += (i > 1 ? ", (" : "(") + std::to_string(i) + ", '" + name + "-" +
                      std::to_string(i) + "')";
        statements.push_back(insert);
    }
    return statements;
}

std::string JoinOfEight(bool inWhere) {
    std::string from = " FROM J1";
    std::string where;
    for (int32_t t = 2; t <= kJoinTables; ++t) {
        const std::string name = "J" + std::to_string(t);
        const std::string condition = name + ".ID = J" + std::to_string(t - 1) + ".ID";
        if (inWhere) {
            from += ", " + name;
            where += (t == 2 ? " WHERE " : " AND ") + condition;
        } else {
            from += " INNER JOIN " + name + " ON " + condition;
        }
    }
    return "SELECT J1.ID, J1.Label, J8.Label" + from + where;
}

// ---- the workloads ------------------------------------------------------------------------

struct FilterWorkload {
    std::string name;
    std::string ours;    // our filter text
    std::string sqlite;  // SQLite's WHERE condition
    std::function<bool(int32_t)> passes;
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (tolower(static_cast<unsigned char>(text[i])) !=
            tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::vector<FilterWorkload> FilterWorkloads() {
    return {
        {"eq-0.1%", "Amount = 7.25", "Amount = 7.25", [](int32_t i) { return i % 1000 == 7; }},
        {"range-2%", "Amount < 20", "Amount < 20", [](int32_t i) { return i % 1000 < 20; }},
        {"range-30%", "Amount >= 700", "Amount >= 700", [](int32_t i) { return i % 1000 >= 700; }},
        {"prefix", "Name = 'company 12*'", "Name LIKE 'company 12%'",
         [](int32_t i) { return StartsWithNoCase(NameOf(i), "company 12"); }},
        {"unindexed-30%", "Town < 'Town 3'", "Town < 'Town 3'",
         [](int32_t i) { return TownOf(i) < "Town 3"; }},
        {"and-mixed", "Status = 2 AND Town < 'Town 3'", "Status = 2 AND Town < 'Town 3'",
         [](int32_t i) { return StatusOf(i) == 2 && TownOf(i) < "Town 3"; }},
    };
}

struct QueryWorkload {
    std::string name;
    std::string ours;
    std::string sqlite;
    int64_t rows;  // the rows the result holds
};

std::vector<QueryWorkload> QueryWorkloads() {
    const int64_t n = RowCount();
    const std::string join =
        "SELECT c.ID, c.Name, s.ID, s.Town FROM Companies c INNER JOIN Sites s ON s.CompanyID = "
        "c.ID WHERE c.Status = 2 ORDER BY c.Name";
    int64_t status2 = 0;
    for (int32_t i = 1; i <= n; ++i)
        status2 += StatusOf(i) == 2;
    return {
        {"order-unindexed", "SELECT * FROM Companies ORDER BY Town",
         "SELECT * FROM Companies ORDER BY Town", n},
        {"group-status", "SELECT Status, COUNT(*), SUM(Amount) FROM Companies GROUP BY Status",
         "SELECT Status, COUNT(*), SUM(Amount) FROM Companies GROUP BY Status",
         std::min<int64_t>(n, 10)},
        {"group-town", "SELECT Town, COUNT(*), SUM(Amount) FROM Companies GROUP BY Town",
         "SELECT Town, COUNT(*), SUM(Amount) FROM Companies GROUP BY Town",
         std::min<int64_t>(n, 10000)},
        {"join", join, join, status2 * kSitesPerCompany},
        {"join8-on", JoinOfEight(false), JoinOfEight(false), 10},
        {"join8-where", JoinOfEight(true), JoinOfEight(true), 10},
    };
}

struct Expected {
    int64_t count = 0;
    std::vector<int32_t> screen;  // the first IDs in ID order
};

Expected ExpectedOf(const FilterWorkload& workload) {
    Expected expected;
    for (int32_t i = 1; i <= RowCount(); ++i)
        if (workload.passes(i)) {
            ++expected.count;
            if (expected.screen.size() < kScreen)
                expected.screen.push_back(i);
        }
    return expected;
}

void Require(bool condition, const std::string& what) {
    if (!condition)
        throw std::runtime_error(what);
}

// The folder both databases live in for the whole run.
class DataFolder {
public:
    DataFolder() {
        char pattern[] = "/tmp/vodenginebenchXXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a scratch folder");
        path_ = std::string(pattern) + "/";
    }
    ~DataFolder() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// ---- the engine ---------------------------------------------------------------------------

// Session S1 logged in on the configuration in Folder, and database
// component "DB" on its database Demo.
class OurSession {
public:
    explicit OurSession(const std::string& folder) {
        TVODEngineInstance& instance = TVODEngine::Instance();
        instance.SetActive(false);
        instance.ResetDefaults();
        instance.SetUseLocalSessionEngineSettings(true);
        TVODEngineManagerSettings& settings = instance.EngineManager().Settings();
        settings.SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
        settings.SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
        session = std::make_unique<TVODSession>(nullptr);
        session->SetSessionName("S1");
        session->SetLoginUser("Administrator");
        session->SetLoginPassword(settings.GetAdministratorPassword());
        session->SetLocalConfigPath(folder);
        session->SetLocalTempTablesPath(folder);
        session->SetForceBufferFlush(false);
        database = std::make_unique<TVODDatabase>(nullptr);
        database->SetSessionName("S1");
        database->SetDatabaseName("DB");
        database->SetDatabase("Demo");
    }
    ~OurSession() {
        database.reset();
        session.reset();
        TVODEngine::Instance().SetActive(false);
    }

    std::unique_ptr<TVODSession> session;
    std::unique_ptr<TVODDatabase> database;
};

std::string BufferSizes(int32_t rows, int32_t index, int32_t blob) {
    return " MAX ROW BUFFER SIZE " + std::to_string(rows) + " MAX INDEX BUFFER SIZE " +
           std::to_string(index) + " MAX BLOB BUFFER SIZE " + std::to_string(blob);
}

// The load runs in one transaction (as SQLite's does), or with each
// statement its own implicit one.
void OursLoad(const std::string& folder, bool oneTransaction, BenchRecorder& recorder) {
    BenchTimer timer;
    OurSession ours(folder);
    ours.session->Execute("CREATE DATABASE Demo PATH '" + folder + "Demo/'");
    TVODDatabase& db = *ours.database;
    db.Execute(
        "CREATE TABLE Companies (ID INTEGER NOT NULL, Name VARCHAR(40) COLLATE ANSI_CI, "
        "Status SMALLINT, Amount DECIMAL(19,2), Founded DATE, Town VARCHAR(30), Notes CLOB, "
        "PRIMARY KEY (ID))" +
        BufferSizes(kCompaniesRows, kCompaniesIndex, kCompaniesBlob));
    db.Execute("CREATE INDEX Name ON Companies (Name)");
    db.Execute("CREATE INDEX Status ON Companies (Status)");
    db.Execute("CREATE INDEX Amount ON Companies (Amount)");
    db.Execute("CREATE TEXT INDEX Notes ON Companies (Notes)");
    db.Execute(
        "CREATE TABLE Sites (ID INTEGER NOT NULL, CompanyID INTEGER, Town VARCHAR(30), "
        "Size INTEGER, PRIMARY KEY (ID), FOREIGN KEY (CompanyID) REFERENCES Companies (ID))" +
        BufferSizes(kSitesRows, kSitesIndex, kSitesBlob));
    if (oneTransaction)
        db.StartTransaction(std::vector<std::string>{});
    for (const std::string& statement : LoadStatements())
        db.Execute(statement);
    if (oneTransaction)
        db.Commit();
    for (const std::string& statement : JoinTableStatements())
        db.Execute(statement);
    ours.session->Execute("CREATE STORE B AS LOCAL PATH '" + folder + "backups/'");
    recorder.Phase("load", timer);
}

void OursBackup(const std::string& folder, int32_t level, BenchRecorder& recorder) {
    OurSession ours(folder);
    const std::string name = "b" + std::to_string(level);
    BenchTimer backup;
    ours.session->Execute("BACKUP DATABASE Demo AS " + name + " TO STORE B COMPRESSION " +
                          std::to_string(level));
    recorder.Phase("backup", backup);
    BenchTimer restore;
    ours.session->Execute("RESTORE DATABASE Demo FROM " + name + " IN STORE B");
    recorder.Phase("restore", restore);
}

// ---- published updates ------------------------------------------------------------------

// The changes of the updates workload (VOD_BENCH_CHANGES, default 100,000):
// one table Items of that many rows, every row updated once.
int32_t ChangeCount() {
    const char* text = getenv("VOD_BENCH_CHANGES");
    int32_t n = text ? atoi(text) : 0;
    return n > 0 ? n : 100000;
}

// The INSERT statements of Items (ID, Name, Amount 0), 200 rows each.
std::vector<std::string> ItemStatements() {
    std::vector<std::string> statements;
    const int32_t n = ChangeCount();
    for (int32_t start = 1; start <= n; start += 200) {
        std::string sql = "INSERT INTO Items (ID, Name, Amount) VALUES ";
        for (int32_t i = start; i < std::min(n + 1, start + 200); ++i)
            sql += (i == start ? "(" : ", (") + std::to_string(i) + ", '" + NameOf(i) + "', 0)";
        statements.push_back(sql);
    }
    return statements;
}

// A fresh folder for one round of the updates workload.
std::string FreshFolder(const std::string& folder) {
    const std::string root = folder + "updates/";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
}

// Ours: Demo with Items published, and Copy restored from a backup taken
// then (untimed); "log" updates every row (each change logged), "save"
// writes the update file, "load" applies it to Copy.
void OursUpdates(const std::string& folder, BenchRecorder& recorder) {
    const std::string root = FreshFolder(folder);
    OurSession ours(root);
    ours.session->Execute("CREATE DATABASE Demo PATH '" + root + "Demo/'");
    ours.session->Execute("CREATE STORE B AS LOCAL PATH '" + root + "store/'");
    TVODDatabase& db = *ours.database;
    db.Execute(
        "CREATE TABLE Items (ID INTEGER NOT NULL, Name VARCHAR(40), Amount DECIMAL(19,2), "
        "PRIMARY KEY (ID))" +
        BufferSizes(kCompaniesRows, kCompaniesIndex, kCompaniesBlob));
    for (const std::string& statement : ItemStatements())
        db.Execute(statement);
    ours.session->Execute("PUBLISH DATABASE Demo");
    ours.session->Execute("BACKUP DATABASE Demo AS base TO STORE B INCLUDE CATALOG");
    ours.session->Execute("CREATE DATABASE Copy PATH '" + root + "Copy/'");
    ours.session->Execute(
        "RESTORE DATABASE Copy FROM base IN STORE B INCLUDE CATALOG RESET PUBLISHED TABLES");
    BenchTimer log;
    db.Execute("UPDATE Items SET Amount = 1");
    recorder.Phase("log", log);
    BenchTimer save;
    ours.session->Execute("SAVE UPDATES FOR DATABASE Demo AS u TO STORE B");
    recorder.Phase("save", save);
    BenchTimer load;
    ours.session->Execute("LOAD UPDATES FOR DATABASE Copy FROM u IN STORE B");
    recorder.Phase("load", load);
    TVODDatabase copy(nullptr);
    copy.SetSessionName("S1");
    copy.SetDatabaseName("CP");
    copy.SetDatabase("Copy");
    TVODQuery query(nullptr);
    query.SetSessionName("S1");
    query.SetDatabaseName("CP");
    query.SQL().SetText("SELECT COUNT(*) FROM Items WHERE Amount = 1");
    query.Open();
    Require(query.Fields()->Fields(0)->AsInteger() == ChangeCount(), "ours loaded a wrong count");
    query.Close();
}

// Reads every field of the current record; answers the characters read.
int64_t ReadRecord(TDataSet& dataSet) {
    int64_t characters = 0;
    for (int32_t i = 0; i < dataSet.FieldCount(); ++i)
        characters += static_cast<int64_t>(dataSet.Fields()->Fields(i)->AsString().size());
    return characters;
}

void OursFilter(const std::string& folder, const FilterWorkload& workload,
                BenchRecorder& recorder) {
    const Expected expected = ExpectedOf(workload);
    OurSession ours(folder);
    TVODTable table(nullptr);
    table.SetSessionName("S1");
    table.SetDatabaseName("DB");
    table.SetTableName("Companies");
    table.Open();
    BenchTimer count;
    table.SetFilter(workload.ours);
    table.SetFiltered(true);
    const int64_t counted = table.RecordCount();
    recorder.Phase("count", count);
    BenchTimer screen;
    std::vector<int32_t> ids;
    table.First();
    for (int32_t i = 0; i < kScreen && !table.Eof(); ++i) {
        ReadRecord(table);
        ids.push_back(table.FieldByName("ID")->AsInteger());
        if (i + 1 < kScreen)
            table.Next();
    }
    recorder.Phase("screen", screen);
    Require(counted == expected.count, workload.name + ": ours counts " + std::to_string(counted) +
                                           ", expected " + std::to_string(expected.count));
    Require(ids == expected.screen, workload.name + ": ours shows another first screen");
    table.Close();
}

void OursQuery(const std::string& folder, const QueryWorkload& workload, BenchRecorder& recorder) {
    OurSession ours(folder);
    TVODQuery query(nullptr);
    query.SetSessionName("S1");
    query.SetDatabaseName("DB");
    query.SQL().SetText(workload.ours);
    // The session's login and the database's open (its catalog read) come
    // before the clock, as SQLite's open and its pragmas, which read the
    // schema, do: what is timed is the query.
    ours.session->Open();
    ours.database->Open();
    BenchTimer timer;
    query.Open();
    int64_t rows = 0;
    for (query.First(); !query.Eof(); query.Next()) {
        ReadRecord(query);
        ++rows;
    }
    recorder.Phase("query", timer);
    Require(rows == workload.rows, workload.name + ": ours reads " + std::to_string(rows) +
                                       " rows, expected " + std::to_string(workload.rows));
    query.Close();
}

// The keys of the small SELECTs: spread over the table, the same for both
// engines.
constexpr int32_t kPointSelects = 10000;
int32_t PointKey(int32_t i) {
    return static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % RowCount()) + 1;
}
std::string PointSelect(int32_t i) {
    return "SELECT * FROM Companies WHERE ID = " + std::to_string(PointKey(i));
}

// 10,000 SELECTs of one row by key, each opened, read whole and closed.
void OursPointSelects(const std::string& folder, BenchRecorder& recorder) {
    OurSession ours(folder);
    TVODQuery query(nullptr);
    query.SetSessionName("S1");
    query.SetDatabaseName("DB");
    ours.session->Open();
    ours.database->Open();
    BenchTimer timer;
    for (int32_t i = 0; i < kPointSelects; ++i) {
        query.SQL().SetText(PointSelect(i));
        query.Open();
        Require(!query.Eof() && query.FieldByName("ID")->AsInteger() == PointKey(i),
                "ours misses the row of " + PointSelect(i));
        ReadRecord(query);
        query.Close();
    }
    recorder.Phase("selects", timer);
}

// ---- SQLite ---------------------------------------------------------------------------------

void Check(sqlite3* db, int rc, const std::string& what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error("SQLite " + what + ": " + sqlite3_errmsg(db));
}

class SqliteDatabase {
public:
    explicit SqliteDatabase(const std::string& folder) {
        if (sqlite3_open((folder + "bench.sqlite").c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("SQLite open failed");
        Exec("PRAGMA cache_size = -" + std::to_string(kCacheBudget / 1024));
        Exec("PRAGMA synchronous = OFF");
    }
    ~SqliteDatabase() { sqlite3_close(db); }
    void Exec(const std::string& sql) {
        Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql);
    }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), sql);
        return statement;
    }

    sqlite3* db = nullptr;
};

void SqliteLoad(const std::string& folder, bool oneTransaction, BenchRecorder& recorder) {
    BenchTimer timer;
    SqliteDatabase sqlite(folder);
    sqlite.Exec(
        "CREATE TABLE Companies (ID INTEGER NOT NULL PRIMARY KEY, Name VARCHAR(40) COLLATE "
        "NOCASE, Status SMALLINT, Amount DECIMAL(19,2), Founded DATE, Town VARCHAR(30), Notes "
        "CLOB)");
    sqlite.Exec("CREATE INDEX Companies_Name ON Companies (Name)");
    sqlite.Exec("CREATE INDEX Companies_Status ON Companies (Status)");
    sqlite.Exec("CREATE INDEX Companies_Amount ON Companies (Amount)");
    sqlite.Exec(
        "CREATE TABLE Sites (ID INTEGER NOT NULL PRIMARY KEY, CompanyID INTEGER REFERENCES "
        "Companies (ID), Town VARCHAR(30), Size INTEGER)");
    sqlite.Exec("CREATE INDEX Sites_CompanyID ON Sites (CompanyID)");
    if (oneTransaction)
        sqlite.Exec("BEGIN");
    for (const std::string& statement : LoadStatements())
        sqlite.Exec(statement);
    if (oneTransaction)
        sqlite.Exec("COMMIT");
    for (const std::string& statement : JoinTableStatements())
        sqlite.Exec(statement);
    recorder.Phase("load", timer);
}

// Copies one SQLite database into another through the online backup API.
void SqliteCopy(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw std::runtime_error(sqlite3_errmsg(to));
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("SQLite backup failed");
}

void SqliteBackup(const std::string& folder, BenchRecorder& recorder) {
    SqliteDatabase sqlite(folder);
    sqlite3* copy = nullptr;
    if (sqlite3_open((folder + "bench.backup").c_str(), &copy) != SQLITE_OK)
        throw std::runtime_error("SQLite open failed");
    BenchTimer backup;
    SqliteCopy(sqlite.db, copy);
    recorder.Phase("backup", backup);
    BenchTimer restore;
    SqliteCopy(copy, sqlite.db);
    recorder.Phase("restore", restore);
    sqlite3_close(copy);
}

// SQLite: the same rows, each change logged by a trigger into a Changes
// table; "save" moves the changes into a database file of their own,
// "load" applies them one by one by key to a copy made before (untimed).
void SqliteUpdates(const std::string& folder, BenchRecorder& recorder) {
    const std::string root = FreshFolder(folder);
    const int32_t n = ChangeCount();
    {
        SqliteDatabase sqlite(root);
        sqlite.Exec(
            "CREATE TABLE Items (ID INTEGER NOT NULL PRIMARY KEY, Name VARCHAR(40), Amount "
            "DECIMAL(19,2))");
        sqlite.Exec("CREATE TABLE Changes (Seq INTEGER PRIMARY KEY, ID INTEGER, Amount)");
        sqlite.Exec(
            "CREATE TRIGGER LogItems AFTER UPDATE ON Items BEGIN INSERT INTO Changes (ID, Amount) "
            "VALUES (new.ID, new.Amount); END");
        sqlite.Exec("BEGIN");
        for (const std::string& statement : ItemStatements())
            sqlite.Exec(statement);
        sqlite.Exec("COMMIT");
        sqlite3* copy = nullptr;
        if (sqlite3_open((root + "copy.sqlite").c_str(), &copy) != SQLITE_OK)
            throw std::runtime_error("SQLite open failed");
        SqliteCopy(sqlite.db, copy);
        sqlite3_close(copy);

        BenchTimer log;
        sqlite.Exec("UPDATE Items SET Amount = 1");
        recorder.Phase("log", log);
        BenchTimer save;
        sqlite.Exec("ATTACH '" + root + "u.sqlite' AS u");
        sqlite.Exec("BEGIN");
        sqlite.Exec("CREATE TABLE u.Changes AS SELECT * FROM main.Changes ORDER BY Seq");
        sqlite.Exec("DELETE FROM main.Changes");
        sqlite.Exec("COMMIT");
        sqlite.Exec("DETACH u");
        recorder.Phase("save", save);
    }
    SqliteDatabase copy(root);
    copy.Exec("ATTACH '" + root + "copy.sqlite' AS c");
    copy.Exec("ATTACH '" + root + "u.sqlite' AS u");
    BenchTimer load;
    copy.Exec("BEGIN");
    sqlite3_stmt* changes = copy.Prepare("SELECT ID, Amount FROM u.Changes ORDER BY Seq");
    sqlite3_stmt* apply = copy.Prepare("UPDATE c.Items SET Amount = ? WHERE ID = ?");
    int rc = 0;
    while ((rc = sqlite3_step(changes)) == SQLITE_ROW) {
        sqlite3_bind_value(apply, 1, sqlite3_column_value(changes, 1));
        sqlite3_bind_int(apply, 2, sqlite3_column_int(changes, 0));
        Check(copy.db, sqlite3_step(apply), "apply");
        sqlite3_reset(apply);
    }
    Check(copy.db, rc, "changes");
    sqlite3_finalize(apply);
    sqlite3_finalize(changes);
    copy.Exec("COMMIT");
    recorder.Phase("load", load);
    sqlite3_stmt* count = copy.Prepare("SELECT COUNT(*) FROM c.Items WHERE Amount = 1");
    Check(copy.db, sqlite3_step(count), "count");
    Require(sqlite3_column_int(count, 0) == n, "SQLite loaded a wrong count");
    sqlite3_finalize(count);
}

// Steps Statement to its end reading every column; answers the rows.
int64_t SqliteRows(sqlite3* db, sqlite3_stmt* statement) {
    int64_t rows = 0;
    int64_t characters = 0;
    int rc = 0;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            sqlite3_column_text(statement, i);
            characters += sqlite3_column_bytes(statement, i);
        }
        ++rows;
    }
    Check(db, rc, "step");
    sqlite3_finalize(statement);
    return rows;
}

void SqliteFilter(const std::string& folder, const FilterWorkload& workload,
                  BenchRecorder& recorder) {
    const Expected expected = ExpectedOf(workload);
    SqliteDatabase sqlite(folder);
    BenchTimer count;
    sqlite3_stmt* counting =
        sqlite.Prepare("SELECT COUNT(*) FROM Companies WHERE " + workload.sqlite);
    Check(sqlite.db, sqlite3_step(counting), "count");
    const int64_t counted = sqlite3_column_int64(counting, 0);
    sqlite3_finalize(counting);
    recorder.Phase("count", count);
    BenchTimer screen;
    sqlite3_stmt* select = sqlite.Prepare("SELECT * FROM Companies WHERE " + workload.sqlite +
                                          " ORDER BY ID LIMIT " + std::to_string(kScreen));
    std::vector<int32_t> ids;
    int rc = 0;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(select); ++i)
            sqlite3_column_text(select, i);
        ids.push_back(sqlite3_column_int(select, 0));
    }
    Check(sqlite.db, rc, "screen");
    sqlite3_finalize(select);
    recorder.Phase("screen", screen);
    Require(counted == expected.count, workload.name + ": SQLite counts " +
                                           std::to_string(counted) + ", expected " +
                                           std::to_string(expected.count));
    Require(ids == expected.screen, workload.name + ": SQLite shows another first screen");
}

void SqliteQuery(const std::string& folder, const QueryWorkload& workload,
                 BenchRecorder& recorder) {
    SqliteDatabase sqlite(folder);
    BenchTimer timer;
    const int64_t rows = SqliteRows(sqlite.db, sqlite.Prepare(workload.sqlite));
    recorder.Phase("query", timer);
    Require(rows == workload.rows, workload.name + ": SQLite reads " + std::to_string(rows) +
                                       " rows, expected " + std::to_string(workload.rows));
}

void SqlitePointSelects(const std::string& folder, BenchRecorder& recorder) {
    SqliteDatabase sqlite(folder);
    BenchTimer timer;
    for (int32_t i = 0; i < kPointSelects; ++i) {
        sqlite3_stmt* select = sqlite.Prepare(PointSelect(i));
        Check(sqlite.db, sqlite3_step(select), "select");
        Require(sqlite3_column_int(select, 0) == PointKey(i),
                "SQLite misses the row of " + PointSelect(i));
        for (int column = 0; column < sqlite3_column_count(select); ++column)
            sqlite3_column_text(select, column);
        sqlite3_finalize(select);
    }
    recorder.Phase("selects", timer);
}

// ---- the run --------------------------------------------------------------------------------

std::string Settings() {
    return "SQLite " + std::string(sqlite3_libversion()) + "; cache budget " +
           std::to_string(kCacheBudget) + " bytes each (SQLite cache_size = -" +
           std::to_string(kCacheBudget / 1024) +
           "; ours MAX ROW + INDEX + BLOB BUFFER SIZE of Companies " +
           std::to_string(kCompaniesRows) + " + " + std::to_string(kCompaniesIndex) + " + " +
           std::to_string(kCompaniesBlob) + " and of Sites " + std::to_string(kSitesRows) + " + " +
           std::to_string(kSitesIndex) + " + " + std::to_string(kSitesBlob) +
           ", query result tables at their own default on top); durability: SQLite "
           "synchronous OFF, ours ForceBufferFlush False";
}

}  // namespace

int main(int argc, char** argv) {
    const char* roundsText = getenv("VOD_BENCH_ROUNDS");
    const int rounds = roundsText && atoi(roundsText) > 0 ? atoi(roundsText) : 3;
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string rows = std::to_string(RowCount());
    // Both databases are loaded once, each in a child of its own, into
    // folders that every later child opens.
    DataFolder oursFolder;
    DataFolder sqliteFolder;
    BenchComparison load;
    load.title = rows + " companies and " + std::to_string(RowCount() * kSitesPerCompany) +
                 " sites loaded by INSERT statements of 200 rows in one transaction";
    load.phases = {"load"};
    load.ours = {"ours", [&](BenchRecorder& r) { OursLoad(oursFolder.Path(), true, r); }};
    load.theirs = {"SQLite", [&](BenchRecorder& r) { SqliteLoad(sqliteFolder.Path(), true, r); }};
    load.rounds = 1;
    load.settings = Settings();
    if (RunBenchComparison(load) != 0)
        return 1;
    int failed = 0;
    // The same load with each statement its own transaction, into folders
    // of its own.
    if (only.empty() || std::string("autocommit").find(only) != std::string::npos) {
        DataFolder oursAutocommit;
        DataFolder sqliteAutocommit;
        BenchComparison comparison;
        comparison.title = "\nthe same load with each statement its own transaction";
        comparison.phases = {"load"};
        comparison.ours = {"ours",
                           [&](BenchRecorder& r) { OursLoad(oursAutocommit.Path(), false, r); }};
        comparison.theirs = {
            "SQLite", [&](BenchRecorder& r) { SqliteLoad(sqliteAutocommit.Path(), false, r); }};
        comparison.rounds = 1;
        comparison.settings = Settings();
        failed |= RunBenchComparison(comparison);
    }
    for (const FilterWorkload& workload : FilterWorkloads()) {
        if (!only.empty() && workload.name.find(only) == std::string::npos)
            continue;
        BenchComparison comparison;
        comparison.title = "\n" + workload.name + " at " + rows + " rows: ours Filter \"" +
                           workload.ours + "\", SQLite WHERE " + workload.sqlite;
        comparison.phases = {"count", "screen"};
        comparison.ours = {"ours",
                           [&](BenchRecorder& r) { OursFilter(oursFolder.Path(), workload, r); }};
        comparison.theirs = {
            "SQLite", [&](BenchRecorder& r) { SqliteFilter(sqliteFolder.Path(), workload, r); }};
        comparison.rounds = rounds;
        comparison.settings = Settings();
        failed |= RunBenchComparison(comparison);
    }
    for (const QueryWorkload& workload : QueryWorkloads()) {
        if (!only.empty() && workload.name.find(only) == std::string::npos)
            continue;
        BenchComparison comparison;
        comparison.title = "\n" + workload.name + " at " + rows + " rows: " + workload.ours;
        comparison.phases = {"query"};
        comparison.ours = {"ours",
                           [&](BenchRecorder& r) { OursQuery(oursFolder.Path(), workload, r); }};
        comparison.theirs = {
            "SQLite", [&](BenchRecorder& r) { SqliteQuery(sqliteFolder.Path(), workload, r); }};
        comparison.rounds = rounds;
        comparison.settings = Settings();
        failed |= RunBenchComparison(comparison);
    }
    for (int32_t level : {0, 6}) {
        if (!only.empty() && std::string("backup").find(only) == std::string::npos)
            continue;
        BenchComparison comparison;
        comparison.title = "\nbackup at " + rows + " companies and " +
                           std::to_string(RowCount() * kSitesPerCompany) +
                           " sites: ours BACKUP and RESTORE DATABASE at compression " +
                           std::to_string(level) + ", SQLite's online backup to a file and back";
        comparison.phases = {"backup", "restore"};
        comparison.ours = {"ours",
                           [&](BenchRecorder& r) { OursBackup(oursFolder.Path(), level, r); }};
        comparison.theirs = {"SQLite",
                             [&](BenchRecorder& r) { SqliteBackup(sqliteFolder.Path(), r); }};
        comparison.rounds = rounds;
        comparison.settings = Settings();
        failed |= RunBenchComparison(comparison);
    }
    if (only.empty() || std::string("point-selects").find(only) != std::string::npos) {
        BenchComparison comparison;
        comparison.title = "\npoint-selects at " + rows + " rows: " +
                           std::to_string(kPointSelects) +
                           " SELECTs of one row by key, ours through TVODQuery";
        comparison.phases = {"selects"};
        comparison.ours = {"ours", [&](BenchRecorder& r) { OursPointSelects(oursFolder.Path(), r); }};
        comparison.theirs = {"SQLite",
                             [&](BenchRecorder& r) { SqlitePointSelects(sqliteFolder.Path(), r); }};
        comparison.rounds = rounds;
        comparison.units = kPointSelects;
        comparison.unitName = "select";
        comparison.settings = Settings();
        failed |= RunBenchComparison(comparison);
    }
    if (only.empty() || std::string("updates").find(only) != std::string::npos) {
        BenchComparison comparison;
        comparison.title = "\nupdates of " + std::to_string(ChangeCount()) +
                           " rows: ours every row updated in a published table (log), SAVE "
                           "UPDATES (save), LOAD UPDATES into a copy (load); SQLite a trigger "
                           "logging into a table, the log copied into another file, applied "
                           "row by row by key";
        comparison.phases = {"log", "save", "load"};
        comparison.ours = {"ours", [&](BenchRecorder& r) { OursUpdates(oursFolder.Path(), r); }};
        comparison.theirs = {"SQLite",
                             [&](BenchRecorder& r) { SqliteUpdates(sqliteFolder.Path(), r); }};
        comparison.rounds = rounds;
        comparison.units = ChangeCount();
        comparison.unitName = "change";
        comparison.settings = Settings();
        failed |= RunBenchComparison(comparison);
    }
    return failed;
}
