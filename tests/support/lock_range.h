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

// The first byte of the range that no open other than fd holds, or -1 when
// every byte of it is held (by any number of locks). Each look finds one
// lock in the way; the parts of the range beside it are looked at in turn.
// A look the kernel refuses answers the range's first byte.
inline int64_t FirstFreeByte(int fd, int64_t offset, int64_t length) {
    if (length <= 0)
        return -1;
    struct flock found = {};
    found.l_type = F_WRLCK;
    found.l_whence = SEEK_SET;
    found.l_start = offset;
    found.l_len = length;
    if (fcntl(fd, F_OFD_GETLK, &found) != 0 || found.l_type == F_UNLCK)
        return offset;
    const int64_t start = found.l_start;
    // A lock of length 0 runs to the end of the file and beyond.
    const int64_t end = found.l_len == 0 ? offset + length : found.l_start + found.l_len;
    if (start > offset) {
        const int64_t before = FirstFreeByte(fd, offset, start - offset);
        if (before >= 0)
            return before;
    }
    if (end < offset + length)
        return FirstFreeByte(fd, end, offset + length - end);
    return -1;
}
