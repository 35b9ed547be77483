/*
 * Checks the catalog's store objects: their defaults, the CREATE and DROP text they generate,
 * change tracking, streaming, lock ranges and system table layouts. Most tests make a
 * configuration, add a store to it and change settings one at a time, then compare the whole
 * generated text. The configuration matters throughout, as it supplies the default signature and
 * encryption password, decides whether passwords are shown, and carries the modified flag that the
 * setters raise.
 */
#include "engine/catalog/vodconfig_stores.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include <string>

#include "config_fakes.h"
#include "engine/foundation/vodtype.h"

namespace {

// Sets only what a remote store cannot take from defaults. Address, port, compression, timeout and
// ping keep their initial values, so tests can add one setting and see just its clause appear.
TVODStore* RemoteStore(TVODConfig& config) {
    TVODStore* store = AddStore(config, "Offsite", config.AdministratorUser());
    store->SetStoreType(vodstore::Remote);
    store->SetUserName("backup");
    store->SetPassword("hunter2");
    store->SetRemoteStore("Main");
    return store;
}

}  // namespace

TEST(StoreTest, DefaultsOfANewStore) {
    auto config = MakeConfig();
    // With a null owner the store reports System as its owner name.
    TVODStore* store = AddStore(*config, "Offsite", nullptr);
    EXPECT_EQ(store->Address(), "127.0.0.1");
    EXPECT_EQ(store->Port(), 12010);
    EXPECT_EQ(store->Signature(), config->Settings.DefaultSignature);
    EXPECT_EQ(store->EncryptionPassword(), config->Settings.DefaultEncryptionPassword);
    EXPECT_EQ(store->Compression(), 6);
    EXPECT_EQ(store->Timeout(), 180);
    EXPECT_TRUE(store->Ping());
    EXPECT_EQ(store->PingInterval(), 60);
    EXPECT_EQ(store->OwnerName(), "System");

    // Constructing a store directly skips the defaults that AddStore's store shows above: the port
    // is 0 rather than 12010, and the signature is empty.
    TVODStore plain(config.get());  // read from a file: all empty
    EXPECT_EQ(plain.Port(), 0);
    EXPECT_EQ(plain.Signature(), "");
}

TEST(StoreTest, CreateTextOfARemoteStoreWithDefaultsHasOnlyItsEndpointAndLogin) {
    auto config = MakeConfig();
    TVODStore* store = RemoteStore(*config);
    // Settings equal to their defaults leave no clause, so compression 6, timeout 180 and ping
    // interval 60 are absent. The password appears as a placeholder, not as its value.
    const std::string head =
        "CREATE STORE \"Offsite\" AS\r\nREMOTE ADDRESS '127.0.0.1'\r\nPORT 12010\r\nUSER "
        "'backup'\r\nPASSWORD '<Password>'\r\nSTORE \"Main\"";
    EXPECT_EQ(store->GetCreateSQL(false, false), head);
    EXPECT_EQ(store->GetDropSQL(false, false), "DROP STORE \"Offsite\"");

    // A ping interval counts only while pinging.
    store->SetPingInterval(90);
    store->SetPing(false);
    EXPECT_EQ(store->GetCreateSQL(false, false), head);
    // The interval of 90 was kept while pinging was off, so switching it on again is enough to
    // bring the clause back.
    store->SetPing(true);
    EXPECT_EQ(store->GetCreateSQL(false, false), head + "\r\nPING 90");

    // With the address empty the text names the host instead, and with port 0 it names the
    // service, so each pair has to be changed together.
    store->SetAddress("");
    store->SetHost("vault");
    store->SetPort(0);
    store->SetService("vod");
    store->SetCompression(9);
    store->SetTimeout(30);
    // Back at the default of 60, the PING clause disappears again although pinging is still on.
    store->SetPingInterval(60);
    store->SetEncryptionPassword("Other key");
    store->SetDescription("Far away");
    EXPECT_EQ(store->GetCreateSQL(false, false),
              "CREATE STORE \"Offsite\" AS\r\nREMOTE HOST 'vault'\r\nSERVICE 'vod'\r\nUSER "
              "'backup'\r\nPASSWORD '<Password>'\r\nSTORE \"Main\"\r\nENCRYPTED WITH PASSWORD "
              "'<Password>'\r\nCOMPRESSION 9\r\nTIMEOUT 30\r\nDESCRIPTION 'Far away'");

    // Shown only when the configuration allows it.
    config->Settings.ShowUserPasswords = true;
    // The setting is read when the text is built, so the same unchanged store now shows its login
    // password and its encryption password.
    std::string shown = store->GetCreateSQL(false, false);
    EXPECT_NE(shown.find("PASSWORD 'hunter2'"), std::string::npos);
    EXPECT_NE(shown.find("ENCRYPTED WITH PASSWORD 'Other key'"), std::string::npos);
}

TEST(StoreTest, CreateTextOfALocalStore) {
    auto config = MakeConfig();
    TVODStore* store = AddStore(*config, "Backups", nullptr);
    store->SetStoreType(vodstore::Local);
    // The quote in the path must be doubled inside the SQL literal: it's becomes it''s. Left
    // single, it would end the literal early.
    store->SetPath("/var/backups/it's");
    store->SetCompression(1);  // remote settings play no part
    store->SetAttributes("tier=2");
    EXPECT_EQ(store->GetCreateSQL(false, false),
              "CREATE STORE \"Backups\" AS\r\nLOCAL PATH '/var/backups/it''s'\r\nATTRIBUTES "
              "'tier=2'");
}

