// The procedural statements of routine, script, job and trigger bodies:
// declarations, assignments and message settings, RAISE, RETRY, ABORT,
// IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, transactions,
// dynamic statements, cursor statements and CALL. Every node is a kind 16
// node with the statement's procedural code, made at its first word and
// given the line remembered when the statement started.
//
// Pair lists (FETCH ... INTO, INSERT INTO cursor, UPDATE cursor SET) hold
// one clause node per position whose left child is the column and whose
// right child is the target or value.

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_stmt_grammar.h"

namespace vodstmt {

namespace {

// Turns the procedural statements of a body into tree nodes, one function per statement kind. A
// function first refuses the statement if the caller's flags do not allow it, then lets
// StartStatement create the node and consume the first word, and then appends children in source
// order. Optional parts mostly leave a null or empty child, so that a child's index tells what it
// is. Control statements recurse through ParseBranch into the parser's block routine, handing the
// caller's flags down. The parser's current token is the state all functions share, so the order
// of the calls is the grammar itself.
constexpr char kExceptionsNotAllowed[] = "exception handling statements and functions not allowed";

// The node of a procedural statement, made at its first word, which is
// then skipped.
PVODExprToken StartStatement(TVODExprParser& parser, uint8_t code) {
    // Flag checks and look-ahead belong before this call: afterwards the first word is gone and
    // the current token is the one behind it.
    PVODExprToken statement = parser.NewToken(etkProcedural, code);
    parser.NextToken();
    return statement;
}

// The body of a control statement: an implicit statement list; the label
// read in front of it is dropped. A word that ends the list is no label,
// so a branch may be empty or hold only RETURN.
PVODExprToken ParseBranch(TVODExprParser& parser, uint32_t flags) {
    std::string label;
    // Without this test the ELSE of an empty THEN branch, as in IF a THEN ELSE ..., would be
    // offered to ParseLabel. A new keyword that can close a branch has to be added to this list as
    // well.
    if (!IsAnyKeyword(parser,
                      {"END", "FINALLY", "EXCEPTION", "ELSEIF", "ELSE", "WHEN", "UNTIL", "RETURN"}))
        parser.ParseLabel(label);
    // Only ectxRequireBegin is taken out, because a branch starts without BEGIN. All other
    // permissions, such as those for RAISE or RETRY, go on to the nested statements.
    return parser.ParseBlock(flags & ~ectxRequireBegin, label);
}

// After END LOOP, END REPEAT or END WHILE: the terminator, or the
// statement's label.
void SkipEndLabel(TVODExprParser& parser, const std::string& label) {
    // The closing label is optional even when the loop has one. If something other than a
    // terminator follows, it must be the opening label, compared without regard to case: a loop
    // labelled Outer may end with END LOOP OUTER. A loop without a label accepts only the
    // terminator.
    if (IsTerminator(parser))
        return;
    if (label.empty() || !parser.IsIdentifierToken() || !TextEqualCI(parser.TokenValue(), label))
        parser.RaiseExpected(label);
    parser.NextToken();
}

// A column or table name written as an expression. Routines stored by
// engines before 2.04 wrote bare names here; with ectxCompatibility such a
// column or function reference becomes a character constant of its name.
PVODExprToken ParseNameExpression(TVODExprParser& parser, uint32_t flags) {
    // The word is saved before parsing consumes it, as the fallback for a node that comes back
    // with an empty Name.
    const std::string word = parser.IsIdentifierToken() ? parser.TokenValue() : std::string();
    // An additive expression stops in front of a comparison sign. ParseCursorUpdate depends on
    // that, since a full expression would swallow the = between column and value.
    PVODExprToken value = parser.ParseAdditive(flags);
    if ((flags & ectxCompatibility) &&
        (value->Kind == etkColumnRef || value->Kind == etkFunction)) {
        // The node is rewritten in place, and Text must be filled before Name is cleared below. A
        // bare Total ends up as a character constant with Text Total and length 5, without
        // qualifier or children.
        value->Text = value->Name.empty() ? word : value->Name;
        value->Kind = etkConstant;
        value->Code = 0;
        value->SubCode = 0;
        value->Name.clear();
        value->DatabaseName.clear();
        value->SetItemCount(0);
        value->SetDataType(kDataTypeChar);
        value->SetLength(TextLength(value->Text));
    }
    return value;
}

// The pair at position, added when there are fewer.
TVODExprToken* PairAt(TVODExprParser& parser, TVODExprToken& pairs, int32_t position) {
    // Callers count positions up from 0, so at most one pair is added per call. For (a, b) INTO x,
    // y the two pairs made by ReadPairColumns are reused; without a column list, position 0 finds
    // an empty list and adds the first pair, whose left child stays unset.
    while (pairs.ItemCount() <= position)
        pairs.AddItem(NewClause(parser));
    return pairs.Item(position);
}

// ( column , ... ) as the left children of new pairs.
void ReadPairColumns(TVODExprParser& parser, TVODExprToken& pairs, uint32_t flags) {
    // Pairs are appended, not looked up, so this has to run on an empty list and before the first
    // PairAt call; otherwise columns and targets would no longer share positions.
    parser.SkipTokenKind('(');
    do {
        PVODExprToken pair = NewClause(parser);
        pair->SetLeft(ParseNameExpression(parser, flags));
        pairs.AddItem(std::move(pair));
    } while (parser.AcceptTokenKind(','));
    parser.SkipTokenKind(')');
}

// Reads the optional USING values of EXECUTE and OPEN. Without USING the result is an empty clause
// and not null, so callers can add it unconditionally and its readers need no null test.
PVODExprToken ParseUsingList(TVODExprParser& parser, uint32_t flags) {
    PVODExprToken list = NewClause(parser);
    if (parser.AcceptKeyword("USING")) {
        do
            list->AddItem(parser.ParseExpression(flags | ectxColumnQualifier));
        while (parser.AcceptTokenKind(','));
    }
    return list;
}

}  // namespace

// ---- declarations and assignments --------------------------------------------------------

PVODExprToken ParseDeclare(TVODExprParser& parser, uint32_t flags, const std::string&) {
    // Tested while DECLARE is still the current word, before any node exists.
    if (!(flags & ectxDeclarations))
        parser.RaiseInvalid("declarations not allowed");
    PVODExprToken statement = StartStatement(parser, eprDeclare);
    TVODExprToken* names = statement->AddItem(NewClause(parser));
    // The kind is provisional. Only the words after the name tell whether a variable, array,
    // statement or cursor is declared, and the kind is then overwritten. Both raw pointers refer
    // to nodes that the statement already owns.
    TVODExprToken* first = names->AddItem(ParseObjectName(parser, etkVariable, "variable name"));

    // Tested before the comma loop, so a cursor declaration has exactly one name. Its details
    // become children of the name node, not of the statement.
    if (IsAnyKeyword(parser, {"CURSOR", "SENSITIVE", "INSENSITIVE", "ASENSITIVE"})) {
        first->Kind = etkCursorDecl;
        // The sensitivity is kept in SubCode: 0 for ASENSITIVE, 2 for INSENSITIVE, and 1 both for
        // SENSITIVE and for a plain CURSOR.
        first->SubCode = 1;
        if (parser.AcceptKeyword("INSENSITIVE"))
            first->SubCode = 2;
        else if (parser.AcceptKeyword("ASENSITIVE"))
            first->SubCode = 0;
        else
            parser.AcceptKeyword("SENSITIVE");
        parser.SkipKeyword("CURSOR");
        if (parser.AcceptKeyword("WITH")) {
            // ExpectKeyword checks RETURN but leaves it current, so the marker node below is made
            // at that word and NextToken then consumes it.
            parser.ExpectKeyword("RETURN");
            if (!(flags & ectxResultCursors))
                parser.RaiseInvalid("result cursor declarations not allowed");
            first->AddItem(parser.NewToken(etkStatementDecl, 0));
            parser.NextToken();
        } else {
            if (parser.AcceptKeyword("WITHOUT"))
                parser.SkipKeyword("RETURN");
            // WITHOUT RETURN and no clause at all give the same null child. It holds the marker's
            // place, so the statement name added next has the same index in every cursor
            // declaration.
            first->AddItem(nullptr);
        }
        parser.SkipKeyword("FOR");
        first->AddItem(ParseObjectName(parser, etkStatementDecl, "statement name"));
        return statement;
    }

    while (parser.AcceptTokenKind(','))
        names->AddItem(ParseObjectName(parser, etkVariable, "variable name"));
    // One kind goes to the whole list, because the deciding word comes only after the last name.
    auto setKinds = [names](uint8_t kind) {
        for (int32_t i = 0; i < names->ItemCount(); ++i)
            names->Item(i)->Kind = kind;
    };
    // This form ends here with the name list as its only child; the type, array and default
    // children exist only for variables and arrays.
    if (parser.AcceptKeyword("STATEMENT")) {
        setKinds(etkStatementDecl);
        return statement;
    }
    PVODExprToken type = parser.NewToken(etkDataType, 0);
    parser.ParseDataType(*type, flags, false, false);
    // From here the children have fixed places: 0 names, 1 type, 2 array bound, 3 default. DECLARE
    // a, b INTEGER DEFAULT 0 gives the names a and b, one shared type, a null bound and one shared
    // default of 0.
    statement->AddItem(std::move(type));
    if (parser.AcceptKeyword("ARRAY")) {
        setKinds(etkArrayVariable);
        parser.SkipTokenKind('[');
        // The bound is a single primary parsed with no flags, so none of the caller's permissions
        // reach it.
        statement->AddItem(parser.ParsePrimary(0));
        parser.SkipTokenKind(']');
    } else {
        statement->AddItem(nullptr);
    }
    if (parser.AcceptKeyword("DEFAULT"))
        statement->AddItem(parser.ParseExpression(flags));
    else
        statement->AddItem(nullptr);
    return statement;
}

// Handles both plain assignments and the three message forms. The node starts as eprAssign, and
// the message helper replaces the code once the words after SET have identified the form.
PVODExprToken ParseSet(TVODExprParser& parser, uint32_t flags, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprAssign);
    auto message = [&](uint8_t code) {
        statement->Code = code;
        parser.SkipKeyword("TO");
        statement->AddItem(parser.ParseComparison(flags));
    };
    // The message words are tried first, so a target that starts with one of them is read as a
    // message form and not as an assignment.
    if (parser.AcceptKeyword("LOG")) {
        parser.SkipKeyword("MESSAGE");
        message(eprSetLogMessage);
    } else if (parser.AcceptKeyword("PROGRESS")) {
        message(eprSetProgress);
    } else if (parser.AcceptKeyword("STATUS")) {
        parser.SkipKeyword("MESSAGE");
        message(eprSetStatusMessage);
    } else {
        do {
            PVODExprToken assignment = NewClause(parser);
            // The target is only a primary, which leaves the = for the parser to skip. The value
            // is a full expression, so in SET a = b = c the target is a and the value is the
            // comparison b = c.
            assignment->SetLeft(parser.ParsePrimary(ectxColumnQualifier));
            parser.SkipTokenKind('=');
            assignment->SetRight(parser.ParseExpression(flags));
            statement->AddItem(std::move(assignment));
        } while (parser.AcceptTokenKind(','));
    }
    return statement;
}

