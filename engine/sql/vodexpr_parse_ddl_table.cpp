// CREATE and ALTER of the catalog objects: tables (with their elements,
// alterations and attributes), views, indexes and text indexes, triggers,
// functions and procedures.
//
// Table statement items: 0 table name (sub-code 1 for TEMPORARY), 1 AS
// clause (items: query, WITH DATA clause or nil), 2 FROM UPDATES clause
// (items: updates name, store name), 3 element list (CREATE: clauses of
// code 1 holding a column, table constraint or LIKE clause) or
// alteration list (ALTER: clauses of code 1 ADD, 215 ALTER, 240 RENAME,
// 225 DROP holding the altered column or constraint), 4 to 16 the table
// attributes.
//
// Triggers, functions and procedures carry their routine (the six items
// of a definition) on their name node, and the statement's Text is the
// definition text that the routine's own entry reads back.

#include "engine/foundation/vodstring.h"
#include "engine/sql/vodexpr_stmt_grammar.h"

namespace vodstmt {

namespace {

// Reads the bodies of the catalog statements into a statement node supplied by the caller, adding
// items in a fixed order so that later code can find each part by its index. The parser is the
// shared state: a method expects it on the first token of its part and leaves it on the first
// token it did not use, so calls must follow the order of the SQL text. An absent optional part
// usually becomes a nil item, which keeps later indexes in place. Alterations are written onto the
// name node of the column or constraint they change.
PVODExprToken ParseColumnName(TVODExprParser& parser) {
    return ParseObjectName(parser, etkColumnName, "column name");
}

PVODExprToken ParseTableNameOf(TVODExprParser& parser, uint32_t flags) {
    return parser.ParseObjectTableName(flags & ~ectxSchemaQualifier, std::string());
}

// The query may stand in parentheses, but the WITH part has to be there in either case. For AS
// (SELECT ...) WITH NO DATA the result is a clause with the query, marked Parenthesized, and a nil
// second item.
PVODExprToken ParseAsQuery(TVODExprParser& parser, uint32_t flags) {
    PVODExprToken clause = NewClause(parser);
    const bool parenthesized = parser.AcceptTokenKind('(');
    // The caller's permissions are narrowed for this query: INTO is withdrawn and the restrictions
    // on ORDER BY and range are added, whatever the statement's own flags say.
    PVODExprToken query =
        parser.ParseQueryExpression((flags & ~ectxInto) | ectxNoOrderBy | ectxNoRange);
    if (parenthesized) {
        query->Parenthesized = true;
        parser.SkipTokenKind(')');
    }
    clause->AddItem(std::move(query));
    // The clause is created while the parser still stands on WITH. The word NO then discards it,
    // so a reader of the tree tells the two forms apart by whether this item is nil, as the clause
    // itself holds nothing.
    PVODExprToken withData = NewClause(parser);
    parser.SkipKeyword("WITH");
    if (parser.AcceptKeyword("NO"))
        withData.reset();
    parser.SkipKeyword("DATA");
    clause->AddItem(std::move(withData));
    return clause;
}

// Constraint words and LIKE are tested before the column name, because a column starts with a free
// name and would otherwise swallow them. The definition that follows a column name is stored on
// the name node itself.
PVODExprToken ParseTableElement(TVODExprParser& parser, uint32_t flags) {
    PVODExprToken element = NewClause(parser, eclElement);
    if (IsConstraintStart(parser)) {
        element->AddItem(ParseTableConstraint(parser, flags));
    } else if (parser.IsKeyword("LIKE")) {
        element->AddItem(ParseLikeClause(parser, flags));
    } else {
        PVODExprToken column = ParseColumnName(parser);
        ParseColumnDefinition(parser, *column, flags, false);
        element->AddItem(std::move(column));
    }
    return element;
}

// ALTER [ COLUMN ] name followed by one of the column actions; items 0 to 7.
void ReadColumnAlteration(TVODExprParser& parser, TVODExprToken& column, uint32_t flags) {
    // Each action has its own slot: default 2, description 5, position 6, restart value 7.
    // SetItemCount fills the node up to the slot, and AddItem then lands in it. For MOVE TO 3 the
    // count becomes 6, the constant 3 goes to index 6, and the Code tells which action was meant.
    if (parser.AcceptKeyword("AS")) {
        ParseColumnDefinition(parser, column, flags, true);
    } else if (parser.AcceptKeyword("MOVE")) {
        parser.SkipKeyword("TO");
        column.Code = eclMoveTo;
        column.SetItemCount(6);
        column.AddItem(parser.ParsePrimary(0));
    } else if (parser.AcceptKeyword("SET")) {
        column.Code = eclSetDefault;
        column.SetItemCount(2);
        column.AddItem(ParseDefaultValue(parser, false));
    } else if (parser.AcceptKeyword("DROP")) {
        parser.SkipKeyword("DEFAULT");
        // There is no value to store here, so the Code is the one sign of this action.
        column.Code = eclDropDefault;
    } else if (parser.AcceptKeyword("DESCRIPTION")) {
        column.Code = eclDescription;
        column.SetItemCount(5);
        column.AddItem(parser.ParsePrimary(0));
    } else if (parser.AcceptKeyword("RESTART")) {
        parser.SkipKeyword("WITH");
        column.Code = eclRestartWith;
        column.SetItemCount(7);
        column.AddItem(parser.ParsePrimary(0));
    } else {
        parser.RaiseExpected("SET, DROP, MOVE, DESCRIPTION, RESTART");
    }
    // Evens out the actions: a node that stopped at index 2 or 5 gets its remaining slots, so
    // readers can index up to 7 without checking the count.
    column.SetItemCount(8);
}

// The constraint node already carries the existing name. RENAME adds the new name as its item 0,
// ALTER adds a new body or a description, and DROP passes both tests and reads nothing further.
void ReadConstraintAlteration(TVODExprParser& parser, TVODExprToken& constraint, uint32_t flags,
                              uint8_t action) {
    if (action == estRename) {
        parser.SkipKeyword("TO");
        constraint.AddItem(ParseObjectName(parser, etkConstraint, "constraint name"));
    } else if (action == estAlter) {
        // A full redefinition reads the body as if it stood at table level, with an explicit
        // column list allowed even when the caller's flags forbid one. The error clause and the
        // description follow the body in that order.
        if (parser.AcceptKeyword("AS")) {
            ReadConstraintBody(parser, constraint,
                               (flags | ectxConstraintColumns) & ~ectxNoConstraintColumns);
            constraint.AddItem(ParseErrorClause(parser));
            constraint.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
        } else if (parser.AcceptKeyword("DESCRIPTION")) {
            constraint.Code = eclDescription;
            // The description goes to index 6 with the slots before it left empty, and the Code
            // keeps this short form apart from a full redefinition.
            constraint.SetItemCount(6);
            constraint.AddItem(parser.ParsePrimary(0));
        } else {
            parser.RaiseExpected("AS, DESCRIPTION");
        }
    }
}

// Works in two stages: the first word picks the action code, then the object is read by the rules
// of that action. ADD needs a complete definition, while the other three start from the name of an
// existing column or constraint.
PVODExprToken ParseAlteration(TVODExprParser& parser, uint32_t flags) {
    // ADD keeps this initial code, so an added column or constraint arrives in the same kind of
    // clause as an element of CREATE TABLE.
    uint8_t action = eclElement;
    if (parser.IsKeyword("ALTER"))
        action = estAlter;
    else if (parser.IsKeyword("RENAME"))
        action = estRename;
    else if (parser.IsKeyword("DROP"))
        action = estDrop;
    else if (!parser.IsKeyword("ADD"))
        parser.RaiseExpected("ADD, ALTER, RENAME, DROP");
    // Made before the action word is consumed, so that the clause points at ADD, ALTER, RENAME or
    // DROP and not at the object's name.
    PVODExprToken alteration = NewClause(parser, action);
    parser.NextToken();

    if (action == eclElement) {
        if (IsConstraintStart(parser)) {
            alteration->AddItem(ParseTableConstraint(parser, flags));
        } else {
            parser.AcceptKeyword("COLUMN");
            PVODExprToken column = ParseColumnName(parser);
            ParseColumnDefinition(parser, *column, flags, true);
            // AT gives the position of the new column and is nil when not written. The extra nil
            // after it holds a place for which ADD has no syntax.
            column->AddItem(ParseKeywordPrimary(parser, "AT"));
            column->AddItem(nullptr);
            alteration->AddItem(std::move(column));
        }
        return alteration;
    }

    if (IsConstraintStart(parser)) {
        // Only ADD takes a constraint without the word CONSTRAINT.
        parser.SkipKeyword("CONSTRAINT");
        PVODExprToken constraint = ParseObjectName(parser, etkConstraint, "constraint name");
        ReadConstraintAlteration(parser, *constraint, flags, action);
        alteration->AddItem(std::move(constraint));
        return alteration;
    }
    parser.AcceptKeyword("COLUMN");
    PVODExprToken column = ParseColumnName(parser);
    // DROP COLUMN takes neither branch: the bare name node is the whole alteration. RENAME puts
    // the new name under the old one, so old TO new becomes a node old with item 0 new.
    if (action == estAlter) {
        ReadColumnAlteration(parser, *column, flags);
    } else if (action == estRename) {
        parser.SkipKeyword("TO");
        column->AddItem(ParseColumnName(parser));
    }
    alteration->AddItem(std::move(column));
    return alteration;
}

// The trigger action code for BEFORE, AFTER or ERROR and the event word.
uint8_t ParseTriggerAction(TVODExprParser& parser) {
    // Codes by event: ALL, INSERT, UPDATE, DELETE, LOAD UPDATE.
    static constexpr uint8_t kBefore[] = {etaBeforeAll, etaBeforeInsert, etaBeforeUpdate,
                                          etaBeforeDelete, etaBeforeLoadUpdate};
    static constexpr uint8_t kAfter[] = {etaAfterAll, etaAfterInsert, etaAfterUpdate,
                                         etaAfterDelete, etaAfterLoadUpdate};
    static constexpr uint8_t kError[] = {etaErrorAll, etaErrorInsert, etaErrorUpdate,
                                         etaErrorDelete, etaErrorLoadUpdate};
    // The first word selects a table and the second an index into it. AFTER LOAD UPDATE selects
    // kAfter, matches LOAD at index 4, consumes UPDATE and returns etaAfterLoadUpdate. The three
    // tables and kEvents must therefore keep the same order of events.
    const uint8_t* codes = nullptr;
    if (parser.IsKeyword("BEFORE"))
        codes = kBefore;
    else if (parser.IsKeyword("AFTER"))
        codes = kAfter;
    else if (parser.IsKeyword("ERROR"))
        codes = kError;
    else
        parser.RaiseExpected("BEFORE, AFTER, ERROR");
    parser.NextToken();
    static constexpr const char* kEvents[] = {"ALL", "INSERT", "UPDATE", "DELETE", "LOAD"};
    for (int32_t i = 0; i < 5; ++i) {
        if (!parser.AcceptKeyword(kEvents[i]))
            continue;
        // LOAD is half of a two-word event, so its second word must be consumed before returning.
        if (i == 4)
            parser.SkipKeyword("UPDATE");
        return codes[i];
    }
    parser.RaiseExpected("ALL, INSERT, UPDATE, DELETE, LOAD UPDATE");
}

}  // namespace

void ReadCreateTable(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags,
                     bool temporary) {
    // The statement owns the name node, and the pointer is kept just to set the sub-code on it.
    TVODExprToken* table = statement.AddItem(ParseTableNameOf(parser, flags));
    table->SubCode = temporary ? 1 : 0;
    PVODExprToken asQuery;
    PVODExprToken fromUpdates;
    // Created for all three forms, so item 3 is an empty list and not nil when the table comes
    // from a query or from updates.
    PVODExprToken elements = NewClause(parser);
    if (parser.AcceptKeyword("AS")) {
        asQuery = ParseAsQuery(parser, flags);
    } else if (parser.IsKeyword("FROM")) {
        fromUpdates = NewClause(parser);
        parser.NextToken();
        parser.SkipKeyword("UPDATES");
        fromUpdates->AddItem(ParseObjectName(parser, etkUpdatesName, "updates name"));
        parser.SkipKeyword("IN");
        parser.SkipKeyword("STORE");
        fromUpdates->AddItem(ParseObjectName(parser, etkStoreName, "store name"));
    } else {
        // The element list needs at least one entry, because an element is parsed before the first
        // comma is looked for.
        parser.SkipTokenKind('(');
        do
            elements->AddItem(ParseTableElement(parser, flags));
        while (parser.AcceptTokenKind(','));
        parser.SkipTokenKind(')');
    }
    // The three items are added together after the branches, in index order and with nil for the
    // forms not used. ParseTableAttributes appends behind them, so dropping one would shift the
    // attributes away from index 4.
    statement.AddItem(std::move(asQuery));
    statement.AddItem(std::move(fromUpdates));
    statement.AddItem(std::move(elements));
    parser.ParseTableAttributes(statement);
}

void ReadAlterTable(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags) {
    statement.AddItem(ParseTableNameOf(parser, flags));
    // ALTER has no AS or FROM UPDATES form. The two nils keep the alteration list at index 3 and
    // the attributes from index 4, as in CREATE.
    statement.AddItem(nullptr);
    statement.AddItem(nullptr);
    PVODExprToken alterations = NewClause(parser);
    // The list may be empty: a statement that changes nothing but table attributes goes straight
    // on to them after the name.
    if (IsAnyKeyword(parser, {"ADD", "ALTER", "RENAME", "DROP"})) {
        do
            alterations->AddItem(ParseAlteration(parser, flags));
        while (parser.AcceptTokenKind(','));
    }
    statement.AddItem(std::move(alterations));
    parser.ParseTableAttributes(statement);
}

void ReadViewDefinition(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags) {
    statement.AddItem(ParseObjectName(parser, etkViewName, "view name"));
    parser.SkipKeyword("AS");
    // The span is closed before the check option is looked at, so Text holds the query alone,
    // without AS, WITH CHECK OPTION or the description.
    parser.BeginSpan();
    statement.AddItem(
        parser.ParseQueryExpression(flags & ~(ectxDynamicParams | ectxDatabaseQualifier)));
    parser.EndSpan(statement.Text);
    if (parser.IsKeyword("WITH") || parser.IsKeyword("WITHOUT")) {
        // The item has three states: true for WITH, false for WITHOUT, nil when neither is
        // written. The keyword is tested again here, so this must happen before NextToken moves
        // past it.
        statement.AddItem(NewBooleanConstant(parser, parser.IsKeyword("WITH")));
        parser.NextToken();
        parser.SkipKeyword("CHECK");
        parser.SkipKeyword("OPTION");
    } else {
        statement.AddItem(nullptr);
    }
    statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    statement.AddItem(ParseKeywordPrimary(parser, "VERSION"));
    statement.AddItem(ParseKeywordPrimary(parser, "ATTRIBUTES"));
}

void ReadIndexDefinition(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags,
                         bool textIndex) {
    // Items 0 to 3 are name, table, columns and description for both kinds. A text index goes on
    // with word length, filter column and word generator at 4 to 6, while a plain index ends at 3.
    statement.AddItem(ParseObjectName(parser, etkIndexName, "index name"));
    parser.SkipKeyword("ON");
    statement.AddItem(ParseTableNameOf(parser, flags));
    PVODExprToken columns = NewClause(parser);
    parser.SkipTokenKind('(');
    do {
        PVODExprToken column = ParseColumnName(parser);
        // This nil stands where a column reference keeps its subscript, so that the collation
        // comes at item 1 and, for a plain index, the sort direction at item 2.
        column->AddItem(nullptr);
        parser.ParseCollateAndOrdering(*column, textIndex ? 0 : ectxOrdering);
        // A text index covers exactly one column, so a comma after it is not accepted and the
        // closing parenthesis must follow.
        columns->AddItem(std::move(column));
    } while (!textIndex && parser.AcceptTokenKind(','));
    parser.SkipTokenKind(')');
    statement.AddItem(std::move(columns));
    statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    if (!textIndex)
        return;
    // The three clauses are optional but tried once each in this order, so one written ahead of
    // its turn is left unread.
    if (parser.AcceptKeyword("INDEXED")) {
        parser.SkipKeyword("WORD");
        parser.SkipKeyword("LENGTH");
        statement.AddItem(parser.ParsePrimary(0));
    } else {
        statement.AddItem(nullptr);
    }
    if (parser.AcceptKeyword("FILTER")) {
        parser.SkipKeyword("TYPE");
        parser.SkipKeyword("COLUMN");
        statement.AddItem(ParseColumnName(parser));
    } else {
        statement.AddItem(nullptr);
    }
    if (parser.AcceptKeyword("WORD")) {
        parser.SkipKeyword("GENERATOR");
        statement.AddItem(ParseObjectName(parser, etkWordGeneratorName, "word generator name"));
    } else {
        statement.AddItem(nullptr);
    }
}

void ReadTriggerDefinition(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags) {
    TVODExprToken* trigger =
        statement.AddItem(ParseObjectName(parser, etkTriggerName, "trigger name"));
    trigger->Code = ParseTriggerAction(parser);
    const uint8_t action = trigger->Code;
    // A column list makes sense where updates of single columns can fire the trigger. For other
    // actions OF is not recognised, and the text must go on with ON.
    const bool ofColumns = action == etaAfterAll || action == etaAfterUpdate ||
                           action == etaBeforeAll || action == etaBeforeUpdate;
    if (ofColumns && parser.IsKeyword("OF")) {
        PVODExprToken columns = NewClause(parser);
        parser.NextToken();
        do
            columns->AddItem(ParseColumnName(parser));
        while (parser.AcceptTokenKind(','));
        statement.AddItem(std::move(columns));
    } else {
        statement.AddItem(nullptr);
    }
    parser.SkipKeyword("ON");
    statement.AddItem(ParseTableNameOf(parser, flags));
    statement.AddItem(ParseKeywordPrimary(parser, "AT"));

    // Error triggers handle exceptions in their condition and body, and
    // their body may retry.
    const bool errorAction = action >= etaErrorAll;
    const uint32_t whenFlags = flags | (errorAction ? ectxExceptions : 0);
    statement.AddItem(ParseWhenClause(parser, whenFlags));
    const uint32_t bodyFlags =
        RoutineBodyFlags(flags) | (errorAction ? ectxExceptions | ectxRetry : 0);

    // The span starts after the WHEN clause, so table, condition and columns stay out of the
    // definition text. They are found in the statement's items.
    parser.BeginSpan();
    trigger->AddItem(parser.ParseParameterList(ectxNoParamList));
    trigger->AddItem(NewRowVariableList(parser));
    // A trigger lacks some parts of a routine. Padding to 5 puts the body at index 5, where a
    // six-item definition keeps it.
    trigger->SetItemCount(5);
    trigger->AddItem(parser.ParseRoutineBody(bodyFlags));
    std::string body;
    parser.EndSpan(body);
    // The header is rebuilt from the parsed name and quoted, so a name with spaces or reserved
    // words can still be read back.
    statement.Text = "TRIGGER " + QuoteText(trigger->Name, '"') + "\r\n" + body;
    statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
}

void ReadRoutineDefinition(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags,
                           bool function) {
    TVODExprToken* routine =
        statement.AddItem(function ? ParseObjectName(parser, etkFunctionName, "function name")
                                   : ParseObjectName(parser, etkProcedureName, "procedure name"));
    // Begins after the name, so the captured text starts with the parameters. The header is put in
    // front of it below, and the clauses from DESCRIPTION on are outside the span.
    parser.BeginSpan();
    if (function)
        ReadFunctionRoutine(parser, *routine, RoutineBodyFlags(flags));
    else
        ReadProcedureRoutine(parser, *routine, RoutineBodyFlags(flags) | ectxResultCursors);
    std::string definition;
    parser.EndSpan(definition);
    statement.Text = std::string(function ? "FUNCTION " : "PROCEDURE ") +
                     QuoteText(routine->Name, '"') + " " + definition;
    statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    statement.AddItem(ParseKeywordPrimary(parser, "VERSION"));
    statement.AddItem(ParseKeywordPrimary(parser, "ATTRIBUTES"));
}

}  // namespace vodstmt
