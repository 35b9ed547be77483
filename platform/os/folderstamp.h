#pragma once
// What a folder's list of entries was at one look. Creating, removing or
// renaming any entry of a folder moves the folder's modification and status
// change times, so two looks with equal stamps saw the same names bound to
// the same files, provided no change could fall in the clock tick of the
// first look's times: file-system times come from a coarse clock and are cut
// to the file system's granularity (up to 2 s), and a change in the tick of
// the times looked at leaves them as they were. Settled tells when the look
// came well after that tick.

#include <algorithm>
#include <cstdint>

struct TOSFolderStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t ModifyTime = 0;  // nanoseconds since the epoch
    int64_t ChangeTime = 0;  // nanoseconds since the epoch
    // The wall clock (the clock file-system times come from) read just
    // before the look, in nanoseconds since the epoch.
    int64_t LookedAt = 0;

    // How long after a folder's last change a look must come before a later
    // change is sure to move its times: the coarsest file-system tick (2 s),
    // or, where the times show a granularity finer than 10 ms, a few ticks
    // of the kernel's coarse clock that file-system times are taken from
    // (a jiffy, at most 10 ms).
    static constexpr int64_t kSettledNanoseconds = 2'000'000'000;
    static constexpr int64_t kFinelySettledNanoseconds = 100'000'000;
    // A file system's granularity is a power of ten nanoseconds: a time
    // that is no whole number of this comes from one of 1 ms or finer.
    static constexpr int64_t kFineGrain = 10'000'000;

    // The same folder with the same times: nothing was created, removed or
    // renamed in it between the two looks, when the earlier look Settled.
    bool SameAs(const TOSFolderStamp& other) const {
        return Device == other.Device && Inode == other.Inode && ModifyTime == other.ModifyTime &&
               ChangeTime == other.ChangeTime;
    }
    // The margin the stamp's times call for.
    int64_t SettleMargin() const {
        return ModifyTime % kFineGrain != 0 && ChangeTime % kFineGrain != 0
                   ? kFinelySettledNanoseconds
                   : kSettledNanoseconds;
    }
    // Both times lie at least the margin before the look.
    bool Settled() const { return MaySettleBy(LookedAt); }
    // Whether a look at the clock reading now can find the folder settled:
    // its times never go back, so not while now lies within the margin of
    // the times this stamp saw.
    bool MaySettleBy(int64_t now) const {
        return now - std::max(ModifyTime, ChangeTime) >= SettleMargin();
    }
};
