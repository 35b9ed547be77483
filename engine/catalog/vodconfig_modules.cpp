/*
 * Binds a module object, stored with a path and a lock slot, to the library file behind it and
 * calls the functions that library exports. AddLoadReference and ReleaseLoadReference count the
 * uses and tell the host when a load begins and ends, and Load adds the checks, the callback and
 * the entry points of one kind. The call methods take an address through Entry, exchange text or
 * parameter blocks and turn a failed answer into an exception. TVODModuleLink drives this for its
 * owner in a fixed order: find the module, load it, open an instance, later close it and unload.
 */
#include "engine/catalog/vodconfig_modules.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "engine/catalog/vodconfig_migrators.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_textfilters.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodversion.h"
#include "engine/storage/vodfilemgr.h"

namespace {

// The names stand in the order of TVODEntryPoint, because EntryPointName uses the enumeration
// value as the index. An entry inserted in one place only would make a call run a function with
// another signature.
constexpr const char* kEntryPointNames[kVODEntryPointCount] = {"ValidateVODModule",
                                                               "ValidateVODModuleCharacterSet",
                                                               "SetVODModuleCallbackFunction",
                                                               "OpenVODModule",
                                                               "GetVODModuleErrorMsg",
                                                               "CloseVODModule",
                                                               "CallVODRoutine",
                                                               "GetVODOutputParams",
                                                               "CallVODTextFilter",
                                                               "GetVODOutputText",
                                                               "CallVODWordGenerator",
                                                               "GetVODParams",
                                                               "SetVODParams",
                                                               "GetVODObjectNames",
                                                               "GetVODCreateObjectStatement",
                                                               "GetVODTableNames",
                                                               "GetVODCreateTableStatement",
                                                               "GetVODIndexNames",
                                                               "GetVODCreateIndexStatement",
                                                               "GetVODTriggerNames",
                                                               "GetVODCreateTriggerStatement",
                                                               "GetVODViewNames",
                                                               "GetVODCreateViewStatement",
                                                               "GetVODFunctionNames",
                                                               "GetVODCreateFunctionStatement",
                                                               "GetVODProcedureNames",
                                                               "GetVODCreateProcedureStatement",
                                                               "GetVODRowsToInsert",
                                                               "GetVODInsertStatement"};

// The module lock area of the configuration's lock file and the bytes of
// one slot.
constexpr int64_t kModuleLockBase = 50343938;
constexpr int64_t kModuleLockSize = 4096;
// The first version whose module streams hold the lock slot.
constexpr int64_t kLockSlotVersion = 20400;

// These texts are the inner part of an error. RaiseModuleError puts the finished text into the
// general configuration object message, after the type and name of the module.
constexpr char kLoadErrorMsg[] = "The module could not be loaded (OS Error: %s)";
constexpr char kCallErrorMsg[] = "An error occurred with the module call %s (OS Error: %s)";
constexpr char kExecutionErrorMsg[] = "Execution Error: %s";
constexpr char kNotKindMsg[] = "The module is not a %s module";
constexpr char kNotCharsetMsg[] = "The module is not compiled to use the %s character set";
constexpr char kOutsideFolderMsg[] = "The module path %s leads outside the configuration folder";

// The kinds a library is asked for, in the order GetModuleKind tries them.
constexpr int32_t kModuleKinds[] = {vodmodule::ExternalRoutines, vodmodule::TextFilter,
                                    vodmodule::WordGenerator, vodmodule::Migrator};

}  // namespace

const char* EntryPointName(TVODEntryPoint entry) {
    return kEntryPointNames[static_cast<int32_t>(entry)];
}

// Answers null when the root does not act as a module host, so callers test the result and do
// without the host's services.
TVODModuleHost* ModuleHostOf(const TVODConfigObject& object) {
    return dynamic_cast<TVODModuleHost*>(object.Root());
}

// The first argument is the pointer RegisterCallback handed over, and it must be cast back to
// exactly the type it was given as. A null object answers 0. A module without a host answers 1,
// since there is nobody to tell.
TVODModuleBool ModuleCallback(void* moduleObject, int32_t kind, void* data,
                              int32_t* value) noexcept {
    // Nothing may unwind into the library: every error is swallowed and
    // answered as failure.
    try {
        auto* module = static_cast<TVODModule*>(moduleObject);
        if (!module)
            return 0;
        TVODModuleHost* host = ModuleHostOf(*module);
        if (!host)
            return 1;
        // The library may pass no value. The host then gets this local zero, so it never has to
        // deal with a null pointer.
        int32_t ignored = 0;
        host->NotifyModuleCallback(*module, kind, data, value ? *value : ignored);
        return 1;
    } catch (...) {
        return 0;
    }
}

// The one stream serves parameter blocks in both directions, so its contents last only until the
// next call that sends or fetches a block on this module.
TVODModule::TVODModule(TVODConfigRoot* root)
    : TVODLockableConfigObject(root), paramsStream_(std::make_unique<TVODMemoryStream>()) {}

