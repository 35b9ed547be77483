#pragma once
// Verification and repair of block files. A verifier checks one open block
// file: first its structure (the header against the file's size), then,
// when the structure allows, its contents, which each kind walks in its own
// way (rows, index pages, BLOB chains, published-updates chains). Every
// finding is logged through the session as
//   "Verification error for the <table> <type> file <file> (<detail>) - Fixed"
// (or "- Not Fixed" without repair; findings about an index name it first),
// and never raised. With repair the finding is corrected in the file's
// header and blocks; blocks are left changed in the cache and the header
// dirty, for the caller to save.
//
// What repair guarantees after an interrupted save: a sound structure (a
// header that counts the blocks the file holds, a free list without loops,
// whole row slots, BLOB chains that end, index trees that verify or carry
// their rebuild flag), not the interrupted commit itself. The format keeps
// no undo: a slot written before the interruption keeps its new contents,
// one not reached keeps its old ones, and a Reset or an exclusive-mode
// batch cut short may leave slots empty. The row, index and BLOB files of a
// table commit one after another, so after a crash they may stand at
// different commits; reconciling them is the table manager's work.

#include <cstdint>
#include <memory>
#include <string>

class TVODRowsetManager;
class TVODTableFileManager;
class TVODTableFileSession;

class TVODTableFileVerifier {
public:
    TVODTableFileVerifier(TVODTableFileManager& file, TVODTableFileSession& session);
    virtual ~TVODTableFileVerifier() = default;
    TVODTableFileVerifier(const TVODTableFileVerifier&) = delete;
    TVODTableFileVerifier& operator=(const TVODTableFileVerifier&) = delete;

    // VerifyStructure, then VerifyContents when the structure allows;
    // errors tells whether either found anything. False when a progress
    // answer stopped the run.
    bool Verify(bool& errors, bool repair);
    // The header against the file size: the write-in-progress flag, whole
    // blocks, the stored block count and the free-list head. Answers
    // whether the contents may be verified: not while a wrong stored block
    // count is left as it is, since the walk would read blocks that are
    // not there.
    virtual bool VerifyStructure(bool& errors, bool repair);
    // The kind's walk of its blocks; the base finds nothing.
    virtual bool VerifyContents(bool& errors, bool repair) { return true; }

    void LogVerifyError(const std::string& detail, bool repair);
    // A finding about an object inside the file, such as an index.
    void LogVerifyError(const std::string& detail, const std::string& objectTypeName,
                        const std::string& objectName, bool repair);

    TVODTableFileManager& File() const { return file_; }
    TVODTableFileSession& Session() const { return session_; }

protected:
    // "<detail pattern>" filled with the block noun and the arguments.
    std::string Finding(const char* pattern, std::initializer_list<std::string> args) const;

private:
    TVODTableFileManager& file_;
    TVODTableFileSession& session_;
};

// The verifier of the file's kind (rows, index pages, BLOBs, published
// updates, or the structure-only base for any other). rows, when given,
// bounds the row pointers of an index file's leaves.
std::unique_ptr<TVODTableFileVerifier> CreateTableFileVerifier(
    TVODTableFileManager& file, TVODTableFileSession& session,
    const TVODRowsetManager* rows = nullptr);
