#pragma once
// Errors of the data-access layer and the two hooks the user interface
// installs: the application's exception handler and the login dialog.

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

class TComponent;
class TObject;

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// A failure while applying one update; carries the native error code and
// the code of the update error before it (0 for none).
class EUpdateError : public EDatabaseError {
public:
    EUpdateError(std::string message, std::string context, int32_t errorCode, int32_t previousError)
        : EDatabaseError(std::move(message)),
          context_(std::move(context)),
          errorCode_(errorCode),
          previousError_(previousError) {}
    const std::string& Context() const { return context_; }
    int32_t ErrorCode() const { return errorCode_; }
    int32_t PreviousError() const { return previousError_; }

private:
    std::string context_;
    int32_t errorCode_;
    int32_t previousError_;
};

// Raises EDatabaseError with Msg, prefixed by "Name: " when Component is
// given and has a name.
[[noreturn]] void DatabaseError(std::string_view Msg, const TComponent* Component = nullptr);
// The same with each "%s" of Pattern replaced, left to right, by the next
// argument.
[[noreturn]] void DatabaseErrorFmt(std::string_view Pattern,
                                   std::initializer_list<std::string_view> Args,
                                   const TComponent* Component = nullptr);
std::string FormatDbMessage(std::string_view Pattern, std::initializer_list<std::string_view> Args);

// The application's exception handler. Call ApplicationHandleException from
// inside a catch block: it hands the exception being handled to the hook,
// except EAbort, which is never shown. The user interface installs a hook
// that shows the message; without one the message is recorded and can be
// read with LastHandledExceptionMessage (headless runs and tests).
using TApplicationExceptionHook = std::function<void(TObject* Sender, std::exception_ptr E)>;
void SetApplicationExceptionHook(TApplicationExceptionHook Hook);
void ApplicationHandleException(TObject* Sender);
const std::string& LastHandledExceptionMessage();

// The user-name-and-password login dialog. It edits UserName and Password
// and answers whether the user confirmed. The user interface installs it;
// RunLoginDialog answers false ("not handled") when none is installed, and
// otherwise true with Continue set to the dialog's answer.
using TLoginDialogHook = std::function<bool(const std::string& DatabaseName, std::string& UserName,
                                            std::string& Password)>;
void SetLoginDialogHook(TLoginDialogHook Hook);
bool RunLoginDialog(const std::string& DatabaseName, std::string& UserName, std::string& Password,
                    bool& Continue);
