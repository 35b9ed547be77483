// Plain ordered results are sorted before they reach the result table:
// in memory, in runs merged at the end once the rows outgrow the budget,
// and in runs merged in more than one pass when there are many. Every
// case must show the rows of the index order: NULL first ascending and
// last descending, and rows of equal keys in the order they were produced.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/vodspillfilemgr.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace sort_test {

struct TItem {
    int32_t Id;
    std::optional<int32_t> A;
    std::optional<std::string> B;
    std::string Body;
};

// Rows of a few repeated keys, NULL among them, each with a long CLOB that
// names its row, so that a batch of the smallest run size holds few rows.
std::vector<TItem> MakeItems(int32_t count) {
    std::vector<TItem> items;
    for (int32_t id = 1; id <= count; ++id) {
        TItem item{id, std::nullopt, std::nullopt, {}};
        if (id % 6 != 0)
            item.A = id * 7 % 5;
        if (id % 5 != 0)
            item.B = "b" + std::to_string(id * 3 % 4);
        const auto length = static_cast<size_t>(5000 + id * 37 % 5000);
        item.Body =
            std::to_string(id) + ":" + std::string(length, static_cast<char>('a' + id % 26));
        items.push_back(std::move(item));
    }
    return items;
}

// NULL before every value; descending reverses the whole order.
template <class T>
int CompareOptional(const std::optional<T>& x, const std::optional<T>& y) {
    if (!x || !y)
        return x.has_value() == y.has_value() ? 0 : (x ? 1 : -1);
    return *x < *y ? -1 : (*y < *x ? 1 : 0);
}

struct TOrderCase {
    const char* OrderBy;
    // Compares two items as the ORDER BY does, before ties.
    int (*Compare)(const TItem&, const TItem&);
};

const TOrderCase kOrders[] = {
    {"A, B",
     [](const TItem& x, const TItem& y) {
         const int a = CompareOptional(x.A, y.A);
         return a != 0 ? a : CompareOptional(x.B, y.B);
     }},
    {"A DESC, B",
     [](const TItem& x, const TItem& y) {
         const int a = -CompareOptional(x.A, y.A);
         return a != 0 ? a : CompareOptional(x.B, y.B);
     }},
    {"B DESC, A DESC",
     [](const TItem& x, const TItem& y) {
         const int b = -CompareOptional(x.B, y.B);
         return b != 0 ? b : -CompareOptional(x.A, y.A);
     }},
    {"B", [](const TItem& x, const TItem& y) { return CompareOptional(x.B, y.B); }},
};

class SortedResultTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& Table(const std::vector<TItem>& items) {
        TVODLocalDatabaseManager& demo = DemoSession();
        Run(demo,
            "CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, B VARCHAR(10), Body CLOB, "
            "PRIMARY KEY (ID))");
        for (size_t start = 0; start < items.size(); start += 20) {
            std::string sql = "INSERT INTO T (ID, A, B, Body) VALUES ";
            for (size_t i = start; i < std::min(items.size(), start + 20); ++i) {
                const TItem& item = items[i];
                sql += (i == start ? "(" : ", (") + std::to_string(item.Id) + ", " +
                       (item.A ? std::to_string(*item.A) : "NULL") + ", " +
                       (item.B ? "'" + *item.B + "'" : "NULL") + ", '" + item.Body + "')";
            }
            Run(demo, sql);
        }
        return demo;
    }

    static TRows Expected(std::vector<TItem> items, const TOrderCase& order) {
        std::stable_sort(items.begin(), items.end(),
                         [&](const TItem& x, const TItem& y) { return order.Compare(x, y) < 0; });
        TRows rows;
        for (const TItem& item : items)
            rows.push_back({std::to_string(item.Id), item.A ? std::to_string(*item.A) : "NULL",
                            item.B ? *item.B : "NULL", item.Body});
        return rows;
    }
};

