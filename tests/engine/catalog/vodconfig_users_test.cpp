/*
 * Checks how users, roles, role grants and lock slots behave inside a configuration: password
 * hashing and login, streaming, SQL text, names, grants and system table layouts. Each test builds
 * its own configuration with MakeConfig, which already holds the System and Administrator users
 * and the Administrators and Public roles, so counts and positions include those. Grants and jobs
 * keep the names of the users they refer to, which is why a rename or a drop has to be propagated
 * to them. The stream tests write, set the position back to 0 and then load, because loading
 * starts at the current position.
 */
#include "engine/catalog/vodconfig_users.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "config_fakes.h"
#include "engine/foundation/vodtype.h"
#include "engine/storage/vodlockmgr.h"

TEST(UserTest, PasswordsAreStoredAsHashesAndChangeOnlyWhenTheyDiffer) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U", "Secret");
    int64_t changed = u->PasswordLastChanged();
    EXPECT_GT(changed, 0);
    std::string stored = u->Password();
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(stored.find("Secret"), std::string::npos);

    // Cleared first so that the IsModified check below sees only the two calls that follow, which
    // give the same password again.
    config->SetModified(false);
    u->SetPassword("Secret");
    u->SetPassword("Secret  ");  // trailing blanks never count
    EXPECT_FALSE(config->IsModified());
    EXPECT_EQ(u->Password(), stored);
    EXPECT_EQ(u->PasswordLastChanged(), changed);
    u->SetPassword("secret");  // letter case counts
    EXPECT_NE(u->Password(), stored);
    EXPECT_TRUE(config->IsModified());
    // Not a strict comparison, because both changes can fall on the same clock value.
    EXPECT_GE(u->PasswordLastChanged(), changed);
    EXPECT_TRUE(u->IsValidLogin("secret"));
    EXPECT_FALSE(u->IsValidLogin("Secret"));

    // Blanks alone are empty once trailing blanks are dropped, so both inputs raise error 100, and
    // the password set before stays in force.
    for (const char* blank : {"", "   "})
        EXPECT_VOD_ERROR(u->SetPassword(blank), 100,
                         "There is an error in the metadata for the user U in the configuration "
                         "VODConfig (The user password cannot be blank)");
    EXPECT_TRUE(u->IsValidLogin("secret"));

    // Every hash has its own salt.
    TVODUser* v = AddUser(*config, "V", "secret");
    // Both users have the password "secret" at this point, so only the salt can make the stored
    // strings differ.
    EXPECT_NE(v->Password(), u->Password());
    EXPECT_TRUE(v->IsValidLogin("secret"));
}

