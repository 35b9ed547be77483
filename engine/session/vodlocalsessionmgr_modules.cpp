// The configuration statements of modules, text filters, word generators
// and migrators (CREATE, ALTER, DROP, RENAME) and SET MIGRATOR. Each runs
// the login, administrator and writable-configuration checks with its
// operation text and changes the configuration between BeginUpdate and
// EndUpdate, or cancels the update after a failure. A module is locked
// exclusively while it is altered, dropped or renamed, so that no other
// session has its library loaded meanwhile.

#include "engine/catalog/vodconfig_migrators.h"
#include "engine/catalog/vodconfig_modules.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_textfilters.h"
#include "engine/catalog/vodobjmgr.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// Runs the statements of four kinds of configuration object through one set of templates, with
// TKind giving the words, the need for a lock and the collection of each kind. CREATE and ALTER
// come in halves: Begin opens the configuration update and hands the object to the caller, who
// changes it and must finish with End or Cancel, since the update stays open meanwhile. DROP and
// RENAME run in a single call, with the steps peculiar to a kind passed in as a lambda.
// SetMigrator stands apart: it only reads the configuration and changes the session.
constexpr int32_t kNoTimeLimit = -1;

// The words of each kind's operation texts and its collection.
template <class T>
struct TKind;

// The general template is only declared, so using a kind without a specialization fails to
// compile. A new kind needs all three members.
template <>
struct TKind<TVODModule> {
    static constexpr const char* Words = "MODULE";
    // Modules alone set this. The shared templates test it before they lock or unlock an object.
    static constexpr bool Locked = true;
    static TVODConfigObjects& Items(TVODConfig& config) { return config.Modules(); }
};

template <>
struct TKind<TVODTextFilter> {
    static constexpr const char* Words = "TEXT FILTER";
    static constexpr bool Locked = false;
    static TVODConfigObjects& Items(TVODConfig& config) { return config.TextFilters(); }
};

template <>
struct TKind<TVODWordGenerator> {
    static constexpr const char* Words = "WORD GENERATOR";
    static constexpr bool Locked = false;
    static TVODConfigObjects& Items(TVODConfig& config) { return config.WordGenerators(); }
};

template <>
struct TKind<TVODMigrator> {
    static constexpr const char* Words = "MIGRATOR";
    static constexpr bool Locked = false;
    static TVODConfigObjects& Items(TVODConfig& config) { return config.Migrators(); }
};

// For the verb "DROP" and a module M1 the result is "DROP MODULE M1". BeginChange passes it to the
// checks.
template <class T>
std::string OperationText(const char* verb, const std::string& name) {
    return ComposeMessage(std::string(verb) + " " + TKind<T>::Words + " %s", {name});
}

// The checks every statement here makes, then the configuration update.
void BeginChange(TVODLocalSessionManager& session, const std::string& operation) {
    // All checks come before BeginUpdate, so a refused statement leaves no update open. For this
    // reason the callers run BeginChange outside their try blocks, whose handlers cancel the
    // update.
    session.RequireLogin(operation);
    session.RequireAdministrator(operation);
    session.RequireWritableConfiguration(operation);
    session.ConfigManager()->BeginUpdate();
}

// An object of a class that cannot be locked is passed over. The lock is requested without a time
// limit, so the statement may wait for other holders while its configuration update is open.
void LockExclusive(TVODLocalSessionManager& session, TVODConfigObject& object) {
    if (auto* lockable = dynamic_cast<TVODLockableConfigObject*>(&object))
        session.ConfigLockManager()->LockObject(*lockable, vodlock::Exclusive, kNoTimeLimit);
}

// The HoldsLock test lets error paths call this without knowing how far the statement got: if the
// lock was never obtained or is already released, nothing happens.
void UnlockExclusive(TVODLocalSessionManager& session, TVODConfigObject& object) {
    auto* lockable = dynamic_cast<TVODLockableConfigObject*>(&object);
    if (lockable && lockable->HoldsLock(vodlock::Exclusive))
        session.ConfigLockManager()->UnlockObject(*lockable, vodlock::Exclusive);
}

