#pragma once
// Cursor filters. A local cursor restricts what it shows only through
// filters: each filter owns a sparse bitmap over the table's 1-based
// physical row numbers, and the cursor's own row bitmap is the
// intersection of the bitmaps of every active filter of every filter level.
// Navigation then visits only the rows whose bit is set.
//
// Filter kinds, which are also the sort order inside a list:
//   0 key range on an index (TVODRangeFilter)
//   1 expression (TVODExprFilter, TVODQueryFilter; vodexprfilter.h)
//   2 expression key span (TVODExprRangeFilter)
//   3 sequence range (TVODSeqRangeFilter)
// Optimization levels: 0 evaluated row by row, 1 partly through indexes,
// 2 entirely through indexes (independent of every other filter).
//
// A cursor has one filter level after construction and one more per view
// layer. Each level holds the query filters of sensitive queries and views,
// the user filters (CreateFilter, and the level's key range filter in
// front of them), a range accumulator that collects the level's key span
// for index navigation, a key span filter derived when a result is very
// small, and a sequence range filter. TVODFilterLevels keeps the levels of
// one cursor, combines them into the cursor's bitmap and carries out the
// cursor's filter operations; the cursor wraps each of them with its
// table-change check, its repositioning, its error logging and the release
// of the table's read lock.
//
// Filters reach their cursor and its table through TVODFilterCursor, which
// the local cursor implements.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodcursor.h"
#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodfreedblocks.h"
#include "engine/storage/vodindexkey.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodrow.h"
#include "engine/storage/vodrowfile.h"

class TVODCatalog;
class TVODColumn;
class TVODColumns;
class TVODIndexes;
class TVODEvaluatorContext;
class TVODLocalExprEvaluator;
class TVODExprToken;
class TVODFilterIndexNavigator;
class TVODLocalFilter;
class TVODRangeFilter;
class TVODExprRangeFilter;
class TVODSeqRangeFilter;
class TVODQueryFilter;
class TVODFilterLevel;

// Filter kinds and optimization levels.
inline constexpr int32_t kFilterKindRange = 0;
inline constexpr int32_t kFilterKindExpression = 1;
inline constexpr int32_t kFilterKindKeySpan = 2;
inline constexpr int32_t kFilterKindSequence = 3;
inline constexpr int32_t kFilterRowByRow = 0;
inline constexpr int32_t kFilterPartlyIndexed = 1;
inline constexpr int32_t kFilterIndexed = 2;

// Evaluation modes: a fresh build, or narrowing a bitmap that already
// holds the rows that may pass.
inline constexpr int32_t kFilterModeBuild = 0;
inline constexpr int32_t kFilterModeNarrow = 2;

// What filters ask of the cursor they restrict and of its table.
class TVODFilterCursor {
public:
    virtual ~TVODFilterCursor() = default;

    // ---- the cursor ------------------------------------------------------
    // The table's columns in row order ("__RowID" first): filter column
    // references resolve against them and read the row value at their
    // position.
    virtual TVODColumns& GetFilterColumns() = 0;
    // The column a filter's column name stands for; raises the not-found
    // error of the columns when there is none.
    virtual TVODColumn* FindFilterColumn(const std::string& name);
    // The cursor's indexes; index numbers of filters are positions here and
    // in the table's index manager.
    virtual TVODIndexes& GetFilterIndexes() = 0;
    virtual int32_t GetFilterActiveIndex() = 0;
    virtual std::string GetFilterTableName() = 0;
    // Error 1001 "A filter error occurred (<text>)", raised through the
    // cursor's own filter error.
    virtual void RaiseFilterFailure(const std::string& text) = 0;
    [[noreturn]] void FilterError(const std::string& text);
    // While an INSERT, UPDATE or DELETE works through the cursor.
    virtual bool IsInStatementMode() { return false; }
    // A range filter's row test: False in a plain cursor; an indexed cursor
    // answers whether the row's key for indexNo lies inside the range.
    virtual bool IsRowInKeyRange(TVODRangeFilter& filter, TVODRowValues& row, int32_t indexNo) {
        return false;
    }
    // Sets in bitmap the rows of the keys at sequence numbers startSeqNo to
    // endSeqNo (1-based) of the index, with the first key in startValues
    // and the last in endValues. Here the numbers count every key of the
    // index; a cursor counts only the rows it shows at the time.
    virtual void ScanSequenceRange(TVODSparseBitmap& bitmap, int32_t indexNo,
                                   TVODKeyValues& endValues, TVODKeyValues& startValues,
                                   int32_t endSeqNo, int32_t startSeqNo);

