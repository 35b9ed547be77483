// vadorir-demo-build <program folder>
// Makes the demonstration database Demo in the program folder when the
// folder's configuration does not know it yet, and says how long the build
// took.

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "demo/demobuilder.h"
#include "platform/rtl/win1252.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    // The command line is UTF-8; the engine's names are Windows-1252.
    const std::string folder = win1252::FromUtf8(argv[1]);
    try {
        if (DemoPresent(folder)) {
            std::printf("Demo is present in %s\n", argv[1]);
            return 0;
        }
        std::printf("Building the demonstration database Demo in %s ...\n", argv[1]);
        std::fflush(stdout);
        const auto start = std::chrono::steady_clock::now();
        BuildDemo(folder);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("Demo built in %.1f s\n", seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vadorir-demo-build: %s\n", e.what());
        return 1;
    }
    return 0;
}
