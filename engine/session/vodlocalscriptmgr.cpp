/*
 * Prepares, runs and debugs one script. Prepare compiles the text into a token tree and fills the
 * parameter list from the values in it; RunScript then executes that tree, either straight from
 * Execute or with a debug thread that is told of statements through the context's OnStatement
 * hook. Breakpoints and variable inspection search the same tree, so they find nothing before
 * Prepare. The debugging_ flag turns Execute and Debug away while a debug run is active, and
 * debugLock_ guards the breakpoints and the paused state.
 */
#include "engine/session/vodlocalscriptmgr.h"

#include <vector>

#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodeval_values.h"
#include "engine/eval/vodprocexec.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/session/vodcontextevents.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodscriptdebugger.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_parser.h"

namespace {

// Database statements, names qualified by schema and column, result
// cursors, nothing after the closing END.
constexpr uint32_t kScriptContext = ectxDatabaseOps | ectxSchemaQualifier | ectxColumnQualifier |
                                    ectxResultCursors | ectxNothingAfterEnd;

constexpr uint8_t kStopRequested = 3;
// Item positions in the parsed tree, which must match what the parser builds. Parameters and body
// are items of the root; declarations, statements and handlers are items of a block. That is why
// two of them can both be 0.
constexpr int32_t kParamsItem = 0;
constexpr int32_t kBodyItem = 5;
constexpr int32_t kDeclarationsItem = 0;
constexpr int32_t kStatementsItem = 1;
constexpr int32_t kHandlersItem = 3;
// A statement code that holds no statement of its own to stop at.
constexpr uint8_t kSkippedStatementCode = 192;

constexpr char kDescription[] = "script";

int32_t LineOf(const TVODExprToken& token) {
    const TVODExprToken* first = GetFirstSourceToken(&token);
    return first ? first->Line : token.Line;
}

// A missing value object and an SQL NULL give the same text, so callers can pass on what a lookup
// returned without testing it.
std::string ValueText(const TVODValue* value) {
    if (!value || value->IsNull())
        return "NULL";
    return value->GetAsString();
}

std::string TypeText(const TVODExprToken& token, TVODLocalSessionManager& session) {
    std::string text =
        GetDataTypeDeclaration(token.DataType, token.SubType, token.Length, token.Scale);
    if (token.Collation != 0 &&
        (token.DataType == kDataTypeChar ||
         (token.DataType == kDataTypeBlob && token.SubType == kSubTypeCLOB)))
        text += " COLLATE " + session.GetCollationName(token.Collation);
    return text;
}

}  // namespace

PVODExprToken TVODDatabaseScript::ParseText(TVODExprParser& parser) {
    return parser.ParseScriptDefinition(kScriptContext);
}

// ---- construction and release -------------------------------------------------------------

TVODLocalScriptManager::TVODLocalScriptManager(TVODLocalDatabaseManager& database)
    : database_(database),
      script_(std::make_unique<TVODDatabaseScript>()),
      context_(std::make_unique<TVODEvaluatorContext>()) {
    TVODLocalSessionManager& session = database.Session();
    script_->SetCatalog(&database.Catalog());
    script_->User = session.CurrentUser();
    context_->SetDatabase(&database);
    ForwardContextEvents(*context_, session);
    database.Scripts->Add(this, false);
}

TVODLocalScriptManager::~TVODLocalScriptManager() {
    TVODLocalSessionManager& session = database_.Session();
    // A destructor cannot raise: each failure is logged.
    try {
        // The debug thread works with the tree and the context that are released below, so it has
        // to end first. A failure here is logged and the release still goes on.
        StopDebugger();
    } catch (const std::exception& error) {
        session.LogError(error, kVODFreeScriptLogCode);
    }
    if (TVODExprToken* tree = script_->Tree()) {
        try {
            TVODContextSwap swap(session.GetEvaluator(), context_.get());
            session.GetEvaluator().ReleaseExpression(tree);
        } catch (const std::exception& error) {
            session.LogError(error, kVODFreeScriptLogCode);
        }
    }
    database_.Scripts->Remove(this, false);
}

// ---- preparation --------------------------------------------------------------------------