TVODModule::~TVODModule() {
    // A host that fails to take back its lock cannot stop the module going.
    try {
        ReleaseLoadReference(true);
    } catch (...) {
    }
}

// ---- errors -------------------------------------------------------------

void TVODModule::RaiseModuleError(const std::string& message) const {
    // The errors raised for a module pass through here and share one code. They differ only in the
    // text.
    throw EVODException(voderr::ConfigObject,
                        ComposeMessage(voderr::ConfigObjectMsg, {GetTypeName(), Name(), message}));
}

void TVODModule::RaiseLoadError(const std::string& osError) const {
    RaiseModuleError(ComposeMessage(kLoadErrorMsg, {osError}));
}

void TVODModule::RaiseCallError(const std::string& entryName, const std::string& osError) const {
    RaiseModuleError(ComposeMessage(kCallErrorMsg, {entryName, osError}));
}

void TVODModule::RaiseExecutionError(const std::string& text) const {
    RaiseModuleError(ComposeMessage(kExecutionErrorMsg, {text}));
}

// ---- overrides ----------------------------------------------------------

void TVODModule::Assign(const TVODConfigObject& source, bool copyCompiled) {
    // Only the path is taken over from another module. The lock slot stays as it is, because two
    // modules with one slot would lock the same bytes.
    TVODLockableConfigObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODModule*>(&source))
        path_ = other->path_;
}

void TVODModule::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODLockableConfigObject::SaveToStream(stream, brief);
    // The slot is always written, whereas LoadFromStream reads it only from streams new enough to
    // hold it.
    stream.WriteString(path_);
    stream.WriteInteger(lockSlot_);
}

void TVODModule::LoadFromStream(TVODMemoryStream& stream) {
    // Kept before anything is read, as the comparison at the end needs the path the present
    // library was loaded from.
    std::string previous = path_;
    TVODLockableConfigObject::LoadFromStream(stream);
    stream.ReadString(path_, false);
    // A stream of version 20399 ends before the slot, so reading an integer there would run past
    // the module's data. Slot 0 means that the module locks nothing.
    lockSlot_ = GetVersion() >= kLockSlotVersion ? stream.ReadInteger() : 0;
    storedPath_ = path_;
    hasStoredPath_ = true;
    // Another process changed the path: the library loaded from the old one
    // goes, and the next use loads the new one.
    if (path_ != previous && libraryHandle_)
        ReleaseLoadReference(true);
}

int64_t TVODModule::GetMemorySize() const {
    return TVODLockableConfigObject::GetMemorySize() + TextMemorySize(path_);
}

void TVODModule::Validate() {
    TVODLockableConfigObject::Validate();
    // A path is refused when it is given (a new module, a changed path),
    // never when a stored one is loaded: one bad module must not keep the
    // whole configuration from loading. Loading its library refuses it.
    if (!hasStoredPath_ || path_ != storedPath_)
        GetFullPath();
}

// Asks each list that can refer to a module to register its objects as dependents. Without a host
// there are no lists to ask.
void TVODModule::FindDependents() {
    TVODModuleHost* host = ModuleHostOf(*this);
    if (!host)
        return;
    // The casts give the braced list one element type, which the loop needs. A host may answer
    // null for a list it does not have.
    for (TVODConfigObjects* list :
         {host->GetDatabases(), static_cast<TVODConfigObjects*>(host->GetTextFilters()),
          static_cast<TVODConfigObjects*>(host->GetWordGenerators()),
          static_cast<TVODConfigObjects*>(host->GetMigrators())}) {
        if (list)
            list->RegisterIfReferencing(*this);
    }
}

// Must run while the module still has its old name. A filter that stores "Zip" is found by
// comparing that text with the module's name, so had the module already become "Pack", the filter
// would not match and would keep a name that no longer exists.
void TVODModule::NotifyRename(const std::string& newName) {
    TVODModuleHost* host = ModuleHostOf(*this);
    if (!host)
        return;
    for (TVODConfigObjects* list :
         {host->GetDatabases(), static_cast<TVODConfigObjects*>(host->GetTextFilters()),
          static_cast<TVODConfigObjects*>(host->GetWordGenerators()),
          static_cast<TVODConfigObjects*>(host->GetMigrators())}) {
        if (list)
            list->UpdateReferenceName(*this, newName);
    }
}

// Walks the same four lists as FindDependents and NotifyRename. A new kind of object that refers
// to modules has to be added to all three.
void TVODModule::NotifyDrop() {
    TVODModuleHost* host = ModuleHostOf(*this);
    if (!host)
        return;
    for (TVODConfigObjects* list :
         {host->GetDatabases(), static_cast<TVODConfigObjects*>(host->GetTextFilters()),
          static_cast<TVODConfigObjects*>(host->GetWordGenerators()),
          static_cast<TVODConfigObjects*>(host->GetMigrators())}) {
        if (list)
            list->RemoveReference(*this);
    }
}

