#pragma once
// The contents checks of each kind of block file (see vodverify.h).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/vodtablefile.h"
#include "engine/storage/vodverify.h"

class TVODChainFileManager;
class TVODIndexKey;
class TVODIndexManager;
class TVODRowsetManager;
class TVODSparseBitmap;

// Keeps a buffer pinned for a scope, so that a walk left by an exception
// leaves nothing pinned.
template <class Buffer>
class TVODPinned {
public:
    TVODPinned(TVODTableFileManager& file, Buffer* buffer) : file_(file), buffer_(buffer) {}
    ~TVODPinned() { file_.ReleaseBuffer(buffer_); }
    TVODPinned(const TVODPinned&) = delete;
    TVODPinned& operator=(const TVODPinned&) = delete;
    Buffer* operator->() const { return buffer_; }
    Buffer* Get() const { return buffer_; }

private:
    TVODTableFileManager& file_;
    Buffer* buffer_;
};

// The row file: the free list of deleted rows, then every slot's header,
// row ID and identity values, then the header's counters against what the
// slots hold.
class TVODRowsetVerifier : public TVODTableFileVerifier {
public:
    TVODRowsetVerifier(TVODRowsetManager& rows, TVODTableFileSession& session);
    bool VerifyContents(bool& errors, bool repair) override;

private:
    TVODRowsetManager& rows_;
};

// BLOB and published-updates files: the free list is walked first and its
// blocks set aside; then every chain is followed from its start block
// (link range, block types, data sizes, links back into a chain); blocks
// that no chain reached are examined as start blocks last, so that a chain
// whose continuation lies before its start is never mistaken for a broken
// one. With checkTotals the start block's total size must not exceed what
// the chain holds.
class TVODChainFileVerifier : public TVODTableFileVerifier {
public:
    // object names the contents in the status text ("BLOBs").
    TVODChainFileVerifier(TVODChainFileManager& chains, TVODTableFileSession& session,
                          std::string object, bool checkTotals);
    bool VerifyContents(bool& errors, bool repair) override;

private:
    TVODChainFileManager& chains_;
    std::string object_;
    bool checkTotals_;
};

// The index file: the header's roots, the free list of pages, then each
// index tree from its root (page links, key counts, each child's first key
// against its parent's key, row pointers within the row file, pages reached
// twice) and the header's page and key counts against the tree. The trees
// are never changed: an index with findings is marked for rebuilding, and
// repair mends only header values and free-list links.
class TVODIndexVerifier : public TVODTableFileVerifier {
public:
    // rows, when given, bounds the row pointers of the leaves.
    TVODIndexVerifier(TVODIndexManager& indexes, TVODTableFileSession& session,
                      const TVODRowsetManager* rows);
    bool VerifyStructure(bool& errors, bool repair) override;
    bool VerifyContents(bool& errors, bool repair) override;

private:
    struct TCounts {
        int32_t InternalPages = 0;
        int32_t InternalKeys = 0;
        int32_t LeafPages = 0;
        int32_t LeafKeys = 0;
    };
    // Checks the tree below pageNo; False when a progress answer stopped it.
    bool VerifyPage(bool& treeErrors, bool repair, TCounts& counts, int32_t pageNo,
                    const TVODIndexKey* parentKey, TVODSparseBitmap& visited);
    void IndexFinding(bool& treeErrors, bool repair, const std::string& detail);

    TVODIndexManager& indexes_;
    const TVODRowsetManager* rows_;
    // Indexes whose root the structure check found outside the file: they
    // are rebuilt, not walked.
    std::vector<bool> badRoot_;
};
