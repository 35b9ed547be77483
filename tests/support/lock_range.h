#pragma once
// Takes and looks at byte ranges of a lock file as another process does,
// through an open of its own (open-file-description locks, which belong to
// the open, not to the process).

#include <fcntl.h>

#include <cstdint>

// Takes the range for writing on fd at once; false when another open holds
// a byte of it.
inline bool TakeWriteRange(int fd, int64_t offset, int64_t length) {
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;
    return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Gives back the range taken on fd.
inline bool GiveBackRange(int fd, int64_t offset, int64_t length) {
    struct flock range = {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;
    return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Whether an open other than fd holds a byte of the range; nothing is taken.
inline bool RangeHeldElsewhere(int fd, int64_t offset, int64_t length) {
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;
    return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}
