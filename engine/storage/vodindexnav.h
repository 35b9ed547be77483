#pragma once
// Key-order access to one index of a table, and the B+-tree changes that
// keep the index in step with the rows.
//
// The navigator keeps a private copy of the leaf that holds its current
// key, so between calls no cache page stays pinned and the copy survives
// changes of the tree by others (the owner repositions it afterwards). A
// walk whose owner knows the next shown key and its row (a cursor's small
// filter result) may instead hold that key alone, its leaf read only when a
// move needs the keys around it (PositionKey).
// Each operation descends from the root through a path of pinned pages and
// releases them before it returns, also on failure; a read that then needs
// only the leaf lets go of each page above it on the way down. Reading operations take
// a Retry flag: when a page read finds that the table changed, the
// operation stops and answers with Retry set, and the caller repeats it.
//
// Cursor subclasses supply ranges and constraints through the virtual
// range and constraint operations; the base has neither.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/foundation/vodvalues.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodnavigate.h"

// One level of a descent: a pinned page and a key positioned on it.
struct TVODIndexLevel {
    TVODIndexPage* Page = nullptr;
    std::unique_ptr<TVODIndexKey> Key;
};

class TVODIndexNavigator : public TVODNavigator {
public:
    TVODIndexNavigator(TVODIndexManager* indexManager, int32_t indexNo);
    ~TVODIndexNavigator() override;

    // ---- ranges and constraints (none in the base) --------------------------
    virtual bool IsRangeSet() { return false; }
    virtual const TVODValues* GetRangeStartValues() { return nullptr; }
    virtual const TVODValues* GetRangeEndValues() { return nullptr; }
    // -1 before the range start, 1 after its end, 0 inside.
    virtual int CompareWithRange(const TVODValues& key) { return 0; }
    // Whether key lies beyond the range on one side (-1 before the start,
    // 1 after the end): CompareWithRange(key) == side, which a subclass may
    // answer with one comparison.
    virtual bool IsPastRange(const TVODValues& key, int side) {
        return CompareWithRange(key) == side;
    }
    virtual bool IsConstrained() { return false; }
    // -1, 0 or 1 against the constraint in the same sense.
    virtual int MatchesConstraint(const TVODValues& key) { return 0; }
    // True where IsRowVisible answers True for every key (no range, no
    // constraint, no rows hidden): no step then looks for a visible key.
    virtual bool ShowsEveryKey() const { return false; }

    // ---- maintenance --------------------------------------------------------
    // Adds a key (values and, outside the primary key, the row ID).
    virtual void InsertKey(const TVODKeyValues& key, int32_t rowPointer);
    // Makes the navigator's index the manager's current index.
    virtual void SelectIndex();
    // Removes a key; an absent key raises 601 except in text indexes.
    virtual void DeleteKey(const TVODKeyValues& keyValues);

