/*
 * Moves over the slots of a row file and changes rows in them. Each move copies a slot into
 * current_, either straight from the run read ahead or through a pinned cached block that
 * TSlotScope releases, and then sets AtBOF and AtEOF. First, Next, Prior and Last finish with
 * SkipToVisibleRow, so their answer depends on the flags it leaves. When retry comes back true the
 * move has failed and the caller has to test it. Inserts, updates and deletes work on the cached
 * block itself and leave current_ as it was.
 */
#include "engine/storage/vodrownav.h"

#include <algorithm>

#include "engine/foundation/voderror.h"

namespace {

// Releases a pinned slot and unbinds values from it when the scope ends,
// also when the operation fails.
class TSlotScope {
public:
    TSlotScope(TVODRowsetManager& rowset, TVODRowsetRow* row, TVODRowsetRowValues* values)
        : rowset_(rowset), row_(row), values_(values) {}
    // Values are unbound before the slot is released, so they never point into a block that is no
    // longer pinned.
    ~TSlotScope() {
        if (values_)
            values_->SetRow(nullptr);
        rowset_.ReleaseBlock(row_);
    }
    TSlotScope(const TSlotScope&) = delete;
    TSlotScope& operator=(const TSlotScope&) = delete;

private:
    TVODRowsetManager& rowset_;
    TVODRowsetRow* row_;
    TVODRowsetRowValues* values_;
};

}  // namespace

TVODRowsetNavigator::TVODRowsetNavigator(TVODRowsetManager* rowset, TVODTableServices* tableManager)
    : rowset_(rowset), tableManager_(tableManager) {
    current_ = rowset->NewBuffer();
}

TVODRowsetNavigator::~TVODRowsetNavigator() = default;

TVODRowsetRowValues& TVODRowsetNavigator::CurrentValues() {
    if (!currentValues_) {
        currentValues_ =
            std::make_unique<TVODRowsetRowValues>(rowset_->Table().GetColumns(), tableManager_);
        // Bound once for good: later moves copy into the same current_ buffer and never replace
        // it.
        currentValues_->SetRow(current_.get());
    }
    return *currentValues_;
}

int32_t TVODRowsetNavigator::CurrentColumnCount() const {
    return rowset_->Table().GetColumns().Count();
}

bool TVODRowsetNavigator::CurrentIsNull(int32_t column) {
    const TVODColumnDef& def = rowset_->Table().GetColumns().Column(column);
    // A computed column has no slot: its value evaluates it.
    if (def.IsComputed())
        return CurrentValues().GetValue(column)->IsNull();
    return RowImageIsNull(current_->Image(), def);
}

int32_t TVODRowsetNavigator::CurrentBlobBlock(int32_t column) const {
    return RowImageBlobBlock(current_->Image(), rowset_->Table().GetColumns().Column(column));
}

TVODRowsetRowValues& TVODRowsetNavigator::FindValues() {
    if (!findValues_)
        findValues_ =
            std::make_unique<TVODRowsetRowValues>(rowset_->Table().GetColumns(), tableManager_);
    return *findValues_;
}

TVODRowsetRowValues& TVODRowsetNavigator::WriteValues() {
    if (!writeValues_)
        writeValues_ =
            std::make_unique<TVODRowsetRowValues>(rowset_->Table().GetColumns(), tableManager_);
    return *writeValues_;
}

int64_t TVODRowsetNavigator::GetRowCount() {
    return rowset_->GetRowCount();
}

int64_t TVODRowsetNavigator::GetCurrentRowNo() {
    return current_->GetBlockNo();
}

// Block number 0 stands for no current row: Next then goes to slot 1, and Prior takes its
// start-of-file branch.
void TVODRowsetNavigator::ClearPosition() {
    current_->Initialize();
    current_->SetStatus(kRowLive);
    current_->SetBlockNo(0);
    // The values read the row image, so an image of zeros is a row of
    // NULLs whether or not the values are made yet.
    TVODMemoryStream& image = current_->Image();
    if (image.GetSize() > 0)
        std::fill_n(image.Memory(), image.GetSize(), uint8_t{0});
    if (currentValues_)
        currentValues_->ClearModified();
}

