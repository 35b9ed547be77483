/*
 * Defines how an engine error is raised, carried and worded. A caller picks a code and a pattern
 * from voderr and hands them to RaiseVODError with the arguments; ComposeMessage fills the pattern
 * and the result is thrown as an EVODException. Nothing ties a code to its pattern or checks the
 * number of arguments: a missing one leaves "%s" in the text and a surplus one is dropped without
 * notice. Changing the order of placeholders in a pattern therefore means changing each place that
 * uses it.
 */
#pragma once
// The engine's single exception class and its message formatter. Engine
// code never returns error results: it raises EVODException with a numeric
// code and a message composed from one of the patterns below.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

// Fills a message pattern: each "%s" or "%S" is replaced, left to right, by
// the next argument. There is no other placeholder and no escape; inserted
// text is not scanned again; a placeholder without an argument stays.
std::string ComposeMessage(std::string_view pattern, const std::vector<std::string>& args);
// Takes views, so numbers must be turned into text by the caller. The views are read only during
// the call, and temporaries in the braced list live long enough for that.
std::string ComposeMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// Holds the message twice: the base class gets the displayed text with its prefix, while ErrorMsg
// keeps the text without it, so a handler can raise it again without doubling the prefix.
class EVODException : public Exception {
public:
    // The displayed message is "VadorirOR Error #<code> " + message for codes
    // 1 to 9999 and the message alone for every other code.
    EVODException(int32_t errorCode, std::string errorMsg);
    // Line and column are stored beside the message and are not added to its text. A message that
    // should show them must already contain them, as one made from CompileMsg does.
    static EVODException CreateAtPosition(int32_t errorCode, std::string errorMsg, int32_t line,
                                          int32_t column);

    int32_t ErrorCode() const { return errorCode_; }
    // The reference points into the exception object and must not outlive it.
    const std::string& ErrorMsg() const { return errorMsg_; }
    // Line and Column are both 0 unless the exception was made by CreateAtPosition.
    int32_t Line() const { return line_; }
    int32_t Column() const { return column_; }

private:
    int32_t errorCode_;
    std::string errorMsg_;
    int32_t line_ = 0;
    int32_t column_ = 0;
};

// Raises EVODException with the message composed from pattern and args.
[[noreturn]] void RaiseVODError(int32_t code, std::string_view pattern,
                                std::initializer_list<std::string_view> args = {});

