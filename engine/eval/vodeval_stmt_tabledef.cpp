// Filling a base table from a table statement: the table clauses, columns,
// constraints with their default names and backing indexes, foreign-key
// references (CREATE TABLE), and the alterations of ALTER TABLE, which
// edit the work copy and add the alteration flags of what they changed.

#include "engine/eval/vodeval_stmt_tabledef.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_triggers.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_trigger.h"
#include "platform/rtl/textcase.h"

using namespace vodalter;

namespace {

// Items of a column definition.
constexpr int32_t kColumnCompression = 1;
constexpr int32_t kColumnValue = 2;
constexpr int32_t kColumnNotNull = 3;
constexpr int32_t kColumnConstraints = 4;
constexpr int32_t kColumnDescription = 5;
// Items of a column alteration past the definition.
constexpr int32_t kColumnPosition = 6;
constexpr int32_t kColumnRestart = 7;
// Items of a constraint.
constexpr int32_t kConstraintColumns = 0;
constexpr int32_t kReferencedTable = 1;
constexpr int32_t kReferencedColumns = 2;
constexpr int32_t kOnUpdate = 3;
constexpr int32_t kOnDelete = 4;
// This item is a clause of its own: its item 0 is the error code and its item 1 the message, and
// either may be absent.
constexpr int32_t kConstraintError = 5;
constexpr int32_t kConstraintDescription = 6;

// Any code without a case of its own counts as a check. Callers therefore have to deal with codes
// that are not constraint types first, as AlterConstraint does with eclDescription.
int32_t ConstraintTypeOf(uint8_t code) {
    switch (code) {
        case eclPrimaryKey:
            return vodconstraint::PrimaryKey;
        case eclForeignKey:
            return vodconstraint::ForeignKey;
        case eclUnique:
            return vodconstraint::Unique;
        default:
            return vodconstraint::Check;
    }
}

// Checks have no index, yet a check passed here would come back as a unique key.
// DefineConstraintIndex is therefore called only after the type has been tested.
int32_t IndexTypeOf(int32_t constraintType) {
    switch (constraintType) {
        case vodconstraint::PrimaryKey:
            return kIndexTypePrimaryKey;
        case vodconstraint::ForeignKey:
            return kIndexTypeForeignKey;
        default:
            return kIndexTypeUnique;
    }
}

// A clause that was not written and a code without a case both give NoAction.
int32_t ActionOf(const TVODExprToken* action) {
    if (!action)
        return vodaction::NoAction;
    switch (action->Code) {
        case eclCascade:
            return vodaction::Cascade;
        case eclSetNull:
            return vodaction::SetNull;
        case eclSetDefault:
            return vodaction::SetDefault;
        case eclRestrict:
            return vodaction::Restrict;
        default:
            return vodaction::NoAction;
    }
}

// The list makes an item of its own kind without adding it. The cast is unchecked, so T must be
// the class that list holds. Until AddTo or an insert hands the item over, an exception simply
// destroys it.
template <class T>
std::unique_ptr<T> NewItemOf(TVODConfigObjects& list) {
    std::unique_ptr<TVODConfigObject> made = list.NewItem();
    return std::unique_ptr<T>(static_cast<T*>(made.release()));
}

// Adds an owned item to its list; the list owns it from then on.
template <class T>
T* AddTo(TVODConfigObjects& list, std::unique_ptr<T>& item) {
    // The pointer is released only after Add has returned; if Add throws, the caller's unique_ptr
    // still owns the item. Afterwards that unique_ptr is empty and the returned pointer is the one
    // to use.
    list.Add(item.get());
    return item.release();
}

// A unique constraint on column City becomes UniqueKey_City and a check on it Check_City. The
// primary key needs no column in its name because a table has just one.
std::string DefaultColumnConstraintName(int32_t type, const TVODColumn& column) {
    switch (type) {
        case vodconstraint::PrimaryKey:
            return "PrimaryKey";
        case vodconstraint::Unique:
            return "UniqueKey_" + column.GetName();
        case vodconstraint::ForeignKey:
            return "ForeignKey_" + column.GetName();
        default:
            return "Check_" + column.GetName();
    }
}

// Returns null when the table has no primary key, which callers have to test.
TVODConstraint* PrimaryKeyOf(TVODBaseTable& table) {
    for (int32_t i = 0; i < table.Constraints().Count(); ++i) {
        TVODConstraint* constraint = table.Constraints().GetConstraint(i);
        if (constraint->ConstraintType() == vodconstraint::PrimaryKey)
            return constraint;
    }
    return nullptr;
}

}  // namespace

