// What an ALTER TABLE changes: the alteration flags of a column's, a
// constraint's and the table settings' new definitions against the stored
// ones (the statement handlers OR them into the work copy's flags, and the
// end of the alteration runs the steps they name), and the ALTER texts that
// turn a stored definition into another.

#include <algorithm>
#include <vector>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "platform/rtl/textcase.h"

using namespace vodalter;

namespace {

// An absent expression reads as empty text, so the comparisons below need no null checks and treat
// a missing expression and a blank one as equal.
std::string ExprText(const TVODStoredSQL* expr) {
    return expr ? expr->TrimmedText() : std::string();
}

// Same columns, by ID, in the same order.
bool SameColumns(const TVODConstraintColumns* a, const TVODConstraintColumns* b) {
    // A missing list counts as an empty one, so two missing lists are the same and the loop never
    // touches a null pointer. Order matters: (A, B) and (B, A) differ. A renamed column keeps its
    // list equal, since names are not looked at.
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
    // When the list of compiled references exists its answer is final, even when it is empty; the
    // text is searched only without one.
    if (TVODSelectedConfigObjects* used = check.ReferencedColumns()) {
        for (int32_t i = 0; i < used->Count(); ++i)
            if (used->GetItem(i)->ID() == column.ID())
                return true;
        return false;
    }
    // This finds the name anywhere in the text, also inside a longer word: a column ID is found in
    // a condition on PAID. The one caller only adds alteration flags on a match, so such a hit
    // costs extra work and nothing else.
    return AnsiUpperCase(ExprText(check.CheckExpr())).find(AnsiUpperCase(column.GetName())) !=
           std::string::npos;
}

// Compares by column ID, so a renamed column is still found. A constraint without a column list is
// over no column.
bool KeyOver(const TVODConstraint& key, const TVODColumn& column) {
    const TVODConstraintColumns* columns = key.Columns();
    for (int32_t i = 0; columns && i < columns->Count(); ++i)
        if (columns->GetConstraintColumn(i)->ColumnID() == column.ID())
            return true;
    return false;
}

}  // namespace

// Called on the new definition, with the stored one as old. Besides answering the flags it changes
// things: it marks the indexes of table for rebuilding, may reset the collation of their columns,
// and sets this column's old position. Exclusive and ColumnRenamed are in the answer even when
// nothing differs.
uint32_t TVODColumn::GetAlterChanges(const TVODColumn& old, TVODBaseTable& table) {
    uint32_t flags = Exclusive | ColumnRenamed;
    const bool generatedTextChanged =
        IsGenerated() && old.IsGenerated() &&
        !AnsiSameText(ExprText(GenerateExpr()), ExprText(old.GenerateExpr()));
    // The differences that make the stored row data unusable as it is, for instance a length going
    // from 20 to 40. A column that becomes generated or stops being so is caught by the
    // IsGenerated comparison, which is why generatedTextChanged looks only at columns generated on
    // both sides.
    const bool storageChanged = GetDataType() != old.GetDataType() ||
                                GetLength() != old.GetLength() || DataSize() != old.DataSize() ||
                                IsGenerated() != old.IsGenerated() || generatedTextChanged ||
                                Computed() != old.Computed();
    if (storageChanged)
        flags |= RebuildFiles | RewriteRows;
    if (IsLargeObject() && BlobCompression() != old.BlobCompression())
        flags |= RebuildFiles | RewriteRows;
    // Only the change to NOT NULL counts, since rows stored earlier may hold NULL. Lifting the
    // rule cannot make an existing row invalid and adds no flag.
    if (NotNull() && !old.NotNull())
        flags |= ConstraintsChanged | ChecksAltered;
    // A new expression for a column computed on both sides does not ask for rows to be rewritten,
    // but it does change the values seen by keys, checks and indexes, so it takes part in the two
    // blocks below.
    const bool computedTextChanged =
        Computed() && old.Computed() && ExprText(ComputeExpr()) != ExprText(old.ComputeExpr());
    const bool keysChanged =
        storageChanged || GetCollation() != old.GetCollation() || computedTextChanged;
    // A collation change counts here although the stored bytes stay the same, because it alters
    // how key values compare.
    if (keysChanged) {
        for (int32_t i = 0; i < table.Constraints().Count(); ++i) {
            // The constraints are tested against old, so a text search in a check looks for the
            // column's stored name and not for a new one given in the same statement.
            TVODConstraint& constraint = *table.Constraints().GetConstraint(i);
            if (constraint.IsKey() && KeyOver(constraint, old))
                flags |= RebuildFiles | UpdateIndexes | ConstraintsChanged | ConstraintsAltered;
            else if (constraint.ConstraintType() == vodconstraint::Check &&
                     CheckUses(constraint, old))
                flags |= ConstraintsChanged | ChecksAltered;
        }
    }
    // Index types other than these two are passed over. A changed collation of the column does not
    // by itself lead into this block.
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
                // An index column over a type without characters cannot keep the collation it had
                // for text, so it is set again for the new type. The loop goes on after a match,
                // so a column listed twice is handled both times.
                if (!IsCharOrClob())
                    indexColumn.ResetCollationForType(*this);
            }
            if (over) {
                index.SetRebuildRequired(true);
                flags |= RebuildFiles | UpdateIndexes | RebuildChangedIndexes;
            }
        }
    }
    // A changed generating expression cuts the link to the stored column with -1; otherwise the
    // new definition keeps the position under which the old one was known.
    SetOldPosition(generatedTextChanged ? -1 : old.GetOldPosition());
    return flags;
}