// ---- errors and termination ----------------------------------------------------------------

PVODExprToken ParseRaise(TVODExprParser& parser, uint32_t flags, const std::string&) {
    // Re-raising the current error needs an exception handler around it.
    if (!(flags & ectxExceptions) && !parser.PeekKeyword("ERROR"))
        parser.RaiseInvalid(kExceptionsNotAllowed);
    // The check above peeks one word ahead because RAISE itself has not been consumed yet; after
    // this call ERROR, if present, is the current word.
    PVODExprToken statement = StartStatement(parser, eprRaise);
    if (parser.AcceptKeyword("ERROR")) {
        parser.SkipKeyword("CODE");
        statement->AddItem(parser.ParseAdditive(flags));
        parser.SkipKeyword("MESSAGE");
        statement->AddItem(parser.ParseAdditive(flags));
    } else {
        // Two empty slots give the re-raise form the same shape as RAISE ERROR, whose children are
        // the code and the message. Empty children are what marks a re-raise.
        statement->SetItemCount(2);
    }
    return statement;
}

PVODExprToken ParseRetry(TVODExprParser& parser, uint32_t flags, const std::string&) {
    // RETRY has its own flag, apart from the ectxExceptions that ParseRaise tests, so a context
    // can allow one without the other although both report the same text.
    if (!(flags & ectxRetry))
        parser.RaiseInvalid(kExceptionsNotAllowed);
    return StartStatement(parser, eprRetry);
}

