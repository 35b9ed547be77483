#pragma once
// Access to the version resource of a module file. A version resource is a
// block of named values addressed by paths: "\VarFileInfo\Translation"
// holds the language and code page pairs, "\StringFileInfo\<lang><cp>\<name>"
// the texts. Program files on this system (ELF) carry no such block, so the
// system reader always answers that there is none; the interface lets other
// sources stand in.

#include <cstdint>
#include <memory>
#include <string>

class TVersionResource {
public:
    virtual ~TVersionResource() = default;
    // The first 32-bit entry of "\VarFileInfo\Translation": the language id in
    // the low 16 bits, the code page in the high 16 bits. False when absent.
    virtual bool QueryTranslation(uint32_t& entry) const = 0;
    // The text at a path of the string tables, without its terminating zero.
    // False when absent.
    virtual bool QueryText(const std::string& path, std::string& text) const = 0;
};

class TVersionResourceReader {
public:
    virtual ~TVersionResourceReader() = default;
    // The version resource of a file, or nullptr when the file has none or
    // cannot be read.
    virtual std::unique_ptr<TVersionResource> Load(const std::string& fileName) const = 0;
};

// The reader for this system's module files.
const TVersionResourceReader& SystemVersionResourceReader();