// Each order at a budget that holds every row, one the rows cross several
// times (a few runs, merged once) and none (many runs, merged in passes);
// nothing of the runs is left behind.
TEST_F(SortedResultTest, EveryBudgetShowsTheIndexOrderWithTiesAsProduced) {
    const std::vector<TItem> items = MakeItems(300);
    TVODLocalDatabaseManager& demo = Table(items);
    auto& spill = dynamic_cast<TVODSpillFileManager&>(demo.Session().TemporaryFileManager());
    const std::set<std::string> before = ScratchFiles();
    for (int64_t budget : {int64_t{64} << 20, int64_t{400} << 10, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        for (const TOrderCase& order : kOrders) {
            const TRows expected = Expected(items, order);
            {
                std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(
                    demo, std::string("SELECT ID, A, B, Body FROM T ORDER BY ") + order.OrderBy));
                statement->RequestSensitive = false;
                std::unique_ptr<TVODCursor> cursor(statement->Execute());
                EXPECT_EQ(cursor->GetRowCount(), static_cast<int32_t>(items.size()));
                const TRows rows = ReadRows(*cursor);
                ASSERT_EQ(rows.size(), expected.size()) << order.OrderBy << " at " << budget;
                for (size_t i = 0; i < rows.size(); ++i)
                    ASSERT_TRUE(rows[i] == expected[i])
                        << order.OrderBy << " at " << budget << ": row " << i << " shows ID "
                        << rows[i][0] << ", expected ID " << expected[i][0];
            }
            EXPECT_EQ(ScratchFiles(), before) << order.OrderBy << " at " << budget;
            EXPECT_EQ(spill.MemoryHeld(), 0) << order.OrderBy << " at " << budget;
        }
    }
}

// The sorter makes room for as many rows as the table has, and for keys
// like the first one: fewer rows (a WHERE), more (a join) and keys far
// longer than the first must all come out whole and in order.
TEST_F(SortedResultTest, RowsAndKeysBeyondTheExpectedRoomKeepTheirOrder) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "CREATE TABLE K (ID INTEGER NOT NULL, Name VARCHAR(300), PRIMARY KEY (ID))");
    Run(demo, "CREATE TABLE Twice (N INTEGER)");
    Run(demo, "INSERT INTO Twice (N) VALUES (1), (2)");
    // The first row's key is one character, later ones up to 290.
    std::vector<std::pair<std::string, int32_t>> keys;
    for (int32_t id = 1; id <= 400; ++id) {
        const std::string name =
            id == 1 ? "m" : std::string(static_cast<size_t>(id * 37 % 290), 'a' + id % 26);
        keys.emplace_back(name, id);
        Run(demo, "INSERT INTO K (ID, Name) VALUES (" + std::to_string(id) + ", '" + name + "')");
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    auto ids = [&](int32_t minId, int32_t copies) {
        TRows rows;
        for (const auto& [name, id] : keys)
            if (id >= minId)
                for (int32_t n = 0; n < copies; ++n)
                    rows.push_back({std::to_string(id)});
        return rows;
    };
    const struct {
        const char* Sql;
        TRows Expected;
    } cases[] = {
        {"SELECT ID FROM K ORDER BY Name", ids(1, 1)},
        {"SELECT ID FROM K WHERE ID >= 390 ORDER BY Name", ids(390, 1)},
        {"SELECT K.ID FROM K, Twice ORDER BY Name", ids(1, 2)},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, c.Sql));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        EXPECT_EQ(ReadRows(*cursor), c.Expected) << c.Sql;
    }
}

// The sorter holds its keys, key text and rows in chunks: orders of
// several keys over thousands of rows cross many of each, in memory and
// within each spilled batch. The result's index orders the rows by their
// own values whatever the sorter did; ties show the order the sorter gave,
// which must be the order the rows were produced in.
TEST_F(SortedResultTest, KeysAcrossManyChunksStayWithTheirRows) {
    constexpr int32_t kCompanies = 12000;
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, kCompanies);
    // P is the first nine characters of the name ("Company 1" for 1, 10
    // to 19, 100 to 199 and so on), made long by a tail all rows share.
    auto prefix = [](int32_t id) { return ("Company " + std::to_string(id)).substr(0, 9); };
    // Amount ascending, as the SQL orders it: NULL (every fifth) first.
    auto amount = [](int32_t id) { return id % 5 == 0 ? -1 : id * 10; };
    const struct {
        const char* OrderBy;
        bool (*Before)(int32_t, int32_t, decltype(prefix)&, decltype(amount)&);
    } orders[] = {
        {"Status, Amount DESC, P",
         [](int32_t x, int32_t y, auto& p, auto& a) {
             if (x % 4 != y % 4)
                 return x % 4 < y % 4;
             if (a(x) != a(y))
                 return a(x) > a(y);
             return p(x) < p(y);
         }},
        {"P DESC, Status",
         [](int32_t x, int32_t y, auto& p, auto&) {
             if (p(x) != p(y))
                 return p(x) > p(y);
             return x % 4 < y % 4;
         }},
    };
    for (const auto& order : orders) {
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= kCompanies; ++id)
            ids.push_back(id);
        std::stable_sort(ids.begin(), ids.end(),
                         [&](int32_t x, int32_t y) { return order.Before(x, y, prefix, amount); });
        for (int64_t budget : {int64_t{64} << 20, int64_t{1} << 20, int64_t{0}}) {
            demo.Session().Settings->SetTempTablesMemoryBudget(budget);
            const TRows rows = CopiedQuery(
                demo, std::string("SELECT ID, Status, Amount, SUBSTRING(Name FROM 1 FOR 9) || '" +
                                  std::string(60, '-') +
                                  "' AS P "
                                  "FROM Companies ORDER BY ") +
                          order.OrderBy);
            ASSERT_EQ(rows.size(), ids.size()) << order.OrderBy << " at " << budget;
            for (size_t i = 0; i < rows.size(); ++i)
                ASSERT_EQ(rows[i][0], std::to_string(ids[i]))
                    << order.OrderBy << " at " << budget << ": row " << i;
        }
    }
}

