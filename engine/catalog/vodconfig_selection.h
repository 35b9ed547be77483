#pragma once
// Collections that serve scripts and dependency reports rather than
// storage. TVODSelectedConfigObjects lists objects gathered from one or
// more collections in dependency order (referenced objects first), so a
// script creates what others refer to before them and drops in reverse;
// every object's dependents list is one. TVODConfigObjectsDifference pairs
// a current and a target selection and keeps the objects to create, alter
// and drop, each with its prepared text. TVODDependencies only lays out the
// "Dependencies" information table.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_collection.h"

class TVODSelectedConfigObjects : public TVODConfigObjects {
public:
    explicit TVODSelectedConfigObjects(TVODConfigRoot* root);

    // For every item with object's ID, the object owning this selection
    // becomes a dependent of object.
    void RegisterIfReferencing(TVODConfigObject& object) override;
    // The first item with object's ID takes the new ID; the list is sorted
    // by ID again.
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override {}
    void RemoveReference(TVODConfigObject& object) override {}
    void Clear() override;
    std::string GetSystemTableName() const override { return "ConfigObjects"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;

    // Fills the list (subclasses call SelectInto of the collections they
    // cover).
    virtual void SelectObjects() {}
    // A new, empty object of object's kind made in the matching collection
    // of this selection's owner; null in the base.
    virtual std::unique_ptr<TVODConfigObject> NewObjectLike(const TVODConfigObject& object) {
        return nullptr;
    }

    // Once: fills the list and puts it into dependency order.
    void Prepare();
    void SortByID() { Sort(CompareByID); }
    void SortByOrder() { Sort(CompareByOrder); }
    // Numbers the items so that referenced objects come first; the objects
    // of a cycle keep list order.
    void AssignDependencyOrder();
    // Deletes every item whose ID equals its predecessor's (the list is
    // sorted by ID).
    void RemoveDuplicateIDs();
    int32_t IndexOfSameObject(const TVODConfigObject& object) const;

    bool IsPrepared() const { return prepared_; }

private:
    bool prepared_ = false;
};

class TVODConfigObjectsDifference : public TVODSelectedConfigObjects {
public:
    using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
    ~TVODConfigObjectsDifference() override;

    // Also frees the copies of the last build.
    void Clear() override;
    std::string GetSystemTableName() const override { return "ConfigDifference"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;

    // Lists the creates and alters that turn current into target, in
    // target's dependency order, then the drops in reverse order of
    // current. Creates and drops end their statements with "!", alters with
    // separator.
    virtual void BuildDifference(TVODSelectedConfigObjects& current,
                                 TVODSelectedConfigObjects& target, char separator);

    void FreeCopies();
    int32_t CopyCount() const { return static_cast<int32_t>(copies_.size()); }

private:
    // The objects made for items found only in the target.
    std::vector<std::unique_ptr<TVODConfigObject>> copies_;
};

class TVODDependencies : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "Dependencies"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};
