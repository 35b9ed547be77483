#pragma once
// The contents checks of each kind of block file (see vodverify.h).

#include <string>

#include "engine/storage/vodverify.h"

class TVODChainFileManager;
class TVODRowsetManager;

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
