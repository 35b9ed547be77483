#include <algorithm>
#include <bit>

#include "engine/foundation/vodbitmap.h"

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

// A node's map always holds kFanOut bits. These read its words directly:
// the searches run once per tree level for every position a walk visits.
constexpr int32_t kMapWords = kFanOut / 32;

bool MapHas(const TVODBitmap& map, int32_t bit) {
    return (map.GetWord((bit - 1) >> 5) >> ((bit - 1) & 31)) & 1u;
}

// The first set bit after bit (0 searches from the first); bit receives it.
bool MapNextSet(const TVODBitmap& map, int32_t& bit) {
    if (bit >= kFanOut)
        return false;
    const int32_t start = std::max(bit, 0);
    int32_t w = start >> 5;
    uint32_t word = map.GetWord(w) & (~0u << (start & 31));
    while (word == 0) {
        if (++w >= kMapWords)
            return false;
        word = map.GetWord(w);
    }
    bit = w * 32 + std::countr_zero(word) + 1;
    return true;
}

}  // namespace

// ---- TVODSparseBitmapNode ------------------------------------------------

TVODSparseBitmapNode::TVODSparseBitmapNode(TVODSparseBitmapNode* parent, int32_t level,
                                           bool freeEmptyNodes, bool ownsObjects)
    : level_(std::clamp(level, 0, 3)),
      parent_(parent),
      freeEmptyNodes_(freeEmptyNodes),
      ownsObjects_(ownsObjects) {}

TVODSparseBitmapNode::~TVODSparseBitmapNode() {
    if (ownsObjects_)
        for (TVODObject* obj : objects_)
            delete obj;
}

int64_t TVODSparseBitmapNode::Span() const {
    return SpanOfLevel(level_);
}

int32_t TVODSparseBitmapNode::ChildCount() const {
    return static_cast<int32_t>(std::count_if(children_.begin(), children_.end(),
                                              [](const auto& c) { return c != nullptr; }));
}

TVODSparseBitmapNode* TVODSparseBitmapNode::Child(int32_t c) const {
    return c >= 1 && c <= static_cast<int32_t>(children_.size()) ? children_[c - 1].get() : nullptr;
}

TVODSparseBitmapNode* TVODSparseBitmapNode::EnsureChild(int32_t c) {
    if (c > static_cast<int32_t>(children_.size()))
        children_.resize(static_cast<size_t>(RoundUpToMultiple(c, kArrayStep)));
    if (!children_[c - 1])
        children_[c - 1] = std::make_unique<Node>(this, level_ + 1, freeEmptyNodes_, ownsObjects_);
    map_.SetBit(c);
    return children_[c - 1].get();
}

// An emptied child is freed, or cleared and kept for reuse.
void TVODSparseBitmapNode::ReleaseChild(int32_t c) {
    if (c <= static_cast<int32_t>(children_.size()) && children_[c - 1]) {
        if (freeEmptyNodes_)
            ReleaseObject(children_[c - 1]);
        else
            children_[c - 1]->Clear();
    }
    map_.ClearBit(c);
}

TVODObject* TVODSparseBitmapNode::Object(int32_t i) const {
    return i >= 1 && i <= static_cast<int32_t>(objects_.size()) ? objects_[i - 1] : nullptr;
}

void TVODSparseBitmapNode::SetObject(int32_t i, TVODObject* obj) {
    if (i > static_cast<int32_t>(objects_.size())) {
        if (obj == nullptr)
            return;
        objects_.resize(static_cast<size_t>(RoundUpToMultiple(i, kArrayStep)), nullptr);
    }
    objects_[i - 1] = obj;
}

void TVODSparseBitmapNode::DropObject(int32_t i, bool free) {
    TVODObject* obj = Object(i);
    if (obj == nullptr)
        return;
    objects_[i - 1] = nullptr;
    if (free && ownsObjects_)
        delete obj;
}

void TVODSparseBitmapNode::Clear() {
    for (int32_t i = 1; i <= static_cast<int32_t>(objects_.size()); ++i)
        DropObject(i, true);
    map_.ClearAll();
    for (auto& child : children_) {
        if (!child)
            continue;
        if (freeEmptyNodes_)
            ReleaseObject(child);
        else
            child->Clear();
    }
}

