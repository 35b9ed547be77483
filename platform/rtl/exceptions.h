#pragma once
// The base exception family of the runtime. Every exception the system
// raises on purpose derives from Exception, which carries a message in
// Windows-1252 text; catching Exception catches them all.

#include <stdexcept>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }

private:
    std::string message_;
};

#define VOD_DECLARE_EXCEPTION(Name, Base) \
    class Name : public Base {            \
    public:                               \
        using Base::Base;                 \
    }

// Text that cannot be read as the number, date or value asked for.
VOD_DECLARE_EXCEPTION(EConvertError, Exception);
// A list index out of range, a duplicate refused, a sorted list misused.
VOD_DECLARE_EXCEPTION(EListError, Exception);
// An operation on a component or property that its state does not allow.
VOD_DECLARE_EXCEPTION(EComponentError, Exception);
VOD_DECLARE_EXCEPTION(EPropertyError, Exception);
VOD_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VOD_DECLARE_EXCEPTION(EInvalidPointer, Exception);
VOD_DECLARE_EXCEPTION(EClassNotFound, Exception);
// Arithmetic failures.
VOD_DECLARE_EXCEPTION(EMathError, Exception);
VOD_DECLARE_EXCEPTION(EInvalidOp, EMathError);
VOD_DECLARE_EXCEPTION(EZeroDivide, EMathError);
VOD_DECLARE_EXCEPTION(EOverflow, EMathError);
VOD_DECLARE_EXCEPTION(EUnderflow, EMathError);
VOD_DECLARE_EXCEPTION(EIntError, Exception);
VOD_DECLARE_EXCEPTION(EDivByZero, EIntError);
VOD_DECLARE_EXCEPTION(ERangeError, EIntError);
VOD_DECLARE_EXCEPTION(EIntOverflow, EIntError);
// Streams and files.
VOD_DECLARE_EXCEPTION(EStreamError, Exception);
VOD_DECLARE_EXCEPTION(EReadError, EStreamError);
VOD_DECLARE_EXCEPTION(EWriteError, EStreamError);
VOD_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
VOD_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
VOD_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
VOD_DECLARE_EXCEPTION(EInOutError, Exception);
// Variants used with a type they cannot take.
VOD_DECLARE_EXCEPTION(EVariantError, Exception);

// The silent exception: it unwinds like any other, but the application's
// handler shows nothing for it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

// Raises EAbort.
[[noreturn]] void Abort();
