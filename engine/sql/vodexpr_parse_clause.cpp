// The clause readers shared by the statement grammars: object names,
// qualified table names, privileges, column lists, column definitions
// with their value clauses, constraints with referential actions, ERROR,
// DESCRIPTION and WHEN clauses, LIKE clauses, routine parameter and result
// lists, table attributes, job schedules with their day and month lists,
// and the target variables of FETCH.
//
// Column definition (items of the column name node, kind 12):
//   0 data type (kind 20)      3 NOT NULL clause (items: error code, message)
//   1 COMPRESSION clause       4 column constraints (clause of kind 15 nodes)
//   2 value clause: DEFAULT 156, GENERATED 165/166/157, COMPUTED 155
//   5 DESCRIPTION value
// Constraint (kind 15): code 174 PRIMARY KEY, 181 UNIQUE, 164 FOREIGN KEY
// or REFERENCES, 154 CHECK; items 0 own columns, 1 referenced table,
// 2 referenced columns, 3 update action, 4 delete action; the callers add
// 5 ERROR clause and, for table constraints, 6 DESCRIPTION.

#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_stmt_grammar.h"

namespace vodstmt {

namespace {

// The order is part of the result: ParseNameSlots uses the index as the slot, and ParseDayName
// stores index + 1, so Mon is 1 and Sun is 7. Reordering would change the meaning of parsed
// schedules.
constexpr const char* kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// The index is the slot in a month list, from 0 for Jan to 11 for Dec.
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The position of the current word in names, -1 when it is none of them.
int32_t FindWord(const TVODExprParser& parser, const char* const* names, int32_t count) {
    // A linear search that leaves the word current, so callers advance after they have used the
    // position. Nothing but count bounds the loop, so it must equal the length of the array
    // passed.
    for (int32_t i = 0; i < count; ++i)
        if (parser.IsKeyword(names[i]))
            return i;
    return -1;
}

// A list of names with one slot per name, filled by position.
PVODExprToken ParseNameSlots(TVODExprParser& parser, const char* const* names, int32_t count,
                             const char* duplicate, const char* missing) {
    PVODExprToken list = NewClause(parser);
    // All slots exist from the start and are nil until named. "Wed, Mon" fills slots 2 and 0 and
    // leaves the other five nil, so the written order is not kept.
    list->SetItemCount(count);
    do {
        // The -1 case has to be ruled out before the position is used as an index. It covers an
        // empty list as well as a comma with no name after it, and both give the same message.
        const int32_t found = FindWord(parser, names, count);
        if (found < 0)
            parser.RaiseInvalid(missing);
        if (list->Item(found))
            parser.RaiseInvalid(duplicate);
        PVODExprToken name = parser.NewToken(etkConstant, 0);
        // The text comes from the table, not from the input, so the node carries the table's
        // spelling of the name.
        name->Text = names[found];
        list->SetItem(found, std::move(name));
        parser.NextToken();
    } while (parser.AcceptTokenKind(','));
    return list;
}

// Reads exactly one day and numbers it from 1: Wed has index 2 and gives the text "3". Day lists,
// by contrast, use zero-based slots.
PVODExprToken ParseDayName(TVODExprParser& parser) {
    const int32_t found = FindWord(parser, kDayNames, 7);
    if (found < 0)
        parser.RaiseInvalid("a day must be specified");
    PVODExprToken day = parser.NewToken(etkConstant, 0);
    day->SetDataType(kDataTypeInteger);
    day->Text = IntToText(found + 1);
    parser.NextToken();
    return day;
}

// Reads CODE value MESSAGE value once ERROR has been passed. Callers hand in an empty clause, so
// the code becomes item 0 and the message item 1; both are mandatory once ERROR is written.
void ReadErrorValues(TVODExprParser& parser, TVODExprToken& node) {
    parser.SkipKeyword("CODE");
    node.AddItem(parser.ParsePrimary(0));
    parser.SkipKeyword("MESSAGE");
    node.AddItem(parser.ParsePrimary(0));
}

// Called after UPDATE or DELETE has been passed. The action is held in the clause's code alone;
// the clause has no items.
PVODExprToken ParseReferentialAction(TVODExprParser& parser) {
    PVODExprToken action = NewClause(parser);
    if (parser.IsKeyword("CASCADE")) {
        action->Code = eclCascade;
    } else if (parser.IsKeyword("RESTRICT")) {
        action->Code = eclRestrict;
    } else if (parser.AcceptKeyword("SET")) {
        if (parser.IsKeyword("NULL"))
            action->Code = eclSetNull;
        else if (parser.IsKeyword("DEFAULT"))
            action->Code = eclSetDefault;
        else
            parser.RaiseExpected("NULL, DEFAULT");
    } else if (parser.AcceptKeyword("NO")) {
        // NO ACTION gives nil, the same as an omitted action. It returns here because both of its
        // words are already passed, and the shared NextToken below would swallow the token after
        // them.
        parser.SkipKeyword("ACTION");
        return nullptr;
    } else {
        parser.RaiseExpected("CASCADE, SET, RESTRICT, NO");
    }
    // Passes CASCADE, RESTRICT, or the NULL or DEFAULT after SET, which were only peeked at above.
    parser.NextToken();
    return action;
}

// REFERENCES table ( columns ) [ ON UPDATE action ] [ ON DELETE action ],
// after the word REFERENCES: items 1 to 4 of the constraint.
void ReadReferences(TVODExprParser& parser, TVODExprToken& constraint, uint32_t flags) {
    constraint.AddItem(parser.ParseObjectTableName(flags & ~ectxSchemaQualifier, std::string()));
    // The referenced column list is mandatory, so the flags are forced. A column constraint
    // arrives with ectxNoConstraintColumns set, and without clearing it ParseColumnList would
    // return nil and leave the parenthesis unread.
    constraint.AddItem(
        ParseColumnList(parser, (flags | ectxConstraintColumns) & ~ectxNoConstraintColumns));
    PVODExprToken onUpdate;
    PVODExprToken onDelete;
    // ON UPDATE has to come before ON DELETE. "ON UPDATE CASCADE ON DELETE SET NULL" fills both
    // actions; after a leading ON DELETE no second ON is looked for.
    if (parser.AcceptKeyword("ON")) {
        if (parser.AcceptKeyword("UPDATE")) {
            onUpdate = ParseReferentialAction(parser);
            if (parser.AcceptKeyword("ON")) {
                parser.SkipKeyword("DELETE");
                onDelete = ParseReferentialAction(parser);
            }
        } else if (parser.AcceptKeyword("DELETE")) {
            onDelete = ParseReferentialAction(parser);
        } else {
            parser.RaiseExpected("UPDATE, DELETE");
        }
    }
    // Both actions are appended even when nil, so this function adds four items in every case and
    // the callers can rely on the total.
    constraint.AddItem(std::move(onUpdate));
    constraint.AddItem(std::move(onDelete));
}

// ( START WITH start [ , INCREMENT BY step ] ) of an identity column.
void ReadIdentityOptions(TVODExprParser& parser, TVODExprToken& node) {
    if (!parser.AcceptTokenKind('(')) {
        // With no parentheses both the start and the step exist as nil items, which tells a reader
        // that neither was stated.
        node.SetItemCount(2);
        return;
    }
    parser.SkipKeyword("START");
    parser.SkipKeyword("WITH");
    node.AddItem(parser.ParsePrimary(0));
    if (parser.AcceptTokenKind(',')) {
        parser.SkipKeyword("INCREMENT");
        parser.SkipKeyword("BY");
        node.AddItem(parser.ParsePrimary(0));
    }
    parser.SkipTokenKind(')');
}

PVODExprToken ParseGenerated(TVODExprParser& parser) {
    PVODExprToken node = NewClause(parser);
    parser.NextToken();  // GENERATED
    if (parser.AcceptKeyword("ALWAYS")) {
        parser.SkipKeyword("AS");
        // IDENTITY must be tested before the expression is read, or it would be taken as the start
        // of one.
        if (parser.AcceptKeyword("IDENTITY")) {
            node->Code = eclGeneratedIdentity;
            ReadIdentityOptions(parser, *node);
        } else {
            node->Code = eclGeneratedExpr;
            // The span opens after AS has been passed and closes right after the expression, so
            // the node's text holds the expression's source without the keywords around it.
            parser.BeginSpan();
            node->AddItem(parser.ParseExpression(ectxNotNullToCaller));
            parser.EndSpan(node->Text);
        }
    } else if (parser.AcceptKeyword("BY")) {
        parser.SkipKeyword("DEFAULT");
        parser.SkipKeyword("AS");
        parser.SkipKeyword("IDENTITY");
        // BY DEFAULT exists only for identity columns, so there is no expression form here. It has
        // the same items as GENERATED ALWAYS AS IDENTITY and differs only by its code.
        node->Code = eclGeneratedByDefault;
        ReadIdentityOptions(parser, *node);
    } else {
        parser.RaiseExpected("ALWAYS, BY");
    }
    return node;
}

PVODExprToken ParseComputed(TVODExprParser& parser) {
    PVODExprToken node = NewClause(parser, eclComputed);
    parser.NextToken();  // COMPUTED
    parser.SkipKeyword("ALWAYS");
    parser.SkipKeyword("AS");
    parser.BeginSpan();
    // Compared with a generated expression this adds ectxNoUserFunctions. ectxNotNullToCaller is
    // passed in both, and ParseColumnDefinition looks for a NOT NULL clause right after the value
    // clause.
    node->AddItem(parser.ParseExpression(ectxNoUserFunctions | ectxNotNullToCaller));
    parser.EndSpan(node->Text);
    return node;
}

// The words that end the constraint list of a column definition.
bool EndsColumnDefinition(const TVODExprParser& parser, bool forAlter) {
    if (parser.IsTokenKind(',') || parser.IsTokenKind(elxEnd) || IsTerminator(parser))
        return true;
    // In an ALTER, AT also ends the definition, while a closing parenthesis and READONLY do not. A
    // word missing from the list that applies would be handed to ParseConstraintDefinition and
    // rejected there as no constraint, so a new clause that may follow a column must be added
    // here.
    if (forAlter)
        return IsAnyKeyword(parser, {"DESCRIPTION", "AT", "VERSION", "ATTRIBUTES", "ENCRYPTED",
                                     "INDEX", "BLOB", "PUBLISH", "MAX"});
    return parser.IsTokenKind(')') ||
           IsAnyKeyword(parser, {"DESCRIPTION", "VERSION", "ATTRIBUTES", "READONLY", "ENCRYPTED",
                                 "INDEX", "BLOB", "PUBLISH", "MAX"});
}

PVODExprToken ParseParameter(TVODExprParser& parser, uint32_t flags) {
    // IN is the default and may be written or left out. OUT and INOUT are accepted only when the
    // caller passes ectxOutputParams.
    uint8_t mode = eprmIn;
    if (parser.IsKeyword("OUT") || parser.IsKeyword("INOUT")) {
        if (!(flags & ectxOutputParams))
            parser.RaiseInvalid("output parameters not allowed");
        // The mode is taken from the current word, so this must come before the word is passed.
        mode = parser.IsKeyword("OUT") ? eprmOut : eprmInOut;
        parser.NextToken();
    } else {
        parser.AcceptKeyword("IN");
    }
    PVODExprToken parameter = ParseObjectName(parser, etkRoutineParam, "parameter name");
    // The parameter's mode is kept in the node's code. Item 0 is the data type and item 1 the
    // description or nil.
    parameter->Code = mode;
    PVODExprToken type = parser.NewToken(etkDataType, 0);
    parser.ParseDataType(*type, flags, false, false);
    parameter->AddItem(std::move(type));
    parameter->AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    return parameter;
}

}  // namespace

// ---- small makers and tests ---------------------------------------------------------------

PVODExprToken NewClause(const TVODExprParser& parser, uint8_t code) {
    return parser.NewToken(etkClause, code);
}

PVODExprToken NewBooleanConstant(const TVODExprParser& parser, bool value) {
    PVODExprToken constant = parser.NewToken(etkConstant, 0);
    constant->SetDataType(kDataTypeBoolean);
    constant->Text = value ? "TRUE" : "FALSE";
    return constant;
}

// Sets no data type, unlike NewBooleanConstant, so the two do not give identical nodes for TRUE.
PVODExprToken NewTrueConstant(const TVODExprParser& parser) {
    PVODExprToken constant = parser.NewToken(etkConstant, 0);
    constant->Text = "TRUE";
    return constant;
}

bool IsAnyKeyword(const TVODExprParser& parser, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (parser.IsKeyword(word))
            return true;
    return false;
}

bool IsTerminator(const TVODExprParser& parser) {
    return parser.IsTokenKind(static_cast<uint8_t>(parser.Terminator()));
}

// Returns nil without consuming anything when the keyword is absent. Callers pass the result
// straight to AddItem, so an absent option still takes up its position.
PVODExprToken ParseKeywordPrimary(TVODExprParser& parser, const char* keyword) {
    if (!parser.AcceptKeyword(keyword))
        return nullptr;
    return parser.ParsePrimary(0);
}

PVODExprToken ParseKeywordClause(TVODExprParser& parser, std::initializer_list<const char*> words) {
    // The first word alone decides, and the others are then passed in order. The list must have at
    // least one word, since its first element is read before the loop.
    if (!parser.IsKeyword(*words.begin()))
        return nullptr;
    PVODExprToken clause = NewClause(parser);
    for (const char* word : words)
        parser.SkipKeyword(word);
    return clause;
}

// ---- names ------------------------------------------------------------------------------

PVODExprToken ParseObjectName(TVODExprParser& parser, uint8_t kind, const char* noun) {
    // The noun serves only the error message; what the name stands for is recorded in kind. The
    // name is taken from the current token before the parser moves on.
    if (!parser.IsIdentifierToken())
        parser.RaiseExpected(noun);
    PVODExprToken name = parser.NewToken(kind, 0);
    name->Name = parser.TokenValue();
    parser.NextToken();
    return name;
}

PVODExprToken ParsePrivilege(TVODExprParser& parser) {
    // The accepted words appear twice, here and in the error text, so a new privilege belongs in
    // both.
    if (!IsAnyKeyword(parser, {"SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "ALTER", "DROP",
                               "MAINTAIN", "BACKUP", "RESTORE", "EXECUTE"}))
        parser.RaiseExpected(
            "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, "
            "EXECUTE");
    PVODExprToken privilege = parser.NewToken(etkPrivilege, 0);
    privilege->Name = parser.TokenText();
    parser.NextToken();
    return privilege;
}

PVODExprToken ParseTableList(TVODExprParser& parser, const std::string& database) {
    // Without TABLES the result is nil, not an empty list, which lets callers tell "no list" from
    // a list. When TABLES is written at least one table must follow, and those without a database
    // of their own get the one passed in.
    if (!parser.IsKeyword("TABLES"))
        return nullptr;
    PVODExprToken list = NewClause(parser);
    parser.NextToken();
    do
        list->AddItem(parser.ParseObjectTableName(0, database));
    while (parser.AcceptTokenKind(','));
    return list;
}

// ---- columns and constraints ------------------------------------------------------------

PVODExprToken ParseColumnList(TVODExprParser& parser, uint32_t flags) {
    // Two flags give three behaviours: ectxNoConstraintColumns reads nothing,
    // ectxConstraintColumns demands a parenthesised list, and with neither the list is optional.
    // The first wins when both are set, which is why callers that demand a list also clear it.
    if (flags & ectxNoConstraintColumns)
        return nullptr;
    if (!(flags & ectxConstraintColumns) && !parser.IsTokenKind('('))
        return nullptr;
    PVODExprToken list = NewClause(parser);
    parser.SkipTokenKind('(');
    do
        list->AddItem(ParseObjectName(parser, etkColumnName, "column name"));
    while (parser.AcceptTokenKind(','));
    parser.SkipTokenKind(')');
    return list;
}

PVODExprToken ParseErrorClause(TVODExprParser& parser) {
    if (!parser.IsKeyword("ERROR"))
        return nullptr;
    PVODExprToken clause = NewClause(parser);
    parser.NextToken();
    ReadErrorValues(parser, *clause);
    return clause;
}

PVODExprToken ParseWhenClause(TVODExprParser& parser, uint32_t flags) {
    if (!parser.IsKeyword("WHEN"))
        return nullptr;
    PVODExprToken clause = NewClause(parser);
    parser.NextToken();
    // The condition's source text is kept in the clause beside the parsed expression. The span
    // starts after WHEN, so that word is not part of it.
    parser.BeginSpan();
    clause->AddItem(parser.ParseExpression(flags));
    parser.EndSpan(clause->Text);
    return clause;
}

bool IsConstraintStart(const TVODExprParser& parser) {
    // REFERENCES is left out because ReadConstraintBody accepts it as a first word only when
    // ectxConstraintColumns is clear, that is, not for a table constraint.
    return IsAnyKeyword(parser, {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK"});
}

PVODExprToken ParseTableConstraint(TVODExprParser& parser, uint32_t flags) {
    // A table constraint has to name its own columns, so the flags are forced to demand the list.
    // The definition comes back with five items, which puts ERROR at 5 and DESCRIPTION at 6.
    PVODExprToken constraint = parser.ParseConstraintDefinition((flags | ectxConstraintColumns) &
                                                                ~ectxNoConstraintColumns);
    constraint->AddItem(ParseErrorClause(parser));
    constraint->AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    return constraint;
}

void ReadConstraintBody(TVODExprParser& parser, TVODExprToken& constraint, uint32_t flags) {
    if (parser.AcceptKeyword("PRIMARY")) {
        parser.SkipKeyword("KEY");
        constraint.Code = eclPrimaryKey;
        constraint.AddItem(ParseColumnList(parser, flags));
    } else if (parser.AcceptKeyword("UNIQUE")) {
        constraint.Code = eclUnique;
        constraint.AddItem(ParseColumnList(parser, flags));
    } else if (parser.AcceptKeyword("FOREIGN")) {
        parser.SkipKeyword("KEY");
        constraint.Code = eclForeignKey;
        constraint.AddItem(ParseColumnList(parser, flags));
        parser.SkipKeyword("REFERENCES");
        // ReadReferences adds four items to the one above, so the constraint already has its five
        // and needs no padding.
        ReadReferences(parser, constraint, flags);
        return;
    } else if (!(flags & ectxConstraintColumns) && parser.AcceptKeyword("REFERENCES")) {
        constraint.Code = eclForeignKey;
        // The short form, without FOREIGN KEY, belongs to a single column. That column is the one
        // being defined, so no own column list is recorded.
        constraint.AddItem(nullptr);
        ReadReferences(parser, constraint, flags);
        return;
    } else if (parser.AcceptKeyword("CHECK")) {
        constraint.Code = eclCheck;
        // For CHECK, item 0 is the condition and not a column list, and its source goes to the
        // constraint's text. A reader must look at the code before it interprets item 0.
        parser.BeginSpan();
        constraint.AddItem(parser.ParseExpression(0));
        parser.EndSpan(constraint.Text);
    } else {
        parser.RaiseExpected("PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK");
    }
    // PRIMARY KEY, UNIQUE and CHECK have one item so far. Padding to five leaves 1 to 4 nil, so
    // the ERROR clause the callers append lands at 5 for these kinds too.
    constraint.SetItemCount(5);
}

PVODExprToken ParseDefaultValue(TVODExprParser& parser, bool withKeyword) {
    PVODExprToken clause = NewClause(parser, eclDefault);
    // With withKeyword the current token must be DEFAULT; without it the parser must already stand
    // on the first token of the value.
    if (withKeyword)
        parser.NextToken();  // DEFAULT
    parser.BeginSpan();
    PVODExprToken value = parser.ParseAdditive(0);
    // The source text is stored before the type test that may put the X back: for X'0A' the span
    // gives '0A' in quotes, and the stored text becomes X'0A'.
    parser.EndSpan(clause->Text);
    // The span of a hexadecimal constant starts at its quote.
    if (value->DataType == kDataTypeByte)
        clause->Text = "X" + clause->Text;
    // The value moves into the clause last, because its data type is still needed by the test
    // above.
    clause->AddItem(std::move(value));
    return clause;
}

void ParseColumnDefinition(TVODExprParser& parser, TVODExprToken& column, uint32_t flags,
                           bool forAlter) {
    // Six items are appended in a fixed order, whatever is written. For "INTEGER DEFAULT 0 NOT
    // NULL" item 0 is the type, 2 the default clause and 3 a clause with two nil items, while 1, 4
    // and 5 are nil. The column node must have no items on entry for these positions to hold.
    PVODExprToken type = parser.NewToken(etkDataType, 0);
    parser.ParseDataType(*type, flags, true, false);
    column.AddItem(std::move(type));

    // The value is wrapped in a clause, unlike DESCRIPTION at the end, so a reader finds it one
    // level down, as item 0 of item 1.
    if (parser.IsKeyword("COMPRESSION")) {
        PVODExprToken compression = NewClause(parser);
        parser.NextToken();
        compression->AddItem(parser.ParsePrimary(0));
        column.AddItem(std::move(compression));
    } else {
        column.AddItem(nullptr);
    }

    // At most one value clause is read. A second one would reach the constraint loop below and be
    // rejected there.
    if (parser.IsKeyword("GENERATED"))
        column.AddItem(ParseGenerated(parser));
    else if (parser.IsKeyword("COMPUTED"))
        column.AddItem(ParseComputed(parser));
    else if (parser.IsKeyword("DEFAULT"))
        column.AddItem(ParseDefaultValue(parser, true));
    else
        column.AddItem(nullptr);

    if (parser.IsKeyword("NOT")) {
        // The presence of this clause is what marks the column as NOT NULL. Its two items exist
        // even without ERROR, as nil.
        PVODExprToken notNull = NewClause(parser);
        parser.NextToken();
        parser.SkipKeyword("NULL");
        if (parser.AcceptKeyword("ERROR"))
            ReadErrorValues(parser, *notNull);
        else
            notNull->SetItemCount(2);
        column.AddItem(std::move(notNull));
    } else {
        column.AddItem(nullptr);
    }

    if (EndsColumnDefinition(parser, forAlter)) {
        column.AddItem(nullptr);
    } else {
        PVODExprToken constraints = NewClause(parser);
        // Tells ReadConstraintBody that it works for a single column: PRIMARY KEY and UNIQUE read
        // no column list, and the short REFERENCES form is accepted.
        const uint32_t constraintFlags = (flags & ~ectxConstraintColumns) | ectxNoConstraintColumns;
        do {
            PVODExprToken constraint = parser.ParseConstraintDefinition(constraintFlags);
            // Becomes item 5 of the constraint. No DESCRIPTION is read here, because after the
            // constraints that word describes the column and ends the loop.
            constraint->AddItem(ParseErrorClause(parser));
            constraints->AddItem(std::move(constraint));
        } while (!EndsColumnDefinition(parser, forAlter));
        column.AddItem(std::move(constraints));
    }

    column.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
}

PVODExprToken ParseLikeClause(TVODExprParser& parser, uint32_t flags) {
    static constexpr const char* kOptions[] = {"IDENTITY",    "DEFAULTS", "GENERATED",
                                               "CONSTRAINTS", "INDEXES",  "TRIGGERS"};
    constexpr int32_t kOptionCount = 6;
    parser.NextToken();  // LIKE
    PVODExprToken table = parser.ParseObjectTableName(flags, std::string());
    // The result is the table name node itself, with one slot per option in the order of kOptions.
    // A filled slot means the option was included.
    table->SetItemCount(kOptionCount);
    // Captures table by reference and recomputes the list on each call, so it reflects the options
    // included so far. It ends the loop and also supplies the error text.
    auto notIncluded = [&table]() {
        std::string list;
        for (int32_t i = 0; i < kOptionCount; ++i)
            if (!table->Item(i))
                list += (list.empty() ? "" : ", ") + std::string(kOptions[i]);
        return list;
    };
    // Once all six options are included the list is empty and a further INCLUDING or EXCLUDING
    // stays unread.
    while (!notIncluded().empty() &&
           (parser.IsKeyword("INCLUDING") || parser.IsKeyword("EXCLUDING"))) {
        const bool including = parser.IsKeyword("INCLUDING");
        parser.NextToken();
        const int32_t option = FindWord(parser, kOptions, kOptionCount);
        // Including an option twice is an error, and the message names those still open. EXCLUDING
        // only has to name a known option; it fills no slot.
        if (option < 0 || (including && table->Item(option)))
            parser.RaiseExpected(notIncluded());
        if (including)
            table->SetItem(option, NewClause(parser));
        parser.NextToken();
    }
    return table;
}

// ---- schedules ---------------------------------------------------------------------------

void ParseSchedule(TVODExprParser& parser, TVODExprToken& statement) {
    // Only some of the parts are set for a given schedule, yet six items are appended in the end:
    // schedule, count, days, day of month, ordinal, months. The schedule's sub-code says which of
    // them matter.
    PVODExprToken schedule = NewClause(parser);
    PVODExprToken count;
    PVODExprToken days;
    PVODExprToken dayOfMonth;
    PVODExprToken ordinal;
    PVODExprToken months;
    auto optionalDays = [&]() {
        if (parser.AcceptKeyword("ON"))
            days = parser.ParseDayList();
    };
    // For the weekly forms the day list is mandatory, so ON is passed without a test; in
    // optionalDays a missing ON leaves days nil.
    auto requiredDays = [&]() {
        parser.SkipKeyword("ON");
        days = parser.ParseDayList();
    };

    if (parser.AcceptKeyword("ONCE")) {
        schedule->SubCode = 0;
    } else if (parser.AcceptKeyword("HOURLY")) {
        schedule->SubCode = 6;
        optionalDays();
    } else if (parser.AcceptKeyword("DAILY")) {
        schedule->SubCode = 1;
        optionalDays();
    } else if (parser.AcceptKeyword("WEEKLY")) {
        schedule->SubCode = 2;
        requiredDays();
    } else if (parser.AcceptKeyword("MONTHLY")) {
        schedule->SubCode = 3;
        parser.SkipKeyword("ON");
        // MONTHLY has two exclusive forms: DAY with a value, or a weekday with an optional
        // ordinal. One of dayOfMonth and ordinal is therefore nil.
        if (parser.AcceptKeyword("DAY")) {
            dayOfMonth = parser.ParsePrimary(0);
        } else {
            static constexpr const char* kOrdinals[] = {"FIRST", "SECOND", "THIRD", "FOURTH",
                                                        "LAST"};
            ordinal = parser.NewToken(etkConstant, 0);
            ordinal->SetDataType(kDataTypeInteger);
            const int32_t position = FindWord(parser, kOrdinals, 5);
            // Without FIRST to LAST the ordinal's text stays as created, and only the weekday is
            // recorded. "SECOND Tue OF Jan, Jul" gives the text "2", a day item with text "2", and
            // month slots 0 and 6.
            if (position >= 0) {
                ordinal->Text = IntToText(position + 1);
                parser.NextToken();
            }
            ordinal->AddItem(ParseDayName(parser));
        }
        parser.SkipKeyword("OF");
        months = parser.ParseMonthList();
    } else if (parser.AcceptKeyword("EVERY")) {
        // The count comes before its unit, so it is read first and the unit then picks the
        // sub-code. "EVERY 2 WEEKS ON Mon, Fri" gives sub-code 5, the count 2 and day slots 0 and
        // 4. DAYS takes no day list.
        count = parser.ParsePrimary(0);
        if (parser.AcceptKeyword("MINUTES")) {
            schedule->SubCode = 8;
            optionalDays();
        } else if (parser.AcceptKeyword("HOURS")) {
            schedule->SubCode = 7;
            optionalDays();
        } else if (parser.AcceptKeyword("DAYS")) {
            schedule->SubCode = 4;
        } else if (parser.AcceptKeyword("WEEKS")) {
            schedule->SubCode = 5;
            requiredDays();
        } else {
            parser.RaiseExpected("DAYS, WEEKS");
        }
    } else {
        parser.RaiseExpected("ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY");
    }
    statement.AddItem(std::move(schedule));
    statement.AddItem(std::move(count));
    statement.AddItem(std::move(days));
    statement.AddItem(std::move(dayOfMonth));
    statement.AddItem(std::move(ordinal));
    statement.AddItem(std::move(months));
}

}  // namespace vodstmt

using namespace vodstmt;

// ---- the parser's public clause readers ----------------------------------------------------

PVODExprToken TVODExprParser::ParseObjectTableName(uint32_t flags,
                                                   const std::string& defaultDatabase) {
    PVODExprToken table = ParseTableName(flags);
    // The kind is overwritten so that the node counts as the name of a database object, whatever
    // kind ParseTableName gave it.
    table->Kind = etkTableName;
    // A database written in the statement wins; the default only fills a gap and may itself be
    // empty.
    if (table->DatabaseName.empty())
        table->DatabaseName = defaultDatabase;
    return table;
}

PVODExprToken TVODExprParser::ParseConstraintDefinition(uint32_t flags) {
    const bool named = AcceptKeyword("CONSTRAINT");
    // The name is checked before the node is built. Without the word CONSTRAINT no name is read
    // and the Name field is left as created.
    if (named && !IsIdentifierToken())
        RaiseExpected("constraint name");
    PVODExprToken constraint = NewToken(etkConstraint, 0);
    if (named) {
        constraint->Name = TokenValue();
        NextToken();
    }
    ReadConstraintBody(*this, *constraint, flags);
    return constraint;
}

PVODExprToken TVODExprParser::ParseParameterList(uint32_t flags) {
    PVODExprToken list = NewClause(*this);
    // The result is never nil: a suppressed list, a missing parenthesis and "()" all give an empty
    // clause. With ectxNoParamList set, the test stops before the parenthesis is consumed, so it
    // stays current for the caller.
    if ((flags & ectxNoParamList) || !AcceptTokenKind('('))
        return list;
    if (AcceptTokenKind(')'))
        return list;
    do
        list->AddItem(ParseParameter(*this, flags));
    while (AcceptTokenKind(','));
    SkipTokenKind(')');
    return list;
}

PVODExprToken TVODExprParser::ParseReturnsClause(uint32_t flags) {
    // The result type is wrapped as a one-item list holding a parameter called Result, so it has
    // the same outer shape as a parameter list. Reading starts directly at the data type, so any
    // word introducing it must already be passed.
    PVODExprToken list = NewClause(*this);
    PVODExprToken result = NewToken(etkRoutineParam, eprmResult);
    result->Name = "Result";
    PVODExprToken type = NewToken(etkDataType, 0);
    ParseDataType(*type, flags, false, false);
    result->AddItem(std::move(type));
    list->AddItem(std::move(result));
    return list;
}

void TVODExprParser::ParseTableAttributes(TVODExprToken& statement) {
    // The statement must hold exactly four items on entry, or the positions noted here shift. The
    // attributes are looked for in this order only; the buffer sizes further down are the
    // exception.
    statement.AddItem(ParseKeywordPrimary(*this, "DESCRIPTION"));  // 4
    statement.AddItem(ParseKeywordPrimary(*this, "VERSION"));      // 5
    if (IsKeyword("READONLY") || IsKeyword("READWRITE")) {         // 6
        // The item has three states: TRUE for READONLY, FALSE for READWRITE, and nil when neither
        // is written. The word must be tested before it is passed.
        statement.AddItem(NewBooleanConstant(*this, IsKeyword("READONLY")));
        NextToken();
    } else {
        statement.AddItem(nullptr);
    }
    if (IsKeyword("ENCRYPTED") || IsKeyword("UNENCRYPTED")) {  // 7
        statement.AddItem(NewBooleanConstant(*this, IsKeyword("ENCRYPTED")));
        NextToken();
    } else {
        statement.AddItem(nullptr);
    }
    if (AcceptKeyword("INDEX")) {  // 8
        SkipKeyword("PAGE");
        SkipKeyword("SIZE");
        statement.AddItem(ParsePrimary(0));
    } else {
        statement.AddItem(nullptr);
    }
    if (AcceptKeyword("BLOB")) {  // 9
        SkipKeyword("BLOCK");
        SkipKeyword("SIZE");
        statement.AddItem(ParsePrimary(0));
    } else {
        statement.AddItem(nullptr);
    }
    PVODExprToken publishBlockSize;    // 10
    PVODExprToken publishCompression;  // 11
    if (AcceptKeyword("PUBLISH")) {
        // The two settings share the word PUBLISH. After the block size a second PUBLISH may bring
        // the compression, but once the compression has come first no block size is looked for.
        if (AcceptKeyword("BLOCK")) {
            SkipKeyword("SIZE");
            publishBlockSize = ParsePrimary(0);
            if (AcceptKeyword("PUBLISH")) {
                SkipKeyword("COMPRESSION");
                publishCompression = ParsePrimary(0);
            }
        } else if (AcceptKeyword("COMPRESSION")) {
            publishCompression = ParsePrimary(0);
        } else {
            RaiseExpected("BLOCK, COMPRESSION");
        }
    }
    statement.AddItem(std::move(publishBlockSize));
    statement.AddItem(std::move(publishCompression));

    // The four buffer sizes (12 to 15) in any order, each once.
    static constexpr const char* kBuffers[] = {"ROW", "INDEX", "BLOB", "PUBLISH"};
    PVODExprToken sizes[4];
    // Gives the lowest empty buffer position, or -1 when all four are set.
    auto firstMissing = [&sizes]() {
        for (int32_t i = 0; i < 4; ++i)
            if (!sizes[i])
                return i;
        return -1;
    };
    // The order of the tests matters: once all sizes are set, MAX is no longer consumed. It also
    // ensures that firstMissing is not -1 when it picks the name for the error below.
    while (firstMissing() >= 0 && AcceptKeyword("MAX")) {
        const int32_t buffer = FindWord(*this, kBuffers, 4);
        // An unknown buffer and a repeated one are treated alike, and the message names the first
        // buffer still missing. "MAX BLOB" before "MAX ROW" fills sizes 2 and 0, which become
        // items 14 and 12.
        if (buffer < 0 || sizes[buffer])
            RaiseExpected(kBuffers[firstMissing()]);
        NextToken();
        SkipKeyword("BUFFER");
        SkipKeyword("SIZE");
        sizes[buffer] = ParsePrimary(0);
    }
    // Appends in table order, whatever the written order, with nil for a size that was not given.
    for (PVODExprToken& size : sizes)
        statement.AddItem(std::move(size));
    statement.AddItem(ParseKeywordPrimary(*this, "ATTRIBUTES"));  // 16
}

PVODExprToken TVODExprParser::ParseDayList() {
    // The literal count must match the name table, for it sets both the number of slots and the
    // range searched.
    return ParseNameSlots(*this, kDayNames, 7, "duplicate day specified",
                          "at least one day must be specified");
}

PVODExprToken TVODExprParser::ParseMonthList() {
    return ParseNameSlots(*this, kMonthNames, 12, "duplicate month specified",
                          "at least one month must be specified");
}

PVODExprToken TVODExprParser::ParseTargetVariable(uint32_t flags) {
    if (!IsIdentifierToken())
        RaiseExpected("variable name");
    PVODExprToken variable = NewToken(etkVariableRef, 0);
    variable->Name = TokenValue();
    NextToken();
    if (AcceptTokenKind('[')) {
        // A subscript turns the node from a plain variable into an array element. Item 0 is then a
        // clause holding the index, and nil for a plain variable.
        variable->Kind = etkArrayElementRef;
        PVODExprToken index = NewClause(*this);
        // ectxWildcard is cleared for the subscript alone; the collation and ordering step below
        // still gets the caller's flags unchanged.
        index->AddItem(ParseAdditive(flags & ~ectxWildcard));
        SkipTokenKind(']');
        variable->AddItem(std::move(index));
    } else {
        variable->AddItem(nullptr);
    }
    ParseCollateAndOrdering(*variable, flags);
    return variable;
}
