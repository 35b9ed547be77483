// A forked process that works on Demo through an engine of its own, as
// another user of the files would, with its changes of the disk watched.

#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine/exec/vodexecservices.h"
#include "tests/engine/session/killed_child.h"

namespace comptest {

// Runs body(child) in this (forked) process on a child engine over folder
// that can run queries (see TKilledChild for killAt, Watch and Armed), then
// ends the process: exit code 0 when body returned, 3 when it threw.
template <class Body>
[[noreturn]] void RunOnDemoInChild(const std::string& folder, int32_t killAt, Body body) {
    try {
        TVODLocalExecutionServices services;
        enginetest::TKilledChild child(folder, killAt, &services);
        body(child);
    } catch (...) {
        _exit(3);
    }
    _exit(0);
}

}  // namespace comptest
