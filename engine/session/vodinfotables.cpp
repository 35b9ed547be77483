// The Information tables of a database: registration, the fill of one
// table, and the rows of the table-related tables.

#include "engine/session/vodinfotables.h"

#include <functional>
#include <vector>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/vodtype.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodsystablerows.h"
#include "engine/storage/vodtabledef.h"

namespace {

// The precision the type columns give Float and Decimal.
constexpr int32_t kFloatPrecision = 16;

// By index type.
constexpr const char* kIndexTypeNames[] = {"Index", "Primary Key", "Foreign Key", "Unique",
                                           "Text Index"};

}  // namespace

void WriteInformationSQL(TVODSystemTableRows& rows, const TVODConfigObject& object) {
    rows["CreateSQL"].SetAsString(object.GetCreateSQL(true, false));
    rows["DropSQL"].SetAsString(object.GetDropSQL(true, false));
}

// Only the columns that mean something for the type are written; the others are not touched. A
// Char column gets Collation and Length, a CLOB only Collation, a Decimal both Precision and
// Scale, and a Float only the fixed precision of 16.
void WriteInformationType(TVODInformationFill& fill, int32_t dataType, int32_t subType,
                          int32_t length, int32_t scale, uint32_t collation) {
    TVODSystemTableRows& rows = fill.Rows;
    rows["Type"].SetAsString(GetDataTypeDisplayName(dataType, subType));
    if (dataType == kDataTypeChar || (dataType == kDataTypeBlob && subType == kSubTypeCLOB))
        rows["Collation"].SetAsString(fill.Session.GetCollationName(collation));
    if (dataType == kDataTypeChar || dataType == kDataTypeByte)
        rows["Length"].SetAsInteger(length);
    // A range test that relies on the integer types being numbered in one run from SmallInt to
    // BigInt.
    if (dataType >= kDataTypeSmallInt && dataType <= kDataTypeBigInt)
        rows["Scale"].SetAsInteger(scale);
    if (dataType == kDataTypeFloat)
        rows["Precision"].SetAsInteger(kFloatPrecision);
    if (dataType == kDataTypeDecimal) {
        rows["Precision"].SetAsInteger(kDecimalPrecision);
        rows["Scale"].SetAsInteger(scale);
    }
}

