// The session's status reporters, execution reports, error and event
// logging and error raisers.

#include <cctype>
#include <cstdlib>

#include "engine/foundation/voddatetime.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodformat.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "platform/rtl/textcase.h"

namespace {

// Composes the status texts for the phases of an operation, writes errors and events to the
// configuration's log and throws the session's errors. The short Report methods mostly supply
// words; ReportObject, ReportPrivilege and ReportFile pick the pattern by phase and pass the text
// to StatusMessage. Status texts, log messages and event descriptions go through
// MaskPasswordClauses, which replaces quoted passwords. LogError and LogErrorOnce share
// loggedError_, so that an exception caught at several levels need not be logged at each of them.
// LogEvent filters and fills the records and hands them to the log manager.
constexpr char kStartedPattern[] = "%s the %s %s...";
constexpr char kFailedPattern[] = "The %s of the %s %s did not complete";
// Takes its words in another order than the two patterns above: type and name come first and the
// participle third. The words "module", "M1" and "created" give "The module M1 was created
// successfully". The other completed patterns shift the participle in the same way, so a changed
// pattern needs its argument lists changed with it.
constexpr char kCompletedPattern[] = "The %s %s was %s successfully";
constexpr char kOnStartedPattern[] = "%s the %s %s on the %s %s...";
constexpr char kOnFailedPattern[] = "The %s of the %s %s on the %s %s did not complete";
constexpr char kOnCompletedPattern[] = "The %s %s was %s successfully on the %s %s";
constexpr char kFileStartedPattern[] = "%s the file %s in the %s %s...";
constexpr char kFileFailedPattern[] = "The %s of the file %s in the %s %s did not complete";
constexpr char kFileCompletedPattern[] = "The file %s in the %s %s was %s successfully";
constexpr char kPasswordKeyword[] = "PASSWORD";
// Brings its own quotes, because it replaces the whole literal including the quotes around it.
constexpr char kPasswordPlaceholder[] = "'<Password>'";
// The product type of every log record: characters 4 to 9 of "VODRADARA".
constexpr char kProductType[] = "RADARA";
// Logged for exceptions that are not engine exceptions and so have no code of their own.
constexpr int32_t kUnknownErrorCode = 9999;

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127. The underscore counts as part of a word, so the end of MY_PASSWORD is not
// taken for the keyword.
bool IsWordChar(char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
}

// The conversion to double comes before the division, so fractions of a second survive: 1500 ms
// gives 1.5, where an integer division would give 1.
std::string SecondsText(uint32_t elapsedMs) {
    return DoubleToLocaleText(static_cast<double>(elapsedMs) / 1000);
}

}  // namespace

