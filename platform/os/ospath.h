#pragma once
// A Windows-1252 path as the system calls take it: UTF-8 text ending in a
// NUL. ASCII reads the same in both encodings, and paths are nearly always
// ASCII, so such a path is handed over in place; only one with other bytes
// is converted into a copy. The path given must outlive the object.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/win1252.h"

class TOSPathText {
public:
    explicit TOSPathText(const std::string& path) {
        if (IsAscii(path)) {
            text_ = path.c_str();
        } else {
            converted_ = win1252::ToUtf8(path);
            text_ = converted_.c_str();
        }
    }
    TOSPathText(const TOSPathText&) = delete;
    TOSPathText& operator=(const TOSPathText&) = delete;

    const char* c_str() const { return text_; }

    // Whether text is ASCII, and so the same in UTF-8 and Windows-1252.
    // Eight bytes at a time: a path is looked at on every file open, and
    // every name of a folder that is listed.
    static bool IsAscii(std::string_view text) {
        constexpr uint64_t kHighBits = 0x8080808080808080ULL;
        const char* bytes = text.data();
        const size_t size = text.size();
        uint64_t seen = 0;
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            seen |= word;
        }
        for (; i < size; ++i)
            seen |= static_cast<unsigned char>(bytes[i]);
        return (seen & kHighBits) == 0;
    }

private:
    std::string converted_;
    const char* text_ = nullptr;
};