bool TVODSparseBitmapNode::IsSet(int64_t p) const {
    const Node* node = this;
    for (int32_t c = 0; node->level_ != 3; node = node->Child(c)) {
        DescendLevel(p, node->level_, c);
        if (!MapHas(node->map_, c))
            return false;
    }
    return node->map_.IsBitSet(static_cast<int32_t>(p));
}

TVODSparseBitmapNode* TVODSparseBitmapNode::SetPath(int64_t p, int32_t& leafBit) {
    Node* node = this;
    for (int32_t c = 0; node->level_ != 3; node = node->EnsureChild(c))
        DescendLevel(p, node->level_, c);
    leafBit = static_cast<int32_t>(p);
    node->map_.SetBit(leafBit);
    return node;
}

bool TVODSparseBitmapNode::ClearPath(int64_t p, bool freeObject, bool& wasSet) {
    if (level_ == 3) {
        int32_t bit = static_cast<int32_t>(p);
        if (map_.IsBitSet(bit)) {
            map_.ClearBit(bit);
            DropObject(bit, freeObject);
            wasSet = true;
        }
        return map_.IsEmpty();
    }
    int32_t c;
    int64_t rel;
    Descend(p, Span(), c, rel);
    if (map_.IsBitSet(c) && Child(c)->ClearPath(rel, freeObject, wasSet))
        ReleaseChild(c);
    return map_.IsEmpty();
}

