#pragma once
// TVODModule: a configuration object naming a plug-in library (a shared
// object) that extends the engine with external routines, text filters,
// word generators or migrators. The module loads its library on demand
// with a reference count, checks that it is the kind of module asked for,
// hands it the engine's callback, resolves its entry points by name
// (engine/catalog/vodconfig_modules_api.h) and wraps every call, so that a
// missing entry point or a call that answers failure becomes error 202
// with the library's own message. TVODModules is the configuration's
// collection of them.
//
// Stream form, after the lockable base form (modules have no attributes):
//   Path      text   the PATH clause as written
//   LockSlot  int32  the module's slot in the configuration's lock file
//                    (version 2.04 and later; older streams have none)
// The brief form carries the same two fields after the brief base form.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_lockable.h"
#include "engine/catalog/vodconfig_modules_api.h"
#include "platform/os/dynlib.h"

class EVODException;
class TVODMemoryStream;
class TVODMigrators;
class TVODModule;
class TVODModules;
class TVODParamValues;
class TVODTextFilters;
class TVODWordGenerators;

// Module kinds (0 = no particular kind) and character sets.
namespace vodmodule {
inline constexpr int32_t AnyKind = 0;
inline constexpr int32_t ExternalRoutines = VOD_MODULE_EXTERNAL_ROUTINES;
inline constexpr int32_t TextFilter = VOD_MODULE_TEXT_FILTER;
inline constexpr int32_t WordGenerator = VOD_MODULE_WORD_GENERATOR;
inline constexpr int32_t Migrator = VOD_MODULE_MIGRATOR;
inline constexpr int32_t CharsetANSI = VOD_CHARSET_ANSI;
inline constexpr int32_t CharsetUnicode = VOD_CHARSET_UNICODE;
inline constexpr int32_t CharsetUnknown = 255;
// The most modules a configuration holds.
inline constexpr int32_t MaxModules = 1024;
// Room given to one generated word.
inline constexpr int32_t MaxWordLength = 1024;
}  // namespace vodmodule

// What modules, text filters, word generators and migrators ask of the
// configuration root that holds them. The configuration root implements it;
// each hook answer belongs to the session that owns the configuration.
class TVODModuleHost {
public:
    virtual ~TVODModuleHost() = default;

    // The folder of the configuration file; relative module paths start
    // there.
    virtual std::string GetConfigPath() const = 0;
    // The collections that name modules (null when the root has none).
    virtual TVODModules* GetModules() = 0;
    virtual TVODTextFilters* GetTextFilters() = 0;
    virtual TVODWordGenerators* GetWordGenerators() = 0;
    virtual TVODMigrators* GetMigrators() = 0;
    virtual TVODConfigObjects* GetDatabases() = 0;

    // A module's library is about to be loaded (the session takes a shared
    // lock on the module unless it holds it exclusively).
    virtual void NotifyModuleLoading(TVODModule& module) = 0;
    // Loading failed after NotifyModuleLoading (the session releases the
    // lock and logs the error).
    virtual void NotifyModuleLoadError(TVODModule& module, const EVODException& error) = 0;
    // The library called back into the engine (kinds in the module API).
    virtual void NotifyModuleCallback(TVODModule& module, int32_t kind, void* data,
                                      int32_t& value) = 0;
    // The library was unloaded (the session releases its shared lock).
    virtual void NotifyModuleUnloaded(TVODModule& module) = 0;
};

// The host of an object's root, or null when the root is none.
TVODModuleHost* ModuleHostOf(const TVODConfigObject& object);

// The engine's callback handed to every library: forwards to the host of
// the module object and answers 1, or 0 when the host raised (the error is
// swallowed: it must not cross into the library).
TVODModuleBool ModuleCallback(void* moduleObject, int32_t kind, void* data,
                              int32_t* value) noexcept;