    // ---- TVODNavigator ------------------------------------------------------
    int64_t GetRowCount() override;
    void ClearPosition() override;
    bool IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) override;
    int64_t GetCurrentRowNo() override;
    int32_t ReadAheadCount(int32_t direction, int32_t count) override;
    int32_t Find(const TVODValues& values, int32_t partialLength, bool& retry,
                 bool noCase) override;
    bool GoToRowNo(int64_t rowNo, bool& retry) override { return false; }
    bool GoToSequenceNo(int64_t sequenceNo, bool& retry) override;
    bool First(bool& retry) override;
    bool Next(bool& retry) override;
    bool Prior(bool& retry) override;
    bool Last(bool& retry) override;
    void SkipToVisibleRow(int32_t direction, bool& retry) override;
    // At the first hidden key of a walk when the key NextShownKey names
    // lies beyond the current leaf, and after kStepsBeforeJump steps over
    // hidden keys in one walk, moves straight to that key when it lies
    // inside the range and the key constraint and the index holds it; else
    // one step. Steps inside a leaf are cheaper than a descent when shown
    // rows lie close.
    void StepOverHidden(int32_t direction, bool& retry) override;
    static constexpr int32_t kStepsBeforeJump = 8;
    // The nearest key after from in the direction (1 forward, 2 backward)
    // whose row may be visible, when the owner of the walk knows every such
    // key: the keys between from and it all have hidden rows. Null when it
    // does not know or there is none.
    virtual const TVODKeyValues* NextShownKey(const TVODIndexKey& from, int32_t direction) {
        return nullptr;
    }
    // The rows a walk may show, when the owner hides every row outside
    // them whatever its key (a filtered cursor's row set): the walk then
    // passes the hidden keys of one leaf by testing their rows in the set
    // alone, without a visibility test and a step per key. Null when the
    // owner asks more of a row.
    virtual TVODSparseBitmap* ShownRows() { return nullptr; }
    // Told the number of keys a walk passed that way.
    virtual void KeysPassed(int32_t count) {}
    // The row of a key NextShownKey has just answered, when the owner
    // vouches that the index holds that key, pointing to that row, as it
    // stands: the walk then stands on the key without descending to its
    // leaf (a held position, see PositionKey). 0 when it does not.
    virtual int32_t VouchedRowOf(const TVODKeyValues& key) { return 0; }
    // The nearest key after from in the direction whose row may be
    // visible, as NextShownKey answers, with its row in rowPointer, when
    // the owner vouches for it as VouchedRowOf does: a walk from a held
    // position goes on to it without reading a leaf. Null otherwise.
    virtual const TVODKeyValues* VouchedKeyAfter(const TVODKeyValues& from, int32_t direction,
                                                 int32_t& rowPointer) {
        return nullptr;
    }

    // Find of full-length values for a walk that meets its keys in index
    // order (an inner join looking up one outer row after another): when
    // the leaf copy is still the index's leaf (the file's change stamp has
    // not moved since it was taken) and values lie after its first key and
    // not after its last, or not after the last key of the leaf it links
    // to, the key is searched in that leaf, without a descent. Otherwise (a
    // case-insensitive search, a range, a key constraint, the whole primary
    // key), Find. A caller that compares the same values with keys itself
    // passes them prepared (as the leaf's comparator prepares them), so
    // they are read once for its comparisons and the search's.
    int32_t FindOnward(const TVODValues& values, bool& retry, bool noCase,
                       const TVODPreparedKey* prepared = nullptr);
    // Find for a walk that may end on the leaf its search lands on and
    // keeps no position after (a user filter's look-up of one value, whose
    // leaves are read once). Where every key shows and no range or
    // constraint applies, settle is called with the key Find would stand
    // on, on the cached leaf while it is pinned. When it answers True the
    // walk is done there: no private leaf copy is made, the position stays
    // what it was, settled is set and the answer is 0. Otherwise, and where
    // settle answers False (leaving the key where it found it), as Find.
    int32_t FindOrSettle(const TVODValues& values, int32_t partialLength, bool& retry, bool noCase,
                         const std::function<bool(TVODIndexKey&)>& settle, bool& settled);
    // Positions on the key equal to (values, row ID) or the next one;
    // answers the comparison of the key found with them.
    int GoToNearestKey(const TVODKeyValues& keyValues, bool& retry);
    // True when the index holds exactly these values and row ID, pointing
    // to rowPointer.
    bool HasKeyForRow(const TVODKeyValues& keyValues, int32_t rowPointer);
    // True when the keys arrive in index order (the last one inserted went
    // to the last leaf) and the index's last key sorts before values: no key
    // of the index can then equal them. False when it cannot tell so cheaply;
    // the caller then finds the values as usual. One descent along the last
    // items, no key searched for and no leaf copied.
    bool FollowsLastKey(const TVODValues& values, bool& retry);
    // Estimated sequence numbers of the first and last key within values,
    // for the optimiser's range sizes.
    int64_t GetLowKeySequenceNo(const TVODValues& values, int32_t partialLength, bool& retry,
                                bool noCase);
    int64_t GetHighKeySequenceNo(const TVODValues& values, int32_t partialLength, bool& retry,
                                 bool noCase);
    // Re-derives BOF and EOF around the current key.
    void RefreshEdgeFlags(bool checkBOF, bool checkEOF, bool& retry);

    // Sets the row pointers of the current key's remaining (or preceding)
    // duplicates in a row bitmap.
    void AddEntryRowsToBitmap(TVODBitmap& bitmap) { LeafKey().AddEntryRowsToBitmap(bitmap); }
    void AddPriorRowsToBitmap(TVODBitmap& bitmap) { LeafKey().AddPriorRowsToBitmap(bitmap); }
    void AddEntryRowsToBitmap(TVODSparseBitmap& bitmap) { LeafKey().AddEntryRowsToBitmap(bitmap); }
    void AddPriorRowsToBitmap(TVODSparseBitmap& bitmap) { LeafKey().AddPriorRowsToBitmap(bitmap); }
    // Sets the row pointers from the current key to the last item of the
    // current leaf and ends on that item: for a walk that knows every key
    // up to the leaf's last one belongs to it.
    void AddLeafRowsToBitmap(TVODSparseBitmap& bitmap) { LeafKey().AddPageRowsToBitmap(bitmap); }
    // The same from the current key back to the first item of the leaf.
    void AddLeafStartRowsToBitmap(TVODSparseBitmap& bitmap) {
        LeafKey().AddPageStartRowsToBitmap(bitmap);
    }
    // Next for a walk that has just added every row of the current leaf
    // (it stands on the leaf's last item) and whose keys are one run in
    // index order: while the following leaf's last key passes wholeLeaf,
    // every row of that leaf goes into bitmap too, read from the cached
    // page while it is pinned, without a copy or a step per key. Ends as
    // Next would on the first leaf whose last key does not pass (on its
    // first key), or on the last key of the index. Without the current key
    // on a leaf's last item, or where a range or constraint applies, Next.
    bool NextPastWholeLeaves(TVODSparseBitmap& bitmap,
                             const std::function<bool(const TVODIndexKey&)>& wholeLeaf,
                             bool& retry);
    // For FindOrSettle's settle, while the leaf of found is pinned, when
    // found passes inRun and the keys inRun accepts are one run in index
    // order: adds the rows of the run from found on. Where it reaches the
    // last key of found's leaf, the rest of that leaf goes in whole, then,
    // through the sibling links, every row of each next leaf whose last key
    // passes inRun, and on the first whose last key does not, the rows of
    // its keys from the first while they pass. Each next leaf is pinned
    // only while this call reads it, found's own leaf is let go of first
    // (found is not to be used after), and no leaf copy is made: a filter's
    // look-up of one value (a prefix's run over many leaves) needs no
    // position after it. False, with retry set, when a read asks for a
    // retry (the rows added so far are then to be dropped).
    bool AddRunFrom(TVODIndexKey& found, TVODSparseBitmap& bitmap,
                    const std::function<bool(const TVODIndexKey&)>& inRun, bool& retry);
    // For values that are a whole primary key, on a navigator that shows
    // every key: descends to the leaf the key belongs in and calls look with
    // the key the search stands on there, while that cached leaf is pinned,
    // without making the private leaf copy or moving the position (a filter
    // looks up one key and needs neither). Answers False without calling
    // look where the values are no whole primary key, a range or constraint
    // applies, the index is empty, the search ends past the leaf's last key
    // (the next leaf decides) or a read asks for a retry; else look's
    // answer.
    bool LookAtWholeKey(const TVODValues& values, bool noCase, bool& retry,
                        const std::function<bool(TVODIndexKey&)>& look);
    // Whether values are a whole key of the navigator's index and that index
    // is a primary key: the only values LookAtWholeKey looks up.
    bool IsWholePrimaryKey(const TVODValues& values) const;
    int64_t EstimateScanBytes(int64_t keyCount);

    TVODIndexManager& Manager() const { return *manager_; }
    int32_t IndexNo() const { return indexNo_; }
    // Follows the index to its new position when an index before it is
    // dropped from the table.
    void SetIndexNo(int32_t indexNo) { indexNo_ = indexNo; }
    // The current key on the private leaf copy; never asked while the
    // position is held (only a cursor's walk holds one, which asks
    // PositionKey).
    const TVODIndexKey& CurrentKey() const { return LeafKey(); }
    bool HasCurrentKey() const { return held_ || (current_ && current_->GetEntryCount() > 0); }
    // The current key's values and row ID: the held key, or the key on the
    // leaf copy. A walk over a small filter result moves from one vouched
    // key to the next by the keys alone; the leaf is read (one descent to
    // the held key) only when a move needs the keys around it.
    const TVODKeyValues& PositionKey() const {
        return held_ ? static_cast<const TVODKeyValues&>(*heldKey_)
                     : static_cast<const TVODKeyValues&>(LeafKey());
    }
    bool IsPositionHeld() const { return held_; }
    // Empty key values shaped like the index, for searches and bounds.
    TVODContainedIndexKeyValues& Bounds();

