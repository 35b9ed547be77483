// A process killed (SIGKILL) while it copies a file in a store leaves the
// target as it was or whole, never a part of it; the next copy of the same
// name succeeds over whatever temporary file the kill left.

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/engine/session/engine_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

class KilledCopyTest : public EngineFixture {
protected:
    void SetUp() override {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE STORE S AS LOCAL PATH '" + Dir() + "'");
        fs::create_directories(Dir());
        content.assign(200000, 'n');
        for (size_t i = 0; i < content.size(); i += 97)
            content[i] = static_cast<char>('a' + i % 26);
        Write(Dir() + "/a.txt", content);
        sessions.clear();  // no lock of this process may stay in the files
    }

    std::string Dir() const { return folder.Path() + "/store"; }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The child: COPY FILE a.txt onto b.txt, killed before the killAt-th
    // file-system change (0: never); reports how many it made.
    [[noreturn]] void Copier(int fd, int32_t killAt) {
        try {
            TKilledChild child(folder.Path(), killAt);
            child.Armed = true;
            RunSQL(*child.Session.ConfigurationDatabaseManager(),
                   "COPY FILE \"a.txt\" IN STORE S TO \"b.txt\"");
            child.Armed = false;
            Report(fd, -child.Seen);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    std::string content;
};

TEST_F(KilledCopyTest, EveryKillLeavesTheOldTargetOrTheWholeCopy) {
    Write(Dir() + "/b.txt", "old");
    int32_t points = 0;
    RunReportingChild([&](int fd) { Copier(fd, 0); },
                      [&](pid_t, int32_t value) { points = -value; });
    ASSERT_GT(points, 3);
    EXPECT_EQ(Read(Dir() + "/b.txt"), content);

    int32_t kept = 0, copied = 0;
    for (int32_t point = 1; point <= points; point += std::min(SweepStep(), 3)) {
        Write(Dir() + "/b.txt", "old");
        SCOPED_TRACE("kill point " + std::to_string(point));
        int status = RunReportingChild([&](int fd) { Copier(fd, point); }, [](pid_t, int32_t) {});
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
        const std::string target = Read(Dir() + "/b.txt");
        EXPECT_TRUE(target == "old" || target == content) << target.size() << " bytes";
        ++(target == "old" ? kept : copied);
        EXPECT_EQ(Read(Dir() + "/a.txt"), content);
        if (HasFailure())
            return;
    }
    // A copy after a kill replaces what the kill left.
    RunReportingChild([&](int fd) { Copier(fd, 0); }, [](pid_t, int32_t) {});
    EXPECT_EQ(Read(Dir() + "/b.txt"), content);
    EXPECT_FALSE(fs::exists(Dir() + "/b.txt.Tmp"));
    std::printf("[   SWEEP  ] %d kill points: %d kept the old target, %d the copy\n", points, kept,
                copied);
}

}  // namespace
}  // namespace enginetest
