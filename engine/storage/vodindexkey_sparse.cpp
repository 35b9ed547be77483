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
    const int32_t size = shown.Size;
    int32_t item = page_->Prefix(entry_) + duplicate_;
    // The items after (or before) item that the page holds.
    const int32_t ahead = forward ? (item >= -1 ? std::max(items - 1 - item, 0) : 0)
                                  : (item >= 1 && item <= items ? item : 0);
    const int64_t step = forward ? stride : -int64_t{stride};
    int64_t at = static_cast<int64_t>(item) * stride;
    // Rows of neighbouring keys mostly lie near each other: the clear run
    // the last test met answers the next rows inside it without a descent.
    // Its ends are kept in locals, so that the loop over a leaf of hidden
    // keys is a load and a comparison per item.
    TVODSparseBitmap::TClearRun clear;
    int64_t clearFirst = clear.First;
    int64_t clearLast = clear.Last;
    int32_t left = ahead;
    bool found = false;
    while (left > 0) {
        // Eight items at a time while the run holds them: most of a sparse
        // filter's keys lie in long clear runs. Each item costs a load and
        // one unsigned comparison that is almost never true. The block
        // passes the items up to the first one outside the run, which the
        // step below then takes alone, so no item is looked at twice.
        if (left >= 8 && clearFirst <= clearLast) {
            const uint64_t width = static_cast<uint64_t>(clearLast - clearFirst);
            const uint8_t* next = pointers + at;
            int32_t passed = 0;
            auto outside = [&] {
                next += step;
                int32_t row;
                std::memcpy(&row, next, sizeof row);
                if (static_cast<uint64_t>(int64_t{row} - clearFirst) > width)
                    return true;
                ++passed;
                return false;
            };
            const bool stopped = outside() || outside() || outside() || outside() || outside() ||
                                 outside() || outside() || outside();
            at += passed * step;
            left -= passed;
            if (!stopped)
                continue;
        }
        at += step;
        --left;
        int32_t row;
        std::memcpy(&row, pointers + at, sizeof row);
        if (row >= clearFirst && row <= clearLast)
            continue;
        if (row >= 1 && row <= size) {
            found = shown.IsBitSetNearLast(row, clear);
            if (found)
                break;
            clearFirst = clear.First;
            clearLast = clear.Last;
        }
    }
    moved = ahead - left;
    item += forward ? moved : -moved;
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
