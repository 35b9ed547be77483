// CREATE, ALTER, DROP and RENAME: the object words after the verb, the
// definitions of configuration objects (databases, users, roles, modules,
// text filters, word generators, migrators, stores, jobs), and DROP and
// RENAME of every kind. The catalog objects (tables, views, indexes,
// triggers, functions, procedures) are read in vodexpr_parse_ddl_table.cpp.
//
// Every statement is a kind 23 node with the verb's code (CREATE 220,
// ALTER 215, DROP 225, RENAME 240) and the object kind as sub-code.
// ALTER DATABASE Demo PATH '...' (run at start-up) gives items: the
// database name, the path constant and three nils.

#include "engine/foundation/vodstring.h"
#include "engine/sql/vodexpr_stmt_grammar.h"

namespace vodstmt {

namespace {

// Wording for the error raised in ParseObjectKind, nothing more. What is accepted is decided there
// by the word table and the branches after it, so editing a list changes the message and not the
// grammar. TEMPORARY stands here as a kind of its own because it can directly follow CREATE.
constexpr char kCreateKinds[] =
    "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, TEMPORARY, VIEW, "
    "INDEX, TEXT INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE";
constexpr char kAlterDropKinds[] =
    "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, "
    "FUNCTION, PROCEDURE, STORE";
// FILE appears in this list although ParseObjectKind has no branch for it: ParseRenameStatement
// takes that word first, and the list is shown only when neither matched.
constexpr char kRenameKinds[] =
    "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, "
    "FUNCTION, PROCEDURE, STORE, FILE";

// The name node kind and the noun of each object kind's name.
struct TNameReader {
    // Node kind handed to ParseObjectName for the name node.
    uint8_t Kind;
    const char* Noun;
};

// Tables have no case here; their names go through ParseTableNameOf or the table readers. The
// default serves eokModule, and it would also catch a kind that was added without a case, which
// would then be read as a module name with no error.
TNameReader NameReaderOf(int32_t objectKind) {
    switch (objectKind) {
        case eokDatabase:
            return {etkDatabaseName, "database name"};
        case eokFunction:
            return {etkFunctionName, "function name"};
        case eokIndex:
        case eokTextIndex:
            return {etkIndexName, "index name"};
        case eokJob:
            return {etkJobName, "job name"};
        case eokStore:
            return {etkStoreName, "store name"};
        case eokMigrator:
            return {etkMigratorName, "migrator name"};
        case eokProcedure:
            return {etkProcedureName, "procedure name"};
        case eokRole:
            return {etkRoleName, "role name"};
        case eokTextFilter:
            return {etkTextFilterName, "text filter name"};
        case eokTrigger:
            return {etkTriggerName, "trigger name"};
        case eokUser:
            return {etkUserName, "user name"};
        case eokView:
            return {etkViewName, "view name"};
        case eokWordGenerator:
            return {etkWordGeneratorName, "word generator name"};
        default:
            return {etkModuleName, "module name"};
    }
}

PVODExprToken ParseNameOf(TVODExprParser& parser, int32_t objectKind) {
    const TNameReader reader = NameReaderOf(objectKind);
    return ParseObjectName(parser, reader.Kind, reader.Noun);
}

// The object words after the verb; the object kind.
int32_t ParseObjectKind(TVODExprParser& parser, uint8_t verb, bool& temporary) {
    // Kinds named by a single word, valid after each of the four verbs. TEXT, WORD and TEMPORARY
    // need a second word or depend on the verb, so they are handled after the loop.
    static const struct {
        const char* Word;
        int32_t Kind;
    } kWords[] = {{"DATABASE", eokDatabase},
                  {"USER", eokUser},
                  {"ROLE", eokRole},
                  {"MODULE", eokModule},
                  {"JOB", eokJob},
                  {"TABLE", eokTable},
                  {"VIEW", eokView},
                  {"INDEX", eokIndex},
                  {"TRIGGER", eokTrigger},
                  {"FUNCTION", eokFunction},
                  {"PROCEDURE", eokProcedure},
                  {"STORE", eokStore},
                  {"MIGRATOR", eokMigrator}};
    // CREATE and ALTER tell a text index from a plain one. DROP and RENAME do not, so there a text
    // index goes by the plain word INDEX and TEXT can only lead to FILTER.
    const bool defines = verb == estCreate || verb == estAlter;
    temporary = false;
    for (const auto& entry : kWords)
        if (parser.AcceptKeyword(entry.Word))
            return entry.Kind;
    if (parser.AcceptKeyword("TEXT")) {
        if (defines && parser.AcceptKeyword("INDEX"))
            return eokTextIndex;
        // Checked ahead of SkipKeyword so that the message offers both words that could follow
        // TEXT here, not FILTER alone.
        if (defines && !parser.IsKeyword("FILTER"))
            parser.RaiseExpected("INDEX, FILTER");
        parser.SkipKeyword("FILTER");
        return eokTextFilter;
    }
    if (parser.AcceptKeyword("WORD")) {
        parser.SkipKeyword("GENERATOR");
        return eokWordGenerator;
    }
    // A temporary table is reported as eokTable plus the flag, not as a separate kind. The verb
    // test keeps TEMPORARY out of ALTER, DROP and RENAME, so for those the flag stays false and
    // their callers can ignore it.
    if (verb == estCreate && parser.AcceptKeyword("TEMPORARY")) {
        parser.SkipKeyword("TABLE");
        temporary = true;
        return eokTable;
    }
    // No return value follows, so this call must not come back; it has to leave the function by
    // raising the error.
    parser.RaiseExpected(verb == estCreate   ? kCreateKinds
                         : verb == estRename ? kRenameKinds
                                             : kAlterDropKinds);
}

// Yields five items for CREATE and ALTER alike: name, path, encryption, description, attributes. A
// clause left out still takes its place as nil, so readers can go by position.
void ReadDatabaseDefinition(TVODExprParser& parser, TVODExprToken& statement) {
    statement.AddItem(ParseNameOf(parser, eokDatabase));
    if (parser.AcceptKeyword("PATH")) {
        statement.AddItem(parser.ParsePrimary(0));
    } else {
        // Without PATH the words IN MEMORY are required, and the nil path is what marks an
        // in-memory database.
        parser.SkipKeyword("IN");
        parser.SkipKeyword("MEMORY");
        statement.AddItem(nullptr);
    }
    if (parser.IsKeyword("ENCRYPTED") || parser.IsKeyword("UNENCRYPTED")) {
        // Three states are kept apart: ENCRYPTED gives true, UNENCRYPTED gives false, and neither
        // word gives nil. The constant is built from the current word, so it must be made before
        // NextToken moves past it.
        statement.AddItem(NewBooleanConstant(parser, parser.IsKeyword("ENCRYPTED")));
        parser.NextToken();
        parser.SkipKeyword("CATALOG");
    } else {
        statement.AddItem(nullptr);
    }
    statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    statement.AddItem(ParseKeywordPrimary(parser, "ATTRIBUTES"));
}

// Users, roles, modules, text filters, word generators and migrators.
void ReadConfigDefinition(TVODExprParser& parser, TVODExprToken& statement, int32_t kind,
                          bool create) {
    // The name is item 0 for every kind; what follows depends on the kind. Users get password,
    // description, attributes; roles get description, attributes; modules get path, description;
    // text filters get type, module, description; the rest get module, description.
    statement.AddItem(ParseNameOf(parser, kind));
    switch (kind) {
        case eokUser:
            parser.SkipKeyword("PASSWORD");
            statement.AddItem(parser.ParsePrimary(0));
            statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
            statement.AddItem(ParseKeywordPrimary(parser, "ATTRIBUTES"));
            // Users and roles return here because their description is already in and attributes
            // come after it. The other kinds break out to the shared description at the end.
            return;
        case eokRole:
            statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
            statement.AddItem(ParseKeywordPrimary(parser, "ATTRIBUTES"));
            return;
        case eokModule:
            parser.SkipKeyword("PATH");
            statement.AddItem(parser.ParsePrimary(0));
            break;
        case eokTextFilter:
            if (create) {
                parser.SkipKeyword("TYPE");
                statement.AddItem(parser.ParsePrimary(0));
                parser.SkipKeyword("MODULE");
                statement.AddItem(ParseNameOf(parser, eokModule));
            } else {
                // ALTER cannot change the type or module, but their places 1 and 2 are kept. With
                // the count raised from 1 to 3, the description lands at item 3, just as after
                // CREATE.
                statement.SetItemCount(3);
            }
            break;
        default:  // word generators and migrators
            if (create) {
                parser.SkipKeyword("MODULE");
                statement.AddItem(ParseNameOf(parser, eokModule));
            } else {
                // Holds the module's place, so the description is item 2 for both verbs.
                statement.AddItem(nullptr);
            }
            break;
    }
    statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
}

// Local and remote stores share one layout of 16 items: name 0, path 1, the remote settings 2 to
// 13, description 14, attributes 15.
void ReadStoreDefinition(TVODExprParser& parser, TVODExprToken& statement) {
    statement.AddItem(ParseNameOf(parser, eokStore));
    parser.SkipKeyword("AS");
    // One of two alternatives fills its item, the other stays nil.
    auto either = [&](const char* first, const char* second, const char* expected) {
        // Adds two items whichever word is met. PORT fills item 4 and leaves 5 nil, SERVICE does
        // the reverse, so the position alone tells which form was written. One of the two words is
        // required.
        if (parser.AcceptKeyword(first)) {
            statement.AddItem(parser.ParsePrimary(0));
            statement.AddItem(nullptr);
        } else if (parser.AcceptKeyword(second)) {
            statement.AddItem(nullptr);
            statement.AddItem(parser.ParsePrimary(0));
        } else {
            parser.RaiseExpected(expected);
        }
    };
    if (parser.AcceptKeyword("LOCAL")) {
        parser.SkipKeyword("PATH");
        statement.AddItem(parser.ParsePrimary(0));
        // Skips the twelve remote places: name and path make 2 items, and raising the count to 14
        // puts the description at item 14, where the remote branch also leaves it. A new remote
        // item means changing this number too.
        statement.SetItemCount(14);
    } else if (parser.AcceptKeyword("REMOTE")) {
        // A remote store has no path; the nil keeps item 1 in place.
        statement.AddItem(nullptr);
        either("ADDRESS", "HOST", "ADDRESS, HOST");
        either("PORT", "SERVICE", "PORT, SERVICE");
        parser.SkipKeyword("USER");
        statement.AddItem(ParseNameOf(parser, eokUser));
        parser.SkipKeyword("PASSWORD");
        statement.AddItem(parser.ParsePrimary(0));
        parser.SkipKeyword("STORE");
        statement.AddItem(ParseNameOf(parser, eokStore));
        // From here the clauses are optional but their order is fixed, since each is tried once.
        // Items 9 to 13 are signature, encryption password, compression, timeout and ping.
        statement.AddItem(ParseKeywordPrimary(parser, "SIGNATURE"));
        // Spelled out because ParseKeywordPrimary takes a single keyword before the value, while
        // this clause has three.
        if (parser.AcceptKeyword("ENCRYPTED")) {
            parser.SkipKeyword("WITH");
            parser.SkipKeyword("PASSWORD");
            statement.AddItem(parser.ParsePrimary(0));
        } else {
            statement.AddItem(nullptr);
        }
        statement.AddItem(ParseKeywordPrimary(parser, "COMPRESSION"));
        statement.AddItem(ParseKeywordPrimary(parser, "TIMEOUT"));
        statement.AddItem(ParseKeywordPrimary(parser, "PING"));
    } else {
        parser.RaiseExpected("LOCAL, REMOTE");
    }
    statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    statement.AddItem(ParseKeywordPrimary(parser, "ATTRIBUTES"));
}

void ReadJobDefinition(TVODExprParser& parser, TVODExprToken& statement, uint32_t flags) {
    // The statement holds the name node; job is a plain pointer to it, used below to hang the
    // routine on the name.
    TVODExprToken* job = statement.AddItem(ParseNameOf(parser, eokJob));
    parser.SkipKeyword("RUN");
    parser.SkipKeyword("AS");
    statement.AddItem(ParseNameOf(parser, eokUser));
    parser.SkipKeyword("FROM");
    statement.AddItem(parser.ParsePrimary(0));
    parser.SkipKeyword("TO");
    statement.AddItem(parser.ParsePrimary(0));
    ParseSchedule(parser, statement);
    parser.SkipKeyword("BETWEEN");
    statement.AddItem(parser.ParsePrimary(0));
    parser.SkipKeyword("AND");
    statement.AddItem(parser.ParsePrimary(0));
    statement.AddItem(ParseKeywordPrimary(parser, "CATEGORY"));

    // The job routine, stored as the text ParseJobDefinition reads back.
    parser.BeginSpan();
    job->AddItem(parser.ParseParameterList(ectxNoParamList));
    // The parameter list is item 0 of the job node. Raising the count to 5 makes the body item 5,
    // so the places between stay reserved.
    job->SetItemCount(5);
    // The statement's own ending rules are taken off for the body, because DESCRIPTION, VERSION
    // and ATTRIBUTES may still follow it. The database operations bit is added for job bodies.
    job->AddItem(parser.ParseRoutineBody(RoutineBodyFlags(flags) | ectxDatabaseOps));
    std::string body;
    // The span must close right after the body, before the trailing clauses are read, or their
    // words would become part of the stored routine.
    parser.EndSpan(body);
    // The span starts after the name and the schedule, so a heading is put in front of it. A job
    // called Nightly gives JOB "Nightly", a line break, then the parameters and body as captured.
    // Quoting the name lets it hold characters a bare word could not.
    statement.Text = "JOB " + QuoteText(job->Name, '"') + "\r\n" + body;

    statement.AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    statement.AddItem(ParseKeywordPrimary(parser, "VERSION"));
    statement.AddItem(ParseKeywordPrimary(parser, "ATTRIBUTES"));
}

// CREATE or ALTER after the verb.
PVODExprToken ParseDefinition(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    // Made while the parser still stands on the verb; NextToken then steps to the object words.
    // The other statement parsers below keep the same order.
    PVODExprToken statement = parser.NewToken(etkStatement, code);
    parser.NextToken();
    bool temporary = false;
    statement->SubCode = ParseObjectKind(parser, code, temporary);
    const bool create = code == estCreate;
    switch (statement->SubCode) {
        case eokDatabase:
            ReadDatabaseDefinition(parser, *statement);
            break;
        case eokStore:
            ReadStoreDefinition(parser, *statement);
            break;
        case eokJob:
            ReadJobDefinition(parser, *statement, flags);
            break;
        case eokTable:
            // Only CREATE can have set the temporary flag, so ReadAlterTable is not given it.
            if (create)
                ReadCreateTable(parser, *statement, flags, temporary);
            else
                ReadAlterTable(parser, *statement, flags);
            break;
        case eokView:
            ReadViewDefinition(parser, *statement, flags);
            break;
        case eokIndex:
        case eokTextIndex:
            ReadIndexDefinition(parser, *statement, flags, statement->SubCode == eokTextIndex);
            break;
        case eokTrigger:
            ReadTriggerDefinition(parser, *statement, flags);
            break;
        case eokFunction:
        case eokProcedure:
            ReadRoutineDefinition(parser, *statement, flags, statement->SubCode == eokFunction);
            break;
        // Users, roles, modules, text filters, word generators and migrators end up here. They
        // share one reader, which needs the kind and whether this is a CREATE.
        default:
            ReadConfigDefinition(parser, *statement, statement->SubCode, create);
            break;
    }
    return statement;
}

// Table names for DROP and RENAME. The schema qualifier bit is cleared whatever the caller passed,
// and the other context bits go through unchanged.
PVODExprToken ParseTableNameOf(TVODExprParser& parser, uint32_t flags) {
    return parser.ParseObjectTableName(flags & ~ectxSchemaQualifier, std::string());
}

}  // namespace

// Drops the two bits that govern how the whole statement ends, since a body sits inside a
// statement and does not have to be its last part. All other bits are kept.
uint32_t RoutineBodyFlags(uint32_t statementFlags) {
    return statementFlags & ~(ectxTerminator | ectxNothingAfterEnd);
}

// CREATE and ALTER share ParseDefinition and differ only by the code passed in. That code also
// decides which object words are accepted and which clauses are read, so it must match the verb.
PVODExprToken ParseCreateStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    return ParseDefinition(parser, flags, code);
}

