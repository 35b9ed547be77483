// The nodes of a sparse bitmap's tree and the pool that makes and frees them.

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodbitmap_map.h"

namespace vodbitmap_sparse_node {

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

}  // namespace vodbitmap_sparse_node

using vodbitmap_map::kFanOut;
using vodbitmap_map::kMapAllOnes;
using vodbitmap_map::kMapWords;
using vodbitmap_map::MapClear;
using vodbitmap_map::MapCount;
using vodbitmap_map::MapEmpty;
using vodbitmap_map::MapFill;
using vodbitmap_map::MapHas;
using vodbitmap_map::MapNextEqual;
using vodbitmap_map::MapNextSet;
using vodbitmap_map::MapPriorSet;
using vodbitmap_map::MapSet;
using vodbitmap_sparse_node::Descend;
using vodbitmap_sparse_node::DescendLevel;
using vodbitmap_sparse_node::kArrayStep;
using vodbitmap_sparse_node::SpanOfLevel;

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
        // The positions above the limit go a word at a time.
        for (int32_t w = static_cast<int32_t>(std::max<int64_t>(limit, 0)) >> 5; w < kMapWords;
             ++w) {
            const int32_t keep = static_cast<int32_t>(std::max<int64_t>(limit - 32 * w, 0));
            if (keep < 32)
                map_[w] &= keep == 0 ? 0u : kMapAllOnes >> (32 - keep);
        }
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
    if (op == SetOp::Intersect) {
        // Only the children this node holds can keep positions: a small set
        // is intersected in a step per child it has, not one per 256.
        for (int32_t c = 0; MapNextSet(map_, c);) {
            const Node* otherChild = other && MapHas(other->map_, c) ? other->Child(c) : nullptr;
            if (c > lastChild || !otherChild) {
                ReleaseChild(c);
                continue;
            }
            if (!EnsureChild(c)->Combine(op, otherChild, c < lastChild ? span : lastLimit))
                ReleaseChild(c);
        }
        return !MapEmpty(map_);
    }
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
