#pragma once
// TVODMixedSessionManager is the session manager the dataset layer creates
// for every local session: a local session that may also name remote
// stores (on a database server) as sources and targets of store
// operations. Its store managers: a remote-store adapter for a remote store
// and the local store manager for every other one.

#include "engine/session/vodlocalsessionmgr.h"

class TVODMixedSessionManager : public TVODLocalSessionManager {
public:
    TVODMixedSessionManager(TVODEngineManager* engine, bool withConfigurationTables,
                            TVODSessionServices* services = nullptr);

protected:
    TVODStoreManager* CreateStoreManager(TVODStore& store) override;
};
