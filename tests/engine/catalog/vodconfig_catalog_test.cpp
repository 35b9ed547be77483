/*
 * Exercises a whole catalog through its schemas: numbering, saving and loading, name lookup,
 * limits, lock ranges and the path of an owner's rename. Tests add tables to one list of a schema
 * and then check the effect on its other lists, on the modified flags or on the saved bytes. Two
 * helpers turn the catalog into a string and back, so a test can patch single bytes or cut the
 * data short and load the result into a second catalog. The stream tests set a version before
 * saving, because a new catalog has version 0.
 */
#include "engine/catalog/vodconfig_catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config_fakes.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// Gives each test a fresh configuration and a catalog built on it but not yet attached to a
// database.
class CatalogTest : public ::testing::Test {
protected:
    CatalogTest() : config(MakeConfig()), catalog(std::make_unique<TVODCatalog>(config.get())) {}

    // The owner decides how the list makes the item; without one the table comes from plain
    // NewItem. The caller picks the slot, as nothing here looks for a free one.
    static TVODBaseTable* AddTable(TVODBaseTables& list, const std::string& name, int32_t slot,
                                   TVODUser* owner = nullptr) {
        std::unique_ptr<TVODConfigObject> made = owner ? list.NewOwnedItem(owner) : list.NewItem();
        auto* table = static_cast<TVODBaseTable*>(made.get());
        table->SetName(name);
        table->AddRowIDColumn();
        table->SetLockSlot(slot);
        // Several tests expect this call to raise. The unique_ptr still owns the table at that
        // point and frees it, so a refused table does not leak.
        list.Add(table);
        made.release();
        return table;
    }

    // Copies the bytes out, so the result outlives the stream. Saving also clears the catalog's
    // modified flag.
    std::string Saved() const {
        TVODMemoryStream stream;
        catalog->SaveToStream(stream, false);
        return std::string(reinterpret_cast<const char*>(stream.Memory()),
                           static_cast<size_t>(stream.GetSize()));
    }

