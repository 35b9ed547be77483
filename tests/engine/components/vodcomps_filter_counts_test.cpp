// A filtered table's count and rows when its indexes answer the filter:
// the same as a twin table without indexes, whose filter reads every row,
// for equality, ranges, prefixes on case-insensitive and binary columns,
// NULLs, duplicate keys, deleted rows and a key range; and still the same
// after another session or a forked process changed the rows between two
// counts, and after another session altered the table or dropped an index.

#include <algorithm>
#include <map>
#include <optional>

#include "engine/exec/vodlocalcursor.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace vodcomps_filter_counts_test {

// Rows 1..600 with A = ID mod 100 (NULL for every 50th row), N and B the
// name "Name <ID>" in upper case for odd IDs and lower case for even ones;
// rows whose ID is a multiple of 7 are deleted again.
constexpr int kRows = 600;

struct CountCase {
    const char* filter;
    bool ranged;  // with the key range ID 100..400
};

const CountCase kCases[] = {
    {"A = 7", false},
    {"A = 7", true},
    {"A < 2", false},
    {"A >= 95", false},
    {"A >= 95", true},
    {"A IS NULL", false},
    {"A = 7 AND ID > 300", false},
    {"N = 'name 12*'", false},
    {"N = 'NAME 12*'", true},
    {"N = 'name 123'", false},
    {"B = 'Name 12*'", false},
    {"B = 'name 12*'", false},
    {"B = 'NAME 123'", false},
    {"N = 'name 12*' AND A = 20", false},
    // Prefixes whose keys fill whole leaves of the index, and end inside
    // one.
    {"N = 'name *'", false},
    {"N = 'NAME *'", true},
    {"N = 'name 2*'", false},
    {"B = 'name *'", false},
    // Ranges walked from either end of the index that begin or end inside
    // a leaf, cover whole leaves or nothing, and a prefix that is a whole
    // key.
    {"N < 'name 3'", false},
    {"N > 'NAME 45'", false},
    {"N >= 'name 45'", true},
    {"B <= 'name 5'", false},
    {"B > 'Name'", false},
    {"N BETWEEN 'name 2' AND 'NAME 4'", false},
    {"A > 90", true},
    {"A <= 10", false},
    {"A IS NOT NULL", false},
    {"A BETWEEN 30 AND 20", false},
    {"N < 'a'", false},
    {"N > 'zz'", false},
    {"N = 'NAME 599*'", false},
};

class FilterCountsTest : public DemoComponentsTest {
protected:
    void BuildTables() {
        TVODDatabase& db = DemoDatabase(0);
        for (const char* name : {"T", "U"}) {
            const std::string table = name;
            db.Execute("CREATE TABLE " + table +
                       " (ID INTEGER NOT NULL, A INTEGER, N VARCHAR(20) COLLATE ANSI_CI, "
                       "B VARCHAR(20)" +
                       (table == "T" ? ", PRIMARY KEY (ID))" : ")"));
            std::string values;
            for (int i = 1; i <= kRows; ++i) {
                const std::string id = std::to_string(i);
                const std::string a = i % 50 == 0 ? "NULL" : std::to_string(i % 100);
                const std::string text = (i % 2 ? "NAME " : "name ") + id;
                values +=
                    (i == 1 ? "(" : ", (") + id + ", " + a + ", '" + text + "', '" + text + "')";
            }
            db.Execute("INSERT INTO " + table + " VALUES " + values);
            db.Execute("DELETE FROM " + table + " WHERE ID MOD 7 = 0");
        }
        db.Execute("CREATE INDEX ByA ON T (A)");
        db.Execute("CREATE INDEX ByN ON T (N)");
        db.Execute("CREATE INDEX ByB ON T (B)");
    }

    // Runs sql as another user: a second session of this process, or a
    // forked process with an engine of its own.
    void RunElsewhere(bool process, const std::string& sql) {
        if (process) {
            RunInChildProcess(false, sql);
            return;
        }
        if (!other_) {
            NewSession("S2");
            other_ = &NewDatabase("DB2", "Demo", "S2");
        }
        other_->Execute(sql);
    }

    // The count of T under the case, then its IDs in ascending order, then
    // the same of U (the range as conditions on ID there).
    static void ExpectSameAsRowByRow(TVODTable& indexed, TVODTable& plain, const CountCase& c) {
        SCOPED_TRACE(std::string(c.filter) + (c.ranged ? " ranged" : ""));
        indexed.SetFiltered(false);
        indexed.SetFilter(c.filter);
        indexed.SetFiltered(true);
        if (c.ranged) {
            indexed.SetRangeStart();
            indexed.FieldByName("ID")->SetAsInteger(100);
            indexed.SetRangeEnd();
            indexed.FieldByName("ID")->SetAsInteger(400);
            indexed.ApplyRange();
        } else {
            indexed.CancelRange();
        }
        plain.SetFiltered(false);
        plain.SetFilter(std::string(c.filter) + (c.ranged ? " AND ID >= 100 AND ID <= 400" : ""));
        plain.SetFiltered(true);
        const int32_t count = indexed.RecordCount();
        std::vector<std::string> expected = Column(plain, "ID");
        std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a) < std::stoi(b);
        });
        EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(plain.RecordCount(), count);
        EXPECT_EQ(Column(indexed, "ID"), expected);
        std::vector<std::string> backward;
        for (indexed.Last(); !indexed.Bof(); indexed.Prior())
            backward.push_back(indexed.FieldByName("ID")->AsString());
        EXPECT_EQ(backward, std::vector<std::string>(expected.rbegin(), expected.rend()));
    }

    void ExpectEveryCase(TVODTable& indexed, TVODTable& plain) {
        for (const CountCase& c : kCases)
            ExpectSameAsRowByRow(indexed, plain, c);
    }

    TVODDatabase* other_ = nullptr;
};

