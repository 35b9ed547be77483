// INSERT, UPDATE and DELETE, and the security statements GRANT and
// REVOKE.
//
// INSERT, UPDATE and DELETE give a statement node whose single item is a
// query node laid out like a SELECT, so that execution and rendering
// treat them with the query machinery:
//
//   item  INSERT                   UPDATE                DELETE
//   0, 1  empty lists              empty lists           empty lists
//   2     column list              SET targets           nil
//   3     VALUES rows              SET values            nil
//   4     source query or nil      nil                   nil
//   5     nil                      nil                   nil
//   6     FROM list with the target table reference (items: nil, conditions, joins)
//   7     (absent)                 WHERE holder or nil   WHERE holder or nil

#include "engine/sql/vodexpr_stmt_grammar.h"

namespace vodstmt {

namespace {

// The query node of a data-manipulation statement with items 0 to 6; the
// parser stands on the target table.
PVODExprToken NewTargetQuery(TVODExprParser& parser, uint32_t flags, bool withCorrelation) {
    PVODExprToken query = parser.NewToken(etkQuery, 0);
    query->AddItem(NewClause(parser));
    query->AddItem(NewClause(parser));
    query->SetItemCount(eqiFrom + 1);
    PVODExprToken from = NewClause(parser);
    // A table reference that is never a derived table; INSERT reads no
    // correlation name, so that VALUES or SELECT is never taken for one.
    TVODExprToken* table = from->AddItem(parser.ParseTableName(flags));
    table->AddItem(nullptr);
    if (withCorrelation)
        parser.ParseCorrelationName(*table, false);
    table->AddItem(NewClause(parser));
    table->AddItem(NewClause(parser));
    query->SetItem(eqiFrom, std::move(from));
    return query;
}

PVODExprToken ParseWhereHolder(TVODExprParser& parser, uint32_t flags) {
    if (!parser.IsKeyword("WHERE"))
        return nullptr;
    PVODExprToken where = NewClause(parser);
    parser.NextToken();
    where->AddItem(parser.ParseWhereCondition(flags));
    return where;
}

// The target of a privilege: its name node tells the object kind.
PVODExprToken ParsePrivilegeObject(TVODExprParser& parser, uint32_t flags) {
    if (parser.AcceptKeyword("DATABASE"))
        return ParseObjectName(parser, etkDatabaseName, "database name");
    if (parser.AcceptKeyword("STORE"))
        return ParseObjectName(parser, etkStoreName, "store name");
    if (parser.AcceptKeyword("TABLE"))
        return parser.ParseObjectTableName(flags & ~ectxSchemaQualifier, std::string());
    if (parser.AcceptKeyword("VIEW"))
        return ParseObjectName(parser, etkViewName, "view name");
    if (parser.AcceptKeyword("PROCEDURE"))
        return ParseObjectName(parser, etkProcedureName, "procedure name");
    if (parser.AcceptKeyword("FUNCTION"))
        return ParseObjectName(parser, etkFunctionName, "function name");
    parser.RaiseExpected("DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION");
}

PVODExprToken ParseNameList(TVODExprParser& parser, uint8_t kind, const char* noun) {
    PVODExprToken list = NewClause(parser);
    do
        list->AddItem(ParseObjectName(parser, kind, noun));
    while (parser.AcceptTokenKind(','));
    return list;
}

}  // namespace

PVODExprToken ParseInsertStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    PVODExprToken statement = parser.NewToken(etkStatement, code);
    parser.NextToken();
    parser.SkipKeyword("INTO");
    TVODExprToken* query = statement->AddItem(NewTargetQuery(parser, flags, false));

    PVODExprToken columns = NewClause(parser);
    if (parser.AcceptTokenKind('(')) {
        do {
            // A query here is not a column: INSERT INTO t (SELECT ...) fails
            // at SELECT, as the parenthesis opens the column list.
            if (!parser.IsIdentifierToken() || parser.IsKeyword("SELECT"))
                parser.RaiseExpected("column name");
            columns->AddItem(parser.ParseColumnReference(ectxColumnQualifier));
        } while (parser.AcceptTokenKind(','));
        parser.SkipTokenKind(')');
    }
    query->SetItem(2, std::move(columns));

