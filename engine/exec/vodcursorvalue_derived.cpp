// The row source of a derived table: the derived query runs through a query
// manager of its own into a result table, laid out like the derived table's
// view, and a read-only cursor on that result feeds the enclosing query.

#include "engine/exec/vodcursorvalue.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

void TVODCursorValue::OpenDerivedCursor() {
    if (!derived_) {
        auto manager = std::make_unique<TVODQueryManager>(evaluator_, *token_.Item(etiQuery));
        // The cursor reads the result's columns by the view's positions,
        // which a live cursor on a base table would not keep.
        manager->RequestSensitive = false;
        manager->Prepare();
        derived_ = std::move(manager);
    }
    TVODCursor* opened = cursor_.get();
    bool changed = false;
    const std::string name = token_.Alias.empty() ? token_.Name : token_.Alias;
    derived_->ExecuteQuery(!cursor_, name, true, false, opened, changed, false);
    if (!cursor_) {
        cursor_.reset(static_cast<TVODLocalCursor*>(opened));
        // The cursor is this value's alone: the manager must not free it.
        derived_->DetachCursor();
        cursorHandle_ = cursor_->Handle;
        row_ = cursor_->CreateRow();
    } else {
        cursor_->Refresh();
    }
    FirstRow();
}

void TVODCursorValue::ResetExecutionCount() {
    if (derived_)
        derived_->ExecutionCount = 0;
}
