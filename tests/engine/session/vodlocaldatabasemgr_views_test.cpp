// Views and users: creating a view needs the Create privilege on the
// database, and a user who neither administers nor owns a view sees it
// without its query and texts.

#include <fstream>
#include <iterator>

#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

// Reads in binary so that two snapshots can be compared byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ViewUsersTest : public DemoFixture {};

TEST_F(ViewUsersTest, OthersNeedCreateAndSeeNoTexts) {
    RunSQL(*demo, "CREATE VIEW V AS SELECT ID FROM Companies");
    AddReader(*session, "Demo", "Ann", "AnnPassword1");
    TVODConfig& config = *session->Config();
    auto& view =
        *static_cast<TVODView*>(demo->Catalog().DefaultSchema().Views().FindByName("V", true));
    // The grant edits the catalog objects directly instead of running a statement, so it sits
    // inside a catalog update, which ends before Ann's session opens Demo.
    demo->BeginCatalogUpdate();
    view.GrantPrivilege(config.SystemUser(),
                        static_cast<TVODUser*>(config.Users().FindByName("Ann", true)), 0);
    demo->EndCatalogUpdate();

    TVODLocalSessionManager& ann = DiskSession("S2", "Ann", "AnnPassword1");
    TVODLocalDatabaseManager& seen = OpenDatabase(ann, "Demo");
    // Taken after Ann's session has opened the database, so that only the refused CREATE VIEW lies
    // between the two readings of the file.
    const std::string catalog = FileBytes(DemoPath() + "VODDatabase.VODCat");
    try {
        RunSQL(seen, "CREATE VIEW W AS SELECT ID FROM Companies");
        // ADD_FAILURE records the failure without throwing, so the checks below still run.
        ADD_FAILURE() << "CREATE VIEW without the Create privilege ran";
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 503) << e.what();
    }
    EXPECT_EQ(FileBytes(DemoPath() + "VODDatabase.VODCat"), catalog);

    const std::vector<TSystemTableRow> rows = SystemTableRows(seen, "Information", "Views");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("Name"), "V");
    // The hidden columns are missing from the row altogether, not present with an empty value,
    // hence count instead of at.
    for (const char* hidden : {"Definition", "CreateSQL", "DropSQL"})
        EXPECT_EQ(rows[0].count(hidden), 0u) << hidden;
    // The counterpart: the same query through the creating session does return DropSQL, so its
    // absence above depends on the user.
    const std::vector<TSystemTableRow> own = SystemTableRows(*demo, "Information", "Views");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].at("DropSQL"), "DROP VIEW \"V\"");
}

}  // namespace
}  // namespace enginetest
