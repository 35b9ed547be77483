#pragma once
// Runs a piece of a test in a forked child process that reports 32-bit
// values to the parent on a pipe: the crash tests kill such a child at a
// chosen point and then look at what it left on disk.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

// Runs child(fd) in a forked process (it must end with _exit and never
// return); calls onReport(pid, value) for each value it writes to fd as it
// arrives. Answers the child's wait status, -1 when it could not be run.
inline int RunReportingChild(const std::function<void(int fd)>& child,
                             const std::function<void(pid_t pid, int32_t value)>& onReport) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        close(fds[0]);
        child(fds[1]);
        _exit(5);
    }
    close(fds[1]);
    int32_t value;
    while (read(fds[0], &value, sizeof value) == sizeof value)
        onReport(pid, value);
    close(fds[0]);
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}
