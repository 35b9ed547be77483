// The index navigator: descents, sequential steps on the private leaf copy,
// searches and estimates. The tree changes live in vodindexnav_change.cpp.

#include "engine/storage/vodindexnav.h"

#include <algorithm>

#include "engine/foundation/vodenv.h"

namespace {

// Releases the navigator's path when an operation ends, also on failure.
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

}  // namespace

TVODIndexNavigator::TVODIndexNavigator(TVODIndexManager* indexManager, int32_t indexNo)
    : manager_(indexManager), indexNo_(indexNo) {
    SelectIndex();
    // Room for the levels of any index but a very deep one at once: the
    // path grows as a descent goes deeper, and a navigator is made for
    // every statement that walks an index.
    path_.reserve(kPathLevelsReserved);
    path_.resize(2);
}

TVODIndexNavigator::~TVODIndexNavigator() {
    ReleasePath();
}

void TVODIndexNavigator::MakeLeafCopy() const {
    // An empty page bound to the navigator's index, as ClearPosition leaves
    // it; the manager's current index stays what it is.
    std::unique_ptr<TVODIndexPage> page = manager_->NewBuffer();
    page->BindIndex(indexNo_);
    currentKey_ = std::make_unique<TVODIndexKey>(page.get());
    scratchKey_ = std::make_unique<TVODIndexKey>(page.get());
    current_ = std::move(page);
}

TVODContainedIndexKeyValues& TVODIndexNavigator::Bounds() {
    if (!bounds_)
        bounds_ = std::make_unique<TVODContainedIndexKeyValues>(&manager_->Layout(indexNo_));
    return *bounds_;
}

void TVODIndexNavigator::SelectIndex() {
    manager_->SetCurrentIndexNo(indexNo_);
}

// ---- path -----------------------------------------------------------------------------------

bool TVODIndexNavigator::ReadLevel(TVODIndexLevel& level, int32_t pageNo, bool& retry,
                                   int32_t direction) {
    ReleaseLevel(level);
    TVODIndexPage* page = manager_->ReadBlockEx(pageNo, retry, direction);
    if (page == nullptr)
        return false;
    level.Page = page;
    if (level.Key)
        level.Key->SetPage(page);
    else
        level.Key = std::make_unique<TVODIndexKey>(page);
    return true;
}

void TVODIndexNavigator::ReleaseLevel(TVODIndexLevel& level) {
    if (level.Page != nullptr) {
        TVODIndexPage* page = level.Page;
        level.Page = nullptr;
        manager_->ReleaseBlock(page);
    }
}

void TVODIndexNavigator::ReleasePath() {
    for (TVODIndexLevel& level : path_)
        ReleaseLevel(level);
    for (TVODIndexLevel& level : work_)
        ReleaseLevel(level);
}

TVODIndexLevel& TVODIndexNavigator::PathLevel(int32_t depth) {
    // One level more than the depth reached, grown two at a time.
    if (depth + 1 >= static_cast<int32_t>(path_.size()))
        path_.resize(depth + 3);
    return path_[depth];
}

int TVODIndexNavigator::Descend(const TSearchArgs& args, bool& retry) {
    retry = false;
    leafSteps_ = 0;
    depth_ = 0;
    int32_t pageNo = manager_->GetRootPage();
    // The values are read once for every page of the descent (all of one
    // layout), not once a page.
    TVODPreparedKey prepared;
    const TVODIndexLayout* preparedFor = nullptr;
    bool fast = false;
    for (;;) {
        TVODIndexLevel& level = PathLevel(depth_);
        if (!ReadLevel(level, pageNo, retry))
            return 0;
        TVODIndexPage& page = *level.Page;
        // The root is the only page of a root type; a path longer than the
        // file has pages loops.
        if (page.IsRoot() != (depth_ == 0) || depth_ > manager_->GetBlockCount())
            manager_->RaiseCorrupt("Invalid " + manager_->GetBlockKindName() + " " +
                                   std::to_string(pageNo) + " in the index tree");
        int answer;
        if (args.Values == nullptr) {
            if (args.LastItem)
                level.Key->Last();
            else
                level.Key->First();
            answer = 0;
        } else {
            if (preparedFor != &page.Layout()) {
                preparedFor = &page.Layout();
                fast = preparedFor->Comparator().Prepare(*args.Values, prepared);
            }
            if (args.InsertPlaceOf && page.IsLeaf())
                answer = page.FindInsertPlace(
                    *level.Key, *args.InsertPlaceOf,
                    fast && args.InsertPlaceOf == args.Values ? &prepared : nullptr);
            else
                answer = page.Search(args.Kind, *level.Key, *args.Values, args.PartialLength,
                                     args.Linear, args.NoCase, fast ? &prepared : nullptr);
        }
        if (page.IsLeaf())
            return answer;
        pageNo = level.Key->GetRowPointer();
        if (args.LeafOnly)
            ReleaseLevel(level);
        ++depth_;
    }
}