// A whole primary key looked up by equality through SQL, on index pages so
// small that many keys end a leaf: each kept key finds its row, a deleted
// key and keys beyond either end find none, and a key another session or
// process inserts or deletes between two looks is found or not. A key of
// two columns finds one row whole and every row of its first column alone.
TEST_F(FilterCountsTest, WholeKeyEqualityFindsTheRowOfEachKey) {
    using Rows = std::vector<std::string>;
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE K (ID INTEGER NOT NULL, V VARCHAR(10), PRIMARY KEY (ID)) "
        "INDEX PAGE SIZE 1024");
    db.Execute(
        "CREATE TABLE K2 (X INTEGER NOT NULL, Y INTEGER NOT NULL, PRIMARY KEY (X, Y)) "
        "INDEX PAGE SIZE 1024");
    constexpr int kKeys = 400;
    std::string values;
    std::string pairs;
    for (int i = 1; i <= kKeys; ++i) {
        const std::string id = std::to_string(i);
        values += (i == 1 ? "(" : ", (") + id + ", 'v" + id + "')";
        for (int y = 1; y <= 3; ++y)
            pairs += (pairs.empty() ? "(" : ", (") + id + ", " + std::to_string(y) + ")";
    }
    db.Execute("INSERT INTO K VALUES " + values);
    db.Execute("INSERT INTO K2 VALUES " + pairs);
    db.Execute("DELETE FROM K WHERE ID MOD 7 = 0");
    auto look = [](int id) {
        return QueryRows("SELECT * FROM K WHERE ID = " + std::to_string(id));
    };
    for (int id = 0; id <= kKeys + 1; ++id) {
        const std::string n = std::to_string(id);
        const bool kept = id >= 1 && id <= kKeys && id % 7 != 0;
        EXPECT_EQ(look(id), kept ? Rows{n + "|v" + n} : Rows{}) << "ID = " << id;
    }
    for (int x = 1; x <= kKeys; ++x)
        EXPECT_EQ(QueryRows("SELECT Y FROM K2 WHERE X = " + std::to_string(x)),
                  (Rows{"1", "2", "3"}))
            << "X = " << x;
    EXPECT_EQ(QueryRows("SELECT Y FROM K2 WHERE X = 200 AND Y = 2"), Rows{"2"});
    EXPECT_EQ(QueryRows("SELECT Y FROM K2 WHERE X = 200 AND Y = 4"), Rows{});

    RunElsewhere(false, "INSERT INTO K VALUES (14, 'new')");
    EXPECT_EQ(look(14), Rows{"14|new"});
    RunElsewhere(true, "DELETE FROM K WHERE ID = 15");
    EXPECT_EQ(look(15), Rows{});
    RunElsewhere(true, "INSERT INTO K VALUES (21, 'back')");
    EXPECT_EQ(look(21), Rows{"21|back"});
    EXPECT_EQ(look(22), Rows{"22|v22"});
}

TEST_F(FilterCountsTest, IndexedCountsEqualRowByRowCountsThroughChangesOfOthers) {
    BuildTables();
    auto indexed = OpenDemoTable("T");
    auto plain = OpenDemoTable("U");
    ExpectEveryCase(*indexed, *plain);

    for (bool process : {false, true}) {
        SCOPED_TRACE(process ? "process" : "session");
        // New IDs of their own in each round.
        const std::string n = process ? "2" : "1";
        const std::vector<std::string> changes = {
            "INSERT INTO {} VALUES (" + n + "007, 7, 'Name 1207', 'Name 1207'), (" + n +
                "000, NULL, 'name 12', 'NAME 12'), (" + n + "700, 7, 'NAME 12x', 'name 12x')",
            "DELETE FROM {} WHERE ID IN (" + n + "07, 120, 121, 1000)",
            "UPDATE {} SET A = 7, N = 'Name 129', B = 'name 129' WHERE ID IN (" + n + "50, " + n +
                "60)",
            "UPDATE {} SET A = NULL WHERE ID = " + n + "57"};
        for (std::string change : changes) {
            const size_t at = change.find("{}");
            for (const char* name : {"T", "U"})
                RunElsewhere(process, change.substr(0, at) + name + change.substr(at + 2));
        }
        ExpectEveryCase(*indexed, *plain);
    }

    // Another session alters the table and drops an index: the table is
    // opened again and the filter answered without that index.
    indexed.reset();
    RunElsewhere(false, "ALTER TABLE T ADD COLUMN C INTEGER");
    RunElsewhere(false, "DROP INDEX ByA FROM T");
    RunElsewhere(false, "DROP INDEX ByN FROM T");
    indexed = OpenDemoTable("T");
    ExpectEveryCase(*indexed, *plain);
}

