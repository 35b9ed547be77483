// The mixed session manager's choice of store manager.

#include "engine/session/vodmixed.h"

namespace {

// The StoreType value CreateStoreManager tests for.
constexpr int32_t kRemoteStore = 2;

}  // namespace

TVODMixedSessionManager::TVODMixedSessionManager(TVODEngineManager* engine,
                                                 bool withConfigurationTables,
                                                 TVODSessionServices* services)
    : TVODLocalSessionManager(engine, withConfigurationTables, services) {}

// A remote store is refused with a store object error before any manager is created for it; for
// all other types the choice is left to TVODLocalSessionManager.
TVODStoreManager* TVODMixedSessionManager::CreateStoreManager(TVODStore& store) {
    if (store.StoreType() == kRemoteStore)
        RaiseStoreObjectError(store, "Remote stores cannot be reached from this session");
    return TVODLocalSessionManager::CreateStoreManager(store);
}
