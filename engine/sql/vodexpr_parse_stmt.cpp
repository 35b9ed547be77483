// The statement layer of the parser: the entry points for whole
// statements and for the definitions of functions, procedures, scripts,
// jobs and triggers; the dispatch of statements and procedural statements
// on their first word; statement labels; and blocks.
//
// A block node (kind 7) has four items: 0 the declarations (a statement
// list, kind 8), 1 the statements (kind 8), 2 the RETURN statement (kind
// 16, code 204) or nil, 3 the FINALLY list (kind 8, sub-code 0) or the
// EXCEPTION list (sub-code 1) or nil. Code 172 is a BEGIN ... END block
// named by its label; code 0 an implicit statement list (the body of
// THEN, ELSE, WHEN, LOOP, REPEAT, WHILE), whose declarations list is
// always empty.

#include <array>

#include <optional>

#include "engine/sql/vodexpr_stmt_grammar.h"

namespace {

// Only the text of the error raised when ParseStatement finds no handler. Dispatch goes by the
// table in FindStatementHandler, so adding a word here does not make it parse.
constexpr char kStatementWords[] =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, "
    "COMPARE, SET BACKUPS, MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, "
    "REMOVE, PUBLISH, UNPUBLISH, SAVE, LOAD, SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";
// Differs from kProceduralWords only by RAISE. ParseProceduralStatement shows this list when
// ectxExceptions is set, which ParseBlock does for the statements of an EXCEPTION section.
constexpr char kProceduralWordsWithRaise[] =
    "BEGIN, DECLARE, RAISE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, "
    "START, COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, "
    "DELETE";
constexpr char kProceduralWords[] =
    "BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, "
    "COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";

// Words that start a statement and therefore are never a label.
const std::initializer_list<const char*> kStatementStartWords = {
    "BEGIN",    "DECLARE",   "RAISE",  "RETRY",  "SET",     "ABORT", "IF",   "CASE",
    "ITERATE",  "LEAVE",     "LOOP",   "REPEAT", "WHILE",   "FOR",   "USE",  "START",
    "ROLLBACK", "COMMIT",    "OPEN",   "CLOSE",  "REFRESH", "FETCH", "CALL", "PREPARE",
    "EXECUTE",  "UNPREPARE", "INSERT", "UPDATE", "DELETE"};

}  // namespace

using namespace vodstmt;

