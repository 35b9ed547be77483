/*
 * Builds, reshapes, searches, copies, compares and frees the trees of expression nodes that SQL
 * text is parsed into. A node owns its two operands and its items, while Parent, Reference,
 * SecondReference and CopiedFrom are plain pointers that own nothing. Walks over a whole tree keep
 * their own list of waiting nodes, so a condition nested thousands deep does not use up the call
 * stack. Cloning takes two steps: the nodes are duplicated with CopiedFrom naming their source,
 * then references are moved over to the copies. The holder at the end keeps a tree either borrowed
 * or as a clone cut loose from its source.
 */
#include "engine/sql/vodexpr_tree.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <unordered_set>
#include <utility>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodfreedblocks.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"

namespace {

// Whether the search walks into the items of this node.
bool SearchesItems(const TVODExprToken& token) {
    return token.Kind == etkExtendedOp || token.Kind == etkFunction || token.Kind == etkRowValue;
}

// Whether the searches walk below this node: into the operands of
// operators and the items of extended operators, calls and row values.
bool SearchesBelow(const TVODExprToken& token) {
    // A query is not in this list, so the searches meet a sub-query as a single node and do not
    // look at what lies inside it.
    return token.Kind == etkBinaryOp || token.Kind == etkUnaryOp || SearchesItems(token);
}

// Depth-first search through operands and the items of extended
// operators, function calls and row values; the node itself first.
template <class Pred>
TVODExprToken* FindInExpression(const TVODExprToken* token, Pred pred) {
    return FindExprToken(token, pred, SearchesBelow);
}

template <class Pred>
bool AnyInExpression(const TVODExprToken* token, Pred pred) {
    return FindInExpression(token, pred) != nullptr;
}

// Counts go up in steps of eight: 0 stays 0, 1 and 8 give 8, 9 gives 16.
int32_t RoundUpTo8(int32_t count) {
    return (count + 7) / 8 * 8;
}

bool PositionAfter(const TVODExprToken& token, const TVODExprToken& after) {
    return token.Line > after.Line || (token.Line == after.Line && token.Column > after.Column);
}

// Freed nodes kept for reuse by this thread: at most 4096 (about 1.8 MB),
// so a huge tree freed once does not stay held.
using TFreedNodes = TVODFreedBlocks<TVODExprToken, 4096>;

}  // namespace

void* TVODExprToken::operator new(size_t size) {
    return TFreedNodes::Take(size);
}

// The pool belongs to the thread that frees, so a node made on one thread and freed on another
// ends up in the second thread's pool.
void TVODExprToken::operator delete(void* node, size_t size) noexcept {
    TFreedNodes::Give(node, size);
}

// ---- node ---------------------------------------------------------------------

TVODExprToken* const TVODExprToken::kEmptySlots[kEmptySlotCount] = {};

TVODExprToken::~TVODExprToken() {
    // A leaf sets up no walk, and neither does a node that FreeChildren's
    // walk frees: the walk took its children first.
    if (!IsLeaf())
        FreeChildren();
    // With stored_ at 1 the slot is ownSlot_ inside the node itself and goes with it. A larger
    // array came from the slot pool and goes back with the same byte size it was taken with.
    if (stored_ > 1)
        TVODExprSlotArrays::Give(slots_, sizeof(TVODExprToken*) * static_cast<size_t>(stored_));
}

// Frees everything below the node with a list of waiting nodes instead of nested destructor calls.
// Each node taken from the list first hands over its own children, so its destructor finds nothing
// left to walk.
void TVODExprToken::FreeChildren() noexcept {
    TVODTokenWalkStack<TVODExprToken*, 32> pending;
    // A leaf child is freed at once; a node with children waits its turn.
    auto dispose = [&pending](TVODExprToken* child) {
        if (child->IsLeaf())
            delete child;
        else
            pending.Push(child);
    };
    auto collect = [&dispose](TVODExprToken& node) {
        if (node.left_)
            dispose(node.left_.release());
        if (node.right_)
            dispose(node.right_.release());
        if (node.stored_ > 0) {
            TVODExprToken** slots = node.slots_;
            for (int32_t i = 0; i < node.count_; ++i)
                if (TVODExprToken* item = slots[i]) {
                    // The slot is emptied before the child is freed, so the array does not point
                    // at a dead node in the meantime.
                    slots[i] = nullptr;
                    dispose(item);
                }
        }
        // The storage itself stays with the node; its destructor gives it back.
        node.count_ = 0;
    };
    collect(*this);
    while (!pending.Empty()) {
        TVODExprToken* node = pending.Pop();
        collect(*node);
        delete node;
    }
}

// Adds up the node and everything below it: the node size, the seven texts, the slots and a
// contained value.
int64_t TVODExprToken::GetMemorySize() const {
    int64_t size = 0;
    ForEachExprToken(const_cast<TVODExprToken*>(this), [&size](const TVODExprToken& node) {
        size += sizeof(TVODExprToken);
        for (const std::string* text :
             {&node.Text, &node.ScanName, &node.ScanColumns, &node.DatabaseName, &node.SchemaName,
              &node.Name, &node.Alias})
            size += TextMemorySize(*text);
        // Counts four bytes for each slot of the rounded capacity, whether or not storage was made
        // for it: a node with 3 items has capacity 8 and adds 32 bytes.
        size += 4 * static_cast<int64_t>(node.capacity_);
        // Other kinds of value add nothing to the sum.
        if (node.Value && dynamic_cast<const TVODContainedValue*>(node.Value.get()))
            size += node.Value->GetMemorySize();
    });
    return size;
}

