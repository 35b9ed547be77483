/*
 * Gathers objects into a list, orders them so that referenced objects come first, and compares two
 * such lists to find what to create, alter and drop. Prepare does the first part once and then
 * rests on the prepared flag until Clear resets it. BuildDifference prepares both selections,
 * walks the target for creates and alters, then walks the current one backwards for drops. A
 * difference points at the current selection's own objects as well as its private copies, so those
 * objects must stay alive while it is used.
 */
#include "engine/catalog/vodconfig_selection.h"

#include "engine/catalog/vodconfig_systable.h"

namespace {

// Creates and drops always end their statements with this character.
constexpr char kScriptSeparator = '!';

using Col = TVODSystemColumn;
constexpr Col::Kind kName = Col::Kind::Name;
constexpr Col::Kind kClob = Col::Kind::Clob;

}  // namespace

// The list must not own its items: they belong to the collections they were gathered from or, in a
// difference, to copies_.
TVODSelectedConfigObjects::TVODSelectedConfigObjects(TVODConfigRoot* root)
    : TVODConfigObjects(root, false) {}

void TVODSelectedConfigObjects::RegisterIfReferencing(TVODConfigObject& object) {
    if (!Parent())
        return;
    for (int32_t i = 0; i < Count(); ++i) {
        if (GetItem(i)->ID() == object.ID())
            object.GetDependents().Add(Parent());
    }
}

void TVODSelectedConfigObjects::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    for (int32_t i = 0; i < Count(); ++i) {
        if (GetItem(i)->ID() == object.ID()) {
            // The sort may move the item, so the walk cannot go on by index; hence the return
            // right after it.
            GetItem(i)->SetID(newID);
            SortByID();
            return;
        }
    }
}

void TVODSelectedConfigObjects::Clear() {
    TVODConfigObjects::Clear();
    prepared_ = false;
}

void TVODSelectedConfigObjects::Prepare() {
    if (prepared_)
        return;
    Clear();
    SelectObjects();
    // Order numbers are handed out in list order where references leave a choice, so sorting by ID
    // first makes the result independent of the order in which SelectObjects found the items.
    SortByID();
    AssignDependencyOrder();
    SortByOrder();
    prepared_ = true;
}

// Order number 0 means not yet placed, so items must arrive with 0. Each pass numbers every item
// that no unplaced object holds back. With the list A, B, C, where A references B and B references
// C, the first pass gives C 1, the second B 2 and the third A 3.
void TVODSelectedConfigObjects::AssignDependencyOrder() {
    int32_t number = 0;
    int32_t total = Count();
    while (number < total) {
        bool progress = false;
        for (int32_t k = 0; k < total; ++k) {
            TVODConfigObject* item = GetItem(k);
            if (item->OrderNumber() != 0)
                continue;
            bool blocked = false;
            for (int32_t l = 0; l < total && !blocked; ++l) {
                TVODConfigObject* other = GetItem(l);
                blocked = l != k && other->OrderNumber() == 0 && other->IsReferencedBy(*item);
            }
            if (!blocked) {
                item->SetOrderNumber(++number);
                progress = true;
            }
        }
        // A pass that places nothing would repeat unchanged forever. Numbering the rest brings
        // number up to total and ends the loop; this also takes in items outside the cycle that
        // merely depend on it.
        if (!progress) {
            // A cycle: the rest follow in list order.
            for (int32_t k = 0; k < total; ++k) {
                if (GetItem(k)->OrderNumber() == 0)
                    GetItem(k)->SetOrderNumber(++number);
            }
        }
    }
}

void TVODSelectedConfigObjects::RemoveDuplicateIDs() {
    // Walking from the end keeps a deletion from shifting items still to be visited: 5, 5, 7, 7, 7
    // becomes 5, 7. An empty list starts at -1 and does nothing.
    for (int32_t i = Count() - 1; i >= 1; --i) {
        if (GetItem(i)->ID() == GetItem(i - 1)->ID())
            Delete(i);
    }
}