PVODExprToken ParseAbort(TVODExprParser& parser, uint32_t, const std::string&) {
    return StartStatement(parser, eprAbort);
}

// ---- control statements ----------------------------------------------------------------------

PVODExprToken ParseIf(TVODExprParser& parser, uint32_t flags, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprIf);
    // Conditions and branches are parallel lists matched by index. IF a THEN s1 ELSEIF b THEN s2
    // ELSE s3 gives the conditions a, b, null and the branches s1, s2, s3.
    TVODExprToken* conditions = statement->AddItem(NewClause(parser, eclIfConditionList));
    TVODExprToken* branches = statement->AddItem(NewClause(parser, eclIfBranchList));
    do {
        conditions->AddItem(parser.ParseExpression(flags));
        parser.SkipKeyword("THEN");
        branches->AddItem(ParseBranch(parser, flags));
    } while (parser.AcceptKeyword("ELSEIF"));
    if (parser.AcceptKeyword("ELSE")) {
        // The null condition marks the ELSE branch and keeps both lists equally long. It can only
        // be the last entry, because no ELSEIF is accepted after it.
        conditions->AddItem(nullptr);
        branches->AddItem(ParseBranch(parser, flags));
    }
    parser.SkipKeyword("END");
    parser.SkipKeyword("IF");
    return statement;
}

