#include "engine/sql/vodexpr_routine.h"

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/foundation/vodsqltext.h"

void TVODCatalogRoutine::ReplaceRoutineName(const std::string& newName) {
    const std::string& text = Text();
    int32_t position = 1;
    std::string first;
    std::string second;
    NextSQLWord(text, position, first);
    NextSQLWord(text, position, second);
    const bool wasQuoted = !second.empty() && second.front() == '"';
    const std::string name =
        wasQuoted || !IsPlainSQLName(newName) ? QuoteSQLName(newName) : newName;
    const size_t rest =
        position - 1 < static_cast<int32_t>(text.size()) ? position - 1 : text.size();
    std::string tail = text.substr(rest);
    size_t blanks = 0;
    while (blanks < tail.size() && tail[blanks] == ' ')
        ++blanks;
    SetText(first + " " + name + " " + tail.substr(blanks));
}

PVODExprToken TVODCatalogRoutine::ParseText(TVODExprParser& parser) {
    uint32_t flags = ectxNothingAfterEnd;
    if (OldText())
        flags |= ectxCompatibility;
    if (FunctionText())
        return parser.ParseFunctionDefinition(flags);
    return parser.ParseProcedureDefinition(flags | ectxResultCursors);
}

PVODExprToken TVODConfigRoutine::ParseText(TVODExprParser& parser) {
    uint32_t flags = ectxNoParamList | ectxDatabaseOps | ectxSchemaQualifier | ectxColumnQualifier |
                     ectxNothingAfterEnd;
    if (OldText())
        flags |= ectxCompatibility;
    return parser.ParseJobDefinition(flags);
}

bool TVODConfigRoutine::OldText() const {
    const auto* job = dynamic_cast<const TVODJob*>(Owner());
    return job && job->StoredVersion() < kVODRoutineCurrentTextVersion;
}
