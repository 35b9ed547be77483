// The administration statements: BACKUP and RESTORE, SAVE and LOAD
// UPDATES, PUBLISH and UNPUBLISH, COMPARE and MIGRATE, the SET statements
// that choose stores and the migrator, table maintenance (EMPTY, REPAIR,
// VERIFY, OPTIMIZE), ENABLE and DISABLE of triggers and jobs, IMPORT and
// EXPORT of table data, the file operations (COPY, RENAME, DELETE FILE)
// and the server-session statements (DISCONNECT, REMOVE, RESET). Each
// gives a kind 23 node with its statement code; its items stand at the
// positions listed with each grammar, nil where an optional clause is
// absent. A clause that is only present or absent gives an empty clause
// node; INCLUDE CATALOG, ONLY and the like give a TRUE constant.

#include "engine/sql/vodexpr_stmt_grammar.h"

namespace vodstmt {

namespace {

// The node is made while the statement's first keyword is still the current token, and only then
// is that keyword passed. Callers therefore begin with the second word of their grammar and append
// items to an otherwise fresh node, so their first AddItem is item 0.
PVODExprToken StartStatement(TVODExprParser& parser, uint8_t code) {
    PVODExprToken statement = parser.NewToken(etkStatement, code);
    parser.NextToken();
    return statement;
}

PVODExprToken ParseDatabaseName(TVODExprParser& parser) {
    return ParseObjectName(parser, etkDatabaseName, "database name");
}

PVODExprToken ParseStoreName(TVODExprParser& parser) {
    return ParseObjectName(parser, etkStoreName, "store name");
}

PVODExprToken ParseFileName(TVODExprParser& parser) {
    return ParseObjectName(parser, etkFileName, "file name");
}

PVODExprToken ParseMigratorName(TVODExprParser& parser) {
    return ParseObjectName(parser, etkMigratorName, "migrator name");
}

// Clears ectxSchemaQualifier before the name is read and gives an empty default database, so a
// table written without a database keeps an empty DatabaseName in its node.
PVODExprToken ParseTableNameOf(TVODExprParser& parser, uint32_t flags) {
    return parser.ParseObjectTableName(flags & ~ectxSchemaQualifier, std::string());
}

// IN STORE store (also FROM STORE, TO STORE: the first word is passed).
PVODExprToken ParseStoreClause(TVODExprParser& parser, const char* word) {
    // Both words are passed without a test, so this is for places where the store is mandatory. A
    // caller with an optional store has to look for the first word itself, as ParseCopyStatement
    // does for the target store.
    parser.SkipKeyword(word);
    parser.SkipKeyword("STORE");
    return ParseStoreName(parser);
}

// A TRUE constant when the words follow, else nil.
PVODExprToken ParseTrueOption(TVODExprParser& parser, std::initializer_list<const char*> words) {
    // Only the first word decides whether the option is there; after that the remaining words are
    // taken as a fixed sequence. The list must not be empty, because its first element is read
    // unconditionally. No other clause that may stand at the same place can begin with that word.
    if (!parser.IsKeyword(*words.begin()))
        return nullptr;
    PVODExprToken option = NewTrueConstant(parser);
    for (const char* word : words)
        parser.SkipKeyword(word);
    return option;
}

// INCLUDE CATALOG [ ONLY ]: items for INCLUDE CATALOG and for ONLY.
// Nothing is read when INCLUDE is absent.
bool ReadIncludeCatalog(TVODExprParser& parser, TVODExprToken& statement, bool hasTables) {
    // Both branches append exactly two items, which keeps the positions after them fixed. The
    // result tells the caller whether INCLUDE CATALOG was read, for grammars where a later clause
    // depends on it.
    if (!parser.IsKeyword("INCLUDE")) {
        statement.AddItem(nullptr);
        statement.AddItem(nullptr);
        return false;
    }
    statement.AddItem(ParseTrueOption(parser, {"INCLUDE", "CATALOG"}));
    // ONLY asks for the catalog alone, which contradicts a table list, so the pair is rejected
    // here before ONLY is passed. With no table list the word simply becomes the second item.
    if (hasTables && parser.IsKeyword("ONLY"))
        parser.RaiseInvalid(
            "the ONLY clause can only be specified when the TABLES clause is not specified");
    statement.AddItem(ParseTrueOption(parser, {"ONLY"}));
    return true;
}

// USING name = value , ... ; always a clause node.
PVODExprToken ParseMigratorParameters(TVODExprParser& parser) {
    // Without USING the result is an empty clause rather than nil, so a reader can loop over the
    // parameters without a null test.
    PVODExprToken parameters = NewClause(parser);
    if (!parser.AcceptKeyword("USING"))
        return parameters;
    do {
        // One clause per pair, with the parameter name on the left and its value on the right.
        // "USING a = 1, b = 2" gives two items, in the order written; a comma commits the loop to
        // reading another pair.
        PVODExprToken parameter = NewClause(parser);
        parameter->SetLeft(ParseObjectName(parser, etkRoutineParam, "parameter name"));
        parser.SkipTokenKind('=');
        parameter->SetRight(parser.ParsePrimary(0));
        parameters->AddItem(std::move(parameter));
    } while (parser.AcceptTokenKind(','));
    return parameters;
}

}  // namespace

// ---- backups, updates and publishing ------------------------------------------------------

PVODExprToken ParseBackupStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    // BACKUP DATABASE d AS b TO STORE s [ TABLES ... ] [ DESCRIPTION v ] [ COMPRESSION v ] [
    // INCLUDE CATALOG [ ONLY ] ] [ EXCLUDE PUBLISHED UPDATES ]. Items: 0 database, 1 backup, 2
    // store, 3 tables, 4 description, 5 compression, 6 catalog, 7 ONLY, 8 exclusion. The optional
    // clauses are looked for once each, in this order.
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("DATABASE");
    // The pointer that AddItem returns refers to a node the statement now owns. It is kept because
    // the database name becomes the default for tables listed without one of their own.
    TVODExprToken* database = statement->AddItem(ParseDatabaseName(parser));
    parser.SkipKeyword("AS");
    statement->AddItem(ParseObjectName(parser, etkBackupName, "backup name"));
    statement->AddItem(ParseStoreClause(parser, "TO"));
    // A nil list makes this pointer null, and that is how ReadIncludeCatalog later learns whether
    // TABLES was written.
    TVODExprToken* tables = statement->AddItem(ParseTableList(parser, database->Name));
    statement->AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    statement->AddItem(ParseKeywordPrimary(parser, "COMPRESSION"));
    ReadIncludeCatalog(parser, *statement, tables != nullptr);
    statement->AddItem(ParseTrueOption(parser, {"EXCLUDE", "PUBLISHED", "UPDATES"}));
    return statement;
}

