#include "engine/exec/vodlocalfilter.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/catalog/vodconfig_indexes.h"
#include "engine/exec/vodexprfilter.h"
#include "engine/exec/vodnavigators.h"
#include "engine/foundation/voderror.h"

namespace {

// Runs a step when the scope ends, however it ends.
template <class Fn>
class TFinally {
public:
    explicit TFinally(Fn fn) : fn_(std::move(fn)) {}
    ~TFinally() { fn_(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    Fn fn_;
};

// Copies source into target keeping target's size limit, so that no
// position above it survives.
void CopyWithin(TVODSparseBitmap& target, const TVODSparseBitmap& source) {
    const int32_t size = target.Size;
    target.Assign(source);
    if (target.Size > size) {
        target.Size = size;
        target.Intersect(source);
    }
    target.Size = size;
}

// While a user filter is worked out, its walks along index leaves read
// each leaf once, for the rows it lists: leaves read from the file pass
// through a reused buffer instead of each taking a cached one in fresh
// memory (a leaf asked for again is cached as before).
class TPassingIndexReads {
public:
    explicit TPassingIndexReads(TVODFilterCursor& cursor)
        : indexes_(cursor.GetIndexManager()), before_(indexes_.SetPassingReads(true)) {}
    ~TPassingIndexReads() { indexes_.SetPassingReads(before_); }
    TPassingIndexReads(const TPassingIndexReads&) = delete;
    TPassingIndexReads& operator=(const TPassingIndexReads&) = delete;

private:
    TVODIndexManager& indexes_;
    bool before_;
};

// The set rows a walk goes to next, taken from its set a batch at a time
// (FindNextBits): finding each one alone costs a search from the set's
// root, longer than the rest of sizing a read. The set does not change
// while a walk goes through it; a walk that starts again makes a new one.
class TFilterWalkAhead {
public:
    explicit TFilterWalkAhead(const TVODSparseBitmap* rows) : rows_(rows) {}

    // The first set row after rowNo (as FindNextBit), 0 when there is none.
    // A walk asks after the row it was given last, which the batch answers
    // with the row that follows it there.
    int32_t After(int32_t rowNo) {
        if (at_ < count_ && batch_[at_] == rowNo && ++at_ < count_)
            return batch_[at_];
        // The batch holds every set row after rowNo up to its last one.
        count_ = rows_->FindNextBits(rowNo, batch_, kBatch);
        at_ = 0;
        return count_ > 0 ? batch_[0] : 0;
    }

private:
    static constexpr int32_t kBatch = 32;
    const TVODSparseBitmap* rows_;
    int32_t batch_[kBatch];
    int32_t count_ = 0;
    int32_t at_ = 0;
};

}  // namespace

// ---- TVODFilterCursor ---------------------------------------------------------------

TVODRowsetRow* TVODFilterCursor::ReadRowSlot(int32_t rowNo, int32_t direction, int32_t count,
                                             bool& retry) {
    return GetRowsetManager().ReadBlockEx(rowNo, true, direction, count, retry);
}

TVODColumn* TVODFilterCursor::FindFilterColumn(const std::string& name) {
    return static_cast<TVODColumn*>(GetFilterColumns().FindByName(name, true));
}

void TVODFilterCursor::FilterError(const std::string& text) {
    RaiseFilterFailure(text);
    RaiseVODError(voderr::Filter, voderr::FilterMsg, {text});
}

void WalkFilterRows(TVODFilterCursor& cursor, const TVODSparseBitmap* within, int32_t last,
                    const std::function<void()>& restart,
                    const std::function<void(int32_t rowNo, TVODRowsetRowValues& row)>& visit) {
    TVODTableServices& services = cursor.GetTableServices();
    TVODRowsetManager& rowset = cursor.GetRowsetManager();
    TVODRowsetRowValues values(services.GetTable().GetColumns(), &services);
    const int32_t readAhead = rowset.GetReadAheadCount();
    // The values stay bound from one row to the next: binding resets every
    // value (its modified mark, a BLOB it loaded), and doing that twice a
    // row (unbind, bind) costs as much as the test of a simple condition.
    // Nothing reads them between a row's release and the next binding; a
    // buffer that comes back holding another row has its values reset.
    TFinally unbind([&] { values.SetRow(nullptr); });
    // The rows of a set lie scattered over the file when an index gave
    // them: a read takes the rows between nearby ones along rather than
    // costing a system call per row, and caches only the rows asked for.
    const bool sparse = rowset.SetSparseReads(within != nullptr);
    TFinally restoreReads([&] { rowset.SetSparseReads(sparse); });
    for (bool retry = true; retry;) {
        retry = false;
        int32_t rowNo = 0;
        // The last row the latest disk read of this walk brought in.
        int32_t readUpTo = 0;
        TFilterWalkAhead ahead(within);
        // The set row after rowNo, 0 when there is none.
        int32_t nextRow = within ? ahead.After(0) : 0;
        while (!retry) {
            int32_t count = readAhead;
            if (within) {
                rowNo = nextRow;
                if (rowNo == 0)
                    break;
                nextRow = ahead.After(rowNo);
                // The set rows near rowNo only size a disk read, and a row
                // that is cached or an earlier read brought in is not
                // read: sizing a read at each of its rows would cost the
                // square of its length.
                if (rowset.HoldsBlock(rowNo)) {
                    count = 1;
                } else if (rowNo <= readUpTo) {
                    // Another read took the buffer that held the rest of
                    // the span (the visit read the table elsewhere): its
                    // rows are read a run at a time, not a span each.
                    count = within->CountRunAfter(rowNo - 1, readAhead);
                } else {
                    count = rowset.SparseRunCount(*within, rowNo, nextRow > 0 ? nextRow : -1);
                    readUpTo = rowNo + count - 1;
                }
            } else {
                ++rowNo;
            }
            if (rowNo > last)
                break;
            TVODRowsetRow* row = cursor.ReadRowSlot(rowNo, kDirectionForward, count, retry);
            if (!row)
                continue;
            TFinally release([&] { rowset.ReleaseBlock(row); });
            if (row->GetStatus() != kRowLive)
                continue;
            if (values.Row() == row)
                values.ClearModified();
            else
                values.SetRow(row);
            visit(rowNo, values);
        }
        if (retry)
            restart();
    }
}

void TVODFilterCursor::ScanSequenceRange(TVODSparseBitmap& bitmap, int32_t indexNo,
                                         TVODKeyValues& endValues, TVODKeyValues& startValues,
                                         int32_t endSeqNo, int32_t startSeqNo) {
    TVODIndexNavigator navigator(&GetIndexManager(), indexNo);
    ScanIndexSequence(navigator, bitmap, endValues, startValues, endSeqNo, startSeqNo);
}

void ScanIndexSequence(TVODIndexNavigator& navigator, TVODSparseBitmap& bitmap,
                       TVODKeyValues& endValues, TVODKeyValues& startValues, int32_t endSeqNo,
                       int32_t startSeqNo) {
    for (bool retry = true; retry;) {
        retry = false;
        bitmap.ClearAll();
        startValues.SetAllNull();
        endValues.SetAllNull();
        // Key number startSeqNo, counted among the keys the navigator shows.
        bool more = navigator.First(retry);
        for (int32_t seqNo = 1; more && !retry && seqNo < startSeqNo; ++seqNo)
            more = navigator.Next(retry);
        if (retry)
            continue;
        if (!more || navigator.AtEOF || !navigator.HasCurrentKey())
            return;
        startValues.Assign(navigator.CurrentKey());
        endValues.Assign(navigator.CurrentKey());
        for (int32_t seqNo = std::max(startSeqNo, 1); seqNo <= endSeqNo && more && !retry;
             ++seqNo) {
            bitmap.SetBit(static_cast<int32_t>(navigator.GetCurrentRowNo()));
            endValues.Assign(navigator.CurrentKey());
            more = navigator.Next(retry) && !navigator.AtEOF;
        }
    }
}

void BuildFilterRowKey(TVODTableDef& table, TVODRowValues& row, int32_t indexNo,
                       TVODKeyValues& key) {
    TVODFilterRowKeyBuilder(table, indexNo).Build(row, key);
}

TVODFilterRowKeyBuilder::TVODFilterRowKeyBuilder(TVODTableDef& table, int32_t indexNo) {
    const TVODIndexDef& index = table.GetIndexes().Index(indexNo);
    const TVODIndexColumnDefs& columns = index.GetIndexColumns();
    columns_.reserve(static_cast<size_t>(columns.Count()));
    for (int32_t k = 0; k < columns.Count(); ++k)
        columns_.push_back(columns.ColumnIndex(k));
    const int32_t type = index.GetIndexType();
    withRowID_ =
        type == kIndexTypeIndex || type == kIndexTypeForeignKey || type == kIndexTypeUnique;
}

void TVODFilterRowKeyBuilder::Build(TVODRowValues& row, TVODKeyValues& key) const {
    const int32_t count = std::min(static_cast<int32_t>(columns_.size()), key.Count());
    for (int32_t k = 0; k < count; ++k)
        key.GetValue(k)->Assign(*row.GetValue(columns_[k]));
    key.SetRowID(withRowID_ ? row.GetValue(0)->GetAsInteger() : 0);
}

void TVODFilterRowKeyBuilder::Build(TVODRowValues& row, TVODKeyImageValues& key) const {
    const TVODIndexLayout& layout = key.Layout();
    const int32_t count = std::min(static_cast<int32_t>(columns_.size()), layout.ColumnCount());
    for (int32_t k = 0; k < count; ++k) {
        const TVODValue& value = *row.GetValue(columns_[k]);
        if (!layout.WriteScalar(key.Image(), k, value))
            key.GetValue(k)->Assign(value);
    }
    key.SetRowID(withRowID_ ? row.GetValue(0)->GetAsInteger() : 0);
}

// ---- TVODLocalFilter ----------------------------------------------------------------

TVODLocalFilter::TVODLocalFilter(TVODFilterCursor& cursor, int32_t kind, int32_t optimizationLevel)
    : cursor_(cursor),
      kind_(kind),
      optimizationLevel_(optimizationLevel),
      indexCount_(cursor.GetFilterIndexes().Count()) {
    // The few rows an index picks for a filter lie far apart: an array of
    // them costs fewer fresh memory pages than the tree's leaves.
    bitmap_.AllowThin();
}

TVODLocalFilter::~TVODLocalFilter() = default;

void TVODLocalFilter::SetActive(bool value) {
    if (active_ == value)
        return;
    active_ = value;
    if (!value)
        bitmap_.ClearAll();
}

void TVODLocalFilter::WidenSizeLimit(int32_t rowNo) {
    if (rowNo > bitmap_.Size)
        bitmap_.Size = rowNo;
}

void TVODLocalFilter::RowChanged(int32_t rowNo, TVODRowValues& row) {
    WidenSizeLimit(rowNo);
    if (RowPasses(row))
        bitmap_.SetBit(rowNo);
    else
        bitmap_.ClearBit(rowNo);
}

void TVODLocalFilter::RowAdded(int32_t rowNo, TVODRowValues& row) {
    WidenSizeLimit(rowNo);
    bitmap_.SetBit(rowNo);
}

void TVODLocalFilter::RowRemoved(int32_t rowNo) {
    WidenSizeLimit(rowNo);
    bitmap_.ClearBit(rowNo);
}

TVODFilterIndexNavigator* TVODLocalFilter::GetIndexNavigator(int32_t indexNo) {
    if (indexNo < 0)
        return nullptr;
    if (indexNo >= indexCount_)
        cursor_.FilterError("Index " + std::to_string(indexNo) + " not found");
    if (indexNavigators_.empty())
        indexNavigators_.resize(static_cast<size_t>(indexCount_));
    std::unique_ptr<TVODIndexNavigator>& navigator = indexNavigators_[indexNo];
    if (!navigator)
        navigator = std::make_unique<TVODFilterIndexNavigator>(*this, indexNo);
    navigator->SelectIndex();
    return static_cast<TVODFilterIndexNavigator*>(navigator.get());
}

// ---- range filters ---------------------------------------------------------------------

TVODRangeFilter::TVODRangeFilter(TVODFilterCursor& cursor, int32_t kind, int32_t optimizationLevel)
    : TVODLocalFilter(cursor, kind, optimizationLevel) {}

void TVODRangeFilter::SetActive(bool value) {
    TVODLocalFilter::SetActive(value);
    if (value)
        return;
    hasValues_ = false;
    hasRows_ = false;
    if (startValues_)
        startValues_->SetAllNull();
    if (endValues_)
        endValues_->SetAllNull();
}

void TVODRangeFilter::Prepare(int32_t indexNo) {
    if (prepared_ && indexNo_ == indexNo)
        return;
    if (indexNo < 0 || indexNo >= Cursor().GetFilterIndexes().Count())
        Cursor().FilterError("Index " + std::to_string(indexNo) + " not found");
    const TVODIndexLayout* layout = &Cursor().GetIndexManager().Layout(indexNo);
    startValues_ = std::make_unique<TVODContainedIndexKeyValues>(layout);
    endValues_ = std::make_unique<TVODContainedIndexKeyValues>(layout);
    indexNo_ = indexNo;
    prepared_ = true;
}

void TVODRangeFilter::Unprepare() {
    startValues_.reset();
    endValues_.reset();
    prepared_ = false;
    hasValues_ = false;
    hasRows_ = false;
    indexNo_ = -1;
}

void TVODRangeFilter::MergeRange(TVODLocalFilter& other) {
    auto* range = dynamic_cast<TVODRangeFilter*>(&other);
    if (!range || !range->IsActive() || !range->IsPrepared())
        return;
    MergeBounds(*range);
    if (hasRows_) {
        Bitmap().Intersect(range->Bitmap());
    } else {
        Bitmap().Assign(range->Bitmap());
        hasRows_ = true;
    }
}

void TVODRangeFilter::MergeBounds(TVODRangeFilter& range) {
    if (!range.IsActive() || !range.IsPrepared())
        return;
    Prepare(range.IndexNo());
    if (!hasValues_) {
        startValues_->Assign(*range.StartValues());
        endValues_->Assign(*range.EndValues());
        hasValues_ = true;
        return;
    }
    // A bound without values is open and stays open; an open bound merged
    // in opens the span on its side.
    const TVODKeyValues& start = *range.StartValues();
    const TVODKeyValues& end = *range.EndValues();
    if (startValues_->Count() > 0 &&
        (start.Count() == 0 || startValues_->Compare(start, 0, false) > 0))
        startValues_->Assign(start);
    if (endValues_->Count() > 0 && (end.Count() == 0 || endValues_->Compare(end, 0, false) < 0))
        endValues_->Assign(end);
}

void TVODRangeFilter::Evaluate(int32_t mode, int32_t indexNo) {
    Prepare(indexNo);
    startValues_->SetRowID(0);
    endValues_->SetRowID(0);
    GetIndexNavigator(indexNo)->ScanForRange(Bitmap(), *startValues_, *endValues_);
}

bool TVODRangeFilter::RowPasses(TVODRowValues& row) {
    return Cursor().IsRowInKeyRange(*this, row, indexNo_);
}

void TVODRangeFilter::RowAdded(int32_t rowNo, TVODRowValues& row) {
    TVODLocalFilter::RowAdded(rowNo, row);
    if (!RowPasses(row))
        Bitmap().ClearBit(rowNo);
}

void TVODExprRangeFilter::Evaluate(int32_t mode, int32_t indexNo) {
    DeriveSpan(Bitmap(), indexNo);
}

void TVODExprRangeFilter::SetActive(bool value) {
    TVODRangeFilter::SetActive(value);
    if (!value)
        ForgetShownKeys();
}

void TVODExprRangeFilter::Unprepare() {
    ForgetShownKeys();
    shownKey_.reset();
    TVODRangeFilter::Unprepare();
}

void TVODExprRangeFilter::ForgetShownKeys() {
    // The memory goes too: a span of many rows does not hold it while the
    // filter shows other rows.
    std::vector<uint8_t>().swap(shownKeys_);
}

int64_t TVODExprRangeFilter::ShownKeyBytes(const TVODIndexLayout& layout) {
    return int64_t{layout.KeySize()} + 2 * sizeof(int32_t);
}

int32_t TVODExprRangeFilter::ShownKeyCount() const {
    return shownKeyStride_ > 0 ? static_cast<int32_t>(shownKeys_.size() / shownKeyStride_) : 0;
}

void TVODExprRangeFilter::ViewShownKey(TVODKeyImageValues& view, int32_t i) const {
    // The buffer is not changed through the view outside DeriveSpan.
    uint8_t* entry = const_cast<uint8_t*>(shownKeys_.data()) + int64_t{i} * shownKeyStride_;
    int32_t rowID;
    std::memcpy(&rowID, entry + shownKeyStride_ - 2 * sizeof(int32_t), sizeof(int32_t));
    view.SetImage(entry);
    view.SetRowID(rowID);
}

void TVODExprRangeFilter::DeriveSpan(const TVODSparseBitmap& rows, int32_t indexNo,
                                     int64_t rowCount, const TVODIndexKey* cacheAfter,
                                     int32_t cacheRows) {
    Prepare(indexNo);
    TVODFilterCursor& cursor = Cursor();
    TVODTableDef& table = cursor.GetTableServices().GetTable();
    const TVODIndexLayout& layout = cursor.GetIndexManager().Layout(indexNo);
    if (!shownKey_ || &shownKey_->Layout() != &layout)
        shownKey_ = std::make_unique<TVODKeyImageValues>(&layout);
    keptStamp_ = cursor.GetIndexManager().GetChangeStamp();
    const int32_t stride = static_cast<int32_t>(ShownKeyBytes(layout));
    const int64_t maxKeys = kShownKeysBudget / stride;
    if (rowCount < 0)
        rowCount = rows.CountBits();
    bool keepKeys = rowCount <= maxKeys;
    shownKeyStride_ = stride;
    ForgetShownKeys();
    // The kept keys' buffer is sized and zeroed once for every row of the
    // set; kept counts the keys in it.
    int64_t kept = 0;
    if (keepKeys)
        shownKeys_.resize(static_cast<size_t>(rowCount * stride));
    // The key of each row is built in place: at the end of the kept keys,
    // or in scratch once they are not kept.
    std::vector<uint8_t> scratch(static_cast<size_t>(stride));
    TVODKeyImageValues key(&layout);
    bool first = true;
    // Index order: the key values, then the row ID where the index keeps
    // one (the order TVODIndexKey::CompareKeyAndRow answers).
    const bool byRow = !layout.IsPrimaryKey();
    auto before = [byRow](const TVODKeyValues& a, const TVODKeyValues& b) {
        const int c = a.Compare(b, 0, false);
        return c != 0 ? c < 0 : byRow && a.GetRowID() < b.GetRowID();
    };
    // Rows often lie in key order already (rows added in key order); their
    // keys then need no sort.
    bool inOrder = true;
    TVODKeyImageValues previous(&layout);
    // While the keys are kept, the lowest and the highest (the first met of
    // equal ones) are followed by their place among them and copied into
    // the bounds once; in key order the highest is simply the last key that
    // rose above the one before it.
    int32_t lowest = -1;
    int32_t highest = -1;
    TVODFilterRowKeyBuilder builder(table, indexNo);
    const TVODIndexKeyComparator& comparator = layout.Comparator();
    TVODPreparedKey prepared;
    auto keptRowID = [&](int32_t i) {
        int32_t rowID;
        std::memcpy(&rowID, shownKeys_.data() + int64_t{i} * stride + stride - 2 * sizeof(int32_t),
                    sizeof(int32_t));
        return rowID;
    };
    auto settle = [&] {
        if (lowest < 0)
            return;
        ViewShownKey(previous, lowest);
        StartValues()->Assign(previous);
        ViewShownKey(previous, highest);
        EndValues()->Assign(previous);
        lowest = highest = -1;
    };
    // Each row is read once, for its key: its block need not be cached,
    // but for the rows the caller's walk shows next. Those are cached while
    // the rows come in key order and fewer than cacheRows of them lie after
    // cacheAfter; the rows before it that come first are cached too, up to
    // as many again. Each row's visit sets how the next one is read.
    TVODRowsetManager& rowset = cursor.GetRowsetManager();
    int32_t cachedAfter = 0;
    int32_t cached = 0;
    auto caching = [&] {
        return cacheAfter && keepKeys && cached < 2 * cacheRows && cachedAfter < cacheRows;
    };
    rowset.SetOnePassReads(!caching());
    TFinally onePass([&] { rowset.SetOnePassReads(false); });
    // The first blocks of the BLOBs the reader reads on each row (the column
    // read last) of the rows the walk shows next, read ahead under the read
    // lock of this walk: their reads then take no lock each.
    const int32_t blobColumn = cacheAfter && cacheRows > 0 ? cursor.GetBlobColumnReadAhead() : -1;
    std::vector<int32_t> blobs;
    WalkFilterRows(
        cursor, &rows, cursor.GetRowSlotCount(),
        [&] {
            first = true;
            inOrder = true;
            lowest = highest = -1;
            if (keepKeys)
                std::fill_n(shownKeys_.data(), kept * stride, 0);
            kept = 0;
            cachedAfter = cached = 0;
            blobs.clear();
            rowset.SetOnePassReads(!caching());
        },
        [&](int32_t rowNo, TVODRowsetRowValues& row) {
            TFinally nextRead([&] {
                if (!inOrder) {
                    cacheRows = 0;
                    blobs.clear();
                }
                rowset.SetOnePassReads(!caching());
            });
            if (keepKeys && kept >= maxKeys) {
                settle();
                keepKeys = false;
                ForgetShownKeys();
            }
            uint8_t* entry = scratch.data();
            if (keepKeys) {
                // More live rows than the set counted: the buffer grows.
                if (static_cast<size_t>((kept + 1) * stride) > shownKeys_.size())
                    shownKeys_.resize(static_cast<size_t>((kept + 1) * stride));
                entry = shownKeys_.data() + kept * stride;
                ++kept;
            } else {
                std::fill_n(entry, stride, 0);
            }
            key.SetImage(entry);
            builder.Build(row, key);
            const int32_t rowID = key.GetRowID();
            std::memcpy(entry + stride - 2 * sizeof(int32_t), &rowID, sizeof(int32_t));
            std::memcpy(entry + stride - sizeof(int32_t), &rowNo, sizeof(int32_t));
            if (caching()) {
                ++cached;
                if (cacheAfter->CompareKeyAndRow(key) < 0) {
                    ++cachedAfter;
                    if (blobColumn >= 0 && blobColumn < row.Count() &&
                        !row.GetValue(blobColumn)->IsNull())
                        blobs.push_back(row.RowValue(blobColumn)->GetBlobBlock());
                }
            }
            if (!keepKeys) {
                if (first || StartValues()->Compare(key, 0, false) > 0)
                    StartValues()->Assign(key);
                if (first || EndValues()->Compare(key, 0, false) < 0)
                    EndValues()->Assign(key);
                first = false;
                return;
            }
            first = false;
            const int32_t at = static_cast<int32_t>(kept - 1);
            if (lowest < 0) {
                lowest = highest = at;
                return;
            }
            // The row's key is read once for the kept keys it is compared
            // with, which are compared in their bytes where the layout
            // allows.
            const bool raw = comparator.PrepareKey(entry, prepared);
            auto keptAgainstKey = [&](int32_t i) {
                if (raw)
                    return comparator.Compare(shownKeys_.data() + int64_t{i} * stride, prepared, 0,
                                              false);
                ViewShownKey(previous, i);
                return previous.Compare(key, 0, false);
            };
            if (inOrder) {
                const int c = keptAgainstKey(at - 1);
                if (c < 0 || (c == 0 && byRow && keptRowID(at - 1) < rowID)) {
                    if (c < 0)
                        highest = at;
                    return;
                }
                inOrder = false;
            }
            if (keptAgainstKey(lowest) > 0)
                lowest = at;
            if (keptAgainstKey(highest) < 0)
                highest = at;
        });
    settle();
    if (keepKeys)
        shownKeys_.resize(static_cast<size_t>(kept * stride));
    if (!blobs.empty())
        cursor.ReadBlobsAhead(blobs);
    if (!keepKeys || inOrder)
        return;
    // Sorted through their positions, then moved once into index order.
    const int32_t count = ShownKeyCount();
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        order[i] = i;
    TVODKeyImageValues other(&layout);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        ViewShownKey(key, a);
        ViewShownKey(other, b);
        return before(key, other);
    });
    std::vector<uint8_t> sorted(shownKeys_.size());
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(sorted.data() + int64_t{i} * stride,
                    shownKeys_.data() + int64_t{order[i]} * stride, stride);
    shownKeys_.swap(sorted);
}