void TVODRowsetNavigator::SetCurrentRow(TVODRowsetRow* row) {
    if (row == nullptr) {
        ClearPosition();
        return;
    }
    // Same slot, version and update counter mean the copy is still current. Every insert, update
    // and delete raises the counter, so a changed or reused slot fails this test and is copied
    // again.
    if (current_->GetBlockNo() == row->GetBlockNo() &&
        current_->GetVersion() == row->GetVersion() &&
        current_->GetUpdateCounter() == row->GetUpdateCounter())
        return;
    if (currentValues_)
        currentValues_->ClearModified();
    current_->AssignRow(*row);
}

// With no slots the position is at both ends at once, and each move returns before it reads a
// block.
bool TVODRowsetNavigator::NoSlots() {
    if (rowset_->GetBlockCount() >= 1)
        return false;
    ClearPosition();
    AtBOF = true;
    AtEOF = true;
    return true;
}

TVODRowsetRow* TVODRowsetNavigator::ReadSlot(int32_t rowNo, int32_t direction, bool& retry) {
    bool readAhead = direction != kDirectionNone;
    // A move with a direction asks for a whole run of blocks; a read without one fetches just the
    // single block.
    int32_t count = readAhead ? rowset_->GetScanRunCount(rowNo, direction) : 1;
    return rowset_->ReadBlockEx(rowNo, readAhead, direction, count, retry);
}

TVODRowsetRow* TVODRowsetNavigator::ReadSlotForWrite(int32_t rowNo) {
    bool retry = false;
    TVODRowsetRow* row = ReadSlot(rowNo, kDirectionNone, retry);
    // The retry flag stays local, so a null row ends in an error and is not passed on to the
    // caller.
    if (row == nullptr)
        rowset_->RaiseCorrupt("Cannot find " + rowset_->GetBlockKindName() +
                              " during retrieval from cache");
    return row;
}

void TVODRowsetNavigator::TakeSlot(TVODRowsetRow* row) {
    TSlotScope scope(*rowset_, row, nullptr);
    SetCurrentRow(row);
}

bool TVODRowsetNavigator::First(bool& retry) {
    retry = false;
    if (NoSlots())
        return false;
    TVODRowsetRow* row = ReadSlot(1, kDirectionForward, retry);
    if (retry)
        return false;
    TakeSlot(row);
    // The flags must be set before the skip, which may move on from slot 1; the result tests them
    // afterwards.
    AtBOF = true;
    AtEOF = false;
    SkipToVisibleRow(kDirectionForward, retry);
    return !retry && !AtEOF;
}

bool TVODRowsetNavigator::Next(bool& retry) {
    retry = false;
    if (NoSlots())
        return false;
    int64_t current = GetCurrentRowNo();
    // With 10 slots, row 9 moves on to 10, while row 10 sets AtEOF, skips backward to a visible
    // row and answers False.
    if (current >= rowset_->GetBlockCount()) {
        AtBOF = false;
        AtEOF = true;
        SkipToVisibleRow(kDirectionBackward, retry);
        return false;
    }
    const int32_t next = static_cast<int32_t>(current + 1);
    // A scan's next row mostly waits in the run read ahead.
    if (!MoveOntoRow(next, kDirectionForward, true, retry))
        return false;
    AtBOF = false;
    AtEOF = false;
    SkipToVisibleRow(kDirectionForward, retry);
    return !retry && !AtEOF;
}

