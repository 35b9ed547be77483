// Verification of the index file: roots, the free list of pages, each tree
// and the header's counts.

#include <algorithm>
#include <cstdint>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/voderror.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodtablefilesession.h"
#include "engine/storage/vodverify_kinds.h"

namespace {

// Checks the index file from the outside in: root pointers first, then the free list of pages,
// then each tree page by page, and last the header's four counts against what the walk added up.
// One bitmap serves the free list and all trees, so a page can belong to only one of them. Damage
// inside a tree is not mended but marks the index for rebuild, while wrong counts are corrected
// directly. The manager's current index decides which root, counts and name are used, so it is set
// before each index is handled.
std::string Number(int64_t value) {
    return std::to_string(value);
}

// Moves count k of the current index's header record (internal pages,
// internal keys, leaf pages, leaf keys) from its stored value to another.
// The manager moves counts by steps, and a damaged stored value may lie a
// whole 32-bit range away, so the steps never pass either end.
void SetCount(TVODIndexManager& file, int k, int32_t from, int32_t to) {
    for (int64_t delta = static_cast<int64_t>(to) - from; delta != 0;) {
        // Going from -2147483648 to 100 takes 2147483748, more than one step can carry: the first
        // step of 2147483647 reaches -1 and the second adds 101.
        int32_t n = static_cast<int32_t>(std::clamp<int64_t>(delta, -INT32_MAX, INT32_MAX));
        switch (k) {
            case 0:
                file.IncInternalPageCount(n);
                break;
            case 1:
                file.IncInternalKeyCount(n);
                break;
            case 2:
                file.IncLeafPageCount(n);
                break;
            default:
                file.IncLeafKeyCount(n);
                break;
        }
        delta -= n;
    }
}

}  // namespace

TVODIndexVerifier::TVODIndexVerifier(TVODIndexManager& indexes, TVODTableFileSession& session,
                                     const TVODRowsetManager* rows)
    : TVODTableFileVerifier(indexes, session), indexes_(indexes), rows_(rows) {}

// Names the manager's current index, so that must be the one being checked. The flag raised is the
// caller's choice: the errors of the whole run, or those of one tree.
void TVODIndexVerifier::IndexFinding(bool& treeErrors, bool repair, const std::string& detail) {
    const TVODIndexDef& index = indexes_.GetCurrentIndex();
    LogVerifyError(detail, index.GetTypeName(), index.GetName(), repair);
    treeErrors = true;
}

bool TVODIndexVerifier::VerifyStructure(bool& errors, bool repair) {
    bool walkable = TVODTableFileVerifier::VerifyStructure(errors, repair);
    if (!walkable)
        return false;
    int32_t pages = indexes_.GetBlockCount();
    // Remembers the bad roots for VerifyContents, because after a repair the root reads 0 and
    // would pass for an empty index.
    badRoot_.assign(indexes_.GetIndexCount(), false);
    for (int32_t i = 0; i < indexes_.GetIndexCount(); ++i) {
        indexes_.SetCurrentIndexNo(i);
        int32_t root = indexes_.GetRootPage();
        // Root 0 is valid and means that the index has no pages.
        if (root < 0 || root > pages) {
            badRoot_[i] = true;
            IndexFinding(errors, repair, Finding("Invalid root %s pointer (%s)", {Number(root)}));
            // The index is left empty, counts included, for its owner to
            // rebuild.
            if (repair) {
                // A copy, so that each SetCount starts from the stored value whatever the earlier
                // calls have changed.
                const TVODIndexHeaderRecord record = indexes_.Record(i);
                indexes_.SetRootPage(0);
                SetCount(indexes_, 0, record.InternalPageCount, 0);
                SetCount(indexes_, 1, record.InternalKeyCount, 0);
                SetCount(indexes_, 2, record.LeafPageCount, 0);
                SetCount(indexes_, 3, record.LeafKeyCount, 0);
            }
        }
    }
    return walkable;
}

