/*
 * Passes a session's events to the assigned handlers, copies store files to and from streams, and
 * releases the tables of registered objects. Progress makes a round trip: session methods such as
 * UpdateProgressPercent hand over to the Progress object, whose DoProgress, DoStatusMessage and
 * DoLogMessage call back into the session, which fires the event. The handler's answer returns the
 * same way, and the two copy methods stop when it is false. SuspendEvents and ResumeEvents must
 * come in pairs, since they share one set of saved handlers.
 */
#include "engine/storage/vodsessionmgr.h"

#include <cmath>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodstoremgr.h"

namespace {

// Upper bound of one read or write in both copy methods. Progress is updated once per chunk, so
// this also sets how soon a handler can stop a copy.
constexpr int32_t kStoreChunkSize = 65536;

// Rounds to the nearest whole percent: 65536 of 100000 bytes is 65.536 and gives 66. The cast to
// double keeps the division from truncating to 0. A size of zero or less gives 100, which also
// avoids dividing by zero.
int32_t PercentOf(int64_t done, int64_t size) {
    return size > 0 ? static_cast<int32_t>(std::lround(static_cast<double>(done) / size * 100))
                    : 100;
}

}  // namespace

// ---- TVODSessionProgress ----------------------------------------------------

uint32_t TVODSessionProgress::GetTickCount() {
    return session_->GetTickCount();
}

uint32_t TVODSessionProgress::GetElapsedTicks(uint32_t start, uint32_t now) {
    return session_->GetElapsedTicks(start, now);
}

// The percentage comes from Info(), where UpdateProgressPercent or ReportProgress put it
// beforehand.
bool TVODSessionProgress::DoProgress() {
    return session_->DoProgress(Info().Percent);
}

void TVODSessionProgress::DoStatusMessage(const std::string& text) {
    session_->DoStatusMessage(text);
}

void TVODSessionProgress::DoLogMessage(const std::string& text) {
    session_->DoLogMessage(text);
}

// ---- TVODSessionManager -----------------------------------------------------

TVODSessionManager::TVODSessionManager()
    : Databases(std::make_unique<TVODHandleObjects>(4096, false)),
      Stores(std::make_unique<TVODHandleObjects>(4096, false)),
      Cursors(std::make_unique<TVODHandleObjects>(16384, false)),
      Statements(std::make_unique<TVODHandleObjects>(8192, false)),
      Procedures(std::make_unique<TVODHandleObjects>(4096, false)),
      Scripts(std::make_unique<TVODHandleObjects>(8192, false)),
      Progress(std::make_unique<TVODSessionProgress>(this)) {}

// Progress goes last on purpose. Left to the members' reverse declaration order, it would be
// destroyed before the tables, while objects in them are still being freed.
TVODSessionManager::~TVODSessionManager() {
    ReleaseObject(Scripts);
    ReleaseObject(Procedures);
    ReleaseObject(Statements);
    ReleaseObject(Cursors);
    ReleaseObject(Stores);
    ReleaseObject(Databases);
    ReleaseObject(Progress);
}

// The handler can change user, password and continueLogin through the references; without a
// handler they come back as they were passed.
bool TVODSessionManager::DoLogin(std::string& user, std::string& password, bool& continueLogin) {
    bool result = false;
    if (OnLogin)
        OnLogin(user, password, continueLogin, result);
    return result;
}

bool TVODSessionManager::DoProgress(int32_t percent) {
    bool continueWork = true;
    if (OnProgress)
        OnProgress(percent, continueWork);
    return continueWork;
}

void TVODSessionManager::DoStatusMessage(const std::string& text) {
    if (OnStatusMessage)
        OnStatusMessage(text);
}

void TVODSessionManager::DoLogMessage(const std::string& text) {
    if (OnLogMessage)
        OnLogMessage(text);
}

// The text ends up in the brackets of the store message. A read failure on file a.txt in store
// Docs reads "Error with the store Docs (Error reading from the file a.txt)".
void TVODSessionManager::RaiseStoreError(const std::string& storeName, const std::string& text) {
    RaiseVODError(voderr::Store, voderr::StoreMsg, {"store", storeName, text});
}

