// Building one index of a table from its rows.

#include "engine/eval/vodtablefileset.h"
#include "engine/foundation/voderror.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodtablefilesession.h"

namespace {

// A read that finds the table changed underneath reloads and is repeated;
// a file that keeps changing under a build that holds the table's locks is
// not sound.
constexpr int32_t kMaxReadRetries = 16;

TVODRowsetRow* ReadSlot(TVODRowsetManager& rows, int32_t rowNo) {
    for (int32_t attempt = 1;; ++attempt) {
        bool retry = false;
        TVODRowsetRow* row =
            rows.ReadBlockEx(rowNo, true, kDirectionForward, rows.GetReadAheadCount(), retry);
        if (row)
            return row;
        if (attempt == kMaxReadRetries)
            rows.RaiseCorrupt("The row " + std::to_string(rowNo) +
                              " changed while the index was built");
    }
}

// Unbinds the values and unpins the row however the row's turn ends.
class TSlotScope {
public:
    TSlotScope(TVODRowsetManager& rows, TVODRowsetRowValues& values, TVODRowsetRow* row)
        : rows_(rows), values_(values), row_(row) {
        values_.SetRow(row_);
    }
    ~TSlotScope() {
        values_.SetRow(nullptr);
        rows_.ReleaseBlock(row_);
    }
    TSlotScope(const TSlotScope&) = delete;
    TSlotScope& operator=(const TSlotScope&) = delete;

private:
    TVODRowsetManager& rows_;
    TVODRowsetRowValues& values_;
    TVODRowsetRow* row_;
};

// Ends the session's progress run however the build ends.
class TProgressRun {
public:
    explicit TProgressRun(TVODTableFileSession& session) : session_(session) {
        session_.StartProgress();
    }
    ~TProgressRun() { session_.FinishProgress(); }
    TProgressRun(const TProgressRun&) = delete;
    TProgressRun& operator=(const TProgressRun&) = delete;

private:
    TVODTableFileSession& session_;
};

}  // namespace

bool BuildIndexFromRowFile(TVODRowsetManager& rows, TVODRowsetRowValues& values,
                           TVODTableFileSession& session, TVODIndexBuild& build,
                           const TVODInsertRowKeys& insertKeys) {
    TProgressRun progress(session);
    bool going = true;
    int32_t slots = rows.GetBlockCount();
    for (int32_t rowNo = 1; rowNo <= slots && going; ++rowNo) {
        TVODRowsetRow* row = ReadSlot(rows, rowNo);
        TSlotScope scope(rows, values, row);
        if (row->GetStatus() != kRowDeleted) {
            try {
                insertKeys(values, rowNo);
            } catch (const EVODException& e) {
                // A key the index finds corrupt is passed over so that the
                // rest of the index is built; any other failure (files,
                // memory) ends the build, whose caller restores the index
                // file. Text indexes take every word or fail.
                if (build.TextIndex || e.ErrorCode() != voderr::Corrupt)
                    throw;
                if (build.DeleteBadRows) {
                    row->SetStatus(kRowDeleted);
                    row->IncUpdateCounter();
                    rows.FreeBlock(row);
                    rows.DecRowCount();
                    build.KeysInvalid = true;
                }
            }
        }
        bool answer = session.UpdateProgressPercent(ProgressPercent(rowNo, slots));
        if (build.StopOnCancel)
            going = answer;
    }
    return going;
}
