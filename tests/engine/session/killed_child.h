#pragma once
// What the kill sweeps through SQL share: a child process runs a statement
// in a session of its own engine over the fixture's folder, and kills
// itself (SIGKILL) just before its N-th change of the disk (a write, sync,
// truncation, rename or removal); the parent then opens what it left.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/storage/vodenginemgr.h"
#include "platform/os/osfile.h"
#include "tests/engine/session/engine_fixture.h"
#include "tests/engine/session/session_fixture.h"
#include "tests/support/child_process.h"

namespace enginetest {

// A sweep forks a child per kill point: the suite samples every 7th point;
// VOD_CRASH_SWEEP_STEP=1 runs them all.
inline int32_t SweepStep() {
    const char* step = std::getenv("VOD_CRASH_SWEEP_STEP");
    int value = step ? std::atoi(step) : 0;
    return value > 0 ? value : 7;
}

// The records of the file system that change what is on disk.
inline bool IsKillPoint(const std::string& record) {
    for (const char* kind : {"write", "sync", "truncate", "rename", "remove"})
        if (record.rfind(kind, 0) == 0)
            return true;
    return false;
}

// The sweep of one statement: run(0) runs it to its end and answers its
// kill points; then, from restore()'s image each time, run(point) kills it
// at every sampled point. check() fails the test on a state that is neither
// old nor new and answers whether it found the new one. A statement with
// few kill points may ask for every one (step 1).
template <class Run, class Restore, class Check>
void SweepEveryKill(const char* name, Run run, Restore restore, Check check,
                    int32_t step = SweepStep()) {
    const int32_t points = run(0);
    ASSERT_GT(points, 0);
    EXPECT_TRUE(check()) << "the statement that ran to its end left the old state";
    int32_t killed = 0, fresh = 0;
    for (int32_t point = 1; point <= points; point += step) {
        SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
        restore();
        run(point);
        ++killed;
        if (check())
            ++fresh;
        if (::testing::Test::HasFailure())
            return;
    }
    std::printf("[   SWEEP  ] %s: %d kill points of %d: %d old, %d new\n", name, killed, points,
                killed - fresh, fresh);
}

// Writes a value to the parent's pipe; a child that cannot ends.
inline void Report(int fd, int32_t value) {
    if (write(fd, &value, sizeof value) != sizeof value)
        _exit(4);
}

// The child's engine and session, logged in as Administrator, whose disk
// changes count once Armed and kill the process at the killAt-th (0:
// never). Seen holds how many were made. services (not owned) may run
// queries and row statements.
class TKilledChild {
public:
    TKilledChild(const std::string& folder, int32_t killAt, TVODSessionServices* services = nullptr)
        : recorder_(PosixFileSystem()), engine_(&recorder_), Session(&engine_, true, services) {
        recorder_.FailWhen = [this, killAt](const std::string& record) {
            if (Armed && Watch)
                Watch(record);
            if (Armed && IsKillPoint(record) && ++Seen == killAt)
                raise(SIGKILL);
            return 0;
        };
        engine_.Settings().SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
        engine_.Settings().SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
        Session.Settings->SetConfigMemory(false);
        Session.Settings->SetConfigPath(folder);
        Session.Settings->SetTempTablesPath(folder);
        Session.OpenSession("HOST:43", "K", "");
        Session.Login("Administrator", sessiontest::kAdminPassword);
    }

    TVODLocalDatabaseManager& Database(const std::string& name) {
        return *static_cast<TVODLocalDatabaseManager*>(Session.OpenDatabase(name, 1));
    }

    bool Armed = false;
    int32_t Seen = 0;
    // Sees every call of the file system while Armed, before the call is
    // made: a test may pause the child at a chosen one.
    std::function<void(const std::string& record)> Watch;

private:
    TRecordingFileSystem recorder_;
    TVODEngineManager engine_;

public:
    TVODLocalSessionManager Session;
};

// Runs child(fd) in a forked process that ends killed or with exit 0
// (anything else fails the test); answers the count of disk changes it
// reported as minus the count (a whole run), else -1.
inline int32_t RunSweepChild(const std::function<void(int fd)>& child) {
    int32_t points = -1;
    int status = RunReportingChild(child, [&](pid_t, int32_t value) { points = -value; });
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the child ended with " << status;
    return points;
}

// The body of a sweep child that runs one statement on database (empty:
// "Configuration") over folder, killed before its killAt-th disk change
// (0: never); reports the changes it made and ends with exit 0, or with
// exit 3 when the statement fails.
[[noreturn]] inline void RunKilledStatement(int fd, const std::string& folder, int32_t killAt,
                                            const std::string& database, const std::string& sql) {
    try {
        TKilledChild child(folder, killAt);
        TVODLocalDatabaseManager* target = child.Session.ConfigurationDatabaseManager();
        if (!database.empty())
            target = &child.Database(database);
        child.Armed = true;
        RunSQL(*target, sql);
        child.Armed = false;
        Report(fd, -child.Seen);
        _exit(0);
    } catch (...) {
        _exit(3);
    }
}

}  // namespace enginetest