// Slots count from 1 and each covers 4096 bytes: slot 1 starts at 50343938, slot 2 at 50348034 and
// slot 3 at 50352130. The product is formed in 64 bits, so a high slot number does not overflow.
// The result 0 means no lock, as it does in GetLockLength.
int64_t TVODModule::GetLockOffset(int32_t kind) const {
    if (lockSlot_ <= 0 || (kind != vodlock::Shared && kind != vodlock::Exclusive))
        return 0;
    return (static_cast<int64_t>(lockSlot_) - 1) * kModuleLockSize + kModuleLockBase;
}

int64_t TVODModule::GetLockLength(int32_t kind) const {
    // Slot 0 would reach into the stores' area below: a module without a
    // slot locks nothing.
    if (lockSlot_ <= 0 || (kind != vodlock::Shared && kind != vodlock::Exclusive))
        return 0;
    return kModuleLockSize;
}

// Writes the path as it is stored, so a relative path stays relative and the statement can be run
// in another configuration folder. The lock slot is left out.
std::string TVODModule::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    return "CREATE MODULE " + ConfigSQLName(Name()) + "\r\nPATH " + ConfigSQLLiteral(path_) +
           ConfigDescriptionLine(Description());
}

std::string TVODModule::GetDropSQL(bool includeReferences, bool referencesOnly) const {
    return "DROP MODULE " + ConfigSQLName(Name());
}

// ---- settings -----------------------------------------------------------

void TVODModule::SetPath(const std::string& path) {
    // File names are case-sensitive here, so a change of case is a change.
    if (path_ == path)
        return;
    path_ = path;
    SetModified(true);
}

// The slot decides which bytes GetLockOffset answers. Setting the same slot again does not mark
// the module as modified.
void TVODModule::SetLockSlot(int32_t slot) {
    if (lockSlot_ == slot)
        return;
    lockSlot_ = slot;
    SetModified(true);
}

// An absolute path is returned untouched. A relative one is checked and then joined to the
// configuration folder.
std::string TVODModule::GetFullPath() const {
    if (!IsRelativePath(path_))
        return path_;
    // A relative path names a file in the configuration folder or below it,
    // never one that ".." steps lead out of.
    std::filesystem::path normal = std::filesystem::path(path_).lexically_normal();
    // Normalizing first finds steps hidden inside the path: "a/../b.so" becomes "b.so" and passes,
    // while "a/../../b.so" becomes "../b.so" and is refused. The check works on the text alone and
    // does not touch the disk.
    if (!normal.empty() && *normal.begin() == "..")
        RaiseModuleError(ComposeMessage(kOutsideFolderMsg, {path_}));
    TVODModuleHost* host = ModuleHostOf(*this);
    std::string folder = EnsureTrailingBackslash(host ? host->GetConfigPath() : std::string());
    // Without a folder the name still starts with one, so the loader never
    // searches the system's library folders for it.
    if (folder.empty())
        folder = "./";
    return folder + path_;
}

// ---- the load protocol --------------------------------------------------

bool TVODModule::AddLoadReference() {
    // Counts a use and loads the library if it is not there yet. A library that fails to load does
    // not raise an error here: the use is still counted and the caller looks at libraryHandle_.
    // Every normal return therefore needs one ReleaseLoadReference. The result tells whether a
    // load was tried, not whether it succeeded.
    bool tried = false;
    if (!libraryHandle_) {
        TVODModuleHost* host = ModuleHostOf(*this);
        // After a failed load the host may still hold its lock for an earlier use. The flag keeps
        // it from being told of a second start that would get only one end.
        if (!hostHoldsLoad_) {
            if (host)
                host->NotifyModuleLoading(*this);
            hostHoldsLoad_ = true;
        }
        std::string fullPath;
        try {
            fullPath = GetFullPath();
        } catch (const EVODException& error) {
            // The host hears of the error in place of an unload, so the flag is dropped first. The
            // use has not been counted yet, so the caller has nothing to release.
            hostHoldsLoad_ = false;
            if (host)
                host->NotifyModuleLoadError(*this, error);
            throw;
        }
        // Read from the file ahead of loading, so the version fields are refreshed even when the
        // library then fails to load.
        ReadVersionInfo(fullPath);
        libraryHandle_ = LoadDynamicLibrary(fullPath);
        // Fetched at once, because a later library call can replace the system's last error. Load
        // raises it afterwards.
        loadErrorText_ = libraryHandle_ ? std::string() : LastLibraryErrorText();
        if (libraryHandle_) {
            // These six serve every kind of module. The entry points of one kind follow in
            // ResolveEntryPoints.
            for (TVODEntryPoint entry :
                 {TVODEntryPoint::ValidateVODModule, TVODEntryPoint::ValidateVODModuleCharacterSet,
                  TVODEntryPoint::SetVODModuleCallbackFunction, TVODEntryPoint::OpenVODModule,
                  TVODEntryPoint::GetVODModuleErrorMsg, TVODEntryPoint::CloseVODModule})
                Resolve(entry);
        }
        tried = true;
    }
    ++loadCount_;
    return tried;
}

