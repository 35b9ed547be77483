/*
 * Checks how privileges on configuration objects are granted, listed, streamed and turned into a
 * user's set of effective privilege bits. Most tests build a configuration, add users, roles and
 * an object, change the grants, and then compare the texts made by Grants or the resulting bits.
 * Default grants can be deferred and a loaded list can stay in stream form, so several tests run a
 * twin object whose entries exist from the start and demand the same answers from both. Reading
 * the list itself creates the entries, which makes the order of the questions in those tests
 * important.
 */
#include "engine/catalog/vodconfig_privileges.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config_fakes.h"

namespace {

// (privilege, grantee, grantor) of every entry, in list order.
std::vector<std::string> Grants(const TVODPrivilegedConfigObject& object) {
    std::vector<std::string> grants;
    const TVODPrivileges& list = object.Privileges();
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TVODPrivilege* entry = list.GetItem(i);
        // An entry reads like "Select>Public<System": the privilege, who holds it, and who gave
        // it.
        grants.push_back(entry->GetName() + ">" + entry->GranteeName() + "<" +
                         entry->GrantorName());
    }
    return grants;
}

std::vector<std::string> AllDatabaseGrants(const std::string& grantee) {
    std::vector<std::string> grants;
    // The order matters, because the tests compare whole vectors: these seven have to stand as the
    // default grants list them.
    for (const char* name : {"Select", "Create", "Alter", "Drop", "Maintain", "Backup", "Restore"})
        grants.push_back(std::string(name) + ">" + grantee + "<System");
    return grants;
}

template <class... Lists>
std::vector<std::string> Joined(Lists... lists) {
    // The fold over the comma operator appends the lists from left to right, so the result keeps
    // the order of the arguments.
    std::vector<std::string> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

// Users U, V and W, with W holding the role Readers: the grantees that the
// kept-grant tests spread their entries over.
struct TGrantees {
    TVODUser* U;
    TVODUser* V;
    TVODUser* W;
    TVODRole* Readers;
};
TGrantees AddGrantees(TVODConfig& config) {
    // Elements of a braced list are evaluated from left to right, so U, V, W and Readers are added
    // in this order every time.
    TGrantees made{AddUser(config, "U"), AddUser(config, "V"), AddUser(config, "W"),
                   AddRole(config, "Readers")};
    // W reaches whatever is granted to Readers through this role and not by an entry of its own.
    made.W->GrantRole(config.SystemUser(), made.Readers);
    return made;
}

}  // namespace

TEST(PrivilegeNamesTest, NumbersNamesAndBits) {
    // Names are found in any letter case. Numbers run from 0 for Select to 11 for All; an unknown
    // or empty name gives -1, and a number outside the range gives an empty name.
    EXPECT_EQ(FindPrivilegeNumber("all"), 11);
    EXPECT_EQ(FindPrivilegeNumber("SELECT"), 0);
    EXPECT_EQ(FindPrivilegeNumber("Execute"), 10);
    EXPECT_EQ(FindPrivilegeNumber("Usage"), -1);
    EXPECT_EQ(FindPrivilegeNumber(""), -1);
    EXPECT_EQ(GetPrivilegeName(0), "Select");
    EXPECT_EQ(GetPrivilegeName(11), "All");
    EXPECT_EQ(GetPrivilegeName(12), "");
    EXPECT_EQ(GetPrivilegeName(-1), "");

    int32_t set = 0;
    SetPrivilegeBit(set, vodpriv::Execute);
    // Bit 31 is the sign bit of the set, so the value turns negative here, and the test of the bit
    // still has to work.
    SetPrivilegeBit(set, 31);
    EXPECT_TRUE(TestPrivilegeBit(set, 10));
    EXPECT_TRUE(TestPrivilegeBit(set, 31));
    EXPECT_FALSE(TestPrivilegeBit(set, 0));
    EXPECT_TRUE(TestPrivilegeBit(set, 42));  // bit 42 mod 32 = 10
}

TEST(PrivilegeEntryTest, StreamHoldsNoNameAndRoundTrips) {
    auto config = MakeConfig();
    TVODPrivilege entry(config.get());
    entry.SetID(99);
    entry.SetPrivilege(vodpriv::Update);
    entry.SetGrantee(config->PublicRole());
    entry.SetGrantor(config->AdministratorUser());
    TVODMemoryStream stream;
    entry.SaveToStream(stream, false);
    // ID, two flag bytes, the number and the two names: nothing else.
    EXPECT_EQ(stream.GetSize(), 4 + 1 + 1 + 4 + (4 + 6) + (4 + 13));
    // The number follows four bytes of ID and two flag bytes, hence position 6.
    stream.SetPosition(6);
    EXPECT_EQ(stream.ReadInteger(), vodpriv::Update);

    stream.SetPosition(0);
    TVODPrivilege copy(config.get());
    copy.LoadFromStream(stream);
    EXPECT_EQ(copy.ID(), 99);
    EXPECT_EQ(copy.GetName(), "Update");
    // The stream holds only names; the copy finds the role and the user again by looking them up
    // in its configuration.
    EXPECT_EQ(copy.GetGrantee(), config->PublicRole());
    EXPECT_EQ(copy.GetGrantor(), config->AdministratorUser());
    EXPECT_TRUE(copy.IsEqual(entry, true));
}

TEST(PrivilegeEntryTest, LookupsNeverRaise) {
    auto config = MakeConfig();
    TVODMemoryStream stream;
    // The entry is written field by field, so that it can name a grantee and a grantor whom the
    // configuration does not hold.
    stream.WriteInteger(5);
    stream.WriteBoolean(false);
    stream.WriteBoolean(false);
    stream.WriteInteger(vodpriv::Select);
    stream.WriteString("Nobody");
    stream.WriteString("Gone");
    stream.SetPosition(0);
    TVODPrivilege entry(config.get());
    entry.LoadFromStream(stream);
    EXPECT_EQ(entry.GetGrantee(), nullptr);               // counts for nobody
    EXPECT_EQ(entry.GetGrantor(), config->SystemUser());  // reported as System
}

