// The storage benchmark: the same rows, look-ups and ordered walk on the
// engine's row and index files and on SQLite, on disk in a scratch folder,
// each engine in a child process of its own (bench_harness.h).
//
//   insert  N rows of (Integer key, VARCHAR(40)) in random key order into a
//           table with a primary key and an index on the text column, in
//           one durable write (SQLite: one transaction of prepared INSERTs)
//   lookup  100,000 random point look-ups by key, reading the text
//   walk    every row in the order of the text index, reading the text
//           (SQLite: SELECT ... ORDER BY the indexed column)
//
// Both engines get the same cache budget in bytes: SQLite's page cache, and
// our row and index buffer sizes together. N defaults to 1,000,000;
// VOD_BENCH_ROWS sets another, VOD_BENCH_ROUNDS the number of rounds.

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodrowfile.h"
#include "tests/engine/storage/index_fakes.h"

namespace {

constexpr int32_t kLookups = 100000;
constexpr int32_t kFlushEvery = 10000;
// The cache budget of each engine, in bytes: SQLite's whole page cache, and
// our row and index caches together. A quarter goes to rows: the load only
// appends rows and the look-ups read them at random, so a larger row cache
// hardly raises its hit rate, while the two index trees are searched on
// every insert and look-up. VOD_BENCH_ROW_SHARE (a percentage) sets another
// split.
constexpr int32_t kCacheBudget = 8 * 1024 * 1024;

int32_t RowBufferBytes() {
    const char* text = getenv("VOD_BENCH_ROW_SHARE");
    int32_t percent = text ? atoi(text) : 0;
    if (percent <= 0 || percent >= 100)
        percent = 25;
    return static_cast<int32_t>(int64_t{kCacheBudget} * percent / 100);
}

int32_t RowCount() {
    const char* text = getenv("VOD_BENCH_ROWS");
    int32_t n = text ? atoi(text) : 0;
    return n > 0 ? n : 1000000;
}

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A name of 10 to 40 letters derived from the key.
std::string TextOf(int32_t key) {
    uint64_t h = Mix(static_cast<uint64_t>(key));
    size_t length = 10 + h % 31;
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        h = Mix(h + i);
        text += static_cast<char>((i == 0 ? 'A' : 'a') + h % 26);
    }
    return text;
}

struct Data {
    std::vector<int32_t> keys;     // insertion order
    std::vector<int32_t> lookups;  // keys looked up
};

const Data& TheData() {
    static Data data = [] {
        Data d;
        int32_t n = RowCount();
        d.keys.resize(n);
        for (int32_t i = 0; i < n; ++i)
            d.keys[i] = i + 1;
        std::mt19937 random(42);
        std::shuffle(d.keys.begin(), d.keys.end(), random);
        std::uniform_int_distribution<int32_t> pick(1, n);
        for (int32_t i = 0; i < kLookups; ++i)
            d.lookups.push_back(pick(random));
        return d;
    }();
    return data;
}

// A fresh folder per engine run, removed when the run ends.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/vodbenchXXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a scratch folder");
        path_ = std::string(pattern) + "/";
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// ---- the engine -------------------------------------------------------------------------------

struct OurTable {
    explicit OurTable(const std::string& folder) : files(nullptr) {
        indexes.Add("PK", kIndexTypePrimaryKey, {{1}});
        indexes.Add("ByName", kIndexTypeIndex, {{2}});
        table = std::make_unique<FakeIndexedTable>(
            std::vector<FakeColumnSpec>{{kDataTypeInteger, 0, 0},
                                        {kDataTypeChar, 40, 0, kSubTypeVariable}},
            indexes);
        table->maxRowBufferSize = RowBufferBytes();
        table->maxIndexBufferSize = kCacheBudget - RowBufferBytes();
        owner = std::make_unique<FakeTableManager>(*table, files, folder);
        rows = std::make_unique<TVODRowsetManager>(owner.get());
        index = std::make_unique<TVODIndexManager>(owner.get());
        rows->Open();
        index->Open();
        values = std::make_unique<TVODRowsetRowValues>(table->GetColumns(), owner.get());
        primary = std::make_unique<TVODIndexNavigator>(index.get(), 0);
        byName = std::make_unique<TVODIndexNavigator>(index.get(), 1);
    }
    ~OurTable() {
        values->SetRow(nullptr);
        byName.reset();
        primary.reset();
        index.reset();
        rows.reset();
    }