// The entry points, in the order of the module interface.
enum class TVODEntryPoint : int32_t {
    ValidateVODModule,
    ValidateVODModuleCharacterSet,
    SetVODModuleCallbackFunction,
    OpenVODModule,
    GetVODModuleErrorMsg,
    CloseVODModule,
    CallVODRoutine,
    GetVODOutputParams,
    CallVODTextFilter,
    GetVODOutputText,
    CallVODWordGenerator,
    GetVODParams,
    SetVODParams,
    GetVODObjectNames,
    GetVODCreateObjectStatement,
    GetVODTableNames,
    GetVODCreateTableStatement,
    GetVODIndexNames,
    GetVODCreateIndexStatement,
    GetVODTriggerNames,
    GetVODCreateTriggerStatement,
    GetVODViewNames,
    GetVODCreateViewStatement,
    GetVODFunctionNames,
    GetVODCreateFunctionStatement,
    GetVODProcedureNames,
    GetVODCreateProcedureStatement,
    GetVODRowsToInsert,
    GetVODInsertStatement
};
inline constexpr int32_t kVODEntryPointCount = 29;
// The exported name of an entry point.
const char* EntryPointName(TVODEntryPoint entry);

class TVODModule : public TVODLockableConfigObject {
public:
    explicit TVODModule(TVODConfigRoot* root);
    // Unloads the library whatever the load count.
    ~TVODModule() override;

    // ---- errors -----------------------------------------------------------
    // Error 202 "An error occurred with the module <name> (<message>)".
    [[noreturn]] void RaiseModuleError(const std::string& message) const;
    // The load and call errors carry the system's text of the failure.
    [[noreturn]] void RaiseLoadError(const std::string& osError) const;
    [[noreturn]] void RaiseCallError(const std::string& entryName,
                                     const std::string& osError) const;
    // Text is the library's own error message.
    [[noreturn]] void RaiseExecutionError(const std::string& text) const;

    // ---- overrides --------------------------------------------------------
    std::string GetTypeName() const override { return "module"; }
    // Modules keep ID 0.
    void AllocateID() override {}
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    int64_t GetMemorySize() const override;
    // Also refuses a relative path that leads outside the configuration
    // folder, unless it is the path as loaded from the stream (then only
    // loading the library refuses it).
    void Validate() override;
    // Databases, text filters, word generators and migrators that name it.
    void FindDependents() override;
    void NotifyRename(const std::string& newName) override;
    void NotifyDrop() override;
    // Shared and exclusive access lock 4,096 bytes per slot from
    // 50,343,938; a module without a slot locks nothing.
    int64_t GetLockOffset(int32_t kind) const override;
    int64_t GetLockLength(int32_t kind) const override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // ---- settings ---------------------------------------------------------
    // Each marks the object modified on a change (file names are
    // case-sensitive, so the path compares with case).
    void SetPath(const std::string& path);
    void SetLockSlot(int32_t slot);
    // Path when absolute, else the configuration folder followed by Path.
    // Error 202 for a relative path that leads outside that folder.
    std::string GetFullPath() const;

    // ---- the load protocol ------------------------------------------------
    // Loads the library when it is not loaded (answering whether this call
    // tried to) and counts one more reference. A library that fails to load
    // leaves the handle null; Load reports that.
    bool AddLoadReference();
    // One reference less; the library is unloaded at none left or with
    // force.
    void ReleaseLoadReference(bool force);
    // Takes a reference and checks the library for kind (0: any), registers
    // the callback and resolves the kind's entry points on first load. Every
    // successful Load is paired with one Unload.
    void Load(int32_t kind);
    void Unload() { ReleaseLoadReference(false); }
    void CheckModule(int32_t kind);
    void RegisterCallback();
    void ResolveEntryPoints(int32_t kind);
    void ReadVersionInfo(const std::string& fullPath);