    static void Load(TVODCatalog& target, const std::string& bytes) {
        TVODMemoryStream stream;
        stream.WriteData(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Writing leaves the position at the end, so it goes back to the start before the catalog
        // reads.
        stream.SetPosition(0);
        target.LoadFromStream(stream);
    }

    // Declared before the catalog, which keeps using it, and so destroyed after it.
    std::unique_ptr<TVODConfig> config;
    std::unique_ptr<TVODCatalog> catalog;
};

TEST_F(CatalogTest, NewCatalogHoldsTheBuiltInSchemasAndStepsIDs) {
    ASSERT_EQ(catalog->Schemas().Count(), 2);
    EXPECT_EQ(catalog->Schemas().GetItem(0)->Name(), "Information");
    EXPECT_TRUE(catalog->Schemas().GetItem(0)->IsSystem());
    EXPECT_EQ(catalog->Schemas().GetItem(0)->Description(), "Information Schema");
    EXPECT_EQ(catalog->Schemas().GetItem(1)->Name(), "Default");
    EXPECT_FALSE(catalog->Schemas().GetItem(1)->IsSystem());
    // The default schema is the second item of the list, not a separate object.
    EXPECT_EQ(&catalog->DefaultSchema(), catalog->Schemas().GetItem(1));
    EXPECT_EQ(catalog->ID(), 1);
    EXPECT_EQ(catalog->GetVersion(), 0);
    EXPECT_FALSE(catalog->IsModified());
    // Handing out an ID is enough to mark the catalog modified, even if nothing is made with it.
    EXPECT_EQ(catalog->NextID(), 3);
    EXPECT_TRUE(catalog->IsModified());

    // A table made in the default schema takes its ID from the catalog and
    // marks the catalog (not the configuration) modified.
    catalog->SetModified(false);
    config->SetModified(false);
    TVODBaseTable* t = AddTable(catalog->DefaultSchema().BaseTables(), "T", 1);
    // Still the last ID although AddRowIDColumn ran after the table was made, so that column takes
    // no ID from the catalog.
    EXPECT_EQ(t->ID(), catalog->LastID());
    EXPECT_TRUE(catalog->IsModified());
    EXPECT_FALSE(config->IsModified());

    // A hand-written stream puts the counter at its upper end: version, last ID 2147483647, then a
    // count of zero schemas. The next ID wraps to 1 and does not become negative or zero.
    TVODCatalog wrap(config.get());
    TVODMemoryStream stream;
    stream.WriteCurrency(kVODCatalogMetadataVersion);
    stream.WriteInteger(2147483647);
    stream.WriteInteger(0);
    stream.SetPosition(0);
    wrap.LoadFromStream(stream);
    EXPECT_EQ(wrap.NextID(), 1);
}

TEST_F(CatalogTest, StreamKeepsBaseTablesAndDropsTemporaryOnes) {
    AddTable(catalog->DefaultSchema().BaseTables(), "Companies", 1);
    AddTable(catalog->DefaultSchema().TemporaryTables(), "Scratch", 2);
    catalog->SetVersion(kVODCatalogMetadataVersion);
    std::string bytes = Saved();
    // The head of the stream is eight bytes of version and four of last ID, 12 in all, before the
    // schema count.
    ASSERT_GE(bytes.size(), 12u);
    // The version is a scaled integer with four decimals, low byte first: 0x5014 is 20500, which
    // stands for 2.05.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x14\x50\x00\x00\x00\x00\x00\x00", 8));
    int32_t lastID = 0;
    // Copied with memcpy because the bytes sit in a character buffer and may not be aligned for an
    // integer.
    std::memcpy(&lastID, bytes.data() + 8, 4);
    EXPECT_EQ(lastID, catalog->LastID());
    // Then the schema list: only "Default" is stored (the system schema is
    // made by every catalog).
    int32_t schemaCount = 0;
    std::memcpy(&schemaCount, bytes.data() + 12, 4);
    EXPECT_EQ(schemaCount, 1);
    // Adding the tables had set this flag; saving cleared it.
    EXPECT_FALSE(catalog->IsModified());

    TVODCatalog loaded(config.get());
    Load(loaded, bytes);
    EXPECT_EQ(loaded.GetVersion(), kVODCatalogMetadataVersion);
    EXPECT_EQ(loaded.LastID(), catalog->LastID());
    // Still two: the stored "Default" takes the place of the one a new catalog makes and is not
    // added beside it.
    ASSERT_EQ(loaded.Schemas().Count(), 2);
    TVODSchema& schema = loaded.DefaultSchema();
    ASSERT_EQ(schema.BaseTables().Count(), 1);
    EXPECT_EQ(schema.BaseTables().GetItem(0)->Name(), "Companies");
    EXPECT_EQ(schema.TemporaryTables().Count(), 0);
    // Loading the base table also brings back its entry in the virtual list.
    ASSERT_EQ(schema.VirtualTables().Count(), 1);
    // The saved catalog still holds the temporary table and the loaded one does not, so the
    // comparison does not count temporary tables.
    EXPECT_TRUE(loaded.IsEqual(*catalog, true));
    EXPECT_FALSE(loaded.IsModified());
    // The lookup ignores case, and the result is the object in the base list itself.
    EXPECT_EQ(loaded.FindTableOrView(schema, "companies", nullptr, true, true),
              schema.BaseTables().GetItem(0));

    // 2.06 is refused, 2.05 loads (above).
    std::string newer = bytes;
    // Byte 0 is the low byte of the version, so going from 0x14 to 0x78 adds 100 to the scaled
    // value and leaves the rest of the stream as it was.
    newer[0] = '\x78';  // 20600 = 0x5078
    TVODCatalog refused(config.get());
    try {
        Load(refused, newer);
        ADD_FAILURE() << "a newer catalog loaded";
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 100);
        EXPECT_NE(e.ErrorMsg().find("(The object has been updated by a newer version of the "
                                    "engine)"),
                  std::string::npos)
            << e.ErrorMsg();
    }

    // Every truncated prefix raises an engine error.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // A fresh catalog for each length keeps one failed load from affecting the next. The loop
        // starts with an empty stream and stops one byte short of the full one, which does load.
        TVODCatalog part(config.get());
        EXPECT_THROW(Load(part, bytes.substr(0, n)), EVODException) << n;
    }
}

TEST_F(CatalogTest, StreamHoldingRoutinesIsRefusedNamingTheKind) {
    catalog->SetVersion(kVODCatalogMetadataVersion);
    std::string bytes = Saved();
    // The last four bytes count the functions; then procedures and views.
    for (auto [fromEnd, kind] :
         std::vector<std::pair<size_t, std::string>>{{4, "function"}, {8, "procedure"}}) {
        std::string damaged = bytes;
        // Sets the low byte of a four-byte count that was zero, so the stream now announces one
        // item of that kind.
        damaged[damaged.size() - fromEnd] = 1;
        TVODCatalog target(config.get());
        try {
            Load(target, damaged);
            ADD_FAILURE() << kind;
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), 100);
            // The leading space makes sure the kind is matched as a whole word in the message.
            EXPECT_NE(e.ErrorMsg().find(" " + kind + " definitions"), std::string::npos)
                << e.ErrorMsg();
        }
    }
}