template <class Compare>
const TVODKeyValues* TVODExprRangeFilter::FindShownKeyAfter(int32_t direction,
                                                            Compare compare) const {
    const int32_t count = ShownKeyCount();
    if (count == 0 || !shownKey_)
        return nullptr;
    // The first kept key after from (forward), or the last before it
    // (backward).
    const bool backward = direction == kDirectionBackward;
    // Whether kept key i lies before the answer: at or before from
    // (forward), before it (backward).
    auto before = [&](int32_t i) {
        ViewShownKey(*shownKey_, i);
        const int c = compare(*shownKey_);
        return backward ? c > 0 : c >= 0;
    };
    int32_t low = 0;
    int32_t high = count;
    // A walk goes from one kept key to the next: the split just past
    // (before) the last key answered is tried first, with the two
    // comparisons that bound it.
    const int32_t guess = std::clamp(lastAnswer_ + (backward ? 0 : 1), 0, count);
    if (guess > 0 && !before(guess - 1))
        high = guess - 1;
    else if (guess < count && before(guess))
        low = guess + 1;
    else
        low = high = guess;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (before(mid))
            low = mid + 1;
        else
            high = mid;
    }
    const int32_t found = backward ? low - 1 : low;
    if (found < 0 || found >= count)
        return nullptr;
    lastAnswer_ = found;
    ViewShownKey(*shownKey_, found);
    return shownKey_.get();
}

