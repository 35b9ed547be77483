/*
 * Turns a list of column descriptions into calls on a table definition, so a collection can state
 * its layout as plain data. The list is walked twice, columns first and indexes second, because an
 * index is named after a column that must already exist; the shared storage sizes go in last.
 */
#include "engine/catalog/vodconfig_systable.h"

#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodtype.h"

namespace {

constexpr int32_t kSystemBlobBlockSize = 64;
constexpr int32_t kSystemMaxRowBuffer = 4096;
constexpr int32_t kSystemMaxIndexBuffer = 8192;
constexpr int32_t kSystemMaxBlobBuffer = 4096;

}  // namespace

void DefineSystemColumns(TVODSystemTableDefinition& table,
                         std::initializer_list<TVODSystemColumn> columns) {
    for (const TVODSystemColumn& column : columns) {
        uint32_t collation = 0;  // the ANSI collation
        // Only Name and Clob columns pass this flag on; an Integer column gets collation 0
        // whatever its entry says.
        if (column.CaseInsensitive)
            SetCollationFlag(collation, kCollationCaseInsensitiveBit);
        switch (column.Type) {
            case TVODSystemColumn::Kind::Name:
                table.AddColumn(column.Name, kDataTypeChar, kSubTypeVariable, column.Length,
                                collation);
                break;
            case TVODSystemColumn::Kind::Clob:
                table.AddColumn(column.Name, kDataTypeBlob, kSubTypeCLOB, 0, collation);
                break;
            case TVODSystemColumn::Kind::Integer:
                table.AddColumn(column.Name, kDataTypeInteger, 0, 0, 0);
                break;
        }
    }
    for (const TVODSystemColumn& column : columns) {
        if (column.Indexed)
            table.AddColumnIndex(column.Name);
    }
    table.SetStorageSizes(kSystemBlobBlockSize, kSystemMaxRowBuffer, kSystemMaxIndexBuffer,
                          kSystemMaxBlobBuffer);
}