void TVODLocalScriptManager::Prepare(const std::string& sql) {
    script_->SetText(sql);
    TVODLocalExprEvaluator& evaluator = database_.Session().GetEvaluator();
    database_.BeginCatalogRead();
    try {
        script_->Compile();
        TVODExprToken* root = script_->Tree();
        TVODContextSwap swap(evaluator, context_.get());
        // Preparing runs the script's USE statements; what they opened is
        // closed again, also after a failure.
        try {
            evaluator.PrepareExpression(root);
        } catch (...) {
            // Wrapped so that trouble while restoring does not take the place of the failure being
            // raised. On the normal path below the call is not wrapped, and a failure there fails
            // the preparation.
            Quietly([&] { context_->RestoreHomeDatabase(); });
            throw;
        }
        context_->RestoreHomeDatabase();
        TVODParamValues& params = Params();
        params.Clear();
        TVODExprToken* declared = root ? root->Item(kParamsItem) : nullptr;
        for (int32_t i = 0; declared && i < declared->ItemCount(); ++i) {
            TVODExprToken* param = declared->Item(i);
            // Evaluated first, so that the pointer taken next is to the value this leaves in the
            // token. RunScript is given no parameter list: these pointers to the tree's own value
            // objects are the link between the caller's list and the script.
            evaluator.Evaluate(param);
            params.Add(param->Value.get());
        }
    } catch (...) {
        // Both ways out release the references before the catalog read ends, while the catalog is
        // still held.
        script_->ReleaseReferences();
        database_.EndCatalogRead();
        throw;
    }
    script_->ReleaseReferences();
    database_.EndCatalogRead();
}

std::unique_ptr<TVODParamValues> TVODLocalScriptManager::CreateParams() {
    return std::make_unique<TVODReferencedParamValues>();
}

std::string TVODLocalScriptManager::GetScriptText() {
    return script_->Text();
}

// ---- running ------------------------------------------------------------------------------

bool TVODLocalScriptManager::RunScript(TVODScriptDebugThread* debugger) {
    TVODLocalSessionManager& session = database_.Session();
    TVODLocalExprEvaluator& evaluator = session.GetEvaluator();
    executionTime_ = 0;
    resultCursor_ = nullptr;
    session.ReportExecution(vodphase::Started, kDescription, 0, false, 0, false);
    session.StartProgress();
    bool aborted = false;
    try {
        TVODContextSwap swap(evaluator, context_.get());
        // The hook holds a plain pointer to the debug thread, so it is cleared below both after a
        // normal run and after a failure; left in place, it could outlive the thread object.
        if (debugger)
            context_->OnStatement = [debugger](TVODExprToken* statement,
                                               const std::exception* error) {
                debugger->DebugHook(statement, error);
            };
        else
            context_->OnStatement = nullptr;
        try {
            vodproc::ExecuteRoutineBody(evaluator, *script_->Tree());
        } catch (...) {
            context_->OnStatement = nullptr;
            // A database a USE opened is closed; the home one is current.
            Quietly([&] { context_->RestoreHomeDatabase(); });
            throw;
        }
        context_->OnStatement = nullptr;
        // A requested stop is not an exception: the body simply returns with this value in
        // BlockControl. The run is then reported as Failed, but nothing is logged or raised, and
        // the caller learns of it from the false result.
        aborted = context_->BlockControl == kStopRequested;
    } catch (const std::exception& error) {
        session.FinishProgress();
        executionTime_ = session.GetLastElapsedTime();
        session.ReportExecution(vodphase::Failed, kDescription, 0, false, executionTime_, true);
        session.LogErrorOnce(error, kVODExecuteScriptLogCode);
        throw;
    }
    session.FinishProgress();
    executionTime_ = session.GetLastElapsedTime();
    session.ReportExecution(aborted ? vodphase::Failed : vodphase::Completed, kDescription, 0,
                            false, executionTime_, true);
    return !aborted;
}

TVODCursor* TVODLocalScriptManager::Execute() {
    if (debugging_.load())
        RaiseDebuggerError("The script is being debugged");
    RunScript(nullptr);
    return resultCursor_;
}

// ---- breakpoints --------------------------------------------------------------------------

