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

// Keys appended one statement after another go to the last leaf the
// previous append left, taken back from the cache while it still holds that
// leaf. A rolled-back append's changed copy of the leaf is not that leaf:
// the next appends go to the leaf as committed, and no key of the rolled-
// back rows stays behind, in a transaction or out of one.
TEST_F(DemoComponentsTest, AppendsAfterARolledBackAppendKeepOnlyCommittedKeys) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE T (ID INTEGER NOT NULL, Code VARCHAR(10), Part INTEGER, Pos INTEGER, "
        "CONSTRAINT PK PRIMARY KEY (ID))");
    db.Execute("CREATE INDEX Code ON T (Code)");
    for (int first = 1; first <= 400; first += 100)
        db.Execute(Rows(first, first + 99));
    db.StartTransaction(std::vector<std::string>{});
    db.Execute(Rows(401, 410));
    db.Rollback();
    db.Execute(Rows(411, 412));
    db.StartTransaction(std::vector<std::string>{});
    db.Execute(Rows(413, 414));
    // A statement that fails after its appends is taken back alone.
    EXPECT_NE(ErrorOf([&] {
                  db.Execute(Rows(415, 420, ", (414, 'x', NULL, NULL)"));
              }).find("Duplicate key 414 found"),
              std::string::npos);
    db.Execute(Rows(415, 415));
    db.Commit();
    db.Execute(Rows(416, 416));

    std::vector<std::string> expected;
    for (int i = 398; i <= 400; ++i)
        expected.push_back(std::to_string(i));
    for (int i = 411; i <= 416; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE Code >= 'k0398' ORDER BY Code"), expected);
    EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE ID >= 398 ORDER BY ID"), expected);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM T WHERE Code > 'k0400' AND Code < 'k0411'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM T WHERE Code > 'k0416'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM T"), std::vector<std::string>{"406"});
}

}  // namespace vodcomps_appended_keys_test
