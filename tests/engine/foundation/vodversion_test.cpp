/*
 * Checks that version information is read from the string table named by a resource's first
 * translation entry, and that the texts stay empty when there is no resource or translation. A
 * fake reader hands the class under test a copy of a fake resource, whose texts sit in a map keyed
 * by their full path. The last checks use the default reader on the running program itself and the
 * key builder on its own.
 */
#include "engine/foundation/vodversion.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/os/versionres.h"

namespace {

// A version resource held in a map of paths to texts.
class TFakeResource : public TVersionResource {
public:
    uint32_t translation = 0;
    bool hasTranslation = true;
    std::map<std::string, std::string> texts;
    // The entry is written even when the result is false, so a caller has to go by the result.
    bool QueryTranslation(uint32_t& entry) const override {
        entry = translation;
        return hasTranslation;
    }
    bool QueryText(const std::string& path, std::string& text) const override {
        auto it = texts.find(path);
        if (it == texts.end())
            return false;
        text = it->second;
        return true;
    }
};

class TFakeReader : public TVersionResourceReader {
public:
    // Borrowed, so the resource must outlive the calls to Load; null stands for a module that has
    // no resource.
    const TFakeResource* resource = nullptr;
    std::unique_ptr<TVersionResource> Load(const std::string&) const override {
        if (!resource)
            return nullptr;
        return std::make_unique<TFakeResource>(*resource);
    }
};

}  // namespace

TEST(VersionInfo, ReadsTheStringTableOfTheFirstTranslation) {
    TFakeResource resource;
    resource.translation = 0x04E40409;  // language 0409, code page 04E4
    // The low 16 bits, the language, come first in the key and the high 16 bits, the code page,
    // second.
    const std::string key = "\\StringFileInfo\\040904E4\\";
    // The length of 14 keeps the NUL after the 13 characters of the text, as a resource may store
    // it; the value read back must end before it.
    resource.texts = {{key + "FileDescription", std::string("Engine module\0", 14)},
                      {key + "FileVersion", "2.13.0.3"},
                      {key + "OriginalFileName", "mod.dll"},
                      {key + "CompanyName", "Maker"},
                      {key + "ProductName", "Product"},
                      {key + "ProductVersion", "2.13"},
                      {key + "LegalCopyright", "(c)"},
                      {"\\StringFileInfo\\000004B0\\InternalName", "wrong table"}};
    TFakeReader reader;
    reader.resource = &resource;
    TVODVersionInfo info("mod.dll", reader);
    EXPECT_EQ(info.FileName(), "mod.dll");
    EXPECT_EQ(info.FileDescription(), "Engine module");
    EXPECT_EQ(info.FileVersion(), "2.13.0.3");
    EXPECT_EQ(info.OriginalFileName(), "mod.dll");
    EXPECT_EQ(info.CompanyName(), "Maker");
    EXPECT_EQ(info.ProductName(), "Product");
    EXPECT_EQ(info.ProductVersion(), "2.13");
    EXPECT_EQ(info.InternalName(), "");  // missing from this table
    EXPECT_EQ(info.LegalCopyright(), "(c)");
}

TEST(VersionInfo, NoResourceOrNoTranslationGivesEmptyTexts) {
    TFakeResource resource;
    resource.hasTranslation = false;
    // Matches the key a zero entry would give, so the text would turn up if the failed translation
    // query were ignored.
    resource.texts = {{"\\StringFileInfo\\00000000\\FileVersion", "1"}};
    TFakeReader reader;
    reader.resource = &resource;
    TVODVersionInfo noTranslation("x", reader);
    EXPECT_EQ(noTranslation.FileVersion(), "");
    const std::string self = GetOwnModuleFileName();
    TVODVersionInfo elf(self);  // program files here carry no resource
    EXPECT_EQ(elf.FileName(), self);
    // The accessors return references, so these addresses stay valid as long as the object lives.
    for (const std::string* text :
         {&elf.FileDescription(), &elf.FileVersion(), &elf.OriginalFileName(), &elf.CompanyName(),
          &elf.ProductName(), &elf.ProductVersion(), &elf.InternalName(), &elf.LegalCopyright()}) {
        EXPECT_EQ(*text, "");
    }
    // 0x04B00407 splits into 04B0 and 0407, which swap places in the key; no backslash follows it.
    EXPECT_EQ(TVODVersionInfo::StringTableKey(0x04B00407), "\\StringFileInfo\\040704B0");
}
