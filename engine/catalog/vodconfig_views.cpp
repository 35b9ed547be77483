#include "engine/catalog/vodconfig_views.h"

#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/foundation/voderror.h"

void TVODView::SetWithCheck(bool value) {
    if (withCheck_ == value)
        return;
    withCheck_ = value;
    SetModified(true);
}

void TVODView::SetUpdateable(bool value) {
    if (updateable_ == value)
        return;
    updateable_ = value;
    SetModified(true);
}

// ---- the derived tables of a schema ----------------------------------------------------

std::unique_ptr<TVODConfigObject> TVODTemporaryViews::CreateItem() {
    return std::make_unique<TVODView>(Root(), Catalog());
}

std::unique_ptr<TVODConfigObject> TVODTemporaryViews::CreateOwnedItem(TVODUser* owner) {
    return std::make_unique<TVODView>(Root(), Catalog(), owner);
}

void TVODTemporaryViews::RaiseAlreadyExists(const TVODConfigObject& item) const {
    RaiseVODError(voderr::AlreadyExists, voderr::AlreadyExistsMsg,
                  {item.GetTypeName(), item.StoredName()});
}
