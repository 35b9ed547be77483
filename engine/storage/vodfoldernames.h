#pragma once
// The names a complete listing of a folder found, kept as a filter of bits
// inside the object (no memory of its own to take): each name sets two bits
// chosen by its hash. A name whose bits are not both set was no entry of
// the folder at the listing; one whose bits are set may have been (two
// names may share bits, and a folder of many entries sets most of them), so
// the caller then looks at the name itself. A name may be asked for in two
// pieces (a file's name and a suffix) without joining them: the hash runs
// over the bytes one after the other.

#include <array>
#include <cstdint>
#include <string_view>

class TVODFolderNames {
public:
    // Forgets every name; the set is incomplete until Complete.
    void Clear() {
        bits_.fill(0);
        complete_ = false;
    }
    void Add(std::string_view name) {
        const uint64_t hash = Hash(name);
        Set(hash);
        Set(hash >> 32);
    }
    // Every entry of the folder was added: the set answers from now on.
    void Complete() { complete_ = true; }
    bool IsComplete() const { return complete_; }
    // False only when a complete set does not hold the name.
    bool MayHold(std::string_view name) const { return MayHold(name, std::string_view()); }
    // The same for the name stem followed by suffix.
    bool MayHold(std::string_view stem, std::string_view suffix) const {
        const uint64_t hash = Finish(Step(Step(kHashStart, stem), suffix));
        return !complete_ || (IsSet(hash) && IsSet(hash >> 32));
    }

private:
    static constexpr uint64_t kBits = 4096;
    // FNV-1a over the bytes, then mixed so that every bit of the result
    // depends on every byte (the filter takes low bits of both halves).
    static constexpr uint64_t kHashStart = 0xcbf29ce484222325ULL;
    static uint64_t Step(uint64_t hash, std::string_view bytes) {
        for (const char byte : bytes)
            hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
        return hash;
    }
    static uint64_t Finish(uint64_t hash) {
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdULL;
        hash ^= hash >> 33;
        hash *= 0xc4ceb9fe1a85ec53ULL;
        return hash ^ (hash >> 33);
    }
    static uint64_t Hash(std::string_view name) { return Finish(Step(kHashStart, name)); }
    void Set(uint64_t hash) { bits_[(hash % kBits) / 64] |= uint64_t{1} << (hash % 64); }
    bool IsSet(uint64_t hash) const {
        return (bits_[(hash % kBits) / 64] & (uint64_t{1} << (hash % 64))) != 0;
    }

    std::array<uint64_t, kBits / 64> bits_{};  // two bits set per name added
    bool complete_ = false;                    // every entry of the listing was added
};