    // ---- kinds and character sets -----------------------------------------
    // The first kind the library accepts (loaded for the question); 0 when
    // none or when it cannot be loaded.
    int32_t GetModuleKind();
    static std::string GetKindName(int32_t kind);
    std::string GetModuleKindName() { return GetKindName(GetModuleKind()); }
    void CheckModuleKind(int32_t kind);
    // 0 ANSI, 1 Unicode, 255 unknown (also without library or entry point).
    int32_t GetCharacterSet();
    static std::string GetCharacterSetName(int32_t characterSet);
    std::string GetModuleCharacterSetName() { return GetCharacterSetName(GetCharacterSet()); }
    bool SupportsObjectNames();

    // ---- instances and calls ----------------------------------------------
    TVODModuleHandle OpenInstance();
    // Nothing for a null handle; the handle is null afterwards, also when
    // closing failed.
    void CloseInstance(TVODModuleHandle& handle);
    // Sends the parameters' stream form and reads the output values back
    // into them.
    void CallRoutine(TVODModuleHandle handle, const std::string& routineName,
                     TVODParamValues& params);
    // The filtered text lands in OutputText.
    void FilterText(TVODModuleHandle handle, const std::string& filterType,
                    const std::string& text);
    // The next word of text from position (1-based, advanced by the
    // library); an empty word at the end.
    void GenerateWord(TVODModuleHandle handle, int32_t collation, const std::string& text,
                      bool allowWildcards, std::string& word, int32_t& position);
    void ReadModuleParams(TVODModuleHandle handle, TVODParamValues& params);
    void WriteModuleParams(TVODModuleHandle handle, const TVODParamValues& params);
    // The migrator entry points: comma texts of names, statements, counts.
    std::string GetObjectNames(TVODModuleHandle handle);
    std::string GetCreateObjectStatement(TVODModuleHandle handle, const std::string& objectName,
                                         const std::string& objectType);
    std::string GetTableNames(TVODModuleHandle handle);
    std::string GetCreateTableStatement(TVODModuleHandle handle, const std::string& tableName);
    std::string GetIndexNames(TVODModuleHandle handle, const std::string& tableName);
    std::string GetCreateIndexStatement(TVODModuleHandle handle, const std::string& tableName,
                                        const std::string& indexName);
    std::string GetTriggerNames(TVODModuleHandle handle, const std::string& tableName);
    std::string GetCreateTriggerStatement(TVODModuleHandle handle, const std::string& tableName,
                                          const std::string& triggerName);
    std::string GetViewNames(TVODModuleHandle handle);
    std::string GetCreateViewStatement(TVODModuleHandle handle, const std::string& viewName);
    std::string GetFunctionNames(TVODModuleHandle handle);
    std::string GetCreateFunctionStatement(TVODModuleHandle handle,
                                           const std::string& functionName);
    std::string GetProcedureNames(TVODModuleHandle handle);
    std::string GetCreateProcedureStatement(TVODModuleHandle handle,
                                            const std::string& procedureName);
    int32_t GetRowsToInsert(TVODModuleHandle handle, const std::string& tableName);
    std::string GetInsertStatement(TVODModuleHandle handle, const std::string& tableName);
    // Raises the library's own message for a call that answered failure.
    [[noreturn]] void ReportModuleError(TVODModuleHandle handle);

