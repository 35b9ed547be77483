// The statement handlers of users, roles and grants: CREATE, ALTER, DROP
// and RENAME of USER and ROLE, GRANT and REVOKE of roles to users and of
// privileges on databases, stores, tables, views and routines.

#include <memory>

#include "engine/catalog/vodconfig_privileges.h"
#include "engine/catalog/vodconfig_users.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/sql/vodexpr_codes.h"

namespace {

using namespace vodstmthandler;

// Operation codes under which these statements log their failures.
namespace op {
// Each number travels with its work into Logged. The grant and revoke handlers pick theirs by
// direction, the others have one fixed at installation.
constexpr int32_t CreateUser = 60;
constexpr int32_t AlterUser = 61;
constexpr int32_t DropUser = 62;
constexpr int32_t RenameUser = 63;
constexpr int32_t CreateRole = 70;
constexpr int32_t AlterRole = 71;
constexpr int32_t DropRole = 72;
constexpr int32_t RenameRole = 73;
constexpr int32_t GrantPrivileges = 80;
constexpr int32_t RevokePrivileges = 81;
constexpr int32_t GrantRoles = 82;
constexpr int32_t RevokeRoles = 83;
}  // namespace op

// Object kinds of the privilege operations: those of the session, those
// of the database.
constexpr int32_t kOnDatabase = 0;
constexpr int32_t kOnStore = 1;
// The numbering starts again at 0 for objects of the database, so a kind is ambiguous alone: 0 is
// a database when passed to the session and a table when passed to the current database.
// ChangePrivileges must therefore choose receiver and kind together.
constexpr int32_t kOnTable = 0;
constexpr int32_t kOnView = 1;
constexpr int32_t kOnProcedure = 2;
constexpr int32_t kOnFunction = 3;

// Yields an empty name for an item that is not there. The empty string is static because a
// reference is returned and has to stay valid after the call.
const std::string& ItemName(const TVODExprToken& statement, int32_t item) {
    static const std::string kNone;
    const TVODExprToken* name = statement.Item(item);
    return name ? name->Name : kNone;
}

// DESCRIPTION and ATTRIBUTES from the items at first and first + 1.
void ApplyDescriptionClauses(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement,
                             int32_t first, TVODLockableConfigObject& object) {
    // A clause that is not written leaves the object's value untouched, so an ALTER changes only
    // what it names. With first = 2, as for users, the description is item 2 and the attributes
    // item 3.
    if (TVODExprToken* description = statement.Item(first))
        object.SetDescription(TextOf(evaluator, *description));
    if (TVODExprToken* attributes = statement.Item(first + 1))
        object.SetAttributes(TextOf(evaluator, *attributes));
}

// The user layout is name, password, description, attributes in items 0 to 3. The password is set
// only when written, so altering just the description keeps the old one.
void ApplyUserClauses(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement, TVODUser& user) {
    if (TVODExprToken* password = statement.Item(1))
        user.SetPassword(TextOf(evaluator, *password));
    ApplyDescriptionClauses(evaluator, statement, 2, user);
}

// Roles have no password item, so their description and attributes sit one place lower than those
// of users, at items 1 and 2.
void ApplyRoleClauses(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement, TVODRole& role) {
    ApplyDescriptionClauses(evaluator, statement, 1, role);
}

// Begin, the clauses, then End, or Cancel when the clauses or End raise.
template <class T, class Begin, class Apply, class End, class Cancel>
void CreateObject(Begin begin, Apply apply, End end, Cancel cancel) {
    // Begin runs before the try because nothing needs cancelling if it fails. The new object is
    // owned here; End and Cancel receive the owning pointer by reference and may take the object
    // over, and whatever is still held is destroyed on return.
    std::unique_ptr<T> object = begin();
    try {
        apply(*object);
        end(object);
    } catch (...) {
        // Cancel also follows a failed End, so it gets the pointer in whatever state End left it.
        // The failure is then raised again for Logged and the caller.
        cancel(object);
        throw;
    }
}

// The counterpart for existing objects: Begin returns a plain pointer, so this function never
// deletes the object, and releasing the alteration is left to End or Cancel. Begin must return an
// object, as it is dereferenced unchecked.
template <class T, class Begin, class Apply, class End, class Cancel>
void AlterObject(Begin begin, Apply apply, End end, Cancel cancel) {
    T* object = begin();
    try {
        apply(*object);
        end(*object);
    } catch (...) {
        cancel(object);
        throw;
    }
}

void InstallUserAndRoleHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    // The handler copies operation and work because both are parameters of this helper and are
    // gone once it returns. The wrapper gives each user and role statement the same logging, so
    // the work passed in needs none of its own.
    auto set = [&](uint8_t code, int32_t object, int32_t operation, auto work) {
        evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(code, object),
                                      [s, operation, work](TVODExprToken& statement) {
                                          return Logged(*s, operation, [&] { work(statement); });
                                      });
    };
    set(estCreate, eokUser, op::CreateUser, [e, s](TVODExprToken& statement) {
        // These inner functions may capture by reference since CreateObject calls them all before
        // it returns, while statement is still alive.
        CreateObject<TVODUser>([&] { return s->BeginCreateUser(ItemName(statement, 0)); },
                               [&](TVODUser& user) { ApplyUserClauses(*e, statement, user); },
                               [&](std::unique_ptr<TVODUser>& user) { s->EndCreateUser(user); },
                               [&](std::unique_ptr<TVODUser>& user) { s->CancelCreateUser(user); });
    });
    set(estAlter, eokUser, op::AlterUser, [e, s](TVODExprToken& statement) {
        AlterObject<TVODUser>([&] { return s->BeginAlterUser(ItemName(statement, 0)); },
                              [&](TVODUser& user) { ApplyUserClauses(*e, statement, user); },
                              [&](TVODUser& user) { s->EndAlterUser(user); },
                              [&](TVODUser* user) { s->CancelAlterUser(user); });
    });
    set(estDrop, eokUser, op::DropUser,
        [s](TVODExprToken& statement) { s->DropUser(ItemName(statement, 0)); });
    set(estRename, eokUser, op::RenameUser, [s](TVODExprToken& statement) {
        // Item 0 is the present name and item 1 the new one.
        s->RenameUser(ItemName(statement, 0), ItemName(statement, 1));
    });
    set(estCreate, eokRole, op::CreateRole, [e, s](TVODExprToken& statement) {
        CreateObject<TVODRole>([&] { return s->BeginCreateRole(ItemName(statement, 0)); },
                               [&](TVODRole& role) { ApplyRoleClauses(*e, statement, role); },
                               [&](std::unique_ptr<TVODRole>& role) { s->EndCreateRole(role); },
                               [&](std::unique_ptr<TVODRole>& role) { s->CancelCreateRole(role); });
    });
    set(estAlter, eokRole, op::AlterRole, [e, s](TVODExprToken& statement) {
        AlterObject<TVODRole>([&] { return s->BeginAlterRole(ItemName(statement, 0)); },
                              [&](TVODRole& role) { ApplyRoleClauses(*e, statement, role); },
                              [&](TVODRole& role) { s->EndAlterRole(role); },
                              [&](TVODRole* role) { s->CancelAlterRole(role); });
    });
    set(estDrop, eokRole, op::DropRole,
        [s](TVODExprToken& statement) { s->DropRole(ItemName(statement, 0)); });
    set(estRename, eokRole, op::RenameRole, [s](TVODExprToken& statement) {
        s->RenameRole(ItemName(statement, 0), ItemName(statement, 1));
    });
}

