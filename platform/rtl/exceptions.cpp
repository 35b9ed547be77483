/*
 * Throws the default EAbort, whose message reads "Operation aborted".
 */
#include "platform/rtl/exceptions.h"

void Abort() {
    throw EAbort();
}