const TVODKeyValues* TVODExprRangeFilter::ShownKeyAfter(const TVODIndexKey& from,
                                                        int32_t direction) const {
    return FindShownKeyAfter(
        direction, [&](const TVODKeyValues& kept) { return from.CompareKeyAndRow(kept); });
}

const TVODKeyValues* TVODExprRangeFilter::ShownKeyAfter(const TVODKeyValues& from,
                                                        int32_t direction) const {
    const bool byRow = shownKey_ && !shownKey_->Layout().IsPrimaryKey();
    return FindShownKeyAfter(direction, [&](const TVODKeyValues& kept) {
        // The order DeriveSpan sorted the keys in.
        const int c = from.Compare(kept, 0, false);
        if (c != 0 || !byRow)
            return c;
        return from.GetRowID() < kept.GetRowID() ? -1 : (from.GetRowID() > kept.GetRowID() ? 1 : 0);
    });
}

int32_t TVODExprRangeFilter::ShownRowOf(const TVODKeyValues& key, uint64_t stamp) const {
    if (&key != shownKey_.get() || stamp != keptStamp_ || lastAnswer_ >= ShownKeyCount())
        return 0;
    // The view stands on the last answer unless a search since found none.
    const uint8_t* entry = shownKeys_.data() + int64_t{lastAnswer_} * shownKeyStride_;
    if (shownKey_->Image() != entry)
        return 0;
    int32_t rowNo;
    std::memcpy(&rowNo, entry + shownKeyStride_ - sizeof(int32_t), sizeof(int32_t));
    return rowNo;
}