// RESTORE DATABASE d FROM b IN STORE s [ TABLES ... ] [ INCLUDE CATALOG [ ONLY ] ] [ RESET
// PUBLISHED TABLES ]. Items: 0 database, 1 backup, 2 store, 3 tables, 4 catalog, 5 ONLY, 6 reset.
PVODExprToken ParseRestoreStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("DATABASE");
    TVODExprToken* database = statement->AddItem(ParseDatabaseName(parser));
    parser.SkipKeyword("FROM");
    statement->AddItem(ParseObjectName(parser, etkBackupName, "backup name"));
    statement->AddItem(ParseStoreClause(parser, "IN"));
    TVODExprToken* tables = statement->AddItem(ParseTableList(parser, database->Name));
    // RESET PUBLISHED TABLES is looked for only after INCLUDE CATALOG. Without the catalog, item 6
    // is nil and a RESET that follows is left unread as the current token.
    if (ReadIncludeCatalog(parser, *statement, tables != nullptr))
        statement->AddItem(ParseTrueOption(parser, {"RESET", "PUBLISHED", "TABLES"}));
    else
        statement->AddItem(nullptr);
    return statement;
}

// SAVE UPDATES FOR DATABASE d AS u TO STORE s, then the options. Items: 0 database, 1 updates
// name, 2 store, 3 tables, 4 description, 5 compression, 6 IF NOT EMPTY. Items 0 to 5 stand where
// BACKUP has its own, with the updates name in place of the backup name.
PVODExprToken ParseSaveStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("UPDATES");
    parser.SkipKeyword("FOR");
    parser.SkipKeyword("DATABASE");
    TVODExprToken* database = statement->AddItem(ParseDatabaseName(parser));
    parser.SkipKeyword("AS");
    statement->AddItem(ParseObjectName(parser, etkUpdatesName, "updates name"));
    statement->AddItem(ParseStoreClause(parser, "TO"));
    statement->AddItem(ParseTableList(parser, database->Name));
    statement->AddItem(ParseKeywordPrimary(parser, "DESCRIPTION"));
    statement->AddItem(ParseKeywordPrimary(parser, "COMPRESSION"));
    statement->AddItem(ParseKeywordClause(parser, {"IF", "NOT", "EMPTY"}));
    return statement;
}

