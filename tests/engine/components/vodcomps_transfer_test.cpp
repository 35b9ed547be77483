// IMPORT TABLE and EXPORT TABLE as an application runs them: statements
// through the session and database components on real files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class TransferTest : public DemoComponentsTest {};

TEST_F(TransferTest, AnExportedTableImportsBackAndAReadOnlyTableRefuses) {
    TVODDatabase& db = DemoDatabase(4);
    // The store is created through the session, the other statements run through the database. It
    // has to exist before EXPORT TABLE names it.
    sessions.front()->Execute("CREATE STORE Files AS LOCAL PATH " +
                              Quoted(folder.Path() + "/Files/"));
    db.Execute("EXPORT TABLE Companies TO \"c.xml\" IN STORE Files FORMAT XML ENCODING UNICODE");
    // Both tables are read with SELECT * below, so Copy needs its columns in the order that
    // Companies has them.
    db.Execute(
        "CREATE TABLE Copy (ID INTEGER NOT NULL, Name VARCHAR(40), Status SMALLINT, "
        "Amount DECIMAL(19,2), Founded DATE, Town VARCHAR(30), Notes CLOB)");
    db.Execute("IMPORT TABLE Copy FROM \"c.xml\" IN STORE Files FORMAT XML");
    EXPECT_EQ(QueryRows("SELECT * FROM Copy ORDER BY ID"),
              QueryRows("SELECT * FROM Companies ORDER BY ID"));

    db.Execute("CREATE TABLE Frozen (ID INTEGER) READONLY");
    // Frozen has only an ID column, yet the expected error is the read-only one. The count
    // afterwards shows that no row got in before the refusal.
    EXPECT_EQ(ErrorOf([&] { db.Execute("IMPORT TABLE Frozen FROM \"c.xml\" IN STORE Files"); }),
              "EVODError 403 The table Frozen is read-only and this operation cannot be "
              "performed (IMPORT TABLE Frozen)");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Frozen"), (std::vector<std::string>{"0"}));
}

}  // namespace
}  // namespace comptest