TEST_F(CatalogTest, StreamCountingAViewItDoesNotHoldIsRefused) {
    catalog->SetVersion(kVODCatalogMetadataVersion);
    std::string damaged = Saved();
    // The view count lies twelve bytes from the end. Raised to 1, it promises a view where only
    // the eight bytes of the two later counts remain.
    damaged[damaged.size() - 12] = 1;
    TVODCatalog target(config.get());
    EXPECT_THROW(Load(target, damaged), EVODException);
}

TEST_F(CatalogTest, LockRangesByKind) {
    struct Case {
        int32_t kind;
        int64_t offset, length;
    };
    // Read and write locks share the range from 8193 to 12288, and the transaction lock takes the
    // single byte just before it, so it never overlaps them. The remaining kinds, including 9,
    // give an empty range.
    for (Case c : {Case{vodlock::Shared, 0, 0}, Case{vodlock::Exclusive, 0, 0},
                   Case{vodlock::Read, 8193, 4096}, Case{vodlock::Write, 8193, 4096},
                   Case{vodlock::Transaction, 8192, 1}, Case{9, 0, 0}}) {
        EXPECT_EQ(catalog->GetLockOffset(c.kind), c.offset) << c.kind;
        EXPECT_EQ(catalog->GetLockLength(c.kind), c.length) << c.kind;
    }
}

// A new item takes the flags of its list down to the lists it owns; an item
// of a plain list carries none, and a new column of a temporary table's
// column list is temporary too.
TEST_F(CatalogTest, NewItemsTakeTheirListsFlagsDownToTheirOwnLists) {
    TVODSchema& schema = catalog->DefaultSchema();
    for (bool temporary : {false, true}) {
        TVODConfigObjects& list = temporary
                                      ? static_cast<TVODConfigObjects&>(schema.TemporaryTables())
                                      : schema.BaseTables();
        std::unique_ptr<TVODConfigObject> made = list.NewItem();
        auto& table = static_cast<TVODBaseTable&>(*made);
        // The table is checked together with the three lists it owns, to show that the flag went
        // down a level.
        for (const TVODConfigObject* object :
             {static_cast<const TVODConfigObject*>(&table),
              static_cast<const TVODConfigObject*>(&table.Columns()),
              static_cast<const TVODConfigObject*>(&table.Indexes()),
              static_cast<const TVODConfigObject*>(&table.Constraints())}) {
            // The qualified call asks the base class directly and bypasses an override, so it
            // shows what was set on the object itself.
            EXPECT_EQ(object->TVODConfigObject::IsTemporary(), temporary)
                << object->GetTypeName() << " temporary " << temporary;
            EXPECT_FALSE(object->TVODConfigObject::IsSystem()) << object->GetTypeName();
            EXPECT_FALSE(object->TVODConfigObject::IsTransient()) << object->GetTypeName();
        }
        // Goes one level further: the column list was only handed its flag, and must hand it on to
        // what it makes.
        std::unique_ptr<TVODConfigObject> column = table.Columns().NewItem();
        EXPECT_EQ(column->TVODConfigObject::IsTemporary(), temporary);
    }
}

