// Verification of the row file.

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/foundation/vodbitmap.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodtablefilesession.h"
#include "engine/storage/vodverify_kinds.h"

namespace {

// The value of an identity column in a row image, when it is present.
std::optional<int32_t> IdentityValue(const TVODRowsetRow& row, const TVODColumnDef& column) {
    const TVODMemoryStream& image = row.Image();
    int32_t type = column.GetDataType();
    if (type != kDataTypeSmallInt && type != kDataTypeInteger)
        return std::nullopt;  // identity counters are 32-bit
    int32_t offset = column.GetRowOffset();
    int32_t width = type == kDataTypeSmallInt ? 2 : 4;
    // A column's bytes in the image start with a presence flag, 1 when a value follows, and the
    // value comes right after it. An integer at offset 20 has its flag at 20 and its data at 21 to
    // 24, so the image must hold at least 25 bytes; a small integer there needs 23.
    if (offset < 0 || offset + 1 + width > image.GetSize() || image.Memory()[offset] != 1)
        return std::nullopt;
    if (width == 2) {
        // Copied byte by byte because the flag in front can leave the value unaligned. The return
        // widens it to 32 bits and keeps its sign.
        int16_t value;
        std::memcpy(&value, image.Memory() + offset + 1, 2);
        return value;
    }
    int32_t value;
    std::memcpy(&value, image.Memory() + offset + 1, 4);
    return value;
}

}  // namespace

TVODRowsetVerifier::TVODRowsetVerifier(TVODRowsetManager& rows, TVODTableFileSession& session)
    : TVODTableFileVerifier(rows, session), rows_(rows) {}