// Gives back one use, and frees the library when none is left or when forced. With two filters
// open the count goes from 2 to 1 and the library stays; the second release takes it to 0 and
// frees it. A release at count 0 does not go negative.
void TVODModule::ReleaseLoadReference(bool force) {
    if (loadCount_ > 0)
        --loadCount_;
    if (loadCount_ > 0 && !force)
        return;
    loadCount_ = 0;
    if (libraryHandle_) {
        FreeDynamicLibrary(libraryHandle_);
        libraryHandle_ = nullptr;
    }
    // The addresses point into the freed library. Left in place they would let Entry hand out a
    // function that is no longer in memory.
    entryPoints_.fill(nullptr);
    callbackRegistered_ = false;
    // The host hears of the end only of a load it heard of, so its lock is
    // released once for every time it was taken.
    if (hostHoldsLoad_) {
        hostHoldsLoad_ = false;
        if (TVODModuleHost* host = ModuleHostOf(*this))
            host->NotifyModuleUnloaded(*this);
    }
}

// Makes the library ready for one kind of use. It either returns with a counted use that Unload
// must give back, or raises an error with the count as it was before.
void TVODModule::Load(int32_t kind) {
    AddLoadReference();
    try {
        if (!libraryHandle_)
            RaiseLoadError(loadErrorText_);
        // AnyKind only loads the library: no check, no callback and no entry points beyond the
        // common six.
        if (kind != vodmodule::AnyKind) {
            CheckModule(kind);
            // A library first loaded for another kind (or none) gets the
            // callback and this kind's entry points now.
            if (!callbackRegistered_)
                RegisterCallback();
            ResolveEntryPoints(kind);
        }
    } catch (...) {
        // Takes back only this call's use, so a library that another object has open stays loaded.
        ReleaseLoadReference(false);
        throw;
    }
}

// A library that does not export the kind check is refused, since nothing shows it to be a module.
// The character set check is optional: without that function the library is accepted, and only a
// clear no to ANSI refuses it.
void TVODModule::CheckModule(int32_t kind) {
    auto validate =
        reinterpret_cast<TValidateVODModule>(Address(TVODEntryPoint::ValidateVODModule));
    if (!validate || !validate(kind))
        RaiseModuleError(ComposeMessage(kNotKindMsg, {GetKindName(kind)}));
    auto charset = reinterpret_cast<TValidateVODModuleCharacterSet>(
        Address(TVODEntryPoint::ValidateVODModuleCharacterSet));
    if (charset && !charset(vodmodule::CharsetANSI))
        RaiseModuleError(
            ComposeMessage(kNotCharsetMsg, {GetCharacterSetName(vodmodule::CharsetANSI)}));
}

// Hands the library this object's address, which comes back in each callback. The object must
// therefore stay at the same address for as long as the library is loaded, and its destructor
// frees the library by force.
void TVODModule::RegisterCallback() {
    auto set = reinterpret_cast<TSetVODModuleCallbackFunction>(
        Address(TVODEntryPoint::SetVODModuleCallbackFunction));
    if (!set)
        return;  // a library without it gets no callback
    // Cleared before the call because a successful call need not reset errno. An old value would
    // otherwise be reported as the cause of this failure.
    errno = 0;
    if (!set(static_cast<void*>(this), &ModuleCallback))
        RaiseCallError(EntryPointName(TVODEntryPoint::SetVODModuleCallbackFunction),
                       LastCallErrorText());
    callbackRegistered_ = true;
}

// Adds the addresses for one kind and leaves those of other kinds alone, so one library can serve
// a filter and a migrator at the same time.
void TVODModule::ResolveEntryPoints(int32_t kind) {
    switch (kind) {
        case vodmodule::ExternalRoutines:
            Resolve(TVODEntryPoint::CallVODRoutine);
            Resolve(TVODEntryPoint::GetVODOutputParams);
            break;
        case vodmodule::TextFilter:
            Resolve(TVODEntryPoint::CallVODTextFilter);
            Resolve(TVODEntryPoint::GetVODOutputText);
            break;
        case vodmodule::WordGenerator:
            Resolve(TVODEntryPoint::CallVODWordGenerator);
            break;
        case vodmodule::Migrator:
            // Takes everything from GetVODParams to the end of the enumeration, at present places
            // 11 to 28 of the name table. Entry points for other kinds must therefore be placed
            // before GetVODParams.
            for (int32_t i = static_cast<int32_t>(TVODEntryPoint::GetVODParams);
                 i < kVODEntryPointCount; ++i)
                Resolve(static_cast<TVODEntryPoint>(i));
            break;
        default:
            break;
    }
}

void TVODModule::ReadVersionInfo(const std::string& fullPath) {
    TVODVersionInfo info(fullPath);
    fileVersion_ = info.FileVersion();
    fileDescription_ = info.FileDescription();
}