// A table's filter of one indexed condition, compiled as the dataset
// compiles it (with costs), counts no keys: no plan shows them and nothing
// else compares them, so it takes no index block until it is activated. A
// filter whose AND compares its conditions counts their keys then. Each
// then counts its rows.
TEST_F(FilterCountsTest, OnlyAnAndCountsKeysWhenItsFilterIsCompiled) {
    BuildTables();
    auto table = OpenDemoTable("T");
    auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
    ASSERT_NE(cursor, nullptr);
    const TVODCacheStatistics& index = cursor->GetIndexManager().Statistics();
    auto gets = [&] { return index.Hits + index.Misses; };
    const struct {
        const char* filter;
        int32_t count;
        bool compileCounts;
    } cases[] = {
        {"A = 7", 5, false},
        {"N = 'name 12*'", 10, false},
        {"A >= 95", 25, false},
        {"A = 7 AND N = 'name 1*'", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const int64_t before = gets();
        const int32_t id = cursor->CreateFilter(c.filter, false, false, true);
        const int64_t compiled = gets() - before;
        cursor->ActivateFilter(id);
        EXPECT_EQ(cursor->GetRowCount(), c.count);
        cursor->DropFilter(id);
        if (c.compileCounts)
            EXPECT_GT(compiled, 0);
        else
            EXPECT_EQ(compiled, 0);
    }
}

// A filter that shows a run of 7 rows in every 500 of a larger table:
// index walks step over hundreds of hidden keys between runs, so the key
// span that bounds them is made in the middle of a walk rather than with
// the count.
class SparseFilterTest : public FilterCountsTest {
protected:
    static constexpr int kSparseRows = 3000;

    // options: what follows the column list in CREATE TABLE. Answers the
    // database it was made through.
    TVODDatabase& BuildSparseTable(const std::string& options = "") {
        TVODDatabase& db = DemoDatabase(0);
        db.Execute("CREATE TABLE W (ID INTEGER NOT NULL, A INTEGER, PRIMARY KEY (ID))" + options);
        for (int start = 1; start <= kSparseRows; start += 500) {
            std::string values;
            for (int i = start; i < start + 500; ++i) {
                values += (i == start ? "(" : ", (") + std::to_string(i) + ", " +
                          std::to_string(i % 500) + ")";
                model_[i] = i % 500;
            }
            db.Execute("INSERT INTO W VALUES " + values);
        }
        db.Execute("CREATE INDEX WByA ON W (A)");
        return db;
    }

    // WN: kSparseRows rows with A = ID mod 500 and Notes of one BLOB block
    // each, added in ID order, so that the notes of the rows of one A lie
    // far apart in the BLOB file. Answers the notes by ID.
    static std::string NoteOf(int id, const std::string& word) {
        return word + " " + std::to_string(id) + std::string(300, 'x');
    }
    std::map<int, std::string> BuildNotesTable() {
        TVODDatabase& db = DemoDatabase(0);
        db.Execute(
            "CREATE TABLE WN (ID INTEGER NOT NULL, A INTEGER, Notes CLOB, PRIMARY KEY (ID))");
        std::map<int, std::string> notes;
        for (int start = 1; start <= kSparseRows; start += 500) {
            std::string values;
            for (int i = start; i < start + 500; ++i) {
                notes[i] = NoteOf(i, "note");
                values += (i == start ? "(" : ", (") + std::to_string(i) + ", " +
                          std::to_string(i % 500) + ", " + Quoted(notes[i]) + ")";
            }
            db.Execute("INSERT INTO WN VALUES " + values);
        }
        db.Execute("CREATE INDEX WNByA ON WN (A)");
        return notes;
    }

    // Runs a change elsewhere and in the model of W.
    void Change(bool process, const std::string& sql, int id, std::optional<int> a) {
        RunElsewhere(process, sql);
        if (a)
            model_[id] = *a;
        else
            model_.erase(id);
    }

    // The IDs of the rows the filter shows (by default "A < 7"), ascending.
    std::vector<int> Shown() const {
        std::vector<int> ids;
        for (const auto& [id, a] : model_)
            if (shows_(id, a))
                ids.push_back(id);
        return ids;
    }

    // The count, the IDs forward and backward, and the row at a record
    // number after a walk from the end, against the model.
    void ExpectShown(TVODTable& table) const {
        const std::vector<int> ids = Shown();
        std::vector<std::string> expected;
        for (int id : ids)
            expected.push_back(std::to_string(id));
        ExpectShownBothWays(table, "ID", expected);
        const int32_t n = static_cast<int32_t>(ids.size());
        for (int32_t recNo : {2, n, 1, n - 1, 9}) {
            if (recNo < 1 || recNo > n)
                continue;
            table.Last();
            table.Prior();
            table.SetRecNo(recNo);
            EXPECT_EQ(table.FieldByName("ID")->AsInteger(), ids[recNo - 1]) << "RecNo " << recNo;
        }
    }

    std::map<int, int> model_;
    bool (*shows_)(int id, int a) = [](int, int a) { return a < 7; };
};

TEST_F(SparseFilterTest, CountsAndWalksAroundChangesOfOthers) {
    BuildSparseTable();
    auto table = OpenDemoTable("W");
    table->SetFilter("A < 7");
    table->SetFiltered(true);
    ExpectShown(*table);

    // Counted again, then changed by a forked process before any walk: the
    // count and the moves that follow see the commit.
    table->SetFiltered(false);
    table->SetFiltered(true);
    EXPECT_EQ(table->RecordCount(), static_cast<int32_t>(Shown().size()));
    Change(true, "INSERT INTO W VALUES (3007, 3)", 3007, 3);
    Change(true, "DELETE FROM W WHERE ID = 1003", 1003, std::nullopt);
    Change(true, "UPDATE W SET A = 1 WHERE ID = 1200", 1200, 1);
    EXPECT_EQ(table->RecordCount(), static_cast<int32_t>(Shown().size()));
    table->First();
    for (int i = 0; i < 15; ++i)
        table->Next();
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), Shown()[15]);
    ExpectShown(*table);

    // A second session's changes in the middle of a walk that has made its
    // span, one outside the span: the next moves see them. The rows of
    // "A < 7" lie close enough for the walks to pass their hidden keys;
    // those of "A < 2" lie far enough apart for the span.
    shows_ = [](int, int a) { return a < 2; };
    table->SetFilter("A < 2");
    table->First();
    for (int i = 0; i < 10; ++i)
        table->Next();
    auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->LastLevel().KeySpanFilter().IsActive());
    Change(false, "UPDATE W SET A = 1 WHERE ID = 3007", 3007, 1);
    Change(false, "UPDATE W SET A = 0 WHERE ID = 800", 800, 0);
    table->Next();
    // Row 800 now shows before the walk's position, so the row after the
    // tenth step is the thirteenth.
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), Shown()[12]);
    ExpectShown(*table);
}

