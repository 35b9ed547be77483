/*
 * Exercises the catalog root TVODConfig: its built-in objects, its stream format, its slot and
 * lock numbers, and its use through a shared file. The helpers build the input: FilledConfig makes
 * a populated configuration, Saved turns one into a rewound stream, and EmptyStream writes a bare
 * stream for a chosen metadata version. Names, IDs and Scripts then flatten the object lists into
 * plain vectors, so two configurations can be compared in list order. The stream tests load into
 * either a fresh or an already filled configuration, because loading merges with what is there.
 * The last test goes through real files and needs a writable /tmp.
 */
#include "engine/catalog/vodconfig_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config_fakes.h"
#include "engine/catalog/vodobjmgr.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodosfilemgr.h"

namespace {

std::vector<std::string> Names(const TVODConfigObjects& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i)
        names.push_back(list.GetItem(i)->GetName());
    return names;
}

std::vector<int32_t> IDs(const TVODConfigObjects& list) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i)
        ids.push_back(list.GetItem(i)->ID());
    return ids;
}

// A configuration with one object of every stored kind.
std::unique_ptr<TVODConfig> FilledConfig() {
    auto config = MakeConfig();
    TVODUser* u = AddUser(*config, "Clerk", "pw");
    TVODRole* role = AddRole(*config, "Desk");
    // The role is granted with System as the grantor, so Clerk becomes a member of Desk before any
    // privilege is given to that role.
    u->GrantRole(config->SystemUser(), role);
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", u);
    demo->SetPath("/data/demo");
    demo->GrantDefaultPrivileges();
    // Backup goes to the role Desk, with Clerk as the grantor. A later check that Clerk holds
    // Backup therefore depends on the membership granted above surviving the stream.
    demo->GrantPrivilege(u, role, vodpriv::Backup);
    TVODJob* job = AddJob(*config, "Nightly");
    job->SetRunAsUser(u);
    job->SetScheduleType(vodsched::Daily);
    job->SetDefinitionText("BEGIN END");
    TVODStore* store = AddStore(*config, "Offsite", u);
    store->SetStoreType(vodstore::Local);
    store->SetPath("/backups");
    store->GrantDefaultPrivileges();
    // Modules are built by hand: the list makes the item, and the item is filled in before it is
    // added.
    std::unique_ptr<TVODConfigObject> made = config->Modules().NewItem();
    auto* module = static_cast<TVODModule*>(made.get());
    module->SetName("Stemmer");
    module->SetPath("/opt/stemmer.so");
    // The slot is asked for before the module joins the list. With no other module present it is
    // 1, which the round-trip test expects to find again.
    module->SetLockSlot(config->GetFreeModuleSlot());
    // Ownership passes to the list here. The unique_ptr lets go only after Add has returned, so a
    // throwing Add still leaves the module with an owner.
    config->Modules().Add(module);
    made.release();
    return config;
}

// Every CREATE text of the stored kinds, in list order.
std::vector<std::string> Scripts(TVODConfig& config) {
    std::vector<std::string> texts;
    // Modules are not among these lists, so a test that cares about them has to compare them
    // separately.
    for (TVODConfigObjects* list : std::initializer_list<TVODConfigObjects*>{
             &config.Users(), &config.Roles(), &config.Databases(), &config.Jobs(),
             &config.Stores()})
        texts.push_back(list->GetCreateSQL(false, false));
    return texts;
}

std::unique_ptr<TVODMemoryStream> Saved(const TVODConfig& config) {
    auto stream = std::make_unique<TVODMemoryStream>();
    config.SaveToStream(*stream, false);
    // Writing leaves the position at the end, so it goes back to the start for the caller to read.
    stream->SetPosition(0);
    return stream;
}

