// The row walks of an index entry's duplicates into a filter's sparse row
// set. Row numbers come from index pages: only those from 1 to the set's
// Size are taken.

#include <algorithm>
#include <cstring>

#include "engine/storage/vodindexkey.h"

#include "engine/storage/vodindexpage.h"

// The items of a page lie one after another in key order (the entries of a
// primary key hold their pointer themselves), so a stretch of them is read
// straight from the image into the set.
void TVODIndexKey::AddItemRowsToBitmap(TVODSparseBitmap& bitmap, int32_t firstItem, int32_t count) {
    const uint8_t* bytes = page_->Bytes();
    if (page_->itemSize_ == 0)
        bitmap.SetStridedBits(bytes + page_->EntryOffset(firstItem) + layout_->KeySize(),
                              page_->entrySize_, count);
    else
        bitmap.SetStridedBits(bytes + page_->ItemsOffset() + firstItem * kIndexItemSize + 4,
                              kIndexItemSize, count);
}

void TVODIndexKey::AddEntryRowsToBitmap(TVODSparseBitmap& bitmap) {
    if (page_->entryCount_ == 0)
        return;
    const int32_t last = GetDuplicateCount() - 1;
    AddItemRowsToBitmap(bitmap, page_->Prefix(entry_) + duplicate_,
                        std::max(last - duplicate_, 0) + 1);
    duplicate_ = std::max(duplicate_, last);
}

void TVODIndexKey::AddPriorRowsToBitmap(TVODSparseBitmap& bitmap) {
    if (page_->entryCount_ == 0)
        return;
    AddItemRowsToBitmap(bitmap, page_->Prefix(entry_), duplicate_ + 1);
    duplicate_ = 0;
}

void TVODIndexKey::AddPageRowsToBitmap(TVODSparseBitmap& bitmap) {
    if (page_->entryCount_ == 0)
        return;
    const int32_t lastEntry = page_->entryCount_ - 1;
    if (entry_ >= lastEntry) {
        AddEntryRowsToBitmap(bitmap);
        return;
    }
    const int32_t firstItem = page_->Prefix(entry_) + duplicate_;
    entry_ = lastEntry;
    duplicate_ = GetDuplicateCount() - 1;
    AddItemRowsToBitmap(bitmap, firstItem, page_->Prefix(entry_) + duplicate_ - firstItem + 1);
}

void TVODIndexKey::AddPageStartRowsToBitmap(TVODSparseBitmap& bitmap) {
    if (page_->entryCount_ == 0)
        return;
    AddItemRowsToBitmap(bitmap, 0, page_->Prefix(entry_) + duplicate_ + 1);
    entry_ = 0;
    duplicate_ = 0;
}

bool TVODIndexKey::SkipToShownRow(TVODSparseBitmap& shown, bool forward, int32_t& moved) {
    moved = 0;
    const int32_t entries = page_->entryCount_;
    if (entries == 0)
        return false;
    // The row pointers of the page's items are read straight from the image,
    // one stride apart, as AddItemRowsToBitmap reads them: a walk over a leaf
    // of hidden keys costs a load and a look at the set per item.
    const bool byEntry = page_->itemSize_ == 0;
    const uint8_t* bytes = page_->Bytes();
    const uint8_t* pointers = byEntry ? bytes + page_->EntryOffset(0) + layout_->KeySize()
                                      : bytes + page_->ItemsOffset() + 4;
    const int32_t stride = byEntry ? page_->entrySize_ : kIndexItemSize;
    const int32_t items = page_->itemCount_;
    const int32_t step = forward ? 1 : -1;
    const int32_t size = shown.Size;
    // Rows of neighbouring keys mostly lie near each other: the clear run
    // the last test met answers the next rows inside it without a descent.
    TVODSparseBitmap::TClearRun clear;
    int32_t item = page_->Prefix(entry_) + duplicate_;
    bool found = false;
    for (int32_t i = item + step; i >= 0 && i < items; i += step) {
        ++moved;
        item = i;
        int32_t row;
        std::memcpy(&row, pointers + static_cast<int64_t>(i) * stride, sizeof row);
        if (row >= clear.First && row <= clear.Last)
            continue;
        if (row >= 1 && row <= size && shown.IsBitSetNearLast(row, clear)) {
            found = true;
            break;
        }
    }
    // The item reached becomes the position: its entry is the one whose
    // first item lies at or before it.
    if (byEntry) {
        entry_ = item;
        duplicate_ = 0;
    } else {
        while (forward && entry_ + 1 < entries && page_->Prefix(entry_ + 1) <= item)
            ++entry_;
        while (!forward && entry_ > 0 && page_->Prefix(entry_) > item)
            --entry_;
        duplicate_ = item - page_->Prefix(entry_);
    }
    return found;
}