// Looks for the whole word PASSWORD in any letter case, followed by optional white space and a
// quoted literal, and puts the placeholder in place of the literal. Keyword and spacing stay as
// they were written, and several clauses in one text are each masked. A keyword with no literal
// behind it is left alone.
std::string MaskPasswordClauses(const std::string& text) {
    const size_t keyword = sizeof(kPasswordKeyword) - 1;
    // Text before `copied` is in result already; the rest is appended in
    // runs, so a text without a password clause is copied once.
    std::string result;
    size_t copied = 0;
    size_t i = 0;
    // Written as a sum because text.size() - keyword would wrap around to a huge value for a text
    // shorter than the eight letters of the keyword. A keyword that ends exactly at the end of the
    // text is still examined.
    while (i + keyword <= text.size()) {
        // The keyword's first letter in either case, before the full test.
        static_assert(kPasswordKeyword[0] == 'P');
        // Both neighbours are tested, and the start and end of the text count as word boundaries.
        // OLDPASSWORD fails on the letter before the keyword and PASSWORDS on the one after it.
        const bool atWord =
            (text[i] == 'P' || text[i] == 'p') && (i == 0 || !IsWordChar(text[i - 1])) &&
            AnsiSameText(std::string_view(text).substr(i, keyword), kPasswordKeyword) &&
            (i + keyword == text.size() || !IsWordChar(text[i + keyword]));
        if (!atWord) {
            ++i;
            continue;
        }
        size_t j = i + keyword;
        while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j])))
            ++j;
        // Nothing is replaced here. The scan goes on at the character that stopped the search,
        // which may itself begin another keyword; since j lies behind the keyword, the loop still
        // advances.
        if (j >= text.size() || text[j] != '\'') {
            i = j;
            continue;
        }
        // The literal runs to its closing quote; doubled quotes stay inside.
        size_t end = j + 1;
        // In 'a''b' the opening quote is at offset 0. The pair at offsets 2 and 3 is stepped over
        // as one, and the loop stops at the closing quote at offset 5. Without a closing quote,
        // end reaches text.size().
        while (end < text.size()) {
            if (text[end] == '\'') {
                if (end + 1 < text.size() && text[end + 1] == '\'') {
                    end += 2;
                    continue;
                }
                break;
            }
            ++end;
        }
        // Copies everything since the last literal up to, but not including, the opening quote at
        // j, so the keyword itself is kept.
        result.append(text, copied, j - copied);
        result += kPasswordPlaceholder;
        // The scan resumes behind the closing quote, so the word PASSWORD inside a literal is not
        // examined. A literal that is never closed is masked through to the end of the text.
        i = end < text.size() ? end + 1 : end;
        copied = i;
    }
    // Appends the tail behind the last literal, or the whole text if nothing was masked. When a
    // literal ended the text, copied equals text.size(), which append accepts as a start position
    // and which adds nothing.
    result.append(text, copied, std::string::npos);
    return result;
}

// ---- status messages ------------------------------------------------------------

void TVODLocalSessionManager::StatusMessage(const std::string& text, bool force) {
    // Masking happens before the base class gets the text, so whatever it does with the message
    // works on the masked form.
    TVODEngineSessionManager::StatusMessage(MaskPasswordClauses(text), force);
}

void TVODLocalSessionManager::LogMessage(const std::string& text) {
    TVODEngineSessionManager::LogMessage(MaskPasswordClauses(text));
}

// The three words are one action in three forms, and the phase decides which is used: "Creating"
// when it starts, "creation" when it fails, "created" otherwise. A phase that is neither Started
// nor Failed is reported as completed.
void TVODLocalSessionManager::ReportObject(int32_t phase, const char* verb, const char* noun,
                                           const char* done, const TVODConfigObject& object,
                                           const std::string& detail) {
    // The texts are composed only while someone listens to them.
    if (!OnStatusMessage)
        return;
    const std::string type = object.GetTypeName();
    std::string name = object.GetName();
    // The detail becomes part of the name and so shows up in all three patterns: name "T1" with
    // detail "step 2" reads "T1 - step 2".
    if (!detail.empty())
        name += " - " + detail;
    switch (phase) {
        case vodphase::Started:
            StatusMessage(ComposeMessage(kStartedPattern, {verb, type, name}), false);
            break;
        case vodphase::Failed:
            StatusMessage(ComposeMessage(kFailedPattern, {noun, type, name}), false);
            break;
        default:
            StatusMessage(ComposeMessage(kCompletedPattern, {type, name, done}), false);
            break;
    }
}

// Names two things: type and name say what is granted or revoked, and target says on which object.
// The failed text takes the noun first and the completed text takes the participle third, so the
// argument lists differ from case to case although the pieces are the same.
void TVODLocalSessionManager::ReportPrivilege(int32_t phase, const char* verb, const char* noun,
                                              const char* done, const std::string& type,
                                              const std::string& name,
                                              const TVODConfigObject& target) {
    const std::string targetType = target.GetTypeName();
    const std::string targetName = target.GetName();
    switch (phase) {
        case vodphase::Started:
            StatusMessage(
                ComposeMessage(kOnStartedPattern, {verb, type, name, targetType, targetName}),
                false);
            break;
        case vodphase::Failed:
            StatusMessage(
                ComposeMessage(kOnFailedPattern, {noun, type, name, targetType, targetName}),
                false);
            break;
        default:
            StatusMessage(
                ComposeMessage(kOnCompletedPattern, {type, name, done, targetType, targetName}),
                false);
            break;
    }
}

