// Opening a view by name, as a table component does: a view read live is a
// cursor on its base table that shows the view's columns, is restricted by
// the view's condition and, WITH CHECK OPTION, refuses rows outside it.
// Rows changed through it change the base table at once.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/catalog/vodcursor.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog_view.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

TVODCursor* TVODLocalDatabaseManager::OpenViewCursor(const std::string& schema,
                                                     const std::string& viewName, bool readOnly,
                                                     bool exclusive, bool indexed) {
    TVODCatalog& catalog = *catalog_;
    TVODSchema* owner = catalog.ResolveSchema(schema, false);
    auto* view = owner ? dynamic_cast<TVODView*>(catalog.FindTableOrView(
                             *owner, viewName, session_->CurrentUser(), false, false))
                       : nullptr;
    if (!view)
        return nullptr;
    view->Compile();
    if (ViewNestingLevel(catalog, *view) > kMaxReferencedViews)
        RaiseViewNestingLimit(view->GetName(), kMaxReferencedViews);
    // Any other view stays with the view managers (which refuse it).
    const TVODExprToken* query = ViewReadsLive(*view) ? CompiledViewQuery(*view) : nullptr;
    TVODVirtualTable* base = query ? FindQuerySourceTable(catalog, *query, false) : nullptr;
    TVODSchema* baseSchema = base ? OwningSchema(*base) : nullptr;
    if (!baseSchema)
        return nullptr;
    std::unique_ptr<TVODCursor> made(
        OpenCursor(baseSchema->Name(), base->Name(), readOnly, exclusive, indexed));
    auto& cursor = static_cast<TVODLocalCursor&>(*made);
    cursor.Name = view->GetName();
    // The view's condition, which compiling moved to its table, each part
    // a filter of the cursor.
    const TVODExprToken* from = query->Item(eqiFrom);
    const TVODExprToken* conditions = from && from->ItemCount() > 0 && from->Item(0)
                                          ? from->Item(0)->Item(etiConditions)
                                          : nullptr;
    auto restrict = [&cursor](const TVODExprToken& condition) {
        TVODExprBuilder builder;
        builder.BuildExpression(&condition);
        cursor.ActivateFilter(cursor.CreateFilter(builder.Text(), false, false, false));
    };
    for (int32_t k = 0; conditions && k < conditions->ItemCount(); ++k)
        if (conditions->Item(k))
            restrict(*conditions->Item(k));
    // What stayed in the WHERE clause restricts the rows as well.
    const TVODExprToken* where = query->Item(eqiWhere);
    if (where && !(where->Kind == etkClause && where->Code == eclList && where->ItemCount() == 0))
        restrict(*where);
    cursor.Constrained = view->WithCheck();

    TVODColumns& columns = cursor.Columns();
    TVODCursorColumns& visible = cursor.CursorColumns();
    visible.Clear();
    for (int32_t i = 0; i < view->Columns().Count(); ++i) {
        auto* column = static_cast<TVODColumn*>(view->Columns().GetItem(i));
        if (column->IsInternal())
            continue;
        TVODColumn* source = columns.GetColumn(ViewColumnRowPosition(catalog, *view, *column));
        std::unique_ptr<TVODConfigObject> item = visible.NewItem();
        auto* added = static_cast<TVODCursorColumn*>(item.get());
        added->SetName(column->Name());
        added->SetDescription(source->Description());
        added->SetReadOnly(source->IsReadOnly());
        added->SetColumn(source);
        visible.Add(added);
        item.release();
    }
    return made.release();
}
