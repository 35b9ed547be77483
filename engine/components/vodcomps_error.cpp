/*
 * Sorts exceptions at the boundary between the engine and the dataset library. VODRaiseConverted
 * and VODGuardCaught rethrow the exception in flight to learn its type, so both may only be called
 * while one is being handled.
 */
#include "engine/components/vodcomps.h"

#include "engine/foundation/vodcommon.h"

EVODError::EVODError(const EVODException& E)
    : EDatabaseError(E.Message()),
      errorCode_(E.ErrorCode()),
      errorMsg_(E.ErrorMsg()),
      line_(E.Line()),
      column_(E.Column()) {}

EVODError::EVODError(const std::exception& E)
    : EDatabaseError(E.what()), errorCode_(9999), errorMsg_(E.what()) {}

void VODRaiseConverted() {
    try {
        throw;
    } catch (const EAbort&) {
        throw;
    } catch (const EDatabaseError&) {
        // EVODError lands here too, so an error that passed an inner guard is not wrapped twice.
        throw;
    } catch (const EVODException& E) {
        throw EVODError(E);
    } catch (const std::exception& E) {
        throw EVODError(E);
    }
}

bool VODGuardCaught(TVODAbortRule Rule) {
    try {
        throw;
    } catch (const EVODAbortException&) {
        if (Rule == TVODAbortRule::Silent)
            Abort();
        return false;
    } catch (const std::exception&) {
        VODRaiseConverted();
    }
}

bool VODGuard(const std::function<void()>& Action, TVODAbortRule Rule) {
    return VODGuardInPlace(Action, Rule);
}
