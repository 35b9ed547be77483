#pragma once
// The cursor base: a named, registered handle on an open table, view or
// result set with its own copies of the table's columns and indexes (a
// query's own cursors on its result share the table's instead), an
// active index, bookmark columns, row locks and an optional row filter.
// TVODCursor defines the interface and the parts that need no storage; the
// local cursors over rowsets and indexes implement the abstract operations.
// TVODCursorRow is one row image handed between a cursor and its callers.
//
// Cursor row stream (little-endian):
//   size        field
//   4           RowNo, the physical row number
//   1           Status (0 live, 1 deleted, 4 reused slot)
//   4           Version
//   4           UpdateCounter
//   4           Reserved
//   row size-17 the row image behind its 17-byte header
//   n           with modified flags: one byte per value, 1 when modified
//   BLOB section, only when asked for:
//   4           the number of BLOB columns whose value is modified
//   per entry:  column number (4), BLOB size (4), the BLOB's bytes
// The stream is untrusted: a short stream, a column number outside the row
// or not a BLOB column, more entries than the row has BLOB columns, or a
// size beyond what is left raise error 1003.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_indexes.h"
#include "engine/foundation/vodfreedblocks.h"
#include "engine/foundation/vodhandles.h"
#include "engine/storage/vodrow.h"
#include "engine/storage/vodrowlocks.h"

class TVODCursor;
class TVODCursorRow;
class TVODStream;
struct TVODTextFileOptions;

// The registered handle of a cursor filter; local filters derive from it.
class TVODFilter : public TVODHandleObject {};

// A visible column of a cursor, standing for the table column with its ID.
// Every cursor makes one per visible column: the blocks are kept for reuse
// (about 16 KB per thread at most).
class TVODCursorColumn : public TVODCatalogObject,
                         public TVODKeepsFreedBlocks<TVODCursorColumn, 128> {
public:
    using TVODCatalogObject::TVODCatalogObject;

    std::string GetTypeName() const override { return "column"; }
    void ResetReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;

    // The table column in the cursor's Columns, looked up by ID on first use.
    TVODColumn* GetColumn() const;
    void SetColumn(TVODColumn* column);
    // Makes this fresh item, before its list adds it, the cursor's view of
    // the table column: its name, description, read-only flag and column.
    void CopyTableColumn(TVODColumn& column);
    int32_t ColumnID() const { return columnID_; }

private:
    int32_t columnID_ = 0;
    mutable TVODColumn* column_ = nullptr;
};