void TVODSessionManager::RaiseFileReadError(const std::string& storeName,
                                            const std::string& fileName) {
    RaiseStoreError(storeName, ComposeMessage("Error reading from the file %s", {fileName}));
}

void TVODSessionManager::RaiseFileWriteError(const std::string& storeName,
                                             const std::string& fileName) {
    RaiseStoreError(storeName, ComposeMessage("Error writing to the file %s", {fileName}));
}

void TVODSessionManager::RaiseInputStreamError(const std::string& storeName,
                                               const std::string& fileName) {
    RaiseStoreError(storeName,
                    ComposeMessage("Error reading the file %s from the input stream", {fileName}));
}

void TVODSessionManager::RaiseOutputStreamError(const std::string& storeName,
                                                const std::string& fileName) {
    RaiseStoreError(storeName,
                    ComposeMessage("Error writing the file %s to the output stream", {fileName}));
}

// The base only records the texts and sets the flag; it takes no lock and performs no login.
void TVODSessionManager::OpenSession(const std::string& processText, const std::string& sessionName,
                                     const std::string& sessionDescription) {
    IsOpen = true;
    ProcessText = processText;
    SessionName = sessionName;
    SessionDescription = sessionDescription;
}

// The caller's variable is cleared before Close runs, so if Close throws, the caller is not left
// with a pointer it might close again. A null manager is accepted and does nothing.
void TVODSessionManager::CloseDatabase(TVODDatabaseManager*& manager) {
    TVODDatabaseManager* closing = manager;
    manager = nullptr;
    if (closing)
        closing->Close();
}

void TVODSessionManager::CloseStore(TVODStoreManager*& manager) {
    TVODStoreManager* closing = manager;
    manager = nullptr;
    if (closing)
        closing->Close();
}

void TVODSessionManager::StartProgress() {
    Progress->StartProgress();
}

// The percentage must be stored before UpdateProgress runs, because DoProgress reads it from
// Info() when the event fires.
bool TVODSessionManager::UpdateProgressPercent(int32_t percent) {
    Progress->Info().Percent = percent;
    return UpdateProgress();
}

bool TVODSessionManager::UpdateProgress() {
    return Progress->UpdateProgress();
}

bool TVODSessionManager::ReportProgress(int32_t percent) {
    Progress->Info().Percent = percent;
    return Progress->ReportProgress();
}

void TVODSessionManager::FinishProgress() {
    Progress->FinishProgress();
}

void TVODSessionManager::StatusMessage(const std::string& text, bool force) {
    Progress->StatusMessage(text, force);
}

void TVODSessionManager::LogMessage(const std::string& text) {
    Progress->LogMessage(text);
}

// Calls do not stack: a second call before ResumeEvents would move the emptied handlers over the
// saved ones and lose them.
void TVODSessionManager::SuspendEvents() {
    saved_.OnLogin = std::move(OnLogin);
    saved_.OnProgress = std::move(OnProgress);
    saved_.OnStatusMessage = std::move(OnStatusMessage);
    saved_.OnLogMessage = std::move(OnLogMessage);
    saved_.OnScriptPause = std::move(OnScriptPause);
    saved_.OnScriptFinish = std::move(OnScriptFinish);
    // A moved-from std::function is valid but its content is unspecified, so each event is set to
    // null explicitly. The null tests in the Do methods depend on this.
    OnLogin = nullptr;
    OnProgress = nullptr;
    OnStatusMessage = nullptr;
    OnLogMessage = nullptr;
    OnScriptPause = nullptr;
    OnScriptFinish = nullptr;
}

// Overwrites every event, so a handler assigned while events were suspended is replaced by the
// saved one.
void TVODSessionManager::ResumeEvents() {
    OnLogin = std::move(saved_.OnLogin);
    OnProgress = std::move(saved_.OnProgress);
    OnStatusMessage = std::move(saved_.OnStatusMessage);
    OnLogMessage = std::move(saved_.OnLogMessage);
    OnScriptPause = std::move(saved_.OnScriptPause);
    OnScriptFinish = std::move(saved_.OnScriptFinish);
}

