/*
 * Tests how a module finds, loads, calls and releases a plug-in library, and what the rest of the
 * configuration sees of it. Load and Unload count references, so the library stays in memory until
 * the last user lets go, and calls into it go through an instance handle opened in between. A
 * ModuleConfig plays the host: it records loading and unloading as events and answers callbacks
 * from the library. A TestModuleControl sits on the library side, where it sets answers, arms
 * failures and counts open instances. The later tests cover streams, lock slots, SQL text,
 * dependents and the reload of a module list.
 */
#include "engine/catalog/vodconfig_modules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_fakes.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodtype.h"
#include "module_fakes.h"

namespace {

// The returned pointer is borrowed from params, which owns the parameter. Tests use it to set a
// value in the same statement or to watch it across a call, and it lives as long as the list does.
TVODParamValue* AddParam(TVODParamValues& params, const char* name, int32_t mode) {
    auto param = std::make_unique<TVODParamValue>();
    param->Name = name;
    param->ParamMode = mode;
    param->SetDataType(kDataTypeInteger);
    return static_cast<TVODParamValue*>(params.AddOwned(std::move(param)));
}

// The message of the 202 error a call raises; empty when none.
template <class Fn>
std::string ModuleErrorOf(Fn fn) {
    try {
        fn();
    } catch (const EVODException& e) {
        // A different error code is reported here without hiding the message, which is still
        // returned for the caller to compare. Exceptions of other types pass through and fail the
        // test.
        EXPECT_EQ(e.ErrorCode(), voderr::ConfigObject) << e.ErrorMsg();
        return e.ErrorMsg();
    }
    return {};
}

bool StartsWith(const std::string& text, const std::string& head) {
    // compare shortens the range to what text holds, so a text shorter than head gives false and
    // does not read past its end.
    return text.compare(0, head.size(), head) == 0;
}

}  // namespace

TEST(ModuleTest, LoadTwiceUnloadTwiceLoadsAndUnloadsOnce) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("Full", VOD_TEST_MODULE_FULL);
    module->Load(vodmodule::ExternalRoutines);
    TLibraryHandle handle = module->LibraryHandle();
    ASSERT_NE(handle, nullptr);
    // The second Load just raises the count from 1 to 2 and keeps the handle. The first Unload
    // takes it to 1 with the library still loaded, and the second to 0, which unloads it.
    module->Load(vodmodule::AnyKind);
    EXPECT_EQ(module->LibraryHandle(), handle);
    EXPECT_EQ(module->LoadCount(), 2);
    module->Unload();
    EXPECT_NE(module->LibraryHandle(), nullptr);
    module->Unload();
    EXPECT_EQ(module->LibraryHandle(), nullptr);
    EXPECT_FALSE(module->HasEntryPoint(TVODEntryPoint::CallVODRoutine));
    // Two loads and two unloads tell the host of one loading and one unloading. The host would
    // otherwise take or give back its lock once too often.
    EXPECT_EQ(config.Events, (std::vector<std::string>{"loading Full", "unloaded Full"}));
    // An unload too many tells the host nothing more.
    module->Unload();
    EXPECT_EQ(config.Events.size(), 2u);
}

TEST(ModuleTest, KindsAndCharacterSetsOfEachLibrary) {
    struct Case {
        const char* path;
        int32_t kind;
        const char* kindName;
        int32_t charset;
        const char* charsetName;
    };
    // 255 with an empty name means that the character set is unknown, as for the filter library
    // and for a file that does not exist. The bare library answers ANSI but has no kind, and a
    // missing file gives kind 0 without raising an error.
    for (Case c :
         {Case{VOD_TEST_MODULE_FULL, 100, "External Routines", 0, "ANSI"},
          Case{VOD_TEST_MODULE_FILTER, 200, "Text Filter", 255, ""},
          Case{VOD_TEST_MODULE_UNICODE, 100, "External Routines", 1, "Unicode"},
          Case{VOD_TEST_MODULE_BARE, 0, "", 0, "ANSI"}, Case{"nothing-here.so", 0, "", 255, ""}}) {
        ModuleConfig config;
        TVODModule* module = config.AddModule("M", c.path);
        EXPECT_EQ(module->GetModuleKind(), c.kind) << c.path;
        EXPECT_EQ(module->GetModuleKindName(), c.kindName) << c.path;
        EXPECT_EQ(module->GetCharacterSet(), c.charset) << c.path;
        EXPECT_EQ(module->GetModuleCharacterSetName(), c.charsetName) << c.path;
        // Each question loads the library only for its duration.
        EXPECT_EQ(module->LoadCount(), 0);
        EXPECT_EQ(module->LibraryHandle(), nullptr);
    }
    // The names belong to the kind numbers and need no module. A number without a name, such as 7,
    // gives an empty text.
    EXPECT_EQ(TVODModule::GetKindName(400), "Migrator");
    EXPECT_EQ(TVODModule::GetKindName(300), "Word Generator");
    EXPECT_EQ(TVODModule::GetKindName(7), "");
}

