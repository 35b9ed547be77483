/*
 * Implements byte streams over memory, a string and a POSIX file descriptor behind the same Read,
 * Write, Seek and SetSize. The memory and string streams hold their bytes and a position and share
 * the helpers below, while the file stream leaves both to the kernel. Read and Write report
 * trouble as a short count; ReadBuffer and WriteBuffer turn that into an exception, and copying,
 * loading and saving go through them. Reading and writing move the position, so the order of calls
 * matters: loading rewinds its source first, whereas saving writes wherever the target stands.
 */
#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/win1252.h"

VOD_IMPLEMENT_CLASS(TStream)
VOD_IMPLEMENT_CLASS(TMemoryStream)
VOD_IMPLEMENT_CLASS(TStringStream)
VOD_IMPLEMENT_CLASS(TFileStream)

namespace {

// The new position of a seek over contents of size bytes; positions past
// the end are allowed (a write there fills the gap with zeros), positions
// before the start are not.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    switch (origin) {
        case soFromBeginning:
            base = 0;
            break;
        case soFromCurrent:
            base = position;
            break;
        case soFromEnd:
            base = size;
            break;
        default:
            // An unknown origin leaves the position where it is.
            return position;
    }
    // The overflow test comes first so that the sum is computed only when it fits. A negative
    // offset cannot underflow because base is not negative. With size 10, an offset of -3 from the
    // end gives 7, and -11 raises.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) {
        throw EStreamError("Invalid stream position");
    }
    return base + offset;
}

