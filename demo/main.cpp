// vadorir-demo-build [--force] <program folder>
// Makes the demonstration database Demo in the program folder when the
// folder's configuration does not know it yet (always with --force), and
// says how long the build took.

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "demo/demobuilder.h"

int main(int argc, char** argv) {
    bool force = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--force")
            force = true;
        else if (folder.empty() && !argument.empty() && argument[0] != '-')
            folder = argument;
        else {
            std::fprintf(stderr, "usage: %s [--force] <program folder>\n", argv[0]);
            return 2;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: %s [--force] <program folder>\n", argv[0]);
        return 2;
    }
    try {
        if (!force && DemoPresent(folder)) {
            std::printf("Demo is present in %s\n", folder.c_str());
            return 0;
        }
        std::printf("Building the demonstration database Demo in %s ...\n", folder.c_str());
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
