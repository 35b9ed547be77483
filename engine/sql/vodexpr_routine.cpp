/*
 * Rewrites the name inside routine texts, chooses the grammar and context flags each kind of text
 * is parsed with, and resolves calls to stored routines in the catalog's default schema.
 * CompileRoutineBody is the way in for procedures and functions: it wraps the routine in a body
 * object, gives it the text and compiles it. The body reports the calls it meets back to the
 * routine through the two dependency methods. ResolveCatalogRoutine insists that the called
 * routine exists, while the parameter lookups answer null for an unknown one.
 */
#include "engine/sql/vodexpr_routine.h"

#include <algorithm>

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/foundation/vodsqltext.h"

// The head is rebuilt from the first two words with single blanks between them, and the rest is
// kept. With New as the new name, PROCEDURE "Old" (x) becomes PROCEDURE "New" (x), while PROCEDURE
// Old (x) becomes PROCEDURE New (x).
std::string RoutineTextWithName(const std::string& text, const std::string& newName) {
    int32_t position = 1;
    std::string first;
    std::string second;
    NextSQLWord(text, position, first);
    NextSQLWord(text, position, second);
    const bool wasQuoted = !second.empty() && second.front() == '"';
    const std::string name =
        wasQuoted || !IsPlainSQLName(newName) ? QuoteSQLName(newName) : newName;
    // position counts from 1, so one less is the offset of the rest. The clamp matters for a text
    // that ends with its name: substr throws when its start lies beyond the size.
    const size_t rest = std::min(static_cast<size_t>(position - 1), text.size());
    size_t blanks = rest;
    // Only blanks are dropped here; a line break after the old name stays in the text.
    while (blanks < text.size() && text[blanks] == ' ')
        ++blanks;
    return first + " " + name + " " + text.substr(blanks);
}

void TVODCatalogRoutine::ReplaceRoutineName(const std::string& newName) {
    SetText(RoutineTextWithName(Text(), newName));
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
    // An owner that is no TVODJob, or no owner at all, means current syntax. For a job, stored
    // version 20399 still parses in compatibility mode and 20400 does not.
    return job && job->StoredVersion() < kVODRoutineCurrentTextVersion;
}

// ---- stored procedures and functions -----------------------------------------

TVODUserRoutine::TVODUserRoutine(TVODRoutine& routine)
    : TVODCatalogRoutine(&routine), routine_(routine) {
    // The body holds a reference to routine, not a copy, so the routine must outlive it.
    SetCatalog(CatalogOf(routine));
}

void TVODUserRoutine::AddFunctionDependency(const TVODExprToken& token) {
    if (token.Code == efnUserFunction)
        routine_.AddReferencedFunction(token.Name);
}

void TVODUserRoutine::AddProcedureDependency(const TVODExprToken& token) {
    routine_.AddReferencedProcedure(token.Name);
}

std::string TVODUserRoutine::TextWithRenamedCalls(bool function, const std::string& oldName,
                                                  const std::string& newName) {
    // This works on the body's own text, whereas TextWithRoutineName works on the text handed to
    // it.
    RenameReferences(function ? etkFunction : etkProcedureCall, oldName, newName);
    return Text();
}

std::string TVODUserRoutine::TextWithRoutineName(const std::string& text,
                                                 const std::string& newName) const {
    return RoutineTextWithName(text, newName);
}

// ---- name resolution of calls ----------------------------------------------------

namespace {

TVODRoutine* FindCatalogRoutine(TVODCatalog& catalog, const std::string& name, bool function,
                                bool mustExist) {
    TVODSchema& schema = catalog.DefaultSchema();
    TVODConfigObjects& list = function ? static_cast<TVODConfigObjects&>(schema.Functions())
                                       : static_cast<TVODConfigObjects&>(schema.Procedures());
    return static_cast<TVODRoutine*>(list.FindByName(name, mustExist));
}

PVODExprToken ParamToken(const TVODRoutineParam& param, int32_t position) {
    // Indexed by the parameter's mode, so the order must follow the vodparammode values up to
    // Result. A mode outside that range gives code 0.
    static constexpr uint8_t kModeCodes[] = {0, eprmIn, eprmOut, eprmInOut, eprmResult};
    const int32_t mode = param.Mode();
    auto token = std::make_unique<TVODExprToken>(
        etkRoutineParam, mode >= 0 && mode <= vodparammode::Result ? kModeCodes[mode] : 0);
    token->Name = param.Name();
    // For a parameter, ObjectID carries its index in the list, counted from 0, not a catalog ID.
    token->ObjectID = position;
    token->SetDataType(param.DataType());
    token->SetSubType(param.SubType());
    token->SetLength(param.Length());
    token->SetScale(param.Scale());
    token->Collation = param.Collation();
    return token;
}

PVODExprToken RoutineParam(TVODCatalog* catalog, const std::string& name, bool function,
                           int32_t index) {
    if (!catalog)
        return nullptr;
    TVODRoutine* routine = FindCatalogRoutine(*catalog, name, function, false);
    if (!routine || index < 0 || index >= routine->Params().Count())
        return nullptr;
    return ParamToken(*routine->Params().GetParam(index), index);
}

}  // namespace

void ResolveCatalogRoutine(TVODCatalog& catalog, TVODExprToken& token, uint8_t kind) {
    const bool function = kind == etkFunction;
    TVODRoutine* routine = FindCatalogRoutine(catalog, token.Name, function, true);
    token.ObjectID = routine->ID();
    // A procedure call yields no value, so its token gets the ID only and its type fields stay as
    // they were.
    if (!function)
        return;
    const TVODRoutineParam& result = routine->Result();
    token.SetDataType(result.DataType());
    token.SetSubType(result.SubType());
    token.SetLength(result.Length());
    token.SetScale(result.Scale());
    token.Collation = result.Collation();
}

PVODExprToken TVODCatalogExpr::GetFunctionParam(const std::string& functionName, int32_t index) {
    return RoutineParam(Catalog(), functionName, true, index);
}

PVODExprToken TVODCatalogExpr::GetProcedureParam(const std::string& procedureName, int32_t index) {
    return RoutineParam(Catalog(), procedureName, false, index);
}

std::unique_ptr<TVODCompiledSQL> CompileRoutineBody(TVODRoutine& routine, const std::string& text) {
    std::unique_ptr<TVODUserRoutine> body;
    if (routine.IsFunction())
        body = std::make_unique<TVODFunctionRoutine>(routine);
    else
        body = std::make_unique<TVODProcedureRoutine>(routine);
    // The text comes from the caller and not from the routine, and it must be set before Compile.
    // If Compile throws, the unique_ptr frees the body.
    body->SetText(text);
    body->Compile();
    return body;
}