TEST(UserTest, TheAdministratorPasswordIsASettingOfNewConfigurations) {
    auto config = MakeConfig();
    TVODUser* admin = config->AdministratorUser();
    const std::string password = config->Settings.DefaultAdministratorPassword;
    EXPECT_EQ(password, kVODDefaultAdministratorPassword);
    EXPECT_TRUE(admin->IsValidLogin(password));
    EXPECT_TRUE(admin->IsValidLogin(password + " "));
    // The check needs a default password with at least one capital letter; otherwise the lowered
    // copy would be the same password and would log in.
    std::string lower = password;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(admin->IsValidLogin(lower));
    EXPECT_FALSE(config->SystemUser()->IsValidLogin(""));

    // A second configuration with a different administrator password, so that after the load below
    // it is clear which of the two passwords won.
    TVODConfigSettings settings = TestConfigSettings();
    settings.DefaultAdministratorPassword = "another";
    TVODConfig other(settings);
    EXPECT_TRUE(other.AdministratorUser()->IsValidLogin("another"));
    EXPECT_FALSE(other.AdministratorUser()->IsValidLogin(password));

    // A configuration that exists keeps its own administrator password.
    TVODMemoryStream stream;
    config->SaveToStream(stream, false);
    // What is written is the hash.
    EXPECT_EQ(admin->Password().rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(admin->IsValidLogin(password));
    EXPECT_EQ(StreamBytes(stream).find(password), std::string::npos);
    stream.SetPosition(0);
    // Loading replaces the administrator that was created from the settings: "another" worked
    // before this call and no longer works after it.
    other.LoadFromStream(stream);
    EXPECT_TRUE(other.AdministratorUser()->IsValidLogin(password));
    EXPECT_FALSE(other.AdministratorUser()->IsValidLogin("another"));
}

TEST(UserTest, LoginComparesExactlyApartFromTrailingBlanks) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U", "Secret");
    struct Case {
        const char* password;
        bool valid;
    };
    // "Secre" guards against accepting a mere prefix, and the empty string against treating a
    // missing password as a match.
    for (Case c : {Case{"Secret", true}, Case{"Secret ", true}, Case{"secret", false},
                   Case{"Secre", false}, Case{"", false}})
        EXPECT_EQ(u->IsValidLogin(c.password), c.valid) << "'" << c.password << "'";

    // The disabled flag outranks a correct password; the password itself is not touched.
    u->SetLoginDisabled(true);
    EXPECT_FALSE(u->IsValidLogin("Secret"));
    // System never logs in, whatever its password.
    config->SystemUser()->SetPassword("x");
    EXPECT_FALSE(config->SystemUser()->IsValidLogin("x"));
    EXPECT_TRUE(
        config->AdministratorUser()->IsValidLogin(config->Settings.DefaultAdministratorPassword));
}

TEST(UserTest, StreamRoundTripsAndOlderStreamsHaveNoPasswordTime) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U", "pw");
    TVODRole* role = AddRole(*config, "Clerks");
    u->GrantRole(config->AdministratorUser(), role);
    u->SetAttributes("Dept=7");
    u->SetDescription("A user");

    TVODMemoryStream stream;
    u->SaveToStream(stream, false);
    stream.SetPosition(0);
    TVODUser copy(config.get());
    // The copy is not added to the list of users; it only gets that list as its parent, so the
    // name "U" does not clash with the user it was saved from.
    copy.SetParent(&config->Users());
    copy.LoadFromStream(stream);
    // The loader must consume exactly what the writer produced, since whatever follows in a larger
    // stream is read from this position.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(copy.Name(), "U");
    EXPECT_EQ(copy.Password(), u->Password());
    EXPECT_TRUE(copy.IsValidLogin("pw"));
    EXPECT_EQ(copy.PasswordLastChanged(), u->PasswordLastChanged());
    EXPECT_EQ(copy.LockSlot(), u->LockSlot());
    EXPECT_EQ(copy.Reserved(), 4096);
    EXPECT_EQ(copy.Attributes(), "Dept=7");
    ASSERT_EQ(copy.GrantedRoles().Count(), 1);
    // Pointers are compared here: a loaded grant resolves to the configuration's own role and user
    // objects, not to copies of them.
    EXPECT_EQ(copy.GrantedRoles().GetItem(0)->GetRole(), role);
    EXPECT_EQ(copy.GrantedRoles().GetItem(0)->GetGrantor(), config->AdministratorUser());
    EXPECT_TRUE(copy.HasRole(*role));

    // 2.03: no attributes and no password time.
    TVODMemoryStream old;
    // The qualified call writes just the part common to configuration objects, without the user's
    // own fields. Those are then written by hand in the order in which the loader reads them: "pw"
    // comes back as the password and 9 as the lock slot.
    u->TVODConfigObject::SaveToStream(old, false);
    old.WriteString("pw");
    old.WriteBoolean(false);
    old.WriteInteger(9);
    old.WriteInteger(4096);
    old.WriteInteger(0);
    old.SetPosition(0);
    // The loader picks the layout by the configuration's version, so this has to be set before the
    // load. Under a newer version it would go on to look for the attributes and the password time,
    // which this stream does not hold.
    config->SetVersion(20300);
    TVODUser older(config.get());
    older.LoadFromStream(old);
    EXPECT_EQ(older.PasswordLastChanged(), 0);
    EXPECT_EQ(older.LockSlot(), 9);
    EXPECT_EQ(old.GetPosition(), old.GetSize());

    // An older file's plain password logs in as it is, and the next full
    // write stores its hash.
    EXPECT_EQ(older.Password(), "pw");
    EXPECT_TRUE(older.IsValidLogin("pw "));
    EXPECT_FALSE(older.IsValidLogin("PW"));
    TVODMemoryStream brief;
    // With true as the second argument the user is left as it is. The full save further down
    // changes the user in memory as well as what it writes: Password() returns a hash afterwards.
    older.SaveToStream(brief, true);
    EXPECT_EQ(older.Password(), "pw");
    TVODMemoryStream rewritten;
    older.SaveToStream(rewritten, false);
    EXPECT_EQ(older.Password().rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(older.IsValidLogin("pw"));
    EXPECT_NE(StreamBytes(rewritten).find("$argon2id$"), std::string::npos);
}