namespace vodstmt {

// Several codes share one handler, for example import and export, or grant and revoke. This works
// because ParseStatement hands the code on to the handler, which can tell them apart by it.
TStatementHandler FindStatementHandler(uint8_t code) {
    using TTable = std::array<TStatementHandler, estLast - estFirst + 1>;
    // A function-local static: the table is filled on the first call and only read afterwards.
    static const TTable table = [] {
        // Value-initialisation leaves every slot null, so a code in range that gets no entry below
        // yields nullptr and ends as a syntax error in the caller.
        TTable t{};
        auto set = [&t](uint8_t c, TStatementHandler handler) { t[c - estFirst] = handler; };
        set(estAlter, ParseAlterStatement);
        set(estBackup, ParseBackupStatement);
        set(estCompare, ParseCompareStatement);
        set(estCopyFile, ParseCopyStatement);
        set(estCreate, ParseCreateStatement);
        set(estDelete, ParseDeleteStatement);
        set(estDisable, ParseEnableStatement);
        set(estDisconnect, ParseSessionStatement);
        set(estDrop, ParseDropStatement);
        set(estEmpty, ParseTableMaintenance);
        set(estEnable, ParseEnableStatement);
        set(estExport, ParseTransferStatement);
        set(estGrant, ParseGrantStatement);
        set(estImport, ParseTransferStatement);
        set(estInsert, ParseInsertStatement);
        set(estLoadUpdates, ParseLoadStatement);
        set(estMigrate, ParseMigrateStatement);
        set(estOptimize, ParseTableMaintenance);
        set(estPublish, ParsePublishStatement);
        set(estRemove, ParseSessionStatement);
        set(estRename, ParseRenameStatement);
        set(estRepair, ParseTableMaintenance);
        set(estReset, ParseResetStatement);
        set(estRestore, ParseRestoreStatement);
        set(estRevoke, ParseGrantStatement);
        set(estSaveUpdates, ParseSaveStatement);
        set(estSelect, ParseSelectStatement);
        set(estSet, ParseSetStatement);
        set(estUnpublish, ParsePublishStatement);
        set(estUpdate, ParseUpdateStatement);
        set(estVerify, ParseTableMaintenance);
        return t;
    }();
    if (code < estFirst)
        return nullptr;
    return table[code - estFirst];
}

// Unlike statement handlers, these receive the label instead of the code, so each code here has a
// handler of its own. eprReturn gets no entry because ParseBlock reads RETURN itself.
TProceduralHandler FindProceduralHandler(uint8_t code) {
    using TTable = std::array<TProceduralHandler, eprLast - eprFirst + 1>;
    static const TTable table = [] {
        TTable t{};
        auto set = [&t](uint8_t c, TProceduralHandler handler) { t[c - eprFirst] = handler; };
        set(eprAbort, ParseAbort);
        set(eprCall, ParseCall);
        set(eprCase, ParseCase);
        set(eprClose, ParseClose);
        set(eprCommit, ParseCommit);
        set(eprDeclare, ParseDeclare);
        set(eprDeleteCursor, ParseCursorDelete);
        set(eprExecute, ParseExecute);
        set(eprFetch, ParseFetch);
        set(eprIf, ParseIf);
        set(eprInsertCursor, ParseCursorInsert);
        set(eprIterate, ParseIterate);
        set(eprLeave, ParseLeave);
        set(eprLoop, ParseLoop);
        set(eprOpen, ParseOpen);
        set(eprPrepare, ParsePrepare);
        set(eprRaise, ParseRaise);
        set(eprRefresh, ParseRefresh);
        set(eprRepeat, ParseRepeat);
        set(eprRetry, ParseRetry);
        set(eprRollback, ParseRollback);
        set(eprAssign, ParseSet);
        set(eprStartTransaction, ParseStart);
        set(eprUnprepare, ParseUnprepare);
        set(eprUpdateCursor, ParseCursorUpdate);
        set(eprUse, ParseUse);
        set(eprWhile, ParseWhile);
        return t;
    }();
    // Code 0, an unrecognised word, must not reach the subtraction below, as it would index
    // outside the table.
    if (code < eprFirst || code > eprLast)
        return nullptr;
    return table[code - eprFirst];
}

PVODExprToken ParseSelectStatement(TVODExprParser& parser, uint32_t flags, uint8_t) {
    // The only check made here; the grammar itself is in ParseQueryExpression. A caller that omits
    // ectxQueries can dispatch the other statements and still refuse a bare query.
    if (!(flags & ectxQueries))
        parser.RaiseInvalid("query expression not allowed");
    return parser.ParseQueryExpression(flags);
}

}  // namespace vodstmt

// ---- statements ------------------------------------------------------------------------

PVODExprToken TVODExprParser::ParseStatement(uint32_t flags) {
    // A code of 0 means the current word starts no known statement. The lookup does not consume
    // the word, so the handler still finds it as the current token.
    const uint8_t code = LookupStatementCode();
    const TStatementHandler handler = code ? FindStatementHandler(code) : nullptr;
    if (!handler)
        RaiseExpected(kStatementWords);
    PVODExprToken statement = handler(*this, flags, code);
    // Single-character tokens use the character itself as their kind, so the expression's
    // terminator can be compared as a token kind directly.
    const auto terminator = static_cast<uint8_t>(Terminator());
    // With ectxTerminator the terminator is mandatory; without it a trailing one is consumed if
    // present.
    if (flags & ectxTerminator)
        SkipTokenKind(terminator);
    else
        AcceptTokenKind(terminator);
    // One call reads exactly one statement. With ";" as terminator, a second statement after the
    // first one's ";" is refused here.
    if (!IsTokenKind(elxEnd))
        RaiseExpected("end of expression");
    return statement;
}

// Handlers stop before the terminator, which is consumed here when ectxTerminator is set. The
// label is passed through unchanged and is empty for an unlabelled statement.
PVODExprToken TVODExprParser::ParseProceduralStatement(uint32_t flags, const std::string& label) {
    // Counts against kMaxNesting until this call returns, so deeply nested control statements
    // raise an error before the recursion can exhaust the stack.
    TNestingGuard nesting(*this);
    // Has to run before the handler moves on, while the scanner is still at the start of the
    // statement.
    MarkStatementLine();
    const uint8_t code = LookupProceduralCode();
    const TProceduralHandler handler = code ? FindProceduralHandler(code) : nullptr;
    // The flag only selects the wording of the error. The dispatch table holds RAISE in either
    // case.
    if (!handler)
        RaiseExpected((flags & ectxExceptions) ? kProceduralWordsWithRaise : kProceduralWords);
    PVODExprToken statement = handler(*this, flags, label);
    if (flags & ectxTerminator)
        SkipTokenKind(static_cast<uint8_t>(Terminator()));
    return statement;
}