namespace {

// The base tables of the "Default" schema the asking user may see.
template <class Fn>
void ForEachVisibleTable(TVODInformationFill& fill, Fn fn) {
    TVODBaseTables& tables = fill.Database.Catalog().DefaultSchema().BaseTables();
    for (int32_t i = 0; i < tables.Count(); ++i) {
        auto& table = *static_cast<TVODBaseTable*>(tables.GetItem(i));
        // Administrators pass without a check. Anyone else needs CanAccess to agree, and with no
        // asking user nothing passes, so the walk yields no tables instead of failing.
        if (!fill.Administrator && !(fill.Asker && table.CanAccess(*fill.Asker)))
            continue;
        fn(table);
    }
}

void FillTables(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleTable(fill, [&](TVODBaseTable& table) {
        rows.Begin();
        rows["Name"].SetAsString(table.GetName());
        rows.SetText("Description", table.Description());
        rows.SetText("Attributes", table.Attributes());
        rows["Version"].SetAsDecimal(table.GetVersion());
        rows["ReadOnly"].SetAsBoolean(table.IsReadOnly());
        rows["Encrypted"].SetAsBoolean(table.Encrypted());
        rows["RowSize"].SetAsInteger(table.RowSize());
        rows["IndexPageSize"].SetAsInteger(table.GetIndexPageSize());
        rows["BlobBlockSize"].SetAsInteger(table.GetBlobBlockSize());
        rows["PublishBlockSize"].SetAsInteger(table.GetPublishBlockSize());
        rows["PublishCompression"].SetAsInteger(table.PublishCompression());
        rows["MaxRowBufferSize"].SetAsInteger(table.GetMaxRowBufferSize());
        rows["MaxIndexBufferSize"].SetAsInteger(table.GetMaxIndexBufferSize());
        rows["MaxBlobBufferSize"].SetAsInteger(table.GetMaxBlobBufferSize());
        rows["MaxPublishBufferSize"].SetAsInteger(table.GetMaxPublishBufferSize());
        rows["Published"].SetAsBoolean(table.Published());
        if (table.Published()) {
            rows["PublishedOn"].SetAsTimestamp(table.PublishedOn());
            rows["PublishID"].SetAsString(table.PublishID());
        }
        WriteInformationSQL(rows, table);
        rows.Post();
    });
}

void FillTablePrivileges(TVODInformationFill& fill) {
    // Visibility is tested per table here; the asker and the administrator flag go along to
    // AddPrivileges, which is handed the whole row set, so there is no Begin or Post here.
    ForEachVisibleTable(fill, [&](TVODBaseTable& table) {
        fill.Rows.AddPrivileges(table.GetName(), table.Privileges(), fill.Asker,
                                fill.Administrator);
    });
}

void FillTableColumns(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleTable(fill, [&](TVODBaseTable& table) {
        TVODColumns& columns = table.Columns();
        for (int32_t i = 0; i < columns.Count(); ++i) {
            auto& column = *static_cast<TVODColumn*>(columns.GetItem(i));
            // Internal columns are left out, but OrdinalPos below is the column's own position and
            // is not recounted for the rows shown.
            if (column.IsInternal())
                continue;
            rows.Begin();
            rows["TableName"].SetAsString(table.GetName());
            rows["Name"].SetAsString(column.GetName());
            rows.SetText("Description", column.Description());
            WriteInformationType(fill, column.GetDataType(), column.GetSubType(),
                                 column.GetLength(), column.GetScale(), column.GetCollation());
            if (column.GetDataType() == kDataTypeBlob)
                rows["BlobCompression"].SetAsInteger(column.BlobCompression());
            rows["Nullable"].SetAsBoolean(!column.NotNull());
            if (column.ErrorCode() != 0) {
                rows["ErrorCode"].SetAsInteger(column.ErrorCode());
                rows.SetText("ErrorMessage", column.ErrorMessage());
            }
            // The first match wins, so a column shows one kind of value source at most. An
            // identity column that also had a default expression would show its identity values
            // and no DefaultExpr. Identity sets Generated too, so a query on Generated finds both
            // identity and expression-generated columns.
            if (column.Identity()) {
                rows["Generated"].SetAsBoolean(true);
                // An identity column can be either kind, while an expression column below is
                // reported as Always without a test.
                rows["GeneratedWhen"].SetAsString(column.IdentityByDefault() ? "By Default"
                                                                             : "Always");
                rows["Identity"].SetAsBoolean(true);
                rows["IdentitySeed"].SetAsInteger(column.GetIdentitySeed());
                rows["IdentityIncrement"].SetAsInteger(column.GetIdentityIncrement());
            } else if (column.GenerateExpr()) {
                rows["Generated"].SetAsBoolean(true);
                rows["GeneratedWhen"].SetAsString("Always");
                rows["GenerateExpr"].SetAsString(column.GenerateExpr()->Text());
            } else if (column.ComputeExpr()) {
                rows["Computed"].SetAsBoolean(true);
                rows["ComputeExpr"].SetAsString(column.ComputeExpr()->Text());
            } else if (column.DefaultExpr()) {
                rows["DefaultExpr"].SetAsString(column.DefaultExpr()->Text());
            }
            rows["OrdinalPos"].SetAsInteger(column.Position());
            WriteInformationSQL(rows, column);
            rows.Post();
        }
    });
}

// The non-internal constraints of the visible tables.
template <class Fn>
void ForEachVisibleConstraint(TVODInformationFill& fill, Fn fn) {
    ForEachVisibleTable(fill, [&](TVODBaseTable& table) {
        TVODConstraints& constraints = table.Constraints();
        for (int32_t i = 0; i < constraints.Count(); ++i) {
            auto& constraint = *static_cast<TVODConstraint*>(constraints.GetItem(i));
            if (!constraint.IsInternal())
                fn(table, constraint);
        }
    });
}

void FillConstraints(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleConstraint(fill, [&](TVODBaseTable& table, TVODConstraint& constraint) {
        rows.Begin();
        rows["TableName"].SetAsString(table.GetName());
        rows["Name"].SetAsString(constraint.GetName());
        rows.SetText("Description", constraint.Description());
        rows["Type"].SetAsString(constraint.GetConstraintTypeName());
        // HasIndex is asked before GetIndex is followed; a key constraint without an index leaves
        // EnforcingIndex unwritten.
        if (constraint.IsKey() && constraint.HasIndex())
            rows["EnforcingIndex"].SetAsString(constraint.GetIndex()->GetName());
        // Target and action columns have meaning for foreign keys only and stay unwritten for the
        // other types.
        if (constraint.ConstraintType() == vodconstraint::ForeignKey) {
            rows["TargetTable"].SetAsString(constraint.GetTargetTable()->GetName());
            rows["TargetTableConstraint"].SetAsString(constraint.GetTargetConstraint()->GetName());
            rows["UpdateAction"].SetAsString(
                TVODConstraint::GetActionName(constraint.UpdateAction()));
            rows["DeleteAction"].SetAsString(
                TVODConstraint::GetActionName(constraint.DeleteAction()));
        }
        if (constraint.ConstraintType() == vodconstraint::Check && constraint.CheckExpr())
            rows["CheckExpr"].SetAsString(constraint.CheckExpr()->Text());
        if (constraint.ErrorCode() != 0) {
            rows["ErrorCode"].SetAsInteger(constraint.ErrorCode());
            rows.SetText("ErrorMessage", constraint.ErrorMessage());
        }
        WriteInformationSQL(rows, constraint);
        rows.Post();
    });
}

void FillConstraintColumns(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleConstraint(fill, [&](TVODBaseTable& table, TVODConstraint& constraint) {
        TVODConstraintColumns* columns = constraint.Columns();
        // This return leaves the lambda only: the constraint is skipped and the walk goes on to
        // the next one. Check constraints are skipped even if they have a column list.
        if (constraint.ConstraintType() == vodconstraint::Check || !columns)
            return;
        for (int32_t i = 0; i < columns->Count(); ++i) {
            auto& column = *static_cast<TVODConstraintColumn*>(columns->GetItem(i));
            rows.Begin();
            rows["TableName"].SetAsString(table.GetName());
            rows["ConstraintName"].SetAsString(constraint.GetName());
            rows["ColumnName"].SetAsString(column.GetName());
            // Counted from zero in list order: a constraint on columns A and B gives A 0 and B 1.
            rows["OrdinalPos"].SetAsInteger(i);
            rows.Post();
        }
    });
}

// The non-internal indexes of the visible tables.
template <class Fn>
void ForEachVisibleIndex(TVODInformationFill& fill, Fn fn) {
    // Same pattern as the constraint walk: visibility comes from the table, and internal indexes
    // are dropped here so that FillIndexes and FillIndexColumns agree on which indexes to show.
    ForEachVisibleTable(fill, [&](TVODBaseTable& table) {
        TVODIndexes& indexes = table.Indexes();
        for (int32_t i = 0; i < indexes.Count(); ++i) {
            auto& index = *static_cast<TVODIndex*>(indexes.GetItem(i));
            if (!index.IsInternal())
                fn(table, index);
        }
    });
}

void FillIndexes(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleIndex(fill, [&](TVODBaseTable& table, TVODIndex& index) {
        const int32_t type = index.IndexType();
        rows.Begin();
        rows["TableName"].SetAsString(table.GetName());
        rows["Name"].SetAsString(index.GetName());
        rows.SetText("Description", index.Description());
        // The type is used as a subscript, so the bounds test guards the read: type 1 gives
        // "Primary Key", while a type outside the list leaves Type unwritten. A new index type
        // needs both a name in kIndexTypeNames and a wider upper bound.
        if (type >= 0 && type <= kIndexTypeText)
            rows["Type"].SetAsString(kIndexTypeNames[type]);
        // Covers the primary, foreign and unique key types as one range, which depends on their
        // order. A plain or text index gets no OwnerConstraint, nor does a key index whose owner
        // is null.
        if (type >= kIndexTypePrimaryKey && type <= kIndexTypeUnique) {
            if (TVODConstraint* owner = index.GetOwnerConstraint())
                rows["OwnerConstraint"].SetAsString(owner->GetName());
        }
        if (type == kIndexTypeText) {
            rows["IndexedWordLength"].SetAsInteger(index.GetWordLength());
            if (TVODColumn* filterType = index.GetFilterTypeColumn())
                rows["FilterTypeColumn"].SetAsString(filterType->GetName());
            if (TVODWordGenerator* generator = index.GetWordGenerator())
                rows["WordGenerator"].SetAsString(generator->GetName());
        }
        WriteInformationSQL(rows, index);
        rows.Post();
    });
}

void FillIndexColumns(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleIndex(fill, [&](TVODBaseTable& table, TVODIndex& index) {
        const TVODIndexColumns& columns = index.Columns();
        for (int32_t i = 0; i < columns.Count(); ++i) {
            auto& entry = *static_cast<TVODIndexColumn*>(columns.GetItem(i));
            rows.Begin();
            rows["TableName"].SetAsString(table.GetName());
            rows["IndexName"].SetAsString(index.GetName());
            rows["ColumnName"].SetAsString(entry.GetName());
            rows["Descending"].SetAsBoolean(entry.Descending());
            // Collation applies to text only, and the value comes from the index entry, not from
            // the column. An entry whose column is null gets no collation but still has its row.
            if (TVODColumn* column = entry.GetColumn(); column && column->IsCharOrClob())
                rows["Collation"].SetAsString(fill.Session.GetCollationName(entry.Collation()));
            rows["OrdinalPos"].SetAsInteger(i);
            rows.Post();
        }
    });
}

// Pairs a table name with its routine. Name must match the layout's name exactly, because FillOf's
// comparison is case-sensitive.
struct TFillEntry {
    const char* Name;
    TVODInformationFillRoutine Fill;
};

// The tables filled today; the others open empty.
constexpr TFillEntry kFills[] = {
    {"Tables", FillTables},
    {"TemporaryTables", FillTemporaryTables},
    {"TablePrivileges", FillTablePrivileges},
    {"TableColumns", FillTableColumns},
    {"Constraints", FillConstraints},
    {"ConstraintColumns", FillConstraintColumns},
    {"Indexes", FillIndexes},
    {"IndexColumns", FillIndexColumns},
    {"Views", FillViews},
    {"ViewColumns", FillViewColumns},
    {"ViewPrivileges", FillViewPrivileges},
    {"TemporaryViews", FillTemporaryViews},
    {"SchemaObjects", FillSchemaObjects},
    {"SchemaDifference", FillSchemaDifference},
    {"Dependencies", FillDependencies},
};

// Looks in kFills first, then among the trigger tables, and last among the routine tables, so a
// name in kFills hides the same name further on. A null result is allowed: such a table is still
// registered, but its filler writes no rows.
TVODInformationFillRoutine FillOf(const std::string& name) {
    for (const TFillEntry& entry : kFills)
        if (name == entry.Name)
            return entry.Fill;
    if (TVODInformationFillRoutine fill = TriggerFillOf(name))
        return fill;
    return RoutineFillOf(name);
}

}  // namespace

