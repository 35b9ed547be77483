// What a reader of a table holds of the tables its foreign keys tie it to:
// a SELECT or a read-only table keeps them from being altered, dropped or
// opened exclusively by anyone else (this session, another one, another
// process) for as long as it is open, and a change of the table still
// meets their rules.

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

// The changes of Sites that a reader of Companies keeps out, and how each
// is made again once the readers are gone.
enum class TSitesChange { Alter, Drop, OpenExclusive };

const char* Named(TSitesChange change) {
    switch (change) {
        case TSitesChange::Alter:
            return "ALTER TABLE Sites";
        case TSitesChange::Drop:
            return "DROP TABLE Sites";
        case TSitesChange::OpenExclusive:
            return "exclusive open of Sites";
    }
    return "";
}

constexpr TSitesChange kChanges[] = {TSitesChange::Alter, TSitesChange::Drop,
                                     TSitesChange::OpenExclusive};

const char kRefusedExclusive[] =
    "EVODError 300 Cannot lock the table Sites in the schema Default for exclusive access";

class RelatedLocksTest : public DemoComponentsTest {
protected:
    void SetUp() override {
        DemoComponentsTest::SetUp();
        db_ = &DemoDatabase(3);
        db_->Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1)");
    }

    // Sites as a table made it: dropped ones are made again.
    void RestoreSites() {
        if (QueryRows("SELECT COUNT(*) FROM Information.Tables WHERE Name = 'Sites'") ==
            Strings{"0"})
            db_->Execute(enginetest::ScriptStatements(enginetest::kDemoTables).back());
    }

    // Makes change in another session of this process (S2); "no error" or
    // the error it raised.
    std::string ChangeInOtherSession(TSitesChange change) {
        if (!other_) {
            NewSession("S2");
            other_ = &NewDatabase("DB2", "Demo", "S2");
        }
        return ErrorOf([&] {
            switch (change) {
                case TSitesChange::Alter:
                    other_->Execute("ALTER TABLE Sites ADD COLUMN Added" +
                                    std::to_string(++added_) + " INTEGER");
                    break;
                case TSitesChange::Drop:
                    other_->Execute("DROP TABLE Sites");
                    break;
                case TSitesChange::OpenExclusive: {
                    auto table = std::make_unique<TVODTable>(nullptr);
                    table->SetSessionName("S2");
                    table->SetDatabaseName("DB2");
                    table->SetTableName("Sites");
                    table->SetExclusive(true);
                    table->Open();
                    break;
                }
            }
        });
    }

    // Makes change in a forked process with an engine of its own: the
    // engine error code it raised, 0 when it went through.
    int32_t ChangeInOtherProcess(TSitesChange change) {
        int32_t reported = -1;
        const int alter = ++added_;
        const int status = RunReportingChild(
            [&](int fd) {
                int32_t answer = -2;
                try {
                    TChildEngine child(folder.Path());
                    auto& demo = *static_cast<TVODLocalDatabaseManager*>(
                        child.Session->OpenDatabase("Demo", 1));
                    if (change == TSitesChange::Alter)
                        demo.ExecuteSQL("ALTER TABLE Sites ADD COLUMN Added" +
                                        std::to_string(alter) + " INTEGER");
                    else if (change == TSitesChange::Drop)
                        demo.ExecuteSQL("DROP TABLE Sites");
                    else
                        std::unique_ptr<TVODCursor> opened(
                            demo.OpenTable("", "Sites", false, true));
                    answer = 0;
                } catch (const EVODException& error) {
                    answer = error.ErrorCode();
                } catch (...) {
                    // Reported as -2.
                }
                if (write(fd, &answer, sizeof answer) != sizeof answer)
                    _exit(4);
                _exit(0);
            },
            [&](pid_t, int32_t value) { reported = value; });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return reported;
    }

    // Expects every change of Sites refused while a reader is open and
    // made once close has closed it; open opens the reader again.
    void ExpectHeldUntilClosed(const std::string& reader, const std::function<void()>& open,
                               const std::function<void()>& close) {
        for (TSitesChange change : kChanges) {
            open();
            EXPECT_EQ(ChangeInOtherSession(change), kRefusedExclusive)
                << reader << ", " << Named(change) << " in another session";
            EXPECT_EQ(ChangeInOtherProcess(change), 300)
                << reader << ", " << Named(change) << " in another process";
            close();
            EXPECT_EQ(ChangeInOtherSession(change), "no error")
                << reader << " closed, " << Named(change);
            RestoreSites();
            open();
            close();
            EXPECT_EQ(ChangeInOtherProcess(change), 0) << reader << " closed, " << Named(change);
            RestoreSites();
        }
    }

    TVODDatabase* db_ = nullptr;
    TVODDatabase* other_ = nullptr;
    int added_ = 0;
};

TEST_F(RelatedLocksTest, AReaderOfCompaniesHoldsSitesUntilItCloses) {
    std::unique_ptr<TVODQuery> query = DemoQuery("SELECT * FROM Companies WHERE ID = 2");
    ExpectHeldUntilClosed(
        "SELECT", [&] { query->Open(); }, [&] { query->Close(); });
    std::unique_ptr<TVODTable> table = DemoTable("Companies");
    table->SetReadOnly(true);
    ExpectHeldUntilClosed(
        "read-only table", [&] { table->Open(); }, [&] { table->Close(); });
    // The session that reads is refused too.
    query->Open();
    EXPECT_EQ(ErrorOf([&] { db_->Execute("ALTER TABLE Sites ADD COLUMN Mine INTEGER"); }),
              kRefusedExclusive);
    query->Close();
    db_->Execute("ALTER TABLE Sites ADD COLUMN Mine INTEGER");
}

