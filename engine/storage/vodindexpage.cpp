// Index pages: header fields, the prefix array of duplicate items, the
// searches inside a page and the page-level changes (insert, delete, split,
// merge). The byte layout is drawn in vodindexpage.h.

#include "engine/storage/vodindexpage.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodindexfile.h"

namespace {

// Keeps one index page as raw bytes, a header, then key entries, then an item area, beside fields
// derived from those bytes. In an index with items, an entry stores how many it owns, and the
// prefix array holds the running totals that turn an entry and a duplicate number into a place in
// the item area. A position object carries the entry and duplicate between calls: a search sets
// it, and an insert or delete then works at that spot. Single changes patch bytes, counts and
// prefix together; split and merge assemble byte vectors and derive the rest again through
// Rebuild.
constexpr char kEmptyPage[] = "The %s is empty";
constexpr char kDuplicateKeys[] = "The index %s contains duplicate keys";

}  // namespace

TVODIndexPage::TVODIndexPage(TVODIndexManager* manager)
    : TVODTableFileBuffer(manager), indexManager_(manager) {
    // An image that doesn't own its memory sits in a place given from outside. Its address and
    // size are kept so that a page that outgrew it can move back in ReturnToPlace.
    if (!Image().OwnsMemory()) {
        place_ = Bytes();
        placeSize_ = static_cast<int32_t>(Image().GetSize());
    }
    TakeCurrentIndex();
}

TVODIndexPage::TVODIndexPage(TVODIndexManager* manager, TCopyOnly copyOnly)
    : TVODTableFileBuffer(manager, copyOnly), indexManager_(manager) {
    TakeCurrentIndex();
}

void TVODIndexPage::TakeCurrentIndex() {
    pageSize_ = indexManager_->GetBlockSize();
    if (indexManager_->GetIndexCount() > 0)
        BindIndex(indexManager_->GetCurrentIndexNo());
    // The prefix array has one slot more than there are entries, the last being the item total. An
    // empty page therefore still needs its single 0.
    prefix_.assign(1, 0);
}

void TVODIndexPage::BindIndex(int32_t indexNo) {
    const TVODIndexLayout* layout = &indexManager_->Layout(indexNo);
    // The number is taken over even when the layout turns out to be the same object and the
    // derivations are skipped.
    indexNo_ = indexNo;
    if (layout == layout_)
        return;
    layout_ = layout;
    // Sizes come first: DeriveContents locates the stored counts by header and entry size.
    DeriveSizes();
    DeriveContents();
}

void TVODIndexPage::DeriveSizes() {
    // The header size follows the page type because a leaf also stores its prior page number. Only
    // the sizes change here; moving the bytes to fit is SetPageType's job.
    headerSize_ = IsLeaf() ? kLeafPageHeaderSize : kInternalPageHeaderSize;
    entrySize_ = layout_ ? layout_->EntrySize() : 0;
    itemSize_ = layout_ ? layout_->ItemSize() : 0;
}

// The count lies directly behind the key bytes, at an offset that need not be aligned, hence the
// memcpy. It exists only in an index with items; without them the same spot holds the row pointer.
uint16_t TVODIndexPage::StoredDuplicateCount(int32_t entry) const {
    uint16_t count;
    std::memcpy(&count, Bytes() + EntryOffset(entry) + layout_->KeySize(), 2);
    return count;
}

// Changes the stored count alone. The caller has to bring the prefix array and the item area in
// line with it.
void TVODIndexPage::StoreDuplicateCount(int32_t entry, uint16_t count) {
    std::memcpy(Bytes() + EntryOffset(entry) + layout_->KeySize(), &count, 2);
    MarkModified();
}

// Works out a block's used bytes from its raw image, without a page object. The result is 0 if the
// block can't be a page of this layout: too short, unknown type, an entry without items, or
// contents beyond the limit. With entries of 20 bytes, items of 8 and stored counts 2 and 1, the
// result is the header + 40 + 24.
int32_t TVODIndexPage::UsedBytesOf(const uint8_t* block, int32_t size,
                                   const TVODIndexLayout& layout, int32_t limit) {
    limit = std::min(limit, size);
    if (limit < kLeafPageHeaderSize)
        return 0;
    const uint8_t type = block[4];
    if (type > kPageRootLeaf)
        return 0;
    const bool leaf = type == kPageLeaf || type == kPageRootLeaf;
    const int32_t header = leaf ? kLeafPageHeaderSize : kInternalPageHeaderSize;
    uint16_t entries;
    // The entry count is the last header field in both page forms, so it is found from the
    // header's end.
    std::memcpy(&entries, block + header - 2, 2);
    int64_t used = header + static_cast<int64_t>(entries) * layout.EntrySize();
    // This test must come before the loop: it proves that the counts read there lie inside the
    // block.
    if (used > limit)
        return 0;
    if (layout.ItemSize() > 0) {
        const uint8_t* count = block + header + layout.KeySize();
        for (int32_t i = 0; i < entries; ++i, count += layout.EntrySize()) {
            uint16_t items;
            std::memcpy(&items, count, 2);
            if (items == 0)
                return 0;
            used += static_cast<int64_t>(items) * layout.ItemSize();
            if (used > limit)
                return 0;
        }
    }
    return static_cast<int32_t>(used);
}