TEST(ModuleTest, LoadFailuresRaise202AndReleaseTheReference) {
    struct Case {
        const char* path;
        int32_t kind;
        const char* message;  // the start of the message
    };
    // The first three libraries exist but do not suit: the wrong kind, the wrong character set,
    // and no kind at all. The fourth cannot be found. Its expected text stops where the operating
    // system's own words begin, since those differ between systems.
    for (Case c : {
             Case{VOD_TEST_MODULE_FILTER, 300,
                  "An error occurred with the module M (The module is not a Word Generator "
                  "module)"},
             Case{VOD_TEST_MODULE_UNICODE, 100,
                  "An error occurred with the module M (The module is not compiled to use the "
                  "ANSI character set)"},
             Case{VOD_TEST_MODULE_BARE, 200,
                  "An error occurred with the module M (The module is not a Text Filter module)"},
             Case{"nothing-here.so", 0,
                  "An error occurred with the module M (The module could not be loaded (OS "
                  "Error: "},
         }) {
        ModuleConfig config;
        TVODModule* module = config.AddModule("M", c.path);
        // The message is the only thing taken from the failed load. The checks after it show that
        // the failure undid the reference Load had counted, so the caller owes no Unload.
        std::string message = ModuleErrorOf([&] { module->Load(c.kind); });
        EXPECT_TRUE(StartsWith(message, c.message)) << message;
        EXPECT_EQ(module->LoadCount(), 0) << c.path;
        EXPECT_EQ(module->LibraryHandle(), nullptr) << c.path;
        // The host's lock was taken and given back once.
        EXPECT_EQ(config.Events, (std::vector<std::string>{"loading M", "unloaded M"})) << c.path;
    }
    // The loader's own text names the missing file.
    ModuleConfig config;
    TVODModule* module = config.AddModule("M", "nothing-here.so");
    EXPECT_NE(ModuleErrorOf([&] { module->Load(0); }).find("nothing-here.so"), std::string::npos);
}

TEST(ModuleTest, LibraryWithoutCharsetOrCallbackEntryLoadsWithoutCallback) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FILTER);
    TVODModule* module = config.AddModule("M", VOD_TEST_MODULE_FILTER);
    ASSERT_NO_THROW(module->Load(vodmodule::TextFilter));
    // -1 tells that the library holds no callback. This differs from the 1 and 0 in the callback
    // test, which are answers from a host that was reached.
    EXPECT_EQ(control.InvokeCallback(3, nullptr, nullptr), -1);
    module->Unload();
}