// LOAD UPDATES FOR DATABASE d FROM u IN STORE s, then the options. Items: 0 database, 1 updates
// name, 2 store, 3 tables, 4 IGNORE MISSING UPDATES. Item 4 is thus an empty marker clause here
// but the description value in SAVE.
PVODExprToken ParseLoadStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("UPDATES");
    parser.SkipKeyword("FOR");
    parser.SkipKeyword("DATABASE");
    TVODExprToken* database = statement->AddItem(ParseDatabaseName(parser));
    parser.SkipKeyword("FROM");
    statement->AddItem(ParseObjectName(parser, etkUpdatesName, "updates name"));
    statement->AddItem(ParseStoreClause(parser, "IN"));
    statement->AddItem(ParseTableList(parser, database->Name));
    statement->AddItem(ParseKeywordClause(parser, {"IGNORE", "MISSING", "UPDATES"}));
    return statement;
}

// Serves both PUBLISH and UNPUBLISH; items 0 database and 1 tables are common to them.
PVODExprToken ParsePublishStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("DATABASE");
    TVODExprToken* database = statement->AddItem(ParseDatabaseName(parser));
    statement->AddItem(ParseTableList(parser, database->Name));
    // UNPUBLISH has no BY clause, so its node ends after two items. Code that reads item 2 must
    // check the statement code first.
    if (code == estUnpublish)
        return statement;
    if (parser.AcceptKeyword("BY")) {
        // Item 2 is nil when BY is absent, which keeps "not stated" apart from an explicit BY
        // COLUMN. ROW sets sub-code 1, while COLUMN keeps the sub-code of a new node.
        PVODExprToken by = NewClause(parser);
        if (parser.IsKeyword("ROW"))
            by->SubCode = 1;
        else if (!parser.IsKeyword("COLUMN"))
            parser.RaiseExpected("COLUMN, ROW");
        parser.NextToken();
        statement->AddItem(std::move(by));
    } else {
        statement->AddItem(nullptr);
    }
    return statement;
}

// COMPARE DATABASE a TO b [ STATEMENT TERM CHAR v ]. Items: 0 first database, 1 second database, 2
// the character value or nil.
PVODExprToken ParseCompareStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("DATABASE");
    statement->AddItem(ParseDatabaseName(parser));
    parser.SkipKeyword("TO");
    statement->AddItem(ParseDatabaseName(parser));
    if (parser.AcceptKeyword("STATEMENT")) {
        parser.SkipKeyword("TERM");
        parser.SkipKeyword("CHAR");
        statement->AddItem(parser.ParsePrimary(0));
    } else {
        statement->AddItem(nullptr);
    }
    return statement;
}