// Rebuilds item count, prefix array and used bytes from the stored entries. Stored counts 2, 1, 3
// give the prefix 0, 2, 3, 6 and an item count of 6. A page whose contents don't fit its limit is
// marked corrupt and treated as empty, so later code doesn't follow its counts.
void TVODIndexPage::DeriveContents() {
    corrupt_ = false;
    // A short image holds the used bytes alone: nothing is read past it.
    const auto imageSize = static_cast<int32_t>(Image().GetSize());
    int32_t limit = IsShort() ? imageSize : std::max<int32_t>(pageSize_, imageSize);
    // The product is taken in 64 bits so that a large stored entry count can't wrap and pass the
    // test. Without a layout the page is just empty, not corrupt.
    if (layout_ == nullptr ||
        headerSize_ + static_cast<int64_t>(entryCount_) * entrySize_ > limit) {
        corrupt_ = layout_ != nullptr;
        entryCount_ = 0;
    }
    if (itemSize_ == 0) {
        itemCount_ = entryCount_;
    } else {
        prefix_.resize(entryCount_ + 1);
        // Every page read from the file passes here: the loop works on
        // locals, as stores into the prefix array could otherwise alias the
        // page's own fields and reload them for every entry.
        const uint8_t* count = Bytes() + headerSize_ + layout_->KeySize();
        const int32_t stride = entrySize_;
        const int32_t entries = entryCount_;
        int32_t* prefix = prefix_.data();
        int64_t sum = 0;
        for (int32_t i = 0; i < entries; ++i, count += stride) {
            prefix[i] = static_cast<int32_t>(sum);
            uint16_t items;
            std::memcpy(&items, count, 2);
            // Every entry holds at least one item, and all items lie inside.
            if (items == 0) {
                corrupt_ = true;
                break;
            }
            sum += items;
        }
        // The 64-bit sum is checked before it is narrowed. Prefix values that were cut to 32 bits
        // in the loop are thrown away here along with the entries.
        if (corrupt_ || ItemsOffset() + sum * kIndexItemSize > limit) {
            corrupt_ = true;
            entryCount_ = 0;
            sum = 0;
            prefix_.assign(1, 0);
        }
        itemCount_ = static_cast<int32_t>(sum);
        prefix_[entryCount_] = itemCount_;
    }
    usedBytes_ = headerSize_ + entryCount_ * entrySize_ + itemCount_ * itemSize_;
}

// The order of the fields is the stored format: base fields, type, prior page in a leaf only,
// entry count. ReadHeaderFields reads them in the same order, and UsedBytesOf depends on the count
// being last.
void TVODIndexPage::WriteHeaderFields(TVODMemoryStream& stream) {
    TVODTableFileBuffer::WriteHeaderFields(stream);
    stream.WriteByte(pageType_);
    if (IsLeaf())
        stream.WriteInteger(priorPage_);
    stream.WriteWord(static_cast<uint16_t>(entryCount_));
}

void TVODIndexPage::ReadHeaderFields(TVODMemoryStream& stream) {
    TVODTableFileBuffer::ReadHeaderFields(stream);
    // The page is read for the index that is current: only its own
    // navigators reach it.
    layout_ = &indexManager_->Layout(indexManager_->GetCurrentIndexNo());
    indexNo_ = indexManager_->GetCurrentIndexNo();
    pageType_ = stream.ReadByte();
    bool badType = pageType_ > kPageRootLeaf;
    // An unknown type is replaced by a known one so that the header form and the sizes stay
    // defined; the page is still reported as corrupt below.
    if (badType)
        pageType_ = kPageRootLeaf;
    priorPage_ = IsLeaf() ? stream.ReadInteger() : 0;
    entryCount_ = stream.ReadWord();
    DeriveSizes();
    DeriveContents();
    // The bad type is added only now because DeriveContents starts by clearing the flag.
    corrupt_ = corrupt_ || badType;
    SetModified(false);
}

// Turns the page into an empty root leaf of the current index. ReturnToPlace comes last, as it
// decides by the used bytes that DeriveContents has just set.
void TVODIndexPage::Initialize() {
    TVODTableFileBuffer::Initialize();
    if (indexManager_->GetIndexCount() > 0) {
        indexNo_ = indexManager_->GetCurrentIndexNo();
        layout_ = &indexManager_->Layout(indexNo_);
    }
    pageType_ = kPageRootLeaf;
    priorPage_ = 0;
    entryCount_ = 0;
    DeriveSizes();
    DeriveContents();
    ReturnToPlace();
}

void TVODIndexPage::AssignPage(const TVODIndexPage& other) {
    // Nothing reads a page past its used bytes: a navigator's copy of a
    // small page costs no more than those.
    AssignLeading(other, other.usedBytes_);
    // The derived fields and the prefix array are copied along, so the copy can be searched
    // without deriving anything again.
    indexNo_ = other.indexNo_;
    layout_ = other.layout_;
    pageType_ = other.pageType_;
    headerSize_ = other.headerSize_;
    entrySize_ = other.entrySize_;
    itemSize_ = other.itemSize_;
    priorPage_ = other.priorPage_;
    entryCount_ = other.entryCount_;
    itemCount_ = other.itemCount_;
    prefix_ = other.prefix_;
    usedBytes_ = other.usedBytes_;
    corrupt_ = other.corrupt_;
}

// Adds type, prior page and the two counts to the base class's test. Keys and items are not
// compared here.
bool TVODIndexPage::IsSamePage(const TVODIndexPage& other) const {
    return IsSameBlock(other) && pageType_ == other.pageType_ && priorPage_ == other.priorPage_ &&
           entryCount_ == other.entryCount_ && itemCount_ == other.itemCount_;
}