TVODExprToken* TVODLocalScriptManager::FindStatementAt(int32_t line) const {
    TVODExprToken* root = script_->Tree();
    TVODExprToken* body = root ? root->Item(kBodyItem) : nullptr;
    if (!body)
        return nullptr;
    // What is still to be searched, next first: blocks, statements and
    // conditions in the order they stand in the script.
    std::vector<TVODExprToken*> pending{body};
    auto pushReversed = [&pending](std::initializer_list<TVODExprToken*> tokens) {
        for (auto it = std::rbegin(tokens); it != std::rend(tokens); ++it)
            if (*it)
                pending.push_back(*it);
    };
    // The search works from a stack, so items are pushed in reverse: for statements s1, s2, s3 the
    // pushes are s3, s2, s1, and s1 is taken first.
    auto pushList = [&pending](TVODExprToken* list) {
        for (int32_t i = list ? list->ItemCount() - 1 : -1; i >= 0; --i)
            if (TVODExprToken* item = list->Item(i))
                pending.push_back(item);
    };
    while (!pending.empty()) {
        TVODExprToken* token = pending.back();
        pending.pop_back();
        if (token->Kind == etkBlock) {
            // Handlers are pushed first so that the statements, pushed after them, are searched
            // before them. The block itself is never a match.
            pushList(token->Item(kHandlersItem));
            pushList(token->Item(kStatementsItem));
            continue;
        }
        if (token->Kind == etkProcedural) {
            switch (token->Code) {
                case eprCase:
                case eprIf: {
                    TVODExprToken* conditions = token->Item(0);
                    TVODExprToken* branches = token->Item(1);
                    // There can be one branch more than conditions, as with an ELSE. Two
                    // conditions and three branches are searched as condition 0, branch 0,
                    // condition 1, branch 1, branch 2, which needs Item to give null past a list's
                    // end. The IF or CASE token itself is not tested, so a breakpoint on its first
                    // line falls on its condition.
                    const int32_t count = std::max(conditions ? conditions->ItemCount() : 0,
                                                   branches ? branches->ItemCount() : 0);
                    for (int32_t i = count - 1; i >= 0; --i)
                        pushReversed({conditions ? conditions->Item(i) : nullptr,
                                      branches ? branches->Item(i) : nullptr});
                    continue;
                }
                case eprLoop:
                    pushReversed({token->Item(0)});
                    continue;
                case eprRepeat:
                case eprWhile:
                    pushReversed({token->Item(0), token->Item(1)});
                    continue;
                case kSkippedStatementCode:
                    continue;
                default:
                    break;
            }
        }
        if (LineOf(*token) == line)
            return token;
    }
    return nullptr;
}

bool TVODLocalScriptManager::SetBreakpoint(int32_t line) {
    TVODExprToken* token = FindStatementAt(line);
    if (!token)
        return false;
    // Only the set needs the lock; the tree has been searched before it is taken. The set keeps
    // the token and not the line, so IsBreakpointToken can test a statement without searching the
    // tree.
    std::lock_guard lock(debugLock_);
    breakpoints_.insert(token);
    return true;
}

bool TVODLocalScriptManager::IsBreakpoint(int32_t line) {
    TVODExprToken* token = FindStatementAt(line);
    return token && IsBreakpointToken(token);
}

// True means that a statement was found on the line, not that a breakpoint had been set there.
bool TVODLocalScriptManager::RemoveBreakpoint(int32_t line) {
    TVODExprToken* token = FindStatementAt(line);
    if (!token)
        return false;
    std::lock_guard lock(debugLock_);
    breakpoints_.erase(token);
    return true;
}

bool TVODLocalScriptManager::IsBreakpointToken(const TVODExprToken* token) {
    std::lock_guard lock(debugLock_);
    return breakpoints_.count(token) != 0;
}

// ---- the debugger -------------------------------------------------------------------------

void TVODLocalScriptManager::RaiseDebuggerError(const std::string& text) {
    RaiseVODError(voderr::Debugger, voderr::DebuggerMsg, {text});
}

void TVODLocalScriptManager::RequireDebugging() const {
    if (!debugging_.load())
        RaiseDebuggerError("Debugger not active");
}

void TVODLocalScriptManager::Debug() {
    if (debugging_.load())
        RaiseDebuggerError("The script is being debugged already");
    // Ends and frees any earlier debug thread before debugThread_ is given a new one. It also sets
    // debugging_ to false, so the flag has to be raised after this call, not before it.
    StopDebugger();
    debugging_.store(true);
    try {
        debugThread_ = TVODThread::Create<TVODScriptDebugThread>(true, *this);
        debugThread_->Resume();
    } catch (...) {
        debugThread_.reset();
        debugging_.store(false);
        throw;
    }
}

void TVODLocalScriptManager::Pause() {
    RequireDebugging();
    debugThread_->Pause();
}

void TVODLocalScriptManager::StepOver() {
    RequireDebugging();
    debugThread_->Step();
}

void TVODLocalScriptManager::StepInto() {
    StepOver();
}

void TVODLocalScriptManager::Resume() {
    RequireDebugging();
    debugThread_->ResumeRun();
}

void TVODLocalScriptManager::Stop() {
    RequireDebugging();
    StopDebugger();
}