int TVODIndexNavigator::DescendForChange(const TSearchArgs& args) {
    // Inside a write the table cannot change underneath; a read that still
    // asks for a retry found the caches refreshed and is repeated once.
    for (int attempt = 0;; ++attempt) {
        bool retry = false;
        int answer = Descend(args, retry);
        if (!retry)
            return answer;
        ReleasePath();
        if (attempt > 0)
            manager_->RaiseCorrupt("The " + manager_->GetBlockKindName() +
                                   " changed during an update");
    }
}

void TVODIndexNavigator::CopyLeaf() {
    TVODIndexLevel& leaf = path_[depth_];
    Leaf().AssignPage(*leaf.Page);
    LeafKey().SetPage(&Leaf());
    LeafKey().CopyPosition(*leaf.Key);
    ScratchKey().SetPage(&Leaf());
    copyStamp_ = manager_->GetChangeStamp();
    held_ = false;
}

void TVODIndexNavigator::RaiseBadLink(int32_t pageNo) const {
    manager_->RaiseCorrupt("Invalid next " + manager_->GetBlockKindName() + " pointer (" +
                           std::to_string(pageNo) + ")");
}

void TVODIndexNavigator::CheckLeafStep(int32_t pageNo, int32_t fromBlock, int32_t direction) {
    if (direction != leafStepDirection_) {
        leafStepDirection_ = direction;
        leafSteps_ = 0;
    }
    if (++leafSteps_ > manager_->GetBlockCount() || pageNo == fromBlock)
        RaiseBadLink(pageNo);
}

void TVODIndexNavigator::CheckSiblingLeaf(const TVODIndexLevel& level, int32_t pageNo) const {
    if (!level.Page->IsLeaf() || level.Page->GetEntryCount() == 0)
        RaiseBadLink(pageNo);
}

void TVODIndexNavigator::StepForward(const TVODValues& values, int32_t partialLength, bool& retry,
                                     bool noCase, int& answer) {
    TVODIndexLevel& leaf = path_[depth_];
    if (!leaf.Key->IsLastItem()) {
        leaf.Key->Next();
    } else {
        int32_t next = leaf.Page->GetNextBlock();
        if (next == 0)
            return;
        if (next == leaf.Page->GetBlockNo())
            RaiseBadLink(next);
        if (!ReadLevel(leaf, next, retry))
            return;
        CheckSiblingLeaf(leaf, next);
        leaf.Key->First();
    }
    answer = leaf.Key->Compare(values, partialLength, noCase);
}

bool TVODIndexNavigator::IsCompletePrimaryKey(const TVODValues& values,
                                              int32_t partialLength) const {
    const TVODIndexLayout& layout = manager_->CurrentLayout();
    return layout.IsPrimaryKey() && partialLength == 0 && values.Count() >= layout.ColumnCount();
}

// ---- TVODNavigator ----------------------------------------------------------------------

int64_t TVODIndexNavigator::GetRowCount() {
    SelectIndex();
    return manager_->GetLeafKeyCount();
}

void TVODIndexNavigator::ClearPosition() {
    forwardStepChecked_ = false;
    held_ = false;
    // A leaf copy not made yet is made clear.
    if (!current_)
        return;
    current_->Initialize();
    current_->BindIndex(indexNo_);
    currentKey_->SetPage(current_.get());
    scratchKey_->SetPage(current_.get());
}

int64_t TVODIndexNavigator::GetCurrentRowNo() {
    if (held_)
        return heldRow_;
    return HasCurrentKey() ? LeafKey().GetRowPointer() : 0;
}

int32_t TVODIndexNavigator::ReadAheadCount(int32_t direction, int32_t count) {
    // A held key's neighbours are not known without its leaf; the rows of
    // the walk that holds keys lie apart.
    if (held_ || !HasCurrentKey() || direction == kDirectionNone || count <= 1)
        return 1;
    return Leaf().CountSameRowPointer(LeafKey(), direction, count);
}

bool TVODIndexNavigator::PastEnd(int direction) {
    if (!HasCurrentKey())
        return false;
    return (IsRangeSet() && IsPastRange(LeafKey(), direction)) ||
           (IsConstrained() && MatchesConstraint(LeafKey()) == direction);
}

bool TVODIndexNavigator::IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) {
    stop = false;
    if (!HasCurrentKey())
        return true;
    const TVODKeyValues& key = PositionKey();
    const bool heldInRange = std::exchange(heldInRange_, false) && held_;
    int range = !heldInRange && IsRangeSet() ? CompareWithRange(key) : 0;
    int constraint = IsConstrained() ? MatchesConstraint(key) : 0;
    int farEnd = direction == kDirectionBackward ? -1 : 1;
    if (range == farEnd || constraint == farEnd)
        stop = true;
    return range == 0 && constraint == 0;
}