PVODExprToken ParseCase(TVODExprParser& parser, uint32_t flags, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprCase);
    TVODExprToken* conditions = statement->AddItem(NewClause(parser, eclCaseConditionList));
    TVODExprToken* branches = statement->AddItem(NewClause(parser, eclCaseBranchList));
    // The selector of the simple form; each WHEN compares a copy of it.
    PVODExprToken selector;
    // A WHEN directly after CASE means the searched form, in which selector stays null and each
    // WHEN holds a complete condition.
    if (!parser.IsKeyword("WHEN")) {
        selector = parser.ParseExpression(flags);
        // WHEN is checked but not consumed, since the loop below takes it. This also guarantees
        // that the loop runs at least once in both forms.
        parser.ExpectKeyword("WHEN");
    }
    while (parser.AcceptKeyword("WHEN")) {
        if (selector) {
            // The comparison is built by hand, so its data type has to be set here too. CASE x
            // WHEN 1 ... WHEN 2 ... thereby becomes the conditions x = 1 and x = 2, and both forms
            // of CASE yield the same kind of tree.
            PVODExprToken equal = parser.NewToken(etkBinaryOp, eopEqual);
            equal->SetDataType(kDataTypeBoolean);
            // A node owns its children, so every comparison needs its own clone. Moving the
            // selector would leave nothing for the second WHEN and would switch the loop to the
            // searched form.
            equal->SetLeft(CloneExprTokenTree(selector.get()));
            equal->SetRight(parser.ParseExpression(flags));
            conditions->AddItem(std::move(equal));
        } else {
            conditions->AddItem(parser.ParseExpression(flags));
        }
        parser.SkipKeyword("THEN");
        branches->AddItem(ParseBranch(parser, flags));
    }
    if (parser.AcceptKeyword("ELSE")) {
        // As in ParseIf, a null condition stands for ELSE and keeps the two lists aligned.
        conditions->AddItem(nullptr);
        branches->AddItem(ParseBranch(parser, flags));
    }
    parser.SkipKeyword("END");
    parser.SkipKeyword("CASE");
    return statement;
}