TEST(PrivilegesTest, DuplicatesAreTheSamePrivilegeToTheSameGrantee) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", u);
    TVODPrivileges& list = demo->Privileges();
    // The entry stays with the caller's unique_ptr until a list has accepted it.
    auto make = [&](int32_t privilege, TVODAuthorization* grantee, TVODUser* grantor) {
        auto entry = std::make_unique<TVODPrivilege>(config.get());
        entry->SetPrivilege(privilege);
        entry->SetGrantee(grantee);
        entry->SetGrantor(grantor);
        return entry;
    };
    auto bySystem = make(vodpriv::Select, config->PublicRole(), config->SystemUser());
    auto byU = make(vodpriv::Select, config->PublicRole(), u);
    auto insert = make(vodpriv::Insert, config->PublicRole(), u);
    // The grantor does not count: Select to Public is the same grant whether System or U gave it.
    EXPECT_TRUE(list.IsDuplicate(*bySystem, *byU));
    EXPECT_FALSE(list.IsDuplicate(*bySystem, *insert));

    list.Add(bySystem.get());
    // Ownership is given up only after Add has returned. Had Add raised, the pointer would still
    // own the entry and free it, as it does for the refused ones below.
    bySystem.release();
    EXPECT_VOD_ERROR(list.Add(byU.get()), 400,
                     "The privilege Select already exists in the database Demo");
    // Another privilege to the same grantee, and the same privilege to
    // another grantee, are no duplicates, alone or in a whole-list check.
    list.Add(insert.get());
    insert.release();
    auto toU = make(vodpriv::Select, u, u);
    list.Add(toU.get());
    toU.release();
    // The accepted entries are Select and Insert to Public and Select to U; the refused copy left
    // no trace.
    EXPECT_EQ(list.Count(), 3);
    EXPECT_NO_THROW(list.Validate());
    auto again = make(vodpriv::Insert, config->PublicRole(), config->SystemUser());
    EXPECT_VOD_ERROR(list.Add(again.get()), 400,
                     "The privilege Insert already exists in the database Demo");
    // A grant changed in place into a copy of another is found by the
    // whole-list check.
    list.GetItem(2)->SetGrantee(config->PublicRole());
    EXPECT_VOD_ERROR(list.Validate(), 400,
                     "The privilege Select already exists in the database Demo");
}

// The whole-list check names the first pair of the scan over every pair
// in order: with two duplicates, the one of the earlier first entry, also
// when the other pair closes sooner; a list of many grantees is checked
// the same way.
TEST(PrivilegesTest, TheWholeListCheckReportsTheFirstPairInOrder) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", u);
    TVODPrivileges& list = demo->Privileges();
    auto add = [&](int32_t privilege, TVODAuthorization* grantee) {
        auto entry = std::make_unique<TVODPrivilege>(config.get());
        entry->SetPrivilege(privilege);
        entry->SetGrantee(grantee);
        entry->SetGrantor(config->SystemUser());
        list.Add(entry.get());
        // The list owns the entry from here on; the plain pointer returned lets the test change it
        // in place.
        return entry.release();
    };
    list.Clear();
    add(vodpriv::Insert, config->PublicRole());
    add(vodpriv::Select, config->PublicRole());
    TVODPrivilege* second = add(vodpriv::Delete, config->PublicRole());
    TVODPrivilege* fourth = add(vodpriv::Update, config->PublicRole());
    EXPECT_NO_THROW(list.Validate());
    // The list becomes Insert, Select, Select, Insert. A scan that stopped at the first repeated
    // entry would report Select, closed at index 2; the pair of entries 0 and 3 begins earlier, so
    // Insert has to be named.
    second->SetPrivilege(vodpriv::Select);
    fourth->SetPrivilege(vodpriv::Insert);
    EXPECT_VOD_ERROR(list.Validate(), 400,
                     "The privilege Insert already exists in the database Demo");

    list.Clear();
    std::vector<TVODUser*> users;
    for (int32_t i = 0; i < 10; ++i)
        users.push_back(AddUser(*config, "User" + std::to_string(i)));
    for (TVODUser* user : users)
        add(vodpriv::Backup, user);
    TVODPrivilege* last = add(vodpriv::Restore, users.back());
    EXPECT_NO_THROW(list.Validate());
    // User9 now holds Backup twice, at indexes 9 and 10, behind nine entries for other users that
    // are no duplicates of each other.
    last->SetPrivilege(vodpriv::Backup);
    EXPECT_VOD_ERROR(list.Validate(), 400,
                     "The privilege Backup already exists in the database Demo");
}

TEST(PrivilegedObjectTest, DefaultGrantsOfANewDatabase) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", u);
    demo->GrantDefaultPrivileges();
    // Each of System, Administrators and the owner gets all seven database privileges and Public
    // gets Select, which makes 7 + 7 + 7 + 1 = 22 entries, every one granted by System.
    EXPECT_EQ(Grants(*demo),
              Joined(AllDatabaseGrants("System"), AllDatabaseGrants("Administrators"),
                     AllDatabaseGrants("U"), std::vector<std::string>{"Select>Public<System"}));

    // Owned by System: the System grants once, not twice.
    TVODDatabaseContainer* own = AddDatabase(*config, "Own", config->SystemUser());
    own->GrantDefaultPrivileges();
    // System's seven entries now stand in the owner's place, after those of Administrators, and
    // the total falls to 15.
    EXPECT_EQ(Grants(*own), Joined(AllDatabaseGrants("Administrators"), AllDatabaseGrants("System"),
                                   std::vector<std::string>{"Select>Public<System"}));

    // A system object: all to System, the public set to Administrators.
    EXPECT_EQ(Grants(*config->CursorCacheDatabase()).size(), 7u + 1u + 7u);
    // Seven entries for System and one each for Administrators and Public make nine.
    EXPECT_EQ(
        Grants(*config->ConfigurationDatabase()),
        Joined(AllDatabaseGrants("System"),
               std::vector<std::string>{"Select>Administrators<System", "Select>Public<System"}));
}