bool TVODIndexNavigator::First(bool& retry) {
    SelectIndex();
    retry = false;
    if (manager_->GetRootPage() == 0) {
        ClearPosition();
        AtBOF = AtEOF = true;
        return false;
    }
    {
        TScopeExit release([this] { ReleasePath(); });
        TSearchArgs args;
        args.LeafOnly = true;
        const TVODValues* start = IsRangeSet() ? GetRangeStartValues() : nullptr;
        if (start != nullptr) {
            args.Kind = TVODPageSearch::FirstKey;
            args.Values = start;
        }
        int answer = Descend(args, retry);
        if (retry)
            return false;
        if (start != nullptr && answer < 0) {
            StepForward(*start, 0, retry, false, answer);
            if (retry)
                return false;
        }
        CopyLeaf();
        AtBOF = true;
        AtEOF = false;
    }
    SkipToVisibleRow(kDirectionForward, retry);
    return !retry && !AtEOF;
}

bool TVODIndexNavigator::Last(bool& retry) {
    SelectIndex();
    retry = false;
    if (manager_->GetRootPage() == 0) {
        ClearPosition();
        AtBOF = AtEOF = true;
        return false;
    }
    {
        TScopeExit release([this] { ReleasePath(); });
        TSearchArgs args;
        args.LeafOnly = true;
        args.LastItem = true;
        const TVODValues* end = IsRangeSet() ? GetRangeEndValues() : nullptr;
        if (end != nullptr) {
            args.Kind = TVODPageSearch::LastKey;
            args.Values = end;
        }
        Descend(args, retry);
        if (retry)
            return false;
        CopyLeaf();
        AtBOF = false;
        AtEOF = true;
    }
    SkipToVisibleRow(kDirectionBackward, retry);
    return !retry && !AtBOF;
}

bool TVODIndexNavigator::Next(bool& retry) {
    SelectIndex();
    retry = false;
    if (manager_->GetRootPage() == 0) {
        ClearPosition();
        AtBOF = AtEOF = true;
        return false;
    }
    if (bool moved = false; held_ && MovedOnFromHeld(kDirectionForward, retry, moved))
        return moved;
    if (!HasCurrentKey())
        return First(retry);
    AtBOF = false;
    if (LeafKey().Next()) {
        if (PastEnd(1)) {
            LeafKey().Prior();
            AtEOF = true;
            SkipToVisibleRow(kDirectionBackward, retry);
            return false;
        }
        AtEOF = false;
    } else {
        int32_t next = Leaf().GetNextBlock();
        if (next == 0) {
            AtEOF = true;
            return false;
        }
        CheckLeafStep(next, Leaf().GetBlockNo(), kDirectionForward);
        TScopeExit release([this] { ReleasePath(); });
        TVODIndexLevel& level = work_[0];
        // Leaves written in key order lie in consecutive blocks: one disk
        // read then brings the following ones too.
        int32_t direction = next == Leaf().GetBlockNo() + 1 ? kDirectionForward : kDirectionNone;
        if (!ReadLevel(level, next, retry, direction))
            return false;
        CheckSiblingLeaf(level, next);
        level.Key->First();
        if ((IsRangeSet() && IsPastRange(*level.Key, 1)) ||
            (IsConstrained() && MatchesConstraint(*level.Key) == 1)) {
            AtEOF = true;
            ReleasePath();
            SkipToVisibleRow(kDirectionBackward, retry);
            return false;
        }
        Leaf().AssignPage(*level.Page);
        copyStamp_ = manager_->GetChangeStamp();
        LeafKey().SetPage(&Leaf());
        ScratchKey().SetPage(&Leaf());
        AtEOF = false;
    }
    // Both branches above found the new key not beyond the range end nor
    // the key constraint. The flag outlives this call when a walk of
    // SkipToVisibleRow stepped here: its next visibility test is of this key.
    forwardStepChecked_ = true;
    SkipToVisibleRow(kDirectionForward, retry);
    return !retry && !AtEOF;
}

bool TVODIndexNavigator::NextPastWholeLeaves(
    TVODSparseBitmap& bitmap, const std::function<bool(const TVODIndexKey&)>& wholeLeaf,
    bool& retry) {
    SelectIndex();
    retry = false;
    if (manager_->GetRootPage() == 0 || held_ || !HasCurrentKey() || !ShowsEveryKey() ||
        !LeafKey().IsLastItem())
        return Next(retry);
    AtBOF = false;
    TScopeExit release([this] { ReleasePath(); });
    // One leaf is pinned at a time: reading the next one lets go of it.
    TVODIndexLevel& level = work_[0];
    auto takeCopy = [&] {
        Leaf().AssignPage(*level.Page);
        copyStamp_ = manager_->GetChangeStamp();
        LeafKey().SetPage(&Leaf());
        ScratchKey().SetPage(&Leaf());
    };
    int32_t fromBlock = Leaf().GetBlockNo();
    int32_t next = Leaf().GetNextBlock();
    if (next == 0) {
        AtEOF = true;
        return false;
    }
    for (;;) {
        CheckLeafStep(next, fromBlock, kDirectionForward);
        const int32_t direction = next == fromBlock + 1 ? kDirectionForward : kDirectionNone;
        if (!ReadLevel(level, next, retry, direction))
            return false;
        CheckSiblingLeaf(level, next);
        level.Key->Last();
        if (!wholeLeaf(*level.Key)) {
            // Its keys are walked one by one from the copy, as after Next.
            takeCopy();
            AtEOF = false;
            forwardStepChecked_ = true;
            SkipToVisibleRow(kDirectionForward, retry);
            return !retry && !AtEOF;
        }
        level.Key->First();
        level.Key->AddPageRowsToBitmap(bitmap);
        fromBlock = next;
        next = level.Page->GetNextBlock();
        if (next == 0) {
            // The index ends with this leaf: the walk ends on its last key,
            // as Next leaves it there.
            takeCopy();
            LeafKey().Last();
            AtEOF = true;
            return false;
        }
    }
}

