// The rows of the schema information tables: the creation script of the
// default schema's objects, the difference the last COMPARE DATABASE
// built, and who depends on each table, column, constraint and index.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodinfotables.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodsystablerows.h"

namespace {

constexpr int32_t kPlainIndex = 0;
constexpr int32_t kTextIndex = 4;

// An object the asking user may see: a privileged one it may access, or
// one whose nearest privileged owner it may access.
bool Visible(const TVODInformationFill& fill, TVODConfigObject& object) {
    if (fill.Administrator)
        return true;
    if (!fill.Asker)
        return false;
    for (TVODConfigObject* at = &object; at; at = at->Parent())
        if (auto* privileged = dynamic_cast<TVODPrivilegedConfigObject*>(at))
            return privileged->CanAccess(*fill.Asker);
    return false;
}

// The texts of a view or routine are shown to administrators and to its
// owner only, as its own information table shows them; a table's to
// whoever may see the table.
bool MayReadTexts(const TVODInformationFill& fill, TVODConfigObject& object) {
    if (fill.Administrator)
        return true;
    if (!dynamic_cast<TVODView*>(&object) && !dynamic_cast<TVODRoutine*>(&object))
        return true;
    auto* privileged = dynamic_cast<TVODPrivilegedConfigObject*>(&object);
    return fill.Asker && privileged && privileged->GetOwner() == fill.Asker;
}

// ParentName, ParentType, Name and Type of object under the given prefix.
void WriteIdentity(TVODSystemTableRows& rows, const TVODConfigObject& object,
                   const std::string& prefix) {
    rows[(prefix + "ParentName").c_str()].SetAsString(object.GetParentName());
    rows[(prefix + "ParentType").c_str()].SetAsString(CapitalizeWords(object.GetParentTypeName()));
    rows[(prefix + "Name").c_str()].SetAsString(object.GetName());
    rows[(prefix + "Type").c_str()].SetAsString(CapitalizeWords(object.GetTypeName()));
}

// One row per dependent of object the user may see.
void AddDependents(TVODInformationFill& fill, TVODConfigObject& object) {
    object.BuildDependents();
    TVODSelectedConfigObjects& dependents = object.GetDependents();
    for (int32_t i = 0; i < dependents.Count(); ++i) {
        TVODConfigObject& dependent = *dependents.GetItem(i);
        if (!fill.Administrator && dynamic_cast<TVODPrivilegedConfigObject*>(&dependent) &&
            !Visible(fill, dependent))
            continue;
        fill.Rows.Begin();
        WriteIdentity(fill.Rows, object, "");
        WriteIdentity(fill.Rows, dependent, "Dependent");
        fill.Rows.Post();
    }
}

}  // namespace

void FillSchemaObjects(TVODInformationFill& fill) {
    TVODSchemaObjects& objects = fill.Database.Catalog().DefaultSchema().Objects();
    // Selected afresh: the list holds no object a change since freed.
    objects.Clear();
    objects.Prepare();
    TVODSystemTableRows& rows = fill.Rows;
    for (int32_t i = 0; i < objects.Count(); ++i) {
        TVODConfigObject& object = *objects.GetItem(i);
        if (!Visible(fill, object))
            continue;
        rows.Begin();
        WriteIdentity(rows, object, "");
        if (MayReadTexts(fill, object)) {
            rows["CreateSQL"].SetAsString(
                object.GetCreateSQL(!object.HasCircularReference(), false));
            rows.SetText("PostCreateSQL", object.GetPostCreateSQL());
            rows.SetText("PreDropSQL", object.GetPreDropSQL());
            rows["DropSQL"].SetAsString(object.GetDropSQL(true, false));
        }
        rows.Post();
    }
}

void FillSchemaDifference(TVODInformationFill& fill) {
    TVODSchemaDifference& difference = fill.Database.Catalog().DefaultSchema().Difference();
    TVODSystemTableRows& rows = fill.Rows;
    for (int32_t i = 0; i < difference.Count(); ++i) {
        TVODConfigObject& object = *difference.GetItem(i);
        if (!Visible(fill, object))
            continue;
        rows.Begin();
        WriteIdentity(rows, object, "");
        if (MayReadTexts(fill, object))
            rows["AlterSQL"].SetAsString(object.GetAlterSQL());
        rows.Post();
    }
}

void FillDependencies(TVODInformationFill& fill) {
    TVODVirtualTables& tables = fill.Database.Catalog().DefaultSchema().VirtualTables();
    for (int32_t t = 0; t < tables.Count(); ++t) {
        auto& table = *static_cast<TVODVirtualTable*>(tables.GetItem(t));
        if (!Visible(fill, table))
            continue;
        auto* base = dynamic_cast<TVODBaseTable*>(&table);
        AddDependents(fill, table);
        for (int32_t i = 1; i < table.Columns().Count(); ++i)
            AddDependents(fill, *table.Columns().GetItem(i));
        if (base)
            for (int32_t i = 0; i < base->Constraints().Count(); ++i)
                AddDependents(fill, *base->Constraints().GetItem(i));
        for (int32_t i = 0; i < table.Indexes().Count(); ++i) {
            auto& index = *static_cast<TVODIndex*>(table.Indexes().GetItem(i));
            const int32_t type = index.IndexType();
            if (!base || type == kPlainIndex || type == kTextIndex)
                AddDependents(fill, index);
        }
    }
    TVODRoutines& routines = fill.Database.Catalog().DefaultSchema().Routines();
    for (int32_t i = 0; i < routines.Count(); ++i)
        if (Visible(fill, *routines.GetItem(i)))
            AddDependents(fill, *routines.GetItem(i));
}