// The tables a schema makes when first looked at: a run that raises part
// way is kept and runs again at the next look, and what the first run made
// stays made once; a run that succeeds is not run again.
TEST_F(CatalogTest, PendingTablesRunAgainAfterAFailedRun) {
    TVODSchema& schema = catalog->InformationSchema();
    int32_t runs = 0;
    // The callback reaches for the same BaseTables accessor that starts it. That inner look must
    // not start a second run, which the count of 1 after the failure confirms.
    schema.SetPendingTables([&] {
        ++runs;
        TVODBaseTables& tables = schema.BaseTables();
        for (const char* name : {"First", "Second"}) {
            // Makes the callback repeatable: on the second run "First" is already there and is
            // skipped, so only "Second" is added.
            if (tables.FindByName(name, false))
                continue;
            // Fails between the two tables, so the first run leaves a half-filled list behind.
            if (runs == 1 && std::strcmp(name, "Second") == 0)
                throw EVODException(500, "Made to fail");
            AddTable(tables, name, 0);
        }
    });
    // The error reaches whoever looked at the list, and the callback stays pending.
    EXPECT_VOD_ERROR(schema.BaseTables(), 500, "Made to fail");
    EXPECT_TRUE(schema.HasPendingTables());
    EXPECT_EQ(runs, 1);

    // This look starts the second run, which completes; the looks after it find nothing pending.
    ASSERT_EQ(schema.BaseTables().Count(), 2);
    EXPECT_EQ(schema.BaseTables().GetItem(0)->Name(), "First");
    EXPECT_EQ(schema.BaseTables().GetItem(1)->Name(), "Second");
    EXPECT_FALSE(schema.HasPendingTables());
    // One entry for each base table, so the table kept from the failed run was not entered twice.
    EXPECT_EQ(schema.VirtualTables().Count(), 2);
    EXPECT_EQ(runs, 2);
}

TEST_F(CatalogTest, FreeTableSlotAndNameUniqueAcrossTableLists) {
    TVODSchema& schema = catalog->DefaultSchema();
    AddTable(schema.BaseTables(), "A", 1);
    AddTable(schema.BaseTables(), "B", 4);
    AddTable(schema.BaseTables(), "C", 2);
    // Slots 1, 4 and 2 are taken, so the answer is the lowest gap, 3, and not 5, the one after the
    // highest.
    EXPECT_EQ(catalog->GetFreeTableSlot(), 3);

    // The name clashes with "B" of the other list, since names are compared without case across
    // both. The refused table must not stay in the list.
    EXPECT_VOD_ERROR(AddTable(schema.TemporaryTables(), "b", 5), 400, "");
    EXPECT_EQ(schema.TemporaryTables().Count(), 0);
    AddTable(schema.TemporaryTables(), "Temp", 5);
    // The same rule in the other direction: a base table cannot take the name of a temporary one.
    EXPECT_VOD_ERROR(AddTable(schema.BaseTables(), "TEMP", 6), 400, "");
    EXPECT_EQ(schema.BaseTables().Count(), 3);
    // Temporary tables are found first, and only when asked for.
    EXPECT_NE(catalog->FindBaseTable(schema, "temp", nullptr, false, true), nullptr);
    EXPECT_EQ(catalog->FindBaseTable(schema, "temp", nullptr, false, false), nullptr);
    EXPECT_VOD_ERROR(catalog->FindTableOrView(schema, "Nope", nullptr, true, true), 401, "");

    // An alteration's work copy named like its table goes into the
    // temporary tables.
    std::unique_ptr<TVODConfigObject> made = schema.TemporaryTables().NewItem();
    auto* copy = static_cast<TVODBaseTable*>(made.get());
    copy->SetName("A");
    copy->AddRowIDColumn();
    // Has to be set before Add: "A" is already a base table, and an ordinary temporary table with
    // such a name was refused above.
    copy->SetWorkCopy(true, false);
    schema.TemporaryTables().Add(copy);
    made.release();
    EXPECT_EQ(schema.TemporaryTables().Count(), 2);

    // An empty name means the default schema; other names are matched without case.
    EXPECT_EQ(catalog->ResolveSchema("", true), &schema);
    EXPECT_EQ(catalog->ResolveSchema("information", true), &catalog->InformationSchema());
    EXPECT_VOD_ERROR(catalog->ResolveSchema("Other", true), 401, "");
}