bool TVODIndexNavigator::AddRunFrom(TVODIndexKey& found, TVODSparseBitmap& bitmap,
                                    const std::function<bool(const TVODIndexKey&)>& inRun,
                                    bool& retry) {
    retry = false;
    // One key of the navigator's own stands on the last key of each leaf,
    // found's first: the level the next leaves pass through.
    TVODIndexLevel& level = work_[0];
    ReleaseLevel(level);
    if (level.Key)
        level.Key->SetPage(found.Page());
    else
        level.Key = std::make_unique<TVODIndexKey>(found.Page());
    level.Key->Last();
    if (!inRun(*level.Key)) {
        // The run ends on found's leaf, before its last key.
        do
            found.AddEntryRowsToBitmap(bitmap);
        while (found.Next() && inRun(found));
        return true;
    }
    found.AddPageRowsToBitmap(bitmap);
    int32_t fromBlock = found.Page()->GetBlockNo();
    int32_t next = found.Page()->GetNextBlock();
    // Found's leaf is let go of before the next is read, so that a walk of
    // passing reads takes every leaf through the one buffer; the next leaves
    // pass through the level, each let go of as the one after it is read.
    for (TVODIndexLevel& pinned : path_)
        if (pinned.Page == found.Page())
            ReleaseLevel(pinned);
    while (next != 0) {
        CheckLeafStep(next, fromBlock, kDirectionForward);
        const int32_t direction = next == fromBlock + 1 ? kDirectionForward : kDirectionNone;
        if (!ReadLevel(level, next, retry, direction))
            return false;
        CheckSiblingLeaf(level, next);
        TVODIndexKey& key = *level.Key;
        key.Last();
        if (!inRun(key)) {
            // The run ends on this leaf, before its last key.
            for (key.First(); inRun(key); key.Next())
                key.AddEntryRowsToBitmap(bitmap);
            break;
        }
        key.First();
        key.AddPageRowsToBitmap(bitmap);
        fromBlock = next;
        next = level.Page->GetNextBlock();
    }
    ReleaseLevel(level);
    return true;
}

bool TVODIndexNavigator::Prior(bool& retry) {
    SelectIndex();
    retry = false;
    if (manager_->GetRootPage() == 0) {
        ClearPosition();
        AtBOF = AtEOF = true;
        return false;
    }
    if (bool moved = false; held_ && MovedOnFromHeld(kDirectionBackward, retry, moved))
        return moved;
    if (!HasCurrentKey())
        return Last(retry);
    AtEOF = false;
    if (LeafKey().Prior()) {
        if (PastEnd(-1)) {
            LeafKey().Next();
            AtBOF = true;
            SkipToVisibleRow(kDirectionForward, retry);
            return false;
        }
        AtBOF = false;
    } else {
        int32_t prior = Leaf().GetPriorPage();
        if (prior == 0) {
            AtBOF = true;
            return false;
        }
        CheckLeafStep(prior, Leaf().GetBlockNo(), kDirectionBackward);
        TScopeExit release([this] { ReleasePath(); });
        TVODIndexLevel& level = work_[0];
        int32_t direction = prior == Leaf().GetBlockNo() - 1 ? kDirectionBackward : kDirectionNone;
        if (!ReadLevel(level, prior, retry, direction))
            return false;
        if (!level.Page->IsLeaf() || level.Page->GetEntryCount() == 0)
            manager_->RaiseCorrupt("Invalid prior " + manager_->GetBlockKindName() + " pointer (" +
                                   std::to_string(prior) + ")");
        level.Key->Last();
        if ((IsRangeSet() && IsPastRange(*level.Key, -1)) ||
            (IsConstrained() && MatchesConstraint(*level.Key) == -1)) {
            AtBOF = true;
            ReleasePath();
            SkipToVisibleRow(kDirectionForward, retry);
            return false;
        }
        Leaf().AssignPage(*level.Page);
        copyStamp_ = manager_->GetChangeStamp();
        LeafKey().SetPage(&Leaf());
        LeafKey().Last();
        ScratchKey().SetPage(&Leaf());
        AtBOF = false;
    }
    SkipToVisibleRow(kDirectionBackward, retry);
    return !retry && !AtBOF;
}