// Switching between leaf and internal form changes the header size, so entries and items are moved
// as one block to the new header's end. The prefix array stays valid because it counts items, not
// bytes. The manager's key counters are left alone; the navigator adjusts them when a root changes
// its role.
void TVODIndexPage::SetPageType(uint8_t type) {
    if (type == pageType_)
        return;
    int32_t oldHeader = headerSize_;
    pageType_ = type;
    DeriveSizes();
    if (headerSize_ != oldHeader && usedBytes_ > oldHeader) {
        int32_t body = usedBytes_ - oldHeader;
        // The image is grown before the move, and Bytes() is asked for again afterwards, since
        // growing can put the page at another address.
        EnsureImage(headerSize_ + body);
        std::memmove(Bytes() + headerSize_, Bytes() + oldHeader, body);
    }
    if (!IsLeaf())
        priorPage_ = 0;
    usedBytes_ += headerSize_ - oldHeader;
    MarkModified();
}

void TVODIndexPage::SetPriorPage(int32_t page) {
    if (page == priorPage_)
        return;
    priorPage_ = page;
    MarkModified();
}

// The number of keys that fit if each one needs an entry of its own: 1000 bytes behind the header,
// entries of 20 and items of 8 give 35. Keys that share an entry take less room, so a page can
// hold more items than this. A layout must be bound, as the sizes are 0 without one.
int32_t TVODIndexPage::MaxItems() const {
    return (pageSize_ - headerSize_) / (entrySize_ + itemSize_);
}

// Makes the image at least this large and never shrinks it. The bytes may move, so a pointer or
// offset base taken from Bytes() before the call must not be used after it.
void TVODIndexPage::EnsureImage(int32_t size) {
    TVODMemoryStream& image = Image();
    const int32_t old = static_cast<int32_t>(image.GetSize());
    if (old >= size)
        return;
    if (image.OwnsMemory()) {
        image.SetSize(size);
        return;
    }
    // The slab's place holds one block: the grown image is the page's own,
    // its growth zeroed as a stream's is.
    auto grown = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    // On a second growth the old bytes lie in the buffer that grown_ still owns. They are copied
    // and the image is redirected before the assignment below releases that buffer.
    std::memcpy(grown.get(), image.Memory(), static_cast<size_t>(old));
    image.SetMemory(grown.get(), size);
    grown_ = std::move(grown);
}

// Moves a grown page back once its used bytes fit its place again. DeleteKey doesn't call this, so
// a page that shrinks by single deletes stays in its grown buffer until it is rebuilt or
// initialized.
void TVODIndexPage::ReturnToPlace() {
    if (!grown_ || usedBytes_ > placeSize_)
        return;
    std::memcpy(place_, grown_.get(), static_cast<size_t>(placeSize_));
    // The image must point to the place before the grown buffer is released, or it would refer to
    // freed memory.
    Image().SetMemory(place_, placeSize_);
    grown_.reset();
}

// A root above other pages is counted in neither total. That is why SplitRoot adds the items of
// both halves when such a root becomes an internal page, and the root collapse subtracts them
// again.
void TVODIndexPage::CountKeys(int32_t delta) {
    if (IsLeaf())
        indexManager_->IncLeafKeyCount(delta);
    else if (pageType_ == kPageInternal)
        indexManager_->IncInternalKeyCount(delta);
}

// Adjusts the starts of the entries behind the given one, and the total in the last slot. One more
// item in entry 0 turns 0, 2, 3, 6 into 0, 3, 4, 7. The loop runs to entryCount_, so a caller that
// adds an entry has to raise that first.
void TVODIndexPage::ShiftPrefix(int32_t entry, int32_t delta) {
    for (int32_t i = entry + 1; i <= entryCount_; ++i)
        prefix_[i] += delta;
}

// ---- searches -------------------------------------------------------------------------------

int TVODIndexPage::CompareEntry(TVODIndexKey& position, int32_t entry, const TVODValues& values,
                                const TVODPreparedKey* prepared, int32_t partialLength,
                                bool noCase) {
    // The position is moved even when the prepared key compares the raw bytes, because callers go
    // on from it. The result is negative when the entry sorts before the searched values.
    position.SetEntry(entry);
    if (prepared)
        return layout_->Comparator().Compare(Bytes() + EntryOffset(entry), *prepared, partialLength,
                                             noCase);
    return position.TVODKeyValues::Compare(values, partialLength, noCase);
}