PVODExprToken ParseLoop(TVODExprParser& parser, uint32_t flags, const std::string& label) {
    PVODExprToken statement = StartStatement(parser, eprLoop);
    // The label was read by the caller before LOOP. It is kept in Name, the same field in which
    // ITERATE and LEAVE store their target, and is compared again after END LOOP.
    statement->Name = label;
    statement->AddItem(ParseBranch(parser, flags));
    parser.SkipKeyword("END");
    parser.SkipKeyword("LOOP");
    SkipEndLabel(parser, label);
    return statement;
}

// Children follow the source order: the body is child 0 and the condition child 1, the reverse of
// ParseWhile. The body ends at UNTIL because ParseBranch and the block leave that word for this
// function to skip.
PVODExprToken ParseRepeat(TVODExprParser& parser, uint32_t flags, const std::string& label) {
    PVODExprToken statement = StartStatement(parser, eprRepeat);
    statement->Name = label;
    statement->AddItem(ParseBranch(parser, flags));
    parser.SkipKeyword("UNTIL");
    statement->AddItem(parser.ParseExpression(flags));
    parser.SkipKeyword("END");
    parser.SkipKeyword("REPEAT");
    SkipEndLabel(parser, label);
    return statement;
}

PVODExprToken ParseWhile(TVODExprParser& parser, uint32_t flags, const std::string& label) {
    PVODExprToken statement = StartStatement(parser, eprWhile);
    statement->Name = label;
    // The condition is child 0 and the body child 1, so code that handles WHILE and REPEAT
    // together must not assume one common order.
    statement->AddItem(parser.ParseExpression(flags));
    parser.SkipKeyword("DO");
    statement->AddItem(ParseBranch(parser, flags));
    parser.SkipKeyword("END");
    parser.SkipKeyword("WHILE");
    SkipEndLabel(parser, label);
    return statement;
}

namespace {

// Shared by ITERATE and LEAVE, which differ only in their code. The label is optional and Name
// stays empty without it; whether an enclosing loop carries that label is not examined here.
PVODExprToken ParseLabelledJump(TVODExprParser& parser, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    if (parser.IsIdentifierToken()) {
        statement->Name = parser.TokenValue();
        parser.NextToken();
    }
    return statement;
}

}  // namespace

PVODExprToken ParseIterate(TVODExprParser& parser, uint32_t, const std::string&) {
    return ParseLabelledJump(parser, eprIterate);
}

PVODExprToken ParseLeave(TVODExprParser& parser, uint32_t, const std::string&) {
    return ParseLabelledJump(parser, eprLeave);
}

// ---- database and transactions ------------------------------------------------------------

PVODExprToken ParseUse(TVODExprParser& parser, uint32_t flags, const std::string&) {
    if (!(flags & ectxDatabaseOps))
        parser.RaiseInvalid("database operations not allowed");
    PVODExprToken statement = StartStatement(parser, eprUse);
    // USE without a name is valid and is recorded as a null child, which keeps it apart from a
    // named database.
    if (IsTerminator(parser))
        statement->AddItem(nullptr);
    else
        statement->AddItem(ParseObjectName(parser, etkDatabaseName, "database name"));
    return statement;
}