void TVODConstraint::CheckSameType(int32_t type) const {
    if (type != constraintType_)
        RaiseMetadataError("You cannot alter the constraint type");
}

// Called on the new definition with the stored one as current. ConstraintsChanged is set from the
// start, so an alteration that changes nothing still answers that flag. The comparison follows
// this constraint's own type, so both sides must be of the same type.
uint32_t TVODConstraint::CompareForAlter(const TVODConstraint& current) const {
    uint32_t flags = ConstraintsChanged;
    // One mask for a changed list of key columns, shared so that primary, unique and foreign keys
    // answer alike.
    constexpr uint32_t kKeyChanged = 0x8009;
    switch (constraintType_) {
        case vodconstraint::PrimaryKey:
        case vodconstraint::Unique:
            if (!SameColumns(Columns(), current.Columns()))
                flags |= kKeyChanged;
            break;
        case vodconstraint::ForeignKey:
            // The target and the actions are compared only when the key's own columns agree; a
            // changed column list answers kKeyChanged alone.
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

// Called on the new settings with the stored ones as old; 0 means that the files can stay as they
// are. A change of encryption answers at once, and the settings below it are then not compared.
uint32_t TVODBaseTable::GetStorageChanges(const TVODBaseTable& old) const {
    if (Encrypted() != old.Encrypted())
        return RebuildFiles | CopyRows;
    uint32_t flags = 0;
    // This looks at the new table alone: one temporary index is enough to ask for the work,
    // whether or not any setting differs.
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

// ---- the texts that turn one definition into another ----------------------------

namespace {

constexpr char kLineBreak[] = "\r\n";

std::string Literal(const std::string& text) {
    return ConfigSQLLiteral(TrimTrailingBlanks(text));
}

}  // namespace

TVODBaseTableObjects::TVODBaseTableObjects(TVODBaseTable& table)
    : TVODSelectedConfigObjects(table.Root()), table_(table) {}

// Gathers the parts of one table into a flat list so that BuildAlterScript can compare two tables.
// Columns come before the constraints and indexes built over them.
void TVODBaseTableObjects::SelectObjects() {
    table_.Columns().SelectInto(*this);
    table_.Constraints().SelectInto(*this);
    table_.Indexes().SelectInto(*this);
    table_.Triggers().SelectInto(*this);
}

// Makes an empty object of the same kind from this table's own collection, and the caller owns it.
// Kinds other than these three answer nullptr, which a caller must expect.
std::unique_ptr<TVODConfigObject> TVODBaseTableObjects::NewObjectLike(
    const TVODConfigObject& object) {
    if (dynamic_cast<const TVODColumn*>(&object))
        return table_.Columns().NewItem();
    if (dynamic_cast<const TVODConstraint*>(&object))
        return table_.Constraints().NewItem();
    if (dynamic_cast<const TVODIndex*>(&object))
        return table_.Indexes().NewItem();
    return nullptr;
}

// Begins with a blank because it continues the column's clause. A description that was removed is
// written as the literal of an empty text, so the clause is still there to clear it.
std::string TVODColumn::BuildDescriptionChange(const TVODColumn& target) const {
    if (Description() == target.Description())
        return std::string();
    return " DESCRIPTION " + Literal(target.Description());
}

// Called on the stored column. It is addressed by its present name, while everything after AS
// comes from target. Equal definitions give an empty text. The ALTER TABLE in front is added by
// BuildAlterScript.
std::string TVODColumn::BuildAlterText(const TVODColumn& target) const {
    if (IsEqual(target, false))
        return std::string();
    return "ALTER COLUMN " + ConfigSQLName(Name()) + " AS " + target.BuildDefinition(false) +
           BuildDescriptionChange(target);
}

std::string TVODConstraint::BuildDescriptionChange(const TVODConstraint& target) const {
    if (Description() == target.Description())
        return std::string();
    return std::string(kLineBreak) + "DESCRIPTION " + Literal(target.Description());
}

std::string TVODConstraint::BuildAlterText(const TVODConstraint& target) const {
    if (IsEqual(target, false))
        return std::string();
    std::string text;
    std::string name = Name();
    // A renamed primary key takes two clauses, and the order matters: from PK_A to PK_B, the first
    // renames PK_A and the second must already address it as PK_B. A name that differs only in
    // case is not renamed. Other constraints are addressed by their present name.
    if (constraintType_ == vodconstraint::PrimaryKey && !AnsiSameText(Name(), target.Name())) {
        text = "RENAME CONSTRAINT " + ConfigSQLName(Name()) + " TO " +
               ConfigSQLName(target.Name()) + "," + kLineBreak;
        name = target.Name();
    }
    return text + "ALTER CONSTRAINT " + ConfigSQLName(name) + " AS " +
           target.BuildDefinition(false) + BuildDescriptionChange(target);
}

std::string TVODIndex::BuildAlterText(const TVODIndex& target) const {
    if (IsEqual(target, false))
        return std::string();
    std::string text = "ALTER " + target.BuildDefinition(false);
    if (Description() != target.Description())
        text += std::string(kLineBreak) + "DESCRIPTION " + Literal(target.Description());
    // The settings below belong to text indexes alone, and the kind of the target decides, as it
    // is the definition to be reached.
    if (target.IndexType() != kIndexTypeText)
        return text;
    if (GetWordLength() != target.GetWordLength())
        text += std::string(kLineBreak) + "INDEXED WORD LENGTH " +
                std::to_string(target.GetWordLength());
    // Settings that name another object compare by that name; the target's
    // absent setting is written as an empty name.
    const TVODColumn* filter = GetFilterTypeColumn();
    const TVODColumn* targetFilter = target.GetFilterTypeColumn();
    // The first test catches a filter column on one side only, and thereby ensures that in the
    // second, when filter is set, targetFilter is set too.
    if ((filter == nullptr) != (targetFilter == nullptr) ||
        (filter && !AnsiSameText(filter->Name(), targetFilter->Name())))
        text += std::string(kLineBreak) + "FILTER TYPE COLUMN " +
                ConfigSQLName(targetFilter ? targetFilter->Name() : std::string());
    if (!AnsiSameText(WordGeneratorName(), target.WordGeneratorName()))
        text +=
            std::string(kLineBreak) + "WORD GENERATOR " + ConfigSQLName(target.WordGeneratorName());
    return text;
}

void TVODBaseTable::UncompileDependentViews() {
    // Only a compiled view holds what it read of the table; finding the
    // views through their compiled reference lists compiles none (a view
    // that no longer compiles fails when it is next used, not here).
    TVODSchema* schema = OwningSchema(*this);
    if (!schema)
        return;
    TVODViews& views = schema->Views();
    // Holds the table's ID at first and then also the IDs of the views uncompiled on the way,
    // since a view may read another view.
    std::vector<int32_t> changed = {ID()};
    // Runs until a pass finds nothing new, because a view can stand in the list before the one it
    // reads. If V1 reads V2 and V2 reads the table, the first pass takes V2 and the second V1. The
    // end relies on Uncompile clearing CompiledDefinition, so that a view is not taken twice.
    for (bool more = true; more;) {
        more = false;
        for (int32_t i = 0; i < views.Count(); ++i) {
            auto* view = static_cast<TVODView*>(views.GetItem(i));
            if (!view->CompiledDefinition())
                continue;
            // This refers to the view's own list, so it must not be used after Uncompile.
            const std::vector<int32_t>& read = view->ReferencedTables();
            if (std::find_first_of(read.begin(), read.end(), changed.begin(), changed.end()) ==
                read.end())
                continue;
            view->Uncompile();
            // The views that read this one go too.
            changed.push_back(view->ID());
            more = true;
        }
    }
}

// Writes the table's own settings as clauses, each with a line break in front and no comma between
// them. The result is no statement by itself: BuildAlterScript puts it behind an ALTER TABLE. No
// differences give an empty text.
std::string TVODBaseTable::BuildAlterChanges(const TVODBaseTable& target) const {
    std::string text;
    auto clause = [&text](bool differs, const std::string& words) {
        if (differs)
            text += kLineBreak + words;
    };
    clause(Description() != target.Description(), "DESCRIPTION " + Literal(target.Description()));
    clause(ObjectVersion() != target.ObjectVersion(),
           "VERSION " + DecimalToText(2, target.ObjectVersion()));
    // The qualified call reads the base class's answer and passes by any override in the table
    // class, so the table's own setting is compared.
    clause(TVODConfigObject::IsReadOnly() != target.TVODConfigObject::IsReadOnly(),
           target.TVODConfigObject::IsReadOnly() ? "READONLY" : "READWRITE");
    clause(Encrypted() != target.Encrypted(), target.Encrypted() ? "ENCRYPTED" : "UNENCRYPTED");
    // words must end with a blank, as the number follows directly: a page size going from 4096 to
    // 8192 gives INDEX PAGE SIZE 8192.
    auto number = [&clause](int32_t mine, int32_t theirs, const char* words) {
        clause(mine != theirs, words + std::to_string(theirs));
    };
    number(GetIndexPageSize(), target.GetIndexPageSize(), "INDEX PAGE SIZE ");
    number(GetBlobBlockSize(), target.GetBlobBlockSize(), "BLOB BLOCK SIZE ");
    number(GetPublishBlockSize(), target.GetPublishBlockSize(), "PUBLISH BLOCK SIZE ");
    number(PublishCompression(), target.PublishCompression(), "PUBLISH COMPRESSION ");
    number(GetMaxRowBufferSize(), target.GetMaxRowBufferSize(), "MAX ROW BUFFER SIZE ");
    number(GetMaxIndexBufferSize(), target.GetMaxIndexBufferSize(), "MAX INDEX BUFFER SIZE ");
    number(GetMaxBlobBufferSize(), target.GetMaxBlobBufferSize(), "MAX BLOB BUFFER SIZE ");
    number(GetMaxPublishBufferSize(), target.GetMaxPublishBufferSize(), "MAX PUBLISH BUFFER SIZE ");
    clause(Attributes() != target.Attributes(), "ATTRIBUTES " + Literal(target.Attributes()));
    return text;
}

// Called on the stored table; the script turns it into target. Two changed columns, a changed
// index and a new page size give one ALTER TABLE with both column clauses, the index's own
// statement, and a second ALTER TABLE for the page size, each ended by separator. Tables without
// differences give an empty text.
std::string TVODBaseTable::BuildAlterScript(TVODBaseTable& target, char separator) {
    TVODBaseTableObjects mine(*this);
    TVODBaseTableObjects theirs(target);
    TVODBaseTableDifference difference(Root());
    difference.BuildDifference(mine, theirs, separator);
    const std::string statementEnd = std::string(1, separator) + kLineBreak + kLineBreak;
    std::string text;
    // True while the last thing written is an ALTER TABLE that can take more clauses. It decides
    // between a comma and a new statement.
    bool inTable = false;
    for (int32_t i = 0; i < difference.Count(); ++i) {
        TVODConfigObject& entry = *difference.GetItem(i);
        const bool clause =
            dynamic_cast<TVODColumn*>(&entry) || dynamic_cast<TVODConstraint*>(&entry);
        // Columns and constraints are clauses of ALTER TABLE, and neighbours share one statement;
        // other entries bring a full statement of their own, which closes the one before.
        if (clause) {
            if (!inTable) {
                if (!text.empty())
                    text += statementEnd;
                text += "ALTER TABLE " + ConfigSQLName(Name());
            } else {
                text += ",";
            }
            text += kLineBreak + entry.GetAlterSQL();
        } else {
            if (!text.empty())
                text += statementEnd;
            text += entry.GetAlterSQL();
        }
        inTable = clause;
    }
    const std::string changes = BuildAlterChanges(target);
    // An ALTER TABLE still open takes the settings directly, without a comma, as their text begins
    // with its own line break.
    if (!changes.empty()) {
        if (!inTable) {
            if (!text.empty())
                text += statementEnd;
            text += "ALTER TABLE " + ConfigSQLName(Name());
        }
        text += changes;
    }
    // Ends the last statement; the ones before it got their separator when the next began.
    if (!text.empty())
        text += separator;
    return text;
}