// The file name stands before the store in every phase, while the word for the action moves: it
// comes first when the operation starts or fails and last when it completes, as in "The file F1 in
// the store S1 was copied successfully".
void TVODLocalSessionManager::ReportFile(int32_t phase, const char* verb, const char* noun,
                                         const char* done, const TVODConfigObject& store,
                                         const std::string& fileName) {
    const std::string type = store.GetTypeName();
    const std::string name = store.GetName();
    switch (phase) {
        case vodphase::Started:
            StatusMessage(ComposeMessage(kFileStartedPattern, {verb, fileName, type, name}), false);
            break;
        case vodphase::Failed:
            StatusMessage(ComposeMessage(kFileFailedPattern, {noun, fileName, type, name}), false);
            break;
        default:
            StatusMessage(ComposeMessage(kFileCompletedPattern, {fileName, type, name, done}),
                          false);
            break;
    }
}

void TVODLocalSessionManager::ReportCreating(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Creating", "creation", "created", object);
}

void TVODLocalSessionManager::ReportAltering(int32_t phase, const TVODConfigObject& object,
                                             const std::string& detail) {
    ReportObject(phase, "Altering", "alteration", "altered", object, detail);
}

void TVODLocalSessionManager::ReportDropping(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Dropping", "drop", "dropped", object);
}

void TVODLocalSessionManager::ReportRenaming(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Renaming", "rename", "renamed", object);
}

void TVODLocalSessionManager::ReportEmptying(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Emptying", "empty", "emptied", object);
}

void TVODLocalSessionManager::ReportVerifying(int32_t phase, const TVODConfigObject& object,
                                              const std::string& detail) {
    ReportObject(phase, "Verifying", "verify", "verified", object, detail);
}

void TVODLocalSessionManager::ReportOptimizing(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Optimizing", "optimization", "optimized", object);
}

void TVODLocalSessionManager::ReportImporting(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Importing", "import", "imported", object);
}

void TVODLocalSessionManager::ReportExporting(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Exporting", "export", "exported", object);
}

void TVODLocalSessionManager::ReportBackingUp(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Backing up", "back up", "backed up", object);
}

void TVODLocalSessionManager::ReportRestoring(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Restoring", "restore", "restored", object);
}

void TVODLocalSessionManager::ReportMigrating(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Migrating", "migrate", "migrated", object);
}

void TVODLocalSessionManager::ReportPublishing(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Publishing", "publish", "published", object);
}

void TVODLocalSessionManager::ReportUnpublishing(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Unpublishing", "unpublish", "unpublished", object);
}

// The verb brings its own preposition, because the started pattern puts "the" directly behind it:
// "Saving updates for the" and then type and name. The completed text has no room for the updates
// and says only that the object was saved. ReportLoadingUpdates works the same way.
void TVODLocalSessionManager::ReportSavingUpdates(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Saving updates for", "updates save", "saved", object);
}

void TVODLocalSessionManager::ReportLoadingUpdates(int32_t phase, const TVODConfigObject& object) {
    ReportObject(phase, "Loading updates for", "updates load", "loaded", object);
}

// Uses patterns of its own because the second object follows "to", where the privilege patterns
// say "on". The order of the arguments matches theirs: the action comes first when the comparison
// starts or fails, and between the two objects when it completes.
void TVODLocalSessionManager::ReportComparing(int32_t phase, const TVODConfigObject& object,
                                              const TVODConfigObject& other) {
    const std::string type = object.GetTypeName();
    const std::string name = object.GetName();
    const std::string otherType = other.GetTypeName();
    const std::string otherName = other.GetName();
    switch (phase) {
        case vodphase::Started:
            StatusMessage(ComposeMessage("%s the %s %s to the %s %s...",
                                         {"Comparing", type, name, otherType, otherName}),
                          false);
            break;
        case vodphase::Failed:
            StatusMessage(ComposeMessage("The %s of the %s %s to the %s %s did not complete",
                                         {"comparison", type, name, otherType, otherName}),
                          false);
            break;
        default:
            StatusMessage(ComposeMessage("The %s %s was %s successfully to the %s %s",
                                         {type, name, "compared", otherType, otherName}),
                          false);
            break;
    }
}

