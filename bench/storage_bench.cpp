// First storage benchmark: the same rows, look-ups and ordered walk on the
// engine's row and index files and on SQLite, in one run, on disk in a
// scratch folder.
//
//   insert  N rows of (Integer key, VARCHAR(40)) in random key order into a
//           table with a primary key and an index on the text column
//           (SQLite: one transaction of prepared INSERTs)
//   lookup  100,000 random point look-ups by key, reading the text
//   walk    every row in the order of the text index, reading the text
//           (SQLite: SELECT ... ORDER BY the indexed column)
//
// N defaults to 1,000,000; VOD_BENCH_ROWS sets another. Each figure is
// printed with the ratio ours / SQLite at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodrowfile.h"
#include "tests/engine/storage/index_fakes.h"

namespace {

constexpr int32_t kLookups = 100000;
constexpr int32_t kFlushEvery = 10000;
constexpr int32_t kBufferBytes = 8 * 1024 * 1024;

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

std::string ScratchFolder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/vodbenchXXXXXX";
        std::string path = mkdtemp(pattern) ? pattern : "/tmp";
        return path + "/";
    }();
    return folder;
}

std::map<std::string, double> seconds;

// ---- the engine -------------------------------------------------------------------------------

struct OurTable {
    OurTable() : files(nullptr) {
        indexes.Add("PK", kIndexTypePrimaryKey, {{1}});
        indexes.Add("ByName", kIndexTypeIndex, {{2}});
        table = std::make_unique<FakeIndexedTable>(
            std::vector<FakeColumnSpec>{{kDataTypeInteger, 0, 0},
                                        {kDataTypeChar, 40, 0, kSubTypeVariable}},
            indexes);
        table->maxRowBufferSize = kBufferBytes;
        table->maxIndexBufferSize = kBufferBytes;
        owner = std::make_unique<FakeTableManager>(*table, files, ScratchFolder());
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

std::unique_ptr<OurTable> ours;

void OursInsert(benchmark::State& state) {
    const Data& data = TheData();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ours = std::make_unique<OurTable>();
        TVODRowsetManager& rows = *ours->rows;
        TVODIndexManager& index = *ours->index;
        TVODContainedIndexKeyValues pkKey(&index.Layout(0));
        TVODContainedIndexKeyValues nameKey(&index.Layout(1));
        rows.BeginWrite();
        index.BeginWrite();
        int32_t done = 0;
        for (int32_t key : data.keys) {
            std::string text = TextOf(key);
            TVODRowsetRow* row = rows.AllocateBlock();
            ours->values->SetRow(row);
            int32_t id = rows.NextRowID();
            ours->values->GetValue(0)->SetAsInteger(id);
            ours->values->GetValue(1)->SetAsInteger(key);
            ours->values->GetValue(2)->SetAsString(text);
            row->IncUpdateCounter();
            rows.IncRowCount();
            int32_t rowNo = row->GetBlockNo();
            ours->values->SetRow(nullptr);
            rows.ReleaseBlock(row);
            pkKey.GetValue(0)->SetAsInteger(key);
            ours->primary->InsertKey(pkKey, rowNo);
            nameKey.GetValue(0)->SetAsString(text);
            nameKey.SetRowID(id);
            ours->byName->InsertKey(nameKey, rowNo);
            // The table manager's bulk flush while a transaction runs.
            if (++done % kFlushEvery == 0) {
                rows.SaveHeader(false);
                rows.TrimCache(true);
                index.SaveHeader(false);
                index.TrimCache(true);
            }
        }
        rows.EndWrite(true, true);
        index.EndWrite(true, true);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds["insert ours"] = elapsed.count();
    }
}

void OursLookup(benchmark::State& state) {
    const Data& data = TheData();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        TVODContainedIndexKeyValues key(&ours->index->Layout(0));
        int64_t bytes = 0;
        for (int32_t k : data.lookups) {
            key.GetValue(0)->SetAsInteger(k);
            bool retry = false;
            if (ours->primary->Find(key, 0, retry, false) != 0)
                state.SkipWithError("key not found");
            TVODRowsetRow* row = ours->rows->ReadBlock(
                static_cast<int32_t>(ours->primary->GetCurrentRowNo()), false, kDirectionNone, 1);
            ours->values->SetRow(row);
            int32_t length = 0;
            ours->values->GetValue(2)->GetRawStringBuffer(length);
            bytes += length;
            ours->values->SetRow(nullptr);
            ours->rows->ReleaseBlock(row);
        }
        benchmark::DoNotOptimize(bytes);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds["lookup ours"] = elapsed.count();
    }
}

