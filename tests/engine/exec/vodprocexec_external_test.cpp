// External procedures (EXTERNAL NAME module) in a real session on disk,
// run through the project's test plug-ins: the parameters the module gets
// and the outputs read back, called prepared and from procedural code, and
// the module's failures.

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vodparam.h"
#include "engine/session/vodlocalproceduremgr.h"
#include "tests/engine/exec/plugin_control.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

using enginetest::ReadBytes;

// Drives external procedures through two plug-in modules and checks both directions of the
// exchange. The setup registers the modules and binds Ext to M, so each test starts with that
// procedure in the catalog. PluginControl scripts what the routines module answers or how it
// fails, so it must be set before Execute, and afterwards it tells what the module received and
// how many instances are still open. Failures surface as exceptions whose text ErrorOf returns for
// comparison.
class ExternalRoutineTest : public QueryFixture {
protected:
    void SetUp() override {
        demo = &DemoSession();
        RunConfigSQL(demo->Session(),
                     "CREATE MODULE M PATH '" + PluginPath(VOD_TEST_MODULE_ROUTINES) + "'");
        RunConfigSQL(demo->Session(),
                     "CREATE MODULE Filter PATH '" + PluginPath(VOD_TEST_MODULE_TEXTFILTER) + "'");
        // M has to be registered first, since a procedure naming an unknown module is refused. The
        // three parameters cover one direction each.
        RunSQL(*demo,
               "CREATE PROCEDURE Ext (IN a INTEGER, INOUT b VARCHAR(20), OUT c INTEGER) "
               "EXTERNAL NAME M");
    }

    // The caller owns the result. Used as a temporary, the procedure is destroyed at the end of
    // the expression, even when Execute throws.
    std::unique_ptr<TVODProcedureManager> Prepared(const std::string& name) {
        return std::unique_ptr<TVODProcedureManager>(demo->PrepareProcedure(name));
    }

    TVODLocalDatabaseManager* demo = nullptr;
};

TEST_F(ExternalRoutineTest, ParametersGoInAndOutputsComeBack) {
    PluginControl plugin(VOD_TEST_MODULE_ROUTINES);
    std::unique_ptr<TVODProcedureManager> ext = Prepared("Ext");
    TVODParamValues& params = ext->Params();
    ASSERT_EQ(params.Count(), 3);
    // What the module answers: b and c as the module set them.
    params.GetValue(1)->SetAsString("back");
    params.GetValue(2)->SetAsInteger(42);
    // The procedure's own parameters serve as the template for the answer, so this must come
    // before they are overwritten with the inputs below.
    plugin.SetOutputs(params);

    params.GetValue(0)->SetAsInteger(5);
    params.GetValue(1)->SetAsString("in");
    params.GetValue(2)->SetNull(true);
    // Saved before Execute, which replaces b and c; afterwards the input could no longer be
    // compared.
    TVODMemoryStream sent;
    params.SaveToStream(sent);
    EXPECT_EQ(ext->Execute(), nullptr);
    const std::vector<char> received = plugin.LastInput();
    EXPECT_EQ(std::string(received.begin(), received.end()),
              std::string(reinterpret_cast<const char*>(sent.Memory()), sent.GetSize()));
    // An IN parameter keeps the caller's 5, although the scripted answer was taken before a was
    // set.
    EXPECT_EQ(params.GetValue(0)->GetAsInteger(), 5);
    EXPECT_EQ(params.GetValue(1)->GetAsString(), "back");
    EXPECT_EQ(params.GetValue(2)->GetAsInteger(), 42);
    // Checked while ext is still alive, so the instance must be closed by the call and not by the
    // destructor.
    EXPECT_EQ(plugin.OpenInstances(), 0);

    // From procedural code the outputs land in the caller's variables.
    RunSQL(*demo,
           "CREATE PROCEDURE Wrap (OUT r VARCHAR(40)) BEGIN DECLARE b VARCHAR(20) DEFAULT 'x'; "
           "DECLARE c INTEGER; CALL Ext(1, b, c); SET r = b + '/' + CAST(c AS VARCHAR(5)); END");
    std::unique_ptr<TVODProcedureManager> wrap = Prepared("Wrap");
    wrap->Execute();
    EXPECT_EQ(wrap->Params().GetValue(0)->GetAsString(), "back/42");
}

TEST_F(ExternalRoutineTest, ModuleFailuresAreReportedAndTheUserIsRestored) {
    PluginControl plugin(VOD_TEST_MODULE_ROUTINES);
    // Creation succeeds even though the module is of another kind; the mismatch is reported only
    // at Execute.
    RunSQL(*demo, "CREATE PROCEDURE Filtered (IN a INTEGER) EXTERNAL NAME Filter");
    // CALL starts at column 33 of this text, the position the nested error must give.
    RunSQL(*demo, "CREATE PROCEDURE Calls () BEGIN CALL Ext(1, 'x', 2); END");
    TVODLocalSessionManager& session = demo->Session();
    plugin.Fail("CallVODRoutine", "no such routine");
    const std::string failed =
        "202 An error occurred with the module M (Execution Error: no such routine)";
    EXPECT_EQ(ErrorOf([&] { Prepared("Ext")->Execute(); }), failed);
    // A call from a routine names the routine at the call.
    EXPECT_EQ(ErrorOf([&] { Prepared("Calls")->Execute(); }),
              "202 An error occurred with the Ext routine at line 1 and column 33 (" +
                  failed.substr(4) + ")");
    EXPECT_EQ(plugin.OpenInstances(), 0);

    EXPECT_EQ(ErrorOf([&] { Prepared("Filtered")->Execute(); }),
              "202 An error occurred with the module Filter (The module is not a External "
              "Routines module)");
    EXPECT_EQ(session.CurrentUser()->Name(), "Administrator");
    EXPECT_EQ(enginetest::LogEvents(session).back().Function, 261);
}

TEST_F(ExternalRoutineTest, AnUnknownModuleLeavesTheCatalogAsItWas) {
    const std::vector<uint8_t> before = ReadBytes(CatalogFile());
    const std::string error =
        ErrorOf([&] { RunSQL(*demo, "CREATE PROCEDURE Lost (IN a INTEGER) EXTERNAL NAME Nope"); });
    // The blank is compared too, so a longer code beginning with 401 would not pass.
    EXPECT_EQ(error.substr(0, 4), "401 ") << error;
    EXPECT_NE(error.find("Nope"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(CatalogFile()), before);

    // The Procedures table tells the kinds apart.
    RunSQL(*demo, "CREATE PROCEDURE Inner () BEGIN END");
    std::vector<std::string> kinds;
    for (auto& row : enginetest::SystemTableRows(*demo, "Information", "Procedures"))
        kinds.push_back(row["Name"] + " " + row["Implementation"]);
    // Sorting frees the check from the table's row order; the exact list also proves that Lost
    // left no row.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"Ext External", "Inner SQL"}));
}

}  // namespace
}  // namespace querytest