// Small results whose rows lie at the ends of the primary key, none, and
// all: the first and the last row are found by walks over thousands of
// hidden keys, which make the key span on the way. Then a forked process
// inserts a row of a lower ID that passes, between the count and the first
// row.
TEST_F(SparseFilterTest, FirstAndLastRowsAtTheEndsOfTheKey) {
    BuildSparseTable();
    auto table = OpenDemoTable("W");
    const struct {
        const char* filter;
        bool (*shows)(int id, int a);
    } cases[] = {
        {"A = 0 AND ID > 2900", [](int id, int a) { return a == 0 && id > 2900; }},
        {"A = 1 AND ID < 100", [](int id, int a) { return a == 1 && id < 100; }},
        {"(A = 1 AND ID < 100) OR (A = 0 AND ID > 2900)",
         [](int id, int a) { return (a == 1 && id < 100) || (a == 0 && id > 2900); }},
        {"A = 600", [](int, int) { return false; }},
        {"A < 500", [](int, int) { return true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        shows_ = c.shows;
        const std::vector<int> ids = Shown();
        std::vector<std::string> expected;
        for (int id : ids)
            expected.push_back(std::to_string(id));
        for (bool lastFirst : {false, true}) {
            table->SetFiltered(false);
            table->SetFilter(c.filter);
            table->SetFiltered(true);
            EXPECT_EQ(table->RecordCount(), static_cast<int32_t>(ids.size()));
            lastFirst ? table->Last() : table->First();
            if (ids.empty()) {
                EXPECT_TRUE(table->Eof() && table->Bof());
                continue;
            }
            EXPECT_EQ(table->FieldByName("ID")->AsInteger(), lastFirst ? ids.back() : ids[0]);
            lastFirst ? table->First() : table->Last();
            EXPECT_EQ(table->FieldByName("ID")->AsInteger(), lastFirst ? ids[0] : ids.back());
        }
        EXPECT_EQ(Column(*table, "ID"), expected);
        std::vector<std::string> backward;
        for (table->Last(); !table->Bof(); table->Prior())
            backward.push_back(table->FieldByName("ID")->AsString());
        EXPECT_EQ(backward, std::vector<std::string>(expected.rbegin(), expected.rend()));
    }

    shows_ = [](int, int a) { return a == 7; };
    table->SetFiltered(false);
    table->SetFilter("A = 7");
    table->SetFiltered(true);
    const int32_t before = static_cast<int32_t>(Shown().size());
    EXPECT_EQ(table->RecordCount(), before);
    Change(true, "INSERT INTO W VALUES (0, 7)", 0, 7);
    table->First();
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 0);
    EXPECT_EQ(table->RecordCount(), before + 1);
    std::vector<std::string> expected;
    for (int id : Shown())
        expected.push_back(std::to_string(id));
    EXPECT_EQ(Column(*table, "ID"), expected);
}

// An indexed condition AND one no index answers, showing 4 per cent of the
// rows: too many for a key span, so walks on the primary key pass the 440
// hidden keys between runs (more than a leaf holds) key by key, within
// leaves and across them, both ways. A forked process's commit between the
// count and the first screen shows a row inside a hidden run and hides one
// of a run.
TEST_F(SparseFilterTest, MixedFilterWalksOverHiddenRunsAcrossLeaves) {
    BuildSparseTable();
    shows_ = [](int id, int a) { return a < 60 && id % 3 == 0; };
    auto table = OpenDemoTable("W");
    table->SetFilter("A < 60 AND ID MOD 3 = 0");
    table->SetFiltered(true);
    ExpectShown(*table);

    table->SetFiltered(false);
    table->SetFiltered(true);
    EXPECT_EQ(table->RecordCount(), static_cast<int32_t>(Shown().size()));
    Change(true, "UPDATE W SET A = 3 WHERE ID = 252", 252, 3);
    Change(true, "UPDATE W SET A = 400 WHERE ID = 504", 504, 400);
    std::vector<int> screen;
    table->First();
    for (int i = 0; i < 25 && !table->Eof(); ++i) {
        screen.push_back(table->FieldByName("ID")->AsInteger());
        table->Next();
    }
    const std::vector<int> shown = Shown();
    EXPECT_EQ(screen, std::vector<int>(shown.begin(), shown.begin() + 25));
    // From the shown row inside the hidden run back and forth over it.
    table->SetRecNo(
        static_cast<int32_t>(std::find(shown.begin(), shown.end(), 252) - shown.begin() + 1));
    ASSERT_EQ(table->FieldByName("ID")->AsInteger(), 252);
    std::vector<int> moves;
    table->Prior();
    moves.push_back(table->FieldByName("ID")->AsInteger());
    for (int i = 0; i < 3; ++i) {
        table->Next();
        moves.push_back(table->FieldByName("ID")->AsInteger());
    }
    EXPECT_EQ(moves, (std::vector<int>{57, 252, 501, 507}));
    ExpectShown(*table);
}

// The key span of an index of each kind of column bounds the few rows a
// filter shows by their whole keys: the keys differ only in their last
// characters or digits, and the rows come in row order out of the index's
// order (rising, falling, equal and NULL), so a span made from a part of
// each key, or from keys built wrongly, would hide rows. Text in a binary
// and a case-insensitive collation, with a variable and a fixed length;
// numbers of each size, negative ones among them.
TEST_F(SparseFilterTest, AKeySpanBoundsItsRowsByTheirWholeKeysInEveryKindOfIndex) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE WT (ID INTEGER NOT NULL, A INTEGER, N VARCHAR(30), "
        "C CHAR(30) COLLATE ANSI_CI, F FLOAT, G BIGINT, S SMALLINT, I INTEGER, "
        "PRIMARY KEY (ID))");
    // Row i's keys follow from its step (i / 500) through a number that
    // jumps about as the step rises; F and S are NULL at the last step.
    struct Keys {
        std::string name;
        int number;
        bool null;
    };
    std::map<int, Keys> rows;
    for (int start = 1; start <= kSparseRows; start += 500) {
        std::string values;
        for (int i = start; i < start + 500; ++i) {
            const int step = i / 500;
            const int number = step * 7 % 4;
            Keys& keys = rows[i];
            keys = {std::string(step % 2 ? "Row name " : "ROW NAME ") + std::to_string(number),
                    number, step == 5};
            const std::string f = keys.null ? "NULL" : std::to_string(number) + ".5";
            const std::string s = keys.null ? "NULL" : std::to_string(2 - number);
            values += (i == start ? "(" : ", (") + std::to_string(i) + ", " +
                      std::to_string(i % 500) + ", " + Quoted(keys.name) + ", " +
                      Quoted(keys.name) + ", " + f + ", " +
                      std::to_string((number - 2) * 10000000000LL) + ", " + s + ", " +
                      std::to_string(number * 1000 - step) + ")";
        }
        db.Execute("INSERT INTO WT VALUES " + values);
    }
    db.Execute("CREATE INDEX WTByA ON WT (A)");
    const struct {
        const char* column;
        // The row's key as text that sorts as the index does, NULL first.
        std::string (*key)(const Keys& keys, int step);
    } cases[] = {
        {"N", [](const Keys& k, int) { return k.name; }},
        {"C",
         [](const Keys& k, int) {
             std::string upper = k.name;
             for (char& ch : upper)
                 ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             return upper;
         }},
        {"F", [](const Keys& k, int) { return k.null ? "" : "+" + std::to_string(k.number); }},
        {"G", [](const Keys& k, int) { return std::to_string(k.number); }},
        {"S", [](const Keys& k, int) { return k.null ? "" : "+" + std::to_string(9 - k.number); }},
        {"I",
         [](const Keys& k, int step) { return std::to_string(20000 + k.number * 1000 - step); }},
    };
    for (const auto& c : cases)
        db.Execute(std::string("CREATE INDEX WTBy") + c.column + " ON WT (" + c.column + ")");
    auto table = OpenDemoTable("WT");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        table->SetFiltered(false);
        table->SetIndexName(std::string("WTBy") + c.column);
        table->SetFilter("A = 7");
        table->SetFiltered(true);
        // The shown rows in the index's order: by key, then by ID.
        std::vector<std::pair<std::string, int>> keys;
        for (const auto& [id, row] : rows)
            if (id % 500 == 7)
                keys.emplace_back(c.key(row, id / 500), id);
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> expected;
        for (const auto& key : keys)
            expected.push_back(std::to_string(key.second));
        ExpectShownBothWays(*table, "ID", expected);
        auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
        ASSERT_NE(cursor, nullptr);
        EXPECT_TRUE(cursor->LastLevel().KeySpanFilter().IsActive());
    }
}