namespace vodstmthandler {

// ---- CREATE TABLE ---------------------------------------------------------------

void TTableBuilder::ApplyTableClauses(TVODExprToken& statement) {
    // Items 4 to 16 follow the four that CreateTable and DefineTable read. Each clause is
    // optional, and an absent one leaves the table's present setting alone: without item 8, for
    // instance, the index page size is not touched.
    if (TVODExprToken* item = statement.Item(4))
        table_.SetDescription(TextOf(e_, *item));
    if (TVODExprToken* item = statement.Item(5))
        table_.SetObjectVersion(ValueOf(e_, *item).GetAsDecimal());
    if (TVODExprToken* item = statement.Item(6))
        table_.SetReadOnly(BooleanOf(e_, *item));
    if (TVODExprToken* item = statement.Item(7))
        table_.SetEncrypted(BooleanOf(e_, *item));
    if (TVODExprToken* item = statement.Item(8))
        table_.SetIndexPageSize(IntegerOf(e_, *item));
    if (TVODExprToken* item = statement.Item(9))
        table_.SetBlobBlockSize(IntegerOf(e_, *item));
    if (TVODExprToken* item = statement.Item(10))
        table_.SetPublishBlockSize(IntegerOf(e_, *item));
    if (TVODExprToken* item = statement.Item(11))
        table_.SetPublishCompression(IntegerOf(e_, *item));
    if (TVODExprToken* item = statement.Item(12))
        table_.SetMaxRowBufferSize(IntegerOf(e_, *item));
    if (TVODExprToken* item = statement.Item(13))
        table_.SetMaxIndexBufferSize(IntegerOf(e_, *item));
    if (TVODExprToken* item = statement.Item(14))
        table_.SetMaxBlobBufferSize(IntegerOf(e_, *item));
    if (TVODExprToken* item = statement.Item(15))
        table_.SetMaxPublishBufferSize(IntegerOf(e_, *item));
    if (TVODExprToken* item = statement.Item(16))
        table_.SetAttributes(TextOf(e_, *item));
}

// Sorts an element by the kind of its first item. Whatever is neither a constraint nor a column is
// taken as the table name of a LIKE clause, and an element without that item is ignored.
void TTableBuilder::AddElement(TVODExprToken& element) {
    TVODExprToken* object = element.Item(0);
    if (!object)
        return;
    if (object->Kind == etkConstraint)
        AddConstraint(*object);
    else if (object->Kind == etkColumnName)
        AddColumn(*object);
    else
        CopyLikeTableColumns(*object);
}

// Writes a definition onto a column that is not in the table yet. Optional clauses that are absent
// set nothing, so the callers pass a newly made column; on a used one, an old default or identity
// would survive.
void TTableBuilder::ApplyColumnDefinition(TVODColumn& column, TVODExprToken& token) {
    column.SetName(token.Name);
    column.SetDataType(token.DataType);
    column.SetDataSubType(token.SubType);
    // A length of 0 means none was given, and the new column then keeps the one it was made with.
    if (token.Length > 0)
        column.SetLength(token.Length);
    column.SetScale(token.Scale);
    column.SetCollation(token.Collation);
    if (TVODExprToken* compression = token.Item(kColumnCompression))
        if (TVODExprToken* level = compression->Item(0))
            column.SetBlobCompression(IntegerOf(e_, *level));
    if (TVODExprToken* value = token.Item(kColumnValue)) {
        // One item holds the value clause, so a column is computed, defaulted, identity or
        // generated, but not two of these at once. Expressions are stored as text here; for CREATE
        // TABLE, DefineTable has them checked later by compiling the table.
        switch (value->Code) {
            case eclComputed:
                column.SetComputed(true);
                column.SetComputeText(value->Text);
                column.SetReadOnly(true);
                break;
            case eclDefault:
                column.SetHasDefault(true);
                column.SetDefaultText(value->Text);
                break;
            // Both identity forms share the seed and increment. With eclGeneratedByDefault the
            // column stays writable and is marked as by default; with eclGeneratedIdentity it
            // becomes read-only. A seed or increment that was not written keeps the new column's
            // own value.
            case eclGeneratedByDefault:
            case eclGeneratedIdentity:
                column.SetIdentity(true);
                column.SetIdentityByDefault(value->Code == eclGeneratedByDefault);
                if (value->Code == eclGeneratedIdentity)
                    column.SetReadOnly(true);
                if (TVODExprToken* seed = value->Item(0))
                    column.SetIdentitySeed(IntegerOf(e_, *seed));
                if (TVODExprToken* increment = value->Item(1))
                    column.SetIdentityIncrement(IntegerOf(e_, *increment));
                break;
            case eclGeneratedExpr:
                column.SetGenerated(true);
                column.SetGenerateText(value->Text);
                column.SetReadOnly(true);
                break;
            default:
                break;
        }
    }
    // The error code and message belong to the NOT NULL clause, so they are read only when that
    // clause is there.
    if (TVODExprToken* notNull = token.Item(kColumnNotNull)) {
        column.SetNotNull(true);
        if (TVODExprToken* code = notNull->Item(0))
            column.SetErrorCode(IntegerOf(e_, *code));
        if (TVODExprToken* message = notNull->Item(1))
            column.SetErrorMessage(TextOf(e_, *message));
    }
    if (TVODExprToken* description = token.Item(kColumnDescription))
        column.SetDescription(TextOf(e_, *description));
}

// The column joins the table before its constraints are handled, since a foreign key written after
// it may refer to this very table and look the column up by name.
TVODColumn& TTableBuilder::AddColumn(TVODExprToken& token) {
    auto column = NewItemOf<TVODColumn>(table_.Columns());
    ApplyColumnDefinition(*column, token);
    TVODColumn* added = AddTo(table_.Columns(), column);
    AddColumnConstraints(*added, token);
    return *added;
}

// AddColumnAt and AlterColumn come through here as well. The constraints found are added as new
// ones; those the column already has are not looked at.
void TTableBuilder::AddColumnConstraints(TVODColumn& column, TVODExprToken& token) {
    if (TVODExprToken* constraints = token.Item(kColumnConstraints))
        for (int32_t i = 0; i < constraints->ItemCount(); ++i)
            if (TVODExprToken* constraint = constraints->Item(i))
                AddColumnConstraint(column, *constraint);
}

// A constraint written after a column: the column is its one column and its
// default name ends with the column's name.
void TTableBuilder::AddColumnConstraint(TVODColumn& column, TVODExprToken& token) {
    const int32_t type = ConstraintTypeOf(token.Code);
    auto constraint = NewItemOf<TVODConstraint>(table_.Constraints());
    constraint->SetConstraintType(type);
    constraint->SetName(token.Name.empty() ? DefaultColumnConstraintName(type, column)
                                           : token.Name);
    // A check carries only its expression text, and its column list is left empty. The key types
    // carry the column, which DefineConstraintIndex later copies into the index.
    if (type == vodconstraint::Check)
        constraint->SetCheckText(token.Text);
    else
        constraint->Columns()->AddColumn(column);
    ApplyErrorClause(*constraint, token.Item(kConstraintError));
    // During ALTER TABLE the table may hold the internal primary key, which has to go before the
    // written one is added. CREATE TABLE does not need this, because DefineTable calls
    // EnsurePrimaryKey only after all elements.
    if (altering_ && type == vodconstraint::PrimaryKey && table_.RemoveRowIDPrimaryKey(false))
        flags_ |= ConstraintsDropped;
    TVODConstraint* added = AddTo(table_.Constraints(), constraint);
    // The index is made from the constraint's name and columns, so both have to be set by now. The
    // foreign-key reference comes last and concerns the other side of the constraint.
    if (type != vodconstraint::Check) {
        DefineConstraintIndex(*added);
        if (type == vodconstraint::ForeignKey)
            ApplyForeignKeyReference(*added, token);
    }
    FlagAddedConstraint(*added);
}

// The table-level counterpart of AddColumnConstraint: the columns come by name from the token, a
// description is possible, and a default name comes from the whole constraint list instead of one
// column.
TVODConstraint& TTableBuilder::AddConstraint(TVODExprToken& token) {
    const int32_t type = ConstraintTypeOf(token.Code);
    auto constraint = NewItemOf<TVODConstraint>(table_.Constraints());
    constraint->SetConstraintType(type);
    constraint->SetName(token.Name.empty() ? DefaultTableConstraintName(type) : token.Name);
    // The body has to be complete before DefineConstraintIndex copies the columns. If a column
    // name is unknown, the error arises while the constraint is still outside the table, and it is
    // destroyed with its pointer.
    ApplyConstraintBody(*constraint, token);
    // A real primary key replaces the internal one over the row ID.
    if (altering_ && type == vodconstraint::PrimaryKey && table_.RemoveRowIDPrimaryKey(false))
        flags_ |= ConstraintsDropped;
    TVODConstraint* added = AddTo(table_.Constraints(), constraint);
    if (type != vodconstraint::Check) {
        DefineConstraintIndex(*added);
        if (type == vodconstraint::ForeignKey)
            ApplyForeignKeyReference(*added, token);
    }
    FlagAddedConstraint(*added);
    return *added;
}

// Reads the parts that AddConstraint and AlterConstraint have in common. The constraint's type
// must already be set, as it decides between check text and columns. Columns are appended, so a
// constraint that is being redefined has to be emptied first.
void TTableBuilder::ApplyConstraintBody(TVODConstraint& constraint, TVODExprToken& token) {
    if (constraint.ConstraintType() == vodconstraint::Check) {
        constraint.SetCheckText(token.Text);
    } else if (TVODExprToken* columns = token.Item(kConstraintColumns)) {
        for (int32_t i = 0; i < columns->ItemCount(); ++i)
            constraint.Columns()->AddColumn(ColumnNamed(columns->Item(i)->Name));
    }
    ApplyErrorClause(constraint, token.Item(kConstraintError));
    if (TVODExprToken* description = token.Item(kConstraintDescription))
        constraint.SetDescription(TextOf(e_, *description));
}

// Outside ALTER TABLE there are no stored files to bring up to date, so nothing is flagged. A
// check adds ConstraintsChanged and ChecksAdded only; a key comes with an index and therefore also
// asks for RebuildFiles and UpdateIndexes.
void TTableBuilder::FlagAddedConstraint(const TVODConstraint& constraint) {
    if (!altering_)
        return;
    if (constraint.ConstraintType() == vodconstraint::Check)
        flags_ |= ConstraintsChanged | ChecksAdded;
    else
        flags_ |= RebuildFiles | UpdateIndexes | ConstraintsChanged | ConstraintsAdded;
}

// The code and the message are independent, and a missing one leaves the constraint's present
// value. AlterConstraint resets both beforehand for that reason.
void TTableBuilder::ApplyErrorClause(TVODConstraint& constraint, TVODExprToken* clause) {
    if (!clause)
        return;
    if (TVODExprToken* code = clause->Item(0))
        constraint.SetErrorCode(IntegerOf(e_, *code));
    if (TVODExprToken* message = clause->Item(1))
        constraint.SetErrorMessage(TextOf(e_, *message));
}

// The result is dereferenced at once, so this relies on FindByName, called with true, raising an
// error for an unknown name instead of returning null. ConstraintNamed relies on the same.
TVODColumn& TTableBuilder::ColumnNamed(const std::string& name) {
    return *static_cast<TVODColumn*>(table_.Columns().FindByName(name, true));
}

TVODConstraint& TTableBuilder::ConstraintNamed(const std::string& name) {
    return *static_cast<TVODConstraint*>(table_.Constraints().FindByName(name, true));
}

// A table constraint may span several columns, so its name is not built from one. The prefix is
// made unique among the table's constraints, which is why this is asked before the new constraint
// joins the list.
std::string TTableBuilder::DefaultTableConstraintName(int32_t type) const {
    switch (type) {
        case vodconstraint::PrimaryKey:
            return "PrimaryKey";
        case vodconstraint::Unique:
            return table_.Constraints().MakeUniqueName("UniqueKey_");
        case vodconstraint::ForeignKey:
            return table_.Constraints().MakeUniqueName("ForeignKey_");
        default:
            return table_.Constraints().MakeUniqueName("Check_");
    }
}

// The key's backing index: named like the constraint (followed by 1, 2, ...
// when an index has that name), over the constraint's columns.
void TTableBuilder::DefineConstraintIndex(TVODConstraint& constraint) {
    // Constraint and index names are separate sets, so the index can end up with another name than
    // its constraint. Code that needs the index has to go through the constraint's pointer to it,
    // not search by name.
    auto index = NewItemOf<TVODIndex>(table_.Indexes());
    const std::string& name = constraint.GetName();
    index->SetName(table_.Indexes().FindByName(name, false) ? table_.Indexes().MakeUniqueName(name)
                                                            : name);
    index->SetIndexType(IndexTypeOf(constraint.ConstraintType()));
    // Owner and index point at each other: this sets one direction and SetIndex below the other.
    // The table's index list owns the index; the constraint merely refers to it.
    index->SetOwnerConstraint(&constraint);
    TVODConstraintColumns& columns = *constraint.Columns();
    // The columns are copied in the constraint's order. The copy does not follow later changes, so
    // AlterConstraint fills the index again itself.
    for (int32_t i = 0; i < columns.Count(); ++i)
        index->Columns().AddColumn(*columns.GetConstraintColumn(i)->GetColumn());
    constraint.SetIndex(AddTo(table_.Indexes(), index));
}

// Resolves the referenced table and columns, finds the key they form there, and links both sides.
// The constraint's own target column list must be empty on entry, since columns are only appended.
void TTableBuilder::ApplyForeignKeyReference(TVODConstraint& constraint, TVODExprToken& token) {
    TVODExprToken* tableToken = token.Item(kReferencedTable);
    TVODBaseTable* target = &table_;
    // A reference to the table's own name, compared without regard to case, stays on the object
    // being built. The catalog could at best offer the stored table, which lacks the columns and
    // keys added so far.
    if (tableToken && !AnsiSameText(tableToken->Name, table_.GetName()))
        target = static_cast<TVODBaseTable*>(
            database_.GetCatalog().DefaultSchema().BaseTables().FindByNameFor(
                tableToken->Name, session_.GetCurrentUser(), true));
    std::vector<TVODColumn*> targetColumns;
    // Listed columns are kept in written order and looked up in the target, which for a
    // self-reference already holds the columns added before this constraint.
    if (TVODExprToken* columns = token.Item(kReferencedColumns)) {
        for (int32_t i = 0; i < columns->ItemCount(); ++i)
            targetColumns.push_back(static_cast<TVODColumn*>(
                target->Columns().FindByName(columns->Item(i)->Name, true)));
    } else if (TVODConstraint* key = PrimaryKeyOf(*target)) {
        // Without a column list the reference is the primary key.
        for (int32_t i = 0; i < key->Columns()->Count(); ++i)
            targetColumns.push_back(key->Columns()->GetConstraintColumn(i)->GetColumn());
    }
    TVODConstraint* candidate = target->FindCandidateKey(targetColumns);
    // Another table gains a reference through this statement and has to be marked for it. The
    // table being built needs no such mark, as it is being written anyway.
    if (target != &table_)
        target->SetReferencesChanged(true);
    constraint.SetTargetTable(target);
    for (TVODColumn* column : targetColumns)
        constraint.TargetColumns()->AddColumn(*column);
    constraint.SetTargetConstraint(candidate);
    // A work copy carries its table's ID: an entry for a key the stored
    // table does not have yet would make the target look for it there.
    // The alteration links the copy's keys to other tables as it commits.
    if (!table_.IsWorkCopy() || target == &table_)
        candidate->AddSourceConstraint(table_, constraint);
    // An ON UPDATE or ON DELETE clause that was not written gives a null item, which ActionOf
    // turns into NoAction.
    constraint.SetUpdateAction(ActionOf(token.Item(kOnUpdate)));
    constraint.SetDeleteAction(ActionOf(token.Item(kOnDelete)));
}

// ---- LIKE -------------------------------------------------------------------------

namespace {

// The options of a LIKE clause, items of its table name.
constexpr int32_t kIncludingIdentity = 0;
// An option counts as chosen when its item is present; the item's content is not read.
constexpr int32_t kIncludingDefaults = 1;
constexpr int32_t kIncludingGenerated = 2;
constexpr int32_t kIncludingConstraints = 3;
constexpr int32_t kIncludingIndexes = 4;
constexpr int32_t kIncludingTriggers = 5;

}  // namespace

// Copies the source's columns first and then, as the options ask, its constraints, indexes and
// triggers. The source may be in another database, which is opened for reading and closed again on
// both the normal and the error path.
void TTableBuilder::CopyLikeTableColumns(TVODExprToken& token) {
    TVODStatementDatabase* other = nullptr;
    // The pointer stays null when the name is absent or means the current database, and that null
    // is what later keeps the current database from being closed.
    if (!token.DatabaseName.empty() && !AnsiSameText(token.DatabaseName, database_.GetName()))
        other = &session_.OpenDatabaseForRead(token.DatabaseName);
    try {
        TVODCatalog& catalog = other ? other->GetCatalog() : database_.GetCatalog();
        TVODSchema& schema =
            token.SchemaName.empty()
                ? catalog.DefaultSchema()
                : *static_cast<TVODSchema*>(catalog.Schemas().FindByName(token.SchemaName, true));
        auto& source = *static_cast<TVODBaseTable*>(
            schema.BaseTables().FindByNameFor(token.Name, session_.GetCurrentUser(), true));
        for (int32_t i = 0; i < source.Columns().Count(); ++i) {
            const TVODColumn& from = *source.Columns().GetColumn(i);
            // Internal columns belong to the source alone; DefineTable has already given the new
            // table its own row ID column.
            if (from.IsInternal())
                continue;
            auto column = NewItemOf<TVODColumn>(table_.Columns());
            // Everything is copied first and the parts not asked for are taken away below. The ID
            // is cleared because it identifies the column in the source table.
            column->Assign(from, false);
            column->SetID(0);
            // Without its option, an identity or generated column becomes an ordinary one.
            // Read-only has to be cleared too, or nobody could write values to it. Computed
            // columns have no option here and are copied as they are.
            if (from.Identity() && !token.Item(kIncludingIdentity)) {
                column->SetIdentity(false);
                column->SetIdentityByDefault(false);
                column->SetReadOnly(false);
            } else if (from.HasDefault() && !token.Item(kIncludingDefaults)) {
                column->SetHasDefault(false);
            } else if (from.IsGenerated() && !token.Item(kIncludingGenerated)) {
                column->SetGenerated(false);
                column->SetReadOnly(false);
            }
            AddTo(table_.Columns(), column);
        }
        // These copies find their columns by name in the new table, so they can start only when
        // all columns are there.
        if (token.Item(kIncludingConstraints))
            CopyLikeConstraints(source);
        if (token.Item(kIncludingIndexes))
            CopyLikeIndexes(source);
        if (token.Item(kIncludingTriggers))
            CopyLikeTriggers(source);
    } catch (...) {
        if (other)
            session_.CloseDatabaseForRead(*other);
        throw;
    }
    // Closing comes last because the source table is read up to this point. The copies refer to
    // the new table's own columns, so they do not depend on the source afterwards.
    if (other)
        session_.CloseDatabaseForRead(*other);
}

// Primary keys, unique keys and checks, with the keys' indexes; foreign
// keys stay behind (they would tie the copy to the source's neighbours).
void TTableBuilder::CopyLikeConstraints(TVODBaseTable& source) {
    for (int32_t i = 0; i < source.Constraints().Count(); ++i) {
        const TVODConstraint& from = *source.Constraints().GetConstraint(i);
        const int32_t type = from.ConstraintType();
        if (from.IsInternal() || type == vodconstraint::ForeignKey)
            continue;
        auto constraint = NewItemOf<TVODConstraint>(table_.Constraints());
        constraint->SetConstraintType(type);
        constraint->SetName(from.GetName());
        constraint->SetDescription(from.Description());
        if (type == vodconstraint::Check) {
            // The check is carried over as expression text, not as the source's compiled
            // expression object.
            constraint->SetCheckText(from.CheckExpr() ? from.CheckExpr()->Text() : std::string());
        } else {
            // Each column is looked up by name in the new table. Adding the source's column object
            // instead would leave the copy pointing into another table.
            for (int32_t k = 0; k < from.Columns()->Count(); ++k)
                constraint->Columns()->AddColumn(
                    ColumnNamed(from.Columns()->GetConstraintColumn(k)->GetColumn()->GetName()));
        }
        constraint->SetErrorCode(from.ErrorCode());
        constraint->SetErrorMessage(from.ErrorMessage());
        TVODConstraint* added = AddTo(table_.Constraints(), constraint);
        // A key's index is built anew from the copied constraint and linked to it. That is why
        // CopyLikeIndexes passes over the indexes of keys.
        if (type != vodconstraint::Check)
            DefineConstraintIndex(*added);
    }
}

// Plain and text indexes over the copied columns.
void TTableBuilder::CopyLikeIndexes(TVODBaseTable& source) {
    for (int32_t i = 0; i < source.Indexes().Count(); ++i) {
        const TVODIndex& from = *source.Indexes().GetIndex(i);
        // Key indexes have other types and are filtered out here, so choosing both constraints and
        // indexes does not create them twice.
        if (from.IsInternal() ||
            (from.IndexType() != kIndexTypeIndex && from.IndexType() != kIndexTypeText))
            continue;
        auto index = NewItemOf<TVODIndex>(table_.Indexes());
        // A name already taken, for instance by the index of a copied key or by an earlier LIKE,
        // is made unique rather than refused.
        index->SetName(table_.Indexes().FindByName(from.GetName(), false)
                           ? table_.Indexes().MakeUniqueName(from.GetName())
                           : from.GetName());
        index->SetIndexType(from.IndexType());
        index->SetDescription(from.Description());
        if (from.IndexType() == kIndexTypeText)
            index->SetWordLength(from.GetWordLength());
        for (int32_t k = 0; k < from.Columns().Count(); ++k) {
            const TVODIndexColumn& column = *from.Columns().GetIndexColumn(k);
            TVODIndexColumn* added = index->Columns().AddColumn(
                ColumnNamed(column.GetColumn()->GetName()), column.Descending());
            // Only a collation set on the index column itself is copied. An inherited one is left
            // unset, so the copy keeps following its own column.
            if (!column.InheritedCollation())
                added->SetCollation(column.Collation());
        }
        AddTo(table_.Indexes(), index);
    }
}

// Each trigger with its action, UPDATE OF columns (the copy's columns of
// the same names), WHEN condition, body and description. Trigger names are
// the table's own, so only a second LIKE can clash with one; the body's
// first line then names the trigger's new name.
void TTableBuilder::CopyLikeTriggers(TVODBaseTable& source) {
    TVODTriggers& triggers = table_.Triggers();
    for (int32_t i = 0; i < source.Triggers().Count(); ++i) {
        const TVODTrigger& from = *source.Triggers().GetTrigger(i);
        auto trigger = NewItemOf<TVODTrigger>(triggers);
        trigger->Assign(from, false);
        trigger->SetID(0);
        // Assign may bring the source's columns along, so the list is emptied and refilled with
        // the new table's columns of the same names.
        trigger->Columns().Clear();
        for (int32_t k = 0; k < from.Columns().Count(); ++k)
            trigger->Columns().AddColumn(
                ColumnNamed(from.Columns().GetTriggerColumn(k)->GetName()));
        // The clash is tested before the trigger joins the list, otherwise it would find itself.
        // Name and body have to change together, because the body text contains the name as well.
        if (triggers.FindByName(from.GetName(), false)) {
            const std::string name = triggers.MakeUniqueName(from.GetName());
            trigger->SetName(name);
            trigger->SetBodyText(TriggerBodyWithName(from.Body().Text(), name));
        }
        AddTo(triggers, trigger);
    }
}

// ---- ALTER TABLE ----------------------------------------------------------------

void TTableBuilder::ApplyAlteration(TVODExprToken& alteration) {
    // Turns on the handling of flags and of the internal primary key in the methods shared with
    // CREATE TABLE. Each call applies one alteration, and flags are only ever added, so they
    // gather over a whole statement.
    altering_ = true;
    TVODExprToken* object = alteration.Item(0);
    if (!object)
        return;
    // The object's kind splits each action in two: a column name goes to the column method,
    // anything else to the constraint method.
    const bool column = object->Kind == etkColumnName;
    switch (alteration.Code) {
        case eclElement:
            if (column)
                AddColumnAt(*object);
            else
                AddConstraint(*object);
            break;
        case estAlter:
            if (column)
                AlterColumn(*object);
            else
                AlterConstraint(*object);
            break;
        case estRename:
            if (column)
                RenameColumn(*object);
            else
                RenameConstraint(*object);
            break;
        case estDrop:
            if (column)
                DropColumn(*object);
            else
                DropConstraint(*object);
            break;
        default:
            break;
    }
}

void TTableBuilder::AddColumnAt(TVODExprToken& token) {
    auto column = NewItemOf<TVODColumn>(table_.Columns());
    ApplyColumnDefinition(*column, token);
    // The column has no place in the rows stored so far, which -1 expresses since real positions
    // start at 0.
    column->SetOldPosition(-1);
    TVODColumns& columns = table_.Columns();
    // Without a position the column goes to the end. A written one is held between 1 and the
    // column count, so place 0 stays with the row ID column. In a table of 4 columns, a position
    // of 9 becomes 4, the end, and 0 becomes 1.
    int32_t position = columns.Count();
    if (TVODExprToken* at = token.Item(kColumnPosition))
        position = std::clamp(IntegerOf(e_, *at), 1, columns.Count());
    // As in AddTo, ownership is given up only after the list has accepted the column. AddTo itself
    // does not fit because it takes no position.
    columns.Insert(position, column.get());
    TVODColumn* added = column.release();
    flags_ |= RebuildFiles | RewriteRows | Exclusive | ColumnAdded;
    AddColumnConstraints(*added, token);
}

// The named cases change one property and return at once. Any other code means a full
// redefinition, which is built in a separate column, compared with the present one and then copied
// over it.
void TTableBuilder::AlterColumn(TVODExprToken& token) {
    TVODColumn& column = ColumnNamed(token.Name);
    column.CheckNotSystem();
    switch (token.Code) {
        case eclMoveTo:
            MoveColumn(column, IntegerOf(e_, *token.Item(kColumnPosition)));
            return;
        case eclSetDefault:
            column.SetHasDefault(true);
            column.SetDefaultText(token.Item(kColumnValue)->Text);
            return;
        case eclDropDefault:
            column.SetHasDefault(false);
            return;
        case eclDescription:
            column.SetDescription(TextOf(e_, *token.Item(kColumnDescription)));
            return;
        // Two marks are needed: one on the column, telling which identity restarts, and one in the
        // flags, telling the alteration that there is something to restart.
        case eclRestartWith:
            column.SetIdentitySeed(IntegerOf(e_, *token.Item(kColumnRestart)));
            column.SetRestartIdentity(true);
            flags_ |= RestartIdentities;
            return;
        default:
            break;
    }
    // The whole new definition: clauses not written are absent afterwards.
    auto fresh = NewItemOf<TVODColumn>(table_.Columns());
    ApplyColumnDefinition(*fresh, token);
    // The lookup may have matched a different spelling, so the column's present name is kept;
    // renaming has its own path. ID and position are carried over so that the comparison sees the
    // same column with a new definition.
    fresh->SetName(column.GetName());
    fresh->SetID(column.ID());
    fresh->SetPosition(column.Position());
    // The comparison has to come before Assign, which overwrites the old definition; afterwards no
    // difference would be left to find.
    flags_ |= fresh->GetAlterChanges(column, table_);
    const int32_t oldPosition = fresh->GetOldPosition();
    // The new definition is copied into the existing object instead of replacing it, because
    // constraints and indexes refer to that object. The old position is saved before and set again
    // after, so it does not depend on what Assign copies.
    column.Assign(*fresh, false);
    column.SetOldPosition(oldPosition);
    fresh.reset();
    AddColumnConstraints(column, token);
}

// Puts the column in front of the one now at the target position; a target equal to the column
// count means the end. Targets below 1 are raised to 1, which leaves the first place alone.
void TTableBuilder::MoveColumn(TVODColumn& column, int32_t target) {
    TVODColumns& columns = table_.Columns();
    target = std::max(1, std::min(target, columns.Count()));
    const int32_t current = column.Position();
    if (target == current)
        return;
    std::unique_ptr<TVODConfigObject> moved = columns.Delete(current);
    // Deleting the column moves those behind it down by one, hence the correction for moves to the
    // right. With R, A, B, C, D at 0 to 4, moving A to 3 leaves R, B, C, D and inserts at 2,
    // giving R, B, A, C, D. Moving D to 2 needs no correction and gives R, A, D, B, C.
    columns.Insert(target < current ? target : target - 1, moved.get());
    moved.release();
    flags_ |= RebuildFiles | RewriteRows | Exclusive;
}

// The new name is checked before anything changes. PropagateRename runs while the column still has
// its old name, so users of that name can still be matched to it. The stored rows do not contain
// names, so no rewrite is flagged.
void TTableBuilder::RenameColumn(TVODExprToken& token) {
    TVODColumn& column = ColumnNamed(token.Name);
    column.CheckNotSystem();
    const std::string& newName = token.Item(0)->Name;
    table_.Columns().CheckRename(column, newName);
    column.PropagateRename(newName);
    column.SetName(newName);
    flags_ |= Exclusive | ColumnRenamed;
}

void TTableBuilder::DropColumn(TVODExprToken& token) {
    TVODColumn& column = ColumnNamed(token.Name);
    column.CheckNotSystem();
    // This has to come before the removal, as constraints and indexes refer to the column object,
    // which is destroyed on the next line.
    column.CheckNotReferenced("dropped");
    table_.Columns().RemoveObject(column).reset();
    flags_ |= RebuildFiles | RewriteRows | Exclusive | ColumnDropped;
}

// Redefines a constraint in place, so the index that belongs to it stays attached. The old
// definition is copied, the constraint emptied and filled from the token, and the difference
// turned into flags.
void TTableBuilder::AlterConstraint(TVODExprToken& token) {
    TVODConstraint& constraint = ConstraintNamed(token.Name);
    constraint.CheckNotSystem();
    // This code has to be handled before ConstraintTypeOf, which would take it for a check.
    if (token.Code == eclDescription) {
        constraint.SetDescription(TextOf(e_, *token.Item(kConstraintDescription)));
        return;
    }
    const int32_t type = ConstraintTypeOf(token.Code);
    constraint.CheckSameType(type);
    // The stored definition, to compare the new one with.
    auto before = NewItemOf<TVODConstraint>(table_.Constraints());
    // The copy is not added to any list and disappears when the method ends.
    before->Assign(constraint, false);
    // The old target is released first, because ApplyForeignKeyReference overwrites the link to
    // it. If the new definition names another table, the old key would otherwise still list this
    // constraint as a source.
    if (type == vodconstraint::ForeignKey) {
        if (TVODBaseTable* target = constraint.GetTargetTable()) {
            target->SetReferencesChanged(true);
            if (TVODConstraint* key = constraint.GetTargetConstraint())
                key->RemoveSourceConstraint(constraint);
        }
        constraint.TargetColumns()->Clear();
    }
    // The body only appends columns: a key over A redefined over B would end up over A and B
    // without this. The error clause and description are reset for a similar reason, so that what
    // is not written is absent afterwards.
    if (constraint.Columns())
        constraint.Columns()->Clear();
    constraint.SetErrorCode(0);
    constraint.SetErrorMessage(std::string());
    constraint.SetDescription(std::string());
    ApplyConstraintBody(constraint, token);
    if (type == vodconstraint::ForeignKey)
        ApplyForeignKeyReference(constraint, token);
    flags_ |= constraint.CompareForAlter(*before);
    // The index keeps its object and name, and just its columns are replaced to match the
    // constraint again.
    if (constraint.HasIndex()) {
        TVODIndex& index = *constraint.GetIndex();
        index.Columns().Clear();
        for (int32_t i = 0; i < constraint.Columns()->Count(); ++i)
            index.Columns().AddColumn(*constraint.Columns()->GetConstraintColumn(i)->GetColumn());
    }
}

void TTableBuilder::RenameConstraint(TVODExprToken& token) {
    TVODConstraint& constraint = ConstraintNamed(token.Name);
    constraint.CheckNotSystem();
    const std::string& newName = token.Item(0)->Name;
    table_.Constraints().CheckRename(constraint, newName);
    constraint.SetName(newName);
    // The flags are the same for every constraint type. No file rebuild is asked for, since the
    // key columns stay as they are.
    flags_ |= ConstraintsChanged | ChecksAltered;
}

// The checks come before the first flag or removal, so a refused drop leaves the table as it was.
// What follows depends on the type, which is saved early because the constraint is destroyed
// before its last use.
void TTableBuilder::DropConstraint(TVODExprToken& token) {
    TVODConstraint& constraint = ConstraintNamed(token.Name);
    constraint.CheckNotSystem();
    constraint.CheckNotReferenced("dropped");
    const int32_t type = constraint.ConstraintType();
    if (type == vodconstraint::Check) {
        flags_ |= ConstraintsChanged | ChecksDropped;
    } else {
        flags_ |= RebuildFiles | UpdateIndexes | ConstraintsChanged | ConstraintsDropped;
        // Dropping a primary key is also an addition, since the internal key over the row ID takes
        // its place at the end of the method.
        if (type == vodconstraint::PrimaryKey)
            flags_ |= ConstraintsAdded;
    }
    if (type == vodconstraint::ForeignKey)
        if (TVODBaseTable* target = constraint.GetTargetTable()) {
            // The referenced table changes too, as its key loses a source. This needs the
            // constraint's target pointers and so happens before the constraint is removed.
            target->SetReferencesChanged(true);
            if (TVODConstraint* key = constraint.GetTargetConstraint())
                key->RemoveSourceConstraint(constraint);
        }
    // The index is reached through the constraint, so it has to be removed first. Both calls hand
    // back an owner, and reset destroys the object.
    if (constraint.HasIndex())
        table_.Indexes().RemoveObject(*constraint.GetIndex()).reset();
    table_.Constraints().RemoveObject(constraint).reset();
    // The internal key is added only when the written one is gone, so the table does not hold two
    // primary keys at once.
    if (type == vodconstraint::PrimaryKey)
        table_.AddRowIDPrimaryKey(false);
}

}  // namespace vodstmthandler
