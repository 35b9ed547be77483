// The database manager's function and procedure definitions: CREATE,
// ALTER, DROP and RENAME. Functions and procedures are twins that differ
// only in their list and their operation texts. Like the other
// definitions, a new routine is kept here until End adds it to its list,
// and Cancel cancels the catalog update, which reads the catalog file
// again: a failed statement leaves the catalog as it was.

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"

namespace {

// Defines functions and procedures in the database's catalog and opens them for use. CREATE and
// ALTER run in two steps: Begin opens a catalog update and returns the routine for the caller to
// fill in, then End compiles it and writes the catalog, or Cancel drops the update. DROP and
// RENAME do the whole job in one call. The checks for an open, writable database with no
// transaction come before the catalog update opens, so their errors leave nothing to undo. An
// exclusive lock on a routine outlasts the catalog write and is given up after it.
constexpr int32_t kCreatePrivilege = 4;
// RENAME asks for this privilege too, as it has no constant of its own.
constexpr int32_t kAlterPrivilege = 5;
constexpr int32_t kDropPrivilege = 6;

// Returns the live list in the default schema, by reference, so adding or removing through it
// changes the catalog in memory at once.
TVODPrivilegedCatalogObjects& RoutineList(TVODCatalog& catalog, bool function) {
    TVODSchema& schema = catalog.DefaultSchema();
    if (function)
        return schema.Functions();
    return schema.Procedures();
}

// Both texts must take the same %s arguments in the same order, since the caller fills in
// whichever is chosen. With function false, the drop texts and the name calc give DROP PROCEDURE
// calc.
const char* Pattern(bool function, const char* functionText, const char* procedureText) {
    return function ? functionText : procedureText;
}

// Gives up the exclusive lock a definition took on the routine, when held.
void ReleaseExclusive(TVODSchemaObjectManagers& managers, TVODRoutine& routine) {
    // Error paths call this without knowing how far the statement got. A failure before LockObject
    // finds no lock held and returns here.
    if (!routine.HoldsLock(vodlock::Exclusive))
        return;
    if (TVODSchemaObjectManager* manager = managers.FindManager(routine))
        manager->UnlockObject(vodlock::Exclusive);
}

}  // namespace

// Returns a routine that is not in any list yet: pending_ owns it, and the caller must pass the
// pointer to EndCreateRoutine or CancelCreateRoutine. The catalog update stays open until then.
TVODRoutine* TVODLocalDatabaseManager::BeginCreateRoutine(bool function, const std::string& name) {
    const std::string operation =
        OperationText(Pattern(function, "CREATE FUNCTION %s", "CREATE PROCEDURE %s"), name);
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    session_->RequirePrivilege(*database_, kCreatePrivilege, operation);
    CheckNotSystemUnlessSystemUser(*database_);
    BeginCatalogUpdate();
    try {
        std::unique_ptr<TVODConfigObject> made =
            RoutineList(*catalog_, function).NewOwnedItem(session_->CurrentUser());
        // The plain pointer is taken before the move, because made is empty once pending_ owns the
        // object.
        auto* routine = static_cast<TVODRoutine*>(made.get());
        pending_.push_back(std::move(made));
        routine->SetName(name);
        routine->SetLockSlot(catalog_->GetFreeRoutineSlot());
        routine->GrantDefaultPrivileges();
        session_->ReportCreating(vodphase::Started, *routine);
        return routine;
    } catch (...) {
        CancelCatalogUpdate();
        throw;
    }
}

// Ownership moves from pending_ to the list. Add comes first, so if it throws, pending_ still owns
// the routine; release then lets go without destroying what the list now holds.
void TVODLocalDatabaseManager::EndCreateRoutine(TVODRoutine* routine) {
    RoutineList(*catalog_, routine->IsFunction()).Add(routine);
    TakePending(routine).release();
    // The body compiles against the catalog that now holds the routine, so
    // that a recursive call resolves.
    routine->Compile();
    // Reached only when Compile did not throw, so a body that fails to compile is not written to
    // the catalog file.
    EndCatalogUpdate();
    session_->ReportCreating(vodphase::Completed, *routine);
}

