#include "platform/os/process.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/win1252.h"

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

int LastSystemError() {
    return errno;
}

std::string SystemErrorText(int code) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (text == nullptr)
        return {};
    return win1252::FromUtf8(text);
}

std::string OwnModuleFileName() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return win1252::FromUtf8(std::string(buffer, static_cast<size_t>(n)));
}

int SetThreadPriorityLevel(uint32_t threadId, TThreadPriorityLevel level) {
    // Nice values: a lower value is a higher priority.
    static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};
    int nice = kNice[static_cast<int>(level)];
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0)
        return 0;
    int error = errno;
    // Raising a priority needs a privilege the process may lack; that is no
    // failure of the caller.
    if (error == EPERM || error == EACCES)
        return 0;
    return error;
}
