#pragma once
// Facts about the machine the engine runs on: the temporary folder, the
// computer name, and new globally unique identifiers.

#include <array>
#include <cstdint>
#include <string>

namespace ossys {

// The temporary folder with a trailing "/" ($TMPDIR when set, else /tmp/).
std::string TempDirectory();

// The computer's host name, Windows-1252.
std::string MachineName();

// 16 random bytes laid out as a version-4 GUID in its binary form: Data1
// (4 bytes, little-endian), Data2 and Data3 (2 bytes each, little-endian),
// Data4 (8 bytes).
std::array<uint8_t, 16> NewGUID();

}  // namespace ossys