// A schema holds 4,095 tables and views together: the next table is
// refused before either list changes, and the caller that still owns it
// frees it.
TEST_F(CatalogTest, TheTableAndViewLimitIsCheckedBeforeAnythingIsAdded) {
    TVODSchema& schema = catalog->DefaultSchema();
    for (int32_t i = 1; i <= 4095; ++i)
        AddTable(schema.BaseTables(), "T" + std::to_string(i), i);
    // The virtual list grows in step with the base tables and so stands at the limit too.
    ASSERT_EQ(schema.VirtualTables().Count(), 4095);

    // Tried twice, so that a first refusal which left something behind would show up in the
    // second. The number in the message is the count the new table would have brought, 4095 + 1 =
    // 4096.
    for (int32_t attempt = 0; attempt < 2; ++attempt)
        EXPECT_VOD_ERROR(AddTable(schema.BaseTables(), "T4096", 4096), voderr::MaximumReached,
                         "The maximum number of table or views in the schema Default has been "
                         "reached (4096)");
    EXPECT_EQ(schema.BaseTables().Count(), 4095);
    EXPECT_EQ(schema.VirtualTables().Count(), 4095);
    EXPECT_EQ(schema.BaseTables().FindByName("T4096", false), nullptr);
    EXPECT_EQ(schema.VirtualTables().FindByName("T4096", false), nullptr);

    // Dropping one makes room for one; temporary tables do not count.
    schema.BaseTables().Delete(0).reset();
    // Deleting a base table also takes its entry out of the virtual list, and that is what frees a
    // place.
    EXPECT_EQ(schema.VirtualTables().Count(), 4094);
    AddTable(schema.BaseTables(), "T4096", 1);
    EXPECT_EQ(schema.BaseTables().Count(), 4095);
    EXPECT_EQ(schema.VirtualTables().Count(), 4095);
    // Both lists are full again at this point, yet the temporary table is accepted.
    AddTable(schema.TemporaryTables(), "Scratch", 4096);
    EXPECT_EQ(schema.TemporaryTables().Count(), 1);
}

TEST_F(CatalogTest, RenamedOwnerReachesTheLoadedCatalog) {
    TVODUser* u = AddUser(*config, "U");
    TVODDatabaseContainer* demo = AddDatabase(*config, "Demo", u);
    demo->SetCatalog(catalog.get());
    // The link is needed in both directions: the container must reach the catalog to pass a rename
    // on, and the catalog finds its database through its parent.
    catalog->SetParent(demo);
    EXPECT_EQ(catalog->GetDatabase(), demo);
    TVODBaseTable* t = AddTable(catalog->DefaultSchema().BaseTables(), "Orders", 1, u);
    std::vector<std::string> calls;
    // Only Demo has a catalog; the built-in databases cancel their updates.
    auto record = [&](const char* what) {
        // The label is captured by value, because the parameter is gone by the time the callback
        // runs; the list of calls outlives it and is captured by reference.
        return [&calls, what](TVODDatabaseContainer& d) {
            if (d.Name() == "Demo")
                calls.push_back(what);
        };
    };
    config->OnBeginCatalogUpdate = record("begin");
    config->OnEndCatalogUpdate = record("end");
    config->OnCancelCatalogUpdate = record("cancel");

    // Not loaded: the configuration follows, nothing is raised.
    u->PropagateRename("Ulla");
    EXPECT_EQ(demo->OwnerName(), "Ulla");
    // The container's owner name changed, but the table still shows the old one, as the catalog
    // was not marked as loaded.
    EXPECT_EQ(t->OwnerName(), "U");

    // Drops whatever the first rename recorded, so the check below sees the second one alone.
    calls.clear();
    catalog->SetCatalogLoaded(true);
    // The same rename again, now with the catalog loaded, reaches the table inside a begin and end
    // pair and without a cancel.
    u->PropagateRename("Ulla");
    EXPECT_EQ(t->OwnerName(), "Ulla");
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
    // The fixture destroys the catalog before the configuration, so the container must not keep a
    // pointer to it.
    demo->SetCatalog(nullptr);
}

TEST_F(CatalogTest, AWorkCopyFindsItsForeignKeyTargetAmongTheBaseTables) {
    TVODSchema& schema = catalog->DefaultSchema();
    TVODBaseTable* parent = AddTable(schema.BaseTables(), "Parent", 1);
    // The child is built in the temporary list and its parent in the base list, so a search of the
    // child's own list would not find the target.
    std::unique_ptr<TVODConfigObject> made = schema.TemporaryTables().NewItem();
    auto* copy = static_cast<TVODBaseTable*>(made.get());
    copy->SetName("Child");
    copy->AddRowIDColumn();
    copy->SetWorkCopy(true, false);
    schema.TemporaryTables().Add(copy);
    made.release();

    // Reuses the pointer, which is empty after the release above, to own the constraint until the
    // copy's list has taken it.
    made = copy->Constraints().NewItem();
    auto* key = static_cast<TVODConstraint*>(made.get());
    key->SetName("ToParent");
    key->SetConstraintType(vodconstraint::ForeignKey);
    key->SetTargetTable(parent);
    copy->Constraints().Add(key);
    made.release();
    key->ResetReferences();
    // Compares addresses: the target has to be the very table in the base list, not another object
    // of the same name.
    EXPECT_EQ(key->GetTargetTable(), parent);
}

}  // namespace
