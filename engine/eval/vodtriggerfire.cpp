// The trigger side of the virtual table manager: preparing the compiled
// conditions and bodies, the old-row image of an update or delete, and the
// firing of the BEFORE, AFTER and ERROR lists around a storage change.
//
// A trigger runs as System under a context of its own (a copy of the
// manager's), with its two row variables bound to the old and new row;
// whatever was bound before is put back afterwards, so that a trigger that
// changes its own table again finds its rows intact. Each firing counts
// against the session's procedural nesting limit: a trigger that inserts
// into its own table stops with 901 instead of exhausting the stack. A
// failing body is logged once under the trigger execution code and its
// error propagates, unless an ERROR trigger of the operation takes it over.

#include <exception>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_triggers.h"
#include "engine/eval/vodevalservices.h"
#include "engine/eval/vodprocexec.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/foundation/voderror.h"
#include "engine/sql/vodexpr_compiled.h"
#include "engine/storage/vodrowfile.h"

namespace {

constexpr int32_t kExecuteTriggerOperation = 153;
// Items of a trigger body's tree.
constexpr int32_t kRowVariablesItem = 1;

// The rounds an ERROR trigger may ask for by RETRY before the error is
// given up: a body that retries without mending the row would loop
// forever.
constexpr int32_t kMaxRetries = kVODMaxProceduralNesting;

TVODExprToken* TreeOf(const TVODStoredSQL& sql) {
    const auto* compiled = dynamic_cast<const TVODCompiledExpr*>(sql.Compiled());
    return compiled ? compiled->Tree() : nullptr;
}

// One of the rows of a change as a trigger's OldRow or NewRow.
class TTriggerRow : public TVODRowSource {
public:
    explicit TTriggerRow(TVODRowValues* row) : row_(row) {}
    bool HasRow() const override { return row_ != nullptr; }
    TVODValue* GetRowValue(int32_t column) override {
        return row_ && column >= 0 && column < row_->Count() ? row_->GetValue(column) : nullptr;
    }

private:
    TVODRowValues* row_;
};

// Binds a row variable token to a row for as long as it lives, and puts
// back what it was bound to.
class TRowBinding {
public:
    TRowBinding(TVODExprToken* token, TVODRowSource* row) : token_(token) {
        if (token_) {
            previous_ = token_->BoundObject;
            token_->BoundObject = row;
        }
    }
    ~TRowBinding() {
        if (token_)
            token_->BoundObject = previous_;
    }
    TRowBinding(const TRowBinding&) = delete;
    TRowBinding& operator=(const TRowBinding&) = delete;

private:
    TVODExprToken* token_;
    void* previous_ = nullptr;
};

// The failure last logged by a trigger: outer triggers the error passes
// through log it no more.
thread_local std::exception_ptr lastLoggedFailure;

}  // namespace

// ---- preparation ---------------------------------------------------------------------

void TVODVirtualTableManager::PrepareTriggers() {
    TVODVirtualTable& table = VirtualTable();
    if (!HasTriggers() || table.IsWorkCopy())
        return;
    TVODContextSwap swap(Evaluator(), &Context());
    TVODTriggers& triggers = table.Triggers();
    for (int32_t i = 0; i < triggers.Count(); ++i) {
        TVODTrigger* trigger = triggers.GetTrigger(i);
        Evaluator().PrepareExpression(TreeOf(trigger->Condition()));
        Evaluator().PrepareExpression(TreeOf(trigger->Body()));
    }
}

void TVODVirtualTableManager::UnprepareTriggers() {
    TVODVirtualTable& table = VirtualTable();
    // While procedural code runs, a body may be one of those running (a
    // trigger whose statement closed this table again): its values stay
    // bound, and go with its tree.
    if (!HasTriggers() || table.IsWorkCopy() || Evaluator().ProceduralDepth > 0)
        return;
    TVODContextSwap swap(Evaluator(), &Context());
    TVODTriggers& triggers = table.Triggers();
    for (int32_t i = 0; i < triggers.Count(); ++i) {
        TVODTrigger* trigger = triggers.GetTrigger(i);
        Evaluator().ReleaseExpression(TreeOf(trigger->Condition()));
        Evaluator().ReleaseExpression(TreeOf(trigger->Body()));
    }
}

// ---- the old-row image ---------------------------------------------------------------

TVODTriggerState::TVODTriggerState(TVODVirtualTableManager& manager) : Manager(manager) {}

TVODTriggerState::~TVODTriggerState() {
    if (CurrentRowBuffer)
        Manager.ReleaseRow(CurrentRowBuffer);
}

