#pragma once
// The names a complete listing of a folder found, kept as sorted 64-bit
// hashes: a name whose hash is not among them was no entry of the folder
// at the listing. Two names may share a hash, so a hash found only says
// the name may be there, and the caller looks at the name itself.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class TVODFolderNames {
public:
    // Forgets every name; the set is incomplete until Complete.
    void Clear() {
        hashes_.clear();
        complete_ = false;
    }
    void Add(std::string_view name) { hashes_.push_back(Hash(name)); }
    // Every entry of the folder was added: the set answers from now on.
    void Complete() {
        std::sort(hashes_.begin(), hashes_.end());
        complete_ = true;
    }
    bool IsComplete() const { return complete_; }
    // False only when a complete set does not hold the name.
    bool MayHold(std::string_view name) const {
        return !complete_ || std::binary_search(hashes_.begin(), hashes_.end(), Hash(name));
    }

private:
    static uint64_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

    std::vector<uint64_t> hashes_;  // one per name added, sorted once complete
    bool complete_ = false;         // every entry of the listing was added
};