    // ---- the table -------------------------------------------------------
    virtual TVODTableServices& GetTableServices() = 0;
    virtual TVODRowsetManager& GetRowsetManager() = 0;
    virtual TVODIndexManager& GetIndexManager() = 0;
    // Live rows.
    virtual int32_t GetTableRowCount() { return GetRowsetManager().GetRowCount(); }
    // Row slots, the size limit of every bitmap.
    virtual int32_t GetRowSlotCount() { return GetRowsetManager().GetBlockCount(); }
    // Reads one row slot, pinned (the caller releases it); null with retry
    // set when the table's files changed underneath.
    virtual TVODRowsetRow* ReadRowSlot(int32_t rowNo, int32_t direction, int32_t count,
                                       bool& retry);
    // The row a filter condition is evaluated on for a row just read: the
    // row itself, or, for the sensitive result of a query, the query row
    // filled from it.
    virtual TVODRowValues& GetEvaluationRow(TVODRowsetRowValues& row) { return row; }
    // The column whose BLOBs a walk reads ahead with the rows it shows next
    // (-1: none): the one the reader read last.
    virtual int32_t GetBlobColumnReadAhead() { return -1; }
    // Reads ahead the first blocks of those BLOBs, under the read lock the
    // walk holds (none without it).
    virtual void ReadBlobsAhead(const std::vector<int32_t>& blocks) {}

    // ---- evaluation ------------------------------------------------------
    // The session's evaluator, shared by everyone who evaluates.
    virtual TVODLocalExprEvaluator& GetEvaluator() = 0;
    // The table manager's evaluator context, which filters copy.
    virtual TVODEvaluatorContext& GetTableContext() = 0;
    // The catalog filter texts resolve names in.
    virtual TVODCatalog* GetFilterCatalog() = 0;
    virtual bool GetStandardNullBehavior() { return true; }

    // ---- progress of a filter activation ---------------------------------
    virtual void BeginFilterProgress() {}
    virtual void EndFilterProgress() {}
};

// Reads row slots for a filter: the set positions of within (every slot
// from 1 when null) up to last, with read-ahead along the run of positions
// ahead, and calls visit for each live row (status 0) with its values
// bound. When the table's files changed underneath, calls restart and
// begins again. Every slot read is released again, also on failure.
void WalkFilterRows(TVODFilterCursor& cursor, const TVODSparseBitmap* within, int32_t last,
                    const std::function<void()>& restart,
                    const std::function<void(int32_t rowNo, TVODRowsetRowValues& row)>& visit);

// The walk of ScanSequenceRange over a navigator of the index: repeated
// from the start while the navigator answers Retry. A start past the end
// of the index sets nothing and leaves both key values NULL; an end before
// the start sets nothing either.
void ScanIndexSequence(TVODIndexNavigator& navigator, TVODSparseBitmap& bitmap,
                       TVODKeyValues& endValues, TVODKeyValues& startValues, int32_t endSeqNo,
                       int32_t startSeqNo);

// The key of a row for one of the table's indexes: the row's value of each
// index column and, for plain, foreign-key and unique indexes, its row ID.
void BuildFilterRowKey(TVODTableDef& table, TVODRowValues& row, int32_t indexNo,
                       TVODKeyValues& key);

// BuildFilterRowKey for many rows of one index: the index's columns and
// kind are looked up once, not for every row.
class TVODFilterRowKeyBuilder {
public:
    TVODFilterRowKeyBuilder(TVODTableDef& table, int32_t indexNo);
    void Build(TVODRowValues& row, TVODKeyValues& key) const;
    // Build into a key image: a number of its column's own type is written
    // into the image where it lies, without a call through the key's values.
    void Build(TVODRowValues& row, TVODKeyImageValues& key) const;

private:
    // The row position of each index column, in key order.
    std::vector<int32_t> columns_;
    bool withRowID_ = false;
};

class TVODLocalFilter : public TVODFilter {
public:
    TVODLocalFilter(TVODFilterCursor& cursor, int32_t kind, int32_t optimizationLevel);
    ~TVODLocalFilter() override;
    TVODLocalFilter(const TVODLocalFilter&) = delete;
    TVODLocalFilter& operator=(const TVODLocalFilter&) = delete;