int TVODIndexPage::Search(TVODPageSearch kind, TVODIndexKey& position, const TVODValues& values,
                          int32_t partialLength, bool linear, bool noCase,
                          const TVODPreparedKey* given) {
    // The search below relies on at least one entry: it sets the position to entry 0 or a probed
    // one and reads it.
    if (entryCount_ == 0)
        indexManager_->RaiseCorrupt(
            ComposeMessage(kEmptyPage, {indexManager_->GetBlockKindName()}));
    if (position.Page() != this)
        position.SetPage(this);
    if (kind == TVODPageSearch::FirstKey) {
        // FirstKey is a lower bound on the full key, so partial length, linear scan and case
        // folding are switched off.
        kind = TVODPageSearch::LowerBound;
        partialLength = 0;
        linear = false;
        noCase = false;
    }
    bool leaf = IsLeaf();
    const TVODKeyValues* keyValues = values.AsKeyValues();
    // The values are read once for the whole search.
    TVODPreparedKey prepared;
    // A key prepared by the caller is used as it is. If the values can't be prepared, the pointer
    // stays null and CompareEntry falls back to comparing value by value.
    const TVODPreparedKey* fast = given;
    if (!fast && layout_->Comparator().Prepare(values, prepared))
        fast = &prepared;
    int c = 0;
    int32_t probed = 0;
    int32_t low = 0;
    int32_t high = entryCount_ - 1;
    auto probe = [&](int32_t entry) {
        probed = entry;
        c = CompareEntry(position, entry, values, fast, partialLength, noCase);
    };
    // Moves to the entry's last item and, in a leaf, one item on.
    auto stepPast = [&](bool withPartial, bool withRow) {
        // In an internal page the last duplicate is the answer, as its child covers what follows.
        // In a leaf the wanted item is the next one, and the result is computed afresh for it. If
        // there is no next item in the page, the old result stays and tells the caller that the
        // page ended before the goal.
        position.LastDuplicate();
        if (leaf && position.Next())
            c = withRow && keyValues ? position.CompareKeyAndRow(*keyValues)
                                     : position.ComparePrepared(
                                           values, fast, withPartial ? partialLength : 0, noCase);
    };
    switch (kind) {
        // Finds the first entry not below the values. With keys 10, 20, 30 and 25 wanted, 20 and
        // then 30 are probed, ending on 30. A leaf stays there; an internal page goes back to the
        // item before, whose child covers 25.
        case TVODPageSearch::LowerBound:
            if (linear) {
                for (int32_t e = 0; e < entryCount_; ++e) {
                    probe(e);
                    if (c >= 0)
                        break;
                }
            } else {
                while (low <= high) {
                    int32_t mid = low + (high - low) / 2;
                    probe(mid);
                    if (c < 0)
                        low = mid + 1;
                    else
                        high = mid - 1;
                }
            }
            position.SetEntry(probed);
            // The last probe is either the last entry below the goal or the first one at or above
            // it, and the sign of its result tells which. An internal page also steps back on an
            // equal separator, since the child before it may end with the same key.
            if (c < 0)
                stepPast(true, false);
            else if (!leaf)
                position.Prior();
            break;
        case TVODPageSearch::UpperBound:
            if (linear) {
                for (int32_t e = 0; e < entryCount_; ++e) {
                    probe(e);
                    if (c > 0)
                        break;
                }
            } else {
                // Equal entries send the search to the right, so it ends beside the first greater
                // entry. An internal page thus descends by the last separator that is equal or
                // lower.
                while (low <= high) {
                    int32_t mid = low + (high - low) / 2;
                    probe(mid);
                    if (c <= 0)
                        low = mid + 1;
                    else
                        high = mid - 1;
                }
            }
            position.SetEntry(probed);
            if (c <= 0)
                stepPast(false, false);
            else if (!leaf)
                position.Prior();
            break;
        case TVODPageSearch::Exact:
        case TVODPageSearch::ExactLast:
            while (low <= high) {
                int32_t mid = low + (high - low) / 2;
                probe(mid);
                if (c == 0)
                    break;
                if (c < 0)
                    low = mid + 1;
                else
                    high = mid - 1;
            }
            position.SetEntry(probed);
            // ExactLast leaves the equal entry by its last duplicate and, in a leaf, moves one
            // item further if there is one. Exact stays on the equal entry.
            if (c < 0 || (c == 0 && kind == TVODPageSearch::ExactLast))
                stepPast(false, false);
            else if (c > 0 && !leaf)
                position.Prior();
            break;
        case TVODPageSearch::LastKey:
            while (low <= high) {
                int32_t mid = low + (high - low) / 2;
                probe(mid);
                if (c <= 0)
                    low = mid + 1;
                else
                    high = mid - 1;
            }
            position.SetEntry(probed);
            // Unlike UpperBound, this stays on the last item that is equal or lower, in a leaf
            // too. After a step back the returned value is still that of the greater entry probed.
            if (c <= 0)
                position.LastDuplicate();
            else
                position.Prior();
            break;
        case TVODPageSearch::KeyAndRow: {
            // Key and row ID together name a single item, so the key is compared in full and with
            // case.
            partialLength = 0;
            noCase = false;
            while (low <= high) {
                int32_t mid = low + (high - low) / 2;
                probe(mid);
                if (c == 0)
                    break;
                if (c < 0)
                    low = mid + 1;
                else
                    high = mid - 1;
            }
            position.SetEntry(probed);
            if (c < 0) {
                stepPast(false, true);
            } else if (c > 0) {
                if (!leaf)
                    position.Prior();
            } else {
                // Within an equal key the row ID decides. In an internal page, a separator with
                // key 7 and row 10 is too high for key 7 and row 4, so the descent takes the item
                // before it. In a leaf, a row ID that falls behind the duplicate found moves on to
                // the next item.
                c = position.FindDuplicate(keyValues ? keyValues->GetRowID() : 0);
                if (c < 0 && leaf) {
                    if (position.Next() && keyValues)
                        c = position.CompareKeyAndRow(*keyValues);
                } else if (c > 0 && !leaf) {
                    position.Prior();
                }
            }
            break;
        }
        case TVODPageSearch::FirstKey:
            break;
    }
    return c;
}

