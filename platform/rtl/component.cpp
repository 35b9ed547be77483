#include "platform/rtl/component.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/textcase.h"

VOD_IMPLEMENT_CLASS(
    TComponent, Publish::String("Name", &TComponent::Name, &TComponent::SetName).StoredIf(false),
    Publish::Integer("Tag", &TComponent::Tag, &TComponent::SetTag).WithDefault(0))

namespace {

bool IsValidIdent(std::string_view s) {
    auto letter = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    if (s.empty() || !(letter(s[0]) || s[0] == '_'))
        return false;
    return std::all_of(s.begin() + 1, s.end(), [&](unsigned char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '_';
    });
}

void EraseOne(std::vector<TComponent*>& list, TComponent* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

// Passes a notification on to each owned component. Kept out of line so
// that the many calls that end early (a leaf told of a sibling) do not pay
// for this frame.
[[gnu::noinline]] void TellOwnedComponents(
    const std::vector<std::unique_ptr<TComponent>>& components, const uint64_t& componentsChanges,
    TComponent* component, TOperation operation) {
    // An owned component may free siblings while it is told; walk a copy,
    // held on the stack for the usual short lists. Until the list changes,
    // every component of the copy is still owned and needs no search.
    constexpr size_t kInlineOwned = 32;
    TComponent* inlineOwned[kInlineOwned];
    std::vector<TComponent*> heapOwned;
    const size_t count = components.size();
    TComponent** owned = inlineOwned;
    if (count > kInlineOwned) {
        heapOwned.resize(count);
        owned = heapOwned.data();
    }
    for (size_t i = 0; i < count; ++i)
        owned[i] = components[i].get();
    const uint64_t changes = componentsChanges;
    for (size_t i = count; i-- > 0;) {
        TComponent* c = owned[i];
        bool stillOwned = changes == componentsChanges ||
                          std::any_of(components.begin(), components.end(),
                                      [&](const auto& p) { return p.get() == c; });
        if (stillOwned)
            c->Notification(component, operation);
    }
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
    if (owner != nullptr)
        owner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // Tell everyone linked by free notification, dropping each link first so
    // that an override that forgets the inherited step leaves nothing dangling.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        EraseOne(other->freeNotifies_, this);
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    if (owner_ != nullptr)
        owner_->RemoveComponent(this);
    if (bracket_ != nullptr)
        bracket_->Forget(this);
}

void TComponent::SetName(const std::string& name) {
    if (name == name_)
        return;
    if (!name.empty() && !IsValidIdent(name)) {
        throw EComponentError("'" + name + "' is not a valid component name");
    }
    if (owner_ != nullptr)
        owner_->ValidateRename(this, name);
    name_ = name;
}

void TComponent::ValidateRename(const TComponent* component, std::string_view newName) const {
    if (newName.empty())
        return;
    TComponent* other = FindComponent(newName);
    if (other != nullptr && other != component) {
        throw EComponentError("A component named " + std::string(newName) + " already exists");
    }
}

TComponent* TComponent::Components(int32_t index) const {
    if (index < 0 || index >= ComponentCount()) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return components_[static_cast<size_t>(index)].get();
}

int32_t TComponent::ComponentIndex() const {
    if (owner_ == nullptr)
        return -1;
    for (size_t i = 0; i < owner_->components_.size(); ++i) {
        if (owner_->components_[i].get() == this)
            return static_cast<int32_t>(i);
    }
    return -1;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    if (name.empty())
        return nullptr;
    for (const auto& c : components_) {
        if (SameText(c->name_, name))
            return c.get();
    }
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
    if (component == nullptr || component->owner_ == this)
        return;
    for (const TComponent* o = this; o != nullptr; o = o->owner_) {
        if (o == component)
            throw EComponentError("A component cannot own itself");
    }
    ValidateRename(component, component->name_);
    std::unique_ptr<TComponent> held;
    if (component->owner_ != nullptr) {
        TComponent* oldOwner = component->owner_;
        held = oldOwner->Extract(component);
        oldOwner->Notification(component, opRemove);
    } else {
        held.reset(component);
    }
    components_.push_back(std::move(held));
    ++componentsChanges_;
    component->owner_ = this;
    if (state_.Contains(csDesigning))
        component->SetDesigning(true);
    Notification(component, opInsert);
}

std::unique_ptr<TComponent> TComponent::Extract(TComponent* component) {
    // Searched from the back: owned components mostly leave in the reverse
    // order they came (an owner freeing its last-made ones first).
    auto rit = std::find_if(components_.rbegin(), components_.rend(),
                            [&](const auto& c) { return c.get() == component; });
    if (rit == components_.rend())
        return nullptr;
    auto it = std::prev(rit.base());
    std::unique_ptr<TComponent> held = std::move(*it);
    components_.erase(it);
    ++componentsChanges_;
    component->owner_ = nullptr;
    return held;
}

void TComponent::RemoveComponent(TComponent* component) {
    if (component == nullptr || component->owner_ != this)
        return;
    Notification(component, opRemove);
    // The caller takes over: ownership leaves the list without freeing.
    Extract(component).release();
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        std::unique_ptr<TComponent> last = std::move(components_.back());
        components_.pop_back();
        ++componentsChanges_;
        last->owner_ = nullptr;
        last.reset();
    }
}

void TComponent::Destroying() {
    if (state_.Contains(csDestroying))
        return;
    state_.Include(csDestroying);
    for (const auto& c : components_)
        c->Destroying();
}

void TComponent::SetDesigning(bool value, bool setChildren) {
    if (value) {
        state_.Include(csDesigning);
    } else {
        state_.Exclude(csDesigning);
    }
    if (setChildren) {
        for (const auto& c : components_)
            c->SetDesigning(value, true);
    }
}

void TComponent::FreeNotification(TComponent* component) {
    if (component == nullptr || component == this)
        return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) != freeNotifies_.end()) {
        return;
    }
    freeNotifies_.push_back(component);
    component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (component == nullptr)
        return;
    EraseOne(freeNotifies_, component);
    EraseOne(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    // Free-notification links are mutual, so a component with none has
    // nothing to drop; one that owns nothing has nobody to pass it on to.
    // Skipping both keeps the owner's pass over many owned components (a
    // dataset's fields told of each sibling) down to a call each.
    if (operation == opRemove && !freeNotifies_.empty())
        RemoveFreeNotification(component);
    if (components_.empty())
        return;
    TellOwnedComponents(components_, componentsChanges_, component, operation);
}

