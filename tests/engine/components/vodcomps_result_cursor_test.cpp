// A query's own cursors on its result table (the cursors that write the
// result and the cursor the dataset reads) use the table's column and
// index definitions as they are. The result reads the same whatever its
// shape (a CLOB column, an order, DISTINCT, a set operation, a grouping),
// through filters and searches of the dataset, and however the dataset
// ends: closed, its database or session closed under it, its statement
// changed or the dataset freed while open. The session stays usable.

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace result_cursor_test {

using comptest::DemoComponentsTest;
using comptest::DemoQuery;
using comptest::QueryRows;

class ResultCursorTest : public DemoComponentsTest {};

// The rows of dataset from its first on, each row's fields joined by "|".
std::vector<std::string> ReadRows(TDataSet& dataset) {
    std::vector<std::string> rows;
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
        std::string row;
        for (int32_t i = 0; i < dataset.FieldCount(); ++i) {
            TField* field = dataset.Fields()->Fields(i);
            row += (i > 0 ? "|" : "") + (field->IsNull() ? "NULL" : field->AsString());
        }
        rows.push_back(row);
    }
    return rows;
}

struct ResultCase {
    const char* sql;
    std::vector<std::string> rows;
    const char* filter;    // a dataset filter on the result
    std::string filtered;  // the first field of the rows it leaves, joined by ","
};

const std::vector<ResultCase>& Cases() {
    static const std::vector<ResultCase> cases = {
        {"SELECT ID, Notes FROM Companies WHERE ID > 2 ORDER BY Name DESC",
         {"6|note 6 alpha", "5|note 5 alpha", "4|note 4 alpha", "3|note 3 alpha"},
         "ID < 5",
         "4,3"},
        {"SELECT DISTINCT Status FROM Companies ORDER BY Status",
         {"0", "1", "2"},
         "Status > 0",
         "1,2"},
        {"SELECT ID FROM Companies WHERE ID < 3 UNION SELECT ID FROM Companies WHERE ID > 4 "
         "ORDER BY ID",
         {"1", "2", "5", "6"},
         "ID > 1",
         "2,5,6"},
        {"SELECT ID FROM Companies EXCEPT SELECT ID FROM Companies WHERE Status = 0 ORDER BY ID",
         {"1", "2", "4", "5"},
         "ID <> 2",
         "1,4,5"},
        {"SELECT Town, COUNT(*) AS N FROM Companies GROUP BY Town ORDER BY Town",
         {"Town 0|1", "Town 1|2", "Town 2|1", "Town 3|1", "Town 4|1"},
         "N = 2",
         "Town 1"},
    };
    return cases;
}

// The first field of each row the dataset shows, joined by ",".
std::string FirstFields(TDataSet& dataset) {
    std::string text;
    for (dataset.First(); !dataset.Eof(); dataset.Next())
        text += (text.empty() ? "" : ",") + dataset.Fields()->Fields(0)->AsString();
    return text;
}

TEST_F(ResultCursorTest, ResultsReadFilterAndSearchAsBuilt) {
    DemoDatabase(6);
    for (const ResultCase& c : Cases()) {
        SCOPED_TRACE(c.sql);
        auto query = DemoQuery(c.sql);
        query->Open();
        EXPECT_EQ(ReadRows(*query), c.rows);
        query->SetFilterText(c.filter);
        query->SetFiltered(true);
        EXPECT_EQ(FirstFields(*query), c.filtered);
        query->SetFiltered(false);
        const std::string field = query->Fields()->Fields(0)->FieldName();
        const std::string last = c.rows.back().substr(0, c.rows.back().find('|'));
        ASSERT_TRUE(query->Locate(field, Variant(last), {}));
        EXPECT_EQ(query->Fields()->Fields(0)->AsString(), last);
        query->Close();
        // Opened again, the result is built anew over a table of its own.
        query->Open();
        EXPECT_EQ(ReadRows(*query), c.rows);
    }
}