bool TVODIndexVerifier::VerifyContents(bool& errors, bool repair) {
    errors = false;
    TVODIndexManager& file = indexes_;
    const int32_t indexCount = file.GetIndexCount();
    const TVODIndexDefs& defs = file.Table().GetIndexes();
    // The rebuild marks are set on the table's index definitions with or without repair, and they
    // tell the caller which indexes need rebuilding. Marks from an earlier run are cleared first.
    auto flagAll = [&](bool flag) {
        for (int32_t i = 0; i < indexCount; ++i)
            defs.Index(i).SetRebuild(flag);
    };
    flagAll(false);
    if (indexCount == 0)
        return true;
    const int32_t pages = file.GetBlockCount();
    file.SetCurrentIndexNo(0);

    // The free list of pages.
    TVODSparseBitmap visited(true, false);
    visited.Size = pages;
    bool broken = false;
    int32_t pageNo = file.GetNextFreeBlock();
    // No test for marked pages is needed here, since a link to one ends the loop below before it
    // is followed.
    while (pageNo >= 1 && pageNo <= pages) {
        visited.SetBit(pageNo);
        // A free page is not read as a page of any index: only its link
        // matters.
        bool retry = false;
        TVODPinned<TVODTableFileBuffer> page(
            file, file.GetBuffer(pageNo, false, kDirectionNone, 1, retry));
        // Without a buffer the walk cannot go on, and the run is reported as not completed.
        if (page.Get() == nullptr)
            return false;
        int32_t link = page->GetNextBlock();
        bool stop = true;
        if (link < 0 || link > pages) {
            LogVerifyError(Finding("Invalid next free %s pointer (%s)", {Number(link)}), repair);
        } else if (link != 0 && visited.IsBitSet(link)) {
            LogVerifyError(Finding("Recursive next %s pointer (%s)", {Number(link)}), repair);
        } else {
            stop = false;
        }
        if (stop) {
            errors = true;
            // Without repair the list stays as it is and the trees are still walked, so broken is
            // set only when a link was really cut.
            if (repair) {
                page->SetNextBlock(0);
                broken = true;
            }
        }
        if (stop)
            break;
        pageNo = link;
    }
    if (broken) {
        // Pages cut from the list may still be in a tree: every index is
        // rebuilt instead of walked.
        flagAll(true);
        return true;
    }

    for (int32_t i = 0; i < indexCount; ++i) {
        file.SetCurrentIndexNo(i);
        const TVODIndexDef& index = file.GetCurrentIndex();
        Session().ReportVerifying("Verifying", index.GetTypeName() + " " + index.GetName(),
                                  "structure-only");
        // Each index has its own progress run, and the destructor finishes it on every continue
        // and return below.
        TVODProgressRun run(Session());
        // The size test covers a call made without VerifyStructure before it, when badRoot_ may be
        // empty.
        if (i < static_cast<int32_t>(badRoot_.size()) && badRoot_[i]) {
            index.SetRebuild(true);
            continue;
        }
        int32_t root = file.GetRootPage();
        bool treeErrors = false;
        TCounts counts;
        if (root >= 1 && root <= pages) {
            // The root is already marked when it lies in the free list or in the tree of an
            // earlier index.
            if (visited.IsBitSet(root)) {
                IndexFinding(treeErrors, repair,
                             Finding("Invalid recursive root %s pointer (%s)", {Number(root)}));
            } else if (!VerifyPage(treeErrors, repair, counts, root, nullptr, visited)) {
                return false;
            }
        }
        // The walk of a damaged tree breaks off early, so its counts are incomplete and must not
        // be compared or stored.
        if (treeErrors) {
            errors = true;
            index.SetRebuild(true);
            continue;
        }
        const TVODIndexHeaderRecord& stored = file.Record(i);
        struct Check {
            const char* pattern;
            int32_t stored;
            int32_t computed;
        };
        // The order must match the cases of SetCount, which gets the position k. The stored values
        // are copied here, so correcting one count does not disturb the checks that follow.
        const Check checks[] = {
            {"Invalid internal %s count (%s)", stored.InternalPageCount, counts.InternalPages},
            {"Invalid internal %s key count (%s)", stored.InternalKeyCount, counts.InternalKeys},
            {"Invalid external %s count (%s)", stored.LeafPageCount, counts.LeafPages},
            {"Invalid external %s key count (%s)", stored.LeafKeyCount, counts.LeafKeys},
        };
        for (int k = 0; k < 4; ++k) {
            const Check& check = checks[k];
            if (check.stored == check.computed)
                continue;
            // A throwaway flag: a wrong count over a good tree is an error of the run but no
            // reason to rebuild the index.
            bool found = false;
            IndexFinding(found, repair, Finding(check.pattern, {Number(check.stored)}));
            errors = true;
            if (!repair)
                continue;
            SetCount(file, k, check.stored, check.computed);
        }
    }
    return true;
}