void TVODIndexNavigator::SkipToVisibleRow(int32_t direction, bool& retry) {
    if (!IsSkipping())
        hiddenSteps_ = 0;
    // The skip would find the position visible as it stands (or keep the
    // bounds as they are) and change nothing. A filter's scans come here
    // for every key they visit.
    if (ShowsEveryKey())
        return;
    TVODNavigator::SkipToVisibleRow(direction, retry);
}

void TVODIndexNavigator::StepOverHidden(int32_t direction, bool& retry) {
    const bool backward = direction == kDirectionBackward;
    const int side = backward ? -1 : 1;
    // A walk over hidden keys copies each leaf it reaches and seldom comes
    // back to one: a leaf it reads goes out uncached the first time.
    const bool passing = manager_->SetPassingReads(true);
    TScopeExit restore([this, passing] { manager_->SetPassingReads(passing); });
    if (held_) {
        // The held row is hidden after all (the row set changed): on from
        // the held key as a move would go.
        const THeldMove move = MoveFromHeld(direction, retry);
        if (retry || move != THeldMove::OnKey)
            return;
    }
    ++hiddenSteps_;
    const TVODKeyValues* target = nullptr;
    if (HasCurrentKey() && (hiddenSteps_ == 1 || hiddenSteps_ > kStepsBeforeJump)) {
        target = NextShownKey(LeafKey(), direction);
        // At the walk's first hidden key the target is known: only one in
        // the leaf at hand is worth the steps.
        if (target && hiddenSteps_ == 1 && LeafHoldsKey(*target, direction))
            target = nullptr;
    }
    if (target && !(IsRangeSet() && IsPastRange(*target, side)) &&
        !(IsConstrained() && MatchesConstraint(*target) == side)) {
        // A key the owner vouches for is held, its leaf not read.
        if (const int32_t row = VouchedRowOf(*target); row > 0) {
            HoldKey(*target, row);
            hiddenSteps_ = 0;
            return;
        }
        // One descent instead of a step per hidden key. The key left is
        // kept: should the index not hold the target (it changed since
        // the list was made), the walk goes back and steps after all.
        const TVODIndexLayout& layout = manager_->Layout(indexNo_);
        if (!jumpFrom_ || &jumpFrom_->Layout() != &layout)
            jumpFrom_ = std::make_unique<TVODContainedIndexKeyValues>(&layout);
        jumpFrom_->Assign(LeafKey());
        jumpFrom_->SetRowID(LeafKey().GetRowID());
        hiddenSteps_ = 0;
        if (GoToNearestKey(*target, retry) == 0 || retry)
            return;
        GoToNearestKey(*jumpFrom_, retry);
        if (retry)
            return;
    } else if (TVODSparseBitmap* shown = HasCurrentKey() ? ShownRows() : nullptr) {
        // Within the leaf copy: stop on the first key whose row the set
        // holds, which the walk then tests in full (range and constraint
        // included), or step on from the leaf's edge.
        int32_t moved = 0;
        const bool found = LeafKey().SkipToShownRow(*shown, !backward, moved);
        if (moved > 0) {
            KeysPassed(moved);
            forwardStepChecked_ = false;
            (backward ? AtEOF : AtBOF) = false;
        }
        if (found)
            return;
    }
    if (backward)
        Prior(retry);
    else
        Next(retry);
}

void TVODIndexNavigator::HoldKey(const TVODKeyValues& key, int32_t rowPointer) {
    const TVODIndexLayout& layout = manager_->Layout(indexNo_);
    if (!heldKey_ || &heldKey_->Layout() != &layout)
        heldKey_ = std::make_unique<TVODContainedIndexKeyValues>(&layout);
    heldKey_->Assign(key);
    heldKey_->SetRowID(key.GetRowID());
    heldRow_ = rowPointer;
    heldStamp_ = manager_->GetChangeStamp();
    held_ = true;
    heldInRange_ = false;
    forwardStepChecked_ = false;
    AtBOF = AtEOF = false;
}

bool TVODIndexNavigator::MovedOnFromHeld(int32_t direction, bool& retry, bool& moved) {
    moved = false;
    // Whatever happens, the range answer of the held key lives no longer
    // than this move.
    TScopeExit forget([this] { heldInRange_ = false; });
    const THeldMove move = MoveFromHeld(direction, retry);
    if (retry)
        return true;
    if (move == THeldMove::OnKey)
        return false;
    AtBOF = AtEOF = false;
    SkipToVisibleRow(direction, retry);
    moved = !retry && !(direction == kDirectionBackward ? AtBOF : AtEOF);
    return true;
}