namespace vodexpr_tree {
// Copies one text field: most fields of most nodes are empty on both sides,
// and a node copied into a fresh one then costs no string call.
inline void CopyText(std::string& target, const std::string& source) {
    if (!source.empty() || !target.empty())
        target = source;
}
// CopyText into a node just made, whose texts are all empty.
inline void CopyTextIntoNew(std::string& target, const std::string& source) {
    if (!source.empty())
        target = source;
}
// The texts of a node copied from source: each through CopyText.
inline void CopyTexts(TVODExprToken& target, const TVODExprToken& source) {
    CopyText(target.Text, source.Text);
    CopyText(target.ScanName, source.ScanName);
    CopyText(target.ScanColumns, source.ScanColumns);
    CopyText(target.DatabaseName, source.DatabaseName);
    CopyText(target.SchemaName, source.SchemaName);
    CopyText(target.Name, source.Name);
    CopyText(target.Alias, source.Alias);
}
}  // namespace vodexpr_tree

// With children, the operands and items move here and the source is left without them; without
// children, this node gets as many empty slots as the source has items. The children held before
// are freed while the source is still being read, so the source must not lie below this node.
void TVODExprToken::Assign(TVODExprToken& source, bool withChildren) {
    // The plain fields in one step (CopiedFrom is set below).
    static_cast<TVODExprTokenFields&>(*this) = source;
    vodexpr_tree::CopyTexts(*this, source);
    if (withChildren) {
        SetLeft(source.TakeLeft());
        SetRight(source.TakeRight());
        const int32_t count = source.ItemCount();
        SetItemCount(0);
        for (int32_t i = 0; i < count; ++i)
            AddItem(source.TakeItem(i));
        // TakeItem left the slots empty but still counted; this drops the count, too.
        source.SetItemCount(0);
    } else {
        left_.reset();
        right_.reset();
        if (count_ > 0)
            SetItemCount(0);
        // A leaf copied into a fresh node has no slots to make.
        if (const int32_t count = source.ItemCount(); count > 0)
            SetItemCount(count);
    }
    // Lets RebindCopiedReferences later find which references meant the source and point them
    // here.
    CopiedFrom = &source;
}

// Copies the node alone: its operands stay empty and its items become empty slots. Without names,
// SchemaName, Name and Alias stay empty, while DatabaseName and the other texts are still copied.
TVODExprToken::TVODExprToken(const TVODExprToken& source, TFieldCopy, bool withNames)
    : TVODExprTokenFields(source) {
    using vodexpr_tree::CopyTextIntoNew;
    CopyTextIntoNew(Text, source.Text);
    CopyTextIntoNew(ScanName, source.ScanName);
    CopyTextIntoNew(ScanColumns, source.ScanColumns);
    CopyTextIntoNew(DatabaseName, source.DatabaseName);
    if (withNames) {
        CopyTextIntoNew(SchemaName, source.SchemaName);
        CopyTextIntoNew(Name, source.Name);
        CopyTextIntoNew(Alias, source.Alias);
    }
    // As many empty slots: up to kEmptySlotCount of them are the shared
    // ones, as SetItemCount would leave them.
    if (const int32_t count = source.ItemCount(); count > kEmptySlotCount) {
        SetItemCount(count);
    } else if (count > 0) {
        // Setting the count is enough here, because reads of these slots go to the shared empty
        // array. The capacity is still recorded, so that GetMemorySize gives the same figure as
        // after SetItemCount.
        count_ = count;
        capacity_ = RoundUpTo8(count);
    }
    CopiedFrom = const_cast<TVODExprToken*>(&source);
}

PVODExprToken TVODExprToken::CopyOf(const TVODExprToken& source) {
    return PVODExprToken(new TVODExprToken(source, TFieldCopy{}, true));
}

PVODExprToken TVODExprToken::CopyUnnamed(const TVODExprToken& source) {
    return PVODExprToken(new TVODExprToken(source, TFieldCopy{}, false));
}

// Compares this one node without its children; ExprTokenSubtreesEqual walks the rest. Position,
// references and CopiedFrom take no part, so the same expression written in two places can be
// equal. Names match without regard to case.
bool TVODExprToken::Equal(const TVODExprToken& other, bool compareConstantText) const {
    if (Kind != other.Kind || Code != other.Code || SubCode != other.SubCode ||
        DataType != other.DataType || SubType != other.SubType || Length != other.Length ||
        Scale != other.Scale || Collation != other.Collation ||
        PartialLength != other.PartialLength)
        return false;
    if (!TextEqualCI(DatabaseName, other.DatabaseName) ||
        !TextEqualCI(SchemaName, other.SchemaName) || !TextEqualCI(Alias, other.Alias) ||
        !TextEqualCI(Name, other.Name))
        return false;
    // The text of a constant counts only on request; without it, two constants of the same type
    // are equal whatever their values.
    if (Kind == etkConstant && compareConstantText && !TextEqualCI(Text, other.Text))
        return false;
    return true;
}

// The unchanged type returns early, so setting the same type again leaves length, scale and
// collation as they are. For a new type the shared type rules adjust these attributes; the data
// size they also work out has no field here and is dropped.
void TVODExprToken::SetDataType(int32_t type) {
    if (type == DataType)
        return;
    int32_t dataSize = 0;
    AdjustAttributesForDataType(type, DataType, SubType, Length, dataSize, Scale, Collation);
}

void TVODExprToken::SetSubType(int32_t subType) {
    if (subType == SubType)
        return;
    int32_t dataSize = 0;
    AdjustAttributesForSubType(DataType, subType, SubType, Length, dataSize, Scale, Collation);
}

void TVODExprToken::SetLength(int32_t length) {
    if (length == Length)
        return;
    int32_t dataSize = 0;
    AdjustAttributesForLength(DataType, SubType, length, Length, dataSize, true);
}

