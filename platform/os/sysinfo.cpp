#include "platform/os/sysinfo.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <random>

#include "platform/rtl/win1252.h"

namespace ossys {

std::string TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/')
        path += '/';
    return win1252::FromUtf8(path);
}

std::string MachineName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return win1252::FromUtf8(name);
}

std::array<uint8_t, 16> NewGUID() {
    // The system's entropy source, not a seeded generator, so that two
    // processes never draw the same sequence.
    thread_local std::random_device source;
    std::array<uint8_t, 16> guid;
    for (size_t i = 0; i < guid.size(); i += 4) {
        uint32_t r = source();
        for (size_t k = 0; k < 4; ++k)
            guid[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    guid[7] = static_cast<uint8_t>((guid[7] & 0x0F) | 0x40);  // version 4 (Data3, high byte)
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return guid;
}

}  // namespace ossys