// The passes depend on their order: the free-list walk decides whether the slot pass has to relink
// deleted slots, and the slot pass gathers the totals that the header is compared with. The result
// tells whether the run went to its end, not whether the file is sound; findings show in errors,
// which is set with repair on as well.
bool TVODRowsetVerifier::VerifyContents(bool& errors, bool repair) {
    errors = false;
    TVODRowsetManager& file = rows_;
    Session().ReportVerifying("Verifying", "rows", "structure-only");
    TVODProgressRun run(Session());
    const int32_t count = file.GetBlockCount();
    const int32_t readAhead = std::max(file.GetReadAheadCount(), 1);
    auto finding = [&](const std::string& detail) {
        LogVerifyError(detail, repair);
        errors = true;
    };
    auto number = [](int64_t value) { return std::to_string(value); };

    // 1. The free list of deleted rows.
    TVODSparseBitmap visited(true, false);
    visited.Size = count;
    bool cut = false;
    int32_t slot = file.GetNextFreeBlock();
    // Slots are numbered from 1, and a link of 0 ends the walk.
    while (slot >= 1 && slot <= count) {
        TVODPinned<TVODRowsetRow> row(file,
                                      file.ReadBlock(slot, true, kDirectionForward, readAhead));
        int32_t link = row->GetNextBlock();
        bool stop = true;
        // The range is tested before the bitmap, so no bit beyond the slot count is asked for.
        // With the list 5, 3, 5 the walk marks slot 5, then finds at slot 3 a link to a marked
        // slot and stops; repair ends the list at slot 3. A slot that links to itself is caught on
        // its second visit.
        if (row->GetStatus() != kRowDeleted) {
            finding(Finding("Invalid next free %s pointer (%s)", {number(slot)}));
        } else if (link < 0 || link > count) {
            // (A link to the block after the last one would be handed out
            // as a slot that does not exist; it is refused too.)
            finding(Finding("Invalid next free %s pointer (%s)", {number(link)}));
        } else if (link != 0 && visited.IsBitSet(link)) {
            finding(Finding("Recursive next %s pointer (%s)", {number(link)}));
        } else {
            stop = false;
        }
        if (stop && repair) {
            // A live row never carries a free-list link.
            row->SetNextBlock(0);
            // Set under repair alone, so a run that merely checks leaves the list head and the
            // links of deleted slots as they are.
            cut = true;
        }
        visited.SetBit(slot);
        if (stop)
            break;
        slot = link;
    }
    // A cut list is rebuilt from every deleted slot below, starting empty so
    // that no slot is linked twice.
    if (cut)
        file.SetFreeListHead(0);

    // 2. Every slot.
    const TVODColumnDefs& columns = file.Table().GetColumns();
    std::vector<int32_t> identityColumns;
    for (int32_t c = 0; c < columns.Count(); ++c)
        if (columns.Column(c).IsIdentity() && !columns.Column(c).IsComputed())
            identityColumns.push_back(c);
    // Indexed by column number, not by position in identityColumns. An empty entry means that no
    // live row held a value, which lets a column with nothing but negative values still get a
    // correct maximum.
    std::vector<std::optional<int32_t>> highestIdentity(columns.Count());
    // Indexed by row ID, which may be far larger than the slot count, hence the separate size.
    TVODSparseBitmap rowIDs(true, false);
    rowIDs.Size = INT32_MAX;
    int32_t live = 0;
    int32_t highestID = 0;
    int32_t highestVersion = 0;
    for (slot = 1; slot <= count; ++slot) {
        TVODPinned<TVODRowsetRow> row(file,
                                      file.ReadBlock(slot, true, kDirectionForward, readAhead));
        if (row->GetStatus() != kRowDeleted && row->GetStatus() != kRowLive) {
            // Readers show only live rows: a status that is neither hides
            // the row. It is counted as live here and kept as one.
            finding(Finding("Invalid %s %s status (%s)", {number(slot), number(row->GetStatus())}));
            if (repair)
                row->SetStatus(kRowLive);
        }
        if (row->GetStatus() != kRowDeleted) {
            if (row->GetNextBlock() != 0) {
                finding(Finding("Invalid next %s pointer (%s)", {number(row->GetNextBlock())}));
                if (repair)
                    row->SetNextBlock(0);
            }
            if (row->GetVersion() < 0) {
                finding(Finding("Invalid %s %s version (%s)",
                                {number(slot), number(row->GetVersion())}));
                if (repair)
                    row->SetVersion(file.NextVersion());
            }
            if (row->GetUpdateCounter() < 0) {
                finding(Finding("Invalid %s %s update counter (%s)",
                                {number(slot), number(row->GetUpdateCounter())}));
                if (repair)
                    row->SetUpdateCounter(1);
            }
            int32_t id = row->GetRowID();
            // The first slot that holds an ID keeps it. If slots 2 and 6 both carry ID 14, slot 2
            // passes and slot 6 is reported, and under repair slot 6 gets a new ID.
            if (id <= 0 || rowIDs.IsBitSet(id)) {
                finding(Finding("Invalid %s %s ID (%s)", {number(slot), number(id)}));
                if (repair) {
                    id = file.NextRowID();
                    std::memcpy(row->Image().Memory() + kRowIDOffset, &id, 4);
                    row->Image().Memory()[kRowHeaderSize] = 1;
                    // The ID was written straight into the image, so the row has to be marked as
                    // changed here.
                    row->SetModified(true);
                }
            }
            // Tested again because without repair the ID may still be zero, negative or a
            // duplicate, and such an ID must not count towards the highest one.
            if (id > 0 && !rowIDs.IsBitSet(id)) {
                rowIDs.SetBit(id);
                highestID = std::max(highestID, id);
            }
            for (int32_t c : identityColumns) {
                std::optional<int32_t> value = IdentityValue(*row.Get(), columns.Column(c));
                if (value && (!highestIdentity[c] || *value > *highestIdentity[c]))
                    highestIdentity[c] = value;
            }
            ++live;
        } else if (repair && cut) {
            // Puts the deleted slot back on the list that was emptied after the first pass. With
            // an uncut list this must not run, since the slots are already linked.
            file.FreeBlock(row.Get());
        }
        // Deleted slots count too, and the value is read after the repairs above, so a version
        // just handed out is included.
        highestVersion = std::max(highestVersion, row->GetVersion());
        // Stopping here skips the header checks: the totals cover just the slots seen so far and
        // would give false findings.
        if (!Session().UpdateProgressPercent(ProgressPercent(slot, count)))
            return false;
    }

    // 3. The header's counters.
    if (file.GetRowCount() != live) {
        finding(Finding("Invalid %s count (%s)", {number(file.GetRowCount())}));
        if (repair)
            file.SetRowCount(live);
    }
    // The row count must match exactly, but this counter and the two kinds below may run ahead, as
    // rows with higher values may have been deleted. With a highest ID of 9, a counter of 12 is
    // accepted, while 7 is reported and raised to 9.
    if (file.GetLastRowID() < highestID) {
        finding(Finding("Invalid last %s ID (%s)", {number(file.GetLastRowID())}));
        if (repair)
            file.SetLastRowID(highestID);
    }
    if (file.GetLastVersion() < highestVersion) {
        finding(Finding("Invalid last %s version (%s)", {number(file.GetLastVersion())}));
        if (repair)
            file.SetLastVersion(highestVersion);
    }
    for (int32_t c : identityColumns) {
        if (highestIdentity[c] && file.GetIdentityCounter(c) < *highestIdentity[c]) {
            finding(Finding("Invalid last %s identity value (%s)",
                            {number(file.GetIdentityCounter(c))}));
            if (repair)
                file.SetIdentityCounter(c, *highestIdentity[c]);
        }
    }
    return true;
}