void TVODSeqRangeFilter::Evaluate(int32_t mode, int32_t indexNo) {
    Prepare(indexNo);
    Cursor().ScanSequenceRange(Bitmap(), indexNo, *EndValues(), *StartValues(), EndSeqNo,
                               StartSeqNo);
}

// ---- TVODLocalFilters --------------------------------------------------------------------

TVODLocalFilters::~TVODLocalFilters() {
    Clear();
}

TVODLocalFilter& TVODLocalFilters::Insert(std::unique_ptr<TVODLocalFilter> filter,
                                          bool byOptimization) {
    const int32_t id = ++idCounter_;
    return InsertWithID(std::move(filter), id, byOptimization);
}

TVODLocalFilter& TVODLocalFilters::InsertWithID(std::unique_ptr<TVODLocalFilter> filter, int32_t id,
                                                bool byOptimization) {
    filter->Handle = id;
    const int32_t kind = filter->Kind();
    // The list stays ascending by kind: the place after the last filter of
    // a kind up to the filter's is found from the end, past the few of
    // higher kinds, so that adding many filters costs linear time.
    int32_t position = Count();
    while (position > 0 && items_[position - 1]->Kind() > kind)
        --position;
    if (byOptimization)
        while (position > 0 && items_[position - 1]->Kind() == kind &&
               items_[position - 1]->OptimizationLevel() < filter->OptimizationLevel())
            --position;
    // Eight places at first, then twice as many: a long list grows in a
    // few steps.
    if (items_.size() == items_.capacity())
        items_.reserve(items_.size() < 8 ? 8 : items_.size() * 2);
    TVODLocalFilter& inserted = *filter;
    items_.insert(items_.begin() + position, std::move(filter));
    return inserted;
}

