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

#include "engine/eval/vodtablemgr.h"
#include "engine/storage/vodfilemgr.h"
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
    look.Absent = !unmarkedNames_.empty() && look.Stamp.SameAs(unmarkedStamp_) &&
                  MarkNames() == unmarkedNames_;
    return look;
}

void TVODTableManager::RememberNoMarks(const TMarkLook& look) {
    unmarkedNames_.clear();
    // A suspended index change's own backup was not looked for; a stamp of
    // a folder changed within the last ticks may not move at the next
    // change.
    if (!look.Stamped || indexChangeSuspended_ || !look.Stamp.Settled())
        return;
    unmarkedNames_ = MarkNames();
    unmarkedStamp_ = look.Stamp;
}
