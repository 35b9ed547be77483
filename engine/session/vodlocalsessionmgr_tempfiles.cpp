// The session's file manager of temporary and result tables.

#include "engine/session/vodlocalsessionmgr.h"
#include "engine/storage/vodspillfilemgr.h"

TVODFileManager& TVODLocalSessionManager::TemporaryFileManager() {
    const int64_t budget = Settings->GetTempTablesMemoryBudget();
    if (!temporaryFiles_) {
        // Spilled files go where the session's other files would: through
        // the same file system, with the same size limit and lock offsets.
        auto& disk = dynamic_cast<TVODOSFileManager&>(
            *Engine()->GetFileManager(false, Settings->GetLargeFileSupport()));
        temporaryFiles_ = std::make_unique<TVODSpillFileManager>(
            &Engine()->Environment(), &disk.FileSystem(), budget, disk.GetMaxFileSize(),
            disk.GetLockBaseOffset());
    }
    temporaryFiles_->SetBudget(budget);
    return *temporaryFiles_;
}
