/*
 * Checks how catalog objects are selected, ordered by reference, compared and described as system
 * tables. A FakeRoot holds named test items, an ItemSelection pulls them in when Prepare runs, and
 * the names are then read back in list order. For a difference, two such selections, the current
 * one and the wanted one, go into BuildDifference, and the resulting statements are read in the
 * order they would run. Each root is declared before the selections that refer to it, so it
 * outlives them.
 */
#include "engine/catalog/vodconfig_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog_fakes.h"

namespace vodconfig_selection_test {

// Selects every item of one collection; new objects are made in it.
class ItemSelection : public TVODSelectedConfigObjects {
public:
    // The base class gets the root of the collection, while items_ keeps a reference to the
    // collection itself, which must therefore outlive this selection.
    explicit ItemSelection(TestItems& items)
        : TVODSelectedConfigObjects(items.Root()), items_(items) {}
    void SelectObjects() override { items_.SelectInto(*this); }
    // The model object is ignored because the collection makes one kind of item. The new item goes
    // to the caller through the unique_ptr and is not added to the collection.
    std::unique_ptr<TVODConfigObject> NewObjectLike(const TVODConfigObject&) override {
        return items_.NewItem();
    }

private:
    TestItems& items_;
};

std::vector<std::string> Names(const TVODConfigObjects& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i)
        names.push_back(list.GetItem(i)->Name());
    return names;
}

// GetAlterSQL is asked of each entry, whether it stands for a create, an alter or a drop, so one
// list shows both the statements and their order.
std::vector<std::string> Texts(const TVODConfigObjects& list) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list.Count(); ++i)
        texts.push_back(list.GetItem(i)->GetAlterSQL());
    return texts;
}

TEST(SelectionTest, ReferencedObjectsComeFirstWhateverTheListOrder) {
    // C references B, B references A; every insertion order gives A, B, C.
    std::vector<std::string> order{"A", "B", "C"};
    // The order starts out sorted, so next_permutation walks through all six orders before it
    // returns false. Each pass needs a fresh root, since the insertion order is what varies.
    do {
        FakeRoot root;
        for (const std::string& name : order)
            root.Items.AddNamed(name, name == "A" ? "" : std::string(1, char(name[0] - 1)));
        ItemSelection selection(root.Items);
        selection.Prepare();
        EXPECT_EQ(Names(selection), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_TRUE(selection.IsPrepared());
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SelectionTest, CycleFollowsIDOrderAndInternalItemsStayOut) {
    FakeRoot root;
    // X and Y reference each other, so references alone cannot order them. Y is added first but
    // has ID 20, and X with ID 10 must come out ahead of it.
    root.Items.AddNamed("Y", "X")->SetID(20);
    root.Items.AddNamed("X", "Y")->SetID(10);
    root.Items.AddNamed("Internal")->SetInternal(true);
    ItemSelection selection(root.Items);
    selection.Prepare();
    EXPECT_EQ(Names(selection), (std::vector<std::string>{"X", "Y"}));
}

TEST(SelectionTest, DifferenceCreatesAltersAndDrops) {
    FakeRoot current;
    current.Items.AddNamed("Base");
    current.Items.AddNamed("Same");
    current.Items.AddNamed("Changed");
    current.Items.AddNamed("OldA");
    // OldB references OldA, so creation order would be OldA, OldB; the drops have to run the other
    // way round.
    current.Items.AddNamed("OldB", "OldA");  // dropped before what it references

    FakeRoot target;
    target.Items.AddNamed("Base");
    target.Items.AddNamed("Same");
    // Only the reference to Base sets this item apart from its namesake in the current root, and
    // that is enough for an ALTER. Base and Same match on both sides and yield no statement.
    target.Items.AddNamed("Changed", "Base");
    target.Items.AddNamed("Fresh", "Base");

    ItemSelection now(current.Items);
    ItemSelection wanted(target.Items);
    TVODConfigObjectsDifference difference(current.Root());
    difference.BuildDifference(now, wanted, ';');
    EXPECT_EQ(Texts(difference), (std::vector<std::string>{"ALTER Changed;", "CREATE Fresh!",
                                                           "DROP OldB!", "DROP OldA!"}));
    EXPECT_EQ(difference.CopyCount(), 1);
    // The copy is not in the target's collection.
    EXPECT_EQ(target.Items.Count(), 4);

    difference.Clear();
    EXPECT_EQ(difference.CopyCount(), 0);
    EXPECT_EQ(difference.Count(), 0);
}

TEST(SelectionTest, DependentsListRegistersItsOwner) {
    FakeRoot root;
    TestItem* a = root.Items.AddNamed("A");
    TestItem* b = root.Items.AddNamed("B");
    // b keeps a selection that lists a: b then depends on a.
    TVODSelectedConfigObjects refs(&root);
    // The parent is what gets registered: RegisterIfReferencing finds a in refs and enters b, not
    // refs, among a's dependents.
    refs.SetParent(b);
    refs.Add(a);
    refs.RegisterIfReferencing(*a);
    ASSERT_EQ(a->GetDependents().Count(), 1);
    EXPECT_EQ(a->GetDependents().GetItem(0), b);

    // The new ID is written through to the listed object itself. The list does not own a, which
    // still belongs to root.Items.
    refs.UpdateReferenceID(*a, 99);
    EXPECT_EQ(a->ID(), 99);
    EXPECT_EQ(refs.OwnsItems(), false);
}

TEST(SelectionTest, InformationTableLayouts) {
    RecordingTable objects;
    // A null root is enough here, because defining a layout needs no configuration behind the
    // list.
    TVODSelectedConfigObjects selection(nullptr);
    selection.DefineSystemTable(objects);
    EXPECT_EQ(selection.GetSystemTableName(), "ConfigObjects");
    EXPECT_EQ(objects.Columns.size(), 8u);
    EXPECT_EQ(objects.Indexes,
              (std::vector<std::string>{"ParentName", "ParentType", "Name", "Type"}));

    RecordingTable dependencies;
    TVODDependencies list(nullptr);
    list.DefineSystemTable(dependencies);
    EXPECT_EQ(list.GetSystemTableName(), "Dependencies");
    ASSERT_EQ(dependencies.Columns.size(), 8u);
    EXPECT_EQ(dependencies.Columns[1].Length, 15);
    EXPECT_EQ(dependencies.Columns[7].Name, "DependentType");
    EXPECT_EQ(dependencies.Columns[7].Length, 40);
    EXPECT_EQ(dependencies.Indexes.size(), 8u);

    RecordingTable difference;
    TVODConfigObjectsDifference diff(nullptr);
    diff.DefineSystemTable(difference);
    EXPECT_EQ(diff.GetSystemTableName(), "ConfigDifference");
    EXPECT_EQ(difference.Columns.back().Name, "AlterSQL");
}

}  // namespace vodconfig_selection_test