// Child 0 is the table list, or null without ON, and child 1 is what ParseKeywordPrimary returns
// for TIMEOUT. The null keeps the timeout at index 1 in both cases.
PVODExprToken ParseStart(TVODExprParser& parser, uint32_t flags, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprStartTransaction);
    parser.SkipKeyword("TRANSACTION");
    if (parser.AcceptKeyword("ON")) {
        parser.SkipKeyword("TABLES");
        PVODExprToken tables = NewClause(parser);
        do
            tables->AddItem(ParseNameExpression(parser, flags));
        while (parser.AcceptTokenKind(','));
        statement->AddItem(std::move(tables));
    } else {
        statement->AddItem(nullptr);
    }
    statement->AddItem(ParseKeywordPrimary(parser, "TIMEOUT"));
    return statement;
}

PVODExprToken ParseCommit(TVODExprParser& parser, uint32_t, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprCommit);
    // WORK is optional and leaves no trace in the tree, so COMMIT and COMMIT WORK give the same
    // node.
    parser.AcceptKeyword("WORK");
    statement->AddItem(ParseKeywordClause(parser, {"NO", "FLUSH"}));
    return statement;
}

PVODExprToken ParseRollback(TVODExprParser& parser, uint32_t, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprRollback);
    parser.AcceptKeyword("WORK");
    return statement;
}

// ---- dynamic statements and cursors ---------------------------------------------------------

PVODExprToken ParsePrepare(TVODExprParser& parser, uint32_t, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprPrepare);
    statement->AddItem(parser.ParseStatementName());
    parser.SkipKeyword("FROM");
    // The statement text may be any additive expression, for instance a concatenation. It is
    // parsed with a fixed flag, not with the caller's flags.
    statement->AddItem(parser.ParseAdditive(ectxColumnQualifier));
    return statement;
}

PVODExprToken ParseExecute(TVODExprParser& parser, uint32_t flags, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprExecute);
    // The immediate form changes the code and puts the statement's text at child 0, where the
    // other form has a statement name. Child 1 is the USING list either way, so the code must be
    // read before child 0 is interpreted.
    if (parser.AcceptKeyword("IMMEDIATE")) {
        statement->Code = eprExecuteImmediate;
        statement->AddItem(parser.ParseAdditive(flags));
    } else {
        statement->AddItem(parser.ParseStatementName());
    }
    statement->AddItem(ParseUsingList(parser, flags));
    return statement;
}

PVODExprToken ParseUnprepare(TVODExprParser& parser, uint32_t, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprUnprepare);
    statement->AddItem(parser.ParseStatementName());
    return statement;
}

PVODExprToken ParseOpen(TVODExprParser& parser, uint32_t flags, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprOpen);
    statement->AddItem(parser.ParseCursorName());
    // Child 1 exists even without USING, as an empty list.
    statement->AddItem(ParseUsingList(parser, flags));
    return statement;
}

PVODExprToken ParseClose(TVODExprParser& parser, uint32_t, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprClose);
    statement->AddItem(parser.ParseCursorName());
    return statement;
}

PVODExprToken ParseRefresh(TVODExprParser& parser, uint32_t, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprRefresh);
    statement->AddItem(parser.ParseCursorName());
    return statement;
}

