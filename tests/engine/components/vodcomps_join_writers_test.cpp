// A prepared join runs again after another writer changed its tables: the
// filters each run adds to its sources (the join filters of its WHERE or
// its ON, the conditions on one table), and drops when the next run starts
// or the run ends, leave the sources seeing every commit made meanwhile,
// rows inserted, deleted and updated.

#include <string>
#include <tuple>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace vodcomps_join_writers_test {

using comptest::DemoComponentsTest;
using comptest::DemoQuery;

std::vector<std::string> Rows(TVODQuery& query) {
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next())
        rows.push_back(query.Fields()->Fields(0)->AsString() + "|" +
                       query.Fields()->Fields(1)->AsString());
    query.Close();
    return rows;
}

// The join written with WHERE, or with ON and a condition on one table.
const char* const kJoinForms[] = {
    "SELECT A.V, C.V FROM A, B, C WHERE B.ID = A.ID AND C.ID = B.ID ORDER BY A.ID",
    "SELECT A.V, C.V FROM A INNER JOIN B ON B.ID = A.ID INNER JOIN C ON C.ID = B.ID "
    "WHERE C.V <> 'none' ORDER BY A.ID",
};

class JoinWritersTest : public DemoComponentsTest,
                        public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(JoinWritersTest, PreparedJoinSeesOtherWritersBetweenRuns) {
    const auto [form, forkedProcess] = GetParam();
    TVODDatabase& db = DemoDatabase(0);
    for (const char* name : {"A", "B", "C"}) {
        const std::string table = name;
        db.Execute("CREATE TABLE " + table + " (ID INTEGER, V VARCHAR(10))");
        db.Execute("CREATE INDEX " + table + "ID ON " + table + " (ID)");
        db.Execute("INSERT INTO " + table + " VALUES (1, '" + table + "1'), (2, '" + table +
                   "2'), (3, '" + table + "3')");
    }
    auto query = DemoQuery(kJoinForms[form]);
    query->Prepare();
    EXPECT_EQ(Rows(*query), (std::vector<std::string>{"A1|C1", "A2|C2", "A3|C3"}));

    struct TStep {
        const char* what;
        std::vector<std::string> sql;
        std::vector<std::string> rows;
    };
    std::vector<TStep> steps = {
        {"a row joined on every table",
         {"INSERT INTO A VALUES (4, 'A4')", "INSERT INTO B VALUES (4, 'B4')",
          "INSERT INTO C VALUES (4, 'C4')"},
         {"A1|C1", "A2|C2", "A3|C3", "A4|C4"}},
        {"a middle row deleted", {"DELETE FROM B WHERE ID = 2"}, {"A1|C1", "A3|C3", "A4|C4"}},
        {"a joined row updated, another's key moved",
         {"UPDATE C SET V = 'C1x' WHERE ID = 1", "UPDATE C SET ID = 5 WHERE ID = 3"},
         {"A1|C1x", "A4|C4"}},
    };
    if (form == 1)
        steps.push_back({"a row that no longer passes the condition on its table",
                         {"UPDATE C SET V = 'none' WHERE ID = 4"},
                         {"A1|C1x"}});
    for (const TStep& step : steps) {
        for (const std::string& sql : step.sql)
            RunAsOtherWriter(forkedProcess, sql);
        EXPECT_EQ(Rows(*query), step.rows) << step.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, JoinWritersTest,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(false, true)),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return std::string(std::get<0>(info.param) == 0 ? "Where" : "On") +
                                    (std::get<1>(info.param) ? "ForkedProcess" : "SecondSession");
                         });

}  // namespace vodcomps_join_writers_test
