#pragma once
// The stream family: TStream, the abstract sequence of bytes with a
// position; TMemoryStream over a growable block of memory; TFileStream over
// a POSIX file; TStringStream over a std::string. Positions and sizes are
// 64-bit; reads and writes answer the number of bytes moved, and the
// Buffer forms raise EReadError or EWriteError when fewer move.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

// Origins of Seek.
enum TSeekOrigin : int32_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream : public TObject {
    VOD_CLASS(TStream, TObject)

public:
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position and answers the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(int64_t position) { Seek(position, soFromBeginning); }
    virtual int64_t Size();
    // Streams that cannot change size ignore it.
    virtual void SetSize(int64_t newSize);

    // Exactly count bytes or EReadError "Stream read error".
    void ReadBuffer(void* buffer, int64_t count);
    // Exactly count bytes or EWriteError "Stream write error".
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's position; count 0 copies all of
    // source from its start. Answers the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
    VOD_CLASS(TMemoryStream, TStream)

public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    // The contents; valid until the next change of size.
    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    void Clear();
    // Replaces the contents by all of stream (read from its start).
    void LoadFromStream(TStream& stream);
    // Writes the whole contents to stream at its position.
    void SaveToStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

class TStringStream : public TStream {
    VOD_CLASS(TStringStream, TStream)

public:
    explicit TStringStream(std::string data = {}) : data_(std::move(data)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    const std::string& DataString() const { return data_; }
    // Up to count bytes from the position.
    std::string ReadString(int64_t count);
    void WriteString(const std::string& text) {
        WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }

private:
    std::string data_;
    int64_t position_ = 0;
};

// Open modes of TFileStream: one access mode, optionally or-ed with one
// share mode. fmCreate creates the file anew (or empties an existing one)
// for reading and writing. Share modes are accepted and not enforced.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A file opened with open(2) and O_CLOEXEC. The file name is Windows-1252
// text, handed to the system as UTF-8. A file that cannot be created raises
// EFCreateError 'Cannot create file "<name>". <reason>'; one that cannot be
// opened (a folder included) raises EFOpenError 'Cannot open file
// "<name>". <reason>'.
class TFileStream : public TStream {
    VOD_CLASS(TFileStream, TStream)

public:
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    const std::string& FileName() const { return fileName_; }
    int Handle() const { return handle_; }

private:
    std::string fileName_;
    int handle_ = -1;
};