// MIGRATE DATABASE FROM m [ USING ... ] [ WITH [ NO ] DATA ]. Items: 0 migrator, 1 parameter
// clause, 2 a marker clause for WITH DATA.
PVODExprToken ParseMigrateStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("DATABASE");
    parser.SkipKeyword("FROM");
    statement->AddItem(ParseMigratorName(parser));
    statement->AddItem(ParseMigratorParameters(parser));
    PVODExprToken withData;
    if (parser.IsKeyword("WITH")) {
        withData = NewClause(parser);
        parser.NextToken();
        // WITH NO DATA drops the marker again, so the tree is the same as when the WITH clause is
        // left out. The word DATA is passed in both forms.
        if (parser.AcceptKeyword("NO"))
            withData.reset();
        parser.SkipKeyword("DATA");
    }
    statement->AddItem(std::move(withData));
    return statement;
}

PVODExprToken ParseSetStatement(TVODExprParser& parser, uint32_t, uint8_t) {
    // The code argument is ignored: the node begins as estSet, and the words that follow replace
    // that with the specific code.
    PVODExprToken statement = parser.NewToken(etkStatement, estSet);
    parser.NextToken();
    // The migrator form shares its item layout with the start of MIGRATE: 0 migrator, 1
    // parameters. It must return here, because the store forms below have the store as item 0.
    if (parser.AcceptKeyword("MIGRATOR")) {
        statement->Code = estSetMigrator;
        parser.SkipKeyword("TO");
        statement->AddItem(ParseMigratorName(parser));
        statement->AddItem(ParseMigratorParameters(parser));
        return statement;
    }
    // The kind of store is only peeked at in this chain; the one NextToken after it passes
    // whichever word matched. A new kind needs a branch here and its name in the error text.
    if (parser.IsKeyword("BACKUPS"))
        statement->Code = estSetBackupsStore;
    else if (parser.IsKeyword("FILES"))
        statement->Code = estSetFilesStore;
    else if (parser.IsKeyword("UPDATES"))
        statement->Code = estSetUpdatesStore;
    else
        parser.RaiseExpected("BACKUPS, FILES, UPDATES");
    parser.NextToken();
    parser.SkipKeyword("STORE");
    parser.SkipKeyword("TO");
    statement->AddItem(ParseStoreName(parser));
    return statement;
}

// ---- tables, triggers and jobs ----------------------------------------------------------------

PVODExprToken ParseTableMaintenance(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("TABLE");
    statement->AddItem(ParseTableNameOf(parser, flags));
    // Item 0 is the table, and the rest depends on the code. REPAIR ends with three items, with
    // STRUCTURE ONLY before STATISTICS; the other statements end with two.
    switch (code) {
        case estEmpty:
            statement->AddItem(ParseKeywordClause(parser, {"IGNORE", "CONSTRAINTS"}));
            break;
        case estRepair:
            statement->AddItem(ParseKeywordClause(parser, {"STRUCTURE", "ONLY"}));
            statement->AddItem(ParseKeywordClause(parser, {"STATISTICS"}));
            break;
        case estVerify:
            statement->AddItem(ParseKeywordClause(parser, {"STRUCTURE", "ONLY"}));
            break;
        // Any code without a case of its own lands here, so a new maintenance statement routed to
        // this function needs a case, or it will take USING index.
        default:  // OPTIMIZE
            if (parser.AcceptKeyword("USING"))
                statement->AddItem(ParseObjectName(parser, etkIndexName, "index name"));
            else
                statement->AddItem(nullptr);
            break;
    }
    return statement;
}

