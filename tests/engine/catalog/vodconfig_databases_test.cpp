/*
 * Exercises a database entry of the configuration: its CREATE and DROP text, the change flag its
 * setters raise, its stream format across versions, and the byte ranges of its locks. Each test
 * builds its own configuration, so no state passes between tests. The configuration still matters
 * inside a test, because the setters raise the modified flag on it and its version decides which
 * fields a load expects. Locks, use counts and the transaction state are checked through a fake
 * catalog, whose enlisted tables receive them from the database.
 */
#include "engine/catalog/vodconfig_databases.h"

#include <gtest/gtest.h>

#include <string>

#include "config_fakes.h"
#include "engine/foundation/vodtype.h"

TEST(DatabaseTest, CreateTextHasExactlyOneLocationAndOneCatalogLine) {
    auto config = MakeConfig();
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", config->AdministratorUser());
    demo->SetPath("C:\\Data");
    EXPECT_EQ(demo->GetCreateSQL(false, false),
              "CREATE DATABASE \"Demo\"\r\nPATH 'C:\\Data'\r\nUNENCRYPTED CATALOG");
    // The path stays set, yet IN MEMORY takes its place in the text, so the two locations do not
    // appear together.
    demo->SetInMemory(true);
    demo->SetEncryptedCatalog(true);
    // The trailing tab and space are cut from the written text, and the quote is doubled: It's
    // becomes 'It''s ours'.
    demo->SetDescription("It's ours\t ");
    demo->SetAttributes("A=1");
    EXPECT_EQ(demo->GetCreateSQL(false, false),
              "CREATE DATABASE \"Demo\"\r\nIN MEMORY\r\nENCRYPTED CATALOG\r\nDESCRIPTION 'It''s "
              "ours'\r\nATTRIBUTES 'A=1'");
    EXPECT_EQ(demo->GetDropSQL(false, false), "DROP DATABASE \"Demo\"");
}

TEST(DatabaseTest, SettersMarkOnlyChanges) {
    auto config = MakeConfig();
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", nullptr);
    // A database added without an owner reports System as its owner name.
    EXPECT_EQ(demo->OwnerName(), "System");
    EXPECT_EQ(demo->Reserved(), 4096);
    demo->SetPath("/srv/Data");
    // Clears the flag raised by the setup, so that the next check sees just the three repeated
    // values. The flag lives on the configuration, not on the database.
    config->SetModified(false);
    demo->SetPath("/srv/Data");
    demo->SetInMemory(false);
    demo->SetEncryptedCatalog(false);
    EXPECT_FALSE(config->IsModified());
    demo->SetPath("/srv/data");  // file names are case-sensitive
    EXPECT_EQ(demo->Path(), "/srv/data");
    EXPECT_TRUE(config->IsModified());
    config->SetModified(false);
    demo->SetEncryptedCatalog(true);
    EXPECT_TRUE(config->IsModified());
}

TEST(DatabaseTest, StreamGates) {
    auto config = MakeConfig();
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", config->AdministratorUser());
    demo->SetPath("/data");
    demo->SetEncryptedCatalog(true);
    demo->SetDefaultCollation(1033);
    demo->GrantDefaultPrivileges();

    TVODMemoryStream stream;
    demo->SaveToStream(stream, false);
    stream.SetPosition(0);
    TVODDatabaseContainer copy(config.get());
    copy.LoadFromStream(stream);
    // Reaching the exact end shows that the load consumed what the save wrote. A field gated
    // differently on the two sides would leave bytes over or run past the end.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(copy.Path(), "/data");
    EXPECT_TRUE(copy.EncryptedCatalog());
    EXPECT_EQ(copy.DefaultCollation(), 1033);
    EXPECT_EQ(copy.Reserved(), 4096);
    EXPECT_EQ(copy.OwnerName(), "Administrator");
    EXPECT_EQ(copy.Privileges().Count(), demo->Privileges().Count());

    // Streams of 1.06 (no encrypted flag, no collation) and 2.03 (no
    // collation): what follows is read in its place.
    struct Case {
        int64_t version;
        bool hasEncrypted;
        bool hasCollation;
    };
    // The versions sit on both sides of the gates: 10600 and 10700 around the encrypted flag,
    // 20300 and 20400 around the attributes and the collation.
    for (Case c : {Case{10600, false, false}, Case{10700, true, false}, Case{20300, true, false},
                   Case{20400, true, true}}) {
        // The load takes its format from the configuration's version, so this must be set before
        // loaded reads the stream.
        config->SetVersion(c.version);
        TVODMemoryStream old;
        // The qualified call writes the base class part alone. The fields of the database follow
        // by hand, in the order in which the load reads them.
        demo->TVODConfigObject::SaveToStream(old, false);
        if (c.version >= 20400)
            old.WriteString("");  // attributes
        if (c.version >= 20000)
            old.WriteString("");  // owner name
        else
            old.WriteInteger(config->AdministratorUser()->ID());  // owner ID
        old.WriteInteger(0);                                      // no grants
        old.WriteString("/old");
        old.WriteBoolean(false);
        if (c.hasEncrypted)
            old.WriteBoolean(true);
        // 77 differs from the default of 4096, so the check below proves that this value was read
        // from its own place, even when the flag before it is absent.
        old.WriteInteger(77);
        if (c.hasCollation)
            old.WriteInteger(1031);
        old.SetPosition(0);
        TVODDatabaseContainer loaded(config.get());
        loaded.LoadFromStream(old);
        EXPECT_EQ(old.GetPosition(), old.GetSize()) << c.version;
        EXPECT_EQ(loaded.EncryptedCatalog(), c.hasEncrypted) << c.version;
        EXPECT_EQ(loaded.Reserved(), 77) << c.version;
        EXPECT_EQ(loaded.DefaultCollation(), c.hasCollation ? 1031 : 0) << c.version;
        // Before 20000 the stream holds the owner's ID, which the load must turn back into the
        // user's name.
        EXPECT_EQ(loaded.OwnerName(), c.version < 20000 ? "Administrator" : "") << c.version;
    }
}