    // The handle given by the filter list.
    int32_t ID() const { return Handle; }
    TVODFilterCursor& Cursor() const { return cursor_; }
    int32_t Kind() const { return kind_; }
    int32_t OptimizationLevel() const { return optimizationLevel_; }
    int32_t Position() const { return position_; }
    bool HasDependents() const { return hasDependents_; }
    bool IsActive() const { return active_; }
    TVODSparseBitmap& Bitmap() { return bitmap_; }
    const TVODSparseBitmap& Bitmap() const { return bitmap_; }

    // Deactivation clears the bitmap.
    virtual void SetActive(bool value);
    virtual void SetPosition(int32_t position) { position_ = position; }
    virtual void SetHasDependents(bool value) { hasDependents_ = value; }
    virtual void Prepare(int32_t indexNo) {}
    virtual void Unprepare() {}
    virtual void Optimize() {}
    virtual void MergeRange(TVODLocalFilter& other) {}
    // Fills the bitmap (its size limit already set).
    virtual void Evaluate(int32_t mode, int32_t indexNo) = 0;
    virtual bool RowPasses(TVODRowValues& row) { return true; }
    // The size limit widens to rowNo when needed; the bit follows RowPasses.
    virtual void RowChanged(int32_t rowNo, TVODRowValues& row);
    // The size limit widens; the bit is set.
    virtual void RowAdded(int32_t rowNo, TVODRowValues& row);
    virtual void RowRemoved(int32_t rowNo);

    // The filter's navigator over an index, made on first use; it becomes
    // the current index of the index manager. Null for -1.
    TVODFilterIndexNavigator* GetIndexNavigator(int32_t indexNo);

    void SetOptimizationLevel(int32_t level) { optimizationLevel_ = level; }

protected:
    void WidenSizeLimit(int32_t rowNo);

private:
    TVODFilterCursor& cursor_;
    int32_t kind_;
    int32_t optimizationLevel_;
    int32_t position_ = 0;
    bool hasDependents_ = false;
    bool active_ = false;
    TVODSparseBitmap bitmap_{true, false};
    // The cursor's index count as of the filter's making; the navigator
    // slots are made on first use, since most filters of a cursor (its
    // levels' range, span and sequence filters) never walk an index.
    int32_t indexCount_;
    std::vector<std::unique_ptr<TVODIndexNavigator>> indexNavigators_;
};

// A key range on one index: every row whose key lies between StartValues
// and EndValues inclusive. Also the range accumulator of a level, which
// merges the ranges of the level into the smallest start and the largest
// end with the intersection of their rows.
class TVODRangeFilter : public TVODLocalFilter {
public:
    explicit TVODRangeFilter(TVODFilterCursor& cursor, int32_t kind = kFilterKindRange,
                             int32_t optimizationLevel = kFilterIndexed);

    int32_t IndexNo() const { return indexNo_; }
    bool IsPrepared() const { return prepared_; }
    // True once a range was merged into an accumulator.
    bool HasValues() const { return hasValues_; }
    // Null until prepared.
    TVODContainedIndexKeyValues* StartValues() const { return startValues_.get(); }
    TVODContainedIndexKeyValues* EndValues() const { return endValues_.get(); }

    // Deactivation also forgets the key values.
    void SetActive(bool value) override;
    // Makes the start and end key values of the index (again when the
    // index differs from the prepared one).
    void Prepare(int32_t indexNo) override;
    void Unprepare() override;
    void MergeRange(TVODLocalFilter& other) override;
    // Widens the merged bounds by another range's key values and leaves the
    // merged rows alone: for a key span, whose rows are the ones already
    // shown.
    void MergeBounds(TVODRangeFilter& other);
    // True once a range merged in its rows: until then the bitmap holds none.
    bool HasRows() const { return hasRows_; }
    // Every key from StartValues to EndValues of the index.
    void Evaluate(int32_t mode, int32_t indexNo) override;
    bool RowPasses(TVODRowValues& row) override;
    void RowAdded(int32_t rowNo, TVODRowValues& row) override;

private:
    bool prepared_ = false;
    int32_t indexNo_ = -1;
    bool hasValues_ = false;
    bool hasRows_ = false;
    std::unique_ptr<TVODContainedIndexKeyValues> startValues_;
    std::unique_ptr<TVODContainedIndexKeyValues> endValues_;
};

