#pragma once
// TVODViewQueryManager runs the query of one view for its view manager.
// It compiles the view's text into a tree of its own. An updatable view's
// result is live on the base table: each cursor opened through the view
// gets a query manager of its own (which the cursor owns), so that every
// cursor computes the view's expression columns for the rows it reads. Any
// other view's result is a temporary result table built once and again
// when a table it reads changed, read through read-only cursors on the
// view manager.

#include <memory>
#include <string>

#include "engine/eval/vodviewmgr.h"
#include "engine/exec/vodquerymgr.h"

class TVODCatalogQueryExpr;
class TVODView;

// The view's query compiled on its own; built before the query manager
// that runs its tree.
struct TVODViewQueryTree {
    explicit TVODViewQueryTree(TVODCatalog& catalog, TVODView& view);
    ~TVODViewQueryTree();
    std::unique_ptr<TVODCatalogQueryExpr> Query;
};

class TVODViewQueryManager : private TVODViewQueryTree,
                             public TVODQueryManager,
                             public TVODViewQuery {
public:
    explicit TVODViewQueryManager(TVODViewManager& viewManager);
    ~TVODViewQueryManager() override;

    TVODViewManager& ViewManager() const { return viewManager_; }

    // ---- TVODViewQuery -----------------------------------------------------
    void PrepareView() override;
    TVODVirtualTableManager* GetResultTableManager() override;
    bool IsLive() const override { return Sensitive; }
    std::unique_ptr<TVODCursor> OpenViewCursor(const std::string& name, bool readOnly,
                                               bool indexed) override;
    void CloseResultTable() override { TVODQueryManager::CloseResultTable(); }
    bool RefreshResult() override;
    bool SourcesMayHaveChanged() override;

protected:
    // A result table is read through a cursor on the view manager, which
    // the cursor holds a reference to.
    TVODCursor* OpenResultCursor(const std::string& name, bool readOnly, bool indexed) override;

private:
    TVODViewManager& viewManager_;
};
