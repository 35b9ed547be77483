// Function and procedure definitions through the statement handlers and
// the database manager: their texts, their place in the catalog file, the
// name shared between procedures and functions, references between
// bodies, renames and refused definitions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

// Defines, renames and drops routines as SQL text on the Demo database, then checks the result in
// the catalog's objects, in the bytes of the catalog file and in the rows of the Information
// tables. A test usually makes its change through demo and then looks again through a new session
// on the same folder, which has to work from what was saved. Function and Procedure give null for
// an absent name, and the tests use that to prove a drop or a refusal. Refused statements are
// recognised by the number that opens the error text.
class RoutineDefinitionTest : public DemoFixture {
protected:
    static TVODRoutine* Function(TVODLocalDatabaseManager& database, const std::string& name) {
        return static_cast<TVODRoutine*>(
            database.Catalog().DefaultSchema().Functions().FindByName(name, false));
    }
    // Searches the procedures alone: a function of that name is not found here, although the two
    // kinds may not share a name.
    static TVODRoutine* Procedure(TVODLocalDatabaseManager& database, const std::string& name) {
        return static_cast<TVODRoutine*>(
            database.Catalog().DefaultSchema().Procedures().FindByName(name, false));
    }
    // The Demo database seen by a new session of the same folder.
    TVODLocalDatabaseManager& Reopened() {
        // The session name follows the number of sessions held so far: with one held it is S2,
        // with two S3.
        return OpenDatabase(DiskSession("S" + std::to_string(sessions.size() + 1)), "Demo");
    }

    // GetCreateSQL is expected to give this text back character for character, so a change here
    // must be repeated in the restart test.
    static constexpr const char* kTwice =
        "CREATE FUNCTION \"Twice\" (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END";
};

TEST_F(RoutineDefinitionTest, FunctionTextsSurviveARestart) {
    RunSQL(*demo, kTwice);
    TVODLocalDatabaseManager& seen = Reopened();
    TVODRoutine* twice = Function(seen, "Twice");
    ASSERT_NE(twice, nullptr);
    // The text comes back as it was written, followed by a line break and VERSION 1.00, although
    // the statement named no version.
    EXPECT_EQ(twice->GetCreateSQL(true, false),
              "CREATE FUNCTION \"Twice\" (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; "
              "END\r\nVERSION 1.00");
    EXPECT_EQ(twice->GetDropSQL(true, false), "DROP FUNCTION \"Twice\"");
    // The result is not counted among the parameters: n is the only one, and Result() holds the
    // INTEGER returned, with a mode of its own.
    ASSERT_EQ(twice->Params().Count(), 1);
    const TVODRoutineParam& n = *twice->Params().GetParam(0);
    EXPECT_EQ(n.Name(), "n");
    EXPECT_EQ(n.Mode(), vodparammode::In);
    EXPECT_EQ(n.DataType(), kDataTypeInteger);
    EXPECT_EQ(twice->Result().Mode(), vodparammode::Result);
    EXPECT_EQ(twice->Result().DataType(), kDataTypeInteger);
    EXPECT_NO_THROW(twice->Compile());
    EXPECT_TRUE(twice->Definition().IsCompiled());
}

TEST_F(RoutineDefinitionTest, RefusedDefinitionsLeaveTheCatalogFileAlone) {
    RunSQL(*demo, kTwice);
    // P calls Twice in its body and the view V calls Thrice in its select list, so each function
    // has one dependant for the DROP cases below.
    RunSQL(*demo,
           "CREATE PROCEDURE P (IN a INTEGER) BEGIN DECLARE x INTEGER; "
           "SET x = Twice(a); END");
    RunSQL(*demo, "CREATE FUNCTION Thrice (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 3; END");
    RunSQL(*demo, "CREATE VIEW V AS SELECT ID, Thrice(ID) AS T FROM Companies");
    // Taken after the four definitions. Every later comparison uses these bytes, so no statement
    // from here on may succeed.
    const auto before = ReadBytes(CatalogFile());
    // The error is a prefix. A short one such as "700 " checks the number alone, a long one also
    // the objects named.
    struct Case {
        const char* sql;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"CREATE PROCEDURE Twice () BEGIN END", "400 The function Twice already exists"},
        {"CREATE FUNCTION P () RETURNS INTEGER BEGIN RETURN 1; END",
         "400 The procedure P already exists"},
        {"CREATE PROCEDURE Q () BEGIN DECLARE x INTEGER; SET x = Missing(1); END", "700 "},
        {"DROP FUNCTION Twice",
         "201 The function Twice in the schema Default cannot be dropped because it is still "
         "referenced by the procedure P"},
        {"DROP FUNCTION Thrice",
         "201 The function Thrice in the schema Default cannot be dropped because it is still "
         "referenced by the view V"},
        {"CREATE PROCEDURE E () EXTERNAL NAME NoSuchModule", "401 "},
    };
    // Builds 300 nested blocks: 299 times "END; " and a last "END" close the 300 BEGINs, so the
    // text is balanced and its depth is the reason for refusal.
    std::string deep = "CREATE PROCEDURE Deep () ";
    for (int i = 0; i < 300; ++i)
        deep += "BEGIN ";
    for (int i = 0; i < 300; ++i)
        deep += i + 1 < 300 ? "END; " : "END";
    const std::string deepError = ErrorOf([&] { RunSQL(*demo, deep); });
    EXPECT_EQ(deepError.substr(0, 4), "700 ") << deepError;
    EXPECT_NE(deepError.find("nested too deeply"), std::string::npos) << deepError;
    EXPECT_EQ(ReadBytes(CatalogFile()), before);
    // Comparing the file after each statement makes a failure name the statement that changed it.
    for (const Case& c : cases) {
        const std::string error = ErrorOf([&] { RunSQL(*demo, c.sql); });
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.sql << ": " << error;
        EXPECT_EQ(ReadBytes(CatalogFile()), before) << c.sql;
    }
    EXPECT_NE(Function(*demo, "Twice"), nullptr);
    EXPECT_EQ(Procedure(*demo, "Q"), nullptr);
    // A session that has not compiled the view yet finds the call too.
    TVODLocalDatabaseManager& seen = Reopened();
    EXPECT_EQ(ErrorOf([&] { RunSQL(seen, "DROP FUNCTION Thrice"); }).substr(0, 4), "201 ");
    EXPECT_EQ(ReadBytes(CatalogFile()), before);
    EXPECT_NE(Function(seen, "Thrice"), nullptr);
}

