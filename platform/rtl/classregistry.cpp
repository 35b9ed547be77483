/*
 * Keeps one process-wide map from upper-cased class name to class record and answers lookups from
 * it. Registration, removal and GetClass take the lock themselves, and the bulk versions call the
 * single ones entry by entry, skipping null pointers. The map holds bare pointers, so a registered
 * record must outlive its entry.
 */
#include "platform/rtl/classregistry.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/persistent.h"
#include "platform/rtl/textcase.h"

namespace {

struct TRegistry {
    std::mutex lock;
    std::map<std::string, const TClassInfo*> classes;  // by upper-case name
};

// Built on the first call, so static initialisers elsewhere can register classes whatever order
// they run in.
TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

// The caller holds the lock. emplace leaves an existing entry alone, so comparing pointers tells a
// harmless repeat from a clash of two classes.
void RegisterOne(TRegistry& registry, const TClassInfo& cls) {
    const std::string key = UpperCase(cls.ClassName());
    auto [it, added] = registry.classes.emplace(key, &cls);
    if (!added && it->second != &cls) {
        throw EInvalidOperation("A class named " + cls.ClassName() + " already exists");
    }
}

}  // namespace

void RegisterClass(const TClassInfo& cls) {
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    const TClassInfo* persistent = &TPersistent::StaticClass();
    for (const TClassInfo* c = &cls; c != nullptr; c = c->ClassParent()) {
        if (c == persistent)
            break;
        RegisterOne(registry, *c);
        if (!c->InheritsFrom(*persistent))
            break;  // only persistent chains
    }
}

void RegisterClasses(std::initializer_list<const TClassInfo*> classes) {
    for (const TClassInfo* c : classes) {
        if (c != nullptr)
            RegisterClass(*c);
    }
}

void UnRegisterClass(const TClassInfo& cls) {
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto it = registry.classes.find(UpperCase(cls.ClassName()));
    // The record is compared too, so a class cannot remove another one that holds its name.
    // Ancestors stay registered.
    if (it != registry.classes.end() && it->second == &cls)
        registry.classes.erase(it);
}

void UnRegisterClasses(std::initializer_list<const TClassInfo*> classes) {
    for (const TClassInfo* c : classes) {
        if (c != nullptr)
            UnRegisterClass(*c);
    }
}

TClass GetClass(std::string_view name) {
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto it = registry.classes.find(UpperCase(name));
    return it == registry.classes.end() ? nullptr : it->second;
}

TClass FindClass(std::string_view name) {
    TClass cls = GetClass(name);
    if (cls == nullptr)
        throw EClassNotFound("Class " + std::string(name) + " not found");
    return cls;
}