// A symbol that the library lacks is stored as null without an error. It comes to light only when
// Entry is asked for it, so a module may leave out functions that are never called.
void TVODModule::Resolve(TVODEntryPoint entry) {
    entryPoints_[static_cast<int32_t>(entry)] =
        GetLibrarySymbol(libraryHandle_, EntryPointName(entry));
}

// Finds the reason for a null address: no library, no such symbol in it, or a symbol that exists
// but belongs to a kind not loaded so far. The lookup is repeated to get a fresh system error
// text.
std::string TVODModule::MissingEntryText(TVODEntryPoint entry) const {
    if (!libraryHandle_)
        return "The module is not loaded";
    if (!GetLibrarySymbol(libraryHandle_, EntryPointName(entry)))
        return LastLibraryErrorText();
    return std::string("The entry point ") + EntryPointName(entry) +
           " is not resolved for this kind of module";
}

// Meaningful only if the caller set errno to 0 just before the library call. Code 0 then means
// that the library failed without naming a system error.
std::string TVODModule::LastCallErrorText() const {
    int32_t code = errno;
    if (code == 0)
        return "The call answered failure";
    return TVODEnvironment::OSErrorText(code);
}

// Turns a stored address into a typed function. Nothing checks that Fn fits the entry, so the
// caller must pair them correctly.
template <class Fn>
Fn TVODModule::Entry(TVODEntryPoint entry) const {
    void* address = Address(entry);
    if (!address)
        RaiseCallError(EntryPointName(entry), MissingEntryText(entry));
    return reinterpret_cast<Fn>(address);
}

// ---- kinds and character sets -------------------------------------------

int32_t TVODModule::GetModuleKind() {
    AddLoadReference();
    int32_t kind = vodmodule::AnyKind;
    auto validate =
        reinterpret_cast<TValidateVODModule>(Address(TVODEntryPoint::ValidateVODModule));
    if (libraryHandle_ && validate) {
        // The first kind accepted wins. A library that accepts both text filters and migrators is
        // reported as a text filter. AnyKind remains when the library cannot be loaded or accepts
        // none.
        for (int32_t candidate : kModuleKinds) {
            if (validate(candidate)) {
                kind = candidate;
                break;
            }
        }
    }
    ReleaseLoadReference(false);
    return kind;
}

std::string TVODModule::GetKindName(int32_t kind) {
    switch (kind) {
        case vodmodule::ExternalRoutines:
            return "External Routines";
        case vodmodule::TextFilter:
            return "Text Filter";
        case vodmodule::WordGenerator:
            return "Word Generator";
        case vodmodule::Migrator:
            return "Migrator";
        default:
            return {};
    }
}

// Compares with the single kind GetModuleKind settles on, whereas CheckModule asks the library
// directly about the wanted kind.
void TVODModule::CheckModuleKind(int32_t kind) {
    if (GetModuleKind() != kind)
        RaiseModuleError(ComposeMessage(kNotKindMsg, {GetKindName(kind)}));
}

int32_t TVODModule::GetCharacterSet() {
    AddLoadReference();
    int32_t charset = vodmodule::CharsetUnknown;
    auto validate = reinterpret_cast<TValidateVODModuleCharacterSet>(
        Address(TVODEntryPoint::ValidateVODModuleCharacterSet));
    // ANSI is asked first, so a library that accepts both sets counts as ANSI. CharsetUnknown
    // covers a library that is not loaded, has no check function or accepts neither.
    if (libraryHandle_ && validate) {
        if (validate(vodmodule::CharsetANSI))
            charset = vodmodule::CharsetANSI;
        else if (validate(vodmodule::CharsetUnicode))
            charset = vodmodule::CharsetUnicode;
    }
    ReleaseLoadReference(false);
    return charset;
}

std::string TVODModule::GetCharacterSetName(int32_t characterSet) {
    switch (characterSet) {
        case vodmodule::CharsetANSI:
            return "ANSI";
        case vodmodule::CharsetUnicode:
            return "Unicode";
        default:
            return {};
    }
}

bool TVODModule::SupportsObjectNames() {
    // Holds a use only for the length of the question. If the module is already open the library
    // simply stays loaded.
    AddLoadReference();
    bool supports = libraryHandle_ && HasEntryPoint(TVODEntryPoint::GetVODObjectNames);
    ReleaseLoadReference(false);
    return supports;
}

// ---- instances and calls ------------------------------------------------

TVODModuleHandle TVODModule::OpenInstance() {
    // Needs a library loaded through Load. Success is judged by the function's answer and not by
    // the handle, so a null handle is passed on like any other.
    auto open = Entry<TOpenVODModule>(TVODEntryPoint::OpenVODModule);
    TVODModuleHandle handle = nullptr;
    errno = 0;
    if (!open(&handle))
        RaiseCallError(EntryPointName(TVODEntryPoint::OpenVODModule), LastCallErrorText());
    return handle;
}