// Stop asks the thread to end, WaitFor waits until it has, and only then is the object freed. It
// must not be called on the debug thread, which would wait for its own end. debugLock_ is not held
// here, because a thread that needed it to finish would never get it. Without a thread only the
// flag is cleared.
void TVODLocalScriptManager::StopDebugger() {
    if (debugThread_) {
        debugThread_->Stop();
        debugThread_->WaitFor();
        debugThread_.reset();
    }
    debugging_.store(false);
}

void TVODLocalScriptManager::EnterPause() {
    std::lock_guard lock(debugLock_);
    paused_ = true;
}

// Waits while GetVariableData holds debugLock_, so the pause cannot be ended in the middle of a
// read.
void TVODLocalScriptManager::LeavePause() {
    std::lock_guard lock(debugLock_);
    paused_ = false;
}

// ---- variables ----------------------------------------------------------------------------

void TVODLocalScriptManager::GetVariableNames(std::vector<std::string>& names) {
    // Needs an active debugger but no pause, since names are read and values are not. Only the
    // declarations of the script's outermost block are listed, not those of blocks nested in it.
    RequireDebugging();
    names.clear();
    TVODExprToken* root = script_->Tree();
    TVODExprToken* body = root ? root->Item(kBodyItem) : nullptr;
    TVODExprToken* declarations = body ? body->Item(kDeclarationsItem) : nullptr;
    for (int32_t d = 0; declarations && d < declarations->ItemCount(); ++d) {
        TVODExprToken* declared = declarations->Item(d)->Item(0);
        for (int32_t i = 0; declared && i < declared->ItemCount(); ++i) {
            TVODExprToken* name = declared->Item(i);
            names.push_back(name->Name);
            // A cursor declared for a statement gives two names: its own and, right after it, that
            // of the statement.
            if (name->Kind == etkCursorDecl && name->Item(1))
                names.push_back(name->Item(1)->Name);
        }
    }
}

void TVODLocalScriptManager::GetVariableData(const std::string& name,
                                             TVODScriptVariableData& data) {
    data = TVODScriptVariableData();
    // The values are read only while the script waits at a pause, so that
    // they never change under the reader.
    std::lock_guard lock(debugLock_);
    // Not an error, unlike in GetVariableNames: the caller gets the blank data set above, the same
    // as for a name that is not declared.
    if (!debugging_.load() || !paused_)
        return;
    TVODExprToken* root = script_->Tree();
    TVODExprToken* body = root ? root->Item(kBodyItem) : nullptr;
    TVODExprToken* declarations = body ? body->Item(kDeclarationsItem) : nullptr;
    TVODLocalSessionManager& session = database_.Session();
    // The kind tells the caller what was found: 0 for a plain variable, 1 for an array, 3 for a
    // cursor, and 4 for a cursor's statement or any other declaration.
    auto fill = [&](const TVODExprToken& token, int32_t kind) {
        data.Name = token.Name;
        data.Kind = kind;
        data.Line = token.Line;
        data.Column = token.Column;
    };
    for (int32_t d = 0; declarations && d < declarations->ItemCount(); ++d) {
        TVODExprToken* declared = declarations->Item(d)->Item(0);
        for (int32_t i = 0; declared && i < declared->ItemCount(); ++i) {
            TVODExprToken& token = *declared->Item(i);
            TVODExprToken* statement = token.Kind == etkCursorDecl ? token.Item(1) : nullptr;
            if (statement && TextEqualCI(statement->Name, name)) {
                fill(*statement, 4);
                data.ValueText = "Not Prepared";
                return;
            }
            if (!TextEqualCI(token.Name, name))
                continue;
            switch (token.Kind) {
                case etkVariable:
                    fill(token, 0);
                    data.TypeText = TypeText(token, session);
                    data.ValueText = ValueText(token.Value.get());
                    return;
                case etkArrayVariable: {
                    fill(token, 1);
                    data.TypeText = TypeText(token, session);
                    const auto* array =
                        dynamic_cast<const TVODArrayValuesValue*>(token.Value.get());
                    data.Count = array ? array->GetCardinality() : 0;
                    std::string text = "[";
                    // Elements are numbered from 1. If the token holds no array the count is 0, so
                    // the loop never touches the null pointer and the text is "[]". Elements 5,
                    // null and 7 give "[5, NULL, 7]".
                    for (int32_t e = 1; e <= data.Count; ++e) {
                        if (e > 1)
                            text += ", ";
                        text += ValueText(array->FindElement(e));
                    }
                    data.ValueText = text + "]";
                    return;
                }
                case etkCursorDecl:
                    fill(token, 3);
                    data.ValueText = "Not Prepared";
                    return;
                default:
                    fill(token, 4);
                    data.ValueText = "Not Prepared";
                    return;
            }
        }
    }
}
