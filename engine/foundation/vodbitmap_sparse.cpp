// A sparse bitmap: its positions in a tree of nodes shared between copies
// until one changes, or in a sorted array while they are few and far apart.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodbitmap_map.h"
#include "engine/foundation/vodfreedblocks.h"

using vodbitmap_map::kFanOut;
using vodbitmap_map::MapCountRunAfter;
using vodbitmap_map::MapEmpty;
using vodbitmap_map::MapHas;
using vodbitmap_map::MapNextSet;
using vodbitmap_map::MapSet;

// ---- TVODSparseBitmap ----------------------------------------------------

namespace vodbitmap_sparse {

// Every cursor and each of its filters makes a few sets and frees them
// with it: a tree and its shared count come in one block kept per thread
// (at most 128, about 40 KB), not from the heap each time.
template <class T>
struct TTreeBlockAllocator {
    using value_type = T;
    TTreeBlockAllocator() = default;
    template <class U>
    TTreeBlockAllocator(const TTreeBlockAllocator<U>&) noexcept {}
    T* allocate(size_t count) {
        if (count == 1)
            return static_cast<T*>(TVODFreedBlocks<T, 128>::Take(sizeof(T)));
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    void deallocate(T* block, size_t count) noexcept {
        if (count == 1)
            TVODFreedBlocks<T, 128>::Give(block, sizeof(T));
        else
            ::operator delete(block, count * sizeof(T));
    }
    template <class U>
    bool operator==(const TTreeBlockAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace vodbitmap_sparse

struct TVODSparseBitmap::TTree {
    TTree(bool freeEmptyNodes, bool ownsObjects, int32_t level)
        : Root(nullptr, level, freeEmptyNodes, ownsObjects, Pool) {}
    // An empty tree whose nodes free and own as like's do, at level.
    static std::shared_ptr<TTree> Make(bool freeEmptyNodes, bool ownsObjects, int32_t level) {
        return std::allocate_shared<TTree>(vodbitmap_sparse::TTreeBlockAllocator<TTree>(),
                                           freeEmptyNodes, ownsObjects, level);
    }
    static std::shared_ptr<TTree> EmptyLike(const TVODSparseBitmapNode& like, int32_t level) {
        return Make(like.freeEmptyNodes_, like.ownsObjects_, level);
    }

    // Declared before the root: the root gives its children back to it.
    TVODSparseBitmapNodePool Pool;
    TVODSparseBitmapNode Root;
    // The positions the tree holds, once counted; -1 until then and after
    // every change.
    mutable int32_t Count = -1;
    // A small tree that a set gave up to share this one: the set sharing
    // this tree that clears first takes it, cleared, instead of a new tree,
    // so that a filter built again and again (an inner join's, once per
    // outer row) and the cursor's set sharing it trade two trees back and
    // forth rather than allocating one each time.
    std::shared_ptr<TTree> Spare;
    // While Thin, the positions, ascending, and the root holds none.
    std::vector<int32_t> Rows;
    bool Thin = false;
    // One of the thread's empty trees that new sets share until their
    // first change (SharedEmpty): it never changes, and a set that would
    // change it takes a tree of its own first.
    bool Frozen = false;

    // The thread's frozen empty tree whose nodes free and own as asked, at
    // level: a set that never holds a position (most of a cursor's filters
    // in a statement) then costs no tree, and a statement that opens many
    // cursors touches no fresh memory for them.
    static std::shared_ptr<TTree> SharedEmpty(bool freeEmptyNodes, bool ownsObjects,
                                              int32_t level) {
        constexpr int32_t kLevels = 4;
        if (level < 0 || level >= kLevels)
            return Make(freeEmptyNodes, ownsObjects, level);
        thread_local std::shared_ptr<TTree> empties[2][2][kLevels];
        std::shared_ptr<TTree>& empty = empties[freeEmptyNodes][ownsObjects][level];
        if (!empty) {
            empty = Make(freeEmptyNodes, ownsObjects, level);
            empty->Count = 0;
            empty->Frozen = true;
        }
        return empty;
    }
};

namespace vodbitmap_sparse {

constexpr char kPositionRangeMsg[] = "Bitmap position out of range";
constexpr char kLevelMismatchMsg[] = "Cannot combine sparse bitmaps of different levels";

// A thin set keeps its array while it holds at most kThinFirst positions;
// beyond, at each growth of the array, while it holds fewer than
// kThinPerLeaf positions per 256-position leaf they touch (the tree costs
// 64 bytes a leaf, the array 4 a position) and fewer than kThinMost. The
// bar is low: a range filled key by key looks thin at first and fills its
// leaves later, and the array it built until then is lost memory.
constexpr size_t kThinFirst = 64;
constexpr size_t kThinPerLeaf = 2;
constexpr size_t kThinMost = 4096;
// Beyond kThinUnordered positions it keeps its array only while they come
// in order (the rows of one key value): rows of several keys (a range)
// come back and forth, soon fill the leaves and cost the array a move per
// row.
constexpr size_t kThinUnordered = 16;

bool StaysThin(const std::vector<int32_t>& rows, bool inOrder) {
    if (!inOrder && rows.size() >= kThinUnordered)
        return false;
    if (rows.size() < kThinFirst || rows.size() < rows.capacity())
        return true;
    if (rows.size() >= kThinMost)
        return false;
    size_t leaves = 0;
    int32_t lastLeaf = -1;
    for (const int32_t position : rows)
        if (const int32_t leaf = (position - 1) / kFanOut; leaf != lastLeaf) {
            ++leaves;
            lastLeaf = leaf;
        }
    return rows.size() < kThinPerLeaf * leaves;
}

// Whether the array may take the ascending run past its last position at
// once: by the bars of StaysThin, on the array the run would make.
bool RunStaysThin(const std::vector<int32_t>& rows, const int32_t* run, size_t count) {
    const size_t size = rows.size() + count;
    if (size < kThinFirst)
        return true;
    if (size >= kThinMost)
        return false;
    size_t leaves = 0;
    int32_t lastLeaf = -1;
    auto countLeaf = [&](const int32_t position) {
        if (const int32_t leaf = (position - 1) / kFanOut; leaf != lastLeaf) {
            ++leaves;
            lastLeaf = leaf;
        }
    };
    for (const int32_t position : rows)
        countLeaf(position);
    for (size_t i = 0; i < count; ++i)
        countLeaf(run[i]);
    return size < kThinPerLeaf * leaves;
}

}  // namespace vodbitmap_sparse

TVODSparseBitmap::TVODSparseBitmap(bool freeEmptyNodes, bool ownsObjects, int32_t level)
    : tree_(TTree::SharedEmpty(freeEmptyNodes, ownsObjects, level)) {}

TVODSparseBitmap::~TVODSparseBitmap() = default;

const TVODSparseBitmapNode& TVODSparseBitmap::Root() const {
    Widen();
    return tree_->Root;
}

const TVODSparseBitmapNodePool& TVODSparseBitmap::Pool() const {
    Widen();
    return tree_->Pool;
}

bool TVODSparseBitmap::IsThin() const {
    return tree_->Thin;
}

bool TVODSparseBitmap::SharesNodes() const {
    return tree_.use_count() > 1 && !tree_->Frozen;
}

void TVODSparseBitmap::ThinStart() {
    TTree& tree = *tree_;
    if (!allowThin_ || tree.Thin || !MapEmpty(tree.Root.map_))
        return;
    tree.Rows.clear();
    tree.Thin = true;
    lastLeaf_ = nullptr;
}

void TVODSparseBitmap::ThinInsert(int32_t position) {
    std::vector<int32_t>& rows = tree_->Rows;
    auto at = rows.end();
    bool inOrder = true;
    if (!rows.empty() && position <= rows.back()) {
        at = std::lower_bound(rows.begin(), rows.end(), position);
        if (*at == position)
            return;
        inOrder = false;
    }
    if (!vodbitmap_sparse::StaysThin(rows, inOrder)) {
        Widen();
        SetInRange(position);
        return;
    }
    rows.insert(at, position);
}

int32_t TVODSparseBitmap::ThinAppendRun(const int32_t* positions, int32_t count, int64_t limit,
                                        bool& taken) {
    std::vector<int32_t>& rows = tree_->Rows;
    int64_t last = rows.empty() ? 0 : rows.back();
    int32_t n = 0;
    while (n < count && positions[n] > last && positions[n] <= limit)
        last = positions[n++];
    // A single position goes the way of any other; a run the array may
    // not hold whole goes position by position, to the tree at the bar.
    taken = n >= 2 && vodbitmap_sparse::RunStaysThin(rows, positions, static_cast<size_t>(n));
    if (taken)
        rows.insert(rows.end(), positions, positions + n);
    return n;
}

void TVODSparseBitmap::Widen() const {
    TTree& tree = *tree_;
    if (!tree.Thin)
        return;
    // Until every position is in the tree the array holds them: a failure
    // part way leaves the set as it was.
    try {
        for (const int32_t position : tree.Rows) {
            int32_t bit;
            tree.Root.SetPath(position, bit);
        }
    } catch (...) {
        tree.Root.Clear();
        throw;
    }
    tree.Thin = false;
    std::vector<int32_t>().swap(tree.Rows);
}

TVODSparseBitmapNode& TVODSparseBitmap::Change() {
    if (tree_.use_count() > 1 || tree_->Frozen)
        Unshare();
    tree_->Count = -1;
    return tree_->Root;
}

void TVODSparseBitmap::Unshare() {
    const TVODSparseBitmapNode& shared = tree_->Root;
    std::shared_ptr<TTree> own = TTree::EmptyLike(shared, shared.level_);
    // Only sets that own no objects share a tree: the copy shares them too.
    own->Root.CopyFrom(shared, true);
    own->Rows = tree_->Rows;
    own->Thin = tree_->Thin;
    tree_ = std::move(own);
    // The leaf remembered lies in the tree left to the other set.
    lastLeaf_ = nullptr;
}

int64_t TVODSparseBitmap::RootSpan() const {
    return tree_->Root.Span() * kFanOut;
}

bool TVODSparseBitmap::InRange(int32_t position) const {
    return position >= 1 && position <= RootSpan();
}

bool TVODSparseBitmap::IsBitSet(int32_t position) const {
    if (!InRange(position))
        return false;
    if (tree_->Thin)
        return std::binary_search(tree_->Rows.begin(), tree_->Rows.end(), position);
    return tree_->Root.IsSet(position);
}

bool TVODSparseBitmap::IsBitSetNearLast(int32_t position) {
    if (!InRange(position))
        return false;
    if (tree_->Thin)
        return std::binary_search(tree_->Rows.begin(), tree_->Rows.end(), position);
    const int64_t base = (int64_t{position} - 1) / kFanOut * kFanOut;
    if (!lastLeaf_ || base != lastLeafBase_) {
        int32_t bit;
        // Found only through set bits of the parents' maps: a leaf emptied
        // and kept for reuse is never remembered, since SetBit would set
        // a position in it without marking its parents.
        const TVODSparseBitmapNode* leaf = tree_->Root.FindLeaf(position, bit);
        if (!leaf)
            return false;
        lastLeaf_ = const_cast<TVODSparseBitmapNode*>(leaf);
        lastLeafBase_ = base;
    }
    return MapHas(lastLeaf_->map_, static_cast<int32_t>(position - base));
}

bool TVODSparseBitmap::IsBitSetNearLast(int32_t position, TClearRun& clear) {
    if (position >= clear.First && position <= clear.Last)
        return false;
    if (!InRange(position))
        return false;
    if (tree_->Thin) {
        // The clear run reaches to the neighbouring positions set.
        const std::vector<int32_t>& rows = tree_->Rows;
        const auto at = std::lower_bound(rows.begin(), rows.end(), position);
        if (at != rows.end() && *at == position)
            return true;
        clear.First = at == rows.begin() ? 1 : int64_t{*(at - 1)} + 1;
        clear.Last = at == rows.end() ? RootSpan() : int64_t{*at} - 1;
        return false;
    }
    const int64_t base = (int64_t{position} - 1) / kFanOut * kFanOut;
    if (!lastLeaf_ || base != lastLeafBase_) {
        int32_t bit;
        int64_t first;
        int64_t last;
        // As IsBitSetNearLast: only leaves reached through set bits of
        // their parents' maps are remembered.
        const TVODSparseBitmapNode* leaf =
            tree_->Root.FindLeafOrClearRun(position, bit, first, last);
        if (!leaf) {
            clear.First = first;
            clear.Last = last;
            return false;
        }
        lastLeaf_ = const_cast<TVODSparseBitmapNode*>(leaf);
        lastLeafBase_ = base;
    }
    return MapHas(lastLeaf_->map_, static_cast<int32_t>(position - base));
}

void TVODSparseBitmap::SetBit(int32_t position) {
    if (!InRange(position))
        throw Exception(vodbitmap_sparse::kPositionRangeMsg);
    Change();
    ThinStart();
    if (tree_->Thin)
        ThinInsert(position);
    else
        SetInRange(position);
}

void TVODSparseBitmap::SetBits(const int32_t* positions, int32_t count) {
    if (count <= 0)
        return;
    const int64_t limit = std::min<int64_t>(Size, RootSpan());
    Change();
    ThinStart();
    int32_t i = 0;
    // While thin, runs go to the array; once it widened (it never becomes
    // thin again here), the rest goes to the tree.
    for (int32_t runEnd = 0; i < count && tree_->Thin; ++i) {
        const int32_t position = positions[i];
        if (position < 1 || position > limit)
            continue;
        // The rows of one key value come in order: taken as one run, the
        // array grows once instead of doubling its way up. A run not taken
        // goes position by position and is not measured again.
        if (i >= runEnd) {
            bool taken = false;
            const int32_t run = ThinAppendRun(positions + i, count - i, limit, taken);
            runEnd = i + run;
            if (taken) {
                i = runEnd - 1;
                continue;
            }
        }
        ThinInsert(position);
    }
    SetTreeBits(reinterpret_cast<const uint8_t*>(positions + i), sizeof(int32_t), count - i, limit);
}

void TVODSparseBitmap::SetStridedBits(const uint8_t* first, int32_t stride, int32_t count) {
    // One position (the one row of a key, as an inner join's look-up mostly
    // finds) goes where SetBits would put it, without the batch and the run
    // measure; one outside the set's range is left out as there.
    if (count == 1) {
        int32_t position;
        std::memcpy(&position, first, sizeof position);
        Change();
        ThinStart();
        if (position < 1 || position > std::min<int64_t>(Size, RootSpan()))
            return;
        if (tree_->Thin)
            ThinInsert(position);
        else
            SetInRange(position);
        return;
    }
    // A thin set takes the positions in batches through SetBits, whose runs
    // its array needs side by side; a tree takes them where they lie.
    constexpr int32_t kBatch = 256;
    int32_t batch[kBatch];
    while (count > 0) {
        Change();
        ThinStart();
        if (!tree_->Thin) {
            SetTreeBits(first, stride, count, std::min<int64_t>(Size, RootSpan()));
            return;
        }
        const int32_t n = count < kBatch ? count : kBatch;
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(&batch[i], first + static_cast<int64_t>(i) * stride, sizeof batch[i]);
        SetBits(batch, n);
        first += static_cast<int64_t>(n) * stride;
        count -= n;
    }
}

void TVODSparseBitmap::SetTreeBits(const uint8_t* first, int32_t stride, int32_t count,
                                   int64_t limit) {
    if (limit < 1)
        return;
    // Positions are taken zero-based and unsigned: one comparison leaves
    // out those below 1 (they wrap past the limit) and above it.
    const uint32_t end = static_cast<uint32_t>(std::min<int64_t>(limit, INT32_MAX));
    // The leaf last reached lives in locals for the loop: the rows of an
    // index leaf mostly fall in a few bitmap leaves, and each costs a test
    // and an or. Its start is kNoLeaf without a leaf (no start is odd).
    constexpr uint32_t kNoLeaf = 1;
    TVODSparseBitmapNode* leaf = lastLeaf_;
    uint32_t leafStart = leaf ? static_cast<uint32_t>(lastLeafBase_) : kNoLeaf;
    for (int32_t i = 0; i < count; ++i, first += stride) {
        uint32_t position;
        std::memcpy(&position, first, sizeof position);
        const uint32_t offset = position - 1u;
        if (offset >= end)
            continue;
        const uint32_t start = offset & ~uint32_t{kFanOut - 1};
        if (start == leafStart) {
            leaf->map_[(offset >> 5) & (vodbitmap_map::kMapWords - 1)] |= 1u << (offset & 31);
            continue;
        }
        // An existing leaf of the same parent (whose map bit is set again,
        // as EnsureChild does, for a leaf emptied and kept) without a call.
        TVODSparseBitmapNode* parent = leaf ? leaf->parent_ : nullptr;
        if (parent && (start >> 16) == (leafStart >> 16)) {
            const int32_t c = static_cast<int32_t>((start >> 8) & 0xFF) + 1;
            if (TVODSparseBitmapNode* sibling = parent->Child(c)) {
                MapSet(parent->map_, c);
                sibling->map_[(offset >> 5) & (vodbitmap_map::kMapWords - 1)] |= 1u
                                                                                 << (offset & 31);
                leaf = sibling;
                leafStart = start;
                continue;
            }
        }
        // SetInRange starts from the leaf the loop holds and leaves the
        // one it reached; should it fail, the set remembers a leaf that
        // holds a position.
        lastLeaf_ = leaf;
        lastLeafBase_ = leaf ? leafStart : 0;
        SetInRange(static_cast<int32_t>(offset + 1));
        leaf = lastLeaf_;
        leafStart = static_cast<uint32_t>(lastLeafBase_);
    }
    lastLeaf_ = leaf;
    lastLeafBase_ = leaf ? leafStart : 0;
}

void TVODSparseBitmap::SetInRange(int32_t position) {
    // A leaf reached before still holds a position, so its parents' maps
    // already show it.
    const int64_t base = (int64_t{position} - 1) / kFanOut * kFanOut;
    if (lastLeaf_ && base == lastLeafBase_) {
        MapSet(lastLeaf_->map_, static_cast<int32_t>(position - base));
        return;
    }
    // Another leaf of the same parent (positions up to 65,536 apart, as an
    // index walk sets the rows of one key value): one step down from the
    // parent instead of the descent from the root. The parent holds the
    // last leaf, so its own parents' maps show it already.
    if (lastLeaf_ && lastLeaf_->parent_ && (base >> 16) == (lastLeafBase_ >> 16)) {
        const int32_t c = static_cast<int32_t>((base >> 8) & 0xFF) + 1;
        TVODSparseBitmapNode* leaf = lastLeaf_->parent_->EnsureChild(c);
        MapSet(leaf->map_, static_cast<int32_t>(position - base));
        lastLeaf_ = leaf;
        lastLeafBase_ = base;
        return;
    }
    int32_t bit;
    lastLeaf_ = tree_->Root.SetPath(position, bit);
    lastLeafBase_ = base;
}

bool TVODSparseBitmap::ClearBit(int32_t position, bool freeObject) {
    if (!InRange(position))
        throw Exception(vodbitmap_sparse::kPositionRangeMsg);
    TVODSparseBitmapNode& root = Change();
    lastLeaf_ = nullptr;
    if (tree_->Thin) {
        std::vector<int32_t>& rows = tree_->Rows;
        const auto at = std::lower_bound(rows.begin(), rows.end(), position);
        if (at != rows.end() && *at == position)
            rows.erase(at);
        return rows.empty();
    }
    bool wasSet = false;
    return root.ClearPath(position, freeObject, wasSet);
}

void TVODSparseBitmap::SetBitObject(int32_t position, TVODObject* obj, bool freeOld) {
    if (!InRange(position))
        throw Exception(vodbitmap_sparse::kPositionRangeMsg);
    Widen();
    const bool wasSet = IsBitSet(position);
    int32_t bit;
    TVODSparseBitmapNode* leaf = Change().SetPath(position, bit);
    TVODObject* old = leaf->Object(bit);
    if (old == obj)
        return;
    try {
        leaf->SetObject(bit, obj);
    } catch (...) {
        // No room for the object: the bit is not left set without it.
        if (!wasSet)
            ClearBit(position, false);
        throw;
    }
    if (old && freeOld && tree_->Root.ownsObjects_)
        delete old;
}

bool TVODSparseBitmap::GetBitObject(int32_t position, TVODObject*& obj) const {
    obj = nullptr;
    if (!InRange(position))
        return false;
    if (tree_->Thin)
        return std::binary_search(tree_->Rows.begin(), tree_->Rows.end(), position);
    int32_t bit;
    const TVODSparseBitmapNode* leaf = tree_->Root.FindLeaf(position, bit);
    if (!leaf || !MapHas(leaf->map_, bit))
        return false;
    obj = leaf->Object(bit);
    return true;
}

int32_t TVODSparseBitmap::CountBits() const {
    // Kept with the tree: the sets sharing it and the calls up to its next
    // change count it once.
    if (tree_->Thin)
        return static_cast<int32_t>(tree_->Rows.size());
    if (tree_->Count < 0)
        tree_->Count = tree_->Root.CountBits();
    return tree_->Count;
}

bool TVODSparseBitmap::FindNextBit(int32_t& position) const {
    int64_t start = std::max(position, 0);
    if (start >= Size || start >= RootSpan())
        return false;
    if (tree_->Thin) {
        const std::vector<int32_t>& rows = tree_->Rows;
        const auto at = std::upper_bound(rows.begin(), rows.end(), start);
        if (at == rows.end() || *at > Size)
            return false;
        position = *at;
        return true;
    }
    // Walks visit neighbouring positions: the next one mostly lies in the
    // leaf of the position after start or in a later leaf of the same
    // parent, both reached without the search from the root.
    int32_t leafBit;
    if (const TVODSparseBitmapNode* leaf = tree_->Root.FindLeaf(start + 1, leafBit)) {
        int64_t next = 0;
        int32_t bit = leafBit - 1;
        if (MapNextSet(leaf->map_, bit)) {
            next = start + 1 + (bit - leafBit);
        } else if (const TVODSparseBitmapNode* parent = leaf->parent_) {
            // start is the 0-based index of the position after it.
            const int64_t parentBase = start & ~int64_t{0xFFFF};
            int32_t c = static_cast<int32_t>((start >> 8) & 0xFF) + 1;
            int32_t first = 0;
            if (MapNextSet(parent->map_, c) && MapNextSet(parent->ChildAt(c)->map_, first))
                next = parentBase + (static_cast<int64_t>(c - 1) << 8) + first;
        }
        if (next > 0) {
            if (next > Size)
                return false;
            position = static_cast<int32_t>(next);
            return true;
        }
        // Nothing more in this leaf: the search goes on after its end.
        start += 1 + (kFanOut - leafBit);
        if (start >= Size || start >= RootSpan())
            return false;
    }
    int64_t found;
    if (!tree_->Root.FindNext(start, found, nullptr) || found > Size)
        return false;
    position = static_cast<int32_t>(found);
    return true;
}

int32_t TVODSparseBitmap::FindNextBits(int32_t position, int32_t* positions, int32_t limit) const {
    int32_t found = 0;
    if (limit <= 0 || !FindNextBit(position))
        return 0;
    positions[found++] = position;
    if (tree_->Thin) {
        const std::vector<int32_t>& rows = tree_->Rows;
        for (auto at = std::upper_bound(rows.begin(), rows.end(), position);
             found < limit && at != rows.end() && *at <= Size; ++at)
            positions[found++] = *at;
        return found;
    }
    // From the leaf of the position found, the next position lies further
    // in that leaf or in a later leaf of the same parent; only past the
    // parent's last leaf is the tree searched again from the root.
    int32_t bit;
    const TVODSparseBitmapNode* leaf = tree_->Root.FindLeaf(position, bit);
    int64_t leafBase = int64_t{position} - bit;  // the position before the leaf's first
    while (found < limit && leaf) {
        int64_t next = 0;
        if (MapNextSet(leaf->map_, bit)) {
            next = leafBase + bit;
        } else if (const TVODSparseBitmapNode* parent = leaf->parent_) {
            const int64_t parentBase = leafBase & ~int64_t{0xFFFF};
            int32_t c = static_cast<int32_t>((leafBase >> 8) & 0xFF) + 1;
            bit = 0;
            if (MapNextSet(parent->map_, c) && MapNextSet(parent->ChildAt(c)->map_, bit)) {
                leaf = parent->ChildAt(c);
                leafBase = parentBase + (static_cast<int64_t>(c - 1) << 8);
                next = leafBase + bit;
            }
        }
        if (next == 0) {
            // Nothing more under this parent: the search starts from the root.
            int32_t after = position;
            if (!FindNextBit(after))
                break;
            leaf = tree_->Root.FindLeaf(after, bit);
            leafBase = int64_t{after} - bit;
            next = after;
        }
        if (next > Size)
            break;
        position = static_cast<int32_t>(next);
        positions[found++] = position;
    }
    return found;
}

bool TVODSparseBitmap::FindNextBitObject(int32_t& position, TVODObject*& obj) const {
    obj = nullptr;
    if (!FindNextBit(position))
        return false;
    GetBitObject(position, obj);
    return true;
}

bool TVODSparseBitmap::FindPriorBit(int32_t& position) const {
    if (position <= 0)
        return false;
    if (tree_->Thin) {
        const std::vector<int32_t>& rows = tree_->Rows;
        const auto at = position > RootSpan()
                            ? rows.end()
                            : std::lower_bound(rows.begin(), rows.end(), position);
        if (at == rows.begin())
            return false;
        position = *(at - 1);
        return true;
    }
    int64_t start = position > RootSpan() ? 0 : position;
    int64_t found;
    if (!tree_->Root.FindPrior(start, found))
        return false;
    position = static_cast<int32_t>(found);
    return true;
}

bool TVODSparseBitmap::FindNextClearBit(int32_t& position) const {
    int64_t start = std::max(position, 0);
    if (start >= Size || start >= RootSpan())
        return false;
    if (tree_->Thin) {
        const std::vector<int32_t>& rows = tree_->Rows;
        int64_t next = start + 1;
        for (auto at = std::lower_bound(rows.begin(), rows.end(), next);
             at != rows.end() && *at == next; ++at)
            ++next;
        if (next > RootSpan() || next > INT32_MAX)
            return false;
        position = static_cast<int32_t>(next);
        return true;
    }
    int64_t found;
    if (!tree_->Root.FindNextClear(start, found) || found > INT32_MAX)
        return false;
    position = static_cast<int32_t>(found);
    return true;
}

int32_t TVODSparseBitmap::CountRunAfter(int32_t position, int32_t limit) const {
    if (position >= Size)
        return 1;
    int64_t last = std::max(position, 0);  // the last position counted
    int32_t k = 0;
    if (tree_->Thin) {
        const std::vector<int32_t>& rows = tree_->Rows;
        for (auto at = std::upper_bound(rows.begin(), rows.end(), last);
             k < limit && at != rows.end() && *at == last + 1 && last + 1 <= RootSpan(); ++at) {
            ++last;
            ++k;
        }
        return k == 0 ? 1 : k;
    }
    while (k < limit && last + 1 <= RootSpan()) {
        int32_t bit;
        const TVODSparseBitmapNode* leaf = tree_->Root.FindLeaf(last + 1, bit);
        if (!leaf)
            break;
        int32_t count = 0;
        --bit;
        MapCountRunAfter(leaf->map_, bit, count, limit - k);
        k += count;
        last += count;
        if (count == 0 || bit < kFanOut)
            break;  // a clear position or the limit
    }
    return k == 0 ? 1 : k;
}

int32_t TVODSparseBitmap::CountRunBefore(int32_t position, int32_t limit) const {
    if (position <= 0)
        return 1;
    int64_t first = std::min<int64_t>(position, RootSpan() + 1);  // the first position counted
    int32_t k = 0;
    if (tree_->Thin) {
        const std::vector<int32_t>& rows = tree_->Rows;
        for (auto at = std::lower_bound(rows.begin(), rows.end(), first);
             k < limit && first - 1 >= 1 && at != rows.begin() && *(at - 1) == first - 1; --at) {
            --first;
            ++k;
        }
        return k == 0 ? 1 : k;
    }
    while (k < limit && first - 1 >= 1) {
        int32_t bit;
        const TVODSparseBitmapNode* leaf = tree_->Root.FindLeaf(first - 1, bit);
        if (!leaf)
            break;
        int32_t b = bit;
        while (b >= 1 && k < limit && MapHas(leaf->map_, b)) {
            --b;
            ++k;
        }
        first -= bit - b;
        if (b >= 1)
            break;  // a clear position or the limit
    }
    return k == 0 ? 1 : k;
}

bool TVODSparseBitmap::Intersect(const TVODSparseBitmap& other) {
    lastLeaf_ = nullptr;
    if (other.tree_->Root.level_ != tree_->Root.level_)
        throw Exception(vodbitmap_sparse::kLevelMismatchMsg);
    if (Size <= 0) {
        ClearAll();
        return false;
    }
    const int64_t limit = std::min<int64_t>(Size, RootSpan());
    if (tree_->Thin) {
        // A thin set keeps the positions of its array that the other holds,
        // a look-up each: the few rows an index picked (an inner join's for
        // an outer row) are intersected without either set built into a
        // tree. What is left stays few, so the array still serves.
        const bool self = &other == this;
        Change();
        std::vector<int32_t>& rows = tree_->Rows;
        rows.erase(
            std::remove_if(rows.begin(), rows.end(),
                           [&](int32_t p) { return p > limit || (!self && !other.IsBitSet(p)); }),
            rows.end());
        return !rows.empty();
    }
    Widen();
    other.Widen();
    return Change().Combine(TVODSparseBitmapNode::SetOp::Intersect, &other.tree_->Root, limit);
}

bool TVODSparseBitmap::Union(const TVODSparseBitmap& other) {
    lastLeaf_ = nullptr;
    if (other.tree_->Root.level_ != tree_->Root.level_)
        throw Exception(vodbitmap_sparse::kLevelMismatchMsg);
    if (Size <= 0) {
        ClearAll();
        return false;
    }
    const int64_t limit = std::min<int64_t>(Size, RootSpan());
    if (tree_->Thin && other.tree_->Thin &&
        tree_->Rows.size() + other.tree_->Rows.size() < vodbitmap_sparse::kThinFirst) {
        // Two thin sets of a few positions each (the rows of the two sides
        // of an OR an index answered) merge their arrays, up to the limit.
        std::vector<int32_t> merged;
        merged.reserve(tree_->Rows.size() + other.tree_->Rows.size());
        std::set_union(tree_->Rows.begin(), tree_->Rows.end(), other.tree_->Rows.begin(),
                       other.tree_->Rows.end(), std::back_inserter(merged));
        merged.erase(std::upper_bound(merged.begin(), merged.end(), limit), merged.end());
        Change();
        tree_->Rows = std::move(merged);
        return !tree_->Rows.empty();
    }
    Widen();
    other.Widen();
    return Change().Combine(TVODSparseBitmapNode::SetOp::Union, &other.tree_->Root, limit);
}

void TVODSparseBitmap::Invert() {
    lastLeaf_ = nullptr;
    if (Size <= 0)
        return ClearAll();
    Widen();
    Change().Combine(TVODSparseBitmapNode::SetOp::Invert, nullptr,
                     std::min<int64_t>(Size, RootSpan()));
}

void TVODSparseBitmap::SetAll() {
    lastLeaf_ = nullptr;
    if (Size <= 0)
        return ClearAll();
    Widen();
    Change().Combine(TVODSparseBitmapNode::SetOp::SetAll, nullptr,
                     std::min<int64_t>(Size, RootSpan()));
}

void TVODSparseBitmap::ClearAll() {
    lastLeaf_ = nullptr;
    // A frozen tree is empty already.
    if (tree_->Frozen)
        return;
    if (tree_.use_count() > 1) {
        // The other sets keep the shared tree; this one takes its spare or
        // a new tree rather than copying what it clears.
        const TVODSparseBitmapNode& shared = tree_->Root;
        std::shared_ptr<TTree> own = std::move(tree_->Spare);
        if (!own)
            own = TTree::EmptyLike(shared, shared.level_);
        tree_ = std::move(own);
    }
    // A set whose nodes fit in the pool's first slab (the few rows a join's
    // inner filter finds for each outer row) keeps them, cleared, for the
    // positions set next: clearing and setting again then allocate nothing.
    // A larger set gives all its memory back.
    tree_->Count = -1;
    // The array keeps its memory for the positions set next.
    tree_->Thin = false;
    tree_->Rows.clear();
    if (tree_->Root.freeEmptyNodes_ && tree_->Pool.SlabCount() == 1)
        tree_->Root.ClearKeepingNodes();
    else
        tree_->Root.Clear();
}

void TVODSparseBitmap::Assign(const TVODSparseBitmap& other) {
    if (&other == this)
        return;
    Size = other.Size;
    if (tree_ == other.tree_)
        return;
    const TVODSparseBitmapNode& root = tree_->Root;
    const TVODSparseBitmapNode& from = other.tree_->Root;
    if (!root.ownsObjects_ && !from.ownsObjects_ && root.freeEmptyNodes_ == from.freeEmptyNodes_) {
        std::shared_ptr<TTree> old = std::exchange(tree_, other.tree_);
        lastLeaf_ = nullptr;
        // The tree given up becomes the shared tree's spare when this set
        // alone held it and it is small; a spare has no spare of its own.
        if (old.use_count() == 1 && !old->Frozen && !tree_->Frozen && !tree_->Spare &&
            old->Pool.SlabCount() <= 1 && old->Root.level_ == tree_->Root.level_) {
            old->Spare.reset();
            tree_->Spare = std::move(old);
        }
        return;
    }
    other.Widen();
    ClearAll();  // forgets the leaf too
    if (from.level_ != tree_->Root.level_)
        tree_ = TTree::EmptyLike(tree_->Root, from.level_);
    Change().CopyFrom(from, !tree_->Root.ownsObjects_);
}