void TVODVirtualTableManager::PushTriggerState(int32_t rowNo) {
    if (!HasTriggers())
        return;
    auto state = std::make_unique<TVODTriggerState>(*this);
    auto* storage = dynamic_cast<TVODTableServices*>(this);
    TVODColumns& columns = GetColumns();
    state->OldRowBuffer = NewRowBuffer();
    state->OldRow = std::make_unique<TVODRowsetRowValues>(columns, storage);
    state->OldRow->SetRow(state->OldRowBuffer.get());
    state->OldRow->SetAllNull();
    state->CurrentRowBuffer = ReadRow(rowNo, false);
    state->CurrentRow = std::make_unique<TVODRowsetRowValues>(columns, storage);
    state->CurrentRow->SetRow(state->CurrentRowBuffer);
    auto copy = [&](const TVODConfigObject* object) {
        const auto* column = dynamic_cast<const TVODColumn*>(object);
        const int32_t position = column ? column->Position() : -1;
        if (position >= 0 && position < state->OldRow->Count())
            state->OldRow->GetValue(position)->Assign(*state->CurrentRow->GetValue(position));
    };
    TVODTriggers& triggers = VirtualTable().Triggers();
    for (int32_t i = 0; i < triggers.Count(); ++i) {
        TVODTrigger* trigger = triggers.GetTrigger(i);
        trigger->Compile();
        TVODSelectedConfigObjects& read = trigger->OldRowColumns();
        for (int32_t j = 0; j < read.Count(); ++j)
            copy(read.GetItem(j));
        // The UPDATE OF test compares against the old values too.
        TVODTriggerColumns& named = trigger->Columns();
        for (int32_t j = 0; j < named.Count(); ++j)
            copy(named.GetTriggerColumn(j)->GetColumn());
    }
    state->CurrentRow->SetRow(nullptr);
    ReleaseRow(state->CurrentRowBuffer);
    state->CurrentRowBuffer = nullptr;
    if (currentTriggerState_) {
        if (!TriggerStateStack)
            TriggerStateStack = std::make_unique<TVODObjectStack<TVODTriggerState>>();
        TriggerStateStack->Push(std::move(currentTriggerState_));
    }
    currentTriggerState_ = std::move(state);
}

void TVODVirtualTableManager::PopTriggerState() {
    if (!HasTriggers())
        return;
    currentTriggerState_.reset();
    if (TriggerStateStack)
        currentTriggerState_ = TriggerStateStack->Pop();
}

// ---- the change protocol ---------------------------------------------------------------

bool TVODVirtualTableManager::RunChange(int32_t kind, TVODRowValues* newRow,
                                        const std::function<void()>& perform) {
    TVODVirtualTable& table = VirtualTable();
    if (!HasTriggers() || table.IsWorkCopy()) {
        perform();
        return true;
    }
    TVODTriggers& triggers = table.Triggers();
    TVODRowValues* oldRow = nullptr;
    if (kind != vodrowop::Insert && currentTriggerState_)
        oldRow = currentTriggerState_->OldRow.get();
    for (int32_t round = 0;; ++round) {
        bool abort = false;
        bool retry = false;
        try {
            if (triggers.GetTriggers(vodtrigger::Before, kind).Count() > 0) {
                FireBeforeTriggers(oldRow, newRow, abort, kind, kind);
                if (abort)
                    return false;
            }
            perform();
            if (triggers.GetTriggers(vodtrigger::After, kind).Count() > 0)
                FireAfterTriggers(oldRow, newRow, abort, kind, kind);
            return true;
        } catch (const EVODException& error) {
            if (triggers.GetTriggers(vodtrigger::Error, kind).Count() == 0 || round >= kMaxRetries)
                throw;
            if (!FireErrorTriggers(error, oldRow, abort, retry, kind, kind, newRow))
                throw;
            // An ERROR trigger ran: the error is taken over.
            if (abort || !retry)
                return false;
        }
    }
}

bool TVODVirtualTableManager::RunRowChange(int32_t kind, int32_t rowNo, bool locked,
                                           TVODRowValues* newRow,
                                           const std::function<void()>& perform) {
    bool result;
    try {
        PushTriggerState(rowNo);
        try {
            result = RunChange(kind, newRow, perform);
        } catch (...) {
            PopTriggerState();
            throw;
        }
        PopTriggerState();
    } catch (...) {
        if (locked)
            UnlockRow(rowNo);
        throw;
    }
    if (locked)
        UnlockRow(rowNo);
    return result;
}

// ---- firing ------------------------------------------------------------------------------

void TVODVirtualTableManager::FireBeforeTriggers(TVODRowValues* oldRow, TVODRowValues* newRow,
                                                 bool& abort, int32_t operation, int32_t kind) {
    TVODSystemUserScope system(Session());
    TVODReferencedTriggers& list = VirtualTable().Triggers().GetTriggers(vodtrigger::Before, kind);
    bool retry = false;
    for (int32_t i = 0; i < list.Count(); ++i) {
        FireTrigger(*list.GetTrigger(i), operation, abort, retry, nullptr, newRow, oldRow);
        if (abort)
            return;
    }
}