// ---- labels and blocks -------------------------------------------------------------------

void TVODExprParser::ParseLabel(std::string& label) {
    // ParseStatementList passes the same string for each statement, so a label left from the
    // previous one has to be removed first.
    label.clear();
    // Nothing is consumed here and the label stays empty. A new procedural word must also be added
    // to kStatementStartWords, or it is taken for a label and fails at the missing colon.
    if (IsAnyKeyword(*this, kStatementStartWords))
        return;
    if (!IsIdentifierToken())
        RaiseExpected("label name");
    // The value has to be copied before NextToken replaces the current token. For "L1: LOOP" the
    // label becomes L1 and LOOP is left as the current token.
    label = TokenValue();
    NextToken();
    SkipTokenKind(':');
    // Only tests the word without consuming it, since the caller dispatches on it next.
    if (!IsAnyKeyword(*this, {"BEGIN", "LOOP", "REPEAT", "WHILE", "FOR"}))
        RaiseExpected("BEGIN, LOOP, REPEAT, WHILE, FOR");
}

namespace {

// Reads statements into list until one of the stop words stands at the
// start of a statement; a BEGIN starts a nested block.
void ParseStatementList(TVODExprParser& parser, TVODExprToken& list, uint32_t flags,
                        std::initializer_list<const char*> stopWords) {
    std::string label;
    // The stop word stays current for the caller. At the end of the text no stop word matches, but
    // ParseLabel then raises "label name", so the loop cannot run on.
    while (!IsAnyKeyword(parser, stopWords)) {
        parser.ParseLabel(label);
        // BEGIN is tested after ParseLabel so that a labelled block passes its name on.
        // ectxRequireBegin is added back because ParseBlock removes it from the flags of its
        // statements.
        if (parser.IsKeyword("BEGIN"))
            list.AddItem(parser.ParseBlock(flags | ectxRequireBegin, label));
        else
            list.AddItem(parser.ParseProceduralStatement(flags, label));
    }
}

}  // namespace

