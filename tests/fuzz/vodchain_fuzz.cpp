// libFuzzer target over the BLOB-file, published-updates-file and
// backup-stream readers (the drivers are shared with the seeded mutation
// test in tests/engine/storage). The first input byte picks the reader; the
// rest is the file or stream. Any exception other than an engine error, a
// crash, a sanitizer report or a timeout is a finding.
//
// Not part of the CTest run. To build and run it (clang with libFuzzer):
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang \
//     -DCMAKE_CXX_COMPILER=clang++ -DVOD_SANITIZE=ON -DVOD_ENGINE_ONLY=ON \
//     -DVOD_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target engine_storage
//   clang++ -std=c++20 -fsanitize=fuzzer,address,undefined -I. \
//     -Itests/engine/storage tests/fuzz/vodchain_fuzz.cpp \
//     build-fuzz/libengine_storage.a build-fuzz/libengine_foundation.a \
//     build-fuzz/libplatform_os.a build-fuzz/libplatform_rtl.a \
//     -lgtest -lz -licui18n -licuuc -licudata -o build-fuzz/vodchain_fuzz
//   VOD_FUZZ_SEED_DIR=build-fuzz/corpus build-fuzz/vodchain_fuzz \
//     -max_total_time=300 -timeout=10 build-fuzz/corpus
// (with VOD_FUZZ_SEED_DIR set, valid samples of each input are written into
// that folder first, as a starting corpus).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "chain_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("VOD_FUZZ_SEED_DIR");
    if (folder == nullptr)
        return 0;
    std::filesystem::create_directories(folder);
    auto save = [&](const char* name, uint8_t selector, const std::vector<uint8_t>& bytes) {
        std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
        out.put(static_cast<char>(selector));
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    save("seed-blob", 0, chainfuzz::SampleBlobFile());
    save("seed-publish", 1, chainfuzz::SamplePublishFile());
    save("seed-backup-raw", 2, chainfuzz::SampleBackupStream(0));
    save("seed-backup-zlib", 2, chainfuzz::SampleBackupStream(6));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
        case 0:
            chainfuzz::RunFile(data + 1, size - 1, false);
            break;
        case 1:
            chainfuzz::RunFile(data + 1, size - 1, true);
            break;
        default:
            chainfuzz::RunBackupStream(data + 1, size - 1);
            break;
    }
    return 0;
}
