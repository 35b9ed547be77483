// Compiling long SQL texts: filters of 1,000 to 100,000 conditions joined
// by AND or by OR, IN lists of 2,000 and 200,000 members, select lists of 1,000 and 10,000
// constants and a chain of 1,000 joined tables, each parsed and validated by our SQL layer against
// the two-table fake catalog of the validater tests, and prepared by
// SQLite (sqlite3_prepare_v2) over the same two tables. Each workload is a
// comparison of its own, so its peak memory is its own. SQLite refuses
// texts beyond its compiled limits (expression depth, columns, tables in a
// join); a refusal is reported with SQLite's message, and its time is the
// time to refuse.
//
//   sql_compile_bench [workload-name-part]   (VOD_BENCH_ROUNDS sets the rounds)

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "tests/engine/sql/sqlvalid_fixture.h"

namespace {

struct Workload {
    std::string name;
    std::string text;
    int units;
};

std::string Conditions(int count, const char* joiner) {
    std::string text = "SELECT _ID FROM Companies WHERE ";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += joiner;
        text += std::string(joiner[1] == 'A' ? "_ID <> " : "_ID = ") + std::to_string(i);
    }
    return text;
}

std::string InList(int count) {
    std::string text = "SELECT _ID FROM Companies WHERE _ID IN (";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? ", " : "") + std::to_string(i);
    return text + ")";
}

std::string Constants(int count) {
    std::string text = "SELECT ";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? ", " : "") + std::to_string(i);
    return text + " FROM Companies";
}

std::string JoinChain(int tables) {
    std::string text = "SELECT T0._ID FROM Companies T0";
    for (int i = 1; i < tables; ++i) {
        const std::string me = "T" + std::to_string(i);
        const std::string before = "T" + std::to_string(i - 1);
        text += " JOIN Sites " + me + " ON " + me +
                (i == 1 ? "._fkCompanies = T0._ID" : "._ID = " + before + "._ID");
    }
    return text;
}

std::vector<Workload> Workloads() {
    std::vector<Workload> all;
    for (int count : {1000, 10000, 100000}) {
        all.push_back({"AND-" + std::to_string(count), Conditions(count, " AND "), count});
        all.push_back({"OR-" + std::to_string(count), Conditions(count, " OR "), count});
    }
    for (int count : {2000, 200000})
        all.push_back({"IN-" + std::to_string(count), InList(count), count});
    for (int count : {1000, 10000})
        all.push_back({"SELECT-" + std::to_string(count), Constants(count), count});
    all.push_back({"JOIN-1000", JoinChain(1000), 1000});
    return all;
}

void RunOurs(const std::string& text, const std::string& phase, BenchRecorder& recorder) {
    TVODExprParser parser;
    TVODExprValidater validater;
    validtest::TFakeCatalogExpr expr(parser, validater, validtest::TFakeCatalogExpr::TMode::Query);
    BenchTimer timer;
    expr.SetText(text);
    expr.Compile();
    validater.ReleaseReferences();
    recorder.Phase(phase, timer);
}

void RunSqlite(const std::string& text, const std::string& phase, BenchRecorder& recorder) {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK)
        throw std::runtime_error("cannot open an in-memory database");
    const char* schema =
        "CREATE TABLE Companies (_ID INTEGER, _Name VARCHAR(40), _Status SMALLINT, _Website "
        "CHAR(100), _Created TIMESTAMP, _Notes CLOB, _Active BOOLEAN, _Amount DECIMAL(18, 2), "
        "_Founded DATE, _Code CHAR(20), _Memo CHAR(2000), _Logo BLOB);"
        "CREATE TABLE Sites (_ID INTEGER, _Name VARCHAR(40), _Town VARCHAR(30), _fkCompanies "
        "INTEGER);";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    BenchTimer timer;
    sqlite3_stmt* statement = nullptr;
    const int code =
        sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &statement, nullptr);
    recorder.Phase(phase, timer);
    if (code != SQLITE_OK)
        fprintf(stderr, "SQLite refuses %s: %s\n", phase.c_str(), sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    const char* roundsText = getenv("VOD_BENCH_ROUNDS");
    const int rounds = roundsText && atoi(roundsText) > 0 ? atoi(roundsText) : 3;
    const std::string only = argc > 1 ? argv[1] : "";
    int failed = 0;
    for (const Workload& workload : Workloads()) {
        if (!only.empty() && workload.name.find(only) == std::string::npos)
            continue;
        BenchComparison comparison;
        comparison.title = "\n" + workload.name + ": " + std::to_string(workload.text.size()) +
                           " characters of SQL, parsed and validated (ours) or prepared (SQLite)";
        comparison.phases = {workload.name};
        const std::string text = workload.text;
        const std::string phase = workload.name;
        comparison.ours = {"ours", [text, phase](BenchRecorder& r) { RunOurs(text, phase, r); }};
        comparison.theirs = {"SQLite",
                             [text, phase](BenchRecorder& r) { RunSqlite(text, phase, r); }};
        comparison.rounds = rounds;
        comparison.units = workload.units;
        comparison.unitName = workload.name.rfind("JOIN", 0) == 0     ? "table"
                              : workload.name.rfind("SELECT", 0) == 0 ? "select item"
                              : workload.name.rfind("IN", 0) == 0     ? "member"
                                                                      : "condition";
        comparison.settings = "SQLite " + std::string(sqlite3_libversion()) +
                              ", in-memory database with the same two tables; one compile per "
                              "round in a fresh child process";
        failed |= RunBenchComparison(comparison);
    }
    return failed;
}