TVODLocalFilter* TVODLocalFilters::FindFilterOrNull(int32_t id) const {
    for (const auto& item : items_)
        if (item->ID() == id)
            return item.get();
    return nullptr;
}

TVODLocalFilter& TVODLocalFilters::FindFilter(int32_t id) {
    for (int32_t position = 0; position < Count(); ++position) {
        TVODLocalFilter& filter = *items_[position];
        if (filter.ID() != id)
            continue;
        filter.SetPosition(position);
        filter.SetHasDependents(false);
        for (int32_t j = position; j < Count(); ++j)
            if (items_[j]->IsActive() && items_[j]->OptimizationLevel() < kFilterIndexed) {
                filter.SetHasDependents(true);
                break;
            }
        return filter;
    }
    cursor_.FilterError("Filter not found");
}

int32_t TVODLocalFilters::PositionOf(const TVODLocalFilter& filter) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (items_[i].get() == &filter)
            return i;
    return -1;
}

void TVODLocalFilters::Remove(TVODLocalFilter& filter) {
    const int32_t position = PositionOf(filter);
    if (position < 0)
        return;
    std::unique_ptr<TVODLocalFilter> removed = std::move(items_[position]);
    items_.erase(items_.begin() + position);
}

void TVODLocalFilters::Clear() {
    std::vector<std::unique_ptr<TVODLocalFilter>> freed;
    freed.swap(items_);
}

bool TVODLocalFilters::HasActiveFilter() const {
    for (const auto& item : items_)
        if (item->IsActive())
            return true;
    return false;
}

bool TVODLocalFilters::RowPasses(TVODRowValues& row) {
    for (const auto& item : items_)
        if (item->IsActive() && !item->RowPasses(row))
            return false;
    return true;
}

void TVODLocalFilters::RowChanged(int32_t rowNo, TVODRowValues& row) {
    for (const auto& item : items_)
        if (item->IsActive())
            item->RowChanged(rowNo, row);
}

void TVODLocalFilters::RowRemoved(int32_t rowNo) {
    for (const auto& item : items_)
        if (item->IsActive())
            item->RowRemoved(rowNo);
}

void TVODLocalFilters::EvaluateFilter(TVODLocalFilter& filter, int32_t size, int32_t indexNo) {
    if (size <= 0 || !filter.IsActive())
        return;
    // A wholly index-answered filter builds afresh, whatever is in front of
    // it: no intersection of its predecessors is made (an inner join's
    // filter is evaluated so for every outer row).
    if (filter.OptimizationLevel() == kFilterIndexed) {
        filter.Bitmap().Size = size;
        filter.Evaluate(kFilterModeBuild, indexNo);
        return;
    }
    // Narrowing only over real predecessors: a filter with nothing in
    // front of it builds afresh, so rows added since its last evaluation
    // are seen.
    TRowsBefore before(size);
    const int32_t position = PositionOf(filter);
    for (int32_t i = 0; i < position; ++i)
        if (items_[i]->IsActive())
            before.Narrow(*items_[i]);
    EvaluateOver(filter, size, indexNo, before);
}

void TVODLocalFilters::EvaluateFrom(int32_t position, int32_t size, int32_t indexNo) {
    if (size <= 0)
        return;
    // The intersection of the active filters in front is carried along the
    // list, one intersection per filter: asking each filter's predecessors
    // anew would cost as many as the square of their number.
    TRowsBefore before(size);
    for (int32_t i = 0; i < Count(); ++i) {
        TVODLocalFilter& filter = *items_[i];
        if (!filter.IsActive())
            continue;
        if (i >= position)
            EvaluateOver(filter, size, indexNo, before);
        if (i + 1 < Count())
            before.Narrow(filter);
    }
}

std::function<bool(const TVODLocalFilter&)> TVODLocalFilters::ListedIn(
    const std::vector<int32_t>& ids) const {
    auto listed = [&ids](const TVODLocalFilter& filter) {
        return std::binary_search(ids.begin(), ids.end(), filter.ID());
    };
    size_t found = 0;
    for (const auto& item : items_)
        found += listed(*item) ? 1 : 0;
    if (found != ids.size())
        cursor_.FilterError("Filter not found");
    return listed;
}

void TVODLocalFilters::ActivateAndEvaluate(const std::vector<int32_t>& ids, int32_t size,
                                           int32_t indexNo) {
    const auto listed = ListedIn(ids);
    TRowsBefore before(size);
    bool reached = false;
    for (int32_t i = 0; i < Count(); ++i) {
        TVODLocalFilter& filter = *items_[i];
        const bool activated = listed(filter);
        if (activated)
            filter.SetActive(true);
        if (!filter.IsActive())
            continue;
        reached = reached || activated;
        // A wholly index-answered filter that was active already does not
        // depend on the filters in front of it: its bitmap stands.
        if (size > 0 && reached && (activated || filter.OptimizationLevel() != kFilterIndexed))
            EvaluateOver(filter, size, indexNo, before);
        if (size > 0 && i + 1 < Count())
            before.Narrow(filter);
    }
}

int32_t TVODLocalFilters::RemoveAll(const std::vector<int32_t>& ids,
                                    const std::function<void(TVODLocalFilter&)>& release) {
    const auto listed = ListedIn(ids);
    // A filter taken out had dependents when an active filter that is not
    // wholly index-answered stood at its place or after it.
    int32_t first = -1;
    bool dependents = false;
    std::vector<std::unique_ptr<TVODLocalFilter>> removed;
    removed.reserve(ids.size());
    size_t kept = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        TVODLocalFilter& filter = *items_[i];
        const bool depends = filter.IsActive() && filter.OptimizationLevel() < kFilterIndexed;
        if (listed(filter)) {
            if (first < 0)
                first = static_cast<int32_t>(kept);
            release(filter);
            removed.push_back(std::move(items_[i]));
        } else {
            items_[kept++] = std::move(items_[i]);
        }
        dependents = dependents || (first >= 0 && depends);
    }
    items_.resize(kept);
    return dependents ? first : -1;
}

