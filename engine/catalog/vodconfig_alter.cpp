// What an ALTER TABLE changes: the alteration flags of a column's, a
// constraint's and the table settings' new definitions against the stored
// ones. The statement handlers OR them into the work copy's flags, and the
// end of the alteration runs the steps they name.

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_tables.h"
#include "platform/rtl/textcase.h"

using namespace vodalter;

namespace {

std::string ExprText(const TVODStoredSQL* expr) {
    return expr ? expr->TrimmedText() : std::string();
}

// Same columns, by ID, in the same order.
bool SameColumns(const TVODConstraintColumns* a, const TVODConstraintColumns* b) {
    const int32_t count = a ? a->Count() : 0;
    if (count != (b ? b->Count() : 0))
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (a->GetConstraintColumn(i)->ColumnID() != b->GetConstraintColumn(i)->ColumnID())
            return false;
    return true;
}

// A check condition uses the column: the compiled references when there
// are, else the condition's text names it.
bool CheckUses(const TVODConstraint& check, const TVODColumn& column) {
    if (TVODSelectedConfigObjects* used = check.ReferencedColumns()) {
        for (int32_t i = 0; i < used->Count(); ++i)
            if (used->GetItem(i)->ID() == column.ID())
                return true;
        return false;
    }
    return AnsiUpperCase(ExprText(check.CheckExpr())).find(AnsiUpperCase(column.GetName())) !=
           std::string::npos;
}

bool KeyOver(const TVODConstraint& key, const TVODColumn& column) {
    const TVODConstraintColumns* columns = key.Columns();
    for (int32_t i = 0; columns && i < columns->Count(); ++i)
        if (columns->GetConstraintColumn(i)->ColumnID() == column.ID())
            return true;
    return false;
}

}  // namespace

uint32_t TVODColumn::GetAlterChanges(const TVODColumn& old, TVODBaseTable& table) {
    uint32_t flags = Exclusive | ColumnRenamed;
    const bool generatedTextChanged =
        IsGenerated() && old.IsGenerated() &&
        !AnsiSameText(ExprText(GenerateExpr()), ExprText(old.GenerateExpr()));
    const bool storageChanged = GetDataType() != old.GetDataType() ||
                                GetLength() != old.GetLength() || DataSize() != old.DataSize() ||
                                IsGenerated() != old.IsGenerated() || generatedTextChanged ||
                                Computed() != old.Computed();
    if (storageChanged)
        flags |= RebuildFiles | RewriteRows;
    if (IsLargeObject() && BlobCompression() != old.BlobCompression())
        flags |= RebuildFiles | RewriteRows;
    if (NotNull() && !old.NotNull())
        flags |= ConstraintsChanged | ChecksAltered;
    const bool computedTextChanged =
        Computed() && old.Computed() && ExprText(ComputeExpr()) != ExprText(old.ComputeExpr());
    const bool keysChanged =
        storageChanged || GetCollation() != old.GetCollation() || computedTextChanged;
    if (keysChanged) {
        for (int32_t i = 0; i < table.Constraints().Count(); ++i) {
            TVODConstraint& constraint = *table.Constraints().GetConstraint(i);
            if (constraint.IsKey() && KeyOver(constraint, old))
                flags |= RebuildFiles | UpdateIndexes | ConstraintsChanged | ConstraintsAltered;
            else if (constraint.ConstraintType() == vodconstraint::Check &&
                     CheckUses(constraint, old))
                flags |= ConstraintsChanged | ChecksAltered;
        }
    }
    if (storageChanged || computedTextChanged) {
        for (int32_t i = 0; i < table.Indexes().Count(); ++i) {
            TVODIndex& index = *table.Indexes().GetIndex(i);
            if (index.IndexType() != kIndexTypeIndex && index.IndexType() != kIndexTypeText)
                continue;
            bool over = false;
            for (int32_t k = 0; k < index.Columns().Count(); ++k) {
                TVODIndexColumn& indexColumn = *index.Columns().GetIndexColumn(k);
                if (indexColumn.ColumnID() != old.ID())
                    continue;
                over = true;
                if (!IsCharOrClob())
                    indexColumn.ResetCollationForType(*this);
            }
            if (over) {
                index.SetRebuildRequired(true);
                flags |= RebuildFiles | UpdateIndexes | RebuildChangedIndexes;
            }
        }
    }
    SetOldPosition(generatedTextChanged ? -1 : old.GetOldPosition());
    return flags;
}

void TVODConstraint::CheckSameType(int32_t type) const {
    if (type != constraintType_)
        RaiseMetadataError("You cannot alter the constraint type");
}

uint32_t TVODConstraint::CompareForAlter(const TVODConstraint& current) const {
    uint32_t flags = ConstraintsChanged;
    constexpr uint32_t kKeyChanged = 0x8009;
    switch (constraintType_) {
        case vodconstraint::PrimaryKey:
        case vodconstraint::Unique:
            if (!SameColumns(Columns(), current.Columns()))
                flags |= kKeyChanged;
            break;
        case vodconstraint::ForeignKey:
            if (!SameColumns(Columns(), current.Columns()))
                flags |= kKeyChanged;
            else if (TargetTableID() != current.TargetTableID() ||
                     !SameColumns(TargetColumns(), current.TargetColumns()) ||
                     TargetConstraintID() != current.TargetConstraintID() ||
                     UpdateAction() != current.UpdateAction() ||
                     DeleteAction() != current.DeleteAction())
                flags |= ConstraintsAltered;
            break;
        default:
            if (!AnsiSameText(ExprText(CheckExpr()), ExprText(current.CheckExpr())))
                flags |= ChecksAltered;
            break;
    }
    return flags;
}

uint32_t TVODBaseTable::GetStorageChanges(const TVODBaseTable& old) const {
    if (Encrypted() != old.Encrypted())
        return RebuildFiles | CopyRows;
    uint32_t flags = 0;
    for (int32_t i = 0; i < Indexes().Count(); ++i)
        if (Indexes().GetIndex(i)->IsTemporaryIndex())
            flags |= RebuildFiles | UpdateIndexes | DropWorkIndexes;
    if (GetIndexPageSize() != old.GetIndexPageSize())
        flags |= RebuildFiles | UpdateIndexes | RebuildAllIndexes;
    if (GetBlobBlockSize() != old.GetBlobBlockSize())
        flags |= RebuildFiles | RewriteRows;
    if (GetPublishBlockSize() != old.GetPublishBlockSize() ||
        PublishCompression() != old.PublishCompression())
        flags |= RebuildFiles | CopyPublished;
    return flags;
}
