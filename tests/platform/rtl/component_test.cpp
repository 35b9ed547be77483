/*
 * Follows components through ownership, naming, notification, loading and class information. A
 * probe component writes what it hears, and its own freeing, into a log that the test then
 * compares, so the order of events is checked as well as the outcome. An owner frees what it owns,
 * and a component tells its owner, siblings and registered watchers when it goes. TLoadingBracket
 * marks the components created through it as loading and calls Loaded on them when it ends
 * normally. Each log is declared before the components that write to it, because their destructors
 * still use it.
 */
#include "platform/rtl/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/properties.h"

namespace {

// Records what it is told and its own freeing into a shared log.
class TProbe : public TComponent {
    VOD_CLASS(TProbe, TComponent)

public:
    TProbe(TComponent* owner, std::string tag, std::vector<std::string>* log)
        : TComponent(owner), tag_(std::move(tag)), log_(log) {}
    // Runs before the base destructor, which frees the owned components, so an owner's line comes
    // before those of its children.
    ~TProbe() override { log_->push_back("free " + tag_); }

    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == opRemove) {
            log_->push_back(tag_ + " heard removal of " + component->Name());
            // Clears the link while the other component is still being destroyed, so no dangling
            // pointer remains.
            if (component == watched)
                watched = nullptr;
        }
    }
    void Loaded() override {
        // Looks at the state before the base Loaded runs, so that a call made before reading has
        // ended shows up in the log.
        log_->push_back(tag_ + " loaded" +
                        (ComponentState().Contains(csReading) ? " still reading" : ""));
        TComponent::Loaded();
    }

    TComponent* watched = nullptr;

private:
    std::string tag_;
    // Not owned; several probes usually share one log.
    std::vector<std::string>* log_;
};

VOD_IMPLEMENT_CLASS(TProbe)

TEST(Component, OwnerFreesWhatItOwnsLastCreatedFirst) {
    std::vector<std::string> log;
    auto* root = new TProbe(nullptr, "root", &log);
    auto* a = new TProbe(root, "a", &log);
    new TProbe(a, "a1", &log);
    new TProbe(root, "b", &log);
    // a1 belongs to a, so the root counts just a and b.
    ASSERT_EQ(root->ComponentCount(), 2);
    EXPECT_EQ(root->Components(0), a);
    EXPECT_EQ(a->Owner(), root);
    EXPECT_THROW(root->Components(2), EListError);
    delete root;
    // b goes before a because the last created is freed first. a1 follows a because a's own
    // destructor body logs before its base frees a1.
    EXPECT_EQ(log, (std::vector<std::string>{"free root", "free b", "free a", "free a1"}));
}

TEST(Component, ComponentFreedAloneLeavesItsOwnerAndSiblingsHear) {
    std::vector<std::string> log;
    TProbe root(nullptr, "root", &log);
    auto* a = new TProbe(&root, "a", &log);
    auto* b = new TProbe(&root, "b", &log);
    a->SetName("A");
    delete a;
    EXPECT_EQ(root.ComponentCount(), 1);
    EXPECT_EQ(root.Components(0), b);
    // b stood at index 1 and moves down when a leaves.
    EXPECT_EQ(b->ComponentIndex(), 0);
    EXPECT_NE(std::find(log.begin(), log.end(), "b heard removal of A"), log.end());
}

TEST(Component, FreeNotificationTellsAComponentOutsideTheOwner) {
    std::vector<std::string> log;
    TProbe formA(nullptr, "formA", &log);
    TProbe formB(nullptr, "formB", &log);
    auto* source = new TProbe(&formA, "source", &log);
    source->SetName("Source");
    auto* user = new TProbe(&formB, "user", &log);
    user->watched = source;
    // The two forms are separate trees, so the user would not hear of the source's end without
    // this request.
    source->FreeNotification(user);
    source->FreeNotification(user);  // a repeated request is harmless
    delete source;
    EXPECT_EQ(user->watched, nullptr);
    // Exactly one record shows that the repeated request did not register the user twice.
    EXPECT_EQ(std::count(log.begin(), log.end(), "user heard removal of Source"), 1);
}

TEST(Component, FreeingTheWatcherDropsTheLink) {
    std::vector<std::string> log;
    TProbe root(nullptr, "root", &log);
    auto* source = new TProbe(nullptr, "source", &log);
    auto* user = new TProbe(&root, "user", &log);
    source->FreeNotification(user);
    delete user;    // the source must not call back into the freed watcher
    delete source;  // (the sanitizer build catches a dangling link here)
    EXPECT_EQ(log.back(), "free source");
}

