/*
 * Walks a navigator off rows that IsRowVisible rejects, first in the asked direction, then once
 * the other way. Steps go through StepOverHidden and may change the end flags, so the walk puts
 * them right when it settles. A retry ends the walk at once, with position and flags as the last
 * step left them.
 */
#include "engine/storage/vodnavigate.h"

namespace {

// Sets the flag for the life of the scope.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    // Clears rather than restores, so the flag must be false on entry; an exception clears it too.
    ~TFlagScope() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

bool TVODNavigator::IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) {
    stop = false;
    return true;
}

void TVODNavigator::SkipToVisibleRow(int32_t direction, bool& retry) {
    // A move made by a step may call back here; the outer walk goes on deciding.
    if (skipping_)
        return;
    TFlagScope guard(skipping_);
    if (GetRowCount() > 0) {
        bool stop = false;
        if (direction != 2) {
            bool wasBOF = AtBOF;
            while (!AtEOF) {
                if (IsRowVisible(GetCurrentRowNo(), 1, stop)) {
                    AtBOF = wasBOF;
                    return;
                }
                if (stop)
                    break;
                StepOverHidden(1, retry);
                if (retry)
                    return;
            }
            // A stop speaks for one direction only. With rows 3 to 5 hidden and a start at 3, the
            // walk back settles on a visible row 2.
            stop = false;
            while (!AtBOF) {
                if (IsRowVisible(GetCurrentRowNo(), 2, stop)) {
                    AtBOF = wasBOF;
                    // A stop can end the forward walk before any step sets AtEOF.
                    AtEOF = true;
                    return;
                }
                if (stop)
                    break;
                StepOverHidden(2, retry);
                if (retry)
                    return;
            }
        } else {
            bool wasEOF = AtEOF;
            while (!AtBOF) {
                if (IsRowVisible(GetCurrentRowNo(), 2, stop)) {
                    AtEOF = wasEOF;
                    return;
                }
                if (stop)
                    break;
                StepOverHidden(2, retry);
                if (retry)
                    return;
            }
            stop = false;
            while (!AtEOF) {
                if (IsRowVisible(GetCurrentRowNo(), 1, stop)) {
                    AtEOF = wasEOF;
                    AtBOF = true;
                    return;
                }
                if (stop)
                    break;
                StepOverHidden(1, retry);
                if (retry)
                    return;
            }
        }
    }
    // An empty table comes straight here.
    ClearPosition();
    AtBOF = true;
    AtEOF = true;
}