void TVODExprToken::SetScale(int32_t scale) {
    if (scale == Scale)
        return;
    AdjustScaleForType(DataType, SubType, scale, Scale);
}

// Takes over the type attributes and nothing else.
void TVODExprToken::CopyDataType(const TVODExprToken& source) {
    DataType = source.DataType;
    SubType = source.SubType;
    Length = source.Length;
    Scale = source.Scale;
    Collation = source.Collation;
    // A declared parameter of variable character or byte type keeps no length of its own: copied
    // from a source of length 40, it ends up with 0.
    if (Kind == etkParamDecl && (DataType == kDataTypeChar || DataType == kDataTypeByte) &&
        SubType == kSubTypeVariable)
        Length = 0;
}

// Only character types change; the length is left alone.
void TVODExprToken::ClearCharSubType() {
    if (DataType == kDataTypeChar && SubType != kSubTypeVariable)
        SubType = kSubTypeVariable;
}

bool TVODExprToken::IsCaseInsensitive() const {
    return CollationHasFlag(Collation, kCollationCaseInsensitiveBit);
}

namespace {
void ChangeFlag(uint32_t& collation, int32_t bit, bool flag) {
    if (flag)
        SetCollationFlag(collation, bit);
    else
        ClearCollationFlag(collation, bit);
}
}  // namespace

void TVODExprToken::SetCaseInsensitive(bool flag) {
    ChangeFlag(Collation, kCollationCaseInsensitiveBit, flag);
}
void TVODExprToken::SetAccentInsensitive(bool flag) {
    ChangeFlag(Collation, kCollationAccentInsensitiveBit, flag);
}
void TVODExprToken::SetKanaInsensitive(bool flag) {
    ChangeFlag(Collation, kCollationKanaInsensitiveBit, flag);
}
void TVODExprToken::SetWidthInsensitive(bool flag) {
    ChangeFlag(Collation, kCollationWidthInsensitiveBit, flag);
}

// The unknown data type tells the keyword from a string: a character constant whose text happens
// to be NULL is not a null constant.
bool TVODExprToken::IsNullConstant() const {
    return Kind == etkConstant && DataType == kDataTypeUnknown && TextEqualCI(Text, "NULL");
}

void TVODExprToken::CopyPosition(const TVODExprToken& source) {
    Line = source.Line;
    Column = source.Column;
    TextOffset = source.TextOffset;
}

// Adoption has to come before the move, since token is empty afterwards. The operand held until
// now is freed by the assignment, so a caller who still needs it must call TakeLeft first.
void TVODExprToken::SetLeft(PVODExprToken token) {
    AdoptChild(token.get());
    left_ = std::move(token);
}

void TVODExprToken::SetRight(PVODExprToken token) {
    AdoptChild(token.get());
    right_ = std::move(token);
}

// The caller becomes the owner and the operand here turns nil. The Parent of the node taken out is
// not cleared, so whoever puts it elsewhere must see to it.
PVODExprToken TVODExprToken::TakeLeft() {
    return std::move(left_);
}
PVODExprToken TVODExprToken::TakeRight() {
    return std::move(right_);
}

// Appends the item and returns a plain pointer to it, still owned by this node; nil appends an
// empty slot. An item, or a slot beyond the shared empty ones, needs storage of the node's own,
// because other nodes read the shared array and it must not be written.
TVODExprToken* TVODExprToken::AddItem(PVODExprToken token) {
    EnsureItemCapacity(count_ + 1);
    TVODExprToken* added = token.release();
    // An empty slot added to slots never stored needs no storage either.
    if (added || count_ >= kEmptySlotCount || stored_ > 0) {
        AdoptChild(added);
        StoredSlots(count_ + 1)[count_] = added;
    }
    ++count_;
    return added;
}

// An index outside the list is pulled to the nearest end: -1 inserts at the front, 99 in a list of
// 3 appends.
void TVODExprToken::InsertItem(int32_t index, PVODExprToken token) {
    if (index < 0)
        index = 0;
    if (index > count_)
        index = count_;
    EnsureItemCapacity(count_ + 1);
    TVODExprToken** slots = StoredSlots(count_ + 1);
    // Moves the tail up by one from its last item backwards, as a forward copy would overwrite
    // items not yet moved. With items a, b, c and index 1 the slots become a, b, b, c, and the new
    // item then replaces the first b.
    std::copy_backward(slots + index, slots + count_, slots + count_ + 1);
    AdoptChild(token.get());
    slots[index] = token.release();
    ++count_;
}

// Closes the gap and hands the item to the caller, who frees it by dropping the result. Nil means
// a bad index or an empty slot, and an empty slot is removed just the same.
PVODExprToken TVODExprToken::DeleteItem(int32_t index) {
    if (index < 0 || index >= count_)
        return nullptr;
    PVODExprToken item(slots_[index]);
    // Without storage the slots are the shared empty ones: there is nothing to shift, and lowering
    // the count is enough.
    if (stored_ > 0) {
        std::copy(slots_ + index + 1, slots_ + count_, slots_ + index);
        // Slots past the count must stay nil, because raising the count later shows them again as
        // empty items.
        slots_[count_ - 1] = nullptr;
    }
    --count_;
    return item;
}

// Replaces an item without changing the count; an index outside the list does nothing, and the
// token passed in is then freed with the parameter.
void TVODExprToken::SetItem(int32_t index, PVODExprToken token) {
    if (index < 0 || index >= count_)
        return;
    // An empty slot set empty again stays as it is.
    if (!token && !slots_[index])
        return;
    AdoptChild(token.get());
    TVODExprToken** slots = StoredSlots(count_);
    // Holds the old item until the end of the function, so it is freed after the new one is in
    // place.
    PVODExprToken previous(slots[index]);
    slots[index] = token.release();
}