// The key span of the rows of a very small filter result: evaluation finds
// the lowest and the highest key of the rows of its bitmap. The cursor
// derives its span straight from its own row bitmap (DeriveSpan), so no copy
// of the rows is made: the span only bounds index walks.
//
// The span also keeps the keys of its rows in index order, while they fit
// in kShownKeysBudget bytes, so that an index walk can move from one shown
// row to the next in one descent instead of stepping over every hidden key
// between. The kept keys lie one after another in one buffer, each its key
// image as a page holds it, its row ID and its row number, built straight
// from the row: keeping a key allocates nothing of its own. While no block
// of the index changed since the keys were kept, the index holds each of
// them, pointing to its row, so that a walk may stand on one without
// reading its leaf (ShownRowOf).
class TVODExprRangeFilter : public TVODRangeFilter {
public:
    static constexpr int64_t kShownKeysBudget = 512 * 1024;
    // What one kept key of the layout costs in memory: its image, its row
    // ID and its row number.
    static int64_t ShownKeyBytes(const TVODIndexLayout& layout);

    explicit TVODExprRangeFilter(TVODFilterCursor& cursor)
        : TVODRangeFilter(cursor, kFilterKindKeySpan, kFilterRowByRow) {}
    // Deactivation also forgets the keys.
    void SetActive(bool value) override;
    void Unprepare() override;
    void Evaluate(int32_t mode, int32_t indexNo) override;
    // The lowest and the highest key on the index of the rows set in rows,
    // and their keys when there are few enough. rowCount is the count of
    // rows when the caller knows it, else -1.
    // Each row is read once, for its key, and cached by none of this,
    // except that while the rows come in key order the first cacheRows of
    // them whose keys lie after cacheAfter go into the table's cache: a
    // walk forward from cacheAfter shows them next, and would read them
    // again.
    void DeriveSpan(const TVODSparseBitmap& rows, int32_t indexNo, int64_t rowCount = -1,
                    const TVODIndexKey* cacheAfter = nullptr, int32_t cacheRows = 0);
    // The nearest kept key after from in the direction (1 forward, 2
    // backward); null when there is none or the keys were not kept.
    const TVODKeyValues* ShownKeyAfter(const TVODIndexKey& from, int32_t direction) const;
    // The same from key values with a row ID (a position held by key).
    const TVODKeyValues* ShownKeyAfter(const TVODKeyValues& from, int32_t direction) const;
    // The row number of key when it is the kept key ShownKeyAfter answered
    // last and the index is unchanged since the keys were kept (its change
    // stamp is stamp), else 0.
    int32_t ShownRowOf(const TVODKeyValues& key, uint64_t stamp) const;
    // The number of kept keys (tests look at it).
    int32_t ShownKeyCount() const;

private:
    // Points view at kept key i.
    void ViewShownKey(TVODKeyImageValues& view, int32_t i) const;
    // The search of both ShownKeyAfter: compare answers from against kept
    // key i as from.CompareKeyAndRow would.
    template <class Compare>
    const TVODKeyValues* FindShownKeyAfter(int32_t direction, Compare compare) const;
    void ForgetShownKeys();

    // The kept keys, ShownKeyBytes each.
    std::vector<uint8_t> shownKeys_;
    int32_t shownKeyStride_ = 0;
    // The kept key ShownKeyAfter answers, on the layout the keys were kept
    // for.
    std::unique_ptr<TVODKeyImageValues> shownKey_;
    // The position of the kept key ShownKeyAfter answered last.
    mutable int32_t lastAnswer_ = 0;
    // The index manager's change stamp when the keys were kept.
    uint64_t keptStamp_ = 0;
};

// The rows of the keys at sequence numbers StartSeqNo to EndSeqNo (1-based)
// of an index.
class TVODSeqRangeFilter : public TVODRangeFilter {
public:
    explicit TVODSeqRangeFilter(TVODFilterCursor& cursor)
        : TVODRangeFilter(cursor, kFilterKindSequence, kFilterIndexed) {}
    void Evaluate(int32_t mode, int32_t indexNo) override;

    int32_t StartSeqNo = 0;
    int32_t EndSeqNo = 0;
};

