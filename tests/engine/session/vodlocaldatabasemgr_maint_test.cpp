// VERIFY, REPAIR and OPTIMIZE TABLE through the session's statement
// handlers and the database manager: the checks that refuse bad requests,
// and the order and content OPTIMIZE leaves.

#include <filesystem>

#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

class MaintenanceTest : public DemoFixture {};

TEST_F(MaintenanceTest, BadRequestsAreRefusedAndLoggedUnderTheirOperation) {
    Seed(3);
    struct Case {
        const char* sql;
        int32_t function;
        const char* error;
    };
    for (const Case& c : {
             Case{"REPAIR TABLE Nope", 124,
                  "401 The table Nope does not exist in the schema Default"},
             Case{"VERIFY TABLE Nope", 119,
                  "401 The table Nope does not exist in the schema Default"},
             Case{"OPTIMIZE TABLE Nope", 125,
                  "401 The table Nope does not exist in the schema Default"},
             Case{"OPTIMIZE TABLE Companies USING Nope", 125,
                  "401 The index Nope does not exist in the table Companies"},
         }) {
        const std::string error = ErrorOf([&] { RunSQL(*demo, c.sql); });
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.sql << ": " << error;
        EXPECT_EQ(LogEvents(*session).back().Function, c.function) << c.sql;
    }

    demo->StartTransaction({}, -1);
    for (const char* sql :
         {"REPAIR TABLE Companies", "VERIFY TABLE Companies", "OPTIMIZE TABLE Companies"})
        EXPECT_EQ(ErrorOf([&] { RunSQL(*demo, sql); }).substr(0, 4), "404 ") << sql;
    demo->Rollback();

    AddReader(*session, "Demo", "Ann", "AnnPassword1", false);
    // Ann sees the table but may not maintain the database.
    TVODConfig& config = *session->Config();
    demo->BeginCatalogUpdate();
    Table(*demo, "Companies")
        .GrantPrivilege(config.SystemUser(),
                        static_cast<TVODUser*>(config.Users().FindByName("Ann", true)), 0);
    demo->EndCatalogUpdate();
    TVODLocalSessionManager& ann = DiskSession("S2", "Ann", "AnnPassword1");
    TVODLocalDatabaseManager& annDemo = OpenDatabase(ann, "Demo");
    const std::string refused = ErrorOf([&] { RunSQL(annDemo, "REPAIR TABLE companies"); });
    EXPECT_EQ(refused.substr(0, 4), "503 ") << refused;
    EXPECT_NE(refused.find("(REPAIR TABLE Companies)"), std::string::npos) << refused;
    EXPECT_EQ(LogEvents(ann).back().Function, 124);
    EXPECT_EQ(ErrorOf([&] { RunSQL(annDemo, "OPTIMIZE TABLE Companies"); }).substr(0, 4), "503 ");
}

TEST_F(MaintenanceTest, SystemTablesAreRefused) {
    // The configuration's tables are in a database no statement may change.
    TVODLocalDatabaseManager& config = *session->ConfigurationDatabaseManager();
    EXPECT_EQ(ErrorOf([&] { RunSQL(config, "REPAIR TABLE Users"); }),
              "403 The database Configuration is read-only and this operation cannot be "
              "performed (REPAIR TABLE Users)");
    // A system table in a database that can be changed.
    Table(*demo, "Sites").SetSystem(true);
    for (const char* sql : {"REPAIR TABLE Sites", "VERIFY TABLE Sites", "OPTIMIZE TABLE Sites"})
        EXPECT_EQ(ErrorOf([&] { RunSQL(*demo, sql); }).substr(0, 4), "200 ") << sql;
}

}  // namespace
}  // namespace enginetest
