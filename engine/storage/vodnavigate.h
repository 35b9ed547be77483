#pragma once
// The base of every row navigator (physical order, index order, filtered
// and cursor navigators): BOF and EOF flags (AtBOF and AtEOF, since EOF is
// a macro of the C library), the common protocol of moves,
// and the skipping of rows a navigator does not want to show. Every move
// takes a Retry flag that is set when the table's files changed underneath
// and the caller must start again.
//
// Directions: 0 and 1 forward, 2 backward.

#include <cstdint>

class TVODValues;

class TVODNavigator {
public:
    virtual ~TVODNavigator() = default;

    virtual int64_t GetRowCount() = 0;
    // Drops the current row.
    virtual void ClearPosition() = 0;
    // Whether the row is shown; sets stop when no further row in that
    // direction can be visible.
    virtual bool IsRowVisible(int64_t rowNo, int32_t direction, bool& stop);
    virtual int64_t GetCurrentRowNo() = 0;
    virtual int32_t ReadAheadCount(int32_t direction, int32_t max) { return 1; }
    // Positions on the first entry not below the values; answers the
    // comparison of that entry with them (0 equal, 1 greater, -1 none).
    virtual int32_t Find(const TVODValues& values, int32_t partialLength, bool& retry,
                         bool noCase) = 0;
    virtual bool GoToRowNo(int64_t rowNo, bool& retry) = 0;
    virtual bool GoToSequenceNo(int64_t sequenceNo, bool& retry) = 0;
    virtual bool First(bool& retry) { return true; }
    // Set AtEOF or AtBOF when they run off the end.
    virtual bool Next(bool& retry) = 0;
    virtual bool Prior(bool& retry) = 0;
    virtual bool Last(bool& retry) { return true; }
    // Moves from the current row to the nearest visible one in the
    // direction; running into the end it turns round once and settles on the
    // nearest visible row on the other side, with the end flag of the
    // direction it came from set. Nothing visible clears the position with
    // both flags set.
    virtual void SkipToVisibleRow(int32_t direction, bool& retry);
    // The move of SkipToVisibleRow past a row it found hidden: one Next
    // (direction 1) or Prior (2). A navigator that knows where the next
    // visible row may lie moves there at once instead.
    virtual void StepOverHidden(int32_t direction, bool& retry) {
        if (direction == 2)
            Prior(retry);
        else
            Next(retry);
    }

    TVODNavigator& SetBOF(bool value) {
        AtBOF = value;
        return *this;
    }
    TVODNavigator& SetEOF(bool value) {
        AtEOF = value;
        return *this;
    }

    bool AtBOF = false;
    bool AtEOF = false;

protected:
    // Inside a walk of SkipToVisibleRow.
    bool IsSkipping() const { return skipping_; }

private:
    bool skipping_ = false;  // re-entrancy guard of SkipToVisibleRow
};
