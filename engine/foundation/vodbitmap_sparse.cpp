#include <algorithm>
#include <bit>
#include <iterator>
#include <new>
#include <utility>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodbits.h"

namespace {

constexpr char kPositionRangeMsg[] = "Bitmap position out of range";
constexpr char kLevelMismatchMsg[] = "Cannot combine sparse bitmaps of different levels";
constexpr int32_t kFanOut = 256;
constexpr int32_t kArrayStep = 32;

int64_t SpanOfLevel(int32_t level) {
    switch (level) {
        case 0:
            return int64_t{1} << 24;
        case 1:
            return int64_t{1} << 16;
        case 2:
            return 256;
        default:
            return 1;
    }
}

// The child holding relative position p (1-based) and p's position in it.
void Descend(int64_t p, int64_t span, int32_t& child, int64_t& rel) {
    child = static_cast<int32_t>((p - 1) / span + 1);
    rel = p - span * (child - 1);
}

// Descend for a node of level (below 3), whose children span a power of
// 256: shifts where the general form divides.
void DescendLevel(int64_t& p, int32_t level, int32_t& child) {
    const int shift = 8 * (3 - level);
    child = static_cast<int32_t>(((p - 1) >> shift) + 1);
    p -= static_cast<int64_t>(child - 1) << shift;
}

// A node's map: kFanOut bits in kMapWords words, bit b (1-based) at
// b - 1. The searches run once per tree level for every position a walk
// visits.
constexpr int32_t kMapWords = TVODSparseBitmapNode::kMapWords;
constexpr uint32_t kMapAllOnes = 0xFFFFFFFFu;
using TMap = uint32_t[kMapWords];

bool MapHas(const TMap& map, int32_t bit) {
    return (map[(bit - 1) >> 5] >> ((bit - 1) & 31)) & 1u;
}

void MapSet(TMap& map, int32_t bit) {
    map[(bit - 1) >> 5] |= 1u << ((bit - 1) & 31);
}

void MapClear(TMap& map, int32_t bit) {
    map[(bit - 1) >> 5] &= ~(1u << ((bit - 1) & 31));
}

bool MapEmpty(const TMap& map) {
    uint32_t any = 0;
    for (uint32_t word : map)
        any |= word;
    return any == 0;
}

void MapFill(TMap& map, uint32_t word) {
    std::fill(std::begin(map), std::end(map), word);
}

// The first bit after bit (0 searches from the first) whose value xor flip
// is 1 (flip 0 finds set bits, all ones clear ones); bit receives it.
bool MapNextEqual(const TMap& map, int32_t& bit, uint32_t flip) {
    if (bit >= kFanOut)
        return false;
    const int32_t start = std::max(bit, 0);
    int32_t w = start >> 5;
    uint32_t word = (map[w] ^ flip) & (kMapAllOnes << (start & 31));
    while (word == 0) {
        if (++w >= kMapWords)
            return false;
        word = map[w] ^ flip;
    }
    bit = w * 32 + std::countr_zero(word) + 1;
    return true;
}

bool MapNextSet(const TMap& map, int32_t& bit) {
    return MapNextEqual(map, bit, 0);
}

// The last set bit before bit (a bit above kFanOut starts after the end).
bool MapPriorSet(const TMap& map, int32_t& bit) {
    const int32_t end = std::min(bit - 1, kFanOut);
    if (end <= 0)
        return false;
    const int32_t last = end - 1;
    int32_t w = last >> 5;
    const int32_t shift = 31 - (last & 31);
    uint32_t word = (map[w] << shift) >> shift;
    while (word == 0) {
        if (--w < 0)
            return false;
        word = map[w];
    }
    bit = w * 32 + (31 - std::countl_zero(word)) + 1;
    return true;
}

// Walks the consecutive set bits after bit, a word at a time, moving bit
// onto each and counting them, until a clear bit, the end or count
// reaching limit.
void MapCountRunAfter(const TMap& map, int32_t& bit, int32_t& count, int32_t limit) {
    if (bit < 0)
        return;
    while (count < limit && bit < kFanOut) {
        const int32_t shift = bit & 31;
        const int32_t ones = std::countr_one(map[bit >> 5] >> shift);
        const int32_t run = std::min({ones, kFanOut - bit, limit - count});
        bit += run;
        count += run;
        if (ones < 32 - shift)
            break;  // a clear position ends the run
    }
}

int32_t MapCount(const TMap& map) {
    int32_t count = 0;
    for (uint32_t word : map)
        if (word != 0)
            count += CountSetBits(word);
    return count;
}

}  // namespace

