// The handlers of IMPORT TABLE and EXPORT TABLE: the clauses become the
// text transfer settings, with the statement's defaults where a clause is
// not written, and the database the table lives in does the work. A table
// named in another database opens that database for the statement only.

#include "engine/catalog/vodtextfileoptions.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/eval/vodeval_stmtservices_transfer.h"
#include "engine/sql/vodexpr_codes.h"
#include "platform/rtl/textcase.h"

namespace vodstmtop {
inline constexpr int32_t ImportTable = 126;
inline constexpr int32_t ExportTable = 127;
}  // namespace vodstmtop

namespace vodstmthandler {

namespace {

// Statement items (the parser's layout).
constexpr int32_t kTableItem = 0;
constexpr int32_t kFileItem = 1;
constexpr int32_t kStoreItem = 2;
constexpr int32_t kColumnsItem = 3;
constexpr int32_t kEncodingItem = 4;
constexpr int32_t kDelimiterItem = 5;
constexpr int32_t kQuoteItem = 6;
constexpr int32_t kDateFormatItem = 7;
constexpr int32_t kTimeFormatItem = 8;
constexpr int32_t kDecimalItem = 9;
constexpr int32_t kBooleanItem = 10;
constexpr int32_t kHeadersItem = 11;
constexpr int32_t kMaxRowsItem = 12;

// The evaluated text of an optional clause; nothing for a clause not
// written or NULL.
bool OptionalText(TVODLocalExprEvaluator& evaluator, TVODExprToken* clause, std::string& text) {
    if (!clause)
        return false;
    const TVODValue& value = ValueOf(evaluator, *clause);
    if (value.IsNull())
        return false;
    text = value.GetAsString();
    return true;
}

// The first character of a CHAR clause; an empty or NULL text leaves the
// default, except for the quote, where an empty text means no quoting.
void ApplyCharacter(TVODLocalExprEvaluator& evaluator, TVODExprToken* clause, char& target,
                    bool emptyMeansNone) {
    std::string text;
    if (!OptionalText(evaluator, clause, text))
        return;
    if (!text.empty())
        target = text[0];
    else if (emptyMeansNone)
        target = 0;
}

TVODTextFileOptions OptionsOf(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TVODTextFileOptions options;
    options.FileName = statement.Item(kFileItem)->Name;
    if (TVODExprToken* columns = statement.Item(kColumnsItem))
        for (int32_t i = 0; i < columns->ItemCount(); ++i)
            options.Columns.push_back(columns->Item(i)->Name);
    options.Format = statement.SubCode;
    if (TVODExprToken* encoding = statement.Item(kEncodingItem))
        options.Encoding = encoding->SubCode;
    ApplyCharacter(evaluator, statement.Item(kDelimiterItem), options.Delimiter, false);
    ApplyCharacter(evaluator, statement.Item(kQuoteItem), options.Quote, true);
    OptionalText(evaluator, statement.Item(kDateFormatItem), options.DateFormat);
    if (TVODExprToken* time = statement.Item(kTimeFormatItem)) {
        OptionalText(evaluator, time, options.TimeFormat);
        OptionalText(evaluator, time->Item(0), options.AMText);
        OptionalText(evaluator, time->Item(1), options.PMText);
    }
    ApplyCharacter(evaluator, statement.Item(kDecimalItem), options.DecimalChar, false);
    if (TVODExprToken* literals = statement.Item(kBooleanItem)) {
        OptionalText(evaluator, literals->Item(0), options.TrueText);
        OptionalText(evaluator, literals->Item(1), options.FalseText);
    }
    options.Headers = statement.Item(kHeadersItem) != nullptr;
    if (TVODExprToken* maxRows = statement.Item(kMaxRowsItem))
        options.MaxRows = IntegerOf(evaluator, *maxRows);
    return options;
}

// Runs work in the database the table reference names (the current one
// when it names none); a database opened for it is closed afterwards and
// the database that was current is current again, also after a failure.
template <class Fn>
bool InTableDatabase(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                     TVODExprToken& statement, Fn work) {
    const TVODExprToken& table = *statement.Item(kTableItem);
    TVODEvaluatorContext& context = *evaluator.Context();
    TVODEvalDatabase* previous = context.CurrentDatabase;
    TVODEvalDatabase* opened = nullptr;
    if (!table.DatabaseName.empty() &&
        !AnsiSameText(table.DatabaseName, CurrentDatabase(evaluator, statement).GetName())) {
        auto* transfer = dynamic_cast<TVODTransferStatementSession*>(&session);
        if (!transfer)
            RaiseStatementError(statement, "the statement needs a local session");
        opened = &transfer->OpenStatementDatabase(table.DatabaseName);
        context.SetCurrentDatabase(opened);
    }
    auto restore = [&] {
        context.SetCurrentDatabase(previous);
        if (opened)
            opened->Close();
    };
    bool finished = false;
    try {
        auto* database =
            dynamic_cast<TVODTransferStatementDatabase*>(&CurrentDatabase(evaluator, statement));
        if (!database)
            RaiseStatementError(statement, "the statement needs a local database");
        finished = work(*database, table);
    } catch (...) {
        try {
            restore();
        } catch (...) {
            // The statement's own failure is what the caller must see.
        }
        throw;
    }
    restore();
    return finished;
}

}  // namespace

void InstallTransferHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    for (const uint8_t code : {estImport, estExport}) {
        const bool import = code == estImport;
        evaluator.SetStatementHandler(
            TVODLocalExprEvaluator::GetStatementEntry(code, 0),
            [e, s, import](TVODExprToken& statement) {
                return Logged(*s, import ? vodstmtop::ImportTable : vodstmtop::ExportTable, [&] {
                    InTableDatabase(
                        *e, *s, statement,
                        [&](TVODTransferStatementDatabase& database, const TVODExprToken& table) {
                            const TVODTextFileOptions options = OptionsOf(*e, statement);
                            const std::string& store = statement.Item(kStoreItem)->Name;
                            return import ? database.ImportTable(table.SchemaName, table.Name,
                                                                 options.FileName, store, options)
                                          : database.ExportTable(table.SchemaName, table.Name,
                                                                 options.FileName, store, options);
                        });
                });
            });
    }
}

}  // namespace vodstmthandler
