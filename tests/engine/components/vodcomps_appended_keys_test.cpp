// Primary and unique keys inserted in ascending order, as new IDs are: the
// check that a new key is not there yet may answer from the index's last
// key, and must still refuse a key equal to it (in any letter case where
// the key ignores case) and a key another writer appended meanwhile.

#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace vodcomps_appended_keys_test {

using comptest::DemoComponentsTest;
using comptest::ErrorOf;
using comptest::QueryRows;

// Rows first..last of T: ID n, Code "k<n>" (zero-padded, so the codes
// ascend with the IDs), Part n mod 3, Pos n; then extra.
std::string Rows(int first, int last, const std::string& extra = "") {
    std::string sql = "INSERT INTO T (ID, Code, Part, Pos) VALUES ";
    for (int i = first; i <= last; ++i) {
        const std::string n = std::to_string(i);
        sql += (i == first ? "(" : ", (") + n + ", 'k" + std::string(4 - n.size(), '0') + n +
               "', " + std::to_string(i % 3) + ", " + n + ")";
    }
    return sql + extra;
}

class AppendedKeysTest : public DemoComponentsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AppendedKeysTest, KeysEqualToTheLastOrAppendedElsewhereAreRefused) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE T (ID INTEGER NOT NULL, Code VARCHAR(10) COLLATE ANSI_CI, Part INTEGER, "
        "Pos INTEGER, CONSTRAINT PK PRIMARY KEY (ID), CONSTRAINT UQ UNIQUE (Code), "
        "CONSTRAINT UQ2 UNIQUE (Part, Pos))");
    // Enough rows for the indexes to have more than one level.
    for (int first = 1; first <= 1200; first += 200)
        db.Execute(Rows(first, first + 199));

    struct TCase {
        const char* what;
        std::string sql;
        std::string duplicate;  // the key the error names
    };
    const std::vector<TCase> cases = {
        {"the last primary key again", Rows(1201, 1210, ", (1210, 'x', NULL, NULL)"), "1210"},
        {"the last unique key in capitals", Rows(1201, 1210, ", (1211, 'K1210', NULL, NULL)"),
         "K1210"},
        {"the last two-column key again", Rows(1201, 1210, ", (1211, 'x', 1, 1210)"), "1,1210"},
        {"a stored key after the new ones", Rows(1201, 1210, ", (1200, 'x', NULL, NULL)"), "1200"},
    };
    for (const TCase& c : cases) {
        const std::string error = ErrorOf([&] { db.Execute(c.sql); });
        EXPECT_NE(error.find("Duplicate key " + c.duplicate + " found"), std::string::npos)
            << c.what << ": " << error;
        EXPECT_EQ(QueryRows("SELECT COUNT(*), MAX(ID) FROM T"),
                  std::vector<std::string>{"1200|1200"})
            << c.what;
    }

    // Another writer appends after our last keys; our next rows reach its
    // keys from below, as the next IDs would.
    RunAsOtherWriter(GetParam(), Rows(1300, 1300));
    RunAsOtherWriter(GetParam(), "INSERT INTO T (ID, Code) VALUES (1400, 'k1500')");
    EXPECT_NE(ErrorOf([&] { db.Execute(Rows(1201, 1300)); }).find("Duplicate key 1300 found"),
              std::string::npos);
    EXPECT_NE(ErrorOf([&] {
                  db.Execute("INSERT INTO T (ID, Code) VALUES (1201, 'k1201'), (1401, 'K1500')");
              }).find("Duplicate key K1500 found"),
              std::string::npos);
    EXPECT_EQ(QueryRows("SELECT COUNT(*), MAX(ID) FROM T"), std::vector<std::string>{"1202|1400"});
    // Keys after every stored one go in.
    EXPECT_EQ(ErrorOf([&] { db.Execute(Rows(1401, 1450)); }), "no error");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM T"), std::vector<std::string>{"1252"});
}

INSTANTIATE_TEST_SUITE_P(Writers, AppendedKeysTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ForkedProcess" : "SecondSession");
                         });

}  // namespace vodcomps_appended_keys_test