void TVODVirtualTableManager::FireAfterTriggers(TVODRowValues* oldRow, TVODRowValues* newRow,
                                                bool& abort, int32_t operation, int32_t kind) {
    TVODSystemUserScope system(Session());
    TVODReferencedTriggers& list = VirtualTable().Triggers().GetTriggers(vodtrigger::After, kind);
    bool retry = false;
    for (int32_t i = 0; i < list.Count(); ++i) {
        FireTrigger(*list.GetTrigger(i), operation, abort, retry, nullptr, newRow, oldRow);
        if (abort)
            return;
    }
}

bool TVODVirtualTableManager::FireErrorTriggers(const EVODException& error, TVODRowValues* oldRow,
                                                bool& abort, bool& retry, int32_t operation,
                                                int32_t kind, TVODRowValues* newRow) {
    TVODSystemUserScope system(Session());
    TVODReferencedTriggers& list = VirtualTable().Triggers().GetTriggers(vodtrigger::Error, kind);
    bool ran = false;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (FireTrigger(*list.GetTrigger(i), operation, abort, retry, &error, newRow, oldRow))
            ran = true;
        if (abort || retry)
            break;
    }
    return ran;
}

bool TVODVirtualTableManager::FireTrigger(TVODTrigger& trigger, int32_t operation, bool& abort,
                                          bool& retry, const EVODException* error,
                                          TVODRowValues* newRow, TVODRowValues* oldRow) {
    abort = false;
    retry = false;
    if (!trigger.Enabled())
        return false;
    const TVODTriggerColumns& named = trigger.Columns();
    if (operation == vodrowop::Update && named.Count() > 0) {
        // An UPDATE OF trigger goes on only for a named column given a new
        // value. After the change the row's flags are reset: there the
        // comparison with the old row alone tells.
        if (trigger.ActionTime() == vodtrigger::Error || !newRow)
            return false;
        bool changed = false;
        for (int32_t i = 0; i < named.Count() && !changed; ++i) {
            TVODColumn* column = named.GetTriggerColumn(i)->GetColumn();
            const int32_t position = column->Position();
            auto* value = dynamic_cast<TVODRowValue*>(newRow->GetValue(position));
            if (!value)
                continue;
            const bool marked = trigger.ActionTime() != vodtrigger::Before || value->IsModified();
            const TVODValue* old = oldRow ? oldRow->GetValue(position) : nullptr;
            changed =
                marked && (!old || value->Compare(*old, 0, false, column->GetCollation()) != 0);
        }
        if (!changed)
            return false;
    }

    bool ran = false;
    try {
        // Compiled once and kept: a trigger that fires itself again runs the
        // tree its outer firing is running, which a recompile would free.
        if (!trigger.Body().IsCompiled() ||
            (!trigger.Condition().Text().empty() && !trigger.Condition().IsCompiled()))
            trigger.Compile();
        TVODExprToken* body = TreeOf(trigger.Body());
        if (!body)
            return false;
        vodproc::TVODNestingScope nesting(Evaluator(), *body);
        struct TRunning {
            TVODTrigger& trigger;
            explicit TRunning(TVODTrigger& t) : trigger(t) { ++trigger.Running; }
            ~TRunning() { --trigger.Running; }
        } running(trigger);
        // A context of the trigger's own: a trigger that changes this table
        // again gets another, and the outer one finds its state untouched.
        TVODEvaluatorContext context = Context();
        context.TriggerOperation = static_cast<uint8_t>(operation);
        context.CurrentError = error;
        if (const auto* base = dynamic_cast<const TVODBaseTable*>(&VirtualTable()))
            context.LoadingUpdates = base->LoadingUpdates;
        context.CaughtError.reset();
        context.RowSource = nullptr;
        TVODContextSwap swap(Evaluator(), &context);
        TTriggerRow oldSource(oldRow);
        TTriggerRow newSource(newRow);
        TVODExprToken* rows = body->Item(kRowVariablesItem);
        TRowBinding oldBinding(rows ? rows->Item(0) : nullptr, &oldSource);
        TRowBinding newBinding(rows ? rows->Item(1) : nullptr, &newSource);
        bool holds = true;
        if (TVODExprToken* condition = TreeOf(trigger.Condition()))
            holds = vodproc::EvaluateCondition(*condition, Evaluator());
        if (holds) {
            vodproc::ExecuteRoutineBody(Evaluator(), *body);
            ran = true;
        }
        retry = context.Retry;
        abort = context.Aborted;
    } catch (const std::exception& failure) {
        // A trigger that fired itself again is logged once, by its outermost
        // firing, however deep the failure was raised.
        const std::exception_ptr current = std::current_exception();
        if (trigger.Running == 0 && current != lastLoggedFailure) {
            lastLoggedFailure = current;
            Session().LogError(failure, kExecuteTriggerOperation);
        }
        throw;
    }
    return ran;
}
