#include "engine/foundation/vodcast.h"

#include <gtest/gtest.h>

namespace vodcast_test {

// A small tree shaped like the object model's: a second base that moves the
// object's address in the derived class, a subclass of the class asked for,
// and a sibling that is none.
struct TBase {
    virtual ~TBase() = default;
    int base = 1;
};
struct TOtherBase {
    virtual ~TOtherBase() = default;
    int other = 2;
};
struct TItem : TBase, TOtherBase {
    int item = 3;
};
struct TSubItem : TItem {
    int sub = 4;
};
struct TSibling : TBase {};

TEST(VODCast, ExactOrDynamicCastAnswersAsDynamicCastDoes) {
    TItem item;
    TSubItem sub;
    TSibling sibling;
    TBase* objects[] = {&item, &sub, &sibling, nullptr};
    for (TBase* object : objects) {
        EXPECT_EQ(ExactOrDynamicCast<TItem>(object), dynamic_cast<TItem*>(object));
        EXPECT_EQ(ExactOrDynamicCast<TSubItem>(object), dynamic_cast<TSubItem*>(object));
        const TBase* constant = object;
        EXPECT_EQ(ExactOrDynamicCast<const TItem>(constant), dynamic_cast<const TItem*>(constant));
    }
    // Through the second base the address moves: the exact path must move it
    // back as dynamic_cast does.
    TOtherBase* second = &item;
    EXPECT_EQ(ExactOrDynamicCast<TItem>(second), &item);
    EXPECT_EQ(ExactOrDynamicCast<TItem>(second)->item, 3);
}

TEST(VODCast, CastLikeAnswersAsDynamicCastDoes) {
    TItem item;
    TItem self;
    TSubItem sub;
    TSubItem subSelf;
    TSibling sibling;
    // Same class as self, a subclass of self's class, a base-only object,
    // and self a subclass while the object is not.
    EXPECT_EQ(CastLike(static_cast<const TBase&>(item), static_cast<const TItem&>(self)), &item);
    EXPECT_EQ(CastLike(static_cast<const TBase&>(sub), static_cast<const TItem&>(self)), &sub);
    EXPECT_EQ(CastLike(static_cast<const TBase&>(sibling), static_cast<const TItem&>(self)),
              nullptr);
    EXPECT_EQ(CastLike(static_cast<const TBase&>(item), static_cast<const TItem&>(subSelf)), &item);
    EXPECT_EQ(CastLike(static_cast<const TOtherBase&>(sub), static_cast<const TItem&>(subSelf)),
              &sub);
}

TEST(VODCast, DynamicCastUnlessExactlyAnswersNullForTheKnownClassOnly) {
    TItem item;
    TSubItem sub;
    TSibling sibling;
    EXPECT_EQ((DynamicCastUnlessExactly<TItem, TSibling>(static_cast<TBase*>(&sibling))), nullptr);
    EXPECT_EQ((DynamicCastUnlessExactly<TItem, TSibling>(static_cast<TBase*>(&item))), &item);
    EXPECT_EQ((DynamicCastUnlessExactly<TItem, TSibling>(static_cast<TBase*>(&sub))), &sub);
    EXPECT_EQ((DynamicCastUnlessExactly<TItem, TSibling>(static_cast<TBase*>(nullptr))), nullptr);
}

}  // namespace vodcast_test