    PVODExprToken rows = NewClause(parser);
    if (parser.AcceptKeyword("VALUES")) {
        const uint32_t rowFlags = flags | ectxDynamicParams | ectxRowValues | ectxRowValueAlways;
        do
            rows->AddItem(parser.ParsePrimary(rowFlags));
        while (parser.AcceptTokenKind(','));
    } else if (parser.IsTokenKind('(') || parser.IsKeyword("SELECT")) {
        const bool parenthesized = parser.AcceptTokenKind('(');
        PVODExprToken source = parser.ParseQueryExpression(flags & ~ectxInto);
        if (parenthesized) {
            source->Parenthesized = true;
            parser.SkipTokenKind(')');
        }
        query->SetItem(4, std::move(source));
    } else {
        parser.RaiseExpected("VALUES, SELECT");
    }
    query->SetItem(3, std::move(rows));
    return statement;
}

PVODExprToken ParseUpdateStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    PVODExprToken statement = parser.NewToken(etkStatement, code);
    parser.NextToken();
    TVODExprToken* query = statement->AddItem(NewTargetQuery(parser, flags, true));
    parser.SkipKeyword("SET");
    PVODExprToken targets = NewClause(parser);
    PVODExprToken values = NewClause(parser);
    do {
        targets->AddItem(parser.ParsePrimary(ectxColumnQualifier | ectxRowValues));
        parser.SkipTokenKind('=');
        values->AddItem(parser.ParseExpression(flags | ectxDynamicParams | ectxRowValues));
    } while (parser.AcceptTokenKind(','));
    query->SetItem(2, std::move(targets));
    query->SetItem(3, std::move(values));
    query->AddItem(ParseWhereHolder(parser, flags));
    return statement;
}

PVODExprToken ParseDeleteStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    PVODExprToken statement = parser.NewToken(etkStatement, code);
    parser.NextToken();
    if (parser.AcceptKeyword("FILE")) {
        statement->Code = estDeleteFile;
        return ParseFileOperation(parser, std::move(statement));
    }
    if (!parser.AcceptKeyword("FROM"))
        parser.RaiseExpected("FROM, FILE");
    TVODExprToken* query = statement->AddItem(NewTargetQuery(parser, flags, true));
    query->AddItem(ParseWhereHolder(parser, flags));
    return statement;
}

PVODExprToken ParseGrantStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    const bool grant = code == estGrant;
    PVODExprToken statement = parser.NewToken(etkStatement, code);
    parser.NextToken();
    const char* const towards = grant ? "TO" : "FROM";
    if (!IsAnyKeyword(parser, {"ALL", "SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "ALTER",
                               "DROP", "MAINTAIN", "BACKUP", "RESTORE", "EXECUTE"})) {
        statement->Code = grant ? estGrantRoles : estRevokeRoles;
        statement->AddItem(ParseNameList(parser, etkRoleName, "role name"));
        parser.SkipKeyword(towards);
        statement->AddItem(ParseNameList(parser, etkUserName, "user name"));
        return statement;
    }
    statement->Code = grant ? estGrantPrivileges : estRevokePrivileges;
    PVODExprToken privileges = NewClause(parser);
    if (parser.IsKeyword("ALL")) {
        PVODExprToken all = parser.NewToken(etkPrivilege, 0);
        all->Name = "ALL";
        parser.NextToken();
        parser.SkipKeyword("PRIVILEGES");
        privileges->AddItem(std::move(all));
    } else {
        do
            privileges->AddItem(ParsePrivilege(parser));
        while (parser.AcceptTokenKind(','));
    }
    statement->AddItem(std::move(privileges));
    parser.SkipKeyword("ON");
    statement->AddItem(ParsePrivilegeObject(parser, flags));
    parser.SkipKeyword(towards);
    statement->AddItem(ParseNameList(parser, etkGrantee, "user or role name"));
    return statement;
}

}  // namespace vodstmt
