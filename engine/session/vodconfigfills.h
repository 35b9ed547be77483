#pragma once
// Fill routines of configuration system tables that live beside the
// session operations they show: each writes the rows the asking user may
// see through rows.

class TVODLocalSessionManager;
class TVODSystemTableRows;
class TVODUser;

// Every record of the configuration's log, oldest first; administrators
// only.
void FillLogEvents(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                   const TVODUser* asker);
// Every scheduled job with its schedule; administrators only.
void FillJobs(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser* asker);
