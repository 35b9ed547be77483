// Query shapes through the query component, checked against the rows a
// user expects: grouping with HAVING and DISTINCT, aggregates inside larger
// expressions and over no rows, joins without column conditions,
// three-valued logic in WHERE, and numbers in ORDER BY.

#include <pthread.h>

#include <functional>
#include <optional>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class QueryShapesTest : public DemoComponentsTest {
protected:
    // The rows of Sql, each row's fields joined by "|", "NULL" for a NULL.
    std::vector<std::string> Rows(const std::string& sql) { return QueryRows(sql); }

    // Rows(sql) sorted, for results whose order the query leaves open.
    std::vector<std::string> SortedRows(const std::string& sql) {
        std::vector<std::string> rows = Rows(sql);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

using Strings = std::vector<std::string>;

TEST_F(QueryShapesTest, GroupsAggregatesAndJoinsGiveTheExpectedRows) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE t (a INTEGER, b INTEGER)");
    db.Execute("INSERT INTO t VALUES (99, 1), (47, 2), (12, 2)");
    db.Execute("CREATE TABLE tab0 (col2 INTEGER)");
    db.Execute("INSERT INTO tab0 VALUES (99), (47), (10)");
    struct Case {
        const char* sql;
        Strings rows;
    };
    const Case cases[] = {
        // HAVING on a grouping column reads the group's value.
        {"SELECT a FROM t GROUP BY a HAVING a >= 0", {"12", "47", "99"}},
        {"SELECT a, COUNT(*) FROM t GROUP BY a HAVING a >= 40", {"47|1", "99|1"}},
        {"SELECT a FROM t GROUP BY a HAVING NOT a IS NULL", {"12", "47", "99"}},
        {"SELECT COUNT(*) FROM t GROUP BY b HAVING b > 1", {"2"}},
        {"SELECT b, SUM(a) FROM t GROUP BY b HAVING b + SUM(a) > 61", {"1|99"}},
        {"SELECT a FROM t GROUP BY a HAVING COUNT(*) > 0", {"12", "47", "99"}},
        // AVG inside a larger expression (the dialect's AVG of integers is
        // an integer).
        {"SELECT - AVG(col2) FROM tab0", {"-52"}},
        {"SELECT CAST(AVG(50) AS INTEGER) FROM tab0", {"50"}},
        {"SELECT AVG(col2) + 0 FROM tab0 GROUP BY col2", {"10", "47", "99"}},
        {"SELECT col2 * 2 - AVG(col2) FROM tab0 GROUP BY col2", {"10", "47", "99"}},
        {"SELECT SUM(col2) / COUNT(col2) - AVG(col2) FROM tab0", {"0"}},
        // A join whose ON condition reads no column keeps every table.
        {"SELECT COUNT(*) FROM tab0 a JOIN tab0 b ON 90 IS NOT NULL, tab0 c", {"27"}},
        {"SELECT COUNT(*) FROM tab0 a JOIN tab0 b ON 1 = 1, tab0 c", {"27"}},
        {"SELECT COUNT(*) FROM tab0 a JOIN tab0 b ON 90 IS NOT NULL "
         "JOIN tab0 c ON a.col2 = c.col2",
         {"9"}},
        {"SELECT COUNT(*) FROM tab0 a JOIN tab0 b ON a.col2 > 20 JOIN tab0 c ON a.col2 = c.col2",
         {"6"}},
        // DISTINCT applies to grouped rows, over the visible items only.
        {"SELECT DISTINCT b FROM t GROUP BY a, b", {"1", "2"}},
        {"SELECT DISTINCT COUNT(*) FROM t GROUP BY a", {"1"}},
        {"SELECT DISTINCT b, COUNT(*) FROM t GROUP BY a, b", {"1|1", "2|1"}},
        // Over no rows: NULL for MAX, MIN, SUM and AVG, 0 for COUNT.
        {"SELECT MAX(48), SUM(84), COUNT(*) FROM t WHERE 1 = 0", {"NULL|NULL|0"}},
        {"SELECT MIN(a), AVG(7), COUNT(b), COUNT(*) + 1, 5 FROM t WHERE a > 1000",
         {"NULL|NULL|0|1|5"}},
        {"SELECT SUM(84) * 2 FROM t WHERE 1 = 0", {"NULL"}},
        {"SELECT MAX(48) FROM t GROUP BY a HAVING a > 1000", {}},
        // A sub-query inside an aggregate's argument keeps its own
        // aggregate, run again for every row.
        {"SELECT MIN((SELECT MAX(s.a) FROM t s WHERE s.b = t.b)) FROM t", {"47"}},
        {"SELECT b, COUNT((SELECT MAX(s.col2) FROM tab0 s WHERE s.col2 > t.a)) FROM t GROUP BY b",
         {"1|0", "2|2"}},
        // A correlated sub-query in an inner join's ON condition sees the
        // rows being joined.
        {"SELECT x.a, y.col2 FROM t x JOIN tab0 y ON y.col2 > x.a AND "
         "(SELECT MAX(s.a) FROM t s WHERE s.b = x.b) = x.a",
         {"47|99"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SortedRows(c.sql), c.rows) << c.sql;
}

// UPDATE counts every row its WHERE matched, also a row whose new values
// equal the old ones (NULL given to a NULL).
TEST_F(QueryShapesTest, UpdateCountsEveryMatchedRow) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE t (a INTEGER, b INTEGER)");
    db.Execute("INSERT INTO t VALUES (1, NULL), (2, NULL), (3, 5)");
    auto rowsAffected = [&](const std::string& sql) {
        auto query = DemoQuery(sql);
        query->ExecuteStatement();
        return query->RowsAffected();
    };
    EXPECT_EQ(rowsAffected("UPDATE t SET b = NULL WHERE b IS NULL"), 2);
    EXPECT_EQ(rowsAffected("UPDATE t SET b = b * 2 WHERE a > 0"), 3);
    EXPECT_EQ(rowsAffected("UPDATE t SET b = 10 WHERE a > 2"), 1);
    EXPECT_EQ(SortedRows("SELECT a, b FROM t"), (Strings{"1|NULL", "2|NULL", "3|10"}));
}

// A number in ORDER BY is a constant expression, as any other: it orders
// nothing (rows come in the table's order) and names no select item, so a
// number past the select list is accepted too.
TEST_F(QueryShapesTest, NumberInOrderByIsAConstant) {
    TVODDatabase& db = DemoDatabase(0);
    std::string columns;
    for (int i = 1; i <= 14; ++i)
        columns += (i > 1 ? ", c" : "c") + std::to_string(i) + " INTEGER";
    db.Execute("CREATE TABLE wide (" + columns + ")");
    db.Execute("INSERT INTO wide (c1, c2) VALUES (3, 1), (1, 3), (2, 2)");
    EXPECT_EQ(Rows("SELECT * FROM wide ORDER BY 99").size(), 3u);
    EXPECT_EQ(Rows("SELECT c1, c2 FROM wide ORDER BY 99"), (Strings{"3|1", "1|3", "2|2"}));
    EXPECT_EQ(Rows("SELECT c1, c2 FROM wide ORDER BY 2"), (Strings{"3|1", "1|3", "2|2"}));
    EXPECT_EQ(Rows("SELECT c1, c2 FROM wide ORDER BY c2"), (Strings{"3|1", "2|2", "1|3"}));
}

// AND, OR and NOT over TRUE, FALSE and NULL through WHERE on real rows:
// every combination of two Boolean columns, with and without indexes on
// them, against the truth tables of three-valued logic.
TEST_F(QueryShapesTest, ThreeValuedLogicInWhere) {
    using Tri = std::optional<bool>;
    auto And = [](Tri x, Tri y) -> Tri {
        if (x == false || y == false)
            return false;
        if (!x || !y)
            return std::nullopt;
        return true;
    };
    auto Or = [](Tri x, Tri y) -> Tri {
        if (x == true || y == true)
            return true;
        if (!x || !y)
            return std::nullopt;
        return false;
    };
    auto Not = [](Tri x) -> Tri { return x ? Tri(!*x) : std::nullopt; };
    const Tri values[] = {true, false, std::nullopt};
    auto Text = [](Tri x) { return x ? (*x ? "TRUE" : "FALSE") : "NULL"; };

    TVODDatabase& db = DemoDatabase(0);
    for (const char* table : {"plain", "indexed"}) {
        db.Execute(std::string("CREATE TABLE ") + table + " (id INTEGER, p BOOLEAN, q BOOLEAN)");
        int id = 0;
        for (Tri p : values)
            for (Tri q : values)
                db.Execute(std::string("INSERT INTO ") + table + " VALUES (" +
                           std::to_string(++id) + ", " + Text(p) + ", " + Text(q) + ")");
    }
    db.Execute("CREATE INDEX ip ON indexed (p)");
    db.Execute("CREATE INDEX iq ON indexed (q)");

    struct Case {
        const char* where;
        std::function<Tri(Tri, Tri)> truth;
    };
    const Case cases[] = {
        {"p AND q", [&](Tri p, Tri q) { return And(p, q); }},
        {"p OR q", [&](Tri p, Tri q) { return Or(p, q); }},
        {"NOT p", [&](Tri p, Tri) { return Not(p); }},
        {"NOT (p AND q)", [&](Tri p, Tri q) { return Not(And(p, q)); }},
        {"NOT (p OR q)", [&](Tri p, Tri q) { return Not(Or(p, q)); }},
        {"NOT (NOT p)", [&](Tri p, Tri) { return p; }},
        {"NOT (p AND FALSE)", [&](Tri p, Tri) { return Not(And(p, false)); }},
        {"NOT (p AND TRUE)", [&](Tri p, Tri) { return Not(p); }},
        {"NOT (p OR TRUE)", [&](Tri, Tri) { return Tri(false); }},
        {"NOT (p OR FALSE)", [&](Tri p, Tri) { return Not(p); }},
        {"p AND CAST(NULL AS BOOLEAN)", [&](Tri p, Tri) { return And(p, std::nullopt); }},
        {"NOT (p AND CAST(NULL AS BOOLEAN))",
         [&](Tri p, Tri) { return Not(And(p, std::nullopt)); }},
        {"NOT (p OR CAST(NULL AS BOOLEAN))", [&](Tri p, Tri) { return Not(Or(p, std::nullopt)); }},
        {"NOT (p AND NOT q)", [&](Tri p, Tri q) { return Not(And(p, Not(q))); }},
        {"NOT (p = TRUE OR q = FALSE)",
         [&](Tri p, Tri q) { return Not(Or(p, q ? Tri(!*q) : std::nullopt)); }},
        {"NOT (NOT (p OR q) AND q)", [&](Tri p, Tri q) { return Not(And(Not(Or(p, q)), q)); }},
        {"NOT (p AND EXISTS (SELECT * FROM plain WHERE id = 1))",
         [&](Tri p, Tri) { return Not(p); }},
        {"NOT (q OR NOT EXISTS (SELECT * FROM plain WHERE id = 0))",
         [&](Tri, Tri q) { return Not(Or(q, true)); }},
        {"(p AND q) IS NULL", [&](Tri p, Tri q) { return Tri(!And(p, q).has_value()); }},
        {"NOT ((p OR q) IS NULL)", [&](Tri p, Tri q) { return Tri(Or(p, q).has_value()); }},
    };
    for (const char* table : {"plain", "indexed"})
        for (const Case& c : cases) {
            Strings expected;
            int id = 0;
            for (Tri p : values)
                for (Tri q : values) {
                    ++id;
                    if (c.truth(p, q) == true)
                        expected.push_back(std::to_string(id));
                }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(SortedRows(std::string("SELECT id FROM ") + table + " WHERE " + c.where),
                      expected)
                << table << ": " << c.where;
        }
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

// Runs work on a thread with a stack of stackSize bytes and waits for it.
void RunOnThread(size_t stackSize, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    auto* task = new std::function<void()>(work);
    const int made = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            std::unique_ptr<std::function<void()>> owned(
                static_cast<std::function<void()>*>(argument));
            (*owned)();
            return nullptr;
        },
        task);
    pthread_attr_destroy(&attributes);
    if (made != 0) {
        delete task;
        FAIL() << "no thread";
    }
    pthread_join(thread, nullptr);
}

