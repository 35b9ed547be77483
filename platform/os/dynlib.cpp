#include "platform/os/dynlib.h"

#include <dlfcn.h>

#include "platform/rtl/win1252.h"

namespace {

// dlerror answers each failure once and a later success clears nothing, so
// the text is kept here per thread and reset by every successful call.
thread_local std::string lastError;

void RecordFailure(const char* fallback) {
    const char* text = dlerror();
    lastError = win1252::FromUtf8(text ? text : fallback);
}

}  // namespace

TLibraryHandle LoadDynamicLibrary(const std::string& fileName) {
    dlerror();
    if (fileName.empty()) {
        // dlopen of no name answers the program itself, never a library.
        lastError = "No library file name was given";
        return nullptr;
    }
    void* handle = dlopen(win1252::ToUtf8(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        RecordFailure("The library could not be loaded");
        return nullptr;
    }
    lastError.clear();
    return handle;
}

void* GetLibrarySymbol(TLibraryHandle library, const std::string& name) {
    if (!library) {
        lastError = "The library is not loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(library, name.c_str());
    if (!address) {
        // A symbol may legally be at address 0; exported functions never are.
        RecordFailure(("undefined symbol: " + name).c_str());
        return nullptr;
    }
    lastError.clear();
    return address;
}

bool FreeDynamicLibrary(TLibraryHandle library) {
    if (!library) {
        lastError = "The library is not loaded";
        return false;
    }
    dlerror();
    if (dlclose(library) != 0) {
        RecordFailure("The library could not be released");
        return false;
    }
    lastError.clear();
    return true;
}

std::string LastLibraryErrorText() {
    return lastError;
}