protected:
    // True once after a forward step has found the current key not beyond
    // the range end nor the key constraint, so the visibility test that
    // follows the step need not ask again; every call clears it. A stale
    // answer only lets a walk take one more step, whose own check stops it.
    bool TakeForwardStepChecked() { return std::exchange(forwardStepChecked_, false); }

private:
    // The end of FindOnward once the leaf copy's key is placed: the walk's
    // state of a fresh position, hidden rows skipped; answers the key's
    // comparison with values.
    int32_t SettleOnward(const TVODValues& values, const TVODPreparedKey* fast, bool& retry);
    // Whether target lies inside the current leaf on the way of the walk
    // (direction 2 backward, else forward): not beyond its last key (before
    // its first).
    bool LeafHoldsKey(const TVODKeyValues& target, int32_t direction);
    // Find, with FindOrSettle's settle when one is given.
    int32_t Search(const TVODValues& values, int32_t partialLength, bool& retry, bool noCase,
                   const std::function<bool(TVODIndexKey&)>* settle, bool& settled);

    // What a descent searches for at every level.
    struct TSearchArgs {
        TVODPageSearch Kind = TVODPageSearch::LowerBound;
        const TVODValues* Values = nullptr;  // none: the first or last item
        bool LastItem = false;
        int32_t PartialLength = 0;
        bool Linear = false;
        bool NoCase = false;
        // A key to insert: the leaf answers the place the key goes (its
        // page's FindInsertPlace) instead of the search's answer.
        const TVODKeyValues* InsertPlaceOf = nullptr;
        // A read whose caller then uses the leaf alone: each page above it
        // is let go of as soon as the child's number is taken from it, so
        // the descent holds one page at a time. A page read from the file
        // for a walk that reads each page once then passes through the one
        // buffer that held its parent, rather than each level taking a
        // buffer of its own in fresh memory.
        bool LeafOnly = false;
    };

    // Reads the page into the level; direction asks the cache for read-ahead
    // that way (the walk does when the next leaf is the neighbouring block).
    bool ReadLevel(TVODIndexLevel& level, int32_t pageNo, bool& retry,
                   int32_t direction = kDirectionNone);
    void ReleaseLevel(TVODIndexLevel& level);
    void ReleasePath();
    TVODIndexLevel& PathLevel(int32_t depth);
    // Descends from the root with the search; answers the leaf's answer.
    int Descend(const TSearchArgs& args, bool& retry);
    // Descends for a change, repeating while a read asks for a retry.
    int DescendForChange(const TSearchArgs& args);
    void CopyLeaf();
    void StepForward(const TVODValues& values, int32_t partialLength, bool& retry, bool noCase,
                     int& answer);
    // Checks a sibling link from the leaf at fromBlock before following it
    // in direction (forward or backward), counting the step: more steps in
    // one direction since the last descent or turn than the file has pages
    // means the links loop.
    void CheckLeafStep(int32_t pageNo, int32_t fromBlock, int32_t direction);
    // Raises unless level, read through the sibling link to pageNo, holds a
    // leaf with entries.
    void CheckSiblingLeaf(const TVODIndexLevel& level, int32_t pageNo) const;
    // The corrupt-index error for a sibling link to pageNo.
    void RaiseBadLink(int32_t pageNo) const;
    bool PastEnd(int direction);
    // Descends to the last leaf when key belongs there (after the leaf's
    // first key and row ID); else releases the path and answers False.
    bool DescendToLastLeafFor(const TVODKeyValues& key);
    // Adds key to the last leaf that the previous insert remembered, without
    // a descent, when nothing changed the trees since (the manager's tree
    // stamp), the leaf is still the last one, key goes after its last key
    // and row ID and the leaf has room for it; else answers False and
    // changes nothing.
    bool AppendToLastLeaf(const TVODKeyValues& key, int32_t rowPointer);
    void Rebalance(int32_t level, bool changedFirst);
    void SplitRoot(TVODIndexPage* oldRoot, TVODIndexPage* newPage);
    void ReplaceSeparator(TVODIndexLevel& parent, TVODIndexPage* child);
    int64_t SequenceNo(bool high, const TVODValues& values, int32_t partialLength, bool& retry,
                       bool noCase);
    bool IsCompletePrimaryKey(const TVODValues& values, int32_t partialLength) const;

    // The private leaf copy with its current and scratch keys, and the
    // bounds, are made at first use: a navigator that only adds keys (a
    // result table's index) needs none of them.
    void MakeLeafCopy() const;
    TVODIndexPage& Leaf() const {
        if (!current_)
            MakeLeafCopy();
        return *current_;
    }
    TVODIndexKey& LeafKey() const {
        if (!current_)
            MakeLeafCopy();
        return *currentKey_;
    }
    TVODIndexKey& ScratchKey() const {
        if (!current_)
            MakeLeafCopy();
        return *scratchKey_;
    }

    TVODIndexManager* manager_;
    int32_t indexNo_;
    mutable std::unique_ptr<TVODIndexPage> current_;
    mutable std::unique_ptr<TVODIndexKey> currentKey_;
    mutable std::unique_ptr<TVODIndexKey> scratchKey_;
    static constexpr size_t kPathLevelsReserved = 8;
    std::vector<TVODIndexLevel> path_;
    int32_t depth_ = 0;
    // Neighbour pages, split pages and new roots.
    TVODIndexLevel work_[3];
    std::unique_ptr<TVODContainedIndexKeyValues> bounds_;
    // The key a jump over hidden keys left, to go back to when the index
    // no longer holds the jump's target; one object serves every jump.
    std::unique_ptr<TVODContainedIndexKeyValues> jumpFrom_;
    // The held position: its key (values and row ID), the row it points
    // to, and the manager's change stamp when it was taken. A stamp that
    // has moved since sends the next move through a descent.
    std::unique_ptr<TVODContainedIndexKeyValues> heldKey_;
    int32_t heldRow_ = 0;
    uint64_t heldStamp_ = 0;
    bool held_ = false;
    void HoldKey(const TVODKeyValues& key, int32_t rowPointer);
    // What a move from a held position did: went on to the next vouched
    // key; or read the leaf of the held key and stands on it, for the move
    // to step on from; or found the index no longer holds the key and
    // stands on the nearest key beyond it in the direction of the move.
    enum class THeldMove { Moved, OnKey, Beyond };
    THeldMove MoveFromHeld(int32_t direction, bool& retry);
    // Next or Prior from a held position: True when the move is made (moved
    // answers as the move would, Retry included); False when the held key's
    // leaf was read and the caller steps on from it.
    bool MovedOnFromHeld(int32_t direction, bool& retry, bool& moved);
    // Steps over hidden keys since the walk began or last jumped.
    int32_t hiddenSteps_ = 0;
    // Leaves stepped through in one direction since the last descent or the
    // last turn; more than the file's pages means the sibling links loop.
    // A walk that goes back and forth passes leaves again without a loop.
    int64_t leafSteps_ = 0;
    int32_t leafStepDirection_ = kDirectionForward;
    // The manager's change stamp when the leaf copy was taken.
    uint64_t copyStamp_ = 0;
    bool forwardStepChecked_ = false;
    // A move from a held key to a vouched one found the new held key inside
    // the range (or no range set): the visibility test that follows within
    // the move (IsRowVisible) takes that answer instead of comparing again.
    // MovedOnFromHeld clears it as it returns.
    bool heldInRange_ = false;
    // The last key inserted went to the last leaf.
    bool appending_ = false;
    // That leaf, when the insert left it the last one (0: none), and the
    // manager's tree stamp after the insert.
    int32_t lastLeaf_ = 0;
    uint64_t lastLeafStamp_ = 0;
    // The buffer that held that leaf when it was let go of: the next append
    // takes it back while the cache still holds it as the leaf's, and reads
    // the leaf otherwise. Compared only, never followed on its own.
    const TVODIndexPage* lastLeafPage_ = nullptr;
    // Whether lastLeaf_ still names the last leaf: the tree is unchanged
    // since the insert that left it so.
    bool KnowsLastLeaf() const {
        return lastLeaf_ != 0 && lastLeafStamp_ == manager_->GetTreeStamp();
    }
};

// Makes a navigator of the given kind on first use. Making one selects its
// index; the index file's current index is left the one it was, which its
// owner may be working on.
template <class Navigator, class... Args>
std::unique_ptr<Navigator> MakeIndexNavigator(TVODIndexManager& manager, Args&&... args) {
    const int32_t current = manager.GetCurrentIndexNo();
    auto navigator = std::make_unique<Navigator>(std::forward<Args>(args)...);
    manager.SetCurrentIndexNo(current);
    return navigator;
}