// While the handler runs, work it starts on this session fires no login, progress, message or
// script event.
void TVODSessionManager::DoScriptPause(int32_t line, const std::string& error, bool& paused) {
    SuspendEvents();
    try {
        // The handler is called from saved_, since SuspendEvents has just emptied OnScriptPause
        // itself.
        if (saved_.OnScriptPause)
            saved_.OnScriptPause(line, error, paused);
    } catch (...) {
        // Without this, a throwing handler would leave the session with no events at all.
        ResumeEvents();
        throw;
    }
    ResumeEvents();
}

void TVODSessionManager::DoScriptFinish(bool stopped) {
    if (OnScriptFinish)
        OnScriptFinish(stopped);
}

void TVODSessionManager::ReportStoreCopy(int32_t kind, const std::string& storeName,
                                         const std::string& fileName) {
    switch (kind) {
        case 0:
            StatusMessage(ComposeMessage("%s the file %s in the %s %s...",
                                         {"Copying", fileName, "store", storeName}),
                          false);
            break;
        case 1:
            StatusMessage(ComposeMessage("The %s of the file %s in the %s %s did not complete",
                                         {"copy", fileName, "store", storeName}),
                          false);
            break;
        // Any kind other than 0 and 1 counts as success.
        default:
            StatusMessage(ComposeMessage("The file %s in the %s %s was %s successfully",
                                         {fileName, "store", storeName, "copied"}),
                          false);
    }
}

// The try blocks nest by what must be undone: the innermost cancels the read, the middle one ends
// progress and reports the failure, the outer one closes the store. Bytes already written to the
// stream stay there after a stop or a failure.
void TVODSessionManager::SaveStoreFileToStream(const std::string& storeName,
                                               const std::string& fileName, TVODStream& stream) {
    TVODStoreManager* store = OpenStore(storeName);
    try {
        ReportStoreCopy(0, storeName, fileName);
        // Stands outside the middle try, so FinishProgress runs only after StartProgress has
        // returned.
        StartProgress();
        bool continueWork = true;
        try {
            TVODMemoryStream chunk;
            chunk.SetCapacity(kStoreChunkSize);
            int64_t size = store->BeginReadFile(fileName);
            try {
                int64_t done = 0;
                while (continueWork && done < size) {
                    chunk.Clear();
                    // The last chunk is the remainder: 100000 bytes are read as 65536 and then
                    // 34464.
                    int32_t want =
                        static_cast<int32_t>(std::min<int64_t>(kStoreChunkSize, size - done));
                    int32_t got = store->ReadFile(chunk, want);
                    // A count of zero would leave done unchanged and loop forever. A count above
                    // the chunk's size would make WriteData read past the bytes the chunk holds.
                    if (got <= 0 || got > chunk.GetSize())
                        RaiseInputStreamError(storeName, fileName);
                    done += got;
                    // A stop takes effect at the loop test, so the chunk just read is still
                    // written to the stream.
                    continueWork = UpdateProgressPercent(PercentOf(done, size));
                    if (stream.WriteData(chunk.Memory(), got) != got)
                        RaiseOutputStreamError(storeName, fileName);
                }
                // Reached after a stop as well as after a full copy; only an exception leads to
                // CancelReadFile.
                store->EndReadFile();
            } catch (...) {
                // The transfer's own failure is the one to report.
                try {
                    // An exception from the cancel is swallowed so that it cannot replace the one
                    // rethrown below.
                    store->CancelReadFile();
                } catch (...) {
                }
                throw;
            }
        } catch (...) {
            FinishProgress();
            ReportStoreCopy(1, storeName, fileName);
            throw;
        }
        FinishProgress();
        // A stop is not an exception: the method returns normally and only the status message
        // tells that the copy did not complete.
        ReportStoreCopy(continueWork ? 2 : 1, storeName, fileName);
    } catch (...) {
        CloseStore(store);
        throw;
    }
    CloseStore(store);
}

