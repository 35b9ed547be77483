// The tree changes of the index navigator: inserting a key with page splits
// and root growth, deleting one with merges into the left neighbour, page
// freeing and root collapse. Separators always equal the first key (and row
// ID) of the child they point to.

#include <memory>
#include <string>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodindexnav.h"

namespace vodindexnav_change {

constexpr char kMissingKey[] = "The index %s is missing a required key";

template <class F>
class TScopeExit {
public:
    explicit TScopeExit(F f) : f_(f) {}
    ~TScopeExit() { f_(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F f_;
};

}  // namespace vodindexnav_change

void TVODIndexNavigator::InsertKey(const TVODKeyValues& key, int32_t rowPointer) {
    SelectIndex();
    const bool empty = manager_->GetRootPage() == 0;
    // An append to the last leaf pins that leaf alone and gives it back
    // itself; every other change may pin a whole path.
    if (!empty && appending_ && AppendToLastLeaf(key, rowPointer))
        return;
    vodindexnav_change::TScopeExit release([this] { ReleasePath(); });
    if (empty) {
        TVODIndexLevel& level = work_[2];
        level.Page = manager_->AllocateBlock(kPageRootLeaf);
        if (level.Key)
            level.Key->SetPage(level.Page);
        else
            level.Key = std::make_unique<TVODIndexKey>(level.Page);
        manager_->SetRootPage(level.Page->GetBlockNo());
        level.Page->InsertKey(key, rowPointer, *level.Key);
        return;
    }
    lastLeaf_ = 0;
    const bool toLastLeaf = appending_ && DescendToLastLeafFor(key);
    int place = 0;
    if (!toLastLeaf) {
        // The descent's search of the leaf is the insert's own: the leaf is
        // searched once.
        TSearchArgs args;
        args.Kind = TVODPageSearch::KeyAndRow;
        args.Values = &key;
        args.InsertPlaceOf = &key;
        place = DescendForChange(args);
    }
    TVODIndexLevel& leaf = path_[depth_];
    // Keys that arrive in index order (a sorted result, ascending numbers)
    // all go to the last leaf: the next insert looks there first.
    appending_ = leaf.Page->GetNextBlock() == 0;
    const bool inserted = toLastLeaf ? leaf.Page->InsertKey(key, rowPointer, *leaf.Key, true)
                                     : leaf.Page->InsertKeyAt(key, rowPointer, *leaf.Key, place);
    if (inserted)
        Rebalance(depth_, leaf.Key->IsFirstItem());
    // A split of the leaf links it to a new last one.
    if (appending_ && leaf.Page->GetNextBlock() == 0) {
        lastLeaf_ = leaf.Page->GetBlockNo();
        lastLeafStamp_ = manager_->GetTreeStamp();
        lastLeafPage_ = leaf.Page;
    }
}

bool TVODIndexNavigator::AppendToLastLeaf(const TVODKeyValues& key, int32_t rowPointer) {
    if (!KnowsLastLeaf())
        return false;
    TVODIndexLevel& leaf = PathLevel(0);
    vodindexnav_change::TScopeExit release([this, &leaf] { ReleaseLevel(leaf); });
    // The leaf comes back from the cache without a read while the cache
    // still holds the buffer this navigator let go of as that leaf.
    ReleaseLevel(leaf);
    if (TVODIndexPage* kept = manager_->PinPageIfStillCached(lastLeaf_, lastLeafPage_)) {
        leaf.Page = kept;
        if (leaf.Key)
            leaf.Key->SetPage(kept);
        else
            leaf.Key = std::make_unique<TVODIndexKey>(kept);
    } else {
        bool retry = false;
        if (!ReadLevel(leaf, lastLeaf_, retry))
            return false;
        lastLeafPage_ = leaf.Page;
    }
    TVODIndexPage& page = *leaf.Page;
    // The key takes at most a new entry and an item: a page that holds
    // them needs no split. A key after the leaf's last one belongs in the
    // last leaf and leaves its first key, which its separators repeat, the
    // same.
    if (!page.IsLeaf() || page.GetNextBlock() != 0 ||
        page.GetUsedBytes() + page.GetEntrySize() + page.GetItemSize() > page.PageSize())
        return false;
    return page.AppendKey(key, rowPointer, *leaf.Key);
}

bool TVODIndexNavigator::DescendToLastLeafFor(const TVODKeyValues& key) {
    TSearchArgs args;
    args.LastItem = true;
    DescendForChange(args);
    TVODIndexLevel& leaf = path_[depth_];
    // Separators are the first key and row ID of their child, so a key
    // after the last leaf's first one belongs in the last leaf; the path
    // holds every level's last item, which is what a descent by the key
    // would have found.
    if (leaf.Page->GetEntryCount() > 0) {
        leaf.Key->First();
        if (leaf.Key->CompareKeyAndRow(key) < 0)
            return true;
    }
    ReleasePath();
    return false;
}

void TVODIndexNavigator::ReplaceSeparator(TVODIndexLevel& parent, TVODIndexPage* child) {
    TVODIndexKey first(child);
    first.First();
    parent.Page->DeleteKey(*parent.Key);
    parent.Page->InsertKey(first, child->GetBlockNo(), *parent.Key);
}

void TVODIndexNavigator::Rebalance(int32_t level, bool changedFirst) {
    for (;;) {
        TVODIndexPage* page = path_[level].Page;
        if (!page->IsOverfull()) {
            if (level == 0 || !changedFirst)
                return;
            TVODIndexLevel& parent = path_[level - 1];
            changedFirst = parent.Key->IsFirstItem();
            ReplaceSeparator(parent, page);
            --level;
            continue;
        }
        bool leaf = page->IsLeaf();
        TVODIndexLevel& split = work_[1];
        ReleaseLevel(split);
        split.Page = manager_->AllocateBlock(leaf ? kPageLeaf : kPageInternal);
        if (split.Key)
            split.Key->SetPage(split.Page);
        else
            split.Key = std::make_unique<TVODIndexKey>(split.Page);
        TVODIndexPage* newPage = split.Page;
        if (leaf) {
            int32_t oldNext = page->GetNextBlock();
            newPage->SetPriorPage(page->GetBlockNo());
            newPage->SetNextBlock(oldNext);
            page->SetNextBlock(newPage->GetBlockNo());
            if (oldNext != 0) {
                TVODIndexLevel& neighbour = work_[0];
                bool retry = false;
                if (!ReadLevel(neighbour, oldNext, retry))
                    manager_->RaiseCorrupt("The " + manager_->GetBlockKindName() +
                                           " changed during an update");
                neighbour.Page->SetPriorPage(newPage->GetBlockNo());
                ReleaseLevel(neighbour);
            }
        }
        page->SplitInto(*newPage);
        split.Key->First();
        if (page->IsRoot()) {
            SplitRoot(page, newPage);
            ReleaseLevel(split);
            return;
        }
        TVODIndexLevel& parent = path_[level - 1];
        bool parentFirst = false;
        if (!changedFirst) {
            TVODIndexKey scratch(parent.Page);
            parent.Page->InsertKey(*split.Key, newPage->GetBlockNo(), scratch);
        } else {
            // The lower page's first key moved too: its separator is
            // replaced as well.
            parentFirst = parent.Key->IsFirstItem();
            parent.Page->DeleteKey(*parent.Key);
            parent.Page->InsertKey(*split.Key, newPage->GetBlockNo(), *parent.Key);
            TVODIndexKey first(page);
            first.First();
            parent.Page->InsertKey(first, page->GetBlockNo(), *parent.Key);
        }
        ReleaseLevel(split);
        changedFirst = parentFirst;
        --level;
    }
}

void TVODIndexNavigator::SplitRoot(TVODIndexPage* oldRoot, TVODIndexPage* newPage) {
    if (oldRoot->GetPageType() == kPageRootLeaf) {
        oldRoot->SetPageType(kPageLeaf);
    } else {
        oldRoot->SetPageType(kPageInternal);
        manager_->IncInternalPageCount(1);
        manager_->IncInternalKeyCount(oldRoot->GetItemCount() + newPage->GetItemCount());
    }
    TVODIndexLevel& root = work_[2];
    ReleaseLevel(root);
    root.Page = manager_->AllocateBlock(kPageRoot);
    if (root.Key)
        root.Key->SetPage(root.Page);
    else
        root.Key = std::make_unique<TVODIndexKey>(root.Page);
    manager_->SetRootPage(root.Page->GetBlockNo());
    TVODIndexKey first(oldRoot);
    first.First();
    root.Page->InsertKey(first, oldRoot->GetBlockNo(), *root.Key);
    first.SetPage(newPage);
    root.Page->InsertKey(first, newPage->GetBlockNo(), *root.Key);
    ReleaseLevel(root);
}

void TVODIndexNavigator::DeleteKey(const TVODKeyValues& keyValues) {
    SelectIndex();
    const TVODIndexLayout& layout = manager_->CurrentLayout();
    auto missing = [&] {
        manager_->RaiseCorrupt(
            ComposeMessage(vodindexnav_change::kMissingKey, {layout.Index().GetName()}));
    };
    if (manager_->GetRootPage() == 0) {
        if (layout.IsTextIndex())
            return;
        missing();
    }
    vodindexnav_change::TScopeExit release([this] { ReleasePath(); });
    TSearchArgs args;
    args.Kind = TVODPageSearch::KeyAndRow;
    args.Values = &keyValues;
    if (DescendForChange(args) != 0) {
        if (layout.IsTextIndex())
            return;
        missing();
    }
    int32_t level = depth_;
    TVODIndexLevel& leaf = path_[level];
    bool changedFirst = leaf.Key->IsFirstItem();
    leaf.Page->DeleteKey(*leaf.Key);

    for (;;) {
        TVODIndexPage* page = path_[level].Page;
        uint8_t type = page->GetPageType();
        if (page->GetItemCount() > 0 && !page->IsUnderfull())
            break;
        if (type == kPageRootLeaf) {
            if (page->GetItemCount() == 0) {
                manager_->FreeBlock(page);
                manager_->SetRootPage(0);
            }
            return;
        }
        if (type == kPageRoot) {
            if (page->GetItemCount() == 0) {
                manager_->FreeBlock(page);
                manager_->SetRootPage(0);
                return;
            }
            if (page->GetItemCount() > 1)
                break;
            // The only child becomes the root.
            TVODIndexKey only(page);
            only.First();
            int32_t childNo = only.GetRowPointer();
            TVODIndexLevel& child = work_[0];
            bool retry = false;
            if (!ReadLevel(child, childNo, retry))
                manager_->RaiseCorrupt("The " + manager_->GetBlockKindName() +
                                       " changed during an update");
            manager_->FreeBlock(page);
            if (child.Page->IsLeaf()) {
                child.Page->SetPageType(kPageRootLeaf);
            } else {
                child.Page->SetPageType(kPageRoot);
                manager_->DecInternalPageCount(1);
                manager_->DecInternalKeyCount(child.Page->GetItemCount());
            }
            manager_->SetRootPage(childNo);
            child.Page->SetNextBlock(0);
            child.Page->SetPriorPage(0);
            ReleaseLevel(child);
            return;
        }
        bool removed = false;
        if (page->GetItemCount() == 0) {
            if (page->IsLeaf()) {
                bool retry = false;
                TVODIndexLevel& neighbour = work_[0];
                int32_t prior = page->GetPriorPage();
                int32_t next = page->GetNextBlock();
                if (prior != 0 && ReadLevel(neighbour, prior, retry)) {
                    neighbour.Page->SetNextBlock(next);
                    ReleaseLevel(neighbour);
                }
                if (next != 0 && ReadLevel(neighbour, next, retry)) {
                    neighbour.Page->SetPriorPage(prior);
                    ReleaseLevel(neighbour);
                }
            }
            manager_->FreeBlock(page);
            removed = true;
        } else if (page->IsLeaf() && page->GetPriorPage() != 0) {
            TVODIndexLevel& left = work_[0];
            bool retry = false;
            if (!ReadLevel(left, page->GetPriorPage(), retry))
                manager_->RaiseCorrupt("The " + manager_->GetBlockKindName() +
                                       " changed during an update");
            if (left.Page->GetEntryCount() > 0 && left.Page->CanHold(*page)) {
                bool joinFirst = false;
                if (!layout.IsPrimaryKey()) {
                    TVODIndexKey mine(page);
                    mine.First();
                    left.Key->Last();
                    joinFirst = left.Key->Compare(mine, 0, false) == 0;
                }
                int32_t next = page->GetNextBlock();
                int32_t leftNo = left.Page->GetBlockNo();
                page->MergeInto(*left.Page, joinFirst);
                left.Page->SetNextBlock(next);
                ReleaseLevel(left);
                if (next != 0) {
                    TVODIndexLevel& right = work_[1];
                    if (ReadLevel(right, next, retry)) {
                        right.Page->SetPriorPage(leftNo);
                        ReleaseLevel(right);
                    }
                }
                manager_->FreeBlock(page);
                removed = true;
            } else {
                ReleaseLevel(left);
            }
        }
        if (!removed)
            break;
        // The page is gone: its separator goes from the parent.
        TVODIndexLevel& parent = path_[level - 1];
        changedFirst = parent.Key->IsFirstItem();
        parent.Page->DeleteKey(*parent.Key);
        --level;
    }
    Rebalance(level, changedFirst);
}