// The ordered list of one kind of filters of one level; it owns them.
class TVODLocalFilters {
public:
    explicit TVODLocalFilters(TVODFilterCursor& cursor) : cursor_(cursor) {}
    ~TVODLocalFilters();
    TVODLocalFilters(const TVODLocalFilters&) = delete;
    TVODLocalFilters& operator=(const TVODLocalFilters&) = delete;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TVODLocalFilter& Item(int32_t position) const { return *items_[position]; }

    // Gives the filter its ID and places it: ascending by kind, after the
    // filters of its own kind; with byOptimization in front of the filters
    // of its kind with a lower optimization level.
    TVODLocalFilter& Insert(std::unique_ptr<TVODLocalFilter> filter, bool byOptimization);
    // Takes the next ID for a filter made later and placed by InsertWithID,
    // so that the IDs of the filters made meanwhile stay as if it existed.
    int32_t ReserveID() { return ++idCounter_; }
    TVODLocalFilter& InsertWithID(std::unique_ptr<TVODLocalFilter> filter, int32_t id,
                                  bool byOptimization);
    // Sets the filter's Position and HasDependents; an unknown ID raises
    // 1001 "Filter not found".
    TVODLocalFilter& FindFilter(int32_t id);
    // The filter with the ID, or null.
    TVODLocalFilter* FindFilterOrNull(int32_t id) const;
    // Takes the filter out and frees it.
    void Remove(TVODLocalFilter& filter);
    // Frees every filter; empty afterwards even when freeing fails.
    void Clear();
    bool HasActiveFilter() const;
    bool RowPasses(TVODRowValues& row);
    void RowChanged(int32_t rowNo, TVODRowValues& row);
    void RowRemoved(int32_t rowNo);
    // Evaluates one active filter into a bitmap of size limit size; a
    // filter that is not wholly index-answered narrows the intersection of
    // the active filters in front of it, when there are any.
    void EvaluateFilter(TVODLocalFilter& filter, int32_t size, int32_t indexNo);
    // Evaluates every filter from position on, in order.
    void EvaluateFrom(int32_t position, int32_t size, int32_t indexNo);
    // Activates the filters of the IDs (ascending, each once) and evaluates them, with
    // the active filters after the first of them that narrow over those in
    // front, in one walk along the list: the bitmaps each filter has then
    // are those activating them one by one gives. An unknown ID raises
    // 1001 "Filter not found" before any filter changes.
    void ActivateAndEvaluate(const std::vector<int32_t>& ids, int32_t size, int32_t indexNo);
    // Takes out and frees the filters of the IDs (ascending, each once),
    // each given to release first, in one walk along the list; answers the
    // position from which the filters left must be evaluated again (those
    // that narrowed over a filter taken out), or -1. An unknown ID raises
    // 1001 "Filter not found" before any filter changes.
    int32_t RemoveAll(const std::vector<int32_t>& ids,
                      const std::function<void(TVODLocalFilter&)>& release);
    // Intersects the active filters into bitmap (copying the first when
    // started is False) and merges key ranges into the level's range
    // accumulator.
    void CombineInto(TVODSparseBitmap& bitmap, TVODFilterLevel& level, bool& started,
                     bool& hasRanges, bool& hasOthers);

private:
    // The intersection of the active filters in front of the one evaluated.
    struct TRowsBefore {
        explicit TRowsBefore(int32_t size);
        void Narrow(const TVODLocalFilter& filter);
        TVODSparseBitmap rows;
        bool started = false;
    };

    int32_t PositionOf(const TVODLocalFilter& filter) const;
    // Whether a filter is one of the IDs (ascending, each once); raises
    // 1001 "Filter not found" first unless every ID is in the list.
    std::function<bool(const TVODLocalFilter&)> ListedIn(const std::vector<int32_t>& ids) const;
    // Evaluates the active filter, narrowing before's rows unless the
    // filter is wholly index-answered or nothing is in front of it.
    void EvaluateOver(TVODLocalFilter& filter, int32_t size, int32_t indexNo,
                      const TRowsBefore& before);

    TVODFilterCursor& cursor_;
    std::atomic<int32_t> idCounter_{0};
    std::vector<std::unique_ptr<TVODLocalFilter>> items_;
};