// The rows of the active filters met so far (none met: every row).
TVODLocalFilters::TRowsBefore::TRowsBefore(int32_t size) : rows(true, false) {
    rows.Size = size;
}

void TVODLocalFilters::TRowsBefore::Narrow(const TVODLocalFilter& filter) {
    if (!started)
        CopyWithin(rows, filter.Bitmap());
    else
        rows.Intersect(filter.Bitmap());
    started = true;
}

void TVODLocalFilters::EvaluateOver(TVODLocalFilter& filter, int32_t size, int32_t indexNo,
                                    const TRowsBefore& before) {
    TVODSparseBitmap& bitmap = filter.Bitmap();
    bitmap.Size = size;
    int32_t mode = kFilterModeBuild;
    if (filter.OptimizationLevel() != kFilterIndexed && before.started) {
        CopyWithin(bitmap, before.rows);
        mode = kFilterModeNarrow;
    }
    filter.Evaluate(mode, indexNo);
}

void TVODLocalFilters::CombineInto(TVODSparseBitmap& bitmap, TVODFilterLevel& level, bool& started,
                                   bool& hasRanges, bool& hasOthers) {
    for (const auto& item : items_) {
        if (!item->IsActive())
            continue;
        if (item->Kind() == kFilterKindRange) {
            level.RangeAccumulator().MergeRange(*item);
            hasRanges = true;
        } else {
            hasOthers = true;
        }
        if (!started) {
            CopyWithin(bitmap, item->Bitmap());
            started = true;
        } else {
            bitmap.Intersect(item->Bitmap());
        }
    }
}

// ---- levels -----------------------------------------------------------------------------------

TVODFilterLevel::TVODFilterLevel(TVODFilterCursor& cursor, int32_t indexNo)
    : IndexNo(indexNo), QueryFilters(cursor), UserFilters(cursor), cursor_(cursor) {
    RangeFilterID = UserFilters.ReserveID();
}

TVODRangeFilter& TVODFilterLevel::RangeAccumulator() {
    if (!rangeAccumulator_)
        rangeAccumulator_ = std::make_unique<TVODRangeFilter>(cursor_);
    return *rangeAccumulator_;
}

TVODExprRangeFilter& TVODFilterLevel::KeySpanFilter() {
    if (!keySpanFilter_)
        keySpanFilter_ = std::make_unique<TVODExprRangeFilter>(cursor_);
    return *keySpanFilter_;
}

TVODSeqRangeFilter& TVODFilterLevel::SequenceFilter() {
    if (!sequenceFilter_)
        sequenceFilter_ = std::make_unique<TVODSeqRangeFilter>(cursor_);
    return *sequenceFilter_;
}

TVODFilterLevel::~TVODFilterLevel() {
    RangeFilter = nullptr;
    UserFilters.Clear();
    QueryFilters.Clear();
}

TVODFilterLevels::TVODFilterLevels(TVODFilterCursor& cursor, TVODSparseBitmap& rowBitmap,
                                   int32_t indexNo)
    : cursor_(cursor), rowBitmap_(rowBitmap) {
    PushLevel(indexNo);
}

TVODFilterLevels::~TVODFilterLevels() {
    Clear();
}

void TVODFilterLevels::PushLevel(int32_t indexNo) {
    levelsAtRest_ = false;
    levels_.push_back(std::make_unique<TVODFilterLevel>(cursor_, indexNo));
}

void TVODFilterLevels::Clear() {
    levelsAtRest_ = false;
    while (!levels_.empty())
        levels_.pop_back();
}

bool TVODFilterLevels::IsFiltered() const {
    return filtered_ || cursor_.IsInStatementMode();
}

void TVODFilterLevels::RecomputeFiltered() {
    const TVODFilterLevel& last = LastLevel();
    filtered_ = last.QueryFilters.HasActiveFilter() || last.UserFilters.HasActiveFilter();
    // A sequence range fixes the rows of every level above its own (a
    // ranged derived table's result under the filters of the query around
    // it): dropping the last level's filters leaves the range in force.
    for (const auto& level : levels_)
        filtered_ = filtered_ || level->SequenceRangeSet;
}

void TVODFilterLevels::ResetBitmapSize() {
    rowBitmap_.Size = cursor_.GetRowSlotCount();
}

int64_t TVODFilterLevels::SetRowShare(int64_t setBits, int64_t sizeLimit) {
    return sizeLimit > 0 ? setBits * 100 / sizeLimit : 0;
}

// ---- filter operations ---------------------------------------------------------------------

TVODRangeFilter& TVODFilterLevels::KeyRangeFilter(TVODFilterLevel& level) {
    if (!level.RangeFilter)
        level.RangeFilter = static_cast<TVODRangeFilter*>(&level.UserFilters.InsertWithID(
            std::make_unique<TVODRangeFilter>(cursor_), level.RangeFilterID, true));
    return *level.RangeFilter;
}

TVODLocalFilter& TVODFilterLevels::FindUserFilter(int32_t id) {
    TVODFilterLevel& level = LastLevel();
    TVODLocalFilter& filter = level.UserFilters.FindFilter(id);
    // The key range filter belongs to the cursor's range operations.
    if (&filter == level.RangeFilter)
        cursor_.FilterError("Filter not found");
    return filter;
}

int32_t TVODFilterLevels::CreateFilter(const std::string& text, bool caseInsensitive,
                                       bool noPartialCompare, bool withCosts) {
    TVODFilterLevel& level = LastLevel();
    auto filter = std::make_unique<TVODExprFilter>(cursor_, cursor_.GetTableContext());
    TVODFilterExpr& expression = filter->Expression();
    expression.SetText(text);
    expression.Compile();
    expression.UseCosts = withCosts;
    // No plan shows a user filter's estimates: its keys are counted only
    // where an AND compares its conditions.
    expression.CostsShown = false;
    expression.ApplyFilterOptions(caseInsensitive, noPartialCompare);
    filter->Prepare(level.IndexNo);
    filter->Optimize();
    return level.UserFilters.Insert(std::move(filter), true).ID();
}

void TVODFilterLevels::ActivateFilter(int32_t id) {
    ActivateUserFilter(FindUserFilter(id));
}

void TVODFilterLevels::ActivateUserFilter(TVODLocalFilter& filter) {
    TVODFilterLevel& level = LastLevel();
    filter.SetActive(true);
    filtered_ = true;
    {
        cursor_.BeginFilterProgress();
        const auto started = std::chrono::steady_clock::now();
        TFinally finish([&] {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            filterTime_ = static_cast<double>(elapsed.count()) / 1000;
            cursor_.EndFilterProgress();
        });
        ResetBitmapSize();
        TPassingIndexReads passing(cursor_);
        if (filter.HasDependents())
            level.UserFilters.EvaluateFrom(filter.Position(), rowBitmap_.Size, level.IndexNo);
        else
            level.UserFilters.EvaluateFilter(filter, rowBitmap_.Size, level.IndexNo);
    }
    CombineFilterBitmaps();
}

