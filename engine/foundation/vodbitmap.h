#pragma once
// Bit sets. TVODBitmap is a dense array of bits numbered from 1 (handle
// tables, character sets). TVODSparseBitmap
// is the engine's row set: positive 1-based positions held in a tree of
// 256-way nodes, so a few rows of a huge table cost little memory. Objects
// may be attached to the positions of a sparse bitmap (row locks).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/vodcommon.h"

class TVODBitmap {
public:
    TVODBitmap() = default;
    explicit TVODBitmap(int32_t bits) { SetSize(bits); }

    // Sets the number of bits; the bits above it are cleared.
    void SetSize(int32_t bits);
    int32_t GetSize() const { return size_; }
    // Words newly in use are cleared.
    void SetWordCount(int32_t count);
    int32_t GetWordCount() const { return wordCount_; }
    // Allocates words in multiples of 8, zero-filling growth.
    void SetCapacity(int32_t words);
    uint32_t GetWord(int32_t index) const { return words_[index]; }

    // A bit outside 1..Size is never set; setting or clearing it raises
    // Exception.
    bool IsBitSet(int32_t bit) const;
    void SetBit(int32_t bit);
    void ClearBit(int32_t bit);

    int32_t CountSet() const;
    bool IsEmpty() const;

    // The first set (or clear) bit after bit (0 searches from the start);
    // bit receives it. A clear bit found never lies above Size.
    bool FindNextSet(int32_t& bit) const;
    bool FindNextClear(int32_t& bit) const;
    // The last set bit before bit (a bit above Size starts after the end).
    bool FindPriorSet(int32_t& bit) const;
    // Walks the consecutive set bits after bit, moving bit onto each and
    // counting them, until a clear bit, the end or count reaching limit.
    // True when it moved at least once.
    bool CountRunAfter(int32_t& bit, int32_t& count, int32_t limit) const;

    // Word-wise and/or over the words both maps have; the bits above Size
    // stay clear.
    void AndWith(const TVODBitmap& other);
    void OrWith(const TVODBitmap& other);
    void InvertAll();
    void SetAll();
    void ClearAll();
    void Assign(const TVODBitmap& other);

private:
    void ClearTail();
    // FindNextSet over the words xor flip: 0 finds set bits, all ones clear.
    bool FindNextEqual(int32_t& bit, uint32_t flip) const;

    std::vector<uint32_t> words_;  // WordCapacity entries
    int32_t wordCount_ = 0;        // words in use
    int32_t size_ = 0;             // number of bits
    int32_t roundedSize_ = 0;      // size_ rounded up to 32
    int32_t lastWordBits_ = 0;     // bits in use in the last word, 0 when full
};

class TVODSparseBitmapNode;

// The memory of the nodes below a sparse bitmap's root. Places for nodes
// come in slabs that grow from a few places to kMaxSlabNodes as the set
// grows, so building a set of many rows costs a few allocations rather
// than several per node; a node freed goes on a list of free places that
// the next node takes. When the last node goes, the slabs go too: an
// emptied set holds no memory beyond its root, except that ClearAll keeps
// the few nodes of a set that fits in its first slab for reuse.
class TVODSparseBitmapNodePool {
public:
    static constexpr int32_t kFirstSlabNodes = 4;
    static constexpr int32_t kMaxSlabNodes = 64;

    TVODSparseBitmapNodePool() = default;
    ~TVODSparseBitmapNodePool();
    TVODSparseBitmapNodePool(const TVODSparseBitmapNodePool&) = delete;
    TVODSparseBitmapNodePool& operator=(const TVODSparseBitmapNodePool&) = delete;

    TVODSparseBitmapNode* Make(TVODSparseBitmapNode* parent, int32_t level, bool freeEmptyNodes,
                               bool ownsObjects);
    // Destroys the node (and its children) and takes its place back.
    void Free(TVODSparseBitmapNode* node) noexcept;

    // Nodes in use and slabs held (tests look at them).
    int32_t NodeCount() const { return used_; }
    int32_t SlabCount() const { return static_cast<int32_t>(slabs_.size()); }

private:
    friend class TVODSparseBitmapNode;

    struct TFreePlace {
        TFreePlace* next;
    };
    // A node the last clear of a small set kept (the child of parent in
    // its map's bit child), listed parents first.
    struct TKeptNode {
        TVODSparseBitmapNode* parent;
        int32_t child;
    };
    // Every node below the root after the last clear that kept its nodes,
    // while no node was freed since; keptCount_ is -1 when unknown. Only a
    // clear leaves a node in place with its parent's map bit clear, so the
    // next clear finds such nodes here instead of looking at every child.
    TKeptNode kept_[kFirstSlabNodes];
    int32_t keptCount_ = -1;
    std::vector<std::unique_ptr<std::byte[]>> slabs_;
    TFreePlace* free_ = nullptr;  // places given back
    std::byte* fresh_ = nullptr;  // the last slab's first place never used
    int32_t freshLeft_ = 0;       // places from fresh_ to the end of the last slab
    int32_t used_ = 0;
    int32_t nextSlabNodes_ = kFirstSlabNodes;
};

