// A query prepared and opened in one call may keep the read byte its table's
// open took for the execution's first read. What another process sees of
// it: the byte is never left taken once the open returns, nor while a
// handler of the dataset runs, nor while the open waits for another lock;
// and each open still sees what other sessions committed before it.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/engine/components/components_fixture.h"
#include "tests/support/lock_range.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

class CarriedReadsTest : public DemoComponentsTest {
protected:
    void SetUp() override {
        DemoComponentsTest::SetUp();
        db_ = &DemoDatabase(3);
        db_->Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1)");
    }

    TVODBaseTable& Table(const char* name) {
        auto& demo = *dynamic_cast<TVODLocalDatabaseManager*>(db_->DatabaseManager());
        return *static_cast<TVODBaseTable*>(
            demo.Catalog().DefaultSchema().BaseTables().FindByName(name, true));
    }
    std::string LockFile() const { return DemoPath() + "VODDatabase.VODLck"; }

    // Whether a session holds a read byte of Companies now.
    bool CompaniesReadHeld() {
        const int fd = open(LockFile().c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        TVODBaseTable& companies = Table("Companies");
        const bool held = RangeHeldElsewhere(fd, companies.GetLockOffset(vodlock::Write),
                                             companies.GetLockLength(vodlock::Write));
        close(fd);
        return held;
    }

    TVODDatabase* db_ = nullptr;
};

TEST_F(CarriedReadsTest, NoReadByteAfterTheOpenNorInADatasetHandler) {
    // Each case opens the query anew (a new text, so prepared anew), with
    // or without a handler that runs inside the open.
    enum class THandler { None, BeforePrepare, AfterPrepare };
    struct Case {
        const char* name;
        THandler handler;
    };
    const Case cases[] = {{"no handler", THandler::None},
                          {"BeforePrepare", THandler::BeforePrepare},
                          {"AfterPrepare", THandler::AfterPrepare}};
    int key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            ++key;
            auto query =
                DemoQuery("SELECT Name FROM Companies WHERE ID = " + std::to_string(key % 3 + 1));
            int ran = 0;
            bool heldInHandler = false;
            auto handler = [&](TObject*) {
                ++ran;
                heldInHandler = heldInHandler || CompaniesReadHeld();
            };
            if (c.handler == THandler::BeforePrepare)
                query->BeforePrepare = handler;
            if (c.handler == THandler::AfterPrepare)
                query->AfterPrepare = handler;
            query->Open();
            EXPECT_FALSE(CompaniesReadHeld()) << "after the open returned";
            EXPECT_EQ(query->FieldByName("Name")->AsString(),
                      "Company " + std::to_string(key % 3 + 1));
            EXPECT_EQ(ran, c.handler == THandler::None ? 0 : 1);
            EXPECT_FALSE(heldInHandler) << "inside the handler";
            query->Close();
        }
    }
}

TEST_F(CarriedReadsTest, EachOpenSeesWhatOthersCommittedBeforeIt) {
    for (bool forked : {false, true}) {
        SCOPED_TRACE(forked ? "another process" : "another session");
        for (int i = 1; i <= 3; ++i) {
            const std::string name = (forked ? "Process " : "Session ") + std::to_string(i);
            RunAsOtherWriter(forked,
                             "UPDATE Companies SET Name = " + Quoted(name) + " WHERE ID = 2");
            EXPECT_EQ(QueryRows("SELECT Name FROM Companies WHERE ID = 2"), Strings{name});
        }
    }
}

TEST_F(CarriedReadsTest, AnOpenWaitingForARelatedTableHoldsNoReadByte) {
    // Another process holds Sites exclusively for a while; an open of
    // Companies, which holds Sites shared, waits for it. Meanwhile that
    // process finds Companies free for writers nearly all the time: the
    // read byte of Companies' open is given back before the wait.
    TVODBaseTable& companies = Table("Companies");
    TVODBaseTable& sites = Table("Sites");
    const int64_t companiesOffset = companies.GetLockOffset(vodlock::Write);
    const int64_t companiesLength = companies.GetLockLength(vodlock::Write);
    const int64_t sitesOffset = sites.GetLockOffset(vodlock::Exclusive);
    const int64_t sitesLength = sites.GetLockLength(vodlock::Exclusive);
    const std::string lockFile = LockFile();
    int ready[2];
    int report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(report[0]);
        const int fd = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || !TakeWriteRange(fd, sitesOffset, sitesLength))
            _exit(3);
        const char go = 1;
        if (write(ready[1], &go, 1) != 1)
            _exit(4);
        // Looks for 400 ms, every millisecond.
        int32_t counts[2] = {0, 0};  // looks, looks finding a byte held
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < end) {
            ++counts[0];
            if (RangeHeldElsewhere(fd, companiesOffset, companiesLength))
                ++counts[1];
            poll(nullptr, 0, 1);
        }
        if (write(report[1], counts, sizeof counts) != sizeof counts)
            _exit(5);
        close(fd);  // which gives Sites back
        _exit(0);
    }
    close(ready[1]);
    close(report[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    auto query = DemoQuery("SELECT Name FROM Companies WHERE ID = 3");
    query->Open();
    EXPECT_EQ(query->FieldByName("Name")->AsString(), "Company 3");
    query->Close();
    int32_t counts[2] = {0, 0};
    EXPECT_EQ(read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(report[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_GT(counts[0], 20);
    EXPECT_LT(counts[1], counts[0] / 4) << counts[1] << " of " << counts[0] << " looks";
}

}  // namespace
}  // namespace comptest