TEST(ModuleTest, PathsResolveInsideTheConfigurationFolder) {
    ModuleConfig config;
    config.ConfigPath = "/srv/vod/config";
    TVODModule* module = config.AddModule("M", "plugins/text.so");
    EXPECT_EQ(module->GetFullPath(), "/srv/vod/config/plugins/text.so");
    // A step up is fine as long as it stays in the folder, and the path is kept as written, not
    // shortened.
    module->SetPath("plugins/../text.so");
    EXPECT_EQ(module->GetFullPath(), "/srv/vod/config/plugins/../text.so");
    module->SetPath("/opt/vod/text.so");
    EXPECT_EQ(module->GetFullPath(), "/opt/vod/text.so");

    // ".." steps that leave the folder are refused when the module is made
    // and when it would load; the host's lock is given back.
    for (const char* path : {"../text.so", "plugins/../../text.so", ".."}) {
        // SetPath accepts the text as it is, and the check comes when the full path is asked for.
        // In plugins/../../text.so the depth goes from 1 to 0 to -1, and the step below 0 is what
        // refuses it.
        module->SetPath(path);
        EXPECT_EQ(ModuleErrorOf([&] { module->GetFullPath(); }),
                  std::string("An error occurred with the module M (The module path ") + path +
                      " leads outside the configuration folder)");
    }
    // Cleared so that the events compared below are those of the one failing Load.
    config.Events.clear();
    EXPECT_VOD_ERROR(module->Load(0), voderr::ConfigObject, "");
    // A path that is refused ends in a load error event, where the libraries that failed in the
    // earlier test ended in an unloaded event. A host has to give its lock back on both.
    EXPECT_EQ(config.Events, (std::vector<std::string>{"loading M", "load error M"}));
    EXPECT_EQ(module->LoadCount(), 0);

    std::unique_ptr<TVODConfigObject> made = config.Modules.NewItem();
    made->SetName("Evil");
    static_cast<TVODModule*>(made.get())->SetPath("../../lib/evil.so");
    // Add raises before it takes the object, so made still owns it and frees it at the end. The
    // count of 1 is the module added at the top.
    EXPECT_VOD_ERROR(config.Modules.Add(made.get()), voderr::ConfigObject, "");
    EXPECT_EQ(config.Modules.Count(), 1);

    // Without a folder the name still is a path, never a search of the
    // system's library folders.
    TVODModule loose(nullptr);
    loose.SetPath("libm.so.6");
    EXPECT_EQ(loose.GetFullPath(), "./libm.so.6");
    EXPECT_VOD_ERROR(loose.Load(0), voderr::ConfigObject, "");
}

TEST(ModuleTest, RelativePathLoadsFromTheConfigurationFolder) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("M", VOD_TEST_MODULE_FULL);
    EXPECT_EQ(module->GetFullPath(), TestModulePath(VOD_TEST_MODULE_FULL));
    // The full library reports external routines as its kind, yet it loads as a text filter too.
    // One library can serve several kinds, and GetModuleKind names just one of them.
    module->Load(vodmodule::TextFilter);
    EXPECT_TRUE(module->FileVersion().empty());  // shared objects carry no version resource
    module->Unload();
}

TEST(ModuleTest, CallbackReachesTheHostAndShieldsTheLibrary) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FULL);
    TVODModule* module = config.AddModule("M", VOD_TEST_MODULE_FULL);
    const std::string path = "/var/lib/vod";
    // The path is fetched in two calls. With no buffer the host answers the length, and with a
    // buffer value holds the room and the path is copied if it fits. The copy has no closing zero,
    // so the length is the only sign of where it ends.
    config.OnCallback = [&](int32_t kind, void* data, int32_t& value) {
        if (kind == VOD_CALLBACK_CONFIG_PATH) {
            if (!data)
                value = static_cast<int32_t>(path.size());
            else if (value >= static_cast<int32_t>(path.size()))
                path.copy(static_cast<char*>(data), path.size());
        } else if (kind == VOD_CALLBACK_PROGRESS) {
            // data points to the percentage done, and the answer tells the library whether to go
            // on: 1 below 100 and 0 from there.
            value = *static_cast<int32_t*>(data) < 100 ? 1 : 0;
        } else {
            throw EVODException(voderr::ConfigObject, "refused");
        }
    };
    module->Load(vodmodule::ExternalRoutines);

    int32_t length = 0;
    EXPECT_EQ(control.InvokeCallback(VOD_CALLBACK_CONFIG_PATH, nullptr, &length), 1);
    // The path /var/lib/vod has 12 characters. The text made next is exactly that long, so the
    // second call finds just enough room.
    ASSERT_EQ(length, 12);
    std::string text(static_cast<size_t>(length), '\0');
    EXPECT_EQ(control.InvokeCallback(VOD_CALLBACK_CONFIG_PATH, text.data(), &length), 1);
    EXPECT_EQ(text, path);
    int32_t done = 40;
    // Starts at a value the host does not answer, so the 1 expected below must have come from the
    // callback.
    int32_t goOn = -1;
    EXPECT_EQ(control.InvokeCallback(VOD_CALLBACK_PROGRESS, &done, &goOn), 1);
    EXPECT_EQ(goOn, 1);
    // A host that raises answers failure; nothing unwinds into the library.
    EXPECT_EQ(control.InvokeCallback(VOD_CALLBACK_LOG_MESSAGE, (void*)"x", nullptr), 0);
    // Two calls for the path, one for progress and one for the log message, in that order. The
    // refused call is recorded too, so it did reach the host before it failed.
    EXPECT_EQ(config.Callbacks, (std::vector<int32_t>{1, 1, 3, 5}));
    module->Unload();
}