void TVODFilterLevels::DeactivateFilter(int32_t id) {
    DeactivateUserFilter(FindUserFilter(id));
}

void TVODFilterLevels::DeactivateUserFilter(TVODLocalFilter& filter) {
    TVODFilterLevel& level = LastLevel();
    if (filter.IsActive()) {
        filter.SetActive(false);
        RecomputeFiltered();
        if (filter.HasDependents()) {
            ResetBitmapSize();
            level.UserFilters.EvaluateFrom(filter.Position() + 1, rowBitmap_.Size, level.IndexNo);
        }
    }
    CombineFilterBitmaps();
}

void TVODFilterLevels::DropFilter(int32_t id) {
    TVODFilterLevel& level = LastLevel();
    TVODLocalFilter& filter = FindUserFilter(id);
    const bool hadDependents = filter.HasDependents();
    const int32_t position = filter.Position();
    level.UserFilters.Remove(filter);
    RecomputeFiltered();
    ResetBitmapSize();
    if (hadDependents)
        level.UserFilters.EvaluateFrom(position, rowBitmap_.Size, level.IndexNo);
    CombineFilterBitmaps();
}

TVODQueryFilter& TVODFilterLevels::AddQueryFilter(TVODEvaluatorContext& context,
                                                  TVODExprToken* conditionTree,
                                                  bool caseInsensitive, bool noPartialCompare,
                                                  bool withCosts, TVODExprToken* tableToken,
                                                  bool byOptimization, bool costsShown) {
    auto filter = std::make_unique<TVODQueryFilter>(cursor_, context);
    TVODFilterExpr& expression = filter->Expression();
    expression.SetTree(conditionTree);
    expression.UseCosts = withCosts;
    expression.CostsShown = costsShown;
    if (tableToken)
        expression.MarkOuterColumns(tableToken);
    expression.ApplyFilterOptions(caseInsensitive, noPartialCompare);
    filter->Optimize();
    return static_cast<TVODQueryFilter&>(
        LastLevel().QueryFilters.Insert(std::move(filter), byOptimization));
}

void TVODFilterLevels::ActivateQueryFilter(int32_t id) {
    TVODFilterLevel& level = LastLevel();
    TVODLocalFilter& filter = level.QueryFilters.FindFilter(id);
    filter.SetActive(true);
    filtered_ = true;
    ResetBitmapSize();
    if (filter.HasDependents())
        level.QueryFilters.EvaluateFrom(filter.Position(), rowBitmap_.Size, level.IndexNo);
    else
        level.QueryFilters.EvaluateFilter(filter, rowBitmap_.Size, level.IndexNo);
    CombineFilterBitmaps();
}

