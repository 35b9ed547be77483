#pragma once
// The parse tree of every SQL text: TVODExprToken, one node with its kind,
// code, type, position, names and optimiser fields; the tree operations
// that the parser, the validater, the optimiser and the builder share
// (copy, compare, free, re-point references, NOT push-down, searches); and
// TVODExpr, the holder of one tree.
//
// A node owns its Left, Right, every item and its Value; Parent,
// Reference, SecondReference, CopiedFrom and the bound object are plain
// references. Setting an operand or an item makes the node the child's
// Parent. Destroying a node destroys its whole subtree.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/vodfreedblocks.h"
#include "engine/foundation/vodvalue.h"
#include "engine/sql/vodexpr_codes.h"

class TVODExprToken;
using PVODExprToken = std::unique_ptr<TVODExprToken>;

// The storage of a node's item slots. Nearly every node with items holds
// eight slots or sixteen (a query), and a statement makes and frees dozens
// of such nodes: the blocks of those two sizes come from small per-thread
// lists of freed blocks before the heap.
// Enough blocks are kept for the trees of ordinary statements (32 KB and
// 8 KB at most): a query's thirteen items take sixteen slots.
struct TVODExprSlotPool;
using TVODExprSlotArrays = TVODSlotArrays<TVODExprSlotPool, 512, 64>;

// The plain fields of a node: numbers, flags and references that a copy
// (TVODExprToken::Assign) takes over together in one step. Grouped by size,
// so that a node, of which a statement makes dozens, holds little padding.
struct TVODExprTokenFields {
    TVODExprToken* Reference = nullptr;
    TVODExprToken* SecondReference = nullptr;
    TVODExprToken* Parent = nullptr;
    void* BoundObject = nullptr;  // bound by query execution
    TVODExprToken* CopiedFrom = nullptr;
    int64_t ScanCost = 0;
    int32_t SubCode = 0;
    int32_t DataType = 0;
    int32_t SubType = 0;
    int32_t Length = 0;
    int32_t Scale = 0;
    uint32_t Collation = 0;
    int32_t PartialLength = 0;
    // 1 when a LIKE pattern or the words of a text search are looked up
    // as key prefixes of the answering index (set by the filter estimate).
    int32_t ScanPrefix = 0;
    int32_t ScanKind = 0;
    int32_t EliminatedScanKind = 0;
    int32_t ScanRows = 0;
    int32_t ScanIndex = 0;
    int32_t ReorderDepth = 0;
    int32_t Line = 0;
    int32_t Column = 0;
    int32_t TextOffset = 0;  // 1-based position in the SQL text
    int32_t ExecValue = 0;   // query execution only
    int32_t ObjectID = -1;
    uint8_t Kind = 0;
    uint8_t Code = 0;
    bool Parenthesized = false;
    bool ExecFlag1 = false;  // query execution only
    bool ExecFlag2 = false;  // query execution only
    bool Hidden = false;
};

class TVODExprToken final : public TVODExprTokenFields {
public:
    TVODExprToken() = default;
    TVODExprToken(uint8_t kind, uint8_t code) {
        Kind = kind;
        Code = code;
    }
    // Frees the subtree without recursion, so a very long chain of
    // conditions cannot exhaust the stack.
    virtual ~TVODExprToken();
    TVODExprToken(const TVODExprToken&) = delete;
    TVODExprToken& operator=(const TVODExprToken&) = delete;

    // Nodes come from a small per-thread list of freed nodes before the
    // heap: a statement of many rows builds and frees thousands of them.
    static void* operator new(size_t size);
    static void operator delete(void* node, size_t size) noexcept;

    // The fields beside the plain ones of the base. The flag comes first and
    // fills the base's tail padding.
    // The validater opened the database this name refers to; its release
    // pass closes it once. Not copied: a copy opened nothing.
    bool ReferenceOpened = false;
    std::string Text;  // literal value, source span, keyword as written
    std::string ScanName;
    std::string ScanColumns;
    std::string DatabaseName;
    std::string SchemaName;  // also the table qualifier of a column
    std::string Name;
    std::string Alias;
    std::unique_ptr<TVODValue> Value;  // bound by the evaluator