// The visible columns of a cursor; each item's number is its position.
// Every cursor makes one: the blocks are kept for reuse, as are those of
// its index and bookmark lists below.
class TVODCursorColumns : public TVODCatalogObjects,
                          public TVODKeepsFreedBlocks<TVODCursorColumns, 64> {
public:
    TVODCursorColumns(TVODCursor& cursor, bool ownsItems = true);

    std::string GetTypeName() const override { return "column"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override;

    TVODCursorColumn* GetItem(int32_t index) const {
        return static_cast<TVODCursorColumn*>(TVODConfigObjects::GetItem(index));
    }
    TVODCursor& Cursor() const { return cursor_; }

private:
    TVODCursor& cursor_;
};

// A selection of a cursor's visible columns, owning none of them. Its stream
// form is the count and each column's position in the cursor's list.
class TVODMappedCursorColumns : public TVODCursorColumns {
public:
    explicit TVODMappedCursorColumns(TVODCursor& cursor) : TVODCursorColumns(cursor, false) {}

    void Append(TVODCursorColumn& column) { AppendItem(&column); }
    void SaveToStream(TVODMemoryStream& stream) const;
    // A position outside the cursor's columns or a short stream raises 1003.
    void LoadFromStream(TVODMemoryStream& stream) override;
};

// A list of table columns that owns none: assigned a mapped cursor column
// list, it holds each cursor column's table column.
class TVODMappedColumns : public TVODColumns {
public:
    TVODMappedColumns(TVODConfigRoot* config, TVODConfigRoot* catalog)
        : TVODColumns(config, catalog, false) {}
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
};

// The cursor's copy of the table's indexes, resolved against its Columns;
// or, made with ownsItems False, a list of the table's own indexes, which
// resolve against the table's columns.
class TVODCursorIndexes : public TVODIndexes, public TVODKeepsFreedBlocks<TVODCursorIndexes, 64> {
public:
    explicit TVODCursorIndexes(TVODCursor& cursor, bool ownsItems = true);
    TVODColumns* GetTableColumns() const override;

private:
    TVODCursor& cursor_;
};

// A column of the active order; made from an index column it keeps that
// column's resolved table column.
class TVODBookmarkColumn : public TVODIndexColumn {
public:
    using TVODIndexColumn::TVODIndexColumn;
    std::string GetTypeName() const override { return "bookmark column"; }
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
};

class TVODBookmarkColumns : public TVODIndexColumns,
                            public TVODKeepsFreedBlocks<TVODBookmarkColumns, 64> {
public:
    explicit TVODBookmarkColumns(TVODCursor& cursor);
    std::string GetTypeName() const override { return "bookmark column"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override;
};

// The values of a cursor row, bound to its Image; BLOBs and computed
// columns go to the cursor. A cursor row and its values (and its two key
// lists, where asked for) are made by every open and freed at its close:
// their blocks are kept for reuse.
class TVODCursorRowValues : public TVODRowValues,
                            public TVODKeepsFreedBlocks<TVODCursorRowValues, 32> {
public:
    explicit TVODCursorRowValues(TVODCursorRow& row);

    void ReadBlob(int32_t block, TVODMemoryStream& stream, bool compressed) override;
    void WriteBlob(int32_t target, int32_t& block, int32_t& size, int32_t compressionLevel,
                   TVODMemoryStream& stream) override;
    void EvaluateExpression(TVODColumnExpression& expression) override;

private:
    TVODCursorRow& row_;
};

// The key of a cursor row for the cursor's active index; the values belong
// to the row.
class TVODCursorKeyValues : public TVODKeyValues,
                            public TVODKeepsFreedBlocks<TVODCursorKeyValues, 64> {
public:
    TVODCursorKeyValues(TVODCursorRow& row) : row_(row) {}

    uint32_t GetCollation(int32_t index) const override;
    bool IsDescending(int32_t index) const override;
    // The row's "__RowID" value for plain, foreign-key and unique indexes,
    // 0 for a primary key or text index.
    int32_t GetRowID() const override;
    void SetRowID(int32_t rowID) override {}

private:
    TVODCursorRow& row_;
};

// The row values of the bookmark columns.
class TVODBookmarkValues : public TVODCursorKeyValues {
public:
    using TVODCursorKeyValues::TVODCursorKeyValues;
};

// One owned value per column of a mapped column list, typed like the column.
class TVODContainedCursorColumnValues : public TVODValues {
public:
    explicit TVODContainedCursorColumnValues(const TVODMappedCursorColumns& columns);
};

// Owned values for the active index's columns, with a row ID of their own:
// range bounds and search keys.
class TVODContainedCursorKeyValues : public TVODKeyValues {
public:
    explicit TVODContainedCursorKeyValues(TVODCursor& cursor);

    bool OwnsValues() const override { return true; }
    uint32_t GetCollation(int32_t index) const override;
    bool IsDescending(int32_t index) const override;
    int32_t GetRowID() const override { return rowID_; }
    void SetRowID(int32_t rowID) override { rowID_ = rowID; }

private:
    TVODCursor& cursor_;
    int32_t rowID_ = 0;
};

class TVODContainedBookmarkValues : public TVODContainedCursorKeyValues {
public:
    using TVODContainedCursorKeyValues::TVODContainedCursorKeyValues;
};

// One row image of a cursor with the rowset's row header.
class TVODCursorRow : public TVODKeepsFreedBlocks<TVODCursorRow, 32> {
public:
    explicit TVODCursorRow(TVODCursor& cursor);
    virtual ~TVODCursorRow();
    TVODCursorRow(const TVODCursorRow&) = delete;
    TVODCursorRow& operator=(const TVODCursorRow&) = delete;

    // Header and values.
    virtual void Assign(const TVODCursorRow& other);
    virtual void SaveToStream(TVODMemoryStream& stream) const;
    virtual void LoadFromStream(TVODMemoryStream& stream);
    virtual void SaveToStreamEx(TVODMemoryStream& stream, bool withModified, bool withBlobs) const;
    virtual void LoadFromStreamEx(TVODMemoryStream& stream, bool withModified, bool withBlobs);

    void Clear() { RowValues->SetAllNull(); }
    // Rebuilds BookmarkValues from the values of the bookmark columns. The
    // values themselves live as long as the row, so the list is rebuilt
    // only after the cursor's bookmark columns changed since the last one.
    void BindBookmarkValues();
    // The row's values of the bookmark columns as BindBookmarkValues last
    // bound them, and its key for the active index as GetRowKeyValues last
    // built it. Both lists are made at first use: the rows a query reads
    // its sources through never key or bookmark.
    TVODBookmarkValues& BookmarkValues() {
        if (!bookmarkValues_) [[unlikely]]
            bookmarkValues_ = std::make_unique<TVODBookmarkValues>(*this);
        return *bookmarkValues_;
    }
    TVODCursorKeyValues& KeyValues() {
        if (!keyValues_) [[unlikely]]
            keyValues_ = std::make_unique<TVODCursorKeyValues>(*this);
        return *keyValues_;
    }

    TVODCursor& Cursor() const { return cursor_; }

    std::unique_ptr<TVODMemoryStream> Image;
    int32_t RowNo = 0;
    uint8_t Status = 0;
    int32_t Version = 0;
    int32_t UpdateCounter = 0;
    int32_t Reserved = 0;
    std::unique_ptr<TVODCursorRowValues> RowValues;

private:
    TVODCursor& cursor_;
    // Null until first asked for (BookmarkValues, KeyValues).
    std::unique_ptr<TVODBookmarkValues> bookmarkValues_;
    std::unique_ptr<TVODCursorKeyValues> keyValues_;
    // The cursor's BookmarkBinding() that BookmarkValues was built for.
    bool bookmarkBound_ = false;
    uint32_t bookmarkBinding_ = 0;
};

class TVODCursor : public TVODHandleObject {
public:
    // Creates the column and index lists (the cursor and bookmark column
    // lists wait for their first use); flag is kept for subclasses. With
    // sharesDefinitions the column and index lists are made to hold the
    // definitions ShareDefinitions lends them, owning none, rather than
    // made once more there.
    TVODCursor(TVODConfigRoot* config, TVODConfigRoot* catalog, const std::string& name,
               bool readOnly, bool flag, bool sharesDefinitions = false);
    ~TVODCursor() override;
    TVODCursor(const TVODCursor&) = delete;
    TVODCursor& operator=(const TVODCursor&) = delete;

    virtual int32_t GetActiveIndex() const { return activeIndex_; }
    // Switches the active order when indexNo is another index of the list.
    virtual void SetActiveIndex(int32_t indexNo);
    virtual bool IsRangeSet() const = 0;
    virtual TVODKeyValues* GetRangeStartValues() = 0;
    virtual TVODKeyValues* GetRangeEndValues() = 0;
    [[noreturn]] virtual void RaiseReadOnlyError();
    virtual bool IsBOF() { return Bof; }
    virtual bool IsEOF() { return Eof; }
    // Clears BOF and EOF while the cursor stands on a row: First and Last
    // leave the flag of their end set on the row they reach.
    virtual void ClearBounds() { Bof = Eof = false; }
    [[noreturn]] virtual void RaiseFilterError(const std::string& text);
    virtual bool IsFiltered() const = 0;
    virtual double GetFilterTime() const = 0;
    virtual int32_t GetCurrentRowID() = 0;
    virtual void SetToRowID(int32_t rowID) = 0;
    virtual bool IsCurrentRowLocked();
    virtual int32_t GetRowCount() = 0;
    virtual int32_t GetTotalRowCount() = 0;
    virtual void ReadCurrentRow(TVODCursorRow& row) = 0;
    virtual void StepNext() = 0;
    virtual void StepPrior() = 0;
    virtual void ReadBlob(int32_t block, TVODMemoryStream& stream, bool compressed,
                          int32_t version) = 0;
    virtual void WriteBlob(int32_t target, int32_t& block, int32_t& size, int32_t compressionLevel,
                           TVODMemoryStream& stream) = 0;
    virtual void EvaluateRowExpression(TVODColumnExpression& expression,
                                       TVODCursorRowValues& values) = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual void Prior() = 0;
    virtual void Last() = 0;
    virtual void Refresh() = 0;
    virtual void LockRow(TVODCursorRow& row);
    virtual void UnlockRow(TVODCursorRow& row);
    virtual void UnlockAllRows();
    virtual std::unique_ptr<TVODCursorRow> CreateRow();
    virtual void InitializeRow(TVODCursorRow& row) { row.Clear(); }
    virtual void GetCurrentRow(TVODCursorRow& row, bool refresh) = 0;
    // The current row made ready to insert as a new one.
    virtual void CopyCurrentRow(TVODCursorRow& row);
    // Each answers whether the row was changed.
    virtual bool InsertRow(TVODCursorRow& row) = 0;
    virtual bool UpdateRow(TVODCursorRow& row) = 0;
    virtual bool DeleteRow(TVODCursorRow& row) = 0;
    virtual void CancelRow(TVODCursorRow& row) = 0;
    virtual void Flush() = 0;
    // Positioning; each answers whether the row was found.
    virtual bool SetToBookmark(TVODKeyValues& bookmarkValues) = 0;
    virtual bool SetToSequenceNo(int32_t sequenceNo) = 0;
    virtual bool Locate(TVODMappedCursorColumns& columns, TVODValues& values, bool caseInsensitive,
                        int32_t partialLength) = 0;
    // Adds Row's values of the first count active-index columns (all with
    // -1) to its KeyValues; answers the number added.
    virtual int32_t GetRowKeyValues(TVODCursorRow& row, int32_t count);
    virtual void SetRange(TVODKeyValues& startKeys, TVODKeyValues& endKeys) = 0;
    virtual void CancelRange() = 0;
    virtual void SetSequenceRange(int32_t start, int32_t end) = 0;
    virtual void CancelSequenceRange() = 0;
    // Compiles a filter over the cursor's columns and answers its handle.
    virtual int32_t CreateFilter(const std::string& text, bool caseInsensitive,
                                 bool noPartialCompare, bool withCosts) = 0;
    virtual void DropFilter(int32_t handle) = 0;
    virtual void ActivateFilter(int32_t handle) = 0;
    virtual void DeactivateFilter(int32_t handle) = 0;
    virtual void LoadFromStream(TVODMemoryStream& stream, int32_t size) = 0;
    virtual void SaveToStream(TVODMemoryStream& stream, bool withLength) = 0;
    // Rows from and to delimited or XML text; False when the user stopped
    // the work through progress.
    virtual bool ImportFromFile(TVODStream& stream, const TVODTextFileOptions& options) = 0;
    virtual bool ExportToFile(TVODStream& stream, const TVODTextFileOptions& options) = 0;
    virtual void Resync() = 0;
    virtual void Empty() = 0;
    virtual void StartCachedUpdates() = 0;
    virtual void ApplyCachedUpdates(bool ignoreMissing) = 0;
    virtual void CancelCachedUpdates() = 0;

    void CheckReadOnly() {
        if (ReadOnly)
            RaiseReadOnlyError();
    }
    void RefreshBounds() {
        Bof = IsBOF();
        Eof = IsEOF();
    }
    bool DoRowFilter();
    // Reads the current row into the row the filter judges and asks
    // OnRowFilter about it.
    bool CurrentRowAccepted();
    // Moves off rows the row filter rejects (direction 2 backward, else
    // forward); True only when the row the cursor stood on was accepted.
    // This form is for cursors whose BOF and EOF lie off the rows; a cursor
    // that keeps them set while on its first or last row skips its own way.
    virtual bool SkipFilteredRows(int32_t direction);
    // Whether the current row's values of columns equal keyValues (False
    // off the rows).
    bool CurrentRowMatchesValues(const TVODMappedCursorColumns& columns,
                                 const TVODValues& keyValues, int32_t partialLength, bool noCase);
    int32_t GetPartialKeyLength(const TVODKeyValues& keyValues) const;
    // One cursor column per table column that is not internal.
    void BuildCursorColumns();
    // Builds the cursor columns now, or, for a cursor that shares the
    // table's definitions (which stay as they are while it lives), at the
    // first call of CursorColumns: a query's row source on a stored table
    // is read through its row values and mostly never asks for them.
    void BuildCursorColumnsWhenRead();
    // Copies the table's column and index definitions into Columns and
    // Indexes, which the cursor may then change as its own.
    void CopyDefinitions(const TVODColumns& columns, const TVODIndexes& indexes);
    // Makes Columns and Indexes lists of the table's own definitions,
    // copying none. Only for a cursor that changes neither list nor any of
    // their items, on a table whose definitions stay as they are and
    // outlive the cursor (a query's own cursors on its private result, a
    // query's row source on a stored table it holds open).
    void ShareDefinitions(TVODColumns& columns, TVODIndexes& indexes);
    const std::string& GetActiveIndexName() const { return ActiveIndexName; }
    void SetActiveIndexByName(const std::string& name);
    // The cursor columns named in text, separated by ";".
    std::unique_ptr<TVODMappedCursorColumns> ParseColumnList(const std::string& text);
    std::unique_ptr<TVODMappedCursorColumns> GetIndexColumns();
    // The first index but text indexes whose leading columns are exactly
    // the given ones, case-insensitive exactly when noCase; -1 when none.
    int32_t FindIndexForColumns(const TVODMappedCursorColumns& columns, bool noCase) const;

    TVODColumns& Columns() const { return *columns_; }
    // The cursor columns and the bookmark columns are made at first use: a
    // query's row source is read through its row values and mostly never
    // asks for its cursor columns, and only a cursor with an active index
    // has bookmark columns to lay out.
    TVODCursorColumns& CursorColumns() const {
        if (!cursorColumns_) [[unlikely]]
            MakeCursorColumns();
        return *cursorColumns_;
    }
    TVODBookmarkColumns& BookmarkColumns() const {
        if (!bookmarkColumns_) [[unlikely]]
            MakeBookmarkColumns();
        return *bookmarkColumns_;
    }
    // Moves each time the bookmark columns are laid out anew, so that a
    // row's BookmarkValues built for the ones before can tell.
    uint32_t BookmarkBinding() const { return bookmarkBinding_; }
    TVODCursorIndexes& Indexes() const { return *indexes_; }
    TVODRowLocks& RowLocks() const { return rowLocks_; }
    TVODIndex* ActiveIndex() const;
    bool CreationFlag() const { return flag_; }

    std::string Name;
    bool ReadOnly;
    // The open of the cursor's table took the table's related tables by
    // their locks alone (a cursor that never changes the table); freeing
    // the cursor gives them back the same way.
    bool RelatedLocksOnly = false;
    // True when a row written through the cursor must pass its filters (a
    // view with a check option).
    bool Constrained = false;
    // The rows the dataset over the cursor wants read ahead; the dataset
    // writes it.
    int32_t RowsReadAhead = 10;
    // The last answers of IsBOF and IsEOF (EOF is a C macro).
    bool Bof = false;
    bool Eof = false;
    std::string ActiveIndexName;
    bool BookmarkHasRowID = false;
    std::function<void(bool& accept)> OnRowFilter;
    // The subclass's row buffer; rows are tested against OnRowFilter in it
    // (the cursor uses a row of its own while none is set).
    TVODCursorRow* CurrentRow = nullptr;
    // What made the cursor and must outlive it (the prepared statement of a
    // routine's result cursor); freed after the cursor itself.
    std::unique_ptr<TVODValue> StatementValue;

private:
    TVODCursorRow& FilterRow();
    // Make the lists on their first use: the cursor columns empty, or,
    // while their build waits for its first reader, built.
    void MakeCursorColumns() const;
    void MakeBookmarkColumns() const;

    bool flag_;
    // The cursor columns wait for their first reader (see
    // BuildCursorColumnsWhenRead).
    mutable bool cursorColumnsDeferred_ = false;
    // The column and index lists were made owning nothing, for
    // ShareDefinitions to fill.
    bool listsForSharing_;
    int32_t activeIndex_ = -1;
    uint32_t bookmarkBinding_ = 0;
    std::unique_ptr<TVODColumns> columns_;
    // Null until first used (CursorColumns, BookmarkColumns).
    mutable std::unique_ptr<TVODCursorColumns> cursorColumns_;
    mutable std::unique_ptr<TVODBookmarkColumns> bookmarkColumns_;
    std::unique_ptr<TVODCursorIndexes> indexes_;
    // Held in place: every cursor has one, and most never lock a row.
    mutable TVODRowLocks rowLocks_;
    std::unique_ptr<TVODCursorRow> filterRow_;
};