// The failure is reported first because reset destroys the routine. A null routine skips the
// report, and the catalog update is cancelled either way.
void TVODLocalDatabaseManager::CancelCreateRoutine(TVODRoutine* routine) {
    if (routine)
        session_->ReportCreating(vodphase::Failed, *routine);
    TakePending(routine).reset();
    CancelCatalogUpdate();
}

// Returns the catalog's own routine rather than a copy, so the caller's changes act on the catalog
// in memory until End writes them or Cancel reads the file again.
TVODRoutine* TVODLocalDatabaseManager::BeginAlterRoutine(bool function, const std::string& name) {
    const std::string operation =
        OperationText(Pattern(function, "ALTER FUNCTION %s", "ALTER PROCEDURE %s"), name);
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    try {
        auto* routine = static_cast<TVODRoutine*>(
            RoutineList(*catalog_, function).FindByNameFor(name, session_->CurrentUser(), true));
        session_->ReportAltering(vodphase::Started, *routine, std::string());
        // The text is built again from the routine's name as the catalog has it, which may differ
        // from the name the statement gave.
        session_->RequirePrivilege(
            *database_, kAlterPrivilege,
            OperationText(Pattern(function, "ALTER FUNCTION %s", "ALTER PROCEDURE %s"),
                          routine->Name()));
        // Held until End or Cancel: no session may run the routine meanwhile.
        routineManagers_->GetManager(*routine).LockObject(vodlock::Exclusive);
        return routine;
    } catch (...) {
        CancelCatalogUpdate();
        throw;
    }
}

// Uncompile clears the old compiled form before the changed definition is compiled. If Compile
// throws, the catalog update is still open and the lock still held, and CancelAlterRoutine undoes
// both.
void TVODLocalDatabaseManager::EndAlterRoutine(TVODRoutine* routine) {
    routine->Uncompile();
    routine->Compile();
    EndCatalogUpdate();
    ReleaseExclusive(*routineManagers_, *routine);
    session_->ReportAltering(vodphase::Completed, *routine, std::string());
}

void TVODLocalDatabaseManager::CancelAlterRoutine(TVODRoutine* routine) {
    if (routine) {
        // The lock is released and the failure reported while the pointer is good.
        // CancelCatalogUpdate reads the catalog again, so the routine is not used after it.
        ReleaseExclusive(*routineManagers_, *routine);
        session_->ReportAltering(vodphase::Failed, *routine, std::string());
    }
    CancelCatalogUpdate();
}

void TVODLocalDatabaseManager::DropRoutine(bool function, const std::string& name) {
    const std::string operation =
        OperationText(Pattern(function, "DROP FUNCTION %s", "DROP PROCEDURE %s"), name);
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    // Declared outside the try so the handler can tell how far the drop got: a null routine means
    // the lookup failed, and a set removed means the routine had already left its list.
    TVODRoutine* routine = nullptr;
    // Keeps the routine alive after it leaves the list, since its lock, its manager and the final
    // report still need it.
    std::unique_ptr<TVODConfigObject> removed;
    try {
        TVODPrivilegedCatalogObjects& list = RoutineList(*catalog_, function);
        routine =
            static_cast<TVODRoutine*>(list.FindByNameFor(name, session_->CurrentUser(), true));
        session_->ReportDropping(vodphase::Started, *routine);
        session_->RequirePrivilege(*database_, kDropPrivilege, operation);
        CheckNotSystemUnlessSystemUser(*routine);
        // Runs before the lock, so a drop refused because of references never takes it.
        routine->CheckNotReferenced("dropped");
        // No session may be running the routine while it goes.
        routineManagers_->GetManager(*routine).LockObject(vodlock::Exclusive);
        removed = list.RemoveObject(*routine);
        EndCatalogUpdate();
    } catch (...) {
        if (routine) {
            try {
                ReleaseExclusive(*routineManagers_, *routine);
            } catch (...) {
                // The failure of the drop is what the caller must see.
            }
            routineManagers_->RemoveManager(*routine);
        }
        if (routine && !removed)
            session_->ReportDropping(vodphase::Failed, *routine);
        CancelCatalogUpdate();
        throw;
    }
    ReleaseExclusive(*routineManagers_, *routine);
    // The manager goes while the routine still exists; removed destroys the routine when the
    // method returns.
    routineManagers_->RemoveManager(*routine);
    session_->ReportDropping(vodphase::Completed, *removed);
}

