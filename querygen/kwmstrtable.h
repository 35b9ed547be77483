#pragma once
// TkwmStrTable: an in-memory dataset whose columns are string stores. Each
// column is a TkwmStrDataStore holding one text line per row; physical row
// k is line k of every store (a store shorter than the others reads empty
// values past its end). Typed values are kept as text (Booleans "Yes" and
// "No", numbers, dates and times in the system's formats, memo line breaks
// as the CRLFAlias character).
//
// The view reaches the stored rows through a row index (TIntegerList):
// entry v is the physical row shown at view position v, so filtering
// (kwmstrtable_filter), sorting and locating (kwmstrtable_sort) rearrange
// only the index and the stored lines never move. RecNo counts from 0.
//
// The table's errors are database errors whose text is the table's name,
// ": " and the message; messages that do not stop the caller go through
// the dialog service.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/collection.h"
#include "platform/rtl/stringlist.h"
#include "querygen/basedataset.h"
#include "querygen/integerlist.h"
#include "querygen/kwmstrtable_filter.h"
#include "querygen/kwmstrtable_types.h"

// Messages the table shows without stopping its caller go through the
// dialog service: a warning with an OK button, or a plain message.
void ShowStrTableMessage(const std::string& Text, bool Warning);

class TkwmStrTable;
class TkwmStrDataStores;

// The characters of the text forms.
class TkwmStrDelimiters : public TPersistent {
    VOD_CLASS(TkwmStrDelimiters, TPersistent)

public:
    char RecordMark = '\xAC';   // separates values of a delimited line
    char CRLFAlias = '\xA7';    // stands for CR LF inside memo cells
    char FieldNameStart = '{';  // opens a column header line
    char FieldNameEnd = '}';    // closes it

    void Assign(const TPersistent* Source) override;
};

class TkwmStrDataStore : public TCollectionItem {
    VOD_CLASS(TkwmStrDataStore, TCollectionItem)

public:
    explicit TkwmStrDataStore(TCollection* Collection);
    ~TkwmStrDataStore() override;

    const std::string& Caption() const { return caption_; }
    // Letters, digits and "_" only, unique in the table (letter case
    // ignored): a duplicate shows "Duplicate store name" and keeps the old
    // caption; another character raises "Invalid character in store name:
    // {c}".
    void SetCaption(const std::string& Value);
    int32_t Size() const { return size_; }
    // Only an sgString store has a size; any other keeps 0.
    void SetSize(int32_t Value);
    TkwmStrType SGType() const { return sgType_; }
    // Any type but sgString resets the size to 0.
    void SetSGType(TkwmStrType Value);
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t Value) { tag_ = Value; }
    TStringList& Data() const { return *data_; }
    // Copies the lines.
    void SetData(const TStrings& Value) { data_->Assign(&Value); }

    std::string DisplayName() const override;
    // From another store: caption, type, tag, size and lines.
    void Assign(const TPersistent* Source) override;

private:
    friend class TkwmStrTable;
    std::string caption_;
    int32_t size_ = 0;
    TkwmStrType sgType_ = sgString;
    int32_t tag_ = 0;
    std::unique_ptr<TStringList> data_;
};

class TkwmStrDataStores : public TCollection {
    VOD_CLASS(TkwmStrDataStores, TCollection)

public:
    explicit TkwmStrDataStores(TkwmStrTable* Table);
    // A new store while fewer than the table's MaxColumns exist; otherwise
    // the warning "Maximum column count exceeded" and nullptr.
    TkwmStrDataStore* Add();
    TkwmStrDataStore* GetItem(int32_t Index) const;
    TkwmStrTable* Table() const { return table_; }

private:
    TkwmStrTable* table_;
};

using TkwmStrTableCloneProgress = std::function<void(TObject* Sender, int32_t PercentDone)>;

class TkwmStrTable : public TGXBaseDataset, public TkwmStrCells {
    VOD_CLASS(TkwmStrTable, TGXBaseDataset)

public:
    static constexpr int32_t kMaxStores = 254;
    static constexpr int32_t kMaxSortLevels = 3;
    static constexpr int32_t kMaxLocateColumns = 3;

    explicit TkwmStrTable(TComponent* AOwner);
    ~TkwmStrTable() override;