// The lock stays while any reader or user of Sites is left, in whatever
// order they close: two readers, and a reader beside an open of Sites
// itself that begins before it or after it.
TEST_F(RelatedLocksTest, TheLastOfTheReadersAndOpensOfSitesReleasesIt) {
    auto refused = [&] { return ChangeInOtherSession(TSitesChange::Alter) != "no error"; };
    std::unique_ptr<TVODQuery> first = DemoQuery("SELECT * FROM Companies");
    std::unique_ptr<TVODQuery> second = DemoQuery("SELECT Name FROM Companies WHERE ID = 3");
    first->Open();
    second->Open();
    second->Close();
    EXPECT_TRUE(refused()) << "one of two readers closed";
    first->Close();
    EXPECT_FALSE(refused()) << "both readers closed";

    std::unique_ptr<TVODTable> sites = DemoTable("Sites");
    for (bool sitesFirst : {true, false}) {
        if (sitesFirst)
            sites->Open();
        first->Open();
        if (!sitesFirst)
            sites->Open();
        sites->Close();
        EXPECT_TRUE(refused()) << "Sites closed before the reader, opened first: " << sitesFirst;
        first->Close();
        EXPECT_FALSE(refused()) << "reader closed, Sites opened first: " << sitesFirst;
    }
    // A statement that reads Sites while a reader of Companies is open.
    first->Open();
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites"), Strings{"1"});
    EXPECT_TRUE(refused()) << "Sites read by a statement meanwhile";
    first->Close();
    EXPECT_FALSE(refused());
}

// A database transaction that takes Sites in while a reader of Companies
// is open keeps Sites held to its end, past the reader's close; one that
// does not take Sites in leaves it with the reader.
TEST_F(RelatedLocksTest, ATransactionBegunUnderAReaderHoldsSitesToItsEnd) {
    auto refused = [&] { return ChangeInOtherSession(TSitesChange::Alter) != "no error"; };
    std::unique_ptr<TVODQuery> query = DemoQuery("SELECT * FROM Companies");
    for (bool sitesTakenIn : {true, false}) {
        query->Open();
        db_->StartTransaction(sitesTakenIn ? std::vector<std::string>{}
                                           : std::vector<std::string>{"Companies"});
        query->Close();
        EXPECT_EQ(refused(), sitesTakenIn) << "Sites in the transaction: " << sitesTakenIn;
        db_->Commit();
        EXPECT_FALSE(refused()) << "committed, Sites in the transaction: " << sitesTakenIn;
    }
}

// Another session may use Sites as before while a reader of Companies holds
// it: read it, and write rows whose keys its foreign key checks.
TEST_F(RelatedLocksTest, OthersStillReadAndWriteSitesMeanwhile) {
    std::unique_ptr<TVODQuery> query = DemoQuery("SELECT * FROM Companies");
    query->Open();
    RunAsOtherWriter(false, "INSERT INTO Sites (ID, CompanyID) VALUES (2, 2)");
    EXPECT_EQ(ErrorOf([&] {
                  RunAsOtherWriter(false, "INSERT INTO Sites (ID, CompanyID) VALUES (3, 9)");
              }).substr(0, 14),
              "EVODError 1004");
    RunAsOtherWriter(true, "INSERT INTO Sites (ID, CompanyID) VALUES (4, 3)");
    EXPECT_EQ(QueryRows("SELECT ID FROM Sites ORDER BY ID"), (Strings{"1", "2", "4"}));
    query->Close();
}

// DELETE and UPDATE of Companies meet Sites' foreign key after SELECTs of
// Companies, with the SELECT still open and after it closed, also when
// the SELECT was the first to touch Sites in the session.
TEST_F(RelatedLocksTest, ChangesOfCompaniesAfterReadsStillMeetTheForeignKey) {
    struct Case {
        const char* change;
        bool refused;
    };
    const Case cases[] = {{"DELETE FROM Companies WHERE ID = 1", true},
                          {"UPDATE Companies SET ID = 7 WHERE ID = 1", true},
                          {"UPDATE Companies SET Name = 'Kept' WHERE ID = 1", false},
                          {"DELETE FROM Companies WHERE ID = 3", false}};
    for (bool keepOpen : {true, false}) {
        // A session of its own, which has not touched Sites yet.
        const std::string name = keepOpen ? "R1" : "R2";
        NewSession(name);
        TVODDatabase& reader = NewDatabase("D" + name, "Demo", name);
        auto query = std::make_unique<TVODQuery>(nullptr);
        query->SetSessionName(name);
        query->SetDatabaseName("D" + name);
        query->SQL().SetText("SELECT * FROM Companies WHERE ID = 1");
        query->Open();
        EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 1);
        if (!keepOpen)
            query->Close();
        for (const Case& c : cases) {
            const std::string error = ErrorOf([&] { reader.Execute(c.change); });
            EXPECT_EQ(error.substr(0, 14), c.refused ? "EVODError 1004" : "no error")
                << c.change << ", SELECT still open: " << keepOpen << ": " << error;
        }
        query->Close();
        db_->Execute("INSERT INTO Companies (ID, Name) VALUES (3, 'Company 3')");
    }
    EXPECT_EQ(QueryRows("SELECT ID, Name FROM Companies WHERE ID = 1"), Strings{"1|Kept"});
}

}  // namespace
}  // namespace comptest
