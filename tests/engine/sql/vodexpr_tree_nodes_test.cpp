#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "sqlparse_fixture.h"

namespace vodexpr_tree_nodes_test {

// An IN list of count items with a name, a string, a number and NULL
// mixed, so reused nodes must come out with every field fresh.
std::string LongList(int32_t count) {
    std::string text = "x IN (";
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ", ";
        switch (i % 4) {
            case 0:
                text += "'v" + std::to_string(i) + "'";
                break;
            case 1:
                text += std::to_string(i);
                break;
            case 2:
                text += "t.c" + std::to_string(i);
                break;
            default:
                text += "NULL";
                break;
        }
    }
    return text + ")";
}

constexpr uint32_t kFlags = ectxFilterExpr | ectxQueries | ectxColumnQualifier | ectxRowValues;

class TreeNodesTest : public sqltest::ParserTest {};

// Trees larger than the nodes a thread keeps for reuse, built and freed on
// different threads, parse to the same shapes every time; the sanitized
// build checks that no kept node is touched or lost.
TEST_F(TreeNodesTest, NodesFreedOnAnyThreadAreReusedIntact) {
    const std::string big = LongList(6000);
    const std::string small = "a + b * 2 = 'z' AND NOT (c IS NULL)";
    // Sub-queries: nodes with sixteen item slots beside those with eight.
    const std::string queries =
        "x IN (SELECT a, b FROM t WHERE c = 1) AND EXISTS (SELECT * FROM u, v WHERE u.k = v.k)";
    const std::string bigShape = Parse(kFlags, big);
    const std::string smallShape = Parse(kFlags, small);
    const std::string queriesShape = Parse(kFlags, queries);
    ASSERT_EQ(bigShape.rfind("(IN x", 0), 0u);
    ASSERT_EQ(queriesShape.rfind("ERROR", 0), std::string::npos) << queriesShape;

    // Built here, freed on another thread, which then builds its own.
    auto built = MakeExpr(kFlags, big);
    built->Compile();
    std::string otherBig;
    std::string otherSmall;
    std::string otherQueries;
    std::thread other([&] {
        built.reset();
        otherBig = Parse(kFlags, big);
        otherSmall = Parse(kFlags, small);
        otherQueries = Parse(kFlags, queries);
    });
    other.join();
    EXPECT_EQ(otherBig, bigShape);
    EXPECT_EQ(otherSmall, smallShape);
    EXPECT_EQ(otherQueries, queriesShape);

    for (int32_t round = 0; round < 3; ++round) {
        EXPECT_EQ(Parse(kFlags, small), smallShape);
        EXPECT_EQ(Parse(kFlags, queries), queriesShape);
        EXPECT_EQ(Parse(kFlags, big), bigShape);
    }
}

}  // namespace vodexpr_tree_nodes_test