TEST(ModuleTest, RoutineCallSendsParametersAndReadsOutputValues) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FULL);
    TVODModule* module = config.AddModule("M", VOD_TEST_MODULE_FULL);
    module->Load(vodmodule::ExternalRoutines);
    TVODModuleHandle handle = module->OpenInstance();

    TVODParamValues params;
    AddParam(params, "A", kParamModeIn)->SetAsInteger(5);
    // The pointer is kept to show that later calls write their results into this same parameter
    // instead of replacing it.
    TVODParamValue* result = AddParam(params, "B", kParamModeOut);
    result->SetAsInteger(-1);

    // No output block: the output parameters stay as they were.
    module->CallRoutine(handle, "Double", params);
    EXPECT_EQ(result->GetAsInteger(), -1);
    // Saved after the call, which gives the bytes that were sent only because that call changed no
    // parameter. The output parameter B goes out too, with its -1.
    TVODMemoryStream sent;
    params.SaveToStream(sent);
    EXPECT_EQ(control.LastInput(), StreamBytes(sent));

    // The library answers B = 10 in the output-values form.
    TVODParamValues answer;
    AddParam(answer, "A", kParamModeIn)->SetAsInteger(5);
    AddParam(answer, "B", kParamModeOut)->SetAsInteger(10);
    TVODMemoryStream block;
    // The answer travels in the output-values form, not in the form SaveToStream writes for the
    // input. The module reads it back into B, which goes from -1 to 10.
    answer.SaveOutputValues(block);
    control.SetOutputBlock(block);
    module->CallRoutine(handle, "Double", params);
    EXPECT_EQ(result->GetAsInteger(), 10);
    EXPECT_EQ(params.GetParam(0)->GetAsInteger(), 5);

    control.Fail("CallVODRoutine", "Division by zero");
    EXPECT_EQ(ModuleErrorOf([&] { module->CallRoutine(handle, "Double", params); }),
              "An error occurred with the module M (Execution Error: Division by zero)");

    // The handle is passed by reference and cleared, so a closed instance cannot be used again by
    // mistake.
    module->CloseInstance(handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(control.OpenInstances(), 0);
    module->Unload();
}

TEST(ModuleTest, MissingOrUnresolvedEntryPointsRaiseCallErrors) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_TABLES);
    TVODModule* module = config.AddModule("M", VOD_TEST_MODULE_TABLES);
    // Loading for one kind resolves the entry points of that kind. GetVODObjectNames belongs to
    // migrators but is absent from this library, and the load succeeds all the same: the error
    // comes at the first call.
    module->Load(vodmodule::Migrator);
    TVODModuleHandle handle = module->OpenInstance();
    std::string missing = ModuleErrorOf([&] { module->GetObjectNames(handle); });
    EXPECT_TRUE(StartsWith(missing,
                           "An error occurred with the module M (An error occurred with the "
                           "module call GetVODObjectNames (OS Error: "))
        << missing;
    // These are the words of the system loader for a symbol it cannot find, carried into the
    // message unchanged.
    EXPECT_NE(missing.find("undefined symbol"), std::string::npos) << missing;

    // Exported but not resolved for the kinds loaded so far.
    TVODParamValues params;
    // Here the text after OS Error comes from the engine. The library does export the function,
    // but the load for migrators did not look it up.
    EXPECT_EQ(ModuleErrorOf([&] { module->CallRoutine(handle, "R", params); }),
              "An error occurred with the module M (An error occurred with the module call "
              "CallVODRoutine (OS Error: The entry point CallVODRoutine is not resolved for this "
              "kind of module))");
    // A later load for another kind resolves that kind's entry points.
    module->Load(vodmodule::ExternalRoutines);
    EXPECT_NO_THROW(module->CallRoutine(handle, "R", params));
    // Two loads are counted by now, so this takes the count to 1 and the library stays in memory
    // for the close and open calls below. The last Unload of the test releases it.
    module->Unload();

    control.Fail("CloseVODModule", "");
    EXPECT_TRUE(StartsWith(ModuleErrorOf([&] { module->CloseInstance(handle); }),
                           "An error occurred with the module M (An error occurred with the "
                           "module call CloseVODModule (OS Error: "));
    // The handle is cleared although the close failed. A caller that tried again would otherwise
    // pass the library an instance in an unknown state.
    EXPECT_EQ(handle, nullptr);
    control.Fail("OpenVODModule", "");
    EXPECT_TRUE(StartsWith(ModuleErrorOf([&] { module->OpenInstance(); }),
                           "An error occurred with the module M (An error occurred with the "
                           "module call OpenVODModule (OS Error: "));
    module->Unload();
}

