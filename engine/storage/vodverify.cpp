// Verification of the common block-file structure and the log line of
// every finding.

#include "engine/storage/vodverify.h"

#include <algorithm>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodpublishfile.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodtablefilesession.h"
#include "engine/storage/vodverify_kinds.h"

namespace {

// Holds a block file's header against its real size: the write-in-progress flag, the block count
// and the free-list head. Verify runs this check first and walks the contents only when the answer
// allows it. The check works on local copies of the header values, and a repair writes them back
// together at the end. Findings go to the session's log as text, while the errors flags carry the
// outcome to the caller. The factory picks the verifier that suits the manager's class.
constexpr char kLogPattern[] = "Verification error for the %s %s file %s (%s) - %s";
constexpr char kLogObjectPattern[] =
    "Verification error for the %s %s in the %s %s file %s (%s) - %s";

const char* Result(bool repair) {
    return repair ? "Fixed" : "Not Fixed";
}

}  // namespace

TVODTableFileVerifier::TVODTableFileVerifier(TVODTableFileManager& file,
                                             TVODTableFileSession& session)
    : file_(file), session_(session) {}

std::string TVODTableFileVerifier::Finding(const char* pattern,
                                           std::initializer_list<std::string> args) const {
    // The block noun goes in front of the arguments, so a pattern's first %s takes it: with the
    // noun "page", "Invalid total %s count (%s)" and "7" give "Invalid total page count (7)".
    std::vector<std::string> all{file_.GetBlockKindName()};
    all.insert(all.end(), args.begin(), args.end());
    return ComposeMessage(pattern, all);
}

void TVODTableFileVerifier::LogVerifyError(const std::string& detail, bool repair) {
    TVODTableDef& table = file_.Table();
    session_.LogMessage(ComposeMessage(kLogPattern, {table.GetName(), table.GetTypeName(),
                                                     file_.GetFileName(), detail, Result(repair)}));
}

void TVODTableFileVerifier::LogVerifyError(const std::string& detail,
                                           const std::string& objectTypeName,
                                           const std::string& objectName, bool repair) {
    TVODTableDef& table = file_.Table();
    session_.LogMessage(ComposeMessage(
        kLogObjectPattern, {objectTypeName, objectName, table.GetName(), table.GetTypeName(),
                            file_.GetFileName(), detail, Result(repair)}));
}

bool TVODTableFileVerifier::Verify(bool& errors, bool repair) {
    // A contents walk may begin by clearing its flag, as the chain and index walks do, so one
    // shared flag would lose the structure findings.
    bool structureErrors = false;
    bool contentsErrors = false;
    // Stays true when the contents are skipped: a barred walk is reported through errors, not as a
    // stopped run.
    bool completed = true;
    if (VerifyStructure(structureErrors, repair))
        completed = VerifyContents(contentsErrors, repair);
    errors = structureErrors || contentsErrors;
    return completed;
}