// The index on A holds each value six times (IDs 500 apart): a filter on ID
// shows one duplicate of each value, the last or one in the middle, so a
// walk over WByA passes hidden duplicates of its key between shown rows,
// forward and backward, across leaves; another process's commit moves a
// shown row to another duplicate position between two screens.
TEST_F(SparseFilterTest, WalksOverHiddenDuplicatesOfASecondaryIndex) {
    BuildSparseTable();
    auto table = OpenDemoTable("W");
    table->SetIndexName("WByA");
    // The shown rows in the order of WByA: by A, then by ID.
    auto expectWalks = [&](const std::string& filter) {
        std::vector<std::pair<int, int>> keys;
        for (const auto& [id, a] : model_)
            if (shows_(id, a))
                keys.emplace_back(a, id);
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> expected;
        for (const auto& key : keys)
            expected.push_back(std::to_string(key.second));
        EXPECT_EQ(table->RecordCount(), static_cast<int32_t>(expected.size())) << filter;
        EXPECT_EQ(Column(*table, "ID"), expected) << filter;
        std::vector<std::string> backward;
        for (table->Last(); !table->Bof(); table->Prior())
            backward.push_back(table->FieldByName("ID")->AsString());
        EXPECT_EQ(backward, std::vector<std::string>(expected.rbegin(), expected.rend())) << filter;
    };
    const struct {
        const char* filter;
        bool (*shows)(int id, int a);
    } cases[] = {
        {"ID > 2500", [](int id, int) { return id > 2500; }},
        {"ID > 1000 AND ID <= 1500", [](int id, int) { return id > 1000 && id <= 1500; }},
        {"ID > 1000 AND ID <= 1500 AND A MOD 7 = 3",
         [](int id, int a) { return id > 1000 && id <= 1500 && a % 7 == 3; }},
    };
    for (const auto& c : cases) {
        shows_ = c.shows;
        table->SetFiltered(false);
        table->SetFilter(c.filter);
        table->SetFiltered(true);
        expectWalks(c.filter);
    }
    // Row 1003 (A 3, the third duplicate) becomes the first duplicate of
    // A 3 as row 3 leaves that value, and row 1010 takes A 3 as well.
    Change(true, "UPDATE W SET A = 499 WHERE ID = 3", 3, 499);
    Change(true, "UPDATE W SET A = 3 WHERE ID = 1010", 1010, 3);
    expectWalks(cases[2].filter);
}