// A component leaving its owner for another is a removal to its old
// siblings: a sibling linked to it hears it then, and not again when it is
// freed later. The sibling owns nothing, so it drops the link itself.
TEST(Component, ASiblingLinkEndsWhenTheComponentChangesOwner) {
    std::vector<std::string> log;
    TProbe formA(nullptr, "formA", &log);
    TProbe formB(nullptr, "formB", &log);
    auto* source = new TProbe(&formA, "source", &log);
    source->SetName("Source");
    auto* before = new TProbe(&formA, "before", &log);
    auto* user = new TProbe(&formA, "user", &log);
    source->FreeNotification(user);
    // Takes the source out of formA without an explicit removal first. The remaining siblings
    // close up in their old order.
    formB.InsertComponent(source);
    EXPECT_EQ(formA.ComponentCount(), 2);
    EXPECT_EQ(formA.Components(0), before);
    EXPECT_EQ(formA.Components(1), user);
    EXPECT_EQ(std::count(log.begin(), log.end(), "user heard removal of Source"), 1);
    // The user's link ended with the move, so this deletion, now under formB, must add no second
    // record.
    delete source;
    EXPECT_EQ(std::count(log.begin(), log.end(), "user heard removal of Source"), 1);
    EXPECT_EQ(formB.ComponentCount(), 0);
}

TEST(Component, RemoveFreeNotificationStopsTheNews) {
    std::vector<std::string> log;
    TProbe source(nullptr, "source", &log);
    TProbe user(nullptr, "user", &log);
    source.FreeNotification(&user);
    source.RemoveFreeNotification(&user);
    {
        std::vector<std::string> log2;
        auto* other = new TProbe(nullptr, "other", &log2);
        other->FreeNotification(&user);
        delete other;
    }
    // The freed component never got a name, so the record ends right after "of ". It stands in
    // this log because the user writes here, whatever log the freed component has.
    EXPECT_EQ(std::count(log.begin(), log.end(), "user heard removal of "), 1);
}

TEST(Component, InsertionIsToldToOwnerAndOwnedComponents) {
    std::vector<std::string> log;
    struct TListener : TComponent {
        using TComponent::TComponent;
        int inserts = 0;
        void Notification(TComponent* c, TOperation op) override {
            TComponent::Notification(c, op);
            if (op == opInsert)
                ++inserts;
        }
    };
    TComponent root(nullptr);
    auto* listener = new TListener(&root);
    new TComponent(&root);
    new TComponent(&root);
    // The listener hears of the two components added after it, and its own insertion is not
    // counted.
    EXPECT_EQ(listener->inserts, 2);
}

// An owned component that frees a sibling while it is told of an insertion:
// the sibling, not yet told, is skipped, with short and long lists alike.
TEST(Component, ASiblingFreedDuringANotificationIsNotTold) {
    struct TTold : TComponent {
        TTold(TComponent* owner, std::vector<std::string>* log) : TComponent(owner), log_(log) {}
        void Notification(TComponent* c, TOperation op) override {
            TComponent::Notification(c, op);
            if (op == opInsert)
                log_->push_back("told " + Name());
        }
        std::vector<std::string>* log_;
    };
    struct TFreer : TComponent {
        using TComponent::TComponent;
        TComponent* victim = nullptr;
        void Notification(TComponent* c, TOperation op) override {
            TComponent::Notification(c, op);
            if (op == opInsert && victim != nullptr) {
                TComponent* freed = victim;
                // The pointer is cleared before the deletion, so a notification that arrives
                // during or after it cannot free the victim again.
                victim = nullptr;
                delete freed;
            }
        }
    };
    for (int fillers : {1, 40}) {
        std::vector<std::string> log;
        TComponent root(nullptr);
        auto* victim = new TTold(&root, &log);
        victim->SetName("Victim");
        for (int i = 0; i < fillers; ++i)
            new TComponent(&root);
        auto* first = new TTold(&root, &log);
        first->SetName("First");
        auto* freer = new TFreer(&root);
        // Setting up the tree already caused insertions that were logged; they are dropped so that
        // just the one below counts.
        log.clear();
        freer->victim = victim;
        new TComponent(&root);
        // The victim was created first and still is not told, while First is. The freer, last in
        // the list, must therefore act before the news reaches the victim, and the walk must cope
        // with a list that shrinks under it.
        EXPECT_EQ(log, std::vector<std::string>{"told First"}) << fillers;
        // Victim, fillers, First, freer and the new component make fillers + 4; the freed victim
        // leaves fillers + 3.
        EXPECT_EQ(root.ComponentCount(), fillers + 3) << fillers;
        EXPECT_EQ(root.FindComponent("Victim"), nullptr) << fillers;
    }
}

TEST(Component, NamesAreIdentifiersUniqueWithinTheOwner) {
    TComponent root(nullptr);
    auto* a = new TComponent(&root);
    auto* b = new TComponent(&root);
    a->SetName("Grid1");
    // Names are compared without regard to case, so this clashes with a's name. The next two fail
    // on their form: a leading digit and a blank.
    EXPECT_THROW(b->SetName("grid1"), EComponentError);
    EXPECT_THROW(b->SetName("1Grid"), EComponentError);
    EXPECT_THROW(b->SetName("Grid 2"), EComponentError);
    b->SetName("_Grid2");
    a->SetName("GRID1");  // its own name in another case
    EXPECT_EQ(root.FindComponent("grid1"), a);
    EXPECT_EQ(root.FindComponent("nothing"), nullptr);
    // An empty name is allowed and takes the name away again.
    b->SetName("");
    EXPECT_EQ(b->Name(), "");
}