enum class End { CloseDataset, CloseDatabase, CloseSession, ChangeStatement, FreeDataset };

TEST_F(ResultCursorTest, AnOpenResultEndsCleanlyWhicheverGoesFirst) {
    const std::vector<std::pair<const char*, End>> ends = {
        {"dataset closed", End::CloseDataset}, {"database closed", End::CloseDatabase},
        {"session closed", End::CloseSession}, {"statement changed", End::ChangeStatement},
        {"dataset freed", End::FreeDataset},
    };
    TVODDatabase& db = DemoDatabase(6);
    for (const auto& [name, end] : ends) {
        for (const ResultCase& c : Cases()) {
            SCOPED_TRACE(std::string(name) + ": " + c.sql);
            auto query = DemoQuery(c.sql);
            query->Open();
            ASSERT_EQ(ReadRows(*query), c.rows);
            switch (end) {
                case End::CloseDataset:
                    query->Close();
                    break;
                case End::CloseDatabase:
                    db.Close();
                    EXPECT_FALSE(query->Active());
                    break;
                case End::CloseSession:
                    sessions.front()->Close();
                    EXPECT_FALSE(query->Active());
                    break;
                case End::ChangeStatement:
                    query->Close();
                    query->SQL().SetText("SELECT COUNT(*) FROM Companies");
                    query->Open();
                    EXPECT_EQ(ReadRows(*query), std::vector<std::string>{"6"});
                    break;
                case End::FreeDataset:
                    break;
            }
            query.reset();
            EXPECT_EQ(QueryRows(c.sql), c.rows);
        }
    }
}

// Results made and freed while others stay open: each new result table
// (its manager and file managers may take the memory of one just freed)
// reads its own rows, and those still open read theirs unchanged, over
// shapes that differ (a CLOB column and an order, then neither; more
// columns, then fewer) and a result past its memory budget before small
// ones. Nothing is left in the temporary folder.
TEST_F(ResultCursorTest, ResultsOpenedWhileOthersCloseReadTheirOwnRows) {
    DemoDatabase(6);
    const auto tempFiles = [this] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.is_regular_file())
                names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = tempFiles();
    const std::vector<ResultCase>& cases = Cases();
    const ResultCase one = {"SELECT * FROM Companies WHERE ID = 4",
                            {"4|Company 4|1|4.25|NULL|Town 4|note 4 alpha"},
                            "",
                            ""};
    const ResultCase narrow = {"SELECT Name FROM Companies WHERE ID = 2", {"Company 2"}, "", ""};
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
        SCOPED_TRACE(budget);
        Manager(*sessions[0]).Settings->SetTempTablesMemoryBudget(budget);
        const std::vector<const ResultCase*> order = {&cases[0], &one,      &cases[1], &narrow,
                                                      &cases[4], &cases[2], &one,      &cases[3]};
        // Two results stay open at each step: the oldest is closed and a
        // new one opened beside the other.
        std::vector<std::pair<const ResultCase*, std::unique_ptr<TVODQuery>>> open;
        for (const ResultCase* c : order) {
            SCOPED_TRACE(c->sql);
            if (open.size() == 2) {
                open.front().second->Close();
                open.erase(open.begin());
                Manager(*sessions[0]).Settings->SetTempTablesMemoryBudget(int64_t{64} << 20);
            }
            open.emplace_back(c, DemoQuery(c->sql));
            open.back().second->Open();
            for (auto& [made, query] : open)
                EXPECT_EQ(ReadRows(*query), made->rows) << made->sql;
        }
        // A closed statement opened again builds its result anew.
        for (auto& [made, query] : open) {
            query->Close();
            query->Open();
            EXPECT_EQ(ReadRows(*query), made->rows) << made->sql;
        }
        open.clear();
        EXPECT_EQ(tempFiles(), before);
    }
}

}  // namespace result_cursor_test
