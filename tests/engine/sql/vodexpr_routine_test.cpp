/*
 * Checks that a renamed routine keeps a text that compiles, and that procedure and job bodies
 * accept different statements. The fixture puts a parser, validater and builder into a
 * configuration and hangs a catalog under its one database. CompileError compiles a text against
 * that catalog and returns the error message, or an empty string for success, so one routine
 * object can be tried with several texts.
 */
#include "engine/sql/vodexpr_routine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/foundation/voderror.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_valid.h"

namespace {

// A configuration with the SQL language installed and one database "Demo"
// with an empty loaded catalog.
class RoutineExprTest : public ::testing::Test {
protected:
    RoutineExprTest() {
        config.Parser = &parser;
        config.Validater = &validater;
        config.Builder = &builder;
        // made owns the database until Add has returned, so an exception before that leaks
        // nothing; release then gives it up, or it would be freed here as well.
        std::unique_ptr<TVODConfigObject> made =
            config.Databases().NewOwnedItem(config.SystemUser());
        demo = static_cast<TVODDatabaseContainer*>(made.get());
        demo->SetName("Demo");
        config.Databases().Add(demo);
        made.release();
        demo->SetCatalog(&catalog);
        catalog.SetParent(demo);
        catalog.SetCatalogLoaded(true);
    }
    // catalog is declared after config and so destroyed first; without this the database would be
    // left pointing to a dead catalog.
    ~RoutineExprTest() override { demo->SetCatalog(nullptr); }

    template <class Routine>
    std::string CompileError(Routine& routine, const std::string& text) {
        routine.SetCatalog(&catalog);
        routine.SetText(text);
        try {
            routine.Compile();
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), voderr::Compile);
            return e.ErrorMsg();
        }
        return "";
    }

    TVODExprParser parser;
    TVODExprValidater validater;
    TVODExprBuilder builder;
    // Declared after the three objects it points to and before catalog, which takes its address.
    TVODConfig config;
    TVODCatalog catalog{&config};
    TVODDatabaseContainer* demo = nullptr;
};

TEST_F(RoutineExprTest, RenamedRoutineKeepsAParsableText) {
    struct Case {
        const char* text;
        const char* newName;
        const char* expected;
    };
    // Quotes around the old name stay; an unquoted name gains them when the new one holds a blank,
    // hyphen or dot, is a keyword or starts with a digit. Quotes within a name are doubled.
    const std::vector<Case> cases = {
        {"PROCEDURE \"P\" (IN a INTEGER) BEGIN END", "Q",
         "PROCEDURE \"Q\" (IN a INTEGER) BEGIN END"},
        {"PROCEDURE P (IN a INTEGER) BEGIN END", "Q", "PROCEDURE Q (IN a INTEGER) BEGIN END"},
        {"PROCEDURE P () BEGIN END", "My Proc", "PROCEDURE \"My Proc\" () BEGIN END"},
        {"PROCEDURE P () BEGIN END", "a-b", "PROCEDURE \"a-b\" () BEGIN END"},
        {"PROCEDURE P () BEGIN END", "a.b", "PROCEDURE \"a.b\" () BEGIN END"},
        {"PROCEDURE P () BEGIN END", "select", "PROCEDURE \"select\" () BEGIN END"},
        {"PROCEDURE P () BEGIN END", "1st", "PROCEDURE \"1st\" () BEGIN END"},
        {"PROCEDURE \"P\" () BEGIN END", "say \"hi\"", "PROCEDURE \"say \"\"hi\"\"\" () BEGIN END"},
    };
    for (const Case& c : cases) {
        TVODCatalogRoutine routine(nullptr);
        // Compiled first, so that the false Compiled() below shows the rename dropping the result.
        EXPECT_EQ(CompileError(routine, c.text), "") << c.text;
        routine.ReplaceRoutineName(c.newName);
        EXPECT_EQ(routine.Text(), c.expected);
        EXPECT_FALSE(routine.Compiled());
        // The new text still compiles.
        EXPECT_EQ(CompileError(routine, routine.Text()), "") << routine.Text();
    }
}

TEST_F(RoutineExprTest, GrammarFollowsTheKindOfBody) {
    // A procedure may hand back a result cursor but not switch databases;
    // a job body may switch databases; neither takes text after its END.
    TVODCatalogRoutine procedure(nullptr);
    EXPECT_EQ(
        CompileError(procedure, "PROCEDURE P () BEGIN DECLARE c CURSOR WITH RETURN FOR s; END"),
        "");
    EXPECT_NE(CompileError(procedure, "PROCEDURE P () BEGIN USE Demo; END"), "");
    EXPECT_NE(CompileError(procedure, "PROCEDURE P () BEGIN END x"), "");

    TVODConfigRoutine job(nullptr);
    EXPECT_EQ(CompileError(job, "JOB J BEGIN USE Demo; END"), "");
    EXPECT_NE(CompileError(job, "JOB J (a INTEGER) BEGIN END"), "");
    EXPECT_NE(CompileError(job, "JOB J BEGIN END x"), "");
    std::string description;
    job.GetDescription(description);
    EXPECT_EQ(description, "routine");
}

}  // namespace
