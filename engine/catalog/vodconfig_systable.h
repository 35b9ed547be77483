#pragma once
// The system information tables that list configuration and catalog
// objects are laid out by the collection of each kind on a fresh base-table
// definition, which already holds the internal row-identifier column. This
// is what a collection needs of that definition; the base table implements
// it, and the rows are filled by the session and database managers.
//
// Every such table keeps the same storage settings (BLOB block size 64,
// row buffer 4,096, index buffer 8,192, BLOB buffer 4,096 bytes), and every
// index is an ordinary one over the one column whose name it takes.

#include <cstdint>
#include <initializer_list>
#include <string>

class TVODSystemTableDefinition {
public:
    virtual ~TVODSystemTableDefinition() = default;
    virtual void AddColumn(const std::string& name, int32_t dataType, int32_t subType,
                           int32_t length, uint32_t collation) = 0;
    // An ordinary index (not primary, not unique) named after its column.
    virtual void AddColumnIndex(const std::string& column) = 0;
    virtual void SetStorageSizes(int32_t blobBlockSize, int32_t maxRowBuffer,
                                 int32_t maxIndexBuffer, int32_t maxBlobBuffer) = 0;
};

// One column of a system table layout.
struct TVODSystemColumn {
    enum class Kind { Name, Clob, Integer };
    const char* Name;
    Kind Type;
    int32_t Length;        // VARCHAR length of Name columns
    bool CaseInsensitive;  // ANSI collation with the case-insensitive flag
    bool Indexed;
};

// Adds the columns in order, then the indexes in column order, and sets the
// common storage sizes.
void DefineSystemColumns(TVODSystemTableDefinition& table,
                         std::initializer_list<TVODSystemColumn> columns);
