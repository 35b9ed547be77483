// Table-manager operations whose bodies are still to be written: each
// raises error 900 naming the operation, so that callers fail clearly
// instead of doing nothing.

#include <string>

#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voderror.h"

namespace {

// Every member below hands its own name to this helper and does nothing else, so a call to
// DropIndex ends in an EVODException reading "DropIndex is not available yet". The [[noreturn]]
// promise is what lets the bool and int64_t members end without a return statement; were this
// helper ever to return, running off their ends would be undefined behaviour.
[[noreturn]] void RaiseNotAvailable(const std::string& operation) {
    throw EVODException(voderr::Statement, operation + " is not available yet");
}

}  // namespace

// The throw comes before indexNo is looked at, so a number out of range gives the same error as a
// good one.
bool TVODTableManager::AddIndex(int32_t indexNo, bool empty) {
    RaiseNotAvailable("AddIndex");
}

void TVODTableManager::RemoveIndexForAlter(int32_t indexNo) {
    RaiseNotAvailable("RemoveIndexForAlter");
}

bool TVODTableManager::RebuildIndex(int32_t indexNo, bool deleteBadRows) {
    RaiseNotAvailable("RebuildIndex");
}

void TVODTableManager::RestoreIndexes() {
    RaiseNotAvailable("RestoreIndexes");
}

bool TVODTableManager::DropIndex(int32_t indexNo, bool withBackup) {
    RaiseNotAvailable("DropIndex");
}

bool TVODTableManager::BuildIndex(int32_t indexNo, bool stopOnCancel, bool deleteBadRows) {
    RaiseNotAvailable("BuildIndex");
}

bool TVODTableManager::EmptyTable(bool ignoreConstraints) {
    RaiseNotAvailable("EmptyTable");
}

bool TVODTableManager::CheckAllRows(int32_t operation, const std::string& phase,
                                    const std::string& errorFormat) {
    RaiseNotAvailable("CheckAllRows");
}

void TVODTableManager::ReadBlob(int32_t rowVersion, int32_t block, TVODMemoryStream& stream,
                                bool compressed) {
    RaiseNotAvailable("ReadBlob");
}

// block and size are the caller's own variables and keep their values, as the throw comes before
// any assignment.
void TVODTableManager::WriteBlob(int32_t rowVersion, int32_t& block, int32_t& size,
                                 int32_t compressionLevel, TVODMemoryStream& stream) {
    RaiseNotAvailable("WriteBlob");
}

// The flags are not consulted: a call with all four false throws too.
void TVODTableManager::RenameFiles(const std::string& newName, bool rows, bool indexes, bool blobs,
                                   bool publish) {
    RaiseNotAvailable("RenameFiles");
}

void TVODTableManager::BackupFiles(bool byRename, bool rows, bool indexes, bool blobs,
                                   bool publish) {
    RaiseNotAvailable("BackupFiles");
}

void TVODTableManager::RestoreFiles(bool byRename, bool rows, bool indexes, bool blobs,
                                    bool publish) {
    RaiseNotAvailable("RestoreFiles");
}

void TVODTableManager::DeleteBackupFiles() {
    RaiseNotAvailable("DeleteBackupFiles");
}

// Cleanup code must expect the exception: one escaping a noexcept function, as destructors are by
// default, ends the process through std::terminate.
void TVODTableManager::DeleteFiles() {
    RaiseNotAvailable("DeleteFiles");
}

void TVODTableManager::CopyHeaderCounters(TVODTableManager& source) {
    RaiseNotAvailable("CopyHeaderCounters");
}

void TVODTableManager::MarkHeadersDirty() {
    RaiseNotAvailable("MarkHeadersDirty");
}

void TVODTableManager::ReloadHeaders() {
    RaiseNotAvailable("ReloadHeaders");
}

// No size comes back, not even 0, so the failure can't pass for an empty table.
int64_t TVODTableManager::GetFilesSize(bool includePublished) {
    RaiseNotAvailable("GetFilesSize");
}