// The trigger form has items 0 trigger name, 1 nil, 2 table; the job form has item 0 alone. The
// plural words give a nil name, so "ENABLE TRIGGERS ON t" yields nil, nil and t. The sub-code says
// which layout applies and must be read before the items.
PVODExprToken ParseEnableStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    if (parser.IsKeyword("TRIGGER") || parser.IsKeyword("TRIGGERS")) {
        statement->SubCode = eokTrigger;
        if (parser.AcceptKeyword("TRIGGER")) {
            statement->AddItem(ParseObjectName(parser, etkTriggerName, "trigger name"));
        } else {
            parser.NextToken();
            statement->AddItem(nullptr);
        }
        statement->AddItem(nullptr);
        parser.SkipKeyword("ON");
        statement->AddItem(ParseTableNameOf(parser, flags));
    } else if (parser.AcceptKeyword("JOB")) {
        statement->SubCode = eokJob;
        statement->AddItem(ParseObjectName(parser, etkJobName, "job name"));
    } else if (parser.AcceptKeyword("JOBS")) {
        statement->SubCode = eokJob;
        statement->AddItem(nullptr);
    } else {
        parser.RaiseExpected("TRIGGER, TRIGGERS, JOB, JOBS");
    }
    return statement;
}

// ---- import and export ------------------------------------------------------------------------

// IMPORT TABLE t FROM file IN STORE s [ ( columns ) ] options [ USE HEADERS ]
// [ MAX ROWS n ], and EXPORT with TO and INCLUDE HEADERS. Items: 0 table,
// 1 file, 2 store, 3 columns, 4 encoding (sub-code -1 AUTO, 0 ANSI,
// 1 UNICODE), 5 delimiter, 6 quote, 7 date format, 8 time format (items:
// AM and PM literals), 9 decimal character, 10 Boolean literals,
// 11 headers, 12 maximum rows. The sub-code is the format: 0 DELIMITED,
// 1 XML.
PVODExprToken ParseTransferStatement(TVODExprParser& parser, uint32_t flags, uint8_t code) {
    // One function serves both directions. The code picks FROM or TO and the wording of the
    // headers option, and the positions are the same for both.
    const bool import = code == estImport;
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("TABLE");
    // The flags go through unchanged here, whereas ParseTableNameOf would clear
    // ectxSchemaQualifier.
    statement->AddItem(parser.ParseObjectTableName(flags, std::string()));
    parser.SkipKeyword(import ? "FROM" : "TO");
    statement->AddItem(ParseFileName(parser));
    statement->AddItem(ParseStoreClause(parser, "IN"));
    if (parser.IsTokenKind('(')) {
        PVODExprToken columns = NewClause(parser);
        parser.NextToken();
        do
            columns->AddItem(ParseObjectName(parser, etkColumnName, "column name"));
        while (parser.AcceptTokenKind(','));
        parser.SkipTokenKind(')');
        statement->AddItem(std::move(columns));
    } else {
        statement->AddItem(nullptr);
    }

    // FORMAT has to be settled first, since the sub-code decides below whether DELIMITER is looked
    // for. Leaving it out means DELIMITED.
    if (parser.AcceptKeyword("FORMAT")) {
        if (parser.IsKeyword("XML"))
            statement->SubCode = 1;
        else if (!parser.IsKeyword("DELIMITED"))
            parser.RaiseExpected("DELIMITED, XML");
        parser.NextToken();
    }
    PVODExprToken encoding = NewClause(parser);
    // This item is never nil: a missing ENCODING and an explicit AUTO both leave -1. The sub-code
    // must therefore be read as a signed value.
    encoding->SubCode = -1;
    if (parser.AcceptKeyword("ENCODING")) {
        if (parser.IsKeyword("ANSI"))
            encoding->SubCode = 0;
        else if (parser.IsKeyword("UNICODE"))
            encoding->SubCode = 1;
        else if (!parser.IsKeyword("AUTO"))
            parser.RaiseExpected("AUTO, ANSI, UNICODE");
        parser.NextToken();
    }
    statement->AddItem(std::move(encoding));
    // In the XML format DELIMITER is not looked for, so item 5 is nil and the word would stay
    // current. QUOTE is looked for in both formats.
    if (statement->SubCode == 0 && parser.AcceptKeyword("DELIMITER")) {
        parser.SkipKeyword("CHAR");
        statement->AddItem(parser.ParsePrimary(0));
    } else {
        statement->AddItem(nullptr);
    }
    if (parser.AcceptKeyword("QUOTE")) {
        parser.SkipKeyword("CHAR");
        statement->AddItem(parser.ParsePrimary(0));
    } else {
        statement->AddItem(nullptr);
    }
    // Items 7 to 10 come from this call. The headers option has to land at 11 and the row limit at
    // 12, so those positions depend on how many items it appends.
    parser.ParseCastFormats(*statement);
    statement->AddItem(import ? ParseKeywordClause(parser, {"USE", "HEADERS"})
                              : ParseKeywordClause(parser, {"INCLUDE", "HEADERS"}));
    if (parser.AcceptKeyword("MAX")) {
        parser.SkipKeyword("ROWS");
        statement->AddItem(parser.ParseSigned(0));
    } else {
        statement->AddItem(nullptr);
    }
    return statement;
}