// A stream of the given version with every list empty, written in the
// layout of that version, followed by a sentinel int32.
std::unique_ptr<TVODMemoryStream> EmptyStream(int64_t version) {
    auto made = std::make_unique<TVODMemoryStream>();
    TVODMemoryStream& stream = *made;
    // The header is the version followed by the last assigned ID. The value 500 is far from what a
    // fresh configuration reaches, so a test can tell that it came from the stream.
    stream.WriteCurrency(version);
    stream.WriteInteger(500);
    // Each list is written as a lone count of zero. Six lists exist in every version, and the
    // newer ones are added by threshold: 10200 gives 6, 10300 gives 7, 20000 gives 8 and 20400
    // gives 9. Note that the first threshold excludes 10200 itself, while the other two include
    // their version.
    int32_t lists =
        2 + (version > 10200 ? 1 : 0) + 4 + (version >= 20000 ? 1 : 0) + (version >= 20400 ? 1 : 0);
    for (int32_t i = 0; i < lists; ++i)
        stream.WriteInteger(0);
    stream.WriteInteger(0x5EA1);
    stream.SetPosition(0);
    return made;
}

}  // namespace

TEST(ConfigTest, AFreshConfigurationHoldsTheBuiltIns) {
    auto config = MakeConfig();
    EXPECT_EQ(config->ID(), 1);
    EXPECT_EQ(Names(config->Users()), (std::vector<std::string>{"System", "Administrator"}));
    EXPECT_EQ(Names(config->Roles()), (std::vector<std::string>{"Administrators", "Public"}));
    EXPECT_EQ(Names(config->WordGenerators()), std::vector<std::string>{"Default"});
    EXPECT_TRUE(config->DefaultWordGenerator()->IsSystem());
    EXPECT_EQ(config->DefaultWordGenerator()->Description(), "Default Word Generator");
    EXPECT_EQ(Names(config->Databases()),
              (std::vector<std::string>{"Configuration", "__Cursor__Cache"}));
    // Authorizations combines both kinds, with the users first and the roles after them, each in
    // its own list order.
    EXPECT_EQ(Names(config->Authorizations()),
              (std::vector<std::string>{"System", "Administrator", "Administrators", "Public"}));
    EXPECT_TRUE(config->SystemUser()->IsSystem());
    EXPECT_FALSE(config->AdministratorUser()->IsSystem());
    EXPECT_TRUE(config->AdministratorUser()->HasRole(*config->AdministratorsRole()));
    EXPECT_EQ(config->AdministratorUser()->GrantedRoles().GetItem(0)->GrantorName(), "System");
    EXPECT_EQ(config->SystemUser()->LockSlot(), 1);
    EXPECT_EQ(config->AdministratorUser()->LockSlot(), 2);
    EXPECT_TRUE(config->ConfigurationDatabase()->IsReadOnly());
    EXPECT_TRUE(config->ConfigurationDatabase()->SessionPrivate());
    EXPECT_TRUE(config->CursorCacheDatabase()->SessionPrivate());
    EXPECT_TRUE(config->PublicRole()->IsSystem());
    // Public may use the cursor cache fully, the configuration only read.
    TVODUser* u = AddUser(*config, "U");
    // U holds no role but the one granted here, so the masks below show what Public contributes.
    // The value 0x3F1 is bit 0 plus bits 4 to 9; the configuration database yields bit 0 alone.
    u->GrantRole(config->SystemUser(), config->PublicRole());
    EXPECT_EQ(config->ConfigurationDatabase()->ComputeEffectivePrivileges(*u), 1);
    EXPECT_EQ(config->CursorCacheDatabase()->ComputeEffectivePrivileges(*u), 0x3F1);
}

// Built-ins other than the Administrator are not written to the stream, so their IDs have to come
// out the same each time a configuration is constructed. Equal LastID values also show that both
// constructions used up the same number of IDs.
TEST(ConfigTest, EveryConfigurationNumbersItsBuiltInsAlike) {
    auto config = MakeConfig();
    auto other = MakeConfig();
    EXPECT_EQ(config->DefaultWordGenerator()->ID(), 3);
    EXPECT_EQ(config->SystemUser()->ID(), 4);
    EXPECT_EQ(IDs(other->Users()), IDs(config->Users()));
    EXPECT_EQ(IDs(other->Roles()), IDs(config->Roles()));
    EXPECT_EQ(IDs(other->Databases()), IDs(config->Databases()));
    EXPECT_EQ(IDs(other->CursorCacheDatabase()->Privileges()),
              IDs(config->CursorCacheDatabase()->Privileges()));
    EXPECT_EQ(other->LastID(), config->LastID());
}