// The caller's handle is cleared before the library is called, so a close that fails is not tried
// again with the same instance.
void TVODModule::CloseInstance(TVODModuleHandle& handle) {
    if (!handle)
        return;
    TVODModuleHandle closing = handle;
    handle = nullptr;
    auto close = Entry<TCloseVODModule>(TVODEntryPoint::CloseVODModule);
    errno = 0;
    if (!close(closing))
        RaiseCallError(EntryPointName(TVODEntryPoint::CloseVODModule), LastCallErrorText());
}

// Never returns: each path ends in an exception, either with the library's own error text or with
// the failure to fetch it. That is why callers go straight on after it without a return.
void TVODModule::ReportModuleError(TVODModuleHandle handle) {
    // Also for a null handle: a library may use null as its instance, and a
    // call that answered failure must never pass as a success.
    auto get = Entry<TGetVODModuleErrorMsg>(TVODEntryPoint::GetVODModuleErrorMsg);
    const char* name = EntryPointName(TVODEntryPoint::GetVODModuleErrorMsg);
    int32_t length = 0;
    errno = 0;
    if (!get(handle, nullptr, &length))
        RaiseCallError(name, LastCallErrorText());
    std::string text;
    if (length > 0) {
        text.assign(static_cast<size_t>(length), '\0');
        int32_t again = length;
        errno = 0;
        if (!get(handle, text.data(), &again))
            RaiseCallError(name, LastCallErrorText());
    }
    RaiseExecutionError(text);
}

// Runs the call twice, first without a buffer to learn the length and then with one of that size.
// For a length of 12 the text is made 12 bytes long and filled in place, and it keeps that size. A
// length of 0 or less gives an empty text without a second call.
template <class Call>
std::string TVODModule::FetchText(TVODModuleHandle handle, Call call) {
    int32_t length = 0;
    if (!call(nullptr, &length))
        ReportModuleError(handle);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    int32_t again = length;
    if (!call(text.data(), &again))
        ReportModuleError(handle);
    return text;
}

// The same two steps as FetchText, but into the shared stream. Clearing it first means that an
// answer of size 0 leaves an empty stream and not the block sent before.
template <class Call>
int32_t TVODModule::FetchBlock(TVODModuleHandle handle, Call call) {
    paramsStream_->Clear();
    int32_t size = 0;
    if (!call(nullptr, &size))
        ReportModuleError(handle);
    if (size <= 0)
        return 0;
    paramsStream_->SetSize(size);
    int32_t again = size;
    if (!call(paramsStream_->Memory(), &again))
        ReportModuleError(handle);
    // The loaders read from the current position, so the stream is set back to the start of the
    // block.
    paramsStream_->SetPosition(0);
    return size;
}

// Sends the parameters, then fetches the output values through the same stream. The input block is
// overwritten by the output, which is possible because the routine has already returned by then.
void TVODModule::CallRoutine(TVODModuleHandle handle, const std::string& routineName,
                             TVODParamValues& params) {
    auto call = Entry<TCallVODRoutine>(TVODEntryPoint::CallVODRoutine);
    paramsStream_->Clear();
    params.SaveToStream(*paramsStream_);
    auto size = static_cast<int32_t>(paramsStream_->GetSize());
    // An empty block goes over as a null pointer with size 0, so Memory is not asked for when
    // there is nothing in the stream.
    if (!call(handle, routineName.c_str(), size > 0 ? paramsStream_->Memory() : nullptr, size))
        ReportModuleError(handle);
    auto output = Entry<TGetVODOutputParams>(TVODEntryPoint::GetVODOutputParams);
    // When the library reports no output block the parameters keep the values they were sent with.
    if (FetchBlock(handle, [&](void* buffer, int32_t* length) {
            return output(handle, buffer, length);
        }) > 0)
        params.LoadOutputValues(*paramsStream_);
}

// The result is left in outputText_ for the caller to pick up, and lasts until the next call on
// this module.
void TVODModule::FilterText(TVODModuleHandle handle, const std::string& filterType,
                            const std::string& text) {
    auto filter = Entry<TCallVODTextFilter>(TVODEntryPoint::CallVODTextFilter);
    // Emptied before the call, so a filter that fails does not leave the text of the one before.
    outputText_.clear();
    if (!filter(handle, filterType.c_str(), text.c_str(), static_cast<int32_t>(text.size())))
        ReportModuleError(handle);
    auto output = Entry<TGetVODOutputText>(TVODEntryPoint::GetVODOutputText);
    outputText_ = FetchText(
        handle, [&](char* buffer, int32_t* length) { return output(handle, buffer, length); });
}