// Unlike DeleteItem this leaves an empty slot behind, so the later items keep their index. That
// matters where items have fixed meanings by number.
PVODExprToken TVODExprToken::TakeItem(int32_t index) {
    if (index < 0 || index >= count_)
        return nullptr;
    // A slot that holds an item is a stored one.
    TVODExprToken* item = slots_[index];
    if (item)
        slots_[index] = nullptr;
    return PVODExprToken(item);
}

// Shrinking frees the items cut off, growing adds empty slots, and a negative count is taken as 0.
// Storage is made only when the shared slots are too few or the node already has its own.
void TVODExprToken::SetItemCount(int32_t count) {
    if (count < 0)
        count = 0;
    EnsureItemCapacity(count);
    if (count < count_)
        FreeItemsFrom(count);
    else if (count > kEmptySlotCount || stored_ > 0)
        StoredSlots(count);
    count_ = count;
}

// Each slot is set to nil before its item is freed, which also keeps the slots past the new count
// empty for later growth.
void TVODExprToken::FreeItemsFrom(int32_t index) {
    if (stored_ > 0)
        for (int32_t i = index; i < count_; ++i)
            if (TVODExprToken* item = slots_[i]) {
                slots_[i] = nullptr;
                delete item;
            }
    count_ = index;
}

// Capacity only ever rises and is a figure, not storage: slots are made later, when an item has to
// be written.
void TVODExprToken::EnsureItemCapacity(int32_t count) {
    const int32_t wanted = RoundUpTo8(count);
    if (capacity_ < wanted)
        capacity_ = wanted;
}

// Makes room for at least count slots of the node's own and carries over the items present. Slots
// beyond them are filled with nil, which SetItemCount relies on.
void TVODExprToken::GrowSlots(int32_t count) {
    // One item lies in the node itself.
    if (count == 1) {
        ownSlot_ = nullptr;
        slots_ = &ownSlot_;
        stored_ = 1;
        return;
    }
    // The storage grows by doubling: growing it by 8 at a time copied a
    // long list (an IN list of 200,000 members) quadratically.
    const int32_t size = std::max({RoundUpTo8(count), capacity_, stored_ * 2});
    // The size is the largest of the rounded count, the capacity and twice the present storage.
    // Item 9 on 8 slots gives 16; item 17 on 16 slots gives max(24, 24, 32) = 32.
    auto* grown = static_cast<TVODExprToken**>(
        TVODExprSlotArrays::Take(sizeof(TVODExprToken*) * static_cast<size_t>(size)));
    // The first storage has no item to carry over.
    if (stored_ == 0) {
        std::fill(grown, grown + size, nullptr);
    } else {
        std::fill(std::copy(slots_, slots_ + count_, grown), grown + size, nullptr);
        // The old array goes back after its items were copied out; a single slot inside the node
        // has nothing to give back.
        if (stored_ > 1)
            TVODExprSlotArrays::Give(slots_, sizeof(TVODExprToken*) * static_cast<size_t>(stored_));
    }
    slots_ = grown;
    stored_ = size;
}

// ---- condition rewrites ---------------------------------------------------------

void TVODExprToken::MirrorComparison() {
    // For operands about to change sides: a >= b says the same as b <= a. Equal and not equal read
    // the same both ways and stay as they are.
    switch (Code) {
        case eopGreaterOrEqual:
            Code = eopLessOrEqual;
            break;
        case eopLessOrEqual:
            Code = eopGreaterOrEqual;
            break;
        case eopGreater:
            Code = eopLess;
            break;
        case eopLess:
            Code = eopGreater;
            break;
        default:
            break;
    }
}

void TVODExprToken::SwapOperands() {
    std::swap(left_, right_);
}

void TVODExprToken::MirrorAndSwap() {
    MirrorComparison();
    SwapOperands();
}

void TVODExprToken::MirrorComparisons() {
    // The test does its work as a side effect and answers false, so that the walk does not stop at
    // a first match.
    FindExprToken(
        this,
        [](const TVODExprToken& node) {
            if (node.Kind == etkBinaryOp && IsComparisonCode(node.Code))
                const_cast<TVODExprToken&>(node).MirrorAndSwap();
            return false;
        },
        [](const TVODExprToken& node) {
            // The walk goes through NOT, AND, OR and arithmetic but stops at a comparison, so
            // comparisons nested in its operands keep their order.
            return node.Kind == etkUnaryOp ||
                   (node.Kind == etkBinaryOp && !IsComparisonCode(node.Code));
        });
}

void TVODExprToken::NegateComparison() {
    // NOT (a >= b) becomes a < b, and AND and OR change places by De Morgan's rule. For those two
    // this is half of the work: the operands must be negated as well, which PushDownNot does.
    // Other operators stay unchanged.
    switch (Code) {
        case eopAnd:
            Code = eopOr;
            break;
        case eopOr:
            Code = eopAnd;
            break;
        case eopEqual:
            Code = eopNotEqual;
            break;
        case eopNotEqual:
            Code = eopEqual;
            break;
        case eopGreaterOrEqual:
            Code = eopLess;
            break;
        case eopLess:
            Code = eopGreaterOrEqual;
            break;
        case eopGreater:
            Code = eopLessOrEqual;
            break;
        case eopLessOrEqual:
            Code = eopGreater;
            break;
        default:
            break;
    }
}