bool TVODTableFileVerifier::VerifyStructure(bool& errors, bool repair) {
    errors = false;
    TVODTableFileManager& file = file_;
    // Blocks and counters still waiting in memory belong to the file: bring
    // them out first, so that the file's size and its header agree.
    if (file.IsHeaderDirty() || file.GetWaitingCount() > 0)
        file.SaveHeader(false);
    TVODFileStream* stream = file.Stream();
    int32_t storedCount = file.GetBlockCount();
    int32_t countPlus1 = storedCount + 1;
    int32_t freeHead = file.GetFreeListHead();
    bool rewrite = false;
    // Blocks can be walked only while the stored count stays within the
    // file.
    bool walkable = true;
    stream->Lock();
    // Releases the stream on return and also when a call below throws.
    struct Unlock {
        TVODFileStream* s;
        ~Unlock() { s->Unlock(); }
    } unlock{stream};
    if (file.IsWriteInProgress()) {
        LogVerifyError("Write interrupted", repair);
        errors = true;
        rewrite = repair;
    }
    int64_t fileSize = stream->GetSize();
    int64_t first = file.GetFirstBlockOffset();
    // A block size of 0 or less counts as 1, so that the division below cannot divide by zero.
    int64_t blockSize = std::max(file.GetBlockSize(), 1);
    if (fileSize <= first) {
        if (countPlus1 != 1) {
            LogVerifyError(Finding("Invalid total %s count (%s)", {std::to_string(storedCount)}),
                           repair);
            errors = true;
            countPlus1 = 1;
            rewrite = repair;
            walkable = repair;
        }
        if (freeHead != 0) {
            LogVerifyError(Finding("Invalid free %s list pointer (%s)", {std::to_string(freeHead)}),
                           repair);
            errors = true;
            freeHead = 0;
            rewrite = repair;
        }
    } else {
        // With the first block at 100, a block size of 50 and a file of 330 bytes there are 4
        // whole blocks and 30 bytes over; repair cuts the file to 300.
        int64_t blocks = (fileSize - first) / blockSize;
        if ((fileSize - first) % blockSize != 0) {
            LogVerifyError(Finding("Invalid %s boundary detected", {}), repair);
            errors = true;
            if (repair)
                stream->SetSize(first + blocks * blockSize);
        }
        // A file too large for 32-bit block numbers keeps what they reach.
        blocks = std::min<int64_t>(blocks, INT32_MAX - 1);
        // A count that is too low bars the walk just as one that is too high does, unless repair
        // corrects it here.
        if (countPlus1 != blocks + 1) {
            LogVerifyError(Finding("Invalid total %s count (%s)", {std::to_string(storedCount)}),
                           repair);
            errors = true;
            walkable = repair;
            if (repair) {
                countPlus1 = static_cast<int32_t>(blocks + 1);
                rewrite = true;
            }
        }
        // Runs after the count is settled, so a repaired count sets the limit: with 4 blocks
        // countPlus1 is 5, and heads 1 to 4 pass, as does 0 for an empty list.
        if (freeHead < 0 || freeHead >= countPlus1) {
            LogVerifyError(Finding("Invalid free %s list pointer (%s)", {std::to_string(freeHead)}),
                           repair);
            errors = true;
            if (repair) {
                freeHead = 0;
                rewrite = true;
            }
        }
    }
    if (rewrite) {
        // Blocks beyond a shortened file must not linger in the cache.
        file.DiscardCache(false);
        // Values without a finding still hold what was stored, so a file whose one fault was an
        // interrupted write gets its count and free-list head back unchanged.
        file.SetFreeListHead(freeHead);
        file.SetBlockCount(countPlus1 - 1);
        file.SetWriteInProgress(false);
        // Saved at once: the contents walk that follows may reload the
        // header from the file.
        file.SaveHeader(false);
    }
    return walkable;
}

std::unique_ptr<TVODTableFileVerifier> CreateTableFileVerifier(TVODTableFileManager& file,
                                                               TVODTableFileSession& session,
                                                               const TVODRowsetManager* rows) {
    // This rows hides the parameter of the same name only within this if statement; the index
    // branch below passes the parameter on.
    if (auto* rows = dynamic_cast<TVODRowsetManager*>(&file))
        return std::make_unique<TVODRowsetVerifier>(*rows, session);
    if (auto* indexes = dynamic_cast<TVODIndexManager*>(&file))
        return std::make_unique<TVODIndexVerifier>(*indexes, session, rows);
    if (auto* blobs = dynamic_cast<TVODBlobManager*>(&file))
        return std::make_unique<TVODChainFileVerifier>(*blobs, session, "BLOBs", true);
    if (auto* updates = dynamic_cast<TVODPublishedUpdatesManager*>(&file))
        return std::make_unique<TVODChainFileVerifier>(*updates, session, "published updates",
                                                       false);
    return std::make_unique<TVODTableFileVerifier>(file, session);
}