TEST(PrivilegedObjectTest, FlagsReachTheGrantsAndTheirEntries) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", u);
    demo->GrantDefaultPrivileges();
    // Without an entry the GetItem below would have nothing to return, so the test stops here if
    // the list is empty.
    ASSERT_GT(demo->Privileges().Count(), 0);
    TVODConfigObject& entry = *demo->Privileges().GetItem(0);

    // The entry was made before the flags change, which shows that setting a flag reaches entries
    // already in the list and not only later ones.
    demo->SetTransient(true);
    demo->SetTemporary(true);
    EXPECT_TRUE(demo->Privileges().IsTransient() && entry.IsTransient());
    EXPECT_TRUE(demo->Privileges().IsTemporary() && entry.IsTemporary());
    // Clearing a flag has to travel the same way as setting it.
    demo->SetTransient(false);
    EXPECT_FALSE(demo->Privileges().IsTransient() || entry.IsTransient());

    // A user passes them to its granted roles.
    u->SetSystem(true);
    EXPECT_TRUE(u->GrantedRoles().IsSystem());
    u->SetSystem(false);
    EXPECT_FALSE(u->GrantedRoles().IsSystem());
}

TEST(PrivilegedObjectTest, EffectivePrivilegesComeOnlyFromEntriesAndHeldRoles) {
    auto config = MakeConfig();
    TVODUser* owner = AddUser(*config, "Owner");
    TVODUser* u = AddUser(*config, "U");
    TVODRole* readers = AddRole(*config, "Readers");
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", owner);
    demo->GrantDefaultPrivileges();
    TVODDatabaseContainers& list = config->Databases();

    // Public's Select does not reach a user who does not hold the role.
    EXPECT_EQ(demo->ComputeEffectivePrivileges(*u), 0);
    // A database the user may not see gives the error of one that does not exist. The lookup
    // ignores letter case, and the message repeats the name as it was asked for.
    EXPECT_VOD_ERROR(list.FindByNameFor("demo", u, true), 401, "The database demo does not exist");
    EXPECT_EQ(list.FindByNameFor("demo", u, false), demo);  // invisible but not asked to exist
    // Without a user there is nobody to check against, so the database is found even when
    // visibility is demanded.
    EXPECT_EQ(list.FindByNameFor("demo", nullptr, true), demo);
    EXPECT_VOD_ERROR(list.FindByIDFor(demo->ID(), u, true), 401,
                     "The database " + std::to_string(demo->ID()) + " does not exist");

    u->GrantRole(config->SystemUser(), readers);
    demo->GrantPrivilege(owner, readers, vodpriv::Backup);
    // U has no entry of its own for Backup; the bit comes from the role Readers.
    EXPECT_TRUE(demo->HasPrivilege(*u, vodpriv::Backup));
    EXPECT_FALSE(demo->CanAccess(*u));  // Backup alone shows nothing
    demo->GrantPrivilege(owner, u, vodpriv::Execute);
    EXPECT_TRUE(demo->CanAccess(*u));
    EXPECT_EQ(list.FindByNameFor("Demo", u, true), demo);

    // Bit 0 is Select and 0x3F shifted by 4 covers bits 4 to 9, the other six database privileges:
    // 1 + 1008 = 1009.
    EXPECT_EQ(demo->ComputeEffectivePrivileges(*owner), (1 << 0) | (0x3F << 4));
    // Administrators hold everything through their role.
    EXPECT_TRUE(demo->HasPrivilege(*config->AdministratorUser(), vodpriv::Restore));

    demo->RevokePrivilege(*u, vodpriv::Execute);
    // Backup still reaches U through Readers at this point, but it does not make the database
    // visible. Only revoking the role's entries below brings the set down to 0.
    EXPECT_FALSE(demo->CanAccess(*u));
    demo->RevokeAllPrivileges(*readers);
    EXPECT_EQ(demo->ComputeEffectivePrivileges(*u), 0);
}

TEST(PrivilegedObjectTest, CacheIsKeyedByUser) {
    auto config = MakeConfig();
    TVODUser* a = AddUser(*config, "A");
    TVODUser* b = AddUser(*config, "B");
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", a);
    // Select is bit 0, so the answer for A is 1. A grant or revoke made through the object shows
    // at once, as the test above relies on; an entry changed directly does not.
    demo->GrantPrivilege(config->SystemUser(), a, vodpriv::Select);
    EXPECT_EQ(demo->ComputeEffectivePrivileges(*a), 1);
    // An entry edited behind the cache's back: A's answer is reused ...
    demo->Privileges().GetItem(0)->SetPrivilege(vodpriv::Drop);
    EXPECT_EQ(demo->ComputeEffectivePrivileges(*a), 1);
    // ... until another user was asked in between.
    EXPECT_EQ(demo->ComputeEffectivePrivileges(*b), 0);
    EXPECT_EQ(demo->ComputeEffectivePrivileges(*a), 1 << vodpriv::Drop);
}

