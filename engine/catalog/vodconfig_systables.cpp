/*
 * Lays out the information tables that have no stored rows and gives the log object its lock
 * ranges. Each layout is a constant list handed to DefineSystemColumns, which adds the columns in
 * list order and then an index for each entry whose last flag is set; nothing is read from the
 * collection itself. The two TVODLog methods work as a pair: offset and length belong together for
 * one kind, so both must recognise the same kinds.
 */
#include "engine/catalog/vodconfig_systables.h"

#include "engine/catalog/vodconfig_systable.h"
#include "engine/storage/vodlockmgr.h"

namespace {

using Kind = TVODSystemColumn::Kind;

// One byte right after the configuration root's ranges, which end at byte 8192. It lies outside
// the access range, so a transaction lock and a read or write lock on the log do not overlap.
constexpr int64_t kLogTransactionOffset = 8193;
constexpr int64_t kLogTransactionLength = 1;
// Covers bytes 8194 to 12289 (8194 + 4096 - 1), so the first user's range can start at 12290.
// Growing the length or moving the offset without moving its neighbours would make unrelated locks
// collide.
constexpr int64_t kLogAccessOffset = 8194;
constexpr int64_t kLogAccessLength = 4096;

}  // namespace

void TVODLogEvents::DefineSystemTable(TVODSystemTableDefinition& table) const {
    // An entry reads name, kind, length, case-insensitive, indexed: Category becomes a VARCHAR of
    // 15 that compares without case and gets an index also called Category. Version, User and
    // Process are the other indexed columns here.
    DefineSystemColumns(table, {{"Category", Kind::Name, 15, true, true},
                                {"Function", Kind::Name, 40, true, false},
                                {"ErrorCode", Kind::Integer, 0, false, false},
                                {"Description", Kind::Clob, 0, false, false},
                                {"LogTimeStamp", Kind::Timestamp, 0, false, false},
                                {"Version", Kind::Decimal, 2, false, true},
                                {"Build", Kind::Integer, 0, false, false},
                                {"ProductType", Kind::Name, 40, true, false},
                                {"User", Kind::Name, 40, true, true},
                                {"Process", Kind::Name, 40, true, true},
                                {"ThreadID", Kind::Integer, 0, false, false},
                                {"SessionID", Kind::Integer, 0, false, false},
                                {"SessionName", Kind::Name, 40, true, false},
                                {"SessionDescription", Kind::Clob, 0, false, false},
                                {"IPAddress", Kind::Name, 16, true, false},
                                {"Encrypted", Kind::Boolean, 0, false, false}});
}

void TVODBackups::DefineSystemTable(TVODSystemTableDefinition& table) const {
    // Name and CreatedOn are the indexed columns. CreatedBy has its case flag off, unlike the
    // other Name columns in this list.
    DefineSystemColumns(table, {{"Name", Kind::Name, 255, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"DatabaseName", Kind::Name, 40, true, false},
                                {"DatabasePath", Kind::Name, 255, true, false},
                                {"CreatedOn", Kind::Timestamp, 0, false, true},
                                {"CreatedBy", Kind::Name, 40, false, false},
                                {"CompressionLevel", Kind::Integer, 0, false, false},
                                {"Size", Kind::BigInt, 0, false, false},
                                {"IncludesCatalog", Kind::Boolean, 0, false, false},
                                {"CatalogVersion", Kind::Decimal, 2, false, false},
                                {"NumTables", Kind::Integer, 0, false, false},
                                {"Tables", Kind::Clob, 0, false, false}});
}

void TVODUpdates::DefineSystemTable(TVODSystemTableDefinition& table) const {
    // Same layout as the backups table without IncludesCatalog and CatalogVersion; the columns the
    // two share have the same kind, length and flags in both.
    DefineSystemColumns(table, {{"Name", Kind::Name, 255, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"DatabaseName", Kind::Name, 40, true, false},
                                {"DatabasePath", Kind::Name, 255, true, false},
                                {"CreatedOn", Kind::Timestamp, 0, false, true},
                                {"CreatedBy", Kind::Name, 40, false, false},
                                {"CompressionLevel", Kind::Integer, 0, false, false},
                                {"Size", Kind::BigInt, 0, false, false},
                                {"NumTables", Kind::Integer, 0, false, false},
                                {"Tables", Kind::Clob, 0, false, false}});
}

void TVODServerSessions::DefineSystemTable(TVODSystemTableDefinition& table) const {
    // The session's number and name are indexed, the same pair that the lock and statistics tables
    // index as SessionID and SessionName.
    DefineSystemColumns(table, {{"ID", Kind::Integer, 0, false, true},
                                {"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"Created", Kind::Timestamp, 0, false, false},
                                {"LastConnected", Kind::Timestamp, 0, false, false},
                                {"Connected", Kind::Boolean, 0, false, false},
                                {"Encrypted", Kind::Boolean, 0, false, false},
                                {"IPAddress", Kind::Name, 16, true, false},
                                {"User", Kind::Name, 40, true, false},
                                {"Process", Kind::Name, 40, true, false}});
}

void TVODServerSessionLocks::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"SessionID", Kind::Integer, 0, false, true},
                                {"SessionName", Kind::Name, 40, true, true},
                                {"DatabaseName", Kind::Name, 40, true, true},
                                {"ObjectName", Kind::Name, 40, true, false},
                                {"ObjectType", Kind::Name, 15, true, false},
                                {"LockType", Kind::Name, 15, true, false},
                                {"Number", Kind::Integer, 0, false, false}});
}

void TVODServerStatistics::DefineSystemTable(TVODSystemTableDefinition& table) const {
    // Indexes the table name beside the session and database columns that the locks table indexes
    // too. The counters are BigInt, while the buffer sizes are Integer.
    DefineSystemColumns(table, {{"SessionID", Kind::Integer, 0, false, true},
                                {"SessionName", Kind::Name, 40, true, true},
                                {"DatabaseName", Kind::Name, 40, true, true},
                                {"TableName", Kind::Name, 40, true, true},
                                {"BufferMgr", Kind::Name, 40, true, false},
                                {"MaxBufferSize", Kind::Integer, 0, false, false},
                                {"CurrentBufferSize", Kind::Integer, 0, false, false},
                                {"Hits", Kind::BigInt, 0, false, false},
                                {"Misses", Kind::BigInt, 0, false, false},
                                {"HitRatio", Kind::Decimal, 2, false, false},
                                {"Reads", Kind::BigInt, 0, false, false},
                                {"BytesRead", Kind::BigInt, 0, false, false},
                                {"Writes", Kind::BigInt, 0, false, false},
                                {"BytesWritten", Kind::BigInt, 0, false, false}});
}

// Read and write answer with the same range, so they meet on the same bytes, while a transaction
// lock stays clear of both. Any other kind gives 0 here and 0 from GetLockLength, which means no
// range at all.
int64_t TVODLog::GetLockOffset(int32_t kind) const {
    if (kind == vodlock::Transaction)
        return kLogTransactionOffset;
    if (kind == vodlock::Read || kind == vodlock::Write)
        return kLogAccessOffset;
    return 0;
}

int64_t TVODLog::GetLockLength(int32_t kind) const {
    if (kind == vodlock::Transaction)
        return kLogTransactionLength;
    if (kind == vodlock::Read || kind == vodlock::Write)
        return kLogAccessLength;
    return 0;
}
