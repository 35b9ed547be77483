#pragma once
// The project's test plug-ins (tests/engine/catalog/plugin/testmodule.cpp)
// as the exec tests load them: their paths, and a control that steers a
// loaded plug-in through its "TestModule..." exports.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodstream.h"
#include "platform/os/dynlib.h"
#include "tests/support/test_build.h"

namespace querytest {

inline std::string PluginPath(const std::string& fileName) {
    return TestPluginFolder() + "/" + fileName;
}

// The library stays loaded, with its state, while this lives.
class PluginControl {
public:
    explicit PluginControl(const std::string& fileName)
        : library_(LoadDynamicLibrary(PluginPath(fileName))) {
        EXPECT_NE(library_, nullptr) << LastLibraryErrorText();
        Call<void (*)()>("TestModuleReset")();
    }
    ~PluginControl() { FreeDynamicLibrary(library_); }
    PluginControl(const PluginControl&) = delete;
    PluginControl& operator=(const PluginControl&) = delete;

    // The block the parameter fetches answer: the list's stream form.
    void SetParams(TVODParamValues& params) {
        TVODMemoryStream block;
        params.SaveToStream(block);
        SetOutputBlock(block);
    }
    // The block GetVODOutputParams answers: the list's output values.
    void SetOutputs(TVODParamValues& params) {
        TVODMemoryStream block;
        params.SaveOutputValues(block);
        SetOutputBlock(block);
    }
    // The named entry point answers failure with message.
    void Fail(const std::string& entry, const std::string& message) {
        Call<void (*)(const char*, const char*)>("TestModuleFail")(entry.c_str(), message.c_str());
    }
    // The last parameter block the plug-in received.
    std::vector<char> LastInput() {
        auto last = Call<int32_t (*)(void*, int32_t)>("TestModuleLastInput");
        std::vector<char> block(static_cast<size_t>(last(nullptr, 0)));
        last(block.data(), static_cast<int32_t>(block.size()));
        return block;
    }
    // Instances opened and not closed.
    int32_t OpenInstances() { return Call<int32_t (*)()>("TestModuleOpenCount")(); }

private:
    void SetOutputBlock(TVODMemoryStream& block) {
        Call<void (*)(const void*, int32_t)>("TestModuleSetOutputBlock")(
            block.Memory(), static_cast<int32_t>(block.GetSize()));
    }
    template <class Fn>
    Fn Call(const char* name) {
        return reinterpret_cast<Fn>(GetLibrarySymbol(library_, name));
    }
    TLibraryHandle library_;
};

}  // namespace querytest
