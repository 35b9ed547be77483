// The rows of the view information tables.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/foundation/voderror.h"
#include "engine/session/vodinfotables.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodsystablerows.h"

namespace {

// A view's query text is shown to administrators and to its owner only.
bool MayReadDefinition(const TVODInformationFill& fill, TVODView& view) {
    // The Asker test keeps a view without an owner from matching a missing user, since two null
    // pointers would compare equal.
    return fill.Administrator || (fill.Asker && view.GetOwner() == fill.Asker);
}

// The views of the "Default" schema the asking user may see.
template <class Fn>
void ForEachVisibleView(TVODInformationFill& fill, Fn fn) {
    TVODViews& views = fill.Database.Catalog().DefaultSchema().Views();
    for (int32_t i = 0; i < views.Count(); ++i) {
        auto& view = *static_cast<TVODView*>(views.GetItem(i));
        // Without administrator rights a missing user sees no view; the null test must stand
        // before CanAccess, which needs a real user.
        if (!fill.Administrator && !(fill.Asker && view.CanAccess(*fill.Asker)))
            continue;
        fn(view);
    }
}

}  // namespace

void FillViews(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleView(fill, [&](TVODView& view) {
        rows.Begin();
        rows["Name"].SetAsString(view.GetName());
        rows.SetText("Description", view.Description());
        rows.SetText("Attributes", view.Attributes());
        rows["Version"].SetAsDecimal(view.ObjectVersion());
        rows["Updateable"].SetAsBoolean(view.Updateable());
        rows["WithCheck"].SetAsBoolean(view.WithCheck());
        // Access to a view is enough for a row, but not for its texts: for a user who is neither
        // administrator nor owner, these three fields are not set.
        if (MayReadDefinition(fill, view)) {
            rows.SetText("Definition", view.DefinitionText());
            rows["CreateSQL"].SetAsString(view.GetCreateSQL(true, false));
            rows["DropSQL"].SetAsString(view.GetDropSQL(true, false));
        }
        rows.Post();
    });
}

void FillViewColumns(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    ForEachVisibleView(fill, [&](TVODView& view) {
        // The columns follow the query: a view whose query no longer
        // compiles lists the columns it had.
        try {
            // This must run before the loop reads the column count, because compiling can change
            // the columns. Only an EVODException is swallowed, so one broken view does not stop
            // the rest; an exception of another kind ends the whole fill.
            view.Compile();
        } catch (const EVODException&) {
        }
        for (int32_t i = 0; i < view.Columns().Count(); ++i) {
            auto& column = *static_cast<TVODColumn*>(view.Columns().GetItem(i));
            // Internal columns are the engine's own and get no row, so a view may list fewer rows
            // than Columns().Count().
            if (column.IsInternal())
                continue;
            rows.Begin();
            rows["ViewName"].SetAsString(view.GetName());
            rows["Name"].SetAsString(column.GetName());
            rows["Origin"].SetAsString(column.SourcePath());
            WriteInformationType(fill, column.GetDataType(), column.GetSubType(),
                                 column.GetLength(), column.GetScale(),
                                 column.GetCollation());
            // The number is the column's own Position, not the loop index or a count of the rows
            // written, so skipping an internal column does not renumber those after it.
            rows["OrdinalPos"].SetAsInteger(column.Position());
            rows.Post();
        }
    });
}

void FillViewPrivileges(TVODInformationFill& fill) {
    ForEachVisibleView(fill, [&](TVODView& view) {
        // The asker and the administrator flag go along, so AddPrivileges has what it needs to
        // choose rows for this user.
        fill.Rows.AddPrivileges(view.GetName(), view.Privileges(), fill.Asker, fill.Administrator);
    });
}

void FillTemporaryViews(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    // Temporary views are kept in a list apart from Views(), which is all that ForEachVisibleView
    // walks, so this fill repeats the access test itself. A change to the visibility rule has to
    // be made in both places.
    TVODTemporaryViews& views = fill.Database.Catalog().DefaultSchema().TemporaryViews();
    for (int32_t i = 0; i < views.Count(); ++i) {
        auto& view = *static_cast<TVODView*>(views.GetItem(i));
        if (!fill.Administrator && !(fill.Asker && view.CanAccess(*fill.Asker)))
            continue;
        rows.Begin();
        rows["Name"].SetAsString(view.StoredName());
        rows.SetText("Description", view.Description());
        // The owner rule is the same as in FillViews, but only the query text is written; no
        // CREATE or DROP text is set for a temporary view.
        if (MayReadDefinition(fill, view))
            rows.SetText("Definition", view.DefinitionText());
        rows["Updateable"].SetAsBoolean(view.Updateable());
        rows.Post();
    }
}
