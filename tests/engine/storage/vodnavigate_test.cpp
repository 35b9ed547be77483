/*
 * Drives the SkipToVisibleRow search of TVODNavigator over an in-memory list of visible flags.
 * Each test places the cursor with GoToRowNo, skips with direction 1 (forward), 2 (backward) or 0,
 * then checks the row reached and the AtBOF and AtEOF flags. A search that finds nothing in its
 * direction turns round, and the flag of the end it met stays set.
 */
#include "engine/storage/vodnavigate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Rows 1..n in physical order; visible[i] tells whether row i + 1 shows.
class FakeNavigator : public TVODNavigator {
public:
    explicit FakeNavigator(std::vector<bool> visible) : visible_(std::move(visible)) {}

    int64_t GetRowCount() override { return static_cast<int64_t>(visible_.size()); }
    void ClearPosition() override { row_ = 0; }
    bool IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) override {
        stop = direction != 2 && StopAt != 0 && rowNo == StopAt;
        // The range test comes first, so row 0 or a row past the end answers false instead of
        // indexing outside visible_.
        return rowNo >= 1 && rowNo <= GetRowCount() && visible_[rowNo - 1];
    }
    int64_t GetCurrentRowNo() override { return row_; }
    int32_t Find(const TVODValues&, int32_t, bool&, bool) override { return -1; }
    bool GoToRowNo(int64_t rowNo, bool&) override {
        // Takes a number without a range check, so a test can start on a row that does not exist.
        row_ = rowNo;
        AtBOF = AtEOF = false;
        return true;
    }
    bool GoToSequenceNo(int64_t, bool&) override { return false; }
    bool Next(bool&) override {
        // On the last row the position stays put and only the flag changes; with no rows, 0 >= 0
        // ends it at once.
        if (row_ >= GetRowCount()) {
            AtEOF = true;
            return false;
        }
        ++row_;
        AtBOF = false;
        return true;
    }
    bool Prior(bool&) override {
        if (row_ <= 1) {
            AtBOF = true;
            return false;
        }
        --row_;
        AtEOF = false;
        return true;
    }

    int64_t StopAt = 0;  // a forward search stops here

private:
    std::vector<bool> visible_;
    int64_t row_ = 0;
};

}  // namespace

TEST(Navigator, SkipsForwardAndTurnsRoundAtTheEnd) {
    FakeNavigator nav({true, false, true, false, false});
    bool retry = false;
    nav.GoToRowNo(2, retry);
    nav.SkipToVisibleRow(1, retry);
    EXPECT_EQ(nav.GetCurrentRowNo(), 3);
    EXPECT_FALSE(nav.AtEOF);

    nav.GoToRowNo(4, retry);
    nav.SkipToVisibleRow(1, retry);
    EXPECT_EQ(nav.GetCurrentRowNo(), 3);  // nothing after: the last visible row before
    EXPECT_TRUE(nav.AtEOF);
    EXPECT_FALSE(nav.AtBOF);
}

TEST(Navigator, SkipsBackwardAndTurnsRoundAtTheStart) {
    FakeNavigator nav({false, false, true, true});
    bool retry = false;
    nav.GoToRowNo(2, retry);
    nav.SkipToVisibleRow(2, retry);
    EXPECT_EQ(nav.GetCurrentRowNo(), 3);
    EXPECT_TRUE(nav.AtBOF);
    EXPECT_FALSE(nav.AtEOF);
}

TEST(Navigator, NothingVisibleOrNoRowsSetsBothFlags) {
    for (std::vector<bool> rows : {std::vector<bool>{}, std::vector<bool>{false, false}}) {
        FakeNavigator nav(rows);
        bool retry = false;
        nav.GoToRowNo(1, retry);
        nav.SkipToVisibleRow(0, retry);
        EXPECT_TRUE(nav.AtBOF);
        EXPECT_TRUE(nav.AtEOF);
        EXPECT_EQ(nav.GetCurrentRowNo(), 0);
    }
}

TEST(Navigator, StopEndsTheSearchInThatDirection) {
    FakeNavigator nav({true, false, false, true});
    // The stop is the hidden starting row itself, so the forward search ends there and the
    // backward one finds row 1.
    nav.StopAt = 2;
    bool retry = false;
    nav.GoToRowNo(2, retry);
    nav.SkipToVisibleRow(1, retry);
    EXPECT_EQ(nav.GetCurrentRowNo(), 1);  // row 4 is never reached
    EXPECT_TRUE(nav.AtEOF);
}