// The returned string copies the message, so it outlives the local buffer.
std::string SystemMessage(int error) {
    char buffer[256];
    // The GNU form answers a pointer that may or may not be buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

// Copies up to count bytes from the contents at position; answers the count.
int64_t ReadFrom(const uint8_t* data, int64_t size, int64_t& position, void* buffer,
                 int64_t count) {
    // A position at or past the end reads nothing; without this test the subtraction below could
    // give a negative count.
    if (count <= 0 || position >= size)
        return 0;
    const int64_t n = std::min(count, size - position);
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

// Writes count bytes of buffer into the contents at position, growing them
// through the stream's own SetSize; answers the count, or 0 where nothing
// can be written.
template <class Contents>
int64_t WriteInto(TStream& stream, Contents& data, int64_t& position, const void* buffer,
                  int64_t count) {
    // Refuses a count that would make position + count overflow in the lines below.
    if (count <= 0 || count > std::numeric_limits<int64_t>::max() - position)
        return 0;
    // Growing comes before data.data() is taken, since it may move the bytes. With size 4,
    // position 6 and count 2 the size becomes 8 and bytes 4 and 5 are zeros. Position lies below
    // the new size, so SetSize does not pull it back.
    if (position + count > stream.Size())
        stream.SetSize(position + count);
    std::memcpy(data.data() + position, buffer, static_cast<size_t>(count));
    position += count;
    return count;
}

// Resizes the contents to newSize bytes and keeps position inside them; an
// allocation failure raises EStreamError with outOfMemory.
template <class Contents>
void ResizeContents(Contents& data, int64_t& position, int64_t newSize, const char* outOfMemory) {
    // Tested before the cast, which would turn a negative size into a huge one.
    if (newSize < 0)
        throw EStreamError("Invalid stream size");
    try {
        data.resize(static_cast<size_t>(newSize));
    } catch (const std::bad_alloc&) {
        throw EStreamError(outOfMemory);
    } catch (const std::length_error&) {
        throw EStreamError(outOfMemory);
    }
    // Reached only after a successful resize, so a failed one leaves the position alone.
    position = std::min(position, newSize);
}

}  // namespace

// ---- TStream ----

int64_t TStream::Size() {
    // Measures by seeking to the end and back. A class whose Seek itself asks for Size() needs its
    // own Size, or the two would call each other without end.
    const int64_t position = Seek(0, soFromCurrent);
    const int64_t size = Seek(0, soFromEnd);
    Seek(position, soFromBeginning);
    return size;
}

// A stream that does not override this ignores the request without an error.
void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // Bytes read before the shortfall are already in buffer and the position has moved past them.
    // A zero count never reaches Read.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A count of zero means the whole source from its start; any other count copies from the
    // source's current position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kChunk = 65536;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(std::max<int64_t>(count, 1), kChunk)));
    int64_t left = count;
    // 150,000 bytes go as 65,536, 65,536 and 18,928. If a chunk raises, the earlier ones stay
    // written to this stream. A negative count copies nothing and is answered unchanged.
    while (left > 0) {
        const int64_t n = std::min(left, kChunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    return ReadFrom(data_.data(), Size(), position_, buffer, count);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    return WriteInto(*this, data_, position_, buffer, count);
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    // SeekTarget raises before the assignment, so a refused seek keeps the old position.
    position_ = SeekTarget(position_, Size(), offset, origin);
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
    ResizeContents(data_, position_, newSize, "Out of memory while expanding memory stream");
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear() alone keeps the allocation; this asks for it to be given back.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    stream.SetPosition(0);
    const int64_t count = stream.Size();
    // Makes room before the read writes straight into data_. If ReadBuffer then raises, the old
    // contents are already gone.
    SetSize(count);
    if (count != 0)
        stream.ReadBuffer(data_.data(), count);
    position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& stream) {
    // Writes the entire contents whatever the position, which stays unchanged.
    stream.WriteBuffer(data_.data(), Size());
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    // An existing file is emptied on opening, so a failed save does not keep its former contents.
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// ---- TStringStream ----

int64_t TStringStream::Read(void* buffer, int64_t count) {
    return ReadFrom(reinterpret_cast<const uint8_t*>(data_.data()), Size(), position_, buffer,
                    count);
}

int64_t TStringStream::Write(const void* buffer, int64_t count) {
    return WriteInto(*this, data_, position_, buffer, count);
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) {
    position_ = SeekTarget(position_, Size(), offset, origin);
    return position_;
}

void TStringStream::SetSize(int64_t newSize) {
    ResizeContents(data_, position_, newSize, "Out of memory while expanding string stream");
}

std::string TStringStream::ReadString(int64_t count) {
    // The position test must precede substr, which throws for a start past the end. Too few bytes
    // give a shorter string instead of an exception.
    if (count <= 0 || position_ >= Size())
        return {};
    const int64_t n = std::min(count, Size() - position_);
    std::string text = data_.substr(static_cast<size_t>(position_), static_cast<size_t>(n));
    position_ += n;
    return text;
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName) {
    // The system gets the UTF-8 path, while the messages below use the name as it was passed.
    const std::string path = win1252::ToUtf8(fileName);
    const bool create = (mode & fmCreate) == fmCreate;
    int flags = O_CLOEXEC;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        // The access comes from these two bits alone, and no file lock is taken whatever share
        // mode is passed.
        switch (mode & 0x3) {
            case fmOpenRead:
                flags |= O_RDONLY;
                break;
            case fmOpenWrite:
                flags |= O_WRONLY;
                break;
            case fmOpenReadWrite:
                flags |= O_RDWR;
                break;
            default:
                throw EFOpenError("Cannot open file \"" + fileName + "\". Invalid open mode");
        }
    }
    do {
        handle_ = ::open(path.c_str(), flags, 0666);
    } while (handle_ < 0 && errno == EINTR);
    // Saved at once, because building the message may change errno.
    const int error = errno;
    if (handle_ < 0) {
        if (create) {
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemMessage(error));
        }
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemMessage(error));
    }
    // open(2) takes a folder for reading; a file stream never does.
    struct stat info {};
    // The handle is closed by hand because the destructor does not run for a constructor that
    // throws. If fstat itself fails, the file is accepted.
    if (::fstat(handle_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(handle_);
        handle_ = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemMessage(EISDIR));
    }
}

TFileStream::~TFileStream() {
    if (handle_ >= 0)
        ::close(handle_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    // read may deliver less than asked before the end of the file, so it is repeated until count
    // is met. An interrupted call is retried, and a zero or negative count makes no call.
    while (done < count) {
        const ssize_t n = ::read(handle_, out + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // end of file or a failure: the short count tells
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(handle_, in + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A failure such as a full disk ends the loop; the bytes already written stay, and
        // WriteBuffer raises on the short count.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = SEEK_SET;
    switch (origin) {
        case soFromBeginning:
            whence = SEEK_SET;
            break;
        case soFromCurrent:
            whence = SEEK_CUR;
            break;
        case soFromEnd:
            whence = SEEK_END;
            break;
        default:
            return Position();
    }
    // lseek accepts a position past the end without growing the file and refuses one before the
    // start, as SeekTarget does.
    const off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
    if (result < 0)
        throw EStreamError("Invalid stream position");
    return result;
}

void TFileStream::SetSize(int64_t newSize) {
    if (newSize < 0 || ::ftruncate(handle_, static_cast<off_t>(newSize)) != 0) {
        throw EStreamError("Cannot set the size of file \"" + fileName_ + "\"");
    }
    // ftruncate does not move the file position. After cutting a file to 40 bytes, a position of
    // 100 is brought back to 40, or the next write would leave a gap; growing leaves the position
    // alone.
    if (Position() > newSize)
        SetPosition(newSize);
}