// Operator chains of many operands (a text of megabytes, shallow for the
// parser) prepare and run and give their answer, on the main thread and on
// a thread with a 1 MB stack. A walk that recursed once per operand would
// need at least 16 bytes of stack per level: 100,000 levels overflow the
// thread's stack, so the thread's chains catch every such walk.
TEST_F(QueryShapesTest, LongOperatorChainsRunWithoutCrash) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE t (A INTEGER)");
    db.Execute("INSERT INTO t VALUES (1), (2), (3)");
    auto chain = [](int terms, const std::string& term, const std::string& op) {
        std::string text;
        text.reserve(static_cast<size_t>(terms) * (term.size() + op.size()));
        for (int i = 0; i < terms; ++i)
            text += (i > 0 ? op : "") + term;
        return text;
    };
    // The answer, or the error in its place.
    auto answer = [&](const std::string& sql) {
        try {
            Strings rows = Rows(sql);
            std::string text;
            for (const std::string& row : rows)
                text += (text.empty() ? "" : ";") + row;
            return text;
        } catch (const EVODError& e) {
            return "error " + std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
        }
    };
    // The chains of the kinds asked for.
    enum { kAnd = 1, kSum = 2, kOr = 4, kHaving = 8, kJoinOn = 16, kJoinAnd = 32 };
    auto run = [&](int terms, int kinds) {
        std::vector<std::pair<std::string, std::string>> cases;
        if (kinds & kAnd)
            cases.emplace_back("SELECT COUNT(*) FROM t WHERE " + chain(terms, "A > 1", " AND "),
                               "2");
        if (kinds & kSum)
            cases.emplace_back("SELECT " + chain(terms, "A", " + ") + " FROM t WHERE A = 1",
                               std::to_string(terms));
        if (kinds & kOr)
            cases.emplace_back("SELECT COUNT(*) FROM t WHERE " + chain(terms, "A = 2", " OR "),
                               "1");
        if (kinds & kHaving)
            cases.emplace_back(
                "SELECT A, COUNT(*) FROM t GROUP BY A HAVING " + chain(terms, "A > 2", " AND "),
                "3|1");
        if (kinds & kJoinOn)
            cases.emplace_back(
                "SELECT COUNT(*) FROM t a INNER JOIN t b ON " + chain(terms, "a.A = b.A", " OR "),
                "3");
        // Chains that join two tables, their comparisons between the two
        // interleaved with conditions on one table alone: in ON (pairs
        // (2,2), (3,3)) and in WHERE (pairs (1,2), (1,3), (2,2), (2,3),
        // (3,3)).
        if (kinds & kJoinAnd) {
            cases.emplace_back("SELECT COUNT(*) FROM t a INNER JOIN t b ON " +
                                   chain(terms / 2, "a.A = b.A AND a.A > 1", " AND "),
                               "2");
            cases.emplace_back("SELECT COUNT(*) FROM t a, t b WHERE " +
                                   chain(terms / 2, "a.A <= b.A AND b.A > 1", " AND "),
                               "5");
        }
        for (const auto& [sql, expected] : cases)
            EXPECT_EQ(answer(sql), expected) << terms << " terms: " << sql.substr(0, 60);
    };
    const int all = kAnd | kSum | kOr | kHaving | kJoinOn | kJoinAnd;
    // Short join chains, whose rows show where each condition was tested.
    EXPECT_EQ(SortedRows("SELECT a.A, b.A FROM t a INNER JOIN t b ON a.A < b.A AND b.A > 2 "
                         "AND a.A + 1 < b.A + 1 AND a.A = a.A"),
              Strings({"1|3", "2|3"}));
    EXPECT_EQ(SortedRows("SELECT a.A, b.A FROM t a LEFT OUTER JOIN t b ON a.A < b.A AND b.A > 2 "
                         "AND a.A > 1 AND a.A <> b.A"),
              Strings({"1|NULL", "2|3", "3|NULL"}));
    EXPECT_EQ(SortedRows("SELECT a.A, b.A FROM t a, t b WHERE a.A <= b.A AND a.A > 1 "
                         "AND b.A >= a.A AND b.A < 3 AND a.A + b.A = 4"),
              Strings({"2|2"}));
    run(20000, all);
    RunOnThread(1 << 20, [&] { run(100000, all); });
}

