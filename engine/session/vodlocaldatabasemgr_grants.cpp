// GRANT and REVOKE on the schema objects of a database: the grantee comes
// from the configuration (read under its read access), the object from the
// default schema, and the catalog is written with the changed grants.

#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"

namespace {

// Changes one privilege of one grantee on a table, view, procedure or function, with GRANT and
// REVOKE sharing a single path that differs in a flag. The object kind picks the list of the
// default schema in which the name is looked up. The change is made inside a catalog update,
// itself inside a configuration read, so the grantee is found and used under that read.
constexpr int32_t kTableObject = 0;
constexpr int32_t kViewObject = 1;
constexpr int32_t kProcedureObject = 2;

// Kinds 0 to 2 have their own cases; any other value, 3 included, selects the functions.
TVODConfigObjects& ObjectsOfKind(TVODSchema& schema, int32_t objectKind) {
    switch (objectKind) {
        case kTableObject:
            return schema.BaseTables();
        case kViewObject:
            return schema.Views();
        case kProcedureObject:
            return schema.Procedures();
        default:
            return schema.Functions();
    }
}

}  // namespace

void TVODLocalDatabaseManager::ChangeObjectPrivilege(bool grant, const std::string& granteeName,
                                                     const std::string& objectName,
                                                     int32_t objectKind, int32_t privilege) {
    const std::string privilegeName = GetPrivilegeName(privilege);
    const std::string operation =
        ComposeMessage(grant ? "GRANT %s ON %s TO %s" : "REVOKE %s ON %s FROM %s",
                       {privilegeName, objectName, granteeName});
    // These checks run before any lock is taken, so a refusal has nothing to undo.
    RequireOpen(operation);
    session_->RequireAdministrator(operation);
    RequireWritable(operation);
    TVODConfigObjectManager& configuration = *session_->ConfigManager();
    configuration.BeginRead();
    try {
        // Stands outside the inner try: if the update cannot begin, only the configuration read is
        // ended and no update is cancelled.
        BeginCatalogUpdate();
        TVODPrivilegedConfigObject* object = nullptr;
        // Captures object by reference, so it sees the pointer set by the later lookup; it must
        // not be called while that is null.
        auto report = [&](int32_t phase) {
            if (grant)
                session_->ReportGrantingPrivilege(phase, *object, privilegeName);
            else
                session_->ReportRevokingPrivilege(phase, *object, privilegeName);
        };
        try {
            auto* grantee = static_cast<TVODAuthorization*>(
                session_->Config()->Authorizations().FindByName(granteeName, true));
            object = static_cast<TVODPrivilegedConfigObject*>(
                ObjectsOfKind(catalog_->DefaultSchema(), objectKind).FindByName(objectName, true));
            report(vodphase::Started);
            CheckNotSystemUnlessSystemUser(*object);
            ApplyPrivilegeChange(grant, *object, *grantee, privilege, session_->CurrentUser());
            // Ending the update is still inside the inner try, so a failure here reports Failed
            // and cancels the update.
            EndCatalogUpdate();
        } catch (...) {
            // Null when the grantee or the object was not found: the update is cancelled without a
            // Failed report, as no Started was sent.
            if (object)
                report(vodphase::Failed);
            CancelCatalogUpdate();
            throw;
        }
        // Reported once the update has ended; an error here ends the configuration read but no
        // longer cancels the change.
        report(vodphase::Completed);
    } catch (...) {
        configuration.EndRead();
        throw;
    }
    configuration.EndRead();
}

void TVODLocalDatabaseManager::GrantObjectPrivilege(const std::string& granteeName,
                                                    const std::string& objectName,
                                                    int32_t objectKind, int32_t privilege) {
    ChangeObjectPrivilege(true, granteeName, objectName, objectKind, privilege);
}

void TVODLocalDatabaseManager::RevokeObjectPrivilege(const std::string& granteeName,
                                                     const std::string& objectName,
                                                     int32_t objectKind, int32_t privilege) {
    ChangeObjectPrivilege(false, granteeName, objectName, objectKind, privilege);
}