// One filter level of a cursor.
// Every local cursor makes one at least and frees it with the cursor: the
// blocks are kept for reuse.
class TVODFilterLevel : public TVODKeepsFreedBlocks<TVODFilterLevel, 32> {
public:
    TVODFilterLevel(TVODFilterCursor& cursor, int32_t indexNo);
    ~TVODFilterLevel();

    int32_t IndexNo;
    TVODLocalFilters QueryFilters;
    // Expression filters and, first, the level's key range filter.
    TVODLocalFilters UserFilters;
    // The key range filter is made by the level's first key range (most
    // levels never have one); its ID is taken with the level, the first of
    // UserFilters. Until made it counts as inactive and unprepared.
    TVODRangeFilter* RangeFilter = nullptr;
    int32_t RangeFilterID = 0;
    // The range accumulator, the key span and the sequence range are made
    // at their first use: most levels never have one, and a level of a
    // statement's cursors is a fifth of the size without them. One not made
    // counts as inactive and unprepared.
    TVODRangeFilter& RangeAccumulator();
    TVODExprRangeFilter& KeySpanFilter();
    TVODSeqRangeFilter& SequenceFilter();
    // Null while not made.
    TVODRangeFilter* MadeRangeAccumulator() const { return rangeAccumulator_.get(); }
    TVODExprRangeFilter* MadeKeySpanFilter() const { return keySpanFilter_.get(); }
    TVODSeqRangeFilter* MadeSequenceFilter() const { return sequenceFilter_.get(); }
    bool KeySpanActive() const { return keySpanFilter_ && keySpanFilter_->IsActive(); }
    bool SequenceActive() const { return sequenceFilter_ && sequenceFilter_->IsActive(); }
    // The level's result is small enough for a key span, which is derived
    // only once the cursor's walks have passed about as many hidden keys as
    // reading its rows costs (DeriveKeySpan): a count and a first row found
    // near the index's start read no rows for it. KeySpanKeysPassed counts
    // the hidden keys meanwhile.
    bool KeySpanPending = false;
    int64_t KeySpanKeysPassed = 0;
    // The cursor's moves that passed hidden keys meanwhile.
    int32_t KeySpanWalks = 0;
    // While the span is pending, the cursor's navigator on index
    // HiddenRunIndexNo keeps the last run of hidden keys a move crossed
    // (TVODCursorIndexNavigator::NextShownKey); the run holds while this
    // is set, which every change of the row set, its range or the level's
    // index clears.
    bool HiddenRunKnown = false;
    int32_t HiddenRunIndexNo = -1;
    bool SequenceRangeSet = false;

private:
    TVODFilterCursor& cursor_;
    std::unique_ptr<TVODRangeFilter> rangeAccumulator_;
    std::unique_ptr<TVODExprRangeFilter> keySpanFilter_;
    std::unique_ptr<TVODSeqRangeFilter> sequenceFilter_;
};

// The filter levels of one cursor and the cursor's filter operations.
class TVODFilterLevels {
public:
    // rowBitmap is the cursor's row bitmap; one level is made.
    TVODFilterLevels(TVODFilterCursor& cursor, TVODSparseBitmap& rowBitmap, int32_t indexNo);
    ~TVODFilterLevels();
    TVODFilterLevels(const TVODFilterLevels&) = delete;
    TVODFilterLevels& operator=(const TVODFilterLevels&) = delete;

    int32_t LevelCount() const { return static_cast<int32_t>(levels_.size()); }
    TVODFilterLevel& Level(int32_t i) const { return *levels_[i]; }
    TVODFilterLevel& LastLevel() const { return *levels_.back(); }
    // Adds a level for a view layer.
    void PushLevel(int32_t indexNo);
    // Frees every level, last level first.
    void Clear();

    // The last level has an active query filter or user filter, or some
    // level has a sequence range.
    bool Filtered() const { return filtered_; }
    // Filtered or in statement mode.
    bool IsFiltered() const;
    void RecomputeFiltered();
    void SetFiltered(bool value) { filtered_ = value; }
    int32_t VisibleCount() const { return visibleCount_; }
    void SetVisibleCount(int32_t count) { visibleCount_ = count; }
    // Seconds taken by the last ActivateFilter.
    double FilterTime() const { return filterTime_; }
    TVODSparseBitmap& RowBitmap() const { return rowBitmap_; }
    // The row bitmap's size limit becomes the table's row slot count.
    void ResetBitmapSize();