void TVODExprToken::NegateExtendedOperator() {
    // This table and the cases in CanNegateInPlace must list the same operators: one listed only
    // there would be passed a negation that then gets lost.
    static const uint8_t pairs[][2] = {
        {exoBetween, exoNotBetween},         {exoContains, exoNotContains},
        {exoContainsAny, exoNotContainsAny}, {exoIn, exoNotIn},
        {exoIsNotNull, exoIsNull},           {exoLike, exoNotLike}};
    for (const auto& pair : pairs) {
        if (Code == pair[0]) {
            Code = pair[1];
            // Leaving at once matters, since the test below would otherwise see the new code and
            // turn it back.
            return;
        }
        if (Code == pair[1]) {
            Code = pair[0];
            return;
        }
    }
}

namespace {
// Replaces leading NOT nodes by their operand, flipping negate for each;
// the operand takes the place (and the parent) of the outermost NOT.
PVODExprToken StripNots(PVODExprToken node, bool& negate) {
    // NOT NOT x flips negate twice and yields x with negate as it came in. A NOT without an
    // operand yields nil.
    while (node && node->Kind == etkUnaryOp && node->Code == eopNot) {
        // Read before the NOT node is freed; the operand's own Parent still names that node and
        // would dangle.
        TVODExprToken* parent = node->Parent;
        PVODExprToken operand = node->TakeLeft();  // the NOT node is freed
        if (operand)
            operand->Parent = parent;
        node = std::move(operand);
        negate = !negate;
    }
    return node;
}

// Whether a negated node can take the negation itself: AND and OR (which
// pass it on), comparisons and the predicates that have a negated form.
bool CanNegateInPlace(const TVODExprToken& node) {
    if (node.Kind == etkBinaryOp)
        return node.Code == eopAnd || node.Code == eopOr || IsComparisonCode(node.Code);
    if (node.Kind != etkExtendedOp)
        return false;
    switch (node.Code) {
        case exoBetween:
        case exoNotBetween:
        case exoContains:
        case exoNotContains:
        case exoContainsAny:
        case exoNotContainsAny:
        case exoIn:
        case exoNotIn:
        case exoIsNotNull:
        case exoIsNull:
        case exoLike:
        case exoNotLike:
            return true;
        default:
            return false;
    }
}

// node under a NOT of its own: the negation of a Boolean leaf that has no
// negated form (a constant, a function, a sub-query), which keeps NULL NULL.
PVODExprToken WrapInNot(PVODExprToken node) {
    // Remembered first, because SetLeft makes the new NOT the parent of the node.
    TVODExprToken* parent = node->Parent;
    auto negation = std::make_unique<TVODExprToken>(etkUnaryOp, eopNot);
    negation->CopyPosition(*node);
    negation->DataType = node->DataType;
    negation->SubType = node->SubType;
    negation->SetLeft(std::move(node));
    negation->Parent = parent;
    return negation;
}
}  // namespace

// Moves negations down until they sit in comparisons and predicates or directly above a leaf
// without a negated form. NOT (a > 1 AND f(x)) becomes a <= 1 OR NOT f(x). The function takes over
// the tree and may return a different root, so the caller must store the result in place of the
// old one.
PVODExprToken TVODExprToken::PushDownNot(PVODExprToken self, bool negate) {
    self = StripNots(std::move(self), negate);
    if (self && negate && !CanNegateInPlace(*self))
        return WrapInNot(std::move(self));
    std::vector<std::pair<TVODExprToken*, bool>> pending;
    if (self)
        pending.emplace_back(self.get(), negate);
    // Each waiting entry is a node whose leading NOTs are already gone, with the negation it still
    // has to take in.
    while (!pending.empty()) {
        auto [node, negated] = pending.back();
        pending.pop_back();
        if (node->Kind == etkBinaryOp) {
            if (node->Code == eopAnd || node->Code == eopOr) {
                bool leftNegated = negated;
                node->SetLeft(StripNots(node->TakeLeft(), leftNegated));
                if (leftNegated && node->Left() && !CanNegateInPlace(*node->Left())) {
                    node->SetLeft(WrapInNot(node->TakeLeft()));
                    // The new NOT carries the negation now; leaving the flag set would hand it on
                    // a second time.
                    leftNegated = false;
                }
                bool rightNegated = negated;
                node->SetRight(StripNots(node->TakeRight(), rightNegated));
                if (rightNegated && node->Right() && !CanNegateInPlace(*node->Right())) {
                    node->SetRight(WrapInNot(node->TakeRight()));
                    rightNegated = false;
                }
                // The right side is added first, so the left side is taken from the end of the
                // list and handled first.
                if (node->Right())
                    pending.emplace_back(node->Right(), rightNegated);
                if (node->Left())
                    pending.emplace_back(node->Left(), leftNegated);
            }
            // Also turns a negated AND into OR and the reverse. The operands have received their
            // share above, so both halves of the rule are applied.
            if (negated)
                node->NegateComparison();
        } else if (node->Kind == etkExtendedOp && negated) {
            node->NegateExtendedOperator();
        }
    }
    return self;
}

// ---- searches ---------------------------------------------------------------------

bool IsComparisonCode(uint8_t code) {
    // Depends on the order of the operator codes: the comparisons from eopEqual to eopLess must
    // stay next to each other, while eopNotEqual stands apart and is tested by itself.
    return (code >= eopEqual && code <= eopLess) || code == eopNotEqual;
}

bool IsComparisonToken(const TVODExprToken& token) {
    return token.Kind == etkBinaryOp && IsComparisonCode(token.Code);
}

bool IsAndOrToken(const TVODExprToken& token) {
    return token.Kind == etkBinaryOp && (token.Code == eopAnd || token.Code == eopOr);
}

bool IsAggregateFunctionCode(uint8_t code) {
    switch (code) {
        case efnAvg:
        case efnCount:
        case efnList:
        case efnMax:
        case efnMin:
        case efnRunSum:
        case efnStdDev:
        case efnSum:
        case efnSumOfSquares:
            return true;
        default:
            return false;
    }
}