const TVODSparseBitmapNode* TVODSparseBitmapNode::FindLeaf(int64_t p, int32_t& leafBit) const {
    const Node* node = this;
    for (int32_t c = 0; node->level_ != 3; node = node->children_[c - 1].get()) {
        DescendLevel(p, node->level_, c);
        if (!MapHas(node->map_, c))
            return nullptr;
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
        if (MapHas(map_, c) && children_[c - 1]->FindNext(rel, f, leaf)) {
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
        if (!map_.FindPriorSet(bit))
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
        if (map_.IsBitSet(c) && Child(c)->FindPrior(rel, f)) {
            found = span * (c - 1) + f;
            return true;
        }
        if (!map_.FindPriorSet(c))
            return false;
        rel = 0;
    }
}

bool TVODSparseBitmapNode::FindNextClear(int64_t p, int64_t& found) const {
    if (level_ == 3) {
        int32_t bit = static_cast<int32_t>(p);
        if (!map_.FindNextClear(bit))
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
        if (map_.IsBitSet(c)) {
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
    if (level_ == 3) {
        int32_t count = 0;
        for (int32_t w = 0; w < kMapWords; ++w)
            if (const uint32_t word = map_.GetWord(w))
                count += std::popcount(word);
        return count;
    }
    int32_t count = 0;
    for (int32_t c = 0; MapNextSet(map_, c);)
        count += children_[c - 1]->CountBits();
    return count;
}

bool TVODSparseBitmapNode::Combine(SetOp op, const Node* other, int64_t limit) {
    if (level_ == 3) {
        switch (op) {
            case SetOp::Intersect:
                if (other)
                    map_.AndWith(other->map_);
                else
                    map_.ClearAll();
                break;
            case SetOp::Union:
                if (other)
                    map_.OrWith(other->map_);
                break;
            case SetOp::Invert:
                map_.InvertAll();
                break;
            case SetOp::SetAll:
                map_.SetAll();
                break;
        }
        for (int32_t b = static_cast<int32_t>(limit) + 1; b <= kFanOut; ++b)
            map_.ClearBit(b);
        // Objects of positions that are no longer set go with them.
        for (int32_t i = 1; i <= static_cast<int32_t>(objects_.size()); ++i)
            if (!map_.IsBitSet(i))
                DropObject(i, true);
        return !map_.IsEmpty();
    }
    int64_t span = Span();
    int32_t lastChild;
    int64_t lastLimit;
    Descend(limit, span, lastChild, lastLimit);
    for (int32_t c = 1; c <= kFanOut; ++c) {
        bool present = map_.IsBitSet(c);
        if (c > lastChild) {
            if (present)
                ReleaseChild(c);
            continue;
        }
        int64_t childLimit = c < lastChild ? span : lastLimit;
        const Node* otherChild = other && other->map_.IsBitSet(c) ? other->Child(c) : nullptr;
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
    return !map_.IsEmpty();
}

void TVODSparseBitmapNode::CopyFrom(const Node& other, bool shareObjects) {
    map_.Assign(other.map_);
    if (level_ == 3) {
        if (shareObjects)
            for (int32_t i = 1; i <= static_cast<int32_t>(other.objects_.size()); ++i)
                SetObject(i, other.objects_[i - 1]);
        return;
    }
    // The child array takes the other's length at once rather than growing
    // a step at a time as the children are copied.
    if (children_.size() < other.children_.size())
        children_.resize(other.children_.size());
    for (int32_t c = 0; MapNextSet(other.map_, c);)
        EnsureChild(c)->CopyFrom(*other.children_[c - 1], shareObjects);
}

// ---- TVODSparseBitmap ----------------------------------------------------

TVODSparseBitmap::TVODSparseBitmap(bool freeEmptyNodes, bool ownsObjects, int32_t level)
    : root_(std::make_unique<TVODSparseBitmapNode>(nullptr, level, freeEmptyNodes, ownsObjects)) {}

TVODSparseBitmap::~TVODSparseBitmap() = default;

int64_t TVODSparseBitmap::RootSpan() const {
    return root_->Span() * kFanOut;
}

bool TVODSparseBitmap::InRange(int32_t position) const {
    return position >= 1 && position <= RootSpan();
}

bool TVODSparseBitmap::IsBitSet(int32_t position) const {
    return InRange(position) && root_->IsSet(position);
}

void TVODSparseBitmap::SetBit(int32_t position) {
    if (!InRange(position))
        throw Exception(kPositionRangeMsg);
    // A leaf reached before still holds a position, so its parents' maps
    // already show it.
    const int64_t base = (int64_t{position} - 1) / kFanOut * kFanOut;
    if (lastLeaf_ && base == lastLeafBase_) {
        lastLeaf_->map_.SetBit(static_cast<int32_t>(position - base));
        return;
    }
    int32_t bit;
    lastLeaf_ = root_->SetPath(position, bit);
    lastLeafBase_ = base;
}

bool TVODSparseBitmap::ClearBit(int32_t position, bool freeObject) {
    if (!InRange(position))
        throw Exception(kPositionRangeMsg);
    lastLeaf_ = nullptr;
    bool wasSet = false;
    return root_->ClearPath(position, freeObject, wasSet);
}

void TVODSparseBitmap::SetBitObject(int32_t position, TVODObject* obj, bool freeOld) {
    if (!InRange(position))
        throw Exception(kPositionRangeMsg);
    const bool wasSet = IsBitSet(position);
    int32_t bit;
    TVODSparseBitmapNode* leaf = root_->SetPath(position, bit);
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
    if (old && freeOld && root_->ownsObjects_)
        delete old;
}

bool TVODSparseBitmap::GetBitObject(int32_t position, TVODObject*& obj) const {
    obj = nullptr;
    if (!InRange(position))
        return false;
    int32_t bit;
    const TVODSparseBitmapNode* leaf = root_->FindLeaf(position, bit);
    if (!leaf || !leaf->map_.IsBitSet(bit))
        return false;
    obj = leaf->Object(bit);
    return true;
}

int32_t TVODSparseBitmap::CountBits() const {
    return root_->CountBits();
}

bool TVODSparseBitmap::FindNextBit(int32_t& position) const {
    int64_t start = std::max(position, 0);
    if (start >= Size || start >= RootSpan())
        return false;
    // Walks visit neighbouring positions: the next one mostly lies in the
    // leaf of the position after start or in a later leaf of the same
    // parent, both reached without the search from the root.
    int32_t leafBit;
    if (const TVODSparseBitmapNode* leaf = root_->FindLeaf(start + 1, leafBit)) {
        int64_t next = 0;
        int32_t bit = leafBit - 1;
        if (MapNextSet(leaf->map_, bit)) {
            next = start + 1 + (bit - leafBit);
        } else if (const TVODSparseBitmapNode* parent = leaf->parent_) {
            // start is the 0-based index of the position after it.
            const int64_t parentBase = start & ~int64_t{0xFFFF};
            int32_t c = static_cast<int32_t>((start >> 8) & 0xFF) + 1;
            int32_t first = 0;
            if (MapNextSet(parent->map_, c) && MapNextSet(parent->children_[c - 1]->map_, first))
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
    if (!root_->FindNext(start, found, nullptr) || found > Size)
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
    int64_t start = position > RootSpan() ? 0 : position;
    int64_t found;
    if (!root_->FindPrior(start, found))
        return false;
    position = static_cast<int32_t>(found);
    return true;
}

bool TVODSparseBitmap::FindNextClearBit(int32_t& position) const {
    int64_t start = std::max(position, 0);
    if (start >= Size || start >= RootSpan())
        return false;
    int64_t found;
    if (!root_->FindNextClear(start, found) || found > INT32_MAX)
        return false;
    position = static_cast<int32_t>(found);
    return true;
}

int32_t TVODSparseBitmap::CountRunAfter(int32_t position, int32_t limit) const {
    if (position >= Size)
        return 1;
    int64_t last = std::max(position, 0);  // the last position counted
    int32_t k = 0;
    while (k < limit && last + 1 <= RootSpan()) {
        int32_t bit;
        const TVODSparseBitmapNode* leaf = root_->FindLeaf(last + 1, bit);
        if (!leaf)
            break;
        int32_t count = 0;
        --bit;
        leaf->map_.CountRunAfter(bit, count, limit - k);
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
    while (k < limit && first - 1 >= 1) {
        int32_t bit;
        const TVODSparseBitmapNode* leaf = root_->FindLeaf(first - 1, bit);
        if (!leaf)
            break;
        int32_t b = bit;
        while (b >= 1 && k < limit && leaf->map_.IsBitSet(b)) {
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
    if (other.root_->level_ != root_->level_)
        throw Exception(kLevelMismatchMsg);
    if (Size <= 0) {
        ClearAll();
        return false;
    }
    return root_->Combine(TVODSparseBitmapNode::SetOp::Intersect, other.root_.get(),
                          std::min<int64_t>(Size, RootSpan()));
}

bool TVODSparseBitmap::Union(const TVODSparseBitmap& other) {
    lastLeaf_ = nullptr;
    if (other.root_->level_ != root_->level_)
        throw Exception(kLevelMismatchMsg);
    if (Size <= 0) {
        ClearAll();
        return false;
    }
    return root_->Combine(TVODSparseBitmapNode::SetOp::Union, other.root_.get(),
                          std::min<int64_t>(Size, RootSpan()));
}

void TVODSparseBitmap::Invert() {
    lastLeaf_ = nullptr;
    if (Size <= 0)
        return ClearAll();
    root_->Combine(TVODSparseBitmapNode::SetOp::Invert, nullptr,
                   std::min<int64_t>(Size, RootSpan()));
}

void TVODSparseBitmap::SetAll() {
    lastLeaf_ = nullptr;
    if (Size <= 0)
        return ClearAll();
    root_->Combine(TVODSparseBitmapNode::SetOp::SetAll, nullptr,
                   std::min<int64_t>(Size, RootSpan()));
}

void TVODSparseBitmap::ClearAll() {
    lastLeaf_ = nullptr;
    root_->Clear();
}

void TVODSparseBitmap::Assign(const TVODSparseBitmap& other) {
    if (&other == this)
        return;
    Size = other.Size;
    ClearAll();  // forgets the leaf too
    if (other.root_->level_ != root_->level_)
        root_ = std::make_unique<TVODSparseBitmapNode>(nullptr, other.root_->level_,
                                                       root_->freeEmptyNodes_, root_->ownsObjects_);
    root_->CopyFrom(*other.root_, !root_->ownsObjects_);
}