TEST(ConfigTest, OnlyTheAdministratorIsStored) {
    auto config = MakeConfig();
    auto saved = Saved(*config);
    // The reads below must follow the exact order in which the lists are stored, since the stream
    // has no markers to search for.
    TVODMemoryStream& stream = *saved;
    EXPECT_FALSE(config->IsModified());
    EXPECT_EQ(stream.ReadCurrency(), kVODConfigMetadataVersion);
    EXPECT_EQ(stream.ReadInteger(), config->LastID());
    EXPECT_EQ(stream.ReadInteger(), 0);  // text filters
    EXPECT_EQ(stream.ReadInteger(), 0);  // word generators
    EXPECT_EQ(stream.ReadInteger(), 0);  // migrators
    EXPECT_EQ(stream.ReadInteger(), 1);  // users: Administrator only
    // A user record has no fixed size known here, so a scratch user loads it. That moves the
    // stream to the count of the next list.
    TVODUser admin(config.get());
    admin.LoadFromStream(stream);
    EXPECT_EQ(admin.Name(), "Administrator");
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(stream.ReadInteger(), 0);  // roles, databases, jobs, stores, modules
    // Nothing may follow the last count; a leftover byte would mean the layout has grown without
    // this test.
    EXPECT_EQ(stream.GetRemaining(), 0);
}

TEST(ConfigTest, StreamRoundTripsIntoAFreshConfiguration) {
    auto config = FilledConfig();
    auto saved = Saved(*config);
    TVODMemoryStream& stream = *saved;
    auto loaded = std::make_unique<TVODConfig>(TestConfigSettings());
    loaded->LoadFromStream(stream);
    loaded->Validate();
    EXPECT_EQ(stream.GetRemaining(), 0);
    EXPECT_FALSE(loaded->IsModified());
    EXPECT_EQ(loaded->LastID(), config->LastID());
    EXPECT_EQ(Scripts(*loaded), Scripts(*config));
    EXPECT_EQ(IDs(loaded->Users()), IDs(config->Users()));
    EXPECT_EQ(IDs(loaded->Databases()), IDs(config->Databases()));
    EXPECT_EQ(Names(loaded->Modules()), std::vector<std::string>{"Stemmer"});
    EXPECT_EQ(loaded->Modules().GetItem(0)->LockSlot(), 1);
    EXPECT_EQ(loaded->GetFreeModuleSlot(), 2);
    auto* demo = static_cast<TVODDatabaseContainer*>(loaded->Databases().FindByName("Demo", true));
    auto* clerk = static_cast<TVODUser*>(loaded->Users().FindByName("Clerk", true));
    // Compared by pointer: the owner of Demo must be the very user object in the loaded list, not
    // a copy or a mere name.
    EXPECT_EQ(demo->GetOwner(), clerk);
    EXPECT_TRUE(demo->HasPrivilege(*clerk, vodpriv::Backup));  // through the role Desk
    EXPECT_TRUE(clerk->IsValidLogin("pw"));
    // Clerk lands between the built-in users and the built-in roles, because all users precede all
    // roles.
    EXPECT_EQ(Names(loaded->Authorizations()),
              (std::vector<std::string>{"System", "Administrator", "Clerk", "Administrators",
                                        "Public", "Desk"}));
    EXPECT_GT(loaded->GetObjectCount(), config->Users().Count());
    EXPECT_GT(loaded->GetMemorySize(), 0);
}

// The stream is saved before Extra is added and Clerk is changed, so loading it back has to undo
// both. Extra is missing from the stream and is dropped, with the hook called for it. System is
// missing too, being a built-in, yet it stays first and is not reported.
TEST(ConfigTest, ReloadMergesByIDAndReportsWhatDisappeared) {
    auto config = FilledConfig();
    auto saved = Saved(*config);
    TVODMemoryStream& before = *saved;
    std::vector<std::string> removed;
    config->OnObjectRemoved = [&](TVODConfigObject& object) {
        removed.push_back(object.GetTypeName() + " " + object.Name());
    };
    // This pointer is kept across the reload to prove that Clerk is updated in place rather than
    // replaced. Extra's pointer must not be followed after the load, since that user has been
    // removed.
    TVODUser* clerk = static_cast<TVODUser*>(config->Users().FindByName("Clerk", true));
    TVODUser* extra = AddUser(*config, "Extra");
    clerk->SetDescription("changed in memory");
    config->LoadFromStream(before);
    EXPECT_EQ(removed, std::vector<std::string>{"user Extra"});
    EXPECT_EQ(config->Users().FindByName("Clerk", true), clerk);  // the same object
    EXPECT_EQ(clerk->Description(), "");
    EXPECT_EQ(config->SystemUser(), config->Users().GetItem(0));
    EXPECT_EQ(config->Authorizations().FindByName("Extra", false), nullptr);
    (void)extra;
}