// Makes the walk usable outside this source, where the template in the unnamed namespace cannot be
// reached; both apply the same visibility test.
void ForEachVisibleBaseTable(TVODInformationFill& fill,
                             const std::function<void(TVODBaseTable&)>& fn) {
    ForEachVisibleTable(fill, fn);
}

// ---- registration ----------------------------------------------------------------

void TVODLocalDatabaseManager::RegisterInformationTables() {
    // Without the flag no callback is set, and the schema gets no Information tables from here.
    if (!informationTablesWanted_)
        return;
    // Most statements never name an Information table: the 23 are made
    // when the schema's tables are first looked at, by a name lookup or a
    // walk over them. A run that failed part way runs again and skips what
    // it made.
    catalog_->InformationSchema().SetPendingTables([this] {
        // The callback captures this, so the manager has to outlive any lookup that can run it.
        TVODBaseTables& tables = catalog_->InformationSchema().BaseTables();
        for (const TVODInformationTableLayout& layout : InformationTableLayouts())
            if (!tables.FindByName(layout.Name, false))
                RegisterInformationTable(layout, false, FillOf(layout.Name));
    });
}

TVODBaseTable* TVODLocalDatabaseManager::MadeInformationTable(const char* name) {
    TVODSchema& schema = catalog_->InformationSchema();
    // Tested before the lookup, because a name lookup would make all the pending tables. Null
    // therefore means either not made yet or no table of that name.
    if (schema.HasPendingTables())
        return nullptr;
    return static_cast<TVODBaseTable*>(schema.BaseTables().FindByName(name, false));
}

