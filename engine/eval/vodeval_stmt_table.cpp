// The table statement handlers: CREATE TABLE and CREATE TEMPORARY TABLE in
// element form (columns, column and table constraints with their default
// names and backing indexes, foreign-key references, table clauses), DROP
// TABLE and EMPTY TABLE.

#include <memory>
#include <vector>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_codes.h"
#include "platform/rtl/textcase.h"

using namespace vodstmthandler;

namespace {

// Items of a CREATE TABLE statement.
constexpr int32_t kTableName = 0;
constexpr int32_t kAsQuery = 1;
constexpr int32_t kFromUpdates = 2;
constexpr int32_t kElements = 3;
// Items of a column definition.
constexpr int32_t kColumnType = 0;
constexpr int32_t kColumnCompression = 1;
constexpr int32_t kColumnValue = 2;
constexpr int32_t kColumnNotNull = 3;
constexpr int32_t kColumnConstraints = 4;
constexpr int32_t kColumnDescription = 5;
// Items of a constraint.
constexpr int32_t kConstraintColumns = 0;
constexpr int32_t kReferencedTable = 1;
constexpr int32_t kReferencedColumns = 2;
constexpr int32_t kOnUpdate = 3;
constexpr int32_t kOnDelete = 4;
constexpr int32_t kConstraintError = 5;
constexpr int32_t kConstraintDescription = 6;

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

template <class T>
std::unique_ptr<T> NewItemOf(TVODConfigObjects& list) {
    std::unique_ptr<TVODConfigObject> made = list.NewItem();
    return std::unique_ptr<T>(static_cast<T*>(made.release()));
}

// Adds an owned item to its list; the list owns it from then on.
template <class T>
T* AddTo(TVODConfigObjects& list, std::unique_ptr<T>& item) {
    list.Add(item.get());
    return item.release();
}

class TTableBuilder {
public:
    TTableBuilder(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                  TVODStatementDatabase& database, TVODBaseTable& table)
        : e_(evaluator), session_(session), database_(database), table_(table) {}

