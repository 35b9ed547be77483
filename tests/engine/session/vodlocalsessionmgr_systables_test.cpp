// The system tables of the "Configuration" database: registration, the
// built-in data types and collations, and the rows of the tables filled
// from the configuration as the asking user may see them.

#include <map>

#include "engine/storage/vodindexnav.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

using TRow = TSystemTableRow;

class SystemTableTest : public EngineFixture {
protected:
    // The rows of a configuration table in primary-key order, NULL columns
    // left out; opening the table refills it.
    static std::vector<TRow> Rows(TVODLocalSessionManager& session, const std::string& name) {
        return SystemTableRows(*session.ConfigurationDatabaseManager(), "", name);
    }

    static const TRow* Find(const std::vector<TRow>& rows, const std::string& name) {
        for (const TRow& row : rows)
            if (row.at("Name") == name)
                return &row;
        return nullptr;
    }
};

TEST_F(SystemTableTest, TheConfigurationCatalogHoldsTheTablesInOrder) {
    TVODLocalSessionManager& session = DiskSession();
    // They are registered when the catalog is first read, as a reader sees.
    TVODLocalDatabaseManager& configuration = *session.ConfigurationDatabaseManager();
    std::vector<std::string> names;
    configuration.BeginCatalogRead();
    TVODBaseTables& tables = configuration.Catalog().DefaultSchema().BaseTables();
    for (int32_t i = 0; i < tables.Count(); ++i)
        names.push_back(tables.GetItem(i)->GetName());
    configuration.EndCatalogRead();
    EXPECT_EQ(names, (std::vector<std::string>{"DataTypes",
                                               "Collations",
                                               "Modules",
                                               "TextFilters",
                                               "WordGenerators",
                                               "Migrators",
                                               "MigratorParams",
                                               "MigratorTables",
                                               "MigratorViews",
                                               "MigratorFunctions",
                                               "MigratorProcedures",
                                               "LogEvents",
                                               "Backups",
                                               "ServerSessions",
                                               "ServerSessionLocks",
                                               "ServerSessionStatistics",
                                               "Updates",
                                               "Users",
                                               "Roles",
                                               "UserRoles",
                                               "Databases",
                                               "DatabasePrivileges",
                                               "Jobs",
                                               "Stores",
                                               "Files",
                                               "StorePrivileges"}));

    std::vector<TRow> types = Rows(session, "DataTypes");
    EXPECT_EQ(types.size(), 34u);
    ASSERT_NE(Find(types, "Integer"), nullptr);
    EXPECT_EQ(Find(types, "Integer")->at("BinarySize"), "4");
    EXPECT_EQ(Find(types, "Timestamp")->at("BinarySize"), "8");
    EXPECT_NE(Find(Rows(session, "Collations"), "ANSI"), nullptr);
}

// The collations are made when a statement or the system table first asks
// for them, not at login: a COLLATE name resolves in a fresh session and
// the table lists one per locale.
TEST_F(SystemTableTest, CollationsAreMadeWhenFirstAskedFor) {
    TVODLocalSessionManager& session = DiskSession();
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
    RunSQL(demo, "CREATE TABLE T (A VARCHAR(10) COLLATE DEU_CI, B VARCHAR(10) COLLATE DEP)");
    auto collation = [&](const char* column) {
        return static_cast<TVODColumn*>(Table(demo, "T").Columns().FindByName(column, true))
            ->GetCollation();
    };
    EXPECT_EQ(collation("A"), 1031u | 1u << 20);
    EXPECT_EQ(collation("B"), 66567u);

    std::vector<TRow> collations = Rows(session, "Collations");
    EXPECT_EQ(static_cast<int32_t>(collations.size()), engine.Environment().LocaleCount());
    for (const char* name : {"ANSI", "ENU", "DEU", "DEP"})
        EXPECT_NE(Find(collations, name), nullptr) << name;
}

TEST_F(SystemTableTest, DatabasesShowWhatTheUserMaySeeAndTouchNoFolder) {
    TVODLocalSessionManager& session = DiskSession();
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    RunConfigSQL(session, "CREATE DATABASE Hidden IN MEMORY");
    std::vector<TRow> databases = Rows(session, "Databases");
    std::vector<std::string> names;
    for (const TRow& row : databases)
        names.push_back(row.at("Name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Demo", "Hidden"}));
    EXPECT_EQ(Find(databases, "Demo")->at("Path"), DemoPath());
    EXPECT_EQ(Find(databases, "Demo")->at("CatalogVersion"), "0");
    EXPECT_FALSE(std::filesystem::exists(DemoPath()));

    // A reader of Demo sees Demo, the grants to itself, and its own user.
    AddReader(session, "Demo", "Ann", "AnnPassword1");
    TVODLocalSessionManager& ann = DiskSession("S2", "Ann", "AnnPassword1");
    std::vector<TRow> seen = Rows(ann, "Databases");
    EXPECT_NE(Find(seen, "Demo"), nullptr);
    EXPECT_EQ(Find(seen, "Configuration"), nullptr);
    // Grants show only when they go to the user or a role it holds.
    for (const TRow& grant : Rows(ann, "DatabasePrivileges"))
        EXPECT_TRUE(grant.at("GrantedTo") == "Ann" || grant.at("GrantedTo") == "Public")
            << grant.at("GrantedTo");
    EXPECT_NE(Rows(session, "DatabasePrivileges").size(), Rows(ann, "DatabasePrivileges").size());
    std::vector<TRow> users = Rows(ann, "Users");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].at("Name"), "Ann");
}

TEST_F(SystemTableTest, PasswordsNeverShow) {
    engine.Settings().SetShowUserPasswords(true);
    TVODLocalSessionManager& session = DiskSession();
    std::vector<TRow> users = Rows(session, "Users");
    ASSERT_NE(Find(users, "Administrator"), nullptr);
    EXPECT_EQ(Find(users, "Administrator")->count("Password"), 0u);
    EXPECT_NE(Find(users, "Administrator")->at("CreateSQL").find("<Password>"), std::string::npos);
    ASSERT_NE(Find(Rows(session, "UserRoles"), "Administrators"), nullptr);
    EXPECT_NE(Find(Rows(session, "Roles"), "Public"), nullptr);
}

}  // namespace
}  // namespace enginetest