TEST(PrivilegedObjectTest, DroppingAUserMovesOwnershipAndGrantsToSystem) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODUser* v = AddUser(*config, "V");
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", u);
    // U now stands in all three places: as owner, as the grantee of Select and as the grantor of
    // V's two entries.
    demo->GrantPrivilege(config->SystemUser(), u, vodpriv::Select);
    demo->GrantPrivilege(u, v, vodpriv::Create);
    demo->GrantPrivilege(u, v, vodpriv::Alter);
    EXPECT_EQ(demo->GetOwner(), u);

    // No session: the database's catalog part fails quietly.
    u->PropagateDrop();
    EXPECT_EQ(demo->OwnerName(), "System");
    EXPECT_EQ(demo->GetOwner(), config->SystemUser());
    EXPECT_EQ(Grants(*demo), (std::vector<std::string>{"Create>V<System", "Alter>V<System"}));
}

TEST(PrivilegedObjectTest, RenameReachesOwnerAndEntries) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODUser* v = AddUser(*config, "V");
    TVODStore* store = AddStore(*config, "Files", u);
    store->GrantPrivilege(u, v, vodpriv::Select);
    store->GrantPrivilege(v, u, vodpriv::Alter);
    // Owner, grantee and grantor are kept as names, so the references are moved while the user
    // still bears the old name, and the user itself is renamed afterwards.
    u->PropagateRename("Ulla");
    u->SetName("Ulla");
    EXPECT_EQ(store->OwnerName(), "Ulla");
    // U is the grantor of one entry and the grantee of the other, so both places in an entry are
    // seen to follow.
    EXPECT_EQ(Grants(*store), (std::vector<std::string>{"Select>V<Ulla", "Alter>Ulla<V"}));
}

TEST(PrivilegedObjectTest, OwnerIsStoredByIDBefore200) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODPrivilegedConfigObject object(config.get(), u);
    object.SetName("Thing");
    object.GrantPrivilege(u, config->PublicRole(), vodpriv::Select);

    // 2.00: the owner's name after the lockable part.
    TVODMemoryStream current;
    object.SaveToStream(current, false);
    // 1.99: no attributes, the owner's ID instead of the name.
    TVODMemoryStream old;
    // The older layout is put together by hand: the base class part, the owner's ID and then the
    // list of grants.
    object.TVODConfigObject::SaveToStream(old, false);
    old.WriteInteger(u->ID());
    object.Privileges().SaveToStream(old, false);
    // The newer form adds four bytes of attributes and the name "U" with its length, 4 + 1, and
    // drops the four-byte ID, so it is 5 bytes longer.
    EXPECT_EQ(current.GetSize(), old.GetSize() + 4 + (4 + 1) - 4);

    for (auto [version, stream] : {std::pair{19900, &old}, std::pair{20500, &current}}) {
        // The version of the configuration decides how the owner is read, so it has to be set
        // before each load.
        config->SetVersion(version);
        stream->SetPosition(0);
        TVODPrivilegedConfigObject copy(config.get());
        copy.LoadFromStream(*stream);
        EXPECT_EQ(copy.OwnerName(), "U") << version;
        EXPECT_EQ(copy.GetOwner(), u);
        EXPECT_EQ(Grants(copy), Grants(object));
        // Ending exactly at the end of the stream shows that no field was skipped or read with the
        // wrong width.
        EXPECT_EQ(stream->GetPosition(), stream->GetSize());
    }

    // An ID that no user has: the users' not-found error.
    config->SetVersion(19900);
    TVODMemoryStream bad;
    object.TVODConfigObject::SaveToStream(bad, false);
    // In the ID form the owner has to be looked up during the load, so an unknown ID fails there.
    // The zero after it is the count of an empty list of grants.
    bad.WriteInteger(4711);
    bad.WriteInteger(0);
    bad.SetPosition(0);
    TVODPrivilegedConfigObject ghost(config.get());
    EXPECT_VOD_ERROR(ghost.LoadFromStream(bad), 401,
                     "The user 4711 does not exist in the configuration VODConfig");
}

TEST(PrivilegedObjectTest, ReferencesReachTheOpenCatalogBetweenItsHooks) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", u);
    std::vector<std::unique_ptr<FakeCatalog>> catalogs;
    // Every database gets a catalog of its own, because the search for dependents opens each of
    // them.
    for (int32_t i = 0; i < config->Databases().Count(); ++i) {
        catalogs.push_back(std::make_unique<FakeCatalog>(config.get()));
        config->Databases().GetItem(i)->SetCatalog(catalogs.back().get());
    }
    // Demo was added last, so the last catalog is Demo's.
    FakeCatalog& catalog = *catalogs.back();
    // U now owns something inside the catalog as well as the database itself, so both levels have
    // to be searched.
    std::unique_ptr<TVODConfigObject> made = catalog.Tables.NewOwnedItem(u);
    made->SetName("Orders");
    catalog.Tables.Add(made.get());
    made.release();

    std::vector<std::string> calls;
    config->OnOpenDatabase = [&](TVODDatabaseContainer& d) { calls.push_back("open " + d.Name()); };
    config->OnCloseDatabase = [&](TVODDatabaseContainer& d) {
        calls.push_back("close " + d.Name());
    };
    config->OnBeginCatalogUpdate = [&](TVODDatabaseContainer& d) {
        calls.push_back("begin " + d.Name());
    };
    config->OnEndCatalogUpdate = [&](TVODDatabaseContainer& d) {
        calls.push_back("end " + d.Name());
    };
    config->OnCancelCatalogUpdate = [&](TVODDatabaseContainer& d) {
        calls.push_back("cancel " + d.Name());
    };

    EXPECT_VOD_ERROR(u->CheckNotReferenced("dropped"), 201,
                     "The user U in the configuration VODConfig cannot be dropped because it is "
                     "still referenced by the database Demo");
    // The database and the table in its catalog. The check builds this list itself, without an
    // earlier call to BuildDependents.
    ASSERT_EQ(u->GetDependents().Count(), 2);
    EXPECT_EQ(u->GetDependents().GetItem(1)->Name(), "Orders");
    // Three databases, each opened and closed once, make six calls. Demo comes last, at indexes 4
    // and 5, and each database is closed before the next one opens.
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[4], "open Demo");
    EXPECT_EQ(calls[5], "close Demo");

    // A catalog that did not load: the configuration follows the rename,
    // the catalog update is cancelled, and no error leaves.
    calls.clear();
    catalog.Loaded = false;
    // The rename is only passed on to the references; SetName is not called, so U keeps its name
    // and the same call can be repeated below.
    u->PropagateRename("Ulla");
    EXPECT_EQ(demo->OwnerName(), "Ulla");
    // The table in the unloaded catalog keeps the old owner name, although the database in the
    // configuration already has the new one.
    EXPECT_EQ(static_cast<TVODStore*>(catalog.Tables.GetItem(0))->OwnerName(), "U");
    EXPECT_EQ(calls.back(), "cancel Demo");
    // A loaded one follows too, and the update ends.
    catalog.Loaded = true;
    u->PropagateRename("Ulla");
    // The table missed by the first call is still found under the old name, because the user has
    // not been renamed itself.
    EXPECT_EQ(static_cast<TVODStore*>(catalog.Tables.GetItem(0))->OwnerName(), "Ulla");
    EXPECT_EQ(calls.back(), "end Demo");

    // Registering with an unloaded catalog is an error, and the database is
    // closed again.
    catalog.Loaded = false;
    calls.clear();
    TVODUser* v = AddUser(*config, "V");
    // V owns nothing, but that cannot be known while a catalog is unread, so the search raises an
    // error instead of reporting no dependents.
    EXPECT_VOD_ERROR(v->BuildDependents(), 100,
                     "There is an error in the metadata for the database Demo (The catalog was not "
                     "read properly)");
    EXPECT_EQ(calls.back(), "close Demo");
}