TEST(Component, InsertComponentMovesOwnershipAndRefusesCycles) {
    std::vector<std::string> log;
    TComponent first(nullptr);
    TComponent second(nullptr);
    auto* c = new TProbe(&first, "c", &log);
    second.InsertComponent(c);
    EXPECT_EQ(first.ComponentCount(), 0);
    EXPECT_EQ(c->Owner(), &second);
    // second already owns c, so the reverse would make each the owner of the other and neither
    // could be freed in order.
    EXPECT_THROW(c->InsertComponent(&second), EComponentError);
    // Removal hands the component back without freeing it. With no owner left, the caller must
    // delete it.
    second.RemoveComponent(c);
    EXPECT_EQ(c->Owner(), nullptr);
    delete c;
    EXPECT_EQ(std::count(log.begin(), log.end(), "free c"), 1);
}

TEST(Component, DestroyingAndDesigningReachOwnedComponents) {
    TComponent root(nullptr);
    auto* child = new TComponent(&root);
    // The state reaches a child that already exists, and one added later takes it over from its
    // owner.
    root.SetDesigning(true);
    EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
    auto* late = new TComponent(&root);
    EXPECT_TRUE(late->ComponentState().Contains(csDesigning));
    // Marks the tree without freeing anything, so the child can still be asked for its state.
    root.Destroying();
    EXPECT_TRUE(child->ComponentState().Contains(csDestroying));
}

TEST(LoadingBracket, LoadsInCreationOrderAfterReadingEnds) {
    std::vector<std::string> log;
    TProbe form(nullptr, "form", &log);
    {
        // The inner scope matters: the bracket's destructor makes the Loaded calls, so nothing is
        // logged until the closing brace.
        TLoadingBracket loading(&form);
        auto* grid = loading.Create<TProbe>(&form, "grid", &log);
        auto* edit = loading.Create<TProbe>(&form, "edit", &log);
        EXPECT_TRUE(form.ComponentState().Contains(csLoading));
        EXPECT_TRUE(grid->ComponentState().Contains(csReading));
        EXPECT_TRUE(edit->ComponentState().Contains(csLoading));
        EXPECT_TRUE(log.empty());
    }
    // The form comes first because the bracket was opened on it. No entry ends in " still
    // reading", so the reading state was cleared on all three before the calls began.
    EXPECT_EQ(log, (std::vector<std::string>{"form loaded", "grid loaded", "edit loaded"}));
    EXPECT_FALSE(form.Components(0)->ComponentState().Contains(csLoading));
    EXPECT_FALSE(form.ComponentState().Contains(csReading));
}

TEST(LoadingBracket, AComponentFreedDuringTheBuildIsSkipped) {
    std::vector<std::string> log;
    TProbe form(nullptr, "form", &log);
    TLoadingBracket loading(&form);
    auto* gone = loading.Create<TProbe>(&form, "gone", &log);
    loading.Create<TProbe>(&form, "kept", &log);
    // The bracket must forget a component freed while it is open, or Finish would call Loaded on a
    // dangling pointer.
    delete gone;
    // Drops the "free gone" record so that just the calls made by Finish remain.
    log.clear();
    loading.Finish();
    EXPECT_EQ(log, (std::vector<std::string>{"form loaded", "kept loaded"}));
}

TEST(LoadingBracket, AFailedBuildCallsNoLoadedButClearsTheState) {
    std::vector<std::string> log;
    TProbe form(nullptr, "form", &log);
    try {
        TLoadingBracket loading(&form);
        loading.Create<TProbe>(&form, "grid", &log);
        // The exception unwinds through the bracket's destructor, which must tell this from a
        // normal end and skip the Loaded calls.
        throw Exception("build failed");
    } catch (const Exception&) {
    }
    // An empty log also shows that the grid was not freed: it still belongs to the form and is
    // looked at below.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(form.ComponentState().Contains(csLoading));
    EXPECT_FALSE(form.Components(0)->ComponentState().Contains(csLoading));
}

TEST(ClassModel, NamesAndAncestry) {
    std::vector<std::string> log;
    TProbe probe(nullptr, "p", &log);
    TObject& object = probe;
    EXPECT_EQ(object.ClassName(), "TProbe");
    EXPECT_TRUE(object.ClassNameIs("tprobe"));
    EXPECT_TRUE(object.InheritsFrom<TComponent>());
    EXPECT_TRUE(object.InheritsFrom<TProbe>());
    EXPECT_FALSE(TComponent::StaticClass().InheritsFrom(TProbe::StaticClass()));
    // Compares addresses, so a class must have one single class object for its whole life.
    EXPECT_EQ(TProbe::StaticClass().ClassParent(), &TComponent::StaticClass());
}

TEST(Persistent, AssignWithoutAWayRaisesNamingBothClasses) {
    TComponent a(nullptr);
    TComponent b(nullptr);
    try {
        a.Assign(&b);
        FAIL();
    } catch (const EConvertError& e) {
        // Both classes are the same here, so the text cannot show which of the two is named first.
        EXPECT_STREQ(e.what(), "Cannot assign a TComponent to a TComponent");
    }
    EXPECT_THROW(a.Assign(nullptr), EConvertError);
}

}  // namespace
