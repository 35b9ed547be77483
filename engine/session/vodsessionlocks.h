#pragma once
// What a session holds: its locks on the objects of the databases it has
// open (the catalog, the database, tables, temporary tables and routines,
// and the rows it locked) and the buffer statistics of the tables it has
// open. A local session only lists them; a server lists them for other
// sessions.

#include <cstdint>
#include <string>

// Lock types of a lock entry.
namespace vodlocktype {
inline constexpr int32_t Shared = 1;
inline constexpr int32_t Exclusive = 2;
inline constexpr int32_t Read = 3;
inline constexpr int32_t Write = 4;
inline constexpr int32_t Transaction = 5;
inline constexpr int32_t Row = 6;
}  // namespace vodlocktype

struct TVODLock {
    std::string DatabaseName;
    std::string ObjectName;
    // The object's type name, each word capitalised ("Database", "Table").
    std::string ObjectType;
    int32_t LockType = 0;
    // The locked row (Row entries only).
    int32_t RowNo = 0;
};

struct TVODStatistics {
    std::string DatabaseName;
    std::string TableName;
    // "Row", "Index", "BLOB" or "Published Updates".
    std::string BufferMgr;
    int64_t MaxBufferSize = 0;
    int64_t CurrentBufferSize = 0;
    int64_t Hits = 0;
    int64_t Misses = 0;
    // Hits / (hits + misses), in ten-thousandths rounded to two decimals
    // (a fixed-point decimal); 0 without hits or misses.
    int64_t HitRatio = 0;
    int64_t Reads = 0;
    int64_t BytesRead = 0;
    int64_t Writes = 0;
    int64_t BytesWritten = 0;
};

// "Shared", "Exclusive", "Read", "Write", "Transaction" or "Row".
std::string GetLockTypeName(int32_t lockType);