TVODIndexNavigator::THeldMove TVODIndexNavigator::MoveFromHeld(int32_t direction, bool& retry) {
    retry = false;
    const int side = direction == kDirectionBackward ? -1 : 1;
    // While no block of the index changed since the key was held, the
    // owner's next vouched key is where the move goes.
    if (heldStamp_ == manager_->GetChangeStamp()) {
        int32_t row = 0;
        const TVODKeyValues* next = VouchedKeyAfter(*heldKey_, direction, row);
        // The whole range test, not only its far side: the visibility test
        // of the key this move holds (MovedOnFromHeld) then need not repeat
        // it.
        const int range = next && row > 0 && IsRangeSet() ? CompareWithRange(*next) : 0;
        if (next && row > 0 && range != side &&
            !(IsConstrained() && MatchesConstraint(*next) == side)) {
            HoldKey(*next, row);
            heldInRange_ = range == 0;
            return THeldMove::Moved;
        }
    }
    // Else the held key's leaf, read as the walk would have read it. A
    // Retry leaves the key held for the repeated move.
    const int answer = GoToNearestKey(*heldKey_, retry);
    if (retry || answer == 0 || !HasCurrentKey())
        return THeldMove::OnKey;
    // The index no longer holds the key: the nearest key found lies beyond
    // it on one side, where the move would have stepped to, or before it.
    return (answer > 0) == (side > 0) ? THeldMove::Beyond : THeldMove::OnKey;
}

bool TVODIndexNavigator::LeafHoldsKey(const TVODKeyValues& target, int32_t direction) {
    // The leaf's last key (first, walking backward) lies at or beyond the
    // target.
    ScratchKey().SetPage(&Leaf());
    if (direction == kDirectionBackward) {
        ScratchKey().First();
        return ScratchKey().CompareKeyAndRow(target) <= 0;
    }
    ScratchKey().Last();
    return ScratchKey().CompareKeyAndRow(target) >= 0;
}

int32_t TVODIndexNavigator::Find(const TVODValues& values, int32_t partialLength, bool& retry,
                                 bool noCase) {
    bool settled = false;
    return Search(values, partialLength, retry, noCase, nullptr, settled);
}

int32_t TVODIndexNavigator::FindOrSettle(const TVODValues& values, int32_t partialLength,
                                         bool& retry, bool noCase,
                                         const std::function<bool(TVODIndexKey&)>& settle,
                                         bool& settled) {
    const bool looks = ShowsEveryKey() && !IsRangeSet() && !IsConstrained();
    return Search(values, partialLength, retry, noCase, looks ? &settle : nullptr, settled);
}

int32_t TVODIndexNavigator::Search(const TVODValues& values, int32_t partialLength, bool& retry,
                                   bool noCase, const std::function<bool(TVODIndexKey&)>* settle,
                                   bool& settled) {
    settled = false;
    SelectIndex();
    retry = false;
    if (manager_->GetRootPage() == 0) {
        ClearPosition();
        AtBOF = AtEOF = true;
        return 1;
    }
    int c = CompareWithRange(values);
    if (c < 0) {
        First(retry);
        return c;
    }
    if (c > 0) {
        Last(retry);
        return c;
    }
    {
        TScopeExit release([this] { ReleasePath(); });
        TSearchArgs args;
        args.LeafOnly = true;
        args.Values = &values;
        args.PartialLength = partialLength;
        args.NoCase = noCase;
        if (IsCompletePrimaryKey(values, partialLength)) {
            args.Kind = TVODPageSearch::Exact;
        } else {
            args.Kind = TVODPageSearch::LowerBound;
            if (partialLength > 0 && values.Count() > 0) {
                uint32_t collation = Bounds().GetCollation(values.Count() - 1);
                ClearCollationFlags(collation);
                args.Linear = collation != 0;
            }
        }
        int answer = Descend(args, retry);
        if (!retry && answer < 0)
            StepForward(values, partialLength, retry, noCase, answer);
        if (retry)
            return 1;
        if (settle && (*settle)(*path_[depth_].Key)) {
            settled = true;
            return 0;
        }
        CopyLeaf();
        AtBOF = AtEOF = false;
    }
    SkipToVisibleRow(kDirectionNone, retry);
    if (retry)
        return 1;
    return HasCurrentKey() ? LeafKey().Compare(values, partialLength, noCase) : 1;
}

bool TVODIndexNavigator::IsWholePrimaryKey(const TVODValues& values) const {
    const TVODIndexLayout& layout = manager_->Layout(indexNo_);
    return layout.IsPrimaryKey() && values.Count() >= layout.ColumnCount();
}

bool TVODIndexNavigator::LookAtWholeKey(const TVODValues& values, bool noCase, bool& retry,
                                        const std::function<bool(TVODIndexKey&)>& look) {
    SelectIndex();
    retry = false;
    if (!ShowsEveryKey() || IsRangeSet() || IsConstrained() || !IsCompletePrimaryKey(values, 0) ||
        manager_->GetRootPage() == 0)
        return false;
    TScopeExit release([this] { ReleasePath(); });
    // The search Find makes for a whole primary key.
    TSearchArgs args;
    args.LeafOnly = true;
    args.Kind = TVODPageSearch::Exact;
    args.Values = &values;
    args.NoCase = noCase;
    const int answer = Descend(args, retry);
    if (retry || answer < 0)
        return false;
    return look(*path_[depth_].Key);
}