namespace {

// The IDs ascending, each once, as the filter lists' batch operations take
// them.
std::vector<int32_t> AscendingOnce(std::vector<int32_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

void TVODFilterLevels::ActivateQueryFilters(const std::vector<int32_t>& ids) {
    if (ids.size() <= 1) {
        if (!ids.empty())
            ActivateQueryFilter(ids.front());
        return;
    }
    TVODFilterLevel& level = LastLevel();
    const std::vector<int32_t> sorted = AscendingOnce(ids);
    ResetBitmapSize();
    level.QueryFilters.ActivateAndEvaluate(sorted, rowBitmap_.Size, level.IndexNo);
    filtered_ = true;
    CombineFilterBitmaps();
}

void TVODFilterLevels::DropQueryFilter(int32_t id) {
    TVODFilterLevel& level = LastLevel();
    TVODLocalFilter& filter = level.QueryFilters.FindFilter(id);
    const bool hadDependents = filter.HasDependents();
    const int32_t position = filter.Position();
    // The condition tree goes back to its query without outer-column marks.
    static_cast<TVODExprFilter&>(filter).Expression().MarkOuterColumns(nullptr);
    level.QueryFilters.Remove(filter);
    RecomputeFiltered();
    ResetBitmapSize();
    if (hadDependents)
        level.QueryFilters.EvaluateFrom(position, rowBitmap_.Size, level.IndexNo);
    CombineFilterBitmaps();
}

void TVODFilterLevels::DropQueryFilters(const std::vector<int32_t>& ids) {
    if (ids.size() <= 1) {
        if (!ids.empty())
            DropQueryFilter(ids.front());
        return;
    }
    TVODFilterLevel& level = LastLevel();
    const std::vector<int32_t> sorted = AscendingOnce(ids);
    // The condition trees go back to their query without outer-column marks.
    const int32_t from = level.QueryFilters.RemoveAll(sorted, [](TVODLocalFilter& filter) {
        static_cast<TVODExprFilter&>(filter).Expression().MarkOuterColumns(nullptr);
    });
    RecomputeFiltered();
    ResetBitmapSize();
    if (from >= 0)
        level.QueryFilters.EvaluateFrom(from, rowBitmap_.Size, level.IndexNo);
    CombineFilterBitmaps();
}

// ---- ranges -----------------------------------------------------------------------------

void TVODFilterLevels::SetKeyRange(const TVODKeyValues& start, const TVODKeyValues& end,
                                   int32_t indexNo) {
    TVODFilterLevel& level = LastLevel();
    TVODRangeFilter& range = KeyRangeFilter(level);
    range.Prepare(indexNo);
    range.StartValues()->Assign(start);
    range.StartValues()->SetRowID(0);
    range.EndValues()->Assign(end);
    range.EndValues()->SetRowID(0);
    ActivateUserFilter(level.UserFilters.FindFilter(range.ID()));
}

void TVODFilterLevels::CancelKeyRange() {
    TVODFilterLevel& level = LastLevel();
    if (level.RangeFilter)
        DeactivateUserFilter(level.UserFilters.FindFilter(level.RangeFilterID));
    else
        CombineFilterBitmaps();  // as for a range filter that is not active
}

void TVODFilterLevels::ChangeIndex(int32_t indexNo) {
    TVODFilterLevel& level = LastLevel();
    level.IndexNo = indexNo;
    // Look the range filter up before its key values go: deactivating it
    // must know which filters narrowed over it.
    TVODLocalFilter* range =
        level.RangeFilter ? &level.UserFilters.FindFilter(level.RangeFilterID) : nullptr;
    if (TVODExprRangeFilter* span = level.MadeKeySpanFilter())
        span->Unprepare();
    level.KeySpanPending = false;
    level.HiddenRunKnown = false;
    if (TVODRangeFilter* accumulator = level.MadeRangeAccumulator())
        accumulator->Unprepare();
    if (!range) {
        CombineFilterBitmaps();  // as for a range filter that is not active
        return;
    }
    DeactivateUserFilter(*range);
    level.RangeFilter->Unprepare();
}

void TVODFilterLevels::SetSequenceRange(int32_t start, int32_t end) {
    TVODFilterLevel& level = LastLevel();
    TVODSeqRangeFilter& sequence = level.SequenceFilter();
    sequence.Prepare(level.IndexNo);
    sequence.StartSeqNo = start;
    sequence.EndSeqNo = end;
    level.SequenceRangeSet = true;
    filtered_ = true;
    ResetBitmapSize();
    CombineFilterBitmaps();
}

void TVODFilterLevels::CancelSequenceRange() {
    TVODFilterLevel& level = LastLevel();
    if (!level.SequenceRangeSet)
        return;
    level.SequenceRangeSet = false;
    RecomputeFiltered();
    CombineFilterBitmaps();
}

// ---- combination --------------------------------------------------------------------------

int32_t TVODFilterLevels::CombineFilterBitmaps() {
    for (const auto& level : levels_) {
        if (TVODExprRangeFilter* span = level->MadeKeySpanFilter())
            span->SetActive(false);
        level->KeySpanPending = false;
        level->HiddenRunKnown = false;
        if (TVODSeqRangeFilter* sequence = level->MadeSequenceFilter())
            sequence->SetActive(false);
        if (TVODRangeFilter* accumulator = level->MadeRangeAccumulator())
            accumulator->SetActive(false);
    }
    levelsAtRest_ = !IsFiltered();
    if (levelsAtRest_)
        return 0;
    visibleCount_ = rowBitmap_.Size;
    bool started = false;
    // The row bitmap's count while nothing changed it since it was counted,
    // else -1: a small result is counted once for the share, the key span
    // and the visible count.
    int32_t counted = -1;
    for (int32_t i = 0; i < LevelCount(); ++i) {
        TVODFilterLevel& level = *levels_[i];
        bool hasRanges = false;
        bool hasOthers = false;
        level.QueryFilters.CombineInto(rowBitmap_, level, started, hasRanges, hasOthers);
        if (!level.SequenceRangeSet)
            level.UserFilters.CombineInto(rowBitmap_, level, started, hasRanges, hasOthers);
        counted = -1;
        auto addSequenceRange = [&] {
            if (!level.SequenceRangeSet)
                return;
            TVODSeqRangeFilter& sequence = level.SequenceFilter();
            sequence.Bitmap().Size = rowBitmap_.Size;
            sequence.Evaluate(kFilterModeBuild, level.IndexNo);
            sequence.SetActive(true);
            level.RangeAccumulator().MergeRange(sequence);
        };
        if (started) {
            // Fewer than 2 per cent of the rows passed: index navigation is
            // confined to the key span of the rows that did, once a walk
            // needs it. Only the last level's span bounds the cursor's walks.
            level.KeySpanKeysPassed = 0;
            level.KeySpanWalks = 0;
            level.KeySpanPending =
                i == LevelCount() - 1 && hasOthers && cursor_.GetFilterActiveIndex() >= 0 &&
                level.IndexNo >= 0 && rowBitmap_.Size > 0 &&
                SetRowShare(counted = rowBitmap_.CountBits(), rowBitmap_.Size) <= 1;
            addSequenceRange();
        } else {
            started = true;
            if (i == 0)
                rowBitmap_.SetAll();
            counted = -1;
            addSequenceRange();
        }
        if (!hasRanges && !level.KeySpanActive() && !level.SequenceActive())
            continue;
        TVODRangeFilter& accumulator = level.RangeAccumulator();
        accumulator.SetActive(true);
        if (!hasOthers && i == 0) {
            CopyWithin(rowBitmap_, accumulator.Bitmap());
            counted = -1;
        } else if (accumulator.HasRows()) {
            rowBitmap_.Intersect(accumulator.Bitmap());
            counted = -1;
        }
        if (level.SequenceActive()) {
            level.UserFilters.CombineInto(rowBitmap_, level, started, hasRanges, hasOthers);
            counted = -1;
        }
    }
    visibleCount_ = counted >= 0 ? counted : rowBitmap_.CountBits();
    return visibleCount_;
}

void TVODFilterLevels::DeriveKeySpan(const TVODIndexKey* from, int32_t cacheRows) {
    TVODFilterLevel& level = LastLevel();
    if (!level.KeySpanPending)
        return;
    level.KeySpanPending = false;
    levelsAtRest_ = false;
    // A walk asks for the span outside any filter operation: its rows are
    // read under one read lock of the table, not a lock for each. When the
    // table's files changed, no lock is held and the reads find the change
    // themselves.
    TVODTableServices& table = cursor_.GetTableServices();
    bool locked = false;
    table.BeginFileRead(locked);
    try {
        // The span's rows are the row bitmap itself, so only its bounds are
        // merged. The bitmap may have narrowed since the span was marked
        // (later range and sequence filters): its rows still lie inside.
        TVODExprRangeFilter& span = level.KeySpanFilter();
        span.DeriveSpan(rowBitmap_, level.IndexNo, visibleCount_, from, cacheRows);
        span.SetActive(true);
        level.RangeAccumulator().SetActive(true);
        level.RangeAccumulator().MergeBounds(span);
    } catch (...) {
        table.EndFileRead(locked);
        throw;
    }
    table.EndFileRead(locked);
}

int32_t TVODFilterLevels::RefreshFilters() {
    if (!IsFiltered())
        return 0;
    ResetBitmapSize();
    for (const auto& level : levels_) {
        level->QueryFilters.EvaluateFrom(0, rowBitmap_.Size, level->IndexNo);
        level->UserFilters.EvaluateFrom(0, rowBitmap_.Size, level->IndexNo);
    }
    return CombineFilterBitmaps();
}

// ---- row maintenance ----------------------------------------------------------------------

void TVODFilterLevels::RowChanged(int32_t rowNo, TVODRowValues& row) {
    if (cursor_.IsInStatementMode())
        return;
    ResetBitmapSize();
    // A cursor without filters that appends row after row (a result being
    // built) combines nothing: the combine would only clear again what
    // stands cleared.
    if (CombineChangesNothing())
        return;
    if (IsFiltered())
        for (const auto& level : levels_) {
            level->QueryFilters.RowChanged(rowNo, row);
            level->UserFilters.RowChanged(rowNo, row);
        }
    CombineFilterBitmaps();
}

void TVODFilterLevels::RowRemoved(int32_t rowNo) {
    if (cursor_.IsInStatementMode())
        return;
    ResetBitmapSize();
    if (CombineChangesNothing())
        return;
    if (IsFiltered())
        for (const auto& level : levels_) {
            level->QueryFilters.RowRemoved(rowNo);
            level->UserFilters.RowRemoved(rowNo);
        }
    CombineFilterBitmaps();
}

bool TVODFilterLevels::CombineChangesNothing() const {
    if (!levelsAtRest_ || IsFiltered())
        return false;
    // A walk may keep a run of hidden keys, which a change of the row set
    // clears.
    for (const auto& level : levels_)
        if (level->HiddenRunKnown)
            return false;
    return true;
}

bool TVODFilterLevels::RowPassesFilters(TVODRowValues& row) {
    if (!IsFiltered())
        return true;
    for (const auto& level : levels_)
        if (!level->QueryFilters.RowPasses(row))
            return false;
    for (const auto& level : levels_)
        if (!level->UserFilters.RowPasses(row))
            return false;
    return true;
}

bool TVODFilterLevels::IsRowVisible(int32_t rowNo) const {
    if (!IsFiltered())
        return true;
    if (rowNo < 1 || rowNo > rowBitmap_.Size)
        return false;
    return rowBitmap_.IsBitSet(rowNo);
}