void TVODLocalDatabaseManager::RenameRoutine(bool function, const std::string& name,
                                             const std::string& newName) {
    const std::string operation =
        ComposeMessage(Pattern(function, "RENAME FUNCTION %s TO %s", "RENAME PROCEDURE %s TO %s"),
                       {name, newName});
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    TVODRoutine* routine = nullptr;
    try {
        TVODPrivilegedCatalogObjects& list = RoutineList(*catalog_, function);
        routine =
            static_cast<TVODRoutine*>(list.FindByNameFor(name, session_->CurrentUser(), true));
        session_->ReportRenaming(vodphase::Started, *routine);
        session_->RequirePrivilege(*database_, kAlterPrivilege, operation);
        CheckNotSystemUnlessSystemUser(*routine);
        // A change of letter case alone, such as calc to Calc, skips the checks below and goes
        // straight to the rename.
        if (!TextEqualCI(name, newName)) {
            routine->CheckIdentifier(newName);
            TVODSchema& schema = catalog_->DefaultSchema();
            // Both lists are searched, so a function cannot be renamed to the name of a procedure,
            // nor the reverse.
            for (TVODConfigObjects* other : {static_cast<TVODConfigObjects*>(&schema.Functions()),
                                             static_cast<TVODConfigObjects*>(&schema.Procedures())})
                if (TVODConfigObject* clash = other->FindByName(newName, false))
                    if (clash != routine)
                        throw EVODException(voderr::AlreadyExists,
                                            ComposeMessage(voderr::AlreadyExistsMsg,
                                                           {clash->GetTypeName(), newName}));
        }
        routineManagers_->GetManager(*routine).LockObject(vodlock::Exclusive);
        // Every body that calls the routine, its own included, names it anew.
        routine->PropagateRename(newName);
        // Set after PropagateRename, which is called while the routine still has its old name.
        routine->SetName(newName);
        EndCatalogUpdate();
    } catch (...) {
        if (routine) {
            try {
                ReleaseExclusive(*routineManagers_, *routine);
            } catch (...) {
                // The failure of the rename is what the caller must see.
            }
            session_->ReportRenaming(vodphase::Failed, *routine);
        }
        CancelCatalogUpdate();
        throw;
    }
    ReleaseExclusive(*routineManagers_, *routine);
    session_->ReportRenaming(vodphase::Completed, *routine);
}

// Opens the routine's manager with a shared lock, which cannot be held alongside the exclusive
// lock that ALTER, DROP and RENAME take. Procedures are searched first, so a procedure wins over a
// function of the same name.
TVODSchemaObjectManager& TVODLocalDatabaseManager::OpenRoutineManager(
    const std::string& schemaName, const std::string& routineName) {
    BeginCatalogRead();
    try {
        TVODSchema& schema = GetSchema(schemaName);
        TVODConfigObject* found = nullptr;
        for (TVODPrivilegedCatalogObjects* list :
             {static_cast<TVODPrivilegedCatalogObjects*>(&schema.Procedures()),
              static_cast<TVODPrivilegedCatalogObjects*>(&schema.Functions())}) {
            found = list->FindByNameFor(routineName, session_->CurrentUser(), false);
            if (found)
                break;
        }
        // Repeats the lookup with true so that a missing name ends in the lookup's own error, as
        // found is dereferenced below without a null check.
        if (!found)
            found = schema.Procedures().FindByNameFor(routineName, session_->CurrentUser(), true);
        TVODSchemaObjectManager& manager =
            routineManagers_->OpenManager(*static_cast<TVODRoutine*>(found), vodlock::Shared);
        EndCatalogRead();
        return manager;
    } catch (...) {
        // Each BeginCatalogRead needs its EndCatalogRead, on failure as well as on success.
        EndCatalogRead();
        throw;
    }
}
