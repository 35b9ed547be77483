// Many-table joins over indexed join columns: eight tables of ten rows,
// joined in a chain, a star and with outer joins, must answer the rows
// SQLite answers on the same data, and within a bound that a nested loop
// over every combination (10^8 of them) could never meet: each inner table
// is reached through its join condition's index.

#include <chrono>

#include "tests/engine/components/sqlite_mirror.h"

namespace comptest {
namespace vodcomps_join_test {

constexpr int kTables = 8;
constexpr int kRows = 10;

class JoinTest : public ComponentsTest {
protected:
    ScratchFolder memory{"/dev/shm"};
    TSQLite lite;

    // Tables j1..j8 (id, k, v): id 1..10, k = id mod 3 (or NULL for id 10)
    // and v; indexes on id and k; the same rows in SQLite.
    TVODDatabase& Tables() {
        TVODSession& session = NewSession();
        session.SetLocalConfigPath(memory.Path());
        session.SetLocalTempTablesPath(memory.Path());
        session.Execute("CREATE DATABASE Joins PATH " + Quoted(memory.Path() + "/Joins/"));
        TVODDatabase& db = NewDatabase("DB", "Joins");
        for (int t = 1; t <= kTables; ++t) {
            const std::string name = "j" + std::to_string(t);
            std::vector<std::string> statements = {
                "CREATE TABLE " + name + " (id INTEGER, k INTEGER, v VARCHAR(10))",
                "CREATE INDEX " + name + "id ON " + name + " (id)",
                "CREATE INDEX " + name + "k ON " + name + " (k)"};
            std::string insert = "INSERT INTO " + name + " VALUES ";
            for (int i = 1; i <= kRows; ++i)
                insert += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " +
                          (i == kRows ? std::string("NULL") : std::to_string(i % 3)) + ", '" +
                          name + "-" + std::to_string(i) + "')";
            statements.push_back(insert);
            for (const std::string& statement : statements) {
                db.Execute(statement);
                lite.Execute(statement);
            }
        }
        return db;
    }
};

// Joins j1..j8 with Kind, each table's condition built by On from its own
// name and the name of the table before it.
std::string Chain(const std::string& select, const std::string& kind,
                  std::string (*on)(const std::string&, const std::string&),
                  const std::string& rest = "") {
    std::string sql = select + " FROM j1";
    for (int t = 2; t <= kTables; ++t) {
        const std::string name = "j" + std::to_string(t);
        sql += " " + kind + " " + name + " ON " + on(name, "j" + std::to_string(t - 1));
    }
    return sql + rest;
}

std::string ById(const std::string& name, const std::string& before) {
    return name + ".id = " + before + ".id";
}
std::string ToFirst(const std::string& name, const std::string&) {
    return name + ".id = j1.id";
}
std::string ByKey(const std::string& name, const std::string& before) {
    return name + ".k = " + before + ".k AND " + name + ".id = " + before + ".id + 1";
}
std::string Shifted(const std::string& name, const std::string& before) {
    return name + ".id = " + before + ".id + 1";
}

TEST_F(JoinTest, EightTablesOverIndexedColumnsAnswerAsSQLiteDoesAndQuickly) {
    Tables();
    const std::string all = "SELECT j1.id, j2.v, j4.k, j8.v";
    const std::vector<std::string> cases = {
        Chain(all, "INNER JOIN", ById),
        Chain(all, "INNER JOIN", ToFirst),
        Chain(all, "INNER JOIN", ById, " WHERE j5.id = 4"),
        Chain(all, "INNER JOIN", ById, " WHERE j8.k = 2 ORDER BY j1.id DESC"),
        // Rows whose k or whose shifted id meets nothing on the left side.
        Chain(all, "LEFT OUTER JOIN", ByKey),
        Chain(all, "LEFT OUTER JOIN", Shifted),
        Chain(all, "INNER JOIN", Shifted),
        Chain("SELECT COUNT(*), MAX(j8.v)", "INNER JOIN", ById),
        "SELECT j1.v, j8.v FROM j1, j2, j3, j4, j5, j6, j7, j8 WHERE j2.id = j1.id AND j3.id = "
        "j2.id AND j4.id = j3.id AND j5.id = j4.id AND j6.id = j5.id AND j7.id = j6.id AND j8.id = "
        "j7.id",
        // Join equalities that the join filters hold, beside conditions they
        // do not: a column sum, an order and an equality across types.
        "SELECT j1.v, j3.v FROM j1, j2, j3 WHERE j2.id = j1.id AND j3.id = j2.id AND "
        "j3.k + j1.id > 5",
        "SELECT j1.v, j3.v FROM j1, j2, j3 WHERE j2.id = j1.id AND j3.id = j2.id AND j3.v > j1.v",
        "SELECT j1.v, j3.v FROM j1, j2, j3 WHERE j2.id = j1.id AND j3.id = j2.id AND j3.id = j1.k",
        "SELECT j1.v, j8.v FROM j1, j2, j3, j4, j5, j6, j7, j8 WHERE j8.id = j7.id AND j7.id = "
        "j6.id AND j6.id = j5.id AND j5.id = j4.id AND j4.id = j3.id AND j3.id = j2.id AND j2.id = "
        "j1.id AND j1.k = 1",
        // The last tables reach the first through the ones between.
        "SELECT j1.v, j8.v FROM j8 INNER JOIN j7 ON j7.id = j8.id INNER JOIN j6 ON j6.id = j7.id "
        "INNER JOIN j5 ON j5.id = j6.id INNER JOIN j4 ON j4.id = j5.id INNER JOIN j3 ON j3.id = "
        "j4.id INNER JOIN j2 ON j2.id = j3.id INNER JOIN j1 ON j1.id = j2.id WHERE j1.k = 0",
    };
    for (const std::string& sql : cases) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> rows = EngineRows(sql);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(rows, lite.Rows(sql)) << sql;
        EXPECT_FALSE(rows.empty()) << sql;
        // Far above what an indexed join needs even in a sanitized build on
        // a loaded machine, far below the minutes of a nested loop over all
        // the combinations.
        EXPECT_LT(elapsed, std::chrono::seconds(15)) << sql;
    }
}

// A table smaller than the driver leads the joins when it is inner joined
// all the way; reached through an outer join it may not, or the rows of the
// outer side that meet nothing would be lost.
TEST_F(JoinTest, SmallerTableLeadsOnlyWhereNoOuterJoinLiesBetween) {
    TVODDatabase& db = Tables();
    for (const std::string& statement :
         {std::string("CREATE TABLE s (id INTEGER)"), std::string("CREATE INDEX sid ON s (id)"),
          std::string("INSERT INTO s VALUES (2), (3)")}) {
        db.Execute(statement);
        lite.Execute(statement);
    }
    // Ours and SQLite's text: a join written after another nests inside
    // it, which SQLite is told with parentheses.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT j1.id, s.id FROM j1 INNER JOIN s ON s.id = j1.id",
         "SELECT j1.id, s.id FROM j1 INNER JOIN s ON s.id = j1.id"},
        {"SELECT j1.id, j2.id, s.id FROM j1 LEFT OUTER JOIN j2 ON j2.id = j1.k INNER JOIN s ON "
         "s.id = j2.id",
         "SELECT j1.id, j2.id, s.id FROM j1 LEFT OUTER JOIN (j2 INNER JOIN s ON s.id = j2.id) "
         "ON j2.id = j1.k"},
        {"SELECT j1.id, j2.id, s.id FROM j1 INNER JOIN j2 ON j2.id = j1.k INNER JOIN s ON s.id = "
         "j2.id",
         "SELECT j1.id, j2.id, s.id FROM j1 INNER JOIN j2 ON j2.id = j1.k INNER JOIN s ON s.id = "
         "j2.id"},
    };
    for (const auto& [ours, theirs] : cases) {
        const std::vector<std::string> rows = EngineRows(ours);
        EXPECT_EQ(rows, lite.Rows(theirs)) << ours;
        EXPECT_FALSE(rows.empty()) << ours;
    }
}

}  // namespace vodcomps_join_test
}  // namespace comptest
