#pragma once
// Operation codes: every engine operation of a session carries a numeric
// code, which names it in log records and in the LogEvents system table.
// Codes are grouped by area in ranges of ten; numbers in the gaps name no
// operation.

#include <cstdint>
#include <string>

// Codes the storage layer itself reports.
namespace vodop {
inline constexpr int32_t None = 0;
inline constexpr int32_t OpenSession = 1;
inline constexpr int32_t CloseSession = 7;
inline constexpr int32_t OpenDatabase = 33;
inline constexpr int32_t CloseDatabase = 34;
inline constexpr int32_t OpenStore = 38;
inline constexpr int32_t CloseStore = 39;
inline constexpr int32_t OpenTable = 123;
inline constexpr int32_t SaveStoreFileToStream = 413;
inline constexpr int32_t SaveStreamToStoreFile = 414;
inline constexpr int32_t UserDefinedRequest = 10000;
}  // namespace vodop

// The code's display name; "None" for a code that names no operation.
std::string GetOperationName(int32_t code);
// How many codes have names (0 "None" included).
int32_t OperationNameCount();