// The new object belongs to the returned pointer and is not in the collection before EndCreate. If
// a step in the try block throws, the object is destroyed and the update cancelled before the
// error goes on, so the caller has nothing to cancel.
template <class T>
std::unique_ptr<T> BeginCreate(TVODLocalSessionManager& session, const std::string& name) {
    BeginChange(session, OperationText<T>("CREATE", name));
    try {
        std::unique_ptr<TVODConfigObject> made = TKind<T>::Items(*session.Config()).NewItem();
        // The static cast is not checked at run time; it relies on the collection of kind T making
        // objects of class T.
        std::unique_ptr<T> object(static_cast<T*>(made.release()));
        object->SetName(name);
        // Compiled for modules only, so the other kinds need no SetLockSlot. The slot is picked
        // while the update is open.
        if constexpr (std::is_same_v<T, TVODModule>)
            object->SetLockSlot(session.Config()->GetFreeModuleSlot());
        session.ReportCreating(vodphase::Started, *object);
        return object;
    } catch (...) {
        session.ConfigManager()->CancelUpdate();
        throw;
    }
}

template <class T>
void EndCreate(TVODLocalSessionManager& session, std::unique_ptr<T>& object) {
    // Add comes before release: if it throws, the caller's pointer still owns the object and can
    // be passed to CancelCreate. After release the pointer is empty and the object is reached
    // through the reference.
    TKind<T>::Items(*session.Config()).Add(object.get());
    T& added = *object.release();
    session.ConfigManager()->EndUpdate();
    session.ReportCreating(vodphase::Completed, added);
}

template <class T>
void CancelCreate(TVODLocalSessionManager& session, std::unique_ptr<T>& object) {
    // The pointer is empty if EndCreate failed after handing the object to the collection. In that
    // case the update is cancelled without a failed message.
    if (object)
        session.ReportCreating(vodphase::Failed, *object);
    object.reset();
    session.ConfigManager()->CancelUpdate();
}

// Serves both the handler in BeginAlter and callers whose changes failed. A null object means the
// lookup did not succeed, so there is nothing to report or unlock and only the update is
// cancelled.
template <class T>
void CancelAlter(TVODLocalSessionManager& session, T* object) {
    if (object) {
        session.ReportAltering(vodphase::Failed, *object, std::string());
        if (TKind<T>::Locked)
            UnlockExclusive(session, *object);
    }
    session.ConfigManager()->CancelUpdate();
}

template <class T>
T* BeginAlter(TVODLocalSessionManager& session, const std::string& name) {
    BeginChange(session, OperationText<T>("ALTER", name));
    T* object = nullptr;
    try {
        // The result is used without a null test, so the code counts on FindByName with true to
        // throw for an unknown name. object is then still null when CancelAlter gets it.
        object = static_cast<T*>(TKind<T>::Items(*session.Config()).FindByName(name, true));
        session.ReportAltering(vodphase::Started, *object, std::string());
        if (TKind<T>::Locked)
            LockExclusive(session, *object);
    } catch (...) {
        CancelAlter(session, object);
        throw;
    }
    return object;
}

template <class T>
void EndAlter(TVODLocalSessionManager& session, T& object) {
    // The update ends before the lock is released, so a session waiting for the module gets it
    // only after the change is in place. If EndUpdate throws, the lock is still held and
    // CancelAlter can release it.
    session.ConfigManager()->EndUpdate();
    if (TKind<T>::Locked)
        UnlockExclusive(session, object);
    session.ReportAltering(vodphase::Completed, object, std::string());
}

// DROP: the lookup, phase 0, steps (which may lock), removal; the object is
// freed after the completion message.
template <class T, class Steps>
void Drop(TVODLocalSessionManager& session, const std::string& name, Steps steps) {
    BeginChange(session, OperationText<T>("DROP", name));
    TVODConfigObjects& items = TKind<T>::Items(*session.Config());
    TVODConfigObject* object = nullptr;
    // Declared outside the try block because it owns the object after the removal, and both the
    // failed and the completed message still need the object.
    std::unique_ptr<TVODConfigObject> removed;
    try {
        object = items.FindByName(name, true);
        session.ReportDropping(vodphase::Started, *object);
        // Follows the started message, so a refused system object is reported as started and then
        // as failed.
        object->CheckNotSystem();
        steps(*object);
        removed = items.RemoveObject(*object);
        session.ConfigManager()->EndUpdate();
    } catch (...) {
        if (object) {
            if (TKind<T>::Locked)
                UnlockExclusive(session, *object);
            session.ReportDropping(vodphase::Failed, *object);
        }
        // Must come after the messages and the unlocking above: if EndUpdate threw, removed owns
        // the very object that object points to.
        removed.reset();
        session.ConfigManager()->CancelUpdate();
        throw;
    }
    session.ReportDropping(vodphase::Completed, *removed);
}

