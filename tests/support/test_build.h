// What a test needs to know about the program it runs in, found at run
// time rather than passed in by the build: the test sources then compile to
// the same objects in the optimised and the sanitized build, and the
// compiler cache serves the second build's test objects from the first.
#pragma once

#include <filesystem>
#include <string>

extern "C" void __asan_init() __attribute__((weak));

// True when the program is linked with AddressSanitizer (the test sources
// themselves are compiled without it, so the compiler's marker is absent).
inline bool UnderAddressSanitizer() {
    return &__asan_init != nullptr;
}

// The folder of the running test program.
inline std::string TestProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// The folder the build puts the test plug-in modules in, beside the test
// programs.
inline std::string TestPluginFolder() {
    return TestProgramFolder() + "/plugins";
}
