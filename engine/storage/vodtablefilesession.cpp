// Progress percentages of table-file operations.

#include "engine/storage/vodtablefilesession.h"

#include <algorithm>
#include <cmath>

// Turns work done into a whole percentage, dividing in double so that large 64-bit counts cannot
// overflow on the way.
int32_t ProgressPercent(int64_t done, int64_t total) {
    if (total <= 0)
        return 100;
    double share = std::round(static_cast<double>(done) / static_cast<double>(total) * 100.0);
    return static_cast<int32_t>(std::clamp(share, 0.0, 100.0));
}
