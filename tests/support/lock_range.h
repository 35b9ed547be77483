#pragma once
// Takes and looks at byte ranges of a lock file as another process does,
// through an open of its own (open-file-description locks, which belong to
// the open, not to the process).

#include <fcntl.h>

#include <cstdint>

// Asks cmd (F_OFD_SETLK or F_OFD_GETLK) of the range with the lock type
// given; answers whether the call succeeded and leaves what GETLK found.
inline bool AskRange(int fd, int cmd, short type, int64_t offset, int64_t length,
                     short* found = nullptr) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;
    const bool done = fcntl(fd, cmd, &range) == 0;
    if (found != nullptr)
        *found = range.l_type;
    return done;
}

// Takes the range for writing on fd at once; false when another open holds
// a byte of it.
inline bool TakeWriteRange(int fd, int64_t offset, int64_t length) {
    return AskRange(fd, F_OFD_SETLK, F_WRLCK, offset, length);
}

// Gives back the range taken on fd.
inline bool GiveBackRange(int fd, int64_t offset, int64_t length) {
    return AskRange(fd, F_OFD_SETLK, F_UNLCK, offset, length);
}

// Whether an open other than fd holds a byte of the range; nothing is taken.
inline bool RangeHeldElsewhere(int fd, int64_t offset, int64_t length) {
    short found = F_UNLCK;
    return AskRange(fd, F_OFD_GETLK, F_WRLCK, offset, length, &found) && found != F_UNLCK;
}