    // ---- settings ----
    const std::string& Sort() const { return sort_; }
    void SetSort(const std::string& Value);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool Value);
    int32_t InitialCapacity() const { return initialCapacity_; }
    void SetInitialCapacity(int32_t Value);
    int32_t MaxRows() const { return maxRows_; }
    void SetMaxRows(int32_t Value);
    int32_t MaxColumns() const { return maxColumns_; }
    // Above 254 shows "Maximum number of datastores / columns allowed is
    // 254" and keeps the old value.
    void SetMaxColumns(int32_t Value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value) { readOnly_ = Value; }
    TkwmStrDataStores& DataStores() const { return *stores_; }
    void SetDataStores(const TkwmStrDataStores& Value) { stores_->Assign(&Value); }
    bool LiveSorting() const { return liveSorting_; }
    void SetLiveSorting(bool Value) { liveSorting_ = Value; }
    bool LiveFiltering() const { return liveFiltering_; }
    void SetLiveFiltering(bool Value) { liveFiltering_ = Value; }
    TkwmStrDelimiters& Delimiters() const { return *delimiters_; }
    TkwmStrIOFormat IOFormat() const { return ioFormat_; }
    void SetIOFormat(TkwmStrIOFormat Value) { ioFormat_ = Value; }
    bool AllowAutoOpen() const { return allowAutoOpen_; }
    void SetAllowAutoOpen(bool Value) { allowAutoOpen_ = Value; }
    bool UniqueStoreZero() const { return uniqueStoreZero_; }
    void SetUniqueStoreZero(bool Value) { uniqueStoreZero_ = Value; }
    bool CleanOnStandardSave() const { return cleanOnStandardSave_; }
    void SetCleanOnStandardSave(bool Value) { cleanOnStandardSave_ = Value; }
    // Whether the standard form escapes the values that would read back as
    // something else (see kwmstrtable_text.cpp); off by default.
    bool EscapeStandardValues() const { return escapeStandardValues_; }
    void SetEscapeStandardValues(bool Value) { escapeStandardValues_ = Value; }
    bool EmptyOnClose() const { return emptyOnClose_; }
    void SetEmptyOnClose(bool Value) { emptyOnClose_ = Value; }
    TkwmStrTableCloneProgress OnCloningProgress;

    // ---- columns ----
    // Adds a store (and its field definition) open or closed; a caption in
    // use gets the first free number appended ("Name1", "Name2", ...).
    void AddDataStore(const std::string& Caption, TkwmStrType SGType, std::string& ActualCaption,
                      int32_t Size);
    int32_t IndexOfStore(const std::string& Caption) const override;
    TkwmStrType StoreType(int32_t Store) const override;
    std::string StoredCellText(int32_t Store, int32_t PhysicalRow) const override;
    [[noreturn]] void TableError(const std::string& Message) const override;

    // ---- cells ----
    void GetStoredCell(int32_t Store, int32_t PhysicalRow, std::string& Text) const;
    void SetStoredCell(int32_t Store, int32_t PhysicalRow, const std::string& Text);
    void GetStoredCellByName(const std::string& Caption, int32_t PhysicalRow,
                             std::string& Text) const;
    void SetStoredCellByName(const std::string& Caption, int32_t PhysicalRow,
                             const std::string& Text);
    void GetCell(int32_t Store, int32_t Row, std::string& Text) const;
    void SetCell(int32_t Store, int32_t Row, const std::string& Text);
    int32_t GetStoredRowCount() const;

    // ---- rows ----
    void InsertRow(bool After);
    void MoveRow(int32_t From, int32_t To);
    void EmptyTable();
    void RebuildRowIndex();
    void BeginUpdate();
    void EndUpdate();
    void RefreshView(bool ApplyFilter, bool ApplySort);
    void Assign(const TPersistent* Source) override;
    void SetRecNo(int32_t Value) override;

    // ---- text forms ----
    bool SaveToStrings(TStrings* Lines);
    bool LoadFromStrings(TStrings* Lines);

    // ---- filter ----
    void SetFilterText(const std::string& Value) override;
    void SetFiltered(bool Value) override;
    void SetFilterOptions(TFilterOptions Value) override;
    void ApplyFilter();
    bool RowMatchesFilter(int32_t PhysicalRow) const;

    // ---- sorting, locating, cloning ----
    void SortRows(const std::string& Specification);
    bool Locate(const std::string& KeyFields, const Variant& KeyValues,
                TLocateOptions Options) override;
    bool CreateStoresFromFields(TDataSet* Source, bool AllFields);
    bool CloneFromDataset(TDataSet* Source, bool AllFields);

    void Loaded() override;