// A result of 36 rows: 6 lie 500 keys apart at the start of the primary
// key and 30 together at its end. The step from the first row to the
// second keeps the run of hidden keys between 7 and 507, which the steps
// back and forth then jump over; another
// session's or process's commit that shows a row inside the run must end
// that. A third walk, a reader going through the rows, derives the key
// span before it walks.
TEST_F(SparseFilterTest, StepsOverAKeptHiddenRunUntilOthersChangeIt) {
    BuildSparseTable();
    shows_ = [](int id, int a) { return a == 7 || id > 2970; };
    auto table = OpenDemoTable("W");
    auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
    ASSERT_NE(cursor, nullptr);
    TVODFilterLevel& level = cursor->LastLevel();
    TVODCursorIndexNavigator& navigator = cursor->IndexNavigator(cursor->GetActiveIndex());
    auto id = [&] { return table->FieldByName("ID")->AsInteger(); };
    table->SetFilter("A = 7 OR ID > 2970");
    table->SetFiltered(true);
    EXPECT_EQ(table->RecordCount(), 36);
    ASSERT_EQ(id(), 7);
    ASSERT_TRUE(level.KeySpanPending);
    table->Next();
    EXPECT_EQ(id(), 507);
    ASSERT_TRUE(level.HiddenRunKnown);
    navigator.KeysVisited = 0;
    table->Prior();
    EXPECT_EQ(id(), 7);
    table->Next();
    EXPECT_EQ(id(), 507);
    table->Prior();
    EXPECT_EQ(id(), 7);
    EXPECT_LT(navigator.KeysVisited, 20);

    // Commits that show a row inside the kept run, by a forked process and
    // by another session, each between two moves over it.
    Change(true, "UPDATE W SET A = 7 WHERE ID = 300", 300, 7);
    table->Next();
    EXPECT_EQ(id(), 300);
    table->Prior();
    ASSERT_EQ(id(), 7);
    ASSERT_TRUE(level.HiddenRunKnown);
    Change(false, "UPDATE W SET A = 7 WHERE ID = 100", 100, 7);
    table->Next();
    EXPECT_EQ(id(), 100);
    table->Next();
    table->Prior();
    ASSERT_EQ(id(), 100);
    Change(true, "UPDATE W SET A = 7 WHERE ID = 200", 200, 7);
    table->Next();
    EXPECT_EQ(id(), 200);
    ExpectShown(*table);

    // Counted again with 11 rows, 6 of them 500 keys apart, so that a
    // screen's walk costs more than reading the rows; then a commit between
    // the count and the first screen. The screen's walk is the third and
    // makes the span first.
    table->SetFiltered(false);
    Change(true, "UPDATE W SET A = 1 WHERE ID IN (100, 200, 300)", 100, 1);
    model_[200] = model_[300] = 1;
    shows_ = [](int id, int a) { return a == 7 || id > 2995; };
    table->SetFilter("A = 7 OR ID > 2995");
    table->SetFiltered(true);
    EXPECT_EQ(table->RecordCount(), 11);
    EXPECT_TRUE(level.KeySpanPending);
    table->First();
    table->Next();
    EXPECT_EQ(id(), 507);
    EXPECT_FALSE(level.KeySpanPending);
    EXPECT_TRUE(level.KeySpanFilter().IsActive());
    table->SetFiltered(false);
    table->SetFiltered(true);
    Change(true, "UPDATE W SET A = 7 WHERE ID = 400", 400, 7);
    std::vector<int> screen;
    for (table->First(); !table->Eof() && screen.size() < 25; table->Next())
        screen.push_back(id());
    EXPECT_EQ(screen, Shown());
    ExpectShown(*table);
}

// Six rows 500 keys apart, so each move jumps from shown key to shown key
// of the span in one descent. Commits between two moves delete the row the
// next jump aims at, by a forked process and by another session, and show
// a row the jump would pass: each move lands on the row the model shows.
TEST_F(SparseFilterTest, JumpsOverHiddenKeysFollowRowsChangedBetweenMoves) {
    BuildSparseTable();
    shows_ = [](int, int a) { return a == 7; };
    auto table = OpenDemoTable("W");
    auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
    ASSERT_NE(cursor, nullptr);
    TVODFilterLevel& level = cursor->LastLevel();
    auto id = [&] { return table->FieldByName("ID")->AsInteger(); };
    table->SetFilter("A = 7");
    table->SetFiltered(true);
    EXPECT_EQ(table->RecordCount(), 6);
    table->First();
    for (int i = 0; i < 2; ++i)
        table->Next();
    ASSERT_EQ(id(), 1007);
    ASSERT_TRUE(level.KeySpanFilter().IsActive());
    Change(true, "DELETE FROM W WHERE ID = 1507", 1507, std::nullopt);
    table->Next();
    EXPECT_EQ(id(), 2007);
    Change(false, "DELETE FROM W WHERE ID = 2507", 2507, std::nullopt);
    table->Next();
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(id(), 2007);
    Change(false, "UPDATE W SET A = 7 WHERE ID = 1200", 1200, 7);
    Change(true, "DELETE FROM W WHERE ID = 1007", 1007, std::nullopt);
    table->Prior();
    EXPECT_EQ(id(), 1200);
    table->Prior();
    EXPECT_EQ(id(), 507);
    ExpectShown(*table);
}

// Deriving the span reads every shown row; the rows after the walk's key
// that lie in key order are kept in the cache for the moves that follow,
// which then read no row from the file. A commit of a forked process and of
// another session between the derivation and the moves changes the key of a
// kept row not yet shown: the moves show the rows as committed, not as kept.
TEST_F(SparseFilterTest, RowsKeptWhileDerivingTheSpanShowWhatOthersCommitted) {
    BuildSparseTable();
    shows_ = [](int, int a) { return a == 7; };
    auto table = OpenDemoTable("W");
    auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
    ASSERT_NE(cursor, nullptr);
    TVODFilterLevel& level = cursor->LastLevel();
    const TVODCacheStatistics& rows = cursor->GetRowsetManager().Statistics();
    auto id = [&] { return table->FieldByName("ID")->AsInteger(); };
    table->SetFilter("A = 7");
    for (bool process : {true, false}) {
        SCOPED_TRACE(process ? "process" : "session");
        table->SetFiltered(false);
        table->SetFiltered(true);
        const std::vector<int> ids = Shown();
        ASSERT_EQ(table->RecordCount(), 6);
        table->First();
        table->Next();
        table->Next();
        ASSERT_EQ(id(), ids[2]);
        ASSERT_TRUE(level.KeySpanFilter().IsActive());
        const int64_t reads = rows.Reads;
        table->Next();
        EXPECT_EQ(id(), ids[3]);
        EXPECT_EQ(rows.Reads, reads);
        table->Prior();
        ASSERT_EQ(id(), ids[2]);
        // The fifth row takes an ID past the last (process) or before the
        // first (session).
        const int moved = process ? 3507 : 0;
        RunElsewhere(process, "UPDATE W SET ID = " + std::to_string(moved) +
                                  " WHERE ID = " + std::to_string(ids[4]));
        model_.erase(ids[4]);
        model_[moved] = 7;
        for (int step = 0; step < 2; ++step) {
            const int before = id();
            const std::vector<int> now = Shown();
            const auto next = std::upper_bound(now.begin(), now.end(), before);
            ASSERT_NE(next, now.end());
            table->Next();
            EXPECT_EQ(id(), *next);
        }
        ExpectShown(*table);
    }
}