TEST(DatabaseTest, LockRangesAndEnlistedTables) {
    auto config = MakeConfig();
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", nullptr);
    struct Case {
        int32_t kind;
        int64_t offset;
        int64_t length;
    };
    // Shared and Exclusive use one range, as do Read and Write. The Transaction range ends where
    // the Read range begins: 16789505 + 4096 = 16793601. Unknown kinds such as 0 and 9 get offset
    // 0 and length 0.
    for (Case c :
         {Case{vodlock::Shared, 4096, 4096}, Case{vodlock::Exclusive, 4096, 4096},
          Case{vodlock::Read, 16793601, 16777216}, Case{vodlock::Write, 16793601, 16777216},
          Case{vodlock::Transaction, 16789505, 4096}, Case{0, 0, 0}, Case{9, 0, 0}}) {
        EXPECT_EQ(demo->GetLockOffset(c.kind), c.offset) << c.kind;
        EXPECT_EQ(demo->GetLockLength(c.kind), c.length) << c.kind;
    }

    FakeCatalog catalog(config.get());
    TVODStore table(config.get());
    // The table is enlisted and the catalog attached before any lock is added, since the database
    // reaches the table through this catalog.
    catalog.Enlisted.push_back(&table);
    demo->SetCatalog(&catalog);
    // A Read lock stays with the database, while the Transaction lock below is passed on to the
    // enlisted table.
    demo->AddHeldLock(vodlock::Read);
    EXPECT_FALSE(table.HoldsLock(vodlock::Read));
    demo->AddHeldLock(vodlock::Transaction);
    EXPECT_TRUE(table.HoldsLock(vodlock::Transaction));
    demo->IncUseCount();
    EXPECT_EQ(table.GetUseCount(), 1);
    demo->SetInTransaction();
    EXPECT_EQ(table.StateBits(), vodstate::InTransaction);
    // Undoes the state bit, the lock and the use count, after which the table must be back at zero
    // for each.
    demo->ClearInTransaction();
    demo->RemoveHeldLock(vodlock::Transaction);
    demo->DecUseCount();
    EXPECT_EQ(table.StateBits(), 0);
    EXPECT_FALSE(table.HoldsLock(vodlock::Transaction));
    EXPECT_EQ(table.GetUseCount(), 0);
    EXPECT_EQ(demo->GetObjectCount(), 1 + 1 + 7);  // itself, its grant list, the catalog
}

TEST(DatabaseTest, MaximumAndLayouts) {
    auto config = MakeConfig();
    EXPECT_EQ(config->Databases().GetMaxCount(), 4096);
    RecordingTable table;
    config->Databases().DefineSystemTable(table);
    EXPECT_EQ(config->Databases().GetSystemTableName(), "Databases");
    // The checks below address columns by position, so a wrong count has to stop the test here
    // rather than read past the end.
    ASSERT_EQ(table.Columns.size(), 10u);
    EXPECT_EQ(table.Columns[3].Length, 255);
    EXPECT_EQ(table.Columns[4].DataType, kDataTypeBoolean);
    EXPECT_EQ(table.Columns[7].Name, "CatalogVersion");
    EXPECT_EQ(table.Columns[7].DataType, kDataTypeDecimal);
    EXPECT_EQ(table.Columns[7].Scale, 2);

    RecordingTable grants;
    TVODDatabasePrivileges list(config.get());
    list.DefineSystemTable(grants);
    EXPECT_EQ(list.GetSystemTableName(), "DatabasePrivileges");
    ASSERT_EQ(grants.Columns.size(), 4u);
    EXPECT_EQ(grants.Columns[1].Length, 15);
    EXPECT_EQ(grants.Indexes, (std::vector<std::string>{"Name", "GrantedTo"}));
}
