// Rows read through a table's small row and BLOB caches, whose buffers are
// recycled from row to row and rebuilt after another writer's commit: an
// open table, filtered and not, shows every row with the values it holds
// now while another session or a forked process makes its VARCHAR and CLOB
// values longer, shorter or NULL, deletes rows and inserts into their
// slots between its moves.

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace vodcomps_row_reads_test {

enum class Writer { Session, Process };

struct RowReadsCase {
    Writer writer;
    bool filtered;  // Filter "K < 2"
};

struct ModelRow {
    std::optional<std::string> v;
    std::optional<std::string> c;
    int32_t k = 0;
};

using Model = std::map<int32_t, ModelRow>;

// Rows 1..kRows fill the slots; far more than the 256 rows the smallest row
// cache holds, so a walk recycles its buffers.
constexpr int32_t kRows = 700;

// A VARCHAR(60) value of some length from 1 to 60 that names its row, or
// NULL; a CLOB of up to about 1,800 bytes (several BLOB blocks), empty or
// NULL.
std::optional<std::string> VarcharOf(int32_t id, int32_t generation) {
    if ((id + generation) % 9 == 0)
        return std::nullopt;
    std::string text = "v" + std::to_string(id) + "-";
    const size_t length = 1 + static_cast<size_t>((id * 7 + generation * 13) % 60);
    text.resize(length, static_cast<char>('a' + (id + generation) % 26));
    return text.substr(0, length);
}

std::optional<std::string> ClobOf(int32_t id, int32_t generation) {
    if ((id + generation) % 11 == 0)
        return std::nullopt;
    if ((id + generation) % 13 == 0)
        return std::string();
    std::string text = "c" + std::to_string(id) + ":";
    text.resize(static_cast<size_t>((id * 37 + generation * 101) % 1800),
                static_cast<char>('A' + id % 26));
    return text;
}

std::string Literal(const std::optional<std::string>& value) {
    return value ? QuoteText(*value, '\'') : "NULL";
}

// One INSERT of rows first..last of generation, added to the model.
std::string InsertRows(int32_t first, int32_t last, int32_t generation, const std::string& table,
                       Model& model) {
    std::string sql = "INSERT INTO " + table + " (ID, V, C, K) VALUES ";
    for (int32_t id = first; id <= last; ++id) {
        ModelRow row{VarcharOf(id, generation), ClobOf(id, generation), id % 3};
        sql += (id > first ? ", (" : "(") + std::to_string(id) + ", " + Literal(row.v) + ", " +
               Literal(row.c) + ", " + std::to_string(row.k) + ")";
        model[id] = row;
    }
    return sql;
}

class RowReadsTest : public DemoComponentsTest {
protected:
    void RunElsewhere(Writer writer, const std::string& sql) {
        RunAsOtherWriter(writer == Writer::Process, sql);
    }
    // Fills table name (ID, C CLOB, K) with the rows of model, K the ID's
    // last digit, and opens it filtered to every tenth row (K = 0).
    std::unique_ptr<TVODTable> OpenEveryTenthClob(TVODDatabase& db, const std::string& name,
                                                  const std::map<int32_t, std::string>& model) {
        std::string insert = "INSERT INTO " + name + " (ID, C, K) VALUES ";
        for (const auto& [id, text] : model)
            insert += (id > model.begin()->first ? ", (" : "(") + std::to_string(id) + ", " +
                      Quoted(text) + ", " + std::to_string(id % 10) + ")";
        db.Execute(insert);
        auto table = DemoTable(name);
        table->SetFilter("K = 0");
        table->SetFiltered(true);
        table->Open();
        return table;
    }
};

bool Shown(const ModelRow& row, bool filtered) {
    return !filtered || row.k < 2;
}

// The current row holds what the model says now; answers its ID.
int32_t CheckCurrentRow(TVODTable& table, const Model& model, bool filtered) {
    const int32_t id = table.FieldByName("ID")->AsInteger();
    SCOPED_TRACE("row " + std::to_string(id));
    auto found = model.find(id);
    if (found == model.end()) {
        ADD_FAILURE() << "a row that is not in the table";
        return id;
    }
    const ModelRow& row = found->second;
    EXPECT_TRUE(Shown(row, filtered));
    TField* v = table.FieldByName("V");
    EXPECT_EQ(v->IsNull(), !row.v.has_value());
    if (row.v) {
        EXPECT_EQ(v->AsString(), *row.v);
    }
    TField* c = table.FieldByName("C");
    // AsString reads a NULL CLOB as an empty one.
    EXPECT_EQ(c->AsString(), row.c.value_or(""));
    EXPECT_EQ(table.FieldByName("K")->AsInteger(), row.k);
    return id;
}

// A whole walk from First shows exactly the rows the model shows.
void CheckWholeTable(TVODTable& table, const Model& model, bool filtered) {
    std::vector<int32_t> seen;
    for (table.First(); !table.Eof(); table.Next())
        seen.push_back(CheckCurrentRow(table, model, filtered));
    std::sort(seen.begin(), seen.end());
    std::vector<int32_t> expected;
    for (const auto& [id, row] : model)
        if (Shown(row, filtered))
            expected.push_back(id);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(table.RecordCount(), static_cast<int32_t>(expected.size()));
}

TEST_F(RowReadsTest, RecycledRowAndBlobBuffersShowEachRowAsItIsNow) {
    const RowReadsCase cases[] = {
        {Writer::Session, false},
        {Writer::Session, true},
        {Writer::Process, false},
        {Writer::Process, true},
    };
    TVODDatabase& db = DemoDatabase(0);
    int32_t number = 0;
    for (const RowReadsCase& c : cases) {
        const std::string name = "R" + std::to_string(number++);
        SCOPED_TRACE(name + (c.writer == Writer::Session ? " session" : " process") +
                     (c.filtered ? " filtered" : ""));
        // The smallest caches: 256 rows, and the fewest BLOB blocks.
        db.Execute("CREATE TABLE " + name +
                   " (ID INTEGER NOT NULL, V VARCHAR(60), C CLOB, K INTEGER, PRIMARY KEY (ID)) "
                   "MAX ROW BUFFER SIZE 4096 MAX BLOB BUFFER SIZE 4096");
        Model model;
        for (int32_t first = 1; first <= kRows; first += 100)
            db.Execute(InsertRows(first, first + 99, 0, name, model));

        auto made = DemoTable(name);
        TVODTable& table = *made;
        if (c.filtered) {
            table.SetFilter("K < 2");
            table.SetFiltered(true);
        }
        table.Open();
        CheckWholeTable(table, model, c.filtered);

        // Part way through a walk, the rows ahead and behind change size.
        table.First();
        for (int32_t i = 0; i < 100 && !table.Eof(); ++i) {
            CheckCurrentRow(table, model, c.filtered);
            table.Next();
        }
        const std::string longV(60, 'L');
        const std::string longC(1790, 'M');
        RunElsewhere(c.writer, "UPDATE " + name + " SET V = " + Quoted(longV) +
                                   ", C = " + Quoted(longC) + " WHERE ID BETWEEN 1 AND 300");
        for (int32_t id = 1; id <= 300; ++id)
            model[id].v = longV, model[id].c = longC;
        RunElsewhere(c.writer,
                     "UPDATE " + name + " SET V = 's', C = 't' WHERE ID BETWEEN 301 AND 500");
        for (int32_t id = 301; id <= 500; ++id)
            model[id].v = "s", model[id].c = "t";
        RunElsewhere(c.writer,
                     "UPDATE " + name + " SET V = NULL, C = NULL WHERE ID BETWEEN 501 AND 600");
        for (int32_t id = 501; id <= 600; ++id)
            model[id].v.reset(), model[id].c.reset();
        // The row the table stands on keeps what it showed until a move.
        for (table.Next(); !table.Eof(); table.Next())
            CheckCurrentRow(table, model, c.filtered);
        CheckWholeTable(table, model, c.filtered);

        // Deleted slots are taken again by new rows, which get the deleted
        // rows' BLOB chains.
        table.First();
        RunElsewhere(c.writer, "DELETE FROM " + name + " WHERE ID BETWEEN 150 AND 169");
        for (int32_t id = 150; id <= 169; ++id)
            model.erase(id);
        Model added;
        RunElsewhere(c.writer, InsertRows(kRows + 1, kRows + 20, 1, name, added));
        model.insert(added.begin(), added.end());
        CheckWholeTable(table, model, c.filtered);
        table.Close();
    }
}

// One-block CLOBs of rows a filter shows thinly (every tenth row) are read
// ahead in runs that the rows after the current one ask for later; another
// writer rewrites those blocks in place (values of the same length) or moves
// a CLOB to a longer chain between two moves, and each row shows its value
// as it is now.
TEST_F(RowReadsTest, BlobsReadAheadOfThinlyShownRowsShowOtherWritersChanges) {
    enum class Rewriter { OtherSession, Process, SameSession };
    TVODDatabase& db = DemoDatabase(0);
    int32_t number = 0;
    // An encrypted table's files each read through a buffer of their own.
    const std::pair<bool, Rewriter> cases[] = {
        {false, Rewriter::OtherSession}, {false, Rewriter::Process}, {false, Rewriter::SameSession},
        {true, Rewriter::OtherSession},  {true, Rewriter::Process},  {true, Rewriter::SameSession},
    };
    for (const auto& [encrypted, writer] : cases) {
        const std::string name = "A" + std::to_string(number++);
        SCOPED_TRACE(name + (encrypted ? " encrypted" : ""));
        db.Execute("CREATE TABLE " + name +
                   " (ID INTEGER NOT NULL, C CLOB, K INTEGER, PRIMARY KEY (ID))" +
                   (encrypted ? " ENCRYPTED" : "") + " BLOB BLOCK SIZE 512");
        std::map<int32_t, std::string> model;
        for (int32_t id = 1; id <= 300; ++id)
            model[id] = "note " + std::to_string(id) + " alpha";
        auto made = OpenEveryTenthClob(db, name, model);
        TVODTable& table = *made;
        auto check = [&] {
            const int32_t id = table.FieldByName("ID")->AsInteger();
            EXPECT_EQ(table.FieldByName("C")->AsString(), model[id]) << "row " << id;
            return id;
        };
        // Rows 10, 20 and 30; the table stands on row 30.
        table.First();
        for (int32_t i = 0; i < 3; ++i) {
            if (i > 0)
                table.Next();
            EXPECT_EQ(check(), 10 * (i + 1));
        }
        const std::string rewrite = "UPDATE " + name + " SET C = UPPER(C) WHERE ID > 30";
        const std::string longer =
            "UPDATE " + name + " SET C = " + Quoted(std::string(1500, 'L')) + " WHERE ID = 60";
        for (const std::string& sql : {rewrite, longer}) {
            if (writer == Rewriter::SameSession)
                db.Execute(sql);
            else
                RunAsOtherWriter(writer == Rewriter::Process, sql);
        }
        for (auto& [id, text] : model)
            if (id > 30)
                for (char& ch : text)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        model[60] = std::string(1500, 'L');
        std::vector<int32_t> seen;
        for (table.Next(); !table.Eof(); table.Next())
            seen.push_back(check());
        EXPECT_EQ(seen.size(), 27u);
        EXPECT_EQ(seen.front(), 40);
        table.Close();
    }
}

// A BLOB block is handed out uncached the first time a row asks for it and
// cached when asked again: rows shown a second and a third time, forwards
// and backwards, with CLOBs of one to four blocks, show the value each has
// now after another writer rewrote some in place and moved one to a longer
// chain between the walks.
TEST_F(RowReadsTest, BlobsShownAgainShowOtherWritersChanges) {
    TVODDatabase& db = DemoDatabase(0);
    // A forked process: the reader learns of its commits only from the files.
    const Writer writer = Writer::Process;
    const std::string name = "B0";
    db.Execute("CREATE TABLE " + name +
               " (ID INTEGER NOT NULL, C CLOB, K INTEGER, PRIMARY KEY (ID)) BLOB BLOCK SIZE "
               "512");
    std::map<int32_t, std::string> model;
    for (int32_t id = 1; id <= 300; ++id) {
        std::string text = "note " + std::to_string(id) + " ";
        text.resize(static_cast<size_t>(1 + id * 137 % 1900), static_cast<char>('a' + id % 26));
        model[id] = text;
    }
    auto made = OpenEveryTenthClob(db, name, model);
    TVODTable& table = *made;
    auto walk = [&](bool backwards) {
        std::vector<int32_t> seen;
        for (backwards ? table.Last() : table.First(); !(backwards ? table.Bof() : table.Eof());
             backwards ? table.Prior() : table.Next()) {
            const int32_t id = table.FieldByName("ID")->AsInteger();
            EXPECT_EQ(table.FieldByName("C")->AsString(), model[id]) << "row " << id;
            seen.push_back(id);
        }
        EXPECT_EQ(seen.size(), 30u);
    };
    auto change = [&](bool upper) {
        RunElsewhere(writer, "UPDATE " + name + " SET C = " + (upper ? "UPPER" : "LOWER") +
                                 "(C) WHERE ID <= 150");
        for (auto& [id, text] : model)
            if (id <= 150)
                for (char& ch : text)
                    ch = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(ch))
                                                 : std::tolower(static_cast<unsigned char>(ch)));
    };
    walk(false);
    change(true);
    walk(false);
    change(false);
    RunElsewhere(
        writer, "UPDATE " + name + " SET C = " + Quoted(std::string(1900, 'L')) + " WHERE ID = 70");
    model[70] = std::string(1900, 'L');
    walk(true);
    walk(false);
    table.Close();
}

