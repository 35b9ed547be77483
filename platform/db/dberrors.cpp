/*
 * Formats and throws database errors, and passes caught exceptions and login prompts to hooks the
 * application installs. DatabaseErrorFmt() fills in the pattern and leaves the component prefix
 * and the throw to DatabaseError(). The hooks and last message are function-local statics, created
 * on first use, so they also work during static initialization.
 */
#include "platform/db/dberrors.h"

#include "platform/rtl/component.h"

namespace {

TApplicationExceptionHook& ExceptionHook() {
    static TApplicationExceptionHook hook;
    return hook;
}

std::string& LastMessage() {
    static std::string message;
    return message;
}

TLoginDialogHook& LoginHook() {
    static TLoginDialogHook hook;
    return hook;
}

}  // namespace

std::string FormatDbMessage(std::string_view Pattern,
                            std::initializer_list<std::string_view> Args) {
    std::string result;
    auto arg = Args.begin();
    for (size_t i = 0; i < Pattern.size(); ++i) {
        // "Field '%s' not found" with {"Age"} gives "Field 'Age' not found". A placeholder without
        // an argument vanishes, surplus arguments are ignored, and any other '%', even a trailing
        // one, is copied.
        if (Pattern[i] == '%' && i + 1 < Pattern.size() && Pattern[i + 1] == 's') {
            if (arg != Args.end()) {
                result += *arg++;
            }
            ++i;
        } else {
            result += Pattern[i];
        }
    }
    return result;
}

void DatabaseError(std::string_view Msg, const TComponent* Component) {
    // A named component prefixes the text, as in "Orders: Record not found".
    if (Component != nullptr && !Component->Name().empty()) {
        throw EDatabaseError(Component->Name() + ": " + std::string(Msg));
    }
    throw EDatabaseError(std::string(Msg));
}

void DatabaseErrorFmt(std::string_view Pattern, std::initializer_list<std::string_view> Args,
                      const TComponent* Component) {
    DatabaseError(FormatDbMessage(Pattern, Args), Component);
}

void SetApplicationExceptionHook(TApplicationExceptionHook Hook) {
    ExceptionHook() = std::move(Hook);
}

void ApplicationHandleException(TObject* Sender) {
    // Must be called from inside a catch block; elsewhere there is no current exception and
    // nothing happens.
    std::exception_ptr e = std::current_exception();
    if (!e) {
        return;
    }
    try {
        std::rethrow_exception(e);
    } catch (const EAbort&) {
        return;  // the silent exception is never shown
    } catch (const std::exception& ex) {
        // The text is kept only when no hook is installed.
        if (!ExceptionHook()) {
            LastMessage() = ex.what();
            return;
        }
    } catch (...) {
        if (!ExceptionHook()) {
            LastMessage() = "Unknown exception";
            return;
        }
    }
    ExceptionHook()(Sender, e);
}

const std::string& LastHandledExceptionMessage() {
    return LastMessage();
}

void SetLoginDialogHook(TLoginDialogHook Hook) {
    LoginHook() = std::move(Hook);
}

bool RunLoginDialog(const std::string& DatabaseName, std::string& UserName, std::string& Password,
                    bool& Continue) {
    if (!LoginHook()) {
        return false;
    }
    // The hook works on copies, so if it throws, the caller's strings stay unchanged. Otherwise
    // they are written back even when Continue is false. A false return means no hook, with
    // Continue untouched.
    std::string user = UserName;
    std::string password = Password;
    Continue = LoginHook()(DatabaseName, user, password);
    UserName = user;
    Password = password;
    return true;
}