TEST(UserTest, SqlTextNeverShowsThePassword) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "Jo Ann", "TopSecret");
    EXPECT_EQ(u->GetCreateSQL(false, false), "CREATE USER \"Jo Ann\"\r\nPASSWORD '<Password>'");
    u->SetDescription("Boss's account \r\n");
    u->SetAttributes("x");
    // Trailing blanks and line ends are trimmed from the description and its apostrophe is
    // doubled, so "Boss's account \r\n" becomes 'Boss''s account'. The DESCRIPTION and ATTRIBUTES
    // clauses appear only once there is text for them, as the shorter statement above shows.
    EXPECT_EQ(u->GetCreateSQL(false, false),
              "CREATE USER \"Jo Ann\"\r\nPASSWORD '<Password>'\r\nDESCRIPTION "
              "'Boss''s account'\r\nATTRIBUTES 'x'");
    EXPECT_EQ(u->GetCreateSQL(false, false).find("TopSecret"), std::string::npos);
    EXPECT_EQ(u->GetDropSQL(false, false), "DROP USER \"Jo Ann\"");

    TVODRole* role = AddRole(*config, "Clerks");
    EXPECT_EQ(role->GetCreateSQL(false, false), "CREATE ROLE \"Clerks\"");
    role->SetDescription("Desk");
    EXPECT_EQ(role->GetCreateSQL(false, false), "CREATE ROLE \"Clerks\"\r\nDESCRIPTION 'Desk'");
    EXPECT_EQ(role->GetDropSQL(false, false), "DROP ROLE \"Clerks\"");

    u->GrantRole(config->SystemUser(), role);
    const TVODUserRole* granted = u->GrantedRoles().GetItem(0);
    EXPECT_EQ(granted->GetCreateSQL(false, false), "GRANT \"Clerks\" TO \"Jo Ann\"");
    EXPECT_EQ(granted->GetDropSQL(false, false), "REVOKE \"Clerks\" FROM \"Jo Ann\"");
}

TEST(UserTest, UsersAndRolesShareOneNameSpace) {
    auto config = MakeConfig();
    AddUser(*config, "Clerk");
    AddRole(*config, "Desk");
    // Names are compared without letter case, and the message gives the kind and spelling of the
    // item that already exists: adding the role "CLERK" reports the user Clerk.
    EXPECT_VOD_ERROR(AddRole(*config, "CLERK"), 400,
                     "The user Clerk already exists in the configuration VODConfig");
    EXPECT_VOD_ERROR(AddUser(*config, "desk"), 400,
                     "The role Desk already exists in the configuration VODConfig");
    EXPECT_VOD_ERROR(AddUser(*config, "public"), 400,
                     "The role Public already exists in the configuration VODConfig");
    // Users then roles, rebuilt at every change.
    TVODAuthorizations& all = config->Authorizations();
    // Two built-in users, Clerk, two built-in roles and Desk make six, so the three rejected
    // additions left nothing behind. Clerk follows the built-in users at position 2, and Desk
    // comes last at position 5.
    ASSERT_EQ(all.Count(), 6);
    EXPECT_EQ(all.GetItem(2)->Name(), "Clerk");
    EXPECT_EQ(all.GetItem(5)->Name(), "Desk");
}