// Engine error codes and their message patterns. Where a code has a second
// pattern, it adds the parent object (" in the %s %s").
namespace voderr {

// Filled with the code in decimal. The trailing space separates the number from the message, which
// is appended directly. The codes below run from 100 to 1400, so each of them gets the prefix.
inline constexpr char kPrefixPattern[] = "VadorirOR Error #%s ";

inline constexpr int32_t Metadata = 100;
// Three arguments: the object's kind, its name and a detail. Many patterns below share this shape,
// with the detail last in parentheses.
inline constexpr char MetadataMsg[] = "There is an error in the metadata for the %s %s (%s)";
// The parent's kind and name go before the detail, not after it, so moving from MetadataMsg to
// this pattern means inserting two arguments in the middle of the list.
inline constexpr char MetadataInMsg[] =
    "There is an error in the metadata for the %s %s in the %s %s (%s)";
// Not a pattern but a ready detail text without placeholders, to be passed as an argument such as
// the last one of MetadataMsg.
inline constexpr char RepairRequiredDetail[] =
    "A write operation did not complete and a repair is required";
inline constexpr int32_t Update = 101;
inline constexpr char UpdateMsg[] = "There was an error updating the %s %s (%s)";
inline constexpr char ReadOnlyFileDetail[] = "The file is read-only";
inline constexpr int32_t SystemObject = 200;
inline constexpr char SystemObjectMsg[] =
    "This operation cannot be performed on the system %s %s or any privileges granted to it";
inline constexpr char SystemObjectInMsg[] =
    "This operation cannot be performed on the system %s %s in the %s %s or any privileges "
    "granted to it";
inline constexpr int32_t StillReferenced = 201;
// Five arguments, the third being a past participle that completes "cannot be", for example
// "dropped".
inline constexpr char StillReferencedMsg[] =
    "The %s %s cannot be %s because it is still referenced by the %s %s";
// This pattern and StillReferencedInMsg both take seven arguments but in a different order. Here
// the parent belongs to the referencing object and comes last, and the participle is third.
inline constexpr char StillReferencedByInMsg[] =
    "The %s %s cannot be %s because it is still referenced by the %s %s in the %s %s";
// Here the parent belongs to the referenced object, so the participle moves to fifth place. Mixing
// this up with StillReferencedByInMsg still fills every placeholder and yields a wrong sentence
// with no error.
inline constexpr char StillReferencedInMsg[] =
    "The %s %s in the %s %s cannot be %s because it is still referenced by the %s %s";
// Nine arguments: referenced object, its parent, participle, referencing object, its parent.
inline constexpr char StillReferencedInByInMsg[] =
    "The %s %s in the %s %s cannot be %s because it is still referenced by the %s %s in the "
    "%s %s";
inline constexpr int32_t ConfigObject = 202;
inline constexpr char ConfigObjectMsg[] = "An error occurred with the %s %s (%s)";
inline constexpr int32_t Lock = 300;
inline constexpr char LockMsg[] = "Cannot lock the %s %s for %s access";
// The access word stays last, after the parent's kind and name; UnlockInMsg follows the same
// order.
inline constexpr char LockInMsg[] = "Cannot lock the %s %s in the %s %s for %s access";
inline constexpr int32_t Unlock = 301;
inline constexpr char UnlockMsg[] = "Cannot unlock the %s %s for %s access";
inline constexpr char UnlockInMsg[] = "Cannot unlock the %s %s in the %s %s for %s access";
inline constexpr int32_t AlreadyExists = 400;
inline constexpr char AlreadyExistsMsg[] = "The %s %s already exists";
inline constexpr char AlreadyExistsInMsg[] = "The %s %s already exists in the %s %s";
inline constexpr int32_t NotFound = 401;
inline constexpr char NotFoundMsg[] = "The %s %s does not exist";
inline constexpr char NotFoundInMsg[] = "The %s %s does not exist in the %s %s";
// A further pattern for NotFound that adds the path as its third argument, not a parent object.
inline constexpr char PathNotFoundMsg[] = "The path specified for the %s %s does not exist (%s)";
inline constexpr int32_t NotOpen = 402;
inline constexpr char NotOpenMsg[] =
    "The %s %s must be open in order to perform this operation (%s)";
inline constexpr int32_t ReadOnly = 403;
inline constexpr char ReadOnlyMsg[] =
    "The %s %s is read-only and this operation cannot be performed (%s)";
inline constexpr int32_t Transaction = 404;
// The whole explanation is the single argument; no object is named.
inline constexpr char TransactionMsg[] = "Transaction error: %s";
inline constexpr int32_t MaximumReached = 405;
// "%ss" is a placeholder followed by a plain letter s that forms the plural: "table" gives
// "tables". Pass the singular.
inline constexpr char MaximumReachedMsg[] = "The maximum number of %ss has been reached (%s)";
inline constexpr char MaximumReachedInMsg[] =
    "The maximum number of %ss in the %s %s has been reached (%s)";
inline constexpr int32_t InvalidIdentifier = 406;
inline constexpr char InvalidIdentifierMsg[] = "Invalid %s identifier '%s'";
inline constexpr char InvalidIdentifierInMsg[] = "Invalid %s identifier '%s' in the %s %s";
inline constexpr int32_t Full = 407;
inline constexpr char FullMsg[] = "The %s %s is full (%s)";
inline constexpr int32_t MustBeClosed = 408;
inline constexpr char MustBeClosedMsg[] =
    "The %s %s cannot be open when performing this operation (%s)";
// This code has no pattern beside it; RaiseVODError accepts any text as the pattern, so the caller
// supplies the wording.
inline constexpr int32_t SessionConfig = 409;
inline constexpr int32_t NotLoggedIn = 500;
inline constexpr char NotLoggedInMsg[] =
    "A user must be logged in in order to perform this operation (%s)";
inline constexpr int32_t LoginFailed = 501;
inline constexpr char LoginFailedMsg[] = "Login failed (%s)";
inline constexpr int32_t AdminRequired = 502;
inline constexpr char AdminRequiredMsg[] =
    "Administrator privileges are required to perform this operation (%s)";
inline constexpr int32_t NoPrivilege = 503;
inline constexpr char NoPrivilegeMsg[] =
    "The current user does not have the proper privileges to perform this operation (%s)";
inline constexpr int32_t MaxSessions = 504;
// The argument in parentheses is the limit as text, not a detail.
inline constexpr char MaxSessionsMsg[] =
    "The maximum number of concurrent sessions (%s) has been reached";
// Starting and stopping share one code, so a handler that looks only at ErrorCode cannot tell
// which of the two failed.
inline constexpr int32_t JobStartStop = 505;
inline constexpr char JobStartMsg[] = "The %s %s cannot be started (%s)";
inline constexpr char JobStopMsg[] = "The %s %s cannot be stopped (%s)";
inline constexpr int32_t SessionLock = 506;
inline constexpr char SessionLockMsg[] = "Cannot lock the session manager (ID: %s)";
inline constexpr int32_t FileManager = 600;
inline constexpr char FileManagerMsg[] = "File manager error (%s)";
inline constexpr int32_t Corrupt = 601;
inline constexpr char CorruptMsg[] = "The %s %s is corrupt (%s)";
inline constexpr int32_t Compile = 700;
// Line and column are text arguments here, in second and third place. Filling them does not set
// Line() and Column(); that takes CreateAtPosition.
inline constexpr char CompileMsg[] = "An error was found in the %s at line %s and column %s (%s)";
inline constexpr int32_t Debugger = 701;
inline constexpr char DebuggerMsg[] = "Debugger error (%s)";
inline constexpr int32_t Statement = 900;
// Starts directly with line and column, with no name before them; RoutineMsg and CursorMsg put a
// name first.
inline constexpr char StatementMsg[] =
    "An error occurred with the statement at line %s and column %s (%s)";
inline constexpr int32_t Routine = 901;
inline constexpr char RoutineMsg[] =
    "An error occurred with the %s routine at line %s and column %s (%s)";
inline constexpr int32_t View = 902;
inline constexpr char ViewMsg[] = "An error occurred with the view %s (%s)";
inline constexpr int32_t Import = 904;
// Six arguments, the file first and then the object's kind and name. ExportMsg names the object
// first and the file third.
inline constexpr char ImportMsg[] =
    "Error importing the file %s into the %s %s at line %s and column %s (%s)";
inline constexpr int32_t Export = 905;
inline constexpr char ExportMsg[] = "Error exporting the %s %s to the file %s (%s)";
inline constexpr int32_t Cursor = 1000;
inline constexpr char CursorMsg[] =
    "An error occurred with the cursor %s at line %s and column %s (%s)";
inline constexpr int32_t Filter = 1001;
inline constexpr char FilterMsg[] = "A filter error occurred (%s)";
inline constexpr int32_t Locate = 1002;
inline constexpr char LocateMsg[] = "A locate error occurred (%s)";
inline constexpr int32_t CursorStream = 1003;
inline constexpr char CursorStreamMsg[] = "An error occurred in the cursor stream (%s)";
inline constexpr int32_t Constraint = 1004;
// Shares the Constraint code with ConstraintMsg but takes four arguments and no detail, as the
// reason is already in the wording.
inline constexpr char NotNullMsg[] = "The %s %s in the %s %s cannot be NULL";
inline constexpr char ConstraintMsg[] = "The %s %s for the %s %s has been violated (%s)";
inline constexpr int32_t RowLock = 1005;
// The row patterns, from here to RowNotVisibleMsg, take just the kind and name of the object
// holding the row.
inline constexpr char RowLockMsg[] = "Cannot lock the row in the %s %s";
inline constexpr int32_t RowUnlock = 1006;
inline constexpr char RowUnlockMsg[] = "Cannot unlock the row in the %s %s";
inline constexpr int32_t RowDeleted = 1007;
inline constexpr char RowDeletedMsg[] = "The row has been deleted since last cached for the %s %s";
inline constexpr int32_t RowModified = 1008;
inline constexpr char RowModifiedMsg[] =
    "The row has been modified since last cached for the %s %s";
inline constexpr int32_t CursorConstraint = 1009;
// Has no placeholder, so RaiseVODError can be called with its default empty argument list; "(s)"
// is plain text.
inline constexpr char CursorConstraintMsg[] =
    "The cursor is constrained and this row violates the current cursor constraint "
    "condition(s)";
inline constexpr int32_t RowNotVisible = 1010;
inline constexpr char RowNotVisibleMsg[] = "The row is no longer visible in the %s %s";
inline constexpr int32_t Value = 1011;
inline constexpr char ValueMsg[] = "An error occurred with the %s %s (%s)";
inline constexpr int32_t Compress = 1200;
inline constexpr char CompressMsg[] = "An error occurred while compressing data (%s)";
inline constexpr int32_t Uncompress = 1201;
inline constexpr char UncompressMsg[] = "An error occurred while uncompressing data (%s)";
inline constexpr int32_t Backup = 1300;
// From here to StoreMsg the patterns take kind, name and detail. CachedUpdatesMsg has the word
// "cursor" built in and takes only a name and a detail.
inline constexpr char BackupMsg[] = "Error backing up the %s %s (%s)";
inline constexpr int32_t Restore = 1301;
inline constexpr char RestoreMsg[] = "Error restoring the %s %s (%s)";
inline constexpr int32_t Publish = 1302;
inline constexpr char PublishMsg[] = "Error publishing the %s %s (%s)";
inline constexpr int32_t Unpublish = 1303;
inline constexpr char UnpublishMsg[] = "Error unpublishing the %s %s (%s)";
inline constexpr int32_t SaveUpdates = 1304;
inline constexpr char SaveUpdatesMsg[] = "Error saving updates for the %s %s (%s)";
inline constexpr int32_t LoadUpdates = 1305;
inline constexpr char LoadUpdatesMsg[] = "Error loading the updates for the %s %s (%s)";
inline constexpr int32_t Store = 1306;
inline constexpr char StoreMsg[] = "Error with the %s %s (%s)";
inline constexpr int32_t CachedUpdates = 1307;
inline constexpr char CachedUpdatesMsg[] = "Error caching updates for the cursor %s (%s)";
inline constexpr int32_t FormatString = 1400;
// The format string is inserted as an argument and is not scanned again, so any "%s" inside it
// shows up unchanged in the message.
inline constexpr char FormatStringMsg[] = "Error in the format string %s (%s)";

}  // namespace voderr