int32_t TVODIndexNavigator::FindOnward(const TVODValues& values, bool& retry, bool noCase,
                                       const TVODPreparedKey* given) {
    SelectIndex();
    if (noCase || held_ || !HasCurrentKey() || copyStamp_ != manager_->GetChangeStamp() ||
        manager_->GetRootPage() == 0 || IsRangeSet() || IsConstrained() ||
        IsCompletePrimaryKey(values, 0))
        return Find(values, 0, retry, noCase);
    // Leaves hold keys in index order: with the copy's first key before the
    // values no earlier leaf holds a key at or after them, and with its
    // last key at or after them no later leaf holds the first such key.
    TVODPreparedKey prepared;
    const TVODPreparedKey* fast = given;
    if (!fast && Leaf().Layout().Comparator().Prepare(values, prepared))
        fast = &prepared;
    ScratchKey().SetPage(&Leaf());
    // The entry the walk stands on ends the search when it is at or after
    // the values and the entry before it on the leaf is below them: the
    // next look-up of an ascending series (an inner join's after the keys
    // equal to the last one) mostly lands there. An entry below the values
    // tells that the copy's first key is below them too.
    const int32_t entry = LeafKey().Entry();
    if (LeafKey().ComparePrepared(values, fast, 0, false) >= 0) {
        if (entry == 0)
            return Find(values, 0, retry, false);
        ScratchKey().SetEntry(entry - 1);
        if (ScratchKey().ComparePrepared(values, fast, 0, false) < 0) {
            LeafKey().SetEntry(entry);
            return SettleOnward(values, fast, retry);
        }
        ScratchKey().First();
        if (ScratchKey().ComparePrepared(values, fast, 0, false) >= 0)
            return Find(values, 0, retry, false);
    }
    ScratchKey().Last();
    retry = false;
    if (ScratchKey().ComparePrepared(values, fast, 0, false) < 0) {
        // Past the copy's last key: the next leaf, which the copy links to
        // as the index does, holds the first key at or after the values
        // when its own last key is.
        const int32_t next = Leaf().GetNextBlock();
        if (next == 0)
            return Find(values, 0, retry, false);
        TScopeExit release([this] { ReleasePath(); });
        TVODIndexLevel& level = work_[0];
        const int32_t direction =
            next == Leaf().GetBlockNo() + 1 ? kDirectionForward : kDirectionNone;
        if (!ReadLevel(level, next, retry, direction))
            return 1;
        CheckSiblingLeaf(level, next);
        level.Key->Last();
        if (level.Key->ComparePrepared(values, fast, 0, false) < 0) {
            ReleasePath();
            return Find(values, 0, retry, false);
        }
        Leaf().AssignPage(*level.Page);
        copyStamp_ = manager_->GetChangeStamp();
        LeafKey().SetPage(&Leaf());
        ScratchKey().SetPage(&Leaf());
    }
    Leaf().Search(TVODPageSearch::LowerBound, LeafKey(), values, 0, false, false, fast);
    return SettleOnward(values, fast, retry);
}

int32_t TVODIndexNavigator::SettleOnward(const TVODValues& values, const TVODPreparedKey* fast,
                                         bool& retry) {
    leafSteps_ = 0;
    AtBOF = AtEOF = false;
    SkipToVisibleRow(kDirectionNone, retry);
    if (retry)
        return 1;
    return HasCurrentKey() ? LeafKey().ComparePrepared(values, fast, 0, false) : 1;
}

int TVODIndexNavigator::GoToNearestKey(const TVODKeyValues& keyValues, bool& retry) {
    SelectIndex();
    retry = false;
    if (manager_->GetRootPage() == 0) {
        ClearPosition();
        AtBOF = AtEOF = true;
        return 1;
    }
    {
        TScopeExit release([this] { ReleasePath(); });
        TSearchArgs args;
        args.LeafOnly = true;
        args.Kind = TVODPageSearch::KeyAndRow;
        args.Values = &keyValues;
        Descend(args, retry);
        if (retry)
            return 1;
        CopyLeaf();
        AtBOF = AtEOF = false;
    }
    return HasCurrentKey() ? LeafKey().CompareKeyAndRow(keyValues) : 1;
}