    // ---- filter operations (the cursor checks for table changes first and
    // repositions afterwards) ------------------------------------------------
    // Compiles, prepares and optimises an expression filter over the
    // cursor's columns, inactive, and answers its ID.
    int32_t CreateFilter(const std::string& text, bool caseInsensitive, bool noPartialCompare,
                         bool withCosts);
    void ActivateFilter(int32_t id);
    void DeactivateFilter(int32_t id);
    void DropFilter(int32_t id);
    // A query filter over a condition tree that the query keeps; costsShown
    // false when no plan will show its estimates.
    TVODQueryFilter& AddQueryFilter(TVODEvaluatorContext& context, TVODExprToken* conditionTree,
                                    bool caseInsensitive, bool noPartialCompare, bool withCosts,
                                    TVODExprToken* tableToken, bool byOptimization,
                                    bool costsShown = true);
    void ActivateQueryFilter(int32_t id);
    // ActivateQueryFilter of each ID in turn, but with the filters
    // evaluated and their bitmaps combined once for them all.
    void ActivateQueryFilters(const std::vector<int32_t>& ids);
    void DropQueryFilter(int32_t id);
    // DropQueryFilter of each ID in turn, but with the filters left
    // evaluated and combined once.
    void DropQueryFilters(const std::vector<int32_t>& ids);

    // ---- ranges of the last level ---------------------------------------------
    // The key range filter takes the bounds (row ID 0) on indexNo and is
    // activated: it shows every key from start to end inclusive.
    void SetKeyRange(const TVODKeyValues& start, const TVODKeyValues& end, int32_t indexNo);
    // Deactivates the key range filter; the filters that narrowed over it
    // are evaluated again.
    void CancelKeyRange();
    // The level follows another active index: the key range ends and the
    // key values of the range, the key span and the accumulator are
    // dropped.
    void ChangeIndex(int32_t indexNo);
    // Shows the rows of the keys at sequence numbers start to end of the
    // level's index.
    void SetSequenceRange(int32_t start, int32_t end);
    void CancelSequenceRange();

    // Intersects every active filter of every level into the row bitmap,
    // evaluating sequence ranges; answers the visible count. A small result
    // only marks its key span pending: the count comes from the bitmaps
    // alone.
    int32_t CombineFilterBitmaps();
    // Derives the last level's pending key span from the row bitmap and
    // merges its bounds into the level's range; the walks of the cursor's
    // index are confined to it from then on. Nothing when none is pending.
    // A walk forward from a key passes it as from, with the rows it is
    // about to show (DeriveSpan's cacheAfter and cacheRows).
    void DeriveKeySpan(const TVODIndexKey* from = nullptr, int32_t cacheRows = 0);
    // Re-evaluates every filter of every level, then combines.
    int32_t RefreshFilters();
    // After a row was inserted or updated (RowChanged) or deleted
    // (RowRemoved) through the cursor.
    void RowChanged(int32_t rowNo, TVODRowValues& row);
    void RowRemoved(int32_t rowNo);
    bool RowPassesFilters(TVODRowValues& row);
    bool IsRowVisible(int32_t rowNo) const;

    // The per-cent share of set rows in whole numbers: 10 of 500 is 2.
    static int64_t SetRowShare(int64_t setBits, int64_t sizeLimit);

private:
    TVODLocalFilter& FindUserFilter(int32_t id);
    // The level's key range filter, made and placed in UserFilters on
    // first use.
    TVODRangeFilter& KeyRangeFilter(TVODFilterLevel& level);
    void ActivateUserFilter(TVODLocalFilter& filter);
    void DeactivateUserFilter(TVODLocalFilter& filter);
    // Whether a combine would change nothing: the cursor is not filtered
    // and every level stands as the last combine left it, with no hidden
    // run kept since.
    bool CombineChangesNothing() const;

    TVODFilterCursor& cursor_;
    TVODSparseBitmap& rowBitmap_;
    std::vector<std::unique_ptr<TVODFilterLevel>> levels_;
    bool filtered_ = false;
    // Set by a combine of the cursor while not filtered, which leaves the
    // levels' key spans, sequence filters and range accumulators inactive
    // and cleared; cleared by anything that may fill them again.
    bool levelsAtRest_ = false;
    int32_t visibleCount_ = 0;
    double filterTime_ = 0;
};
