// The row walks of an index entry's duplicates into a filter's sparse row
// set. Row numbers come from index pages: only those from 1 to the set's
// Size are taken.

#include "engine/storage/vodindexkey.h"

#include "engine/storage/vodindexpage.h"

namespace {

void SetRowIfInSet(TVODSparseBitmap& bitmap, int32_t row) {
    if (row >= 1 && row <= bitmap.Size)
        bitmap.SetBit(row);
}

}  // namespace

void TVODIndexKey::AddEntryRowsToBitmap(TVODSparseBitmap& bitmap) {
    if (page_->entryCount_ == 0)
        return;
    for (;;) {
        SetRowIfInSet(bitmap, GetRowPointer());
        if (duplicate_ >= GetDuplicateCount() - 1)
            break;
        ++duplicate_;
    }
}

void TVODIndexKey::AddPriorRowsToBitmap(TVODSparseBitmap& bitmap) {
    if (page_->entryCount_ == 0)
        return;
    for (;;) {
        SetRowIfInSet(bitmap, GetRowPointer());
        if (duplicate_ == 0)
            break;
        --duplicate_;
    }
}

void TVODIndexKey::AddPageRowsToBitmap(TVODSparseBitmap& bitmap) {
    if (page_->entryCount_ == 0)
        return;
    for (;;) {
        AddEntryRowsToBitmap(bitmap);
        if (entry_ >= page_->entryCount_ - 1)
            break;
        ++entry_;
        duplicate_ = 0;
    }
}

bool TVODIndexKey::SkipToShownRow(TVODSparseBitmap& shown, bool forward, int32_t& moved) {
    moved = 0;
    // Rows of neighbouring keys mostly lie near each other: the clear run
    // the last test met answers the next rows inside it without a descent.
    TVODSparseBitmap::TClearRun clear;
    while (forward ? Next() : Prior()) {
        ++moved;
        const int32_t row = GetRowPointer();
        if (row >= 1 && row <= shown.Size && shown.IsBitSetNearLast(row, clear))
            return true;
    }
    return false;
}