int32_t TVODSelectedConfigObjects::IndexOfSameObject(const TVODConfigObject& object) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (GetItem(i)->IsSameObject(object))
            return i;
    }
    return -1;
}

void TVODSelectedConfigObjects::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"ParentName", kName, 40, true, true},
                                {"ParentType", kName, 30, true, true},
                                {"Name", kName, 40, true, true},
                                {"Type", kName, 30, true, true},
                                {"CreateSQL", kClob, 0, true, false},
                                {"PostCreateSQL", kClob, 0, true, false},
                                {"PreDropSQL", kClob, 0, true, false},
                                {"DropSQL", kClob, 0, true, false}});
}

// ---- differences --------------------------------------------------------

TVODConfigObjectsDifference::~TVODConfigObjectsDifference() {
    // The list must not point at the copies while they go.
    TVODConfigObjects::Clear();
    FreeCopies();
}

void TVODConfigObjectsDifference::Clear() {
    TVODSelectedConfigObjects::Clear();
    FreeCopies();
}

// The list must be emptied before this runs, as both callers here do. Copies go newest first; they
// were made in target order, so one that references another goes before it.
void TVODConfigObjectsDifference::FreeCopies() {
    std::vector<std::unique_ptr<TVODConfigObject>> copies = std::move(copies_);
    copies_.clear();
    while (!copies.empty())
        copies.pop_back();
}

void TVODConfigObjectsDifference::BuildDifference(TVODSelectedConfigObjects& current,
                                                  TVODSelectedConfigObjects& target,
                                                  char separator) {
    Clear();
    current.Prepare();
    target.Prepare();
    for (int32_t t = 0; t < target.Count(); ++t) {
        TVODConfigObject* wanted = target.GetItem(t);
        int32_t found = current.IndexOfSameObject(*wanted);
        if (found < 0) {
            std::unique_ptr<TVODConfigObject> copy = current.NewObjectLike(*wanted);
            // No copy means the current side cannot make this kind, and the object is left out of
            // the difference.
            if (!copy)
                continue;
            TVODConfigObject* made = copy.get();
            // copies_ takes ownership before the object is filled, so a raise in Assign or
            // PrepareSQL does not lose it. The pointer stays good when the vector grows, since
            // only the unique_ptr moves.
            copies_.push_back(std::move(copy));
            made->Assign(*wanted, false);
            made->PrepareSQL(vodsql::Create, nullptr, kScriptSeparator);
            Add(made);
        } else {
            TVODConfigObject* existing = current.GetItem(found);
            existing->PrepareSQL(vodsql::Alter, wanted, separator);
            // Empty alter text means the two already agree, so the object is not listed.
            if (!existing->GetAlterSQL().empty())
                Add(existing);
        }
    }
    // With current A, B, C and target A, D, where A needs no change, the list ends up as D, C, B.
    for (int32_t c = current.Count() - 1; c >= 0; --c) {
        TVODConfigObject* existing = current.GetItem(c);
        bool kept = false;
        for (int32_t t = 0; t < target.Count() && !kept; ++t)
            kept = target.GetItem(t)->IsSameObject(*existing);
        if (kept)
            continue;
        existing->PrepareSQL(vodsql::Drop, nullptr, kScriptSeparator);
        Add(existing);
    }
}

void TVODConfigObjectsDifference::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"ParentName", kName, 40, true, true},
                                {"ParentType", kName, 30, true, true},
                                {"Name", kName, 40, true, true},
                                {"Type", kName, 30, true, true},
                                {"AlterSQL", kClob, 0, true, false}});
}

// Each row names two objects, the second through the Dependent columns.
void TVODDependencies::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"ParentName", kName, 40, true, true},
                                {"ParentType", kName, 15, true, true},
                                {"Name", kName, 40, true, true},
                                {"Type", kName, 15, true, true},
                                {"DependentParentName", kName, 40, true, true},
                                {"DependentParentType", kName, 15, true, true},
                                {"DependentName", kName, 40, true, true},
                                {"DependentType", kName, 40, true, true}});
}