// Roles outside, users inside: one grant or revoke per pair.
void ChangeRoles(TVODStatementSession& session, TVODExprToken& statement, bool grant) {
    TVODExprToken* roles = statement.Item(0);
    TVODExprToken* users = statement.Item(1);
    // Roles a, b and users x, y give the calls a-x, a-y, b-x, b-y. A list that is absent gives no
    // calls at all. An exception stops the remaining pairs, and the pairs already done are not
    // undone here.
    for (int32_t r = 0; roles && r < roles->ItemCount(); ++r)
        for (int32_t u = 0; users && u < users->ItemCount(); ++u) {
            const std::string& role = roles->Item(r)->Name;
            const std::string& user = users->Item(u)->Name;
            // The user comes first in these calls, although the statement lists the roles first.
            if (grant)
                session.GrantRole(user, role);
            else
                session.RevokeRole(user, role);
        }
}

// Privileges outside, grantees inside; the object's class chooses the
// session (databases, stores) or the current database (tables, views,
// routines). What was granted before a failure stays granted.
void ChangePrivileges(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                      TVODExprToken& statement, bool grant) {
    TVODExprToken* privileges = statement.Item(0);
    TVODExprToken& object = *statement.Item(1);
    TVODExprToken* grantees = statement.Item(2);
    // Decides which of the two kind numberings applies. It must cover exactly the object kinds
    // that the switch below maps to the session's numbers, so a new session-level kind has to be
    // added in both places.
    const bool onSession = object.Kind == etkDatabaseName || object.Kind == etkStoreName;
    int32_t kind = kOnTable;
    switch (object.Kind) {
        case etkDatabaseName:
            kind = kOnDatabase;
            break;
        case etkStoreName:
            kind = kOnStore;
            break;
        case etkViewName:
            kind = kOnView;
            break;
        case etkProcedureName:
            kind = kOnProcedure;
            break;
        case etkFunctionName:
            kind = kOnFunction;
            break;
        // Any object kind without its own case is treated as a table.
        default:
            kind = kOnTable;
            break;
    }
    for (int32_t p = 0; privileges && p < privileges->ItemCount(); ++p) {
        // The name is turned into its number once per privilege and then used for all grantees:
        // two privileges and three grantees mean two lookups and six grants or revokes.
        const int32_t privilege = FindPrivilegeNumber(privileges->Item(p)->Name);
        for (int32_t g = 0; grantees && g < grantees->ItemCount(); ++g) {
            const std::string& grantee = grantees->Item(g)->Name;
            if (onSession) {
                if (grant)
                    session.GrantPrivilege(grantee, object.Name, kind, privilege);
                else
                    session.RevokePrivilege(grantee, object.Name, kind, privilege);
                continue;
            }
            // The current database is asked for only on this path, so privileges on databases and
            // stores are changed without one.
            TVODStatementDatabase& database = CurrentDatabase(evaluator, statement);
            if (grant)
                database.GrantObjectPrivilege(grantee, object.Name, kind, privilege);
            else
                database.RevokeObjectPrivilege(grantee, object.Name, kind, privilege);
        }
    }
}

void InstallGrantHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    // Each pass installs one handler for roles and one for privileges, four in all. The direction
    // is copied into each handler, since the loop variable does not outlive its pass.
    for (const bool grant : {true, false}) {
        evaluator.SetStatementHandler(
            TVODLocalExprEvaluator::GetStatementEntry(grant ? estGrantRoles : estRevokeRoles, 0),
            [s, grant](TVODExprToken& statement) {
                return Logged(*s, grant ? op::GrantRoles : op::RevokeRoles,
                              [&] { ChangeRoles(*s, statement, grant); });
            });
        evaluator.SetStatementHandler(
            TVODLocalExprEvaluator::GetStatementEntry(
                grant ? estGrantPrivileges : estRevokePrivileges, 0),
            [e, s, grant](TVODExprToken& statement) {
                return Logged(*s, grant ? op::GrantPrivileges : op::RevokePrivileges,
                              [&] { ChangePrivileges(*e, *s, statement, grant); });
            });
    }
}

// DISCONNECT SERVER SESSION, REMOVE SERVER SESSION and RESET SERVER
// SESSION STATISTICS take a session number and log nothing themselves.
void InstallServerSessionHandlers(TVODLocalExprEvaluator& evaluator,
                                  TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estDisconnect, 0),
                                  [e, s](TVODExprToken& statement) -> TVODExprToken* {
                                      // The session number is an expression, evaluated each time
                                      // the statement runs. Its item must be present, as it is
                                      // dereferenced without a check.
                                      s->DisconnectServerSession(IntegerOf(*e, *statement.Item(0)));
                                      return nullptr;
                                  });
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estRemove, 0),
                                  [e, s](TVODExprToken& statement) -> TVODExprToken* {
                                      s->RemoveServerSession(IntegerOf(*e, *statement.Item(0)));
                                      return nullptr;
                                  });
    // RESET is registered under its object kind, while DISCONNECT and REMOVE are registered with 0
    // and so do not distinguish objects.
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estReset, eokServerSessionStatistics),
        [e, s](TVODExprToken& statement) -> TVODExprToken* {
            // The number is evaluated (a bad one raises); a local session
            // resets only its own tables.
            IntegerOf(*e, *statement.Item(0));
            // Runs after the evaluation so that a number that fails to evaluate leaves the
            // statistics as they were.
            s->ResetStatistics();
            return nullptr;
        });
}

}  // namespace

namespace vodstmthandler {

// One call covers users, roles, grants, server sessions and also jobs, so whoever sets up an
// evaluator gets the job handlers from here too. Both arguments must outlive the handlers, which
// keep pointers to them.
void InstallUserHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    InstallUserAndRoleHandlers(evaluator, session);
    InstallGrantHandlers(evaluator, session);
    InstallServerSessionHandlers(evaluator, session);
    InstallJobHandlers(evaluator, session);
}

}  // namespace vodstmthandler