template <class T, class Steps>
void Rename(TVODLocalSessionManager& session, const std::string& name, const std::string& newName,
            Steps steps) {
    BeginChange(session, ComposeMessage(std::string("RENAME ") + TKind<T>::Words + " %s TO %s",
                                        {name, newName}));
    TVODConfigObjects& items = TKind<T>::Items(*session.Config());
    TVODConfigObject* object = nullptr;
    try {
        object = items.FindByName(name, true);
        session.ReportRenaming(vodphase::Started, *object);
        object->CheckNotSystem();
        // A name that is not acceptable is found here, before the steps lock the object or pass
        // the new name on.
        items.CheckRename(*object, newName);
        steps(*object);
        // The steps have run by now, so PropagateRename works while the object still has its old
        // name.
        object->SetName(newName);
        if (TKind<T>::Locked)
            UnlockExclusive(session, *object);
        session.ConfigManager()->EndUpdate();
    } catch (...) {
        if (object) {
            if (TKind<T>::Locked)
                UnlockExclusive(session, *object);
            session.ReportRenaming(vodphase::Failed, *object);
        }
        session.ConfigManager()->CancelUpdate();
        throw;
    }
    // The object has its new name by now, so this message shows the new name where the started one
    // showed the old.
    session.ReportRenaming(vodphase::Completed, *object);
}

}  // namespace

// ---- modules ---------------------------------------------------------------------------

std::unique_ptr<TVODModule> TVODLocalSessionManager::BeginCreateModule(const std::string& name) {
    return BeginCreate<TVODModule>(*this, name);
}

void TVODLocalSessionManager::EndCreateModule(std::unique_ptr<TVODModule>& module) {
    EndCreate(*this, module);
}

void TVODLocalSessionManager::CancelCreateModule(std::unique_ptr<TVODModule>& module) {
    CancelCreate(*this, module);
}

TVODModule* TVODLocalSessionManager::BeginAlterModule(const std::string& name) {
    return BeginAlter<TVODModule>(*this, name);
}

void TVODLocalSessionManager::EndAlterModule(TVODModule& module) {
    EndAlter(*this, module);
}

void TVODLocalSessionManager::CancelAlterModule(TVODModule* module) {
    CancelAlter(*this, module);
}

void TVODLocalSessionManager::DropModule(const std::string& name) {
    Drop<TVODModule>(*this, name, [&](TVODConfigObject& module) {
        LockExclusive(*this, module);
        // Runs before the reference check, so the check sees only what still refers to the module
        // afterwards. If either throws, the handler in Drop releases the lock.
        module.PropagateDrop();
        module.CheckNotReferenced("dropped");
        UnlockExclusive(*this, module);
    });
}

void TVODLocalSessionManager::RenameModule(const std::string& name, const std::string& newName) {
    // Takes the lock but leaves its release to Rename, which still has to set the new name.
    Rename<TVODModule>(*this, name, newName, [&](TVODConfigObject& module) {
        LockExclusive(*this, module);
        module.PropagateRename(newName);
    });
}

// ---- text filters ------------------------------------------------------------------------

std::unique_ptr<TVODTextFilter> TVODLocalSessionManager::BeginCreateTextFilter(
    const std::string& name) {
    return BeginCreate<TVODTextFilter>(*this, name);
}

void TVODLocalSessionManager::EndCreateTextFilter(std::unique_ptr<TVODTextFilter>& filter) {
    EndCreate(*this, filter);
}

void TVODLocalSessionManager::CancelCreateTextFilter(std::unique_ptr<TVODTextFilter>& filter) {
    CancelCreate(*this, filter);
}

TVODTextFilter* TVODLocalSessionManager::BeginAlterTextFilter(const std::string& name) {
    return BeginAlter<TVODTextFilter>(*this, name);
}

void TVODLocalSessionManager::EndAlterTextFilter(TVODTextFilter& filter) {
    EndAlter(*this, filter);
}

void TVODLocalSessionManager::CancelAlterTextFilter(TVODTextFilter* filter) {
    CancelAlter(*this, filter);
}

