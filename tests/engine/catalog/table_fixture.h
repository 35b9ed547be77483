/*
 * Builds definition objects in memory for table tests. Each helper asks the owning list for a new
 * item, fills it through setters, adds it and then lets go of its unique_ptr, so the caller gets a
 * plain pointer to an object the list holds. The calls build on each other: columns must exist
 * before an index or key names them, and a referenced table needs its key before a foreign key can
 * point at it. The macro at the end checks both the code and the closing detail of a metadata
 * error.
 */
#pragma once
// A configuration and a catalog with one list of base tables, and helpers
// that build tables, columns, indexes and constraints through the catalog's
// own setters, as the statement handlers do.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_fakes.h"
#include "config_fakes.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/foundation/vodenv.h"

// Collation IDs as the tests use them: the ANSI collation and its
// case-insensitive variant.
inline constexpr uint32_t kAnsi = 0;
// A single set bit, so the same value serves as a collation ID and as the mask in the name
// callback below.
inline constexpr uint32_t kAnsiCI = 1u << kCollationCaseInsensitiveBit;

// Filled in declaration order: {"A", kDataTypeChar, 20} gives length 20, subtype 0 and the ANSI
// collation.
struct ColumnSpec {
    std::string Name;
    int32_t DataType;
    int32_t Length = 0;
    int32_t SubType = 0;
    uint32_t Collation = kAnsi;
};

class TableFixture : public ::testing::Test {
protected:
    TableFixture() {
        catalog.Version = kVODConfigMetadataVersion;
        catalog.SetName("Catalog");
        // Answers by the one bit instead of by a lookup: ID 0 gives "ANSI", and an ID with the
        // case-insensitive bit set gives "ANSI_CI".
        config->OnGetCollationName = [](int32_t id, std::string& name) {
            name = (static_cast<uint32_t>(id) & kAnsiCI) ? "ANSI_CI" : "ANSI";
        };
        tables.SetParent(&catalog);
    }

    // A new table with its "__RowID" column, added to the list.
    TVODBaseTable* NewTable(const std::string& name, int32_t lockSlot = 0) {
        std::unique_ptr<TVODConfigObject> made = tables.NewItem();
        auto* table = static_cast<TVODBaseTable*>(made.get());
        table->SetName(name);
        table->AddRowIDColumn();
        // Zero asks for the next slot by count. The table is not in the list yet, so the first one
        // gets 0 + 1 = 1 and the second gets 2.
        table->SetLockSlot(lockSlot ? lockSlot : tables.Count() + 1);
        // The unique_ptr is released only after Add returns; if Add raises, it still owns the
        // table and frees it.
        tables.Add(table);
        made.release();
        return table;
    }

    // A column made by the list, filled through the setters, not yet added.
    static std::unique_ptr<TVODColumn> MakeColumn(TVODColumns& columns, const ColumnSpec& spec) {
        std::unique_ptr<TVODConfigObject> made = columns.NewItem();
        // Moves ownership into a pointer of the concrete type, so the setters below need no
        // further casts.
        std::unique_ptr<TVODColumn> column(static_cast<TVODColumn*>(made.release()));
        column->SetName(spec.Name);
        column->SetDataType(spec.DataType);
        column->SetDataSubType(spec.SubType);
        // A spec without a length skips the setter, so the column keeps the length it has once its
        // type is set.
        if (spec.Length != 0)
            column->SetLength(spec.Length);
        column->SetCollation(spec.Collation);
        return column;
    }

    static TVODColumn* AddColumn(TVODBaseTable& table, const ColumnSpec& spec) {
        std::unique_ptr<TVODColumn> column = MakeColumn(table.Columns(), spec);
        table.Columns().Add(column.get());
        return column.release();
    }

    // The helpers below dereference the result at once, so a name passed to them must already be a
    // column of the table.
    static TVODColumn* Column(TVODBaseTable& table, const std::string& name) {
        return static_cast<TVODColumn*>(table.Columns().FindByName(name, true));
    }

