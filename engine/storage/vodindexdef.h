#pragma once
// The catalog's facts of a table's indexes as the index file needs them:
// type, name, word length of text indexes and the key columns.
//
// LOCAL PIECE: the table definition (vodtabledef.h) counts its indexes but
// does not yet hand them out; until it does, the index manager is given the
// list through TVODIndexDefs by its owner.

#include <cstdint>
#include <string>

#include "engine/storage/vodtabledef.h"

// Index types.
inline constexpr int32_t kIndexTypeIndex = 0;
inline constexpr int32_t kIndexTypePrimaryKey = 1;
inline constexpr int32_t kIndexTypeForeignKey = 2;
inline constexpr int32_t kIndexTypeUnique = 3;
inline constexpr int32_t kIndexTypeText = 4;

class TVODIndexDef {
public:
    virtual ~TVODIndexDef() = default;
    virtual std::string GetName() const = 0;
    virtual std::string GetTypeName() const = 0;
    virtual int32_t GetIndexType() const = 0;
    // Characters of an indexed word (text indexes only).
    virtual int32_t GetWordLength() const = 0;
    virtual const TVODIndexColumnDefs& GetIndexColumns() const = 0;

    bool IsPrimaryKey() const { return GetIndexType() == kIndexTypePrimaryKey; }
    bool IsTextIndex() const { return GetIndexType() == kIndexTypeText; }
};

// The indexes of a table in the catalog's order.
class TVODIndexDefs {
public:
    virtual ~TVODIndexDefs() = default;
    virtual int32_t Count() const = 0;
    virtual const TVODIndexDef& Index(int32_t i) const = 0;
};