// ---- files and sessions -------------------------------------------------------------------

PVODExprToken ParseCopyStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    // COPY FILE a IN STORE s TO b [ IN STORE t ]. Items: 0 source file, 1 source store, 2 target
    // file, 3 target store. The source store is mandatory; without a target store item 3 is nil,
    // and no copy of the source store is put there.
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("FILE");
    statement->AddItem(ParseFileName(parser));
    statement->AddItem(ParseStoreClause(parser, "IN"));
    parser.SkipKeyword("TO");
    statement->AddItem(ParseFileName(parser));
    if (parser.IsKeyword("IN"))
        statement->AddItem(ParseStoreClause(parser, "IN"));
    else
        statement->AddItem(nullptr);
    return statement;
}

// Unlike its neighbours this takes over a statement already begun: the code must be set and the
// leading keywords passed, so that a file name is current. DELETE gives items 0 file and 1 store,
// read after FROM. Otherwise the store follows IN and item 2 is the new file name. Ownership comes
// in and goes back to the caller.
PVODExprToken ParseFileOperation(TVODExprParser& parser, PVODExprToken statement) {
    statement->AddItem(ParseFileName(parser));
    if (statement->Code == estDeleteFile) {
        statement->AddItem(ParseStoreClause(parser, "FROM"));
        return statement;
    }
    statement->AddItem(ParseStoreClause(parser, "IN"));
    parser.SkipKeyword("TO");
    statement->AddItem(ParseFileName(parser));
    return statement;
}

// The session is read as a primary and not as a name, so item 0 is a value node. The statement
// code alone tells DISCONNECT and REMOVE apart.
PVODExprToken ParseSessionStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    parser.SkipKeyword("SERVER");
    parser.SkipKeyword("SESSION");
    statement->AddItem(parser.ParsePrimary(0));
    return statement;
}

// Item 0 differs in nature between the two forms: a value for SERVER SESSION STATISTICS, a name
// node for JOB. The sub-code tells a reader which one it holds.
PVODExprToken ParseResetStatement(TVODExprParser& parser, uint32_t, uint8_t code) {
    PVODExprToken statement = StartStatement(parser, code);
    if (parser.AcceptKeyword("SERVER")) {
        parser.SkipKeyword("SESSION");
        parser.SkipKeyword("STATISTICS");
        statement->SubCode = eokServerSessionStatistics;
        statement->AddItem(parser.ParsePrimary(0));
    } else if (parser.AcceptKeyword("JOB")) {
        statement->SubCode = eokJob;
        statement->AddItem(ParseObjectName(parser, etkJobName, "job name"));
    } else {
        parser.RaiseExpected("SERVER SESSION STATISTICS, JOB");
    }
    return statement;
}

}  // namespace vodstmt