// Looks at the node itself as well as below it. Columns used only inside a sub-query do not count.
bool TVODExprToken::ContainsColumnReference() const {
    return AnyInExpression(this, [](const TVODExprToken& t) { return t.Kind == etkColumnRef; });
}

bool TVODExprToken::ContainsRoutineCall() const {
    return AnyInExpression(this, [](const TVODExprToken& t) {
        return t.Kind == etkFunction && t.Code == efnUserFunction;
    });
}

bool TVODExprToken::ContainsSubquery() const {
    return AnyInExpression(this, [](const TVODExprToken& t) { return t.Kind == etkQuery; });
}

bool TVODExprToken::ContainsCorrelatedSubquery() const {
    return AnyInExpression(this, [](const TVODExprToken& t) {
        return t.Kind == etkQuery && t.Code == eclCorrelatedQuery;
    });
}

bool TVODExprToken::ContainsSelectItemReference() const {
    return AnyInExpression(this, [](const TVODExprToken& t) { return t.Kind == etkOrderItem; });
}

// An aggregate inside a sub-query belongs to that query and is not reported here.
bool TVODExprToken::ContainsAggregate() const {
    return AnyInExpression(this, [](const TVODExprToken& t) {
        return t.Kind == etkFunction && IsAggregateFunctionCode(t.Code);
    });
}

bool TVODExprToken::IsColumnOrColumnRow() const {
    if (Kind == etkColumnRef)
        return true;
    if (Kind != etkRowValue)
        return false;
    // An empty slot makes the answer false, while a row value without any items passes as true.
    for (int32_t i = 0; i < count_; ++i)
        if (!slots_[i] || slots_[i]->Kind != etkColumnRef)
            return false;
    return true;
}

// Steps through the columns of an expression: start with nil, then pass the last result until nil
// comes back. It returns the first match in walk order, and columns at exactly the same position
// as after are passed over.
TVODExprToken* TVODExprToken::NextColumnReference(const TVODExprToken* after) {
    return FindInExpression(this, [after](const TVODExprToken& t) {
        return t.Kind == etkColumnRef && (!after || PositionAfter(t, *after));
    });
}

namespace vodexpr_tree {
// The binary operators a walk passes before it records them in the memo:
// a short condition's walks stay as short without the memo, whose first
// entry costs a hash table's first growth, and a long chain's walks still
// pass no more than these before they meet a recorded operator.
constexpr size_t kOperatorsBeforeMemo = 8;
}  // namespace vodexpr_tree

namespace {
// Set per thread, so parsers on different threads do not see each other's memo; nil while no cache
// object is alive.
thread_local TVODAncestorCache* currentAncestorCache = nullptr;

// The nearest ancestor of that kind; binary operators on the way are
// looked up in the memo when there is one, and added to it when the walk
// passed vodexpr_tree::kOperatorsBeforeMemo or more of them.
TVODExprToken* FindAncestorOfKind(const TVODExprToken& token, uint8_t kind,
                                  std::unordered_map<const TVODExprToken*, TVODExprToken*>* memo) {
    // The first operators passed lie here, the rest (a long chain's) in
    // more: a short walk allocates nothing.
    const TVODExprToken* first[vodexpr_tree::kOperatorsBeforeMemo];
    size_t firstCount = 0;
    std::vector<const TVODExprToken*> more;
    TVODExprToken* found = nullptr;
    // Starts at the parent, so a node of the wanted kind does not find itself.
    for (TVODExprToken* node = token.Parent; node; node = node->Parent) {
        if (node->Kind == kind) {
            found = node;
            break;
        }
        if (memo && node->Kind == etkBinaryOp) {
            if (!memo->empty())
                if (auto it = memo->find(node); it != memo->end()) {
                    // The recorded answer may be nil, meaning that no such ancestor exists, and
                    // ends the walk just the same.
                    found = it->second;
                    break;
                }
            if (firstCount < std::size(first))
                first[firstCount++] = node;
            else
                more.push_back(node);
        }
    }
    // The array can be full only when a memo was given, so memo is not nil here. From the bottom
    // of a chain of 1000 ANDs the first walk records all 1000, and later walks from there stop at
    // the first one. Entries stay right only as long as the recorded operators keep their place in
    // the tree.
    if (firstCount == std::size(first)) {
        for (const TVODExprToken* node : first)
            (*memo)[node] = found;
        for (const TVODExprToken* node : more)
            (*memo)[node] = found;
    }
    return found;
}
}  // namespace

// Turns the memo on for this thread as long as the object lives. Caches may be nested but must end
// in reverse order, since each puts back the one it replaced.
TVODAncestorCache::TVODAncestorCache() : previous_(currentAncestorCache) {
    currentAncestorCache = this;
}

TVODAncestorCache::~TVODAncestorCache() {
    currentAncestorCache = previous_;
}

TVODAncestorCache* TVODAncestorCache::Current() {
    return currentAncestorCache;
}

TVODExprToken* TVODExprToken::FindEnclosingQuery() const {
    TVODAncestorCache* cache = currentAncestorCache;
    return FindAncestorOfKind(*this, etkQuery, cache ? &cache->Query : nullptr);
}

// Passes over queries whose set operation marker has a code other than eclList. It has to look at
// each query on the way, so it does not use the memo.
TVODExprToken* TVODExprToken::FindEnclosingPlainQuery() const {
    for (TVODExprToken* node = Parent; node; node = node->Parent)
        if (node->Kind == etkQuery) {
            const TVODExprToken* marker = node->Item(eqiSetOperation);
            if (!marker || marker->Code == eclList)
                return node;
        }
    return nullptr;
}