// Fetches one word per call. The caller's position goes to the library by address and is updated
// there, so the caller passes the same variable again to get the next word.
void TVODModule::GenerateWord(TVODModuleHandle handle, int32_t collation, const std::string& text,
                              bool allowWildcards, std::string& word, int32_t& position) {
    auto generate = Entry<TCallVODWordGenerator>(TVODEntryPoint::CallVODWordGenerator);
    // The library writes straight into the string, so it must have its full size before the call.
    // The limit is passed along with it.
    word.assign(vodmodule::MaxWordLength, '\0');
    int32_t wordLength = 0;
    if (!generate(handle, collation, text.c_str(), static_cast<int32_t>(text.size()), word.data(),
                  vodmodule::MaxWordLength, &wordLength, &position, allowWildcards ? 1 : 0)) {
        word.clear();
        ReportModuleError(handle);
    }
    // The reported length comes from the library and is held within the buffer: -1 becomes 0, and
    // anything above MaxWordLength becomes MaxWordLength.
    word.resize(static_cast<size_t>(std::clamp(wordLength, 0, vodmodule::MaxWordLength)));
}

// The block is loaded even when its size is 0, so an answer without data also reaches
// LoadFromStream. Errors that already carry the engine's form pass unchanged, and others are
// raised again as an execution error that names the module.
void TVODModule::ReadModuleParams(TVODModuleHandle handle, TVODParamValues& params) {
    auto get = Entry<TGetVODParams>(TVODEntryPoint::GetVODParams);
    FetchBlock(handle, [&](void* buffer, int32_t* size) { return get(handle, buffer, size); });
    try {
        params.LoadFromStream(*paramsStream_);
    } catch (const EVODException&) {
        throw;
    } catch (const Exception& e) {
        // A block that does not hold what it counts is the library's fault.
        RaiseExecutionError(e.Message());
    }
}

// Serializes the values into the shared stream and passes them in one call. No answer is read
// back.
void TVODModule::WriteModuleParams(TVODModuleHandle handle, const TVODParamValues& params) {
    auto set = Entry<TSetVODParams>(TVODEntryPoint::SetVODParams);
    paramsStream_->Clear();
    params.SaveToStream(*paramsStream_);
    auto size = static_cast<int32_t>(paramsStream_->GetSize());
    if (!set(handle, size > 0 ? paramsStream_->Memory() : nullptr, size))
        ReportModuleError(handle);
}

// The address is looked up once and used for both steps of FetchText, so a missing entry point
// raises an error before the library is called.
std::string TVODModule::FetchNames(TVODModuleHandle handle, TVODEntryPoint entry) {
    auto get = Entry<TGetVODText>(entry);
    return FetchText(handle,
                     [&](char* buffer, int32_t* length) { return get(handle, buffer, length); });
}

std::string TVODModule::FetchTextOf(TVODModuleHandle handle, TVODEntryPoint entry,
                                    const std::string& name) {
    auto get = Entry<TGetVODTextOf>(entry);
    return FetchText(handle, [&](char* buffer, int32_t* length) {
        return get(handle, name.c_str(), buffer, length);
    });
}

// Both names are passed in the order given, and the meaning of each place is fixed by the entry
// point: object and type, or table and index or trigger.
std::string TVODModule::FetchTextOf2(TVODModuleHandle handle, TVODEntryPoint entry,
                                     const std::string& name1, const std::string& name2) {
    auto get = Entry<TGetVODTextOf2>(entry);
    return FetchText(handle, [&](char* buffer, int32_t* length) {
        return get(handle, name1.c_str(), name2.c_str(), buffer, length);
    });
}

// The wrappers from here on, GetRowsToInsert apart, only pair an entry point with a fetcher. The
// fetcher must match the number of names the library function takes, because the address carries
// no type that the compiler could check.
std::string TVODModule::GetObjectNames(TVODModuleHandle handle) {
    return FetchNames(handle, TVODEntryPoint::GetVODObjectNames);
}

std::string TVODModule::GetCreateObjectStatement(TVODModuleHandle handle,
                                                 const std::string& objectName,
                                                 const std::string& objectType) {
    return FetchTextOf2(handle, TVODEntryPoint::GetVODCreateObjectStatement, objectName,
                        objectType);
}

std::string TVODModule::GetTableNames(TVODModuleHandle handle) {
    return FetchNames(handle, TVODEntryPoint::GetVODTableNames);
}

std::string TVODModule::GetCreateTableStatement(TVODModuleHandle handle,
                                                const std::string& tableName) {
    return FetchTextOf(handle, TVODEntryPoint::GetVODCreateTableStatement, tableName);
}

std::string TVODModule::GetIndexNames(TVODModuleHandle handle, const std::string& tableName) {
    return FetchTextOf(handle, TVODEntryPoint::GetVODIndexNames, tableName);
}

std::string TVODModule::GetCreateIndexStatement(TVODModuleHandle handle,
                                                const std::string& tableName,
                                                const std::string& indexName) {
    return FetchTextOf2(handle, TVODEntryPoint::GetVODCreateIndexStatement, tableName, indexName);
}

std::string TVODModule::GetTriggerNames(TVODModuleHandle handle, const std::string& tableName) {
    return FetchTextOf(handle, TVODEntryPoint::GetVODTriggerNames, tableName);
}

std::string TVODModule::GetCreateTriggerStatement(TVODModuleHandle handle,
                                                  const std::string& tableName,
                                                  const std::string& triggerName) {
    return FetchTextOf2(handle, TVODEntryPoint::GetVODCreateTriggerStatement, tableName,
                        triggerName);
}

