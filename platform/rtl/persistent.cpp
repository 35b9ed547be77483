/*
 * Assign turns the request round to the source's AssignTo, whose default raises the error on the
 * target, so the message names both classes; a null source reads "nil".
 */
#include "platform/rtl/persistent.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TPersistent)

void TPersistent::Assign(const TPersistent* source) {
    if (source == nullptr)
        AssignError(nullptr);
    source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const {
    dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
    const std::string from = source ? source->ClassName() : std::string("nil");
    throw EConvertError("Cannot assign a " + from + " to a " + ClassName());
}