// Unwinds in the same three layers as SaveStoreFileToStream, but a stop here discards the file.
void TVODSessionManager::SaveStreamToStoreFile(const std::string& storeName,
                                               const std::string& fileName, TVODStream& stream) {
    TVODStoreManager* store = OpenStore(storeName);
    try {
        ReportStoreCopy(0, storeName, fileName);
        StartProgress();
        bool continueWork = true;
        try {
            TVODMemoryStream chunk;
            chunk.SetCapacity(kStoreChunkSize);
            // Only what lies after the current position is copied. If nothing does, the loop is
            // skipped and EndWriteFile completes an empty file.
            int64_t size = stream.GetSize() - stream.GetPosition();
            store->BeginWriteFile(fileName);
            try {
                int64_t done = 0;
                while (continueWork && done < size) {
                    int32_t want =
                        static_cast<int32_t>(std::min<int64_t>(kStoreChunkSize, size - done));
                    // The chunk needs its full size first, because ReadData writes straight into
                    // its memory.
                    chunk.SetSize(want);
                    int32_t got = stream.ReadData(chunk.Memory(), want);
                    if (got <= 0)
                        RaiseInputStreamError(storeName, fileName);
                    // A short read is allowed: the chunk is trimmed to the bytes received and the
                    // loop asks for the rest.
                    chunk.SetSize(got);
                    chunk.SetPosition(0);
                    if (store->WriteFile(chunk, got) != got)
                        RaiseOutputStreamError(storeName, fileName);
                    // Counted only once the store has taken the whole chunk, so the percentage
                    // covers written bytes.
                    done += got;
                    continueWork = UpdateProgressPercent(PercentOf(done, size));
                }
                // A stop answered on the last chunk also cancels, even though all bytes were
                // written by then.
                if (continueWork) {
                    store->EndWriteFile();
                } else {
                    // A copy stopped part-way leaves no partial file behind.
                    store->CancelWriteFile();
                }
            } catch (...) {
                try {
                    store->CancelWriteFile();
                } catch (...) {
                }
                throw;
            }
        } catch (...) {
            FinishProgress();
            ReportStoreCopy(1, storeName, fileName);
            throw;
        }
        FinishProgress();
        ReportStoreCopy(continueWork ? 2 : 1, storeName, fileName);
    } catch (...) {
        CloseStore(store);
        throw;
    }
    CloseStore(store);
}

// ---- TVODDatabaseManager ----------------------------------------------------

TVODDatabaseManager::TVODDatabaseManager()
    : Cursors(std::make_unique<TVODHandleObjects>(4096, false)),
      Statements(std::make_unique<TVODHandleObjects>(2048, false)),
      Procedures(std::make_unique<TVODHandleObjects>(1024, false)),
      Scripts(std::make_unique<TVODHandleObjects>(2048, false)) {}

// Frees through the tables without calling Close, so a derived class's Close does not run from
// here.
TVODDatabaseManager::~TVODDatabaseManager() {
    ReleaseObject(Scripts);
    ReleaseObject(Procedures);
    ReleaseObject(Statements);
    ReleaseObject(Cursors);
}

// The flag drops first, so IsOpen is already false while the registered objects are being freed.
void TVODDatabaseManager::Close() {
    IsOpen = false;
    Scripts->FreeAll();
    Procedures->FreeAll();
    Statements->FreeAll();
    Cursors->FreeAll();
}

// ---- statement, procedure and script managers -------------------------------

TVODStatementManager::TVODStatementManager() = default;
// Defined here because the header only forward-declares TVODParamValues, and destroying the
// unique_ptr needs the complete type. The procedure and script managers follow the same pattern.
TVODStatementManager::~TVODStatementManager() = default;

// Creation waits for the first call because CreateParams is pure virtual and cannot be reached
// from the base constructor. The reference stays valid for the manager's lifetime, as params_ is
// not replaced once set.
TVODParamValues& TVODStatementManager::Params() {
    if (!params_)
        params_ = CreateParams();
    return *params_;
}

TVODProcedureManager::TVODProcedureManager() = default;
TVODProcedureManager::~TVODProcedureManager() = default;

// CreateParams must return an object, since the result is dereferenced without a test.
TVODParamValues& TVODProcedureManager::Params() {
    if (!params_)
        params_ = CreateParams();
    return *params_;
}

TVODScriptManager::TVODScriptManager() = default;
TVODScriptManager::~TVODScriptManager() = default;

// Later calls return the same object, so values set through one reference are seen through the
// next.
TVODParamValues& TVODScriptManager::Params() {
    if (!params_)
        params_ = CreateParams();
    return *params_;
}