    FakeIndexDefs indexes;
    TVODOSFileManager files;
    std::unique_ptr<FakeIndexedTable> table;
    std::unique_ptr<FakeTableManager> owner;
    std::unique_ptr<TVODRowsetManager> rows;
    std::unique_ptr<TVODIndexManager> index;
    std::unique_ptr<TVODRowsetRowValues> values;
    std::unique_ptr<TVODIndexNavigator> primary;
    std::unique_ptr<TVODIndexNavigator> byName;
};

void OursInsert(OurTable& ours, const Data& data) {
    TVODRowsetManager& rows = *ours.rows;
    TVODIndexManager& index = *ours.index;
    TVODContainedIndexKeyValues pkKey(&index.Layout(0));
    TVODContainedIndexKeyValues nameKey(&index.Layout(1));
    rows.BeginWrite();
    index.BeginWrite();
    int32_t done = 0;
    for (int32_t key : data.keys) {
        std::string text = TextOf(key);
        TVODRowsetRow* row = rows.AllocateBlock();
        ours.values->SetRow(row);
        int32_t id = rows.NextRowID();
        ours.values->GetValue(0)->SetAsInteger(id);
        ours.values->GetValue(1)->SetAsInteger(key);
        ours.values->GetValue(2)->SetAsString(text);
        row->IncUpdateCounter();
        rows.IncRowCount();
        int32_t rowNo = row->GetBlockNo();
        ours.values->SetRow(nullptr);
        rows.ReleaseBlock(row);
        pkKey.GetValue(0)->SetAsInteger(key);
        ours.primary->InsertKey(pkKey, rowNo);
        nameKey.GetValue(0)->SetAsString(text);
        nameKey.SetRowID(id);
        ours.byName->InsertKey(nameKey, rowNo);
        // The bulk flush between batches: every kFlushEvery rows, or sooner
        // when either cache holds its capacity in changed blocks (which it
        // may not evict), as SQLite spills its cache when it is full.
        if (++done % kFlushEvery == 0 || rows.GetWaitingCount() >= rows.GetCapacity() ||
            index.GetWaitingCount() >= index.GetCapacity()) {
            rows.SaveHeader(false);
            rows.TrimCache(true);
            index.SaveHeader(false);
            index.TrimCache(true);
        }
    }
    // Durable at commit: blocks and headers forced to disk.
    rows.EndWrite(true, true);
    index.EndWrite(true, true);
}

void OursLookup(OurTable& ours, const Data& data) {
    TVODContainedIndexKeyValues key(&ours.index->Layout(0));
    int64_t bytes = 0;
    for (int32_t k : data.lookups) {
        key.GetValue(0)->SetAsInteger(k);
        bool retry = false;
        if (ours.primary->Find(key, 0, retry, false) != 0)
            throw std::runtime_error("key not found");
        TVODRowsetRow* row = ours.rows->ReadBlock(
            static_cast<int32_t>(ours.primary->GetCurrentRowNo()), false, kDirectionNone, 1);
        ours.values->SetRow(row);
        int32_t length = 0;
        ours.values->GetValue(2)->GetRawStringBuffer(length);
        bytes += length;
        ours.values->SetRow(nullptr);
        ours.rows->ReleaseBlock(row);
    }
    if (bytes == 0)
        throw std::runtime_error("look-ups read nothing");
}

void OursWalk(OurTable& ours) {
    int64_t count = 0;
    int64_t bytes = 0;
    bool retry = false;
    TVODIndexNavigator& nav = *ours.byName;
    for (bool more = nav.First(retry); more; more = nav.Next(retry)) {
        int32_t length = 0;
        nav.CurrentKey().GetValue(0)->GetRawStringBuffer(length);
        bytes += length;
        ++count;
    }
    if (count != RowCount() || bytes == 0)
        throw std::runtime_error("walk missed rows");
}