// The sorter keeps each row's length in front of its stream form in 1 to
// 5 bytes: rows whose forms lie either side of the 1-, 2- and 3-byte
// lengths, and one far longer, come back whole, held and spilled.
TEST_F(SortedResultTest, RowsOfEveryLengthComeBackWhole) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "CREATE TABLE L (ID INTEGER NOT NULL, Body CLOB, PRIMARY KEY (ID))");
    std::vector<size_t> lengths = {0, 1, 200000};
    for (size_t around : {size_t{128}, size_t{256}, size_t{16384}})
        for (size_t length = around - 24; length <= around + 8; ++length)
            lengths.push_back(length);
    // Descending ID puts the rows in the reverse of their order in the table.
    TRows expected;
    for (size_t i = 0; i < lengths.size(); ++i) {
        std::string body(lengths[i], static_cast<char>('a' + i % 26));
        for (size_t at = 0; at < body.size(); at += 97)
            body[at] = static_cast<char>('A' + (i + at) % 26);
        const std::string id = std::to_string(i + 1);
        Run(demo, "INSERT INTO L (ID, Body) VALUES (" + id + ", '" + body + "')");
        expected.insert(expected.begin(), {id, body});
    }
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        std::unique_ptr<TVODLocalStatementManager> statement(
            &Prepare(demo, "SELECT ID, Body FROM L ORDER BY ID DESC"));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        const TRows rows = ReadRows(*cursor);
        ASSERT_EQ(rows.size(), expected.size()) << "at " << budget;
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_TRUE(rows[i] == expected[i])
                << "at " << budget << ": row " << i << " shows ID " << rows[i][0] << " of "
                << rows[i][1].size() << " bytes, expected ID " << expected[i][0] << " of "
                << expected[i][1].size();
    }
}