TEST(ModuleTest, FailureOfAnInstanceWithoutHandleStillRaises) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FULL);
    // The library now opens instances whose handle is null. A null handle is thus a valid answer
    // and no sign of failure, and a failed call on it must still fetch its error text.
    control.SetNullHandles(true);
    TVODModule* module = config.AddModule("M", VOD_TEST_MODULE_FULL);
    module->Load(vodmodule::TextFilter);
    TVODModuleHandle handle = module->OpenInstance();
    ASSERT_EQ(handle, nullptr);
    control.Fail("CallVODTextFilter", "Unknown format");
    EXPECT_EQ(ModuleErrorOf([&] { module->FilterText(handle, "PDF", "x"); }),
              "An error occurred with the module M (Execution Error: Unknown format)");
    module->Unload();
}

TEST(ModuleTest, StreamFormsAndLockSlot) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("M", "lib/m.so");
    module->SetLockSlot(3);
    TVODMemoryStream stream;
    module->SaveToStream(stream, false);

    TVODModule loaded(&config);
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Name(), "M");
    EXPECT_EQ(loaded.Path(), "lib/m.so");
    EXPECT_EQ(loaded.LockSlot(), 3);
    EXPECT_EQ(loaded.ID(), 0);  // modules keep ID 0

    // A 2.03 stream has no slot: what follows the path is not taken for one.
    config.Version = 20300;
    TVODMemoryStream old;
    // Written by hand as the old version did: the fields of the base class, then the path, and no
    // lock slot. The 77 stands for what the next reader expects to find.
    module->TVODLockableConfigObject::SaveToStream(old, false);
    old.WriteString("lib/m.so");
    old.WriteInteger(77);
    old.SetPosition(0);
    TVODModule older(&config);
    older.LoadFromStream(old);
    EXPECT_EQ(older.Path(), "lib/m.so");
    // The slot stays 0, which the table at the end of this test shows as having no place in the
    // lock file.
    EXPECT_EQ(older.LockSlot(), 0);
    EXPECT_EQ(old.ReadInteger(), 77);

    TVODMemoryStream brief;
    module->SaveToStream(brief, true);
    // The name M takes 5 bytes, one byte follows, the path takes 4 + 8 and the slot 4, 22 in all.
    // The brief form thus keeps path and slot, and the slot is written although the version is
    // still set to 20300.
    EXPECT_EQ(brief.GetSize(), (4 + 1) + 1 + (4 + 8) + 4);

    struct Case {
        int32_t slot;
        int32_t kind;
        int64_t offset;
        int64_t length;
    };
    // Slots count from 1 and take 4096 bytes each, so slot 3 starts two slots after the first, at
    // 50343938 + 8192 = 50352130. Shared and exclusive locks use this range. Read and transaction
    // locks have none for a module, nor has a module in slot 0.
    for (Case c :
         {Case{1, vodlock::Shared, 50343938, 4096},
          Case{3, vodlock::Exclusive, 50343938 + 2 * 4096, 4096}, Case{3, vodlock::Read, 0, 0},
          Case{3, vodlock::Transaction, 0, 0}, Case{0, vodlock::Shared, 0, 0}}) {
        module->SetLockSlot(c.slot);
        EXPECT_EQ(module->GetLockOffset(c.kind), c.offset) << c.slot << " " << c.kind;
        EXPECT_EQ(module->GetLockLength(c.kind), c.length) << c.slot << " " << c.kind;
    }
}

TEST(ModuleTest, SettersMarkTheConfigurationModified) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("M", "m.so");
    // Wipes what adding the module may have left, so the flag shows the effect of the setters
    // alone.
    config.SetModified(false);
    // Setting a value that is already there must not mark the configuration, or an assignment
    // without effect would cause it to be written again.
    module->SetPath("m.so");
    module->SetLockSlot(module->LockSlot());
    EXPECT_FALSE(config.IsModified());
    // File names are case-sensitive: a change of case is kept and written.
    module->SetPath("M.so");
    EXPECT_TRUE(config.IsModified());
    EXPECT_EQ(module->Path(), "M.so");
}