    TVODExprToken* Left() const { return left_.get(); }
    TVODExprToken* Right() const { return right_.get(); }
    int32_t ItemCount() const { return count_; }
    int32_t ItemCapacity() const { return capacity_; }
    // The item slots, ItemCount() of them, an empty slot null: the walks
    // read them in a row.
    TVODExprToken* const* ItemSlots() const { return slots_; }
    // No operand and no item: a node whose slots were all left empty
    // counts, since its slots were never stored.
    bool IsLeaf() const { return !left_ && !right_ && (count_ == 0 || stored_ == 0); }
    // nullptr for an empty slot or an index outside the items. Inline: the
    // validater, the optimiser and query execution read items by the
    // hundred per statement.
    TVODExprToken* Item(int32_t index) const {
        if (index < 0 || index >= count_)
            return nullptr;
        return slots_[index];
    }

    virtual int64_t GetMemorySize() const;
    // Copies every field but Value (Parent and references included). With
    // withChildren the node takes over source's operands and items;
    // otherwise it gets no operands and as many empty item slots.
    // CopiedFrom becomes source.
    virtual void Assign(TVODExprToken& source, bool withChildren);
    // A new node as Assign(source, false) makes one of a fresh node, built
    // from source's fields at once rather than set up and then overwritten.
    static PVODExprToken CopyOf(const TVODExprToken& source);
    // CopyOf without Name, SchemaName and Alias, which stay empty: for a
    // caller that names the copy itself, so the source's names are not
    // copied only to be overwritten.
    static PVODExprToken CopyUnnamed(const TVODExprToken& source);
    // Kind, code, sub-code, type fields and partial length equal; names
    // equal ignoring case; constants also by text (ignoring case) when
    // compareConstantText. Children are not compared.
    virtual bool Equal(const TVODExprToken& other, bool compareConstantText) const;

    // Each stores the value and normalises the other type fields.
    void SetDataType(int32_t type);
    void SetSubType(int32_t subType);
    void SetLength(int32_t length);
    void SetScale(int32_t scale);
    void CopyDataType(const TVODExprToken& source);
    void ClearCharSubType();
    bool IsCaseInsensitive() const;
    void SetCaseInsensitive(bool flag);
    void SetAccentInsensitive(bool flag);
    void SetKanaInsensitive(bool flag);
    void SetWidthInsensitive(bool flag);
    bool IsNullConstant() const;
    void CopyPosition(const TVODExprToken& source);

    // Store a child (or nothing); the previous one is freed.
    void SetLeft(PVODExprToken token);
    void SetRight(PVODExprToken token);
    PVODExprToken TakeLeft();
    PVODExprToken TakeRight();
    // Returns the added token.
    TVODExprToken* AddItem(PVODExprToken token);
    void InsertItem(int32_t index, PVODExprToken token);
    // Removes the item without freeing it; later items move down.
    PVODExprToken DeleteItem(int32_t index);
    // Stores into an existing slot; the previous item is freed.
    void SetItem(int32_t index, PVODExprToken token);
    PVODExprToken TakeItem(int32_t index);
    // New slots are empty; shrinking frees the items cut off.
    void SetItemCount(int32_t count);
    void EnsureItemCapacity(int32_t count);

    // Condition rewrites.
    void MirrorComparison();
    void SwapOperands();
    void MirrorAndSwap();
    void MirrorComparisons();
    void NegateComparison();
    void NegateExtendedOperator();
    // Returns the node that replaces `self` (which the caller passes in and
    // which may be freed); the result takes the replaced node's parent.
    static PVODExprToken PushDownNot(PVODExprToken self, bool negate);

    // Searches (through operators, extended operators, function calls and
    // row values; not into queries).
    bool ContainsColumnReference() const;
    bool ContainsRoutineCall() const;
    bool ContainsSubquery() const;
    bool ContainsCorrelatedSubquery() const;
    bool ContainsSelectItemReference() const;
    bool ContainsAggregate() const;
    bool IsColumnOrColumnRow() const;
    TVODExprToken* NextColumnReference(const TVODExprToken* after);

    // A column of one FROM table combined with a column of another by an
    // operator other than a comparison, or across the items of a function
    // call, predicate or row value.
    bool CombinesTableColumns() const;
    // A dynamic parameter declared for input (169) or input and output
    // (170); also searches derived tables, attached conditions, WHERE and
    // HAVING of queries.
    bool ContainsInputParameter() const;
    // A column whose table is not the first FROM table of its query.
    bool ContainsOuterColumnReference() const;

    // Query nodes.
    bool HasSeveralFromTables() const;
    bool HasNoJoinOptimize() const;
    bool HasJoinOptimizeCosts() const;

    TVODExprToken* FindEnclosingQuery() const;
    TVODExprToken* FindEnclosingPlainQuery() const;
    TVODExprToken* FindEnclosingStandaloneQuery() const;
    TVODExprToken* FindEnclosingRoutine() const;
    TVODExprToken* FindEnclosingBlock() const;

