// Running jobs as a scheduler would: PrepareJob compiles a stored body in a
// session that never saw it created, refuses a non-administrator, answers
// nil for an unknown name; ExecuteJob records the run, or logs the body's
// failure and leaves the last run as it was.

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/catalog/vodconfig_root.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

constexpr int32_t kPrepareCode = 93;
constexpr int32_t kExecuteCode = 94;

class JobRunTest : public EngineFixture {
protected:
    // Creates the job in one session and answers a second one, as a
    // restarted process would see the configuration.
    TVODLocalSessionManager& WithJob(const std::string& body) {
        TVODLocalSessionManager& creator = DiskSession("Creator");
        RunConfigSQL(creator,
                     "CREATE JOB Nightly RUN AS Administrator FROM DATE '2024-01-01' TO "
                     "DATE '2024-12-31' DAILY BETWEEN TIME '08:00:00' AND TIME "
                     "'09:00:00' BEGIN\r\n" +
                         body + "\r\nEND DESCRIPTION 'Night work'");
        sessions.clear();
        return DiskSession("Runner");
    }

    static int64_t LastRun(TVODLocalSessionManager& session) {
        session.ConfigManager()->BeginRead();
        const int64_t lastRun =
            static_cast<TVODJob*>(session.Config()->Jobs().FindByName("Nightly", true))->LastRun();
        session.ConfigManager()->EndRead();
        return lastRun;
    }

    // The log records written since count were.
    static std::vector<TVODLogEvent> Since(TVODLocalSessionManager& session, size_t count) {
        std::vector<TVODLogEvent> events = LogEvents(session);
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(count));
        return events;
    }
};

TEST_F(JobRunTest, APreparedJobRunsAndRecordsItsRun) {
    TVODLocalSessionManager& runner = WithJob("  DECLARE n INTEGER;\r\n  SET n = 2 * 3;");
    TVODJob* job = runner.PrepareJob("Nightly");
    ASSERT_NE(job, nullptr) << LogEvents(runner).back().Description;
    EXPECT_TRUE(job->Definition().IsCompiled());
    EXPECT_EQ(LastRun(runner), 0);

    const size_t before = LogEvents(runner).size();
    runner.ExecuteJob(*job);
    const std::vector<TVODLogEvent> records = Since(runner, before);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Function, kExecuteCode);
    EXPECT_EQ(records[0].Category, vodlogcat::Information);
    EXPECT_EQ(records[0].Description, "Job: Nightly Description: Night work");
    EXPECT_NE(LastRun(runner), 0);

    // The run is in the file: another session reads it.
    EXPECT_EQ(LastRun(DiskSession("Reader")), LastRun(runner));
}

TEST_F(JobRunTest, AFailingBodyIsLoggedAndLeavesTheLastRun) {
    TVODLocalSessionManager& runner = WithJob("  RAISE ERROR CODE 7003 MESSAGE 'nightly failed';");
    TVODJob* job = runner.PrepareJob("Nightly");
    ASSERT_NE(job, nullptr);
    const size_t before = LogEvents(runner).size();
    EXPECT_NO_THROW(runner.ExecuteJob(*job));
    const std::vector<TVODLogEvent> records = Since(runner, before);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Description, "Job: Nightly Description: Night work");
    EXPECT_EQ(records[1].Function, kExecuteCode);
    EXPECT_EQ(records[1].Category, vodlogcat::Error);
    EXPECT_EQ(records[1].ErrorCode, 7003);
    EXPECT_NE(records[1].Description.find("nightly failed"), std::string::npos);
    EXPECT_EQ(LastRun(runner), 0);
}

TEST_F(JobRunTest, UnknownNamesAndOtherUsersGetNoJob) {
    TVODLocalSessionManager& admin = WithJob("  DECLARE n INTEGER;");
    const size_t before = LogEvents(admin).size();
    EXPECT_EQ(admin.PrepareJob("Nope"), nullptr);
    const std::vector<TVODLogEvent> records = Since(admin, before);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Function, kPrepareCode);
    EXPECT_NE(records[0].Description.find("Nope"), std::string::npos);

    AddUser(admin, "Bob", "sekrit99");
    TVODLocalSessionManager& bob = DiskSession("Bob", "Bob", "sekrit99");
    EXPECT_EQ(ErrorOf([&] { bob.PrepareJob("Nightly"); }),
              "502 Administrator privileges are required to perform this operation (PREPARE JOB "
              "Nightly)");
    TVODJob& job = *static_cast<TVODJob*>(bob.Config()->Jobs().FindByName("Nightly", true));
    EXPECT_EQ(ErrorOf([&] { bob.ExecuteJob(job); }),
              "502 Administrator privileges are required to perform this operation (EXECUTE JOB "
              "Nightly)");
    EXPECT_EQ(LastRun(admin), 0);
}

}  // namespace
}  // namespace enginetest