TEST(ConfigTest, OlderStreamsLackTheirNewerLists) {
    // The versions sit on both sides of each layout threshold: 10200 and 10300, 19900 and 20000,
    // 20300 and 20400. The value 20500 is the newest one accepted here, and 20600 below is
    // refused.
    for (int64_t version : {10200, 10300, 19900, 20000, 20300, 20400, 20500}) {
        auto config = MakeConfig();
        auto made = EmptyStream(version);
        TVODMemoryStream& stream = *made;
        config->LoadFromStream(stream);
        EXPECT_EQ(config->GetVersion(), version);
        EXPECT_EQ(config->LastID(), 500);
        // Exactly the lists of that version were read: the sentinel is next.
        EXPECT_EQ(stream.GetRemaining(), 4) << version;
        // The Administrator is a stored user, so an empty user list removes it, while System
        // remains.
        EXPECT_EQ(Names(config->Users()), std::vector<std::string>{"System"});
    }
    auto config = MakeConfig();
    auto newer = EmptyStream(20600);
    EXPECT_VOD_ERROR(config->LoadFromStream(*newer), 100,
                     "There is an error in the metadata for the configuration VODConfig (The "
                     "object has been updated by a newer version of the engine)");
}

TEST(ConfigTest, DamagedStreamsRaiseButNeverCrash) {
    auto config = FilledConfig();
    auto saved = Saved(*config);
    TVODMemoryStream& stream = *saved;
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    stream.ReadData(bytes.data(), static_cast<int32_t>(bytes.size()));

    // Answers whether the image was refused; anything but EVODException
    // fails the test.
    auto attempt = [](const std::vector<uint8_t>& image) {
        TVODMemoryStream damaged;
        damaged.WriteData(image.data(), static_cast<int32_t>(image.size()));
        damaged.SetPosition(0);
        // A new target for each image keeps one failed load from affecting the next, and also runs
        // the destructor on a half-loaded configuration.
        TVODConfig target(TestConfigSettings());
        try {
            target.LoadFromStream(damaged);
            target.Validate();
        } catch (const EVODException&) {
            return true;
        }
        return false;
    };
    // The undamaged image must load, otherwise the refusals counted below would prove nothing.
    EXPECT_FALSE(attempt(bytes));
    int32_t refused = 0;
    // Cuts the image at every third length, from 0 up to just short of the whole. Only some
    // refusal is required, not one for each length.
    for (size_t length = 0; length < bytes.size(); length += 3)
        refused += attempt(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length)) ? 1 : 0;
    EXPECT_GT(refused, 0);
    // The fixed seed makes every run damage the same bytes, so a failure can be reproduced.
    std::mt19937 random(1234);
    for (int32_t round = 0; round < 300; ++round) {
        std::vector<uint8_t> image = bytes;
        for (int32_t flips = 0; flips < 3; ++flips)
            image[random() % image.size()] = static_cast<uint8_t>(random());
        // The answer is ignored on purpose: a changed byte may land in plain data, or be replaced
        // by its own value, and still load. What counts is that no other exception escapes.
        attempt(image);
    }
}