void TVODLocalSessionManager::ReportGrantingPrivilege(int32_t phase, const TVODConfigObject& object,
                                                      const std::string& privilege) {
    ReportPrivilege(phase, "Granting", "grant", "granted", "privilege", privilege, object);
}

void TVODLocalSessionManager::ReportRevokingPrivilege(int32_t phase, const TVODConfigObject& object,
                                                      const std::string& privilege) {
    ReportPrivilege(phase, "Revoking", "revoke", "revoked", "privilege", privilege, object);
}

// The role takes the place of the privilege and the user that of the target object, so the two
// parameters are handed on in reverse order. Swapping them would report the user as granted on the
// role.
void TVODLocalSessionManager::ReportGrantingRole(int32_t phase, const TVODConfigObject& user,
                                                 const TVODConfigObject& role) {
    ReportPrivilege(phase, "Granting", "grant", "granted", role.GetTypeName(), role.GetName(),
                    user);
}

void TVODLocalSessionManager::ReportRevokingRole(int32_t phase, const TVODConfigObject& user,
                                                 const TVODConfigObject& role) {
    ReportPrivilege(phase, "Revoking", "revoke", "revoked", role.GetTypeName(), role.GetName(),
                    user);
}

void TVODLocalSessionManager::ReportCopyingFile(int32_t phase, const TVODConfigObject& store,
                                                const std::string& fileName) {
    ReportFile(phase, "Copying", "copy", "copied", store, fileName);
}

void TVODLocalSessionManager::ReportRenamingFile(int32_t phase, const TVODConfigObject& store,
                                                 const std::string& fileName) {
    ReportFile(phase, "Renaming", "rename", "renamed", store, fileName);
}

void TVODLocalSessionManager::ReportDeletingFile(int32_t phase, const TVODConfigObject& store,
                                                 const std::string& fileName) {
    ReportFile(phase, "Deleting", "deletion", "deleted", store, fileName);
}

// Fits a setting into the object pattern by passing what as the type and the word "setting" as the
// name. SetMigrator passes "migrator", which gives "The migrator setting was set successfully".
void TVODLocalSessionManager::ReportSettingSet(const std::string& what) {
    StatusMessage(ComposeMessage(kCompletedPattern, {what, "setting", "set"}), false);
}

// Takes no phase, as do ReportEnabled and ReportDisabled: each has only the completed text, so it
// belongs after the change has succeeded.
void TVODLocalSessionManager::ReportReset(const TVODConfigObject& object) {
    StatusMessage(
        ComposeMessage(kCompletedPattern, {object.GetTypeName(), object.GetName(), "reset"}),
        false);
}

void TVODLocalSessionManager::ReportEnabled(const TVODConfigObject& object) {
    StatusMessage(
        ComposeMessage(kCompletedPattern, {object.GetTypeName(), object.GetName(), "enabled"}),
        false);
}

void TVODLocalSessionManager::ReportDisabled(const TVODConfigObject& object) {
    StatusMessage(
        ComposeMessage(kCompletedPattern, {object.GetTypeName(), object.GetName(), "disabled"}),
        false);
}

void TVODLocalSessionManager::ReportExecution(int32_t phase, const std::string& statement,
                                              int32_t rowsAffected, bool hasRows,
                                              uint32_t elapsedMs, bool timed) {
    std::string text;
    const std::string rows = IntToText(rowsAffected);
    if (phase == vodphase::Started)
        text = ComposeMessage("Executing the %s...", {statement});
    else if (phase == vodphase::Failed && !timed)
        text = ComposeMessage("The execution of the %s did not complete", {statement});
    else if (phase == vodphase::Failed && hasRows)
        text = ComposeMessage(
            "The execution of the %s did not complete, %s rows were affected in %s seconds",
            {statement, rows, SecondsText(elapsedMs)});
    else if (phase == vodphase::Failed)
        text =
            ComposeMessage("The execution of the %s did not complete and was stopped at %s seconds",
                           {statement, SecondsText(elapsedMs)});
    else if (!timed)
        text = ComposeMessage("The %s was executed successfully", {statement});
    else if (hasRows)
        text =
            ComposeMessage("The %s was executed successfully, %s rows were affected in %s seconds",
                           {statement, rows, SecondsText(elapsedMs)});
    else
        text = ComposeMessage("The %s was executed successfully in %s seconds",
                              {statement, SecondsText(elapsedMs)});
    StatusMessage(text, false);
}

