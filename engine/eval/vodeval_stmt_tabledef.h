#pragma once
// What the table statements share to fill a base table from a statement:
// the table clauses, column definitions, column and table constraints with
// their default names and backing indexes, foreign-key references, and the
// alterations of ALTER TABLE (each adding its alteration flags).

#include <cstdint>
#include <string>

#include "engine/eval/vodeval_stmt_util.h"

class TVODBaseTable;
class TVODColumn;
class TVODConstraint;

namespace vodstmthandler {

class TTableBuilder {
public:
    TTableBuilder(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                  TVODStatementDatabase& database, TVODBaseTable& table)
        : e_(evaluator), session_(session), database_(database), table_(table) {}

    // DESCRIPTION, VERSION, READONLY, ENCRYPTED, the page, block and buffer
    // sizes and ATTRIBUTES, as written.
    void ApplyTableClauses(TVODExprToken& statement);
    // A column, a table constraint or a LIKE clause of CREATE TABLE.
    void AddElement(TVODExprToken& element);
    // One alteration of ALTER TABLE (ADD, ALTER, RENAME or DROP of a column
    // or constraint), applied to the work copy this builder fills.
    void ApplyAlteration(TVODExprToken& alteration);

    // The alteration flags the alterations applied so far add.
    uint32_t Flags() const { return flags_; }

private:
    void ApplyColumnDefinition(TVODColumn& column, TVODExprToken& token);
    TVODColumn& AddColumn(TVODExprToken& token);
    void AddColumnConstraints(TVODColumn& column, TVODExprToken& token);
    void AddColumnConstraint(TVODColumn& column, TVODExprToken& token);
    TVODConstraint& AddConstraint(TVODExprToken& token);
    void ApplyConstraintBody(TVODConstraint& constraint, TVODExprToken& token);
    void ApplyErrorClause(TVODConstraint& constraint, TVODExprToken* clause);
    TVODColumn& ColumnNamed(const std::string& name);
    TVODConstraint& ConstraintNamed(const std::string& name);
    std::string DefaultTableConstraintName(int32_t type) const;
    void DefineConstraintIndex(TVODConstraint& constraint);
    void ApplyForeignKeyReference(TVODConstraint& constraint, TVODExprToken& token);
    // Flags of a key or check constraint added by an alteration.
    void FlagAddedConstraint(const TVODConstraint& constraint);

    // LIKE: the columns of another table (and, when asked, its keys,
    // checks, indexes and triggers).
    void CopyLikeTableColumns(TVODExprToken& token);
    void CopyLikeConstraints(TVODBaseTable& source);
    void CopyLikeIndexes(TVODBaseTable& source);
    void CopyLikeTriggers(TVODBaseTable& source);

    void AddColumnAt(TVODExprToken& token);
    void AlterColumn(TVODExprToken& token);
    void MoveColumn(TVODColumn& column, int32_t target);
    void RenameColumn(TVODExprToken& token);
    void DropColumn(TVODExprToken& token);
    void AlterConstraint(TVODExprToken& token);
    void RenameConstraint(TVODExprToken& token);
    void DropConstraint(TVODExprToken& token);

    TVODLocalExprEvaluator& e_;
    TVODStatementSession& session_;
    TVODStatementDatabase& database_;
    TVODBaseTable& table_;
    bool altering_ = false;
    uint32_t flags_ = 0;
};

}  // namespace vodstmthandler
