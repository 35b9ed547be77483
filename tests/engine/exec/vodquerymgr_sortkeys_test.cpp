// The sorted path of plain ordered results compares its keys in a packed
// form. Over every key type it can meet, its order must be the one the
// result index gives when the rows are inserted into it as they come
// (which a DISTINCT result still does): the same rows in the same order,
// NULLs, ties and descending keys included, in memory and across runs.

#include <string>
#include <vector>

#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace sortkeys_test {

// One column per key type; every column has NULLs, repeated values and the
// extremes of its type.
const char* const kKeysTable =
    "CREATE TABLE K (ID INTEGER NOT NULL, I INTEGER, SI SMALLINT, BI BIGINT, DC DECIMAL(19,4), "
    "F FLOAT, DT DATE, TM TIME, TS TIMESTAMP, BO BOOLEAN, VB VARCHAR(20) COLLATE ANSI, "
    "VC VARCHAR(20) COLLATE ANSI_CI, VL VARCHAR(20) COLLATE DEU, VLC VARCHAR(20) COLLATE "
    "ENU_CI_AI, CH CHAR(6), PRIMARY KEY (ID))";

const char* const kInts[] = {"NULL", "0", "-1", "2147483647", "-2147483647", "5", "5", "NULL"};
const char* const kSmallInts[] = {"NULL", "0", "-32767", "32767", "7", "-7", "7"};
const char* const kBigInts[] = {
    "NULL", "9223372036854775807", "-9223372036854775807", "0", "4294967296", "-4294967296", "0"};
const char* const kDecimals[] = {
    "NULL", "0", "-0.0001", "0.0001", "922337203685.4775", "-922337203685.4775", "12.5", "12.50"};
const char* const kFloats[] = {"NULL",
                               "0.0",
                               "-0.0",
                               "1.7976931348623157E308",
                               "-1.7976931348623157E308",
                               "4.9E-324",
                               "-4.9E-324",
                               "2.5",
                               "2.5",
                               "-2.5"};
const char* const kDates[] = {"NULL",
                              "DATE '0001-01-01'",
                              "DATE '9999-12-31'",
                              "DATE '2000-02-29'",
                              "DATE '1969-12-31'",
                              "DATE '2000-02-29'"};
const char* const kTimes[] = {"NULL", "TIME '00:00:00'", "TIME '23:59:59'", "TIME '12:00:00'",
                              "TIME '12:00:00'"};
const char* const kTimestamps[] = {
    "NULL", "TIMESTAMP '0001-01-01 00:00:00'", "TIMESTAMP '9999-12-31 23:59:59'",
    "TIMESTAMP '1970-01-01 00:00:00'", "TIMESTAMP '1969-12-31 23:59:59'"};
const char* const kBooleans[] = {"NULL", "TRUE", "FALSE", "TRUE"};
// Case, accents, blanks at the end, empty text and bytes above 127: the
// collations disagree on their order.
const char* const kTexts[] = {"NULL",    "''",      "'a'",         "'A'",    "'a '",
                              "'b'",     "'B'",     "'\xE4'",      "'\xC4'", "'ae'",
                              "'Zebra'", "'zebra'", "'\xE9t\xE9'", "'ete'",  "'Ete'",
                              "' a'",    "'a'",     "'~'",         "'abc'",  "'ab'"};

struct TColumn {
    const char* Name;
    const char* const* Values;
    size_t Count;
};

template <size_t N>
constexpr TColumn Column(const char* name, const char* const (&values)[N]) {
    return {name, values, N};
}

const TColumn kColumns[] = {
    Column("I", kInts),      Column("SI", kSmallInts),  Column("BI", kBigInts),
    Column("DC", kDecimals), Column("F", kFloats),      Column("DT", kDates),
    Column("TM", kTimes),    Column("TS", kTimestamps), Column("BO", kBooleans),
    Column("VB", kTexts),    Column("VC", kTexts),      Column("VL", kTexts),
    Column("VLC", kTexts),   Column("CH", kTexts),
};

// The rows: row i takes value (i * step) of each column's list, with a step
// per column, so that the columns vary independently and repeat.
constexpr int32_t kRows = 90;

class SortKeysTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& Keys() {
        TVODLocalDatabaseManager& demo = DemoSession();
        Run(demo, kKeysTable);
        for (int32_t start = 0; start < kRows; start += 30) {
            std::string sql = "INSERT INTO K VALUES ";
            for (int32_t id = start; id < start + 30; ++id) {
                sql += id == start ? "(" : ", (";
                sql += std::to_string(id);
                for (size_t c = 0; c < std::size(kColumns); ++c) {
                    const TColumn& column = kColumns[c];
                    sql += ", ";
                    sql += column.Values[static_cast<size_t>(id) * (c % 4 + 1) % column.Count];
                }
                sql += ")";
            }
            Run(demo, sql);
        }
        return demo;
    }

    // The rows in the order the query shows them, each as its fields
    // joined.
    static std::vector<std::string> Rows(TVODLocalDatabaseManager& demo, const std::string& sql) {
        std::vector<std::string> rows;
        for (const auto& row : CopiedQuery(demo, sql)) {
            std::string text;
            for (const auto& field : row)
                text += field + "|";
            rows.push_back(text);
        }
        return rows;
    }
};

// Each key type ascending and descending, and keys of several types
// together, against the order of the index the rows were inserted into,
// at a budget that holds every row and at the smallest (runs merged).
TEST_F(SortKeysTest, EveryKeyTypeSortsAsTheResultIndexOrdersIt) {
    TVODLocalDatabaseManager& demo = Keys();
    std::vector<std::string> orders;
    for (const TColumn& column : kColumns) {
        orders.push_back(column.Name);
        orders.push_back(std::string(column.Name) + " DESC");
    }
    orders.push_back("BO, VC DESC, F");
    orders.push_back("VL DESC, DC, TS DESC");
    orders.push_back("CH, SI DESC, VLC");
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        for (const std::string& order : orders) {
            std::string keys = order;
            for (const char* word : {" DESC", " "})
                for (size_t at = keys.find(word); at != std::string::npos; at = keys.find(word))
                    keys.erase(at, std::string(word).size());
            const std::string select = "ID, " + keys + " FROM K ORDER BY " + order;
            const std::vector<std::string> sorted = Rows(demo, "SELECT " + select);
            const std::vector<std::string> indexed = Rows(demo, "SELECT DISTINCT " + select);
            ASSERT_EQ(sorted.size(), static_cast<size_t>(kRows)) << order;
            EXPECT_EQ(sorted, indexed) << "ORDER BY " << order << " at budget " << budget;
        }
    }
}

// Rows of 4 KB each fill a run of the smallest size with a few rows, so
// the rows of every order are spread over many runs: the merge compares
// the keys each run file carries, of every type, and rows of equal keys
// from different runs must keep the order they came in. The order held in
// memory is the index's (above).
TEST_F(SortKeysTest, KeysMergedFromManyRunsKeepTheInMemoryOrder) {
    TVODLocalDatabaseManager& demo = Keys();
    std::vector<std::string> orders;
    for (const TColumn& column : kColumns)
        orders.push_back(std::string(column.Name) + (orders.size() % 2 ? " DESC" : ""));
    orders.push_back("BO DESC, VL, F DESC");
    orders.push_back("VLC, CH DESC, DT");
    for (const std::string& order : orders) {
        std::string keys = order;
        for (const char* word : {" DESC", " "})
            for (size_t at = keys.find(word); at != std::string::npos; at = keys.find(word))
                keys.erase(at, std::string(word).size());
        const std::string sql = "SELECT ID, " + keys +
                                ", CAST(REPEAT('p', 4000 + ID) AS VARCHAR(4100)) FROM K ORDER BY " +
                                order;
        demo.Session().Settings->SetTempTablesMemoryBudget(int64_t{64} << 20);
        const std::vector<std::string> held = Rows(demo, sql);
        demo.Session().Settings->SetTempTablesMemoryBudget(0);
        const std::vector<std::string> merged = Rows(demo, sql);
        ASSERT_EQ(held.size(), static_cast<size_t>(kRows)) << order;
        EXPECT_EQ(merged, held) << "ORDER BY " << order;
    }
}