    // An index over the named columns (a "-" before a name: descending).
    static TVODIndex* AddIndex(TVODBaseTable& table, const std::string& name, int32_t type,
                               const std::vector<std::string>& columns,
                               TVODConstraint* owner = nullptr) {
        std::unique_ptr<TVODConfigObject> made = table.Indexes().NewItem();
        std::unique_ptr<TVODIndex> index(static_cast<TVODIndex*>(made.release()));
        index->SetName(name);
        index->SetIndexType(type);
        for (const std::string& spec : columns) {
            // The sign is cut off before the lookup: "-B" finds column "B" and adds it descending,
            // while "B" adds it ascending.
            bool descending = !spec.empty() && spec[0] == '-';
            index->Columns().AddColumn(*Column(table, descending ? spec.substr(1) : spec),
                                       descending);
        }
        // The owner is set before Add, so the index is already tied to its constraint when it
        // enters the list.
        if (owner)
            index->SetOwnerConstraint(owner);
        table.Indexes().Add(index.get());
        return index.release();
    }

    // A constraint of type over the named columns; key types get their
    // enforcing index of the same name.
    static TVODConstraint* AddKey(TVODBaseTable& table, const std::string& name, int32_t type,
                                  const std::vector<std::string>& columns) {
        std::unique_ptr<TVODConfigObject> made = table.Constraints().NewItem();
        std::unique_ptr<TVODConstraint> key(static_cast<TVODConstraint*>(made.release()));
        key->SetName(name);
        key->SetConstraintType(type);
        for (const std::string& column : columns)
            key->Columns()->AddColumn(*Column(table, column));
        // The constraint joins the table before its index is built, because the index takes it as
        // owner. The link back from constraint to index can only be set afterwards.
        table.Constraints().Add(key.get());
        TVODConstraint* added = key.release();
        // Meant for key types: a type other than primary or foreign falls through to a unique
        // index.
        int32_t indexType = type == vodconstraint::PrimaryKey   ? kIndexTypePrimaryKey
                            : type == vodconstraint::ForeignKey ? kIndexTypeForeignKey
                                                                : kIndexTypeUnique;
        added->SetIndex(AddIndex(table, name, indexType, columns, added));
        return added;
    }

    // A foreign key of table over columns referencing target's key.
    static TVODConstraint* AddForeignKey(TVODBaseTable& table, const std::string& name,
                                         const std::vector<std::string>& columns,
                                         TVODBaseTable& target,
                                         const std::vector<std::string>& targetColumns) {
        // Resolved once and used twice, to find the key being referenced and to fill the target
        // columns in the same order.
        std::vector<TVODColumn*> referenced;
        for (const std::string& column : targetColumns)
            referenced.push_back(Column(target, column));
        // The target must already have a primary or unique key over these columns, since the
        // result is dereferenced at the end. AddKey on the target therefore comes first.
        TVODConstraint* candidate = target.FindCandidateKey(referenced);
        std::unique_ptr<TVODConfigObject> made = table.Constraints().NewItem();
        std::unique_ptr<TVODConstraint> key(static_cast<TVODConstraint*>(made.release()));
        key->SetName(name);
        key->SetConstraintType(vodconstraint::ForeignKey);
        for (const std::string& column : columns)
            key->Columns()->AddColumn(*Column(table, column));
        key->SetTargetTable(&target);
        for (TVODColumn* column : referenced)
            key->TargetColumns()->AddColumn(*column);
        key->SetTargetConstraint(candidate);
        table.Constraints().Add(key.get());
        TVODConstraint* added = key.release();
        added->SetIndex(AddIndex(table, name, kIndexTypeForeignKey, columns, added));
        // Completes the link in both directions: the foreign key knows the key it references, and
        // that key now knows which table and constraint refer to it.
        candidate->AddSourceConstraint(table, *added);
        return added;
    }

    // The order of these members matters: tables is built from config and the address of catalog,
    // so it is made after both and destroyed before them.
    std::unique_ptr<TVODConfig> config = MakeConfig();
    FakeRoot catalog;
    TVODBaseTables tables{config.get(), &catalog};
};

// Runs the statement and checks that it raises error 100 whose message ends
// with the detail in parentheses.
#define EXPECT_METADATA_ERROR(statement, detail)                                                 \
    do {                                                                                         \
        try {                                                                                    \
            statement;                                                                           \
            ADD_FAILURE() << "no metadata error: " << (detail);                                  \
        } catch (const EVODException& e) {                                                       \
            EXPECT_EQ(e.ErrorCode(), 100) << e.ErrorMsg();                                       \
            std::string tail = std::string("(") + (detail) + ")";                                \
            EXPECT_TRUE(                                                                         \
                e.ErrorMsg().size() >= tail.size() &&                                            \
                e.ErrorMsg().compare(e.ErrorMsg().size() - tail.size(), tail.size(), tail) == 0) \
                << e.ErrorMsg();                                                                 \
        }                                                                                        \
    } while (0)