// Items are appended strictly in the order 0 to 3, with nil for an absent part, because readers
// address them by position. The first word that fits no part is left for the check of END or, in
// an implicit list, for the enclosing statement.
PVODExprToken TVODExprParser::ParseBlock(uint32_t flags, const std::string& label) {
    const bool explicitBlock = flags & ectxRequireBegin;
    // BEGIN opens a level; the body of a control statement belongs to the
    // statement's own level.
    std::optional<TNestingGuard> nesting;
    // The optional lets the guard be created conditionally yet live until the function returns; a
    // guard declared inside the if would drop its level at once.
    if (explicitBlock)
        nesting.emplace(*this);
    PVODExprToken block;
    if (explicitBlock) {
        // Checks BEGIN without consuming it, so that the block node takes its position from that
        // word.
        ExpectKeyword("BEGIN");
        block = NewToken(etkBlock, eclBlock);
        block->Name = label;
        NextToken();
    } else {
        // Consumes nothing; the node is positioned at the first word of the body.
        block = NewToken(etkBlock, 0);
    }

    // The block owns the list; the pointer returned by AddItem is only borrowed for filling it.
    TVODExprToken* declarations = block->AddItem(NewToken(etkStatementList, 0));
    if (explicitBlock) {
        // Only DECLAREs directly after BEGIN are collected here and carry ectxDeclarations. A
        // later one is read as an ordinary statement without that flag.
        while (IsKeyword("DECLARE"))
            declarations->AddItem(
                ParseProceduralStatement(flags | ectxDeclarations | ectxTerminator, std::string()));
    }

    // ectxRequireBegin must not reach the control statements, or their bodies would be read as
    // BEGIN blocks. ectxTerminator makes the terminator mandatory after each inner statement,
    // nested blocks included.
    uint32_t statementFlags = (flags | ectxTerminator) & ~(ectxRequireBegin | ectxDeclarations);
    // Affects the statements inside the list, so a BEGIN block within a THEN body may not contain
    // RETURN. The list's own RETURN is tested further down against the incoming flags instead.
    if (!explicitBlock)
        statementFlags &= ~ectxReturn;
    TVODExprToken* statements = block->AddItem(NewToken(etkStatementList, 0));
    // An implicit list also stops at ELSEIF, ELSE, WHEN and UNTIL, with which the enclosing IF,
    // CASE or REPEAT goes on.
    if (explicitBlock)
        ParseStatementList(*this, *statements, statementFlags,
                           {"END", "FINALLY", "EXCEPTION", "RETURN"});
    else
        ParseStatementList(
            *this, *statements, statementFlags,
            {"END", "FINALLY", "EXCEPTION", "ELSEIF", "ELSE", "WHEN", "UNTIL", "RETURN"});

    // RETURN does not pass through ParseProceduralStatement, so its line is marked here.
    MarkStatementLine();
    if (IsKeyword("RETURN")) {
        // ectxReturn is added by ReadFunctionRoutine, which is how functions may return a value
        // while procedures are refused.
        if (!(flags & ectxReturn))
            RaiseInvalid("RETURN statement not allowed");
        PVODExprToken returnNode = NewToken(etkProcedural, eprReturn);
        NextToken();
        returnNode->AddItem(ParseExpression(flags));
        SkipTokenKind(static_cast<uint8_t>(Terminator()));
        block->AddItem(std::move(returnNode));
    } else {
        // Keeps slot 2 filled so that the section below lands in item 3.
        block->AddItem(nullptr);
    }

    if (IsKeyword("FINALLY")) {
        PVODExprToken section = NewToken(etkStatementList, 0);
        NextToken();
        // RETURN ends this list but is not read again, so in a BEGIN block it then fails at the
        // check for END.
        ParseStatementList(
            *this, *section, statementFlags,
            {"END", "FINALLY", "EXCEPTION", "ELSEIF", "ELSE", "WHEN", "UNTIL", "RETURN"});
        block->AddItem(std::move(section));
    } else if (IsKeyword("EXCEPTION")) {
        PVODExprToken section = NewToken(etkStatementList, 0);
        // The sub-code alone tells an EXCEPTION list from a FINALLY list, as both stand in item 3
        // with the same kind and code.
        section->SubCode = 1;
        NextToken();
        // ectxExceptions tells the handlers, and through the flags any blocks nested here, that
        // they stand inside an exception section.
        ParseStatementList(*this, *section, statementFlags | ectxExceptions,
                           {"END", "EXCEPTION", "ELSEIF", "ELSE", "WHEN", "UNTIL", "RETURN"});
        block->AddItem(std::move(section));
    } else {
        block->AddItem(nullptr);
    }

    if (explicitBlock) {
        // An implicit list has no END of its own; the word that stopped it belongs to the control
        // statement.
        SkipKeyword("END");
        // Nested blocks always arrive with ectxTerminator, so the test for text after END applies
        // only to an outermost block parsed without it.
        if (flags & ectxTerminator)
            SkipTokenKind(static_cast<uint8_t>(Terminator()));
        else if ((flags & ectxNothingAfterEnd) && !IsTokenKind(elxEnd))
            RaiseExpected("end of expression");
    }
    return block;
}

// A routine body is always an explicit, unnamed BEGIN block.
PVODExprToken TVODExprParser::ParseRoutineBody(uint32_t flags) {
    return ParseBlock(flags | ectxRequireBegin, std::string());
}

// ---- routine definitions -----------------------------------------------------------------

