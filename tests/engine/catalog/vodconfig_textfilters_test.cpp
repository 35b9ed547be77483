/*
 * Text filters and word generators are exercised against small test modules, from loading the
 * library to closing it, and as configuration objects with SQL text, stream form and dependents. A
 * filter or generator opens an instance of its module on first use and keeps it until it is closed
 * or freed. The tests follow this through the module's load count and the number of open
 * instances, which must both return to zero, also after a failed open. Lists refuse duplicates,
 * leave system objects out of their stream and describe their own system tables.
 */
#include "engine/catalog/vodconfig_textfilters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fakes.h"
#include "module_fakes.h"

namespace {

// The words a generator takes out of text, from position 1 until an empty
// word.
std::vector<std::string> WordsOf(TVODWordGenerator& generator, const std::string& text,
                                 bool allowWildcards) {
    std::vector<std::string> words;
    int32_t position = 1;
    // The generator moves position forward itself, so the same variable goes into each call. The
    // limit of 100 ends the loop even if a generator never gave an empty word.
    for (int32_t guard = 0; guard < 100; ++guard) {
        std::string word;
        generator.GenerateWord(0, text, allowWildcards, word, position);
        if (word.empty())
            break;
        words.push_back(word);
    }
    return words;
}

}  // namespace

TEST(TextFilterTest, FilterOpensOneInstanceUntilClosed) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FULL);
    TVODModule* module = config.AddModule("Docs", VOD_TEST_MODULE_FULL);
    auto* filter = config.AddUser<TVODTextFilter>(config.TextFilters, "Pdf", module);
    filter->SetFilterType("PDF");

    // The old content must vanish: the result is replaced, not appended to.
    std::string result = "stale";
    filter->Filter("PDF", "hello \xE9t\xE9", result);
    EXPECT_EQ(result, "PDF:HELLO \xE9T\xE9");
    // Empty text still goes through the module, as the prefix in the result shows.
    filter->Filter("PDF", "", result);
    EXPECT_EQ(result, "PDF:");
    EXPECT_TRUE(filter->IsOpen());
    // Two calls have been made by now, but they share one instance and one load of the library.
    EXPECT_EQ(control.OpenInstances(), 1);
    EXPECT_EQ(module->LoadCount(), 1);

    config.TextFilters.CloseAll();
    EXPECT_FALSE(filter->IsOpen());
    EXPECT_EQ(control.OpenInstances(), 0);
    EXPECT_EQ(module->LibraryHandle(), nullptr);

    // Freeing an open filter closes it.
    filter->Filter("PDF", "x", result);
    config.TextFilters.Clear();
    EXPECT_EQ(control.OpenInstances(), 0);
    EXPECT_EQ(module->LoadCount(), 0);
}

TEST(TextFilterTest, FailedOpenReleasesTheModule) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FULL);
    TVODModule* module = config.AddModule("Docs", VOD_TEST_MODULE_FULL);
    auto* filter = config.AddUser<TVODTextFilter>(config.TextFilters, "Pdf", module);
    // The library loads but its open call fails. The load made for this attempt has to be given
    // back, or the module could never be unloaded.
    control.Fail("OpenVODModule", "");
    std::string result;
    EXPECT_VOD_ERROR(filter->Filter("PDF", "x", result), voderr::ConfigObject, "");
    EXPECT_FALSE(filter->IsOpen());
    EXPECT_EQ(module->LoadCount(), 0);

    // A module of another kind is refused the same way.
    TVODModule* words = config.AddModule("Words", VOD_TEST_MODULE_FILTER);
    // The generator is pointed at a library that holds a filter. It is the kind of module that is
    // refused here, after loading, so the load count must again end at 0.
    auto* generator = config.AddUser<TVODWordGenerator>(config.WordGenerators, "Gen", words);
    std::string word;
    int32_t position = 1;
    EXPECT_VOD_ERROR(generator->GenerateWord(0, "a b", false, word, position), voderr::ConfigObject,
                     "An error occurred with the module Words (The module is not a Word "
                     "Generator module)");
    EXPECT_EQ(words->LoadCount(), 0);
}