void TVODLocalDatabaseManager::RegisterInformationTable(const TVODInformationTableLayout& layout,
                                                        bool alwaysRefill,
                                                        TVODInformationFillRoutine fill) {
    TVODBaseTables& tables = catalog_->InformationSchema().BaseTables();
    std::unique_ptr<TVODConfigObject> made = tables.NewItem();
    auto* table = static_cast<TVODBaseTable*>(made.get());
    table->SetSystem(true);
    table->SetTransient(true);
    table->SetReadOnly(true);
    table->SetName(layout.Name);
    table->SetStoredName(layout.Name);
    // Columns, key and grants are made when the table is first looked up.
    table->SetLayoutClass(layout.Define);
    table->SetNeedsInitialize(true);
    table->RefillOnRefresh = alwaysRefill;
    // The filler takes no arguments, so the context reaches it through filling_, which is read
    // when the filler runs and not when it is made. With no routine or no fill under way it does
    // nothing.
    table->RowFiller = [this, fill] {
        if (fill && filling_)
            fill(*filling_);
    };
    // Ownership passes only after Add has succeeded; if Add throws, made still frees the table.
    tables.Add(table);
    made.release();
}

void TVODLocalDatabaseManager::MarkInformationTablesUnfilled() {
    // The schema's selection and difference point at objects a load frees.
    catalog_->DefaultSchema().Difference().Clear();
    catalog_->DefaultSchema().Objects().Clear();
    // Tables not made yet have nothing to refill.
    TVODSchema& schema = catalog_->InformationSchema();
    // Asking for the tables while they are pending would make them all, only to mark them
    // unfilled.
    if (schema.HasPendingTables())
        return;
    // Only the Filled mark is dropped; no rows are touched here, and the tables themselves stay
    // registered.
    TVODBaseTables& tables = schema.BaseTables();
    for (int32_t i = 0; i < tables.Count(); ++i)
        static_cast<TVODBaseTable*>(tables.GetItem(i))->Filled = false;
}