TEST(ModuleTest, CreateAndDropText) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("My Mod", "it's.so");
    // A quote inside the path is doubled, as SQL text needs it, and the lines are parted by CR and
    // LF. The description clause is left out while there is no description.
    EXPECT_EQ(module->GetCreateSQL(false, false), "CREATE MODULE \"My Mod\"\r\nPATH 'it''s.so'");
    module->SetDescription("Reads PDF \r\n ");
    // The blank and the line end after the description are cut off, so they do not end up inside
    // the quotes.
    EXPECT_EQ(module->GetCreateSQL(false, false),
              "CREATE MODULE \"My Mod\"\r\nPATH 'it''s.so'\r\nDESCRIPTION 'Reads PDF'");
    EXPECT_EQ(module->GetDropSQL(false, false), "DROP MODULE \"My Mod\"");
}

TEST(ModuleTest, UsersOfAModuleHoldItAndFollowItsRename) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("Pdf", VOD_TEST_MODULE_FULL);
    auto* filter = config.AddUser<TVODTextFilter>(config.TextFilters, "PdfFilter", module);
    filter->SetFilterType("PDF");
    config.AddUser<TVODMigrator>(config.Migrators, "FromOld", module);
    // Two objects use the module, and the error names the first of them, the text filter.
    // GetDependents below finds both.
    EXPECT_VOD_ERROR(module->CheckNotReferenced("dropped"), voderr::StillReferenced,
                     "The module Pdf in the configuration VODConfig cannot be dropped because it "
                     "is still referenced by the text filter PdfFilter in the configuration "
                     "VODConfig");
    ASSERT_EQ(module->GetDependents().Count(), 2);

    // The rename is passed on while the module still bears its old name, and the module itself
    // follows afterwards. Both steps are needed: PropagateRename changes the name held by the
    // users, SetName the one they look up.
    module->PropagateRename("Docs");
    module->SetName("Docs");
    EXPECT_EQ(filter->ModuleName(), "Docs");
    EXPECT_EQ(config.Migrators.GetItem(0)->ModuleName(), "Docs");
    // Forces the next lookup to go by name. The SQL text can be built only if the name held by the
    // filter and the name of the module agree again.
    filter->ResetReferences();
    EXPECT_EQ(filter->GetCreateSQL(false, false),
              "CREATE TEXT FILTER \"PdfFilter\"\r\nTYPE 'PDF'\r\nMODULE \"Docs\"");
}

TEST(ModulesTest, LayoutAndMaximum) {
    ModuleConfig config;
    RecordingTable table;
    config.Modules.DefineSystemTable(table);
    std::vector<std::string> names;
    std::vector<int32_t> lengths;
    for (const auto& column : table.Columns) {
        names.push_back(column.Name);
        lengths.push_back(column.Length);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Description", "FilePath", "FileVersion",
                                               "FileDescription", "Type", "CharacterSet",
                                               "CreateSQL", "DropSQL"}));
    // The lengths stand in the order of the names above: 40 for Name, 255 for FilePath, 15 for
    // FileVersion and 30 for Type and CharacterSet. The texts without a set limit show 0.
    EXPECT_EQ(lengths, (std::vector<int32_t>{40, 0, 255, 15, 0, 30, 30, 0, 0}));
    EXPECT_EQ(table.Columns[1].Collation, 0u);  // Description keeps case
    EXPECT_NE(table.Columns[7].Collation, 0u);  // CreateSQL is case-insensitive
    EXPECT_EQ(table.Indexes, std::vector<std::string>{"Name"});
    EXPECT_EQ(config.Modules.GetSystemTableName(), "Modules");

    // Fills the list to its limit with M0 to M1023. These adds must succeed, and the next one is
    // refused.
    for (int32_t i = 0; i < vodmodule::MaxModules; ++i)
        config.AddModule("M" + std::to_string(i), "m.so");
    EXPECT_VOD_ERROR(config.AddModule("One.Too.Many", "m.so"), voderr::MaximumReached,
                     "The maximum number of modules in the configuration VODConfig has been "
                     "reached (1024)");
}

