/*
 * Compiles an SQL routine's body and prepares its tree on open, then undoes both in reverse order
 * on close; other implementations pass through untouched.
 */
#include "engine/eval/vodroutinemgr.h"

#include "engine/catalog/vodconfig_routines.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodevalservices.h"
#include "engine/sql/vodexpr_compiled.h"

namespace {

constexpr int32_t kSQLRoutine = 0;

}  // namespace

TVODRoutineManager::TVODRoutineManager(TVODEvalDatabaseManager& databaseManager,
                                       TVODRoutine& routine)
    : TVODSchemaObjectManager(databaseManager, routine), routine_(routine) {}

TVODExprToken* TVODRoutineManager::Tree() const {
    // Null results both when nothing is compiled and when the compiled object is of another type.
    const auto* body = dynamic_cast<const TVODCompiledExpr*>(routine_.Definition().Compiled());
    return body ? body->Tree() : nullptr;
}

void TVODRoutineManager::OpenObject() {
    const int32_t implementation = routine_.Implementation();
    // Stays in force until return, so it covers preparing as well as compiling.
    TVODSystemUserScope system(Session());
    if (implementation != kSQLRoutine)
        return;
    routine_.Compile();
    TVODContextSwap swap(Evaluator(), &Context());
    Evaluator().PrepareExpression(Tree());
}

void TVODRoutineManager::CloseObject() {
    if (routine_.Implementation() != kSQLRoutine)
        return;
    // The base class also runs this close after a failed open, when there may be no tree.
    if (TVODExprToken* tree = Tree()) {
        TVODContextSwap swap(Evaluator(), &Context());
        Evaluator().ReleaseExpression(tree);
    }
    // Comes last because the tree is reached through the compiled body.
    routine_.Uncompile();
}