    // Re-points the references of a copied tree at the copied nodes.
    void RebindCopiedReferences();
    // With both given, every Reference / SecondReference to oldToken in the
    // subtree becomes newToken; with both nil, RebindCopiedReferences.
    void ReplaceReference(TVODExprToken* oldToken, TVODExprToken* newToken);

private:
    struct TFieldCopy {};
    TVODExprToken(const TVODExprToken& source, TFieldCopy, bool withNames);

    void AdoptChild(TVODExprToken* child) {
        if (child)
            child->Parent = this;
    }

    // The slots to store into, at least count of them; makes or grows the
    // storage.
    TVODExprToken** StoredSlots(int32_t count) {
        if (count > stored_) [[unlikely]]
            GrowSlots(count);
        return slots_;
    }
    void GrowSlots(int32_t count);
    // Frees the subtree below the node without recursion (out of line, so
    // that freeing a leaf sets up no walk).
    [[gnu::noinline]] void FreeChildren() noexcept;
    // Frees the items from index on and empties their slots.
    void FreeItemsFrom(int32_t index);

    PVODExprToken left_;
    PVODExprToken right_;
    // The item slots. Until an item is stored they are kEmptySlots, shared
    // and never written, so a node whose slots all stay empty (a column
    // reference, a copy's fields before its items) makes no storage; a
    // count beyond kEmptySlotCount always has storage of its own. A node
    // that stores one item keeps it in ownSlot_ (a select item, a WHERE
    // holder, a table's condition list): the storage of eight slots comes
    // with the second. Stored slots from count_ to stored_ are empty. Each
    // item is owned.
    static constexpr int32_t kEmptySlotCount = 16;
    static TVODExprToken* const kEmptySlots[kEmptySlotCount];
    TVODExprToken** slots_ = const_cast<TVODExprToken**>(kEmptySlots);
    TVODExprToken* ownSlot_ = nullptr;
    int32_t count_ = 0;
    // The slots of the storage: 0 while kEmptySlots, 1 while ownSlot_,
    // else those of a slot array.
    int32_t stored_ = 0;
    // The slots the items may take without growing, a multiple of 8 that
    // never shrinks (also what the node's memory size counts).
    int32_t capacity_ = 0;
};

// The pending entries of the walks below and of a tree's free: those of a
// statement's tree (a few dozen nodes) stay on the caller's stack, a larger
// tree's move to the heap. Plain arrays, not a memory resource, whose
// routines live in the run-time library: a process's first walk would page
// in their code. The growth lies out of line, so that a push is a compare
// and a store.
template <class T, size_t InPlace>
class TVODTokenWalkStack {
public:
    TVODTokenWalkStack() = default;
    TVODTokenWalkStack(const TVODTokenWalkStack&) = delete;
    TVODTokenWalkStack& operator=(const TVODTokenWalkStack&) = delete;

    bool Empty() const { return count_ == 0; }
    // Invalidated by the next Push.
    T& Top() { return data_[count_ - 1]; }
    void Push(const T& entry) {
        if (count_ == capacity_) [[unlikely]]
            Grow();
        data_[count_++] = entry;
    }
    T Pop() { return data_[--count_]; }

private:
    [[gnu::noinline]] void Grow() {
        std::vector<T> grown(capacity_ * 2);
        std::copy_n(data_, count_, grown.data());
        spilled_.swap(grown);
        data_ = spilled_.data();
        capacity_ = spilled_.size();
    }

    T inPlace_[InPlace];
    std::vector<T> spilled_;
    T* data_ = inPlace_;
    size_t capacity_ = InPlace;
    size_t count_ = 0;
};

// Depth-first walks without recursion, so that a chain of 100,000 operators
// cannot exhaust the stack. Nodes are met parents first, then Left, Right
// and the items in order. FindExprToken answers the first node that
// matches, descending only below nodes for which descend answers true.
template <class Match, class Descend>
TVODExprToken* FindExprToken(const TVODExprToken* root, Match match, Descend descend) {
    if (!root)
        return nullptr;
    if (match(*root))
        return const_cast<TVODExprToken*>(root);
    // A leaf, or a root the walk stays at, needs no list of pending nodes.
    if (!descend(*root) || root->IsLeaf())
        return nullptr;
    // These searches run per filter activation and per row.
    TVODTokenWalkStack<const TVODExprToken*, 32> pending;
    auto pushChildren = [&pending](const TVODExprToken& node) {
        TVODExprToken* const* items = node.ItemSlots();
        for (int32_t i = node.ItemCount() - 1; i >= 0; --i)
            if (const TVODExprToken* item = items[i])
                pending.Push(item);
        if (node.Right())
            pending.Push(node.Right());
        if (node.Left())
            pending.Push(node.Left());
    };
    pushChildren(*root);
    while (!pending.Empty()) {
        const TVODExprToken* node = pending.Pop();
        if (match(*node))
            return const_cast<TVODExprToken*>(node);
        if (descend(*node))
            pushChildren(*node);
    }
    return nullptr;
}

