#include "platform/os/process.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/child_process.h"

namespace process_test {

// The kernel's own answers, for comparison with the kept ones.
uint32_t KernelProcessId() {
    return static_cast<uint32_t>(getpid());
}
uint32_t KernelThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

// The ids are kept after the first ask; a forked child (and a thread of
// it) must still answer its own, as must a second fork from that child.
TEST(ProcessIds, AreThoseOfTheCallerAcrossThreadsAndForks) {
    ASSERT_EQ(CurrentProcessId(), KernelProcessId());
    ASSERT_EQ(CurrentThreadId(), KernelThreadId());
    uint32_t other = 0, otherKernel = 0;
    std::thread([&] {
        other = CurrentThreadId();
        otherKernel = KernelThreadId();
    }).join();
    EXPECT_EQ(other, otherKernel);
    EXPECT_NE(other, CurrentThreadId());

    const uint32_t parentProcess = CurrentProcessId();
    const uint32_t parentThread = CurrentThreadId();
    std::vector<int32_t> reports;
    const int status = RunReportingChild(
        [&](int fd) {
            auto report = [fd](bool ok) {
                const int32_t value = ok ? 1 : 0;
                if (write(fd, &value, sizeof value) != sizeof value)
                    _exit(4);
            };
            report(CurrentProcessId() == KernelProcessId() && CurrentProcessId() != parentProcess);
            report(CurrentThreadId() == KernelThreadId() && CurrentThreadId() != parentThread);
            bool threadOk = false;
            std::thread([&] { threadOk = CurrentThreadId() == KernelThreadId(); }).join();
            report(threadOk);
            // A grandchild, forked after the child kept its own ids.
            const pid_t grandchild = fork();
            if (grandchild == 0)
                _exit(CurrentProcessId() == KernelProcessId() &&
                              CurrentThreadId() == KernelThreadId()
                          ? 0
                          : 1);
            int grandStatus = 0;
            report(grandchild > 0 && waitpid(grandchild, &grandStatus, 0) == grandchild &&
                   WIFEXITED(grandStatus) && WEXITSTATUS(grandStatus) == 0);
            _exit(0);
        },
        [&](pid_t, int32_t value) { reports.push_back(value); });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's process id, its thread's, a new thread's, a grandchild's.
    EXPECT_EQ(reports, (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(CurrentProcessId(), parentProcess);
    EXPECT_EQ(CurrentThreadId(), parentThread);
}

}  // namespace process_test
