#include <gtest/gtest.h>

#include "sqlparse_fixture.h"

namespace sqltest {
namespace vodexpr_tree_test {

class TreeTest : public ParserTest {
protected:
    // A parsed tree the test owns.
    PVODExprToken Tree(const std::string& text, uint32_t flags = ectxFilterExpr | ectxQueries |
                                                                 ectxColumnQualifier |
                                                                 ectxRowValues) {
        auto expr = MakeExpr(flags, text);
        expr->Compile();
        return CloneExprTokenTree(expr->Tree());
    }
    // A constant leaf that carries name, to tell the items apart.
    static PVODExprToken Leaf(const char* name) {
        auto token = std::make_unique<TVODExprToken>(etkConstant, 0);
        token->Name = name;
        return token;
    }
    // The names of node's items in order, "-" for an empty slot.
    static std::string Names(const TVODExprToken& node) {
        std::string text;
        for (int32_t i = 0; i < node.ItemCount(); ++i)
            text += node.Item(i) ? node.Item(i)->Name : std::string("-");
        return text;
    }
};

TEST_F(TreeTest, EqualityComparesShapeCodesNamesAndConstants) {
    EXPECT_TRUE(ExprTokenTreesEqual(Tree("a = 'abc'").get(), Tree("A = 'ABC'").get()));
    EXPECT_TRUE(ExprTokenTreesEqual(nullptr, nullptr));
    EXPECT_FALSE(ExprTokenTreesEqual(Tree("a = 1").get(), nullptr));
    EXPECT_FALSE(ExprTokenTreesEqual(Tree("a = 'abc'").get(), Tree("a = 'abd'").get()));
    EXPECT_FALSE(ExprTokenTreesEqual(Tree("a = 1").get(), Tree("a <> 1").get()));
    EXPECT_FALSE(ExprTokenTreesEqual(Tree("a = 1").get(), Tree("b = 1").get()));
    EXPECT_FALSE(ExprTokenTreesEqual(Tree("x IN (1, 2)").get(), Tree("x IN (1)").get()));
    EXPECT_FALSE(ExprTokenTreesEqual(Tree("a = 1").get(), Tree("a = 1.0").get()));
}

TEST_F(TreeTest, CloneRebindsReferencesToTheCopiedTables) {
    PVODExprToken query = Tree("SELECT a FROM t1, t2 WHERE t2.b = 1");
    TVODExprToken* from = query->Item(eqiFrom);
    TVODExprToken* second = from->Item(1);
    TVODExprToken* column = query->Item(eqiWhere)->Item(0)->Left();
    column->Reference = second;  // as the validater binds it
    from->Item(0)->Item(etiJoins)->Item(0)->SecondReference = second;

    PVODExprToken copy = CloneExprTokenTree(query.get());
    TVODExprToken* copiedSecond = copy->Item(eqiFrom)->Item(1);
    EXPECT_NE(copiedSecond, second);
    EXPECT_EQ(copy->Item(eqiWhere)->Item(0)->Left()->Reference, copiedSecond);
    EXPECT_EQ(copy->Item(eqiFrom)->Item(0)->Item(etiJoins)->Item(0)->SecondReference, copiedSecond);
    EXPECT_EQ(copy->Item(eqiWhere)->Item(0)->Parent, copy->Item(eqiWhere));
    EXPECT_EQ(copy->Parent, query->Parent);
    EXPECT_TRUE(ExprTokenTreesEqual(copy.get(), query.get()));
}

TEST_F(TreeTest, ItemSlots) {
    TVODExprToken node;
    EXPECT_EQ(node.ObjectID, -1);
    node.AddItem(std::make_unique<TVODExprToken>(etkConstant, 0));
    node.AddItem(std::make_unique<TVODExprToken>(etkColumnRef, 0));
    EXPECT_EQ(node.ItemCapacity(), 8);
    EXPECT_EQ(node.Item(0)->Parent, &node);

    node.InsertItem(node.ItemCount(), std::make_unique<TVODExprToken>(etkQuery, 0));
    EXPECT_EQ(node.Item(2)->Kind, etkQuery);  // inserting at the count appends
    PVODExprToken last = node.DeleteItem(2);
    EXPECT_EQ(last->Kind, etkQuery);
    EXPECT_EQ(node.ItemCount(), 2);
    EXPECT_EQ(node.Item(2), nullptr);
    node.InsertItem(0, nullptr);
    EXPECT_EQ(node.Item(0), nullptr);
    EXPECT_EQ(node.Item(1)->Kind, etkConstant);

    node.SetItemCount(9);
    EXPECT_EQ(node.ItemCapacity(), 16);
    EXPECT_EQ(node.Item(8), nullptr);
    node.SetItemCount(1);
    EXPECT_EQ(node.ItemCapacity(), 16);  // never shrinks
}

// A node's one item lies in the node itself until a second comes: every
// operation moves it between there and the storage of many, and frees it,
// as it does a stored item.
TEST_F(TreeTest, OneItemMovesToTheStorageOfManyIntact) {
    auto node = std::make_unique<TVODExprToken>(etkClause, eclList);
    node->AddItem(Leaf("a"));
    node->SetItem(0, Leaf("b"));  // frees a
    EXPECT_EQ(Names(*node), "b");
    EXPECT_EQ(node->ItemCapacity(), 8);
    node->InsertItem(0, Leaf("c"));  // b moves to the storage of many
    node->AddItem(Leaf("d"));
    EXPECT_EQ(Names(*node), "cbd");
    EXPECT_EQ(node->Item(1)->Parent, node.get());

    // A copy's one item, taken over, deleted, inserted and set empty.
    auto single = std::make_unique<TVODExprToken>(etkSelectItem, 0);
    single->SetItemCount(1);
    single->SetItem(0, node->DeleteItem(1));
    PVODExprToken copy = TVODExprToken::CopyOf(*single);
    EXPECT_EQ(Names(*copy), "-");
    copy->Assign(*single, true);
    EXPECT_EQ(Names(*copy), "b");
    EXPECT_EQ(copy->Item(0)->Parent, copy.get());
    EXPECT_EQ(single->ItemCount(), 0);
    PVODExprToken taken = copy->DeleteItem(0);
    EXPECT_EQ(copy->ItemCount(), 0);
    copy->InsertItem(0, std::move(taken));
    copy->AddItem(Leaf("e"));
    EXPECT_EQ(Names(*copy), "be");
    copy->SetItemCount(1);  // frees e
    EXPECT_EQ(copy->TakeItem(0)->Name, "b");
    EXPECT_EQ(Names(*copy), "-");

    // Trees of one-item nodes, in a chain deeper than a walk's first
    // frames, are walked and freed whole.
    auto chain = std::make_unique<TVODExprToken>(etkClause, eclList);
    TVODExprToken* end = chain.get();
    for (int32_t i = 0; i < 100; ++i)
        end = end->AddItem(std::make_unique<TVODExprToken>(etkClause, eclList));
    end->AddItem(Leaf("z"));
    int32_t visited = 0;
    ForEachExprTokenChildrenFirst(chain.get(), [&visited](TVODExprToken&) { ++visited; });
    EXPECT_EQ(visited, 102);
    PVODExprToken chainCopy = CloneExprTokenTree(chain.get());
    EXPECT_TRUE(ExprTokenTreesEqual(chainCopy.get(), chain.get()));
    node->SetItem(0, std::move(chain));
}

// Slots that were only counted (a column reference's two, a copy's before
// its items come) hold nothing until an item is stored; every operation
// then reads, moves and frees them as stored slots, below and above the
// sixteen that need no storage of their own.
TEST_F(TreeTest, EmptySlotsBehaveAsStoredOnes) {
    for (const int32_t count : {2, 16, 17, 40}) {
        SCOPED_TRACE(count);
        TVODExprToken node;
        node.SetItemCount(count);
        EXPECT_EQ(node.ItemCount(), count);
        EXPECT_EQ(node.Item(count - 1), nullptr);
        EXPECT_TRUE(node.IsLeaf() || count > 16);
        node.SetItem(count - 1, nullptr);  // an empty slot set empty
        EXPECT_EQ(node.DeleteItem(0), nullptr);
        EXPECT_EQ(node.TakeItem(0), nullptr);
        node.InsertItem(1, Leaf("a"));
        EXPECT_EQ(node.ItemCount(), count);
        EXPECT_EQ(node.Item(1)->Parent, &node);
        EXPECT_FALSE(node.IsLeaf());
        node.AddItem(nullptr);
        node.SetItem(count, Leaf("z"));
        EXPECT_EQ(Names(node), "-a" + std::string(count - 2, '-') + "z");
        PVODExprToken copy = TVODExprToken::CopyOf(node);
        EXPECT_EQ(copy->ItemCount(), count + 1);
        EXPECT_EQ(copy->Item(1), nullptr);
        copy->Assign(node, true);  // takes the items over
        EXPECT_EQ(Names(*copy), "-a" + std::string(count - 2, '-') + "z");
        EXPECT_EQ(copy->Item(count)->Parent, copy.get());
        EXPECT_EQ(node.ItemCount(), 0);
        copy->SetItemCount(1);  // frees the items cut off
        EXPECT_EQ(Names(*copy), "-");
        copy->SetItemCount(3);
        EXPECT_EQ(Names(*copy), "---");
        // Grown past its storage, a node's new slots are empty too, and a
        // deleted item's slot does not stay behind at the end.
        copy->SetItem(2, Leaf("b"));
        copy->SetItemCount(12);
        copy->SetItem(11, Leaf("c"));
        EXPECT_EQ(Names(*copy), "--b--------c");
        copy->SetItemCount(3);
        copy->SetItemCount(count + 20);
        copy->SetItem(count + 19, Leaf("y"));
        EXPECT_EQ(copy->DeleteItem(2)->Name, "b");
        copy->SetItemCount(count + 20);
        EXPECT_EQ(Names(*copy), std::string(count + 18, '-') + "y-");
        copy->SetItemCount(3);
        int32_t visited = 0;
        ForEachExprTokenChildrenFirst(copy.get(), [&visited](TVODExprToken&) { ++visited; });
        EXPECT_EQ(visited, 1);
    }
    // Empty slots added one by one past the sixteen that need no storage.
    TVODExprToken added;
    for (int32_t i = 0; i < 20; ++i)
        added.AddItem(nullptr);
    added.SetItem(19, Leaf("q"));
    EXPECT_EQ(Names(added), std::string(19, '-') + "q");
    // A long list made of empty slots and items alike, freed whole.
    TVODExprToken list;
    for (int32_t i = 0; i < 1000; ++i)
        list.AddItem(i % 3 == 0 ? Leaf("x") : nullptr);
    EXPECT_EQ(list.ItemCount(), 1000);
    EXPECT_EQ(list.Item(999)->Name, "x");
    EXPECT_EQ(list.Item(998), nullptr);
    EXPECT_EQ(list.ItemCapacity(), 1000);
}

TEST_F(TreeTest, TypeSettersNormalise) {
    TVODExprToken node;
    node.SetDataType(kDataTypeDecimal);
    node.SetScale(2);
    EXPECT_EQ(node.Scale, 2);
    node.SetScale(7);
    EXPECT_EQ(node.Scale, 2);  // Decimal keeps only 0..4
    node.SetDataType(kDataTypeInteger);
    EXPECT_EQ(node.Scale, 0);
    node.SetLength(10);
    EXPECT_EQ(node.Length, 0);  // an Integer has no length
    node.SetDataType(kDataTypeChar);
    node.SetLength(10);
    node.SetCaseInsensitive(true);
    EXPECT_TRUE(node.IsCaseInsensitive());
    node.SetCaseInsensitive(false);
    EXPECT_FALSE(node.IsCaseInsensitive());
    node.SetSubType(kSubTypeFixed);
    node.ClearCharSubType();
    EXPECT_EQ(node.SubType, kSubTypeVariable);

    TVODExprToken null(etkConstant, 0);
    null.Text = "null";
    EXPECT_TRUE(null.IsNullConstant());
    null.SetDataType(kDataTypeChar);
    EXPECT_FALSE(null.IsNullConstant());  // the string 'NULL'
}

TEST_F(TreeTest, PushDownNotRemovesEveryNot) {
    const struct {
        const char* text;
        const char* shape;
    } cases[] = {
        {"NOT (a >= 1 AND (b IS NULL OR c IN (1, 2)))",
         "(OR (< a Integer:1) (AND (IS-NOT-NULL b Unknown:NULL) (NOT-IN c Integer:1 Integer:2)))"},
        {"NOT (a = 1 OR b LIKE 'x%')", "(AND (<> a Integer:1) (NOT-LIKE b 'x%'))"},
        {"NOT (NOT c > 2)", "(> c Integer:2)"},
        {"NOT (a < 1 OR a <= 2 OR a > 3 OR a BETWEEN 1 AND 2 OR a CONTAINS 'x')",
         "(AND (AND (AND (AND (>= a Integer:1) (> a Integer:2)) (<= a Integer:3)) (NOT-BETWEEN a "
         "Integer:1 Integer:2)) (NOT-CONTAINS a 'x'))"},
        {"a = 1 AND b = 2", "(AND (= a Integer:1) (= b Integer:2))"},
    };
    for (const auto& c : cases) {
        PVODExprToken tree = TVODExprToken::PushDownNot(Tree(c.text), false);
        EXPECT_EQ(Shape(tree.get()), c.shape) << c.text;
        EXPECT_EQ(tree->Parent, nullptr);
    }
}

TEST_F(TreeTest, MirrorAndSearches) {
    PVODExprToken tree = Tree("1 < a AND (2 >= b OR NOT 3 = c)");
    tree->MirrorComparisons();
    EXPECT_EQ(Shape(tree.get()),
              "(AND (> a Integer:1) (OR (<= b Integer:2) (NOT (= c Integer:3))))");

    EXPECT_TRUE(Tree("1 + ABS(a) > 0")->ContainsColumnReference());
    EXPECT_FALSE(Tree("1 IN (SELECT a FROM t)")->ContainsColumnReference());
    EXPECT_TRUE(Tree("1 IN (SELECT a FROM t)")->ContainsSubquery());
    EXPECT_TRUE(Tree("f(1) = 2")->ContainsRoutineCall());
    EXPECT_TRUE(Tree("SUM(a) > 1", ectxAggregates)->ContainsAggregate());
    EXPECT_FALSE(Tree("ABS(a) > 1")->ContainsAggregate());
    EXPECT_TRUE(Tree("(a, b)")->IsColumnOrColumnRow());
    EXPECT_FALSE(Tree("(a, 1)")->IsColumnOrColumnRow());

    PVODExprToken columns = Tree("a + b * ABS(c) = d");
    std::string order;
    for (TVODExprToken* t = columns->NextColumnReference(nullptr); t;
         t = columns->NextColumnReference(t))
        order += t->Name;
    EXPECT_EQ(order, "abcd");
}

TEST_F(TreeTest, ScanKindCombination) {
    EXPECT_EQ(CombineOrScanKind(2, true, 0, false), 1);
    EXPECT_EQ(CombineOrScanKind(2, false, 0, false), 0);
    EXPECT_EQ(CombineOrScanKind(0, false, 2, true), 1);
    EXPECT_EQ(CombineOrScanKind(2, false, 2, false), 2);
    EXPECT_EQ(CombineAndScanKind(2, 0), 1);
    EXPECT_EQ(CombineAndScanKind(0, 0), 0);
}

TEST_F(TreeTest, SwapExprTokensExchangesOperands) {
    PVODExprToken tree = Tree("(a = 1 AND b = 2) AND c = 3");
    TVODExprToken* inner = tree->Left();
    SwapExprTokens(inner->Left(), tree->Right());
    EXPECT_EQ(Shape(tree.get()), "(AND (AND (= c Integer:3) (= b Integer:2)) (= a Integer:1))");
    EXPECT_EQ(tree->Right()->Parent, tree.get());
    EXPECT_EQ(inner->Left()->Parent, inner);
}

TEST_F(TreeTest, EnclosingQueries) {
    PVODExprToken query =
        Tree("SELECT a FROM (SELECT b FROM u WHERE b = 1) d UNION SELECT c FROM v WHERE c = 2");
    TVODExprToken* derived = query->Item(eqiFrom)->Item(0)->Item(etiQuery);
    TVODExprToken* inDerived = derived->Item(eqiWhere)->Item(0)->Left();
    EXPECT_EQ(inDerived->FindEnclosingQuery(), derived);
    EXPECT_EQ(inDerived->FindEnclosingStandaloneQuery(), query.get());
    TVODExprToken* operand = query->Item(eqiSetOperand);
    TVODExprToken* inOperand = operand->Item(eqiWhere)->Item(0)->Left();
    EXPECT_EQ(inOperand->FindEnclosingQuery(), operand);
    EXPECT_EQ(inOperand->FindEnclosingPlainQuery(), query.get());
}

// While an ancestor cache exists, a walk that passes enough operators
// records them; each column's enclosing query is still the one a walk
// without the cache finds, for chains shorter and longer than that, in a
// subquery's chain inside an outer chain and asked in any order.
TEST_F(TreeTest, EnclosingQueriesWithTheAncestorCacheMatchTheWalkWithout) {
    for (int operands : {1, 2, 7, 8, 9, 17, 40}) {
        std::string inner = "x = 0";
        std::string outer = "a = 0";
        for (int i = 1; i < operands; ++i) {
            inner += " OR x = " + std::to_string(i);
            outer += " OR a = " + std::to_string(i);
        }
        PVODExprToken query = Tree("SELECT a FROM t WHERE " + outer +
                                   " OR EXISTS (SELECT x FROM u WHERE " + inner + ") OR " + outer);
        std::vector<TVODExprToken*> columns;
        std::vector<TVODExprToken*> expected;
        ForEachExprToken(query.get(), [&](TVODExprToken& node) {
            if (node.Kind == etkColumnRef) {
                columns.push_back(&node);
                expected.push_back(node.FindEnclosingQuery());
            }
        });
        ASSERT_EQ(columns.size(), static_cast<size_t>(3 * operands + 2));
        for (bool backward : {false, true}) {
            TVODAncestorCache cache;
            for (size_t k = 0; k < columns.size(); ++k) {
                const size_t i = backward ? columns.size() - 1 - k : k;
                EXPECT_EQ(columns[i]->FindEnclosingQuery(), expected[i])
                    << operands << " operands, column " << i;
            }
            // A single condition's walks are short and record nothing; a
            // long chain's are recorded, so its walks stay short.
            if (operands == 1) {
                EXPECT_TRUE(cache.Query.empty());
            }
            if (operands == 40) {
                EXPECT_FALSE(cache.Query.empty());
            }
        }
    }
}

// Binds every qualified column of a query to the FROM table of that alias
// or name, as the validater does.
void BindColumns(TVODExprToken* token, TVODExprToken* query) {
    if (!token)
        return;
    if (token->Kind == etkQuery)
        query = token;
    if (token->Kind == etkColumnRef && query && !token->SchemaName.empty()) {
        const TVODExprToken* from = query->Item(eqiFrom);
        for (int32_t i = 0; from && i < from->ItemCount(); ++i)
            if (from->Item(i)->Alias == token->SchemaName ||
                from->Item(i)->Name == token->SchemaName)
                token->Reference = from->Item(i);
    }
    BindColumns(token->Left(), query);
    BindColumns(token->Right(), query);
    for (int32_t i = 0; i < token->ItemCount(); ++i)
        BindColumns(token->Item(i), query);
}

class JoinTest : public TreeTest {
protected:
    PVODExprToken Bound(const std::string& text) {
        PVODExprToken query = Tree(text, ectxQueries | ectxColumnQualifier);
        BindColumns(query.get(), nullptr);
        return query;
    }
    static TVODExprToken* From(const PVODExprToken& query, int32_t i) {
        return query->Item(eqiFrom)->Item(i);
    }
    static std::string FromNames(const PVODExprToken& query) {
        std::string names;
        for (int32_t i = 0; i < query->Item(eqiFrom)->ItemCount(); ++i)
            names += From(query, i)->Name;
        return names;
    }
};

TEST_F(JoinTest, ReverseJoinTurnsARightJoinAround) {
    PVODExprToken query = Bound("SELECT * FROM A RIGHT JOIN B ON B.x = A.y");
    TVODExprToken* b = From(query, 1);
    TVODExprToken* a = From(query, 0);
    EXPECT_FALSE(ReverseJoin(*query, eclRightOuterJoin, a, false));
    ASSERT_TRUE(ReverseJoin(*query, eclRightOuterJoin, b, false));
    EXPECT_EQ(FromNames(query), "BA");
    EXPECT_EQ(b->ObjectID, 0);
    EXPECT_EQ(a->ObjectID, 1);
    EXPECT_EQ(a->Item(etiJoins)->ItemCount(), 0);
    const TVODExprToken* join = b->Item(etiJoins)->Item(0);
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->Code, eclLeftOuterJoin);
    EXPECT_EQ(join->SecondReference, a);
    EXPECT_EQ(Shape(join->Item(0)), "(= A.y B.x)");
    EXPECT_TRUE(JoinsFitFromOrder(*query));
}

TEST_F(JoinTest, ReverseJoinFollowsAChainAndMovesJoinedTables) {
    PVODExprToken query = Bound("SELECT * FROM A JOIN B ON B.x = A.x JOIN C ON C.x = B.x, D");
    TVODExprToken* c = From(query, 2);
    ASSERT_TRUE(ReverseJoin(*query, eclInnerJoin, c, false));
    // B joined C, and A joined B: both are turned round, C comes first.
    EXPECT_EQ(FromNames(query).substr(0, 1), "C");
    EXPECT_EQ(FindJoinedFromItem(*query, eclInnerJoin, From(query, 0)), nullptr);
    EXPECT_TRUE(JoinsFitFromOrder(*query));
}

TEST_F(JoinTest, JoinQueries) {
    PVODExprToken query = Bound(
        "SELECT * FROM A LEFT JOIN B ON B.x = A.x JOIN C ON C.x = B.x WHERE A.x + C.y = 1 "
        "NOJOINOPTIMIZE");
    TVODExprToken* b = From(query, 1);
    TVODExprToken* c = From(query, 2);
    EXPECT_TRUE(query->HasSeveralFromTables());
    EXPECT_TRUE(query->HasNoJoinOptimize());
    EXPECT_FALSE(query->HasJoinOptimizeCosts());
    EXPECT_TRUE(HasWhereConditions(*query));
    EXPECT_TRUE(IsInnerJoinedTable(*query, c));
    EXPECT_FALSE(IsInnerJoinedTable(*query, b));
    EXPECT_TRUE(IsJoinedThroughInnerJoins(*query, eclLeftOuterJoin, c));
    EXPECT_FALSE(IsJoinedThroughInnerJoins(*query, eclRightOuterJoin, c));
    EXPECT_EQ(FindJoinedFromItem(*query, eclLeftOuterJoin, b), From(query, 0));
    EXPECT_TRUE(IsTableJoinedElsewhere(*query, nullptr, c));
    EXPECT_FALSE(IsTableJoinedElsewhere(*query, b->Item(etiJoins)->Item(0), c));

    const TVODExprToken* where = query->Item(eqiWhere)->Item(0);
    EXPECT_TRUE(where->CombinesTableColumns());
    EXPECT_TRUE(where->ContainsOuterColumnReference());
    const TVODExprToken* on = From(query, 0)->Item(etiJoins)->Item(0)->Item(0);
    EXPECT_FALSE(on->CombinesTableColumns());  // a comparison does not combine
    EXPECT_TRUE(ReferencesTable(on, b));
    EXPECT_FALSE(ReferencesTable(on, c));
    // A table is found inside the operands, calls and predicates of a
    // condition, however deep; a column of another table does not count.
    for (const char* condition :
         {"B.x = UPPER(LOWER(A.y))", "B.x BETWEEN 1 AND A.y + 1", "(B.x + A.y) * 2 = 1"}) {
        PVODExprToken joined = Bound(std::string("SELECT * FROM A JOIN B ON ") + condition);
        const TVODExprToken* tested = From(joined, 0)->Item(etiJoins)->Item(0)->Item(0);
        EXPECT_TRUE(ReferencesTable(tested, From(joined, 0))) << condition;
        EXPECT_FALSE(ReferencesTable(tested, nullptr)) << condition;
    }

    NumberFromItems(*query, true);
    EXPECT_EQ(c->ObjectID, 2);
    EXPECT_EQ(b->Item(etiJoins)->Item(0)->ObjectID, 0);

    // A join whose condition names a table two places further on does not
    // fit the FROM order.
    struct TFit {
        const char* Text;
        bool Fits;
    };
    for (const TFit& c :
         {TFit{"SELECT * FROM A JOIN B ON B.x = D.y, C, D", false},
          TFit{"SELECT * FROM A JOIN B ON B.x = C.y, C", false},  // two places on
          TFit{"SELECT * FROM A JOIN B ON B.x = A.y, C", true},
          TFit{"SELECT * FROM A, B JOIN C ON C.x = B.y", true},
          // Through AND, NOT and predicates.
          TFit{"SELECT * FROM A JOIN B ON B.x = 1 AND NOT (B.y BETWEEN 1 AND D.z), C, D", false},
          TFit{"SELECT * FROM A JOIN B ON B.x = 1 AND NOT (B.y BETWEEN 1 AND A.z), C, D", true}}) {
        PVODExprToken query = Bound(c.Text);
        EXPECT_EQ(JoinsFitFromOrder(*query), c.Fits) << c.Text;
    }
    // A condition nested deeper than the conditions the walk keeps at hand:
    // its innermost comparison still counts.
    std::string nested = "SELECT * FROM A JOIN B ON ";
    for (int i = 0; i < 20; ++i)
        nested += "B.x = 1 AND (";
    nested += "B.y = D.z" + std::string(20, ')') + ", C, D";
    EXPECT_FALSE(JoinsFitFromOrder(*Bound(nested)));
    // A new join goes after the last join whose table it needs; an inner
    // join that needs none goes before the outer joins.
    PVODExprToken outer = Bound("SELECT * FROM A LEFT JOIN B ON B.x = A.x, E JOIN F ON F.x = E.x");
    const TVODExprToken& needsE = *From(outer, 2)->Item(etiJoins)->Item(0);
    EXPECT_EQ(FindJoinInsertPosition(*From(outer, 0), needsE), 2);
    PVODExprToken free = Bound("SELECT * FROM A LEFT JOIN B ON B.x = A.x, E JOIN F ON F.x = 1");
    const TVODExprToken& needsNone = *From(free, 2)->Item(etiJoins)->Item(0);
    EXPECT_EQ(FindJoinInsertPosition(*From(free, 0), needsNone), 0);
}

TEST_F(TreeTest, InputParametersAreFoundInsideQueries) {
    PVODExprToken query =
        Tree("SELECT a FROM t WHERE a = ? OR b = 1", ectxQueries | ectxDynamicParams);
    EXPECT_FALSE(query->ContainsInputParameter());  // not yet declared
    TVODExprToken declaration(etkParamDecl, eprmIn);
    query->Item(eqiWhere)->Item(0)->Left()->Right()->Reference = &declaration;
    EXPECT_TRUE(query->ContainsInputParameter());
    declaration.Code = eprmOut;
    EXPECT_FALSE(query->ContainsInputParameter());
}

// An operator combines columns only when they belong to two different FROM
// tables: a query of two tables can, one of a single table never does.
TEST_F(JoinTest, OnlyColumnsOfTwoFromTablesCombine) {
    struct TCase {
        const char* Text;
        bool Combines;
    };
    for (const TCase& c : {TCase{"SELECT * FROM A, B WHERE A.x + B.y = 1", true},
                           TCase{"SELECT * FROM A, B WHERE A.x + A.y = 1", false},
                           TCase{"SELECT * FROM A WHERE A.x + A.y = 1", false},
                           // A comparison alone combines nothing, however
                           // deep its operands.
                           TCase{"SELECT * FROM A, B WHERE A.x = B.y", false},
                           TCase{"SELECT * FROM A, B WHERE -A.x = B.y", false},
                           // Predicates and calls combine their operands.
                           TCase{"SELECT * FROM A, B WHERE A.x BETWEEN B.y AND 3", true},
                           TCase{"SELECT * FROM A, B WHERE COALESCE(A.x, B.y) = 1", true},
                           TCase{"SELECT * FROM A, B WHERE A.x = B.y AND A.x = 1", true},
                           TCase{"SELECT * FROM A, B WHERE A.x = B.y OR A.z = 1", true},
                           TCase{"SELECT * FROM A, B WHERE A.x = 1 AND A.y = 2", false},
                           TCase{"SELECT * FROM A, B WHERE (A.x + A.y) * B.z = 1", true},
                           TCase{"SELECT * FROM A, B WHERE COALESCE(A.x, A.y, 1) = 1", false},
                           TCase{"SELECT * FROM A, B WHERE COALESCE(B.x, 1, A.y) = 1", true}}) {
        PVODExprToken query = Bound(c.Text);
        EXPECT_EQ(query->Item(eqiWhere)->Item(0)->CombinesTableColumns(), c.Combines) << c.Text;
    }
}

// The children-first walk meets Left, Right and the items in order, each
// node after its whole subtree and once only, leaves and empty item slots
// among them.
TEST(TreeWalkTest, ChildrenFirstVisitsEachNodeAfterItsSubtree) {
    auto node = [](const char* name) {
        auto token = std::make_unique<TVODExprToken>(etkConstant, 0);
        token->Name = name;
        return token;
    };
    PVODExprToken root = node("root");
    root->SetLeft(node("L"));
    PVODExprToken right = node("R");
    right->SetLeft(node("r1"));
    root->SetRight(std::move(right));
    root->SetItemCount(4);
    PVODExprToken a = node("A");
    a->SetLeft(node("a1"));
    a->SetRight(node("a2"));
    root->SetItem(0, std::move(a));
    root->SetItem(2, node("b"));
    PVODExprToken c = node("C");
    c->AddItem(node("c1"));
    PVODExprToken d = node("D");
    d->SetLeft(node("d1"));
    c->AddItem(std::move(d));
    root->SetItem(3, std::move(c));

    std::string order;
    ForEachExprTokenChildrenFirst(root.get(), [&order](TVODExprToken& token) {
        order += (order.empty() ? "" : " ") + token.Name;
    });
    EXPECT_EQ(order, "L r1 R a1 a2 A b c1 d1 D C root");

    order.clear();
    PVODExprToken leaf = node("leaf");
    ForEachExprTokenChildrenFirst(leaf.get(),
                                  [&order](TVODExprToken& token) { order += token.Name; });
    EXPECT_EQ(order, "leaf");

    // A chain deeper than the walk keeps on the stack: each level's Right
    // leaf still follows its Left subtree after the frames moved.
    constexpr int kDepth = 100;
    PVODExprToken chain = node("n99");
    std::string expected = "n99";
    for (int i = kDepth - 2; i >= 0; --i) {
        PVODExprToken parent = node(("n" + std::to_string(i)).c_str());
        parent->SetLeft(std::move(chain));
        parent->SetRight(node(("r" + std::to_string(i)).c_str()));
        expected += " r" + std::to_string(i) + " n" + std::to_string(i);
        chain = std::move(parent);
    }
    order.clear();
    ForEachExprTokenChildrenFirst(chain.get(), [&order](TVODExprToken& token) {
        order += (order.empty() ? "" : " ") + token.Name;
    });
    EXPECT_EQ(order, expected);
}

}  // namespace vodexpr_tree_test
}  // namespace sqltest