// A transient object's default grants wait for their first use; whatever
// that use is, it meets the list an object granted at once would hold.
TEST(PrivilegedObjectTest, DeferredDefaultGrantsMatchTheGrantsMadeAtOnce) {
    using Objects = std::vector<TVODDatabaseContainer*>;
    auto userNamed = [](TVODConfig& config, const char* name) {
        return static_cast<TVODUser*>(config.Users().FindByName(name, true));
    };
    // Each case is the first thing done to the objects after one was granted at once and the other
    // deferred. It gets both, so that the two pass through the same change.
    const std::vector<std::pair<const char*, std::function<void(TVODConfig&, const Objects&)>>>
        cases = {
            {"read", [](TVODConfig&, const Objects&) {}},
            {"grant",
             [&](TVODConfig& config, const Objects& objects) {
                 for (TVODDatabaseContainer* object : objects)
                     object->GrantPrivilege(config.SystemUser(), userNamed(config, "V"),
                                            vodpriv::Backup);
             }},
            {"revoke",
             [&](TVODConfig& config, const Objects& objects) {
                 // U's Select exists only as a default grant. If the revoke ran before the
                 // deferred grants were made, it would find nothing, and Select would come back
                 // with them later.
                 for (TVODDatabaseContainer* object : objects)
                     object->RevokePrivilege(*userNamed(config, "U"), vodpriv::Select);
             }},
            {"owner renamed",
             [&](TVODConfig& config, const Objects&) {
                 TVODUser* u = userNamed(config, "U");
                 // The deferred grants have to end up naming Ulla, both for the owner's own
                 // entries and in the owner's name.
                 u->PropagateRename("Ulla");
                 u->SetName("Ulla");
             }},
            {"owner dropped",
             [&](TVODConfig& config, const Objects&) { userNamed(config, "U")->PropagateDrop(); }},
            {"effective privileges",
             [&](TVODConfig& config, const Objects& objects) {
                 // Restore reaches U through the default grants alone, so a deferred list that was
                 // simply taken as empty would answer false.
                 for (TVODDatabaseContainer* object : objects)
                     EXPECT_TRUE(object->HasPrivilege(*userNamed(config, "U"), vodpriv::Restore));
             }},
        };
    for (const auto& [name, firstUse] : cases) {
        SCOPED_TRACE(name);
        auto config = MakeConfig();
        TVODUser* u = AddUser(*config, "U");
        AddUser(*config, "V");
        TVODDatabaseContainer* eager = AddDatabase(*config, "Eager", u);
        TVODDatabaseContainer* lazy = AddDatabase(*config, "Lazy", u);
        // Both are transient, because a stored object would not defer its grants, as the end of
        // the test shows.
        for (TVODDatabaseContainer* object : {eager, lazy})
            object->SetTransient(true);
        eager->GrantDefaultPrivileges();
        lazy->DeferDefaultPrivileges();
        ASSERT_TRUE(lazy->DefaultGrantsDeferred());
        // Validating does not count as a use, so the grants are still waiting afterwards.
        lazy->Validate();
        EXPECT_TRUE(lazy->DefaultGrantsDeferred());

        firstUse(*config, {eager, lazy});
        // Two empty lists would also be equal; this rules out a match of that kind.
        EXPECT_FALSE(Grants(*lazy).empty());
        // In the "read" case this reading of the list is itself the first use, which is why the
        // deferred state is checked only after it.
        EXPECT_EQ(Grants(*lazy), Grants(*eager));
        EXPECT_FALSE(lazy->DefaultGrantsDeferred());
        EXPECT_EQ(lazy->OwnerName(), eager->OwnerName());
        // These two users bear the same names in every case, whereas U may have been renamed by
        // now.
        for (TVODUser* user : {config->SystemUser(), userNamed(*config, "V")})
            EXPECT_EQ(lazy->ComputeEffectivePrivileges(*user),
                      eager->ComputeEffectivePrivileges(*user));
    }

    // An object a catalog saves is granted at once.
    auto config = MakeConfig();
    TVODDatabaseContainer* kept = AddDatabase(*config, "Kept", AddUser(*config, "U"));
    kept->DeferDefaultPrivileges();
    EXPECT_FALSE(kept->DefaultGrantsDeferred());
    // Seven each for System, Administrators and U, and one for Public, as for any new database
    // with its own owner.
    EXPECT_EQ(Grants(*kept).size(), 7u * 3u + 1u);
}

