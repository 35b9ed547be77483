// The 23 information tables of a database, laid out on real base tables
// through Initialize, against a golden dump.

#include "engine/catalog/vodconfig_layouts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/foundation/vodtype.h"
#include "information_layouts_golden.h"
#include "table_fixture.h"

namespace {

// Runs the layouts on real TVODBaseTable objects in a TVODBaseTables list of its own, so the tests
// see what a table holds after Initialize and not just what a layout asks for.
class LayoutTest : public TableFixture {
protected:
    // Both flags are set on the list before a test adds a table to it. The golden test later
    // expects IsSystem on the tables made here, although MakeInformationTable sets nothing of the
    // kind on them.
    LayoutTest() {
        information.SetSystem(true);
        information.SetTransient(true);
    }

    // An information table of the layout, made as the database does.
    TVODBaseTable* MakeInformationTable(const TVODInformationTableLayout& layout) {
        // The unique_ptr keeps the item until Add has returned, so an Add that throws still frees
        // it. Only then does release give it up to the list, and the raw pointer handed back is
        // borrowed from there.
        std::unique_ptr<TVODConfigObject> made = information.NewItem();
        auto* table = static_cast<TVODBaseTable*>(made.get());
        table->SetName(layout.Name);
        table->SetReadOnly(true);
        // The layout function has to be in place before Initialize, which lays out the columns and
        // indexes from it.
        table->SetLayoutClass(layout.Define);
        information.Add(table);
        made.release();
        table->Initialize();
        return table;
    }

    // The spacing, the order and the words of this text are part of the golden dump. A change here
    // needs the same change in kInformationLayoutsGolden, even when no layout has moved.
    static std::string Dump(const TVODBaseTable& table) {
        std::string text = table.Name() + " blob " + std::to_string(table.GetBlobBlockSize()) +
                           " row " + std::to_string(table.GetMaxRowBufferSize()) + " index " +
                           std::to_string(table.GetMaxIndexBufferSize()) + " blobbuffer " +
                           std::to_string(table.GetMaxBlobBufferSize()) + "\n";
        const TVODColumns& columns = table.Columns();
        for (int32_t i = 0; i < columns.Count(); ++i) {
            const TVODColumn& c = *columns.GetColumn(i);
            text +=
                "  " + c.Name() + " " +
                GetDataTypeDeclaration(c.GetDataType(), c.GetSubType(), c.GetLength(),
                                       c.GetScale()) +
                (CollationHasFlag(c.GetCollation(), kCollationCaseInsensitiveBit) ? " CI" : "") +
                "\n";
        }
        for (int32_t i = 0; i < table.Indexes().Count(); ++i) {
            const TVODIndex& index = *table.Indexes().GetIndex(i);
            text +=
                "  index " + index.Name() + " type " + std::to_string(index.IndexType()) + " on";
            for (int32_t k = 0; k < index.Columns().Count(); ++k)
                text += " " + index.Columns().GetIndexColumn(k)->GetName();
            text += "\n";
        }
        return text;
    }

    TVODBaseTables information{config.get(), &catalog};
};

TEST_F(LayoutTest, TwentyThreeTablesMatchTheGoldenDump) {
    std::vector<TVODInformationTableLayout> layouts = InformationTableLayouts();
    ASSERT_EQ(layouts.size(), 23u);
    std::string dump;
    for (const TVODInformationTableLayout& layout : layouts) {
        TVODBaseTable* table = MakeInformationTable(layout);
        EXPECT_NO_THROW(table->Validate()) << layout.Name;
        EXPECT_EQ(table->Columns().GetColumn(0)->Name(), "__RowID");
        EXPECT_TRUE(table->IsSystem());
        dump += Dump(*table);
    }
    // The dumps are joined in the order InformationTableLayouts returns, so two swapped layouts
    // fail here as surely as a changed column.
    EXPECT_EQ(dump, kInformationLayoutsGolden);
}

// Define runs against a recorder, without a base table or Initialize, so the counts are those of
// the columns the layout function itself defines.
TEST_F(LayoutTest, NamedColumnCountsOfTheTableSideLayouts) {
    struct Case {
        const char* name;
        int32_t columns;
    } cases[] = {{"Tables", 20},         {"TemporaryTables", 12}, {"TablePrivileges", 4},
                 {"TableColumns", 24},   {"Constraints", 14},     {"ConstraintColumns", 4},
                 {"Indexes", 10},        {"IndexColumns", 6},     {"SchemaObjects", 8},
                 {"SchemaDifference", 5}};
    std::vector<TVODInformationTableLayout> layouts = InformationTableLayouts();
    for (const Case& c : cases) {
        auto found = std::find_if(layouts.begin(), layouts.end(),
                                  [&](const auto& l) { return l.Name == c.name; });
        // An assertion that ends the test, because found is dereferenced just below.
        ASSERT_NE(found, layouts.end()) << c.name;
        RecordingTable recorded;
        found->Define(recorded);
        EXPECT_EQ(static_cast<int32_t>(recorded.Columns.size()), c.columns) << c.name;
        EXPECT_EQ(recorded.Sizes, (std::vector<int32_t>{64, 4096, 8192, 4096})) << c.name;
    }
}

TEST_F(LayoutTest, InformationTablesGrantSelectToPublic) {
    // The layout is picked by position, so a new layout placed before it changes which table is
    // tested.
    TVODBaseTable* table = MakeInformationTable(InformationTableLayouts()[3]);
    // FindPrivilege answers a position: 0 or more when the role holds the privilege, negative when
    // it does not.
    EXPECT_GE(table->FindPrivilege(*config->PublicRole(), vodpriv::Select), 0);
    EXPECT_LT(table->FindPrivilege(*config->PublicRole(), vodpriv::Insert), 0);
    ASSERT_EQ(table->Constraints().Count(), 1);
    EXPECT_EQ(table->Constraints().GetConstraint(0)->Name(), "__PrimaryKey");
}

}  // namespace