// Nothing is propagated: a filter that is still referenced makes the check fail, and Drop cancels
// the update.
void TVODLocalSessionManager::DropTextFilter(const std::string& name) {
    Drop<TVODTextFilter>(*this, name,
                         [](TVODConfigObject& filter) { filter.CheckNotReferenced("dropped"); });
}

void TVODLocalSessionManager::RenameTextFilter(const std::string& name,
                                               const std::string& newName) {
    // The empty step means that nothing beyond the object's own name is changed.
    Rename<TVODTextFilter>(*this, name, newName, [](TVODConfigObject&) {});
}

// ---- word generators ---------------------------------------------------------------------

std::unique_ptr<TVODWordGenerator> TVODLocalSessionManager::BeginCreateWordGenerator(
    const std::string& name) {
    return BeginCreate<TVODWordGenerator>(*this, name);
}

void TVODLocalSessionManager::EndCreateWordGenerator(
    std::unique_ptr<TVODWordGenerator>& generator) {
    EndCreate(*this, generator);
}

void TVODLocalSessionManager::CancelCreateWordGenerator(
    std::unique_ptr<TVODWordGenerator>& generator) {
    CancelCreate(*this, generator);
}

TVODWordGenerator* TVODLocalSessionManager::BeginAlterWordGenerator(const std::string& name) {
    return BeginAlter<TVODWordGenerator>(*this, name);
}

void TVODLocalSessionManager::EndAlterWordGenerator(TVODWordGenerator& generator) {
    EndAlter(*this, generator);
}

void TVODLocalSessionManager::CancelAlterWordGenerator(TVODWordGenerator* generator) {
    CancelAlter(*this, generator);
}

void TVODLocalSessionManager::DropWordGenerator(const std::string& name) {
    // Indexes that name the generator fall back to the default one.
    Drop<TVODWordGenerator>(*this, name,
                            [](TVODConfigObject& generator) { generator.PropagateDrop(); });
}

void TVODLocalSessionManager::RenameWordGenerator(const std::string& name,
                                                  const std::string& newName) {
    Rename<TVODWordGenerator>(*this, name, newName, [&](TVODConfigObject& generator) {
        generator.PropagateRename(newName);
    });
}

// ---- migrators ---------------------------------------------------------------------------

std::unique_ptr<TVODMigrator> TVODLocalSessionManager::BeginCreateMigrator(
    const std::string& name) {
    return BeginCreate<TVODMigrator>(*this, name);
}

void TVODLocalSessionManager::EndCreateMigrator(std::unique_ptr<TVODMigrator>& migrator) {
    EndCreate(*this, migrator);
}

void TVODLocalSessionManager::CancelCreateMigrator(std::unique_ptr<TVODMigrator>& migrator) {
    CancelCreate(*this, migrator);
}

TVODMigrator* TVODLocalSessionManager::BeginAlterMigrator(const std::string& name) {
    return BeginAlter<TVODMigrator>(*this, name);
}

void TVODLocalSessionManager::EndAlterMigrator(TVODMigrator& migrator) {
    EndAlter(*this, migrator);
}

void TVODLocalSessionManager::CancelAlterMigrator(TVODMigrator* migrator) {
    CancelAlter(*this, migrator);
}

void TVODLocalSessionManager::DropMigrator(const std::string& name) {
    Drop<TVODMigrator>(*this, name,
                       [](TVODConfigObject& migrator) { migrator.CheckNotReferenced("dropped"); });
}

void TVODLocalSessionManager::RenameMigrator(const std::string& name, const std::string& newName) {
    Rename<TVODMigrator>(*this, name, newName, [](TVODConfigObject&) {});
}

// Affects this session and leaves the configuration as it is. An empty name is accepted without a
// lookup; any other must be found among the migrators. An unknown one throws before MigratorName
// is touched, so the earlier setting stays.
void TVODLocalSessionManager::SetMigrator(const std::string& name) {
    ConfigManager()->BeginRead();
    try {
        if (!name.empty())
            Config()->Migrators().FindByName(name, true);
    } catch (...) {
        ConfigManager()->EndRead();
        throw;
    }
    ConfigManager()->EndRead();
    MigratorName = name;
    // Invalidated only after the new name is stored, so that a table filled again from here on
    // finds the new MigratorName.
    for (const char* table : {"MigratorParams", "MigratorTables", "MigratorViews",
                              "MigratorFunctions", "MigratorProcedures"})
        InvalidateConfigurationTable(table);
    ReportSettingSet("migrator");
}