// A loaded list is kept in its stream form until something other than a
// user's effective privileges is asked of it: whatever is asked first, the
// object answers, changes and saves as one whose entries were built at
// load.
TEST(PrivilegedObjectTest, LoadedGrantsAnswerAsBuiltEntries) {
    auto userNamed = [](TVODConfig& config, const char* name) {
        return static_cast<TVODUser*>(config.Users().FindByName(name, true));
    };
    using Objects = std::vector<TVODDatabaseContainer*>;
    // What another writer's catalog holds: V's Select revoked, Backup to W.
    auto reload = [&](TVODConfig& config, const Objects& objects) {
        for (TVODDatabaseContainer* object : objects) {
            object->RevokePrivilege(*userNamed(config, "V"), vodpriv::Select);
            object->GrantPrivilege(config.SystemUser(), userNamed(config, "W"), vodpriv::Backup);
        }
    };
    const std::vector<std::pair<const char*, std::function<void(TVODConfig&, const Objects&)>>>
        cases = {
            {"effective privileges", [](TVODConfig&, const Objects&) {}},
            {"grant",
             [&](TVODConfig& config, const Objects& objects) {
                 for (TVODDatabaseContainer* object : objects)
                     object->GrantPrivilege(config.SystemUser(), userNamed(config, "W"),
                                            vodpriv::Drop);
             }},
            {"revoke",
             [&](TVODConfig& config, const Objects& objects) {
                 // The entry is given to the role, so W loses Backup without having an entry of
                 // its own.
                 for (TVODDatabaseContainer* object : objects)
                     object->RevokePrivilege(
                         *static_cast<TVODRole*>(config.Roles().FindByName("Readers", true)),
                         vodpriv::Backup);
             }},
            {"role renamed",
             [&](TVODConfig& config, const Objects&) {
                 TVODRole* readers =
                     static_cast<TVODRole*>(config.Roles().FindByName("Readers", true));
                 // W still holds the role under its new name, so the loaded grants have to follow
                 // from Readers to Lectores or W would lose Backup.
                 readers->PropagateRename("Lectores");
                 readers->SetName("Lectores");
             }},
            // The entries' grantee names differ from the names of the user
            // and role they stand for in letter case only: still theirs.
            {"grantees respelt",
             [&](TVODConfig& config, const Objects&) {
                 // SetName alone changes the user but not the entries, which keep the spelling "V"
                 // that they were saved with.
                 userNamed(config, "V")->SetName("v");
                 config.Roles().FindByName("Readers", true)->SetName("READERS");
             }},
            {"grantee dropped",
             [&](TVODConfig& config, const Objects&) { userNamed(config, "V")->PropagateDrop(); }},
            {"validated",
             [](TVODConfig&, const Objects& objects) {
                 // Validating looks for duplicates and may build the entries, but it must not
                 // change what the list holds or how it is saved.
                 for (TVODDatabaseContainer* object : objects)
                     object->Validate();
             }},
            {"loaded again", reload},
        };
    for (const auto& [name, firstUse] : cases) {
        SCOPED_TRACE(name);
        auto config = MakeConfig();
        auto [u, v, w, readers] = AddGrantees(*config);
        Objects objects;
        // Both get the same grants: the 22 defaults, Select for V, and Backup for Readers, which W
        // holds.
        for (const char* object : {"Built", "Kept"}) {
            TVODDatabaseContainer* database = AddDatabase(*config, object, u);
            database->GrantDefaultPrivileges();
            database->GrantPrivilege(u, v, vodpriv::Select);
            database->GrantPrivilege(u, readers, vodpriv::Backup);
            objects.push_back(database);
        }
        // Both load one form (the other writer's version follows for
        // "loaded again"), into empty lists.
        TVODMemoryStream form, changedForm;
        objects[0]->SaveToStream(form, false);
        if (std::string(name) == "loaded again") {
            // The change is made on the live objects only to obtain the second form. Both are then
            // loaded from the first form again, so the test starts from the unchanged grants.
            reload(*config, objects);
            objects[0]->SaveToStream(changedForm, false);
        }
        for (TVODDatabaseContainer* object : objects) {
            object->Privileges().ResizeTo(0);
            // The stream stands at its end after each use, so it is rewound for every load.
            form.SetPosition(0);
            object->LoadFromStream(form);
        }
        TVODDatabaseContainer* built = objects[0];
        TVODDatabaseContainer* kept = objects[1];
        // Asking for the count makes the first object build its entries, 21 + 1 + 2 = 24 of them,
        // while the second is deliberately left untouched and still holds its list in stream form.
        EXPECT_EQ(built->Privileges().Count(), 7 * 3 + 1 + 2);

        if (std::string(name) == "loaded again") {
            for (TVODDatabaseContainer* object : objects) {
                changedForm.SetPosition(0);
                // The second load has to replace the first one entirely, in an object that still
                // holds the stream form as well as in one with built entries.
                object->LoadFromStream(changedForm);
            }
        } else {
            firstUse(*config, objects);
        }
        // Effective privileges are asked before the lists are read, since this is the question
        // that a kept list answers from its stream form; Grants further down would build the
        // entries.
        for (TVODUser* user : {u, v, w, config->SystemUser(), config->AdministratorUser()})
            EXPECT_EQ(kept->ComputeEffectivePrivileges(*user),
                      built->ComputeEffectivePrivileges(*user))
                << user->Name();
        if (std::string(name) == "grantees respelt") {
            // The comparison above would also hold if both objects answered with nothing, so the
            // expected privileges are named here: V's own Select, and W's Backup through the role.
            EXPECT_TRUE(kept->HasPrivilege(*v, vodpriv::Select));
            EXPECT_TRUE(kept->HasPrivilege(*w, vodpriv::Backup));
        }
        EXPECT_EQ(kept->IsModified(), built->IsModified());
        EXPECT_EQ(Grants(*kept), Grants(*built));
        // Checked once more because Grants has just built the entries of the kept list, and
        // reading must not count as a change.
        EXPECT_EQ(kept->IsModified(), built->IsModified());
        // Byte for byte, but for the IDs of the entries granted to each.
        EXPECT_TRUE(kept->Privileges().IsEqual(built->Privileges(), false));
        // Here each list received a new entry with an ID of its own, so the bytes differ; the
        // comparison above, which leaves IDs out, has already covered this case.
        if (std::string(name) == "grant")
            continue;
        TVODMemoryStream keptForm, builtForm;
        kept->Privileges().SaveToStream(keptForm, false);
        built->Privileges().SaveToStream(builtForm, false);
        // Comparing as strings with explicit lengths checks size and content together and is not
        // cut short by zero bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(keptForm.Memory()),
                              static_cast<size_t>(keptForm.GetSize())),
                  std::string(reinterpret_cast<const char*>(builtForm.Memory()),
                              static_cast<size_t>(builtForm.GetSize())));
    }
}

