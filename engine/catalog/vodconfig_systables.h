#pragma once
// The information tables of the "Configuration" database whose rows are
// never stored in the configuration file (the engine's log, the backup and
// update files of a store, and a server's sessions, locks and buffer
// statistics): one collection class per table only names it and lays it
// out; the session fills the rows. Also TVODLog, the lockable object
// through which processes coordinate their access to the engine's log file.
//
// Lock ranges of the log in the configuration lock file, between the
// configuration root's (ending at byte 8192) and the first user's (from
// 12290):
//   shared, exclusive   none (offset 0, length 0)
//   read, write         offset 8194   length 4096
//   transaction         offset 8193   length 1

#include <cstdint>
#include <string>

#include "engine/catalog/vodconfig_lockable.h"

class TVODLogEvents : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "LogEvents"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODBackups : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "Backups"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODUpdates : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "Updates"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODServerSessions : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "ServerSessions"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODServerSessionLocks : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "ServerSessionLocks"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODServerStatistics : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "ServerSessionStatistics"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

// One per session, with the session's configuration root as parent; in no
// collection and never streamed.
class TVODLog : public TVODLockableConfigObject {
public:
    using TVODLockableConfigObject::TVODLockableConfigObject;
    int64_t GetLockOffset(int32_t kind) const override;
    int64_t GetLockLength(int32_t kind) const override;
};
