// The rows of the view information tables.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/session/vodinfotables.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodsystablerows.h"

namespace {

// A view's query text is shown to administrators and to its owner only.
bool MayReadDefinition(const TVODInformationFill& fill, TVODView& view) {
    return fill.Administrator || (fill.Asker && view.GetOwner() == fill.Asker);
}

}  // namespace

void FillTemporaryViews(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    TVODTemporaryViews& views = fill.Database.Catalog().DefaultSchema().TemporaryViews();
    for (int32_t i = 0; i < views.Count(); ++i) {
        auto& view = *static_cast<TVODView*>(views.GetItem(i));
        if (!fill.Administrator && !(fill.Asker && view.CanAccess(*fill.Asker)))
            continue;
        rows.Begin();
        rows["Name"].SetAsString(view.StoredName());
        rows.SetText("Description", view.Description());
        if (MayReadDefinition(fill, view))
            rows.SetText("Definition", view.DefinitionText());
        rows["Updateable"].SetAsBoolean(view.Updateable());
        rows.Post();
    }
}