TEST(StoreTest, NamesIgnoreLetterCasePathsAndSecretsDoNot) {
    auto config = MakeConfig();
    TVODStore* store = RemoteStore(*config);
    // Building the store sets values too, so the flag is cleared first to make sure that it
    // reflects only the next call.
    config->SetModified(false);
    store->SetUserName("BACKUP");  // a name: case does not count
    EXPECT_FALSE(config->IsModified());

    // One row per setting whose letter case counts. The two values differ in case only, so a
    // setter that compared without case would drop the second one.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> set;
        std::function<std::string()> get;
        const char* first;
        const char* second;
    };
    for (const Case& c : {
             Case{"path", [&](const std::string& v) { store->SetPath(v); },
                  [&] { return store->Path(); }, "/srv/Backups", "/srv/backups"},
             Case{"password", [&](const std::string& v) { store->SetPassword(v); },
                  [&] { return store->Password(); }, "Secret", "secret"},
             Case{"encryption password",
                  [&](const std::string& v) { store->SetEncryptionPassword(v); },
                  [&] { return store->EncryptionPassword(); }, "Key", "KEY"},
             Case{"signature", [&](const std::string& v) { store->SetSignature(v); },
                  [&] { return store->Signature(); }, "Sig", "sig"},
         }) {
        c.set(c.first);
        // The first set only establishes the value. Clearing the flag here lets the repeated set
        // prove that assigning an equal value does not mark the configuration as modified.
        config->SetModified(false);
        c.set(c.first);
        EXPECT_FALSE(config->IsModified()) << c.what;
        c.set(c.second);
        // Both checks are needed: the new spelling must be stored, and the change must be noticed
        // so that it gets saved.
        EXPECT_EQ(c.get(), c.second) << c.what;
        EXPECT_TRUE(config->IsModified()) << c.what;
    }
}

TEST(StoreTest, CreateTextShowsASignatureThatDiffersFromTheDefaultInCaseOnly) {
    auto config = MakeConfig();
    TVODStore* store = RemoteStore(*config);
    store->SetSignature(config->Settings.DefaultSignature);
    EXPECT_EQ(store->GetCreateSQL(false, false).find("SIGNATURE"), std::string::npos);
    std::string other = config->Settings.DefaultSignature;
    // The cast to unsigned char is required because std::toupper is undefined for negative values
    // other than EOF.
    for (char& ch : other)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // If the default had no lower-case letters, the two signatures would be equal and the check
    // below would prove nothing.
    ASSERT_NE(other, config->Settings.DefaultSignature);
    store->SetSignature(other);
    EXPECT_NE(store->GetCreateSQL(false, false).find("\r\nSIGNATURE '<Password>'"),
              std::string::npos);
    // The encryption password follows the same rule as the signature: its clause appears once the
    // value is not exactly the configured default.
    store->SetEncryptionPassword("QUARRYSTONE");
    EXPECT_NE(store->GetCreateSQL(false, false).find("ENCRYPTED WITH PASSWORD '<Password>'"),
              std::string::npos);
}

TEST(StoreTest, StreamRoundTripAndLocks) {
    auto config = MakeConfig();
    TVODStore* store = RemoteStore(*config);
    store->SetEncrypted(true);
    store->SetService("svc");
    store->GrantDefaultPrivileges();
    TVODMemoryStream stream;
    store->SaveToStream(stream, false);
    // Saving leaves the position at the end, so it has to go back to the start before loading.
    stream.SetPosition(0);
    TVODStore copy(config.get());
    copy.LoadFromStream(stream);
    // Loading must consume exactly what saving wrote. A field added to only one of the two would
    // leave the position short of the end or shift the fields after it.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(copy.StoreType(), vodstore::Remote);
    // The copy was constructed directly and so began without the defaults; this address can only
    // have come from the stream.
    EXPECT_EQ(copy.Address(), "127.0.0.1");
    EXPECT_EQ(copy.Service(), "svc");
    EXPECT_TRUE(copy.Encrypted());
    EXPECT_EQ(copy.Password(), "hunter2");
    EXPECT_EQ(copy.RemoteStore(), "Main");
    EXPECT_EQ(copy.PingInterval(), 60);
    EXPECT_EQ(copy.LockSlot(), 1);
    EXPECT_EQ(copy.GetCreateSQL(false, false), store->GetCreateSQL(false, false));
    // Stores grant Select, Create, Alter and Drop; Public gets Select.
    EXPECT_EQ(copy.Privileges().Count(), 4 + 4 + 4 + 1);

    EXPECT_EQ(store->GetLockOffset(vodlock::Shared), 33566722);
    EXPECT_EQ(store->GetLockLength(vodlock::Exclusive), 4096);
    // A length of 0 means that a store has no range to lock for transactions.
    EXPECT_EQ(store->GetLockLength(vodlock::Transaction), 0);
}

TEST(StoreTest, Layouts) {
    auto config = MakeConfig();
    RecordingTable stores;
    config->Stores().DefineSystemTable(stores);
    ASSERT_EQ(stores.Columns.size(), 21u);
    EXPECT_EQ(stores.Columns[5].Length, 16);
    EXPECT_EQ(stores.Columns[10].Name, "Password");
    // Collation 0 compares with letter case, in line with the setters, which treat passwords
    // differing only in case as different.
    EXPECT_EQ(stores.Columns[10].Collation, 0u);

    RecordingTable files;
    // The list stays empty; its layout does not depend on any files being present.
    TVODStoreFiles list(config.get());
    list.DefineSystemTable(files);
    EXPECT_EQ(list.GetSystemTableName(), "Files");
    EXPECT_EQ(files.Columns[3].DataType, kDataTypeBigInt);
    EXPECT_EQ(files.Indexes, (std::vector<std::string>{"Name", "CreatedOn", "ModifiedOn"}));

    TVODStorePrivileges grants(config.get());
    EXPECT_EQ(grants.GetSystemTableName(), "StorePrivileges");
}