// A filter whose indexed condition gives rows scattered over the file
// (K = ID mod 10) tests its other condition on reads that take the rows
// between them along. A forked process changes given rows and rows in
// those gaps after a count and after a walk: the count, the shown rows and
// an unfiltered walk show every row as it is now.
TEST_F(RowReadsTest, ReadsThroughGapsBetweenIndexedRowsShowAnotherProcessesChanges) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE S (ID INTEGER NOT NULL, K INTEGER, V VARCHAR(10), PRIMARY KEY (ID))");
    db.Execute("CREATE INDEX SByK ON S (K)");
    std::map<int32_t, std::pair<int32_t, std::string>> model;  // ID -> K, V
    std::string insert = "INSERT INTO S (ID, K, V) VALUES ";
    for (int32_t id = 1; id <= 600; ++id) {
        model[id] = {id % 10, id % 3 == 0 ? "z" : "a"};
        insert += (id > 1 ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id % 10) +
                  ", '" + model[id].second + "')";
    }
    db.Execute(insert);
    auto table = DemoTable("S");
    table->SetFilter("K = 2 AND V < 'm'");
    table->SetFiltered(true);
    table->Open();
    auto expectShown = [&] {
        std::vector<std::string> shown;
        for (const auto& [id, row] : model)
            if (row.first == 2 && row.second < "m")
                shown.push_back(std::to_string(id));
        EXPECT_EQ(table->RecordCount(), static_cast<int32_t>(shown.size()));
        EXPECT_EQ(Column(*table, "ID"), shown);
    };
    auto change = [&](const std::string& sql) { RunAsOtherWriter(true, sql); };
    expectShown();

    // Gap rows become shown (301) or stay hidden (15, V 'z'), shown rows
    // are hidden, gap rows change, a shown row goes and a new one takes a
    // slot.
    change("UPDATE S SET K = 2 WHERE ID IN (15, 301)");
    model[15].first = model[301].first = 2;
    change("UPDATE S SET V = 'zz' WHERE ID IN (32, 302) OR K = 5");
    for (auto& [id, row] : model)
        if (id == 32 || id == 302 || row.first == 5)
            row.second = "zz";
    change("DELETE FROM S WHERE ID = 62");
    model.erase(62);
    change("INSERT INTO S (ID, K, V) VALUES (601, 2, 'c')");
    model[601] = {2, "c"};
    expectShown();

    // The rows in the gaps of the last reads change once more.
    change("UPDATE S SET V = 'q' WHERE K <> 2");
    for (auto& [id, row] : model)
        if (row.first != 2)
            row.second = "q";
    table->SetFiltered(false);
    int32_t rows = 0;
    for (table->Last(); !table->Bof(); table->Prior(), ++rows) {
        const int32_t id = table->FieldByName("ID")->AsInteger();
        ASSERT_EQ(model.count(id), 1u) << "row " << id;
        EXPECT_EQ(table->FieldByName("K")->AsInteger(), model[id].first) << "row " << id;
        EXPECT_EQ(table->FieldByName("V")->AsString(), model[id].second) << "row " << id;
    }
    EXPECT_EQ(rows, static_cast<int32_t>(model.size()));
    table->SetFiltered(true);
    expectShown();
    table->Close();
}

}  // namespace vodcomps_row_reads_test
}  // namespace comptest
