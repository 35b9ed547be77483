// The selection of a schema's objects that its creation script and its
// difference to another schema are made from.

#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_views.h"

namespace {

// Gives null for a missing parent as well as for one that is not a schema, so callers need a
// single test.
TVODSchema* SchemaOf(const TVODConfigObject* parent) {
    return dynamic_cast<TVODSchema*>(const_cast<TVODConfigObject*>(parent));
}

}  // namespace

void TVODSchemaObjects::SelectObjects() {
    TVODSchema* schema = SchemaOf(Parent());
    if (!schema)
        return;
    // Tables come before the views, and both before the routines; this is the order in which
    // objects reach the selection.
    schema->BaseTables().SelectInto(*this);
    schema->Views().SelectInto(*this);
    schema->Functions().SelectInto(*this);
    schema->Procedures().SelectInto(*this);
}

// Makes an object of the same kind in this selection's schema, with the same owner. The content is
// not copied. The caller gets ownership, or null when there is no schema or the kind is not one of
// the four that SelectObjects gathers.
std::unique_ptr<TVODConfigObject> TVODSchemaObjects::NewObjectLike(const TVODConfigObject& object) {
    TVODSchema* schema = SchemaOf(Parent());
    auto* privileged = dynamic_cast<const TVODPrivilegedConfigObject*>(&object);
    if (!schema || !privileged)
        return nullptr;
    TVODUser* owner = privileged->GetOwner();
    if (dynamic_cast<const TVODBaseTable*>(&object))
        return schema->BaseTables().NewOwnedItem(owner);
    if (dynamic_cast<const TVODView*>(&object))
        return schema->Views().NewOwnedItem(owner);
    if (dynamic_cast<const TVODProcedure*>(&object))
        return schema->Procedures().NewOwnedItem(owner);
    if (dynamic_cast<const TVODFunction*>(&object))
        return schema->Functions().NewOwnedItem(owner);
    return nullptr;
}
