#pragma once
// Process and thread services: identifiers, the last error of the calling
// thread and its message text, the running program's file name, and the
// scheduling priority of a thread.

#include <cstdint>
#include <string>

uint32_t CurrentProcessId();
// The kernel's id of the calling thread (unique across the system while the
// thread lives).
uint32_t CurrentThreadId();

// The error code of the last failed system call of the calling thread.
int LastSystemError();
// The system's message text for an error code, Windows-1252, without a
// trailing line break; empty when the system has none.
std::string SystemErrorText(int code);

// The full file name of the running program.
std::string OwnModuleFileName();

// Relative thread priorities, lowest to highest.
enum class TThreadPriorityLevel {
    Idle,
    Lowest,
    BelowNormal,
    Normal,
    AboveNormal,
    Highest,
    TimeCritical
};

// Sets the scheduling priority of a thread given by CurrentThreadId(). The
// priority is best effort: where the process may not raise a priority the
// request is ignored and 0 is answered. Otherwise answers 0 or the error code.
int SetThreadPriorityLevel(uint32_t threadId, TThreadPriorityLevel level);
