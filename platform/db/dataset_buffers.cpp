// TDataSet: the record-buffer window and moving through records.

#include <algorithm>

#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"

// With no records activeRecord_ and recordCount_ are both 0, so this hands out the spare buffer
// rather than nullptr; nullptr comes back only when no buffers are allocated.
TRecordBuffer TDataSet::ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[activeRecord_];
}

TRecordBuffer TDataSet::TempBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[recordCount_];
}

// Each buffer leaves the list before it is freed, so buffers_ never holds a freed pointer even if
// FreeRecordBuffer throws.
void TDataSet::SetBufListSize(int32_t Value) {
    const auto wanted = static_cast<size_t>(std::max(Value, 0));
    while (buffers_.size() > wanted) {
        TRecordBuffer buffer = buffers_.back();
        buffers_.pop_back();
        FreeRecordBuffer(buffer);
    }
    while (buffers_.size() < wanted) {
        buffers_.push_back(AllocRecordBuffer());
    }
}

// Resizes the window while keeping the active record in it. Shrinking from 10 rows to 5 with row 7
// active gives drop = 7 - 4 = 3: rows 0 to 2 go, the active index becomes 4 and recordCount_
// becomes min(7, 5) = 5.
void TDataSet::SetBufferCount(int32_t Value) {
    if (Value == bufferCount_) {
        return;
    }
    if (Value < bufferCount_ && recordCount_ > Value) {
        // Shrinking: keep the active record inside the window, dropping
        // records from the front first.
        const int32_t drop = std::max(0, activeRecord_ - (Value - 1));
        // Dropped rows are rotated behind the kept ones, because SetBufListSize frees buffers from
        // the back.
        for (int32_t i = 0; i < drop; ++i) {
            MoveBuffer(0, recordCount_ - 1);
        }
        activeRecord_ -= drop;
        recordCount_ = std::min(recordCount_ - drop, Value);
        CursorPosChanged();
    }
    SetBufListSize(Value + 1);
    const bool grew = Value > bufferCount_;
    bufferCount_ = Value;
    // Fetching would move the cursor off the record being edited or inserted, so in those states
    // the new rows stay unfilled. Otherwise rows are added below first, and above only if the data
    // ends before the window is full.
    if (grew && recordCount_ > 0 && state_ != dsInsert && state_ != dsEdit) {
        GetNextRecords();
        GetPriorRecords();
    }
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen() || !internalOpenComplete_) {
        return;
    }
    int32_t wanted = 1;
    for (TDataSource* source : dataSources_) {
        wanted = std::max(wanted, source->MaxBufferCount());
    }
    // Must be read before SetBufferCount changes it. On the first sizing no records are held yet,
    // so the refill inside SetBufferCount is skipped and the fetch below does it.
    const bool first = bufferCount_ == 0;
    SetBufferCount(wanted);
    if (first) {
        // Freshly opened: fill the window from the cursor's position.
        GetNextRecords();
    }
}

// Only the bookkeeping is reset; the buffers stay allocated for reuse. Both bof_ and eof_ being
// true is the state of an empty dataset.
void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

// Makes buffers_[0] the only row, so the fetched record must already be there. On an empty window
// it is, since the spare then has index 0; Resync moves it there first.
void TDataSet::ActivateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

// Moves pointers, not record contents. NewIndex counts after the removal: moving 0 to 3 in A B C D
// gives B C D A.
void TDataSet::MoveBuffer(int32_t CurIndex, int32_t NewIndex) {
    if (CurIndex == NewIndex) {
        return;
    }
    TRecordBuffer buffer = buffers_[CurIndex];
    buffers_.erase(buffers_.begin() + CurIndex);
    buffers_.insert(buffers_.begin() + NewIndex, buffer);
}

void TDataSet::SetCurrentRecord(int32_t Index) {
    if (currentRecord_ == Index) {
        return;
    }
    TRecordBuffer buffer = buffers_[Index];
    switch (GetBookmarkFlag(buffer)) {
        case bfCurrent:
        case bfInserted:
            InternalSetToRecord(buffer);
            break;
        case bfBOF:
            InternalFirst();
            break;
        case bfEOF:
            InternalLast();
            break;
    }
    // Set only after the cursor has moved, so an exception above does not record a position that
    // was never reached.
    currentRecord_ = Index;
}

void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) {
        SetCurrentRecord(activeRecord_);
    }
}

void TDataSet::SetActiveRecord(int32_t Value) {
    if (Value >= 0 && Value < static_cast<int32_t>(buffers_.size()) && activeRecord_ != Value) {
        activeRecord_ = Value;
    }
}

// Fetches the record after the last row into the spare. On failure the rows stay as they were, but
// the cursor position counts as unknown.
bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        SetCurrentRecord(recordCount_ - 1);
        // An insertion still standing on its record: the cursor has not
        // moved past it, so the record after it is the current one.
        if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
            GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
            mode = gmCurrent;
        }
    }
    if (GetRecord(buffers_[recordCount_], mode, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
    } else if (recordCount_ < bufferCount_) {
        ++recordCount_;
    } else {
        // The window is full: the oldest row becomes the new spare and the fetched record the last
        // row. activeRecord_ is unchanged, so it now names the following record.
        MoveBuffer(0, recordCount_);
    }
    currentRecord_ = recordCount_ - 1;
    return true;
}

bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) {
        SetCurrentRecord(0);
    }
    if (GetRecord(buffers_[recordCount_], gmPrior, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
    } else {
        // The fetched record becomes row 0. If the window grows, activeRecord_ is raised to stay
        // on its record; if it was full, the last row becomes the spare and the same index names
        // the preceding record.
        MoveBuffer(recordCount_, 0);
        if (recordCount_ < bufferCount_) {
            ++recordCount_;
            ++activeRecord_;
        }
    }
    currentRecord_ = 0;
    return true;
}

int32_t TDataSet::GetNextRecords() {
    int32_t count = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) {
        ++count;
    }
    return count;
}

int32_t TDataSet::GetPriorRecords() {
    int32_t count = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) {
        ++count;
    }
    return count;
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        bof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    // ActivateBuffers cleared bof_ when the first record arrived, so it has to be set again here.
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

// Fills the window backwards. With 3 rows and 10 records it fetches 10, 9 and 8, and
// GetPriorRecord raises activeRecord_ to 2, leaving record 10 active.
void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
    } catch (...) {
        eof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

// The result is signed, negative for backward moves. With 3 records left, MoveBy(5) answers 3 and
// sets eof_; landing on the last record alone does not, only a failed fetch beyond it.
int32_t TDataSet::MoveBy(int32_t Distance) {
    CheckBrowseMode();
    int32_t moved = 0;
    if ((Distance > 0 && !eof_) || (Distance < 0 && !bof_)) {
        DoBeforeScroll();
        bof_ = false;
        eof_ = false;
        const int32_t oldRecordCount = recordCount_;
        // How far the records moved inside the window, for the links.
        int32_t scrollDistance = 0;
        UpdateCursorPos();
        try {
            while (moved < Distance) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    // Taken before the fetch, which may fill the window. Existing rows shift by
                    // one only if it was already full.
                    const int32_t shift = recordCount_ < bufferCount_ ? 0 : 1;
                    if (!GetNextRecord()) {
                        eof_ = true;
                        break;
                    }
                    scrollDistance -= shift;
                    // Needed only when the window grew; in a full window the index already names
                    // the new record.
                    if (activeRecord_ < recordCount_ - 1) {
                        ++activeRecord_;
                    }
                }
                ++moved;
            }
            while (moved > Distance) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    const int32_t shift = recordCount_ < bufferCount_ ? 0 : 1;
                    if (!GetPriorRecord()) {
                        bof_ = true;
                        break;
                    }
                    scrollDistance += shift;
                    if (activeRecord_ > 0) {
                        --activeRecord_;
                    }
                }
                --moved;
            }
        } catch (...) {
            DataEvent(deDataSetChange, 0);
            throw;
        }
        // A changed row count cannot be expressed as a scroll distance, so the links are told of a
        // full change.
        if (recordCount_ != oldRecordCount) {
            DataEvent(deDataSetChange, 0);
        } else {
            DataEvent(deDataSetScroll, scrollDistance);
        }
        DoAfterScroll();
    }
    return moved;
}

// Rebuilds the window around the cursor's record. Without rmExact a vanished record is replaced by
// the next one, or else the prior one; with it, the error is raised before any row is touched.
void TDataSet::Resync(TResyncMode Mode) {
    if (Mode.Contains(rmExact)) {
        CursorPosChanged();
        if (GetRecord(buffers_[recordCount_], gmCurrent, true) != grOK) {
            DatabaseError(dbmsg::RecordNotFound, this);
        }
    } else if (GetRecord(buffers_[recordCount_], gmCurrent, false) != grOK &&
               GetRecord(buffers_[recordCount_], gmNext, false) != grOK &&
               GetRecord(buffers_[recordCount_], gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // Rows wanted above the record: 4 of 9 when centred, otherwise its present row. It must be
    // read before ActivateBuffers resets activeRecord_.
    int32_t before = Mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    try {
        while (before > 0 && GetPriorRecord()) {
            --before;
        }
        GetNextRecords();
        // Near the end of the data the rows below run out, so the remaining space is filled from
        // above.
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

int32_t TDataSet::RecNo() {
    if (Active() && state_ != dsInsert) {
        UpdateCursorPos();
    }
    return GetRecNo();
}

int32_t TDataSet::RecordCount() {
    return GetRecordCount();
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    DoBeforeRefresh();
    // Resync starts from the cursor's record, so without this the refresh could settle on another
    // row.
    UpdateCursorPos();
    InternalRefresh();
    Resync({});
    DoAfterRefresh();
}

// ---- bookmarks ----------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
    // The emptiness test must precede the flag test, since on an empty dataset ActiveBuffer is the
    // spare, which holds no current record.
    if (!Active() || IsEmpty() || bookmarkSize_ <= 0 ||
        GetBookmarkFlag(ActiveBuffer()) != bfCurrent) {
        return {};
    }
    TBookmark bookmark(static_cast<size_t>(bookmarkSize_));
    GetBookmarkData(ActiveBuffer(), bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
    if (Bookmark.empty()) {
        return;
    }
    CheckBrowseMode();
    // InternalGotoBookmark receives a bare pointer without a length, so the size has to be checked
    // here.
    if (bookmarkSize_ <= 0 || Bookmark.size() != static_cast<size_t>(bookmarkSize_)) {
        DatabaseError(dbmsg::RecordNotFound, this);
    }
    DoBeforeScroll();
    InternalGotoBookmark(Bookmark.data());
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
}