// ---- logging --------------------------------------------------------------------

void TVODLocalSessionManager::LogError(const std::exception& error, int32_t operationCode) {
    // Remembers the exception being handled, for LogErrorOnce to compare with. This works only
    // when LogError is called while a handler is active; elsewhere current_exception returns null
    // and there is nothing to match later. The exception is remembered even if LogEvent then
    // filters the record out.
    loggedError_ = std::current_exception();
    // The pointer form of dynamic_cast yields null for other exception types instead of throwing,
    // so those fall through to their what() text and the general code.
    if (const auto* engineError = dynamic_cast<const EVODException*>(&error))
        LogEvent(vodlogcat::Error, operationCode, engineError->ErrorMsg(),
                 engineError->ErrorCode());
    else
        LogEvent(vodlogcat::Error, operationCode, error.what(), kUnknownErrorCode);
}

// Meant for an outer handler that may receive an exception which an inner one has already logged
// and rethrown. The comparison is by exception object and not by text, so a new exception with the
// same message is logged again.
void TVODLocalSessionManager::LogErrorOnce(const std::exception& error, int32_t operationCode) {
    const std::exception_ptr handled = std::current_exception();
    const bool logged = handled && handled == loggedError_;
    // Cleared on a match too, so one logged exception suppresses a single repeat, and the stored
    // pointer no longer keeps the exception object alive. If the error does get logged, LogError
    // stores it anew.
    loggedError_ = nullptr;
    if (!logged)
        LogError(error, operationCode);
}

// Returns without a word when the category is switched off or the log is not open, so callers need
// no test of their own. The category is settled first, then filtered, and only then is the record
// filled and written.
void TVODLocalSessionManager::LogEvent(int32_t category, int32_t operationCode,
                                       const std::string& message, int32_t errorCode) {
    // Has to come before the category filter: these two codes count as warnings whatever the
    // caller passed, so a session that logs errors but not warnings skips them. The code itself
    // stays in the record.
    if (errorCode == voderr::RowModified || errorCode == voderr::RowNotVisible)
        category = vodlogcat::Warning;
    if (!Settings->HasLogCategory(category))
        return;
    // Without an open log (the session failed to open) there is nowhere to
    // write.
    if (!logManager_ || !logManager_->IsOpen() || !logEvent_)
        return;
    // One record is reused for all events. Each field must therefore be set again here or in
    // FillLogEventSession; one left out would carry the value of the event before it.
    TVODLogEvent& event = *logEvent_;
    event.Category = category;
    event.Function = operationCode;
    event.ErrorCode = errorCode;
    event.Description = MaskPasswordClauses(message);
    event.LogTimeStamp = GetCurrentTimestampValue(false);
    FillLogEventSession(event);
    logManager_->WriteEvent(event);
}

// LogEvent drops events while the log is closed, so a warning that comes that early is queued in
// pendingWarnings_ with its operation code instead of being lost. The message through LogMessage
// goes out at once in either case.
void TVODLocalSessionManager::LogRestoredFile(int32_t operationCode, const std::string& text) {
    LogMessage(text);
    if (logManager_ && logManager_->IsOpen())
        LogEvent(vodlogcat::Warning, operationCode, text, 0);
    else
        pendingWarnings_.emplace_back(operationCode, text);
}

