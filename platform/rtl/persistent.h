#pragma once
// TPersistent: an object whose settings can be copied from another object
// with Assign. A class that knows how to take another class's settings
// overrides Assign; one that knows how to give its own to another class
// overrides AssignTo. When neither knows, Assign raises EConvertError
// "Cannot assign a <source class> to a <target class>".

#include "platform/rtl/object.h"

class TPersistent : public TObject {
    VOD_CLASS(TPersistent, TObject)

public:
    virtual void Assign(const TPersistent* source);
    // The object this one belongs to (a collection for its items, an owner
    // component), or nullptr.
    virtual TPersistent* GetOwner() const { return nullptr; }

protected:
    virtual void AssignTo(TPersistent* dest) const;
    [[noreturn]] void AssignError(const TPersistent* source) const;
};
