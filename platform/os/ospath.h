#pragma once
// A Windows-1252 path as the system calls take it: UTF-8 text ending in a
// NUL. ASCII reads the same in both encodings, and paths are nearly always
// ASCII, so such a path is handed over in place; only one with other bytes
// is converted into a copy. The path given must outlive the object.

#include <algorithm>
#include <string>

#include "platform/rtl/win1252.h"

class TOSPathText {
public:
    explicit TOSPathText(const std::string& path) {
        const bool ascii = std::all_of(path.begin(), path.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            text_ = path.c_str();
        } else {
            converted_ = win1252::ToUtf8(path);
            text_ = converted_.c_str();
        }
    }
    TOSPathText(const TOSPathText&) = delete;
    TOSPathText& operator=(const TOSPathText&) = delete;

    const char* c_str() const { return text_; }

private:
    std::string converted_;
    const char* text_ = nullptr;
};