// Calls visit on every node of the subtree, parents first.
template <class Visit>
void ForEachExprToken(TVODExprToken* root, Visit visit) {
    FindExprToken(
        root,
        [&visit](const TVODExprToken& node) {
            visit(const_cast<TVODExprToken&>(node));
            return false;
        },
        [](const TVODExprToken&) { return true; });
}

// Calls visit on every node of the subtree, children (Left, Right, items)
// before their parent. The children are read as the walk reaches them, so
// a visit may change the nodes still ahead of it.
template <class Visit>
void ForEachExprTokenChildrenFirst(TVODExprToken* root, Visit visit) {
    struct TFrame {
        TVODExprToken* Node;
        int32_t Next;  // -2 Left, -1 Right, then the items
    };
    if (!root)
        return;
    // The walk of a statement's tree when it is prepared and released.
    TVODTokenWalkStack<TFrame, 32> pending;
    pending.Push({root, -2});
    while (!pending.Empty()) {
        TFrame& frame = pending.Top();
        TVODExprToken* node = frame.Node;
        int32_t next = frame.Next;
        TVODExprToken* inner = nullptr;
        // A leaf (a column, a constant, an empty slot's neighbour) is
        // visited at once, where its own frame would have been pushed and
        // popped; the walk stops at the first child with children.
        if (next == -2) {
            if (TVODExprToken* left = node->Left()) {
                if (left->IsLeaf())
                    visit(*left);
                else
                    inner = left;
            }
            next = -1;
        }
        if (!inner && next == -1) {
            if (TVODExprToken* right = node->Right()) {
                if (right->IsLeaf())
                    visit(*right);
                else
                    inner = right;
            }
            next = 0;
        }
        while (!inner && next < node->ItemCount()) {
            TVODExprToken* item = node->ItemSlots()[next++];
            if (!item)
                continue;
            if (item->IsLeaf())
                visit(*item);
            else
                inner = item;
        }
        if (inner) {
            frame.Next = next;
            pending.Push({inner, -2});
            continue;
        }
        pending.Pop();
        visit(*node);
    }
}

// The operators of a left-leaning chain of binary operators, from root
// down to the last one whose Left is no binary operator: walking them from
// the back visits the operators in evaluation (and text) order.
std::vector<TVODExprToken*> BinaryOperatorSpine(TVODExprToken* root);
// The same into spine, whose capacity a caller evaluating row after row
// reuses.
void FillBinaryOperatorSpine(TVODExprToken* root, std::vector<TVODExprToken*>& spine);

// While one exists on the thread, FindEnclosingQuery and FindEnclosingBlock
// remember the answer for every binary operator they pass, so that the
// tokens of a long operator chain do not each walk up the whole chain.
// Only for a walk (validation) during which operators keep their place.
class TVODAncestorCache {
public:
    TVODAncestorCache();
    ~TVODAncestorCache();
    TVODAncestorCache(const TVODAncestorCache&) = delete;
    TVODAncestorCache& operator=(const TVODAncestorCache&) = delete;

    static TVODAncestorCache* Current();
    std::unordered_map<const TVODExprToken*, TVODExprToken*> Query;
    std::unordered_map<const TVODExprToken*, TVODExprToken*> Block;

private:
    TVODAncestorCache* previous_;
};

PVODExprToken CloneExprTokenTree(const TVODExprToken* token);
PVODExprToken CopyExprTokenTree(const TVODExprToken* token);
bool ExprTokenTreesEqual(const TVODExprToken* a, const TVODExprToken* b);
bool ExprTokenSubtreesEqual(const TVODExprToken* a, const TVODExprToken* b);
void FreeExprTokenTree(PVODExprToken& token);
// Exchanges two nodes between their parents (each takes the other's place
// as Left when it stood as Left, otherwise as Right).
void SwapExprTokens(TVODExprToken* a, TVODExprToken* b);
const TVODExprToken* GetFirstSourceToken(const TVODExprToken* token);
bool IsAggregateFunctionCode(uint8_t code);
// The comparison operators =, <>, <, <=, > and >=.
bool IsComparisonCode(uint8_t code);
// A binary operator node of a comparison, or of AND or OR.
bool IsComparisonToken(const TVODExprToken& token);
bool IsAndOrToken(const TVODExprToken& token);