bool TVODRowsetNavigator::Prior(bool& retry) {
    retry = false;
    if (NoSlots())
        return false;
    int64_t current = GetCurrentRowNo();
    if (current < 2) {
        AtBOF = true;
        AtEOF = false;
        SkipToVisibleRow(kDirectionForward, retry);
        return false;
    }
    // A position past the end steps back onto the last slot.
    int32_t target = static_cast<int32_t>(std::min<int64_t>(current - 1, rowset_->GetBlockCount()));
    // With 8 slots, a current row of 5 gives target 4, and one of 12 gives min(11, 8) = 8.
    TVODRowsetRow* row = ReadSlot(target, kDirectionBackward, retry);
    if (retry)
        return false;
    TakeSlot(row);
    AtBOF = false;
    AtEOF = false;
    SkipToVisibleRow(kDirectionBackward, retry);
    return !retry && !AtBOF;
}

bool TVODRowsetNavigator::Last(bool& retry) {
    retry = false;
    if (NoSlots())
        return false;
    TVODRowsetRow* row = ReadSlot(rowset_->GetBlockCount(), kDirectionBackward, retry);
    if (retry)
        return false;
    TakeSlot(row);
    AtBOF = false;
    AtEOF = true;
    SkipToVisibleRow(kDirectionBackward, retry);
    return !retry && !AtBOF;
}

// Out-of-range numbers are clamped and flagged: with 10 slots, 0 lands on slot 1 with AtBOF and 11
// on slot 10 with AtEOF. There is no visibility skip here, so the slot may be a deleted one.
bool TVODRowsetNavigator::GoToRowNo(int64_t rowNo, bool& retry) {
    retry = false;
    if (NoSlots())
        return false;
    int32_t count = rowset_->GetBlockCount();
    int32_t target = rowNo <= 0 ? 1 : (rowNo > count ? count : static_cast<int32_t>(rowNo));
    // An index walk over rows that lie in key order (a sorted result) goes
    // to the block after the current one, which waits in the run read
    // ahead, as in Next.
    if (!MoveOntoRow(target, kDirectionNone, target != current_->GetBlockNo(), retry))
        return false;
    AtBOF = rowNo <= 0;
    AtEOF = rowNo > count;
    return true;
}

bool TVODRowsetNavigator::MoveOntoRow(int32_t rowNo, int32_t direction, bool fromRun, bool& retry) {
    // Copied from the run straight into the current row, as SetCurrentRow
    // would copy it.
    if (fromRun && rowset_->TakeKeptBlockInto(rowNo, *current_)) {
        // This path bypasses SetCurrentRow, so the modified marks of the previous row have to be
        // dropped here too.
        if (currentValues_)
            currentValues_->ClearModified();
        return true;
    }
    TVODRowsetRow* row = ReadSlot(rowNo, direction, retry);
    if (retry)
        return false;
    TakeSlot(row);
    return true;
}

// The answer 1 covers both no match and Retry, so the caller must check retry before it takes the
// row as missing.
int32_t TVODRowsetNavigator::Find(const TVODValues& values, int32_t partialLength, bool& retry,
                                  bool noCase) {
    retry = false;
    if (NoSlots())
        return 1;
    int32_t count = rowset_->GetBlockCount();
    for (int32_t n = 1; n <= count; ++n) {
        TVODRowsetRow* row = ReadSlot(n, kDirectionForward, retry);
        if (retry)
            return 1;
        // FindValues also makes findValues_, which is used directly below. The scope ends with
        // each pass, so one slot at a time is pinned.
        TSlotScope scope(*rowset_, row, &FindValues());
        bool stop = false;
        if (row->GetStatus() == kRowDeleted || !IsRowVisible(n, kDirectionForward, stop))
            continue;
        findValues_->SetRow(row);
        if (findValues_->Compare(values, partialLength, noCase) == 0) {
            SetCurrentRow(row);
            AtBOF = false;
            AtEOF = false;
            return 0;
        }
        if (n == count) {
            // The last slot was compared without a match: it becomes current, with AtEOF set.
            SetCurrentRow(row);
            AtBOF = false;
            AtEOF = true;
        }
    }
    return 1;
}