void TComponent::Loaded() {
    state_.Exclude(csLoading);
}

TLoadingBracket::TLoadingBracket(TComponent* root) {
    Add(root);
}

TLoadingBracket::~TLoadingBracket() {
    if (finished_)
        return;
    if (std::uncaught_exceptions() > 0) {
        Release();  // the build failed: no Loaded, only the flags go
        return;
    }
    try {
        Finish();
    } catch (...) {
        // A destructor cannot pass the error on; the caller that wants to
        // see it calls Finish itself. The states are released either way.
    }
}

void TLoadingBracket::Add(TComponent* component) {
    if (component == nullptr || finished_ || component->bracket_ == this)
        return;
    if (component->bracket_ != nullptr) {
        throw EComponentError("Component " + component->Name() + " is already loading");
    }
    component->bracket_ = this;
    component->state_.Include(csLoading).Include(csReading);
    components_.push_back(component);
}

void TLoadingBracket::Forget(TComponent* component) {
    EraseOne(components_, component);
}

void TLoadingBracket::Release() {
    finished_ = true;
    for (TComponent* c : components_) {
        c->bracket_ = nullptr;
        c->state_.Exclude(csLoading).Exclude(csReading);
    }
    components_.clear();
}

void TLoadingBracket::Finish() {
    if (finished_)
        return;
    finished_ = true;
    for (TComponent* c : components_)
        c->state_.Exclude(csReading);
    // Loaded of one component may free another: take each off the list
    // before calling it, so the list only holds those still waiting.
    try {
        while (!components_.empty()) {
            TComponent* c = components_.front();
            components_.erase(components_.begin());
            c->bracket_ = nullptr;
            c->Loaded();
        }
    } catch (...) {
        Release();
        throw;
    }
}