// Finds the entry where a new key belongs. A result of 0 means the position is on an entry with
// this key; otherwise the position is the index the new entry will get, which can be one past the
// last. With 10, 20, 30, the key 25 gives entry 2 and 35 gives entry 3.
int TVODIndexPage::FindInsertPosition(TVODIndexKey& position, const TVODKeyValues& key, bool atEnd,
                                      const TVODPreparedKey* given) {
    if (position.Page() != this)
        position.SetPage(this);
    TVODPreparedKey prepared;
    const TVODPreparedKey* fast = given;
    if (!fast && layout_->Comparator().Prepare(key, prepared))
        fast = &prepared;
    int32_t low = 0;
    int32_t high = entryCount_ - 1;
    // Starting with 1 and entry 0 makes an empty page answer that there is no equal key and the
    // new entry goes first.
    int c = 1;
    int32_t probed = 0;
    if (atEnd && high >= 0) {
        // Entries hold distinct keys: the last one equal or below is the
        // answer the search would give.
        c = CompareEntry(position, high, key, fast, 0, false);
        if (c <= 0) {
            position.SetEntry(c < 0 ? high + 1 : high);
            return c;
        }
        // The last entry is known to be greater and drops out. If it was the only one, the loop
        // doesn't run and entry 0 is the right place.
        --high;
    }
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        probed = mid;
        c = CompareEntry(position, mid, key, fast, 0, false);
        if (c == 0)
            break;
        if (c < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    position.SetEntry(c < 0 ? probed + 1 : probed);
    return c;
}

int32_t TVODIndexPage::GetItemIndex(const TVODIndexKey& position) const {
    // The zero-based number of the item in the page. With prefix 0, 2, 3, 6, duplicate 1 of entry
    // 2 is item 4.
    return Prefix(position.Entry()) + position.Duplicate();
}

int32_t TVODIndexPage::CountSameRowPointer(const TVODIndexKey& position, int32_t direction,
                                           int32_t count) const {
    // A scratch key does the walking so that the caller's position stays put. The const_cast
    // serves only to construct that key; nothing is written through it.
    TVODIndexKey scratch(const_cast<TVODIndexPage*>(this));
    scratch.CopyPosition(position);
    int32_t pointer = scratch.GetRowPointer();
    // The starting item counts as the first. The walk ends at the requested count, at the end of
    // the page or at another row pointer.
    int32_t n = 1;
    while (n < count) {
        bool moved = direction == 1 ? scratch.Next() : scratch.Prior();
        if (!moved || scratch.GetRowPointer() != pointer)
            break;
        ++n;
    }
    return n;
}

// ---- changes --------------------------------------------------------------------------------

namespace {

// Writes the key from its values as the comparison read them: for the
// types whose copy into a key is their raw value (a text cut to the
// declared length and padded as the column's form asks), the bytes that
// copy gives. False, with nothing written, where a column needs the copy.
bool WritePreparedKey(TVODIndexKey& position, const TVODPreparedKey& prepared) {
    const TVODIndexLayout& layout = position.Layout();
    // The first pass settles whether each value can be written raw before a byte changes, so that
    // WriteKey can still take the slower way after a false.
    if (prepared.Count != std::min(prepared.ValuesCount, layout.ColumnCount()))
        return false;
    for (int32_t i = 0; i < prepared.Count; ++i) {
        if (prepared.Values[i].Null)
            continue;
        switch (layout.Column(i).DataType) {
            case kDataTypeBoolean:
            case kDataTypeSmallInt:
            case kDataTypeInteger:
            case kDataTypeDate:
            case kDataTypeTime:
            case kDataTypeBigInt:
            case kDataTypeTimestamp:
            case kDataTypeFloat:
            case kDataTypeChar:
                break;
            default:
                return false;
        }
    }
    uint8_t* bytes = position.KeyBytes();
    // The slot may still hold the bytes of the entry that was shifted away. Clearing it also sets
    // the flag byte of null columns and of columns without a value to 0, which means null.
    std::fill_n(bytes, layout.KeySize(), 0);
    for (int32_t i = 0; i < prepared.Count; ++i) {
        const TVODPreparedKey::Value& v = prepared.Values[i];
        if (v.Null)
            continue;
        const TVODIndexKeyColumn& column = layout.Column(i);
        uint8_t* slot = bytes + column.Offset;
        uint8_t* data = slot + 1;
        slot[0] = 1;
        switch (column.DataType) {
            case kDataTypeBoolean:
                data[0] = v.Integer != 0 ? 1 : 0;
                break;
            case kDataTypeSmallInt: {
                const auto value = static_cast<int16_t>(v.Integer);
                std::memcpy(data, &value, sizeof value);
                break;
            }
            case kDataTypeInteger:
            case kDataTypeDate:
            case kDataTypeTime: {
                const auto value = static_cast<int32_t>(v.Integer);
                std::memcpy(data, &value, sizeof value);
                break;
            }
            case kDataTypeBigInt:
            case kDataTypeTimestamp:
                std::memcpy(data, &v.Integer, sizeof(int64_t));
                break;
            case kDataTypeFloat:
                std::memcpy(data, &v.Float, sizeof(double));
                break;
            default: {
                // The zero fill above is a variable text's tail.
                const int32_t count = std::clamp(v.Length, 0, column.Length);
                if (column.Variable) {
                    // The count's bytes are what the storage holds past the text.
                    const auto stored = static_cast<uint16_t>(count);
                    std::memcpy(data, &stored, sizeof stored);
                    data += column.Storage - column.Length;
                }
                // An empty text may come without a data pointer, which memcpy must not be given
                // even for zero bytes.
                if (count > 0)
                    std::memcpy(data, v.Data, static_cast<size_t>(count));
                // Fixed text is filled up with blanks to the declared length: two bytes in a
                // column of five are followed by three blanks.
                if (!column.Variable)
                    std::fill(data + count, data + column.Length, ' ');
                break;
            }
        }
    }
    return true;
}

// Writes key values into the key the position is on.
void WriteKey(TVODIndexKey& position, const TVODKeyValues& key, const TVODPreparedKey* prepared) {
    // Tries the cheapest way first: a key already encoded for this layout is copied whole, then
    // the prepared values are written raw, and only then is each value assigned through the
    // position.
    int32_t keySize = position.Layout().KeySize();
    if (const uint8_t* encoded = key.EncodedKey(&position.Layout())) {
        // The encoded key may itself lie in a page, as when a child's first key becomes a
        // separator, so the copy allows for overlap.
        std::memmove(position.KeyBytes(), encoded, keySize);
        return;
    }
    if (prepared && WritePreparedKey(position, *prepared))
        return;
    std::fill_n(position.KeyBytes(), keySize, 0);
    // Columns beyond the shorter count keep the zero fill and so stay null.
    int32_t n = std::min(key.Count(), position.Count());
    for (int32_t i = 0; i < n; ++i) {
        const TVODValue* from = key.GetValue(i);
        TVODValue* to = position.GetValue(i);
        if (from == nullptr || from->IsNull()) {
            to->SetRawNull(true);
        } else {
            to->SetRawNull(false);
            to->Assign(*from);
        }
    }
}

void WriteInt32(uint8_t* p, int32_t value) {
    std::memcpy(p, &value, 4);
}

}  // namespace

bool TVODIndexPage::InsertKey(const TVODKeyValues& key, int32_t pointer, TVODIndexKey& position,
                              bool atEnd) {
    if (position.Page() != this)
        position.SetPage(this);
    // On an empty page the 1 says that no equal entry exists, so InsertKeyAt creates a new one.
    int c = 1;
    if (entryCount_ == 0)
        position.SetEntry(0);
    else
        c = FindInsertPosition(position, key, atEnd);
    return InsertKeyAt(key, pointer, position, c);
}

// Gives the navigator the place for InsertKeyAt while it descends, so the leaf is searched once.
// The page must not change between the two calls, as the position and the returned value describe
// it as it was.
int TVODIndexPage::FindInsertPlace(TVODIndexKey& position, const TVODKeyValues& key,
                                   const TVODPreparedKey* prepared) {
    if (entryCount_ == 0)
        indexManager_->RaiseCorrupt(
            ComposeMessage(kEmptyPage, {indexManager_->GetBlockKindName()}));
    return FindInsertPosition(position, key, false, prepared);
}

bool TVODIndexPage::InsertKeyAt(const TVODKeyValues& key, int32_t pointer, TVODIndexKey& position,
                                int place) {
    if (place == 0) {
        if (itemSize_ == 0)
            indexManager_->RaiseCorrupt(
                ComposeMessage(kDuplicateKeys, {layout_->Index().GetName()}));
        // Puts the position on the duplicate slot that keeps the items in row ID order. A 0 says
        // that this row is already there. For a text index the false tells the navigator that
        // nothing changed and no rebalancing is due.
        if (position.FindDuplicateInsertPos(key.GetRowID()) == 0) {
            // A word occurs once per row in a text index.
            if (layout_->IsTextIndex())
                return false;
            indexManager_->RaiseCorrupt(
                ComposeMessage(kDuplicateKeys, {layout_->Index().GetName()}));
        }
    }
    PutKey(key, pointer, position, place == 0);
    return true;
}

// Adds the key only if it sorts after the page's last item, comparing with that one entry. On
// false the page is unchanged, though the position may have moved, and the caller takes the
// ordinary way. Room is not checked here; AppendToLastLeaf does that beforehand.
bool TVODIndexPage::AppendKey(const TVODKeyValues& key, int32_t pointer, TVODIndexKey& position) {
    if (entryCount_ == 0)
        return false;
    if (position.Page() != this)
        position.SetPage(this);
    TVODPreparedKey prepared;
    const TVODPreparedKey* fast =
        layout_->Comparator().Prepare(key, prepared) ? &prepared : nullptr;
    const int c = CompareEntry(position, entryCount_ - 1, key, fast, 0, false);
    if (c > 0)
        return false;
    if (c == 0) {
        // An equal key of the primary key is a duplicate, which InsertKey
        // reports; another index's items ascend by row ID.
        if (itemSize_ == 0)
            return false;
        position.LastDuplicate();
        if (position.GetRowID() >= key.GetRowID())
            return false;
        // One past the last duplicate is the slot PutKey will open.
        position.SetDuplicate(position.Duplicate() + 1);
    } else {
        position.SetEntry(entryCount_);
    }
    PutKey(key, pointer, position, c == 0, fast);
    return true;
}

// Writes at the position without checking order or duplicates; its callers have settled both. The
// page may grow beyond its nominal size here, and the navigator's Rebalance splits it afterwards.
void TVODIndexPage::PutKey(const TVODKeyValues& key, int32_t pointer, TVODIndexKey& position,
                           bool duplicate, const TVODPreparedKey* prepared) {
    int32_t e = position.Entry();
    if (itemSize_ == 0) {
        EnsureImage(usedBytes_ + entrySize_);
        int32_t at = EntryOffset(e);
        // The gap is opened while usedBytes_ still has the old value, as that gives the length of
        // the tail to move.
        std::memmove(Bytes() + at + entrySize_, Bytes() + at, usedBytes_ - at);
        ++entryCount_;
        ++itemCount_;
        usedBytes_ += entrySize_;
        WriteKey(position, key, prepared);
        WriteInt32(Bytes() + at + layout_->KeySize(), pointer);
    } else if (!duplicate) {
        // The number of items before the new entry, read before the prefix array changes; the new
        // item goes in at this index.
        int32_t start = prefix_[e];
        EnsureImage(usedBytes_ + entrySize_ + kIndexItemSize);
        int32_t at = EntryOffset(e);
        std::memmove(Bytes() + at + entrySize_, Bytes() + at, usedBytes_ - at);
        usedBytes_ += entrySize_;
        ++entryCount_;
        // Items begin behind the last entry, so their offset is taken after the entry count has
        // risen and the whole tail has moved by one entry.
        int32_t itemAt = ItemsOffset() + start * kIndexItemSize;
        std::memmove(Bytes() + itemAt + kIndexItemSize, Bytes() + itemAt, usedBytes_ - itemAt);
        usedBytes_ += kIndexItemSize;
        ++itemCount_;
        // Inserting at entry 1 turns 0, 2, 3, 6 into 0, 2, 2, 3, 6, and the shift then gives 0, 2,
        // 3, 4, 7: the new entry owns exactly item 2.
        prefix_.insert(prefix_.begin() + e, start);
        ShiftPrefix(e, 1);
        position.SetEntry(e);
        WriteKey(position, key, prepared);
        // WriteKey fills the key bytes alone, so the count behind them is still that of the
        // shifted entry until it is set here.
        StoreDuplicateCount(e, 1);
        WriteInt32(Bytes() + itemAt, key.GetRowID());
        WriteInt32(Bytes() + itemAt + 4, pointer);
    } else {
        int32_t count = StoredDuplicateCount(e);
        // The stored count has 16 bits. The test comes before any byte is moved, so the page is
        // still intact when the error is raised.
        if (count >= UINT16_MAX)
            indexManager_->RaiseCorrupt(
                ComposeMessage(kDuplicateKeys, {layout_->Index().GetName()}));
        EnsureImage(usedBytes_ + kIndexItemSize);
        int32_t itemAt = ItemsOffset() + (prefix_[e] + position.Duplicate()) * kIndexItemSize;
        std::memmove(Bytes() + itemAt + kIndexItemSize, Bytes() + itemAt, usedBytes_ - itemAt);
        usedBytes_ += kIndexItemSize;
        ++itemCount_;
        StoreDuplicateCount(e, static_cast<uint16_t>(count + 1));
        ShiftPrefix(e, 1);
        WriteInt32(Bytes() + itemAt, key.GetRowID());
        WriteInt32(Bytes() + itemAt + 4, pointer);
    }
    CountKeys(1);
    MarkModified();
}

// Removes the one item the position is on, and its entry too if that was the last item. The
// position isn't moved, so it has to be set again before it is used for another item. An empty
// page is left as it is.
void TVODIndexPage::DeleteKey(TVODIndexKey& position) {
    if (entryCount_ == 0)
        return;
    int32_t e = position.Entry();
    if (itemSize_ == 0) {
        int32_t at = EntryOffset(e);
        std::memmove(Bytes() + at, Bytes() + at + entrySize_, usedBytes_ - at - entrySize_);
        --entryCount_;
        usedBytes_ -= entrySize_;
    } else {
        int32_t count = StoredDuplicateCount(e);
        // The item goes first, while the entry count and prefix still describe the old layout. The
        // used bytes are lowered before the entry is closed up, because they give the length of
        // that second move.
        int32_t itemAt = ItemsOffset() + (prefix_[e] + position.Duplicate()) * kIndexItemSize;
        std::memmove(Bytes() + itemAt, Bytes() + itemAt + kIndexItemSize,
                     usedBytes_ - itemAt - kIndexItemSize);
        usedBytes_ -= kIndexItemSize;
        if (count <= 1) {
            int32_t at = EntryOffset(e);
            std::memmove(Bytes() + at, Bytes() + at + entrySize_, usedBytes_ - at - entrySize_);
            usedBytes_ -= entrySize_;
            prefix_.erase(prefix_.begin() + e);
            --entryCount_;
            // The later entries have moved down by one, so the correction starts at e itself, not
            // behind it as ShiftPrefix would. Deleting the single item of entry 1 turns 0, 2, 3, 6
            // into 0, 3, 6 and then 0, 2, 5.
            for (int32_t i = e; i <= entryCount_; ++i)
                prefix_[i] -= 1;
        } else {
            StoreDuplicateCount(e, static_cast<uint16_t>(count - 1));
            ShiftPrefix(e, -1);
        }
    }
    --itemCount_;
    CountKeys(-1);
    MarkModified();
}

// Replaces the page's contents with ready-made entries and items, whose stored counts must add up
// to the items given. The vectors have to be copies, since the page's own bytes are overwritten.
// The key counters aren't touched, because split and merge only move keys between pages.
void TVODIndexPage::Rebuild(const std::vector<uint8_t>& entries,
                            const std::vector<uint8_t>& items) {
    entryCount_ = static_cast<int32_t>(entries.size()) / entrySize_;
    int32_t size = headerSize_ + static_cast<int32_t>(entries.size() + items.size());
    EnsureImage(size);
    if (!entries.empty())
        std::memcpy(Bytes() + headerSize_, entries.data(), entries.size());
    if (!items.empty())
        std::memcpy(Bytes() + headerSize_ + entries.size(), items.data(), items.size());
    DeriveContents();
    ReturnToPlace();
    MarkModified();
}

// Moves the upper half of the page to a new one that follows it in key order. The parts are copied
// out before either page is rebuilt, as a rebuild overwrites its source.
void TVODIndexPage::SplitInto(TVODIndexPage& newPage) {
    const uint8_t* base = Bytes();
    if (itemSize_ == 0) {
        // With an odd number the extra entry stays: of 7, 4 stay and 3 move.
        int32_t keep = entryCount_ - entryCount_ / 2;
        std::vector<uint8_t> moving(base + EntryOffset(keep), base + EntryOffset(entryCount_));
        std::vector<uint8_t> staying(base + headerSize_, base + EntryOffset(keep));
        newPage.Rebuild(moving, {});
        Rebuild(staying, {});
        return;
    }
    int32_t total = itemCount_;
    // The cut is made by items, so a key with many duplicates can be divided between the pages; s
    // is the index of the first item to move.
    int32_t s = total - total / 2;
    int32_t e = 0;
    int32_t d = 0;
    // Near the size limit the two corrections below could push the cut back and forth, so the
    // number of passes is bounded.
    for (int32_t guard = 0; guard <= total; ++guard) {
        // With two or more items, each page keeps at least one.
        s = std::clamp(s, 1, std::max(total - 1, 1));
        e = static_cast<int32_t>(
                std::upper_bound(prefix_.begin(), prefix_.begin() + entryCount_ + 1, s) -
                prefix_.begin()) -
            1;
        e = std::min(e, entryCount_ - 1);
        // Here e is the entry that holds item s, and d is how many of its items stay. With prefix
        // 0, 2, 3, 6, a cut at 4 gives entry 2 and d = 1: one item stays and two move. A cut at 3
        // gives d = 0, and the entry moves whole.
        d = s - prefix_[e];
        int64_t moveBytes = static_cast<int64_t>(newPage.headerSize_) +
                            static_cast<int64_t>(entryCount_ - e) * entrySize_ +
                            static_cast<int64_t>(total - s) * kIndexItemSize;
        // A divided entry is counted on both sides, as each page needs its own copy of the key.
        int64_t stayBytes = static_cast<int64_t>(headerSize_) +
                            static_cast<int64_t>(e + (d > 0 ? 1 : 0)) * entrySize_ +
                            static_cast<int64_t>(s) * kIndexItemSize;
        if (moveBytes > pageSize_ && s < total - 1)
            ++s;
        else if (stayBytes > pageSize_ && s > 1)
            --s;
        else
            break;
    }
    int32_t itemsAt = ItemsOffset();
    std::vector<uint8_t> movingEntries(base + EntryOffset(e), base + EntryOffset(entryCount_));
    std::vector<uint8_t> movingItems(base + itemsAt + s * kIndexItemSize,
                                     base + itemsAt + total * kIndexItemSize);
    int32_t stayEntryCount = e + (d > 0 ? 1 : 0);
    std::vector<uint8_t> stayingEntries(base + headerSize_, base + EntryOffset(stayEntryCount));
    std::vector<uint8_t> stayingItems(base + itemsAt, base + itemsAt + s * kIndexItemSize);
    int32_t keySize = layout_->KeySize();
    uint16_t cutCount = StoredDuplicateCount(e);
    uint16_t moved = static_cast<uint16_t>(cutCount - d);
    // The first moved entry gets the number of items that go with it. If d is 0 this is its full
    // count and nothing changes.
    std::memcpy(movingEntries.data() + keySize, &moved, 2);
    if (d > 0) {
        uint16_t kept = static_cast<uint16_t>(d);
        std::memcpy(stayingEntries.data() + static_cast<size_t>(e) * entrySize_ + keySize, &kept,
                    2);
    }
    newPage.Rebuild(movingEntries, movingItems);
    Rebuild(stayingEntries, stayingItems);
}

// Appends this page to its left neighbour, whose keys come before these, so the order holds
// without sorting. With joinFirst the caller states that the neighbour's last key equals this
// page's first; that entry is then not repeated.
void TVODIndexPage::MergeInto(TVODIndexPage& target, bool joinFirst) {
    const uint8_t* mine = Bytes();
    const uint8_t* theirs = target.Bytes();
    std::vector<uint8_t> entries(theirs + target.headerSize_,
                                 theirs + target.EntryOffset(target.entryCount_));
    int32_t firstEntry = 0;
    if (joinFirst && itemSize_ != 0 && entryCount_ > 0 && target.entryCount_ > 0) {
        int32_t last = target.entryCount_ - 1;
        uint16_t sum =
            static_cast<uint16_t>(target.StoredDuplicateCount(last) + StoredDuplicateCount(0));
        std::memcpy(entries.data() + static_cast<size_t>(last) * entrySize_ + layout_->KeySize(),
                    &sum, 2);
        // Only the entry is skipped. Its items are copied below with the others and follow
        // straight on those of the neighbour's last entry.
        firstEntry = 1;
    }
    entries.insert(entries.end(), mine + EntryOffset(firstEntry), mine + EntryOffset(entryCount_));
    std::vector<uint8_t> items;
    if (itemSize_ != 0) {
        int32_t targetItems = target.ItemsOffset();
        items.assign(theirs + targetItems,
                     theirs + targetItems + target.itemCount_ * kIndexItemSize);
        int32_t myItems = ItemsOffset();
        items.insert(items.end(), mine + myItems, mine + myItems + itemCount_ * kIndexItemSize);
    }
    target.Rebuild(entries, items);
    // The page is left empty, with prefix and used bytes derived to match; DeleteKey in the
    // navigator then frees its block.
    entryCount_ = 0;
    DeriveContents();
    MarkModified();
}