std::string TVODModule::GetViewNames(TVODModuleHandle handle) {
    return FetchNames(handle, TVODEntryPoint::GetVODViewNames);
}

std::string TVODModule::GetCreateViewStatement(TVODModuleHandle handle,
                                               const std::string& viewName) {
    return FetchTextOf(handle, TVODEntryPoint::GetVODCreateViewStatement, viewName);
}

std::string TVODModule::GetFunctionNames(TVODModuleHandle handle) {
    return FetchNames(handle, TVODEntryPoint::GetVODFunctionNames);
}

std::string TVODModule::GetCreateFunctionStatement(TVODModuleHandle handle,
                                                   const std::string& functionName) {
    return FetchTextOf(handle, TVODEntryPoint::GetVODCreateFunctionStatement, functionName);
}

std::string TVODModule::GetProcedureNames(TVODModuleHandle handle) {
    return FetchNames(handle, TVODEntryPoint::GetVODProcedureNames);
}

std::string TVODModule::GetCreateProcedureStatement(TVODModuleHandle handle,
                                                    const std::string& procedureName) {
    return FetchTextOf(handle, TVODEntryPoint::GetVODCreateProcedureStatement, procedureName);
}

// A number comes back in one call, with no length step. It starts at 0, so a library that succeeds
// without setting it gives 0 rows.
int32_t TVODModule::GetRowsToInsert(TVODModuleHandle handle, const std::string& tableName) {
    auto get = Entry<TGetVODRowsToInsert>(TVODEntryPoint::GetVODRowsToInsert);
    int32_t count = 0;
    if (!get(handle, tableName.c_str(), &count))
        ReportModuleError(handle);
    return count;
}

std::string TVODModule::GetInsertStatement(TVODModuleHandle handle, const std::string& tableName) {
    return FetchTextOf(handle, TVODEntryPoint::GetVODInsertStatement, tableName);
}

// ---- the link of filters, generators and migrators -----------------------

TVODModule* TVODModuleLink::GetModule() const {
    // The module found is kept, so the search by name runs once until the pointer is dropped. The
    // same error code serves a missing host and a missing list.
    if (module_)
        return module_;
    TVODModuleHost* host = ModuleHostOf(owner_);
    TVODModules* modules = host ? host->GetModules() : nullptr;
    if (!modules)
        RaiseVODError(voderr::NotFound, voderr::NotFoundMsg, {"module", moduleName_});
    module_ = static_cast<TVODModule*>(modules->FindByName(moduleName_, true));
    return module_;
}

// Marks the owner as modified only when the name differs in more than case. A null module drops
// the kept pointer but leaves the stored name, so the next GetModule searches by that name.
void TVODModuleLink::SetModule(TVODModule* module) {
    module_ = module;
    if (module && !TextEqualCI(module->Name(), moduleName_)) {
        moduleName_ = module->Name();
        owner_.SetModified(true);
    }
}

// True for a module whose name equals the stored one without regard to case. An owner with no
// module name matches nothing, not even a module with an empty name.
bool TVODModuleLink::Names(const TVODConfigObject& object) const {
    return dynamic_cast<const TVODModule*>(&object) && !moduleName_.empty() &&
           TextEqualCI(object.GetName(), moduleName_);
}

// Opening twice answers the same module and adds no second use, so a single Close is enough
// however often Open was called.
TVODModule& TVODModuleLink::Open() {
    if (openModule_)
        return *openModule_;
    TVODModule* module = GetModule();
    module->Load(kind_);
    try {
        instance_ = module->OpenInstance();
    } catch (...) {
        // Load has counted a use, and Close would not give it back because openModule_ is still
        // null.
        module->Unload();
        throw;
    }
    // Set last, so the link counts as open only with a loaded library and an instance. It is kept
    // apart from module_ so that Close reaches the module the instance runs on even if SetModule
    // has pointed the link elsewhere since.
    openModule_ = module;
    return *module;
}

void TVODModuleLink::Close() {
    if (!openModule_)
        return;
    TVODModule* module = openModule_;
    // Cleared before the library is called. If closing fails the link is closed all the same, and
    // a later Close does nothing.
    openModule_ = nullptr;
    try {
        module->CloseInstance(instance_);
    } catch (...) {
        // The use is given back on both paths. Otherwise one failed close would keep the library
        // loaded.
        module->Unload();
        throw;
    }
    module->Unload();
}

// ---- the collection -----------------------------------------------------

void TVODModules::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    // Only the layout is given here. FileVersion and FileDescription come from the library file,
    // Type and CharacterSet from asking the library, so they are not part of the stored module.
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"FilePath", Kind::Name, 255, true, false},
                                {"FileVersion", Kind::Name, 15, true, false},
                                {"FileDescription", Kind::Clob, 0, false, false},
                                {"Type", Kind::Name, 30, true, false},
                                {"CharacterSet", Kind::Name, 30, true, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}