// Six rows 500 keys apart whose notes lie far apart in the BLOB file:
// inside the key span a move reads the page of the new row's note ahead,
// under the read lock it holds. A commit of a forked process and of another
// session between the move and the read of the note shows in what the read
// answers: the note updated, and the row deleted (its note as it was).
TEST_F(SparseFilterTest, NotesReadAheadInsideTheSpanShowWhatOthersCommittedSinceTheMove) {
    std::map<int, std::string> notes = BuildNotesTable();
    auto note = &NoteOf;
    auto table = OpenDemoTable("WN");
    auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
    ASSERT_NE(cursor, nullptr);
    const TVODExprRangeFilter& span = cursor->LastLevel().KeySpanFilter();
    TField& field = *table->FieldByName("Notes");
    auto id = [&] { return table->FieldByName("ID")->AsInteger(); };
    table->SetFilter("A = 7");
    // Each commit makes the span pending again: one change per walk. Row
    // 1007 is the one whose move derives the span.
    struct NoteCase {
        bool process;
        int id;
        bool deletes;
    };
    for (const NoteCase& change : {NoteCase{true, 1507, false}, NoteCase{false, 2507, false},
                                   NoteCase{true, 2007, true}, NoteCase{false, 1007, true}}) {
        SCOPED_TRACE(std::string(change.process ? "process " : "session ") +
                     std::to_string(change.id));
        table->SetFiltered(false);
        table->SetFiltered(true);
        for (table->First(); !table->Eof(); table->Next()) {
            const int shown = id();
            if (shown == change.id) {
                ASSERT_TRUE(span.IsActive());
                const std::string changed = note(shown, "changed");
                RunElsewhere(change.process,
                             change.deletes ? "DELETE FROM WN WHERE ID = " + std::to_string(shown)
                                            : "UPDATE WN SET Notes = " + Quoted(changed) +
                                                  " WHERE ID = " + std::to_string(shown));
                if (!change.deletes)
                    notes[shown] = changed;
            }
            EXPECT_EQ(field.AsString(), notes[shown]) << shown;
        }
        if (change.deletes)
            notes.erase(change.id);
    }
    std::vector<std::string> ids;
    for (const auto& [shown, text] : notes)
        if (shown % 500 == 7)
            ids.push_back(std::to_string(shown));
    ExpectShownBothWays(*table, "ID", ids);
}

// Rows shown in runs 500 keys apart, by a filter whose span stays pending
// (30 rows) and by one too wide for a span (120 rows): a move onto the first
// row of a run, whose note lies far from the last one read, reads the
// note's page ahead under the read lock the move took for its own reads, so
// reading the note reads nothing more from the BLOB file (short of the
// file's last block, which is read when asked for). A commit of a forked
// process and of another session between such a move and the read shows in
// what the read answers.
TEST_F(SparseFilterTest, NotesReadAheadByAFilteredMoveShowWhatOthersCommitted) {
    std::map<int, std::string> notes = BuildNotesTable();
    auto table = OpenDemoTable("WN");
    auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
    ASSERT_NE(cursor, nullptr);
    const TVODFilterLevel& level = cursor->LastLevel();
    const TVODCacheStatistics& blobs = cursor->Table().GetBlobManager()->Statistics();
    TField& field = *table->FieldByName("Notes");
    auto id = [&] { return table->FieldByName("ID")->AsInteger(); };
    struct NotesCase {
        const char* filter;
        bool pending;
        size_t shown;
        int changedByProcess;
        int changedBySession;
    };
    for (const NotesCase& c :
         {NotesCase{"A < 5", true, 30, 1000, 2000}, NotesCase{"A < 20", false, 120, 1500, 500}}) {
        SCOPED_TRACE(c.filter);
        table->SetFiltered(false);
        table->SetFilter(c.filter);
        table->SetFiltered(true);
        std::vector<int> shown;
        int quiet = 0;
        for (table->First(); !table->Eof(); table->Next()) {
            const int at = id();
            shown.push_back(at);
            if (at == c.changedByProcess || at == c.changedBySession) {
                notes[at] = NoteOf(at, "changed by " + std::string(c.filter));
                RunElsewhere(at == c.changedByProcess,
                             "UPDATE WN SET Notes = " + Quoted(notes[at]) +
                                 " WHERE ID = " + std::to_string(at));
            } else if (at % 500 == 0 && at < kSparseRows) {
                EXPECT_EQ(level.KeySpanPending, c.pending) << at;
                const int64_t reads = blobs.Reads;
                EXPECT_EQ(field.AsString(), notes.at(at));
                EXPECT_EQ(blobs.Reads, reads) << at;
                ++quiet;
                continue;
            }
            EXPECT_EQ(field.AsString(), notes.at(at)) << at;
        }
        EXPECT_EQ(quiet, 3);
        EXPECT_EQ(shown.size(), c.shown);
    }
}