    // DESCRIPTION, VERSION, READONLY, ENCRYPTED, the page, block and buffer
    // sizes and ATTRIBUTES, as written.
    void ApplyTableClauses(TVODExprToken& statement) {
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

    void AddElement(TVODExprToken& element) {
        TVODExprToken* object = element.Item(0);
        if (!object)
            return;
        if (object->Kind == etkConstraint)
            AddConstraint(*object);
        else if (object->Kind == etkColumnName)
            AddColumn(*object);
        else
            RaiseNotAvailable(*object, "LIKE");
    }

private:
    void ApplyColumnDefinition(TVODColumn& column, TVODExprToken& token) {
        column.SetName(token.Name);
        column.SetDataType(token.DataType);
        column.SetDataSubType(token.SubType);
        if (token.Length > 0)
            column.SetLength(token.Length);
        column.SetScale(token.Scale);
        column.SetCollation(token.Collation);
        if (TVODExprToken* compression = token.Item(kColumnCompression))
            if (TVODExprToken* level = compression->Item(0))
                column.SetBlobCompression(IntegerOf(e_, *level));
        if (TVODExprToken* value = token.Item(kColumnValue)) {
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

    void AddColumn(TVODExprToken& token) {
        auto column = NewItemOf<TVODColumn>(table_.Columns());
        ApplyColumnDefinition(*column, token);
        TVODColumn* added = AddTo(table_.Columns(), column);
        if (TVODExprToken* constraints = token.Item(kColumnConstraints))
            for (int32_t i = 0; i < constraints->ItemCount(); ++i)
                if (TVODExprToken* constraint = constraints->Item(i))
                    AddColumnConstraint(*added, *constraint);
    }

    // A constraint written after a column: the column is its one column
    // and its default name ends with the column's name.
    void AddColumnConstraint(TVODColumn& column, TVODExprToken& token) {
        const int32_t type = ConstraintTypeOf(token.Code);
        auto constraint = NewItemOf<TVODConstraint>(table_.Constraints());
        constraint->SetConstraintType(type);
        constraint->SetName(token.Name.empty() ? DefaultColumnConstraintName(type, column)
                                               : token.Name);
        if (type == vodconstraint::Check)
            constraint->SetCheckText(token.Text);
        else
            constraint->Columns()->AddColumn(column);
        ApplyErrorClause(*constraint, token.Item(kConstraintError));
        TVODConstraint* added = AddTo(table_.Constraints(), constraint);
        if (type != vodconstraint::Check) {
            DefineConstraintIndex(*added);
            if (type == vodconstraint::ForeignKey)
                ApplyForeignKeyReference(*added, token);
        }
    }

    void AddConstraint(TVODExprToken& token) {
        const int32_t type = ConstraintTypeOf(token.Code);
        auto constraint = NewItemOf<TVODConstraint>(table_.Constraints());
        constraint->SetConstraintType(type);
        constraint->SetName(token.Name.empty() ? DefaultTableConstraintName(type) : token.Name);
        if (type == vodconstraint::Check) {
            constraint->SetCheckText(token.Text);
        } else if (TVODExprToken* columns = token.Item(kConstraintColumns)) {
            for (int32_t i = 0; i < columns->ItemCount(); ++i)
                constraint->Columns()->AddColumn(ColumnNamed(columns->Item(i)->Name));
        }
        ApplyErrorClause(*constraint, token.Item(kConstraintError));
        if (TVODExprToken* description = token.Item(kConstraintDescription))
            constraint->SetDescription(TextOf(e_, *description));
        TVODConstraint* added = AddTo(table_.Constraints(), constraint);
        if (type != vodconstraint::Check) {
            DefineConstraintIndex(*added);
            if (type == vodconstraint::ForeignKey)
                ApplyForeignKeyReference(*added, token);
        }
    }

    void ApplyErrorClause(TVODConstraint& constraint, TVODExprToken* clause) {
        if (!clause)
            return;
        if (TVODExprToken* code = clause->Item(0))
            constraint.SetErrorCode(IntegerOf(e_, *code));
        if (TVODExprToken* message = clause->Item(1))
            constraint.SetErrorMessage(TextOf(e_, *message));
    }

    TVODColumn& ColumnNamed(const std::string& name) {
        return *static_cast<TVODColumn*>(table_.Columns().FindByName(name, true));
    }

    std::string DefaultTableConstraintName(int32_t type) const {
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

    static std::string DefaultColumnConstraintName(int32_t type, const TVODColumn& column) {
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

    // The key's backing index: named like the constraint (followed by 1,
    // 2, ... when an index has that name), over the constraint's columns.
    void DefineConstraintIndex(TVODConstraint& constraint) {
        auto index = NewItemOf<TVODIndex>(table_.Indexes());
        const std::string& name = constraint.GetName();
        index->SetName(table_.Indexes().FindByName(name, false)
                           ? table_.Indexes().MakeUniqueName(name)
                           : name);
        index->SetIndexType(IndexTypeOf(constraint.ConstraintType()));
        index->SetOwnerConstraint(&constraint);
        TVODConstraintColumns& columns = *constraint.Columns();
        for (int32_t i = 0; i < columns.Count(); ++i)
            index->Columns().AddColumn(*columns.GetConstraintColumn(i)->GetColumn());
        constraint.SetIndex(AddTo(table_.Indexes(), index));
    }

    void ApplyForeignKeyReference(TVODConstraint& constraint, TVODExprToken& token) {
        TVODExprToken* tableToken = token.Item(kReferencedTable);
        TVODBaseTable* target = &table_;
        if (tableToken && !AnsiSameText(tableToken->Name, table_.GetName()))
            target = static_cast<TVODBaseTable*>(
                database_.GetCatalog().DefaultSchema().BaseTables().FindByNameFor(
                    tableToken->Name, session_.GetCurrentUser(), true));
        std::vector<TVODColumn*> targetColumns;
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
        constraint.SetTargetTable(target);
        for (TVODColumn* column : targetColumns)
            constraint.TargetColumns()->AddColumn(*column);
        constraint.SetTargetConstraint(candidate);
        candidate->AddSourceConstraint(table_, constraint);
        constraint.SetUpdateAction(ActionOf(token.Item(kOnUpdate)));
        constraint.SetDeleteAction(ActionOf(token.Item(kOnDelete)));
    }

    static TVODConstraint* PrimaryKeyOf(TVODBaseTable& table) {
        for (int32_t i = 0; i < table.Constraints().Count(); ++i) {
            auto* constraint = static_cast<TVODConstraint*>(table.Constraints().GetItem(i));
            if (constraint->ConstraintType() == vodconstraint::PrimaryKey)
                return constraint;
        }
        return nullptr;
    }

    TVODLocalExprEvaluator& e_;
    TVODStatementSession& session_;
    TVODStatementDatabase& database_;
    TVODBaseTable& table_;
};

void DefineTable(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                 TVODStatementDatabase& database, TVODExprToken& statement, TVODBaseTable& table) {
    if (statement.Item(kAsQuery))
        RaiseNotAvailable(statement, "CREATE TABLE AS");
    if (statement.Item(kFromUpdates))
        RaiseNotAvailable(statement, "CREATE TABLE FROM UPDATES");
    TTableBuilder builder(evaluator, session, database, table);
    table.AddRowIDColumn();
    builder.ApplyTableClauses(statement);
    if (TVODExprToken* elements = statement.Item(kElements))
        for (int32_t i = 0; i < elements->ItemCount(); ++i)
            if (TVODExprToken* element = elements->Item(i))
                builder.AddElement(*element);
    // Compiling checks the column and constraint expressions.
    table.Compile();
    table.Uncompile();
    table.EnsurePrimaryKey();
    table.Validate();
}

TVODExprToken* CreateTable(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                           TVODExprToken& statement) {
    return Logged(session, vodstmtop::CreateTable, [&] {
        TVODStatementDatabase& database = CurrentDatabase(evaluator, statement);
        const TVODExprToken* name = statement.Item(kTableName);
        const bool temporary = name && name->SubCode == 1;
        const std::string tableName = name ? name->Name : std::string();
        if (temporary) {
            TVODBaseTable* table = database.BeginCreateTemporaryTable(tableName, true);
            try {
                DefineTable(evaluator, session, database, statement, *table);
                database.EndCreateTemporaryTable(table);
            } catch (...) {
                database.CancelCreateTemporaryTable(table);
                throw;
            }
            return;
        }
        TVODBaseTable* table = database.BeginCreateTable(tableName);
        try {
            DefineTable(evaluator, session, database, statement, *table);
            database.EndCreateTable(table);
        } catch (...) {
            database.CancelCreateTable(table);
            throw;
        }
    });
}

}  // namespace

namespace vodstmthandler {

void InstallTableHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estCreate, eokTable),
        [e, s](TVODExprToken& statement) { return CreateTable(*e, *s, statement); });
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estDrop, eokTable),
        [e, s](TVODExprToken& statement) {
            return Logged(*s, vodstmtop::DropTable, [&] {
                CurrentDatabase(*e, statement).DropTable(statement.Item(0)->Name);
            });
        });
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estEmpty, 0), [e, s](TVODExprToken& statement) {
            return Logged(*s, vodstmtop::EmptyTable, [&] {
                CurrentDatabase(*e, statement)
                    .EmptyTable(statement.Item(0)->Name, statement.Item(1) != nullptr);
            });
        });
    // REPAIR and VERIFY answer whether errors were found as the statement's
    // execution result. REPAIR's STATISTICS clause changes nothing.
    auto verify = [e, s](TVODExprToken& statement, bool repair) {
        return Logged(*s, repair ? vodstmtop::RepairTable : vodstmtop::VerifyTable, [&] {
            TVODStatementDatabase& database = CurrentDatabase(*e, statement);
            const std::string& name = statement.Item(0)->Name;
            const bool structureOnly = statement.Item(1) != nullptr;
            const bool errors = repair ? database.RepairTable(name, structureOnly)
                                       : database.VerifyTable(name, structureOnly);
            e->Context()->ExecutionResult = errors;
        });
    };
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estRepair, 0),
        [verify](TVODExprToken& statement) { return verify(statement, true); });
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estVerify, 0),
        [verify](TVODExprToken& statement) { return verify(statement, false); });
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estOptimize, 0),
                                  [e, s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::OptimizeTable, [&] {
                                          const TVODExprToken* index = statement.Item(1);
                                          CurrentDatabase(*e, statement)
                                              .OptimizeTable(statement.Item(0)->Name,
                                                             index ? index->Name : std::string());
                                      });
                                  });
}

}  // namespace vodstmthandler