// UPDATE, DELETE and statements run again whose WHERE is a chain of
// conditions on one table, each its own filter (the correlated EXISTS in
// front keeps the chain from moving to the table whole): the rows counted
// and changed are those a reading of the conditions row by row gives, for
// short chains of indexed and unindexed columns in mixed order and for
// long ones. A condition that fails on a row that the conditions before it
// in the text let through fails the statement, and changes nothing; a
// statement run again sees what another writer committed meanwhile, and
// tests each condition on no row that the first run spared it.
TEST_F(QueryShapesTest, ConditionChainsChangeTheRowsTheyName) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE t (A INTEGER, B INTEGER, C INTEGER)");
    db.Execute("CREATE INDEX tA ON t (A)");
    // A = 1..13, B = A mod 4 (NULL for 13), C = 0.
    struct TRow {
        int A;
        std::optional<int> B;
    };
    std::vector<TRow> table;
    for (int a = 1; a <= 13; ++a)
        table.push_back({a, a == 13 ? std::nullopt : std::optional<int>(a % 4)});
    auto refill = [&] {
        db.Execute("DELETE FROM t");
        std::string values;
        for (const TRow& row : table)
            values += (values.empty() ? "(" : ", (") + std::to_string(row.A) + ", " +
                      (row.B ? std::to_string(*row.B) : "NULL") + ", 0)";
        db.Execute("INSERT INTO t VALUES " + values);
    };
    const std::string exists = "EXISTS (SELECT 1 FROM t s WHERE s.A = t.A)";
    auto where = [&](const std::vector<std::string>& conditions) {
        std::string text = " WHERE " + exists;
        for (const std::string& condition : conditions)
            text += " AND " + condition;
        return text;
    };
    // The A of the rows whose C is not 0, and of all rows.
    auto changed = [&] { return Rows("SELECT A FROM t WHERE C <> 0 ORDER BY A"); };
    auto all = [&] { return Rows("SELECT A FROM t ORDER BY A"); };
    auto as = [&](const std::function<bool(const TRow&)>& holds, bool keep) {
        Strings rows;
        for (const TRow& row : table)
            if (holds(row) == keep)
                rows.push_back(std::to_string(row.A));
        return rows;
    };
    auto b = [](const TRow& row) { return row.B.value_or(-1000); };
    struct Case {
        std::vector<std::string> conditions;
        std::function<bool(const TRow&)> holds;
    };
    // Indexed (A) and unindexed (B) conditions in the orders that keep and
    // that break the filter list's order.
    const Case cases[] = {
        {{"A > 2", "B <> 1", "A < 10"},
         [&](const TRow& r) { return r.A > 2 && r.B && *r.B != 1 && r.A < 10; }},
        {{"B = 0", "A >= 5", "B + A > 6", "A <= 11"},
         [&](const TRow& r) { return b(r) == 0 && r.A >= 5 && b(r) + r.A > 6 && r.A <= 11; }},
        {{"A BETWEEN 3 AND 12", "B IN (0, 2)", "A <> 6", "B IS NOT NULL"},
         [&](const TRow& r) {
             return r.A >= 3 && r.A <= 12 && (b(r) == 0 || b(r) == 2) && r.A != 6;
         }},
        {{"B IS NULL", "A > 0"}, [&](const TRow& r) { return !r.B; }},
        {{"A > 20", "B >= 0"}, [&](const TRow&) { return false; }},
    };
    for (const Case& c : cases) {
        const std::string text = where(c.conditions);
        refill();
        EXPECT_EQ(db.Execute("UPDATE t SET C = C + 1" + text),
                  static_cast<int32_t>(as(c.holds, true).size()))
            << text;
        EXPECT_EQ(changed(), as(c.holds, true)) << text;
        EXPECT_EQ(db.Execute("DELETE FROM t" + text),
                  static_cast<int32_t>(as(c.holds, true).size()))
            << text;
        EXPECT_EQ(all(), as(c.holds, false)) << text;
    }

    // Long chains, of indexed and of unindexed conditions.
    auto chain = [](int terms, const std::function<std::string(int)>& term) {
        std::vector<std::string> conditions;
        for (int i = 0; i < terms; ++i)
            conditions.push_back(term(i));
        return conditions;
    };
    const int terms = 4000;
    const std::string indexed =
        where(chain(terms, [](int i) { return "A > " + std::to_string(i % 3); }));
    const std::string scanned =
        where(chain(terms, [](int i) { return "B <> " + std::to_string(1 + i % 2 * 4); }));
    refill();
    EXPECT_EQ(db.Execute("UPDATE t SET C = 1" + indexed), 11);
    EXPECT_EQ(changed(), as([](const TRow& r) { return r.A > 2; }, true));
    EXPECT_EQ(db.Execute("DELETE FROM t" + scanned), 9);
    // NULL <> 1 is not True: the row of B NULL stays.
    EXPECT_EQ(all(), as([](const TRow& r) { return !r.B || *r.B == 1; }, true));

    // A condition failing on a row that the conditions before it let
    // through fails the statement, even where a later indexed condition
    // would exclude the row; in the other order the row is never tested.
    refill();
    for (const char* statement : {"UPDATE t SET C = 1", "DELETE FROM t"}) {
        EXPECT_EQ(ErrorOf([&] {
                      db.Execute(statement + where({"A * 1000000000 > 0", "A < 3"}));
                  }).substr(0, 15),
                  "EVODError 1011 ")
            << statement;
        EXPECT_EQ(all().size(), table.size());
        EXPECT_EQ(changed(), Strings{});
    }
    EXPECT_EQ(db.Execute("UPDATE t SET C = C + 1" + where({"A < 3", "A * 1000000000 > 0"})), 2);

    // Prepared statements run twice, another writer (a second session, a
    // forked process) changing the table between the runs.
    for (const bool forked : {false, true}) {
        refill();
        auto update = DemoQuery("UPDATE t SET C = C + 1" + indexed);
        auto count = DemoQuery("SELECT COUNT(*) FROM t" + indexed);
        auto guarded = DemoQuery("UPDATE t SET C = C + 1" + where({"A < 3", "A * 1000000000 > 0"}));
        update->Prepare();
        count->Prepare();
        guarded->Prepare();
        auto guardedCount =
            DemoQuery("SELECT COUNT(*) FROM t" + where({"A < 3", "A * 1000000000 > 0"}));
        guardedCount->Prepare();
        auto counted = [&](TVODQuery& query) {
            query.Open();
            const std::string text = query.Fields()->Fields(0)->AsString();
            query.Close();
            return text;
        };
        update->ExecuteStatement();
        EXPECT_EQ(update->RowsAffected(), 11);
        EXPECT_EQ(counted(*count), "11");
        EXPECT_EQ(counted(*guardedCount), "2");
        guarded->ExecuteStatement();
        EXPECT_EQ(guarded->RowsAffected(), 2);
        RunAsOtherWriter(forked, "UPDATE t SET A = 2 WHERE A = 13");
        RunAsOtherWriter(forked, "INSERT INTO t VALUES (1, 1, 0), (20, 0, 0)");
        update->ExecuteStatement();
        EXPECT_EQ(update->RowsAffected(), 11) << forked;
        EXPECT_EQ(counted(*count), "11") << forked;
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(counted(*guardedCount), "4") << forked; }), "no error")
            << forked;
        // The run before tested the failing condition only on A = 1 and 2.
        EXPECT_EQ(ErrorOf([&] { guarded->ExecuteStatement(); }), "no error") << forked;
        EXPECT_EQ(guarded->RowsAffected(), 4) << forked;
        // Row 13, now A = 2, was counted once by each statement.
        EXPECT_EQ(Rows("SELECT A, C FROM t WHERE A IN (1, 2, 3, 20) ORDER BY A, C"),
                  Strings({"1|1", "1|2", "2|2", "2|2", "3|2", "20|1"}))
            << forked;
    }
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