void OursWalk(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int64_t count = 0;
        int64_t bytes = 0;
        bool retry = false;
        TVODIndexNavigator& nav = *ours->byName;
        for (bool more = nav.First(retry); more; more = nav.Next(retry)) {
            int32_t length = 0;
            nav.CurrentKey().GetValue(0)->GetRawStringBuffer(length);
            bytes += length;
            ++count;
        }
        if (count != RowCount())
            state.SkipWithError("walk missed rows");
        benchmark::DoNotOptimize(bytes);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds["walk ours"] = elapsed.count();
    }
}

// ---- SQLite ---------------------------------------------------------------------------------

sqlite3* db = nullptr;

void Check(int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "SQLite %s: %s\n", what, sqlite3_errmsg(db));
        exit(1);
    }
}

void Exec(const char* sql) {
    Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

void SqliteInsert(benchmark::State& state) {
    const Data& data = TheData();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::string path = ScratchFolder() + "bench.sqlite";
        std::filesystem::remove(path);
        Check(sqlite3_open(path.c_str(), &db), "open");
        // The same cache size as the engine's files.
        Exec("PRAGMA cache_size = -8192");
        Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(40))");
        Exec("CREATE INDEX t_v ON t (v)");
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO t (k, v) VALUES (?, ?)", -1, &insert, nullptr),
              "prepare");
        for (int32_t key : data.keys) {
            std::string text = TextOf(key);
            sqlite3_bind_int(insert, 1, key);
            sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            Check(sqlite3_step(insert), "insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds["insert SQLite"] = elapsed.count();
    }
}

void SqliteLookup(benchmark::State& state) {
    const Data& data = TheData();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sqlite3_stmt* select = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &select, nullptr),
              "prepare");
        int64_t bytes = 0;
        for (int32_t k : data.lookups) {
            sqlite3_bind_int(select, 1, k);
            if (sqlite3_step(select) != SQLITE_ROW)
                state.SkipWithError("key not found");
            sqlite3_column_text(select, 0);
            bytes += sqlite3_column_bytes(select, 0);
            sqlite3_reset(select);
        }
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(bytes);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds["lookup SQLite"] = elapsed.count();
    }
}

void SqliteWalk(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sqlite3_stmt* select = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT v FROM t ORDER BY v", -1, &select, nullptr),
              "prepare");
        int64_t count = 0;
        int64_t bytes = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sqlite3_column_text(select, 0);
            bytes += sqlite3_column_bytes(select, 0);
            ++count;
        }
        sqlite3_finalize(select);
        if (count != RowCount())
            state.SkipWithError("walk missed rows");
        benchmark::DoNotOptimize(bytes);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds["walk SQLite"] = elapsed.count();
    }
}

}  // namespace

// Registration order is run order: each look-up and walk uses the tables
// its engine's insert built.
BENCHMARK(OursInsert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteInsert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursLookup)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteLookup)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursWalk)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWalk)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TheData();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n%d rows, %d look-ups\n", RowCount(), kLookups);
    printf("%-8s %12s %12s %10s\n", "phase", "ours (ms)", "SQLite (ms)", "ours/SQLite");
    for (const char* phase : {"insert", "lookup", "walk"}) {
        auto mine = seconds.find(std::string(phase) + " ours");
        auto theirs = seconds.find(std::string(phase) + " SQLite");
        if (mine == seconds.end() || theirs == seconds.end())
            continue;
        printf("%-8s %12.1f %12.1f %10.2f\n", phase, mine->second * 1000, theirs->second * 1000,
               mine->second / theirs->second);
    }
    ours.reset();
    if (db)
        sqlite3_close(db);
    std::filesystem::remove_all(ScratchFolder());
    return 0;
}
