// The configuration and catalog files of a session: a file restored from
// its backup is one warning record in the engine log.

#include <fstream>

#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

class SessionFilesTest : public EngineFixture {
protected:
    std::string ConfigFile() const { return folder.File("VODConfig.VODCfg"); }

    // Changes one content byte: the checksum no longer matches.
    static void Damage(const std::string& path) {
        std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_GT(bytes.size(), 64u);
        bytes[60] ^= 0x5A;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // The warning records of the log whose text mentions a restore.
    static std::vector<std::string> RestoreWarnings(TVODLocalSessionManager& session) {
        std::vector<std::string> texts;
        for (const TVODLogEvent& event : LogEvents(session))
            if (event.Description.find("restored") != std::string::npos) {
                EXPECT_EQ(event.Category, vodlogcat::Warning) << event.Description;
                texts.push_back(event.Description);
            }
        return texts;
    }
};

TEST_F(SessionFilesTest, ARestoreFromTheBackupIsOneWarningRecord) {
    {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
        TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
        RunScript(demo, kDemoTables);
        TVODDatabaseManager* manager = &demo;
        session.CloseDatabase(manager);
        EXPECT_TRUE(RestoreWarnings(session).empty());
    }
    sessions.clear();
    Damage(ConfigFile());

    TVODLocalSessionManager& session = DiskSession("S2");
    std::vector<std::string> messages;
    session.OnLogMessage = [&](const std::string& text) { messages.push_back(text); };
    const std::string configDetail = "The configuration file " + ConfigFile() +
                                     " was damaged (The content does not match its checksum) "
                                     "and was restored from " +
                                     ConfigFile() + ".Old";
    EXPECT_EQ(RestoreWarnings(session), std::vector<std::string>{configDetail});

    // The restored configuration is the one before Demo was added: add it
    // again, then damage its catalog.
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    Damage(CatalogFile());
    TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
    EXPECT_NE(demo.Catalog().DefaultSchema().BaseTables().FindByName("Companies", false), nullptr);
    const std::string catalogDetail = "The catalog file " + CatalogFile() +
                                      " was damaged (The content does not match its checksum) "
                                      "and was restored from " +
                                      CatalogFile() + ".Old";
    EXPECT_EQ(RestoreWarnings(session), (std::vector<std::string>{configDetail, catalogDetail}));
    EXPECT_EQ(messages, std::vector<std::string>{catalogDetail});
}

}  // namespace
}  // namespace enginetest