class TVODSparseBitmap {
public:
    // Level is the root's level: 0 covers every positive 32-bit position.
    // With freeEmptyNodes a node that becomes empty is freed, else cleared
    // and kept for reuse; with ownsObjects attached objects are freed with
    // their positions.
    TVODSparseBitmap(bool freeEmptyNodes, bool ownsObjects, int32_t level = 0);
    ~TVODSparseBitmap();
    TVODSparseBitmap(const TVODSparseBitmap&) = delete;
    TVODSparseBitmap& operator=(const TVODSparseBitmap&) = delete;

    // The size limit that searches and set operations respect; set by the
    // owner.
    int32_t Size = 0;

    bool IsBitSet(int32_t position) const;
    // IsBitSet for a walk over neighbouring positions (a cursor stepping
    // through an index's keys): the leaf reached is remembered as SetBit
    // remembers its own, so the next position of the same leaf is answered
    // without descending the tree. Not const, as it changes what the set
    // remembers.
    bool IsBitSetNearLast(int32_t position);
    // Positions first..last that a walk found clear (none while first >
    // last). The walk keeps it while the set does not change.
    struct TClearRun {
        int64_t First = 1;
        int64_t Last = 0;
    };
    // IsBitSetNearLast for a walk that keeps clear: a position inside it is
    // answered without looking at the tree, and a position whose leaf does
    // not exist sets it to the whole span of the missing node (a sparse set
    // has no leaf for most 256-position spans).
    bool IsBitSetNearLast(int32_t position, TClearRun& clear);
    void SetBit(int32_t position);
    // SetBit for many positions (the rows of an index leaf): those outside
    // 1..Size are left out instead of raising.
    void SetBits(const int32_t* positions, int32_t count);
    // SetBits for positions stored stride bytes apart (4-byte little-endian
    // integers inside records, such as the row pointers of an index leaf),
    // read where they lie.
    void SetStridedBits(const uint8_t* first, int32_t stride, int32_t count);
    // Clears the position (freeing its object when freeObject and the set
    // owns objects); True when the whole set became empty.
    bool ClearBit(int32_t position, bool freeObject = true);
    // Sets the position and attaches obj; the previous object is freed when
    // freeOld and the set owns objects. When it fails (no memory) a position
    // that was clear stays clear and obj stays the caller's.
    void SetBitObject(int32_t position, TVODObject* obj, bool freeOld);
    bool GetBitObject(int32_t position, TVODObject*& obj) const;

    int32_t CountBits() const;

    // Searches below the size limit (positions after position, 0 = from the
    // start); FindPriorBit searches before position (which must be > 0).
    bool FindNextBit(int32_t& position) const;
    // The set positions after position, ascending and below the size limit,
    // at most limit of them into positions; answers how many. A walk over a
    // sparse set takes them a batch at a time: each then costs a step from
    // one leaf to the next rather than a search from the root.
    int32_t FindNextBits(int32_t position, int32_t* positions, int32_t limit) const;
    bool FindNextBitObject(int32_t& position, TVODObject*& obj) const;
    bool FindPriorBit(int32_t& position) const;
    // The first clear position after position; may lie above Size.
    bool FindNextClearBit(int32_t& position) const;

    // Consecutive set positions after (before) position, at most limit;
    // 1 when there are none.
    int32_t CountRunAfter(int32_t position, int32_t limit) const;
    int32_t CountRunBefore(int32_t position, int32_t limit) const;

    // Set operations up to Size; no position above Size stays set.
    bool Intersect(const TVODSparseBitmap& other);
    bool Union(const TVODSparseBitmap& other);
    void Invert();
    void SetAll();
    // Clears every position. A set that frees its empty nodes gives their
    // memory back, except when they all fit in the pool's first slab: those
    // few are kept, cleared, for the positions set next.
    void ClearAll();
    // Copies Size and the positions. Objects are shared only by a set that
    // does not own objects; an owning copy gets the positions alone. Two
    // sets that own no objects share one tree of nodes after the copy, until
    // either changes: the one that changes first takes a copy of its own
    // then (or a new empty tree, when it clears), so the copy costs nothing
    // while neither changes.
    void Assign(const TVODSparseBitmap& other);

    // Lets the set keep its positions in a sorted array instead of the tree
    // while they are few and lie far apart (a filter's rows picked by an
    // index: one row in each 256 costs a 64-byte leaf in the tree and 4
    // bytes in the array). It goes over to the tree as it grows, or for an
    // operation the array does not serve (objects, set operations).
    void AllowThin() { allowThin_ = true; }
    // True while the positions are kept in the array (tests look at it).
    bool IsThin() const;

    // The root node (tests look at its children).
    const TVODSparseBitmapNode& Root() const;
    // The memory of the nodes below the root (tests look at it).
    const TVODSparseBitmapNodePool& Pool() const;
    // True while this set shares its nodes with another (tests look at it).
    bool SharesNodes() const;

private:
    struct TTree;