    // ---- state --------------------------------------------------------------
    int32_t LockSlot() const { return lockSlot_; }
    const std::string& Path() const { return path_; }
    TLibraryHandle LibraryHandle() const { return libraryHandle_; }
    int32_t LoadCount() const { return loadCount_; }
    const std::string& FileVersion() const { return fileVersion_; }
    const std::string& FileDescription() const { return fileDescription_; }
    const std::string& OutputText() const { return outputText_; }
    bool HasEntryPoint(TVODEntryPoint entry) const { return Address(entry) != nullptr; }

private:
    void* Address(TVODEntryPoint entry) const { return entryPoints_[static_cast<int32_t>(entry)]; }
    // The entry point as its function type; error 202 naming it when it is
    // not resolved.
    template <class Fn>
    Fn Entry(TVODEntryPoint entry) const;
    void Resolve(TVODEntryPoint entry);
    void ClearEntryPoints(TVODEntryPoint first, TVODEntryPoint last);
    // The system's text of why an entry point is missing or a call failed.
    std::string MissingEntryText(TVODEntryPoint entry) const;
    std::string LastCallErrorText() const;
    // Two-call fetches: a text, or a block into ParamsStream (answering
    // its size).
    template <class Call>
    std::string FetchText(TVODModuleHandle handle, Call call);
    template <class Call>
    int32_t FetchBlock(TVODModuleHandle handle, Call call);
    std::string FetchTextOf(TVODModuleHandle handle, TVODEntryPoint entry, const std::string& name);
    std::string FetchTextOf2(TVODModuleHandle handle, TVODEntryPoint entry,
                             const std::string& name1, const std::string& name2);
    std::string FetchNames(TVODModuleHandle handle, TVODEntryPoint entry);

    int32_t lockSlot_ = 0;
    std::string path_;
    // The path as last loaded from a stream, which Validate does not check.
    std::string storedPath_;
    bool hasStoredPath_ = false;
    TLibraryHandle libraryHandle_ = nullptr;
    int32_t loadCount_ = 0;
    std::string fileVersion_;
    std::string fileDescription_;
    std::array<void*, kVODEntryPointCount> entryPoints_{};
    std::unique_ptr<TVODMemoryStream> paramsStream_;
    std::string outputText_;
    // The host was told of a load that it has not yet been told ended.
    bool hostHoldsLoad_ = false;
    // The library holds the engine's callback.
    bool callbackRegistered_ = false;
    // Why the last load attempt failed.
    std::string loadErrorText_;
};

// The link of a text filter, word generator or migrator to its module:
// the module's name as stored, the module found by that name (cached until
// the owner's references are reset), and the one instance the owner opens
// on first use and holds until it is closed. The open instance keeps the
// module it was opened on, so resetting references never loses it.
class TVODModuleLink {
public:
    // kind: the module kind the owner loads its module for.
    TVODModuleLink(TVODConfigObject& owner, int32_t kind) : owner_(owner), kind_(kind) {}

    const std::string& ModuleName() const { return moduleName_; }
    // Stores the name without further effect (streams, copies, renames).
    void StoreModuleName(const std::string& name) { moduleName_ = name; }
    // The cached module, else the module of the root named ModuleName;
    // error 401 when there is none.
    TVODModule* GetModule() const;
    // Caches module and takes its name, marking the owner modified when the
    // name differs without regard to case.
    void SetModule(TVODModule* module);
    void ResetModule() { module_ = nullptr; }
    // True when object is a module whose name is ModuleName (without regard
    // to case).
    bool Names(const TVODConfigObject& object) const;

    // Loads the module for the kind and opens an instance, unless open;
    // answers the module. A failed open releases the load again.
    TVODModule& Open();
    // Closes the instance and unloads the module (also when closing fails).
    void Close();
    bool IsOpen() const { return openModule_ != nullptr; }
    TVODModuleHandle Instance() const { return instance_; }

private:
    TVODConfigObject& owner_;
    int32_t kind_;
    std::string moduleName_;
    mutable TVODModule* module_ = nullptr;
    // The module the instance was opened on; null while closed.
    TVODModule* openModule_ = nullptr;
    TVODModuleHandle instance_ = nullptr;
};

class TVODModules : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "module"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODModule>(Root());
    }
    int32_t GetMaxCount() const override { return vodmodule::MaxModules; }
    std::string GetSystemTableName() const override { return "Modules"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODModule* GetItem(int32_t index) const {
        return static_cast<TVODModule*>(TVODConfigObjects::GetItem(index));
    }
};
