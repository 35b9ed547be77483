// Text search answered through a text index gives the rows the row test
// gives on the same table, in sessions with StandardNull on and off, over
// texts that are NULL and empty: the CONTAINS forms of the differential
// table, which an index-less copy cannot answer at all.

#include <algorithm>

#include "engine/exec/vodexprfilter.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

class TextSearchDifferentialTest : public QueryFixture, public ::testing::WithParamInterface<bool> {
protected:
    // A session whose StandardNull setting is standardNull (its evaluator
    // takes the setting when the session opens), with Demo and its tables.
    TVODLocalDatabaseManager& DemoWithNulls(bool standardNull) {
        sessions.push_back(std::make_unique<TVODLocalSessionManager>(&engine, true, services));
        TVODLocalSessionManager& session = *sessions.back();
        session.Settings->SetConfigMemory(false);
        session.Settings->SetConfigPath(folder.Path());
        session.Settings->SetTempTablesPath(folder.Path());
        session.Settings->SetStandardNullBehavior(standardNull);
        session.OpenSession("HOST:42", "S1", "Session S1");
        session.Login("Administrator", enginetest::kAdminPassword);
        RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
        TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
        RunScript(demo, enginetest::kDemoTables);
        AddCompanies(demo, static_cast<int32_t>(std::size(kNotes)));
        // Memos holds the same texts under a locale collation, whose words
        // with a trailing '*' the index matches key by key.
        Run(demo,
            "CREATE TABLE Memos (ID INTEGER NOT NULL, Notes CLOB COLLATE ENU, "
            "PRIMARY KEY (ID))");
        Run(demo, "CREATE TEXT INDEX MemoWords ON Memos (Notes)");
        for (size_t i = 0; i < std::size(kNotes); ++i) {
            const std::string id = std::to_string(i + 1);
            const std::string text =
                kNotes[i] ? "'" + std::string(kNotes[i]) + "'" : std::string("NULL");
            Run(demo, "UPDATE Companies SET Notes = " + text + " WHERE ID = " + id);
            Run(demo, "INSERT INTO Memos (ID, Notes) VALUES (" + id + ", " + text + ")");
        }
        return demo;
    }

    // The IDs the filter lets through, answered as the optimiser chose or,
    // with rowByRow, by the row test (the root condition's scan kind 0).
    static std::vector<int32_t> Passing(TVODLocalCursor& cursor, const std::string& text,
                                        bool rowByRow, int32_t& level) {
        const int32_t id = cursor.CreateFilter(text, false, false, false);
        auto& filter =
            static_cast<TVODExprFilter&>(*cursor.LastLevel().UserFilters.FindFilterOrNull(id));
        level = filter.OptimizationLevel();
        if (rowByRow)
            filter.Expression().Tree()->ScanKind = 0;
        cursor.ActivateFilter(id);
        std::vector<int32_t> ids;
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        for (cursor.First(); !cursor.IsEOF(); cursor.Next()) {
            cursor.ReadCurrentRow(*row);
            ids.push_back(row->RowValues->GetValue(1)->GetAsInteger());
        }
        std::sort(ids.begin(), ids.end());
        cursor.DropFilter(id);
        return ids;
    }

    static constexpr const char* kNotes[] = {
        "alpha beta", "beta gamma", "alphabet", nullptr, "", "delta", "alpha beta gamma", nullptr,
    };
};

TEST_P(TextSearchDifferentialTest, IndexAnswersEqualRowAnswers) {
    TVODLocalDatabaseManager& demo = DemoWithNulls(GetParam());
    for (const char* table : {"Companies", "Memos"}) {
        std::unique_ptr<TVODCursor> opened(demo.OpenTable("", table, false, false));
        auto& cursor = static_cast<TVODLocalCursor&>(*opened);
        for (const char* text : {
                 "Notes CONTAINS 'beta'",
                 "Notes CONTAINS 'alpha beta'",
                 "Notes CONTAINS 'al* gamma'",
                 "Notes CONTAINS 'al*ha'",
                 "Notes CONTAINS ANY 'gamma delta'",
                 "Notes CONTAINS '*'",
                 "Notes CONTAINS ANY 'delta *'",
                 "Notes DOES NOT CONTAIN 'beta'",
                 "Notes DOES NOT CONTAIN 'alpha beta'",
                 "Notes DOES NOT CONTAIN 'b*'",
                 "Notes DOES NOT CONTAIN 'al*ha'",
                 "Notes DOES NOT CONTAIN ANY 'gamma delta'",
                 "Notes DOES NOT CONTAIN ''",
                 "Notes DOES NOT CONTAIN CAST(NULL AS VARCHAR(5))",
                 "Notes DOES NOT CONTAIN '*'",
                 "Notes DOES NOT CONTAIN ANY 'zeta *'",
                 "Notes CONTAINS 'al*ha *'",
             }) {
            SCOPED_TRACE(std::string(table) + ": " + text);
            int32_t level = 0;
            const std::vector<int32_t> byIndex = Passing(cursor, text, false, level);
            EXPECT_EQ(level, kFilterIndexed);
            EXPECT_EQ(byIndex, Passing(cursor, text, true, level));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StandardNull, TextSearchDifferentialTest, ::testing::Bool());

}  // namespace
}  // namespace querytest