// The values that ride along with the key, of every type and of
// expressions whose type may not be their result column's, reach the
// sorted result as the build through the result index writes them.
TEST_F(SortKeysTest, EveryValueTypeReachesTheSortedResultUnchanged) {
    TVODLocalDatabaseManager& demo = Keys();
    const char* const selects[] = {
        "*",
        "ID, I / 2, SI / 2, CAST(DC AS VARCHAR(30)), DC / 3, F / 2, VB || 'x', CH, "
        "CAST(I AS DECIMAL(10,1)), CAST(SI AS BIGINT), 7, 'k'",
    };
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        for (const char* items : selects) {
            const std::string select = std::string(items) + " FROM K ORDER BY ID DESC";
            const std::vector<std::string> sorted = Rows(demo, "SELECT " + select);
            const std::vector<std::string> indexed = Rows(demo, "SELECT DISTINCT " + select);
            ASSERT_EQ(sorted.size(), static_cast<size_t>(kRows)) << items;
            EXPECT_EQ(sorted, indexed) << items << " at budget " << budget;
        }
    }
}

// Joined rows, the NULLs an outer join adds among their keys and many
// ties, against the same order built through the result index.
TEST_F(SortKeysTest, JoinedRowsSortAsTheResultIndexOrdersThem) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo,
        "CREATE TABLE P (ID INTEGER NOT NULL, Name VARCHAR(10) COLLATE ANSI_CI, "
        "PRIMARY KEY (ID))");
    Run(demo,
        "CREATE TABLE C (ID INTEGER NOT NULL, PID INTEGER, Tag VARCHAR(10), "
        "PRIMARY KEY (ID))");
    Run(demo, "CREATE INDEX CPID ON C (PID)");
    std::string parents = "INSERT INTO P VALUES ";
    for (int32_t id = 1; id <= 40; ++id)
        parents +=
            (id == 1 ? "(" : ", (") + std::to_string(id) + ", " +
            (id % 7 == 0 ? std::string("NULL")
                         : "'" + std::string(id % 2 ? "n" : "N") + std::to_string(id % 5) + "'") +
            ")";
    Run(demo, parents);
    std::string children = "INSERT INTO C VALUES ";
    for (int32_t id = 1; id <= 120; ++id)
        children += (id == 1 ? "(" : ", (") + std::to_string(id) + ", " +
                    (id % 11 == 0 ? std::string("NULL") : std::to_string(id * 7 % 50)) + ", " +
                    (id % 4 == 0 ? std::string("NULL") : "'t" + std::to_string(id % 3) + "'") + ")";
    Run(demo, children);
    const char* const joins[] = {
        "FROM P INNER JOIN C ON C.PID = P.ID ORDER BY P.Name, C.Tag DESC",
        "FROM P LEFT OUTER JOIN C ON C.PID = P.ID ORDER BY C.Tag, P.Name",
        "FROM P RIGHT OUTER JOIN C ON C.PID = P.ID ORDER BY P.Name DESC",
        "FROM C LEFT OUTER JOIN P ON P.ID = C.PID ORDER BY P.Name, C.Tag",
    };
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}})
        for (const char* join : joins) {
            demo.Session().Settings->SetTempTablesMemoryBudget(budget);
            const std::string select = std::string("P.ID, C.ID, P.Name, C.Tag ") + join;
            const std::vector<std::string> sorted = Rows(demo, "SELECT " + select);
            const std::vector<std::string> indexed = Rows(demo, "SELECT DISTINCT " + select);
            ASSERT_FALSE(sorted.empty()) << join;
            EXPECT_EQ(sorted, indexed) << join << " at budget " << budget;
        }
}