TEST(UserTest, GrantAndRevokeRoles) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODRole* role = AddRole(*config, "Clerks");
    u->GrantRole(config->SystemUser(), role);
    u->GrantRole(config->AdministratorUser(), role);  // already held: nothing
    ASSERT_EQ(u->GrantedRoles().Count(), 1);
    // The first grant wins: repeating it through another user does not replace the grantor.
    EXPECT_EQ(u->GrantedRoles().GetItem(0)->GrantorName(), "System");
    EXPECT_TRUE(config->IsAdministrator(*config->SystemUser()));
    EXPECT_TRUE(config->IsAdministrator(*config->AdministratorUser()));
    EXPECT_FALSE(config->IsAdministrator(*u));
    // Administrator rights follow from holding this role, so granting and revoking it switches
    // them on and off while the Clerks grant remains.
    u->GrantRole(config->SystemUser(), config->AdministratorsRole());
    EXPECT_TRUE(config->IsAdministrator(*u));
    u->RevokeRole(*config->AdministratorsRole());
    EXPECT_FALSE(config->IsAdministrator(*u));
    EXPECT_TRUE(u->HasRole(*role));
}

TEST(UserTest, GrantedRoleOfAVanishedRoleRaisesNotFound) {
    auto config = MakeConfig();
    TVODMemoryStream stream;
    stream.WriteInteger(50);
    stream.WriteBoolean(false);
    stream.WriteBoolean(false);
    // The entry keeps the role's ID. Loading accepts an ID that no role has; the error comes only
    // when the name is asked for.
    stream.WriteInteger(12345);
    stream.WriteString("System");
    stream.SetPosition(0);
    TVODUserRole entry(config.get());
    entry.LoadFromStream(stream);
    EXPECT_VOD_ERROR(entry.GetName(), 401,
                     "The role 12345 does not exist in the configuration VODConfig");
}

TEST(UserTest, DroppedGrantorBecomesSystem) {
    auto config = MakeConfig();
    TVODUser* boss = AddUser(*config, "Boss");
    TVODUser* u = AddUser(*config, "U");
    TVODRole* role = AddRole(*config, "Clerks");
    u->GrantRole(boss, role);
    TVODJob* job = AddJob(*config, "Nightly");
    job->SetRunAsUser(boss);
    // Called while the user is still named Boss: this updates the names held by the grant and the
    // job, and SetName then changes the user itself.
    boss->PropagateRename("Chief");
    EXPECT_EQ(u->GrantedRoles().GetItem(0)->GrantorName(), "Chief");
    EXPECT_EQ(job->RunAsUserName(), "Chief");
    boss->SetName("Chief");
    boss->PropagateDrop();
    EXPECT_EQ(u->GrantedRoles().GetItem(0)->GrantorName(), "System");
    // The two references end differently. The grant names System outright, while the job's name
    // becomes empty and an empty name resolves to the System user.
    EXPECT_EQ(job->RunAsUserName(), "");
    EXPECT_EQ(job->GetRunAsUser(), config->SystemUser());
}

TEST(UserTest, LockRangesBySlot) {
    auto config = MakeConfig();
    TVODUser user(config.get());
    user.SetLockSlot(3);
    // Slots are 4096 bytes apart and start at 12290 for slot 1, so slot 3 begins at 12290 + 2 *
    // 4096 = 20482.
    EXPECT_EQ(user.GetLockOffset(vodlock::Shared), 20482);
    EXPECT_EQ(user.GetLockLength(vodlock::Exclusive), 4096);
    // Only shared and exclusive locks have a range for a user; other kinds, known or not, give
    // offset 0 and length 0.
    for (int32_t kind : {vodlock::Read, vodlock::Write, vodlock::Transaction, 0, 6}) {
        EXPECT_EQ(user.GetLockOffset(kind), 0);
        EXPECT_EQ(user.GetLockLength(kind), 0);
    }
    EXPECT_EQ(config->SystemUser()->GetLockOffset(vodlock::Shared), 12290);
    EXPECT_EQ(config->AdministratorUser()->GetLockOffset(vodlock::Shared), 16386);
}