// The order matters: the slot's old BLOB references are settled first, then the BLOBs are saved,
// then the values go into the slot, and last the header counters follow from what was written.
void TVODRowsetNavigator::InsertRow(int32_t version, TVODRowValues& rowValues,
                                    int32_t& updateCounter, int32_t& rowNo, bool withIdentity) {
    TVODRowsetRow* slot = rowset_->AllocateBlock();
    TSlotScope scope(*rowset_, slot, &WriteValues());
    writeValues_->SetRow(slot);
    rowNo = slot->GetBlockNo();
    slot->SetVersion(version);
    updateCounter = slot->IncUpdateCounter();
    if (slot->GetStatus() == kRowReused) {
        // The deleted row's BLOB chains are handed to the new row.
        rowValues.CopyBlobReferences(*writeValues_);
        // Must follow the copying of the references, which are read from the old row's columns.
        writeValues_->SetAllNull();
        // The reused status exists in memory only, so the slot has to turn live before it is
        // written.
        slot->SetStatus(kRowLive);
    } else {
        // A new slot has no chains to take over, so references the values still carry from
        // elsewhere are dropped before SaveBlobs.
        rowValues.ClearBlobReferences();
    }
    // Saving comes before Assign, because a BLOB's block number is settled when it is written and
    // the slot must receive that number.
    rowValues.SaveBlobs(version);
    writeValues_->Assign(rowValues);

    // The row ID is read from the slot, so this has to follow Assign. The maximum keeps the
    // counter from falling: with 10 as the last ID, a row with ID 7 leaves 10 and one with 12
    // raises it to 12.
    rowset_->SetLastRowID(std::max(rowset_->GetLastRowID(), slot->GetRowID()));
    rowset_->SetLastVersion(version);
    const TVODColumnDefs& columns = rowset_->Table().GetColumns();
    const int32_t columnCount = withIdentity ? columns.Count() : 0;
    for (int32_t i = 0; i < columnCount; ++i) {
        if (!columns.Column(i).IsIdentity())
            continue;
        // The value comes from the stored row, so one given explicitly counts as well: counter 5
        // and value 9 give 9, value 3 leaves 5, and NULL changes nothing.
        const TVODValue* value = writeValues_->GetValue(i);
        if (!value->IsNull())
            rowset_->SetIdentityCounter(
                i, std::max(rowset_->GetIdentityCounter(i), value->GetAsInteger()));
    }
    rowset_->IncRowCount();
}

// The row keeps the version from its insert, and its BLOBs are saved under that version; the
// raised update counter is what shows cursors the change.
void TVODRowsetNavigator::UpdateRow(TVODRowValues& rowValues, int32_t rowNo,
                                    int32_t& updateCounter) {
    TVODRowsetRow* row = ReadSlotForWrite(rowNo);
    TSlotScope scope(*rowset_, row, &WriteValues());
    updateCounter = row->IncUpdateCounter();
    rowValues.SaveBlobs(row->GetVersion());
    writeValues_->SetRow(row);
    writeValues_->Assign(rowValues);
}

// The column data is not cleared here: a later insert that reuses the slot takes the BLOB chains
// over from it.
void TVODRowsetNavigator::DeleteRow(int32_t rowNo, int32_t& updateCounter) {
    TVODRowsetRow* row = ReadSlotForWrite(rowNo);
    TSlotScope scope(*rowset_, row, nullptr);
    // Linking a deleted slot again would make the free list loop.
    if (row->GetStatus() == kRowDeleted)
        RaiseVODError(voderr::RowDeleted, voderr::RowDeletedMsg,
                      {rowset_->Table().GetTypeName(), rowset_->Table().GetName()});
    row->SetStatus(kRowDeleted);
    // Raised for a delete too, so that a copy taken while the row was live no longer matches in
    // SetCurrentRow.
    updateCounter = row->IncUpdateCounter();
    rowset_->FreeBlock(row);
    rowset_->DecRowCount();
}
