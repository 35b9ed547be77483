#pragma once
// The rows of the configuration tables of modules, text filters, word
// generators and migrators, and of the tables that describe the session's
// migrator (vodsystables_modules.cpp).

class TVODLocalSessionManager;
class TVODSystemTableRows;
class TVODUser;

namespace vodsystables {
void FillModules(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser*);
void FillTextFilters(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser*);
void FillWordGenerators(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                        const TVODUser*);
void FillMigrators(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser*);
void FillMigratorParams(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                        const TVODUser*);
void FillMigratorTables(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                        const TVODUser*);
void FillMigratorViews(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                       const TVODUser*);
void FillMigratorFunctions(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                           const TVODUser*);
void FillMigratorProcedures(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                            const TVODUser*);
}  // namespace vodsystables