TEST(UserTest, TableLayouts) {
    auto config = MakeConfig();
    uint32_t ci = 1u << 20;
    RecordingTable users;
    config->Users().DefineSystemTable(users);
    ASSERT_EQ(users.Columns.size(), 7u);
    EXPECT_EQ(config->Users().GetSystemTableName(), "Users");
    EXPECT_EQ(users.Columns[1].Name, "Password");
    EXPECT_EQ(users.Columns[1].Collation, 0u);  // compared with letter case
    EXPECT_EQ(users.Columns[2].DataType, kDataTypeTimestamp);
    EXPECT_EQ(users.Columns[5].Collation, ci);
    EXPECT_EQ(users.Indexes, std::vector<std::string>{"Name"});

    RecordingTable granted;
    TVODUserRoles roles(config.get());
    roles.DefineSystemTable(granted);
    EXPECT_EQ(roles.GetSystemTableName(), "UserRoles");
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(granted.Indexes, (std::vector<std::string>{"Name", "GrantedTo"}));

    RecordingTable all;
    config->Authorizations().DefineSystemTable(all);
    EXPECT_EQ(config->Authorizations().GetSystemTableName(), "Authorizations");
    ASSERT_EQ(all.Columns.size(), 5u);
    EXPECT_EQ(all.Columns[4].Name, "DropSQL");
    EXPECT_EQ(all.Sizes, (std::vector<int32_t>{64, 4096, 8192, 4096}));
}

TEST(UserTest, LockSlotsOutsideTheirRangeLockNothing) {
    auto config = MakeConfig();
    TVODUser* user = AddUser(*config, "U");
    TVODJob* job = AddJob(*config, "J");
    TVODStore* store = AddStore(*config, "S", nullptr);
    struct Kind {
        const char* what;
        TVODLockableConfigObject* object;
        // A function per kind, because SetLockSlot is called on the concrete type and not through
        // the common base pointer.
        std::function<void(int32_t)> setSlot;
        int64_t base;
    };
    for (const Kind& k :
         {Kind{"user", user, [&](int32_t s) { user->SetLockSlot(s); }, kVODUserLockBase},
          Kind{"job", job, [&](int32_t s) { job->SetLockSlot(s); }, kVODJobLockBase},
          Kind{"store", store, [&](int32_t s) { store->SetLockSlot(s); }, kVODStoreLockBase}}) {
        for (int32_t lockKind : {vodlock::Shared, vodlock::Exclusive}) {
            // The values just outside the valid range of 1 to 4096, and a negative one. Length 0
            // means that nothing is locked.
            for (int32_t slot : {0, -1, 4097}) {
                k.setSlot(slot);
                EXPECT_EQ(k.object->GetLockLength(lockKind), 0) << k.what << " " << slot;
            }
            k.setSlot(1);
            EXPECT_EQ(k.object->GetLockOffset(lockKind), k.base) << k.what;
            EXPECT_EQ(k.object->GetLockLength(lockKind), 4096) << k.what;
            k.setSlot(4096);
            // The last slot starts 4095 * 4096 = 16773120 bytes after the base, because slot 1
            // sits on the base itself.
            EXPECT_EQ(k.object->GetLockOffset(lockKind), k.base + 4095 * 4096) << k.what;
        }
    }
    // The free-slot answers do not change: slot 1 of each kind is taken by
    // the items above or not at all.
    EXPECT_EQ(config->GetFreeJobSlot(), 1);
    EXPECT_EQ(config->GetFreeStoreSlot(), 1);
}
