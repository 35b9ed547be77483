#pragma once
// Dynamic libraries: load a shared library, look up its exported symbols
// and release it. Libraries are loaded with every symbol bound at once
// (so a library with unresolved references fails to load instead of
// failing later at a call) and with their symbols kept private to them.
// Loading the same file twice answers the same handle; the library stays
// until every load is released.
//
// Failures never raise: each answers null or False and leaves the
// system's text of the failure, read with LastLibraryErrorText, for the
// calling thread.

#include <string>

using TLibraryHandle = void*;

// Loads the library of a file name (Windows-1252); null on failure.
TLibraryHandle LoadDynamicLibrary(const std::string& fileName);
// The address of an exported symbol; null when the library does not export
// it or the handle is null.
void* GetLibrarySymbol(TLibraryHandle library, const std::string& name);
// Releases one load of the library; False on failure or a null handle.
bool FreeDynamicLibrary(TLibraryHandle library);
// The text of the last failure of the three calls above on this thread
// (Windows-1252); empty when the last call succeeded.
std::string LastLibraryErrorText();