    int64_t RootSpan() const;
    bool InRange(int32_t position) const;
    // SetBit of a position known to lie in range.
    void SetInRange(int32_t position);
    // The tree, to change: one shared with another set is copied first, and
    // the count kept with it goes.
    TVODSparseBitmapNode& Change();
    void Unshare();
    // The array of a thin set: ThinStart makes an empty set thin when it
    // may be; ThinInsert adds a position in range, going over to the tree
    // when the array would grow past what the tree would cost; Widen puts
    // the positions in the tree (the same positions: const). ThinAppendRun
    // answers the length of the ascending run at the head of positions
    // (past the last position held, up to limit) and appends it at once
    // where the array may hold it all, saying so in taken.
    void ThinStart();
    void ThinInsert(int32_t position);
    int32_t ThinAppendRun(const int32_t* positions, int32_t count, int64_t limit, bool& taken);
    // SetBits past the array: the positions from 1 to limit into the tree.
    // The positions lie stride bytes apart from first.
    void SetTreeBits(const uint8_t* first, int32_t stride, int32_t count, int64_t limit);
    void Widen() const;

    // The root and the pool of its nodes, shared by the sets assigned from
    // one another until one of them changes. A new set shares its thread's
    // empty tree until its first change.
    std::shared_ptr<TTree> tree_;
    // The leaf the last SetBit or IsBitSetNearLast reached (through set
    // bits of its parents' maps, so it holds a position) and the position
    // before its first: a scan sets or tests neighbouring positions, so
    // most calls find their leaf here instead of descending the tree. Every
    // operation that may clear a position or free a node forgets it.
    TVODSparseBitmapNode* lastLeaf_ = nullptr;
    int64_t lastLeafBase_ = 0;
    bool allowThin_ = false;
};

// One node of the tree: 256 children of span 2^24, 2^16, 256 or 1 (a leaf)
// for levels 0 to 3. An inner node's map tells which children hold at least
// one position; a leaf's map holds its 256 positions. The map lives in the
// node; the nodes below the root live in their set's pool.
class TVODSparseBitmapNode {
public:
    static constexpr int32_t kMapWords = 256 / 32;

    TVODSparseBitmapNode(TVODSparseBitmapNode* parent, int32_t level, bool freeEmptyNodes,
                         bool ownsObjects, TVODSparseBitmapNodePool& pool);
    ~TVODSparseBitmapNode();
    TVODSparseBitmapNode(const TVODSparseBitmapNode&) = delete;
    TVODSparseBitmapNode& operator=(const TVODSparseBitmapNode&) = delete;

    int32_t Level() const { return level_; }
    int64_t Span() const;
    int32_t ChildCount() const;

private:
    friend class TVODSparseBitmap;
    using Node = TVODSparseBitmapNode;

    Node* Child(int32_t c) const;
    Node* EnsureChild(int32_t c);
    void ReleaseChild(int32_t c);
    TVODObject* Object(int32_t i) const;
    void SetObject(int32_t i, TVODObject* obj);
    void DropObject(int32_t i, bool free);
    void Clear();
    void ClearKeepingNodes();

    bool IsSet(int64_t p) const;
    Node* SetPath(int64_t p, int32_t& leafBit);
    bool ClearPath(int64_t p, bool freeObject, bool& wasSet);
    const Node* FindLeaf(int64_t p, int32_t& leafBit) const;
    // FindLeaf that, when no leaf holds p, gives the positions of the
    // missing node (relative to this node's first position).
    const Node* FindLeafOrClearRun(int64_t p, int32_t& leafBit, int64_t& first,
                                   int64_t& last) const;
    bool FindNext(int64_t p, int64_t& found, const Node** leaf) const;
    bool FindPrior(int64_t p, int64_t& found) const;
    bool FindNextClear(int64_t p, int64_t& found) const;
    int32_t CountBits() const;

    enum class SetOp { Intersect, Union, Invert, SetAll };
    bool Combine(SetOp op, const Node* other, int64_t limit);
    void CopyFrom(const Node& other, bool shareObjects);

    // The slots of an inner node hold its children, those of a leaf the
    // objects of its positions: one array serves both, so that a leaf of a
    // sparse set (one or two rows of its 256) costs 64 bytes.
    int32_t SlotCount() const { return slotCount_; }
    // Grows the slots to hold slot number at least (empty ones null).
    void GrowSlots(int32_t slot);
    Node* ChildAt(int32_t c) const { return static_cast<Node*>(slots_[c - 1]); }
    TVODObject* ObjectAt(int32_t i) const { return static_cast<TVODObject*>(slots_[i - 1]); }

    uint32_t map_[kMapWords] = {};  // bit b - 1 of the words: child or position b
    Node* parent_;
    TVODSparseBitmapNodePool& pool_;
    // Child c (inner node, owned through the pool) or the object of
    // position c (leaf) at c - 1; slotCount_ places, grown in steps.
    std::unique_ptr<void*[]> slots_;
    uint16_t slotCount_ = 0;
    uint8_t level_;
    bool freeEmptyNodes_;
    bool ownsObjects_;
};