// ---- filling ---------------------------------------------------------------------

void TVODLocalDatabaseManager::FillInformationTable(TVODBaseTable& table) {
    // FindManager can come back null, and a table without a manager is left as it is. A fill in
    // progress also ends the call, because a nested one would overwrite fillingTable_ and filling_
    // and clear them under the outer fill.
    auto* manager = dynamic_cast<TVODTableManager*>(tableManagers_->FindManager(table));
    if (!manager || fillingTable_)
        return;
    // The rows are written with full rights but show what the user who
    // opened the table may see.
    session_->PushUser();
    // Read after the push and before the switch to the System user: the stacked entry is the user
    // who asked, and the fill routines test rights against it.
    TVODUser* asker = session_->GetStackedUser();
    session_->SetCurrentUser(session_->Config()->SystemUser());
    fillingTable_ = manager;
    // Runs on both paths. Without the PopUser a failed fill would leave the session working as the
    // System user; without clearing fillingTable_ later fills would be refused.
    auto finish = [&] {
        manager->KeepOpen = true;
        fillingTable_ = nullptr;
        filling_ = nullptr;
        session_->PopUser();
    };
    try {
        std::function<void(TVODSystemTableRows&)> write;
        if (table.RowFiller)
            write = [&](TVODSystemTableRows& rows) {
                // Administrator is false when there is no asker, so such a fill finds no visible
                // tables, whatever rights the System user has. The context is local to this call,
                // and filling_ merely points to it for RowFiller.
                TVODInformationFill fill{*this, *session_, rows, asker,
                                         asker && session_->IsAdministrator(asker)};
                filling_ = &fill;
                table.RowFiller();
            };
        // Control comes back through write: Refill supplies the rows object, write wraps it in the
        // fill context, and RowFiller passes that context to the table's routine.
        TVODSystemTableRows::Refill(*manager, table, write);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