TEST(TextFilterTest, MissingModuleRaises401) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("Docs", VOD_TEST_MODULE_FULL);
    auto* filter = config.AddUser<TVODTextFilter>(config.TextFilters, "Pdf", module);
    // The filter has to let go of the module before the module is freed. Afterwards it can only
    // search by name, and that name is what the error message quotes.
    filter->ResetReferences();
    config.Modules.Clear();
    const char* message = "The module Docs does not exist in the configuration VODConfig";
    EXPECT_VOD_ERROR(filter->GetCreateSQL(false, false), voderr::NotFound, message);
    std::string result;
    EXPECT_VOD_ERROR(filter->Filter("PDF", "x", result), voderr::NotFound, message);
    // Dropping needs only the filter's own name, so the text is available even with the module
    // gone.
    EXPECT_EQ(filter->GetDropSQL(false, false), "DROP TEXT FILTER \"Pdf\"");
}

TEST(TextFiltersTest, DuplicatesNeedTheSameNameAndType) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("Docs", "docs.so");
    // If Add refuses the filter, made still owns it and frees it while the error passes through.
    // Only after a successful Add is it released to the list.
    auto add = [&](const std::string& name, const std::string& type) {
        std::unique_ptr<TVODConfigObject> made = config.TextFilters.NewItem();
        auto* filter = static_cast<TVODTextFilter*>(made.get());
        filter->SetName(name);
        filter->SetFilterType(type);
        filter->SetModule(module);
        config.TextFilters.Add(filter);
        return static_cast<TVODTextFilter*>(made.release());
    };
    TVODTextFilter* pdf = add("Office", "PDF");
    TVODTextFilter* doc = add("Office", "DOC");
    // Name and type are both compared without regard to case. The message uses the spelling of the
    // filter already in the list, Office, not that of the one refused.
    EXPECT_VOD_ERROR(add("office", "pdf"), voderr::AlreadyExists,
                     "The text filter Office already exists in the configuration VODConfig");
    EXPECT_EQ(config.TextFilters.Count(), 2);
    // Two filters now share the name, and the lookup gives the first one added.
    EXPECT_EQ(config.TextFilters.FindByName("OFFICE", true), pdf);
    EXPECT_EQ(config.TextFilters.FindByFilterType("doc"), doc);
    EXPECT_EQ(config.TextFilters.FindByFilterType("RTF"), nullptr);
}

TEST(TextFilterTest, StreamEqualityAndText) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("Docs", "docs.so");
    auto* filter = config.AddUser<TVODTextFilter>(config.TextFilters, "Pdf", module);
    filter->SetFilterType("PDF");
    // The trailing blanks are there to be cut off: the text below ends right after the last word.
    filter->SetDescription("Portable documents  ");
    EXPECT_EQ(filter->GetCreateSQL(false, false),
              "CREATE TEXT FILTER \"Pdf\"\r\nTYPE 'PDF'\r\nMODULE \"Docs\"\r\nDESCRIPTION "
              "'Portable documents'");

    TVODMemoryStream stream;
    filter->SaveToStream(stream, false);
    stream.SetPosition(0);
    TVODTextFilter loaded(&config);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.FilterType(), "PDF");
    EXPECT_EQ(loaded.ModuleName(), "Docs");
    EXPECT_TRUE(loaded.IsEqual(*filter, true));
    // Equality is stricter than the duplicate check, where pdf and PDF count as the same type.
    loaded.SetFilterType("pdf");  // the type compares exactly
    EXPECT_FALSE(loaded.IsEqual(*filter, true));

    TVODTextFilter copy(&config);
    copy.Assign(*filter, false);
    EXPECT_TRUE(copy.IsEqual(*filter, true));

    TVODMemoryStream brief;
    filter->SaveToStream(brief, true);
    // The brief form holds Pdf, a single byte, PDF and Docs, each text behind a 4-byte length: 7 +
    // 1 + 7 + 8 = 23 bytes. There is no room in it for the ID or the description.
    EXPECT_EQ(brief.GetSize(), (4 + 3) + 1 + (4 + 3) + (4 + 4));
}