// Climbs from query to query and takes the first one with code 0, without a set operation and not
// standing as a derived table in a table reference.
TVODExprToken* TVODExprToken::FindEnclosingStandaloneQuery() const {
    for (TVODExprToken* query = FindEnclosingQuery(); query; query = query->FindEnclosingQuery()) {
        const TVODExprToken* marker = query->Item(eqiSetOperation);
        const bool derived = query->Parent && query->Parent->Kind == etkTableRef &&
                             query->Parent->Code == eclDerivedTable;
        if (query->Code == 0 && (!marker || marker->Code == eclList) && !derived)
            return query;
    }
    return nullptr;
}

// Three kinds of node end this walk, so the memo, which holds one answer per operator for a single
// kind, does not fit.
TVODExprToken* TVODExprToken::FindEnclosingRoutine() const {
    for (TVODExprToken* node = Parent; node; node = node->Parent)
        if (node->Kind == etkFunctionName || node->Kind == etkProcedureName ||
            node->Kind == etkScriptRoot)
            return node;
    return nullptr;
}

TVODExprToken* TVODExprToken::FindEnclosingBlock() const {
    TVODAncestorCache* cache = currentAncestorCache;
    return FindAncestorOfKind(*this, etkBlock, cache ? &cache->Block : nullptr);
}

// For each copied select item or table reference, the references within its enclosing query that
// still point at the original are turned to the copy. CopiedFrom is used only as an address to
// compare with. References to nodes that were not copied stay as they are.
void TVODExprToken::RebindCopiedReferences() {
    auto visit = [](TVODExprToken& node) {
        if ((node.Kind != etkSelectItem && node.Kind != etkTableRef) || !node.CopiedFrom)
            return;
        TVODExprToken* query = node.FindEnclosingQuery();
        if (query)
            query->ReplaceReference(node.CopiedFrom, &node);
    };
    ForEachExprToken(this, visit);
}

// Two nils ask for the rebinding of all copied references instead; with just one nil nothing
// happens.
void TVODExprToken::ReplaceReference(TVODExprToken* oldToken, TVODExprToken* newToken) {
    if (!oldToken && !newToken) {
        RebindCopiedReferences();
        return;
    }
    if (!oldToken || !newToken)
        return;
    auto visit = [oldToken, newToken](TVODExprToken& node) {
        if (node.Reference == oldToken)
            node.Reference = newToken;
        if (node.SecondReference == oldToken)
            node.SecondReference = newToken;
    };
    ForEachExprToken(this, visit);
}

// ---- whole trees --------------------------------------------------------------------

std::vector<TVODExprToken*> BinaryOperatorSpine(TVODExprToken* root) {
    std::vector<TVODExprToken*> spine;
    FillBinaryOperatorSpine(root, spine);
    return spine;
}

void FillBinaryOperatorSpine(TVODExprToken* root, std::vector<TVODExprToken*>& spine) {
    spine.clear();
    // Follows left operands through binary operators of any code, outermost first: for a AND b AND
    // c the list holds the outer AND, then the one over a and b. Callers can go through it
    // backwards to work from the bottom up without recursion.
    for (TVODExprToken* node = root; node && node->Kind == etkBinaryOp; node = node->Left())
        spine.push_back(node);
}

// Copies nodes and structure, but Reference and SecondReference still point into the source tree;
// CloneExprTokenTree turns them over.
PVODExprToken CopyExprTokenTree(const TVODExprToken* token) {
    if (!token)
        return nullptr;
    auto copyNode = [](const TVODExprToken& source) { return TVODExprToken::CopyOf(source); };
    PVODExprToken root = copyNode(*token);
    std::vector<std::pair<const TVODExprToken*, TVODExprToken*>> pending{{token, root.get()}};
    while (!pending.empty()) {
        auto [source, copy] = pending.back();
        pending.pop_back();
        if (source->Left()) {
            copy->SetLeft(copyNode(*source->Left()));
            pending.emplace_back(source->Left(), copy->Left());
        }
        if (source->Right()) {
            copy->SetRight(copyNode(*source->Right()));
            pending.emplace_back(source->Right(), copy->Right());
        }
        for (int32_t i = 0; i < source->ItemCount(); ++i)
            if (const TVODExprToken* item = source->Item(i)) {
                // The copy already has as many empty slots as the source has items, so the index
                // is in range and empty items stay empty at their place.
                copy->SetItem(i, copyNode(*item));
                pending.emplace_back(item, copy->Item(i));
            }
    }
    return root;
}

// The rebinding needs the finished tree, as it finds the enclosing query by walking up through the
// parents.
PVODExprToken CloneExprTokenTree(const TVODExprToken* token) {
    PVODExprToken copy = CopyExprTokenTree(token);
    if (copy)
        copy->RebindCopiedReferences();
    return copy;
}

bool ExprTokenTreesEqual(const TVODExprToken* a, const TVODExprToken* b) {
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    return ExprTokenSubtreesEqual(a, b);
}

// Both arguments must be non-nil; ExprTokenTreesEqual deals with nil. The comparison goes slot by
// slot, so a = b and b = a count as different.
bool ExprTokenSubtreesEqual(const TVODExprToken* a, const TVODExprToken* b) {
    std::vector<std::pair<const TVODExprToken*, const TVODExprToken*>> pending{{a, b}};
    auto push = [&pending](const TVODExprToken* x, const TVODExprToken* y) {
        // Two missing children match and need no entry; one missing child ends the comparison.
        if (!x != !y)
            return false;
        if (x)
            pending.emplace_back(x, y);
        return true;
    };
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->ItemCount() != y->ItemCount() || !x->Equal(*y, true))
            return false;
        if (!push(x->Left(), y->Left()) || !push(x->Right(), y->Right()))
            return false;
        for (int32_t i = 0; i < x->ItemCount(); ++i)
            if (!push(x->Item(i), y->Item(i)))
                return false;
    }
    return true;
}