// Long IN lists (searched through their sorted members) answer as short
// ones (scanned): unsorted and duplicate members, indexed and unindexed
// columns, numbers of mixed types and texts under a case-insensitive
// collation, IN and NOT IN, and NULL tested values.
TEST_F(QueryShapesTest, LongInListsAnswerAsShortOnes) {
    TVODDatabase& db = DemoDatabase(30);
    db.Execute("CREATE TABLE n (id INTEGER, v INTEGER, w INTEGER)");
    db.Execute("CREATE INDEX nw ON n (w)");
    std::string rows;
    for (int i = 1; i <= 40; ++i)
        rows += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " +
                (i % 7 == 0 ? std::string("NULL") : std::to_string(i * 3 % 50)) + ", " +
                std::to_string(i * 3 % 50) + ")";
    db.Execute("INSERT INTO n VALUES " + rows);
    // Members 0, 5, 10, ... 95 in a shuffled order, each twice.
    std::string members;
    for (int k = 0; k < 40; ++k)
        members += (k > 0 ? ", " : "") + std::to_string((k * 7 % 20) * 5);
    // The ids whose column (v is NULL in every seventh row, w never) is
    // listed (in) or not.
    auto expected = [&](const std::string& column, bool in) {
        Strings ids;
        for (int i = 1; i <= 40; ++i) {
            const bool listed = (i * 3 % 50) % 5 == 0;
            if ((column == "w" || i % 7 != 0) && listed == in)
                ids.push_back(std::to_string(i));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    for (const std::string column : {"v", "w"}) {
        EXPECT_EQ(SortedRows("SELECT id FROM n WHERE " + column + " IN (" + members + ")"),
                  expected(column, true));
        EXPECT_EQ(SortedRows("SELECT id FROM n WHERE " + column + " NOT IN (" + members + ")"),
                  expected(column, false));
        // Decimal members against an integer column: 2.5 matches nothing.
        const std::string sql =
            "SELECT COUNT(*) FROM n WHERE " + column + " IN (" + members + ", 2.5, 20.0)";
        EXPECT_EQ(Rows(sql), Strings{std::to_string(expected(column, true).size())}) << sql;
    }
    std::string names;
    for (int i = 40; i >= 1; i -= 2)
        names += (i < 40 ? ", '" : "'") + std::string("COMPANY ") + std::to_string(i) + "'";
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Companies WHERE Name IN (" + names + ")"), Strings{"15"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Companies WHERE Name NOT IN (" + names + ")"),
              Strings{"15"});
    // Town has no index: its long list is searched by the evaluator.
    std::string towns;
    for (int k = 0; k < 20; ++k)
        towns += (k > 0 ? ", 'Town " : "'Town ") + std::to_string(k % 2 == 0 ? 3 : 1) + "'";
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Companies WHERE Town IN (" + towns + ")"), Strings{"12"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Companies WHERE Town NOT IN (" + towns + ", 'Town 0')"),
              Strings{"12"});
}

}  // namespace
}  // namespace comptest