// Fills the part of the record that describes the session and not the event. The values are taken
// at the time of the call, so a changed user or session name shows from the next event on.
void TVODLocalSessionManager::FillLogEventSession(TVODLogEvent& event) {
    event.Version = TVODEngineManager::EngineVersion;
    event.Build = TVODEngineManager::EngineBuild;
    event.ProductType = kProductType;
    event.User = currentUserName_;
    event.Process = ProcessText;
    // Asked for at each event and not kept with the session, so the record names the thread that
    // does the logging.
    event.ThreadID = static_cast<int32_t>(TVODEnvironment::ThreadIdentifier());
    event.SessionID = SessionID();
    event.SessionName = SessionName;
    event.SessionDescription = SessionDescription;
    // Set to their empty values each time, because the record is reused from one event to the
    // next.
    event.IPAddress.clear();
    event.Encrypted = false;
}

// ---- raisers --------------------------------------------------------------------

void TVODLocalSessionManager::RaiseConfigurationError(const std::string& text) {
    // Throws the caller's text as it is, where the raisers below fill the pattern that belongs to
    // their error code.
    throw EVODException(voderr::SessionConfig, text);
}

// The operation text is masked before it enters the exception, because the message also reaches
// handlers that never log it, where the masking in LogEvent would not apply.
void TVODLocalSessionManager::RaiseNotLoggedIn(const std::string& operation) {
    RaiseVODError(voderr::NotLoggedIn, voderr::NotLoggedInMsg, {MaskPasswordClauses(operation)});
}

void TVODLocalSessionManager::RaiseLoginFailed(const std::string& reason) {
    RaiseVODError(voderr::LoginFailed, voderr::LoginFailedMsg, {reason});
}

void TVODLocalSessionManager::RaiseAdministratorRequired(const std::string& operation) {
    RaiseVODError(voderr::AdminRequired, voderr::AdminRequiredMsg,
                  {MaskPasswordClauses(operation)});
}

// config_ may still be null when this is raised. The type then falls back to a fixed word and the
// name to the one in Settings, so the caller gets the read-only error and not a null access.
void TVODLocalSessionManager::RaiseConfigurationReadOnly(const std::string& operation) {
    RaiseVODError(
        voderr::ReadOnly, voderr::ReadOnlyMsg,
        {config_ ? config_->GetTypeName() : "configuration",
         config_ ? config_->GetName() : Settings->GetConfigName(), MaskPasswordClauses(operation)});
}

void TVODLocalSessionManager::RaiseInsufficientPrivileges(const std::string& operation) {
    RaiseVODError(voderr::NoPrivilege, voderr::NoPrivilegeMsg, {MaskPasswordClauses(operation)});
}

void TVODLocalSessionManager::RaiseObjectError(const TVODConfigObject& object,
                                               const std::string& detail) {
    RaiseVODError(voderr::ConfigObject, voderr::ConfigObjectMsg,
                  {object.GetTypeName(), object.GetName(), detail});
}

// Differs from RaiseObjectError in its code and pattern, so that a handler can tell store errors
// from those of other configuration objects by the code alone.
void TVODLocalSessionManager::RaiseStoreObjectError(const TVODConfigObject& store,
                                                    const std::string& detail) {
    RaiseVODError(voderr::Store, voderr::StoreMsg, {store.GetTypeName(), store.GetName(), detail});
}

void TVODLocalSessionManager::RaiseRemoteStoreTarget(const TVODConfigObject& store) {
    RaiseStoreObjectError(store, "A remote store cannot be the target of a local operation");
    // RaiseStoreObjectError never returns, but the compiler cannot know that of a
    // virtual call.
    std::abort();
}

// Only the detail is composed here; RaiseStoreObjectError adds the type and name of the store.
void TVODLocalSessionManager::RaiseStoreFileReadError(const TVODConfigObject& store,
                                                      const std::string& fileName) {
    RaiseStoreObjectError(store, ComposeMessage("Error reading from the file %s", {fileName}));
    // Reached only if an override of RaiseStoreObjectError returned. The process then ends, and
    // the caller does not go on as if the read had worked.
    std::abort();
}

void TVODLocalSessionManager::RaiseStoreFileWriteError(const TVODConfigObject& store,
                                                       const std::string& fileName) {
    RaiseStoreObjectError(store, ComposeMessage("Error writing to the file %s", {fileName}));
    std::abort();
}