// A result whose rows need more memory than the budget leaves has its files
// on disk from the start; under a larger budget the same result keeps them
// in memory, and each result leaves the budget as it found it.
TEST_F(SortedResultTest, AResultPastTheBudgetGoesToDiskAndLeavesTheBudget) {
    TVODLocalDatabaseManager& demo = DemoSession();
    auto& spill = dynamic_cast<TVODSpillFileManager&>(demo.Session().TemporaryFileManager());
    const std::set<std::string> before = ScratchFiles();
    // Rows of up to 1,000 characters hold a few hundred: the result's row
    // file takes far more than the sorter holds.
    Run(demo, "CREATE TABLE W (ID INTEGER NOT NULL, Name VARCHAR(1000), PRIMARY KEY (ID))");
    std::vector<std::pair<std::string, int32_t>> names;
    for (int32_t start = 1; start <= 1000; start += 50) {
        std::string sql = "INSERT INTO W (ID, Name) VALUES ";
        for (int32_t id = start; id < start + 50; ++id) {
            names.emplace_back(std::string(static_cast<size_t>(1 + id * 37 % 290),
                                           static_cast<char>('a' + id % 26)),
                               id);
            sql += (id == start ? "(" : ", (") + std::to_string(id) + ", '" + names.back().first +
                   "')";
        }
        Run(demo, sql);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    const struct {
        int64_t Budget;
        bool OnDisk;
    } cases[] = {{int64_t{6} << 20, true}, {int64_t{16} << 20, false}};
    for (const auto& c : cases) {
        demo.Session().Settings->SetTempTablesMemoryBudget(c.Budget);
        {
            std::unique_ptr<TVODLocalStatementManager> statement(
                &Prepare(demo, "SELECT ID, Name FROM W ORDER BY Name"));
            statement->RequestSensitive = false;
            std::unique_ptr<TVODCursor> cursor(statement->Execute());
            EXPECT_EQ(ScratchFiles() != before, c.OnDisk) << "at " << c.Budget;
            const TRows rows = ReadRows(*cursor);
            ASSERT_EQ(rows.size(), names.size());
            for (size_t i = 0; i < rows.size(); ++i)
                ASSERT_EQ(rows[i], (std::vector<std::string>{std::to_string(names[i].second),
                                                             names[i].first}))
                    << "at " << c.Budget << ": row " << i;
        }
        EXPECT_EQ(spill.Budget(), c.Budget);
        EXPECT_EQ(ScratchFiles(), before) << "at " << c.Budget;
        EXPECT_EQ(spill.MemoryHeld(), 0) << "at " << c.Budget;
    }
}

// Every type goes into the held rows and back into the result as the
// table holds it, whether the rows stay in memory or pass through run
// files: NULL in each column, blanks at a string's end, non-ASCII bytes,
// padded fixed strings and byte strings, decimals of the column's scale.
TEST_F(SortedResultTest, EveryTypeComesBackAsTheTableHoldsIt) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo,
        "CREATE TABLE V (ID INTEGER NOT NULL, K INTEGER, S SMALLINT, I INTEGER, G BIGINT, F FLOAT, "
        "M DECIMAL(12,2), D DATE, T TIME, TS TIMESTAMP, B BOOLEAN, C CHAR(6), "
        "VC VARCHAR(8), BY BYTE(4), VB VARBYTE(8), CL CLOB, BL BLOB, PRIMARY KEY (ID))");
    const char* rows[] = {
        "(1, 9, -32768, 2147483647, -9223372036854775807, 0.1, 1.5, DATE '2024-02-29', "
        "TIME '23:59:58', TIMESTAMP '2001-01-01 00:00:01', TRUE, 'ab', 'ab  ', X'01', "
        "X'01FF', 'long \xE9t\xE9 text', X'0001FF')",
        "(2, 8, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL)",
        "(3, 7, 0, 0, 0, -1e300, -0.01, DATE '1900-01-01', TIME '00:00:00', "
        "TIMESTAMP '1999-12-31 23:59:59', FALSE, '\xC4\xD6\xDC  ', '', X'FFFFFFFF', X'', "
        "'', X'')",
        "(4, 6, 7, -1, 1, 2.5, 123456.78, DATE '2000-01-01', TIME '12:00:00', "
        "TIMESTAMP '2024-06-30 12:30:00', TRUE, 'abcdef', '12345678', X'00000000', "
        "X'0102030405060708', ' ', X'00')",
    };
    for (const char* values : rows)
        Run(demo, std::string("INSERT INTO V VALUES ") + values);
    const std::string columns = "ID, K, S, I, G, F, M, D, T, TS, B, C, VC, BY, VB, CL, BL";
    auto read = [&](const std::string& sql) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        return ReadRows(*cursor);
    };
    // Unordered, the rows reach the result without the sorter.
    TRows expected = read("SELECT " + columns + " FROM V");
    ASSERT_EQ(expected.size(), std::size(rows));
    std::sort(expected.begin(), expected.end(),
              [](const auto& x, const auto& y) { return std::stoi(x[0]) > std::stoi(y[0]); });
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        // Through the result's values as the select list makes them too.
        // K is not indexed: the rows go through the sorter.
        // Without the fixed strings, which the result row pads, the rows
        // keep the table's values as they lie in its rows.
        const std::string unpadded = "ID, K, S, I, G, F, M, D, T, TS, B, VC, VB, CL, BL";
        for (const std::string& list : {columns, unpadded, "ID + 0 AS ID, " + columns.substr(4)}) {
            TRows want = expected;
            if (list == unpadded)
                for (std::vector<std::string>& row : want) {
                    row.erase(row.begin() + 13);
                    row.erase(row.begin() + 11);
                }
            const TRows sorted = read("SELECT " + list + " FROM V ORDER BY K");
            ASSERT_EQ(sorted.size(), want.size());
            for (size_t i = 0; i < sorted.size(); ++i)
                for (size_t c = 0; c < want[i].size(); ++c)
                    EXPECT_EQ(sorted[i][c], want[i][c])
                        << "at " << budget << ", " << list.substr(0, 9) << ": row " << i
                        << ", column " << c;
        }
    }
}

}  // namespace sort_test
}  // namespace querytest
