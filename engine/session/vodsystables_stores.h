#pragma once
// The rows of the store system tables of the "Configuration" database:
// Stores and StorePrivileges (the stores the asking user may see) and Files
// (the files of the session's files store, none while it is not set), and
// Backups and Updates (the backup and update files of the session's
// backups and updates stores).

class TVODLocalSessionManager;
class TVODSystemTableRows;
class TVODUser;

void FillStores(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser* asker);
void FillStorePrivileges(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                         const TVODUser* asker);
void FillFiles(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser* asker);
void FillBackups(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                 const TVODUser* asker);
void FillUpdates(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                 const TVODUser* asker);