void FreeExprTokenTree(PVODExprToken& token) {
    token.reset();
}

namespace {
// Takes the node out of its parent's operand slot; answers whether it
// stood as Left.
PVODExprToken DetachOperand(TVODExprToken* node, bool& wasLeft) {
    TVODExprToken* parent = node->Parent;
    wasLeft = parent->Left() == node;
    return wasLeft ? parent->TakeLeft() : parent->TakeRight();
}
}  // namespace

// Both nodes must be operands of their parents, not items, and neither may lie below the other, or
// the swap would close a loop. Nothing happens when either has no parent.
void SwapExprTokens(TVODExprToken* a, TVODExprToken* b) {
    if (!a || !b || a == b || !a->Parent || !b->Parent)
        return;
    TVODExprToken* parentA = a->Parent;
    TVODExprToken* parentB = b->Parent;
    bool aWasLeft = false;
    bool bWasLeft = false;
    PVODExprToken ownedA = DetachOperand(a, aWasLeft);
    // Both are taken out before either is put back, since setting an operand frees the one still
    // standing there. This also makes the swap work for the two operands of a single parent.
    PVODExprToken ownedB = DetachOperand(b, bWasLeft);
    if (aWasLeft)
        parentA->SetLeft(std::move(ownedB));
    else
        parentA->SetRight(std::move(ownedB));
    if (bWasLeft)
        parentB->SetLeft(std::move(ownedA));
    else
        parentB->SetRight(std::move(ownedA));
}

const TVODExprToken* GetFirstSourceToken(const TVODExprToken* token) {
    // The earliest of the operands reached through operators; an operator
    // without operands stands for itself. Left operands are met first, so
    // of two at one position the left one wins.
    const TVODExprToken* first = nullptr;
    auto isOperator = [](const TVODExprToken& t) {
        return t.Kind == etkBinaryOp || t.Kind == etkUnaryOp;
    };
    FindExprToken(
        token,
        [&](const TVODExprToken& t) {
            const bool standsForItself =
                !isOperator(t) || (!t.Left() && !t.Right()) || (t.Kind == etkUnaryOp && !t.Left());
            if (standsForItself && (!first || PositionAfter(*first, t)))
                first = &t;
            // Goes on to the end, because the earliest position is known only after all operands
            // were seen.
            return false;
        },
        [&](const TVODExprToken& t) { return isOperator(t); });
    return first;
}

// Equal kinds stay, differing ones give 1: 2 with 2 is 2, 0 with 2 is 1.
int32_t CombineAndScanKind(int32_t a, int32_t b) {
    return a == b ? a : 1;
}

// Differing kinds give 0 unless one side is a text search of kind 2: 2 as text search with 0 is 1,
// while 2 without text search and 0 is 0.
int32_t CombineOrScanKind(int32_t a, bool aIsTextSearch, int32_t b, bool bIsTextSearch) {
    if (a == b)
        return a;
    if ((a == 2 && aIsTextSearch) || (b == 2 && bIsTextSearch))
        return 1;
    return 0;
}

// ---- holder ---------------------------------------------------------------------------

TVODExpr::~TVODExpr() {
    // Named with its class because derived parts are already gone when this destructor runs.
    TVODExpr::FreeTree();
}

void TVODExpr::GetDescription(std::string& text) const {
    text = "expression";
}

void TVODExpr::RaiseError(const std::string& message, int32_t line, int32_t column) {}

// Keeps the token itself when OwnsTree says no, so that tree must outlive its use here; otherwise
// keeps a clone. The old tree is freed first, so token must not be part of a tree this holder
// owns.
void TVODExpr::SetTree(TVODExprToken* token) {
    FreeTree();
    if (!OwnsTree()) {
        PutTree(token, false);
        return;
    }
    PVODExprToken copy = CloneExprTokenTree(token);
    if (copy) {
        // The kept copy points at nothing outside itself: the source (a
        // part of another statement's tree) may be freed at any time.
        std::unordered_set<const TVODExprToken*> inside;
        ForEachExprToken(copy.get(), [&inside](TVODExprToken& node) { inside.insert(&node); });
        // Walks up from the copy now end at its root.
        copy->Parent = nullptr;
        // Cloning has already turned references between copied nodes inward; what still points
        // outside is set to nil here.
        ForEachExprToken(copy.get(), [&inside](TVODExprToken& node) {
            if (node.Reference && !inside.count(node.Reference))
                node.Reference = nullptr;
            if (node.SecondReference && !inside.count(node.SecondReference))
                node.SecondReference = nullptr;
            node.CopiedFrom = nullptr;
        });
    }
    PutTree(copy.release(), true);
}

// A borrowed tree is left out, as its memory belongs to someone else.
int64_t TVODExpr::GetMemorySize() const {
    int64_t size = sizeof(TVODExpr);
    if (treeOwned_ && tree_)
        size += tree_->GetMemorySize();
    return size;
}

// Leaves the holder empty and not owning, so a second call does nothing.
void TVODExpr::FreeTree() {
    if (treeOwned_)
        delete tree_;
    tree_ = nullptr;
    treeOwned_ = false;
}

// Without the tree there is nothing to copy, and the holder keeps what it has.
void TVODExpr::Assign(const TVODExpr& source, bool withTree) {
    if (withTree)
        SetTree(source.Tree());
}

// Compares content, not ownership: a borrowed tree can equal an owned clone, and two empty holders
// are equal.
bool TVODExpr::Equal(const TVODExpr& other) const {
    return ExprTokenTreesEqual(tree_, other.tree_);
}
