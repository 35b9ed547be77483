#include "platform/os/process.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/rtl/win1252.h"

namespace {

// The process id and each thread's id are asked of the kernel once and kept:
// they change only in a forked child, whose one thread then has a new id as
// well. The child handler below forgets the process id and moves the fork
// generation on, which makes every thread's kept id stale.
std::atomic<uint32_t> keptProcessId{0};
std::atomic<uint32_t> forkGeneration{1};

struct TKeptThreadId {
    uint32_t generation = 0;
    uint32_t id = 0;
};
thread_local TKeptThreadId keptThreadId;

void ForgetIdsInForkedChild() {
    keptProcessId.store(0, std::memory_order_relaxed);
    forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

// Registered before the first id is kept (a fork before then has nothing
// to forget). Where it cannot be registered, nothing is kept.
bool WatchForks() {
    static const bool watching = pthread_atfork(nullptr, nullptr, ForgetIdsInForkedChild) == 0;
    return watching;
}

}  // namespace

uint32_t CurrentProcessId() {
    uint32_t id = keptProcessId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<uint32_t>(getpid());
        if (WatchForks())
            keptProcessId.store(id, std::memory_order_relaxed);
    }
    return id;
}

uint32_t CurrentThreadId() {
    const uint32_t generation = forkGeneration.load(std::memory_order_relaxed);
    if (keptThreadId.generation != generation) {
        const auto id = static_cast<uint32_t>(syscall(SYS_gettid));
        if (!WatchForks())
            return id;
        keptThreadId.id = id;
        keptThreadId.generation = generation;
    }
    return keptThreadId.id;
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
