// What evaluation allocates, counted by replacing the global allocation
// functions of this executable (its own, so the layer suite keeps the
// sanitizer's checks of new and delete): a size written in SQL never
// reserves memory by itself, and evaluating a compiled expression again on
// rows no longer than the first allocates nothing.

#include <cstdlib>
#include <new>

#include "tests/engine/eval/evaltest_fixture.h"

namespace {

// Counted only while armed, so gtest's own bookkeeping stays out.
bool armed = false;
size_t allocations = 0;
size_t allocatedBytes = 0;

void* Allocate(size_t size) {
    if (armed) {
        ++allocations;
        allocatedBytes += size;
    }
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

// Counts what the action allocates.
struct TCount {
    size_t Allocations;
    size_t Bytes;
};

template <class TAction>
TCount Counting(TAction action) {
    allocations = 0;
    allocatedBytes = 0;
    armed = true;
    try {
        action();
    } catch (...) {
        armed = false;
        throw;
    }
    armed = false;
    return {allocations, allocatedBytes};
}

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, size_t) noexcept {
    std::free(block);
}

namespace evaltest {
namespace {

TEST_F(EvalTest, SizesWrittenInSqlReserveNothing) {
    row.Set("_Name", "Smith");
    for (const char* text : {"SUBSTRING(_Name FROM 1 FOR 100000000)",
                             "CAST(_Name AS VARCHAR(100000000))", "LEFT(_Name, 100000000)"}) {
        std::string result;
        const TCount count = Counting([&] { result = Eval(text); });
        EXPECT_EQ(result, "Smith") << text;
        EXPECT_LT(count.Bytes, size_t{1} << 20) << text;
    }
}

TEST_F(EvalTest, EvaluatingAgainOnShorterRowsAllocatesNothing) {
    const char* texts[] = {
        "_Name LIKE '%mi%'",
        "_Name || '-' || _Website",
        "SUBSTRING(_Name FROM 2 FOR 3)",
        "POSITION('mi' IN _Name)",
        "UPPER(_Name)",
        "LOWER(_Name) = 'smith'",
        "_Name + 'x'",
    };
    for (const char* text : texts) {
        row.Set("_Name", "Smithson and Sons");
        row.Set("_Website", "www.example.com");
        const std::string first = Eval(text);
        // Same length, then shorter.
        for (const char* name : {"Smithson and Song", "Smith", ""}) {
            row.Set("_Name", name);
            row.Set("_Website", "w");
            const TCount count = Counting([&] { standard.EvaluateExpression(last->Tree()); });
            EXPECT_EQ(count.Allocations, 0u) << text << " on '" << name << "'";
        }
        EXPECT_NE(first, "NULL") << text;
    }
}

TEST(EvalAllocTest, ALargeArrayCostsWhatItsUsedElementsDo) {
    TVODExprToken token(etkArrayVariable, 0);
    token.Name = "Big";
    token.SetDataType(kDataTypeInteger);
    const TCount count = Counting([&] {
        TVODArrayValuesValue array(token, 100000000);
        array.GetElement(100000000).SetAsInteger(7);
        array.GetElement(1).SetAsInteger(1);
        EXPECT_EQ(array.GetCardinality(), 100000000);
        EXPECT_EQ(array.GetElement(100000000).GetAsInteger(), 7);
    });
    EXPECT_LT(count.Bytes, size_t{1} << 20);
}

TEST(EvalAllocTest, CountingSeesAllocations) {
    // The counter works: a string longer than the small-string buffer is
    // one allocation.
    const TCount count = Counting([] {
        std::string text(1000, 'x');
        EXPECT_EQ(text.size(), 1000u);
    });
    EXPECT_EQ(count.Allocations, 1u);
    EXPECT_GE(count.Bytes, 1000u);
}

}  // namespace
}  // namespace evaltest