protected:
    bool OpenData() override;
    void CloseData() override;
    void DeleteCurrentRecord() override;
    void DefineFieldDefs() override;
    void ReadFieldValue(TField* Field, Variant& Value) override;
    void WriteFieldValue(TField* Field, const Variant& Value) override;
    void ReadBlobField(TField* Field, TStream& Stream) override;
    void WriteBlobField(TField* Field, TStream& Stream) override;
    void StartWriteRecord(bool Appending) override;
    int32_t GetCurrentRecordId() override { return currentRow_; }
    void ReleaseRecordId(int32_t Id) override {}
    void GotoRecordId(int32_t Id) override { currentRow_ = Id; }
    int32_t GetBookmarkDataSize() override { return 4; }
    void GotoBookmarkData(const uint8_t* Bookmark) override;
    void FillBookmarkData(int32_t RecordId, uint8_t* Bookmark) override;
    bool IsBookmarkKnown(const uint8_t* Bookmark) override;
    void MoveBeforeFirst() override { currentRow_ = -1; }
    void MoveAfterLast() override { currentRow_ = rowIndex_.Count(); }
    TGetResult StepRecord(TGetMode GetMode) override;

    void CheckActive() override;
    bool GetCanModify() override { return !readOnly_; }
    int32_t GetRecordCount() override { return rowIndex_.Count(); }
    int32_t GetRecNo() override { return currentRow_ < 0 ? 0 : currentRow_; }
    void InternalOpen() override;
    void DoBeforePost() override;
    void DoAfterPost() override;

private:
    friend class TkwmStrDataStores;

    struct SortLevel {
        int32_t Store = -1;
        TkwmStrType Type = sgString;
        bool Ascending = true;
    };
    struct LocateColumn {
        int32_t Store = -1;
        TkwmStrType Type = sgString;
        Variant Value;
    };

    bool Designing() const { return ComponentState().Contains(csDesigning); }
    bool CaseInsensitive() const { return FilterOptions().Contains(foCaseInsensitive); }
    TkwmStrDataStore* Store(int32_t Index) const { return stores_->GetItem(Index); }
    int32_t PhysicalRowOf(int32_t ViewRow) const;
    // The physical row a field write of the current record goes to; a new
    // record gets its index entry and a stored row of its own here.
    int32_t PhysicalRowForWrite();
    void FillRowIndex();
    void SyncView();
    int32_t CurrentRowBeforeReset();
    // Every stored row in stored order, staying on the current record.
    void ShowAllRows();
    // After Sort or Sorted changed: the rows sorted when sorting is on with
    // a specification, else in the filter's order or in stored order.
    void ApplySortSettings();
    void MoveToPhysicalRow(int32_t PhysicalRow);
    void MoveToNearestEntry(int32_t PhysicalRow);
    int CompareRows(int32_t A, int32_t B) const;
    void QuickSort(int32_t Low, int32_t High);
    bool RowMatchesLocate(int32_t PhysicalRow) const;
    void SaveStandard(TStrings& Lines, bool& Result);
    bool IsHeaderLine(const std::string& line) const;
    // The line a value takes in the standard form (escaped when needed).
    std::string StandardValueLine(const std::string& value) const;
    void SaveDelimited(TStrings& Lines, bool& Result);
    void LoadStandard(TStrings& Lines);
    bool LoadDelimited(TStrings& Lines);

    std::string sort_;
    bool sorted_ = false;
    int32_t initialCapacity_ = 1000;
    int32_t maxRows_ = 1000;
    int32_t maxColumns_ = 20;
    bool readOnly_ = false;
    bool liveSorting_ = false;
    bool liveFiltering_ = false;
    TkwmStrIOFormat ioFormat_ = lsStandard;
    bool escapeStandardValues_ = false;
    bool allowAutoOpen_ = true;
    bool uniqueStoreZero_ = false;
    bool cleanOnStandardSave_ = true;
    bool emptyOnClose_ = true;

    std::unique_ptr<TkwmStrDelimiters> delimiters_;
    std::unique_ptr<TkwmStrDataStores> stores_;
    TIntegerList rowIndex_;
    std::unique_ptr<TStringList> bookmarks_;  // line k: bookmark number of physical row k
    int32_t bookmarkCounter_ = 1;
    int32_t currentRow_ = -1;
    bool appending_ = false;
    bool bulkUpdate_ = false;
    bool structure_ = false;
    bool destroying_ = false;

    TkwmStrFilter filter_;
    std::array<SortLevel, kMaxSortLevels> sortLevels_;
    int32_t sortLevelCount_ = 0;
    std::array<LocateColumn, kMaxLocateColumns> locateColumns_;
    int32_t locateColumnCount_ = 0;
    TLocateOptions locateOptions_;
};