TEST(ConfigTest, SlotsLocksAndHooks) {
    auto config = MakeConfig();
    TVODUser* third = AddUser(*config, "Third");
    EXPECT_EQ(third->LockSlot(), 3);
    // Moving the Administrator from 2 to 7 leaves 1, 3 and 7 taken, so the lowest gap, 2, is
    // handed out rather than the number after the highest.
    config->AdministratorUser()->SetLockSlot(7);
    EXPECT_EQ(config->GetFreeUserSlot(), 2);
    EXPECT_EQ(config->GetFreeStoreSlot(), 1);

    struct Case {
        int32_t kind;
        int64_t offset;
        int64_t length;
    };
    // Read and Write cover the same 4096 bytes, 4097 to 8192. The single Transaction byte at 4096
    // lies directly before them, so the ranges do not overlap.
    for (Case c : {Case{vodlock::Shared, 0, 0}, Case{vodlock::Exclusive, 0, 0},
                   Case{vodlock::Read, 4097, 4096}, Case{vodlock::Write, 4097, 4096},
                   Case{vodlock::Transaction, 4096, 1}}) {
        EXPECT_EQ(config->GetLockOffset(c.kind), c.offset) << c.kind;
        EXPECT_EQ(config->GetLockLength(c.kind), c.length) << c.kind;
    }

    EXPECT_EQ(config->GetCollationName(1033), "");
    config->OnGetCollationName = [](int32_t id, std::string& name) {
        name = id == 1033 ? "ENU_CI" : "";
    };
    EXPECT_EQ(config->GetCollationName(1033), "ENU_CI");

    int32_t last = config->LastID();
    // Adding the user and moving the slot came earlier, so the flag is cleared first; only then
    // does the last check show that NextID itself sets it.
    config->SetModified(false);
    EXPECT_EQ(config->NextID(), last + 1);
    EXPECT_TRUE(config->IsModified());
}

// The configuration settings keep these defaults as text and the engine settings give digests, so
// the text is digested before comparing. Changing a default in one class alone makes this test
// fail.
TEST(ConfigTest, BuiltInSecretsMatchTheEngineSettings) {
    TVODConfigSettings settings;
    TVODEngineManagerSettings engine(nullptr);
    TVODDigest signature;
    signature.DigestText(settings.DefaultSignature);
    TVODDigest password;
    password.DigestText(settings.DefaultEncryptionPassword);
    EXPECT_TRUE(engine.GetDefaultSignatureDigest().SameDigest(signature));
    EXPECT_TRUE(engine.GetEncryptionPasswordDigest().SameDigest(password));
    EXPECT_FALSE(settings.ShowUserPasswords);
    EXPECT_FALSE(engine.GetShowUserPasswords());
    EXPECT_EQ(settings.DefaultAdministratorPassword, engine.GetAdministratorPassword());
    EXPECT_EQ(settings.PasswordHashOpsLimit, engine.GetPasswordHashOpsLimit());
    EXPECT_EQ(settings.PasswordHashMemLimit, engine.GetPasswordHashMemLimit());
}

TEST(ConfigTest, TwoSessionsShareTheConfigurationFile) {
    // This has to be a writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/vodconfig_rootXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    {
        // The inner block ends the sessions and the file manager before the folder is deleted. The
        // manager and the settings are declared first, so they outlive the sessions that were
        // given them.
        TVODOSFileManager files(nullptr);
        TVODEngineManagerSettings settings(nullptr);
        std::string path = folder + "/VODConfig.VODCfg";
        ConfigFileSession first(files, path, settings, true);
        first.manager.Open();
        first.manager.BeginUpdate();
        TVODUser* u = AddUser(first.root, "Clerk", "pw");
        AddDatabase(first.root, "Demo", u)->GrantDefaultPrivileges();
        first.manager.EndUpdate();

        // The second session opens the file while the first is still open, and must see what the
        // first wrote by EndUpdate.
        ConfigFileSession second(files, path, settings, true);
        second.manager.Open();
        EXPECT_EQ(Scripts(second.root), Scripts(first.root));
        EXPECT_EQ(second.root.GetVersion(), kVODConfigMetadataVersion);
        auto* clerk = static_cast<TVODUser*>(second.root.Users().FindByName("Clerk", true));
        EXPECT_TRUE(clerk->IsValidLogin("pw"));

        // The file is enciphered: the password is not in it in the clear.
        std::ifstream in(path, std::ios::binary);
        std::string image((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(image.find("QRVLantern"), std::string::npos);
        // The second session has just found Clerk through this same file, so the name's absence
        // here means it is enciphered, not that it was never saved.
        EXPECT_EQ(image.find("Clerk"), std::string::npos);
    }
    std::error_code ignored;
    // The error_code overload reports a failed cleanup without throwing, so leftovers in /tmp do
    // not fail the test.
    std::filesystem::remove_all(folder, ignored);
}