PVODExprToken ParseAlterStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    return ParseDefinition(parser, flags, code);
}

PVODExprToken ParseDropStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    PVODExprToken statement = parser.NewToken(etkStatement, code);
    parser.NextToken();
    bool temporary = false;
    // Passing the DROP code keeps TEMPORARY and TEXT INDEX from being accepted, which is why the
    // switch below has no case for a text index.
    statement->SubCode = ParseObjectKind(parser, code, temporary);
    switch (statement->SubCode) {
        case eokDatabase:
        case eokStore:
            statement->AddItem(ParseNameOf(parser, statement->SubCode));
            // Only databases and stores take KEEP CONTENTS; its result is item 1, after the name.
            statement->AddItem(ParseKeywordClause(parser, {"KEEP", "CONTENTS"}));
            break;
        case eokTable:
            statement->AddItem(ParseTableNameOf(parser, flags));
            break;
        case eokIndex:
            statement->AddItem(ParseNameOf(parser, eokIndex));
            parser.SkipKeyword("FROM");
            statement->AddItem(ParseTableNameOf(parser, flags));
            break;
        case eokTrigger:
            statement->AddItem(ParseNameOf(parser, eokTrigger));
            parser.SkipKeyword("FROM");
            // Item 1 is left nil, so the table is item 2 for a trigger but item 1 for an index.
            // RENAME places its trigger items the same way.
            statement->AddItem(nullptr);
            statement->AddItem(ParseTableNameOf(parser, flags));
            break;
        default:
            statement->AddItem(ParseNameOf(parser, statement->SubCode));
            break;
    }
    return statement;
}