// A damaged list fails to load, or to validate, with the list's own error.
TEST(PrivilegedObjectTest, DamagedLoadedGrantsFailAsTheListDoes) {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "U");
    TVODPrivilegedConfigObject source(config.get(), u);
    source.SetName("Thing");
    // The object's form up to its list, which is written below.
    TVODMemoryStream head;
    source.SaveToStream(head, false);
    // The source has no grants, so its form ends with a four-byte count of 0. Leaving that out
    // gives a head to which any list can be appended.
    const int64_t headSize = head.GetSize() - 4;  // without the empty list's count
    auto entry = [](TVODMemoryStream& stream, int32_t id, int32_t privilege,
                    const std::string& grantee) {
        // The fields stand in the order in which an entry is saved: ID, two flags, privilege
        // number, grantee and grantor.
        stream.WriteInteger(id);
        stream.WriteBoolean(false);
        stream.WriteBoolean(false);
        stream.WriteInteger(privilege);
        stream.WriteString(grantee);
        stream.WriteString("System");
    };
    auto errorOf = [](const std::function<void()>& run) -> std::string {
        // Code and message are joined into one text, so that one comparison covers both. A run
        // without an error gives "no error" and fails against the expected text; an exception of
        // another type leaves the function.
        try {
            run();
        } catch (const EVODException& e) {
            return std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
        }
        return "no error";
    };
    // The errors of a list whose entries are built at load.
    const std::vector<std::tuple<const char*, std::function<void(TVODMemoryStream&)>, std::string>>
        lists = {
            {"duplicate grant",
             [&](TVODMemoryStream& s) {
                 // Entries 1 and 3 are both Select, to "U" and "u". Grantee names are compared
                 // without regard to case, so they are one grant given twice.
                 s.WriteInteger(3);
                 entry(s, 1, vodpriv::Select, "U");
                 entry(s, 2, vodpriv::Drop, "U");
                 entry(s, 3, vodpriv::Select, "u");
             },
             "400 The privilege Select already exists in the privileged object Thing"},
            {"count beyond the stream",
             [&](TVODMemoryStream& s) {
                 // The count promises 50 entries and only one follows, so the error names the 50
                 // that were counted.
                 s.WriteInteger(50);
                 entry(s, 1, vodpriv::Select, "U");
             },
             "100 There is an error in the metadata for the privileged object Thing (The stream "
             "does "
             "not hold the 50 privilege definitions it counts)"},
        };
    for (const auto& [name, write, expected] : lists) {
        SCOPED_TRACE(name);
        TVODMemoryStream whole;
        whole.WriteData(head.Memory(), static_cast<int32_t>(headSize));
        write(whole);
        whole.SetPosition(0);
        TVODPrivilegedConfigObject copy(config.get());
        // Load and validation run as one step, because the error may come from either; the test
        // fixes what is raised and not when.
        EXPECT_EQ(errorOf([&] {
                      copy.LoadFromStream(whole);
                      copy.Validate();
                  }),
                  expected);
    }
}