// The FROM tables whose columns an expression holds, as far as combining
// asks: none, exactly one (One), or two or more (Many).
struct TVODFromTablesSeen {
    const TVODExprToken* One = nullptr;
    bool Many = false;

    bool Empty() const { return !One && !Many; }
    void Add(const TVODFromTablesSeen& other) {
        if (other.Many || (One && other.One && other.One != One))
            Many = true;
        else if (!One)
            One = other.One;
    }
    // Whether this and other hold columns of two different tables: an
    // operator joining two such sides combines table columns.
    bool Combines(const TVODFromTablesSeen& other) const {
        return !Empty() && !other.Empty() && (Many || other.Many || One != other.One);
    }
};

// ---- join order operations on a query node -------------------------------------
// A query's FROM list (item 6) holds every table reference; each has its
// attached conditions (item 1) and its join list (item 2), whose joins
// (kind 30) name the joined table in SecondReference and hold the ON
// condition in item 0. Positions are 0-based.

bool HasWhereConditions(const TVODExprToken& query);
// The FROM item whose join list has a join of that code to table.
TVODExprToken* FindJoinedFromItem(const TVODExprToken& query, uint8_t joinCode,
                                  const TVODExprToken* table);
// Stores each FROM item's position in its ObjectID and, withJoins, each
// join's position in its join list.
void NumberFromItems(TVODExprToken& query, bool withJoins);
bool ReferencesTable(const TVODExprToken* expr, const TVODExprToken* table);
bool AnyItemReferencesTable(const TVODExprToken& node, const TVODExprToken* table);
int32_t FindJoinInsertPosition(const TVODExprToken& table, const TVODExprToken& join);
bool IsTableJoinedElsewhere(const TVODExprToken& query, const TVODExprToken* exceptJoin,
                            const TVODExprToken* table);
bool IsInnerJoinedTable(const TVODExprToken& query, const TVODExprToken* table);
bool IsJoinedThroughInnerJoins(const TVODExprToken& query, uint8_t joinCode,
                               const TVODExprToken* table);
// Turns the join of that code to table around, so that table joins the
// table it was joined from; False when no such join exists.
bool ReverseJoin(TVODExprToken& query, uint8_t joinCode, TVODExprToken* table, bool keepPosition);
// With shift, item moves to the place of before; otherwise the two
// exchange places.
void MoveFromItem(TVODExprToken& query, TVODExprToken* before, TVODExprToken* item, bool shift);
bool JoinFitsFromOrder(const TVODExprToken& query, const TVODExprToken& fromItem,
                       const TVODExprToken& join);
bool JoinsFitFromOrder(const TVODExprToken& query);
int32_t CombineAndScanKind(int32_t a, int32_t b);
int32_t CombineOrScanKind(int32_t a, bool aIsTextSearch, int32_t b, bool bIsTextSearch);

// The holder of one tree. An owning holder keeps its own deep copy and
// frees it; a non-owning one only points at a tree that someone else owns.
class TVODExpr {
public:
    TVODExpr() = default;
    virtual ~TVODExpr();
    TVODExpr(const TVODExpr&) = delete;
    TVODExpr& operator=(const TVODExpr&) = delete;

    TVODExprToken* Tree() const { return tree_; }

    virtual void GetDescription(std::string& text) const;
    virtual bool OwnsTree() const { return true; }
    // Reports an SQL error found at a position; does nothing here.
    virtual void RaiseError(const std::string& message, int32_t line, int32_t column);
    virtual void SetTree(TVODExprToken* token);
    virtual int64_t GetMemorySize() const;
    virtual void FreeTree();
    virtual void Assign(const TVODExpr& source, bool withTree);
    virtual bool Equal(const TVODExpr& other) const;
    virtual void SaveToStream(TVODMemoryStream& stream) const {}
    virtual void LoadFromStream(TVODMemoryStream& stream) {}

protected:
    bool TreeOwned() const { return treeOwned_; }
    // Stores a tree the holder owns (owned) or only refers to.
    void PutTree(TVODExprToken* token, bool owned) {
        tree_ = token;
        treeOwned_ = owned && token;
    }

private:
    TVODExprToken* tree_ = nullptr;
    // Whether tree_ was stored as owned: decided when it is stored, so the
    // destructor frees exactly what the holder owns.
    bool treeOwned_ = false;
};