// The move that derives the span reads the first blocks of the notes of
// the rows it shows next with their rows, under its one read lock, when
// the reader reads notes: reading them then reads nothing more from the
// BLOB file. A forked process's commit after the derivation (a note of a
// row not shown yet) shows in the notes read after it.
TEST_F(SparseFilterTest, NotesOfTheRowsShownNextAreReadWithTheSpan) {
    std::map<int, std::string> notes = BuildNotesTable();
    auto table = OpenDemoTable("WN");
    auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
    ASSERT_NE(cursor, nullptr);
    const TVODCacheStatistics& blobs = cursor->Table().GetBlobManager()->Statistics();
    TField& field = *table->FieldByName("Notes");
    auto id = [&] { return table->FieldByName("ID")->AsInteger(); };
    table->SetFilter("A = 7");
    table->SetFiltered(true);
    table->First();
    EXPECT_EQ(field.AsString(), notes.at(id()));
    table->Next();
    EXPECT_EQ(field.AsString(), notes.at(id()));
    // The move onto 1007 derives the span.
    table->Next();
    ASSERT_TRUE(cursor->LastLevel().KeySpanFilter().IsActive());
    ASSERT_EQ(id(), 1007);
    EXPECT_EQ(field.AsString(), notes.at(id()));
    const int64_t reads = blobs.Reads;
    table->Next();
    ASSERT_EQ(id(), 1507);
    EXPECT_EQ(field.AsString(), notes.at(id()));
    EXPECT_EQ(blobs.Reads, reads);
    notes[2007] = NoteOf(2007, "changed");
    RunElsewhere(true, "UPDATE WN SET Notes = " + Quoted(notes[2007]) + " WHERE ID = 2007");
    std::vector<int> ids;
    for (table->Next(); !table->Eof(); table->Next()) {
        ids.push_back(id());
        EXPECT_EQ(field.AsString(), notes.at(id()));
    }
    EXPECT_EQ(ids, (std::vector<int>{2007, 2507}));
}

// Keys of A in small index pages, so that the filter's walks read dozens
// of leaves from the file, each passing through a reused buffer rather
// than the cache: the count and the rows stay those of the table through
// switches between overlapping ranges, commits of another session and of a
// forked process between switches, this session's own changes not yet
// committed, and their rollback.
TEST_F(SparseFilterTest, CountsOverLeavesReadInPassingFollowEveryChange) {
    TVODDatabase& db = BuildSparseTable(" INDEX PAGE SIZE 1024");
    auto table = OpenDemoTable("W");
    auto expectCount = [&](const char* filter, bool (*shows)(int, int)) {
        SCOPED_TRACE(filter);
        shows_ = shows;
        table->SetFiltered(false);
        table->SetFilter(filter);
        table->SetFiltered(true);
        EXPECT_EQ(table->RecordCount(), static_cast<int32_t>(Shown().size()));
    };
    const auto below200 = [](int, int a) { return a < 200; };
    expectCount("A < 200", below200);
    expectCount("A BETWEEN 100 AND 299", [](int, int a) { return a >= 100 && a <= 299; });
    expectCount("A < 200", below200);
    ExpectShown(*table);

    for (bool process : {false, true}) {
        SCOPED_TRACE(process ? "process" : "session");
        const int added = process ? 5001 : 4001;
        const int moved = process ? 2120 : 1620;
        Change(process, "DELETE FROM W WHERE ID = " + std::to_string(moved + 30), moved + 30,
               std::nullopt);
        Change(process, "INSERT INTO W VALUES (" + std::to_string(added) + ", 150)", added, 150);
        Change(process, "UPDATE W SET A = 450 WHERE ID = " + std::to_string(moved), moved, 450);
        expectCount("A < 200", below200);
        ExpectShown(*table);
    }

    const std::map<int, int> committed = model_;
    db.StartTransaction(std::vector<std::string>{});
    db.Execute("DELETE FROM W WHERE A < 50");
    std::erase_if(model_, [](const auto& row) { return row.second < 50; });
    db.Execute("INSERT INTO W VALUES (6001, 10), (6002, 199)");
    model_[6001] = 10;
    model_[6002] = 199;
    expectCount("A < 200", below200);
    ExpectShown(*table);
    db.Rollback();
    model_ = committed;
    expectCount("A < 200", below200);
    ExpectShown(*table);
}

// Long names in small index pages, the index made by another session after
// the rows, so that its leaves lie in block order and this session reads
// them from the file: a count over a few leaves reads each alone (into the
// buffer it passes through, growing no read buffer), a count over many
// goes on to read runs of them; both count what the table holds.
TEST_F(SparseFilterTest, ShortLeafWalksReadLeavesAloneAndLongOnesInRuns) {
    constexpr int kNamed = 3000;
    const std::string filler(24, 'x');
    auto name = [&](int i) {
        std::string digits = std::to_string(i);
        return "name " + std::string(5 - digits.size(), '0') + digits + " " + filler;
    };
    DemoDatabase(0);
    RunElsewhere(false,
                 "CREATE TABLE L (ID INTEGER NOT NULL, N VARCHAR(40), PRIMARY KEY (ID)) "
                 "INDEX PAGE SIZE 1024");
    for (int start = 1; start <= kNamed; start += 500) {
        std::string values;
        for (int i = start; i < start + 500; ++i)
            values += (i == start ? "(" : ", (") + std::to_string(i) + ", '" + name(i) + "')";
        RunElsewhere(false, "INSERT INTO L VALUES " + values);
    }
    RunElsewhere(false, "CREATE INDEX LByN ON L (N)");
    auto table = OpenDemoTable("L");
    auto* cursor = dynamic_cast<TVODLocalCursor*>(table->Cursor());
    ASSERT_NE(cursor, nullptr);
    const TVODCacheStatistics& leaves = cursor->GetIndexManager().Statistics();
    const struct {
        std::string filter;
        int32_t count;
        bool runs;
    } cases[] = {
        {"N < '" + name(100) + "'", 99, false},
        {"N >= '" + name(1500) + "'", kNamed - 1499, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const int64_t reads = leaves.Reads;
        const int64_t bytes = leaves.BytesRead;
        table->SetFiltered(false);
        table->SetFilter(c.filter);
        table->SetFiltered(true);
        EXPECT_EQ(table->RecordCount(), c.count);
        const int64_t read = leaves.Reads - reads;
        ASSERT_GT(read, 3);
        if (c.runs)
            EXPECT_GT(leaves.BytesRead - bytes, read * 1024);
        else
            EXPECT_EQ(leaves.BytesRead - bytes, read * 1024);
    }
}

}  // namespace vodcomps_filter_counts_test
}  // namespace comptest