TEST_F(RoutineDefinitionTest, RenameRewritesCallersAndStillCompilesAfterARestart) {
    RunSQL(*demo, kTwice);
    RunSQL(*demo,
           "CREATE PROCEDURE P (IN a INTEGER) BEGIN DECLARE x INTEGER; "
           "SET x = Twice(a); END");
    // The second rename has to find the call as the first one left it, G(a), and the space in the
    // new name forces quotes into P's body.
    RunSQL(*demo, "RENAME FUNCTION Twice TO G");
    RunSQL(*demo, "RENAME FUNCTION G TO \"My Func\"");
    TVODLocalDatabaseManager& seen = Reopened();
    TVODRoutine* renamed = Function(seen, "My Func");
    ASSERT_NE(renamed, nullptr);
    // The first 32 characters end with the space after n, just past the new name and the start of
    // the parameter list.
    EXPECT_EQ(renamed->GetCreateSQL(true, false).substr(0, 32),
              "CREATE FUNCTION \"My Func\" (IN n ");
    TVODRoutine* caller = Procedure(seen, "P");
    ASSERT_NE(caller, nullptr);
    EXPECT_NE(caller->DefinitionText().find("\"My Func\"(a)"), std::string::npos)
        << caller->DefinitionText();
    EXPECT_NO_THROW(renamed->Compile());
    EXPECT_NO_THROW(caller->Compile());
    // The caller goes first, since a function that a procedure still references cannot be dropped.
    RunSQL(seen, "DROP PROCEDURE P");
    RunSQL(seen, "DROP FUNCTION \"My Func\"");
    EXPECT_EQ(Function(seen, "My Func"), nullptr);
}

TEST_F(RoutineDefinitionTest, InformationTablesHideTextsFromOtherUsers) {
    RunSQL(*demo, kTwice);
    RunSQL(*demo,
           "CREATE PROCEDURE P (IN a INTEGER, OUT b VARCHAR(10)) BEGIN END "
           "DESCRIPTION 'does nothing'");
    auto rows = SystemTableRows(*demo, "Information", "Procedures");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Name"], "P");
    EXPECT_EQ(rows[0]["Implementation"], "SQL");
    EXPECT_EQ(rows[0]["NumParams"], "2");
    EXPECT_EQ(rows[0]["Description"], "does nothing");
    EXPECT_EQ(rows[0]["DropSQL"], "DROP PROCEDURE \"P\"");
    EXPECT_EQ(rows[0].count("Definition"), 1u);
    auto params = SystemTableRows(*demo, "Information", "ProcedureParams");
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[1]["Name"], "b");
    EXPECT_EQ(params[1]["Mode"], "Out");
    EXPECT_EQ(params[1]["Length"], "10");
    // Positions count from 0, so b, the second parameter, has 1.
    EXPECT_EQ(params[1]["OrdinalPos"], "1");
    auto functions = SystemTableRows(*demo, "Information", "Functions");
    ASSERT_EQ(functions.size(), 1u);
    EXPECT_EQ(functions[0]["Type"], "Integer");

    AddReader(*session, "Demo", "Reader", "secret");
    TVODLocalDatabaseManager& seen = OpenDatabase(DiskSession("S2", "Reader", "secret"), "Demo");
    auto theirs = SystemTableRows(seen, "Information", "Procedures");
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0]["Implementation"], "SQL");
    // The column must be missing from the row altogether; one present with an empty text would
    // fail too.
    for (const char* hidden : {"Definition", "CreateSQL", "DropSQL"})
        EXPECT_EQ(theirs[0].count(hidden), 0u) << hidden;
}

}  // namespace
}  // namespace enginetest