namespace vodstmt {

namespace {

// EXTERNAL NAME module puts the module name into item 4 and leaves item 5
// nil; otherwise item 4 is nil and item 5 the body.
void ReadModuleOrBody(TVODExprParser& parser, TVODExprToken& root, uint32_t bodyFlags) {
    // Expects items 0 to 3 to be in place already, since both branches append exactly items 4 and
    // 5.
    if (parser.AcceptKeyword("EXTERNAL")) {
        parser.SkipKeyword("NAME");
        root.AddItem(ParseObjectName(parser, etkModuleName, "module name"));
        root.AddItem(nullptr);
    } else {
        root.AddItem(nullptr);
        root.AddItem(parser.ParseRoutineBody(bodyFlags));
    }
}

// A stored external routine has no END to check: refuse text after its
// module name the same way.
void CheckNothingAfterModule(TVODExprParser& parser, const TVODExprToken& root, uint32_t flags) {
    // A nil item 4 means the routine has a body, and ParseBlock has already made this check after
    // its END.
    if ((flags & ectxNothingAfterEnd) && root.Item(4) && !parser.IsTokenKind(elxEnd))
        parser.RaiseExpected("end of expression");
}

}  // namespace

// The root must arrive without items, as they are appended by position: 0 parameters, 1 nil for
// the row variables, 2 the result, 3 nil, then 4 and 5 from ReadModuleOrBody.
void ReadFunctionRoutine(TVODExprParser& parser, TVODExprToken& root, uint32_t flags) {
    root.AddItem(parser.ParseParameterList(flags | ectxOutputParams));
    root.AddItem(nullptr);
    parser.SkipKeyword("RETURNS");
    root.AddItem(parser.ParseReturnsClause(flags));
    root.AddItem(nullptr);
    // Without ectxReturn, ParseBlock would refuse the function's RETURN statement.
    ReadModuleOrBody(parser, root, flags | ectxReturn);
}

// Fills the same six slots as a function, with nil for the result, so both roots can be read
// alike. ectxReturn is not added here.
void ReadProcedureRoutine(TVODExprParser& parser, TVODExprToken& root, uint32_t flags) {
    root.AddItem(parser.ParseParameterList(flags | ectxOutputParams));
    root.AddItem(nullptr);
    root.AddItem(nullptr);
    root.AddItem(nullptr);
    ReadModuleOrBody(parser, root, flags);
}

// Builds the two row variables of a trigger. They have the same kind and code, and only the second
// is given sub-code 1, so their order and sub-code tell them apart.
PVODExprToken NewRowVariableList(const TVODExprParser& parser) {
    PVODExprToken list = NewClause(parser);
    list->AddItem(parser.NewToken(etkRowVariable, 0));
    PVODExprToken newRow = parser.NewToken(etkRowVariable, 0);
    newRow->SubCode = 1;
    list->AddItem(std::move(newRow));
    return list;
}

}  // namespace vodstmt

// The name token becomes the root, and the routine's parts are hung below it. The module check
// comes last because it needs item 4.
PVODExprToken TVODExprParser::ParseFunctionDefinition(uint32_t flags) {
    SkipKeyword("FUNCTION");
    PVODExprToken root = ParseObjectName(*this, etkFunctionName, "function name");
    ReadFunctionRoutine(*this, *root, flags);
    CheckNothingAfterModule(*this, *root, flags);
    return root;
}

PVODExprToken TVODExprParser::ParseProcedureDefinition(uint32_t flags) {
    SkipKeyword("PROCEDURE");
    PVODExprToken root = ParseObjectName(*this, etkProcedureName, "procedure name");
    ReadProcedureRoutine(*this, *root, flags);
    CheckNothingAfterModule(*this, *root, flags);
    return root;
}

// A script has no name to serve as root, so the root is created while SCRIPT is still the current
// token and takes its position from there.
PVODExprToken TVODExprParser::ParseScriptDefinition(uint32_t flags) {
    ExpectKeyword("SCRIPT");
    PVODExprToken root = NewToken(etkScriptRoot, 0);
    NextToken();
    root->AddItem(ParseParameterList(flags | ectxOutputParams));
    // Pads items 1 to 4 with nil after the parameter list, so the body lands in item 5 as in the
    // other routines. There is no EXTERNAL form here.
    root->SetItemCount(5);
    root->AddItem(ParseRoutineBody(flags));
    return root;
}

PVODExprToken TVODExprParser::ParseJobDefinition(uint32_t flags) {
    SkipKeyword("JOB");
    PVODExprToken root = ParseObjectName(*this, etkJobName, "job name");
    // Called even though ectxNoParamList is set, so that item 0 is filled and the later items keep
    // their positions.
    root->AddItem(ParseParameterList(flags | ectxNoParamList));
    root->SetItemCount(5);
    root->AddItem(ParseRoutineBody(flags));
    return root;
}

PVODExprToken TVODExprParser::ParseTriggerDefinition(uint32_t flags) {
    SkipKeyword("TRIGGER");
    PVODExprToken root = ParseObjectName(*this, etkTriggerName, "trigger name");
    root->AddItem(ParseParameterList(flags | ectxNoParamList));
    // Item 1 holds the row variables, a slot that the other definitions here leave nil.
    root->AddItem(NewRowVariableList(*this));
    // Two items are present at this point, so this pads items 2 to 4 before the body becomes item
    // 5.
    root->SetItemCount(5);
    root->AddItem(ParseRoutineBody(flags));
    return root;
}