// ---- TVODSparseBitmapNodePool --------------------------------------------

TVODSparseBitmapNodePool::~TVODSparseBitmapNodePool() = default;

TVODSparseBitmapNode* TVODSparseBitmapNodePool::Make(TVODSparseBitmapNode* parent, int32_t level,
                                                     bool freeEmptyNodes, bool ownsObjects) {
    static_assert(sizeof(TVODSparseBitmapNode) >= sizeof(TFreePlace));
    static_assert(alignof(TVODSparseBitmapNode) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static_assert(sizeof(TVODSparseBitmapNode) <= 64);
    void* place = free_;
    if (place) {
        free_ = free_->next;
    } else {
        if (freshLeft_ == 0) {
            const size_t count = static_cast<size_t>(nextSlabNodes_);
            slabs_.push_back(
                std::make_unique_for_overwrite<std::byte[]>(count * sizeof(TVODSparseBitmapNode)));
            fresh_ = slabs_.back().get();
            freshLeft_ = nextSlabNodes_;
            nextSlabNodes_ = std::min(nextSlabNodes_ * 2, kMaxSlabNodes);
        }
        // The slab's places are taken in order, each touched only when it
        // is first used: the places a set never needs cost no memory.
        place = fresh_;
        fresh_ += sizeof(TVODSparseBitmapNode);
        --freshLeft_;
    }
    // The node's construction allocates nothing and cannot fail.
    auto* node =
        ::new (place) TVODSparseBitmapNode(parent, level, freeEmptyNodes, ownsObjects, *this);
    ++used_;
    return node;
}

void TVODSparseBitmapNodePool::Free(TVODSparseBitmapNode* node) noexcept {
    keptCount_ = -1;
    node->~TVODSparseBitmapNode();
    free_ = ::new (static_cast<void*>(node)) TFreePlace{free_};
    if (--used_ > 0)
        return;
    free_ = nullptr;
    fresh_ = nullptr;
    freshLeft_ = 0;
    slabs_.clear();
    nextSlabNodes_ = kFirstSlabNodes;
}

// ---- TVODSparseBitmapNode ------------------------------------------------

TVODSparseBitmapNode::TVODSparseBitmapNode(TVODSparseBitmapNode* parent, int32_t level,
                                           bool freeEmptyNodes, bool ownsObjects,
                                           TVODSparseBitmapNodePool& pool)
    : parent_(parent),
      pool_(pool),
      level_(static_cast<uint8_t>(std::clamp(level, 0, 3))),
      freeEmptyNodes_(freeEmptyNodes),
      ownsObjects_(ownsObjects) {}

TVODSparseBitmapNode::~TVODSparseBitmapNode() {
    for (int32_t i = 1; i <= slotCount_; ++i) {
        if (level_ == 3) {
            if (ownsObjects_)
                delete ObjectAt(i);
        } else if (Node* child = ChildAt(i)) {
            pool_.Free(child);
        }
    }
}

void TVODSparseBitmapNode::GrowSlots(int32_t slot) {
    if (slot <= slotCount_)
        return;
    // Doubling: children set in order (an index walk's rows) would else
    // take a larger copy of the array every kArrayStep children, each in
    // fresh memory.
    const int32_t count =
        std::min(std::max(RoundUpToMultiple(slot, kArrayStep), 2 * int32_t{slotCount_}), kFanOut);
    auto grown = std::make_unique<void*[]>(static_cast<size_t>(count));
    std::copy_n(slots_.get(), slotCount_, grown.get());
    slots_ = std::move(grown);
    slotCount_ = static_cast<uint16_t>(count);
}

int64_t TVODSparseBitmapNode::Span() const {
    return SpanOfLevel(level_);
}

int32_t TVODSparseBitmapNode::ChildCount() const {
    if (level_ == 3)
        return 0;
    int32_t count = 0;
    for (int32_t c = 1; c <= slotCount_; ++c)
        count += ChildAt(c) != nullptr;
    return count;
}

TVODSparseBitmapNode* TVODSparseBitmapNode::Child(int32_t c) const {
    return c >= 1 && c <= slotCount_ ? ChildAt(c) : nullptr;
}

TVODSparseBitmapNode* TVODSparseBitmapNode::EnsureChild(int32_t c) {
    GrowSlots(c);
    if (!slots_[c - 1])
        slots_[c - 1] = pool_.Make(this, level_ + 1, freeEmptyNodes_, ownsObjects_);
    MapSet(map_, c);
    return ChildAt(c);
}

// An emptied child is freed, or cleared and kept for reuse.
void TVODSparseBitmapNode::ReleaseChild(int32_t c) {
    if (Node* child = Child(c)) {
        if (freeEmptyNodes_) {
            slots_[c - 1] = nullptr;
            pool_.Free(child);
        } else {
            child->Clear();
        }
    }
    MapClear(map_, c);
}

TVODObject* TVODSparseBitmapNode::Object(int32_t i) const {
    return level_ == 3 && i >= 1 && i <= slotCount_ ? ObjectAt(i) : nullptr;
}

void TVODSparseBitmapNode::SetObject(int32_t i, TVODObject* obj) {
    if (i > slotCount_) {
        if (obj == nullptr)
            return;
        GrowSlots(i);
    }
    slots_[i - 1] = obj;
}

void TVODSparseBitmapNode::DropObject(int32_t i, bool free) {
    TVODObject* obj = Object(i);
    if (obj == nullptr)
        return;
    slots_[i - 1] = nullptr;
    if (free && ownsObjects_)
        delete obj;
}

void TVODSparseBitmapNode::Clear() {
    MapFill(map_, 0);
    for (int32_t i = 1; i <= slotCount_; ++i) {
        if (level_ == 3) {
            DropObject(i, true);
            continue;
        }
        Node* child = ChildAt(i);
        if (!child)
            continue;
        if (freeEmptyNodes_) {
            slots_[i - 1] = nullptr;
            pool_.Free(child);
        } else {
            child->Clear();
        }
    }
}

// Clears a root in place, as Clear does for a set that keeps its empty
// nodes: the nodes that hold positions are cleared and kept for the next
// ones. Nodes already empty (kept by an earlier clear and not used since)
// are freed, so the nodes kept never outnumber those the set last used.
// They are among the nodes the earlier clear listed while no node was
// freed since; else they are looked for child by child, only when the pool
// holds more nodes than the positions reach.
void TVODSparseBitmapNode::ClearKeepingNodes() {
    using TKeptNode = TVODSparseBitmapNodePool::TKeptNode;
    bool freeUnmarked = false;
    if (const int32_t listed = pool_.keptCount_; listed >= 0) {
        TKeptNode kept[TVODSparseBitmapNodePool::kFirstSlabNodes];
        std::copy_n(pool_.kept_, listed, kept);
        // Children before their parents: a parent freed has no kept child
        // left below it.
        for (int32_t i = listed - 1; i >= 0; --i) {
            auto [parent, c] = kept[i];
            if (MapHas(parent->map_, c))
                continue;
            Node* freed = parent->ChildAt(c);
            parent->slots_[c - 1] = nullptr;
            pool_.Free(freed);
        }
    } else {
        const auto countMarked = [](const auto& self, const Node& node) -> int32_t {
            int32_t count = 0;
            if (node.level_ != 3)
                for (int32_t c = 0; MapNextSet(node.map_, c);)
                    count += 1 + self(self, *node.ChildAt(c));
            return count;
        };
        freeUnmarked = countMarked(countMarked, *this) < pool_.NodeCount();
    }
    TKeptNode listing[TVODSparseBitmapNodePool::kFirstSlabNodes];
    int32_t listed = 0;
    const auto clear = [&](const auto& self, Node& node) -> void {
        if (node.level_ == 3)
            for (int32_t i = 1; i <= node.slotCount_; ++i)
                node.DropObject(i, true);
        if (node.level_ != 3) {
            if (freeUnmarked)
                for (int32_t c = 1; c <= node.slotCount_; ++c) {
                    Node* child = node.ChildAt(c);
                    if (child && !MapHas(node.map_, c)) {
                        node.slots_[c - 1] = nullptr;
                        node.pool_.Free(child);
                    }
                }
            for (int32_t c = 0; MapNextSet(node.map_, c);) {
                if (listed < TVODSparseBitmapNodePool::kFirstSlabNodes)
                    listing[listed] = {&node, c};
                ++listed;
                self(self, *node.ChildAt(c));
            }
        }
        MapFill(node.map_, 0);
    };
    clear(clear, *this);
    // A list too long to hold leaves the next clear to look child by child.
    const bool complete = listed <= TVODSparseBitmapNodePool::kFirstSlabNodes;
    if (complete)
        std::copy_n(listing, listed, pool_.kept_);
    pool_.keptCount_ = complete ? listed : -1;
}

bool TVODSparseBitmapNode::IsSet(int64_t p) const {
    const Node* node = this;
    for (int32_t c = 0; node->level_ != 3; node = node->Child(c)) {
        DescendLevel(p, node->level_, c);
        if (!MapHas(node->map_, c))
            return false;
    }
    return p >= 1 && p <= kFanOut && MapHas(node->map_, static_cast<int32_t>(p));
}

TVODSparseBitmapNode* TVODSparseBitmapNode::SetPath(int64_t p, int32_t& leafBit) {
    Node* node = this;
    for (int32_t c = 0; node->level_ != 3; node = node->EnsureChild(c))
        DescendLevel(p, node->level_, c);
    leafBit = static_cast<int32_t>(p);
    MapSet(node->map_, leafBit);
    return node;
}

bool TVODSparseBitmapNode::ClearPath(int64_t p, bool freeObject, bool& wasSet) {
    if (level_ == 3) {
        int32_t bit = static_cast<int32_t>(p);
        if (MapHas(map_, bit)) {
            MapClear(map_, bit);
            DropObject(bit, freeObject);
            wasSet = true;
        }
        return MapEmpty(map_);
    }
    int32_t c;
    int64_t rel;
    Descend(p, Span(), c, rel);
    if (MapHas(map_, c) && Child(c)->ClearPath(rel, freeObject, wasSet))
        ReleaseChild(c);
    return MapEmpty(map_);
}

const TVODSparseBitmapNode* TVODSparseBitmapNode::FindLeaf(int64_t p, int32_t& leafBit) const {
    const Node* node = this;
    for (int32_t c = 0; node->level_ != 3; node = node->ChildAt(c)) {
        DescendLevel(p, node->level_, c);
        if (!MapHas(node->map_, c))
            return nullptr;
    }
    leafBit = static_cast<int32_t>(p);
    return node;
}

const TVODSparseBitmapNode* TVODSparseBitmapNode::FindLeafOrClearRun(int64_t p, int32_t& leafBit,
                                                                     int64_t& first,
                                                                     int64_t& last) const {
    const Node* node = this;
    int64_t base = 0;
    for (int32_t c = 0; node->level_ != 3; node = node->ChildAt(c)) {
        const int shift = 8 * (3 - node->level_);
        DescendLevel(p, node->level_, c);
        const int64_t childBase = base + (static_cast<int64_t>(c - 1) << shift);
        if (!MapHas(node->map_, c)) {
            first = childBase + 1;
            last = childBase + (int64_t{1} << shift);
            return nullptr;
        }
        base = childBase;
    }
    leafBit = static_cast<int32_t>(p);
    return node;
}

bool TVODSparseBitmapNode::FindNext(int64_t p, int64_t& found, const Node** leaf) const {
    if (level_ == 3) {
        int32_t bit = static_cast<int32_t>(p);
        if (!MapNextSet(map_, bit))
            return false;
        found = bit;
        if (leaf)
            *leaf = this;
        return true;
    }
    const int shift = 8 * (3 - level_);
    int32_t c = 1;
    int64_t rel = p;
    if (p > 0)
        DescendLevel(rel, level_, c);
    while (true) {
        int64_t f;
        if (MapHas(map_, c) && ChildAt(c)->FindNext(rel, f, leaf)) {
            found = (static_cast<int64_t>(c - 1) << shift) + f;
            return true;
        }
        if (!MapNextSet(map_, c))
            return false;
        rel = 0;
    }
}

bool TVODSparseBitmapNode::FindPrior(int64_t p, int64_t& found) const {
    if (level_ == 3) {
        int32_t bit = p == 0 ? kFanOut + 1 : static_cast<int32_t>(p);
        if (!MapPriorSet(map_, bit))
            return false;
        found = bit;
        return true;
    }
    int64_t span = Span();
    int32_t c = kFanOut;
    int64_t rel = 0;
    if (p > 0)
        Descend(p, span, c, rel);
    while (true) {
        int64_t f;
        if (MapHas(map_, c) && Child(c)->FindPrior(rel, f)) {
            found = span * (c - 1) + f;
            return true;
        }
        if (!MapPriorSet(map_, c))
            return false;
        rel = 0;
    }
}

bool TVODSparseBitmapNode::FindNextClear(int64_t p, int64_t& found) const {
    if (level_ == 3) {
        int32_t bit = static_cast<int32_t>(p);
        if (!MapNextEqual(map_, bit, kMapAllOnes))
            return false;
        found = bit;
        return true;
    }
    int64_t span = Span();
    int32_t c = 1;
    int64_t rel = 0;
    if (p > 0)
        Descend(p, span, c, rel);
    for (; c <= kFanOut; ++c, rel = 0) {
        int64_t f;
        if (MapHas(map_, c)) {
            if (Child(c)->FindNextClear(rel, f)) {
                found = span * (c - 1) + f;
                return true;
            }
        } else if (rel + 1 <= span) {
            // An absent child is entirely clear.
            found = span * (c - 1) + rel + 1;
            return true;
        }
    }
    return false;
}

int32_t TVODSparseBitmapNode::CountBits() const {
    if (level_ == 3)
        return MapCount(map_);
    int32_t count = 0;
    for (int32_t c = 0; MapNextSet(map_, c);)
        count += ChildAt(c)->CountBits();
    return count;
}

bool TVODSparseBitmapNode::Combine(SetOp op, const Node* other, int64_t limit) {
    if (level_ == 3) {
        switch (op) {
            case SetOp::Intersect:
                for (int32_t w = 0; w < kMapWords; ++w)
                    map_[w] = other ? map_[w] & other->map_[w] : 0;
                break;
            case SetOp::Union:
                if (other)
                    for (int32_t w = 0; w < kMapWords; ++w)
                        map_[w] |= other->map_[w];
                break;
            case SetOp::Invert:
                for (uint32_t& word : map_)
                    word = ~word;
                break;
            case SetOp::SetAll:
                MapFill(map_, kMapAllOnes);
                break;
        }
        for (int32_t b = static_cast<int32_t>(limit) + 1; b <= kFanOut; ++b)
            MapClear(map_, b);
        // Objects of positions that are no longer set go with them.
        for (int32_t i = 1; i <= slotCount_; ++i)
            if (!MapHas(map_, i))
                DropObject(i, true);
        return !MapEmpty(map_);
    }
    int64_t span = Span();
    int32_t lastChild;
    int64_t lastLimit;
    Descend(limit, span, lastChild, lastLimit);
    for (int32_t c = 1; c <= kFanOut; ++c) {
        bool present = MapHas(map_, c);
        if (c > lastChild) {
            if (present)
                ReleaseChild(c);
            continue;
        }
        int64_t childLimit = c < lastChild ? span : lastLimit;
        const Node* otherChild = other && MapHas(other->map_, c) ? other->Child(c) : nullptr;
        bool recurse = false;
        switch (op) {
            case SetOp::Intersect:
                if (present && !otherChild)
                    ReleaseChild(c);
                recurse = present && otherChild;
                break;
            case SetOp::Union:
                // A child only this set has is kept as it is, except the one
                // that holds the limit, which is cut at it.
                recurse = otherChild || (present && c == lastChild);
                break;
            case SetOp::Invert:
            case SetOp::SetAll:
                recurse = true;
                break;
        }
        if (!recurse)
            continue;
        if (!EnsureChild(c)->Combine(op, otherChild, childLimit))
            ReleaseChild(c);
    }
    return !MapEmpty(map_);
}

void TVODSparseBitmapNode::CopyFrom(const Node& other, bool shareObjects) {
    std::copy(std::begin(other.map_), std::end(other.map_), std::begin(map_));
    if (level_ == 3) {
        if (shareObjects)
            for (int32_t i = 1; i <= other.slotCount_; ++i)
                SetObject(i, other.ObjectAt(i));
        return;
    }
    // The child array takes the other's length at once rather than growing
    // a step at a time as the children are copied.
    GrowSlots(other.slotCount_);
    for (int32_t c = 0; MapNextSet(other.map_, c);)
        EnsureChild(c)->CopyFrom(*other.ChildAt(c), shareObjects);
}

// ---- TVODSparseBitmap ----------------------------------------------------

struct TVODSparseBitmap::TTree {
    TTree(bool freeEmptyNodes, bool ownsObjects, int32_t level)
        : Root(nullptr, level, freeEmptyNodes, ownsObjects, Pool) {}
    // An empty tree whose nodes free and own as like's do, at level.
    static std::shared_ptr<TTree> EmptyLike(const TVODSparseBitmapNode& like, int32_t level) {
        return std::make_shared<TTree>(like.freeEmptyNodes_, like.ownsObjects_, level);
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
};

namespace vodbitmap_sparse {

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

}  // namespace vodbitmap_sparse

TVODSparseBitmap::TVODSparseBitmap(bool freeEmptyNodes, bool ownsObjects, int32_t level)
    : tree_(std::make_shared<TTree>(freeEmptyNodes, ownsObjects, level)) {}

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
    if (tree_.use_count() > 1)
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
        throw Exception(kPositionRangeMsg);
    Change();
    ThinStart();
    if (tree_->Thin)
        ThinInsert(position);
    else
        SetInRange(position);
}

void TVODSparseBitmap::SetBits(const int32_t* positions, int32_t count) {
    const int64_t limit = std::min<int64_t>(Size, RootSpan());
    if (count > 0) {
        Change();
        ThinStart();
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t position = positions[i];
        if (position < 1 || position > limit)
            continue;
        if (tree_->Thin) {
            ThinInsert(position);
            continue;
        }
        // The two near cases of SetInRange without a call: the last leaf,
        // and an existing leaf of its parent (whose map bit is set again,
        // as EnsureChild does, for a leaf emptied and kept).
        const int64_t base = (int64_t{position} - 1) & ~int64_t{kFanOut - 1};
        if (lastLeaf_ && base == lastLeafBase_) {
            MapSet(lastLeaf_->map_, static_cast<int32_t>(position - base));
            continue;
        }
        TVODSparseBitmapNode* parent = lastLeaf_ ? lastLeaf_->parent_ : nullptr;
        if (parent && (base >> 16) == (lastLeafBase_ >> 16)) {
            const int32_t c = static_cast<int32_t>((base >> 8) & 0xFF) + 1;
            TVODSparseBitmapNode* leaf = parent->Child(c);
            if (leaf) {
                MapSet(parent->map_, c);
                MapSet(leaf->map_, static_cast<int32_t>(position - base));
                lastLeaf_ = leaf;
                lastLeafBase_ = base;
                continue;
            }
        }
        SetInRange(position);
    }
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
        throw Exception(kPositionRangeMsg);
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
        throw Exception(kPositionRangeMsg);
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
        throw Exception(kLevelMismatchMsg);
    if (Size <= 0) {
        ClearAll();
        return false;
    }
    Widen();
    other.Widen();
    return Change().Combine(TVODSparseBitmapNode::SetOp::Intersect, &other.tree_->Root,
                            std::min<int64_t>(Size, RootSpan()));
}

bool TVODSparseBitmap::Union(const TVODSparseBitmap& other) {
    lastLeaf_ = nullptr;
    if (other.tree_->Root.level_ != tree_->Root.level_)
        throw Exception(kLevelMismatchMsg);
    if (Size <= 0) {
        ClearAll();
        return false;
    }
    Widen();
    other.Widen();
    return Change().Combine(TVODSparseBitmapNode::SetOp::Union, &other.tree_->Root,
                            std::min<int64_t>(Size, RootSpan()));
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
        if (old.use_count() == 1 && !tree_->Spare && old->Pool.SlabCount() <= 1 &&
            old->Root.level_ == tree_->Root.level_) {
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