bool TVODIndexNavigator::FollowsLastKey(const TVODValues& values, bool& retry) {
    retry = false;
    if (!appending_)
        return false;
    SelectIndex();
    if (manager_->GetRootPage() == 0)
        return false;
    TScopeExit release([this] { ReleasePath(); });
    // The last leaf of the latest append, while the tree is unchanged since,
    // still holds the last key: no descent from the root to find it.
    if (KnowsLastLeaf()) {
        TVODIndexLevel& leaf = PathLevel(0);
        if (ReadLevel(leaf, lastLeaf_, retry) && leaf.Page->IsLeaf() &&
            leaf.Page->GetNextBlock() == 0 && leaf.Page->GetEntryCount() > 0) {
            leaf.Key->Last();
            return leaf.Key->Compare(values, 0, false) < 0;
        }
        ReleaseLevel(leaf);
        retry = false;
    }
    TSearchArgs args;
    args.LastItem = true;
    Descend(args, retry);
    if (retry)
        return false;
    TVODIndexLevel& leaf = path_[depth_];
    return leaf.Page->GetEntryCount() > 0 && leaf.Key->Compare(values, 0, false) < 0;
}

bool TVODIndexNavigator::HasKeyForRow(const TVODKeyValues& keyValues, int32_t rowPointer) {
    SelectIndex();
    if (manager_->GetRootPage() == 0)
        return false;
    TScopeExit release([this] { ReleasePath(); });
    TSearchArgs args;
    args.Kind = TVODPageSearch::KeyAndRow;
    args.Values = &keyValues;
    int answer = DescendForChange(args);
    return answer == 0 && path_[depth_].Key->GetRowPointer() == rowPointer;
}

bool TVODIndexNavigator::GoToSequenceNo(int64_t sequenceNo, bool& retry) {
    do {
        SelectIndex();
        retry = false;
        if (manager_->GetRootPage() == 0) {
            ClearPosition();
            AtBOF = AtEOF = true;
            return false;
        }
        int64_t n = manager_->GetLeafKeyCount();
        if (sequenceNo > n) {
            Last(retry);
        } else if (sequenceNo > n / 2) {
            Last(retry);
            for (int64_t i = 0; !retry && !AtBOF && i < n - sequenceNo; ++i)
                Prior(retry);
        } else {
            First(retry);
            for (int64_t i = 0; !retry && !AtEOF && i < sequenceNo - 1; ++i)
                Next(retry);
        }
    } while (retry);
    return HasCurrentKey();
}

int64_t TVODIndexNavigator::SequenceNo(bool high, const TVODValues& values, int32_t partialLength,
                                       bool& retry, bool noCase) {
    SelectIndex();
    retry = false;
    if (manager_->GetRootPage() == 0)
        return 0;
    TScopeExit release([this] { ReleasePath(); });
    TSearchArgs args;
    args.Values = &values;
    args.PartialLength = partialLength;
    args.NoCase = noCase;
    bool complete = IsCompletePrimaryKey(values, partialLength);
    if (high)
        args.Kind = complete ? TVODPageSearch::ExactLast : TVODPageSearch::UpperBound;
    else
        args.Kind = complete ? TVODPageSearch::Exact : TVODPageSearch::LowerBound;
    Descend(args, retry);
    if (retry)
        return 0;
    int64_t internalAverage = manager_->AverageInternalKeys();
    int64_t leafAverage = manager_->AverageLeafKeys();
    int64_t r = 0;
    for (int32_t level = 0; level <= depth_; ++level) {
        const TVODIndexLevel& at = path_[level];
        int64_t average = at.Page->IsLeaf() ? leafAverage : internalAverage;
        r = r * (average + 1) + at.Page->GetItemIndex(*at.Key);
    }
    return r;
}

int64_t TVODIndexNavigator::GetLowKeySequenceNo(const TVODValues& values, int32_t partialLength,
                                                bool& retry, bool noCase) {
    return SequenceNo(false, values, partialLength, retry, noCase);
}

int64_t TVODIndexNavigator::GetHighKeySequenceNo(const TVODValues& values, int32_t partialLength,
                                                 bool& retry, bool noCase) {
    return SequenceNo(true, values, partialLength, retry, noCase);
}

void TVODIndexNavigator::RefreshEdgeFlags(bool checkBOF, bool checkEOF, bool& retry) {
    SelectIndex();
    retry = false;
    if (manager_->GetRootPage() == 0 || !HasCurrentKey() ||
        (IsRangeSet() && CompareWithRange(PositionKey()) != 0)) {
        AtBOF = AtEOF = true;
        return;
    }
    if (checkBOF && !AtBOF) {
        bool eof = AtEOF;
        Prior(retry);
        if (retry)
            return;
        if (!AtBOF)
            Next(retry);
        AtEOF = eof;
    } else if (!checkBOF) {
        AtBOF = false;
    }
    if (retry)
        return;
    if (checkEOF && !AtEOF) {
        bool bof = AtBOF;
        Next(retry);
        if (retry)
            return;
        if (!AtEOF)
            Prior(retry);
        AtBOF = bof;
    } else if (!checkEOF) {
        AtEOF = false;
    }
}

int64_t TVODIndexNavigator::EstimateScanBytes(int64_t keyCount) {
    SelectIndex();
    return manager_->EstimateScanBytes(keyCount);
}