// A kept list answers a user's privileges as its built entries do, however
// its grantees' entries stand: apart, spelt in another case or with
// trailing blanks, naming nobody, or so many grantees that one pass cannot
// follow them.
TEST(PrivilegedObjectTest, KeptGrantsCountEveryEntryOfEachGrantee) {
    auto config = MakeConfig();
    auto [u, v, w, readers] = AddGrantees(*config);
    // These eight roles are held by none of the three users, so entries granted to them must add
    // nothing to the answers.
    for (int32_t r = 1; r <= 8; ++r)
        AddRole(*config, "R" + std::to_string(r));
    TVODPrivilegedConfigObject source(config.get(), u);
    source.SetName("Thing");
    TVODMemoryStream head;
    source.SaveToStream(head, false);
    const int64_t headSize = head.GetSize() - 4;  // without the empty list's count
    using TGrant = std::pair<int32_t, std::string>;
    // Builds the expected set from privilege numbers, with one bit for each number; a number given
    // twice would change nothing.
    auto bits = [](std::initializer_list<int32_t> privileges) {
        int32_t set = 0;
        for (int32_t privilege : privileges)
            SetPrivilegeBit(set, privilege);
        return set;
    };
    // The eight roles come first, so Readers and U appear only after many other grantees have been
    // seen. Without regard to case there are ten grantees in eleven entries.
    std::vector<TGrant> manyGrantees;
    for (int32_t r = 1; r <= 8; ++r)
        manyGrantees.push_back({vodpriv::Select, "R" + std::to_string(r)});
    manyGrantees.push_back({vodpriv::Maintain, "readers"});
    // U's two entries come last and in two spellings. Both have to count, which gives U Drop and
    // Alter but none of the Selects granted to the eight roles.
    manyGrantees.push_back({vodpriv::Drop, "u"});
    manyGrantees.push_back({vodpriv::Alter, "U"});
    // Each list, and what it gives U, V and W (W through Readers).
    const std::vector<std::tuple<const char*, std::vector<TGrant>, std::vector<int32_t>>> lists = {
        {"one grantee's entries apart and respelt",
         {{vodpriv::Select, "U"},
          {vodpriv::Drop, "V"},
          {vodpriv::Insert, "u  "},
          {vodpriv::Backup, "READERS"},
          {vodpriv::Alter, "U"}},
         {bits({vodpriv::Select, vodpriv::Insert, vodpriv::Alter}), bits({vodpriv::Drop}),
          bits({vodpriv::Backup})}},
        {"a grantee nobody is",
         {{vodpriv::Select, "Nobody"}, {vodpriv::Create, "V"}, {vodpriv::Delete, "Nobody"}},
         {0, bits({vodpriv::Create}), 0}},
        {"more grantees than one pass follows",
         manyGrantees,
         {bits({vodpriv::Drop, vodpriv::Alter}), 0, bits({vodpriv::Maintain})}},
    };
    // In the first list U collects Select from "U", Insert from "u  " with its trailing blanks and
    // Alter from the last entry, with entries for V and READERS in between. An answer that stopped
    // at the first match would hold Select alone.
    for (const auto& [name, grants, expected] : lists) {
        SCOPED_TRACE(name);
        TVODMemoryStream whole;
        whole.WriteData(head.Memory(), static_cast<int32_t>(headSize));
        // The count goes where the empty list's count was cut off, and exactly that many entries
        // follow.
        whole.WriteInteger(static_cast<int32_t>(grants.size()));
        int32_t id = 0;
        for (const auto& [privilege, grantee] : grants) {
            whole.WriteInteger(++id);
            whole.WriteBoolean(false);
            whole.WriteBoolean(false);
            whole.WriteInteger(privilege);
            whole.WriteString(grantee);
            whole.WriteString("System");
        }
        TVODPrivilegedConfigObject kept(config.get());
        TVODPrivilegedConfigObject built(config.get());
        for (TVODPrivilegedConfigObject* object : {&kept, &built}) {
            whole.SetPosition(0);
            object->LoadFromStream(whole);
        }
        // Asking for the count builds this object's entries; the other one is not asked, so its
        // list stays as loaded. The loop below then questions both forms.
        ASSERT_EQ(built.Privileges().Count(), static_cast<int32_t>(grants.size()));
        const TVODUser* users[] = {u, v, w};
        for (size_t i = 0; i < 3; ++i) {
            // Both objects are held against fixed sets and not only against each other, so a
            // mistake common to both would show.
            EXPECT_EQ(kept.ComputeEffectivePrivileges(*users[i]), expected[i]) << users[i]->Name();
            EXPECT_EQ(built.ComputeEffectivePrivileges(*users[i]), expected[i]) << users[i]->Name();
        }
    }
}

// Two kept lists naming the same grantees answer each user for himself, and
// answer again as soon as a role is taken from or given to the user, for a
// list asked before as for one asked first after the change.
TEST(PrivilegedObjectTest, KeptGrantsFollowTheRolesAUserHolds) {
    auto config = MakeConfig();
    auto [u, v, w, readers] = AddGrantees(*config);
    TVODPrivilegedConfigObject source(config.get(), u);
    source.SetName("Thing");
    // Select goes to the role, which W holds, and Insert to V directly, so each user's answer
    // comes from a different entry.
    source.GrantPrivilege(config->SystemUser(), readers, vodpriv::Select);
    source.GrantPrivilege(config->SystemUser(), v, vodpriv::Insert);
    TVODMemoryStream form;
    source.SaveToStream(form, false);
    TVODPrivilegedConfigObject first(config.get()), second(config.get());
    for (TVODPrivilegedConfigObject* object : {&first, &second}) {
        form.SetPosition(0);
        object->LoadFromStream(form);
    }
    EXPECT_TRUE(first.HasPrivilege(*w, vodpriv::Select));
    // V is asked right after W on the same list and must not be given W's answer.
    EXPECT_FALSE(first.HasPrivilege(*v, vodpriv::Select));
    EXPECT_TRUE(second.HasPrivilege(*v, vodpriv::Insert));
    // The two lists are asked in opposite order: the first ends with V, this one with W.
    EXPECT_TRUE(second.HasPrivilege(*w, vodpriv::Select));
    // Neither object changes here, only the roles of the user, so both have to notice a change
    // made outside them.
    w->RevokeRole(*readers);
    EXPECT_FALSE(first.HasPrivilege(*w, vodpriv::Select));
    // W was the last user asked of this list and the answer then was true. Reusing it would be
    // wrong, although the list of grants is the same.
    EXPECT_FALSE(second.HasPrivilege(*w, vodpriv::Select));
    w->GrantRole(config->SystemUser(), readers);
    // Both lists last answered false for W, and the regained role has to turn that round. The
    // second is asked first this time, so the order of asking is seen not to matter.
    EXPECT_TRUE(second.HasPrivilege(*w, vodpriv::Select));
    EXPECT_TRUE(first.HasPrivilege(*w, vodpriv::Select));
}