PVODExprToken ParseFetch(TVODExprParser& parser, uint32_t flags, const std::string&) {
    // The order of this table is part of the tree format: SubCode is the index plus one, so NEXT
    // is 1 and RELATIVE is 6. The two words that take a count must stay last, because the test for
    // 5 or more below relies on it.
    static constexpr const char* kOrientations[] = {"NEXT", "PRIOR",    "FIRST",
                                                    "LAST", "ABSOLUTE", "RELATIVE"};
    PVODExprToken statement = StartStatement(parser, eprFetch);
    PVODExprToken orientation = NewClause(parser);
    for (int32_t i = 0; i < 6; ++i) {
        if (!parser.IsKeyword(kOrientations[i]))
            continue;
        orientation->SubCode = i + 1;
        parser.NextToken();
        // A signed count, so that RELATIVE -2 steps back.
        if (orientation->SubCode >= 5)
            orientation->AddItem(parser.ParseSigned(flags));
        // At most one orientation is read. Without the break, the word after it could match a
        // later entry and replace the SubCode.
        break;
    }
    statement->AddItem(std::move(orientation));
    parser.SkipKeyword("FROM");
    statement->AddItem(parser.ParseCursorName());
    // A fetch that only moves the cursor has neither columns nor INTO; its third child is null,
    // not an empty list.
    if (!parser.IsTokenKind('(') && !parser.IsKeyword("INTO")) {
        statement->AddItem(nullptr);
        return statement;
    }
    PVODExprToken pairs = NewClause(parser);
    if (parser.IsTokenKind('('))
        ReadPairColumns(parser, *pairs, flags);
    parser.SkipKeyword("INTO");
    int32_t position = 0;
    do {
        // Targets are matched to columns by position. FETCH FROM c (a, b) INTO x, y fills the
        // right children of the pairs already holding a and b, while FETCH FROM c INTO x, y
        // creates two pairs that have only a right child.
        TVODExprToken* pair = PairAt(parser, *pairs, position++);
        pair->SetRight(parser.ParseTargetVariable(flags));
    } while (parser.AcceptTokenKind(','));
    statement->AddItem(std::move(pairs));
    return statement;
}

// Works like ParseFetch with values in place of targets. The column list is optional and the pairs
// are always the second child, after the cursor name.
PVODExprToken ParseCursorInsert(TVODExprParser& parser, uint32_t flags, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprInsertCursor);
    parser.SkipKeyword("INTO");
    statement->AddItem(parser.ParseCursorName());
    PVODExprToken pairs = NewClause(parser);
    if (parser.IsTokenKind('('))
        ReadPairColumns(parser, *pairs, flags);
    parser.SkipKeyword("VALUES");
    parser.SkipTokenKind('(');
    int32_t position = 0;
    do {
        // With (a, b) VALUES (1, 2), position 0 finds the pair of a and gives it 1, and position 1
        // gives 2 to b. Without a column list the pairs are created here and carry values only.
        TVODExprToken* pair = PairAt(parser, *pairs, position++);
        pair->SetRight(parser.ParseExpression(flags));
    } while (parser.AcceptTokenKind(','));
    parser.SkipTokenKind(')');
    statement->AddItem(std::move(pairs));
    return statement;
}

PVODExprToken ParseCursorUpdate(TVODExprParser& parser, uint32_t flags, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprUpdateCursor);
    statement->AddItem(parser.ParseCursorName());
    parser.SkipKeyword("SET");
    PVODExprToken pairs = NewClause(parser);
    do {
        // Column and value arrive together, so each pair is complete before it is added and no
        // lookup by position is needed.
        PVODExprToken pair = NewClause(parser);
        pair->SetLeft(ParseNameExpression(parser, flags));
        parser.SkipTokenKind('=');
        pair->SetRight(parser.ParseExpression(flags));
        pairs->AddItem(std::move(pair));
    } while (parser.AcceptTokenKind(','));
    statement->AddItem(std::move(pairs));
    return statement;
}

PVODExprToken ParseCursorDelete(TVODExprParser& parser, uint32_t, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprDeleteCursor);
    parser.SkipKeyword("FROM");
    statement->AddItem(parser.ParseCursorName());
    return statement;
}

PVODExprToken ParseCall(TVODExprParser& parser, uint32_t flags, const std::string&) {
    PVODExprToken statement = StartStatement(parser, eprCall);
    // The name and arguments are left entirely to ParseProcedureCall, whose result is the only
    // child.
    statement->AddItem(parser.ParseProcedureCall(flags));
    return statement;
}

}  // namespace vodstmt
