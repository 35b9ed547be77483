// The looks at the marks a change cut short leaves beside a table's files,
// and the folder stamp that spares them at the common open.
//
// Every mark (the swap marker, the index backup, the emptying mark) comes
// into being as a new entry of the files' folder: created, renamed into
// place or renamed from a file. Each such change moves the folder's
// modification and change times. So when the folder's stamp is the one a
// full look saw (and that look came at least a few ticks past the folder's
// last change, see TOSFolderStamp::Settled), none of the marks the look
// missed can have come since, in this process or any other. A mark that a
// look found is never remembered: its open takes the careful way as before.
//
// A table's first open in a process has no full look of its own yet; the
// listing of the folder that the database's open made (for dead writers'
// journals) answers for it, while the folder's stamp is the one taken just
// before that listing and the listing found none of the marks' names.

#include "engine/eval/vodevalservices.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodfoldernames.h"
#include "engine/storage/vodjournal.h"
#include "engine/storage/vodrowfile.h"
#include "platform/os/folderstamp.h"

TVODTableManager::TMarkLook TVODTableManager::LookAtMarksFolder() {
    TMarkLook look;
    if (MayCreateFiles() || table_->IsTransientOrTemporary())
        return look;
    // While the folder changed too lately for a look to find it settled,
    // the look is not made: the marks' names are looked at as they were.
    look.Stamped =
        GetFileManager().LookAtFolder(rowsetManager_->GetFolder(), look.Stamp,
                                      folderSeen_.LookedAt != 0 ? &folderSeen_ : nullptr);
    if (!look.Stamped)
        return look;
    folderSeen_ = look.Stamp;
    if (unmarkedRemembered_ && look.Stamp.SameAs(unmarkedStamp_))
        look.Absent = unmarkedNames_.SameAs(MarkNameParts(false));
    if (!look.Absent && DatabaseListingLacksMarks(look.Stamp)) {
        look.Absent = true;
        RememberNoMarks(look);
    }
    return look;
}

bool TVODTableManager::MarksMayBeAnsweredByStamp() {
    return unmarkedRemembered_ || DatabaseManager().GetDeadJournalLook() != nullptr;
}

bool TVODTableManager::DatabaseListingLacksMarks(const TOSFolderStamp& stamp) {
    const TJournalFolderLook* listing = DatabaseManager().GetDeadJournalLook();
    if (!listing || !listing->NoneFound || !listing->Entries.IsComplete() ||
        !stamp.SameAs(listing->Stamp))
        return false;
    // The marks' names within the folder are looked up in the listing as
    // they are: a file's name and a suffix, never joined into a path.
    const TMarkNameParts parts = MarkNameParts(true);
    return parts.InFolder() && parts.Folder == listing->Folder &&
           ListingLacksMarks(listing->Entries, parts);
}

void TVODTableManager::RememberNoMarks(const TMarkLook& look) {
    unmarkedRemembered_ = false;
    // A suspended index change's own backup was not looked for; a stamp of
    // a folder changed within the last ticks may not move at the next
    // change.
    if (!look.Stamped || indexChangeSuspended_ || !look.Stamp.Settled())
        return;
    TMarkNameParts parts = MarkNameParts(true);
    if (!parts.InFolder())
        return;
    // The copies keep their room from one look to the next.
    unmarkedNames_.Folder.assign(parts.Folder);
    unmarkedNames_.RowName.assign(parts.RowName);
    unmarkedNames_.IndexName.assign(parts.IndexName);
    unmarkedNames_.OldSuffix = std::move(parts.OldSuffix);
    unmarkedRemembered_ = true;
    unmarkedStamp_ = look.Stamp;
}