TEST(ModuleTest, ReloadMatchesModulesByNameAndUnloadsWhatLeftOrMoved) {
    ModuleConfig config;
    TVODModule* a = config.AddModule("A", VOD_TEST_MODULE_FULL);
    TVODModule* b = config.AddModule("B", VOD_TEST_MODULE_FILTER);
    // A is loaded and B is not, so a reload that matched modules by position would give B the
    // library of A.
    a->Load(0);
    ASSERT_NE(a->LibraryHandle(), nullptr);

    // Another writer dropped A: the stream holds only B.
    ModuleConfig other;
    TVODModule* otherB = other.AddModule("B", VOD_TEST_MODULE_FILTER);
    otherB->SetLockSlot(2);
    TVODMemoryStream stream;
    other.Modules.SaveToStream(stream, false);
    config.Events.clear();
    stream.SetPosition(0);
    // A is gone from the list after this, so the test does not touch its pointer again. B is found
    // by name and updated in place, which keeps pointers to it valid.
    config.Modules.LoadFromStream(stream);
    ASSERT_EQ(config.Modules.Count(), 1);
    auto* reloaded = static_cast<TVODModule*>(config.Modules.GetItem(0));
    EXPECT_EQ(reloaded, b);  // B keeps its own object, not A's
    EXPECT_EQ(reloaded->Name(), "B");
    EXPECT_EQ(reloaded->LibraryHandle(), nullptr);
    EXPECT_EQ(reloaded->LoadCount(), 0);
    // A had a library loaded, and the host must hear of its end. B had none, so it causes no
    // event.
    EXPECT_EQ(config.Events, (std::vector<std::string>{"unloaded A"}));
    ASSERT_NO_THROW(reloaded->Load(vodmodule::TextFilter));
    EXPECT_NE(reloaded->LibraryHandle(), nullptr);

    // A changed path: the loaded library goes, the next use loads the new.
    otherB->SetPath(VOD_TEST_MODULE_FULL);
    TVODMemoryStream moved;
    other.Modules.SaveToStream(moved, false);
    // Also drops the loading event of B, so the unloading caused by the new path stands alone.
    config.Events.clear();
    moved.SetPosition(0);
    config.Modules.LoadFromStream(moved);
    EXPECT_EQ(config.Modules.GetItem(0), b);
    // The reload ends the loaded library although its user has not called Unload. Keeping it would
    // run code from the old path under the new one.
    EXPECT_EQ(b->LibraryHandle(), nullptr);
    EXPECT_EQ(config.Events, (std::vector<std::string>{"unloaded B"}));
    // The full plug-in makes external routines, which the filter does not.
    ASSERT_NO_THROW(b->Load(vodmodule::ExternalRoutines));
    b->Unload();
}

TEST(ModuleTest, AStoredPathOutsideTheFolderLoadsAndFailsOnlyWhenTheLibraryLoads) {
    ModuleConfig other;
    other.AddModule("Good", VOD_TEST_MODULE_FILTER);
    // Written by an older engine or by hand: CREATE would have refused it.
    TVODModule* bad = other.AddModule("M", "inside.so");
    // The path is changed after the module was added, because Add checks it and would refuse this
    // one. Saving the list does not check it, so the stream carries the path.
    bad->SetPath("../outside.so");
    TVODMemoryStream stream;
    other.Modules.SaveToStream(stream, false);

    ModuleConfig config;
    stream.SetPosition(0);
    ASSERT_NO_THROW(config.Modules.LoadFromStream(stream));
    // A path that came from the stream passes the check of the whole list. One bad module must not
    // keep the configuration, and the good module in it, from being used.
    ASSERT_NO_THROW(config.Modules.Validate());
    auto* good = static_cast<TVODModule*>(config.Modules.FindByName("Good", true));
    auto* m = static_cast<TVODModule*>(config.Modules.FindByName("M", true));
    ASSERT_NE(good, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_NO_THROW(good->Load(vodmodule::TextFilter));
    good->Unload();
    EXPECT_VOD_ERROR(m->Load(0), voderr::ConfigObject,
                     "An error occurred with the module M (The module path ../outside.so leads "
                     "outside the configuration folder)");
    // Giving it such a path again is refused, as CREATE and ALTER do.
    m->SetPath("../other.so");
    // The path now comes from a setter and not from the stream, so the same check that let the
    // stored one pass raises an error.
    EXPECT_VOD_ERROR(m->Validate(), voderr::ConfigObject, "");
}
