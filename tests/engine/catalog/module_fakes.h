#pragma once
// A configuration root that holds modules, text filters, word generators,
// migrators and a list of databases (items that name what they reference),
// records the module hooks it is called with, and a handle on the test
// plug-in libraries built beside the tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog_fakes.h"
#include "engine/catalog/vodconfig_migrators.h"
#include "engine/catalog/vodconfig_modules.h"
#include "engine/catalog/vodconfig_textfilters.h"
#include "platform/os/dynlib.h"
#include "tests/support/test_build.h"

// The folder of the test plug-ins and the full path of one of them.
inline std::string TestModuleFolder() {
    return TestPluginFolder();
}
inline std::string TestModulePath(const std::string& fileName) {
    return TestModuleFolder() + "/" + fileName;
}

class ModuleConfig : public FakeRoot, public TVODModuleHost {
public:
    ModuleConfig()
        : Modules(this), TextFilters(this), WordGenerators(this), Migrators(this), Databases(this) {
        for (TVODConfigObjects* list : {static_cast<TVODConfigObjects*>(&Modules),
                                        static_cast<TVODConfigObjects*>(&TextFilters),
                                        static_cast<TVODConfigObjects*>(&WordGenerators),
                                        static_cast<TVODConfigObjects*>(&Migrators),
                                        static_cast<TVODConfigObjects*>(&Databases)})
            list->SetParent(this);
        ConfigPath = TestModuleFolder();
    }

    std::string GetConfigPath() const override { return ConfigPath; }
    TVODModules* GetModules() override { return &Modules; }
    TVODTextFilters* GetTextFilters() override { return &TextFilters; }
    TVODWordGenerators* GetWordGenerators() override { return &WordGenerators; }
    TVODMigrators* GetMigrators() override { return &Migrators; }
    TVODConfigObjects* GetDatabases() override { return &Databases; }
    void NotifyModuleLoading(TVODModule& module) override {
        Events.push_back("loading " + module.Name());
    }
    void NotifyModuleLoadError(TVODModule& module, const EVODException& error) override {
        Events.push_back("load error " + module.Name());
    }
    void NotifyModuleCallback(TVODModule& module, int32_t kind, void* data,
                              int32_t& value) override {
        Callbacks.push_back(kind);
        if (OnCallback)
            OnCallback(kind, data, value);
    }
    void NotifyModuleUnloaded(TVODModule& module) override {
        Events.push_back("unloaded " + module.Name());
    }

    // Makes, names and adds a module on a path.
    TVODModule* AddModule(const std::string& name, const std::string& path) {
        std::unique_ptr<TVODConfigObject> made = Modules.NewItem();
        auto* module = static_cast<TVODModule*>(made.get());
        module->SetName(name);
        module->SetPath(path);
        module->SetLockSlot(Modules.Count() + 1);
        Modules.Add(module);
        made.release();
        return module;
    }
    template <class Item, class List>
    Item* AddUser(List& list, const std::string& name, TVODModule* module) {
        std::unique_ptr<TVODConfigObject> made = list.NewItem();
        auto* item = static_cast<Item*>(made.get());
        item->SetName(name);
        item->SetModule(module);
        list.Add(item);
        made.release();
        return item;
    }

    // The records outlive the collections: freeing an open user of a module
    // unloads it, which the host hears of.
    std::vector<std::string> Events;
    std::vector<int32_t> Callbacks;
    std::function<void(int32_t, void*, int32_t&)> OnCallback;
    std::string ConfigPath;
    // Members go in reverse order, so the users of modules before them.
    TVODModules Modules;
    TVODTextFilters TextFilters;
    TVODWordGenerators WordGenerators;
    TVODMigrators Migrators;
    TestItems Databases;
};

// Steers one test plug-in through its "TestModule..." exports. It loads
// the library itself, so the library's state lives as long as this does.
class TestModuleControl {
public:
    explicit TestModuleControl(const std::string& fileName)
        : library_(LoadDynamicLibrary(TestModulePath(fileName))) {
        EXPECT_NE(library_, nullptr) << LastLibraryErrorText();
        Call<void (*)()>("TestModuleReset")();
    }
    ~TestModuleControl() { FreeDynamicLibrary(library_); }

    void Fail(const std::string& entry, const std::string& message) {
        Call<void (*)(const char*, const char*)>("TestModuleFail")(entry.c_str(), message.c_str());
    }
    void SetNullHandles(bool on) { Call<void (*)(int32_t)>("TestModuleSetNullHandles")(on); }
    void SetOutputBlock(const TVODMemoryStream& block) {
        Call<void (*)(const void*, int32_t)>("TestModuleSetOutputBlock")(
            block.Memory(), static_cast<int32_t>(block.GetSize()));
    }
    std::string LastInput() {
        auto last = Call<int32_t (*)(void*, int32_t)>("TestModuleLastInput");
        std::string bytes(static_cast<size_t>(last(nullptr, 0)), '\0');
        last(bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }
    int32_t OpenInstances() { return Call<int32_t (*)()>("TestModuleOpenCount")(); }
    // -1 when the library holds no callback.
    int32_t InvokeCallback(int32_t kind, void* data, int32_t* value) {
        return Call<int32_t (*)(int32_t, void*, int32_t*)>("TestModuleInvokeCallback")(kind, data,
                                                                                       value);
    }

private:
    template <class Fn>
    Fn Call(const char* name) {
        return reinterpret_cast<Fn>(GetLibrarySymbol(library_, name));
    }
    TLibraryHandle library_;
};