// Checks one page and, below an internal page, its children in key order, depth first. False means
// only that the run was stopped; a damaged page answers true with treeErrors set, so callers must
// look at both.
bool TVODIndexVerifier::VerifyPage(bool& treeErrors, bool repair, TCounts& counts, int32_t pageNo,
                                   const TVODIndexKey* parentKey, TVODSparseBitmap& visited) {
    TVODIndexManager& file = indexes_;
    const int32_t pages = file.GetBlockCount();
    visited.SetBit(pageNo);
    try {
        TVODPinned<TVODIndexPage> page(file, file.ReadBlock(pageNo));
        int32_t next = page->GetNextBlock();
        // Sibling links are tested for range only; the walk reaches pages through their parents.
        if (next < 0 || next > pages) {
            IndexFinding(
                treeErrors, repair,
                Finding("Invalid next %s %s pointer (%s)", {Number(pageNo), Number(next)}));
            return true;
        }
        if (page->IsLeaf() && (page->GetPriorPage() < 0 || page->GetPriorPage() > pages)) {
            IndexFinding(treeErrors, repair,
                         Finding("Invalid prior %s %s pointer (%s)",
                                 {Number(pageNo), Number(page->GetPriorPage())}));
            return true;
        }
        if (page->GetEntryCount() == 0) {
            IndexFinding(treeErrors, repair,
                         Finding("Invalid %s %s key count (%s)",
                                 {Number(pageNo), Number(page->GetEntryCount())}));
            return true;
        }
        TVODIndexKey key(page.Get());
        key.First();
        // A parent's entry must equal the first entry of its child in key and row. If the parent
        // holds key M with row 12, a child that begins with M and row 15 is a finding. The root
        // has no parent and skips this.
        if (parentKey != nullptr && key.CompareKeyAndRow(*parentKey) != 0) {
            IndexFinding(
                treeErrors, repair,
                Finding("Invalid %s %s key value (%s)", {Number(pageNo), KeyValuesToText(key)}));
            return true;
        }
        if (page->IsLeaf()) {
            // Without a rows manager the upper limit is open, and only pointers below 1 are
            // caught.
            int32_t slots = rows_ ? rows_->GetBlockCount() : INT32_MAX;
            do {
                int32_t pointer = key.GetRowPointer();
                if (pointer < 1 || pointer > slots) {
                    IndexFinding(treeErrors, repair,
                                 Finding("Invalid %s %s key row pointer (%s)",
                                         {Number(pageNo), Number(pointer)}));
                    return true;
                }
            } while (key.Next());
            // Counted only after all entries have passed.
            ++counts.LeafPages;
            counts.LeafKeys += page->GetItemCount();
            return true;
        }
        do {
            int32_t child = key.GetRowPointer();
            if (child < 1 || child > pages) {
                IndexFinding(treeErrors, repair,
                             Finding("Invalid %s %s key page pointer (%s)",
                                     {Number(pageNo), Number(child)}));
                return true;
            }
            // Must come before the descent: a child that pointed back to a page above it would
            // otherwise recurse without end.
            if (visited.IsBitSet(child)) {
                IndexFinding(treeErrors, repair,
                             Finding("Invalid recursive %s %s key page pointer (%s)",
                                     {Number(pageNo), Number(child)}));
                return true;
            }
            // The child compares itself with key at its present position, so key may not advance
            // until the call returns. This page stays pinned meanwhile, one page for each level of
            // the tree.
            if (!VerifyPage(treeErrors, repair, counts, child, &key, visited))
                return false;
            // The first finding ends the walk of this tree at every level, since the index will be
            // rebuilt anyway.
            if (treeErrors)
                return true;
            // Measured against all pages of the file, so an index that owns 30 of 100 pages ends
            // near 30 percent. Internal pages count only once their children are done.
            int64_t done = static_cast<int64_t>(counts.InternalPages) + counts.LeafPages;
            if (!Session().UpdateProgressPercent(ProgressPercent(done, pages)))
                return false;
        } while (key.Next());
        // A page that is neither a leaf nor of this type has its children walked but adds nothing
        // to the internal counts.
        if (page->GetPageType() == kPageInternal) {
            ++counts.InternalPages;
            counts.InternalKeys += page->GetItemCount();
        }
    } catch (const EVODException&) {
        // A page that cannot be read or decoded becomes a finding about this tree, so the other
        // indexes are still checked. Each level catches its own errors, and the message therefore
        // names the page that failed and not its parent.
        IndexFinding(treeErrors, repair, Finding("Error accessing %s (%s)", {Number(pageNo)}));
    }
    return true;
}