PVODExprToken ParseRenameStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    PVODExprToken statement = parser.NewToken(etkStatement, code);
    parser.NextToken();
    // Files are not catalog or configuration objects, so this is tested before ParseObjectKind,
    // which would reject the word. The node gets its own code and is handed over with std::move,
    // so it must not be touched here afterwards.
    if (parser.AcceptKeyword("FILE")) {
        statement->Code = estRenameFile;
        return ParseFileOperation(parser, std::move(statement));
    }
    bool temporary = false;
    statement->SubCode = ParseObjectKind(parser, code, temporary);
    switch (statement->SubCode) {
        case eokTable:
            statement->AddItem(ParseTableNameOf(parser, flags));
            parser.SkipKeyword("TO");
            // The new name is read by the same routine as the old one, giving old name 0 and new
            // name 1.
            statement->AddItem(ParseTableNameOf(parser, flags));
            break;
        case eokIndex:
            statement->AddItem(ParseNameOf(parser, eokIndex));
            // RENAME ties an index or trigger to its table with ON, where DROP uses FROM. The
            // items are old name 0, table 1, new name 2.
            parser.SkipKeyword("ON");
            statement->AddItem(ParseTableNameOf(parser, flags));
            parser.SkipKeyword("TO");
            statement->AddItem(ParseNameOf(parser, eokIndex));
            break;
        case eokTrigger:
            statement->AddItem(ParseNameOf(parser, eokTrigger));
            parser.SkipKeyword("ON");
            // Same nil at item 1 as in DROP TRIGGER, which puts the table at 2 and the new name at
            // 3.
            statement->AddItem(nullptr);
            statement->AddItem(ParseTableNameOf(parser, flags));
            parser.SkipKeyword("TO");
            statement->AddItem(ParseNameOf(parser, eokTrigger));
            break;
        // Every remaining kind is old name, TO, new name, both read with the same name kind.
        default:
            statement->AddItem(ParseNameOf(parser, statement->SubCode));
            parser.SkipKeyword("TO");
            statement->AddItem(ParseNameOf(parser, statement->SubCode));
            break;
    }
    return statement;
}

}  // namespace vodstmt