void RunOurs(BenchRecorder& recorder) {
    const Data& data = TheData();
    ScratchFolder folder;
    BenchTimer insert;
    auto ours = std::make_unique<OurTable>(folder.Path());
    OursInsert(*ours, data);
    recorder.Phase("insert", insert);
    BenchTimer lookup;
    OursLookup(*ours, data);
    recorder.Phase("lookup", lookup);
    BenchTimer walk;
    OursWalk(*ours);
    recorder.Phase("walk", walk);
    ours.reset();
}

// ---- SQLite ---------------------------------------------------------------------------------

void Check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const char* sql) {
    Check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

void SqliteInsert(sqlite3* db, const Data& data) {
    Exec(db, "PRAGMA cache_size = -8192");
    Exec(db, "PRAGMA journal_mode = DELETE");
    Exec(db, "PRAGMA synchronous = FULL");
    Exec(db, "CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(40))");
    Exec(db, "CREATE INDEX t_v ON t (v)");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(db, sqlite3_prepare_v2(db, "INSERT INTO t (k, v) VALUES (?, ?)", -1, &insert, nullptr),
          "prepare");
    for (int32_t key : data.keys) {
        std::string text = TextOf(key);
        sqlite3_bind_int(insert, 1, key);
        sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        Check(db, sqlite3_step(insert), "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
}

void SqliteLookup(sqlite3* db, const Data& data) {
    sqlite3_stmt* select = nullptr;
    Check(db, sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &select, nullptr),
          "prepare");
    int64_t bytes = 0;
    for (int32_t k : data.lookups) {
        sqlite3_bind_int(select, 1, k);
        if (sqlite3_step(select) != SQLITE_ROW)
            throw std::runtime_error("key not found");
        sqlite3_column_text(select, 0);
        bytes += sqlite3_column_bytes(select, 0);
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    if (bytes == 0)
        throw std::runtime_error("look-ups read nothing");
}

void SqliteWalk(sqlite3* db) {
    sqlite3_stmt* select = nullptr;
    Check(db, sqlite3_prepare_v2(db, "SELECT v FROM t ORDER BY v", -1, &select, nullptr),
          "prepare");
    int64_t count = 0;
    int64_t bytes = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        sqlite3_column_text(select, 0);
        bytes += sqlite3_column_bytes(select, 0);
        ++count;
    }
    sqlite3_finalize(select);
    if (count != RowCount() || bytes == 0)
        throw std::runtime_error("walk missed rows");
}

void RunSqlite(BenchRecorder& recorder) {
    const Data& data = TheData();
    ScratchFolder folder;
    std::string path = folder.Path() + "bench.sqlite";
    sqlite3* db = nullptr;
    BenchTimer insert;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("SQLite open failed");
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};
    SqliteInsert(db, data);
    recorder.Phase("insert", insert);
    BenchTimer lookup;
    SqliteLookup(db, data);
    recorder.Phase("lookup", lookup);
    BenchTimer walk;
    SqliteWalk(db);
    recorder.Phase("walk", walk);
}

}  // namespace

int main() {
    const char* roundsText = getenv("VOD_BENCH_ROUNDS");
    BenchComparison comparison;
    comparison.title = std::to_string(RowCount()) + " rows, " + std::to_string(kLookups) +
                       " look-ups, ordered walk of the text index";
    comparison.phases = {"insert", "lookup", "walk"};
    comparison.ours = {"ours", RunOurs};
    comparison.theirs = {"SQLite", RunSqlite};
    comparison.rounds = roundsText && atoi(roundsText) > 0 ? atoi(roundsText) : 3;
    comparison.settings =
        "cache budget " + std::to_string(kCacheBudget) +
        " bytes each (SQLite cache_size = -8192; " + "ours MaxRowBufferSize " +
        std::to_string(RowBufferBytes()) + " + MaxIndexBufferSize " +
        std::to_string(kCacheBudget - RowBufferBytes()) +
        "); durability: SQLite journal_mode DELETE, synchronous FULL; ours EndWrite with "
        "flush to disk";
    return RunBenchComparison(comparison);
}