// Keys that share their first 8 bytes or more and differ after them, or
// only in length, case, accents or blanks at the end, with NULLs and ties:
// the in-memory sort settles most comparisons on a key's first 15 bytes
// and its length, and every pair those leave equal must still be ordered
// by the whole key (keys of 15, 16 and 17 bytes sharing their first 15,
// keys differing in their eighth byte alone).
// Rows of 4 KB make many runs at the smallest budget: a run sorted wrongly
// would bring ties out of the merge in another order.
TEST_F(SortKeysTest, KeysSharingTheirFirstBytesSortAsTheResultIndexOrdersThem) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo,
        "CREATE TABLE L (ID INTEGER NOT NULL, VB VARCHAR(30) COLLATE ANSI, "
        "VC VARCHAR(30) COLLATE ANSI_CI, VL VARCHAR(30) COLLATE DEU, Y VARBYTE(20), "
        "N BIGINT, PRIMARY KEY (ID))");
    const char* const texts[] = {"NULL",
                                 "''",
                                 "'Town 1234'",
                                 "'Town 1235'",
                                 "'Town 123'",
                                 "'Town 12345'",
                                 "'town 1234'",
                                 "'Town 1234 '",
                                 "'Town 123\xE4'",
                                 "'Town 123a'",
                                 "'Town 1234'",
                                 "'Town 12'",
                                 "'Town 9'",
                                 "'Town 1'",
                                 "'Town 12340'",
                                 "'Town'",
                                 "'Town 1234567890'",
                                 "'Town 1234567890a'",
                                 "'Town 1234567890b'",
                                 "'Town 1234567890ab'",
                                 "'Town 1234567890A'",
                                 "'Town 1234567890a '",
                                 "'Town 1234567890aa'",
                                 "'Town 1244'"};
    const char* const bytes[] = {"NULL",
                                 "X''",
                                 "X'0000000000000000'",
                                 "X'000000000000000000'",
                                 "X'0102030405060708FF'",
                                 "X'010203040506070800'",
                                 "X'0102030405060708'",
                                 "X'01020304050607'",
                                 "X'FFFFFFFFFFFFFFFF01'",
                                 "X'FFFFFFFFFFFFFFFF'",
                                 "X'01FF'",
                                 "X'0201'",
                                 "X'0102030405060708090A0B0C0D0E0F'",
                                 "X'0102030405060708090A0B0C0D0E0F00'",
                                 "X'0102030405060708090A0B0C0D0E0F01'",
                                 "X'0102030405060708090A0B0C0D0E0F0000'",
                                 "X'0102030405060708090A0B0C0D0E0F0001'",
                                 "X'01020304050607FF08'",
                                 "X'0102030405060700FF'"};
    const char* const numbers[] = {"NULL", "-9223372036854775807", "0", "-1",
                                   "1",    "9223372036854775807",  "0"};
    constexpr int32_t rows = 64;
    std::string sql = "INSERT INTO L VALUES ";
    for (int32_t id = 0; id < rows; ++id) {
        const auto at = static_cast<size_t>(id);
        const std::string text = texts[at * 7 % std::size(texts)];
        sql += (id == 0 ? "(" : ", (") + std::to_string(id) + ", " + text + ", " + text + ", " +
               text + ", " + bytes[at * 3 % std::size(bytes)] + ", " +
               numbers[at % std::size(numbers)] + ")";
    }
    Run(demo, sql);
    const char* const orders[] = {"VB",      "VB DESC", "VC",     "VC DESC",    "VL",
                                  "VL DESC", "Y",       "Y DESC", "N DESC, VB", "VC, N"};
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        for (const char* order : orders) {
            const std::string select = "ID, VB, VC, VL, Y, N";
            const std::string from = std::string(" FROM L ORDER BY ") + order;
            std::vector<std::string> sorted =
                Rows(demo,
                     "SELECT " + select + ", CAST(REPEAT('p', 4000 + ID) AS VARCHAR(4100))" + from);
            for (std::string& row : sorted)
                row.erase(row.find("|pppp") + 1);
            const std::vector<std::string> indexed = Rows(demo, "SELECT DISTINCT " + select + from);
            ASSERT_EQ(sorted.size(), static_cast<size_t>(rows)) << order;
            EXPECT_EQ(sorted, indexed) << "ORDER BY " << order << " at budget " << budget;
        }
    }
}

}  // namespace sortkeys_test
}  // namespace querytest