TEST(WordGeneratorTest, WordsComeFromTheModuleUntilAnEmptyOne) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FULL);
    TVODModule* module = config.AddModule("Words", VOD_TEST_MODULE_FULL);
    auto* generator = config.AddUser<TVODWordGenerator>(config.WordGenerators, "Gen", module);
    // Without wildcards the asterisk is dropped from inside the word and does not split it, so
    // be*ta gives beta. With wildcards allowed it stays.
    EXPECT_EQ(WordsOf(*generator, "alpha be*ta  gamma", false),
              (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(WordsOf(*generator, "be*ta", true), (std::vector<std::string>{"be*ta"}));
    EXPECT_TRUE(WordsOf(*generator, "   ", false).empty());
    EXPECT_EQ(control.OpenInstances(), 1);

    control.Fail("CallVODWordGenerator", "Out of words");
    std::string word = "old";
    int32_t position = 1;
    EXPECT_VOD_ERROR(generator->GenerateWord(0, "a", false, word, position), voderr::ConfigObject,
                     "An error occurred with the module Words (Execution Error: Out of words)");
    // The word is emptied even when the call fails, so a caller cannot mistake the old content for
    // a result.
    EXPECT_TRUE(word.empty());
    config.WordGenerators.CloseAll();
    EXPECT_EQ(control.OpenInstances(), 0);
}

TEST(WordGeneratorTest, BuiltInGeneratorHasNoTextAndIsNotStored) {
    ModuleConfig config;
    std::unique_ptr<TVODConfigObject> made = config.WordGenerators.NewItem();
    made->SetName("Default");
    made->SetDescription("Default Word Generator");
    // The system flag marks the generator as built in. It gets no CREATE text, and saving the list
    // passes over it.
    made->SetSystem(true);
    config.WordGenerators.Add(made.get());
    auto* builtIn = static_cast<TVODWordGenerator*>(made.release());
    EXPECT_EQ(builtIn->GetCreateSQL(false, false), "");

    TVODModule* module = config.AddModule("Words", "words.so");
    auto* generator = config.AddUser<TVODWordGenerator>(config.WordGenerators, "Gen", module);
    EXPECT_EQ(generator->GetCreateSQL(false, false),
              "CREATE WORD GENERATOR \"Gen\"\r\nMODULE \"Words\"");
    EXPECT_EQ(generator->GetDropSQL(false, false), "DROP WORD GENERATOR \"Gen\"");

    TVODMemoryStream stream;
    config.WordGenerators.SaveToStream(stream, false);
    stream.SetPosition(0);
    // The list writes its count first. It is 1 although two generators are in the list, so the
    // count covers only those that are stored, and the first item read must be Gen.
    EXPECT_EQ(stream.ReadInteger(), 1);
    TVODWordGenerator loaded(&config);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Name(), "Gen");
    EXPECT_EQ(loaded.ModuleName(), "Words");
}

TEST(WordGeneratorTest, DatabasesThatNameItAreItsDependents) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("Words", "words.so");
    auto* generator = config.AddUser<TVODWordGenerator>(config.WordGenerators, "Gen", module);
    // Only Sales names the generator. Stock is there to show that a database without it is not
    // counted as a dependent.
    config.Databases.AddNamed("Sales", "Gen");
    config.Databases.AddNamed("Stock");
    EXPECT_VOD_ERROR(generator->CheckNotReferenced("dropped"), voderr::StillReferenced, "");
    ASSERT_EQ(generator->GetDependents().Count(), 1);
    EXPECT_EQ(generator->GetDependents().GetItem(0)->Name(), "Sales");
    // The generator in turn depends on its module.
    EXPECT_TRUE(module->IsReferencedBy(*generator));
}

TEST(TextFiltersTest, Layouts) {
    ModuleConfig config;
    struct Case {
        TVODConfigObjects* list;
        const char* table;
        std::vector<std::string> columns;
    };
    for (const Case& c :
         {Case{&config.TextFilters,
               "TextFilters",
               {"Name", "Description", "Type", "ModuleName", "CreateSQL", "DropSQL"}},
          Case{&config.WordGenerators,
               "WordGenerators",
               {"Name", "Description", "ModuleName", "CreateSQL", "DropSQL"}}}) {
        // The recording table takes down the columns and indexes that a list defines, so names and
        // their order can be compared without a real table.
        RecordingTable table;
        c.list->DefineSystemTable(table);
        std::vector<std::string> names;
        for (const auto& column : table.Columns)
            names.push_back(column.Name);
        EXPECT_EQ(names, c.columns) << c.table;
        EXPECT_EQ(c.list->GetSystemTableName(), c.table);
        EXPECT_EQ(table.Indexes, std::vector<std::string>{"Name"});
    }
}
