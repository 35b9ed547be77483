#pragma once
// TComponent: a named object that belongs to an owner component. The owner
// keeps the components it owns in creation order and frees them when it is
// freed; a component freed on its own first leaves its owner's list. Every
// insertion into and removal from an owner is told to the owner through
// Notification, which passes it on to all owned components. A component
// that must hear of the freeing of one outside its owner asks that one for
// FreeNotification.
//
// Forms are built in code: TLoadingBracket puts the components of a form
// in the loading state while their stored settings are applied and then
// calls Loaded on each in creation order.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/enumset.h"
#include "platform/rtl/persistent.h"

enum class TComponentStateItem { csLoading, csReading, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateItem>;
using enum TComponentStateItem;

enum class TOperation { opInsert, opRemove };
using enum TOperation;

class TLoadingBracket;

class TComponent : public TPersistent {
    VOD_CLASS(TComponent, TPersistent)

public:
    // Joins owner's components when owner is given; the owner then frees it.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    TPersistent* GetOwner() const override { return owner_; }

    const std::string& Name() const { return name_; }
    // Raises EComponentError for a name that is not an identifier or that
    // another component of the same owner already has (letter case ignored).
    // Descendants whose state follows the name override it.
    virtual void SetName(const std::string& name);
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag) { tag_ = tag; }

    int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
    // The owned component at index (0-based); raises EListError outside.
    TComponent* Components(int32_t index) const;
    // Position of this component in its owner's list, -1 without owner.
    int32_t ComponentIndex() const;
    // The owned component of that name (letter case ignored), or nullptr.
    TComponent* FindComponent(std::string_view name) const;

    // Takes component over from its current owner (if any).
    void InsertComponent(TComponent* component);
    // Gives up ownership without freeing; the component then has no owner.
    void RemoveComponent(TComponent* component);
    // Frees every owned component, the last created first.
    void DestroyComponents();

    TComponentState ComponentState() const { return state_; }
    // Marks this component and every owned one as being destroyed.
    void Destroying();
    void SetDesigning(bool value, bool setChildren = true);

    // Asks component to tell this one (through Notification with opRemove)
    // when it is freed. The request is mutual and harmless to repeat.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Told of component's insertion into or removal from this component's
    // list, or of the freeing of a component that asked for free
    // notification. Overrides call the inherited step, which passes the
    // news on to every owned component.
    virtual void Notification(TComponent* component, TOperation operation);

    // Called once all stored settings are applied; clears csLoading.
    virtual void Loaded();

protected:
    // Lets a descendant change the state flags its own life cycle needs.
    void SetComponentState(TComponentState state) { state_ = state; }

private:
    friend class TLoadingBracket;

    void ValidateRename(const TComponent* component, std::string_view newName) const;
    std::unique_ptr<TComponent> Extract(TComponent* component);

    TComponent* owner_ = nullptr;
    std::string name_;
    int32_t tag_ = 0;
    TComponentState state_;
    std::vector<std::unique_ptr<TComponent>> components_;  // owned, in creation order
    uint64_t componentsChanges_ = 0;         // bumped whenever components_ gains or loses one
    std::vector<TComponent*> freeNotifies_;  // mutual free-notification links
    TLoadingBracket* bracket_ = nullptr;     // open bracket this one waits in
};

// Brackets the building of a root component (a form) and its components in
// code. Create constructs a component and puts it in the loading state
// (csLoading and csReading) after its constructor ran, as reading it from a
// stored form would; Add does the same for a component made elsewhere.
// Finish (or the destructor, unless an exception is unwinding) clears
// csReading on all of them and calls Loaded on each in the order they
// joined, the root first. A component freed before Finish leaves the
// bracket.
class TLoadingBracket {
public:
    explicit TLoadingBracket(TComponent* root);
    ~TLoadingBracket();
    TLoadingBracket(const TLoadingBracket&) = delete;
    TLoadingBracket& operator=(const TLoadingBracket&) = delete;

    template <class T, class... Args>
    T* Create(Args&&... args) {
        T* component = new T(std::forward<Args>(args)...);
        Add(component);
        return component;
    }
    void Add(TComponent* component);
    void Finish();

private:
    friend class TComponent;
    void Forget(TComponent* component);
    void Release();

    std::vector<TComponent*> components_;
    bool finished_ = false;
};
